/*
 * Opens faces, hands out shared fonts, and measures and draws text with them. A requested name
 * goes through the aliases to a family, then to the closest face by style flags, and becomes a
 * font in the live list. Measuring and drawing size the face, trim the glyph cache, take an entry
 * and walk the text glyph by glyph, or through the shaper where needed. The FreeType lock covers
 * faces, aliases and glyphs and is taken again by nested calls, so it has to be re-entrant. The
 * live lock covers the font list and comes second when both are held.
 */
#include "graphics/text/PFontManager.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>
#include <mutex>

#include "framework/storage/PFile.h"
#include "framework/support/PStringList.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/detail/EmbeddedFonts.h"
#include "graphics/text/detail/FallbackFaces.h"
#include "graphics/text/TextShaping.h"
#include "graphics/text/Utf8.h"

namespace {

constexpr float kResolution = 72;
constexpr int32_t kBaseSize = 12;
constexpr int32_t kFlatSign = 0x266D;

std::atomic<PFontManager*> gManager{nullptr};
std::atomic<int32_t> gManagerCount{0};
std::mutex gManagerMutex;

// Takes a lock unless it is bound to another thread; then the work runs
// without it, as the lock's binding asks.
class GuardUnlessBound {
 public:
  // The decision is made once and kept, so the destructor unlocks exactly when the constructor
  // locked, even if the binding changes in between.
  explicit GuardUnlessBound(PLock& lock) : fLock(lock), fTaken(!lock.IsBoundElsewhere()) {
    if (fTaken) fLock.Lock();
  }
  ~GuardUnlessBound() {
    if (fTaken) fLock.Unlock();
  }
  GuardUnlessBound(const GuardUnlessBound&) = delete;
  GuardUnlessBound& operator=(const GuardUnlessBound&) = delete;

 private:
  PLock& fLock;
  bool fTaken;
};

bool EndsWith(const char* text, const char* suffix) {
  const size_t n = std::strlen(text), m = std::strlen(suffix);
  return n >= m && std::memcmp(text + n - m, suffix, m) == 0;
}

const char* LeafOf(const char* path) {
  const char* leaf = path;
  for (const char* p = path; *p != 0; ++p)
    if (*p == '/' || *p == '\\') leaf = p + 1;
  return leaf;
}

// The ascent of a sized face in whole pixels. FreeType rounds the ascender up
// and the descender down, which makes a pixel-height font one pixel taller
// than asked; pixel heights therefore round the ascender to the nearest pixel
// and give the rest of the height to the descent.
int32_t SizedAscent(FT_Face face, float size) {
  if (size >= 0) return int32_t(face->size->metrics.ascender >> 6);
  // An ascender of 1030 in 1/64 pixel, about 16.09 pixels, gives (1030 + 32) >> 6 = 16, where
  // rounding up would give 17.
  return int32_t((FT_MulFix(face->ascender, face->size->metrics.y_scale) + 32) >> 6);
}

// The width is 0 for normal text, which FreeType takes as equal to the height. Size 12 gives 9
// when condensed and floor(6.5) = 6 at half width; condensed wins when both flags are set.
float CondensedWidth(float size, uint32_t flags) {
  if (flags & kFontCondensed) return std::floor(size * 0.75f + 0.5f);
  if (flags & kFontHalfWidth) return std::floor((size + 1) * 0.5f);
  return 0;
}

}  // namespace

// The limits apply to the magnitude and the sign is put back, because a negative size means a
// pixel height.
float ClampTextSize(float size) {
  const float magnitude = std::min(std::max(std::fabs(size), kMinTextSize), kMaxTextSize);
  return size < 0 ? -magnitude : magnitude;
}

// ---- PFont ----------------------------------------------------------------

