/*
 * Tests the panel that edits a FileIcon in place, along with the picker of SVG files it opens and
 * the import that copies a chosen file into the icon folder. Show puts a panel into a window whose
 * looper then runs, so the tests take the window's lock around direct calls into the views and
 * release it before waiting. A choice in the picker or an import finishes later, on the looper or
 * in the background, and the helpers wait for it before the icon is checked. Opening animations
 * and smooth scrolling move only when the test advances the window's virtual clock.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/icons/SvgIconPanel.h"
#include "filemanager/model/FolderStore.h"
#include "graphics/icons/Icons.h"
#include "tests/filemanager/app/AppTempFolder.h"
#include "tests/filemanager/app/HeadlessApp.h"
#include "tests/filemanager/app/HeadlessAppTest.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/controls/PanelTestSupport.h"
#include "tests/ui/support/DialogScript.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIImageView.h"
#include "ui/controls/UIScrolling.h"
#include "ui/controls/UITextField.h"
#include "ui/dialogs/UIFilePanel.h"
#include "ui/values/UIColorRefControl.h"

namespace {

namespace fs = std::filesystem;

// The two drawings differ in content, so comparing a stored file's bytes tells which of them it
// came from.
const char kSquare[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>"
    "<rect x='2' y='2' width='20' height='20' fill='#000'/></svg>";
const char kCircle[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'>"
    "<circle cx='12' cy='12' r='10' fill='#3060c0'/></svg>";

// Counts pixels whose alpha, the top byte, is not zero. An image that could not be drawn gives 0.
int32_t CountVisible(const PBitmap& bitmap) {
  int32_t count = 0;
  for (int32_t y = 0; y < bitmap.height; y++)
    for (int32_t x = 0; x < bitmap.width; x++)
      if (bitmap.PixelAt(x, y) >> 24) count++;
  return count;
}

// Holds one window with one panel at a time. The panel keeps the address of the icon passed to
// Show and writes each edit into it directly, so the tests read results from their own FileIcon.
class SvgIconPanelTest : public HeadlessAppTest {
 protected:
  SvgIconPanelTest() : HeadlessAppTest("Documents") {}

  // Mode 0 is the folder behind the icon picker and mode 1 the one behind the overlay picker.
  std::string IconFolder(int32_t mode) { return SvgIconFolder(mode).Text(); }

  // Pop-overs stay inside the root view: `below` adds room under the panel.
  SvgIconPanel* Show(FileIcon* icon, uint32_t flags = 0, float below = 0) {
    panel_ = MakeSvgIconPanel(icon, path_.c_str(), flags, app_->Store());
    // The count is not reset here, so it runs on over all panels shown in one test.
    panel_->changed = [this](SvgIconPanel*) { changes_++; };
    // Points at the application's own setting, which is how an import's start folder ends up in
    // app_->Values().
    panel_->import_folder = &app_->Values().last_svg_folder;
    auto* root = new UIView(2, nullptr, 0, 0);
    root->AddChild(panel_);
    if (below > 0) root->AddChild(new UIView(0u, 1, 100000, below, below, 0, 0));
    window_ = std::make_unique<TestWindow>(560, 420);
    window_->SetRootView(root, false, true, false);
    EXPECT_TRUE(window_->Lock());
    root->InvalidateLayout();
    window_->Unlock();
    // The qualified name calls the looper's own Run and bypasses any override in TestWindow. From
    // here on the window has a running looper, and views may be touched only under the lock.
    window_->PLooper::Run();
    Draw();
    return panel_;
  }
  void Draw() {
    window_->InvalidateAll();
    window_->Render();
  }
  // Opens the pop-over at the button a user would press: the third source button for the icon, the
  // overlay's select button otherwise. The cast relies on both modes giving an SvgIconBrowser.
  SvgIconBrowser* OpenPicker(int32_t mode) {
    UIButton* anchor =
        mode == SvgIconPanel::kPickIcon ? panel_->source_buttons[2] : panel_->overlay_select;
    EXPECT_TRUE(window_->Lock());
    auto* picker = static_cast<SvgIconBrowser*>(panel_->OpenPicker(mode, anchor));
    window_->Unlock();
    Draw();
    return picker;
  }
  // A failed ASSERT inside a helper leaves only the helper; the calling test goes on.
  void WaitForImport() {
    ASSERT_TRUE(Eventually([&] { return !SvgImportRunning(); }, kWaitLimitMs));
  }
  // A choice closes the picker on the window's looper, after the click.
  // Counted under the lock: the looper may be closing one.
  int32_t Layers() {
    // A failed lock gives -1, not 0, so that waiting for zero layers cannot mistake it for a
    // closed picker.
    if (!window_->Lock()) return -1;
    const int32_t count = window_->CountLayers();
    window_->Unlock();
    return count;
  }
  void WaitForPickerClosed() {
    ASSERT_TRUE(Eventually([&] { return Layers() == 0; }, kWaitLimitMs));
  }

  // Belongs to the window's view tree. Show replaces it, and it is invalid once window_ is reset
  // or gets another root view.
  SvgIconPanel* panel_ = nullptr;
  // Handed to each panel; choosing the system source stores it as the icon's name.
  std::string path_ = "/home/user/notes.txt";
  int32_t changes_ = 0;
};

TEST_F(SvgIconPanelTest, PreviewsOfEachKindWithOverlayAndText) {
  WriteBytes(IconFolder(0) + "/square.svg", kSquare);
  WriteBytes(IconFolder(1) + "/dot.svg", kCircle);
  const struct {
    const char* png;
    uint8_t kind;
    uint32_t code;
    const char* name;
    // The lower group is hidden for a default icon and shown for a built-in or SVG one.
    bool lower_shown;
  } cases[] = {
      {"svg_icon_panel_kind0", FileIcon::kDefault, 0, "", false},
      {"svg_icon_panel_kind2", FileIcon::kBuiltIn, FrameworkTag("fold"), "", true},
      {"svg_icon_panel_kind3", FileIcon::kSvg, 0, "square.svg", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.png);
    FileIcon icon(c.kind, c.code, c.name, 0xffc03030);
    icon.overlay = 1;
    icon.overlay_name = "dot.svg";
    icon.overlay_x = 0.25f;
    icon.overlay_y = 0.25f;
    icon.text = "Ab";
    icon.text_colour = 0xff00a000;
    Show(&icon);
    ASSERT_NE(panel_->PreviewBitmap(), nullptr);
    EXPECT_EQ(panel_->PreviewBitmap()->width, 128);
    // A low bar that only proves something was drawn: a blank preview would count 0.
    EXPECT_GT(CountVisible(*panel_->PreviewBitmap()), 200);
    EXPECT_EQ(!panel_->lower_group->IsHiddenIn(), c.lower_shown);
    // Built-in and SVG icons share the third source button; the first stands for no icon of its
    // own.
    EXPECT_EQ(panel_->source_buttons[c.kind == FileIcon::kDefault ? 0 : 2]->Value(), 1);
    window_->SavePng(c.png);
    // The icon is local to this round, so the window with the panel that points to it has to go
    // first.
    window_.reset();
  }
}

TEST_F(SvgIconPanelTest, CustomColourRules) {
  // Opaque black counts as a custom colour; a transparent one does not.
  const struct {
    uint32_t start;
    uint32_t offered;  // what "Custom:" gives after "Settings"
  } cases[] = {
      {0xff000000, 0xff000000},
      {0x00ffffff, kDefaultCustomIconColour},
      {kIconColourSettings, kDefaultCustomIconColour},
      {0xff2080ff, 0xff2080ff},
  };
  // For 0x00ffffff the alpha is 0, so "Custom:" offers kDefaultCustomIconColour, while 0xff000000
  // is opaque and comes back unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    FileIcon icon(FileIcon::kSvg, 0, "x.svg", c.start);
    Show(&icon);
    // This overwrites icon.colour, so the colour that "Custom:" brings back can only come from
    // what the panel remembered.
    panel_->ChooseColour(kIconColourSettings);
    EXPECT_EQ(icon.colour, uint32_t(kIconColourSettings));
    EXPECT_TRUE(panel_->colour_control->IsHiddenIn());
    panel_->ChooseColour(kIconColourCustom);
    EXPECT_EQ(icon.colour, c.offered);
    EXPECT_FALSE(panel_->colour_control->IsHiddenIn());
    window_.reset();
  }
  // A colour chosen in the control is remembered through "Original".
  FileIcon icon(FileIcon::kSvg, 0, "x.svg", kIconColourOriginal);
  Show(&icon);
  EXPECT_TRUE(panel_->colour_control->IsHiddenIn());
  panel_->ChooseColour(kIconColourCustom);
  panel_->SetIconColour(0xff112233);
  panel_->ChooseColour(kIconColourOriginal);
  EXPECT_EQ(icon.colour, uint32_t(kIconColourOriginal));
  panel_->ChooseColour(kIconColourCustom);
  EXPECT_EQ(icon.colour, 0xff112233u);
  // A lower bound, since the count also includes the choices made in the loop above.
  EXPECT_GE(changes_, 5);
}

TEST_F(SvgIconPanelTest, SourcesOverlayAndTextEdits) {
  FileIcon icon(FileIcon::kSvg, 0, "x.svg", 0xff445566);
  icon.overlay = 1;
  icon.overlay_name = "o.svg";
  icon.overlay_x = 0.3f;
  icon.text = "Hi";
  // The flags passed here reappear as the icon's code when the system source is chosen.
  Show(&icon, 0x1);

  panel_->ChooseSource(SvgIconPanel::kSourceSystem);
  EXPECT_EQ(icon.kind, FileIcon::kShell);
  EXPECT_EQ(icon.code, 0x1u);
  EXPECT_STREQ(icon.name.Text(), path_.c_str());
  EXPECT_TRUE(panel_->lower_group->IsHiddenIn());
  // Dropping the icon also sets its colour back to the settings, but the panel still remembers
  // 0xff445566 as the last custom colour.
  panel_->ChooseSource(SvgIconPanel::kSourceNone);
  EXPECT_EQ(icon.kind, FileIcon::kDefault);
  EXPECT_EQ(icon.colour, uint32_t(kIconColourSettings));
  EXPECT_EQ(panel_->last_custom_colour, 0xff445566u);

  // Removing the overlay resets its placement too: the offset of 0.3 returns to 0 and the zoom to
  // 0.5, so a new overlay does not inherit the old one's position.
  panel_->RemoveOverlay();
  EXPECT_EQ(icon.overlay, 0u);
  EXPECT_EQ(icon.overlay_x, 0.0f);
  EXPECT_EQ(icon.overlay_zoom, 0.5f);
  EXPECT_EQ(icon.overlay_fourth, 0.0f);
  EXPECT_EQ(panel_->overlay_none->Value(), 1);

  // SetText followed by NotifyTyping plays the part of typing. An emptied field means no text at
  // all, so the "none" button comes on, and goes off again once "7" is typed.
  panel_->text_field->SetText("");
  panel_->text_field->NotifyTyping();
  EXPECT_EQ(icon.text.Length(), 0);
  EXPECT_EQ(panel_->text_none->Value(), 1);
  panel_->text_field->SetText("7");
  panel_->text_field->NotifyTyping();
  EXPECT_STREQ(icon.text.Text(), "7");
  EXPECT_EQ(panel_->text_none->Value(), 0);
  panel_->RemoveText();
  EXPECT_EQ(icon.text.Length(), 0);
  EXPECT_EQ(icon.text_size, 0.5f);
  EXPECT_EQ(icon.text_fourth, 0.0f);
  EXPECT_EQ(panel_->text_field->Text().Length(), 0);

  // Rebinding shows the other icon in every control.
  FileIcon other(FileIcon::kBuiltIn, FrameworkTag("fold"), "", 5000);
  other.text = "Z";
  // The panel is already in a running window, so its controls are refilled under the lock.
  ASSERT_TRUE(window_->Lock());
  ShowIconPanelForEntry(panel_, &other);
  window_->Unlock();
  EXPECT_EQ(panel_->Icon(), &other);
  EXPECT_EQ(panel_->source_buttons[2]->Value(), 1);
  EXPECT_FALSE(panel_->lower_group->IsHiddenIn());
  EXPECT_EQ(panel_->colour_choice->Value(), kIconColourCustom);
  EXPECT_STREQ(panel_->text_field->Text().Text(), "Z");
}

TEST_F(SvgIconPanelTest, ZoomAndMoveFollowThePointer) {
  // NaN compares false with every number, so a careless min and max could let it through; it has
  // to end at the minimum like values that are too small.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float in, out;
  } clamps[] = {{nan, 0.05f}, {-4, 0.05f}, {0.01f, 0.05f}, {1.5f, 1.5f}, {3, 3}, {1e9f, 3}};
  for (const auto& c : clamps) EXPECT_EQ(ClampIconZoom(c.in), c.out) << c.in;

  FileIcon icon(FileIcon::kBuiltIn, FrameworkTag("file"), "", 0);
  Show(&icon);
  // A hundred pixels make one unit of zoom, measured upwards from origin, so a pointer at 100
  // gives back the starting zoom. Starting from 0.5 the origin is 150, and a pointer at 50 gives
  // (150 - 50) / 100 = 1.
  const float origin = 100 + icon.overlay_zoom * 100;
  // The extremes lie far beyond both ends, and the zoom must still stay within its limits.
  for (float pointer : {-100000.0f, 100.0f, 80.0f, 100000.0f}) {
    panel_->ZoomTo(false, origin, pointer);
    EXPECT_GE(icon.overlay_zoom, kMinIconZoom);
    EXPECT_LE(icon.overlay_zoom, kMaxIconZoom);
  }
  panel_->ZoomTo(true, origin, 50);  // dragged up: larger
  EXPECT_NEAR(icon.text_size, 1.0f, 1e-5);
  // The way is divided by the preview's size of 128: (74 - 10) / 128 = 0.5 across and (-54 - 10) /
  // 128 = -0.5 up.
  panel_->MoveTo(true, PPoint(10, 10), PPoint(74, -54));
  EXPECT_EQ(icon.text_x, 0.5f);
  EXPECT_EQ(icon.text_y, -0.5f);
}

TEST_F(SvgIconPanelTest, MoveAndZoomButtonsTrackThePointerUntilRelease) {
  FileIcon icon(FileIcon::kBuiltIn, FrameworkTag("file"), "", 0);
  icon.overlay = 1;
  icon.overlay_name = "none.svg";
  Show(&icon);
  // The press is read twice: for the origin, then as the tracking's start.
  auto press = [&](UIButton* button, std::vector<TestWindow::PointerState> states) {
    // Doubles the first state so that the second reading still sees the button pressed at its
    // starting point instead of using up the first movement.
    states.insert(states.begin(), states[0]);
    window_->ScriptPointer(states);
    RunAdvancing(
        *window_,
        [&] {
          ASSERT_TRUE(window_->Lock());
          button->MouseDown(states[0].point, 1, 1, 0);
          window_->Unlock();
        },
        20000);
    EXPECT_EQ(button->Value(), 0);
  };
  // Zoom: dragging up enlarges, never past 3; dragging far down stops at 0.05.
  press(panel_->overlay_zoom,
        {{PPoint(10, 100), 1}, {PPoint(10, -5000), 1}, {PPoint(10, -5000), 0}});
  EXPECT_EQ(icon.overlay_zoom, kMaxIconZoom);
  press(panel_->text_zoom, {{PPoint(10, 100), 1}, {PPoint(10, 5000), 1}, {PPoint(10, 5000), 0}});
  EXPECT_EQ(icon.text_size, kMinIconZoom);
  // Move: offsets in icon sizes from where the press began.
  press(panel_->overlay_move, {{PPoint(50, 50), 1}, {PPoint(114, 18), 1}, {PPoint(114, 18), 0}});
  // From (50, 50) to (114, 18) is 64 to the right and 32 up: 64 / 128 = 0.5 and -32 / 128 = -0.25.
  EXPECT_EQ(icon.overlay_x, 0.5f);
  EXPECT_EQ(icon.overlay_y, -0.25f);
  // At least one report for each of the three drags.
  EXPECT_GE(changes_, 3);
}

TEST_F(SvgIconPanelTest, PickerListsTheFolderAndBlanksLinksAndLargeFiles) {
  const std::string folder = IconFolder(0);
  for (const char* name : {"b.svg", "a.svg", "folder_black_x.svg", "file_black_y.svg"})
    WriteBytes(folder + "/" + name, kSquare);
  // The next four entries must stay out of the list: a hidden file, one with another extension,
  // one inside a subfolder, and a folder whose name merely ends in .svg.
  WriteBytes(folder + "/.hidden.svg", kSquare);
  WriteBytes(folder + "/notes.txt", "x");
  WriteBytes(folder + "/sub/inner.svg", kSquare);
  fs::create_directories(folder + "/dir.svg");
  WriteBytes(temp_ / "outside.svg", kSquare);
  // The target is a drawable SVG, so a blank image can only come from the file being a link.
  ASSERT_EQ(symlink((temp_ / "outside.svg").c_str(), (folder + "/link.svg").c_str()), 0);
  // Still a valid drawing, as spaces may follow the markup; only its size, over the limit by the
  // length of kSquare, makes it blank.
  WriteBytes(folder + "/huge.svg",
             std::string(kSquare) + std::string(size_t(kMaxSvgFileBytes), ' '));

  FileIcon icon(FileIcon::kDefault, 0, "", 0);
  Show(&icon, 0, 300);  // room for the pop-over below its button
  SvgIconBrowser* picker = OpenPicker(SvgIconPanel::kPickIcon);
  ASSERT_NE(picker, nullptr);
  const SvgFileList& files = picker->Files();
  // The four icons plus link.svg and huge.svg, which are listed even though they are shown blank.
  ASSERT_EQ(files.Count(), 6);
  ASSERT_EQ(picker->file_buttons.size(), 6u);
  std::vector<std::string> leaves;
  // The names, the file list and file_buttons share one index, which the checks and the pick below
  // depend on.
  for (int32_t i = 0; i < files.Count(); i++) leaves.push_back(files.At(i).path.LeafName().Text());
  // The black folder and file icons lead.
  for (int32_t i = 0; i < 2; i++)
    EXPECT_TRUE(leaves[i] == "folder_black_x.svg" || leaves[i] == "file_black_y.svg") << leaves[i];
  for (int32_t i = 0; i < files.Count(); i++) {
    const PBitmap* image = picker->file_buttons[size_t(i)]->NormalIcon();
    ASSERT_NE(image, nullptr);
    const bool blank = leaves[size_t(i)] == "link.svg" || leaves[size_t(i)] == "huge.svg";
    // Comparing the two conditions checks both ways: the link and the huge file are blank, and all
    // others are drawn.
    EXPECT_EQ(CountVisible(*image) == 0, blank) << leaves[size_t(i)];
  }
  // The pop-over's opening animation runs on the virtual clock.
  ASSERT_TRUE(Eventually(
      [&] {
        window_->clock.Advance(20000);
        return window_->CountTasks() == 0;
      },
      kWaitLimitMs));
  Draw();
  window_->SavePng("svg_icon_picker");

  // A pick stores the bare name and closes the pop-over.
  int32_t pick = 0;
  while (leaves[size_t(pick)] != "a.svg") pick++;
  // The lock must be released before the wait, since the looper needs it to close the picker and
  // Layers takes it too.
  ASSERT_TRUE(window_->Lock());
  picker->file_buttons[size_t(pick)]->InvokeMouseDown(1);
  window_->Unlock();
  WaitForPickerClosed();
  EXPECT_EQ(icon.kind, FileIcon::kSvg);
  EXPECT_STREQ(icon.name.Text(), "a.svg");
  EXPECT_TRUE(panel_->picked);
  EXPECT_FALSE(panel_->lower_group->IsHiddenIn());
  EXPECT_EQ(panel_->source_buttons[2]->Value(), 1);
  EXPECT_GT(CountVisible(*panel_->PreviewBitmap()), 200);
}

TEST_F(SvgIconPanelTest, TheWheelOverAnIconScrollsThePicker) {
  // Sixty icons are more than the pop-over can show at once, so there is something to scroll.
  for (int i = 0; i < 60; i++)
    WriteBytes(IconFolder(0) + "/i" + std::to_string(i) + ".svg", kSquare);
  FileIcon icon(FileIcon::kDefault, 0, "", 0);
  Show(&icon, 0, 300);
  SvgIconBrowser* picker = OpenPicker(SvgIconPanel::kPickIcon);
  ASSERT_EQ(picker->file_buttons.size(), 60u);
  auto* scroller = static_cast<UIScrollView*>(picker->FindChildByName("svgscroller"));
  ASSERT_NE(scroller, nullptr);
  ASSERT_TRUE(window_->Lock());
  // Starting from exactly 0 makes the later test for a larger offset prove that the wheel moved
  // it.
  EXPECT_EQ(scroller->Target()->ScrollOffset().y, 0);
  UIButton* button = picker->file_buttons[3];
  // The event goes to an icon button and not to the scroller, so the list moves only if the button
  // passes the wheel on to its parents.
  button->DispatchMouseWheel(button->Frame().Center(), -1, 0);
  window_->Unlock();
  // The smooth scroll runs as a window task on the virtual clock.
  ASSERT_TRUE(Eventually(
      [&] {
        window_->clock.Advance(20000);
        return window_->CountTasks() == 0;
      },
      kWaitLimitMs));
  ASSERT_TRUE(window_->Lock());
  EXPECT_GT(scroller->Target()->ScrollOffset().y, 0);
  window_->Unlock();
  window_.reset();  // before the icon it edits
}

TEST_F(SvgIconPanelTest, ClosingThePickerWithoutAChoiceKeepsTheIcon) {
  WriteBytes(IconFolder(1) + "/dot.svg", kCircle);
  for (uint8_t kind : {FileIcon::kDefault, FileIcon::kShell, FileIcon::kBuiltIn, FileIcon::kSvg}) {
    SCOPED_TRACE(int(kind));
    FileIcon icon(kind, FrameworkTag("file"), "x.svg", 0);
    Show(&icon);
    OpenPicker(SvgIconPanel::kPickIcon);
    ASSERT_EQ(Layers(), 1);
    // This closes the layer directly and not through the looper, so the next check needs no
    // waiting.
    window_->CloseTransientLayer();
    EXPECT_EQ(Layers(), 0);
    EXPECT_EQ(icon.kind, kind);
    // kBuiltIn and kSvg are the kinds that light the third source button; the kinds below them
    // leave it off and hide the lower group.
    const bool select = kind >= FileIcon::kBuiltIn;
    EXPECT_EQ(panel_->source_buttons[2]->Value(), select ? 1 : 0);
    EXPECT_EQ(panel_->lower_group->IsHiddenIn(), !select);
    window_.reset();
  }

  // The overlay: a pick gives a colourless overlay the default colour; a
  // colour already set stays.
  for (uint32_t colour : {0u, 0xff102030u}) {
    FileIcon icon(FileIcon::kBuiltIn, FrameworkTag("file"), "", 0);
    icon.overlay_colour = colour;
    Show(&icon);
    SvgIconBrowser* picker = OpenPicker(SvgIconPanel::kPickOverlay);
    // Only dot.svg lies in the overlay folder, so index 0 in Choose is that file.
    ASSERT_EQ(picker->Files().Count(), 1);
    ASSERT_TRUE(window_->Lock());
    picker->Choose(0);
    window_->Unlock();
    WaitForPickerClosed();
    EXPECT_EQ(icon.overlay, 1u);
    EXPECT_STREQ(icon.overlay_name.Text(), "dot.svg");
    // A colour of 0 counts as not set and is replaced by the default; 0xff102030 stays as it was.
    EXPECT_EQ(icon.overlay_colour, colour ? colour : kDefaultOverlayColour);
    EXPECT_EQ(panel_->overlay_select->Value(), 1);
    window_.reset();
  }
}

TEST_F(SvgIconPanelTest, ImportCopiesIntoTheIconFolderUnderAFreeSafeName) {
  const std::string folder = IconFolder(0);
  WriteBytes(folder + "/logo.svg", kCircle);  // taken: never written over
  WriteBytes(temp_ / "elsewhere/logo.svg", kSquare);
  WriteBytes(temp_ / "elsewhere/..odd:na|me.SVG", kSquare);
  WriteBytes(temp_ / "elsewhere/plain", kSquare);

  FileIcon icon(FileIcon::kDefault, 0, "", 0);
  Show(&icon);
  // Takes the place of the file dialog: it records each title and start folder and returns
  // `answer`. With no answer set, the dialog counts as cancelled.
  DialogScript script;
  ASSERT_EQ(app_->Values().last_svg_folder.Length(), 0);

  // Cancelled: nothing changes and the picker stays.
  OpenPicker(SvgIconPanel::kPickIcon);
  ImportSvgIcon(panel_, SvgIconPanel::kPickIcon);
  WaitForImport();
  ASSERT_EQ(script.started_in.size(), 1u);
  EXPECT_EQ(script.started_in[0], folder);
  EXPECT_EQ(script.titles[0], "Import SVG icon");
  // The setting was empty before, so the import began in the icon folder and stored that folder,
  // even though the dialog was cancelled.
  EXPECT_STREQ(app_->Values().last_svg_folder.Text(), folder.c_str());
  EXPECT_EQ(Layers(), 1);
  EXPECT_EQ(icon.kind, FileIcon::kDefault);

  // A taken name gets the next free number, so logo.svg becomes "logo 2.svg" and then "logo
  // 3.svg". In the odd name the leading dots, the colon and the bar turn into underscores and the
  // extension into lower case. A file without an extension gets .svg.
  const struct {
    const char* source;
    const char* stored;
  } cases[] = {
      {"elsewhere/logo.svg", "logo 2.svg"},
      {"elsewhere/logo.svg", "logo 3.svg"},
      {"elsewhere/..odd:na|me.SVG", "__odd_na_me.svg"},
      {"elsewhere/plain", "plain.svg"},
  };
  // A long name of two-byte characters is cut between characters.
  std::string accents;
  // 120 characters of two bytes make 240; with the leading a and ".svg" the name has 245 bytes,
  // within the usual limit of 255 for a file name.
  for (int i = 0; i < 120; i++) accents += "\xc3\xa9";
  WriteBytes(temp_ / ("elsewhere/a" + accents + ".svg"), kSquare);
  // The single a shifts the pairs by one byte: 1 + 99 * 2 = 199 bytes are kept, because a 200th
  // would be half a character.
  const std::string long_leaf = "a" + accents.substr(0, 198) + ".svg";
  std::vector<std::pair<std::string, std::string>> table;
  for (const auto& c : cases) table.emplace_back(c.source, c.stored);
  table.emplace_back("elsewhere/a" + accents + ".svg", long_leaf);
  for (const auto& [source, stored] : table) {
    SCOPED_TRACE(source);
    // The first round uses the picker left open by the cancelled import; later rounds need a new
    // one, since each import closes it.
    if (Layers() == 0) OpenPicker(SvgIconPanel::kPickIcon);
    script.answer = temp_ / source;
    ImportSvgIcon(panel_, SvgIconPanel::kPickIcon);
    WaitForImport();
    WaitForPickerClosed();
    Draw();
    EXPECT_EQ(icon.kind, FileIcon::kSvg);
    EXPECT_EQ(std::string(icon.name.Text()), stored);
    EXPECT_EQ(ReadBytes(folder + "/" + stored), kSquare);
    EXPECT_GT(CountVisible(*panel_->PreviewBitmap()), 200);
  }
  // All imported files hold kSquare, so finding kCircle here proves that the taken name was never
  // overwritten.
  EXPECT_EQ(ReadBytes(folder + "/logo.svg"), kCircle);
  // rfind with position 0 tests only the beginning of the name, so this looks for leftovers that
  // start with ".import-".
  for (const auto& entry : fs::directory_iterator(folder))  // no temporary left
    EXPECT_NE(entry.path().filename().string().rfind(".import-", 0), 0u) << entry.path();
  // Every later import starts in the folder the setting holds.
  for (const std::string& start : script.started_in) EXPECT_EQ(start, folder);

  // A file already in the folder is named, not copied again.
  OpenPicker(SvgIconPanel::kPickIcon);
  script.answer = folder + "/logo.svg";
  ImportSvgIcon(panel_, SvgIconPanel::kPickIcon);
  WaitForImport();
  WaitForPickerClosed();
  EXPECT_STREQ(icon.name.Text(), "logo.svg");

  // Without an open picker the choice applies at once; a picker still open
  // when its panel goes stays harmless.
  script.answer = temp_ / "elsewhere/plain";
  // No picker is open now, so waiting for the import is enough before the overlay is checked.
  ImportSvgIcon(panel_, SvgIconPanel::kPickOverlay);
  WaitForImport();
  EXPECT_EQ(icon.overlay, 1u);
  EXPECT_STREQ(icon.overlay_name.Text(), "plain.svg");
  EXPECT_EQ(icon.overlay_colour, kDefaultOverlayColour);
  OpenPicker(SvgIconPanel::kPickIcon);
  ASSERT_TRUE(window_->Lock());
  // Replacing the root view removes the panel while its picker is still open. panel_ is invalid
  // from here on, so only the window and the folder are used below.
  window_->SetRootView(new UIView(2, nullptr, 0, 0), false, true, false);
  window_->Unlock();
  window_->CloseTransientLayer();
  // With 2 and 3 already taken, this is the name a second copy of logo.svg would have received.
  EXPECT_FALSE(fs::exists(folder + "/logo 4.svg"));
}

// The picker's import button clicked as a user clicks it (a press and a
// release at its centre, routed by the window to the view under them):
// the "Import SVG icon" dialog opens in the icon folder, and the file
// chosen there becomes the icon and closes the picker.
TEST_F(SvgIconPanelTest, ThePickersImportButtonOpensTheDialogForTheIcon) {
  WriteBytes(temp_ / "elsewhere/logo.svg", kSquare);
  FileIcon icon(FileIcon::kDefault, 0, "", 0);
  Show(&icon, 0, 300);
  DialogScript script;
  script.answer = temp_ / "elsewhere/logo.svg";
  SvgIconBrowser* picker = OpenPicker(SvgIconPanel::kPickIcon);
  ASSERT_NE(picker, nullptr);
  // The pop-over's opening animation runs on the virtual clock.
  ASSERT_TRUE(Eventually(
      [&] {
        window_->clock.Advance(20000);
        return window_->CountTasks() == 0;
      },
      kWaitLimitMs));
  Draw();
  ASSERT_TRUE(window_->Lock());
  const PRect frame = picker->import_button->Frame();
  const PPoint centre((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
  // The pointer's state is set before each routed event, so code that reads the pointer during the
  // press or the release sees the matching button state.
  window_->SetPointer(centre, 1);
  window_->RouteMouseDown(centre, 0, 1, 1);
  // Read between press and release, while the window still holds the view that took the press.
  const UIView* pressed = window_->MouseDownView();
  window_->SetPointer(centre, 0);
  window_->RouteMouseUp(centre);
  window_->Unlock();
  EXPECT_EQ(pressed, picker->import_button) << "the press reached the import button";
  // The picker is awaited first: the import may not have begun when the release returns, and
  // WaitForImport would then find nothing running and return at once.
  WaitForPickerClosed();
  WaitForImport();
  // Comparing whole lists also shows that a single click opened exactly one dialog.
  EXPECT_EQ(script.titles, std::vector<std::string>{"Import SVG icon"});
  EXPECT_EQ(script.started_in, std::vector<std::string>{IconFolder(0)});
  EXPECT_EQ(icon.kind, FileIcon::kSvg);
  EXPECT_STREQ(icon.name.Text(), "logo.svg");
  EXPECT_EQ(ReadBytes(IconFolder(0) + "/logo.svg"), kSquare);
  EXPECT_TRUE(panel_->picked);
  Draw();
  EXPECT_GT(CountVisible(*panel_->PreviewBitmap()), 200);
}

TEST_F(SvgIconPanelTest, CopyRefusesWhatIsNoSmallRegularFile) {
  const PString folder = SvgIconFolder(SvgIconPanel::kPickOverlay);
  fs::create_directories(temp_ / "a folder.svg");
  WriteBytes(temp_ / "empty.svg", "");
  // One byte over the limit, the smallest size that has to be refused.
  WriteBytes(temp_ / "huge.svg", std::string(size_t(kMaxSvgFileBytes) + 1, ' '));
  // An empty result means the copy was refused. /dev/zero is a device that never ends, so a copy
  // that simply read to the end of the file would not return.
  for (std::string source : {temp_ / "missing.svg", temp_ / "a folder.svg", temp_ / "empty.svg",
                             temp_ / "huge.svg", std::string("/dev/zero")})
    EXPECT_EQ(CopySvgIntoFolder(source.c_str(), folder).Length(), 0) << source;
  // A refused copy leaves nothing behind, not even a temporary file. is_empty throws for a missing
  // path, so the folder itself has to exist by now.
  EXPECT_TRUE(fs::is_empty(folder.Text()));
}

}  // namespace
