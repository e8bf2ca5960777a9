// The folder store's file types: Settings/filetypes, the FileTypes drop
// folder, the built-in extension table and the searches over them.

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FolderStore.h"
#include "framework/storage/FileHelpers.h"
#include "framework/storage/PBuffer.h"
#include "framework/storage/PFile.h"
#include "framework/support/FourCC.h"
#include "framework/support/PStringList.h"

namespace {

constexpr uint32_t kTypesChunk = ChunkTag("Acti");

// Extension, blank, tab, description; one per line. Lines beginning with
// '*' are kept out of the table.
constexpr const char kBuiltInExtensions[] =
    "7z \tCompressed archive\r\n"
    "aac \tCompressed audio\r\n"
    "aiff \tUncompressed audio\r\n"
    "asm \tAssembly source\r\n"
    "avi \tVideo file\r\n"
    "bak \tBackup copy\r\n"
    "bat \tBatch script\r\n"
    "bin \tBinary data\r\n"
    "bmp \tBitmap image\r\n"
    "c \tC source\r\n"
    "cfg \tConfiguration file\r\n"
    "conf \tConfiguration file\r\n"
    "cpp \tC++ source\r\n"
    "css \tStyle sheet\r\n"
    "csv \tComma-separated values\r\n"
    "dat \tData file\r\n"
    "db \tDatabase file\r\n"
    "deb \tSoftware package\r\n"
    "diff \tDifferences between files\r\n"
    "doc \tWord-processor document\r\n"
    "docx \tWord-processor document\r\n"
    "eml \tE-mail message\r\n"
    "epub \tElectronic book\r\n"
    "flac \tLossless compressed audio\r\n"
    "gif \tAnimated or still image\r\n"
    "gz \tCompressed file\r\n"
    "h \tC or C++ header\r\n"
    "hpp \tC++ header\r\n"
    "htm \tWeb page\r\n"
    "html \tWeb page\r\n"
    "ico \tIcon image\r\n"
    "ini \tSettings file\r\n"
    "iso \tDisc image\r\n"
    "jar \tJava archive\r\n"
    "java \tJava source\r\n"
    "jpeg \tCompressed photo image\r\n"
    "jpg \tCompressed photo image\r\n"
    "js \tScript source\r\n"
    "json \tStructured data text\r\n"
    "log \tLog file\r\n"
    "m3u \tPlaylist\r\n"
    "m4a \tCompressed audio\r\n"
    "md \tMarkdown text\r\n"
    "mid \tMIDI sequence\r\n"
    "midi \tMIDI sequence\r\n"
    "mkv \tVideo file\r\n"
    "mov \tVideo file\r\n"
    "mp3 \tCompressed audio\r\n"
    "mp4 \tVideo file\r\n"
    "mpeg \tVideo file\r\n"
    "mpg \tVideo file\r\n"
    "o \tObject file\r\n"
    "odg \tDrawing document\r\n"
    "ods \tSpreadsheet\r\n"
    "odt \tText document\r\n"
    "ogg \tCompressed audio\r\n"
    "opus \tCompressed audio\r\n"
    "otf \tFont\r\n"
    "patch \tDifferences between files\r\n"
    "pdf \tPrintable document\r\n"
    "php \tScript source\r\n"
    "png \tLossless compressed image\r\n"
    "ppt \tPresentation\r\n"
    "pptx \tPresentation\r\n"
    "ps \tPrintable document\r\n"
    "psd \tLayered image\r\n"
    "py \tPython script\r\n"
    "rar \tCompressed archive\r\n"
    "rpm \tSoftware package\r\n"
    "rtf \tRich text document\r\n"
    "sf2 \tSound font\r\n"
    "sql \tDatabase query text\r\n"
    "srt \tSubtitles\r\n"
    "svg \tScalable vector image\r\n"
    "tar \tArchive\r\n"
    "tar.gz \tCompressed archive\r\n"
    "tgz \tCompressed archive\r\n"
    "tif \tImage\r\n"
    "tiff \tImage\r\n"
    "tmp \tTemporary file\r\n"
    "ttf \tFont\r\n"
    "txt \tSimple text\r\n"
    "wav \tUncompressed audio\r\n"
    "webm \tVideo file\r\n"
    "webp \tCompressed image\r\n"
    "xls \tSpreadsheet\r\n"
    "xlsx \tSpreadsheet\r\n"
    "xml \tStructured markup text\r\n"
    "xz \tCompressed file\r\n"
    "yaml \tStructured data text\r\n"
    "zip \tCompressed archive\r\n";

struct ExtraType {
  const char* masks;
  const char* description;
};
constexpr ExtraType kExtraTypes[] = {
    {"*.m", "Objective-C source"},
    {"*.sln", "Development solution"},
    {"*.sh", "Shell script"},
    {"*.entitlements", "Application entitlements"},
};

PString TypesFile() {
  return QuorlDocumentsFolder() + "/Settings/filetypes";
}
PString DropFolder() {
  return QuorlDocumentsFolder() + "/FileTypes";
}

// Masks and tested attribute bits identify a type. Description, icon and verbs play no part, so an
// import can find the type it is meant to replace or extend.
bool SameType(const FileType* a, const FileType* b) {
  return a->Masks() == b->Masks() && a->attribute_mask == b->attribute_mask;
}

// The mutex and both hooks are statics inside functions, so they are built on first use and can be
// reached from the start-up code of other source files.
std::mutex& HooksMutex() {
  static std::mutex mutex;
  return mutex;
}
VerbImportConfirmation& ImportConfirmation() {
  static VerbImportConfirmation confirm;
  return confirm;
}
FileTypeImportLog& ImportLog() {
  static FileTypeImportLog log;
  return log;
}

// Null stays null, which FileType::Matches answers with false, so the searches below need no check
// of their own.
const char* LeafName(const char* path) {
  const char* slash = path ? strrchr(path, '/') : nullptr;
  return slash ? slash + 1 : path;
}

}  // namespace

