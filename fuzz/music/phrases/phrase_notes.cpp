// Reads phrase-note and phrase-note-list records from arbitrary bytes: no
// read may pass the end, a list may hold no more events than the bytes
// could carry, and whatever reads must write back to a record that reads
// the same.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

// Lanes are compared only by whether both events have them, not by content.
bool SameStoredFields(const PhraseNoteEvent& a, const PhraseNoteEvent& b) {
  return a.start == b.start && a.start_offset == b.start_offset && a.length == b.length &&
         a.flags == b.flags && a.level == b.level && a.note_index == b.note_index &&
         a.steps == b.steps && a.semitones == b.semitones && a.octave == b.octave &&
         a.note_rendered == b.note_rendered && a.note_entered == b.note_entered &&
         a.key_switch == b.key_switch && a.key_switch2 == b.key_switch2 && a.aux1 == b.aux1 &&
         a.aux2 == b.aux2 && a.aux3 == b.aux3 && a.aux4 == b.aux4 && a.HasLanes() == b.HasLanes();
}

// Writes the list, reads it back and compares event by event. The second buffer spans exactly the
// bytes written, so the reader must stop at its end: leaving bytes over aborts just as a failed
// read does.
void CheckRewrite(const PhraseNoteList& list) {
  PBuffer out;
  list.WriteRecord(out);
  PBuffer again(out.Data(), out.Position());
  PhraseNoteList back;
  if (back.ReadRecord(again) != kOk) abort();
  if (again.Position() != out.Position()) abort();
  if (back.CountEvents() != list.CountEvents() || back.Length() != list.Length()) abort();
  for (int32_t i = 0; i < list.CountEvents(); i++)
    if (!SameStoredFields(back.EventAt(i), list.EventAt(i))) abort();
}

// The edits and queries must hold up on whatever a file brings: any
// starts, lengths and offsets in the int32 range.
void Exercise(PhraseNoteList& list) {
  // A list may read with no events; inserting one first gives the calls on index 0 below something
  // to work on.
  list.InsertSorted(PhraseNoteEvent::MakePlain(100, 10), true);
  TArray<int32_t> indexes;
  list.Queries().SmallestOnsetGap(list.Length(), true, &indexes);
  list.Queries().LargestOnsetGap(list.Length(), true, &indexes);
  list.Queries().CountOnsets();
  list.Queries().CollectOnsetAt(indexes, -1);
  list.Queries().FindSoundingIn(indexes, 0, 1024);
  list.Queries().FindEventsNear(indexes, 0, INT32_MAX);
  list.Queries().LastEnd();
  list.Queries().HighestNoteIn(0, INT32_MAX);
  list.CountLongOnsets(64);
  TArray<PhraseNoteEvent*> notes;
  list.FindLongOnset(0, 64, &notes, nullptr);
  list.JoinSameNote(0, true);
  list.JoinSameNote(0, false);
  list.TieNotes(false, 24);
  list.DeriveStartOffsets(0, 0);
  list.MarkAnticipations(24);
  list.SplitEventAt(0, 50, true);
  list.DuplicateSelected();
  list.Transforms().InvertPitches(false);
  list.Transforms().ScaleLengths(50.0f, false);
  list.Transforms().ScaleLengths(150.0f, false);
  list.Transforms().Reverse(false, false);
  list.Transforms().MirrorTime(false);
  list.Transforms().MirrorAroundSelection();
  list.Queries().NextOnsetIndex(0);
  list.MarkEmptyDeleted();
  list.PurgeDeleted();
  list.RemoveUnplayable();
  // Sorted before the last check, which pairs events by index after the edits above have changed
  // the list.
  list.SortByStart();
  CheckRewrite(list);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1 << 20)) return 0;
  // The copy is exactly as long as the input, so a sanitizer can catch a read past the end.
  std::vector<uint8_t> bytes(data, data + size);
  PBuffer in(bytes.data(), int32_t(bytes.size()));
  for (int steps = 0; steps < 64 && in.position < in.capacity; ++steps) {
    const int32_t before = in.position;
    // This byte is used up as a selector and the record starts after it: 3 reads a single event, 2
    // a list.
    if (in.ReadUInt8() & 1) {
      PhraseNoteEvent e;
      if (e.ReadRecord(in) == kOk) {
        PString line;
        e.Dump(line, 0);
        PhraseNoteList one;
        // CheckRewrite takes a list, so the single event is wrapped in one.
        one.AppendEvent(e);
        CheckRewrite(one);
      }
    } else {
      PhraseNoteList list;
      if (list.ReadRecord(in) == kOk) {
        // Allows one event per four input bytes: 40 bytes may give at most 10.
        if (list.CountEvents() > int32_t(size / 4)) abort();
        list.Dump();
        // Checked before Exercise, which changes the list, so that what was read is itself tested.
        CheckRewrite(list);
        Exercise(list);
      }
    }
    if (in.position > in.capacity) abort();
    // A reader that puts the position back would otherwise meet the same bytes on each of the
    // remaining steps.
    if (in.position <= before) break;
  }
  return 0;
}
