// Phrase thumbnails and state badges: what the pictures show (sampled and
// written under artifacts/), the colour helpers, and the icon cache kept
// intact by the badges.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "EditorFixtures.h"
#include "framework/support/FourCC.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/PBitmap.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/views/PhraseThumbnails.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"

namespace {

constexpr uint32_t kGearInk = 0xffaaaaaa;

class PhraseThumbnails : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartTestFonts();
    ColorManager::Init(nullptr, nullptr);
  }
  static void TearDownTestSuite() { ColorManager::Shutdown(nullptr); }
};

struct Note {
  int32_t start, length, pitch;
};

PhraseDef StaticDefinition(int32_t length, const std::vector<Note>& notes) {
  PhraseDef def;
  def.length = length;
  def.notes.SetLength(length);
  for (const Note& n : notes)
    def.notes.AppendEvent(
        PhraseNoteEvent::MakeAbsolute(n.start, n.length, n.pitch, PhraseNoteEvent::kStrongAccent));
  return def;
}

PhraseDef MorpherDefinition() {
  PhraseDef def = StaticDefinition(2048, {{0, 2048, 40}});
  def.flags |= PhraseDef::kGenerated;
  def.generator = std::make_unique<PhraseProcessor>();
  def.generator->name = "Phrase Morpher";
  return def;
}

// The most common pixel: the grid background behind the notes.
uint32_t Background(const PBitmap& b) {
  std::map<uint32_t, int32_t> counts;
  for (int32_t y = 0; y < b.height; y++)
    for (int32_t x = 0; x < b.width; x++) counts[b.PixelAt(x, y)]++;
  uint32_t best = 0;
  int32_t most = -1;
  for (const auto& [color, n] : counts)
    if (n > most) {
      most = n;
      best = color;
    }
  return best;
}

// The longest run of pixels that differ from the background, over every
// row, as [left, right); grid lines are one pixel wide, notes longer.
// Pixels inside `skip` are left out.
std::pair<int32_t, int32_t> LongestInkRun(const PBitmap& b, PRect skip = PRect()) {
  const uint32_t background = Background(b);
  std::pair<int32_t, int32_t> best{0, 0};
  for (int32_t y = 0; y < b.height; y++) {
    int32_t start = -1;
    for (int32_t x = 0; x <= b.width; x++) {
      const bool skipped = skip.IsValid() && skip.Contains(PPoint(float(x), float(y)));
      const bool ink = x < b.width && !skipped && b.PixelAt(x, y) != background;
      if (ink && start < 0) start = x;
      if (!ink && start >= 0) {
        if (x - start > best.second - best.first) best = {start, x};
        start = -1;
      }
    }
  }
  return best;
}

PRect CentreSquare(const PBitmap& b, float size) {
  PRect r(0, 0, size, size);
  r.CenterIn(PRect(0, 0, float(b.width), float(b.height)));
  return r;
}

TEST_F(PhraseThumbnails, VisibleRangeFromTheLength) {
  // The note ends where the shown range does: a length of 0 is drawn as 1024
  // ticks (64 px a beat at 256 px), 300 as 0..512 (128 px a beat).
  struct Case {
    const char* name;
    int32_t length;
    Note note;
    int32_t left, right;
  };
  const Case cases[] = {
      {"ThumbnailLength0", 0, {768, 256, 64}, 192, 256},
      {"ThumbnailLength300", 300, {0, 128, 64}, 0, 64},
  };
  for (const Case& c : cases) {
    const PhraseDef def = StaticDefinition(c.length, {c.note});
    std::unique_ptr<PBitmap> thumb = MakePhraseThumbnail(def, 256, 64);
    ASSERT_NE(thumb, nullptr);
    ASSERT_NE(thumb->pixels, nullptr) << c.name;
    EXPECT_EQ(thumb->width, 256) << c.name;
    EXPECT_EQ(thumb->height, 64) << c.name;
    WritePng(*thumb, ArtifactPath(std::string(c.name) + ".png"));
    const auto run = LongestInkRun(*thumb);
    EXPECT_NEAR(run.first, c.left, 1) << c.name;
    EXPECT_NEAR(run.second, c.right, 1) << c.name;
    EXPECT_EQ(def.length, c.length) << "the caller's definition stays as it was";
    EXPECT_EQ(def.flags & PhraseDef::kNeedsRegeneration, 0u);
  }
}

