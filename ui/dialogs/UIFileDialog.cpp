/*
 * Runs a modal file dialog: one thread waits in Run while the window's looper thread drives the
 * controls. Run picks a folder that can be listed, builds the window and its views, shows it and
 * blocks on a semaphore. Clicks, keys and list events end in handlers that put each decision to
 * the chooser, which holds the folder, entries and selection, and then bring the views in line
 * with it. Finish records the outcome and wakes Run, which quits the window and returns the code.
 * List rows refer to chooser entries by index, so a new listing must be followed by a refill.
 */
#include "ui/dialogs/UIFileDialog.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "framework/app/PLooper.h"
#include "framework/app/PMessage.h"
#include "framework/support/FourCC.h"
#include "graphics/raster/ColorRoles.h"
#include "platform/FileSystem.h"
#include "platform/MessageBox.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UIScrolling.h"
#include "ui/controls/UITextListItem.h"
#include "ui/dialogs/UIFilePanel.h"
#include "ui/menu/UIMenu.h"
#include "ui/window/UIDialogWindow.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

// Built on first call, so a hook can be installed even while other files' static objects are still
// being constructed.
std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

std::function<void(UIFileDialog*)>& ShownHook() {
  static std::function<void(UIFileDialog*)> hook;
  return hook;
}

// The user data is the dialog pointer stored by BuildViews; a list without one is ignored.
void ListCallback(UIListView* list, int32_t code, int32_t argument) {
  if (auto* dialog = static_cast<UIFileDialog*>(list->UserData()))
    dialog->SelectionChanged(code, argument);
}

}  // namespace

// The dialog lives on this stack frame, so it exists only until Run returns; the panel's settings
// are read once, here.
int32_t RunFileDialog(UIFilePanel* panel, PString* result) {
  UIFileDialog dialog(FileDialogKindForMode(panel->Mode()), panel->Title(), panel->Filter(),
                      panel->StartFolder(), panel->DefaultName(), panel->OwnerWindow());
  return dialog.Run(result);
}

// Replaces the earlier hook, and an empty function removes it. Run reads the hook after activating
// its window, so a change affects only dialogs that have not reached that point.
void UIFileDialog::SetShownHook(std::function<void(UIFileDialog*)> hook) {
  std::lock_guard<std::mutex> guard(HookMutex());
  ShownHook() = std::move(hook);
}

const char* UIFileDialog::DefaultLabel(UIFileDialogKind kind) {
  switch (kind) {
    case UIFileDialogKind::kSaveFile:
      return "Save";
    case UIFileDialogKind::kFolder:
      return "Choose";
    default:
      return "Open";
  }
}

// Creates no window yet. The default name goes into the chooser, from which BuildViews later takes
// the name field's first label.
UIFileDialog::UIFileDialog(UIFileDialogKind kind, const PString& title, const PString& filter,
                           const PString& folder, const PString& default_name, UIWindowBase* owner)
    : fChooser(kind, ParseFileTypes(filter.Text())),
      fTitle(title),
      fStartFolder(folder),
      fOwner(owner) {
  fChooser.SetName(default_name.Text());
}

UIFileDialog::~UIFileDialog() = default;

