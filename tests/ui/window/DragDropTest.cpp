// Drag and drop: the effect rule, what a target accepts from a drag's data,
// drags between two windows of the process, and SDL file drops.

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "framework/app/PThread.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/sdl/DummyVideo.h"
#include "tests/ui/sdl/SdlEvents.h"
#include "tests/ui/support/TestWindow.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/view/UIView.h"
#include "ui/window/UIDragDrop.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"

namespace {

constexpr uint32_t kItemWhat = FrameworkTag("ITEM");

// A view that accepts one drop code and records what the pointer and the
// drops bring it.
class Recorder : public UIView {
 public:
  Recorder(const PRect& frame, uint32_t accepts)
      : UIView(frame, "recorder", kViewDraws | kViewWantsMouse | kViewTracksPointer, 0, 1e6f, 0,
               1e6f, 0, 0) {
    SetFrameDirect(frame);
    AcceptedDropCodes()[0] = accepts;
  }
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override {
    std::lock_guard<std::mutex> guard(mutex);
    moves.push_back({point, transit, drag ? drag->what : 0u, drag ? drag->CountName("row") : -1});
  }
  void MessageDropped(PPoint point, PMessage* message) override {
    std::lock_guard<std::mutex> guard(mutex);
    drops.push_back(*message);
  }
  struct Move {
    PPoint point;
    int32_t transit;
    uint32_t what;
    int32_t rows;  // pointer items named "row" in the dragged message
  };
  std::vector<Move> Moves() {
    std::lock_guard<std::mutex> guard(mutex);
    return moves;
  }
  std::vector<PMessage> Drops() {
    std::lock_guard<std::mutex> guard(mutex);
    return drops;
  }

  std::mutex mutex;
  std::vector<Move> moves;
  std::vector<PMessage> drops;
};

// A window whose root holds one recorder.
struct Scene {
  explicit Scene(uint32_t accepts, PRect where = PRect(50, 50, 150, 150)) {
    root = new UIColorFill(0xff202020);
    root->SetFrameDirect(PRect(0, 0, 400, 300));
    recorder = new Recorder(where, accepts);
    root->AddChild(recorder);
    window.SetRootView(root, false, true, false);
  }
  TestWindow window{400, 300};
  UIView* root;
  Recorder* recorder;
};

PMessage ItemWithPointer(int* target) {
  PMessage item(kItemWhat);
  item.AddString("name", "row 3");
  item.AddPointer("row", target);
  return item;
}

}  // namespace

TEST(DropEffect, RuleTable) {
  struct Case {
    bool move_allowed;
    int32_t modifiers;
    int32_t effect;
  };
  const Case cases[] = {
      {false, 0, kDropEffectCopy},       {false, kModCtrl | kModShift, kDropEffectCopy},
      {true, 0, kDropEffectMove},        {true, kModShift, kDropEffectMove},
      {true, kModCtrl, kDropEffectCopy}, {true, kModCtrl | kModShift, kDropEffectLink},
      {true, kModAlt, kDropEffectMove},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DropEffectFor(c.move_allowed, c.modifiers), c.effect)
        << c.move_allowed << " " << c.modifiers;
}

TEST(DragCursor, ThreeQuartersAlphaAndRoundedCorners) {
  PBitmap image;
  image.Create(PRect(0, 0, 8, 6), 4);
  for (int32_t y = 0; y < 6; y++)
    for (int32_t x = 0; x < 8; x++) image.SetPixel(x, y, 0xff112233);
  image.SetPixel(4, 3, 0x80ffffff);
  std::unique_ptr<PBitmap> cursor = MakeDragCursorImage(image, true);
  ASSERT_EQ(cursor->width, 8);
  ASSERT_EQ(cursor->height, 6);
  EXPECT_EQ(cursor->PixelAt(3, 2), 0xbf112233u);
  EXPECT_EQ(cursor->PixelAt(4, 3), 0x60ffffffu);
  // Only the outermost pixel of each corner lies beyond the radius.
  const int32_t corners[][2] = {{0, 0}, {7, 0}, {0, 5}, {7, 5}};
  for (const auto& c : corners) EXPECT_EQ(cursor->PixelAt(c[0], c[1]), 0u) << c[0] << "," << c[1];
  EXPECT_EQ(cursor->PixelAt(1, 0), 0xbf112233u);
  EXPECT_EQ(cursor->PixelAt(0, 1), 0xbf112233u);
  EXPECT_EQ(MakeDragCursorImage(image, false)->PixelAt(0, 0), 0xbf112233u);

  // Which image shows for which effect.
  UIDragCursors cursors;
  cursors.image = MakeDragCursorImage(image, false);
  cursors.copy = MakeDragCursorImage(image, false);
  cursors.link = MakeDragCursorImage(image, false);
  EXPECT_EQ(DragCursorFor(cursors, kDropEffectLink), cursors.image.get()) << "no moving: the image";
  cursors.move_allowed = true;
  EXPECT_EQ(DragCursorFor(cursors, kDropEffectLink), cursors.link.get());
  EXPECT_EQ(DragCursorFor(cursors, kDropEffectCopy), cursors.copy.get());
  EXPECT_EQ(DragCursorFor(cursors, kDropEffectMove), cursors.image.get());
  EXPECT_EQ(DragCursorFor(UIDragCursors(), kDropEffectCopy), nullptr) << "the system's cursor";
}

