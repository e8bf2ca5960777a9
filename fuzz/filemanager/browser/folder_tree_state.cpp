// Feeds outside bytes to the reader of the folder tree's saved state, the
// 'FTre' record of a window-state record. A refused record must leave the
// state as it was; an accepted one must write back and read again the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "filemanager/browser/FolderTreeNodes.h"
#include "framework/storage/PBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  PBuffer in(data, int32_t(size));
  FolderTreeState state;
  state.scroll_position = 7;
  state.expanded_paths.push_back(PString("/kept"));
  if (state.Read(in) != 0) {
    if (state.scroll_position != 7 || state.expanded_paths.size() != 1) abort();
    return 0;
  }
  if (in.Position() > int32_t(size)) abort();
  PBuffer out;
  state.Write(out);
  PBuffer again_in(out.Data(), out.Position());
  FolderTreeState again;
  if (again.Read(again_in) != 0) abort();
  if (again.expanded_paths.size() != state.expanded_paths.size()) abort();
  for (size_t i = 0; i < again.expanded_paths.size(); i++)
    if (again.expanded_paths[i] != state.expanded_paths[i]) abort();
  return 0;
}
