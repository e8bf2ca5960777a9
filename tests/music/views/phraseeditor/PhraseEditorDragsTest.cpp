/*
 * Plays scripted pointer states through the phrase editor's drags and mouse presses and compares
 * the resulting notes. A test builds a PianoRoll and a phrase, queues the states with Script, then
 * runs the drag or MouseDown inside DriveModal, since these calls follow the pointer until the
 * button is released. Notes turns a list into one line of text, so a single comparison covers
 * times, pitches and flags. The fitting tests need no pointer and call the editor directly.
 * Modifier keys and audition switches are global, so a test that sets them puts them back.
 */
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <sstream>

#include "music/composition/CompositionNode.h"
#include "music/phrases/harmony/PitchResolution.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/views/MusicContext.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/music/views/EditorFixtures.h"
#include "tests/music/views/PianoRollFixture.h"
#include "tests/ui/support/TestWindow.h"

namespace {

using State = TestWindow::PointerState;
constexpr uint32_t kSelected = PhraseNoteEvent::kSelected;
constexpr uint32_t kLocked = PhraseNoteEvent::kLocked;

// A piano roll in a headless window with a music context: 400 x 200, 32 px
// a quarter (8 ticks a pixel), rows 10 px from note 50 (note n's row has
// its top at y = 200 - (n - 49) * 10).

// The shown notes as text: "start+length:note/index flags" per note.
std::string Notes(const PhraseNoteList& list) {
  // Flags are printed in hex. A plain note from MakePhrase shows 4010, selecting it adds 400 and
  // locking it adds 800000, so a selected and locked one reads 804410. An empty list gives an
  // empty string.
  std::ostringstream out;
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    const PhraseNoteEvent& e = list.EventAt(i);
    if (e.IsDeleted()) continue;
    out << e.start << "+" << e.length << ":" << e.note_rendered << "/" << int(e.note_index) << " "
        << std::hex << e.flags << std::dec << (i + 1 < list.CountEvents() ? "; " : "");
  }
  return out.str();
}

TEST(PhraseEditorDrags, ResizeKeepsTheGridAndTheMinimum) {
  struct Case {
    int32_t grid;
    bool shift;
    float dx;  // pixels from the press
    const char* expected;
  };
  // One pixel is 8 ticks and the note ends at 300. Moving 16 px gives 300 + 128 = 428, which is
  // nearer to 512 than to 256. Moving 3 px gives 324, nearest to 320 on a grid of 64. Moving -200
  // px would make the length negative, so the minimum decides: the grid step, or 16 with Shift.
  const Case cases[] = {
      {256, false, 16, "0+512:60/60 4410; 512+256:64/64 4010"},    // 428 -> 512
      {256, false, -200, "0+256:60/60 4410; 512+256:64/64 4010"},  // held at the grid
      {64, true, -200, "0+16:60/60 4410; 512+256:64/64 4010"},     // Shift: 16
      {64, false, 3, "0+320:60/60 4410; 512+256:64/64 4010"},      // 324 -> 320
  };
  for (const Case& c : cases) {
    PianoRoll roll;
    auto phrase = MakePhrase(0, 2048, {{0, 300, 60}, {512, 256, 64}});
    phrase->edited_notes.EventAt(0).flags |= kSelected;
    roll.editor.AddPhraseInstance(phrase.get());
    roll.editor.SetGridStep(c.grid);
    // Tick 296 is just inside the end of the 300 tick note.
    const PPoint press(PianoRoll::TickX(296), PianoRoll::RowY(60));
    roll.Script(
        {{press, 1}, {PPoint(press.x + c.dx, press.y), 1}, {PPoint(press.x + c.dx, press.y), 0}});
    // The modifier state belongs to SDL and not to the roll, so it is cleared after the drag or
    // the next case would run with Shift held.
    if (c.shift) SDL_SetModState(KMOD_LSHIFT);
    bool changed = false;
    DriveModal(roll.window, 40000,
               [&] { changed = roll.editor.DragResizeSelectedNotes(press, false); });
    SDL_SetModState(KMOD_NONE);
    EXPECT_TRUE(changed);
    EXPECT_EQ(Notes(phrase->edited_notes), c.expected) << c.grid << " " << c.dx;
  }
}

