#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/support/TagList.h"

// Library record lines come from files: parse them, write them back, read the
// written form again and change tags, all within the text's bounds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  TagList list(text.c_str());
  PString name, value;
  bool tricky = false;
  for (int32_t i = 0; list.TagAt(i, name, value); i++) {
    list.ValueContainsWord(name.Text(), "x");
    list.ValueEquals(name.Text(), value.Text());
    tricky = tricky || value.ContainsChar('"') || value.ContainsChar('\\');
  }
  // Values without quotes or backslashes of their own always read back from
  // the written form.
  PString written = list.ToString();
  TagList again(written.Text());
  if (!tricky && again.CountTags() != list.CountTags()) __builtin_trap();
  list.SetTag("name", value.Text());
  list.RenameTag("name", "group", text.c_str());
  list.RemoveAtTags();
  list.Compact();
  char line[64];
  list.WriteRecordTags(line, sizeof line);
  TagList::ValidateTag(text.c_str());
  return 0;
}
