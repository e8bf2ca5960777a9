/*
 * Checks the MIDI extractors, which turn a Standard MIDI File into metadata columns and into a
 * blob holding the importer's record. Most tests build a small file in memory with Song or the smf
 * helpers, write it to a temporary folder and run the extractors on its path. Items runs the
 * metadata extractor, owns its result and looks values up by name. The column arithmetic is
 * checked directly through ComputeMidiColumns and again through whole files. Other tests cover
 * refused input, logging, outdated revisions, registration order and use from several threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "extractors/ExtractorRegistry.h"
#include "extractors/midi/MidiExtractors.h"
#include "filemanager/model/MetadataItem.h"
#include "framework/storage/PBuffer.h"
#include "music/composition/midifile/MidiChordAnalysis.h"
#include "music/midifile/MidiFileImport.h"
#include "tests/extractors/audio/AudioFileSupport.h"
#include "tests/music/composition/TempoMapFiles.h"
#include "tests/music/library/LibraryFixture.h"
#include "tests/music/midifile/SmfFixtures.h"

namespace {

using smf::Bytes;

// Delta time as a variable-length number.
void Delta(Bytes& out, uint32_t ticks) {
  // Five groups of 7 bits are enough for a 32-bit value.
  uint8_t bytes[5];
  int n = 0;
  // Groups are collected lowest first and then written in reverse; the lowest carries no top bit
  // because it ends the number. For example, 480 is 3 * 128 + 96 and comes out as 0x83 0x60.
  bytes[n++] = uint8_t(ticks & 0x7f);
  while (ticks >>= 7) bytes[n++] = uint8_t(0x80 | (ticks & 0x7f));
  while (n > 0) out.push_back(bytes[--n]);
}

// Appends a meta event. The length is written as a single byte, so data must stay below 128 bytes;
// a longer one would need a variable-length number of two bytes.
void Meta(Bytes& out, uint32_t delta, uint8_t type, const Bytes& data) {
  Delta(out, delta);
  out.insert(out.end(), {0xff, type, uint8_t(data.size())});
  out.insert(out.end(), data.begin(), data.end());
}

// The defaults describe 7680 ticks at 480 a quarter note: 16 quarters, which are 4 bars of 4/4 and
// last 8 seconds at 120 beats a minute.
struct SongShape {
  int32_t division = 480;
  uint8_t numerator = 4;
  uint8_t denominator_power = 2;  // 2^2 = 4
  int32_t bpm = 120;
  uint32_t note_end = 7680;  // ticks
  std::vector<std::string> markers;
  int32_t format = 1;
};

// A file of a conductor track (tempo, signature, markers) and one note
// track whose single note ends at `note_end`.
Bytes Song(const SongShape& s) {
  Bytes conductor;
  // The tempo event stores microseconds per quarter note in three bytes, highest first: 120 beats
  // a minute give 500000, or 07 A1 20. The division drops any remainder, so a tempo that does not
  // divide 60000000 would not read back exactly.
  const uint32_t micros = uint32_t(60000000 / s.bpm);
  Meta(conductor, 0, 0x51, {uint8_t(micros >> 16), uint8_t(micros >> 8), uint8_t(micros)});
  Meta(conductor, 0, 0x58, {s.numerator, s.denominator_power, 24, 8});
  for (const std::string& m : s.markers) Meta(conductor, 0, 0x06, Bytes(m.begin(), m.end()));
  Meta(conductor, 0, 0x2f, {});
  Bytes notes;
  Meta(notes, 0, 0x03, {'B', 'a', 's', 's'});
  Delta(notes, 0);
  notes.insert(notes.end(), {0x90, 40, 100});
  // The note starts at tick 0, so this delta is also the absolute end, and the end-of-track event
  // adds nothing to the length.
  Delta(notes, s.note_end);
  notes.insert(notes.end(), {0x80, 40, 0});
  Meta(notes, 0, 0x2f, {});
  return smf::Join({smf::Header(s.format, 2, s.division), smf::Chunk("MTrk", conductor),
                    smf::Chunk("MTrk", notes)});
}

// Runs the metadata extractor on construction and frees the items on destruction. It must not be
// copied, since both copies would free the same array.
struct Items {
  MetadataItem* items = nullptr;
  int32_t count = 0;
  int32_t result = -1;
  explicit Items(const std::string& path) {
    result = ExtractMidiMetadata(path.c_str(), &items, &count);
  }
  ~Items() { FreeMetadataItems(items, count); }
  const MetadataItem* Find(const char* name) const {
    for (int32_t i = 0; i < count; i++)
      if (!strcmp(items[i].name, name)) return &items[i];
    return nullptr;
  }
  // A missing item or a null text becomes "(none)", so a failed comparison shows a readable value
  // where a null pointer would crash.
  std::string Text(const char* name) const {
    const MetadataItem* item = Find(name);
    return item && item->value.text ? item->value.text : "(none)";
  }
};

}  // namespace

TEST(MidiExtractors, ColumnValuesFromSignatureDivisionAndLength) {
  // The denominator is the note value itself, 8 for an eighth, and not the power of two that the
  // file stores.
  struct Case {
    uint8_t numerator, denominator;
    int32_t division, length;
    double duration;
    const char* bars_beats;
    const char* bars_beats_ticks;
  };
  // Bars and beats count from 1, so an empty file stands at 1.1 and four full bars end at 5.1. In
  // the 20/8 case 25 quarters fill one bar of 20 and leave 5, which is 2.6.
  const Case cases[] = {
      {4, 4, 480, 7680, 8.0, "5.1", "5.1.000"},
      {6, 8, 96, 300, 2.0, "2.3", "2.1.012"},
      // A denominator that is no power of two counts quarter notes.
      {3, 3, 480, 480 * 7, 3.5, "3.2", "3.2.000"},
      // More than 16 a bar: quarter notes whatever the denominator.
      {20, 8, 480, 480 * 25, 12.5, "2.6", "2.6.000"},
      {20, 16, 480, 480 * 25, 12.5, "2.6", "2.6.000"},
      // 0 and anything above 127 count as 4.
      {0, 4, 480, 480 * 5, 2.5, "2.2", "2.2.000"},
      {200, 4, 480, 480 * 5, 2.5, "2.2", "2.2.000"},
      {2, 2, 480, 481, 1.0, "1.2", "1.1.001"},
      {4, 4, 480, 0, 0.0, "1.1", "1.1.000"},
  };
  for (const Case& c : cases) {
    // The tempo is fixed at 120, so each quarter note lasts half a second.
    const MidiColumns got =
        ComputeMidiColumns(c.numerator, c.denominator, c.division, c.length, 120);
    SCOPED_TRACE(std::to_string(c.numerator) + "/" + std::to_string(c.denominator) + " " +
                 std::to_string(c.length));
    EXPECT_DOUBLE_EQ(got.duration, c.duration);
    EXPECT_STREQ(got.bars_beats.Text(), c.bars_beats);
    EXPECT_STREQ(got.bars_beats_ticks.Text(), c.bars_beats_ticks);
  }
}

TEST(MidiExtractors, MetadataOfFiles) {
  audio_test::TempFolder temp;
  struct Case {
    const char* name;
    SongShape shape;
    int32_t count;
    const char* signature;
    double duration;
    const char* bars_beats;
    const char* bbt;
    const char* markers;
  };
  SongShape four;
  SongShape six;
  // The power 3 stands for an eighth, and the length repeats the 6/8 case of the direct test, so
  // file and formula must agree.
  six.division = 96, six.numerator = 6, six.denominator_power = 3, six.note_end = 300;
  SongShape marked = four;
  marked.markers = {"Intro", "Verse"};
  SongShape slow = four;
  // Half the tempo doubles the duration to 16 seconds and leaves the bar positions as they were.
  slow.bpm = 60, slow.format = 0;
  const Case cases[] = {
      {"four.mid", four, 8, "4/4", 8.0, "5.1", "5.1.000", nullptr},
      {"six.mid", six, 8, "6/8", 2.0, "2.3", "2.1.012", nullptr},
      {"marked.mid", marked, 9, "4/4", 8.0, "5.1", "5.1.000", "Intro, Verse"},
      {"slow.midi", slow, 8, "4/4", 16.0, "5.1", "5.1.000", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = temp.File(c.name);
    audio_test::WriteAll(path, Song(c.shape));
    Items items(path);
    ASSERT_EQ(items.result, 0);
    // Stops the test on a wrong count, because the loop below uses the count to index the nine
    // expected names. Markers comes last and is present just when the file has some, hence 8 or 9
    // items.
    ASSERT_EQ(items.count, c.count);
    const char* order[] = {"Signature", "Tempo",      "Tracks",           "Format", "Scale",
                           "Duration",  "Bars.Beats", "Bars.Beats.Ticks", "Markers"};
    for (int32_t i = 0; i < items.count; i++) EXPECT_STREQ(items.items[i].name, order[i]);
    EXPECT_EQ(items.Text("Signature"), c.signature);
    EXPECT_DOUBLE_EQ(items.Find("Tempo")->value.real, double(c.shape.bpm));
    // Counts the chunks of the file, so the conductor track without notes is included.
    EXPECT_EQ(items.Find("Tracks")->value.integer, 2);
    EXPECT_EQ(items.Find("Format")->value.integer, c.shape.format);
    // A single note is not enough to name a scale.
    EXPECT_EQ(items.Text("Scale"), "-");
    EXPECT_EQ(items.Find("Duration")->kind, 67);
    EXPECT_DOUBLE_EQ(items.Find("Duration")->value.real, c.duration);
    EXPECT_EQ(items.Text("Bars.Beats"), c.bars_beats);
    EXPECT_EQ(items.Text("Bars.Beats.Ticks"), c.bbt);
    if (c.markers) {
      EXPECT_EQ(items.Text("Markers"), c.markers);
    }
  }
}

// The scale of the chord analysis: C, F and G triads in C major. The
// extractor reads no chords from markers ("Am" here names a section).
TEST(MidiExtractors, ScaleFromChordAnalysis) {
  LibraryFixture library;
  // The flag is global, so its value is kept here and put back at the end of the test. It is set
  // to 1 to show that the extractor switches it off.
  const uint8_t saved = ChordsFromMarkers.load();
  ChordsFromMarkers = 1;
  audio_test::TempFolder temp;
  Bytes notes;
  Meta(notes, 0, 0x06, {'A', 'm'});
  const int chords[3][3] = {{60, 64, 67}, {65, 69, 72}, {67, 71, 74}};
  for (const auto& chord : chords) {
    for (int key : chord) {
      Delta(notes, 0);
      notes.insert(notes.end(), {0x90, uint8_t(key), 100});
    }
    // The first release carries the whole wait of 384 ticks, 4 quarters at 96, and the other two
    // follow at delta 0. Each chord therefore ends at once and the next starts on the same tick.
    for (int k = 0; k < 3; k++) {
      Delta(notes, k == 0 ? 384 : 0);
      notes.insert(notes.end(), {0x80, uint8_t(chord[k]), 0});
    }
  }
  Meta(notes, 0, 0x2f, {});
  const std::string path = temp.File("cfg.mid");
  audio_test::WriteAll(path, smf::Join({smf::Header(0, 1, 96), smf::Chunk("MTrk", notes)}));
  Items items(path);
  ASSERT_EQ(items.result, 0);
  EXPECT_EQ(items.Text("Scale"), "C Major");
  EXPECT_EQ(ChordsFromMarkers.load(), 0);
  ChordsFromMarkers = saved;
}

// A file of only a header has no notes to find a scale in.
TEST(MidiExtractors, HeaderOnlyFileHasNoScale) {
  LibraryFixture library;
  audio_test::TempFolder temp;
  const std::string path = temp.File("header.mid");
  audio_test::WriteAll(path, smf::Header(0, 0, 96));
  Items items(path);
  ASSERT_EQ(items.result, 0);
  EXPECT_EQ(items.Text("Scale"), "-");
}

// Files with tempo and signature maps: the playing time sums the map over
// the quarter notes rounded up, bars count through the signatures, and the
// Tempo and Signature columns name the last events.
TEST(MidiExtractors, ColumnsFollowTheTempoAndSignatureMaps) {
  audio_test::TempFolder temp;
  for (const tempomap::MapFile& f : tempomap::Files()) {
    SCOPED_TRACE(f.what);
    const std::string path = temp.File("map.mid");
    audio_test::WriteAll(path, tempomap::Bytes(f));
    Items items(path);
    ASSERT_EQ(items.result, 0);
    EXPECT_NEAR(items.Find("Duration")->value.real, tempomap::Duration(f), 0.001);
    EXPECT_EQ(items.Text("Bars.Beats"), f.bars_beats);
    EXPECT_EQ(items.Text("Bars.Beats.Ticks"), f.bars_beats_ticks);
    MidiFileImport import;
    // Each call to Bytes makes a temporary that lives until the end of this statement, so the
    // pointer is valid for as long as LoadBytes runs.
    ASSERT_EQ(import.LoadBytes(tempomap::Bytes(f).data(), int64_t(tempomap::Bytes(f).size())), kOk);
    EXPECT_FLOAT_EQ(float(items.Find("Tempo")->value.real), import.tempo);
    // With one tempo from tick 0 the map has nothing to add, so the result is compared exactly
    // below and not within the 0.001 allowed above.
    if (f.tempi.size() == 1 && f.tempi[0].tick == 0) {
      // One tempo: the single-tempo formula's value, unchanged.
      import.ClassifyTracks();
      const MidiColumns single = ComputeMidiColumns(import.numerator, import.denominator,
                                                    import.division, import.length, import.tempo);
      EXPECT_EQ(items.Find("Duration")->value.real, single.duration);
    }
  }
  // The Tempo column keeps the last tempo event in file order.
  const tempomap::MapFile three = tempomap::Files()[2];
  MidiFileImport import;
  import.LoadBytes(tempomap::Bytes(three).data(), int64_t(tempomap::Bytes(three).size()));
  // 333333 microseconds a quarter note are about 180 beats a minute.
  EXPECT_FLOAT_EQ(import.tempo, float(60000000.0 / 333333));
}

// Both extractors are past revision 1: records stored by revision 1 are out
// of date, and a revision-1 import record is refused.
TEST(MidiExtractors, RevisionOneCachesAreExtractedAgain) {
  // The table ends with an entry whose name is null. The upper 16 bits of a signature hold the
  // revision: 0x30000 gives 3.
  for (const ExtractorDescriptor* d = GetMidiExtractors(); d->name != nullptr; d++)
    EXPECT_GE(uint32_t(ExtractorSignature(d)) >> 16, 2u) << d->name;
  // Builds the start of an import record by hand: the tag, then revision 1, then plain values for
  // the fields behind it.
  PBuffer old;
  old.WriteInt32(int32_t(kMidiImportTag));
  old.WriteInt32(1);
  old.WriteFloat(120.0f);
  for (int i = 0; i < 4; i++) old.WriteUInt8(4);
  for (int i = 0; i < 5; i++) old.WriteInt32(i == 0 ? 96 : 0);
  PBuffer in(old.Data(), old.Position());
  MidiFileImport import;
  EXPECT_EQ(import.Read(in), kError);
}

// Division 0, other files and the stop byte: nothing.
TEST(MidiExtractors, RefusedFiles) {
  audio_test::TempFolder temp;
  SongShape zero;
  zero.division = 0;
  const std::string no_division = temp.File("zero.mid");
  audio_test::WriteAll(no_division, Song(zero));
  const std::string text = temp.File("text.mid");
  audio_test::WriteAll(text, {'h', 'e', 'l', 'l', 'o'});
  for (const std::string& path : {no_division, text, temp.File("missing.mid")}) {
    Items items(path);
    EXPECT_EQ(items.result, -1) << path;
    void* blob = nullptr;
    int32_t size = 0;
    EXPECT_EQ(ExtractMidiContent(path.c_str(), &blob, &size, nullptr), -1) << path;
    EXPECT_EQ(blob, nullptr);
  }
  const std::string good = temp.File("good.mid");
  audio_test::WriteAll(good, Song(SongShape()));
  // A nonzero stop byte makes even a good file return -1. The pointer to it may be null, as in the
  // calls above.
  const uint8_t stop = 1;
  void* blob = nullptr;
  int32_t size = 0;
  EXPECT_EQ(ExtractMidiContent(good.c_str(), &blob, &size, &stop), -1);
  EXPECT_EQ(blob, nullptr);
}

// While logging is on, both extractors write one line to the program log as
// they start on a file, before they read it: a damaged file is traced too.
// While it is off, none.
TEST(MidiExtractors, TraceTheirStartWhileLoggingIsOn) {
  audio_test::TempFolder temp;
  const std::string song = temp.File("a song.mid");
  const std::string damaged = temp.File("damaged.mid");
  audio_test::WriteAll(song, Song(SongShape()));
  audio_test::WriteAll(damaged, {'M', 'T', 'h', 'd', 0, 0});
  const std::string log = temp.File("Documents/QuorlLog.txt");
  // Content extraction is finished in its own statement before metadata starts, which fixes the
  // order of the log lines; as two arguments of one call their order would be open.
  auto extract = [](const std::string& path) {
    void* blob = nullptr;
    int32_t size = 0;
    const int32_t content = ExtractMidiContent(path.c_str(), &blob, &size, nullptr);
    free(blob);
    return std::make_pair(content, Items(path).result);
  };
  {
    audio_test::LoggingInto logging(temp.File("Documents"));
    EXPECT_EQ(extract(song), std::make_pair(0, 0));
    EXPECT_EQ(extract(damaged), std::make_pair(-1, -1));
    EXPECT_EQ(
        audio_test::LoggedLines(log),
        (std::vector<std::string>{
            "ExtractMIDIContent " + song + "...", "ExtractMIDIMetadata " + song + "...",
            "ExtractMIDIContent " + damaged + "...", "ExtractMIDIMetadata " + damaged + "..."}));
    // Extracts once more with logging off while the log is still set up, so the count of 4 below
    // proves that no line was added.
    SetLoggingEnabled(false);
    extract(song);
  }
  EXPECT_EQ(audio_test::LoggedLines(log).size(), 4u);
}

// The blob holds the importer's record; read back, it writes the same bytes.
TEST(MidiExtractors, BlobRoundTripIsByteIdentical) {
  // The blob starts with a 4-byte code and a 4-byte length n, followed by n bytes of record, so
  // its size is n + 8.
  audio_test::TempFolder temp;
  SongShape shape;
  shape.markers = {"Intro"};
  const std::string path = temp.File("song.mid");
  audio_test::WriteAll(path, Song(shape));
  void* blob = nullptr;
  int32_t size = 0;
  ASSERT_EQ(ExtractMidiContent(path.c_str(), &blob, &size, nullptr), 0);
  const auto* bytes = static_cast<const uint8_t*>(blob);
  uint32_t code;
  int32_t n;
  std::memcpy(&code, bytes, 4);
  std::memcpy(&n, bytes + 4, 4);
  EXPECT_EQ(code, kBlobMidi);
  EXPECT_EQ(size, n + 8);
  MidiFileImport import;
  ASSERT_EQ(ReadMidiBlob(bytes, size_t(size), &import), 0);
  // The file has two track chunks, but the conductor track has no notes and does not appear in the
  // importer's list.
  EXPECT_EQ(import.tracks.CountItems(), 1);
  EXPECT_STREQ(import.tracks.ItemAt(0)->name.Text(), "Bass");
  PBuffer again;
  ASSERT_EQ(import.Write(again), kOk);
  // The lengths are compared first, as the memcmp after it reads n bytes from both buffers.
  ASSERT_EQ(again.Position(), n);
  EXPECT_EQ(std::memcmp(again.Data(), bytes + 8, size_t(n)), 0);
  // A blob whose length does not match its record is refused.
  std::vector<uint8_t> cut(bytes, bytes + size - 1);
  // One byte too few and one too many must both fail, so the stored length has to match the data
  // exactly.
  EXPECT_EQ(ReadMidiBlob(cut.data(), cut.size(), &import), -1);
  std::vector<uint8_t> longer(bytes, bytes + size);
  longer.push_back(0);
  EXPECT_EQ(ReadMidiBlob(longer.data(), longer.size(), &import), -1);
  free(blob);
}

// The MIDI entries come from the function passed in and must take their place inside the built-in
// list, not at its end. Each check builds on the index before it, so the four extractors have to
// stand directly one after another.
TEST(MidiExtractors, RegisteredBetweenImageAndSvg) {
  TList<ExtractorDescriptor> list;
  AppendBuiltInExtractors(list, GetMidiExtractors);
  int32_t image = -1, midi = -1, meta = -1, svg = -1;
  for (int32_t i = 0; i < list.CountItems(); i++) {
    const std::string name = list.ItemAt(i)->name;
    if (name == "Image Metadata Extractor") image = i;
    if (name == "MIDI Extractor") midi = i;
    if (name == "MIDI Metadata Extractor") meta = i;
    if (name == "SVG Extractor") svg = i;
  }
  EXPECT_EQ(midi, image + 1);
  EXPECT_EQ(meta, midi + 1);
  EXPECT_EQ(svg, meta + 1);
  EXPECT_EQ(list.ItemAt(midi)->kind, kExtractorContent);
  EXPECT_EQ(list.ItemAt(meta)->kind, kExtractorMetadata);
  EXPECT_STREQ(list.ItemAt(meta)->masks, "*.mid;*.midi;*.smf");
}

// Eight workers extracting at once, each with its own importer (run under
// ThreadSanitizer too).
TEST(MidiExtractors, EightWorkersExtractTogether) {
  audio_test::TempFolder temp;
  std::vector<std::string> paths;
  for (int i = 0; i < 8; i++) {
    // Each file gets its own length and marker, so a value that leaked from one worker to another
    // would show. File 3 has 7 quarters and must read 2.4 and "M3".
    SongShape shape;
    shape.note_end = 480 * uint32_t(4 + i);
    shape.markers = {"M" + std::to_string(i)};
    paths.push_back(temp.File("song" + std::to_string(i) + ".mid"));
    audio_test::WriteAll(paths.back(), Song(shape));
  }
  // Workers count mismatches in an atomic, and the single assertion runs on the main thread after
  // all have been joined.
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < 8; w++)
    workers.emplace_back([&, w] {
      for (int round = 0; round < 20; round++) {
        // Each worker begins with a different file and moves on by one each round, so 20 rounds
        // take it through all eight at least twice. The workers do not wait for each other, so two
        // may also read the same file at once.
        const int i = (w + round) % 8;
        Items items(paths[size_t(i)]);
        const MidiColumns expect = ComputeMidiColumns(4, 4, 480, 480 * (4 + i), 120);
        if (items.result != 0 || items.Text("Bars.Beats") != expect.bars_beats.Text() ||
            items.Text("Markers") != "M" + std::to_string(i))
          wrong++;
        void* blob = nullptr;
        int32_t size = 0;
        if (ExtractMidiContent(paths[size_t(i)].c_str(), &blob, &size, nullptr) != 0) wrong++;
        free(blob);
      }
    });
  // The lambdas hold references to the paths and the counter, so the threads must end before these
  // go out of scope.
  for (std::thread& t : workers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}
