/*
 * Keeps the state of file-list tabs, builds the rows a tab shows, and saves and loads named sets
 * of tabs. SortEntries filters the listing into `shown` and sorts that; the rows are pointers into
 * the listing, so they have to be rebuilt when its entries are replaced. A tab set is stored
 * either as a binary record, through Write and Read, or as a text file with one path per line,
 * through TabSetFileText and ParseTabSetFile. Both forms keep the set's name, its folder_name_only
 * value and the tab paths, not the listings or columns.
 */
#include "filemanager/app/TabSet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "filemanager/app/SortComparators.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderStore.h"
#include "framework/storage/PBuffer.h"

TabInfo::TabInfo() {
  entries.grow_step = 128;
  entries.Reserve(1);
}

TabInfo::TabInfo(const char* tab_path) : TabInfo() {
  path = tab_path;
}

TabInfo::~TabInfo() = default;

void TabInfo::CopyFrom(const TabInfo& other) {
  // Without this, a tab copied onto itself would empty its own entries before reading them.
  if (this == &other) return;
  size_worker = other.size_worker;
  path = other.path;
  panel = other.panel;
  navigation_bar = other.navigation_bar;
  status_label = other.status_label;
  list_header = other.list_header;
  list_view = other.list_view;
  info_window = other.info_window;
  info_windows = other.info_windows;
  folders = other.folders;
  entries.MakeEmpty();
  entries.Reserve(other.entries.CountItems());
  for (int32_t i = 0; i < other.entries.CountItems(); i++)
    entries.InsertEntry(other.entries.Items()[i]);
  // The shown list points into the other tab's entries; rebuilt by the
  // next sort.
  shown.MakeEmpty();
  settings.CopyFrom(other.settings);
  watch = other.watch;
  history = other.history;
  for (int i = 0; i < 5; i++) selection[i] = other.selection[i];
}

// Drives and places are matched by their path, taken from extra_path or else from the text after
// the name; the plain name serves when both are missing. The match is exact in case, and the first
// one wins.
FileEntry* TabInfo::FindEntry(const char* name) {
  if (!name) return nullptr;
  for (int32_t i = 0; i < Listing().CountItems(); i++) {
    FileEntry* entry = &Listing().Items()[i];
    const char* compared = entry->name;
    if (entry->flags & (kEntryDrive | kEntryPlace)) {
      if (entry->extra_path)
        compared = entry->extra_path;
      else if (entry->PathAfterName()[0])
        compared = entry->PathAfterName();
    }
    if (strcmp(compared, name) == 0) return entry;
  }
  return nullptr;
}

bool TabInfo::UpdateFolderRecords(Folder* folder) {
  return folder && folder->UpdateFromEntries(Listing());
}

namespace {

// A display byte with bit 7 set defers to the global setting.
int32_t OrGlobal(uint8_t value, int32_t global) {
  // 0x01 is used as it stands, while 0x80 or 0x81 gives the global value.
  return (value & 0x80) ? global : value;
}

}  // namespace