void SetFileTypeImportHooks(VerbImportConfirmation confirm, FileTypeImportLog log) {
  // Both hooks change under one lock, so an import that copies them sees a matching pair.
  std::lock_guard<std::mutex> lock(HooksMutex());
  ImportConfirmation() = std::move(confirm);
  ImportLog() = std::move(log);
}

// A file that cannot be read gives 0 and leaves the present list as it was. A wrong tag or version
// gives -1 with the list already emptied.
int32_t FolderStore::LoadFileTypes() {
  PAutoLock lock(lock_);
  PBuffer buffer;
  if (buffer.ReadFromFile(TypesFile()) != kOk) return 0;
  file_types_.MakeEmpty();
  types_generation_++;
  if (buffer.ReadUInt32() != kTypesChunk || buffer.ReadInt16() != 1) return -1;
  const int32_t count = buffer.Remaining() > 0 ? buffer.ReadInt32() : 0;
  // The count is not relied on alone: the loop also ends when the bytes run out, and a type that
  // fails to read ends it while the types before it stay.
  for (int32_t i = 0; i < count && buffer.Remaining() > 0; i++) {
    auto* type = new FileType();
    if (type->Read(buffer) != 0) {
      delete type;
      break;
    }
    type->save_flag = 1;
    file_types_.AddItem(type);
    types_generation_++;
  }
  // Remembers the list as it would be written, so SaveFileTypes can tell whether anything has
  // changed since loading.
  types_saved_ = FileTypesBytesLocked();
  return 0;
}

// The caller holds lock_. The result is both the file's content and the value compared to detect
// changes, so equal lists have to give equal bytes.
std::string FolderStore::FileTypesBytesLocked() {
  PBuffer buffer(4096);
  buffer.WriteUInt32(kTypesChunk);
  buffer.WriteInt16(1);
  // The count uses the same save_flag test as the loop below; if the two differed, the loader
  // would read the wrong number of types.
  buffer.WriteInt32(file_types_.CountIf([](const FileType* t) { return t->save_flag != 0; }));
  for (int32_t i = 0; i < file_types_.CountItems(); i++)
    if (file_types_.ItemAt(i)->save_flag) file_types_.ItemAt(i)->Write(buffer);
  return std::string(reinterpret_cast<const char*>(buffer.Data()), size_t(buffer.Position()));
}

