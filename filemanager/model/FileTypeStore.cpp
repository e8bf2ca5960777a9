// The folder store's file types: Settings/filetypes, the FileTypes drop
// folder, the built-in extension table and the searches over them.

#include <cstring>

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

bool SameType(const FileType* a, const FileType* b) {
  return a->Masks() == b->Masks() && a->attribute_mask == b->attribute_mask;
}

}  // namespace

int32_t FolderStore::LoadFileTypes() {
  PAutoLock lock(lock_);
  PBuffer buffer;
  if (buffer.ReadFromFile(TypesFile()) != kOk) return 0;
  file_types_.MakeEmpty();
  if (buffer.ReadUInt32() != kTypesChunk || buffer.ReadInt16() != 1) return -1;
  const int32_t count = buffer.Remaining() > 0 ? buffer.ReadInt32() : 0;
  for (int32_t i = 0; i < count && buffer.Remaining() > 0; i++) {
    auto* type = new FileType();
    if (type->Read(buffer) != 0) {
      delete type;
      break;
    }
    type->save_flag = 1;
    file_types_.AddItem(type);
  }
  return 0;
}

void FolderStore::SaveFileTypes() {
  PAutoLock lock(lock_);
  PBuffer buffer(4096);
  buffer.WriteUInt32(kTypesChunk);
  buffer.WriteInt16(1);
  buffer.WriteInt32(file_types_.CountIf([](const FileType* t) { return t->save_flag != 0; }));
  for (int32_t i = 0; i < file_types_.CountItems(); i++)
    if (file_types_.ItemAt(i)->save_flag) file_types_.ItemAt(i)->Write(buffer);
  CreateDirectoryPath((QuorlDocumentsFolder() + "/Settings").Text());
  buffer.WriteToFile(TypesFile());
}

void FolderStore::ImportUserFileTypes() {
  PAutoLock lock(lock_);
  const PString folder = DropFolder();
  if (CreateDirectoryPath(folder.Text()) != 0) return;
  PFile drop(folder, kFileRead);
  PStringList files;
  drop.ListFiles(files, PString("*.txt"), true);
  bool imported = false;
  for (int32_t i = 0; i < files.CountItems(); i++) {
    const PString& path = *files.ItemAt(i);
    if (path.EndsWithText("ReadMe.txt")) continue;
    // A file that gave no type stays for the user to mend.
    if (MergeFileTypesText(path.Text()) <= 0) continue;
    imported = true;
    PFile file(path, kFileReadWrite);
    file.Remove();
  }
  if (imported) SaveFileTypes();
}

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
    } else {
      file_types_.AddItem(type);
    }
  }
  return count;
}

int32_t FolderStore::MergeFileTypesText(const char* path) {
  PAutoLock lock(lock_);
  TList<FileType> parsed;
  const int32_t count = ReadTypesText(path, parsed);
  for (int32_t i = 0; i < parsed.CountItems(); i++) {
    FileType* type = parsed.ItemAt(i);
    FileType* existing =
        file_types_.FindIf([type](const FileType* t) { return SameType(t, type); });
    if (!existing) {
      type->save_flag = 1;
      file_types_.AddItem(type);
      continue;
    }
    for (int32_t v = 0; v < type->verbs.CountItems(); v++) {
      const FileVerb* verb = type->verbs.ItemAt(v);
      if (existing->verbs.FindIf([verb](const FileVerb* e) { return e->label == verb->label; }))
        continue;
      existing->verbs.AddItem(new FileVerb(*verb));
    }
    delete type;
  }
  return count;
}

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

