// A one-off save of a folder of 100,000 records (five tags each) in a fresh
// process, so the buffer's pages are touched for the first time, as when a
// window closes a large folder. Prints the milliseconds of turning the
// records into bytes (the part the goal is about), first as wall time, then
// as the thread's CPU time (page faults included; steadier on a busy
// machine), then the wall time of writing the file.
//   quorl_bench_save FILE          the store's way (Folder::Flatten)
//   quorl_bench_save FILE --heap   a heap buffer cleared first, for comparison
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "filemanager/model/Folder.h"
#include "framework/support/PString.h"

namespace {

double CpuMilliseconds() {
  struct timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double Milliseconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - since)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s FILE [--heap]\n", argv[0]);
    return 2;
  }
  const bool heap = argc > 2 && strcmp(argv[2], "--heap") == 0;
  auto* folder = new Folder("/photos", nullptr);
  for (int32_t i = 0; i < 100000; i++) {
    FileRecord* record = folder->AddRecord(FormatString("IMG_%06d.jpg", i).Text());
    record->recorded_size = uint64_t(i) * 1000;
    record->SetStringTag("Comment", 0, "Holiday");
    record->SetStringTag("Title", 0x800, "Beach");
    record->SetIntTag("Rating", 0x322, i % 5);
    record->SetIntTag("Year", 0x800, 2026);
    record->SetDoubleTag("Gain", 0x803, 0.5);
  }
  const double cpu_start = CpuMilliseconds();
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<PBuffer> buffer;
  {
    FileTagLocker lock;
    if (heap) {
      buffer = std::make_unique<PBuffer>();
      if (buffer->Reserve(folder->FlattenedSize() + 2048, 0)) folder->WriteData(*buffer);
    } else {
      buffer.reset(folder->Flatten());
    }
  }
  const double flatten = Milliseconds(start);
  const double flatten_cpu = CpuMilliseconds() - cpu_start;
  if (!buffer || buffer->Position() == 0) return 1;
  const auto write_start = std::chrono::steady_clock::now();
  if (buffer->WriteToFile(argv[1]) != kOk) return 1;
  printf("%.2f %.2f %.2f\n", flatten, flatten_cpu, Milliseconds(write_start));
  folder->Release();
  return 0;
}
