/*
 * Turns input from the file properties controls into changes to the model: a rename, an icon
 * stored as a tag, a header column, a cache reset. The only state kept between calls is the editor
 * factory, which MakeTagValueField consults. Both icon commands write through StoreIcon, so a
 * record's stored tag follows its icon in memory. The size refresher and the cache confirmation
 * run later, so each holds a shared or weak handle and checks it before doing its work.
 */
#include "filemanager/browser/PropertiesCommands.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "filemanager/browser/BrowserCommands.h"
#include "filemanager/browser/BrowserWindow.h"
#include "filemanager/browser/FileRowList.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileIcon.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/SizeText.h"
#include "filemanager/operations/FileOperations.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "ui/controls/UILists.h"
#include "ui/controls/UITextField.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

constexpr const char* kIconTag = "_Ic";
constexpr uint16_t kIconTagKind = kTagInternal | kTagBlob;
// Tag types the add-tag panel knows by their own editors.
constexpr uint16_t kTypeRating = 802;
constexpr uint16_t kTypeRealRating = 803;
constexpr uint16_t kTypeDate = 50;
constexpr uint16_t kTypeOnOff = 818;
constexpr int32_t kSizeRefreshTimer = int32_t(FrameworkTag("upca"));
// In microseconds, used both as the first delay and as the interval.
constexpr uint64_t kSizeRefreshPeriod = 1000000;
constexpr uint8_t kAutomaticSize = 1;
constexpr uint8_t kBytesSize = 4;
constexpr float kValueFieldWidth = 200;
constexpr int32_t kValueFieldFlags = 195;

// The blob's length is the buffer's write position, so only the bytes the icon wrote are stored.
void StoreIcon(FileRecord* record, const FileIcon& icon) {
  PBuffer chunk;
  icon.Write(chunk);
  record->SetBlobTag(kIconTag, kIconTagKind, chunk.Data(), chunk.Position());
}

}  // namespace

status_t RenameFromDialog(BrowserWindow* window, TList<FileRef>& selection, const PString& text,
                          const PString& shown, PString* warning) {
  // An unchanged name or a selection of several files ends here with kError and *warning
  // untouched, so the warning text alone tells a bad name from nothing to do.
  if (text == shown || selection.CountItems() != 1) return kError;
  const PString problem = FileNameProblem(text);
  if (problem.Length() > 0) {
    if (warning) *warning = problem;
    return kError;
  }
  BrowserCommandHost* host = window ? window->CommandHost() : nullptr;
  if (!host) return kError;
  // The operation needs the old path in the selection, so the path is rewritten only after
  // success; a failed rename leaves the selection as it was.
  const status_t status =
      host->Operations()->ExecuteOnEntries(RENAME_FILES, selection, text.Text(), MODE_NEW);
  if (status == kOk) {
    FileRef* first = selection.ItemAt(0);
    // Only the last part changes: renaming /docs/a.txt to b.txt gives /docs/b.txt.
    first->path = first->path.ParentPath() + "/" + text;
    first->entry = nullptr;  // the listing entry is read again
  }
  return status;
}

// A function-local static is built on first use, so a factory may be set even during another
// file's static initialisation.
static TagEditorFactory& EditorFactory() {
  static TagEditorFactory factory;
  return factory;
}

void SetTagEditorFactory(TagEditorFactory factory) {
  EditorFactory() = std::move(factory);
}

UIView* MakeTagValueField(UIView* container, uint16_t type) {
  UIWindowAutoLock lock(container->Window(), true);
  container->RemoveAllChildren(false, true);
  UIView* editor = nullptr;
  const bool own_editor =
      type == kTypeRating || type == kTypeRealRating || type == kTypeDate || type == kTypeOnOff;
  // An empty std::function must not be called, hence the test. A factory that answers null falls
  // through to the text field.
  if (own_editor && EditorFactory()) editor = EditorFactory()(type);
  if (!editor) {
    auto* field = new UITextField(kValueFieldWidth, kValueFieldFlags);
    field->SetHelpString(PString("Enter tag initial value"));
    field->SetText(InitialTagText(type).Text());
    editor = field;
  }
  container->AddChild(editor);
  container->InvalidateLayout();
  return editor;
}

// Handed over with each icon made here by new, so that it is released by the matching delete.
static void DeleteIcon(FileIcon* icon) {
  delete icon;
}

void SetCustomIconEnabled(BrowserWindow* window, FileRecord* record, bool on) {
  if (!record) return;
  if (!on) {
    // Copied before SetCustomIcon(nullptr) takes the icon from the record. A later "on" starts
    // from this copy when the record has no type icon.
    if (record->custom_icon && window) window->info_icon = *record->custom_icon;
    record->SetCustomIcon(nullptr, nullptr);
    record->custom_icon_looked_up = false;
    record->RemoveTag(kIconTag);
  } else {
    FileIcon* icon = nullptr;
    if (record->type_icon)
      icon = new FileIcon(*record->type_icon);
    else
      icon = new FileIcon(window ? window->info_icon : FileIcon(FileIcon::kDefault));
    StoreIcon(record, *icon);
    record->SetCustomIcon(icon, &DeleteIcon);
    // The icon in memory already equals the stored tag, so it need not be looked up.
    record->custom_icon_looked_up = true;
  }
  if (window && window->Window()) window->Window()->InvalidateAll();
}

