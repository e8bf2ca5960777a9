/*
 * Loads small articulation files from a temporary folder and checks the records, the menus built
 * from them and the text written back. A controllerset line sets the current set for the
 * articulation lines after it. That current set is static state outside any one database, so it is
 * reset before each test and again before some later loads. Sets, groups and articulations are
 * mostly compared by the hash of their names.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "framework/app/PMessage.h"
#include "music/library/controllers/ControllerDatabase.h"
#include "music/ui/LibraryMenus.h"
#include "ui/menu/UIMenu.h"

namespace {

// Copies the labels, so a result stays valid when the same menu is rebuilt.
std::vector<std::string> Labels(const UIMenu& menu) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < menu.CountItems(); i++) out.push_back(menu.ItemAt(i)->Label());
  return out;
}

// Menu messages carry hashes as signed 32-bit values, so expected hashes go through the same cast.
int32_t Hash(const char* text) {
  return int32_t(StringHash(text));
}

// Returns null for an unknown name, which lets a test check that a line was not loaded.
const Articulation* Find(const ControllerDatabase& db, const char* name) {
  Record2* record = db.FindRecord(name);
  return record != nullptr ? static_cast<const Articulation*>(record->object) : nullptr;
}

// Seven articulation lines, of which five load: the one with a controller key and the one without
// a group are left out. The others mix good values with a velocity of 200, a controller of 300 and
// a key switch of 200, which are out of range. Group A appears on both sides of B to show that
// order matters.
const char* const kStrings =
    "# Controller and articulation definitions\r\n"
    "controllerset=\"General MIDI\";\r\n"
    "group=\"Plain\"; articulation=\"Normal\";\r\n"
    "controllerset=\"Strings\";\r\n"
    "group=\"A\"; articulation=\"Legato\"; keyswitch=36; keyvelocity=200;\r\n"
    "group=\"A\"; articulation=\"Legato2\"; keyswitch=\"C2\"; keyvelocity=64;\r\n"
    "controller=7; group=\"A\"; articulation=\"Skipped\";\r\n"
    "group=\"B\"; articulation=\"Pizz\"; ctrl=300; ctrlval=5;\r\n"
    "group=\"A\"; articulation=\"Spicc\"; ctrl=32; ctrlval=127; keyswitch=200;\r\n"
    "articulation=\"No group\";\r\n";

class ControllerDatabaseTest : public testing::Test {
 protected:
  void SetUp() override { ControllerDatabase::ResetCurrentSet(); }
};

TEST_F(ControllerDatabaseTest, ReadsSetsGroupsAndSwitches) {
  TempFolder folder;
  folder.Write("Lib.mvCTRL", kStrings);
  ControllerDatabase db(folder.path.c_str());
  ASSERT_EQ(db.CountRecords(), 5);
  // General MIDI is not listed as a controller set, although its record still carries that set's
  // hash.
  ASSERT_EQ(db.CountControllerSets(), 1);
  EXPECT_STREQ(db.controller_sets.ItemAt(0)->name.Text(), "Strings");
  EXPECT_EQ(Find(db, "Normal")->set_hash, Hash("General MIDI"));
  EXPECT_EQ(Find(db, "Skipped"), nullptr);

  struct Case {
    const char* name;
    int32_t keyswitch, velocity, ctrl, ctrl_value;
  };
  // 255 means no switch and 100 is the default velocity. Legato's velocity 200 falls back to 100,
  // Spicc's key switch 200 becomes 255, and Pizz's controller 300 also discards its value 5. The
  // key name "C2" reads as 36.
  const Case cases[] = {
      {"Normal", 255, 100, 255, 255}, {"Legato", 36, 100, 255, 255}, {"Legato2", 36, 64, 255, 255},
      {"Pizz", 255, 100, 255, 255},   {"Spicc", 255, 100, 32, 127},
  };
  for (const Case& c : cases) {
    const Articulation* a = Find(db, c.name);
    ASSERT_NE(a, nullptr) << c.name;
    EXPECT_EQ(a->KeySwitch(), c.keyswitch) << c.name;
    EXPECT_EQ(a->KeyVelocity(), c.velocity) << c.name;
    EXPECT_EQ(a->Ctrl(), c.ctrl) << c.name;
    EXPECT_EQ(a->CtrlValue(), c.ctrl_value) << c.name;
    if (std::string(c.name) != "Normal") {
      EXPECT_EQ(a->set_hash, Hash("Strings")) << c.name;
    }
  }

  // Groups A, B, A give three articulation sets.
  std::vector<std::string> sets;
  PString name;
  int32_t group = 0;
  // A set is a run of neighbouring lines with the same group, and the call returns false past the
  // last run.
  for (int32_t i = 0; db.ArticulationSetAt(i, Hash("Strings"), name, group); i++)
    sets.push_back(name.Text());
  EXPECT_EQ(sets, (std::vector<std::string>{"A", "B", "A"}));
  EXPECT_STREQ(db.FindArticulationName(Hash("Strings"), Hash("B"), Hash("Pizz")), "Pizz");
  // Pizz exists in this set but under group B, so all three hashes have to match.
  EXPECT_EQ(db.FindArticulationName(Hash("Strings"), Hash("A"), Hash("Pizz")), nullptr);
}

TEST_F(ControllerDatabaseTest, Menus) {
  TempFolder folder;
  folder.Write("Lib.mvCTRL", kStrings);
  ControllerDatabase db(folder.path.c_str());
  UIMenu menu;
  BuildControllerSetMenu(db, &menu, 'ctst', 0);
  EXPECT_EQ(Labels(menu),
            (std::vector<std::string>{"None", "Strings", "-", "Reload all articulations"}));
  EXPECT_TRUE(menu.ItemAt(0)->IsMarked());
  EXPECT_EQ(menu.ItemAt(1)->Message()->GetInt32("controllerset"), Hash("Strings"));
  // A hash that matches no listed set marks "None", just as 0 does. The menu is refilled, not
  // extended.
  BuildControllerSetMenu(db, &menu, 'ctst', 12345);
  EXPECT_TRUE(menu.ItemAt(0)->IsMarked());

  // Reloading rebuilds the menu in place from the files on disk.
  ControllerDatabase::ResetCurrentSet();
  UIMenuItem* reload = menu.FindItem("Reload all articulations");
  // Runs the item's callback directly, as choosing it would. The counts show that records and
  // items are replaced instead of added a second time.
  reload->callback(reload);
  EXPECT_EQ(db.CountRecords(), 5);
  EXPECT_EQ(menu.CountItems(), 4);

  BuildArticulationSetMenu(db, Hash("Strings"), &menu, 'arts', Hash("B"));
  EXPECT_EQ(Labels(menu), (std::vector<std::string>{"None", "A", "B", "A"}));
  // Index 2 is B because "None" takes the first place.
  EXPECT_TRUE(menu.ItemAt(2)->IsMarked());
  EXPECT_EQ(menu.ItemAt(2)->Message()->GetInt32("articulationset"), Hash("B"));
  // A set without articulations gives one marked "N/A" item and no "None".
  BuildArticulationSetMenu(db, Hash("Nothing"), &menu, 'arts', 0);
  EXPECT_EQ(Labels(menu), std::vector<std::string>{"N/A"});
  EXPECT_TRUE(menu.ItemAt(0)->IsMarked());

  BuildArticulationMenu(db, Hash("Strings"), Hash("A"), &menu, 'arti', Hash("Legato2"));
  // Unlike the set menu, this one gathers both runs of group A, so Spicc joins the two Legato
  // items.
  EXPECT_EQ(Labels(menu), (std::vector<std::string>{"None", "Legato", "Legato2", "Spicc"}));
  EXPECT_TRUE(menu.ItemAt(2)->IsMarked());
  PMessage* chosen = menu.ItemAt(1)->Message();
  // The message holds the packed switch word as well as the name hash; "None" sends -1 as its
  // word.
  EXPECT_EQ(uint32_t(chosen->GetInt32("articulation")), Find(db, "Legato")->switch_word);
  EXPECT_EQ(chosen->GetInt32("artihash"), Hash("Legato"));
  EXPECT_EQ(menu.ItemAt(0)->Message()->GetInt32("articulation"), -1);

  // A group hash nobody lists shows as "<not found>".
  db.articulation_groups.MakeEmpty();
  BuildArticulationSetMenu(db, Hash("Strings"), &menu, 'arts', 0);
  EXPECT_EQ(menu.ItemAt(1)->Label(), std::string("<not found>"));

  ControllerDatabase empty;
  BuildControllerSetMenu(empty, &menu, 'ctst', 0);
  EXPECT_EQ(Labels(menu),
            (std::vector<std::string>{"None", "None found", "-", "Reload all articulations"}));
}

TEST_F(ControllerDatabaseTest, SavedSetsComeBackUnderTheirOwnSet) {
  TempFolder folder;
  folder.Write("Two.mvCTRL",
               "# Controller and articulation definitions\r\n"
               "controllerset=\"Strings\";\r\n"
               "group=\"A\"; articulation=\"Legato\"; keyswitch=C2;\r\n"
               "controllerset=\"Brass\";\r\n"
               "group=\"A\"; articulation=\"Stab\"; ctrl=1; ctrlval=2;\r\n"
               "controllerset=\"General MIDI\";\r\n"
               "group=\"G\"; articulation=\"Plain\";\r\n");
  std::string first_save;
  for (int32_t round = 0; round < 2; round++) {
    // Without the reset, the set left current by the previous round could hide a set line missing
    // from the saved file.
    ControllerDatabase::ResetCurrentSet();
    ControllerDatabase db(folder.path.c_str());
    ASSERT_EQ(db.CountRecords(), 3) << round;
    EXPECT_EQ(Find(db, "Legato")->set_hash, Hash("Strings")) << round;
    EXPECT_EQ(Find(db, "Legato")->KeySwitch(), 36) << round;
    EXPECT_EQ(Find(db, "Stab")->set_hash, Hash("Brass")) << round;
    EXPECT_EQ(Find(db, "Stab")->Ctrl(), 1) << round;
    EXPECT_EQ(Find(db, "Plain")->set_hash, Hash("General MIDI")) << round;
    EXPECT_EQ(db.CountControllerSets(), 2) << round;
    // One dirty record is enough to have the whole file written, including the records of the
    // other two sets. The first round saves the handwritten text, the second saves what the first
    // one wrote.
    db.SetRecordDirty(db.RecordAt(0));
    ASSERT_GE(db.SaveChanges(), 0);
    std::string text = folder.Read("Two.mvCTRL");
    if (round == 0) first_save = text;
    EXPECT_EQ(text, first_save) << "saving again changes nothing";
  }
  EXPECT_NE(first_save.find("controllerset=\"Brass\""), std::string::npos) << first_save;
}

TEST_F(ControllerDatabaseTest, UnlistedSetIsWrittenUnknown) {
  TempFolder folder;
  folder.Write("One.mvCTRL",
               "controllerset=\"Strings\";\r\n"
               "group=\"A\"; articulation=\"Plain\";\r\n");
  ControllerDatabase db(folder.path.c_str());
  ASSERT_EQ(db.CountRecords(), 1);
  // With both name lists emptied, the record has only hashes left, and no name can be found for
  // them when saving.
  db.controller_sets.MakeEmpty();
  db.articulation_groups.MakeEmpty();
  db.SetRecordDirty(db.RecordAt(0));
  ASSERT_GE(db.SaveChanges(), 0);
  std::string text = folder.Read("One.mvCTRL");
  EXPECT_EQ(text.find("controllerset=\"<unknown>\";"), text.find("controllerset")) << text;
  EXPECT_NE(text.find("group=\"<unknown>\"; articulation=\"Plain\";"), std::string::npos) << text;
  // A switch that was not set is left out of the text instead of being written as 255.
  EXPECT_EQ(text.find("keyswitch"), std::string::npos) << text;
}

}  // namespace
