/*
 * Builds a SoundFont 2 bank and a Standard MIDI File as byte strings in memory, writes them out in
 * one go, and reads 16-bit WAV files back to measure their level. The SoundFont is assembled from
 * the inside out: records go into strings, strings into chunks, chunks into lists, so each size is
 * known when its header is written. SoundFont and WAV numbers are little-endian, while the MIDI
 * file's are big-endian and bypass the Put helpers. Failures come back as false or an empty
 * string.
 */
#include "audio/AudioTestFiles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace audiotest {

namespace {

// Appends the low 16 bits, low byte first; higher bits of v are dropped.
void Put16(std::string& s, uint32_t v) {
  s.push_back(char(v & 0xff));
  s.push_back(char((v >> 8) & 0xff));
}

void Put32(std::string& s, uint32_t v) {
  Put16(s, v & 0xffff);
  Put16(s, v >> 16);
}

// SoundFont names are fixed 20-byte fields, and a reader finds records by their size. The zeroed
// array and the limit of 19 keep a terminating zero even for a name that is too long.
void PutName(std::string& s, const char* name) {
  char field[20] = {};
  strncpy(field, name, sizeof field - 1);
  s.append(field, sizeof field);
}

// The size field holds the unpadded length, but the pad byte is part of the result, so an
// enclosing chunk counts it. A 5-byte body gives size 5 and 14 bytes in all: 8 of header, 5 of
// body, 1 of padding.
std::string Chunk(const char* id, const std::string& body) {
  std::string s(id, 4);
  Put32(s, uint32_t(body.size()));
  s += body;
  if (body.size() % 2) s.push_back('\0');
  return s;
}

std::string List(const char* type, const std::string& body) {
  return Chunk("LIST", std::string(type, 4) + body);
}

bool WriteAll(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose flushes what is still buffered, so a full disk may show up only here. It is called
  // before ok is looked at, so that the file is closed after a short write too.
  return fclose(f) == 0 && ok;
}

}  // namespace

std::string MakeTempFolder(const char* prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / prefix).string() + "XXXXXX";
  // mkdtemp overwrites the six X's in place, so it needs a writable, zero-terminated copy.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  return mkdtemp(buffer.data()) ? std::string(buffer.data()) : std::string();
}

