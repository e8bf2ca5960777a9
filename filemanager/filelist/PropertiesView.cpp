/*
 * Builds the panel that shows and edits the properties of no item, one item or a selection, on up
 * to four tab pages. The constructor resolves a single item into a private entry and a record,
 * then builds the pages from them; the record decides whether the Metadata and Icon pages exist.
 * Attaching to a window starts a background walk for a local folder or drive, and a timer posts
 * refreshes that copy the walk's totals into the labels until the view is detached. Rename, change
 * and delete notices update the same entry, and once the item is gone the view stays disabled.
 */
#include "filemanager/filelist/PropertiesView.h"

#include <atomic>
#include <cstring>

#include "filemanager/app/TabSet.h"
#include "filemanager/filelist/FileListServices.h"
#include "filemanager/filelist/detail/PropertiesCommands.h"
#include "filemanager/filelist/RenameMultiple.h"
#include "filemanager/filelist/detail/TagEditing.h"
#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileIcon.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderSettings.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/model/SizeText.h"
#include "filemanager/operations/FileOperations.h"
#include "filemanager/operations/FolderListing.h"
#include "filemanager/operations/FolderSizeJobs.h"
#include "framework/app/PClock.h"
#include "framework/app/PTimerService.h"
#include "framework/storage/PBuffer.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFontManager.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UIScrolling.h"
#include "ui/controls/UITabView.h"
#include "ui/controls/UITextField.h"
#include "ui/window/UISDLWindow.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

// A timer repeat count: the timer fires every period until removed.
constexpr int32_t kRepeatWithoutEnd = 0;

// All ones, so the cached-value bit is set in it too. Code that strips that bit has to test for
// this value first.
constexpr uint64_t kNotKnown = ~uint64_t(0);
// A mark carried in the top bit of a size or count. It is not part of the number and has to be
// masked off before showing or adding.
constexpr uint64_t kCachedValueBit = uint64_t(1) << 63;
// Entries these flags mark have no cache row of their own.
constexpr uint32_t kNoFileCache = kEntryFolder | kEntryDevice | kEntryLink | kEntryDrive;
constexpr uint32_t kTabFlags = 0xc0;
constexpr float kPageInset = 16;
constexpr int32_t kNoticeBelow = 1;

// The maker lives in a function-local static, so it is constructed on first use and can be set
// during static initialisation of other code. It is empty until SetSvgIconPanelMaker runs, and
// BuildIcon tests for that.
SvgIconPanelMaker& IconPanelMaker() {
  static SvgIconPanelMaker maker;
  return maker;
}

// The entry of a listed item: its own, else the tab's of its leaf name.
const FileEntry* ItemEntry(TabInfo* tab, const FileRef& item) {
  // Without a tab the item's own entry is returned even when it is null, so callers must check the
  // result.
  if (item.entry || !tab) return item.entry;
  return tab->FindEntry(item.path.LeafName().Text());
}

// Zero takes the plural as well: "0 files", "1 file", "2 files".
PString Plural(int64_t n) {
  return PString(n == 1 ? "" : "s");
}

UIView* Page() {
  auto* page = new UIView(2, nullptr, 0, 0);
  page->SetInsets(kPageInset, kPageInset, kPageInset, kPageInset);
  return page;
}

// The metadata and tag lists scroll inside at least 320 x 240, which is
// also what the info window, sized to its panel, gives those pages.
constexpr float kTagListMinWidth = 320, kTagListMinHeight = 240;

// Wraps a column of rows in a scroller with a fixed minimum size, so the number of rows does not
// set the height the page asks for.
UIScrollView* TagListScroller(const char* name, UIView* rows) {
  // Lower than its rows where the window has no room for them all (a photo
  // has dozens of metadata items): the list scrolls instead.
  auto* scroller = new UIScrollView(0, name, 0, 2, rows);
  scroller->SetScrollFlags(UIScrollView::kFrameMode);
  scroller->SetSizeLimits(kTagListMinWidth, 6000, kTagListMinHeight, 6000, 1, 1);
  return scroller;
}

UILabel* ValueLabel(const PString& text) {
  return new UILabel(text.Text(), nullptr, kRoleNormalText, true);
}

UIView* Captioned(const char* caption, float width, UIView* value) {
  return new UIGroupBox(caption, width, value, 0, nullptr, kRoleLabel);
}

UIView* Spacer(float height) {
  return new UIView(0, 1, 6000, height, height, 0, 0);
}

// Strips the cached mark from a value. The unknown value is returned unchanged, because masking it
// would give 2^63 - 1, which a caller could no longer tell from a real size.
uint64_t Shown(uint64_t value) {
  return value == kNotKnown ? value : value & ~kCachedValueBit;
}

}  // namespace

// Formats twice: once in a short unit and once as full digits. When the short form is itself in
// bytes, only the digits are printed, so a small size is not shown twice as in "12 bytes (12
// bytes)".
PString SizeRuleText(uint64_t size) {
  if (size == kNotKnown) return PString("(Calculating)");
  size = Shown(size);
  bool in_bytes = false;
  const PString formatted = FormatFileSize(size, 0, 255, 255, &in_bytes);
  const PString digits = FormatFileSize(size, 4, 255, 0);
  if (in_bytes) return FormatString("%s bytes", digits.Text());
  return FormatString("%s (%s bytes)", formatted.Text(), digits.Text());
}

// Same rule for counts: a stored 12 with the cached bit set prints "12". The cast matches %llu on
// platforms where uint64_t is unsigned long.
PString CountRuleText(uint64_t count) {
  if (count == kNotKnown) return PString("(Calculating)");
  return FormatString("%llu", (unsigned long long)Shown(count));
}