int32_t UIFileDialog::Run(PString* result) {
  const bool saving = fChooser.Kind() == UIFileDialogKind::kSaveFile;
  // The start folder, else the home folder, else the root.
  int32_t status = fChooser.SetFolder(fStartFolder.Text());
  // A failed SetFolder changes nothing in the chooser, so the next folder can simply be tried.
  // Only a save dialog tells the user that both attempts failed; the others move to the root
  // silently.
  if (status != 0) status = fChooser.SetFolder(platform::HomeFolder().c_str());
  if (status != 0) {
    if (saving) {
      char text[160];
      snprintf(text, sizeof(text), "The start folder could not be opened! err=%d", -status);
      platform::ShowMessageBox("Critical error", text, platform::MessageBoxIcon::kWarning);
    }
    fChooser.SetFolder("/");
  }

  fWindow = CreateDialogWindow(PRect(0, 0, 560, 400), "filepanel", fTitle.Text(), 1, 0, fOwner);
  if (!fWindow) {
    if (saving)
      platform::ShowMessageBox("Critical error", "The file dialog could not be created!",
                               platform::MessageBoxIcon::kWarning);
    return -1;
  }
  // Both filters are in place before Start, so the looper cannot handle a key or a close request
  // without them.
  fWindow->AddFilter(PLooper::kQuitRequest, &UIFileDialog::CloseFilter, this);
  fWindow->AddFilter(kKeyDownMessage, &UIFileDialog::WindowFilter, this);
  UIView* root = BuildViews();
  fWindow->SetRootView(root, false, true, false);
  {
    UIWindowAutoLock lock(fWindow, false);
    Refill();
    root->UpdateSizeLimits();
  }
  const PRect display = DisplayBounds(fOwner);
  const PRect frame = fWindow->Frame();
  // Centres the window by halving the spare space: a display width of 1920 and a frame width of
  // 560 give x = 680. Rounding down keeps whole coordinates, so 1921 gives 680 too, not 680.5.
  fWindow->MoveTo(PPoint(std::floor((display.Width() - frame.Width()) / 2),
                         std::floor((display.Height() - frame.Height()) / 2)));
  fWindow->Start();
  fWindow->Activate();
  {
    std::function<void(UIFileDialog*)> hook;
    {
      std::lock_guard<std::mutex> guard(HookMutex());
      // The hook is copied under the mutex and called after its release. It may therefore call
      // SetShownHook itself, which would otherwise lock the same mutex twice on one thread.
      hook = ShownHook();
    }
    if (hook) hook(this);
  }
  // Waits for the one Release in Finish. If the hook has already finished the dialog, the
  // semaphore has kept that release and the wait ends at once.
  fDone.Acquire();
  UIWindowBase* window = fWindow;
  window->Quit();
  fWindow = nullptr;
  // After a cancel the caller's string is left untouched.
  if (fCode == 0 && result) *result = fResult;
  return fCode;
}

// Stacks the rows from top to bottom in the order they are added to the root. The name row exists
// only for a save and the type button only when the filter gave types; otherwise fNameField and
// fTypeButton stay null, which is why shared handlers test them. Must run before Refill, which
// uses the list, folder label and scroller made here.
UIView* UIFileDialog::BuildViews() {
  auto* root = new UIBackgroundPanel(kRoleWindowBackground);
  root->SetOrientation(2);
  root->SetInsets(10, 10, 10, 10);
  root->SetSpacing(6);

  auto* top = new UIView(1, "folder row", 0, 0);
  top->SetSpacing(6);
  UIButton* up = UIButton::UIButtonWithFunction("Up", [this](UIButton*) { GoUp(); });
  up->SetHelpText("Show the folder that holds this one");
  top->AddChild(up);
  fFolderLabel = new UILabel("", nullptr, kRoleNormalText, true);
  fFolderLabel->SetPlain(true);
  fFolderLabel->SetSizeLimits(10, 6000, 1, 6000, 1, 0);
  top->AddChild(fFolderLabel);
  root->AddChild(top);

  const bool several = fChooser.Kind() == UIFileDialogKind::kOpenFiles;
  fList = new UIListView(several ? 0u : uint32_t(kListSingleSelection), &ListCallback);
  fList->UIView::SetUserData(this);
  fList->SetSizeLimits(200, 6000, 120, 6000, 1, 0);
  // A vertical bar on the right. It stays while every entry fits (its knob
  // then fills the track): folding it away would resize the list while the
  // window draws.
  fScroller = new UIScrollView(UIScrollView::kFrameAll, "file list", 0, 2, fList);
  root->AddChild(fScroller);

  if (fChooser.Kind() == UIFileDialogKind::kSaveFile) {
    auto* row = new UIView(1, "name row", 0, 0);
    row->SetSpacing(6);
    row->AddChild(new UILabel("Name:", nullptr, kRoleNormalText, true));
    // The name field is a button that shows the name as its label; a click opens a text edit over
    // it through EditName.
    fNameField =
        UIButton::UIButtonWithFunction(fChooser.Name().Text(), [this](UIButton*) { EditName(); });
    fNameField->SetKind(kButtonKindPush | kButtonKindAlignLeft);
    fNameField->SetPlainLabel(true);
    fNameField->SetSizeLimits(100, 6000, 1, 6000, 1, 0);
    row->AddChild(fNameField);
    root->AddChild(row);
  }

  auto* bottom = new UIView(1, "button row", 0, 0);
  bottom->SetSpacing(6);
  if (!fChooser.Types().empty()) {
    // The first type's name matches the chooser's initial type index of 0.
    fTypeButton = UIButton::UIButtonWithFunction(fChooser.Types().front().name.Text(),
                                                 [this](UIButton*) { ShowTypeMenu(); });
    fTypeButton->SetHelpText("The kinds of files shown");
    fTypeButton->SetPlainLabel(true);
    bottom->AddChild(fTypeButton);
  }
  // An empty view that may grow to 6000 wide takes up the spare width, keeping the type button at
  // the left and the other two at the right.
  bottom->AddChild(new UIView(0u, 0, 6000, 1, 1, 1, 0));
  fCancel = UIButton::UIButtonWithFunction("Cancel", [this](UIButton*) { Cancel(); });
  fDefault = UIButton::UIButtonWithFunction(DefaultLabel(fChooser.Kind()),
                                            [this](UIButton*) { Confirm(); });
  bottom->AddChild(fCancel);
  bottom->AddChild(fDefault);
  root->AddChild(bottom);
  return root;
}

