/*
 * Checks how one phrase's settings spread over a selection, how its transposition is fitted to a
 * target pitch, how a chord's voicing adds doubled notes, and how two small array searches behave.
 * The phrases reach their neighbours and the harmony through a ListTrack, which holds plain
 * pointers and counts requests to regenerate. Rendered notes are put in by hand, so the expected
 * pitches can be worked out from the events in each test.
 */
#include <gtest/gtest.h>

#include <vector>

#include "PhraseTesting.h"
#include "framework/support/PDictionary.h"
#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"

namespace {

using phrase_testing::Note;

// A track of phrases, C major everywhere unless it has no harmony.
class ListTrack : public PhraseTrack {
 public:
  int32_t GetId() const override { return 1; }
  int32_t CountPhrases() const override { return int32_t(phrases.size()); }
  PhraseInstance* PhraseAt(int32_t i) const override { return phrases[size_t(i)]; }
  void RemoveInvalidPhrases() override {}
  // Counts calls that ask for regeneration, one per call however many phrases it concerns.
  void InvalidateAll(PhraseInstance*, bool regenerate) override { marked += regenerate ? 1 : 0; }
  bool HarmonyAt(int32_t, Chord* chord, Scale* scale) const override {
    if (!harmony) return false;
    chord->SetToMajor();
    scale->SetToMajor();
    scale->SetBase(0);
    return true;
  }
  std::vector<PhraseInstance*> phrases;
  bool harmony = true;
  int marked = 0;
};

PhraseNoteEvent Absolute(int32_t start, int32_t midi) {
  PhraseNoteEvent e = Note(start, 100, midi);
  e.flags = PhraseNoteEvent::kGeneratedAbsolute;
  e.note_index = int8_t(midi);
  return e;
}

}  // namespace

TEST(PhraseInstanceSettings, Describe) {
  PhraseInstance p;
  p.phrase_def.name = "Walking bass";
  p.phrase_def.length = 1023;
  PDictionary out;
  p.Describe(out);
  EXPECT_STREQ(out.Get("name"), "Walking bass");
  EXPECT_STREQ(out.Get("length"), "3");
}

TEST(PhraseInstanceSettings, MuteAndSnapFollowTheSelection) {
  ListTrack track;
  PhraseInstance a, b, c;
  for (PhraseInstance* p : {&a, &b, &c}) {
    p->track = &track;
    track.phrases.push_back(p);
  }
  a.selected = 1;
  c.selected = 1;
  // Called on one selected phrase, the setter reaches c as well and skips b, and the track gets
  // one request for both.
  a.SetMute(true);
  EXPECT_EQ(a.mute, 1);
  EXPECT_EQ(b.mute, 0);
  EXPECT_EQ(c.mute, 1);
  EXPECT_EQ(track.marked, 1);
  a.SetScaleSnap(true);
  EXPECT_EQ(c.scale_snap, 1);
  EXPECT_EQ(b.scale_snap, 0);
  a.SetAutoRegeneration(true);
  EXPECT_EQ(c.regen_settings, PhraseInstance::kRegenAutoEnabled);
  EXPECT_EQ(b.regen_settings, 0u);
  EXPECT_EQ(track.marked, 3);

  // An unselected phrase changes alone, and only a real change regenerates.
  track.marked = 0;
  b.SetMute(false);
  EXPECT_EQ(track.marked, 0);
  b.SetMute(true);
  EXPECT_EQ(b.mute, 1);
  EXPECT_EQ(a.mute, 1);
  EXPECT_EQ(track.marked, 1);
  // Two other bits are set beforehand: switching auto regeneration on and off must change its own
  // bit and leave 0x3 as it was.
  b.regen_settings = 0x3;
  b.SetAutoRegeneration(true);
  EXPECT_EQ(b.regen_settings, 0x3u | PhraseInstance::kRegenAutoEnabled);
  b.SetAutoRegeneration(false);
  EXPECT_EQ(b.regen_settings, 0x3u);
  EXPECT_EQ(track.marked, 1);

  // Selected without a track: just stored.
  PhraseInstance alone;
  alone.selected = 1;
  alone.SetScaleSnap(true);
  EXPECT_EQ(alone.scale_snap, 1);
}

