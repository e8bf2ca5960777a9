/*
 * Checks the operations that turn phrases into other phrases: cutting one in two, joining several
 * into one, and freezing a phrase into plain notes. A split shortens the phrase it is called on
 * and hands the second part to the caller as a new object. Most checks compare (start, length)
 * pairs, counted from the start of the phrase that holds the notes, while split ticks and
 * positions count on the track.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "PhraseTesting.h"
#include "music/phrases/instances/PhraseInstance.h"

namespace {

using phrase_testing::List;
using phrase_testing::Note;

std::vector<std::pair<int32_t, int32_t>> Spans(const PhraseNoteList& list) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t i = 0; i < list.CountEvents(); i++)
    out.emplace_back(list.EventAt(i).start, list.EventAt(i).length);
  return out;
}

// Fills the definition and leaves the rendered notes as they are, so rendered notes found after a
// split were put there by the split.
void Place(PhraseInstance& p, int32_t pos, PhraseNoteList notes) {
  p.pos = pos;
  p.phrase_def.notes = notes;
  p.SetLength(notes.Length());
}

using SpanList = std::vector<std::pair<int32_t, int32_t>>;

}  // namespace

TEST(PhraseInstanceSplit, SplitAt) {
  struct Case {
    const char* name;
    int32_t tick;
    bool split;
    int32_t first_length;
    SpanList first_notes;
    int32_t second_pos;
    int32_t second_length;
    SpanList second_notes;
  } cases[] = {
      {"at the position", 1000, false, 1024, {{0, 256}, {512, 512}}, 0, 0, {}},
      {"before the position", 999, false, 1024, {{0, 256}, {512, 512}}, 0, 0, {}},
      {"at the end", 2024, false, 1024, {{0, 256}, {512, 512}}, 0, 0, {}},
      {"between notes", 1512, true, 512, {{0, 256}}, 1512, 512, {{0, 512}}},
      {"through a note", 1768, true, 768, {{0, 256}, {512, 256}}, 1768, 256, {{0, 256}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhraseInstance p;
    Place(p, 1000, List(1024, {Note(0, 256), Note(512, 512)}));
    // The phrase lies from 1000 to 2024. Tick 1768 is 768 into it and falls inside the note from
    // 512 to 1024, which leaves 256 ticks on each side. The second part counts from its own start,
    // so its piece begins at 0.
    std::unique_ptr<PhraseInstance> second = p.SplitAt(c.tick);
    ASSERT_EQ(second != nullptr, c.split);
    EXPECT_EQ(p.GetLength(), c.first_length);
    EXPECT_EQ(Spans(p.phrase_def.notes), c.first_notes);
    if (!second) continue;
    EXPECT_EQ(Spans(p.rendered_notes), c.first_notes);
    EXPECT_EQ(second->pos, c.second_pos);
    EXPECT_EQ(second->GetLength(), c.second_length);
    EXPECT_EQ(second->phrase_def.notes.Length(), c.second_length);
    EXPECT_EQ(Spans(second->phrase_def.notes), c.second_notes);
    EXPECT_EQ(Spans(second->rendered_notes), c.second_notes);
    EXPECT_EQ(second->trim_start, 0);
  }
}

TEST(PhraseInstanceSplit, NothingAfterTheTickOrNothingToCut) {
  PhraseInstance p;
  Place(p, 1000, List(1024, {Note(0, 256)}));
  // Null does not mean that the phrase is unchanged: here it has been shortened from 1024 to 512
  // although no second part came back.
  EXPECT_EQ(p.SplitAt(1512), nullptr);  // every note lies before the tick
  EXPECT_EQ(p.GetLength(), 512);        // the first part is still cut

  PhraseInstance empty;
  empty.pos = 100;
  EXPECT_EQ(empty.SplitAt(100), nullptr);
  EXPECT_EQ(empty.SplitAt(101), nullptr);

}

TEST(PhraseInstanceSplit, StretchedPhraseIsCutInItsOwnTime) {
  PhraseInstance p;
  Place(p, 0, List(1024, {Note(0, 1024)}));
  p.kind = PhraseInstance::kResizeStretch;
  // Heard at twice its length, so tick 1024 is 1024 * 1024 / 2048 = 512 in the phrase's own time.
  // Both halves stay stretched: 512 of their own ticks, 1024 heard.
  p.resized_len = 2048;
  std::unique_ptr<PhraseInstance> second = p.SplitAt(1024);  // halfway when heard
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(p.GetLength(), 512);
  EXPECT_EQ(p.GetEffectiveLength(), 1024);
  EXPECT_EQ(second->GetLength(), 512);
  EXPECT_EQ(second->GetEffectiveLength(), 1024);
  EXPECT_EQ(Spans(second->phrase_def.notes), (SpanList{{0, 512}}));
}

TEST(PhraseInstanceSplit, GhostBecomesACopyOfItsSource) {
  PhraseInstance source;
  Place(source, 0, List(1024, {Note(0, 256), Note(512, 256)}));
  PhraseInstance ghost;
  ghost.pos = 4096;
  ghost.ghost_of = &source;
  ghost.SetTranspose(5, 1);
  // The ghost has no notes of its own, so the split must give it a copy of the source's before
  // cutting. Its position and transposition stay its own.
  std::unique_ptr<PhraseInstance> second = ghost.SplitAt(4096 + 512);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ghost.ghost_of, nullptr);
  EXPECT_EQ(ghost.pos, 4096);
  EXPECT_EQ(ghost.GetTranspose(), 5);
  EXPECT_EQ(ghost.GetTransposeMode(), 1);
  EXPECT_EQ(Spans(ghost.phrase_def.notes), (SpanList{{0, 256}}));
  EXPECT_EQ(second->pos, 4096 + 512);
  EXPECT_EQ(Spans(second->phrase_def.notes), (SpanList{{0, 256}}));
  EXPECT_EQ(source.GetLength(), 1024);  // the source is left alone
}

TEST(PhraseInstanceSplit, Merge) {
  PhraseInstance a;
  a.pos = 1000;
  a.rendered_notes = List(1024, {Note(0, 300)});
  a.SetLength(1024);
  // The merged length runs to the end of the last note, here 300, whatever the 1024 of the phrase
  // says.
  std::unique_ptr<PhraseInstance> single = MergePhraseInstances({&a});
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->GetLength(), 300);
  EXPECT_EQ(single->rendered_notes.Length(), 300);

  PhraseInstance b;
  b.pos = 3000;
  b.rendered_notes = List(512, {Note(0, 100), Note(200, 200)});
  // Positions become offsets from the first phrase: b starts 2000 ticks after a, which moves its
  // notes to 2000 and 2200, and the last one ends at 2400.
  std::unique_ptr<PhraseInstance> merged = MergePhraseInstances({&a, &b});
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->pos, 1000);
  EXPECT_EQ(merged->GetLength(), 2400);
  EXPECT_EQ(merged->resized_len, 2400);
  EXPECT_EQ(Spans(merged->rendered_notes), (SpanList{{0, 300}, {2000, 100}, {2200, 200}}));
  EXPECT_FALSE(merged->rendered_notes.EventAt(0).IsSelected());
  EXPECT_TRUE(merged->rendered_notes.EventAt(2).IsSelected());
  EXPECT_EQ(MergePhraseInstances({}), nullptr);
}

TEST(PhraseInstanceSplit, ConvertToRendered) {
  PhraseInstance p;
  p.pos = 1000;
  p.phrase_def.flags = PhraseDef::kGenerated | PhraseDef::kSeparateRhythm | PhraseDef::kAudio;
  p.phrase_def.name = PString("Generated");
  p.rendered_notes = List(1024, {Note(0, 100, 60), Note(300, 100, 62), Note(400, 100, 64)});
  p.rendered_notes.EventAt(1).flags |= PhraseNoteEvent::kImported | PhraseNoteEvent::kGenerated;
  p.rendered_notes.EventAt(1).expression = 0.5f;
  p.rendered_notes.EventAt(2).note_rendered = PhraseNoteEvent::kUnresolved;
  p.trim_start = 256;
  p.note_offset = 10;
  p.resized_len = 2048;
  p.SetTranspose(5, 1);
  p.regen_settings = PhraseInstance::kRegenAutoEnabled;
  // The trimmed 256 ticks are cut off for good. The note at 300 moves to 44, the length falls from
  // 1024 to 768 and the position rises to 1256, so the note keeps its place on the track: 1000 +
  // 300 = 1256 + 44. The note offset is reset without being added in.
  p.ConvertToRendered();
  EXPECT_EQ(p.phrase_def.name, PString("Rendered"));
  EXPECT_EQ(p.phrase_def.flags, PhraseDef::kAudio);
  // The note before the trimmed start and the unresolved one are gone.
  EXPECT_EQ(Spans(p.phrase_def.notes), (SpanList{{44, 100}}));
  const PhraseNoteEvent& kept = p.phrase_def.notes.EventAt(0);
  EXPECT_EQ(kept.flags & (PhraseNoteEvent::kImported | PhraseNoteEvent::kGenerated), 0u);
  EXPECT_EQ(kept.expression, 1.0f);
  EXPECT_EQ(p.GetLength(), 768);
  EXPECT_EQ(p.phrase_def.notes.Length(), 768);
  EXPECT_EQ(p.pos, 1256);
  EXPECT_EQ(p.trim_start, 0);
  EXPECT_EQ(p.note_offset, 0);
  EXPECT_EQ(p.resized_len, 0);
  EXPECT_EQ(p.GetTranspose(), 0);  // absolute notes carry their pitch
  EXPECT_EQ(p.regen_settings, 0u);
}

TEST(PhraseInstanceSplit, GeneratedPhraseIsCutAsPlainNotes) {
  PhraseInstance p;
  Place(p, 0, List(1024, {Note(0, 1024)}));
  p.phrase_def.name = PString("Gen");
  p.phrase_def.flags |= PhraseDef::kGenerated;
  // These differ from the single long note of the definition, so the result shows which notes were
  // cut. The definition would have given each part a note of 512 ticks, and the pitch 67 is found
  // only here.
  p.rendered_notes = List(1024, {Note(0, 256, 60), Note(512, 256, 67)});
  std::unique_ptr<PhraseInstance> second = p.SplitAt(512);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(p.phrase_def.name, PString("Gen"));  // kept unless the rendered notes were kept
  EXPECT_EQ(p.phrase_def.flags & PhraseDef::kGenerated, 0u);
  EXPECT_EQ(Spans(p.phrase_def.notes), (SpanList{{0, 256}}));
  EXPECT_EQ(Spans(second->phrase_def.notes), (SpanList{{0, 256}}));
  EXPECT_EQ(second->phrase_def.notes.EventAt(0).note_rendered, 67);
}
