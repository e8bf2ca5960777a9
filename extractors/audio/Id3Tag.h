#pragma once

// The ID3v2 tag at the start of an MP3 file: read into a list of raw frames,
// a few text frames replaced or added, and written back in front of the
// file's audio data. Versions 3 and 4 are read; a tag is written in the
// version it was read in. Frames other than the ones named below are kept
// byte for byte.
//
// A tag object belongs to one thread at a time; the functions keep no shared
// state.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileAccess.h"

struct Id3Header {
  char magic[3] = {'I', 'D', '3'};
  uint8_t version = 3;
  uint8_t revision = 0;
  uint8_t flags = 0;
  int32_t size = 0;           // bytes after the 10-byte header, without a footer
  int32_t extended_size = 0;  // 0 without flag 0x40
};

// Text encodings of text, comment and picture frames.
enum : uint8_t {
  kId3Latin1 = 0,
  kId3Utf16 = 1,  // with byte order mark
  kId3Utf16BigEndian = 2,
  kId3Utf8 = 3,
};

struct Id3Frame {
  char id[4] = {0, 0, 0, 0};
  int32_t size = 0;  // == data.size()
  uint8_t flags[2] = {0, 0};
  uint8_t version = 3;  // of the tag it came from: tells how to read the flags
  std::vector<uint8_t> data;
};

struct Id3TextContent {
  uint8_t encoding = 0;
  int32_t length = 0;
  std::vector<uint8_t> text;  // length bytes and four zero bytes
};

struct Id3CommentContent {
  uint8_t encoding = 0;
  char language[4] = {0, 0, 0, 0};
  std::string short_description;  // always empty: the body holds it
  // The bytes after the language (short description, its terminator, the
  // comment text) and three zero bytes.
  std::vector<uint8_t> body;
};

struct Id3PictureContent {
  uint8_t encoding = 0;
  char mime_type[30] = {};
  uint8_t picture_type = 0;
  std::vector<uint8_t> description;  // without its terminator
  std::vector<uint8_t> picture;
};

class Id3Tag {
 public:
  // Tags larger than this are refused rather than loaded into memory.
  static constexpr int64_t kMaxTagBytes = 64 << 20;
  static constexpr int32_t kPadding = 2048;

  // A new tag, or null without a readable tag of version 3 or 4.
  static std::unique_ptr<Id3Tag> Load(const char* path);
  static std::unique_ptr<Id3Tag> LoadFromBuffer(const uint8_t* bytes, int64_t length);
  // The first frame of each id (four letters each) from an open file, the
  // same frames Load finds, without reading any other frame's bytes: a
  // picture is passed over by its size. A version 3 tag unsynchronised as a
  // whole is read whole. The tag holds those frames alone and is refused by
  // Save. Null where Load gives null.
  static std::unique_ptr<Id3Tag> LoadFrames(platform::FileHandle file, const char* const* ids,
                                            int32_t count);
  // 0 when written; -1 when the file cannot be updated (it is then
  // unchanged) or the tag holds only some of its frames; -2 for a null tag. The new file is written
  // beside the old one and renamed over it, so a failure at any point keeps the old file.
  static int32_t Save(const char* path, Id3Tag* tag);
  static void Free(std::unique_ptr<Id3Tag> tag) { tag.reset(); }
  // Removes the tag (0), -1 when the file cannot be rewritten or has no tag.
  static int32_t Remove(const char* path);

  static bool ReadHeader(const char* path, Id3Header* header, int64_t* audio_offset = nullptr);
  static bool ReadHeader(platform::FileHandle file, Id3Header* header,
                         int64_t* audio_offset = nullptr);
  static bool ParseHeader(const uint8_t* bytes, int64_t length, Id3Header* header);
  // 1 for version 3, 2 for version 4, 0 for any other.
  static int32_t VersionIndex(const Id3Header& header);
  // The bytes of the whole tag the header begins, footer included: where
  // the file's audio starts.
  static int64_t TagLength(const Id3Header& header);

  // The first frame of the id, or null.
  static const Id3Frame* GetTitle(const Id3Tag* tag) { return Find(tag, "TIT2"); }
  static const Id3Frame* GetArtist(const Id3Tag* tag) { return Find(tag, "TPE1"); }
  static const Id3Frame* GetAlbum(const Id3Tag* tag) { return Find(tag, "TALB"); }
  static const Id3Frame* GetAlbumArtist(const Id3Tag* tag) { return Find(tag, "TPE2"); }
  static const Id3Frame* GetGenre(const Id3Tag* tag) { return Find(tag, "TCON"); }
  static const Id3Frame* GetTrack(const Id3Tag* tag) { return Find(tag, "TRCK"); }
  // The recording time in a version 4 tag ("TDRC", else the original
  // release "TDOR" or "TORY"), the year "TYER" in others (else "TORY").
  static const Id3Frame* GetYear(const Id3Tag* tag);
  static const Id3Frame* GetComment(const Id3Tag* tag) { return Find(tag, "COMM"); }
  static const Id3Frame* GetDiscNumber(const Id3Tag* tag) { return Find(tag, "TPOS"); }
  static const Id3Frame* GetComposer(const Id3Tag* tag) { return Find(tag, "TCOM"); }
  static const Id3Frame* GetPicture(const Id3Tag* tag) { return Find(tag, "APIC"); }
  static const Id3Frame* Find(const Id3Tag* tag, const char id[4]);

