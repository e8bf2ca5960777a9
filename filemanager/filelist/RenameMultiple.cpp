/*
 * Renames the selected rows of a file list by one text pattern, with a preview before any file is
 * touched. The rows are sorted into a RenameSelection, and PlanRenames turns it and the pattern
 * into one new name per selected path; preview and rename both go through that step, so they agree
 * while rows and pattern stay the same. The pattern is one process-wide string behind a mutex,
 * read when a view is built and written back on edits, before renaming and on leaving the window.
 * The rows belong to a list that can go first, so its liveness is checked before they are used.
 */
#include "filemanager/filelist/RenameMultiple.h"

#include <mutex>

#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/RowSource.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/Folder.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/RenamePattern.h"
#include "framework/support/FourCC.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFontManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UITextField.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr const char* kDefaultPattern = "{name}.{ext}";
// Caption colour of the captioned rows and the hint.
constexpr float kFieldWidth = 200;
// Text-field flags of the compact form and of the dialog's.
constexpr int32_t kCompactFieldFlags = 195;
constexpr int32_t kDialogFieldFlags = 1219;
constexpr int32_t kNoticeBelow = 1;  // the notice lies below its anchor
constexpr int32_t kNoticeRight = 0;  // the notice lies right of its anchor
constexpr float kMaxSpacerWidth = 6000;

constexpr const char* kTokenHelp =
    "[b]Tokens for renaming multiple files:[/b]\n\n{filename}:                  [d1]original "
    "file name with extension\n{name}: [t1]original file name without extension\n{ext}: "
    "[t1]original file extension without dot\n{1},{01},{001}... : [t1]counter, incremented for "
    "each file (only one allowed)\n{del:N} : [t1]remove N trailing characters\n{tag name} : "
    "[t1]any file tag can be used, e.g. {Bitrate}, {Resolution}, etc.\n\nTokens are not case "
    "sensitive.";

// A function-local static is built on first call, so the lock is ready even for a caller that runs
// during static initialisation.
std::mutex& PatternLock() {
  static std::mutex lock;
  return lock;
}

// Hands out a reference to the shared string: hold PatternLock() for as long as the reference is
// used.
PString& Pattern() {
  static PString pattern;
  return pattern;
}

// With icon 0 the button keeps its text alone, and the help is set separately if there is one.
UIButton* IconButton(const char* label, uint32_t icon, uint32_t color, const char* help,
                     UIButton::ClickFunction action) {
  UIButton* button = UIButton::UIButtonWithFunction(label, std::move(action));
  if (icon) {
    const float size = PFontManager::LineHeight();
    button->SetIcon(icon, icon, true, help, size, 1.0f, color, color);
  } else if (help) {
    button->SetHelpText(help);
  }
  return button;
}

}  // namespace

PString SharedRenamePattern() {
  std::lock_guard<std::mutex> guard(PatternLock());
  // An empty pattern counts as unset: after a user clears the field, the next view built starts
  // with the default again. The returned copy is made before the guard lets go.
  if (Pattern().Length() == 0) Pattern() = kDefaultPattern;
  return Pattern();
}

void SetSharedRenamePattern(const PString& pattern) {
  std::lock_guard<std::mutex> guard(PatternLock());
  Pattern() = pattern;
}

// Appends to `out` without clearing it, so pass a fresh selection. Paths and entries grow
// together, so one index names the same file in both.
void GatherRenameSelection(const UIRowSource& rows, RenameSelection* out) {
  for (int32_t i = 0; i < rows.CountRowEntries(); i++) {
    FileEntry* entry = rows.RowEntryAt(i);
    if (!entry) continue;
    if (rows.IsRowEntrySelected(i)) {
      out->paths.AddItem(new PString(EntryPath(*entry)));
      out->entries.AddItem(entry);
    } else {
      out->others.AddItem(new PString(entry->name));
    }
  }
}

// The unselected names go in too, as those files keep their names and a new name can clash with
// them. Preview pairs `names` with the selected paths by index, so the order must hold.
PString PlanRenames(const RenameSelection& selection, const PString& pattern, PStringList* names) {
  return CheckNameClashes(selection.entries, *names, selection.others, pattern);
}

