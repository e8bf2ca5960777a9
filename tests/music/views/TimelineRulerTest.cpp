// The timeline ruler's labels, marks, mapping, marker and page turning.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/raster/Blits.h"
#include "graphics/text/PStyledText.h"
#include "music/composition/Composition.h"
#include "music/views/UITimelineRuler.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "ui/support/TestWindow.h"

namespace {

// Checks where the ruler puts its labels, lines, marker and loop band, and how it maps ticks to
// pixels. Labels are not read from pixels: a LabelSink reports each one as it is drawn, either
// from a whole ruler set up by RulerScene or from the static DrawBarLabels functions working on a
// bare bitmap. Lines, band and marker are then checked pixel by pixel. The mapping and position
// tests draw nothing and only compare numbers, with 256 ticks to a quarter note and the zoom as
// pixels per quarter note.
struct Label {
  std::string text;
  float x;
  bool operator==(const Label& o) const { return text == o.text && x == o.x; }
};

// googletest finds this through the namespace of Label and prints "1.2@103" for a failed
// comparison instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Label& l) {
  return os << l.text << "@" << l.x;
}

// A ruler over an editor showing ticks first..last at a zoom, drawn in a
// headless window's canvas.
struct RulerScene {
  RulerScene(int32_t width, float zoom, int32_t first = 0, int32_t last = 16384)
      : window(width, 40) {
    // Labels need the test fonts; tests that draw on a bare bitmap without a scene make this call
    // themselves.
    StartTestFonts();
    editor.SetWindow(&window);
    editor.SetVisibleTickRange(first, last);
    editor.Geometry().SetZoom(zoom);
    ruler.SetFrame(PRect(0, 0, float(width), 24));
    ruler.SetEditor(&editor);
    // The ruler keeps the address of sink, and sink captures this, so a scene must stay where it
    // was constructed.
    ruler.label_sink = &sink;
  }
  std::vector<Label> Draw() {
    // The sink only appends, so labels of an earlier draw have to go first. The fill likewise
    // removes an earlier marker from the canvas.
    labels.clear();
    FillRect(window.canvas, PRect(0, 0, 4000, 40), 0, 0xff808080);
    ruler.Draw(window.canvas);
    return labels;
  }
  // Declared before the editor and the ruler, and so destroyed after them: the editor is given the
  // window's address and the ruler the editor's.
  TestWindow window;
  UIPhraseEditor editor{nullptr, 0, 1};
  UITimelineRuler ruler{UITimelineRuler::kOptMarker, 0};
  std::vector<Label> labels;
  UITimelineRuler::LabelSink sink = [this](const char* text, PPoint at) {
    labels.push_back({text, at.x});
  };
};

// With fewer than n labels the result is just shorter, so the comparison fails instead of reading
// past the end.
std::vector<Label> FirstLabels(const std::vector<Label>& all, size_t n) {
  return std::vector<Label>(all.begin(), all.begin() + std::min(n, all.size()));
}