  // Setters take the text already in the encoding named by the byte.
  static void SetTitle(std::string_view text, uint8_t encoding, Id3Tag* tag) {
    SetText("TIT2", text, encoding, tag);
  }
  static void SetArtist(std::string_view text, uint8_t encoding, Id3Tag* tag) {
    SetText("TPE1", text, encoding, tag);
  }
  static void SetAlbum(std::string_view text, uint8_t encoding, Id3Tag* tag) {
    SetText("TALB", text, encoding, tag);
  }
  static void SetAlbumArtist(std::string_view text, uint8_t encoding, Id3Tag* tag) {
    SetText("TPE2", text, encoding, tag);
  }
  static void SetGenre(std::string_view text, uint8_t encoding, Id3Tag* tag) {
    SetText("TCON", text, encoding, tag);
  }
  static void SetTrack(std::string_view text, uint8_t encoding, Id3Tag* tag) {
    SetText("TRCK", text, encoding, tag);
  }
  // "TDRC" in a version 4 tag, which also loses any "TYER" (a frame that
  // version does not define); "TYER" in others.
  static void SetYear(std::string_view text, uint8_t encoding, Id3Tag* tag);
  static void SetComment(std::string_view text, uint8_t encoding, Id3Tag* tag);
  static void SetDiscNumber(std::string_view text, uint8_t encoding, Id3Tag* tag) {
    SetText("TPOS", text, encoding, tag);
  }
  static void SetComposer(std::string_view text, uint8_t encoding, Id3Tag* tag) {
    SetText("TCOM", text, encoding, tag);
  }
  static bool SetPictureFromFile(const char* image_path, Id3Tag* tag);
  static void SetPicture(const uint8_t* bytes, const char* mime_type, int64_t length, Id3Tag* tag);
  static const char* PictureMimeType(const char* path);

  // A frame from the header at the offset; null for a zero id or a frame
  // that does not fit in the area.
  static std::unique_ptr<Id3Frame> ParseFrame(const uint8_t* area, int64_t area_length,
                                              int64_t offset, int32_t version_index);
  // Null for a null frame, one too short for its layout, or one whose data
  // is compressed or encrypted.
  static std::unique_ptr<Id3TextContent> ParseTextContent(const Id3Frame* frame);
  static std::unique_ptr<Id3CommentContent> ParseCommentContent(const Id3Frame* frame);
  static std::unique_ptr<Id3PictureContent> ParsePictureContent(const Id3Frame* frame);
  // The frame's data with per-frame unsynchronisation and the data length
  // field removed; false when it is compressed or encrypted.
  static bool FramePayload(const Id3Frame* frame, std::vector<uint8_t>* payload);

  static int32_t FrameKind(const char id[4]);
  static bool HasMagic(const uint8_t* bytes) {
    return bytes[0] == 'I' && bytes[1] == 'D' && bytes[2] == '3';
  }
  static bool HasByteOrderMark(const uint8_t* text) {
    return (text[0] == 0xFF && text[1] == 0xFE) || (text[0] == 0xFE && text[1] == 0xFF);
  }
  static int64_t FramesSize(const Id3Tag* tag);
  // "(n)" genre references become the genre's name; anything else, including
  // numbers without a name, stays as it is. A null text leaves it untouched.
  static void GenreText(std::string* destination, const char* text);
  // A text of the frame's encoding as UTF-8, up to its first terminator.
  static std::string TextToUtf8(uint8_t encoding, const uint8_t* bytes, int64_t length);
  // "Dance" and the like; null outside the table.
  static const char* GenreName(int32_t number);

  const Id3Header& Header() const { return header_; }
  const std::vector<std::unique_ptr<Id3Frame>>& Frames() const { return frames_; }
  const std::vector<uint8_t>& Area() const { return area_; }
  // Read by LoadFrames: some frames only.
  bool Partial() const { return partial_; }

 private:
  static Id3Frame* FindOrAppend(Id3Tag* tag, const char id[4]);
  static void SetText(const char id[4], std::string_view text, uint8_t encoding, Id3Tag* tag);
  static void Refill(Id3Frame* frame, std::vector<uint8_t> data);
  // The 10-byte header and the frames of the tag as it will be written.
  std::vector<uint8_t> Serialize() const;

  Id3Header header_;
  std::vector<uint8_t> area_;
  std::vector<std::unique_ptr<Id3Frame>> frames_;
  bool partial_ = false;
};

uint32_t ReadBigEndian(const uint8_t* bytes, int32_t count, int64_t offset);
void ToBigEndianBytes(uint32_t value, uint8_t out[4]);
uint32_t SyncsafeEncode(uint32_t value);
uint32_t SyncsafeDecode(uint32_t value);
const char* Id3GenreName(int32_t number);
