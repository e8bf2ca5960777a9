#include <cstring>

#include "framework/support/PString.h"

namespace {

bool IsAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsSeparator(char c) {
  return c == '/' || c == '\\';
}
bool IsDrive(const char* t) {
  return IsAsciiLetter(t[0]) && t[1] == ':';
}

// The separator that splits a path: the last slash, or only when there is no
// slash at all, the last backslash. A slash therefore wins over backslashes
// that come after it.
const char* LastSeparator(const char* text) {
  const char* slash = std::strrchr(text, '/');
  return slash ? slash : std::strrchr(text, '\\');
}

// Characters a file name may not contain, with the look-alike each becomes in
// an encoded name. Bytes 0 to 31 become '_' and do not come back.
struct LookAlike {
  char ascii;
  const char* utf8;
};
constexpr LookAlike kLookAlikes[] = {
    {'"', "\xE2\x80\x9D"}, {'*', "\xE2\x81\x8E"}, {'/', "\xE2\xA7\xB8"}, {':', "\xEA\x9E\x89"},
    {'<', "\xEF\xBC\x9C"}, {'>', "\xEF\xBC\x9E"}, {'?', "\xE2\x81\x87"}, {'\\', "\xE2\xA7\xB9"},
    {'`', "\xEF\xBD\x80"}, {'|', "\xC7\x80"},
};

const LookAlike* FindLookAlike(char c) {
  for (const auto& l : kLookAlikes)
    if (l.ascii == c) return &l;
  return nullptr;
}

bool FindChars(const PString& text, const char* set, PString& found) {
  found.SetTo(nullptr);
  bool any = false;
  for (const char* c = set; *c; c++) {
    if (!std::strchr(text.Text(), *c)) continue;
    if (found.Length()) found.AppendText(", ");
    found.Append(FormatString("'%c'", *c));
    any = true;
  }
  return any;
}

}  // namespace

PString PString::ParentPath() const {
  const char* text = Text();
  const char* separator = LastSeparator(text);
  if (!separator) return Length() == 2 && text[1] == ':' ? *this : PString();
  // A path right under the root keeps the root: on this system the parent of
  // /home is /, as the parent of C:\dir is C:.
  if (separator == text && *separator == '/' && text[1]) return PString("/");
  PString parent;
  parent.SetToLength(text, int32_t(separator - text));
  return PString(parent.Text());  // back inline when short
}

PString PString::LeafName() const {
  const char* text = Text();
  const char* separator = LastSeparator(text);
  if (!separator) return Length() == 2 && text[1] == ':' ? PString() : *this;
  return PString(separator + 1);
}

PString PString::Volume() const {
  const char* text = Text();
  if (IsDrive(text)) {
    PString volume;
    return volume.SetToLength(text, 2);
  }
  if (text[0] == '\\' && text[1] == '\\') {
    const char* end = std::strchr(text + 2, '\\');
    if (!end) return *this;
    PString volume;
    return volume.SetToLength(text, int32_t(end - text));
  }
  return PString("C:");
}

bool PString::IsRootPath() const {
  const char* text = Text();
  return (text[0] == '/' && text[1] == 0) || IsDriveRoot();
}

bool PString::IsDriveRoot() const {
  const char* text = Text();
  if (!IsDrive(text)) return false;
  return text[2] == 0 || (IsSeparator(text[2]) && text[3] == 0);
}

bool PString::IsAbsolutePath() const {
  const char* text = Text();
  return IsSeparator(text[0]) || IsDrive(text);
}

bool PString::IsUNCPath() const {
  const char* text = Text();
  return (text[0] == '/' && text[1] == '/') || (text[0] == '\\' && text[1] == '\\');
}

bool PString::IsLocalPath() const {
  return !IsUNCPath();
}

PString PString::ToFileName() const {
  PString name(*this);
  for (char* p = name.MutableText(); *p; p++)
    if (static_cast<unsigned char>(*p) < 32 || FindLookAlike(*p)) *p = '_';
  return name;
}

PString PString::EncodeFileName() const {
  PString name;
  for (const char* p = Text(); *p; p++) {
    if (static_cast<unsigned char>(*p) < 32)
      name.AppendChar('_');
    else if (const LookAlike* l = FindLookAlike(*p))
      name.AppendText(l->utf8);
    else
      name.AppendChar(*p);
  }
  return PString(name.Text());
}

PString PString::DecodeFileName() const {
  PString name;
  for (const char* p = Text(); *p;) {
    const LookAlike* match = nullptr;
    for (const auto& l : kLookAlikes) {
      if (std::strncmp(p, l.utf8, std::strlen(l.utf8)) == 0) {
        match = &l;
        break;
      }
    }
    if (match) {
      name.AppendChar(match->ascii);
      p += std::strlen(match->utf8);
    } else {
      name.AppendChar(*p++);
    }
  }
  return PString(name.Text());
}

bool PString::FindIllegalNameChars(PString& found) const {
  return FindChars(*this, "/\\:*?\"|<>`", found);
}

bool PString::FindIllegalPathChars(PString& found) const {
  return FindChars(*this, "*?\"|<>`", found);
}
