#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PStyledText.h"
#include "music/composition/CompositionNode.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorParam.h"
#include "music/views/phraseeditor/PhraseEditorPreview.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/music/views/EditorFixtures.h"
#include "ui/color/ColorManager.h"
#include "ui/support/TestWindow.h"

namespace {

class PhraseEditorDraw : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    StartTestFonts();
    ColorManager::Init(nullptr, nullptr);
  }
  static void TearDownTestSuite() { ColorManager::Shutdown(nullptr); }

  static PBitmap Canvas(int32_t w, int32_t h) {
    PBitmap canvas;
    canvas.Create(PRect(0, 0, float(w), float(h)), 4);
    FillRect(canvas, PRect(0, 0, float(w), float(h)), kFillCopy, kPaper);
    return canvas;
  }
  static constexpr uint32_t kPaper = 0xff123456;
};

// Compares with the golden picture under the test data (rewritten when
// QUORL_UPDATE_GOLDEN is set), pixels inside `masked` (text) left out.
void ExpectGolden(const PBitmap& canvas, const std::string& name,
                  const std::vector<PRect>& masked = {}) {
  const std::string drawn = ArtifactPath(name + ".png");
  ASSERT_TRUE(WritePng(canvas, drawn));
  const std::string golden = std::string(QUORL_TEST_DATA) + "/" + name + ".png";
  if (std::getenv("QUORL_UPDATE_GOLDEN")) {
    ASSERT_TRUE(WritePng(canvas, golden));
    return;
  }
  PBitmap expected;
  ASSERT_TRUE(ReadPng(golden, expected)) << "cannot read " << golden;
  ASSERT_EQ(expected.width, canvas.width);
  ASSERT_EQ(expected.height, canvas.height);
  int32_t differing = 0;
  for (int32_t y = 0; y < canvas.height; y++)
    for (int32_t x = 0; x < canvas.width; x++) {
      bool skip = false;
      for (const PRect& r : masked)
        if (r.Contains(PPoint(float(x), float(y)))) skip = true;
      if (!skip && expected.PixelAt(x, y) != canvas.PixelAt(x, y)) differing++;
    }
  EXPECT_EQ(differing, 0) << "see " << drawn;
}

PBitmap PhraseEditorDrawCanvas(int32_t w, int32_t h) {
  PBitmap canvas;
  canvas.Create(PRect(0, 0, float(w), float(h)), 4);
  FillRect(canvas, PRect(0, 0, float(w), float(h)), kFillCopy, 0xff123456);
  return canvas;
}

std::unique_ptr<UIPhraseEditor> PreviewOf(Composition& composition, int32_t w, int32_t h) {
  auto editor = NewPreviewPhraseEditor(nullptr, &composition, nullptr);
  editor->SetFrame(PRect(0, 0, float(w), float(h)));
  return editor;
}

TEST_F(PhraseEditorDraw, PreviewOfOneTrackScale) {
  Composition composition;
  ImportInto(composition, MakeSmf({{{0, 480, 60},
                                    {480, 480, 62},
                                    {960, 480, 64},
                                    {1440, 480, 65},
                                    {1920, 480, 67},
                                    {2400, 480, 69},
                                    {2880, 480, 71},
                                    {3360, 480, 72}}}));
  ASSERT_EQ(composition.CountTracks(), 1);
  auto editor = PreviewOf(composition, 320, 120);
  EXPECT_EQ(editor->Geometry().Border(), 0.0f);
  EXPECT_FALSE(editor->Flags() & kViewWantsMouse);
  PBitmap canvas = Canvas(320, 120);
  editor->Draw(canvas);
  // Fitted to the frame: 8 beats over 320 pixels, 13..25 rows in 120.
  EXPECT_FLOAT_EQ(editor->Geometry().Zoom(), 40.0f);
  EXPECT_EQ(editor->Geometry().FittedBottomNote(), 58);
  EXPECT_EQ(editor->Geometry().FittedTopNote(), 74);
  ExpectGolden(canvas, "preview_scale");
}

TEST_F(PhraseEditorDraw, PreviewOfThreeTracksWithOverlappingPitches) {
  Composition composition;
  ImportInto(composition, MakeSmf({{{0, 960, 60}, {960, 960, 64}},
                                   {{240, 960, 60}, {1200, 480, 67}},
                                   {{480, 960, 60}, {960, 960, 64}}}));
  ASSERT_EQ(composition.CountTracks(), 3);
  auto editor = PreviewOf(composition, 240, 160);
  PBitmap canvas = Canvas(240, 160);
  editor->Draw(canvas);
  // Each of the three notes at 60 has its own slot of a group of three.
  for (int32_t t = 0; t < 3; t++) {
    const PhraseNoteEvent& e = composition.TrackAt(t)->PhraseAt(0)->rendered_notes.EventAt(0);
    EXPECT_EQ(UIPhraseEditor::SlotByte(e, 0), 0x30 | t) << t;
  }
  ExpectGolden(canvas, "preview_three_tracks");
}

TEST_F(PhraseEditorDraw, PreviewOfNotesOutsideTheMidiRange) {
  Composition composition;
  std::vector<std::unique_ptr<PhraseInstance>> phrases;
  phrases.push_back(MakePhrase(
      0, 1024, {{0, 256, -20}, {0, 256, -12}, {256, 256, -5}, {512, 256, 130}, {768, 256, 60}}));
  AddTrackWith(composition, std::move(phrases));
  composition.GetRootNode()->length = 1024;
  auto editor = PreviewOf(composition, 200, 160);
  EXPECT_EQ(editor->Geometry().FittedBottomNote(), -14);  // -12 less the margin
  EXPECT_EQ(editor->Geometry().FittedTopNote(), 132);
  PBitmap canvas = Canvas(200, 160);
  editor->Draw(canvas);
  ExpectGolden(canvas, "preview_outside_range");
}