void PFont::Release() {
  // Only the release that takes the count from 1 to 0 goes on. Its acquire-release order makes the
  // writes of the other owners visible before the font is deleted.
  if (fCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  // Lookups never retain a font whose count is 0, so nobody can revive it.
  PFontManager::UnregisterFont(this);
  delete this;
}

void PFont::Measure() {
  if (fAscent.load(std::memory_order_acquire) >= 0) return;
  // Two threads may ask at once: the second waits and finds the values.
  GuardUnlessBound hold(PFontManager::FreeTypeLock());
  if (fAscent.load(std::memory_order_acquire) >= 0) return;
  int32_t ascent = 0, descent = 0, gap = 0;
  PFontManager::GetMetrics(this, &ascent, &descent, &gap);
  fDescent = descent;
  fGap = gap < 2 ? 2 : gap;
  // This store has to come last: it publishes the two plain fields written above to readers that
  // skip the lock.
  fAscent.store(ascent, std::memory_order_release);
}

int32_t PFont::Ascent() {
  Measure();
  return fAscent.load(std::memory_order_acquire);
}

int32_t PFont::Descent() {
  Measure();
  return fDescent;
}

int32_t PFont::GetHeight(int32_t* ascent, int32_t* descender, int32_t* gap) {
  Measure();
  const int32_t a = fAscent.load(std::memory_order_acquire);
  if (ascent != nullptr) *ascent = a;
  // The descent is held as a positive number and handed out negated, while the sum below uses it
  // as stored.
  if (descender != nullptr) *descender = -fDescent;
  if (gap != nullptr) *gap = fGap;
  return a + fDescent + fGap;
}

void PFont::SetSize(float size, float width) {
  fSize = size;
  fWidth = width;
  fAscent.store(-1, std::memory_order_release);
}

// ---- lifetime and scale -----------------------------------------------------

PFontManager::PFontManager() {
  if (FT_Init_FreeType(&fLibrary) != 0) fLibrary = nullptr;
  fFallback = std::make_unique<FallbackFaces>(fLibrary);
  fShaper = std::make_unique<TextShaper>();
}

PFontManager::~PFontManager() {
  // The standard slots own one reference each. The global pointer is already null when Shutdown
  // deletes the manager, so Release skips the live list.
  for (PFont*& f : fStandard)
    if (f != nullptr) f->Release(), f = nullptr;
  // The shaper holds references to faces: it goes first.
  fShaper.reset();
  for (FontFace* face : fFaces) {
    if (face->face != nullptr) FT_Done_Face(face->face);
    delete face;
  }
  if (fSymbolFace != nullptr) FT_Done_Face(fSymbolFace);
  fFallback.reset();
  if (fLibrary != nullptr) FT_Done_FreeType(fLibrary);
}

PFontManager* PFontManager::Instance() {
  PFontManager* m = gManager.load(std::memory_order_acquire);
  if (m != nullptr) return m;
  std::lock_guard<std::mutex> hold(gManagerMutex);
  m = gManager.load(std::memory_order_relaxed);
  if (m == nullptr) {
    m = new PFontManager();
    gManager.store(m, std::memory_order_release);
  }
  return m;
}

void PFontManager::Init() {
  gManagerCount.fetch_add(1, std::memory_order_acq_rel);
  Instance();
}

void PFontManager::Shutdown() {
  if (gManagerCount.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  std::lock_guard<std::mutex> hold(gManagerMutex);
  // The pointer is cleared before the destructor runs. A font released in there reaches
  // UnregisterFont, which finds null and returns; calling Instance at that point would wait on the
  // mutex held here.
  delete gManager.exchange(nullptr, std::memory_order_acq_rel);
}

void PFontManager::SetSizeOffset(int32_t offset, int32_t multiplier) {
  PFontManager* m = Instance();
  m->fUserOffset = offset;
  m->fMultiplier = multiplier;
  // The offset is stored so that adding 12 gives the scaled base: offset 3 with multiplier 2 gives
  // 2 * 15 - 12 = 18, hence a base size of 30.
  m->fEffectiveOffset.store(multiplier <= 1 ? offset : multiplier * (offset + 12) - 12,
                            std::memory_order_relaxed);
}

int32_t PFontManager::EffectiveOffset() {
  PFontManager* m = gManager.load(std::memory_order_acquire);
  return m != nullptr ? m->fEffectiveOffset.load(std::memory_order_relaxed) : 0;
}

int32_t PFontManager::BaseSize() {
  return kBaseSize + EffectiveOffset();
}

int32_t PFontManager::ScaledFontSize(float factor) {
  const int32_t base = BaseSize();
  if (factor == 1.0f) return base;
  return int32_t(std::floor(base * factor + 0.5f));
}

float PFontManager::UIScale() {
  return float(BaseSize()) / kBaseSize;
}

float PFontManager::PixelsToPoints(float pixels) {
  return pixels * 72 / kResolution;
}

PLock& PFontManager::FreeTypeLock() {
  return Instance()->fFreeTypeLock;
}

int64_t PFontManager::GlyphCacheBytes() {
  PFontManager* m = Instance();
  PAutoLock hold(m->fFreeTypeLock);
  return m->fGlyphs.StoredBytes();
}

void PFontManager::SetGlyphCacheLimit(int64_t bytes) {
  PFontManager* m = Instance();
  PAutoLock hold(m->fFreeTypeLock);
  m->fGlyphs.SetLimit(bytes);
}

int32_t PFontManager::FallbackFaceCount() {
  PFontManager* m = Instance();
  PAutoLock hold(m->fFreeTypeLock);
  return m->fFallback->LoadedCount();
}

int32_t PFontManager::LiveFontCount() {
  PFontManager* m = Instance();
  PAutoLock hold(m->fLiveLock);
  return int32_t(m->fLive.size());
}

// ---- faces --------------------------------------------------------------------

void PFontManager::LoadBuiltinFaces() {
  PFontManager* m = Instance();
  PAutoLock hold(m->fFreeTypeLock);
  if (m->fBuiltinLoaded || m->fLibrary == nullptr) return;
  m->fBuiltinLoaded = true;
  struct Builtin {
    EmbeddedFontId id;
    uint32_t flags;
  };
  static const Builtin kFaces[] = {
      {EmbeddedFontId::kRobotoRegular, 0},    {EmbeddedFontId::kRobotoItalic, 0x2},
      {EmbeddedFontId::kRobotoBold, 0x1},     {EmbeddedFontId::kRobotoBoldItalic, 0x3},
      {EmbeddedFontId::kRobotoMedium, 0x100}, {EmbeddedFontId::kRobotoMediumItalic, 0x102},
      {EmbeddedFontId::kRobotoLight, 0x200},  {EmbeddedFontId::kRobotoLightItalic, 0x202},
  };
  for (const Builtin& b : kFaces) {
    const EmbeddedFont data = GetEmbeddedFont(b.id);
    if (data.data == nullptr) continue;
    auto* entry = new FontFace;
    // Every interface face answers to one family name, whatever its file says.
    entry->family = "Roboto";
    entry->style_flags = b.flags;
    entry->builtin = int32_t(b.id);
    // The regular face is opened at once because GlyphFor draws missing glyphs from it directly;
    // the others wait until a lookup calls OpenedFace on them.
    if (b.id == EmbeddedFontId::kRobotoRegular) {
      m->fRegularFace = m->OpenedFace(entry);
      if (m->fRegularFace == nullptr) {
        delete entry;
        continue;
      }
    }
    m->fFaces.push_back(entry);
  }
}

FT_Face PFontManager::OpenedFace(FontFace* entry) {
  if (entry->face != nullptr || entry->builtin < 0) return entry->face;
  const EmbeddedFont data = GetEmbeddedFont(EmbeddedFontId(entry->builtin));
  // Tried once: a face that does not open is passed over from then on.
  entry->builtin = -1;
  FT_Face face = nullptr;
  // FreeType reads from this memory for as long as the face lives and does not copy it; the
  // embedded bytes last as long as the program.
  if (data.data == nullptr || fLibrary == nullptr ||
      FT_New_Memory_Face(fLibrary, data.data, FT_Long(data.size), 0, &face) != 0)
    return nullptr;
  entry->style_name = face->style_name != nullptr ? face->style_name : "";
  entry->face = face;
  return face;
}

FT_Face PFontManager::SymbolFace() {
  if (!fSymbolTried && fLibrary != nullptr) {
    fSymbolTried = true;
    const EmbeddedFont data = GetEmbeddedFont(EmbeddedFontId::kSymbol);
    if (data.data == nullptr ||
        FT_New_Memory_Face(fLibrary, data.data, FT_Long(data.size), 0, &fSymbolFace) != 0)
      fSymbolFace = nullptr;
  }
  return fSymbolFace;
}

const FontAlias* PFontManager::FindAlias(const char* name) const {
  for (const FontAlias& a : fAliases)
    if (!(a.name != name)) return &a;
  return nullptr;
}

FontFace* PFontManager::OpenFontFileLocked(const char* path) {
  if (fLibrary == nullptr || path == nullptr) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(fLibrary, path, 0, &face) != 0) return nullptr;
  uint32_t flags = 0;
  if (face->style_flags & FT_STYLE_FLAG_BOLD) flags |= 0x1;
  if (face->style_flags & FT_STYLE_FLAG_ITALIC) flags |= 0x2;
  const char* style = face->style_name != nullptr ? face->style_name : "";
  static const struct {
    const char* upper;
    const char* lower;
    uint32_t flag;
  } kWords[] = {{"Black", "black", 0x80},  {"Bold", "bold", 0x1},   {"Medium", "medium", 0x100},
                {"Light", "light", 0x200}, {"Thin", "thin", 0x400}, {"Italic", "italic", 0x2},
                {"Obliq", "obliq", 0x2}};
  // The flags gather both sources: a style named "Medium Italic" gives 0x102. The match is by part
  // of a word, so "SemiBold" counts as bold.
  for (const auto& w : kWords)
    if (std::strstr(style, w.upper) != nullptr || std::strstr(style, w.lower) != nullptr)
      flags |= w.flag;
  auto* entry = new FontFace;
  entry->family = face->family_name != nullptr ? face->family_name : "";
  entry->style_name = style;
  entry->style_flags = flags;
  entry->face = face;
  entry->path = path;
  fFaces.push_back(entry);
  return entry;
}

FontFace* PFontManager::OpenFontFile(const char* path) {
  PFontManager* m = Instance();
  PAutoLock hold(m->fFreeTypeLock);
  return m->OpenFontFileLocked(path);
}

FontFace* PFontManager::OpenFontFiles(const char* folder, const char* pattern) {
  PFontManager* m = Instance();
  PAutoLock hold(m->fFreeTypeLock);
  PFile dir(folder, kFileRead);
  if (!dir.IsDirectory()) return nullptr;
  PStringList* files = dir.GetFileList(pattern, true);
  FontFace* first = nullptr;
  for (int32_t i = 0; files != nullptr && i < files->CountItems(); ++i) {
    FontFace* f = m->OpenFontFileLocked(files->ItemAt(i)->Text());
    if (first == nullptr) first = f;
  }
  delete files;
  return first;
}

void PFontManager::AddFontFile(const char* name, const char* target) {
  if (name == nullptr || target == nullptr) return;
  PFontManager* m = Instance();
  GuardUnlessBound hold(m->fFreeTypeLock);
  FontAlias* alias = nullptr;
  for (FontAlias& a : m->fAliases)
    if (!(a.name != name)) alias = &a;
  if (alias == nullptr) {
    m->fAliases.push_back(FontAlias{name, "", ""});
    alias = &m->fAliases.back();
  }
  // A backslash, a star or a font extension makes the target a file; a forward slash alone does
  // not. The extension must be all lower or all upper case, so "a.Ttf" counts as a family name.
  const bool is_file = std::strchr(target, '\\') != nullptr ||
                       std::strchr(target, '*') != nullptr || EndsWith(target, ".ttf") ||
                       EndsWith(target, ".TTF") || EndsWith(target, ".otf") ||
                       EndsWith(target, ".OTF");
  if (!is_file) {
    alias->family = target;
    alias->path = "";
    return;
  }
  alias->path = target;
  alias->family = "";
  const char* leaf = LeafOf(target);
  for (FontFace* f : m->fFaces)
    if (f->path.Length() != 0 && std::strcmp(LeafOf(f->path.Text()), leaf) == 0) {
      alias->family = f->family;
      return;
    }
  PString folder;
  // For "fonts/Ab*.ttf" the folder keeps its separator, "fonts/", and the leaf "Ab*.ttf" becomes
  // the pattern for the listing.
  folder.SetToLength(target, int32_t(leaf - target));
  if (folder.Length() == 0) folder = ".";
  PString family;
  PFile dir(folder.Text(), kFileRead);
  if (dir.IsDirectory()) {
    PStringList* files = dir.GetFileList(leaf, true);
    for (int32_t i = 0; files != nullptr && i < files->CountItems(); ++i) {
      FontFace* f = m->OpenFontFileLocked(files->ItemAt(i)->Text());
      // The first face that opens names the family; the others are loaded all the same, so their
      // styles can be found.
      if (f != nullptr && family.Length() == 0) family = f->family;
    }
    delete files;
  }
  // Pushing faces may not move aliases, but look the alias up again anyway:
  // the list of aliases is what the caller may have grown meanwhile.
  for (FontAlias& a : m->fAliases)
    if (!(a.name != name)) alias = &a;
  // With no usable file the name falls back to the system family, or stays empty when there is no
  // such alias.
  if (family.Length() == 0) {
    if (const FontAlias* system = m->FindAlias("system")) family = system->family;
  }
  alias->family = family;
}

// Wants the exact flags and takes the first match in loading order. A built-in face is opened only
// now, and one that fails to open lets the search go on.
FT_Face PFontManager::SearchFamily(const PString& family, uint32_t flags) {
  for (FontFace* f : fFaces)
    if (f->style_flags == flags && !(f->family != family))
      if (FT_Face face = OpenedFace(f)) return face;
  return nullptr;
}

// Tries the exact flags, then plainer ones, then any face of the family, then the system family
// and at last the first face loaded. Each step works only while nothing was found, and current
// carries the reduced flags from one step to the next.
FT_Face PFontManager::FindFaceLocked(const char* name, uint32_t flags) {
  if (name == nullptr) name = "system";
  const FontAlias* alias = FindAlias(name);
  const PString family = alias != nullptr ? alias->family : PString(name);
  FT_Face found = SearchFamily(family, flags);
  uint32_t current = flags & ~0x7cu;
  if (found == nullptr) found = SearchFamily(family, current);
  if (found == nullptr && (current & 0x80)) {
    // Black turns into bold and italic is kept: 0x82 becomes 0x3. If that fails, the next step
    // drops the weight and tries 0x2.
    current = (flags & ~0x7fcu) | 0x1;
    found = SearchFamily(family, current);
  }
  if (found == nullptr && (current & 0x1)) {
    current &= ~0x781u;
    found = SearchFamily(family, current);
  }
  if (found == nullptr && (current & 0x400)) {
    // A thin italic, 0x402, becomes the light italic 0x202, and the light step below then reduces
    // it to 0x2.
    current = (current & ~0x581u) | 0x200;
    found = SearchFamily(family, current);
  }
  if (found == nullptr && (current & 0x200)) {
    current &= ~0x781u;
    found = SearchFamily(family, current);
  }
  if (found == nullptr && (current & 0x100)) {
    current &= ~0x781u;
    found = SearchFamily(family, current);
  }
  if (found == nullptr) {
    current &= ~0x3u;
    found = SearchFamily(family, current);
  }
  if (found == nullptr) found = SearchFamily(family, 0);
  if (found == nullptr)
    for (FontFace* f : fFaces)
      if (!(f->family != family) && (found = OpenedFace(f)) != nullptr) break;
  if (found != nullptr) return found;
  const FontAlias* system = FindAlias("system");
  // Comparing families stops the recursion: the inner call resolves to the system family itself
  // and does not come back here.
  if (system != nullptr && system->family != family) {
    found = FindFaceLocked("system", flags);
    if (found == nullptr) found = FindFaceLocked("system", 0);
  }
  if (found == nullptr && !fFaces.empty()) found = OpenedFace(fFaces.front());
  return found;
}

FT_Face PFontManager::FindFace(const char* name, uint32_t flags) {
  PFontManager* m = Instance();
  GuardUnlessBound hold(m->fFreeTypeLock);
  return m->FindFaceLocked(name, flags);
}

FontFace* PFontManager::FindFaceEntry(FT_Face face) {
  PFontManager* m = Instance();
  GuardUnlessBound hold(m->fFreeTypeLock);
  for (FontFace* f : m->fFaces)
    if (f->face == face) return f;
  return nullptr;
}

const char* PFontManager::ChordFontFamily() {
  PFontManager* m = Instance();
  GuardUnlessBound hold(m->fFreeTypeLock);
  if (const FontAlias* a = m->FindAlias("chord")) return a->family.Text();
  if (const FontAlias* a = m->FindAlias("system")) return a->family.Text();
  return nullptr;
}

// ---- fonts --------------------------------------------------------------------

PFont* PFontManager::FontByName(const char* name, uint32_t flags, float size, int32_t rotation) {
  PFontManager* m = Instance();
  GuardUnlessBound hold(m->fFreeTypeLock);
  return m->FontByNameLocked(name, flags, size, rotation);
}

// Answers a font with one reference for the caller, or null when no face is found. Names beginning
// with "system" may carry a suffix that changes the size or the search flags; the font keeps the
// full name, since later requests are compared with that.
PFont* PFontManager::FontByNameLocked(const char* name, uint32_t flags, float size,
                                      int32_t rotation) {
  const int32_t offset = fEffectiveOffset.load(std::memory_order_relaxed);
  if (name == nullptr) name = "system";
  if (size == 0) size = float(kBaseSize + offset);
  const char* search_name = name;
  uint32_t search_flags = flags;
  uint32_t stored_flags = flags;
  if (std::strncmp(name, "system", 6) == 0) {
    const char* rest = name + 6;
    static const char* const kFixed[] = {"-6",  "-5",  "-4",  "-3",  "-2", "-1", "+1",
                                         "+2",  "+3",  "+4",  "+5",  "+6", "+7", "+8",
                                         "+10", "+12", "+16", "+20", "+24"};
    if (std::strcmp(rest, "+0") == 0) {
      search_name = "system";
      size = float(kBaseSize + offset);
    } else if (std::strcmp(rest, "cond") == 0) {
      search_name = "system", search_flags |= kFontCondensed;
    } else if (std::strcmp(rest, "nonaa") == 0) {
      // The flag is stored on the font as well, unlike those of the other suffixes, which only
      // steer the search and the width.
      search_name = "system", search_flags |= kFontNoAntialias, stored_flags |= kFontNoAntialias;
    } else if (std::strcmp(rest, "bold") == 0) {
      search_name = "system", search_flags |= kFontBold;
    } else if (std::strcmp(rest, "medium") == 0) {
      search_name = "system", search_flags |= kFontMedium;
    } else if (std::strcmp(rest, "fixed") == 0) {
      search_name = "system";
    } else {
      for (const char* fixed : kFixed)
        if (std::strcmp(rest, fixed) == 0) {
          search_name = "system";
          // A numbered suffix is counted from 12 and leaves the offset out: "system+4" is 16 at
          // any offset, while "system+0" follows it. A size passed in is overridden.
          size = float(kBaseSize + std::atoi(fixed));
          break;
        }
    }
  }
  const float width = CondensedWidth(size, search_flags);

  // When the live lock is bound to another thread the list is neither read nor changed, so the
  // font made here is not shared.
  const bool listed = !fLiveLock.IsBoundElsewhere();
  if (listed) {
    PAutoLock live(fLiveLock);
    for (PFont* f : fLive) {
      // The offset stamp is part of the key: a font made under another offset is not handed out
      // again, even at equal size.
      if (f->fFlags != stored_flags || f->fSize != size || f->fWidth != width ||
          f->fRotation != rotation || f->fSizeOffsetStamp != offset || f->fName != name)
        continue;
      // Retain only a living font: one whose count already reached 0 is being
      // destroyed by its last releaser.
      int32_t count = f->fCount.load(std::memory_order_relaxed);
      // A failed exchange reloads count, so the loop ends either with a reference gained or with 0
      // seen.
      while (count > 0 &&
             !f->fCount.compare_exchange_weak(count, count + 1, std::memory_order_acq_rel))
        ;
      if (count > 0) return f;
    }
  }
  FT_Face face = FindFaceLocked(search_name, search_flags);
  if (face == nullptr) return nullptr;
  auto* font = new PFont();
  font->fFace = face;
  font->fName = name;
  font->fFlags = stored_flags;
  font->fSize = size;
  font->fWidth = width;
  font->fRotation = rotation;
  font->fSizeOffsetStamp = offset;
  if (listed) {
    PAutoLock live(fLiveLock);
    // The list holds no reference of its own, so being listed does not keep a font alive.
    fLive.push_back(font);
  }
  return font;
}

void PFontManager::UnregisterFont(PFont* font) {
  PFontManager* m = gManager.load(std::memory_order_acquire);
  if (m == nullptr || m->fLiveLock.IsBoundElsewhere()) return;
  PAutoLock live(m->fLiveLock);
  if (font->ReferenceCount() != 0) return;
  // The entry has to go before Release deletes the font, as lookups read the fields of the fonts
  // listed.
  for (size_t i = 0; i < m->fLive.size(); ++i)
    if (m->fLive[i] == font) {
      m->fLive.erase(m->fLive.begin() + ptrdiff_t(i));
      return;
    }
}

// Keeps one font per slot with a reference of its own and adds one for the caller. A slot made at
// another size offset is released and asked for again.
PFont* PFontManager::StandardFont(int32_t which) {
  PAutoLock hold(fFreeTypeLock);
  const int32_t offset = fEffectiveOffset.load(std::memory_order_relaxed);
  PFont*& slot = fStandard[which];
  if (slot != nullptr && fStandardStamp[which] != offset) {
    slot->Release();
    slot = nullptr;
  }
  if (slot == nullptr) {
    switch (which) {
      case 0:
        slot = FontByNameLocked("system", 0, float(kBaseSize + offset), 0);
        break;
      case 1:
        slot = FontByNameLocked("systembold", 0, 0, 0);
        break;
      case 2:
        slot = FontByNameLocked("systemmedium", 0, 0, 0);
        break;
      default: {
        // The line height less 4 becomes a pixel size: a line of 21 gives -17. LineHeight asks for
        // the default font, slot 0, whose case does not call LineHeight, so the nesting ends
        // there; the lock is taken again on the way.
        const float pixels = std::trunc(LineHeight(nullptr, nullptr) - 4);
        slot = FontByNameLocked("system", which == 3 ? 0u : uint32_t(kFontMedium), -pixels, 0);
        break;
      }
    }
    fStandardStamp[which] = offset;
  }
  if (slot != nullptr) slot->Retain();
  return slot;
}

PFont* PFontManager::DefaultFont() {
  return Instance()->StandardFont(0);
}
PFont* PFontManager::BoldFont() {
  return Instance()->StandardFont(1);
}
PFont* PFontManager::MediumFont() {
  return Instance()->StandardFont(2);
}
PFont* PFontManager::CompactFont() {
  return Instance()->StandardFont(3);
}
PFont* PFontManager::CompactMediumFont() {
  return Instance()->StandardFont(4);
}

PFont* PFontManager::FontForPixelHeight(int32_t pixels, const char* name, uint32_t flags) {
  return FontByName(name, flags, float(-pixels), 0);
}

// Starts at the size equal to the box height and steps by one: up while the text is smaller than
// the box, down while it is too large. The previous font is released before the next is requested,
// so one reference is left for the caller.
PFont* PFontManager::FitStringFont(const char* text, int32_t maxWidth, int32_t maxHeight,
                                   const char* name, uint32_t flags) {
  int32_t s = int32_t(std::floor(maxHeight * 72.0f / kResolution));
  const int32_t length = text != nullptr ? int32_t(std::strlen(text)) : 0;
  int32_t w = 0, h = 0;
  PFont* font = FontByName(name, flags, float(s), 0);
  if (font == nullptr) return nullptr;
  MeasureString(text, length, font, &w, &h);
  if (h < maxHeight && w < maxWidth) {
    while (w < maxWidth) {
      font->Release();
      ++s;
      font = FontByName(name, flags, float(s), 0);
      if (font == nullptr) return nullptr;
      MeasureString(text, length, font, &w, &h);
      // The height ends the growth as well, so an empty text, whose width stays 0, still stops.
      if (h >= maxHeight) break;
    }
    if (h > maxHeight || w > maxWidth) {
      font->Release();
      // Size s went over, and s - 1 was measured inside the box on the step before.
      return FontByName(name, flags, float(s - 1), 0);
    }
    return font;
  }
  // Shrinking ends at size 1 even when the text is still too large.
  while ((h > maxHeight || w > maxWidth) && s > 1) {
    font->Release();
    --s;
    font = FontByName(name, flags, float(s), 0);
    if (font == nullptr) return nullptr;
    MeasureString(text, length, font, &w, &h);
  }
  return font;
}

// A changed multiplier scales the present size by the ratio and ignores the offset. With the same
// multiplier the size becomes the base size for the offset, whatever it was, and the width keeps
// its proportion: 12 by 9 at offset 4 and multiplier 1 becomes 16 by 12. A change from multiplier
// 0 leaves both alone, as there is no ratio.
void RescaleFont(PFont* font, int32_t oldMultiplier, int32_t newMultiplier, int32_t offset) {
  if (font == nullptr) return;
  float size = font->Size(), width = font->Width();
  if (oldMultiplier != newMultiplier) {
    if (oldMultiplier == 1 && newMultiplier == 2) {
      size *= 2, width *= 2;
    } else if (oldMultiplier == 2 && newMultiplier == 1) {
      size *= 0.5f, width *= 0.5f;
    } else if (oldMultiplier != 0) {
      const float f = float(newMultiplier) / float(oldMultiplier);
      size *= f, width *= f;
    }
  } else if (offset >= -99) {
    const float old_size = size;
    size = float((offset + kBaseSize) * newMultiplier);
    if (old_size != 0) width = width / old_size * size;
  }
  font->SetSize(size, width);
}

void PFontManager::SetSizeOffsetAndRescale(int32_t multiplier, int32_t offset) {
  PFontManager* m = Instance();
  if (m->fFreeTypeLock.IsBoundElsewhere()) return;
  PAutoLock hold(m->fFreeTypeLock);
  // An offset below -99 means that the user's present one is kept.
  int32_t new_offset = offset < -99 ? m->fUserOffset : offset;
  // Nothing is rescaled when neither value is to change. The fonts need the old multiplier, so
  // this comes before SetSizeOffset stores the new one.
  if (!(multiplier == m->fMultiplier && offset < -99)) {
    PAutoLock live(m->fLiveLock);
    for (PFont* f : m->fLive) RescaleFont(f, m->fMultiplier, multiplier, offset);
  }
  SetSizeOffset(new_offset, multiplier);
  m->fDefaultLineHeight = 0;
  m->fDefaultBaseline = 0;
  // This stamp stands for no real offset, so StandardFont replaces each slot on its next request.
  for (int32_t& stamp : m->fStandardStamp) stamp = INT32_MIN;
}

// ---- measuring and drawing ----------------------------------------------------

void PFontManager::ApplySize(FT_Face face, float size, float width) {
  for (FaceSize& s : fFaceSizes)
    if (s.face == face) {
      if (s.size == size && s.width == width) return;
      s.size = size, s.width = width;
      goto apply;
    }
  fFaceSizes.push_back(FaceSize{face, size, width});
apply:
  // FreeType holds a glyph's whole image: sizes past what a screen shows
  // would make it allocate gigabytes.
  if (std::fabs(size) > kMaxTextSize) size = ClampTextSize(size);
  if (std::fabs(width) > kMaxTextSize) width = ClampTextSize(width);
  if (size >= 0) {
    FT_Set_Char_Size(face, FT_F26Dot6(width * 64), FT_F26Dot6(size * 64), 72, 72);
  } else {
    FT_Size_RequestRec request{};
    // This request type measures the height from ascender to descender instead of by the em
    // square, so size -20 asks for ascent and descent of 20 pixels together.
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.width = FT_Long(-std::trunc(width) * 64);
    request.height = FT_Long(-std::trunc(size) * 64);
    FT_Request_Size(face, &request);
  }
}

void PFontManager::GetMetrics(PFont* font, int32_t* ascent, int32_t* descent, int32_t* gap) {
  PFontManager* m = Instance();
  GuardUnlessBound hold(m->fFreeTypeLock);
  int32_t a = 0, d = 0, g = 0;
  if (font != nullptr && font->Face() != nullptr) {
    m->ApplySize(font->Face(), font->Size(), font->Width());
    const FT_Size_Metrics& metrics = font->Face()->size->metrics;
    a = SizedAscent(font->Face(), font->Size());
    // The descent is made positive. For a pixel height it is whatever the ascent leaves: size -20
    // with an ascent of 16 gives 4, so the two add up to the height.
    d = font->Size() >= 0 ? -int32_t(metrics.descender >> 6)
                          : int32_t(-std::trunc(font->Size())) - a;
    // The descender is negative, so this is the line height less descent and ascent: in pixels, 18
    // + (-4) - 12 leaves a gap of 2.
    g = int32_t((metrics.height + metrics.descender - metrics.ascender) >> 6);
    if (g < 0) g = 0;
  }
  if (ascent != nullptr) *ascent = a;
  if (descent != nullptr) *descent = d;
  if (gap != nullptr) *gap = g;
}

// Looks in the table first and otherwise renders from the font's own face, the symbol face, a
// fallback face or the regular face, in that order. The glyph is filed under its code in the
// font's own entry, whichever face drew it, so the search is not repeated for a stored glyph.
const CachedGlyph* PFontManager::GlyphFor(GlyphCache::Entry* entry, PFont* font, int32_t code) {
  if (code == '\t') code = ' ';
  if (const CachedGlyph* g = entry->table.Find(code)) return g;
  FT_Face face = font->Face();
  ApplySize(face, font->Size(), font->Width());
  // Taken from the font's own face even if another one draws the glyph, so that all stand on the
  // same baseline.
  const int32_t ascender = SizedAscent(face, font->Size());
  FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
  if (index == 0) {
    if (FT_Face symbol = SymbolFace()) {
      // The flat sign keeps its natural width: condensing makes it unreadable.
      ApplySize(symbol, font->Size(), code == kFlatSign ? 0 : font->Width());
      index = FT_Get_Char_Index(symbol, FT_ULong(code));
      if (index != 0) face = symbol;
    }
    if (index == 0) {
      if (FT_Face fallback = fFallback->FaceFor(code)) {
        ApplySize(fallback, font->Size(), font->Width());
        index = FT_Get_Char_Index(fallback, FT_ULong(code));
        if (index != 0) face = fallback;
      }
    }
    // Index 0 is a font's missing-glyph image; it is drawn from the regular face when there is
    // one.
    if (index == 0 && fRegularFace != nullptr) {
      face = fRegularFace;
      ApplySize(face, font->Size(), font->Width());
    }
  }
  return RenderGlyph(entry, face, index, code, ascender);
}

const CachedGlyph* PFontManager::RenderGlyph(GlyphCache::Entry* entry, FT_Face face, uint32_t index,
                                             int32_t key, int32_t ascender) {
  // A failure is not stored, so the glyph is tried again on its next use.
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return nullptr;
  if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return nullptr;
  const FT_GlyphSlot slot = face->glyph;
  CachedGlyph glyph;
  glyph.code = key;
  // Advances come in 1/64 pixel and are rounded down to whole pixels here: 463 gives 7.
  glyph.advance_x = int16_t(slot->advance.x >> 6);
  glyph.advance_y = int16_t(slot->advance.y >> 6);
  glyph.left_bearing = slot->bitmap_left;
  // FreeType counts bitmap_top upward from the baseline, so this is the distance down from the
  // ascender line: 12 - 9 = 3 rows.
  glyph.top_offset = ascender - slot->bitmap_top;
  glyph.width = int32_t(slot->bitmap.width);
  glyph.rows = int32_t(slot->bitmap.rows);
  // Other pixel modes do not hold 8-bit coverage; the glyph keeps its advance and loses its image.
  if (slot->bitmap.pixel_mode != FT_PIXEL_MODE_GRAY) glyph.width = glyph.rows = 0;
  return fGlyphs.Add(entry, glyph, slot->bitmap.buffer, slot->bitmap.pitch);
}

// Follows the same order of faces as GlyphFor, but sizes and renders nothing. When no face has the
// code, the font's own is answered.
FT_Face PFontManager::FaceFor(PFont* font, int32_t code) {
  FT_Face face = font->Face();
  if (FT_Get_Char_Index(face, FT_ULong(code)) != 0) return face;
  if (FT_Face symbol = SymbolFace())
    if (FT_Get_Char_Index(symbol, FT_ULong(code)) != 0) return symbol;
  if (FT_Face fallback = fFallback->FaceFor(code)) return fallback;
  return face;
}

const CachedGlyph* PFontManager::ShapedGlyphFor(PFont* font, FT_Face face, uint32_t index) {
  // Glyph indexes are kept apart from code points (which end at 0x10FFFF).
  constexpr int32_t kGlyphIndexKey = 0x40000000;
  GlyphCache::Entry* entry = fGlyphs.FindOrAddEntry(face, font->Width(), font->Size());
  const int32_t key = kGlyphIndexKey | int32_t(index & 0x3fffffff);
  if (const CachedGlyph* g = entry->table.Find(key)) return g;
  ApplySize(face, font->Size(), font->Width());
  // Placed from the baseline: the entry may serve fonts of other ascents.
  return RenderGlyph(entry, face, index, key, 0);
}

// Measures a shaped line, and draws it too when a bitmap is given; the answer is the width in
// whole pixels. Items that are plain codes take the path of GlyphFor with its whole-pixel advance,
// while the others are placed by the shaper's offsets and advances in 1/64 pixel.
int32_t PFontManager::ShapedLine(const char* text, int32_t length, PFont* font,
                                 GlyphCache::Entry* entry, PBitmap* bitmap, float left, float top,
                                 uint32_t color) {
  ShapingFaces faces;
  faces.face_for = [this, font](int32_t code) { return FaceFor(font, code); };
  faces.apply_size = [this, font](FT_Face face) { ApplySize(face, font->Size(), font->Width()); };
  std::vector<ShapedItem> items;
  fShaper->ShapeLine(text, length, faces, &items);
  ApplySize(font->Face(), font->Size(), font->Width());
  const int32_t ascender = SizedAscent(font->Face(), font->Size());
  int64_t pen = 0;  // 26.6 pixels
  PBitmap mask;
  for (const ShapedItem& item : items) {
    const CachedGlyph* g = nullptr;
    int64_t x = pen, y = 0;
    if (item.kind == ShapedItem::kCode) {
      g = GlyphFor(entry, font, item.code);
      if (g != nullptr) pen += int64_t(g->advance_x) * 64;
    } else {
      g = ShapedGlyphFor(font, item.face, item.index);
      x += item.x_offset;
      // Shaped glyphs are stored relative to the baseline, so the ascender is added here; a
      // positive offset moves the glyph up and is subtracted, as y runs downward. Code glyphs have
      // the ascender in their top offset already, hence their 0.
      y = ascender * 64 - item.y_offset;
      pen += item.advance;
    }
    // The pen has moved by now, so blanks and measuring still count toward the width.
    if (g == nullptr || bitmap == nullptr || g->pixels == nullptr) continue;
    // Adding 32 rounds to the nearest pixel: a pen at 100, or 1.56 pixels, draws at 2. The pen
    // itself keeps its fraction, so rounding errors do not add up.
    const float gx = left + float(((x + 32) >> 6) + g->left_bearing);
    const float gy = top + float(((y + 32) >> 6) + g->top_offset);
    mask.CreateWithPixels(PRect(0, 0, float(g->width), float(g->rows)), 1,
                          const_cast<uint8_t*>(g->pixels));
    DrawMask(*bitmap, mask, PRect(gx, gy, gx + float(g->width), gy + float(g->rows)), color);
  }
  return int32_t((pen + 32) >> 6);
}

void PFontManager::MeasureLocked(const char* text, int32_t length, PFont* font, int32_t* width,
                                 int32_t* height) {
  int32_t w = 0, h = 0;
  if (font != nullptr && font->Face() != nullptr) {
    ApplySize(font->Face(), font->Size(), font->Width());
    // The height is that of the font's line, not of these characters, and is given for empty text
    // too.
    h = int32_t(font->Face()->size->metrics.height >> 6);
    if (text != nullptr && length > 0) {
      // The cache is trimmed before the entry is fetched; doing it further down would leave the
      // entry dangling.
      fGlyphs.TrimIfFull();
      GlyphCache::Entry* entry = fGlyphs.FindOrAddEntry(font->Face(), font->Width(), font->Size());
      if (NeedsShaping(text, length)) {
        w = ShapedLine(text, length, font, entry, nullptr, 0, 0, 0);
      } else {
        const char* p = text;
        const char* end = text + length;
        for (int32_t code; (code = Utf8Decode(&p, end)) != 0;)
          if (const CachedGlyph* g = GlyphFor(entry, font, code)) w += g->advance_x;
      }
    }
  }
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
}

void PFontManager::MeasureString(const char* text, int32_t length, PFont* font, int32_t* width,
                                 int32_t* height) {
  PFontManager* m = Instance();
  GuardUnlessBound hold(m->fFreeTypeLock);
  m->MeasureLocked(text, length, font, width, height);
}

int32_t PFontManager::StringWidth(const char* text, int32_t* width, int32_t* height, PFont* font) {
  PFontRef fallback(font == nullptr ? DefaultFont() : nullptr);
  if (font == nullptr) font = fallback.Get();
  int32_t w = 0, h = 0;
  MeasureString(text, text != nullptr ? int32_t(std::strlen(text)) : 0, font, &w, &h);
  if (width != nullptr) *width = w;
  if (height != nullptr) *height = h;
  return w;
}

// Adds 35 percent of leading, rounded down, and splits the space around the text evenly. Ascent
// 11, descent 3 and gap 2 make 16, plus 5 gives a line of 21; the text then starts floor((21 - 14)
// / 2) = 3 pixels down, which is the value written to baseline.
float PFontManager::LineHeightFor(int32_t ascent, int32_t descent, int32_t gap, float* baseline) {
  const float h = float(ascent + descent + gap);
  const float line = h + std::floor(0.35f * h);
  if (baseline != nullptr) *baseline = std::floor((line - float(ascent) - float(descent)) * 0.5f);
  return line;
}

float PFontManager::LineHeight(float* baseline, PFont* font) {
  if (font == nullptr) {
    PFontManager* m = Instance();
    PAutoLock hold(m->fFreeTypeLock);
    if (m->fDefaultLineHeight == 0) {
      PFontRef def(DefaultFont());
      if (!def) return 0;
      int32_t a = 0, d = 0, g = 0;
      def->GetHeight(&a, &d, &g);
      m->fDefaultLineHeight = LineHeightFor(a, -d, g, &m->fDefaultBaseline);
    }
    if (baseline != nullptr) *baseline = m->fDefaultBaseline;
    return m->fDefaultLineHeight;
  }
  int32_t a = 0, d = 0, g = 0;
  font->GetHeight(&a, &d, &g);
  return LineHeightFor(a, -d, g, baseline);
}

float PFontManager::TextHeight(PFont* font) {
  if (font == nullptr) {
    PFontManager* m = Instance();
    PAutoLock hold(m->fFreeTypeLock);
    if (m->fDefaultTextHeight <= 0) {
      PFontRef def(DefaultFont());
      int32_t h = 0;
      MeasureString("TgMj", 4, def.Get(), nullptr, &h);
      // A height of 0 means there was no font to measure; it is not stored, and this call answers
      // 1.
      if (h > 0) m->fDefaultTextHeight = float(h + 1);
      return float(h + 1);
    }
    return m->fDefaultTextHeight;
  }
  int32_t h = 0;
  MeasureString("TgMj", 4, font, nullptr, &h);
  return float(h + 1);
}

float PFontManager::TextHeightWithGap(PFont* font) {
  if (font == nullptr) {
    PFontRef def(DefaultFont());
    int32_t gap = 0;
    if (def) def->GetHeight(nullptr, nullptr, &gap);
    return float(gap) + TextHeight(nullptr);
  }
  int32_t gap = 0;
  font->GetHeight(nullptr, nullptr, &gap);
  return float(gap) + TextHeight(font);
}

// The point x, y is the top left of the text, not its baseline, since each glyph's top offset is
// counted from the ascender line. The box only decides whether to draw at all; glyphs are not cut
// to it.
void PFontManager::DrawString(const char* text, int32_t length, PFont* font, int32_t boxWidth,
                              int32_t boxHeight, uint32_t color, PBitmap& bitmap, float x,
                              float y) {
  if (text == nullptr || length <= 0 || font == nullptr || font->Face() == nullptr) return;
  if (bitmap.pixels == nullptr || bitmap.bytes_per_pixel != 4) return;
  const PRect box(x, y, x + float(boxWidth), y + float(boxHeight));
  const PRect bounds = bitmap.Bounds();
  if (box.right <= bounds.left || box.left >= bounds.right || box.bottom <= bounds.top ||
      box.top >= bounds.bottom)
    return;
  PFontManager* m = Instance();
  GuardUnlessBound hold(m->fFreeTypeLock);
  m->fGlyphs.TrimIfFull();
  GlyphCache::Entry* entry = m->fGlyphs.FindOrAddEntry(font->Face(), font->Width(), font->Size());
  const float left = std::floor(x), top = std::floor(y);
  if (NeedsShaping(text, length)) {
    m->ShapedLine(text, length, font, entry, &bitmap, left, top, color);
    return;
  }
  int32_t pen_x = 0, pen_y = 0;
  const char* p = text;
  const char* end = text + length;
  PBitmap mask;
  for (int32_t code; (code = Utf8Decode(&p, end)) != 0;) {
    const CachedGlyph* g = m->GlyphFor(entry, font, code);
    // A glyph that failed to render takes no room, while a blank one below still moves the pen.
    if (g == nullptr) continue;
    if (g->pixels != nullptr) {
      const float gx = left + float(pen_x + g->left_bearing);
      const float gy = top + float(pen_y + g->top_offset);
      mask.CreateWithPixels(PRect(0, 0, float(g->width), float(g->rows)), 1,
                            const_cast<uint8_t*>(g->pixels));
      DrawMask(bitmap, mask, PRect(gx, gy, gx + float(g->width), gy + float(g->rows)), color);
    }
    pen_x += g->advance_x;
    pen_y += g->advance_y;
  }
}

// Both texts are cleared first, so flags without a tag give empty strings; either output may be
// null. Tags follow the order of the table, not of the bits: flags 0x180 open with the m tag and
// then the k tag.
void StyleTags(uint32_t flags, PString* opening, PString* closing) {
  static const struct {
    uint32_t flag;
    const char* open;
    const char* close;
  } kTags[] = {{0x1, "[b]", "[/b]"},  {0x2, "[i]", "[/i]"},   {0x100, "[m]", "[/m]"},
               {0x80, "[k]", "[/k]"}, {0x200, "[l]", "[/l]"}, {0x20, "[n]", "[/n]"},
               {0x4, "[u]", "[/u]"},  {0x400, "[t]", "[/t]"}};
  if (opening != nullptr) *opening = "";
  if (closing != nullptr) *closing = "";
  for (const auto& t : kTags) {
    if (!(flags & t.flag)) continue;
    if (opening != nullptr) opening->AppendText(t.open);
    if (closing != nullptr) closing->AppendText(t.close);
  }
}
