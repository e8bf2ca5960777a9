// The program under Xvfb on a folder of a MIDI file and a WAV file whose
// column preset (chosen by an AutoColumns rule) shows the MIDI columns and
// the content previews: the rows' cells fill in once the extractors ran,
// and a click into the WAV's preview plays it into the offline device.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FolderSettings.h"
#include "framework/app/PMessage.h"
#include "framework/storage/PBuffer.h"
#include "tests/app/ProgramProcess.h"
#include "tests/ui/sdl/XvfbFixture.h"
#include "tests/platform/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(char(v >> (8 * i)));
}
void Put16(std::string& out, uint16_t v) {
  out.push_back(char(v));
  out.push_back(char(v >> 8));
}

// Format 1, 480 ticks a quarter: a conductor (microseconds a quarter, the
// signature's numerator and power of two) and four quarter notes on
// channel 1.
std::string MidiFile(uint32_t tempo_us, int numerator, int exponent) {
  const std::string conductor = {
      0x00, char(0xFF), 0x51, 0x03, char(tempo_us >> 16), char(tempo_us >> 8), char(tempo_us),
      0x00, char(0xFF), 0x58, 0x04, char(numerator), char(exponent), 0x18,
      0x08, 0x00, char(0xFF), 0x2F, 0x00};
  std::string notes;
  for (int i = 0; i < 4; i++) {
    const char key = char(60 + 2 * i);
    notes += std::string{0x00, char(0x90), key, 0x64};
    notes += std::string{char(0x83), 0x60, char(0x80), key, 0x00};
  }
  notes += std::string{0x00, char(0xFF), 0x2F, 0x00};
  auto chunk = [](const char* name, const std::string& body) {
    std::string out(name, 4);
    const uint32_t n = uint32_t(body.size());
    out += std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return out + body;
  };
  return chunk("MThd", std::string{0, 1, 0, 2, 0x01, char(0xE0)}) + chunk("MTrk", conductor) +
         chunk("MTrk", notes);
}

// Thirty seconds of a 440 Hz sine, 16-bit stereo at 44.1 kHz.
std::string WavFile() {
  const uint32_t rate = 44100, frames = 30 * rate;
  std::string data;
  for (uint32_t i = 0; i < frames; i++) {
    const auto s = int16_t(8000 * std::sin(2 * M_PI * 440 * double(i) / rate));
    Put16(data, uint16_t(s));
    Put16(data, uint16_t(s));
  }
  std::string out = "RIFF";
  Put32(out, uint32_t(36 + data.size()));
  out += "WAVEfmt ";
  Put32(out, 16);
  Put16(out, 1);
  Put16(out, 2);
  Put32(out, rate);
  Put32(out, rate * 4);
  Put16(out, 4);
  Put16(out, 16);
  out += "data";
  Put32(out, uint32_t(data.size()));
  return out + data;
}

// The preset "Music": the name, the MIDI file's tempo and signature, and
// the content preview.
std::string MusicPreset() {
  FolderSettings settings;
  settings.headers.AddHeader(kHeaderName, nullptr, 0, false)->width = 140;
  settings.headers.AddHeader(kHeaderTag, "Tempo", 0, false)->width = 80;
  settings.headers.AddHeader(kHeaderTag, "Signature", 0, false)->width = 80;
  settings.headers.AddHeader(kHeaderContent, nullptr, 0, false)->width = 400;
  PBuffer buffer;
  settings.Write(buffer);
  return std::string(reinterpret_cast<const char*>(buffer.Data()), size_t(buffer.position));
}

// Settings choosing the offline device, which writes to `wav`.
std::string OfflineSettings(const std::string& wav) {
  PMessage context(FrameworkTag("PMSG"));
  context.AddString("hostapi", "Offline");
  context.AddString("audiodevice", wav.c_str());
  PMessage settings(FrameworkTag("PMSG"));
  settings.AddMessage("app_context", context);
  std::string flat(size_t(settings.FlattenedSize()), '\0');
  settings.Flatten(flat.data(), int32_t(flat.size()));
  return flat;
}

