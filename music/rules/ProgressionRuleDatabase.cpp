/*
 * Keeps named chord progression rule sets, one for each library file, and reads and writes their
 * text form. The constructor loads the folder, adds the built-in sets whose names are still free
 * and then sorts the rules of each set. Loading runs from ParseRecord to ReadRuleSetLines, saving
 * from WriteRecord to WriteRuleSetLines, and both sides share a line form of "this", "next" and
 * "nextw" with weights as integer hundredths. Lookups go through the base class's records, whose
 * object pointer is the set. Edits only mark a record dirty, so the destructor saves before it
 * empties the list.
 */
#include "music/rules/ProgressionRuleDatabase.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/app/PMessage.h"
#include "music/library/database/LibraryTextFile.h"
#include "music/library/scales/Scale.h"
#include "music/rules/BuiltinRuleSets.h"
#include "music/rules/ChordProgressionRule.h"

namespace {

// The integers are hundredths, so this limit stands for a weight of 10000.0 in either direction.
constexpr long kMaxWeightInteger = 1000000;
constexpr int32_t kLoadFlags = Database2::kLoadAsSingleRecords | Database2::kGroupsFromTagsOnly;

// A record can exist without a set, so the result has to be tested even when the record is known
// to be there.
ChordProgressionRule* SetOf(const Record2* record) {
  return record != nullptr ? static_cast<ChordProgressionRule*>(record->object) : nullptr;
}

// Rules with a placeholder symbol are not stored, nor are rules whose
// symbols would break the line they are written on.
bool Writable(const char* symbol) {
  return symbol[0] != '?' && IsValidRuleSymbol(symbol);
}

// Only the two chords are tested for the placeholder; a context merely has to be a symbol that
// fits on the line.
bool WritableRule(const cprule* r) {
  return Writable(r->from) && Writable(r->to) && IsValidRuleSymbol(r->context1) &&
         IsValidRuleSymbol(r->context2);
}

// The i-th integer of the line's "nextw". Read as text: the reader's
// integer cache is not renewed from one line to the next.
bool ReadWeight(const LibraryTextFile& reader, int32_t index, int32_t* out) {
  char text[32];
  if (reader.GetString("nextw", text, sizeof text, index) != 0) return false;
  char* end = nullptr;
  // strtol reports overflow through errno but does not clear it on success, so an old ERANGE would
  // reject a good number.
  errno = 0;
  long value = std::strtol(text, &end, 10);
  // Beyond a million the weight would not come back as the same integer.
  if (end == text || errno != 0 || value < -kMaxWeightInteger || value > kMaxWeightInteger)
    return false;
  while (*end == ' ') end++;
  // Trailing spaces pass and anything else fails: "50 " gives 50, while "50x" and "0.5" are
  // refused and leave the output untouched.
  if (*end != 0) return false;
  *out = int32_t(value);
  return true;
}

// Rounds instead of cutting off, because the reader's multiplication by 0.01f can land just below
// the true value: 29 loads as about 0.28999999, which truncation would write back as 28.
int32_t WeightInteger(float weight) {
  return int32_t(std::lround(double(weight) * 100.0));
}

}  // namespace

ProgressionRuleDatabase::ProgressionRuleDatabase(const char* folder) {
  SetDefaultPath(folder, false);
  SetFileExtension(kExtension);
  LoadFolder(folder, "*.mvCPRL", kLoadFlags);
  SetFileExtension(kExtension);
  for (int32_t i = 0; i < CountBuiltinRuleSets(); i++) {
    // The folder was loaded first, so a file with a built-in set's name wins and the built-in set
    // is not even created.
    if (FindRecord(BuiltinRuleSetName(i)) != nullptr) continue;
    AddRuleSet(CreateBuiltinRuleSet(i));
  }
  // Runs after both sources are in, so loaded and built-in sets are sorted alike.
  for (int32_t i = 0; i < CountRecords(); i++)
    if (ChordProgressionRule* set = SetOf(RecordAt(i))) set->SortRules();
}

// Saving has to come before MakeEmpty, which drops the records. Both calls belong here and not in
// the base destructor: by then virtual calls no longer reach this class's WriteRecord and
// FreePayload.
ProgressionRuleDatabase::~ProgressionRuleDatabase() {
  SaveChanges();
  MakeEmpty();
}

