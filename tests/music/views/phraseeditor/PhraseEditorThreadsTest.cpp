// The editing gestures while another thread draws the editor under the
// window lock, as the main loop does: a move drag (its modal loop lets the
// lock go while it sleeps) and the accelerated wheel scroll (stepped on the
// window's animation thread), and the editor deleted, as views are, under
// the lock, with a wheel step still due.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "graphics/raster/PBitmap.h"
#include "music/views/MusicContext.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/framework/app/Eventually.h"
#include "tests/music/views/EditorFixtures.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"

namespace {

struct Drawing {
  Drawing(TestWindow& window, UIPhraseEditor& editor) {
    canvas.Create(PRect(0, 0, 400, 200), 4);
    thread = std::thread([&] {
      while (!stop.load()) {
        if (!window.Lock()) continue;
        editor.Draw(canvas);
        window.Unlock();
        frames++;
        std::this_thread::yield();
      }
    });
  }
  ~Drawing() {
    stop = true;
    thread.join();
  }
  PBitmap canvas;
  std::atomic<bool> stop{false};
  std::atomic<int32_t> frames{0};
  std::thread thread;
};

TEST(PhraseEditorThreads, MoveDragAndWheelWhileDrawing) {
  StartTestFonts();
  ColorManager::Init(nullptr, nullptr);
  TestWindow window(400, 200);
  MusicContext context;
  SetMusicContext(&window, &context);
  auto phrase = MakePhrase(0, 2048, {{0, 256, 60}, {512, 256, 64}, {1024, 256, 67}});
  for (int32_t i = 0; i < 3; i++)
    phrase->edited_notes.EventAt(i).flags |= PhraseNoteEvent::kSelected;
  auto owned = std::make_unique<UIPhraseEditor>(nullptr, 0, 2);
  UIPhraseEditor& editor = *owned;
  editor.SetWindow(&window);
  editor.SetFrame(PRect(0, 0, 400, 200));
  editor.SetVisibleTickRange(0, 4096);
  editor.SetHorizontalZoom(32);
  editor.SetFixedHeight(200);
  editor.AddPhraseInstance(phrase.get());
  editor.FitNoteRange();
  {
    Drawing drawing(window, editor);
    std::vector<TestWindow::PointerState> script;
    for (int32_t c = 0; c < 12; c++)
      for (int32_t r = 0; r < 4; r++)
        script.push_back({PPoint(16 + float(c) * 4, 150 - float(c) * 3), 1});
    script.push_back({PPoint(64, 114), 0});
    window.ScriptPointer(script);
    bool moved = false;
    DriveModal(window, 10000, [&] { moved = editor.DragMoveSelectedNotes(PPoint(16, 150), true); });
    EXPECT_TRUE(moved);
    // The wheel: a few turns, then the animation steps until it stops.
    window.Lock();
    editor.MouseWheel(PPoint(100, 100), 1, 0);
    window.Unlock();
    // Stepped until the rows moved (the animation thread may start late).
    const auto scrolled = [&] {
      window.Lock();
      const bool moved = editor.Geometry().UserBottomNote() >= 0;
      window.Unlock();
      return moved;
    };
    for (int32_t i = 0; i < 100000 && (i < 40 || !scrolled()); i++) {
      window.clock.Advance(20000);
      window.clock.WaitForDueSleepers();
      if (i % 8 == 0) {
        window.Lock();
        editor.MouseWheel(PPoint(100, 100), 1, 0);
        window.Unlock();
      }
      std::this_thread::yield();
    }
    ASSERT_TRUE(Eventually([&] { return drawing.frames.load() >= 3; }, kWaitLimitMs));
  }
  window.Lock();
  EXPECT_GE(editor.Geometry().UserBottomNote(), 0);
  // Views are deleted under their window's lock, which the steps take too:
  // a step due after the deletion finds the editor gone.
  window.clock.Advance(20000);
  editor.MouseWheel(PPoint(100, 100), 1, 0);
  owned.reset();
  window.Unlock();
  while (window.CountTasks() > 0) {
    window.clock.Advance(20000);
    window.clock.WaitForDueSleepers();
    std::this_thread::yield();
  }
  SetMusicContext(&window, nullptr);
  ColorManager::Shutdown(nullptr);
}

}  // namespace
