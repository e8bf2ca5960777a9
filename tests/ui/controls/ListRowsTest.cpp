// The self-drawing rows, the image toggle, the drop target, and a drawn
// folder outline.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/app/PMessage.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "tests/ui/controls/ListTestSupport.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/detail/UIDropTarget.h"
#include "ui/controls/detail/UIFixedColorListItem.h"
#include "ui/controls/detail/UIImageToggle.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/detail/UIStyledTextListItem.h"
#include "ui/controls/UITextListItem.h"
#include "ui/controls/detail/UITextViewListItem.h"
#include "ui/controls/detail/UITwoTextListItem.h"

namespace fs = std::filesystem;

namespace {

// The default font's height. The measuring tests build their expected padding from it: 0.4 of it,
// floored, goes into a row's height, and 0.2 of it, floored, into the offset of its text.
float FontLine() {
  PFontRef font(PFontManager::DefaultFont());
  return float(font->GetHeight(nullptr, nullptr, nullptr));
}

// Lays the text out by itself, with no font named, so the expected height does not come from the
// row under test.
float TextHeightOf(const char* text) {
  PStyledText t(text);
  int32_t w = 0, h = 0;
  t.GetLayoutSize(&w, &h);
  return float(h);
}

float TextWidthOf(const char* text) {
  PStyledText t(text);
  int32_t w = 0, h = 0;
  t.GetLayoutSize(&w, &h);
  return float(w);
}

// Blending rounds each channel; one step either way is the same colour.
bool Near(uint32_t a, uint32_t b) {
  // Walks the four channels, alpha included, from the lowest byte up. 0xff00ff00 and 0xff01fe00
  // match, since no channel differs by more than one, while 0xff02ff00 already differs from the
  // first by two and fails.
  for (int shift = 0; shift < 32; shift += 8)
    if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 1) return false;
  return true;
}

}  // namespace

TEST(TextRows, MeasuringArrangements) {
  UseRealFonts();
  float l = FontLine(), h = TextHeightOf("Alpha");
  UITextListItem one("Alpha", nullptr);
  one.ComputePreferredSize();
  float w = 0, ph = 0;
  one.GetPreferredSize(&w, &ph);
  // With a font height of 15 and a text height of 15 this is 6 + 15 + 1 = 22, and the text offset
  // below is 3 + 1 = 4.
  EXPECT_EQ(ph, std::floor(0.4f * l) + h + 1);
  EXPECT_EQ(one.TextOffset(), std::floor(0.2f * l) + 1);
  EXPECT_EQ(w, TextWidthOf("Alpha"));

  UITextListItem stacked("Alpha", nullptr);
  // An offset of 0 puts the second text on its own line under the first.
  stacked.SetSecondText(0, "Beta", nullptr);
  stacked.ComputePreferredSize();
  stacked.GetPreferredSize(&w, &ph);
  float u = std::floor(0.4f * l) + h + 1;
  // The second line adds its own padding and height but is pulled up by 6 pixels. With the numbers
  // 15 and 15 again, u is 22, the full height is 22 + 6 + 15 + 1 - 6 = 38, and the second text
  // starts at 22 + 3 + 1 - 6 = 20.
  EXPECT_EQ(ph, u + std::floor(0.4f * l) + TextHeightOf("Beta") + 1 - 6);
  EXPECT_EQ(stacked.SecondTextOffset(), u + std::floor(0.2f * l) + 1 - 6);

  UITextListItem beside("Alpha", nullptr);
  // A positive offset keeps both texts on one line, so the height stays that of a single text. The
  // width runs to the end of the second text, 120 pixels plus its own width.
  beside.SetSecondText(120, "Beta", nullptr);
  beside.ComputePreferredSize();
  beside.GetPreferredSize(&w, &ph);
  EXPECT_EQ(ph, u);
  EXPECT_EQ(w, TextWidthOf("Beta") + 120);

  UITextListItem before("Alpha", nullptr);
  // With a negative offset the width is the first text plus 30 pixels. The measured width of the
  // second text does not enter into it.
  before.SetSecondText(-30, "Beta", nullptr);
  before.ComputePreferredSize();
  before.GetPreferredSize(&w, &ph);
  EXPECT_EQ(w, TextWidthOf("Alpha") + 30);
}

TEST(TextRows, SetTextKeepsTheLabelAndResizesARowInNoList) {
  UseRealFonts();
  UITextListItem row("first", nullptr);
  // These flags let the frame follow the measured text, which is what makes the frame width below
  // a test of SetText.
  row.SetFlags(row.Flags() | kViewWidthFollowsContent | kViewHeightFollowsContent);
  // A row in no list resizes itself only (it used to reach for its list).
  row.SetText("a much longer text");
  EXPECT_EQ(row.Frame().Width(), TextWidthOf("a much longer text"));
  EXPECT_EQ(row.Label(), PString("first"));
  ListScene s(0);
  s.Add("first");
  s.list->SetFilterText("fir");
  // Changes only the text that is drawn. The filter goes by the label, which still reads "first",
  // so the row stays shown under "fir" although "other" does not contain it.
  static_cast<UITextListItem*>(s.list->ItemAt(0))->SetText("other");
  s.list->SetFilterText("fir");
  EXPECT_TRUE(s.list->ItemAt(0)->IsShown());
}

