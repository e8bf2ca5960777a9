/*
 * Checks two ways a phrase meets MIDI: turning accent levels into velocities, and writing a file.
 * The accent test changes what the track offers step by step, so the same level gives different
 * results along the way. The file test has a separate Python program read the result, which keeps
 * the writer from being checked by its own conventions.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "framework/storage/FileHelpers.h"
#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorParam.h"
#include "platform/ChildProcess.h"

namespace {

// Offers at most one variation, found by exact name. It does not own the pointer.
class ExpressionTrack : public PhraseTrack {
 public:
  int32_t GetId() const override { return 1; }
  int32_t CountPhrases() const override { return 0; }
  PhraseInstance* PhraseAt(int32_t) const override { return nullptr; }
  void RemoveInvalidPhrases() override {}
  void InvalidateAll(PhraseInstance*, bool) override {}
  PhraseProcessor* FindVariation(const char* name) const override {
    return variation != nullptr && variation->name == name ? variation : nullptr;
  }
  PhraseProcessor* variation = nullptr;
};

// A failed run adds a marker to the output instead of stopping, so the caller's text comparison
// fails and shows what the program printed.
std::string RunTool(const std::string& program, const std::vector<std::string>& args) {
  platform::CapturedProcess child;
  if (child.Start(program, args) != 0) return "(not started)";
  std::string out;
  platform::CapturedRun run = child.Finish(-1, out);
  if (!run.exited || run.exit_code != 0) out += "(failed)";
  return out;
}

}  // namespace

// Without a track the built-in factors apply: 253 gives 0.6 * 127 = 76. With a track the value
// comes from the "Expression" variation, and 100 is the fallback if the variation or its parameter
// is absent. Levels up to 127 pass unchanged.
TEST(PhraseInstanceMidi, AccentVelocity) {
  PhraseInstance p;
  EXPECT_EQ(p.GetAccentVelocity(90), 90);
  EXPECT_EQ(p.GetAccentVelocity(255), 127);
  EXPECT_EQ(p.GetAccentVelocity(253), 76);
  EXPECT_EQ(p.GetAccentVelocity(200), 100);

  ExpressionTrack track;
  p.track = &track;
  EXPECT_EQ(p.GetAccentVelocity(254), 100);  // no "Expression" variation
  PhraseProcessor expression;
  expression.name = "Expression";
  track.variation = &expression;
  EXPECT_EQ(p.GetAccentVelocity(255), 100);  // no "Strong Accent" parameter
  ProcessorParam* weak = expression.AddParam();
  weak->label = "Weak Accent";
  weak->flags |= ProcessorParam::kConstant;
  // Accent parameters are percentages of 127, rounded down: 40 gives 50, and the 80 below gives
  // 101. Level 254 has no parameter here and stays at 100.
  expression.SetParamValue(0, 40.0f);
  ProcessorParam* strong = expression.AddParam();
  strong->label = "Strong Accent";
  strong->flags |= ProcessorParam::kConstant;
  expression.SetParamValue(1, 80.0f);
  EXPECT_EQ(p.GetAccentVelocity(255), 101);
  EXPECT_EQ(p.GetAccentVelocity(253), 50);
  EXPECT_EQ(p.GetAccentVelocity(254), 100);
  EXPECT_EQ(p.GetAccentVelocity(130), 100);
  EXPECT_EQ(p.GetAccentVelocity(127), 127);
}

// The file has 96 ticks per beat against 256 in the phrase. Start 100 becomes 37 and end 150
// becomes 56, hence the delta of 19. Positions are converted before deltas are taken, so rounding
// does not add up: the next note starts at 96, a delta of 40.
TEST(PhraseInstanceMidi, WrittenFileAsAReaderSeesIt) {
  PhraseInstance p;
  p.phrase_def.name = "Riff";
  p.phrase_def.notes = PhraseNoteList(1024);
  p.phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(100, 50, 62, 100));
  p.phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(256, 256, 64, 100));
  // Same start and pitch as the note before, so it is written only once.
  p.phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(256, 256, 64, 100));
  // Its end lies beyond any tick: the writer ends it at the phrase's end.
  p.phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(512, INT_MAX, 67, 127));
  p.SetLength(1024);
  Chord chord;
  chord.SetToMajor();
  Scale scale;
  scale.SetToMajor();
  scale.SetBase(0);
  // The process id keeps test runs going on at the same time from sharing a file.
  const std::string path =
      std::string(testing::TempDir()) + "/phrase_" + std::to_string(getpid()) + ".mid";
  ASSERT_EQ(p.WriteMidiFile(path.c_str(), &chord, &scale, 100.0f), kOk);
  const std::string script = std::string(QUORL_TEST_DATA) + "/phrase_mido.py";
  // The last note runs from 192 to 383, one tick short of the phrase's end at 384. Its note-off
  // has velocity 0, unlike the others.
  EXPECT_EQ(RunTool("/usr/bin/python3", {script, path}),
            "1 96 2\n"
            "track 'MIDI saved in Melovane'\n"
            "track 'Riff'\n"
            "{'type': 'track_name', 'name': 'Riff', 'time': 0}\n"
            "{'type': 'note_on', 'time': 37, 'note': 62, 'velocity': 100, 'channel': 0}\n"
            "{'type': 'note_off', 'time': 19, 'note': 62, 'velocity': 100, 'channel': 0}\n"
            "{'type': 'note_on', 'time': 40, 'note': 64, 'velocity': 100, 'channel': 0}\n"
            "{'type': 'note_off', 'time': 96, 'note': 64, 'velocity': 100, 'channel': 0}\n"
            "{'type': 'note_on', 'time': 0, 'note': 67, 'velocity': 127, 'channel': 0}\n"
            "{'type': 'note_off', 'time': 191, 'note': 67, 'velocity': 0, 'channel': 0}\n"
            "{'type': 'end_of_track', 'time': 0}\n");
  unlink(path.c_str());
  EXPECT_NE(p.WriteMidiFile("/nonexistent-folder/x.mid", &chord, &scale, 100.0f), kOk);
}
