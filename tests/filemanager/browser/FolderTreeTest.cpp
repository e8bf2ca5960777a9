#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

#include "filemanager/browser/FolderTreeNodes.h"
#include "filemanager/browser/UIFileBrowser.h"
#include "filemanager/operations/FileOperations.h"
#include "framework/app/PMessage.h"
#include "framework/storage/PBuffer.h"
#include "platform/Mounts.h"
#include "tests/filemanager/browser/BrowserTestKit.h"
#include "tests/filemanager/browser/CommandsTestKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/window/UIDragDrop.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The names of the top-level nodes (or those under a parent) in display order.
std::vector<std::string> ChildNames(const FolderTreeNodes& nodes, uint32_t parent) {
  std::vector<std::string> names;
  for (const FolderTreeNode& n : nodes.Sorted())
    if (n.parent_id == parent) names.push_back(n.name);
  return names;
}

uint32_t IdOf(const FolderTreeNodes& nodes, const std::string& path) {
  return nodes.FindPath(PString(path.c_str()));
}

// A browser whose folder tree is rooted in a temporary folder: the folder
// is listed as a mount point of its own, so it gets a drive button.
class TreeKit {
 public:
  explicit TreeKit(const BrowserTemp& root, PBuffer* state = nullptr,
                   FileOperations* operations = nullptr, BrowserCommandHost* host = nullptr) {
    if (operations || host) {
      kit.environment.operations = operations;
      kit.environment.commands = host;
      kit.browser = std::make_unique<BrowserWindow>(kit.environment);
      kit.browser->SetWindow(&kit.window);
    }
    const std::string table = mounts.path() + "/mountinfo";
    std::ofstream out(table);
    out << "40 1 250:91 / " << root.path() << " rw - ext4 /dev/quorl-none-1\n";
    // More mount points than fit on one line beside the tree's button.
    int32_t minor = 92;
    for (const char* name : {"stick", "camera card", "backup"}) {
      fs::create_directories(mounts.path() + "/" + name);
      std::string escaped = name;
      if (escaped.find(' ') != std::string::npos) escaped.replace(escaped.find(' '), 1, "\\040");
      out << minor << " 1 250:" << minor << " / " << mounts.path() << "/" << escaped
          << " rw - vfat /dev/quorl-none-" << minor << "\n";
      minor++;
    }
    out.close();
    platform::SetMountTablePath(table);
    if (state) kit.browser->SetSavedTreeState(*state);
    kit.Build();
    platform::SetMountTablePath("");
    tree = kit.browser->TreePanel();
    tree->SetRoot(PString(root.path().c_str()), true, true);
  }

  // The rows as "name" with two blanks per level, expanded rows marked
  // '-', rows with a closed expander '+'; placeholders as "...".
  std::vector<std::string> Rows() {
    std::vector<std::string> out;
    UIListView* list = tree->List();
    for (int32_t i = 0; i < list->CountItems(); i++) {
      UIListItem* row = list->ItemAt(i);
      if (!row->IsShown()) continue;
      std::string line(2 * row->Depth(), ' ');
      if (row->IsExpandable()) line += row->IsExpanded() ? "- " : "+ ";
      line += UIFileBrowser::NodeIdOf(row) ? row->Label().Text() : "...";
      out.push_back(line);
    }
    return out;
  }

  void Expand(const std::string& path) {
    UIListItem* row = tree->FindRow(PString(path.c_str()));
    ASSERT_NE(row, nullptr) << path;
    tree->List()->SetItemExpanded(row, true);
  }

  BrowserTemp mounts;
  BrowserKit kit;
  UIFileBrowser* tree = nullptr;
};

// --- Nodes ---

