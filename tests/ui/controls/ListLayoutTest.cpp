// The list's layout, filter, scrolling, position queries and row reports.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/ui/controls/ListTestSupport.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UITextListItem.h"

using Strings = std::vector<std::string>;

TEST(ListFilter, KeepsAncestorsOfMatchesAlsoUnderCollapsedOnes) {
  ListScene s(0);
  UIListItem* docs = s.Add("Documents");
  UIListItem* work = s.Add("Work", docs);
  s.Add("ABC report", work);
  s.Add("notes", work);
  UIListItem* music = s.Add("Music");
  s.Add("abc song", music);
  s.Add("Photos");
  s.list->SetItemExpanded(work, false);
  s.list->SetItemExpanded(music, false);
  EXPECT_EQ(ShownLabels(s.list), (Strings{"Documents", "Work", "Music", "Photos"}));
  s.list->SetFilterText("abc");
  EXPECT_EQ(ShownLabels(s.list), (Strings{"Documents", "Work", "ABC report", "Music", "abc song"}));
  EXPECT_TRUE(work->IsExpanded());
  // A child of a collapsed row stays hidden even when it matches.
  s.list->SetItemExpanded(work, false);
  EXPECT_EQ(ShownLabels(s.list), (Strings{"Music", "abc song"}));
  s.list->SetFilterText("");
  EXPECT_EQ(ShownLabels(s.list), (Strings{"Documents", "Work", "Music", "abc song", "Photos"}));
  // Hidden rows keep their views; they only carry a hide count.
  EXPECT_EQ(s.list->CountChildren(), 7);
}

TEST(ListLayout, PlacesRowsInOneColumn) {
  ListScene s(kListAlternateShading);
  UIListItem* a = s.Add("a");
  UIListItem* b = s.Add("b");
  UIListItem* c = s.Add("c", b);
  s.list->LayoutItems(true);
  float spacing = s.list->RowSpacing();
  PRect ra = a->Frame(), rb = b->Frame(), rc = c->Frame();
  EXPECT_EQ(ra.top, 10);
  EXPECT_EQ(ra.left, 10);
  EXPECT_EQ(ra.Width(), 200);
  EXPECT_EQ(rb.top, ra.bottom + spacing);
  EXPECT_EQ(rc.top, rb.bottom + spacing);
  EXPECT_FALSE(a->IsOdd());
  EXPECT_TRUE(b->IsOdd());
  PRect range;
  s.list->GetScrollRange(&range, nullptr, nullptr);
  EXPECT_EQ(range.bottom, rc.bottom - ra.top);
  EXPECT_EQ(range.right, 200);
  // A fixed row width fixes the rows and the scrollable width.
  s.list->SetRowWidth(500);
  s.list->LayoutItems(true);
  s.list->GetScrollRange(&range, nullptr, nullptr);
  EXPECT_EQ(range.right, 500);
  EXPECT_EQ(a->Frame().Width(), 500);
  // A flat list neither indents nor spaces, whatever it is told.
  ListScene flat(kListFlat);
  UIListItem* f1 = flat.Add("1");
  UIListItem* f2 = flat.Add("2");
  flat.list->SetMetrics(20, 20, 7);
  float base, per, gap;
  flat.list->GetMetrics(&base, &per, &gap);
  EXPECT_EQ(base + per + gap, 0);
  EXPECT_EQ(f2->Frame().top, f1->Frame().bottom);
}

TEST(ListLayout, WrappedViewsAreIndentedByDepth) {
  ListScene s(0);
  UIView* va = new UIView(PRect(0, 0, 50, 18), "a", kViewDraws, 1, 6000, 18, 18, 0, 0);
  UIView* vb = new UIView(PRect(0, 0, 50, 18), "b", kViewDraws, 1, 6000, 18, 18, 0, 0);
  UIListItem* a = s.list->AddViewItem(va, -1, nullptr);
  s.list->AddViewItem(vb, -1, a);
  s.list->LayoutItems(true);
  float base, per;
  s.list->GetMetrics(&base, &per, nullptr);
  EXPECT_EQ(va->Frame().left, 10 + base);
  EXPECT_EQ(vb->Frame().left, 10 + base + per);
  EXPECT_EQ(vb->Frame().right, 210);
  // A press on a wrapped view that takes no mouse selects its row.
  s.list->MouseDown(PPoint(vb->Frame().left + 5, vb->Frame().top + 5), 1, 1, 0);
  EXPECT_TRUE(s.list->ItemAt(1)->IsSelected());
  s.list->RemoveView(va);
  EXPECT_EQ(s.list->CountItems(), 1);
}