bool FolderStore::SaveFileTypes() {
  PAutoLock lock(lock_);
  std::string bytes = FileTypesBytesLocked();
  // Unchanged here: another process of the user may have written its own
  // changes since, which stay.
  if (bytes == types_saved_) return true;
  CreateDirectoryPath((QuorlDocumentsFolder() + "/Settings").Text());
  if (WriteFileBytes(TypesFile().Text(), bytes.data(), int32_t(bytes.size())) < 0) return false;
  // Updated only after a successful write, so a failed save still counts as changed and is tried
  // again on the next call.
  types_saved_ = std::move(bytes);
  return true;
}

// Reads each text file of the drop folder into the list, asks about its verbs, logs the result and
// removes the files that were taken in completely. Both hooks are called with lock_ held, so they
// must not wait for a thread that needs this lock. The merge and save steps take the lock again,
// so it has to be recursive.
void FolderStore::ImportUserFileTypes() {
  PAutoLock lock(lock_);
  const PString folder = DropFolder();
  if (CreateDirectoryPath(folder.Text()) != 0) return;
  PFile drop(folder, kFileRead);
  PStringList files;
  drop.ListFiles(files, PString("*.txt"), true);
  VerbImportConfirmation confirm;
  FileTypeImportLog log;
  {
    // The hooks are copied so that they run without this mutex held; a hook may then install other
    // hooks without blocking itself.
    std::lock_guard<std::mutex> hooks(HooksMutex());
    confirm = ImportConfirmation();
    log = ImportLog();
  }
  PStringList imported;
  for (int32_t i = 0; i < files.CountItems(); i++) {
    const PString& path = *files.ItemAt(i);
    if (path.EndsWithText("ReadMe.txt")) continue;
    // A verb runs programs: a dropped file adds one only when the user says
    // so. Without anyone to ask, its verbs wait and the file stays.
    int32_t held_back = 0;
    int32_t verbs_added = 0;
    const int32_t types = MergeFileTypesText(
        path.Text(),
        [&](const PString& masks, const FileVerb& verb) {
          // With no confirmation installed this is false, so verbs that would be new count as held
          // back.
          return confirm && confirm(path.Text(), masks, verb);
        },
        &held_back, &verbs_added);
    if (log)
      log(
          FormatString("Imported file types from '%s': %d types, %d verbs added, %d verbs "
                       "not confirmed\n",
                       path.Text(), types > 0 ? types : 0, verbs_added, held_back));
    // A file that gave no type, or whose verbs wait, stays for the user.
    if (types <= 0 || held_back > 0) continue;
    imported.AddItem(new PString(path));
  }
  // The dropped files go only once the types they gave are saved: a failed
  // save keeps them for the next start.
  if (imported.IsEmpty() || !SaveFileTypes()) return;
  for (int32_t i = 0; i < imported.CountItems(); i++) {
    PFile file(*imported.ItemAt(i), kFileReadWrite);
    file.Remove();
  }
}

// Gives the number of types read, or -1 when the file cannot be read. Reading stops at the first
// text that does not start a type. The caller takes over the parsed objects and has to put them in
// a list that owns them or delete them.
int32_t FolderStore::ReadTypesText(const char* path, TList<FileType>& parsed) {
  PBuffer buffer;
  if (buffer.ReadFromFile(path, true) != kOk) return -1;
  const char* cursor = reinterpret_cast<const char*>(buffer.Data());
  for (;;) {
    auto* type = new FileType();
    if (!type->FromText(cursor)) {
      delete type;
      break;
    }
    parsed.AddItem(type);
  }
  return parsed.CountItems();
}

