/*
 * Runs the phrase editor's commands directly: deleting and gathering selected notes, inserting
 * notes and chords, the selection rectangle, hit tests, hover, designation and fitting. The tests
 * build phrases with MakePhrase, set the selected and locked flags straight on the edited notes,
 * and hand the phrases to an editor either one by one or through a Track in a Composition. They
 * then call a command and read back notes, positions and selection. With a track the result is
 * looked up in the track, without one in the editor's own list. Inserting notes also needs a music
 * context on the window.
 */
#include <gtest/gtest.h>

#include "music/composition/CompositionNode.h"
#include "music/views/MusicContext.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/music/views/EditorFixtures.h"
#include "tests/music/views/PianoRollFixture.h"
#include "tests/ui/support/TestWindow.h"

namespace {

constexpr uint32_t kSelected = PhraseNoteEvent::kSelected;
constexpr uint32_t kLocked = PhraseNoteEvent::kLocked;

// Gives starts relative to the phrase, in list order. Events flagged as deleted can still be in
// the list, so they are passed over and a comparison sees live notes only.
std::vector<int32_t> Starts(const PhraseNoteList& list) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < list.CountEvents(); i++)
    if (!list.EventAt(i).IsDeleted()) out.push_back(list.EventAt(i).start);
  return out;
}

TEST(PhraseEditorCommands, DeletingOnTracksKeepsUntouchedEmptyAndAudioPhrases) {
  Composition composition;
  std::vector<std::unique_ptr<PhraseInstance>> phrases;
  phrases.push_back(MakePhrase(0, 1024, {{0, 256, 60}, {256, 256, 62}}));     // all selected
  phrases.push_back(MakePhrase(1024, 1024, {}));                              // empty, untouched
  phrases.push_back(MakePhrase(2048, 1024, {{0, 256, 60}}));                  // audio
  phrases.push_back(MakePhrase(3072, 1024, {{0, 256, 60}, {256, 256, 64}}));  // one locked
  phrases[2]->phrase_def.flags |= PhraseDef::kAudio;
  for (auto& p : phrases)
    for (int32_t i = 0; i < p->edited_notes.CountEvents(); i++)
      p->edited_notes.EventAt(i).flags |= kSelected;
  // Set after the loop, so this note is both selected and locked: it is counted as selected below
  // but must survive the deletion.
  phrases[3]->edited_notes.EventAt(1).flags |= kLocked;
  // Taken before the vector is moved into the track, to check later that the editor lets go of a
  // phrase it removes.
  PhraseInstance* gone = phrases[0].get();
  Track* track = AddTrackWith(composition, std::move(phrases));
  UIPhraseEditor editor(nullptr, 0, 2);
  editor.AddTrack(track);
  editor.SetCurrentInstance(gone);
  editor.SetHighlightedInstance(gone);
  std::vector<PhraseNoteEvent*> selected;
  // 2 + 0 + 1 + 2: the audio phrase's note and the locked note count as well.
  EXPECT_EQ(editor.CollectSelectedEvents(&selected), 5);
  editor.DeleteSelectedNotes();
  // The first phrase lost both its notes and was removed, so the others move down one index. The
  // audio phrase is emptied but stays.
  ASSERT_EQ(track->CountPhrases(), 3);
  EXPECT_EQ(track->PhraseAt(0)->GetPos(), 1024);
  EXPECT_EQ(track->PhraseAt(1)->GetPos(), 2048);
  EXPECT_EQ(track->PhraseAt(1)->edited_notes.CountEvents(), 0);
  EXPECT_EQ(Starts(track->PhraseAt(2)->edited_notes), (std::vector<int32_t>{256}));
  // Both pointed at the removed phrase and would dangle if they were kept.
  EXPECT_EQ(editor.CurrentInstance(), nullptr);
  EXPECT_EQ(editor.HighlightedInstance(), nullptr);
  // With 0x80000000000 a phrase left empty stays.
  editor.AddOptions(UIPhraseEditor::kOptKeepEmpty);
  // The note is still selected, so once unlocked it is deleted and its phrase becomes empty.
  track->PhraseAt(2)->edited_notes.EventAt(0).flags &= ~kLocked;
  editor.DeleteSelectedNotes();
  EXPECT_EQ(track->CountPhrases(), 3);
  // With 0x1000000 nothing is deleted.
  editor.AddOptions(UIPhraseEditor::kOptNoRows);
  track->PhraseAt(1)->edited_notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(0, 64, 60, 0));
  // Selected and not locked, so nothing but the option keeps this note.
  track->PhraseAt(1)->edited_notes.EventAt(0).flags |= kSelected;
  editor.DeleteSelectedNotes();
  EXPECT_EQ(track->PhraseAt(1)->edited_notes.CountEvents(), 1);
}

