#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "music/composition/midifile/MidiFolderConversion.h"
#include "music/library/progressions/ChordProgressionDatabase.h"
#include "tests/music/composition/PlaybackFixtures.h"
#include "tests/music/library/LibraryFixture.h"
#include "tests/music/library/TempFolder.h"

namespace {

// Bars of C, F and G block chords at 96 ticks a quarter.
std::string ChordFile() {
  std::vector<road::Event> piano;
  const int chords[3][3] = {{60, 64, 67}, {65, 69, 72}, {67, 71, 74}};
  for (int bar = 0; bar < 3; bar++)
    for (int key : chords[bar]) road::Note(piano, 0, bar * 384, 384, key, 90);
  const smf::Bytes bytes = smf::Join({smf::Header(0, 1, 96), road::TrackChunk(piano)});
  return std::string(bytes.begin(), bytes.end());
}

// The progression library in a folder of its own, installed for the test.
class ConversionTest : public ::testing::Test {
 protected:
  ConversionTest() : progressions(folder.Path("library").c_str()) {
    saved_ = GlobalChordProgressionDatabase;
    GlobalChordProgressionDatabase = &progressions;
  }
  ~ConversionTest() override { GlobalChordProgressionDatabase = saved_; }

  bool Has(const char* name, const char* group, ChordProgression* out = nullptr) {
    return progressions.FindProgression(name, group, out) == 0;
  }

  LibraryFixture library;
  TempFolder folder;
  ChordProgressionDatabase progressions;

 private:
  ChordProgressionDatabase* saved_;
};

// One progression per MIDI file, named by its chords, under "Converted";
// other files, a link back up the tree and a huge file without a MIDI
// header are passed over without being read.
TEST_F(ConversionTest, FolderOfFiles) {
  folder.Write("midi/cfg.mid", ChordFile());
  folder.Write("midi/readme.txt", "not music");
  folder.Write("midi/empty.mid", "");
  ASSERT_EQ(symlink(folder.Path("midi").c_str(), folder.Path("midi/loop").c_str()), 0);
  {
    // A sparse gigabyte: reading it whole would take the memory and time.
    folder.Write("midi/huge.mid", "RIFF");
    ASSERT_EQ(truncate(folder.Path("midi/huge.mid").c_str(), int64_t(1) << 30), 0);
  }
  EXPECT_EQ(ConvertMidiFolderToProgressions(folder.Path("midi").c_str(), nullptr, false, false),
            1);
  ASSERT_EQ(progressions.CountProgressions(), 1);
  ChordProgression stored;
  ASSERT_TRUE(Has("C - F - G", "Converted", &stored));
  ASSERT_EQ(stored.CountChords(), 3);
  for (int32_t i = 0; i < 3; i++) {
    EXPECT_EQ(stored.ChordAt(i)->position, 0);
    EXPECT_EQ(stored.ChordAt(i)->length, 0);
  }
}

// Subfolders add levels to the category; a separator inside a folder's
// name stays inside its level.
TEST_F(ConversionTest, SubfoldersAddLevels) {
  folder.Write("midi/Pop/song.mid", ChordFile());
  folder.Write("midi/A\\B/other.Mid", ChordFile());
  EXPECT_EQ(ConvertMidiFolderToProgressions(folder.Path("midi").c_str(), "Jazz", true, true), 2);
  ChordProgression stored;
  ASSERT_TRUE(Has("song", "Jazz\\Pop", &stored));
  ASSERT_EQ(stored.CountChords(), 3);
  for (int32_t i = 0; i < 3; i++) {
    EXPECT_EQ(stored.ChordAt(i)->position, i * 1024) << i;
    EXPECT_EQ(stored.ChordAt(i)->length, 1024) << i;
  }
  EXPECT_TRUE(Has("other", "Jazz\\A/B"));
  EXPECT_FALSE(Has("other", "Jazz\\A\\B"));
}

// Single files: no library, a missing file, a file that is not MIDI.
TEST_F(ConversionTest, FilesThatStoreNothing) {
  folder.Write("x.mid", "MThd but not really");
  EXPECT_FALSE(ConvertMidiFileToProgression(folder.Path("x.mid").c_str(), "", false, false));
  EXPECT_FALSE(ConvertMidiFileToProgression(folder.Path("none.mid").c_str(), "", false, false));
  EXPECT_FALSE(ConvertMidiFileToProgression(nullptr, "", false, false));
  folder.Write("y.mid", ChordFile());
  EXPECT_TRUE(ConvertMidiFileToProgression(folder.Path("y.mid").c_str(), "", false, true));
  EXPECT_TRUE(Has("y", "Converted"));
  EXPECT_EQ(ConvertMidiFolderToProgressions(folder.Path("nowhere").c_str(), "", false, false), 0);
}

}  // namespace