// Tracks drawn in two passes with boxes, a greyed and a muted track, a
// ghost, a note of no length, chord shading, the cursor and an envelope.
TEST_F(PhraseEditorDraw, SceneOfTracks) {
  Composition composition;
  std::vector<std::unique_ptr<PhraseInstance>> first;
  first.push_back(MakePhrase(
      0, 1024, {{0, 256, 36}, {256, 0, 38}, {512, 256, 40}, {768, 128, -14}, {896, 128, -10}}));
  first.push_back(MakePhrase(1024, 1024, {{0, 512, 43}, {512, 512, 41}}));
  PhraseInstance* source = first[1].get();
  Track* one = AddTrackWith(composition, std::move(first));
  std::vector<std::unique_ptr<PhraseInstance>> ghosts;
  ghosts.push_back(MakePhrase(2048, 1024, {{0, 512, 43}, {512, 512, 41}}));
  ghosts[0]->ghost_of = source;
  Track* two = AddTrackWith(composition, std::move(ghosts));
  std::vector<std::unique_ptr<PhraseInstance>> grey;
  grey.push_back(MakePhrase(0, 2048, {{0, 1024, 33}, {1024, 1024, 35}}));
  Track* three = AddTrackWith(composition, std::move(grey));
  three->SetMuteState(UIPhraseEditor::kGreyedState);
  std::vector<std::unique_ptr<PhraseInstance>> hidden;
  hidden.push_back(MakePhrase(0, 3072, {{0, 3072, 44}}));
  Track* four = AddTrackWith(composition, std::move(hidden));
  four->SetMuteState(UIPhraseEditor::kMutedState);

  UIPhraseEditor editor(nullptr,
                        UIPhraseEditor::kOptBeatGrid | UIPhraseEditor::kOptTwoPass |
                            UIPhraseEditor::kOptHeaderRoom | UIPhraseEditor::kOptTrackColors |
                            UIPhraseEditor::kOptCursor | UIPhraseEditor::kOptWhiteKeyLines |
                            UIPhraseEditor::kOptBorder,
                        1);
  for (Track* t : {one, two, three, four}) editor.AddTrack(t);
  editor.SetFrame(PRect(10, 10, 330, 230));
  editor.SetVisibleTickRange(0, 3072);
  editor.SetHorizontalZoom(26);
  editor.SetNoteRange(46, -16);
  editor.Geometry().SetRowHeight(3);
  editor.SetFixedHeight(220);
  editor.SetCursorTick(1536);
  Scale scale;
  scale.SetToMajor();
  Chord chord;
  chord.SetToMajor();
  chord.kind = 1;
  chord.relative = false;
  chord.note_count = 3;
  chord.notes[0] = 36;
  chord.notes[1] = 40;
  chord.notes[2] = 43;
  editor.AddChordRegion(0, 2048, &chord, &scale);
  editor.SetChordShading(1);
  PBitmap canvas = Canvas(340, 240);
  editor.Draw(canvas);
  PhraseProcessor envelope;
  ProcessorParam* param = envelope.AddParam();
  param->SetAutomated(true);
  param->curve.SetPoint(0, 0.2f);
  param->curve.SetPoint(1024, 0.9f);
  param->curve.SetPoint(2048, 0.4f);
  editor.DrawEnvelope(canvas, &envelope);

  // The muted track is hidden: none of its colour is drawn.
  auto fill_of = [&](Track* track, int32_t note) {
    PhraseInstance* p = track->PhraseAt(0);
    return editor.NoteColor(editor.InstanceBaseNoteColor(p, track), p,
                            p->rendered_notes.EventAt(note), nullptr);
  };
  const uint32_t hidden_color = fill_of(four, 0);
  EXPECT_EQ(CountColor(canvas, PRect(0, 0, 340, 240), hidden_color), 0);
  // The greyed track's notes are grey.
  EXPECT_GT(CountColor(canvas, PRect(0, 0, 340, 240), UIPhraseEditor::kGreyedNoteColor), 20);
  // The note of no length is one pixel wide.
  float l = 0, t = 0, r = 0, b = 0;
  editor.NoteRect(one->PhraseAt(0), one->PhraseAt(0)->rendered_notes.EventAt(1), &l, &t, &r, &b);
  EXPECT_EQ(r - l, 1.0f);
  // Rows below -12 are never drawn: the note at -14 leaves its row empty.
  editor.NoteRect(one->PhraseAt(0), one->PhraseAt(0)->rendered_notes.EventAt(3), &l, &t, &r, &b);
  const uint32_t first_color = fill_of(one, 3);
  EXPECT_EQ(CountColor(canvas, PRect(l, t, r, b), first_color), 0);
  editor.NoteRect(one->PhraseAt(0), one->PhraseAt(0)->rendered_notes.EventAt(4), &l, &t, &r, &b);
  EXPECT_GT(CountColor(canvas, PRect(l, t, r, b), first_color), 0);
  EXPECT_EQ(two->PhraseAt(0)->stacking_index, 0);
  ExpectGolden(canvas, "scene_tracks");
}

