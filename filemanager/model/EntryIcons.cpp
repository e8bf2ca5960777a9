#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileIcon.h"
#include "filemanager/model/FileRecord.h"
#include "filemanager/model/FileTag.h"
#include "filemanager/model/FolderStore.h"
#include "framework/app/PLock.h"
#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "graphics/icons/Icons.h"
#include "graphics/icons/RenderedIconStore.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/raster/ImageResampler.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"

namespace {

size_t HashLower(const PString& text) {
  size_t h = 1469598103934665603ull;
  for (int32_t i = 0; i < text.Length(); i++) {
    unsigned char c = static_cast<unsigned char>(text.Text()[i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
    h = (h ^ c) * 1099511628211ull;
  }
  return h;
}

// Agrees with FileIcon::Equals: only the fields it compares for the kind,
// names without ASCII case.
size_t HashIcon(const FileIcon& icon, float size) {
  uint32_t size_bits;
  memcpy(&size_bits, &size, sizeof size_bits);
  size_t h = std::hash<uint64_t>()((uint64_t(icon.kind) << 32) ^ size_bits);
  auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  switch (icon.kind) {
    case FileIcon::kDefault:
      mix(icon.code);
      break;
    case FileIcon::kShell:
      mix(icon.code);
      mix(HashLower(icon.name));
      break;
    case FileIcon::kBuiltIn:
    case FileIcon::kSvg:
      mix(icon.overlay);
      mix(icon.colour);
      mix(std::hash<std::string_view>()(
          std::string_view(icon.text.Text(), size_t(icon.text.Length()))));
      mix(icon.kind == FileIcon::kBuiltIn ? size_t(icon.code) : HashLower(icon.name));
      break;
    default:
      break;
  }
  return h;
}

// A file's own icon comes from folder data, which may have been made
// anywhere: its SVG names must stay inside the user's SVG folders.
bool SafeCustomIcon(FileIcon& icon) {
  if (icon.kind == FileIcon::kSvg && !IsPlainLeafName(icon.name.Text())) return false;
  if ((icon.kind == FileIcon::kBuiltIn || icon.kind == FileIcon::kSvg) && icon.overlay != 0 &&
      !IsPlainLeafName(icon.overlay_name.Text()))
    icon.overlay = 0;  // the icon stays, without the overlay
  return true;
}

// Relative names are looked up in the user's folder; only a regular file
// there (not a link, a device or a pipe) is read.
std::unique_ptr<PBitmap> RenderUserSvg(const PString& name, const char* folder, uint32_t colour,
                                       int32_t size) {
  PString path;
  if (name.IsAbsolutePath()) {
    path = name;
  } else {
    if (!IsPlainLeafName(name.Text())) return nullptr;
    path = QuorlDocumentsFolder() + "/" + folder + "/" + name;
    struct stat status;
    if (lstat(path.Text(), &status) != 0 || !S_ISREG(status.st_mode)) {
      // An unreadable file gives an empty bitmap, as a bad SVG does.
      auto empty = std::make_unique<PBitmap>();
      empty->Create(PRect(0, 0, float(size), float(size)), 4);
      return empty;
    }
  }
  return RenderSvgFileRecolored(path.Text(), colour, size, 0);
}

}  // namespace

struct FolderStore::IconCache {
  struct Entry {
    FileIcon icon;
    std::unique_ptr<PBitmap> bitmap;
    float size;
  };
  PLock lock{"IconCache"};
  std::deque<Entry> entries;  // never removed: bitmaps stay where they are
  std::unordered_multimap<size_t, size_t> by_icon;
  // Custom icons read from "_Ic" tags, owned here so records need no deleter.
  std::deque<FileIcon> custom_icons;

  Entry* Find(const FileIcon& icon, float size) {
    auto range = by_icon.equal_range(HashIcon(icon, size));
    for (auto it = range.first; it != range.second; ++it) {
      Entry& entry = entries[it->second];
      if (entry.size == size && entry.icon.Equals(icon)) return &entry;
    }
    return nullptr;
  }
  Entry* Add(const FileIcon& icon, float size, std::unique_ptr<PBitmap> bitmap) {
    entries.push_back(Entry{icon, std::move(bitmap), size});
    by_icon.emplace(HashIcon(icon, size), entries.size() - 1);
    return &entries.back();
  }
  // One icon per file type (by its masks) while the type's icon stays as it
  // was: a shell icon that took a file's name keeps it for the whole type.
  FileIcon* InternTypeIcon(const PString& masks, const FileIcon& icon) {
    TypeIcon& known = type_icons[std::string(masks.Text())];
    if (known.interned && known.source.Equals(icon) && known.source.name == icon.name)
      return known.interned;
    known.source = icon;
    icon_store.push_back(icon);
    known.interned = &icon_store.back();
    return known.interned;
  }
  struct TypeIcon {
    FileIcon source;
    FileIcon* interned = nullptr;
  };
  std::unordered_map<std::string, TypeIcon> type_icons;
  std::deque<FileIcon> icon_store;
};

bool IsPlainLeafName(const char* name) {
  if (!name || !*name) return false;
  if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return false;
  return strchr(name, '/') == nullptr && strchr(name, '\\') == nullptr;
}

PBitmap* DefaultFileIcon(uint32_t colour, float size) {
  return ::RenderIcon(FrameworkTag("file"), colour, int32_t(size), 0);
}

FolderStore::IconCache& FolderStore::Icons() {
  // Made under the store's lock so two windows never make two caches.
  PAutoLock lock(lock_);
  if (!icon_cache_) icon_cache_ = new IconCache;
  return *icon_cache_;
}

// The types whose every mask is "*.<text>" without wildcards, by the last
// extension of those masks; the others ("Makefile", "*", "a*.txt") are tried
// for every name. Only the types an extension can match are tried, so a
// large listing is not matched against every type for every file.
struct FolderStore::TypeIndex {
  uint64_t generation = ~uint64_t(0);
  std::unordered_map<std::string, std::vector<int32_t>> by_extension;
  std::vector<int32_t> others;
};

namespace {

std::string LowerAscii(const char* text, size_t length) {
  std::string lower(text, length);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower;
}

// The last extension of a "*.<text>" mask without further wildcards.
bool ExtensionMask(const std::string& mask, std::string* extension) {
  if (mask.size() < 3 || mask[0] != '*' || mask[1] != '.') return false;
  if (mask.find_first_of("*?[", 1) != std::string::npos) return false;
  const size_t dot = mask.rfind('.');
  *extension = LowerAscii(mask.c_str() + dot + 1, mask.size() - dot - 1);
  return !extension->empty();
}

}  // namespace

bool FolderStore::FindTypeIconIndexed(const char* name, uint32_t attributes, FileIcon* icon,
                                      PString* masks) {
  PAutoLock lock(lock_);
  if (!type_index_) type_index_ = new TypeIndex;
  TypeIndex& index = *type_index_;
  if (index.generation != types_generation_.load()) {
    index.by_extension.clear();
    index.others.clear();
    for (int32_t i = 0; i < file_types_.CountItems(); i++) {
      const std::string text(file_types_.ItemAt(i)->Masks().Text());
      std::vector<std::string> extensions;
      bool plain = true;
      size_t start = 0;
      while (plain && start <= text.size()) {
        size_t end = text.find_first_of(";,", start);
        if (end == std::string::npos) end = text.size();
        std::string extension;
        if (end > start) {
          plain = ExtensionMask(text.substr(start, end - start), &extension);
          extensions.push_back(extension);
        }
        start = end + 1;
      }
      if (!plain || extensions.empty()) {
        index.others.push_back(i);
        continue;
      }
      for (const std::string& extension : extensions) {
        std::vector<int32_t>& list = index.by_extension[extension];
        if (list.empty() || list.back() != i) list.push_back(i);
      }
    }
    index.generation = types_generation_.load();
  }
  const char* slash = strrchr(name, '/');
  const char* leaf = slash ? slash + 1 : name;
  const char* dot = strrchr(leaf, '.');
  std::vector<int32_t> candidates = index.others;
  if (dot && dot[1]) {
    auto found = index.by_extension.find(LowerAscii(dot + 1, strlen(dot + 1)));
    if (found != index.by_extension.end())
      candidates.insert(candidates.end(), found->second.begin(), found->second.end());
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  // As GetFileTypeIcon: the matching types in list order, the most specific
  // first, and of those the least specific with an icon of its own.
  TList<FileType> matching;
  for (int32_t i : candidates)
    if (file_types_.ItemAt(i)->Matches(leaf, attributes)) matching.AddItem(file_types_.ItemAt(i));
  matching.StableSort(FileType::ComparePriority);
  for (int32_t i = matching.CountItems() - 1; i >= 0; i--) {
    FileType* type = matching.ItemAt(i);
    if (type->icon.kind == FileIcon::kDefault) continue;
    if (icon) *icon = type->icon;
    if (masks) *masks = type->Masks();
    return true;
  }
  return false;
}

void FolderStore::ReleaseIcons() {
  delete icon_cache_;
  icon_cache_ = nullptr;
  delete type_index_;
  type_index_ = nullptr;
}

int32_t FolderStore::IconCacheCount() {
  IconCache& cache = Icons();
  PAutoLock lock(cache.lock);
  return int32_t(cache.entries.size());
}

// Called with the icon cache's lock held.
void FolderStore::LookUpRecordIcons(const char* name, uint32_t flags, FileRecord* record) {
  IconCache& cache = *icon_cache_;
  if (!record->custom_icon_looked_up) {
    FileIcon* custom = nullptr;
    {
      FileTagLocker tags;
      FileTag* tag = record->FindTagLocked("_Ic");
      const int32_t length = tag && tag->Type() == kTagBlob ? tag->BlobLength() : 0;
      if (length > 0) {
        FileIcon icon(FileIcon::kShell, 0, nullptr, 0);
        PBuffer bytes(tag->value.blob + sizeof(int32_t), length);
        if (icon.Read(bytes) == 0 && SafeCustomIcon(icon)) {
          cache.custom_icons.push_back(icon);
          custom = &cache.custom_icons.back();
        }
      }
    }
    record->custom_icon = custom;
    record->custom_icon_looked_up = true;
  }
  if (!record->type_icon_looked_up) {
    FileIcon icon;
    PString masks;
    record->type_icon = FindTypeIconIndexed(name, flags, &icon, &masks)
                            ? cache.InternTypeIcon(masks, icon)
                            : nullptr;
    record->type_icon_looked_up = true;
  }
}

PBitmap* FolderStore::ChooseEntryIcon(const char* name, uint32_t flags, float size,
                                      FileRecord* record, FileIcon* out, bool render) {
  IconCache& cache = Icons();
  PAutoLock lock(cache.lock);
  LookUpRecordIcons(name, flags, record);
  FileIcon icon;
  float render_size = size;
  if (record->custom_icon) {
    icon = *record->custom_icon;
  } else if (record->type_icon) {
    // A type drawn by the desktop's icon of its files takes the name of the
    // first file drawn with it.
    if (record->type_icon->kind == FileIcon::kShell && record->type_icon->name.Length() == 0)
      record->type_icon->name = name;
    icon = *record->type_icon;
  } else if (flags & (kEntryFolder | kEntryDrive)) {
    icon = FileIcon(FileIcon::kBuiltIn, FileKindCode(flags, false), nullptr, 0);
    if (icon.code == FrameworkTag("ssdd")) render_size = size - 2;
  } else {
    // The desktop decides a file's icon by its name's extension alone, so
    // one rendering serves every file of that extension.
    const char* dot = strrchr(name, '.');
    PString key(dot && dot != name && dot[1] ? (PString("X") + dot).Text() : "X");
    icon = FileIcon(FileIcon::kShell, flags & kEntryFolder, key.Text(), 0);
  }
  if (out) *out = icon;
  if (!render) return nullptr;
  if (IconCache::Entry* found = cache.Find(icon, size)) return found->bitmap.get();
  const FileIcon key = icon;
  std::unique_ptr<PBitmap> bitmap = RenderIcon(icon, render_size, flags);
  if (!bitmap && !record->custom_icon && !record->type_icon) {
    icon.kind = FileIcon::kDefault;
    icon.code = FileKindCode(flags, true);
    bitmap = RenderIcon(icon, size, flags);
  }
  return cache.Add(key, size, std::move(bitmap))->bitmap.get();
}

PBitmap* FolderStore::GetEntryIcon(const char* name, uint32_t flags, float size, FileRecord* record,
                                   FileIcon* out) {
  return ChooseEntryIcon(name ? name : "", flags, size, record, out, true);
}

void FolderStore::GetEntryIconInfo(const char* name, uint32_t flags, float size, FileRecord* record,
                                   FileIcon* out) {
  ChooseEntryIcon(name ? name : "", flags, size, record, out, false);
}

std::unique_ptr<PBitmap> FolderStore::RenderIcon(const FileIcon& given, float size_f,
                                                 uint32_t flags) {
  FileIcon icon = given;
  const int32_t size = int32_t(size_f);
  if (size <= 0) return nullptr;
  const uint32_t colour = ResolveColorWord(icon.colour ? icon.colour : kRoleListText);
  std::unique_ptr<PBitmap> base;
  switch (icon.kind) {
    case FileIcon::kShell: {
      std::string text(icon.name.Text());
      for (char cut : {';', ','}) text = text.substr(0, text.find(cut));
      for (char& c : text)
        if (c == '*' || c == '?') c = 'X';
      base = ShellIcon(text.c_str(), icon.code, size_f);
      if (!base)
        if (PBitmap* file = DefaultFileIcon(colour, size_f)) base = file->Clone();
      return base;
    }
    case FileIcon::kBuiltIn:
      base = RenderIconUncached(icon.code, colour, size, 0);
      break;
    case FileIcon::kDefault:
      return RenderIconUncached(FileKindCode(flags, true), colour, size, 0);
    case FileIcon::kSvg:
      base = RenderUserSvg(icon.name, "SVG", colour, size);
      break;
    default:
      return nullptr;
  }
  if (icon.overlay != 0) {
    const uint32_t overlay_colour =
        ResolveColorWord(icon.overlay_colour ? icon.overlay_colour : kRoleListText);
    if (icon.overlay_zoom <= 0) icon.overlay_zoom = 0.5f;
    std::unique_ptr<PBitmap> overlay = RenderUserSvg(
        icon.overlay_name, "SVGOverlay", overlay_colour, int32_t(size_f * icon.overlay_zoom));
    if (base && overlay && overlay->width > 0) {
      const float x = std::floor(size_f * icon.overlay_x + float(base->width - overlay->width) / 2);
      const float y =
          std::floor(size_f * icon.overlay_y + float(base->height - overlay->height) / 2);
      DrawBitmapAlpha(*base, *overlay,
                      PRect(x, y, x + float(overlay->width), y + float(overlay->height)),
                      kDrawBlend, 255);
    }
  }
  if (icon.text.Length() > 0) {
    if (!base) return nullptr;
    PFont* font = PFontManager::FontByName(nullptr, 1, size_f * icon.text_size, 0);
    if (!font) return base;  // no fonts loaded: the icon without its text
    PStyledText styled(icon.text, font, ResolveColorWord(icon.text_colour));
    int32_t w = 0, h = 0;
    styled.GetSizeUnchecked(w, h);
    const float x = std::floor(size_f * icon.text_x + float(base->width - w) / 2);
    const float y = std::floor(size_f * icon.text_y + float(base->height - h) / 2);
    styled.Draw(*base, PPoint(x, y));
  }
  return base;
}

// ---------------------------------------------------------------------------
// The desktop's file icons: the icon theme's picture of the name's MIME type.

#include "graphics/codecs/ImageDecoding.h"
#include "platform/MimeTypes.h"

namespace {

constexpr int64_t kMaxThemeIconBytes = 4 * 1024 * 1024;
// An icon theme's largest pictures are 512 pixels a side; twice that is as
// large as a theme icon is read.
constexpr int kMaxThemeIconSide = 1024;

}  // namespace

std::unique_ptr<PBitmap> LoadThemePng(const std::string& path, int32_t size) {
  PBuffer file;
  struct stat status;
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      status.st_size > kMaxThemeIconBytes)
    return nullptr;
  if (file.ReadFromFile(path.c_str(), true) != kOk) return nullptr;
  // No side over what a theme holds; the decoder's own checks and budget
  // besides.
  ImageHeader header;
  if (!ReadImageHeader(file.Data(), size_t(status.st_size), true, &header) ||
      header.format != kImagePng || header.width > kMaxThemeIconSide ||
      header.height > kMaxThemeIconSide)
    return nullptr;
  DecodedImage decoded;
  if (!DecodeImage(file.Data(), size_t(status.st_size), 4, &decoded)) return nullptr;
  const int32_t width = decoded.header.width, height = decoded.header.height;
  uint8_t* rgba = decoded.pixels.get();
  // Straight-alpha RGBA bytes to the bitmap's blue, green, red, alpha.
  for (int64_t i = 0; i < int64_t(width) * height; i++) std::swap(rgba[i * 4], rgba[i * 4 + 2]);
  return ScaleStraightIcon(rgba, width, height, size);
}

namespace {

// Set up once: its fixed filter bank is shared by every icon and thread.
const ImageResampler& IconResampler() {
  static const ImageResampler* resampler = [] {
    auto* made = new ImageResampler;
    ResizerSetup(made, 8, 0, ResamplerParams());
    return made;
  }();
  return *resampler;
}

}  // namespace

// Filtered in premultiplied form, so that transparent pixels (whatever
// colour they hold) lend none of it to their visible neighbours.
std::unique_ptr<PBitmap> ScaleStraightIcon(uint8_t* bgra, int32_t width, int32_t height,
                                           int32_t size) {
  if (!bgra || width <= 0 || height <= 0 || size <= 0) return nullptr;
  for (int64_t i = 0; i < int64_t(width) * height; i++) {
    uint8_t* p = bgra + i * 4;
    for (int c = 0; c < 3; c++) p[c] = uint8_t((p[c] * p[3] + 127) / 255);
  }
  auto bitmap = std::make_unique<PBitmap>();
  bitmap->Create(PRect(0, 0, float(size), float(size)), 4);
  if (!bitmap->pixels ||
      ResizeImage(IconResampler(), bgra, width, height, 0, bitmap->pixels, size, size, 4, 0) != kOk)
    return nullptr;
  for (int64_t i = 0; i < int64_t(size) * size; i++) {
    uint8_t* p = bitmap->pixels + i * 4;
    const uint32_t alpha = p[3];
    for (int c = 0; c < 3; c++)
      p[c] = alpha == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (p[c] * 255u + alpha / 2) / alpha));
  }
  return bitmap;
}

