/*
 * Reads, edits and encodes a small text language for chord voicings. SpecParts splits a spec, the
 * editing functions find a part by its size, and RebuildSpec joins the parts again. For the byte
 * form, ParseItems reads one part and Encode writes each item as a header, followed by its shifts
 * unless the item is empty; VoicingCodesToText and VoicingCodesLength walk those headers. The low
 * five bits of a header hold the shift count, the upper bits the extension, and 255 stands for an
 * omitted position.
 */
#include "music/library/chords/VoicingSpec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

// Each part serves one chord size, here three to seven positions, and the 1 lifts the first
// position by an octave.
const char* const kFirstInversionSpec = "1ST INV@1;0;0$1;0;0;0$1;0;0;0;0$1;0;0;0;0;0$1;0;0;0;0;0;0";
const char* const kSecondInversionSpec =
    "2ND INV@1;1;0$1;1;0;0$1;1;0;0;0$1;1;0;0;0;0$1;1;0;0;0;0;0";
const char* const kThirdInversionSpec = "3RD INV@1;1;1$1;1;1;0$1;1;1;0;0$1;1;1;0;0;0$1;1;1;0;0;0;0";
const char* const kFourthInversionSpec =
    "4TH INV@1;1;1$1;1;1;1$1;1;1;1;0$1;1;1;1;0;0$1;1;1;1;0;0;0";
const char* const kFourthInversionLeadingSpec =
    "4TH INV@1;1;1;1$1;1;1;1;0$1;1;1;1;0;0$1;1;1;1;0;0;0";
const char* const kFifthInversionSpec = "5TH INV@1;1;1$1;1;1;1$1;1;1;1;1$1;1;1;1;1;0$1;1;1;1;1;0;0";
const char* const kThirdUpSpec = "3RD UP@0;1;0$0;1;0;0$0;1;0;0;0$0;1;0;0;0;0$0;1;0;0;0;0;0";
const char* const kDropThirdSpec =
    "DROP 3RD@0;-1;0$0;-1;0;0$0;-1;0;0;0$0;-1;0;0;0;0$0;-1;0;0;0;0;0";

