/*
 * Exercises the file dialog from end to end: real folders on disk, a panel that runs its dialog on
 * another thread, and the test thread pressing buttons in the dialog's window. A typical test
 * creates a panel with a completion callback, sets the filter, gets the dialog from Open, acts on
 * it through OnWindow or Press, then calls Await before it reads what the callback stored. The
 * dialog pointer crosses threads through a shown hook and a mutex. Widgets are read and changed on
 * the window's looper, so values the test needs are copied out by reference inside those calls.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/framework/app/Eventually.h"
#include "tests/ui/support/ControlKit.h"
#include "tests/ui/support/DrawnText.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIScrolling.h"
#include "ui/dialogs/UIFileDialog.h"
#include "ui/dialogs/UIFilePanel.h"
#include "ui/window/UIDialogWindow.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

// Dialogs of file panels shown in headless test windows. The panel's
// "filepanell" looper runs the dialog; the test drives the dialog's window
// through its looper (as events would) and waits for the panel to end.
class FileDialogRun : public ::testing::Test {
 protected:
  void SetUp() override {
    StartControlFonts();
    ColorManager::Init(nullptr, nullptr);
    // mkdtemp replaces the end of this pattern in place, so the string must be writable, and root_
    // can take its value only after the call.
    std::string pattern = TemporaryFolderTemplate("quorl-dialog-");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Each file holds its own name as content. This gives a known size to check later:
    // Dark.QuTheme is 12 bytes as long as nobody writes to it. Together with the Presets folder
    // these files make the five entries that the unfiltered tests count.
    for (const char* name : {"Dark.QuTheme", "Light.QuTheme", "notes.txt", "piano.sf2"})
      std::ofstream(root_ + "/" + name) << name;
    std::filesystem::create_directory(root_ + "/Presets");
    std::ofstream(root_ + "/Presets/organ.sf2") << "x";
    // Dialogs get their windows from this factory, which is why the tests may cast
    // dialog->Window() to TestWindow to render, save pictures and route events.
    SetDialogWindowFactory(
        [](const PRect& frame, const char*, const char* title, int32_t, int32_t, UIWindowBase*) {
          auto* window = new TestWindow(int32_t(frame.Width()), int32_t(frame.Height()), 0, false);
          window->SetTitle(title);
          return window;
        });
    // The hook stores the dialog while the test thread may be polling for it in Open, so both
    // sides hold mutex_ around dialog_.
    UIFileDialog::SetShownHook([this](UIFileDialog* dialog) {
      std::lock_guard<std::mutex> guard(mutex_);
      dialog_ = dialog;
    });
  }
  void TearDown() override {
    // The hook captures this fixture and the other functions are global too, so all three are
    // cleared here to keep one test's setup from reaching the next.
    UIFileDialog::SetShownHook(nullptr);
    SetDialogWindowFactory(nullptr);
    SetControlTextEditFunction(nullptr);
    std::filesystem::remove_all(root_);
    ColorManager::Shutdown(nullptr);
  }

  // Shows the panel and returns its dialog once the window runs.
  UIFileDialog* Open(UIFilePanel& panel) {
    {
      // Forgets the dialog of an earlier Open. Some tests open two dialogs in a row, and without
      // this the wait below would end at once with the old pointer.
      std::lock_guard<std::mutex> guard(mutex_);
      dialog_ = nullptr;
    }
    EXPECT_TRUE(panel.Show(nullptr));
    UIFileDialog* shown = nullptr;
    // The lock is taken anew for each poll, so the hook can get in between polls. If the limit
    // passes, the expectation fails and the result is null.
    EXPECT_TRUE(Eventually(
        [&] {
          std::lock_guard<std::mutex> guard(mutex_);
          shown = dialog_;
          return shown != nullptr;
        },
        kWaitLimitMs));
    return shown;
  }
  // Runs the function on the dialog window's looper (under its lock) and
  // waits until it ran.
  static void OnWindow(UIFileDialog* dialog, const std::function<void()>& function) {
    // The flag is set after the function has returned, so what the function wrote through its
    // captured references is visible to the test thread once the wait ends. A failed ASSERT inside
    // the function leaves only that function, so the flag is still set and the wait does not hang.
    std::atomic<bool> done{false};
    dialog->Window()->RunLambda([&] {
      function();
      done.store(true);
    });
    ASSERT_TRUE(Eventually([&] { return done.load(); }, kWaitLimitMs));
  }
  static void Press(UIFileDialog* dialog, UIButton* button) {
    OnWindow(dialog, [&] { button->InvokeMouseDown(1); });
  }
  // Works for a confirmed and for a cancelled panel alike. Results stored by the completion
  // callback are read after this wait, since the callback belongs to the panel's run and not to
  // the test's own flow.
  static void Await(UIFilePanel& panel) {
    ASSERT_TRUE(Eventually([&] { return !panel.IsRunning(); }, kWaitLimitMs));
  }

  std::string root_;
  std::mutex mutex_;
  UIFileDialog* dialog_ = nullptr;
};

// Reads live list items, so callers run it inside OnWindow and keep the returned copy. Folder rows
// carry a trailing slash in their text, as in "Presets/".
std::vector<std::string> RowTexts(UIListView* list) {
  std::vector<std::string> texts;
  for (int32_t i = 0; i < list->CountItems(); i++) texts.push_back(list->ItemAt(i)->Label().Text());
  return texts;
}

TEST_F(FileDialogRun, ChoosesOneFileWithTheFirstTypeShown) {
  int completions = 0;
  std::string chosen;
  UIFilePanel panel(0, root_.c_str(), "", "Load Theme", [&](UIFilePanel* p) {
    completions++;
    chosen = p->Path().Text();
  });
  // The filter is a chain of label and pattern pairs separated by colons. The first pair applies
  // when the dialog opens, so here only *.QuTheme files are listed.
  panel.SetFilter("Theme Files (*.QuTheme):*.QuTheme:All Files:*.*");
  UIFileDialog* dialog = Open(panel);
  std::vector<std::string> rows;
  OnWindow(dialog, [&] { rows = RowTexts(dialog->List()); });
  // The folder is listed first although it does not match the pattern; notes.txt and piano.sf2 are
  // filtered out.
  EXPECT_EQ(rows, (std::vector<std::string>{"Presets/", "Dark.QuTheme", "Light.QuTheme"}));
  EXPECT_STREQ(dialog->DefaultButton()->Label(), "Open");
  // Open with nothing selected keeps the dialog open.
  Press(dialog, dialog->DefaultButton());
  EXPECT_TRUE(panel.IsRunning());
  OnWindow(dialog, [&] {
    dialog->SelectNames({"Light.QuTheme"});
    static_cast<TestWindow*>(dialog->Window())->Render();
    static_cast<TestWindow*>(dialog->Window())->SavePng("FilePanel_Open");
    EXPECT_TRUE(dialog->ListScroller()->ScrollBar(true)->IsAllVisible()) << "three rows fit";
  });
  Press(dialog, dialog->DefaultButton());
  Await(panel);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(chosen, root_ + "/Light.QuTheme");
  EXPECT_EQ(panel.ResultCode(), 0);
}

// Cancels the same panel twice, by button and by window, each time with a file selected. The
// selection must not leak into Path(), and the completion callback must stay silent; a result code
// of -1 marks the cancel, where a choice gives 0.
TEST_F(FileDialogRun, CancelledDialogsChangeNothing) {
  int completions = 0;
  UIFilePanel panel(0, root_.c_str(), "", "Load", [&](UIFilePanel*) { completions++; });
  panel.SetFilter("All Files:*.*");
  UIFileDialog* dialog = Open(panel);
  OnWindow(dialog, [&] { dialog->SelectNames({"notes.txt"}); });
  Press(dialog, dialog->CancelButton());
  Await(panel);
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(panel.ResultCode(), -1);
  EXPECT_STREQ(panel.Path().Text(), "");
  // Closing the window cancels too.
  dialog = Open(panel);
  OnWindow(dialog, [&] { dialog->SelectNames({"notes.txt"}); });
  dialog->Window()->PostWhat(PLooper::kQuitRequest);
  Await(panel);
  EXPECT_EQ(completions, 0);
  EXPECT_STREQ(panel.Path().Text(), "");
}

TEST_F(FileDialogRun, ChoosesSeveralFilesAndAFolder) {
  std::string chosen;
  UIFilePanel several(UIFilePanel::kSeveral, root_.c_str(), "", "Import",
                      [&](UIFilePanel* p) { chosen = p->Path().Text(); });
  several.SetFilter("All Files");  // no ':' - no file type, every file shown
  UIFileDialog* dialog = Open(several);
  std::vector<std::string> rows;
  OnWindow(dialog, [&] {
    rows = RowTexts(dialog->List());
    dialog->SelectNames({"notes.txt", "Dark.QuTheme", "piano.sf2"});
  });
  // The Presets folder and the four files from SetUp.
  EXPECT_EQ(rows.size(), 5u);
  Press(dialog, dialog->DefaultButton());
  Await(several);
  // The paths come in list order and not in the order the names were selected, and each one ends
  // with a newline, the last included. A single choice, as in the first test, has no newline.
  EXPECT_EQ(chosen, root_ + "/Dark.QuTheme\n" + root_ + "/notes.txt\n" + root_ + "/piano.sf2\n");

  UIFilePanel folder(UIFilePanel::kFolder, root_.c_str(), "", "Choose a Folder",
                     [&](UIFilePanel* p) { chosen = p->Path().Text(); });
  dialog = Open(folder);
  OnWindow(dialog, [&] {
    rows = RowTexts(dialog->List());
    // Names are matched without the slash that the row shows, and the chosen path has no slash at
    // its end either.
    dialog->SelectNames({"Presets"});
  });
  EXPECT_EQ(rows, (std::vector<std::string>{"Presets/"}));
  EXPECT_STREQ(dialog->DefaultButton()->Label(), "Choose");
  Press(dialog, dialog->DefaultButton());
  Await(folder);
  EXPECT_EQ(chosen, root_ + "/Presets");
}

TEST_F(FileDialogRun, SavesUnderATypedNameAndAsksBeforeReplacing) {
  std::string chosen;
  int completions = 0;
  // The panel starts with a folder that does not exist; SetFolder replaces it before the dialog
  // opens, so the paths checked below lie under root_.
  UIFilePanel panel(UIFilePanel::kSave, (root_ + "/missing").c_str(), "Mine.QuTheme", "Save Theme",
                    [&](UIFilePanel* p) {
                      completions++;
                      chosen = p->Path().Text();
                    });
  panel.SetFilter("Theme Files (*.QuTheme):*.QuTheme:All Files:*.*");
  panel.SetFolder(root_.c_str());
  UIFileDialog* dialog = Open(panel);
  EXPECT_STREQ(dialog->NameField()->Label(), "Mine.QuTheme") << "the default name";
  // The name field opens the text edit; the user types a name.
  SetControlTextEditFunction(
      [](UIWindowBase*, const PRect&, const char* text, ControlTextEditDone done) {
        EXPECT_STREQ(text, "Mine.QuTheme");
        done(PString("Dark.QuTheme"), true);
        return true;
      });
  Press(dialog, dialog->NameField());
  EXPECT_STREQ(dialog->NameField()->Label(), "Dark.QuTheme");
  OnWindow(dialog, [&] {
    static_cast<TestWindow*>(dialog->Window())->Render();
    static_cast<TestWindow*>(dialog->Window())->SavePng("FilePanel_Save");
  });
  // An existing file: the dialog asks first; Cancel in the question keeps
  // the dialog open.
  Press(dialog, dialog->DefaultButton());
  EXPECT_TRUE(panel.IsRunning());
  UIButton* ok = nullptr;
  UIButton* cancel = nullptr;
  OnWindow(dialog, [&] {
    ASSERT_EQ(dialog->Window()->CountLayers(), 1);
    UIView* notice = dialog->Window()->LayerAt(0)->view;
    // The question is a layer over the dialog. Its view keeps the confirming button as user data,
    // and the cancelling one is the second child of the same parent. Both pointers belong to this
    // one question.
    ok = static_cast<UIButton*>(notice->UserData());
    cancel = static_cast<UIButton*>(ok->Parent()->ChildAt(1));
    static_cast<TestWindow*>(dialog->Window())->Render();
    static_cast<TestWindow*>(dialog->Window())->SavePng("FilePanel_Replace");
  });
  Press(dialog, cancel);
  EXPECT_TRUE(panel.IsRunning());
  EXPECT_EQ(completions, 0);
  Press(dialog, dialog->DefaultButton());
  // Asking again puts up a new question, so the button is looked up again instead of using the
  // pointer from the one just dismissed.
  OnWindow(dialog, [&] {
    UIView* notice = dialog->Window()->LayerAt(0)->view;
    ok = static_cast<UIButton*>(notice->UserData());
  });
  Press(dialog, ok);
  Await(panel);
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(chosen, root_ + "/Dark.QuTheme");
  // Still the 12 bytes written by SetUp: the panel only hands back a path, and replacing the file
  // is left to its user.
  EXPECT_EQ(std::filesystem::file_size(root_ + "/Dark.QuTheme"), strlen("Dark.QuTheme"))
      << "the dialog writes nothing";

  // A new name needs no question.
  UIFilePanel fresh(UIFilePanel::kSave, root_.c_str(), "New.QuTheme", "Save Theme",
                    [&](UIFilePanel* p) { chosen = p->Path().Text(); });
  // New.QuTheme is not on disk, so a single press ends the panel. If a question came up, Await
  // would run into its limit.
  dialog = Open(fresh);
  Press(dialog, dialog->DefaultButton());
  Await(fresh);
  EXPECT_EQ(chosen, root_ + "/New.QuTheme");
}

TEST_F(FileDialogRun, DoubleClickOpensFoldersAndUpGoesBack) {
  std::string chosen;
  UIFilePanel panel(0, root_.c_str(), "", "SoundFont",
                    [&](UIFilePanel* p) { chosen = p->Path().Text(); });
  panel.SetFilter("Soundfont Files (*.sf2):*.sf2:All Files:*.*");
  UIFileDialog* dialog = Open(panel);
  std::vector<std::string> rows;
  OnWindow(dialog, [&] {
    // The rows are copied before the folder is opened, so the first check sees the outer folder
    // and the next OnWindow sees the inner one.
    rows = RowTexts(dialog->List());
    dialog->List()->InvokeItem(dialog->List()->ItemAt(0));
    // Delivers the list's notification at once, so the dialog has entered the folder by the time
    // the rows are read again.
    dialog->List()->FlushNotification();
  });
  EXPECT_EQ(rows, (std::vector<std::string>{"Presets/", "piano.sf2"}));
  OnWindow(dialog, [&] { rows = RowTexts(dialog->List()); });
  EXPECT_EQ(rows, (std::vector<std::string>{"organ.sf2"}));
  OnWindow(dialog, [&] { dialog->GoUp(); });
  OnWindow(dialog, [&] {
    // Types are counted from zero, so 1 picks the second pair of the filter, and the list grows
    // from two rows to all five entries.
    dialog->ChooseType(1);
    rows = RowTexts(dialog->List());
  });
  EXPECT_EQ(rows.size(), 5u) << "All Files";
  OnWindow(dialog, [&] {
    dialog->SelectNames({"notes.txt"});
    dialog->Confirm();
  });
  Await(panel);
  EXPECT_EQ(chosen, root_ + "/notes.txt");
}

TEST_F(FileDialogRun, LongFolderScrollsByBarAndWheelAndStillSelects) {
  const std::string many = root_ + "/Many";
  std::filesystem::create_directory(many);
  constexpr int kFiles = 80;
  for (int i = 0; i < kFiles; i++) {
    char name[32];
    // Two digits with a leading zero make name order equal number order, so row 79 is file-79.txt,
    // the path expected at the end.
    snprintf(name, sizeof(name), "/file-%02d.txt", i);
    std::ofstream(many + name) << i;
  }
  std::string chosen;
  UIFilePanel panel(0, many.c_str(), "", "Open",
                    [&](UIFilePanel* p) { chosen = p->Path().Text(); });
  panel.SetFilter("All Files:*.*");
  UIFileDialog* dialog = Open(panel);
  auto* window = static_cast<TestWindow*>(dialog->Window());
  UIListView* list = dialog->List();
  UIScrollBar* bar = dialog->ListScroller()->ScrollBar(true);
  // Fetches the offset on the looper, so it must be called from the test thread and not from
  // inside another OnWindow.
  auto offset = [&] {
    float y = 0;
    OnWindow(dialog, [&] { y = list->ScrollOffset().y; });
    return y;
  };

  // Taken before any scrolling: the arrow tells where to click later, and the old knob position is
  // what the scrolled knob is compared with.
  PRect knob, track, arrow;
  OnWindow(dialog, [&] {
    window->Render();
    window->SavePng("FilePanel_LongFolder");
    ASSERT_EQ(list->CountItems(), kFiles);
    EXPECT_FALSE(bar->IsHidden());
    EXPECT_FALSE(bar->IsAllVisible()) << "the entries do not fit";
    EXPECT_EQ(bar->Frame().left, list->Frame().right) << "beside the list, not over it";
    EXPECT_FALSE(list->IsRowFullyVisible(kFiles - 1));
    knob = bar->KnobRect();
    track = bar->TrackRect();
    arrow = bar->ArrowRect(1);
  });
  EXPECT_LT(knob.Height(), track.Height() / 2);

  // One wheel notch over the list scrolls it smoothly (on the window's
  // animation thread) and stops.
  PPoint inside;
  OnWindow(dialog, [&] {
    // A point 20 units inside the list's corner. The pointer is placed there as well as named in
    // the event, so both agree that the list is under it.
    inside = PPoint(list->Frame().left + 20, list->Frame().top + 20);
    window->SetPointer(inside, 0);
    window->RouteWheel(inside, 0, -1);
  });
  // Each poll is a short turn of its own on the looper. The window's lock is free in between,
  // which lets the smooth scroll proceed.
  ASSERT_TRUE(Eventually([&] {
    bool idle = false;
    OnWindow(dialog, [&] { idle = !bar->IsSmoothScrolling(); });
    return idle;
  }));
  EXPECT_GT(offset(), 0);

  // A double click on the bar's lower arrow reaches the last file.
  OnWindow(dialog, [&] {
    bar->MouseDown(PPoint(arrow.left + 8, arrow.top + 8), 1, 2, 0);
    window->Render();
    EXPECT_TRUE(list->IsRowFullyVisible(kFiles - 1));
    EXPECT_GT(bar->KnobRect().top, knob.top);
  });

  // A click on the last row, now in view, selects it; Open chooses it.
  OnWindow(dialog, [&] {
    // The row's rectangle is read after the scroll, because its place in the window depends on the
    // offset. The click lands at half its height, away from the neighbouring rows.
    const PRect row = list->RowRect(list->ItemAt(kFiles - 1));
    const PPoint point(row.left + 20, row.top + row.Height() / 2);
    window->SetPointer(point, 1);
    window->RouteMouseDown(point, 0, 1, 1);
    window->SetPointer(point, 0);
    window->RouteMouseUp(point);
    ASSERT_EQ(list->CountSelected(), 1);
    EXPECT_EQ(list->SelectedItemAt(0), list->ItemAt(kFiles - 1));
  });
  Press(dialog, dialog->DefaultButton());
  Await(panel);
  EXPECT_EQ(chosen, many + "/file-79.txt");
}

// Root holds Presets, piano.sf2 and 60 voices, which makes 62 rows; Presets holds organ.sf2 and 60
// voices, which makes 61. Both lists are long, so an offset of zero in the second must come from a
// reset and not from a list too short to scroll.
TEST_F(FileDialogRun, ANewFolderStartsAtTheTop) {
  for (const std::string& folder : {root_, root_ + "/Presets"})
    for (int i = 0; i < 60; i++)
      std::ofstream(folder + "/voice-" + std::to_string(100 + i) + ".sf2") << i;
  UIFilePanel panel(0, root_.c_str(), "", "SoundFont", [](UIFilePanel*) {});
  panel.SetFilter("Soundfont Files (*.sf2):*.sf2");
  UIFileDialog* dialog = Open(panel);
  auto* window = static_cast<TestWindow*>(dialog->Window());
  UIListView* list = dialog->List();
  UIScrollBar* bar = dialog->ListScroller()->ScrollBar(true);
  // Scrolled down in one long folder, then into another: it shows its top.
  OnWindow(dialog, [&] {
    window->Render();
    ASSERT_EQ(list->CountItems(), 62);
    list->ScrollTo(PPoint(0, 400), true);
    // Without this check the test would prove nothing if the first scroll had not taken place.
    ASSERT_EQ(list->ScrollOffset().y, 400);
    // Row 0 is Presets/, since folders come before files. It can be invoked although it is
    // scrolled out of view.
    list->InvokeItem(list->ItemAt(0));
    list->FlushNotification();
  });
  OnWindow(dialog, [&] {
    window->Render();
    EXPECT_EQ(list->CountItems(), 61);
    EXPECT_EQ(list->ScrollOffset().y, 0);
    EXPECT_TRUE(list->IsRowFullyVisible(0));
    EXPECT_FALSE(bar->IsAllVisible());
  });
  Press(dialog, dialog->CancelButton());
  Await(panel);
}

TEST_F(FileDialogRun, HostileNamesShowAsTheCharactersTheyHold) {
  // A folder whose name holds tags, full of files whose names hold tags.
  const std::string folder = root_ + "/[b]Bold [C:FF0000]folder";
  std::filesystem::create_directory(folder);
  for (const char* name : kHostileNames) std::ofstream(folder + "/" + name) << "x";
  // The default name is one of the files just created, so confirming leads to the replace question
  // without any typing.
  UIFilePanel panel(UIFilePanel::kSave, folder.c_str(), kHostileNames[0], "Save",
                    [](UIFilePanel*) {});
  panel.SetFilter("All Files");  // every file shown
  UIFileDialog* dialog = Open(panel);
  OnWindow(dialog, [&] {
    auto* window = static_cast<TestWindow*>(dialog->Window());
    window->Render();
    window->SavePng("FilePanel_HostileNames");
    UIListView* list = dialog->List();
    ASSERT_EQ(list->CountItems(), int32_t(std::size(kHostileNames)))
        << ::testing::PrintToString(RowTexts(list));
    // Each drawn row is compared with its text drawn plainly. A tag that took effect would change
    // colour, weight or the characters themselves, and the comparison would fail.
    for (int32_t i = 0; i < list->CountItems(); i++) {
      UIListItem* row = list->ItemAt(i);
      SCOPED_TRACE(row->Label().Text());
      PRect box = list->RowRect(row);
      box.right = list->Frame().right;
      EXPECT_TRUE(DrawnAsPlain(window->canvas, box, row->Label().Text(), nullptr));
    }
    UILabel* path = FindLabel(window->RootView(), folder.c_str());
    ASSERT_NE(path, nullptr) << "the folder is shown";
    EXPECT_TRUE(DrawnAsPlain(window->canvas, path->Frame(), folder.c_str(), nullptr));
    UIButton* name = dialog->NameField();
    // Compares only the inside of the field, 6 units in from the sides and 2 from top and bottom,
    // to leave its edges out.
    PRect box = PRect(name->Frame()).InsetBy(6, 2);
    EXPECT_TRUE(DrawnAsPlain(window->canvas, box, kHostileNames[0], nullptr));
  });
  // The name exists: the question names the file as it is.
  Press(dialog, dialog->DefaultButton());
  OnWindow(dialog, [&] {
    ASSERT_EQ(dialog->Window()->CountLayers(), 1);
    const std::string question =
        std::string("\"") + kHostileNames[0] + "\" already exists. Replace it?";
    // The label is found by its full text, so this lookup already fails if the name was altered on
    // its way into the question.
    UILabel* label = FindLabel(dialog->Window()->LayerAt(0)->view, question.c_str());
    ASSERT_NE(label, nullptr);
    // The label is drawn into a bitmap of its own, so nothing else in the window can affect the
    // comparison. The bitmap reaches 4 units past the label's right and bottom edges.
    PBitmap alone;
    alone.Create(PRect(0, 0, label->Frame().right + 4, label->Frame().bottom + 4), 4);
    label->Draw(alone);
    EXPECT_TRUE(DrawnAsPlain(alone, label->Frame(), question.c_str(), label->Font()));
  });
  // The dialog's own cancel button ends the panel even while the question is still up.
  Press(dialog, dialog->CancelButton());
  Await(panel);
}

}  // namespace
