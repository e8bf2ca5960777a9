#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "framework/support/Status.h"
#include "framework/support/TArray.h"

// One tag of a TagList: byte offsets into the list's text. A tag without a
// value has value_start kNoValue; an empty value (start == end) is a value.
struct TagEntry {
  static constexpr uint16_t kNoValue = 0xffff;
  uint16_t name_start;
  uint16_t name_end;
  uint16_t value_start;
  uint16_t value_end;
  bool HasValue() const { return value_start != kNoValue; }
};

// The tags of one record of a music library text file: "name=value; flag; ".
// The whole text is kept once and each tag points into it, so parsing copies
// nothing. Changes append to the text and move the offsets; Compact drops
// what no tag points at any more.
//
// Offsets are 16-bit, so the text holds at most kMaxTextLength bytes: a
// change that would pass that compacts the text first, and is refused when
// the live tags still do not leave room.
//
// Names match whole, ignoring ASCII case unless case-sensitive names are set;
// an entry "@color" is also found as "color". Not locked.
class TagList {
 public:
  static constexpr int32_t kMaxTextLength = 0xfffe;

  explicit TagList(const char* text = nullptr);

  // Takes a copy of text (null does nothing) and parses it. kBadArgument when
  // the text is longer than offsets can address: only the tags that fit are
  // taken.
  status_t Parse(const char* text);
  // Removes every tag; the text stays.
  void MakeEmpty();
  // Rewrites the text as just what the tags point at.
  void Compact();

  void SetCaseSensitiveNames(bool sensitive) { case_sensitive_names_ = sensitive; }
  int32_t CountTags() const { return entries_.CountItems(); }
  int32_t IndexOf(const char* name) const;
  const TagEntry* FindEntry(const char* name) const;
  bool HasTag(const char* name) const { return IndexOf(name) >= 0; }
  bool HasValue(const char* name) const;
  // Empty when the tag is absent or has no value.
  PString GetValue(const char* name) const;
  // False when index is outside 0 .. count - 1.
  bool TagAt(int32_t index, PString& name, PString& value) const;

  // Sets or adds a tag; an empty or null value makes a tag without value.
  // False when the text has no room left for it.
  bool SetTag(const char* name, const char* value);
  bool AddTag(const char* name, const char* value) { return SetTag(name, value); }
  bool SetIntTag(const char* name, int32_t number);
  // Renames an existing tag and sets its value (even an empty one). Without
  // such a tag, a non-empty value adds the tag under new_name; an empty value
  // changes nothing and gives false, as does a change the text has no room for.
  bool RenameTag(const char* name, const char* new_name, const char* value);
  bool RemoveTag(const char* name);
  // Removes every tag whose name begins with '@'.
  void RemoveAtTags();

  // The text form: each tag as name, "=value" when it has one, then "; ".
  // A value that would not read back as it stands (holding ';', starting
  // with a blank or a quote) is written in double quotes when that reads
  // back whole.
  PString ToString() const;
  // Bytes of the text form including its terminating zero.
  int32_t TextLength() const;
  // The text form, cut to fit and always terminated when size > 0. Each
  // returns the length of the whole text form it meant to write.
  int32_t WriteText(char* buffer, int32_t size) const;
  // Leaves out names beginning with '_' and the names "name" and "group".
  int32_t WriteRecordTags(char* buffer, int32_t size) const;
  // Only the names beginning with '@'.
  int32_t WriteAtTags(char* buffer, int32_t size) const;

  // The value holds word as a whole item (bounded by the value's ends,
  // blanks, double quotes or commas).
  bool ValueContainsWord(const char* name, const char* word) const;
  // The value equals text ignoring ASCII case; a value in double quotes is
  // compared without them. False without a value or with an empty one.
  bool ValueEquals(const char* name, const char* text) const;

  void Dump(PString& out) const;

  // Null when name or name=value is acceptable, else the first problem. The
  // text lives in a per-thread buffer until the next call on that thread.
  static const char* ValidateTag(const char* text);
  // Before the first '=' (the whole text without one) and after it.
  static void SplitTag(const char* text, PString& name, PString& value);

 private:
  enum class Filter { kAll, kRecord, kAtOnly };

  bool NameMatches(const TagEntry& entry, const char* name) const;
  PString Slice(int32_t start, int32_t end) const;
  PString TextForm(Filter filter) const;
  int32_t WriteForm(Filter filter, char* buffer, int32_t size) const;
  // Makes room for `bytes` more bytes of text; false when there is none.
  bool RoomFor(int32_t bytes);
  // Appends bytes to the text; returns where they start.
  uint16_t AppendToText(const char* bytes, int32_t length);
  void ResetEntries();

  bool case_sensitive_names_ = false;
  PString text_;
  TArray<TagEntry> entries_;
};