namespace {

constexpr int32_t kMaxShifts = 31;  // the low five bits of a header

// The parts of a spec: the text after its first '@' split at '$'.
std::vector<PString> SpecParts(const PString& spec) {
  std::vector<PString> parts;
  const char* text = spec.Text();
  const char* at = strchr(text, '@');
  const char* p = at != nullptr ? at + 1 : text;
  // Text with nothing after the '@' has no parts, rather than one empty part.
  if (*p == 0) return parts;
  for (;;) {
    const char* end = strchr(p, '$');
    PString part;
    part.SetToLength(p, end != nullptr ? int32_t(end - p) : -1);
    parts.push_back(part);
    if (end == nullptr) break;
    p = end + 1;
  }
  return parts;
}

// The spec's name with its '@', or the empty text.
PString SpecHead(const PString& spec) {
  return spec.BeforeFirst('@', true, true);
}

PString RebuildSpec(const PString& head, const std::vector<PString>& parts) {
  PString out = head;
  for (const PString& part : parts) {
    // The head ends in '@', so the first part follows it directly and later ones get a '$'.
    if (out.LastChar() != '@') out += "$";
    out += part;
  }
  return out;
}

// A shift must fit one signed byte; 200 is held at 127, where a plain cast would wrap to -56.
int8_t ClampShift(long value) {
  if (value > 127) return 127;
  if (value < -128) return -128;
  return int8_t(value);
}

struct Item {
  bool empty = false;
  // The flag is a multiple of 32, so it can be combined with the shift count without touching its
  // five bits.
  uint8_t flag = 0;
  int32_t count = 0;
  int8_t shifts[kMaxShifts] = {};
};

// Parses the item at p; returns where the next item begins, or null when
// the part has ended.
const char* ParseItem(const char* p, Item& item) {
  item = Item();
  if (*p == ';') {
    item.empty = true;
    return p + 1;
  }
  if (strncmp(p, "+7:", 3) == 0) {
    item.flag = 32;
    p += 3;
  } else if (strncmp(p, "+9:", 3) == 0) {
    item.flag = 64;
    p += 3;
  } else if (strncmp(p, "+11:", 4) == 0) {
    item.flag = 96;
    p += 4;
  } else if (strncmp(p, "+13:", 4) == 0) {
    item.flag = 128;
    p += 4;
  }
  // An item always has at least one shift: strtol gives 0 where no number stands, so "+7:" alone
  // means shift 0.
  item.shifts[item.count++] = ClampShift(strtol(p, nullptr, 10));
  for (;;) {
    while (*p != 0 && *p != ',' && *p != ';' && *p != ']') p++;
    if (*p != ',') break;
    p++;
    while (*p != 0 && uint8_t(*p) < '!') p++;
    long value = strtol(p, nullptr, 10);
    // Shifts beyond the 31st are read past but dropped, since a larger count would spill into the
    // extension bits.
    if (item.count < kMaxShifts) item.shifts[item.count++] = ClampShift(value);
  }
  if (*p == ';') return p + 1;
  return nullptr;  // ']' or the end closes the part
}

// Prefers 0, then 1, then -1, wherever they stand in the item; otherwise the smallest magnitude,
// the earlier one on a tie. So "-1,1" gives 1 and "2,-2" gives 2. The item must hold at least one
// shift.
int8_t ChosenShift(const Item& item) {
  for (int8_t wanted : {int8_t(0), int8_t(1), int8_t(-1)})
    for (int32_t i = 0; i < item.count; i++)
      if (item.shifts[i] == wanted) return wanted;
  int8_t best = item.shifts[0];
  for (int32_t i = 1; i < item.count; i++)
    if (std::abs(item.shifts[i]) < std::abs(best)) best = item.shifts[i];
  return best;
}

std::vector<Item> ParseItems(const char* part) {
  std::vector<Item> items;
  if (part == nullptr) return items;
  const char* p = part;
  // A ';' at the very end adds no further item, because the loop stops at the closing zero.
  while (p != nullptr && *p != 0 && *p != ']') {
    Item item;
    p = ParseItem(p, item);
    items.push_back(item);
  }
  return items;
}

// "+7:0,-1" becomes 34, 0, 255, 0: header 32 + 2, two shifts, end byte. In chosen mode it becomes
// 33, 0, 0. Shift bytes can equal 0 or 255, so a reader must step by the count in the header and
// not search for the end byte.
int32_t Encode(const char* part, uint8_t* out, int32_t size, bool chosen) {
  if (out == nullptr || size <= 0) return 0;
  int32_t used = 0;
  for (const Item& item : ParseItems(part)) {
    int32_t need = item.empty ? 1 : (chosen ? 2 : 1 + item.count);
    // Stops at the first item that does not fit instead of trying later ones, which would then
    // slide onto the wrong chord position.
    if (used + need > size - 1) break;  // the end byte always stays
    if (item.empty) {
      out[used++] = 255;
    } else if (chosen) {
      out[used++] = uint8_t(1 | item.flag);
      out[used++] = uint8_t(ChosenShift(item));
    } else {
      out[used++] = uint8_t(item.count | item.flag);
      for (int32_t i = 0; i < item.count; i++) out[used++] = uint8_t(item.shifts[i]);
    }
  }
  out[used++] = 0;
  return used;
}

}  // namespace

PString VoicingPartForSize(const PString& spec, int32_t size) {
  for (const PString& part : SpecParts(spec))
    if (VoicingPartSize(part) == size) return part;
  return PString();
}

bool CompareVoicingPartSize(const PString& first, const PString& second) {
  return VoicingPartSize(first) < VoicingPartSize(second);
}

PString SmallestVoicingPart(const PString& spec) {
  std::vector<PString> parts = SpecParts(spec);
  if (parts.empty()) return PString();
  // The stable sort keeps the spec's order among parts of equal size, so the first of them is
  // returned.
  std::stable_sort(parts.begin(), parts.end(), CompareVoicingPartSize);
  return parts.front();
}

PString VoicingSpecName(const PString& spec) {
  return spec.BeforeFirst('@', false, true);
}

int32_t VoicingPartItemCount(const PString& part) {
  // Counts separators, so empty items count too, and an empty part has one item.
  return part.CountChar(';') + 1;
}

int32_t VoicingPartSize(const PString& part) {
  // Extension items do not add to the size: "1;0;+7:0" has three items but size 2. Every '+' is
  // taken for an extension, so shifts must be written without a plus sign.
  return VoicingPartItemCount(part) - part.CountChar('+');
}

bool VoicingPartHasExtension(const PString& part, int32_t degree) {
  switch (degree) {
    case 7:
      return part.ContainsText("+7:");
    case 9:
      return part.ContainsText("+9:");
    case 11:
      return part.ContainsText("+11:");
    case 13:
      return part.ContainsText("+13:");
    default:
      return false;
  }
}