TEST(FolderTreeNodes, ListsSubfoldersByNameIgnoringCaseWithoutDotFolders) {
  BrowserTemp root;
  for (const char* name : {"beta", "Alpha", "gamma", ".hidden", "Beta2", "a/deep"})
    root.Folder(name);
  root.Fill("file.txt", 10);
  FolderTreeNodes nodes;
  nodes.SetRoot(PString(root.path().c_str()));
  ASSERT_TRUE(nodes.ReadFolder(nodes.Root(), 0));
  EXPECT_EQ(ChildNames(nodes, 0),
            (std::vector<std::string>{"a", "Alpha", "beta", "Beta2", "gamma"}));
  FolderTreeNode a;
  ASSERT_TRUE(nodes.Find(IdOf(nodes, root / "a"), &a));
  EXPECT_FALSE(a.IsRead());  // it has a subfolder: listed when opened
  FolderTreeNode gamma;
  ASSERT_TRUE(nodes.Find(IdOf(nodes, root / "gamma"), &gamma));
  EXPECT_TRUE(gamma.IsRead());  // none: never listed
  EXPECT_EQ(nodes.NodePath(IdOf(nodes, root / "a")), PString((root / "a").c_str()));
  ASSERT_TRUE(nodes.ReadNode(a.id));
  EXPECT_EQ(nodes.NodePath(IdOf(nodes, root / "a/deep")), PString((root / "a/deep").c_str()));
  EXPECT_FALSE(nodes.ReadNode(a.id));  // read once
}

// Names are kept whole, so a folder whose name is longer than the old
// 127-byte field still lists its children.
TEST(FolderTreeNodes, ALongNameListsItsChildren) {
  BrowserTemp root;
  const std::string long_name(200, 'n');
  root.Folder(long_name + "/child");
  FolderTreeNodes nodes;
  nodes.SetRoot(PString(root.path().c_str()));
  nodes.ReadFolder(nodes.Root(), 0);
  const uint32_t id = IdOf(nodes, root / long_name);
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(nodes.ReadNode(id));
  EXPECT_EQ(ChildNames(nodes, id), std::vector<std::string>{"child"});
}

TEST(FolderTreeNodes, MergeFollowsTheDiskAndKeepsTheIdsOfWhatStays) {
  BrowserTemp root;
  root.Folder("F/A");
  root.Folder("F/B/deep/deeper");
  root.Folder("F/C");
  FolderTreeNodes nodes;
  nodes.SetRoot(PString(root.path().c_str()));
  nodes.ReadFolder(nodes.Root(), 0);
  const uint32_t f = IdOf(nodes, root / "F");
  ASSERT_TRUE(nodes.ReadNode(f));
  const uint32_t a = IdOf(nodes, root / "F/A"), b = IdOf(nodes, root / "F/B");
  ASSERT_TRUE(nodes.ReadNode(b));
  ASSERT_TRUE(nodes.ReadNode(IdOf(nodes, root / "F/B/deep")));
  const uint32_t deeper = IdOf(nodes, root / "F/B/deep/deeper");
  EXPECT_TRUE(nodes.HasParentChain(deeper));

  fs::remove_all(root / "F/B");
  root.Folder("F/D/sub");
  FolderTreeNodes::MergeResult merged = nodes.Merge(f);
  EXPECT_EQ(std::set<uint32_t>(merged.removed.begin(), merged.removed.end()).count(deeper), 1u);
  EXPECT_EQ(merged.removed.size(), 3u);  // B, deep, deeper
  ASSERT_EQ(merged.added.size(), 1u);
  EXPECT_EQ(merged.added[0].name, "D");
  EXPECT_FALSE(merged.added[0].IsRead());  // has a subfolder
  EXPECT_EQ(ChildNames(nodes, f), (std::vector<std::string>{"A", "C", "D"}));
  EXPECT_EQ(IdOf(nodes, root / "F/A"), a);
  EXPECT_EQ(IdOf(nodes, root / "F/B"), 0u);
  FolderTreeNode folder;
  ASSERT_TRUE(nodes.Find(f, &folder));
  EXPECT_EQ(folder.child_count, 3u);

  // An unread folder neither gains nor loses children by a merge.
  const uint32_t d = IdOf(nodes, root / "F/D");
  merged = nodes.Merge(d);
  EXPECT_TRUE(merged.added.empty());
  EXPECT_TRUE(merged.removed.empty());

  // The top level follows the root.
  root.Folder("G");
  merged = nodes.Merge(0);
  ASSERT_EQ(merged.added.size(), 1u);
  EXPECT_EQ(merged.added[0].name, "G");
  EXPECT_EQ(ChildNames(nodes, 0), (std::vector<std::string>{"F", "G"}));

  // A folder that can no longer be listed loses every child.
  fs::remove_all(root / "F");
  merged = nodes.Merge(f);
  EXPECT_EQ(ChildNames(nodes, f).size(), 0u);
  EXPECT_FALSE(nodes.HasParentChain(deeper));
}

