/*
 * Keeps a table of colour and metric roles and turns colour words into final colours by finding
 * the role, following its references and applying a modifier. The table is filled in layers:
 * framework defaults, then a theme, then the stored settings, each overriding values set before
 * it. Themes, messages and files all enter through ReadBlob, and WriteBlob produces the same
 * layout for saving. Drawing threads read without a lock: they load the published count and look
 * at the slots below it, while writers hold fWriteMutex. The static methods manage one shared
 * instance under g_instance_mutex.
 */
#include "ui/color/ColorManager.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <vector>

#include "framework/app/PMessage.h"
#include "framework/storage/FileHelpers.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorSpace.h"
#include "ui/color/ColorThemes.h"

namespace {

// Stored with release and loaded with acquire, so a thread that sees the pointer also sees the
// table filled by the constructor.
std::atomic<ColorManager*> g_manager{nullptr};
// Counts Init calls less Shutdown calls. Instance leaves it alone, so a manager can exist while
// this is 0.
std::atomic<int32_t> g_references{0};
std::mutex g_instance_mutex;

// A manager is never freed once published: drawing threads read it through
// `Current()` without a reference, and at quit the application thread shuts
// it down while a window may still be drawing its last frame. Retired
// managers stay reachable here (one per start and shutdown of the program).
void Retire(ColorManager* manager) {
  if (!manager) return;
  // The vector is itself never deleted, so no destructor runs at exit while another thread might
  // still be drawing.
  static auto* retired = new std::vector<ColorManager*>;  // guarded by g_instance_mutex
  retired->push_back(manager);
}

// The manager is looked up afresh on each call, so replacing or retiring it needs no new resolver.
// With no manager the word comes back unchanged.
uint32_t ResolveThroughManager(uint32_t word) {
  ColorManager* manager = g_manager.load(std::memory_order_acquire);
  return manager ? manager->ResolveColor(word) : word;
}

bool IsReference(uint32_t value) {
  return (value >> 24) == 0 && value != 0;
}

// An id such as 0x12ffff is a metric; 0x120000 is the colour role of the same group.
bool IsMetric(int32_t id) {
  return (uint32_t(id) & 0xffff) == 0xffff;
}

// Puts the lowest byte first on any machine and needs no alignment: the bytes 56 34 63 73 give
// 0x73633456, the blob magic.
uint32_t Read32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void Write32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

uint32_t Grey(uint32_t level) {
  level &= 0xff;
  return 0xff000000u | (level << 16) | (level << 8) | level;
}

// The stored table of a settings message: its "theme", or one of the two
// older places.
PMessage* StoredTheme(PMessage* settings) {
  if (PMessage* theme = settings->GetMessage("theme")) return theme;
  if (PMessage* manager = settings->GetMessage("ColorManager"))
    if (PMessage* theme = manager->GetMessage("theme")) return theme;
  if (PMessage* editor = settings->GetMessage("Editor"))
    if (PMessage* manager = editor->GetMessage("ColorManager"))
      if (PMessage* theme = manager->GetMessage("theme")) return theme;
  return nullptr;
}

}  // namespace

ColorManager::ColorManager(PMessage* settings, const char* theme)
    : fRoles(static_cast<ColorRole*>(std::calloc(kMaxRoles, sizeof(ColorRole)))) {
  // The order matters. The defaults create the roles, the theme then changes values of known ids
  // only, and the settings come last and may add new ids. If calloc failed, Append refuses every
  // role and the count stays 0, so no loop touches the null table.
  SetDefaults();
  LoadTheme(theme ? theme : "Dark", true);
  if (settings) LoadSettings(settings);
}

static_assert(std::is_trivially_destructible_v<ColorRole>, "slots are freed, not destroyed");

ColorManager::~ColorManager() {
  // Slots hold plain atomics and bytes: nothing to end but the memory.
  std::free(fRoles);
}

void ColorManager::Init(PMessage* settings, const char* theme) {
  std::lock_guard<std::mutex> guard(g_instance_mutex);
  // Only the first reference builds a manager; later calls just count, and their settings and
  // theme are ignored.
  if (g_references.fetch_add(1) + 1 == 1) {
    ColorManager* old = g_manager.load();
    // An instance made on demand before Init is replaced by the real one.
    g_manager.store(new ColorManager(settings, theme), std::memory_order_release);
    Retire(old);
    SetColorResolver(&ResolveThroughManager);
  }
}

