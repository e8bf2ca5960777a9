#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/Folder.h"
#include "framework/storage/PBuffer.h"

// A large folder's cache: 100,000 records of 5 tags (about 10 MB). Goals:
// reading within 30 ms, and in time linear in the records up to 1,000,000;
// writing within 80 ms, joining 100,000 listed entries to their records
// within 150 ms.
namespace {

constexpr int32_t kRecords = 100000;

PString Name(int32_t i) {
  return FormatString("IMG_%06d.jpg", i);
}

Folder* MakeLargeFolder(int32_t records) {
  auto* folder = new Folder("/photos", nullptr);
  for (int32_t i = 0; i < records; i++) {
    FileRecord* record = folder->AddRecord(Name(i).Text());
    record->recorded_size = uint64_t(i) * 1000;
    record->SetStringTag("Comment", 0, "Holiday");
    record->SetStringTag("Title", 0x800, "Beach");
    record->SetIntTag("Rating", 0x322, i % 5);
    record->SetIntTag("Year", 0x800, 2026);
    record->SetDoubleTag("Gain", 0x803, 0.5);
  }
  return folder;
}

PBuffer MakeFolderBytes(int32_t records) {
  Folder* folder = MakeLargeFolder(records);
  PBuffer buffer;
  folder->WriteData(buffer);
  buffer.capacity = buffer.Position();
  folder->Release();
  return buffer;
}

PBuffer& LargeFolderBytes() {
  static PBuffer bytes = MakeFolderBytes(kRecords);
  return bytes;
}

PBuffer& MillionFolderBytes() {
  static PBuffer bytes = MakeFolderBytes(1000000);
  return bytes;
}

void ReadFolderData(benchmark::State& state) {
  const PBuffer& bytes = state.range(0) == kRecords ? LargeFolderBytes() : MillionFolderBytes();
  // One read first, untimed: the first in a process also waits for the
  // kernel to hand over fresh pages (about the same per record at every
  // size), which would otherwise weigh on a large folder's few iterations
  // alone.
  {
    auto* folder = new Folder("/photos", nullptr);
    folder->ReadData(new PBuffer(bytes));
    folder->Release();
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto* copy = new PBuffer(bytes);
    auto* folder = new Folder("/photos", nullptr);
    state.ResumeTiming();
    benchmark::DoNotOptimize(folder->ReadData(copy));
    state.PauseTiming();
    folder->Release();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes.Capacity());
}
BENCHMARK(ReadFolderData)->Arg(kRecords)->Arg(1000000)->Unit(benchmark::kMillisecond);

double ThreadCpuNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// The bytes written to a file of their own, read back as the store reads a
// folder's data. Removed when the program ends.
class FolderFile {
 public:
  explicit FolderFile(const PBuffer& bytes)
      : path_((std::filesystem::temp_directory_path() /
               ("quorl-folderdata-" + std::to_string(getpid()) + "-" +
                std::to_string(bytes.Capacity()) + ".dat"))
                  .string()) {
    PBuffer copy(bytes);
    copy.SetPosition(copy.Capacity());
    if (copy.WriteToFile(path_.c_str()) != kOk) path_.clear();
  }
  ~FolderFile() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  const char* Path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// One cold read: the file loaded as the store loads it, then the read
// timed alone: the thread's CPU time in nanoseconds (the kernel's clearing
// of fresh pages included) added to *took. The folder is the caller's.
Folder* TimedRead(const FolderFile& file, double* took) {
  PBuffer* data = ReadFolderDataFile(file.Path());
  auto* folder = new Folder("/photos", nullptr);
  const double start = ThreadCpuNanoseconds();
  benchmark::DoNotOptimize(folder->ReadData(data));
  *took += ThreadCpuNanoseconds() - start;
  return folder;
}

// Linear in the records: each iteration reads 1,000,000 records once and
// 100,000 ten times, in turns, so that both sizes meet the same load on a
// shared machine; every read loads its file. The ten folders of 100,000 are
// all kept until the tenth is read, as the million's records are kept
// until its read ends: both sides then take as much fresh memory from the
// kernel. (Released one by one, each small read was handed the pages the
// one before had just given back, still backed and warm, and only the
// large read paid for fresh ones: half of the cost per record it was
// judged on was the machine's.) The counter is the median over the
// iterations of the cost per record at a million over that at 100,000.
void ReadFolderDataLinearity(benchmark::State& state) {
  static const FolderFile small(LargeFolderBytes());
  static const FolderFile large(MillionFolderBytes());
  if (!*small.Path() || !*large.Path()) {
    state.SkipWithError("no room for the files");
    return;
  }
  double ignored = 0;
  TimedRead(small, &ignored)->Release();
  TimedRead(large, &ignored)->Release();
  std::vector<double> ratios, small_costs, large_costs;
  for (auto _ : state) {
    double small_ns = 0, large_ns = 0;
    if (ratios.size() % 2) TimedRead(large, &large_ns)->Release();
    Folder* smalls[10];
    for (Folder*& folder : smalls) folder = TimedRead(small, &small_ns);
    for (Folder* folder : smalls) folder->Release();
    if (ratios.size() % 2 == 0) TimedRead(large, &large_ns)->Release();
    ratios.push_back(large_ns / small_ns);
    small_costs.push_back(small_ns / (10.0 * kRecords));
    large_costs.push_back(large_ns / 1e6);
  }
  auto median = [](std::vector<double>& values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
  };
  state.counters["per_record_ratio"] = median(ratios);
  state.counters["ns_per_record_100k"] = median(small_costs);
  state.counters["ns_per_record_1M"] = median(large_costs);
}
BENCHMARK(ReadFolderDataLinearity)->Iterations(5)->Unit(benchmark::kMillisecond);

void WriteFolderData(benchmark::State& state) {
  Folder folder("/photos", nullptr);
  folder.ReadData(new PBuffer(LargeFolderBytes()));
  for (auto _ : state) {
    PBuffer buffer(folder.FlattenedSize() + 2048);
    folder.WriteData(buffer);
    benchmark::DoNotOptimize(buffer.Position());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * LargeFolderBytes().Capacity());
}
BENCHMARK(WriteFolderData)->Unit(benchmark::kMillisecond);

// The store's save: every iteration flattens into pages mapped for it and
// unmapped after, so each is a one-off save touching fresh pages (goal:
// 40 ms for the 100,000 records).
void FlattenFolderOnce(benchmark::State& state) {
  Folder folder("/photos", nullptr);
  folder.ReadData(new PBuffer(LargeFolderBytes()));
  for (auto _ : state) {
    FileTagLocker lock;
    std::unique_ptr<PBuffer> buffer(folder.Flatten());
    benchmark::DoNotOptimize(buffer->Position());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * LargeFolderBytes().Capacity());
}
BENCHMARK(FlattenFolderOnce)->Unit(benchmark::kMillisecond);

void JoinEntriesToRecords(benchmark::State& state) {
  Folder folder("/photos", nullptr);
  folder.ReadData(new PBuffer(LargeFolderBytes()));
  std::vector<FileEntry> entries(kRecords);
  // The listing comes in another order than the records.
  for (int32_t i = 0; i < kRecords; i++) {
    entries[size_t(i)].SetName(Name((i * 7919) % kRecords).Text());
  }
  for (auto _ : state) {
    int32_t found = 0;
    for (FileEntry& entry : entries) {
      entry.record = folder.FindRecord(entry.name);
      found += entry.record != nullptr;
    }
    if (found != kRecords) state.SkipWithError("records missing");
  }
}
BENCHMARK(JoinEntriesToRecords)->Unit(benchmark::kMillisecond);

}  // namespace
