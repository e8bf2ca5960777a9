/*
 * Keeps phrase processors as records under their names and hands them out again by name; nothing
 * is parsed from a file. The hooks have to be installed before the built-in processor can be made,
 * and the destroy hook must still be usable when the database goes. Lookups return the stored
 * pointer itself, so callers share one processor and must not free it.
 */
#include "music/library/database/ScriptDatabase.h"

#include <algorithm>
#include <cstring>

#include "framework/support/PString.h"
#include "framework/support/TagList.h"

LibraryHandle<ScriptDatabase> GlobalScriptDatabase;

namespace {

ScriptProcessorHooks gHooks;

}  // namespace

void SetScriptProcessorHooks(const ScriptProcessorHooks& hooks) {
  gHooks = hooks;
}

const ScriptProcessorHooks& CurrentScriptProcessorHooks() {
  return gHooks;
}

ScriptDatabase::ScriptDatabase(const char* folder) {
  // No script file format exists: records come only through AddScript.
  if (folder != nullptr) SetDefaultPath(folder, false);
  SetFileExtension("lua");
}

ScriptDatabase::~ScriptDatabase() {
  // Emptying happens here because, once this destructor ends, a virtual call no longer reaches
  // this class's FreePayload and the processors would not go through the hook.
  SaveChanges();
  MakeEmpty();
  if (adjust_note_lengths_ != nullptr && gHooks.destroy != nullptr)
    gHooks.destroy(adjust_note_lengths_);
}

int32_t ScriptDatabase::ParseRecord(Record2*, LibraryTextFile*) {
  return 0;
}

void ScriptDatabase::FreePayload(Record2* record) {
  if (record == nullptr) return;
  if (record->object != nullptr && gHooks.destroy != nullptr) gHooks.destroy(record->object);
  record->object = nullptr;
}

Record2* ScriptDatabase::AddScript(void* processor, const char* name) {
  Record2* record = new Record2();
  record->SetName(name != nullptr ? name : "");
  record->object = processor;
  record->write_protected = 1;
  record->is_dirty = 0;
  record->file_id = -1;
  record->position = -1;
  record->groupid = GroupIndex(nullptr);
  record->physical_or_virtual_group_id = record->groupid;
  record->taglist = new TagList();
  AttachRecord(record);
  return record;
}

int32_t ScriptDatabase::CollectProcessors(std::vector<void*>& list) const {
  for (int32_t i = 0; i < CountRecords(); i++) list.push_back(RecordAt(i)->object);
  return CountRecords();
}

int32_t ScriptDatabase::CreateProcessor(const char* name, void** out) {
  if (name == nullptr) return -1;
  if (strcmp(name, kAdjustNoteLengths) == 0) {
    // Made on the first request and kept. It is no record, so CollectProcessors does not list it
    // and the destructor frees it separately.
    if (adjust_note_lengths_ == nullptr && gHooks.create_adjust_note_lengths != nullptr)
      adjust_note_lengths_ = gHooks.create_adjust_note_lengths();
    if (adjust_note_lengths_ == nullptr) return -1;
    if (out != nullptr) *out = adjust_note_lengths_;
    return 0;
  }
  // A request for the first name looks up the second one. The comparison below is exact, case
  // included.
  if (strcmp(name, "Drum Accents 8ths&16ths") == 0) name = "Accents 4ths/8ths/16ths";
  for (int32_t i = 0; i < CountRecords(); i++) {
    Record2* record = RecordAt(i);
    if (strcmp(record->name, name) != 0) continue;
    if (out != nullptr) *out = record->object;
    return 0;
  }
  return -1;
}
