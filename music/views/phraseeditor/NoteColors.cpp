// Note colours by the editor's colour rule, level shading, the note body
// shapes and the default colours of the music views' roles.

#include <algorithm>
#include <cmath>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorSpace.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/views/phraseeditor/detail/PhraseEditorPixels.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "ui/color/ColorManager.h"

using namespace phrase_editor;

namespace {
// Colours of the music views' roles where the colour table has none (a
// table without the application's roles, as in a bare process).
struct RoleDefault {
  uint32_t role;
  uint32_t color;
};
// MusicViewColor searches this by role alone, so the order of the entries doesn't matter. The
// alpha byte counts: the two box roles and the rubber band are translucent, the others opaque.
constexpr RoleDefault kRoleDefaults[] = {
    {UIPhraseEditor::kRoleSelectedBox, 0x60ffc864},
    {UIPhraseEditor::kRoleBox, 0x30a0c8ff},
    {UIPhraseEditor::kRoleSelectedNote, 0xffff5050},
    {UIPhraseEditor::kRoleLabel, 0xff303030},
    {UIPhraseEditor::kRoleSelectedLabel, 0xff000000},
    {UIPhraseEditor::kRoleCursor, 0xffe88cff},
    {UIPhraseEditor::kRoleBackground, 0xfff4f4f4},
    {UIPhraseEditor::kRoleSubdivision, 0xffe0e0e0},
    {UIPhraseEditor::kRoleBeat, 0xffc0c0c0},
    {UIPhraseEditor::kRoleShadedKey, 0xffe4e8ee},
    {UIPhraseEditor::kRoleChordNoteRow, 0xffd8ecd0},
    {UIPhraseEditor::kRoleBassRow, 0xffc4dcf4},
    {UIPhraseEditor::kRoleChordClassRow, 0xffe6f0de},
    {UIPhraseEditor::kRoleBassClassRow, 0xffd6e4f4},
    {UIPhraseEditor::kRoleRubberBand, 0x403080ff},
    {UIPhraseEditor::kRoleAbsoluteNote, 0xff78c2ff},
    {UIPhraseEditor::kRoleChordNote, 0xff5ad25a},
    {UIPhraseEditor::kRoleScaleNote, 0xff78c2ff},
    {UIPhraseEditor::kRoleOtherNote, 0xffff9a4a},
    {UIPhraseEditor::kRoleNoteLabel, 0xff000000},
    {UIPhraseEditor::kRoleSelectedNoteLabel, 0xffffffff},
};
constexpr uint32_t kAbsentRole = 1;  // never a stored role value
constexpr uint32_t kRoleMask = 0xff0000;
constexpr uint32_t kRgbMask = 0xffffff;
constexpr uint32_t kOpaque = 0xff000000;
constexpr uint32_t kFixedNoteColor = 0xff0055aa;
constexpr uint32_t kDefinitionNoteColor = 0xff0000bb;
constexpr uint32_t kThinRowDarkening = 0xa0000000;
constexpr uint32_t kHalfWhite = 0x80ffffff;
constexpr int32_t kSelectedSaturationBoost = 200;
constexpr int32_t kExtendedSaturation = 70;
constexpr int32_t kGhostSaturation = 50;
constexpr float kUnshadedLevel = 0.9f;
// note_color_mode packs two settings: this bit turns level shading on and the low seven bits pick
// the colour rule. 0x8c is rule 12 with shading.
constexpr uint32_t kShadingBit = 0x80;
constexpr int32_t kRuleMask = 0x7f;

uint32_t ClassRole(const PhraseNoteEvent& e) {
  if (e.note_class == 2) return UIPhraseEditor::kRoleChordNote;
  if (e.note_class == 1) return UIPhraseEditor::kRoleScaleNote;
  return UIPhraseEditor::kRoleOtherNote;
}

// The order of the tests is the priority: a note flagged both absolute and chord gets the absolute
// colour.
uint32_t FlagRole(const PhraseNoteEvent& e) {
  if (e.flags & PhraseNoteEvent::kAbsolute) return UIPhraseEditor::kRoleAbsoluteNote;
  if (e.flags & PhraseNoteEvent::kChordNote) return UIPhraseEditor::kRoleChordNote;
  if (e.flags & PhraseNoteEvent::kScaleNote) return UIPhraseEditor::kRoleScaleNote;
  return UIPhraseEditor::kRoleOtherNote;
}

// The negated test sends NaN to 0 as well; converting NaN or an out-of-range float to an integer
// is undefined in C++.
int32_t ClampByte(float v) {
  if (!(v >= 0)) return 0;
  return v > 255 ? 255 : int32_t(v);
}

}  // namespace

