/*
 * Builds the program's shared services in a fixed order when it starts and takes them down in an
 * order of its own when it ends. Saved settings come in first, since nearly every later step reads
 * them; the audio side, music libraries, presets, fonts and colours follow, then the folder store,
 * the preview player and the windows of the last session. Many services are reached through hooks
 * that hold raw pointers to this object or to what it owns, so the destructor clears those hooks
 * as part of the teardown. Settings travel as one message, with the header list and the recently
 * closed tabs added as repeated entries, while window states live in a file of their own, merged
 * under a lock when saved.
 */
#include "filemanager/app/Application.h"

#include <atomic>
#include <cstdlib>

#include "audio/engine/AudioRenderer.h"
#include "extractors/ExtractorRegistry.h"
#include "extractors/VideoExtractors.h"
#include "extractors/midi/AudioPhraseReader.h"
#include "extractors/midi/MidiExtractors.h"
#include "extractors/previews/AudioFilePlayer.h"
#include "extractors/previews/UIMidiPreview.h"
#include "filemanager/app/AudioFrontEnd.h"
#include "filemanager/app/FileTypesView.h"
#include "filemanager/app/SharedState.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileType.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/model/ProgramLog.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/FolderStoreListener.h"
#include "filemanager/operations/OutsideChanges.h"
#include "filemanager/operations/ShellUtilities.h"
#include "framework/app/PApplication.h"
#include "framework/app/PClock.h"
#include "framework/storage/FileHelpers.h"
#include "framework/storage/PBuffer.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFontManager.h"
#include "music/generators/GeneratorList.h"
#include "music/library/database/MusicLibraries.h"
#include "music/phrases/audio/AudioPhrase.h"
#include "music/phrases/processors/BuiltinGenerators.h"
#include "music/playback/InstrumentAudio.h"
#include "music/playback/MidiThru.h"
#include "music/rules/ChordSubstitution.h"
#include "platform/FileAccess.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "platform/SharedFileLock.h"
#include "platform/UserFolders.h"
#include "platform/display/Clipboard.h"
#include "ui/color/ColorManager.h"

// Set early in the constructor, so code called from later construction steps can already reach a
// partly built object; null again once that object is destroyed.
Application* gApp = nullptr;

namespace {
// Atomic, so that any thread may ask while the destructor runs.
std::atomic<bool> gClosing{false};
}  // namespace

// Turns true at the very start of the destructor and stays true afterwards, until another
// Application is constructed.
bool IsApplicationClosing() {
  return gClosing.load();
}

namespace {

// Both names hold repeated entries in the settings message: ReadContextLists reads them by rising
// index, and SaveAppSettings removes the old entries before it adds the new ones.
constexpr const char* kDefHeads = "defheads";
constexpr const char* kLastClosed = "lastclosed";

// The display settings the file model reads, answered from the live
// settings so a change in the preferences acts at once.
class AppModelSettings : public ModelSettings {
 public:
  // Keeps references, not copies, so the settings and presets must outlive this object; the
  // destructor of Application withdraws it with SetModelSettings(nullptr) before those members go.
  AppModelSettings(const AppSettings& settings, ColumnsPresets& presets)
      : s_(settings), presets_(presets) {}
  int32_t UseSIForSizes() const override { return s_.use_SI_for_sizes; }
  uint8_t SizeFormat() const override { return uint8_t(s_.size_format); }
  bool SizeUseCommas() const override { return s_.size_use_commas != 0; }
  bool SizeUseBForBytes() const override { return s_.size_use_b_for_bytes != 0; }
  uint8_t DateFormat() const override { return uint8_t(s_.date_format); }
  bool ReadFoldersSizes() const override { return s_.read_folders_sizes != 0; }
  PString FolderInfoTemplate() const override { return s_.composite_info_for_folders; }
  int64_t DragOverMenusWait() const override { return s_.drag_over_menus_wait; }
  float ContentFontSize() const override { return float(s_.content_font_size); }
  bool VerticalZoomAllEqually() const override { return s_.vertical_zoom_all_equally != 0; }
  uint8_t HiddenFilesOption() const override { return uint8_t(s_.hidden_files_option); }
  uint8_t SystemFilesOption() const override { return uint8_t(s_.system_files_option); }
  bool DisplayIcons() const override { return s_.display_icons != 0; }
  FolderSettings* FindAutoColumnsPreset(const char* name) const override {
    return presets_.FindWithColumns(name);
  }

 private:
  const AppSettings& s_;
  ColumnsPresets& presets_;
};

// True for directories alone: a file, or a path that is not there, gives false.
bool IsFolder(const PString& path) {
  return platform::KindOf(path.Text()) == platform::EntryKind::kDirectory;
}

}  // namespace

// Gives null while no Application exists, so callers have to cope without a preset.
FolderSettings* FindAutoColumnsPreset(const char* name) {
  return gApp ? gApp->Presets().FindWithColumns(name) : nullptr;
}

