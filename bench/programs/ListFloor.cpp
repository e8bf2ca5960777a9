// The least a listing of a folder can do, for the listing rows of
// bench/compare.sh to be judged against: the folder read with getdents64,
// one statx per entry (the same fields and flags the file manager asks for)
// and one more for a link's target, and each entry's three dates (made,
// written, read) packed as local calendar fields. It keeps nothing: every
// entry is printed as it is met, in the line quorl_bench_list prints (name,
// size, modification time in whole seconds read back from the packed date,
// kind), so both write the same bytes. Links nothing of ours.
//   quorl_bench_list_floor FOLDER
//   quorl_bench_list_floor FOLDER --keep BYTES
// With --keep it also keeps every entry as a record of BYTES bytes (name,
// sizes, dates, identity, flags; the rest zero) in fresh memory made ready a
// megabyte at a time, as the listing's array is. Not the floor the listing is
// judged by: it shows what holding the output in memory costs beside it.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/programs/ListingLine.h"

namespace {

struct Dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

constexpr unsigned kMask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_SIZE | STATX_BLOCKS |
                           STATX_INO | STATX_ATIME | STATX_MTIME | STATX_CTIME | STATX_BTIME;
constexpr int kFlags = AT_STATX_DONT_SYNC | AT_NO_AUTOMOUNT;

// The zone's offset at a time. What the output needs of the zone is one
// offset per distinct day met, exact on every second: so the zone is asked
// at the first and last second of each day met, and a day whose two answers
// differ (a change of offset falls on it) is asked again for every time met
// on it. Days are kept in a table that grows with them, so no day is asked
// twice whatever the spread of the dates.
long AskZone(int64_t seconds) {
  const time_t t = time_t(seconds);
  struct tm fields;
  return localtime_r(&t, &fields) ? fields.tm_gmtoff : 0;
}

// 2^64 over the golden ratio: a multiply by it spreads nearby values over
// all the bits (the days over the table's slots, a kept record's identity).
constexpr uint64_t kGoldenSpread = 0x9E3779B97F4A7C15ull;

class DayTable {
 public:
  struct Day {
    int64_t day;
    long offset;
    bool whole;
  };
  // The day's entry, asked of the zone the first time the day is met.
  const Day& Find(int64_t day) {
    if ((used_ + 1) * 2 > days_.size()) Grow();
    const size_t mask = days_.size() - 1;
    for (size_t i = size_t(uint64_t(day) * kGoldenSpread >> 20) & mask;; i = (i + 1) & mask) {
      Day& d = days_[i];
      if (d.day == day) return d;
      if (d.day == kNone) {
        d.day = day;
        d.offset = AskZone(day * 86400);
        d.whole = AskZone(day * 86400 + 86399) == d.offset;
        ++used_;
        return d;
      }
    }
  }