// A word with a non-zero top byte is already a colour and passes through, as does 0. Other words
// name a role in bits 16 to 23, looked up first in the colour manager, then in kRoleDefaults, and
// last through ResolveColorWord.
uint32_t MusicViewColor(uint32_t word) {
  if ((word >> 24) != 0 || word == 0) return word;
  const uint32_t role = word & kRoleMask;
  ColorManager* manager = ColorManager::Current();
  // kAbsentRole is handed in as the fallback value, so getting it back means that the manager has
  // no such role.
  if (manager != nullptr && manager->RoleValue(int32_t(role), kAbsentRole) != kAbsentRole)
    return manager->ResolveColor(word);
  for (const RoleDefault& d : kRoleDefaults)
    if (d.role == role) return d.color;
  return ResolveColorWord(word);
}

uint32_t UIPhraseEditor::Resolve(uint32_t word) const {
  return MusicViewColor(word);
}

// Levels 0 to 127 map to 0 to 1, and -1, -2 and -3 are codes for fixed levels. Any other negative
// value gives a result below 0, which ShadeColorByLevelHsv raises to 0.
float NoteLevel(const PhraseNoteEvent& event) {
  const int8_t v = int8_t(event.level);
  if (v == -1) return 1.0f;
  if (v == -2) return 0.8f;
  if (v == -3) return 0.6f;
  return float(v) / 127.0f;
}

// Keeps only the hue of the colour; saturation and value come from the level, and the result is
// opaque. Level 0 gives saturation 50 and value 38, level 0.5 gives 24 and 255, level 1 gives 255
// and 255. Both halves meet at 0.5, so there is no jump: notes first brighten, then gain colour.
uint32_t ShadeColorByLevelHsv(uint32_t color, float level) {
  float x = level;
  if (!(x >= 0)) x = 0;  // also NaN
  if (x > 1) x = 1;
  uint8_t h = 0, s = 0, v = 0;
  RgbToHsv(uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color), &h, &s, &v);
  float sat = 0;
  float val = 0;
  if (x < 0.5f) {
    const float t = 2 * x;
    sat = 50 - 26 * t;
    val = 38 + 217 * t;
  } else {
    const float t = 2 * x - 1;
    sat = 24 + 231 * t;
    val = 255;
  }
  uint8_t r = 0, g = 0, b = 0;
  HsvToRgb(h, uint8_t(ClampByte(sat)), uint8_t(ClampByte(val)), &r, &g, &b);
  return kOpaque | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

// Later steps override earlier ones: track colour over note_color, the fixed colour over both,
// then the definition colour. The darkening for rows of two pixels or less comes last and so
// applies to whichever was chosen.
uint32_t UIPhraseEditor::InstanceBaseNoteColor(PhraseInstance* instance, Track* track) const {
  uint32_t c = note_color;
  if ((option_flags & kOptTrackColors) && track != nullptr) c = uint32_t(track->GetColor());
  if (option_flags & kOptFixedNoteColor) c = kFixedNoteColor;
  if ((edit_mode == 3 || edit_mode == 5) && (option_flags & kOptAccentLength) &&
      !(option_flags & kOptDefinitionBlue))
    c = kDefinitionNoteColor;
  if (geometry_.RowHeight() <= 2) c = BlendColors(c, kThinRowDarkening);
  (void)instance;
  return c;
}

bool UIPhraseEditor::NoteShownSelectedThroughInstance(PhraseInstance* instance) const {
  return instance->selected && !(option_flags & kOptNoInstanceSelect) && edit_mode == 1;
}

// Mode 1 shows the instance's selection and modes 2 and 4 the event's own; in the other modes no
// note is shown as selected.
bool UIPhraseEditor::NoteShownSelected(PhraseInstance* instance,
                                       const PhraseNoteEvent& event) const {
  return NoteShownSelectedThroughInstance(instance) ||
         ((edit_mode == 2 || edit_mode == 4) && event.IsSelected());
}

