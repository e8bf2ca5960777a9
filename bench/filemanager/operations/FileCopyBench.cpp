// Copying a large file and moving a large folder through the file-operation
// manager. bench/compare.sh times `cp` against our own copy program. The
// size is 1 GiB unless QUORL_COPY_BENCH_BYTES says otherwise; the files lie
// under QUORL_BENCH_DIR (default: the temporary folder).

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filemanager/operations/FileOperations.h"
#include "platform/FileTransfer.h"

namespace fs = std::filesystem;

namespace {

std::string BenchRoot() {
  const char* dir = getenv("QUORL_BENCH_DIR");
  std::string root = dir && *dir ? dir : fs::temp_directory_path().string() + "/quorl_copy_bench";
  fs::create_directories(root);
  return root;
}

int64_t CopyBytes() {
  const char* n = getenv("QUORL_COPY_BENCH_BYTES");
  return n && *n ? strtoll(n, nullptr, 10) : (int64_t(1) << 30);
}

// The source file, made once (and kept for the comparison script).
std::string BigFile() {
  std::string path = BenchRoot() + "/big.bin";
  struct stat st;
  if (stat(path.c_str(), &st) == 0 && st.st_size == CopyBytes()) return path;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::vector<char> block(1 << 20);
  for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 131 + 7);
  for (int64_t left = CopyBytes(); left > 0; left -= int64_t(block.size())) {
    block[0]++;
    out.write(block.data(), std::streamsize(std::min<int64_t>(left, int64_t(block.size()))));
  }
  return path;
}

void BM_CopyLargeFile(benchmark::State& state) {
  std::string from = BigFile();
  std::string folder = BenchRoot() + "/copy_target";
  fs::create_directories(folder);
  FileOperations ops;
  const char* sources[] = {from.c_str()};
  for (auto _ : state) {
    if (ops.Execute(COPY_FILES, sources, 1, folder.c_str(), MODE_REPLAY) != 0)
      state.SkipWithError("copy failed");
    state.PauseTiming();
    fs::remove(folder + "/big.bin");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * CopyBytes());
}
BENCHMARK(BM_CopyLargeFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A move within one device renames the folder once, whatever it holds.
void BM_MoveFolderOf10000Files(benchmark::State& state) {
  std::string root = BenchRoot() + "/move";
  fs::remove_all(root);
  fs::create_directories(root + "/a/big");
  fs::create_directories(root + "/b");
  for (int i = 0; i < 10000; ++i) std::ofstream(root + "/a/big/f" + std::to_string(i)) << i;
  FileOperations ops;
  std::string in_a = root + "/a/big", in_b = root + "/b/big";
  std::string a = root + "/a", b = root + "/b";
  bool there = false;
  for (auto _ : state) {
    const char* source = there ? in_b.c_str() : in_a.c_str();
    if (ops.Execute(MOVE_FILES, &source, 1, there ? a.c_str() : b.c_str(), MODE_REPLAY) != 0)
      state.SkipWithError("move failed");
    there = !there;
  }
  fs::remove_all(root);
}
BENCHMARK(BM_MoveFolderOf10000Files)->Unit(benchmark::kMicrosecond);

}  // namespace
