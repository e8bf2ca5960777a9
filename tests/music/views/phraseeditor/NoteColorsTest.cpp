/*
 * Checks how the phrase editor picks note colours and how the notes and the beat grid are
 * rasterised. The colour tests set up an editor, an instance and a note event, then compare the
 * fill and border that come back. The drawing tests paint on a white canvas and read single
 * pixels, so an untouched pixel is told apart by still being white. Many expected colours are
 * built with the same blending and saturation helpers the drawing code can use, so a change in
 * those helpers may move both sides of a comparison; the literal colours do not move.
 */
#include <gtest/gtest.h>

#include <limits>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorSpace.h"
#include "graphics/raster/PBitmap.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/music/views/EditorFixtures.h"
#include "ui/color/ColorManager.h"

namespace {

constexpr uint32_t kBase = 0xff3080c0;
constexpr uint32_t kSelectedNote = 0xffff5050;  // the library's default

// Keeps the hue of the colour and replaces its saturation and value; s0 and v0 are only there to
// receive the unused results. s and v are narrowed to a byte, so they must lie in 0..255. The
// result is opaque whatever alpha came in.
uint32_t Hsv(uint32_t color, int32_t s, int32_t v) {
  uint8_t h = 0, s0 = 0, v0 = 0, r = 0, g = 0, b = 0;
  RgbToHsv(uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color), &h, &s0, &v0);
  HsvToRgb(h, uint8_t(s), uint8_t(v), &r, &g, &b);
  return 0xff000000 | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}

TEST(NoteColors, LevelShadingHeldToItsRange) {
  struct Case {
    float level;
    int32_t saturation, value;
  };
  // The curve has two straight parts that meet at 0.5. Below it both numbers move: level 0.25 lies
  // halfway between (50, 38) and (24, 255), which gives 37 and 146.5, cut to 146. Above it the
  // value stays at 255 and the saturation climbs to 255. Levels outside 0..1 are held to the
  // nearer end, and NaN counts as 0.
  const Case cases[] = {{0, 50, 38},     {0.5f, 24, 255},
                        {1, 255, 255},   {-1, 50, 38},
                        {2, 255, 255},   {std::numeric_limits<float>::quiet_NaN(), 50, 38},
                        {0.25f, 37, 146}};
  for (const Case& c : cases)
    EXPECT_EQ(ShadeColorByLevelHsv(kBase, c.level), Hsv(kBase, c.saturation, c.value)) << c.level;
}

TEST(NoteColors, Levels) {
  PhraseNoteEvent e;
  struct Case {
    uint8_t level;
    float expected;
  };
  // The byte is not one linear scale: 127 is already full level, while 253 to 255 stand for fixed
  // levels 0.2 apart.
  for (const Case& c :
       {Case{255, 1.0f}, Case{254, 0.8f}, Case{253, 0.6f}, Case{127, 1.0f}, Case{0, 0.0f}}) {
    e.level = c.level;
    EXPECT_FLOAT_EQ(NoteLevel(e), c.expected) << int(c.level);
  }
}

// One row of the table: rule goes to SetNoteColorMode, mode and options to the editor's
// constructor, the rest to the instance and the note. fill is the expected return value and border
// the expected out parameter; what names the row when it fails.
struct ColorCase {
  const char* what;
  int32_t rule;
  int32_t mode;
  uint64_t options;
  uint32_t note_flags;
  uint8_t note_class;
  bool instance_selected;
  bool ghost;
  bool muted;
  uint32_t fill;
  uint32_t border;
};