// The private format is read only from this process's running drag; what
// came from elsewhere keeps no pointer items.
TEST(DraggedMessage, PrivateFormatOnlyFromOurOwnDrag) {
  int target = 7;
  PMessage item = ItemWithPointer(&target);
  std::vector<uint8_t> flat(size_t(item.FlattenedSize()));
  ASSERT_EQ(item.Flatten(flat.data(), int32_t(flat.size())), kOk);

  TestWindow source;
  ASSERT_TRUE(source.DragFiles(&item, nullptr, PPoint(), nullptr, nullptr));
  const uint64_t token = UIDragSession::Token();
  ASSERT_NE(token, 0u);

  struct Case {
    const char* name;
    uint64_t origin;
    bool with_files;
    bool garbage;
    uint32_t what;  // 0: no message
    bool pointer_kept;
  };
  const Case cases[] = {
      {"own drag", token, false, false, kItemWhat, true},
      {"own drag, bytes that do not unflatten", token, false, true, 0, false},
      {"another process", token + 1, false, false, kDropUnknownWhat, false},
      {"another process with files", token ^ 0x5a5a, true, false, kDropFilesWhat, false},
      {"no origin", 0, false, false, kDropUnknownWhat, false},
  };
  for (const Case& c : cases) {
    UIDragData data;
    data.origin = c.origin;
    data.private_message = flat;
    if (c.garbage) data.private_message.assign({'n', 'o', 'p', 'e'});
    if (c.with_files) data.files = {"/tmp/a", "/tmp/b"};
    std::unique_ptr<PMessage> message = DraggedMessageFrom(data);
    if (c.what == 0) {
      EXPECT_EQ(message, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(message, nullptr) << c.name;
    EXPECT_EQ(message->what, c.what) << c.name;
    EXPECT_EQ(message->GetPointer("row") == &target, c.pointer_kept) << c.name;
    if (c.with_files) {
      ASSERT_EQ(message->CountName("file"), 2) << c.name;
      EXPECT_STREQ(message->GetString("file", 1), "/tmp/b");
    }
  }
  UIDragSession::Cancel();
  // Once the drag is over its token proves nothing.
  UIDragData late;
  late.origin = token;
  late.private_message = flat;
  EXPECT_EQ(DraggedMessageFrom(late)->what, kDropUnknownWhat);
}

TEST(DraggedMessage, StripPointerItemsAlsoInNestedMessages) {
  int target = 1;
  PMessage inner(FrameworkTag("INNR"));
  inner.AddPointer("p", &target);
  inner.AddInt32("n", 5);
  PMessage outer = ItemWithPointer(&target);
  outer.AddMessage("inner", inner);
  outer.AddInt32("count", 2);
  outer.user_data = &target;
  StripPointerItems(&outer);
  EXPECT_EQ(outer.what, kItemWhat);
  EXPECT_EQ(outer.CountName("row"), 0);
  EXPECT_STREQ(outer.GetString("name"), "row 3");
  EXPECT_EQ(outer.GetInt32("count"), 2);
  EXPECT_EQ(outer.user_data, nullptr);
  PMessage nested;
  ASSERT_EQ(outer.FindMessage("inner", &nested), kOk);
  EXPECT_EQ(nested.CountName("p"), 0);
  EXPECT_EQ(nested.GetInt32("n"), 5);
}

// A drag from one window into another: the target's view sees the dragged
// message while the pointer is over it and receives the drop with the
// target's own point and effect.
TEST(DragSession, BetweenTwoWindows) {
  Scene source(kItemWhat, PRect(0, 0, 40, 40));
  Scene target(kItemWhat);
  int row = 3;
  PMessage item = ItemWithPointer(&row);
  ASSERT_TRUE(source.window.DragFiles(&item, nullptr, PPoint(), nullptr, nullptr));
  EXPECT_TRUE(UIDragSession::IsActive());
  EXPECT_EQ(UIDragSession::Source(), &source.window);
  EXPECT_FALSE(target.window.DragFiles(&item, nullptr, PPoint(), nullptr, nullptr))
      << "one drag at a time";

  EXPECT_EQ(UIDragSession::Track(&source.window, PPoint(10, 10), 0), kDropEffectCopy);
  EXPECT_EQ(UIDragSession::Track(&target.window, PPoint(60, 60), 0), kDropEffectCopy);
  EXPECT_EQ(UIDragSession::Track(&target.window, PPoint(70, 65), 0), kDropEffectCopy);
  EXPECT_EQ(UIDragSession::Target(), &target.window);

  // The source's view saw the drag come and go; the target's sees it now.
  auto left = source.recorder->Moves();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].transit, 2);
  EXPECT_EQ(left[0].what, kItemWhat);
  EXPECT_EQ(left[1].transit, 3);
  auto over = target.recorder->Moves();
  ASSERT_EQ(over.size(), 2u);
  EXPECT_EQ(over[0].transit, 2);
  EXPECT_EQ(over[1].transit, 1);
  EXPECT_EQ(over[1].what, kItemWhat);
  EXPECT_EQ(over[1].rows, 1) << "in-process drags keep their pointers";

  EXPECT_EQ(UIDragSession::Drop(&target.window, PPoint(72, 66), 0), kDropEffectCopy);
  EXPECT_FALSE(UIDragSession::IsActive());
  auto drops = target.recorder->Drops();
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].what, kItemWhat);
  EXPECT_EQ(drops[0].GetPointer("row"), &row);
  EXPECT_EQ(drops[0].GetPoint("drop_point"), PPoint(72, 66));
  EXPECT_EQ(drops[0].GetInt32("drop_effect"), kDropEffectCopy);
  EXPECT_TRUE(source.recorder->Drops().empty());
}

