#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/PString.h"
#include "framework/support/TObjectArray.h"

struct FileEntry;
class FileHeader;

struct TemplateEntry {
  PString name;
  PString value;
};

// Answers one {token}: given the text between the braces.
using TokenProvider = std::function<PString(const char* token)>;

// Expands {token} texts: every token is replaced by its value, the text is
// expanded again while unmatched braces remain (at most 12 passes, then the
// braces left become '!'), and parenthesised conditions such as
// "({Channels}==2)" become "1" or "0".
//
// A provider's values are inserted literally: they take part in conditions
// as operands, but their braces, parentheses, quotes and operator characters
// are plain text, so a file named "Song (live" or a tag holding "{Name}"
// shows as it is. Values of the template's own entries are template text.
//
// A template belongs to one caller.
class TextTemplate {
 public:
  static constexpr int32_t kMaxDepth = 11;

  TextTemplate() = default;

  // Replaces the value of the entry of that name, or appends an entry.
  const PString& SetValue(const char* name, const char* value);
  const char* GetValue(const char* name) const;
  // The first entry of exactly that name (case matters), or null.
  TemplateEntry* FindEntry(const char* name);
  const TemplateEntry* FindEntry(const char* name) const;

  // Without a provider the template's entries answer; a token that names
  // none expands to nothing.
  PString Expand(const PString& text, const TokenProvider& provider = nullptr) const;
  // One pass and its deeper passes, as Expand runs them from depth 0.
  void ReplaceTokens(const PString& text, PString& out, const TokenProvider& provider,
                     bool condition_mode, int32_t depth) const;

  static void EvaluateParentheses(const PString& text, PString& out, bool condition_mode);
  static bool EvaluateExpression(const PString& expression, PString& out);

 private:
  TObjectArray<TemplateEntry> entries_;
};

// The first place the needle occurs in the haystack ignoring ASCII case; an
// empty needle matches at the start, a longer one never.
const char* FindTextNoCase(const char* haystack, const char* needle);
// An optional sign followed only by digits; empty ranges and lone signs count.
bool IsIntegerText(const char* first, const char* end);
// 1 digit, 2 letter or '_', 3 operator character ("!$&<=>|"), 0 anything else.
int32_t TemplateCharClass(char c);

// Answers the tokens of one file ("Name", "Size", a tag's name ...); the
// browser window installs it. Without one every token is empty.
using FileTokenFunction = PString (*)(const char* token, const FileEntry& entry,
                                      const FileHeader* header, bool missing_empty);
void SetFileTokenFunction(FileTokenFunction function);
FileTokenFunction GetFileTokenFunction();

// Answers a caller's own tokens ahead of the file's: true with the value for
// a token it knows.
using OwnTokenFunction = std::function<bool(const char* token, PString& value)>;

// Expands a template for one file; a "|" of the template becomes a line
// break, or ", " when the header asks for one line. Token values are
// inserted as they are ("|" included: a file named "a|b" stays one line) and
// never scanned again; only the tag lists ("All Tags", "AllTags",
// "FileInfoPopupHelpTags") keep "|" between their lines. `own`, when given,
// answers its tokens first.
PString ExpandFileTemplate(PString text, const FileEntry& entry, const FileHeader* header,
                           bool missing_empty, const OwnTokenFunction& own = nullptr);
