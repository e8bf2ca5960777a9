// The layering check that reads a build, over a small planted project built
// with the project's own library function: the clean project passes, and
// each way round the layers, planted in a library of its own ("caseN",
// below "high") or in its tests ("caseN_tests"), fails it as the build
// records it: an include, a call, a link.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/app/ProgramProcess.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

// The real source tree. The planted CMakeLists.txt includes cmake/Quorl.cmake from it and
// CheckBuilt runs its check-built-layers.py, so the project's own build function and script are
// what is tested.
const fs::path kSource = QUORL_SOURCE_DIR;
// CheckBuilt hands this to all three of its commands. It holds no CXXFLAGS or CMAKE_ variable that
// could alter the planted build.
const std::vector<std::string> kEnvironment = {"PATH=/usr/bin:/bin"};

using Files = std::map<std::string, std::string>;

// One way round the layers. The files are keyed by their path from the planted project's root, and
// each path holds the case's own name, because all cases are planted side by side in one project.
struct Case {
  const char* library;  // the lower library it is planted in
  const char* what;
  Files files;
  const char* said;       // a part of the failure's line
  // Chooses the name looked for in the check's output: "case15_tests " rather than "case15 ".
  bool in_tests = false;  // the failure is of the library's tests
};

// The test executable of a case library, as the project makes one for each
// library: named after it, from its folder under tests/.
std::string TestExecutable(const std::string& library) {
  // The ${CMAKE_SOURCE_DIR} stays in the text for CMake to expand to the planted root, so for
  // case15 the source is tests/case15/T.cpp under that root.
  return "add_executable(" + library + "_tests ${CMAKE_SOURCE_DIR}/tests/" + library +
         "/T.cpp)\ntarget_include_directories(" + library +
         "_tests PRIVATE ${CMAKE_SOURCE_DIR})\ntarget_link_libraries(" + library +
         "_tests PRIVATE " + library + ")\n";
}

