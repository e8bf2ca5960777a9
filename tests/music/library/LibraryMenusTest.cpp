/*
 * Checks the menus made from chord and scale databases: which items appear, how groups nest, which
 * item is marked and what message each item carries. Databases are filled in a fixed order, a menu
 * is built from them, and Outline turns the whole tree into one string to compare, so a single
 * line shows order, nesting and marks together. FindDeep reaches items inside submenus for the
 * message tests. The expected outlines follow from the order in which records are added.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "music/library/chords/Chord.h"
#include "music/library/progressions/ChordDatabase.h"
#include "music/library/scales/Scale.h"
#include "music/library/scales/ScaleDatabase.h"
#include "music/ui/LibraryMenus.h"
#include "music/ui/RecordMenus.h"
#include "ui/menu/UIMenu.h"

namespace {

constexpr uint32_t kPick = 0x7069636b;  // 'pick'

// The menu as text: items joined by ", ", a submenu as label>[...], a mark
// as a trailing "*".
std::string Outline(const UIMenu* menu) {
  // Recurses into submenus, and the mark comes after the closing bracket. A submenu without items
  // still shows, as label>[].
  std::string out;
  for (int32_t i = 0; i < menu->CountItems(); i++) {
    UIMenuItem* item = menu->ItemAt(i);
    if (i > 0) out += ", ";
    out += item->Label();
    if (item->Submenu() != nullptr) out += ">[" + Outline(item->Submenu()) + "]";
    if (item->IsMarked()) out += "*";
  }
  return out;
}

// Searches depth first and returns the first match; an item's own label is compared before its
// submenu is entered. Null means the label is nowhere in the tree.
UIMenuItem* FindDeep(const UIMenu* menu, const char* label) {
  for (int32_t i = 0; i < menu->CountItems(); i++) {
    UIMenuItem* item = menu->ItemAt(i);
    if (std::string(item->Label()) == label) return item;
    if (item->Submenu() != nullptr)
      if (UIMenuItem* found = FindDeep(item->Submenu(), label)) return found;
  }
  return nullptr;
}

void AddChord(ChordDatabase& db, const char* name, const char* group,
              std::initializer_list<int16_t> notes) {
  Chord chord;
  chord.ConstructWithNotes(name, int32_t(notes.size()), notes.begin(), 0, -1, false);
  db.AddChord(new Chord(chord), group, true);
}

void AddScale(ScaleDatabase& db, const char* name, const char* group,
              std::initializer_list<int16_t> notes) {
  Scale scale;
  scale.ConstructWithNotes(name, int32_t(notes.size()), notes.begin());
  db.AddScale(new Scale(scale), group, true);
}

// Chord types in nested groups, in this record order.
class ChordMenus : public ::testing::Test {
 protected:
  // The backslash separates nested groups, and a leading one makes no difference to the menu:
  // "\\Folk" ends up as a top-level Folk. A null group leaves the record outside the groups.
  // Adding or moving a record here changes the expected outlines in the tests.
  void SetUp() override {
    AddChord(chords, "Major", nullptr, {0, 4, 7});
    AddChord(chords, "Maj7", "Jazz", {0, 4, 7, 11});
    AddChord(chords, "Minor", nullptr, {0, 3, 7});
    AddChord(chords, "7#9", "Jazz\\Altered", {0, 4, 7, 10, 15});
    AddChord(chords, "Sus 2", "\\Folk", {0, 2, 7});
    AddChord(chords, "m9", "Jazz", {0, 3, 7, 10, 14});
  }
  ChordDatabase chords;
};

TEST_F(ChordMenus, Structure) {
  struct Case {
    int32_t mode;
    const char* mark;
    const char* outline;
  };
  // Mode 0 is a flat list in record order, mode 1 puts ungrouped records before the groups and
  // mode 2 after them. Inside a group the subgroups come first, so Altered precedes Maj7 although
  // Maj7 was added earlier. Only the flat list marks its first item when there is no name to mark.
  const Case cases[] = {
      {0, "Minor", "Major, Maj7, Minor*, 7#9, Sus 2, m9"},
      // Names to mark compare byte for byte; without a match the first is marked.
      {0, "minor", "Major*, Maj7, Minor, 7#9, Sus 2, m9"},
      {0, nullptr, "Major*, Maj7, Minor, 7#9, Sus 2, m9"},
      {1, "7#9", "Major, Minor, Jazz>[Altered>[7#9*], Maj7, m9], Folk>[Sus 2]"},
      {1, nullptr, "Major, Minor, Jazz>[Altered>[7#9], Maj7, m9], Folk>[Sus 2]"},
      {2, "Sus 2", "Jazz>[Altered>[7#9], Maj7, m9], Folk>[Sus 2*], Major, Minor"},
  };
  for (const Case& c : cases) {
    UIMenu menu;
    record_menus::BuildMenu(chords, &menu, kPick, c.mark, c.mode, nullptr);
    // The mark may be null, and a null char pointer must not be streamed, so an empty text takes
    // its place.
    EXPECT_EQ(Outline(&menu), c.outline) << "mode " << c.mode << " mark " << (c.mark ? c.mark : "");
  }

  struct GroupCase {
    const char* path;
    const char* outline;
  };
  // A path selects the contents of one group. The empty path gives the top-level groups without
  // the ungrouped Major and Minor, and an unknown group gives an empty menu.
  const GroupCase groups[] = {
      {"Jazz", "Altered>[7#9], Maj7, m9*"},
      {"Jazz\\Altered", "7#9"},
      {"\\Folk", "Sus 2"},
      {"", "Jazz>[Altered>[7#9], Maj7, m9*], Folk>[Sus 2]"},
      {"Rock", ""},
  };
  for (const GroupCase& g : groups) {
    UIMenu menu;
    record_menus::BuildGroupSubmenu(chords, &menu, g.path, PMessage(kPick), "m9");
    EXPECT_EQ(Outline(&menu), g.outline) << "path " << g.path;
  }
}

TEST_F(ChordMenus, EmptyDatabase) {
  ChordDatabase empty;
  UIMenu flat;
  record_menus::BuildMenu(empty, &flat, kPick, "Major", 0, nullptr);
  // A flat menu gets a marked placeholder when there are no records, while a grouped one stays
  // empty.
  EXPECT_EQ(Outline(&flat), "<no items found>*");
  UIMenu grouped;
  record_menus::BuildMenu(empty, &grouped, kPick, "Major", 1, nullptr);
  EXPECT_EQ(grouped.CountItems(), 0);
}

TEST_F(ChordMenus, ItemMessages) {
  // A template's own items stay; "name" is replaced, not doubled.
  PMessage template_message('tmpl');
  // "track" must come through unchanged, while "name" is present beforehand to show that each item
  // replaces it with its own record's name. The template's code also takes the place of kPick.
  template_message.AddInt32("track", 7);
  template_message.AddString("name", "old");
  UIMenu menu;
  record_menus::BuildMenu(chords, &menu, kPick, nullptr, 1, &template_message);

  for (int32_t i = 0; i < chords.CountRecords(); i++) {
    const Record2* record = chords.RecordAt(i);
    // Mode 1 spreads the records over submenus, so they are looked up by label; the names in this
    // fixture are unique, which makes the match certain.
    UIMenuItem* item = FindDeep(&menu, record->name);
    ASSERT_NE(item, nullptr) << record->name;
    const PMessage* message = item->Message();
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->what, uint32_t('tmpl'));
    EXPECT_EQ(message->GetInt32("track"), 7);
    EXPECT_STREQ(message->GetString("name"), record->name);
    EXPECT_EQ(message->CountName("name"), 1);
    // "object" is the chord and "record" its database entry, both under the same index i. They are
    // plain pointers into the database, so a message is useful only while the record exists.
    EXPECT_EQ(message->GetPointer("object"), static_cast<const void*>(chords.ChordAt(i)));
    EXPECT_EQ(message->GetPointer("record"), static_cast<const void*>(record));
  }

  // Without a template the message is just the code and the three items.
  UIMenu plain;
  record_menus::BuildMenu(chords, &plain, kPick, nullptr, 0, nullptr);
  const PMessage* message = plain.ItemAt(1)->Message();
  EXPECT_EQ(message->what, kPick);
  EXPECT_EQ(message->CountItems(), 3);
  EXPECT_STREQ(message->GetString("name"), "Maj7");
}

TEST_F(ChordMenus, ChoosingFromASubmenu) {
  UIMenu menu;
  record_menus::BuildMenu(chords, &menu, kPick, nullptr, 2, nullptr);
  // Stands in for the real popup: it picks the nested 7#9 item and returns its command_id, or 0 if
  // there is none. Go then has to turn that id back into the item, although it sits two submenus
  // deep.
  UIMenu::SetPopUpFunction([](UIWindowBase*, PPoint, UIMenu* shown, void*) {
    UIMenuItem* item = FindDeep(shown, "7#9");
    return item != nullptr ? item->command_id : 0;
  });
  UIMenuItem* chosen = menu.Go(PPoint(10, 10), nullptr);
  // The popup function is shared by all menus, so it is reset before the assertions, which could
  // leave the test early.
  UIMenu::SetPopUpFunction(nullptr);
  ASSERT_NE(chosen, nullptr);
  EXPECT_STREQ(chosen->Message()->GetString("name"), "7#9");
  const Chord* chord = static_cast<const Chord*>(chosen->Message()->GetPointer("object"));
  ASSERT_NE(chord, nullptr);
  EXPECT_EQ(chord->note_count, 5);
}

TEST_F(ChordMenus, ScaleGroupSubmenus) {
  Scale c_major;
  const int16_t major[] = {0, 2, 4, 5, 7, 9, 11};
  c_major.ConstructWithNotes("Major", 7, major);
  struct Case {
    const char* path;
    // Root of the chord in semitones above C: 2 puts the chord types on D.
    int32_t base;
    bool show_all;
    const char* outline;
  };
  // In C major: on C, Major, Maj7 and Sus 2 fit; on D, only m9 (D F A C E).
  const Case cases[] = {
      {"", 0, false, "Jazz>[Altered>[], Maj7], Folk>[Sus 2]"},
      {"", 0, true, "Jazz>[Altered>[7#9 (!)], Maj7, m9 (!)*], Folk>[Sus 2]"},
      {"Jazz", 2, false, "Altered>[], m9*"},
      {"Jazz", 2, true, "Altered>[7#9 (!)], Maj7 (!), m9*"},
  };
  // Chords that leave the scale are dropped, or kept with "(!)" when show_all is set; groups stay
  // even when nothing is left in them, as in Altered>[]. For example, Maj7 on D is D F# A C#, and
  // F# is not in C major, so it disappears or gets the warning. On C it is C E G B and fits.
  for (const Case& c : cases) {
    UIMenu menu;
    BuildChordScaleGroupSubmenu(chords, &menu, c.path, PMessage(kPick), "m9", c_major, c.base,
                                c.show_all);
    EXPECT_EQ(Outline(&menu), c.outline) << c.path << " base " << c.base << " " << c.show_all;
  }
  // The stored chord types are templates: they keep base 0.
  for (int32_t i = 0; i < chords.CountChords(); i++) EXPECT_EQ(chords.ChordAt(i)->base, 0);
  // The marked label keeps its warning; the message names the record.
  UIMenu menu;
  // The mark is compared with the record name and not with the label, which reads "Maj7 (!)" here.
  // Index 1 is right because the Altered submenu takes index 0.
  BuildChordScaleGroupSubmenu(chords, &menu, "Jazz", PMessage(kPick), "Maj7", c_major, 2, true);
  UIMenuItem* maj7 = menu.ItemAt(1);
  EXPECT_TRUE(maj7->IsMarked());
  EXPECT_STREQ(maj7->Message()->GetString("name"), "Maj7");
}

TEST(ScaleMenus, StructureAndMessages) {
  // The same record_menus functions serve scales, so the mode rules are checked again with another
  // database type. "Other\\Jazz" creates two levels although no scale sits directly in Other.
  ScaleDatabase scales;
  AddScale(scales, "Major", nullptr, {0, 2, 4, 5, 7, 9, 11});
  AddScale(scales, "Dorian", "Modes", {0, 2, 3, 5, 7, 9, 10});
  AddScale(scales, "Minor", nullptr, {0, 2, 3, 5, 7, 8, 10});
  AddScale(scales, "Blues", "Other\\Jazz", {0, 3, 5, 6, 7, 10});
  AddScale(scales, "Lydian", "Modes", {0, 2, 4, 6, 7, 9, 11});
  struct Case {
    int32_t mode;
    const char* mark;
    const char* outline;
  };
  const Case cases[] = {
      {0, "Blues", "Major, Dorian, Minor, Blues*, Lydian"},
      {0, nullptr, "Major*, Dorian, Minor, Blues, Lydian"},
      {1, "Dorian", "Major, Minor, Modes>[Dorian*, Lydian], Other>[Jazz>[Blues]]"},
      {2, nullptr, "Modes>[Dorian, Lydian], Other>[Jazz>[Blues]], Major, Minor"},
  };
  for (const Case& c : cases) {
    UIMenu menu;
    record_menus::BuildMenu(scales, &menu, kPick, c.mark, c.mode, nullptr);
    EXPECT_EQ(Outline(&menu), c.outline) << "mode " << c.mode;
  }
  UIMenu other;
  record_menus::BuildGroupSubmenu(scales, &other, "Other", PMessage(kPick), nullptr);
  EXPECT_EQ(Outline(&other), "Jazz>[Blues]");

  UIMenu menu;
  record_menus::BuildMenu(scales, &menu, kPick, nullptr, 1, nullptr);
  UIMenuItem* blues = FindDeep(&menu, "Blues");
  ASSERT_NE(blues, nullptr);
  EXPECT_EQ(blues->Message()->what, kPick);
  // Blues was the fourth scale added, hence index 3, whatever its place in the grouped menu.
  EXPECT_EQ(blues->Message()->GetPointer("object"), static_cast<const void*>(scales.ScaleAt(3)));
  EXPECT_EQ(blues->Message()->GetPointer("record"),
            static_cast<const void*>(scales.FindRecord("Blues")));
}

}  // namespace