// Rebuilds the rows from the chooser's entries. While fRefilling is set, SelectionChanged returns
// early; otherwise an event raised by removing or inserting rows would sync the chooser from a
// half-built list.
void UIFileDialog::Refill() {
  fRefilling = true;
  fList->RemoveAllItems();
  // One batch: the rows are laid out once, when layout is switched back on.
  fList->SetLayoutEnabled(false);
  for (int32_t i = 0; i < fChooser.CountEntries(); i++) {
    const UIFileChooser::Entry& entry = fChooser.EntryAt(i);
    std::string text = entry.folder ? entry.name + "/" : entry.name;
    // Names are drawn as the characters they hold, never as tags.
    auto* row = UITextListItem::Make(text.c_str(), nullptr);
    row->SetPlain(true);
    fList->InsertItem(row, -1, nullptr, false);
    // The entry index itself is stored in the pointer, not an address. Row 0 thus carries a null
    // pointer, so null here means entry 0 and must not be read as "no data".
    row->SetUserData(reinterpret_cast<void*>(intptr_t(i)));
  }
  fList->SetLayoutEnabled(true);
  fFolderLabel->SetText(fChooser.Folder().Text(), true);
  fRefilling = false;
  // Another folder or type starts at its top.
  fList->ScrollTo(PPoint(0, 0), true);
  fList->InvalidateLayout();
  fList->Invalidate();
  fScroller->ScrollBar(true)->Invalidate(false);
}

// Copies the list's selection into the chooser. Selecting with extend toggles, so the chooser is
// cleared first; otherwise an entry that was already selected would be switched off.
void UIFileDialog::SyncSelection() {
  fChooser.ClearSelection();
  for (int32_t n = 0; n < fList->CountSelected(); n++) {
    UIListItem* row = fList->SelectedItemAt(n);
    if (row) fChooser.Select(int32_t(reinterpret_cast<intptr_t>(row->UserData())), true);
  }
  // Outside a several-files dialog each call above replaces the one before, leaving the last row.
  // This settles on the first: with rows 2 and 5 selected, the loop ends on 5 and this sets 2.
  if (fChooser.Kind() != UIFileDialogKind::kOpenFiles && fList->CountSelected() > 0) {
    UIListItem* row = fList->SelectedItemAt(0);
    fChooser.Select(int32_t(reinterpret_cast<intptr_t>(row->UserData())), false);
  }
  // In a save dialog, selecting a file proposes its name, so the field may need a new label.
  if (fNameField && fChooser.Name() != fNameField->Label())
    fNameField->SetLabel(fChooser.Name(), true);
}

void UIFileDialog::SelectNames(const std::vector<const char*>& names) {
  fList->ClearSelection();
  for (const char* name : names) {
    const int32_t index = fChooser.IndexOf(name);
    for (int32_t i = 0; i < fList->CountItems(); i++) {
      UIListItem* row = fList->ItemAt(i);
      if (row && int32_t(reinterpret_cast<intptr_t>(row->UserData())) == index)
        fList->SelectIndex(i, true);
    }
  }
  // Brings the chooser in line even if the list did not report these changes.
  SyncSelection();
}

// The selection is synced for each event before a double click is acted on. For that event the
// argument is a row position, which is turned into an entry index through the row's user data.
void UIFileDialog::SelectionChanged(int32_t code, int32_t argument) {
  if (fRefilling) return;
  SyncSelection();
  if (code == kListEventInvoked) {
    UIListItem* row = fList->ItemAt(argument);
    if (!row) return;
    const int32_t index = int32_t(reinterpret_cast<intptr_t>(row->UserData()));
    switch (fChooser.Activate(index)) {
      case UIFileChooser::Outcome::kChosen:
        Finish(0);
        break;
      case UIFileChooser::Outcome::kEnteredFolder:
        Refill();
        break;
      case UIFileChooser::Outcome::kAskOverwrite:
        // Confirm puts the question to the chooser again and shows the overwrite notice, so that
        // notice is built in one place.
        Confirm();
        break;
      case UIFileChooser::Outcome::kNothing:
        break;
    }
  }
}

