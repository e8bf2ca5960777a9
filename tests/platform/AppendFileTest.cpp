/*
 * Checks that threads appending to one file at the same time leave whole lines, and that replacing
 * a file leaves just the new contents. Each test works in a fresh folder from mkdtemp and removes
 * it at the end. The appended lines can be rebuilt from their own prefix, so the reader needs no
 * record of what was written.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "platform/AppendFile.h"

namespace fs = std::filesystem;

TEST(AppendFile, ConcurrentWritersProduceWholeLines) {
  std::string pattern = (fs::temp_directory_path() / "quorl-log-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, so it needs the string's writable buffer.
  fs::path dir(mkdtemp(pattern.data()));
  const std::string path = (dir / "log.txt").string();
  constexpr int kThreads = 8, kLines = 400;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop changes it while earlier threads still run.
    writers.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i) {
        // Lines of very different lengths make torn writes visible.
        std::string line = "T" + std::to_string(t) + "#" + std::to_string(i) + ":" +
                           std::string(size_t((i * 37) % 3000), char('a' + t)) + "\n";
        ASSERT_EQ(platform::AppendToFile(path.c_str(), line.data(), line.size()), 0);
      }
    });
  }
  for (auto& w : writers) w.join();

  std::ifstream in(path);
  std::string line;
  std::set<std::string> seen;
  while (std::getline(in, line)) {
    size_t hash = line.find('#'), colon = line.find(':');
    ASSERT_TRUE(line.size() > 3 && line[0] == 'T' && hash != std::string::npos &&
                colon != std::string::npos)
        << line.substr(0, 40);
    // A line starting "T3#12:" gives t = 3 and i = 12, so (12 * 37) % 3000 = 444 letters 'd' must
    // follow.
    int t = std::stoi(line.substr(1, hash - 1));
    int i = std::stoi(line.substr(hash + 1, colon - hash - 1));
    EXPECT_EQ(line.substr(colon + 1), std::string(size_t((i * 37) % 3000), char('a' + t)));
    seen.insert(line.substr(0, colon));
  }
  // Every prefix is distinct, so 8 * 400 = 3200 of them must turn up.
  EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
  fs::remove_all(dir);
}

TEST(AppendFile, ReplaceWritesWholeFile) {
  std::string pattern = (fs::temp_directory_path() / "quorl-data-XXXXXX").string();
  fs::path dir(mkdtemp(pattern.data()));
  const std::string path = (dir / "list.mvINST").string();
  ASSERT_EQ(platform::ReplaceFileContents(path.c_str(), "first version", 13), 0);
  ASSERT_EQ(platform::ReplaceFileContents(path.c_str(), "new", 3), 0);
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "new");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()),
            1);  // no temporary left
  EXPECT_NE(platform::ReplaceFileContents((dir / "missing/x").c_str(), "x", 1), 0);
  fs::remove_all(dir);
}