TEST_F(PhraseEditorDraw, SceneOfOneEditedPhrase) {
  auto instance =
      MakePhrase(0, 2048, {{0, 256, 60}, {256, 256, 64}, {512, 512, 67}, {1024, 256, 72}});
  instance->phrase_def.flags |= PhraseDef::kEdited;
  instance->edited_notes.EventAt(2).flags |= PhraseNoteEvent::kSelected;
  UIPhraseEditor editor(nullptr, UIPhraseEditor::kOptBeatGrid | UIPhraseEditor::kOptShadeBlackKeys,
                        2);
  editor.AddPhraseInstance(instance.get());
  editor.SetFrame(PRect(0, 0, 256, 160));
  editor.SetVisibleTickRange(0, 2048);
  editor.SetHorizontalZoom(32);
  editor.SetFixedHeight(160);
  editor.SetNoteRangeMargin(1);
  editor.FitNoteRange();
  editor.AddScaleRegion(0, 4096, &editor.Scale());
  editor.SetScaleShading(2);
  PBitmap canvas = Canvas(256, 160);
  editor.Draw(canvas);
  // The mark is drawn at the top left: its pixels differ from a draw
  // without the flag, and only there.
  PBitmap plain = Canvas(256, 160);
  instance->phrase_def.flags &= ~PhraseDef::kEdited;
  editor.Draw(plain);
  int32_t differing = 0;
  for (int32_t y = 0; y < 160; y++)
    for (int32_t x = 0; x < 256; x++)
      if (canvas.PixelAt(x, y) != plain.PixelAt(x, y)) {
        differing++;
        EXPECT_LT(y, 40);
        EXPECT_LT(x, 100);
      }
  EXPECT_GT(differing, 50);
  // In mode 3 (the definition's notes) the mark is never drawn.
  instance->phrase_def.flags |= PhraseDef::kEdited;
  editor.SetEditMode(3);
  PBitmap mode3 = Canvas(256, 160);
  editor.Draw(mode3);
  instance->phrase_def.flags &= ~PhraseDef::kEdited;
  PBitmap mode3_plain = Canvas(256, 160);
  editor.Draw(mode3_plain);
  int32_t mode3_differing = 0;
  for (int32_t y = 0; y < 160; y++)
    for (int32_t x = 0; x < 256; x++)
      if (mode3.PixelAt(x, y) != mode3_plain.PixelAt(x, y)) mode3_differing++;
  EXPECT_EQ(mode3_differing, 0);
  editor.SetEditMode(2);
  ExpectGolden(canvas, "scene_edited", {PRect(0, 0, 100, 40)});
}

TEST_F(PhraseEditorDraw, FrameRefitsOnlyWhenTheFrameChanges) {
  UIPhraseEditor editor(nullptr, UIPhraseEditor::kOptFitZoom | UIPhraseEditor::kOptFitHeight, 1);
  editor.SetFrame(PRect(0, 0, 800, 100));
  editor.SetVisibleTickRange(0, 4096);
  editor.DrawLayout();
  EXPECT_FLOAT_EQ(editor.Geometry().Zoom(), 50.0f);  // 800 pixels over 16 beats
  EXPECT_FLOAT_EQ(editor.Geometry().FixedHeight(), 100.0f);
  editor.Geometry().SetZoom(3);
  editor.DrawLayout();
  EXPECT_FLOAT_EQ(editor.Geometry().Zoom(), 3.0f);  // same frame: no refit
  editor.Geometry().RequestRefit();
  editor.SetVisibleTickRange(0, 100);
  editor.DrawLayout();
  EXPECT_FLOAT_EQ(editor.Geometry().Zoom(), 800.0f);  // one whole beat
  editor.SetMaxHorizontalZoom(500);
  editor.InvalidateLayout();
  editor.DrawLayout();
  EXPECT_FLOAT_EQ(editor.Geometry().Zoom(), 500.0f);
  // A range of 64 ticks still takes the width of 128.
  editor.SetVisibleTickRange(0, 64);
  editor.Geometry().SetZoom(16);
  editor.RemoveOptions(UIPhraseEditor::kOptFitZoom);
  editor.DrawLayout();
  EXPECT_FLOAT_EQ(editor.Geometry().ContentWidth(), 8.0f);
  // A user row height: only the fixed height follows the frame.
  editor.Geometry().SetUserRowHeight(5);
  editor.Geometry().SetRowHeight(5);
  editor.SetFrame(PRect(0, 0, 800, 300));
  editor.DrawLayout();
  EXPECT_FLOAT_EQ(editor.Geometry().FixedHeight(), 300.0f);
  EXPECT_FLOAT_EQ(editor.Geometry().RowHeight(), 5.0f);
  // A view whose top note is 0 fits its rows at its first draw.
  UIPhraseEditor fresh(nullptr, 0, 1);
  fresh.SetNoteRange(0, 0);
  fresh.SetFrame(PRect(0, 0, 100, 100));
  fresh.DrawLayout();
  EXPECT_EQ(fresh.Geometry().TopNote(), 72);
}

TEST_F(PhraseEditorDraw, StackingAndSelectedLast) {
  auto a = MakePhrase(0, 1024, {{0, 512, 60}});
  auto b = MakePhrase(0, 1024, {{0, 512, 60}});
  auto c = MakePhrase(256, 1024, {{256, 256, 62}});
  a->selected = 1;
  for (int32_t overlap : {0, 2}) {
    UIPhraseEditor editor(nullptr, 0, 1);
    for (PhraseInstance* p : {a.get(), b.get(), c.get()}) editor.AddPhraseInstance(p);
    editor.SetFrame(PRect(0, 0, 200, 100));
    editor.SetVisibleTickRange(0, 2048);
    editor.SetHorizontalZoom(16);
    editor.SetNoteRange(72, 48);
    editor.Geometry().SetRowHeight(4);
    editor.SetOverlapMode(overlap);
    PBitmap canvas = Canvas(200, 100);
    editor.Draw(canvas);
    EXPECT_EQ(a->stacking_index, 0);
    EXPECT_EQ(b->stacking_index, 1);
    EXPECT_EQ(c->stacking_index, 0);
    float l = 0, t = 0, r = 0, bottom = 0;
    editor.NoteRect(a.get(), a->rendered_notes.EventAt(0), &l, &t, &r, &bottom);
    uint32_t border = 0;
    const uint32_t selected = editor.NoteColor(editor.InstanceBaseNoteColor(a.get(), nullptr),
                                               a.get(), a->rendered_notes.EventAt(0), &border);
    // Overlap mode 0 puts the selected phrase on top; mode 2 draws in order.
    EXPECT_EQ(canvas.PixelAt(int32_t(l) + 10, int32_t(t) + 2) == selected, overlap == 0) << overlap;
  }
}

