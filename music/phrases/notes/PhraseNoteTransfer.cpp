/*
 * Rewrites the held list from the contents of a second list. Rhythm extraction, rhythm application
 * and shaping build their events aside or from a stable source and refill the cleared list, while
 * the melody pass edits events in place and keeps their indexes until its last note is done. In
 * that pass the transient mark means "due to go": cut-off tails and notes above the melody receive
 * it, a later melody note can lift it, and PurgeMarked then SortByStart settle the result. An
 * input that is the written list itself is copied or converted before anything is cleared.
 */
#include "music/phrases/notes/PhraseNoteTransfer.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "music/notes/NoteList.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

using Event = PhraseNoteEvent;

constexpr int8_t kRhythmNote = 60;
constexpr int32_t kTrimOverlap = 16;
constexpr int32_t kLegatoGap = 32;

int64_t NominalEnd(const Event& e) {
  return e.NominalStart() + e.length;
}

// The first event decides the test: with a rendered note above 0 only the rendered notes are
// compared, otherwise the whole designation including the flags must match.
bool SamePitch(const Event& a, const Event& b) {
  if (a.note_rendered > 0) return a.note_rendered == b.note_rendered;
  return a.note_index == b.note_index && a.steps == b.steps && a.semitones == b.semitones &&
         a.octave == b.octave && a.flags == b.flags;
}

// A target of length 0 counts when it starts inside the melody note.
bool OverlapsMelody(const Event& t, int64_t ms, int64_t me) {
  // Spans are half-open, so a target ending exactly at ms or starting exactly at me does not
  // overlap.
  const int64_t ts = t.start, te = t.End();
  if (t.length == 0) return ms <= ts && ts < me;
  return (ts <= ms && ms < te) || (ts < me && (me <= te || ms < te));
}

// Cuts the event at the index to [ms, me); the part after me is appended as
// a marked copy.
void FitToMelodyNote(PhraseNoteList& target, int32_t index, int64_t ms, int64_t me) {
  // For an event 0..480 and a melody note 120..240, the part before 120 is dropped, the event
  // becomes 120..240 and a marked tail 240..480 is appended. Adding the tail at the end leaves the
  // indexes already collected valid.
  Event& t = target.EventAt(index);
  if (t.start < ms) {
    t.length = SaturateTicks(int64_t(t.length) - (ms - t.start));
    t.start = int32_t(ms);
  }
  const int64_t end = t.End();
  if (end > me) {
    Event tail = t;
    tail.flags |= Event::kTransientMark;
    tail.start = int32_t(me);
    tail.length = SaturateTicks(end - me);
    target.EventAt(index).length = SaturateTicks(me - target.EventAt(index).start);
    target.AppendEvent(tail);
  }
}

// Gives the event at p the melody note's span, designation and level, then treats the other
// collected events: with all_chord_notes they are cut to the same span, otherwise they keep their
// times and can only be marked.
void TakeMelodyNote(PhraseNoteList& target, int32_t p, const Event& m,
                    const TArray<int32_t>& collected, bool all_chord_notes, bool copy_level,
                    bool drop_notes_above) {
  const int64_t ms = m.start, me = m.End();
  FitToMelodyNote(target, p, ms, me);
  // Fetched after the fit, since appending a tail may move the events in memory.
  Event& t = target.EventAt(p);
  // Leaving the mark out of the copied flags also revives a tail, or a note marked as too high,
  // that this melody note takes.
  t.flags = m.flags & ~Event::kTransientMark;
  t.note_index = m.note_index;
  t.steps = m.steps;
  t.semitones = m.semitones;
  t.octave = m.octave;
  t.note_rendered = m.note_rendered;
  t.level = m.level;
  for (int32_t k = 0; k < collected.CountItems(); k++) {
    const int32_t q = collected[k];
    if (all_chord_notes) {
      if (q == p) continue;
      FitToMelodyNote(target, q, ms, me);
      Event& e = target.EventAt(q);
      if (copy_level) e.level = m.level;
      e.flags &= ~Event::kTransientMark;
      if (drop_notes_above && m.note_rendered < e.note_rendered) e.flags |= Event::kTransientMark;
    } else if (drop_notes_above) {
      Event& e = target.EventAt(q);
      if (e.note_rendered > m.note_rendered) e.flags |= Event::kTransientMark;
    }
  }
}

}  // namespace

