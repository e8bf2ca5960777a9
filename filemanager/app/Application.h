#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "filemanager/app/ColumnsPresets.h"
#include "filemanager/app/ExecutableScan.h"
#include "filemanager/app/Favourites.h"
#include "filemanager/app/TabSetList.h"
#include "filemanager/model/ModelSettings.h"
#include "framework/app/PContext.h"

class AudioFilePlayer;
class AudioFrontEnd;
class FileType;
class FileTypesView;
class FileVerb;
class FileOperations;
class FolderStore;
class PBuffer;
class FolderStoreListener;
class PApplication;
class UIListItem;

// The browser windows as the application reaches them; the browser library
// implements it. Calls come from the "APP" thread (start-up, quit) and from
// the window threads (new windows); the application holds its app lock
// around the calls that read or change the window lists.
class BrowserWindowHost {
 public:
  virtual ~BrowserWindowHost() = default;
  // Opens one window per accepted record, read from the buffer's position;
  // stops at the first refused record. The number of windows opened.
  virtual int32_t RestoreWindows(PBuffer& records, int32_t count) = 0;
  // The window of a first start ("#drives").
  virtual void OpenDefaultWindow() = 0;
  // A new window on a path; nothing when the folder cannot be opened.
  virtual void OpenWindow(const PString& path) = 0;
  // Appends each window's record in list order; the number written.
  virtual int32_t SaveWindows(PBuffer& out) = 0;
  // Takes every window's tabs down (before the folder store goes).
  virtual void CloseWindows() = 0;
  // The store found a folder's data damaged: the window showing the folder
  // shows the store's notice (taken once). Called from any thread, also
  // with the store's lock held: it only posts to the windows.
  virtual void ShowFolderNotices() {}
};

// The persistent settings of the application, bound by name into the
// message "app_context" of the settings file. bool and byte settings are
// int8_t, as they are stored.
struct AppSettings {
  PString hostapi;
  PString audiodevice;
  int32_t asio_channel_selection = 0;
  int32_t previousASIObuffersize = 0;
  int32_t audiosamplerate = 0;
  int32_t millisecs = 0;
  int32_t pref_enable_help = 0;
  int32_t pref_help_delay = 0;
  int32_t use_SI_for_sizes = 0;
  PString default_central_cache_folder;
  PString default_new_tab_folder;
  PString last_executable_folder;
  int8_t read_folders_sizes = 0;
  int8_t sort_folders_among_files = 0;
  int8_t sort_non_tagged_files_among_tagged_files = 0;
  int8_t sort_case_sensitive = 0;
  int8_t hidden_files_option = 0;
  int8_t system_files_option = 0;
  int8_t display_icons = 0;
  int8_t size_use_commas = 0;
  int8_t size_use_b_for_bytes = 0;
  int8_t date_format = 0;
  int8_t size_format = 0;
  int32_t max_tab_width = 0;
  int64_t drag_over_folder_wait = 0;
  int64_t drag_over_menus_wait = 0;
  int8_t preset_tab_sets_added = 0;
  int32_t number_of_last_closed_tabs = 0;
  int8_t add_verb_menu_item = 0;
  int8_t add_open_explorer_menu_item = 0;
  int8_t add_copy_filename_menu_item = 0;
  int8_t add_open_powershell_item = 0;
  int8_t auto_update_get_info = 0;
  int8_t always_on_top_get_info = 0;
  int32_t misc_list_caching_state = 0;
  int32_t misc_list_help_state = 0;
  int32_t misc_list_ui_state = 0;
  int32_t misc_list_file_list_state = 0;
  int32_t misc_list_filesearch_state = 0;
  PString gm_soundfont;
  PString ffmpeg_location;
  int32_t ui_list_theme_state = 0;
  int32_t ui_list_colors_state = 0;
  int32_t ui_list_shapes_state = 0;
  float font_size_delta = 0;
  int32_t auto_set_font_size = 0;
  int32_t content_font_size = 0;
  int32_t vertical_zoom_all_equally = 0;
  int32_t use_color_icons = 0;
  PString composite_info_for_folders;
  PString last_svg_folder;
  int32_t welcome_message_displayed = 0;
  float preferred_favourites_width = 0;
  float preferred_favourites_height = 0;
  float preferred_tabs_width = 0;
  float preferred_tabs_height = 0;
  int32_t browser_open_state = 0;
  float browser_open_width = 0;
  int32_t change_tab_folder_for_clicks = 0;
  PString update_url;               // the update check's address; empty: off
  int32_t update_installation = 0;  // the check's installation number; 0: not drawn yet
};