TEST(PhraseEditorDrags, MoveRedesignatesAndComesBackToSnappedStarts) {
  PianoRoll roll;
  auto phrase = MakePhrase(0, 2048, {{8, 256, 60}, {512, 256, 64}, {1024, 256, 67}});
  PhraseNoteList& notes = phrase->edited_notes;
  // Two chord notes selected, a locked one selected too (never moved).
  for (int32_t i = 0; i < 2; i++) notes.EventAt(i).flags = PhraseNoteEvent::kChordNote | kSelected;
  // The loop above assigns the flags and so drops the absolute flag from MakePhrase. Here they are
  // added to, so the third note stays absolute.
  notes.EventAt(2).flags |= kSelected | kLocked;
  phrase->designation_mode = kDesignateAbsolute;
  roll.editor.AddPhraseInstance(phrase.get());
  const PPoint press(PianoRoll::TickX(100), PianoRoll::RowY(60));
  // Right by 256 ticks and two rows up, then back to the press point.
  roll.Script({{press, 1},
               {PPoint(press.x + 32, PianoRoll::RowY(62)), 1},
               {PPoint(press.x + 32, PianoRoll::RowY(62)), 1},
               {press, 1},
               {press, 0}});
  bool moved = false;
  DriveModal(roll.window, 40000, [&] { moved = roll.editor.DragMoveSelectedNotes(press, false); });
  EXPECT_TRUE(moved);
  // Back at the press x: the starts snapped to the grid (8 -> 0); the row
  // came back too, designated with the default mode (chord steps), not the
  // phrase's absolute mode; the locked note kept its place.
  EXPECT_EQ(notes.EventAt(0).start, 0);
  EXPECT_EQ(notes.EventAt(1).start, 512);
  EXPECT_EQ(notes.EventAt(2).start, 1024);
  EXPECT_FALSE(notes.EventAt(0).flags & PhraseNoteEvent::kAbsolute);
  EXPECT_TRUE(notes.EventAt(0).flags & kSelected);
  EXPECT_TRUE(notes.EventAt(1).flags & kSelected);
  // The first list keeps the starts as they were at the press, the second the starts after the
  // last move. The locked note is in neither, though it is selected.
  EXPECT_EQ(roll.editor.MouseState().StartTicks(), (std::vector<int32_t>{8, 512}));
  EXPECT_EQ(roll.editor.MouseState().CurrentTicks(), (std::vector<int32_t>{0, 512}));
  // The definition took the edited notes.
  EXPECT_EQ(phrase->phrase_def.notes.EventAt(0).start, 0);

  // With the phrase's own mode (0x2000000000): absolute designations.
  roll.editor.AddOptions(UIPhraseEditor::kOptKeepDesignation);
  // The starts are now 0 and 512, so 32 px, or 256 ticks, take them to 256 and 768. Two rows turn
  // 60 into 62 and 64 into 66, with the index equal to the pitch because the designation is
  // absolute. The locked note keeps its place, pitch and flags.
  roll.Script({{press, 1},
               {PPoint(press.x + 32, PianoRoll::RowY(62)), 1},
               {PPoint(press.x + 32, PianoRoll::RowY(62)), 0}});
  DriveModal(roll.window, 40000, [&] { roll.editor.DragMoveSelectedNotes(press, true); });
  EXPECT_EQ(phrase->GetPos(), 0);
  EXPECT_EQ(Notes(notes), "256+256:62/62 4400; 768+256:66/66 4400; 1024+256:67/67 804410");
}

TEST(PhraseEditorDrags, MoveNeedsAMusicContextAndSelectedNotes) {
  PianoRoll roll;
  auto phrase = MakePhrase(0, 2048, {{0, 256, 60}});
  roll.editor.AddPhraseInstance(phrase.get());
  const PPoint press(PianoRoll::TickX(100), PianoRoll::RowY(60));
  // The refused drags need no script: they return before they would read the pointer.
  EXPECT_FALSE(roll.editor.DragMoveSelectedNotes(press, false));  // nothing selected
  phrase->edited_notes.EventAt(0).flags |= kSelected | kLocked;
  EXPECT_FALSE(roll.editor.DragMoveSelectedNotes(press, false));  // locked only
  phrase->edited_notes.EventAt(0).flags &= ~kLocked;
  SetMusicContext(&roll.window, nullptr);
  EXPECT_FALSE(roll.editor.DragMoveSelectedNotes(press, false));
  // The note still counts as selected and unlocked, so the refusal just before came from the
  // missing context alone.
  EXPECT_EQ(roll.editor.CollectSelectedNoteRefs(nullptr, true), 1);
}

TEST(PhraseEditorDrags, AbsoluteEditingKeepsTimeOnlyMovesSelected) {
  PianoRoll roll;
  roll.editor.AddOptions(UIPhraseEditor::kOptDiamonds);
  auto phrase = MakePhrase(0, 2048, {{0, 256, 60}});
  // Assigned rather than added, so the note starts as a chord note and the absolute flag in the
  // result can only come from the drag.
  phrase->edited_notes.EventAt(0).flags = PhraseNoteEvent::kChordNote | kSelected;
  roll.editor.AddPhraseInstance(phrase.get());
  const PPoint press(PianoRoll::TickX(100), PianoRoll::RowY(60));
  roll.Script({{press, 1}, {PPoint(press.x + 32, press.y), 1}, {PPoint(press.x + 32, press.y), 0}});
  DriveModal(roll.window, 40000, [&] { roll.editor.DragMoveSelectedNotes(press, true); });
  // The pitch stays at 60 because the pointer kept its row, yet the note comes out absolute, with
  // its rendered pitch as the index. The 32 px add 256 ticks, and the selection is kept.
  EXPECT_EQ(Notes(phrase->edited_notes), "256+256:60/60 4410");
}

