/*
 * Builds a window around one long list view, then times moving down it a screenful at a time and
 * painting the result. The fixture fills a vector of entries and hands each row pointers to its
 * entry and to the shared column headers. The benchmark scrolls the list, then draws the view tree
 * into the window's canvas. Building the fixture lies outside the timed loop.
 */
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/ui/CanvasWindow.h"
#include "filemanager/filelist/UIEditorPanel.h"
#include "filemanager/filelist/UIListCells.h"
#include "filemanager/model/FileEntry.h"
#include "filemanager/model/FileHeader.h"
#include "filemanager/model/Folder.h"
#include "filemanager/model/PackedDate.h"
#include "graphics/text/PFontManager.h"
#include "ui/controls/UIListView.h"

// Scrolling a file list of 100,000 rows (Name text, Size and Modified
// cells) by one page and drawing it. Goal: 8 ms a page.
namespace {

constexpr int32_t kRows = 100000;

struct FileListFixture {
  // The vector gets its full length here because rows are handed pointers to its elements, which
  // growing it later would invalidate.
  FileListFixture() : folder("/bench", nullptr), entries(kRows) {
    PFontManager::Init();
    PFontManager::LoadBuiltinFaces();
    window = std::make_unique<CanvasWindow>(1920, 1080);
    root = new UIView(PRect(0, 0, 1920, 1080), "root", kViewDraws, 1, 6000, 1, 6000, 0, 0);
    window->SetRootView(root, false, true, false);
    list = new UIListView(0);
    root->AddChild(list);
    list->MoveTo(PPoint(0, 0), false);
    list->ResizeTo(1920, 1080, false);
    // Rows pick their columns by position 0, 1 and 2, so this order must match the cells added
    // below.
    const uint8_t kinds[] = {kHeaderName, kHeaderSize, kHeaderModified};
    for (uint8_t kind : kinds) {
      FileHeader* h = columns.AddHeader(kind, nullptr, 0, false);
      h->width = 300;
      h->sub_format = kind == kHeaderSize ? 2 : 0;
    }
    // The largest entry is 99999 * 4099 = 409,895,901 bytes, which stays below this maximum.
    folder.largest_file_size = 1 << 30;
    // Layout stays off during the inserts and comes back once after the last row.
    list->SetLayoutEnabled(false);
    for (int32_t i = 0; i < kRows; i++) {
      FileEntry& e = entries[size_t(i)];
      e = FileEntry{};
      char name[kEntryNameSize];
      std::snprintf(name, sizeof name, "IMG_%06d.jpg", i);
      e.SetName(name);
      e.size = uint64_t(i) * 4099;
      e.modified = PackDateTime(2020 + i % 6, 1 + i % 12, 1 + i % 28, 12, 0, 0);
      e.owner = &folder;
      auto* row = new UIEditorPanel(nullptr, &e, &columns, nullptr);
      row->AddEntry(-1, e.name, columns.ItemAt(0), kEntryRowColor, 0);
      row->AddEditor(-1, new UISizeCell(kCellSize, false, kRoleFileSizeBar), columns.ItemAt(1));
      row->AddEditor(-1, new UIDateCell(1), columns.ItemAt(2));
      row->SetStriped(i & 1);
      list->InsertItem(row, -1, nullptr, false);
    }
    list->SetLayoutEnabled(true);
  }
  ~FileListFixture() { window.reset(); }
  Folder folder;
  HeaderList columns;
  std::vector<FileEntry> entries;
  std::unique_ptr<CanvasWindow> window;
  UIView* root = nullptr;
  UIListView* list = nullptr;
};

void BM_FileListScrollPage100k(benchmark::State& state) {
  FileListFixture fixture;
  PRect range;
  fixture.list->GetScrollRange(&range, nullptr, nullptr);
  PBitmap* canvas = fixture.window->Canvas();
  float y = 0;
  for (auto _ : state) {
    y += 1080;
    // Wraps to the top when less than a full page is left: with a bottom of 5000, y runs 1080,
    // 2160, 3240, and 4320 exceeds 3920 and becomes 0.
    if (y > range.bottom - 1080) y = 0;
    fixture.list->ScrollTo(PPoint(0, y), true);
    fixture.window->DrawViewTree(fixture.root, fixture.list->Frame(), *canvas);
  }
}

}  // namespace

BENCHMARK(BM_FileListScrollPage100k)->Unit(benchmark::kMillisecond);