int32_t ColorManager::Shutdown(PMessage* settings) {
  std::lock_guard<std::mutex> guard(g_instance_mutex);
  ColorManager* manager = g_manager.load();
  // Runs on every call that passes settings, not just on the one that drops the last reference.
  if (manager && settings) manager->SaveSettings(settings);
  int32_t left = g_references.fetch_sub(1) - 1;
  if (left <= 0) {
    // One Shutdown too many would leave -1, and the next Init would then reach 0 instead of 1 and
    // build nothing. Resetting to 0 prevents that.
    g_references.store(0);
    g_manager.store(nullptr, std::memory_order_release);
    Retire(manager);
    left = 0;
  }
  return left;
}

ColorManager* ColorManager::Instance() {
  ColorManager* manager = g_manager.load(std::memory_order_acquire);
  if (manager) return manager;
  std::lock_guard<std::mutex> guard(g_instance_mutex);
  // Looks again under the lock, since another thread may have made the manager while this one
  // waited.
  manager = g_manager.load();
  if (!manager) {
    manager = new ColorManager(nullptr, "Dark");
    g_manager.store(manager, std::memory_order_release);
    SetColorResolver(&ResolveThroughManager);
  }
  return manager;
}

ColorManager* ColorManager::Current() {
  return g_manager.load(std::memory_order_acquire);
}

// --- The role table ---

void ColorManager::SetDefaults() {
  // SetRoleName gives an existing role a new name but leaves its value, so a second call here does
  // not bring back the default colours.
  const FrameworkRoleDefault* roles = FrameworkRoles();
  for (int32_t i = 0; i < kFrameworkRoleCount; i++)
    SetRoleName(roles[i].id, roles[i].value, roles[i].name);
}

int32_t ColorManager::FindExact(int32_t id) const {
  // The acquire pairs with the release in Append: every slot below this count is fully written.
  int32_t count = fCount.load(std::memory_order_acquire);
  for (int32_t i = 0; i < count; i++)
    if (fRoles[i].id.load(std::memory_order_relaxed) == id) return i;
  return -1;
}

// The caller holds fWriteMutex and has checked that the id is not present, which keeps ids unique.
// Returns null when the table is full or has no memory, and the role is then dropped.
ColorRole* ColorManager::Append(int32_t id, uint32_t value, const char* name) {
  int32_t count = fCount.load(std::memory_order_relaxed);
  if (!fRoles || count >= kMaxRoles) return nullptr;
  // Starts the life of the atomics in memory that calloc only zeroed.
  ColorRole& role = *new (&fRoles[count]) ColorRole();
  role.id.store(id, std::memory_order_relaxed);
  role.value.store(value, std::memory_order_relaxed);
  std::memset(role.name, 0, sizeof(role.name));
  if (name) std::strncpy(role.name, name, ColorRole::kNameSize - 1);
  // Must come last: a count published earlier would let a drawing thread read a half-written slot.
  fCount.store(count + 1, std::memory_order_release);
  return &role;
}

// The value is used only when the id is new. For an existing role just the name changes;
// SetRoleValue changes the value.
void ColorManager::SetRoleName(int32_t id, uint32_t value, const char* name) {
  std::lock_guard<std::recursive_mutex> guard(fWriteMutex);
  int32_t index = FindExact(id);
  if (index < 0) {
    Append(id, value, name);
    return;
  }
  // Names longer than 63 bytes are cut.
  ColorRole& role = fRoles[index];
  std::memset(role.name, 0, sizeof(role.name));
  if (name) std::strncpy(role.name, name, ColorRole::kNameSize - 1);
}

void ColorManager::SetRoleValue(int32_t id, uint32_t value) {
  std::lock_guard<std::recursive_mutex> guard(fWriteMutex);
  int32_t index = FindExact(id);
  if (index >= 0) fRoles[index].value.store(value, std::memory_order_relaxed);
}

void ColorManager::SetRoleHsv(int32_t id, uint32_t ahsv) {
  uint8_t r, g, b;
  HsvToRgb(uint8_t(ahsv >> 16), uint8_t(ahsv >> 8), uint8_t(ahsv), &r, &g, &b);
  SetRoleValue(id, (ahsv & 0xff000000u) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b);
}

int32_t ColorManager::CountRoles() const {
  return fCount.load(std::memory_order_acquire);
}