TEST(ListScroll, ScrollToItemModesAndQueries) {
  ListScene s(0);
  std::vector<UIListItem*> rows;
  for (int i = 0; i < 40; i++) rows.push_back(s.Add(("row " + std::to_string(i)).c_str()));
  s.list->LayoutItems(true);
  PRect frame = s.list->Frame();
  s.list->ScrollToItem(rows[20], 1);
  EXPECT_EQ(s.list->RowRect(rows[20]).top, frame.top);
  EXPECT_EQ(rows[20]->Frame().top, frame.top);
  EXPECT_EQ(s.list->FirstRowInView(), 20);
  s.list->ScrollToItem(rows[39], 2);
  EXPECT_EQ(rows[39]->Frame().bottom, frame.bottom);
  EXPECT_TRUE(s.list->IsRowFullyVisible(39));
  EXPECT_EQ(s.list->LastRowInView(), 39);
  s.list->ScrollToItem(rows[20], 0);
  float fraction = 0;
  int32_t centre = s.list->RowAtCentre(&fraction);
  EXPECT_EQ(centre, 20);
  EXPECT_GE(fraction, 0);
  PRect r20 = rows[20]->Frame();
  EXPECT_EQ(s.list->RowAt(PPoint(50, r20.top + 1)), 20);
  EXPECT_EQ(s.list->RowAtY(r20.bottom), 20);             // the spacing below counts
  EXPECT_EQ(s.list->RowAt(PPoint(5, r20.top + 1)), -1);  // left of the list
  // Rows out of view never stand inside the list's frame.
  for (int32_t i = 0; i < 40; i++) {
    PRect f = rows[size_t(i)]->Frame();
    bool inside = f.bottom > frame.top && f.top < frame.bottom;
    if (inside) {
      EXPECT_EQ(f, s.list->RowRect(rows[size_t(i)])) << i;
    }
  }
}

TEST(ListScroll, RemovalClampsTheOffsetInTheSameLayout) {
  ListScene s(0);
  std::vector<UIListItem*> rows;
  for (int i = 0; i < 40; i++) rows.push_back(s.Add(std::to_string(i).c_str()));
  s.list->LayoutItems(true);
  s.list->ScrollToItem(rows[39], 2);
  for (int i = 39; i >= 10; i--) s.list->RemoveItem(rows[size_t(i)], false);
  s.list->LayoutItems(true);
  PRect range;
  s.list->GetScrollRange(&range, nullptr, nullptr);
  float expected = std::max(0.0f, range.bottom - s.list->Frame().Height());
  EXPECT_EQ(s.list->ScrollOffset().y, expected);
  EXPECT_EQ(s.list->RowRect(rows[0]).top, s.list->Frame().top - expected);
}

TEST(ListScroll, RowsAreReportedOnceWhenFirstShown) {
  ListScene s(kListReportsShown);
  std::vector<int32_t> reported;
  s.list->row_first_shown = [&](UIListView*, int32_t index) { reported.push_back(index); };
  std::vector<UIListItem*> rows;
  s.list->SetLayoutEnabled(false);
  for (int i = 0; i < 30; i++) rows.push_back(s.Add(std::to_string(i).c_str()));
  s.list->SetLayoutEnabled(true);
  size_t first = reported.size();
  ASSERT_GT(first, 0u);
  EXPECT_EQ(reported.front(), 0);
  s.list->ScrollToItem(rows[29], 2);
  EXPECT_EQ(reported.back(), 29);
  size_t after = reported.size();
  s.list->ScrollToItem(rows[0], 1);
  s.list->ScrollToItem(rows[29], 2);
  EXPECT_EQ(reported.size(), after);
  std::vector<int32_t> sorted = reported;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end());
}

TEST(ListLayout, PreferredSizeFollowsFlags) {
  ListScene s(kListWidthFromFirstRow);
  UIView* v = new UIView(PRect(0, 0, 70, 20), "v", kViewDraws, 70, 70, 20, 20, 0, 0);
  s.list->AddViewItem(v, -1, nullptr);
  s.list->UpdateSizeLimits();
  float w = 0, h = 0;
  s.list->GetPreferredSize(&w, &h);
  EXPECT_EQ(w, 70);
  EXPECT_EQ(h, 1);  // the initial height until a preferred size exists
  s.list->UpdateSizeLimits();
  s.list->GetPreferredSize(&w, &h);
  EXPECT_EQ(h, 150);
}

namespace {

struct RowPlace {
  PRect rect;
  bool odd;
  bool operator==(const RowPlace& o) const { return rect == o.rect && odd == o.odd; }
};

std::vector<RowPlace> Places(UIListView* list) {
  std::vector<RowPlace> out;
  for (int32_t i = 0; i < list->CountItems(); i++) {
    UIListItem* row = list->ItemAt(i);
    out.push_back({list->RowRect(row), row->IsOdd()});
  }
  return out;
}

}  // namespace

