#pragma once

#include "filemanager/app/FileTypesView.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "ui/controls/Forward.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UITextListItem.h"
#include "ui/window/UIWindowBase.h"

class Application;
class FileType;
class FileVerb;
class FileEditorPanel;
class UIButton;

// A row of the file-type list: a type (verb null) or one of its verbs.
class FileTypeItem : public UITextListItem {
 public:
  FileTypeItem(FileType* type, FileVerb* verb);
  FileType* type;
  FileVerb* verb;  // null for the type's own row
};

// "[B]masks & attributes[/B] (description): n verbs", the type's row text.
PString FileTypeListLabel(const FileType& type);
// The name an export of the type is offered under: the first mask without
// "*.", made a file name, upper-cased, ".txt" appended (*.txt;*.log: TXT.txt).
PString FileTypeExportName(const PString& masks);

// The page "File Types": the user's file types and their verbs, edited in
// place in the folder store's records. Registers with the application as
// its File Types view while it exists. Looper thread of its window.
class FileTypesPage : public UIBackgroundPanel, public FileTypesView {
 public:
  explicit FileTypesPage(Application* app);
  ~FileTypesPage() override;

  // The commands of the page's buttons.
  FileTypeItem* NewFileType();
  FileTypeItem* NewVerb();
  void RemoveSelection();
  void SetShowAll(bool show_all);
  // Writes the selected item's type, or every user type without a
  // selection, as text; ".txt" is appended when missing.
  status_t ExportTo(const PString& path);
  // Reads a text file of types into the store and fills the list again.
  status_t ImportFrom(const PString& path);
  // The name the export dialog starts with.
  PString ExportName();
  void UpdateButtons();
  // After the list moved dragged rows: verbs dragged within their type
  // become the type's verb order; rows that left their type (which the
  // model cannot follow) are put back by filling the list again.
  void RowsMoved(PList* rows);
  // Opens the item's editor in a bubble at its row (a double click); the
  // row's text follows the edits when the bubble closes.
  UIWindowBase::LayerRecord* EditItem(FileTypeItem* item);
  FileEditorPanel* Editor() const { return editor_; }
  UIWindowBase::LayerRecord* EditorLayer() const { return editor_layer_; }

  UIListView* List() const { return list_; }
  UIButton* AddVerbButton() const { return add_verb_; }
  UIButton* RemoveButton() const { return remove_; }
  UIButton* ExportButton() const { return export_; }

  // FileTypesView
  UIListItem* FindFileTypeItem(FileType* type, FileVerb* verb) override;
  UIListItem* AddFileTypeItem(FileType* type) override;
  UIListItem* AddVerbItem(FileVerb* verb, FileType* type, UIListItem* parent,
                          int32_t index) override;
  void UpdateFileTypeItem(FileType* type) override;
  void RemoveVerbItem(FileVerb* verb, FileType* type) override;

 private:
  void Fill();
  void SortItems();
  FileTypeItem* FirstSelected() const;
  void Export();
  void Import();

  Application* app_;
  UIListView* list_ = nullptr;
  UIButton* add_verb_ = nullptr;
  UIButton* remove_ = nullptr;
  UIButton* export_ = nullptr;
  bool show_all_ = false;
  FileEditorPanel* editor_ = nullptr;  // the open editor bubble's panel
  UIWindowBase::LayerRecord* editor_layer_ = nullptr;
};

UIView* BuildFileTypesPage(Application* app);
