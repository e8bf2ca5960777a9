/*
 * Checks that melodies built from motives come out the same for the same seeds: within a run,
 * after an engine is stored and read back, and beside other threads. Generated fixes the seeds and
 * the global random state before it generates; Describe then turns the plan, and Rendered the
 * notes, into text that the tests compare. The MIDI test writes a phrase to a file and compares
 * what an outside script reads with the rendered notes. The global random state is shared between
 * engines, so when it is saved and restored matters.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "framework/storage/PBuffer.h"
#include "framework/support/Random.h"
#include "music/generators/GeneratorList.h"
#include "music/generators/pattern/detail/MotiveGenerator.h"
#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/melody/MelodyEngine.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "platform/ChildProcess.h"

namespace {

const RandomState kGlobal{0x2001dec171800abcULL, 0x1969feb24feb6030ULL};

Scale Major() {
  // Semitone offsets from the root; the count of 7 passed below must match. Being static, the
  // table outlives the Scale returned by value.
  static const int16_t kMajor[] = {0, 2, 4, 5, 7, 9, 11};
  Scale major;
  major.ConstructWithNotes("Major", 7, kMajor);
  return major;
}

// An engine with fixed seeds generated as the library's Motive Generator
// is. The section variations take their seeds from the global generator,
// so it is set to a fixed state first.
void Generated(MelodyEngine& e, uint64_t seed) {
  RegisterGenerators();
  e.seed[0] = seed;
  e.seed[1] = seed * 31 + 7;
  e.time_signature = TimeSignature{4, 4};
  const Scale major = Major();
  // Done on each call: Repeatable generates a and then b, and without this b would draw its
  // variation seeds from where a left the global state.
  RandomRestoreState(&kGlobal);
  e.Generate(4096, 2, 2, &major);
}

// Prints the number of variations but not their seeds, so two plans whose variations were seeded
// differently still compare equal. GenerateBesideReseed relies on that.
std::string Describe(MelodyEngine& e) {
  std::ostringstream out;
  for (int32_t i = 0; i < e.sections.CountItems(); i++) {
    const MotiveSection* s = e.sections.ItemAt(i);
    out << "section " << s->melody_motive << "," << s->rhythm_motive << " " << s->length << " t"
        << s->transpose_steps << " f" << s->variation_flags << " v" << s->variations.CountItems()
        << "\n";
  }
  for (int32_t i = 0; i < e.motives.CountItems(); i++) {
    Motive* m = e.motives.ItemAt(i);
    out << "motive " << m->melody.contour.Text() << ":";
    for (int32_t k = 0; k < m->notes->CountEvents(); k++) {
      const NoteEvent& n = m->notes->EventAt(k);
      out << " " << n.pos << "/" << n.len << ":" << n.note;
    }
    out << "\n";
  }
  return out.str();
}

// Writes the total length, then start/length:index.semitones.octave.level for each note. The int
// casts make character-sized fields print as numbers.
std::string Rendered(MelodyEngine& e) {
  PhraseNoteArray notes;
  const int32_t length = e.RenderToPhraseNotes(notes, -1);
  std::ostringstream out;
  out << length << ":";
  for (int32_t i = 0; i < notes.CountItems(); i++)
    out << " " << notes[i].start << "/" << notes[i].length << ":" << int(notes[i].note_index)
        << "." << int(notes[i].semitones) << "." << int(notes[i].octave) << "."
        << int(notes[i].level);
  return out.str();
}

// 64-bit FNV-1a: xor the byte in first, then multiply, wrapping at 64 bits. Reading the text as
// unsigned char keeps bytes above 127 from being sign-extended.
uint64_t Digest(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3ULL;
  return h;
}

TEST(MotiveGenerator, GoldenPlan) {
  MelodyEngine e;
  Generated(e, 1);
  EXPECT_EQ(e.plan_mode, 1);
  // The four sections of 1024 fill the 4096 asked for, and the notes of each motive add up to
  // 1024, as in 512 + 256 + 128 + 128. In "uDu" the notes go 2, 3, 0, 1: a step up, a larger drop,
  // a step up; "r" stands where a note repeats, 4 to 4.
  EXPECT_EQ(Describe(e),
            "section 1,1 1024 t0 f0 v0\n"
            "section 1,1 1024 t-1 f0 v0\n"
            "section 1,1 1024 t-1 f0 v1\n"
            "section 2,2 1024 t0 f2 v1\n"
            "motive uDu: 0/512:2 512/256:3 768/128:0 896/128:1\n"
            "motive rDr: 0/256:4 256/256:4 512/256:0 768/256:0\n");
}

// The same seeds give the same melody, after a trip through 'Melo' too,
// in this run as in every other.
TEST(MotiveGenerator, Repeatable) {
  MelodyEngine first;
  Generated(first, 1);
  const std::string rendered = Rendered(first);
  // The digest cannot show what changed, so a failure prints the whole rendered text.
  EXPECT_EQ(Digest(rendered), 17415702334933044334ULL) << rendered;

  for (uint64_t seed : {1ULL, 99ULL, 12345ULL}) {
    MelodyEngine a;
    a.seed[0] = seed;
    a.seed[1] = seed * 31 + 7;
    PBuffer record;
    a.WriteSettings(record);
    MelodyEngine b;
    // Writing leaves the position at the end of the record, so it goes back to 0 before reading.
    record.SetPosition(0);
    ASSERT_EQ(b.ReadSettings(record), kOk);
    Generated(a, seed);
    Generated(b, seed);
    EXPECT_EQ(Describe(a), Describe(b));
    EXPECT_EQ(Rendered(a), Rendered(b));
    // The generated engine stored and read back renders the same again.
    PBuffer again;
    a.WriteSettings(again);
    MelodyEngine c;
    again.SetPosition(0);
    ASSERT_EQ(c.ReadSettings(again), kOk);
    // c never calls Generate, so its notes can come only from what the record stored.
    EXPECT_EQ(Rendered(c), Rendered(a));
  }
}

// A child that does not start, does not exit normally or returns a nonzero code leaves a marker in
// the text, so the caller's comparison fails and shows it. The exit code counts only if the child
// exited.
std::string RunTool(const std::string& program, const std::vector<std::string>& args) {
  platform::CapturedProcess child;
  if (child.Start(program, args) != 0) return "(not started)";
  std::string out;
  platform::CapturedRun run = child.Finish(-1, out);
  if (!run.exited || run.exit_code != 0) out += "(failed)";
  return out;
}

// A motive phrase written as a MIDI file to listen to; a MIDI reader sees
// the notes the phrase rendered.
TEST(MotiveGenerator, WritesAMidiFile) {
  PhraseInstance p;
  p.phrase_def.name = "Motive";
  p.phrase_def.length = 4096;
  p.phrase_def.flags |= PhraseDef::kGenerated | PhraseDef::kNeedsRegeneration;
  p.phrase_def.generator = std::make_unique<PhraseProcessor>();
  PhraseProcessor& generator = *p.phrase_def.generator;
  generator.name = "Motive Generator";
  generator.run = GenerateMotive;
  generator.melody_engine = std::make_unique<MelodyEngine>();
  Generated(*generator.melody_engine, 5);
  p.SetLength(4096);
  Chord chord;
  chord.SetToMajor();
  Scale scale = Major();
  std::filesystem::create_directories("artifacts");
  const std::string path = "artifacts/motive.mid";
  ASSERT_EQ(p.WriteMidiFile(path.c_str(), &chord, &scale, 100.0f), kOk);

  std::ostringstream expected;
  PhraseNoteList& notes = p.rendered_notes;
  // Without this, a phrase with no notes and a script that prints nothing would compare equal.
  ASSERT_GT(notes.CountEvents(), 0);
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    const PhraseNoteEvent& n = notes.EventAt(i);
    // Converts 256 ticks a quarter to 96. The multiplication comes first because 96 / 256 is 0 in
    // integers: a start of 384 gives 36864 / 256 = 144.
    expected << n.start * 96 / 256 << " " << n.note_rendered << " "
             << p.GetAccentVelocity(n.level) << "\n";
  }
  const std::string script = std::string(QUORL_TEST_DATA) + "/motive_mido.py";
  EXPECT_EQ(RunTool("/usr/bin/python3", {script, path}), expected.str());
}

// Generation keeps to each engine's own state: two engines generate on
// two threads while a third thread reseeds another engine.
TEST(MotiveGeneratorThreads, GenerateBesideReseed) {
  RegisterGenerators();
  RandomState saved;
  RandomSaveState(&saved);
  // Holds just the seeds and is never generated itself. The threads only read it, and each round
  // copies it into a new engine, so all rounds start alike.
  MelodyEngine reference;
  reference.seed[0] = 3;
  reference.seed[1] = 4;
  const Scale major = Major();
  std::string expected;
  {
    MelodyEngine e;
    e = reference;
    e.Generate(4096, 2, 2, &major);
    expected = Describe(e);
  }
  // One slot for each thread, so the writes need no lock; they are read after the joins.
  std::string results[2];
  auto generate = [&](int k) {
    for (int round = 0; round < 20; round++) {
      MelodyEngine e;
      e = reference;
      e.Generate(4096, 2, 2, &major);
      if (round == 0) results[k] = Describe(e);
      PhraseNoteArray out;
      e.RenderToPhraseNotes(out, -1);
    }
  };
  std::thread a(generate, 0);
  std::thread b(generate, 1);
  std::thread c([] {
    MelodyEngine other;
    // Gives Reseed a section to work on.
    other.sections.AddItem(new MotiveSection());
    for (int round = 0; round < 200; round++) other.Reseed();
  });
  a.join();
  b.join();
  c.join();
  // Only the variation seeds come from the global generator; the plan,
  // the motives and the variations' kinds follow the engine's seed.
  EXPECT_EQ(results[0], expected);
  EXPECT_EQ(results[1], expected);
  // Generate moves the global state, so it is put back as the test found it, once no thread can
  // draw from it any more.
  RandomRestoreState(&saved);
}

}  // namespace