// Returns false when just the first `first_rows` rows are in order, which tells the caller that a
// full sort is still due. With no sorted column the rows stay in listing order and the result is
// true.
bool TabInfo::SortEntries(Folder* folder, FolderStore* store, const ListDefaults& defaults,
                          size_t first_rows) {
  const HeaderList& headers = settings.headers;
  const FileHeader* name_header = nullptr;
  const FileHeader* sort_header = nullptr;
  for (int32_t i = 0; i < headers.CountItems(); i++) {
    const FileHeader* header = headers.ItemAt(i);
    if (!name_header && header->info_kind == kHeaderName) name_header = header;
    // The first column with a sort direction rules; later ones are ignored.
    if (!sort_header && header->sort != 0) sort_header = header;
  }
  bool hide_hidden = false, hide_system = false;
  // The hiding rules belong to the name column, so without one nothing is hidden by them.
  if (name_header) {
    hide_hidden = OrGlobal(name_header->hidden_files, defaults.hidden_files) == 0;
    hide_system = OrGlobal(name_header->system_files, defaults.system_files) == 0;
  }
  shown.MakeEmpty();
  for (int32_t i = 0; i < Listing().CountItems(); i++) {
    FileEntry* entry = &Listing().Items()[i];
    if (entry->flags & kEntryGone) continue;
    if (hide_hidden && (entry->flags & kEntryHidden)) continue;
    if (hide_system && (entry->flags & kEntrySystem)) continue;
    bool filtered = false;
    // An entry has to pass the filters of all columns; the first refusal ends the loop.
    for (int32_t h = 0; h < headers.CountItems() && !filtered; h++)
      filtered = headers.ItemAt(h)->IsFilteredOut(*entry, defaults.info_template);
    if (!filtered) shown.AddItem(entry);
  }
  Folder* opened = nullptr;
  // `opened` remembers a folder opened here, so that the release at the end leaves the caller's
  // own folder alone.
  if (!folder && store) folder = opened = store->OpenFolder(path.Text());
  bool whole = true;
  if (sort_header) {
    // Comes before the sort, since the tag order reads its values from the entries' records.
    UpdateFolderRecords(folder);
    // A content column borrows the case and folder rules of the name column, but keeps its own
    // direction.
    const FileHeader* rule =
        sort_header->info_kind == kHeaderContent && name_header ? name_header : sort_header;
    const bool case_sensitive = OrGlobal(rule->case_sensitive_sort, defaults.case_sensitive) != 0;
    const bool ascending = sort_header->sort == 1;
    const uint8_t kind = sort_header->info_kind;
    int32_t placement = OrGlobal(rule->folders_placement, defaults.folders_placement);
    // For a tag column the placement is about untagged entries, so it falls back on a different
    // global default.
    if (kind == kHeaderTag)
      placement = OrGlobal(sort_header->folders_placement, defaults.untagged_placement);
    const EntryComparator comparator(kind, placement, ascending, case_sensitive,
                                     sort_header->tag_name);
    // In the order of the listing, which the stable sorts keep among equals.
    std::vector<FileEntry*> order(shown.Items(), shown.Items() + shown.CountItems());
    // Kinds not named here keep the listing order. SortFirst must not get them, because Less would
    // fall back to comparing names and the first rows would differ from those of the full pass.
    const bool sorted_kind =
        comparator.UsesCompare() || kind == kHeaderTag || kind == kHeaderSize ||
        kind == kHeaderSizeOnDisk || kind == kHeaderFiles || kind == kHeaderFolders ||
        kind == kHeaderCreated || kind == kHeaderModified || kind == kHeaderAccessed;
    // When the list is no longer than `first_rows`, the full sort runs and the result counts as
    // whole.
    if (first_rows > 0 && first_rows < order.size() && sorted_kind) {
      comparator.SortFirst(&order, first_rows);
      whole = false;
    } else {
      switch (kind) {
        case kHeaderName:
        case kHeaderContent:
        case kHeaderType:
          comparator.SortByCompare(&order);
          break;
        case kHeaderTag:
        case kHeaderSize:
        case kHeaderSizeOnDisk:
        case kHeaderFiles:
        case kHeaderFolders:
        case kHeaderCreated:
        case kHeaderModified:
        case kHeaderAccessed:
          std::stable_sort(order.begin(), order.end(), [&comparator](FileEntry* a, FileEntry* b) {
            return comparator.Less(*a, *b);
          });
          break;
        default:
          break;
      }
    }
    // `order` has as many items as `shown`, so the pointers are replaced in place.
    for (size_t i = 0; i < order.size(); i++) shown.Items()[i] = order[i];
  }
  if (opened && store) store->ReleaseFolder(opened);
  return whole;
}

// The new tabs get their paths alone, not the listings, settings or history. The caller owns the
// copy.
TabSet* TabSet::Clone() const {
  auto* copy = new TabSet(name.Text());
  copy->folder_name_only = folder_name_only;
  for (int32_t i = 0; i < tabs.CountItems(); i++) copy->AddTab(tabs.ItemAt(i)->path.Text());
  return copy;
}

