// The state badges of the phrase views and two colour helpers.

#include <algorithm>
#include <cmath>
#include <mutex>

#include "framework/support/FourCC.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/text/PStyledText.h"
#include "music/views/PhraseThumbnails.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"

namespace {
// Scales the badge size down for the magnifier, truncated to whole pixels: a badge of 16 asks for
// an icon of 14 (14.4 cut off).
constexpr float kMagnifierScale = 0.9f;
constexpr const char* kLetterM = "[b][*0.9]m[/*][/b]";
// Alpha per unit of level away from the middle: levels 0 and 1 give 160.
constexpr float kShadeAlphaScale = 320.0f;
// The low 24 bits hold the colour and the complement keeps the alpha byte. ShadeColorByLevel also
// uses the mask as plain white.
constexpr uint32_t kRgbMask = 0x00FFFFFF;

// Every badge picture is recoloured in place before it is drawn, so one
// lock covers the recolouring and the drawing of all of them.
std::mutex& PictureMutex() {
  static std::mutex mutex;
  return mutex;
}

// A private copy of the cached icon: recolouring the cache's own bitmap
// would also recolour it for every other user of that icon.
std::unique_ptr<PBitmap> PrivateIcon(uint32_t code, int32_t size) {
  // With no icon to copy, the result is an empty bitmap instead of null: callers dereference it
  // freely, and DrawBadge then stops after the square.
  PBitmap* shared = RenderIcon(code, kBadgeActivePicture, size, 0);
  if (shared == nullptr || shared->pixels == nullptr) return std::make_unique<PBitmap>();
  return shared->Clone();
}

// Replaces the colour of every pixel but keeps its alpha, so the antialiased shape survives:
// 0x80FFFFFF with ink 0xFF112233 becomes 0x80112233. Rows are walked as 32-bit words, hence the
// test for 4 bytes per pixel.
void Recolor(PBitmap& picture, uint32_t color) {
  if (picture.pixels == nullptr || picture.bytes_per_pixel != 4) return;
  const uint32_t rgb = color & kRgbMask;
  for (int32_t y = 0; y < picture.height; y++) {
    uint32_t* row = picture.Row32(y);
    for (int32_t x = 0; x < picture.width; x++) row[x] = (row[x] & ~kRgbMask) | rgb;
  }
}

void DrawBadge(PBitmap* target, float x, float y, bool active, uint32_t active_color, int32_t size,
               PBitmap& picture) {
  const uint32_t background = active ? active_color : MusicViewColor(kRoleBadgeBackground);
  const uint32_t ink = active ? kBadgeActivePicture : MusicViewColor(kRoleBadgePicture);
  const float b = float(size);
  // The inner square, then the edges without their corner pixels.
  FillRect(*target, PRect(x + 1, y + 1, x + b - 1, y + b - 1), kFillCopy, background);
  // Each edge is one pixel thick and stops one pixel short at both ends, so the target shows
  // through at the four corners and the badge looks slightly rounded.
  FillRect(*target, PRect(x + 1, y, x + b - 1, y + 1), kFillCopy, background);
  FillRect(*target, PRect(x + 1, y + b - 1, x + b - 1, y + b), kFillCopy, background);
  FillRect(*target, PRect(x, y + 1, x + 1, y + b - 1), kFillCopy, background);
  FillRect(*target, PRect(x + b - 1, y + 1, x + b, y + b - 1), kFillCopy, background);
  // Held until the function returns. The pictures are shared statics, so without the lock another
  // call could change the ink between Recolor and DrawBitmap.
  std::lock_guard<std::mutex> lock(PictureMutex());
  if (picture.pixels == nullptr) return;
  Recolor(picture, ink);
  // Rounding down keeps the picture on whole pixels: a picture 13 wide in a badge of 16 gets an
  // offset of 1, not 1.5. One wider than the badge gets a negative offset and sticks out evenly.
  const float dx = std::floor((b - float(picture.width)) / 2);
  const float dy = std::floor((b - float(picture.height)) / 2);
  DrawBitmap(*target, picture,
             PRect(x + dx, y + dy, x + dx + float(picture.width), y + dy + float(picture.height)),
             kDrawBlend);
}

struct MagnifierPictures {
  explicit MagnifierPictures(int32_t size)
      : upright(
            PrivateIcon(FrameworkTag("magn"), int32_t(std::trunc(kMagnifierScale * float(size))))) {
    // Created before the early return, so that `turned` can be dereferenced even when there is no
    // icon.
    turned = std::make_unique<PBitmap>();
    if (upright->pixels == nullptr) return;
    // Width and height trade places to make room for the rotated picture.
    turned->Create(PRect(0, 0, float(upright->height), float(upright->width)), 4);
    upright->RotateInto(*turned);
  }
  std::unique_ptr<PBitmap> upright;
  std::unique_ptr<PBitmap> turned;
};

// Renders the letter once into a bitmap of its measured layout size, so that DrawBadge can
// recolour it like an icon. An empty layout gives a bitmap without pixels.
std::unique_ptr<PBitmap> LetterPicture() {
  PStyledText text(kLetterM, nullptr, kBadgeActivePicture);
  int32_t width = 0;
  int32_t height = 0;
  text.GetLayoutSize(&width, &height);
  auto picture = std::make_unique<PBitmap>();
  if (width <= 0 || height <= 0) return picture;
  picture->Create(PRect(0, 0, float(width), float(height)), 4);
  text.Draw(*picture, PPoint(0, 0));
  return picture;
}
}  // namespace

