#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "filemanager/filelist/UIListHeader.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/FolderSettings.h"
#include "filemanager/model/ModelSettings.h"
#include "graphics/text/PFontManager.h"
#include "tests/ui/controls/PanelTestSupport.h"
#include "framework/app/PClock.h"
#include "tests/ui/support/ControlKit.h"

namespace {

// Name 100, Size 80, Content 120, Modified 100, from x = presets width.
struct HeaderKit {
  ControlKit kit{600, 200};
  FolderSettings settings;
  UIListHeader* header;
  int32_t sorts = 0, filters = 0, reorders = 0, widths = 0;
  std::vector<int32_t> chooser, options;

  HeaderKit() {
    const uint8_t kinds[] = {kHeaderName, kHeaderSize, kHeaderContent, kHeaderModified};
    const int16_t widths_of[] = {100, 80, 120, 100};
    // Made here rather than copied from the predefined columns, which exist
    // (with Name sorted) only once a folder store has been made in the
    // process: the columns start unsorted whatever ran before.
    for (int i = 0; i < 4; i++)
      settings.headers.AddItem(new FileHeader(kinds[i], 0, widths_of[i], nullptr, 1, 0, 0));
    header = kit.Add(new UIListHeader(&settings), PRect(0, 10, 600, 30));
    for (int32_t i = 0; i < settings.headers.CountItems(); i++)
      header->AddColumn(settings.headers.ItemAt(i)->GetTitle(), settings.headers.ItemAt(i), -1);
    header->sort_changed = [this](UIListHeader*, int32_t) { sorts++; };
    header->filter_changed = [this](UIListHeader*) { filters++; };
    header->columns_changed = [this](UIListHeader*) { reorders++; };
    header->width_changed = [this](UIListHeader*, int32_t) { widths++; };
    header->open_columns_chooser = [this](UIListHeader*, int32_t c, PPoint) { chooser.push_back(c); };
    header->open_column_options = [this](UIListHeader*, int32_t c, PPoint) { options.push_back(c); };
  }
  FileHeader* H(int32_t i) { return header->ColumnAt(i).header; }
  PPoint In(int32_t column, float dx = 30) {
    PRect r = header->ColumnRect(column);
    return PPoint(r.left + dx, 15);
  }
  // A press at `from` (given to the header as the window's routing would),
  // held still for a moment, then the pointer at each point in turn, then
  // the release: the pointer script hands out one state per poll, and the
  // virtual clock runs while the press tracks it.
  void Drag(PPoint from, std::vector<PPoint> path, int32_t buttons = 1, int32_t modifiers = 0) {
    std::vector<TestWindow::PointerState> script(2, {from, uint32_t(buttons)});
    for (PPoint p : path) script.push_back({p, uint32_t(buttons)});
    script.push_back({path.empty() ? from : path.back(), 0});
    kit.window.ScriptPointer(script);
    RunAdvancing(kit.window, [&] { header->MouseDown(from, buttons, 1, modifiers); }, 20000);
  }
  void Click(PPoint p, int32_t buttons = 1, int32_t modifiers = 0) { Drag(p, {}, buttons, modifiers); }
};

}  // namespace

TEST(ListHeader, GeometryFollowsTheScrollOffset) {
  HeaderKit k;
  const float left = k.header->PresetsRect().right;
  struct Case {
    float scroll;
    int32_t index;
    PRect rect;
  };
  const Case cases[] = {
      {0, 0, PRect(left, 10, left + 100, 30)},
      {0, 1, PRect(left + 100, 10, left + 180, 30)},
      {0, 9, PRect(left + 300, 10, left + 400, 30)},  // past the end: the last
      {-50, 1, PRect(left + 50, 10, left + 130, 30)},
  };
  for (const Case& c : cases) {
    k.header->SetScrollOffset(c.scroll);
    EXPECT_EQ(k.header->ColumnRect(c.index), c.rect) << c.scroll << " " << c.index;
    const PRect expected = k.header->ColumnRect(c.index);
    PRect hit;
    EXPECT_EQ(k.header->HitTest(PPoint(expected.left, 15), &hit), std::min(c.index, 3));
    EXPECT_EQ(hit, expected);
    // Half-open: the right edge belongs to the next column.
    EXPECT_EQ(k.header->HitTest(PPoint(expected.right, 15), nullptr), c.index >= 3 ? -1 : c.index + 1);
    EXPECT_EQ(k.header->PresetsRect().left, c.scroll);
  }
  EXPECT_EQ(k.header->HitTest(PPoint(k.header->ColumnRect(0).left + 10, 40), nullptr), -1);
  EXPECT_EQ(k.header->ColumnWidth(-1), 400);
  EXPECT_EQ(k.header->ColumnWidth(7), 100);
  UIListHeader empty(nullptr);
  EXPECT_FALSE(empty.ColumnRect(0).IsValid());
}