// The new part's own size selects what it replaces: the first part of that size, or, if there is
// none, it is added at the end.
PString ReplaceVoicingPart(const PString& spec, const PString& part) {
  std::vector<PString> parts = SpecParts(spec);
  int32_t size = VoicingPartSize(part);
  bool replaced = false;
  for (PString& p : parts) {
    if (VoicingPartSize(p) == size) {
      p = part;
      replaced = true;
      break;
    }
  }
  PString out = RebuildSpec(SpecHead(spec), parts);
  if (!replaced) {
    if (out.Length() > 0 && out.LastChar() != '@') out += "$";
    out += part;
  }
  return out;
}

PString RemoveVoicingExtension(const PString& spec, int32_t degree, int32_t size) {
  // Any degree other than 7, 9 or 11 is handled as 13.
  const char* prefix = degree == 7 ? "+7:" : degree == 9 ? "+9:" : degree == 11 ? "+11:" : "+13:";
  std::vector<PString> parts = SpecParts(spec);
  for (PString& part : parts) {
    if (VoicingPartSize(part) != size) continue;
    int32_t at = part.IndexOf(PString(prefix));
    // Only the first part of the size is looked at; if it lacks the extension, the spec comes back
    // unchanged.
    if (at < 0) return spec;
    const char* text = part.Text();
    int32_t length = part.Length();
    // The item runs from the prefix to its ';' or the end of the part.
    int32_t end = at;
    while (end < length && text[end] != ';') end++;
    PString rebuilt;
    if (end < length) {
      // An item in the middle goes with the ';' behind it, so "1;+7:0;0" leaves "1;0".
      rebuilt.SetToLength(text, at);
      rebuilt += part.From(end + 1);
    } else {
      // The last item takes the ';' before it along, or an empty item would remain. The part's
      // size stays the same, as the item and its '+' go together.
      int32_t cut = at > 0 && text[at - 1] == ';' ? at - 1 : at;
      rebuilt.SetToLength(text, cut);
    }
    part = rebuilt;
    return RebuildSpec(SpecHead(spec), parts);
  }
  return spec;
}

int32_t EncodeVoicingPart(const char* part, uint8_t* out, int32_t size) {
  return Encode(part, out, size, false);
}

int32_t EncodeVoicingPartChosen(const char* part, uint8_t* out, int32_t size) {
  return Encode(part, out, size, true);
}

// Lists the shifts ChosenShift passed over. "0,1,-1" as the first item gives 0, 2, 1, 255 and then
// 127: index, count, the shifts 1 and -1, end mark. Empty items get an entry with count 0, which
// keeps the indexes in step with the items of the part.
int32_t VoicingAlternativesOfPart(const char* part, uint8_t* out, int32_t size) {
  if (out == nullptr || size <= 0) return 0;
  int32_t used = 0;
  int32_t index = 0;
  for (const Item& item : ParseItems(part)) {
    int8_t chosen = item.empty ? 0 : ChosenShift(item);
    int8_t further[kMaxShifts];
    int32_t n = 0;
    for (int32_t i = 0; !item.empty && i < item.count; i++)
      if (item.shifts[i] != chosen) further[n++] = item.shifts[i];
    if (used + 2 + n > size - 1) break;
    out[used++] = uint8_t(index);
    out[used++] = uint8_t(n);
    for (int32_t i = 0; i < n; i++) out[used++] = uint8_t(further[i]);
    index++;
  }
  out[used++] = 127;
  return used;
}

void VoicingCodesToText(const uint8_t* codes, PString& out) {
  out.SetTo(nullptr);
  if (codes == nullptr) return;
  int32_t i = 0;
  // Reading stops at 64 bytes even when no end byte turns up.
  while (i < 64 && codes[i] != 0) {
    uint8_t header = codes[i++];
    if (header != 255) {
      if (header >= 32 && header < 64)
        out += "+7:";
      else if (header >= 64 && header < 96)
        out += "+9:";
      else if (header >= 96 && header < 128)
        out += "+11:";
      else if (header >= 128 && header < 160)
        out += "+13:";
      int32_t count = header & 31;
      for (int32_t k = 0; k < count && i < 64; k++, i++) {
        if (k > 0) out += ",";
        // The cast restores the sign: byte 255 prints as -1.
        out += FormatString("%d", int8_t(codes[i]));
      }
    }
    // The separator is written only when another item follows.
    if (i < 64 && codes[i] != 0) out += ";";
  }
}

int32_t VoicingCodesLength(const uint8_t* codes) {
  if (codes == nullptr) return 0;
  int32_t i = 0;
  while (i < 64 && codes[i] != 0) {
    uint8_t header = codes[i];
    // Jumps from header to header, so a shift of 0 is not taken for the end: 34, 0, 255, 0 has
    // length 4.
    i += header == 255 ? 1 : 1 + (header & 31);
  }
  // A count that points past the block is cut to 64.
  return i + 1 > 64 ? 64 : i + 1;
}
