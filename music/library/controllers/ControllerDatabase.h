#pragma once

#include <cstdint>

#include "framework/support/PString.h"
#include "framework/support/TList.h"
#include "music/library/database/Database2.h"

// A name and its StringHash, by which sets and groups are identified.
struct NamedHash {
  PString name;
  int32_t hash = 0;
};

// One way of switching a sample library's playing technique. The switch
// word packs, low byte first: controller value, controller, key switch
// velocity, key switch note; a controller or key switch byte of 128 or
// more means none.
struct Articulation {
  static constexpr uint32_t kNoSwitch = 0xffffffffu;
  static constexpr int32_t kDefaultVelocity = 100;

  int32_t CtrlValue() const { return int32_t(switch_word & 0xff); }
  int32_t Ctrl() const { return int32_t((switch_word >> 8) & 0xff); }
  int32_t KeyVelocity() const { return int32_t((switch_word >> 16) & 0xff); }
  int32_t KeySwitch() const { return int32_t(switch_word >> 24); }

  PString name;
  int32_t set_hash = 0;
  int32_t group_hash = 0;
  uint32_t switch_word = kNoSwitch;
};

// Controller sets, their articulation sets and articulations, read from the
// "*.mvCTRL" files of a folder tree. A "controllerset" line makes its set
// current for the articulation lines after it, also across files (the
// current set is shared by every database of this kind). One thread.
class ControllerDatabase : public Database2 {
 public:
  // Item names of the controller menus' messages.
  static constexpr const char* kSetItem = "controllerset";
  static constexpr const char* kGroupItem = "articulationset";
  static constexpr const char* kSwitchItem = "articulation";
  static constexpr const char* kNameHashItem = "artihash";

  // Without a folder: an empty database that loads nothing.
  explicit ControllerDatabase(const char* folder = nullptr);
  ~ControllerDatabase() override;

  int32_t ParseRecord(Record2* record, LibraryTextFile* reader) override;
  void WriteRecord(Record2* record, LibraryTextFile& writer) override;
  void WriteHeader(LibraryTextFile& writer) override;
  void FreePayload(Record2* record) override;

  void Clear();
  void Reload();
  int32_t CountControllerSets() const { return controller_sets.CountItems(); }
  bool ControllerSetAt(int32_t index, PString& name, int32_t& hash) const;
  // The index-th run of articulations of one group among the set's
  // articulations in record order.
  bool ArticulationSetAt(int32_t index, int32_t set_hash, PString& name, int32_t& group_hash) const;
  bool ArticulationAt(int32_t index, int32_t set_hash, int32_t group_hash, PString& name,
                      int32_t& name_hash, uint32_t& switch_word) const;
  const char* FindArticulationName(int32_t set_hash, int32_t group_hash, int32_t name_hash) const;
  // The listed name of a hash, or null.
  const char* SetName(int32_t hash) const;
  const char* GroupName(int32_t hash) const;

  // The shared current set name; tests reset it between fixtures.
  static void ResetCurrentSet();

  TOwnedList<NamedHash> controller_sets;
  TOwnedList<NamedHash> articulation_groups;

 private:
  const Articulation* ArticulationOf(int32_t index) const;
  // The set of the last "controllerset" line written into the current file.
  int32_t written_set_ = 0;
};