// Runs a program of the PATH to its end on the test's X server; its
// standard output, or "" when it failed.
std::string RunTool(const std::vector<std::string>& args, const std::string& display) {
  std::vector<std::string> copies = args;
  std::vector<char*> argv;
  for (auto& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::string display_entry = "DISPLAY=" + display;
  std::vector<char*> envp = {display_entry.data(), const_cast<char*>("PATH=/usr/bin:/bin"),
                             nullptr};
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buffer[1024];
  for (ssize_t n; spawned == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, size_t(n));
  close(fds[0]);
  if (spawned != 0 || WaitForExit(pid) != 0) return "";
  return out;
}

// Reads the samples of a WAV file as the offline device writes them (the
// file grows while the program runs), waking on the folder's changes.
class WavWatch {
 public:
  explicit WavWatch(std::string path) : path_(std::move(path)) {
    fd_ = inotify_init1(IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, fs::path(path_).parent_path().c_str(), IN_MODIFY | IN_CREATE);
  }
  ~WavWatch() {
    if (fd_ >= 0) close(fd_);
  }
  // Hands each new sample to `done` until it says true (true), or until a
  // minute passed without a change (false).
  bool WaitFor(const std::function<bool(int16_t)>& done) {
    for (;;) {
      std::ifstream in(path_, std::ios::binary);
      in.seekg(std::streamoff(offset_));
      char pair[2];
      while (in.read(pair, 2)) {
        offset_ += 2;
        samples_++;
        if (done(int16_t(uint16_t(uint8_t(pair[0])) | uint16_t(uint8_t(pair[1]) << 8))))
          return true;
      }
      pollfd ready{fd_, POLLIN, 0};
      const int polled = poll(&ready, 1, 60000);
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) return false;
      char events[4096];
      if (read(fd_, events, sizeof events) <= 0) return false;
    }
  }
  // Samples read so far (both channels).
  int64_t Samples() const { return samples_; }

 private:
  std::string path_;
  int fd_ = -1;
  size_t offset_ = 44;  // past the header
  int64_t samples_ = 0;
};

// Sample levels: the sine sounds above kLoud; silence stays within kQuiet
// for kQuietRun samples (a tenth of a second of stereo at 48 kHz).
constexpr int32_t kLoud = 1000;
constexpr int32_t kQuiet = 8;
constexpr int64_t kQuietRun = 9600;

class MidiColumnsProgramTest : public XvfbFixture {
 protected:
  void SetUp() override {
    XvfbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::string pattern = TemporaryFolderTemplate("quorl_midicols_");
    home_ = mkdtemp(pattern.data());
    fs::create_directories(home_ + "/run");
    chmod((home_ + "/run").c_str(), 0700);
  }
  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      WaitForExit(pid_);
    }
    if (out_ >= 0) close(out_);
    if (!home_.empty()) fs::remove_all(home_);
    XvfbFixture::TearDown();
  }

  void Start(const std::string& folder) {
    std::vector<std::string> env = {
        "HOME=" + home_,
        "XDG_CONFIG_HOME=" + home_ + "/.config",
        "XDG_RUNTIME_DIR=" + home_ + "/run",
        "TMPDIR=/tmp",
        "DISPLAY=" + fDisplay,
        "QUORL_DEBUG=1",
        "PATH=/usr/bin:/bin",
        "SDL_AUDIODRIVER=dummy",
        // A session bus that is not there (see SingleInstanceTest).
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + home_ + "/no-session-bus",
        // What the X11 and GL libraries keep cannot be told from a leak of
        // ours (the library tests check our own memory).
        "ASAN_OPTIONS=detect_leaks=0"};
    std::vector<std::string> args = {"quorl", folder};
    std::vector<char*> envp = NullEnded(env), argv = NullEnded(args);
    int fds[2] = {-1, -1};
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    ASSERT_EQ(posix_spawn(&pid_, QUORL_PROGRAM, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    out_ = fds[0];
  }

  // Reads standard error until `done` holds for what was read (true), or
  // the pipe ended or stayed silent for a minute (false).
  bool WaitFor(const std::function<bool(const std::string&)>& done) {
    for (;;) {
      if (done(log_)) return true;
      pollfd ready{out_, POLLIN, 0};
      const int polled = poll(&ready, 1, 60000);
      if (polled < 0 && errno == EINTR) continue;
      if (polled <= 0) return false;
      char buffer[4096];
      const ssize_t n = read(out_, buffer, sizeof buffer);
      if (n <= 0) return false;
      log_.append(buffer, size_t(n));
    }
  }

  int Stop() {
    kill(pid_, SIGTERM);
    const int code = WaitForExit(pid_);
    pid_ = -1;
    return code;
  }

  std::string home_, log_;
  pid_t pid_ = -1;
  int out_ = -1;
};

// The cells of the last complete "cells" block of `folder` in `log`, one
// vector of column texts a row (empty when there is none yet).
std::vector<std::vector<std::string>> LastCells(const std::string& log,
                                                const std::string& folder) {
  std::vector<std::vector<std::string>> rows;
  const std::string begin = "cells " + folder + " ";
  size_t at = log.rfind(begin);
  while (at != std::string::npos) {
    const size_t end = log.find("end cells\n", at);
    if (end != std::string::npos) {
      std::istringstream lines(log.substr(at, end - at));
      std::string line;
      while (std::getline(lines, line)) {
        if (line.rfind("cell ", 0) != 0) continue;
        std::vector<std::string> cells;
        size_t start = 5;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
          cells.push_back(line.substr(start, tab - start));
        cells.push_back(line.substr(start));
        rows.push_back(cells);
      }
      return rows;
    }
    if (at == 0) break;
    at = log.rfind(begin, at - 1);
  }
  return rows;
}

}  // namespace