// The order of the tests matters: both counts at zero must be caught before the single-kind cases,
// or an empty selection would read "Properties of 0 selected folders". Two folders and one file
// give "Properties of 2 folders and 1 file".
PString SelectionTitle(bool auto_update, int32_t folders, int32_t files) {
  if (auto_update) return PString("Selection properties");
  if (files == 0 && folders == 0) return PString("Properties");
  if (files == 0)
    return FormatString("Properties of %d selected folder%s", folders, Plural(folders).Text());
  if (folders == 0)
    return FormatString("Properties of %d selected file%s", files, Plural(files).Text());
  return FormatString("Properties of %d folder%s and %d file%s", folders, Plural(folders).Text(),
                      files, Plural(files).Text());
}

// Opens the folder through the store just for this call, so each successful OpenFolder is paired
// with a ReleaseFolder before returning. The flag is passed on to ClearTags: true for the clear
// command, false for update. An empty path or a folder that can't be opened gives kError.
status_t ClearFolderCache(FolderStore* store, const PString& folder_path, bool all) {
  if (!store || folder_path.Length() == 0) return kError;
  Folder* folder = store->OpenFolder(folder_path.Text());
  if (!folder) return kError;
  folder->ClearTags(all);
  store->ReleaseFolder(folder);
  return kOk;
}

// Adds or removes a tag's column in both the folder settings and the visible header, under the
// header window's lock. Asking for the state it is already in returns early, so repeated calls add
// no duplicate column.
void SetTagColumnShown(UIListHeader* header, const PString& name, uint16_t tag_kind, bool on) {
  FolderSettings* settings = header->Settings();
  if (!settings) return;
  UIWindowAutoLock lock(header->Window(), true);
  if (on) {
    if (header->HasColumn(name.Text())) return;
    // The text content has a column kind of its own.
    const bool content = name == PString("Content");
    // The settings create the column description and the header then shows that same object, so
    // both lists refer to one FileHeader.
    FileHeader* added =
        settings->headers.AddHeader(content ? kHeaderContent : kHeaderTag,
                                    content ? nullptr : name.Text(), content ? 0 : tag_kind, false);
    if (!content) added->tag_kind = tag_kind;
    header->AddColumn(added->GetTitle(), added, -1);
  } else {
    FileHeader* shown = header->HeaderByName(name.Text());
    if (!shown) return;
    // The visible column goes first, while the description it was made from is still in the
    // settings list.
    header->RemoveColumn(shown);
    settings->headers.RemoveItem(shown);
  }
  // Reached only when a column was really added or removed, so listeners are not told about calls
  // that changed nothing.
  if (header->columns_changed) header->columns_changed(header);
}

void SetSvgIconPanelMaker(SvgIconPanelMaker maker) {
  // BuildIcon reads the maker each time it makes a panel, so a maker set later is used the next
  // time the box is ticked.
  IconPanelMaker() = std::move(maker);
}

// Page order is tab order. ResolveEntry has to run before BuildOne, which reads the entry, the
// record and the read-only state it sets. With several items fEntry and fRecord are not resolved,
// and the pages work from fIn.items instead.
UIPropertiesView::UIPropertiesView(const PropertiesInput& input)
    : UIView(2, "properties", 0, 0), fIn(input) {
  fEntry = FileEntry{};
  SetSpacing(0);
  fTitle = "Properties";
  fPages = new UITabView(kTabFlags);
  fPages->SetSizeLimits(1, 6000, 1, 6000, 1, 0);
  AddChild(fPages);
  UIView* general = Page();
  const size_t n = fIn.items.size();
  if (n == 0) {
    BuildNone(general);
  } else if (n == 1) {
    ResolveEntry();
    BuildOne(general);
  } else {
    BuildSeveral(general);
  }
  general->AddChild(Spacer(20));
  fPages->AddTab("General", general);
  // An empty selection and a place entry get the General page alone.
  if (n == 0 || (n == 1 && (fEntry.flags & kEntryPlace))) return;
  // BuildMetadata and BuildIcon use fRecord without testing it, so this condition is their
  // precondition.
  if (n == 1 && fRecord) {
    UIView* metadata = Page();
    BuildMetadata(metadata);
    fPages->AddTab("Metadata", metadata);
  }
  UIView* tags = Page();
  BuildTags(tags);
  fPages->AddTab("Tags", tags);
  if (n == 1 && fRecord) {
    UIView* icon = Page();
    BuildIcon(icon);
    fPages->AddTab("Icon", icon);
  }
}

// Stops the follower and the reader before letting go of the folder. Only a folder this view
// opened itself is released; one found in the tab is left alone.
UIPropertiesView::~UIPropertiesView() {
  fFollower.reset();
  fReader.reset();
  if (fOpenedFolder && fIn.store) fIn.store->ReleaseFolder(fOpenedFolder);
}