// A generator that writes one absolute note over the whole phrase.
std::atomic<int32_t> generator_runs{0};
void FillWholePhrase(PhraseProcessor*, PhraseInstance* instance, HarmonyContext*) {
  generator_runs++;
  PhraseDef& def = instance->phrase_def;
  def.notes.Clear(def.length);
  def.notes.AppendEvent(
      PhraseNoteEvent::MakeAbsolute(0, def.length, 62, PhraseNoteEvent::kStrongAccent));
}

PhraseDef GeneratedDefinition(uint32_t extra_flags) {
  PhraseDef def = StaticDefinition(1024, {{0, 128, 60}});
  def.flags |= PhraseDef::kGenerated | extra_flags;
  def.generator = std::make_unique<PhraseProcessor>();
  def.generator->name = "Whole";
  def.generator->run = FillWholePhrase;
  return def;
}

TEST_F(PhraseThumbnails, GeneratedPhraseRegeneratesUnlessEdited) {
  // A generated phrase is generated anew for its picture; one whose notes
  // the user edited keeps them; the rhythm form never asks for it.
  struct Case {
    const char* name;
    uint32_t flags;
    bool rhythm;
    int32_t runs;
  };
  const Case cases[] = {
      {"fresh", 0, false, 1},
      {"edited", PhraseDef::kEdited, false, 0},
      {"rhythm", 0, true, 0},
      {"rhythm asked", PhraseDef::kNeedsRegeneration, true, 1},
  };
  for (const Case& c : cases) {
    const PhraseDef def = GeneratedDefinition(c.flags);
    generator_runs = 0;
    std::unique_ptr<PBitmap> thumb =
        c.rhythm ? MakeRhythmThumbnail(def, 256, 19) : MakePhraseThumbnail(def, 256, 64);
    EXPECT_EQ(generator_runs.load(), c.runs) << c.name;
    WritePng(*thumb, ArtifactPath(std::string("ThumbnailGenerated_") + c.name + ".png"));
    // The generated note spans the picture; the stored one is an eighth
    // (32 px; an edited phrase also shows its "Edited" mark, narrower
    // than the picture).
    const auto run = LongestInkRun(*thumb);
    if (c.runs > 0) {
      EXPECT_NEAR(run.first, 0, 1) << c.name;
      EXPECT_NEAR(run.second, 256, 1) << c.name;
    } else {
      EXPECT_LT(run.second - run.first, 128) << c.name;
    }
    EXPECT_EQ(def.notes.CountEvents(), 1) << c.name;
    EXPECT_EQ(def.notes.EventAt(0).length, 128) << c.name << ": the caller's notes stay";
  }
}

TEST_F(PhraseThumbnails, MorpherPlaceholderWithGear) {
  const PhraseDef def = MorpherDefinition();
  ASSERT_TRUE(IsPhraseMorpher(def));
  std::unique_ptr<PBitmap> thumb = MakePhraseThumbnail(def, 256, 64);
  ASSERT_NE(thumb->pixels, nullptr);
  WritePng(*thumb, ArtifactPath("ThumbnailMorpher.png"));
  // The gear sits in the middle; the placeholder's chords at 0 and 896 of
  // 1024 ticks, not the definition's own 2048-tick note.
  const PRect gear = CentreSquare(*thumb, 32);
  EXPECT_GT(CountColor(*thumb, gear, kGearInk), 40);
  const auto run = LongestInkRun(*thumb, gear);
  EXPECT_LE(run.second - run.first, 33);
  EXPECT_GE(run.second - run.first, 30);
  EXPECT_TRUE(run.first <= 1 || run.second >= 255) << run.first << ".." << run.second;

  // Without the generated flag (or another generator) it is an ordinary
  // phrase: its own long note, no gear.
  PhraseDef plain = MorpherDefinition();
  plain.flags &= ~PhraseDef::kGenerated;
  EXPECT_FALSE(IsPhraseMorpher(plain));
  plain.generator.reset();
  std::unique_ptr<PBitmap> ordinary = MakePhraseThumbnail(plain, 256, 64);
  EXPECT_EQ(CountColor(*ordinary, CentreSquare(*ordinary, 32), kGearInk), 0);
  EXPECT_GT(LongestInkRun(*ordinary).second - LongestInkRun(*ordinary).first, 250);
}