void RemoveFolder(const std::string& path) {
  std::error_code ignored;
  // MakeTempFolder returns an empty path on failure, which is passed over here. The error code
  // overload keeps a failed clean-up from throwing.
  if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

bool WriteSineSoundfont(const std::string& path) {
  return WriteSineSoundfont(path, {{"Sine", 0, 0}});
}

bool WriteSineSoundfont(const std::string& path, const std::vector<SoundfontPresetSpec>& presets,
                        uint32_t extra_frames) {
  // 4800 frames are 48 whole cycles of 100, so the loop's end meets its start without a step. To
  // keep that, extra_frames must be a multiple of 100.
  const uint32_t kFrames = 4800 + extra_frames;
  // These literals contain zero bytes, so their lengths are given; without them each string would
  // end at its first zero.
  std::string info = Chunk("ifil", std::string("\x02\x00\x01\x00", 4)) +
                     Chunk("isng", std::string("EMU8000\0", 8)) +
                     Chunk("INAM", std::string("Sine\0\0", 6));
  std::string samples;
  samples.reserve(2 * (kFrames + 46));
  for (uint32_t i = 0; i < kFrames; i++)
    Put16(samples, uint16_t(int16_t(std::lround(16384.0 * std::sin(2 * M_PI * (i % 100) / 100.0)))));
  for (int i = 0; i < 46; i++) Put16(samples, 0);  // the guard zeros after a sample
  std::string sdta = Chunk("smpl", samples);

  // Every preset plays the one instrument through a bag of its own.
  std::string phdr, pbag, pgen;
  // Index of the next bag. A bag holds exactly one generator, so the same number also serves as
  // the generator index in pbag. Two presets use bags 0 and 1, and the closing records then carry
  // 2.
  uint16_t bag = 0;
  for (const SoundfontPresetSpec& preset : presets) {
    PutName(phdr, preset.name.c_str());
    // The record has program before bank, the reverse of SoundfontPresetSpec.
    Put16(phdr, uint16_t(preset.program));
    Put16(phdr, uint16_t(preset.bank));
    Put16(phdr, bag);
    Put32(phdr, 0);
    Put32(phdr, 0);
    Put32(phdr, 0);
    Put16(pbag, bag), Put16(pbag, 0);
    Put16(pgen, 41), Put16(pgen, 0);  // instrument 0
    bag++;
  }
  // A preset's bags end where the next record's begin, so the last real preset needs this closing
  // record to bound it. The other tables end in the same way.
  PutName(phdr, "EOP");
  Put16(phdr, 0);
  Put16(phdr, 0);
  Put16(phdr, bag);
  Put32(phdr, 0);
  Put32(phdr, 0);
  Put32(phdr, 0);
  Put16(pbag, bag), Put16(pbag, 0);
  std::string pmod(10, '\0');
  Put16(pgen, 0), Put16(pgen, 0);
  std::string inst;
  PutName(inst, "Sine");
  Put16(inst, 0);
  PutName(inst, "EOI");
  Put16(inst, 1);
  std::string ibag;
  // Bag 0 starts at generator 0 and the closing bag at 2, which gives the instrument the two
  // generators written below.
  Put16(ibag, 0), Put16(ibag, 0), Put16(ibag, 2), Put16(ibag, 0);
  std::string imod(10, '\0');
  std::string igen;
  Put16(igen, 54), Put16(igen, 1);  // loop continuously
  Put16(igen, 53), Put16(igen, 0);  // sample 0, always last
  Put16(igen, 0), Put16(igen, 0);
  std::string shdr;
  PutName(shdr, "Sine");
  // Start, end, loop start and loop end, counted in frames; the ends are exclusive and leave out
  // the guard zeros.
  Put32(shdr, 0);
  Put32(shdr, kFrames);
  Put32(shdr, 0);
  Put32(shdr, kFrames);
  Put32(shdr, 48000);
  shdr.push_back(char(60));  // original key
  shdr.push_back(char(0));   // correction
  Put16(shdr, 0);
  Put16(shdr, 1);  // mono
  PutName(shdr, "EOS");
  // With the 20-byte name this makes 46 bytes, the size of a sample record.
  shdr.append(26, '\0');
  std::string pdta = Chunk("phdr", phdr) + Chunk("pbag", pbag) + Chunk("pmod", pmod) +
                     Chunk("pgen", pgen) + Chunk("inst", inst) + Chunk("ibag", ibag) +
                     Chunk("imod", imod) + Chunk("igen", igen) + Chunk("shdr", shdr);
  std::string body =
      std::string("sfbk") + List("INFO", info) + List("sdta", sdta) + List("pdta", pdta);
  return WriteAll(path, Chunk("RIFF", body));
}

bool WriteOneNoteMidi(const std::string& path, int key, int velocity, double seconds) {
  std::string track;
  // Writes a variable-length number: groups of 7 bits, collected lowest first and emitted in
  // reverse, with the top bit set on every byte but the last. 960 becomes 0x87 0x40.
  auto var = [&](uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    bytes[n++] = v & 0x7f;
    while (v >>= 7) bytes[n++] = uint8_t(0x80 | (v & 0x7f));
    while (n) track.push_back(char(bytes[--n]));
  };
  var(0);
  track += std::string{char(0x90), char(key), char(velocity)};
  var(uint32_t(std::lround(seconds * 960)));  // 960 ticks a second at 120 bpm, 480 a quarter
  track += std::string{char(0x80), char(key), char(0)};
  var(0);
  track += std::string("\xff\x2f\x00", 3);
  std::string file("MThd");
  // Header length 6, format 0, one track, 0x01e0 = 480 ticks a quarter. No tempo event is written,
  // so the standard's default of 120 bpm applies.
  file += std::string("\x00\x00\x00\x06\x00\x00\x00\x01\x01\xe0", 10);
  file += "MTrk";
  uint32_t n = uint32_t(track.size());
  file += std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  file += track;
  return WriteAll(path, file);
}

// Succeeds only if a format chunk comes before the data and says 16 bits. On failure *wav may
// already be partly filled.
bool ReadWav(const std::string& path, Wav* wav) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  std::string bytes;
  char block[65536];
  size_t n;
  while ((n = fread(block, 1, sizeof block, f)) > 0) bytes.append(block, n);
  fclose(f);
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
    return false;
  auto u16 = [&](size_t at) { return uint32_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8); };
  auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  size_t at = 12;
  bool have_format = false;
  while (at + 8 <= bytes.size()) {
    std::string id = bytes.substr(at, 4);
    size_t size = u32(at + 4);
    size_t body = at + 8;
    if (id == "fmt " && body + 16 <= bytes.size()) {
      wav->channels = int32_t(u16(body + 2));
      wav->rate = int32_t(u32(body + 4));
      wav->bits = int32_t(u16(body + 14));
      have_format = true;
    } else if (id == "data") {
      // A writer that could not seek leaves the size open: take what is there.
      size_t available = bytes.size() - body;
      if (size == 0 || size > available) size = available;
      // An odd last byte is dropped. The copy below takes the file's little-endian samples as they
      // are, so it relies on a little-endian host.
      wav->samples.resize(size / 2);
      memcpy(wav->samples.data(), bytes.data() + body, wav->samples.size() * 2);
      return have_format && wav->bits == 16;
    }
    // Chunks start at even offsets: a 5-byte body is followed by one pad byte that its size does
    // not count.
    at = body + size + (size & 1);
  }
  return false;
}

// A range that runs past the end is averaged over the samples that exist, and an empty one gives
// 0. A full-length sine of amplitude 0.5 gives about 0.354.
double Rms(const Wav& wav, int64_t first, int64_t count) {
  double sum = 0;
  int64_t n = 0;
  int64_t channels = wav.channels > 0 ? wav.channels : 1;
  for (int64_t i = first * channels; i < (first + count) * channels; i++) {
    if (i < 0 || size_t(i) >= wav.samples.size()) break;
    double v = wav.samples[size_t(i)] / 32768.0;
    sum += v * v;
    n++;
  }
  return n ? std::sqrt(sum / double(n)) : 0;
}

// The buffer must hold stereo frames, that is 2 * frames floats.
double Rms(const float* interleaved, int64_t frames) {
  double sum = 0;
  for (int64_t i = 0; i < 2 * frames; i++) sum += double(interleaved[i]) * interleaved[i];
  return frames ? std::sqrt(sum / double(2 * frames)) : 0;
}

}  // namespace audiotest
