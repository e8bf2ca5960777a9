#pragma once

#include <cstdint>

#include "framework/support/PString.h"

class PBuffer;

// How the icon of a file type or of one file is drawn: a base icon, its
// colour, an optional overlay and an optional text. Stored as an 'Icon'
// chunk (in file-type records and in a file's "_Ic" tag) and as the "Icon:"
// line of file-type text. Value semantics.
class FileIcon {
 public:
  enum : uint8_t { kDefault = 0, kShell = 1, kBuiltIn = 2, kSvg = 3 };

  FileIcon(uint8_t kind = kShell, uint32_t code = 0, const char* name = nullptr,
           uint32_t colour = 0);

  void CopyFrom(const FileIcon& other) { *this = other; }
  // Whether two icons draw the same; the icon cache finds its icons by it.
  bool Equals(const FileIcon& other) const;

  // 'Icon' chunk, version 2 when written; versions 1 and 2 read. Read gives
  // -1 (no field changed) for another tag or version.
  void Write(PBuffer& buffer) const;
  int32_t Read(PBuffer& buffer);

  // The "Icon:" line. FromText parses the line at the start of `text`,
  // removes it and returns 0; -1 (text unchanged) without "Icon:".
  void ToText(PString& out) const;
  int32_t FromText(PString& text);
  // The same on a cursor into the rest of a file; false without "Icon:".
  bool FromText(const char*& text);

  uint8_t kind;
  uint32_t code;  // built-in icon code, or the attributes handed to the shell
  PString name;
  uint32_t colour;
  uint32_t overlay = 0;  // 0 none, 1 an SVG by name, else a built-in code
  PString overlay_name;
  uint32_t overlay_colour = 0;
  float overlay_x = 0;
  float overlay_y = 0;
  float overlay_zoom = 0.5f;
  float overlay_fourth = 1.0f;
  PString text;
  uint32_t text_colour = 0xff000000;
  float text_x = 0;
  float text_y = 0;
  float text_size = 0.5f;
  float text_fourth = 1.0f;
};
