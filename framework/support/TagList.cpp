/*
 * Keeps a list of name=value tags as 16-bit offsets into one text buffer that the list holds.
 * Parse copies the source and fills the entries. Edits append new bytes to the end of the text and
 * repoint the entry, leaving the old bytes unused; when room runs out, Compact rewrites the text
 * with just the bytes in use. Lookups by name go through IndexOf, and the written forms are
 * rebuilt from the entries by TextForm. An entry means something only together with the current
 * text, so the two must change together.
 */
#include "framework/support/TagList.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// Bytes below 0x20 end names, values and the parse; a tab is a blank.
// Bytes of 0x80 and above are text (UTF-8), not control characters.
bool IsControl(char c) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and would count
  // as control bytes.
  return uint8_t(c) < 0x20 && c != '\t';
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '@' || c == '_';
}

// Neither text holds a zero byte within n.
bool SameNoCase(const char* a, const char* b, size_t n) {
  return CompareNoCaseN(a, b, int32_t(n)) == 0;
}

// A value from pos: up to a ';' outside double quotes or a control byte;
// inside quotes \" does not close them. A value in quotes is kept without
// them. Returns where the scan stopped.
int32_t ScanValue(const char* text, int32_t length, int32_t pos, int32_t* start, int32_t* end) {
  int32_t value_start = pos;
  bool quoted = false;
  while (pos < length && !IsControl(text[pos]) && (quoted || text[pos] != ';')) {
    // The byte before is read only inside quotes, when at least the opening quote has been passed,
    // so the index stays within the value.
    if (text[pos] == '"' && !(quoted && text[pos - 1] == '\\')) quoted = !quoted;
    pos++;
  }
  // Blanks in front of the ';' belong to an unquoted value: "a = 1 ;" gives "1 " with its trailing
  // blank.
  int32_t value_end = pos;
  if (value_start < value_end && text[value_start] == '"') {
    value_start++;
    // The range is tested again because a lone quote is already used up as the opening one and
    // leaves an empty value.
    if (value_start < value_end && text[value_end - 1] == '"') value_end--;
  }
  *start = value_start;
  *end = value_end;
  return pos;
}

// Whether value written as `written` and followed by "; " reads back as value.
bool ReadsBack(const std::string& written, const char* value, size_t length) {
  // TextForm puts the same "; " after a tag. A value that leaves a quote open swallows this ';',
  // the scan runs to the end of the line, and the test below fails.
  std::string line = written + "; ";
  int32_t pos = 0, n = int32_t(line.size()), start, end;
  while (pos < n && IsBlank(line[pos])) pos++;
  pos = ScanValue(line.data(), n, pos, &start, &end);
  return pos < n && line[pos] == ';' && size_t(end - start) == length &&
         std::memcmp(line.data() + start, value, length) == 0;
}

// A value that would not read back as written (it holds ';', starts with a
// blank or a quote, ...) goes in double quotes when that reads back; one
// that neither form can carry is written as it is.
void AppendValue(std::string& out, const char* value, size_t length) {
  std::string plain(value, length);
  // For a;b the plain form stops at the ';' with length 1 instead of 3, so it is written as "a;b"
  // in quotes, which reads back whole.
  if (ReadsBack(plain, value, length)) {
    out += plain;
    return;
  }
  std::string quoted = '"' + plain + '"';
  out += ReadsBack(quoted, value, length) ? quoted : plain;
}

}  // namespace

TagList::TagList(const char* text) {
  // Needed before Parse, which returns at once for null text and would leave the entries without
  // their capacity and grow step.
  ResetEntries();
  Parse(text);
}

void TagList::ResetEntries() {
  // The assignment comes first: it swaps in the new array's capacity and grow step, and would undo
  // the two settings below.
  entries_ = TArray<TagEntry>();
  entries_.SetCapacity(8);
  entries_.SetGrowStep(16);
}