// Row by row filling, and single insertions and removals, lay out what
// follows the change once, before the next query; the places match a full
// layout's. A layout of every row per change (quadratic filling) shows as
// millions of visits here.
TEST(ListLayout, ChangesLayOutWhatFollowsThemOnce) {
  constexpr int32_t kRows = 2000;
  ListScene s(kListAlternateShading);
  std::vector<UIListItem*> parents;
  for (int32_t i = 0; i < kRows; i++) {
    if (i % 100 == 0)
      parents.push_back(s.Add(("folder " + std::to_string(i)).c_str()));
    else
      s.Add(("file " + std::to_string(i)).c_str(), parents.back());
  }
  EXPECT_EQ(s.list->FirstRowInView(), 0);
  EXPECT_LE(s.list->LayoutRowVisits(), 2u * kRows);
  s.list->SetItemExpanded(parents[3], false);  // hidden rows in the middle
  uint64_t before = s.list->LayoutRowVisits();
  for (int32_t i = 0; i < 50; i++) s.Add("more");
  EXPECT_EQ(s.list->FirstRowInView(), 0);
  EXPECT_LE(s.list->LayoutRowVisits() - before, 2u * 50u);

  struct Step {
    const char* what;
    std::function<void(ListScene&)> change;
    int32_t from;  // the first row whose place may change
  };
  const Step steps[] = {
      {"append", [](ListScene& t) { t.Add("last"); }, kRows + 50},
      {"insert near the end", [](ListScene& t) { t.Add("near", nullptr, kRows + 40); }, kRows + 40},
      {"remove near the end",
       [](ListScene& t) { t.list->RemoveItem(t.list->ItemAt(kRows + 45), false); }, kRows + 45},
      {"insert a child into an open folder",
       [&parents](ListScene& t) { t.Add("child", parents[19], 0); }, 1901},
      {"remove after hidden rows",
       [](ListScene& t) { t.list->RemoveItem(t.list->ItemAt(420), false); }, 420},
      {"remove the first row", [](ListScene& t) { t.list->RemoveItem(t.list->ItemAt(1), false); },
       1},
      {"a row grown by its text",
       [](ListScene& t) {
         auto* row = static_cast<UITextListItem*>(t.list->ItemAt(kRows + 20));
         row->SetFlags(row->Flags() | kViewHeightFollowsContent);
         float before = row->Frame().Height();
         row->SetText("two\nlines");
         EXPECT_GT(row->Frame().Height(), before);
       },
       kRows + 20},
      {"insert a child into a closed folder",
       [&parents](ListScene& t) { t.Add("hidden child", parents[3], 0); }, 299},
  };
  for (const Step& step : steps) {
    before = s.list->LayoutRowVisits();
    step.change(s);
    std::vector<RowPlace> laid = Places(s.list);
    uint64_t visits = s.list->LayoutRowVisits() - before;
    EXPECT_LE(visits, 2u * uint64_t(s.list->CountItems() - step.from + 1)) << step.what;
    s.list->LayoutItems(true);
    EXPECT_TRUE(laid == Places(s.list)) << step.what;
  }
  // Nothing owed: queries alone lay out nothing.
  before = s.list->LayoutRowVisits();
  Places(s.list);
  s.list->RowAt(PPoint(50, 20));
  EXPECT_EQ(s.list->LayoutRowVisits(), before);
}

// A list with more rows than the window walks one by one draws and hits
// only its placed rows: the rows in view still draw and take the pointer,
// also after a scroll and a change.
TEST(ListLayout, ALongListDrawsAndHitsItsRowsInView) {
  ListScene s(0);
  std::vector<UIListItem*> rows;
  for (int32_t i = 0; i < 1000; i++) rows.push_back(s.Add(("row " + std::to_string(i)).c_str()));
  auto check = [&](int32_t index, const char* what) {
    s.window.Render();
    PRect r = s.list->RowRect(rows[size_t(index)]);
    PPoint inside(r.left + 20, r.top + r.Height() / 2);
    EXPECT_EQ(s.window.FindTarget(inside, false, true), rows[size_t(index)]) << what;
    // Some ink of the row's text lies in its left part.
    uint32_t background = s.window.Pixel(int32_t(r.right) - 2, int32_t(r.top) + 1);
    bool inked = false;
    for (int32_t y = int32_t(r.top); y < int32_t(r.bottom) && !inked; y++)
      for (int32_t x = int32_t(r.left); x < int32_t(r.left) + 40 && !inked; x++)
        inked = s.window.Pixel(x, y) != background;
    EXPECT_TRUE(inked) << what;
  };
  check(0, "top");
  s.list->ScrollToItem(rows[500], 1);
  check(500, "scrolled");
  // The rows below a removal move up by one; the offset stays.
  s.list->RemoveItem(rows[499], false);
  rows.erase(rows.begin() + 499);
  check(500, "after a removal above");
}
