/*
 * Checks the phrase object itself: its saved record, its lengths when resized or ghosted, the
 * steps that reshape its rendered notes, and its copies. The fixture installs registries with one
 * generator and one variation as the global sources, which reading a record needs to rebuild the
 * processors it names. Records are compared as hex text and note lists as text, so a failed check
 * prints both sides in full. FakeTrack supplies the phrase order that ghost chains depend on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PhraseTesting.h"
#include "music/phrases/RecordBytes.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

using phrase_testing::List;
using phrase_testing::Note;
using phrase_testing::Spans;
using record_bytes::HexOf;

void DescribeDummy(PhraseProcessor* p) {
  p->name = "Dummy";
  p->AddParam()->key = "division";
}
void DescribeStaccato(PhraseProcessor* p) {
  p->name = "Staccato-Legato";
  p->AddParam()->key = "amount";
}

// A track double: its phrases in order, and how often it was asked to
// tidy them.
class FakeTrack : public PhraseTrack {
 public:
  int32_t GetId() const override { return 7; }
  int32_t CountPhrases() const override { return int32_t(phrases.size()); }
  PhraseInstance* PhraseAt(int32_t i) const override { return phrases[size_t(i)]; }
  void RemoveInvalidPhrases() override { tidied++; }
  void InvalidateAll(PhraseInstance*, bool regenerate) override { marked += regenerate ? 1 : 0; }
  std::vector<PhraseInstance*> phrases;
  int tidied = 0;
  int marked = 0;
};

class PhraseInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    generators_.Register("Dummy", DescribeDummy);
    variations_.Register("Staccato-Legato", DescribeStaccato);
    SetGeneratorSource(&generators_);
    SetVariationSource(&variations_);
  }
  void TearDown() override {
    // The global sources were given plain pointers to the fixture's registries, so they are
    // cleared before those members are destroyed.
    SetGeneratorSource(nullptr);
    SetVariationSource(nullptr);
  }
  DescribeRegistry generators_;
  DescribeRegistry variations_;
};

PhraseDef GeneratedDef(int32_t length) {
  PhraseDef d;
  d.name = "Dummy";
  d.length = length;
  d.flags = PhraseDef::kGenerated;
  d.generator = std::make_unique<PhraseProcessor>();
  DescribeDummy(d.generator.get());
  d.notes = List(length, {Note(0, 96)});
  return d;
}

std::string Written(const PhraseInstance& p) {
  PBuffer out;
  p.Write(out);
  return HexOf(out);
}

TEST_F(PhraseInstanceTest, RecordWithHistoryVariationsAndGhost) {
  const PhraseDef def = GeneratedDef(1024);
  PhraseInstance p(&def);
  p.pos = 2048;
  p.kind = PhraseInstance::kResizeStretch;
  p.resized_len = 1536;
  p.voicing_text = "1 3 5";
  p.regen_settings = 0x81;
  p.mapper_notes = List(1024, {Note(0, 10)});
  for (int i = 0; i < 3; i++) {
    auto entry = std::make_unique<PhraseDef>(def);
    entry->length = 256 * (i + 1);
    p.history.push_back(std::move(entry));
  }
  p.history_index = 2;
  p.variations.push_back(std::make_unique<PhraseProcessor>());
  DescribeStaccato(p.variations.back().get());
  p.variations.back()->SetParamValue(0, 0.75f);
  PhraseInstance source;
  source.id = 41;
  PhraseInstance ghost;
  ghost.ghost_of = &source;
  ghost.len = 512;

  // A record that is read and written again must give the same bytes, and the reader must stop
  // exactly where the writer did, or whatever is read next would be misplaced.
  for (PhraseInstance* original : {&p, &ghost}) {
    SCOPED_TRACE(original == &p ? "generated" : "ghost");
    PBuffer out;
    original->Write(out);
    PhraseInstance back;
    PBuffer in(out.Data(), out.Position());
    ASSERT_EQ(back.Read(in), kOk);
    EXPECT_EQ(in.Position(), out.Position());
    // A ghost's record names its source by id; the track links it.
    if (original == &ghost) {
      EXPECT_EQ(back.ghost_of_id, 41);
      EXPECT_TRUE(back.phrase_def.IsEmpty());
      // No track is present to do the linking, so it is done by hand; the second record is then
      // written from the same state as the first.
      back.ghost_of = &source;
    }
    EXPECT_EQ(Written(back), HexOf(out));
  }
  PBuffer out;
  p.Write(out);
  PhraseInstance back;
  PBuffer in(out.Data(), out.Position());
  ASSERT_EQ(back.Read(in), kOk);
  EXPECT_EQ(back.CountHistory(), 3);
  EXPECT_EQ(back.history_index, 2);
  ASSERT_EQ(back.variations.size(), 1u);
  EXPECT_EQ(back.variations[0]->GetParamConstant(0), 0.75f);
  EXPECT_EQ(back.edited_notes.CountEvents(), 1);
  EXPECT_EQ(back.regen_settings, 0x81u);
}

TEST_F(PhraseInstanceTest, ReadRefusals) {
  const PhraseDef def = GeneratedDef(1024);
  PhraseInstance p(&def);
  p.variations.push_back(std::make_unique<PhraseProcessor>());
  DescribeStaccato(p.variations.back().get());
  PBuffer out;
  p.Write(out);
  {
    SCOPED_TRACE("unknown variation");
    // Without a source the variation in the record cannot be rebuilt, and the whole read is
    // refused. The source is put back for the blocks that follow.
    SetVariationSource(nullptr);
    PhraseInstance back;
    PBuffer in(out.Data(), out.Position());
    EXPECT_EQ(back.Read(in), kError);
    SetVariationSource(&variations_);
  }
  {
    SCOPED_TRACE("ends before the history");
    PhraseInstance plain;
    PBuffer whole;
    plain.Write(whole);
    // 'hist' tag, version, count 0, regen flag word and settings.
    PBuffer cut(whole.Data(), whole.Position() - (4 + 1 + 4 + 2 + 4));
    PhraseInstance back;
    EXPECT_EQ(back.Read(cut), kError);
    PBuffer after_history(whole.Data(), whole.Position() - (2 + 4));
    EXPECT_EQ(back.Read(after_history), kOk);
  }
  {
    SCOPED_TRACE("resized length equal to length");
    PhraseInstance q;
    q.len = 900;
    q.resized_len = 900;
    PBuffer o;
    q.Write(o);
    PhraseInstance back;
    PBuffer in(o.Data(), o.Position());
    ASSERT_EQ(back.Read(in), kOk);
    EXPECT_EQ(back.resized_len, 0);
  }
}

TEST_F(PhraseInstanceTest, EffectiveLengths) {
  struct Case {
    int32_t kind;
    int32_t len;
    int32_t resized;
    int32_t expected;
  } cases[] = {{4, 1024, 2048, 1024},
               {1, 1024, 2048, 2048},
               {0, 1024, 2048, 1024},
               {2, 1024, 0, 1024},
               {3, 512, 768, 768}};
  // Kinds 1 and 3 use the resized length, kind 2 falls back to len because its resized length is
  // zero, and 0 and 4 keep len although a resized length is set. A ghost takes the value from the
  // end of its chain, here two links away.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    PhraseInstance source;
    source.kind = c.kind;
    source.len = c.len;
    source.resized_len = c.resized;
    PhraseInstance ghost;
    ghost.ghost_of = &source;
    PhraseInstance ghost_of_ghost;
    ghost_of_ghost.ghost_of = &ghost;
    EXPECT_EQ(source.GetEffectiveLength(), c.expected);
    EXPECT_EQ(ghost_of_ghost.GetEffectiveLength(), c.expected);
    EXPECT_EQ(ghost_of_ghost.GetEffectiveLengthCached(), c.expected);
  }
}

TEST_F(PhraseInstanceTest, GhostCycleEndsAtTheTracksFirstMember) {
  FakeTrack track;
  PhraseInstance a, b, c;
  a.len = 100;
  b.len = 200;
  c.len = 300;
  a.ghost_of = &b;
  b.ghost_of = &c;
  c.ghost_of = &b;  // b and c form a cycle
  // c goes into the track before b, while the chain from a meets b first. The result c, with its
  // length of 300, therefore shows that track order decides.
  for (PhraseInstance* p : {&a, &c, &b}) {
    p->track = &track;
    track.phrases.push_back(p);
  }
  EXPECT_EQ(a.GhostSource(), &c);
  EXPECT_EQ(a.GetEffectiveLength(), 300);
  PhraseInstance loner;
  loner.ghost_of = &loner;
  loner.len = 5;
  EXPECT_EQ(loner.GetEffectiveLength(), 5);
}

TEST_F(PhraseInstanceTest, Resizing) {
  FakeTrack track;
  PhraseInstance p;
  p.len = 1024;
  p.track = &track;
  // 256 ticks are left after the trimmed start: 100 becomes 256, and with 512 trimmed, 600 becomes
  // 512 + 256 = 768. Going back to the full length clears the resized length.
  p.Resize(100);
  EXPECT_EQ(p.resized_len, 256);
  p.trim_start = 512;
  p.Resize(600);
  EXPECT_EQ(p.resized_len, 768);
  p.Resize(1024);
  EXPECT_EQ(p.resized_len, 0);
  EXPECT_EQ(track.tidied, 2);

  const PhraseDef def = GeneratedDef(1024);
  PhraseInstance g(&def);
  g.SetKind(PhraseInstance::kResizeRegenerate);
  // This kind changes the phrase's own length and asks for new notes, so no resized length is
  // kept.
  g.Resize(2048);
  EXPECT_EQ(g.len, 2048);
  EXPECT_EQ(g.resized_len, 0);
  EXPECT_NE(g.phrase_def.flags & PhraseDef::kNeedsRegeneration, 0u);
  EXPECT_EQ(g.phrase_def.length, 2048);
}

TEST_F(PhraseInstanceTest, ApplyResizeKinds) {
  struct Case {
    const char* what;
    int32_t kind;
    int32_t trim;
    int32_t len;
    int32_t resized;
    std::vector<PhraseNoteEvent> notes;
    std::string expected;
  } cases[] = {
      {"stretch", 1, 0, 1024, 1536, {Note(512, 256)}, Spans(List(0, {Note(768, 384)}))},
      {"repeat",
       2,
       0,
       1024,
       2560,
       {Note(256, 512), Note(768, 512)},
       Spans(List(0, {Note(256, 512), Note(768, 512), Note(1280, 512), Note(1792, 512),
                      Note(2304, 256)}))},
      {"repeat shorter",
       2,
       0,
       1024,
       512,
       {Note(256, 512), Note(768, 100)},
       Spans(List(0, {Note(256, 256)}))},
      {"extend",
       3,
       0,
       1024,
       2048,
       {Note(0, 100), Note(900, 110)},
       Spans(List(0, {Note(0, 100), Note(900, 1148)}))},
      {"stretch without span", 1, 512, 256, 1024, {Note(0, 100)}, Spans(List(0, {Note(0, 100)}))},
      {"stretch of nothing", 1, 0, 0, 1024, {Note(0, 100)}, Spans(List(0, {Note(0, 100)}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhraseInstance p;
    p.kind = c.kind;
    p.trim_start = c.trim;
    p.len = c.len;
    p.resized_len = c.resized;
    for (const PhraseNoteEvent& e : c.notes) p.rendered_notes.AppendEvent(e);
    // Stretch scales by 1536 / 1024, so 512 becomes 768 and 256 becomes 384. Repeat copies the
    // notes every 1024 ticks and cuts the last one at the end: 2560 - 2304 = 256. Extend lengthens
    // the last note up to the end: 2048 - 900 = 1148. In the last two cases len less trim is -256
    // and 0, which gives no usable scale, so the notes must stay as they are.
    p.ApplyResize();
    EXPECT_EQ(Spans(p.rendered_notes), c.expected);
  }
}

TEST_F(PhraseInstanceTest, ClipRenderedNotes) {
  PhraseInstance p;
  p.len = 1024;
  p.trim_start = 256;
  p.note_offset = 10;
  p.rendered_notes = List(1024, {Note(0, 100), Note(200, 100), Note(900, 300), Note(1100, 10)});
  // Notes are shifted by 10 and then cut to 256..1024. The one at 200 covers 210 to 310 and keeps
  // 54 ticks; the one at 900 covers 910 to 1210 and keeps 114. The other two fall outside. Starts
  // still count from the untrimmed beginning.
  p.ClipRenderedNotes();
  EXPECT_EQ(Spans(p.rendered_notes), Spans(List(0, {Note(256, 54), Note(910, 114)})));
  p.UpdateRenderedExtent();
  EXPECT_EQ(p.cached_len, 1024);
  EXPECT_EQ(p.GetLeadIn(), 0);
}

TEST_F(PhraseInstanceTest, CopiesAndClones) {
  const PhraseDef def = GeneratedDef(1024);
  PhraseInstance p(&def);
  p.id = 9;
  p.regen_settings = 0x80;
  p.edited_notes = List(1024, {Note(5, 5)});
  p.history.push_back(std::make_unique<PhraseDef>(def));
  p.variations.push_back(std::make_unique<PhraseProcessor>());
  DescribeStaccato(p.variations.back().get());
  // A clone gets no id and no regeneration settings, and the flag decides whether the history
  // comes along. Edited notes are copied.
  const auto with = PhraseInstance::CloneFrom(p, true);
  const auto without = PhraseInstance::CloneFrom(p, false);
  EXPECT_EQ(with->id, 0);
  EXPECT_EQ(with->regen_settings, 0u);
  EXPECT_EQ(with->CountHistory(), 1);
  EXPECT_EQ(without->CountHistory(), 0);
  EXPECT_EQ(with->edited_notes.CountEvents(), 1);
  EXPECT_NE(with->variations[0].get(), p.variations[0].get());
  PhraseInstance assigned;
  assigned.regen_settings = 0x3;
  // Unlike a clone, the target keeps its own regeneration settings and does not receive the edited
  // notes. Processors are duplicated both ways, as each phrase owns its own.
  assigned.CopyFrom(p);
  EXPECT_EQ(assigned.regen_settings, 0x3u);
  EXPECT_EQ(assigned.edited_notes.CountEvents(), 0);
  EXPECT_EQ(assigned.CountHistory(), 1);
  EXPECT_NE(assigned.phrase_def.generator.get(), p.phrase_def.generator.get());
}

}  // namespace
