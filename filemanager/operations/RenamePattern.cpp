/*
 * Builds the new names of a batch rename from one pattern and numbers those that clash; nothing on
 * disk is renamed here. CheckNameClashes reads the counter's start and width from the pattern,
 * then has ExpandRenamePattern handle the entries one after another with a shared
 * RenamePatternState. That state carries the running counter, the clash totals and the names made
 * so far, so the order of the entries decides which one keeps a plain name and which gets a
 * number.
 */
#include "filemanager/operations/RenamePattern.h"

#include <ctype.h>
#include <inttypes.h>
#include <string.h>

#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"

namespace {

bool TokenAt(const char* p, const char* token) { return strncasecmp(p, token, strlen(token)) == 0; }

// Digits between "{" and "}" at p: their count (1 to 6), else 0.
int32_t CounterDigits(const char* p) {
  if (*p != '{') return 0;
  // Seven digits are enough to see that there are too many, so "{001}" gives 3, while "{}" and
  // "{1234567}" give 0.
  int32_t n = 0;
  while (n < 7 && isdigit(static_cast<unsigned char>(p[1 + n]))) n++;
  return n >= 1 && n <= 6 && p[1 + n] == '}' ? n : 0;
}

void FindCounter(const PString& pattern, int32_t* width, uint32_t* start) {
  *width = 3;
  *start = 1;
  const char* text = pattern.Text();
  // The narrowest counter wins wherever it stands: "{001}-{5}" gives width 1 and start 5.
  for (int32_t w = 1; w <= 6; ++w) {
    for (const char* p = text; *p; ++p) {
      if (CounterDigits(p) == w) {
        *width = w;
        *start = uint32_t(strtoul(p + 1, nullptr, 10));
        return;
      }
    }
  }
}

// Removes the last n UTF-8 characters.
void DeleteLast(PString& name, int32_t n) {
  int32_t length = name.Length();
  const char* text = name.Text();
  // A byte of the form 10xxxxxx continues a UTF-8 character, so the inner loop backs up to its
  // first byte: dropping one character from "aé" removes two bytes. A count larger than the name
  // leaves it empty.
  while (n-- > 0 && length > 0) {
    length--;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) length--;
  }
  name = name.WithoutLast(name.Length() - length);
}

PString TagText(const FileEntry& entry, const PString& tag_name) {
  if (!entry.record) return PString();
  FileTagLocker locker;
  FileTag* tag = entry.record->FindTagLocked(tag_name.Text());
  if (!tag) return PString();
  switch (tag->Type()) {
    case kTagText: return PString(tag->value.text);
    case kTagInt: return FormatString("%" PRId64, tag->value.integer);
    case kTagDouble: return FormatString("%.3f", tag->value.real);
    default: return PString();
  }
}

// Text a typed pattern or a tag brings into a name: a '/' would lead into
// another folder, so it becomes '_' (a NUL cannot reach here: the text ends
// at it). Every other byte is a byte a name may hold and stays; bytes taken
// from the file's own name never come through here.
void AppendSafe(PString& name, const char* text, int32_t length) {
  for (int32_t i = 0; i < length && text[i]; ++i) name.AppendChar(text[i] == '/' ? '_' : text[i]);
}

// The extension keeps its dot, so "a.tar.gz" splits into "a.tar" and ".gz" and a number fits
// between them. The outputs must not be name itself, which is still read after base is written.
void SplitName(const PString& name, PString* base, PString* ext) {
  int32_t dot = -1;
  const char* text = name.Text();
  for (int32_t i = 0; text[i]; ++i)
    if (text[i] == '.') dot = i;
  if (dot < 0) {
    *base = name;
    *ext = "";
  } else {
    *base = name.WithoutLast(name.Length() - dot);
    *ext = name.From(dot);
  }
}

}  // namespace

