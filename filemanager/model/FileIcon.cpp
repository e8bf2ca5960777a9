/*
 * Compares icon descriptions and converts them to and from a binary chunk and a line of text.
 * Write and Read must agree on field order, and so must ToText and the cursor form of FromText, so
 * a change to one side of a pair needs the same change on the other. The kind decides which fields
 * take part in the comparison and in the text line, while the chunk carries the full set whatever
 * the kind.
 */
#include "filemanager/model/FileIcon.h"

#include <cstring>

#include "filemanager/model/detail/TypeTextReader.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"

namespace {
constexpr uint32_t kIconChunk = ChunkTag("Icon");
}

FileIcon::FileIcon(uint8_t icon_kind, uint32_t icon_code, const char* icon_name,
                   uint32_t icon_colour)
    : kind(icon_kind), code(icon_code), name(icon_name), colour(icon_colour) {}

// Fields that do not count for the kind are ignored: two kShell icons that differ in colour alone
// are equal. A kind outside the four known ones equals nothing, not even itself.
bool FileIcon::Equals(const FileIcon& o) const {
  if (kind != o.kind) return false;
  if (kind == kDefault) return code == o.code;
  if (kind == kShell) return code == o.code && name.EqualsNoCase(o.name);
  if (kind != kBuiltIn && kind != kSvg) return false;
  if (overlay != o.overlay) return false;
  // Overlay details count only when there is an overlay, so values left over from a removed one do
  // not make icons differ. The text group below follows the same rule.
  if (overlay != 0 &&
      (overlay_colour != o.overlay_colour || overlay_x != o.overlay_x || overlay_y != o.overlay_y ||
       overlay_zoom != o.overlay_zoom || overlay_fourth != o.overlay_fourth ||
       !overlay_name.EqualsNoCase(o.overlay_name)))
    return false;
  if (colour != o.colour || text != o.text) return false;
  if (text.Length() > 0 &&
      (text_colour != o.text_colour || text_x != o.text_x || text_y != o.text_y ||
       text_size != o.text_size || text_fourth != o.text_fourth))
    return false;
  return kind == kBuiltIn ? code == o.code : name.EqualsNoCase(o.name);
}

void FileIcon::Write(PBuffer& buffer) const {
  buffer.WriteUInt32(kIconChunk);
  buffer.WriteInt32(2);
  buffer.WriteUInt8(kind);
  buffer.WriteUInt32(code);
  buffer.WriteString(name);
  buffer.WriteUInt32(colour);
  buffer.WriteUInt32(overlay);
  buffer.WriteString(overlay_name);
  buffer.WriteUInt32(overlay_colour);
  buffer.WriteFloat(overlay_x);
  buffer.WriteFloat(overlay_y);
  buffer.WriteFloat(overlay_zoom);
  buffer.WriteFloat(overlay_fourth);
  buffer.WriteString(text);
  buffer.WriteUInt32(text_colour);
  buffer.WriteFloat(text_x);
  buffer.WriteFloat(text_y);
  buffer.WriteFloat(text_size);
  buffer.WriteFloat(text_fourth);
}

int32_t FileIcon::Read(PBuffer& buffer) {
  // Reads already made are not undone: after -1 the buffer stands past the tag, or past the tag
  // and the version.
  if (buffer.ReadUInt32() != kIconChunk) return -1;
  const int32_t version = buffer.ReadInt32();
  if (version != 1 && version != 2) return -1;
  kind = buffer.ReadUInt8();
  code = buffer.ReadUInt32();
  buffer.ReadString(name);
  colour = buffer.ReadUInt32();
  overlay = buffer.ReadUInt32();
  buffer.ReadString(overlay_name);
  overlay_colour = buffer.ReadUInt32();
  overlay_x = buffer.ReadFloat();
  overlay_y = buffer.ReadFloat();
  overlay_zoom = buffer.ReadFloat();
  overlay_fourth = buffer.ReadFloat();
  // A version 1 chunk ends at overlay_fourth, and reading on would consume bytes of whatever
  // follows. The text fields then keep their present values, which in a fresh FileIcon means no
  // text.
  if (version == 2) {
    buffer.ReadString(text);
    text_colour = buffer.ReadUInt32();
    text_x = buffer.ReadFloat();
    text_y = buffer.ReadFloat();
    text_size = buffer.ReadFloat();
    text_fourth = buffer.ReadFloat();
  }
  return 0;
}