TEST_F(PhraseEditorDraw, RowLinesAndShadingOfNegativeRows) {
  UIPhraseEditor editor(nullptr, UIPhraseEditor::kOptWhiteKeyLines, 1);
  editor.SetFrame(PRect(0, 0, 100, 200));
  editor.SetVisibleTickRange(0, 1024);
  editor.SetHorizontalZoom(16);
  editor.SetNoteRange(4, -16);
  editor.Geometry().SetRowHeight(10);
  PBitmap canvas = Canvas(100, 200);
  editor.Draw(canvas);
  const uint32_t line = MusicViewColor(UIPhraseEditor::kRoleShadedKey);
  auto line_above = [&](int32_t n) {  // the line between n and n + 1
    return canvas.PixelAt(50, int32_t(editor.YForNote(float(n + 1)))) == line;
  };
  struct Case {
    int32_t n;
    bool line;
  };
  // -12 is a C, -11 a C sharp, -13 a B, -8 an E.
  for (const Case& c :
       {Case{-13, true}, Case{-12, false}, Case{-11, true}, Case{-9, true}, Case{-8, true},
        Case{-7, false}, Case{0, false}, Case{1, true}, Case{3, true}})
    EXPECT_EQ(line_above(c.n), c.line) << c.n;
  // The cursor at the first visible tick lies at the tick area's left.
  editor.AddOptions(UIPhraseEditor::kOptCursor);
  editor.SetCursorTick(0);
  editor.Draw(canvas);
  EXPECT_EQ(canvas.PixelAt(0, 100), MusicViewColor(UIPhraseEditor::kRoleCursor));
}

TEST_F(PhraseEditorDraw, BackgroundByItsAlpha) {
  for (uint32_t background : {0x00ffffffu, 0x01000000u}) {
    UIPhraseEditor editor(nullptr, 0, 1);
    editor.SetColors(background, 0, 0xff78c2ff, 0);
    editor.SetFrame(PRect(0, 0, 100, 50));
    editor.SetVisibleTickRange(0, 1024);
    editor.SetHorizontalZoom(16);
    PBitmap canvas = Canvas(100, 50);
    editor.Draw(canvas);
    EXPECT_EQ(canvas.PixelAt(30, 5) == kPaper, background == 0x00ffffff) << std::hex << background;
  }
}

TEST_F(PhraseEditorDraw, SlotBytesCountOnlyWithThisEditorsLayout) {
  // The notes carry slot bytes from another editor's layout; this one has
  // none (mode 0), so every note is drawn, at its row's top.
  auto a = MakePhrase(0, 1024, {{0, 512, 60}, {512, 512, 62}});
  UIPhraseEditor::SetSlotByte(a->rendered_notes.EventAt(0), 0, 0x21);
  UIPhraseEditor::SetSlotByte(a->rendered_notes.EventAt(1), 0, 0x32);
  UIPhraseEditor editor(nullptr, 0, 1);
  editor.AddPhraseInstance(a.get());
  editor.SetFrame(PRect(0, 0, 200, 100));
  editor.SetVisibleTickRange(0, 1024);
  editor.SetHorizontalZoom(32);
  editor.SetNoteRange(72, 48);
  editor.Geometry().SetRowHeight(4);
  PBitmap canvas = Canvas(200, 100);
  editor.Draw(canvas);
  for (int32_t i = 0; i < 2; i++) {
    float l = 0, t = 0, r = 0, b = 0;
    editor.NoteRect(a.get(), a->rendered_notes.EventAt(i), &l, &t, &r, &b);
    EXPECT_EQ(t, editor.YForNote(float(a->rendered_notes.EventAt(i).note_rendered + 1))) << i;
    EXPECT_NE(canvas.PixelAt(int32_t(l) + 5, int32_t(t) + 1), kPaper) << i;
  }
}

TEST_F(PhraseEditorDraw, WaveformStaysInsideItsPeaks) {
  const float peaks[4] = {0.5f, 1.0f, 0.25f, 0.75f};
  struct Case {
    uint64_t skipped;
    int32_t length;
    float z;
    bool drawn;
  };
  for (const Case& c : {Case{0, 1024, 16, true}, Case{0, 0, 16, false}, Case{0, 1024, 0, false},
                        Case{0, -5, 16, false}, Case{4, 1024, 16, false}, Case{3, 1024, 16, true},
                        Case{0, 1, 0.01f, false}}) {
    PBitmap canvas = Canvas(100, 40);
    DrawAudioPeaks(canvas, 0, 100, 20, 10, peaks, 4, c.skipped, c.length, c.z, 0xff000000);
    EXPECT_EQ(CountColor(canvas, PRect(0, 0, 100, 40), 0xff000000) > 0, c.drawn)
        << c.skipped << " " << c.length;
  }
}

