/*
 * Feeds the MIDI reader small files assembled in memory and checks the callbacks it makes. Header,
 * Chunk and Join build the bytes; Dump parses them and returns the callbacks as lines of text, so
 * one expected string fixes values, times and order together. Two tests set callbacks on a
 * MidiReader directly, to control how the input arrives. The last two cover parsing on two threads
 * and the arithmetic between ticks and seconds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "music/midifile/MidiFileReader.h"
#include "tests/music/midifile/SmfFixtures.h"

using smf::Bytes;
using smf::Chunk;
using smf::Dump;
using smf::Header;
using smf::Join;

// The first number on an event line is its time in ticks from the start of the track, not the
// delta stored in the file. In the case with events after the end of track, the deltas 16, 16 and
// 5 give 16, 32 and 37.
TEST(MidiFileReader, GoldenCallbackTexts) {
  struct Case {
    const char* what;
    Bytes file;
    // Nonzero joins a sysex with its F7 continuations and delivers it once, at the tick of the
    // packet that completes it: packets at ticks 0, 5 and 5 give one sysex at 5. With zero each
    // packet is delivered by itself, the F7 ones as escape.
    int32_t merge;
    // Channels count from 0, so status 0xC1 prints as program 1. An empty text means that Dump
    // recorded nothing, not even an error.
    const char* text;
  };
  // A track without an end-of-track meta still finishes where its chunk ends, but gets no
  // endoftrack line. The third argument of Chunk replaces the declared length; the truncated cases
  // declare 12 for bodies of 6 and 4 bytes. Errors differ in reach: a stray byte leaves the rest
  // of the track readable, a body that overruns its chunk ends that track but not the next, and a
  // cut where a status byte is due drops even the track finish.
  const Case cases[] = {
      {"format 0, running status note-on with velocity 0",
       Join({Header(0, 1, 96),
             Chunk("MTrk", {0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00})}),
       0,
       "header 0 1 96\ntrack begin\n0 noteon 0 60 64\n96 noteon 0 60 0\n96 endoftrack\n"
       "track finish\n"},
      {"format 1, running status across a meta, events after end of track",
       Join({Header(1, 2, 480),
             Chunk("MTrk", {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0xFF, 0x58, 0x04,
                            0x03, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x59, 0x02, 0xFE, 0x01, 0x00,
                            0xFF, 0x00, 0x02, 0x01, 0x02, 0x00, 0xFF, 0x2F, 0x00}),
             Chunk("MTrk", {0x00, 0xC1, 0x05, 0x00, 0x91, 0x40, 0x50, 0x10, 0xFF, 0x01, 0x02,
                            'h',  'i',  0x10, 0x40, 0x00, 0x00, 0xB1, 0x07, 0x64, 0x00, 0xE1,
                            0x00, 0x40, 0x00, 0xFF, 0x2F, 0x00, 0x05, 0x81, 0x40, 0x10})}),
       0,
       "header 1 2 480\ntrack begin\n0 tempo 500000\n0 timesig 3 2 24 8\n0 keysig 254 1\n"
       "0 seqnum 258\n0 endoftrack\ntrack finish\ntrack begin\n0 program 1 5\n"
       "0 noteon 1 64 80\n16 text 1 'hi'\n32 noteon 1 64 0\n32 controller 1 7 100\n"
       "32 pitchwheel 1 0 64\n32 endoftrack\n37 noteoff 1 64 16\ntrack finish\n"},
      {"split sysex delivered as it comes",
       Join({Header(0, 1, 96),
             Chunk("MTrk", {0x00, 0xF0, 0x03, 0x43, 0x12, 0xF7, 0x00, 0xF0, 0x02, 0x43,
                            0x12, 0x05, 0xF7, 0x02, 0x34, 0xF7, 0x00, 0xF7, 0x01, 0x99})}),
       0,
       "header 0 1 96\ntrack begin\n0 sysex F0 43 12 F7\n0 sysex F0 43 12\n5 escape 34 F7\n"
       "5 escape 99\ntrack finish\n"},
      {"split sysex merged",
       Join({Header(0, 1, 96), Chunk("MTrk", {0x00, 0xF0, 0x02, 0x43, 0x12, 0x05, 0xF7, 0x01, 0x34,
                                              0x00, 0xF7, 0x01, 0xF7, 0x00, 0x90, 0x3C, 0x40})}),
       1, "header 0 1 96\ntrack begin\n5 sysex F0 43 12 34 F7\n5 noteon 0 60 64\ntrack finish\n"},
      {"a non-continuation while a sysex waits",
       Join({Header(0, 1, 96), Chunk("MTrk", {0x00, 0xF0, 0x01, 0x43, 0x00, 0x90, 0x3C, 0x40})}), 1,
       "header 0 1 96\ntrack begin\nerror didn't find expected continuation of a sysex\n"
       "0 noteon 0 60 64\ntrack finish\n"},
      {"metas 0x20 (no callback), 0x21 and 0x7F",
       Join({Header(0, 1, 96), Chunk("MTrk", {0x00, 0xFF, 0x20, 0x01, 0x05, 0x00, 0xFF, 0x21, 0x01,
                                              0x02, 0x00, 0xFF, 0x7F, 0x02, 0x41, 0x42})}),
       0, "header 0 1 96\ntrack begin\n0 meta 33 02\n0 seqdata 41 42\ntrack finish\n"},
      {"header values are unsigned",
       Join({Header(1, 0xFFFF, 0xFFFF), Chunk("MTrk", {0x00, 0xFF, 0x2F, 0x00})}), 0,
       "header 1 65535 65535\ntrack begin\n0 endoftrack\ntrack finish\n"},
      {"stray status bytes and data without running status",
       Join({Header(0, 1, 96), Chunk("MTrk", {0x00, 0x3C, 0x00, 0xF3, 0x00, 0xD2, 0x30})}), 0,
       "header 0 1 96\ntrack begin\nerror unexpected running status\n"
       "error unexpected byte: 0xf3\n0 chanpressure 2 48\ntrack finish\n"},
      {"truncated inside a channel event",
       Join({Header(0, 1, 96), Chunk("MTrk", {0x00, 0x90, 0x3C, 0x40, 0x10, 0x90}, 12)}), 0,
       "header 0 1 96\ntrack begin\n0 noteon 0 60 64\nerror premature EOF\ntrack finish\n"},
      {"truncated where a status byte is due",
       Join({Header(0, 1, 96), Chunk("MTrk", {0x00, 0x90, 0x3C, 0x40}, 12)}), 0,
       "header 0 1 96\ntrack begin\n0 noteon 0 60 64\nerror premature EOF\n"
       "error corrupted MIDI file?\n"},
      {"an unknown chunk amid tracks is passed over",
       Join({Header(1, 2, 96), Chunk("MTrk", {0x00, 0x90, 0x3C, 0x40}),
             Chunk("XFIH", {1, 2, 3, 4, 5}), Chunk("MTrk", {0x00, 0x91, 0x3E, 0x40})}),
       0,
       "header 1 2 96\ntrack begin\n0 noteon 0 60 64\ntrack finish\ntrack begin\n"
       "0 noteon 1 62 64\ntrack finish\n"},
      {"a chunk that is no chunk ends the file silently",
       Join({Header(1, 2, 96), Chunk("MTrk", {0x00, 0x90, 0x3C, 0x40}), Chunk("\x01XYZ", {1, 2}),
             Chunk("MTrk", {0x00, 0x91, 0x3E, 0x40})}),
       0, "header 1 2 96\ntrack begin\n0 noteon 0 60 64\ntrack finish\n"},
      {"a declared 2^32-byte meta body is reported once and ends its track",
       Join({Header(1, 2, 96),
             Chunk("MTrk", {0x00, 0xFF, 0x01, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b'}),
             Chunk("MTrk", {0x00, 0x90, 0x3C, 0x40})}),
       0,
       "header 1 2 96\ntrack begin\nerror premature EOF\ntrack finish\ntrack begin\n"
       "0 noteon 0 60 64\ntrack finish\n"},
      {"a sysex body longer than its chunk but within the input",
       Join({Header(1, 2, 96), Chunk("MTrk", {0x00, 0xF0, 0x0A, 0x01}),
             Chunk("MTrk", {0x00, 0x90, 0x3C, 0x40})}),
       0,
       "header 1 2 96\ntrack begin\nerror event runs past the end of its track chunk\n"
       "track finish\ntrack begin\n0 noteon 0 60 64\ntrack finish\n"},
      {"a five-byte delta wraps at 32 bits",
       Join({Header(0, 1, 96), Chunk("MTrk", {0x80, 0x80, 0x80, 0x80, 0x05, 0x90, 0x3C, 0x40})}), 0,
       "header 0 1 96\ntrack begin\n5 noteon 0 60 64\ntrack finish\n"},
      {"a track length equal to the input size",
       Join({Header(0, 1, 96), Chunk("MTrk", {0x00, 0x90, 0x3C, 0x40}, 26)}), 0,
       "header 0 1 96\nerror corrupted MIDI file?\n"},
      {"no header: nothing is read", Chunk("MTrk", {0x00, 0x90, 0x3C, 0x40}), 0, ""},
      {"not a MIDI file", Bytes{'R', 'I', 'F', 'F', 1, 2}, 0, ""},
  };
  // Each case is parsed five times and must give the same text. One-byte blocks put a boundary
  // between any two bytes, while 4096 exceeds every file here and so delivers it in one piece.
  for (const Case& c : cases) {
    EXPECT_EQ(Dump(c.file, c.merge), c.text) << c.what;
    // Handed in by blocks, events and bodies straddle the blocks' ends.
    for (int64_t block : {1, 3, 7, 4096})
      EXPECT_EQ(Dump(c.file, c.merge, block), c.text) << c.what << ", blocks of " << block;
  }
}

// A short body fills the fields from the left: the single tempo byte 07 is the highest of three,
// so 0x070000 gives 458752. The time signature of length 0 still makes its callback, with four
// zeros.
TEST(MidiFileReader, ShortFixedMetasReadMissingBytesAsZero) {
  Bytes file = Join(
      {Header(0, 1, 96), Chunk("MTrk", {0x00, 0xFF, 0x51, 0x01, 0x07, 0x00, 0xFF, 0x58, 0x00})});
  EXPECT_EQ(Dump(file),
            "header 0 1 96\ntrack begin\n0 tempo 458752\n0 timesig 0 0 0 0\n"
            "track finish\n");
}

TEST(MidiFileReader, ByteSourceCallbackAndMissingSource) {
  Bytes file = Join({Header(0, 1, 96), Chunk("MTrk", {0x00, 0x90, 0x3C, 0x40})});
  size_t at = 0;
  MidiReader r;
  std::string got;
  // Bytes come back as 0 to 255, which leaves -1 free to mean the end of the input.
  r.getc = [&]() -> int { return at < file.size() ? file[at++] : -1; };
  r.inputsize = [&]() -> int64_t { return int64_t(file.size()); };
  r.onnoteon = [&](int32_t c, int32_t n, int32_t v) { got += std::to_string(n) + ";"; };
  mfread(r);
  EXPECT_EQ(got, "60;");

  MidiReader none;
  std::string error;
  none.onerror = [&](const char* t) { error = t; };
  mfread(none);
  EXPECT_EQ(error, "mfread() called without setting Mf_getc");
}

// A fill function that fails ends the input there; the failing call is the
// last one made, and no byte past the declared size is asked for.
TEST(MidiFileReader, BlockInputEndsAtAFailedFill) {
  // The header chunk takes 14 bytes, the track chunk's heading 8 and each event 4, so the notes
  // end at offsets 26, 30 and 34.
  Bytes file = Join({Header(0, 1, 96), Chunk("MTrk", {0x00, 0x90, 0x3C, 0x40, 0x00, 0x90, 0x3E,
                                                      0x40, 0x00, 0x90, 0x40, 0x40})});
  struct Case {
    int64_t fail_at;  // bytes handed in before the failing call
    const char* notes;
  };
  // Failing at 26 lets in one note and at 30 two. At 0 not even the header arrives, and 1000 lies
  // beyond the file, so that run never fails.
  for (const Case& c :
       {Case{0, ""}, Case{26, "60;"}, Case{30, "60;62;"}, Case{1000, "60;62;64;"}}) {
    MidiReader r;
    std::string got, errors;
    int64_t at = 0, calls_after_failure = 0;
    bool failed = false;
    r.SetBlockInput(
        [&](uint8_t* out, int64_t room) -> int64_t {
          // This stands before the failure branch, so the failing call itself is not counted.
          if (failed) calls_after_failure++;
          if (at >= c.fail_at) {
            failed = true;
            return -1;
          }
          // At most 4 bytes go out per call, so a block can end inside an event. The bound by
          // fail_at makes the input stop exactly there, and the next call is the one that fails.
          const int64_t n = std::min({room, int64_t(4), c.fail_at - at, int64_t(file.size()) - at});
          if (n <= 0) return 0;
          std::copy(file.begin() + at, file.begin() + at + n, out);
          at += n;
          return n;
        },
        int64_t(file.size()));
    r.onerror = [&](const char* t) { errors += std::string(t) + ";"; };
    r.onnoteon = [&](int32_t, int32_t n, int32_t) { got += std::to_string(n) + ";"; };
    mfread(r);
    EXPECT_EQ(got, c.notes) << c.fail_at;
    EXPECT_EQ(calls_after_failure, 0) << c.fail_at;
    EXPECT_LE(at, int64_t(file.size())) << c.fail_at;
    // An error is required only when the input breaks off partway. With nothing handed in there is
    // no header to start from, and the run at 1000 is complete.
    if (c.fail_at > 0 && c.fail_at < int64_t(file.size())) {
      EXPECT_NE(errors.find("premature EOF"), std::string::npos) << c.fail_at;
    }
  }
}

TEST(MidiFileReader, TwoReadersAtOnceKeepTheirOwnState) {
  // Each thread parses its own file many times; shared state would mix the
  // track times and running status of the two.
  Bytes a = Join({Header(0, 1, 96), Chunk("MTrk", {0x00, 0x90, 0x3C, 0x40, 0x60, 0x3C, 0x00})});
  Bytes b = Join({Header(0, 1, 480), Chunk("MTrk", {0x10, 0x91, 0x30, 0x20, 0x10, 0x30, 0x00})});
  std::string da = Dump(a), db = Dump(b);
  // Both threads may store to this, so it has to be atomic. It only ever goes from true to false.
  std::atomic<bool> same{true};
  auto run = [&same](const Bytes* file, const std::string* expected) {
    for (int i = 0; i < 200; i++)
      if (Dump(*file) != *expected) same = false;
  };
  std::thread t1(run, &a, &da), t2(run, &b, &db);
  t1.join();
  t2.join();
  EXPECT_TRUE(same);
}

TEST(MidiFileReader, TickSecondConversions) {
  EXPECT_FLOAT_EQ(MidiTicksToSeconds(96, 96, 500000), 0.5f);
  EXPECT_EQ(MidiSecondsToTicks(0.5, 96, 500000), 96);
  // 25 frames of 40 ticks: one tick is a millisecond.
  int32_t smpte = int32_t(int16_t(0xE728));
  // The cast through int16_t makes the division negative, which marks frame-based time: the high
  // byte 0xE7 is -25 and the low byte 0x28 is 40, so 1000 ticks make a second. The tempo plays no
  // part in the result.
  EXPECT_FLOAT_EQ(MidiTicksToSeconds(1000, smpte, 500000), 1.0f);
  EXPECT_EQ(MidiSecondsToTicks(2.0, smpte, 500000), 2000);
}
