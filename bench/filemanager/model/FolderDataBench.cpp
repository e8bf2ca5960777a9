#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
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

void ReadFolderData(benchmark::State& state) {
  static PBuffer million;
  if (state.range(0) != kRecords && million.Position() == 0) million = MakeFolderBytes(1000000);
  const PBuffer& bytes = state.range(0) == kRecords ? LargeFolderBytes() : million;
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
