/*
 * Decides whether a file type applies to a path, ranks types by how specific they are, and
 * converts types and their verbs to and from a binary chunk form and a line-based text form. A
 * type writes its own fields, then its icon, then its verbs, and both readers expect that order.
 * The text readers move a shared cursor past what they consumed, so several types can be read from
 * one text. Matching works on a split copy of the masks that is rebuilt after the masks change.
 */
#include "filemanager/model/FileType.h"

#include <cstring>

#include "filemanager/model/detail/TypeTextReader.h"
#include "framework/storage/PBuffer.h"
#include "framework/storage/PFile.h"
#include "framework/support/FourCC.h"
#include "graphics/text/PStyledText.h"

namespace {

constexpr uint32_t kActnChunk = ChunkTag("Actn");
constexpr uint32_t kFaciChunk = ChunkTag("FAcI");
// The colour of a verb's command in menus; the theme has no say in the model.
constexpr uint32_t kVerbCommandColour = 0xff0000;

struct AttributeWord {
  uint32_t bit;
  const char* set;
  const char* clear;
};
// The order here is the order of the words in a described filter. Each text starts with the three
// characters " & ", which DescribeAttributeFilter cuts from the front of its result.
constexpr AttributeWord kAttributeWords[] = {
    {0x8, " & Archive", " & not Archive"},
    {0x4, " & Read-Only", " & not Read-Only"},
    {0x2, " & Hidden", " & not Hidden"},
    {0x80, " & System", " & not System"},
    {0x1, " & Folder", " & not Folder"},
    {0x1000, " & Drive", " & not Drive"},
    {0x100, " & Symbolic Link", " & not Symbolic Link"},
    {0x10, " & Compressed", " & not Compressed"},
    {0x20, " & Encrypted", " & not Encrypted"},
};

// Both slash styles separate components, so "a/b\c.txt" gives "c.txt". A path ending in a
// separator gives an empty name.
const char* LastComponent(const char* path) {
  const char* leaf = path;
  for (const char* q = path; *q; q++)
    if (*q == '/' || *q == '\\') leaf = q + 1;
  return leaf;
}

}  // namespace

// ---- FileVerb

FileVerb::FileVerb(const char* verb_label, const char* verb_executable, const char* verb_command,
                   const char* verb_folder, bool elevated, bool edit)
    : label(verb_label),
      executable(verb_executable),
      command_line(verb_command),
      current_folder(verb_folder),
      run_elevated(elevated),
      edit_command_line(edit) {}

// The field order is the format: it has to agree with the version 3 branch of Read, and a change
// here needs a new version number there.
void FileVerb::Write(PBuffer& buffer) const {
  buffer.WriteUInt32(kActnChunk);
  buffer.WriteInt32(3);
  buffer.WriteString(label);
  buffer.WriteString(executable);
  buffer.WriteString(command_line);
  buffer.WriteString(current_folder);
  buffer.WriteUInt8(run_elevated);
  buffer.WriteUInt8(hide_windows);
  buffer.WriteUInt8(hide_command_window);
  buffer.WriteUInt8(edit_command_line);
  buffer.WriteUInt8(selection_rule);
}

int32_t FileVerb::Read(PBuffer& buffer) {
  if (buffer.ReadUInt32() != kActnChunk) return -1;
  const int32_t version = buffer.ReadInt32();
  if (version < 1 || version > 3) return -1;
  buffer.ReadString(label);
  buffer.ReadString(executable);
  buffer.ReadString(command_line);
  buffer.ReadString(current_folder);
  if (version == 3) {
    run_elevated = buffer.ReadUInt8();
    hide_windows = buffer.ReadUInt8();
    hide_command_window = buffer.ReadUInt8();
    edit_command_line = buffer.ReadUInt8();
    selection_rule = buffer.ReadUInt8();
  } else {
    // Versions 1 and 2 hold just these two flags, next to each other. The two hide flags, and for
    // version 1 the selection rule, keep the values the object already had, which are 0 in a new
    // verb.
    run_elevated = buffer.ReadUInt8();
    edit_command_line = buffer.ReadUInt8();
    if (version == 2) selection_rule = buffer.ReadUInt8();
  }
  return 0;
}

void FileVerb::ToText(PString& out) const {
  out += "Action: ";
  AppendQuoted(out, label.Text());
  AppendQuoted(out, executable.Text());
  AppendQuoted(out, command_line.Text());
  AppendQuoted(out, current_folder.Text());
  for (uint8_t flag : {run_elevated, hide_windows, hide_command_window, edit_command_line})
    out += flag ? "1 " : "0 ";
  out += FormatString("%u\n", unsigned(selection_rule));
}

