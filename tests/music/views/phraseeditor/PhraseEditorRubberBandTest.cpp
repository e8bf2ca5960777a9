#include <gtest/gtest.h>

#include "graphics/raster/PBitmap.h"
#include "music/views/MusicContext.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/music/views/EditorFixtures.h"
#include "tests/music/views/PianoRollFixture.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"

namespace {

using State = TestWindow::PointerState;
constexpr uint32_t kSelected = PhraseNoteEvent::kSelected;

// 400 x 200 at 32 px a quarter (8 ticks a pixel), rows 10 px from note 50.

// The roll with a rubber band dragged through the window's pointer.
struct Band : PianoRoll {
  bool Drag(PPoint press, const std::vector<State>& states) {
    window.ScriptPointer(states);
    bool result = false;
    DriveModal(window, 10000, [&] {
      result = editor.TrackSelectionRect(press, &UIPhraseEditor::RectCallbackSelectNotes);
    });
    return result;
  }
};

std::vector<bool> Selection(const PhraseNoteList& list) {
  std::vector<bool> out;
  for (int32_t i = 0; i < list.CountEvents(); i++) out.push_back(list.EventAt(i).IsSelected());
  return out;
}

struct Recorded {
  int32_t phase;
  float x0, y0, x1, y1;
};
std::vector<Recorded> gCalls;
void Record(UIPhraseEditor*, int32_t phase, float x0, float y0, float x1, float y1) {
  gCalls.push_back({phase, x0, y0, x1, y1});
}

TEST(PhraseEditorRubberBand, StartsOnlyOnAHorizontalMoveAndKeeps8Pixels) {
  Band band;
  const PPoint press(100, 100);
  // Up and down only, then released: no rectangle.
  band.window.ScriptPointer(
      {{press, 1}, {PPoint(100, 60), 1}, {PPoint(100, 140), 1}, {PPoint(100, 140), 0}});
  gCalls.clear();
  bool result = true;
  DriveModal(band.window, 10000, [&] { result = band.editor.TrackSelectionRect(press, &Record); });
  EXPECT_FALSE(result);
  EXPECT_TRUE(gCalls.empty());
  // Three pixels right and one down: still 8 each way; the end removes it.
  band.window.ScriptPointer(
      {{press, 1}, {PPoint(103, 101), 1}, {PPoint(95, 97), 1}, {PPoint(95, 97), 0}});
  DriveModal(band.window, 10000, [&] { result = band.editor.TrackSelectionRect(press, &Record); });
  EXPECT_TRUE(result);
  ASSERT_EQ(gCalls.size(), 4u);
  EXPECT_EQ(gCalls[0].phase, 0);
  EXPECT_EQ(gCalls[1].phase, 1);
  EXPECT_EQ(gCalls[1].x1, 108);
  EXPECT_EQ(gCalls[1].y1, 108);
  EXPECT_EQ(gCalls[2].x1, 92);
  EXPECT_EQ(gCalls[2].y1, 92);
  EXPECT_EQ(gCalls[3].phase, 2);
  EXPECT_LT(band.editor.MouseState().BandX0(), 0);
}

TEST(PhraseEditorRubberBand, SelectsCaughtNotesAndLeavesUnresolvedOnes) {
  Band band;
  auto phrase =
      MakePhrase(0, 4096, {{0, 256, 60}, {512, 256, 62}, {1024, 256, 70}, {512, 256, 61}});
  // The last note resolves to a negative pitch: it keeps its state.
  PhraseNoteEvent& odd = phrase->edited_notes.EventAt(3);
  odd.note_index = -20;
  odd.flags |= kSelected;
  phrase->edited_notes.EventAt(2).flags |= kSelected;
  band.editor.AddPhraseInstance(phrase.get());
  // From left of the first note at row 63 to tick 600 at row 59.
  const PPoint press(10, Band::RowY(63));
  EXPECT_TRUE(band.Drag(
      press, {{press, 1}, {PPoint(75, Band::RowY(59)), 1}, {PPoint(75, Band::RowY(59)), 0}}));
  EXPECT_EQ(Selection(phrase->edited_notes), (std::vector<bool>{true, true, false, true}));
  // Without a music context nothing changes.
  SetMusicContext(&band.window, nullptr);
  band.editor.SelectNotesInRect(0, 0, 0, 400, 200);
  EXPECT_EQ(Selection(phrase->edited_notes), (std::vector<bool>{true, true, false, true}));
}

TEST(PhraseEditorRubberBand, TrackNotesAndPhrases) {
  Band band;
  Composition composition;
  std::vector<std::unique_ptr<PhraseInstance>> one, two;
  one.push_back(MakePhrase(0, 1024, {{0, 256, 60}}));
  one.push_back(MakePhrase(2048, 1024, {{0, 256, 60}}));
  two.push_back(MakePhrase(0, 1024, {{0, 256, 61}}));
  Track* first = AddTrackWith(composition, std::move(one));
  Track* second = AddTrackWith(composition, std::move(two));
  band.editor.AddTrack(first);
  band.editor.AddTrack(second);
  second->SetMuteState(UIPhraseEditor::kMutedState);
  // Ticks 0..400, rows 59..62.
  const float y0 = Band::RowY(62), y1 = Band::RowY(59);
  band.editor.SelectTrackNotesInRect(0, 0, y0, 50, y1);
  EXPECT_TRUE(first->PhraseAt(0)->edited_notes.EventAt(0).IsSelected());
  EXPECT_FALSE(first->PhraseAt(1)->edited_notes.EventAt(0).IsSelected());
  EXPECT_TRUE(second->PhraseAt(0)->edited_notes.EventAt(0).IsSelected());
  // Muted tracks are skipped with 0x4000000.
  second->PhraseAt(0)->edited_notes.EventAt(0).flags &= ~kSelected;
  band.editor.AddOptions(UIPhraseEditor::kOptSecondLayout);
  band.editor.SelectTrackNotesInRect(0, 0, y0, 50, y1);
  EXPECT_FALSE(second->PhraseAt(0)->edited_notes.EventAt(0).IsSelected());
  // Marking phrases never looks at muted tracks.
  second->PhraseAt(0)->selected = 1;
  band.editor.MarkPhrasesInRect(0, 0, y0, 50, y1);
  EXPECT_EQ(first->PhraseAt(0)->selected, 1);
  EXPECT_EQ(first->PhraseAt(1)->selected, 0);
  EXPECT_EQ(second->PhraseAt(0)->selected, 1);
  EXPECT_TRUE(band.editor.AutoScrollForX(395));
}

// With option 0x100000000 (diamonds) the note-selecting callbacks count
// every note as 16 ticks long; marking phrases keeps the real lengths.
TEST(PhraseEditorRubberBand, DiamondsCountSixteenTicks) {
  // Ticks 100..200 (x 12.5..25), rows 59..61.
  const float x0 = 12.5f, x1 = 25.0f;
  const float y0 = Band::RowY(61), y1 = Band::RowY(59);
  const std::vector<FixtureNote> notes = {
      {0, 512, 60},   // reaches the rectangle only by its real length
      {90, 4, 60},    // reaches it only as a 16-tick note
      {150, 8, 60},   // inside either way
      {300, 16, 60},  // outside either way
  };
  struct Case {
    bool diamonds;
    std::vector<bool> expected;
  };
  const Case cases[] = {
      {false, {true, false, true, false}},
      {true, {false, true, true, false}},
  };
  for (const Case& c : cases) {
    // The phrase's own notes.
    Band band;
    auto phrase = MakePhrase(0, 1024, notes);
    band.editor.AddPhraseInstance(phrase.get());
    if (c.diamonds) band.editor.AddOptions(UIPhraseEditor::kOptDiamonds);
    band.editor.SelectNotesInRect(0, x0, y0, x1, y1);
    EXPECT_EQ(Selection(phrase->edited_notes), c.expected) << c.diamonds;
    // The notes of every shown track.
    Band tracks;
    Composition composition;
    std::vector<std::unique_ptr<PhraseInstance>> phrases;
    phrases.push_back(MakePhrase(0, 1024, notes));
    Track* track = AddTrackWith(composition, std::move(phrases));
    tracks.editor.AddTrack(track);
    if (c.diamonds) tracks.editor.AddOptions(UIPhraseEditor::kOptDiamonds);
    tracks.editor.SelectTrackNotesInRect(0, x0, y0, x1, y1);
    EXPECT_EQ(Selection(track->PhraseAt(0)->edited_notes), c.expected) << c.diamonds;
    // Marking phrases: only the 4-tick note at 90 would need 16 ticks; the
    // long first note marks the phrase either way, alone it would not.
    track->PhraseAt(0)->edited_notes.EventAt(0).length = 50;
    track->PhraseAt(0)->edited_notes.EventAt(2).start = 600;
    tracks.editor.MarkPhrasesInRect(0, x0, y0, x1, y1);
    EXPECT_EQ(track->PhraseAt(0)->selected, 0) << c.diamonds;
  }
}

}  // namespace

