/*
 * Translates Windows known-folder identifiers into directories of this machine. A constant table
 * says for each identifier where its path comes from, and Resolve turns one row into a path and
 * checks that the directory exists. Callers reach the table either by identifier, through
 * GetKnownFolderPath, or by position, through KnownFolderAt, and both go through Resolve, so they
 * agree on the path. No result is kept here: each lookup reads the environment and the disk anew,
 * and its answer can change while the program runs.
 */
#include "filemanager/model/KnownFolders.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "platform/UserFolders.h"

namespace {

// Selects the branch of Resolve a row takes, and with it which of the row's later fields are read.
// A new kind needs its own case there, since a row that no case handles would end with an empty
// path.
enum Source : uint8_t { kNone, kUserDir, kHome, kFixed, kBase, kDocuments };

// One row of the table. For example, the Fonts row has kBase, "XDG_DATA_HOME", ".local/share" and
// "/fonts": with the variable unset and a home of /home/user it stands for
// /home/user/.local/share/fonts. The table must hold exactly kKnownFolderCount rows: one too many
// does not compile, while one too few leaves a zeroed row at the end, whose null name the search
// in GetKnownFolderPath would pass to strcmp.
struct KnownFolderEntry {
  // Not unique: "OneDrive" and "Programs" each stand in two rows, so a display name can't serve as
  // a key.
  const char* display_name;
  // The lookup key, compared byte for byte, with upper and lower case distinct.
  const char* identifier_name;
  // Rows of kNone, kHome and kDocuments leave key null, as their branches in Resolve don't read
  // it.
  Source source;
  // kUserDir: the user-dirs name; kFixed: the path; kBase: the variable.
  const char* key;
  // Written without a leading slash, and null in rows of the other kinds.
  const char* home_default;  // kBase: the default under $HOME
  // Starts with its own slash, because Resolve joins the two strings as they are. Null when the
  // source already gives the whole path.
  const char* below;         // appended to what key gives
};

// In this order: "#system" lists rows by index.
constexpr KnownFolderEntry kKnownFolders[kKnownFolderCount] = {
    {"Account Pictures", "FOLDERID_AccountPictures", kNone, nullptr, nullptr, nullptr},
    {"Administrative Tools", "FOLDERID_AdminTools", kNone, nullptr, nullptr, nullptr},
    {"AppData Desktop", "FOLDERID_AppDataDesktop", kNone, nullptr, nullptr, nullptr},
    {"AppData Documents", "FOLDERID_AppDataDocuments", kNone, nullptr, nullptr, nullptr},
    {"AppData Favorites", "FOLDERID_AppDataFavorites", kNone, nullptr, nullptr, nullptr},
    {"AppData ProgramData", "FOLDERID_AppDataProgramData", kNone, nullptr, nullptr, nullptr},
    {"Application Shortcuts", "FOLDERID_ApplicationShortcuts", kNone, nullptr, nullptr, nullptr},
    {"Temporary Burn Folder", "FOLDERID_CDBurning", kNone, nullptr, nullptr, nullptr},
    {"Camera Roll", "FOLDERID_CameraRoll", kNone, nullptr, nullptr, nullptr},
    {"Common Administrative Tools", "FOLDERID_CommonAdminTools", kNone, nullptr, nullptr, nullptr},
    {"OEM Links", "FOLDERID_CommonOEMLinks", kNone, nullptr, nullptr, nullptr},
    {"Common Programs", "FOLDERID_CommonPrograms", kFixed, "/usr/share/applications", nullptr,
     nullptr},
    {"Common Start Menu", "FOLDERID_CommonStartMenu", kFixed, "/usr/share/applications", nullptr,
     nullptr},
    {"Common Startup", "FOLDERID_CommonStartup", kFixed, "/etc/xdg/autostart", nullptr, nullptr},
    {"Common Templates", "FOLDERID_CommonTemplates", kFixed, "/usr/share/templates", nullptr,
     nullptr},
    {"Contacts", "FOLDERID_Contacts", kNone, nullptr, nullptr, nullptr},
    {"Cookies", "FOLDERID_Cookies", kNone, nullptr, nullptr, nullptr},
    {"Desktop", "FOLDERID_Desktop", kUserDir, "DESKTOP", nullptr, nullptr},
    {"Device Metadata Store", "FOLDERID_DeviceMetadataStore", kNone, nullptr, nullptr, nullptr},
    // The documents folder the data folder goes into (~/Documents when the
    // user-dirs file names none), not the user-dirs tool's answer ($HOME).
    {"Documents", "FOLDERID_Documents", kDocuments, nullptr, nullptr, nullptr},
    {"Documents Library", "FOLDERID_DocumentsLibrary", kNone, nullptr, nullptr, nullptr},
    {"Downloads", "FOLDERID_Downloads", kUserDir, "DOWNLOAD", nullptr, nullptr},
    {"Favorites", "FOLDERID_Favorites", kNone, nullptr, nullptr, nullptr},
    {"Fonts", "FOLDERID_Fonts", kBase, "XDG_DATA_HOME", ".local/share", "/fonts"},
    {"Game Explorer", "FOLDERID_GameTasks", kNone, nullptr, nullptr, nullptr},
    {"History", "FOLDERID_History", kNone, nullptr, nullptr, nullptr},
    {"Implicit App Shortcuts", "FOLDERID_ImplicitAppShortcuts", kNone, nullptr, nullptr, nullptr},
    {"Temporary Internet Files", "FOLDERID_InternetCache", kBase, "XDG_CACHE_HOME", ".cache",
     nullptr},
    {"Libraries", "FOLDERID_Libraries", kNone, nullptr, nullptr, nullptr},
    {"Links", "FOLDERID_Links", kNone, nullptr, nullptr, nullptr},
    {"Local AppData", "FOLDERID_LocalAppData", kBase, "XDG_DATA_HOME", ".local/share", nullptr},
    {"Local AppData Low", "FOLDERID_LocalAppDataLow", kNone, nullptr, nullptr, nullptr},
    {"Local Documents", "FOLDERID_LocalDocuments", kNone, nullptr, nullptr, nullptr},
    {"Local Downloads", "FOLDERID_LocalDownloads", kNone, nullptr, nullptr, nullptr},
    {"Local Music", "FOLDERID_LocalMusic", kNone, nullptr, nullptr, nullptr},
    {"Local Pictures", "FOLDERID_LocalPictures", kNone, nullptr, nullptr, nullptr},
    {"Local Videos", "FOLDERID_LocalVideos", kNone, nullptr, nullptr, nullptr},
    {"Localized Resources", "FOLDERID_LocalizedResourcesDir", kNone, nullptr, nullptr, nullptr},
    {"Music", "FOLDERID_Music", kUserDir, "MUSIC", nullptr, nullptr},
    {"Music Library", "FOLDERID_MusicLibrary", kNone, nullptr, nullptr, nullptr},
    {"Network Shortcuts", "FOLDERID_NetHood", kNone, nullptr, nullptr, nullptr},
    {"3D Objects", "FOLDERID_Objects3D", kNone, nullptr, nullptr, nullptr},
    {"OneDrive", "FOLDERID_OneDrive", kNone, nullptr, nullptr, nullptr},
    {"Original Images", "FOLDERID_OriginalImages", kNone, nullptr, nullptr, nullptr},
    {"Slide Shows", "FOLDERID_PhotoAlbums", kNone, nullptr, nullptr, nullptr},
    {"Pictures", "FOLDERID_Pictures", kUserDir, "PICTURES", nullptr, nullptr},
    {"Pictures Library", "FOLDERID_PicturesLibrary", kNone, nullptr, nullptr, nullptr},
    {"Playlists", "FOLDERID_Playlists", kNone, nullptr, nullptr, nullptr},
    {"Printer Shortcuts", "FOLDERID_PrintHood", kNone, nullptr, nullptr, nullptr},
    {"Profile", "FOLDERID_Profile", kHome, nullptr, nullptr, nullptr},
    {"ProgramData", "FOLDERID_ProgramData", kFixed, "/var/lib", nullptr, nullptr},
    {"Program Files", "FOLDERID_ProgramFiles", kFixed, "/usr", nullptr, nullptr},
    {"Common Files", "FOLDERID_ProgramFilesCommon", kFixed, "/usr/lib", nullptr, nullptr},
    {"Common Files X64", "FOLDERID_ProgramFilesCommonX64", kNone, nullptr, nullptr, nullptr},
    {"Common Files X86", "FOLDERID_ProgramFilesCommonX86", kNone, nullptr, nullptr, nullptr},
    {"Program Files X64", "FOLDERID_ProgramFilesX64", kNone, nullptr, nullptr, nullptr},
    {"Program Files X86", "FOLDERID_ProgramFilesX86", kNone, nullptr, nullptr, nullptr},
    {"Programs", "FOLDERID_Programs", kBase, "XDG_DATA_HOME", ".local/share", "/applications"},
    {"Public", "FOLDERID_Public", kUserDir, "PUBLICSHARE", nullptr, nullptr},
    {"Public Desktop", "FOLDERID_PublicDesktop", kFixed, "/etc/skel/Desktop", nullptr, nullptr},
    {"Public Documents", "FOLDERID_PublicDocuments", kNone, nullptr, nullptr, nullptr},
    {"Public Downloads", "FOLDERID_PublicDownloads", kNone, nullptr, nullptr, nullptr},
    {"GameExplorer", "FOLDERID_PublicGameTasks", kNone, nullptr, nullptr, nullptr},
    {"Public Libraries", "FOLDERID_PublicLibraries", kNone, nullptr, nullptr, nullptr},
    {"Public Music", "FOLDERID_PublicMusic", kNone, nullptr, nullptr, nullptr},
    {"Public Pictures", "FOLDERID_PublicPictures", kNone, nullptr, nullptr, nullptr},
    {"Public Ringtones", "FOLDERID_PublicRingtones", kNone, nullptr, nullptr, nullptr},
    {"Public Account Pictures", "FOLDERID_PublicUserTiles", kNone, nullptr, nullptr, nullptr},
    {"Public Videos", "FOLDERID_PublicVideos", kNone, nullptr, nullptr, nullptr},
    {"Quick Launch", "FOLDERID_QuickLaunch", kNone, nullptr, nullptr, nullptr},
    {"Recent Items", "FOLDERID_Recent", kNone, nullptr, nullptr, nullptr},
    {"Recorded Calls", "FOLDERID_RecordedCalls", kNone, nullptr, nullptr, nullptr},
    {"Recorded TV", "FOLDERID_RecordedTVLibrary", kNone, nullptr, nullptr, nullptr},
    {"Recycle Bin", "FOLDERID_RecycleBinFolder", kNone, nullptr, nullptr, nullptr},
    {"Resources", "FOLDERID_ResourceDir", kFixed, "/usr/share", nullptr, nullptr},
    {"Retail Demo", "FOLDERID_RetailDemo", kNone, nullptr, nullptr, nullptr},
    {"Ringtones", "FOLDERID_Ringtones", kNone, nullptr, nullptr, nullptr},
    {"Roamed Tile Images", "FOLDERID_RoamedTileImages", kNone, nullptr, nullptr, nullptr},
    {"Roaming AppData", "FOLDERID_RoamingAppData", kBase, "XDG_CONFIG_HOME", ".config", nullptr},
    {"Roaming Tiles", "FOLDERID_RoamingTiles", kNone, nullptr, nullptr, nullptr},
    {"Sample Music", "FOLDERID_SampleMusic", kNone, nullptr, nullptr, nullptr},
    {"Sample Pictures", "FOLDERID_SamplePictures", kNone, nullptr, nullptr, nullptr},
    {"Sample Playlists", "FOLDERID_SamplePlaylists", kNone, nullptr, nullptr, nullptr},
    {"Sample Videos", "FOLDERID_SampleVideos", kNone, nullptr, nullptr, nullptr},
    {"Saved Games", "FOLDERID_SavedGames", kNone, nullptr, nullptr, nullptr},
    {"Saved Pictures", "FOLDERID_SavedPictures", kNone, nullptr, nullptr, nullptr},
    {"Saved Pictures Library", "FOLDERID_SavedPicturesLibrary", kNone, nullptr, nullptr, nullptr},
    {"Searches", "FOLDERID_SavedSearches", kNone, nullptr, nullptr, nullptr},
    {"Screenshots", "FOLDERID_Screenshots", kUserDir, "PICTURES", nullptr, "/Screenshots"},
    {"Search History", "FOLDERID_SearchHistory", kNone, nullptr, nullptr, nullptr},
    {"Search Templates", "FOLDERID_SearchTemplates", kNone, nullptr, nullptr, nullptr},
    {"Send To", "FOLDERID_SendTo", kNone, nullptr, nullptr, nullptr},
    {"Common Gadgets", "FOLDERID_SidebarDefaultParts", kNone, nullptr, nullptr, nullptr},
    {"Gadgets", "FOLDERID_SidebarParts", kNone, nullptr, nullptr, nullptr},
    {"OneDrive", "FOLDERID_SkyDrive", kNone, nullptr, nullptr, nullptr},
    {"OneDrive Camera Roll", "FOLDERID_SkyDriveCameraRoll", kNone, nullptr, nullptr, nullptr},
    {"OneDrive Documents", "FOLDERID_SkyDriveDocuments", kNone, nullptr, nullptr, nullptr},
    {"OneDrive Music", "FOLDERID_SkyDriveMusic", kNone, nullptr, nullptr, nullptr},
    {"OneDrive Pictures", "FOLDERID_SkyDrivePictures", kNone, nullptr, nullptr, nullptr},
    {"Start Menu", "FOLDERID_StartMenu", kBase, "XDG_DATA_HOME", ".local/share", "/applications"},
    {"Startup", "FOLDERID_Startup", kBase, "XDG_CONFIG_HOME", ".config", "/autostart"},
    {"System", "FOLDERID_System", kFixed, "/usr/bin", nullptr, nullptr},
    {"System X86", "FOLDERID_SystemX86", kNone, nullptr, nullptr, nullptr},
    {"Templates", "FOLDERID_Templates", kUserDir, "TEMPLATES", nullptr, nullptr},
    {"User Pinned", "FOLDERID_UserPinned", kNone, nullptr, nullptr, nullptr},
    {"Users", "FOLDERID_UserProfiles", kFixed, "/home", nullptr, nullptr},
    {"Programs", "FOLDERID_UserProgramFiles", kHome, nullptr, nullptr, "/.local/bin"},
    {"Programs Common", "FOLDERID_UserProgramFilesCommon", kNone, nullptr, nullptr, nullptr},
    {"Videos", "FOLDERID_Videos", kUserDir, "VIDEOS", nullptr, nullptr},
    {"Videos Library", "FOLDERID_VideosLibrary", kNone, nullptr, nullptr, nullptr},
    {"Windows", "FOLDERID_Windows", kFixed, "/", nullptr, nullptr},
};

// Works in three steps: get the starting path from the row's source, append the part below it,
// then ask the file system. The result is empty when the source gives nothing or when no directory
// is there, and the caller can't tell these apart.
std::string Resolve(const KnownFolderEntry& row) {
  std::string path;
  switch (row.source) {
    // Returns before the disk is touched, so listing the many rows without a counterpart costs no
    // stat calls.
    case kNone:
      return std::string();
    case kUserDir:
      // Several rows may share a key: Pictures and Screenshots both ask for "PICTURES", and only
      // the second adds "/Screenshots".
      path = platform::UserDirectory(row.key);
      break;
    case kHome: {
      const char* home = getenv("HOME");
      // An unset, empty or relative HOME leaves the path empty. A relative one would make the
      // answer depend on the current directory of the process.
      if (home && home[0] == '/') path = home;
      break;
    }
    case kFixed:
      // The key is itself an absolute path, used without regard to the user or the environment.
      path = row.key;
      break;
    case kBase:
      // Both strings are needed: the variable's name and the folder under the home directory that
      // stands in for it.
      path = platform::BaseDirectory(row.key, row.home_default);
      break;
    case kDocuments:
      path = platform::DocumentsFolder();
      break;
  }
  // Has to come before the append. With no HOME, the row with "/.local/bin" would otherwise be
  // looked up from the root of the file system, and a directory found there would pass for the
  // user's own.
  if (path.empty()) return path;
  if (row.below) path += row.below;
  // A folder that is not there is not a known folder of this machine.
  struct stat info;
  // stat follows symbolic links, so a link to a directory counts as one, while a dangling link, a
  // plain file or a path that can't be reached gives the empty result. The return value is tested
  // first because info holds nothing usable after a failure.
  if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return std::string();
  return path;
}

}  // namespace

