/*
 * Checks how a section turns a motive into notes, how variations alter a note list, and how a
 * melody engine cuts, joins and repeats sections. The render tests let a section change a NoteList
 * in place and compare it as one string of pos, length and note. The engine tests start from Fill,
 * which pairs motive n with section n, then look at motive numbers, lengths and note positions
 * together, since a split or join has to keep these in step. A bar of 1024 ticks has four beats of
 * 256.
 */
#include <gtest/gtest.h>

#include <string>

#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/melody/MelodyEngine.h"
#include "music/phrases/melody/detail/SectionVariations.h"

namespace {

struct N {
  int32_t pos, len, note;
};

NoteList List(int32_t length, std::initializer_list<N> events) {
  NoteList l(length);
  for (const N& e : events) l.AddEvent(e.pos, e.len, e.note, 0.5f);
  return l;
}

// "pos/len:note" per event in list order.
std::string Text(NoteList& l) {
  std::string out;
  for (int32_t i = 0; i < l.CountEvents(); i++) {
    const NoteEvent& e = l.EventAt(i);
    out += (i ? " " : "") + std::to_string(e.pos) + "/" + std::to_string(e.len) + ":" +
           std::to_string(e.note);
  }
  return out;
}

MotiveSection Section(int32_t length = 1024) {
  MotiveSection s;
  s.length = length;
  return s;
}

TEST(MotiveSectionRender, Changes) {
  struct Case {
    const char* what;
    void (*set)(MotiveSection&);
    std::initializer_list<N> notes;
    const char* rendered;
  };
  // Transposing gives -10 + 40 = 30 and -8 + 40 = 32, while 0 would land on 40 and is dropped.
  // Retrograde mirrors time, 1024 - 0 - 256 = 768, and inversion mirrors pitch inside the range
  // found, 0 + 4 - 0 = 4. A scale of 2 keeps the starting note 1 and doubles the interval above
  // it, 1 + 2 * (3 - 1) = 5. A note_length_limit of -1 stretches a note to the next onset or the
  // section's end.
  const Case cases[] = {
      {"defaults", [](MotiveSection&) {}, {{0, 256, 0}, {256, 512, 3}}, "0/256:0 256/512:3"},
      {"transpose 40", [](MotiveSection& s) { s.transpose_steps = 40; },
       {{0, 256, -10}, {256, 256, -8}, {512, 256, 0}}, "0/256:30 256/256:32"},
      {"retrograde", [](MotiveSection& s) { s.variation_flags = MotiveSection::kRetrograde; },
       {{0, 256, 0}}, "768/256:0"},
      {"inversion", [](MotiveSection& s) { s.variation_flags = MotiveSection::kInversion; },
       {{0, 256, 0}, {256, 256, 2}, {512, 256, 4}}, "0/256:4 256/256:2 512/256:0"},
      {"rest ending",
       [](MotiveSection& s) {
         // The note at 512 is cut at 768, leaving 256 ticks, and the one at 896 starts inside the
         // ending and goes.
         s.ending_from = 768;
         s.ending_mode = MotiveSection::kEndingRest;
       },
       {{0, 512, 0}, {512, 512, 1}, {896, 128, 2}}, "0/512:0 512/256:1"},
      {"hold ending",
       [](MotiveSection& s) {
         // The last note before 768 is held to the section's end, 1024 - 512 = 512 ticks, and the
         // one at 896 is dropped.
         s.ending_from = 768;
         s.ending_mode = MotiveSection::kEndingHold;
       },
       {{0, 512, 0}, {512, 256, 1}, {896, 128, 2}}, "0/512:0 512/512:1"},
      {"shift", [](MotiveSection& s) { s.shift_ticks = 128; }, {{0, 256, 0}}, "128/256:0"},
      {"scale", [](MotiveSection& s) { s.interval_scale = 2.0f; },
       {{0, 256, 1}, {256, 256, 3}}, "0/256:1 256/256:5"},
      {"legato", [](MotiveSection& s) { s.note_length_limit = -1; },
       {{0, 64, 0}, {512, 64, 1}}, "0/512:0 512/512:1"},
  };
  for (const Case& c : cases) {
    MotiveSection s = Section();
    c.set(s);
    NoteList notes = List(1024, c.notes);
    s.Render(notes, nullptr, true, true);
    // The expected texts describe the list after this call, so a note that a case loses need not
    // be gone straight after Render.
    notes.RemoveMarked();
    EXPECT_EQ(Text(notes), c.rendered) << c.what;
    // List gives its events a velocity of 0.5, so an untouched list could not pass here.
    for (int32_t i = 0; i < notes.CountEvents(); i++) EXPECT_EQ(notes.EventAt(i).velo, 1.0f);
  }
  MotiveSection s = Section();
  s.variation_flags = MotiveSection::kInversion;
  NoteList notes = List(1024, {{0, 256, 0}, {256, 256, 2}, {512, 256, 4}});
  s.Render(notes, nullptr, true, true);
  EXPECT_EQ(s.lowest_seen, 0);
  EXPECT_EQ(s.highest_seen, 4);
}

TEST(MotiveSectionRender, MapNoteBackUndoesTheChanges) {
  MotiveSection s = Section();
  s.transpose_steps = 2;
  s.shift_ticks = 128;
  s.interval_scale = 2.0f;
  s.variation_flags = MotiveSection::kInversion;
  NoteList motive = List(1024, {{0, 256, 0}, {256, 256, 1}, {512, 256, 3}});
  NoteList notes = motive;
  s.Render(notes, nullptr, true, true);
  // The values can be followed as 0, 1, 3 scaled to 0, 2, 6, mirrored to 6, 4, 0 and raised by 2;
  // the positions move by 128.
  EXPECT_EQ(Text(notes), "128/256:8 384/256:6 640/256:2");
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const NoteEvent& r = notes.EventAt(i);
    const NoteEvent back = s.MapNoteBack(r.pos, r.len, r.note, r.octave, r.semi);
    EXPECT_EQ(back.pos, motive.EventAt(i).pos);
    EXPECT_EQ(back.note, motive.EventAt(i).note);
  }
  // A scale of 0 folds the intervals into one note and has no inverse, so the note is expected
  // back unchanged.
  s.interval_scale = 0.0f;
  s.variation_flags = 0;
  s.transpose_steps = 0;
  EXPECT_EQ(s.MapNoteBack(256, 256, 5, 0, 0).note, 5);
}