// --- Saved state ---

TEST(FolderTreeState, RecordIsByteExactAndReadsBack) {
  FolderTreeState state;
  state.scroll_position = 1.5f;
  state.expanded_paths = {PString("/a"), PString("/a/b"), PString("/c")};
  PBuffer out;
  state.Write(out);
  const uint8_t expected[] = {'e', 'r', 'T', 'F', 1, 0,   0,   0,   0,   0, 0xc0, 0x3f, 3, 0,
                              0,   0,   '/', 'a', 0, '/', 'a', '/', 'b', 0, '/',  'c',  0};
  ASSERT_EQ(out.Position(), int32_t(sizeof(expected)));
  EXPECT_EQ(memcmp(out.Data(), expected, sizeof(expected)), 0);
  PBuffer in(out.Data(), out.Position());
  FolderTreeState back;
  ASSERT_EQ(back.Read(in), 0);
  EXPECT_EQ(back.scroll_position, 1.5f);
  EXPECT_EQ(back.expanded_paths, state.expanded_paths);
}

TEST(FolderTreeState, RefusedRecordsChangeNothing) {
  auto record = [](uint32_t tag, int32_t version, int32_t count, const char* rest) {
    PBuffer b;
    b.WriteUInt32(tag);
    if (version >= 0) b.WriteInt32(version);
    if (count != INT32_MIN) {
      b.WriteFloat(2);
      b.WriteInt32(count);
    }
    if (rest) b.WriteBytes(rest, int32_t(strlen(rest) + 1));
    return b;
  };
  const uint32_t tag = FrameworkTag("FTre");
  struct Case {
    const char* why;
    PBuffer bytes;
  };
  const Case cases[] = {
      {"wrong tag", record(FrameworkTag("FTrx"), 1, 1, "/a")},
      {"tag only", record(tag, -1, INT32_MIN, nullptr)},
      {"version 2", record(tag, 2, 1, "/a")},
      {"huge count", record(tag, 1, 0x7fffffff, "/a")},
      {"count past the bytes", record(tag, 1, 4, "/a")},
      {"negative count", record(tag, 1, -1, "/a")},
      {"empty", PBuffer()},
  };
  for (const Case& c : cases) {
    FolderTreeState state;
    state.scroll_position = 9;
    state.expanded_paths = {PString("/kept")};
    PBuffer in(c.bytes.Data(), c.bytes.Position());
    EXPECT_EQ(state.Read(in), -1) << c.why;
    EXPECT_EQ(state.scroll_position, 9) << c.why;
    EXPECT_EQ(state.expanded_paths.size(), 1u) << c.why;
  }
}

// --- The panel ---

TEST(FolderTree, RootButtonsPutSlashFirstAndRowsShowTheFolders) {
  BrowserTemp root;
  root.Folder("b/inner");
  root.Folder("A");
  root.Folder("onlygit/.git/objects");
  root.Folder(".dot");
  TreeKit t(root);
  const std::vector<UIButton*>& buttons = t.tree->DriveButtons();
  ASSERT_EQ(buttons.size(), 5u);
  EXPECT_STREQ(buttons[2]->Label(), "stick");
  EXPECT_STREQ(buttons[3]->Label(), "camera card");
  EXPECT_STREQ(buttons[0]->Label(), "/");
  EXPECT_EQ(t.tree->RootPath(), PString(root.path().c_str()));
  int32_t on = 0;
  for (UIButton* b : buttons) {
    on += b->Value();
    if (b->Value()) {
      EXPECT_STREQ(b->Label(), fs::path(root.path()).filename().c_str());
    }
  }
  EXPECT_EQ(on, 1);
  // b has a subfolder, A none; the .git-only folder shows an expander
  // until it is opened and found empty.
  EXPECT_EQ(t.Rows(), (std::vector<std::string>{"A", "+ b", "+ onlygit"}));
  t.Expand(root / "b");
  t.Expand(root / "onlygit");
  EXPECT_EQ(t.Rows(), (std::vector<std::string>{"A", "- b", "  inner", "onlygit"}));
  t.kit.window.RootView()->InvalidateLayout();
  t.kit.window.Render();
  t.kit.window.SavePng("FolderTree_Rows");

  // A press on a root button shows that root.
  buttons[0]->InvokeMouseDown(1);
  EXPECT_EQ(t.tree->RootPath(), PString("/"));
}

