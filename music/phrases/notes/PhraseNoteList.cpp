/*
 * Keeps a list's note events in one array and handles sorted insertion, conversion to and from
 * NoteList, and a tagged record in a PBuffer. Removal has two phases: the marking methods
 * overwrite an event's flags but leave its slot, so indexes stay valid, and a purge closes the
 * holes later. In between, InsertSorted may fill such a slot. AddEvent and FromNoteList append in
 * the order given, so the list must be sorted before sorted insertion can be relied on.
 */
#include "music/phrases/notes/PhraseNoteList.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "music/notes/NoteList.h"

namespace {
constexpr int32_t kListTag = int32_t(FrameworkTag("nlst"));
constexpr int32_t kEventTag = int32_t(FrameworkTag("PhNo"));
constexpr uint8_t kListVersion = 1;
// A note made by the length-and-step constructor.
constexpr int32_t kFillNote = 60;
// The smallest an event of a list record can take: one int32.
constexpr int32_t kSmallestEventBytes = 4;

// The event layout of lists older than the 'PhNo' record: 18 int32 and one
// int16, the first int32 (start) already read.
void ReadLegacyEvent(PBuffer& buffer, int32_t first, PhraseNoteEvent& e) {
  // The order of these reads is the format. Values stored as int32 but held in narrower fields
  // keep only their low bits, so a level of -1 becomes 255. The closing int16 is read and dropped
  // to reach the next event.
  e.start = first;
  e.start_offset = buffer.ReadInt32();
  e.length = buffer.ReadInt32();
  e.note_index = int8_t(buffer.ReadInt32());
  e.flags = buffer.ReadUInt32();
  e.level = uint8_t(buffer.ReadInt32());
  e.aux3 = buffer.ReadInt32();
  e.aux4 = buffer.ReadInt32();
  e.aux1 = buffer.ReadInt32();
  e.key_switch = buffer.ReadInt32();
  e.expression = buffer.ReadFloat();
  e.note_entered = int16_t(buffer.ReadInt32());
  e.note_rendered = int16_t(buffer.ReadInt32());
  e.octave = int8_t(buffer.ReadInt32());
  e.aux2 = buffer.ReadInt32();
  e.key_switch2 = buffer.ReadInt32();
  e.steps = int8_t(buffer.ReadInt32());
  e.semitones = int8_t(buffer.ReadInt32());
  buffer.ReadInt16();
}
}  // namespace

PhraseNoteList::PhraseNoteList(int32_t length) : length_(length) {
  events_.SetCapacity(kInitialCapacity);
}

PhraseNoteList::PhraseNoteList(int32_t length, int32_t step) : PhraseNoteList(length) {
  // A step of 0 or less could keep the loop from ending, and the 64-bit tick keeps the sum from
  // overflowing. Length 1000 and step 256 give notes at 0, 256 and 512; one at 768 would end at
  // 1024.
  if (step <= 0) return;
  for (int64_t tick = 0; tick + step <= length; tick += step)
    events_.Append(PhraseNoteEvent::MakeAbsolute(int32_t(tick), step, kFillNote,
                                                 PhraseNoteEvent::kStrongAccent));
}

PhraseNoteList::PhraseNoteList(const PhraseNoteList& other) : length_(other.length_) {
  AssignPhraseNotes(events_, other.events_);
}

PhraseNoteList& PhraseNoteList::operator=(const PhraseNoteList& other) {
  CopyFrom(other);
  return *this;
}

void PhraseNoteList::CopyFrom(const PhraseNoteList& other) {
  if (this == &other) return;
  length_ = other.length_;
  AssignPhraseNotes(events_, other.events_);
}

void PhraseNoteList::Clear(int32_t new_length) {
  events_.Reset();
  if (new_length >= 0) length_ = new_length;
}

int32_t PhraseNoteList::AddEvent(const PhraseNoteEvent& event) {
  AppendPhraseNote(events_, event);
  return CountEvents() - 1;
}