// Each case, its library's sources and files; every case library may use
// "low" only, "high" sits above them all.
const std::vector<Case>& Cases() {
  // Every text here has to compile, and the two test programs have to link, since the cases share
  // one build: a single broken one makes CheckBuilt return -1 and hides the results of all the
  // others. The list is built on the first call, and Project and the test then walk the same one.
  static const std::vector<Case> cases = {
      {"case1", "a function of a higher library declared without extern",
       {{"case1/A.cpp", "void HighCalledByHand();\nvoid Case1() { HighCalledByHand(); }\n"}},
       "needs HighCalledByHand()"},
      {"case2", "a path with .. that starts in an allowed folder",
       {{"case2/A.cpp", "#include \"low/../high/High.h\"\nint Case2() { return kHighValue; }\n"}},
       "includes high/High.h"},
      {"case3", "two forward declarations on one line, the second used",
       {{"case3/A.cpp",
         "class Other; class HighThing;\nvoid HighTakes(HighThing*);\n"
         "void Case3() { HighTakes(nullptr); }\n"}},
       "needs HighTakes(HighThing*)"},
      {"case4", "a forward declaration on a namespace line, used",
       {{"case4/A.cpp",
         "namespace hi { class Deep; }\nnamespace hi { void DeepTakes(Deep*); }\n"
         "void Case4() { hi::DeepTakes(nullptr); }\n"}},
       "needs hi::DeepTakes(hi::Deep*)"},
      {"case5", "a class template's forward declaration, used",
       {{"case5/A.cpp",
         "template <class T> class HighBox;\ntemplate <class T> int Fill(HighBox<T>*);\n"
         "int Case5() { return Fill<int>(nullptr); }\n"}},
       "needs int Fill<int>(HighBox<int>*)"},
      {"case6", "an include in an .inl file",
       {{"case6/Thing.inl", "#include \"high/High.h\"\n"},
        {"case6/A.cpp", "#include \"case6/Thing.inl\"\nint Case6() { return kHighValue; }\n"}},
       "includes high/High.h"},
      {"case7", "an include in an .hh file",
       {{"case7/Thing.hh", "#include \"high/High.h\"\n"},
        {"case7/A.cpp", "#include \"case7/Thing.hh\"\nint Case7() { return kHighValue; }\n"}},
       "includes high/High.h"},
      {"case8", "an upper-case TARGET_LINK_LIBRARIES",
       {{"case8/A.cpp", "int Case8() { return 8; }\n"},
        {"case8/library.cmake", "TARGET_LINK_LIBRARIES(${QUORL_TARGET} PUBLIC high)\n"}},
       "case8 links high"},
      {"case9", "a quoted library name",
       {{"case9/A.cpp", "int Case9() { return 9; }\n"},
        {"case9/library.cmake", "target_link_libraries(${QUORL_TARGET} PUBLIC \"high\")\n"}},
       "case9 links high"},
      {"case10", "a library name in a generator expression",
       {{"case10/A.cpp", "int Case10() { return 10; }\n"},
        {"case10/library.cmake",
         "target_link_libraries(${QUORL_TARGET} PUBLIC $<$<BOOL:1>:high>)\n"}},
       "case10 links high"},
      {"case11", "an object library built from another library's sources",
       {{"case11/A.cpp", "int Case11() { return 11; }\n"},
        {"case11/library.cmake",
         "add_library(case11_extra OBJECT ${CMAKE_SOURCE_DIR}/high/Extra.cpp)\n"
         "target_include_directories(case11_extra PRIVATE ${CMAKE_SOURCE_DIR})\n"
         "target_sources(${QUORL_TARGET} PRIVATE $<TARGET_OBJECTS:case11_extra>)\n"}},
       "case11 compiles the source high/Extra.cpp of high"},
      {"case12", "a rule of the layers file",
       {{"case12/A.cpp", "#include \"low/Low.h\"\nint Case12() { return LowValue(); }\n"}},
       "case12 reaches low, which scripts/layers.txt keeps it from"},
      {"case13", "a private header of a library it may use",
       {{"case13/A.cpp", "#include \"low/detail/Inner.h\"\nint Case13() { return kInner; }\n"}},
       "case13 includes low/detail/Inner.h, a private header of low"},
      {"case14", "a private function of a library it may use, declared by hand",
       {{"case14/A.cpp", "int LowHidden();\nint Case14() { return LowHidden(); }\n"}},
       "case14 needs LowHidden(), defined in low/detail/Hidden.cpp, a private file of low"},
      {"case15", "a private header of another library in a test",
       {{"case15/A.cpp", "int Case15() { return 15; }\n"},
        {"case15/library.cmake", TestExecutable("case15")},
        {"tests/case15/T.cpp",
         "#include \"low/detail/Inner.h\"\nint main() { return kInner - 4; }\n"}},
       "case15_tests includes low/detail/Inner.h, a private header of low", true},
      {"case16", "a private function of another library, declared by hand in a test",
       {{"case16/A.cpp", "int Case16() { return 16; }\n"},
        {"case16/library.cmake", TestExecutable("case16")},
        {"tests/case16/T.cpp", "int LowHidden();\nint main() { return LowHidden() - 5; }\n"}},
       "case16_tests needs LowHidden(), defined in low/detail/Hidden.cpp, a private file of low",
       true},
  };
  return cases;
}