TEST(NoteColors, RulesAndOverrides) {
  // The level expected for an event whose level the test leaves at its default. Rule 0x8b, which
  // is 11 with bit 0x80 set, ignores it and shades at 1.0.
  const uint32_t shaded = ShadeColorByLevelHsv(kBase, 0.9f);
  const uint32_t chord_note = MusicViewColor(UIPhraseEditor::kRoleChordNote);
  const uint32_t other_note = MusicViewColor(UIPhraseEditor::kRoleOtherNote);
  const uint32_t absolute = MusicViewColor(UIPhraseEditor::kRoleAbsoluteNote);
  const uint32_t sel = PhraseNoteEvent::kSelected;
  const uint32_t marked = PhraseNoteEvent::kMarked;
  const uint32_t extended = PhraseNoteEvent::kExtendedBeyondChord;
  const uint32_t abs = PhraseNoteEvent::kAbsolute;
  // Mode 1 takes the selection from the instance, unless option 0x40 is set; mode 2 takes it from
  // the note's own flag. A selected note under rules 11 and 13 shows its unselected colour as the
  // border, while rule 14 uses the selection colour for both. Mute is applied last to the fill
  // alone: "muted selected" is grey inside but keeps the kBase border.
  const ColorCase cases[] = {
      {"11 plain", 11, 1, 0, 0, 0, false, false, false, shaded, 0xff000000},
      {"11 ghost", 11, 1, 0, 0, 0, false, true, false, SetSaturation(shaded, 50), 0xff000000},
      {"11 through instance", 11, 1, 0, 0, 0, true, false, false, kSelectedNote, kBase},
      {"11 no instance select", 11, 1, 0x40, 0, 0, true, false, false, shaded, 0xff000000},
      {"11 mode 2 selected", 11, 2, 0, sel, 0, false, false, false, kSelectedNote, kBase},
      {"11 mode 2 plain", 11, 2, 0, 0, 0, false, false, false, kBase, 0xff000000},
      {"11 shading", 0x8b, 1, 0, 0, 0, false, false, false, ShadeColorByLevelHsv(kBase, 1.0f),
       0xff000000},
      {"13 class", 13, 1, 0, 0, 2, false, false, false, chord_note, 0xff000000},
      {"13 selected", 13, 2, 0, sel, 0, false, false, false, kSelectedNote, other_note},
      {"12 flags", 12, 1, 0, abs, 0, false, false, false, absolute, 0xff000000},
      {"14 absolute", 14, 1, 0, abs, 2, false, false, false, absolute, 0xff000000},
      {"14 class", 14, 1, 0, 0, 2, false, false, false, chord_note, 0xff000000},
      {"14 mode 2 selected", 14, 2, 0, sel, 0, false, false, false, kSelectedNote, kSelectedNote},
      {"15 outside", 15, 1, 0, 0, 0, false, false, false, kBase, 0xff000000},
      {"other selected", 3, 1, 0, 0, 0, true, false, false, kSelectedNote, 0xff000000},
      {"muted", 13, 1, 0, 0, 2, false, false, true, 0xff808080, 0xff000000},
      {"muted selected", 11, 2, 0, sel, 0, false, false, true, 0xff808080, kBase},
      {"marked", 11, 2, UIPhraseEditor::kOptMarkedColors, marked, 0, false, false, false,
       0xffbebebe, 0xff000000},
      {"marked without option", 11, 2, 0, marked, 0, false, false, false, kBase, 0xff000000},
      {"0x800 is not marked", 11, 2, UIPhraseEditor::kOptMarkedColors, PhraseNoteEvent::kGenerated,
       0, false, false, false, kBase, 0xff000000},
      {"extended in mode 2", 11, 2, 0, extended, 0, false, false, false, SetSaturation(kBase, 70),
       0xff000000},
      {"extended in mode 1", 11, 1, 0, extended, 0, false, false, false, shaded, 0xff000000},
  };
  for (const ColorCase& c : cases) {
    // A new editor for each row keeps options and rule from carrying over to the next.
    UIPhraseEditor editor(nullptr, c.options, c.mode);
    editor.SetNoteColorMode(c.rule);
    // Declared before the instance so that it outlives the ghost_of pointer to it.
    PhraseInstance source;
    PhraseInstance instance;
    instance.selected = c.instance_selected;
    if (c.ghost) instance.ghost_of = &source;
    instance.mute = c.muted;
    PhraseNoteEvent e;
    e.flags = c.note_flags;
    e.note_class = c.note_class;
    uint32_t border = 0;
    EXPECT_EQ(editor.NoteColor(kBase, &instance, e, &border), c.fill) << c.what;
    EXPECT_EQ(border, c.border) << c.what;
  }
}

TEST(NoteColors, RegionColoursAndBase) {
  UIPhraseEditor editor(nullptr, 0, 1);
  editor.SetNoteColorMode(15);
  // The region covers ticks 1024 to 1535. It is matched against the instance position plus the
  // note's start: 1000 + 30 = 1030 is inside, 1000 + 600 = 1600 is past the end. The start alone
  // would miss the region both times.
  editor.AddColorRegion(1024, 512, 0, int32_t(0xff00ff00));
  PhraseInstance instance;
  instance.SetPos(1000);
  PhraseNoteEvent e;
  e.start = 30;
  EXPECT_EQ(editor.NoteColor(kBase, &instance, e, nullptr), 0xff00ff00u);
  e.start = 600;
  EXPECT_EQ(editor.NoteColor(kBase, &instance, e, nullptr), kBase);

  Composition composition;
  Track* track = AddTrackWith(composition, {});
  track->SetColor(int32_t(0xff102030));
  UIPhraseEditor colours(nullptr, UIPhraseEditor::kOptTrackColors, 1);
  // The height is set before each query because it affects the result: at 10 the base colour comes
  // back unchanged, at 2 it is darkened.
  colours.Geometry().SetRowHeight(10);
  EXPECT_EQ(colours.InstanceBaseNoteColor(&instance, track), 0xff102030u);
  EXPECT_EQ(colours.InstanceBaseNoteColor(&instance, nullptr), 0xff78c2ffu);
  colours.Geometry().SetRowHeight(2);  // thin rows darken the base first
  EXPECT_EQ(colours.InstanceBaseNoteColor(&instance, track), BlendColors(0xff102030, 0xa0000000));
  UIPhraseEditor fixed(nullptr, UIPhraseEditor::kOptFixedNoteColor, 3);
  fixed.Geometry().SetRowHeight(10);
  EXPECT_EQ(fixed.InstanceBaseNoteColor(&instance, nullptr), 0xff0055aau);
  UIPhraseEditor definition(nullptr, UIPhraseEditor::kOptAccentLength, 3);
  definition.Geometry().SetRowHeight(10);
  EXPECT_EQ(definition.InstanceBaseNoteColor(&instance, nullptr), 0xff0000bbu);
  definition.AddOptions(UIPhraseEditor::kOptDefinitionBlue);
  EXPECT_EQ(definition.InstanceBaseNoteColor(&instance, nullptr), 0xff78c2ffu);
}

