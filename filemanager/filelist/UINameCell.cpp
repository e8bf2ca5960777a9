#include "filemanager/filelist/UINameCell.h"

#include <cmath>
#include <cstring>

#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/RenameMultiple.h"
#include "filemanager/filelist/RowSource.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/model/ModelSettings.h"
#include "filemanager/operations/FileOperations.h"
#include "framework/app/PClock.h"
#include "framework/app/PTimerService.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UIListView.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UINativeEdit.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr uint32_t kNameCellFlags = kViewWantsHelp | kViewDraws | kViewWantsMouse;
constexpr uint32_t kCutAlpha = 0x80;
constexpr float kEditInset = 2;
constexpr float kEditPadding = 4;
constexpr int32_t kNoticeBelowAnchor = 1;
// Network places never rename in place; nor do drives and places, whose
// name is a display name over a mount point.
constexpr uint32_t kNotRenamedInPlace = kEntryNetworkDrive | kEntryDrive | kEntryPlace;

// The row of `rows` (a list view, or the view a list of its own places its
// rows in) whose entry is named `name`, found again after the rows may have
// been rebuilt while the overlay was open.
UIEditorPanel* RowNamed(UIView* rows, const PString& name) {
  if (!rows) return nullptr;
  auto named = [&](UIView* view) {
    auto* row = dynamic_cast<UIEditorPanel*>(view);
    return row && row->Entry() && strcmp(row->Entry()->name, name.Text()) == 0 ? row : nullptr;
  };
  if (auto* list = dynamic_cast<UIListView*>(rows)) {
    for (int32_t i = 0; i < list->CountItems(); i++)
      if (UIEditorPanel* row = named(list->ItemAt(i))) return row;
    return nullptr;
  }
  for (int32_t i = 0; i < rows->CountChildren(); i++)
    if (UIEditorPanel* row = named(rows->ChildAt(i))) return row;
  return nullptr;
}

// The view holding a row: its list view, else its parent (a file list that
// keeps views only for the rows in sight places them in a view of its own).
UIView* RowsOf(UIEditorPanel* row) {
  if (!row) return nullptr;
  if (row->List()) return row->List();
  return row->UIView::Parent();
}

UINameCell* NameCellOf(UIEditorPanel* row) {
  if (!row) return nullptr;
  for (int32_t i = 0; i < row->EntryCount(); i++)
    if (auto* cell = dynamic_cast<UINameCell*>(row->EntryAt(i).view)) return cell;
  return nullptr;
}

// The new name: what the user typed, with the characters a name may not
// hold replaced by '_'; the bytes kept from the old name (the same bytes at
// its start and its end) stay exactly as they were, control characters and
// bytes that are not UTF-8 included.
PString RenamedName(const PString& old_name, const PString& text) {
  const int32_t old_length = old_name.Length(), length = text.Length();
  const char* a = old_name.Text();
  const char* b = text.Text();
  int32_t head = 0;
  while (head < old_length && head < length && a[head] == b[head]) head++;
  int32_t tail = 0;
  while (tail < old_length - head && tail < length - head &&
         a[old_length - 1 - tail] == b[length - 1 - tail])
    tail++;
  PString typed;
  typed.SetToLength(b + head, length - head - tail);
  PString name;
  name.SetToLength(b, head);
  name += typed.ToFileName();
  name += text.From(length - tail);
  return name;
}

// Renames the file at `old_path` to the cleaned text and, when that worked
// and the list's source does not take renames itself, gives the entry (the
// known row's while it keeps the old name, else found again in the list by
// it) the new name; the source is told either way. Looper thread; the
// row, the list and the source are checked alive by the caller.
void RenameInList(UIEditorPanel* known, UIView* list, UIRowSource* source, const PString& old_path,
                  const PString& old_name, const PString& text, bool confirmed) {
  if (!confirmed || text.Length() == 0 || strcmp(text.Text(), old_name.Text()) == 0) return;
  const PString new_name = RenamedName(old_name, text);
  FileListServices& services = GetFileListServices();
  status_t result = -1;
  if (services.operations) {
    const char* source = old_path.Text();
    result = services.operations->Execute(RENAME_FILES, &source, 1, new_name.Text(), MODE_NEW);
  }
  // A list over a folder's model has the model rename the entry, in every
  // view of the folder at once.
  const bool source_renames = source && source->TakesRenames(old_path);
  if (result == 0 && !source_renames) {
    UIEditorPanel* row = known;
    if (!row || !row->Entry() || strcmp(row->Entry()->name, old_name.Text()) != 0)
      row = RowNamed(list, old_name);
    if (row) {
      FileEntry* entry = row->Entry();
      entry->SetName(new_name.Text());
      // Through the folder, which re-indexes the record and marks itself
      // changed (nothing when the store moved the record already). A record
      // of no store folder has no index: it only takes the name.
      if (FileRecord* record = entry->record) {
        Folder* folder = record->folder ? record->folder->StoreFolder() : nullptr;
        if (folder)
          folder->RenameRecord(old_name.Text(), new_name.Text());
        else if (FileTagLocker lock; record->name == old_name)
          record->name = entry->name;
      }
      row->Invalidate();
      if (UINameCell* cell = NameCellOf(row)) cell->Invalidate();
    }
  }
  if (source) source->RowRenamed(old_path, new_name, result == 0);
  if (services.renamed) services.renamed(old_path, new_name);
}

}  // namespace

