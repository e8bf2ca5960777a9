#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "music/library/database/Database2.h"

class PhraseDef;
class PList;

// The library of phrase definitions: the built-in generators (registered
// at construction), the factory phrases and the user's phrases. Each
// record's payload is a PhraseDef the database owns.
//
// Files are "*.mvPHRS": text files of one record per line, or files of a
// single binary 'PDef' record. New user phrases go under the default path
// (the custom folder once it is set); nothing is written or deleted
// outside the default or custom folder.
//
// Built and used on one thread (the start-up loader, then the editors);
// the base lock guards loading and emptying.
class PhraseDatabase : public Database2 {
 public:
  static constexpr const char* kFactoryFile = "Phrases.mvPHRS";
  static constexpr const char* kPattern = "*.mvPHRS";
  static constexpr const char* kHeader = "Phrase Description";
  static constexpr const char* kDefaultUserGroup = "User";
  // Length of a preset input phrase whose source has none.
  static constexpr int32_t kPresetInputLength = 1024;

  PhraseDatabase(const char* folder, const char* pattern);
  ~PhraseDatabase() override;

  int32_t ParseRecord(Record2* record, LibraryTextFile* reader) override;
  void WriteRecord(Record2* record, LibraryTextFile& writer) override;
  int32_t ReadBinary(Record2* record, PBuffer& buffer) override;
  void WriteBinary(Record2* record, PBuffer& buffer) override;
  void WriteHeader(LibraryTextFile& writer) override;
  void FreePayload(Record2* record) override;
  bool GetAttribute(Record2* record, const char* attribute, char* out, int32_t size) override;

  void LoadFolder(const char* folder);
  void SetCustomFolder(const char* folder);
  void LoadCustomFolder(const char* folder);
  void UnloadCustomFolder(int32_t flag);
  const char* CustomFolder() const { return custom_folder.Text(); }

  // Takes def. A user phrase gets a file of its own under the default
  // path; kBadArgument (def freed) when its name or group cannot be one.
  // With save: the result of saving, else the record (cast) or 0.
  Record2* AddPhrase(bool builtin, PhraseDef* def, const char* group, bool save,
                     int32_t* saved = nullptr);
  // 0, or -1 when no record of the name is in the group ("LineGen" is
  // looked up as "Line"); out gets a copy with its processors cloned.
  int32_t CopyGenerator(const char* name, const char* group, PhraseDef* out) const;
  // 0 when something was collected, else -1.
  int32_t CollectByFlags(uint32_t value, uint32_t mask, int32_t length, PList* out) const;
  // Takes def. 0 when there is no record of the name in the group;
  // kBadArgument when the new place would not lie under the library's
  // folders (nothing changed, def freed); else the result of saving.
  int32_t MoveRecord(PhraseDef* def, const char* group, const char* name);
  PhraseDef* PhraseDefAt(int32_t index) const;

  void RegisterBuiltinGenerators();

 private:
  void SetUpPresets();
  // The file a user record of the name and group gets, or an empty text
  // when it would not lie under the default or custom folder.
  PString UserFilePath(const char* group, const char* name) const;
  bool IsUnderLibrary(const char* path) const;

  PString custom_folder;
  bool binary_pass_ = false;
};

// Ticks as a length: "4/4", "3/8", "5/16", "0", "---".
PString LengthText(int32_t ticks);
