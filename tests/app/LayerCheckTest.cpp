// The layering check over small planted trees: a clean tree passes, and each
// way round the layers that a library could take fails it. The trees are
// two libraries, "low" and "high" (which may use low), and, for the colour
// words, a toolkit "ui" with a library "app" above it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "tests/app/ProgramProcess.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSource = QUORL_SOURCE_DIR;

using Files = std::map<std::string, std::string>;

// The clean tree; a case adds or replaces files.
Files CleanTree() {
  return {
      {"CMakeLists.txt",
       "quorl_library(low low DEPS)\n"
       "quorl_library(high high DEPS low)\n"
       "quorl_library(ui ui DEPS low)\n"
       "quorl_library(app app DEPS ui low)\n"},
      {"scripts/layers.txt", "low : high ui\n"},
      {"graphics/raster/ColorRoles.h", "enum : unsigned {\n  kRoleNormalText = 0xf30000,\n};\n"},
      {"low/Low.h",
       "#pragma once\n#include <string>\n#include \"low/Other.h\"\nnamespace low {\n"
       "class Low {\n  struct State;  // a member, not another library's class\n};\n"
       "}  // namespace low\n"},
      {"low/Other.h", "#pragma once\nclass Other {};\nvoid LowFunction();\n"},
      {"low/Low.cpp", "#include \"Other.h\"\nextern \"C\" int puts(const char*);\n"},
      {"high/High.h",
       "#pragma once\n#include \"low/Low.h\"\nclass HighThing {\n};\nvoid HighFunction();\n"},
      {"ui/Roles.h", "#pragma once\nconstexpr unsigned kMask = 0xf30000;\n"},
      {"app/App.cpp", "#include \"ui/Roles.h\"\nconstexpr int kCount = 3;\n"},
  };
}

// Runs the check over the tree; its exit code, and its output in *out.
int Check(const Files& files, std::string* out) {
  const fs::path root = fs::temp_directory_path() /
                        ("quorl-layers-" + std::to_string(getpid()) + "-" + std::to_string(rand()));
  for (const auto& [path, text] : files) {
    fs::create_directories((root / path).parent_path());
    std::ofstream(root / path) << text;
  }
  const std::string log = (root / "check.log").string();
  const int code =
      RunLogged({"python3", (kSource / "scripts/check-layers.py").string(), root.string()},
                {"PATH=/usr/bin:/bin"}, log);
  std::ifstream in(log);
  *out = std::string(std::istreambuf_iterator<char>(in), {});
  fs::remove_all(root);
  return code;
}

TEST(LayerCheck, ACleanTreePasses) {
  Files files = CleanTree();
  // A library's own private header, from inside it.
  files["low/detail/Inner.h"] = "#pragma once\nclass Inner {};\n";
  files["low/sub/Use.cpp"] = "#include \"low/detail/Inner.h\"\n";
  std::string out;
  EXPECT_EQ(Check(files, &out), 0) << out;
}

TEST(LayerCheck, EveryWayRoundTheLayersFails) {
  struct Case {
    const char* what;
    Files added;
    const char* said;  // a part of the failure's line
  };
  const Case cases[] = {
      {"an include in angle brackets", {{"low/A.cpp", "#include <high/High.h>\n"}}, "includes"},
      {"a relative include",
       {{"low/sub/B.cpp", "#include \"../../high/High.h\"\n"}},
       "includes high/High.h"},
      {"a forward declaration inside a namespace",
       {{"low/C.h", "#pragma once\nnamespace low {\n  class HighThing;\n}\n"}},
       "forward-declares HighThing"},
      {"a forward declaration in a source",
       {{"low/D.cpp", "namespace {\nstruct HighThing;\n}\n"}},
       "forward-declares HighThing"},
      {"an extern function of a higher library",
       {{"low/E.cpp", "extern void HighFunction();\n"}},
       "declares the function HighFunction"},
      {"a link in CMakeLists.txt",
       {{"CMakeLists.txt",
         CleanTree()["CMakeLists.txt"] + "target_link_libraries(low PRIVATE high)\n"}},
       "low is linked with high"},
      {"a link in the library's own .cmake file",
       {{"low/library.cmake", "target_link_libraries(${QUORL_TARGET} PUBLIC high)\n"}},
       "low is linked with high"},
      {"another library's private header, allowed as a dependency",
       {{"low/detail/Inner.h", "#pragma once\nclass Inner {};\n"},
        {"high/H.cpp", "#include \"low/detail/Inner.h\"\n"}},
       "high includes low/detail/Inner.h, a private header of low"},
      {"a role word as a const",
       {{"app/F.cpp", "const uint32_t kTextColour = 0xf30000;\n"}},
       "kRoleNormalText"},
      {"a role word as a #define",
       {{"app/G.h", "#define TEXT_COLOR 0xf30000\n"}},
       "kRoleNormalText"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Files files = CleanTree();
    for (const auto& [path, text] : c.added) files[path] = text;
    std::string out;
    EXPECT_EQ(Check(files, &out), 1) << out;
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
  }
}

}  // namespace