namespace {

TEST(PhraseEditorRubberBand, DrawnWhileItRuns) {
  StartTestFonts();
  ColorManager::Init(nullptr, nullptr);
  {
    Band band;
    auto phrase = MakePhrase(0, 4096, {{0, 256, 60}, {512, 256, 62}, {1024, 256, 70}});
    band.editor.AddPhraseInstance(phrase.get());
    band.editor.SetFixedHeight(200);
    PBitmap canvas;
    canvas.Create(PRect(0, 0, 400, 200), 4);
    band.editor.Draw(canvas);
    const uint32_t outside = canvas.PixelAt(300, 20);
    const uint32_t before = canvas.PixelAt(60, 60);
    band.editor.BeginSelectionRect(40, 40);
    band.editor.UpdateSelectionRect(120, 120);
    band.editor.Draw(canvas);
    WritePng(canvas, ArtifactPath("PhraseEditorRubberBand.png"));
    EXPECT_NE(canvas.PixelAt(60, 60), before) << "the rectangle tints what it covers";
    EXPECT_EQ(canvas.PixelAt(300, 20), outside);
    band.editor.ClearSelectionRect();
    band.editor.Draw(canvas);
    EXPECT_EQ(canvas.PixelAt(60, 60), before);
  }
  ColorManager::Shutdown(nullptr);
}

}  // namespace