// The caller's cursor moves only on success. FileType::FromText relies on this: the first line
// that is not an action ends its verb loop and is left for the next reader.
bool FileVerb::FromText(const char*& cursor) {
  if (strncmp(cursor, "Action:", 7) != 0) return false;
  TypeTextReader r{cursor + 7};
  for (PString* s : {&label, &executable, &command_line, &current_folder}) {
    r.SkipBlanks();
    *s = r.Quoted();
  }
  // This order has to be the one ToText writes, since the flags are told apart by position alone.
  for (uint8_t* flag : {&run_elevated, &hide_windows, &hide_command_window, &edit_command_line}) {
    r.SkipBlanks();
    *flag = r.Integer() != 0;
  }
  r.SkipBlanks();
  selection_rule = uint8_t(r.Integer());
  r.SkipLine();
  cursor = r.p;
  return true;
}

int32_t FileVerb::FromText(PString& text) {
  const char* cursor = text.Text();
  if (!FromText(cursor)) return -1;
  text = PString(cursor);
  return 0;
}

PString FileVerb::FormatLabel() const {
  // The user's texts are shown as typed, never read as tags.
  return FormatString("[m]%s[/m] [c:%02X%02X%02X](%s %s)[/c]", EscapeRichText(label.Text()).Text(),
                      (kVerbCommandColour >> 16) & 0xff, (kVerbCommandColour >> 8) & 0xff,
                      kVerbCommandColour & 0xff, EscapeRichText(executable.Text()).Text(),
                      EscapeRichText(command_line.Text()).Text());
}

// ---- FileType

FileType::FileType() : icon(FileIcon::kShell, 0, nullptr, 0) {}

// Masks are set through here so that the split parts are marked stale; Matches splits them again
// on its next call.
void FileType::SetMasks(const char* text) {
  masks_.SetTo(text);
  masks_changed_ = true;
}

void FileType::Write(PBuffer& buffer) const {
  buffer.WriteUInt32(kFaciChunk);
  buffer.WriteInt32(1);
  buffer.WriteString(masks_);
  buffer.WriteString(description);
  buffer.WriteUInt32(attribute_mask);
  buffer.WriteUInt32(attribute_values);
  icon.Write(buffer);
  buffer.WriteInt32(verbs.CountItems());
  for (int32_t i = 0; i < verbs.CountItems(); i++) verbs.ItemAt(i)->Write(buffer);
}

// Fields are replaced as they are read, so a failure after the version check leaves a partly
// changed object. LoadFileTypes deletes such a type instead of keeping it.
int32_t FileType::Read(PBuffer& buffer) {
  if (buffer.ReadUInt32() != kFaciChunk) return -1;
  if (buffer.ReadInt32() != 1) return -1;
  SetMasks(buffer.ReadString().Text());
  buffer.ReadString(description);
  attribute_mask = buffer.ReadUInt32();
  attribute_values = buffer.ReadUInt32();
  if (icon.Read(buffer) != 0) return -1;
  verbs.MakeEmpty();
  // Data that ends after the icon is accepted as a type without verbs.
  if (buffer.Remaining() <= 0) return 0;
  const int32_t count = buffer.ReadInt32();
  for (int32_t i = 0; i < count; i++) {
    // A verb takes at least 17 bytes: a count beyond what remains is refused
    // by the first verb that is not there.
    if (buffer.Remaining() <= 0) return -1;
    auto* verb = new FileVerb();
    if (verb->Read(buffer) != 0) {
      delete verb;
      return -1;
    }
    verbs.AddItem(verb);
  }
  return 0;
}

void FileType::ToText(PString& out) const {
  out += "Type: ";
  AppendQuoted(out, masks_.Text());
  AppendQuoted(out, description.Text());
  // The two words are left out when no attribute is tested. FromText notices this by finding no
  // printable character after the description.
  if (attribute_mask != 0) out += FormatString("0x%X 0x%X", attribute_mask, attribute_values);
  out += "\n";
  icon.ToText(out);
  for (int32_t i = 0; i < verbs.CountItems(); i++) verbs.ItemAt(i)->ToText(out);
}

bool FileType::FromText(const char*& cursor) {
  if (strncmp(cursor, "Type:", 5) != 0) return false;
  TypeTextReader r{cursor + 5};
  r.SkipBlanks();
  SetMasks(r.Quoted().Text());
  r.SkipBlanks();
  description = r.Quoted();
  r.SkipBlanks();
  // A control character or the end of the text means the line holds no attribute words, and both
  // fields keep their values, 0 in a new type.
  if (uint8_t(*r.p) >= 32) {
    attribute_mask = uint32_t(r.Integer());
    r.SkipBlanks();
    attribute_values = uint32_t(r.Integer());
    r.SkipBlanks();
  }
  r.SkipLine();
  icon.FromText(r.p);
  verbs.MakeEmpty();
  // Verbs are taken until a line does not begin with "Action:", which may be the next type's line
  // or the end of the text.
  for (;;) {
    auto* verb = new FileVerb();
    if (!verb->FromText(r.p)) {
      delete verb;
      break;
    }
    verbs.AddItem(verb);
  }
  cursor = r.p;
  return true;
}

