/*
 * Checks how a script database answers requests for a processor: from its records by exact name,
 * from one built-in it makes through process-wide hooks, or with -1. The fixture installs hooks
 * that create and delete a counting fake, so ownership can be read off one static counter. Each
 * database lives inside the test body and is gone when TearDown asks for a count of zero; a
 * processor the database failed to delete shows up there.
 */
#include "music/library/database/ScriptDatabase.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A stand-in processor that counts its lives.
struct FakeProcessor {
  static int alive;
  int id;
  explicit FakeProcessor(int i) : id(i) { alive++; }
  ~FakeProcessor() { alive--; }
};
int FakeProcessor::alive = 0;

struct ScriptDatabaseFixture : testing::Test {
  void SetUp() override {
    ScriptProcessorHooks hooks;
    hooks.create_adjust_note_lengths = []() -> void* { return new FakeProcessor(99); };
    hooks.destroy = [](void* p) { delete static_cast<FakeProcessor*>(p); };
    SetScriptProcessorHooks(hooks);
  }
  // The count is checked before the hooks are reset; the reset keeps the fake factory from
  // reaching later tests.
  void TearDown() override {
    EXPECT_EQ(FakeProcessor::alive, 0);
    SetScriptProcessorHooks(ScriptProcessorHooks());
  }
};

TEST_F(ScriptDatabaseFixture, AdjustNoteLengthsIsOneOwnedProcessor) {
  {
    ScriptDatabase db(nullptr);
    void* first = nullptr;
    void* second = nullptr;
    EXPECT_EQ(db.CreateProcessor("Adjust Note Lengths", &first), 0);
    EXPECT_EQ(db.CreateProcessor("Adjust Note Lengths", &second), 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(static_cast<FakeProcessor*>(first)->id, 99);
    EXPECT_EQ(FakeProcessor::alive, 1);
    // A non-null marker shows that a failed lookup leaves the caller's pointer as it was. The drum
    // alias fails too, since no accents script has been added here.
    void* out = &db;
    for (const char* name : {"adjust note lengths", "Join Notes", "", "Drum Accents 8ths&16ths"}) {
      EXPECT_EQ(db.CreateProcessor(name, &out), -1) << name;
      EXPECT_EQ(out, &db) << name;
    }
    EXPECT_EQ(db.CreateProcessor(nullptr, &out), -1);
  }
}

TEST_F(ScriptDatabaseFixture, RecordsByExactNameAndTheAccentsAlias) {
  ScriptDatabase db("/nonexistent/scripts");
  EXPECT_STREQ(db.ScriptFolder(), "/nonexistent/scripts");
  // The database takes these over: nothing here deletes them, and TearDown still expects zero.
  auto* accents = new FakeProcessor(1);
  auto* drum = new FakeProcessor(2);
  auto* join = new FakeProcessor(3);
  Record2* record = db.AddScript(accents, "Accents 4ths/8ths/16ths");
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->write_protected);
  EXPECT_FALSE(record->is_dirty);
  EXPECT_EQ(record->file_id, -1);
  EXPECT_EQ(record->position, -1);
  EXPECT_NE(record->taglist, nullptr);
  db.AddScript(drum, "Drum Accents 8ths&16ths");
  db.AddScript(join, "Join Notes");
  struct Case {
    const char* name;
    void* expected;
  };
  // The drum name has its own record, yet it yields the accents processor; drum itself is still
  // listed by CollectProcessors below.
  const Case cases[] = {
      {"Accents 4ths/8ths/16ths", accents},
      {"Drum Accents 8ths&16ths", accents},
      {"Join Notes", join},
      {"join notes", nullptr},
  };
  for (const Case& c : cases) {
    void* out = nullptr;
    EXPECT_EQ(db.CreateProcessor(c.name, &out), c.expected != nullptr ? 0 : -1) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
  std::vector<void*> list;
  EXPECT_EQ(db.CollectProcessors(list), 3);
  EXPECT_EQ(list, (std::vector<void*>{accents, drum, join}));
  EXPECT_EQ(db.FindRecord("Join Notes"), db.RecordAt(2));
  EXPECT_GE(db.SaveChanges(), 0);
  EXPECT_FALSE(db.RecordAt(0)->is_dirty);
}

TEST(ScriptDatabase, WithoutHooksNoProcessorIsMade) {
  SetScriptProcessorHooks(ScriptProcessorHooks());
  ScriptDatabase db(nullptr);
  void* out = nullptr;
  EXPECT_EQ(db.CreateProcessor("Adjust Note Lengths", &out), -1);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