// Null leaves the list as it was and counts as success. The text a=1; @b; c="x;y" gives three
// entries: a at 0..1 with value 2..3, @b at 5..7 without a value, and c at 9..10 with value
// 12..15, the quotes left out.
status_t TagList::Parse(const char* source) {
  if (source == nullptr) return kOk;
  text_.SetTo(source);
  ResetEntries();
  const char* text = text_.Text();
  int32_t length = text_.Length();
  int32_t pos = 0;
  auto skip_blanks = [&] {
    while (pos < length && IsBlank(text[pos])) pos++;
  };

  while (true) {
    skip_blanks();
    if (pos >= length || IsControl(text[pos])) break;

    int32_t name_start = pos;
    while (pos < length && IsNameChar(text[pos])) pos++;
    int32_t name_end = pos;
    skip_blanks();

    // Starts without a value, so that "a" stays distinct from "a=", whose value is present but
    // empty.
    TagEntry entry{uint16_t(0), uint16_t(0), TagEntry::kNoValue, 0};
    int32_t tag_end = name_end;
    if (pos < length && text[pos] == '=') {
      pos++;
      skip_blanks();
      int32_t value_start, value_end;
      pos = ScanValue(text, length, pos, &value_start, &value_end);
      entry.value_start = uint16_t(value_start);
      entry.value_end = uint16_t(value_end);
      tag_end = value_end;
    }
    // A stray byte gives neither a name nor a value: nothing to keep.
    if (name_end == name_start && !entry.HasValue()) break;
    // tag_end is the highest offset in the entry, so this one test covers the four narrowed to 16
    // bits; the limit itself must fit in them. On failure the tags read so far stay in the list.
    if (tag_end > kMaxTextLength) return kBadArgument;
    entry.name_start = uint16_t(name_start);
    entry.name_end = uint16_t(name_end);
    entries_.Append(entry);

    skip_blanks();
    // Anything else after a tag ends the parse without an error: "a.b=1" gives just the tag a. A
    // run of ';' and blanks counts as one separator, but a ';' at the very start of the text ends
    // the parse with no tags.
    if (pos >= length || text[pos] != ';') break;
    while (pos < length && (text[pos] == ';' || IsBlank(text[pos]))) pos++;
  }
  return kOk;
}

// text_ keeps its bytes; with no entry pointing at them, the next Compact drops them.
void TagList::MakeEmpty() {
  ResetEntries();
}

void TagList::Compact() {
  // Only the live names and values, in tag order; nothing is re-read, so no
  // value can be split or changed on the way.
  std::string packed;
  packed.reserve(size_t(text_.Length()));
  const char* text = text_.Text();
  for (int32_t i = 0; i < entries_.CountItems(); i++) {
    TagEntry& e = entries_.Items()[i];
    uint16_t name_start = uint16_t(packed.size());
    // Names and values are packed without separators: "a=1; b=2" becomes "a1b2", with a at 0..1
    // and its value at 1..2. The result cannot be parsed again; only the entries give it meaning.
    packed.append(text + e.name_start, size_t(e.name_end - e.name_start));
    e.name_start = name_start;
    e.name_end = uint16_t(packed.size());
    if (e.HasValue()) {
      uint16_t value_start = uint16_t(packed.size());
      packed.append(text + e.value_start, size_t(e.value_end - e.value_start));
      e.value_start = value_start;
      e.value_end = uint16_t(packed.size());
    }
  }
  // Replaced only after the loop, which still copies out of the old text.
  text_.SetTo(packed.c_str());
}

bool TagList::NameMatches(const TagEntry& e, const char* name) const {
  const char* entry_name = text_.Text() + e.name_start;
  size_t entry_length = size_t(e.name_end - e.name_start);
  // The '@' of a stored name is optional in the question but not the other way round: "color"
  // finds "@color", while "@color" does not find "color".
  if (entry_length > 0 && entry_name[0] == '@' && name[0] != '@') {
    entry_name++;
    entry_length--;
  }
  if (std::strlen(name) != entry_length) return false;
  if (case_sensitive_names_) return std::memcmp(entry_name, name, entry_length) == 0;
  return SameNoCase(entry_name, name, entry_length);
}

// The first match wins, so a later tag of the same name is hidden from lookups and edits until the
// first is removed.
int32_t TagList::IndexOf(const char* name) const {
  if (name == nullptr) return -1;
  for (int32_t i = 0; i < entries_.CountItems(); i++)
    if (NameMatches(entries_.Items()[i], name)) return i;
  return -1;
}