// A type with the same masks and attribute mask is replaced whole, verbs included, and no verb is
// asked about; MergeFileTypesText is the careful counterpart. When a file holds the same type
// twice, the later one wins, because the first is already in the list by then.
int32_t FolderStore::ImportFileTypesText(const char* path) {
  PAutoLock lock(lock_);
  TList<FileType> parsed;
  const int32_t count = ReadTypesText(path, parsed);
  for (int32_t i = 0; i < parsed.CountItems(); i++) {
    FileType* type = parsed.ItemAt(i);
    type->save_flag = 1;
    const int32_t at =
        file_types_.FindIndexIf([type](const FileType* t) { return SameType(t, type); });
    if (at >= 0) {
      delete file_types_.ItemAt(at);
      file_types_.ReplaceItem(at, type);
      types_generation_++;
    } else {
      file_types_.AddItem(type);
      types_generation_++;
    }
  }
  return count;
}

// Adds to the list without replacing: a type already there keeps its description, icon and verbs
// and gains verbs whose labels it lacks. An empty filter lets all verbs in. The result counts the
// types parsed, not those changed, and is -1 for an unreadable file.
int32_t FolderStore::MergeFileTypesText(const char* path, const VerbFilter& allow,
                                        int32_t* held_back, int32_t* verbs_added) {
  PAutoLock lock(lock_);
  TList<FileType> parsed;
  const int32_t count = ReadTypesText(path, parsed);
  int32_t refused = 0, added = 0;
  for (int32_t i = 0; i < parsed.CountItems(); i++) {
    FileType* type = parsed.ItemAt(i);
    FileType* existing =
        file_types_.FindIf([type](const FileType* t) { return SameType(t, type); });
    if (!existing) {
      // A new type's verbs are asked for one by one, as added ones are.
      type->verbs.RemoveIf([&](FileVerb* verb) {
        if (!allow || allow(type->Masks(), *verb)) {
          added++;
          return false;
        }
        refused++;
        return true;
      });
      type->save_flag = 1;
      file_types_.AddItem(type);
      types_generation_++;
      continue;
    }
    for (int32_t v = 0; v < type->verbs.CountItems(); v++) {
      const FileVerb* verb = type->verbs.ItemAt(v);
      // A label already there is neither asked about nor counted. If a file offers Open and Edit
      // and Edit is refused, the file stays, and the next import finds Open present and asks about
      // Edit alone.
      if (existing->verbs.FindIf([verb](const FileVerb* e) { return e->label == verb->label; }))
        continue;
      if (allow && !allow(existing->Masks(), *verb)) {
        refused++;
        continue;
      }
      // A copy is added because the parsed type, which holds the original verb, is deleted after
      // this loop.
      existing->verbs.AddItem(new FileVerb(*verb));
      added++;
    }
    delete type;
  }
  if (held_back) *held_back = refused;
  if (verbs_added) *verbs_added = added;
  return count;
}

// A null type exports all types that have save_flag set, leaving out the built-in ones. The text
// is built under the lock and written after its release, so slow storage does not hold up other
// users of the list. A short write gives -1.
int32_t FolderStore::ExportFileTypesText(const char* path, const FileType* type) {
  PString text;
  {
    PAutoLock lock(lock_);
    if (type) {
      type->ToText(text);
    } else {
      for (int32_t i = 0; i < file_types_.CountItems(); i++)
        if (file_types_.ItemAt(i)->save_flag) file_types_.ItemAt(i)->ToText(text);
    }
  }
  PFile file(path, kFileCreate | kFileWriteOnly);
  if (file.InitCheck() != kOk) return -1;
  return file.Write(text.Text(), text.Length()) == text.Length() ? 0 : -1;
}

