/*
 * Drives SoundfontHost through its public calls, on a small sine SoundFont that the fixture writes
 * into a fresh temporary folder for each of its tests. The sound tests share one order: load the
 * file, select a program on a channel, queue events or call NoteOn, then render, because queued
 * events are dispatched as rendering moves through 64-frame steps. Results are read back from
 * reference counts, the queue's text, voice counts, meters and the samples. The last test uses the
 * shared instance and needs none to exist when it starts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/AudioTestFiles.h"
#include "audio/synth/SoundfontHost.h"

namespace {

class SoundfontHostTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = audiotest::MakeTempFolder("sfhost");
    ASSERT_FALSE(folder_.empty());
    sf2_ = folder_ + "/Sine.sf2";
    ASSERT_TRUE(audiotest::WriteSineSoundfont(sf2_));
  }
  void TearDown() override { audiotest::RemoveFolder(folder_); }

  // Renders `frames` frames and returns them.
  std::vector<float> Render(SoundfontHost& host, int frames) {
    // Two samples per frame, so 64 frames take 128 floats. They start at 9.0, so that a sample the
    // host leaves unwritten, or adds to instead of setting, fails the checks for silence.
    std::vector<float> mix(size_t(2 * frames), 9.0f);
    host.Render(mix.data(), frames);
    return mix;
  }

  std::string folder_;
  std::string sf2_;
};

TEST_F(SoundfontHostTest, LoadingTwiceNeedsTwoReleases) {
  SoundfontHost host(0.2f, false, false, 48000);
  ASSERT_TRUE(host.IsValid());
  int32_t id = host.LoadSoundfont(sf2_.c_str());
  ASSERT_GE(id, 0);
  // The same path gives back the same id and raises its count, so the first release must leave the
  // font usable and only the second makes the id unknown.
  EXPECT_EQ(host.LoadSoundfont(sf2_.c_str()), id);
  EXPECT_EQ(host.ReferenceCount(id), 2);
  host.ReleaseSoundfont(id);
  EXPECT_EQ(host.ReferenceCount(id), 1);
  EXPECT_EQ(host.SelectProgram(id, 0, 0, 0), kOk);
  host.ReleaseSoundfont(id);
  EXPECT_EQ(host.ReferenceCount(id), 0);
  EXPECT_EQ(host.SelectProgram(id, 0, 0, 0), kError);
  host.ReleaseSoundfont(id);  // unknown now: nothing happens
  host.ReleaseSoundfont(12345);
}

TEST_F(SoundfontHostTest, RefusesFilesItCannotLoad) {
  SoundfontHost host(0.2f, false, false, 48000);
  std::string junk = folder_ + "/junk.sf2";
  FILE* f = fopen(junk.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  // The text begins with the RIFF tag that a real SoundFont has, so a look at the first four bytes
  // alone would accept it.
  fputs("RIFF....not a soundfont", f);
  fclose(f);
  for (const std::string& path : {folder_ + "/missing.sf2", junk, std::string()})
    EXPECT_EQ(host.LoadSoundfont(path.c_str()), -1) << path;
  EXPECT_EQ(host.LoadSoundfont(nullptr), -1);
}

TEST_F(SoundfontHostTest, FoldersAreUniqueWithoutRegardToCase) {
  SoundfontHost host(0.2f, false, false, 48000);
  EXPECT_EQ(host.AddFolder("/Sounds/GM", false), 0);
  EXPECT_EQ(host.AddFolder(folder_.c_str(), false), 1);
  // Only the case differs from the first path, so its index 0 comes back and nothing is added;
  // with true as the second argument the same duplicate gives -1.
  EXPECT_EQ(host.AddFolder("/sounds/gm", false), 0);
  EXPECT_EQ(host.AddFolder("/SOUNDS/GM", true), -1);
  EXPECT_EQ(host.CountFolders(), 2);
  int32_t id = host.LoadSoundfontFromFolder(1, "Sine.sf2");
  EXPECT_GE(id, 0);
  EXPECT_EQ(host.LoadSoundfont(sf2_.c_str()), id);
  EXPECT_EQ(host.LoadSoundfontFromFolder(7, "Sine.sf2"), -1);
}

TEST_F(SoundfontHostTest, QueueKeepsTimeOrderAndArrivalOrderForEqualTimes) {
  SoundfontHost host(0.2f, false, false, 48000);
  host.QueueEvent(100, 0xB0, 0, 7, 1);
  host.QueueEvent(300, 0xB0, 0, 7, 3);
  host.QueueEvent(200, 0xB0, 0, 7, 2);
  host.QueueEvent(200, 0xB0, 0, 7, 4);  // same time: after the first 200
  EXPECT_EQ(host.CountQueued(), 4);
  std::string text = host.QueueText().Text();
  // The two events at 200 are told apart by their second data byte. d needs its own check against
  // npos, the largest size_t, which would pass c < d; a missing b or c already fails its
  // comparison.
  size_t a = text.find("time=100 "), b = text.find("data=0x7 0x2"), c = text.find("data=0x7 0x4"),
         d = text.find("time=300 ");
  ASSERT_NE(a, std::string::npos);
  ASSERT_NE(d, std::string::npos);
  EXPECT_LT(a, b);
  EXPECT_LT(b, c);
  EXPECT_LT(c, d);
  // 32-bit times print unsigned.
  host.QueueEvent(3000000000u, 0x80, 1, 60, 0);
  // 3000000000 is above 2147483647 and would print as -1294967296 if taken as signed.
  EXPECT_TRUE(host.QueueText().ContainsText("time=3000000000  command=0x80  ch=0x1"));
}

TEST_F(SoundfontHostTest, DropsQueuedEventsAfterATime) {
  SoundfontHost host(0.2f, false, false, 48000);
  for (uint32_t t : {700u, 400u, 600u, 500u}) host.QueueEvent(t, 0xB0, 0, 7, uint8_t(t / 100));
  // The limit itself is kept: 400 and 500 stay, 600 and 700 go, in whatever order they were
  // queued.
  host.DropQueuedEventsAfter(500);
  EXPECT_EQ(host.CountQueued(), 2);
  std::string text = host.QueueText().Text();
  EXPECT_NE(text.find("time=400 "), std::string::npos);
  EXPECT_NE(text.find("time=500 "), std::string::npos);
  EXPECT_EQ(text.find("time=600 "), std::string::npos);
  host.ClearQueue();
  EXPECT_EQ(host.CountQueued(), 0);
}

TEST_F(SoundfontHostTest, EventsFireAtTheStepOfTheirSynchronisedTime) {
  SoundfontHost host(0.2f, false, false, 48000);
  int32_t id = host.LoadSoundfont(sf2_.c_str());
  ASSERT_EQ(host.SelectProgram(id, 0, 0, 0), kOk);
  host.SyncClock(1000);  // host 1000 is synthesiser sample 0
  host.QueueEvent(1064, 0x90, 0, 60, 100);
  Render(host, 64);  // the step at 0
  EXPECT_EQ(host.CountQueued(), 1);
  EXPECT_EQ(host.ActiveVoices(), 0);
  Render(host, 64);  // the step at 64 starts by dispatching it
  EXPECT_EQ(host.CountQueued(), 0);
  EXPECT_EQ(host.ActiveVoices(), 1);
}

TEST_F(SoundfontHostTest, TimesCompareAcrossTheThirtyTwoBitWrap) {
  SoundfontHost host(0.2f, false, false, 48000);
  int32_t id = host.LoadSoundfont(sf2_.c_str());
  ASSERT_EQ(host.SelectProgram(id, 0, 0, 0), kOk);
  // Host positions just before and after 2^32 (the clock passes it after
  // about a day at 48 kHz).
  host.SyncClock(int32_t(0xFFFFFF00u));
  host.QueueEvent(0x00000040u, 0x90, 0, 64, 100);  // 0x140 frames on: later
  host.QueueEvent(0xFFFFFF80u, 0x90, 0, 60, 100);  // 0x80 frames on: earlier
  // As plain unsigned numbers 0x40 would sort first. The wrapped difference 0x40 - 0xFFFFFF80 is
  // 0xC0, a positive step, so key 60 (0x3C) has to precede key 64 (0x40).
  std::string text = host.QueueText().Text();
  EXPECT_LT(text.find("data=0x3C"), text.find("data=0x40"));
  // 0x80 is sample 128, where the last step of this call starts; 0x140 is sample 320, where the
  // last step of the next call starts.
  Render(host, 192);  // steps at 0, 64, 128: the first note only
  EXPECT_EQ(host.CountQueued(), 1);
  Render(host, 192);  // steps at 192, 256, 320: the second
  EXPECT_EQ(host.CountQueued(), 0);
  EXPECT_EQ(host.ActiveVoices(), 2);
}

TEST_F(SoundfontHostTest, RendersANoteAndHonoursChannelGain) {
  SoundfontHost host(0.2f, false, false, 48000);
  int32_t id = host.LoadSoundfont(sf2_.c_str());
  ASSERT_EQ(host.SelectProgram(id, 0, 0, 0), kOk);
  ASSERT_EQ(host.SelectProgram(id, 0, 0, 1), kOk);

  std::vector<float> silence = Render(host, 64);
  for (float v : silence) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(host.PeakLeft(), 0.0f);
  EXPECT_EQ(host.ChannelPeakLeft(0), 0.0f);

  host.NoteOn(0, 60, 100);
  std::vector<float> note = Render(host, 4800);
  double rms = audiotest::Rms(note.data(), 4800);
  EXPECT_GT(rms, 0.01);
  EXPECT_GT(host.PeakLeft(), 0.0f);
  EXPECT_LE(host.PeakLeft(), 1.0f);
  EXPECT_GT(host.ChannelPeakLeft(0), 0.0f);
  EXPECT_EQ(host.ChannelPeakLeft(1), 0.0f);
  float peak = host.ChannelPeakLeft(0);
  host.DecayMeters();
  EXPECT_FLOAT_EQ(host.ChannelPeakLeft(0), peak * 0.8f);

  // Gain scales the output and leaves the voice running: the same note is heard again at half
  // level below, without another NoteOn.
  host.SetOutputGain(0, 0.0f);
  std::vector<float> muted = Render(host, 960);
  for (float v : muted) ASSERT_EQ(v, 0.0f);
  host.SetOutputGain(0, 0.5f);
  double half = audiotest::Rms(Render(host, 4800).data(), 4800);
  EXPECT_NEAR(half / rms, 0.5, 0.05);
  host.SetOutputGain(40, 0.0f);  // out of range: ignored
  EXPECT_EQ(host.OutputGain(40), 0.0f);
  EXPECT_EQ(host.NoteOn(40, 60, 100), kError);
}

TEST_F(SoundfontHostTest, QueuedAllNotesOffReleasesTheChannel) {
  SoundfontHost host(0.2f, false, false, 48000);
  int32_t id = host.LoadSoundfont(sf2_.c_str());
  ASSERT_EQ(host.SelectProgram(id, 0, 0, 0), kOk);
  ASSERT_EQ(host.SelectProgram(id, 0, 0, 1), kOk);
  host.NoteOn(0, 60, 100);
  host.NoteOn(0, 64, 100);
  host.NoteOn(1, 67, 100);
  Render(host, 640);
  EXPECT_EQ(host.ActiveVoices(), 3);
  // Stamped with the current position, the event is due as soon as rendering goes on. Controller
  // 123 is All Notes Off, which lets the notes of channel 0 go through their release, hence the
  // 4800 frames.
  host.QueueEvent(host.SynthSamples(), 0xB0, 0, 123, 0);
  Render(host, 4800);  // past the release
  EXPECT_EQ(host.ActiveVoices(), 1);
  // Controller 120 is All Sound Off, which cuts the voice without its release, so two steps are
  // enough.
  host.QueueEvent(host.SynthSamples(), 0xB0, 1, 120, 0);
  Render(host, 128);
  EXPECT_EQ(host.ActiveVoices(), 0);
  // Velocity 0 is a note off.
  host.NoteOn(1, 67, 100);
  Render(host, 64);
  host.NoteOn(1, 67, 0);
  Render(host, 4800);
  EXPECT_EQ(host.ActiveVoices(), 0);
}

TEST_F(SoundfontHostTest, RendersAnyBlockSizeAsWholeSteps) {
  // 480-frame blocks are not whole 64-frame steps: rendering in odd pieces
  // must give the same samples as rendering in steps.
  SoundfontHost a(0.2f, false, false, 48000), b(0.2f, false, false, 48000);
  for (SoundfontHost* host : {&a, &b}) {
    ASSERT_EQ(host->SelectProgram(host->LoadSoundfont(sf2_.c_str()), 0, 0, 0), kOk);
    host->QueueEvent(100, 0x90, 0, 60, 100);
    host->QueueEvent(700, 0x80, 0, 60, 0);
  }
  std::vector<float> whole = Render(a, 1920);
  std::vector<float> pieces;
  // The pieces add up to 1920 frames, or 30 steps. 480 is seven and a half steps, so the 7 frames
  // after it lie wholly inside the eighth, whose rest must carry over from call to call.
  for (int n : {480, 7, 473, 960}) {
    std::vector<float> part = Render(b, n);
    pieces.insert(pieces.end(), part.begin(), part.end());
  }
  EXPECT_EQ(whole, pieces);
  EXPECT_EQ(a.SynthSamples(), 1920u);
}

TEST(SoundfontHostInstance, FirstCallCreatesLaterCallsShareIt) {
  EXPECT_FALSE(SoundfontHost::HasInstance());
  SoundfontHost* host = SoundfontHost::Instance(0.3f, false, false, nullptr, 48000);
  ASSERT_NE(host, nullptr);
  EXPECT_TRUE(SoundfontHost::HasInstance());
  EXPECT_EQ(SoundfontHost::Instance(0, true, true, nullptr, 22050), host);
  EXPECT_EQ(host->SampleRate(), 48000);
  // Deleting the host also clears the shared instance, which leaves none behind for other tests in
  // the process.
  delete host;
  EXPECT_FALSE(SoundfontHost::HasInstance());
}

}  // namespace
