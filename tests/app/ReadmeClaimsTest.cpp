// The README's claims that can be tried without a display or a network,
// read from the README itself: what it names in code (make targets, files
// and folders of the tree, installed paths, build options, the menu entry's
// command) and its Layout table. A claim added to the README in one of
// these forms is tried without a change here.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/ProgramProcess.h"
#include "tests/platform/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

const fs::path kSource = QUORL_SOURCE_DIR;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the README says in code: every `span`, every line of a ``` block,
// and the folders of the Layout table's first column.
struct Readme {
  std::vector<std::string> code;
  std::vector<std::string> layout;
};

Readme ReadReadme() {
  Readme readme;
  std::istringstream lines(ReadText(kSource / "README.md"));
  std::string line, section;
  bool fenced = false;
  const std::regex span("`([^`]+)`");
  while (std::getline(lines, line)) {
    if (line.rfind("```", 0) == 0) {
      fenced = !fenced;
      continue;
    }
    if (fenced) {
      readme.code.push_back(line);
      continue;
    }
    if (line.rfind("## ", 0) == 0) section = line.substr(3);
    std::vector<std::string> spans;
    for (std::sregex_iterator it(line.begin(), line.end(), span), end; it != end; ++it)
      spans.push_back((*it)[1]);
    readme.code.insert(readme.code.end(), spans.begin(), spans.end());
    // A table row's first cell: "| `a/`, `b/` | what |".
    if (section == "Layout" && line.rfind("| `", 0) == 0) {
      const std::string first = line.substr(0, line.find('|', 1));
      for (std::sregex_iterator it(first.begin(), first.end(), span), end; it != end; ++it)
        readme.layout.push_back((*it)[1]);
    }
  }
  return readme;
}

// The code spans that are one path (no spaces, no URL, no placeholder).
std::vector<std::string> Paths(const Readme& readme) {
  std::vector<std::string> out;
  for (const std::string& code : readme.code)
    if (code.find('/') != std::string::npos && code.find_first_of(" <>$%") == std::string::npos &&
        code.find("://") == std::string::npos)
      out.push_back(code);
  return out;
}

std::string FirstPart(const std::string& path) {
  return path.substr(0, path.find('/'));
}

class ReadmeClaims : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = TemporaryFolderTemplate("quorl_readme_");
    scratch = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(scratch); }
  std::string scratch;
};

// Each claim answers what does not hold (empty: it holds) and how many
// things it tried, so that a README whose form changed under the reader
// does not pass by trying nothing.
struct Claim {
  const char* what;
  std::function<std::vector<std::string>(const Readme&, int* tried)> check;
};

TEST_F(ReadmeClaims, HoldWhenTried) {
  const Readme readme = ReadReadme();
  const std::string scratch_folder = scratch;
  const Claim claims[] = {
      {"every make target it names is a target of the Makefile",
       [](const Readme& r, int* tried) {
         const std::string makefile = ReadText(kSource / "Makefile");
         std::vector<std::string> missing;
         const std::regex command("(^|[^\\w-])make ([a-z][\\w-]*)");
         for (const std::string& code : r.code)
           for (std::sregex_iterator it(code.begin(), code.end(), command), end; it != end; ++it) {
             const std::string target = (*it)[2];
             ++*tried;
             if (!std::regex_search(makefile, std::regex("(^|\\n)" + target + ":")))
               missing.push_back(target);
           }
         return missing;
       }},
      {"every file and folder of the tree it names exists",
       [](const Readme& r, int* tried) {
         std::vector<std::string> missing;
         for (const std::string& path : Paths(r)) {
           // Paths of the tree start with one of its top-level entries;
           // the rest are installed paths or the user's.
           if (FirstPart(path).empty() || !fs::exists(kSource / FirstPart(path))) continue;
           ++*tried;
           if (!fs::exists(kSource / path)) missing.push_back(path);
         }
         return missing;
       }},
      {"every folder of the Layout table exists",
       [](const Readme& r, int* tried) {
         std::vector<std::string> missing;
         for (const std::string& folder : r.layout) {
           ++*tried;
           if (!fs::is_directory(kSource / folder)) missing.push_back(folder);
         }
         return missing;
       }},
      {"the Layout table names every top-level folder and every part of filemanager/",
       [](const Readme& r, int* tried) {
         // A folder whose parts are listed one by one counts as listed.
         auto listed = [&r](const std::string& folder) {
           for (const std::string& entry : r.layout)
             if (entry.rfind(folder, 0) == 0) return true;
           return false;
         };
         std::vector<std::string> folders;
         for (const auto& entry : fs::directory_iterator(kSource)) {
           const std::string name = entry.path().filename();
           // Build folders are made by the build; hidden ones are not the
           // tree's, but for the CI entry.
           if (!entry.is_directory() || name.rfind("build", 0) == 0 ||
               (name[0] == '.' && name != ".ci"))
             continue;
           folders.push_back(name + "/");
         }
         for (const auto& entry : fs::directory_iterator(kSource / "filemanager"))
           if (entry.is_directory())
             folders.push_back("filemanager/" + entry.path().filename().string() + "/");
         std::vector<std::string> unlisted;
         for (const std::string& folder : folders) {
           ++*tried;
           if (!listed(folder)) unlisted.push_back(folder);
         }
         return unlisted;
       }},
      {"the menu entry runs the command it shows",
       [](const Readme& r, int* tried) {
         const std::string entry = ReadText(kSource / "data/quorl.desktop");
         std::vector<std::string> wrong;
         for (const std::string& code : r.code) {
           if (code.rfind("Exec=", 0) != 0) continue;
           ++*tried;
           if (entry.find("\n" + code + "\n") == std::string::npos) wrong.push_back(code);
         }
         return wrong;
       }},
      {"every build option it names is an option of the build",
       [](const Readme& r, int* tried) {
         const std::string cache = ReadText(fs::path(QUORL_BINARY_DIR) / "CMakeCache.txt");
         std::vector<std::string> missing;
         for (const std::string& code : r.code) {
           if (!std::regex_match(code, std::regex("QUORL_[A-Z_]+"))) continue;
           ++*tried;
           if (cache.find("\n" + code + ":") == std::string::npos) missing.push_back(code);
         }
         return missing;
       }},
      {"every installed path it names is installed",
       [scratch_folder](const Readme& r, int* tried) {
         const std::string root = scratch_folder + "/root";
         std::vector<std::string> missing;
         if (RunLogged({QUORL_CMAKE, "--install", QUORL_BINARY_DIR}, {"DESTDIR=" + root},
                       scratch_folder + "/install.log") != 0)
           return std::vector<std::string>{"cmake --install failed: " +
                                           ReadText(scratch_folder + "/install.log")};
         for (const std::string& path : Paths(r)) {
           const std::string first = FirstPart(path);
           if (first != "bin" && first != "share") continue;
           ++*tried;
           if (!fs::exists(root + "/usr/local/" + path)) missing.push_back(path);
         }
         return missing;
       }},
  };
  for (const Claim& claim : claims) {
    SCOPED_TRACE(claim.what);
    int tried = 0;
    const std::vector<std::string> failed = claim.check(readme, &tried);
    EXPECT_GT(tried, 0) << "nothing of this kind found in the README";
    std::string list;
    for (const std::string& f : failed) list += " " + f;
    EXPECT_TRUE(failed.empty()) << list;
  }
}

}  // namespace