status_t RunRenameMultiple(FileOperations& operations, const RenameSelection& selection,
                           const PString& pattern, PString* clashes) {
  const int32_t count = selection.paths.CountItems();
  // Leaves before BeginOperation, so an empty selection records no operation.
  if (count == 0) return 0;
  operations.BeginOperation(
      FormatString("Rename %d files to '%s'", count, pattern.Text()).Text());
  PStringList names;
  PString message = PlanRenames(selection, pattern, &names);
  if (clashes) *clashes = message;
  // The result is kept rather than returned at once, so that EndOperation closes the operation
  // after a failure too. A clash message does not stop the renaming.
  const status_t result = operations.RenameMultiple(selection.paths, names);
  operations.EndOperation();
  return result;
}

// --- UIRenameMultipleView ---

UIRenameMultipleView::UIRenameMultipleView(std::shared_ptr<UIRowSource> rows, bool close,
                                           RenameOwner* owner, const char* caption,
                                           bool dialog_form)
    : UIView(2, "renamemultiple", 0, 0),
      fRows(std::move(rows)),
      fListAlive(fRows && fRows->RowsHolder() ? fRows->RowsHolder()->Liveness() : AliveToken()),
      fClose(close),
      fOwner(owner) {
  SetSpacing(2);
  const float caption_width = float(PFontManager::StringWidth(caption)) + 10;
  fField = new UITextField(kFieldWidth, dialog_form ? kDialogFieldFlags : kCompactFieldFlags);
  fField->SetString(SharedRenamePattern());
  // Each edit is stored at once, so a view built later starts from what was typed here.
  fField->SetChangedFunction([this](UITextField*) { StorePattern(); });
  fInfo = IconButton(nullptr, FrameworkTag("info"), 0, nullptr,
                     [this](UIButton*) { ShowTokenHelp(); });
  fInfo->SetRoundedStyle(kRoleSvgButtonHover, int32_t(PFontManager::LineHeight() / 2));
  // In the dialog form icon 0 makes this and the rename button plain text; the info button has its
  // icon in both forms.
  fPreview = IconButton("Preview Changes...", dialog_form ? 0 : FrameworkTag("eye_"),
                        kRolePreviewChangesButton, "Press to display the first 12 renamed files.\n",
                        [this](UIButton*) { Preview(); });
  fRename = IconButton("Rename!", dialog_form ? 0 : FrameworkTag("ch1O"), kRoleOkButton,
                       "Press to rename multiple files at once.", [this](UIButton*) { Rename(); });
  auto row = [] {
    auto* view = new UIView(1, nullptr, 0, 0);
    view->SetSpacing(4);
    return view;
  };
  // The embedded form is a single captioned row; the dialog form stacks the field, a hint row and
  // an action row.
  if (!dialog_form) {
    UIView* controls = row();
    controls->AddChildren({fField, fInfo, fPreview, fRename});
    AddChild(new UIGroupBox(caption, caption_width, controls, 0, nullptr, kRoleLabel));
    return;
  }
  AddChild(new UIGroupBox(caption, caption_width, fField, 0, nullptr, kRoleLabel));
  UIView* hints = row();
  auto* hint = new UILabel("[*0.8]Use tokens: {filename}, {name}, {ext}, {001}, {Bitrate}, etc.",
                           nullptr, kRoleLabel, false);
  // The blank view is as wide as the caption at its least and its most, so the hint starts below
  // the field, not below the caption.
  hints->AddChildren(
      {new UIView(0, caption_width, caption_width, 0, 0, 0, 0), hint, fInfo});
  AddChild(hints);
  UIView* actions = row();
  // The spacer can grow from 0 to kMaxSpacerWidth and takes the spare width, which pushes the two
  // buttons to the right.
  actions->AddChildren(
      {new UIView(0, 0, kMaxSpacerWidth, 0, 0, 1, 0), fPreview, fRename});
  AddChild(actions);
}

UIRenameMultipleView::~UIRenameMultipleView() = default;

void UIRenameMultipleView::DetachedFromWindow() {
  StorePattern();
  UIView::DetachedFromWindow();
}

void UIRenameMultipleView::StorePattern() {
  if (fField) SetSharedRenamePattern(fField->Text());
}

// The text is remembered even without a window. A later notice replaces an earlier one, so after a
// rename with both a clash and a refusal the refusal is what LastNotice() gives.
void UIRenameMultipleView::Notify(const PString& text, bool error) {
  fLastNotice = text;
  UIWindowBase* window = Window();
  if (!window || text.Length() == 0) return;
  if (error)
    UIWindowBase::ShowError(window, text);
  else
    UIWindowBase::ShowInfo(window, text);
}