// The rule picks a fill, a border k and a shading level x; the steps after the switch then change
// the fill alone. Their order matters: the muted colour replaces the shaded one, the marked colour
// replaces both, and the saturation changes work on whatever is left.
uint32_t UIPhraseEditor::NoteColor(uint32_t a, PhraseInstance* instance,
                                   const PhraseNoteEvent& event, uint32_t* border) const {
  uint32_t k = kOpaque;
  uint32_t color = a;
  float x = 1.0f;
  const bool selected = NoteShownSelected(instance, event);
  const bool through_instance = NoteShownSelectedThroughInstance(instance);
  const bool shading = (note_color_mode & kShadingBit) != 0;
  const float level = NoteLevel(event);
  const float expression = event.expression;
  const uint32_t selected_color = Resolve(kRoleSelectedNote);
  switch (note_color_mode & kRuleMask) {
    case 13:
    case 12: {
      const uint32_t role =
          (note_color_mode & kRuleMask) == 13 ? ClassRole(event) : FlagRole(event);
      const uint32_t role_color = Resolve(role);
      if (selected) {
        // A selection colour with black RGB means that selected notes keep their role's colour,
        // made more saturated. Either way the border shows the plain role colour.
        color = (selected_color & kRgbMask) == 0
                    ? AddSaturation(role_color, kSelectedSaturationBoost)
                    : selected_color;
        k = role_color;
      } else {
        color = role_color;
      }
      if ((note_color_mode & kRuleMask) == 12)
        x = level;
      else
        x = (edit_mode >= 1 && edit_mode <= 4) ? level : expression;
      break;
    }
    case 11:
      if (edit_mode >= 2 && edit_mode <= 6) {
        x = level;
        if (selected) {
          color = selected_color;
          k = a;
        }
      } else {
        x = expression;
        if (through_instance) {
          color = selected_color;
          k = a;
        } else if (!shading) {
          // Without shading, the base colour is still toned to level 0.9, which gives saturation
          // 208 and value 255. With shading on, the step after the switch does the toning from x
          // instead.
          color = ShadeColorByLevelHsv(a, kUnshadedLevel);
        }
      }
      break;
    case 14: {
      const uint32_t role =
          (event.flags & PhraseNoteEvent::kAbsolute) ? kRoleAbsoluteNote : ClassRole(event);
      color = Resolve(role);
      if (edit_mode == 2 || edit_mode == 4 || edit_mode == 6) {
        x = level;
        if (selected) {
          color = (selected_color & kRgbMask) == 0
                      ? AddSaturation(Resolve(FlagRole(event)), kSelectedSaturationBoost)
                      : selected_color;
          k = color;
        }
      } else {
        x = expression;
        if (through_instance) color = k = selected_color;
      }
      break;
    }
    case 15:
      if (selected) {
        color = selected_color;
      } else {
        // The region is looked up at the note's place in the composition, the instance's position
        // plus the event's start, added in 64 bits so that the sum can't overflow before it is
        // saturated. Without a region the note keeps the base colour a.
        const int32_t index =
            FindColorRegionAt(SaturateTicks(int64_t(instance->GetPos()) + event.start));
        if (index >= 0) {
          color = Resolve(uint32_t(regions_.ColorAtOrLast(index)->color));
        }
      }
      break;
    default:
      if (selected) {
        color = selected_color;
        k = kOpaque;
      }
      break;
  }
  if (shading) color = ShadeColorByLevelHsv(color, x);
  if (instance->mute) color = kMutedNoteColor;
  if ((option_flags & kOptMarkedColors) && (event.flags & PhraseNoteEvent::kMarked))
    color = marked_note_color;
  if ((option_flags & kOptEditedList) && (event.flags & PhraseNoteEvent::kExtendedBeyondChord))
    color = SetSaturation(color, kExtendedSaturation);
  if (instance->ghost_of != nullptr) color = SetSaturation(color, kGhostSaturation);
  if (border != nullptr) *border = k;
  return color;
}

// ---- bodies ----