TEST_F(PhraseEditorDraw, TwoEditorsOnTwoThreadsWhileATrackIsEdited) {
  Composition composition;
  for (int32_t t = 0; t < 3; t++) {
    std::vector<std::unique_ptr<PhraseInstance>> phrases;
    std::vector<FixtureNote> notes;
    for (int32_t i = 0; i < 64; i++) notes.push_back({i * 64, 96, 48 + (i * 7 + t) % 24});
    phrases.push_back(MakePhrase(0, 4096, notes));
    AddTrackWith(composition, std::move(phrases));
  }
  composition.GetRootNode()->length = 4096;
  // Headers with a harmony bracket on one editor, articulations on the other.
  PhraseInstance* own = composition.TrackAt(0)->PhraseAt(0);
  own->own_chord = own->own_scale = 1;
  own->key_switch = 0x24648000;
  own->rendered_notes.EventAt(3).key_switch = 0x24648000;
  auto first = PreviewOf(composition, 300, 120);
  auto second = PreviewOf(composition, 200, 90);
  first->SetHeaderLabelMode(1);
  second->SetHeaderLabelMode(UIPhraseEditor::kArticulationLabels);
  std::atomic<bool> stop{false};
  std::thread editor_thread([&] {
    Track* track = composition.TrackAt(1);
    int32_t round = 0;
    while (!stop.load()) {
      ASSERT_TRUE(track->LockPhrases());
      PhraseNoteList& notes = track->PhraseAt(0)->rendered_notes;
      PhraseNoteEvent e = PhraseNoteEvent::MakeAbsolute((round * 64) % 4096, 64, 60, 255);
      e.note_rendered = int16_t(50 + round % 20);
      if (notes.CountEvents() > 80)
        notes.RemoveEvent(0);
      else
        notes.AppendEvent(e);
      track->UnlockPhrases();
      round++;
    }
  });
  auto draw = [&](UIPhraseEditor* editor, int32_t w, int32_t h) {
    PBitmap canvas = Canvas(w, h);
    for (int32_t i = 0; i < 40; i++) {
      editor->MarkLayoutDirty();
      editor->Draw(canvas);
    }
  };
  std::thread a(draw, first.get(), 300, 120);
  std::thread b(draw, second.get(), 200, 90);
  a.join();
  b.join();
  stop.store(true);
  editor_thread.join();
}

TEST_F(PhraseEditorDraw, KeyColumn) {
  UIPhraseEditor editor(nullptr, 0, 1);
  editor.SetFrame(PRect(0, 0, 100, 100));
  editor.SetNoteRange(70, 60);
  // Row height 2: plain key colours, nothing else.
  editor.Geometry().SetRowHeight(2);
  PBitmap canvas = Canvas(100, 100);
  editor.DrawKeyboardColumn(canvas, 50, 0, 30, 0xff000000);
  EXPECT_EQ(editor.Geometry().KeyLabelWidth(), 12.0f);
  EXPECT_EQ(canvas.PixelAt(45, 98), 0xffffffffu);  // 60, C
  EXPECT_EQ(canvas.PixelAt(45, 96), 0xff111111u);  // 61, C sharp
  EXPECT_EQ(canvas.PixelAt(37, 98), kPaper);       // left of the 12 pixels
  // Taller rows: separators, and only the C keys named.
  editor.Geometry().SetRowHeight(12);
  canvas = Canvas(100, 100);
  editor.DrawKeyboardColumn(canvas, 60, 0, 60, 0xff000000);
  EXPECT_EQ(canvas.PixelAt(30, 99), 0xffbbbbbbu);  // the white key's bottom line
  // Pixels of a white key's body that are not the key's white: its label.
  auto dark_in_row = [&](int32_t n) {
    const float top = 100 - float(n - 60 + 1) * 12;
    return 60 * 11 - CountColor(canvas, PRect(0, top, 60, top + 11), 0xffffffff);
  };
  EXPECT_GT(dark_in_row(60), 0);  // "C4"
  EXPECT_EQ(dark_in_row(62), 0);  // D, unnamed
  editor.SetKeyLabelMode(1);
  canvas = Canvas(100, 100);
  editor.DrawKeyboardColumn(canvas, 60, 0, 60, 0xff000000);
  EXPECT_GT(dark_in_row(62), 0);
  // Keys outside the MIDI range are reddish.
  editor.SetNoteRange(5, -4);
  editor.SetKeyLabelMode(0);
  canvas = Canvas(100, 100);
  editor.DrawKeyboardColumn(canvas, 60, 0, 60, 0xff000000);
  EXPECT_EQ(canvas.PixelAt(5, 100 - 1 * 12 + 2), 0xff884444u);  // -4, G sharp
  EXPECT_EQ(canvas.PixelAt(5, 100 - 2 * 12 + 2), 0xffffaaaau);  // -3, A
}

TEST_F(PhraseEditorDraw, DrumNamesOnlyInRowsTallerThanFour) {
  UIPhraseEditor editor(nullptr, UIPhraseEditor::kOptDiamonds, 1);
  editor.SetFrame(PRect(0, 0, 100, 100));
  editor.SetNoteRange(40, 35);
  editor.ActiveDrumMap().AddEntry("Kick", 36, 1);
  editor.ActiveDrumMap().RebuildShownNotes();
  editor.Geometry().SetRowHeight(4);
  PBitmap canvas = Canvas(100, 100);
  editor.DrawKeyboardColumn(canvas, 60, 0, 60, 0xff000000);
  EXPECT_EQ(CountColor(canvas, PRect(0, 0, 100, 100), kPaper), 100 * 100);
  editor.Geometry().SetRowHeight(12);
  editor.DrawKeyboardColumn(canvas, 60, 0, 60, 0xff000000);
  // "Kick" in the row of 36, nothing in the row of 37.
  EXPECT_LT(CountColor(canvas, PRect(0, 100 - 24, 62, 100 - 12), kPaper), 62 * 12);
  EXPECT_EQ(CountColor(canvas, PRect(0, 100 - 36, 62, 100 - 24), kPaper), 62 * 12);
}

