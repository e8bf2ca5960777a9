/*
 * Checks that the text form of a ChordProgressionRule is stable. Write and Read each wrap a
 * LibraryTextFile of their own, and the entry point chains them. Only the two written texts are
 * compared, so input the reader drops or changes is no failure.
 */
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "music/library/database/LibraryTextFile.h"
#include "music/rules/ChordProgressionRule.h"
#include "music/rules/ProgressionRuleDatabase.h"

namespace {

std::string Write(const ChordProgressionRule& set) {
  LibraryTextFile writer;
  writer.InitLineWriter();
  WriteRuleSetLines(set, writer);
  return std::string(writer.Text(), size_t(writer.TextLength()));
}

void Read(const std::string& text, ChordProgressionRule* set) {
  LibraryTextFile reader;
  reader.ParseMemory(text.data(), text.data() + text.size());
  ReadRuleSetLines(reader, set);
}

}  // namespace

// Rule set library files come from anywhere: read one, write what was
// read, and read that again; the second writing must equal the first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  ChordProgressionRule first;
  // Both sets start with the same name, so it cannot make the writings differ.
  first.name.SetTo("Fuzz");
  Read(input, &first);
  // Only the first set is reset and sorted; the second must get the same state from the text
  // alone.
  first.ResetTickets(0);
  first.SortRules();
  std::string text = Write(first);
  ChordProgressionRule second;
  second.name.SetTo("Fuzz");
  Read(text, &second);
  std::string again = Write(second);
  if (again != text) {
    std::fprintf(stderr, "first writing:\n%s\nsecond writing:\n%s\n", text.c_str(), again.c_str());
    std::abort();
  }
  (void)first.ExportCSource();
  return 0;
}
