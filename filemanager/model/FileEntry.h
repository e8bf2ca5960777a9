#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class FileRecord;
class Folder;

// Entry flags. Bits 0..9 are the file's own attributes; the rest mark drives,
// places and list states.
enum : uint32_t {
  kEntryFolder = 0x1,
  kEntryHidden = 0x2,
  kEntryReadOnly = 0x4,
  kEntryArchive = 0x8,
  kEntryCompressed = 0x10,
  kEntryEncrypted = 0x20,
  kEntryDevice = 0x40,
  kEntrySystem = 0x80,
  kEntryLink = 0x100,
  kEntryContentIndexed = 0x200,
  // The flags that come from the item's attributes, which a status read sets.
  kEntryAttributeBits = kEntryFolder | kEntryHidden | kEntryReadOnly | kEntryArchive |
                        kEntryCompressed | kEntryEncrypted | kEntryDevice | kEntrySystem |
                        kEntryLink | kEntryContentIndexed,
  kEntryDrive = 0x1000,
  kEntryRemovableDrive = 0x2000,
  kEntryFixedDrive = 0x4000,
  kEntryNetworkDrive = 0x8000,
  kEntryCdRom = 0x10000,
  kEntryRamDisk = 0x20000,
  kEntrySolidState = 0x40000,
  kEntryHotPlug = 0x80000,
  kEntryMediumMounted = 0x100000,
  kEntryMediumReadable = 0x200000,
  kEntryRemovableMedium = 0x400000,
  kEntryMediumWriteable = 0x800000,
  kEntryMediumEraseable = 0x1000000,
  kEntryCut = 0x4000000,
  kEntryRecycled = 0x8000000,
  kEntryPlace = 0x10000000,
  kEntryGone = 0x20000000,
  // Listed by name and type only: sizes, dates and attributes are still to
  // be read, and nothing may be taken from them meanwhile.
  kEntryStatusPending = 0x40000000,
  // The row showing the entry is selected (the file list's bit).
  kEntrySelectedRow = 0x80000000u,
};

// Sizes and counts: all ones = still to be counted; all ones but the lowest
// bit = not applicable; top bit set = a cached value shown while a count runs.
constexpr uint64_t kSizeNotCounted = ~uint64_t(0);
constexpr uint64_t kSizeNotApplicable = ~uint64_t(1);
constexpr uint64_t kSizeCachedBit = uint64_t(1) << 63;

constexpr size_t kEntryNameSize = 260;  // bytes a name holds, its NUL included
constexpr size_t kEntryTypeSize = 80;   // the same for a type text

// A listing entry's name: UTF-8 bytes with an explicit length, so a drive's
// "display name, NUL, root path" keeps its inner NUL, always followed by a
// NUL. Short names live in the object; longer ones in a heap copy it owns.
// All-zero bytes are a valid empty name, so zero-filled entries need no
// construction; no byte points into the object itself, so an array may move
// names bytewise (the old bytes then count as gone), never copy them so.
class EntryName {
 public:
  static constexpr size_t kInlineBytes = 46;  // longer names live on the heap

  EntryName() noexcept : bytes_{} {}
  EntryName(const EntryName& other) : bytes_{} { Assign(other.c_str(), other.size()); }
  EntryName(EntryName&& other) noexcept;
  EntryName& operator=(const EntryName& other);
  EntryName& operator=(EntryName&& other) noexcept;
  ~EntryName() { Release(); }

  // Inline: a listing reads every entry's name several times.
  const char* c_str() const {
    if (!OnHeap()) return bytes_;
    const char* text;
    memcpy(&text, bytes_, sizeof text);
    return text;
  }
  operator const char*() const { return c_str(); }
  // Bytes held, a drive's inner NUL and path included.
  size_t size() const {
    if (!OnHeap()) return uint8_t(bytes_[kTagByte]);
    uint32_t length;
    memcpy(&length, bytes_ + sizeof(char*), sizeof length);
    return length;
  }
  bool empty() const { return size() == 0; }

  // Exactly `length` bytes (NULs included) and a closing NUL; no cut.
  void Assign(const char* text, size_t length);
  void Clear() { Assign("", 0); }
  // True when the bytes live on the heap (for tests and memory figures).
  bool OnHeap() const { return uint8_t(bytes_[kTagByte]) == kHeapTag; }
  // False when no name of the process lives on the heap: destroying names
  // then frees nothing, and arrays skip the walk over their entries.
  static bool AnyOnHeap();