// Absolute notes dragged past what their index byte holds stop at its end
// instead of wrapping round to the bottom; a rendered pitch above the byte
// made absolute likewise.
TEST(PhraseEditorDrags, MovedAbsoluteNotesStopAtTheByte) {
  struct Case {
    bool diamonds;
    int32_t rows;  // from the press row
    const char* expected;
  };
  // The limit holds for each note by itself. With 20 rows the first note goes from 60 to 80 as
  // asked, while the second would reach 140 and stops at 127. The distance between the two notes
  // is therefore not kept. With 7 rows the second lands exactly on 120 + 7 = 127, which needs no
  // cut.
  const Case cases[] = {
      {false, 20, "0+256:80/80 4410; 512+256:127/127 4410"},  // 120 + 20
      {false, 7, "0+256:67/67 4410; 512+256:127/127 4410"},   // onto the top
      {true, 0, "256+256:60/60 4410; 768+256:127/127 4410"},  // rendered 130
  };
  for (const Case& c : cases) {
    PianoRoll roll;
    if (c.diamonds) roll.editor.AddOptions(UIPhraseEditor::kOptDiamonds);
    auto phrase = MakePhrase(0, 2048, {{0, 256, 60}, {512, 256, 120}});
    PhraseNoteList& notes = phrase->edited_notes;
    for (int32_t i = 0; i < 2; i++) notes.EventAt(i).flags |= kSelected;
    if (c.diamonds) {
      // A chord note may be rendered above the byte's range. The trouble starts when the drag
      // makes it absolute and has to store the pitch 130 as its index.
      notes.EventAt(1).flags = PhraseNoteEvent::kChordNote | kSelected;
      notes.EventAt(1).note_rendered = 130;
    }
    roll.editor.AddPhraseInstance(phrase.get());
    // The pointer leaves the rows above the editor (rows are not clipped);
    // with diamonds it moves right by 256 ticks only.
    const PPoint press(PianoRoll::TickX(100), PianoRoll::RowY(60));
    // Note 80's row has its top at 200 - 31 * 10 = -110, so the pointer is far above the window
    // and the row must still be worked out from it.
    const PPoint to(press.x + (c.diamonds ? 32 : 0), PianoRoll::RowY(60 + c.rows));
    roll.Script({{press, 1}, {to, 1}, {to, 0}});
    DriveModal(roll.window, 40000, [&] { roll.editor.DragMoveSelectedNotes(press, true); });
    EXPECT_EQ(Notes(notes), c.expected) << c.rows;
  }
}

TEST(PhraseEditorDrags, EditMode4WithoutATrackUsesTheEditorsHarmony) {
  PianoRoll roll;
  roll.editor.SetEditMode(4);
  auto phrase = MakePhrase(0, 2048, {{0, 256, 60}, {512, 256, 64}});
  phrase->edited_notes.EventAt(1).flags = PhraseNoteEvent::kChordNote | kSelected;
  phrase->edited_notes.EventAt(1).note_rendered = 64;
  roll.editor.AddPhraseInstance(phrase.get());
  // Tick 600 is inside the second note, which covers 512 to 768. The 80 px to the left are 640
  // ticks, so its start would be -128. Cutting at 0 takes 128 ticks off the length, leaving 128.
  const PPoint press(PianoRoll::TickX(600), PianoRoll::RowY(64));
  // Left past the first note and one row up: the list is sorted after.
  roll.Script({{press, 1},
               {PPoint(press.x - 80, PianoRoll::RowY(65)), 1},
               {PPoint(press.x - 80, PianoRoll::RowY(65)), 0}});
  bool moved = false;
  DriveModal(roll.window, 40000, [&] { moved = roll.editor.DragMoveSelectedNotes(press, false); });
  EXPECT_TRUE(moved);
  // -128 ticks cut at the phrase start, designated from the editor's
  // chord, then sorted behind the other note at 0.
  EXPECT_EQ(Notes(phrase->edited_notes), "0+256:60/60 4010; 0+128:65/1 441");
}