// The number of "this" values decides their meaning: one is the chord, two are context2 and the
// chord, three are context1, context2 and the chord. For example, this="I","IV","V";
// next="I","vi"; nextw=60,40 gives two rules from V in the context I, IV, with weights 0.6 and
// 0.4.
void ReadRuleSetLines(LibraryTextFile& reader_text, ChordProgressionRule* set) {
  LibraryTextFile* reader = &reader_text;
  char values[3][256];
  for (; !reader->AtEnd(); reader->NextLine()) {
    const char* line = reader->CurrentLine();
    if (*line == '#' || *line == '\r' || *line == '\n') continue;
    int32_t count = 0;
    while (count < 3 && reader->GetString("this", values[count], sizeof values[count], count) == 0)
      count++;
    if (count == 0) continue;
    const char* context1 = count >= 3 ? values[0] : "";
    const char* context2 = count == 2 ? values[0] : (count >= 3 ? values[1] : "");
    const char* from = values[count - 1];
    for (int32_t i = 0;; i++) {
      char to[256];
      int32_t weight = 0;
      if (reader->GetString("next", to, sizeof to, i) != 0) break;
      if (!ReadWeight(*reader, i, &weight)) break;
      // Each target starts from fresh copies, since the swap for "end" must not carry over to the
      // next one.
      std::string from_chord = from, to_chord = to;
      if (from_chord == "start") {
        from_chord.clear();
      } else if (from_chord == "end") {
        from_chord = to_chord;
        to_chord.clear();
      }
      // Skips this one rule only; the index still advances, so the later targets stay paired with
      // their own weights.
      if (!IsValidRuleSymbol(from_chord.c_str()) || !IsValidRuleSymbol(to_chord.c_str()) ||
          !IsValidRuleSymbol(context1) || !IsValidRuleSymbol(context2))
        continue;
      if (from_chord.empty() && to_chord.empty()) continue;
      auto* rule = new cprule(from_chord.c_str(), to_chord.c_str(), float(weight) * 0.01f);
      CopySymbol(rule->context1, context1);
      CopySymbol(rule->context2, context2);
      // The empty side picks the list, which is why a rule with both sides empty was dropped
      // above.
      if (from_chord.empty())
        set->start_rules.AddItem(rule);
      else if (to_chord.empty())
        set->end_rules.AddItem(rule);
      else
        set->rules.AddItem(rule);
    }
  }
}

// The set takes its name from the record, not from the text, whose name comment is not read. The
// record owns the set from here on, and FreePayload deletes it.
int32_t ProgressionRuleDatabase::ParseRecord(Record2* record, LibraryTextFile* reader) {
  if (reader == nullptr) return -2;
  auto* set = new ChordProgressionRule();
  set->name.SetTo(record->name);
  ReadRuleSetLines(*reader, set);
  // Tickets are not part of the file, so they are set up from the rules just read.
  set->ResetTickets(0);
  record->object = set;
  record->DeleteTagList();
  record->taglist = new TagList();
  return 0;
}

void ProgressionRuleDatabase::WriteHeader(LibraryTextFile& writer) {
  writer.WriteComment("Chord Progression Rules");
}

