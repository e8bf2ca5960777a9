#pragma once

#include <cstdint>
#include <vector>

#include "framework/support/PString.h"
#include "framework/support/Status.h"

// Comma-separated text. Opened for reading it loads the whole file and
// hands out lines and fields in order, the first line kept as the header;
// opened for writing it collects fields and lines and writes the file when
// saved or destroyed (through a temporary file, so a failed write leaves
// the old file whole). Only CR and LF end a line: a tab or another control
// byte is field data, and text in any language may begin a line or a field.
// One thread at a time.
class CsvText {
 public:
  CsvText(const char* path, bool write_mode);
  ~CsvText();
  CsvText(const CsvText&) = delete;
  CsvText& operator=(const CsvText&) = delete;

  // kOk; the file read's error; kError for an empty file.
  status_t Status() const { return status_; }
  const PString& HeaderLine() const { return header_; }

  // The rest of the current line; empty at the end of the text.
  PString ReadLine();
  // Skips to the start of the next line; false when none follows.
  bool NextLine();
  int32_t ReadInt();
  float ReadFloat();
  // A plain field up to the next comma or line break, or a quoted one whose
  // \" and "" pairs stay in the text as written. \" escapes its quote only
  // when the field still closes on the same line; otherwise the backslash
  // is plain and the quote is read as any other.
  PString ReadField();

  void WriteLine(const char* text);  // the text and CR LF
  void EndLine();
  void WriteChar(char c);              // the character and a comma
  void WriteFloat(float value);        // "%.6f,"
  void WriteQuoted(const char* text);  // "text", no comma
  // Writes the collected text now; kOk or kError. Writing mode only.
  status_t Save();

  const PString& Text() const { return text_; }

 private:
  bool AtEnd() const { return position_ >= text_.Length(); }
  uint8_t At(int32_t i) const { return uint8_t(text_.Text()[i]); }
  void SkipBlanks();
  void SkipPastComma();
  // Whether the backslash at `at`, followed by a quote, escapes it.
  bool EscapedQuoteAt(int32_t at);

  bool write_mode_;
  bool saved_ = false;
  PString text_;
  PString header_;
  int32_t position_ = 0;
  PString path_;
  status_t status_ = kOk;
  // Per position of the current line from clean_begin_: the quoted field
  // can still close on the line from there.
  std::vector<uint8_t> clean_;
  int32_t clean_begin_ = 0;
  int32_t clean_end_ = 0;
};
