// Feeds arbitrary reply bodies to the update check's parser: a version it
// accepts is short, made of digits, dots and 'b', and compares equal to
// itself.
#include <cstdint>
#include <cstdlib>

#include "filemanager/preferences/UpdateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  PString version;
  if (!ParseLatestVersion(reinterpret_cast<const char*>(data), int32_t(size), &version)) return 0;
  if (!IsValidVersion(version) || version.Length() > kMaxVersionLength) abort();
  if (CompareVersions(version, version) != 0) abort();
  CompareVersions(version, PString(kProgramVersion));
  return 0;
}
