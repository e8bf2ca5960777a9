/*
 * Checks a list of MIDI events that stays sorted by time while events are added in arbitrary
 * order. Tests insert events, read them back through indices and compare positions, ticks or
 * counts, covering growth, removal by time and by kind, and shifting. The last test fixes the rule
 * for destruction: once another thread has begun to delete the list, locks and changes are
 * refused, even to the thread that still holds the lock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "music/notes/automation/MVMIDIEventList.h"
#include "tests/framework/app/Eventually.h"

namespace {

struct Added {
  int32_t tick;
  uint8_t type;
  uint8_t data0;
};

std::vector<Added> Contents(MVMIDIEventList& list) {
  std::vector<Added> out;
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    const MIDIEvent* e = list.EventAt(i);
    out.push_back({e->tick, e->type, uint8_t(e->data0)});
  }
  return out;
}

TEST(MVMIDIEventList, SortedInsertion) {
  constexpr uint8_t kOn = MIDIEvent::kCompactNoteOn;
  constexpr uint8_t kOff = MIDIEvent::kCompactNoteOff;
  constexpr uint8_t kCC = MIDIEvent::kControlChange;
  struct Case {
    std::vector<Added> before;
    Added added;
    int32_t index;  // where the added event lands
  };
  const Case cases[] = {
      // Ticks in order append; a later non-note-off at 256 goes after both.
      {{{0, kOn, 1}, {256, kOn, 2}, {256, kOn, 3}, {512, kOn, 4}}, {256, kCC, 9}, 3},
      // A note-off goes before the events already at its tick.
      {{{0, kOn, 1}, {256, kOn, 2}, {512, kOff, 3}}, {256, kOff, 9}, 1},
      {{{0, kOn, 1}, {256, kOn, 2}, {256, kCC, 3}, {512, kOff, 4}}, {256, MIDIEvent::kNoteOff, 9}, 1},
      // At the last event's tick even a note-off is appended.
      {{{0, kOn, 1}, {256, kOn, 2}}, {256, kOff, 9}, 2},
      // Below every tick: the front.
      {{{10, kOn, 1}, {20, kOn, 2}}, {5, kCC, 9}, 0},
      {{}, {5, kCC, 9}, 0},
  };
  for (const Case& c : cases) {
    MVMIDIEventList list;
    for (const Added& a : c.before) list.AddTickEvent(a.tick, 0, a.type, 64, a.data0);
    list.AddTickEvent(c.added.tick, 0, c.added.type, 64, c.added.data0);
    // No earlier event uses 9 as data0, so it marks the added event wherever it lands.
    const std::vector<Added> got = Contents(list);
    ASSERT_EQ(got.size(), c.before.size() + 1);
    EXPECT_EQ(got[size_t(c.index)].data0, 9) << c.added.tick;
    for (size_t i = 1; i < got.size(); i++) EXPECT_LE(got[i - 1].tick, got[i].tick);
  }
}

TEST(MVMIDIEventList, FieldsAndGrowth) {
  MVMIDIEventList list;
  EXPECT_EQ(list.Capacity(), 1024);
  list.AddTickEvent(7, -32, MIDIEvent::kCompactNoteOn, 100, 60);
  const MIDIEvent* e = list.EventAt(0);
  EXPECT_EQ(e->duration, -32);
  EXPECT_EQ(e->data1, 100);
  EXPECT_EQ(e->data0, 60);
  EXPECT_EQ(e->aux, 0);
  EXPECT_EQ(e->time, 0u);
  // Fills the list to exactly 1024 events with ticks from 501 to 1000 out of order, so the next
  // insertion has to grow the storage and shift events at once.
  for (int32_t i = 1; i < 1024; i++) list.AddTickEvent(1000 - i % 500, 0, 0xB0, 0, uint8_t(i));
  EXPECT_EQ(list.Capacity(), 1024);
  list.AddTickEvent(1, 0, 0xB0, 0, 0);  // the 1,025th, inserted near the front
  EXPECT_EQ(list.CountEvents(), 1025);
  EXPECT_EQ(list.Capacity(), 2048);
  for (int32_t i = 1; i < list.CountEvents(); i++)
    ASSERT_LE(list.EventAt(i - 1)->tick, list.EventAt(i)->tick) << i;
  // The 32-byte alignment must also hold after the storage has grown.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(list.EventAt(0)) % 32, 0u);
  list.Clear();
  EXPECT_EQ(list.CountEvents(), 0);
  EXPECT_EQ(list.Capacity(), 2048);
}

TEST(MVMIDIEventList, Removals) {
  MVMIDIEventList timed;
  timed.AddEvent(30, 0, 0xB0, 0, 3, 7);
  timed.AddEvent(10, 0, 0xB0, 0, 1, 7);
  timed.AddEvent(20, 0, 0xB0, 0, 2, 7);
  EXPECT_EQ(timed.EventAt(0)->time, 10u);
  EXPECT_EQ(timed.EventAt(0)->aux, 7);
  // The bound is exclusive: the event at 20 stays, the one at 30 goes.
  timed.RemoveAfter(20);
  ASSERT_EQ(timed.CountEvents(), 2);
  EXPECT_EQ(timed.EventAt(1)->time, 20u);
  // Indices below zero or at the count are ignored.
  timed.RemoveAt(-1);
  timed.RemoveAt(2);
  EXPECT_EQ(timed.CountEvents(), 2);
  timed.RemoveAt(0);
  EXPECT_EQ(timed.EventAt(0)->time, 20u);

  struct Case {
    uint8_t kind;
    std::vector<int32_t> left;  // ticks of the events that stay
  };
  // Both ends of the range are inclusive. Kind 7 removes controller 7 at 150 and 200 but not at 50
  // or 300, and leaves controller 8 at 100. Kind 0x80 takes the 0xE0 event at 150 and 0x83 the
  // 0xD0 event at 200, while 0x81 matches nothing in this list.
  const Case cases[] = {
      {7, {50, 100, 150, 200, 250, 300}},
      {0x80, {50, 100, 150, 200, 200, 250, 300}},
      {0x83, {50, 100, 150, 150, 200, 250, 300}},
      {0x81, {50, 100, 150, 150, 200, 200, 250, 300}},
  };
  for (const Case& c : cases) {
    MVMIDIEventList list;
    list.AddTickEvent(50, 0, 0xB0, 1, 7);
    list.AddTickEvent(100, 0, 0xB0, 1, 8);
    list.AddTickEvent(150, 0, 0xB0, 1, 7);
    list.AddTickEvent(150, 0, 0xE0, 1, 0);
    list.AddTickEvent(200, 0, 0xB0, 1, 7);
    list.AddTickEvent(200, 0, 0xD0, 1, 0);
    list.AddTickEvent(250, 0, 0xE0, 1, 0);
    list.AddTickEvent(300, 0, 0xB0, 1, 7);
    list.RemoveControllerEvents(c.kind, 100, 200);
    std::vector<int32_t> ticks;
    for (const Added& a : Contents(list)) ticks.push_back(a.tick);
    EXPECT_EQ(ticks, c.left) << int(c.kind);
  }
  MVMIDIEventList shifted;
  shifted.AddTickEvent(512, 0, 0xB0, 0, 0);
  shifted.OffsetTimes(-512);
  EXPECT_EQ(shifted.EventAt(0)->tick, 0);
}

TEST(MVMIDIEventList, OtherThreadsRefusedOnceDestructionBegins) {
  auto* list = new MVMIDIEventList;
  list->AddTickEvent(0, 0, 0xB0, 0, 0);
  // Holding the lock keeps the destructor waiting, which is what makes the calls on the list below
  // valid after the delete has begun.
  ASSERT_TRUE(list->Lock());
  std::thread destroyer([list] { delete list; });
  // The destroyer binds the lock and then waits for this thread to let go.
  ASSERT_TRUE(Eventually([&] { return list->IsClosing(); }, kWaitLimitMs));
  // Neither this event nor the Clear takes effect, so the count stays at the one event added
  // before.
  list->AddTickEvent(10, 0, 0xB0, 0, 0);
  list->Clear();
  EXPECT_EQ(list->CountEvents(), 1);
  EXPECT_FALSE(list->Lock());
  // Matches the single Lock that succeeded. The destroyer may free the list right after this, so
  // nothing may touch it from here on, and joining before this line would wait forever.
  list->Unlock();
  destroyer.join();
}

}  // namespace