TEST_F(MidiColumnsProgramTest, MidiColumnsFillAndAClickPlaysTheWav) {
  const std::string folder = home_ + "/tunes";
  WriteBytes(folder + "/tune.mid", MidiFile(500000, 3, 2));
  WriteBytes(folder + "/groove.mid", MidiFile(600000, 6, 3));
  WriteBytes(folder + "/tone.wav", WavFile());
  const std::string presets = home_ + "/Documents/Quorl/ColumnsPresets";
  WriteBytes(presets + "/Music.columns", MusicPreset());
  WriteBytes(presets + "/AutoColumns.txt", "masks=*.mid,*.wav; preset=Music; percent=50;\r\n");
  const std::string wav = home_ + "/recorded/out.wav";
  fs::create_directories(home_ + "/recorded");
  WriteBytes(home_ + "/Documents/Quorl/Settings/settings", OfflineSettings(wav));

  Start(folder);
  ASSERT_GT(pid_, 0);
  // The MIDI rows with both MIDI columns filled and a piano roll in the
  // content cell, and the WAV's preview shown.
  std::map<std::string, std::vector<std::string>> midi_rows;
  const bool filled = WaitFor([&](const std::string& log) {
    bool preview = false;
    midi_rows.clear();
    for (const auto& row : LastCells(log, folder)) {
      if (row.size() != 8) continue;
      if (row[0].find(".mid") != std::string::npos && !row[1].empty() && !row[2].empty() &&
          !row[7].empty())
        midi_rows[row[0]] = row;
      if (row[0] == "tone.wav" && !row[7].empty()) preview = true;
    }
    return midi_rows.size() == 2 && preview;
  });
  ASSERT_TRUE(filled) << log_;
  EXPECT_NE(midi_rows["tune.mid"][1].find("120"), std::string::npos) << midi_rows["tune.mid"][1];
  EXPECT_EQ(midi_rows["tune.mid"][2], "3/4");
  EXPECT_NE(midi_rows["groove.mid"][1].find("100"), std::string::npos)
      << midi_rows["groove.mid"][1];
  EXPECT_EQ(midi_rows["groove.mid"][2], "6/8");
  // The WAV row has no MIDI values; its preview's frame in the window.
  int left = 0, top = 0, right = 0, bottom = 0;
  for (const auto& row : LastCells(log_, folder))
    if (!row.empty() && row[0] == "tone.wav") {
      ASSERT_EQ(row.size(), 8u);
      EXPECT_EQ(row[2], "");
      ASSERT_EQ(sscanf(row[7].c_str(), "%d,%d,%d,%d", &left, &top, &right, &bottom), 4) << row[7];
    }
  ASSERT_GT(right - left, 40);
  ASSERT_GT(bottom - top, 4);

  // The folder's window is the program's last one (X gives each client's
  // windows rising numbers); it comes to the front and takes a click at
  // three quarters of the preview.
  std::istringstream found(RunTool({"xdotool", "search", "--name", "^Quorl"}, fDisplay));
  unsigned long window = 0;
  for (unsigned long id; found >> id;) window = std::max(window, id);
  ASSERT_NE(window, 0u);
  const std::string id = std::to_string(window);
  ASSERT_EQ(RunTool({"xdotool", "windowraise", id}, fDisplay), "");
  const int x = left + (right - left) * 3 / 4, y = (top + bottom) / 2;
  // Nothing sounded before the click (the device may not even be open).
  WavWatch watch(wav);
  if (fs::exists(wav) && fs::file_size(wav) > 44 + 2) {
    bool loud = false;
    const int64_t written = int64_t(fs::file_size(wav) - 44) / 2;
    watch.WaitFor([&](int16_t s) {
      loud = loud || std::abs(int32_t(s)) > kLoud;
      return watch.Samples() + 1 >= written;
    });
    EXPECT_FALSE(loud);
  }
  const std::vector<std::string> click = {"xdotool", "mousemove", "--window", id,
                                          std::to_string(x), std::to_string(y), "click", "1"};
  RunTool(click, fDisplay);
  ASSERT_TRUE(watch.WaitFor([](int16_t s) { return std::abs(int32_t(s)) > kLoud; })) << log_;
  const int64_t sound_began = watch.Samples();
  // What the screen shows, for a reviewer.
  EXPECT_TRUE(GrabScreen(fDisplay, "artifacts/MidiColumnsProgram_screen.png"));

  // A second click stops it: silence long before the 7.5 s left would end.
  // It goes to the middle: the engine's start-up balloon points at the
  // first click's place.
  const std::vector<std::string> again = {"xdotool", "mousemove", "--window", id,
                                          std::to_string((left + right) / 2), std::to_string(y),
                                          "click", "1"};
  RunTool(again, fDisplay);
  int64_t quiet = 0;
  ASSERT_TRUE(watch.WaitFor([&](int16_t s) {
    quiet = std::abs(int32_t(s)) > kQuiet ? 0 : quiet + 1;
    return quiet >= kQuietRun;
  })) << log_;
  const int64_t sounded = watch.Samples() - kQuietRun - sound_began;
  EXPECT_LT(sounded, int64_t(2 * 48000 * 7));
  EXPECT_EQ(Stop(), 0) << log_;
}