TEST(FolderTree, RefreshKeepsExpandedFoldersAndFollowsTheDisk) {
  BrowserTemp root;
  root.Folder("p/q/r");
  root.Folder("s");
  TreeKit t(root);
  t.Expand(root / "p");
  t.Expand(root / "p/q");
  EXPECT_EQ(t.Rows(), (std::vector<std::string>{"- p", "  - q", "    r", "s"}));
  fs::create_directories(root / "p/new");
  fs::remove_all(root / "s");
  t.tree->RefreshExpanded();
  EXPECT_EQ(t.Rows(), (std::vector<std::string>{"- p", "  new", "  - q", "    r"}));
}

TEST(FolderTree, SavedStateRestoresTheExpandedFolders) {
  BrowserTemp root;
  root.Folder("x/y/z");
  root.Folder("w/v");
  PBuffer saved;
  {
    TreeKit t(root);
    t.Expand(root / "x");
    t.Expand(root / "x/y");
    t.tree->Archive(saved);
  }
  FolderTreeState state;
  PBuffer in(saved.Data(), saved.Position());
  ASSERT_EQ(state.Read(in), 0);
  EXPECT_EQ(state.expanded_paths,
            (std::vector<PString>{PString((root / "x").c_str()), PString((root / "x/y").c_str())}));
  // A new window gets the bytes: the tree shows the same folders open,
  // whatever root it starts on.
  PBuffer bytes(saved.Data(), saved.Position());
  TreeKit again(root, &bytes);
  again.tree->RevealPath(PString((root / "x/y").c_str()), true, true);
  EXPECT_EQ(again.Rows(), (std::vector<std::string>{"+ w", "- x", "  - y", "    z"}));
  EXPECT_EQ(again.tree->SavedExpandedPaths(), state.expanded_paths);
}

// Expanding every row at once reads the unread folders in the background,
// one job each; the rows gain their subfolders as the reader goes.
TEST(FolderTree, ExpandAllReadsUnreadFoldersInTheBackground) {
  BrowserTemp root;
  for (int i = 0; i < 10; i++) root.Folder("f" + std::to_string(i) + "/child");
  root.Folder("leaf");
  TreeKit t(root);
  std::mutex mutex;
  std::condition_variable changed;
  int32_t rebuilds = 0;  // counted under the mutex: no rebuild goes unseen
  t.tree->rebuilt = [&] {
    std::lock_guard<std::mutex> hold(mutex);
    rebuilds++;
    changed.notify_all();
  };
  t.kit.RunLooper();
  // A folder the user selected stays selected through the rebuilds.
  t.kit.OnLooper([&] {
    t.tree->List()->SelectItem(t.tree->FindRow(PString((root / "leaf").c_str())), false, false,
                               false, false);
    t.tree->List()->ExpandAll();
  });
  EXPECT_EQ(t.tree->JobsQueued(), 10);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    int32_t seen;
    {
      std::lock_guard<std::mutex> hold(mutex);
      seen = rebuilds;
    }
    // Asked on the looper, where the rows change.
    bool reading = true;
    t.kit.OnLooper([&] { reading = t.tree->IsReading(); });
    if (!reading) break;
    std::unique_lock<std::mutex> hold(mutex);
    ASSERT_TRUE(changed.wait_until(hold, deadline, [&] { return rebuilds != seen; }));
  }
  t.kit.OnLooper([&] {
    std::vector<std::string> rows = t.Rows();
    EXPECT_EQ(rows.size(), 21u);
    EXPECT_EQ(rows[0], "- f0");
    EXPECT_EQ(rows[1], "  child");
    EXPECT_EQ(rows.back(), "leaf");
    const uint32_t selected = UIFileBrowser::NodeIdOf(t.tree->List()->SelectedItemAt(0));
    EXPECT_EQ(selected ? std::string(t.tree->NodePath(selected).Text()) : "", root / "leaf");
  });
}