// The scan relies on live events being in start order and remembers the first deleted slot since
// the last live event it passed. With starts 0, 100, deleted, 200, an event at 150 goes into slot
// 2 and nothing shifts.
int32_t PhraseNoteList::InsertSorted(const PhraseNoteEvent& event, bool monophonic) {
  const int32_t count = CountEvents();
  PhraseNoteEvent* items = events_.Items();
  int32_t reuse = -1;
  int32_t place = count;
  // In order, a list whose last event is live and starts no later takes
  // the event at its end: the scan would find the same place.
  if (count == 0 || items[count - 1].IsDeleted() || items[count - 1].start > event.start) {
    for (int32_t i = 0; i < count; i++) {
      if (items[i].IsDeleted()) {
        if (reuse < 0) reuse = i;
        continue;
      }
      if (event.start < items[i].start) {
        place = i;
        break;
      }
      reuse = -1;
    }
  }
  // Live events clear the remembered slot and only the first of a deleted run is kept, so the one
  // before the chosen place is live, or the index is -1.
  const int32_t previous = (reuse >= 0 ? reuse : place) - 1;
  if (monophonic && previous >= 0 && items[previous].start == event.start) {
    items[previous] = event;
    return previous;
  }
  // The event may be one of ours: note what the monophonic cut needs first.
  const int32_t start = event.start;
  int32_t index;
  if (reuse >= 0) {
    items[reuse] = event;
    index = reuse;
  } else if (place < count) {
    InsertPhraseNoteCopyAt(events_, event, place);
    index = place;
  } else {
    events_.Append(event);
    index = CountEvents() - 1;
  }
  if (monophonic && previous >= 0) {
    // Fetched again because the insertion may have moved the storage; the index still holds, as
    // the new event went in behind it. Equal starts returned above, so the cut is at least 1: a
    // note at 0 of length 300 is cut to 256 by one at 256.
    PhraseNoteEvent& p = events_.Items()[previous];
    const int64_t cut = int64_t(start) - p.start;
    if (int64_t(p.start) + p.length > start) p.length = SaturateTicks(cut);
  }
  return index;
}

void PhraseNoteList::InsertSortedAll(const PhraseNoteEvent* source, int32_t count) {
  if (count <= 0) return;
  const PhraseNoteEvent* own = events_.Items();
  if (source >= own && source < own + events_.Capacity()) {
    // Our own events: growing would move them from under the reader.
    PhraseNoteArray copy;
    copy.SetCapacity(count);
    for (int32_t k = 0; k < count; k++) copy.Append(source[k]);
    InsertSortedAll(copy.Items(), count);
    return;
  }
  for (int32_t i = 0; i < CountEvents(); i++) {
    if (!events_.Items()[i].IsDeleted()) continue;
    // Deleted slots may be reused one by one: only the slow way agrees.
    for (int32_t k = 0; k < count; k++) InsertSorted(source[k], false);
    return;
  }
  const int32_t before = CountEvents();
  ReservePhraseNoteArray(events_, before + count, false);
  for (int32_t k = 0; k < count; k++) events_.Append(source[k]);
  PhraseNoteEvent* items = events_.Items();
  auto by_start = [](const PhraseNoteEvent& a, const PhraseNoteEvent& b) {
    return a.start < b.start;
  };
  // Equal starts keep insertion order, older events first: what repeated
  // insertion after every event starting no later gives.
  std::stable_sort(items + before, items + before + count, by_start);
  // The merge needs the older part already in start order. Starts 0, 100, 200 with 100 and 50
  // added become 0, 50, 100, 100, 200, the older 100 first.
  std::inplace_merge(items, items + before, items + before + count, by_start);
}

// One note comes out per slot, so its id is the event's index in this list. Start offsets,
// expressions and key switches are not carried, so a trip to NoteList and back loses them.
NoteList PhraseNoteList::ToNoteList() const {
  NoteList out(length_);
  for (int32_t i = 0; i < CountEvents(); i++) {
    const PhraseNoteEvent& e = events_[i];
    NoteEvent n{};
    n.pos = e.start;
    n.len = e.length;
    n.note = e.note_index;
    n.semi = e.semitones;
    n.octave = e.octave;
    n.velo = float(AccentLevelToVelocity(e.level)) / 127.0f;
    n.id = i;
    n.flags = (e.IsSelected() ? NoteEvent::kSelected : 0) | (e.IsLocked() ? NoteEvent::kLocked : 0);
    out.AddEvent(n);
  }
  return out;
}

void PhraseNoteList::FromNoteList(const NoteList& notes) {
  Clear(-1);
  length_ = notes.length;
  ReservePhraseNoteArray(events_, notes.CountEvents(), false);
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const NoteEvent& n = notes.events[i];
    PhraseNoteEvent e;
    e.SetAbsoluteNote(n.note);
    e.start = n.pos;
    e.start_offset = 0;
    e.length = n.len;
    if (n.flags & NoteEvent::kSelected) e.flags |= PhraseNoteEvent::kSelected;
    if (n.flags & NoteEvent::kLocked) e.flags |= PhraseNoteEvent::kLocked;
    // A velocity beyond 0..1 would otherwise land on an accent code or wrap.
    const float scaled = n.velo * 127.0f;
    // NaN is caught first because clamp lets it through and converting it to an integer is
    // undefined. The cast drops the fraction: 0.5 scales to 63.5 and is stored as 63.
    e.level = std::isnan(scaled) ? 0 : uint8_t(std::clamp(scaled, 0.0f, 127.0f));
    events_.Append(std::move(e));
  }
}

