// Reading a large folder's data cold, as a window opening the folder does.
//   quorl_bench_folderdata --make FILE RECORDS   writes a folder.dat of that
//                                                many records, five tags each
//   quorl_bench_folderdata FILE [READS]          reads it READS times (default
//                                                1), the folder released after
//                                                each, so every read meets
//                                                memory it has not touched
// A read prints one line: the records read, then the milliseconds of
// turning the bytes into records as wall time and as the thread's CPU time
// (page faults included), then the nanoseconds of CPU time per record, all
// of it, in user space and in the kernel (mostly clearing fresh pages; in a
// virtual machine also the host's backing them), then the milliseconds of
// CPU time of loading the file's bytes before, as the store does.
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
  for (int32_t i = 0; i < records; i++) {
    FileRecord* record = folder->AddRecord(FormatString("IMG_%07d.jpg", i).Text());
    record->recorded_size = uint64_t(i) * 1000;
    record->SetStringTag("Comment", 0, "Holiday");
    record->SetStringTag("Title", 0x800, "Beach");
    record->SetIntTag("Rating", 0x322, i % 5);
    record->SetIntTag("Year", 0x800, 2026);
    record->SetDoubleTag("Gain", 0x803, 0.5);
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
    double user, system;
    UserSystemMilliseconds(&user, &system);
    const int32_t records = folder->CountRecords();
    folder->Release();
    if (result != 0 || records == 0) return 1;
    printf("%d %.3f %.3f %.1f %.1f %.1f %.3f\n", records, wall, cpu, cpu * 1e6 / records,
           (user - user_start) * 1e6 / records, (system - system_start) * 1e6 / records, load);
  }
  return 0;
}