TEST(ListHeader, ClicksSortFilterAndUnsort) {
  HeaderKit k;
  // The notices fade on the installed clock: the window's virtual one, so a
  // slow machine does not fade them before they are counted.
  PScopedClock scoped(&k.kit.window.clock);
  k.Click(k.In(1));
  EXPECT_EQ(k.H(1)->sort, 1);
  k.Click(k.In(1));
  EXPECT_EQ(k.H(1)->sort, 2);
  k.Click(k.In(1));
  EXPECT_EQ(k.H(1)->sort, 1);
  EXPECT_EQ(k.sorts, 3);
  // Sorting another column clears this one.
  k.Click(k.In(0));
  EXPECT_EQ(k.H(0)->sort, 1);
  EXPECT_EQ(k.H(1)->sort, 0);

  // Ctrl with either button toggles the filter, never the options.
  for (int32_t buttons : {1, 2}) {
    const uint8_t before = k.H(1)->filter_flags;
    k.header->MouseDown(k.In(1), buttons, 1, kModifierCtrl);
    EXPECT_NE(k.H(1)->filter_flags & kColumnFilterOn, before & kColumnFilterOn) << buttons;
  }
  EXPECT_EQ(k.filters, 2);
  EXPECT_TRUE(k.options.empty());

  // Each toggle showed its notice.
  EXPECT_EQ(k.kit.window.CountLayers(), 2);

  // Alt unsorts a sorted column (with a notice) and leaves an unsorted one
  // alone, showing nothing.
  const int32_t sorts = k.sorts;
  k.Click(k.In(1), 1, kModifierAlt);
  EXPECT_EQ(k.sorts, sorts);
  EXPECT_EQ(k.kit.window.CountLayers(), 2);
  k.Click(k.In(0), 1, kModifierAlt);
  EXPECT_EQ(k.H(0)->sort, 0);
  EXPECT_EQ(k.sorts, sorts + 1);
  EXPECT_EQ(k.kit.window.CountLayers(), 3);

  k.header->MouseDown(k.In(2), 2, 1, 0);
  EXPECT_EQ(k.options, std::vector<int32_t>{2});
  k.Click(PPoint(k.header->ColumnRect(3).right + 20, 15));
  EXPECT_EQ(k.chooser, std::vector<int32_t>{-1});
}

TEST(ListHeader, EdgesResizeWithinTheMinimum) {
  HeaderKit k;
  // 8 px inside column 1's left edge: column 0 grows.
  const PPoint edge(k.header->ColumnRect(1).left + 3, 15);
  k.Drag(edge, {PPoint(edge.x + 20, 15)});
  EXPECT_EQ(k.H(0)->width, 120);
  EXPECT_EQ(k.H(1)->width, 80);
  EXPECT_GT(k.widths, 0);
  EXPECT_EQ(k.sorts, 0);
  // At the first column's left edge nothing happens.
  const PPoint first(k.header->ColumnRect(0).left + 2, 15);
  k.Drag(first, {PPoint(first.x + 40, 15)});
  EXPECT_EQ(k.H(0)->width, 120);
  EXPECT_EQ(k.H(0)->sort, 0);
  EXPECT_EQ(k.sorts, 0);

  // Content stops at the width of "ContentContent", Name at 32.
  const PPoint content(k.header->ColumnRect(2).right - 2, 15);
  k.Drag(content, {PPoint(content.x - 300, 15)});
  EXPECT_EQ(k.H(2)->width, PFontManager::StringWidth("ContentContent"));
  const PPoint name(k.header->ColumnRect(0).right - 2, 15);
  k.Drag(name, {PPoint(name.x - 300, 15)});
  EXPECT_EQ(k.H(0)->width, kMinColumnWidth);
}

TEST(ListHeader, ReorderSwapsOneNeighbourAtATime) {
  HeaderKit k;
  FileHeader* name = k.H(0);
  const PPoint start = k.In(0, 50);
  // Across the other three columns, one step a column.
  std::vector<PPoint> path;
  for (float x = start.x; x <= k.header->ColumnRect(3).right + 10; x += 20) path.push_back(PPoint(x, 15));
  k.Drag(start, path);
  EXPECT_EQ(k.H(3), name);
  EXPECT_EQ(k.reorders, 3 + 1);
  EXPECT_EQ(k.sorts, 0);
}