void FolderStore::AddBuiltInFileTypes() {
  PAutoLock lock(lock_);
  auto add = [this](const PString& masks, const PString& description) {
    if (HasFileTypeForMask(masks.Text())) return;
    auto* type = new FileType();
    type->SetMasks(masks.Text());
    type->description = description;
    type->save_flag = 0;
    type->icon = FileIcon(FileIcon::kShell, 0, masks.Text(), 0);
    file_types_.AddItem(type);
  };
  const char* p = kBuiltInExtensions;
  while (*p) {
    const char* line = p;
    while (*p && *p != '\r' && *p != '\n') p++;
    const char* line_end = p;
    while (*p == '\r' || *p == '\n') p++;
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

void FolderStore::GetMatchingFileTypes(const char* path, uint32_t attributes,
                                       TList<FileType>& list) {
  PAutoLock lock(lock_);
  for (int32_t i = 0; i < file_types_.CountItems(); i++)
    if (file_types_.ItemAt(i)->Matches(path, attributes)) list.AddItem(file_types_.ItemAt(i));
  list.StableSort(FileType::ComparePriority);
}

FileVerb* FolderStore::FindVerb(const char* path, uint32_t attributes, const char* label,
                                FileType** out_type) {
  PAutoLock lock(lock_);
  TList<FileType> matching;
  GetMatchingFileTypes(path, attributes, matching);
  // The least specific type is asked first: a verb of "*" wins over one of
  // the same label of "*.txt".
  for (int32_t i = matching.CountItems() - 1; i >= 0; i--) {
    FileType* type = matching.ItemAt(i);
    for (int32_t v = 0; v < type->verbs.CountItems(); v++) {
      FileVerb* verb = type->verbs.ItemAt(v);
      if (CompareNoCase(verb->label.Text(), label) == 0) {
        if (out_type) *out_type = type;
        return verb;
      }
    }
  }
  return nullptr;
}

FileIcon* FolderStore::GetFileTypeIcon(const char* path, uint32_t attributes, FileType** out_type) {
  PAutoLock lock(lock_);
  TList<FileType> matching;
  GetMatchingFileTypes(path, attributes, matching);
  for (int32_t i = matching.CountItems() - 1; i >= 0; i--) {
    FileType* type = matching.ItemAt(i);
    if (type->icon.kind != FileIcon::kDefault) {
      if (out_type) *out_type = type;
      return &type->icon;
    }
  }
  return nullptr;
}

FileType* FolderStore::BestFileType(const char* path, uint32_t attributes) {
  PAutoLock lock(lock_);
  FileType* best = nullptr;
  int32_t best_score = -1;
  for (int32_t i = 0; i < file_types_.CountItems(); i++) {
    FileType* type = file_types_.ItemAt(i);
    if (!type->Matches(path, attributes)) continue;
    const int32_t score = type->PriorityScore();
    if (score > best_score) {
      best = type;
      best_score = score;
    }
  }
  return best;
}

FileType* FolderStore::FindFileTypeByMasks(const char* masks) {
  PAutoLock lock(lock_);
  return file_types_.FindIf([masks](const FileType* t) { return t->Masks() == masks; });
}

bool FolderStore::HasFileTypeForMask(const char* mask) {
  PAutoLock lock(lock_);
  return file_types_.FindIf([mask](const FileType* t) {
    return MasksContain(t->Masks().Text(), mask);
  }) != nullptr;
}

void TypeTextCache::FillEntryTypeText(FileEntry& entry) {
  if (entry.flags & (kEntryFolder | kEntryDevice | kEntryDrive)) return;
  const char* dot = strrchr(entry.name, '.');
  PString extension(dot ? dot + 1 : "");
  auto copy = [&entry](const char* text) {
    strncpy(entry.type_text, text, sizeof(entry.type_text) - 1);
    entry.type_text[sizeof(entry.type_text) - 1] = 0;
  };
  if (dot) {
    const Item* item = items_.FindIf([&](const Item* i) {
      return i->flags == entry.flags && i->extension.Length() > 0 && i->extension == extension;
    });
    if (item) {
      copy(item->description.Text());
      return;
    }
  }
  PString description;
  {
    PAutoLock lock(store_.Lock());
    FileType* type = store_.BestFileType(entry.name, entry.flags);
    if (type)
      description = type->description;
    else {
      // No shell to name the type: "<EXT> file", as file managers here do.
      copy(dot && dot[1] ? (extension.ToUpper() + " file").Text() : "");
      return;
    }
  }
  copy(description.Text());
  items_.AddItem(new Item{dot ? extension : PString(), entry.flags, description});
}
