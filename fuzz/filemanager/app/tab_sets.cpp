// Feeds outside bytes to both tab-set readers: the text of a .tabs file and
// the 'TSet' record of the window state. What is read must write back and
// read again to the same set.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "filemanager/app/TabSet.h"
#include "framework/storage/PBuffer.h"

namespace {

bool SameTabs(const TabSet& a, const TabSet& b) {
  if (a.name != b.name || a.folder_name_only != b.folder_name_only) return false;
  if (a.tabs.CountItems() != b.tabs.CountItems()) return false;
  for (int32_t i = 0; i < a.tabs.CountItems(); i++)
    if (a.tabs.ItemAt(i)->path != b.tabs.ItemAt(i)->path) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  const char* text = reinterpret_cast<const char*>(data);
  std::unique_ptr<TabSet> parsed(ParseTabSetFile("fuzz.tabs", text, size));

  PBuffer in(data, int32_t(size));
  TabSet record;
  if (record.Read(in) == 0) {
    if (in.Position() > int32_t(size)) abort();
    PBuffer out;
    record.Write(out);
    PBuffer again_in(out.Data(), out.Position());
    TabSet again;
    if (again.Read(again_in) != 0 || !SameTabs(record, again)) abort();
  }
  return 0;
}
