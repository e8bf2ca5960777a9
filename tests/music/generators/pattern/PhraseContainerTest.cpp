#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "music/generators/pattern/PhraseContainer.h"
#include "music/phrases/instances/PhraseDef.h"
#include "tests/music/generators/GeneratorFixture.h"

namespace {

enum { kNumber, kArrangement, kList, kInOrder };
constexpr int32_t kBeat = 256;

std::unique_ptr<PhraseDef> StaticDef(int8_t pitch, int32_t length, int32_t notes = 1) {
  auto def = std::make_unique<PhraseDef>();
  def->name = "static";
  def->length = length;
  def->notes.Clear(length);
  for (int32_t i = 0; i < notes; i++) {
    PhraseNoteEvent e = PhraseNoteEvent::MakePlain(i * 64, 64);
    e.flags = PhraseNoteEvent::kAbsolute;
    e.note_index = pitch;
    def->notes.AddEvent(e);
  }
  return def;
}

std::atomic<int32_t> gRuns{0};

// A generator that counts its runs and plays the chord's root at 0.
void CountingRun(PhraseProcessor*, PhraseInstance* instance, HarmonyContext* context) {
  gRuns++;
  PhraseNoteList& notes = instance->GetPhraseDef().notes;
  notes.Clear(instance->GetLength());
  PhraseNoteEvent e = PhraseNoteEvent::MakePlain(0, 64);
  e.flags = PhraseNoteEvent::kAbsolute;
  e.note_index = int8_t(context != nullptr ? context->GetChordAt(0)->base : 0);
  notes.AddEvent(e);
}

std::unique_ptr<PhraseDef> GeneratedDef(std::unique_ptr<PhraseProcessor> generator,
                                        int32_t length) {
  auto def = std::make_unique<PhraseDef>();
  def->name = "generated";
  def->flags = PhraseDef::kGenerated;
  def->length = length;
  def->generator = std::move(generator);
  return def;
}

std::unique_ptr<PhraseProcessor> Counting() {
  auto p = std::make_unique<PhraseProcessor>();
  p->name = "Counting";
  p->run = CountingRun;
  return p;
}

std::vector<std::pair<int32_t, int32_t>> Played(const PhraseNoteList& notes) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t i = 0; i < notes.CountEvents(); i++)
    out.push_back({notes.EventAt(i).start, notes.EventAt(i).note_index});
  return out;
}

const PhraseNoteList& Fill(GeneratorRun& run, int32_t length, HarmonyContext* context = nullptr) {
  if (!run.instance) run.instance = std::make_unique<PhraseInstance>();
  run.instance->SetLength(length);
  run.processor.Run(run.instance.get(), context);
  return run.Notes();
}

TEST(PhraseContainer, ArrangementsAndChoices) {
  {
    // AAAB of two 4-beat phrases in 16 beats, in list order.
    GeneratorRun run(DescribePhraseContainer);
    run.Set(kNumber, 1).Set(kArrangement, 1).Set(kInOrder, 1);
    run.processor.inputs.push_back(StaticDef(60, 4 * kBeat));
    run.processor.inputs.push_back(StaticDef(70, 4 * kBeat));
    EXPECT_EQ(Played(Fill(run, 16 * kBeat)), (std::vector<std::pair<int32_t, int32_t>>{
                                                 {0, 60}, {1024, 60}, {2048, 60}, {3072, 70}}));
    EXPECT_EQ(run.Notes().Length(), 16 * kBeat);
    EXPECT_EQ(run.processor.instances.size(), 4u);
  }
  {
    // One entry, four wanted: every letter is that entry. A definition
    // without a length fills 1024 ticks and keeps that length.
    GeneratorRun run(DescribePhraseContainer);
    run.Set(kNumber, 3).Set(kArrangement, 0);
    run.processor.inputs.push_back(StaticDef(62, 0));
    EXPECT_EQ(Played(Fill(run, 4096)), (std::vector<std::pair<int32_t, int32_t>>{
                                           {0, 62}, {1024, 62}, {2048, 62}, {3072, 62}}));
    EXPECT_EQ(run.processor.instances[0]->phrase_def.length, 1024);
  }
  {
    // The last sub-phrase runs past the end: its notes that start inside
    // are copied whole.
    GeneratorRun run(DescribePhraseContainer);
    run.Set(kNumber, 0);
    run.processor.inputs.push_back(StaticDef(64, 768, 12));
    const PhraseNoteList& notes = Fill(run, 1024);
    EXPECT_EQ(notes.CountEvents(), 12 + 4);
    EXPECT_EQ(notes.EventAt(notes.CountEvents() - 1).start, 768 + 192);
  }
  {
    // Random choices among three listed, random arrangement: only chosen
    // entries; an empty list plays nothing.
    GeneratorRun run(DescribePhraseContainer);
    run.Set(kNumber, 1).Set(kArrangement, 10);
    for (int8_t p : {50, 51, 52}) run.processor.inputs.push_back(StaticDef(p, kBeat));
    const PhraseNoteList& notes = Fill(run, 64 * kBeat);
    std::set<int32_t> pitches;
    for (const auto& [start, pitch] : Played(notes)) pitches.insert(pitch);
    EXPECT_LE(pitches.size(), 2u);
    EXPECT_EQ(notes.CountEvents(), 64);
    GeneratorRun empty(DescribePhraseContainer);
    EXPECT_EQ(Fill(empty, 4096).CountEvents(), 0);
  }
  EXPECT_STREQ(ContainerArrangement(4, 11), "AABAACAAD");
  EXPECT_STREQ(ContainerArrangement(2, 11), "A");
  EXPECT_STREQ(ContainerArrangement(3, 7), "");
}

