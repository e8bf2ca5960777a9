/*
 * Checks when and in what order the sequencer fires events, using a virtual clock and a callback
 * that records each one. Normally scheduling turns sample positions into clock times and a timer
 * thread fires what is due; the tests move the clock and wait for the timer pass at that time
 * before they look. In slaved mode times stay in host samples, and the caller fetches or
 * dispatches due events itself. Events live in a fixed pool of slots, so many tests end by
 * checking that slot 0 is free again. Further tests cover flushing, note tracking, concurrent
 * scheduling, destruction and the timer's priority request.
 */
#include <gtest/gtest.h>

#include <errno.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "audio/midi/RTSequencer.h"
#include "framework/app/PClock.h"
#include "platform/PlatformThread.h"

namespace {

struct Fired {
  uint8_t status, channel, data1, data2;
  int64_t monotonic;
  // Leaves out the monotonic time, so an expected event can give 0 there.
  bool operator==(const Fired& o) const {
    return status == o.status && channel == o.channel && data1 == o.data1 && data2 == o.data2;
  }
};

// Target of the recording callback; written on the timer thread.
struct Recorder {
  std::mutex mutex;
  std::vector<Fired> fired;
  // Swaps the list out under the lock, so each call returns only what fired since the one before.
  std::vector<Fired> Take() {
    std::lock_guard<std::mutex> guard(mutex);
    std::vector<Fired> out;
    out.swap(fired);
    return out;
  }
};

// Copies the fields instead of keeping the pointer, because a slot returns to the pool and is used
// again. Runs on the timer thread, or on the caller's when the test dispatches by itself.
void Record(EventSlot* slot) {
  auto* recorder = static_cast<Recorder*>(slot->target);
  std::lock_guard<std::mutex> guard(recorder->mutex);
  recorder->fired.push_back(
      {slot->status, slot->channel, slot->data1, slot->data2, MonotonicMicroseconds()});
}

// A virtual clock whose wall clock can be stepped apart from its monotonic
// time, as an administrator or a time daemon does.
class SteppedClock : public PVirtualClock {
 public:
  // Shifts the wall clock alone; the inherited monotonic time stays as it is.
  int64_t SystemTime() override { return PVirtualClock::SystemTime() + step.load(); }
  std::atomic<int64_t> step{0};
};

class RTSequencerTest : public testing::Test {
 protected:
  // The sequencer is the last member and so the first destroyed. Its timer thread is gone before
  // the recorder it writes to and the clock it reads.
  RTSequencerTest() : scoped_(&clock_), seq_(std::make_unique<RTSequencer>()) {}

  // Moves the clock to `monotonic` microseconds and waits for the timer
  // pass at that time.
  void RunTo(int64_t monotonic) {
    // The target is an absolute time but the clock takes a distance, so targets must not go
    // backwards within a test.
    clock_.Advance(monotonic - clock_.Monotonic());
    ASSERT_TRUE(seq_->WaitForTimerPass(clock_.Monotonic()));
  }
  status_t At(int64_t samples, uint8_t status, uint8_t channel, uint8_t data1,
              bool absolute = false) {
    // Goes without a velocity, and the time is relative to now unless absolute is set.
    return seq_->ScheduleMidi(samples, absolute, &Record, &rec_, status, channel, data1, 0);
  }