TEST_F(PhraseEditorDraw, OnlyVisibleNotesAreCopied) {
  std::vector<FixtureNote> notes;
  for (int32_t i = 0; i < 1000; i++) notes.push_back({i * 16, 16, 60 + i % 12});
  auto instance = MakePhrase(0, 16000, notes);
  UIPhraseEditor editor(nullptr, 0, 1);
  editor.AddPhraseInstance(instance.get());
  editor.SetFrame(PRect(0, 0, 400, 100));
  editor.SetVisibleTickRange(1600, 3200);  // notes 100 to 199
  editor.SetHorizontalZoom(64);
  PBitmap canvas = Canvas(400, 100);
  editor.Draw(canvas);
  EXPECT_EQ(editor.NoteCopyCount(), 100);
  EXPECT_LE(editor.NoteCopySize(), 256u);
}

TEST_F(PhraseEditorDraw, ScaleDegreeBoxesAndPhraseLength) {
  UIPhraseEditor editor(nullptr, 0, 1);
  editor.SetFrame(PRect(0, 0, 100, 100));
  editor.SetNoteRange(66, 60);
  editor.Geometry().SetRowHeight(14);
  editor.SetKeyScaleMarkMode(1);
  PBitmap canvas = Canvas(100, 100);
  editor.DrawKeyboardColumn(canvas, 80, 0, 80, 0xff000000);
  // Degree boxes on the scale's keys (C, D, E ...), none on C sharp.
  auto boxes_in_row = [&](int32_t n) {
    const float top = 100 - float(n - 60 + 1) * 14;
    return CountColor(canvas, PRect(0, top, 80, top + 14), 0xff84c1ff);
  };
  EXPECT_GT(boxes_in_row(60), 0);
  EXPECT_GT(boxes_in_row(62), 0);
  EXPECT_EQ(boxes_in_row(61), 0);

  auto instance = MakePhrase(0, 1024, {{0, 256, 60}});
  UIPhraseEditor lengths(nullptr, 0, 2);
  lengths.SetPhraseLength(512, false);  // nothing shown: nothing happens
  EXPECT_EQ(lengths.Geometry().VisibleEnd(), 0);
  lengths.AddPhraseInstance(instance.get());
  lengths.Geometry().LayoutDone(PRect(1, 2, 3, 4));
  lengths.SetPhraseLength(2048, false);
  EXPECT_EQ(instance->GetLength(), 2048);
  EXPECT_EQ(instance->edited_notes.Length(), 2048);
  EXPECT_EQ(lengths.Geometry().VisibleEnd(), 2048);
  EXPECT_EQ(lengths.Geometry().LastFrame().right, 0.0f);
}

TEST_F(PhraseEditorDraw, EnvelopesOfTheFirstTrack) {
  Composition composition;
  std::vector<std::unique_ptr<PhraseInstance>> phrases;
  phrases.push_back(MakePhrase(0, 1024, {{0, 256, 50}}));
  Track* track = AddTrackWith(composition, std::move(phrases));
  // A constant global envelope: one straight line across the content.
  ProcessorParam* global = composition.GlobalPhraseEnvelope()->ParamAt(0);
  global->flags = ProcessorParam::kConstant;
  global->value = 54.0f;
  UIPhraseEditor editor(nullptr, 0, 1);
  editor.AddTrack(track);
  editor.SetFrame(PRect(0, 0, 200, 120));
  editor.SetVisibleTickRange(0, 1024);
  editor.SetHorizontalZoom(32);
  editor.SetNoteRange(60, 48);
  editor.Geometry().SetRowHeight(8);
  editor.SetShowEnvelope(1);
  PBitmap canvas = Canvas(200, 120);
  editor.Draw(canvas);
  const int32_t y = int32_t(std::floor(120 - (54 - 48) * 8 + 0.5f));
  EXPECT_GT(CountColor(canvas, PRect(0, float(y) - 2, 128, float(y) + 3), 0xffcccccc), 100);
  // The track took a copy of the global envelope for itself.
  EXPECT_FLOAT_EQ(track->PhraseEnvelope()->GetParamValue(0, 0), 54.0f);
  // With the composition's envelope mode the phrases are greyed, headers gone.
  composition.phrase_envelope_mode = 1;
  editor.SetShowEnvelope(0);
  canvas = Canvas(200, 120);
  editor.Draw(canvas);
  EXPECT_GT(CountColor(canvas, PRect(0, 0, 200, 120), UIPhraseEditor::kMutedNoteColor),
            5);  // grey borders
  // Mode 11 draws the track's own envelope after the phrases, black.
  track->SetHasOwnEnvelope(true);
  track->PhraseEnvelope()->ParamAt(0)->value = 50.0f;
  editor.SetEditMode(11);
  canvas = Canvas(200, 120);
  editor.Draw(canvas);
  const uint32_t own_line = SetSaturation(uint32_t(track->GetColor()), 255);
  const int32_t y50 = int32_t(std::floor(120 - (50 - 48) * 8 + 0.5f));
  EXPECT_GT(CountColor(canvas, PRect(0, float(y50) - 2, 128, float(y50) + 3), own_line), 100);
}

