// The chord analysis and import of a corpus of generated songs, pinned as
// fingerprints: speed work on the reader, the track classification and the
// chord detection must leave every value the MIDI columns, the preview and
// the composition import read exactly as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/composition/midifile/MidiChordAnalysis.h"
#include "music/library/database/MusicLibraries.h"
#include "music/midifile/MidiFileImport.h"
#include "tests/music/composition/PlaybackFixtures.h"
#include "tests/music/library/LibraryFixture.h"
#include "tests/music/library/TempFolder.h"

namespace {

// Builds MIDI files in memory, imports and analyses them, and compares one text line a file with
// the lists held in the tests. Fingerprints takes each file of Corpus through a fresh
// MidiFileImport, and this hash reduces the written import record and the analysis to sixteen hex
// digits. Generated songs draw from CorpusRandom, so the number and order of its draws are part of
// the expected values. The tests over Corpus differ in the chord and scale library they put in
// place before ExpectFingerprints and take away after it. LargeImports checks the import alone.
class CorpusHash {
 public:
  // FNV-1a over 64 bits: xor a byte in, then multiply by the prime, wrapping on overflow. Each
  // step depends on the value so far, so the same data fed in another order gives another hash.
  void Bytes(const void* data, size_t n) {
    const auto* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; i++) value_ = (value_ ^ p[i]) * 0x100000001b3ULL;
  }
  // Hashes the eight bytes as they lie in memory, so the expected values hold for one byte order.
  // Narrower fields widen to int64_t first, which keeps the hash independent of their declared
  // size.
  void Int(int64_t v) { Bytes(&v, sizeof v); }
  // The closing zero is hashed too, so that "ab" then "c" differs from "a" then "bc", and an empty
  // string still changes the value.
  void Text(const char* s) { Bytes(s, strlen(s) + 1); }
  void Buffer(const PBuffer& b) { Bytes(b.Data(), size_t(b.Position())); }
  std::string Hex() const {
    // Sixteen digits and the closing zero need 17 bytes. The padding with zeros keeps every hash
    // the same width in the expected lines.
    char out[20];
    snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(value_));
    return out;
  }

 private:
  // The FNV-1a 64-bit starting value, which is also what Hex gives when nothing was hashed.
  uint64_t value_ = 0xcbf29ce484222325ULL;
};

