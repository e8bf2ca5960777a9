/*
 * Checks the MIDI file writer at three levels: single events and numbers through MidiWriter, whole
 * files in memory through BuildMidiFile, and files on disk through WriteMidiFile. Expected bytes
 * are given as hex text, so a mismatch prints in readable form. WriteNotes supplies the note
 * tracks and counts its calls through the context pointer. The last test reads one written file
 * back with the project's own reader, midicsv and mido, so it needs both tools installed.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "framework/storage/FileHelpers.h"
#include "music/midifile/MidiFileWriter.h"
#include "platform/ChildProcess.h"
#include "tests/music/midifile/SmfFixtures.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

std::string HexText(const std::vector<uint8_t>& bytes) {
  return smf::Hex(int32_t(bytes.size()), bytes.data());
}

ProcessTemporaryFolder gMidiWriterFolder("midiw_");

// A folder of its own under the process's temporary folder.
std::string FreshFolder() {
  static int serial = 0;
  std::string path = gMidiWriterFolder.Path() + "/" + std::to_string(serial++);
  CreateDirectoryPath(path.c_str());
  return path;
}

// The block that ReadWholeFile allocates belongs to the caller, so it is copied and then freed. A
// failed read and an empty file both give an empty string, which is why callers first assert that
// the write succeeded.
std::string ReadAll(const std::string& path) {
  void* block = nullptr;
  int32_t n = ReadWholeFile(path.c_str(), &block);
  std::string out = n > 0 ? std::string(static_cast<char*>(block), size_t(n)) : std::string();
  free(block);
  return out;
}

// Track 0: a program change, a note of one quarter; track 1 a note on channel 9.
int32_t WriteNotes(MidiWriter& w, int32_t track, void* context) {
  ++*static_cast<int*>(context);
  const uint8_t program[1] = {5};
  const uint8_t on[2] = {60, 100}, off[2] = {60, 0};
  int32_t channel = track == 0 ? 0 : 9;
  if (track == 0) w.WriteChannelEvent(0, 0xC0, channel, program, 1);
  w.WriteChannelEvent(0, 0x90, channel, on, 2);
  w.WriteChannelEvent(96, 0x80, channel, off, 2);
  // The returned value is the delta before the end-of-track meta: the note ends at tick 96, so the
  // track ends at 96 + 48 = 144.
  return 48;
}

// Builds the body of a tempo meta, microseconds per quarter note as three bytes, highest first. 90
// BPM gives 666666, stored as 0A 2C 2A.
MidiConductorEvents TempoChangeAt(int32_t tick, float bpm) {
  MidiConductorEvent e;
  e.tick = tick;
  e.type = 0x51;
  e.length = 3;
  int32_t us = MidiTempoMicroseconds(bpm);
  e.data[0] = uint8_t(us >> 16);
  e.data[1] = uint8_t(us >> 8);
  e.data[2] = uint8_t(us);
  return {e};
}

// Failures are put into the returned text, so they show up in the caller's comparison. A tool that
// cannot start therefore fails the test instead of skipping it.
std::string RunTool(const std::string& program, const std::vector<std::string>& args) {
  platform::CapturedProcess child;
  if (child.Start(program, args) != 0) return "(not started)";
  std::string out;
  platform::CapturedRun run = child.Finish(-1, out);
  if (!run.exited || run.exit_code != 0) out += "(failed)";
  return out;
}

}  // namespace

// The track length 0x17 is 23: the name, time signature, tempo and end-of-track metas take 4, 8, 7
// and 4 bytes, each with its delta.
TEST(MidiFileWriter, EmptyConductorTrackBytes) {
  std::string folder = FreshFolder();
  std::string path = folder + "/empty.mid";
  ASSERT_EQ(WriteMidiFile(path.c_str(), 0, 120, nullptr, nullptr, nullptr, "", 3, 4), kOk);
  std::string bytes = ReadAll(path);
  EXPECT_EQ(HexText(std::vector<uint8_t>(bytes.begin(), bytes.end())),
            "4D 54 68 64 00 00 00 06 00 01 00 01 00 60 4D 54 72 6B 00 00 00 17 00 FF 03 00 00 "
            "FF 58 04 03 02 18 08 00 FF 51 03 07 A1 20 00 FF 2F 00");
}

TEST(MidiFileWriter, HeaderTempoAndSignatureFields) {
  int calls = 0;
  // Two note tracks make a track count of 3 in the header, because the conductor track comes
  // first.
  std::vector<uint8_t> b = BuildMidiFile(2, 120, WriteNotes, &calls, nullptr, nullptr, 6, 8);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(HexText(std::vector<uint8_t>(b.begin(), b.begin() + 14)),
            "4D 54 68 64 00 00 00 06 00 01 00 03 00 60");

  struct Case {
    int32_t tempo;
    // The tempo meta of the conductor track: 0 is 120 BPM, the rest is held
    // to 1..999 BPM and to the 24 bits of the meta.
    const char* bytes;
  };
  // -5 is raised to 1 BPM, whose 60000000 microseconds exceed 24 bits and are cut to FF FF FF.
  // 1000 is lowered to 999 BPM, or 60060 microseconds, 00 EA 9C.
  const Case tempos[] = {
      {120, "07 A1 20"}, {0, "07 A1 20"}, {-5, "FF FF FF"}, {1000, "00 EA 9C"}, {60, "0F 42 40"}};
  for (const Case& c : tempos) {
    std::vector<uint8_t> f = BuildMidiFile(0, c.tempo, nullptr, nullptr, nullptr, "", 4, 4);
    std::string text = HexText(f);
    std::string meta = std::string("FF 51 03 ") + c.bytes;
    EXPECT_NE(text.find(meta), std::string::npos) << c.tempo << ": " << text;
  }

  struct Denominator {
    int32_t denominator;
    int32_t exponent;
  };
  // 1, 2, 4, 8 and 16 give their base-two logarithm; 3 and 32 both give 2, the exponent of a
  // quarter.
  for (Denominator d : {Denominator{1, 0}, {2, 1}, {3, 2}, {4, 2}, {8, 3}, {16, 4}, {32, 2}})
    EXPECT_EQ(MidiDenominatorExponent(d.denominator), d.exponent) << d.denominator;
}

TEST(MidiFileWriter, VariableLengthQuantities) {
  struct Case {
    int64_t value;
    const char* bytes;
  };
  // Each byte carries seven bits, and all but the last have the top bit set: 128 is one group of 1
  // and one of 0, hence 81 00.
  const Case cases[] = {{0, "00"},        {127, "7F"},         {128, "81 00"},
                        {16383, "FF 7F"}, {16384, "81 80 00"}, {268435455, "FF FF FF 7F"},
                        {-1, "7F"}};
  for (const Case& c : cases) {
    MidiWriter w;
    w.WriteVarLen(c.value);
    EXPECT_EQ(HexText(w.Bytes()), c.bytes) << c.value;
  }
  MidiWriter w;
  std::string error;
  w.onerror = [&](const char* t) { error = t; };
  const uint8_t data[1] = {7};
  // A channel out of range is reported, yet the event is still written with the low four bits: 17
  // becomes channel 1 in the status byte C1.
  w.WriteChannelEvent(0, 0xC0, 17, data, 1);
  EXPECT_EQ(HexText(w.Bytes()), "00 C1 07");
  EXPECT_EQ(error, "error: MIDI channel greater than 16");
}

TEST(MidiFileWriter, FailedWriteKeepsTheOldContent) {
  std::string folder = FreshFolder();
  EXPECT_EQ(WriteMidiFile((folder + "/missing/x.mid").c_str(), 0, 120, nullptr, nullptr, nullptr,
                          "", 4, 4),
            kError);
  // A folder in the way (with something in it) cannot be replaced by the file.
  std::string target = folder + "/taken.mid";
  // This creates the target itself as a folder too, and the entry inside lets the check below show
  // that the failed write removed nothing.
  CreateDirectoryPath((target + "/inside").c_str());
  EXPECT_EQ(WriteMidiFile(target.c_str(), 0, 120, nullptr, nullptr, nullptr, "", 4, 4), kError);
  EXPECT_TRUE(IsDirectoryPath((target + "/inside").c_str()));

  std::string path = folder + "/kept.mid";
  ASSERT_EQ(WriteFileBytes(path.c_str(), "old", 3), 3);
  // This write succeeds, so the three old bytes must give way to a MIDI file.
  ASSERT_EQ(WriteMidiFile(path.c_str(), 0, 120, nullptr, nullptr, nullptr, "", 4, 4), kOk);
  EXPECT_EQ(ReadAll(path).substr(0, 4), "MThd");
}

// Our reader, midicsv and mido all read our file as the events we wrote.
TEST(MidiFileWriter, ReadersSeeTheWrittenEvents) {
  std::string folder = FreshFolder();
  std::string path = folder + "/notes.mid";
  int calls = 0;
  MidiConductorEvents changes = TempoChangeAt(192, 90.0f);
  ASSERT_EQ(WriteMidiFile(path.c_str(), 2, 120, WriteNotes, &calls, &changes, "Song", 3, 4), kOk);
  std::string bytes = ReadAll(path);

  // Dump and midicsv show ticks from the start of the track, so the note-off stands at 96 and the
  // end at 144.
  EXPECT_EQ(smf::Dump(smf::Bytes(bytes.begin(), bytes.end())),
            "header 1 3 96\ntrack begin\n0 text 3 'Song'\n0 timesig 3 2 24 8\n0 tempo 500000\n"
            "192 tempo 666666\n192 endoftrack\ntrack finish\ntrack begin\n0 program 0 5\n"
            "0 noteon 0 60 100\n96 noteoff 0 60 0\n144 endoftrack\ntrack finish\n"
            "track begin\n0 noteon 9 60 100\n96 noteoff 9 60 0\n144 endoftrack\ntrack finish\n");

  std::string csv = RunTool(platform::FindProgram("midicsv"), {path});
  EXPECT_EQ(csv,
            "0, 0, Header, 1, 3, 96\n1, 0, Start_track\n1, 0, Title_t, \"Song\"\n"
            "1, 0, Time_signature, 3, 2, 24, 8\n1, 0, Tempo, 500000\n1, 192, Tempo, 666666\n"
            "1, 192, End_track\n2, 0, Start_track\n2, 0, Program_c, 0, 5\n"
            "2, 0, Note_on_c, 0, 60, 100\n2, 96, Note_off_c, 0, 60, 0\n2, 144, End_track\n"
            "3, 0, Start_track\n3, 0, Note_on_c, 9, 60, 100\n3, 96, Note_off_c, 9, 60, 0\n"
            "3, 144, End_track\n0, 0, End_of_file\n");

  const char* script =
      "import sys, mido\n"
      "m = mido.MidiFile(sys.argv[1])\n"
      "print(m.type, m.ticks_per_beat, len(m.tracks))\n"
      "for t in m.tracks:\n"
      "    for e in t:\n"
      "        print(e.dict())\n";
  // mido prints deltas instead, so the same track end appears as time 48. The output is compared
  // as text, which ties the test to the order of keys in mido's dictionaries as well as to their
  // values.
  std::string mido = RunTool("/usr/bin/python3", {"-c", script, path});
  EXPECT_EQ(mido,
            "1 96 3\n"
            "{'type': 'track_name', 'name': 'Song', 'time': 0}\n"
            "{'type': 'time_signature', 'numerator': 3, 'denominator': 4, "
            "'clocks_per_click': 24, 'notated_32nd_notes_per_beat': 8, 'time': 0}\n"
            "{'type': 'set_tempo', 'tempo': 500000, 'time': 0}\n"
            "{'type': 'set_tempo', 'tempo': 666666, 'time': 192}\n"
            "{'type': 'end_of_track', 'time': 0}\n"
            "{'type': 'program_change', 'time': 0, 'program': 5, 'channel': 0}\n"
            "{'type': 'note_on', 'time': 0, 'note': 60, 'velocity': 100, 'channel': 0}\n"
            "{'type': 'note_off', 'time': 96, 'note': 60, 'velocity': 0, 'channel': 0}\n"
            "{'type': 'end_of_track', 'time': 48}\n"
            "{'type': 'note_on', 'time': 0, 'note': 60, 'velocity': 100, 'channel': 9}\n"
            "{'type': 'note_off', 'time': 96, 'note': 60, 'velocity': 0, 'channel': 9}\n"
            "{'type': 'end_of_track', 'time': 48}\n");
}
