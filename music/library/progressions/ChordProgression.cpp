/*
 * Keeps a progression's chords as heap copies in one list and handles them in time, as text and as
 * a binary chunk. Positions can be derived from the lengths: AssignPositions lays the chords end
 * to end, and FitToLength calls it before each stretch or trim of the tail. Tick lookup adds up
 * the lengths itself and ignores stored positions. BorrowChords chooses chords with
 * MarkRandomEntries and asks the installed function for replacements. WriteChunk and ReadChunk
 * must agree on field order and 4-byte alignment.
 */
#include "music/library/progressions/ChordProgression.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "framework/support/PStringList.h"
#include "music/library/chords/TextFields.h"
#include "music/library/scales/Scale.h"

namespace {

const uint8_t kChunkTag[4] = {'c', 'p', 'r', 'g'};

std::atomic<ModalInterchangeFunction> gModalInterchange{nullptr};

int32_t AlignUp(int32_t position) {
  return (position + 3) & ~3;
}

// Without a state the low 15 bits of the global generator are scaled, so the largest result is
// 32767/32768, just below 1.
float Draw(RandomState* state) {
  return state != nullptr ? RandomFloat(state) : float(RandomUInt32() & 0x7FFF) / 32768.0f;
}

}  // namespace

void SetModalInterchangeFunction(ModalInterchangeFunction function) {
  gModalInterchange.store(function);
}

// With keep_lengths the copied chords take over the lengths this progression had, by index, and
// its last length serves all further chords: old lengths 256 and 512 under four new chords give
// 256, 512, 512, 512. A null source empties the chord list but leaves the name.
void ChordProgression::CopyFrom(const ChordProgression* source, bool keep_lengths) {
  // Copying onto itself must stop here, since emptying the list below would destroy the source.
  if (source == this) return;
  std::vector<int32_t> lengths;
  if (keep_lengths)
    for (int32_t i = 0; i < CountChords(); i++) lengths.push_back(ChordAt(i)->length);
  chords_.MakeEmpty();
  if (source == nullptr) return;
  name_ = source->name_;
  for (int32_t i = 0; i < source->CountChords(); i++) {
    Chord* copy = new Chord();
    copy->CopyConstructOrEmpty(source->ChordAt(i));
    if (keep_lengths)
      copy->length = lengths.empty() ? 0 : lengths[std::min<size_t>(size_t(i), lengths.size() - 1)];
    chords_.AddItem(copy);
  }
}

void ChordProgression::SetName(const char* text) {
  if (text == nullptr) return;
  size_t length = strnlen(text, size_t(kMaxNameLength) + 1);
  name_.SetToLength(text, CharBoundaryLength(text, int32_t(length), kMaxNameLength));
}

void ChordProgression::InsertChord(const Chord* chord, int32_t index) {
  Chord* copy = new Chord();
  copy->CopyConstructOrEmpty(chord);
  chords_.AddItem(copy, index < 0 ? CountChords() : index);
}

void ChordProgression::AppendChordAt(const Chord* chord, int32_t position, int32_t length) {
  Chord* copy = new Chord();
  copy->CopyConstructOrEmpty(chord);
  copy->position = position;
  copy->length = length;
  chords_.AddItem(copy);
}

void ChordProgression::RemoveChordAt(int32_t index) {
  chords_.RemoveItemAt(index);
}

// Names and positions do not count, so two progressions that differ in just these are equal.
bool ChordProgression::Equals(const ChordProgression& other) const {
  if (CountChords() != other.CountChords()) return false;
  for (int32_t i = 0; i < CountChords(); i++) {
    const Chord* a = ChordAt(i);
    const Chord* b = other.ChordAt(i);
    if (!a->EqualsWithVoicing(b) || a->length != b->length) return false;
  }
  return true;
}

// Lengths 256, 512, 256 give positions 0, 256, 768 and the returned total 1024.
int32_t ChordProgression::AssignPositions() {
  // Lengths come from stored lines: the sum is taken wide and held inside
  // the tick range.
  int64_t total = 0;
  for (int32_t i = 0; i < CountChords(); i++) {
    ChordAt(i)->position = int32_t(total);
    total = std::clamp<int64_t>(total + ChordAt(i)->length, INT32_MIN, INT32_MAX);
  }
  return int32_t(total);
}