// The planted project as a map from path to text. Without the cases it is "low" and "high" alone,
// with a rule they keep; with them, the rule names case12 instead.
Files Project(bool with_cases) {
  std::string libraries = "quorl_library(low low)\n";
  // The two libraries define what the cases declare by hand, so each symbol has a source to be
  // traced to. The explicit instantiation of Fill<int> is there for case5, whose own source has
  // just the template's declaration. Low.cpp includes its own library's private header, which the
  // clean run must let pass.
  Files files = {
      {"low/Low.h", "#pragma once\nint LowValue();\n"},
      {"low/Low.cpp",
       "#include \"low/Low.h\"\n#include \"low/detail/Inner.h\"\n"
       "int LowValue() { return kInner - 3; }\n"},
      {"low/detail/Inner.h", "#pragma once\nconstexpr int kInner = 4;\n"},
      {"low/detail/Hidden.cpp", "int LowHidden() { return 5; }\n"},
      {"high/High.h",
       "#pragma once\n#include \"low/Low.h\"\nconstexpr int kHighValue = 2;\n"
       "class HighThing;\nvoid HighTakes(HighThing*);\n"},
      {"high/High.cpp",
       "#include \"high/High.h\"\nvoid HighCalledByHand() {}\nvoid HighTakes(HighThing*) {}\n"
       "namespace hi { class Deep; void DeepTakes(Deep*) {} }\n"
       "template <class T> class HighBox {};\n"
       "template <class T> int Fill(HighBox<T>*) { return LowValue(); }\n"
       "template int Fill<int>(HighBox<int>*);\n"},
      {"high/Extra.cpp", "int HighExtra() { return 3; }\n"},
      {"scripts/layers.txt", with_cases ? "case12 : low\n" : "low : high\n"},
  };
  if (with_cases) {
    // Each case library gets low as a declared dependency. In cases 12 to 14 the failure therefore
    // comes from the layers rule or from the private file, not from a dependency left undeclared.
    for (const Case& c : Cases()) {
      libraries += std::string("quorl_library(") + c.library + " " + c.library + " DEPS low)\n";
      for (const auto& [path, text] : c.files) files[path] = text;
    }
  }
  // The library high is declared last, after the cases that link it. CMake resolves a linked name
  // when it generates the build, so cases 8 to 10 may name a target that does not exist yet.
  files["CMakeLists.txt"] = "cmake_minimum_required(VERSION 3.20)\nproject(planted CXX)\n"
                            "find_package(Threads REQUIRED)\n"
                            // The line record places each symbol in its source.
                            "set(CMAKE_CXX_FLAGS \"${CMAKE_CXX_FLAGS} -g1\")\ninclude(" +
                            (kSource / "cmake/Quorl.cmake").string() + ")\n" + libraries +
                            "quorl_library(high high DEPS low)\nquorl_write_library_record()\n";
  return files;
}

// Plants the project, builds it and runs the check over the build: the
// check's exit code (-1 when the build failed), its output in *out.
int CheckBuilt(const Files& files, std::string* out) {
  const fs::path root = MakeTemporaryFolder("quorl-built-layers-");
  for (const auto& [path, text] : files) {
    fs::create_directories((root / path).parent_path());
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // cmake reads it.
    std::ofstream(root / path) << text;
  }
  const fs::path build = root / "build";
  const std::string log = (root / "log.txt").string();
  // Each command runs only if the one before it ended with 0, so after a failure the log ends with
  // the output of the command that failed.
  int code = RunLogged({"cmake", "-S", root.string(), "-B", build.string(), "-G", "Ninja"},
                       kEnvironment, log);
  if (code == 0)
    code = RunLogged({"cmake", "--build", build.string(), "-j", "4"}, kEnvironment, log);
  // Only the check's own exit code is passed on. A failed cmake can end with 1 as well, which the
  // test would take for a check that found faults; the -1 keeps the two apart.
  if (code == 0)
    code = RunLogged(
        {"python3", (kSource / "scripts/check-built-layers.py").string(), build.string()},
        kEnvironment, log);
  else
    code = -1;
  // The log lies inside the temporary folder, so it is read into *out before the folder is
  // removed.
  std::ifstream in(log);
  *out = std::string(std::istreambuf_iterator<char>(in), {});
  fs::remove_all(root);
  return code;
}

// The clean project goes first: its 0 shows that low and high raise no failure by themselves, so
// those of the second build come from what the cases add.
TEST(BuiltLayerCheck, ACleanBuildPassesAndEachWayRoundFails) {
  std::string out;
  ASSERT_EQ(CheckBuilt(Project(false), &out), 0) << out;

  // One build holds all the cases, so an exit code of 1 says no more than that something failed.
  // The loops below then look for each case in the output.
  ASSERT_EQ(CheckBuilt(Project(true), &out), 1) << out;
  // The space after the name matters: "case1 " is not found in "case10 links high", nor "case15 "
  // in "case15_tests includes".
  for (const Case& c : Cases())
    EXPECT_NE(out.find(std::string(c.library) + (c.in_tests ? "_tests " : " ")),
              std::string::npos)
        << c.what << ": no failure of " << c.library << "\n" << out;
  // The name alone does not show that the failure was the planted one, so its wording is looked
  // for too. Cases 2, 6 and 7 share the wording "includes high/High.h"; the names looked for above
  // tell them apart.
  for (const Case& c : Cases())
    EXPECT_NE(out.find(c.said), std::string::npos) << c.what << "\n" << out;
}

}  // namespace