status_t PhraseNoteList::WriteRecord(PBuffer& buffer) const {
  buffer.WriteInt32(kListTag);
  buffer.WriteUInt8(kListVersion);
  buffer.WriteInt32(length_);
  buffer.WriteInt32(CountEvents());
  for (int32_t i = 0; i < CountEvents(); i++) events_[i].WriteRecord(buffer);
  buffer.WriteInt16(0);
  return kOk;
}

// A failed check leaves the buffer past what was read, so a caller trying another format has to
// restore the position. Data that ends early still gives kOk, with the events read so far.
status_t PhraseNoteList::ReadRecord(PBuffer& buffer) {
  if (buffer.Remaining() <= 0 || buffer.ReadInt32() != kListTag) return kError;
  if (buffer.Remaining() <= 0 || buffer.ReadUInt8() != kListVersion) return kError;
  Clear(0);
  length_ = buffer.ReadInt32();
  int32_t count = buffer.ReadInt32();
  if (count < 0) count = 0;
  // Every event takes at least one int32: reserve only what the bytes left
  // can hold, however large the stated count.
  const int32_t room = buffer.Remaining() / kSmallestEventBytes + 1;
  // With 40 bytes left, a count of a million reserves 11 events.
  ReservePhraseNoteArray(events_, std::min(count, room), false);
  bool legacy = false;
  for (int32_t i = 0; i < count && buffer.Remaining() > 0; i++) {
    PhraseNoteEvent e;
    const int32_t at = buffer.Position();
    const int32_t first = buffer.ReadInt32();
    if (first == kEventTag) {
      buffer.SetPosition(at);
      e.ReadRecord(buffer);
    } else {
      legacy = true;
      ReadLegacyEvent(buffer, first, e);
    }
    events_.Append(std::move(e));
  }
  if (!legacy && buffer.Remaining() > 0) buffer.ReadInt16();
  return kOk;
}

PString PhraseNoteList::Dump() const {
  PString out;
  char head[96];
  snprintf(head, sizeof head, "PhraseNoteList(%p) : len=0x%X, %d events:\n",
           static_cast<const void*>(this), uint32_t(length_), CountEvents());
  out.AppendText(head);
  if (CountEvents() > 0 && length_ == 0)
    out.AppendText("!!! LENGTH IS 0 !!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!\n");
  for (int32_t i = 0; i < CountEvents(); i++) events_[i].Dump(out, i);
  return out;
}

void PhraseNoteList::MarkRangeDeleted(int32_t from, int32_t to) {
  for (int32_t i = 0; i < CountEvents(); i++) {
    PhraseNoteEvent& e = events_.Items()[i];
    // The end is exclusive: for 0 to 256, a start of 255 is marked and 256 is not. Only the start
    // counts, so an earlier note sounding into the range stays.
    if (from <= e.start && e.start < to) e.flags = PhraseNoteEvent::kDeleted;
  }
}

void PhraseNoteList::MarkDeleted(int32_t index) {
  if (index >= 0 && index < CountEvents()) events_.Items()[index].flags = PhraseNoteEvent::kDeleted;
}

int32_t PhraseNoteList::MarkEmptyDeleted() {
  int32_t marked = 0;
  for (int32_t i = 0; i < CountEvents(); i++) {
    PhraseNoteEvent& e = events_.Items()[i];
    // Slots marked earlier keep their length, so a second call before a purge counts them again.
    if (e.length < 1) {
      e.flags = PhraseNoteEvent::kDeleted;
      marked++;
    }
  }
  return marked;
}

void PhraseNoteList::PurgeDeleted() {
  RemovePhraseNotesWhere(events_, [](const PhraseNoteEvent& e) { return e.IsDeleted(); });
}

// A deleted slot has all its flag bits set, so it passes this test too and leaves with the marked
// ones; RemoveUnplayable takes deleted slots for the same reason.
void PhraseNoteList::PurgeMarked() {
  RemovePhraseNotesWhere(events_, [](const PhraseNoteEvent& e) {
    return (e.flags & PhraseNoteEvent::kTransientMark) != 0;
  });
}

void PhraseNoteList::RemoveUnplayable() {
  RemovePhraseNotesIf(events_, [](const PhraseNoteEvent& e) {
    return (e.flags & PhraseNoteEvent::kExtendedBeyondChord) != 0 || !e.HasValidNote();
  });
}