TEST(SectionVariations, Kinds) {
  // The calls below that take &state share it, so adding or reordering one can change what later
  // calls draw and with it the expected texts.
  RandomState state{11, 22};
  NoteList one = List(1024, {{0, 512, 0}});
  MotiveSection s = Section();
  // The start moves 64 ticks later while the end stays at 512, which leaves 448.
  RhythmVariation(s, one, 1, 1, 64, &state);
  EXPECT_EQ(Text(one), "64/448:0");
  NoteList whole = List(1024, {{0, 1024, 0}});
  RhythmVariation(s, whole, 0, 0, 0, &state);
  EXPECT_EQ(Text(whole), "0/512:0");

  // Merging joins both spans into 0/1024 and keeps one pitch. Note 0 wins over 1 in both lists,
  // once as the short first note and once as the long last one, so neither place nor length
  // decides.
  s.scale_size = 7;
  NoteList weighty_first = List(1024, {{0, 256, 0}, {256, 768, 1}});
  MergeOnsetPair(s, weighty_first, 1, &state);
  EXPECT_EQ(Text(weighty_first), "0/1024:0");
  NoteList weighty_last = List(1024, {{0, 256, 1}, {256, 768, 0}});
  MergeOnsetPair(s, weighty_last, 1, &state);
  EXPECT_EQ(Text(weighty_last), "0/1024:0");

  NoteList long_note = List(1024, {{0, 1024, 0}});
  SplitLongNotes(long_note, 1, &state);
  EXPECT_EQ(Text(long_note), "0/512:0 512/512:0");

  NoteList pair = List(1024, {{0, 512, 0}, {512, 512, 2}});
  // The new note takes the last 128 ticks of the first one, 512 - 128 = 384, and sits one step
  // above the 2 it leads into.
  AddNeighbourNotes(s, pair, 1, 2, 128, &state);
  EXPECT_EQ(Text(pair), "0/384:0 384/128:3 512/512:2");
  NoteList single = List(1024, {{0, 1024, 0}, {0, 1024, 4}});
  AddNeighbourNotes(s, single, 3, 0, 128, &state);
  EXPECT_EQ(Text(single), "0/1024:0 0/1024:4");

  NoteList shifted = List(1024, {{0, 256, 0}});
  ShiftRandomNotes(shifted, 1, 1, 2, &state);
  EXPECT_EQ(Text(shifted), "0/256:-2");

  // A link of two eighths into target 4 after a last note 6 ending at the
  // cut.
  NoteList previous = List(1024, {{0, 768, 6}});
  // The link starts at 1024 - 2 * 128 = 768 and steps down 6, 5; the target 4 itself is not added.
  LinkToNextSection(previous, 4, 2, 128);
  EXPECT_EQ(Text(previous), "0/768:6 768/128:6 896/128:5");
  // A lead-in longer than the previous section is left out: it would
  // start before that section.
  NoteList short_one = List(256, {{0, 256, 6}});
  LinkToNextSection(short_one, 4, 2, 256);
  EXPECT_EQ(Text(short_one), "0/256:6");
  // Odd stored parameters stay inside the list.
  NoteList odd = List(1024, {{0, 1024, 6}});
  // A length of 2^30 * 2^30 ticks does not fit in 32 bits, and a count of -1 is no count, so both
  // calls must leave the list alone.
  LinkToNextSection(odd, 4, 1 << 30, 1 << 30);
  LinkToNextSection(odd, 4, -1, 128);
  EXPECT_EQ(Text(odd), "0/1024:6");
  ShiftRandomNotes(odd, 1 << 30, 2, 1, &state);
  EXPECT_EQ(odd.length, 1024);
}