void DrawNoteBox(PBitmap& canvas, float left, float top, float right, float bottom,
                 uint32_t highlight, uint32_t fill, uint32_t border) {
  (void)highlight;
  // Floor keeps negative coordinates consistent: -0.5 becomes -1, where a plain cast would give 0.
  const int32_t L = int32_t(std::floor(left));
  const int32_t T = int32_t(std::floor(top));
  const int32_t R = int32_t(std::floor(right));
  const int32_t B = int32_t(std::floor(bottom));
  const int32_t h = B - T;
  // Inner rows T + 1 .. B - 2: from the fill lightened half-way to white at
  // the first to the fill at the bottom border row, when taller than 5.
  const uint32_t light = BlendColors(fill, kHalfWhite);
  // The divisor places the pure fill on the bottom border row. With h 12, a channel going from 200
  // to 100 is 200 on the first inner row and 150 five rows further down. The early return for low
  // notes also keeps h - 2 from being 0.
  auto row_color = [&](int32_t y) {
    if (h <= 5) return fill;
    uint32_t c = 0;
    for (int32_t shift = 0; shift < 32; shift += 8) {
      const int32_t from = int32_t((light >> shift) & 0xff);
      const int32_t to = int32_t((fill >> shift) & 0xff);
      c |= uint32_t(from + (to - from) * (y - T - 1) / (h - 2)) << shift;
    }
    return c;
  };
  const bool whole = left == float(L) && top == float(T) && right == float(R) && bottom == float(B);
  const PRect& clip = canvas.bounds;
  const PRect frame = canvas.Frame();
  // The direct writes below do no clipping, so the whole box must fit both the clip and the frame.
  // The right border occupies column R itself, hence R + 1. Pixels are written as 32-bit words,
  // hence the four bytes.
  const bool inside = whole && h >= 3 && R >= L && float(L) >= clip.left &&
                      float(R + 1) <= clip.right && float(T) >= clip.top &&
                      float(B) <= clip.bottom && float(L) >= frame.left &&
                      float(R + 1) <= frame.right && float(T) >= frame.top &&
                      float(B) <= frame.bottom && canvas.bytes_per_pixel == 4;
  if (inside) {
    // Most notes lie wholly inside: their rows are written directly.
    for (int32_t y = T; y < B; y++) {
      uint32_t* p = reinterpret_cast<uint32_t*>(canvas.PixelAddress(float(L), float(y)));
      if (p == nullptr) continue;
      // The top and bottom rows leave out columns L and R, so the four corners keep the background
      // and look rounded.
      if (y == T || y == B - 1) {
        for (int32_t x = L + 1; x < R; x++) p[x - L] = border;
        continue;
      }
      const uint32_t c = row_color(y);
      p[0] = border;
      for (int32_t x = L + 1; x < R; x++) p[x - L] = c;
      p[R - L] = border;
    }
    return;
  }
  // The fill also covers the left border's column, so the borders have to be drawn after it.
  for (int32_t y = T + 1; y < B - 1; y++)
    FillCopy(canvas, left, float(y), right, float(y + 1), row_color(y));
  FillCopy(canvas, left + 1, top, right, top + 1, border);
  FillCopy(canvas, left + 1, bottom - 1, right, bottom, border);
  FillCopy(canvas, left, top + 1, left + 1, bottom - 1, border);
  FillCopy(canvas, right, top + 1, right + 1, bottom - 1, border);
}