// Writes the start group, the end group and then one line for each run of neighbouring rules with
// equal chord and contexts. Rules that are not sorted cost more lines but lose nothing.
void WriteRuleSetLines(const ChordProgressionRule& rule_set, LibraryTextFile& writer) {
  const ChordProgressionRule* set = &rule_set;
  // The comment is never read back, but a line break in it would start a
  // line that is.
  std::string comment = set->name.Text();
  std::replace(comment.begin(), comment.end(), '\r', ' ');
  std::replace(comment.begin(), comment.end(), '\n', ' ');
  writer.WriteComment(comment.c_str());

  // Each line is composed here and handed over whole: the writer's key
  // search would otherwise meet symbols that read like keys ("nextw").
  struct Line {
    std::string this_values, next_values, weights;
    // Targets and weights grow in step: the reader pairs the n-th "nextw" with the n-th "next".
    void Add(const char* to, float weight) {
      if (!next_values.empty()) next_values += ',';
      next_values += '"';
      next_values += to;
      next_values += '"';
      if (!weights.empty()) weights += ',';
      weights += std::to_string(WeightInteger(weight));
    }
    void AddThis(const char* value) {
      if (!this_values.empty()) this_values += ',';
      this_values += '"';
      this_values += value;
      this_values += '"';
    }
    // A line that collected nothing still ends, leaving a blank line that the reader skips. The
    // reset at the end lets the same object gather the next run.
    void Write(LibraryTextFile& out) {
      if (!this_values.empty()) {
        std::string text =
            "this=" + this_values + "; next=" + next_values + "; nextw=" + weights + "; ";
        out.AppendRaw(text.c_str());
      }
      out.EndLine();
      *this = Line();
    }
  };
  auto write_one_group = [&](const CpruleList& list, const char* key, bool start) {
    Line line;
    list.ForEach([&](cprule* r) {
      const char* symbol = start ? r->to : r->from;
      if (!Writable(symbol) || !IsValidRuleSymbol(r->context1) || !IsValidRuleSymbol(r->context2))
        return;
      // The key goes in with the first rule that can be written, so a group without one produces
      // no "this" at all.
      if (line.this_values.empty()) line.AddThis(key);
      line.Add(symbol, r->weight);
    });
    line.Write(writer);
  };
  write_one_group(set->start_rules, "start", true);
  write_one_group(set->end_rules, "end", false);

  const cprule* previous = nullptr;
  Line line;
  set->rules.ForEach([&](cprule* r) {
    if (!WritableRule(r)) return;
    bool same = previous != nullptr && strcmp(previous->from, r->from) == 0 &&
                strcmp(previous->context2, r->context2) == 0 &&
                strcmp(previous->context1, r->context1) == 0;
    if (!same) {
      if (previous != nullptr) line.Write(writer);
      if (r->context1[0] != 0) line.AddThis(r->context1);
      if (r->context2[0] != 0) line.AddThis(r->context2);
      // The chord goes last, because the reader takes the last "this" value as the chord and those
      // before it as contexts.
      line.AddThis(r->from);
    }
    line.Add(r->to, r->weight);
    // Set for written rules only, so a rule left out in the middle of a run does not split that
    // run.
    previous = r;
  });
  // The loop writes a run when the next one begins, so the last run is still pending here.
  line.Write(writer);
}

void ProgressionRuleDatabase::WriteRecord(Record2* record, LibraryTextFile& writer) {
  if (ChordProgressionRule* set = SetOf(record)) WriteRuleSetLines(*set, writer);
}

// Clearing the pointer keeps a later call for the same record from deleting the set twice.
void ProgressionRuleDatabase::FreePayload(Record2* record) {
  delete SetOf(record);
  record->object = nullptr;
}

ChordProgressionRule* ProgressionRuleDatabase::AddRuleSet(ChordProgressionRule* set) {
  if (set == nullptr) return nullptr;
  if (Record2* old = FindRecord(set->name.Text())) {
    ChordProgressionRule* held = SetOf(old);
    if (held == nullptr) {
      held = new ChordProgressionRule();
      old->object = held;
    }
    // The contents are copied into the held set, so pointers to it that others keep stay valid.
    held->CopyFrom(*set);
    old->SetName(set->name.Text());
    SetRecordDirty(old);
    return held;
  }
  auto* record = new Record2();
  record->write_protected = 0;
  record->position = -1;
  // Dirty from the start, to have the next save write the new set.
  record->is_dirty = 1;
  record->object = set;
  record->SetName(set->name.Text());
  record->taglist = new TagList();
  // The name is one component inside the folder: "/", a leading "." and
  // the like are encoded, and the loader decodes them again.
  PString path(DefaultPath());
  // A set named Blues ends up as "<folder>/Blues.mvCPRL".
  path += "/";
  path += EncodeNameComponent(set->name.Text());
  path += ".";
  path += kExtension;
  record->file_id = FileIndex(path.Text());
  AttachRecord(record);
  return set;
}

// Serves a rename: the record under the old name goes first, then the set is added under the name
// it carries now. With a null set this only removes the old record and returns null.
ChordProgressionRule* ProgressionRuleDatabase::ReplaceRuleSet(ChordProgressionRule* set,
                                                              const char* old_name) {
  if (old_name != nullptr) {
    if (Record2* old = FindRecord(old_name)) {
      // The set may be the very one the old record owns; without this detachment, removing the
      // record would delete it just before it is added again.
      if (old->object == set) old->object = nullptr;
      RemoveRecord(old);
    }
  }
  return AddRuleSet(set);
}