// The highest note is 64, so the answer is the shift that brings 64 nearest the target. For 59.6,
// -4 gives 60 (0.4 away) and -5 gives 59 (0.6 away), so -4 is expected. For 66.5, 66 and 67 are
// equally near and the upper one gives 3. Targets out of reach end at a shift of 60 either way.
TEST(PhraseInstanceSettings, FitTransposeToHighestNote) {
  struct Case {
    const char* name;
    float target;
    bool has_track, harmony, notes;
    int32_t expected;
  } cases[] = {
      {"already there: one trial down, stays", 64.0f, true, true, true, 0},
      {"halfway takes the upper trial", 66.5f, true, true, true, 3},
      {"up", 70.0f, true, true, true, 6},
      {"down", 59.6f, true, true, true, -4},
      {"at the upper limit the last trial", 500.0f, true, true, true, 60},
      {"at the lower limit the last trial", -100.0f, true, true, true, -60},
      {"no notes", 70.0f, true, true, false, 0},
      {"no track", 70.0f, false, true, true, 0},
      {"no harmony", 70.0f, true, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListTrack track;
    track.harmony = c.harmony;
    PhraseInstance p;
    if (c.has_track) p.track = &track;
    // Starts from an amount and a mode that differ from every fitted result, so the checks show
    // whether the phrase was changed. Without notes 9 and 2 survive; without a track or harmony
    // they become 0 and 1.
    p.SetTranspose(9, 2);
    p.SetLength(1024);
    p.rendered_notes.SetLength(1024);
    if (c.notes) {
      p.rendered_notes.AppendEvent(Absolute(0, 60));
      p.rendered_notes.AppendEvent(Absolute(256, 64));
    }
    EXPECT_EQ(p.FitTransposeToHighestNote(c.target, 1), c.expected);
    EXPECT_EQ(p.GetTranspose(), c.notes ? c.expected : 9);
    EXPECT_EQ(p.GetTransposeMode(), c.notes ? 1 : 2);
  }
}

TEST(PhraseInstanceSettings, FitHighestNoteToKeepsTheMode) {
  ListTrack track;
  PhraseInstance p;
  p.track = &track;
  p.SetTranspose(0, 1);
  p.SetLength(1024);
  p.rendered_notes.AppendEvent(Absolute(0, 60));
  p.FitHighestNoteTo(67.0f, nullptr, nullptr);
  EXPECT_EQ(p.GetTranspose(), 7);
  EXPECT_EQ(p.GetTransposeMode(), 1);
}

TEST(PhraseInstanceSettings, FitTransposeStopsWhenNothingSounds) {
  ListTrack track;
  PhraseInstance p;
  p.track = &track;
  p.SetLength(1024);
  p.rendered_notes.AppendEvent(Absolute(0, 1));
  // One semitone down puts the note at 0, and the search gives up there. It returns 0 for want of
  // a fit but leaves the phrase at -1, so the return value and the stored amount can differ.
  EXPECT_EQ(p.FitTransposeToHighestNote(-10.0f, 1), 0);
  EXPECT_EQ(p.GetTranspose(), -1);  // the trial reached
}

TEST(PhraseInstanceSettings, FitTransposeInWindow) {
  ListTrack track;
  PhraseInstance p;
  p.track = &track;
  p.SetLength(1024);
  p.rendered_notes.SetLength(1024);
  p.rendered_notes.AppendEvent(Absolute(0, 80));
  // Only this note starts inside the window from 512; the higher 80 before it must not count.
  p.rendered_notes.AppendEvent(Absolute(512, 72));
  // 71 and 70 are as near: the upper wins; the amount stays at the trial.
  EXPECT_EQ(p.FitTransposeInWindow(512, 256, 70.5f, 1), -1);
  EXPECT_EQ(p.GetTranspose(), -2);
  EXPECT_EQ(p.FitTransposeInWindow(512, 256, 75.0f, 1), 3);
  // An empty window measures nothing.
  EXPECT_EQ(p.FitTransposeInWindow(256, 128, 75.0f, 1), 0);
  EXPECT_EQ(p.FitTransposeInWindow(512, 256, 300.0f, 1), 48);
}

TEST(PhraseInstanceSettings, VoicingDoublings) {
  Chord chord;
  chord.SetToMajor();
  chord.rendered_count = 3;
  // Tone 0 once, tone 1 doubled an octave up, tone 2 an octave down and up.
  const uint8_t alternatives[] = {0, 0, 1, 1, 1, 2, 2, 0xFF, 1, Chord::kAlternativesEnd};
  std::copy(std::begin(alternatives), std::end(alternatives), chord.voicing_alternatives);
  // With -1 in each code a tone uses the table entries of its own number; the last block sets one
  // code to take the other path.
  std::fill(std::begin(chord.position_codes), std::end(chord.position_codes), -1);
  PhraseInstance p;
  auto chord_note = [](int32_t start, int32_t index) {
    PhraseNoteEvent e = Note(start, 100, 60);
    e.flags = PhraseNoteEvent::kChordNote;
    e.note_index = int8_t(index);
    e.octave = 1;
    return e;
  };
  // Indices wrap around the three tones: -1 counts as tone 2 and 4 as tone 1. The notes go in
  // latest first, so the result must come out sorted.
  p.rendered_notes.AppendEvent(chord_note(512, -1));  // tone 2
  p.rendered_notes.AppendEvent(chord_note(256, 4));   // tone 1
  p.rendered_notes.AppendEvent(chord_note(0, 0));     // not doubled
  PhraseNoteEvent unresolved = chord_note(768, 1);
  unresolved.note_rendered = PhraseNoteEvent::kUnresolved;
  p.rendered_notes.AppendEvent(unresolved);
  // An absolute note belongs to no chord tone, so like the unresolved one it gets no doubling:
  // five notes plus three doublings make eight.
  p.rendered_notes.AppendEvent(Absolute(900, 1));
  p.AddVoicingDoublings(chord);
  ASSERT_EQ(p.rendered_notes.CountEvents(), 8);
  std::vector<std::pair<int32_t, int32_t>> doubled;
  for (int32_t i = 0; i < p.rendered_notes.CountEvents(); i++) {
    const PhraseNoteEvent& e = p.rendered_notes.EventAt(i);
    if (i > 0) {
      EXPECT_LE(p.rendered_notes.EventAt(i - 1).start, e.start);
    }
    // The flag is found on the added notes only, which tells them from the originals in octave 1.
    if (e.flags & PhraseNoteEvent::kRemovalFlag) doubled.push_back({e.start, e.octave});
  }
  std::sort(doubled.begin(), doubled.end());
  EXPECT_EQ(doubled, (std::vector<std::pair<int32_t, int32_t>>{{256, 2}, {512, 0}, {512, 2}}));

  // Without rendered chord tones, or without a doubling table, nothing
  // changes.
  chord.rendered_count = 0;
  p.AddVoicingDoublings(chord);
  EXPECT_EQ(p.rendered_notes.CountEvents(), 8);
  chord.rendered_count = 3;
  chord.voicing_alternatives[0] = Chord::kAlternativesEnd;
  p.AddVoicingDoublings(chord);
  EXPECT_EQ(p.rendered_notes.CountEvents(), 8);

  // The lowest rendered tone came from voicing item 2: it takes that
  // item's doublings.
  std::copy(std::begin(alternatives), std::end(alternatives), chord.voicing_alternatives);
  // The item number sits in the upper 16 bits. Item 2 brings two doublings, so one note becomes
  // three; by its own number tone 0 would stay single.
  chord.position_codes[0] = 2 << 16;
  PhraseInstance q;
  q.rendered_notes.AppendEvent(chord_note(0, 0));
  q.AddVoicingDoublings(chord);
  EXPECT_EQ(q.rendered_notes.CountEvents(), 3);
}

// Of equal values the first is reported: -3 is at 1 and 3, 9 at 2 and 4. A count of zero gives
// 1000 or -1000, and the index pointer may be null.
TEST(PhraseInstanceSettings, FindMinimumAndMaximum) {
  const int16_t values[] = {5, -3, 9, -3, 9};
  int32_t at = -1;
  EXPECT_EQ(FindMinimumValue(5, values, &at), -3);
  EXPECT_EQ(at, 1);
  EXPECT_EQ(FindMaximumValue(5, values, &at), 9);
  EXPECT_EQ(at, 2);
  EXPECT_EQ(FindMinimumValue(0, values, &at), 1000);
  EXPECT_EQ(at, 0);
  EXPECT_EQ(FindMaximumValue(0, values, nullptr), -1000);
}
