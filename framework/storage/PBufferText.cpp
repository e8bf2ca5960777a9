// PBuffer's writers and readers of texts and rectangles.
#include <cstring>

#include "framework/storage/PBuffer.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"

PBuffer& PBuffer::WriteString(const PString& text) {
  return WriteBytes(text.Text(), text.Length() + 1);
}

PBuffer& PBuffer::WriteRect(const PRect& rect) {
  return WriteFloat(rect.left).WriteFloat(rect.top).WriteFloat(rect.right).WriteFloat(rect.bottom);
}

PBuffer& PBuffer::ReadRect(PRect& rect) {
  // Each field on its own: a rectangle cut by the capacity keeps what fits.
  rect.left = ReadFloat();
  rect.top = ReadFloat();
  rect.right = ReadFloat();
  rect.bottom = ReadFloat();
  return *this;
}

void PBuffer::ReadStringInto(PString& text) {
  if (Remaining() <= 0) {
    text.SetTo("");
    return;
  }
  const uint8_t* start = data + position;
  int32_t left = capacity - position;
  const void* nul = std::memchr(start, 0, size_t(left));
  // A text without its NUL ends at the capacity.
  int32_t length = nul ? int32_t(static_cast<const uint8_t*>(nul) - start) : left;
  text.SetToLength(reinterpret_cast<const char*>(start), length);
  position = nul ? position + length + 1 : capacity;
}

PBuffer& PBuffer::ReadString(PString& text) {
  ReadStringInto(text);
  return *this;
}

PString PBuffer::ReadString() {
  PString text;
  ReadStringInto(text);
  return text;
}

status_t PBuffer::ReadFromFile(const PString& path, bool nul_terminate) {
  return ReadFromFile(path.Text(), nul_terminate);
}

status_t PBuffer::WriteToFile(const PString& path) const {
  return WriteToFile(path.Text());
}