// Lines every `step` pixels below 40 in `color`, each followed by the
// subdivisions at the given offsets.
std::vector<std::pair<int32_t, uint32_t>> Every(int32_t step, uint32_t color,
                                                std::vector<std::pair<int32_t, uint32_t>> subs) {
  // The result must run from left to right, since it is compared with a scan in that order. So the
  // offsets have to be ascending and smaller than step: step 10 with offsets 3 and 7 gives 0, 3,
  // 7, 10, 13, 17 and so on.
  std::vector<std::pair<int32_t, uint32_t>> out;
  for (int32_t x = 0; x < 40; x += step) {
    out.push_back({x, color});
    for (const auto& [offset, c] : subs)
      if (x + offset < 40) out.push_back({x + offset, c});
  }
  return out;
}

// A bitmap filled with opaque white, which none of the fills and borders drawn on it here use.
class Canvas {
 public:
  explicit Canvas(int32_t w = 40, int32_t h = 40) {
    bitmap.Create(PRect(0, 0, float(w), float(h)), 4);
    FillRect(bitmap, PRect(0, 0, float(w), float(h)), kFillCopy, kWhite);
  }
  uint32_t At(int32_t x, int32_t y) const { return bitmap.PixelAt(x, y); }
  static constexpr uint32_t kWhite = 0xffffffff;
  PBitmap bitmap;
};

TEST(NoteBodies, BoxIsFlatUpToFiveRowsAndShadedFromSix) {
  const uint32_t fill = 0xff2060a0;
  const uint32_t border = 0xff000000;
  const uint32_t highlight = BlendColors(fill, 0x80ffffff);
  {
    Canvas c;
    // The bottom coordinate is exclusive and the right one inclusive: 2 to 7 covers rows 2 to 6,
    // with borders on rows 2 and 6, but the right border falls on x 12 itself.
    DrawNoteBox(c.bitmap, 2, 2, 12, 7, highlight, fill, border);  // 5 rows
    for (int32_t y = 3; y < 6; y++) EXPECT_EQ(c.At(5, y), fill) << y;
    EXPECT_EQ(c.At(5, 2), border);
    EXPECT_EQ(c.At(5, 6), border);
    EXPECT_EQ(c.At(2, 2), Canvas::kWhite);  // open corner
    EXPECT_EQ(c.At(12, 4), border);         // right border one pixel out
    EXPECT_EQ(c.At(2, 4), border);
  }
  {
    Canvas c;
    DrawNoteBox(c.bitmap, 2, 2, 12, 8, highlight, fill, border);  // 6 rows
    // With six rows the inside is rows 3 to 6. The first of them is the pure highlight and the
    // last differs from it, which shows the shading.
    EXPECT_EQ(c.At(5, 3), highlight);
    EXPECT_NE(c.At(5, 3), c.At(5, 6));
  }
}

TEST(NoteBodies, DiamondOfThreeRowsIsFiveRowsHigh) {
  Canvas c;
  // The left coordinate is the centre of the diamond, not its edge, so it reaches 2 px further
  // left, to x 8. The height of 3 is raised to 5, rows 4 to 8, with the widest row at 6.
  DrawNoteDiamond(c.bitmap, 10, 4, 20, 7, 0, 0xff00ff00, 0xff000000);
  // The tips are border, the rows between filled around the centre.
  for (int32_t y = 4; y < 9; y++)
    EXPECT_EQ(c.At(10, y), (y == 4 || y == 8) ? 0xff000000u : 0xff00ff00u) << y;
  EXPECT_EQ(c.At(10, 9), Canvas::kWhite);
  EXPECT_EQ(c.At(8, 6), 0xff000000u);  // widest row: half-width 2
  EXPECT_EQ(c.At(12, 6), 0xff000000u);
  EXPECT_EQ(c.At(13, 6), Canvas::kWhite);
}

