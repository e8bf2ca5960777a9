#pragma once

#include <cstdint>

#include "framework/app/PLock.h"
#include "framework/support/TArray.h"

// One event of a rendered track. The channel is not stored: the player
// combines the type with the owning track's channel.
struct MIDIEvent {
  // Compact note-on and note-off (a dispatching reader rewrites them in place
  // to 0x90 and 0x80); otherwise a status without channel.
  static constexpr uint8_t kCompactNoteOn = 0;
  static constexpr uint8_t kCompactNoteOff = 1;
  static constexpr uint8_t kNoteOff = 0x80;
  static constexpr uint8_t kNoteOn = 0x90;
  static constexpr uint8_t kKeyPressure = 0xA0;
  static constexpr uint8_t kControlChange = 0xB0;
  static constexpr uint8_t kProgramChange = 0xC0;
  static constexpr uint8_t kChannelPressure = 0xD0;
  static constexpr uint8_t kPitchBend = 0xE0;
  static constexpr uint8_t kTimingClock = 0xF8;

  uint8_t type;
  uint8_t aux;
  uint16_t data0;  // key, controller, pitch-bend low 7 bits, program
  int32_t tick;
  int32_t data1;     // velocity, controller value, pitch-bend high 7 bits, pressure
  int64_t duration;  // ticks of the note a note-on starts
  uint64_t time;     // audio samples; the sort key of AddEvent
  int64_t endTime;
};

// The time-ordered events of a track, kept in one 32-byte-aligned block that
// grows by 1024 events and never shrinks. A list is filled either by tick
// (AddTickEvent) or by sample time (AddEvent), never both.
//
// Threads: the renderer fills the list and the player reads it under
// Lock/Unlock. The guarded calls (all but EventAt and
// RemoveControllerEvents) take the list's recursive lock; once destruction
// has begun the lock is bound to the destroying thread and every other
// thread's guarded call returns without effect.
class MVMIDIEventList {
 public:
  static constexpr int32_t kGrowStep = 1024;

  MVMIDIEventList();
  ~MVMIDIEventList();
  MVMIDIEventList(const MVMIDIEventList&) = delete;
  MVMIDIEventList& operator=(const MVMIDIEventList&) = delete;

  // False at once when another thread is destroying the list; else takes
  // the lock (re-entrant).
  bool Lock();
  void Unlock();
  // True once destruction has begun on some thread.
  bool IsClosing() const { return lock_->Owner() != 0; }

  int32_t CountEvents() const { return events_.CountItems(); }
  int32_t Capacity() const { return events_.Capacity(); }
  // No bounds check beyond the array's clamp, no lock: callers hold the
  // lock and pass 0 .. count - 1.
  MIDIEvent* EventAt(int32_t index) { return &events_[index]; }

  // Sorted by tick after every event of the same tick, except that a
  // note-off goes before the events already at its tick (unless it lands
  // at the end).
  void AddTickEvent(int32_t tick, int32_t duration, uint8_t type, uint8_t data1, uint8_t data0);
  // The same insertion keyed by time.
  void AddEvent(uint64_t time, int64_t duration, uint8_t type, uint8_t data1, uint8_t data0,
                uint8_t aux);
  void RemoveAt(int32_t index);
  // Every event whose time is above the limit.
  void RemoveAfter(uint64_t time);
  // The events of one controller kind (0-127 a control change, 0x80 pitch
  // bend, 0x83 channel pressure, 0x84 key pressure) with fromTick <= tick
  // <= toTick. Takes no lock: the automation renderer calls it while it
  // fills the list.
  void RemoveControllerEvents(uint8_t kind, int32_t fromTick, int32_t toTick);
  void Clear();
  void OffsetTimes(int32_t delta);

 private:
  // True, holding the lock, unless another thread is destroying the list.
  bool Enter();
  template <typename Key>
  int32_t InsertIndex(Key key, bool note_off, Key (*key_of)(const MIDIEvent&)) const;

  TArray<MIDIEvent> events_;
  PLock* lock_;
};
