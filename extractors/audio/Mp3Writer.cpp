/*
 * Changes one field of an MP3's tag: the item's name picks a row of a table, the row's setter puts
 * the value into the tag loaded from the path, and the tag is saved back. The loaded tag's version
 * decides how text outside ASCII is encoded, so loading comes before any conversion. An item that
 * no row accepts leaves the file unwritten.
 */
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "extractors/audio/AudioExtractors.h"
#include "extractors/audio/Id3Tag.h"

namespace {

// The text in the encoding that holds it: plain ASCII as Latin-1 (valid in
// every reader), anything else as UTF-16 with byte order mark in a version 3
// tag and as UTF-8 in a version 4 tag.
std::string EncodeText(const char* utf8, uint8_t version, uint8_t* encoding) {
  std::string text = utf8 ? utf8 : "";
  bool ascii = true;
  for (unsigned char c : text) ascii = ascii && c < 0x80;
  if (ascii) {
    *encoding = kId3Latin1;
    return text;
  }
  if (version == 4) {
    *encoding = kId3Utf8;
    return text;
  }
  *encoding = kId3Utf16;
  std::string out = "\xFF\xFE";
  auto unit = [&](uint32_t u) {
    out.push_back(char(u & 0xFF));
    out.push_back(char(u >> 8));
  };
  const auto* p = reinterpret_cast<const unsigned char*>(text.c_str());
  while (*p) {
    uint32_t c = *p;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    // A byte from 80 to BF cannot begin a character: -1 skips the loop below and gives U+FFFD for
    // this byte alone.
    if (c >= 0x80 && c < 0xC0) extra = -1;
    c = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    p++;
    for (int i = 0; i < extra; i++) {
      // The text's closing zero fails this test too, so a sequence cut short never reads past the
      // end. The byte that fails is not consumed and is decoded next as a start.
      if ((*p & 0xC0) != 0x80) {
        extra = -1;
        break;
      }
      c = c << 6 | (*p++ & 0x3F);
    }
    if (extra < 0 || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
    if (c >= 0x10000) {
      // U+1F600 leaves F600 here, which makes the pair D83D DE00.
      c -= 0x10000;
      unit(0xD800 + (c >> 10));
      unit(0xDC00 + (c & 0x3FF));
    } else {
      unit(c);
    }
  }
  return out;
}

}  // namespace

int32_t WriteMp3Tags(const char* path, MetadataItem* item) {
  if (!path || !item) return -1;
  std::unique_ptr<Id3Tag> tag = Id3Tag::Load(path);
  if (!tag) return -1;
  using Setter = void (*)(std::string_view, uint8_t, Id3Tag*);
  static const struct {
    const char* name;
    Setter set;
    bool integer;  // also accepts code 2, written as a decimal number
  } kRows[] = {
      {"Artist", Id3Tag::SetArtist, false},
      {"Album", Id3Tag::SetAlbum, false},
      {"Album artist", Id3Tag::SetAlbumArtist, false},
      {"Title", Id3Tag::SetTitle, false},
      {"Track", Id3Tag::SetTrack, true},
      {"Year", Id3Tag::SetYear, true},
      {"Genre", Id3Tag::SetGenre, false},
      {"Composer", Id3Tag::SetComposer, false},
      {"Disc number", Id3Tag::SetDiscNumber, false},
      {"Comment", Id3Tag::SetComment, false},
  };
  const uint16_t code = uint16_t(item->kind);
  bool changed = false;
  for (const auto& row : kRows) {
    if (strcmp(item->name, row.name) != 0) continue;
    uint8_t encoding = kId3Latin1;
    if (code == 0 || code == 1) {
      // A null text is encoded as an empty one and still reaches the setter.
      const std::string text = EncodeText(item->value.text, tag->Header().version, &encoding);
      row.set(text, encoding, tag.get());
      changed = true;
    } else if (code == 2 && row.integer) {
      char number[24];
      snprintf(number, sizeof number, "%" PRIu64, uint64_t(item->value.integer));
      row.set(number, kId3Latin1, tag.get());
      changed = true;
    }
    // A known name whose kind the row does not take, such as code 2 for "Artist", stops here with
    // nothing changed.
    break;
  }
  if (!changed) return kTagWriterNotHandled;
  return Id3Tag::Save(path, tag.get()) == 0 ? 0 : -1;
}
