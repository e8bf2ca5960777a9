#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "filemanager/model/ProgramLog.h"
#include "platform/ChildProcess.h"

namespace audio_test {

class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorl-audio-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Output of a tool run with an argument vector; empty when it is missing.
inline std::string RunTool(const std::string& name, const std::vector<std::string>& args) {
  std::string program = platform::FindProgram(name);
  if (program.empty()) return std::string();
  platform::CapturedProcess child;
  std::string output;
  if (child.Start(program, args) != 0) return output;
  child.Finish(60000, output);
  return output;
}

// The first of the tools that is not on the PATH, or null when all are: the
// comparisons need every one, and a machine without them has nothing to
// compare with.
inline const char* MissingTool(std::initializer_list<const char*> tools) {
  for (const char* tool : tools)
    if (platform::FindProgram(tool).empty()) return tool;
  return nullptr;
}

inline uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
  return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) |
         b[at + 3];
}
inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
         (uint32_t(b[at + 3]) << 24);
}

// Builds files chunk by chunk.
struct Bytes {
  std::vector<uint8_t> b;
  bool big = true;
  Bytes& Text(const std::string& s) {
    b.insert(b.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& U32(uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(big ? v >> (24 - 8 * i) : v >> (8 * i)));
    return *this;
  }
  Bytes& U16(uint32_t v) {
    for (int i = 0; i < 2; i++) b.push_back(uint8_t(big ? v >> (8 - 8 * i) : v >> (8 * i)));
    return *this;
  }
  Bytes& Raw(const std::vector<uint8_t>& more) {
    b.insert(b.end(), more.begin(), more.end());
    return *this;
  }
  // A chunk with its pad byte when odd.
  Bytes& Chunk(const std::string& id, const std::vector<uint8_t>& data) {
    Text(id).U32(uint32_t(data.size())).Raw(data);
    if (data.size() & 1) b.push_back(0);
    return *this;
  }
  Bytes& Form(const std::string& id, const std::string& type, const Bytes& body) {
    Text(id).U32(uint32_t(body.b.size() + 4)).Text(type).Raw(body.b);
    return *this;
  }
};

struct ApeItem {
  std::string key;
  std::vector<uint8_t> value;
  uint32_t flags = 0;  // 2: binary
};

// An APE tag: version 2000 with or without its header, or version 1000.
inline std::vector<uint8_t> ApeTag(const std::vector<ApeItem>& items, uint32_t version = 2000,
                                   bool header = true) {
  const auto le32 = [](std::vector<uint8_t>& out, uint32_t value) {
    for (int i = 0; i < 4; i++) out.push_back(uint8_t(value >> (8 * i)));
  };
  std::vector<uint8_t> body;
  for (const ApeItem& item : items) {
    le32(body, uint32_t(item.value.size()));
    le32(body, item.flags);
    body.insert(body.end(), item.key.begin(), item.key.end());
    body.push_back(0);
    body.insert(body.end(), item.value.begin(), item.value.end());
  }
  const bool with_header = header && version == 2000;
  constexpr uint32_t kHasHeader = 1u << 31, kIsHeader = 1u << 29;
  const auto block = [&](bool is_header) {
    std::vector<uint8_t> b = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X'};
    le32(b, version);
    le32(b, uint32_t(body.size() + 32));
    le32(b, uint32_t(items.size()));
    le32(b, (with_header ? kHasHeader : 0) | (is_header ? kIsHeader : 0));
    b.resize(b.size() + 8, 0);
    return b;
  };
  std::vector<uint8_t> tag = with_header ? block(true) : std::vector<uint8_t>();
  tag.insert(tag.end(), body.begin(), body.end());
  const std::vector<uint8_t> footer = block(false);
  tag.insert(tag.end(), footer.begin(), footer.end());
  return tag;
}

// The program log in a folder of a test's own, logging switched on, for the
// life of the object; off again and no folder after it.
class LoggingInto {
 public:
  explicit LoggingInto(const std::string& folder) {
    std::filesystem::create_directories(folder);
    SetDocumentsFolder(PString(folder.c_str()));
    SetLoggingEnabled(true);
  }
  ~LoggingInto() {
    SetLoggingEnabled(false);
    SetDocumentsFolder(PString());
  }
};

// The log's lines without their time stamps; a line without one is kept
// whole, marked, so that a comparison shows it.
inline std::vector<std::string> LoggedLines(const std::string& log) {
  std::ifstream in(log, std::ios::binary);
  std::vector<std::string> lines;
  const std::regex stamped(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d: (.*))");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    lines.push_back(std::regex_match(line, m, stamped) ? m[1].str() : "(no time stamp) " + line);
  }
  return lines;
}

}  // namespace audio_test