TEST_F(PhraseThumbnails, RhythmThumbnailIsOneLine) {
  const PhraseDef def =
      StaticDefinition(1024, {{0, 128, 60}, {256, 128, 62}, {512, 128, 64}, {768, 256, 65}});
  std::unique_ptr<PBitmap> thumb = MakeRhythmThumbnail(def, 256, 19);
  ASSERT_NE(thumb->pixels, nullptr);
  EXPECT_EQ(thumb->width, 256);
  EXPECT_EQ(thumb->height, 19);
  WritePng(*thumb, ArtifactPath("ThumbnailRhythm.png"));
  // The last note is the longest: 64 px from x 192.
  const auto run = LongestInkRun(*thumb);
  EXPECT_NEAR(run.first, 192, 1);
  EXPECT_NEAR(run.second, 256, 1);
  // A morph is not replaced in the rhythm form.
  std::unique_ptr<PBitmap> morph = MakeRhythmThumbnail(MorpherDefinition(), 256, 19);
  EXPECT_EQ(CountColor(*morph, PRect(0, 0, 256, 19), kGearInk), 0);
}

TEST_F(PhraseThumbnails, InstanceThumbnailUsesTheNotesAsTheyAre) {
  PhraseDef def = StaticDefinition(1024, {{0, 1024, 60}});
  PhraseInstance instance(&def);
  instance.SetPos(2048);
  // Rendered notes that differ from the definition's: they are drawn, and
  // nothing is generated again.
  PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(512, 512, 67, PhraseNoteEvent::kStrongAccent);
  e.note_rendered = 67;
  instance.rendered_notes.SetLength(1024);
  instance.rendered_notes.AppendEvent(e);
  std::unique_ptr<PBitmap> thumb = MakeInstanceThumbnail(instance, 256, 64);
  ASSERT_NE(thumb->pixels, nullptr);
  WritePng(*thumb, ArtifactPath("ThumbnailInstance.png"));
  const auto run = LongestInkRun(*thumb);
  EXPECT_NEAR(run.first, 128, 1);
  EXPECT_NEAR(run.second, 256, 1);
  ASSERT_EQ(instance.rendered_notes.CountEvents(), 1);
  EXPECT_EQ(instance.rendered_notes.EventAt(0).start, 512);
  EXPECT_EQ(instance.GetPos(), 2048);
}

TEST_F(PhraseThumbnails, MorpherInstanceDrawsOnlyGridAndGear) {
  // The placeholder instance made for the picture is deleted again (the
  // leak checker sees it otherwise) and the caller's instance is left alone.
  PhraseDef def = MorpherDefinition();
  PhraseInstance instance(&def);
  PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute(0, 2048, 60, PhraseNoteEvent::kStrongAccent);
  e.note_rendered = 60;
  instance.rendered_notes.SetLength(2048);
  instance.rendered_notes.AppendEvent(e);
  std::unique_ptr<PBitmap> thumb = MakeInstanceThumbnail(instance, 256, 64);
  ASSERT_NE(thumb->pixels, nullptr);
  WritePng(*thumb, ArtifactPath("ThumbnailMorpherInstance.png"));
  const PRect gear = CentreSquare(*thumb, 32);
  EXPECT_GT(CountColor(*thumb, gear, kGearInk), 40);
  const auto run = LongestInkRun(*thumb, gear);
  EXPECT_LE(run.second - run.first, 2) << "no note outside the gear";
  EXPECT_EQ(instance.rendered_notes.CountEvents(), 1);
}