// Read takes the fields in this same order, so a change here needs the same change there and a new
// version.
void TabSet::Write(PBuffer& buffer) const {
  buffer.WriteUInt32(kTag);
  buffer.WriteInt32(kVersion);
  buffer.WriteInt32(folder_name_only);
  buffer.WriteString(name);
  buffer.WriteInt32(tabs.CountItems());
  for (int32_t i = 0; i < tabs.CountItems(); i++) buffer.WriteString(tabs.ItemAt(i)->path);
  buffer.WriteInt32(0);
}

int32_t TabSet::Read(PBuffer& buffer) {
  // A wrong tag or version returns -1 before any member is changed, so the set keeps its former
  // content.
  if (buffer.Remaining() <= 0 || buffer.ReadUInt32() != kTag) return -1;
  if (buffer.Remaining() <= 0 || buffer.ReadInt32() != kVersion) return -1;
  folder_name_only = buffer.ReadInt32();
  buffer.ReadStringInto(name);
  tabs.MakeEmpty();
  if (buffer.Remaining() > 0) {
    const int32_t count = buffer.ReadInt32();
    // A count beyond the texts that follow is a damaged record: the tabs
    // end where the bytes do.
    for (int32_t i = 0; i < count && buffer.Remaining() > 0; i++) {
      PString tab_path;
      buffer.ReadStringInto(tab_path);
      tabs.AddItem(new TabInfo(tab_path.Text()));
    }
  }
  if (buffer.Remaining() > 0) buffer.ReadInt32();  // end marker, whatever its value
  return 0;
}

// The dot is added here, so the extension is passed without one.
PString NamedFileName(const PString& name, const char* extension) {
  PString file = name.ToFileName();
  file += ".";
  file += extension;
  return file;
}

bool IsSavableName(const PString& name) {
  return name.Length() > 0 && name.FirstChar() != '.';
}

namespace {

// A path holding a line break would come back from the text file as two tabs, so the writer leaves
// it out.
bool HasLineBreak(const PString& text) {
  return text.ContainsChar('\n') || text.ContainsChar('\r');
}

}  // namespace

// A set "Music" with the value 0 and one tab "/home" gives "#Music|0", then "/home", each ended by
// CR LF. The closing zero byte is part of the returned length.
std::string TabSetFileText(const TabSet& set) {
  std::string text = "#";
  text += set.name.Text();
  text += "|" + std::to_string(uint32_t(set.folder_name_only)) + "\r\n";
  for (int32_t i = 0; i < set.tabs.CountItems(); i++) {
    const PString& tab_path = set.tabs.ItemAt(i)->path;
    if (HasLineBreak(tab_path)) continue;
    text += tab_path.Text();
    text += "\r\n";
  }
  text.push_back('\0');
  return text;
}

TabSet* ParseTabSetFile(const char* leaf, const char* text, size_t length) {
  PString leaf_name(leaf);
  // The file's name without its extension serves until a header line gives another: "Work.txt"
  // starts as "Work".
  auto* set = new TabSet(leaf_name.BeforeLast('.').Text());
  PString whole;
  // Ends at the first zero byte or at `length`, so the text need not be terminated.
  whole.SetToLength(text, int32_t(strnlen(text, length)));
  PStringList lines;
  whole.Tokenize(lines, '\r', '\n');
  bool first = true;
  for (int32_t i = 0; i < lines.CountItems(); i++) {
    const PString& line = *lines.ItemAt(i);
    // Blank lines are passed over before `first` is cleared, so a header may follow them.
    if (line.Length() == 0) continue;
    const bool header_line = first;
    first = false;
    if (line.FirstChar() == '#') {
      // Just the first line with text can be the header; later lines starting with '#' are
      // skipped.
      if (!header_line) continue;
      PString header = line.From(1);
      if (header.ContainsChar('|')) {
        // The last bar divides the line, so a name may contain bars: "#a|b|1" gives the name "a|b"
        // and the value 1. Text that is no number gives 0.
        set->folder_name_only = int32_t(strtol(header.AfterLast('|').Text(), nullptr, 0));
        set->name = header.BeforeLast('|');
      } else {
        set->name = header;
      }
      continue;
    }
    set->AddTab(line.Text());
  }
  return set;
}
