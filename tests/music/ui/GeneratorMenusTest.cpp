/*
 * Tests that fill a menu field with phrase generators and read the items, marks and messages back.
 * The fixture sets up a phrase library and a menu that already holds one item; a test then calls a
 * fill function and compares the menu with the built-in generator table or the library records. A
 * pick is imitated by calling the callback held in an item's message, which stores the generator
 * name in the fixture's string. The generator menu depends on the global phrase database, which
 * one test clears for a moment and then puts back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../phrases/PhraseLibraryFixture.h"
#include "music/generators/GeneratorList.h"
#include "music/ui/GeneratorMenus.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/menu/UIMenu.h"

namespace {

// The cast has no check, so user_data must point to a live std::string. The name is copied into it
// and outlasts a refill of the menu.
bool Chosen(void* user_data, PMessage* message) {
  *static_cast<std::string*>(user_data) = message->GetString(kGeneratorNameKey);
  return true;
}

class GeneratorMenus : public PhraseLibraryTest {
 protected:
  void SetUp() override {
    RegisterGenerators();
    PhraseLibraryTest::SetUp();
    EnsureBuiltinGeneratorList();
    field.reset(UIMenuField::UIMenuFieldWithMenu(new UIMenu(), 0));
    // Left-over items go first.
    field->Menu()->AddItem(new UIMenuItem("stale"));
  }
  UIMenu* Menu() { return field->Menu(); }
  // Separators count as items and take an index here, which is why the first generator of the
  // rhythm menu sits at index 2.
  std::vector<std::string> Labels() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < Menu()->CountItems(); i++) out.push_back(Menu()->ItemAt(i)->Label());
    return out;
  }
  // Collects every marked label, not just the first, so a match with a one-element list also
  // proves that no second item is marked.
  std::vector<std::string> Marked() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < Menu()->CountItems(); i++)
      if (Menu()->ItemAt(i)->IsMarked()) out.push_back(Menu()->ItemAt(i)->Label());
    return out;
  }
  std::unique_ptr<UIMenuField> field;
  std::string chosen;
};

TEST_F(GeneratorMenus, RhythmMenuOrderMarksAndMessages) {
  // Only the address matters: it travels in the message as the pointer "target" and is compared,
  // never read through.
  int anchor = 0;
  FillRhythmGeneratorMenu(field.get(), "Euclidean Rhythm", "target", &anchor, Chosen, &chosen,
                          nullptr);
  const std::vector<std::string> labels = Labels();
  // The 2 stands for the manual entry and the separator. ASSERT ends the test on a wrong count, so
  // the indexing below stays inside the list.
  ASSERT_EQ(int32_t(labels.size()), 2 + kRhythmGeneratorCount);
  EXPECT_EQ(labels[0], "Manual Editing");
  EXPECT_TRUE(Menu()->ItemAt(1)->IsSeparator());
  // The rhythm generators are the leading entries of kBuiltinGenerators, so entry i is expected at
  // menu index i + 2.
  for (int32_t i = 0; i < kRhythmGeneratorCount; i++)
    EXPECT_EQ(labels[size_t(i) + 2], kBuiltinGenerators[i].name);
  // Without the int pointer the last rhythm generator ends the menu.
  EXPECT_EQ(labels.back(), "Toggle Divisions");
  EXPECT_EQ(Marked(), std::vector<std::string>{"Euclidean Rhythm"});

  UIMenuItem* item = Menu()->FindItem("Subdivision");
  ASSERT_NE(item, nullptr);
  PMessage* message = item->Message();
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->what, kRhythmMenuWhat);
  void* pointer = nullptr;
  ASSERT_EQ(message->FindPointer("target", &pointer), 0);
  EXPECT_EQ(pointer, &anchor);
  // The message carries its own callback and user_data, so calling one with the other stands for
  // picking the item.
  ASSERT_TRUE(message->callback(message->user_data, message));
  EXPECT_EQ(chosen, "Subdivision");
  EXPECT_STREQ(Menu()->ItemAt(0)->Message()->GetString(kGeneratorNameKey), "Manual Editing");

  // Names compare exactly: another case or an unknown name marks nothing.
  for (const char* current : {"euclidean rhythm", "Nothing", ""}) {
    // Each pass refills the same field, so a mark left from the fill before would show up. With a
    // null target the message must lack that entry, hence the count of 0.
    FillRhythmGeneratorMenu(field.get(), current, nullptr, nullptr, Chosen, &chosen, nullptr);
    EXPECT_TRUE(Marked().empty()) << current;
    EXPECT_EQ(Menu()->FindItem("Subdivision")->Message()->CountName("target"), 0);
  }
  FillRhythmGeneratorMenu(field.get(), "Manual Editing", nullptr, nullptr, Chosen, &chosen,
                          nullptr);
  EXPECT_EQ(Marked(), std::vector<std::string>{"Manual Editing"});
}

TEST_F(GeneratorMenus, RhythmMenuToggleStoresIntoTheSetting) {
  // Any value above 0 counts as on. From 0 the two calls give 1 and then 0; from 3 they give 0 and
  // then 1, so the 3 does not come back.
  for (int32_t start : {0, 3}) {
    int32_t setting = start;
    FillRhythmGeneratorMenu(field.get(), "Subdivision", nullptr, nullptr, Chosen, &chosen,
                            &setting);
    const int32_t n = Menu()->CountItems();
    // The last 2 are a second separator and the toggle, present because an int pointer is passed.
    ASSERT_EQ(n, 2 + kRhythmGeneratorCount + 2);
    EXPECT_TRUE(Menu()->ItemAt(n - 2)->IsSeparator());
    UIMenuItem* toggle = Menu()->ItemAt(n - 1);
    EXPECT_STREQ(toggle->Label(), kMatchNoteCountLabel);
    EXPECT_EQ(toggle->IsMarked(), start > 0);
    ASSERT_TRUE(toggle->callback);
    toggle->callback(toggle);
    EXPECT_EQ(setting, start > 0 ? 0 : 1);
    toggle->callback(toggle);
    EXPECT_EQ(setting, start > 0 ? 1 : 0);
  }
}

TEST_F(GeneratorMenus, GeneratorMenuListsGeneratedPhrasesInLibraryOrder) {
  FillGeneratorMenu(field.get(), "Bass Generator", Chosen, &chosen);
  std::vector<std::string> expected;
  // The expected labels come from the library itself, in record order. The count check after the
  // loop keeps two empty lists from passing as equal, and shows that the rhythm generators are not
  // among these records.
  for (int32_t i = 0; i < db->CountRecords(); i++) {
    const auto* def = static_cast<const PhraseDef*>(db->RecordAt(i)->object);
    if ((def->flags & PhraseDef::kGenerated) != 0) expected.push_back(def->name.Text());
  }
  EXPECT_EQ(int32_t(expected.size()), kBuiltinGeneratorCount - kRhythmGeneratorCount);
  EXPECT_EQ(Labels(), expected);
  EXPECT_EQ(Marked(), std::vector<std::string>{"Bass Generator"});
  UIMenuItem* item = Menu()->FindItem("Arpeggiator");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Message()->what, kGeneratorMenuWhat);
  ASSERT_TRUE(item->Message()->callback(item->Message()->user_data, item->Message()));
  EXPECT_EQ(chosen, "Arpeggiator");

  // A library phrase that is not generated stays out.
  auto* plain = new PhraseDef();
  plain->name = "Plain";
  plain->flags = 0;
  db->AddPhrase(false, plain, "Mine", false, nullptr);
  FillGeneratorMenu(field.get(), "", Chosen, &chosen);
  EXPECT_EQ(Menu()->FindItem("Plain"), nullptr);
  EXPECT_TRUE(Marked().empty());

  // Without a database the fill must still empty the menu instead of leaving the previous list in
  // place.
  GlobalPhraseDatabase = nullptr;
  FillGeneratorMenu(field.get(), "", Chosen, &chosen);
  EXPECT_EQ(Menu()->CountItems(), 0);
  GlobalPhraseDatabase = db.get();
}

}  // namespace