// Derives the widths from sample texts in the default font, so they follow the font in use. The
// constructor calls it after ApplyFontSize, which may change the font size offset. Without a
// default font the widths stay as they were.
void MeasureDefaultColumnWidths() {
  PFontRef font(PFontManager::DefaultFont());
  if (!font) return;
  auto width = [&font](const char* text) {
    return PFontManager::StringWidth(text, nullptr, nullptr, font.Get());
  };
  ColumnWidths& w = DefaultColumnWidths();
  w.name = width("VeryveryveryveryveryveryverylongFilename.ext") + 32;
  w.size = width("221024.00 MB");
  w.date = width("2021-02-26 10:00:000") + 16;
  w.type = width("Long file type document name");
  w.info = width("Long long long file info name");
  // Depends on the info width set just above, so the two lines must keep their order.
  w.content = 2 * w.info;
  // Sized by line height instead of text: at a line height of 15.5 this gives 93 + 16 = 109.
  const int32_t six_lines = int32_t(6.0f * PFontManager::LineHeight(nullptr, font.Get())) + 16;
  w.attributes = six_lines;
  w.small = six_lines;
}

// Upper bounds are inclusive and the steps uneven: 1600 gives 0, 1601 gives 2, 2560 gives 3 and
// 3840 gives 4. An unknown width (zero or less) counts as 1920 and so gives 2.
float FontSizeDeltaForWidth(int32_t width) {
  if (width <= 0) width = 1920;
  if (width <= 1280) return -1;
  if (width <= 1600) return 0;
  if (width <= 2048) return 2;
  if (width <= 2560) return 3;
  return 4;
}

// Lists folders in order of preference: the home folder, the system library folders, then the two
// environment variables. It does not check that they exist; AddVstFoldersTabSet does that.
std::vector<PString> PluginFolderCandidates() {
  std::vector<PString> candidates;
  auto add = [&candidates](const std::string& folder) {
    // Relative paths are dropped, as are the empty pieces that doubled colons leave in a
    // variable's list.
    if (folder.empty() || folder[0] != '/') return;
    PString text(folder.c_str());
    while (text.Length() > 1 && text.LastChar() == '/') text.RemoveLast(1);
    // Compared after trailing slashes are trimmed, so "/usr/lib/vst/" from a variable counts as
    // the "/usr/lib/vst" added earlier, and the first position is kept.
    for (const PString& known : candidates)
      if (known == text) return;
    candidates.push_back(text);
  };
  const std::string home = platform::HomeFolder();
  if (!home.empty()) {
    add(home + "/.vst3");
    add(home + "/.vst");
  }
  for (const char* lib : {"/usr/lib", "/usr/local/lib"}) {
    add(std::string(lib) + "/vst3");
    add(std::string(lib) + "/vst");
  }
  for (const char* variable : {"VST3_PATH", "VST_PATH"}) {
    const char* value = getenv(variable);
    std::string list = value ? value : "";
    // Splits at colons. For "/a:/b" the first colon is at 2, which adds "/a" and moves start to 3;
    // no further colon is found, so the end is 5, "/b" is added, and start becomes 6, which ends
    // the loop.
    size_t start = 0;
    while (start < list.size()) {
      size_t colon = list.find(':', start);
      if (colon == std::string::npos) colon = list.size();
      add(list.substr(start, colon - start));
      start = colon + 1;
    }
  }
  return candidates;
}

