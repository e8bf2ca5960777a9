#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "extractors/audio/Id3Tag.h"
#include "fuzz/FuzzTemp.h"
#include "platform/FileAccess.h"

// The metadata's reading of some frames of a tag, straight from the file
// and passing over the rest by their sizes: it stays within the file's
// bounds and finds exactly the frames the whole tag holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  const FuzzInputFile input("id3-frames.mp3", data, size);
  if (!input.ok()) return 0;
  const std::string& path = input.path();
  static const char* const kIds[] = {"TIT2", "TPE1", "COMM", "TCON", "TYER", "TDRC"};
  constexpr int32_t kCount = int32_t(sizeof kIds / sizeof kIds[0]);
  const auto whole = Id3Tag::Load(path.c_str());
  const platform::FileHandle file = platform::OpenFile(path.c_str(), 0);
  if (file == platform::kInvalidFile) return 0;
  const auto some = Id3Tag::LoadFrames(file, kIds, kCount);
  platform::CloseFile(file);
  if (!whole || !some) {
    if (!whole != !some) abort();
    return 0;
  }
  std::vector<const Id3Frame*> expected;
  for (const char* id : kIds)
    for (const auto& f : whole->Frames())
      if (memcmp(f->id, id, 4) == 0) {
        expected.push_back(f.get());
        break;
      }
  if (expected.size() != some->Frames().size()) abort();
  for (const auto& f : some->Frames()) {
    const Id3Frame* e = Id3Tag::Find(whole.get(), f->id);
    if (!e || e->size != f->size || memcmp(e->flags, f->flags, 2) != 0 || e->data != f->data)
      abort();
  }
  if (some->Header().extended_size != whole->Header().extended_size) abort();
  return 0;
}
