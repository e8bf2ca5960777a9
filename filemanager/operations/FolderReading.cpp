#include "filemanager/operations/FolderReading.h"

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "filemanager/model/Extractor.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/FolderSettings.h"
#include "filemanager/model/FolderStore.h"
#include "filemanager/model/ModelSettings.h"
#include "filemanager/operations/FolderListing.h"
#include "filemanager/operations/FolderSizeJobs.h"
#include "filemanager/operations/RecycleBin.h"
#include "filemanager/operations/detail/SpecialFolders.h"
#include "framework/app/PClock.h"
#include "framework/app/PParallel.h"
#include "framework/storage/PFile.h"
#include "framework/support/PStringPool.h"
#include "platform/FileSystem.h"
#include "platform/TemporaryFiles.h"

namespace {

// Listings of at least twice this many entries fill their type texts on
// several threads.
constexpr size_t kTypeTextsPerPart = 8192;
constexpr int32_t kMaxTypeTextParts = 4;

bool IsLocation(const Folder* folder, const char* location) {
  return folder->path == location;
}

// Entries of these locations carry the target path they were made with.
bool KeepsTargetPaths(const Folder* folder) {
  for (const char* location : {"#drives", "#favourite", "#lastclosed", "#system", "#search"})
    if (IsLocation(folder, location)) return true;
  return false;
}

bool GetsNoJobs(const Folder* folder) {
  return IsLocation(folder, "#trash") || IsLocation(folder, "#drives");
}

bool Gone(const FileEntry& entry) {
  return (entry.flags & kEntryGone) != 0;
}

void ChooseAutomaticColumns(Folder* folder, const FileEntryArray& entries) {
  TOwnedList<AutoColumnsRule>& rules = AutoColumnsRules();
  const int32_t rule_count = rules.CountItems();
  int32_t listed = 0;
  std::vector<int32_t> counts(size_t(rule_count > 0 ? rule_count : 1), 0);
  for (int32_t i = 0; i < entries.CountItems(); i++) {
    const FileEntry& entry = entries.Items()[i];
    if (Gone(entry)) continue;
    listed++;
    for (int32_t r = 0; r < rule_count; r++) {
      const AutoColumnsRule* rule = rules.ItemAt(r);
      bool match;
      if (rule->masks == "[folder]") {
        match = (entry.flags & kEntryFolder) != 0;
      } else {
        match = false;
        for (int32_t m = 0; !match && m < rule->mask_list.CountItems(); m++)
          match = MatchWildcard(rule->mask_list.ItemAt(m)->Text(), entry.name);
      }
      if (match) counts[size_t(r)]++;
    }
  }
  if (rule_count > 0 && listed > 0)
    if (FolderSettings* preset = ChooseAutoColumnsPreset(listed, counts.data(), rule_count))
      folder->settings.CopyFrom(*preset);
  folder->loaded = 1;
}

int64_t IntTag(FileRecord* record, const char* name, bool* found) {
  FileTag* tag = record->FindTagLocked(name);
  *found = tag && tag->Type() == kTagInt;
  return *found ? tag->value.integer : 0;
}

const FileEntry* FindDriveRoot(DriveList& drives, const PString& path) {
  const FileEntryArray& list = drives.Get(false);
  for (int32_t i = 0; i < list.CountItems(); i++)
    if (path == list.Items()[i].PathAfterName()) return &list.Items()[i];
  return nullptr;
}

}  // namespace

status_t ReadFolderForTab(FolderStore& store, FolderPanel* panel, Folder* folder,
                          FileEntryArray& entries, bool request_sizes, TypeTextCache* types) {
  const PString path = folder->path;
  status_t result;
  if (IsNetworkFolderPath(path.Text())) {
    result = ReadNetworkFolderListing(path.Text(), &entries);
    request_sizes = false;
  } else {
    result = ReadFolderListing(path.Text(), &entries);
  }
  if (panel) panel->EntriesMoved();
  ReadFolderEntries(store, panel, folder, entries, request_sizes, nullptr, types);
  return result;
}

status_t ReadFolderNamesForTab(Folder* folder, FileEntryArray& entries, int32_t status_later_min,
                               bool* pending) {
  *pending = false;
  const status_t result =
      ReadFolderListingNamesFirst(folder->path.Text(), &entries, status_later_min, pending);
  // The automatic columns go by names and folders, which are known now: the
  // rows are shown with the columns they keep.
  if (*pending && !folder->loaded) ChooseAutomaticColumns(folder, entries);
  return result;
}

