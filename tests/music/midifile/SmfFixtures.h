/*
 * Builds MIDI files byte by byte and turns what the reader reports about them into text that a
 * test can compare. The builders nest: a body goes into a chunk, and chunks are joined behind a
 * header into one file. Dump then hooks callbacks onto a reader, runs it once and returns the
 * lines gathered in one string. Those callbacks hold references to Dump's locals, so they must not
 * be called after it returns.
 */
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "music/midifile/MidiFileReader.h"

// Standard MIDI Files made in code, and the callback dump of the reader (the
// "smfdump" of the tests): one line per callback, "<track time> <name> args".
namespace smf {

using Bytes = std::vector<uint8_t>;

// Appends v with the high byte first, the order MIDI files use: 480 becomes 00 00 01 E0.
inline void Put32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}

// name must supply at least four characters, since four are copied without looking for a
// terminator. A negative declared writes the real size of the body; 0 or more is written as given,
// so a test can state a length that disagrees with the bytes.
inline Bytes Chunk(const char* name, const Bytes& body, int64_t declared = -1) {
  Bytes out(name, name + 4);
  Put32(out, declared < 0 ? uint32_t(body.size()) : uint32_t(declared));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// Header(1, 2, 480) gives the body 00 01 00 02 01 E0, and so a chunk length of 6.
inline Bytes Header(int format, int tracks, int division) {
  return Chunk("MThd", {uint8_t(format >> 8), uint8_t(format), uint8_t(tracks >> 8),
                        uint8_t(tracks), uint8_t(division >> 8), uint8_t(division)});
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::string Hex(int32_t length, const uint8_t* bytes) {
  std::string s;
  // Room for a space, two digits and the terminating zero.
  char b[4];
  for (int32_t i = 0; i < length; i++) {
    snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
    s += b;
  }
  return s;
}

// The reader's callbacks as text. A block size above 0 hands the file in
// through a fill function, at most that many bytes a call.
inline std::string Dump(const Bytes& file, int32_t merge = 0, int64_t block = 0) {
  std::string out;
  MidiReader r;
  // The track time is read when the callback fires, so the line carries the time of its own event.
  auto line = [&](const std::string& text) {
    out += std::to_string(r.tracktime) + " " + text + "\n";
  };
  auto ints = [](std::initializer_list<int32_t> v) {
    std::string s;
    for (int32_t x : v) s += " " + std::to_string(x);
    return s;
  };
  if (block > 0) {
    // The count of bytes already handed out lives in the closure, hence the mutable lambda. With
    // 10 bytes, a block of 4 and enough room, the calls return 4, 4, 2 and then 0.
    r.SetBlockInput(
        [&file, block, at = size_t(0)](uint8_t* out, int64_t room) mutable {
          const size_t n = size_t(std::min({room, block, int64_t(file.size() - at)}));
          std::copy(file.begin() + int64_t(at), file.begin() + int64_t(at + n), out);
          at += n;
          return int64_t(n);
        },
        int64_t(file.size()));
  } else {
    r.SetInput(file.data(), int64_t(file.size()));
  }
  r.mergesysex = merge;
  // Errors, the header and the track marks are written without a time.
  r.onerror = [&](const char* t) { out += std::string("error ") + t + "\n"; };
  r.onheader = [&](int32_t f, int32_t n, int32_t d) { out += "header" + ints({f, n, d}) + "\n"; };
  r.ontrackbegin = [&] { out += "track begin\n"; };
  r.ontrackfinish = [&] { out += "track finish\n"; };
  r.onnoteon = [&](int32_t c, int32_t n, int32_t v) { line("noteon" + ints({c, n, v})); };
  r.onnoteoff = [&](int32_t c, int32_t n, int32_t v) { line("noteoff" + ints({c, n, v})); };
  r.onkeypressure = [&](int32_t c, int32_t n, int32_t v) { line("keypressure" + ints({c, n, v})); };
  r.oncontroller = [&](int32_t c, int32_t n, int32_t v) { line("controller" + ints({c, n, v})); };
  r.onpitchwheel = [&](int32_t c, int32_t a, int32_t b) { line("pitchwheel" + ints({c, a, b})); };
  r.onprogramchange = [&](int32_t c, int32_t p) { line("program" + ints({c, p})); };
  r.onchannelpressure = [&](int32_t c, int32_t p) { line("chanpressure" + ints({c, p})); };
  r.onsysex = [&](int32_t n, const uint8_t* b) { line("sysex " + Hex(n, b)); };
  r.onescape = [&](int32_t n, const uint8_t* b) { line("escape " + Hex(n, b)); };
  r.onsequencenumber = [&](int32_t n) { line("seqnum" + ints({n})); };
  r.ontext = [&](int32_t t, int32_t n, const uint8_t* b) {
    // Passing the length keeps zero bytes inside the text.
    line("text" + ints({t}) + " '" + std::string(reinterpret_cast<const char*>(b), size_t(n)) +
         "'");
  };
  r.onendoftrack = [&] { line("endoftrack"); };
  r.ontempo = [&](int32_t t) { line("tempo" + ints({t})); };
  r.onsmpteoffset = [&](int32_t a, int32_t b, int32_t c, int32_t d, int32_t e) {
    line("smpte" + ints({a, b, c, d, e}));
  };
  r.ontimesignature = [&](int32_t a, int32_t b, int32_t c, int32_t d) {
    line("timesig" + ints({a, b, c, d}));
  };
  r.onkeysignature = [&](int32_t a, int32_t b) { line("keysig" + ints({a, b})); };
  r.onsequencerdata = [&](int32_t n, const uint8_t* b) { line("seqdata " + Hex(n, b)); };
  r.onothermeta = [&](int32_t t, int32_t n, const uint8_t* b) {
    line("meta" + ints({t}) + " " + Hex(n, b));
  };
  // The callbacks must be set before this call, because out is filled while it runs.
  mfread(r);
  return out;
}

}  // namespace smf
