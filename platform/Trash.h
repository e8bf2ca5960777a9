#pragma once

// The desktop trash as other Linux file managers keep it: the home trash under
// $XDG_DATA_HOME/Trash for the volume that holds it, and a trash at the top of
// every other volume ($top/.Trash/$uid when $top/.Trash is a sticky folder, else
// $top/.Trash-$uid). Each item is files/NAME with info/NAME.trashinfo holding
// its percent-encoded former Path and its DeletionDate; folders may have their
// size cached in the trash's directorysizes file.
//
// Results are errno values, 0 on success. Every call works on the calling
// thread; other programs may change the trash at any time. The only thing
// kept between calls is what counts learnt of info records (see
// CountTrashFolder); any thread may call.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// A local date and time as the trash records it.
struct TrashDate {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

struct TrashItem {
  std::string trash_dir;  // the trash folder: ".../Trash" or "$top/.Trash-$uid"
  std::string top_dir;  // folder that relative Paths start from; bounds restores of volume trashes
  std::string volume;   // mount point of the volume the trash lies on
  bool home = false;    // in the home trash
  std::string name;     // name in files/ (and of info/NAME.trashinfo)
  // The former path, decoded and checked; empty when the recorded Path was
  // refused (outside the volume, "..", not decodable): such an item can be
  // deleted but not restored.
  std::string original_path;
  TrashDate deleted;
  bool is_directory = false;
  bool is_link = false;
  uint32_t mode = 0;
  int64_t size = 0;  // bytes; a folder's disk usage as `du -B1` counts it
  TrashDate modified, accessed, created;
  int64_t deleted_seconds = 0;  // DeletionDate as local time to seconds, for ordering
  int64_t info_time_ns = 0;     // when the info was written: orders items of the same second

  std::string FilePath() const { return trash_dir + "/files/" + name; }
  std::string InfoPath() const { return trash_dir + "/info/" + name + ".trashinfo"; }
};

// Where the trash folders are. CurrentTrashPlaces reads the environment and
// the mount table; tests may name other folders as volume tops.
struct TrashPlaces {
  std::string data_home;  // $XDG_DATA_HOME, else $HOME/.local/share
  std::vector<std::string>
      mount_points;  // volume tops; the longest that holds a path is its volume
  uid_t uid = 0;
  // File where counts keep what they learnt of info records for the next
  // process ($XDG_CACHE_HOME/quorl/trash-records); empty: kept in memory only.
  std::string record_file;
};
TrashPlaces CurrentTrashPlaces();

// Percent-encoding of Path values: every byte but letters, digits, "-._~"
// and "/" becomes %XX, so blanks, newlines and UTF-8 survive the line format.
std::string EncodeTrashPath(const std::string& path);
// Decodes %XX; false for a %00 or a malformed escape.
bool DecodeTrashPath(const std::string& text, std::string* path);

// Moves a file, link or folder into the trash of its volume. The item's name
// in the trash is stored in *trash_name (and its trash folder in *trash_dir)
// when given.
int MoveToTrash(const std::string& path, const TrashPlaces& places,
                std::string* trash_dir = nullptr, std::string* trash_name = nullptr);

// The trash folders that exist: the home trash first, then those of volumes.
struct TrashFolder {
  std::string dir, top_dir, volume;
  bool home = false;
  std::string record_file;  // as in TrashPlaces
};
std::vector<TrashFolder> FindTrashFolders(const TrashPlaces& places);

// Appends the items of every trash folder (or of one) to `items`. Items
// whose file or info is missing are left out. with_sizes off skips folder
// sizes (0), which otherwise come from directorysizes or a walk.
void ListTrash(const TrashPlaces& places, std::vector<TrashItem>& items, bool with_sizes = true);
void ListTrashFolder(const TrashFolder& folder, std::vector<TrashItem>& items,
                     bool with_sizes = true);
// The listing's count and total size of one trash folder, added to *count
// and *size, without making its items (no dates, no former paths).
// Whether an info record makes an item is remembered per record, keyed on
// its identity (device, inode, size, modify and change times to the
// nanosecond), so a later count reads only records that are new or changed;
// records changed within the last few seconds are read every time, and a
// listing leaves what it read for the next count. What is remembered follows
// the records present and the trash folders found. With the folder's
// record_file, it is also written there after a count or listing that
// changed it, and a process reads that file before its first count.
void CountTrashFolder(const TrashFolder& folder, int64_t* count, int64_t* size);
// True when the folder holds one item the listing would show.
bool TrashFolderHasItems(const TrashFolder& folder);

// Forgets every remembered verdict in memory (the record file stays): the
// next count starts as the first of a process.
void ForgetTrashRecords();
// What counts and listings did with info records, for tests and benchmarks:
// records read since the process started, verdicts remembered now.
struct TrashRecordStats {
  int64_t read = 0;
  int64_t remembered = 0;
};
TrashRecordStats CurrentTrashRecordStats();
// The clock a record's age is judged by, in seconds since the epoch (tests
// and benchmarks move it); null: the real clock.
void SetTrashRecordClock(int64_t (*now)());

// The record file: "QTRR", version, then per trash folder its path and its
// records (name, identity, verdict), all integers little-endian. A reader
// refuses the whole file on anything it does not know or that overruns it.
constexpr char kTrashRecordMagic[4] = {'Q', 'T', 'R', 'R'};
constexpr uint32_t kTrashRecordVersion = 1;
constexpr size_t kMaxTrashRecordFile = 64u << 20;
struct TrashRecord {
  std::string name;
  uint64_t device = 0, inode = 0, size = 0;
  int64_t mtime_s = 0, mtime_ns = 0, ctime_s = 0, ctime_ns = 0;
  bool valid = false;  // the record holds a Path
  bool operator==(const TrashRecord&) const = default;
};
struct TrashFolderRecords {
  std::string dir;
  std::vector<TrashRecord> records;
  bool operator==(const TrashFolderRecords&) const = default;
};
// The fields of one .trashinfo record's text (of its "[Trash Info]" group,
// the first of each): false without a Path. Removable volumes carry these
// records, so the text is outside input.
bool ParseTrashInfo(std::string_view text, std::string* path_text, std::string* date_text);
bool ParseTrashRecordFile(const void* data, size_t size, std::vector<TrashFolderRecords>* folders);
std::string BuildTrashRecordFile(const std::vector<TrashFolderRecords>& folders);

// Moves the item back to its former path. Never replaces: EEXIST when
// something exists there now. EINVAL when the recorded Path was refused;
// missing parent folders are made again.
int RestoreTrashItem(const TrashItem& item);

// Removes the item (a folder with all it holds) and its info for good.
int DeleteTrashItem(const TrashItem& item);

// Removes everything in one trash folder: files, infos and the size cache.
int EmptyTrashFolder(const TrashFolder& folder);

// Disk usage of a file or folder in bytes (512-byte blocks, links not followed).
int64_t DiskUsage(const std::string& path);

}  // namespace platform
