/*
 * Checks the menus of the audio page and the page's life beside a running engine. The menu tests
 * fill fresh fields and compare their items as one string. The page test starts the engine on an
 * offline output, pumps it by hand and passes peaks to the window as tasks, then destroys the
 * window while the engine still runs. Drain is the meeting point between the test and the window's
 * looper.
 */
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "audio/engine/AudioRenderer.h"
#include "filemanager/app/Application.h"
#include "filemanager/app/AudioFrontEnd.h"
#include "filemanager/preferences/detail/AudioPage.h"
#include "tests/filemanager/app/AppTempFolder.h"
#include "tests/filemanager/app/HeadlessApp.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/menu/UIMenu.h"

namespace {

// Returns once the window's looper has run everything queued before.
void Drain(TestWindow& window) {
  // This relies on tasks running in the order they were queued: the promise is set behind
  // everything posted earlier. The callers do not hold the window's lock while they wait.
  std::promise<void> done;
  std::future<void> reached = done.get_future();
  window.RunLambda([&done] { done.set_value(); });
  reached.wait();
}

// As an object this also shuts the colors down when a failed assertion returns early. Declared
// ahead of the application and window, it outlives both.
struct Colors {
  Colors() { ColorManager::Init(nullptr, nullptr); }
  ~Colors() { ColorManager::Shutdown(nullptr); }
};

// The item labels, a '*' before the marked ones; separators as "-".
std::string Items(UIMenuField* field) {
  std::string out;
  UIMenu* menu = field->Menu();
  for (int32_t i = 0; i < menu->CountItems(); i++) {
    UIMenuItem* item = menu->ItemAt(i);
    if (!out.empty()) out += "|";
    if (item->IsMarked()) out += "*";
    // An empty label stands for a separator, so a menu with the default marked reads
    // "*Default|-|44100 Hz|...".
    out += item->Label()[0] ? item->Label() : "-";
  }
  return out;
}

TEST(AudioMenus, BufferSizesAndRates) {
  StartTestFonts();
  const std::string listed =
      "2 msec|3 msec|4 msec|5 msec|6 msec|7 msec|8 msec|9 msec|10 msec|12 msec|14 msec|16 msec|"
      "18 msec|20 msec|25 msec|30 msec";
  const std::string rest = "40 msec|45 msec|50 msec|100 msec|150 msec|200 msec";
  struct Case {
    int32_t current, default_ms, frames;
    std::string items;
  };
  // A current size missing from the list is added in its place and marked: 33 goes between 30 and
  // 35, and 250 after 200. The value 1, below the smallest entry, is neither added nor marked.
  // Zero marks the default, whose label gains the length and frames when they are known, and 35 is
  // listed already, so it is just marked.
  const Case cases[] = {
      {33, 0, 0, "Default|-|" + listed + "|*33 msec|35 msec|" + rest},
      {250, 0, 0, "Default|-|" + listed + "|35 msec|" + rest + "|*250 msec"},
      {1, 0, 0, "Default|-|" + listed + "|35 msec|" + rest},
      {0, 10, 480, "*Default (10 msec, 480 smpl)|-|" + listed + "|35 msec|" + rest},
      {35, 0, 0, "Default|-|" + listed + "|*35 msec|" + rest},
  };
  for (const Case& c : cases) {
    auto field = std::make_unique<UIMenuField>("Buffer:", "", 0, new UIMenu(), 0, nullptr);
    FillBufferSizeMenu(field.get(), c.current, c.default_ms, c.frames);
    EXPECT_EQ(Items(field.get()), c.items) << c.current;
  }

  const std::string rates = "44100 Hz|48000 Hz|88200 Hz|96000 Hz|176400 Hz|192000 Hz";
  struct RateCase {
    int32_t current, default_rate;
    std::string items;
  };
  // Unlike a buffer size, an unlisted rate such as 22050 is not added, and then nothing is marked.
  const RateCase rate_cases[] = {
      {0, 48000, "*Default (48000 Hz)|-|" + rates},
      {0, 0, "*Default|-|" + rates},
      {22050, 0, "Default|-|" + rates},
      {96000, 0, "Default|-|44100 Hz|48000 Hz|88200 Hz|*96000 Hz|176400 Hz|192000 Hz"},
  };
  for (const RateCase& c : rate_cases) {
    auto field = std::make_unique<UIMenuField>("Rate:", "", 0, new UIMenu(), 0, nullptr);
    FillSampleRateMenu(field.get(), c.current, c.default_rate);
    EXPECT_EQ(Items(field.get()), c.items) << c.current;
  }
}

TEST(AudioPage, StartTestToneAndCloseTheTab) {
  StartTestFonts();
  Colors colors;
  AppTempFolder temp;
  AppEnvironment environment = HeadlessAppEnvironment(temp.path().string());
  PMessage context(Application::kContextWhat);
  auto app = std::make_unique<Application>(&context, environment);

  // The engine's threads outlive this window: they keep the real clock.
  auto window = std::make_unique<TestWindow>(640, 420, 0, false);
  UIView* page = BuildAudioPage(app.get());
  window->SetRootView(page, false, true, false);
  ASSERT_TRUE(window->Lock());
  page->InvalidateLayout();
  window->Unlock();
  window->PLooper::Run();
  window->InvalidateAll();
  window->Render();
  window->SavePng("audio_page_stopped");

  auto* test = dynamic_cast<UIButton*>(
      page->FindView([](UIView* v) { return v->Name() && std::string(v->Name()) == "TestAudio"; }));
  ASSERT_NE(test, nullptr);
  EXPECT_FALSE(test->IsEnabled());

  // With this output the test moves the engine on itself through PumpOffline, and the device name
  // is a file in the temporary folder.
  app->Values().hostapi = "Offline";
  app->Values().audiodevice = (temp / "out.wav").c_str();
  ASSERT_EQ(app->StartAudioEngine(), kOk);
  Drain(*window);  // the status arrives as a window task
  ASSERT_TRUE(window->Lock());
  EXPECT_TRUE(test->IsEnabled());
  auto* actual = dynamic_cast<UILabel*>(page->FindView(
      [](UIView* v) { return v->Name() && std::string(v->Name()) == "SActualSize"; }));
  ASSERT_NE(actual, nullptr);
  EXPECT_NE(std::string(actual->Text()), "-");
  window->Unlock();
  window->InvalidateAll();
  window->Render();
  window->SavePng("audio_page_running");

  app->Audio().SetTestTone(true);
  app->Audio().Renderer()->PumpOffline(4);
  app->Audio().HandOverPeaks();  // a window task for the meter
  Drain(*window);
  // No Drain follows this second round, so the meter's task can still be waiting when the window
  // is destroyed.
  app->Audio().Renderer()->PumpOffline(4);
  app->Audio().HandOverPeaks();
  window.reset();  // the tab closes with a task still queued
  // The engine goes on without the page: handing over peaks must not touch the destroyed meter.
  app->Audio().Renderer()->PumpOffline(4);
  app->Audio().HandOverPeaks();  // nothing to reach any more
  // The engine is stopped before the application that owns it is destroyed.
  app->StopAudioEngine();
  EXPECT_FALSE(app->IsAudioEngineRunning());
  app.reset();
}

}  // namespace
