#include <cstddef>
#include <cstdint>
#include <string>

#include "extractors/audio/Id3Tag.h"

// ID3v2 tags come from anywhere: parse the header, the extended header and
// the frames, and make every view and text the extractors make, all within
// the tag's bounds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto tag = Id3Tag::LoadFromBuffer(data, int64_t(size));
  if (!tag) return 0;
  for (const auto& frame : tag->Frames()) {
    if (auto text = Id3Tag::ParseTextContent(frame.get())) {
      std::string utf8 = Id3Tag::TextToUtf8(text->encoding, text->text.data(), text->length);
      std::string genre;
      Id3Tag::GenreText(&genre, utf8.c_str());
    }
    if (auto comment = Id3Tag::ParseCommentContent(frame.get()))
      Id3Tag::TextToUtf8(comment->encoding, comment->body.data(), int64_t(comment->body.size()));
    Id3Tag::ParsePictureContent(frame.get());
  }
  Id3Tag::SetTitle("x", kId3Latin1, tag.get());
  Id3Tag::FramesSize(tag.get());
  return 0;
}