TEST(TimelineRuler, LabelsByZoomAndSignature) {
  struct Case {
    const char* png;
    int8_t beats;
    uint8_t unit;
    float zoom;
    std::vector<Label> first_labels;
  };
  // Each label sits 3 px right of its line. At zoom 20 a 4/4 bar is 80 px wide, giving 3, 83, 163.
  // At zoom 4 a bar is 16 px and every second one is labelled: 3 + 2 * 16 = 35. At zoom 2 it is 8
  // px and every sixteenth is: 3 + 16 * 8 = 131. In 6/8 a beat is an eighth, half the zoom, hence
  // steps of 50.
  const Case cases[] = {
      {"TimelineRuler_4-4_zoom100",
       4,
       4,
       100,
       {{"1.1", 3},
        {"1.2", 103},
        {"1.3", 203},
        {"1.4", 303},
        {"2.1", 403},
        {"2.2", 503},
        {"2.3", 603}}},
      {"TimelineRuler_4-4_zoom20", 4, 4, 20, {{"1", 3}, {"2", 83}, {"3", 163}}},
      {"TimelineRuler_4-4_zoom4", 4, 4, 4, {{"1", 3}, {"3", 35}, {"5", 67}}},
      {"TimelineRuler_4-4_zoom2", 4, 4, 2, {{"1", 3}, {"17", 131}}},
      {"TimelineRuler_6-8_zoom100",
       6,
       8,
       100,
       {{"1.1", 3},
        {"1.2", 53},
        {"1.3", 103},
        {"1.4", 153},
        {"1.5", 203},
        {"1.6", 253},
        {"2.1", 303}}},
  };
  for (const Case& c : cases) {
    // 1024 quarter notes are 2048 px even at zoom 2, so the music fills the 800 px width in each
    // case.
    RulerScene scene(800, c.zoom, 0, 256 * 1024);
    scene.ruler.SetTimeSignature(TimeSignature{c.beats, c.unit});
    const std::vector<Label> labels = scene.Draw();
    EXPECT_EQ(FirstLabels(labels, c.first_labels.size()), c.first_labels) << c.png;
    scene.window.SavePng(c.png);
    const uint32_t ticks = UITimelineRuler::RulerColor(UITimelineRuler::kRoleTicks);
    const uint32_t background = UITimelineRuler::RulerColor(UITimelineRuler::kRoleBackground);
    // Bar lines run from 4 px below the top to the bottom; beat ticks fill
    // the lowest quarter, and only while a beat is wider than 2 px.
    const int32_t beat_x = int32_t(7 * c.zoom * (c.unit == 8 ? 0.5f : 1.0f));  // beat 7
    EXPECT_EQ(scene.window.Pixel(0, 3), background) << c.png;
    EXPECT_EQ(scene.window.Pixel(0, 4), ticks) << c.png;
    EXPECT_EQ(scene.window.Pixel(0, 23), ticks) << c.png;
    // Counted from zero, beat 7 starts no bar in 4/4 or in 6/8, so no bar line can cover this
    // column. A quarter of the 24 px height is 6 px, which puts the top of the tick in row 18.
    EXPECT_EQ(scene.window.Pixel(beat_x, 17), background) << c.png;
    EXPECT_EQ(scene.window.Pixel(beat_x, 18), c.zoom > 2 ? ticks : background) << c.png;
  }
}

TEST(TimelineRuler, BeatModeThinning) {
  StartTestFonts();
  struct Case {
    float p;
    std::vector<int32_t> beats;  // labelled beat indexes among 96..103
  };
  // The spacing need not be even: at 20 px every beat is labelled up to index 99, whose label
  // "100" is the first with three digits, and only every second one after it.
  const Case cases[] = {
      {30, {96, 97, 98, 99, 100, 101, 102, 103}},
      {20, {96, 97, 98, 99, 101, 103}},
      {12, {96, 98, 100, 102}},
      {9, {96, 98, 100}},
      {6, {96, 100}},
      {3, {96}},
      {1.5f, {100}},
      {0.5f, {}},
  };
  PBitmap canvas;
  canvas.Create(PRect(0, 0, 400, 24), 4);
  PStyledText text("1");
  for (const Case& c : cases) {
    std::vector<int32_t> got;
    UITimelineRuler::LabelSink sink = [&](const char* s, PPoint) {
      // Labels are plain beat numbers here and count from 1, the indexes from 0.
      got.push_back(std::stoi(s) - 1);
    };
    // The fifth and sixth arguments are the first tick and a length, not an end: beats 96 to 103.
    UITimelineRuler::DrawBarLabels(canvas, PRect(0, 0, 400, 24), 0, 0, 96 * 256, 8 * 256, c.p,
                                   false, 0, 0, text, 0, false, TimeSignature{4, 4}, 0, &sink);
    EXPECT_EQ(got, c.beats) << c.p;
  }
}

// The offset of 256 ticks is one beat, so within the eight beats bars start at beats 1 and 5.
// Their names ignore the offset: 1 / 4 + 1 = 1 and 5 / 4 + 1 = 2.
TEST(TimelineRuler, BarsOnlyAndBeatOffset) {
  StartTestFonts();
  PBitmap canvas;
  canvas.Create(PRect(0, 0, 800, 24), 4);
  PStyledText text("1");
  std::vector<std::string> got;
  UITimelineRuler::LabelSink sink = [&](const char* s, PPoint) { got.push_back(s); };
  UITimelineRuler::DrawBarLabels(canvas, PRect(0, 0, 800, 24), 0, 0, 0, 8 * 256, 50, false, 0, 0,
                                 text, 3, true, TimeSignature{4, 4}, 256, &sink);
  // Bars counted from beat 1: the labels sit there, named by the plain bar.
  EXPECT_EQ(got, (std::vector<std::string>{"1", "2"}));
  // Negative beats count bars downwards.
  got.clear();
  // Beat -1 is the fourth beat of bar 0. This needs a division that rounds down; C++ truncates -1
  // / 4 to 0, which would name bar 1.
  UITimelineRuler::DrawBarLabels(canvas, PRect(0, 0, 800, 24), 0, 0, -256, 2 * 256, 100, false, 0,
                                 0, text, 2, false, TimeSignature{4, 4}, 0, &sink);
  EXPECT_EQ(got, (std::vector<std::string>{"0.4", "1.1"}));
}

