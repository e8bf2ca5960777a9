#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "filemanager/model/FileEntry.h"
#include "framework/support/PString.h"
#include "framework/support/PStringList.h"
#include "framework/support/Status.h"
#include "framework/support/TList.h"
#include "ui/view/UIView.h"

class FileOperations;
class UIButton;
class UIListView;
class UIRowSource;
class UITextField;

// The pattern every rename view of the program's run shares (not saved);
// "{name}.{ext}" until a view's edit ends with another. Any thread.
PString SharedRenamePattern();
void SetSharedRenamePattern(const PString& pattern);

// What a preview or a rename works on, gathered from a list's rows in row
// order (also rows out of sight): the full paths and entries of the
// selected rows and the names of the others. Looper thread of the list's
// window.
struct RenameSelection {
  PStringList paths;
  TList<FileEntry> entries;  // the rows' entries, not owned
  PStringList others;
};
void GatherRenameSelection(const UIRowSource& rows, RenameSelection* out);

// New names for the selection (clashes numbered); the clash message or "".
PString PlanRenames(const RenameSelection& selection, const PString& pattern, PStringList* names);

// Renames the selection by the pattern as one recorded operation, named
// "Rename %d files to '%s'". The new names never leave the folder and
// never replace a file (the file operations refuse both). Answers 0, or -1
// when a rename failed (the ones before it are kept and recorded).
status_t RunRenameMultiple(FileOperations& operations, const RenameSelection& selection,
                           const PString& pattern, PString* clashes);

// The owner of a dialog-form view: told after each rename with the pattern.
struct RenameOwner {
  std::function<void(RenameOwner*, const PString& pattern)> rename_done;
};

// The rename-multiple view over a file list: the pattern field, the token
// help, a preview of the first renamed files and "Rename!". The dialog form
// closes the pop-up that holds it after renaming. Looper thread.
class UIRenameMultipleView : public UIView {
 public:
  static constexpr int32_t kPreviewCount = 12;

  UIRenameMultipleView(std::shared_ptr<UIRowSource> rows, bool close, RenameOwner* owner,
                       const char* caption, bool dialog_form);
  ~UIRenameMultipleView() override;

  void DetachedFromWindow() override;

  void Preview();
  void Rename();

  UITextField* PatternField() const { return fField; }
  UIButton* InfoButton() const { return fInfo; }
  UIButton* PreviewButton() const { return fPreview; }
  UIButton* RenameButton() const { return fRename; }
  // The lines of the last preview: "old ▸ new" (for tests).
  const PStringList& PreviewLines() const { return fPreviewLines; }
  // The last clash message or refusal shown (for tests).
  const PString& LastNotice() const { return fLastNotice; }

 private:
  void StorePattern();
  void ShowTokenHelp();
  using UIView::Notify;
  void Notify(const PString& text, bool error);

  std::shared_ptr<UIRowSource> fRows;
  AliveToken fListAlive;
  bool fClose;
  RenameOwner* fOwner;
  UITextField* fField = nullptr;
  UIButton* fInfo = nullptr;
  UIButton* fPreview = nullptr;
  UIButton* fRename = nullptr;
  PStringList fPreviewLines;
  PString fLastNotice;
};

// Builds the view (dialog form: caption "To", close flag set; embedded form:
// "Batch rename files to", no owner, no closing).
UIRenameMultipleView* ShowRenameDialog(std::shared_ptr<UIRowSource> rows, bool close,
                                       RenameOwner* owner, const char* caption, bool dialog_form);
// Over the rows of a list view.
UIRenameMultipleView* ShowRenameDialog(UIListView* list, bool close, RenameOwner* owner,
                                       const char* caption, bool dialog_form);