// Variations vary the same way on every rendering: they draw from copies
// of their seeds.
TEST(SectionVariations, RenderingRepeats) {
  MotiveSection s = Section();
  for (int32_t kind : {100, 400, 500, 600, 700}) s.AddVariation(kind, 2, 1, 0, 0.0f, 0.0f);
  ASSERT_EQ(s.variations.CountItems(), 5);
  const NoteList motive =
      List(1024, {{0, 256, 0}, {256, 128, 2}, {384, 128, 4}, {512, 512, 1}});
  NoteList a = motive, b = motive;
  s.Render(a, nullptr, true, true);
  s.Render(b, nullptr, true, true);
  EXPECT_EQ(Text(a), Text(b));
  NoteList plain = motive;
  s.Render(plain, nullptr, false, true);
  EXPECT_EQ(s.varied, 0);
}

TEST(SectionVariations, AddFindDisable) {
  MotiveSection s = Section();
  s.AddVariation(700, 1, 2, 3, 0.0f, 0.0f);
  s.AddVariation(100, 0, 0, 0, 0.0f, 0.0f);
  // Kinds are unique and stay in ascending order: 100 stands before the 700 added earlier, and a
  // second 700 returns the existing entry with param_1 still 1.
  SectionVariationOp* again = s.AddVariation(700, 9, 9, 9, 0.0f, 0.0f);
  ASSERT_EQ(s.variations.CountItems(), 2);
  EXPECT_EQ(s.variations[0].kind, 100);
  EXPECT_EQ(again->param_1, 1);
  EXPECT_TRUE(s.HasEnabledVariation());
  s.DisableVariations();
  EXPECT_FALSE(s.HasEnabledVariation());
  EXPECT_EQ(s.FindVariation(500), nullptr);
  s.ResetVariations();
  EXPECT_EQ(s.variations.CountItems(), 0);
}

// An engine of `count` motives of 1024 ticks (notes 0 at 0 and 1 at 384)
// and one section per motive.
void Fill(MelodyEngine& e, int32_t count) {
  for (int32_t m = 0; m < count; m++) {
    auto* motive = new Motive(new NoteList(1024));
    motive->notes->AddEvent(0, 384, 0);
    motive->notes->AddEvent(384, 640, 1);
    e.motives.AddItem(motive);
    auto* s = new MotiveSection();
    // Motive numbers start at 1, so number m + 1 is item m of the list; 0 marks a rest.
    s->melody_motive = s->rhythm_motive = m + 1;
    e.sections.AddItem(s);
  }
}