// While a column is dragged to a new place a half-transparent picture of it
// follows the pointer along the header, kept at the grab point; it goes at
// the release.
TEST(ListHeader, ReorderDragShowsTheColumnsGhost) {
  HeaderKit k;
  const PRect size = k.header->ColumnRect(1);
  const PPoint start = k.In(1, 20);
  const int32_t layers = k.kit.window.CountLayers();
  struct Seen {
    int32_t layers;
    PPoint at;
    float opacity;
  };
  std::vector<Seen> seen;
  bool saved = false;
  PPoint probe;
  uint32_t with_ghost = 0;
  k.header->columns_changed = [&](UIListHeader*) {
    Seen s{k.kit.window.CountLayers(), PPoint(), 0};
    if (UIWindowBase::LayerRecord* top = k.kit.window.TopLayer())
      k.kit.window.LayerGeometry(top, &s.at, &s.opacity, nullptr, nullptr);
    seen.push_back(s);
    if (!saved && s.layers > layers) {
      k.kit.Render();
      k.kit.SavePng("list_header_ghost");
      saved = true;
      probe = PPoint(s.at.x + 3, s.at.y + 3);
      with_ghost = k.kit.Pixel(int32_t(probe.x), int32_t(probe.y));
    }
  };
  // Right across Content: one swap on the way, one call at the release.
  const float x = k.header->ColumnRect(2).right - 5;
  std::vector<PPoint> path;
  for (float at = start.x + 10; at < x; at += 10) path.push_back(PPoint(at, 15));
  path.push_back(PPoint(x, 15));
  path.push_back(PPoint(x, 15));
  // The swap comes at the first point past the middle of the two columns.
  const float middle = (size.left + k.header->ColumnRect(2).right) * 0.5f;
  float swap_at = x;
  for (PPoint p : path)
    if (p.x > middle) {
      swap_at = p.x;
      break;
    }
  k.Drag(start, path);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].layers, layers + 1);
  EXPECT_EQ(seen[0].at.x, swap_at - 20) << "held at the grab point";
  EXPECT_EQ(seen[0].at.y, k.header->Frame().top);
  EXPECT_FLOAT_EQ(seen[0].opacity, UIListHeader::kGhostOpacity);
  EXPECT_EQ(seen[1].layers, layers) << "gone at the release";
  EXPECT_EQ(k.kit.window.CountLayers(), layers);
  EXPECT_EQ(k.header->ColumnRect(2).Width(), size.Width()) << "Size moved right";
  k.kit.Render();
  EXPECT_NE(k.kit.Pixel(int32_t(probe.x), int32_t(probe.y)), with_ghost) << "the ghost was drawn";
}

TEST(ListHeader, FormatsTakeTheFirstMatchingColumn) {
  struct Settings : ModelSettings {
    uint8_t DateFormat() const override { return 6; }
    uint8_t SizeFormat() const override { return 3; }
  } global;
  SetModelSettings(&global);
  struct Case {
    std::vector<std::pair<uint8_t, uint8_t>> columns;  // kind, date format
    uint8_t expected;
  };
  const Case cases[] = {
      {{{kHeaderTag, 4}}, 4},                                 // a date tag column alone
      {{{kHeaderCreated, 0}, {kHeaderModified, 3}}, 6},       // the first found counts
      {{{kHeaderModified, 3}, {kHeaderTag, 4}}, 3},
      {{{kHeaderName, 2}}, 6},
  };
  for (const Case& c : cases) {
    FolderSettings settings;
    UIListHeader header(&settings);
    for (auto [kind, format] : c.columns) {
      FileHeader* h = settings.headers.AddHeader(kind, kind == kHeaderTag ? "Shot" : nullptr, 50, false);
      h->tag_kind = kind == kHeaderTag ? 50 : 0;
      h->date_format = format;
      header.AddColumn(h->GetTitle(), h, -1);
    }
    EXPECT_EQ(header.DateFormat(), c.expected);
  }
  FolderSettings settings;
  UIListHeader header(&settings);
  FileHeader* size = settings.headers.AddHeader(kHeaderSizeOnDisk, nullptr, 0, false);
  size->size_format = 7;
  header.AddColumn(size->GetTitle(), size, -1);
  EXPECT_EQ(header.SizeFormat(), 7);
  size->size_format = 0;
  EXPECT_EQ(header.SizeFormat(), 3);
  SetModelSettings(nullptr);
}