// Call this after LoadFileTypes, which empties the list when it finds a file. User types then come
// first and keep their built-in counterparts out, and a second call adds no duplicates.
void FolderStore::AddBuiltInFileTypes() {
  PAutoLock lock(lock_);
  auto add = [this](const PString& masks, const PString& description) {
    // A mask counts as covered even inside a longer list: a user type "*.jpg;*.jpeg" keeps out
    // both the jpg and the jpeg entry.
    if (HasFileTypeForMask(masks.Text())) return;
    auto* type = new FileType();
    type->SetMasks(masks.Text());
    type->description = description;
    // Keeps the type out of the saved file and of a full text export, so the table is applied
    // afresh instead of being stored as the user's choice.
    type->save_flag = 0;
    type->icon = FileIcon(FileIcon::kShell, 0, masks.Text(), 0);
    file_types_.AddItem(type);
    types_generation_++;
  };
  const char* p = kBuiltInExtensions;
  // Each pass takes one line. From "tar.gz", blank, tab, "Compressed archive", the extension runs
  // up to the first character below "!", the blank and tab are skipped, and the rest is the
  // description, giving the mask "*.tar.gz". The byte casts keep characters above 127 from looking
  // like blanks where char is signed.
  while (*p) {
    const char* line = p;
    while (*p && *p != '\r' && *p != '\n') p++;
    const char* line_end = p;
    while (*p == '\r' || *p == '\n') p++;
    // p already stands at the next line here, so skipping cannot loop forever.
    if (*line == '*') continue;
    const char* q = line;
    while (q < line_end && uint8_t(*q) >= '!') q++;
    PString extension;
    extension.SetToLength(line, int32_t(q - line));
    while (q < line_end && uint8_t(*q) < '!') q++;
    const char* description = q;
    while (q < line_end && uint8_t(*q) >= 32) q++;
    PString text;
    text.SetToLength(description, int32_t(q - description));
    add(PString("*.") + extension, text);
  }
  for (const ExtraType& extra : kExtraTypes) add(PString(extra.masks), PString(extra.description));
}

// The most specific type comes first, and equal scores keep list order. The pointers still belong
// to the store, so the caller has to hold lock_ for as long as it uses them.
void FolderStore::GetMatchingFileTypes(const char* path, uint32_t attributes,
                                       TList<FileType>& list) {
  PAutoLock lock(lock_);
  for (int32_t i = 0; i < file_types_.CountItems(); i++)
    if (file_types_.ItemAt(i)->Matches(path, attributes)) list.AddItem(file_types_.ItemAt(i));
  list.StableSort(FileType::ComparePriority);
}

bool FolderStore::FindVerb(const char* path, uint32_t attributes, const char* label,
                           FileVerb* verb_out, PString* type_masks) {
  PAutoLock lock(lock_);
  TList<FileType> matching;
  // Masks are matched against the file's name, as for its type text.
  GetMatchingFileTypes(LeafName(path), attributes, matching);
  // The least specific type is asked first: a verb of "*" wins over one of
  // the same label of "*.txt".
  for (int32_t i = matching.CountItems() - 1; i >= 0; i--) {
    FileType* type = matching.ItemAt(i);
    for (int32_t v = 0; v < type->verbs.CountItems(); v++) {
      FileVerb* verb = type->verbs.ItemAt(v);
      if (CompareNoCase(verb->label.Text(), label) == 0) {
        // Copied out because the verb in the list may be changed or deleted once the lock is
        // released.
        if (verb_out) *verb_out = *verb;
        if (type_masks) *type_masks = type->Masks();
        return true;
      }
    }
  }
  return false;
}

// Follows the same order as FindVerb, least specific type first, and passes over types whose icon
// is the default one. When it returns false, neither output has been touched.
bool FolderStore::GetFileTypeIcon(const char* path, uint32_t attributes, FileIcon* icon,
                                  PString* type_masks) {
  PAutoLock lock(lock_);
  TList<FileType> matching;
  GetMatchingFileTypes(LeafName(path), attributes, matching);
  for (int32_t i = matching.CountItems() - 1; i >= 0; i--) {
    FileType* type = matching.ItemAt(i);
    if (type->icon.kind != FileIcon::kDefault) {
      if (icon) *icon = type->icon;
      if (type_masks) *type_masks = type->Masks();
      return true;
    }
  }
  return false;
}

// Here the most specific type wins, the opposite of FindVerb and GetFileTypeIcon. The results are
// copies, so they stay usable after the lock is released.
bool FolderStore::BestFileType(const char* path, uint32_t attributes, PString* description,
                               PString* type_masks) {
  PAutoLock lock(lock_);
  const FileType* best = BestFileTypeLocked(LeafName(path), attributes);
  if (!best) return false;
  if (description) *description = best->description;
  if (type_masks) *type_masks = best->Masks();
  return true;
}

