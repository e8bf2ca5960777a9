/*
 * Checks the controller tables and the lookups built on them. A text dump of the tables is
 * compared with a stored file, which catches a change in any row, while the other tests check how
 * the tables relate and what codes beyond 127 return. Codes run past the 128 MIDI controllers, and
 * a lane number is a separate index that leads back to a code. The last test covers the text made
 * from packed MIDI messages.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "music/notes/detail/MidiControllers.h"

namespace {

// One line per control change: number, long name, short name, lane, pair
// offset, separated by '|'.
std::string ControllerTableText() {
  // The pair offset is cast to int so that a byte type prints as a number and not as a character.
  std::ostringstream out;
  for (int cc = 0; cc < 128; cc++)
    out << cc << "|" << ControllerLongName(cc) << "|" << ControllerShortName(cc) << "|"
        << ControllerLaneTable()[cc] << "|" << int(ControllerPairOffsets()[cc]) << "\n";
  return out.str();
}

TEST(MidiControllers, TablesMatchTheGoldenText) {
  // QUORL_TEST_DATA must be a string literal, as it is joined to the file name at compile time.
  // The comparison is exact, down to the newline after the last row.
  std::ifstream in(QUORL_TEST_DATA "/controllers.txt");
  ASSERT_TRUE(in.good());
  std::stringstream golden;
  golden << in.rdbuf();
  EXPECT_EQ(ControllerTableText(), golden.str());
}

TEST(MidiControllers, TableShapes) {
  EXPECT_EQ(ControllerLaneTable().CountItems(), 128);
  EXPECT_EQ(ControllerLongNames().CountItems(), 128);
  EXPECT_EQ(ControllerShortNames().CountItems(), 128);
  EXPECT_EQ(ControllerPairOffsets().CountItems(), 128);
  // An assertion that ends the test, since this list is indexed by lane below.
  ASSERT_EQ(AutomatableControllers().CountItems(), 62);
  // Exactly the controllers without a lane carry "#" in both names, and the
  // lane table and the controller list are each other's inverse.
  for (int cc = 0; cc < 128; cc++) {
    const bool has_lane = ControllerLaneTable()[cc] >= 0;
    EXPECT_EQ(ControllerLongNames()[cc][0] != '#', has_lane) << cc;
    EXPECT_EQ(ControllerShortNames()[cc][0] != '#', has_lane) << cc;
    if (has_lane) {
      EXPECT_EQ(AutomatableControllers()[ControllerLaneTable()[cc]], cc);
    }
  }
  // The 62 listed controllers fill lanes 0 to 61; lanes 62 and 63 belong to codes 128 and 129.
  for (int lane = 0; lane < 64; lane++) EXPECT_EQ(ControllerLane(LaneController(lane)), lane);
}

TEST(MidiControllers, Lookups) {
  EXPECT_STREQ(ControllerLongName(7), "CC 7: Volume");
  EXPECT_STREQ(ControllerShortName(131), "Ch Aftertouch");
  EXPECT_STREQ(ControllerLongName(131), "Channel Aftertouch");
  EXPECT_STREQ(ControllerLongName(200), "Invalid CC");
  EXPECT_STREQ(ControllerShortName(40), "#LSB CC 8");
  EXPECT_STREQ(ControllerLongName(254), "Automation");
  EXPECT_STREQ(ControllerLongName(7 + 256), "CC 7: Volume");  // only the low byte counts

  struct Case {
    int code;
    // 255 means no partner; otherwise the partner is the code plus 32, as 7 and 39.
    int partner;
    bool is14;
    int kind;
    // -1 means no lane. Having a partner does not give a controller a lane: 6 pairs with 38 and
    // still has none.
    int lane;
  };
  const Case cases[] = {
      {1, 33, true, 1, 0},        {7, 39, true, 1, 5},        {75, 107, true, 1, 41},
      {99, 255, false, 2, -1},    {101, 255, false, 2, -1},   {64, 255, false, 0, 30},
      {95, 255, false, 0, 61},    {6, 38, true, 1, -1},       {40, 255, false, 2, -1},
      {128, 255, true, 255, 62},  {129, 255, false, 255, 63}, {130, 255, false, 255, -1},
      {254, 255, false, 255, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ControllerLsbPartner(c.code), c.partner) << c.code;
    EXPECT_EQ(ControllerIs14Bit(c.code), c.is14) << c.code;
    EXPECT_EQ(ControllerPairKind(c.code), c.kind) << c.code;
    EXPECT_EQ(ControllerLane(c.code), c.lane) << c.code;
  }

  struct Lane {
    int lane, controller;
  };
  // Lanes outside 0 to 63 fall back to controller 1, the same answer as lane 0.
  for (const Lane& l : {Lane{5, 7}, Lane{62, 128}, Lane{63, 129}, Lane{64, 1}, Lane{-1, 1},
                        Lane{0, 1}, Lane{30, 64}, Lane{61, 95}})
    EXPECT_EQ(LaneController(l.lane), l.controller) << l.lane;
}

// Two 7-bit halves give a maximum of 127 x 128 + 127 = 16383. A controller without a partner, such
// as 64, reports partner 0 here, where ControllerLsbPartner returns 255; the codes from 128 up do
// not write the partner.
TEST(MidiControllers, Range) {
  struct Case {
    int code;
    int maximum;
    int partner;  // 77 = left untouched
  };
  const Case cases[] = {
      {10, 16383, 42}, {64, 127, 0},   {99, 127, 0},   {128, 16383, 77},
      {254, 1, 77},    {129, 127, 77}, {200, 127, 77},
  };
  for (const Case& c : cases) {
    // The start values are ones the function should not return, so a result that was not written
    // shows up.
    int32_t minimum = -9;
    int32_t maximum = -9;
    uint8_t partner = 77;
    ControllerRange(c.code, &minimum, &maximum, &partner);
    EXPECT_EQ(minimum, 0) << c.code;
    EXPECT_EQ(maximum, c.maximum) << c.code;
    EXPECT_EQ(partner, c.partner) << c.code;
  }
}

TEST(MidiControllers, EventTexts) {
  struct Case {
    // The status is in the low byte, with the first data byte at bit 8 and the second at bit 16.
    // For the pitch wheel the second is the high half: 64 gives 64 x 128 = 8192, the centre. The
    // top value prints 0.9999 because 8191 is divided by 8192. The last case shows that data bytes
    // are cut to 7 bits and bits 24 to 31 are ignored.
    uint32_t message;
    const char* text;
  };
  const Case cases[] = {
      {0x92 | (60 << 8) | (100 << 16), "Ch2 NOTE ON note 60  velo=100\n"},
      {0x8f | (61 << 8), "Ch15 NOTE OFF note 61  velo=0\n"},
      {0xe0, "Ch0 PITCHWHEEL value=-1.0000\n"},
      {0xe1 | (0 << 8) | (64 << 16), "Ch1 PITCHWHEEL value=0.0000\n"},
      {0xe1 | (127 << 8) | (127 << 16), "Ch1 PITCHWHEEL value=0.9999\n"},
      {0x30, "Ch0 ST3?"},
      {0xb3 | (7 << 8) | (90 << 16), "Ch3 CC CC 7: Volume value=90\n"},
      {0xc4 | (12 << 8), "Ch4 PRGCH prg=12\n"},
      {0xa5 | (60 << 8) | (5 << 16), "Ch5 AFTERTOUCH value=60\n"},
      {0xd6 | (33 << 8), "Ch6 CH AFTERTOUCH value=33\n"},
      {0xf0 | (1 << 8), "Ch0 SYSEX"},
      {0x92 | (0xff << 8) | (0xff << 16) | 0xff000000u, "Ch2 NOTE ON note 127  velo=127\n"},
  };
  for (const Case& c : cases) EXPECT_STREQ(MidiEventText(c.message).Text(), c.text) << c.message;
}

}  // namespace
