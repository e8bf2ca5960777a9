/*
 * Carries a drum phrase from one drum map to another by comparing instrument names word by word.
 * StoreDrumNames first saves the sounding drums as "name=note;" text; MapDrumNames later parses
 * that text, scores each saved name against the target map's entries and rewrites the phrase's
 * notes or its transposition. The text in drum_map_text is the only link between the two steps,
 * and it is cleared once used, so a second mapping without a new store does nothing.
 */
#include "music/phrases/instances/detail/DrumNames.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "music/library/drums/DrumMap.h"
#include "music/phrases/instances/PhraseInstance.h"

namespace {

// Words that say little about which drum is meant, so WordScore gives them the smallest weight.
const char* const kWeakWords[] = {"drum"};
const char* const kDistinguishingWords[] = {"open", "close", "closed", "mute",  "low",  "mid",
                                            "high", "short", "long",   "pedal", "room", "floor",
                                            "elec", "808",   "1",      "2",     "3",    "4"};

// A rule matches a whole lower-case word, not a part of one. A null `appended` means that the word
// stays a single word.
struct Rule {
  const char* word;
  const char* becomes;
  const char* appended;
};
const Rule kRules[] = {
    {"hi", "high", nullptr},   {"lo", "low", nullptr},    {"sd", "snare", nullptr},
    {"hh", "hi-hat", nullptr}, {"bd", "bass", nullptr},   {"electric", "elec", nullptr},
    {"bd1", "bass", "1"},      {"bd2", "bass", "2"},      {"lo-mid", "low", "mid"},
    {"low-mid", "low", "mid"}, {"hi-mid", "high", "mid"}, {"chh", "closed", "hi-hat"},
    {"ohh", "open", "hi-hat"},
};

bool IsOneOf(const std::string& word, const char* const* list, size_t count) {
  for (size_t i = 0; i < count; i++)
    if (word == list[i]) return true;
  return false;
}

// Ordinary words such as "snare" weigh most, 10 when shared and -5 when not; distinguishing words
// weigh 3 and -2, so they mainly settle ties between drums of the same kind.
int32_t WordScore(const std::string& word, const std::vector<std::string>& other) {
  const bool present = std::find(other.begin(), other.end(), word) != other.end();
  if (IsOneOf(word, kDistinguishingWords, std::size(kDistinguishingWords))) return present ? 3 : -2;
  if (IsOneOf(word, kWeakWords, std::size(kWeakWords))) return present ? 1 : -1;
  return present ? 10 : -5;
}

struct Mapping {
  std::string name;
  int16_t source;
  int16_t target;
};

}  // namespace

void ClassifyInstrumentName(std::vector<std::string>& words, std::string& word) {
  // The cast keeps the argument of tolower non-negative for characters above 127, where a negative
  // value would be undefined.
  for (char& c : word) c = char(tolower(uint8_t(c)));
  // The first matching rule ends the search, so a replacement is not itself rewritten.
  for (const Rule& rule : kRules) {
    if (word != rule.word) continue;
    word = rule.becomes;
    if (rule.appended != nullptr) words.push_back(rule.appended);
    return;
  }
}

std::vector<std::string> InstrumentNameWords(const char* name) {
  std::vector<std::string> raw;
  std::string word;
  // A null name is read as an empty one and gives no words. The terminator is handled like a space
  // first, so that the last word is kept.
  for (const char* p = name != nullptr ? name : "";; p++) {
    if (*p == ' ' || *p == 0) {
      if (!word.empty()) raw.push_back(word);
      word.clear();
      if (*p == 0) break;
    } else {
      word.push_back(*p);
    }
  }
  std::vector<std::string> words;
  for (std::string& w : raw) {
    // Appended words are gathered apart so that they follow the word they came from: "BD1" gives
    // "bass", "1".
    std::vector<std::string> extra;
    ClassifyInstrumentName(extra, w);
    words.push_back(w);
    words.insert(words.end(), extra.begin(), extra.end());
  }
  return words;
}