TEST(TimelineRuler, CompositionLabelsWalkByTick) {
  StartTestFonts();
  Composition composition;
  // The composition's labels take no signature argument; the 3/4 comes from the root node.
  composition.GetRootNode()->time_signature = TimeSignature{3, 4};
  PBitmap canvas;
  canvas.Create(PRect(0, 0, 1000, 24), 4);
  PStyledText text("1");
  std::vector<std::string> got;
  UITimelineRuler::LabelSink sink = [&](const char* s, PPoint) { got.push_back(s); };
  // A last beat that starts less than a beat before the end is drawn.
  UITimelineRuler::DrawBarLabelsForComposition(canvas, PRect(0, 0, 1000, 24), composition, 0, 0, 0,
                                               6 * 256 + 10, 100, false, 0, 0, text, 2, false,
                                               &sink);
  EXPECT_EQ(got, (std::vector<std::string>{"1.1", "1.2", "1.3", "2.1", "2.2", "2.3", "3.1"}));
  got.clear();
  // At zoom 20 only bars are named: twelve beats of 3/4 make four bars.
  UITimelineRuler::DrawBarLabelsForComposition(canvas, PRect(0, 0, 1000, 24), composition, 0, 0, 0,
                                               12 * 256, 20, false, 0, 0, text, 2, false, &sink);
  EXPECT_EQ(got, (std::vector<std::string>{"1", "2", "3", "4"}));
}

TEST(TimelineRuler, TimeSignatureFallbacks) {
  struct Case {
    bool user_data;
    TimeSignature data;
    TimeSignature own;
    TimeSignature expected;
  };
  // The ruler's own signature wins when it is usable, and {0, 0} counts as none. In the editor's
  // data, zero beats become 4 with the unit kept ({0, 8} gives 4/8) and a unit of 3 becomes 4 with
  // the beats kept, but 20 beats discard the whole signature, giving 4/4. An own signature of 17
  // beats is dropped too.
  const Case cases[] = {
      {true, {0, 8}, {0, 0}, {4, 8}},  {true, {3, 3}, {0, 0}, {3, 4}},
      {true, {20, 8}, {0, 0}, {4, 4}}, {true, {3, 4}, {7, 8}, {7, 8}},
      {false, {}, {0, 0}, {4, 4}},     {false, {}, {17, 4}, {4, 4}},
      {false, {}, {5, 16}, {5, 16}},
  };
  for (const Case& c : cases) {
    UIPhraseEditor editor(nullptr, 0, 1);
    TimelineUserData data;
    data.signature = c.data;
    if (c.user_data) editor.SetUserData(&data);
    UITimelineRuler ruler(0, 0);
    ruler.SetEditor(&editor);
    ruler.SetTimeSignature(c.own);
    const TimeSignature got = ruler.EffectiveTimeSignature();
    EXPECT_EQ(got.beats, c.expected.beats) << int(c.data.beats) << "/" << int(c.data.beat_unit);
    EXPECT_EQ(got.beat_unit, c.expected.beat_unit) << int(c.data.beats);
  }
}

TEST(TimelineRuler, MappingWithoutAndWithEditor) {
  UITimelineRuler ruler(UITimelineRuler::kOptMarker, 300);
  // Without an editor there is no zoom or range to map with, so both directions give 0.
  EXPECT_EQ(ruler.TickToX(512), 0);
  EXPECT_EQ(ruler.XToTick(100), 0);
  ruler.SetPosition(99999, true, false);
  EXPECT_EQ(ruler.Position(), 99999);  // unclamped without an editor

  UIPhraseEditor editor(nullptr, UIPhraseEditor::kOptWideLeft, 1);
  editor.SetVisibleTickRange(1024, 8192);
  editor.Geometry().SetZoom(64);
  ruler.SetFrame(PRect(10, 0, 600, 24));
  ruler.origin_margin = 33;
  ruler.SetEditor(&editor);
  // Attaching the editor hands it the position as it stands, even beyond its last visible tick of
  // 8192.
  EXPECT_EQ(editor.CursorTick(), 99999);
  EXPECT_EQ(ruler.OriginOffset(), 39);
  // Frame left 10 plus origin offset 39. At zoom 64 a pixel is 4 ticks, so tick 1030 lies 6 / 4 =
  // 1.5 px further on.
  EXPECT_EQ(ruler.TickToX(1024), 49);
  EXPECT_EQ(ruler.TickToX(1030), 51);  // 1.5 px rounds up
  EXPECT_EQ(ruler.XToTick(49), 1024);
  EXPECT_EQ(ruler.XToTick(0), 1024);  // left of the origin
  EXPECT_EQ(ruler.XToTick(50), 1028);
  // Distances, unlike positions, leave out the frame, the origin and the first tick: 384 / 4 = 96.
  EXPECT_EQ(ruler.TicksToPixels(384), 96);
  EXPECT_EQ(ruler.PixelsToTicks(96), 384);
}

