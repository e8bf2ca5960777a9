/*
 * Checks what registering the generators leaves behind: the built-in table, the database records,
 * the rhythm copies and the presets. Registration has to come first, so the fixture does it before
 * its base class sets up. Rhythm generators are then reached through the built-in list, the others
 * as protected records in the database, and the tests go through both ways. A further test runs
 * the melody engine on a phrase, and the last one asks the variation source and the script
 * database for processors by name.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "../phrases/PhraseLibraryFixture.h"
#include "music/generators/GeneratorList.h"
#include "music/library/database/ScriptDatabase.h"
#include "music/phrases/processors/ProcessorSource.h"
#include "music/phrases/melody/MelodyEngine.h"
#include "music/phrases/processors/PercussionLane.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"

namespace {

class BuiltinRegistry : public PhraseLibraryTest {
 protected:
  // The generators are registered before the base fixture runs, so they are already known when the
  // database is set up. In the other order the records the tests look up could be absent.
  void SetUp() override {
    RegisterGenerators();
    PhraseLibraryTest::SetUp();
  }
  // Gives null when the group holds no such record, as for the rhythm generators. The object still
  // belongs to the record, so callers must not delete it, and a change made through it is seen by
  // later lookups in the same test. The cast relies on records of this group holding a PhraseDef.
  PhraseDef* Generator(const char* name) {
    Record2* record = db->FindRecord(name, "Generators");
    return record != nullptr ? static_cast<PhraseDef*>(record->object) : nullptr;
  }
  // The parameter is looked up by name because its index may differ between generators. A missing
  // one gives -1, which matches none of the expected divisions and so fails the comparison.
  float Division(const PhraseProcessor* p) {
    const int32_t i = p->FindParam("division");
    return i >= 0 ? p->GetParamConstant(i) : -1.0f;
  }
};

// The rhythm generator list as the generator side lists it: the same
// generators, groups, flags and rhythm copies in the same order.
struct RhythmListRow {
  const char* name;
  const char* group;
  uint32_t flags;
  const char* rhythm;  // "-": none
};
// The order counts, since the tests compare by index. The rhythm generators must fill the first
// rows, because ListAndRecords walks just that part against the built-in list.
const RhythmListRow kRhythmGeneratorList[] = {
    {"Schillinger's Interference", "Rhythm Generators", 0x100880, "-"},
    {"Subdivision", "Rhythm Generators", 0x100080, "-"},
    {"Polyrhythm", "Rhythm Generators", 0x100880, "-"},
    {"Generic Rhythm", "Rhythm Generators", 0x100080, "-"},
    {"Probabilistic Rhythm", "Rhythm Generators", 0x100080, "-"},
    {"Euclidean Rhythm", "Rhythm Generators", 0x100080, "-"},
    {"Smooth Rhythm", "Rhythm Generators", 0x100080, "-"},
    {"Modern Rhythm", "Rhythm Generators", 0x100080, "-"},
    {"Modern Random Rhythm", "Rhythm Generators", 0x100080, "-"},
    {"Modern Irregular Rhythm", "Rhythm Generators", 0x100080, "-"},
    {"Modern Rhythm Patterns", "Rhythm Generators", 0x100080, "-"},
    {"Retro Rhythm", "Rhythm Generators", 0x100080, "-"},
    {"Simple Divisions", "Rhythm Generators", 0x100880, "-"},
    {"Toggle Divisions", "Rhythm Generators", 0x100880, "-"},
    {"Chord Generator", "Generators", 0x100B40, "Simple Divisions"},
    {"Generic Generator", "Generators", 0x100340, "Probabilistic Rhythm"},
    {"Bass Generator", "Generators", 0x100340, "Probabilistic Rhythm"},
    {"Phrase Morpher", "Generators", 0x10D300, "-"},
    {"Phrase Container", "Generators", 0x100300, "-"},
    {"Percussion Generator", "Generators", 0x100300, "-"},
    {"Motive Generator", "Generators", 0x100300, "-"},
    {"Fingerpicking Generator", "Generators", 0x100340, "Simple Divisions"},
    {"Random Melody Generator", "Generators", 0x100348, "Probabilistic Rhythm"},
    {"Melody Generator", "Generators", 0x100348, "Probabilistic Rhythm"},
    {"Dyads Run Generator", "Generators", 0x100B40, "Probabilistic Rhythm"},
    {"Piano Run Generator", "Generators", 0x100B40, "Simple Divisions"},
    {"Strings Staccato Generator", "Generators", 0x100300, "-"},
    {"Arpeggiator", "Generators", 0x100340, "Simple Divisions"},
    {"Rest", "Generators", 0x100300, "-"},
    {"Ostinato Generator", "Generators", 0x100340, "Simple Divisions"},
    {"Markov Melody Generator", "Generators", 0x100340, "Subdivision"},
    {"Piano Chord Pattern Generator", "Generators", 0x100B40, "Simple Divisions"},
    {"Strum Pattern Generator", "Generators", 0x100340, "Subdivision"},
    {"Modern Chord Pattern Generator", "Generators", 0x100340, "Modern Rhythm"},
    {"Rhythm Mapper", "Generators", 0x100340, "Simple Divisions"},
    {"Random Note Generator", "Generators", 0x100300, "-"},
};

TEST(BuiltinTable, MatchesTheRhythmGeneratorList) {
  // The sizes are compared first and end the test if they differ, as the loop reads both tables
  // with one index and would run past the shorter one.
  ASSERT_EQ(sizeof kRhythmGeneratorList / sizeof kRhythmGeneratorList[0],
            size_t(kBuiltinGeneratorCount));
  for (int32_t i = 0; i < kBuiltinGeneratorCount; i++) {
    const BuiltinGenerator& ours = kBuiltinGenerators[i];
    const RhythmListRow& theirs = kRhythmGeneratorList[i];
    EXPECT_STREQ(ours.name, theirs.name) << i;
    EXPECT_STREQ(ours.group, theirs.group) << i;
    EXPECT_EQ(ours.definition_flags, theirs.flags) << theirs.name;
    // A null rhythm is turned into the table's "-", so that having no rhythm compares as text like
    // the other rows.
    EXPECT_STREQ(ours.rhythm != nullptr ? ours.rhythm : "-", theirs.rhythm) << theirs.name;
  }
}

TEST_F(BuiltinRegistry, ListAndRecords) {
  // This count covers the rhythm generators alone, while kBuiltinGeneratorCount covers the whole
  // table.
  ASSERT_EQ(CountBuiltinGenerators(), kRhythmGeneratorCount);
  for (int32_t i = 0; i < kRhythmGeneratorCount; i++) {
    PhraseDef* def = BuiltinGeneratorAt(i);
    EXPECT_EQ(def->name, kRhythmGeneratorList[i].name);
    EXPECT_EQ(def->generator->name, kRhythmGeneratorList[i].name);
    EXPECT_EQ(def->length, 0);
    // A rhythm generator has no record in the database; it is found through the built-in list or
    // FindBuiltinProcessor.
    EXPECT_EQ(db->FindRecord(kRhythmGeneratorList[i].name), nullptr);
  }
  int32_t generators = 0;
  for (int32_t i = 0; i < db->CountRecords(); i++) {
    Record2* record = db->RecordAt(i);
    EXPECT_STREQ(db->RecordGroupName(record), "Generators");
    EXPECT_TRUE(record->write_protected) << record->name;
    // A file id of -1 marks a record that comes from no file. Together with the write protection
    // it keeps the built-in records apart from stored ones.
    EXPECT_EQ(record->file_id, -1) << record->name;
    // These three are registered and can be found by name, but are kept out of what is shown.
    const bool hidden = strcmp(record->name, "Rhythm Mapper") == 0 ||
                        strcmp(record->name, "Markov Melody Generator") == 0 ||
                        strcmp(record->name, "Random Note Generator") == 0;
    EXPECT_EQ(record->inhibit_showing != 0, hidden) << record->name;
    generators++;
  }
  // What is left after the rhythm generators must be the whole database: 36 rows less 14 give 22
  // records.
  EXPECT_EQ(generators, kBuiltinGeneratorCount - kRhythmGeneratorCount);
  // Nothing was written for them.
  std::ifstream none(factory + "/Generators");
  // The file must not exist at all, so opening it has to fail.
  EXPECT_FALSE(none.good());

  struct Kind {
    const char* name;
    int32_t kind;
  };
  const Kind kinds[] = {{"Subdivision", 0x20000},         {"Toggle Divisions", 0},
                        {"Chord Generator", 0},           {"Percussion Generator", 0x1020000},
                        {"Motive Generator", 0x60020000}, {"Rest", 0x100000},
                        {"Dyads Run Generator", 0xc0},    {"Rhythm Mapper", 0x10020000}};
  for (const Kind& k : kinds) {
    const PhraseProcessor* p = FindBuiltinProcessor(k.name);
    // Names from the rhythm list are answered by FindBuiltinProcessor; for the others the
    // processor is taken from the database record.
    if (p == nullptr) p = Generator(k.name)->generator.get();
    EXPECT_EQ(p->kind_flags, k.kind) << k.name;
  }
  EXPECT_NE(Generator("Rest")->generator->run, nullptr);
  // Runs, fingerpicking and the arpeggiator: described and run here.
  struct Described {
    const char* name;
    int32_t kind;
    int32_t params;
  };
  const Described described[] = {{"Dyads Run Generator", 0xc0, 3},
                                 {"Piano Run Generator", 0xc0, 4},
                                 {"Strings Staccato Generator", 0x20000, 2},
                                 {"Fingerpicking Generator", 0x20000, 4},
                                 {"Arpeggiator", 0x40, 6}};
  for (const Described& d : described) {
    const PhraseProcessor* p = Generator(d.name)->generator.get();
    EXPECT_NE(p->run, nullptr) << d.name;
    EXPECT_EQ(p->kind_flags, d.kind) << d.name;
    EXPECT_EQ(p->CountParams(), d.params) << d.name;
  }
}

TEST_F(BuiltinRegistry, RhythmCopies) {
  // The shared Simple Divisions has division 6. The generators below hold copies of it with values
  // of their own, such as 9 or 12, which must not change this one.
  EXPECT_EQ(Division(FindBuiltinProcessor("Simple Divisions")), 6.0f);
  struct Copy {
    const char* name;
    float division;
  };
  const Copy copies[] = {{"Chord Generator", 6},
                         {"Fingerpicking Generator", 9},
                         {"Piano Run Generator", 12},
                         {"Arpeggiator", 12},
                         {"Ostinato Generator", 12},
                         {"Rhythm Mapper", 12},
                         {"Piano Chord Pattern Generator", 9}};
  for (const Copy& c : copies) {
    PhraseDef* def = Generator(c.name);
    ASSERT_NE(def, nullptr) << c.name;
    // The rhythm is tested before it is read, because a generator may have none.
    ASSERT_TRUE(def->rhythm_processor) << c.name;
    EXPECT_EQ(def->rhythm_processor->name, "Simple Divisions");
    EXPECT_EQ(Division(def->rhythm_processor.get()), c.division) << c.name;
  }
  // The lookup ignores case, and the new processor starts from the shared default of 6, not from
  // one of the copies' values.
  EXPECT_EQ(Division(CreateGeneratorByName("simple divisions").get()), 6.0f);

  PhraseDef* bass = Generator("Bass Generator");
  EXPECT_EQ(bass->rhythm_processor->name, "Probabilistic Rhythm");
  EXPECT_FLOAT_EQ(bass->rhythm_processor->GetParamConstant(1), 0.4f);
  // Writing to the bass generator's rhythm must stay in its copy: the shared generator keeps 0.65.
  // If the two were one object, the next line would read 0.9.
  bass->rhythm_processor->SetParamValue(1, 0.9f);
  EXPECT_FLOAT_EQ(FindBuiltinProcessor("Probabilistic Rhythm")->GetParamConstant(1), 0.65f);
  PhraseDef* dyads = Generator("Dyads Run Generator");
  EXPECT_FLOAT_EQ(dyads->rhythm_processor->GetParamConstant(1), 0.7f);
  EXPECT_FLOAT_EQ(dyads->rhythm_processor->GetParamConstant(2), 0.42f);

  for (const char* four :
       {"Random Melody Generator", "Markov Melody Generator", "Piano Chord Pattern Generator",
        "Strum Pattern Generator", "Modern Chord Pattern Generator"})
    EXPECT_EQ(Generator(four)->rhythm_processor->fixed_beats, 4) << four;
  EXPECT_EQ(Generator("Markov Melody Generator")->rhythm_processor->name, "Subdivision");
  EXPECT_EQ(Generator("Modern Chord Pattern Generator")->rhythm_processor->name, "Modern Rhythm");
  for (const char* none : {"Phrase Morpher", "Rest", "Motive Generator", "Random Note Generator"})
    EXPECT_FALSE(Generator(none)->rhythm_processor) << none;
  // Fixed beats belong to the copy and not to the rhythm it was made from. Random Melody Generator
  // and this one both use Probabilistic Rhythm, yet the first has 4 and this one 0.
  EXPECT_EQ(Generator("Generic Generator")->rhythm_processor->fixed_beats, 0);
}

// The registered Motive Generator holds a generated melody; a phrase using
// it gets the engine's notes, and reseeding the phrase plans anew.
TEST_F(BuiltinRegistry, MotiveGeneratorRunsItsEngine) {
  // The engine belongs to the registered generator, so it is only read here. The phrase below
  // works on a copy of its own.
  const MelodyEngine* registered = Generator("Motive Generator")->generator->melody_engine.get();
  ASSERT_NE(registered, nullptr);
  EXPECT_EQ(registered->TotalLength(), 4096);
  EXPECT_EQ(registered->motives.CountItems(), 2);
  EXPECT_EQ(registered->melody_motive_count, 2);

  PhraseInstance p;
  // The copy returns 0 on success. It goes into the phrase's own definition, so running and
  // reseeding leave the registered generator alone.
  ASSERT_EQ(db->CopyGenerator("Motive Generator", "Generators", &p.phrase_def), 0);
  // The definition and the instance each hold a length, and both are set before the run so that
  // they agree.
  p.phrase_def.length = 4096;
  p.SetLength(4096);
  ASSERT_TRUE(p.phrase_def.generator && p.phrase_def.generator->melody_engine);
  p.phrase_def.generator->Run(&p, nullptr);
  PhraseNoteList& notes = p.phrase_def.notes;
  ASSERT_GT(notes.CountEvents(), 0);
  EXPECT_EQ(notes.Length(), 4096);
  for (int32_t i = 0; i < notes.CountEvents(); i++) {
    EXPECT_NE(notes.EventAt(i).flags & PhraseNoteEvent::kScaleNote, 0u);
    if (i > 0) {
      // Notes come in order of their start. Equal starts are allowed, so two notes may begin
      // together.
      EXPECT_LE(notes.EventAt(i - 1).start, notes.EventAt(i).start);
    }
  }

  // This reference is good until the engine is reset further down and must not be used after that.
  MelodyEngine& engine = *p.phrase_def.generator->melody_engine;
  const uint64_t seed = engine.seed[0];
  p.phrase_def.length = 2048;
  // Reseeding plans the melody again for the definition's length at that moment: the total goes
  // from 4096 to 2048 because the length was changed just before. The seed was saved earlier,
  // since the engine overwrites it here.
  p.phrase_def.Reseed(false, false, false);
  EXPECT_EQ(engine.TotalLength(), 2048);
  EXPECT_NE(engine.seed[0], seed);
  EXPECT_GT(engine.motives.CountItems(), 0);

  // Without an engine the notes stay as they are.
  const int32_t count = notes.CountEvents();
  // The generator stays in place and only its engine goes, so the run has nothing to take notes
  // from and must not clear the list.
  p.phrase_def.generator->melody_engine.reset();
  p.phrase_def.generator->Run(&p, nullptr);
  EXPECT_EQ(notes.CountEvents(), count);
}

TEST_F(BuiltinRegistry, Presets) {
  PhraseDef* motive = Generator("Motive Generator");
  EXPECT_EQ(motive->length, 4096);
  ASSERT_TRUE(motive->generator->melody_engine);
  EXPECT_EQ(motive->generator->melody_engine->time_signature.beats, 4);
  EXPECT_EQ(motive->generator->melody_engine->time_signature.beat_unit, 4);

  const PhraseProcessor* container = Generator("Phrase Container")->generator.get();
  // The count ends the test if it is wrong, so an empty list can't slip through the loop below
  // unchecked.
  ASSERT_EQ(container->inputs.size(), 2u);
  for (const auto& input : container->inputs) {
    EXPECT_EQ(input->name, "Generic Generator");
    EXPECT_EQ(input->length, 1024);
  }

  const PercussionLaneList* lanes = Generator("Percussion Generator")->generator->lanes.get();
  ASSERT_NE(lanes, nullptr);
  ASSERT_EQ(lanes->CountItems(), 3);
  struct Lane {
    int16_t note;
    int32_t offset;
    const char* rhythm;
    const char* key;
    float value;
  };
  // Each row names one parameter by its key, as the lanes use different rhythms: the second has a
  // Subdivision with "numsub", the others a Probabilistic Rhythm.
  const Lane expected[] = {{42, 0, "Probabilistic Rhythm", "density", 0.8f},
                           {38, 128, "Subdivision", "numsub", 6},
                           {36, 0, "Probabilistic Rhythm", "randomness", 0.5f}};
  for (int32_t i = 0; i < 3; i++) {
    const PercussionLane* lane = lanes->ItemAt(i);
    EXPECT_EQ(lane->note, expected[i].note);
    EXPECT_EQ(lane->offset, expected[i].offset);
    EXPECT_FALSE(lane->muted || lane->locked || lane->flag3);
    EXPECT_EQ(lane->rhythm->name, expected[i].rhythm);
    const int32_t k = lane->rhythm->FindParam(expected[i].key);
    // A missing key gives a negative index, so the test stops before using it to read a value.
    ASSERT_GE(k, 0);
    EXPECT_FLOAT_EQ(lane->rhythm->GetParamConstant(k), expected[i].value) << i;
  }
  EXPECT_FLOAT_EQ(lanes->ItemAt(0)->rhythm->GetParamConstant(0), 0.0f);  // division 1/16
  EXPECT_FLOAT_EQ(lanes->ItemAt(2)->rhythm->GetParamConstant(0), 1.0f);  // division 1/8
}

}  // namespace

// The variations by name: stored records, the chord track's "Join Notes"
// and "Transpose", and the script database's built-in note lengths.
TEST(VariationSources, KnownAfterRegistration) {
  // This test has no fixture to register for it, so it does so itself before asking for the
  // source.
  RegisterGenerators();
  ASSERT_NE(VariationSource(), nullptr);
  for (const char* name : {"Join Notes", "Transpose", "Apply Rhythm", "Rhythm Mapper",
                           "Apply Melody", "Apply Shape", "Expression"}) {
    std::unique_ptr<PhraseProcessor> p = VariationSource()->Create(name);
    // The test stops on an unknown name, since the next line reads through the pointer.
    ASSERT_TRUE(p) << name;
    EXPECT_EQ(std::string(p->name.Text()), name);
  }
  // No script file is given, so the processor asked for below has to be one the script database
  // has built in.
  ScriptDatabase scripts(nullptr);
  void* made = nullptr;
  // A result of 0 means success, and the processor comes back through an untyped pointer that has
  // to be cast before use.
  ASSERT_EQ(scripts.CreateProcessor("Adjust Note Lengths", &made), 0);
  EXPECT_EQ(std::string(static_cast<PhraseProcessor*>(made)->name.Text()), "Adjust Note Lengths");
}