// Fills fEntry, fRecord, fScanPath and the title for a single item. There are three cases: a root
// shown as itself, a folder shown as itself and looked up in its parent, and an item listed in the
// tab. An fScanPath left empty means there is nothing to walk.
void UIPropertiesView::ResolveEntry() {
  const FileRef& item = fIn.items.front();
  const PString& path = item.path;
  TabInfo* tab = fIn.tab;
  if (fIn.folder_itself && path.IsRootPath()) {
    if (item.entry) {
      fEntry = *item.entry;
    } else {
      fEntry.flags = kEntryDrive;
      fEntry.SetName(path.Text());
      fEntry.SetTypeText("Local Disk");
      // Unknown figures make AttachedToWindow start from zero and show the walk's running totals.
      fEntry.size = fEntry.size_on_disk = fEntry.file_count = fEntry.folder_count = kNotKnown;
    }
    // A root has no parent folder to hold a record for it, so it gets no Metadata or Icon page,
    // and its name can't be edited.
    fEntry.record = nullptr;
    fNameReadOnly = true;
    fScanPath = path;
  } else if (fIn.folder_itself) {
    // A folder's record is kept by its parent, so the parent is what has to be found or opened.
    const PString parent = path.ParentPath();
    const PString leaf = path.LeafName();
    Folder* folder = nullptr;
    // A parent already open in the tab is used first, without taking ownership of it.
    if (tab)
      tab->folders.ForEach([&](Folder* f) {
        if (!folder && f->path == parent) folder = f;
      });
    // Remembered in fOpenedFolder because fRecord comes from this folder, which must stay open
    // until the destructor.
    if (!folder && fIn.store) folder = fOpenedFolder = fIn.store->OpenFolder(parent.Text());
    fRecord = folder ? folder->FindRecord(leaf.Text()) : nullptr;
    // A fresh look at the disk wins; the listed entry is a fallback for when that fails.
    if (StatFileEntry(parent.Text(), leaf.Text(), &fEntry, true) != kOk && item.entry)
      fEntry = *item.entry;
    // Set after the entry is filled, since either source may have put its own record and owner
    // there.
    fEntry.record = fRecord;
    fEntry.owner = folder;
    // Whatever size the entry came with is dropped for a folder, so the view shows the walk's
    // totals from the start.
    if (fEntry.flags & kEntryFolder) fEntry.size = fEntry.size_on_disk = kNotKnown;
    if (fEntry.flags & kEntryFolder) fEntry.file_count = fEntry.folder_count = kNotKnown;
    fScanPath = path;
  } else {
    // These two tabs are searched by full path, the others by leaf name.
    const bool whole = tab && (tab->path == "#favourite" || tab->path == "#lastclosed");
    PString lookup = whole ? path : path.LeafName();
    // A path may have no leaf name, as with a root; the whole path is then the key.
    if (lookup.Length() == 0) lookup = path;
    const FileEntry* found = item.entry;
    if (!found && tab) found = tab->FindEntry(lookup.Text());
    if (found) fEntry = *found;
    Folder* folder = tab ? tab->folders.ItemAt(0) : nullptr;
    fRecord = fEntry.record;
    // The entry's own record comes first; the tab's first folder is asked only when the entry has
    // none.
    if (!fRecord && folder) fRecord = folder->FindRecord(lookup.Text());
    // A file leaves fScanPath empty, so no walk or timer is started for it.
    if (fEntry.flags & (kEntryFolder | kEntryDrive)) fScanPath = path;
  }
  // A private copy: the tab's rows may be rebuilt while the view is shown,
  // and its pool strings go with them.
  fEntry.extra_path = nullptr;
  fEntry.row_view = nullptr;
  // Set even when no entry was found. ItemFolder needs it before it treats the item as one that
  // can be followed.
  fHaveEntry = true;
  if (fEntry.flags & kEntryPlace) fNameReadOnly = true;
  fTitle = fIn.auto_update_get_info ? PString("Selection properties")
                                    : FormatString("'%s' properties", fEntry.name.c_str());
}

void UIPropertiesView::BuildNone(UIView* page) {
  const PString folder = fIn.tab ? fIn.tab->path : PString();
  fTitle = folder + " properties";
  page->AddChild(new UILabel("No files selected", nullptr, kRoleLabel, true));
}

// Makes the cache size line with its update and clear buttons. The kind picks the help texts: 0
// for a folder, 1 for one file, 2 for a selection. Both buttons go through RunCacheCommand, with
// false for update and true for clear, and the label is kept so that RefreshSizes can change it.
UIView* UIPropertiesView::CacheRow(int32_t kind, int64_t cache_size) {
  static const char* const kUpdateHelp[] = {
      "This will rescan files for metadata and cached content. Your custom tags are not lost.",
      "This will rescan this file for metadata and cached content. Your custom tags are not lost.",
      ("This will rescan selected files for metadata and cached content. Your custom tags are "
       "not lost.")};
  static const char* const kClearHelp[] = {
      "This will remove all metadata, cached content and custom tags from files.\nMetadata and "
      "cached content will be extracted again from all files.",
      "This will remove all metadata, cached content and custom tags from this file.\nMetadata "
      "and cached content will be extracted again.",
      "This will remove all metadata, cached content and custom tags from all selected "
      "files.\nMetadata and cached content will be extracted again."};
  // The same width as in BuildOne and BuildSeveral, so that the values line up.
  const float caption = float(PFontManager::StringWidth("Name:")) + 20;
  const float size = PFontManager::LineHeight();
  auto* row = new UIView(1, nullptr, 0, 0);
  cache_label = ValueLabel(SizeRuleText(uint64_t(cache_size)));
  row->AddChild(Captioned("Cache:", caption, cache_label));
  const uint32_t update_color = fIn.color_icons ? uint32_t(kRoleRefreshButton) : kRoleLabel;
  const uint32_t clear_color =
      fIn.color_icons ? uint32_t(kRoleHidePathSelectorButton) : kRoleLabel;
  auto* update =
      UIButton::UIButtonWithFunction(nullptr, [this](UIButton*) { RunCacheCommand(false); });
  update->SetIcon(FrameworkTag("refr"), FrameworkTag("refr"), true, kUpdateHelp[kind], size, 0.6f,
                  update_color, update_color);
  update->SetRoundedStyle(kRoleSvgButtonHover, int32_t(size / 2));
  auto* clear =
      UIButton::UIButtonWithFunction(nullptr, [this](UIButton*) { RunCacheCommand(true); });
  clear->SetIcon(FrameworkTag("clea"), FrameworkTag("clea"), true, kClearHelp[kind], size, 1.0f,
                 clear_color, clear_color);
  clear->SetRoundedStyle(kRoleSvgButtonHover, int32_t(size / 2));
  row->AddChildren({update, clear});
  return row;
}