TEST(TimelineRuler, PositionClampsAndPageTurns) {
  TestWindow window(600, 200);
  UIView parent(PRect(0, 0, 400, 200), "parent", kViewDraws, 1, 6000, 1, 6000, 0, 0);
  auto* editor = new UIPhraseEditor(nullptr, 0, 1);
  parent.AddChild(editor);
  editor->SetWindow(&window);
  editor->SetFrameDirect(PRect(0, 24, 400, 200));
  editor->SetVisibleTickRange(0, 8192);
  editor->Geometry().SetZoom(64);  // 4096 ticks = 1024 px
  // The scroll range matches the visible ticks: 8192 / 4 = 2048 px. With a frame of 400 px the
  // furthest scroll is 1648.
  parent.SetScrollRange(PRect(0, 0, 2048, 200), 1, 1, false);
  UITimelineRuler ruler(UITimelineRuler::kOptMarker, 0);
  ruler.SetFrame(PRect(0, 0, 400, 24));
  ruler.SetEditor(editor);
  int32_t calls = 0;
  editor->SetCursorSetCallback([&](UIPhraseEditor*) { calls++; });

  ruler.SetPosition(9000, true, false);
  EXPECT_EQ(ruler.Position(), 8192);
  EXPECT_EQ(editor->CursorTick(), 8192);
  EXPECT_EQ(calls, 1);
  // The marker passed the right edge less 32 px: the position goes to the
  // origin.
  EXPECT_EQ(parent.ScrollOffset().x, 2048 - 400);  // clamped by the range
  // Back to zero, so the next calls are judged against an unscrolled right edge of 400 - 32 = 368.
  parent.ScrollTo(PPoint(0, 0), false);
  ruler.SetPosition(1400, false, true);  // x 350 + 6 > 368? no: stays
  EXPECT_EQ(parent.ScrollOffset().x, 0);
  EXPECT_EQ(editor->CursorTick(), 8192);  // left alone
  ruler.SetPosition(1500, false, true);  // marker right edge 382 > 368
  // Tick 1500 lies at 1500 / 4 = 375 px, and the page turn scrolls by exactly that, putting the
  // marker at the origin.
  EXPECT_EQ(parent.ScrollOffset().x, 375);
  parent.ScrollTo(PPoint(0, 0), false);
  ruler.SetPageTurning(false);
  // Tick 4000 is at 1000 px, far past the edge, so only the switched-off page turning keeps the
  // scroll at 0.
  ruler.SetPosition(4000, false, false);
  EXPECT_EQ(parent.ScrollOffset().x, 0);
  EXPECT_EQ(ruler.Position(), 4000);
  ruler.SetPosition(-5, false, false);
  EXPECT_EQ(ruler.Position(), 0);
}

// The marker counts from the first visible tick, as the rectangle the ruler
// invalidates does.
TEST(TimelineRuler, MarkerDrawnInsideItsRectangle) {
  RulerScene scene(600, 100, 1024, 8192);
  // 512 ticks after the first visible one are two quarter notes, so the marker stands at x 200.
  // Its rectangle reaches marker_size to either side of that one pixel column.
  scene.ruler.SetPosition(1536, true, false);
  const PRect marker = scene.ruler.MarkerRect();
  const float s = float(scene.ruler.marker_size);
  EXPECT_EQ(marker.left, 200 - s);
  EXPECT_EQ(marker.right, 201 + s);
  EXPECT_EQ(marker.top, 24 - 2 * s);
  scene.Draw();
  // Same size and same fill as the scene's canvas, so the marker alone can make the two pictures
  // differ.
  PBitmap without;
  without.Create(PRect(0, 0, 600, 40), 4);
  FillRect(without, PRect(0, 0, 4000, 40), 0, 0xff808080);
  scene.ruler.options = 0;
  scene.ruler.Draw(without);
  // Put back for the last draw below, which must lose the marker because of the range and not
  // because of the option.
  scene.ruler.options = UITimelineRuler::kOptMarker;
  scene.window.SavePng("TimelineRuler_marker");
  int32_t differing = 0;
  for (int32_t y = 0; y < 24; y++)
    for (int32_t x = 0; x < 600; x++) {
      if (scene.window.Pixel(x, y) == without.PixelAt(x, y)) continue;
      differing++;
      EXPECT_TRUE(marker.Contains(PPoint(float(x), float(y)))) << x << "," << y;
    }
  // Without a lower bound the loop above would also pass if no marker had been drawn.
  EXPECT_GT(differing, 20);
  // The fill between the black outline, one row above the tip.
  EXPECT_EQ(scene.window.Pixel(200, 23), UITimelineRuler::RulerColor(UITimelineRuler::kRoleMarker));
  EXPECT_EQ(scene.window.Pixel(199, 23), 0xff000000u);
  // Outside the visible range no marker is drawn.
  scene.editor.SetVisibleTickRange(2048, 8192);
  // The position is still 1536, now before the first visible tick of 2048.
  scene.Draw();
  EXPECT_NE(scene.window.Pixel(199, 23), 0xff000000u);
}

