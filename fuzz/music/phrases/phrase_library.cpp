// Loads phrase library text records (LoadText, the path of every text
// line of a "*.mvPHRS" file) and parses designation lists from arbitrary
// bytes. The first byte chooses: odd reads a designation list, even text
// records. No read may pass the end, loop, or leave a record without its
// definition; a designation list always gives an event and formats.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/support/TList.h"
#include "music/library/database/Database2.h"
#include "music/phrases/instances/PhraseDatabase.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/notes/DesignationList.h"

namespace {

PhraseDatabase& Library() {
  static PhraseDatabase* db =
      new PhraseDatabase("/nonexistent/phrase-fuzz", PhraseDatabase::kPattern);
  return *db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    PhraseNoteArray events;
    ParseDesignationList(events, PString(text.c_str()));
    if (events.CountItems() < 1) abort();
    PhraseNoteArray again;
    ParseDesignationList(again, FormatDesignationList(events));
    if (again.CountItems() < 1) abort();
    return 0;
  }
  PhraseDatabase& db = Library();
  const int32_t before = db.CountRecords();
  db.LoadText(text.c_str(), nullptr, 0);
  for (int32_t i = before; i < db.CountRecords(); i++) {
    Record2* record = db.RecordAt(i);
    const auto* def = static_cast<const PhraseDef*>(record->object);
    if (def == nullptr || def->name.Length() == 0) abort();
    char out[256];
    db.GetAttribute(record, "namewithlength", out, sizeof out);
    db.GetAttribute(record, "phrasekind", out, sizeof out);
  }
  TList<Record2> loaded;
  db.RecordsOfFile(loaded, Database2::kInternalFile);
  db.SaveAndRemove(loaded);
  if (db.CountRecords() != before) abort();
  return 0;
}