void ExpandRenamePattern(const FileEntry& entry, RenamePatternState& state) {
  PString file_name(entry.name);
  PString name, ext;
  {
    int32_t dot = -1;
    for (int32_t i = 0; entry.name[i]; ++i)
      if (entry.name[i] == '.') dot = i;
    name = dot < 0 ? file_name : file_name.WithoutLast(file_name.Length() - dot);
    ext = dot < 0 ? PString() : file_name.From(dot + 1);
  }
  PString result;
  const char* p = state.pattern.Text();
  while (*p) {
    if (*p != '{') {
      AppendSafe(result, p++, 1);
      continue;
    }
    if (TokenAt(p, "{filename}")) {
      result += file_name;
      p += 10;
    } else if (TokenAt(p, "{name}")) {
      result += name;
      p += 6;
    } else if (TokenAt(p, "{ext}")) {
      result += ext;
      p += 5;
    } else if (TokenAt(p, "{del")) {
      p += 4;
      if (*p == ' ' || *p == ',' || *p == ':' || *p == ';') p++;
      // The limit ends the reading at 999999 at most, well inside 32 bits, and digits left over
      // are skipped up to the brace. The drop applies to what has been built so far:
      // "{name}{del3}" makes "IMG_" of "IMG_001.jpg".
      int32_t n = 0;
      while (isdigit(static_cast<unsigned char>(*p)) && n < 100000) n = n * 10 + (*p++ - '0');
      while (*p && *p != '}') p++;
      if (*p == '}') p++;
      DeleteLast(result, n);
    } else if (int32_t digits = CounterDigits(p)) {
      // The width comes from the state, while digits only says how much of the pattern to skip.
      // With width 3 and counter 9, "{001}" writes "009" and leaves 10 for the next use, in this
      // name or the next entry's.
      result += FormatString("%0*u", int(state.width), state.counter++);
      p += digits + 2;
    } else if (TokenAt(p, "{size}")) {
      result += FormatString("%" PRIu64, uint64_t(entry.size));
      p += 6;
    } else {
      const char* close = strchr(p + 1, '}');
      PString tag_name;
      if (close) {
        tag_name.SetToLength(p + 1, int32_t(close - p - 1));
        p = close + 1;
      } else {
        tag_name = p + 1;
        p += strlen(p);
      }
      const PString tag_text = TagText(entry, tag_name);
      AppendSafe(result, tag_text.Text(), tag_text.Length());
    }
  }

  // Clashes with the files that stay as they are.
  int32_t next = 1;
  bool first_pass = false;
  const PStringList& others = *state.other_names;
  PStringList& made = *state.new_names;
  if (others.HasString(result)) {
    state.clashes_with_others++;
    first_pass = true;
    PString base, extension;
    SplitName(result, &base, &extension);
    next = 100000;
    for (int32_t j = 1; j <= 99999; ++j) {
      PString candidate = base + FormatString("(%d)", j) + extension;
      if (!others.HasString(candidate)) {
        result = candidate;
        next = j + 1;
        break;
      }
    }
  }
  // Clashes with the names already made in this call.
  if (made.HasString(result)) {
    state.clashes_with_new++;
    PString base, extension;
    SplitName(result, &base, &extension);
    // The number just added is taken off again before counting goes on. If "a.txt" became
    // "a(2).txt" and that name is already made, base returns to "a" and j starts at 3, trying
    // "a(3).txt" and not "a(2)(3).txt". Without a first pass a "(1)" at the end belongs to the
    // name and stays.
    if (first_pass) {
      int32_t cut = base.Length();
      if (cut > 0 && base.LastChar() == ')') {
        int32_t open = cut - 1;
        while (open > 0 && base.Text()[open] != '(') open--;
        if (base.Text()[open] == '(') base = base.WithoutLast(cut - open);
      }
    }
    for (int32_t j = next; j <= 99999; ++j) {
      PString candidate = base + FormatString("(%d)", j) + extension;
      if (!others.HasString(candidate) && !made.HasString(candidate)) {
        result = candidate;
        break;
      }
    }
  }
  // Added whether or not there was a clash, which keeps the list in step with the entries.
  made.AddItem(new PString(result));
}

PString CheckNameClashes(const TList<FileEntry>& entries, PStringList& new_names,
                         const PStringList& other_names, const PString& pattern) {
  RenamePatternState state;
  state.new_names = &new_names;
  state.other_names = &other_names;
  state.pattern = pattern;
  FindCounter(pattern, &state.width, &state.counter);
  entries.ForEach([&](FileEntry* entry) { ExpandRenamePattern(*entry, state); });
  PString message;
  if (state.clashes_with_others > 0)
    message += FormatString("Name clashes with other files %d times!\n", state.clashes_with_others);
  if (state.clashes_with_new > 0)
    message += FormatString("Name clashes with renamed files %d times!\n", state.clashes_with_new);
  return message;
}