 private:
  // The last byte is the inline length, or kHeapTag with a pointer and a
  // length at the start.
  static constexpr size_t kTagByte = kInlineBytes + 1;
  static constexpr uint8_t kHeapTag = 0xFF;
  void Release() noexcept;

  alignas(8) char bytes_[kInlineBytes + 2];
};

// A type text: a pointer into the process's table of type texts (see
// InternTypeText), or null for none, read as "". Copied as a pointer.
class EntryTypeText {
 public:
  const char* c_str() const { return text_ ? text_ : ""; }
  operator const char*() const { return c_str(); }
  // `interned` comes from InternTypeText (or is null).
  void SetInterned(const char* interned) { text_ = interned; }

 private:
  const char* text_ = nullptr;
};

// The lasting copy of a type text: equal texts give the same pointer, valid
// for the life of the process. Type texts come from a small set (the kinds of
// files met), so the table never shrinks. Any thread may call.
const char* InternTypeText(const char* text, size_t length);

// One line of a folder listing, held by value in a FileEntryArray. It has no
// constructor of its own: zero-filled bytes are an empty entry, and callers
// fill it field by field. Copies copy the name; arrays move entries bytewise.
struct FileEntry {
  EntryName name;  // UTF-8; a drive holds display name, NUL, root path
  EntryTypeText type_text;
  const char* extra_path;  // lives in the owning folder's string pool; may be null
  uint64_t size;
  uint64_t size_on_disk;
  uint64_t file_count;
  uint64_t folder_count;
  uint32_t flags;
  uint32_t created;  // packed date-times
  uint32_t modified;
  uint32_t accessed;
  int16_t created_days, created_minutes;  // age at listing; minutes -1 past a day
  int16_t modified_days, modified_minutes;
  int16_t accessed_days, accessed_minutes;
  // The item's FileIdentity as its status read it (0 where none was read):
  // what tells the item again after another program moved it, and from a
  // later item of its name (held in memory).
  uint64_t identity = 0;
  FileRecord* record;  // not owned
  Folder* owner;       // not owned
  void* row_view;      // the list row showing the entry; not owned

  // Sets the name, cut to 259 bytes at a character boundary. Returns the bytes kept.
  size_t SetName(const char* text, size_t length);
  size_t SetName(const char* text);
  // The same for the type text (79 bytes), kept as an interned text.
  size_t SetTypeText(const char* text);
  size_t SetTypeText(const char* text, size_t length);
  // A drive or share: display name, NUL, path. The path is kept whole and the
  // display name shortened to make room; false (nothing set) when the path
  // alone does not fit.
  bool SetDisplayNameAndPath(const char* display, const char* path);
  // The text after the name's NUL (a drive's root path); empty for plain entries.
  const char* PathAfterName() const;

  // The owner when set (a folder without an owner has none to offer here).
  Folder* GetFolder() const;

  // Copies what a listing fills: name (drive paths included), type text,
  // sizes, counts, flags, dates and ages. Extra path, record, owner and row
  // view of the destination stay, and so do its row's selection and cut mark.
  static void CopyListingFields(FileEntry* destination, const FileEntry* source);
};

// Entries are held in memory only (no file or message carries their bytes);
// a listing of 100,000 entries is 100,000 of them, so the size counts.
static_assert(sizeof(FileEntry) <= 160, "a listing's memory per entry");

// How many of the first `length` bytes of UTF-8 text fit in `capacity - 1`
// bytes without cutting a character in two.
size_t Utf8FitLength(const char* src, size_t length, size_t capacity);

// Copies at most `capacity - 1` bytes of UTF-8 text and a NUL, never cutting a
// character in two. Returns the bytes copied.
size_t CopyUtf8Bounded(char* dst, size_t capacity, const char* src, size_t length);

// True when the text ends in ".exe", ".cmd" or ".bat", ignoring ASCII case.
bool IsExecutableName(const char* text);

// The code of the built-in icon of an entry's kind ('fold', 'file', a drive's).
uint32_t FileKindCode(uint32_t flags, bool is_file);