void ProgressionRuleDatabase::RemoveRuleSet(const char* name) {
  if (name == nullptr) return;
  if (Record2* record = FindRecord(name)) RemoveRecord(record);
}

// Looks for the pointer, not the name, so it also works after the set's name was edited. Null
// means the database does not hold this set.
Record2* ProgressionRuleDatabase::MarkRuleSetChanged(const ChordProgressionRule* set) {
  Record2* record = FindRecordByObject(set);
  if (record != nullptr) SetRecordDirty(record);
  return record;
}

ChordProgressionRule* ProgressionRuleDatabase::FindRuleSet(const char* name) const {
  return name != nullptr ? SetOf(FindRecord(name)) : nullptr;
}

int32_t ProgressionRuleDatabase::CopyRuleSet(const char* name, ChordProgressionRule* out) const {
  ChordProgressionRule* set = FindRuleSet(name);
  if (set == nullptr) return -1;
  if (out != nullptr) out->CopyFrom(*set);
  return 0;
}

// The scale name must match in case; every other scale, and no scale at all, gets the major rules.
int32_t ProgressionRuleDatabase::GetDefaultForScale(const Scale* scale,
                                                    ChordProgressionRule* out) const {
  const char* name = "Default Major Scale Rules";
  if (scale != nullptr && strcmp(scale->name, "Minor") == 0)
    name = "Default Minor Scale Rules";
  else if (scale != nullptr && strcmp(scale->name, "Harmonic Minor") == 0)
    name = "Keld Harmonic Minor Scale Rules";
  return CopyRuleSet(name, out);
}

// The exact words "major" and "minor" prefer the default sets. Any other kind, or a missing
// default, takes the first set by name that contains the text in whatever case; an empty kind
// therefore matches the first set.
PString ProgressionRuleDatabase::DefaultRuleSetName(const char* kind) const {
  if (kind == nullptr) return PString();
  if (strcmp(kind, "major") == 0 && FindRuleSet("Default Major Scale Rules") != nullptr)
    return PString("Default Major Scale Rules");
  if (strcmp(kind, "minor") == 0 && FindRuleSet("Default Minor Scale Rules") != nullptr)
    return PString("Default Minor Scale Rules");
  std::string wanted = kind;
  // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes.
  for (char& c : wanted) c = char(tolower(static_cast<unsigned char>(c)));
  for (Record2* record : SortedRecords()) {
    std::string name = SetOf(record)->name.Text();
    for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
    if (name.find(wanted) != std::string::npos) return PString(SetOf(record)->name.Text());
  }
  return PString();
}

// Built anew on each call, so an index into it holds only until a set is added, removed or
// renamed. Records without a set are dropped, which lets the callers use SetOf without a null
// test. Byte order puts "Z" before "a".
std::vector<Record2*> ProgressionRuleDatabase::SortedRecords() const {
  std::vector<Record2*> out;
  for (int32_t i = 0; i < CountRecords(); i++)
    if (SetOf(RecordAt(i)) != nullptr) out.push_back(RecordAt(i));
  std::stable_sort(out.begin(), out.end(), [](const Record2* a, const Record2* b) {
    return strcmp(SetOf(a)->name.Text(), SetOf(b)->name.Text()) < 0;
  });
  return out;
}

int32_t ProgressionRuleDatabase::CountRuleSets() const {
  return int32_t(SortedRecords().size());
}

std::vector<ChordProgressionRule*> ProgressionRuleDatabase::SortedRuleSets() const {
  std::vector<ChordProgressionRule*> sets;
  for (Record2* record : SortedRecords()) sets.push_back(SetOf(record));
  return sets;
}

// Each call sorts the whole list again; a loop over the sets is cheaper with SortedRuleSets.
ChordProgressionRule* ProgressionRuleDatabase::RuleSetAt(int32_t index) const {
  std::vector<Record2*> sorted = SortedRecords();
  if (index < 0 || size_t(index) >= sorted.size()) return nullptr;
  return SetOf(sorted[size_t(index)]);
}
