/*
 * Loads a database's records from folders, single files or text in memory, and writes changed
 * records back to the files they came from. A folder scan counts the record lines of a text file
 * and hands it to the single-record or the line-by-line loader; both parse into a new Record2,
 * settle its group and attach it, or free it. The line loader also stores, per file id, the lines
 * that gave no record, together with the number of records accepted before them. WriteFileOf
 * relies on that number to put those lines back in place when it rewrites the whole file.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/storage/FileHelpers.h"
#include "framework/storage/PBuffer.h"
#include "framework/storage/PFile.h"
#include "framework/support/FourCC.h"
#include "music/library/database/Database2.h"
#include "music/library/database/LibraryTextFile.h"
#include "platform/FileAccess.h"

namespace {

constexpr uint32_t kBinaryTag = FrameworkTag("NBVM");  // the file begins with "MVBN"

// Takes the tag in the form of either helper when reading; WriteFileOf writes kBinaryTag only.
bool IsBinaryTag(uint32_t tag) {
  return tag == kBinaryTag || tag == ChunkTag("NBVM");
}

// The '/' goes in only where it is missing: "x" and "x/" with "a" both give "x/a", and an empty
// folder gives "a".
PString JoinPath(const char* folder, const char* name) {
  PString path(folder);
  if (path.Length() > 0 && path.LastChar() != '/') path += "/";
  path += name;
  return path;
}

// The group that a file's folders below the base folder give: each level
// decoded, levels joined by '\'; a "MIDI_" file adds the level MIDI.
PString FolderGroup(const char* base, const char* path) {
  // With base "/lib", the path "/lib/Keys/Soft/MIDI_a.txt" passes the levels Keys and Soft and
  // then the file name, giving "Keys\Soft\MIDI" when decoding changes nothing.
  PString group;
  size_t base_length = base != nullptr ? strlen(base) : 0;
  // A path that does not begin with the base gets the empty group, even for a "MIDI_" file.
  if (base == nullptr || strncmp(path, base, base_length) != 0) return group;
  const char* rest = path + base_length;
  if (*rest == '/') rest++;
  const char* leaf = strrchr(rest, '/');
  if (leaf != nullptr) {
    PString level;
    for (const char* p = rest;; p++) {
      // The last '/' closes the last folder level and also ends the loop, so the file name never
      // becomes a level.
      if (*p == '/' || p == leaf) {
        // Doubled slashes make empty levels, which add nothing to the group.
        if (level.Length() > 0) {
          if (group.Length() > 0) group += "\\";
          group += DecodeNameComponent(level.Text());
        }
        level.SetTo(nullptr);
        if (p == leaf) break;
      } else {
        level.AppendChar(*p);
      }
    }
  }
  const char* name = leaf != nullptr ? leaf + 1 : rest;
  if (strncmp(name, "MIDI_", 5) == 0) group += group.Length() > 0 ? "\\MIDI" : "MIDI";
  return group;
}

// A line of the text: its start, its end (first CR or LF) and the start of
// the next line behind one line break.
struct Line {
  const char* start;
  const char* end;
  const char* next;
};

// CR LF and LF CR each count as one break, so "a\r\n\r\nb" gives "a", an empty line and "b". At
// the end of the text next equals end and points at the zero byte, which is what stops the
// callers' loops.
Line LineAt(const char* p) {
  Line line{p, p, p};
  while (*line.end != 0 && *line.end != '\r' && *line.end != '\n') line.end++;
  line.next = line.end;
  if (*line.next == '\r') {
    line.next++;
    if (*line.next == '\n') line.next++;
  } else if (*line.next == '\n') {
    line.next++;
    if (*line.next == '\r') line.next++;
  }
  return line;
}

// Empty lines and '#' lines do not count. ScanFolder chooses the loader by this number.
int32_t CountRecordLines(const char* text) {
  int32_t count = 0;
  for (const char* p = text; *p != 0;) {
    Line line = LineAt(p);
    if (line.end > line.start && *line.start != '#') count++;
    p = line.next;
  }
  return count;
}

}  // namespace

// The folder is both the base and the start of the scan, so groups come from the levels below it.
// The sort at the end also covers files taken by LoadSingleRecordFile, which does not sort the
// columns itself.
void Database2::LoadFolder(const char* folder, const char* pattern, int32_t flags) {
  ScanFolder(folder, folder, pattern, flags, 0, kMaxScanDepth);
  SortColumnNames();
}

// Loads the files of a folder before going into its subfolders. A folder at max_depth still has
// its files loaded but is not descended from. Clearing scanning_ ends the scan before the next
// file or folder; the file in hand is finished.
void Database2::ScanFolder(const char* base, const char* folder, const char* pattern, int32_t flags,
                           int32_t depth, int32_t max_depth) {
  if (!scanning_ || folder == nullptr) return;
  platform::DirectorySearch* search = platform::OpenDirectory(folder);
  if (search == nullptr) return;
  // Names are gathered first, so the directory is closed again before any file loads or the scan
  // recurses.
  std::vector<std::string> files, folders;
  std::string name;
  bool is_directory = false, is_link = false;
  while (platform::NextDirectoryEntry(search, name, &is_directory, &is_link)) {
    // This also drops "." and "..", which would lead the scan back into the same folder or its
    // parent.
    if (name.empty() || name[0] == '.') continue;
    // The pattern is matched against file names alone; folders are entered whatever they are
    // called.
    if (is_directory) {
      // A linked folder may lead back up the tree: never followed.
      if (!is_link) folders.push_back(name);
    } else if (MatchWildcard(pattern != nullptr ? pattern : "*", name.c_str())) {
      files.push_back(name);
    }
  }
  platform::CloseDirectory(search);
  // Listing order differs between file systems: sorted, loads repeat exactly.
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const std::string& file : files) {
    if (!scanning_) return;
    PString path = JoinPath(folder, file.c_str());
    // With either flag the file counts as one record, without looking at its lines.
    if (flags & (kLoadAsSingleRecords | kBinaryMode)) {
      LoadSingleRecordFile(base, path.Text(), flags);
      continue;
    }
    LibraryTextFile text(path.Text(), false, false);
    if (text.Status() != 0 || text.AtEnd()) continue;
    // A file with one record line becomes a record named after the file; with more, each line is
    // parsed as a record of its own. A file without record lines is passed over.
    int32_t lines = CountRecordLines(text.CurrentLine());
    if (lines == 1)
      LoadSingleRecordFile(base, path.Text(), flags);
    else if (lines > 1)
      LoadTextFile(text, base, path.Text(), FileIndex(path.Text()), flags, false);
  }
  if (depth >= max_depth) return;
  for (const std::string& sub : folders) {
    if (!scanning_) return;
    ScanFolder(base, JoinPath(folder, sub.c_str()).Text(), pattern, flags, depth + 1, max_depth);
  }
}

// Goes line by line even when the file holds a single record line, unlike the folder scan. An
// unreadable file gives -1, but binary_mode_ is already switched by then.
int32_t Database2::LoadFile(const char* base, const char* path, int32_t flags) {
  if (flags & kBinaryMode) binary_mode_ = true;
  if (path == nullptr) return -1;
  LibraryTextFile text(path, false, false);
  if (text.Status() != 0) return -1;
  return LoadTextFile(text, base, path, FileIndex(path), flags, false);
}

// The tag "group2" comes first, then "group", then the folder group unless tags_only is set; -1
// means that none applied.
int32_t Database2::ResolveGroup(Record2* record, const char* folder_group, bool tags_only) {
  TagList* tags = record->taglist;
  if (tags != nullptr && tags->HasTag("group2")) return GroupIndex(tags->GetValue("group2").Text());
  if (tags != nullptr && tags->HasTag("group")) {
    PString value = tags->GetValue("group");
    RestoreSlashes(value.CharPointer(0));
    PString converted(value.Text());
    // After the renaming, a later call finds "group2" and does not convert the value a second
    // time.
    tags->RenameTag("group", "group2", converted.Text());
    return GroupIndex(converted.Text());
  }
  if (tags_only || folder_group == nullptr) return -1;
  return GroupIndex(folder_group);
}

// Turns each accepted line into an attached record. Returns -1 when the parser stopped the file,
// and the records attached before the stop remain; otherwise returns 0.
int32_t Database2::LoadTextFile(LibraryTextFile& text, const char* base, const char* path,
                                int32_t file_id, int32_t flags, bool tags_only) {
  if (flags & kBinaryMode) binary_mode_ = true;
  if (path != nullptr && base != nullptr && defaultpath_.Length() == 0) SetDefaultPath(path, true);
  if (path != nullptr && strcmp(path, kInternalFile) != 0) {
    // The dot is looked for behind the last '/', so a dot in a folder name is not taken for the
    // extension.
    const char* leaf = strrchr(path, '/');
    const char* dot = strrchr(leaf != nullptr ? leaf : path, '.');
    if (dot != nullptr) SetFileExtension(dot + 1);
  }
  file_being_loaded_ = FileNameAt(file_id);
  PString folder_group;
  bool inside = false;
  if (!tags_only) {
    const char* effective_base = base != nullptr ? base : defaultpath_.Text();
    size_t n = strlen(effective_base);
    inside = n > 0 && strncmp(path, effective_base, n) == 0;
    if (inside)
      folder_group = (flags & kGroupsFromTagsOnly) ? PString() : FolderGroup(effective_base, path);
  }
  std::vector<KeptLine>& kept = kept_lines_[size_t(file_id)];
  // Loading the same file again must not double its kept lines.
  kept.clear();
  // Starts from the records this file id already has, because WriteFileOf compares the number with
  // indexes into that same list.
  int32_t accepted = int32_t(RecordsOfFileId(file_id).size());
  LibraryTextFile line_reader;
  int32_t counter = 0;
  int32_t result = 0;
  for (const char* p = text.CurrentLine(); p != nullptr && *p != 0;) {
    Line line = LineAt(p);
    p = line.next;
    // Lines that do not become records are written back as they stood.
    auto keep = [&kept, &accepted, &line]() {
      PString raw;
      raw.SetToLength(line.start, int32_t(line.end - line.start));
      kept.push_back({accepted, raw});
    };
    if (*line.start == '#') {
      keep();
      continue;
    }
    // line_reader borrows the buffer of text at this line instead of copying it. CopyFrom also
    // clears the cached numbers, so none from the line before are read for this one.
    text.SetLine(line.start);
    line_reader.CopyFrom(text, false);
    Record2* record = new Record2();
    record->file_id = file_id;
    // Lines that are skipped or rejected use up a number too, so positions rise but may have gaps.
    record->position = counter++;
    int32_t parsed = ParseRecord(record, &line_reader);
    if (parsed == -1) {
      FreeRecord(record);
      result = -1;
      // What follows a stop is not read, but a rewrite of the file keeps it.
      keep();
      while (p != nullptr && *p != 0) {
        line = LineAt(p);
        p = line.next;
        keep();
      }
      break;
    }
    // -2 skips the line but keeps its text for a rewrite; kDropLine lets the text go as well.
    if (parsed == -2 || parsed == kDropLine) {
      FreeRecord(record);
      if (parsed == -2) keep();
      continue;
    }
    if (record->taglist != nullptr) record->taglist->Compact();
    // A null folder group leads to -1 when no tag decides, while an empty one is still looked up
    // through GroupIndex. Files outside the base pass null.
    record->physical_or_virtual_group_id =
        ResolveGroup(record, inside && !tags_only ? folder_group.Text() : nullptr, tags_only);
    // The first line of a name wins within its group and file.
    if (duplicate_index_.count(
            DuplicateKey(record->name, record->physical_or_virtual_group_id, file_id)) > 0) {
      // A duplicate gives no record, but its text is kept so that saving the file does not lose
      // it.
      FreeRecord(record);
      keep();
      continue;
    }
    AttachRecord(record);
    accepted++;
  }
  file_being_loaded_ = nullptr;
  SortColumnNames();
  return result;
}

// Makes one record from a whole file, named after the file. The loop runs once and serves as a
// common exit: each failure breaks to the unlock at the end with result still -1.
int32_t Database2::LoadSingleRecordFile(const char* base, const char* path, int32_t flags) {
  // Remembers whether this call took the lock, so the exit releases just that.
  bool locked = !lock_.IsBoundElsewhere();
  if (locked) lock_.Lock();
  int32_t result = -1;
  do {
    if (flags & kBinaryMode) binary_mode_ = true;
    if (path == nullptr || !FileExists(path)) break;
    if (base != nullptr && defaultpath_.Length() == 0) SetDefaultPath(base, false);
    const char* effective_base = base != nullptr ? base : defaultpath_.Text();
    const char* leaf = strrchr(path, '/');
    leaf = leaf != nullptr ? leaf + 1 : path;
    const char* dot = strrchr(leaf, '.');
    if (dot != nullptr) SetFileExtension(dot + 1);
    // FolderGroup turns the prefix into a group level, so the name goes without it: "MIDI_Pad.txt"
    // directly in the base folder gives the name "Pad" in group "MIDI".
    const char* stem = strncmp(leaf, "MIDI_", 5) == 0 ? leaf + 5 : leaf;
    PString name;
    const char* stem_dot = strrchr(stem, '.');
    name.SetToLength(stem, stem_dot != nullptr ? int32_t(stem_dot - stem) : -1);

    Record2* record = new Record2();
    record->file_id = FileIndex(path);
    file_being_loaded_ = FileNameAt(record->file_id);
    record->position = -1;
    PString folder_group =
        (flags & kGroupsFromTagsOnly) ? PString() : FolderGroup(effective_base, path);
    // Group and name are in place before the parse, and with kAttachUnread they are all that is
    // filled in from the file here.
    record->physical_or_virtual_group_id = GroupIndex(folder_group.Text());
    record->SetName(DecodeNameComponent(name.Text()).Text());

    int32_t parsed = 0;
    if (flags & kParserReadsFile) {
      parsed = ParseRecord(record, nullptr);
    } else if (flags & kAttachUnread) {
      parsed = 0;
    } else {
      PBuffer buffer;
      if (buffer.ReadFromFile(path, true) != 0) {
        parsed = -2;
      } else if (buffer.Capacity() > 4 && IsBinaryTag(buffer.ReadUInt32())) {
        parsed = ReadBinary(record, buffer);
      } else {
        LibraryTextFile reader;
        const char* text = reinterpret_cast<const char*>(buffer.Data());
        reader.ParseMemory(text, text + (buffer.Capacity() > 0 ? buffer.Capacity() - 1 : 0));
        parsed = ParseRecord(record, &reader);
      }
    }
    file_being_loaded_ = nullptr;
    // Any code other than 0 rejects the record here; the line loader tells the codes apart.
    if (parsed != 0) {
      FreeRecord(record);
      break;
    }
    if (record->taglist != nullptr) record->taglist->Compact();
    // The tags exist only after the parse, so the group is settled now and replaces the one set
    // above; without a group tag it becomes -1.
    if (flags & kGroupsFromTagsOnly)
      record->physical_or_virtual_group_id = ResolveGroup(record, nullptr, true);
    AttachRecord(record);
    result = 0;
  } while (false);
  if (locked) lock_.Unlock();
  return result;
}

// Passes no base and tags_only, so groups come from tags alone. Without a file name the records
// belong to kInternalFile, which WriteFileOf never writes to disk.
int32_t Database2::LoadText(const char* text, const char* file_name, int32_t flags) {
  if (flags & kBinaryMode) binary_mode_ = true;
  if (text == nullptr) return -1;
  const char* name = file_name != nullptr ? file_name : kInternalFile;
  LibraryTextFile reader;
  reader.ParseMemory(text, nullptr);
  // The loader keeps the database's default path and extension.
  PString saved_extension(file_extension_);
  int32_t result = LoadTextFile(reader, nullptr, name, FileIndex(name), flags, true);
  SetFileExtension(saved_extension.Text());
  return result;
}

// Rewrites the whole file with all of its records, not just the given one. The dirty marks are
// cleared only after the write has succeeded, so a failed file can be saved again.
status_t Database2::WriteFileOf(Record2* record) {
  const char* path = FileNameAt(record->file_id);
  std::vector<Record2*> records;
  if (record->file_id >= 0) records = RecordsOfFileId(record->file_id);
  // Records without a file, and records of text held in memory, have no file to write.
  if (*path == 0 || strcmp(path, kInternalFile) == 0) {
    for (Record2* r : records) r->is_dirty = 0;
    record->is_dirty = 0;
    return kOk;
  }
  PString folder(path);
  const char* slash = strrchr(path, '/');
  if (slash != nullptr) {
    folder.SetToLength(path, int32_t(slash - path));
    if (folder.Length() > 0) CreateDirectoryPath(folder.Text());
  }
  // The binary form holds one record; a file with several is written as text even in binary mode.
  if (binary_mode_ && records.size() == 1) {
    PBuffer buffer(4096);
    buffer.WriteUInt32(kBinaryTag);
    WriteBinary(records[0], buffer);
    if (buffer.WriteToFile(path) != 0) return kError;
    records[0]->is_dirty = 0;
    return kOk;
  }
  LibraryTextFile writer(path, true, false);
  WriteHeader(writer);
  header_line_flag_ = false;
  const std::vector<KeptLine>& kept = kept_lines_[size_t(record->file_id)];
  size_t next_kept = 0;
  // A line kept after two accepted records has before == 2 and is written when i reaches 2, in
  // front of the third record.
  auto write_kept = [&](int32_t before) {
    while (next_kept < kept.size() && kept[next_kept].before <= before) {
      writer.AppendRaw(kept[next_kept++].text.Text());
      writer.EndLine();
    }
  };
  for (size_t i = 0; i < records.size(); i++) {
    write_kept(int32_t(i));
    // A protected record writes no line but still counts in i, so the kept lines around it hold
    // their places.
    if (records[i]->write_protected) continue;
    WriteRecord(records[i], writer);
    writer.EndLine();
  }
  // Flushes the lines that stood behind the last record.
  write_kept(INT32_MAX);
  // Closed here for the result; the writer's destructor would write too, but could not report a
  // failure.
  if (writer.Close() != 0) return kError;
  for (Record2* r : records) r->is_dirty = 0;
  return kOk;
}

// The first dirty record of a file saves the file and clears the marks of its other records, so a
// file is normally written once. A failure does not stop the other files, but the result is then
// kError instead of the record count.
int32_t Database2::SaveChanges() {
  status_t failed = kOk;
  // The extra slot at the end stands for records without a file.
  std::vector<bool> tried(files_.size() + 1, false);
  for (int32_t i = 0; i < record_list_.CountItems(); i++) {
    Record2* record = record_list_.ItemAt(i);
    if (!record->is_dirty || record->write_protected) continue;
    size_t slot = record->file_id >= 0 ? size_t(record->file_id) : files_.size();
    if (slot < tried.size() && tried[slot]) continue;  // its file failed in this pass
    if (WriteFileOf(record) != kOk) {
      // The file stays as it was and its records stay dirty.
      failed = kError;
      if (slot < tried.size()) tried[slot] = true;
    }
  }
  return failed != kOk ? failed : CountRecords();
}

void Database2::SaveAndRemove(TList<Record2>& list) {
  for (int32_t i = 0; i < list.CountItems(); i++) {
    Record2* record = list.ItemAt(i);
    if (record == nullptr) continue;
    if (record->is_dirty && !record->write_protected) WriteFileOf(record);
    // While the lock is bound elsewhere, changes are written but the record stays in the database.
    if (lock_.IsBoundElsewhere()) continue;
    PAutoLock hold(lock_);
    // Only a record that was in this database's list is freed.
    if (!record_list_.RemoveItem(record)) continue;
    // Unindexing takes the record itself, so it has to come before the record is freed.
    Unindex(record);
    FreeRecord(record);
    modified_ = true;
  }
}