TEST_F(PhraseEditorDraw, HistoryArrowsOfAGeneratedPhrase) {
  Composition composition;
  std::vector<std::unique_ptr<PhraseInstance>> phrases;
  phrases.push_back(MakePhrase(0, 1024, {{0, 256, 60}, {256, 256, 64}}));
  phrases[0]->phrase_def.flags |= PhraseDef::kGenerated;
  phrases[0]->phrase_def.generator = std::make_unique<PhraseProcessor>();
  Track* track = AddTrackWith(composition, std::move(phrases));
  auto reddish = [](const PBitmap& canvas) {
    int32_t n = 0;
    for (int32_t y = 0; y < canvas.height; y++)
      for (int32_t x = 0; x < canvas.width; x++) {
        const uint32_t p = canvas.PixelAt(x, y);
        if (((p >> 16) & 0xff) > 0xc0 && ((p >> 8) & 0xff) < 0x60 && (p & 0xff) < 0x60) n++;
      }
    return n;
  };
  for (int enabled : {0, 1}) {
    PhraseHistoryArrowsEnabled = enabled;
    UIPhraseEditor editor(nullptr, 0, 1);
    editor.AddTrack(track);
    editor.SetFrame(PRect(0, 0, 300, 160));
    editor.SetVisibleTickRange(0, 1024);
    editor.SetHorizontalZoom(64);
    editor.SetNoteRange(66, 54);
    editor.Geometry().SetRowHeight(8);
    PBitmap canvas = Canvas(300, 160);
    track->PhraseAt(0)->history_area_width = 0;
    editor.Draw(canvas);
    if (enabled) WritePng(canvas, ArtifactPath("history_arrows.png"));
    // "1/1" with a red forward arrow and a dimmed back arrow.
    EXPECT_EQ(reddish(canvas) > 0, enabled == 1) << enabled;
    EXPECT_EQ(track->PhraseAt(0)->history_area_width > 0, enabled == 1) << enabled;
  }
  PhraseHistoryArrowsEnabled = 0;
}

}  // namespace

namespace {

// One track with an audio phrase of 2 s at half level, at tick 256.
PBitmap WaveformCanvas(bool with_peaks) {
  Composition composition;
  std::vector<std::unique_ptr<PhraseInstance>> phrases;
  phrases.push_back(MakePhrase(256, 1024, {}));
  PhraseDef& def = phrases[0]->GetPhraseDef();
  std::vector<float> stereo(2 * 96000, 0.5f);
  def.SetAudioSamples(stereo.data(), 96000);
  if (!with_peaks) def.audio_peaks.clear();
  Track* track = AddTrackWith(composition, std::move(phrases));
  UIPhraseEditor editor(nullptr, 0, 1);
  editor.AddTrack(track);
  editor.SetFrame(PRect(0, 0, 200, 100));
  editor.SetVisibleTickRange(0, 2048);
  editor.SetHorizontalZoom(16);
  editor.SetFixedHeight(100);
  PBitmap canvas = PhraseEditorDrawCanvas(200, 100);
  editor.Draw(canvas);
  return canvas;
}

}  // namespace

// An audio phrase draws its waveform from its peaks, as columns around the
// middle line inside the phrase's span; without peaks only its box remains.
TEST_F(PhraseEditorDraw, AudioPhraseWaveformFromItsPeaks) {
  const PBitmap with = WaveformCanvas(true);
  const PBitmap without = WaveformCanvas(false);
  int32_t differing = 0;
  for (int32_t y = 0; y < 100; y++)
    for (int32_t x = 0; x < 200; x++)
      if (with.PixelAt(x, y) != without.PixelAt(x, y)) {
        differing++;
        EXPECT_TRUE(x >= 16 && x < 80 && y >= 25 && y < 75) << x << "," << y;
      }
  EXPECT_EQ(64 * 49, differing);
  WritePng(with, ArtifactPath("PhraseEditorAudioWaveform.png"));
}

namespace {

// A key-switch code from its four parts (128 and above: none).
int32_t SwitchCode(int32_t key, int32_t velocity, int32_t controller, int32_t value) {
  return int32_t((uint32_t(key) << 24) | (uint32_t(velocity) << 16) | (uint32_t(controller) << 8) |
                 uint32_t(value));
}

TEST(PhraseEditorLabels, ArticulationTexts) {
  struct Case {
    int32_t code;
    const char* text;
  };
  const Case cases[] = {
      {PhraseNoteEvent::kNoKeySwitch, ""},
      {SwitchCode(36, 100, 0x80, 0), "C2"},
      {SwitchCode(0x80, 0, 32, 5), "CC32=5"},
      {SwitchCode(37, 90, 1, 64), "Db2 CC1=64"},
      {SwitchCode(0x80, 0, 0x80, 0), ""},
      {SwitchCode(36, 200, 7, 130), ""},  // a velocity or value beyond MIDI is not sent
  };
  for (const Case& c : cases) EXPECT_STREQ(ArticulationText(c.code).Text(), c.text) << c.code;
}

TEST(PhraseEditorLabels, HarmonyBracketTexts) {
  // The composition is in E major: a chord on 3 is D# there, Eb in the
  // phrase's own A-flat major.
  Composition composition;
  CompositionNode* root = composition.GetRootNode();
  root->scale.SetToMajor();
  root->scale.SetBase(4);
  root->length = 4096;
  std::vector<std::unique_ptr<PhraseInstance>> phrases;
  phrases.push_back(MakePhrase(0, 1024, {{0, 256, 60}}));
  Track* track = AddTrackWith(composition, std::move(phrases));
  PhraseInstance* p = track->PhraseAt(0);
  p->chord.SetBase(3);
  p->scale.SetToMajor();
  p->scale.SetBase(8);
  struct Case {
    int32_t own_chord, own_scale;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, ""},
      {1, 0, "D#"},
      {0, 1, "Ab Major"},
      {1, 1, "Eb - Ab Major"},
  };
  for (const Case& c : cases) {
    p->own_chord = c.own_chord;
    p->own_scale = c.own_scale;
    EXPECT_STREQ(HarmonyBracketText(p, track).Text(), c.text) << c.own_chord << c.own_scale;
  }
  // Without a track the chord has no scale to be named in.
  p->own_scale = 0;
  EXPECT_STREQ(HarmonyBracketText(p, nullptr).Text(), "Eb");
}