TEST(DragSession, EffectFollowsTheTargetsOwnMoveFlag) {
  Scene source(0);
  Scene target(kItemWhat);
  PMessage item(kItemWhat);
  PBitmap copy_image;
  // The target's last own drag allowed moving (a copy image was given).
  ASSERT_TRUE(target.window.DragFiles(&item, nullptr, PPoint(), &copy_image, nullptr));
  UIDragSession::Cancel();
  EXPECT_TRUE(target.window.DragMoveAllowed());
  EXPECT_FALSE(source.window.DragMoveAllowed());

  const int32_t modifiers[] = {0, kModCtrl, kModCtrl | kModShift};
  const int32_t effects[] = {kDropEffectMove, kDropEffectCopy, kDropEffectLink};
  for (int i = 0; i < 3; i++) {
    ASSERT_TRUE(source.window.DragFiles(&item, nullptr, PPoint(), nullptr, nullptr));
    EXPECT_EQ(UIDragSession::Track(&target.window, PPoint(60, 60), modifiers[i]), effects[i]);
    EXPECT_EQ(UIDragSession::Drop(&target.window, PPoint(60, 60), modifiers[i]), effects[i]);
  }
  auto drops = target.recorder->Drops();
  ASSERT_EQ(drops.size(), 3u);
  for (int i = 0; i < 3; i++) EXPECT_EQ(drops[i].GetInt32("drop_effect"), effects[i]) << i;
}