TEST(NoteBodies, ArrowEndsInAPoint) {
  Canvas c;
  const uint32_t fill = 0xff2060a0;
  DrawNoteArrow(c.bitmap, 2, 10, 30, 20, BlendColors(fill, 0x80ffffff), fill, 0xff000000);
  // The middle row reaches further right than the top and bottom rows.
  int32_t top_end = 0, mid_end = 0;
  // Each variable ends up with the last x that is not white, so it holds the right end of its row.
  for (int32_t x = 0; x < 40; x++) {
    if (c.At(x, 10) != Canvas::kWhite) top_end = x;
    if (c.At(x, 15) != Canvas::kWhite) mid_end = x;
  }
  EXPECT_GT(mid_end, top_end);
  EXPECT_LT(mid_end, 30);
}

TEST(BeatGrid, ColumnsForGridAndZoom) {
  ColorManager::Init(nullptr, nullptr);
  const uint32_t B = MusicViewColor(UIPhraseEditor::kRoleBackground);
  const uint32_t M = MusicViewColor(UIPhraseEditor::kRoleBeat);
  const uint32_t S = MusicViewColor(UIPhraseEditor::kRoleSubdivision);
  // Lays the background over the beat colour with alpha a, so a higher a gives a fainter line:
  // 0xc0 is about three quarters background.
  auto fade = [&](uint32_t a) { return BlendColors(M, (B & 0xffffff) | (a << 24)); };
  struct Case {
    int32_t g;
    float z;
    std::vector<std::pair<int32_t, uint32_t>> lines;  // x within [0, 40): colour
  };
  // g is the grid in ticks, 256 to a quarter, and z the pixels per quarter. Grid 64 at z 32 gives
  // a line every 64 / 256 * 32 = 8 px. At z 5 the triplet offsets 3.33 and 6.67 round to 3 and 7.
  const Case cases[] = {
      // Triplets at z 5: beats every two quarters faded by 0xc0, lines at
      // 2/3 and 4/3 of a quarter.
      {170, 5, Every(10, fade(0xc0), {{3, S}, {7, S}})},
      // Quarters at z 5 fall back to plain beat lines.
      {256, 5, Every(5, M, {})},
      {256, 3, {}},
      {64, 3, {}},
      // Above a quarter, z 3 still draws (every two quarters, faded 0xa0).
      {512, 3, Every(6, fade(0xa0), {})},
      // Sixteenths at z 32: halves and quarters of the beat.
      {64, 32, {{0, M}, {8, S}, {16, S}, {24, S}, {32, M}}},
      {256, 13, {{0, M}, {13, M}, {26, M}, {39, M}}},
  };
  for (const Case& c : cases) {
    Canvas canvas(41, 4);
    DrawBeatGrid(canvas.bitmap, PRect(0, 0, 40, 4), c.z, c.g, false);
    // Collects position and colour of each changed pixel in one row, so an extra line fails the
    // comparison just as a missing one does.
    std::vector<std::pair<int32_t, uint32_t>> found;
    for (int32_t x = 0; x < 40; x++)
      if (canvas.At(x, 1) != Canvas::kWhite) found.push_back({x, canvas.At(x, 1)});
    EXPECT_EQ(found, c.lines) << c.g << " at " << c.z;
  }
  ColorManager::Shutdown(nullptr);
}

TEST(BeatGrid, DarkStyleSubtractsPerChannel) {
  // Each channel stops at 0 without borrowing from its neighbour: 0x20 - 0xc0 gives 0, 0xd0 - 0xc0
  // gives 0x10. The alpha of the first colour is kept, as the 0x80 case shows.
  EXPECT_EQ(SubtractColorSaturating(0xff20d0b0, 0xc0c0c0), 0xff001000u);
  EXPECT_EQ(SubtractColorSaturating(0xff050505, 0x101010), 0xff000000u);
  EXPECT_EQ(SubtractColorSaturating(0x80ffffff, 0x101010), 0x80efefefu);
  Canvas canvas(41, 4);
  DrawBeatGrid(canvas.bitmap, PRect(0, 0, 40, 4), 13, 64, true);
  // The beat at 13 is black and also darkens the pixel on either side, from 0xff to 0xb0. The half
  // beat lies at 13 + 6.5 = 19.5, which lands on pixel 19.
  EXPECT_EQ(canvas.At(13, 1), 0xff000000u);
  EXPECT_EQ(canvas.At(12, 1), 0xffb0b0b0u);
  EXPECT_EQ(canvas.At(14, 1), 0xffb0b0b0u);
  EXPECT_EQ(canvas.At(19, 1), 0xff808080u);  // the half beat
}

}  // namespace
