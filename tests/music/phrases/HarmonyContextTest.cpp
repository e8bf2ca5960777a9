/*
 * Checks how a harmony context finds the chord and scale in force at a tick, keeps its properties
 * and rounds a tick down to its bar. Many expectations compare addresses, since the context hands
 * back the very objects the tests put in. A borrowed list, once set, replaces the context's own,
 * and built-in defaults answer when the list in use is empty. Chords and scales made by SetDefault
 * belong to the context, which must free them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "music/notes/NoteListTesting.h"
#include "music/phrases/harmony/HarmonyContext.h"

namespace {

using notes_testing::Sig;

Chord ChordAt(const char* name, int32_t start) {
  Chord c;
  c.ConstructFromName(name);
  c.position = start;
  return c;
}

std::vector<int16_t> Offsets(const Chord& c) {
  return std::vector<int16_t>(c.notes, c.notes + c.note_count);
}

TEST(HarmonyContext, ConstructionValues) {
  HarmonyContext h;
  EXPECT_EQ(h.time_signature.beats, 4);
  EXPECT_EQ(h.time_signature.beat_unit, 4);
  EXPECT_EQ(h.bar_origin, 0);
  EXPECT_EQ(h.tempo, 120.0f);
  EXPECT_EQ(h.setting_b, 256);
  EXPECT_EQ(h.chords.CountItems(), 0);
  EXPECT_EQ(h.chord_source, nullptr);
}

TEST(HarmonyContext, ChordInForceAtATick) {
  Chord first = ChordAt("tmp", 0);
  Chord second = ChordAt("tmp", 1024);
  HarmonyContext h;
  h.AddChord(&first);
  h.AddChord(&second);
  struct Case {
    int32_t tick;
    const Chord* chord;
  };
  // Ticks before the first chord, down to INT32_MIN, still get that first chord. A start tick
  // belongs to the chord that begins there: 1023 gives the first, 1024 the second.
  const Case cases[] = {{INT32_MIN, &first}, {-1, &first},    {0, &first},
                        {1023, &first},      {1024, &second}, {INT32_MAX, &second}};
  for (const Case& c : cases) EXPECT_EQ(h.GetChordAt(c.tick), c.chord) << c.tick;

  // Chords of one start: the last of them is in force, as a walk finds.
  Chord same = ChordAt("tmp", 1024);
  h.AddChord(&same);
  EXPECT_EQ(h.GetChordAt(2000), &same);

  PList collected;
  // The end tick is exclusive: both chords at 1024 stay out, which leaves the one at 0.
  h.CollectChords(0, 1024, &collected);
  EXPECT_EQ(collected.CountItems(), 1);
  h.CollectChords(1, 5000, &collected);
  EXPECT_EQ(collected.CountItems(), 3);
}

TEST(HarmonyContext, DefaultsWithoutChordsOrScales) {
  HarmonyContext h;
  const Chord* chord = h.GetChordAt(0);
  EXPECT_EQ(chord, &h.default_chord);
  EXPECT_EQ(Offsets(*chord), (std::vector<int16_t>{0, 4, 7}));
  EXPECT_GE(chord->rendered_count, 3);
  const Scale* scale = h.GetScaleAt(0);
  EXPECT_EQ(scale, &h.default_scale);
  EXPECT_EQ(scale->note_count, 12);
  for (int32_t i = 0; i < 12; i++) EXPECT_EQ(scale->notes[i], i);

  // A borrowed list wins even when empty.
  Chord own = ChordAt("tmp", 0);
  own.notes[1] = 3;
  h.AddChord(&own);
  EXPECT_EQ(h.GetChordAt(0), &own);
  PList borrowed;
  h.SetChordSource(&borrowed);
  EXPECT_EQ(h.GetChordAt(0), &h.default_chord);
  Chord lent = ChordAt("tmp", 0);
  // The context refers to the borrowed list instead of copying it, so a chord added after
  // SetChordSource is found at once. The list must outlive the lookups that use it.
  borrowed.AddItem(&lent);
  EXPECT_EQ(h.GetChordAt(100), &lent);
  h.SetChordSource(nullptr);
  EXPECT_EQ(h.GetChordAt(0), &own);

  Scale major;
  major.ConstructWithNotes("Major", 0, nullptr);
  // Tick 0 lies before this start, yet the scale is found: as with chords, the first one also
  // covers the time before it.
  major.chord.position = 512;
  PList scales;
  scales.AddItem(&major);
  h.SetScaleSource(&scales);
  EXPECT_EQ(h.GetScaleAt(0), &major);
}

TEST(HarmonyContext, SetDefaultOwnsWhatItMakes) {
  HarmonyContext h;
  h.SetIntProperty(HarmonyContext::kGuitarKey, 1);
  h.time_signature = Sig(3, 4);
  h.bar_origin = 77;
  h.SetDefault();
  // The second call must replace what the first one made; the counts of one below would otherwise
  // be two.
  h.SetDefault();
  ASSERT_EQ(h.chords.CountItems(), 1);
  ASSERT_EQ(h.scales.CountItems(), 1);
  EXPECT_FALSE(h.HasProperty(HarmonyContext::kGuitarKey));
  EXPECT_EQ(h.time_signature.beats, 4);
  EXPECT_EQ(h.bar_origin, 0);
  const Chord* chord = h.GetChordAt(5000);
  EXPECT_EQ(Offsets(*chord), (std::vector<int16_t>{0, 4, 7}));
  EXPECT_STREQ(h.GetScaleAt(0)->name, "Major");
  EXPECT_EQ(h.GetScaleAt(0)->note_count, 7);
  // Clear and Setup free them (LeakSanitizer checks none is left over).
  h.Setup();
  EXPECT_EQ(h.chords.CountItems(), 0);
  EXPECT_EQ(h.scales.CountItems(), 0);
  h.SetDefault();
}

TEST(HarmonyContext, PropertiesFirstEntryWins) {
  HarmonyContext h;
  EXPECT_EQ(h.GetIntProperty(HarmonyContext::kGuitarKey), 0);
  EXPECT_FALSE(h.HasProperty(HarmonyContext::kGuitarKey));
  h.SetIntProperty(HarmonyContext::kGuitarKey, 1);
  // A later set under the same key does not override the earlier value, so the lookup below still
  // gives 1.
  h.SetIntProperty(HarmonyContext::kGuitarKey, 0);
  EXPECT_EQ(h.GetIntProperty(HarmonyContext::kGuitarKey), 1);
  EXPECT_TRUE(h.HasProperty(HarmonyContext::kGuitarKey));

  int target = 0;
  const int32_t pointer_key = int32_t(FrameworkTag("Xnot"));
  const int32_t float_key = int32_t(FrameworkTag("LEnd"));
  h.SetPointerProperty(pointer_key, &target);
  h.SetFloatProperty(float_key, 0.25f);
  EXPECT_EQ(h.GetPointerProperty(pointer_key), &target);
  EXPECT_EQ(h.GetFloatProperty(float_key), 0.25f);
  EXPECT_EQ(h.GetPointerProperty(int32_t(FrameworkTag("none"))), nullptr);
  EXPECT_EQ(h.properties[1].zero, 0);
  h.Clear();
  EXPECT_EQ(h.GetIntProperty(HarmonyContext::kGuitarKey), 0);
}

TEST(BarStartBefore, RoundsDownToTheBar) {
  struct Case {
    int beats;
    int unit;
    int32_t tick;
    int32_t origin;
    int32_t start;
  };
  // A bar lasts 1024 * beats / unit ticks, 768 for 3/4. From origin 100, tick 1000 is 900 ticks
  // on, one whole bar, giving 868. Tick 50 lies before that origin and rounds down, not towards
  // zero: 100 - 768 = -668. A unit of 3, or 0 or 17 beats, gives the origin back. In the last row
  // the distance exceeds 32 bits and the bar would start one tick below INT32_MIN, so the result
  // is held there.
  const Case cases[] = {
      {3, 4, 1000, 0, 768},
      {3, 4, 768, 0, 768},
      {3, 4, 1000, 100, 868},
      {3, 3, 1000, 100, 100},
      {0, 4, 1000, 5, 5},
      {17, 4, 1000, 5, 5},
      {4, 4, -1, 0, -1024},
      {4, 4, -1024, 0, -1024},
      {3, 4, 50, 100, -668},
      {6, 8, 700, 0, 0},
      {1, 1, 2047, 0, 1024},
      {16, 16, 1025, 0, 1024},
      {4, 4, INT32_MIN, INT32_MAX, INT32_MIN},
  };
  for (const Case& c : cases)
    EXPECT_EQ(BarStartBefore(Sig(c.beats, c.unit), c.tick, c.origin), c.start)
        << c.beats << "/" << c.unit << " " << c.tick << " from " << c.origin;
}

}  // namespace