// Builds the General page from the resolved entry. The labels are kept as members because
// RefreshSizes and ItemChanged rewrite them while the view is shown.
void UIPropertiesView::BuildOne(UIView* page) {
  const float caption = float(PFontManager::StringWidth("Name:")) + 20;
  const bool folder = fEntry.flags & (kEntryFolder | kEntryDrive);
  auto* name = UITextField::UITextFieldWithWidthAndLabel(
      300, "Name:", caption, fNameReadOnly ? kTagFieldReadOnlyFlags : kTagFieldFlags);
  // The text is set before the changed function is attached, so filling the field can't start a
  // rename. After that, only a committed edit does.
  name->SetText(fEntry.name);
  fNameField = name;
  name->SetHelpText(fNameReadOnly ? "File name (not editable)" : "File name (editable)");
  if (!fNameReadOnly)
    name->SetChangedFunction([this](UITextField* f) {
      if (f->WasCommitted()) Rename(f->Text());
    });
  if (fEntry.flags & kEntryFolder) {
    // The heart: whether the folder is among the favourites.
    const PString path = fRecord ? fRecord->GetPath(&fEntry) : fIn.items.front().path;
    FileListCommands* commands = fIn.commands;
    const float size = PFontManager::LineHeight();
    auto* heart = UIButton::UIButtonWithFunction(nullptr, [commands, path](UIButton* b) {
      if (commands) commands->SetFavourite(path, b->Value() != 0);
    });
    heart->SetIcon(FrameworkTag("hear"), FrameworkTag("hear"), false, "Add to 'Favourite items'",
                   size, 1.0f, kRoleLabel, kRoleLabel);
    heart->SetRoundedStyle(kRoleSvgButtonHover, int32_t(size / 2));
    heart->SetValue(commands && commands->IsFavourite(path) ? 1 : 0);
    heart->SetName("favourite");
    auto* line = new UIView(1, nullptr, 0, 0);
    line->AddChildren({name, heart});
    page->AddChild(line);
  } else {
    page->AddChild(name);
  }
  page->AddChild(Captioned("Type:", caption, ValueLabel(PString(fEntry.type_text))));
  size_label = ValueLabel(SizeRuleText(fEntry.size));
  disk_label = ValueLabel(SizeRuleText(fEntry.size_on_disk));
  page->AddChild(Captioned("Size:", caption, size_label));
  page->AddChild(Captioned("Size on disk:", caption, disk_label));
  if (folder) {
    // Made only for folders and drives; for files these labels stay unset, which is why
    // RefreshSizes tests each label.
    files_label = ValueLabel(CountRuleText(fEntry.file_count));
    folders_label = ValueLabel(CountRuleText(fEntry.folder_count));
    page->AddChild(Captioned("Files:", caption, files_label));
    page->AddChild(Captioned("Folders:", caption, folders_label));
    int64_t cache = 0;
    // For the folder itself the cache is that of the tab's first folder; for a folder listed in
    // the tab it is what its record holds.
    if (fIn.folder_itself) {
      Folder* shown = fIn.tab ? fIn.tab->folders.ItemAt(0) : nullptr;
      cache = shown ? shown->FlattenedSize() : 0;
    } else if (fRecord) {
      cache = fRecord->FlattenedSize();
    }
    page->AddChild(CacheRow(0, cache));
  } else if (!(fEntry.flags & kNoFileCache) && fRecord && fRecord->FlattenedSize() >= 1) {
    // A file gets the row only when its record holds at least one byte of cache, while a folder
    // gets it even at zero.
    page->AddChild(CacheRow(1, fRecord->FlattenedSize()));
  }
}

// Adds up the selection on the General page. A folder of unknown size is counted but adds no
// bytes: a 100-byte file, a 2000-byte folder and an unknown folder give "2 folders and 1 file"
// with a size of 2100. Items with no entry are left out of both.
void UIPropertiesView::BuildSeveral(UIView* page) {
  int32_t files = 0, folders = 0;
  uint64_t size = 0, disk = 0;
  int64_t cache = 0;
  for (const FileRef& item : fIn.items) {
    const FileEntry* entry = ItemEntry(fIn.tab, item);
    if (!entry) continue;
    if (entry->flags & (kEntryFolder | kEntryDrive)) {
      folders++;
      // Adding the unknown value would wrap around: 100 plus all ones is 99.
      if (entry->size != kNotKnown) {
        size += Shown(entry->size);
        disk += Shown(entry->size_on_disk);
      }
    } else {
      files++;
      size += Shown(entry->size);
      disk += Shown(entry->size_on_disk);
    }
    if (entry->record) cache += entry->record->FlattenedSize();
  }
  fTitle = SelectionTitle(fIn.auto_update_get_info, folders, files);
  page->AddChild(ValueLabel(FormatString("%d folder%s and %d file%s selected in\n", folders,
                                         Plural(folders).Text(), files, Plural(files).Text())));
  const PString path = fIn.tab ? fIn.tab->path : PString();
  page->AddChild(new UILabel(path.Text(), PFontManager::MediumFont(), kRoleNormalText, true));
  page->AddChild(Spacer(PFontManager::LineHeight() / 2));
  // The batch rename panel needs a real list view; with any other kind of view, or no tab, the
  // page simply goes without it.
  if (auto* list = fIn.tab ? dynamic_cast<UIListView*>(fIn.tab->list_view) : nullptr)
    page->AddChild(ShowRenameDialog(list, false, nullptr, "Batch rename files to", false));
  auto sized = [](uint64_t value) {
    return FormatString("%s (%s bytes)\n", FormatFileSize(value, 0, 255, 255).Text(),
                        FormatFileSize(value, 4, 255, 0).Text());
  };
  auto* row = new UIView(1, nullptr, 0, 0);
  const float caption = float(PFontManager::StringWidth("Name:")) + 20;
  size_label = ValueLabel(sized(size));
  disk_label = ValueLabel(sized(disk));
  row->AddChildren(
      {Captioned("Size:", caption, size_label), Captioned("On disk:", caption, disk_label)});
  page->AddChild(row);
  if (cache > 0) page->AddChild(CacheRow(2, cache));
}