// The order of the steps matters, as later ones read settings and use objects that earlier ones
// set up. A null context means there are no saved settings: the bound defaults stand and the
// stored lists are not read.
Application::Application(PMessage* context, const AppEnvironment& environment)
    : PContext("app", context),
      environment_(environment),
      tab_sets_(environment.base_folder + "/Quorl"),
      presets_(environment.base_folder + "/Quorl") {
  // The fields are bound before ReadSettingsFrom, so that the saved values have somewhere to go.
  BindSettings();
  audio_ = std::make_unique<AudioFrontEnd>(&settings_);
  // Needed when a second Application is built in one process: the previous destructor left the
  // flag set.
  gClosing = false;
  gApp = this;
  start_time_ = SystemTimeMicroseconds();
  if (context) ReadSettingsFrom(*context);

  AttachInstrumentAudio();
  // The generators' functions and the phrase library's builder come before
  // the libraries, which build the phrase library from them.
  RegisterGenerators();
  InstallPhraseLibraryHooks();
  // Audio phrases decode at the rate of the running output, from files the
  // extractors' reader reads.
  SetAudioOutputRateSource([] {
    const AudioRenderer* renderer = AudioRenderer::Current();
    return renderer ? renderer->SampleRate() : 0;
  });
  InstallAudioPhraseReader();
  // The music libraries load on a thread of their own, once the first
  // window shows when the program asks for that (nothing on the way to the
  // first frame reads them; a reader that comes earlier starts the load and
  // waits for it). Prepared before the store, so none of its workers sees a
  // library before it is whole.
  if (environment_.defer_music_libraries)
    PrepareMusicLibraries(DataFolder().Text());
  else
    StartLoadingMusicLibraries(DataFolder().Text());

  // Runs before LoadTabSets, so a set created on a first start is already saved when the sets are
  // loaded.
  AddVstFoldersTabSet(PluginFolderCandidates());
  LoadTabSets();
  LoadColumnsPresets();
  LoadAutoColumns();
  LoadFavourites();

  // Colours need both the interface and a framework object, whose settings they are initialised
  // with. The program's own roles are named after Init, on the instance it leaves behind.
  if (environment_.with_interface && environment_.framework) {
    ColorManager::Init(&environment_.framework->Settings(), "Dark");
    colours_ = true;
    ColorManager* colours = ColorManager::Instance();
    for (const ProgramRoleDefault& role : ProgramRoleDefaults())
      colours->SetRoleName(int32_t(role.role), role.colour, role.name);
  }
  ApplyFontSize();
  // Zero means no size was chosen yet: a base size of 12 gives 10. The next line holds the result,
  // and any saved size, to at least 8, so a base size of 9 gives 7 and ends as 8. This follows
  // ApplyFontSize because that may move the size offset.
  if (settings_.content_font_size == 0) settings_.content_font_size = PFontManager::BaseSize() - 2;
  if (settings_.content_font_size < 8) settings_.content_font_size = 8;
  if (environment_.with_interface) MeasureDefaultColumnWidths();

  // Searches only when no path is set. The first library folder that has the file wins, and the
  // path goes into the settings, so it is saved with them; if neither has it, the setting stays
  // empty.
  if (settings_.gm_soundfont.Length() == 0) {
    for (const char* library : {"MelovaneV4", "MelovaneV3"}) {
      const PString font =
          environment_.base_folder + "/" + library + "/Soundfonts/VizovorUvud ED-EV.ad2";
      if (platform::KindOf(font.Text()) != platform::EntryKind::kFile) continue;
      settings_.gm_soundfont = font;
      break;
    }
  }

  ApplyVideoToolsLocation();

  // The list kinds are set up before the default folder settings are taken from kind 0 below.
  presets_.SetUpListKinds();
  presets_.SortByName();
  SetDefaultFolderSettings(presets_.ListKindDefault(0));

  // These two lists are not bound fields, so ReadSettingsFrom does not cover them and they are
  // read on their own.
  if (context) ReadContextLists(context);
  if (settings_.default_new_tab_folder.Length() == 0)
    settings_.default_new_tab_folder = environment_.documents_folder.Length() > 0
                                           ? environment_.documents_folder
                                           : PString(platform::HomeFolder().c_str());
  // The model's settings are published before StartStore, so the store and its workers find them
  // in place from the start.
  Publish();
  StartStore();
  InstallChordProgressionRules();
  // A track armed for live input plays what comes in.
  InstallMidiInputRoute();
  // Comes before RestoreLastState, so that previews in restored windows find a player and its
  // hooks.
  StartPreviewPlayer();
  RestoreLastState();
  if (environment_.start_executable_scan) scan_.Start(ExecutableScanRoots());
}

// Takes things down so that nothing is called through a pointer to something already gone:
// callbacks are withdrawn and users are destroyed ahead of what they use. Moving a line here can
// leave a hook pointing at a dead object.
Application::~Application() {
  gClosing = true;
  scan_.Stop();
  if (host_) {
    // The state is saved while the windows are still open, since SaveWindows collects it from the
    // host.
    SaveLastState();
    host_->CloseWindows();
    // Cleared so that a damage report arriving during the store's shutdown does not reach for a
    // host that is finished.
    host_ = nullptr;
  }
  // The engine stops calling the player before the player goes.
  SetPreviewEngineHooks({});
  // These hooks capture this object and its audio front end, so they are emptied before either
  // goes.
  SetMidiPreviewHooks({});
  SetPreviewPlayer(nullptr);
  // The front end was given a raw pointer to the player for mixing, so it has to go first.
  audio_.reset();
  player_.reset();
  // Settings are gathered while the child contexts still exist, because SaveAppSettings asks each
  // attached child to save. The result waits in this local message and replaces the shared
  // settings near the end.
  PMessage saved(kContextWhat);
  SaveAppSettings(&saved);
  DeleteChildren();
  // List kinds are stored back into the presets first, so that the save on the next line includes
  // them.
  presets_.StoreListKinds();
  SaveColumnsPresets();
  SaveFavourites();
  // The store is detached from outside changes before it shuts down.
  FollowOutsideChanges(nullptr);
  if (store_) {
    // Shutdown comes before TakeNotices, so that failures met while shutting down are among the
    // notices.
    store_->Shutdown();
    // The folders whose tags could not be saved, said once where the user
    // may still read it: the windows are gone (the log has it too).
    const PString unsaved = store_->TakeNotices();
    if (unsaved.Length() > 0)
      platform::PrintMessageBox("Quorl", unsaved.Text(), platform::MessageBoxIcon::kWarning);
  }
  store_.reset();
  ReleaseMusicLibraries();
  // File operations were given a raw pointer to the store listener, so they are destroyed before
  // it.
  operations_.reset();
  store_listener_.reset();
  SetModelSettings(nullptr);
  // The writer and the hooks point at objects that end with the program;
  // so do the data folder and the log's folder, which StartStore set.
  SetClipboardWriter(nullptr);
  SetFileTypeImportHooks(nullptr, nullptr);
  SetQuorlDocumentsFolder(nullptr);
  SetDocumentsFolder(PString());
  // Replaces the shared settings as a whole, so changes made to them since the snapshot above are
  // not kept.
  if (PContext::Settings()) *PContext::Settings() = saved;
  // Checked, so that destroying an older object does not clear the pointer to a newer one.
  if (gApp == this) gApp = nullptr;
}

