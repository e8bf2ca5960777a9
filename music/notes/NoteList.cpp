/*
 * Saves a note list as a tagged record, reads it back, and answers questions about its notes by
 * scanning the event array. Where the answer depends on neighbours in time, as with onset counts,
 * gaps and comparisons, the list is sorted by start first and so reordered; the plain minimum,
 * maximum and lookup scans leave the order alone. Bulk setters change events in place or drop
 * those that a predicate selects. Pointers handed out by the lookups refer to the list's own
 * storage.
 */
#include "music/notes/NoteList.h"

#include <algorithm>

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"

namespace {

constexpr uint32_t kNoteListTag = FrameworkTag("NLst");
constexpr int32_t kNoteListVersion = 2;

}  // namespace

// The reference points into the array, which may move when it grows, so use it before adding
// another event.
NoteEvent& NoteList::AddEvent(const NoteEvent& event) {
  return events.InsertAt(-1, event);
}

NoteEvent& NoteList::AddEvent(int32_t pos, int32_t len, int32_t note, float velo) {
  // Value-initialised so that id, flags, semi and octave start at 0; the parameters cover just the
  // other four fields.
  NoteEvent e{};
  e.pos = pos;
  e.len = len;
  e.note = note;
  e.velo = velo;
  return AddEvent(e);
}

void NoteList::Write(PBuffer& buffer) const {
  buffer.WriteUInt32(kNoteListTag);
  buffer.WriteInt32(kNoteListVersion);
  buffer.WriteInt32(length);
  const int32_t n = events.CountItems();
  buffer.WriteInt32(n);
  for (int32_t i = 0; i < n; i++) {
    const NoteEvent& e = events[i];
    buffer.WriteInt32(e.pos).WriteInt32(e.len).WriteInt32(e.note).WriteFloat(e.velo);
    // semi and octave go last, unlike in the struct, so the first 24 bytes match a version 1 event
    // and Read can use one sequence for both versions.
    buffer.WriteInt32(e.id).WriteInt32(e.flags).WriteInt32(e.semi).WriteInt32(e.octave);
  }
}

status_t NoteList::Read(PBuffer& buffer) {
  if (buffer.ReadUInt32() != kNoteListTag) return kError;
  const int32_t version = buffer.ReadInt32();
  if (version != 1 && version != 2) return kError;
  const int32_t new_length = buffer.ReadInt32();
  int32_t count = buffer.ReadInt32();
  const int32_t size = version == 1 ? 24 : 32;
  // With 100 bytes left a version 2 record has room for 100 / 32 = 3 events, so a stored count of
  // 1000 becomes 3 and a negative one becomes 0.
  const int32_t room = std::max(buffer.Remaining(), 0) / size;
  count = std::clamp(count, 0, room);
  length = new_length;
  events.MakeEmpty();
  events.SetCapacity(count > 0 ? count : 1);
  for (int32_t i = 0; i < count; i++) {
    // Zeroed for each event, so version 1 records end up with semi and octave 0.
    NoteEvent e{};
    buffer.ReadInt32(e.pos).ReadInt32(e.len).ReadInt32(e.note).ReadFloat(e.velo);
    buffer.ReadInt32(e.id).ReadInt32(e.flags);
    if (version >= 2) buffer.ReadInt32(e.semi).ReadInt32(e.octave);
    events.Append(e);
  }
  return kOk;
}

void NoteList::SortByPosition() {
  std::stable_sort(events.Items(), events.Items() + events.CountItems(),
                   [](const NoteEvent& a, const NoteEvent& b) { return a.pos < b.pos; });
}

void NoteList::Dump(PString& out) const {
  const int32_t n = events.CountItems();
  // Ticks print in hex and as multiples of 256: 384 shows as 0x180 (1.500). The hex form is
  // unsigned, so a length of -1 shows as 0xFFFFFFFF.
  out = FormatString("NoteList(%p):  length=0x%X (%.3f)  notecount=%d\n",
                     static_cast<const void*>(this), unsigned(length),
                     double(float(length) / 256.0f), n);
  for (int32_t i = 0; i < n; i++) {
    const NoteEvent& e = events[i];
    out += FormatString(
        "  pos=0x%X (%.3f)  len=0x%X (%.3f)  note=%d  velo=%.3f  octave=%d  semi=%d  id=%d  "
        "flags=%d\n",
        unsigned(e.pos), double(float(e.pos) / 256.0f), unsigned(e.len),
        double(float(e.len) / 256.0f), e.note, double(e.velo), e.octave, e.semi, e.id, e.flags);
  }
}

PString NoteList::Dump() const {
  PString out;
  Dump(out);
  return out;
}

bool NoteList::Equals(NoteList& other) {
  if (length != other.length || events.CountItems() != other.events.CountItems()) return false;
  SortByPosition();
  other.SortByPosition();
  // The sort is stable, so events of equal start are compared in the order they were stored: a
  // chord held as 60, 64 differs from one held as 64, 60.
  for (int32_t i = 0; i < events.CountItems(); i++) {
    const NoteEvent& a = events[i];
    const NoteEvent& b = other.events[i];
    // id and flags take no part in the comparison.
    if (a.pos != b.pos || a.len != b.len || a.note != b.note || a.semi != b.semi ||
        a.octave != b.octave || a.velo < b.velo || b.velo < a.velo)
      return false;
  }
  return true;
}

bool NoteList::EqualRhythm(NoteList& other) {
  if (length != other.length || events.CountItems() != other.events.CountItems()) return false;
  SortByPosition();
  other.SortByPosition();
  for (int32_t i = 0; i < events.CountItems(); i++)
    if (events[i].pos != other.events[i].pos || events[i].len != other.events[i].len) return false;
  return true;
}