bool ColumnsShowPendingRows(const FolderSettings& settings) {
  const HeaderList& headers = settings.headers;
  for (int32_t i = 0; i < headers.CountItems(); i++) {
    const FileHeader* header = headers.ItemAt(i);
    if (header->FilterOn() && header->info_kind != kHeaderName) return false;
  }
  const FileHeader* sort = headers.SortHeader();
  return !sort || sort->info_kind == kHeaderName;
}

status_t CompletePendingStatus(FolderStore& store, FolderPanel* panel, Folder* folder,
                               FileEntryArray& entries, bool request_sizes, TypeTextCache* types,
                               int32_t* gone, const PendingStatusRead* read) {
  status_t result = kOk;
  if (read) {
    const int32_t marked = read->Apply(&entries);
    if (gone) *gone = marked;
  } else {
    result = ReadPendingStatus(folder->path.Text(), &entries, gone);
  }
  ReadFolderEntries(store, panel, folder, entries, request_sizes, nullptr, types);
  return result;
}

namespace {

bool IsRecycleBin(const Folder* folder) {
  return folder->path == "#trash";
}

// What tells a row from the others of its listing: its name; in the bin
// where the item lies there, as items of one name from different folders
// lie side by side; in the lists of places the path the row stands for, as
// two places may end in the same name.
enum class RowKey { kName, kBinPlace, kTarget };

RowKey RowKeyOf(const Folder* folder) {
  if (IsRecycleBin(folder)) return RowKey::kBinPlace;
  if (IsLocation(folder, "#favourite") || IsLocation(folder, "#lastclosed")) return RowKey::kTarget;
  return RowKey::kName;
}

std::string_view EntryKey(const FileEntry& entry, RowKey key) {
  if (key == RowKey::kBinPlace && entry.record) {
    FileTagLocker lock;
    const FileTag* place = entry.record->FindTag(kTrashPathTag);
    if (place && place->value.text) return std::string_view(place->value.text);
  }
  if (key == RowKey::kTarget && entry.extra_path) return std::string_view(entry.extra_path);
  return std::string_view(entry.name);
}

// Without a birth time, only its generation tells the record's file from a
// later one given its freed inode number after lost watch events: read for
// records with the user's tags (those whose loss matters), once the record
// stands for the listed file.
void NoteGenerationOfTagged(const char* folder_path, const FileEntry& entry, FileRecord* record) {
  if (entry.identity == 0 || IdentityHasBirth(entry.identity) ||
      record->identity.load(std::memory_order_relaxed) != entry.identity ||
      record->CountVisibleTags() == 0 || !folder_path)
    return;
  uint32_t generation;
  // Read once for each file the record stands for.
  if (record->KnownGeneration(&generation)) return;
  const std::string path = std::string(folder_path) + "/" + entry.name.c_str();
  if (platform::FileGenerationAt(platform::kCurrentFolder, path.c_str(), &generation) == 0)
    record->NoteGeneration(generation);
}

}  // namespace