void ChordProgression::ShiftPositions(int32_t delta) {
  for (int32_t i = 0; i < CountChords(); i++) ChordAt(i)->position += delta;
}

void ChordProgression::ClearTimes() {
  for (int32_t i = 0; i < CountChords(); i++) {
    ChordAt(i)->length = 0;
    ChordAt(i)->position = 0;
  }
}

// A short progression gets its last chord stretched; a long one loses chords from the end until
// the last one left can be trimmed. Three chords of 512 fitted to 768: the total 1536 drops the
// third, then 1024 - 512 is below 768, so the second is cut to 256.
void ChordProgression::FitToLength(int32_t total) {
  if (CountChords() == 0) return;
  int32_t t = AssignPositions();
  if (t < total) {
    Chord* last = ChordAt(CountChords() - 1);
    last->length =
        int32_t(std::clamp<int64_t>(int64_t(total) - last->position, INT32_MIN, INT32_MAX));
    return;
  }
  while (t > total) {
    Chord* last = ChordAt(CountChords() - 1);
    if (int64_t(t) - last->length < total || CountChords() == 1)
      last->length =
          int32_t(std::clamp<int64_t>(int64_t(total) - last->position, INT32_MIN, INT32_MAX));
    else
      RemoveChordAt(CountChords() - 1);
    t = AssignPositions();
  }
}

// A chord without a positive length counts as 512 ticks: with lengths 0 and 256, tick 600 falls in
// the second chord, which spans 512 to 767. A tick below 0 or past the end gives -1.
int32_t ChordProgression::IndexAtTick(int32_t tick) const {
  int64_t start = 0;
  for (int32_t i = 0; i < CountChords(); i++) {
    int32_t length = ChordAt(i)->length > 0 ? ChordAt(i)->length : 512;
    if (tick >= start && tick < start + length) return i;
    start += length;
  }
  return -1;
}

Chord* ChordProgression::ChordAtTick(int32_t tick) const {
  if (CountChords() == 0) return nullptr;
  if (tick < 0) return ChordAt(0);
  int32_t index = IndexAtTick(tick);
  return ChordAt(index >= 0 ? index : CountChords() - 1);
}

PString ChordProgression::ChordNamesText(int32_t mode, const Scale* scale) const {
  PString out;
  for (int32_t i = 0; i < CountChords() && i < 64; i++) {
    if (i > 0) out += " - ";
    out += ChordAt(i)->GetName(mode, scale, true, false, nullptr, false, true, nullptr);
  }
  return out;
}

PString ChordProgression::ChordSymbolsText() const {
  PString out;
  for (int32_t i = 0; i < CountChords(); i++) {
    if (i > 0) out += " - ";
    out += ChordAt(i)->GetStyledName(15, nullptr, true, false, nullptr, false, true, nullptr, 1.0f);
  }
  return out;
}

PString ChordProgression::DumpText() const {
  Scale major;
  major.ConstructWithNotes("Major", 0, nullptr);
  PString out;
  for (int32_t i = 0; i < CountChords() && i < 64; i++) {
    if (i > 0) out += " ";
    Chord* chord = ChordAt(i);
    out += chord->GetName(0, &major, true, false, nullptr, false, true, nullptr);
    out += FormatString("[@0x%X l=%X] ", uint32_t(chord->position), uint32_t(chord->length));
  }
  return out;
}

void ChordProgression::ResolveAllInScale(const Scale* scale) {
  for (int32_t i = 0; i < CountChords(); i++) ChordAt(i)->ResolveInScale(scale, false);
}