TEST(PhraseEditorCommands, DeletingInstancesRecordsTheStarts) {
  UIPhraseEditor editor(nullptr, 0, 2);
  auto a = MakePhrase(0, 1024, {{0, 256, 60}, {512, 256, 62}});
  auto b = MakePhrase(1024, 1024, {{100, 256, 60}});
  a->edited_notes.EventAt(1).flags |= kSelected;
  b->edited_notes.EventAt(0).flags |= kSelected | kLocked;
  editor.AddPhraseInstance(a.get());
  editor.AddPhraseInstance(b.get());
  editor.DeleteSelectedNotes();
  EXPECT_EQ(Starts(a->edited_notes), (std::vector<int32_t>{0}));
  EXPECT_EQ(Starts(b->edited_notes), (std::vector<int32_t>{100}));
  // Recorded starts are absolute and cover deleted notes only: 0 + 512 is there, the locked note
  // at 1024 + 100 is not.
  EXPECT_EQ(editor.MouseState().StartTicks(), (std::vector<int32_t>{512}));
}

TEST(PhraseEditorCommands, NewPhraseFromSelection) {
  // Instances: absolute starts, the phrase fitted and kept by the editor.
  {
    UIPhraseEditor editor(nullptr, 0, 2);
    auto a = MakePhrase(0, 1024, {{0, 256, 60}, {512, 256, 62}});
    auto b = MakePhrase(1024, 1024, {{100, 256, 60}});
    a->edited_notes.EventAt(1).flags |= kSelected;
    b->edited_notes.EventAt(0).flags |= kSelected | kLocked;
    editor.AddPhraseInstance(a.get());
    editor.AddPhraseInstance(b.get());
    editor.NewPhraseFromSelection();
    ASSERT_EQ(editor.CountPhraseInstances(), 3);
    PhraseInstance* made = editor.PhraseInstanceAt(2);
    EXPECT_EQ(made->phrase_def.name, PString("New"));
    // Position and start are added because fitting may place the new phrase anywhere before its
    // first note. The sums are the old absolute starts, 0 + 512 and 1024 + 100.
    EXPECT_EQ(made->GetPos() + made->edited_notes.EventAt(0).start, 512);
    EXPECT_EQ(made->GetPos() + made->edited_notes.EventAt(1).start, 1124);
    EXPECT_EQ(made->phrase_def.notes.CountEvents(), 2);
    // Unlike deletion, this command takes the locked note out of its old phrase too.
    EXPECT_EQ(b->edited_notes.CountEvents(), 0);
    // Nothing selected: nothing changes.
    editor.ClearSelection();
    editor.NewPhraseFromSelection();
    EXPECT_EQ(editor.CountPhraseInstances(), 3);
  }
  // Tracks with an owning instance list: the phrase belongs to the track
  // only (deleted once, clean under AddressSanitizer).
  Composition composition;
  auto* part = new CompositionNode();
  composition.GetRootNode()->AddChild(part);
  auto* line = new CompositionNode();
  part->AddChild(line);
  auto* node = new CompositionNode();
  // The node spans 4096 ticks, so the phrase at 0 to 1024 lies within it.
  node->length = 4096;
  line->AddChild(node);
  composition.MarkStructureChanged();
  composition.UpdateLayout();
  std::vector<std::unique_ptr<PhraseInstance>> phrases;
  phrases.push_back(MakePhrase(0, 1024, {{0, 256, 60}, {512, 256, 62}}));
  phrases[0]->edited_notes.EventAt(1).flags |= kSelected;
  Track* track = AddTrackWith(composition, std::move(phrases));
  {
    UIPhraseEditor editor(nullptr, UIPhraseEditor::kOptOwnsInstances, 2);
    editor.AddTrack(track);
    editor.NewPhraseFromSelection();
    // The editor owns what its instance list holds, so a phrase that belongs to the track must not
    // be listed here as well.
    EXPECT_EQ(editor.CountPhraseInstances(), 0);
    ASSERT_EQ(track->CountPhrases(), 2);
  }
  // Read after the editor is destroyed, to show that the track's phrases outlive it.
  EXPECT_EQ(track->CountPhrases(), 2);
}

