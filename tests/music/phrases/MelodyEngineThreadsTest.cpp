#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/support/Random.h"
#include "music/phrases/melody/MelodyEngine.h"

namespace {

// Engines are built and reseeded on several threads while another thread
// draws from the global generator: every engine still gets seeds, and the
// run is clean under ThreadSanitizer.
TEST(MelodyEngineThreads, ConstructAndReseedBesideGlobalDraws) {
  RandomState saved;
  RandomSaveState(&saved);
  constexpr int kRounds = 200;
  std::atomic<int> seeded{0};
  auto build = [&seeded] {
    for (int i = 0; i < kRounds; i++) {
      MelodyEngine e;
      e.sections.AddItem(new MotiveSection());
      e.Reseed();
      if (e.seed[0] != 0 || e.seed[1] != 0) seeded++;
    }
  };
  uint64_t drawn = 0;
  std::thread a(build);
  std::thread b(build);
  std::thread c([&drawn] {
    for (int i = 0; i < 4 * kRounds; i++) drawn ^= RandomUInt32() + RandomUInt64();
  });
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(seeded.load(), 2 * kRounds);
  RandomRestoreState(&saved);
}

}  // namespace