// This and the four methods below pass the call to the file types view. While there is no such
// view, the ones that return an item give null and the others do nothing, so callers need not
// check for it.
UIListItem* Application::FindFileTypeItem(FileType* type, FileVerb* verb) {
  return file_types_view_ ? file_types_view_->FindFileTypeItem(type, verb) : nullptr;
}

UIListItem* Application::AddFileTypeItem(FileType* type) {
  return file_types_view_ ? file_types_view_->AddFileTypeItem(type) : nullptr;
}

UIListItem* Application::AddVerbItem(FileVerb* verb, FileType* type, UIListItem* parent,
                                     int32_t index) {
  return file_types_view_ ? file_types_view_->AddVerbItem(verb, type, parent, index) : nullptr;
}

void Application::UpdateFileTypeItem(FileType* type) {
  if (file_types_view_) file_types_view_->UpdateFileTypeItem(type);
}

void Application::RemoveVerbItem(FileVerb* verb, FileType* type) {
  if (file_types_view_) file_types_view_->RemoveVerbItem(verb, type);
}

// With the default setting "bin" and a program folder "/opt/q" this looks for "/opt/q/bin", and
// gives an empty string if that is not a directory. An absolute setting is used as it stands.
PString Application::VideoToolsFolder() const {
  // A relative setting lies beside the program; a folder that is not there
  // leaves the search to PATH.
  PString tools = settings_.ffmpeg_location;
  if (tools.Length() > 0 && !tools.IsAbsolutePath())
    tools = environment_.program_folder + "/" + tools;
  return IsFolder(tools) ? tools : PString();
}

// Must be called again after the setting changes, since the extractors are handed the resolved
// folder and not the setting.
void Application::ApplyVideoToolsLocation() {
  SetVideoToolsFolder(VideoToolsFolder().Text());
}

// Safe to call repeatedly: an existing player is kept. The player's address is handed out raw in
// two places, the mix callback and SetPreviewPlayer, and the destructor undoes both before it
// frees the player.
void Application::StartPreviewPlayer() {
  if (player_) return;
  player_ = std::make_unique<AudioFilePlayer>();
  audio_->SetPreviewMix(
      [](float* out, uint32_t frames, int32_t rate, void* data) {
        static_cast<AudioFilePlayer*>(data)->Mix(out, int32_t(frames), rate);
      },
      player_.get());
  SetPreviewPlayer(player_.get());
  SetPreviewEngineHooks(
      {[this] { return IsAudioEngineRunning(); }, [this] { StartAudioEngine(); }});
  MidiPreviewHooks midi;
  // Looks the engine up at each call instead of storing it, as the renderer may not exist yet; the
  // caller gets null then.
  midi.engine = [this]() -> PlaybackEngine* {
    AudioRenderer* renderer = audio_ ? audio_->Renderer() : nullptr;
    return renderer ? renderer->Engine() : nullptr;
  };
  midi.load_soundfont = [this] { return LoadSoundfont(); };
  // Reads the setting at the time of the call, so a newly chosen soundfont is seen without
  // installing the hooks again.
  midi.soundfont_path = [this] { return settings_.gm_soundfont; };
  midi.temporary_folder = [] {
    return gApplication ? gApplication->TemporaryFolder()
                        : PString(platform::TemporaryFolder().c_str());
  };
  SetMidiPreviewHooks(std::move(midi));
}

// The player is told the rate only after a successful start, when the renderer can report the one
// really in use. The front end's status is returned unchanged.
status_t Application::StartAudioEngine() {
  const status_t result = audio_->Start();
  if (result == kOk && player_ && audio_->Renderer())
    player_->SetOutputRate(audio_->Renderer()->SampleRate());
  return result;
}

void Application::StopAudioEngine() {
  audio_->Stop();
}