TEST(PhraseEditorCommands, InsertionIntoANewPhraseAtTheBeat) {
  TestWindow window(400, 200);
  MusicContext context;
  SetMusicContext(&window, &context);
  UIPhraseEditor editor(nullptr, 0, 2);
  editor.SetWindow(&window);
  editor.SetFrame(PRect(0, 0, 400, 200));
  // Without a track: an absolute note in a phrase "New" the editor keeps.
  editor.AddNoteAt(700, 64, false, true, false, false, PPoint(), 0);
  ASSERT_NE(editor.CurrentInstance(), nullptr);
  PhraseInstance* made = editor.CurrentInstance();
  // Tick 700 lies in the beat that begins at 2 * 256 = 512. The phrase starts there and the note
  // keeps the remainder, 700 - 512 = 188.
  EXPECT_EQ(made->GetPos(), 512);
  EXPECT_EQ(made->phrase_def.name, PString("New"));
  ASSERT_EQ(made->edited_notes.CountEvents(), 1);
  const PhraseNoteEvent& e = made->edited_notes.EventAt(0);
  EXPECT_EQ(e.start, 188);
  EXPECT_EQ(e.flags, PhraseNoteEvent::kGeneratedAbsolute | kSelected);
  EXPECT_EQ(int(e.note_index), 64);
  EXPECT_EQ(editor.CountPhraseInstances(), 1);
  // A copy keeps the selection when asked to.
  PhraseNoteEvent copy = PhraseNoteEvent::MakeAbsolute(10, 64, 67, 0);
  // With the third argument false the note added before stays selected beside the copy, giving
  // two. With true, as in the next call, the copy alone is selected.
  editor.InsertNoteCopy(512, &copy, false, false);
  std::vector<PhraseNoteEvent*> selected;
  EXPECT_EQ(editor.CollectSelectedEvents(&selected), 2);
  editor.InsertNoteCopy(512, &copy, true, false);
  EXPECT_EQ(editor.CollectSelectedEvents(nullptr), 1);
  // A chord: six selected notes with flags 0x111.
  editor.AddNoteAt(512, 60, false, true, true, false, PPoint(), 0);
  // Six and not seven: adding the chord cleared the earlier selection.
  EXPECT_EQ(editor.CollectSelectedEvents(&selected), 6);
  SetMusicContext(&window, nullptr);
  // Without a music context nothing is added.
  const int32_t count = made->edited_notes.CountEvents();
  editor.AddNoteAt(512, 60, false, true, false, false, PPoint(), 0);
  EXPECT_EQ(made->edited_notes.CountEvents(), count);
}

TEST(PhraseEditorCommands, SelectionRectCorners) {
  UIPhraseEditor editor(nullptr, 0, 2);
  editor.BeginSelectionRect(50, 60);
  // The second corner stays at least 8 px from the first on each axis: 50 + 8 = 58 and 60 + 8 =
  // 68. Left of the press the gap is kept on the other side, so x 45 gives 50 - 8 = 42, while y 20
  // is far enough away and is used as it is.
  EXPECT_EQ(editor.MouseState().BandX1(), 58);
  editor.UpdateSelectionRect(50, 60);
  EXPECT_EQ(editor.MouseState().BandX1(), 58);
  EXPECT_EQ(editor.MouseState().BandY1(), 68);
  editor.UpdateSelectionRect(45, 20);
  EXPECT_EQ(editor.MouseState().BandX1(), 42);
  EXPECT_EQ(editor.MouseState().BandY1(), 20);
  editor.ClearSelectionRect();
  // A negative x means that there is no rectangle.
  EXPECT_LT(editor.MouseState().BandX0(), 0);
}

}  // namespace

