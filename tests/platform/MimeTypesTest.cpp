#include <gtest/gtest.h>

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
