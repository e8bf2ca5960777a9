/*
 * Checks how an automation curve turns into numbers and MIDI events: its value at a tick, the
 * samples taken along it, the encoding of one value as messages, and the rendering of a time
 * window into an event list. Results are copied into plain vectors and compared whole. The lane
 * list tests add ownership, where a lane lives as long as someone holds a reference, and rendering
 * on one thread while another adds and removes lanes. The last test bounds how often point storage
 * is reallocated.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "music/notes/MusicMath.h"
#include "music/notes/automation/AutomationLaneList.h"
#include "framework/storage/PBuffer.h"
#include "music/notes/automation/MVMIDIEventList.h"

namespace {

struct Event {
  int32_t tick;
  uint8_t type;
  int32_t data0;
  int32_t data1;
  bool operator==(const Event& o) const {
    return tick == o.tick && type == o.type && data0 == o.data0 && data1 == o.data1;
  }
};

// Copies the events out, so a result stays valid after the list is cleared or rendered into again.
// Duration, time and aux are not compared.
std::vector<Event> Events(MVMIDIEventList& list) {
  std::vector<Event> out;
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    const MIDIEvent* e = list.EventAt(i);
    out.push_back({e->tick, e->type, e->data0, e->data1});
  }
  return out;
}

std::vector<CurveSample> Samples(AutomationCurve& curve, int32_t origin) {
  TArray<CurveSample> got;
  curve.GetSamples(origin, &got);
  return std::vector<CurveSample>(got.Items(), got.Items() + got.CountItems());
}

TEST(AutomationCurve, ValueAtOverShapesAndTensions) {
  struct Case {
    uint8_t shape;
    float tension;
    int32_t tick;
    float value;
  };
  const float rise = SincBellLookup(-0.5f);
  // The segment runs from 0 to 1 over 256 ticks. For shape 0, tension 2 squares the position, 0.5
  // * 0.5 = 0.25, and tension 0.5 gives the mirror image, 1 - 0.25 = 0.75, not a square root.
  // Shape 1 bends each half separately: at tick 64, halfway through the first half, tension 2
  // gives 0.5 * 0.25 = 0.125, and tick 192 mirrors it with 0.875. Shape 3 has jumped to the next
  // value by tick 1, while shape 5 still holds the old one at 255.
  const Case cases[] = {
      {0, 1.0f, 64, 0.25f},  {0, 1.0f, -10, 0.0f},  {0, 1.0f, 300, 1.0f},
      {0, 2.0f, 128, 0.25f}, {0, 0.5f, 128, 0.75f}, {1, 1.0f, 64, 0.25f},
      {1, 2.0f, 64, 0.125f}, {1, 2.0f, 128, 0.5f},  {1, 2.0f, 192, 0.875f},
      {1, 0.5f, 64, 0.375f}, {2, 1.0f, 128, rise},  {2, 1.0f, 0, 0.0f},
      {3, 1.0f, 1, 1.0f},    {4, 1.0f, 128, 1.0f - rise},
      {5, 1.0f, 255, 0.0f},  {6, 1.0f, 64, 0.25f},  {6, 2.0f, 128, 0.75f},
      {7, 1.0f, 128, 0.0f},  {0, 1.0f, 256, 1.0f},
  };
  for (const Case& c : cases) {
    AutomationCurve curve(7);
    curve.SetPoint(0, 0.0f, c.tension, c.shape);
    curve.SetPoint(256, 1.0f);
    EXPECT_NEAR(curve.ValueAt(c.tick), c.value, 1e-4f)
        << int(c.shape) << " " << c.tension << " @" << c.tick;
  }
  AutomationCurve one(7);
  one.SetPoint(100, 0.3f);
  for (int32_t tick : {-5, 100, 5000}) EXPECT_EQ(one.ValueAt(tick), 0.3f);
}

TEST(AutomationCurve, InsertionsAndLookups) {
  AutomationCurve curve(7);
  curve.SetPoint(100, 0.1f);
  curve.SetPoint(200, 0.2f);
  EXPECT_EQ(curve.SetPointWithData(50, 0.5f, true, nullptr, nullptr, 3), 0);
  EXPECT_EQ(curve.PointAt(0).flags, AutomationCurve::kPointSelected);
  EXPECT_EQ(curve.PointAt(0).tension, 0.0f);
  AutomationPoint p{};
  p.tick = 10;
  p.value = 0.7f;
  EXPECT_EQ(curve.InsertPoint(p), 0);
  EXPECT_EQ(curve.SetPoint(100, 0.9f), 3);  // after the point already there
  EXPECT_EQ(curve.PointAt(2).value, 0.1f);
  // Ticks 10, 50, 100, 100, 200.
  struct Case {
    int32_t tick;
    int32_t before;
    bool between;
    int32_t segment;
    bool off_point;
  };
  // IndexBefore clamps to the first or last point outside the curve, while SegmentAt answers -1
  // there. At tick 100 both pick the later of the two points, index 3. The last point still counts
  // as a segment, but not as lying between points. The off flag is set for ticks strictly between
  // two points, such as 60 and 150.
  const Case cases[] = {
      {0, 0, false, -1, false},  {10, 0, true, 0, false},   {60, 1, true, 1, true},
      {100, 3, true, 3, false},  {150, 3, true, 3, true},   {200, 4, false, 4, false},
      {201, 4, false, -1, false},
  };
  for (const Case& c : cases) {
    bool between = false;
    bool off = false;
    EXPECT_EQ(curve.IndexBefore(c.tick, &between), c.before) << c.tick;
    EXPECT_EQ(between, c.between) << c.tick;
    EXPECT_EQ(curve.SegmentAt(c.tick, &off), c.segment) << c.tick;
    EXPECT_EQ(off, c.off_point) << c.tick;
  }
  bool missing = false;
  EXPECT_EQ(curve.ValueInSegment(500, &missing), 0.0f);
  EXPECT_TRUE(missing);
  bool equals = true;
  int32_t next_tick = 0;
  int32_t next = 0;
  EXPECT_EQ(curve.ValueAndNext(200, &equals, &next_tick, &next), 0.2f);
  EXPECT_EQ(next, -1);
  AutomationCurve empty(7);
  bool between = true;
  EXPECT_EQ(empty.IndexBefore(5, &between), -1);
  EXPECT_EQ(empty.SegmentAt(5, &between), -1);
  // The second argument permits removing the first point and the third permits removing the last;
  // index 99 fails even with both set.
  EXPECT_TRUE(curve.RemovePointAt(0, true, false));
  EXPECT_FALSE(curve.RemovePointAt(0, false, true));
  EXPECT_FALSE(curve.RemovePointAt(curve.CountPoints() - 1, true, false));
  EXPECT_FALSE(curve.RemovePointAt(99, true, true));
}

TEST(AutomationCurve, ReferenceCounts) {
  auto* curve = new AutomationCurve(7);
  EXPECT_EQ(curve->CountReferences(), 1);
  curve->AddRef();
  // The copy is an object of its own and starts at one reference, even though the source holds
  // two.
  AutomationCurve copy(*curve);
  EXPECT_EQ(copy.CountReferences(), 1);
  curve->Release();
  EXPECT_EQ(curve->CountReferences(), 1);
  curve->Release();  // deleted here; ASan reports a leak or a double free
}

TEST(AutomationCurve, GridSampling) {
  AutomationCurve ramp(7);
  ramp.density = 4;
  ramp.SetPoint(0, 0.0f);
  ramp.SetPoint(64, 1.0f);
  std::vector<CurveSample> got = Samples(ramp, 0);
  const std::vector<std::pair<int32_t, float>> want = {
      {0, 0.0f}, {16, 0.25f}, {32, 0.5f}, {48, 0.75f}, {64, 1.0f}};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); i++) {
    EXPECT_EQ(got[i].tick, want[i].first);
    EXPECT_FLOAT_EQ(got[i].value, want[i].second);
  }
  // An origin off the grid: the first point, then the grid, then the last.
  got = Samples(ramp, 5);
  std::vector<int32_t> ticks;
  for (const CurveSample& s : got) ticks.push_back(s.tick);
  EXPECT_EQ(ticks, (std::vector<int32_t>{5, 16, 32, 48, 64, 69}));

  AutomationCurve flat(7);
  flat.density = 5;
  flat.SetPoint(0, 0.5f);
  flat.SetPoint(1000, 0.5f);
  // A 32-tick grid has many steps in 1000 ticks, but samples that repeat the previous value are
  // dropped. The last point still goes out although its value is unchanged.
  got = Samples(flat, 0);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].tick, 1000);

  EXPECT_EQ(CurveDensityName(4), "Curves - 1/64");
  EXPECT_EQ(CurveDensityName(17), "Curves - Automatic (medium-density)");
  EXPECT_EQ(CurveDensityName(0x81), "Individual events");
  EXPECT_EQ(CurveDensityName(0xC0), "Individual events (fixed positions)");
  EXPECT_EQ(CurveDensityName(9), "Invalid density!");
}

TEST(AutomationCurve, AdaptiveSampling) {
  // The ramp rises by 1/1024 per tick, so steps of 10, 5 and 2 ticks change the value by about
  // 0.0098, 0.0049 and 0.002: a higher density here means finer steps.
  const std::pair<uint8_t, int32_t> steps[] = {{16, 10}, {17, 5}, {18, 2}};
  for (const auto& [density, step] : steps) {
    AutomationCurve ramp(7);
    ramp.density = density;
    ramp.SetPoint(0, 0.0f);
    ramp.SetPoint(1024, 1.0f);
    const std::vector<CurveSample> got = Samples(ramp, 0);
    ASSERT_GT(got.size(), 3u);
    EXPECT_EQ(got[1].tick - got[0].tick, step) << int(density);
    EXPECT_EQ(got[2].tick - got[1].tick, step) << int(density);
    // The walk passes the end between steps; the final value still goes out.
    EXPECT_EQ(got.back().tick, 1024);
    EXPECT_EQ(got.back().value, 1.0f);
  }
  // Flat stretches jump to the next point; nearly flat ones probe ahead.
  AutomationCurve shelf(7);
  shelf.SetPoint(0, 0.5f);
  shelf.SetPoint(1000, 0.5f);
  shelf.SetPoint(2000, 0.52f);
  const std::vector<CurveSample> got = Samples(shelf, 0);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[1].tick, 1000);
  // 256 ticks add 0.00512; 512 would already add 0.01024.
  EXPECT_EQ(got[2].tick, 1256);  // 0.02 over 1000 ticks stays within 0.01 for 256
  // The cache follows every change of the points.
  shelf.SetPoint(500, 1.0f);
  // The earlier call has sampled this curve, so a stale cache would still answer 1000. The new
  // rise of 0.5 over 500 ticks needs steps of about 10.
  EXPECT_LT(Samples(shelf, 0)[1].tick, 20);
}

TEST(AutomationCurve, EncodesControllerValues) {
  struct Case {
    uint8_t controller;
    float value;
    std::vector<Event> events;
  };
  // Pitch bend carries 14 bits, the low seven in data0 and the high seven in data1: 0x40 and 0
  // make 64 * 128 = 8192, the centre. Controller 1 sends a coarse value and then a fine one on
  // controller 33: 0.5 * 16383 is cut to 8191, which is 63 * 128 + 127. Controller 64 and the
  // pressures send seven bits, so 0.5 gives 63. The last two kinds produce no MIDI events.
  const Case cases[] = {
      {AutomationCurve::kPitchBend, 0.0f, {{0, 0xE0, 0, 0}}},
      {AutomationCurve::kPitchBend, 0.5f, {{0, 0xE0, 0, 0x40}}},
      {AutomationCurve::kPitchBend, 1.0f, {{0, 0xE0, 0x7F, 0x7F}}},
      {1, 0.5f, {{0, 0xB0, 1, 63}, {0, 0xB0, 33, 127}}},
      {64, 1.0f, {{0, 0xB0, 64, 127}}},
      {64, 1.1f, {{0, 0xB0, 64, 127}}},  // clamped, not wrapped to 11
      {64, -0.5f, {{0, 0xB0, 64, 0}}},
      {AutomationCurve::kChannelPressure, 0.5f, {{0, 0xD0, 0, 63}}},
      {AutomationCurve::kKeyPressure, 1.0f, {{0, 0xA0, 0, 127}}},
      {AutomationCurve::kNoteLevels, 1.0f, {}},
      {AutomationCurve::kParameterEnvelope, 1.0f, {}},
  };
  for (const Case& c : cases) {
    AutomationCurve curve(c.controller);
    MVMIDIEventList list;
    curve.EncodeValue(0, c.value, &list);
    EXPECT_EQ(Events(list), c.events) << int(c.controller) << " " << c.value;
  }
}

TEST(AutomationCurve, RenderWindows) {
  AutomationCurve curve(64);
  curve.density = 5;
  curve.SetPoint(0, 0.0f);
  curve.SetPoint(256, 1.0f);
  // Placed at 2000: a window before it gets only the start value, at 0.
  MVMIDIEventList list;
  curve.RenderEvents(2000, 0, 1000, &list);
  EXPECT_EQ(Events(list), (std::vector<Event>{{0, 0xB0, 64, 0}}));
  list.Clear();
  // The window before the curve now starts at 100 instead of 0, so not even the start value is
  // sent.
  curve.RenderEvents(2000, 100, 1000, &list);
  EXPECT_EQ(list.CountEvents(), 0);

  // A window over the curve: the grid's changed values, the old events of
  // the controller replaced, other controllers kept.
  list.AddTickEvent(2100, 0, 0xB0, 99, 64);
  list.AddTickEvent(2100, 0, 0xB0, 99, 8);
  curve.RenderEvents(2000, 2000, 2200, &list);
  std::vector<int32_t> ticks;
  for (const Event& e : Events(list)) {
    if (e.data0 == 64) {
      ticks.push_back(e.tick);
      EXPECT_NE(e.data1, 99);
    }
  }
  // 2000 is off the 32-tick grid: the first point, then the grid.
  EXPECT_EQ(ticks, (std::vector<int32_t>{2000, 2016, 2048, 2080, 2112, 2144, 2176}));
  // Seven events of controller 64 plus the untouched one of controller 8.
  EXPECT_EQ(list.CountEvents(), 8);
  curve.RenderEvents(2000, 2000, 2200, &list);  // again: nothing doubles
  EXPECT_EQ(list.CountEvents(), 8);

  // Both halves of a paired controller are replaced on a second render.
  AutomationCurve paired(7);
  paired.SetPoint(0, 0.0f);
  paired.SetPoint(256, 1.0f);
  MVMIDIEventList both;
  paired.RenderEvents(0, 0, 256, &both);
  const int32_t once = both.CountEvents();
  EXPECT_GT(once, 4);
  // Each sample of controller 7 yields a coarse and a fine event, so the count is even. A second
  // render that cleared just one of the two controllers would leave extra events.
  EXPECT_EQ(once % 2, 0);
  paired.RenderEvents(0, 0, 256, &both);
  EXPECT_EQ(both.CountEvents(), once);

  // A constant curve sends its default once, and again only when asked.
  AutomationCurve constant(65);
  constant.flags = AutomationCurve::kFlagConstant;
  constant.SetPoint(0, 1.0f);
  MVMIDIEventList held;
  constant.RenderEvents(0, 0, 512, &held);
  EXPECT_EQ(Events(held), (std::vector<Event>{{0, 0xB0, 65, 127}}));
  constant.RenderEvents(0, 512, 1024, &held);
  EXPECT_EQ(held.CountEvents(), 1);
  // The flag is a single request: the render that sends the value also clears it, as the check of
  // the flags below shows.
  constant.flags |= AutomationCurve::kFlagSendStart;
  constant.RenderEvents(0, 512, 1024, &held);
  EXPECT_EQ(held.CountEvents(), 2);
  EXPECT_EQ(constant.flags, AutomationCurve::kFlagConstant);
  AutomationCurve none(7);
  none.RenderEvents(0, 0, 100, &held);
  EXPECT_EQ(held.CountEvents(), 2);
}

TEST(AutomationLaneList, RemoveLaneReferencesAndTimeEdits) {
  struct Case {
    uint8_t removed;
    uint8_t next;
  };
  // RemoveLane returns the controller of the lane that follows the removed one, or of the one
  // before it if the last was removed. An unknown controller, or a list left empty, gives kNoLane.
  const Case cases[] = {{2, 3}, {3, 2}, {1, 2}, {9, AutomationLaneList::kNoLane}};
  for (const Case& c : cases) {
    AutomationLaneList lanes;
    for (uint8_t controller : {1, 2, 3}) lanes.AddLane(controller);
    EXPECT_EQ(lanes.RemoveLane(c.removed), c.next) << int(c.removed);
  }
  AutomationLaneList single;
  single.AddLane(4);
  EXPECT_EQ(single.RemoveLane(4), AutomationLaneList::kNoLane);
  EXPECT_EQ(single.CountLanes(), 0);

  // A held lane outlives its removal.
  AutomationLaneList lanes;
  AutomationCurve* held = lanes.AddLane(7, 1, -1, true);
  // One reference belongs to the list and one to the caller. FindLane adds a third and also sets
  // the channel to 3. RemoveLane drops the list's reference, so the two Release calls below are
  // the caller's own, and the lane must not be touched after the second.
  EXPECT_EQ(held->CountReferences(), 2);
  EXPECT_EQ(lanes.FindLane(7, 3, true), held);
  EXPECT_EQ(held->channel, 3);
  EXPECT_EQ(held->CountReferences(), 3);
  lanes.RemoveLane(7);
  held->SetPoint(900, 0.1f);
  held->Release();
  EXPECT_EQ(held->CountReferences(), 1);
  held->Release();

  AutomationCurve* lane = lanes.AddLane(7);
  for (int32_t tick : {900, 1200, 1600}) lane->SetPoint(tick, 0.5f);
  lanes.RemoveTime(1000, 500);
  ASSERT_EQ(lane->CountPoints(), 2);
  EXPECT_EQ(lane->PointAt(0).tick, 900);
  EXPECT_EQ(lane->PointAt(1).tick, 1100);
  lanes.ShiftPoints(0, 100);
  EXPECT_EQ(lane->PointAt(0).tick, 1000);
  lanes.SetOrigin(64);
  EXPECT_EQ(lane->origin, 64);

  // Reading over lanes releases them (ASan sees a leak otherwise).
  PBuffer out;
  lanes.Write(out);
  out.SetPosition(0);
  ASSERT_EQ(lanes.Read(out), kOk);
  EXPECT_EQ(lanes.LaneAt(0)->CountPoints(), 2);
}

TEST(AutomationLaneList, RendersWhileAnotherThreadEditsLanes) {
  auto* lanes = new AutomationLaneList;
  AutomationCurve* bend = lanes->AddLane(AutomationCurve::kPitchBend);
  bend->SetPoint(0, 0.0f);
  bend->SetPoint(4096, 1.0f);
  auto* list = new MVMIDIEventList;
  std::atomic<bool> editing{true};
  std::thread editor([&] {
    for (int32_t i = 0; i < 300; i++) {
      // Controllers 1 to 5 come and go, while the pitch bend lane stays, so every render has
      // events to produce. The extra reference keeps the lane valid between its removal from the
      // list and the Release.
      AutomationCurve* lane = lanes->AddLane(uint8_t(1 + i % 5));
      lane->AddRef();
      lanes->RemoveLane(uint8_t(1 + i % 5));
      lane->Release();
    }
    editing = false;
  });
  int32_t renders = 0;
  // Renders at least ten times, even if the editor finishes first. Each pass clears the list, so
  // the final count comes from the last render alone.
  while (editing || renders < 10) {
    list->Clear();
    lanes->RenderEvents(0, 0, 4096, list);
    renders++;
  }
  editor.join();
  EXPECT_GT(list->CountEvents(), 10);
  // Deletes the list on a thread other than the one that filled it. The editor has been joined, so
  // the lanes can be deleted afterwards.
  std::thread destroyer([list] { delete list; });
  destroyer.join();
  delete lanes;
}

}  // namespace

namespace {

// Long redraws append point after point: the storage doubles once past its
// first 1024 points instead of adding 1024 each time.
TEST(AutomationCurve, PointStorageGrowsGeometrically) {
  AutomationCurve curve(AutomationCurve::kParameterEnvelope);
  int32_t grows = 0;
  int32_t capacity = curve.points.Capacity();
  for (int32_t i = 0; i < 262144; i++) {
    curve.SetPoint(i * 32, 0.5f);
    if (curve.points.Capacity() != capacity) {
      capacity = curve.points.Capacity();
      grows++;
    }
  }
  EXPECT_EQ(curve.CountPoints(), 262144);
  // Doubling from 1024 to 262144 takes 8 steps, so 12 leaves some room, while adding 1024 each
  // time would need about 255.
  EXPECT_LE(grows, 12);
  AutomationCurve copy(curve);
  EXPECT_EQ(copy.points.Capacity(), 262144);  // a copy has room for just its points
}

}  // namespace