// Drawing tests compare pixels with whatever RulerColor returns, so a changed role colour shows up
// here and not there.
TEST(TimelineRuler, OwnColourRolesAndHelp) {
  EXPECT_EQ(UITimelineRuler::RulerColor(UITimelineRuler::kRoleBand), 0xff6fb4e0u);
  EXPECT_EQ(UITimelineRuler::RulerColor(UITimelineRuler::kRoleBandLabel), 0xff000000u);
  EXPECT_EQ(UITimelineRuler::RulerColor(UITimelineRuler::kRoleTicks), 0xffaaaaaau);
  EXPECT_EQ(UITimelineRuler::RulerColor(UITimelineRuler::kRoleMarker), 0xffaaaaaau);
  EXPECT_EQ(UITimelineRuler::RulerColor(UITimelineRuler::kRoleMarkerTip), 0xffaaaaaau);
  EXPECT_EQ(UITimelineRuler::RulerColor(UITimelineRuler::kRoleBandBar), 0xff333333u);
  UITimelineRuler plain(0, 0);
  UITimelineRuler fixed(UITimelineRuler::kOptFixed, 0);
  EXPECT_STREQ(plain.HelpText(),
               "Ctrl-drag or click-and-hold: Zoom Timeline\nAlt-drag: Move Timeline Horizontally");
  // With this option a press moves the marker instead of zooming or scrolling, so there is no
  // gesture to describe; null and an empty text both count as no help.
  EXPECT_TRUE(fixed.HelpText() == nullptr || fixed.HelpText()[0] == 0);
}

TEST(TimelineRuler, LoopBandAndInBandColours) {
  StartTestFonts();
  PBitmap canvas;
  canvas.Create(PRect(0, 0, 600, 24), 4);
  PStyledText text("1");
  std::vector<std::string> got;
  UITimelineRuler::LabelSink sink = [&](const char* s, PPoint) { got.push_back(s); };
  // The loop from tick 1024 to 2048 spans x 400 to 800, so the band starts on the line of bar 2
  // and runs past the right edge of the canvas.
  UITimelineRuler::DrawBarLabels(canvas, PRect(0, 0, 600, 24), 0, 0, 0, 16 * 256, 100, true, 1024,
                                 2048, text, 2, false, TimeSignature{4, 4}, 0, &sink);
  WritePng(canvas, ArtifactPath("TimelineRuler_loop.png"));
  const uint32_t background = UITimelineRuler::RulerColor(UITimelineRuler::kRoleBackground);
  // The band covers the upper half and a row from the loop start on; the
  // bar inside it shows its upper part darker.
  EXPECT_NE(canvas.PixelAt(450, 5), background);
  // Half of the 24 rows plus one are rows 0 to 12. Column 450 lies between two beat lines and
  // column 350 left of the loop.
  EXPECT_NE(canvas.PixelAt(450, 12), background);
  EXPECT_EQ(canvas.PixelAt(450, 13), background);
  EXPECT_EQ(canvas.PixelAt(350, 5), background);
  EXPECT_EQ(canvas.PixelAt(400, 8), UITimelineRuler::RulerColor(UITimelineRuler::kRoleBandBar));
  EXPECT_EQ(canvas.PixelAt(400, 16), UITimelineRuler::RulerColor(UITimelineRuler::kRoleTicks));
  // Bar 1 lies outside the loop, so its line keeps the plain tick colour at the height where bar 2
  // turns darker.
  EXPECT_EQ(canvas.PixelAt(0, 8), UITimelineRuler::RulerColor(UITimelineRuler::kRoleTicks));
}

}  // namespace