void ColorManager::RoleAt(int32_t index, char* name, int32_t name_size, int32_t* id) const {
  bool inside = index >= 0 && index < CountRoles();
  if (name && name_size > 0) {
    name[0] = 0;
    if (inside) {
      std::strncpy(name, fRoles[index].name, size_t(name_size - 1));
      // strncpy writes no NUL when the name fills the space, so the end is set here.
      name[name_size - 1] = 0;
    }
  }
  if (id) *id = inside ? fRoles[index].id.load(std::memory_order_relaxed) : 0;
}

uint32_t ColorManager::RoleReference(int32_t id) const {
  // Drops a modifier before the lookup, so 0x120380 finds role 0x120000. A missing role and one
  // holding a literal colour both answer 0.
  int32_t index = FindExact(int32_t(uint32_t(id) & ~0xfffu));
  if (index < 0) return 0;
  uint32_t value = fRoles[index].value.load(std::memory_order_relaxed);
  return IsReference(value) ? value : 0;
}

uint32_t ColorManager::RoleValue(int32_t id, uint32_t fallback) const {
  int32_t index = FindExact(id);
  return index < 0 ? fallback : fRoles[index].value.load(std::memory_order_relaxed);
}

uint32_t ColorManager::ResolveColor(uint32_t word) const {
  bool cycle = false;
  uint32_t result = Resolve(word, 0, &cycle);
  // On a cycle the caller gets back its own word, not the half-modified result of the deepest
  // step.
  return cycle ? word : result;
}

// With role 0x120000 holding 0xff102030, the word 0x120380 splits into key 0x120000 and modifier
// 0x380. Kind 3 sets the alpha to 0x80, so the result is 0x80102030. An unknown role returns the
// word itself.
uint32_t ColorManager::Resolve(uint32_t word, int32_t depth, bool* cycle) const {
  if ((word >> 24) != 0 || word == 0) return word;
  // Depths 0 to 15 are looked up. Two roles that refer to each other reach 16 and stop here, which
  // bounds the recursion.
  if (depth >= kMaxResolveDepth) {
    *cycle = true;
    return word;
  }
  uint32_t key = word & ~0xfffu;
  uint32_t modifier = word & 0xfffu;
  int32_t count = fCount.load(std::memory_order_acquire);
  for (int32_t i = 0; i < count; i++) {
    int32_t id = fRoles[i].id.load(std::memory_order_relaxed);
    // The low 16 bits of the id are ignored, so 0x120000 and 0x12ffff both match key 0x120000 and
    // the earlier slot wins. A word with any of bits 12 to 15 set matches nothing.
    if ((uint32_t(id) & ~0xffffu) != key) continue;
    uint32_t value = fRoles[i].value.load(std::memory_order_relaxed);
    // Must come before the reference test: a metric of 12 has a zero top byte and would be taken
    // for a role reference.
    if (IsMetric(id)) return value;
    if (IsReference(value)) value = Resolve(value, depth + 1, cycle);
    // Modifiers apply from the inside out: the referenced word has already had its own applied in
    // the recursive call.
    return modifier == 0 ? value : ApplyModifier(value, modifier);
  }
  return word;
}

// Bits 8-11 of the modifier choose the operation and bits 0-7 are its amount n.
uint32_t ColorManager::ApplyModifier(uint32_t v, uint32_t m) {
  uint32_t kind = (m >> 8) & 0xf;
  uint32_t n = m & 0xff;
  uint32_t r = (v >> 16) & 0xff, g = (v >> 8) & 0xff, b = v & 0xff;
  // The weights add up to 256, so this is brightness times 256, and the limit 0x8d00 used below
  // means a brightness of 141.
  uint32_t weighted = 76 * r + 152 * g + 28 * b;
  uint32_t hsv = RgbToHsvPacked(v);
  uint32_t hue = (hsv >> 16) & 0xff, sat = (hsv >> 8) & 0xff, val = hsv & 0xff;
  // Keeps the alpha and the brightness part of the colour. The hue is masked to 8 bits, so it
  // wraps: 200 + 100 becomes 44.
  auto with_hsv = [&](uint32_t h, uint32_t s) {
    return HsvToRgbPacked((v & 0xff000000u) | ((h & 0xff) << 16) | ((s & 0xff) << 8) | val);
  };
  switch (kind) {
    // Moves each channel towards 255 and leaves alpha alone. With c = 100 and n = 128 this is
    // (12800 + 32640) >> 8 = 177; n = 0 changes nothing.
    case 1: {
      uint32_t out = v & 0xff000000u;
      for (int shift = 0; shift < 24; shift += 8) {
        uint32_t c = (v >> shift) & 0xff;
        out |= (((c * (256 - n) + 255 * n) >> 8) & 0xff) << shift;
      }
      return out;
    }
    case 2:
      return BlendColors(v, n << 24);
    case 3:
      return (v & 0x00ffffffu) | (n << 24);
    case 4:
      return with_hsv(hue, sat + n > 255 ? 255 : sat + n);
    case 5:
      return with_hsv(hue, sat < n ? 0 : sat - n);
    case 6:
      return with_hsv(hue, n);
    case 7:
      return with_hsv(hue, sat < n ? sat : n);
    case 8:
      // Here n is the brightness limit itself. The result is opaque whatever alpha the colour had.
      return (weighted >> 8) > n ? 0xff000000u : 0xffffffffu;
    case 9:
      // n packs two greys, the low digit for light colours and the high digit for dark ones. With
      // n = 0xe3 a light colour gives 0xff333333 and a dark one 0xffeeeeee.
      return weighted >= 0x8d00 ? Grey((n & 0x0f) * 0x11) : Grey((n >> 4) * 0x11);
    case 11:
      return with_hsv(hue + n, sat);
    case 12:
      return weighted >= 0x8d00 ? 0xff000000u : 0xffffffffu;
    case 13:
      return (n << 24) | (weighted < 0x8d00 ? 0xffffffu : 0);
    // Kinds 0, 10, 14 and 15 leave the colour as it is.
    default:
      return v;
  }
}

