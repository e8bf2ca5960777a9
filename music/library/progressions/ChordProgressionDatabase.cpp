/*
 * Stores named chord progressions as records whose payload is a heap ChordProgression, and
 * translates them to and from library text. ParseRecord builds the progression from the name,
 * chords and lengths fields, and WriteRecord puts these back from the progression rather than from
 * the record's tags. GetAttribute works out values from the progression on request, among them a
 * sort key and a major or minor kind. FindProgression hands out copies, ProgressionAt the stored
 * object itself.
 */
#include "music/library/progressions/ChordProgressionDatabase.h"

#include <cstring>
#include <string>

#include "music/library/chords/TextFields.h"
#include "music/library/database/LibraryTextFile.h"

LibraryHandle<ChordProgressionDatabase> GlobalChordProgressionDatabase;

namespace {

std::string ChordSymbol(Chord& chord, bool with_voicing) {
  return chord.GetName(15, nullptr, true, true, nullptr, false, with_voicing, nullptr);
}

// "1" major, "2" minor: a tonic (or else dominant) triad decides.
const char* RelativeKind(const ChordProgression& p) {
  // Degree 0 is searched through the whole progression before degree 4 is tried, so a minor triad
  // on 0 at the end outweighs a major one on 4 at the start. Extra notes after the triad do not
  // matter; with no match the answer is major.
  for (int32_t degree : {0, 4}) {
    for (int32_t i = 0; i < p.CountChords(); i++) {
      const Chord* c = p.ChordAt(i);
      if (c->base != degree || c->base_accidental != 0 || c->note_count < 3 || c->notes[0] != 0)
        continue;
      if (c->notes[1] == 4 && c->notes[2] == 7) return "1";
      if (c->notes[1] == 3 && c->notes[2] == 7) return "2";
    }
  }
  return "1";
}

}  // namespace

ChordProgressionDatabase::ChordProgressionDatabase(const char* folder) {
  SetFileExtension("mvCHPR");
  if (folder == nullptr) return;
  SetDefaultPath(folder, false);
  LoadFolder(folder, "*.mvCHPR", 0);
}

ChordProgressionDatabase::~ChordProgressionDatabase() {
  // Both calls belong here: once the base destructor runs, virtual calls no longer reach this
  // class's WriteRecord and FreePayload. Saving comes first, while the records still exist.
  SaveChanges();
  MakeEmpty();
}

int32_t ChordProgressionDatabase::ParseRecord(Record2* record, LibraryTextFile* reader) {
  record->DeleteTagList();
  if (Database2::ParseRecord(record, reader) != 0) return -2;
  ChordProgression* progression = new ChordProgression();
  PString name;
  if (reader->GetPString("name", name) != 0) {
    delete progression;
    return -2;
  }
  Chord working;
  // Symbols carry voicing specs with ';' inside their quotes: read up to the quote.
  char symbol[1024];
  auto element_at = [reader, &symbol](int32_t index) {
    return reader->GetString("chords", symbol, sizeof symbol, index) == 0;
  };
  // One element may hold the whole progression: "C - Am - G7" is split into three symbols. The
  // separator includes its spaces, so a bare hyphen inside a symbol does not split it, and the
  // lengths field is not read in this form.
  if (element_at(0) && strstr(symbol, " - ") != nullptr) {
    PString element(symbol);
    std::string all(element.Text());
    for (size_t start = 0;;) {
      size_t end = all.find(" - ", start);
      working.ParseName(
          all.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str());
      if (working.note_count == 0) working.SetToMajor();
      progression->InsertChord(&working, -1);
      if (end == std::string::npos) break;
      start = end + 3;
    }
  } else {
    for (int32_t i = 0; i < 4096 && element_at(i); i++) {
      // With lengths 256 and 512 for four chords, the third and fourth find no entry and keep 512.
      int32_t length = working.length;
      working.ParseName(symbol);
      working.length = length;  // a chord without its own length keeps the one before
      int32_t value = 0;
      if (reader->GetIntAt("lengths", &value, i) == 0) working.length = value;
      // A symbol that gives no notes still takes its place as a major chord, so later chords stay
      // paired with their lengths.
      if (working.note_count == 0) working.SetToMajor();
      progression->InsertChord(&working, -1);
    }
  }
  // The name "*" asks for one made of the chord symbols, joined by spaces.
  if (name == "*") {
    PString joined;
    for (int32_t i = 0; i < progression->CountChords(); i++) {
      if (i > 0) joined += " ";
      joined += ChordSymbol(*progression->ChordAt(i), true).c_str();
    }
    name = joined;
  }
  progression->SetName(name.Text());
  record->object = progression;
  record->SetName(name.Text());
  for (const char* tag : {"chordcount", "complexity", "name", "chords", "length"})
    record->taglist->RemoveTag(tag);
  return 0;
}