TEST(PhraseContainer, CacheAndItsKey) {
  GeneratorRun run(DescribePhraseContainer);
  run.Set(kNumber, 1).Set(kArrangement, 0).Set(kInOrder, 1);
  run.processor.inputs.push_back(GeneratedDef(Counting(), 1024));
  run.processor.inputs.push_back(StaticDef(70, 1024));
  HarmonyContext c_major;
  c_major.SetDefault();
  gRuns = 0;
  Fill(run, 4096, &c_major);
  EXPECT_EQ(gRuns, 2);  // A twice (the second a copy of the first), B static
  ASSERT_EQ(run.processor.instances.size(), 4u);
  run.processor.instances[0]->voicing_text_mode = 99;  // marks the cached sub-phrase

  // The harmony alone changed: the same sub-phrases, generated again.
  HarmonyContext d_major;
  d_major.SetDefault();
  d_major.GetChordAt(0)->base = 2;
  const PhraseNoteList& again = Fill(run, 4096, &d_major);
  EXPECT_EQ(gRuns, 4);
  EXPECT_EQ(run.processor.instances[0]->voicing_text_mode, 99);
  EXPECT_EQ(again.EventAt(0).note_index, 2);

  // A list edit is seen at the next run: chosen again.
  run.processor.inputs[1] = StaticDef(71, 1024);
  const PhraseNoteList& edited = Fill(run, 4096, &d_major);
  EXPECT_NE(run.processor.instances[0]->voicing_text_mode, 99);
  EXPECT_EQ(edited.EventAt(1).note_index, 71);
  run.processor.instances[0]->voicing_text_mode = 99;
  Fill(run, 4096, &d_major);
  EXPECT_EQ(run.processor.instances[0]->voicing_text_mode, 99);

  // Other settings choose again: length, arrangement, number, seeds.
  const std::vector<std::function<void()>> changes = {
      [&] { run.instance->SetLength(8192); },
      [&] { run.Set(kArrangement, 1); },
      [&] { run.Set(kNumber, 0); },
      [&] { run.processor.ParamAt(1)->seed[0] ^= 1; },
  };
  for (size_t i = 0; i < changes.size(); i++) {
    run.processor.instances[0]->voicing_text_mode = 99;
    changes[i]();
    run.processor.Run(run.instance.get(), &d_major);
    EXPECT_NE(run.processor.instances[0]->voicing_text_mode, 99) << i;
  }

  // A copied processor (a duplicated phrase) keeps its cache.
  PhraseProcessor copy(run.processor);
  copy.instances[0]->voicing_text_mode = 98;
  copy.Run(run.instance.get(), &d_major);
  EXPECT_EQ(copy.instances[0]->voicing_text_mode, 98);

  // A cached definition an edit left without a length still advances.
  copy.instances[0]->phrase_def.length = 0;
  copy.Run(run.instance.get(), &d_major);
  EXPECT_GT(run.Notes().CountEvents(), 0);
}

TEST(PhraseContainer, NestingStopsAtItsDepth) {
  // Containers inside containers: the innermost phrase plays only while
  // the nesting stays within the depth.
  for (int32_t depth : {3, kMaxContainerDepth, kMaxContainerDepth + 1, 20}) {
    std::unique_ptr<PhraseDef> inner = StaticDef(66, 1024);
    for (int32_t level = 1; level < depth; level++) {
      auto container = std::make_unique<PhraseProcessor>();
      DescribePhraseContainer(container.get());
      container->SetParamValue(kNumber, 0);
      container->inputs.push_back(std::move(inner));
      inner = GeneratedDef(std::move(container), 1024);
    }
    GeneratorRun run(DescribePhraseContainer);
    run.Set(kNumber, 0);
    run.processor.inputs.push_back(std::move(inner));
    const PhraseNoteList& notes = Fill(run, 1024);
    EXPECT_EQ(notes.CountEvents(), depth <= kMaxContainerDepth ? 1 : 0) << depth;
  }
}

TEST(PhraseContainer, TwoThreadsOverTheSameDefinitions) {
  // Two tracks' containers copied from one library definition, generated
  // at once on two threads.
  PhraseProcessor library;
  DescribePhraseContainer(&library);
  library.SetParamValue(kNumber, 1);
  library.inputs.push_back(GeneratedDef(Counting(), 512));
  library.inputs.push_back(StaticDef(70, 768));
  library.ParamAt(1)->seed[0] = 5;
  library.ParamAt(1)->seed[1] = 6;
  std::vector<std::vector<std::pair<int32_t, int32_t>>> results(2);
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 2; t++) {
    threads.emplace_back([&, t] {
      PhraseProcessor mine(library);
      PhraseInstance instance;
      instance.SetLength(16 * kBeat);
      HarmonyContext context;
      context.SetDefault();
      for (int32_t pass = 0; pass < 20; pass++) mine.Run(&instance, &context);
      results[size_t(t)] = Played(instance.GetPhraseDef().notes);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(results[0], results[1]);
  EXPECT_FALSE(results[0].empty());
}

}  // namespace