void ReadFolderEntries(FolderStore& store, FolderPanel* panel, Folder* folder,
                       FileEntryArray& entries, bool request_sizes,
                       const std::vector<int32_t>* only, TypeTextCache* types) {
  if (!only) folder->oldest_date = 0;
  if (!folder->loaded) ChooseAutomaticColumns(folder, entries);
  const char* folder_path = folder->GetStringPool()->Find(folder->path.Text());
  const bool keeps_targets = KeepsTargetPaths(folder);
  const bool no_jobs = GetsNoJobs(folder) || !panel;
  const bool network = IsNetworkFolderPath(folder->path.Text());
  // A first visit of a large folder asks for an extraction of every file:
  // beyond the first ones, the requests are made in batches once the rows
  // are shown, not before.
  auto later = std::make_shared<EntryNames>();
  int32_t requested = 0;
  // When the records' files were last seen: now, as they were just listed.
  const uint32_t seen = SeenStamp(CurrentClock().SystemTime());
  const bool may_wait = panel && PanelHasWindow(panel);
  const int32_t count = only ? int32_t(only->size()) : entries.CountItems();
  // Room for the names asked for later at once: growing the list name by
  // name moves every name already in it again and again.
  if (may_wait && count > kExtractionRequestBatch)
    later->names.reserve(size_t(count - kExtractionRequestBatch));
  // A folder read for the first time has no records: every entry gets a new
  // one, made all at once, and as a folder's names are unique none can find
  // another's, so the lookups are skipped. Listed locations may repeat a
  // name and look up.
  const bool first_visit = !only && folder->CountRecords() == 0 &&
                           (folder->path.Length() == 0 || folder->path.Text()[0] != '#');
  if (first_visit) folder->AddListingRecords(entries);
  // The bin's fill gives each item a record of its own: items of one name
  // (from different folders) keep theirs rather than share the first.
  const bool own_records = IsRecycleBin(folder);
  // The type texts of a whole large listing are filled on a few threads,
  // each with a cache of its own.
  const int32_t type_parts =
      types && !only ? ParallelParts(size_t(count), kTypeTextsPerPart, kMaxTypeTextParts) : 1;
  if (type_parts > 1) {
    FileEntry* items = entries.Items();
    RunInParts(size_t(count), type_parts, [&](size_t from, size_t to) {
      TypeTextCache part_types(store);
      for (size_t i = from; i < to; i++)
        if (!(items[i].flags & (kEntryGone | kEntryStatusPending)))
          part_types.FillEntryTypeText(items[i]);
    });
    types = nullptr;
  }
  for (int32_t n = 0; n < count; n++) {
    const int32_t i = only ? (*only)[size_t(n)] : n;
    if (i < 0 || i >= entries.CountItems()) continue;
    FileEntry* entry = &entries.Items()[i];
    // An entry whose status is still to be read has no size or date a
    // record could take: it is joined once they are in.
    if (Gone(*entry) || (entry->flags & kEntryStatusPending)) continue;
    // A save's temporary file of the folder's data is the program's own:
    // it gets no record, and one a killed save left behind goes.
    if (IsFolderDataTemporary(entry->name)) {
      platform::RemoveStaleReplacingTemporary(folder->path.Text(), entry->name.c_str());
      continue;
    }
    if (types) types->FillEntryTypeText(*entry);
    if (!keeps_targets) entry->extra_path = folder_path;
    for (uint32_t date : {entry->created, entry->modified, entry->accessed}) {
      if (folder->oldest_date == 0) folder->oldest_date = entry->created;
      if (date < folder->oldest_date) folder->oldest_date = date;
    }
    bool stale = false;
    FileRecord* record =
        first_visit || (own_records && entry->record)
            ? entry->record
            : folder->CheckRecord(entry->name, entry->size, entry->modified, &stale);
    entry->owner = folder;
    if (first_visit) {
      stale = true;
    } else if (own_records && record) {
      stale = false;
    } else if (!record) {
      record = folder->AddRecord(entry->name);
      {
        FileTagLocker lock;
        record->recorded_size = entry->size;
        record->recorded_modified = entry->modified;
      }
      stale = true;
    }
    entry->record = record;
    record->SawFile(entry->identity, seen);
    if (!keeps_targets && !network) NoteGenerationOfTagged(folder_path, *entry, record);
    if (stale && !no_jobs) {
      if (!may_wait || requested < kExtractionRequestBatch) {
        RequestExtraction(folder, panel, entry);
        requested++;
      } else {
        later->Add(entry->name);
      }
    }

    if (!(entry->flags & kEntryFolder)) {
      entry->file_count = kSizeNotCounted;
      entry->folder_count = kSizeNotCounted;
      continue;
    }
    if (network) {
      entry->size = entry->size_on_disk = kSizeNotApplicable;
      entry->file_count = entry->folder_count = kSizeNotApplicable;
      continue;
    }
    const bool folders_missing = entry->folder_count == kSizeNotCounted;
    bool any_missing = folders_missing;
    {
      FileTagLocker lock;
      struct {
        uint64_t* value;
        const char* tag;
      } cached[] = {{&entry->size, "_Sz"},
                    {&entry->size_on_disk, "_Al"},
                    {&entry->file_count, "_fl"},
                    {&entry->folder_count, "_Fo"}};
      for (auto& item : cached) {
        if (*item.value != kSizeNotCounted) continue;
        any_missing = true;
        bool found;
        const int64_t value = IntTag(record, item.tag, &found);
        if (found) *item.value = uint64_t(value) | kSizeCachedBit;
      }
    }
    if (request_sizes && !no_jobs && any_missing) RequestFolderSizes(folder, panel, entry, true);
  }
  if (!later->names.empty()) RequestExtractionsLater(folder, panel, std::move(later), 0);
  folder->UpdateFromEntries(entries);
}