TEST(PhraseEditorDrags, NoteEndStopsAtTheNextNoteOrPhraseEnd) {
  PianoRoll roll;
  auto phrase = MakePhrase(0, 1024, {{0, 256, 60}, {512, 256, 64}});
  roll.editor.AddPhraseInstance(phrase.get());
  roll.editor.SetGridStep(64);
  struct Case {
    int32_t index;
    float dx;
    SDL_Keymod keys;
    int32_t length;
  };
  // 100 px are 800 ticks, more than either note has room for. The first may grow to 512, where the
  // second starts. The second starts at 512 and may grow by the 1024 - 512 = 512 ticks left in the
  // phrase. Shift and Ctrl together let it pass the phrase end by 16.
  const Case cases[] = {
      {0, 100, KMOD_NONE, 512},                                  // stops at the next note
      {0, -100, KMOD_NONE, 64},                                  // the grid step (over 32)
      {1, 100, KMOD_NONE, 512},                                  // the phrase end
      {1, 100, SDL_Keymod(KMOD_LSHIFT | KMOD_LCTRL), 512 + 16},  // 16 beyond
  };
  for (const Case& c : cases) {
    PhraseNoteEvent& e = phrase->edited_notes.EventAt(c.index);
    // The cases share one phrase, so the length left by the case before is put back first.
    e.length = 256;
    // The row is 60 for both notes, although the second is on row 64: the note is passed by index,
    // and only the sideways movement counts.
    const PPoint press(PianoRoll::TickX(e.start + 250), PianoRoll::RowY(60));
    roll.Script(
        {{press, 1}, {PPoint(press.x + c.dx, press.y), 1}, {PPoint(press.x + c.dx, press.y), 0}});
    SDL_SetModState(c.keys);
    bool changed = false;
    DriveModal(roll.window, 40000,
               [&] { changed = roll.editor.DragNoteEnd(press, phrase.get(), c.index); });
    SDL_SetModState(KMOD_NONE);
    EXPECT_TRUE(changed);
    EXPECT_EQ(e.length, c.length) << c.index << " " << c.dx;
  }
  // Between neighbours: the start stays after the previous note's end.
  phrase->edited_notes.EventAt(0).length = 256;
  PhraseNoteEvent& second = phrase->edited_notes.EventAt(1);
  // Both lengths are reset, as the cases above changed them. The previous note must end at 256 for
  // the limit checked below.
  second.length = 256;
  const PPoint press(PianoRoll::TickX(600), PianoRoll::RowY(64));
  roll.Script({{press, 1}, {PPoint(press.x - 60, press.y), 1}, {PPoint(press.x - 60, press.y), 0}});
  DriveModal(roll.window, 40000,
             [&] { roll.editor.DragNoteStartBetweenNeighbours(press, phrase.get(), 1); });
  // 60 px left are 480 ticks, which would put the start at 512 - 480 = 32, inside the first note.
  // It stops at that note's end instead. The length is still 256, so this drag moves the note and
  // does not stretch it.
  EXPECT_EQ(second.start, 256);
  EXPECT_EQ(second.length, 256);
}

TEST(PhraseEditorDrags, FittingWithoutTracks) {
  struct Case {
    int32_t grow;
    FixtureNote note;
    const char* expected;
    int32_t length;
  };
  // With grow at 0 the phrase keeps its length and the notes give way. A note from -100 to 200 is
  // cut to 0 to 200, one from 1000 to 1054 ends at 1024, and a note wholly outside is removed,
  // also when it starts exactly at the end. With grow at 1 the notes keep their length and the
  // phrase gets longer.
  const Case cases[] = {
      {0, {-100, 300, 60}, "0+200:60/60 4010", 1024},
      {0, {-100, 50, 60}, "", 1024},
      {0, {1024, 50, 60}, "", 1024},
      {0, {1000, 54, 60}, "1000+24:60/60 4010", 1024},
      {1, {1000, 153, 60}, "1000+153:60/60 4010", 1536},  // 129 out: +512
      {1, {-10, 100, 60}, "246+100:60/60 4010", 1280},    // lead 10: +256, notes later
  };
  for (const Case& c : cases) {
    UIPhraseEditor editor(nullptr, 0, 2);
    editor.SetVisibleTickRange(0, 1024);
    editor.SetGrowPhraseToNotes(c.grow);
    auto phrase = MakePhrase(0, 1024, {c.note});
    editor.AddPhraseInstance(phrase.get());
    editor.FitPhrasesToNotes();
    EXPECT_EQ(Notes(phrase->edited_notes), c.expected) << c.note.start;
    EXPECT_EQ(phrase->GetLength(), c.length) << c.note.start;
    // The note list has a length of its own, which must follow the phrase's.
    EXPECT_EQ(phrase->edited_notes.Length(), c.length) << c.note.start;
    // The visible range was set to end at 1024 and grows by the same amount as the phrase.
    EXPECT_EQ(editor.Geometry().VisibleEnd(), 1024 + c.length - 1024) << c.note.start;
  }
  // Three instances: each grows by its own lead and tail and moves only
  // its own notes.
  UIPhraseEditor editor(nullptr, 0, 2);
  editor.SetGrowPhraseToNotes(1);
  auto a = MakePhrase(0, 1024, {{-10, 100, 60}});
  auto b = MakePhrase(1024, 1024, {{0, 100, 60}});
  auto c = MakePhrase(2048, 1024, {{1000, 153, 60}});
  for (auto* p : {a.get(), b.get(), c.get()}) editor.AddPhraseInstance(p);
  EXPECT_TRUE(editor.FitPhrasesToNotes());
  EXPECT_EQ(Notes(a->edited_notes), "246+100:60/60 4010");
  EXPECT_EQ(a->GetLength(), 1280);
  EXPECT_EQ(Notes(b->edited_notes), "0+100:60/60 4010");
  EXPECT_EQ(b->GetLength(), 1024);
  EXPECT_EQ(c->GetLength(), 1536);
  // Fixed lengths: nothing.
  editor.AddOptions(UIPhraseEditor::kOptFixedLengths);
  // The note now reaches far beyond its phrase, so without the option the phrase would have to
  // grow.
  c->edited_notes.EventAt(0).length = 5000;
  EXPECT_FALSE(editor.FitPhrasesToNotes());
}

