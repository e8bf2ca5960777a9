/*
 * Copies, stores and describes the look of a file list, and picks a column preset from the mix of
 * files in a folder. Write, Read and FlattenedSize follow one byte layout, so a change to the
 * stored form has to touch all three. For the presets, SetMasks splits a rule's text into masks,
 * and ChooseAutoColumnsPreset matches the caller's counts to the shared rule list by index.
 */
#include "filemanager/model/FolderSettings.h"

#include "filemanager/model/detail/ChunkText.h"
#include "filemanager/model/ModelSettings.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"

namespace {
constexpr uint32_t kFsetChunk = ChunkTag("Fset");
}

FolderSettings::FolderSettings(const char* path_) : path(path_) {}

void FolderSettings::CopyFrom(const FolderSettings& other) {
  if (this == &other) return;
  path = other.path;
  headers.CopyFrom(other.headers);
  view_flags = other.view_flags;
  // Copied but not written by Write, so Read leaves it as it was.
  list_kind = other.list_kind;
  zoom = other.zoom;
}

int32_t FolderSettings::FlattenedSize() const {
  // 24 bytes of fixed fields, plus one that goes with the path text.
  return path.Length() + 25 + headers.FlattenedSize();
}

void FolderSettings::Write(PBuffer& buffer) const {
  buffer.WriteUInt32(kFsetChunk);
  buffer.WriteInt32(1);
  buffer.WriteText(path.Text());
  buffer.WriteInt32(0);
  for (int i = 0; i < 4; i++) buffer.WriteUInt8(0);
  buffer.WriteInt32(view_flags);
  buffer.WriteFloat(zoom);
  headers.Write(buffer);
}

// A wrong tag or version returns -1 before a field changes; a refusal by the headers comes after
// path, flags and zoom were replaced.
int32_t FolderSettings::Read(PBuffer& buffer) {
  if (buffer.Remaining() <= 0 || buffer.ReadUInt32() != kFsetChunk) return -1;
  if (buffer.Remaining() <= 0 || buffer.ReadInt32() != 1) return -1;
  ReadChunkText(buffer, path);
  int32_t skip = buffer.Remaining();
  // Data that ends early is skipped only to its end.
  if (skip > 8) skip = 8;
  if (skip > 0) buffer.SetPosition(buffer.Position() + skip);
  view_flags = buffer.ReadInt32();
  zoom = buffer.ReadFloat();
  return headers.Read(buffer);
}

bool FolderSettings::HasFilter() const {
  return headers.FindIf([](const FileHeader* h) { return h->FilterOn(); }) != nullptr;
}

PString FolderSettings::HeaderTitles() const {
  PString titles;
  for (int32_t i = 0; i < headers.CountItems(); i++) {
    if (i) titles += " | ";
    titles += headers.ItemAt(i)->GetTitle();
  }
  return titles;
}

PString FolderSettings::Dump() const {
  PString text = FormatString("FolderSettings[%p]: %d headers:\n", static_cast<const void*>(this),
                              headers.CountItems());
  for (int32_t i = 0; i < headers.CountItems(); i++)
    text += FormatString("  [%d]: FileHeader %p  info_kind=%d\n", i,
                         static_cast<const void*>(headers.ItemAt(i)), headers.ItemAt(i)->info_kind);
  return text;
}

void AutoColumnsRule::SetMasks(const char* text) {
  masks = text;
  mask_list.MakeEmpty();
  PString part;
  for (const char* p = masks.Text();; p++) {
    // The final 0 counts as a separator, so the last mask is added before the loop ends. Empty
    // parts are dropped: "a;;b" gives two masks.
    if (*p == ';' || *p == ',' || *p == 0) {
      if (part.Length()) mask_list.AddItem(new PString(part));
      part = "";
      if (*p == 0) break;
    } else {
      part.AppendChar(*p);
    }
  }
}

TOwnedList<AutoColumnsRule>& AutoColumnsRules() {
  // Never deleted, so the list stays usable while the program exits.
  static auto* rules = new TOwnedList<AutoColumnsRule>();
  return *rules;
}

FolderSettings* ChooseAutoColumnsPreset(int32_t file_count, const int32_t* counts,
                                        int32_t count_count) {
  if (!counts || count_count <= 0 || file_count <= 0) return nullptr;
  int32_t best = 0;
  for (int32_t i = 1; i < count_count; i++)
    if (counts[i] > counts[best]) best = i;
  if (counts[best] <= 0) return nullptr;
  const AutoColumnsRule* rule = AutoColumnsRules().ItemAt(best);
  if (!rule) return nullptr;
  // Widened so that the product cannot overflow; the division rounds down. With 5 of 12 files, 500
  // / 12 gives 41: a rule of 41 percent passes, one of 42 returns null, and no other rule is
  // tried.
  if (int64_t(counts[best]) * 100 / file_count < rule->percent) return nullptr;
  return GetModelSettings().FindAutoColumnsPreset(rule->preset_name.Text());
}