// Two passes share one candidate test: the first counts the chords that qualify, the second walks
// them again with c as the index into the marks. A base is reduced modulo 32, so base -1 tests bit
// 31.
int32_t ChordProgression::BorrowChords(int32_t count, uint32_t degree_mask, const Scale* scale) {
  if (count <= 0) return 0;
  auto candidate = [degree_mask](const Chord* c) {
    return (degree_mask >> FloorMod(c->base, 32)) & 1;
  };
  int32_t d = 0;
  for (int32_t i = 0; i < CountChords(); i++) d += candidate(ChordAt(i)) ? 1 : 0;
  if (d == 0) return 0;
  int32_t k = count < d ? count : d;
  std::vector<uint8_t> marks(size_t(d), 0);
  MarkRandomEntries(marks.data(), d, k, 1, 0, nullptr);
  ModalInterchangeFunction suggest = gModalInterchange.load();
  int32_t replaced = 0;
  int32_t c = 0;
  for (int32_t i = 0; i < CountChords(); i++) {
    Chord* chord = ChordAt(i);
    if (!candidate(chord)) continue;
    // A chosen chord for which no symbols are suggested stays as it is and is not counted, so the
    // result can be below count.
    if (marks[size_t(c)] == 1 && suggest != nullptr) {
      PStringList symbols;
      suggest(*chord, scale, symbols);
      int32_t n = symbols.CountItems();
      if (n > 0) {
        float x = float(RandomUInt32() & 0x7FFF) / 32768.0f;
        int32_t pick = x > 0.9999f ? n - 1 : int32_t(float(n) * x);
        chord->ParseName(symbols.ItemAt(pick)->Text());
        replaced++;
      }
    }
    c++;
  }
  return replaced;
}

// Flips entries of the smaller group at random positions and draws again on hitting one already
// flipped. For n = 10 and k = 8 it fills with mark and flips two to other, which needs fewer draws
// than placing eight. k is held to 0..n.
void MarkRandomEntries(uint8_t* entries, int32_t n, int32_t k, uint8_t mark, uint8_t other,
                       RandomState* state) {
  if (entries == nullptr || n <= 0) return;
  if (k < 0) k = 0;
  if (k > n) k = n;
  auto draw = [&]() {
    float r = Draw(state);
    return r > 0.999f ? n - 1 : int32_t(float(n) * r);
  };
  if (k == 0 || k == n) {
    memset(entries, k == 0 ? other : mark, size_t(n));
    return;
  }
  bool mark_few = k < n / 2;
  memset(entries, mark_few ? other : mark, size_t(n));
  int32_t wanted = mark_few ? k : n - k;
  uint8_t from = mark_few ? other : mark, to = mark_few ? mark : other;
  for (int32_t done = 0; done < wanted;) {
    int32_t pos = draw();
    if (pos >= 0 && pos < n && entries[pos] == from) {
      entries[pos] = to;
      done++;
    }
  }
}

// The size field covers the padding: a start at 6 moves to 8, and data ending at 53 is closed at
// 56, giving size 48.
void ChordProgression::WriteChunk(PBuffer& buffer) const {
  int32_t start = AlignUp(buffer.Position());
  buffer.Reserve(start + 8, 4096);
  buffer.SetPosition(start);
  buffer.WriteInt32(8);
  buffer.WriteBytes(kChunkTag, 4);
  buffer.WriteInt32(1);
  buffer.WriteText(name_.Text());
  buffer.WriteInt32(CountChords());
  for (int32_t i = 0; i < CountChords(); i++) ChordAt(i)->WriteRecord(buffer);
  int32_t end = AlignUp(buffer.Position());
  buffer.Reserve(end, 4096);
  buffer.SetPosition(start);
  buffer.WriteInt32(end - start);
  buffer.SetPosition(end);
}

// Until the tag and the value 1 have matched, a failure leaves name and chords as they were,
// though the buffer position may have moved. A count above kMaxChunkChords fails after the name
// was replaced and the chords were dropped.
status_t ChordProgression::ReadChunk(PBuffer& buffer) {
  if (buffer.Data() == nullptr || buffer.Capacity() <= 0) return kError;
  int32_t position = AlignUp(buffer.Position());
  if (position >= buffer.Capacity()) return kError;
  buffer.SetPosition(position);
  buffer.ReadInt32();  // the size is not needed to read the chunk
  for (uint8_t expected : kChunkTag)
    if (buffer.ReadUInt8() != expected) return kError;
  if (buffer.Remaining() <= 0 || buffer.ReadInt32() != 1) return kError;
  PString name;
  buffer.ReadStringInto(name);
  name_ = name;
  chords_.MakeEmpty();
  // A chunk that ends after the name yields an empty progression, and so does a count of 0 or
  // less.
  if (buffer.Remaining() > 0) {
    int32_t count = buffer.ReadInt32();
    if (count > kMaxChunkChords) return kError;
    for (int32_t i = 0; i < count; i++) {
      Chord* chord = new Chord();
      chord->ReadRecord(buffer);
      chords_.AddItem(chord);
    }
  }
  buffer.SetPosition(AlignUp(buffer.Position()));
  return kOk;
}