void DrawBadgeFlsh(PBitmap* target, float x, float y, bool state, int32_t size) {
  if (target == nullptr) return;
  static const std::unique_ptr<PBitmap> picture = PrivateIcon(FrameworkTag("flsh"), size);
  DrawBadge(target, x, y, state, kBadgeFlshColor, size, *picture);
}

void DrawBadgeLetterM(PBitmap* target, float x, float y, bool state, int32_t size) {
  if (target == nullptr) return;
  static const std::unique_ptr<PBitmap> picture = LetterPicture();
  DrawBadge(target, x, y, state, kBadgeLetterMColor, size, *picture);
}

void DrawBadgeLock(PBitmap* target, float x, float y, bool state, int32_t size) {
  if (target == nullptr) return;
  static const std::unique_ptr<PBitmap> picture = PrivateIcon(FrameworkTag("lock"), size);
  DrawBadge(target, x, y, state, kBadgeLockColor, size, *picture);
}

// Here `state` has three cases: 0 or less is inactive and upright, 1 is active and upright, 2 or
// more is active and turned.
void DrawBadgeMagn(PBitmap* target, float x, float y, int32_t state, int32_t size) {
  if (target == nullptr) return;
  static const MagnifierPictures pictures(size);
  DrawBadge(target, x, y, state >= 1, kBadgeMagnColor, size,
            state >= 2 ? *pictures.turned : *pictures.upright);
}

// Picks a black or white overlay whose alpha grows with the distance from 0.5, where it is zero.
// Level 0.75 gives 0.25 * 320 = 80, so black 0x50000000; level 0.25 gives white 0x50FFFFFF.
uint32_t ShadeColorByLevel(uint32_t color, float level) {
  // Outside 0..1 the alpha would pass 255 and wrap into its neighbours.
  float v = level;
  if (!(v >= 0)) v = 0;  // also NaN
  if (v > 1) v = 1;
  if (v >= 0.5f) {
    const uint32_t a = uint32_t((v - 0.5f) * kShadeAlphaScale);
    return BlendColors(color, a << 24);
  }
  const uint32_t a = uint32_t((0.5f - v) * kShadeAlphaScale);
  return BlendColors(color, (a << 24) | kRgbMask);
}

uint32_t ChordNoteColor() {
  return MusicViewColor(UIPhraseEditor::kRoleChordNote);
}