// --- Drops ---

PMessage DropOf(const std::vector<std::string>& files, int32_t effect) {
  PMessage message(kFileDropCode);
  for (const std::string& f : files) message.AddString("file", f.c_str());
  if (effect >= 0) message.AddInt32("drop_effect", effect);
  return message;
}

TEST(FolderTree, DropsOnAFolderRowAreOneRecordedOperationEach) {
  BrowserTemp root;
  root.Folder("target");
  root.Folder("src");
  Write(root / "src/one.txt", "first file");
  Write(root / "src/two.bin", std::string(5000, '\x7f'));
  FileOperations operations;
  TreeKit t(root, nullptr, &operations);
  UIListItem* target = t.tree->FindRow(PString((root / "target").c_str()));
  ASSERT_NE(target, nullptr);
  UIListView* list = t.tree->List();
  const std::vector<std::string> files = {root / "src/one.txt", root / "src/two.bin"};
  const std::string one = ReadAll(root / "src/one.txt"), two = ReadAll(root / "src/two.bin");

  struct Case {
    int32_t effect;
    bool sources_stay;
    bool links;
  };
  const Case cases[] = {{1, true, false}, {2, false, false}, {4, true, true}, {3, true, false}};
  for (const Case& c : cases) {
    const int32_t before = operations.OperationsIndex();
    PMessage drop = DropOf(files, c.effect);
    list->drop_onto_row(list, &drop, target);
    EXPECT_EQ(operations.OperationsIndex(), before + 1) << c.effect;
    EXPECT_EQ(ReadAll(root / "target/one.txt"), one) << c.effect;
    EXPECT_EQ(ReadAll(root / "target/two.bin"), two) << c.effect;
    EXPECT_EQ(fs::is_symlink(root / "target/one.txt"), c.links) << c.effect;
    EXPECT_EQ(fs::exists(root / "src/one.txt"), c.sources_stay) << c.effect;
    PString message;
    ASSERT_EQ(operations.Undo(message), kOk) << c.effect << " " << message.Text();
    EXPECT_EQ(operations.OperationsIndex(), before) << c.effect;
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "target/one.txt"))) << c.effect;
    EXPECT_EQ(ReadAll(root / "src/one.txt"), one) << c.effect;
    EXPECT_EQ(ReadAll(root / "src/two.bin"), two) << c.effect;
  }

  struct Refusal {
    PMessage message;
    std::string target;
    const char* text;
  };
  const Refusal refusals[] = {
      {DropOf(files, -1), root / "target", "Invalid drop effect!"},
      {DropOf(files, 0), root / "target", "Invalid drop effect!"},
      {DropOf({}, 1), root / "target", "No file dropped?"},
      {DropOf(files, 1), root / "missing", "Invalid drop target!"},
  };
  for (const Refusal& r : refusals) {
    const int32_t before = operations.OperationsIndex();
    PMessage message = r.message;
    t.kit.browser->HandleDrop(list, &message, r.target.c_str());
    EXPECT_STREQ(t.kit.browser->LastMessage().Text(), r.text);
    EXPECT_EQ(operations.OperationsIndex(), before);
  }
  // A drop on a file goes into its folder.
  PMessage on_file = DropOf({root / "src/one.txt"}, 1);
  Write(root / "target/present.txt", "x");
  t.kit.browser->HandleDrop(list, &on_file, (root / "target/present.txt").c_str());
  EXPECT_EQ(ReadAll(root / "target/one.txt"), one);
}