// Walks the source in order and turns each run of close onsets into one note that has the start of
// its first event, the longest length and the highest level.
void PhraseNoteTransfer::ExtractRhythm(const PhraseNoteList& source, int32_t tolerance, bool trim16,
                                       int16_t rendered_note) {
  if (&source == &list_) {
    const PhraseNoteList copy(source);
    ExtractRhythm(copy, tolerance, trim16, rendered_note);
    return;
  }
  list_.Clear(source.Length());
  const int32_t n = source.CountEvents();
  int32_t i = 0;
  while (i < n) {
    const Event& first = source.EventAt(i);
    // Only the event that opens a cluster has to match the rendered note; the events that join it
    // afterwards are not tested.
    if (rendered_note >= 0 && first.note_rendered != rendered_note) {
      i++;
      continue;
    }
    Event e = first;
    int32_t k = i;
    // Distance is measured from the first event, not the previous one: with tolerance 15, starts
    // 0, 10 and 20 give a cluster of 0 and 10 and a new one at 20.
    while (k < n && std::llabs(int64_t(source.EventAt(k).start) - first.start) <= tolerance) {
      e.length = std::max(e.length, source.EventAt(k).length);
      if (int8_t(source.EventAt(k).level) > int8_t(e.level)) e.level = source.EventAt(k).level;
      k++;
    }
    i = k;
    e.note_index = kRhythmNote;
    e.steps = e.semitones = e.octave = 0;
    e.flags = Event::kGeneratedAbsolute;
    const int32_t count = list_.CountEvents();
    if (count > 0) {
      Event& last = list_.EventAt(count - 1);
      // A previous note 0..300 followed by one at 240 is cut to end at 240, or at 256 with trim16.
      const int64_t allowed = int64_t(e.start) + (trim16 ? kTrimOverlap : 0);
      if (last.End() > allowed) last.length = SaturateTicks(allowed - last.start);
    }
    list_.AppendEvent(e);
  }
}

// A note 100..500 over a 240-tick rhythm with hits of length 60 at 0 and 120 becomes notes at 120,
// 240, 360 and 480, the last cut to 20 ticks so that it ends with the note.
void SpreadNoteOverRhythm(const PhraseNoteList*, const PhraseNoteEvent& event,
                          const PhraseNoteList& rhythm, PhraseNoteArray& out, bool strict) {
  const int64_t period = rhythm.Length();
  if (period <= 0) return;
  const int64_t s = event.start;
  const int64_t e = event.End();
  // Starts at the cycle that contains the note, so a start of 500 with period 480 gives base 480.
  int64_t base = s - s % period;
  do {
    for (int32_t k = 0; k < rhythm.CountEvents(); k++) {
      const Event& r = rhythm.EventAt(k);
      const int64_t rs = base + r.start;
      const int64_t re = rs + r.length;
      if (!(s < re && rs < e)) continue;
      if (rs >= s) {
        Event copy = event;
        copy.start = SaturateTicks(rs);
        copy.level = r.level;
        copy.length = r.length;
        if (rs + r.length > e) copy.length = SaturateTicks(e - rs);
        out.Append(std::move(copy));
      } else if (!strict) {
        out.Append(event);
      }
    }
    base += period;
  } while (base < e);
}