status_t RefreshSpecialFolder(FolderStore& store, FolderPanel* panel, Folder* folder,
                              FileEntryArray& entries, bool request_sizes, bool relist) {
  const bool network = IsNetworkFolderPath(folder->path.Text());
  if (network) request_sizes = false;
  status_t result = kOk;
  if (relist) {
    // Keys of the entries shown, other than names read before the fill
    // below makes the records (and the places' paths) anew.
    const RowKey key = RowKeyOf(folder);
    std::vector<std::string> places;
    if (key != RowKey::kName)
      for (int32_t i = 0; i < entries.CountItems(); i++)
        places.emplace_back(EntryKey(entries.Items()[i], key));
    auto shown_key = [&](int32_t i) {
      return key != RowKey::kName ? std::string_view(places[size_t(i)])
                                  : std::string_view(entries.Items()[i].name);
    };
    FileEntryArray fresh;
    const PString& path = folder->path;
    if (path == "#drives") {
      FillDrivesFolder(folder, fresh, true, false);
    } else if (path == "#trash") {
      FillTrashFolder(folder, fresh);
    } else if (path == "#system") {
      FillSystemFolder(folder, fresh);
    } else if (path == "#lastclosed") {
      FillLastClosedFolder(folder, fresh, panel ? panel->LastClosedPaths() : PStringList());
    } else if (path == "#favourite") {
      FillFavouritesFolder(store, folder, fresh, panel ? panel->FavouritePaths() : PStringList());
    } else if (network) {
      result = ReadNetworkFolderListing(path.Text(), &fresh);
    } else {
      result = ReadFolderListing(path.Text(), &fresh);
    }
    SetTypeTexts(store, fresh);

    // Keys of the new listing, and of the entries that stay, for linear passes.
    std::unordered_map<std::string_view, int32_t> listed;
    listed.reserve(size_t(fresh.CountItems()));
    for (int32_t i = 0; i < fresh.CountItems(); i++)
      listed.emplace(EntryKey(fresh.Items()[i], key), i);
    for (int32_t i = 0; i < entries.CountItems(); i++) {
      FileEntry& entry = entries.Items()[i];
      if (Gone(entry) || listed.count(shown_key(i))) continue;
      if (panel) panel->CancelJobsFor(folder, entry.name);
      entry.flags = kEntryGone;
      entry.record = nullptr;
      entry.owner = nullptr;
    }
    std::unordered_map<std::string_view, int32_t> shown;
    shown.reserve(size_t(entries.CountItems()));
    for (int32_t i = 0; i < entries.CountItems(); i++)
      if (!Gone(entries.Items()[i])) shown.emplace(shown_key(i), i);
    std::vector<int32_t> appended;
    for (int32_t i = 0; i < fresh.CountItems(); i++) {
      const FileEntry& item = fresh.Items()[i];
      auto found = shown.find(EntryKey(item, key));
      if (found != shown.end()) {
        FileEntry::CopyListingFields(&entries.Items()[found->second], &item);
        // Fills that make their records anew ("#trash", "#system", drives)
        // dropped the old ones: the entry takes the new record.
        if (item.record) entries.Items()[found->second].record = item.record;
      } else {
        appended.push_back(i);
      }
    }
    // Appending moves the array: the lookup above is not used past here.
    shown.clear();
    for (int32_t i : appended) entries.InsertEntry(fresh.Items()[i]);
    if (panel) panel->EntriesMoved();
  }
  ReadFolderEntries(store, panel, folder, entries, request_sizes);
  return result;
}

status_t MergeNamedEntries(FolderStore& store, FolderPanel* panel, Folder* folder,
                           FileEntryArray& entries, bool request_sizes,
                           const std::vector<std::string>& names) {
  if (!folder || folder->path.Length() == 0 || folder->path.Text()[0] == '#' ||
      IsNetworkFolderPath(folder->path.Text()))
    return kBadArgument;
  FileEntryArray fresh;
  std::unordered_set<std::string_view> seen;
  for (const std::string& name : names) {
    if (!seen.insert(name).second) continue;
    FileEntry item;
    if (StatFileEntry(folder->path.Text(), name.c_str(), &item, false) == kOk)
      fresh.InsertEntry(item);
  }
  SetTypeTexts(store, fresh);
  std::unordered_map<std::string_view, int32_t> shown;
  shown.reserve(size_t(entries.CountItems()));
  for (int32_t i = 0; i < entries.CountItems(); i++)
    if (!Gone(entries.Items()[i])) shown.emplace(std::string_view(entries.Items()[i].name), i);
  std::vector<int32_t> appended;
  std::vector<int32_t> joined;  // the entries to join to their records
  for (int32_t i = 0; i < fresh.CountItems(); i++) {
    const FileEntry& item = fresh.Items()[i];
    auto found = shown.find(std::string_view(item.name));
    if (found != shown.end()) {
      FileEntry::CopyListingFields(&entries.Items()[found->second], &item);
      joined.push_back(found->second);
    } else {
      appended.push_back(i);
    }
  }
  // Appending moves the array: the lookup above is not used past here.
  shown.clear();
  for (int32_t i : appended) {
    joined.push_back(entries.CountItems());
    entries.InsertEntry(fresh.Items()[i]);
  }
  if (panel) panel->EntriesMoved();
  // Only the items read are joined; the others are as the last reading left them.
  ReadFolderEntries(store, panel, folder, entries, request_sizes, &joined);
  return kOk;
}