TEST(PhraseEditorDrags, FittingWithTracksMovesThePhrase) {
  Composition composition;
  std::vector<std::unique_ptr<PhraseInstance>> phrases;
  phrases.push_back(MakePhrase(1024, 1024, {{300, 100, 60}, {700, 200, 62}}));
  phrases.push_back(MakePhrase(4096, 1024, {{-10, 100, 60}, {700, 200, 62}}));
  Track* track = AddTrackWith(composition, std::move(phrases));
  UIPhraseEditor editor(nullptr, 0, 2);
  editor.AddTrack(track);
  // The answer is false although both phrases are changed below, so here it does not tell whether
  // anything moved.
  EXPECT_FALSE(editor.FitPhrasesToNotes());
  PhraseInstance* later = track->PhraseAt(0);
  // The first note starts at 300, which leaves one whole beat of 256 empty before it. The phrase
  // starts that much later and is that much shorter, so its end stays at 2048. The notes move back
  // by 256 inside it and sound at the same time as before: 1024 + 300 = 1280 + 44.
  EXPECT_EQ(later->GetPos(), 1280);
  EXPECT_EQ(later->GetLength(), 768);
  EXPECT_EQ(Notes(later->edited_notes), "44+100:60/60 4010; 444+200:62/62 4010");
  PhraseInstance* earlier = track->PhraseAt(1);
  // A note 10 ticks before the start needs a whole beat more in front. The phrase starts 256
  // earlier and its notes move 256 later inside it, so -10 becomes 246 and the absolute times stay
  // the same.
  EXPECT_EQ(earlier->GetPos(), 4096 - 256);
  EXPECT_EQ(earlier->GetLength(), 1280);
  EXPECT_EQ(Notes(earlier->edited_notes), "246+100:60/60 4010; 956+200:62/62 4010");
}

}  // namespace