namespace {
enum class Shape { kArrow, kBevel, kTopBevel };

// Draws a note row by row with a straight left edge and a right edge that moves by a pixel per
// row; v is the current row's width. An arrow 8 high and 20 wide has rows of 16, 17, 18, 19, 19,
// 18, 17 and 16 pixels.
void DrawShapedNote(PBitmap& canvas, Shape shape, float left, float top, float right, float bottom,
                    uint32_t highlight, uint32_t fill, uint32_t border) {
  const int32_t h = int32_t(bottom - top);
  const int32_t W = int32_t(right - left);
  const int32_t half = int32_t(std::floor(float(h) * 0.5f));
  // The cut at the top right corner is half the height for an arrow and about a quarter for the
  // bevels: 6 and 3 pixels for a height of 12.
  const int32_t s = shape == Shape::kArrow ? half : half - int32_t(std::floor(float(h) * 0.25f));
  int32_t v = std::max(W - s, 1);
  const float mid = (top + bottom) * 0.5f;
  const int32_t L = int32_t(left);
  const int32_t R = int32_t(right);
  auto row = [&](int32_t y, int32_t from, int32_t to, uint32_t color) {
    if (to > from) FillCopy(canvas, float(from), float(y), float(to), float(y + 1), color);
  };
  // Sets the width for the next row: wider above the middle, narrower below it, unchanged exactly
  // on it. The top bevel never narrows again, so its lower right corner stays square. v may grow
  // past the note's width; the std::min calls with R cut it off.
  auto adjust = [&](int32_t next) {
    if (mid > float(next))
      v++;
    else if (mid < float(next) && shape != Shape::kTopBevel)
      v--;
  };
  const int32_t T = int32_t(top);
  const int32_t B = int32_t(bottom);
  row(T, L, std::min(L + v, R), border);
  adjust(T + 1);
  // Row colours step from the highlight to the fill in 16.16 fixed point.
  int64_t channel[4];
  int64_t step[4];
  for (int32_t c = 0; c < 4; c++) {
    const int32_t shift = 8 * c;
    const int64_t hv = (highlight >> shift) & 0xff;
    const int64_t fv = (fill >> shift) & 0xff;
    channel[c] = hv << 16;
    // The step is signed, since the fill may be darker than the highlight: from 200 to 80 over a
    // height of 12 it is -10 per row.
    step[c] = h > 0 ? ((fv - hv) * 65536) / h : 0;
  }
  const uint32_t flat = BlendColorsOver(fill, highlight, 0x80);
  int32_t y = T + 1;
  for (; y < B - 1; y++) {
    uint32_t color = flat;
    if (h > 5) {
      color = 0;
      // The colour is read before the channels advance, so the first inner row has the pure
      // highlight.
      for (int32_t c = 0; c < 4; c++) color |= uint32_t((channel[c] >> 16) & 0xff) << (8 * c);
      for (int32_t c = 0; c < 4; c++) channel[c] += step[c];
    }
    // e is the column of the right border, held inside the note. With v at 1 it equals L, and the
    // fill between the borders is empty.
    const int32_t e = std::min(R - 1, L + v - 1);
    row(y, L, L + 1, border);
    row(y, L + 1, e, color);
    row(y, e, std::min(L + v, R), border);
    adjust(y + 1);
  }
  // The loop leaves y on the bottom row, and its last adjust has already set that row's width.
  row(y, L, std::min(L + v, R), border);
}
}  // namespace

void DrawNoteArrow(PBitmap& canvas, float left, float top, float right, float bottom,
                   uint32_t highlight, uint32_t fill, uint32_t border) {
  DrawShapedNote(canvas, Shape::kArrow, left, top, right, bottom, highlight, fill, border);
}

void DrawNoteBevel(PBitmap& canvas, float left, float top, float right, float bottom,
                   uint32_t highlight, uint32_t fill, uint32_t border) {
  DrawShapedNote(canvas, Shape::kBevel, left, top, right, bottom, highlight, fill, border);
}

void DrawNoteTopBevel(PBitmap& canvas, float left, float top, float right, float bottom,
                      uint32_t highlight, uint32_t fill, uint32_t border) {
  DrawShapedNote(canvas, Shape::kTopBevel, left, top, right, bottom, highlight, fill, border);
}

// Centres the diamond on left and ignores right, so the note's length doesn't show.
void DrawNoteDiamond(PBitmap& canvas, float left, float top, float right, float bottom,
                     uint32_t highlight, uint32_t fill, uint32_t border) {
  (void)right;
  (void)highlight;
  // The height is at least 5, so on lower rows the shape reaches below bottom. A height of 5 gives
  // rows of 1, 3, 5, 3 and 1 pixels.
  const int32_t H = std::max(5, int32_t(bottom - top));
  const int32_t x = int32_t(left);
  for (int32_t k = 0; k < H; k++) {
    const int32_t w = std::min(k, H - 1 - k);
    const float y = top + float(k);
    FillCopy(canvas, float(x - w), y, float(x - w + 1), y + 1, border);
    if (w > 0) {
      FillCopy(canvas, float(x - w + 1), y, float(x + w), y + 1, fill);
      FillCopy(canvas, float(x + w), y, float(x + w + 1), y + 1, border);
    }
  }
}
