/*
 * Checks how raw numbers become what a list cell shows: a text, a dimmed state, and a fraction
 * that sets the length of a bar or the strength of a date. Besides plain numbers, a value can be
 * one of two special codes or carry the stale bit, and a negative fraction means no bar. The
 * header passed in picks the format and bar mode and may leave the commas to the global settings.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "filemanager/columns/CellValues.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/ModelSettings.h"
#include "filemanager/model/PackedDate.h"

namespace {

// Sets the format fields outright instead of leaving them to a global setting, so 500 reads as
// "500" whatever settings are installed.
FileHeader SizeHeader(uint8_t bar_mode) {
  FileHeader h(kHeaderSize, 0, 100, nullptr, 0, bar_mode, 0);
  h.size_format = 4;  // bytes
  h.use_commas = 0;
  h.bytes_suffix = 0;
  return h;
}

}  // namespace

TEST(CellValues, SizeCells) {
  struct Case {
    uint64_t value;
    bool folder, show;
    const char* text;
    bool dimmed;
    bool bar;
  };
  const uint64_t stale = kStaleValueBit | 500;
  const Case cases[] = {
      {uint64_t(-1), true, true, "...", true, false},   // being counted
      {uint64_t(-1), false, true, "...", true, false},
      {uint64_t(-2), true, true, "", false, false},     // network folder: not counted
      {500, true, false, "", false, false},             // folder sizes off
      {stale, true, false, "", false, false},
      {stale, true, true, "500", true, true},           // old value, dimmed
      {500, false, true, "500", false, true},
      {500, false, false, "500", false, true},          // files ignore the folder switch
  };
  // Both bar modes must agree on the text, the dimming and whether there is a bar at all; only the
  // bar's length may differ.
  for (uint8_t mode : {kBarLinear, kBarSquareRoot}) {
    const FileHeader h = SizeHeader(mode);
    for (const Case& c : cases) {
      CellValue v = SizeCellValue(c.value, 1000, c.folder, c.show, h);
      EXPECT_STREQ(v.text.Text(), c.text) << std::hex << c.value;
      EXPECT_EQ(v.dimmed, c.dimmed) << std::hex << c.value;
      EXPECT_EQ(v.fraction >= 0, c.bar) << std::hex << c.value;
    }
  }
  // The stale bit never reaches the bar.
  EXPECT_FLOAT_EQ(SizeCellValue(stale, 1000, true, true, SizeHeader(kBarLinear)).fraction, 0.5f);
  // A folder whose largest file is empty: no bar.
  EXPECT_LT(SizeCellValue(0, 0, false, true, SizeHeader(kBarLinear)).fraction, 0);
  EXPECT_LT(SizeCellValue(5, 1000, false, true, SizeHeader(kBarNone)).fraction, 0);
}

TEST(CellValues, SquareRootBarHasTheMinimumLength) {
  // The exact root of 10 / 1000000 is about 0.00316. The expected 0.003 is what whole-number roots
  // give: 3 / 1000.
  const float f = BarFraction(10, 1000000, kBarSquareRoot);
  EXPECT_FLOAT_EQ(f, 0.003f);
  const PRect bar = CellBarRect(PRect(10, 0, 110, 20), 15, f);
  // At 0.003 the bar would be well under a pixel wide, so it gets the minimum of 2, from 12 to 14.
  // At 0.5 it is 48 wide, half of the 96 left when 2 is taken off each side of the cell.
  EXPECT_EQ(bar, PRect(12, 15, 14, 17));
  EXPECT_EQ(CellBarRect(PRect(10, 0, 110, 20), 15, 0.5f), PRect(12, 15, 60, 17));
  EXPECT_LT(BarFraction(10, 0, kBarSquareRoot), 0);
}

struct CommasSettings : ModelSettings {
  bool commas = true;
  bool SizeUseCommas() const override { return commas; }
};

TEST(CellValues, CountCellsFollowTheGlobalCommas) {
  FileHeader h(kHeaderFiles, 0, 100, nullptr, 0, kBarLinear, 0);
  h.use_commas = kUseGlobalSetting;
  CommasSettings settings;
  // The settings are held by pointer: the change of `commas` below works without installing them
  // again. They must be taken out before this local object goes away.
  SetModelSettings(&settings);
  EXPECT_STREQ(CountCellValue(12345, 20000, h).text.Text(), "12,345");
  settings.commas = false;
  EXPECT_STREQ(CountCellValue(12345, 20000, h).text.Text(), "12345");
  SetModelSettings(nullptr);
  // Unlike a size cell, a count cell shows no "..." for -1.
  for (uint64_t v : {uint64_t(-1), uint64_t(-2)}) {
    CellValue c = CountCellValue(v, 10, h);
    EXPECT_STREQ(c.text.Text(), "");
    EXPECT_LT(c.fraction, 0);
  }
  CellValue stale = CountCellValue(kStaleValueBit | 7, 14, h);
  EXPECT_TRUE(stale.dimmed);
  EXPECT_FLOAT_EQ(stale.fraction, 0.5f);
}

TEST(CellValues, DateFractionAndAlpha) {
  const uint32_t oldest = PackDateTime(2026, 1, 1, 12, 0, 0);
  const uint32_t now = PackDateTime(2026, 1, 11, 8, 0, 0);
  struct Case {
    uint32_t date;
    float fraction;
    int32_t alpha;
  };
  // Fractions count whole days and ignore the time: January 6 is 5 of the 10 days from the 1st to
  // the 11th, hence 0.5. Alpha runs from 100 to 255, and the middle, 177.5, is cut to 177.
  const Case cases[] = {
      {now, 1, 255},
      {oldest, 0, 100},
      {PackDateTime(2026, 1, 6, 0, 0, 0), 0.5f, 177},
      {PackDateTime(2025, 6, 1, 0, 0, 0), 0, 100},  // before the oldest: clamped
      {PackDateTime(2027, 1, 1, 0, 0, 0), 1, 255},  // in the future: clamped
  };
  for (const Case& c : cases) {
    const float f = DateFraction(c.date, oldest, now);
    EXPECT_FLOAT_EQ(f, c.fraction) << std::hex << c.date;
    EXPECT_EQ(DateLabelAlpha(f), c.alpha) << std::hex << c.date;
  }
  // A folder whose oldest date is today: a span of 0 days shows at full
  // intensity rather than dividing by zero.
  EXPECT_FLOAT_EQ(DateFraction(now, now, now), 1);
  EXPECT_EQ(DateLabelAlpha(DateFraction(oldest, now, now)), 255);
}