bool Application::IsAudioEngineRunning() const {
  return audio_->IsRunning();
}

status_t Application::LoadSoundfont() {
  return audio_->LoadSoundfont(DataFolder().Text());
}

void Application::ReleaseSoundfont() {
  audio_->ReleaseSoundfont();
}

// Ties each field to its name and default in the settings. The name is the key of the saved value,
// so renaming one loses what users have stored, and the Bind call must match the field's type.
// Some defaults mean "not chosen yet" and are replaced during construction, such as a content font
// size of 0 or an empty soundfont path.
void Application::BindSettings() {
  AppSettings& s = settings_;
  BindString(&s.hostapi, sizeof s.hostapi, "hostapi", "");
  BindString(&s.audiodevice, sizeof s.audiodevice, "audiodevice", "");
  BindInt32(&s.asio_channel_selection, sizeof s.asio_channel_selection, "asio_channel_selection",
            0);
  BindInt32(&s.previousASIObuffersize, sizeof s.previousASIObuffersize, "previousASIObuffersize",
            0);
  BindInt32(&s.audiosamplerate, sizeof s.audiosamplerate, "audiosamplerate", 0);
  BindInt32(&s.millisecs, sizeof s.millisecs, "millisecs", 0);
  BindInt32(&s.pref_enable_help, sizeof s.pref_enable_help, "pref_enable_help", 1);
  BindInt32(&s.pref_help_delay, sizeof s.pref_help_delay, "pref_help_delay", 1);
  BindInt32(&s.use_SI_for_sizes, sizeof s.use_SI_for_sizes, "use_SI_for_sizes", 0);
  BindString(&s.default_central_cache_folder, sizeof s.default_central_cache_folder,
             "default_central_cache_folder", "");
  BindString(&s.default_new_tab_folder, sizeof s.default_new_tab_folder, "default_new_tab_folder",
             "");
  BindString(&s.last_executable_folder, sizeof s.last_executable_folder, "last_executable_folder",
             "");
  BindInt8(&s.read_folders_sizes, sizeof s.read_folders_sizes, "read_folders_sizes", 1);
  BindInt8(&s.sort_folders_among_files, sizeof s.sort_folders_among_files,
           "sort_folders_among_files", 0);
  BindInt8(&s.sort_non_tagged_files_among_tagged_files,
           sizeof s.sort_non_tagged_files_among_tagged_files,
           "sort_non_tagged_files_among_tagged_files", 0);
  BindInt8(&s.sort_case_sensitive, sizeof s.sort_case_sensitive, "sort_case_sensitive", 0);
  BindInt8(&s.hidden_files_option, sizeof s.hidden_files_option, "hidden_files_option", 0);
  BindInt8(&s.system_files_option, sizeof s.system_files_option, "system_files_option", 0);
  BindInt8(&s.display_icons, sizeof s.display_icons, "display_icons", 1);
  BindInt8(&s.size_use_commas, sizeof s.size_use_commas, "size_use_commas", 1);
  BindInt8(&s.size_use_b_for_bytes, sizeof s.size_use_b_for_bytes, "size_use_b_for_bytes", 1);
  BindInt8(&s.date_format, sizeof s.date_format, "date_format", 1);
  BindInt8(&s.size_format, sizeof s.size_format, "size_format", 1);
  BindInt32(&s.max_tab_width, sizeof s.max_tab_width, "max_tab_width", 320);
  BindInt64(&s.drag_over_folder_wait, sizeof s.drag_over_folder_wait, "drag_over_folder_wait",
            1000000);
  BindInt64(&s.drag_over_menus_wait, sizeof s.drag_over_menus_wait, "drag_over_menus_wait",
            ModelSettings::kDefaultDragOverMenusWait);
  // Stays 0 until AddVstFoldersTabSet has run once.
  BindInt8(&s.preset_tab_sets_added, sizeof s.preset_tab_sets_added, "preset_tab_sets_added", 0);
  BindInt32(&s.number_of_last_closed_tabs, sizeof s.number_of_last_closed_tabs,
            "number_of_last_closed_tabs", 30);
  BindInt8(&s.add_verb_menu_item, sizeof s.add_verb_menu_item, "add_verb_menu_item", 1);
  BindInt8(&s.add_open_explorer_menu_item, sizeof s.add_open_explorer_menu_item,
           "add_open_explorer_menu_item", 1);
  BindInt8(&s.add_copy_filename_menu_item, sizeof s.add_copy_filename_menu_item,
           "add_copy_filename_menu_item", 1);
  BindInt8(&s.add_open_powershell_item, sizeof s.add_open_powershell_item,
           "add_open_powershell_item", 1);
  BindInt8(&s.auto_update_get_info, sizeof s.auto_update_get_info, "auto_update_get_info", 1);
  BindInt8(&s.always_on_top_get_info, sizeof s.always_on_top_get_info, "always_on_top_get_info", 1);
  BindInt32(&s.misc_list_caching_state, sizeof s.misc_list_caching_state, "misc_list_caching_state",
            1);
  BindInt32(&s.misc_list_help_state, sizeof s.misc_list_help_state, "misc_list_help_state", 1);
  BindInt32(&s.misc_list_ui_state, sizeof s.misc_list_ui_state, "misc_list_ui_state", 1);
  BindInt32(&s.misc_list_file_list_state, sizeof s.misc_list_file_list_state,
            "misc_list_file_list_state", 1);
  BindInt32(&s.misc_list_filesearch_state, sizeof s.misc_list_filesearch_state,
            "misc_list_filesearch_state", 1);
  BindString(&s.gm_soundfont, sizeof s.gm_soundfont, "gm_soundfont", "");
  // Being relative, this default is looked up beside the program by VideoToolsFolder.
  BindString(&s.ffmpeg_location, sizeof s.ffmpeg_location, "ffmpeg_location", "bin");
  BindInt32(&s.ui_list_theme_state, sizeof s.ui_list_theme_state, "ui_list_theme_state", 1);
  BindInt32(&s.ui_list_colors_state, sizeof s.ui_list_colors_state, "ui_list_colors_state", 1);
  BindInt32(&s.ui_list_shapes_state, sizeof s.ui_list_shapes_state, "ui_list_shapes_state", 1);
  BindFloat(&s.font_size_delta, sizeof s.font_size_delta, "font_size_delta", 0.0f);
  // Works together with font_size_delta above: while this is 1, ApplyFontSize overwrites the delta
  // from the display width, then sets this to 0.
  BindInt32(&s.auto_set_font_size, sizeof s.auto_set_font_size, "auto_set_font_size", 1);
  BindInt32(&s.content_font_size, sizeof s.content_font_size, "content_font_size", 0);
  BindInt32(&s.vertical_zoom_all_equally, sizeof s.vertical_zoom_all_equally,
            "vertical_zoom_all_equally", 0);
  BindInt32(&s.use_color_icons, sizeof s.use_color_icons, "use_color_icons", 1);
  BindString(&s.composite_info_for_folders, sizeof s.composite_info_for_folders,
             "composite_info_for_folders", ModelSettings::kDefaultFolderInfoTemplate);
  BindString(&s.last_svg_folder, sizeof s.last_svg_folder, "last_svg_folder", "");
  BindInt32(&s.welcome_message_displayed, sizeof s.welcome_message_displayed,
            "welcome_message_displayed", 0);
  BindFloat(&s.preferred_favourites_width, sizeof s.preferred_favourites_width,
            "preferred_favourites_width", 0.0f);
  BindFloat(&s.preferred_favourites_height, sizeof s.preferred_favourites_height,
            "preferred_favourites_height", 0.0f);
  BindFloat(&s.preferred_tabs_width, sizeof s.preferred_tabs_width, "preferred_tabs_width", 0.0f);
  BindFloat(&s.preferred_tabs_height, sizeof s.preferred_tabs_height, "preferred_tabs_height",
            0.0f);
  BindInt32(&s.browser_open_state, sizeof s.browser_open_state, "browser_open_state", 0);
  BindFloat(&s.browser_open_width, sizeof s.browser_open_width, "browser_open_width", 200.0f);
  BindInt32(&s.change_tab_folder_for_clicks, sizeof s.change_tab_folder_for_clicks,
            "change_tab_folder_for_clicks", 1);
  BindString(&s.update_url, sizeof s.update_url, "update_url", "");
  BindInt32(&s.update_installation, sizeof s.update_installation, "update_installation", 0);
}

