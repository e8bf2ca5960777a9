/*
 * Runs variations by name, on a single phrase and as a chain over a track's phrases, and checks
 * the results for repeatability, size and exact values. Processors come from Registry, Triads and
 * Track supply identical input each time, and SameEvents compares two results field by field.
 * Where random choices could differ, the seeds are fixed before a processor is copied, so that the
 * copies draw alike. The tests own phrases and processors; ranges and chains hold raw pointers to
 * them, so the owners have to outlive every run.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "music/generators/variations/VariationFramework.h"
#include "music/generators/variations/VariationList.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

// Every variation, run the way tracks run them: repeatable from its seeds,
// bounded on odd values, and free of shared state between tracks.
namespace {

const char* const kNames[] = {
    "Expression",
    "Velocity Generator",
    "Velocity",
    "Velocity Range",
    "Accents 4ths/8ths/16ths",
    "Audio Gain",
    "Staccato-Legato",
    "Rests",
    "Adjust Note Lengths",
    "Adjust Note Lengths v2",
    "Simplify Phrase",
    "Make Monophonic",
    "Swing",
    "Strumming",
    "MIDI Echo",
    "Transpose",
    "Limit Note Range",
    "Show/Hide Non-Existent Chord Notes",
    "Extract Notes",
    "Extract Rhythm",
    "Add Interval",
    "Add Chord Notes",
    "Spread Out Chord Notes",
    "Apply Rhythm",
    "Rhythm Mapper",
    "Apply Melody",
    "Apply Shape",
};

const DescribeRegistry& Registry() {
  static const DescribeRegistry* registry = [] {
    auto* r = new DescribeRegistry;
    RegisterVariations(r);
    return r;
  }();
  return *registry;
}

// Sixteenth-note triads (chord notes 0, 1, 2, rendered as C major) over
// `bars` bars of 4/4, accents alternating.
std::unique_ptr<PhraseInstance> Triads(int32_t pos, int32_t bars) {
  auto instance = std::make_unique<PhraseInstance>();
  instance->pos = pos;
  instance->len = bars * 1024;
  instance->rendered_notes.Clear(bars * 1024);
  const int16_t pitches[3] = {60, 64, 67};
  // A step of 64 gives 1024 / 64 = 16 chords a bar, so one bar holds 48 notes.
  for (int32_t at = 0; at < bars * 1024; at += 64) {
    for (int32_t k = 0; k < 3; k++) {
      PhraseNoteEvent e = PhraseNoteEvent::MakeChordNote(at, 64, k, 0, 0, 0);
      e.note_rendered = pitches[k];
      e.level = (at / 64) % 2 == 0 ? PhraseNoteEvent::kStrongAccent : 100;
      instance->rendered_notes.AppendEvent(e);
    }
  }
  return instance;
}

// Three one-bar phrases end to end, at 0, 1024 and 2048. Range lends out raw pointers, so a range
// is usable only while its Track is alive.
struct Track {
  std::vector<std::unique_ptr<PhraseInstance>> phrases;
  Track() {
    for (int32_t i = 0; i < 3; i++) phrases.push_back(Triads(i * 1024, 1));
  }
  VariationRange Range() const {
    VariationRange range;
    for (auto& p : phrases) range.phrases.push_back(p.get());
    range.end_tick = 0x7FFFFF;
    return range;
  }
};

bool SameEvents(const PhraseNoteList& a, const PhraseNoteList& b) {
  if (a.Length() != b.Length() || a.CountEvents() != b.CountEvents()) return false;
  for (int32_t i = 0; i < a.CountEvents(); i++) {
    const PhraseNoteEvent& x = a.EventAt(i);
    const PhraseNoteEvent& y = b.EventAt(i);
    // The expression is compared by its bytes: two identical NaNs match, which == would deny,
    // while 0.0 and -0.0 differ.
    if (x.start != y.start || x.length != y.length || x.start_offset != y.start_offset ||
        x.flags != y.flags || x.note_index != y.note_index || x.steps != y.steps ||
        x.semitones != y.semitones || x.octave != y.octave || x.level != y.level ||
        x.note_rendered != y.note_rendered ||
        std::memcmp(&x.expression, &y.expression, sizeof x.expression) != 0)
      return false;
  }
  return true;
}

bool RunsOnTracks(const PhraseProcessor& p) {
  return (p.kind_flags & PhraseProcessor::kKindTrackChain) != 0;
}

// Settings that make the variations do something (random choices where
// there are any); every other value keeps its default.
void Busy(PhraseProcessor& p) {
  const PString& name = p.name;
  if (name == "Make Monophonic") p.SetParamValue(0, 2);
  if (name == "Strumming") p.SetParamValue(1, 50);
  if (name == "Swing") p.SetParamValue(1, 60);
  if (name == "Staccato-Legato") p.SetParamValue(0, 40);
  if (name == "Transpose") p.SetParamValue(0, 5);
  if (name == "Adjust Note Lengths") p.SetParamValue(0, 2);
}

TEST(VariationRuns, SameSeedsSameLists) {
  HarmonyContext harmony;
  harmony.SetDefault();
  for (const char* name : kNames) {
    std::unique_ptr<PhraseProcessor> p = Registry().Create(name);
    ASSERT_TRUE(p) << name;
    Busy(*p);
    // Seeds come before the copy, so copy takes over the same ones; the other way round the two
    // could draw different random choices.
    p->EnsureParamSeeds(0);
    PhraseProcessor copy(*p);
    auto a = Triads(0, 1);
    auto b = Triads(0, 1);
    p->Run(a.get(), &harmony);
    copy.Run(b.get(), &harmony);
    EXPECT_TRUE(SameEvents(a->rendered_notes, b->rendered_notes)) << name;
    if (!RunsOnTracks(*p)) continue;
    // Fresh copies for the track, because a chain run marks its processors as track mode. Both
    // come from copy, so they start from the same state.
    PhraseProcessor first(copy), second(copy);
    Track one, two;
    VariationRange r1 = one.Range(), r2 = two.Range();
    RunTrackChain({&first}, &r1, &harmony);
    RunTrackChain({&second}, &r2, &harmony);
    for (size_t i = 0; i < one.phrases.size(); i++)
      EXPECT_TRUE(SameEvents(one.phrases[i]->rendered_notes, two.phrases[i]->rendered_notes))
          << name << " track phrase " << i;
  }
}

// Values no slider gives still end every run at once with a list of sane
// size: loops are sized by values held to their ranges.
TEST(VariationRuns, OddValuesReturnAtOnce) {
  // NaN fails every ordered comparison, so a limit written as two plain comparisons can let it
  // through; the infinities and 1e9 press on the bounds from outside, and 0.5 falls between
  // whole-number choices.
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(),
                       1e9f,
                       -1e9f,
                       0.5f};
  HarmonyContext harmony;
  harmony.SetDefault();
  for (const char* name : kNames) {
    for (float v : odd) {
      std::unique_ptr<PhraseProcessor> p = Registry().Create(name);
      for (int32_t i = 0; i < p->CountParams(); i++) p->SetParamValue(i, v);
      auto phrase = Triads(0, 1);
      // One bar of triads is 48 notes, so the limit is 48 * 17 = 816: each note and up to 16
      // echoes of it. The track phrases below start with the same 48 notes, so the number serves
      // for them too.
      const int32_t before = phrase->rendered_notes.CountEvents();
      p->Run(phrase.get(), &harmony);
      // Echoes (17 a note) bound the growth.
      EXPECT_LE(phrase->rendered_notes.CountEvents(), before * 17) << name << " " << v;
      if (!RunsOnTracks(*p)) continue;
      Track track;
      VariationRange range = track.Range();
      RunTrackChain({p.get()}, &range, &harmony);
      for (auto& ph : track.phrases)
        EXPECT_LE(ph->rendered_notes.CountEvents(), before * 17) << name << " track " << v;
    }
  }
}

// Two tracks' chains on two threads at once: each track owns its
// processors, phrases and harmony, and the results are those of one thread.
TEST(VariationRuns, TwoTracksOnTwoThreads) {
  auto chain_of = [] {
    std::vector<std::unique_ptr<PhraseProcessor>> chain;
    for (const char* name : kNames) {
      std::unique_ptr<PhraseProcessor> p = Registry().Create(name);
      Busy(*p);
      p->EnsureParamSeeds(0);
      chain.push_back(std::move(p));
    }
    return chain;
  };
  // Holds what one thread writes to: its processors, its track and a four-bar phrase. The harmony
  // is local to Run, so two Works share none of these.
  struct Work {
    std::vector<std::unique_ptr<PhraseProcessor>> chain;
    Track track;
    std::unique_ptr<PhraseInstance> phrase = Triads(0, 4);
    void Run() {
      HarmonyContext harmony;
      harmony.SetDefault();
      std::vector<PhraseProcessor*> pointers;
      for (auto& p : chain) {
        // The phrase run uses a copy, so the chain's own processor goes into the track run unused.
        // Each run works on the notes the one before left, so the variations pile up on one
        // phrase.
        PhraseProcessor phrase_copy(*p);
        phrase_copy.Run(phrase.get(), &harmony);
        pointers.push_back(p.get());
      }
      VariationRange range = track.Range();
      RunTrackChain(pointers, &range, &harmony);
    }
  };
  // Built once, seeds included, and copied into every Work, so all three Works have to reach the
  // same result.
  const auto prototype = chain_of();
  auto make = [&] {
    auto w = std::make_unique<Work>();
    for (auto& p : prototype) w->chain.push_back(std::make_unique<PhraseProcessor>(*p));
    return w;
  };
  auto alone = make();
  alone->Run();
  auto left = make();
  auto right = make();
  // The lambdas hold left and right by reference and the results are read on this thread, so both
  // joins have to come before the comparison.
  std::thread a([&] { left->Run(); });
  std::thread b([&] { right->Run(); });
  a.join();
  b.join();
  for (Work* w : {left.get(), right.get()}) {
    EXPECT_TRUE(SameEvents(w->phrase->rendered_notes, alone->phrase->rendered_notes));
    for (size_t i = 0; i < w->track.phrases.size(); i++)
      EXPECT_TRUE(
          SameEvents(w->track.phrases[i]->rendered_notes, alone->track.phrases[i]->rendered_notes))
          << i;
  }
}

}  // namespace

namespace {

// Golden values in track mode: the same one-note phrase at 0, 1024 and
// 2048, each changed as the phrase-mode tables say (the walk reaches all
// three, and bar-relative values repeat every bar).
TEST(VariationRuns, GoldenValuesOnThreePhrases) {
  struct Param {
    int32_t index;
    float value;
  };
  struct Note {
    int32_t start, length, pitch;
  };
  struct Row {
    const char* name;
    std::vector<Param> params;
    Note in;
    std::vector<Note> out;  // every phrase's notes afterwards
  };
  // Worked rows: Limit Note Range 48..60 moves by octaves, so 75 goes to 63 and then 51, and 30
  // goes up two to 54. With 60..62, 70 has no octave inside (58 is too low) and becomes -1000.
  // Transpose with -36 and 4 gives 60 - 36 + 4 * 12 = 72, and with -0.5 gives 59. Rests removes
  // the note, so no notes are expected.
  const Row rows[] = {
      {"Staccato-Legato", {{0, -100}}, {0, 256, 60}, {{0, 64, 60}}},
      {"Staccato-Legato", {{0, -100}}, {0, 32, 60}, {{0, 64, 60}}},
      {"Swing", {{0, 2}, {1, 100}}, {128, 64, 60}, {{192, 64, 60}}},
      {"Swing", {{0, 2}, {1, 100}}, {256, 64, 60}, {{256, 64, 60}}},
      {"Swing", {{0, 1}, {1, 100}}, {171, 64, 60}, {{256, 64, 60}}},
      {"Adjust Note Lengths v2", {{0, 2}, {1, 0}}, {0, 512, 60}, {{0, 16, 60}}},
      {"Adjust Note Lengths", {{0, 5}}, {0, 256, 60}, {{0, 4096, 60}}},
      {"Adjust Note Lengths", {{0, 4}}, {0, 64, 60}, {{0, 256, 60}}},
      {"Limit Note Range", {{0, 48}, {1, 60}}, {0, 256, 75}, {{0, 256, 51}}},
      {"Limit Note Range", {{0, 48}, {1, 60}}, {0, 256, 30}, {{0, 256, 54}}},
      {"Limit Note Range", {{0, 60}, {1, 62}}, {0, 256, 70}, {{0, 256, -1000}}},
      {"Transpose", {{0, -36}, {1, 4}}, {0, 256, 60}, {{0, 256, 72}}},
      {"Transpose", {{0, -0.5f}}, {0, 256, 60}, {{0, 256, 59}}},
      {"Rests", {{0, 8}, {1, 8}}, {256, 256, 60}, {}},
  };
  for (const Row& row : rows) {
    std::unique_ptr<PhraseProcessor> p = Registry().Create(row.name);
    ASSERT_TRUE(p) << row.name;
    for (const Param& param : row.params) p->SetParamValue(param.index, param.value);
    std::vector<std::unique_ptr<PhraseInstance>> phrases;
    VariationRange range;
    for (int32_t k = 0; k < 3; k++) {
      auto phrase = std::make_unique<PhraseInstance>();
      // A note's start is counted from its phrase, so the expected starts are the same at all
      // three positions.
      phrase->pos = k * 1024;
      phrase->len = 1024;
      phrase->rendered_notes.Clear(1024);
      PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(row.in.start, row.in.length, 60, 100);
      e.note_rendered = int16_t(row.in.pitch);
      phrase->rendered_notes.AppendEvent(e);
      range.phrases.push_back(phrase.get());
      phrases.push_back(std::move(phrase));
    }
    range.end_tick = 0x7FFFFF;
    HarmonyContext harmony;
    harmony.SetDefault();
    RunTrackChain({p.get()}, &range, &harmony);
    for (size_t k = 0; k < phrases.size(); k++) {
      const PhraseNoteList& notes = phrases[k]->rendered_notes;
      ASSERT_EQ(size_t(notes.CountEvents()), row.out.size()) << row.name << " phrase " << k;
      for (size_t i = 0; i < row.out.size(); i++) {
        const PhraseNoteEvent& e = notes.EventAt(int32_t(i));
        EXPECT_EQ(e.start, row.out[i].start) << row.name << " phrase " << k;
        EXPECT_EQ(e.length, row.out[i].length) << row.name << " phrase " << k;
        EXPECT_EQ(e.note_rendered, row.out[i].pitch) << row.name << " phrase " << k;
      }
    }
  }
}

}  // namespace

namespace {

// Legato and sustain on a track find the next note by a short walk in
// phrases kept in start order; phrases that are not (here: holding a
// deleted slot) take the full walk. Both give the same lengths.
TEST(VariationRuns, NextNoteWalksAgree) {
  // A fixed, nonzero seed: the rounds come out the same on each run, so a failure can be repeated,
  // and an xorshift generator started at 0 would give nothing but 0.
  uint64_t x = 88172645463325252ull;
  // Returns 0 to n - 1, so next(24) can be 0 and leave a phrase empty, which the search for the
  // next note then has to get past.
  auto next = [&x](int32_t n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return int32_t(x % uint64_t(n));
  };
  for (int32_t round = 0; round < 60; round++) {
    Track plain, full;
    for (size_t k = 0; k < 3; k++) {
      PhraseNoteList notes(1024);
      const int32_t count = next(24);
      for (int32_t i = 0; i < count; i++) {
        // Starts fall on 16 steps of 64 ticks and lengths run from 32 to 431, so notes can share a
        // start or overlap later ones.
        PhraseNoteEvent e =
            PhraseNoteEvent::MakeChordNote(next(16) * 64, 32 + next(400), next(3), 0, 0, 0);
        e.note_rendered = int16_t(60 + e.note_index);
        notes.AppendEvent(e);
      }
      notes.SortByStart();
      plain.phrases[k]->rendered_notes = notes;
      PhraseNoteEvent gone = PhraseNoteEvent::MakeChordNote(0, 10, 0, 0, 0, 0);
      // Added after plain took its copy, and at the end, so the live notes have the same indexes
      // in both lists and can be compared slot by slot.
      notes.AppendEvent(gone);
      notes.MarkDeleted(notes.CountEvents() - 1);
      full.phrases[k]->rendered_notes = notes;
    }
    // Rounds take turns, 30 each: the first variation with 70 for legato, the second with 0 for
    // sustain.
    const char* name = round % 2 == 0 ? "Staccato-Legato" : "Adjust Note Lengths";
    for (Track* t : {&plain, &full}) {
      std::unique_ptr<PhraseProcessor> p = Registry().Create(name);
      p->SetParamValue(0, round % 2 == 0 ? 70.0f : 0.0f);
      VariationRange range = t->Range();
      RunTrackChain({p.get()}, &range, nullptr);
    }
    for (size_t k = 0; k < 3; k++) {
      const PhraseNoteList& a = plain.phrases[k]->rendered_notes;
      const PhraseNoteList& b = full.phrases[k]->rendered_notes;
      // Counted by plain, since full began with one slot more.
      for (int32_t i = 0; i < a.CountEvents(); i++)
        ASSERT_EQ(a.EventAt(i).length, b.EventAt(i).length) << name << " " << round << " " << k;
    }
  }
}

}  // namespace