// The pointer is good only until the entries change: appending can move them to new storage, and
// removing shifts them.
const TagEntry* TagList::FindEntry(const char* name) const {
  int32_t index = IndexOf(name);
  return index >= 0 ? &entries_.Items()[index] : nullptr;
}

bool TagList::HasValue(const char* name) const {
  const TagEntry* e = FindEntry(name);
  return e != nullptr && e->HasValue();
}

PString TagList::Slice(int32_t start, int32_t end) const {
  PString out;
  out.SetToLength(text_.Text() + start, end - start);
  return out;
}

PString TagList::GetValue(const char* name) const {
  const TagEntry* e = FindEntry(name);
  // A missing tag, a tag without a value and an empty value look alike to the caller; HasValue
  // singles out the last.
  if (e == nullptr || !e->HasValue()) return PString();
  return Slice(e->value_start, e->value_end);
}

bool TagList::TagAt(int32_t index, PString& name, PString& value) const {
  if (index < 0 || index >= entries_.CountItems()) return false;
  const TagEntry& e = entries_.Items()[index];
  name = Slice(e.name_start, e.name_end);
  value = e.HasValue() ? Slice(e.value_start, e.value_end) : PString();
  return true;
}

// Callers ask once for the sum of what they will append, before the first AppendToText. That way
// Compact cannot run between a name and its value, and AppendToText can narrow the offset without
// a test of its own.
bool TagList::RoomFor(int32_t bytes) {
  if (text_.Length() + int64_t(bytes) <= kMaxTextLength) return true;
  Compact();
  return text_.Length() + int64_t(bytes) <= kMaxTextLength;
}

uint16_t TagList::AppendToText(const char* bytes, int32_t length) {
  uint16_t start = uint16_t(text_.Length());
  std::string piece(bytes, size_t(length));
  text_.AppendText(piece.c_str());
  return start;
}

bool TagList::SetTag(const char* name, const char* value) {
  if (name == nullptr) return false;
  // The same name twice means no renaming, just a new value. An empty or null value gives an
  // existing tag an empty value, while a new tag is made with none.
  if (IndexOf(name) >= 0) return RenameTag(name, name, value);
  int32_t name_length = int32_t(std::strlen(name));
  int32_t value_length = value != nullptr ? int32_t(std::strlen(value)) : 0;
  if (!RoomFor(name_length + value_length)) return false;
  TagEntry e{0, 0, TagEntry::kNoValue, 0};
  e.name_start = AppendToText(name, name_length);
  e.name_end = uint16_t(e.name_start + name_length);
  if (value_length > 0) {
    e.value_start = AppendToText(value, value_length);
    e.value_end = uint16_t(e.value_start + value_length);
  }
  entries_.Append(e);
  return true;
}

bool TagList::SetIntTag(const char* name, int32_t number) {
  // The longest number, -2147483648, takes 11 characters and the closing zero.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", number);
  return SetTag(name, digits);
}

bool TagList::RenameTag(const char* name, const char* new_name, const char* value) {
  if (name == nullptr || new_name == nullptr) return false;
  if (value == nullptr) value = "";
  int32_t index = IndexOf(name);
  // SetTag may come back here if new_name exists, but then with a name that is found, so the calls
  // end there. With no tag a, renaming a to b with value 1 sets or creates b=1; an empty value
  // fails instead.
  if (index < 0) return *value != 0 && SetTag(new_name, value);

  int32_t new_name_length = int32_t(std::strlen(new_name));
  int32_t value_length = int32_t(std::strlen(value));
  // Against the name asked for, not the stored one: SetTag ("color") on an
  // entry "@color" must keep its '@'.
  bool rename = std::strcmp(name, new_name) != 0;
  // Looks the entry up afresh at each call, because between the two calls RoomFor may rewrite the
  // offsets and the rename may append to the text.
  auto value_differs = [&] {
    const TagEntry& e = entries_.Items()[index];
    return !e.HasValue() || e.value_end - e.value_start != value_length ||
           std::memcmp(text_.Text() + e.value_start, value, size_t(value_length)) != 0;
  };
  int32_t needed = (rename ? new_name_length : 0) + (value_differs() ? value_length : 0);
  // Tested before anything is changed, so a refusal leaves the old name and value in place.
  if (!RoomFor(needed)) return false;
  // Compacting keeps the entries in order, so index still names the tag.
  if (rename) {
    TagEntry& e = entries_.Items()[index];
    e.name_start = AppendToText(new_name, new_name_length);
    e.name_end = uint16_t(e.name_start + new_name_length);
  }
  if (value_differs()) {
    TagEntry& e = entries_.Items()[index];
    e.value_start = AppendToText(value, value_length);
    e.value_end = uint16_t(e.value_start + value_length);
  }
  return true;
}

