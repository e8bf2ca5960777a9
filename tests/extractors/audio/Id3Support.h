#pragma once

// Hand-made ID3v2 tags and MP3 fixtures for the tag tests.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/extractors/audio/AudioFileSupport.h"

namespace audio_test {

inline std::vector<uint8_t> Syncsafe(uint32_t v) {
  return {uint8_t(v >> 21 & 0x7F), uint8_t(v >> 14 & 0x7F), uint8_t(v >> 7 & 0x7F),
          uint8_t(v & 0x7F)};
}

struct Id3Builder {
  int version = 3;
  uint8_t flags = 0;
  std::vector<uint8_t> extended;  // written as is after the header
  std::vector<uint8_t> frames;
  int padding = 0;

  Id3Builder& Frame(const std::string& id, const std::vector<uint8_t>& data, uint8_t flag0 = 0,
                    uint8_t flag1 = 0) {
    frames.insert(frames.end(), id.begin(), id.end());
    const uint32_t n = uint32_t(data.size());
    std::vector<uint8_t> size =
        version == 4
            ? Syncsafe(n)
            : std::vector<uint8_t>{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    frames.insert(frames.end(), size.begin(), size.end());
    frames.push_back(flag0);
    frames.push_back(flag1);
    frames.insert(frames.end(), data.begin(), data.end());
    return *this;
  }
  // A text frame: encoding byte, then the bytes.
  Id3Builder& Text(const std::string& id, uint8_t encoding, const std::string& bytes) {
    std::vector<uint8_t> d = {encoding};
    d.insert(d.end(), bytes.begin(), bytes.end());
    return Frame(id, d);
  }
  std::vector<uint8_t> Build() const {
    std::vector<uint8_t> out = {'I', 'D', '3', uint8_t(version), 0, flags};
    const uint32_t size = uint32_t(extended.size() + frames.size() + size_t(padding));
    auto s = Syncsafe(size);
    out.insert(out.end(), s.begin(), s.end());
    out.insert(out.end(), extended.begin(), extended.end());
    out.insert(out.end(), frames.begin(), frames.end());
    out.resize(out.size() + size_t(padding), 0);
    return out;
  }
};

// A short MP3 made by ffmpeg (a 440 Hz tone), with the given extra
// arguments before the output; false when ffmpeg is missing or failed.
inline bool MakeMp3(const std::string& path, const std::vector<std::string>& extra,
                    double seconds = 0.5, int channels = 1) {
  std::vector<std::string> args = {
      "-v",
      "error",
      "-y",
      "-f",
      "lavfi",
      "-i",
      "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds)};
  if (channels == 2) {
    args.insert(args.end(), {"-ac", "2"});
  }
  args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "128k"});
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(path);
  RunTool("ffmpeg", args);
  struct stat st;
  return stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// The md5 of the audio packets, as ffmpeg copies them out.
inline std::string AudioMd5(const std::string& path) {
  return RunTool("ffmpeg",
                 {"-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "md5", "-"});
}

// ffprobe's value of one format tag, or "" (ffprobe prints "TAG:key=value").
inline std::string ProbeTag(const std::string& path, const std::string& key) {
  const std::string out = RunTool("ffprobe", {"-v", "error", "-show_format", path});
  const std::string needle = "TAG:" + key + "=";
  const size_t at = out.find(needle);
  if (at == std::string::npos) return std::string();
  const size_t end = out.find('\n', at);
  return out.substr(at + needle.size(), end - at - needle.size());
}

}  // namespace audio_test
