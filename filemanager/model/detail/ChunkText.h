#pragma once

#include <cstring>

#include "framework/storage/PBuffer.h"
#include "framework/support/PString.h"

// Reads a NUL-terminated text at the buffer's position, bounded by its
// capacity (a missing NUL ends the text there), and moves past it.
inline void ReadChunkText(PBuffer& buffer, PString& text) {
  int32_t room = buffer.Remaining();
  if (room <= 0) {
    text = "";
    return;
  }
  const char* start = reinterpret_cast<const char*>(buffer.Data() + buffer.Position());
  const void* nul = memchr(start, 0, size_t(room));
  int32_t length = nul ? int32_t(static_cast<const char*>(nul) - start) : room;
  text.SetToLength(start, length);
  buffer.SetPosition(buffer.Position() + (nul ? length + 1 : length));
}