// Closes the gap by moving later slots down one. The caller holds fWriteMutex and passes an index
// below the count, since the count drops by one in any case.
void ColorManager::RemoveAt(int32_t index) {
  int32_t count = fCount.load(std::memory_order_relaxed);
  for (int32_t i = index; i + 1 < count; i++) {
    fRoles[i].id.store(fRoles[i + 1].id.load(std::memory_order_relaxed), std::memory_order_relaxed);
    fRoles[i].value.store(fRoles[i + 1].value.load(std::memory_order_relaxed),
                          std::memory_order_relaxed);
    std::memcpy(fRoles[i].name, fRoles[i + 1].name, sizeof(fRoles[i].name));
  }
  fCount.store(count - 1, std::memory_order_release);
}

void ColorManager::RemoveGroupRole(int32_t id) {
  std::lock_guard<std::recursive_mutex> guard(fWriteMutex);
  uint32_t group = uint32_t(id) & 0xff0000u;
  int32_t count = CountRoles();
  for (int32_t i = 0; i < count; i++) {
    if ((uint32_t(fRoles[i].id.load(std::memory_order_relaxed)) & 0xff0000u) == group) {
      RemoveAt(i);
      // Stops at the first match, so a group with both a colour and a metric role needs two calls.
      // The local count is out of date after the removal as well.
      return;
    }
  }
}

void ColorManager::RemoveGroups(int32_t first, int32_t last) {
  // The 64-bit counter cannot overflow when last is near the top of the 32-bit range. Each step of
  // 0x10000 is the next group, and last is included.
  for (int64_t group = first; group <= last; group += 0x10000) RemoveGroupRole(int32_t(group));
}

void ColorManager::PruneRoles() {
  std::lock_guard<std::recursive_mutex> guard(fWriteMutex);
  // Runs backwards because RemoveAt shifts only later slots, which have been checked already.
  // Roles that came from a blob have an empty name and are removed too.
  for (int32_t i = CountRoles() - 1; i >= 0; i--) {
    uint32_t id = uint32_t(fRoles[i].id.load(std::memory_order_relaxed));
    if (fRoles[i].name[0] == 0 || (id & 0xfff000u) == 0 || (id >> 24) != 0) RemoveAt(i);
  }
}

// --- Themes and stored tables ---

const char* ColorManager::ThemeName(int32_t index) {
  const auto& themes = BuiltinThemes();
  return index >= 0 && size_t(index) < themes.size() ? themes[size_t(index)].name : nullptr;
}

bool ColorManager::LoadTheme(const char* name, bool known_only) {
  if (!name) return false;
  for (const BuiltinTheme& theme : BuiltinThemes()) {
    if (std::strcmp(theme.name, name) == 0) {
      ReadBlob(theme.blob.data(), int32_t(theme.blob.size()), known_only);
      return true;
    }
  }
  return false;
}

// Called with fWriteMutex held. Ids first met in a blob get an empty name, as blobs carry no
// names.
void ColorManager::SetOrAppend(int32_t id, uint32_t value, bool known_only) {
  int32_t index = FindExact(id);
  if (index >= 0)
    fRoles[index].value.store(value, std::memory_order_relaxed);
  else if (!known_only)
    Append(id, value, "");
}