// Words are scored in both directions, so unmatched words on either side cost points. "Bass Drum"
// against "BD1" gives 10 - 1 for the target's words and 10 - 2 for the source's, 17 in all.
int32_t DrumNameScore(const char* target, const char* source) {
  const std::vector<std::string> t = InstrumentNameWords(target);
  const std::vector<std::string> s = InstrumentNameWords(source);
  int32_t score = 0;
  for (const std::string& w : t) score += WordScore(w, s);
  for (const std::string& w : s) score += WordScore(w, t);
  return score;
}

void PhraseInstance::StoreDrumNames(DrumMap* map) {
  // Cleared before the null check, so a call without a map also drops names stored earlier.
  drum_map_text.SetTo(nullptr);
  if (map == nullptr) return;
  // Marking notes in a table first writes each drum once, in ascending order, however often it is
  // played.
  bool sounds[128] = {};
  for (int32_t i = 0; i < rendered_notes.CountEvents(); i++) {
    const int32_t note = rendered_notes.EventAt(i).note_rendered;
    if (note >= 0 && note < 128 && !rendered_notes.EventAt(i).IsDeleted()) sounds[note] = true;
  }
  for (int32_t note = 0; note < 128; note++) {
    if (!sounds[note]) continue;
    const int32_t row = map->RowOfNote(note);
    const DrumMapEntry* entry = row >= 0 ? map->entries.ItemAt(row) : nullptr;
    if (entry != nullptr) drum_map_text += FormatString("%s=%d;", entry->name, entry->note);
  }
}

void PhraseInstance::MapDrumNames(DrumMap& target) {
  if (drum_map_text.Length() == 0) return;
  std::vector<Mapping> mappings;
  const std::string text(drum_map_text.Text());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find(';', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    at = end + 1;
    const size_t equals = item.find('=');
    // Skips empty items and those without exactly one equals sign, since name and number could not
    // be told apart.
    if (item.empty() || equals == std::string::npos ||
        item.find('=', equals + 1) != std::string::npos)
      continue;
    const int16_t note = int16_t(strtol(item.c_str() + equals + 1, nullptr, 10));
    // Without a match a drum keeps its note.
    mappings.push_back({item.substr(0, equals), note, note});
  }
  for (Mapping& m : mappings) {
    int32_t best = 0;
    const DrumMapEntry* chosen = nullptr;
    for (int32_t i = 0; i < target.entries.CountItems(); i++) {
      const DrumMapEntry* entry = target.entries.ItemAt(i);
      const int32_t score = DrumNameScore(entry->name, m.name.c_str());
      // The first entry is taken whatever its score, even a negative one; later entries must score
      // higher, so ties keep the earlier entry.
      if (chosen == nullptr || score > best) {
        best = score;
        chosen = entry;
      }
    }
    // The best entry counts only strictly above the threshold.
    if (chosen != nullptr && best > kDrumMatchThreshold) m.target = chosen->note;
  }
  auto find = [&mappings](int32_t source) -> const Mapping* {
    for (const Mapping& m : mappings)
      if (m.source == source) return &m;
    return nullptr;
  };
  // A generated phrase is moved as a whole through its transposition, relative to note 60: a
  // target of 36 gives -24. Only the first rendered note decides.
  if (phrase_def.flags & PhraseDef::kGenerated) {
    if (rendered_notes.CountEvents() > 0) {
      const int32_t v = rendered_notes.EventAt(0).note_index;
      const Mapping* m = v >= 0 ? find(v) : nullptr;
      if (m != nullptr) SetTranspose(m->target - 60, -1);
    }
  } else {
    for (int32_t i = 0; i < phrase_def.notes.CountEvents(); i++) {
      PhraseNoteEvent& e = phrase_def.notes.EventAt(i);
      // Only absolute notes name a drum directly; the other designations are left alone.
      if (!(e.flags & PhraseNoteEvent::kAbsolute) || e.note_index < 0) continue;
      // Each note is looked up once by its old index, so a swap such as 36 to 38 and 38 to 36 does
      // not chain.
      if (const Mapping* m = find(e.note_index))
        e.note_index = int8_t(std::clamp<int32_t>(m->target, 0, 127));
    }
  }
  drum_map_text.SetTo(nullptr);
}
