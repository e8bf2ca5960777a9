/*
 * Checks that the source text exported from a rule set is valid C++ that rebuilds the same set.
 * The exports are written to a temporary folder, compiled together with a small copy of the rule
 * types, and run. The program prints its sets in the line format that Describe uses for the
 * original sets, and the two texts are compared. The format in Describe and the one in the
 * generated Print must therefore change together, and the tests need a c++ command on the search
 * path.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "music/rules/BuiltinRuleSets.h"
#include "music/rules/ChordProgressionRule.h"

extern char** environ;

namespace {

// Starts the program directly from an argument list, without a shell, so paths need no quoting.
// Returns the exit code, or -1 if the program could not be started or waited for, or was ended by
// a signal. The pointers in argv borrow from args, which outlives the call.
int RunProgram(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  // The argument array must end with a null pointer, since no count is passed.
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Binary mode keeps bytes such as carriage returns as they are. A file that cannot be opened reads
// as an empty string.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Just enough of the rule types for the exported text to compile; the
// program prints every set it builds in the form Describe uses.
const char kShim[] = R"(#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
struct cprule {
  cprule(const char* a, const char* b, double w) : from(a), to(b), weight(w) {}
  std::string from, to;
  double weight;
};
struct CpruleList {
  std::vector<cprule*> items;
  void AddItem(cprule* r) { items.push_back(r); }
};
struct ChordProgressionRule {
  char name[256];
  CpruleList start_rules, end_rules, rules;
};
)";

std::string Describe(const std::string& name, const CpruleList& start, const CpruleList& end,
                     const CpruleList& rules) {
  std::string out = "name=" + name + "\n";
  auto list = [&](const char* tag, const CpruleList& l) {
    l.ForEach([&](cprule* r) {
      char w[32];
      // Three decimals match the precision of the exported text. A weight of 0.33333 comes back
      // from the compiled program as 0.333, so comparing more digits would fail.
      std::snprintf(w, sizeof w, "%.3f", double(r->weight));
      out += std::string(tag) + "|" + r->from + "|" + r->to + "|" + w + "\n";
    });
  };
  list("s", start);
  list("e", end);
  list("r", rules);
  return out;
}

class ExportCSource : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("rules_export_" + std::to_string(getpid()) + "_" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Compiles the exports into one program and returns what it prints.
  std::string BuildAndRun(const std::vector<std::string>& exports) {
    std::string main_text = kShim;
    // Each export defines a function called CreateRules, so each is included inside a namespace of
    // its own (s0, s1 and so on). The shim stands first, outside them, so that the exports find
    // the rule types and strcpy.
    for (size_t i = 0; i < exports.size(); i++) {
      std::ofstream(dir_ / ("set" + std::to_string(i) + ".inc"), std::ios::binary) << exports[i];
      main_text += "namespace s" + std::to_string(i) + " {\n#include \"set" + std::to_string(i) +
                   ".inc\"\n}\n";
    }
    // The program writes to the file named by its first argument. Its exit codes 2 and 3 reach the
    // caller as a failed run.
    main_text +=
        "static void Print(FILE* f, const char* tag, const CpruleList& l) {\n"
        "  for (cprule* r : l.items) std::fprintf(f, \"%s|%s|%s|%.3f\\n\", tag, r->from.c_str(),"
        " r->to.c_str(), r->weight);\n}\n"
        "int main(int argc, char** argv) {\n  if (argc < 2) return 2;\n"
        "  FILE* f = std::fopen(argv[1], \"wb\");\n  if (!f) return 3;\n";
    for (size_t i = 0; i < exports.size(); i++) {
      main_text += "  { ChordProgressionRule* r = s" + std::to_string(i) +
                   "::CreateRules();\n    std::fprintf(f, \"name=%s\\n\", r->name);\n"
                   "    Print(f, \"s\", r->start_rules); Print(f, \"e\", r->end_rules);"
                   " Print(f, \"r\", r->rules); }\n";
    }
    main_text += "  std::fclose(f);\n  return 0;\n}\n";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the compiler reads it.
    std::ofstream(dir_ / "main.cpp", std::ios::binary) << main_text;
    std::string exe = (dir_ / "rules_program").string();
    std::string out = (dir_ / "out.txt").string();
    // The failure texts cannot be mistaken for a result, because the expected text begins with
    // "name=".
    if (RunProgram({"c++", "-std=c++17", "-o", exe, (dir_ / "main.cpp").string()}) != 0)
      return "<compile failed>";
    if (RunProgram({exe, out}) != 0) return "<run failed>";
    return ReadAll(out);
  }

  std::filesystem::path dir_;
};

TEST_F(ExportCSource, EmptySetAndLineForms) {
  ChordProgressionRule set;
  set.name.SetTo("E");
  // Pins the whole text of an empty set: the line endings and the three section headings must be
  // there even when no rule follows them.
  EXPECT_EQ(set.ExportCSource(),
            "ChordProgressionRule *CreateRules(void)\r\n{\r\n\tChordProgressionRule "
            "*rules=new ChordProgressionRule();\r\n\tstrcpy(rules->name, \"E\");\r\n\r\n"
            "\t//start rules:\r\n\r\n\r\n\t//end rules:\r\n\r\n\r\n\t//rules:\r\n\r\n"
            "\treturn rules;\r\n}\r\n");
  set.start_rules.AddItem(new cprule("", "I", 1));
  set.end_rules.AddItem(new cprule("V", "", 0.5f));
  // 0.33333 has more digits than the export keeps, so its line must show 0.333.
  set.rules.AddItem(new cprule("I", "V", 0.33333f));
  std::string text = set.ExportCSource();
  EXPECT_NE(text.find("\trules->start_rules.AddItem(new cprule(\"\", \"I\", 1.000));\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\trules->end_rules.AddItem(new cprule(\"V\", \"\", 0.500));\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\trules->rules.AddItem(new cprule(\"I\", \"V\", 0.333));\r\n"),
            std::string::npos);
}

TEST_F(ExportCSource, EveryBuiltinSetCompilesAndRebuildsItself) {
  // The sets are collected first and built as one program, which costs a single compiler run. The
  // program prints them in index order, the order in which the expected text is put together.
  std::vector<std::string> exports;
  std::string expected;
  for (int32_t i = 0; i < CountBuiltinRuleSets(); i++) {
    std::unique_ptr<ChordProgressionRule> set(CreateBuiltinRuleSet(i));
    exports.push_back(set->ExportCSource());
    expected += Describe(set->name.Text(), set->start_rules, set->end_rules, set->rules);
  }
  EXPECT_EQ(BuildAndRun(exports), expected);
}

TEST_F(ExportCSource, CraftedNamesAndSymbolsStayText) {
  std::string marker = (dir_ / "p").string();
  ChordProgressionRule set;
  // The name closes the string literal and goes on as a statement that would create the marker
  // file. It also holds a newline, a backslash, a trigraph, a control byte and a byte above 127.
  // The backslash between the question marks keeps this source from containing the trigraph
  // itself.
  std::string name = "x\"); system(\"touch " + marker + "\"); //\n\\ ?\?= \x01\xe9";
  set.name.SetTo(name.c_str());
  set.rules.AddItem(new cprule("I\"\\", "V\t?", 0.25f));
  std::string out = BuildAndRun({set.ExportCSource()});
  EXPECT_EQ(out, Describe(name, set.start_rules, set.end_rules, set.rules));
  // Had any part of the name been compiled as code, the run would have left this file behind.
  EXPECT_FALSE(std::filesystem::exists(marker));
}

}  // namespace