// A linear congruential generator modulo 2^32, written out here so that a seed gives the same
// songs with every compiler and standard library.
class CorpusRandom {
 public:
  explicit CorpusRandom(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  // Gives 0 to n - 1; n must be above zero, as it is the divisor. The low eight bits are dropped
  // because they repeat after at most 256 draws in a generator of this kind. Each call moves the
  // state on, so one draw added or removed changes everything drawn after it.
  int Next(int n) {
    state_ = state_ * 1664525u + 1013904223u;
    return int((state_ >> 8) % uint32_t(n));
  }

 private:
  uint32_t state_;
};

// Writes a marker meta event, FF 06, length, text. The length is a single byte, so the text must
// stay under 128 characters: a set top bit would mean that the length goes on in the next byte.
void CorpusMarker(std::vector<road::Event>& out, int64_t at, const std::string& text) {
  road::Event e{at, {0xFF, 0x06, uint8_t(text.size())}};
  e.bytes.insert(e.bytes.end(), text.begin(), text.end());
  out.push_back(e);
}

// Nothing is masked: the channel must be 0 to 15, and number and value 0 to 127, or the bytes are
// no longer a valid controller message.
void CorpusController(std::vector<road::Event>& out, int channel, int64_t at, int number,
                      int value) {
  out.push_back({at, {uint8_t(0xB0 | channel), uint8_t(number), uint8_t(value)}});
}

// Format 0 puts the events of all tracks in one chunk, any other value gives format 1 with a chunk
// for each track. The joined list runs track after track, so its ticks start over at each join and
// are not in time order when TrackChunk gets it.
smf::Bytes CorpusSong(int format, int division,
                      const std::vector<std::vector<road::Event>>& tracks) {
  if (format == 0) {
    std::vector<road::Event> all;
    for (const auto& t : tracks) all.insert(all.end(), t.begin(), t.end());
    return smf::Join({smf::Header(0, 1, division), road::TrackChunk(all)});
  }
  smf::Bytes out = smf::Header(1, int(tracks.size()), division);
  for (const auto& t : tracks) {
    const smf::Bytes chunk = road::TrackChunk(t);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

// Triads and sevenths of a progression in C or A minor, voiced around middle C.
const int kCorpusRoots[8] = {0, 5, 7, 9, 2, 4, 10, 3};

// A song from a seed: a conductor with tempo and signature changes, block or
// broken chords, a bass, a melody that overlaps held notes, drums, and now
// and then dense clusters, controllers and very short or zero-length notes.
smf::Bytes Generated(uint32_t seed) {
  CorpusRandom r(seed);
  const int divisions[5] = {96, 120, 384, 480, 960};
  const int division = divisions[r.Next(5)];
  // Numerator, then the denominator as a power of two, as a MIDI file stores it: {6, 3} is 6/8,
  // {1, 2} is 1/4 and {2, 1} is 2/2.
  const int signatures[7][2] = {{4, 2}, {3, 2}, {6, 3}, {1, 2}, {5, 2}, {7, 3}, {2, 1}};
  const int* sig = signatures[r.Next(7)];
  // Ticks in a bar: a whole note is four quarters, so 7/8 at 96 ticks a quarter is 96 * 4 * 7 / 8
  // = 336. The division leaves no remainder for any division and signature listed above.
  const int64_t bar = int64_t(division) * 4 * sig[0] / (1 << sig[1]);
  // Seeds 3, 7, 11 and 15 may run to 123 bars, the others to 27; none has fewer than 4.
  const int bars = 4 + r.Next(seed % 4 == 3 ? 120 : 24);
  std::vector<road::Event> conductor;
  road::Tempo(conductor, 0, 400000 + r.Next(400000));
  road::Signature(conductor, sig[0], sig[1]);
  for (int b = 1; b < bars; b++) {
    // About one bar in eight after the first gets a new tempo, at a random tick inside the bar and
    // so mostly off the bar line.
    if (r.Next(8) != 0) continue;
    // One draw a statement: the order of a call's arguments is the
    // compiler's to choose, and the songs must not depend on it.
    const int microseconds = 300000 + r.Next(700000);
    road::Tempo(conductor, b * bar + r.Next(int(bar)), microseconds);
  }
  std::vector<road::Event> chords, bass, melody, drums;
  road::Name(chords, "Piano");
  road::Program(chords, 0, r.Next(8));
  road::Program(bass, 1, 32 + r.Next(8));
  road::Program(melody, 2, 64 + r.Next(16));
  // These three are drawn once and hold for the whole song, unlike the draws in the bar loop
  // below.
  const bool broken = r.Next(3) == 0;
  const bool dense = r.Next(4) == 0;
  const bool minor = r.Next(2) == 0;
  for (int b = 0; b < bars; b++) {
    // The minor songs move each root up nine semitones, wrapped to one octave: 5 becomes 14 % 12 =
    // 2, so F turns into D.
    const int root = (kCorpusRoots[r.Next(8)] + (minor ? 9 : 0)) % 12;
    // In one bar of five the third is swapped for the other kind: 3 + 1 = 4 in a minor song, 4 - 1
    // = 3 in a major one.
    const int third = (minor ? 3 : 4) + (r.Next(5) == 0 ? (minor ? 1 : -1) : 0);
    std::vector<int> keys = {48 + root, 48 + root + third, 48 + root + 7};
    // Adds a seventh to about a third of the bars, minor at 10 semitones or major at 11.
    if (r.Next(3) == 0) keys.push_back(48 + root + 10 + r.Next(2));
    // A further key 2 to 4 semitones above the root, an octave up. It may rub against the third
    // or, at 3 or 4, double it.
    if (dense) keys.push_back(60 + root + 2 + r.Next(3));
    const int64_t at = b * bar;
    for (size_t k = 0; k < keys.size(); k++) {
      // Broken chords start each key half a quarter after the one before. Block chords start on
      // the bar line, but about one key in six comes up to 12 ticks late, so that a chord's notes
      // don't all begin on the same tick.
      const int64_t offset = broken ? int64_t(k) * division / 2 : (r.Next(6) == 0 ? r.Next(13) : 0);
      const int64_t length = broken ? bar - offset : bar - r.Next(division / 4 + 1);
      // The clamp matters for broken chords in 1/4, where a bar is one quarter. With 96 ticks the
      // third key starts at 96 and gets length 0; a fourth starts at 144 and would get 96 - 144 =
      // -48.
      road::Note(chords, 0, at + offset, std::max<int64_t>(0, length), keys[k], 60 + r.Next(60));
    }
    road::Note(bass, 1, at, bar / 2, 36 + root, 100);
    // The fifth above the root, wrapped to stay within keys 36 to 47: root 9 gives (9 + 7) % 12 =
    // 4, so the bass steps down from 45 to 40. It stops an eighth of a quarter before the bar
    // ends.
    road::Note(bass, 1, at + bar / 2, bar / 2 - division / 8, 36 + (root + 7) % 12, 90);
    int64_t t = at;
    while (t < at + bar) {
      const int64_t step = division / (1 + r.Next(4));
      // Apart from the zero lengths, a note lasts at least one step, so it reaches the start of
      // the next one and mostly sounds on over it. The last note of a bar can run into the
      // following bar.
      const int64_t length = r.Next(10) == 0 ? 0 : step + r.Next(int(division));
      // All twelve pitch classes can come up, in the chord or not, so the melody adds foreign
      // notes to what the detection sees.
      const int pitch_class = (root + r.Next(12)) % 12;
      road::Note(melody, 2, t, length, 72 + pitch_class + r.Next(2) * 12, 70);
      // The loop ends only if t grows. The smallest step here is 96 / 4 = 24, so the lower limit
      // of 1 would come into play only with a division below 4.
      t += std::max<int64_t>(1, step);
    }
    // One hit for each unit of the numerator, alternating keys 36 and 38. With an odd count, as in
    // 7/8, the last hit of a bar and the first of the next are both 36.
    for (int beat = 0; beat < sig[0]; beat++)
      road::Note(drums, 9, at + beat * bar / sig[0], division / 8, beat % 2 ? 38 : 36, 110);
    // Controller 64 is the sustain pedal, here fully down or fully up. Neither needs a partner: an
    // up can come with no down before it, and a down can stay to the end.
    if (r.Next(6) == 0) CorpusController(chords, 0, at, 64, r.Next(2) * 127);
  }
  std::vector<std::vector<road::Event>> tracks = {conductor, chords, bass};
  // Melody and drums are left out only after they were built, so their draws are spent either way
  // and the choice doesn't alter the other tracks.
  if (r.Next(4) != 0) tracks.push_back(melody);
  if (r.Next(3) != 0) tracks.push_back(drums);
  return CorpusSong(r.Next(4) == 0 ? 0 : 1, division, tracks);
}

// A null name marks a generated song, which Fingerprints numbers by its place in the list.
struct CorpusFile {
  const char* name;
  smf::Bytes bytes;
};

// The order counts: the eight named files come first, and Fingerprints works out the number of a
// generated song from its position.
std::vector<CorpusFile> Corpus() {
  std::vector<CorpusFile> files;
  files.push_back({"no tracks", smf::Header(1, 0, 96)});
  files.push_back({"empty track", smf::Join({smf::Header(0, 1, 96), road::TrackChunk({})})});
  {
    std::vector<road::Event> e;
    road::Note(e, 0, 0, 96, 60, 90);
    files.push_back({"one note", CorpusSong(0, 96, {e})});
  }
  {
    std::vector<road::Event> e;
    // Channel 9, the percussion channel, and nothing else: 32 short hits over 1536 ticks, with
    // keys 35 to 46 in turn.
    for (int i = 0; i < 32; i++) road::Note(e, 9, i * 48, 12, 35 + i % 12, 100);
    files.push_back({"drums only", CorpusSong(0, 96, {e})});
  }
  files.push_back({"song", road::SongFile()});
  {
    // The same pitch classes bar after bar in 1/4: windows merge.
    std::vector<road::Event> c, e;
    road::Signature(c, 1, 2);
    // Bars are 96 ticks long. Key 70 enters at 30 and lasts 80, so it ends at 110, 14 ticks into
    // the next bar, while the other three keys stop at 80.
    for (int i = 0; i < 16; i++)
      for (int key : {60, 64, 67, 70}) road::Note(e, 0, i * 96 + (key == 70 ? 30 : 0), 80, key, 90);
    files.push_back({"one four", CorpusSong(1, 96, {c, e})});
  }
  {
    std::vector<road::Event> e;
    const char* names[4] = {"C", "Am7", "F", "G7"};
    // Markers and notes agree only in the first bar: the second says Am7 over a low F, the third F
    // over a low G. Chords taken from the markers can thus be told from chords found in the notes.
    for (int i = 0; i < 8; i++) {
      CorpusMarker(e, i * 384, names[i % 4]);
      road::Note(e, 0, i * 384, 384, 48 + kCorpusRoots[i % 8], 90);
      road::Note(e, 0, i * 384 + 96, 192, 64, 90);
    }
    files.push_back({"markers", CorpusSong(0, 96, {e})});
  }
  {
    // Notes past the engine's range and a note with no end.
    std::vector<road::Event> e;
    road::Note(e, 0, 0, 384, 60, 90);
    road::Note(e, 0, 0, 384, 64, 90);
    road::Note(e, 0, 0, 384, 67, 90);
    // Tick 67108864, which is more than 699000 quarters after the other notes.
    road::Note(e, 0, int64_t(1) << 26, 96, 62, 90);
    e.push_back({400, {0x90, 65, 80}});
    files.push_back({"far and open", CorpusSong(0, 96, {e})});
  }
  for (uint32_t seed = 1; seed <= 16; seed++) files.push_back({nullptr, Generated(seed)});
  return files;
}

// Hashes the record that Write produces. A failed Write is reported but doesn't stop the run, so
// the line is still built and shown.
std::string ImportFingerprint(const MidiFileImport& import) {
  PBuffer record;
  EXPECT_EQ(import.Write(record), kOk);
  CorpusHash h;
  h.Buffer(record);
  return h.Hex();
}

// Takes the chords in list order, each with its written record and then single fields, so a change
// to a field shows even where the record would not carry it. The whole tones array is hashed,
// including entries past tone_count, so those must be the same on every run as well.
void HashChords(CorpusHash& h, const ChordList& chords) {
  for (int32_t i = 0; i < chords.CountItems(); i++) {
    const Chord* c = chords.ItemAt(i);
    PBuffer record;
    c->WriteRecord(record);
    h.Buffer(record);
    h.Int(c->position);
    h.Int(c->length);
    h.Text(c->shortname);
    h.Int(c->tone_count);
    h.Bytes(c->tones, sizeof c->tones);
    h.Int(c->flags);
    h.Int(c->valid);
  }
}

// "chords N, scale S, scales K, verdict V, hash H" of one analysis.
std::string Analysis(MidiFileImport& import, int32_t chord_parameter, CorpusHash* all) {
  MidiChordAnalysis result;
  AnalyzeMidiChords(import, result, chord_parameter, -1);
  CorpusHash h;
  HashChords(h, result.chords);
  std::string scales;
  for (int32_t i = 0; i < result.scales.CountItems(); i++) {
    const std::string name = result.scales.ItemAt(i)->GetDisplayName().Text();
    // Of a scale only the display name is hashed, so the names and their order are pinned. The
    // first one is also shown in the line.
    h.Text(name.c_str());
    if (i == 0) scales = name;
  }
  h.Text(result.verdict.Text());
  // Read after the analysis, which gets the import by non-const reference, so the beats are hashed
  // as it leaves them.
  h.Int(import.first_beat);
  h.Int(import.end_beat);
  // Lets a caller fold several analyses into one value by hashing their hex strings in turn.
  if (all != nullptr) all->Text(h.Hex().c_str());
  // The verdict is cut to 12 characters to keep the line short, hence 'Chords are t' in the lists.
  // Its full text is in the hash.
  return "chords " + std::to_string(result.chords.CountItems()) + ", scale '" + scales +
         "', scales " + std::to_string(result.scales.CountItems()) + ", verdict '" +
         std::string(result.verdict.Text()).substr(0, 12) + "', " + h.Hex();
}

// One line a file: the import before analysis, the analysis with the
// import's own parameters (as the MIDI columns ask), and one hash over the
// analyses with the other detection flags.
std::vector<std::string> Fingerprints() {
  std::vector<std::string> lines;
  int serial = 0;
  for (const CorpusFile& file : Corpus()) {
    // The eight named files have serials 0 to 7, so the first generated song has 8 and becomes 8 -
    // 7 = 1, which is its seed. Another named file in Corpus means raising the 7 too.
    const std::string name = file.name ? file.name : "generated " + std::to_string(serial - 7);
    serial++;
    for (uint8_t markers : {0, 1}) {
      // Only the file "markers" runs a second time, with the setting on. That makes 8 + 16 + 1 =
      // 25 lines, which each expected list must match.
      if (markers && name != "markers") continue;
      ChordsFromMarkers.store(markers);
      // A new import for each pass, but one import for all twelve analyses of that pass: whatever
      // an analysis leaves in it is there for the next, so the order of the parameters belongs to
      // the fingerprint.
      MidiFileImport import;
      road::Load(import, file.bytes);
      std::string line = name + (markers ? " (marker chords)" : "") + ": import " +
                         ImportFingerprint(import) + ", " + Analysis(import, 0, nullptr);
      CorpusHash flags;
      // The five lowest bits one at a time, five pairs of them (3, 5, 9, 12 and 17), and all five
      // together as 31. The returned text is dropped; only the hash reaches the line.
      for (int32_t parameter : {1, 2, 3, 4, 5, 8, 9, 12, 16, 17, 31})
        Analysis(import, parameter, &flags);
      lines.push_back(line + ", flags " + flags.Hex());
    }
  }
  // The loop ends with the setting at 0, as the last file skips the second pass, and the global
  // outlives this test.
  ChordsFromMarkers.store(1);
  return lines;
}

// Compares line by line and, on any failure, prints the whole current list in the form of the
// source, ready to replace the expected one after a wanted change.
void ExpectFingerprints(const std::vector<std::string>& expected) {
  const std::vector<std::string> actual = Fingerprints();
  std::string wanted;
  for (const std::string& line : actual) wanted += "      \"" + line + "\",\n";
  // The sizes must match before the loop indexes both lists. ASSERT returns from this function
  // only, so the calling test still goes on to its own clean-up.
  ASSERT_EQ(actual.size(), expected.size()) << wanted;
  for (size_t i = 0; i < actual.size(); i++) EXPECT_EQ(actual[i], expected[i]) << i;
  // HasFailure covers the whole current test, so a failed Write in ImportFingerprint also brings
  // out the list.
  if (::testing::Test::HasFailure()) ADD_FAILURE() << "now:\n" << wanted;
}

}  // namespace

// The chord and scale library the program loads.
TEST(MidiAnalysisCorpusTest, ProgramLibrary) {
  TempFolder folder;
  // Nothing here creates "missing" in the temporary folder, so the expected values don't rest on a
  // library file at that path.
  LoadMusicLibraries(folder.Path("missing").c_str(), nullptr);
  // The import hash of a file is the same in all three lists, as the import doesn't depend on the
  // library. If that column moves, look at the reading or writing of the import; if only the later
  // values move, look at the analysis or the library. In "markers" the setting shows: 6 chords
  // without it, 8 with it.
  ExpectFingerprints({
      "no tracks: import 8e17880a46aee28c, chords 0, scale '', scales 0, verdict '', "
      "4dfa4cffd1f7979f, flags a97d5e611ad00ff4",
      "empty track: import e904a3e804eb4aa2, chords 0, scale '', scales 0, verdict '', "
      "4dfa4cffd1f7979f, flags a97d5e611ad00ff4",
      "one note: import 39deed6edb472801, chords 1, scale 'C Major', scales 14, verdict '', "
      "13d8f3e61878428a, flags 4d2ee428c264e71c",
      "drums only: import fb3785614598c019, chords 16, scale 'C Major', scales 16, verdict 'Chords "
      "are t', b7826322fa6dad95, flags 68571d34629e134b",
      "song: import ad08ab3450ac9757, chords 1, scale 'C Major', scales 6, verdict '', "
      "ee2af05c5939f65e, flags 39200ff1bf78b5a2",
      "one four: import 900ab9fa61b304c7, chords 1, scale 'F Major', scales 2, verdict '', "
      "46f59b6b144b2b21, flags 506acca7245f9d2d",
      "markers: import 226be75d3384f3cc, chords 6, scale 'F Major', scales 2, verdict '', "
      "b599bee42fd9a35f, flags a0926a5e0a5e8090",
      "markers (marker chords): import 226be75d3384f3cc, chords 8, scale 'F Major', scales 2, "
      "verdict '', 205e9a6cc1447b46, flags f586c34672205519",
      "far and open: import 2f94b260ad3de403, chords 1, scale 'C Major', scales 6, verdict '', "
      "5804eb26bf108ea7, flags 471fcd5f089c97f7",
      "generated 1: import 138a0350f444e7c2, chords 11, scale 'D Major', scales 2, verdict '', "
      "aca0d734d5aadd18, flags 711b15744cd85675",
      "generated 2: import 3eeac4100185a618, chords 60, scale 'C Major', scales 2, verdict '', "
      "fb4766a8e8b1bc45, flags 6f1b36923658ad5d",
      "generated 3: import cf2b5a56210c44d6, chords 17, scale 'Bb Major', scales 2, verdict '', "
      "b87fca3ce0e03ad8, flags af6ec72d8ca9236a",
      "generated 4: import 251270c25ea5eb41, chords 12, scale 'Eb Major', scales 2, verdict "
      "'Chords are t', 466c813b55d0382a, flags 046ea2d7c3fe6a50",
      "generated 5: import 4792d3fff25a8713, chords 30, scale 'F Major', scales 2, verdict '', "
      "cd70ec797f7d17da, flags a56f7043f4fc51f1",
      "generated 6: import 2c924f4acf40744c, chords 23, scale 'G Major', scales 2, verdict '', "
      "e37d6e1c0cf22b4b, flags 0d1d09e22ad069cd",
      "generated 7: import 1468b9a41063d9ce, chords 90, scale 'D Major', scales 2, verdict '', "
      "1ced33705bbab1e1, flags dd0a73448367264e",
      "generated 8: import 79a317ca7ca0c536, chords 31, scale 'C Major', scales 2, verdict '', "
      "ed24672cce7ae127, flags f9fcd5d7196fe02c",
      "generated 9: import 7f5ae741bf9baf1d, chords 32, scale 'D Major', scales 2, verdict '', "
      "187d329a6e1a4290, flags 53de7e502a102492",
      "generated 10: import 3eb57b345b573efa, chords 29, scale 'D Major', scales 2, verdict '', "
      "c95a3134a53df0ef, flags f70accf5c101b414",
      "generated 11: import eb6ad3630df097e6, chords 192, scale 'D Major', scales 2, verdict '', "
      "e14edbbbc4ddd927, flags 3ab73f70c18d13a4",
      "generated 12: import 56a87d4c5f2242a8, chords 33, scale 'G Major', scales 2, verdict '', "
      "3ab36d878a80164e, flags afc7a6bd452670a9",
      "generated 13: import 99c8fcd0e6a7b073, chords 27, scale 'F Major', scales 2, verdict '', "
      "390438de78d17825, flags d42e19dd2f0847d1",
      "generated 14: import 8d3703e13867df77, chords 18, scale 'C Major', scales 2, verdict '', "
      "f77c9ea565c627ad, flags 79e512c54d8a3216",
      "generated 15: import 6f549cb5a2cbfb8e, chords 12, scale 'C Major', scales 2, verdict '', "
      "c8f8a7b09d4a0f98, flags 511b8d38d6a6144e",
      "generated 16: import cdcd0a0ddb97e35f, chords 38, scale 'D Major', scales 2, verdict '', "
      "bdd6e3849ada195a, flags 9c17f103bd62ebdf",
  });
  // Undoes the load above. It runs after a mismatch too, so the next test doesn't start with this
  // library.
  ReleaseMusicLibraries();
}

// A small library of nine chords and four scales.
TEST(MidiAnalysisCorpusTest, SmallLibrary) {
  // Must be built before the fingerprints and live until they are done, which its scope sees to.
  LibraryFixture library;
  ExpectFingerprints({
      "no tracks: import 8e17880a46aee28c, chords 0, scale '', scales 0, verdict '', "
      "4dfa4cffd1f7979f, flags a97d5e611ad00ff4",
      "empty track: import e904a3e804eb4aa2, chords 0, scale '', scales 0, verdict '', "
      "4dfa4cffd1f7979f, flags a97d5e611ad00ff4",
      "one note: import 39deed6edb472801, chords 1, scale 'C Major', scales 14, verdict '', "
      "13d8f3e61878428a, flags 4d2ee428c264e71c",
      "drums only: import fb3785614598c019, chords 16, scale 'C Major', scales 16, verdict '', "
      "c8fad8bd1c1c7d5a, flags 6c0a5a2e986b9e9a",
      "song: import ad08ab3450ac9757, chords 2, scale 'C Major', scales 6, verdict '', "
      "42a6cdf7a4f9c543, flags bcbffc018f56760f",
      "one four: import 900ab9fa61b304c7, chords 1, scale 'F Major', scales 2, verdict '', "
      "eb26589e944b4c25, flags cdf207e74dba758c",
      "markers: import 226be75d3384f3cc, chords 8, scale 'F Major', scales 2, verdict '', "
      "d5bec5652684af7a, flags 2661f74dd056bbe3",
      "markers (marker chords): import 226be75d3384f3cc, chords 8, scale 'F Major', scales 2, "
      "verdict '', 124ef4053151da2a, flags 41d9153e7f88bae2",
      "far and open: import 2f94b260ad3de403, chords 1, scale 'C Major', scales 6, verdict '', "
      "5804eb26bf108ea7, flags 471fcd5f089c97f7",
      "generated 1: import 138a0350f444e7c2, chords 11, scale 'D Major', scales 2, verdict '', "
      "6694b465cfe42c67, flags ac6cc92c24b9f4fe",
      "generated 2: import 3eeac4100185a618, chords 41, scale 'C Major', scales 2, verdict '', "
      "9d9f69752ac1ff13, flags 0440fcb2c6689bb5",
      "generated 3: import cf2b5a56210c44d6, chords 20, scale 'Bb Major', scales 2, verdict '', "
      "5f2defd9f7f9a4af, flags 6871c7ea296e57cc",
      "generated 4: import 251270c25ea5eb41, chords 10, scale 'Eb Major', scales 2, verdict '', "
      "3e18f5b4e0fc5f2d, flags 76a80144cda5bc98",
      "generated 5: import 4792d3fff25a8713, chords 24, scale 'F Major', scales 2, verdict '', "
      "d197b51645976d1a, flags a5853c7e5078b205",
      "generated 6: import 2c924f4acf40744c, chords 13, scale 'G Major', scales 2, verdict '', "
      "78489cf37724dab0, flags e9aeac45824107a0",
      "generated 7: import 1468b9a41063d9ce, chords 65, scale 'D Major', scales 2, verdict '', "
      "c6bf530325bbdf89, flags 4ebfb9734448e9e2",
      "generated 8: import 79a317ca7ca0c536, chords 16, scale 'C Major', scales 2, verdict '', "
      "a040c10f98d23406, flags 46c36e290f9a6a3d",
      "generated 9: import 7f5ae741bf9baf1d, chords 37, scale 'D Major', scales 2, verdict '', "
      "ffccde67b753310e, flags 9be21fcb099c7b75",
      "generated 10: import 3eb57b345b573efa, chords 26, scale 'D Major', scales 2, verdict '', "
      "cd56fedd94d79e62, flags 2877155811a25010",
      "generated 11: import eb6ad3630df097e6, chords 128, scale 'D Major', scales 2, verdict '', "
      "80b8b4cd3f4a9835, flags 63b072425005ffb9",
      "generated 12: import 56a87d4c5f2242a8, chords 20, scale 'G Major', scales 2, verdict '', "
      "2d5ee3131418776f, flags 1a36eff964450acb",
      "generated 13: import 99c8fcd0e6a7b073, chords 27, scale 'F Major', scales 2, verdict '', "
      "0d787ac353418f45, flags 050b07d56dc06c56",
      "generated 14: import 8d3703e13867df77, chords 19, scale 'C Major', scales 2, verdict '', "
      "8df4b4db99bd5bee, flags 38d3d52f2aab8ced",
      "generated 15: import 6f549cb5a2cbfb8e, chords 10, scale 'C Major', scales 2, verdict '', "
      "f80f7777b3825f40, flags 03765519a2ff8b9d",
      "generated 16: import cdcd0a0ddb97e35f, chords 25, scale 'D Major', scales 2, verdict '', "
      "dc88c7defae9156a, flags 8e71c2b50322d638",
  });
}

// No library at all: the chords are guessed without names, no scales.
TEST(MidiAnalysisCorpusTest, NoLibrary) {
  // The pointers are kept and only set aside, so nothing is freed and the lines at the end can put
  // back exactly what was there.
  ChordDatabase* chords = GlobalChordDatabase;
  ScaleDatabase* scales = GlobalScaleDatabase;
  GlobalChordDatabase = nullptr;
  GlobalScaleDatabase = nullptr;
  // Both "markers" lines are equal here apart from their label: without a library the marker
  // setting changes nothing in the result.
  ExpectFingerprints({
      "no tracks: import 8e17880a46aee28c, chords 0, scale '', scales 0, verdict '', "
      "4dfa4cffd1f7979f, flags a97d5e611ad00ff4",
      "empty track: import e904a3e804eb4aa2, chords 0, scale '', scales 0, verdict '', "
      "4dfa4cffd1f7979f, flags a97d5e611ad00ff4",
      "one note: import 39deed6edb472801, chords 1, scale '', scales 0, verdict '', "
      "e76b68d1b6a0341a, flags aa9898b73aafd62e",
      "drums only: import fb3785614598c019, chords 4, scale '', scales 0, verdict '', "
      "937da345f7b3673f, flags b08c75da9f6a5db9",
      "song: import ad08ab3450ac9757, chords 1, scale '', scales 0, verdict '', 0b77a90123600522, "
      "flags aa5d0bc3d3165250",
      "one four: import 900ab9fa61b304c7, chords 2, scale '', scales 0, verdict '', "
      "eb1556f3cadf01fe, flags 6d713e1ce1a961e2",
      "markers: import 226be75d3384f3cc, chords 8, scale '', scales 0, verdict '', "
      "06d17feed5afb2c6, flags 9b38cd2c147decb4",
      "markers (marker chords): import 226be75d3384f3cc, chords 8, scale '', scales 0, verdict '', "
      "06d17feed5afb2c6, flags 9b38cd2c147decb4",
      "far and open: import 2f94b260ad3de403, chords 1, scale '', scales 0, verdict '', "
      "37c4e00fd04f37d6, flags 4d272d7fd9aa85cf",
      "generated 1: import 138a0350f444e7c2, chords 11, scale '', scales 0, verdict '', "
      "915bc65308de2dcc, flags 896e0a03f8dd1edc",
      "generated 2: import 3eeac4100185a618, chords 26, scale '', scales 0, verdict '', "
      "60a7d491bbdcf3c3, flags 375d760beb42d1e7",
      "generated 3: import cf2b5a56210c44d6, chords 15, scale '', scales 0, verdict '', "
      "1c083ab982dae590, flags 36372eed4496ecfc",
      "generated 4: import 251270c25ea5eb41, chords 6, scale '', scales 0, verdict '', "
      "3687973e2f754bd3, flags 0e8ac90ff9469c00",
      "generated 5: import 4792d3fff25a8713, chords 20, scale '', scales 0, verdict '', "
      "3de9252dc27655db, flags b3795f6cdf03b965",
      "generated 6: import 2c924f4acf40744c, chords 10, scale '', scales 0, verdict '', "
      "941cda5c54f204f3, flags 569bacf954f61707",
      "generated 7: import 1468b9a41063d9ce, chords 48, scale '', scales 0, verdict '', "
      "d59e1a8210512f3b, flags 6cbdb24c8b7254b0",
      "generated 8: import 79a317ca7ca0c536, chords 14, scale '', scales 0, verdict '', "
      "92adec7239a651c7, flags da3f7cd69f4ada87",
      "generated 9: import 7f5ae741bf9baf1d, chords 27, scale '', scales 0, verdict '', "
      "52f034f3dbc8dd7c, flags 1fa403e81dcaa691",
      "generated 10: import 3eb57b345b573efa, chords 18, scale '', scales 0, verdict '', "
      "2416dfe991b0206b, flags c4951327998b1b84",
      "generated 11: import eb6ad3630df097e6, chords 96, scale '', scales 0, verdict '', "
      "e6ee2dd3f88f95aa, flags af7705941cccec45",
      "generated 12: import 56a87d4c5f2242a8, chords 14, scale '', scales 0, verdict '', "
      "92adec7239a651c7, flags da3f7cd69f4ada87",
      "generated 13: import 99c8fcd0e6a7b073, chords 27, scale '', scales 0, verdict '', "
      "0e4f86a7252a6d55, flags 4e28105573f577e0",
      "generated 14: import 8d3703e13867df77, chords 19, scale '', scales 0, verdict '', "
      "70339c7396190dd0, flags 6c6586120a399bcd",
      "generated 15: import 6f549cb5a2cbfb8e, chords 8, scale '', scales 0, verdict '', "
      "6a36a98382ae5ac3, flags 07bf8a658baaddc0",
      "generated 16: import cdcd0a0ddb97e35f, chords 22, scale '', scales 0, verdict '', "
      "5b00bf9bacf7c86a, flags 3d095cacfd9d93b6",
  });
  // Reached even when the comparison fails, since ExpectFingerprints returns normally. Without it
  // later tests would run with no library.
  GlobalChordDatabase = chords;
  GlobalScaleDatabase = scales;
}

namespace {

// Large files, whose notes the import may count before it reads them: tracks
// of one channel and name in several chunks, a name that changes inside a
// chunk, channels interleaved in one chunk, running status with note-ons of
// velocity 0 as note-offs, and notes that never end.
std::vector<CorpusFile> LargeCorpus() {
  std::vector<CorpusFile> files;
  // One generator feeds both files, so a change in the draws of the first file also changes the
  // second.
  CorpusRandom r(99);
  std::vector<road::Event> conductor, first, second, mixed, drums, open;
  road::Tempo(conductor, 0, 500000);
  road::Name(first, "Piano");
  road::Name(second, "Piano");
  road::Name(mixed, "Mixed");
  // The key is drawn before the length in each of these loops.
  for (int i = 0; i < 3000; i++) {
    const int key = 40 + r.Next(40);
    road::Note(first, 0, i * 48, 40 + r.Next(50), key, 90);
  }
  // On channel 0 and named "Piano" like the chunk before, and starting again at tick 0, so its
  // notes lie in time among those of the first. Each lasts 50 of the 60 ticks to the next.
  for (int i = 0; i < 2000; i++) road::Note(second, 0, i * 60, 50, 50 + r.Next(30), 80);
  for (int i = 0; i < 3000; i++) {
    if (i == 2000) CorpusMarker(mixed, i * 40, "");  // a text event between the notes
    const int key = 30 + r.Next(60);
    // Channels 1 and 2 take turns. Notes start 40 ticks apart and last up to 129, so one can sound
    // on over the next three starts.
    road::Note(mixed, 1 + i % 2, i * 40, 30 + r.Next(100), key, 70);
  }
  // A track name event, FF 03, with the seven letters of "Strings". At tick 80001 it falls just
  // after note 2000 of the loop above, so the remaining 999 notes of that loop come after the new
  // name, as do the 1000 added below.
  road::Event rename{2000 * 40 + 1, {0xFF, 0x03, 7, 'S', 't', 'r', 'i', 'n', 'g', 's'}};
  mixed.push_back(rename);
  for (int i = 0; i < 1000; i++)
    road::Note(mixed, 1, 2000 * 40 + 2 + i * 40, 20, 60 + r.Next(12), 60);
  for (int i = 0; i < 4000; i++) road::Note(drums, 9, i * 24, 12, 35 + r.Next(20), 100);
  // Bare note-ons on channel 3. With 1500 of them on 128 keys, some key must be struck again while
  // its earlier note is still open.
  for (int i = 0; i < 1500; i++) open.push_back({i * 30, {0x93, uint8_t(r.Next(128)), 90}});
  files.push_back({"large, several chunks",
                   CorpusSong(1, 480, {conductor, first, second, mixed, drums, open})});

  // One chunk of sixteen channels, and a tail on channel 0 in running status.
  std::vector<road::Event> all;
  // Each channel gets a note every 160 ticks, and the longest lasts 64, so the notes of one
  // channel never overlap while those of different channels do.
  for (int i = 0; i < 9000; i++) {
    const int key = 36 + r.Next(60);
    road::Note(all, i % 16, i * 10, 25 + r.Next(40), key, 100);
  }
  smf::Bytes body;
  int64_t last = 0;
  // The body below is written by hand with the distance from event to event, which must not be
  // negative, so the events have to be in time order. A stable sort keeps events of the same tick
  // in the order they were made.
  std::stable_sort(all.begin(), all.end(),
                   [](const road::Event& a, const road::Event& b) { return a.tick < b.tick; });
  for (const road::Event& e : all) {
    road::PutVarLen(body, uint32_t(e.tick - last));
    body.insert(body.end(), e.bytes.begin(), e.bytes.end());
    last = e.tick;
  }
  // Its status byte 0x90 stays in force for all the events of the loop below, which carry none of
  // their own. An event with another status byte in between would change how they are read.
  body.insert(body.end(), {0x00, 0x90, 60, 100});
  for (int i = 0; i < 6000; i++) {
    const uint8_t key = uint8_t(40 + r.Next(50));
    // Two events without a status byte: at once, key on with velocity 90; 16 ticks later the same
    // key with velocity 0, which ends it. The 6000 rounds add 36000 bytes.
    body.insert(body.end(), {0x00, key, 90, 0x10, key, 0x00});
  }
  // The end-of-track event, written by hand because this body doesn't go through TrackChunk.
  body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
  files.push_back(
      {"large, format 0", smf::Join({smf::Header(0, 1, 96), smf::Chunk("MTrk", body)})});
  return files;
}

}  // namespace

// The import of large files, note for note.
TEST(MidiAnalysisCorpusTest, LargeImports) {
  std::vector<std::string> actual;
  for (const CorpusFile& file : LargeCorpus()) {
    // Keeps the corpus honest: if someone shortens the loops, this fails instead of the test
    // quietly running on small files.
    EXPECT_GT(file.bytes.size(), 64u * 1024u) << file.name;
    MidiFileImport import;
    road::Load(import, file.bytes);
    // The number of tracks stands in the text so that a change in how notes are grouped can be
    // told from a change in the notes. The format 0 file gives 16, one for each channel it uses.
    actual.push_back(std::string(file.name) + ": " + std::to_string(import.tracks.CountItems()) +
                     " tracks, " + ImportFingerprint(import));
  }
  // The renamed chunk keeps one track for each of its two channels: its
  // notes after the new name stay with those before it.
  const std::vector<std::string> expected = {
      "large, several chunks: 5 tracks, c3706aac35e36a77",
      "large, format 0: 16 tracks, 1a422b75415b5afd",
  };
  // The same form as in ExpectFingerprints, shown only when the lists differ.
  std::string wanted;
  for (const std::string& line : actual) wanted += "      \"" + line + "\",\n";
  EXPECT_EQ(actual, expected) << wanted;
}
