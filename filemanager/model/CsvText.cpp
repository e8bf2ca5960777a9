#include "filemanager/model/CsvText.h"

#include <cstdlib>
#include <cstring>

#include "framework/storage/PBuffer.h"
#include "framework/storage/PFile.h"

namespace {

// Only CR and LF end a line; a tab or any other control byte is field data.
bool IsLineBreak(uint8_t c) {
  return c == '\r' || c == '\n';
}

}  // namespace

bool CsvText::EscapedQuoteAt(int32_t at) {
  // \" is ambiguous: a backslash escape, or a plain backslash before a
  // quote read by the doubled-quote rule, as files written with doubled
  // quotes alone mean it. The second reading wins when the field then
  // closes cleanly on this line (a quote, blanks, then a comma or the
  // line's end), so a field ending in a backslash never takes the line
  // break and the next row with it; otherwise the quote is escaped.
  // Whether the field can close cleanly from each position of the line is
  // found once per line, from its end backwards.
  const bool refill = at < clean_begin_ || at >= clean_end_;
  if (refill) {
    int32_t end = at;
    while (end < text_.Length() && !IsLineBreak(At(end))) end++;
    clean_begin_ = at;
    clean_end_ = end;
    clean_.assign(size_t(end - at) + 2, 0);
  }
  const int32_t begin = clean_begin_;
  const int32_t end = clean_end_;
  const auto closes_at = [&](int32_t i) {  // i just past a closing quote
    while (i < end && (At(i) == ' ' || At(i) == '\t')) i++;
    return i >= end || At(i) == ',';
  };
  const auto clean = [&](int32_t i) { return i < end && clean_[size_t(i - begin)] != 0; };
  // The quote at i by the doubled-quote rule alone.
  const auto quote = [&](int32_t i) {
    return i + 1 < end && At(i + 1) == '"' ? clean(i + 2) : closes_at(i + 1);
  };
  if (refill) {
    for (int32_t i = end - 1; i >= begin; i--) {
      bool ok;
      if (At(i) == '\\' && i + 1 < end && At(i + 1) == '"')
        ok = quote(i + 1) || clean(i + 2);
      else if (At(i) == '"')
        ok = quote(i);
      else
        ok = clean(i + 1);
      clean_[size_t(i - begin)] = ok ? 1 : 0;
    }
  }
  return !quote(at + 1);
}

CsvText::CsvText(const char* path, bool write_mode) : write_mode_(write_mode), path_(path) {
  if (write_mode_) return;
  PFile file(path, kFileRead);
  status_ = file.InitCheck();
  if (status_ != kOk) return;
  void* block = nullptr;
  int64_t count = 0;
  status_ = file.ReadAll(&block, &count);
  if (status_ != kOk || count <= 0) {
    status_ = kError;
    free(block);
    return;
  }
  // Text stops at a NUL byte, as a C text would.
  const char* bytes = static_cast<const char*>(block);
  const size_t length = strnlen(bytes, size_t(count));
  text_ = PString();
  for (size_t i = 0; i < length; i++) text_.AppendChar(bytes[i]);
  free(block);
  header_ = ReadLine();
}

CsvText::~CsvText() {
  if (write_mode_ && !saved_) Save();
}

status_t CsvText::Save() {
  if (!write_mode_) return kError;
  PBuffer out;
  out.WriteBytes(text_.Text(), text_.Length());
  saved_ = true;
  return out.WriteToFile(path_.Text());
}

PString CsvText::ReadLine() {
  PString line;
  while (!AtEnd() && At(position_) != '\r' && At(position_) != '\n')
    line.AppendChar(char(At(position_++)));
  while (!AtEnd() && IsLineBreak(At(position_))) position_++;
  return line;
}

bool CsvText::NextLine() {
  if (AtEnd()) return false;
  while (!AtEnd() && !IsLineBreak(At(position_))) position_++;
  while (!AtEnd() && IsLineBreak(At(position_))) position_++;
  return !AtEnd();
}

void CsvText::SkipBlanks() {
  while (!AtEnd() && (At(position_) == ' ' || At(position_) == '\t')) position_++;
}

void CsvText::SkipPastComma() {
  while (!AtEnd() && At(position_) != ',' && !IsLineBreak(At(position_))) position_++;
  if (!AtEnd() && At(position_) == ',') position_++;
}

int32_t CsvText::ReadInt() {
  SkipBlanks();
  const int32_t value = AtEnd() ? 0 : int32_t(atol(text_.Text() + position_));
  SkipPastComma();
  return value;
}

float CsvText::ReadFloat() {
  SkipBlanks();
  const float value = AtEnd() ? 0.0f : float(atof(text_.Text() + position_));
  SkipPastComma();
  return value;
}

PString CsvText::ReadField() {
  SkipBlanks();
  PString field;
  if (!AtEnd() && At(position_) == '"') {
    position_++;
    while (!AtEnd()) {
      const uint8_t c = At(position_);
      if (c == '\\' && position_ + 1 < text_.Length() && At(position_ + 1) == '"' &&
          EscapedQuoteAt(position_)) {
        field.AppendChar('\\');
        field.AppendChar('"');
        position_ += 2;
        continue;
      }
      if (c == '"') {
        if (position_ + 1 < text_.Length() && At(position_ + 1) == '"') {
          field.AppendChar('"');
          field.AppendChar('"');
          position_ += 2;
          continue;
        }
        position_++;  // the closing quote
        break;
      }
      field.AppendChar(char(c));
      position_++;
    }
    SkipBlanks();
    if (!AtEnd() && At(position_) == ',') position_++;
    return field;
  }
  while (!AtEnd() && At(position_) != ',' && !IsLineBreak(At(position_)))
    field.AppendChar(char(At(position_++)));
  if (!AtEnd() && At(position_) == ',') position_++;
  return field;
}

void CsvText::WriteLine(const char* text) {
  text_ += text != nullptr ? text : "";
  text_ += "\r\n";
}

void CsvText::EndLine() {
  text_ += "\r\n";
}

void CsvText::WriteChar(char c) {
  text_.AppendChar(c);
  text_.AppendChar(',');
}

void CsvText::WriteFloat(float value) {
  text_ += FormatString("%.6f,", double(value));
}

void CsvText::WriteQuoted(const char* text) {
  text_.AppendChar('"');
  text_ += text != nullptr ? text : "";
  text_.AppendChar('"');
}