// Lists the extracted tags of the record, one row each. From here on "page" means the inner column
// of rows, and "shown" the page it scrolls in.
void UIPropertiesView::BuildMetadata(UIView* page) {
  UIView* const shown = page;
  page = new UIView(2, "metarows", 0, 0);
  shown->AddChild(TagListScroller("metascroller", page));
  const int32_t count = fRecord->CountExtractedTags();
  for (int32_t i = 0; i < count; i++) {
    FileTag* tag = fRecord->ExtractedTagAt(i);
    // The index range can contain empty places, which get no row.
    if (!tag) continue;
    PString caption = PString(tag->name) + ":";
    const float width = float(PFontManager::StringWidth(caption.Text())) + 12;
    auto* row = new UIView(1, nullptr, 0, 0);
    row->AddChildren(
        {EyeToggle(PString(tag->name), tag->kind, "Press to show/hide metadata in the header.\n"),
         Captioned(caption.Text(), width,
                   EditTagValue(fIn.window, tag, false, fIn.date_format, false, nullptr))});
    page->AddChild(row);
  }
}

// Makes the button that shows or hides a tag's column. It takes the header and its window as they
// are now, and compares that window with the button's own at click time to choose between a direct
// change and a posted one.
UIButton* UIPropertiesView::EyeToggle(const PString& name, uint16_t tag_kind, const char* help) {
  auto* header = fIn.tab ? dynamic_cast<UIListHeader*>(fIn.tab->list_header) : nullptr;
  const float size = PFontManager::LineHeight();
  UIWindowBase* header_window = header ? header->Window() : nullptr;
  auto* eye =
      UIButton::UIButtonWithFunction(nullptr, [header, header_window, name, tag_kind](UIButton* b) {
        if (!header) return;
        const bool on = b->Value() != 0;
        if (!header_window || header_window == b->Window()) {
          SetTagColumnShown(header, name, tag_kind, on);
          return;
        }
        // The list is another window's: its looper makes the change, so that
        // this window's lock is never held while waiting for that one (whose
        // holder may be waiting for this one to show new info).
        if (!IsLiveWindow(header_window)) return;
        // The new state travels by value, as the button may be gone when this runs. The header may
        // also have left its window by then, so it is looked up again on that window's looper
        // before it is touched.
        header_window->RunLambda([header_window, header, name, tag_kind, on] {
          if (header_window->ContainsView(header)) SetTagColumnShown(header, name, tag_kind, on);
        });
      });
  eye->SetIcon(FrameworkTag("eye_"), FrameworkTag("eye_"), false, help, size, 1.0f, kRoleLabel,
               kRoleLabel);
  eye->SetRoundedStyle(kRoleSvgButtonHover, int32_t(size / 2));
  eye->SetValue(header && header->HasColumn(name.Text()) ? 1 : 0);
  eye->SetName("eye");
  // With no header to change, the eye is still shown but can't be pressed.
  if (!header) eye->SetEnabled(false);
  return eye;
}