// Rows made with their label in their own block behave as rows made apart:
// the same label, text and size; a new label or text replaces it; every way
// of deleting a row frees it whole (the sanitizers watch the blocks).
TEST(TextRows, RowsWithTheirLabelInTheirBlock) {
  UseRealFonts();
  struct Case {
    const char* text;
  };
  // The lengths cover an empty label, a single character, an ordinary name and one too long for a
  // string's inline storage.
  const std::vector<Case> cases = {
      {""}, {"a"}, {"file 000001.txt"}, {"a name longer than the inline room of a string, by far"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::unique_ptr<UITextListItem> apart(new UITextListItem(c.text, nullptr));
    // Make is compared with the plain constructor above: both must give the same frame for the
    // same text, and the unique_ptr deletes both in the ordinary way.
    std::unique_ptr<UITextListItem> joined(UITextListItem::Make(c.text, nullptr));
    EXPECT_STREQ(joined->LabelText(), c.text);
    EXPECT_STREQ(joined->Text(), c.text);
    EXPECT_EQ(joined->Frame(), apart->Frame());
    joined->SetText("changed");
    EXPECT_STREQ(joined->Text(), "changed");
    EXPECT_STREQ(joined->LabelText(), c.text);
    // The label is replaced twice, the second time by the original words, so both a replacement of
    // the first label and a replacement of a replacement are exercised.
    joined->SetLabel("relabelled");
    EXPECT_STREQ(joined->LabelText(), "relabelled");
    joined->SetLabel(c.text);
    EXPECT_STREQ(joined->LabelText(), c.text);
  }

  // In a list: removed, cleared, and deleted with the list.
  ListScene s(0);
  // An index of -1 appends. The list then reads parent, child 0 to child 19, kept, which is why
  // index 3 below holds "child 2".
  UIListItem* parent = s.list->AddTextItem("parent", -1, nullptr, nullptr);
  for (int i = 0; i < 20; i++)
    s.list->AddTextItem(("child " + std::to_string(i)).c_str(), -1, parent, nullptr);
  UIListItem* kept = s.list->AddTextItem("kept", -1, nullptr, nullptr);
  EXPECT_EQ(s.Labels().back(), "kept");
  EXPECT_EQ(s.Labels()[3], "child 2");
  // Index 1 is "child 0". Once it is gone "child 1" moves up into its place.
  s.list->RemoveItem(s.list->ItemAt(1), false);
  EXPECT_EQ(s.Labels()[1], "child 1");
  kept->SetLabel("relabelled in the list");
  // Passing true takes the whole subtree along, so the 19 children left go with their parent and
  // only the relabelled row remains.
  s.list->RemoveItem(parent, true);
  EXPECT_EQ(s.Labels(), std::vector<std::string>{"relabelled in the list"});
  s.list->AddTextItem("left for the list's end", -1, nullptr, nullptr);

  // A subclass made the ordinary way is freed the same way.
  class Tagged : public UITextListItem {
   public:
    Tagged() : UITextListItem("tagged", nullptr) {}
    int tag_value = 7;
  };
  // The list takes the row over and hands the same pointer back, so the cast to Tagged on the next
  // line is valid.
  UIListItem* tagged = s.list->InsertItem(new Tagged, -1, nullptr, false);
  EXPECT_EQ(static_cast<Tagged*>(tagged)->tag_value, 7);
  s.list->RemoveItem(tagged, false);
}

// Rows keep their label behind their own fields: every length, including
// those around the allocator's steps, reads back whole, survives a second
// text and colours (kept in the row's record) and frees with the row.
TEST(TextRows, LabelsOfEveryLengthInTheRowsBlock) {
  UseRealFonts();
  ListScene s(0);
  std::vector<std::string> labels;
  for (size_t length = 0; length <= 80; length++) {
    std::string label;
    // The step of 7 shares no factor with 26, so no letter repeats within 26 characters, and
    // adding the length gives neighbouring rows different first letters. Length 3 gives offsets 3,
    // 10 and 17, that is "dkr". A shifted or truncated label therefore shows up in the comparison.
    for (size_t i = 0; i < length; i++) label += char('a' + (i * 7 + length) % 26);
    labels.push_back(label);
    UIListItem* row = s.list->AddTextItem(label.c_str(), -1, nullptr, nullptr);
    // Every third row gets a second text and colours, so rows that need the extra record lie among
    // rows that do without it.
    if (length % 3 == 0) {
      auto* text_row = static_cast<UITextListItem*>(row);
      text_row->SetSecondText(40, "second", nullptr);
      text_row->SetTextColors(kRoleListTextOnSelection, kRoleListText);
    }
  }
  // Must hold before going on, because the loop below uses the row's index to look up its expected
  // label.
  ASSERT_EQ(s.Labels(), labels);
  for (int32_t i = 0; i < s.list->CountItems(); i++) {
    SCOPED_TRACE(i);
    auto* row = static_cast<UITextListItem*>(s.list->ItemAt(i));
    EXPECT_EQ(std::string(row->Text()), labels[size_t(i)]);
    // The row's index equals its label's length here, so the same modulus tells which rows were
    // given a second text.
    EXPECT_EQ(row->SecondText() != nullptr, i % 3 == 0);
    if (row->SecondText()) {
      EXPECT_STREQ(row->SecondText()->Text(), "second");
    }
  }
  // Made apart from a list, with the same lengths, and deleted at once.
  for (const std::string& label : labels) {
    std::unique_ptr<UITextListItem> row(UITextListItem::Make(label.c_str(), nullptr));
    row->SetSecondText(-10, label.c_str(), nullptr);
    EXPECT_EQ(std::string(row->LabelText()), label);
  }
}

// Each row's own state (user data, kind, modes, key, selection, expander
// words, a second text, a text other than its label, plain mode, depth) stays
// with it while rows are inserted before it, removed around it, sorted,
// filtered and moved; the list frees them all with itself.
TEST(TextRows, StateStaysWithItsRowThroughInsertsRemovalsSortingAndFilters) {
  UseRealFonts();
  auto scene = std::make_unique<ListScene>(0);
  UIListView* list = scene->list;
  // Static, so the words start at zero and are still there when the list and its rows are
  // destroyed.
  static int32_t bound[40];
  // The state each row gets, from its number.
  auto label_of = [](int n) {
    char text[16];
    std::snprintf(text, sizeof text, "row %02d", n);
    return std::string(text);
  };
  // The divisors overlap so that rows carry different mixes of state. Row 0 gets everything except
  // a kind, row 1 only user data and a kind, and row 30 a select mode, a key and a second text.
  // State that slips to a neighbouring row is then noticed.
  auto dress = [&](UITextListItem* row, int n) {
    row->SetUserData(reinterpret_cast<void*>(intptr_t(1000 + n)));
    if (n % 2) row->SetKind(n);
    if (n % 3 == 0) row->SetSelectMode(-2);
    // One is added so that row 0 also gets a mode other than the default 0.
    if (n % 4 == 0) row->SetDragMode(n + 1);
    // The key is a heap copy which the row takes over, as the second argument says, and frees with
    // itself. A literal or a temporary's buffer must not be passed this way.
    if (n % 5 == 0) row->SetKey(strdup(("key " + std::to_string(n)).c_str()), true);
    if (n % 6 == 0) row->SetSecondText(30, ("second " + std::to_string(n)).c_str(), nullptr);
    if (n % 7 == 0) row->SetText(("shown " + std::to_string(n)).c_str());
    if (n % 8 == 0) row->SetPlain(true);
    if (n % 9 == 0) row->BindExpanded(&bound[n]);
  };
  // Works out the row's number from its label and derives all the expected state from that, never
  // from the row's position. The same check therefore holds after any reordering.
  auto check = [&](UIListItem* base) {
    auto* row = static_cast<UITextListItem*>(base);
    std::string label = row->LabelText();
    // Skips the four characters of "row ". atoi reads decimal whatever the leading zero, so "row
    // 07" gives 7 and "row 08" gives 8.
    int n = std::atoi(label.c_str() + 4);
    SCOPED_TRACE(label);
    EXPECT_EQ(label, label_of(n));
    EXPECT_EQ(row->UserData(), reinterpret_cast<void*>(intptr_t(1000 + n)));
    EXPECT_EQ(row->Kind(), n % 2 ? n : 0);
    EXPECT_EQ(row->SelectMode(), n % 3 == 0 ? -2 : 0);
    EXPECT_EQ(row->DragMode(), n % 4 == 0 ? n + 1 : 0);
    if (n % 5 == 0)
      EXPECT_EQ(std::string(row->Key() ? row->Key() : ""), "key " + std::to_string(n));
    else
      EXPECT_EQ(row->Key(), nullptr);
    EXPECT_EQ(row->SecondText() != nullptr, n % 6 == 0);
    EXPECT_EQ(std::string(row->Text()), n % 7 == 0 ? "shown " + std::to_string(n) : label);
    // Only rows 1, 11, 21 and 31 were selected.
    EXPECT_EQ(row->IsSelected(), n % 10 == 1);
    EXPECT_EQ(row->Depth(), n >= 30 ? 1u : 0u);
  };
  UIListItem* parent = nullptr;
  // Rows are appended in order and the children come right after row 29, the last row at the top
  // level, so at this stage a row's index is also its number.
  for (int n = 0; n < 40; n++) {
    // Rows 30 and up are children of row 29.
    UIListItem* row =
        list->AddTextItem(label_of(n).c_str(), -1, n >= 30 ? parent : nullptr, nullptr);
    if (n == 29) parent = row;
    dress(static_cast<UITextListItem*>(row), n);
  }
  // Selects by index, which works only before the rows are moved about.
  for (int n = 1; n < 40; n += 10) list->ItemAt(n)->Select();
  auto check_all = [&](const char* step) {
    SCOPED_TRACE(step);
    for (int32_t i = 0; i < list->CountItems(); i++) {
      // Looking a row up must give back the index it was fetched from, so a stale position is
      // caught along with stale state.
      EXPECT_EQ(list->IndexOf(list->ItemAt(i)), i);
      check(list->ItemAt(i));
    }
  };
  check_all("made");
  // Rows added before and between the others, then removed again.
  std::vector<UIListItem*> extra;
  // The second insertion at 0 goes in front of the first one, so existing rows are shifted by
  // different amounts.
  for (int32_t at : {0, 5, 17, 0})
    extra.push_back(
        list->AddTextItem(("extra " + std::to_string(at)).c_str(), at, nullptr, nullptr));
  for (UIListItem* row : extra) row->SetKind(99);
  // The extra rows must be gone before check_all runs, as check expects every label to have the
  // form "row NN".
  for (UIListItem* row : extra) list->RemoveItem(row, false);
  check_all("inserted and removed");
  // The higher index goes first, so that removing it does not shift the lower one. These are rows
  // 12 and 3, neither of which has children, and 38 rows remain.
  list->RemoveItem(list->ItemAt(12), false);
  list->RemoveItem(list->ItemAt(3), false);
  check_all("two removed");
  list->SortItems([](UIListItem* const* a, UIListItem* const* b) {
    // The negated comparison sorts the labels in descending order, the reverse of how the rows
    // were made, so rows really do change places.
    return -std::strcmp((*a)->LabelText(), (*b)->LabelText());
  });
  check_all("sorted");
  // Rows 20 to 29 have "row 2" in their label. The test asks only that some rows are shown and
  // some hidden, then that hidden rows have kept their state as well.
  list->SetFilterText("row 2");
  int32_t shown = 0;
  for (int32_t i = 0; i < list->CountItems(); i++) shown += list->ItemAt(i)->IsShown() ? 1 : 0;
  EXPECT_GT(shown, 0);
  EXPECT_LT(shown, list->CountItems());
  check_all("filtered");
  list->SetFilterText("");
  PList moved;
  // Takes the last row and the third one and moves them together to the front.
  moved.AddItem(list->ItemAt(list->CountItems() - 1));
  moved.AddItem(list->ItemAt(2));
  list->MoveItems(&moved, 0, false);
  check_all("moved");
  bound[9] = 5;
  list->ItemAt(0)->SetExpanded(false);
  // The list frees every row, its record and its key (the sanitizers watch).
  scene.reset();
}

// A row in a list keeps only its text's measured height: it is measured
// again when the font's size changes, for every text the row may hold.
TEST(TextRows, HeightsAreMeasuredAgainWhenTheFontSizeChanges) {
  UseRealFonts();
  ListScene s(0);
  PFontRef font(PFontManager::FontByName(nullptr, 0, 13.25f, 0));
  ASSERT_TRUE(font);
  // Kept so that the SetSize calls below change the size and pass the width back as it was.
  const float width = font->Width();
  struct Case {
    const char* text;
  };
  const Case cases[] = {{"Alpha"}, {""}, {"Two\nlines"}, {"日本 and Latin"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto* row = static_cast<UITextListItem*>(s.list->AddTextItem(c.text, -1, nullptr, font.Get()));
    // Measures a fresh text with the font as it stands at the time of the call, so it follows each
    // SetSize and can be compared with the row at either size.
    auto expected = [&] {
      PStyledText text(c.text, font.Get());
      int32_t w = 0, h = 0;
      text.GetLayoutSize(&w, &h);
      return std::floor(0.4f * float(font->GetHeight(nullptr, nullptr, nullptr))) + float(h) + 1;
    };
    auto measured = [&] {
      row->ComputePreferredSize();
      float w = 0, h = 0;
      row->GetPreferredSize(&w, &h);
      return h;
    };
    const float small = measured();
    EXPECT_EQ(small, expected());
    // Doubles the size behind the row's back: nothing is called on the row itself, so it has to
    // notice the change when it is next measured.
    font->SetSize(26.5f, width);
    const float big = measured();
    EXPECT_EQ(big, expected());
    // The empty text is compared with expected() only. Strict growth is asked just of rows that
    // have something to draw.
    if (*c.text) {
      EXPECT_GT(big, small);
    }
    // Going back must give the first height again. It also resets the font, which all the cases
    // share, for the next round.
    font->SetSize(13.25f, width);
    EXPECT_EQ(measured(), small);
    // A new text is measured at once, whatever was measured before.
    row->SetText("Other text");
    PStyledText other("Other text", font.Get());
    int32_t ow = 0, oh = 0;
    other.GetLayoutSize(&ow, &oh);
    row->ComputePreferredSize();
    float pw = 0, ph = 0;
    row->GetPreferredSize(&pw, &ph);
    EXPECT_EQ(ph,
              std::floor(0.4f * float(font->GetHeight(nullptr, nullptr, nullptr))) + float(oh) + 1);
  }
}

// A parent's count of children follows every way of adding and removing
// them, and a row whose children are all gone draws no expander.
TEST(TextRows, ChildCountsFollowAddsAndRemovals) {
  ListScene s(0);
  UIListItem* a = s.Add("a");
  UIListItem* b = s.Add("b");
  EXPECT_EQ(a->ChildCount(), 0);
  std::vector<UIListItem*> children;
  for (int i = 0; i < 5; i++) children.push_back(s.Add(("a" + std::to_string(i)).c_str(), a));
  // Counts for its direct parent only: children[0] gains one while a stays at five.
  UIListItem* grandchild = s.Add("a0x", children[0]);
  EXPECT_EQ(a->ChildCount(), 5);
  EXPECT_EQ(children[0]->ChildCount(), 1);
  EXPECT_EQ(b->ChildCount(), 0);
  s.list->RemoveItem(grandchild, false);
  EXPECT_EQ(children[0]->ChildCount(), 0);
  s.list->RemoveItem(children[1], false);
  s.list->RemoveItem(children[4], true);
  // Five children less the two just removed. The count is the same whether a childless row is
  // removed with its subtree or without.
  EXPECT_EQ(a->ChildCount(), 3);
  s.Add("a5", a, 0);
  EXPECT_EQ(a->ChildCount(), 4);
  // Goes from the end, because a removal shifts the rows behind it and a forward loop would skip
  // the one that moves into the gap.
  for (int32_t i = s.list->CountItems() - 1; i >= 0; i--)
    if (s.list->ItemAt(i)->Parent() == a) s.list->RemoveItem(s.list->ItemAt(i), false);
  EXPECT_EQ(a->ChildCount(), 0);
  EXPECT_EQ(s.Labels(), (std::vector<std::string>{"a", "b"}));
}

// Rows nested deeper than a byte counts keep their depth and subtree.
TEST(TextRows, DeepOutlines) {
  ListScene s(0);
  UIListItem* row = nullptr;
  // Each row becomes the child of the one before, so a row's depth equals its index, from 0 to
  // 299.
  for (int level = 0; level < 300; level++)
    row = s.list->AddTextItem(("level " + std::to_string(level)).c_str(), -1, row, nullptr);
  EXPECT_EQ(row->Depth(), 299u);
  EXPECT_EQ(s.list->ItemAt(299), row);
  // The step from 255 to 256 is where a depth kept in one byte would wrap to 0.
  EXPECT_EQ(s.list->FirstChildOf(s.list->ItemAt(255))->Depth(), 256u);
  // Everything from row 100 down is one chain, so 200 rows go and the 100 above it stay.
  s.list->RemoveItem(s.list->ItemAt(100), true);
  EXPECT_EQ(s.list->CountItems(), 100);
}

// A row keeps one copy of its text and measures it afresh whenever the
// text, its plain mode or its font changes.
TEST(TextRows, TextPlainModeAndFontChangesAreMeasured) {
  UseRealFonts();
  PFontRef big(PFontManager::BoldFont());
  struct Case {
    const char* made;
    const char* set;  // null: keep the text
    bool plain;
    bool big_font;
  } cases[] = {
      {"first", "second", false, false},          {"first", "first", false, false},
      {"[b]bold[/b] name", nullptr, true, false}, {"[b]bold[/b] name", nullptr, false, false},
      {"plain name", nullptr, false, true},       {"[x] tag", "other [y] tag", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.made);
    UITextListItem row(c.made, nullptr);
    row.SetFlags(row.Flags() | kViewWidthFollowsContent | kViewHeightFollowsContent);
    if (c.set) row.SetText(c.set);
    row.SetPlain(c.plain);
    if (c.big_font) row.SetFont(big.Get());
    // The text the row should now show. The label stays as the row was made, even where SetText
    // was called.
    const char* text = c.set ? c.set : c.made;
    EXPECT_STREQ(row.Text(), text);
    EXPECT_EQ(row.Label(), PString(c.made));
    // Measured with the same text, plain mode and font as the row. A row that kept a width from
    // before any of these changes would disagree.
    PStyledText expected(text, c.big_font ? big.Get() : nullptr);
    expected.SetPlain(c.plain);
    int32_t w = 0, h = 0;
    expected.GetLayoutSize(&w, &h);
    row.ComputePreferredSize();
    float pw = 0, ph = 0;
    row.GetPreferredSize(&pw, &ph);
    EXPECT_EQ(pw, float(w));
  }
}

TEST(TextRows, ColoursAndHelp) {
  UseRealFonts();
  // The frame is narrow enough to cut off the second row's text, while the first one's fits. The
  // help checks at the end depend on that.
  ListScene s(kListAlternateShading, true, PRect(10, 10, 90, 160));
  auto* a = static_cast<UITextListItem*>(s.Add("short"));
  auto* b = static_cast<UITextListItem*>(s.Add("a text far too wide for this narrow list"));
  s.list->LayoutItems(true);
  a->SetBackgroundColors(int32_t(0xff102030), int32_t(0xff405060));
  b->SetBackgroundColors(int32_t(0xff102030), int32_t(0xff405060));
  b->SetSecondTextColors(0, int32_t(0xff0000ff));
  s.window.InvalidateAll();
  s.window.Render();
  PRect rb = b->Frame();
  // b is odd: its background has the shade blended over it.
  EXPECT_EQ(s.window.Pixel(int32_t(rb.right) - 2, int32_t(rb.top) + 1),
            BlendColors(0xff102030, 0x20808080));
  b->Select();
  s.window.Render();
  // A selected row takes its second background colour as it is, with no shade blended in, although
  // b is an odd row.
  EXPECT_EQ(s.window.Pixel(int32_t(rb.right) - 2, int32_t(rb.top) + 1), 0xff405060u);
  // Help gives the full text of a row that is cut off. For the short row, which can be read whole,
  // no text is expected, whether null or empty.
  b->HelpRequested(PPoint());
  EXPECT_STREQ(b->HelpText(), "a text far too wide for this narrow list");
  a->HelpRequested(PPoint());
  EXPECT_TRUE(a->HelpText() == nullptr || a->HelpText()[0] == 0);
}

TEST(TextRows, StyledRowWithDetailView) {
  UseRealFonts();
  ListScene s(0);
  auto* row = new UIStyledTextListItem("styled", nullptr, int32_t(0xff000000));
  s.list->InsertItem(row, -1, nullptr, false);
  UIView* detail = new UIView(PRect(0, 0, 50, 40), "detail", kViewDraws, 50, 50, 40, 40, 0, 0);
  row->SetDetailView(detail);
  float block = row->TextBlockHeight();
  // The row grows by the height of the detail view, 40, and the view begins exactly where the text
  // block ends.
  EXPECT_EQ(row->Frame().Height(), block + 40);
  EXPECT_EQ(detail->Frame().top - row->Frame().top, block);
}

TEST(RowVariants, TwoTextsFixedColoursAndEmbeddedViews) {
  UseRealFonts();
  float l = FontLine(), h = TextHeightOf("one");
  UITwoTextListItem second_line("one", "two", 0.5f);
  second_line.ComputePreferredSize();
  float w, ph;
  second_line.GetPreferredSize(&w, &ph);
  // A factor of 0.5 puts the second text on a line below. With font and text heights of 15 the row
  // is 6 + 15 + 1 + 15 = 37 high and the second line starts at 6 + 15 + 1 - 2 = 20. With a factor
  // of 1, below, both texts share one line and the height is 22.
  EXPECT_EQ(ph, std::floor(0.4f * l) + h + 1 + h);
  EXPECT_EQ(second_line.SecondLineOffset(), std::floor(0.4f * l) + h + 1 - 2);
  UITwoTextListItem same_line("one", "two", 1);
  same_line.ComputePreferredSize();
  same_line.GetPreferredSize(&w, &ph);
  EXPECT_EQ(ph, std::floor(0.4f * l) + h + 1);

  // The caller's bitmap stays the caller's; the row frees its own copy.
  PBitmap mine;
  mine.Create(PRect(0, 0, 8, 30), 4);
  mine.SetPixel(0, 0, 0xff00ff00);
  auto* fixed = new UIFixedColorListItem("fixed", nullptr, false, 0);
  fixed->SetImage(&mine, false, 0);
  // Starts as false, so the true expected below can only have come from Image.
  bool owned = false;
  PBitmap* copy = fixed->Image(&owned, nullptr);
  EXPECT_TRUE(owned);
  EXPECT_NE(copy, &mine);
  EXPECT_EQ(copy->PixelAt(0, 0), 0xff00ff00u);
  fixed->ComputePreferredSize();
  fixed->GetPreferredSize(&w, &ph);
  // The image is 30 pixels high, and the row must leave at least 2 more around it.
  EXPECT_GE(ph, 32);

  ListScene s(0);
  s.list->InsertItem(fixed, -1, nullptr, false);
  fixed->SetColors(0xff000000, 0xffffffff, 0xffeeeeee, 0xff223344);
  s.list->LayoutItems(true);
  // Scrolled out of view it still draws (it makes no visibility test).
  PBitmap canvas;
  canvas.Create(PRect(0, 0, 400, 300), 4);
  // Filled with white first, so that the colours found later must have been drawn by the row.
  FillRect(canvas, canvas.Frame(), 0, 0xffffffff);
  fixed->Select();
  fixed->Draw(canvas);
  PRect r = s.list->RowRect(fixed);
  // The last of the four colours is the background of a selected row. The sample lies near the
  // right edge, clear of the image and the label.
  EXPECT_EQ(canvas.PixelAt(int32_t(r.right) - 2, int32_t(r.top) + 1), 0xff223344u);
  // The image sits one pixel below the row's top with placement 0.
  float indent = s.list->BaseIndent();
  // Compared with Near because the image may pass through blending, which can shift a channel by
  // one.
  EXPECT_TRUE(Near(canvas.PixelAt(int32_t(r.left + indent), int32_t(r.top) + 1), 0xff00ff00u));

  UIView* icon = new UIView(PRect(0, 0, 16, 16), "icon", kViewDraws, 16, 16, 16, 16, 0, 0);
  auto* with_view = new UITextViewListItem("viewed", icon);
  auto* without = new UITextViewListItem("plain", nullptr);
  s.list->InsertItem(with_view, -1, nullptr, false);
  s.list->InsertItem(without, -1, nullptr, false);
  s.list->LayoutItems(true);
  s.window.InvalidateAll();
  s.window.Render();
  float line = PFontManager::LineHeight(nullptr, nullptr);
  EXPECT_EQ(icon->Frame().left, s.list->Frame().left + indent);
  EXPECT_GE(with_view->Frame().Height(), line);
  // The embedded view's allowance depends on the line height. A text 40 wide and a line of 15 give
  // 40 + 30 + 10 = 80.
  EXPECT_EQ(with_view->MinimumWidth(), TextWidthOf("viewed") + 2 * line + 10);
}

TEST(ImageToggle, ShowsAndHidesItsTarget) {
  UseRealFonts();
  TestWindow window(200, 100);
  UIView* root = new UIView(PRect(0, 0, 200, 100), "root", kViewDraws, 1, 6000, 1, 6000, 0, 0);
  window.SetRootView(root, false, true, false);
  UIView* target = new UIView(PRect(0, 40, 100, 60), "target", kViewDraws, 1, 6000, 1, 6000, 0, 0);
  // Neither 0 nor 1, so any write by the toggle is visible.
  int32_t state = -1;
  auto* toggle = new UIImageToggle(target, true, &state, nullptr);
  root->AddChild(target);
  root->AddChild(toggle);
  toggle->MoveTo(PPoint(10, 10), false);
  float s = PFontManager::TextHeight(nullptr);
  toggle->ResizeTo(s, s, false);
  EXPECT_EQ(target->HideCount(), 0);  // construction leaves the target alone
  EXPECT_EQ(state, -1);
  toggle->SetExpanded(true);  // unchanged: nothing written
  EXPECT_EQ(state, -1);
  // A click on the very corner falls in the margin and must leave the toggle expanded. The next
  // click, at the centre, counts.
  toggle->MouseDown(PPoint(10, 10), 1, 1, 0);  // within 2 pixels of the edge
  EXPECT_TRUE(toggle->IsExpanded());
  toggle->MouseDown(PPoint(10 + s / 2, 10 + s / 2), 1, 1, 0);
  EXPECT_FALSE(toggle->IsExpanded());
  EXPECT_EQ(state, 0);
  // Collapsing hides the target and writes 0 to the bound word. Expanding again writes 1 and must
  // bring the hide count back to exactly 0, so hides and shows are balanced.
  EXPECT_GT(target->HideCount(), 0);
  toggle->SetExpanded(true);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(target->HideCount(), 0);
  window.InvalidateAll();
  window.Render();
  window.SavePng("image_toggle");
}

TEST(DropTarget, FaceFollowsTheDrag) {
  UseRealFonts();
  ColorManager::Init(nullptr, nullptr);
  TestWindow window(200, 100);
  UIView* root = new UIView(PRect(0, 0, 200, 100), "root", kViewDraws, 1, 6000, 1, 6000, 0, 0);
  window.SetRootView(root, false, true, false);
  auto* target = new UIDropTarget("Drop here", 0, FrameworkTag("abcd"), 0, kFileDropCode);
  // The accepted codes form a list that ends with a zero, here after the two given to the
  // constructor.
  EXPECT_EQ(target->AcceptedDropCodes()[0], FrameworkTag("abcd"));
  EXPECT_EQ(target->AcceptedDropCodes()[1], kFileDropCode);
  EXPECT_EQ(target->AcceptedDropCodes()[2], 0u);
  EXPECT_STREQ(target->HelpText(), "Drop Target");
  root->AddChild(target);
  target->MoveTo(PPoint(20, 20), false);
  target->ResizeTo(120, 40, false);
  int dropped = 0;
  target->SetDropHandler([&](UIView*, PMessage*) { dropped++; });
  // Redraws, then names the face by the first pixel that comes near one of the three known
  // colours. It returns the constant instead of the pixel, so callers can compare exactly, and 0
  // if the patch holds none of them.
  auto face = [&] {
    window.InvalidateAll();
    window.Render();
    // Sample every pixel of a small patch: the stipple leaves gaps.
    for (int y = 22; y < 30; y++)
      for (int x = 22; x < 30; x++) {
        uint32_t p = window.Pixel(x, y);
        for (uint32_t c :
             {UIDropTarget::kIdleColor, UIDropTarget::kAcceptColor, UIDropTarget::kRefuseColor})
          if (Near(p, c)) return c;
      }
    return 0u;
  };
  EXPECT_EQ(face(), UIDropTarget::kIdleColor);
  PMessage other(FrameworkTag("zzzz"));
  // The target does not accept this code, so hovering with it shows the refusing face. The file
  // message below carries an accepted one.
  target->MouseMoved(PPoint(30, 30), 2, &other);
  EXPECT_EQ(face(), UIDropTarget::kRefuseColor);
  PMessage files(kFileDropCode);
  target->MouseMoved(PPoint(30, 30), 3, &files);
  target->MouseMoved(PPoint(30, 30), 2, &files);
  EXPECT_EQ(face(), UIDropTarget::kAcceptColor);
  window.SavePng("drop_target_accepting");
  // A drop both calls the handler and ends the hovering state, so the face is idle again without a
  // further mouse move.
  target->MessageDropped(PPoint(30, 30), &files);
  EXPECT_EQ(face(), UIDropTarget::kIdleColor);
  EXPECT_EQ(dropped, 1);

  // The icon form switches on a click and tells of its end.
  std::vector<int> calls;
  {
    UIDropTarget icon(kFileDropCode);
    icon.on_function = [&](UIDropTarget*) { calls.push_back(1); };
    icon.off_function = [&](UIDropTarget*, bool by_user) { calls.push_back(by_user ? 2 : 3); };
    icon.MouseDown(PPoint(), 1, 1, 0);
    icon.SetOn(1);  // unchanged
    EXPECT_EQ(icon.IsOn(), 1);
  }
  // The click gives the 1 and the end of the icon's life the 3. Setting the state it already had
  // adds nothing in between.
  EXPECT_EQ(calls, (std::vector<int>{1, 3}));
  ColorManager::Shutdown(nullptr);
}

// A folder outline of a real folder tree: expanders, a selection, a
// collapsed folder, then the same tree filtered.
TEST(ListSnapshot, FolderOutline) {
  UseRealFonts();
  ColorManager::Init(nullptr, nullptr);
  // The process id keeps test runs going on at the same time out of each other's folders.
  // Leftovers under the same name are removed before the tree is made.
  fs::path base = fs::temp_directory_path() / ("quorl_outline_" + std::to_string(getpid()));
  fs::remove_all(base);
  for (const char* dir : {"Documents/Work/Reports", "Documents/Letters", "Music/abc Albums",
                          "Music/Singles", "Photos/2025", "Photos/abc trip"})
    fs::create_directories(base / dir);
  // The stream is a temporary, so the file is written and closed by the end of the statement.
  std::ofstream(base / "Documents/Work/Reports/abc summary.txt") << "x";
  std::ofstream(base / "notes.txt") << "x";
  {
    ListScene s(kListAlternateShading, true, PRect(0, 0, 300, 300));
    // A std::function rather than a plain lambda, because it calls itself for each subfolder. Rows
    // are appended right after their parent, which gives the list in outline order.
    std::function<void(const fs::path&, UIListItem*)> add = [&](const fs::path& dir,
                                                                UIListItem* parent) {
      std::vector<fs::path> entries;
      for (const auto& e : fs::directory_iterator(dir)) entries.push_back(e.path());
      // The directory iterator promises no order, and both the index of a folder's first child and
      // the expected labels depend on one.
      std::sort(entries.begin(), entries.end());
      for (const fs::path& p : entries) {
        UIListItem* row = s.list->AddTextItem(p.filename().c_str(), -1, parent, nullptr);
        if (fs::is_directory(p)) {
          row->SetExpandable(true);
          add(p, row);
        }
      }
    };
    // Layout is switched off while the tree is filled and on again before anything is measured or
    // drawn.
    s.list->SetLayoutEnabled(false);
    add(base, nullptr);
    s.list->SetLayoutEnabled(true);
    int32_t photos = -1, music = -1;
    for (int32_t i = 0; i < s.list->CountItems(); i++) {
      if (s.list->ItemAt(i)->Label() == PString("Photos")) photos = i;
      if (s.list->ItemAt(i)->Label() == PString("Music")) music = i;
    }
    ASSERT_GE(photos, 0);
    s.list->CollapseIndex(photos);
    s.list->SelectItem(s.list->ItemAt(music), false, true, false, false);
    s.window.InvalidateAll();
    s.window.Render();
    s.window.SavePng("list_folder_outline");
    PRect m = s.list->RowRect(s.list->ItemAt(music));
    EXPECT_EQ(s.window.Pixel(int32_t(m.right) - 3, int32_t(m.top) + 1), ResolveColorWord(0xf70000));
    // The row after "Photos" is its first child, "2025", which the collapse must hide.
    EXPECT_FALSE(s.list->ItemAt(photos + 1)->IsShown());

    s.list->SetFilterText("abc");
    s.window.InvalidateAll();
    s.window.Render();
    s.window.SavePng("list_folder_outline_filtered");
    // Matching rows bring their ancestors with them, so "Reports" appears although only the file
    // inside it matches. "abc trip" is shown even though "Photos" was collapsed, while "Letters",
    // "Singles", "2025" and "notes.txt" drop out.
    EXPECT_EQ(ShownLabels(s.list),
              (std::vector<std::string>{"Documents", "Work", "Reports", "abc summary.txt", "Music",
                                        "abc Albums", "Photos", "abc trip"}));
  }
  ColorManager::Shutdown(nullptr);
  fs::remove_all(base);
}