void ChordProgressionDatabase::WriteRecord(Record2* record, LibraryTextFile& writer) {
  ChordProgression* p = static_cast<ChordProgression*>(record->object);
  if (p != nullptr) {
    writer.SetString("name", p->Name());
    for (int32_t i = 0; i < p->CountChords(); i++) {
      Chord* chord = p->ChordAt(i);
      std::string text = ChordSymbol(*chord, false);
      PString spec = chord->VoicingSpec();
      if (spec.Length() > 0) text += std::string("[") + spec.Text() + "]";
      writer.SetString("chords", text.c_str());
    }
    // The first chord decides whether the progression is timed; if it is, a length goes out for
    // each chord so that the indices match on reading.
    if (p->CountChords() > 0 && p->ChordAt(0)->length > 0)
      for (int32_t i = 0; i < p->CountChords(); i++)
        writer.SetInt("lengths", p->ChordAt(i)->length);
  }
  // The timing and the chords come from the progression alone: an old
  // "lengths" tag would bring back lengths the progression no longer has.
  if (record->taglist != nullptr)
    for (const char* tag : {"name", "chords", "length", "lengths"}) record->taglist->RemoveTag(tag);
  Database2::WriteRecord(record, writer);
}

void ChordProgressionDatabase::WriteHeader(LibraryTextFile& writer) {
  writer.WriteComment("Chord Progression Database");
  writer.WriteComment("format: name=<name>; chords=<list of chords with short names>;");
}

void ChordProgressionDatabase::FreePayload(Record2* record) {
  delete static_cast<ChordProgression*>(record->object);
  record->object = nullptr;
}

bool ChordProgressionDatabase::GetAttribute(Record2* record, const char* attribute, char* out,
                                            int32_t size) {
  ChordProgression* p =
      record != nullptr ? static_cast<ChordProgression*>(record->object) : nullptr;
  if (p == nullptr || attribute == nullptr) return false;
  // An empty progression is "0" and one whose first chord is not relative is "4"; the rest is left
  // to RelativeKind.
  if (strcmp(attribute, "progkind") == 0) {
    const char* kind =
        p->CountChords() == 0 ? "0" : (!p->ChordAt(0)->relative ? "4" : RelativeKind(*p));
    CopyTextField(out, size, kind);
  } else if (strcmp(attribute, "chordcount") == 0) {
    FormatTextField(out, size, "%d", p->CountChords());
  } else if (strcmp(attribute, "length") == 0) {
    // AssignPositions also rewrites the positions of the stored chords, so asking for a length is
    // not a pure read.
    FormatTextField(out, size, "%d", p->AssignPositions());
  } else if (strcmp(attribute, "namewithlength") == 0) {
    // A beat is 256 ticks, and part beats are dropped: 640 ticks show as 2 beats, while a total
    // from 1 to 256 shows as 1 beat.
    int32_t total = p->AssignPositions();
    if (total <= 0)
      CopyTextField(out, size, p->Name());
    else if (total <= 256)
      FormatTextField(out, size, "%s (1 beat)", p->Name());
    else
      FormatTextField(out, size, "%s (%d beats)", p->Name(), total / 256);
  } else if (strcmp(attribute, "complexity") == 0) {
    // A number to sort by: chord count weighs most, then notes, then the name's first letter with
    // ASCII case ignored. Four chords with 13 notes named "Abc" give 14 * 100000 + 13000 + 650 +
    // (98 + 99) % 10 = 1413657.
    int64_t notes = 0;
    for (int32_t i = 0; i < p->CountChords(); i++) notes += p->ChordAt(i)->note_count;
    const char* name = p->Name();
    int32_t first = int8_t(name[0]);
    if (first >= 'a' && first <= 'z') first -= 'a' - 'A';
    int32_t second = name[0] != 0 ? int8_t(name[1]) : 0;
    int32_t third = name[0] != 0 && name[1] != 0 ? int8_t(name[2]) : 0;
    int64_t value =
        int64_t(p->CountChords() + 10) * 100000 + notes * 1000 + 10 * first + (second + third) % 10;
    FormatTextField(out, size, "%lld", static_cast<long long>(value));
  } else if (strcmp(attribute, "chordlist") == 0) {
    std::string list;
    for (int32_t i = 0; i < p->CountChords(); i++) {
      if (i > 0) list += " - ";
      list += ChordSymbol(*p->ChordAt(i), true);
    }
    CopyTextField(out, size, list.c_str());
  } else {
    return false;
  }
  return true;
}

int32_t ChordProgressionDatabase::FindProgression(const char* name, const char* group,
                                                  ChordProgression* out) const {
  const Record2* record = name != nullptr ? FindRecord(name, group, nullptr) : nullptr;
  if (record == nullptr || record->object == nullptr) return -1;
  if (out != nullptr) out->CopyFrom(static_cast<const ChordProgression*>(record->object), false);
  return 0;
}

// The record is named after the progression, so the name must be set before this call.
Record2* ChordProgressionDatabase::AddProgression(ChordProgression* progression,
                                                  const char* group) {
  if (progression == nullptr) return nullptr;
  return AddObjectRecord(progression, progression->Name(), group, false, false);
}

void ChordProgressionDatabase::RemoveProgression(const ChordProgression* progression) {
  Record2* record = FindRecordByObject(progression);
  if (record != nullptr) RemoveRecord(record);
}

void ChordProgressionDatabase::RefreshProgression(const ChordProgression* progression) {
  if (progression == nullptr || Browser() == nullptr) return;
  if (FindRecordByObject(progression) != nullptr) Browser()->Refresh(nullptr, true);
}

// The record keeps ownership, and changes made through the pointer change the library's own
// progression.
ChordProgression* ChordProgressionDatabase::ProgressionAt(int32_t index) const {
  const Record2* record = RecordAt(index);
  return record != nullptr ? static_cast<ChordProgression*>(record->object) : nullptr;
}
