/*
 * Checks that a PhraseProcessor survives being written, read, copied, run and reseeded, and that
 * older chunk layouts still load into it. The describe functions give a processor its name, kind
 * bits and parameter keys, and a registry of them describes nested processors by name. A test
 * writes a processor or assembles bytes by hand, reads them into a processor described beforehand,
 * and compares fields or hex dumps. Tests that install a local registry through SetGeneratorSource
 * change program-wide state, so they set it back to null before the registry goes out of scope.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "PhraseTesting.h"
#include "music/phrases/RecordBytes.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/melody/MelodyEngine.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PercussionLane.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"

namespace {

using record_bytes::Bytes;
using record_bytes::HexOf;

// The order of the AddParam calls fixes the indexes the tests use: 0 is "division" and 1 is
// "density". The capability is set through ParamAt(1), so that line has to follow both additions.
void DescribeRhythm(PhraseProcessor* p) {
  p->name = "Probabilistic Rhythm";
  p->kind_flags = 0x40000;
  p->AddParam()->key = "division";
  p->AddParam()->key = "density";
  p->ParamAt(1)->caps = ProcessorParam::kMayBeConstant;
}

void DescribeSimple(PhraseProcessor* p) {
  p->name = "Simple Divisions";
  p->AddParam()->key = "division";
}

void DescribeManual(PhraseProcessor* p) {
  p->name = "Manual Editing";
  p->AddParam()->key = "voicing";
}

// CountRun is a plain function without captures, so its count lives at namespace scope. The test
// that uses it sets it to 0 first.
int g_runs = 0;
void CountRun(PhraseProcessor*, PhraseInstance*, HarmonyContext*) {
  g_runs++;
}

// The registered names equal the names the describe functions set, so a name read from a record
// leads back to its description.
DescribeRegistry TestRegistry() {
  DescribeRegistry registry;
  registry.Register("Probabilistic Rhythm", DescribeRhythm);
  registry.Register("Simple Divisions", DescribeSimple);
  registry.Register("Manual Editing", DescribeManual);
  return registry;
}

// Hex text lets two processors be compared in full with one string comparison, and a failure
// prints both records.
std::string Written(const PhraseProcessor& p) {
  PBuffer out;
  p.Write(out);
  return HexOf(out);
}

// The tail of a 'ctrl' record from the cache words on, with no extras.
Bytes EmptyTail() {
  // The sizes add up to 2*8 + 4*4 + 2*4 + 3*1 + 2 = 45 bytes. The last I32(0) is the input count
  // and the first I8(0) says that no lanes follow; the refused records further down put 1 in those
  // places.
  return Bytes().U64(1).U64(1).I32(-1).I32(-1).I32(-1).I32(-1).I32(0).I32(0).I8(0).I8(0).I8(0).I16(
      0);
}

// The tag takes four bytes, so the version byte 1 sits at offset 4. The kind argument is the
// stored word, which lacks some bits of kind_flags, and the caller must append the parameter count
// next.
Bytes Descriptor(const char* name, int32_t kind) {
  Bytes b;
  b.Tag("ctrl").I8(1).Text(name).I32(kind).I32(0).I8(0).I8(0);
  return b;
}

// A whole-featured descriptor: parameters with a curve, own notes, lanes
// that nest descriptors, and a melody engine.
PhraseProcessor Loaded() {
  PhraseProcessor p;
  DescribeRhythm(&p);
  p.kind_flags |= PhraseProcessor::kKindTranspose | 0x800;
  p.fixed_beats = 8;
  p.transpose = -5;
  p.SetParamValue(0, 3.0f);
  // Density may be constant, so it is switched to automated before it gets a point; the round trip
  // then expects 0.25 back at tick 384.
  p.ParamAt(1)->SetAutomated(true);
  p.SetParamPoint(1, 384, 0.25f);
  p.own_notes = std::make_unique<PhraseNoteList>(
      phrase_testing::List(1024, {phrase_testing::Note(0, 96), phrase_testing::Note(256, 48, 64)}));
  // These values differ from the 1 and -1 of a fresh processor, so losing them in a record or a
  // copy would show.
  p.cache_state[0] = 77;
  p.cache_keys[2] = 9;
  p.lanes = std::make_unique<PercussionLaneList>();
  // The two notes give the two kinds of lane: 36 makes an unlocked lane with division 36.0, and -2
  // a locked one with division -2.0. Other tests rely on this order.
  for (int16_t note : {36, -2}) {
    auto lane = std::make_unique<PercussionLane>();
    lane->note = note;
    lane->offset = 12;
    lane->locked = note < 0;
    lane->rhythm = std::make_unique<PhraseProcessor>();
    DescribeSimple(lane->rhythm.get());
    lane->rhythm->SetParamValue(0, float(note));
    p.lanes->AddItem(std::move(lane));
  }
  p.melody_engine = std::make_unique<MelodyEngine>();
  return p;
}

// Two kind bits are set but the expected kind word is 0x400: the disabled bit is stored and
// 0x20000 is not. The I32(0) after the descriptor is the parameter count.
TEST(PhraseProcessorRecord, EmptyDescriptorLayout) {
  PhraseProcessor p;
  p.name = "Rest";
  p.kind_flags = 0x20000 | PhraseProcessor::kKindDisabled;
  EXPECT_EQ(Written(p), HexOf(Descriptor("Rest", 0x400).I32(0).Append(EmptyTail()).data));
}

TEST(PhraseProcessorRecord, WriteReadWriteIsByteIdentical) {
  SetGeneratorSource(nullptr);
  DescribeRegistry registry = TestRegistry();
  SetGeneratorSource(&registry);
  const PhraseProcessor source = Loaded();
  PBuffer first;
  source.Write(first);
  // The reading buffer covers just the bytes up to the write position, so the position check shows
  // that Read consumed the whole record and nothing beyond it.
  PBuffer in(first.Data(), first.Position());
  PhraseProcessor back;
  DescribeRhythm(&back);
  ASSERT_EQ(back.Read(in), kOk);
  EXPECT_EQ(in.Position(), first.Position());
  EXPECT_EQ(Written(back), HexOf(first));
  EXPECT_EQ(back.transpose, -5);
  // DescribeRhythm supplies 0x40000 on the reading side; the transpose bit and 0x800 were set on
  // the source alone, so they must have come through the record.
  EXPECT_EQ(back.kind_flags, 0x40000 | PhraseProcessor::kKindTranspose | 0x800);
  ASSERT_TRUE(back.lanes);
  ASSERT_EQ(back.lanes->CountItems(), 2);
  EXPECT_EQ(back.lanes->ItemAt(1)->note, -2);
  EXPECT_TRUE(back.lanes->ItemAt(1)->locked);
  // Lane rhythms come described from the registry.
  EXPECT_EQ(back.lanes->ItemAt(0)->rhythm->name, "Simple Divisions");
  EXPECT_EQ(back.lanes->ItemAt(0)->rhythm->GetParamConstant(0), 36.0f);
  EXPECT_EQ(back.GetParamValue(1, 384), 0.25f);
  SetGeneratorSource(nullptr);
}

TEST(PhraseProcessorRecord, InputsInstancesAndEmbeddedDefinition) {
  DescribeRegistry registry = TestRegistry();
  SetGeneratorSource(&registry);
  PhraseProcessor p;
  DescribeRhythm(&p);
  p.kind_flags |= PhraseProcessor::kKindHasInputs;
  p.has_inputs = true;
  for (int32_t length : {512, 1024}) {
    auto input = std::make_unique<PhraseDef>();
    input->name = "In";
    input->length = length;
    input->notes = phrase_testing::List(length, {phrase_testing::Note(0, 96)});
    // The instance has to be built before the move into p.inputs, which leaves this pointer null.
    // The definition itself stays at the same address. Using the length as pos makes the second
    // instance recognisable by 1024.
    auto instance = std::make_unique<PhraseInstance>(input.get());
    instance->pos = length;
    p.inputs.push_back(std::move(input));
    p.instances.push_back(std::move(instance));
  }
  p.phrase_def = std::make_unique<PhraseDef>(*p.inputs[0]);
  PBuffer first;
  p.Write(first);
  PhraseProcessor back;
  DescribeRhythm(&back);
  back.kind_flags |= PhraseProcessor::kKindHasInputs;
  PBuffer in(first.Data(), first.Position());
  ASSERT_EQ(back.Read(in), kOk);
  EXPECT_EQ(in.Position(), first.Position());
  EXPECT_EQ(Written(back), HexOf(first));
  ASSERT_EQ(back.instances.size(), 2u);
  EXPECT_EQ(back.instances[1]->pos, 1024);
  ASSERT_TRUE(back.phrase_def);
  EXPECT_EQ(back.phrase_def->length, 512);
  const PhraseProcessor copy(back);
  EXPECT_NE(copy.inputs[0].get(), back.inputs[0].get());
  EXPECT_EQ(Written(copy), HexOf(first));
  // With the kind bit off the inputs are not written.
  p.kind_flags &= ~PhraseProcessor::kKindHasInputs;
  // p still owns its inputs and has has_inputs set here, so clearing the kind bit is by itself
  // enough to keep them out of the record.
  PBuffer without;
  p.Write(without);
  PhraseProcessor plain;
  DescribeRhythm(&plain);
  PBuffer in2(without.Data(), without.Position());
  ASSERT_EQ(plain.Read(in2), kOk);
  EXPECT_FALSE(plain.has_inputs);
  SetGeneratorSource(nullptr);
}

// Descriptors nesting through embedded definitions, each generated by the
// next: the reader stops at its depth limit.
TEST(PhraseProcessorRecord, NestingThroughDefinitionsIsBounded) {
  DescribeRegistry registry = TestRegistry();
  SetGeneratorSource(&registry);
  // Builds a chain from the top down: each pass hangs a generated definition on the current
  // processor and steps into that definition's generator. With depth 2, top leads to a second and
  // a third processor, and the last has no definition. Top owns the whole chain.
  auto build = [](int depth) {
    auto top = std::make_unique<PhraseProcessor>();
    DescribeSimple(top.get());
    PhraseProcessor* at = top.get();
    for (int i = 0; i < depth; i++) {
      at->phrase_def = std::make_unique<PhraseDef>();
      at->phrase_def->name = "Nested";
      at->phrase_def->flags = PhraseDef::kGenerated;
      at->phrase_def->generator = std::make_unique<PhraseProcessor>();
      DescribeSimple(at->phrase_def->generator.get());
      at = at->phrase_def->generator.get();
    }
    return top;
  };
  for (int depth : {10, 100}) {
    SCOPED_TRACE(depth);
    PBuffer out;
    build(depth)->Write(out);
    PhraseProcessor back;
    DescribeSimple(&back);
    PBuffer in(out.Data(), out.Position());
    // The expected result is worked out from kMaxNesting, so the two depths test the limit as long
    // as it lies above 10 and not above 100.
    EXPECT_EQ(back.Read(in), depth < PhraseProcessor::kMaxNesting ? kOk : kError);
  }
  SetGeneratorSource(nullptr);
}

TEST(PhraseProcessorRecord, ReadingKeepsDescribedShapeAndUnstoredKindBits) {
  // Unknown stored keys are dropped; a described parameter the record does
  // not mention keeps its value; only the stored kind mask is replaced.
  PhraseProcessor writer;
  writer.name = "Probabilistic Rhythm";
  writer.AddParam()->key = "gone";
  writer.SetParamValue(0, 5.0f);
  writer.kind_flags = 0x20000 | 0x1000;
  PBuffer out;
  writer.Write(out);
  PhraseProcessor p;
  DescribeRhythm(&p);
  p.SetParamValue(1, 0.5f);
  PBuffer in(out.Data(), out.Position());
  ASSERT_EQ(p.Read(in), kOk);
  EXPECT_EQ(p.CountParams(), 2);
  EXPECT_EQ(p.GetParamConstant(1), 0.5f);
  // The stored 0x1000 arrives, the described 0x40000 stays because the record does not govern it,
  // and the writer's 0x20000 is left behind.
  EXPECT_EQ(p.kind_flags, 0x40000 | 0x1000);
  EXPECT_EQ(p.name, "Probabilistic Rhythm");
}

TEST(PhraseProcessorRecord, OlderIntervalKeyBecomesDivision) {
  // Under the new key a stored value v of "Probabilistic Rhythm" becomes 2 - v, so 0 gives 2, 1
  // stays 1 and 2 gives 0. "Simple Divisions" keeps its value. The tag column covers both accepted
  // record tags.
  struct Case {
    const char* processor;
    const char* tag;
    float stored;
    float expected;
  } cases[] = {
      {"Probabilistic Rhythm", "ctrl", 0.0f, 2.0f}, {"Probabilistic Rhythm", "ctrp", 2.0f, 0.0f},
      {"Probabilistic Rhythm", "ctrl", 1.0f, 1.0f}, {"Simple Divisions", "ctrl", 0.0f, 0.0f},
      {"Simple Divisions", "ctrl", 2.0f, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.processor) + " " + std::to_string(c.stored));
    // The parameter writes its own bytes, so this test spells out the record around it without
    // repeating the parameter's layout.
    ProcessorParam stored;
    stored.value = c.stored;
    PBuffer param;
    stored.Write(param);
    Bytes b;
    b.Tag("ctrl").I8(1).Text(c.processor).I32(0).I32(0).I8(0).I8(0).I32(1).Text("interval");
    b.data.insert(b.data.end(), param.Data(), param.Data() + param.Position());
    b.Append(EmptyTail());
    // The tag lies in the record with its letters reversed, so "ctrp" is patched in as "prtc".
    // Both tags are four bytes, which leaves the later offsets alone.
    if (strcmp(c.tag, "ctrp") == 0) memcpy(b.data.data(), "prtc", 4);
    PhraseProcessor p;
    if (strcmp(c.processor, "Simple Divisions") == 0) {
      DescribeSimple(&p);
    } else {
      DescribeRhythm(&p);
    }
    PBuffer in = b.View();
    ASSERT_EQ(p.Read(in), kOk);
    EXPECT_EQ(in.Position(), b.Size());
    EXPECT_EQ(p.GetParamConstant(0), c.expected);
  }
}

TEST(PhraseProcessorRecord, RefusedRecordsChangeNothing) {
  Bytes deep;  // 100 descriptors, each holding the next as its one lane
  for (int i = 0; i < 100; i++) {
    deep.Tag("ctrl").I8(1).Text("Deep").I32(0).I32(0).I8(0).I8(0).I32(0);
    deep.U64(1).U64(1).I32(-1).I32(-1).I32(-1).I32(-1).I32(0).I32(0).I8(1);
    // One lane for note 36 follows, and the next pass supplies the descriptor inside it. The bytes
    // that would close the levels are left out, because Read is expected to give up on the way
    // down.
    deep.Tag("PrcG").I32(1).I32(1).I32(0).I32(0).I32(0).I32(36).I32(0).I16(0);
  }
  Bytes with_inputs =
      Descriptor("X", 0).I32(0).U64(1).U64(1).I32(0).I32(0).I32(0).I32(0).I32(0).I32(1);
  for (int i = 0; i < 24; i++) with_inputs.I8(0x5A);  // not a phrase definition
  Bytes wrong_version = Descriptor("X", 0).I32(0).Append(EmptyTail());
  wrong_version.data[4] = 2;
  Bytes wrong_tag = Descriptor("X", 0).I32(0).Append(EmptyTail());
  wrong_tag.data[0] = 'x';
  // One parameter is announced under a key the processor does have, so the refusal comes from the
  // tag found where the parameter's own record should begin.
  const Bytes bad_param = Descriptor("X", 0).I32(1).Text("division").Tag("nope").I32(3);
  struct Case {
    const char* what;
    const Bytes* bytes;
  } cases[] = {{"deep nesting", &deep},
               {"inputs", &with_inputs},
               {"version", &wrong_version},
               {"tag", &wrong_tag},
               {"parameter", &bad_param}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhraseProcessor p;
    DescribeSimple(&p);
    p.SetParamValue(0, 7.0f);
    p.transpose = 3;
    // Taken after setting division to 7 and transpose to 3, so a read that fails halfway but has
    // already overwritten or reset something shows up as a different record.
    const std::string before = Written(p);
    PBuffer in = c.bytes->View();
    EXPECT_EQ(p.Read(in), kError);
    EXPECT_EQ(in.Position(), 0);
    EXPECT_EQ(Written(p), before);
  }
}

TEST(PhraseProcessorRecord, CountsOutrunningTheBytesStopAtTheEnd) {
  // A huge parameter count and a record cut after it: what is there loads.
  const Bytes b = Descriptor("Simple Divisions", 0).I32(0x7FFFFFFF);
  PhraseProcessor p;
  DescribeSimple(&p);
  PBuffer in = b.View();
  EXPECT_EQ(p.Read(in), kOk);
  // A fresh processor has 1 in this word, so 0 shows that the cache words were still read after
  // the bytes ran out and came back as zero.
  EXPECT_EQ(p.cache_state[0], 0u);
  EXPECT_LE(in.Position(), in.Capacity());
}

TEST(PhraseProcessorRecord, CopiesAreDeepAndIndependent) {
  auto source = std::make_unique<PhraseProcessor>(Loaded());
  PhraseProcessor copy(*source);
  // Copying onto itself must leave the contents whole; an implementation that freed its lanes or
  // notes before copying would lose them here.
  copy.CopyFrom(copy);
  EXPECT_EQ(Written(copy), Written(*source));
  EXPECT_NE(copy.lanes->ItemAt(0)->rhythm.get(), source->lanes->ItemAt(0)->rhythm.get());
  EXPECT_NE(copy.own_notes.get(), source->own_notes.get());
  const std::string written = Written(copy);
  // Destroying the source first means that a copy still sharing its notes, lanes or engine would
  // be writing from freed memory in the next check.
  source.reset();
  EXPECT_EQ(Written(copy), written);
  PhraseProcessor assigned;
  assigned = copy;
  EXPECT_EQ(Written(assigned), written);
}

// Three calls, one count: the first has no function set, the second runs CountRun, the third is
// stopped by the disabled bit. The null arguments are harmless because CountRun does not look at
// them.
TEST(PhraseProcessorRecord, RunSkipsDisabledAndMissingFunction) {
  PhraseProcessor p;
  g_runs = 0;
  p.Run(nullptr, nullptr);
  p.run = CountRun;
  p.Run(nullptr, nullptr);
  p.kind_flags |= PhraseProcessor::kKindDisabled;
  p.Run(nullptr, nullptr);
  EXPECT_EQ(g_runs, 1);
}

TEST(PhraseProcessorRecord, ReseedSkipsLockedLanes) {
  PhraseProcessor p = Loaded();
  p.ReseedParams();
  for (int32_t i = 0; i < p.CountParams(); i++) {
    // Seeds have to fit in 48 bits. The 1 is widened before the shift, since shifting a 32-bit int
    // by 48 is undefined.
    EXPECT_LT(p.ParamAt(i)->seed[0], uint64_t(1) << 48);
    EXPECT_LT(p.ParamAt(i)->seed[1], uint64_t(1) << 48);
  }
  EXPECT_NE(p.lanes->ItemAt(0)->rhythm->ParamAt(0)->seed[0], 0u);
  EXPECT_EQ(p.lanes->ItemAt(1)->rhythm->ParamAt(0)->seed[0], 0u);
}

TEST(PhraseProcessorRecord, ReadVariationByRegistryName) {
  const DescribeRegistry registry = TestRegistry();
  PhraseProcessor stored;
  DescribeSimple(&stored);
  stored.SetParamValue(0, 4.0f);
  PBuffer out;
  stored.Write(out);
  {
    PBuffer in(out.Data(), out.Position());
    // With a null name the stored name picks the description. The registry is passed in directly,
    // so no generator source has to be installed.
    std::unique_ptr<PhraseProcessor> v = ReadVariation(registry, nullptr, in);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->GetParamConstant(0), 4.0f);
    EXPECT_EQ(in.Position(), out.Position());
  }
  {
    PBuffer in(out.Data(), out.Position());
    EXPECT_FALSE(ReadVariation(registry, "Nobody", in));
    EXPECT_EQ(in.Position(), 0);
  }
}

// Legacy chunks: aligned, sized, tags in reading order.
class Chunk {
 public:
  // Taking a five-character array admits just four-letter literals at compile time; the terminator
  // is dropped.
  explicit Chunk(const char (&tag)[5]) { body.data.insert(body.data.end(), tag, tag + 4); }
  Bytes Done() const {
    Bytes b;
    // The size counts its own four bytes but not the padding added below: a 13-byte body stores 17
    // and is padded to 20. The builders of these chunks therefore overwrite it with the final
    // size.
    b.I32(body.Size() + 4).Append(body);
    while (b.Size() % 4 != 0) b.I8(0);
    return b;
  }
  Bytes body;
};

Bytes Cont(const char* key, int32_t state, int32_t seed, int32_t setting,
           std::initializer_list<std::pair<float, int32_t>> points, int32_t version) {
  Chunk c("cont");
  c.body.I32(0).Text(key).I32(state).I32(seed).F32(0.5f).F32(1.0f).F32(0.0f).F32(1.0f);
  c.body.I32(setting).I32(int32_t(points.size()));
  for (const auto& p : points) {
    c.body.F32(p.first).I32(p.second);
    // From version 4 on, a curve point carries one more word, so the version given here must match
    // the one in the enclosing descriptor.
    if (version >= 4) c.body.I32(0);
  }
  Bytes done = c.Done();
  // The chunk size counts the whole chunk, padding included.
  const int32_t size = done.Size();
  memcpy(done.data.data(), &size, 4);
  return done;
}

Bytes LegacyDescriptor(int32_t version, const char* name, std::initializer_list<Bytes> params) {
  Chunk c("ctrl");
  // Size and tag take eight bytes, which puts the version at offset 8, where the bad-chunk test
  // overwrites it.
  c.body.I32(version).Text(name).I32(int32_t(params.size()));
  if (version >= 2) c.body.I32(0x800).I32(4);
  if (version >= 4) c.body.I32(0).I32(0).Text("");
  while ((c.body.Size() + 4) % 4 != 0) c.body.I8(0);
  for (const Bytes& p : params) c.body.Append(p);
  // The first cache word is -3 so that its widening shows: extended with its sign to 64 bits it
  // equals ~uint64_t(2), the value the test expects.
  if (version >= 3) c.body.I32(-3).I32(5).I32(1).I32(2).I32(3);
  if (version >= 5) c.body.I32(4).I32(12).I32(0).I32(0).I32(0);
  if (version >= 6) c.body.I32(0);
  if (version >= 7) c.body.I32(0);
  if (version >= 8) c.body.I32(0);
  Bytes done = c.Done();
  const int32_t size = done.Size();
  memcpy(done.data.data(), &size, 4);
  return done;
}

TEST(PhraseProcessorRecord, LegacyChunksFillParameters) {
  for (int32_t version : {1, 3, 4, 5, 8}) {
    SCOPED_TRACE(version);
    const Bytes b =
        LegacyDescriptor(version, "ignored",
                         {Cont("interval", 0, -1, 42, {{0.75f, 96}}, version),
                          Cont("unknown", 0, 9, 1, {}, version), Cont("", 0x2, 6, 7, {}, version)});
    PhraseProcessor p;
    DescribeRhythm(&p);
    p.AddParam()->key = "stresslevels";
    p.ParamAt(0)->caps = ProcessorParam::kMayBeConstant;
    PBuffer in = b.View();
    ASSERT_EQ(p.ReadLegacy(in), kOk);
    EXPECT_EQ(in.Position(), b.Size());
    const ProcessorParam& division = *p.ParamAt(0);
    EXPECT_TRUE(division.IsConstant());
    EXPECT_EQ(division.seed[0], ~uint64_t(0));
    EXPECT_EQ(division.width, 42);
    EXPECT_EQ(division.saved_float[0], 0.5f);
    ASSERT_EQ(division.CurvePointCount(), 1);
    EXPECT_EQ(division.CurvePointAt(0).tick, 96);
    const ProcessorParam& stress = *p.ParamAt(2);
    EXPECT_FALSE(stress.IsConstant());
    // The third chunk's seed 6 arrives here, while the "unknown" chunk's seed 9 reaches no
    // parameter.
    EXPECT_EQ(stress.seed[1], 6u);
    EXPECT_EQ(p.kind_flags & 0x800, version >= 2 ? 0x800 : 0);
    EXPECT_EQ(p.cache_state[0], version >= 3 ? ~uint64_t(2) : 1u);
    EXPECT_EQ(p.transpose, version >= 5 ? 12 : 0);
  }
}

TEST(PhraseProcessorRecord, LegacyExtensionFindsVoicing) {
  const Bytes b = LegacyDescriptor(2, "", {Cont("extension", 0, 3, 5, {}, 2)});
  PhraseProcessor p;
  DescribeManual(&p);
  PBuffer in = b.View();
  ASSERT_EQ(p.ReadLegacy(in), kOk);
  EXPECT_EQ(p.ParamAt(0)->width, 5);
}

TEST(PhraseProcessorRecord, LegacyBadChunksAreRefused) {
  const Bytes good = LegacyDescriptor(3, "x", {Cont("division", 0, 1, 2, {}, 3)});
  struct Case {
    const char* what;
    int32_t at;  // byte offset of an int32 to overwrite
    int32_t value;
  } cases[] = {
      {"size below header", 0, 4}, {"size past the end", 0, good.Size() + 4},
      {"negative size", 0, -8},    {"version 0", 8, 0},
      {"version 9", 8, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes b = good;
    memcpy(b.data.data() + c.at, &c.value, 4);
    PhraseProcessor p;
    DescribeSimple(&p);
    PBuffer in = b.View();
    EXPECT_EQ(p.ReadLegacy(in), kError);
    EXPECT_EQ(p.ParamAt(0)->width, ProcessorParam::kDefaultWidth);
  }
  // A parameter chunk claiming more than its descriptor holds.
  Bytes inner = good;
  const int32_t huge = 4096;
  // The tag follows the four-byte size, so stepping back four from "cont" finds the size field of
  // the parameter chunk.
  const int32_t cont_at =
      int32_t(std::string(inner.data.begin(), inner.data.end()).find("cont")) - 4;
  memcpy(inner.data.data() + cont_at, &huge, 4);
  PhraseProcessor p;
  DescribeSimple(&p);
  PBuffer in = inner.View();
  EXPECT_EQ(p.ReadLegacy(in), kError);
  PBuffer empty;
  EXPECT_EQ(p.ReadLegacy(empty), kError);
}

TEST(PhraseProcessorRecord, ReadVariationLegacyPeeksTheName) {
  const DescribeRegistry registry = TestRegistry();
  Bytes b;
  b.I8(7);  // the chunk starts at the next multiple of 4
  b.I8(0).I8(0).I8(0);
  b.Append(LegacyDescriptor(2, "Simple Divisions", {Cont("interval", 0, 1, 33, {}, 2)}));
  PBuffer in = b.View();
  // Reading starts at 1, so the reader has to round up to offset 4 before it finds the chunk.
  in.SetPosition(1);
  std::unique_ptr<PhraseProcessor> v = ReadVariationLegacy(registry, nullptr, in);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->ParamAt(0)->width, 33);
  EXPECT_EQ(in.Position(), b.Size());
  PBuffer again = b.View();
  EXPECT_FALSE(ReadVariationLegacy(registry, "Nobody", again));
}

}  // namespace

namespace {

// An older version-7 descriptor chunk holding one input phrase ("pdef") and
// an embedded definition record.
TEST(PhraseProcessorRecord, LegacyInputsAndEmbeddedDefinition) {
  PhraseDef embedded;
  embedded.name = "Inside";
  embedded.length = 512;
  PBuffer embedded_bytes;
  embedded.Write(embedded_bytes);

  Bytes input;
  input.I32(0).data.insert(input.data.end(), {'p', 'd', 'e', 'f'});
  input.I32(1).Text("In").Text("").I32(256).I32(0).I32(0);
  while (input.Size() % 4 != 0) input.I8(0);
  const int32_t input_size = input.Size();
  // The size is patched in after padding, because it has to count the padding too.
  memcpy(input.data.data(), &input_size, 4);

  Chunk c("ctrl");
  c.body.I32(7).Text("x").I32(0).I32(0).I32(4).I32(0).I32(0).Text("");
  while ((c.body.Size() + 4) % 4 != 0) c.body.I8(0);
  c.body.I32(1).I32(1).I32(0).I32(0).I32(0);         // caches
  c.body.I32(0).I32(0).I32(0).I32(0).I32(0);         // key 3, transpose, skipped
  c.body.Append(input).I32(0).I32(0).I32(0).I32(0);  // two 8-byte gaps
  c.body.I32(0).I32(1);                              // no lanes; a definition follows
  c.body.data.insert(c.body.data.end(), embedded_bytes.Data(),
                     embedded_bytes.Data() + embedded_bytes.Position());
  Bytes b = c.Done();
  const int32_t size = b.Size();
  memcpy(b.data.data(), &size, 4);

  PhraseProcessor p;
  DescribeSimple(&p);
  // The chunk's own flag word is 0, so the bit that announces inputs is set on the reading
  // processor.
  p.kind_flags |= PhraseProcessor::kKindHasInputs;
  PBuffer in = b.View();
  ASSERT_EQ(p.ReadLegacy(in), kOk);
  EXPECT_EQ(in.Position(), b.Size());
  ASSERT_EQ(p.inputs.size(), 1u);
  EXPECT_EQ(p.inputs[0]->name, "In");
  EXPECT_EQ(p.inputs[0]->length, 256);
  ASSERT_TRUE(p.phrase_def);
  EXPECT_EQ(p.phrase_def->name, "Inside");
}

}  // namespace