int32_t FileType::FromText(PString& text) {
  const char* cursor = text.Text();
  if (!FromText(cursor)) return -1;
  text = PString(cursor);
  return 0;
}

PString FileType::DescribeVerbs() const {
  PString out = "[B]";
  out += EscapeRichText(masks_.Text());
  // Passing false leaves out "not Folder", so a filter that merely excludes folders adds nothing
  // to this description.
  PString filter = DescribeAttributeFilter(false);
  if (filter.Length() > 0) out += " & " + filter;
  out += "[/B]";
  if (description.Length() > 0) out += " (" + EscapeRichText(description.Text()) + ")";
  const int32_t n = verbs.CountItems();
  if (n == 0)
    out += ": no verbs";
  else
    out += FormatString(": %d verb%s", n, n == 1 ? "" : "s");
  return out;
}

PString FileType::DescribeAttributeFilter(bool with_not_folder) const {
  // The leading :: is needed: without it the name would resolve to this member, which takes one
  // argument.
  return ::DescribeAttributeFilter(attribute_mask, attribute_values, with_not_folder);
}

// A bit in mask but not in values reads as "not". Mask 0x6 with values 0x2 collects " & not
// Read-Only & Hidden", and dropping the first three characters leaves "not Read-Only & Hidden".
PString DescribeAttributeFilter(uint32_t mask, uint32_t values, bool with_not_folder) {
  PString out;
  if (mask == 0) return out;
  for (const AttributeWord& word : kAttributeWords) {
    if (!(mask & word.bit)) continue;
    if (values & word.bit)
      out += word.set;
    else if (word.bit != 0x1 || with_not_folder)
      out += word.clear;
  }
  return out.From(3);
}

// Not const, because the first call after a change of masks splits them. A type without masks or a
// null path matches nothing.
bool FileType::Matches(const char* path, uint32_t attributes) {
  if (masks_changed_) {
    mask_parts_.MakeEmpty();
    masks_.Tokenize(mask_parts_, ';', ',');
    masks_changed_ = false;
  }
  const int32_t parts = mask_parts_.CountItems();
  if (parts == 0 || !path) return false;
  // Attribute bits outside the mask are ignored. With mask 0x1 and values 0 the type takes
  // anything that is not a folder, whatever its other bits.
  const bool attributes_fit = (attributes & attribute_mask) == attribute_values;
  if (parts > 1) {
    if (!attributes_fit) return false;
    for (int32_t i = 0; i < parts; i++)
      if (MatchWildcard(mask_parts_.ItemAt(i)->Text(), path)) return true;
    return false;
  }
  const char* whole = masks_.Text();
  if (strpbrk(whole, "*?")) return attributes_fit && MatchWildcard(whole, path);
  // A plain name matches whatever the attributes say.
  if (CompareNoCase(whole, path) == 0) return true;
  // A plain name is also compared with the last component, so "readme.txt" matches
  // "/a/readme.txt".
  return strpbrk(path, "/\\") && CompareNoCase(whole, LastComponent(path)) == 0;
}

// Separators count as characters too: "*.c;*.h" scores 5. "*.txt" scores 4, or 5 when one
// attribute bit is tested, and "*" scores 0.
int32_t FileType::PriorityScore() const {
  int32_t score = __builtin_popcount(attribute_mask);
  for (const char* q = masks_.Text(); *q; q++)
    if (*q != '*' && *q != '?') score++;
  return score;
}

// The comparison has to be strict, as a sort requires; types of equal score then keep their list
// order in a stable sort.
bool FileType::ComparePriority(const FileType* a, const FileType* b) {
  return a->PriorityScore() > b->PriorityScore();
}

// Longer texts come first, and equal lengths count as neither before the other.
bool LongerLabelFirst(const PString& a, const PString& b) {
  return b.Length() < a.Length();
}

bool MatchAnyMask(const char* name, const char* masks) {
  TOwnedList<PString> parts;
  PString(masks).Tokenize(parts, ';', ',');
  // With fewer than two parts the text is used as given, and null masks act as an empty pattern.
  if (parts.CountItems() < 2) return MatchWildcard(masks ? masks : "", name);
  for (int32_t i = 0; i < parts.CountItems(); i++)
    if (MatchWildcard(parts.ItemAt(i)->Text(), name)) return true;
  return false;
}

bool MatchMaskList(const char* name, const TList<PString>& masks) {
  for (int32_t i = 0; i < masks.CountItems(); i++)
    if (MatchWildcard(masks.ItemAt(i)->Text(), name)) return true;
  return false;
}

bool MasksContain(const char* masks, const char* mask) {
  if (!masks || !mask || !*mask) return false;
  const char* found = strstr(masks, mask);
  if (!found) return false;
  // The character after the hit decides: "*.c" is found in "*.h;*.c", where the text ends, but not
  // in "*.cpp", where a "p" follows.
  const char after = found[strlen(mask)];
  return after == 0 || uint8_t(after) < '!' || after == ',' || after == ';';
}