namespace {

// Presses through MouseDown, driven as the window's looper would.
void Press(PianoRoll& roll, PPoint point, int32_t clicks, int32_t modifiers,
           const std::vector<State>& states, int32_t buttons = 1) {
  // Queued before the press, because MouseDown may start a drag that reads these states before it
  // returns.
  roll.Script(states);
  DriveModal(roll.window, 10000, [&] { roll.editor.MouseDown(point, buttons, clicks, modifiers); });
}

struct MouseCase {
  const char* name;
  std::vector<FixtureNote> notes;
  // Indexes into notes, selected before the press.
  std::vector<int32_t> selected;
  float x;
  int32_t row;
  int32_t clicks;
  // 2 stands for Ctrl, 4 for Alt and 6 for both, as the case names show.
  int32_t modifiers;
  float dx;  // pointer moved this far right while held (0: a click)
  // Rows upwards from the pressed one, since it is added to the note number.
  int32_t dy_rows;
  const char* expected;
};

TEST(PhraseEditorMouse, PressesOnOneInstance) {
  const std::vector<FixtureNote> two = {{0, 256, 60}, {512, 256, 64}};
  // The grid step is 64 ticks here. The splits press at x 13, tick 104, and cut at 128, the
  // nearest grid tick. For joining, x 48 is tick 384, where the second note starts: a gap of 128
  // is bridged and the result runs from 0 to 640, while a gap of 384 is too wide. New notes at x
  // 140, tick 1120, start at 1088, the beginning of that grid step.
  const MouseCase cases[] = {
      {"click selects", two, {1}, 16, 60, 1, 0, 0, 0, "0+256:60/60 4410; 512+256:64/64 4010"},
      {"ctrl-click deselects",
       two,
       {0, 1},
       16,
       60,
       1,
       2,
       0,
       0,
       "0+256:60/60 4010; 512+256:64/64 4410"},
      {"ctrl-click selects", two, {}, 16, 60, 1, 2, 0, 0, "0+256:60/60 4410; 512+256:64/64 4010"},
      {"ctrl-drag leaves copies",
       two,
       {0},
       16,
       60,
       1,
       2,
       32,
       0,
       "0+256:60/60 4010; 256+256:60/60 4410; 512+256:64/64 4010"},
      {"move redesignates",
       two,
       {0},
       16,
       60,
       1,
       0,
       0,
       2,
       "0+256:62/62 4410; 512+256:64/64 4010"},  // absolute: index follows
      {"end zone resizes to the grid",
       two,
       {0},
       28,
       60,
       1,
       0,
       -100,
       0,
       "0+64:60/60 4410; 512+256:64/64 4010"},
      {"double click splits at the grid tick",
       two,
       {0},
       13,
       60,
       2,
       0,
       0,
       0,
       "0+128:60/60 4010; 128+128:60/60 4410; 512+256:64/64 4010"},
      {"alt-click splits too",
       two,
       {0},
       13,
       60,
       1,
       4,
       0,
       0,
       "0+128:60/60 4010; 128+128:60/60 4410; 512+256:64/64 4010"},
      {"double click on the start joins",
       {{0, 256, 60}, {384, 256, 60}},
       {1},
       48,
       60,
       2,
       0,
       0,
       0,
       "0+640:60/60 4410"},
      {"too far to join",
       {{0, 256, 60}, {640, 256, 60}},
       {1},
       80,
       60,
       2,
       0,
       0,
       0,
       "0+256:60/60 4010; 640+256:60/60 4410"},
      {"double click adds a note",
       two,
       {},
       140,
       66,
       2,
       0,
       0,
       0,
       "0+256:60/60 4010; 512+256:64/64 4010; 1088+64:66/2 411"},
      {"ctrl+alt adds a chord",
       {{0, 256, 60}},
       {},
       140,
       66,
       2,
       6,
       0,
       0,
       "0+256:60/60 4010; 1088+64:60/0 511; 1088+64:64/1 511; 1088+64:67/2 511; "
       "1088+64:72/3 2511; 1088+64:76/4 2511; 1088+64:79/5 2511"},
  };
  for (const MouseCase& c : cases) {
    // Each case gets its own roll and phrase, so no selection or edit carries over.
    PianoRoll roll;
    auto phrase = MakePhrase(0, 2048, c.notes);
    for (int32_t i : c.selected) phrase->edited_notes.EventAt(i).flags |= kSelected;
    roll.editor.AddPhraseInstance(phrase.get());
    const PPoint press(c.x, PianoRoll::RowY(c.row));
    const PPoint to(c.x + c.dx, PianoRoll::RowY(c.row + c.dy_rows));
    // For a click dx and dy_rows are 0, so the pointer stays on the press point until the release.
    Press(roll, press, c.clicks, c.modifiers, {{press, 1}, {to, 1}, {to, 1}, {to, 0}});
    EXPECT_EQ(Notes(phrase->edited_notes), c.expected) << c.name;
  }
}

TEST(PhraseEditorMouse, BorderPressesAndModeOne) {
  PianoRoll roll;
  roll.editor.AddOptions(UIPhraseEditor::kOptBorder);
  roll.editor.Geometry().SetBorder(1);
  auto phrase = MakePhrase(0, 2048, {{0, 256, 60}});
  roll.editor.AddPhraseInstance(phrase.get());
  // The editor is 200 px high and its border 1 px, so y 199.5 is on the bottom border. A double
  // click at this x inside the rows adds a note, but on the border it must not.
  const PPoint border(140, 199.5f);
  Press(roll, border, 2, 0, {{border, 1}, {border, 0}});
  EXPECT_EQ(Notes(phrase->edited_notes), "0+256:60/60 4010");
  // Mode 1: the press is only recorded.
  Composition composition;
  std::vector<std::unique_ptr<PhraseInstance>> phrases;
  phrases.push_back(MakePhrase(0, 1024, {{0, 256, 60}}));
  Track* track = AddTrackWith(composition, std::move(phrases));
  UIPhraseEditor viewer(nullptr, 0, 1);
  viewer.SetWindow(&roll.window);
  viewer.AddTrack(track);
  // Cleared first, so the check below shows that this press set it.
  LastPressedPhraseEditor = nullptr;
  viewer.MouseDown(PPoint(10, 10), 1, 2, 0);
  EXPECT_EQ(LastPressedPhraseEditor, &viewer);
  EXPECT_EQ(LastPressedTrackId, track->GetId());
  EXPECT_EQ(Notes(track->PhraseAt(0)->rendered_notes), "0+256:60/60 4010");
  roll.editor.SetEditMode(1);
  roll.editor.MouseDown(PPoint(10, 10), 1, 1, 0);
  // This editor has no track, so 0 replaces the id left by the press before.
  EXPECT_EQ(LastPressedTrackId, 0);
}

TEST(PhraseEditorMouse, PressesOverTwoTracks) {
  PianoRoll roll;
  Composition composition;
  std::vector<std::unique_ptr<PhraseInstance>> one, two;
  one.push_back(MakePhrase(0, 1024, {{0, 256, 60}, {512, 256, 62}}));
  two.push_back(MakePhrase(1024, 1024, {{0, 256, 67}}));
  Track* first = AddTrackWith(composition, std::move(one));
  Track* second = AddTrackWith(composition, std::move(two));
  roll.editor.AddTrack(first);
  roll.editor.AddTrack(second);
  // Adding a track takes its stored view state: the rows are set again.
  roll.editor.Geometry().SetUserBottomNote(50);
  roll.editor.Geometry().SetUserRowHeight(10);
  roll.editor.FitNoteRange();
  // A click on the second track's note selects it alone.
  const PPoint on_second(PianoRoll::TickX(1100), PianoRoll::RowY(67));
  Press(roll, on_second, 1, 0, {{on_second, 1}, {on_second, 0}});
  EXPECT_EQ(Notes(second->PhraseAt(0)->edited_notes), "0+256:67/67 4410");
  EXPECT_EQ(Notes(first->PhraseAt(0)->edited_notes), "0+256:60/60 4010; 512+256:62/62 4010");
  // Dragged two rows down and 256 ticks right.
  const PPoint to(on_second.x + 32, PianoRoll::RowY(65));
  Press(roll, on_second, 1, 0, {{on_second, 1}, {to, 1}, {to, 1}, {to, 0}});
  PhraseInstance* moved = second->PhraseAt(0);
  // Compared as an absolute time, 1024 + 256, because the edit may also move the phrase's own
  // start.
  EXPECT_EQ(moved->GetPos() + moved->edited_notes.EventAt(0).start, 1280);
  EXPECT_EQ(int(moved->edited_notes.EventAt(0).note_index), 65);
  EXPECT_TRUE(moved->edited_notes.EventAt(0).IsSelected());
}

}  // namespace