bool TagList::RemoveTag(const char* name) {
  // An unknown or null name gives index -1, which RemoveAt refuses with false.
  return entries_.RemoveAt(IndexOf(name));
}

void TagList::RemoveAtTags() {
  // Runs backwards, so a removal shifts only entries already looked at.
  for (int32_t i = entries_.CountItems() - 1; i >= 0; i--) {
    const TagEntry& e = entries_.Items()[i];
    if (e.name_end > e.name_start && text_.Text()[e.name_start] == '@') entries_.RemoveAt(i);
  }
}

// From the tags _x=1, name=n, @k=2 and c, kRecord gives "@k=2; c; " and kAtOnly gives "@k=2; ".
// The names "name" and "group" are compared with case, so "Name" stays in a record.
PString TagList::TextForm(Filter filter) const {
  std::string out;
  const char* text = text_.Text();
  for (int32_t i = 0; i < entries_.CountItems(); i++) {
    const TagEntry& e = entries_.Items()[i];
    std::string name(text + e.name_start, size_t(e.name_end - e.name_start));
    bool at = !name.empty() && name[0] == '@';
    if (filter == Filter::kAtOnly && !at) continue;
    if (filter == Filter::kRecord &&
        ((!name.empty() && name[0] == '_') || name == "name" || name == "group"))
      continue;
    out += name;
    if (e.HasValue()) {
      const char* value = text + e.value_start;
      size_t length = size_t(e.value_end - e.value_start);
      out += '=';
      AppendValue(out, value, length);
    }
    out += "; ";
  }
  return PString(out.c_str());
}

PString TagList::ToString() const {
  return TextForm(Filter::kAll);
}

int32_t TagList::TextLength() const {
  // Counts the closing zero, so it is the buffer size WriteText needs; the Write functions return
  // the length without it.
  return TextForm(Filter::kAll).Length() + 1;
}

int32_t TagList::WriteForm(Filter filter, char* buffer, int32_t size) const {
  PString form = TextForm(filter);
  if (buffer != nullptr && size > 0) {
    int32_t n = std::min(form.Length(), size - 1);
    std::memcpy(buffer, form.Text(), size_t(n));
    buffer[n] = 0;
  }
  // The full length even when the copy was cut: a form of 10 characters into a buffer of 8 copies
  // 7 and returns 10. A result of size or more means text was lost, and a null buffer just asks
  // for the length.
  return form.Length();
}

int32_t TagList::WriteText(char* buffer, int32_t size) const {
  return WriteForm(Filter::kAll, buffer, size);
}

int32_t TagList::WriteRecordTags(char* buffer, int32_t size) const {
  return WriteForm(Filter::kRecord, buffer, size);
}

int32_t TagList::WriteAtTags(char* buffer, int32_t size) const {
  return WriteForm(Filter::kAtOnly, buffer, size);
}

bool TagList::ValueContainsWord(const char* name, const char* word) const {
  const TagEntry* e = FindEntry(name);
  if (e == nullptr || !e->HasValue() || word == nullptr || *word == 0) return false;
  const char* value = text_.Text() + e->value_start;
  size_t length = size_t(e->value_end - e->value_start);
  size_t n = std::strlen(word);
  // Adding n to i, rather than subtracting it from the unsigned length, keeps a word longer than
  // the value from wrapping round.
  for (size_t i = 0; i + n <= length; i++) {
    if (std::memcmp(value + i, word, n) != 0) continue;
    char before = i == 0 ? ' ' : value[i - 1];
    char after = i + n == length ? ' ' : value[i + n];
    bool starts = before == ' ' || before == '"' || before == ',';
    bool ends = after == ' ' || after == '"' || after == ',';
    // A hit inside a longer word does not end the search: in "cart art" the word "art" fails at 1,
    // after the 'c', and is found at 5. Case counts here, unlike in ValueEquals.
    if (starts && ends) return true;
  }
  return false;
}

