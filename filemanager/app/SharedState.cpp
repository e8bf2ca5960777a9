/*
 * Cuts a saved state file into one byte string per window and merges such lists, so that processes
 * sharing the file keep each other's windows. Records carry no overall length, so SkipWindowState
 * has to parse each one to find where it ends.
 */
#include "filemanager/app/SharedState.h"

#include <algorithm>
#include <cstdlib>

#include "filemanager/app/Application.h"
#include "filemanager/app/TabSet.h"
#include "framework/storage/FileHelpers.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"

namespace {

constexpr uint32_t kWindowStateTag = FrameworkTag("Quor");

// Reads past one record as the browser window's state reader does; false
// where it would refuse it.
bool SkipWindowState(PBuffer& in) {
  // Reads must follow the record's layout exactly, since a wrong step here shifts the start of
  // each later record.
  if (in.Remaining() < 4 || in.ReadUInt32() != kWindowStateTag) return false;
  if (in.Remaining() < 4) return false;
  const int32_t version = in.ReadInt32();
  if (version < 1 || version > 4) return false;
  for (int i = 0; i < 5; i++) in.ReadInt32();  // frame and current tab
  if (version == 1) {
    if (in.Remaining() > 0) {
      const int32_t count = in.ReadInt32();
      // Testing the remaining bytes as well stops a count larger than the data from running on.
      for (int32_t i = 0; i < count && in.Remaining() > 0; i++) {
        PString path;
        in.ReadString(path);
      }
    }
  } else {
    TabSet tabs;
    tabs.Read(in);
  }
  if (version <= 2) return true;
  in.ReadInt32();
  in.ReadFloat();
  if (version == 3) {
    // Version 3 has no length for its last part, so the record takes the rest of the buffer and
    // nothing after it can be split off.
    in.SetPosition(in.Position() + std::max(0, in.Remaining()));
  } else {
    const int32_t length = in.ReadInt32();
    // The length is clamped between 0 and the bytes left, so a damaged value cannot move the
    // position backwards or past the end.
    in.SetPosition(in.Position() + std::min(std::max(0, length), std::max(0, in.Remaining())));
    in.ReadInt32();
    in.ReadInt32();
  }
  return true;
}

}  // namespace

// Settings files in the same folder share one lock file.
PString SettingsLockPath(const PString& settings_file) {
  return settings_file.ParentPath() + "/settings.lock";
}

std::vector<std::string> SplitWindowStates(PBuffer& records, int32_t count) {
  std::vector<std::string> split;
  for (int32_t i = 0; i < count; i++) {
    const int32_t start = records.Position();
    // A refused record ends the split, as the next start is unknown; the records before it are
    // kept.
    if (!SkipWindowState(records)) break;
    const int32_t end = std::min(records.Position(), records.Capacity());
    if (end < start) break;
    split.emplace_back(reinterpret_cast<const char*>(records.Data()) + start, size_t(end - start));
  }
  return split;
}

std::vector<std::string> ReadWindowStates(const PString& path) {
  void* block = nullptr;
  const int32_t length = ReadWholeFile(path.Text(), &block);
  std::vector<std::string> records;
  if (length > 0 && block) {
    PBuffer state(block, length);
    int32_t count = 0;
    if (ReadLastStateFrame(state, &count) == 0) records = SplitWindowStates(state, count);
  }
  free(block);
  return records;
}

std::vector<std::string> MergeWindowStates(const std::vector<std::string>& on_disk,
                                           const std::vector<std::string>& own_before,
                                           const std::vector<std::string>& own_now) {
  // A working copy, because each own record cancels just one equal record on disk. With X, X, Y on
  // disk, X before and Z now, the result is X, Y, Z: the second X belongs to another process.
  std::vector<std::string> before = own_before;
  std::vector<std::string> merged;
  for (const std::string& record : on_disk) {
    auto mine = std::find(before.begin(), before.end(), record);
    if (mine != before.end()) {
      before.erase(mine);
      continue;
    }
    merged.push_back(record);
  }
  merged.insert(merged.end(), own_now.begin(), own_now.end());
  return merged;
}