namespace {

TEST(PhraseEditorDrags, EditMode4DesignatesByTheNodeAndTidies) {
  PianoRoll roll;
  Composition composition;
  auto* part = new CompositionNode();
  composition.GetRootNode()->AddChild(part);
  auto* line = new CompositionNode();
  part->AddChild(line);
  auto* node = new CompositionNode();  // the composition's default harmony
  node->length = 4096;
  line->AddChild(node);
  composition.MarkStructureChanged();
  composition.UpdateLayout();
  std::vector<std::unique_ptr<PhraseInstance>> phrases;
  phrases.push_back(MakePhrase(0, 1024, {{0, 256, 60}, {512, 256, 64}}));
  PhraseNoteEvent& moving = phrases[0]->edited_notes.EventAt(1);
  moving.flags = PhraseNoteEvent::kChordNote | kSelected;
  Track* track = AddTrackWith(composition, std::move(phrases));
  roll.editor.SetEditMode(4);
  roll.editor.AddTrack(track);
  roll.editor.Geometry().SetUserBottomNote(50);
  roll.editor.Geometry().SetUserRowHeight(10);
  roll.editor.FitNoteRange();
  // Tick 600 is inside the second note. The drag goes 40 px left, which is 320 ticks, so the note
  // starts at 512 - 320 = 192.
  const PPoint press(PianoRoll::TickX(600), PianoRoll::RowY(64));
  const PPoint to(press.x - 40, PianoRoll::RowY(66));
  roll.Script({{press, 1}, {to, 1}, {to, 1}, {to, 0}});
  bool moved = false;
  DriveModal(roll.window, 40000, [&] { moved = roll.editor.DragMoveSelectedNotes(press, true); });
  EXPECT_TRUE(moved);
  // Moved to 192 and two rows up, designated under the node's chord (the
  // phrase's own mode); the list in order, the phrase two beats shorter.
  PhraseNoteList& notes = track->PhraseAt(0)->edited_notes;
  EXPECT_EQ(Notes(notes), "0+256:60/60 4010; 192+256:66/2 411");
  // The moved note ends at 192 + 256 = 448, and the length is that end taken up to the next whole
  // beat.
  EXPECT_EQ(track->PhraseAt(0)->GetLength(), 512);
}

// Dragging one note's start on the definition (edit mode 3) snaps it to
// the grid, holds it inside 0 .. length - grid step, and regenerates the
// phrase so that its rendered notes follow.
TEST(PhraseEditorDrags, NoteStartDragRegenerates) {
  struct Case {
    float dx;  // pixels from the press
    const char* expected;
  };
  // The new start is rounded to the nearest step of 256: 256 + 320 = 576 gives 512. In the third
  // case the first note ends up later than the second but still comes first in the list, so this
  // drag does not sort. The last case counts as a change, though the note returns to its old
  // start.
  const Case cases[] = {
      {40, "512+256:60/60 4010; 1024+256:64/64 4010"},    // 256 + 320 -> 512
      {-200, "0+256:60/60 4010; 1024+256:64/64 4010"},    // not below 0
      {400, "1792+256:60/60 4010; 1024+256:64/64 4010"},  // 2048 - 256
      {1, "256+256:60/60 4010; 1024+256:64/64 4010"},     // 8 ticks: back to 256
  };
  for (const Case& c : cases) {
    PianoRoll roll;
    roll.editor.SetEditMode(3);
    auto phrase = MakePhrase(0, 2048, {{256, 256, 60}, {1024, 256, 64}});
    phrase->phrase_def.notes = phrase->edited_notes;
    // Emptied, so the rendered notes checked below can only come from the regeneration.
    phrase->rendered_notes.Clear(2048);
    roll.editor.AddPhraseInstance(phrase.get());
    roll.editor.SetGridStep(256);
    const PPoint press(PianoRoll::TickX(256), PianoRoll::RowY(60));
    const PPoint to(press.x + c.dx, press.y);
    roll.Script({{press, 1}, {to, 1}, {to, 0}});
    bool changed = false;
    DriveModal(roll.window, 40000,
               [&] { changed = roll.editor.DragNoteStartRegenerating(press, phrase.get(), 0); });
    EXPECT_TRUE(changed) << c.dx;
    EXPECT_EQ(Notes(phrase->phrase_def.notes), c.expected) << c.dx;
    EXPECT_EQ(Notes(phrase->rendered_notes), c.expected) << c.dx;
  }
  // A press released where it was changes nothing.
  PianoRoll roll;
  roll.editor.SetEditMode(3);
  auto phrase = MakePhrase(0, 2048, {{256, 256, 60}});
  phrase->phrase_def.notes = phrase->edited_notes;
  roll.editor.AddPhraseInstance(phrase.get());
  const PPoint press(PianoRoll::TickX(256), PianoRoll::RowY(60));
  // The pointer goes 30 px up and back without leaving its x, and up or down has no effect on this
  // drag.
  roll.Script({{press, 1}, {PPoint(press.x, press.y - 30), 1}, {press, 0}});
  bool changed = true;
  DriveModal(roll.window, 40000,
             [&] { changed = roll.editor.DragNoteStartRegenerating(press, phrase.get(), 0); });
  EXPECT_FALSE(changed);
  EXPECT_EQ(Notes(phrase->phrase_def.notes), "256+256:60/60 4010");
}

TEST(PhraseEditorDrags, EditingAGeneratedPhraseMarksItEdited) {
  PianoRoll roll;
  auto phrase = MakePhrase(0, 2048, {{0, 256, 60}});
  // Having a generator is what makes this a generated phrase. The edited flag is set by a drag
  // that moves a note, not by the press alone.
  phrase->phrase_def.generator = std::make_unique<PhraseProcessor>();
  phrase->edited_notes.EventAt(0).flags |= kSelected;
  roll.editor.AddPhraseInstance(phrase.get());
  const PPoint press(PianoRoll::TickX(100), PianoRoll::RowY(60));
  // A press without movement changes nothing.
  roll.Script({{press, 1}, {press, 0}});
  DriveModal(roll.window, 40000, [&] { roll.editor.DragMoveSelectedNotes(press, true); });
  EXPECT_FALSE(phrase->phrase_def.flags & PhraseDef::kEdited);
  roll.Script({{press, 1}, {PPoint(press.x + 32, press.y), 1}, {PPoint(press.x + 32, press.y), 0}});
  DriveModal(roll.window, 40000, [&] { roll.editor.DragMoveSelectedNotes(press, true); });
  EXPECT_TRUE(phrase->phrase_def.flags & PhraseDef::kEdited);
}

}  // namespace