void UIRenameMultipleView::ShowTokenHelp() {
  UIWindowBase* window = Window();
  if (!window) return;
  const PRect frame = fInfo->Frame();
  window->MakeNoticeLayer(PPoint((frame.left + frame.right) / 2, frame.bottom), kNoticeBelow,
                          PString(kTokenHelp), nullptr, 0, nullptr);
}

void UIRenameMultipleView::Preview() {
  // fRows keeps the source object alive but not the list it points into, hence the second test.
  if (!fRows || fListAlive.expired()) return;
  RenameSelection selection;
  GatherRenameSelection(*fRows, &selection);
  PStringList names;
  const PString clashes = PlanRenames(selection, fField->Text(), &names);
  fLastNotice = "";
  if (clashes.Length()) Notify(clashes, false);
  fPreviewLines.MakeEmpty();
  auto* view = new UIView(2, "renamepreview", 0, 0);
  view->SetInsets(10, 0, 0, 0);
  auto* title = new UILabel("[b]Preview of renamed files[/b]:", nullptr, kRoleNormalText, false);
  auto* columns = new UIView(1, nullptr, 0, 0);
  auto* left = new UIView(2, nullptr, 0, 0);
  auto* right = new UIView(2, nullptr, 0, 0);
  left->SetSpacing(1);
  right->SetSpacing(1);
  columns->SetSpacing(6);
  // Bounded by the selection, by kPreviewCount and, in the loop, by the names planned: 30 selected
  // files give 12 lines.
  const int32_t count = std::min(selection.paths.CountItems(), int32_t(kPreviewCount));
  for (int32_t i = 0; i < count && i < names.CountItems(); i++) {
    const PString leaf = selection.paths.ItemAt(i)->LeafName();
    const PString renamed = PString("\xE2\x96\xB8 ") + *names.ItemAt(i);
    // File names and tag values are outside text: drawn as they are.
    left->AddChild(UILabel::UILabelPlainString(leaf, false));
    right->AddChild(UILabel::UILabelPlainString(renamed, false));
    fPreviewLines.AddItem(new PString(leaf + " " + renamed));
  }
  columns->AddChildren({left, right});
  view->AddChildren({title, columns});
  UIWindowBase* window = Window();
  // Without a window no layer takes the view, so it is deleted here; fPreviewLines is already
  // filled by then.
  if (!window) {
    delete view;
    return;
  }
  const PRect frame = fPreview->Frame();
  window->MakeNoticeLayer(PPoint(frame.right, (frame.top + frame.bottom) / 2), kNoticeRight,
                          PString(), view, 0, nullptr);
}

void UIRenameMultipleView::Rename() {
  FileOperations* operations = GetFileListServices().operations;
  if (!fRows || fListAlive.expired() || !operations) return;
  StorePattern();
  RenameSelection selection;
  GatherRenameSelection(*fRows, &selection);
  const PString pattern = fField->Text();
  PString clashes;
  fLastNotice = "";
  const status_t result = RunRenameMultiple(*operations, selection, pattern, &clashes);
  // Shown as information, not as an error: the renaming has already run with the planned names.
  if (clashes.Length()) Notify(clashes, false);
  if (result != 0)
    Notify(PString("Not every file could be renamed: renaming stopped at the first refusal."),
           true);
  // Runs after a refusal and for an empty selection too. Members are read after it, so the
  // callback must not delete this view.
  if (fOwner && fOwner->rename_done) fOwner->rename_done(fOwner, pattern);
  UIWindowBase* window = Window();
  if (!fClose || !window) return;
  // The button that runs this is part of the layer: it goes after the click.
  AliveToken alive = Liveness();
  // The layer may be gone before the lambda runs, so `this` is touched only once the token shows
  // the view is alive.
  window->RunLambda([window, alive, this] {
    if (alive.expired()) return;
    if (UIWindowBase::LayerRecord* layer = window->FindLayer(this)) window->RemoveLayer(layer, true);
  });
}

// The view is returned without a parent; the caller has to put it into a window or layer.
UIRenameMultipleView* ShowRenameDialog(std::shared_ptr<UIRowSource> rows, bool close,
                                       RenameOwner* owner, const char* caption, bool dialog_form) {
  return new UIRenameMultipleView(std::move(rows), close, owner, caption, dialog_form);
}

// A null list gives a null source: the view is still built, but Preview() and Rename() then return
// at once.
UIRenameMultipleView* ShowRenameDialog(UIListView* list, bool close, RenameOwner* owner,
                                       const char* caption, bool dialog_form) {
  return ShowRenameDialog(ListViewRowSource(list), close, owner, caption, dialog_form);
}