// Picks the delta from the display width once and clears the flag, so a delta set later is kept on
// the next start. A width source takes precedence over the stored width: if it reports 2560, the
// delta becomes 3 and so does the size offset.
void Application::ApplyFontSize() {
  if (settings_.auto_set_font_size != 0) {
    const int32_t width = environment_.display_width_source ? environment_.display_width_source()
                                                            : environment_.display_width;
    settings_.font_size_delta = FontSizeDeltaForWidth(width);
    settings_.auto_set_font_size = 0;
  }
  // The cast drops fractions: 2.5 becomes an offset of 2, and 0.5 passes the test but sets 0.
  if (environment_.with_interface && settings_.font_size_delta != 0)
    PFontManager::SetSizeOffset(int32_t(settings_.font_size_delta), 1);
}

// Reads each list by rising index until an entry is missing, so the number of entries need not be
// stored.
void Application::ReadContextLists(PMessage* context) {
  HeaderList& headers = PredefinedHeaders();
  for (int32_t i = 0;; i++) {
    const void* data = nullptr;
    int32_t size = 0;
    if (context->FindData(kDefHeads, kRawType, &data, &size, i) != kOk) break;
    PBuffer buffer(data, size);
    auto* header = new FileHeader();
    // An entry that cannot be read is dropped and the loop goes on, so one bad header does not
    // cost the ones after it.
    if (header->Read(buffer) != 0) {
      delete header;
      continue;
    }
    headers.AddItem(header);
  }
  std::vector<PString> closed;
  PString path;
  for (int32_t i = 0; context->FindString(kLastClosed, &path, i) == kOk; i++)
    closed.push_back(path);
  // Replaces the whole list, also with an empty one when the message holds no closed tabs.
  last_closed_.SetPaths(closed);
}

