/*
 * Drives the database browser view in a test window and checks its rows, its drawing, the messages
 * it posts and its in-place group rename. Each test fills a database, shows it through ShowBrowser
 * and refreshes the view, then compares rows with records and group nodes. View calls and row
 * rectangles are taken while the window is locked, and the lock is released before clicks and
 * rendering. Database and view share the group nodes, so expanding a row can be checked on the
 * database side.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LibraryFixture.h"
#include "TempFolder.h"
#include "framework/app/PMessage.h"
#include "music/library/database/LibraryTextFile.h"
#include "music/library/drums/DrumMapDatabase.h"
#include "music/ui/DatabaseBrowserView.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIScrolling.h"
#include "ui/values/UINumberBox.h"

namespace {

// Whether any pixel of the row's rectangle has exactly that colour, or
// (with near) is within a tolerance of it.
bool RowHasColor(ControlKit& kit, const PRect& rect, uint32_t color, int32_t tolerance) {
  // Right and bottom are exclusive, and fractions of the rectangle are cut off.
  for (int32_t y = int32_t(rect.top); y < int32_t(rect.bottom); y++)
    for (int32_t x = int32_t(rect.left); x < int32_t(rect.right); x++)
      if (PixelNear(kit.Pixel(x, y), color, tolerance)) return true;
  return false;
}

// How many pixels of the row's first 120 columns are near white: the
// strokes of the text on the list's dark background.
int32_t TextPixels(ControlKit& kit, const PRect& rect) {
  int32_t count = 0;
  for (int32_t y = int32_t(rect.top); y < int32_t(rect.bottom); y++)
    for (int32_t x = int32_t(rect.left); x < int32_t(rect.left) + 120; x++) {
      uint32_t p = kit.Pixel(x, y);
      // All three channels must be above 0xc0, so white and light grey strokes count, while a
      // strong colour such as 0xffff00 does not.
      if (((p >> 16) & 0xff) > 0xc0 && ((p >> 8) & 0xff) > 0xc0 && (p & 0xff) > 0xc0) count++;
    }
  return count;
}

// Presses on rows are clicks, never drags.
class ClickPointer {
 public:
  // The replaced operations apply to lists in general and not to one view, so the object has to
  // live as long as the test clicks.
  ClickPointer() {
    UIListPointerOps ops;
    ops.detect_drag = [](UIWindowBase*) { return false; };
    ops.track_mouse = [](UIWindowBase*, const std::function<void(PPoint)>&) {};
    SetListPointerOps(ops);
  }
  // This puts back default operations and not the ones found at construction, so ending an inner
  // ClickPointer would also end the effect of an outer one.
  ~ClickPointer() { SetListPointerOps(UIListPointerOps()); }
};

// Adds the scroll view around the browser, not the browser itself. Selections are posted to the
// window's owner under the code "Sele", where kit.Posted() picks them up.
DatabaseBrowserView* ShowBrowser(ControlKit& kit, Database2& db, int32_t style = 0) {
  auto* view = static_cast<DatabaseBrowserView*>(
      CreateDatabaseBrowser(&db, style, FrameworkTag("Sele"), &kit.window.owner));
  kit.Add(view->ScrollView(), PRect(0, 0, 400, 300));
  return view;
}

}  // namespace

TEST(DatabaseBrowserView, ChordsWithGreyColumnAndBoldGroups) {
  LibraryFixture library;
  // Two groups, so that group rows are drawn.
  library.chords.FindRecord("Major 7th")->physical_or_virtual_group_id =
      library.chords.GroupIndex("Sevenths");
  library.chords.FindRecord("Dominant 7th")->physical_or_virtual_group_id =
      library.chords.GroupIndex("Sevenths");
  library.chords.FindRecord("Minor 7th")->physical_or_virtual_group_id =
      library.chords.GroupIndex("Sevenths");
  library.chords.FindRecord("Diminished 7th")->physical_or_virtual_group_id =
      library.chords.GroupIndex("Sevenths\\Dim");
  ClickPointer pointer;
  ControlKit kit(400, 300);
  ASSERT_TRUE(kit.window.Lock());
  DatabaseBrowserView* view = ShowBrowser(kit, library.chords);
  // Set before the refresh, so that the group rows are built open and their records have
  // rectangles to measure.
  library.chords.SetGroupDisplayState(Database2::kGroupsOpen);
  // The bar separates the name from the second column, which is drawn in grey.
  view->SetItemTemplate("{name}|{chordkind}", false);
  // Keeps chords with more than three notes. Major has three and loses its row, which is checked
  // below.
  view->Filter(nullptr, "({notecount}>3)", false);
  view->Refresh(nullptr, true);
  std::vector<std::string> names;
  for (int32_t i = 0; i < view->CountVisible(); i++) names.push_back(view->VisibleAt(i)->name);
  // "\" sorts as a blank: the sub-group before the group's own records.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Diminished 7th", "Dominant 7th", "Major 7th", "Minor 7th"}));
  UIListItem* group = view->GroupRow("Sevenths");
  ASSERT_NE(group, nullptr);
  ASSERT_NE(view->GroupRow("Sevenths\\Dim"), nullptr);
  UIListItem* major7 = view->RecordRow(library.chords.FindRecord("Major 7th"));
  ASSERT_NE(major7, nullptr);
  EXPECT_EQ(major7->Parent(), group);
  EXPECT_EQ(view->RecordRow(library.chords.FindRecord("Major")), nullptr) << "filtered out";
  // The rectangles are taken under the lock and used as pixel positions after it is released.
  PRect group_rect = view->ListView()->RowRect(group);
  PRect record_rect = view->ListView()->RowRect(major7);
  kit.window.Unlock();

  kit.Render();
  kit.SavePng("database_browser_chords");
  // The grey column lies right of the names (and of the expanders).
  PRect record_column = record_rect, group_column = group_rect;
  // The same 120 columns that TextPixels counts as text are skipped here, so the light strokes of
  // the name cannot be mistaken for the second column.
  record_column.left = group_column.left = record_rect.left + 120;
  EXPECT_TRUE(RowHasColor(kit, record_column, DatabaseBrowserView::kSecondColumnColor, 8))
      << "the grey column";
  EXPECT_FALSE(RowHasColor(kit, group_column, DatabaseBrowserView::kSecondColumnColor, 8));
  // The bold face covers more pixels than the regular one for text of the
  // same length ("Sevenths" against "Major 7th").
  EXPECT_GT(TextPixels(kit, group_rect), TextPixels(kit, record_rect) * 5 / 4);

  // A selection posts the record; a double click invokes it.
  kit.ClearPosted();
  PPoint on_row((record_rect.left + record_rect.right) / 2,
                (record_rect.top + record_rect.bottom) / 2);
  kit.Click(on_row);
  std::vector<PMessage> posted = kit.Posted();
  ASSERT_FALSE(posted.empty());
  void* record = nullptr;
  EXPECT_EQ(posted.back().what, FrameworkTag("Sele"));
  EXPECT_EQ(posted.back().FindPointer("record", &record), kOk);
  EXPECT_EQ(record, library.chords.FindRecord("Major 7th"));
  EXPECT_TRUE(library.chords.FindRecord("Major 7th")->selected);
  kit.ClearPosted();
  // The arguments after the point are the button and the click count, so this is a double click
  // with the first button.
  kit.Click(on_row, 1, 2);
  posted = kit.Posted();
  bool invoked = false;
  // A double click may post more than one message, so all of them are searched for the flag.
  for (const PMessage& m : posted) {
    bool flag = false;
    if (m.FindBool("invoked", &flag) == kOk && flag) invoked = true;
  }
  EXPECT_TRUE(invoked);
}

TEST(DatabaseBrowserView, GeneratorsFirstWithLengthBoxes) {
  TempFolder folder;
  // By letters alone Alpha would be the first group, so this folder proves that Generators is
  // moved to the front.
  folder.Write("Alpha/A.mvDRUM", "name=\"Tom\"; note=45; show=1;\r\n");
  folder.Write("Generators/G.mvDRUM", "name=\"Kick\"; note=36; show=1;\r\n");
  folder.Write("Zeta/Z.mvDRUM", "name=\"Kick\"; note=36; show=1;\r\n");
  DrumMapDatabase db(folder.path.c_str());
  ControlKit kit(400, 300);
  ASSERT_TRUE(kit.window.Lock());
  DatabaseBrowserView* view = ShowBrowser(kit, db);
  view->Refresh(nullptr, true);
  UIListView* list = view->ListView();
  ASSERT_GT(list->CountItems(), 0);
  EXPECT_STREQ(view->GroupPathOf(list->ItemAt(0)), "Generators");
  UIListItem* generators = view->GroupRow("Generators");
  ASSERT_NE(generators, nullptr);
  // The group row carries its own small view with two number boxes, bars first and beats second.
  // Ordinary groups such as Alpha have none.
  UIView* boxes = generators->OverlayView();
  ASSERT_NE(boxes, nullptr);
  ASSERT_EQ(boxes->CountChildren(), 2);
  auto* bars = dynamic_cast<UINumberBox*>(boxes->ChildAt(0));
  auto* beats = dynamic_cast<UINumberBox*>(boxes->ChildAt(1));
  ASSERT_NE(bars, nullptr);
  ASSERT_NE(beats, nullptr);
  EXPECT_EQ(bars->max, 32);
  EXPECT_EQ(beats->max, 64);
  // Setting the box writes through to a static default of the view class, not to this one view.
  beats->SetValue(3);
  EXPECT_EQ(DatabaseBrowserView::default_generator_beats, 3);
  EXPECT_EQ(view->GroupRow("Alpha")->OverlayView(), nullptr);
  // Built-in groups are not renamed.
  EXPECT_FALSE(view->BeginGroupRename(generators));
  kit.window.Unlock();
  kit.Render();
  kit.SavePng("database_browser_generators");
  // The static value outlives this test, so it is put back for the ones that follow.
  DatabaseBrowserView::default_generator_beats = 0;
}

TEST(DatabaseBrowserView, GroupRenameRenamesTheFolder) {
  TempFolder folder;
  folder.Write("Rock/Big.mvDRUM", "name=\"Tom\"; note=45; show=1;\r\n");
  DrumMapDatabase db(folder.path.c_str());
  ControlKit kit(400, 300);
  ASSERT_TRUE(kit.window.Lock());
  DatabaseBrowserView* view = ShowBrowser(kit, db);
  view->Refresh(nullptr, true);
  UIListItem* rock = view->GroupRow("Rock");
  ASSERT_NE(rock, nullptr);
  struct Case {
    const char* typed;
    const char* folder_after;
  };
  // Typed names that would climb out or nest stay one folder inside.
  const Case cases[] = {{"Metal", "Metal"}, {"..", "Metal"}, {"a/b", "a^b"}};
  // Follows the group's name in the library, which can differ from the folder on disk: after the
  // last case the group is "a/b" and the folder "a^b".
  std::string current = "Metal";
  int32_t layers_before = kit.window.CountLayers();
  for (const Case& c : cases) {
    // Prepares the answer for the next text edit, so it must come before BeginGroupRename opens
    // one.
    kit.ScriptTextEdit(c.typed, true);
    // The first case still finds the row under its old name Rock. The refused ".." changes
    // nothing, so the third case starts from Metal again.
    UIListItem* row = view->GroupRow(c.typed == std::string("Metal") ? "Rock" : current.c_str());
    ASSERT_NE(row, nullptr) << c.typed;
    // True means that the edit was opened, not that the rename worked: it is also the result for
    // "..".
    EXPECT_TRUE(view->BeginGroupRename(row)) << c.typed;
    EXPECT_TRUE(folder.Exists(std::string(c.folder_after) + "/Big.mvDRUM")) << c.typed;
    if (std::string(c.typed) == "a/b") current = "a/b";
  }
  EXPECT_NE(view->GroupRow("a/b"), nullptr);
  EXPECT_EQ(kit.edits_shown.size(), 3u);
  // Only the refused name leaves a layer behind, the message that reports it.
  EXPECT_EQ(kit.window.CountLayers(), layers_before + 1) << "the refused \"..\" is reported";
  EXPECT_EQ(kit.edits_shown[0].text, "Rock");

  // With another group template there is no rename.
  view->Refresh("{name}", true);
  // Grouped by "{name}", the rows come from record names, so "Big" stands for no folder that could
  // be renamed.
  EXPECT_FALSE(view->BeginGroupRename(view->GroupRow("Big")));
  kit.window.Unlock();
}

TEST(DatabaseBrowserView, NotificationsRebuildTheRows) {
  TempFolder folder;
  folder.Write("K/One.mvDRUM", "name=\"Tom\"; note=45; show=1;\r\n");
  DrumMapDatabase db(folder.path.c_str());
  ControlKit kit(400, 300);
  ASSERT_TRUE(kit.window.Lock());
  DatabaseBrowserView* view = ShowBrowser(kit, db);
  view->Refresh(nullptr, true);
  EXPECT_EQ(view->CountVisible(), 1);
  // There is no refresh call after this. The database's own notification has to rebuild the list,
  // including the group row that is now empty.
  db.RemoveRecord(db.RecordAt(0));
  EXPECT_EQ(view->CountVisible(), 0);
  EXPECT_EQ(view->ListView()->CountItems(), 0);
  kit.window.Unlock();
}

TEST(DatabaseBrowserView, ContextClicksAndExpansion) {
  LibraryFixture library;
  // Major stays outside the group, so it can serve as the record that a click on the group must
  // not select.
  for (const char* name : {"Major 7th", "Minor 7th"})
    library.chords.FindRecord(name)->physical_or_virtual_group_id =
        library.chords.GroupIndex("Sevenths");
  ClickPointer pointer;
  ControlKit kit(400, 300);
  ASSERT_TRUE(kit.window.Lock());
  DatabaseBrowserView* view = ShowBrowser(kit, library.chords);
  library.chords.SetGroupDisplayState(Database2::kGroupsOpen);
  view->Refresh(nullptr, true);
  UIListItem* group = view->GroupRow("Sevenths");
  UIListItem* major = view->RecordRow(library.chords.FindRecord("Major"));
  ASSERT_NE(group, nullptr);
  ASSERT_NE(major, nullptr);
  PRect group_rect = view->ListView()->RowRect(group);
  PRect major_rect = view->ListView()->RowRect(major);
  kit.window.Unlock();

  // A context click on a record row asks for its properties at its right edge.
  kit.ClearPosted();
  // The 2 is the button here, which makes this a context click.
  kit.Click(PPoint(40, (major_rect.top + major_rect.bottom) / 2), 2);
  const PMessage* properties = nullptr;
  std::vector<PMessage> posted = kit.Posted();
  // Other messages may be posted as well, so the right one is picked by its code. The pointer
  // refers into posted, which must stay unchanged while it is used.
  for (const PMessage& m : posted)
    if (m.what == DatabaseBrowserView::kPropertiesCode) properties = &m;
  ASSERT_NE(properties, nullptr);
  void* record = nullptr;
  EXPECT_EQ(properties->FindPointer("record", &record), kOk);
  EXPECT_EQ(record, library.chords.FindRecord("Major"));
  // Starts as true, so the false below can only come from the message.
  bool open_left = true;
  EXPECT_EQ(properties->FindBool("openleft", &open_left), kOk);
  EXPECT_FALSE(open_left);

  // On a group row it selects every record of the group.
  kit.Click(PPoint(40, (group_rect.top + group_rect.bottom) / 2), 2);
  ASSERT_TRUE(kit.window.Lock());
  EXPECT_TRUE(library.chords.FindRecord("Major 7th")->selected);
  EXPECT_TRUE(library.chords.FindRecord("Minor 7th")->selected);
  EXPECT_FALSE(library.chords.FindRecord("Major")->selected);
  std::vector<std::string> selected;
  // The index runs until a null record marks the end of the selection.
  for (int32_t i = 0; Record2* r = view->SelectedRecordAt(i); i++) selected.push_back(r->name);
  EXPECT_EQ(selected, (std::vector<std::string>{"Major 7th", "Minor 7th"}));

  // Collapsing a group row closes its node; the state survives a refresh.
  view->ListView()->SetItemExpanded(group, false);
  EXPECT_FALSE(library.chords.FindGroupNode("Sevenths")->open);
  // From here each node's own open flag decides, so the refresh has to show the state left by the
  // collapse.
  library.chords.SetGroupDisplayState(Database2::kGroupsRemembered);
  view->Refresh(nullptr, true);
  // The row is looked up again after each refresh, because a rebuild may replace the row objects.
  EXPECT_FALSE(view->GroupRow("Sevenths")->IsExpanded());
  view->ExpandAll();
  view->Refresh(nullptr, true);
  EXPECT_TRUE(view->GroupRow("Sevenths")->IsExpanded());
  // The same collapse can be asked for by message. HandleMessage returns true when it has taken
  // the message.
  PMessage collapse(DatabaseBrowserView::kCollapseAllCode);
  EXPECT_TRUE(view->HandleMessage(&collapse));
  EXPECT_FALSE(library.chords.FindGroupNode("Sevenths")->open);
  kit.window.Unlock();
}

TEST(DatabaseBrowserView, EmptiedDatabaseLeavesNoRecordBehind) {
  TempFolder folder;
  folder.Write("K/One.mvDRUM", "name=\"Tom\"; note=45; show=1;\r\n");
  folder.Write("K/Two.mvDRUM", "name=\"Tom\"; note=45; show=1;\r\n");
  DrumMapDatabase db(folder.path.c_str());
  ClickPointer pointer;
  ControlKit kit(400, 300);
  ASSERT_TRUE(kit.window.Lock());
  DatabaseBrowserView* view = ShowBrowser(kit, db);
  db.SetGroupDisplayState(Database2::kGroupsOpen);
  view->Refresh(nullptr, true);
  // This row pointer is kept over the emptying on purpose, to look at the row that stays in the
  // list.
  UIListItem* row = view->RecordRow(db.FindRecord("One"));
  ASSERT_NE(row, nullptr);
  PRect rect = view->ListView()->RowRect(row);
  // Unlike removing a single record, emptying does not rebuild the rows at once. The visible
  // records go to zero, and the old rows stay but must give up their record pointers.
  db.MakeEmpty();
  EXPECT_EQ(view->CountVisible(), 0);
  EXPECT_EQ(row->UserData(), nullptr);
  kit.window.Unlock();
  // A click on the stale row until the next rebuild selects no record.
  kit.ClearPosted();
  // Hits the place where the record's row was drawn. With no record attached, the click must
  // neither post a message nor leave a selection.
  kit.Click(PPoint(60, (rect.top + rect.bottom) / 2));
  EXPECT_TRUE(kit.Posted().empty());
  ASSERT_TRUE(kit.window.Lock());
  EXPECT_EQ(view->SelectedRecordAt(0), nullptr);
  kit.window.Unlock();
}