TEST(DragSession, CancelDropsNothingAndNoViewTakesAnotherCode) {
  Scene source(0);
  Scene target(kItemWhat);
  PMessage other(FrameworkTag("OTHR"));
  ASSERT_TRUE(source.window.DragFiles(&other, nullptr, PPoint(), nullptr, nullptr));
  UIDragSession::Track(&target.window, PPoint(60, 60), 0);
  UIDragSession::Cancel();
  EXPECT_FALSE(UIDragSession::IsActive());
  auto moves = target.recorder->Moves();
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves.back().transit, 3) << "the target is left";
  EXPECT_TRUE(target.recorder->Drops().empty());
  EXPECT_EQ(UIDragSession::Drop(&target.window, PPoint(60, 60), 0), kDropEffectNone);

  // A view that accepts another code is not a drop target; a layer covering
  // the point keeps the message from the window too.
  TestWindow covered;
  auto* root = new UIColorFill(0xff000000);
  root->SetFrameDirect(PRect(0, 0, 400, 300));
  covered.SetRootView(root, false, true, false);
  auto* layer_view = new UIColorFill(0xff808080, kViewDraws | kViewWantsMouse);
  layer_view->SetFrameDirect(PRect(0, 0, 100, 100));
  PPoint at(0, 0);
  covered.AddLayer(layer_view, at, 1, 0, 0x780, false, 0, 0);
  EXPECT_FALSE(DeliverDrop(&covered, other, PPoint(20, 20), kDropEffectCopy));
  // A dragged message of null (a private format that did not unflatten)
  // drops nothing.
  EXPECT_FALSE(source.window.DragFiles(nullptr, nullptr, PPoint(), nullptr, nullptr));
}

TEST(DragSession, AWindowThatGoesAwayIsForgotten) {
  PMessage item(kItemWhat);
  // Deleted before the target: it must not install a clock of its own, or
  // the target would put back a deleted clock when it goes.
  auto* source = new TestWindow(400, 300, 0, false);
  Scene target(kItemWhat);
  ASSERT_TRUE(source->DragFiles(&item, nullptr, PPoint(), nullptr, nullptr));
  UIDragSession::Track(source, PPoint(5, 5), 0);
  delete source;
  EXPECT_EQ(UIDragSession::Source(), nullptr);
  EXPECT_EQ(UIDragSession::Target(), nullptr);
  UIDragSession::Track(&target.window, PPoint(60, 60), 0);
  EXPECT_EQ(UIDragSession::Drop(&target.window, PPoint(60, 60), 0), kDropEffectCopy);
  EXPECT_EQ(target.recorder->Drops().size(), 1u);
}

// --- Through SDL events (dummy video driver; the test's thread is the main thread) ---

namespace {

class SdlDrops : public DummyVideoTest {
 protected:
  // An SDL window at a screen position whose root holds a recorder.
  UISDLWindow* Make(int x, uint32_t accepts, Recorder** recorder) {
    auto* window = new UISDLWindow(PRect(0, 0, 200, 200), "w", "w", 1, 0, nullptr);
    auto* root = new UIColorFill(0xff202020);
    root->SetFrameDirect(PRect(0, 0, 200, 200));
    *recorder = new Recorder(PRect(20, 20, 120, 120), accepts);
    root->AddChild(*recorder);
    window->SetRootView(root, false, true, false);
    window->Run();
    SDL_SetWindowPosition(window->NativeWindow(), x, 0);
    return window;
  }
};

struct Posted {
  std::mutex mutex;
  std::vector<PMessage> messages;
  static bool Record(void* self, PMessage* message) {
    auto* posted = static_cast<Posted*>(self);
    std::lock_guard<std::mutex> guard(posted->mutex);
    posted->messages.push_back(*message);
    return true;
  }
  size_t Count(uint32_t what) {
    std::lock_guard<std::mutex> guard(mutex);
    size_t n = 0;
    for (const PMessage& m : messages) n += m.what == what;
    return n;
  }
};

}  // namespace