TEST(MelodySections, Split) {
  MelodyEngine e;
  Fill(e, 3);
  MotiveSection* first = e.sections.ItemAt(0);
  // A cut at either edge succeeds but makes no new section, since one side would be empty.
  EXPECT_TRUE(e.SplitSection(first, 0));
  EXPECT_TRUE(e.SplitSection(first, 1024));
  EXPECT_EQ(e.sections.CountItems(), 3);
  ASSERT_TRUE(e.SplitSection(first, 384));
  ASSERT_EQ(e.motives.CountItems(), 4);
  // The tail goes to a new motive 4 and is rebased, 384 - 384 = 0, while motive 1 keeps the head.
  // The lengths 384 and 640 still add up to 1024.
  EXPECT_EQ(Text(*e.MotiveNotes(4)), "0/640:1");
  EXPECT_EQ(e.MotiveNotes(4)->length, 640);
  EXPECT_EQ(Text(*e.MotiveNotes(1)), "0/384:0");
  EXPECT_EQ(e.MotiveNotes(1)->length, 384);
  EXPECT_EQ(first->length, 384);
  MotiveSection* second = e.sections.ItemAt(1);
  EXPECT_EQ(second->melody_motive, 4);
  EXPECT_EQ(second->rhythm_motive, 4);
  EXPECT_EQ(second->length, 640);

  // Eight motives, all in use: refused, unchanged.
  MelodyEngine full;
  Fill(full, 8);
  EXPECT_FALSE(full.SplitSection(full.sections.ItemAt(0), 384));
  EXPECT_EQ(full.sections.CountItems(), 8);
  EXPECT_EQ(full.motives.CountItems(), 8);
  EXPECT_EQ(full.sections.ItemAt(0)->length, 1024);
  // One of them unused: its number is taken over.
  full.sections.ItemAt(7)->melody_motive = 1;
  // Number 8 counts as free once no melody_motive names it, even though the last section's
  // rhythm_motive still holds 8.
  EXPECT_TRUE(full.SplitSection(full.sections.ItemAt(0), 512));
  EXPECT_EQ(full.sections.ItemAt(1)->melody_motive, 8);
  EXPECT_EQ(full.motives.CountItems(), 8);
}

TEST(MelodySections, RestSectionsHaveNoMotiveToTake) {
  MelodyEngine e;
  Fill(e, 2);
  MotiveSection* rest = e.sections.ItemAt(1);
  rest->melody_motive = 0;
  // A section whose number names no kept motive, be it 0 or beyond the list, can be neither split
  // nor detached, and the refused calls leave sections and motives as they were.
  EXPECT_FALSE(e.SplitSection(rest, 512));
  EXPECT_EQ(e.DetachSectionMotive(rest), -1);
  rest->melody_motive = 7;  // not kept
  EXPECT_FALSE(e.SplitSection(rest, 512));
  EXPECT_EQ(e.DetachSectionMotive(rest), -1);
  EXPECT_EQ(e.sections.CountItems(), 2);
  EXPECT_EQ(e.motives.CountItems(), 2);
  EXPECT_EQ(rest->length, 1024);

  EXPECT_EQ(e.DetachSectionMotive(e.sections.ItemAt(0)), 3);
  EXPECT_EQ(e.sections.ItemAt(0)->rhythm_motive, 3);
}

