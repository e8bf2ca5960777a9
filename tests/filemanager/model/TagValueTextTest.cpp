/*
 * Checks how a tag's value becomes text and how typed text becomes a value. FormatValue is run
 * over units, column sub-formats, length limits and user number formats; ParseValue is run over
 * suffixes, malformed numbers and resolutions. The tests share a fixture with one record, and
 * mostly set the tag "T" again for each row, so a row doesn't depend on what the one before it
 * stored. Some parsing rows install SISettings for the length of a single call.
 */
#include <gtest/gtest.h>

#include "FakeFolder.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/ModelSettings.h"
#include "filemanager/model/PackedDate.h"
#include "filemanager/model/detail/TagValueText.h"

namespace {

// Makes a column for the tag "T". The tag_kind joins a unit with a value type in the low four
// bits, 2 for integers and 3 for doubles, so 0x43 is a duration held as a double.
FileHeader TagColumn(uint16_t tag_kind, uint8_t sub_format, const char* format = "") {
  FileHeader h(kHeaderTag, 0, 80, "T", 0, sub_format, tag_kind);
  h.format = format;
  return h;
}

class TagValueText : public ::testing::Test {
 protected:
  // Declared before the record, which is given its address: members are built in this order and
  // destroyed in reverse, so the folder outlives the record.
  FakeFolder folder;
  FileRecord record{&folder, "file.wav"};
};

TEST_F(TagValueText, FormatsByUnit) {
  struct Case {
    bool is_double;
    uint16_t unit;
    // Also carries the packed resolution, width in the upper 32 bits and height in the lower. 1920
    // * 2^32 + 1080 is below 2^53, so the double holds it exactly and the cast back to int64_t
    // loses nothing.
    double value;
    // When false, FormatValue gets a null column and picks the scale itself: a distance of 0.05
    // becomes "50.000 mm", 0.5 becomes "50.000 cm" and 2500 becomes "2.500 km".
    bool with_header;
    // Picks scale and suffix, and its meaning depends on the unit: 0xC0 shows a frequency of 44100
    // as "44.100 kHz", yet gives empty text for a bitrate. For a frequency, 0x80 keeps the kHz
    // scale but drops the suffix.
    uint8_t sub_format;
    const char* text;
  } cases[] = {
      {false, kUnitNone, 42, false, 0, "42"},
      {true, kUnitNone, 2.5, false, 0, "2.500"},
      {false, kUnitFrequency, 44100, false, 0, "44100 Hz"},
      {false, kUnitFrequency, 44100, true, 0xC0, "44.100 kHz"},
      {false, kUnitFrequency, 44100, true, 0x80, "44.100"},
      {false, kUnitFrequency, 44100, true, 0x40, "44100 Hz"},
      {false, kUnitBitrate, 320000, false, 0, "320000 bps"},
      {false, kUnitBitrate, 320000, true, 0x60, "320.000 Kbps"},
      {false, kUnitBitrate, 320000, true, 0xA0, "0.320 Mbps"},
      {false, kUnitBitrate, 320000, true, 0x00, "320000"},
      {false, kUnitBitrate, 320000, true, 0xC0, ""},
      {true, kUnitDistance, 0.05, false, 0, "50.000 mm"},
      {true, kUnitDistance, 0.5, false, 0, "50.000 cm"},
      {true, kUnitDistance, 2500, false, 0, "2.500 km"},
      {true, kUnitDistance, 0.05, true, 0xE0, "0.000"},
      {true, kUnitDistance, 1, true, 0xD0, "3.281 feet"},
      {true, kUnitDistance, 1, true, 0x70, "1.000 m"},
      {false, kUnitDuration, 90, false, 0, "90 sec"},
      {true, kUnitDuration, 83.5, false, 0, "83.500 sec"},
      {true, kUnitDuration, 83.5, true, 0x50, "00:01:23.500"},
      {true, kUnitDuration, 83.5, true, 0x60, "00:01:23.50"},
      {true, kUnitDuration, 83.5, true, 0x20, "83500"},
      {true, kUnitDuration, 83.5, true, 0x10, "83.500000"},
      {true, kUnitDuration, 2.0, true, 0x90, "00:00:02:00"},
      {true, kUnitDuration, 83.5, true, 0x70, ""},
      {false, kUnitResolution, double((int64_t(1920) << 32) | 1080), false, 0, "1920x1080"},
      {false, kUnitByteSize, 1500, true, 0, "1.465 KB"},
  };
  for (const auto& c : cases) {
    FileTag* tag = c.is_double ? record.SetDoubleTag("T", c.unit, c.value)
                               : record.SetIntTag("T", c.unit, int64_t(c.value));
    FileHeader h = TagColumn(c.unit | (c.is_double ? 3 : 2), c.sub_format);
    EXPECT_EQ(tag->FormatValue(c.with_header ? &h : nullptr, 0), c.text) << c.text;
  }
  FileHeader sized = TagColumn(0x22, 0);
  // The column's own size format wins over the default: 1500 reads "1.5 KB" here, against "1.465
  // KB" in the table, where size_format isn't set.
  sized.size_format = 2;
  EXPECT_EQ(record.SetIntTag("T", kUnitByteSize, 1500)->FormatValue(&sized, 0), "1.5 KB");
  // A format without a conversion serves as a suffix here: sub-format 0x20 turns 1.5 seconds into
  // 1500, and "ms" follows after a blank.
  FileHeader ms = TagColumn(0x43, 0x20, "ms");
  EXPECT_EQ(record.SetDoubleTag("T", kUnitDuration, 1.5)->FormatValue(&ms, 0), "1500 ms");
  uint32_t date = PackDateTime(2021, 6, 1, 8, 0, 0);
  FileHeader iso = TagColumn(0x32, 0);
  iso.date_format = 1;
  EXPECT_EQ(record.SetIntTag("T", kUnitDate, date)->FormatValue(&iso, 0), "2021-06-01 08:00:00");
}

TEST_F(TagValueText, TextsAreCutAtTheLimitOrFirstLine) {
  FileTag* tag = record.SetStringTag("T", 0, "abcdefgh");
  // The limit counts the kept characters and not the dots, so a limit of 5 gives a text of 8. A
  // limit of 0 means no limit.
  EXPECT_EQ(tag->FormatValue(nullptr, 5), "abcde...");
  EXPECT_EQ(tag->FormatValue(nullptr, 0), "abcdefgh");
  record.SetStringTag("T", 0, "ab\ncd");
  // The line break cuts the text although it is far shorter than 80.
  EXPECT_EQ(tag->FormatValue(nullptr, 80), "ab...");
}

TEST_F(TagValueText, UserFormatsAreCheckedBeforeUse) {
  // A format is used if it holds one conversion that suits the value's type; "%%" doesn't count as
  // one. Anything else falls back to the plain text, "42" or "42.000". Handing such formats to
  // printf would be undefined: "%s" and "%n" take a pointer where a number is passed, and "%*d"
  // and "%d %d" read an argument that isn't there. "%99999d" is refused for its width.
  struct Case {
    const char* format;
    bool is_double;
    const char* text;
  } cases[] = {
      {"%d items", false, "42 items"},
      {"%05lld", false, "00042"},
      {"%x", false, "2a"},
      {"100%% %+d", false, "100% +42"},
      {"%s", false, "42"},
      {"%n", false, "42"},
      {"%d %d", false, "42"},
      {"%f", false, "42"},
      {"%*d", false, "42"},
      {"%99999d", false, "42"},
      {"%", false, "42"},
      {"no conversion", false, "42"},
      {"%.1f kg", true, "42.0 kg"},
      {"%e", true, "4.200000e+01"},
      {"%d", true, "42.000"},
      {"%s", true, "42.000"},
  };
  for (const auto& c : cases) {
    FileTag* tag = c.is_double ? record.SetDoubleTag("T", 0, 42.0) : record.SetIntTag("T", 0, 42);
    FileHeader h = TagColumn(c.is_double ? 3 : 2, 0, c.format);
    EXPECT_EQ(tag->FormatValue(&h, 0), c.text) << c.format;
  }
  // Info and Content columns never use their template as a number format.
  FileHeader info(kHeaderInfo, 0, 80, nullptr, 0, 0, 0);
  info.format = "%d!";
  // Had the template been used as a number format, this would read "7!".
  EXPECT_EQ(record.SetIntTag("T", 0, 7)->FormatValue(&info, 0), "7");
  EXPECT_EQ(ValidatedNumberFormat("%-8.2f|", true), "%-8.2f|");
  // The length modifier is rewritten to match the 64-bit value that is passed, whatever the user
  // typed.
  EXPECT_EQ(ValidatedNumberFormat("%ld", false), "%lld");
}

// Makes "KB" and "MB" count in thousands when typed, so "2 KB" stores 2000 instead of 2048. "KiB"
// and "MiB" stay binary under either setting.
class SISettings : public ModelSettings {
 public:
  int32_t UseSIForSizes() const override { return 1; }
};

TEST_F(TagValueText, ParsingWithSuffixes) {
  // Plain integers drop commas and read a leading zero as octal: "010" stores 8, and "09" is
  // refused because 9 is no octal digit. Sizes are read as decimals instead, so "09 KB" is 9 *
  // 1024 = 9216 and "1.5 MiB" is 1.5 * 1048576 = 1572864. Empty or blank input stores 0 without a
  // message. Suffixes ignore case, which makes "5 M" five metres.
  struct Case {
    uint16_t kind;
    const char* typed;
    bool si;
    // -1 is the value each tag starts with, so it stands for "not changed". Durations and dates
    // stay unchanged without any message.
    double stored;  // the value the tag holds afterwards
    const char* message;
  } cases[] = {
      {kUnitByteSize | 2, "2 KB", false, 2048, ""},
      {kUnitByteSize | 2, "2 KB", true, 2000, ""},
      {kUnitByteSize | 2, "2 kb", false, 2048, ""},
      {kUnitByteSize | 2, "2 KiB", true, 2048, ""},
      {kUnitByteSize | 2, "2 MiB", false, 2097152, ""},
      // Sizes read with their decimals, as they are shown.
      {kUnitByteSize | 2, "1.5 MiB", false, 1572864, ""},
      {kUnitByteSize | 2, "1.5 MB", true, 1500000, ""},
      {kUnitByteSize | 2, "2 MB", true, 2000000, ""},
      {kUnitByteSize | 2, "2 MB", false, 2097152, ""},
      {kUnitByteSize | 2, "1.5.1 MB", false, -1, "Not a valid integer number!"},
      {kUnitByteSize | 3, "1.5 MiB", false, 1572864, ""},
      {kUnitByteSize | 2, "3 B", false, 3, ""},
      {kUnitByteSize | 2, "2 XB", false, -1, "Invalid size suffix! Value not set."},
      {2, "1,024", false, 1024, ""},
      {2, "12a", false, -1, "Not a valid integer number!"},
      {2, "-5", false, -5, ""},
      {2, "", false, 0, ""},
      {2, "0x10", false, -1, "Not a valid integer number!"},
      // Only what reads whole: no silent 0 for a number cut short.
      {2, "09", false, -1, "Not a valid integer number!"},
      {2, ",  5", false, -1, "Not a valid integer number!"},
      {2, ",", false, -1, "Not a valid integer number!"},
      {2, "5-", false, -1, "Not a valid integer number!"},
      {2, "+-5", false, -1, "Not a valid integer number!"},
      {2, "010", false, 8, ""},
      {2, "  ", false, 0, ""},
      {3, "1.2.3", false, -1, "Not a valid floating point number!"},
      {3, ".", false, -1, "Not a valid floating point number!"},
      {kUnitByteSize | 2, "09 KB", false, 9216, ""},
      {3, "1.5e3", false, -1, "Not a valid floating point number!"},
      {3, "  2.25", false, 2.25, ""},
      {kUnitFrequency | 3, "44.1 kHz", false, 44100, ""},
      {kUnitFrequency | 2, "2 MHz", false, 2000000, ""},
      {kUnitFrequency | 2, "2 GHz", false, -1, "Invalid frequency suffix! Value not set."},
      {kUnitBitrate | 2, "320 kbps", false, 320000, ""},
      {kUnitBitrate | 2, "1 Mbps", false, 1000000, ""},
      {kUnitBitrate | 2, "1 xbps", false, -1, "Invalid bitrate suffix! Value not set."},
      {kUnitDistance | 3, "5 km", false, 5000, ""},
      {kUnitDistance | 3, "5 M", false, 5, ""},
      {kUnitDistance | 3, "5 parsecs", false, -1, "Invalid distance suffix! Value not set."},
      {kUnitDuration | 3, "12", false, -1, ""},
      {kUnitDate | 2, "12", false, -1, ""},
  };
  SISettings si;
  for (const auto& c : cases) {
    FileTag* tag = (c.kind & 0xF) == 3 ? record.SetDoubleTag("T", c.kind, -1)
                                       : record.SetIntTag("T", c.kind, -1);
    if (c.si) SetModelSettings(&si);
    // Filled beforehand to show that ParseValue clears the message itself; rows that expect an
    // empty one would fail otherwise.
    PString message("stale");
    tag->ParseValue(c.typed, message);
    // Reset before the checks, so the next row starts from the default settings.
    SetModelSettings(nullptr);
    EXPECT_EQ(message, c.message) << c.typed;
    // The value has to be read through the member that matches the kind's type.
    double stored = (c.kind & 0xF) == 3 ? tag->value.real : double(tag->value.integer);
    EXPECT_EQ(stored, c.stored) << c.typed;
  }
}

TEST_F(TagValueText, ParsingResolutionsAndTexts) {
  FileTag* tag = record.SetIntTag("T", kUnitResolution, 0);
  PString message;
  tag->ParseValue("1920x1080", message);
  EXPECT_EQ(message, "");
  EXPECT_EQ(tag->FormatValue(nullptr, 0), "1920x1080");
  // "*" is accepted between the numbers as well, but the text shown uses "x".
  tag->ParseValue("800*600", message);
  EXPECT_EQ(tag->FormatValue(nullptr, 0), "800x600");
  // Each of these must leave the earlier 800x600 whole: a missing half or a sign inside a number
  // changes neither width nor height.
  for (const char* bad : {"800", "x600", "800x", "800x6-0", "8-0x600"}) {
    tag->ParseValue(bad, message);
    EXPECT_EQ(message, "Invalid resolution format! Value not set.") << bad;
    EXPECT_EQ(tag->FormatValue(nullptr, 0), "800x600") << bad;
  }

  FileTag* text = record.SetStringTag("Title", 0, "old");
  // Text tags keep the comma, which integer parsing would drop.
  text->ParseValue("New, title", message);
  EXPECT_EQ(message, "");
  EXPECT_STREQ(text->value.text, "New, title");
}

}  // namespace
