#include <gtest/gtest.h>

#include <cstring>

#include "framework/support/FourCC.h"

TEST(FourCC, ByteOrders) {
  // Written little-endian, a framework tag reads backwards and a chunk tag forwards.
  uint32_t framework = FrameworkTag("PMSG");
  uint32_t chunk = ChunkTag("FOLD");
  char a[4], b[4];
  std::memcpy(a, &framework, 4);
  std::memcpy(b, &chunk, 4);
  EXPECT_EQ(std::string(a, 4), "GSMP");
  EXPECT_EQ(std::string(b, 4), "FOLD");
  EXPECT_EQ(FrameworkTag("PMSG"), uint32_t('PMSG'));
}