UINameCell::UINameCell() { SetFlags(Flags() | kNameCellFlags); }

UINameCell::~UINameCell() { CancelRenameTimer(); }

void UINameCell::AddedToParent() {
  UIEditorPanel* row = Row();
  FileEntry* entry = row ? row->Entry() : nullptr;
  const bool folder = entry && (entry->flags & kEntryFolder);
  PFont* font = nullptr;
  if (folder) font = PFontManager::MediumFont();
  fText = std::make_unique<PStyledText>("", folder ? font : (row ? row->RowFont() : nullptr),
                                        row ? row->TextColor() : kOpaqueBlack);
  if (font) font->Release();
  // Names come from outside: never read as tags.
  fText->SetPlain(true);
  fDrawnName = entry ? PString(entry->name) : PString("");
  SetCellText(fDrawnName.ShownOnOneLine());
}

void UINameCell::DetachedFromWindow() {
  CancelRenameTimer();
  UIListCell::DetachedFromWindow();
}

void UINameCell::CancelRenameTimer() {
  if (!fRenameTimer) return;
  if (UIWindowBase* window = Window()) window->TimerService()->RemoveId(kRenameTimerId);
  fRenameTimer = nullptr;
}

uint8_t UINameCell::ResolvedMode(uint8_t column_mode, bool hidden) const {
  if (column_mode != kUseGlobalSetting) return column_mode;
  const ModelSettings& settings = GetModelSettings();
  return hidden ? settings.HiddenFilesOption() : settings.SystemFilesOption();
}

bool UINameCell::IconsShown() const {
  const FileHeader* h = Header();
  const uint8_t mode = h ? h->display_icons : kUseGlobalSetting;
  if (mode & kIconsModeGlobal) return GetModelSettings().DisplayIcons();
  return mode != 0;
}

uint32_t UINameCell::NameColor() const {
  uint32_t color = RowTextColor();
  const FileEntry* entry = Entry();
  const FileHeader* h = Header();
  if (!entry) return color;
  if ((entry->flags & kEntryHidden) &&
      ResolvedMode(h ? h->hidden_files : kUseGlobalSetting, true) == kShowInColor)
    color = ResolveColorWord(kRoleHiddenFiles);
  if ((entry->flags & kEntrySystem) &&
      ResolvedMode(h ? h->system_files : kUseGlobalSetting, false) == kShowInColor)
    color = ResolveColorWord(kRoleSystemFiles);
  if (entry->flags & kEntryCut) color = WithAlpha(color, int32_t(kCutAlpha));
  return color;
}

void UINameCell::Draw(PBitmap& canvas) {
  FileEntry* entry = Entry();
  UIEditorPanel* row = Row();
  if (!fText || !entry) return;
  const uint32_t color = NameColor();
  fLastColor = color;
  // Renamed elsewhere: the new name is fitted again.
  if (strcmp(fDrawnName.Text(), entry->name) != 0) {
    fDrawnName = entry->name;
    SetCellText(fDrawnName.ShownOnOneLine());
  }
  const PRect frame = Frame();
  const float column_x = row ? row->TextX(tag != 0) : 8;
  if (!PlaceIconAndText()) {
    DrawText(canvas, color);
    return;
  }
  const float icon_width = fIcon ? float(fIcon->width) : 0;
  if (frame.Width() != fFittedWidth) {
    AllocationCount().fetch_add(1, std::memory_order_relaxed);
    fText->SetString(fFull);
    if (float(fText->Width()) + fTextX > frame.Width())
      fText->Truncate(int32_t(frame.Width() - fTextX), false, false);
    fFittedWidth = frame.Width();
  }
  if (fIcon) {
    const PRect at(frame.left + column_x, frame.top, frame.left + column_x + icon_width,
                   frame.top + float(fIcon->height));
    if (entry->flags & kEntryCut)
      DrawBitmapAlpha(canvas, *fIcon, at, kDrawBlend, int32_t(kCutAlpha));
    else
      DrawBitmap(canvas, *fIcon, at, kDrawBlend);
  }
  fText->SetColor(color);
  if (fText->Length() > 0)
    fText->Draw(canvas, PPoint(frame.left + fTextX, frame.top + (row ? row->TextTop() : 0)));
}

bool UINameCell::PlaceIconAndText() {
  FileEntry* entry = Entry();
  UIEditorPanel* row = Row();
  const float column_x = row ? row->TextX(tag != 0) : 8;
  FolderStore* store = GetFileListServices().store;
  if (!entry || !IconsShown() || !store || !entry->record) {
    fIcon = nullptr;
    const bool right = Header() && Header()->justification != 0;
    fTextX = right ? 0 : column_x;
    return false;
  }
  const float size = Frame().Height();
  FileIcon info;
  store->GetEntryIconInfo(entry->name, entry->flags, size, entry->record, &info);
  if (!fIcon || size != fIconSize || !info.Equals(fIconInfo)) {
    fIcon = store->GetEntryIcon(entry->name, entry->flags, size, entry->record, &fIconInfo);
    fIconSize = size;
  }
  fTextX = column_x + (fIcon ? float(fIcon->width) + kIconGap : 0);
  return true;
}