// An event of length 0 is not marked and stays.
void NoteList::RemoveMarked() {
  events.RemoveIf([](const NoteEvent* e) { return e->IsMarked(); });
}

// Tests the start alone: an event that begins before the end and sounds past it stays, uncut.
void NoteList::RemoveFromLength() {
  events.RemoveIf([this](const NoteEvent* e) { return e->pos >= length; });
}

void NoteList::DeselectAll() {
  events.ForEach([](NoteEvent* e) { e->flags &= ~NoteEvent::kSelected; });
}

// Ids follow the present array order and travel with their events through a later sort.
void NoteList::NumberEvents() {
  events.ForEachIndexed([](NoteEvent* e, int32_t i) { e->id = i; });
}

void NoteList::LimitLengths(int32_t maximum) {
  // Taking the minimum leaves negative lengths as they are, so marked events stay marked.
  events.ForEach([maximum](NoteEvent* e) { e->len = std::min(e->len, maximum); });
}

void NoteList::SetVelocity(float velo) {
  events.ForEach([velo](NoteEvent* e) { e->velo = velo; });
}

int32_t NoteList::HighestNote() const {
  const int32_t n = events.CountItems();
  if (n == 0) return -1;
  int32_t v = events[0].note;
  for (int32_t i = 1; i < n; i++) v = std::max(v, events[i].note);
  return v;
}

// Events without a note count with their -1000, so a single one makes the result -1000.
int32_t NoteList::LowestNote() const {
  const int32_t n = events.CountItems();
  if (n == 0) return -1;
  int32_t v = events[0].note;
  for (int32_t i = 1; i < n; i++) v = std::min(v, events[i].note);
  return v;
}

int32_t NoteList::FirstPosition() const {
  const int32_t n = events.CountItems();
  if (n == 0) return 0;
  int32_t v = events[0].pos;
  for (int32_t i = 1; i < n; i++) v = std::min(v, events[i].pos);
  return v;
}

int32_t NoteList::LastPosition() const {
  const int32_t n = events.CountItems();
  if (n == 0) return 0;
  int32_t v = events[0].pos;
  for (int32_t i = 1; i < n; i++) v = std::max(v, events[i].pos);
  return v;
}

// Not the latest end in the list: events at 0 with length 1000 and at 100 with length 50 give 150.
int32_t NoteList::LastStartEnd() const {
  const int32_t n = events.CountItems();
  if (n == 0) return 0;
  int32_t last = 0;
  for (int32_t i = 1; i < n; i++)
    if (events[i].pos > events[last].pos) last = i;
  return events[last].End();
}

int32_t NoteList::CountOnsets() {
  SortByPosition();
  const int32_t n = events.CountItems();
  int32_t count = 0;
  for (int32_t i = 0; i < n; i++)
    if (i == 0 || events[i].pos != events[i - 1].pos) count++;
  return count;
}

// Counts positions that hold a real note and lie at least g before the next position or, for the
// last one, before the list's length. Starts 0, 0, 100, 400 with length 500 and g 200 give
// distances 100, 300 and 100, so the result is 1.
int32_t NoteList::CountOnsetsWithGap(int32_t g) {
  SortByPosition();
  const int32_t n = events.CountItems();
  if (n == 0) return 0;
  auto next_real = [this, n](int32_t from) {
    while (from < n && events[from].note == NoteEvent::kNoNote) from++;
    return from;
  };
  int32_t count = 0;
  int32_t current = next_real(0);
  while (current < n) {
    int32_t j = current + 1;
    while (j < n && events[j].pos == events[current].pos) j++;
    // The last position has no successor; it is measured against length after the loop.
    if (j == n) break;
    // The distance runs to the next position even when only -1000 notes
    // stand there.
    if (int64_t(events[j].pos) - events[current].pos >= g) count++;
    current = next_real(j);
  }
  const NoteEvent& last = events[n - 1];
  if (last.note != NoteEvent::kNoNote && int64_t(length) - last.pos >= g) count++;
  return count;
}

// The stretch from the last start to length counts as a gap, the one before the first start does
// not.
int32_t NoteList::LongestOnsetGap() {
  SortByPosition();
  const int32_t n = events.CountItems();
  if (n == 0) return 0;
  int64_t longest = 0;
  for (int32_t i = 1; i < n; i++)
    longest = std::max(longest, int64_t(events[i].pos) - events[i - 1].pos);
  longest = std::max(longest, int64_t(length) - events[n - 1].pos);
  return int32_t(std::min<int64_t>(longest, INT32_MAX));
}

// Appends to out without clearing it, so results for several ticks can be gathered in one array.
TArray<NoteEvent*>& NoteList::EventsStartingAt(int32_t tick, TArray<NoteEvent*>& out) {
  events.ForEach([&out, tick](NoteEvent* e) {
    if (e->pos == tick) out.Append(e);
  });
  return out;
}

TArray<NoteEvent*> NoteList::EventsStartingAt(int32_t tick) {
  TArray<NoteEvent*> out;
  EventsStartingAt(tick, out);
  return out;
}

TArray<NoteEvent*> NoteList::EventsEndingAt(int32_t tick) {
  TArray<NoteEvent*> out;
  events.ForEach([&out, tick](NoteEvent* e) {
    if (e->End() == tick) out.Append(e);
  });
  return out;
}

// Copies note values, so unlike the pointer lookups the result outlives later changes to the list.
TArray<int32_t> NoteList::NotesEndingAt(int32_t tick) const {
  TArray<int32_t> out;
  for (int32_t i = 0; i < events.CountItems(); i++)
    if (events[i].End() == tick) out.Append(events[i].note);
  return out;
}
