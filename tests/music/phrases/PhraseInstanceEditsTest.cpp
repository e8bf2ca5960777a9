/*
 * Exercises edits on a PhraseInstance and compares its fields afterwards; in the variation and
 * history tests the steps build on each other, so an expected value depends on the calls before
 * it. Around the phrase stand a track that counts regeneration requests, a builder for named
 * processors and a run function that logs names into a global string. The history test also writes
 * to a PBuffer and reads the bytes back through a second one. One test clones a phrase while
 * another thread edits it, and the last ones cover trimming, clipping and the text dump.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PhraseTesting.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

using phrase_testing::List;
using phrase_testing::Note;

// Holds no phrases and counts just the InvalidateAll calls that ask for regeneration, so a test
// can tell how often an edit requested it.
class MarkingTrack : public PhraseTrack {
 public:
  int32_t GetId() const override { return 1; }
  int32_t CountPhrases() const override { return 0; }
  PhraseInstance* PhraseAt(int32_t) const override { return nullptr; }
  void RemoveInvalidPhrases() override {}
  void InvalidateAll(PhraseInstance*, bool regenerate) override { marked += regenerate ? 1 : 0; }
  int marked = 0;
};

std::string Order(const PhraseInstance& p) {
  std::string out;
  for (int32_t i = 0; i < p.CountVariations(); i++) out += p.GetVariation(i)->name.Text();
  return out;
}

PhraseProcessor Named(const char* name, int32_t kind = 0) {
  PhraseProcessor p;
  p.name = name;
  p.kind_flags = kind;
  return p;
}

// Record can only report through a global, so a test has to clear this string before it runs
// variations.
std::string g_ran;
void Record(PhraseProcessor* p, PhraseInstance*, HarmonyContext*) {
  g_ran += p->name.Text();
}

// Each case starts from amount 5. Amounts above 127 are refused and leave the 5, while -100000 is
// held at -127. A mode of -1 ends as 2 on a phrase whose mode was not set. One regeneration
// request is expected per call, also when the amount is refused.
TEST(PhraseInstanceEdits, Transposition) {
  struct Case {
    int32_t amount;
    int32_t mode;
    int32_t want_amount;
    int32_t want_mode;
  } cases[] = {{128, -1, 5, 2},        {-12, 3, -12, 3}, {100000, 1, 5, 1},
               {-100000, -1, -127, 2}, {127, 0, 127, 0}, {129, -1, 5, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    MarkingTrack track;
    PhraseInstance p;
    p.track = &track;
    p.transpose = 5;
    p.SetTranspose(c.amount, c.mode);
    EXPECT_EQ(p.GetTranspose(), c.want_amount);
    EXPECT_EQ(p.GetTransposeMode(), c.want_mode);
    EXPECT_EQ(track.marked, 1);
  }
  // A stored amount out of range is held on reading.
  PhraseInstance stored;
  // Assigned to the field directly, because SetTranspose would refuse this amount and there would
  // be nothing out of range to store.
  stored.transpose = 100000;
  PBuffer out;
  stored.Write(out);
  PhraseInstance back;
  PBuffer in(out.Data(), out.Position());
  ASSERT_EQ(back.Read(in), kOk);
  EXPECT_EQ(back.GetTranspose(), 127);
}

// An insert index of -1 or past the end appends, so A, B at 5 and C at 0 give CAB. Moving the last
// entry down or the first one up changes nothing.
TEST(PhraseInstanceEdits, VariationList) {
  PhraseInstance p;
  p.InsertVariation(Named("A"), -1);
  p.InsertVariation(Named("B"), 5);
  p.InsertVariation(Named("C"), 0);
  EXPECT_EQ(Order(p), "CAB");
  p.MoveVariationDown(2);
  p.MoveVariationUp(0);
  EXPECT_EQ(Order(p), "CAB");
  p.MoveVariationUp(2);
  EXPECT_EQ(Order(p), "CBA");
  p.RemoveVariationNamed("Z", 0);
  EXPECT_EQ(Order(p), "CBA");
  // The list is now ACBA. The index picks between equal names, so 3 removes the last A; in the
  // next call index 1 holds C, and the A at 0 is removed instead.
  p.InsertVariation(Named("A"), 0);
  p.RemoveVariationNamed("A", 3);
  EXPECT_EQ(Order(p), "ACB");
  p.RemoveVariationNamed("A", 1);
  EXPECT_EQ(Order(p), "CB");
  p.RemoveVariationAt(9);
  EXPECT_EQ(p.GetVariation(2), nullptr);
  EXPECT_FALSE(p.NeedsFollowingPhrase());
  p.InsertVariation(Named("N", PhraseProcessor::kKindNeedsNextPhrase), -1);
  EXPECT_TRUE(p.NeedsFollowingPhrase());
  p.ClearVariations();
  EXPECT_EQ(p.CountVariations(), 0);
}

TEST(PhraseInstanceEdits, EarlyAndLateVariationsRunInOrder) {
  PhraseInstance p;
  // Upper-case names sort before 'a' and get the late flag, so L and M are late while a and b are
  // early.
  for (const char* name : {"a", "L", "b", "M"}) {
    PhraseProcessor v = Named(name, name[0] < 'a' ? PhraseProcessor::kKindLate : 0);
    v.run = Record;
    p.InsertVariation(v, -1);
  }
  // Index 2 is b. Disabled, it drops out of the early pass, which leaves only a.
  p.GetVariation(2)->kind_flags |= PhraseProcessor::kKindDisabled;
  g_ran.clear();
  p.ApplyVariations(nullptr);
  EXPECT_EQ(g_ran, "a");
  p.ApplyLateVariations(nullptr);
  EXPECT_EQ(g_ran, "aLM");
}

// Levels 0 to 127 become level / 127, 255, 254 and 253 stand for 1.0, 0.8 and 0.6, and 200 gives
// 0. Each note starts at 0.5, a value no case expects, so a note that was passed over would show.
TEST(PhraseInstanceEdits, NoteLevels) {
  struct Case {
    uint8_t level;
    float expression;
  } cases[] = {{255, 1.0f}, {254, 0.8f}, {253, 0.6f},         {127, 1.0f},
               {0, 0.0f},   {200, 0.0f}, {64, 64.0f / 127.0f}};
  PhraseInstance p;
  for (const Case& c : cases) {
    PhraseNoteEvent e = Note(0, 10);
    e.level = c.level;
    e.expression = 0.5f;
    p.rendered_notes.AppendEvent(e);
  }
  p.ApplyNoteLevels(false);
  for (int32_t i = 0; i < p.rendered_notes.CountEvents(); i++) {
    SCOPED_TRACE(int(cases[i].level));
    EXPECT_FLOAT_EQ(p.rendered_notes.EventAt(i).expression, cases[i].expression);
  }
}

TEST(PhraseInstanceEdits, NoteRanges) {
  PhraseInstance p;
  // Stored in reverse order on purpose: GetNoteRange hands the pair back sorted, while
  // resolved_range receives 72 in its first place as stored.
  p.generated_range[0] = 72;
  p.generated_range[1] = 48;
  int16_t low = 255, high = 255;
  p.GetNoteRange(true, &low, &high);
  EXPECT_EQ(low, 48);
  EXPECT_EQ(high, 72);
  EXPECT_EQ(p.resolved_range[0], 72);
  p.rendered_notes = List(100, {Note(0, 1, 60), Note(1, 1, 80), Note(2, 1, 30)});
  // An unresolved note does not count towards the range; otherwise the low end would be 30 instead
  // of 60.
  p.rendered_notes.EventAt(2).note_rendered = PhraseNoteEvent::kUnresolved;
  int16_t l2 = 70, h2 = 70;
  p.ComputeNoteRange(&l2, &h2);
  EXPECT_EQ(l2, 60);
  EXPECT_EQ(h2, 80);
  p.ResetNoteRange(false);
  EXPECT_EQ(p.generated_range[1], PhraseInstance::kEmptyRangeLow);
}

// Sixteen entries with lengths 0 to 15 go into a history that holds 15, so the oldest falls out
// and entry i has length i + 1. That is why restoring index 4 gives length 5. Saving overwrites
// the entry at the index, and deleting the last one moves the index back to 13.
TEST(PhraseInstanceEdits, History) {
  PhraseInstance p;
  p.phrase_def.flags = PhraseDef::kGenerated;
  for (int i = 0; i < 16; i++) {
    p.phrase_def.length = i;
    p.AppendHistoryEntry();
  }
  EXPECT_EQ(p.CountHistory(), 15);
  EXPECT_EQ(p.HistoryIndex(), 14);
  EXPECT_EQ(p.history[0]->length, 1);
  p.history_index = 0;
  p.TrimHistory(3);
  EXPECT_EQ(p.CountHistory(), 15);
  p.history_index = 4;
  p.RestoreHistoryEntry();
  EXPECT_EQ(p.phrase_def.length, 5);
  p.phrase_def.length = 99;
  p.SaveHistoryEntry();
  EXPECT_EQ(p.history[4]->length, 99);
  p.history_index = 14;
  p.DeleteHistoryEntry();
  EXPECT_EQ(p.HistoryIndex(), 13);
  // An index past the end makes StoreHistoryEntry append: the 14 entries left by the deletion
  // become 15 and the index lands on the new one.
  p.history_index = 40;
  p.StoreHistoryEntry();
  EXPECT_EQ(p.CountHistory(), 15);
  EXPECT_EQ(p.HistoryIndex(), 14);

  // A static phrase writes an empty history: tag, version, count 0.
  PhraseInstance plain;
  // Put straight into the vector, so there is an entry to leave out. The 9 bytes are 4 for the
  // tag, 1 for the version and 4 for the count.
  plain.history.push_back(std::make_unique<PhraseDef>());
  PBuffer out;
  plain.WriteHistory(out);
  EXPECT_EQ(out.Position(), 9);

  // Entries round-trip; a damaged second entry is dropped, the first kept.
  for (auto& entry : p.history) entry->flags = 0;
  PBuffer all;
  p.WriteHistory(all);
  PhraseInstance back;
  PBuffer in(all.Data(), all.Position());
  ASSERT_EQ(back.ReadHistory(in), kOk);
  EXPECT_EQ(back.CountHistory(), 15);
  EXPECT_EQ(back.HistoryIndex(), 14);
  PBuffer damaged;
  // The header announces two entries. Its first four bytes are a placeholder, overwritten by the
  // tag copied from the good buffer, so that reading gets past the tag check and reaches the
  // damaged entry.
  damaged.WriteInt32(0).WriteUInt8(1).WriteInt32(2).WriteInt32(0);
  memcpy(damaged.Data(), all.Data(), 4);
  p.history[0]->Write(damaged);
  for (int i = 0; i < 20; i++) damaged.WriteUInt8(0x5A);
  PBuffer damaged_in(damaged.Data(), damaged.Position());
  ASSERT_EQ(back.ReadHistory(damaged_in), kOk);
  EXPECT_EQ(back.CountHistory(), 1);
  // A wrong tag is an error and also empties the history; the entry kept by the previous read is
  // gone.
  PBuffer wrong;
  wrong.WriteInt32(0x1234).WriteUInt8(1);
  PBuffer wrong_in(wrong.Data(), wrong.Position());
  EXPECT_EQ(back.ReadHistory(wrong_in), kError);
  EXPECT_EQ(back.CountHistory(), 0);
}

// Cloning with history while another thread edits it: the copy is taken
// under the history lock (run under ThreadSanitizer).
TEST(PhraseInstanceEdits, CloneDuringHistoryEdits) {
  PhraseInstance p;
  p.phrase_def.flags = PhraseDef::kGenerated;
  p.phrase_def.notes = List(256, {Note(0, 10)});
  std::thread editor([&p] {
    for (int i = 0; i < 200; i++) {
      p.StoreHistoryEntry();
      p.AppendHistoryEntry();
      p.DeleteHistoryEntry();
    }
  });
  for (int i = 0; i < 200; i++) {
    const auto copy = PhraseInstance::CloneFrom(p, true);
    // A fatal ASSERT would return before the join, and destroying a joinable std::thread ends the
    // program.
    EXPECT_LE(copy->CountHistory(), PhraseInstance::kHistoryLimit);
  }
  editor.join();
}

}  // namespace

namespace {

// Lengths are rounded up to beats of 256 ticks. Without keep_start the whole beat before the first
// note is cut: 300 becomes 44, pos moves from 1000 to 1256, and the end at 644 gives length 768.
// With keep_start the end at 900 gives 1024. The cached length must be reset, and a phrase without
// notes keeps its length.
TEST(PhraseInstanceTrim, TrimToNotes) {
  struct Case {
    bool keep_start;
    bool only_extend;
    int32_t list_length;
    std::string spans;
    int32_t length;
    int32_t pos;
  } cases[] = {
      {false, false, 1024, "44+300 344+300", 768, 1256},
      {true, false, 1024, "300+300 600+300", 1024, 1000},
      {true, true, 1024, "300+300 600+300", 1024, 1000},
      {true, true, 700, "300+300 600+300", 700, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.keep_start << c.only_extend << c.list_length);
    PhraseInstance p;
    p.pos = 1000;
    p.cached_len = 5;
    p.edited_notes = List(c.list_length, {Note(300, 300), Note(600, 300)});
    p.TrimToNotes(c.keep_start, c.only_extend);
    EXPECT_EQ(phrase_testing::Spans(p.edited_notes), c.spans);
    EXPECT_EQ(p.len, c.length);
    EXPECT_EQ(p.phrase_def.length, c.length);
    EXPECT_EQ(p.pos, c.pos);
    EXPECT_EQ(p.cached_len, 0);
  }
  PhraseInstance empty;
  empty.len = 77;
  empty.TrimToNotes(false, false);
  EXPECT_EQ(empty.len, 77);
}

// The three lengths differ so that their origin shows: a ghost prints the length of its own
// definition, 0x200, but the resized length of its source, 0x600.
TEST(PhraseInstanceTrim, DumpShowsLengths) {
  PhraseInstance source;
  source.len = 0x400;
  source.kind = PhraseInstance::kResizeStretch;
  source.resized_len = 0x600;
  PhraseInstance ghost;
  ghost.id = 3;
  ghost.pos = 0x100;
  ghost.phrase_def.length = 0x200;
  ghost.ghost_of = &source;
  const std::string line = ghost.Dump().Text();
  EXPECT_NE(line.find(" : ID=3  track="), std::string::npos) << line;
  EXPECT_NE(line.find("(id=0)"), std::string::npos) << line;
  EXPECT_NE(line.find("   pos=0x100  len=0x200  resizedlen=0x600\n"), std::string::npos) << line;
}

// In a length of 1000, the note from -50 to -10 and the one starting at 1000 disappear, -50+100
// becomes 0+50, and 900+200 becomes 900+100. The result tells whether anything changed, so a
// second call returns false.
TEST(PhraseInstanceTrim, ClipDefinitionNotes) {
  PhraseInstance p;
  p.phrase_def.length = 1000;
  p.phrase_def.notes = List(1000, {Note(-50, 40), Note(-50, 100), Note(900, 200), Note(1000, 5)});
  EXPECT_TRUE(p.ClipDefinitionNotes());
  EXPECT_EQ(phrase_testing::Spans(p.phrase_def.notes), "0+50 900+100");
  EXPECT_EQ(p.len, 1000);
  EXPECT_FALSE(p.ClipDefinitionNotes());
  // A generated definition is not clipped: even a note at 2000 gives false.
  p.phrase_def.flags = PhraseDef::kGenerated;
  p.phrase_def.notes.AppendEvent(Note(2000, 5));
  EXPECT_FALSE(p.ClipDefinitionNotes());
}

}  // namespace