void FileIcon::ToText(PString& out) const {
  out += FormatString("Icon: %d ", int(kind));
  if (kind == kBuiltIn)
    out += FormatString("\"0x%X\" ", code);
  else if (kind == kSvg)
    AppendQuoted(out, name.Text());
  if (kind > kShell) {
    out += FormatString("0x%X ", colour);
    // The empty quotes hold the overlay's place. Built-in code 0x1F with colour 0xFF, no overlay
    // and no text gives: Icon: 2 "0x1F" 0xFF ""
    if (overlay == 0)
      out += "\"\" ";
    else if (overlay == 1)
      AppendQuoted(out, overlay_name.Text());
    else
      out += FormatString("\"0x%X\" ", overlay);
    if (overlay != 0)
      out += FormatString("0x%X %.2f %.2f %.2f %.2f ", overlay_colour, double(overlay_x),
                          double(overlay_y), double(overlay_zoom), double(overlay_fourth));
    if (text.Length() > 0) {
      out += "TXT ";
      AppendQuoted(out, text.Text());
      out += FormatString("0x%X %.2f %.2f %.2f %.2f ", text_colour, double(text_x), double(text_y),
                          double(text_size), double(text_fourth));
    }
  }
  out += "\n";
}

bool FileIcon::FromText(const char*& cursor) {
  if (strncmp(cursor, "Icon:", 5) != 0) return false;
  TypeTextReader r{cursor + 5};
  r.SkipBlanks();
  kind = uint8_t(r.Integer());
  if (kind > kShell) {
    r.SkipBlanks();
    if (kind == kBuiltIn) {
      // The code is written in quotes, so it is unquoted first and then parsed by a second reader.
      // The string must outlive that reader, which points into it.
      TypeTextReader field{nullptr};
      PString quoted = r.Quoted();
      field.p = quoted.Text();
      code = uint32_t(field.Integer());
    } else if (kind == kSvg) {
      name = r.Quoted();
    }
    r.SkipBlanks();
    colour = uint32_t(r.Integer());
    r.SkipBlanks();
    PString field = r.Field();
    // A bare TXT directly after the colour means the overlay field was left out, and the text
    // group is read at once.
    if (field != "TXT") {
      if (field.Length() == 0) {
        overlay = 0;
      } else if (field.StartsWithText("0x")) {
        TypeTextReader number{field.Text()};
        overlay = uint32_t(number.Integer());
      } else {
        overlay = 1;
        overlay_name = field;
      }
      if (overlay != 0) {
        r.SkipBlanks();
        overlay_colour = uint32_t(r.Integer());
        float* values[] = {&overlay_x, &overlay_y, &overlay_zoom, &overlay_fourth};
        for (float* v : values) {
          r.SkipBlanks();
          *v = float(r.Number());
        }
      }
      r.SkipBlanks();
      field = r.Field();
    }
    if (field == "TXT") {
      r.SkipBlanks();
      text = r.Quoted();
      r.SkipBlanks();
      text_colour = uint32_t(r.Integer());
      float* values[] = {&text_x, &text_y, &text_size, &text_fourth};
      for (float* v : values) {
        r.SkipBlanks();
        *v = float(r.Number());
      }
    }
  }
  r.SkipLine();
  // The caller's cursor moves only here, past the whole line, so trailing extra fields are
  // skipped.
  cursor = r.p;
  return true;
}

int32_t FileIcon::FromText(PString& text_rest) {
  const char* cursor = text_rest.Text();
  if (!FromText(cursor)) return -1;
  // The new string is complete before the assignment, which matters because cursor points into
  // text_rest's own characters.
  text_rest = PString(cursor);
  return 0;
}
