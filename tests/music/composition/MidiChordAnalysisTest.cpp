#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "music/composition/midifile/MidiChordAnalysis.h"
#include "music/midifile/MidiFileImport.h"
#include "tests/music/composition/PlaybackFixtures.h"
#include "tests/music/library/LibraryFixture.h"

namespace {

// The marker switch is process-wide: every test leaves it as it found it.
class MarkerSwitch {
 public:
  explicit MarkerSwitch(uint8_t on) : saved_(ChordsFromMarkers.load()) { ChordsFromMarkers = on; }
  ~MarkerSwitch() { ChordsFromMarkers = saved_; }

 private:
  uint8_t saved_;
};

void Marker(std::vector<road::Event>& out, int64_t at, const std::string& text) {
  road::Event e{at, {0xFF, 0x06, uint8_t(text.size())}};
  e.bytes.insert(e.bytes.end(), text.begin(), text.end());
  out.push_back(e);
}

// One bar (four quarters at 96 ticks) of each block chord on channel 0.
smf::Bytes BlockChords(const std::vector<std::vector<int>>& chords) {
  std::vector<road::Event> piano;
  for (size_t bar = 0; bar < chords.size(); bar++)
    for (int key : chords[bar]) road::Note(piano, 0, int64_t(bar) * 384, 384, key, 90);
  return smf::Join({smf::Header(0, 1, 96), road::TrackChunk(piano)});
}

// Markers at the given quarters over a song of `quarters` quarters.
smf::Bytes MarkedSong(const std::vector<std::pair<int, std::string>>& markers, int quarters) {
  std::vector<road::Event> events;
  for (const auto& [quarter, text] : markers) Marker(events, quarter * 96, text);
  road::Note(events, 0, 0, quarters * 96, 48, 90);
  return smf::Join({smf::Header(0, 1, 96), road::TrackChunk(events)});
}

class MidiChordAnalysisTest : public ::testing::Test {
 protected:
  MidiChordAnalysisTest() {
    library.AddChord("Dominant 9th", "9", {0, 4, 7, 10, 14});
  }
  LibraryFixture library;
};

// C, F and G triads: three chords on the bars, C major first (its tonic is
// the first chord), and no verdict: three notes a chord is not too simple.
TEST_F(MidiChordAnalysisTest, TriadsFromNotes) {
  MarkerSwitch markers(1);
  MidiFileImport import;
  road::Load(import, BlockChords({{60, 64, 67}, {65, 69, 72}, {67, 71, 74}}));
  MidiChordAnalysis result;
  result.verdict = "old";
  AnalyzeMidiChords(import, result, 0, -1);
  ASSERT_EQ(result.chords.CountItems(), 3);
  const int bases[3] = {0, 5, 7};
  for (int32_t i = 0; i < 3; i++) {
    EXPECT_EQ(result.chords.ItemAt(i)->base % 12, bases[i]) << i;
    EXPECT_EQ(result.chords.ItemAt(i)->position, i * 1024) << i;
    EXPECT_EQ(result.chords.ItemAt(i)->note_count, 3) << i;
  }
  ASSERT_GT(result.scales.CountItems(), 0);
  EXPECT_EQ(std::string(result.scales.ItemAt(0)->GetDisplayName().Text()), "C Major");
  EXPECT_EQ(std::string(result.verdict.Text()), "");
  EXPECT_EQ(import.chord_parameter, 13);
  EXPECT_EQ(import.scale_parameter, 0);
}

// The verdict from the average note count of the chords, here taken from
// markers so the counts are exact.
TEST_F(MidiChordAnalysisTest, VerdictFromAverageNoteCount) {
  MarkerSwitch markers(1);
  struct Case {
    std::vector<std::string> names;
    const char* verdict;
  } cases[] = {
      {{"C", "F", "G"}, ""},                    // 3.0 is not below 3.0
      {{"C5", "G5"}, kChordsTooSimple},         // 2.0
      {{"C9", "F9"}, kChordsTooComplex},        // 5.0
      {{"C7", "C9"}, ""},                       // exactly 4.5
      {{"C", "C7", "C9", "C9"}, ""},            // 4.25
      {{"C5", "C9"}, ""},                       // 3.5
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int, std::string>> marks;
    for (size_t i = 0; i < c.names.size(); i++) marks.emplace_back(int(i) * 4, c.names[i]);
    MidiFileImport import;
    road::Load(import, MarkedSong(marks, int(c.names.size()) * 4));
    MidiChordAnalysis result;
    AnalyzeMidiChords(import, result, 0, -1);
    EXPECT_EQ(result.chords.CountItems(), int32_t(c.names.size())) << c.names[0];
    EXPECT_EQ(std::string(result.verdict.Text()), c.verdict) << c.names[0] << " " << c.names[1];
  }
}

// Markers C, F and G7 at quarters 0, 4 and 8 of a 12-quarter song: three
// chords of a bar each; with the switch off the notes are analysed.
TEST_F(MidiChordAnalysisTest, ChordsFromMarkers) {
  const smf::Bytes file = MarkedSong({{0, "C"}, {4, "F"}, {8, "G7"}}, 12);
  {
    MarkerSwitch markers(1);
    MidiFileImport import;
    road::Load(import, file);
    MidiChordAnalysis result;
    AnalyzeMidiChords(import, result, 0, -1);
    ASSERT_EQ(result.chords.CountItems(), 3);
    const int bases[3] = {0, 5, 7};
    for (int32_t i = 0; i < 3; i++) {
      EXPECT_EQ(result.chords.ItemAt(i)->position, i * 1024) << i;
      EXPECT_EQ(result.chords.ItemAt(i)->length, 1024) << i;
      EXPECT_EQ(result.chords.ItemAt(i)->base % 12, bases[i]) << i;
    }
    EXPECT_EQ(result.chords.ItemAt(2)->note_count, 4);
  }
  {
    MarkerSwitch markers(0);
    MidiFileImport import;
    road::Load(import, file);
    MidiChordAnalysis result;
    AnalyzeMidiChords(import, result, 0, -1);
    for (int32_t i = 0; i < result.chords.CountItems(); i++)
      EXPECT_NE(std::string(result.chords.ItemAt(i)->name), "Dominant 7th");
  }
}

// Marker positions off the 64-tick grid are rounded to it; a marker past
// the song's end gets no time instead of a negative length.
TEST_F(MidiChordAnalysisTest, MarkerPositionsRoundToTheGrid) {
  MarkerSwitch markers(1);
  std::vector<road::Event> events;
  Marker(events, 20, "C");   // 53.3 ticks -> 64
  Marker(events, 100, "F");  // 266.7 -> 256
  Marker(events, 960, "G");  // past the 4-quarter song
  road::Note(events, 0, 0, 384, 48, 90);
  MidiFileImport import;
  road::Load(import, smf::Join({smf::Header(0, 1, 96), road::TrackChunk(events)}));
  MidiChordAnalysis result;
  AnalyzeMidiChords(import, result, 0, -1);
  ASSERT_EQ(result.chords.CountItems(), 3);
  EXPECT_EQ(result.chords.ItemAt(0)->position, 64);
  EXPECT_EQ(result.chords.ItemAt(0)->length, 192);
  EXPECT_EQ(result.chords.ItemAt(1)->position, 256);
  EXPECT_EQ(result.chords.ItemAt(2)->position, 2560);
  EXPECT_EQ(result.chords.ItemAt(2)->length, 0);
}

// Tracks left out of the chords give no records: no chords, no verdict;
// the beats come from the tracks used in the analysis only.
TEST_F(MidiChordAnalysisTest, TracksLeftOut) {
  MarkerSwitch markers(0);
  MidiFileImport import;
  road::Load(import, BlockChords({{60, 64, 67}, {65, 69, 72}}));
  for (int32_t i = 0; i < import.tracks.CountItems(); i++)
    import.tracks.ItemAt(i)->use_for_chords = 0;
  MidiChordAnalysis result;
  result.verdict = "old";
  AnalyzeMidiChords(import, result, 5, 1);
  EXPECT_EQ(result.chords.CountItems(), 0);
  EXPECT_EQ(std::string(result.verdict.Text()), "");
  EXPECT_EQ(import.chord_parameter, 5);
  EXPECT_EQ(import.scale_parameter, 1);
  for (int32_t i = 0; i < import.tracks.CountItems(); i++)
    import.tracks.ItemAt(i)->use_in_analysis = 0;
  AnalyzeMidiChords(import, result, 0, -1);
  EXPECT_EQ(import.first_beat, 0);
  EXPECT_EQ(import.end_beat, 0);
}

// A division of 0 becomes 96 and nothing is divided by 0.
TEST_F(MidiChordAnalysisTest, DivisionZero) {
  MidiFileImport import;
  road::Load(import, BlockChords({{60, 64, 67}}));
  import.division = 0;
  MidiChordAnalysis result;
  AnalyzeMidiChords(import, result, 0, -1);
  EXPECT_EQ(import.division, 96);
}

// Another thread sets the stop flag while the analysis runs: whatever the
// analysis had not reached keeps its old value, and a finished analysis
// replaced both the scales and the verdict.
TEST_F(MidiChordAnalysisTest, StopFlagFromAnotherThread) {
  MarkerSwitch markers(0);
  std::vector<std::vector<int>> bars;
  for (int i = 0; i < 400; i++) bars.push_back({60 + i % 5, 64 + i % 3, 67, 72 + i % 2});
  MidiFileImport import;
  road::Load(import, BlockChords(bars));
  for (int round = 0; round < 4; round++) {
    MidiChordAnalysis result;
    result.scales.AddItem(new Scale(MakeScale("Phrygian", 4)));
    result.verdict = "old";
    std::atomic<bool> done{false};
    std::thread stopper([&] {
      while (!done.load()) import.analysis_stop.store(1);
    });
    AnalyzeMidiChords(import, result, 0, -1);
    done = true;
    stopper.join();
    const bool kept = result.scales.CountItems() == 1 &&
                      std::string(result.scales.ItemAt(0)->name) == "Phrygian" &&
                      result.scales.ItemAt(0)->base == 4;
    if (kept) {
      EXPECT_EQ(std::string(result.verdict.Text()), "old");
    } else {
      EXPECT_NE(std::string(result.verdict.Text()), "old");
    }
  }
  // Each run clears the flag it finds.
  MidiChordAnalysis result;
  AnalyzeMidiChords(import, result, 0, -1);
  EXPECT_GT(result.scales.CountItems(), 0);
}

}  // namespace