namespace {

TEST(PhraseEditorMouse, AuditionStaysOffUnlessSwitchedOn) {
  PianoRoll roll;
  auto phrase = MakePhrase(0, 2048, {{0, 256, 60}, {512, 256, 64}});
  phrase->edited_notes.EventAt(0).flags |= kSelected;
  roll.editor.AddPhraseInstance(phrase.get());
  std::vector<std::vector<AuditionNote>> heard;
  roll.editor.SetAuditionNotesCallback(
      [&](const std::vector<AuditionNote>& notes) { heard.push_back(notes); });
  const PPoint press(16, PianoRoll::RowY(60));
  const PPoint up(16, PianoRoll::RowY(62));
  // Goes two rows up, stays there for two states and comes back, so the phrase ends as it began
  // and the drag can be run twice.
  const auto drag = [&] {
    roll.Script({{press, 1}, {up, 1}, {up, 1}, {press, 1}, {press, 0}});
    DriveModal(roll.window, 40000, [&] { roll.editor.DragMoveSelectedNotes(press, true); });
  };
  drag();
  EXPECT_TRUE(heard.empty());
  // Both are globals outside the editor. They are set back to 0 at the end so that later tests
  // start without audition.
  NoteAuditionEnabled = 1;
  NoteAuditionFlags = UIPhraseEditor::kAuditionMoves | UIPhraseEditor::kAuditionNewNotes;
  drag();
  // Each row change plays the moved note at its new pitch.
  ASSERT_EQ(heard.size(), 2u);
  // The pointer state repeated on the upper row plays nothing, so two calls are left: 62 on the
  // way up and 60 on the way back.
  EXPECT_EQ(heard[0].size(), 1u);
  EXPECT_EQ(heard[0][0].note, 62);
  EXPECT_EQ(heard[1][0].note, 60);
  EXPECT_EQ(heard[0][0].start, 0);
  // A new note is heard once.
  heard.clear();
  // No note is here, so the double click adds one on row 66, which is the pitch heard.
  const PPoint empty(140, PianoRoll::RowY(66));
  roll.Script({{empty, 1}, {empty, 0}});
  DriveModal(roll.window, 10000, [&] { roll.editor.MouseDown(empty, 1, 2, 0); });
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0][0].note, 66);
  NoteAuditionEnabled = 0;
  NoteAuditionFlags = 0;
}

}  // namespace