const FileType* FolderStore::BestFileTypeLocked(const char* name, uint32_t attributes) {
  FileType* best = nullptr;
  // Starting at -1 lets a type of score 0, such as "*", win when nothing better fits. For "a.txt",
  // "*.txt" with score 4 beats it.
  int32_t best_score = -1;
  for (int32_t i = 0; i < file_types_.CountItems(); i++) {
    FileType* type = file_types_.ItemAt(i);
    if (!type->Matches(name, attributes)) continue;
    const int32_t score = type->PriorityScore();
    // The strict comparison keeps the first of several equal types, so list order settles ties.
    // TypeTextCache depends on this when it picks rivals.
    if (score > best_score) {
      best = type;
      best_score = score;
    }
  }
  return best;
}

FileType* FolderStore::FindFileTypeByMasks(const char* masks) {
  PAutoLock lock(lock_);
  // The caller gets a pointer through which it can change the type, so the generation is raised in
  // advance, even when nothing is found.
  types_generation_++;
  return file_types_.FindIf([masks](const FileType* t) { return t->Masks() == masks; });
}

bool FolderStore::HasFileTypeForMask(const char* mask) {
  PAutoLock lock(lock_);
  return file_types_.FindIf([mask](const FileType* t) {
    return MasksContain(t->Masks().Text(), mask);
  }) != nullptr;
}

namespace {

// "*.<ext>" with no other wildcard and a single mask: such a type applies to
// every name whose extension is <ext>, and to nothing else.
bool IsExtensionMask(const PString& masks) {
  const char* m = masks.Text();
  // The tests run left to right and stop at the first failure, so a short text is not read past
  // its end. "*." is refused, while "*.tar.gz" is accepted with the extension "tar.gz".
  if (m[0] != '*' || m[1] != '.' || !m[2]) return false;
  return !strpbrk(m + 2, "*?;,");
}

}  // namespace

// Copies the types that are not plain extension masks, so they can be matched later without the
// store's lock. Matches also changes its object when it splits the masks, which is another reason
// to work on private copies. They reflect the list as it is at this call.
void TypeTextCache::LoadWildTypes() {
  PAutoLock lock(store_.Lock());
  TOwnedList<FileType>& types = store_.FileTypes();
  for (int32_t i = 0; i < types.CountItems(); i++) {
    const FileType* type = types.ItemAt(i);
    // A plain extension type gives the same answer for all names with the same extension and
    // flags, so a cached item already accounts for it.
    if (IsExtensionMask(type->Masks())) continue;
    auto* copy = new FileType();
    // Masks and the attribute filter are all that matching and scoring use, so description, icon
    // and verbs are not copied.
    copy->SetMasks(type->Masks().Text());
    copy->attribute_mask = type->attribute_mask;
    copy->attribute_values = type->attribute_values;
    wild_types_.AddItem(copy);
  }
  wild_loaded_ = true;
}

namespace {

// False only when no name ending in `suffix` can fit the mask: the part
// after its last star must fit the end of the name ('?' never stands for a
// dot), as the wildcard match reads it.
bool MaskMayEndWith(const char* mask, const std::string& suffix) {
  const char* star = strrchr(mask, '*');
  const char* tail = star ? star + 1 : mask;
  const size_t tail_length = strlen(tail);
  // Only the overlap is compared, aligned at the end. For the suffix ".txt", "readme.txt" is
  // checked on its last four characters and may fit, "*.gz" fails, and "*" has an empty tail and
  // may fit.
  const size_t n = std::min(tail_length, suffix.size());
  const char* t = tail + tail_length - n;
  const char* s = suffix.c_str() + suffix.size() - n;
  for (size_t i = 0; i < n; i++) {
    if (t[i] == '?' ? s[i] == '.' : CompareNoCaseN(t + i, s + i, 1) != 0) return false;
  }
  return true;
}

// Whether the type may fit some name ending in `suffix`, read the way its
// match reads its masks (one mask whole, several as tokens).
bool TypeMayEndWith(const FileType& type, const std::string& suffix) {
  TOwnedList<PString> parts;
  type.Masks().Tokenize(parts, ';', ',');
  // A type without masks matches nothing, so it cannot be a rival either.
  if (parts.CountItems() == 0) return false;
  if (parts.CountItems() == 1) return MaskMayEndWith(type.Masks().Text(), suffix);
  for (int32_t i = 0; i < parts.CountItems(); i++)
    if (MaskMayEndWith(parts.ItemAt(i)->Text(), suffix)) return true;
  return false;
}

}  // namespace