namespace {

// 400 x 200 at 32 px a quarter (8 ticks a pixel), rows 10 px from note 50,
// in a window with a music context.

TEST(PhraseEditorCommands, NotesNearThePointerAndHover) {
  PianoRoll h(RollHarmony::kNone);
  auto phrase = MakePhrase(0, 2048, {{0, 256, 60}, {512, 256, 64}});
  h.editor.AddPhraseInstance(phrase.get());
  PhraseInstance* found = nullptr;
  int32_t index = -1;
  bool end_zone = false;
  // The note covers ticks 0 to 256, which is 0 to 32 px. Its end zone is the last 10 px, so x 28
  // is inside it and x 20 is not.
  ASSERT_TRUE(h.editor.NoteAtPoint(PPoint(28, PianoRoll::RowY(60)), &found, &index, &end_zone));
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(end_zone);
  ASSERT_TRUE(h.editor.NoteAtPoint(PPoint(20, PianoRoll::RowY(60)), &found, &index, &end_zone));
  EXPECT_FALSE(end_zone);  // not in the last 10 px
  EXPECT_FALSE(h.editor.NoteAtPoint(PPoint(20, PianoRoll::RowY(61)), nullptr, nullptr, nullptr));
  // Near x: within a quarter of the row height of a note's start.
  int32_t tick = 0;
  // The note at tick 512 starts at 64 px, 1 px from the pointer and within 10 / 4 = 2.5 px. The
  // pointer's y is far above the note's row and doesn't matter.
  ASSERT_TRUE(h.editor.NoteNearX(PPoint(65, 10), &found, &index, &tick));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(tick, 512);
  // Beside every start: the note starting exactly at the snapped tick.
  EXPECT_FALSE(h.editor.NoteNearX(PPoint(100, 10), &found, &index, &tick));
  tick = 512;
  EXPECT_TRUE(h.editor.NoteStartingAt(&found, &index, &tick));
  // Without a place to store the index the search answers false.
  EXPECT_FALSE(h.editor.NoteStartingAt(&found, nullptr, &tick));
  // Hover: the pencil over an end zone, back to the arrow elsewhere.
  h.editor.MouseMoved(PPoint(28, PianoRoll::RowY(60)), 1, nullptr);
  EXPECT_TRUE(h.editor.MouseState().CursorShown());
  h.editor.MouseMoved(PPoint(200, PianoRoll::RowY(60)), 1, nullptr);
  EXPECT_FALSE(h.editor.MouseState().CursorShown());
  // Colour regions follow the pointer with 0x10000000000.
  h.editor.AddOptions(UIPhraseEditor::kOptRegionHover);
  // The region ends at tick 1024, or 128 px, so x 10 is inside and x 300 outside. Outside is
  // reported as -1, and again on the next move although nothing changed.
  h.editor.AddColorRegion(0, 1024, 7, 0xff00ff00);
  std::vector<int32_t> hovered;
  std::function<void(int32_t)> hover = [&](int32_t r) { hovered.push_back(r); };
  h.editor.SetRegionHoverCallback(hover);
  h.editor.MouseMoved(PPoint(10, 10), 2, nullptr);
  h.editor.MouseMoved(PPoint(300, 10), 1, nullptr);
  h.editor.MouseMoved(PPoint(300, 10), 3, nullptr);
  EXPECT_EQ(hovered, (std::vector<int32_t>{0, -1, -1}));
}

TEST(PhraseEditorCommands, DesignatingSelectedAbsoluteNotes) {
  UIPhraseEditor editor(nullptr, 0, 2);
  Scale scale;
  scale.SetToMajor();
  scale.SetBase(0);
  editor.SetScale(&scale);
  Chord chord;
  chord.SetToMajor();
  editor.SetChord(&chord);
  auto phrase = MakePhrase(0, 1024, {{0, 256, 64}, {256, 256, 67}});
  phrase->designation_mode = 2;
  phrase->edited_notes.EventAt(0).flags |= PhraseNoteEvent::kSelected;
  editor.AddPhraseInstance(phrase.get());
  editor.DesignateSelectedAbsoluteNotes();
  const PhraseNoteEvent& e = phrase->edited_notes.EventAt(0);
  EXPECT_FALSE(e.flags & PhraseNoteEvent::kAbsolute);
  EXPECT_TRUE(e.flags & PhraseNoteEvent::kChordNote);
  EXPECT_TRUE(e.IsSelected());
  EXPECT_EQ(int(e.note_index), 1);  // E, the chord's second tone
  // The second note was not selected, so it stays absolute.
  EXPECT_TRUE(phrase->edited_notes.EventAt(1).flags & PhraseNoteEvent::kAbsolute);
}

TEST(PhraseEditorCommands, FittingDefinitionsReportsChanges) {
  Composition composition;
  std::vector<std::unique_ptr<PhraseInstance>> phrases;
  phrases.push_back(MakePhrase(0, 1024, {{0, 256, 60}}));
  phrases[0]->phrase_def.notes = phrases[0]->edited_notes;
  Track* track = AddTrackWith(composition, std::move(phrases));
  UIPhraseEditor editor(nullptr, UIPhraseEditor::kOptFixedLengths, 2);
  editor.AddTrack(track);
  // The option stops this call but not the next one, which cuts both instance and definition to
  // the note's end at 256. A repeated call finds nothing left to change and answers false.
  EXPECT_FALSE(editor.FitPhrasesToNotes());  // fixed lengths
  EXPECT_TRUE(editor.FitPhraseDefinitionsToNotes());
  EXPECT_EQ(track->PhraseAt(0)->GetLength(), 256);
  EXPECT_EQ(track->PhraseAt(0)->phrase_def.length, 256);
  EXPECT_FALSE(editor.FitPhraseDefinitionsToNotes());
}

}  // namespace
