/*
 * Checks how a browser window's state goes through a flat byte buffer and what the window holds
 * afterwards. A test typically fills one PBuffer, opens a second one over the bytes written so far
 * and gives that to LoadState of a fresh window. The Record helper writes layouts that SaveState
 * is not used for here, such as older versions and lengths that disagree with the data. The last
 * test builds a browser from saved paths instead and compares the path list with the tab bar.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/browser/BrowserWindow.h"
#include "filemanager/browser/BrowserWindowList.h"
#include "framework/storage/PBuffer.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "tests/filemanager/operations/TempTrash.h"

namespace {

BrowserEnvironment Quiet() {
  BrowserEnvironment environment;
  environment.watch_drives = false;
  return environment;
}

// A record written by hand, as older versions of the program wrote them.
struct Record {
  int32_t version = 4;
  int32_t left = 50, top = 60, width = 800, height = 500, current = 0;
  std::vector<std::string> paths;
  int32_t tree_shown = 1;
  float tree_width = 240;
  std::string tree;          // the folder tree's bytes
  // A value of 0 or more is written as it stands, even when it disagrees with the bytes that
  // follow, so a test can forge a length.
  int32_t tree_length = -1;  // -1: the tree's size

  // Each early return ends the record where that version's layout ended. Version 1 stores a count
  // and bare path texts, version 2 lets a TabSet write the tabs, and version 3 adds the tree
  // fields. Numbers that match no branch, such as 0 and 5, get the full version 4 layout.
  void WriteTo(PBuffer& out) const {
    out.WriteUInt32(BrowserWindow::kStateTag);
    out.WriteInt32(version);
    for (int32_t v : {left, top, width, height, current}) out.WriteInt32(v);
    if (version == 1) {
      out.WriteInt32(int32_t(paths.size()));
      for (const std::string& p : paths) out.WriteText(p.c_str());
      return;
    }
    TabSet set;
    for (const std::string& p : paths) set.AddTab(p.c_str());
    set.Write(out);
    if (version == 2) return;
    out.WriteInt32(tree_shown);
    out.WriteFloat(tree_width);
    if (version == 3) {
      // No length precedes the tree in version 3, so its bytes have to be the last thing in the
      // record.
      out.WriteBytes(tree.data(), int32_t(tree.size()));
      return;
    }
    out.WriteInt32(tree_length >= 0 ? tree_length : int32_t(tree.size()));
    out.WriteBytes(tree.data(), int32_t(tree.size()));
    out.WriteInt32(0);
    out.WriteInt32(0);
  }
};

std::vector<std::string> Paths(const BrowserWindow& window) {
  std::vector<std::string> paths;
  for (int32_t i = 0; i < window.Tabs().tabs.CountItems(); i++)
    paths.emplace_back(window.Tabs().tabs.ItemAt(i)->path.Text());
  return paths;
}

// Takes the buffer's whole capacity as the state's length, so saved_state has to be exactly as
// large as the bytes it holds for the comparisons to work.
std::string Tree(const BrowserWindow& window) {
  return std::string(reinterpret_cast<const char*>(window.Tree().saved_state.Data()),
                     size_t(window.Tree().saved_state.Capacity()));
}

TEST(WindowState, AWrittenRecordReadsBackWithItsFrameRaised) {
  BrowserWindow written(Quiet());
  // Left -20 and top 10 come back as 0 and 50, while the size is kept.
  written.SetFrame({-20, 10, 640, 480});
  written.Tabs().AddTab("/tmp");
  written.Tabs().AddTab("#drives");
  written.SetSavedCurrentTab(1);
  written.SetTreeWidth(321.5f);
  PBuffer out;
  written.SaveState(out);
  written.SaveState(out);  // two records one after the other
  // The reading buffer ends at the write position, so Remaining() counts written bytes only and
  // must reach 0 after two loads.
  PBuffer in(out.Data(), out.Position());
  // The second load can succeed only if the first one stopped exactly at the end of its record.
  for (int32_t n = 0; n < 2; n++) {
    BrowserWindow read(Quiet());
    ASSERT_EQ(read.LoadState(in), 0) << n;
    EXPECT_EQ(read.Frame().left, 0);
    EXPECT_EQ(read.Frame().top, 50);
    EXPECT_EQ(read.Frame().width, 640);
    EXPECT_EQ(read.Frame().height, 480);
    EXPECT_EQ(read.SavedCurrentTab(), 1);
    EXPECT_EQ(Paths(read), (std::vector<std::string>{"/tmp", "#drives"}));
    EXPECT_EQ(read.Tree().width, 321.5f);
  }
  EXPECT_EQ(in.Remaining(), 0);
}

TEST(WindowState, OlderVersionsLoadAndUnknownOnesAreRefused) {
  struct Case {
    int32_t version;
    int32_t result;
    float tree_width;  // what the window then has
    const char* tree;
  };
  // Versions 1 and 2 carry no tree fields, so the window keeps its own width of 200 and an empty
  // tree; the record's 240 arrives from version 3 on.
  const Case cases[] = {
      {0, -1, 200, ""},         {1, 0, 200, ""},          {2, 0, 200, ""},
      {3, 0, 240, "ERTF-rest"}, {4, 0, 240, "ERTF-rest"}, {5, -1, 200, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    Record record;
    record.version = c.version;
    record.paths = {"/a", "/b"};
    record.tree = "ERTF-rest";
    PBuffer out;
    record.WriteTo(out);
    PBuffer in(out.Data(), out.Position());
    BrowserWindow window(Quiet());
    ASSERT_EQ(window.LoadState(in), c.result);
    EXPECT_EQ(window.Tree().width, c.tree_width);
    EXPECT_EQ(Tree(window), c.tree);
    if (c.result == 0) {
      EXPECT_EQ(Paths(window), (std::vector<std::string>{"/a", "/b"}));
      // The record's 60 differs from the 50 of a new window, which shows that the frame was really
      // read.
      EXPECT_EQ(window.Frame().top, 60);
    } else {
      EXPECT_TRUE(Paths(window).empty());
      EXPECT_EQ(window.Frame().top, 50);  // unchanged
    }
  }
}

TEST(WindowState, TheCurrentTabIsClamped) {
  struct Case {
    int32_t tabs, current, read;
  };
  // With tabs the index is held to 0 up to the last tab: of three tabs, 7 becomes 2 and -3 becomes
  // 0. Without tabs the range is -1 to 0, so 5 becomes 0 and -9 becomes -1.
  const Case cases[] = {{3, 7, 2}, {3, -3, 0}, {3, 1, 1}, {0, 5, 0}, {0, -1, -1}, {0, -9, -1}};
  for (const Case& c : cases) {
    Record record;
    record.current = c.current;
    for (int32_t i = 0; i < c.tabs; i++) record.paths.push_back("/t" + std::to_string(i));
    PBuffer out;
    record.WriteTo(out);
    PBuffer in(out.Data(), out.Position());
    BrowserWindow window(Quiet());
    ASSERT_EQ(window.LoadState(in), 0);
    EXPECT_EQ(window.SavedCurrentTab(), c.read) << c.tabs << " tabs, current " << c.current;
  }
}

TEST(WindowState, CountsAndLengthsStopAtTheEndOfTheBuffer) {
  // A tree length far beyond the bytes: only what is there is taken.
  Record record;
  record.tree = "ERTF";
  record.tree_length = 1 << 30;
  PBuffer out;
  record.WriteTo(out);
  // Cutting off the two closing numbers, 8 bytes, leaves the tree at the very end; otherwise their
  // zero bytes would be there to be taken as part of it.
  PBuffer in(out.Data(), out.Position() - 8);  // without the reserved fields
  BrowserWindow window(Quiet());
  ASSERT_EQ(window.LoadState(in), 0);
  EXPECT_EQ(Tree(window), "ERTF");

  // A version-1 count of 2^31 - 1 paths with two present reads two tabs, at once.
  PBuffer v1;
  v1.WriteUInt32(BrowserWindow::kStateTag);
  v1.WriteInt32(1);
  // Left, top, width, height and current tab, in the order that Record writes them.
  for (int32_t v : {0, 50, 800, 500, 0}) v1.WriteInt32(v);
  v1.WriteInt32(0x7fffffff);
  v1.WriteText("/one");
  v1.WriteText("/two");
  PBuffer v1_in(v1.Data(), v1.Position());
  BrowserWindow old(Quiet());
  ASSERT_EQ(old.LoadState(v1_in), 0);
  EXPECT_EQ(Paths(old), (std::vector<std::string>{"/one", "/two"}));
}

TEST(WindowState, TheLastStateFrame) {
  struct Case {
    uint32_t tag;
    int32_t version, count, result;
  };
  // The first row is a good frame. Each of the others spoils one thing: the count, the version,
  // then the tag.
  const Case cases[] = {
      {Application::kLastStateTag, 1, 2, 0},
      {Application::kLastStateTag, 1, 0, -1},
      {Application::kLastStateTag, 2, 1, -1},
      {FrameworkTag("Quor"), 1, 1, -1},
  };
  for (const Case& c : cases) {
    PBuffer out;
    out.WriteUInt32(c.tag);
    out.WriteInt32(c.version);
    out.WriteInt32(c.count);
    PBuffer in(out.Data(), out.Position());
    int32_t count = 0;
    EXPECT_EQ(ReadLastStateFrame(in, &count), c.result) << c.version << " " << c.count;
    if (c.result == 0) {
      EXPECT_EQ(count, c.count);
    }
  }
  // Four bytes with the right tag but no version or count must be refused too.
  PBuffer short_buffer;
  short_buffer.WriteUInt32(Application::kLastStateTag);
  PBuffer in(short_buffer.Data(), short_buffer.Position());
  int32_t count = 0;
  EXPECT_EQ(ReadLastStateFrame(in, &count), -1);
}

TEST(WindowState, RestoredTabsDropWhatCannotBeShownAndKeepTheListParallel) {
  TempTrash trash;  // "#trash" lists a bin of its own, not the machine's
  BrowserTemp a, b;
  // Declared last, the kit is destroyed first, while the trash and the folders that its tabs show
  // still exist.
  BrowserKit kit;
  for (const std::string& path :
       {a.path(), std::string("#search"), b.path() + "/gone", std::string("#trash"), b.path()})
    kit.browser->Tabs().AddTab(path.c_str());
  // Index 4 counts in the saved list of five. Two entries before it are dropped, so the same tab
  // must end up current at index 2.
  kit.browser->SetSavedCurrentTab(4);
  kit.Build();
  EXPECT_EQ(Paths(*kit.browser), (std::vector<std::string>{a.path(), "#trash", b.path()}));
  UITabBar* bar = kit.browser->TabBar();
  ASSERT_EQ(bar->CountTabs(), 3);
  // Comparing keys position by position shows that the bar and the path list have the same order,
  // not just the same length.
  for (int32_t i = 0; i < 3; i++) EXPECT_EQ(bar->TabAt(i), BrowserWindow::KeyOf(kit.Tab(i))) << i;
  EXPECT_EQ(bar->CurrentIndex(), 2);
  EXPECT_TRUE(kit.browser->LastMessage().ContainsText(
      ("Error opening folder: " + b.path() + "/gone\n").c_str()))
      << kit.browser->LastMessage().Text();
}

}  // namespace