TEST_F(PhraseThumbnails, TwoThreadsDrawTheirOwn) {
  const PhraseDef first = StaticDefinition(2048, {{0, 256, 60}, {512, 512, 64}, {1024, 1024, 67}});
  const PhraseDef second = MorpherDefinition();
  const std::unique_ptr<PBitmap> expected[2] = {MakePhraseThumbnail(first, 200, 48),
                                                MakePhraseThumbnail(second, 200, 48)};
  bool same[2] = {true, true};
  auto work = [&](int32_t which) {
    const PhraseDef& def = which == 0 ? first : second;
    PhraseInstance instance(&def);
    instance.rendered_notes.CopyFrom(def.notes);
    for (int32_t i = 0; i < 20; i++) {
      std::unique_ptr<PBitmap> a = MakePhraseThumbnail(def, 200, 48);
      std::unique_ptr<PBitmap> b = MakeInstanceThumbnail(instance, 120, 32);
      std::unique_ptr<PBitmap> c = MakeRhythmThumbnail(def, 120, 19);
      if (a->ByteSize() != expected[which]->ByteSize() ||
          std::memcmp(a->pixels, expected[which]->pixels, size_t(a->ByteSize())) != 0)
        same[which] = false;
      if (b->pixels == nullptr || c->pixels == nullptr) same[which] = false;
    }
  };
  std::thread one(work, 0);
  std::thread two(work, 1);
  one.join();
  two.join();
  EXPECT_TRUE(same[0]);
  EXPECT_TRUE(same[1]);
}

// ---- badges ----

constexpr uint32_t kPaper = 0xff204060;
constexpr int32_t kBadge = 16;

PBitmap Paper(int32_t w, int32_t h) {
  PBitmap canvas;
  canvas.Create(PRect(0, 0, float(w), float(h)), 4);
  FillRect(canvas, PRect(0, 0, float(w), float(h)), kFillCopy, kPaper);
  return canvas;
}

int32_t CountInSquare(const PBitmap& b, float x, float y, uint32_t color) {
  return CountColor(b, PRect(x, y, x + kBadge, y + kBadge), color);
}

// Pixels of the badge square near the colour (the pictures' edges are
// blended into the background).
int32_t CountNearInSquare(const PBitmap& b, float x, float y, uint32_t color) {
  int32_t n = 0;
  for (int32_t iy = int32_t(y); iy < int32_t(y) + kBadge; iy++)
    for (int32_t ix = int32_t(x); ix < int32_t(x) + kBadge; ix++) {
      const uint32_t p = b.PixelAt(ix, iy);
      bool near = true;
      for (int32_t shift = 0; shift < 24; shift += 8)
        if (std::abs(int32_t((p >> shift) & 0xff) - int32_t((color >> shift) & 0xff)) > 48)
          near = false;
      if (near) n++;
    }
  return n;
}

TEST_F(PhraseThumbnails, BadgesOfEveryKindAndState) {
  // Columns: inactive, active (and, for the magnifier, turned); one row a
  // kind, 4 px apart.
  PBitmap canvas = Paper(3 * (kBadge + 4), 4 * (kBadge + 4));
  const uint32_t role_background = MusicViewColor(kRoleBadgeBackground);
  const uint32_t role_picture = MusicViewColor(kRoleBadgePicture);
  struct Kind {
    const char* name;
    uint32_t color;
    std::function<void(PBitmap*, float, float, int32_t)> draw;
    int32_t states;
  };
  const Kind kinds[] = {
      {"flsh", kBadgeFlshColor,
       [](PBitmap* t, float x, float y, int32_t s) { DrawBadgeFlsh(t, x, y, s != 0, kBadge); }, 2},
      {"m", kBadgeLetterMColor,
       [](PBitmap* t, float x, float y, int32_t s) { DrawBadgeLetterM(t, x, y, s != 0, kBadge); },
       2},
      {"lock", kBadgeLockColor,
       [](PBitmap* t, float x, float y, int32_t s) { DrawBadgeLock(t, x, y, s != 0, kBadge); }, 2},
      {"magn", kBadgeMagnColor,
       [](PBitmap* t, float x, float y, int32_t s) { DrawBadgeMagn(t, x, y, s, kBadge); }, 3},
  };
  for (int32_t k = 0; k < 4; k++) {
    const Kind& kind = kinds[k];
    kind.draw(nullptr, 0, 0, 1);  // nothing without a target
    for (int32_t s = 0; s < kind.states; s++) {
      const float x = float(s * (kBadge + 4)) + 2;
      const float y = float(k * (kBadge + 4)) + 2;
      kind.draw(&canvas, x, y, s);
      const bool active = s != 0;
      const uint32_t background = active ? kind.color : role_background;
      const uint32_t ink = active ? kBadgeActivePicture : role_picture;
      const int32_t ix = int32_t(x);
      const int32_t iy = int32_t(y);
      // Corners untouched, edges and inside in the background.
      for (auto [cx, cy] :
           {std::pair{0, 0}, {kBadge - 1, 0}, {0, kBadge - 1}, {kBadge - 1, kBadge - 1}})
        EXPECT_EQ(canvas.PixelAt(ix + cx, iy + cy), kPaper) << kind.name << " state " << s;
      EXPECT_EQ(canvas.PixelAt(ix + 1, iy), background) << kind.name << " state " << s;
      EXPECT_EQ(canvas.PixelAt(ix, iy + kBadge / 2), background) << kind.name << " state " << s;
      EXPECT_EQ(canvas.PixelAt(ix + kBadge - 1, iy + kBadge - 2), background) << kind.name;
      EXPECT_GT(CountNearInSquare(canvas, x, y, ink), 4) << kind.name << " state " << s;
      EXPECT_GT(CountInSquare(canvas, x, y, background), 40) << kind.name << " state " << s;
    }
  }
  WritePng(canvas, ArtifactPath("Badges.png"));
  // The turned magnifier is the upright badge turned a quarter clockwise:
  // column x, row y goes to column b-1-y, row x.
  const int32_t up_x = kBadge + 4 + 2;
  const int32_t turned_x = 2 * (kBadge + 4) + 2;
  const int32_t row_y = 3 * (kBadge + 4) + 2;
  int32_t differing = 0;
  for (int32_t y = 0; y < kBadge; y++)
    for (int32_t x = 0; x < kBadge; x++)
      if (canvas.PixelAt(up_x + x, row_y + y) !=
          canvas.PixelAt(turned_x + kBadge - 1 - y, row_y + x))
        differing++;
  EXPECT_EQ(differing, 0);
  // ... and not the same picture.
  int32_t moved = 0;
  for (int32_t y = 0; y < kBadge; y++)
    for (int32_t x = 0; x < kBadge; x++)
      if (canvas.PixelAt(up_x + x, row_y + y) != canvas.PixelAt(turned_x + x, row_y + y)) moved++;
  EXPECT_GT(moved, 10);
}