namespace {

// What names a theme PNG's picture at one size in the rendered icon store:
// the file's path and identity (device, inode, size, modification and
// change times: a file replaced or rewritten gets another key) and the
// size. Empty when the file cannot be seen.
std::string ThemePngKey(const std::string& path, int32_t size) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return {};
  auto ns = [](const timespec& t) {
    return std::to_string(int64_t(t.tv_sec) * 1000000000 + t.tv_nsec);
  };
  return "theme-png\n" + path + "\n" + std::to_string(uint64_t(status.st_dev)) + " " +
         std::to_string(uint64_t(status.st_ino)) + " " + std::to_string(int64_t(status.st_size)) +
         " " + ns(status.st_mtim) + " " + ns(status.st_ctim) + "\n" + std::to_string(size);
}

// A theme PNG scaled to size x size, from the rendered icon store when an
// earlier run scaled the same file: setting up the scaler's filter bank
// alone costs over a millisecond before the first window's rows show.
std::unique_ptr<PBitmap> StoredThemePng(const std::string& path, int32_t size) {
  const std::string key = ThemePngKey(path, size);
  if (!key.empty()) {
    auto bitmap = std::make_unique<PBitmap>();
    bitmap->Create(PRect(0, 0, float(size), float(size)), 4);
    if (bitmap->pixels && FindRenderedIcon(key.data(), key.size(), kRenderedIconThemePng, *bitmap))
      return bitmap;
  }
  std::unique_ptr<PBitmap> bitmap = LoadThemePng(path, size);
  if (bitmap && !key.empty())
    KeepRenderedIcon(key.data(), key.size(), kRenderedIconThemePng, *bitmap);
  return bitmap;
}

}  // namespace