// The copy handler of a tree list without an item-drop callback asks once
// before anything is replaced; "Cancel" stops the copying but the branch
// is still merged.
TEST(FolderTree, CopyHandlerAsksOnceAndMergesTheBranch) {
  struct Case {
    int32_t answer;
    const char* a_after;
    bool b_copied;
  };
  const Case cases[] = {
      {0, "new a", true}, {1, "old a", true}, {2, "old a", false}, {-1, "old a", true}};
  for (const Case& c : cases) {
    BrowserTemp root;
    root.Folder("F/keep");
    root.Folder("src/D/sub");
    Write(root / "src/a.txt", "new a");
    Write(root / "src/b.txt", "new b");
    Write(root / "F/a.txt", "old a");
    TreeKit t(root);
    t.Expand(root / "F");
    int32_t asked = 0;
    t.tree->ask_yes_no = [&](const char* title, const char* text) {
      asked++;
      EXPECT_STREQ(title, "Target exists!");
      EXPECT_NE(strstr(text, "a.txt already exists!"), nullptr);
      return c.answer;
    };
    UIListView* list = t.tree->List();
    list->drop_onto_row = nullptr;  // the copy handler's list
    // The drag passes over F's row: it becomes the drop target.
    UIListItem* f = t.tree->FindRow(PString((root / "F").c_str()));
    const PRect rect = list->RowRect(f);
    PMessage drop = DropOf({root / "src/a.txt", root / "src/b.txt", root / "src/D"}, 1);
    list->MouseMoved(PPoint(rect.left + 4, rect.top + 2), 1, &drop);
    ASSERT_EQ(list->DropTargetRow(), list->IndexOf(f));
    EXPECT_EQ(t.tree->CopyDroppedFiles(list, &drop), 0);
    EXPECT_EQ(asked, 1) << c.answer;
    EXPECT_EQ(ReadAll(root / "F/a.txt"), c.a_after) << c.answer;
    EXPECT_EQ(fs::exists(root / "F/b.txt"), c.b_copied) << c.answer;
    EXPECT_EQ(fs::exists(root / "F/D/sub"), c.b_copied) << c.answer;  // whole tree copied
    // D shows in name order with an expander (it has a subfolder).
    if (c.b_copied)
      EXPECT_EQ(t.Rows(), (std::vector<std::string>{"- F", "  + D", "  keep", "+ src"}));
    else
      EXPECT_EQ(t.Rows(), (std::vector<std::string>{"- F", "  keep", "+ src"}));
  }
}

// Folders that exist are merged, never replaced whole; a copy that fails is
// reported and the rest goes on.
TEST(FolderTree, CopyHandlerMergesFoldersAndReportsFailures) {
  BrowserTemp root;
  root.Folder("F/D");
  Write(root / "F/D/only-in-target.txt", "mine");
  Write(root / "F/D/both.txt", "old");
  root.Folder("src/D");
  Write(root / "src/D/both.txt", "new");
  Write(root / "src/D/only-in-source.txt", "theirs");
  TreeKit t(root);
  t.tree->ask_yes_no = [](const char*, const char*) { return 0; };
  std::vector<std::string> failures;
  t.tree->copy_failed = [&](const PString& text) { failures.emplace_back(text.Text()); };
  UIListView* list = t.tree->List();
  UIListItem* f = t.tree->FindRow(PString((root / "F").c_str()));
  const PRect rect = list->RowRect(f);
  PMessage drop = DropOf({root / "src/missing.txt", root / "src/D"}, 1);
  list->MouseMoved(PPoint(rect.left + 4, rect.top + 2), 1, &drop);
  EXPECT_EQ(t.tree->CopyDroppedFiles(list, &drop), 1);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("missing.txt"), std::string::npos);
  EXPECT_EQ(ReadAll(root / "F/D/only-in-target.txt"), "mine");
  EXPECT_EQ(ReadAll(root / "F/D/both.txt"), "new");
  EXPECT_EQ(ReadAll(root / "F/D/only-in-source.txt"), "theirs");

  // Below the last row there is no target: nothing is copied.
  list->MouseMoved(PPoint(rect.left + 4, rect.top + 2000), 1, &drop);
  EXPECT_LT(list->DropTargetRow(), 0);
  EXPECT_EQ(t.tree->CopyDroppedFiles(list, &drop), 0);
}

