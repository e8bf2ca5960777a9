/*
 * Feeds hand-built Standard MIDI File bytes to MidiFileImport and checks the tracks, notes, tempo
 * and signature maps, markers and messages that come out. Loading pairs note-ons with note-offs
 * and splits chunks into tracks; ClassifyTracks then works out labels and note statistics. Write
 * and Read carry an import through a PBuffer record, whose position must be set back to 0 between
 * the two. Helpers build chunks and reduce imports to short strings, so most tests are tables of
 * bytes and expected text. The later tests cover file loading in blocks, damaged records, extreme
 * positions, and memory and state used across threads.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/midifile/MidiFileImport.h"
#include "tests/music/midifile/SmfFixtures.h"
#include "tests/platform/TemporaryFolder.h"

using smf::Bytes;
using smf::Chunk;
using smf::Header;
using smf::Join;

namespace {

// One format-1 file of the given tracks (bodies), at a division.
Bytes File(int division, std::initializer_list<Bytes> bodies, int format = 1) {
  // The header's track count is taken from the bodies, so it matches the chunks that follow.
  Bytes out = Header(format, int(bodies.size()), division);
  for (const Bytes& b : bodies) {
    Bytes c = Chunk("MTrk", b);
    out.insert(out.end(), c.begin(), c.end());
  }
  return out;
}

// Builds a text meta event at delta time 0: type 3 names a track, 4 an instrument and 6 a marker.
// The length is written as one byte, so the text has to stay under 128 characters.
Bytes Name(int type, const char* text) {
  Bytes b = {0x00, 0xFF, uint8_t(type), uint8_t(strlen(text))};
  b.insert(b.end(), text, text + strlen(text));
  return b;
}

// "position+length" of every note of a track.
std::string Notes(const MidiImportTrack* t) {
  std::string s;
  for (int32_t i = 0; i < t->notes.CountItems(); i++) {
    const MidiImportNote& n = t->notes.Items()[i];
    s += (i ? " " : "") + std::to_string(n.note) + "@" + std::to_string(n.position) + "+" +
         std::to_string(n.length);
  }
  return s;
}

// Tracks as "channel name label: notes" lines.
std::string Summary(MidiFileImport& import) {
  import.ClassifyTracks();
  std::string s;
  for (int32_t i = 0; i < import.tracks.CountItems(); i++) {
    const MidiImportTrack* t = import.tracks.ItemAt(i);
    s += std::to_string(t->channel) + " " + t->name.Text() + " " + t->label.Text() + ": " +
         Notes(t) + "\n";
  }
  return s;
}

// Ignores the load status, so a case is judged by the tracks that were made, not by whether the
// load succeeded.
std::string Import(const Bytes& file) {
  MidiFileImport import;
  import.LoadBytes(file.data(), int64_t(file.size()));
  return Summary(import);
}

}  // namespace

// The bytes run as delta time, status, key and velocity; 0x10, 0x30 and 0x60 are 16, 48 and 96
// ticks. The summaries pin how tracks are told apart: a chunk is split by channel, chunks with the
// same name and channel share a track, and unnamed chunks stay separate. "Track" is the name of a
// track that got none.
TEST(MidiFileImport, NotesTracksAndLabels) {
  struct Case {
    const char* what;
    Bytes file;
    const char* summary;
  };
  // A note-off on the note-on's own tick still gives a length, 1 tick at division 96 and 2 at 480,
  // because length 0 marks a note that never ended. Channel 9 is labelled percussion either way;
  // elsewhere a track of unended notes is "Probably percussion". One overlap, such as 60 and 64
  // both starting at 0, still counts as monophonic, and the second overlap tips the track to
  // polyphonic.
  const Case cases[] = {
      {"velocity 0 ends the held note", File(96, {{0x00, 0x90, 60, 64, 0x30, 0x90, 60, 0}}),
       "0 Track Monophonic: 60@0+48\n"},
      {"two note-ons on a key: the first keeps length 0",
       File(96, {{0x00, 0x90, 60, 64, 0x10, 0x90, 60, 70, 0x10, 0x80, 60, 0}}),
       "0 Track Monophonic: 60@0+0 60@16+16\n"},
      {"a same-tick note-off at division 96", File(96, {{0x00, 0x90, 60, 64, 0x00, 0x80, 60, 0}}),
       "0 Track Monophonic: 60@0+1\n"},
      {"a same-tick note-off at division 480", File(480, {{0x00, 0x90, 60, 64, 0x00, 0x80, 60, 0}}),
       "0 Track Monophonic: 60@0+2\n"},
      {"unended drums on channel 9", File(96, {{0x00, 0x99, 36, 100, 0x30, 0x99, 38, 100}}),
       "9 Track Percussion: 36@0+0 38@48+0\n"},
      {"unended notes elsewhere", File(96, {{0x00, 0x92, 36, 100, 0x30, 0x92, 38, 100}}),
       "2 Track Probably percussion: 36@0+0 38@48+0\n"},
      {"ended notes on channel 9", File(96, {{0x00, 0x99, 36, 100, 0x30, 0x89, 36, 0}}),
       "9 Track Percussion: 36@0+48\n"},
      {"one long overlap stays monophonic",
       File(96, {{0x00, 0x90, 60, 64, 0x00, 0x90, 64, 64, 0x60, 0x80, 60, 0,
                  0x00, 0x80, 64, 0,  0x00, 0x90, 67, 64, 0x60, 0x80, 67, 0}}),
       "0 Track Monophonic: 60@0+96 64@0+96 67@96+96\n"},
      {"a second overlap makes it polyphonic",
       File(96, {{0x00, 0x90, 60, 64, 0x00, 0x90, 64, 64, 0x00, 0x90, 67, 64,
                  0x60, 0x80, 60, 0,  0x00, 0x80, 64, 0,  0x00, 0x80, 67, 0}}),
       "0 Track Polyphonic: 60@0+96 64@0+96 67@0+96\n"},
      {"format 0 on channels 0, 1 and 9 gives three tracks",
       File(96, {{0x00, 0x90, 60,   64, 0x00, 0x91, 48,   64, 0x00, 0x99, 36,   64, 0x60, 0x80, 60,
                  0,    0x00, 0x81, 48, 0,    0x00, 0x90, 62, 64,   0x60, 0x80, 62, 0}},
            0),
       "0 Track Monophonic: 60@0+96 62@96+96\n1 Track Monophonic: 48@0+96\n"
       "9 Track Percussion: 36@0+0\n"},
      {"format 0 with a track name",
       File(96, {Join({Name(3, "Band"), {0x00, 0x90, 60, 64, 0x00, 0x91, 48, 64}})}, 0),
       "0 Band Probably percussion: 60@0+0\n1 Band Probably percussion: 48@0+0\n"},
      {"meta 0x04 renames a track named Track",
       File(96, {Join({{0x00, 0x90, 60, 64, 0x60, 0x80, 60, 0}, Name(4, "Piano")})}),
       "0 Piano Monophonic: 60@0+96\n"},
      {"two source tracks on one channel stay apart, named ones share",
       File(96, {Join({Name(3, "Lead"), {0x00, 0x90, 60, 64, 0x60, 0x80, 60, 0}}),
                 Join({Name(3, "Pad"), {0x00, 0x90, 48, 64, 0x60, 0x80, 48, 0}}),
                 Join({Name(3, "Lead"), {0x60, 0x90, 62, 64, 0x60, 0x80, 62, 0}})}),
       "0 Lead Monophonic: 60@0+96 62@96+96\n0 Pad Monophonic: 48@0+96\n"},
      {"notes held across a new name end in their tracks",
       File(96, {Join({Name(3, "A"),
                       {0x00, 0x90, 60, 64, 0x00, 0x91, 48, 64},
                       Name(3, "B"),
                       {0x10, 0x81, 48, 0, 0x00, 0x80, 60, 0}})}),
       "0 A Monophonic: 60@0+16\n1 A Monophonic: 48@0+16\n"},
      {"note bytes of 128 and more are ignored",
       File(96,
            {{0x00, 0x90, 0xC8, 64, 0x10, 0x80, 0xFF, 0, 0x00, 0x90, 60, 64, 0x10, 0x80, 60, 0}}),
       "0 Track Monophonic: 60@16+16\n"},
  };
  // Each failure prints the case's name, since the summaries alone look much alike.
  for (const Case& c : cases) EXPECT_EQ(Import(c.file), c.summary) << c.what;
}

namespace {

// A track chunk of one-beat-sixth notes, the i-th on channels[i % size],
// with a track name before note `name_at` (none when name_at < 0), and
// what each of its channels should import to, in order of first use.
struct SplitChunk {
  Bytes body;
  std::vector<std::pair<int, std::string>> expected;  // channel, Notes()
};

// Note i starts at tick i * 16, exactly where the note before it ends, because every delta before
// a note-on is 0 and every note lasts 16 ticks. Keys stay within 36 to 83 and run through 48
// different values before repeating, so a misplaced note shows: note 5 has key 36 + 35 = 71 and
// starts at 80.
SplitChunk Interleaved(int count, std::vector<int> channels, int name_at = -1,
                       const char* name = "Lead") {
  SplitChunk c;
  for (int i = 0; i < count; i++) {
    // The name event goes in front of note name_at; 0 therefore names the chunk before its first
    // note, and 3 after three notes have already made tracks.
    if (i == name_at) c.body = Join({c.body, Name(3, name)});
    const int channel = channels[size_t(i) % channels.size()];
    const uint8_t key = uint8_t(36 + (i * 7) % 48);
    Bytes note = {0x00, uint8_t(0x90 | channel), key, 64, 0x10, uint8_t(0x80 | channel), key, 0};
    c.body.insert(c.body.end(), note.begin(), note.end());
    auto slot = std::find_if(c.expected.begin(), c.expected.end(),
                             [channel](const auto& e) { return e.first == channel; });
    // A channel gets its slot at its first note, so {2, 0, 0, 9, ...} expects the order 2, 0, 9.
    // The iterator is taken from insert because growing the vector invalidates the old one.
    if (slot == c.expected.end()) slot = c.expected.insert(c.expected.end(), {channel, ""});
    slot->second += (slot->second.empty() ? "" : " ") + std::to_string(key) + "@" +
                    std::to_string(i * 16) + "+16";
  }
  return c;
}

}  // namespace

// However a chunk interleaves its channels, and whether or when it is
// named, each of its channels imports to one track.
TEST(MidiFileImport, InterleavedChannelsOfAChunkGiveOneTrackEach) {
  struct Case {
    const char* what;
    std::vector<SplitChunk> chunks;
    int format;
  };
  // The patterns keep the importer from relying on the last used track or on a fixed rotation of
  // channels. The two chunks on the same channels expect four tracks, 0 and 1 from the first and
  // then 1 and 0 from the second, with times starting at 0 in both.
  const Case cases[] = {
      {"unnamed, two channels alternating", {Interleaved(3000, {0, 1})}, 1},
      {"unnamed, three channels in turn", {Interleaved(300, {0, 1, 2})}, 1},
      {"unnamed, three channels out of turn", {Interleaved(300, {2, 0, 0, 9, 2, 9, 9, 0})}, 1},
      {"named after the first notes", {Interleaved(300, {0, 1}, 3)}, 1},
      {"named before the notes", {Interleaved(300, {0, 1}, 0)}, 1},
      {"two unnamed chunks on the same channels stay apart",
       {Interleaved(200, {0, 1}), Interleaved(200, {1, 0})},
       1},
      {"format 0, unnamed", {Interleaved(300, {0, 1, 2})}, 0},
  };
  for (const Case& c : cases) {
    Bytes file = Header(c.format, int(c.chunks.size()), 96);
    std::vector<std::pair<int, std::string>> expected;
    for (const SplitChunk& chunk : c.chunks) {
      Bytes b = Chunk("MTrk", chunk.body);
      file.insert(file.end(), b.begin(), b.end());
      // Expected tracks are joined chunk by chunk, the order in which the importer must create
      // them.
      expected.insert(expected.end(), chunk.expected.begin(), chunk.expected.end());
    }
    MidiFileImport import;
    ASSERT_EQ(import.LoadBytes(file.data(), int64_t(file.size())), kOk) << c.what;
    EXPECT_EQ(import.tracks.CountItems(), int32_t(expected.size())) << c.what;
    // The loop below indexes expected by track number, so a wrong count ends the case here instead
    // of reading past the vector.
    if (import.tracks.CountItems() != int32_t(expected.size())) continue;
    for (int32_t i = 0; i < import.tracks.CountItems(); i++) {
      const MidiImportTrack* t = import.tracks.ItemAt(i);
      EXPECT_EQ(t->channel, expected[size_t(i)].first) << c.what << ", track " << i;
      EXPECT_EQ(Notes(t), expected[size_t(i)].second) << c.what << ", track " << i;
    }
  }
}

TEST(MidiFileImport, HeaderTempoSignatureMarkersAndMessages) {
  // The first chunk holds tempo 0x07A120 = 500000 microseconds a quarter, the signature 6 over 2
  // to the power 3, the marker "Verse", and tempo 0x0F4240 = 1000000 at tick 96. The second has
  // three program changes on channel 3, one note of 96 ticks, and a stray 0xF3 where an event
  // should start.
  Bytes file = File(480, {{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04,
                           0x06, 0x03, 0x18, 0x08, 0x00, 0xFF, 0x06, 0x05, 'V',  'e',  'r',
                           's',  'e',  0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40},
                          {0x00, 0xC3, 0x05, 0x00, 0xC3, 0x07, 0x00, 0xC3, 0x08, 0x00, 0x93, 60, 64,
                           0x60, 0x83, 60, 0, 0x00, 0xF3}});
  MidiFileImport import;
  ASSERT_EQ(import.LoadBytes(file.data(), int64_t(file.size())), kOk);
  import.ClassifyTracks();
  EXPECT_FLOAT_EQ(import.tempo, 60.0f);  // the later tempo wins
  // Both stay in the map, at their ticks.
  ASSERT_EQ(import.tempo_changes.CountItems(), 2);
  EXPECT_EQ(import.tempo_changes[0].position, 0);
  EXPECT_EQ(import.tempo_changes[0].microseconds, 500000);
  EXPECT_EQ(import.tempo_changes[1].position, 96);
  EXPECT_EQ(import.tempo_changes[1].microseconds, 1000000);
  ASSERT_EQ(import.signature_changes.CountItems(), 1);
  EXPECT_EQ(import.signature_changes[0].numerator, 6);
  EXPECT_EQ(import.signature_changes[0].denominator, 8);
  EXPECT_EQ(import.numerator, 6);
  EXPECT_EQ(import.denominator, 8);
  EXPECT_EQ(import.format, 1);
  EXPECT_EQ(import.header_track_count, 2);
  EXPECT_EQ(import.division, 480);
  EXPECT_TRUE(import.IsValid());
  ASSERT_EQ(import.markers.CountItems(), 1);
  EXPECT_EQ(import.markers[0].position, 0);
  EXPECT_STREQ(import.markers[0].text.Text(), "Verse");
  // The first chunk has no notes and makes no track.
  ASSERT_EQ(import.tracks.CountItems(), 1);
  const MidiImportTrack* t = import.tracks.ItemAt(0);
  // The first program change is the one kept; the later 7 and 8 only set the flag.
  EXPECT_EQ(t->program, 5);
  EXPECT_EQ(t->multiple_programs, 1);
  // Two surplus program changes give one message for the channel, and the stray byte adds a line
  // without failing the load.
  EXPECT_STREQ(import.messages.Text(),
               "Multiple program changes in channel #3!\nunexpected byte: 0xf3");
  // The end of the last note, in ticks.
  EXPECT_EQ(import.length, 96);
  EXPECT_EQ(t->first_beat, 0);
  EXPECT_EQ(t->end_beat, 256);  // 96 of 480 ticks is a fifth of a beat, rounded up
  EXPECT_EQ(t->pitch_count, 1);
  EXPECT_EQ(t->lowest_note, 60);
  EXPECT_EQ(t->highest_note, 60);

  MidiFileImport tempo_only;
  // 500000 microseconds a quarter is 60000000 / 500000 = 120 BPM, and it is taken even from a file
  // without notes.
  Bytes one = File(96, {{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}});
  tempo_only.LoadBytes(one.data(), int64_t(one.size()));
  EXPECT_FLOAT_EQ(tempo_only.tempo, 120.0f);
}

TEST(MidiFileImport, DivisionZeroAndTimeCodeDivisions) {
  // Division 0: no beats can be counted, only the counts and the label.
  MidiFileImport zero;
  Bytes file = File(0, {{0x00, 0x90, 60, 64, 0x00, 0x80, 60, 0, 0x00, 0x90, 62, 64}});
  zero.LoadBytes(file.data(), int64_t(file.size()));
  // The load still keeps the notes, but an import whose division is 0 does not count as valid.
  EXPECT_FALSE(zero.IsValid());
  zero.ClassifyTracks();
  const MidiImportTrack* t = zero.tracks.ItemAt(0);
  EXPECT_EQ(t->pitch_count, 2);
  // Figures that would need a division by the ticks a quarter stay 0 instead.
  EXPECT_EQ(t->onset_density, 0.0f);
  EXPECT_EQ(t->average_length, 0.0f);
  EXPECT_EQ(zero.end_beat, 0);
  EXPECT_STREQ(t->label.Text(), "Probably percussion");

  MidiImportTrack empty;
  // Without notes the label is settled before the division of 0 could matter.
  empty.Classify(0);
  EXPECT_STREQ(empty.label.Text(), "Empty");

  // 25 frames of 40 ticks is 1000 ticks a second: 500 a quarter at 120 BPM,
  // 1000 at 60 BPM (the file's tempo, wherever it comes).
  struct Case {
    Bytes tempo_event;
    int32_t division;
  };
  const Case cases[] = {{{}, 500}, {{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}, 1000}};
  for (const Case& c : cases) {
    Bytes body = c.tempo_event;
    body.insert(body.end(), {0x00, 0x90, 60, 64, 0x00, 0x80, 60, 0});
    // The header word 0xE728 is a time-code division: its high byte 0xE7 is -25 as a signed byte,
    // for 25 frames a second, and its low byte 0x28 is 40 ticks a frame.
    Bytes f = Join({Header(1, 1, 0xE728), Chunk("MTrk", body)});
    MidiFileImport smpte;
    smpte.LoadBytes(f.data(), int64_t(f.size()));
    EXPECT_EQ(smpte.division, c.division);
    EXPECT_TRUE(smpte.IsValid());
  }
}

// A time-code file's ticks a quarter are whole, at least one, and held
// where the tempo made of them is one the engine plays (999 BPM at most)
// and a tempo meta holds (24 bits): whatever is taken, the one tempo is
// the division's, so a tick lasts what its frames say, and the record
// keeps that tempo.
TEST(MidiFileImport, TimeCodeTicksCountRealTimeWhateverTheDivision) {
  // A quarter lasts division / ticks_per_second seconds, which ties the last three columns
  // together: 14 ticks at 24 a second make 583333 microseconds. The importer may adjust the
  // division, but then has to adjust the tempo with it.
  struct Case {
    int division_word;
    int32_t file_microseconds;  // 0: no tempo event
    int32_t ticks_per_second;
    int32_t division;
    int32_t microseconds;
  };
  // For 0xE2FF, 30 frames of 255 ticks make 7650 ticks a second. A 16-second quarter would need
  // 122400 ticks, so the division stops at 65535 and the tempo becomes 65535 / 7650 = 8.566667
  // seconds. For 0x80FF, 32640 ticks a second at 60 ms give 1958; 1960 still plays at about 999.2
  // BPM, so 1961 is the first that fits.
  const Case cases[] = {
      {0xE728, 0, 1000, 500, 500000},            // exact: as written
      {0xE801, 571429, 24, 14, 583333},          // 13.71 rounded
      {0xE2FF, 16000000, 7650, 65535, 8566667},  // 122400 capped
      {0xE801, 60000, 24, 2, 83333},             // 1.44 would play at 1440 BPM
      {0x80FF, 60000, 32640, 1961, 60080},       // 1958 would play above 999 BPM
      {0xFF01, 0xFFFFFF, 1, 16, 16000000},       // 17 would not fit a tempo meta
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.division_word);
    Bytes body;
    const uint32_t us = uint32_t(c.file_microseconds);
    // Writes the tempo as three big-endian bytes; with 0 the event is left out and the importer
    // falls back on 120 BPM.
    if (us > 0) body = {0x00, 0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)};
    body.insert(body.end(), {0x00, 0x90, 60, 64, 0x01, 0x80, 60, 0});
    const Bytes file = Join({Header(0, 1, c.division_word), Chunk("MTrk", body)});
    MidiFileImport import;
    ASSERT_EQ(import.LoadBytes(file.data(), int64_t(file.size())), kOk);
    EXPECT_TRUE(import.IsValid());
    EXPECT_EQ(import.division, c.division);
    // The file's tempo and the adjusted one do not stand side by side: one entry remains.
    ASSERT_EQ(import.tempo_changes.CountItems(), 1);
    EXPECT_EQ(import.tempo_changes[0].microseconds, c.microseconds);
    EXPECT_FLOAT_EQ(import.tempo, float(60000000.0 / c.microseconds));
    // The tolerance covers the rounding of the tempo to whole microseconds: 83333 in place of
    // 83333.33 is off by 4 parts in a million. The error grows with time, so the allowance grows
    // with it.
    for (int64_t seconds : {1, 60, 3600})
      EXPECT_NEAR(import.SecondsAt(seconds * c.ticks_per_second), double(seconds),
                  1e-5 * double(seconds))
          << seconds;
    PBuffer record;
    ASSERT_EQ(import.Write(record), kOk);
    // Writing leaves the position at the end of the record, and reading starts from the position.
    record.SetPosition(0);
    MidiFileImport back;
    ASSERT_EQ(back.Read(record), kOk);
    EXPECT_EQ(back.division, c.division);
    // Exact equality is fair here, as both sides compute from the same stored whole numbers.
    EXPECT_DOUBLE_EQ(back.SecondsAt(c.ticks_per_second), import.SecondsAt(c.ticks_per_second));
  }
}

TEST(MidiFileImport, RecordRoundTripIsByteExact) {
  // The delta time 0x84 0x80 0x00 is 4 * 128 * 128 = 65536, one tick more than 16 bits hold. The
  // other track stays small, so the record holds both kinds of track.
  Bytes file =
      File(96, {Join({Name(3, "Lead"), {0x00, 0xC0, 0x05, 0x00, 0x90, 60, 64, 0x60, 0x80, 60, 0}}),
                // A note past 65535 ticks makes the track's record wide.
                {0x00, 0x91, 48, 64, 0x84, 0x80, 0x00, 0x81, 48, 0, 0x00, 0x91, 50, 1}});
  MidiFileImport import;
  import.LoadBytes(file.data(), int64_t(file.size()));
  import.ClassifyTracks();
  PBuffer first;
  ASSERT_EQ(import.Write(first), kOk);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(first.Data()), 4), "fDIM");

  first.SetPosition(0);
  MidiFileImport back;
  ASSERT_EQ(back.Read(first), kOk);
  ASSERT_EQ(back.tracks.CountItems(), 2);
  // The wide track brings back the length of 65536 as well as the note that starts there and never
  // ends.
  EXPECT_EQ(Notes(back.tracks.ItemAt(1)), "48@0+65536 50@65536+0");
  EXPECT_STREQ(back.tracks.ItemAt(0)->name.Text(), "Lead");
  EXPECT_EQ(back.tracks.ItemAt(0)->program, 5);
  PBuffer second;
  back.Write(second);
  // After the Read, first stands where reading stopped. Equal positions therefore also show that
  // Read used up exactly what Write had produced.
  ASSERT_EQ(first.Position(), second.Position());
  EXPECT_EQ(memcmp(first.Data(), second.Data(), size_t(first.Position())), 0);
}

// Tempo and signature events of every track, in tick order, each with its
// tick; the single fields name the last events in file order. The record
// keeps both maps.
TEST(MidiFileImport, MapsKeepEveryEventAtItsTick) {
  // Delta times add up within a chunk: 0x81 0x40 is 128 + 64 = 192, which puts the second chunk's
  // signature at 96 + 192 = 288.
  Bytes conductor = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 0: 500000
                     0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8,       // 0: 3/4
                     0x81, 0x40, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};  // 192: 1000000
  Bytes second = {0x60, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // 96: 250000
                  0x81, 0x40, 0xFF, 0x58, 0x04, 6, 3, 24, 8,  // 288: 6/8
                  0x00, 0x90, 60, 64, 0x60, 0x80, 60, 0};
  MidiFileImport import;
  const Bytes file = File(96, {conductor, second});
  import.LoadBytes(file.data(), int64_t(file.size()));
  // Lists the tempo entries first and then the signatures, each in stored order, so a map that is
  // not sorted by tick shows as a different string.
  auto tempi = [](const MidiFileImport& m) {
    std::string s;
    for (int32_t i = 0; i < m.tempo_changes.CountItems(); i++)
      s += std::to_string(m.tempo_changes[i].position) + ":" +
           std::to_string(m.tempo_changes[i].microseconds) + " ";
    for (int32_t i = 0; i < m.signature_changes.CountItems(); i++)
      s += std::to_string(m.signature_changes[i].position) + ":" +
           std::to_string(m.signature_changes[i].numerator) + "/" +
           std::to_string(m.signature_changes[i].denominator) + " ";
    return s;
  };
  // The entry at 96 comes from the second chunk and was read after the one at 192, yet it stands
  // between the two others.
  EXPECT_EQ(tempi(import), "0:500000 96:250000 192:1000000 0:3/4 288:6/8 ");
  // The single field follows file order, not time: the second chunk's 250000 was read last,
  // although tick 192 has a later change.
  EXPECT_FLOAT_EQ(import.tempo, 240.0f);
  EXPECT_EQ(import.numerator, 6);
  // A change applies from its own tick on; tick 95 still has the old tempo.
  EXPECT_FLOAT_EQ(import.TempoAt(95), 120.0f);
  EXPECT_FLOAT_EQ(import.TempoAt(96), 240.0f);
  // Three stretches of 96 ticks, a quarter each, at 500000, 250000 and 1000000 microseconds.
  EXPECT_DOUBLE_EQ(import.SecondsAt(288), 0.5 + 0.25 + 1.0);
  EXPECT_DOUBLE_EQ(import.SecondsAt(48), 0.25);

  PBuffer record;
  ASSERT_EQ(import.Write(record), kOk);
  record.SetPosition(0);
  MidiFileImport back;
  ASSERT_EQ(back.Read(record), kOk);
  EXPECT_EQ(tempi(back), tempi(import));
  EXPECT_DOUBLE_EQ(back.SecondsAt(288), 1.75);

  // A time-code file counts real time: one tempo, the one of its division.
  Bytes smpte = Join({Header(1, 2, 0xE728), Chunk("MTrk", conductor), Chunk("MTrk", second)});
  MidiFileImport timecode;
  timecode.LoadBytes(smpte.data(), int64_t(smpte.size()));
  EXPECT_EQ(timecode.division, 250);  // 1000 ticks a second at 240 BPM
  // The three tempo events collapse into one entry at tick 0, made from the last one in the file,
  // while the signatures keep their ticks.
  EXPECT_EQ(tempi(timecode), "0:250000 0:3/4 288:6/8 ");
  EXPECT_DOUBLE_EQ(timecode.SecondsAt(1000), 1.0);
}

TEST(MidiFileImport, RecordRefusals) {
  MidiFileImport import;
  // One tempo change, no signature, one unnamed track and one note: the smallest file that still
  // fills the fields patched below, and the one their offsets are counted from.
  Bytes file = File(96, {{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 60, 64, 0x60,
                           0x80, 60, 0}});
  import.LoadBytes(file.data(), int64_t(file.size()));
  PBuffer good;
  import.Write(good);
  // The position after Write is the length of the record, which is what the cuts and patches work
  // on.
  const int32_t size = good.Position();
  std::vector<uint8_t> bytes(good.Data(), good.Data() + size);

  // Takes the bytes by value, so a buffer never reads a vector that the caller goes on changing.
  // The track count is passed out even when Read fails.
  auto read = [](std::vector<uint8_t> b, int32_t* tracks = nullptr) {
    PBuffer in(b.data(), int32_t(b.size()));
    MidiFileImport r;
    status_t s = r.Read(in);
    if (tracks) *tracks = r.tracks.CountItems();
    return s;
  };
  int32_t tracks = -1;
  EXPECT_EQ(read(bytes, &tracks), kOk);
  EXPECT_EQ(tracks, 1);

  // A case overwrites the bytes at offset and leaves the rest intact, so one field at a time is
  // wrong. Numbers are little-endian: {0, 0, 0, 1} is 16777216, one more than 24 bits hold, four
  // 0xFF bytes are -1, and {0x00, 0x01, 0, 0} claims 256 notes where the record has one. Counts
  // like these must be refused before anything is read or reserved for them.
  struct Case {
    const char* what;
    int32_t offset;
    std::vector<uint8_t> patch;
    status_t status;
  };
  // Offsets: 0 tag, 4 version, 32 tempo count, 36 its one change (44 its
  // microseconds), 48 signature count, 52 track count, 56 track tag, 60 its
  // version, 64 channel, 67 name "Track", 73 compact, 74 note count.
  const Case cases[] = {
      {"wrong tag", 0, {'x'}, kError},
      {"version 1, before the maps", 4, {1}, kError},
      {"version 3", 4, {3}, kError},
      {"tempo count beyond the bytes", 32, {0xFF, 0xFF, 0, 0}, kError},
      {"negative tempo count", 32, {0xFF, 0xFF, 0xFF, 0xFF}, kError},
      // A position may lie anywhere, as a damaged file's track time may.
      {"negative tempo position", 36, {0, 0, 0, 0, 0, 0, 0, 0x80}, kOk},
      {"tempo of 0 microseconds", 44, {0, 0, 0, 0}, kError},
      {"tempo beyond 24 bits", 44, {0, 0, 0, 1}, kError},
      {"signature count beyond the bytes", 48, {0xFF, 0xFF, 0, 0}, kError},
      {"track count beyond the bytes", 52, {0xFF, 0xFF, 0, 0}, kError},
      {"negative track count", 52, {0xFF, 0xFF, 0xFF, 0xFF}, kError},
      {"wrong track tag", 56, {'x'}, kError},
      {"track version 2", 60, {2}, kError},
      {"channel 16", 64, {16}, kError},
      {"note count beyond the bytes", 74, {0x00, 0x01, 0, 0}, kError},
  };
  for (const Case& c : cases) {
    // Starts from the good record again, so patches do not pile up.
    std::vector<uint8_t> b = bytes;
    std::copy(c.patch.begin(), c.patch.end(), b.begin() + c.offset);
    EXPECT_EQ(read(b), c.status) << c.what;
  }
  // Cut before the maps: the header alone, no tracks.
  EXPECT_EQ(read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 32), &tracks), kOk);
  // tracks still held 1 from the first call, so the 0 was really written by this one.
  EXPECT_EQ(tracks, 0);
  // Cut inside the maps: refused.
  EXPECT_EQ(read(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 48)), kError);
}

TEST(MidiFileImport, LoadFromPath) {
  // The constructor cannot return a status, so a failed load shows as an import that is invalid
  // and has no tracks.
  MidiFileImport missing("/nonexistent/file.mid");
  EXPECT_FALSE(missing.IsValid());
  EXPECT_EQ(missing.tracks.CountItems(), 0);
  EXPECT_EQ(missing.Load("/nonexistent/file.mid"), kError);

  std::string dir = TemporaryFolderTemplate("midi-import-");
  // mkdtemp writes the chosen name into the string's own buffer, so dir holds the real path only
  // after this call.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string folder = dir;
  // Some systems let a folder be opened for reading, so it has to be refused as clearly as a
  // missing file.
  MidiFileImport of_folder;
  EXPECT_EQ(of_folder.Load(folder.c_str()), kError);

  // A file read in blocks imports as its bytes do: notes counted first (the
  // file is large enough), events and texts across the blocks' ends, and a
  // damaged copy cut inside an event.
  Bytes lead = Name(3, "Lead"), bass = Name(3, "Bass");
  for (int i = 0; i < 9000; i++) {
    const uint8_t key = uint8_t(40 + i % 40);
    Bytes on = {0x00, 0x90, key, 0x50, 0x30, 0x80, key, 0x00};
    lead.insert(lead.end(), on.begin(), on.end());
    // The bass chunk alternates between channels 1 and 2 and so splits into two tracks.
    Bytes other = {0x00, uint8_t(0x91 + i % 2), key, 0x40, 0x18, uint8_t(0x81 + i % 2), key, 0x00};
    bass.insert(bass.end(), other.begin(), other.end());
    // True for 0, 997 and so on up to 8973, which makes ten markers.
    if (i % 997 == 0) {
      Bytes text = Name(6, "marker text that runs across a block end");
      lead.insert(lead.end(), text.begin(), text.end());
    }
  }
  const Bytes whole = File(480, {Name(3, "Conductor"), lead, bass});
  // Two chunks of 9000 eight-byte groups come to at least 144000 bytes; the check keeps later
  // edits from shrinking the file below the size this test is meant for.
  ASSERT_GT(whole.size(), size_t(128 * 1024));
  // Seven bytes are missing at the end, so the last chunk is shorter than its header says.
  const Bytes cut(whole.begin(), whole.end() - 7);
  const Bytes empty;
  for (const Bytes* file : {&whole, &cut, &empty}) {
    const std::string path = folder + "/file.mid";
    FILE* out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(fwrite(file->data(), 1, file->size(), out), file->size());
    ASSERT_EQ(fclose(out), 0);

    MidiFileImport from_path, from_bytes;
    // An empty file and a cut one both load with kOk; a path that cannot be read as a file is what
    // gives kError.
    ASSERT_EQ(from_path.Load(path.c_str()), kOk);
    from_bytes.LoadBytes(file->data(), int64_t(file->size()));
    from_path.ClassifyTracks();
    from_bytes.ClassifyTracks();
    PBuffer a, b;
    from_path.Write(a);
    from_bytes.Write(b);
    // Comparing the written records covers the stored fields at once, without naming them one by
    // one. Messages are compared separately.
    ASSERT_EQ(a.Position(), b.Position()) << file->size();
    EXPECT_EQ(memcmp(a.Data(), b.Data(), size_t(a.Position())), 0) << file->size();
    EXPECT_STREQ(from_path.messages.Text(), from_bytes.messages.Text()) << file->size();
    // Lead on channel 0 and Bass on channels 1 and 2 make three tracks; Conductor has no notes and
    // adds none. The cut copy loses neither a track nor a marker.
    EXPECT_EQ(from_path.tracks.CountItems(), file == &empty ? 0 : 3);
    EXPECT_EQ(from_path.markers.CountItems(), file == &empty ? 0 : 10);
    // The folder has to be empty again, or the rmdir at the end would fail.
    std::remove(path.c_str());
  }
  rmdir(dir.c_str());
}

// A file whose notes take megabytes: the counted lists are made in one
// block, which stays while any of them uses it, here a track kept after its
// import is gone and freed on another thread.
TEST(MidiFileImport, LargeFileNotesOutliveTheImport) {
  constexpr int kNotes = 80000;  // 40,000 a channel, 16 bytes each
  Bytes body;
  for (int i = 0; i < kNotes; i++) {
    // Even notes go to channel 0 and odd ones to channel 1, so the chunk splits into two equally
    // long tracks.
    const uint8_t key = uint8_t(30 + i % 60), channel = uint8_t(i % 2);
    Bytes note = {0x00, uint8_t(0x90 | channel), key, 0x40,
                  0x10, uint8_t(0x80 | channel), key, 0x00};
    body.insert(body.end(), note.begin(), note.end());
  }
  const Bytes file = File(96, {body});
  auto import = std::make_unique<MidiFileImport>();
  ASSERT_EQ(import->LoadBytes(file.data(), int64_t(file.size())), kOk);
  ASSERT_EQ(import->tracks.CountItems(), 2);
  import->tracks.SetOwnsItems(false);
  // The list gives up ownership around the removal so that the track is handed over alive, and
  // takes it back so that the import still frees the track that stays.
  std::unique_ptr<MidiImportTrack> kept(import->tracks.RemoveItemAt(1));
  import->tracks.SetOwnsItems(true);
  const MidiImportTrack* other = import->tracks.ItemAt(0);
  ASSERT_EQ(other->notes.CountItems(), kNotes / 2);
  // The last even note is number 79998, and notes start 16 ticks apart.
  EXPECT_EQ(other->notes[kNotes / 2 - 1].position, int64_t(kNotes - 2) * 16);
  import.reset();

  ASSERT_NE(kept, nullptr);
  ASSERT_EQ(kept->notes.CountItems(), kNotes / 2);
  for (int32_t i = 0; i < kNotes / 2; i++) {
    const MidiImportNote& n = kept->notes[i];
    // Note i of the kept channel is note 2 * i + 1 of the chunk, from which its position and key
    // follow: i = 1 is note 3, at tick 48 with key 33.
    const int k = 2 * i + 1;
    // Reports the first wrong note and stops, as one fault could otherwise print 40,000 failures.
    if (n.position != int64_t(k) * 16 || n.length != 16 || n.note != 30 + k % 60) {
      ADD_FAILURE() << "note " << i << " at " << n.position << "+" << n.length;
      break;
    }
  }
  // The pointer is moved into the thread, so the track and its hold on the shared block are
  // released there. join() makes the test wait for that.
  std::thread([t = std::move(kept)]() mutable { t.reset(); }).join();
}

TEST(MidiFileImport, TwoImportsAtOnce) {
  // The two files differ in channel, division and the stray 0xF3, so state shared between imports
  // would show up as a wrong summary.
  Bytes a = File(96, {{0x00, 0x90, 60, 64, 0x60, 0x80, 60, 0, 0x00, 0xF3}});
  Bytes b = File(480, {{0x00, 0x95, 40, 64, 0x00, 0x85, 40, 0}});
  // The expected texts are made one after the other, before the threads start.
  std::string sa = Import(a), sb = Import(b);
  // Both threads count into it, and the total is read after both joins.
  std::atomic<int> wrong{0};
  auto run = [&wrong](const Bytes* f, const std::string* expected) {
    for (int i = 0; i < 200; i++)
      if (Import(*f) != *expected) wrong++;
  };
  // The threads get pointers to locals of this test, which stay valid because both are joined
  // before it returns.
  std::thread t1(run, &a, &sa), t2(run, &b, &sb);
  t1.join();
  t2.join();
  EXPECT_EQ(wrong.load(), 0);
}

// A restored record may hold any 64-bit position: classifying it saturates
// instead of overflowing.
TEST(MidiFileImport, ExtremeRestoredPositionsClassify) {
  MidiFileImport import;
  import.division = 96;
  // Ten short of each limit, so that -position can still be represented. Adding a length of
  // INT32_MAX to the first would pass INT64_MAX, which is the overflow being tested.
  for (int64_t position : {INT64_MAX - 10, INT64_MIN + 10}) {
    auto* t = new MidiImportTrack();
    MidiImportNote a, b;
    a.position = position;
    a.length = INT32_MAX;
    b.position = -position;
    b.length = 5;
    t->notes.Append(a);
    t->notes.Append(b);
    import.tracks.AddItem(t);
  }
  import.ClassifyTracks();
  // The end of the first note lies far beyond 32 bits, and the length stops at the largest value
  // it can hold.
  EXPECT_EQ(import.length, INT32_MAX);
  // Such positions do not fit the compact form of a track, so the wide one has to be chosen.
  EXPECT_FALSE(import.tracks.ItemAt(0)->IsCompact());
  PBuffer out;
  import.Write(out);
  out.SetPosition(0);
  MidiFileImport back;
  ASSERT_EQ(back.Read(out), kOk);
  // Saturation affects the derived figures only; the note's own position comes back from the
  // record unchanged.
  EXPECT_EQ(back.tracks.ItemAt(0)->notes[0].position, INT64_MAX - 10);
}