void PrepareEntryList(Folder* folder, const TList<FileEntry>& entries) {
  folder->oldest_date = 0;
  const bool network = IsNetworkFolderPath(folder->path.Text());
  for (int32_t i = 0; i < entries.CountItems(); i++) {
    FileEntry* entry = entries.ItemAt(i);
    if (!entry || Gone(*entry)) continue;
    for (uint32_t date : {entry->created, entry->modified, entry->accessed}) {
      if (folder->oldest_date == 0) folder->oldest_date = entry->created;
      if (date < folder->oldest_date) folder->oldest_date = date;
    }
    entry->owner = folder;
    if (!(entry->flags & kEntryFolder)) {
      entry->file_count = entry->folder_count = kSizeNotCounted;
    } else if (network) {
      entry->size = entry->size_on_disk = kSizeNotApplicable;
      entry->file_count = entry->folder_count = kSizeNotApplicable;
    }
  }
  folder->UpdateFromEntryList(entries);
}

status_t StatFile(DriveList* drives, const char* folder_path, const char* name, FileEntry* entry,
                  bool* local) {
  const PString folder(folder_path ? folder_path : "");
  const bool empty_name = !name || !*name;
  if (empty_name && drives && folder.Length() > 0) {
    // Mount points stand for drive roots here: the path of a drive itself.
    if (const FileEntry* drive = FindDriveRoot(*drives, folder)) {
      *entry = *drive;
      if (local) *local = true;
      return kOk;
    }
  }
  if (IsNetworkFolderPath(folder.Text())) {
    if (local) *local = false;
    return StatNetworkPath(folder.Text(), name ? name : "", entry);
  }
  if (local) *local = true;
  if (empty_name) {
    return StatFileEntry(folder.ParentPath().Text(), folder.LeafName().Text(), entry, true);
  }
  return StatFileEntry(folder.Text(), name, entry, true);
}

status_t StatPath(DriveList* drives, const char* path, FileEntry* entry, bool* local) {
  const PString full(path ? path : "");
  // A drive's own path is asked with an empty name, as its parent would not find it.
  if (drives && FindDriveRoot(*drives, full))
    return StatFile(drives, full.Text(), "", entry, local);
  return StatFile(drives, full.ParentPath().Text(), full.LeafName().Text(), entry, local);
}

void SetTypeTexts(FolderStore& store, FileEntryArray& entries) {
  TypeTextCache cache(store);
  for (int32_t i = 0; i < entries.CountItems(); i++) cache.FillEntryTypeText(entries.Items()[i]);
}

PString GetInfoTemplate(FolderStore& store, const FileEntry& entry, uint32_t flags) {
  if (flags & 1) return GetModelSettings().FolderInfoTemplate();
  for (int32_t i = 0; i < store.CountExtractors(); i++) {
    const ExtractorDescriptor* d = store.ExtractorAt(i);
    if (d->kind == kExtractorMetadata && ExtractorMatchesName(d, entry.name))
      return PString(d->display_template ? d->display_template : "");
  }
  return PString();
}

PString InfoColumnTemplate(FolderStore* store, const FileHeader& header, const FileEntry& entry) {
  if (header.sub_format & kInfoAllFiles) return header.format;
  if (entry.flags & (kEntryFolder | kEntryDrive)) return GetModelSettings().FolderInfoTemplate();
  return store ? GetInfoTemplate(*store, entry, 0) : PString();
}

void ReExtract(FolderStore& store, FileRecord* record, bool metadata, bool content,
               const uint8_t* stop) {
  if (!record) return;
  {
    FileTagLocker lock;
    record->MarkExtractedTagsStale(metadata, content);
    record->MarkChanged();
  }
  for (int32_t i = 0; metadata && i < store.CountExtractors(); i++)
    if (ExtractMetadataTags(store.ExtractorAt(i), record, stop)) break;
  for (int32_t i = 0; content && i < store.CountExtractors(); i++)
    if (ExtractContentTag(store.ExtractorAt(i), record, stop)) break;
}
