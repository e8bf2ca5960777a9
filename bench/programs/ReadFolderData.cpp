// Reading a large folder's data cold, as a window opening the folder does.
//   quorl_bench_folderdata --make FILE RECORDS   writes a folder.dat of that
//                                                many records shaped as users
//                                                tag files: 0 to 9 tags each,
//                                                their texts all different
//   quorl_bench_folderdata FILE [READS]          reads it READS times (default
//                                                1), the folder released after
//                                                each, so every read meets
//                                                memory it has not touched
// A read prints one line: the records read, then the milliseconds of
// turning the bytes into records as wall time and as the thread's CPU time
// (page faults included), then the nanoseconds of CPU time per record, all
// of it, in user space and in the kernel (mostly clearing fresh pages; in a
// virtual machine also the host's backing them), then the milliseconds of
// CPU time of loading the file's bytes before, as the store does; then the
// whole read from the file, loading and turning into records: its wall time
// in milliseconds, and its wall and CPU time per record in nanoseconds (what
// a cold read is judged on: the disk's part is wall time).
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "filemanager/model/Folder.h"
#include "framework/support/PString.h"

namespace {

// The thread's user and system CPU time so far, in milliseconds.
void UserSystemMilliseconds(double* user, double* system) {
  struct rusage usage;
  getrusage(RUSAGE_THREAD, &usage);
  *user = double(usage.ru_utime.tv_sec) * 1e3 + double(usage.ru_utime.tv_usec) / 1e3;
  *system = double(usage.ru_stime.tv_sec) * 1e3 + double(usage.ru_stime.tv_usec) / 1e3;
}

double CpuMilliseconds() {
  struct timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

int Make(const char* file, int32_t records) {
  auto* folder = new Folder("/photos", nullptr);
  // A fixed sequence (not the C library's generator, whose numbers differ
  // between systems), so that every run writes the same file.
  uint32_t state = 2026;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  for (int32_t i = 0; i < records; i++) {
    FileRecord* record = folder->AddRecord(FormatString("IMG_%07d.jpg", i).Text());
    record->recorded_size = uint64_t(i) * 1000;
    const uint32_t tags = next() % 10;
    for (uint32_t t = 0; t < tags; t++) {
      switch (t) {
        case 0:
          record->SetIntTag("Rating", 0x322, int64_t(next() % 6));
          break;
        case 1:
          record->SetStringTag("Comment", 0, FormatString("Holiday %u by the sea", next()).Text());
          break;
        case 2:
          record->SetStringTag("Title", 0x800, FormatString("Beach %u", next()).Text());
          break;
        case 3:
          record->SetIntTag("Year", 0x800, 1990 + int64_t(next() % 36));
          break;
        case 4:
          record->SetDoubleTag("Gain", 0x803, double(next() % 1000) / 100.0);
          break;
        case 5:
          record->SetStringTag("Artist", 0x800, FormatString("Artist %u", next() % 50000).Text());
          break;
        case 6:
          record->SetStringTag("Keywords", 0, FormatString("trip;%u;family", next()).Text());
          break;
        case 7:
          record->SetStringTag("Place", 0x800, FormatString("Town %u", next()).Text());
          break;
        default:
          record->SetIntTag("Number", 0x800, int64_t(next()));
          break;
      }
    }
  }
  PBuffer buffer;
  {
    FileTagLocker lock;
    folder->WriteData(buffer);
  }
  folder->Release();
  return buffer.WriteToFile(file) == kOk ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "--make") == 0) return Make(argv[2], atoi(argv[3]));
  if (argc < 2 || argv[1][0] == '-') {
    fprintf(stderr, "usage: %s --make FILE RECORDS | %s FILE [READS]\n", argv[0], argv[0]);
    return 2;
  }
  const int32_t reads = argc > 2 ? atoi(argv[2]) : 1;
  for (int32_t i = 0; i < reads; i++) {
    const auto whole_start = std::chrono::steady_clock::now();
    const double load_start = CpuMilliseconds();
    PBuffer* data = ReadFolderDataFile(argv[1]);
    if (!data) return 1;
    const double load = CpuMilliseconds() - load_start;
    auto* folder = new Folder("/photos", nullptr);
    double user_start, system_start;
    UserSystemMilliseconds(&user_start, &system_start);
    const double cpu_start = CpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    const int32_t result = folder->ReadData(data);
    const double wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuMilliseconds() - cpu_start;
    const double whole_wall =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - whole_start)
            .count();
    double user, system;
    UserSystemMilliseconds(&user, &system);
    const int32_t records = folder->CountRecords();
    folder->Release();
    if (result != 0 || records == 0) return 1;
    printf("%d %.3f %.3f %.1f %.1f %.1f %.3f %.3f %.1f %.1f\n", records, wall, cpu,
           cpu * 1e6 / records, (user - user_start) * 1e6 / records,
           (system - system_start) * 1e6 / records, load, whole_wall, whole_wall * 1e6 / records,
           (load + cpu) * 1e6 / records);
  }
  return 0;
}
