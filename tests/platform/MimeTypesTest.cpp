#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/MimeTypes.h"
#include "tests/platform/ScopedVariable.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

// The theme icon chosen for a size: the smallest size at least as large,
// else the largest there is; the user's folders before the system's, and
// Adwaita before hicolor, whatever sizes the later ones hold. The folders
// are the test's own: HOME, XDG_DATA_HOME and XDG_DATA_DIRS all point into
// it, so the machine's themes play no part.
TEST(IconThemeFile, PicksTheSizeAndTheFolderInOrder) {
  const std::string root = MakeTemporaryFolder("quorl_icon_theme_");
  ASSERT_FALSE(root.empty());
  ScopedVariable home("HOME", root + "/home");
  ScopedVariable data_home("XDG_DATA_HOME", root + "/data");
  ScopedVariable data_dirs("XDG_DATA_DIRS", root + "/system");
  const std::string user = root + "/home/.icons", system = root + "/system/icons";

  struct Icon {
    std::string folder;  // the icons folder
    const char* theme;
    int side;
  };
  const auto path = [](const Icon& icon) {
    return icon.folder + "/" + icon.theme + "/" + std::to_string(icon.side) + "x" +
           std::to_string(icon.side) + "/mimetypes/text-plain.png";
  };
  const struct {
    const char* what;
    std::vector<Icon> icons;
    int size;
    int expected;  // index into icons; -1: none
  } cases[] = {
      {"the next size up",
       {{user, "Adwaita", 16}, {user, "Adwaita", 32}, {user, "Adwaita", 64}},
       24,
       1},
      {"the exact size", {{user, "Adwaita", 16}, {user, "Adwaita", 48}}, 48, 1},
      {"the largest below", {{user, "Adwaita", 8}, {user, "Adwaita", 22}}, 48, 1},
      {"the user's folder first", {{user, "Adwaita", 16}, {system, "Adwaita", 48}}, 48, 0},
      {"the system's when the user has none", {{system, "Adwaita", 32}}, 24, 0},
      {"Adwaita before hicolor", {{user, "hicolor", 48}, {system, "Adwaita", 16}}, 48, 1},
      {"hicolor when Adwaita has none", {{system, "hicolor", 64}}, 16, 0},
      {"none", {}, 16, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    fs::remove_all(root + "/home", ec);
    fs::remove_all(root + "/system", ec);
    fs::create_directories(root + "/home", ec);
    for (const Icon& icon : c.icons) {
      fs::create_directories(fs::path(path(icon)).parent_path());
      std::ofstream(path(icon)) << "png";
    }
    EXPECT_EQ(platform::IconThemeFile("text-plain", "mimetypes", c.size),
              c.expected < 0 ? std::string() : path(c.icons[size_t(c.expected)]));
  }
  // A theme "folder" that is a file holds no icons, and the search goes on.
  fs::remove_all(root + "/home");
  fs::create_directories(user);
  std::ofstream(user + "/Adwaita") << "not a folder";
  const Icon later{system, "Adwaita", 16};
  fs::create_directories(fs::path(path(later)).parent_path());
  std::ofstream(path(later)) << "png";
  EXPECT_EQ(platform::IconThemeFile("text-plain", "mimetypes", 16), path(later));
  // Names that would leave the theme folders are refused.
  EXPECT_EQ(platform::IconThemeFile("../text-plain", "mimetypes", 16), "");
  fs::remove_all(root);
}

}  // namespace

namespace {

void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The tables as read from the data folders: each name's type and the
// generic icon of that type, one line each.
std::string Answers(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) {
    const std::string type = platform::MimeTypeForName(name.c_str());
    text += name + " " + type + " " + platform::MimeGenericIconName(type) + "\n";
  }
  return text;
}

// Heavier weights win wherever they come; at equal weight the user's folder,
// then the first system folder; case-sensitive extensions before the others;
// whole names before extensions, the longest extension first; comments,
// lines without fields and a last line without its newline as the files
// hold them; a type's description from the first folder that describes
// it. A pipe where a file belongs is passed over, not waited on (one in the
// user's data folder held the first window for good).
TEST(MimeDatabase, ReadsTheFoldersInOrder) {
  const std::string root = MakeTemporaryFolder("quorl_mime_database_");
  ASSERT_FALSE(root.empty());
  ScopedVariable data_home("XDG_DATA_HOME", root + "/user");
  ScopedVariable data_dirs("XDG_DATA_DIRS", root + "/one:" + root + "/two");
  Write(root + "/user/mime/globs2",
        "# a comment\n"
        "50:text/x-user-bar:*.bar\n"
        "50:text/x-c-upper:*.C:cs\n"
        "50:text/x-c-lower:*.c\n");
  Write(root + "/one/mime/globs2",
        "50:text/x-system-bar:*.bar\n"
        "40:text/x-low:*.foo\n"
        "80:text/x-high:*.foo\n"
        "30:text/x-lower-still:*.foo\n"
        "60:application/x-gzip:*.gz\n"
        "60:application/x-tar-gz:*.tar.gz\n"
        "55:text/x-makefile:Makefile\n"
        "no fields here\n"
        "\n"
        "70:text/x-last:*.last");
  Write(root + "/one/mime/generic-icons",
        "text/x-high:text-x-generic\n"
        "# a comment\n"
        "application/x-tar-gz:package-x-generic");
  fs::create_directories(root + "/two/mime");
  Write(root + "/one/mime/text/x-high.xml",
        "<mime-type><comment xml:lang=\"de\">Hoch</comment><comment>high &amp; text</comment>"
        "</mime-type>");
  ASSERT_EQ(mkfifo((root + "/two/mime/globs2").c_str(), 0600), 0);
  fs::create_directories(root + "/user/mime/text");
  ASSERT_EQ(mkfifo((root + "/user/mime/text/x-high.xml").c_str(), 0600), 0);
  const std::string expected =
      "a.bar text/x-user-bar \n"
      "A.BAR text/x-user-bar \n"
      "x.C text/x-c-upper \n"
      "x.c text/x-c-lower \n"
      "f.foo text/x-high text-x-generic\n"
      "a.tar.gz application/x-tar-gz package-x-generic\n"
      "b.gz application/x-gzip \n"
      "MAKEFILE text/x-makefile \n"
      "z.last text/x-last \n"
      "noextension  \n"
      ".bar  \n";
  // A process reads the database once, at its first question: asked in a
  // process of its own, started afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::string answers = Answers({"a.bar", "A.BAR", "x.C", "x.c", "f.foo", "a.tar.gz",
                                             "b.gz", "MAKEFILE", "z.last", "noextension", ".bar"});
        const std::string description = platform::MimeDescriptionForName("g.foo");
        fs::remove_all(root);
        if (description != "high & text") fprintf(stderr, "described: %s\n", description.c_str());
        if (answers != expected) fprintf(stderr, "answered:\n%s", answers.c_str());
        _exit(answers == expected && description == "high & text" ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  fs::remove_all(root);
}

}  // namespace