// Builds the tag rows and the Add and Remove buttons. The button functions outlive this method, so
// they hold copies of the records and share one list of check marks.
void UIPropertiesView::BuildTags(UIView* page) {
  // The records of the items; a tag listed once by name, marked when
  // another item's tag of that name holds another value.
  std::vector<FileRecord*> records;
  // A single item uses fRecord, which ResolveEntry may have found in a folder or parent that the
  // item's own entry does not point to.
  if (fIn.items.size() == 1) {
    if (fRecord) records.push_back(fRecord);
  } else {
    for (const FileRef& item : fIn.items) {
      const FileEntry* entry = ItemEntry(fIn.tab, item);
      if (entry && entry->record) records.push_back(entry->record);
    }
  }
  MergedTags merged;
  MergeTags(records, &merged);
  auto* rows = new UIView(2, "tagrows", 0, 0);
  auto* remove = UIButton::UIButtonWithFunction("Remove", nullptr);
  remove->SetHelpText("Remove tag from selected files");
  remove->SetEnabled(false);
  // Pairs each check box with its tag name. Shared ownership keeps the list alive for every
  // function that reads or changes it, including rows added later.
  auto marks = std::make_shared<std::vector<std::pair<UIButton*, PString>>>();
  // Used for the merged tags now and again for each tag added while the page is open, so it
  // captures by value.
  auto add_row = [this, rows, remove, marks, records](FileTag* tag, bool differ) {
    auto* row = new UIView(1, nullptr, 0, 0);
    auto* mark = UIButton::CheckBox("", nullptr, nullptr, false);
    // Looks through all rows at each click, so Remove is enabled exactly while at least one box is
    // ticked.
    mark->click_function = [remove, marks](UIButton*) {
      bool any = false;
      for (auto& [b, name] : *marks) any = any || b->Value() != 0;
      remove->SetEnabled(any);
    };
    marks->push_back({mark, PString(tag->name)});
    PString caption = PString(tag->name) + ":";
    const float width = float(PFontManager::StringWidth(caption.Text())) + 12;
    const PString name(tag->name);
    UIWindowBase* window = fIn.window;
    // An edit changes one tag; the function given here copies it to every record of the selection
    // and redraws the window so the other views show the new value.
    UIView* editor = EditTagValue(window, tag, true, fIn.date_format, differ,
                                  [records, window](FileTag* changed) {
                                    CopyTagToRecords(changed, records);
                                    if (window) window->InvalidateAll();
                                  });
    row->AddChildren({mark, EyeToggle(name, tag->kind, "Press to show/hide tag in the header.\n"),
                      Captioned(caption.Text(), width, editor)});
    rows->AddChild(row);
    // Needed for rows added after the page was first laid out.
    rows->InvalidateLayout();
  };
  for (size_t i = 0; i < merged.tags.size(); i++) add_row(merged.tags[i], merged.multiple[i] != 0);
  page->AddChild(TagListScroller("tagscroller", rows));
  remove->click_function = [this, rows, marks, records, remove](UIButton*) {
    // While the folder holds back writes, the reason is shown and neither rows nor tags are
    // touched.
    const Folder* held = fIn.tab ? fIn.tab->folders.ItemAt(0) : nullptr;
    if (held && held->hold_writes) {
      if (UIWindowBase* window = Window()) UIWindowBase::ShowError(window, held->hold_reason);
      return;
    }
    std::vector<PString> names;
    // Walks the marks and drops the ticked ones. The name and the row are taken before erase,
    // which destroys the pair and returns the next position, so the iterator is not advanced
    // again. With A, B and C listed and B ticked, the loop ends with A and C, and names holds B.
    for (auto it = marks->begin(); it != marks->end();) {
      if (it->first->Value() == 0) {
        ++it;
        continue;
      }
      names.push_back(it->second);
      UIView* row = it->first->Parent();
      it = marks->erase(it);
      rows->RemoveChild(row, true);
      // Deleted after it has left its parent. The check box that was in the erased pair is a child
      // of this row.
      delete row;
    }
    RemoveTagsFromRecords(names, records);
    // The ticked rows are all gone, so nothing is left to remove until another box is ticked.
    remove->SetEnabled(false);
  };
  auto* add = UIButton::UIButtonWithFunction("Add tag...", nullptr);
  add->SetHelpText("Add new tag to selected files");
  Folder* folder = fIn.tab ? fIn.tab->folders.ItemAt(0) : nullptr;
  add->click_function = [this, add, folder, add_row](UIButton*) {
    UIWindowBase* window = Window();
    if (!window) return;
    // The panel reports a new tag through add_row, with the differing mark off because the tag
    // starts with one value.
    UIView* panel = MakeAddTagPanel(window, folder, fIn.items,
                                    [add_row](FileTag* tag) { add_row(tag, false); });
    window->ShowNotice(add->Frame(), kNoticeBelow, panel, "Add tag", 0, 0, nullptr, true, false,
                       false, false, 0, 0, nullptr, nullptr);
  };
  auto* buttons = new UIView(1, nullptr, 0, 0);
  buttons->AddChildren({add, remove});
  page->AddChild(buttons);
}

// Offers the custom icon switch and, while an icon exists, its editing panel. The constructor
// calls this only with a record.
void UIPropertiesView::BuildIcon(UIView* page) {
  if (!fRecord->custom_icon_looked_up) {
    // Set before the tag is read, so a missing or unreadable icon is not looked for again each
    // time a view opens.
    fRecord->custom_icon_looked_up = true;
    FileTag* tag = fRecord->FindTag("_Ic");
    if (tag && tag->Type() == kTagBlob && tag->BlobLength() > 0) {
      // The icon data is read from four bytes into the blob's storage.
      PBuffer buffer(tag->value.blob + 4, tag->BlobLength());
      auto* icon = new FileIcon;
      // Zero means success: the record then gets the icon together with the function that deletes
      // it. On failure the icon is deleted here.
      if (icon->Read(buffer) == 0)
        fRecord->SetCustomIcon(icon, [](FileIcon* i) { delete i; });
      else
        delete icon;
    }
  }
  FileRecord* record = fRecord;
  const uint32_t flags = fEntry.flags;
  auto* check =
      UIButton::CheckBox("Use custom icon for this item         ", nullptr, nullptr, false);
  check->SetValue(record->custom_icon ? 1 : 0);
  page->AddChild(check);
  auto write = [record] { StoreCustomIcon(record); };
  // The panel edits the record's own icon, so it exists exactly while that
  // icon does: made when the box goes on, deleted before the icon goes.
  auto make_panel = [this, page, record, flags, write] {
    // Does nothing when a panel is already there, the record has no icon or no maker has been set,
    // so it can be called again freely.
    if (fIconPanel || !record->custom_icon || !IconPanelMaker()) return;
    fIconPanel = IconPanelMaker()(record, flags, [write, this] {
      write();
      Invalidate();
    });
    if (fIconPanel) page->AddChild(fIconPanel);
  };
  make_panel();
  check->click_function = [this, page, record, make_panel](UIButton* b) {
    if (b->Value()) {
      // The icon must exist before make_panel runs, since that returns early without one.
      SetCustomIconEnabled(record, true, &fRememberedIcon);
      make_panel();
    } else {
      if (fIconPanel) {
        page->RemoveChild(fIconPanel, true);
        delete fIconPanel;
        // Cleared so that the next tick of the box can build a new panel.
        fIconPanel = nullptr;
      }
      SetCustomIconEnabled(record, false, &fRememberedIcon);
    }
    if (UIWindowBase* window = Window()) window->InvalidateAll();
  };
}