// What the start-up hands the application besides its settings.
struct AppEnvironment {
  PString base_folder;                // holds the data folder "Quorl"
  PString program_folder;             // the program's own folder
  PString documents_folder;           // the user's documents folder ("" when unknown)
  PApplication* framework = nullptr;  // runs main-thread tasks; null in tests
  // Width of the display for the automatic font size; 0 = not known.
  int32_t display_width = 0;
  // When set, asked for the width instead, and only when the font size
  // follows the display (the display may still be starting).
  std::function<int32_t()> display_width_source;
  bool start_executable_scan = true;
  // The music libraries wait for BeginLoadingMusicLibraries (or their first
  // reader) instead of loading from the start.
  bool defer_music_libraries = false;
  // Interface services (colours, fonts, audio): off in tests and tools.
  bool with_interface = true;
};

// The one application object of the file manager: settings, tab sets,
// column presets, favourites, the folder store and the file operations.
// Constructed and destroyed on the "APP" looper thread; the lists have
// locks of their own and may be used from the window threads.
class Application : public PContext {
 public:
  static constexpr uint32_t kContextWhat = FrameworkTag("cntx");
  static constexpr int32_t kSettingsCount = 61;
  static constexpr const char* kPluginSetName = "VST/VST3 Folders";

  // `context` stays the caller's (the item "app_context" of the settings).
  Application(PMessage* context, const AppEnvironment& environment);
  ~Application() override;

  // Stores the settings, the predefined headers and the last-closed list
  // into `target`.
  void SaveAppSettings(PMessage* target);
  // Made on first use.
  FileOperations* GetFileOperations();
  FolderStore* Store() const { return store_.get(); }

  AppSettings& Values() { return settings_; }
  const AppEnvironment& Environment() const { return environment_; }
  // base folder + "/Quorl"
  PString DataFolder() const { return environment_.base_folder + "/Quorl"; }

  TabSetList& TabSets() { return tab_sets_; }
  ColumnsPresets& Presets() { return presets_; }
  FolderPathList& Favourites() { return favourites_; }
  FolderPathList& LastClosed() { return last_closed_; }
  ExecutableScan& Executables() { return scan_; }

  // The data files of the lists, each in its own folder of the data folder.
  void LoadTabSets() { tab_sets_.Load(); }
  // Takes the set over; kError (set deleted) for an empty or dot-leading name.
  status_t SaveTabSet(TabSet* set) { return tab_sets_.Save(set); }
  void DeleteTabSet(const PString& name) { tab_sets_.Delete(name); }
  void LoadColumnsPresets() { presets_.Load(); }
  void SaveColumnsPresets() { presets_.Save(); }
  FolderSettings* FindColumnsPreset(const char* name, bool create) {
    return presets_.Find(name, create);
  }
  status_t StoreColumnsPreset(const char* name, const FolderSettings& settings) {
    return presets_.Store(name, settings);
  }
  void DeleteColumnsPreset(const char* name) { presets_.Delete(name); }
  void LoadAutoColumns() { presets_.LoadAutoColumns(); }
  void LoadFavourites() { favourites_.LoadFile(DataFolder() + "/Settings/favourites"); }
  void SaveFavourites() { favourites_.SaveFile(DataFolder() + "/Settings/favourites"); }

  // Favourites by exact path (the file system tells case apart).
  void AddFavourite(const PString& path) { favourites_.Add(path); }
  void RemoveFavourite(const PString& path) { favourites_.Remove(path); }
  bool IsFavourite(const PString& path) const { return favourites_.Contains(path); }

  // Makes the plug-in folder set once per installation (the setting
  // "preset_tab_sets_added" remembers it).
  void AddVstFoldersTabSet(const std::vector<PString>& candidates);

