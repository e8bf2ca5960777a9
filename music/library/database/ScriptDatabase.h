#pragma once

#include <cstdint>
#include <vector>

#include "music/library/database/Database2.h"
#include "music/library/database/LibraryHandle.h"

// How the script database handles processors, which the phrase code owns:
// it installs these at start-up. Until then no processor can be made, and
// the database frees none (it holds none).
struct ScriptProcessorHooks {
  // A new processor described as the built-in "Adjust Note Lengths".
  void* (*create_adjust_note_lengths)() = nullptr;
  void (*destroy)(void* processor) = nullptr;
};
void SetScriptProcessorHooks(const ScriptProcessorHooks& hooks);
const ScriptProcessorHooks& CurrentScriptProcessorHooks();

// The script records: phrase processors (generators and variations) kept
// under their names. No file holds them; they come only through AddScript.
//
// Threads: built on one thread; CreateProcessor and lookups from the thread
// that reads phrases and compositions.
class ScriptDatabase : public Database2 {
 public:
  static constexpr const char* kAdjustNoteLengths = "Adjust Note Lengths";

  explicit ScriptDatabase(const char* folder);
  ~ScriptDatabase() override;

  int32_t ParseRecord(Record2* record, LibraryTextFile* reader) override;
  void FreePayload(Record2* record) override;

  // Takes the processor: a write-protected record in no file and no group.
  Record2* AddScript(void* processor, const char* name);
  // Appends every record's processor (still owned here); the record count.
  int32_t CollectProcessors(std::vector<void*>& list) const;
  // 0 with the processor in out, or -1 (out untouched). "Adjust Note
  // Lengths" answers one processor the database keeps for every caller.
  int32_t CreateProcessor(const char* name, void** out);
  const char* ScriptFolder() const { return DefaultPath(); }

 private:
  void* adjust_note_lengths_ = nullptr;
};

extern LibraryHandle<ScriptDatabase> GlobalScriptDatabase;