// Runs the rename for a committed name field. On success it updates only the entry's name;
// ItemRenamed changes the path, the title and the walk. On failure the user sees a message only
// when the operation gave a warning.
void UIPropertiesView::Rename(const PString& text) {
  if (fGone) return;
  FileListServices& services = GetFileListServices();
  FolderStore* store = services.store ? services.store : fIn.store;
  PString warning;
  if (RenameFromDialog(services.operations, store, fIn.items, text, PString(fEntry.name),
                       &warning) == kOk) {
    fEntry.SetName(text.Text());
    return;
  }
  if (warning.Length() > 0)
    if (UIWindowBase* window = Window()) UIWindowBase::ShowError(window, warning);
}

// Gives the folder to watch for a single item, and an empty string for a selection, an unresolved
// item or a root. The notice methods below treat empty as "nothing to follow".
PString UIPropertiesView::ItemFolder() const {
  if (fIn.items.size() != 1 || !fHaveEntry) return PString();
  const PString& path = fIn.items.front().path;
  return path.IsRootPath() ? PString() : path.ParentPath();
}

PString UIPropertiesView::ItemName() const {
  return ItemFolder().Length() > 0 ? fIn.items.front().path.LeafName() : PString();
}

// Moves the view to the item's new name within the same folder: "a.txt" renamed to "b.txt" keeps
// its parent path and changes only the leaf. An empty name is ignored.
void UIPropertiesView::ItemRenamed(const PString& name) {
  if (fGone || ItemFolder().Length() == 0 || name.Length() == 0) return;
  FileRef& item = fIn.items.front();
  item.path = PathInFolder(item.path.ParentPath(), name.Text());
  // The view's own copy of the entry; the tab's follows through the tab.
  fEntry.SetName(name.Text());
  // A folder's walk goes on under its new path.
  if (fScanPath.Length() > 0) {
    fScanPath = item.path;
    // The new count replaces the old one, so the next refresh reads the totals of the new path.
    // With no reader yet, attaching to a window starts the count instead.
    if (fReader) fCount = fReader->Count(fScanPath);
  }
  if (fNameField) fNameField->SetText(name.Text());
  // A view that follows the selection keeps its general title.
  if (!fIn.auto_update_get_info) {
    fTitle = FormatString("'%s' properties", fEntry.name.c_str());
    if (UIWindowBase* window = Window()) window->SetTitle(fTitle.Text());
  }
  Invalidate();
}

// Reads the item again after a change on disk and updates its size labels.
void UIPropertiesView::ItemChanged() {
  const PString folder = ItemFolder();
  if (fGone || folder.Length() == 0) return;
  FileEntry fresh;
  const status_t status = StatFileEntry(folder.Text(), ItemName().Text(), &fresh, false);
  // Being refused access does not show that the item is gone, so the old figures stay. Other
  // failures are taken as a deletion.
  if (status == kAccessDenied) return;
  if (status != kOk) {
    ItemGone();
    return;
  }
  // A folder's figures are its walk's.
  if (fEntry.flags & (kEntryFolder | kEntryDrive)) return;
  fEntry.size = fresh.size;
  fEntry.size_on_disk = fresh.size_on_disk;
  if (size_label) size_label->SetText(SizeRuleText(fEntry.size).Text(), true);
  if (disk_label) disk_label->SetText(SizeRuleText(fEntry.size_on_disk).Text(), true);
  Invalidate();
}

// Marks the view as describing a deleted item. It works once; afterwards Rename, RunCacheCommand
// and the other notices return at once because fGone is set.
void UIPropertiesView::ItemGone() {
  if (fGone) return;
  fGone = true;
  fNameReadOnly = true;
  // Nothing is changed through a record no file has any more.
  fRecord = nullptr;
  if (fNameField) fNameField->SetText("Deleted!");
  // Clearing fRecord does not reach the button functions that hold record pointers of their own,
  // so every page is disabled as well.
  if (fPages)
    for (int32_t i = 0; i < fPages->CountTabs(); i++)
      if (UIView* page = fPages->TabView(i)) page->SetEnabledTree(false);
  Invalidate();
}

// Asks for confirmation, clears the cached tags of the item or selection, then refreshes the tab.
// With true custom tags go too; with false they are kept. The wording depends on whether the
// target is one folder, one file or several items.
void UIPropertiesView::RunCacheCommand(bool all) {
  if (fGone) return;
  FileListCommands* commands = fIn.commands;
  if (!commands) return;
  const size_t n = fIn.items.size();
  const bool folder = n == 1 && (fEntry.flags & (kEntryFolder | kEntryDrive));
  const char* title;
  const char* text;
  if (folder) {
    title = all ? "Clear folder cache?" : "Update folder cache?";
    text = all ? "This will remove all metadata, cached content and custom tags from files. "
                 "Metadata and cached content will be extracted again from all files. Are you "
                 "sure you want to do this?"
               : "This will rescan files for metadata and cached content. Your custom tags are "
                 "not lost. Are you sure you want to do this?";
  } else if (n == 1) {
    title = all ? "Clear file cache?" : "Update file cache?";
    text = all ? "This will remove all metadata, cached content and custom tags from this file. "
                 "Metadata and cached content will be extracted again. Are you sure you want to "
                 "do this?"
               : "This will rescan this file for metadata and cached content. Your custom tags "
                 "are not lost. Are you sure you want to do this?";
  } else {
    title = all ? "Clear file caches?" : "Update file caches?";
    text = all ? "This will remove all metadata, cached content and custom tags from all "
                 "selected files. Metadata and cached content will be extracted again. Are you "
                 "sure you want to do this?"
               : "This will rescan all selected file for metadata and cached content. Your "
                 "custom tags are not lost. Are you sure you want to do this?";
  }
  // Nothing has been changed up to this point, so a refusal leaves the cache as it was.
  if (!commands->Confirm(title, text)) return;
  if (folder) {
    // The folder this view describes, not the tab's folder it is listed in.
    ClearFolderCache(fIn.store, fScanPath, all);
  } else if (n == 1) {
    if (fRecord) fRecord->ClearTags(all);
  } else {
    for (const FileRef& item : fIn.items) {
      const FileEntry* entry = ItemEntry(fIn.tab, item);
      if (entry && entry->record) entry->record->ClearTags(all);
    }
  }
  // Comes last, so the tab is refreshed with the tags already cleared.
  commands->RefreshTab(false, true);
}