  // Reopens the windows saved in Settings/last_state through the window
  // host, or its default window when there is none; the number of windows.
  // Without a host nothing happens.
  int32_t RestoreLastState();
  // Writes Settings/last_state: 'QORL', 1, the window count, the records.
  // Another process of the user (on another display) may share the file:
  // its records stay, and only this process's own (those it restored or
  // last wrote) are replaced by its windows now.
  void SaveLastState();
  // Opens the path in a new window through the window host; the installed
  // opener hears of every path (the start-up's diagnostics).
  void OpenBrowserWindow(const PString& path);
  using WindowOpener = std::function<void(const PString& path)>;
  void SetWindowOpener(WindowOpener opener) { opener_ = std::move(opener); }
  // Not owned; set once the window layer exists, cleared before it goes.
  void SetBrowserWindowHost(BrowserWindowHost* host) { host_ = host; }
  BrowserWindowHost* WindowHost() const { return host_; }
  // Guards the window lists and the writing of last_state.
  std::mutex& AppLock() { return app_lock_; }
  PString LastStatePath() const { return DataFolder() + "/Settings/last_state"; }
  static constexpr uint32_t kLastStateTag = FrameworkTag("QORL");
  static constexpr int32_t kLastStateVersion = 1;

  int64_t StartTime() const { return start_time_; }

  // The open File Types page (null without one): it registers and
  // unregisters itself. The list operations do nothing without a page.
  void SetFileTypesView(FileTypesView* view) { file_types_view_ = view; }
  FileTypesView* GetFileTypesView() const { return file_types_view_; }
  UIListItem* FindFileTypeItem(FileType* type, FileVerb* verb);
  UIListItem* AddFileTypeItem(FileType* type);
  UIListItem* AddVerbItem(FileVerb* verb, FileType* type, UIListItem* parent, int32_t index);
  void UpdateFileTypeItem(FileType* type);
  void RemoveVerbItem(FileVerb* verb, FileType* type);

  // Where the video extractors find ffmpeg and ffprobe for the setting
  // "ffmpeg_location" ("" = PATH), and handing it to them.
  PString VideoToolsFolder() const;
  void ApplyVideoToolsLocation();

  // The audio engine as the audio settings choose it; see AudioFrontEnd.
  AudioFrontEnd& Audio() { return *audio_; }
  status_t StartAudioEngine();
  void StopAudioEngine();
  bool IsAudioEngineRunning() const;
  // The one player of the previews, mixed into every block of the engine.
  AudioFilePlayer* Player() const { return player_.get(); }
  status_t LoadSoundfont();
  void ReleaseSoundfont();

 private:
  void BindSettings();
  void ApplyFontSize();
  void ReadContextLists(PMessage* context);
  void StartStore();
  void StartPreviewPlayer();
  void Publish();

  AppEnvironment environment_;
  std::mutex app_lock_;  // the window lists and the saved state
  // This process's window-state records as it restored or last wrote them.
  std::vector<std::string> own_window_states_;
  AppSettings settings_;
  TabSetList tab_sets_;
  ColumnsPresets presets_;
  FolderPathList favourites_;
  FolderPathList last_closed_;
  ExecutableScan scan_;
  std::unique_ptr<FolderStore> store_;
  std::unique_ptr<FileOperations> operations_;
  std::unique_ptr<FolderStoreListener> store_listener_;
  std::unique_ptr<ModelSettings> model_settings_;
  WindowOpener opener_;
  BrowserWindowHost* host_ = nullptr;
  std::unique_ptr<AudioFrontEnd> audio_;
  std::unique_ptr<AudioFilePlayer> player_;
  FileTypesView* file_types_view_ = nullptr;
  int64_t start_time_ = 0;
  bool colours_ = false;
};

// The one Application, set while it exists (null before and from the quit
// on). Written on the "APP" thread only.
extern Application* gApp;

// The column preset of that name when it has a column (the AutoColumns
// choice); null without an application.
FolderSettings* FindAutoColumnsPreset(const char* name);

// Set from the start of the application's destruction on: background
// readers drop their results instead of handing them to closing windows.
bool IsApplicationClosing();

// Reads the frame of Settings/last_state ('QORL', version 1, window count):
// 0 with the count (at least 1) and the buffer at the first record; -1 for
// a short buffer, another tag or version, or no windows.
int32_t ReadLastStateFrame(PBuffer& buffer, int32_t* count);

// The plug-in folders of this machine, in the order they are tried:
// ~/.vst3, ~/.vst, vst3 and vst of /usr/lib and /usr/local/lib, then the
// folders of $VST3_PATH and $VST_PATH.
std::vector<PString> PluginFolderCandidates();
// The automatic font-size offset for a display `width` pixels wide.
float FontSizeDeltaForWidth(int32_t width);
// Sets the program-wide default column widths from the default font; leaves
// them as they are when no font can measure.
void MeasureDefaultColumnWidths();
