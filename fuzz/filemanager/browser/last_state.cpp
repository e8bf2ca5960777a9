// Feeds outside bytes to the reader of the saved windows: the 'QORL' frame
// and the 'Quor' records after it, as the start-up reads them. An accepted
// record must write back and read again to the same window state, and the
// records as the saving splits them (to keep another process's) must be
// exactly those the windows read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/app/SharedState.h"
#include "filemanager/browser/BrowserWindow.h"
#include "framework/storage/PBuffer.h"

namespace {

bool SameState(const BrowserWindow& a, const BrowserWindow& b) {
  if (a.Frame().left != b.Frame().left || a.Frame().top != b.Frame().top ||
      a.Frame().width != b.Frame().width || a.Frame().height != b.Frame().height ||
      a.SavedCurrentTab() != b.SavedCurrentTab() ||
      a.Tabs().tabs.CountItems() != b.Tabs().tabs.CountItems())
    return false;
  for (int32_t i = 0; i < a.Tabs().tabs.CountItems(); i++)
    if (a.Tabs().tabs.ItemAt(i)->path != b.Tabs().tabs.ItemAt(i)->path) return false;
  return a.Tree().saved_state == b.Tree().saved_state;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  PBuffer in(data, int32_t(size));
  int32_t count = 0;
  if (ReadLastStateFrame(in, &count) != 0) return 0;
  PBuffer split_in(data, int32_t(size));
  split_in.SetPosition(in.Position());
  const std::vector<std::string> split = SplitWindowStates(split_in, count);
  BrowserEnvironment environment;
  environment.watch_drives = false;
  size_t read = 0;
  for (int32_t i = 0; i < count; i++) {
    BrowserWindow window(environment);
    const int32_t start = in.Position();
    if (window.LoadState(in) != 0) break;
    if (in.Position() > int32_t(size)) abort();
    if (read >= split.size() ||
        split[read] !=
            std::string(reinterpret_cast<const char*>(data) + start, size_t(in.Position() - start)))
      abort();
    read++;
    PBuffer out;
    window.SaveState(out);
    PBuffer again_in(out.Data(), out.Position());
    BrowserWindow again(environment);
    if (again.LoadState(again_in) != 0 || !SameState(window, again)) abort();
  }
  if (read != split.size()) abort();
  return 0;
}
