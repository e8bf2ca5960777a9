/*
 * Writes compositions to memory or disk, reads them back, and checks what survives, what is
 * repaired and what is refused. Write and Read work on a plain stream in a PBuffer, while Save and
 * Load add the file, its scrambling and the document's path. Several tests write a good stream
 * first and then patch, cut or extend its bytes, so they depend on the order of fields in the
 * format. The stream holds the time of writing, so whole streams are compared only after
 * WithoutDate. Messages gathered while loading sit in a buffer shared by all compositions.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "extractors/midi/AudioPhraseReader.h"
#include "framework/storage/PBuffer.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/phrases/audio/AudioPhrase.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "tests/music/composition/FileFixture.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

// A file that cannot be opened gives an empty vector, so callers that need content check the size
// or compare with known bytes.
std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Gives each test a new temporary folder, so files of the same name in different tests do not
// meet.
class CompositionFile : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    std::string pattern = TemporaryFolderTemplate("composition-file-");
    // mkdtemp writes the final name over the pattern, which is why it gets the string's own buffer
    // and dir_ is set only afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::string command = dir_;
    // rmdir removes only an empty folder. A test that writes a file under a new name must add it
    // here or remove it itself, as the audio test does with its clip.
    for (const char* name : {"a.mvCOMP", "b.mvCOMP", "c.mvCOMP", "foreign.mvCOMP"})
      std::remove((dir_ + "/" + name).c_str());
    rmdir(dir_.c_str());
    FileTest::TearDown();
  }
  std::string PathOf(const char* name) const { return dir_ + "/" + name; }

  // Two tracks, a folder, phrases with a ghost, and settings off their
  // defaults.
  static void Fill(Composition& c) {
    c.SetTitle("Night Song");
    c.SetComposer("Ann");
    c.GetRootNode()->time_signature = TimeSignature{4, 4};
    tree::OneLine(c, {2048, 2048});
    c.UpdateLayout();
    Track* piano = c.AddInstrumentTrack(nullptr, false);
    Track* bass = c.AddInstrumentTrack(nullptr, false);
    c.AddFolderTrack();
    PhraseInstance* source = Place(piano, 0, 1024);
    PhraseInstance* ghost = Place(bass, 1024, 1024, 40);
    // The ghost lies on a later track than its source, so reading has to restore a link between
    // tracks and not just within one.
    ghost->ghost_of = source;
    bass->SetMuted(true);
    c.file_settings.values[0] = 17;
    c.file_settings.flags[2] = true;
    c.file_settings.floats[3] = 0x3F800000u;
    std::strcpy(c.file_settings.text, "kept text");
    // 0.25 is exact in binary, so the value read back can be compared with ==.
    c.GlobalPhraseEnvelope()->ParamAt(0)->value = 0.25f;
  }

  // The offset of the six date words of a written stream.
  static int32_t DateOffset(const std::vector<uint8_t>& bytes) {
    // Skips the tag and the version, four bytes each, then two texts that end in a zero byte. With
    // texts of 10 and 3 characters the result is 8 + 11 + 4 = 23, so the date words need not be
    // aligned.
    int32_t at = 8;
    for (int texts = 0; texts < 2; at++)
      if (bytes[size_t(at)] == 0) texts++;
    return at;
  }

  static std::vector<uint8_t> WithoutDate(std::vector<uint8_t> bytes) {
    const int32_t at = DateOffset(bytes);
    // Six words of four bytes make the 24. The vector is passed by value, so the caller's bytes
    // keep their date.
    std::fill(bytes.begin() + at, bytes.begin() + at + 24, 0);
    return bytes;
  }

  static std::vector<uint8_t> Written(Composition& c) {
    PBuffer out;
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and cannot be used in
    // a function that returns one.
    EXPECT_EQ(c.Write(out), kOk);
    return Bytes(out);
  }

  std::string dir_;
};

TEST_F(CompositionFile, SavedTwiceDiffersOnlyInTheDate) {
  Composition c;
  Fill(c);
  const std::vector<uint8_t> a = Written(c);
  const std::vector<uint8_t> b = Written(c);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(a.data()), 4), "04VM");
  EXPECT_EQ(WithoutDate(a), WithoutDate(b));
  // The date is the local year in four digits.
  EXPECT_GE(Int32At(a, DateOffset(a)), 2000);
}

TEST_F(CompositionFile, WriteReadWriteIsStableAfterTheViewSetting) {
  Composition c;
  Fill(c);
  const std::vector<uint8_t> first = Written(c);
  Composition d;
  PBuffer in1(first.data(), int32_t(first.size()));
  ASSERT_EQ(d.Read(in1), kOk);
  EXPECT_EQ(std::string(d.GetTitle().Text()), "Night Song");
  EXPECT_EQ(std::string(d.GetComposer().Text()), "Ann");
  EXPECT_EQ(d.file_settings.values[4], 12);  // 139 reads as 12
  EXPECT_EQ(d.file_settings.values[0], 17);
  EXPECT_TRUE(d.file_settings.flags[2]);
  EXPECT_EQ(d.file_settings.floats[3], 0x3F800000u);
  EXPECT_EQ(std::string(d.file_settings.text), "kept text");
  EXPECT_EQ(d.GlobalPhraseEnvelope()->ParamAt(0)->value, 0.25f);
  ASSERT_EQ(d.CountTracks(), 3);
  EXPECT_EQ(d.TrackAt(2)->GetKind(), Track::kFolderTrack);
  EXPECT_TRUE(d.TrackAt(1)->muted);
  ASSERT_EQ(d.TrackAt(1)->CountPhrases(), 1);
  // The ghost crosses tracks.
  EXPECT_EQ(d.TrackAt(1)->PhraseAt(0)->ghost_of, d.TrackAt(0)->PhraseAt(0));
  EXPECT_EQ(d.GetRootNode()->CountChildren(), 1);

  // The first stream is not compared with the second because one setting changes on the first
  // trip. From the second stream on, reading and writing must give the same bytes.
  const std::vector<uint8_t> second = Written(d);
  Composition e;
  PBuffer in2(second.data(), int32_t(second.size()));
  ASSERT_EQ(e.Read(in2), kOk);
  EXPECT_EQ(WithoutDate(Written(e)), WithoutDate(second));

  // Written as 2, setting 5 reads back as 139.
  c.file_settings.values[4] = 2;
  const std::vector<uint8_t> two = Written(c);
  PBuffer in3(two.data(), int32_t(two.size()));
  // e already holds a composition here, so this also shows that Read replaces what was there.
  ASSERT_EQ(e.Read(in3), kOk);
  EXPECT_EQ(e.file_settings.values[4], 139);
}

TEST_F(CompositionFile, StreamEndingAfterTheVersion) {
  Composition c;
  Fill(c);
  PBuffer b;
  // Tag and version are accepted, and then the data ends. By that point Read has already dropped
  // the old contents, so the failure leaves an empty document with default settings rather than
  // the one Fill made.
  b.WriteInt32(int32_t(Composition::kFileTag)).WriteInt32(1);
  PBuffer in(b.Data(), b.Position());
  EXPECT_EQ(c.Read(in), kError);
  EXPECT_EQ(c.GetTitle().Length(), 0);
  EXPECT_EQ(c.GetComposer().Length(), 0);
  EXPECT_EQ(c.CountTracks(), 0);
  EXPECT_EQ(c.file_settings.values[4], 11);
  EXPECT_EQ(c.file_settings.values[8], 160);
  // Indexes 4 and 8 are left out because their defaults, checked above, are not zero.
  for (int32_t i : {0, 1, 2, 3, 5, 6, 7, 9, 10, 11, 12, 13, 14})
    EXPECT_EQ(c.file_settings.values[i], 0) << i;
  EXPECT_EQ(c.next_track_id, 0);
  EXPECT_EQ(c.CountIn(), 0);

  // A wrong version leaves the document alone.
  Composition d;
  Fill(d);
  PBuffer v;
  // The version is checked before anything is cleared, which is why all three tracks are still
  // there after the error.
  v.WriteInt32(int32_t(Composition::kFileTag)).WriteInt32(2);
  PBuffer in2(v.Data(), v.Position());
  EXPECT_EQ(d.Read(in2), kError);
  EXPECT_EQ(d.CountTracks(), 3);
}

TEST_F(CompositionFile, EmptyTreeIsRepaired) {
  Composition c;
  c.GetRootNode()->time_signature = TimeSignature{4, 4};
  // Only a root without children is written. Reading it succeeds and supplies a part, a line and
  // one chord node, so code that expects all levels of the tree finds them.
  const std::vector<uint8_t> bytes = Written(c);
  Composition d;
  PBuffer in(bytes.data(), int32_t(bytes.size()));
  ASSERT_EQ(d.Read(in), kOk);
  CompositionNode* part = d.GetRootNode()->ChildAt(0);
  ASSERT_NE(part, nullptr);
  EXPECT_STREQ(part->name, "Corrupted Part");
  EXPECT_STREQ(part->ChildAt(0)->name, "Corrupted Line");
  CompositionNode* chord = part->ChildAt(0)->ChildAt(0);
  EXPECT_STREQ(chord->name, "AA");
  EXPECT_EQ(chord->length, 1024);
  EXPECT_EQ(chord->level, 3);
}

TEST_F(CompositionFile, TrackCountBeyondTheRecords) {
  Composition c;
  tree::OneLine(c, {1024});
  c.UpdateLayout();
  c.AddFolderTrack();
  c.GlobalPhraseEnvelope()->ParamAt(0)->value = 0.75f;
  std::vector<uint8_t> bytes = Written(c);
  // The track count is the word just before the first track record, so the record's tag serves to
  // find it.
  const int32_t record = Find(bytes, "kart");
  ASSERT_GT(record, 4);
  // Makes sure that the word found is really the count of the one track before it is overwritten.
  ASSERT_EQ(Int32At(bytes, record - 4), 1);
  const int32_t three = 3;
  // Copied as bytes, since the offset in the stream need not be aligned for an int32_t.
  std::memcpy(bytes.data() + record - 4, &three, 4);
  Composition d;
  PBuffer in(bytes.data(), int32_t(bytes.size()));
  ASSERT_EQ(d.Read(in), kOk);
  // The reader has to stop at the first place without a track record and leave those bytes unread.
  // The envelope value checked next is stored behind the tracks and comes out right only if the
  // position was kept.
  EXPECT_EQ(d.CountTracks(), 1);
  EXPECT_EQ(d.GlobalPhraseEnvelope()->ParamAt(0)->value, 0.75f);
}

TEST_F(CompositionFile, GhostCycleAcrossTracksIsBroken) {
  Composition c;
  tree::OneLine(c, {4096});
  c.UpdateLayout();
  Track* one = c.AddInstrumentTrack(nullptr, false);
  Track* two = c.AddInstrumentTrack(nullptr, false);
  PhraseInstance* a = Place(one, 0, 1024);
  PhraseInstance* b = Place(two, 1024, 1024);
  a->ghost_of = b;
  b->ghost_of = a;
  const std::vector<uint8_t> bytes = Written(c);
  // The loop is needed only in the written bytes, so the live composition is freed of it once they
  // exist.
  a->ghost_of = b->ghost_of = nullptr;
  Composition d;
  PBuffer in(bytes.data(), int32_t(bytes.size()));
  ASSERT_EQ(d.Read(in), kOk);
  PhraseInstance* first = d.TrackAt(0)->PhraseAt(0);
  PhraseInstance* second = d.TrackAt(1)->PhraseAt(0);
  // Just one link is cut, that of the phrase on the first track; the second phrase stays a ghost
  // of the first.
  EXPECT_EQ(first->ghost_of, nullptr);
  EXPECT_EQ(second->ghost_of, first);
}

TEST_F(CompositionFile, PluginBlocksAreBounded) {
  Composition c;
  tree::OneLine(c, {1024});
  c.UpdateLayout();
  const std::vector<uint8_t> frame = Written(c);
  struct Case {
    int32_t count;
    int32_t length;
    status_t expected;
  };
  // A length below its own word or past the end is refused; a huge count
  // stops at the end of the data.
  for (const Case& k : {Case{1, 4, kOk}, Case{1, 2, kError}, Case{1, -40, kError},
                        Case{1, 1 << 20, kError}, Case{0x7FFFFFFF, 4, kOk}}) {
    PBuffer b;
    b.WriteBytes(frame.data(), int32_t(frame.size()));
    // The count and a single plugin block are appended by hand behind a complete stream. The loops
    // that write zero bytes bring the position to a multiple of four, after the count and again
    // after the name.
    b.WriteInt32(k.count);
    while (b.Position() & 3) b.WriteUInt8(0);
    b.WriteInt32(0).WriteInt32(0).WriteInt32(1).WriteInt32(0).WriteInt32(0);
    b.WriteText("Synth");
    b.WriteInt32(0);
    while (b.Position() & 3) b.WriteUInt8(0);
    // The length includes its own four bytes, so 4 means a block without data and is the smallest
    // accepted value. 2 and -40 lie below it, and 1 << 20 reaches far past the end.
    b.WriteInt32(k.length);
    Composition d;
    PBuffer in(b.Data(), b.Position());
    EXPECT_EQ(d.Read(in), k.expected) << k.count << " " << k.length;
  }
}

TEST_F(CompositionFile, SaveScramblesAndLoadReadsBack) {
  Composition c;
  Fill(c);
  const std::string path = PathOf("a.mvCOMP");
  ASSERT_EQ(c.Save(path.c_str()), kOk);
  EXPECT_EQ(c.GetPath(), nullptr);  // Save keeps the document's path
  const std::vector<uint8_t> bytes = FileBytes(path);
  ASSERT_GT(bytes.size(), 8u);
  EXPECT_TRUE(bytes[0] & 0x80);
  EXPECT_TRUE(bytes[4] & 0x80);
  // The file is masked, not stored as Write makes it: '0' is 0x30, and 0x30 ^ 0xA5 = 0x95, which
  // has the top bit that the checks above look for.
  EXPECT_EQ(bytes[0] ^ 0xA5, '0');
  Composition d;
  ASSERT_EQ(d.Load(path.c_str()), kOk);
  EXPECT_STREQ(d.GetPath(), path.c_str());
  EXPECT_EQ(std::string(d.GetTitle().Text()), "Night Song");
  EXPECT_EQ(d.CountTracks(), 3);
  // The constructor with a path loads the file at once.
  Composition from_path(path.c_str());
  EXPECT_EQ(from_path.CountTracks(), 3);
  // Without a path Save fails; a missing file does not load.
  Composition e;
  EXPECT_EQ(e.Save(), kError);
  EXPECT_EQ(e.Load(PathOf("missing.mvCOMP").c_str()), kError);
  // A file that is missing leaves the path unset, unlike a file that opens but has foreign
  // content, which the next test covers.
  EXPECT_EQ(e.GetPath(), nullptr);
  EXPECT_EQ(e.Load(nullptr), kOk);
}

TEST_F(CompositionFile, ForeignFileChangesOnlyThePath) {
  const std::string path = PathOf("foreign.mvCOMP");
  {
    std::ofstream out(path, std::ios::binary);
    out << "XXXXMelC and then some bytes of another program";
  }
  Composition c;
  Fill(c);
  // Foreign content has a result code of its own instead of kError, so a caller can tell it from a
  // failed read. The cast is needed because the value exceeds the positive range of int32_t.
  EXPECT_EQ(c.Load(path.c_str()), int32_t(0x80006003u));
  EXPECT_STREQ(c.GetPath(), path.c_str());
  EXPECT_EQ(std::string(c.GetTitle().Text()), "Night Song");
  EXPECT_EQ(c.CountTracks(), 3);
  // A constructor has no status to return, so a foreign file simply leaves the new composition
  // empty.
  Composition quiet(path.c_str());
  EXPECT_EQ(quiet.CountTracks(), 0);
}

TEST_F(CompositionFile, SaveCutShortKeepsTheOldFile) {
  Composition c;
  Fill(c);
  const std::string path = PathOf("b.mvCOMP");
  ASSERT_EQ(c.Save(path.c_str()), kOk);
  const std::vector<uint8_t> old = FileBytes(path);
  // Adds 40 phrases end to end from 2048 to 3328, clear of the one at 0 to 1024, to make the next
  // save longer than the first.
  for (int i = 0; i < 40; i++) Place(c.TrackAt(0), 2048 + i * 32, 32);
  PBuffer bigger;
  c.Write(bigger);
  // If the new data were not larger than the old file, the limit set below would not be reached
  // and the test would prove nothing.
  ASSERT_GT(bigger.Position(), int32_t(old.size()) + 64);
  // The size limit holds for a whole process, so it is set in a child and the test program can go
  // on writing files of any size.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default this signal ends the process when the limit is hit. Ignored, it lets the write
    // fail with an error that Save can report.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {rlim_t(old.size()), rlim_t(old.size())};
    setrlimit(RLIMIT_FSIZE, &limit);
    // _exit leaves without running the parent's exit handlers or flushing its copied output
    // buffers. The exit code carries the result: 0 if Save reported an error.
    _exit(c.Save(path.c_str()) == kError ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Byte for byte the first save, so Save must not truncate or overwrite the target until the new
  // data has been written in full.
  EXPECT_EQ(FileBytes(path), old);
}

TEST_F(CompositionFile, NextVersionPath) {
  struct Case {
    const char* path;
    const char* next;
  };
  // The number at the end of the name goes up by one and keeps its leading zeros where there is
  // room: 00009 becomes 00010, while 9 and 999999 gain a digit. A name without a number gets 1,
  // and a missing extension is added.
  for (const Case& k : {Case{"Song.mvCOMP", "Song1.mvCOMP"}, Case{"Song9.mvCOMP", "Song10.mvCOMP"},
                        Case{"Song09.mvCOMP", "Song10.mvCOMP"}, Case{"Song099", "Song100.mvCOMP"},
                        Case{"", "1.mvCOMP"}, Case{"a/Take00009.mvCOMP", "a/Take00010.mvCOMP"},
                        Case{"Take999999", "Take1000000.mvCOMP"}}) {
    Composition c;
    c.SetPath(k.path);
    c.NextVersionPath();
    EXPECT_STREQ(c.GetPath(), k.next) << k.path;
  }
}

// Audio clips stored with a path relative to the composition load from
// beside it, wherever the program runs; each load starts with no messages.
TEST_F(CompositionFile, AudioClipsBesideTheComposition) {
  // Installed before any clip is named, since SetAudioFile and Load both need a reader to get at
  // the audio data.
  InstallAudioPhraseReader();
  const std::string clip = PathOf("clip.wav");
  {
    constexpr uint32_t kFrames = 480, kRate = 48000;
    std::string wav = "RIFF";
    // Appends the low bytes of v first, the order WAV files use, whatever the byte order of the
    // machine.
    auto put = [&wav](uint32_t v, int bytes) {
      for (int i = 0; i < bytes; i++) wav.push_back(char((v >> (8 * i)) & 0xff));
    };
    // The RIFF size leaves out its own eight bytes: 4 for "WAVE", 24 for the format chunk, 8 for
    // the data header and 960 for the samples make 996.
    put(36 + kFrames * 2, 4);
    wav += "WAVEfmt ";
    // Format chunk of 16 bytes: PCM, one channel, the rate, bytes per second, two bytes per frame,
    // 16 bits per sample.
    put(16, 4), put(1, 2), put(1, 2), put(kRate, 4), put(kRate * 2, 4), put(2, 2), put(16, 2);
    wav += "data";
    put(kFrames * 2, 4);
    wav.append(kFrames * 2, '\0');
    std::ofstream(clip, std::ios::binary) << wav;
  }
  Composition c;
  tree::OneLine(c, {4096});
  c.UpdateLayout();
  Track* audio = c.AddAudioTrack();
  ASSERT_NE(audio, nullptr);
  auto* p = new PhraseInstance;
  {
    // The relative name is resolved against this folder only inside the block. Load later has to
    // find the clip by the composition's own path.
    ScopedCompositionFolder beside(PathOf("").c_str());
    ASSERT_EQ(p->phrase_def.SetAudioFile("clip.wav", 120.0f), 0);
  }
  ASSERT_TRUE(audio->PreparePhrase(p, 0));
  const std::string path = PathOf("c.mvCOMP");
  ASSERT_EQ(c.Save(path.c_str()), kOk);

  // Stale text is planted so that the check after Load shows the buffer being cleared.
  CompositionLoadMessages() = "left from before\n";
  Composition d;
  ASSERT_EQ(d.Load(path.c_str()), kOk);
  EXPECT_STREQ(CompositionLoadMessages().Text(), "");
  ASSERT_EQ(d.CountTracks(), 1);
  ASSERT_EQ(d.TrackAt(0)->CountPhrases(), 1);
  EXPECT_EQ(d.TrackAt(0)->PhraseAt(0)->phrase_def.audio_frames, 480);
  // A new tempo reloads the clip from beside the file.
  d.GetRootNode()->tempo = 60.0f;
  // Layout and tempo map are brought up to date before the clips are adjusted to the new tempo.
  d.UpdateLayout();
  d.BuildTempoMap();
  EXPECT_TRUE(d.RetempoAudioClips());
  EXPECT_FLOAT_EQ(d.TrackAt(0)->PhraseAt(0)->phrase_def.audio_tempo, 60.0f);
  // Halving the tempo changes audio_tempo but not the length of the clip, still 480 frames.
  EXPECT_EQ(d.TrackAt(0)->PhraseAt(0)->phrase_def.audio_frames, 480);
  EXPECT_STREQ(CompositionLoadMessages().Text(), "");

  // Without its clip the composition must still load with kOk and only leave a message. Removing
  // the file also lets TearDown delete the folder.
  std::remove(clip.c_str());
  Composition e;
  ASSERT_EQ(e.Load(path.c_str()), kOk);
  EXPECT_NE(std::strstr(CompositionLoadMessages().Text(), "Audio file not found:\n"), nullptr);
  // The buffer outlives this test, so it is emptied for the ones that follow.
  CompositionLoadMessages() = "";
}

}  // namespace