  SteppedClock clock_;
  PScopedClock scoped_;
  Recorder rec_;
  std::unique_ptr<RTSequencer> seq_;
};

std::vector<uint8_t> Keys(const std::vector<Fired>& fired) {
  std::vector<uint8_t> keys;
  for (const Fired& f : fired) keys.push_back(f.data1);
  return keys;
}

TEST_F(RTSequencerTest, FiresInTimeOrderThenSchedulingOrderUpTo300MicrosecondsEarly) {
  ASSERT_EQ(seq_->Status(), kOk);
  // The sequencer keeps a pointer to the rate and reads it when an event is scheduled, so this
  // variable has to outlive the scheduling below.
  std::atomic<int32_t> rate{48000};
  seq_->SetSampleRateSource(&rate);
  RunTo(100000);  // the timer's first pass
  // 48 kHz: 4800 samples = 100 ms; 4815 = 100.3125 ms, past the early margin.
  ASSERT_EQ(At(4800, 0x90, 0, 1), kOk);
  ASSERT_EQ(At(4800, 0x90, 0, 2), kOk);
  ASSERT_EQ(At(2400, 0x90, 0, 3), kOk);
  ASSERT_EQ(At(4814, 0x90, 0, 4), kOk);  // 100.29 ms: inside the margin
  ASSERT_EQ(At(4815, 0x90, 0, 5), kOk);
  RunTo(199000);
  EXPECT_EQ(Keys(rec_.Take()), (std::vector<uint8_t>{3}));
  // Events 1 and 2 share the time 200 ms and keep the order in which they were scheduled. Event 4
  // is due at about 200.29 ms and fires with them; event 5, at 200.3125 ms, waits for the next
  // pass.
  RunTo(200000);
  EXPECT_EQ(Keys(rec_.Take()), (std::vector<uint8_t>{1, 2, 4}));
  RunTo(201000);
  EXPECT_EQ(Keys(rec_.Take()), (std::vector<uint8_t>{5}));

  // A new rate applies to later scheduling: 9600 samples at 96 kHz = 100 ms.
  rate.store(96000);
  // Scheduled at 201 ms, so it is due at 301 ms; the old rate would have put it at 401 ms.
  ASSERT_EQ(At(9600, 0x90, 0, 6), kOk);
  RunTo(300000);
  EXPECT_TRUE(rec_.Take().empty());
  RunTo(301000);
  EXPECT_EQ(Keys(rec_.Take()), (std::vector<uint8_t>{6}));
}

TEST_F(RTSequencerTest, HostClockPlacesAbsoluteTimesAndPastEventsFireAtTheNextTick) {
  RunTo(100000);
  // No clock: an absolute time is measured from host position 0 (now).
  ASSERT_EQ(At(480, 0x90, 1, 10, true), kOk);
  std::atomic<int64_t> host{48000};
  seq_->SetClockSource(&host);
  // Only the distance to the host position counts: 48960 - 48000 = 960 samples, or 20 ms from now.
  ASSERT_EQ(At(48000 + 960, 0x90, 1, 11, true), kOk);  // 20 ms ahead of the device
  ASSERT_EQ(At(100, 0x90, 1, 12, true), kOk);          // long past
  RunTo(101000);
  EXPECT_EQ(Keys(rec_.Take()), (std::vector<uint8_t>{12}));
  RunTo(110000);
  EXPECT_EQ(Keys(rec_.Take()), (std::vector<uint8_t>{10}));
  RunTo(120000);
  EXPECT_EQ(Keys(rec_.Take()), (std::vector<uint8_t>{11}));
}

TEST_F(RTSequencerTest, FlushMarkerDropsEverythingStillPending) {
  At(480, 0x90, 0, 1);  // 10 ms
  // An event without a callback is the flush marker. It takes its place in time order, here at 20
  // ms, so the event at 10 ms still fires.
  seq_->ScheduleMidi(960, false, nullptr, nullptr, 0, 0, 0, 0);
  At(1440, 0x90, 0, 2);
  At(4800 * 3, 0x90, 0, 3);
  // The event at 30 ms is already due in this same pass, yet it comes after the marker and must be
  // dropped along with the one at 300 ms.
  RunTo(100000);
  EXPECT_EQ(Keys(rec_.Take()), (std::vector<uint8_t>{1}));
  EXPECT_EQ(seq_->CountPending(), 0);
  EXPECT_EQ(seq_->FindFreeSlot(), 0);
  // Goes past the 300 ms of the last event to show that it is really gone, not just uncounted.
  RunTo(400000);
  EXPECT_TRUE(rec_.Take().empty());
}

// Releasing a channel at a given time cancels its later events and schedules a note-off for each
// key marked on that port and channel.
TEST_F(RTSequencerTest, ReleaseChannelCancelsLaterEventsOfTheChannelAndPlacesNoteOffs) {
  // The timer stands still while the events are put together, so none fires before the list is
  // complete.
  seq_->SetRunning(false);
  struct Case {
    const char* name;
    bool later_event;               // a channel-4 event after the release time
    std::vector<uint8_t> expected;  // keys fired, in order
  };
  const Case cases[] = {
      // Inserted in front of the later event, each before the previous: descending.
      {"before a later event", true, {20, 64, 60, 40}},
      // Appended at the end: ascending.
      {"at the end", false, {20, 60, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with no pending events or active notes from the one before.
    seq_->Reset();
    At(480, 0x90, 3, 20);   // channel 3, earlier: kept
    At(1440, 0x90, 3, 30);  // channel 3, later: cancelled
    if (c.later_event) At(1440, 0x90, 4, 40);
    seq_->MarkNoteActive(60, 3, -1);
    seq_->MarkNoteActive(64, 3, -1);
    seq_->MarkNoteActive(61, 3, 5);  // another port: not released
    // The release falls at 960, between the kept event at 480 and those at 1440. With the channel
    // 4 event present, the note-offs for 60 and 64 are each put in front of what is already there,
    // which turns their order around: 20, 64, 60, 40.
    ASSERT_EQ(seq_->ReleaseChannel(960, false, &Record, &rec_, 3, -1), kOk);
    uint8_t keys[128];
    EXPECT_EQ(seq_->GetActiveNotes(-1, 3, false, keys), 0);
    // The true also clears the note after listing it; the other port's note had to survive the
    // release to be counted here.
    EXPECT_EQ(seq_->GetActiveNotes(5, 3, true, keys), 1);
    seq_->SetRunning(true);
    RunTo(clock_.Monotonic() + 100000);
    std::vector<Fired> fired = rec_.Take();
    EXPECT_EQ(Keys(fired), c.expected);
    for (const Fired& f : fired) {
      if (f.data1 == 60 || f.data1 == 64) {
        EXPECT_EQ(f.status, 0x80);
      }
    }
    seq_->SetRunning(false);
  }
}

TEST_F(RTSequencerTest, SlavedModeKeepsHostSamplesAndTheHostDispatches) {
  std::atomic<int64_t> host{1000};
  seq_->SetClockSource(&host);
  seq_->SetSlaved(true);
  EXPECT_TRUE(seq_->IsSlaved());
  // Slaved, a relative time is added to the host position of 1000 at the moment of scheduling.
  At(500, 0x90, 0, 1);                                                         // relative: 1500
  At(1200, 0x90, 0, 2, true);                                                  // absolute: 1200
  seq_->ScheduleMidiMicroseconds(1000, false, &Record, &rec_, 0x90, 0, 3, 0);  // 48 + 1000
  RunTo(200000);
  EXPECT_TRUE(rec_.Take().empty());  // the timer does not run a slaved sequencer

  PList due;
  // Takes the events up to 1300 in time order, whatever order they were scheduled in. The one at
  // 1500 stays pending.
  seq_->TakeDueEvents(1300, &due);
  ASSERT_EQ(due.CountItems(), 2);
  EXPECT_EQ(static_cast<EventSlot*>(due.ItemAt(0))->time, 1048);
  EXPECT_EQ(static_cast<EventSlot*>(due.ItemAt(1))->time, 1200);
  // Taken events belong to the caller, and their slots stay in use until they are handed back one
  // by one.
  for (int32_t i = 0; i < due.CountItems(); i++)
    seq_->ReleaseSlot(static_cast<EventSlot*>(due.ItemAt(i)));
  // There is no early margin here: one sample short of 1500 nothing fires, and at 1500 the event
  // does.
  host.store(1499);
  seq_->DispatchDue();
  EXPECT_TRUE(rec_.Take().empty());
  host.store(1500);
  seq_->DispatchDue();
  EXPECT_EQ(Keys(rec_.Take()), (std::vector<uint8_t>{1}));
  EXPECT_EQ(seq_->CountPending(), 0);
  EXPECT_EQ(seq_->FindFreeSlot(), 0);
}

TEST_F(RTSequencerTest, TakeDueEventsInMicrosecondModeGivesHostSamplesAndMarksNotes) {
  std::atomic<int64_t> host{48000};
  seq_->SetClockSource(&host);
  seq_->SetRunning(false);
  At(48000 + 480, 0x90, 2, 60, true);
  At(48000 + 960, 0x80, 2, 60, true);
  PList due;
  // The limit lies one sample past the first event, so the note-off at 48960 is left in the list.
  seq_->TakeDueEvents(48000 + 481, &due);
  ASSERT_EQ(due.CountItems(), 1);
  // The pending time was held on the clock, and taking the event turns it back into the host
  // sample it was scheduled for.
  EXPECT_EQ(static_cast<EventSlot*>(due.ItemAt(0))->time, 48480);
  uint8_t keys[128];
  // Taking a note-on marks its key as active just as firing it would, because the caller is going
  // to play it.
  ASSERT_EQ(seq_->GetActiveNotes(0, 2, false, keys), 1);
  EXPECT_EQ(keys[0], 60);
  // Handed back, the slot is free again; the pending note-off stays.
  seq_->ReleaseSlot(static_cast<EventSlot*>(due.ItemAt(0)));
  EXPECT_EQ(seq_->CountPending(), 1);
  EXPECT_EQ(seq_->FindFreeSlot(), 0);
}

TEST_F(RTSequencerTest, DumpActiveNotesTexts) {
  PString text;
  seq_->DumpActiveNotes(&text);
  EXPECT_STREQ(text.Text(), "RTSequencer active notes:\n");
  seq_->MarkNoteActive(64, 2, 0);
  seq_->MarkNoteActive(60, 2, 0);
  seq_->MarkNoteActive(128, 2, 0);  // no such key
  seq_->MarkNoteActive(5, 9, 1);
  uint8_t keys[128];
  // Clears the note but not the channel's entry, which is why the dump below still has a line for
  // it, reading "none".
  seq_->GetActiveNotes(1, 9, true, keys);
  seq_->DumpActiveNotes(&text);
  // The dump replaces the old text and lists keys in ascending order, although 64 was marked
  // before 60.
  EXPECT_STREQ(text.Text(),
               "RTSequencer active notes:\n"
               "  MIDI Port 0, Channel 2: 60 ,64 ,\n"
               "  MIDI Port 1, Channel 9: none\n");
}

TEST_F(RTSequencerTest, FullPoolRefusesTheNextEventAndKeepsEveryPendingOne) {
  seq_->SetRunning(false);
  // Each event is one sample later than the last, so the firing order must match the scheduling
  // order.
  for (int i = 0; i < RTSequencer::kSlotCount; i++)
    ASSERT_EQ(At(480 + i, 0x90, 0, uint8_t(i & 0x7F)), kOk) << i;
  // Due before all the others, the event is still refused: a full pool does not push out a pending
  // event to make room.
  EXPECT_EQ(At(100, 0x90, 9, 99), kError);
  EXPECT_EQ(seq_->FindFreeSlot(), -1);
  // No notes are active on channel 7, so the call needs no slot and succeeds even with the pool
  // full.
  EXPECT_EQ(seq_->ReleaseChannel(0, false, &Record, &rec_, 7, 0), kOk);  // nothing to place
  seq_->SetRunning(true);
  RunTo(200000);
  std::vector<Fired> fired = rec_.Take();
  ASSERT_EQ(fired.size(), size_t(RTSequencer::kSlotCount));
  for (int i = 0; i < RTSequencer::kSlotCount; i++) EXPECT_EQ(fired[i].data1, i & 0x7F) << i;
}

TEST_F(RTSequencerTest, ThreadsSchedulingAtOnceTakeDistinctSlots) {
  seq_->SetRunning(false);
  constexpr int kThreads = 8;
  // The threads together ask for exactly the whole pool, so a slot handed out twice or lost would
  // show up as a refusal or a wrong count.
  constexpr int kEach = RTSequencer::kSlotCount / kThreads;
  std::atomic<int> refused{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; i++)
        if (At(480, 0x90, uint8_t(t), uint8_t(i)) != kOk) refused++;
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(refused.load(), 0);
  EXPECT_EQ(seq_->CountPending(), RTSequencer::kSlotCount);
  seq_->SetRunning(true);
  RunTo(200000);
  std::set<int> seen;
  // Makes one number of channel and key; a key is below 1000, so two different events cannot give
  // the same number. An overwritten slot would leave fewer of them.
  for (const Fired& f : rec_.Take()) seen.insert(f.channel * 1000 + f.data1);
  EXPECT_EQ(seen.size(), size_t(RTSequencer::kSlotCount));
}

TEST_F(RTSequencerTest, WallClockStepsMoveNothing) {
  // The due time is fixed on the monotonic clock when the event is scheduled, so the jump of an
  // hour below must neither fire it early nor hold it back.
  At(4800 * 2, 0x90, 0, 1);  // 200 ms
  RunTo(100000);
  clock_.step.store(3600LL * 1000000);  // the wall clock jumps an hour ahead
  RunTo(199000);
  EXPECT_TRUE(rec_.Take().empty());
  RunTo(200000);
  EXPECT_EQ(Keys(rec_.Take()), (std::vector<uint8_t>{1}));
}

TEST_F(RTSequencerTest, DestructionWaitsForACallbackInProgress) {
  // Holds the callback inside the timer thread until the test lets it go, with flags telling how
  // far it got.
  struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false, release = false, finished = false;
  } gate;
  auto slow = [](EventSlot* slot) {
    auto* g = static_cast<Gate*>(slot->target);
    std::unique_lock<std::mutex> lock(g->mutex);
    g->entered = true;
    g->cv.notify_all();
    g->cv.wait(lock, [&] { return g->release; });
    // Writes to the slot after the destructor may have started; the memory must not be freed while
    // the callback runs.
    slot->data2 = 1;  // the slot is still the sequencer's
    g->finished = true;
  };
  seq_->ScheduleMidi(0, false, slow, &gate, 0x90, 0, 0, 0);
  // Only moves the clock. RunTo would wait for a timer pass that cannot end while the callback is
  // held.
  clock_.Advance(100000);
  {
    // Waits until the callback is inside, so the destruction below really meets one in progress.
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.cv.wait(lock, [&] { return gate.entered; });
  }
  // Destruction blocks until the callback returns, so it needs a thread of its own; otherwise the
  // test could never reach the release.
  std::thread destroyer([&] { seq_.reset(); });
  {
    std::lock_guard<std::mutex> guard(gate.mutex);
    gate.release = true;
  }
  gate.cv.notify_all();
  destroyer.join();
  // Read without the lock: the sequencer is destroyed by now, and its timer thread ended with it.
  EXPECT_TRUE(gate.finished);
}

// Stands in for the system's answer to the timer thread's real-time request.
std::atomic<int> gRealtimeAnswer{0};
// Written on the timer thread and read by the test, hence atomic.
std::atomic<int> gRequestedPriority{0};
std::atomic<int32_t> gRequestingThread{0};

// Notes the priority and the asking thread, then gives the answer chosen by the current case; 0
// grants the request and an error code refuses it.
int FakeRealtimeRequest(int priority) {
  gRequestedPriority.store(priority);
  gRequestingThread.store(PlatformThreadId());
  return gRealtimeAnswer.load();
}

TEST(RTSequencerRealtime, TimerThreadAsksForRealtimeAndKeepsTimeWhenRefused) {
  struct Case {
    int answer;
    bool realtime;
  };
  for (const Case& c : {Case{0, true}, Case{EPERM, false}, Case{EINVAL, false}}) {
    SCOPED_TRACE(c.answer);
    PVirtualClock clock;
    PScopedClock scoped(&clock);
    // The answer must be in place before the sequencer is built, because its timer thread asks
    // before the first pass.
    gRealtimeAnswer.store(c.answer);
    gRequestedPriority.store(0);
    gRequestingThread.store(0);
    // The request function is shared by all sequencers, so the earlier one is kept and put back at
    // the end of each case.
    RTSequencer::RealtimeRequest previous =
        RTSequencer::SetRealtimeRequest(&FakeRealtimeRequest);
    Recorder rec;
    {
      RTSequencer seq;
      ASSERT_EQ(seq.Status(), kOk);
      // Due 5 ms after the first pass. That pass and the one 4 ms later must stay silent, and the
      // next 1 ms brings the event, whether or not the priority was granted.
      ASSERT_EQ(seq.ScheduleMidiMicroseconds(RTSequencer::kTimerFirstDue + 5000, false, &Record,
                                             &rec, 0x90, 1, 60, 100),
                kOk);
      clock.Advance(RTSequencer::kTimerFirstDue);
      ASSERT_TRUE(seq.WaitForTimerPass(clock.Monotonic()));
      // Asked once, by the timer thread itself, before its first pass.
      EXPECT_EQ(gRequestedPriority.load(), RTSequencer::kTimerRealtimePriority);
      EXPECT_NE(gRequestingThread.load(), 0);
      // The request has to come from the timer thread, not from the test's thread that built the
      // sequencer.
      EXPECT_NE(gRequestingThread.load(), PlatformThreadId());
      EXPECT_EQ(seq.TimerIsRealtime(), c.realtime);
      EXPECT_TRUE(rec.Take().empty());
      // The event still fires on its tick, however the request went.
      clock.Advance(4000);
      ASSERT_TRUE(seq.WaitForTimerPass(clock.Monotonic()));
      EXPECT_TRUE(rec.Take().empty());
      clock.Advance(1000);
      ASSERT_TRUE(seq.WaitForTimerPass(clock.Monotonic()));
      EXPECT_EQ(rec.Take(), (std::vector<Fired>{{0x90, 1, 60, 100, 0}}));
    }
    EXPECT_EQ(RTSequencer::SetRealtimeRequest(previous), &FakeRealtimeRequest);
  }
}

}  // namespace