void CustomIconChosen(FileRecord* record, const FileIcon& chosen) {
  if (!record) return;
  // The panel may have edited the record's own icon in place. Then there is nothing to copy and
  // only the tag is written.
  if (record->custom_icon != &chosen) {
    if (!record->custom_icon) record->SetCustomIcon(new FileIcon(FileIcon::kShell), &DeleteIcon);
    record->custom_icon->CopyFrom(chosen);
  }
  StoreIcon(record, *record->custom_icon);
  record->custom_icon_looked_up = false;
}

void ShowTagInHeader(BrowserWindow* window, TabInfo* tab, const char* name, uint16_t kind,
                     bool on) {
  FileRowList* rows = window ? window->RowsOf(tab) : nullptr;
  if (!rows || !name) return;
  UIListHeader* header = rows->Header();
  UIWindowAutoLock lock(header->Window(), true);
  HeaderList& headers = tab->settings.headers;
  if (on) {
    // A repeated "on" stops here: no second column and no change callback.
    if (header->HasColumn(name)) return;
    // The match is exact, so "content" in lower case becomes an ordinary tag column.
    const bool content = strcmp(name, "Content") == 0;
    FileHeader* added = headers.AddHeader(content ? kHeaderContent : kHeaderTag, name, kind, false);
    header->AddColumn(added->GetTitle(), added, -1);
  } else {
    FileHeader* shown = header->HeaderByName(name);
    if (!shown) return;
    // The view drops its column before the settings list removes the FileHeader that column was
    // built on.
    header->RemoveColumnByName(name);
    headers.RemoveHeader(shown);
  }
  if (header->columns_changed) header->columns_changed(header);
}

PString SizeLineText(uint64_t bytes) {
  bool in_bytes = false;
  const PString automatic =
      FormatFileSize(bytes, kAutomaticSize, kUseGlobalSetting, kUseGlobalSetting, &in_bytes);
  const PString exact = FormatFileSize(bytes, kBytesSize, 1, 0);
  // For 512 bytes one number is enough; a larger size shown in another unit gets the exact count
  // in brackets.
  if (in_bytes) return FormatString("%s bytes", exact.Text());
  return FormatString("%s (%s bytes)", automatic.Text(), exact.Text());
}

// Owned jointly by the refresher, its timer callback and any queued refresh, so the flags outlive
// the refresher. Once stopped is set it is never cleared.
struct SizeLineRefresher::Shared {
  std::function<bool()> alive;
  std::function<void()> update;
  std::atomic<bool> pending{false};
  std::atomic<bool> stopped{false};
};

SizeLineRefresher::SizeLineRefresher(UIWindowBase* window, std::function<bool()> alive,
                                     std::function<void()> update)
    : window_(window), shared_(std::make_shared<Shared>()) {
  shared_->alive = std::move(alive);
  shared_->update = std::move(update);
  if (!window_) return;
  std::shared_ptr<Shared> shared = shared_;
  window_->TimerService()->AddTimer(
      [window, shared](int32_t) {
        // Stop only sets the flag; the timer learns of it at its next tick and answers false.
        if (shared->stopped.load()) return false;
        // One refresh waits at most: a slow looper is not flooded.
        if (shared->pending.exchange(true)) return true;
        window->RunLambda([shared] {
          // Cleared before the update runs, so a tick during a long update can queue the next one.
          shared->pending.store(false);
          if (shared->stopped.load()) return;
          // An empty alive function counts as not alive and ends the refreshing.
          if (!shared->alive || !shared->alive()) {
            shared->stopped.store(true);
            return;
          }
          if (shared->update) shared->update();
        });
        return true;
      },
      kSizeRefreshTimer, kSizeRefreshPeriod, kSizeRefreshPeriod, 0, true);
}

SizeLineRefresher::~SizeLineRefresher() {
  Stop();
}

// Does not wait: an update already running finishes, while a queued one sees the flag and returns.
// Repeated calls are harmless.
void SizeLineRefresher::Stop() {
  shared_->stopped.store(true);
}

void UpdateFileCaches(BrowserWindow* window, TabInfo* tab, bool clear_all) {
  BrowserCommandHost* host = window ? window->CommandHost() : nullptr;
  if (!host) return;
  std::weak_ptr<BrowserWindow*> alive = window->Alive();
  // On OK, on the looper: the tab is looked up again, it may have gone.
  auto clear = [window, alive, tab, clear_all] {
    auto held = alive.lock();
    // The window is used only after its handle proves it alive, and the tab pointer is merely
    // compared until it is found in the list.
    if (!held || !*held || window->tab_set.tabs.IndexOf(tab) < 0) return;
    std::vector<FileEntry*> entries;
    // Collected when OK is pressed, so a selection changed while the question was open is the one
    // cleared.
    CollectSelectedEntries(window, tab, &entries);
    for (FileEntry* entry : entries)
      if (entry->record) entry->record->ClearTags(clear_all);
    window->RefreshTab(tab, false, true);
  };
  // Both questions share one callback; the captured clear_all decides what is dropped.
  if (clear_all)
    host->AskOK(window->Window(), "Clear file caches?",
                "This will remove all metadata, cached content and custom tags from all "
                "selected files. Metadata and cached content will be extracted again. "
                "Are you sure you want to do this?",
                clear);
  else
    host->AskOK(window->Window(), "Update file caches?",
                "This will rescan all selected file for metadata and cached content. "
                "Your custom tags are not lost. Are you sure you want to do this?",
                clear);
}