void MeasurePages(UITabView* pages) {
  // Measures all pages, not just the one in front. A null tab view ends the loop at once.
  for (int32_t i = 0; pages && i < pages->CountTabs(); i++)
    if (UIView* page = pages->TabView(i)) page->UpdateSizeLimits();
}

void UIPropertiesView::UpdateSizeLimits() {
  // The pages are measured before the base class works out this view's own limits.
  MeasurePages(fPages);
  UIView::UpdateSizeLimits();
}

// Starts the size walk and its refresh timer. Files, which have no scan path, and network folders
// get neither.
void UIPropertiesView::AttachedToWindow(UIWindowBase* window) {
  UIView::AttachedToWindow(window);
  if (fScanPath.Length() == 0 || !window || IsNetworkFolderPath(fScanPath.Text())) return;
  // An unknown size becomes zero and turns on running totals, so the labels count up from 0. A
  // size already known stays on show.
  if (fEntry.size == kNotKnown) {
    fEntry.size = fEntry.size_on_disk = fEntry.file_count = fEntry.folder_count = 0;
    fShowRunningTotals = true;
  }
  if (!fReader) fReader = std::make_unique<InfoFolderSizeReader>();
  fCount = fReader->Count(fScanPath);
  // Lets the timer and the posted function find out that the view has been deleted before they
  // touch it.
  AliveToken alive = Liveness();
  // One refresh waits on the looper at most: a busy looper is not flooded
  // with a refresh for every tick it missed.
  auto pending = std::make_shared<std::atomic<bool>>(false);
  window->TimerService()->AddTimer(
      [this, window, alive, pending](int32_t) {
        if (alive.expired()) return false;
        // A true result means an earlier refresh has not run yet, so this tick adds none.
        if (pending->exchange(true)) return true;
        window->RunLambda([this, alive, pending] {
          // Reset before the work is done, so a tick that arrives during the refresh can post the
          // next one.
          pending->store(false);
          if (alive.expired()) return;
          RefreshSizes();
        });
        return true;
      },
      kSizeRefreshTimer, kSizeRefreshPeriod, kSizeRefreshPeriod, kRepeatWithoutEnd, false);
}

// Undoes AttachedToWindow in reverse: first the timer, then the reader. Attaching again makes a
// new reader.
void UIPropertiesView::DetachedFromWindow() {
  fFollower.reset();
  // Only a walk has a timer: asking a window without one for its timer
  // service would start a service thread while the window is torn down.
  UIWindowBase* window = Window();
  // The reader is tested while it still exists, as its presence tells whether a timer was started.
  if (fReader && window)
    if (PTimerService* timers = window->TimerService()) timers->RemoveId(kSizeRefreshTimer);
  fReader.reset();
  UIView::DetachedFromWindow();
}

// Copies the walk's totals into the entry and the labels. A folder known to hold 5000 bytes keeps
// showing 5000 until one walk has finished; one that started unknown shows each partial sum.
void UIPropertiesView::RefreshSizes() {
  // Counts calls, including those that return early because there is no count.
  fRefreshes++;
  if (!fCount) return;
  // A known figure is not replaced by a running count, only by a finished walk.
  if (fShowRunningTotals || fCount->walks.load() > 0) {
    // Each total is loaded on its own while the walk may be running, so the four figures can be
    // from slightly different moments. The next refresh corrects that.
    fEntry.size = uint64_t(fCount->totals.size.load());
    fEntry.size_on_disk = uint64_t(fCount->totals.size_on_disk.load());
    fEntry.file_count = uint64_t(fCount->totals.files.load());
    fEntry.folder_count = uint64_t(fCount->totals.folders.load());
  }
  if (size_label) size_label->SetText(SizeRuleText(fEntry.size).Text(), true);
  if (disk_label) disk_label->SetText(SizeRuleText(fEntry.size_on_disk).Text(), true);
  if (files_label) files_label->SetText(CountRuleText(fEntry.file_count).Text(), true);
  if (folders_label) folders_label->SetText(CountRuleText(fEntry.folder_count).Text(), true);
  // Read from the record each time, because its cache can change while the view is open.
  if (cache_label && fRecord)
    cache_label->SetText(SizeRuleText(uint64_t(fRecord->FlattenedSize())).Text(), true);
  Invalidate();
  // Starts another walk when the count says it is due, so the figures follow changes inside the
  // folder.
  if (fReader && fCount->DueAgain(CurrentClock().SystemTime())) fReader->Again(fCount);
}

// Creates the view and hands it to the caller, who must put it in a window: the size walk starts
// only when it is attached. The title is already set when the constructor returns, and passing
// null skips it.
UIPropertiesView* ShowProperties(const PropertiesInput& input, PString* title) {
  auto* view = new UIPropertiesView(input);
  if (title) *title = view->Title();
  return view;
}