bool TagList::ValueEquals(const char* name, const char* text) const {
  const TagEntry* e = FindEntry(name);
  // An empty value equals nothing, not even empty text.
  if (e == nullptr || !e->HasValue() || e->value_end == e->value_start) return false;
  if (text == nullptr) text = "";
  const char* value = text_.Text() + e->value_start;
  size_t length = size_t(e->value_end - e->value_start);
  // Parse strips the outer quotes, but SetTag stores a value as given, so quotes can still be
  // there; they are left out of the comparison.
  if (value[0] == '"') {
    if (length < 2 || value[length - 1] != '"') return false;
    value++;
    length -= 2;
  }
  return std::strlen(text) == length && SameNoCase(value, text, length);
}

void TagList::Dump(PString& out) const {
  // Shows the raw buffer, which may hold bytes of replaced or removed tags, or packed text without
  // separators. The last line of the dump shows the tags in use.
  out.Append(FormatString("TagList for %s:\n", text_.Text()));
  for (int32_t i = 0; i < entries_.CountItems(); i++) {
    const TagEntry& e = entries_.Items()[i];
    out.AppendText("    ");
    out.Append(Slice(e.name_start, e.name_end));
    if (e.HasValue()) {
      out.AppendText(" = ");
      out.Append(Slice(e.value_start, e.value_end));
    }
    out.AppendText("\n");
  }
  out.AppendText("To text: ");
  out.Append(ToString());
  out.AppendText("\n");
}

// Returns null for a valid tag, else a message the caller must not free. One that names a
// character sits in a buffer per thread and lasts until the next such message there.
const char* TagList::ValidateTag(const char* text) {
  static const char kForbidden[] = ";,:<>/*+-&|";
  thread_local char message[96];
  if (text == nullptr) text = "";
  const char* equals = std::strchr(text, '=');
  size_t name_length = equals ? size_t(equals - text) : std::strlen(text);

  if (std::memchr(text, ' ', name_length) != nullptr)
    return "Invalid tag: space character not allowed.";
  for (const char* c = kForbidden; *c; c++) {
    if (std::memchr(text, *c, name_length) != nullptr) {
      std::snprintf(message, sizeof message, "Invalid tag: character '%c' not allowed.", *c);
      return message;
    }
  }
  if (equals == nullptr) return nullptr;

  const char* value = equals + 1;
  if (value[0] == '"') {
    // Only the last quote has to end the text, so quotes in between pass: a="x"y" is accepted,
    // a="x"y is not.
    const char* last = std::strrchr(value, '"');
    if (last == value) return "Invalid tag: missing closing '\"'.";
    if (last[1] != 0) return "Invalid tag: unexpected character after closing '\"'.";
    return nullptr;
  }
  // Unlike in the name, a space is allowed here, while a further '=' is not: "a=b c" passes and
  // "a=b=c" fails.
  static const char kForbiddenInValue[] = "=;,:<>/*+-&|";
  for (const char* c = kForbiddenInValue; *c; c++) {
    if (std::strchr(value, *c) != nullptr) {
      std::snprintf(message, sizeof message, "Invalid tag: character '%c' not allowed in value.",
                    *c);
      return message;
    }
  }
  return nullptr;
}

void TagList::SplitTag(const char* text, PString& name, PString& value) {
  if (text == nullptr) text = "";
  // Splits at the first '=', so "a=b=c" gives "a" and "b=c". Unlike Parse it keeps blanks and
  // quotes as they stand.
  const char* equals = std::strchr(text, '=');
  if (equals == nullptr) {
    name.SetTo(text);
    value.SetTo("");
    return;
  }
  name.SetToLength(text, int32_t(equals - text));
  value.SetTo(equals + 1);
}
