/*
 * Checks the text made for sizes, packed dates and counts. Each size row is formatted twice, first
 * with no settings installed and then with an SI object installed through SetModelSettings, so one
 * table shows which formats follow that setting. That pointer is shared by later calls, so every
 * installation is paired with a reset to null.
 */
#include <gtest/gtest.h>

#include "PrintPString.h"
#include "filemanager/model/ModelSettings.h"
#include "filemanager/model/PackedDate.h"
#include "filemanager/model/SizeText.h"

namespace {

class SI : public ModelSettings {
 public:
  int32_t UseSIForSizes() const override { return 1; }
};

struct SizeCase {
  uint64_t value;
  uint8_t format, commas, suffix;
  const char* text;     // use_SI_for_sizes 0
  const char* si_text;  // use_SI_for_sizes 1
};

TEST(SizeText, Ladders) {
  // The top bit is no part of the size: top | 1536 reads as 1536 and gives "1.536 KB". The two
  // highest values, ~0 and ~1, give empty text.
  const uint64_t top = uint64_t(1) << 63;
  // Format 2 divides by 1000 and format 3 by 1024, while format 1 follows the setting: 1500 is
  // "1.465 KB" without SI and "1.5 KB" with it. One byte below 1 MiB stays "1,023 KB" and isn't
  // rounded up to 1,024.
  const SizeCase cases[] = {
      {1500, 2, 1, 1, "1.5 KB", "1.5 KB"},
      {1500, 3, 1, 1, "1.465 KB", "1.465 KiB"},
      {1500, 1, 1, 1, "1.465 KB", "1.5 KB"},
      {1023, 1, 1, 1, "1,023 B", "1,023 B"},
      {1023, 1, 0, 0, "1023", "1023"},
      {1024, 3, 1, 1, "1 KB", "1 KiB"},
      {uint64_t(1) << 20, 2, 1, 1, "1.048 MB", "1.048 MB"},
      {uint64_t(1) << 20, 3, 1, 1, "1 MB", "1 MiB"},
      {(uint64_t(1) << 20) - 1, 3, 1, 1, "1,023 KB", "1,023 KiB"},
      {5, 5, 1, 1, "0.005 KB", "0.005 KB"},
      {2000000000, 5, 1, 1, "2,000,000 KB", "2,000,000 KB"},
      {123456, 4, 1, 0, "123,456", "123,456"},
      {123456, 6, 1, 1, "120.6 KB", "120.6 KiB"},
      {uint64_t(1) << 51, 1, 1, 1, "", ""},
      {(uint64_t(1) << 50) - 1, 2, 1, 1, "1,125 TB", "1,125 TB"},
      {uint64_t(1) << 51, 12, 0, 1, "2048 TB", "2048 TiB"},
      {top | 1536, 2, 1, 1, "1.536 KB", "1.536 KB"},
      {~uint64_t(0), 4, 1, 1, "", ""},
      {~uint64_t(1), 4, 1, 1, "", ""},
      {1500, 13, 1, 1, "", ""},
  };
  SI si;
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFileSize(c.value, c.format, c.commas, c.suffix), c.text) << c.value;
    SetModelSettings(&si);
    EXPECT_EQ(FormatFileSize(c.value, c.format, c.commas, c.suffix), c.si_text) << c.value;
    // Taken out at once, so that the next row's first check runs without SI.
    SetModelSettings(nullptr);
  }
}

TEST(SizeText, GlobalOptionsAndBytesFlag) {
  bool in_bytes = false;
  EXPECT_EQ(FormatFileSize(1000, 0, 255, 255, &in_bytes), "1,000 B");
  EXPECT_TRUE(in_bytes);
  // The flag is written on every call, so it must go back to false here after the previous call
  // set it.
  EXPECT_EQ(FormatFileSize(4096, 0, 255, 255, &in_bytes), "4 KB");
  EXPECT_FALSE(in_bytes);
}

TEST(DateText, Formats) {
  const uint32_t d = PackDateTime(2022, 3, 5, 14, 7, 9);
  // With format 11, negative minutes fall back on the days; otherwise 130 minutes are cut to 2
  // whole hours.
  struct Case {
    uint8_t format;
    int16_t days, minutes;
    const char* text;
  } cases[] = {
      {1, 0, 0, "2022-03-05 14:07:09"},
      {2, 0, 0, "2022/03/05 14:07:09"},
      {3, 0, 0, "03-05-2022 14:07:09"},
      {4, 0, 0, "03/05/2022 14:07:09"},
      {5, 0, 0, "05-03-2022 14:07:09"},
      {6, 0, 0, "05/03/2022 14:07:09"},
      {7, 0, 0, " 14:07:09"},
      {0, 0, 0, "2022-03-05 14:07:09"},
      {10, 0, 5, "Today"},
      {10, 1, -1, "Yesterday"},
      {10, 12, -1, "-12 days"},
      {11, 0, 45, "45 minutes ago"},
      {11, 0, 130, "2 hours ago"},
      {11, 1, -1, "Yesterday"},
      {11, 3, -1, "3 days ago"},
      {11, 0, -1, "Today"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FormatFileDate(d, c.days, c.minutes, c.format), c.text) << int(c.format);
  EXPECT_EQ(FormatFileDate(0xFFFFFFFF, 0, 0, 1), "");
}

TEST(CountText, Grouping) {
  EXPECT_EQ(FormatCount(1234567, true), "1,234,567");
  EXPECT_EQ(FormatCount(123, true), "123");
  EXPECT_EQ(FormatCount(~uint64_t(0), true), "");
  // Just the all-ones count is blank; one less still prints in full, unlike in FormatFileSize.
  EXPECT_EQ(FormatCount(~uint64_t(1), false), "18446744073709551614");
}

}  // namespace