// Children save first, then this object writes its own values, and only then is the outcome copied
// to the target, so the copy holds both. A null target updates the shared settings alone and
// leaves out the two lists.
void Application::SaveAppSettings(PMessage* target) {
  for (int32_t i = 0; i < CountChildren(); i++) {
    PContext* child = ChildAt(i);
    // Detached children are skipped; the others write to the shared settings, as null names no
    // message of their own.
    if (child && !child->IsDetached()) child->SaveSettings(nullptr);
  }
  WillSaveSettings();
  WriteSettings(this);
  if (!target) return;
  // The assignment replaces everything in the target, so the lists must be added after it. It is
  // skipped when the target is the shared message itself.
  if (PContext::Settings() && target != PContext::Settings()) *target = *PContext::Settings();
  // The copied message may still hold the entries of an earlier save; without the removal the new
  // ones would be appended to them.
  target->RemoveName(kDefHeads);
  const HeaderList& headers = PredefinedHeaders();
  for (int32_t i = 0; i < headers.CountItems(); i++) {
    // The buffer gets 256 bytes more than the reported size; Position() below gives the length
    // really written, so the spare room is not stored.
    PBuffer buffer(headers.ItemAt(i)->FlattenedSize() + 256);
    headers.ItemAt(i)->Write(buffer);
    target->AddData(kDefHeads, kRawType, buffer.Data(), buffer.Position());
  }
  target->RemoveName(kLastClosed);
  for (const PString& closed : last_closed_.Paths()) target->AddString(kLastClosed, closed);
}

// Creates the object on first use and returns the same one afterwards. The change listener is
// attached only at that moment, which is why StartStore makes the listener before it calls this:
// an object created earlier would go without it.
FileOperations* Application::GetFileOperations() {
  if (!operations_) {
    operations_ = std::make_unique<FileOperations>();
    operations_->SetProgramFolder(environment_.program_folder.Text());
    // Shows a warning and answers 1 whatever style was asked for, so the user gets no real choice
    // here.
    operations_->SetMessageBox([](const char* text, const char* caption, int32_t style) {
      platform::ShowMessageBox(caption, text, platform::MessageBoxIcon::kWarning);
      return int32_t(1);
    });
    if (store_listener_) operations_->SetChangeListener(store_listener_.get());
  }
  return operations_.get();
}

// The adapter must stay alive while the model holds its address, so it is a member and not a
// local.
void Application::Publish() {
  model_settings_ = std::make_unique<AppModelSettings>(settings_, presets_);
  SetModelSettings(model_settings_.get());
}

// Folders come first, then the hooks, the store, the listener on the store, and last the file
// operations that report to the listener. Each needs the one before it, or may use it as soon as
// it runs.
void Application::StartStore() {
  const PString data = DataFolder();
  SetQuorlDocumentsFolder(data.Text());
  // The program log lies beside the data folder, where the logging notice
  // and the About page send the user (by default ~/Documents/QuorlLog.txt),
  // not in it; what is kept in the data folder stays there.
  SetDocumentsFolder(environment_.base_folder);
  PApplication* framework = environment_.framework;
  // The clipboard belongs to the display's main thread.
  if (framework)
    SetClipboardWriter([framework](const std::string& text) {
      // The text is captured by copy because the task runs later, when the caller's string may be
      // gone.
      framework->AddMainThreadTask([text] { platform::SetClipboardText(text.c_str()); });
    });
  // Verbs of dropped type files would run programs: without a question
  // to the user they are not added; what was read goes to the log.
  SetFileTypeImportHooks([](const char*, const PString&, const FileVerb&) { return false; },
                         [](const PString& line) { WriteProgramLog(line.Text(), true); });
  // An empty setting is filled in for good: the path is saved with the settings, so it does not
  // move if the data folder changes later.
  if (settings_.default_central_cache_folder.Length() == 0)
    settings_.default_central_cache_folder = data + "/FolderCache";
  CreateDirectoryPath(settings_.default_central_cache_folder.Text());
  TList<ExtractorDescriptor> extractors;
  AppendBuiltInExtractors(extractors, GetMidiExtractors);
  store_ = std::make_unique<FolderStore>(settings_.default_central_cache_folder.Text(), true,
                                         &extractors);
  // Damaged folder data is kept aside by the store; the log says where.
  store_->SetDamageReporter([this](const PString&, const PString&, const PString& line) {
    WriteProgramLog((line + "\n").Text(), true);
    // The host is read when a report arrives, not when the reporter is set, so windows opened
    // later are told and a closed host is left alone.
    if (BrowserWindowHost* host = host_) host->ShowFolderNotices();
  });
  store_listener_ = std::make_unique<FolderStoreListener>(store_.get());
  // What the windows' watchers see other programs do, the records follow.
  FollowOutsideChanges(store_.get());
  // Called for its effect: it creates the file operations now that the listener exists.
  GetFileOperations();
}