// Pixels that differ between two canvases inside r.
int32_t Differing(const PBitmap& a, const PBitmap& b, const PRect& r) {
  int32_t n = 0;
  for (int32_t y = std::max(0, int32_t(r.top)); y < std::min(a.height, int32_t(r.bottom)); y++)
    for (int32_t x = std::max(0, int32_t(r.left)); x < std::min(a.width, int32_t(r.right)); x++)
      if (a.PixelAt(x, y) != b.PixelAt(x, y)) n++;
  return n;
}

// One phrase of two notes in edit mode 1, labels by `label_mode`.
struct LabelScene {
  explicit LabelScene(int32_t label_mode) {
    StartTestFonts();
    ColorManager::Init(nullptr, nullptr);
    std::vector<std::unique_ptr<PhraseInstance>> phrases;
    phrases.push_back(MakePhrase(128, 1024, {{0, 256, 60}, {512, 256, 64}}));
    track = AddTrackWith(composition, std::move(phrases));
    phrase = track->PhraseAt(0);
    editor.AddTrack(track);
    editor.SetFrame(PRect(0, 0, 300, 160));
    editor.SetVisibleTickRange(0, 1280);
    editor.SetHorizontalZoom(64);
    editor.SetNoteRange(66, 54);
    editor.SetFixedHeight(160);
    editor.Geometry().SetRowHeight(8);
    editor.SetHeaderLabelMode(label_mode);
  }
  ~LabelScene() { ColorManager::Shutdown(nullptr); }
  PBitmap Draw() {
    PBitmap canvas = PhraseEditorDrawCanvas(300, 160);
    editor.Draw(canvas);
    return canvas;
  }
  int32_t Ascent() const {
    int32_t ascent = 0;
    editor.HeaderLabel()->Font()->GetHeight(&ascent, nullptr, nullptr);
    return ascent;
  }
  Composition composition;
  Track* track = nullptr;
  PhraseInstance* phrase = nullptr;
  UIPhraseEditor editor{nullptr, 0, 1};
};

// A phrase with its own chord draws a bracket over its box in the label
// colour: a hook at the left, the text, a line on to the right end and a
// hook there; nothing changes below the bracket.
TEST(PhraseEditorLabels, BracketOverAPhraseWithItsOwnHarmony) {
  LabelScene scene(1);
  const PBitmap plain = scene.Draw();
  scene.phrase->own_chord = 1;
  scene.phrase->chord.SetBase(3);
  const PBitmap bracket = scene.Draw();
  WritePng(bracket, ArtifactPath("PhraseEditorHarmonyBracket.png"));
  const PRect r = scene.editor.InstanceRect(scene.phrase);
  const float g = r.left, h = r.top, m = std::floor(r.right + 0.5f);
  const int32_t A = scene.Ascent();
  const float a = float(A / 2);
  const uint32_t color = MusicViewColor(0xe0000);
  // The left hook, two pixels wide down to the name line; the top stroke.
  EXPECT_EQ(bracket.PixelAt(int32_t(g), int32_t(h) - A - 1), color);
  EXPECT_EQ(bracket.PixelAt(int32_t(g) + 1, int32_t(h) - A - int32_t(a)), color);
  EXPECT_EQ(bracket.PixelAt(int32_t(g) + 7, int32_t(h) - A - int32_t(a) + 1), color);
  // The right hook and the stroke before it.
  EXPECT_EQ(bracket.PixelAt(int32_t(m) - 1, int32_t(h) - A - 1), color);
  EXPECT_EQ(bracket.PixelAt(int32_t(m) - 20, int32_t(h) - A - int32_t(a)), color);
  EXPECT_NE(plain.PixelAt(int32_t(m) - 20, int32_t(h) - A - int32_t(a)), color);
  // Nothing right of the box nor from the name line down.
  EXPECT_EQ(Differing(plain, bracket, PRect(m, 0, 300, 160)), 0);
  EXPECT_EQ(Differing(plain, bracket, PRect(0, h - float(A), 300, 160)), 0);
  EXPECT_GT(Differing(plain, bracket, PRect(g + 10, 0, m, h - float(A) - a)), 0) << "text";
}

// Label mode 2 shows articulations: the phrase's in its header, each
// note's on the row above it; phrases and notes without one show nothing.
TEST(PhraseEditorLabels, ArticulationMarksInMode2) {
  LabelScene scene(UIPhraseEditor::kArticulationLabels);
  const PBitmap none = scene.Draw();
  scene.phrase->key_switch = SwitchCode(36, 100, 0x80, 0);
  scene.phrase->rendered_notes.EventAt(1).key_switch = SwitchCode(0x80, 0, 32, 5);
  const PBitmap marked = scene.Draw();
  WritePng(marked, ArtifactPath("PhraseEditorArticulationMarks.png"));
  const PRect box = scene.editor.InstanceRect(scene.phrase);
  float l = 0, t = 0, r = 0, b = 0;
  scene.editor.NoteRect(scene.phrase, scene.phrase->rendered_notes.EventAt(1), &l, &t, &r, &b);
  // The header text above the box, left of the second note; that note's
  // mark above its row; nothing from the rows of the notes down.
  EXPECT_GT(Differing(none, marked, PRect(box.left, 0, l, box.top)), 0);
  EXPECT_GT(Differing(none, marked, PRect(l, 0, 300, t)), 0);
  EXPECT_EQ(Differing(none, marked, PRect(0, t, 300, 160)), 0);
  // Mode 1 shows the name instead.
  scene.editor.SetHeaderLabelMode(1);
  const PBitmap named = scene.Draw();
  EXPECT_EQ(Differing(none, named, PRect(l, 0, 300, t)), 0);
}
}  // namespace