TEST(FolderTree, RowsDragOutAsFileLists) {
  BrowserTemp root;
  root.Folder("dragme");
  TreeKit t(root);
  PMessage message(kListDragCode);
  t.tree->BuildDragMessage(t.tree->FindRow(PString((root / "dragme").c_str())), &message);
  EXPECT_EQ(message.what, kFileDropCode);
  const char* file = nullptr;
  ASSERT_EQ(message.FindString("file", &file), 0);
  EXPECT_STREQ(file, (root / "dragme").c_str());
}

}  // namespace

namespace {

std::vector<std::string> MenuLabels(UIView* menu) {
  std::vector<std::string> labels;
  for (int32_t i = 0; i < menu->CountChildren(); i++)
    if (auto* b = dynamic_cast<UIButton*>(menu->ChildAt(i))) labels.emplace_back(b->Label());
  return labels;
}

// A click on a row shows its folder in the current tab; the context menu
// offers what applies to the folder and the current tab.
TEST(FolderTree, ClicksOpenFoldersAndTheMenuFitsTheFolder) {
  BrowserTemp root;
  root.Folder("one");
  root.Folder("two");
  TreeKit t(root);
  t.kit.browser->OpenFolder(PString("#drives"), true);
  UIListView* list = t.tree->List();
  UIListItem* one = t.tree->FindRow(PString((root / "one").c_str()));
  // From a special location the folder opens in a new tab.
  list->SelectItem(one, false, true, false, false);
  ASSERT_EQ(t.kit.browser->Tabs().tabs.CountItems(), 2);
  TabInfo* tab = t.kit.Tab(1);
  EXPECT_STREQ(tab->path.Text(), (root / "one").c_str());
  // A press that became a drag leaves the tab alone.
  PMessage dragged(kFileDropCode);
  ASSERT_TRUE(UIDragSession::Begin(&t.kit.window, &dragged));
  list->SelectItem(t.tree->FindRow(PString((root / "two").c_str())), false, true, false, false);
  UIDragSession::Cancel();
  EXPECT_STREQ(tab->path.Text(), (root / "one").c_str());
  // From a folder tab it is shown in the same tab.
  list->SelectItem(one, false, true, false, false);
  list->SelectItem(t.tree->FindRow(PString((root / "two").c_str())), false, true, false, false);
  EXPECT_EQ(t.kit.browser->Tabs().tabs.CountItems(), 2);
  EXPECT_STREQ(tab->path.Text(), (root / "two").c_str());

  std::unique_ptr<UIView> menu(t.tree->ShowMenu());
  EXPECT_EQ(
      MenuLabels(menu.get()),
      (std::vector<std::string>{"Locate current tab folder", "Open in new tab",
                                "Open in new window", "Add to favourite folders", "Refresh tree"}));
  t.kit.favourites.Add(PString((root / "two").c_str()));
  t.kit.browser->TabBar()->SelectTab(0);  // "#drives": nothing to locate
  menu.reset(t.tree->ShowMenu());
  EXPECT_EQ(MenuLabels(menu.get()),
            (std::vector<std::string>{"Open in new tab", "Open in new window",
                                      "Remove from favourite folders", "Refresh tree"}));
  // "Collapse All" closes the rows and forgets their marks.
  root.Folder("two/inner");
  t.tree->RefreshExpanded();
  t.Expand(root / "two");
  EXPECT_EQ(t.tree->Nodes().ExpandedPaths().size(), 1u);
  t.tree->CollapseAllButton()->click_function(t.tree->CollapseAllButton());
  EXPECT_TRUE(t.tree->Nodes().ExpandedPaths().empty());
}

// "Open in new window" of the tree's menu opens beside the window, 24
// pixels right and down, as the window's other new windows do.
TEST(FolderTree, NewWindowsOpenBesideTheWindow) {
  BrowserTemp root;
  root.Folder("one");
  RecordingHost host;
  TreeKit t(root, nullptr, nullptr, &host);
  t.kit.browser->OpenFolder(PString(root.path().c_str()), true);
  UIListItem* one = t.tree->FindRow(PString((root / "one").c_str()));
  ASSERT_NE(one, nullptr);
  t.tree->List()->SelectItem(one, false, true, false, false);
  std::unique_ptr<UIView> menu(t.tree->ShowMenu());
  UIButton* open = nullptr;
  for (int32_t i = 0; i < menu->CountChildren(); i++)
    if (auto* b = dynamic_cast<UIButton*>(menu->ChildAt(i)))
      if (std::strcmp(b->Label(), "Open in new window") == 0) open = b;
  ASSERT_NE(open, nullptr);
  open->click_function(open);
  ASSERT_EQ(host.opened.size(), 1u);
  EXPECT_EQ(host.opened[0].first, root / "one");
  const PRect frame = t.kit.browser->WindowFrame();
  EXPECT_EQ(host.opened[0].second.left, frame.left + 24);
  EXPECT_EQ(host.opened[0].second.top, frame.top + 24);
  EXPECT_EQ(host.opened[0].second.Width(), frame.Width());
}

}  // namespace