// Runs once per set of saved settings. The flag is set before any folder is checked, so a user
// without plug-in folders is not given the set on a later start either.
void Application::AddVstFoldersTabSet(const std::vector<PString>& candidates) {
  if (settings_.preset_tab_sets_added) return;
  settings_.preset_tab_sets_added = 1;
  auto* set = new TabSet(kPluginSetName);
  for (const PString& folder : candidates)
    if (IsFolder(folder)) set->AddTab(folder.Text());
  // An empty set is not worth a tab set and is deleted here; a filled one is handed to tab_sets_.
  if (set->tabs.CountItems() > 0)
    tab_sets_.Save(set);
  else
    delete set;
}

// Returns the number of windows opened, which is at least 1 whenever there is a host: a missing,
// unreadable or empty state leads to the default window.
int32_t Application::RestoreLastState() {
  if (!host_) return 0;
  platform::MakeFolders((DataFolder() + "/Settings").Text(), 0755);
  void* block = nullptr;
  const int32_t length = ReadWholeFile(LastStatePath().Text(), &block);
  int32_t opened = 0;
  if (length > 0 && block) {
    PBuffer state(block, length);
    int32_t count = 0;
    if (ReadLastStateFrame(state, &count) == 0) {
      const int32_t first = state.Position();
      opened = host_->RestoreWindows(state, count);
      // RestoreWindows has moved the first buffer on, so a second one over the same bytes starts
      // again at the first record, just after the 12-byte frame.
      PBuffer records(block, length);
      records.SetPosition(first);
      // Kept as the starting point for SaveLastState, which needs to know which records this
      // program began with. They are strings of their own, so the block can be freed below.
      own_window_states_ = SplitWindowStates(records, count);
    }
  }
  free(block);
  if (opened == 0) {
    host_->OpenDefaultWindow();
    opened = 1;
  }
  return opened;
}

// The frame is three 4-byte values: tag, version and window count. Success leaves the buffer at
// the first record; any failure returns -1 and leaves the count untouched. A count of zero is
// refused too, which makes RestoreLastState open the default window.
int32_t ReadLastStateFrame(PBuffer& buffer, int32_t* count) {
  if (buffer.Remaining() < 12) return -1;
  const uint32_t tag = buffer.ReadUInt32();
  const int32_t version = buffer.ReadInt32();
  const int32_t windows = buffer.ReadInt32();
  if (tag != Application::kLastStateTag || version != Application::kLastStateVersion ||
      windows <= 0)
    return -1;
  *count = windows;
  return 0;
}

// Other running copies may have written the same file, so the windows of this one are merged into
// it instead of replacing it.
void Application::SaveLastState() {
  if (!host_) return;
  std::lock_guard<std::mutex> lock(app_lock_);
  PBuffer windows;
  const int32_t count = host_->SaveWindows(windows);
  // SaveWindows left the position at the end of what it wrote; splitting has to start from the
  // beginning.
  windows.SetPosition(0);
  std::vector<std::string> own_now = SplitWindowStates(windows, count);
  platform::MakeFolders((DataFolder() + "/Settings").Text(), 0755);
  // Held from the read below until the write is done, so another copy taking the same lock cannot
  // save in between and have its records lost.
  platform::SharedFileLock shared(SettingsLockPath(LastStatePath()).Text());
  // The merge compares three lists: what the file holds now, what this program last read or wrote,
  // and the windows it has now.
  const std::vector<std::string> records =
      MergeWindowStates(ReadWindowStates(LastStatePath()), own_window_states_, own_now);
  PBuffer state;
  state.WriteUInt32(kLastStateTag);
  state.WriteInt32(kLastStateVersion);
  // Counts the merged records, which can differ from the number of this program's own windows.
  state.WriteInt32(int32_t(records.size()));
  for (const std::string& record : records) state.WriteBytes(record.data(), int32_t(record.size()));
  // The starting point moves on only after a successful write. After a failed one it still
  // describes this program's part of the file, so the next save merges correctly.
  if (WriteFileBytes(LastStatePath().Text(), state.Data(), state.Position()) >= 0)
    own_window_states_ = std::move(own_now);
}

// The two routes do not exclude each other: if both are set, both receive the path, the opener
// first.
void Application::OpenBrowserWindow(const PString& path) {
  if (opener_) opener_(path);
  if (host_) host_->OpenWindow(path);
}
