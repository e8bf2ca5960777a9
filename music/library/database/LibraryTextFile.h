#pragma once

#include <cstdint>
#include <vector>

#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "framework/support/TArray.h"

// Reader and writer of the line-oriented text of music library files: a
// block of '#' comment lines, then one record per line made of
// key=value; pairs.
//
// The whole text lives in one NUL-terminated buffer. A reader's position is
// the start of its current line and every key search stays on that line; a
// writer's position is the start of the line being written. A writer writes
// its file once: on Close, or when it is destroyed without having been
// closed. Files are written through a temporary file renamed into place.
//
// Getters copy into the caller's buffer of a given size, cutting what does
// not fit and always terminating it.
//
// One thread uses an object at a time.
class LibraryTextFile {
 public:
  // The byte every scrambled text is XORed with (library and composition files).
  static constexpr uint8_t kScrambleKey = 0xA5;

  LibraryTextFile();
  // write: an empty writer bound to the path; else the whole file is read.
  LibraryTextFile(const char* path, bool write, bool scramble);
  LibraryTextFile(const LibraryTextFile&) = delete;
  LibraryTextFile& operator=(const LibraryTextFile&) = delete;
  ~LibraryTextFile();

  void CopyConstruct(const LibraryTextFile& other, bool deep) { CopyFrom(other, deep); }
  // An in-memory writer without a path.
  void InitLineWriter();
  // A reader over a copy of the text from start to end (unscrambled when
  // its first byte has the high bit); leading comment and empty lines skipped.
  void ParseMemory(const char* start, const char* end);
  status_t Status() const { return status_; }
  void Reset();
  // Writes a writer's text to its path now: 0, or -1 with the file left as
  // it was. Later calls and the destructor write nothing more.
  status_t Close();

  int32_t NextLine();
  const char* CurrentLine() const { return position_; }
  // Moves a reader to a line start inside its own text.
  void SetLine(const char* line) { position_ = const_cast<char*>(line); }
  const char* LineEnd() const;
  // The current line as a view (shallow) or an owned copy (deep).
  void CopyFrom(const LibraryTextFile& other, bool deep);
  // A reader of exactly that range of someone else's text.
  void SetRange(const char* start, const char* end);
  const char* FindKey(const char* key, int32_t from = 0) const;
  bool AtEnd() const {
    return position_ == nullptr || *position_ == 0 || (range_end_ && position_ >= range_end_);
  }

  int32_t GetIntAt(const char* key, int32_t* out, int32_t index = 0);
  int32_t GetFloatAt(const char* key, float* out, int32_t index = 0) const;
  int32_t GetString(const char* key, char* out, int32_t size, int32_t index = 0) const;
  int32_t GetPString(const char* key, PString& out, int32_t index = 0) const;
  int32_t GetText(const char* key, char* out, int32_t size, int32_t index = 0) const;
  int32_t GetNested(const char* key, LibraryTextFile& child, int32_t index = 0) const;
  int32_t GetHex(const char* key, const uint8_t** data, int32_t* count, int32_t index = 0);

  int32_t SetInt(const char* key, int32_t value);
  int32_t SetFloat(const char* key, float value);
  int32_t SetString(const char* key, const char* text);
  int32_t SetText(const char* key, const char* text);
  int32_t SetDate(const char* key, int32_t kind);
  int32_t SetHex(const char* key, const uint8_t* bytes, int32_t count);
  int32_t SetNested(const char* key, const LibraryTextFile& child);
  int32_t AppendRaw(const char* text);
  int32_t EndLine();
  const char* WriteComment(const char* text);
  int32_t RemoveKey(const char* key);
  void ScrambleText();
  void EnsureRoom(int32_t needed);

  // The text in use, for tests and for writers that hand it on.
  const char* Text() const { return buffer_ != nullptr ? buffer_ : ""; }
  int32_t TextLength() const { return length_; }

 private:
  struct CacheEntry {
    PString key;
    TArray<int32_t> values;
  };

  void Release();
  void TakeText(char* text, int32_t length, int32_t capacity);
  void SkipLeadingLines();
  const char* TextEnd() const;
  const char* LimitBehind(const char* pair, bool unquoted_semicolon) const;
  const char* ElementStart(const char* key, int32_t index, const char** limit) const;
  // Appends a pair, or inserts a further element into the key's pair.
  int32_t Put(const char* key, const char* first_form, const char* further_element);
  void Insert(char* at, const char* bytes, int32_t count);

  bool write_mode_ = false;
  bool scramble_on_write_ = false;
  bool written_ = false;
  char* buffer_ = nullptr;
  int32_t capacity_ = 0;  // 0: borrowed
  int32_t length_ = 0;    // bytes in use before the NUL
  bool owns_buffer_ = false;
  char* position_ = nullptr;
  const char* range_end_ = nullptr;
  PString path_;
  status_t status_ = kOk;
  std::vector<uint8_t> hex_scratch_;
  std::vector<CacheEntry> cache_;
};

// Scanners over NUL-terminated text (see the format notes in the source).
const char* SkipPair(const char* pair);
const char* ElementEnd(const char* pair);
const char* MatchBrace(const char* brace);
const char* FindUnquoted(const char* text, char c);
// Double quotes become apostrophes, Latin-1 letters plain letters, other
// bytes from 0x80 up '?'.
void FoldToAscii(char* text);
// CR as \n, LF as \r, '"' as \"; the reverse turns \n and \r into CR.
PString EscapeText(const char* text);
void UnescapeText(char* text);
void ScrambleBuffer(void* bytes, int32_t length);