namespace {

// Files dropped on a tab's file list go into the folder row under the drop
// point, or into the tab's folder beside a file row or below the rows.
TEST(FileListDrops, GoIntoTheFolderRowOrTheTabFolder) {
  BrowserTemp folder;
  folder.Folder("inbox");
  folder.Fill("note.txt", 3);
  BrowserTemp outside;
  outside.Fill("a.txt", 10);
  outside.Fill("b.txt", 20);
  FileOperations operations;
  BrowserKit kit;
  kit.environment.operations = &operations;
  kit.browser = std::make_unique<BrowserWindow>(kit.environment);
  kit.browser->SetWindow(&kit.window);
  kit.browser->OpenFolder(PString(folder.path().c_str()), true);
  kit.Build();
  FileRowList* rows = kit.browser->RowsOf(kit.Tab(0));
  UIView* area = rows->RowsArea();
  auto centre = [&](int32_t row) {
    const PRect frame = rows->RowFrame(row);
    return PPoint((frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2);
  };
  int32_t inbox = -1, note = -1;
  for (int32_t i = 0; i < rows->CountRows(); i++) {
    if (strcmp(rows->RowAt(i)->name, "inbox") == 0) inbox = i;
    if (strcmp(rows->RowAt(i)->name, "note.txt") == 0) note = i;
  }
  ASSERT_GE(inbox, 0);
  ASSERT_GE(note, 0);
  PMessage first = DropOf({outside / "a.txt"}, 1);
  area->MessageDropped(centre(inbox), &first);
  EXPECT_TRUE(fs::exists(folder / "inbox/a.txt"));
  PMessage second = DropOf({outside / "b.txt"}, 1);
  area->MessageDropped(centre(note), &second);
  EXPECT_TRUE(fs::exists(folder / "b.txt"));
  fs::remove(folder / "b.txt");
  PMessage third = DropOf({outside / "b.txt"}, 2);
  const PRect last = rows->RowFrame(rows->CountRows() - 1);
  area->MessageDropped(PPoint(last.left + 5, last.bottom + 5), &third);
  EXPECT_TRUE(fs::exists(folder / "b.txt"));
  EXPECT_FALSE(fs::exists(outside / "b.txt"));
  EXPECT_EQ(operations.OperationsIndex(), 3);
}

}  // namespace

namespace {

// A folder made in a watched tab's folder shows in the tree (the tree is
// read again once the change arrives).
TEST(FolderTree, FoldersMadeInAWatchedTabShowInTheTree) {
  BrowserTemp root;
  root.Folder("p/q");
  TreeKit t(root);
  t.kit.browser->OpenFolder(PString((root / "p").c_str()), true);
  t.Expand(root / "p");
  std::mutex mutex;
  std::condition_variable changed;
  bool seen = false;
  t.tree->rebuilt = [&] {
    std::vector<std::string> rows = t.Rows();
    std::lock_guard<std::mutex> hold(mutex);
    seen = std::find(rows.begin(), rows.end(), "  new") != rows.end();
    changed.notify_all();
  };
  t.kit.RunLooper();
  fs::create_directories(root / "p/new");
  std::unique_lock<std::mutex> hold(mutex);
  EXPECT_TRUE(changed.wait_for(hold, std::chrono::seconds(120), [&] { return seen; }));
  hold.unlock();
  t.kit.OnLooper([&] { t.tree->rebuilt = nullptr; });
}

}  // namespace