TEST(MelodySections, JoinRepeatFind) {
  MelodyEngine e;
  Fill(e, 2);
  EXPECT_FALSE(e.JoinWithNextSection(e.sections.ItemAt(1)));
  ASSERT_TRUE(e.JoinWithNextSection(e.sections.ItemAt(0)));
  EXPECT_EQ(e.sections.CountItems(), 1);
  EXPECT_EQ(e.sections.ItemAt(0)->length, 2048);
  // The joined section's notes move up by the first one's length: 0 + 1024 = 1024 and 384 + 1024 =
  // 1408.
  EXPECT_EQ(Text(*e.MotiveNotes(1)), "0/384:0 384/640:1 1024/384:0 1408/640:1");
  e.RepeatSections();
  EXPECT_EQ(e.sections.CountItems(), 2);
  // A section holds its start tick but not its end: 2048 is where the second one begins, 4096 is
  // where the last one ends.
  EXPECT_EQ(e.FindSectionAtTick(2048), e.sections.ItemAt(1));
  EXPECT_EQ(e.FindSectionAtTick(4096), nullptr);
  EXPECT_EQ(e.SectionStart(e.sections.ItemAt(1)), 2048);

  int32_t beat = 0;
  e.time_signature = TimeSignature{4, 4};
  EXPECT_EQ(e.AddSectionFromPattern(0x0421, &beat, 16), 4);
  const MotiveSection* added = e.sections.ItemAt(2);
  EXPECT_EQ(added->length, 1024);
  EXPECT_EQ(added->melody_motive, 1);
  EXPECT_EQ(added->rhythm_motive, 2);
  // The beat count carries on from the call before: with four beats gone, a limit of 6 leaves two,
  // 2 * 256 = 512 ticks.
  e.AddSectionFromPattern(0x0411, &beat, 6);
  EXPECT_EQ(e.sections.ItemAt(3)->length, 512);
}

TEST(MelodySections, VariationDraws) {
  MelodyEngine e;
  e.ending_rest_probability = 1.0f;
  // A negative ending_from means no ending. Even with a rest probability of 1 a section of 512
  // ticks gets none, and the loop tries this over many draws.
  for (int i = 0; i < 20; i++) {
    MotiveSection s = Section(512);
    e.GenerateSectionVariation(&s);
    EXPECT_LT(s.ending_from, 0);
  }
  MotiveSection long_one = Section(1024);
  e.GenerateSectionVariation(&long_one);
  EXPECT_EQ(long_one.ending_to, 1024);
  EXPECT_TRUE(long_one.ending_from == 768 || long_one.ending_from == 512);

  MelodyEngine only;
  only.transpose_probability = only.inversion_probability = 0.0f;
  only.variation_100_probability = only.variation_800_probability = 0.0f;
  only.variation_600_probability = only.variation_700_probability = 0.0f;
  only.variation_400_probability = 1.0f;
  // Copied before the call, because generating writes the advanced state back to seed. One draw
  // more or less than these five would change later results for the same seed.
  RandomState expected{only.seed[0], only.seed[1]};
  for (int i = 0; i < 5; i++) RandomUInt32(&expected);  // one step each
  MotiveSection s = Section();
  only.GenerateSectionVariation(&s);
  EXPECT_EQ(only.seed[0], expected.s0);
  EXPECT_EQ(only.seed[1], expected.s1);
  ASSERT_EQ(s.variations.CountItems(), 1);
  EXPECT_EQ(s.variations[0].kind, 400);
}

TEST(MelodySections, HarmonyEntryOfATriad) {
  static const int16_t kMajor[] = {0, 2, 4, 5, 7, 9, 11};
  Scale major;
  major.ConstructWithNotes("Major", 7, kMajor);
  Chord triad;
  triad.SetToMajor();
  triad.length = 1024;
  TOwnedList<Chord> chords;
  chords.AddItem(new Chord(triad));
  chords.AddItem(new Chord(triad));
  MelodyEngine e;
  e.SetHarmony(true, chords, &major);
  ASSERT_EQ(e.harmony.CountItems(), 2);
  const HarmonyEntry& second = e.harmony[1];
  EXPECT_EQ(second.tick, 1024);
  EXPECT_EQ(second.root_step, 0);
  EXPECT_EQ(second.root_accidental, 0);
  ASSERT_EQ(second.tones.CountItems(), 3);
  // Root, third and fifth are scale steps 0, 2 and 4 without accidentals, hence 2 * i.
  for (int32_t i = 0; i < 3; i++)
    EXPECT_EQ(const_cast<HarmonyEntry&>(second).tones[i], PackPitch(2 * i, 0));
}

}  // namespace
