#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "filemanager/model/FileEntryArray.h"
#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "framework/support/TList.h"

class DriveList;
class Folder;
class FolderPanel;
class TypeTextCache;
class FolderStore;
class FileHeader;
class FileRecord;
class FolderSettings;
class PendingStatusRead;

// The road of every folder a panel shows: listing it into the panel's
// entries and joining each entry to the folder's data (records, cached
// folder sizes, background jobs, summaries). All of it runs on the panel's
// window thread.

// Appends the folder's listing to the entries, then ReadFolderEntries. A
// network folder (two leading slashes or backslashes) gets no size jobs.
// With `types`, the entries' type texts are filled on the same pass.
status_t ReadFolderForTab(FolderStore& store, FolderPanel* panel, Folder* folder,
                          FileEntryArray& entries, bool request_sizes,
                          TypeTextCache* types = nullptr);

// The first pass of a large plain folder's reading: its items by name and
// type (see ReadFolderListingNamesFirst), the automatic columns chosen at a
// first read. With *pending set, the entries are not joined to the folder
// until CompletePendingStatus; otherwise they are read in full and the
// caller joins them (ReadFolderEntries).
status_t ReadFolderNamesForTab(Folder* folder, FileEntryArray& entries, int32_t status_later_min,
                               bool* pending);

// Whether a folder's columns may show rows before their status is in: sorted
// by name (or not at all), and no filter but on names.
bool ColumnsShowPendingRows(const FolderSettings& settings);

// The second pass: the status of the entries read by name (gone items are
// marked, see ReadPendingStatus), then ReadFolderEntries over all of them.
// With `read`, the status read by it (on another thread) is applied instead.
status_t CompletePendingStatus(FolderStore& store, FolderPanel* panel, Folder* folder,
                               FileEntryArray& entries, bool request_sizes, TypeTextCache* types,
                               int32_t* gone = nullptr, const PendingStatusRead* read = nullptr);

// Joins listed entries to the folder: automatic columns at the first read,
// extra paths, the oldest date, records (new ones for new files), extraction
// jobs for new or changed files, cached sizes for subfolders and their size
// jobs, and the six largest values. `panel` may be null: no jobs then.
// With `only`, just the entries at those indexes are joined (the others
// were, and the oldest date only moves back); the largest values still
// cover all entries. With `types`, the type texts of the joined entries are
// filled while each entry is at hand (one pass over a large listing less).
void ReadFolderEntries(FolderStore& store, FolderPanel* panel, Folder* folder,
                       FileEntryArray& entries, bool request_sizes,
                       const std::vector<int32_t>* only = nullptr, TypeTextCache* types = nullptr);

// The refresh of a panel: with relist, the location is listed again and the
// new listing merged into the entries (gone items are marked, new ones
// appended, the others updated in place); then ReadFolderEntries.
status_t RefreshSpecialFolder(FolderStore& store, FolderPanel* panel, Folder* folder,
                              FileEntryArray& entries, bool request_sizes, bool relist);

// Items of a plain folder that appeared, by name: each is read alone and
// merged into the entries as a relisting would (an entry already shown is
// updated in place; a name no longer there is passed over); then
// ReadFolderEntries. Spares a large folder a whole relisting per new item.
status_t MergeNamedEntries(FolderStore& store, FolderPanel* panel, Folder* folder,
                           FileEntryArray& entries, bool request_sizes,
                           const std::vector<std::string>& names);

// The summaries of ReadFolderEntries over a list of entries, without
// records, extra paths or jobs.
void PrepareEntryList(Folder* folder, const TList<FileEntry>& entries);

// One entry for folder/name (a drive root with an empty name comes from the
// drive list when given). 0 or a failure; local tells whether it is a local item.
status_t StatFile(DriveList* drives, const char* folder_path, const char* name, FileEntry* entry,
                  bool* local);
status_t StatPath(DriveList* drives, const char* path, FileEntry* entry, bool* local);

// Type texts of the files among the entries.
void SetTypeTexts(FolderStore& store, FileEntryArray& entries);

// The info column's template of an entry: for a folder (flags bit 1) the
// "composite_info_for_folders" setting, else the display template of its
// metadata extractor.
PString GetInfoTemplate(FolderStore& store, const FileEntry& entry, uint32_t flags);
// The template an Info column shows for an entry: the column's own with
// "Display for all files:", else the entry's by its type (above); for a
// file, empty without a store. The cell and the column's filter both use it.
PString InfoColumnTemplate(FolderStore* store, const FileHeader& header, const FileEntry& entry);

// Marks the record's extracted tags stale and runs its extractors again.
void ReExtract(FolderStore& store, FileRecord* record, bool metadata, bool content,
               const uint8_t* stop = nullptr);
