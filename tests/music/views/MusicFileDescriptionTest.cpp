/*
 * Builds tiny MIDI, WAV and AIFF files byte by byte, writes them to a temporary folder and checks
 * the label that describes each. Missing labels are turned into the text "(null)", so good and bad
 * files can share one table. The extension matters as well as the content: the same MIDI bytes
 * give a line under .mid and none under .txt. The fixture starts the global colour manager before
 * each test and shuts it down afterwards, as the label's colour is resolved through it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "music/views/MusicFileDescription.h"
#include "tests/music/composition/PlaybackFixtures.h"
#include "tests/music/library/TempFolder.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"

namespace {

// Writes the low bytes of v, with big choosing the order: 44100 is 0xAC44, so two bytes come out
// as AC 44 or as 44 AC. WAV needs the little order, AIFF the big one.
void Put(std::string& out, uint32_t v, int bytes, bool big) {
  for (int i = 0; i < bytes; i++) out += char(v >> (8 * (big ? bytes - 1 - i : i)));
}

// 120 BPM in 3/4, with five track chunks announced and present.
std::string MidiFile() {
  std::vector<road::Event> conductor;
  // The tempo is in microseconds a quarter: 60,000,000 / 500,000 = 120 BPM. The signature's second
  // number is a power of two, so 3 and 2 mean 3/4.
  road::Tempo(conductor, 0, 500000);
  road::Signature(conductor, 3, 2);
  std::vector<road::Event> notes;
  road::Note(notes, 0, 0, 96, 60, 90);
  const smf::Bytes bytes = smf::Join({smf::Header(1, 5, 96), road::TrackChunk(conductor),
                                      road::TrackChunk(notes), road::TrackChunk({}),
                                      road::TrackChunk({}), road::TrackChunk({})});
  return std::string(bytes.begin(), bytes.end());
}

// Mono 16-bit PCM at 44100 Hz, four samples.
std::string WavFile() {
  std::string fmt, out = "RIFF";
  // The fields in order are format 1 (PCM), one channel, the sample rate, 44100 x 2 = 88200 bytes
  // a second, 2 bytes a frame and 16 bits a sample.
  Put(fmt, 1, 2, false);
  Put(fmt, 1, 2, false);
  Put(fmt, 44100, 4, false);
  Put(fmt, 88200, 4, false);
  Put(fmt, 2, 2, false);
  Put(fmt, 16, 2, false);
  // The RIFF size leaves out its own 8-byte header: 4 for "WAVE", 8 + 16 for the format chunk and
  // 8 + 8 for the data, 44 in all.
  Put(out, 4 + 8 + 16 + 8 + 8, 4, false);
  out += "WAVEfmt ";
  Put(out, 16, 4, false);
  out += fmt + "data";
  Put(out, 8, 4, false);
  out += std::string(8, '\0');
  return out;
}

// Stereo 16-bit at 44100 Hz (the rate as an 80-bit extended number).
std::string AiffFile() {
  std::string comm;
  Put(comm, 2, 2, true);
  Put(comm, 2, 4, true);
  Put(comm, 16, 2, true);
  // The exponent 0x400E less the bias 16383 is 15, which makes the leading mantissa bits 0xAC44
  // the whole number 44100. The length 10 is given because the literal contains zero bytes.
  comm += std::string("\x40\x0E\xAC\x44\0\0\0\0\0\0", 10);
  std::string ssnd;
  // Offset and block size, both 0, come before the samples: two frames of two 16-bit channels, 8
  // bytes.
  Put(ssnd, 0, 4, true);
  Put(ssnd, 0, 4, true);
  ssnd += std::string(8, '\0');
  std::string body = "AIFFCOMM";
  Put(body, uint32_t(comm.size()), 4, true);
  body += comm + "SSND";
  Put(body, uint32_t(ssnd.size()), 4, true);
  body += ssnd;
  std::string out = "FORM";
  Put(out, uint32_t(body.size()), 4, true);
  return out + body;
}

class DescriptionTest : public ::testing::Test {
 protected:
  DescriptionTest() { ColorManager::Init(nullptr, nullptr); }
  ~DescriptionTest() override { ColorManager::Shutdown(nullptr); }

  std::string Text(const std::string& leaf) {
    // The returned label belongs to the caller, so the unique_ptr frees it. The temporary path
    // string lives until the end of this statement, long enough for the call.
    std::unique_ptr<UILabel> label(DescribeMusicFile(folder.Path(leaf).c_str()));
    return label ? label->Text() : "(null)";
  }
  TempFolder folder;
};

TEST_F(DescriptionTest, LinesByExtension) {
  const std::string midi = MidiFile();
  for (const char* leaf : {"a.MIDI", "b.mid", "c.Mid", "d.smf"}) folder.Write(leaf, midi);
  folder.Write("e.wav", WavFile());
  folder.Write("f.AIFF", AiffFile());
  folder.Write("g.txt", midi);
  // A bare signature under a matching extension must give no label, just like a file that does not
  // exist.
  folder.Write("h.mid", "MThd");
  folder.Write("i.wav", "RIFF");
  struct Case {
    const char* leaf;
    const char* text;
  } cases[] = {
      {"a.MIDI", "MIDI 120.00 BPM, 3/4, 5 tracks"},
      {"b.mid", "MIDI 120.00 BPM, 3/4, 5 tracks"},
      {"c.Mid", "MIDI 120.00 BPM, 3/4, 5 tracks"},
      {"d.smf", "MIDI 120.00 BPM, 3/4, 5 tracks"},
      {"e.wav", "WAV mono 16-bit PCM @ 44100 Hz"},
      {"f.AIFF", "AIFF stereo 16-bit PCM @ 44100 Hz"},
      {"g.txt", "(null)"},
      {"h.mid", "(null)"},
      {"i.wav", "(null)"},
      {"missing.mid", "(null)"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(c.leaf), c.text) << c.leaf;
  EXPECT_EQ(DescribeMusicFile(nullptr), nullptr);
}

// The role's colour at alpha 0xA0, drawn as plain text.
TEST_F(DescriptionTest, ColourOfTheRole) {
  folder.Write("a.mid", MidiFile());
  std::unique_ptr<UILabel> label(DescribeMusicFile(folder.Path("a.mid").c_str()));
  ASSERT_NE(label, nullptr);
  const uint32_t resolved = ColorManager::Current()->ResolveColor(kMusicFileDescriptionRole);
  // Keeps the low 24 colour bits and replaces the alpha: 0xFF102030 would become 0xA0102030.
  EXPECT_EQ(label->TextColorValue(), (resolved & 0xFFFFFFu) | 0xA0000000u);
  EXPECT_TRUE(label->IsPlain());
}

}  // namespace
