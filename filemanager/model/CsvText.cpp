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
      if (c == '\\' && position_ + 1 < text_.Length() && At(position_ + 1) == '"') {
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
