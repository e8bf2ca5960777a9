/*
 * Keeps events sorted as they are inserted, so a reader can walk them by index without a sorting
 * pass. Both Add methods find their place through InsertIndex, which differs only in the key it
 * compares, and fill the new slot before unlocking. The destructor binds the lock to its own
 * thread, after which Enter turns other threads away.
 */
#include "music/notes/automation/MVMIDIEventList.h"

#include "framework/app/PThread.h"

namespace {
bool IsNoteOff(uint8_t type) {
  return type == MIDIEvent::kCompactNoteOff || type == MIDIEvent::kNoteOff;
}
int64_t TickKey(const MIDIEvent& e) {
  return e.tick;
}
uint64_t TimeKey(const MIDIEvent& e) {
  return e.time;
}
}  // namespace

MVMIDIEventList::MVMIDIEventList() : events_(kGrowStep), lock_(new PLock("MVMIDIEventList")) {
  events_.MakeEmpty();
  events_.SetGrowStep(kGrowStep);
}

MVMIDIEventList::~MVMIDIEventList() {
  // Ownership is set before locking, so callers arriving later are refused, while Lock waits for a
  // thread already inside to finish.
  lock_->SetOwner(CurrentThreadId());
  lock_->Lock();
  events_.MakeEmpty();
  lock_->Unlock();
  delete lock_;
}

bool MVMIDIEventList::Lock() {
  if (lock_->IsBoundElsewhere()) return false;
  lock_->Lock();
  return true;
}

void MVMIDIEventList::Unlock() {
  lock_->Unlock();
}

bool MVMIDIEventList::Enter() {
  return Lock();
}

// Scans back from the end for the last event not later than the key. With ticks 10, 20, 20, 30, a
// note-on at 20 gets index 3, behind its equals, and a note-off at 20 gets index 1, ahead of them.
template <typename Key>
int32_t MVMIDIEventList::InsertIndex(Key key, bool note_off,
                                     Key (*key_of)(const MIDIEvent&)) const {
  const int32_t n = events_.CountItems();
  // An empty list or a key not below the last one appends without a scan, note-offs included.
  if (n == 0 || !(key < key_of(events_[n - 1]))) return n;
  int32_t i = n - 1;
  while (i >= 0 && key < key_of(events_[i])) i--;
  if (i < 0) return 0;
  if (note_off && key_of(events_[i]) == key) {
    while (i > 0 && key_of(events_[i - 1]) == key) i--;
    return i;
  }
  return i + 1;
}

void MVMIDIEventList::AddTickEvent(int32_t tick, int32_t duration, uint8_t type, uint8_t data1,
                                   uint8_t data0) {
  if (!Enter()) return;
  const int32_t index = InsertIndex<int64_t>(tick, IsNoteOff(type), TickKey);
  MIDIEvent& e = events_.InsertAt(index);
  e.type = type;
  e.data0 = data0;
  e.data1 = data1;
  e.tick = tick;
  e.duration = duration;
  lock_->Unlock();
}

void MVMIDIEventList::AddEvent(uint64_t time, int64_t duration, uint8_t type, uint8_t data1,
                               uint8_t data0, uint8_t aux) {
  if (!Enter()) return;
  const int32_t index = InsertIndex<uint64_t>(time, IsNoteOff(type), TimeKey);
  MIDIEvent& e = events_.InsertAt(index);
  e.type = type;
  e.aux = aux;
  e.data0 = data0;
  e.data1 = data1;
  e.time = time;
  e.duration = duration;
  lock_->Unlock();
}

void MVMIDIEventList::RemoveAt(int32_t index) {
  if (!Enter()) return;
  events_.RemoveAt(index);
  lock_->Unlock();
}

void MVMIDIEventList::RemoveAfter(uint64_t time) {
  if (!Enter()) return;
  // Walks backwards so that a removal moves only events already checked. It tests every event, and
  // so doesn't depend on the list being sorted by time.
  for (int32_t i = events_.CountItems() - 1; i >= 0; i--)
    if (events_[i].time > time) events_.RemoveAt(i);
  lock_->Unlock();
}

void MVMIDIEventList::RemoveControllerEvents(uint8_t kind, int32_t fromTick, int32_t toTick) {
  auto matches = [kind](const MIDIEvent& e) {
    if (kind < 0x80) return e.type == MIDIEvent::kControlChange && e.data0 == kind;
    if (kind == 0x80) return e.type == MIDIEvent::kPitchBend;
    if (kind == 0x83) return e.type == MIDIEvent::kChannelPressure;
    if (kind == 0x84) return e.type == MIDIEvent::kKeyPressure;
    return false;
  };
  int32_t i = 0;
  while (i < events_.CountItems()) {
    const MIDIEvent& e = events_[i];
    // Stopping here relies on tick order: no later event can be back in range.
    if (e.tick > toTick) break;
    if (e.tick >= fromTick && matches(e)) {
      // The next event slides into slot i, so the index stays put.
      events_.RemoveAt(i);
      continue;
    }
    i++;
  }
}

void MVMIDIEventList::Clear() {
  if (!Enter()) return;
  events_.MakeEmpty();
  lock_->Unlock();
}

void MVMIDIEventList::OffsetTimes(int32_t delta) {
  if (!Enter()) return;
  // Adds as unsigned because signed overflow is undefined; only ticks move, not sample times.
  for (int32_t i = 0; i < events_.CountItems(); i++) events_[i].tick = int32_t(uint32_t(events_[i].tick) + uint32_t(delta));
  lock_->Unlock();
}