 private:
  static constexpr int64_t kNone = INT64_MIN;
  void Grow() {
    std::vector<Day> old(days_.empty() ? 256 : days_.size() * 2, Day{kNone, 0, false});
    old.swap(days_);
    used_ = 0;
    const size_t mask = days_.size() - 1;
    for (const Day& o : old) {
      if (o.day == kNone) continue;
      size_t i = size_t(uint64_t(o.day) * kGoldenSpread >> 20) & mask;
      while (days_[i].day != kNone) i = (i + 1) & mask;
      days_[i] = o;
      ++used_;
    }
  }
  std::vector<Day> days_;
  size_t used_ = 0;
};

DayTable day_table;

long ZoneOffset(int64_t seconds) {
  const int64_t day = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  const DayTable::Day& d = day_table.Find(day);
  return d.whole ? d.offset : AskZone(seconds);
}

uint32_t Clamp(int64_t v, int64_t lo, int64_t hi) {
  return uint32_t(v < lo ? lo : v > hi ? hi : v);
}

// Year - 1970 in bits 26..31, month 22..25, day 17..21, hour 12..16,
// minute 6..11, second 0..5; years clamped to 1970..2033.
uint32_t PackLocal(int64_t seconds) {
  const int64_t local = seconds + ZoneOffset(seconds);
  int64_t days = local >= 0 ? local / 86400 : (local - 86399) / 86400;
  const int64_t rest = local - days * 86400;
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = unsigned(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = int64_t(yoe) + era * 400 + (month <= 2);
  return (Clamp(year, 1970, 2033) - 1970) << 26 | Clamp(month, 1, 12) << 22 |
         Clamp(day, 1, 31) << 17 | Clamp(rest / 3600, 0, 23) << 12 |
         Clamp(rest / 60 % 60, 0, 59) << 6 | Clamp(rest % 60, 0, 59);
}

char out_buffer[1 << 16];
size_t out_used = 0;

void Emit(const char* name, size_t length, uint64_t size, uint32_t modified, char kind) {
  if (out_used + length + 64 > sizeof out_buffer) {
    fwrite(out_buffer, 1, out_used, stdout);
    out_used = 0;
  }
  memcpy(out_buffer + out_used, name, length);
  out_used += length;
  out_buffer[out_used++] = ' ';
  out_used += WriteDecimal(size, out_buffer + out_used);
  out_buffer[out_used++] = ' ';
  out_used += WriteDecimal(uint64_t(PackedToSeconds(modified)), out_buffer + out_used);
  out_buffer[out_used++] = ' ';
  out_buffer[out_used++] = kind;
  out_buffer[out_used++] = '\n';
}

// The kept records: reserved for a guess of the count, grown by remapping,
// made ready a megabyte at a time as they are written.
class KeptRecords {
 public:
  explicit KeptRecords(size_t record_bytes) : record_(record_bytes) {}
  ~KeptRecords() {
    if (base_) munmap(base_, reserved_);
  }
  // False when the memory cannot be had.
  bool Keep(const char* name, size_t length, uint64_t size, uint64_t disk, uint32_t dates[3],
            uint64_t identity, uint32_t flags) {
    if ((count_ + 1) * record_ > reserved_ && !Grow()) return false;
    char* r = base_ + count_ * record_;
    if (count_ * record_ + record_ > ready_) {
      const size_t to = ready_ + kReadyBytes < reserved_ ? ready_ + kReadyBytes : reserved_;
      madvise(base_ + ready_, to - ready_, MADV_POPULATE_WRITE);
      ready_ = to;
    }
    ++count_;
    memset(r, 0, record_);
    // The name inline in what the record has beyond its 48 bytes of fields.
    const size_t room = record_ - kFieldBytes;
    memcpy(r + kFieldBytes, name, length < room ? length : room - 1);
    memcpy(r, &size, 8);
    memcpy(r + 8, &disk, 8);
    memcpy(r + 16, dates, 12);
    memcpy(r + 28, &flags, 4);
    memcpy(r + 32, &identity, 8);
    return true;
  }
  static constexpr size_t kFieldBytes = 48;

 private:
  static constexpr size_t kReadyBytes = size_t(1) << 20;
  bool Grow() {
    const size_t bytes = reserved_ ? reserved_ * 2 : size_t(64) << 20;
    void* p =
        base_ ? mremap(base_, reserved_, bytes, MREMAP_MAYMOVE)
              : mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    base_ = static_cast<char*>(p);
    reserved_ = bytes;
    return true;
  }
  size_t record_;
  char* base_ = nullptr;
  size_t reserved_ = 0, ready_ = 0, count_ = 0;
};

char Kind(uint32_t mode) {
  switch (mode & S_IFMT) {
    case S_IFDIR: return 'd';
    case S_IFLNK: return 'l';
    case S_IFIFO: return 'p';
    case S_IFSOCK: return 's';
    case S_IFCHR: return 'c';
    case S_IFBLK: return 'b';
    default: return 'f';
  }
}

}  // namespace

int main(int argc, char** argv) {
  size_t keep = 0;
  if (argc == 4 && strcmp(argv[2], "--keep") == 0) keep = strtoul(argv[3], nullptr, 10);
  if (argc != 2 && !(argc == 4 && keep >= KeptRecords::kFieldBytes + 16)) {
    fprintf(stderr, "usage: %s FOLDER [--keep BYTES (64 or more)]\n", argv[0]);
    return 2;
  }
  KeptRecords kept(keep);
  const int fd = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 1;
  static char buffer[1 << 16];
  uint32_t checksum = 0;  // every packed date is used, so none is left out
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (got < 0) return 1;
    if (got == 0) break;
    for (long pos = 0; pos < got;) {
      const auto* d = reinterpret_cast<const Dirent64*>(buffer + pos);
      pos += d->d_reclen;
      const char* name = d->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
      struct statx sx;
      if (statx(fd, name, AT_SYMLINK_NOFOLLOW | kFlags, kMask, &sx) != 0) continue;
      bool folder = S_ISDIR(sx.stx_mode);
      if (S_ISLNK(sx.stx_mode)) {
        struct statx target;
        folder = statx(fd, name, kFlags, kMask, &target) == 0 && S_ISDIR(target.stx_mode);
      }
      // The three dates, each converted once where two share a second.
      const int64_t written = sx.stx_mtime.tv_sec;
      const int64_t born = (sx.stx_mask & STATX_BTIME) ? sx.stx_btime.tv_sec : written;
      const int64_t read = sx.stx_atime.tv_sec;
      const uint32_t modified = PackLocal(written);
      const uint32_t created = born == written ? modified : PackLocal(born);
      const uint32_t accessed = read == written ? modified : read == born ? created : PackLocal(read);
      checksum += created ^ accessed;
      const size_t length = strlen(name);
      if (keep) {
        uint32_t dates[3] = {created, modified, accessed};
        const uint64_t identity = sx.stx_ino * kGoldenSpread ^ uint64_t(born);
        if (!kept.Keep(name, length, sx.stx_size, sx.stx_blocks * 512, dates, identity,
                       sx.stx_mode))
          return 1;
      }
      // A listing reads no size for a folder (or a link to one).
      Emit(name, length, folder ? UINT64_MAX : sx.stx_size, modified, Kind(sx.stx_mode));
    }
  }
  fwrite(out_buffer, 1, out_used, stdout);
  close(fd);
  return checksum == 0xFFFFFFFFu ? 3 : 0;
}
