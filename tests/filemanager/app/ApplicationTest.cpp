/*
 * Runs whole headless applications over a temporary folder and a settings message, and checks what
 * start-up reads, what it publishes through globals and what a run leaves behind. Most tests go
 * through RunOnce and look at the message or the folder once the application is destroyed. Two
 * runs over the same message show what one run hands on to the next. The StartUp tests call the
 * choice of the data folder and the reading of the arguments directly, without an application.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "audio/AudioTestFiles.h"
#include "extractors/previews/AudioFilePlayer.h"
#include "filemanager/app/Application.h"
#include "filemanager/app/AudioFrontEnd.h"
#include "filemanager/app/StartUp.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/model/ModelSettings.h"
#include "filemanager/operations/FileOperations.h"
#include "graphics/text/PFontManager.h"
#include "music/library/progressions/ChordDatabase.h"
#include "music/library/scales/ScaleDatabase.h"
#include "tests/filemanager/app/AppTempFolder.h"
#include "tests/filemanager/app/HeadlessApp.h"

namespace fs = std::filesystem;

namespace {

// Both folders given to the application are the temporary one, so its data lands in temp/Quorl.
// The display width is fixed because the font size is derived from it and must not depend on the
// machine.
AppEnvironment TestEnvironment(const AppTempFolder& temp) {
  AppEnvironment environment = HeadlessAppEnvironment(temp.path().string(), temp.path().string());
  environment.display_width = 1920;
  return environment;
}

// Runs an application over `context` from construction to destruction.
void RunOnce(const AppTempFolder& temp, PMessage& context, int32_t width = 1920,
             const std::function<void(Application&)>& during = nullptr) {
  AppEnvironment environment = TestEnvironment(temp);
  environment.display_width = width;
  auto* app = new Application(&context, environment);
  // A failed ASSERT inside `during` returns from that callable alone, so the delete below still
  // runs and no application is left over for the next test.
  if (during) during(*app);
  // The destructor writes the settings back to `context`, so callers look at the message after
  // this function returns.
  delete app;
}

}  // namespace

TEST(Application, EmptyContextSavesEveryDefault) {
  AppTempFolder temp;
  PMessage context(Application::kContextWhat);
  RunOnce(temp, context);
  int32_t bound = 0;
  for (int32_t i = 0; i < context.CountItems(); i++) {
    const char* name = context.ItemAt(i).name;
    // These two entries are not counted as settings. The rest must come to exactly kSettingsCount,
    // so a setting that is not saved, or a stray extra entry, fails the test.
    if (strcmp(name, "defheads") != 0 && strcmp(name, "lastclosed") != 0) bound++;
  }
  EXPECT_EQ(bound, Application::kSettingsCount);
  EXPECT_EQ(context.GetInt32("max_tab_width"), 320);
  PString text;
  ASSERT_EQ(context.FindString("composite_info_for_folders", &text), kOk);
  EXPECT_EQ(text, "{Folders} folders, {Files} files");
  ASSERT_EQ(context.FindString("default_central_cache_folder", &text), kOk);
  EXPECT_EQ(text, (temp / "Quorl/FolderCache").c_str());
  EXPECT_TRUE(fs::is_directory(temp / "Quorl/FolderCache"));
}

// The music libraries live exactly as long as the application object.
TEST(Application, MusicLibrariesLiveWithTheApplication) {
  AppTempFolder temp;
  PMessage context(Application::kContextWhat);
  RunOnce(temp, context, 1920, [&](Application&) {
    EXPECT_NE(GlobalChordDatabase, nullptr);
    EXPECT_NE(GlobalScaleDatabase, nullptr);
  });
  // The globals must be reset to null, not left pointing at destroyed libraries.
  EXPECT_EQ(GlobalChordDatabase, nullptr);
  EXPECT_EQ(GlobalScaleDatabase, nullptr);
}

// The previews' player is made at start-up, mixed into every engine block
// and gone with the application.
TEST(Application, PreviewPlayerIsMixedIntoTheEngineBlocks) {
  AppTempFolder temp;
  const std::string wav = temp / "tone.wav";
  {
    // 100 mono frames of 0.25 at the engine's default rate.
    std::vector<uint8_t> b = {'R', 'I', 'F',  'F',  236, 0,   0,   0,    'W', 'A', 'V',
                              'E', 'f', 'm',  't',  ' ', 16,  0,   0,    0,   1,   0,
                              1,   0,   0x80, 0xbb, 0,   0,   0,   0x77, 1,   0,   2,
                              0,   16,  0,    'd',  'a', 't', 'a', 200,  0,   0,   0};
    // Each sample is 0x2000, low byte first: 8192 / 32768 = 0.25. The header above relies on
    // exactly 100 of them: 200 bytes of data, and 36 + 200 = 236 as the RIFF size.
    for (int i = 0; i < 100; i++) b.insert(b.end(), {0x00, 0x20});
    FILE* f = fopen(wav.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
  }
  PMessage context(Application::kContextWhat);
  RunOnce(temp, context, 1920, [&](Application& app) {
    ASSERT_NE(app.Player(), nullptr);
    EXPECT_EQ(PreviewPlayer(), app.Player());
    FileVoice* voice = app.Player()->AddVoice(wav.c_str(), 0, false, nullptr);
    ASSERT_NE(voice, nullptr);
    // Interleaved stereo, two floats a frame. The block of 128 frames is longer than the 100 of
    // the file, so the end of the sound falls inside it.
    std::vector<float> mix(2 * 128, 0.0f);
    app.Audio().Render(128, mix.data());
    EXPECT_FLOAT_EQ(mix[0], 0.25f);
    // The right channel of frame 99, the last of the file: a mono sample reaches both sides at
    // full level. The next check, the left of frame 100, must already be silent.
    EXPECT_FLOAT_EQ(mix[2 * 99 + 1], 0.25f);
    EXPECT_FLOAT_EQ(mix[2 * 100], 0.0f);
    // Released inside the callback, while the application and its player still exist.
    voice->Release();
  });
  EXPECT_EQ(PreviewPlayer(), nullptr);
}

TEST(Application, EditsSurviveAndWrongTypesAreIgnored) {
  AppTempFolder temp;
  PMessage context(Application::kContextWhat);
  context.AddString("max_tab_width", "wide");  // wrong type: the default stays
  context.AddString("lastclosed", "/one");
  context.AddString("lastclosed", "/two");
  context.AddString("lastclosed", "/three");
  RunOnce(temp, context, 1920, [](Application& app) {
    EXPECT_EQ(app.Values().max_tab_width, 320);
    // This changes just the value in memory. The first application has to save it on destruction
    // for the second run to read 50 from the context.
    app.Values().number_of_last_closed_tabs = 50;
  });
  RunOnce(temp, context, 1920, [](Application& app) {
    EXPECT_EQ(app.Values().number_of_last_closed_tabs, 50);
    // The list has been loaded, saved and loaded again by now, so this also shows that a round
    // trip neither reverses nor doubles the paths.
    EXPECT_EQ(app.LastClosed().Paths(), (std::vector<PString>{"/one", "/two", "/three"}));
  });
}

TEST(Application, PublishesTheFolderTemplateAndTheDragWait) {
  AppTempFolder temp;
  PMessage context(Application::kContextWhat);
  context.AddString("composite_info_for_folders", "{Files} only");
  context.AddInt64("drag_over_menus_wait", 250000);
  RunOnce(temp, context, 1920, [](Application& app) {
    // The model settings have to answer with the running application's values, which it loaded
    // from the context, and not with their own defaults.
    EXPECT_EQ(GetModelSettings().FolderInfoTemplate(), "{Files} only");
    EXPECT_EQ(GetModelSettings().DragOverMenusWait(), 250000);
    // A change made in the preferences acts at once.
    app.Values().drag_over_menus_wait = 100000;
    app.Values().composite_info_for_folders = "{Folders}";
    EXPECT_EQ(GetModelSettings().DragOverMenusWait(), 100000);
    EXPECT_EQ(GetModelSettings().FolderInfoTemplate(), "{Folders}");
  });
  // Without the application the defaults answer again.
  EXPECT_EQ(GetModelSettings().FolderInfoTemplate(), ModelSettings::kDefaultFolderInfoTemplate);
  EXPECT_EQ(GetModelSettings().DragOverMenusWait(), ModelSettings::kDefaultDragOverMenusWait);
}

TEST(Application, DefaultColumnWidthsAreMeasuredInTheDefaultFont) {
  // A copy of the shared widths, put back as soon as the measured ones are taken. Other tests then
  // see the old values even if a check below fails.
  const ColumnWidths before = DefaultColumnWidths();
  // The font has to be ready before anything is measured, as both the column widths and the
  // expected values come from its string widths.
  PFontManager::Init();
  PFontManager::LoadBuiltinFaces();
  MeasureDefaultColumnWidths();
  const ColumnWidths w = DefaultColumnWidths();
  DefaultColumnWidths() = before;
  auto width = [](const char* text) { return PFontManager::StringWidth(text); };
  // The cast drops any fraction of the line height, which is why the attributes check at the end
  // allows a range.
  const int32_t line = int32_t(PFontManager::LineHeight());
  ASSERT_GT(line, 0);
  struct Case {
    const char* column;
    int32_t got;
    int32_t want;
  };
  const Case cases[] = {
      {"name", w.name, width("VeryveryveryveryveryveryverylongFilename.ext") + 32},
      {"size", w.size, width("221024.00 MB")},
      {"date", w.date, width("2021-02-26 10:00:000") + 16},
      {"type", w.type, width("Long file type document name")},
      {"info", w.info, width("Long long long file info name")},
      {"content", w.content, 2 * width("Long long long file info name")},
  };
  for (const Case& c : cases) {
    // Without this a font that measures nothing would pass: both sides would agree, at 0 for the
    // size column and at the bare margin of 16 for the date.
    EXPECT_GT(c.got, 16) << c.column;
    EXPECT_EQ(c.got, c.want) << c.column;
  }
  // Attributes and small columns hold six lines of icons and a margin.
  EXPECT_EQ(w.attributes, w.small);
  EXPECT_GE(w.attributes, 6 * line + 16);
  // One pixel a line is allowed for rounding. With a line height of 14.5, `line` is 14 and the
  // width may lie between 6 * 14 + 16 = 100 and 6 * 15 + 16 = 106.
  EXPECT_LE(w.attributes, 6 * (line + 1) + 16);
}

TEST(Application, FontSizeFromTheDisplayOnce) {
  struct Case {
    int32_t width;
    float delta;
  };
  // A width of 0 gets the same delta as 1920, so a display of unknown width is treated as a common
  // one.
  const Case cases[] = {{1280, -1}, {1600, 0}, {1920, 2}, {2048, 2}, {2560, 3}, {3840, 4}, {0, 2}};
  for (const Case& c : cases) EXPECT_EQ(FontSizeDeltaForWidth(c.width), c.delta) << c.width;

  AppTempFolder temp;
  PMessage context(Application::kContextWhat);
  RunOnce(temp, context, 1280);
  float delta = 0;
  ASSERT_EQ(context.FindFloat("font_size_delta", &delta), kOk);
  EXPECT_EQ(delta, -1);
  EXPECT_EQ(context.GetInt32("auto_set_font_size"), 0);
  RunOnce(temp, context, 3840);  // chosen once: a wider display changes nothing
  // The table gives 4 for a width of 3840, so -1 can only be the value saved by the first run.
  ASSERT_EQ(context.FindFloat("font_size_delta", &delta), kOk);
  EXPECT_EQ(delta, -1);
}

TEST(Application, PluginFolderSetIsMadeOnce) {
  AppTempFolder temp;
  fs::create_directories(temp / "vst3");
  fs::create_directories(temp / "vst");
  PMessage context(Application::kContextWhat);
  // The middle folder is not created. It has to be skipped, leaving two tabs in the order of the
  // candidates.
  const std::vector<PString> candidates = {(temp / "vst3").c_str(), (temp / "missing").c_str(),
                                           (temp / "vst").c_str()};
  RunOnce(temp, context, 1920, [&](Application& app) {
    app.TabSets().Delete(Application::kPluginSetName);  // whatever this machine has
    // Start-up may have made the set already and noted it here. Back at 0, the call below is
    // allowed to make it from the test's own folders.
    app.Values().preset_tab_sets_added = 0;
    app.AddVstFoldersTabSet(candidates);
    std::unique_ptr<TabSet> set(app.TabSets().CopyOf(Application::kPluginSetName));
    ASSERT_TRUE(set);
    ASSERT_EQ(set->tabs.CountItems(), 2);
    EXPECT_EQ(set->tabs.ItemAt(0)->path, (temp / "vst3").c_str());
    EXPECT_EQ(set->tabs.ItemAt(1)->path, (temp / "vst").c_str());
    EXPECT_TRUE(fs::exists(temp / "Quorl/TabSets/VST_VST3 Folders.tabs"));
    // With the set deleted, the second run cannot pass or fail merely because an old one is still
    // there.
    app.TabSets().Delete(Application::kPluginSetName);
  });
  RunOnce(temp, context, 1920, [&](Application& app) {
    // The same folders are offered again, but the context remembers that the set was made once. A
    // user who deletes it does not get it back at the next start.
    app.AddVstFoldersTabSet(candidates);
    EXPECT_FALSE(app.TabSets().CopyOf(Application::kPluginSetName));
  });
}

TEST(Application, ColumnPresets) {
  AppTempFolder temp;
  PMessage context(Application::kContextWhat);
  RunOnce(temp, context, 1920, [](Application& app) {
    ColumnsPresets& presets = app.Presets();
    FolderSettings settings;
    settings.headers.AddItem(new FileHeader());
    EXPECT_EQ(presets.Store("a/b", settings), kOk);
    // An empty name and one that begins with a dot are refused, while the slash in "a/b" is
    // accepted.
    EXPECT_EQ(presets.Store("", settings), kError);
    EXPECT_EQ(presets.Store(".x", settings), kError);
    // This preset outlasts its deletion: Find still returns it under its own name, and its file is
    // there after the run.
    presets.Delete("Folders");
    EXPECT_EQ(presets.Find("Folders", false)->path, "Folders");
    // An unknown name falls back to the general preset, so the result can be used without a null
    // check here.
    EXPECT_EQ(presets.Find("no such", false)->path, "General items");
    EXPECT_TRUE(presets.FindWithColumns("a/b"));
  });
  // A slash would split the path into folders, so the file name has an underscore in its place. As
  // the next run names the preset after its file, "a/b" comes back as "a_b".
  EXPECT_TRUE(fs::exists(temp / "Quorl/ColumnsPresets/a_b.columns"));
  EXPECT_TRUE(fs::exists(temp / "Quorl/ColumnsPresets/Folders.columns"));
  RunOnce(temp, context, 1920, [](Application& app) {
    EXPECT_TRUE(app.Presets().FindWithColumns("a_b"));  // named after its file
    app.Presets().Delete("a_b");
  });
  EXPECT_FALSE(fs::exists(temp / "Quorl/ColumnsPresets/a_b.columns"));
}

TEST(Application, AutoColumnsRules) {
  AppTempFolder temp;
  // The rules must be on disk before the application is built, since the callback below finds them
  // already loaded.
  WriteBytes(
      temp / "Quorl/ColumnsPresets/AutoColumns.txt",
      "# rules\r\nmasks=*.wav,*.aif; preset=Audio; percent=60;\r\n"
      "masks=[folder]; preset=Dirs;\r\nmasks=\"*.jpg;*.png\"; preset=Pictures; percent=70;\r\n"
      "preset=Lonely;\r\n");
  PMessage context(Application::kContextWhat);
  RunOnce(temp, context, 1920, [](Application&) {
    TOwnedList<AutoColumnsRule>& rules = AutoColumnsRules();
    // The file has five lines, but the one that starts with # makes no rule. The check is an
    // ASSERT because the lines below index the list up to 3.
    ASSERT_EQ(rules.CountItems(), 4);
    EXPECT_EQ(rules.ItemAt(0)->masks, "*.wav,*.aif");
    EXPECT_EQ(rules.ItemAt(0)->mask_list.CountItems(), 2);
    EXPECT_EQ(rules.ItemAt(0)->percent, 60);
    EXPECT_EQ(rules.ItemAt(1)->preset_name, "Dirs");
    // The rule gives no percent, so it gets the default of 50.
    EXPECT_EQ(rules.ItemAt(1)->percent, 50);
    // A semicolon normally ends a field. The quotes keep the one between *.jpg and *.png inside
    // the value, where it separates two masks as the comma does in the first rule.
    EXPECT_EQ(rules.ItemAt(2)->mask_list.CountItems(), 2);
    EXPECT_EQ(rules.ItemAt(2)->percent, 70);
    EXPECT_EQ(rules.ItemAt(3)->masks, "");  // never matches
  });
}

namespace {

// The places start-up finds the data folder in: what each case makes under
// a temporary folder (the program's folder "program", the user's Documents
// "docs", the public seed "seed"), and the folder then chosen to hold Quorl.
struct BaseFolderCase {
  // Printed with a failed check, as the cases run in a loop.
  const char* name;
  std::function<void(const AppTempFolder&)> prepare;
  const char* expected;  // below the temporary folder
};

// In "seed in place" the Documents hold no Quorl and the seed has a Settings/settings file, and
// the seed itself is chosen. SeedAndUserFolderMerge sets up the opposite on both counts, and there
// the seed is merged into the Documents.
std::vector<BaseFolderCase> BaseFolderCases() {
  return {
      {"beside the program",
       [](const AppTempFolder& t) {
         // Documents gets a Quorl folder too, so the case shows that the one beside the program
         // wins.
         fs::create_directories(t / "program/Quorl");
         fs::create_directories(t / "docs/Quorl");
       },
       "program"},
      {"redirect file",
       [](const AppTempFolder& t) {
         fs::create_directories(t / "elsewhere");
         // The path is the first line without its line end. The second line is there to show that
         // it is ignored.
         WriteBytes(t / "program/RESOURCES.TXT", (t / "elsewhere") + "\r\nmore\r\n");
       },
       "elsewhere"},
      {"redirect to a missing folder",
       [](const AppTempFolder& t) { WriteBytes(t / "program/RESOURCES.TXT", "/no/such\n"); },
       "docs"},
      {"seed in place",
       [](const AppTempFolder& t) { WriteBytes(t / "seed/Quorl/Settings/settings", "s"); }, "seed"},
      {"default", [](const AppTempFolder&) {}, "docs"},
  };
}

// Makes the case's folders under `temp` and chooses as start-up does.
PString ChooseBaseFolderFor(const BaseFolderCase& c, const AppTempFolder& temp, PString* error) {
  // These two exist in every case. The seed folder does not, unless the case makes it.
  fs::create_directories(temp / "program");
  fs::create_directories(temp / "docs");
  c.prepare(temp);
  return ChooseBaseFolder((temp / "program").c_str(), (temp / "docs").c_str(),
                          (temp / "seed").c_str(), error);
}

}  // namespace

TEST(StartUp, BaseFolderCases) {
  for (const BaseFolderCase& c : BaseFolderCases()) {
    // A new folder for each case, so that nothing made for one can steer the choice in the next.
    AppTempFolder temp;
    PString error;
    EXPECT_EQ(ChooseBaseFolderFor(c, temp, &error), (temp / c.expected).c_str()) << c.name;
    // Falling back is not an error: a redirect to a missing folder leads to Documents without a
    // message.
    EXPECT_EQ(error, "") << c.name;
  }
}

// Wherever start-up finds the data folder, the program log lies in the
// folder that holds it (by default the user's Documents, beside Quorl), and
// a new run starts it anew. What is kept in the data folder stays there,
// the instrument list of a soundfont without presets too.
TEST(Application, TheProgramLogLiesBesideTheDataFolder) {
  for (const BaseFolderCase& c : BaseFolderCases()) {
    AppTempFolder temp;
    PString error;
    const PString base = ChooseBaseFolderFor(c, temp, &error);
    // Stops here on a wrong choice, before files are written below the expected folder.
    ASSERT_EQ(std::string(base.Text()), temp / c.expected) << c.name;
    const std::string log = temp / (std::string(c.expected) + "/QuorlLog.txt");
    const std::string data = temp / (std::string(c.expected) + "/Quorl");
    WriteBytes(log, "a line of an earlier run\n");
    // The soundfont and the file to delete lie outside the chosen folder, whose contents are
    // compared exactly at the end.
    const std::string soundfont = temp / "empty.sf2";
    ASSERT_TRUE(audiotest::WriteSineSoundfont(soundfont, {}));
    const std::string doomed = temp / "work/doomed.txt";
    WriteBytes(doomed, "x");

    AppEnvironment environment = HeadlessAppEnvironment(base.Text(), temp / "docs");
    environment.program_folder = (temp / "program").c_str();
    PMessage context(Application::kContextWhat);
    {
      // The inner scope ends the application before the folders are checked, so whatever it writes
      // while closing is covered as well.
      Application app(&context, environment);
      EXPECT_EQ(std::string(QuorlDocumentsFolder().Text()), data) << c.name;
      FileOperations* operations = app.GetFileOperations();
      EXPECT_EQ(std::string(operations->LogPath().Text()), log) << c.name;
      // The planted log is gone once the application exists, and no new one appears before logging
      // is switched on.
      EXPECT_FALSE(fs::exists(log)) << c.name;
      operations->SetLoggingEnabled(true);
      const char* one[] = {doomed.c_str()};
      // The deletion is finished when Execute returns, so the file and the log can be checked
      // without waiting.
      EXPECT_EQ(operations->Execute(DELETE_PERMANENTLY_FILES, one, 1, "", MODE_NEW), 0) << c.name;
      EXPECT_FALSE(fs::exists(doomed)) << c.name;
      const std::string text = ReadBytes(log);
      EXPECT_NE(text.find("DELETE_PERMANENTLY_FILES * source files: 1 item(s):\n   [0]: " + doomed),
                std::string::npos)
          << c.name << ":\n"
          << text;

      app.Values().gm_soundfont = soundfont.c_str();
      // Loading reports that there are no presets, yet the instrument list is still written, and
      // into the data folder instead of beside the soundfont.
      EXPECT_EQ(app.LoadSoundfont(), AudioFrontEnd::kSoundfontNoPresets) << c.name;
      EXPECT_TRUE(fs::exists(data + "/empty.sf2.mvINST")) << c.name;
      app.ReleaseSoundfont();
    }
    EXPECT_TRUE(fs::exists(data + "/Settings")) << c.name;
    EXPECT_FALSE(fs::exists(data + "/QuorlLog.txt")) << c.name;
    std::set<std::string> beside;
    for (const auto& entry : fs::directory_iterator(temp / c.expected))
      beside.insert(entry.path().filename().string());
    // The comparison is exact, so any other file left beside the data folder fails. RESOURCES.TXT
    // does not get in the way: the cases that write it end up in a folder other than the
    // program's.
    EXPECT_EQ(beside, (std::set<std::string>{"Quorl", "QuorlLog.txt"})) << c.name;
  }
}

TEST(StartUp, SeedAndUserFolderMerge) {
  AppTempFolder temp;
  WriteBytes(temp / "seed/Quorl/Themes/new", "seed");
  WriteBytes(temp / "seed/Quorl/Settings/favourites", "old seed");
  WriteBytes(temp / "docs/Quorl/Settings/favourites", "mine");
  // Makes the seed's file a day older than the user's. Written one right after the other, their
  // times could be too close to tell which is newer.
  fs::last_write_time(
      temp / "seed/Quorl/Settings/favourites",
      fs::last_write_time(temp / "docs/Quorl/Settings/favourites") - std::chrono::hours(24));
  PString error;
  EXPECT_EQ(ChooseBaseFolder((temp / "program").c_str(), (temp / "docs").c_str(),
                             (temp / "seed").c_str(), &error),
            (temp / "docs").c_str());
  EXPECT_EQ(error, "");
  EXPECT_EQ(ReadBytes(temp / "docs/Quorl/Themes/new"), "seed");
  // The merge adds what the user lacks but leaves the user's newer file alone.
  EXPECT_EQ(ReadBytes(temp / "docs/Quorl/Settings/favourites"), "mine");
  EXPECT_TRUE(fs::exists(temp / "seed/Quorl/Themes/new"));  // the seed stays

  // A copy that cannot arrive keeps both and says so.
  WriteBytes(temp / "seed/Quorl/Themes/blocked/file", "x");
  // The seed has a folder of this name, so its file cannot be copied to where a plain file stands.
  WriteBytes(temp / "docs/Quorl/Themes/blocked", "a file where a folder goes");
  // The failed copy does not change the choice: Documents is still used, and the failure is told
  // through `error` alone.
  EXPECT_EQ(ChooseBaseFolder((temp / "program").c_str(), (temp / "docs").c_str(),
                             (temp / "seed").c_str(), &error),
            (temp / "docs").c_str());
  EXPECT_NE(error.IndexOf("Copying Quorl data files failed from"), -1) << error.Text();
  EXPECT_TRUE(fs::exists(temp / "seed/Quorl/Themes/blocked/file"));
  EXPECT_EQ(ReadBytes(temp / "docs/Quorl/Themes/blocked"), "a file where a folder goes");
}

TEST(StartUp, ArgumentPath) {
  struct Case {
    std::vector<const char*> argv;
    const char* path;  // null: nothing opened
  };
  // Only the argument right after the program's name counts. "/b" is not opened after "/a", nor is
  // it looked for behind an option, and an empty argument counts as none.
  const Case cases[] = {{{"quorl", "/a", "/b"}, "/a"},
                        {{"quorl", "-x", "/b"}, nullptr},
                        {{"quorl"}, nullptr},
                        {{"quorl", ""}, nullptr}};
  for (const Case& c : cases) {
    PMessage message(FrameworkTag("_ARG"));
    // Adding under one name again and again builds a list, with the program's name as its first
    // entry.
    for (const char* argument : c.argv) message.AddString("argv", argument);
    PString path;
    EXPECT_EQ(ArgumentPath(message, &path), c.path != nullptr);
    if (c.path) {
      EXPECT_EQ(path, c.path);
    }
  }
}