TEST_F(PhraseThumbnails, BadgesLeaveTheIconCacheAlone) {
  // The badge's picture was taken from this cached bitmap (colour black,
  // the badge size); drawing badges in other colours must not change it.
  PBitmap* cached = RenderIcon(FrameworkTag("lock"), kBadgeActivePicture, kBadge, 0);
  ASSERT_NE(cached, nullptr);
  ASSERT_NE(cached->pixels, nullptr);
  std::unique_ptr<PBitmap> before = cached->Clone();
  PBitmap canvas = Paper(40, 40);
  DrawBadgeLock(&canvas, 2, 2, false, kBadge);
  DrawBadgeLock(&canvas, 20, 2, true, kBadge);
  DrawBadgeLock(&canvas, 2, 20, false, kBadge);
  ASSERT_EQ(RenderIcon(FrameworkTag("lock"), kBadgeActivePicture, kBadge, 0), cached);
  EXPECT_EQ(std::memcmp(before->pixels, cached->pixels, size_t(cached->ByteSize())), 0);
  // And the badge really drew the role colour in the last call.
  EXPECT_GT(CountNearInSquare(canvas, 2, 20, MusicViewColor(kRoleBadgePicture)), 4);
}

TEST_F(PhraseThumbnails, ShadeColorByLevel) {
  struct Case {
    uint32_t color;
    float level;
    uint32_t expected;
  };
  const Case cases[] = {
      {0xFF808080, 1.0f, 0xFF303030},
      {0xFF808080, 0.0f, 0xFFCFCFCF},
      {0xFF808080, 0.5f, 0xFF808080},
      {0x80FF0000, 1.0f, 0x805F0000},
      {0xFF808080, 0.75f, 0xFF585858},  // alpha 80: 128 × 176 >> 8
      // Outside 0..1 (and NaN) the level is held to the range.
      {0xFF808080, 7.0f, 0xFF303030},
      {0xFF808080, -3.0f, 0xFFCFCFCF},
      {0xFF808080, NAN, 0xFFCFCFCF},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShadeColorByLevel(c.color, c.level), c.expected)
        << std::hex << c.color << " at " << c.level;
  EXPECT_EQ(ChordNoteColor(), MusicViewColor(UIPhraseEditor::kRoleChordNote));
}

}  // namespace