float UINameCell::RenameStart() const {
  UIEditorPanel* row = Row();
  const float column_x = row ? row->TextX(tag != 0) : 8;
  return column_x + (fIcon ? float(fIcon->width) + kNameStartAfterIcon : kNameStartWithoutIcon);
}

void UINameCell::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  const bool was_pending = fRenameTimer != nullptr;
  CancelRenameTimer();
  UIEditorPanel* row = Row();
  if (!row) return;
  const int64_t began = SystemTimeMicroseconds();
  const bool was_selected = row->IsSelected();
  AliveToken alive = Liveness();
  row->MouseDown(point, buttons, clicks, modifiers);
  UIWindowBase* window = Window();
  if (alive.expired() || !window || !window->ContainsView(this)) return;
  FileEntry* entry = Entry();
  if (!entry || (entry->flags & kNotRenamedInPlace)) return;
  if (modifiers & (kModCtrl | kModAlt)) return;
  if (buttons != 1 || clicks != 1 || was_pending || !was_selected) return;
  if (point.x - Frame().left < RenameStart()) return;
  if (SystemTimeMicroseconds() - began >= UIWindowBase::DragHoldTime()) return;
  fRenameTimer = window->TimerService()->AddTimer(
      [window, alive, this](int32_t) {
        window->RunLambda([alive, this] {
          if (alive.expired() || !fRenameTimer) return;
          fRenameTimer = nullptr;
          UIWindowBase* owner = Window();
          if (!owner || !owner->ContainsView(this)) return;
          // Still pressed (by the pointer's state, or by the press the
          // window has not yet seen released): a long press or a drag, not
          // a slow second click.
          PPoint pointer;
          uint32_t held = 0;
          owner->GetMouse(&pointer, &held);
          if (held || owner->MouseDownView()) return;
          StartRename();
        });
        return false;
      },
      kRenameTimerId, uint64_t(kRenameDelay), 0, 1, true);
}

void UINameCell::StartRename() {
  UIWindowBase* window = Window();
  FileEntry* entry = Entry();
  if (!window || !entry || !window->ContainsView(this)) return;
  // A row made a moment ago (a new folder's) has not been drawn yet: the
  // editor starts where its name will be, right of its icon.
  PlaceIconAndText();
  PRect rect = Frame();
  rect.left += fTextX;
  rect.top += kEditInset;
  rect.bottom -= kEditInset;
  const float text_height = PFontManager::TextHeight();
  if (rect.Height() < text_height + kEditPadding) {
    rect.top -= std::floor((text_height + kEditPadding - rect.Height()) / 2);
    rect.bottom = rect.top + text_height + kEditPadding;
  }
  UIEditorPanel* row = Row();
  UIView* list = RowsOf(row);
  if (!list) return;
  // Only values travel: the rows may be rebuilt while the overlay is open.
  const PString old_path = EntryPath(*entry);
  const PString old_name(entry->name);
  AliveToken list_alive = list->Liveness();
  std::shared_ptr<UIRowSource> source = row->RowSource();
  UIView* holder = source ? source->RowsHolder() : nullptr;
  AliveToken source_alive = holder ? holder->Liveness() : AliveToken();
  window->BeginNativeTextEdit(
      rect, entry->name,
      [window, list, list_alive, source, source_alive, old_path, old_name](const PString& text,
                                                                           bool confirmed) {
        window->RunLambda([=] {
          if (list_alive.expired() || !window->ContainsView(list)) return;
          UIRowSource* told = source && !source_alive.expired() ? source.get() : nullptr;
          RenameInList(nullptr, list, told, old_path, old_name, text, confirmed);
        });
      },
      nullptr, 0, nullptr, 0, UINativeEdit::kSingleLine | UINativeEdit::kSelectAllOnShow);
}

void UINameCell::CommitRename(const PString& text, bool confirmed) {
  FileEntry* entry = Entry();
  UIEditorPanel* row = Row();
  if (!entry || !row) return;
  std::shared_ptr<UIRowSource> source = row->RowSource();
  RenameInList(row, RowsOf(row), source.get(), EntryPath(*entry), PString(entry->name), text,
               confirmed);
}

void UINameCell::RenameMultiple() {
  UIWindowBase* window = Window();
  UIEditorPanel* row = Row();
  std::shared_ptr<UIRowSource> rows = row ? row->RowSource() : nullptr;
  if (!window || !rows) return;
  UIView* view = ShowRenameDialog(std::move(rows), true, nullptr, "To", true);
  window->ShowNotice(Frame(), kNoticeBelowAnchor, view, "Rename Multiple Files", 0, 0, nullptr,
                     true, false, false, true, 0, 0, nullptr, nullptr);
}
