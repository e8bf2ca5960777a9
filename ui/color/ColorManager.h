#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class PMessage;

// One entry of the role table. The id carries the group in bits 16-23 and a
// kind mark in bits 0-15: 0x0000 for a colour role, 0xffff for a metric role.
// The value is a literal ARGB colour, a reference to another role (alpha 0,
// not 0) or, for a metric, a plain number.
struct ColorRole {
  static constexpr int32_t kNameSize = 64;  // at most 63 bytes and a NUL

  std::atomic<int32_t> id{0};
  std::atomic<uint32_t> value{0};
  char name[kNameSize] = {};
};

// The process-wide table of colour and metric roles: 64 roles of the
// framework, the application's roles, and what a stored table or a theme
// file adds. A colour word with a non-zero top byte is a literal colour, 0 is
// transparent black, anything else is a role reference 0xRR0000 with an
// optional modifier in bits 0-11.
//
// Threads: ResolveColor is called from every drawing thread without a lock
// and without allocating. Entries live in a fixed array and are only ever
// appended (count published after the entry is written), and ids and values
// are atomics, so a theme load or a colour editor may change values while
// windows draw. Writers (setters, blob readers) serialise on a mutex among
// themselves. The removal operations shift entries and are meant for a
// quiet table (the program never calls them).
class ColorManager {
 public:
  // Stored tables are outside input: the table holds at most this many roles
  // and drops further new ids.
  static constexpr int32_t kMaxRoles = 4096;
  // A chain of references longer than this is a cycle.
  static constexpr int32_t kMaxResolveDepth = 16;
  static constexpr uint32_t kBlobMagic = 0x73633456;  // the bytes "V4cs"

  // Defaults, then the theme (known roles only; "Dark" when null), then the
  // first stored table found in the settings.
  ColorManager(PMessage* settings = nullptr, const char* theme = nullptr);
  ~ColorManager();
  ColorManager(const ColorManager&) = delete;
  ColorManager& operator=(const ColorManager&) = delete;

  // --- The process-wide instance ---
  // Adds a reference; the first creates the manager and installs it as the
  // rasteriser's colour resolver.
  static void Init(PMessage* settings, const char* theme);
  // Writes the table into the settings (when both exist), drops a reference
  // and deletes the manager at zero. Returns the references left.
  static int32_t Shutdown(PMessage* settings);
  // The manager; made with "Dark" when none exists (references untouched).
  static ColorManager* Instance();
  // The manager or null, never creating one.
  static ColorManager* Current();

  // --- The role table ---
  void SetDefaults();
  void SetRoleName(int32_t id, uint32_t value, const char* name);
  void SetRoleValue(int32_t id, uint32_t value);
  void SetRoleHsv(int32_t id, uint32_t ahsv);
  int32_t CountRoles() const;
  // The name (copied, cut to the buffer) and id of the role at an index;
  // out of range gives "" and 0.
  void RoleAt(int32_t index, char* name, int32_t name_size, int32_t* id) const;
  // The value of the role with id (low 12 bits cleared) when it is a reference.
  uint32_t RoleReference(int32_t id) const;
  // The value of the role with exactly this id, or `fallback`.
  uint32_t RoleValue(int32_t id, uint32_t fallback = 0) const;

  uint32_t ResolveColor(uint32_t word) const;
  void ResolveColorTo(uint32_t* out, uint32_t word) const { *out = ResolveColor(word); }
  static uint32_t ApplyModifier(uint32_t value, uint32_t modifier);

  void RemoveGroupRole(int32_t id);
  void RemoveGroups(int32_t first, int32_t last);
  void PruneRoles();

  // --- Themes and stored tables ---
  // Applies the built-in theme of exactly that name; unknown names change
  // nothing. True when a theme matched.
  bool LoadTheme(const char* name, bool known_only);
  // Names of the built-in themes, in their order; null past the end.
  static const char* ThemeName(int32_t index);
  // Applies a blob: the current layout ("V4cs" then 8-byte entries) or the
  // older one (12-byte records). Only whole entries are read.
  void ReadBlob(const void* bytes, int32_t length, bool known_only);
  int32_t BlobSize() const;
  // Writes BlobSize() bytes; returns the count written (0 when `capacity`
  // is too small).
  int32_t WriteBlob(void* buffer, int32_t capacity) const;
  // The whole blob in one piece.
  std::vector<uint8_t> Blob() const;

  void ReadFromMessage(const PMessage& message);
  void WriteToMessage(PMessage& message) const;
  void SaveSettings(PMessage* settings) const;
  void StoreSettings(PMessage* settings) const;
  // 0 when a stored table was found and read, -1 otherwise.
  int32_t LoadSettings(PMessage* settings);
  // 0 (also when the file cannot be read: the table is left unchanged).
  int32_t LoadFile(const char* path);
  // 0 when written, -1 when not.
  int32_t SaveFile(const char* path) const;

 private:
  int32_t FindExact(int32_t id) const;
  void SetOrAppend(int32_t id, uint32_t value, bool known_only);
  ColorRole* Append(int32_t id, uint32_t value, const char* name);
  void RemoveAt(int32_t index);
  uint32_t Resolve(uint32_t word, int32_t depth, bool* cycle) const;

  // kMaxRoles slots of memory that comes zeroed and untouched from the
  // system; a slot is made when appended, so a table of a few hundred roles
  // touches a few pages instead of the whole table. Null when none could be
  // had (the table then stays empty).
  ColorRole* fRoles;
  std::atomic<int32_t> fCount{0};
  mutable std::recursive_mutex fWriteMutex;
};

// The type code of the stored colour table item "colormgr".
constexpr uint32_t kColorTableType = 0x44415441;  // 'DATA'