void UIFileDialog::Confirm() {
  // The window can still deliver keys and clicks after Finish until Run quits it; these must not
  // change the choice.
  if (fFinished.load()) return;
  switch (fChooser.Confirm()) {
    case UIFileChooser::Outcome::kChosen:
      Finish(0);
      break;
    case UIFileChooser::Outcome::kEnteredFolder:
      if (fNameField) fNameField->SetLabel(fChooser.Name(), true);
      Refill();
      break;
    case UIFileChooser::Outcome::kAskOverwrite: {
      // Only the last part of the path is shown: "/music/song.mid" asks about "song.mid".
      PString question("\"");
      question.Append(fChooser.PendingPath().LeafName());
      question.AppendText("\" already exists. Replace it?");
      auto* label = new UILabel(question.Text(), nullptr, kRoleNormalText, true);
      label->SetPlain(true);
      // Confirm returns without a decision. The save is settled only when the notice calls this
      // function; until then the dialog stays unfinished and usable.
      fWindow->ShowNotice(
          fDefault->Frame(), 3, label, nullptr, 3, 0,
          [this]() {
            fChooser.ConfirmOverwrite();
            Finish(0);
          },
          true, false, false, false, 0, 0, nullptr, nullptr);
      break;
    }
    case UIFileChooser::Outcome::kNothing:
      break;
  }
}

void UIFileDialog::Cancel() {
  Finish(-1);
}

// At the root the chooser answers false, and the list keeps its rows and scroll position.
void UIFileDialog::GoUp() {
  if (fChooser.GoUp()) Refill();
}

void UIFileDialog::ChooseType(int32_t index) {
  // With three types only 0 to 2 pass; anything else leaves type and list alone.
  if (index < 0 || index >= int32_t(fChooser.Types().size())) return;
  fChooser.SetTypeIndex(index);
  if (fTypeButton) fTypeButton->SetLabel(fChooser.Types()[size_t(index)].name, true);
  Refill();
}

void UIFileDialog::SetName(const char* name) {
  fChooser.SetName(name);
  if (fNameField) fNameField->SetLabel(fChooser.Name(), true);
}

// Items are added in the order of the types, so a menu index is also a type index. Reached only
// from the type button, hence no null test; a null item changes nothing.
void UIFileDialog::ShowTypeMenu() {
  UIMenu menu;
  for (const UIFileType& type : fChooser.Types()) menu.AddItem(new UIMenuItem(type.name.Text()));
  const PRect frame = fTypeButton->Frame();
  UIMenuItem* chosen = menu.Go(PPoint(frame.left, frame.bottom), fWindow);
  if (chosen) ChooseType(menu.IndexOf(chosen));
}

void UIFileDialog::EditName() {
  if (!fNameField) return;
  // The overlay may close on another thread: the name is set under the
  // window's lock, and only while the dialog is open.
  UIWindowBase* window = fWindow;
  // The callback captures the window pointer by value because Run sets fWindow to null when it
  // ends. An edit that was not committed keeps the old name.
  BeginControlTextEdit(window, fNameField->Frame(), fChooser.Name().Text(),
                       [this, window](const PString& text, bool committed) {
                         if (!committed || fFinished.load()) return;
                         UIWindowAutoLock lock(window, false);
                         if (lock) SetName(text.Text());
                       });
}

// The first call wins: once a choice is confirmed, a later Cancel from closing the window cannot
// turn code 0 into -1. Release must stay last, since Run then reads fCode and fResult and the
// dialog may be destroyed soon after.
void UIFileDialog::Finish(int32_t code) {
  if (fFinished.exchange(true)) return;
  fCode = code;
  if (code == 0) fResult = fChooser.Result();
  fDone.Release();
}

// Returning true swallows the message, so Return and Escape go no further. Other keys, and
// messages without a "key" value, pass on.
bool UIFileDialog::WindowFilter(void* user_data, PMessage* message) {
  auto* dialog = static_cast<UIFileDialog*>(user_data);
  int32_t key = 0;
  if (message->FindInt32("key", &key) != kOk) return false;
  if (key == kKeyReturn) {
    dialog->Confirm();
    return true;
  }
  if (key == kKeyEscape) {
    dialog->Cancel();
    return true;
  }
  return false;
}

bool UIFileDialog::CloseFilter(void* user_data, PMessage* message) {
  // Closing the window cancels; Run quits the window once it wakes.
  static_cast<UIFileDialog*>(user_data)->Cancel();
  return false;
}