std::unique_ptr<PBitmap> ShellIcon(const char* path, uint32_t flags, float size_f) {
  const int32_t size = int32_t(size_f);
  if (!path || size <= 0) return nullptr;
  std::string name(path);
  if (name.rfind("#trash/", 0) == 0 || name.rfind("#trash\\", 0) == 0) name.erase(0, 7);
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::vector<std::pair<std::string, const char*>> candidates;
  if (flags & kEntryFolder) {
    candidates = {{"folder", "places"}, {"inode-directory", "mimetypes"}};
  } else {
    const std::string type = platform::MimeTypeForName(name.c_str());
    if (type.empty()) return nullptr;
    std::string icon = type;
    for (char& c : icon)
      if (c == '/') c = '-';
    candidates.push_back({icon, "mimetypes"});
    const std::string generic = platform::MimeGenericIconName(type);
    if (!generic.empty()) candidates.push_back({generic, "mimetypes"});
    candidates.push_back({type.substr(0, type.find('/')) + "-x-generic", "mimetypes"});
  }
  for (const auto& [icon, context] : candidates) {
    const std::string file = platform::IconThemeFile(icon, context, size);
    if (file.empty()) continue;
    if (std::unique_ptr<PBitmap> bitmap = StoredThemePng(file, size)) return bitmap;
  }
  return nullptr;
}
