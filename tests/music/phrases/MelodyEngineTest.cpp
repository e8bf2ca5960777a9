/*
 * Checks that a melody engine's settings survive being written, read back, copied and changed, and
 * that old or damaged records are read within bounds. Fill builds an engine with motives, sections
 * and variations, and Written turns an engine into bytes, so comparing two such byte strings
 * covers the stored settings without naming them one by one. Lay builds records of versions 0 to 6
 * by hand, independently of the writer, so a mistake shared by writer and reader would still show.
 * The remaining tests cover assignment, the setters that pass values on to the sections, and
 * reseeding.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>

#include "music/library/scales/Scale.h"
#include "music/phrases/RecordBytes.h"
#include "music/phrases/melody/MelodyEngine.h"

namespace {

using record_bytes::Bytes;
using record_bytes::HexOf;

SectionVariationOp Variation(int32_t kind, uint64_t seed) {
  SectionVariationOp v{};
  v.kind = kind;
  v.enabled = 1;
  v.param_1 = 2;
  v.fparam_2 = 0.5f;
  v.seed[0] = seed;
  // The two seed words differ, so a reader that mixed them up or stored one twice would change the
  // bytes.
  v.seed[1] = seed + 1;
  return v;
}

// An engine with two motives and two sections, one with variations.
void Fill(MelodyEngine& e) {
  for (int m = 0; m < 2; m++) {
    Motive* motive = new Motive(new NoteList(1024));
    motive->notes->AddEvent(256 * m, 256, 60 + m);
    motive->rhythm.seed[0] = 1000 + m;
    motive->melody.step_preference = 0.1f * float(m + 1);
    // This mark is set so that the tests can see it dropped: both reading a record and assigning
    // an engine give motives with 0 here.
    motive->generated = 1;
    e.motives.AddItem(motive);
  }
  MotiveSection* a = new MotiveSection();
  a->transpose_steps = 2;
  a->interval_scale = 1.5f;
  a->variations.Append(Variation(100, 77));
  a->variations.Append(Variation(600, 88));
  MotiveSection* b = new MotiveSection();
  b->melody_motive = 2;
  b->rhythm_motive = 0;
  // The first section keeps its default length of 1024, so the engine's total is 1024 + 512 = 1536
  // ticks.
  b->length = 512;
  e.sections.AddItem(a);
  e.sections.AddItem(b);
  e.time_signature = TimeSignature{3, 4};
}

// The buffer's position is left at the end of what was written, so callers take Position() as the
// record's size.
PBuffer Written(const MelodyEngine& e) {
  PBuffer out;
  e.WriteSettings(out);
  return out;
}

// An older 'Melo' laid by hand. Settings 3 to 14 hold recognisable values.
struct OldRecord {
  // The version has no default, so Lay({3}) sets just the version and takes the other values from
  // below.
  int32_t version;
  const char* tag = "Melo";
  uint32_t seed_high = 1;
  uint32_t seed_low = 2;
  int32_t scale_size = 7;
  int32_t motives = 0;
  int32_t sections = 1;
  int32_t section_variations = 1;
};

// Lays the fields in the order the reader expects and adds those that came with later versions: a
// float interval scale from 2, weights and probabilities from 3, 64-bit seeds from 4 and one more
// probability from 5. A field left out or misplaced shifts everything after it, which the tests
// notice by comparing the final position with the record's size.
Bytes Lay(const OldRecord& r) {
  Bytes b;
  // The tag is stored with its last letter first, so "Melo" begins the record as "oleM".
  b.data.push_back(uint8_t(r.tag[3]));
  b.data.push_back(uint8_t(r.tag[2]));
  b.data.push_back(uint8_t(r.tag[1]));
  b.data.push_back(uint8_t(r.tag[0]));
  b.I32(r.version).I32(1).F32(0.3f).F32(0.9f).I32(4).F32(0.25f).I32(-1);
  for (int i = 0; i < 6; i++) b.F32(0.05f * float(i));
  b.I32(3).I32(5).I32(40).I32(80).I32(-5).I32(9).I32(-1).F32(0.8f).I32(128).I32(6).I32(7);
  if (r.version >= 4)
    b.U64((uint64_t(r.seed_high) << 32) | r.seed_low).U64(12345);
  else
    b.I32(int32_t(r.seed_high)).I32(int32_t(r.seed_low));
  b.I32(0x01000403);  // 3/4
  b.I32(3).I32(1).I32(r.scale_size).I32(2);
  if (r.version >= 3) {
    for (int i = 0; i < 12 + 11 + 11; i++) b.F32(0.125f);
    for (int i = 0; i < 12; i++) b.F32(0.75f);
  }
  if (r.version >= 5) b.F32(0.625f);
  // The counts are written as given, but no motive data follows and at most one section with one
  // variation does. A large count therefore promises more than the record holds, which is what the
  // damaged cases need.
  b.I32(r.motives);
  b.I32(r.sections);
  for (int s = 0; s < (r.sections > 0 ? 1 : 0); s++) {
    b.I32(0).I32(1).I32(768).I32(128).I32(-2).I32(3).I32(100).I32(700).I32(2);
    if (r.version >= 2)
      b.F32(2.0f);
    else
      b.I32(0x40000000);  // would read as 2.0 were it a float
    b.I32(0).I32(0).F32(0.0f).I32(r.section_variations);
    for (int v = 0; v < (r.section_variations > 0 ? 1 : 0); v++) {
      b.I32(800).I32(1).I32(4).I32(5).I32(6).F32(0.1f).F32(0.2f);
      if (r.version >= 4)
        b.U64(3).U64(4);
      else
        b.I32(3).I32(4);
    }
  }
  return b;
}

TEST(MelodyEngine, Defaults) {
  const MelodyEngine e;
  EXPECT_EQ(e.time_signature.beats, 0);
  EXPECT_EQ(e.start_degree_mask, 21);
  EXPECT_EQ(e.harmony_flags, 13);
  EXPECT_EQ(e.plan_mode_count, 3);
  EXPECT_EQ(e.lowest_note, 48);
  EXPECT_EQ(e.leap_up_weights[2], 0.2f);
  EXPECT_EQ(e.leap_up_weights[3], 0.0f);
  EXPECT_EQ(e.variation_500_probability, 0.0f);
  EXPECT_EQ(e.reserved_ticks, 256);
  const MelodyEngine other;
  // Seeds are drawn anew for each engine. One equal word is tolerated; both being equal would mean
  // the two engines share their seed.
  EXPECT_FALSE(e.seed[0] == other.seed[0] && e.seed[1] == other.seed[1]);
}

TEST(MelodyEngine, RecordRoundTripIsByteExact) {
  const MelodyEngine fresh;
  const PBuffer first = Written(fresh);
  // The size of a record without motives or sections: 100 bytes before the seeds, 16 for the
  // seeds, 20 for the time signature and four integers, 184 for 46 weights and probabilities, 4
  // for the last probability and 8 for the two counts. A change here changes the stored format,
  // and the seed offset of 100 below depends on the same layout.
  EXPECT_EQ(first.Position(), 332);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.Data()), 4), "oleM");
  uint64_t stored_seed = 0;
  memcpy(&stored_seed, first.Data() + 100, 8);
  EXPECT_EQ(stored_seed, fresh.seed[0]);

  MelodyEngine back;
  PBuffer in(first.Data(), first.Position());
  ASSERT_EQ(back.ReadSettings(in), kOk);
  EXPECT_EQ(in.Position(), first.Position());
  EXPECT_EQ(back.seed[0], fresh.seed[0]);
  EXPECT_EQ(back.seed[1], fresh.seed[1]);
  // Writing the engine again catches a setting that was read into the wrong place or not at all,
  // even where no expectation names it.
  EXPECT_EQ(HexOf(Written(back)), HexOf(first));

  // With motives, sections and variations.
  MelodyEngine full;
  Fill(full);
  const PBuffer written = Written(full);
  MelodyEngine copy;
  PBuffer in2(written.Data(), written.Position());
  ASSERT_EQ(copy.ReadSettings(in2), kOk);
  EXPECT_EQ(in2.Position(), written.Position());
  ASSERT_EQ(copy.motives.CountItems(), 2);
  ASSERT_EQ(copy.sections.CountItems(), 2);
  EXPECT_EQ(copy.sections.ItemAt(0)->variations[1].seed[0], 88u);
  EXPECT_EQ(copy.sections.ItemAt(1)->rhythm_motive, 0);
  EXPECT_EQ(copy.motives.ItemAt(1)->generated, 0);
  EXPECT_EQ(copy.time_signature.beats, 3);
  EXPECT_EQ(HexOf(Written(copy)), HexOf(written));
}

TEST(MelodyEngine, ReadsOlderVersions) {
  // Version 3: 32-bit seed words give both seeds (a << 32) | b.
  {
    const Bytes record = Lay({3});
    MelodyEngine e;
    PBuffer in = record.View();
    ASSERT_EQ(e.ReadSettings(in), kOk);
    EXPECT_EQ(in.Position(), record.Size());
    // The words 1 and 2 join as (1 << 32) | 2 = 4294967298, and the one result fills both seeds
    // because the old record has no second one.
    EXPECT_EQ(e.seed[0], 4294967298ULL);
    EXPECT_EQ(e.seed[1], 4294967298ULL);
    EXPECT_EQ(e.degree_weights[0], 0.125f);
    EXPECT_EQ(e.variation_700_probability, 0.75f);
    // Version 3 has no field for this probability, so the engine's default stays, unlike the 0.75
    // read for its neighbour.
    EXPECT_EQ(e.variation_400_probability, 0.2f);
    EXPECT_EQ(e.lowest_note, 40);
    EXPECT_EQ(e.reserved_int_2, 7);
    EXPECT_EQ(e.time_signature.beats, 3);
    EXPECT_EQ(e.modern_random_param, 2);
    ASSERT_EQ(e.sections.CountItems(), 1);
    EXPECT_EQ(e.sections.ItemAt(0)->variations[0].seed[0], (3ULL << 32) | 4);
    EXPECT_EQ(e.sections.ItemAt(0)->variations[0].seed[1], (3ULL << 32) | 4);
  }
  // Version 2 keeps the weights and probabilities the engine had.
  {
    const Bytes record = Lay({2});
    MelodyEngine e;
    // Values other than the defaults show that the reader leaves these fields alone, rather than
    // resetting them when the record lacks them.
    e.degree_weights[5] = 9.0f;
    e.transpose_probability = 0.9f;
    PBuffer in = record.View();
    ASSERT_EQ(e.ReadSettings(in), kOk);
    EXPECT_EQ(in.Position(), record.Size());
    EXPECT_EQ(e.degree_weights[5], 9.0f);
    EXPECT_EQ(e.leap_down_weights[0], 1.0f);
    EXPECT_EQ(e.transpose_probability, 0.9f);
    EXPECT_EQ(e.sections.ItemAt(0)->interval_scale, 2.0f);
  }
  // Version 4: 64-bit seeds; the kind-400 probability stays.
  {
    const Bytes record = Lay({4});
    MelodyEngine e;
    PBuffer in = record.View();
    ASSERT_EQ(e.ReadSettings(in), kOk);
    EXPECT_EQ(in.Position(), record.Size());
    EXPECT_EQ(e.seed[1], 12345u);
    EXPECT_EQ(e.variation_400_probability, 0.2f);
    EXPECT_EQ(e.sections.ItemAt(0)->variations[0].seed[1], 4u);
  }
  // Version 1: the section's integer in place of the interval scale is
  // ignored.
  {
    const Bytes record = Lay({1});
    MelodyEngine e;
    PBuffer in = record.View();
    ASSERT_EQ(e.ReadSettings(in), kOk);
    EXPECT_EQ(in.Position(), record.Size());
    const MotiveSection* s = e.sections.ItemAt(0);
    // The default 1.0 stays although the stored bits would read as 2.0. The four bytes must still
    // be consumed, or the fields checked below would be shifted.
    EXPECT_EQ(s->interval_scale, 1.0f);
    EXPECT_EQ(s->rhythm_motive, 0);
    EXPECT_EQ(s->melody_motive, 1);
    EXPECT_EQ(s->ending_to, 700);
    EXPECT_EQ(s->variations[0].kind, 800);
  }
  // Version 5 written by hand reads kind 400's probability.
  {
    const Bytes record = Lay({5});
    MelodyEngine e;
    PBuffer in = record.View();
    ASSERT_EQ(e.ReadSettings(in), kOk);
    EXPECT_EQ(e.variation_400_probability, 0.625f);
    EXPECT_EQ(in.Position(), record.Size());
  }
}

// Pitches stored out of all range are held in range as they are read: the
// engine renders from them (the inversion mirrors every note around the
// lowest and highest seen) and wrapped past the int32 range.
TEST(MelodyEngine, StoredPitchesAreHeldInRange) {
  struct Case {
    const char* name;
    std::function<void(MelodyEngine&, int32_t)> set;
    std::function<int32_t(MelodyEngine&)> get;
    int32_t stored;
    int32_t read;
  };
  // Looks the note up on each call, so the same setter and getter work on the engine that is
  // written and on the one read back.
  auto note = [](MelodyEngine& e) -> NoteEvent& { return e.motives.ItemAt(0)->notes->EventAt(0); };
  // Notes, semitones, octaves, transposition and steps are held to -128..127, so -20 passes
  // unchanged. The lowest and highest keys are held to 0..127, so a lowest key of -5 becomes 0.
  const Case cases[] = {
      {"motive note", [&](MelodyEngine& e, int32_t v) { note(e).note = v; },
       [&](MelodyEngine& e) { return note(e).note; }, 1768730234, 127},
      {"motive note below", [&](MelodyEngine& e, int32_t v) { note(e).note = v; },
       [&](MelodyEngine& e) { return note(e).note; }, INT32_MIN, -128},
      {"motive note in range", [&](MelodyEngine& e, int32_t v) { note(e).note = v; },
       [&](MelodyEngine& e) { return note(e).note; }, -20, -20},
      {"semitone", [&](MelodyEngine& e, int32_t v) { note(e).semi = v; },
       [&](MelodyEngine& e) { return note(e).semi; }, INT32_MIN, -128},
      {"octave", [&](MelodyEngine& e, int32_t v) { note(e).octave = v; },
       [&](MelodyEngine& e) { return note(e).octave; }, INT32_MAX, 127},
      {"transposition",
       [](MelodyEngine& e, int32_t v) { e.sections.ItemAt(0)->transpose_steps = v; },
       [](MelodyEngine& e) { return e.sections.ItemAt(0)->transpose_steps; }, INT32_MIN, -128},
      {"lowest key", [](MelodyEngine& e, int32_t v) { e.lowest_note = v; },
       [](MelodyEngine& e) { return e.lowest_note; }, -5, 0},
      {"highest key", [](MelodyEngine& e, int32_t v) { e.highest_note = v; },
       [](MelodyEngine& e) { return e.highest_note; }, 1768730234, 127},
      {"lowest step", [](MelodyEngine& e, int32_t v) { e.lowest_step = v; },
       [](MelodyEngine& e) { return e.lowest_step; }, INT32_MIN, -128},
      {"highest step", [](MelodyEngine& e, int32_t v) { e.highest_step = v; },
       [](MelodyEngine& e) { return e.highest_step; }, 1768730234, 127},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MelodyEngine stored;
    Fill(stored);
    c.set(stored, c.stored);
    // Every section inverted, as the rendering that wrapped did.
    for (int32_t i = 0; i < stored.sections.CountItems(); i++)
      stored.sections.ItemAt(i)->variation_flags |= MotiveSection::kInversion;
    const PBuffer written = Written(stored);
    MelodyEngine read;
    PBuffer in(written.Data(), written.Position());
    ASSERT_EQ(read.ReadSettings(in), kOk);
    EXPECT_EQ(c.get(read), c.read);
    PhraseNoteArray notes;
    // The notes are not examined. The call is here to run the inversion arithmetic on the values
    // just read, where a signed overflow would show up under an undefined-behaviour sanitizer.
    read.RenderToPhraseNotes(notes, -1);
  }
}

TEST(MelodyEngine, RefusesOtherTagsAndVersions) {
  // The tag is case-sensitive, and versions on either side of the accepted 1 to 5 are refused.
  const Bytes cases[] = {Lay({5, "melo"}), Lay({6}), Lay({0})};
  for (const Bytes& record : cases) {
    MelodyEngine e;
    // A filled engine makes a partial read visible: the refusal has to come before any stored
    // setting, motive or section is replaced.
    Fill(e);
    const std::string before = HexOf(Written(e));
    PBuffer in = record.View();
    EXPECT_EQ(e.ReadSettings(in), kError);
    EXPECT_EQ(HexOf(Written(e)), before);
  }
}

// Counts and sizes from files made elsewhere.
TEST(MelodyEngine, DamagedCountsAndSizes) {
  struct Case {
    int32_t motives;
    int32_t sections;
    int32_t variations;
    int32_t scale_size;
    int32_t motives_read;
    int32_t sections_read;
    int32_t variations_read;
    int32_t scale_size_read;
  };
  // Negative counts read as none. In the third row both counts are INT32_MAX but the data ends
  // after one section with one variation, so one of each is kept. A scale size of 12 is accepted,
  // while 0, 13 and -3 fall back to 7.
  const Case cases[] = {
      {-1, 1, -7, 12, 0, 1, 0, 12},
      {0, -100, 1, 0, 0, 0, 0, 7},
      {0, INT32_MAX, INT32_MAX, 13, 0, 1, 1, 7},
      {1000000, 0, 1, -3, 0, 0, 0, 7},
  };
  for (const Case& c : cases) {
    OldRecord r{5};
    r.motives = c.motives;
    r.sections = c.sections;
    r.section_variations = c.variations;
    r.scale_size = c.scale_size;
    const Bytes record = Lay(r);
    MelodyEngine e;
    PBuffer in = record.View();
    // Damaged counts do not make the read fail; it keeps what the data supports and reports
    // success.
    ASSERT_EQ(e.ReadSettings(in), kOk);
    EXPECT_LE(in.Position(), record.Size());
    // The number of motives is bounded by the bytes in the record, not by the stored count, so a
    // claimed million cannot cause a million allocations.
    EXPECT_LE(e.motives.CountItems(), record.Size() / 16) << c.motives;
    EXPECT_EQ(e.sections.CountItems(), c.sections_read) << c.sections;
    if (e.sections.CountItems() > 0) {
      EXPECT_EQ(e.sections.ItemAt(0)->variations.CountItems(), c.variations_read) << c.variations;
    }
    EXPECT_EQ(e.scale_size, c.scale_size_read) << c.scale_size;
    // The exact number is compared for counts of zero or less; the large count is held to the
    // bound above.
    if (c.motives <= 0) {
      EXPECT_EQ(e.motives.CountItems(), c.motives_read);
    }
  }
}

TEST(MelodyEngine, AssignmentKeepsTheTargetsHarmony) {
  MelodyEngine source;
  Fill(source);
  source.scale_size = 5;
  source.plan_mode = 2;
  source.harmony_flags = 1;
  MelodyEngine target;
  // The target's own harmony settings get values unlike the source's, so the checks after the
  // assignment can tell kept from copied.
  target.follow_harmony = 1;
  target.harmony_flags = 31;
  InsertHarmonyEntry(target.harmony, -1)->tick = 64;
  target.sections.AddItem(new MotiveSection());
  target.selected_section = target.sections.ItemAt(0);
  target = source;
  EXPECT_EQ(target.follow_harmony, 1);
  EXPECT_EQ(target.harmony_flags, 31);
  // Neither kept nor copied from the source, which has 2: the assignment leaves this at 0.
  EXPECT_EQ(target.plan_mode, 0);
  ASSERT_EQ(target.harmony.CountItems(), 1);
  EXPECT_EQ(target.harmony[0].tick, 64);
  EXPECT_EQ(target.selected_section, nullptr);  // its section is gone
  EXPECT_EQ(target.scale_size, 5);
  EXPECT_EQ(target.seed[0], source.seed[0]);
  EXPECT_EQ(target.seed[1], source.seed[1]);
  ASSERT_EQ(target.sections.CountItems(), 2);
  // The sections are copies, so the two engines can be changed and destroyed independently.
  EXPECT_NE(target.sections.ItemAt(0), source.sections.ItemAt(0));
  EXPECT_EQ(target.sections.ItemAt(0)->variations.CountItems(), 2);
  ASSERT_EQ(target.motives.CountItems(), 2);
  EXPECT_EQ(target.motives.ItemAt(0)->generated, 0);
  EXPECT_EQ(target.motives.ItemAt(1)->notes->CountEvents(), 1);

  const MelodyEngine constructed(source);
  EXPECT_EQ(HexOf(Written(constructed)), HexOf(Written(source)));
}

TEST(MelodyEngine, ScaleLimitVelocityAndLength) {
  MelodyEngine e;
  Fill(e);
  e.lowest_step = 3;
  e.highest_step = 4;
  e.note_length_limit = -1;
  e.velocity = 0.5f;
  // Without a scale the size becomes 7 and the step range of 3 to 4 is left alone. The call also
  // hands the limit and velocity, assigned directly above, down to the sections.
  e.SetScale(nullptr);
  EXPECT_EQ(e.lowest_step, 3);
  EXPECT_EQ(e.scale_size, 7);
  for (int32_t i = 0; i < 2; i++) {
    EXPECT_EQ(e.sections.ItemAt(i)->scale_size, 7);
    EXPECT_EQ(e.sections.ItemAt(i)->note_length_limit, -1);
    EXPECT_EQ(e.sections.ItemAt(i)->velocity, 0.5f);
  }
  Scale major;
  major.ConstructWithNotes("Major", 0, nullptr);
  e.SetScale(&major);
  // A real scale does reset the step range, here to seven steps either way, replacing the 3 and 4
  // that survived the null scale.
  EXPECT_EQ(e.lowest_step, -7);
  EXPECT_EQ(e.highest_step, 7);
  Scale penta;
  const int16_t five[] = {0, 2, 4, 7, 9};
  penta.ConstructWithNotes("Penta", 5, five);
  e.SetScale(&penta);
  EXPECT_EQ(e.scale_size, 5);
  EXPECT_EQ(e.sections.ItemAt(1)->scale_size, 5);

  // These setters reach the sections by themselves, with no further SetScale call.
  e.SetNoteLengthLimit(96);
  e.SetVelocity(0.25f);
  EXPECT_EQ(e.sections.ItemAt(1)->note_length_limit, 96);
  EXPECT_EQ(e.sections.ItemAt(0)->velocity, 0.25f);
  EXPECT_EQ(e.TotalLength(), 1024 + 512);
}

TEST(MelodyEngine, Reseed) {
  MelodyEngine e;
  Fill(e);
  const uint64_t before = e.seed[0];
  e.Reseed();
  EXPECT_NE(e.seed[0], before);
  const SectionVariationOp& v = e.sections.ItemAt(0)->variations[0];
  // Reseeding goes down to the variations inside the sections: the 77 from Fill must be gone, and
  // the two new words must differ from each other.
  EXPECT_NE(v.seed[0], 77u);
  EXPECT_NE(v.seed[0], v.seed[1]);
  EXPECT_EQ(e.sections.ItemAt(1)->variations.CountItems(), 0);
}

}  // namespace