TEST_F(SdlDrops, FilesReachTheViewAcceptingThem) {
  Recorder* recorder = nullptr;
  UISDLWindow* window = Make(0, FrameworkTag("_DRP"), &recorder);
  ASSERT_NE(window->WindowId(), 0u);
  Posted posted;
  window->AddFilter(FrameworkTag("_DRP"), &Posted::Record, &posted);
  const char* files[] = {"/tmp/one.txt", "/tmp/two words.png"};
  // Dropped over the recorder, then over the root (which takes no drops).
  const PPoint points[] = {PPoint(60, 70), PPoint(150, 160)};
  for (PPoint point : points) {
    SDL_WarpMouseInWindow(window->NativeWindow(), int(point.x), int(point.y));
    SDL_PumpEvents();
    DispatchEvent(DropEvent(window, SDL_DROPBEGIN));
    for (const char* file : files) DispatchEvent(DropEvent(window, SDL_DROPFILE, file));
    DispatchEvent(DropEvent(window, SDL_DROPCOMPLETE));
  }
  auto drops = recorder->Drops();
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].what, FrameworkTag("_DRP"));
  ASSERT_EQ(drops[0].CountName("file"), 2);
  EXPECT_STREQ(drops[0].GetString("file", 0), files[0]);
  EXPECT_STREQ(drops[0].GetString("file", 1), files[1]);
  EXPECT_EQ(drops[0].GetPoint("drop_point"), PPoint(60, 70));
  EXPECT_EQ(drops[0].GetInt32("drop_effect"), kDropEffectCopy);
  // The view saw the dragged files before the drop.
  auto moves = recorder->Moves();
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves[0].what, FrameworkTag("_DRP"));
  // Outside any accepting view the window itself gets the drop.
  Eventually([&] { return posted.Count(FrameworkTag("_DRP")) != 0; }, kWaitLimitMs);
  EXPECT_EQ(posted.Count(FrameworkTag("_DRP")), 1u);
  window->Quit();
}

TEST_F(SdlDrops, ADragFromOneWindowToAnother) {
  Recorder* first_view = nullptr;
  Recorder* second_view = nullptr;
  UISDLWindow* first = Make(0, 0, &first_view);
  UISDLWindow* second = Make(300, kItemWhat, &second_view);
  Posted keys;
  first->AddFilter(FrameworkTag("_KYD"), &Posted::Record, &keys);
  int row = 9;
  PMessage item = ItemWithPointer(&row);

  // Pointer events keep coming to the window the press began in (SDL
  // captures the mouse); a point right of it lies over the second window.
  ASSERT_TRUE(first->DragFiles(&item, nullptr, PPoint(), nullptr, nullptr));
  DispatchEvent(PointerEvent(first, SDL_MOUSEMOTION, 100, 50));
  EXPECT_EQ(UIDragSession::Target(), first);
  DispatchEvent(PointerEvent(first, SDL_MOUSEMOTION, 350, 60));
  EXPECT_EQ(UIDragSession::Target(), second);
  DispatchEvent(PointerEvent(first, SDL_MOUSEBUTTONUP, 360, 70));
  EXPECT_FALSE(UIDragSession::IsActive());
  auto drops = second_view->Drops();
  ASSERT_EQ(drops.size(), 1u);
  EXPECT_EQ(drops[0].GetPoint("drop_point"), PPoint(60, 70));
  EXPECT_EQ(drops[0].GetPointer("row"), &row);
  auto moves = second_view->Moves();
  ASSERT_FALSE(moves.empty());
  EXPECT_EQ(moves[0].what, kItemWhat);

  // Escape cancels: the second window is left and gets nothing, and the key
  // belongs to the drag.
  ASSERT_TRUE(first->DragFiles(&item, nullptr, PPoint(), nullptr, nullptr));
  DispatchEvent(PointerEvent(first, SDL_MOUSEMOTION, 350, 60));
  DispatchEvent(KeyDown(first, SDLK_ESCAPE));
  EXPECT_FALSE(UIDragSession::IsActive());
  EXPECT_EQ(second_view->Moves().back().transit, 3);
  DispatchEvent(PointerEvent(first, SDL_MOUSEBUTTONUP, 360, 70));
  EXPECT_EQ(second_view->Drops().size(), 1u);
  first->FlushPendingKeys(INT64_MAX);
  EXPECT_EQ(keys.Count(FrameworkTag("_KYD")), 0u);

  // A move with the button already up ends the drag where the pointer is.
  ASSERT_TRUE(first->DragFiles(&item, nullptr, PPoint(), nullptr, nullptr));
  DispatchEvent(PointerEvent(first, SDL_MOUSEMOTION, 350, 60));
  DispatchEvent(PointerEvent(first, SDL_MOUSEMOTION, 355, 65, 1, 0));
  EXPECT_FALSE(UIDragSession::IsActive());
  drops = second_view->Drops();
  ASSERT_EQ(drops.size(), 2u);
  EXPECT_EQ(drops[1].GetPoint("drop_point"), PPoint(55, 65));

  first->Quit();
  second->Quit();
}
