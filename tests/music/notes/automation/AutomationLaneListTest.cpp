/*
 * Checks the defaults of a new automation curve, the order of its points, and the stored form of
 * single curves and whole lane lists. Records are written to a buffer, rewound and read back, or
 * built by hand with one thing wrong. The tests pin down what a failed read leaves behind: a
 * refused header changes nothing, while a lane list cut short keeps the lanes it could read.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "music/notes/automation/AutomationLaneList.h"

namespace {

TEST(AutomationCurve, ConstructionDefaults) {
  struct Case {
    uint8_t controller;
    uint8_t density;
    float default_value;
  };
  const Case cases[] = {{7, 16, 1.0f},
                        {10, 16, 0.5f},
                        {AutomationCurve::kPitchBend, 16, 0.5f},
                        {AutomationCurve::kNoteLevels, 0xC0, 1.0f},
                        {AutomationCurve::kParameterEnvelope, 18, 1.0f}};
  for (const Case& c : cases) {
    AutomationCurve curve(c.controller);
    EXPECT_EQ(curve.density, c.density) << int(c.controller);
    EXPECT_EQ(curve.default_value, c.default_value) << int(c.controller);
    EXPECT_EQ(curve.channel, 1);
    EXPECT_EQ(curve.setting, 100);
  }
}

TEST(AutomationCurve, SetPointKeepsTickOrder) {
  AutomationCurve curve(7);
  EXPECT_EQ(curve.SetPoint(100, 0.1f), 0);
  EXPECT_EQ(curve.SetPoint(300, 0.3f), 1);
  EXPECT_EQ(curve.SetPoint(0, 0.0f), 0);
  EXPECT_EQ(curve.SetPoint(100, 0.2f), 2);  // after the point already there
  ASSERT_EQ(curve.CountPoints(), 4);
  EXPECT_EQ(curve.PointAt(1).value, 0.1f);
  EXPECT_EQ(curve.PointAt(2).value, 0.2f);
  // With two points at tick 100, the index of the first is returned.
  EXPECT_EQ(curve.IndexOfPoint(100), 1);
  EXPECT_EQ(curve.IndexOfPoint(5), -1);
}

TEST(AutomationCurve, RecordBytesAndRoundTrip) {
  AutomationCurve curve(11);
  curve.channel = 3;
  curve.flags = 0x105;
  curve.setting = 42;
  curve.SetPoint(0, 0.0f, 1.0f, 0);
  curve.SetPoint(256, 1.0f, 2.0f, 4);
  PBuffer out;
  curve.Write(out);
  // Six fields of four bytes, 13 bytes per point (tick, value and tension at four each, shape at
  // one) and two closing bytes: 24 + 26 + 2 = 52. Reading must stop at the same position, or a
  // following record would be read from the wrong place.
  ASSERT_EQ(out.Position(), 4 + 4 + 4 + 4 + 4 + 4 + 2 * 13 + 2);
  EXPECT_EQ(memcmp(out.Data(), "vrcM", 4), 0);
  EXPECT_EQ(out.ByteAt(11), 0x05);  // only the low byte of the flags
  out.SetPosition(0);
  AutomationCurve back;
  ASSERT_EQ(back.Read(out), kOk);
  EXPECT_EQ(out.Position(), 4 + 4 + 4 + 4 + 4 + 4 + 2 * 13 + 2);
  EXPECT_EQ(back.controller, 11);
  EXPECT_EQ(back.channel, 3);
  EXPECT_EQ(back.flags, 5);
  EXPECT_EQ(back.setting, 42);
  ASSERT_EQ(back.CountPoints(), 2);
  EXPECT_EQ(back.PointAt(1).tick, 256);
  EXPECT_EQ(back.PointAt(1).tension, 2.0f);
  EXPECT_EQ(back.PointAt(1).shape, 4);
}

TEST(AutomationCurve, RefusesBadRecords) {
  struct Case {
    const char* tag;
    int32_t version;
    int32_t count;
  };
  // Each case breaks one thing: the version, the tag, a negative count, and a count of 1000 with
  // the data of a single point. The curve must keep its controller and its point in all four.
  const Case cases[] = {{"Mcrv", 2, 0}, {"MCCs", 1, 0}, {"Mcrv", 1, -1}, {"Mcrv", 1, 1000}};
  for (const Case& c : cases) {
    PBuffer in;
    in.WriteInt32(int32_t(FrameworkTag(*reinterpret_cast<const char(*)[5]>(c.tag))));
    in.WriteInt32(c.version).WriteInt32(0).WriteFloat(1.0f).WriteInt32(100).WriteInt32(c.count);
    in.WriteInt32(5).WriteFloat(0.5f).WriteFloat(1.0f).WriteUInt8(0).WriteInt16(0);
    // The view starts at position 0 and ends with the written bytes, so the large count runs out
    // of data.
    PBuffer view(in.Data(), in.Position());
    AutomationCurve curve(7);
    curve.SetPoint(9, 0.9f);
    EXPECT_EQ(curve.Read(view), kError) << c.tag << c.count;
    EXPECT_EQ(curve.controller, 7);
    EXPECT_EQ(curve.CountPoints(), 1);
  }
}

TEST(AutomationLaneList, EmptinessCopyAndRecord) {
  AutomationLaneList lanes;
  EXPECT_TRUE(lanes.IsEmpty());
  lanes.AddLane(1);
  lanes.AddLane(64, 2);
  EXPECT_TRUE(lanes.IsEmpty());  // lanes without points
  lanes.FindLane(64)->SetPoint(10, 1.0f);
  EXPECT_FALSE(lanes.IsEmpty());
  // Channel -1 leaves the lane's channel alone, while 5 overwrites it; the record read back at the
  // end therefore holds 5.
  EXPECT_EQ(lanes.FindLane(64, -1)->channel, 2);
  EXPECT_EQ(lanes.FindLane(64, 5)->channel, 5);
  EXPECT_EQ(lanes.FindLane(9), nullptr);
  lanes.AddLane(7, 1, 0);
  EXPECT_EQ(lanes.LaneAt(0)->controller, 7);

  AutomationLaneList copy(lanes);
  ASSERT_EQ(copy.CountLanes(), 3);
  EXPECT_NE(copy.LaneAt(2), lanes.LaneAt(2));
  EXPECT_EQ(copy.LaneAt(2)->PointAt(0).tick, 10);

  PBuffer out;
  AutomationLaneList().Write(out);
  EXPECT_EQ(out.Position(), 12);
  EXPECT_EQ(memcmp(out.Data(), "sCCM", 4), 0);
  // Follows the empty 12-byte record in the same buffer. The first read must consume exactly those
  // bytes and drop lane 99, or the second read would not start at a tag.
  lanes.Write(out);
  out.SetPosition(0);
  AutomationLaneList back;
  back.AddLane(99);
  ASSERT_EQ(back.Read(out), kOk);
  EXPECT_EQ(back.CountLanes(), 0);
  ASSERT_EQ(back.Read(out), kOk);
  ASSERT_EQ(back.CountLanes(), 3);
  EXPECT_EQ(back.LaneAt(2)->controller, 64);
  EXPECT_EQ(back.LaneAt(2)->channel, 5);
}

TEST(AutomationLaneList, RefusedOrDamagedRecords) {
  PBuffer wrong;
  wrong.WriteInt32(int32_t(FrameworkTag("MCCs"))).WriteInt32(2).WriteInt32(0);
  wrong.SetPosition(0);
  AutomationLaneList lanes;
  lanes.AddLane(5);
  EXPECT_EQ(lanes.Read(wrong), kError);
  EXPECT_EQ(lanes.CountLanes(), 1);

  // A count far beyond the data: the lanes that are there, then an error.
  PBuffer damaged;
  damaged.WriteInt32(int32_t(FrameworkTag("MCCs"))).WriteInt32(1).WriteInt32(INT32_MAX);
  AutomationCurve(3).Write(damaged);
  PBuffer view(damaged.Data(), damaged.Position());
  // Unlike the refused header above, this read has already replaced the old lane: controller 5 is
  // gone and the one complete lane, controller 3, stays although the result is an error.
  EXPECT_EQ(lanes.Read(view), kError);
  ASSERT_EQ(lanes.CountLanes(), 1);
  EXPECT_EQ(lanes.LaneAt(0)->controller, 3);
}

}  // namespace