void PhraseNoteTransfer::ApplyRhythm(const PhraseNoteList& rhythm, bool merge_legato, bool strict) {
  // Without a positive length the rhythm has no cycle to repeat.
  if (rhythm.Length() <= 0) return;
  if (&rhythm == &list_) {
    const PhraseNoteList copy(rhythm);
    ApplyRhythm(copy, merge_legato, strict);
    return;
  }
  if (merge_legato) {
    // Absorbed events are only marked while the walk runs (the survivors
    // meet in the same order as if each were removed at once), and leave
    // in one pass after it.
    const int32_t n = list_.CountEvents();
    std::vector<bool> absorbed(size_t(n), false);
    for (int32_t i = 0; i + 1 < n; i++) {
      if (absorbed[size_t(i)]) continue;
      Event& a = list_.EventAt(i);
      for (int32_t j = i + 1; j < n; j++) {
        if (absorbed[size_t(j)]) continue;
        const Event& b = list_.EventAt(j);
        // The end of a grows as it absorbs, so chains join: 0..100 takes in 120..200, and the new
        // end of 200 then reaches a same-pitch note at 210.
        if (std::llabs(b.NominalStart() - NominalEnd(a)) <= kLegatoGap && SamePitch(a, b)) {
          if (NominalEnd(b) >= NominalEnd(a))
            a.length = SaturateTicks(NominalEnd(b) - a.NominalStart());
          absorbed[size_t(j)] = true;
        }
      }
    }
    const Event* items = list_.Events().Items();
    // The index comes from the event's address, which requires the predicate to see each event in
    // its original slot of the array.
    list_.RemoveEventsWhere([&](const Event& e) { return absorbed[size_t(&e - items)]; });
  }
  PhraseNoteArray spread;
  for (int32_t i = 0; i < list_.CountEvents(); i++)
    SpreadNoteOverRhythm(&list_, list_.EventAt(i), rhythm, spread, strict);
  list_.Clear(-1);
  list_.InsertSortedAll(spread.Items(), spread.CountItems());
  // Several hits sounding at a note's start can each have added the same unchanged event.
  list_.TimeEdits().RemoveDuplicateNotes();
}

void PhraseNoteTransfer::ApplyMelody(const PhraseNoteList& melody, bool all_chord_notes,
                                     bool copy_level, bool drop_notes_above) {
  if (&melody == &list_) {
    const PhraseNoteList copy(melody);
    ApplyMelody(copy, all_chord_notes, copy_level, drop_notes_above);
    return;
  }
  TArray<int32_t> collected;
  // Each melody note looks through the whole list again, including the tails cut off by earlier
  // melody notes, so one long note can be split across several melody notes.
  for (int32_t mi = 0; mi < melody.CountEvents(); mi++) {
    const Event& m = melody.EventAt(mi);
    const int64_t ms = m.start, me = m.End();
    collected.MakeEmpty();
    for (int32_t t = 0; t < list_.CountEvents(); t++)
      if (OverlapsMelody(list_.EventAt(t), ms, me)) collected.Append(t);
    if (collected.IsEmpty()) continue;
    // The reference is the rendered note nearest the melody's, the earlier one on a tie: for 60,
    // 64, 67 under melody note 65 it is 64, and each collected event at 64 is then replaced.
    int32_t reference = list_.EventAt(collected[0]).note_rendered;
    for (int32_t k = 1; k < collected.CountItems(); k++) {
      const int32_t r = list_.EventAt(collected[k]).note_rendered;
      if (std::abs(r - m.note_rendered) < std::abs(reference - m.note_rendered)) reference = r;
    }
    for (int32_t k = 0; k < collected.CountItems(); k++) {
      if (list_.EventAt(collected[k]).note_rendered != reference) continue;
      TakeMelodyNote(list_, collected[k], m, collected, all_chord_notes, copy_level,
                     drop_notes_above);
    }
  }
  list_.PurgeMarked();
  list_.SortByStart();
}

// Both inputs become note lists before the held list is cleared, so either may be that list. The
// merge supplies start and length; everything else comes from the source event.
void PhraseNoteTransfer::ApplyShape(const PhraseNoteList& source, const PhraseNoteList& shape) {
  NoteList shape_notes = shape.ToNoteList();
  NoteList source_notes = source.ToNoteList();
  NoteList merged;
  source_notes.MergeShape(merged, shape_notes, 0);
  // The source may be the list itself, which is emptied next.
  const PhraseNoteList* from = &source;
  PhraseNoteList kept;
  if (&source == &list_) {
    kept = source;
    from = &kept;
  }
  list_.Clear(-1);
  const int32_t n = from->CountEvents();
  for (int32_t i = 0; i < merged.CountEvents() && n > 0; i++) {
    const NoteEvent& placed = merged.EventAt(i);
    // The id serves as an index into the source, clamped to its ends; the n > 0 test in the loop
    // keeps the clamp bounds in order.
    Event e = from->EventAt(std::clamp(placed.id, 0, n - 1));
    e.flags &= ~Event::kTransientMark;
    e.start = placed.pos;
    e.length = placed.len;
    list_.AppendEvent(e);
  }
  list_.PurgeMarked();
  list_.SortByStart();
}