// Searches the rows in order and resolves just the one that matches, so a call makes at most one
// directory check. "FOLDERID_Windows" gives "/", whereas "folderid_windows" matches no row and
// gives an empty path.
PString GetKnownFolderPath(const char* identifier_name) {
  if (!identifier_name) return PString();
  for (const KnownFolderEntry& row : kKnownFolders)
    if (strcmp(row.identifier_name, identifier_name) == 0) return PString(Resolve(row).c_str());
  // An unknown identifier looks the same to the caller as a known one that doesn't resolve.
  // KnownFolderAt can tell which identifiers exist.
  return PString();
}

// Lets a caller walk the table by counting up from 0 until it returns false. Each output may be
// null when it isn't wanted. Index 0 gives "FOLDERID_AccountPictures", an empty path and "Account
// Pictures", and still returns true: the result speaks of the index, not of the folder.
bool KnownFolderAt(int32_t index, PString* identifier_name, PString* path, PString* display_name) {
  // Also keeps the row access below inside the array; the outputs keep their old contents.
  if (index < 0 || index >= kKnownFolderCount) return false;
  const KnownFolderEntry& row = kKnownFolders[index];
  if (identifier_name) *identifier_name = row.identifier_name;
  // This is the one costly output, since resolving may read the disk. A caller that needs only the
  // names saves that by passing null.
  if (path) *path = Resolve(row).c_str();
  if (display_name) *display_name = row.display_name;
  return true;
}