// Sets the type text of a file; folders, devices and drives are left as they are. A cached answer
// for the same extension and flags is used unless one of its rivals fits this very name. Otherwise
// the store is searched, and the answer is cached when it holds for the whole extension.
void TypeTextCache::FillEntryTypeText(FileEntry& entry) {
  if (entry.flags & (kEntryFolder | kEntryDevice | kEntryDrive)) return;
  if (!wild_loaded_) LoadWildTypes();
  // The whole of the name after its first dot: "a.tar.gz" asks for
  // "tar.gz", which a type of "*.gz" must not answer from the cache.
  const char* dot = strchr(entry.name[0] == '.' ? entry.name + 1 : entry.name, '.');
  const char* last_dot = strrchr(entry.name, '.');
  const char* key = dot ? dot + 1 : "";
  if (dot && dot[1]) {
    const Item* item = items_.FindIf([&](const Item* i) {
      // The flags belong to the key because types can filter on attributes, so two files with one
      // extension may get different answers.
      return i->flags == entry.flags && CompareNoCase(i->extension.Text(), key) == 0;
    });
    // A type of another kind of mask ("readme.txt", "a*.txt", "*") that is
    // at least as specific and fits the name takes the answer from the cache.
    if (item && std::none_of(item->rivals.begin(), item->rivals.end(),
                             [&](FileType* t) { return t->Matches(entry.name, entry.flags); })) {
      entry.SetTypeText(item->description.Text());
      return;
    }
  }
  PString description, masks;
  if (!store_.BestFileType(entry.name, entry.flags, &description, &masks)) {
    // No shell to name the type: "<EXT> file", as file managers here do.
    const PString extension(last_dot ? last_dot + 1 : "");
    // The part after the last dot is used, so "a.tar.xyz" becomes "XYZ file", and ".profile"
    // becomes "PROFILE file". A name without a dot, or one ending in a dot, gets an empty text.
    // These answers are not cached.
    entry.SetTypeText(last_dot && last_dot[1] ? (extension.ToUpper() + " file").Text() : "");
    return;
  }
  entry.SetTypeText(description.Text());
  // Kept only for a type that answers for every name of this extension.
  if (dot && dot[1] && IsExtensionMask(masks) && CompareNoCase(key, masks.Text() + 2) == 0) {
    // The probe carries the masks alone, so its score leaves out any attribute bits the winning
    // type tests. A lower score can only let in more rivals, which costs a search but does not
    // change the answer.
    FileType probe;
    probe.SetMasks(masks.Text());
    auto* item = new Item{PString(key), entry.flags, description, probe.PriorityScore(), {}};
    // The other types are asked on every hit: only those as specific that
    // could fit a name of this extension at all.
    const std::string suffix = std::string(".") + key;
    for (int32_t i = 0; i < wild_types_.CountItems(); i++) {
      FileType* type = wild_types_.ItemAt(i);
      // Equal scores count too, since a type earlier in the store's list wins a tie. For "*.txt"
      // with score 4, "a*.txt" scores 5 and becomes a rival, while "*" scores 0 and stays out. The
      // items keep plain pointers, so wild_types_ must not be emptied while they are in use.
      if (type->PriorityScore() >= item->score && TypeMayEndWith(*type, suffix))
        item->rivals.push_back(type);
    }
    items_.AddItem(item);
  }
}
