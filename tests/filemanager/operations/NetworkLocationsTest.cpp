/*
 * Checks which typed network locations are accepted, and which arguments and error texts
 * connecting and disconnecting lead to. No server is contacted: FakeMountTool puts a script named
 * gio first on PATH, and that script saves its arguments in a file. A test makes the fake, calls
 * the mount function and then reads the saved arguments back. PATH belongs to the whole process,
 * so the fake has to outlive the calls that depend on it.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "filemanager/operations/NetworkLocations.h"
#include "filemanager/operations/TempFolder.h"

namespace {

// A mount tool first on PATH that writes its arguments, one a line, and
// answers with `reply` and `status`.
class FakeMountTool {
 public:
  FakeMountTool(const std::string& reply, int status) {
    const std::string tool = bin_ / "gio";
    // The reply is pasted between single quotes, so it must not hold a single quote itself. It
    // goes to standard error, and the script then ends with the given status.
    std::ofstream(tool) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \""
                        << (bin_ / "args") << "\"\nprintf '%s\\n' '" << reply << "' >&2\nexit "
                        << status << "\n";
    chmod(tool.c_str(), 0755);
    old_path_ = getenv("PATH") ? getenv("PATH") : "";
    // The old PATH stays behind the fake folder, so other programs are still found while gio
    // resolves to the script.
    setenv("PATH", (bin_.path().string() + ":" + old_path_).c_str(), 1);
  }
  ~FakeMountTool() { setenv("PATH", old_path_.c_str(), 1); }
  // The arguments of the last run; empty when it did not run.
  std::vector<std::string> Arguments() {
    std::vector<std::string> lines;
    std::ifstream in(bin_ / "args");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    // Removing the file lets the next call tell a new run from an old one: with no run in between,
    // the result is empty.
    std::filesystem::remove(bin_ / "args");
    return lines;
  }

 private:
  TempFolder bin_;
  std::string old_path_;
};

}  // namespace

// A location is a URL, so that it can never be taken for an option.
TEST(NetworkLocations, OnlyURLsAreHandedToTheTool) {
  struct Case {
    const char* typed;
    bool accepted;
  };
  const Case cases[] = {
      {"smb://nas/music", true},
      {"  sftp://me@host:22/home  ", true},
      {"dav+sd://server/a b", true},
      {"-u", false},
      {"--help", false},
      {"-smb://nas", false},
      {"/mnt/share", false},
      {"smb:/nas", false},
      {"smb://", false},
      {"smb:///x", false},
      {"1smb://nas", false},
      {"smb://nas/a\nb", false},
      {"", false},
      {"   ", false},
  };
  // The check answers with a text that is empty when the location is accepted, so an accepted row
  // needs length 0.
  for (const Case& c : cases)
    EXPECT_EQ(CheckNetworkLocation(PString(c.typed)).Length() == 0, c.accepted) << c.typed;
}

TEST(NetworkLocations, TheToolGetsTheLocationAfterTheEndOfOptions) {
  FakeMountTool tool("", 0);
  ASSERT_TRUE(CanMountNetworkLocations());
  EXPECT_EQ(MountNetworkLocation(PString(" smb://nas/my share "), false), PString());
  EXPECT_EQ(tool.Arguments(), (std::vector<std::string>{"mount", "--", "smb://nas/my share"}));
  EXPECT_EQ(MountNetworkLocation(PString("smb://nas/my share"), true), PString());
  EXPECT_EQ(tool.Arguments(),
            (std::vector<std::string>{"mount", "-u", "--", "smb://nas/my share"}));
  // Refused input never starts the tool.
  EXPECT_NE(MountNetworkLocation(PString("--help"), false).Length(), 0);
  // The previous call to Arguments() removed its file, so an empty list here proves that no run
  // followed.
  EXPECT_TRUE(tool.Arguments().empty());
}

TEST(NetworkLocations, AFailureSaysWhatTheToolSaid) {
  FakeMountTool tool("gio: smb://nas/x: Location is not mountable", 2);
  EXPECT_EQ(MountNetworkLocation(PString("smb://nas/x"), false),
            PString("The network location could not be connected:\n"
                    "gio: smb://nas/x: Location is not mountable"));
  EXPECT_EQ(MountNetworkLocation(PString("smb://nas/x"), true),
            PString("The network location could not be disconnected:\n"
                    "gio: smb://nas/x: Location is not mountable"));
}
