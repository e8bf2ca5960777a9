/*
 * Compares two optimized list edits, the same-note merge and the legato join before slicing, with
 * simple reference versions on random lists. Both sides start from copies of one list, and the
 * results must agree event by event in start, length and rendered pitch. The generator starts from
 * a fixed seed in both tests, so a failing round number can be reproduced.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "music/phrases/notes/PhraseNoteList.h"

// The quick walks of the same-note merge and of the legato join give what
// the plain walks they replace gave, on random lists of few pitches.
namespace {

// A xorshift generator. The state must not be 0, since shifts and exclusive ors would keep it
// there; n must be positive, and results run from 0 to n - 1.
struct Random {
  uint64_t x = 0x9E3779B97F4A7C15ull;
  int32_t Next(int32_t n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return int32_t(x % uint64_t(n));
  }
};

PhraseNoteList RandomList(Random& r, bool sorted) {
  PhraseNoteList list(4096);
  const int32_t count = r.Next(60);
  for (int32_t i = 0; i < count; i++) {
    // Eight grid positions with occasional small offsets, together with three pitches, make equal
    // and nearly equal starts frequent. Lengths may be 0, which exercises the special case in
    // Overlaps.
    const int32_t start = r.Next(8) * 64 + (r.Next(3) == 0 ? r.Next(40) : 0);
    PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(start, r.Next(300), 60 + r.Next(3), 100);
    e.note_rendered = int16_t(60 + r.Next(3));
    list.AppendEvent(e);
  }
  if (sorted) list.SortByStart();
  return list;
}

bool Overlaps(const PhraseNoteEvent& a_event, const PhraseNoteEvent& b_event) {
  const int64_t a = a_event.start, c = a_event.End();
  const int64_t b = b_event.start, d = b_event.End();
  if (a_event.length == 0) return b <= a && a < d;
  // Not symmetric for empty notes. With a from 0 to 100 and an empty b at 100, c >= d makes this
  // true; with the two exchanged, the test above needs 100 < 100 and gives false. Keep the
  // argument order when calling it.
  return (b >= a && b < c) || (a < d && (c >= d || b < c));
}

// The merge as a plain walk over every later note of each pitch.
void PlainMerge(PhraseNoteList& list, int32_t tolerance, bool keep_start, bool keep_end) {
  auto pairs = [tolerance](const PhraseNoteEvent& p, const PhraseNoteEvent& q) {
    if (q.IsDeleted() || !Overlaps(p, q)) return false;
    // The window below excludes its upper edge, so for tolerance 0 it would be empty; equal starts
    // are tested directly instead. A negative tolerance leaves the window empty and merges
    // nothing.
    if (tolerance == 0) return p.start == q.start;
    return int64_t(q.start) >= int64_t(p.start) - tolerance &&
           int64_t(q.start) < int64_t(p.start) + tolerance;
  };
  std::vector<std::vector<int32_t>> buckets(128);
  for (int32_t i = 0; i < list.CountEvents(); i++)
    buckets[size_t(list.EventAt(i).note_rendered)].push_back(i);
  for (const std::vector<int32_t>& idx : buckets) {
    const size_t m = idx.size();
    size_t i = 0;
    while (i < m) {
      PhraseNoteEvent& p = list.EventAt(idx[i]);
      if (p.IsDeleted()) {
        i++;
        continue;
      }
      size_t j = i + 1;
      while (j < m && !pairs(p, list.EventAt(idx[j]))) j++;
      if (j == m) {
        i++;
        continue;
      }
      PhraseNoteEvent& q = list.EventAt(idx[j]);
      const int64_t old_end = p.End();
      const int32_t start = keep_start ? std::min(p.start, q.start) : std::max(p.start, q.start);
      int64_t end = old_end;
      // With keep_end the earlier of the two ends is taken, otherwise the later. For ends 100 and
      // 80 that gives 80 or 100.
      if (keep_end ? q.End() < old_end : q.End() > old_end) end = q.End();
      p.start = start;
      p.length = int32_t(end - start);
      // Marked, not removed: the buckets hold list indexes, which a removal would shift. The purge
      // at the end takes the marked notes out.
      q.flags = PhraseNoteEvent::kDeleted;
      // The merge changed p, so a note before it may pair with it now. The walk resumes at the
      // first such note, or at p itself if there is none.
      size_t a = 0;
      while (a < i && (list.EventAt(idx[a]).IsDeleted() || !pairs(list.EventAt(idx[a]), p))) a++;
      i = a;
    }
  }
  list.PurgeDeleted();
}

void ExpectSame(const PhraseNoteList& a, const PhraseNoteList& b, int32_t round) {
  ASSERT_EQ(a.CountEvents(), b.CountEvents()) << round;
  for (int32_t i = 0; i < a.CountEvents(); i++) {
    const PhraseNoteEvent& x = a.EventAt(i);
    const PhraseNoteEvent& y = b.EventAt(i);
    ASSERT_TRUE(x.start == y.start && x.length == y.length && x.note_rendered == y.note_rendered)
        << round << " event " << i;
  }
}

TEST(PhraseNoteListFastPaths, MergeOverlappingSameNotes) {
  Random r;
  for (int32_t round = 0; round < 400; round++) {
    const int32_t tolerance = (round % 4) * 16 - 8;  // -8, 8, 24, 40
    const bool keep_start = round % 3 != 0, keep_end = round % 2 == 0;
    PhraseNoteList list = RandomList(r, round % 5 != 0);
    PhraseNoteList plain(list);
    list.TimeEdits().MergeOverlappingSameNotes(tolerance == 8 ? 0 : tolerance, keep_start,
                                               keep_end);
    PlainMerge(plain, tolerance == 8 ? 0 : tolerance, keep_start, keep_end);
    ExpectSame(list, plain, round);
  }
}

TEST(PhraseNoteListFastPaths, LegatoJoinBeforeSlicing) {
  Random r;
  PhraseNoteList rhythm(1024, 128);
  for (int32_t round = 0; round < 400; round++) {
    PhraseNoteList list = RandomList(r, round % 2 == 0);
    // The join as removals one at a time, then slicing without joining.
    PhraseNoteList plain(list);
    for (int32_t i = 0; i + 1 < plain.CountEvents(); i++) {
      for (int32_t j = i + 1; j < plain.CountEvents();) {
        PhraseNoteEvent& a = plain.EventAt(i);
        const PhraseNoteEvent& b = plain.EventAt(j);
        const int64_t a_end = int64_t(a.NominalStart()) + a.length;
        const int64_t b_end = int64_t(b.NominalStart()) + b.length;
        if (std::llabs(b.NominalStart() - a_end) <= 32 && a.note_rendered == b.note_rendered) {
          // A note of the same pitch starting within 32 ticks of a's end is absorbed: 0+100 and
          // 120+50 become 0+170. One that ends earlier is dropped without shortening a.
          if (b_end >= a_end) a.length = int32_t(b_end - a.NominalStart());
          plain.RemoveEvent(j);
          // The next event has moved into slot j, so j must not advance. The end of a is computed
          // anew on the next pass, which lets a chain of notes join into one.
          continue;
        }
        j++;
      }
    }
    plain.Transfer().ApplyRhythm(rhythm, false, round % 3 == 0);
    list.Transfer().ApplyRhythm(rhythm, true, round % 3 == 0);
    ExpectSame(list, plain, round);
  }
}

}  // namespace
