/*
 * Exercises the phrase list of a track: placing, removing, linking, repeating, joining, querying
 * and editing phrases. Each test builds a Sheet, puts phrases on its track through PreparePhrase
 * and reads back positions, links or notes. A ghost points to its source by ghost_of and renders
 * the source's notes, and several tests follow what happens to such a group when a member changes.
 * GenerateTracks or RegeneratePhrase has to run before rendered_notes is read. Positions are in
 * ticks, 256 to a quarter and 1024 to a 4/4 bar.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "tests/music/composition/CompositionFixture.h"

namespace {

// One instrument track over a single line of 4/4 bars. The time signature and the line are set
// before UpdateLayout so that the layout is worked out from them.
struct Sheet {
  Composition c;
  Track* t = nullptr;
  explicit Sheet(int32_t bars = 4) {
    c.GetRootNode()->time_signature = TimeSignature{4, 4};
    tree::OneLine(c, {bars * 1024});
    c.UpdateLayout();
    t = c.AddInstrumentTrack(nullptr, false);
  }
  // A plain phrase with one note per quarter of its length.
  PhraseInstance* Place(int32_t pos, int32_t length, uint32_t def_flags = 0, int key = 60) {
    auto* p = new PhraseInstance;
    p->SetLength(length);
    p->phrase_def.flags = def_flags;
    // A length of 1024 gives notes at 0, 256, 512 and 768; a length of 0 gives none.
    for (int32_t at = 0; at < length; at += 256)
      p->phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(at, 128, key, 100));
    // Null tells the caller that the track refused the phrase.
    return t->PreparePhrase(p, pos) ? p : nullptr;
  }
  std::vector<int32_t> Positions() const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < t->CountPhrases(); i++) out.push_back(t->PhraseAt(i)->GetPos());
    return out;
  }
};

}  // namespace

TEST(TrackPhrases, PlacementLengthsAndTheSongEnd) {
  Sheet s(2);
  // A phrase without a length becomes one bar long when it is placed, and receives its track and a
  // positive id at the same time.
  PhraseInstance* empty = s.Place(0, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetLength(), 1024);
  EXPECT_EQ(empty->track, s.t);
  EXPECT_GT(empty->id, 0);
  // Beyond the song's end: gone without a report.
  EXPECT_EQ(s.Place(5000, 1024), nullptr);
  EXPECT_EQ(s.t->CountPhrases(), 1);
  EXPECT_EQ(std::string(s.t->LastRemovalReport().Text()), "");
}

TEST(TrackPhrases, PhraseMorpherReports) {
  {
    Sheet s;
    // A morpher needs a phrase before it as its source. On an empty track it is refused and,
    // unlike a phrase beyond the song's end, leaves a report.
    EXPECT_EQ(s.Place(512, 512, Track::kPhraseMorpher), nullptr);
    EXPECT_EQ(std::string(s.t->LastRemovalReport().Text()),
              "1 phrase was removed for the following reason(s):\n"
              "- no source phrase found for Phrase Morpher\n");
  }
  {
    Sheet s;
    ASSERT_NE(s.Place(0, 1024), nullptr);
    ASSERT_NE(s.Place(1024, 1024, Track::kPhraseMorpher), nullptr);
    // The morpher at 1024 works from the plain phrase at 0. This one would follow another morpher,
    // so it alone is refused and the first two stay.
    EXPECT_EQ(s.Place(2048, 1024, Track::kPhraseMorpher), nullptr);
    EXPECT_EQ(std::string(s.t->LastRemovalReport().Text()),
              "1 phrase was removed for the following reason(s):\n"
              "- two Phrase Morphers one after the other is not allowed\n");
    EXPECT_EQ(s.Positions(), (std::vector<int32_t>{0, 1024}));
  }
}

TEST(TrackPhrases, RemovingTheSourceOfThreeGhosts) {
  Sheet s;
  PhraseInstance* source = s.Place(0, 1024, 0, 64);
  std::vector<PhraseInstance*> ghosts;
  for (int32_t i = 1; i <= 3; i++) {
    auto* g = new PhraseInstance;
    g->SetLength(1024);
    g->ghost_of = source;
    ASSERT_TRUE(s.t->PreparePhrase(g, i * 1024));
    ghosts.push_back(g);
  }
  // With the source gone, the first ghost inherits its four notes and becomes the new source, and
  // the other two are pointed at it. The checks below go through the ghosts because source is off
  // the track.
  EXPECT_EQ(s.t->RemovePhrase(source, true, true), nullptr);
  ASSERT_EQ(s.t->CountPhrases(), 3);
  EXPECT_EQ(ghosts[0]->ghost_of, nullptr);
  EXPECT_EQ(ghosts[0]->phrase_def.notes.CountEvents(), 4);
  EXPECT_EQ(ghosts[1]->ghost_of, ghosts[0]);
  EXPECT_EQ(ghosts[2]->ghost_of, ghosts[0]);
  s.c.GenerateTracks();
  EXPECT_EQ(ghosts[2]->rendered_notes.CountEvents(), 4);
  EXPECT_EQ(ghosts[2]->rendered_notes.EventAt(0).note_rendered, 64);
}

TEST(TrackPhrases, GhostGroupsAreRepaired) {
  // A ghost before its source becomes the source.
  {
    Sheet s;
    PhraseInstance* source = s.Place(2048, 1024, 0, 67);
    auto* ghost = new PhraseInstance;
    ghost->SetLength(1024);
    ghost->ghost_of = source;
    // Placed at 0, the ghost comes before its source at 2048, but a source has to be first in its
    // group. The two swap roles: the ghost takes over the notes and the old source now points to
    // it.
    ASSERT_TRUE(s.t->PreparePhrase(ghost, 0));
    EXPECT_EQ(ghost->ghost_of, nullptr);
    EXPECT_EQ(source->ghost_of, ghost);
    EXPECT_EQ(ghost->phrase_def.notes.CountEvents(), 4);
  }
  // A cycle is broken: its first phrase in list order becomes the source.
  {
    Sheet s;
    PhraseInstance* a = s.Place(0, 1024);
    PhraseInstance* b = s.Place(1024, 1024);
    PhraseInstance* c = s.Place(2048, 1024);
    a->ghost_of = c;
    b->ghost_of = a;
    c->ghost_of = b;
    // a points to c, c to b and b to a, so following the links never reaches a source. a loses its
    // link, and c, which followed b, is pointed straight at a.
    s.t->RemoveInvalidPhrases();
    EXPECT_EQ(a->ghost_of, nullptr);
    EXPECT_EQ(b->ghost_of, a);
    EXPECT_EQ(c->ghost_of, a);
    s.c.GenerateTracks();
    EXPECT_EQ(c->rendered_notes.CountEvents(), 4);
  }
}

TEST(TrackPhrases, FillRepeatAndGlue) {
  {
    Sheet s;
    PhraseDef def;
    def.name = "Riff";
    def.length = 1024;
    def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(0, 256, 60, 100));
    // 2560 ticks hold two and a half riffs, so the third starts at 2048 and is cut to 512. The
    // argument 1 becomes the mark of the new phrases.
    s.t->FillRange(def, 0, 2560, 1, false, false);
    EXPECT_EQ(s.Positions(), (std::vector<int32_t>{0, 1024, 2048}));
    EXPECT_EQ(s.t->PhraseAt(2)->GetEffectiveLength(), 512);
    EXPECT_EQ(s.t->PhraseAt(0)->mark, 1);
  }
  {
    Sheet s(8);
    PhraseInstance* p = s.Place(0, 1024);
    p->overlap = 1024;  // a step of no length places nothing
    // Repeats are spaced by length less overlap, here 1024 - 1024 = 0, which would never reach the
    // end at 4096.
    s.t->RepeatPhrase(p, 4096, 0, false);
    EXPECT_EQ(s.t->CountPhrases(), 1);
    p->overlap = 0;
    // With a step of 1024 the repeats start at 1024 and 2048. The last would end at 3072, past the
    // limit of 3000, so it is shortened to 3000 - 2048 = 952 through resized_len.
    s.t->RepeatPhrase(p, 3000, 2, true);
    EXPECT_EQ(s.Positions(), (std::vector<int32_t>{0, 1024, 2048}));
    EXPECT_EQ(s.t->PhraseAt(1)->ghost_of, p);
    EXPECT_EQ(s.t->PhraseAt(2)->GetKind(), PhraseInstance::kResizeExtend);
    EXPECT_EQ(s.t->PhraseAt(2)->resized_len, 952);
    EXPECT_EQ(s.t->PhraseAt(2)->mark, 2);
  }
  {
    Sheet s;
    PhraseInstance* a = s.Place(0, 1024, 0, 60);
    PhraseInstance* b = s.Place(1024, 512, 0, 62);
    EXPECT_EQ(s.t->GluePhrases({a}), nullptr);
    // Gluing one phrase gives null, so two are passed here. The notes count from the start of the
    // glued phrase: the second note of b moves from 256 to 1024 + 256 = 1280.
    PhraseInstance* glued = s.t->GluePhrases({a, b});
    ASSERT_NE(glued, nullptr);
    EXPECT_EQ(s.t->CountPhrases(), 1);
    EXPECT_EQ(std::string(glued->phrase_def.name.Text()), "Glued");
    EXPECT_EQ(glued->GetLength(), 1536);
    ASSERT_EQ(glued->phrase_def.notes.CountEvents(), 6);
    EXPECT_EQ(glued->phrase_def.notes.EventAt(5).start, 1280);
    EXPECT_EQ(glued->phrase_def.notes.EventAt(5).note_index, 62);
  }
}

TEST(TrackPhrases, QueriesAndMarks) {
  Sheet s;
  PhraseInstance* a = s.Place(0, 1024);
  PhraseInstance* b = s.Place(2048, 512);
  EXPECT_EQ(s.t->PhraseAtTick(2100), b);
  EXPECT_EQ(s.t->PhraseAtTick(1500), nullptr);
  // With false a phrase has to start exactly at the tick; with true the search goes on to the next
  // start, here 2048.
  EXPECT_EQ(s.t->FindPhraseStarting(1024, false), nullptr);
  EXPECT_EQ(s.t->FindPhraseStarting(1024, true), b);
  EXPECT_EQ(s.t->FindPhraseById(a->id), a);
  EXPECT_EQ(s.t->MarkAll(), 2);
  int32_t start = 0, end = 0;
  // The range runs from the start of the first marked phrase to the end of the last, 2048 + 512 =
  // 2560.
  EXPECT_TRUE(s.t->MarkedRange(&start, &end));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 2560);
  EXPECT_EQ(s.t->ClearMarks(), 2);
  EXPECT_FALSE(s.t->MarkedRange(&start, &end));
  s.t->RemovePhrasesInRange(0, 1024);
  EXPECT_EQ(s.Positions(), (std::vector<int32_t>{2048}));
}

TEST(TrackPhrases, NearestEndsSplitsAndDefaults) {
  Sheet s;
  PhraseInstance* a = s.Place(0, 1024);
  PhraseInstance* b = s.Place(2048, 512);
  // a ends at 1024 and b at 2560. With false, 2500 finds nothing although the end of b is only 60
  // ticks away; with true the nearest end is taken.
  EXPECT_EQ(s.t->NearestPhraseEnd(1024, false), a);
  EXPECT_EQ(s.t->NearestPhraseEnd(2500, false), nullptr);
  EXPECT_EQ(s.t->NearestPhraseEnd(2500, true), b);

  // Only b, from 2048 to 2560, spans this tick, so a stays whole.
  s.t->SplitAllAt(2304);
  EXPECT_EQ(s.Positions(), (std::vector<int32_t>{0, 2048, 2304}));

  // No line is added here, so there is no harmony to look up. With true ChordAt reports that as
  // null; with false a default comes back, a Major chord or a scale that admits all 12 notes.
  Composition bare;
  Track* loose = bare.AddInstrumentTrack(nullptr, false);
  Chord chord;
  Scale scale;
  EXPECT_EQ(loose->ChordAt(5000, true, chord), nullptr);
  const Chord* major = loose->ChordAt(5000, false, chord);
  ASSERT_NE(major, nullptr);
  EXPECT_STREQ(major->name, "Major");
  const Scale* none = loose->ScaleAt(5000, false, scale);
  ASSERT_NE(none, nullptr);
  EXPECT_STREQ(none->name, "None");
  EXPECT_EQ(none->note_count, 12);

  s.t->SetKeyC(3, 0x24000000);
  s.t->SetKeyA(7);
  EXPECT_EQ(s.t->GetKeyA(), 7);
  EXPECT_EQ(s.t->GetKeyB(), 0);
  EXPECT_EQ(s.t->keySwitch, Track::kNoKeySwitch);
}

TEST(TrackPhrases, CommitAndRevertEditedNotes) {
  Sheet s;
  PhraseInstance* p = s.Place(0, 1024);
  // edited_notes is a working copy. RevertPhrases refills it from phrase_def, and CommitPhrases
  // copies the other way. The revert is tried first because after a commit the old notes could no
  // longer be restored from there.
  p->edited_notes = p->phrase_def.notes;
  p->edited_notes.RemoveEvent(0);
  s.t->RevertPhrases();
  EXPECT_EQ(p->edited_notes.CountEvents(), 4);
  p->edited_notes.RemoveEvent(3);
  s.t->CommitPhrases(1);
  EXPECT_EQ(p->phrase_def.notes.CountEvents(), 3);
  EXPECT_TRUE(s.t->IsDirty());
}

TEST(TrackPhrases, RegenerateAndTidy) {
  Sheet s;
  auto* p = new PhraseInstance;
  p->SetLength(2048);
  p->phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeChordNote(600, 128, 1, 0, 0, 0));
  p->phrase_def.notes.SetLength(2048);
  ASSERT_TRUE(s.t->PreparePhrase(p, 1024));
  s.t->RegeneratePhrase(p);
  ASSERT_EQ(p->rendered_notes.CountEvents(), 1);
  EXPECT_EQ(p->rendered_notes.EventAt(0).note_rendered % 12, 4);  // the third of C major

  // The phrase moves forward by 512, the two quarters that fit before its first note at 600, and
  // the note moves back as far, to 88. It still sounds at the same tick: 1024 + 600 = 1536 + 88 =
  // 1624.
  s.t->TidyPhrase(p, false, true);
  EXPECT_EQ(p->GetPos(), 1024 + 512);
  EXPECT_EQ(p->phrase_def.notes.EventAt(0).start, 88);
  s.t->TidyPhrase(p, true, false);
  EXPECT_EQ(p->phrase_def.notes.EventAt(0).start, 88);
  EXPECT_EQ(p->GetPos(), 1536);
}

namespace {

// Places a one-bar ghost that has no notes of its own, or returns null if it is refused. The link
// is set before PreparePhrase because placement also puts ghost groups in order.
PhraseInstance* PlaceGhost(Sheet& s, PhraseInstance* source, int32_t pos) {
  auto* g = new PhraseInstance;
  g->SetLength(1024);
  g->ghost_of = source;
  return s.t->PreparePhrase(g, pos) ? g : nullptr;
}

}  // namespace

TEST(TrackPhrases, DefinitionForAGhostGroup) {
  Sheet s;
  PhraseInstance* source = s.Place(0, 1024);
  PhraseInstance* other = s.Place(1024, 1024);
  PhraseInstance* g1 = PlaceGhost(s, source, 2048);
  PhraseInstance* g2 = PlaceGhost(s, source, 3072);
  ASSERT_NE(g2, nullptr);
  // Each member carries history of its own to see it cleared or replaced.
  for (PhraseInstance* p : {source, other, g1, g2}) {
    p->AppendHistoryEntry();
    p->AppendHistoryEntry();
  }
  PhraseDef def;
  def.name = "Replacement";
  def.length = 1024;
  def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(0, 512, 72, 90));

  // Reached through a ghost, the whole group takes it; the outsider keeps its own.
  s.c.GenerateTracks();
  // Any member leads to the whole group, here g2 to source and g1. With true the histories are
  // dropped, from two entries to none.
  s.t->SetPhraseDefForGroup(g2, def, true);
  for (PhraseInstance* p : {source, g1, g2}) {
    EXPECT_EQ(std::string(p->phrase_def.name.Text()), "Replacement");
    EXPECT_EQ(p->phrase_def.notes.CountEvents(), 1);
    EXPECT_EQ(p->CountHistory(), 0);
  }
  EXPECT_EQ(other->phrase_def.notes.CountEvents(), 4);
  EXPECT_EQ(other->CountHistory(), 2);
  EXPECT_TRUE(s.t->IsDirty());
  s.c.GenerateTracks();
  ASSERT_EQ(g1->rendered_notes.CountEvents(), 1);
  EXPECT_EQ(g1->rendered_notes.EventAt(0).note_rendered, 72);

  // Kept history: the current entry becomes the new definition.
  def.name = "Second";
  source->AppendHistoryEntry();
  source->AppendHistoryEntry();
  // With false the last history entry is replaced, so source stays at two, while g1, emptied by
  // the first call, goes from none to one.
  s.t->SetPhraseDefForGroup(source, def, false);
  EXPECT_EQ(source->CountHistory(), 2);
  ASSERT_EQ(g1->CountHistory(), 1);  // an empty history gains the entry
  EXPECT_EQ(std::string(source->history.back()->name.Text()), "Second");

  // A phrase of another track changes nothing here.
  PhraseInstance stray;
  s.t->SetPhraseDefForGroup(&stray, def, true);
  EXPECT_EQ(std::string(other->phrase_def.name.Text()), "");
}

TEST(TrackPhrases, GhostLengthsFollowTheSource) {
  Sheet s;
  PhraseInstance* source = s.Place(0, 1024);
  PhraseInstance* lone = s.Place(1024, 768);
  PhraseInstance* g1 = PlaceGhost(s, source, 2048);
  PhraseInstance* g2 = PlaceGhost(s, source, 3072);
  ASSERT_NE(g2, nullptr);
  source->SetKind(PhraseInstance::kResizeExtend);
  source->Resize(512);
  s.c.GenerateTracks();
  // Resize left GetLength of the source at 1024 and changed only its effective length. The ghosts
  // take over that effective 512 as their own length, and the cached value follows; lone is not
  // linked to the source and keeps 768.
  s.t->SyncGhostLengths(source);
  EXPECT_EQ(g1->GetLength(), 512);
  EXPECT_EQ(g2->GetLength(), 512);
  EXPECT_EQ(g2->GetEffectiveLengthCached(), 512);
  EXPECT_EQ(lone->GetLength(), 768);
  EXPECT_EQ(source->GetLength(), 1024);  // the source keeps its own length
  EXPECT_TRUE(s.t->IsDirty());
  s.t->SyncGhostLengths(nullptr);  // nothing to follow
  EXPECT_EQ(g1->GetLength(), 512);
}

TEST(TrackPhrases, PlacementOnADrumTrack) {
  Sheet s;
  s.t->SetKind(Track::kDrumTrack);
  s.t->drumMap.AddEntry("Acoustic Snare", 38, 1);
  s.t->drumMap.AddEntry("Closed Hi-Hat", 42, 1);

  // A pitched generator gives way to the rhythm on one note, keeping its
  // transposition.
  auto* pitched = new PhraseInstance;
  pitched->SetLength(1024);
  pitched->phrase_def.flags = PhraseDef::kGenerated;
  pitched->phrase_def.name = "Bass Generator";
  pitched->phrase_def.generator = std::make_unique<PhraseProcessor>();
  pitched->phrase_def.generator->name = "Bass Generator";
  pitched->phrase_def.generator->kind_flags = PhraseProcessor::kKindTranspose;
  pitched->phrase_def.generator->transpose = 5;
  // The old generator is replaced, and the flag asks for new notes to be made. Its transposition
  // of 5 would be lost with it, so the value moves to the phrase itself.
  ASSERT_TRUE(s.t->PreparePhrase(pitched, 0));
  EXPECT_EQ(std::string(pitched->phrase_def.name.Text()), "Rhythm Generator");
  EXPECT_EQ(std::string(pitched->phrase_def.generator->name.Text()), "Dummy");
  EXPECT_NE(pitched->phrase_def.flags & PhraseDef::kNeedsRegeneration, 0u);
  EXPECT_EQ(pitched->GetTranspose(), 5);
  EXPECT_EQ(pitched->GetTransposeMode(), 2);

  // The percussion generators stay.
  auto* lanes = new PhraseInstance;
  lanes->SetLength(1024);
  lanes->phrase_def.flags = PhraseDef::kGenerated;
  lanes->phrase_def.name = "Percussion Generator";
  lanes->phrase_def.generator = std::make_unique<PhraseProcessor>();
  lanes->phrase_def.generator->name = "Percussion Generator";
  ASSERT_TRUE(s.t->PreparePhrase(lanes, 1024));
  EXPECT_EQ(std::string(lanes->phrase_def.generator->name.Text()), "Percussion Generator");

  // Plain notes named under another kit move to this kit's notes; a drum
  // without a match keeps its note.
  auto* plain = new PhraseInstance;
  plain->SetLength(1024);
  plain->phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(0, 128, 40, 100));
  plain->phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(256, 128, 44, 100));
  plain->phrase_def.notes.AppendEvent(PhraseNoteEvent::MakeAbsolute(512, 128, 81, 100));
  // Each entry names the drum behind a note number in the phrase's former kit. Snare at 40 is
  // matched to Acoustic Snare at 38, and Pedal Hi-Hat at 44 to Closed Hi-Hat at 42, although the
  // names differ. The text is emptied once the notes follow the track's own map.
  plain->drum_map_text = "Snare=40;Pedal Hi-Hat=44;Triangle=81;";
  ASSERT_TRUE(s.t->PreparePhrase(plain, 2048));
  EXPECT_EQ(plain->phrase_def.notes.EventAt(0).note_index, 38);
  EXPECT_EQ(plain->phrase_def.notes.EventAt(1).note_index, 42);
  EXPECT_EQ(plain->phrase_def.notes.EventAt(2).note_index, 81);
  EXPECT_EQ(plain->drum_map_text.Length(), 0);
}