void ColorManager::ReadBlob(const void* bytes, int32_t length, bool known_only) {
  if (!bytes || length <= 0) return;
  std::lock_guard<std::recursive_mutex> guard(fWriteMutex);
  const auto* p = static_cast<const uint8_t*>(bytes);
  if (length >= 4 && Read32(p) == kBlobMagic) {
    // Whole 8-byte entries only: a fragment at the end is dropped.
    for (int32_t at = 4; at + 8 <= length; at += 8) {
      int32_t id = int32_t(Read32(p + at));
      // An id with no group bits ends the table: entries after it are not read.
      if ((uint32_t(id) & 0xff0000u) == 0) break;
      SetOrAppend(id, Read32(p + at + 4), known_only);
    }
    return;
  }
  // Without the magic the data is taken as 12-byte records: the id at 0, the value at 8, and the
  // four bytes between them unread.
  for (int32_t at = 0; at + 12 <= length; at += 12)
    SetOrAppend(int32_t(Read32(p + at)), Read32(p + at + 8), known_only);
}

int32_t ColorManager::BlobSize() const {
  return 4 + 8 * CountRoles();
}

int32_t ColorManager::WriteBlob(void* buffer, int32_t capacity) const {
  // Keeps the count from changing between the size check and the loop, so the capacity tested is
  // enough for what is written.
  std::lock_guard<std::recursive_mutex> guard(fWriteMutex);
  int32_t size = BlobSize();
  if (!buffer || capacity < size) return 0;
  auto* p = static_cast<uint8_t*>(buffer);
  Write32(p, kBlobMagic);
  int32_t count = CountRoles();
  for (int32_t i = 0; i < count; i++) {
    Write32(p + 4 + 8 * i, uint32_t(fRoles[i].id.load(std::memory_order_relaxed)));
    Write32(p + 8 + 8 * i, fRoles[i].value.load(std::memory_order_relaxed));
  }
  return size;
}

void ColorManager::ReadFromMessage(const PMessage& message) {
  // An inner theme takes precedence: the message's own "colormgr" item is then not looked at.
  if (PMessage* theme = message.GetMessage("theme")) {
    ReadFromMessage(*theme);
    return;
  }
  const void* data = nullptr;
  int32_t size = 0;
  if (message.FindData("colormgr", kColorTableType, &data, &size) == kOk)
    ReadBlob(data, size, false);
}

std::vector<uint8_t> ColorManager::Blob() const {
  // Held across sizing and writing so that both see the same count. WriteBlob locks again, which
  // is why the mutex is recursive.
  std::lock_guard<std::recursive_mutex> guard(fWriteMutex);
  std::vector<uint8_t> blob(static_cast<size_t>(BlobSize()));
  WriteBlob(blob.data(), int32_t(blob.size()));
  return blob;
}

void ColorManager::WriteToMessage(PMessage& message) const {
  std::vector<uint8_t> blob = Blob();
  message.AddData("colormgr", kColorTableType, blob.data(), int32_t(blob.size()));
}

void ColorManager::SaveSettings(PMessage* settings) const {
  if (!settings) return;
  PMessage theme;
  WriteToMessage(theme);
  // Takes the earlier table out first, so that it does not stay beside the new one.
  settings->RemoveName("theme");
  settings->AddMessage("theme", theme);
}

void ColorManager::StoreSettings(PMessage* settings) const {
  SaveSettings(settings);
}

// 0 means a theme message was found. One without a "colormgr" item leaves the table unchanged and
// still gives 0.
int32_t ColorManager::LoadSettings(PMessage* settings) {
  if (!settings) return -1;
  PMessage* theme = StoredTheme(settings);
  if (!theme) return -1;
  ReadFromMessage(*theme);
  return 0;
}

int32_t ColorManager::LoadFile(const char* path) {
  void* block = nullptr;
  int32_t size = ReadWholeFile(path, &block);
  if (size > 0 && block) ReadBlob(block, size, false);
  // The block is this method's to free, also when nothing was read; free accepts null.
  std::free(block);
  return 0;
}

int32_t ColorManager::SaveFile(const char* path) const {
  // Copies the table first, so writers are not held up while the file is written. A short write
  // counts as a failure.
  std::vector<uint8_t> blob = Blob();
  int32_t size = int32_t(blob.size());
  return WriteFileBytes(path, blob.data(), size) == size ? 0 : -1;
}
