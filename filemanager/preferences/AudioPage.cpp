/*
 * Builds the audio page: engine status and start button, menus for API, device, sample rate and
 * buffer size, a test tone, the master gain and a level meter. Menu choices go straight into the
 * settings. Engine changes come back through a status listener and a peak sink, which post to the
 * window; UpdateStatus then brings texts, menus and enabled states into line. A shared
 * AudioPageLink connects both sides: BuildAudioPage fills it before installing the callbacks,
 * attaching the page sets its window, and the page's destructor clears its window and page.
 */
#include "filemanager/preferences/detail/AudioPage.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "audio/engine/AudioRenderer.h"
#include "filemanager/app/Application.h"
#include "filemanager/app/AudioFrontEnd.h"
#include "filemanager/preferences/detail/ListPage.h"
#include "framework/app/PMessage.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFontManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UILevelMeter.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/controls/UIPanels.h"
#include "ui/menu/UIMenu.h"
#include "ui/values/UILabeledSlider.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr int32_t kRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
// Must stay in ascending order: FillBufferSizeMenu puts an unlisted value before the first larger
// one.
constexpr int32_t kBufferMs[] = {2,  3,  4,  5,  6,  7,  8,  9,  10,  12,  14, 16,
                                 18, 20, 25, 30, 35, 40, 45, 50, 100, 150, 200};
constexpr const char* kTestLabel = "Test audio (440 Hz sine wave @ -12 dB)";

PString Number(int64_t value) {
  return PString(value);
}

// What the engine's threads reach the page through: cleared when the page
// goes, so a late report finds nothing.
struct AudioPageLink {
  std::recursive_mutex mutex;      // held while posting: a post may run at once on the looper
  UIWindowBase* window = nullptr;  // set once the page is in a window
  // Cleared together with window. The control pointers below are not cleared when the page goes,
  // so a posted call must check the window before it uses them.
  UIView* page = nullptr;
  UILabel* status = nullptr;
  UIButton* start = nullptr;
  UIButton* test = nullptr;
  UIMenuField* api = nullptr;
  UIMenuField* device = nullptr;
  UIMenuField* rate = nullptr;
  UIMenuField* buffer = nullptr;
  UILabel* actual = nullptr;
  UILevelMeter* meter = nullptr;
};

void FillDeviceMenu(Application* app, UIMenuField* field, int32_t api);

// Brings the page into line with the engine; on the looper under the lock.
void UpdateStatus(Application* app, AudioPageLink& link) {
  if (!link.status || !link.start) return;
  AudioFrontEnd& audio = app->Audio();
  AppSettings& s = app->Values();
  AudioRenderer* renderer = audio.Renderer();
  const bool running = audio.IsRunning();
  link.status->SetText(
      running ? "The audio engine is running." : "The audio engine is NOT running.", true);
  link.start->SetLabelText(running ? "Stop audio engine!" : "Start audio engine!", true);
  // API and device are fixed while the engine runs; the callbacks of their menu items refuse a
  // change then as well.
  link.api->SetEnabled(!running);
  link.device->SetEnabled(!running);
  if (running && renderer) {
    const int32_t frames = int32_t(renderer->BlockFrames());
    const int32_t rate = renderer->SampleRate();
    PString actual = Number(frames) + " samples, ";
    char ms[32];
    // 512 frames at 48000 Hz give "10.67 msec". A rate of 0 prints 0.00 instead of being divided
    // by.
    snprintf(ms, sizeof ms, "%.2f msec", rate > 0 ? frames * 1000.0 / rate : 0.0);
    actual += ms;
    link.actual->SetText(actual.Text(), true);
    link.test->SetEnabled(true);
    // Whole milliseconds here: 512 frames at 48000 Hz give "Default (10 msec, 512 smpl)". Below
    // one millisecond the quotient is 0, and the item reads plain "Default".
    FillBufferSizeMenu(link.buffer, s.millisecs, rate > 0 ? frames * 1000 / rate : 0, frames);
    link.buffer->SetEnabled(false);
    FillSampleRateMenu(link.rate, s.audiosamplerate, rate);
    link.rate->SetEnabled(false);
  } else {
    // The tone goes off together with its button, so a later start does not begin with a tone that
    // the button shows as off. This branch also serves a missing renderer.
    audio.SetTestTone(false);
    link.test->SetValue(0);
    link.test->SetEnabled(false);
    link.actual->SetText("-", true);
    FillBufferSizeMenu(link.buffer, s.millisecs, 0, 0);
    // The shared role takes the buffer size of the mixing layer.
    link.buffer->SetEnabled(!(s.hostapi == "ALSA Shared" || s.hostapi == "WASAPI Shared Mode"));
    FillSampleRateMenu(link.rate, s.audiosamplerate, 0);
    link.rate->SetEnabled(true);
  }
}

// Called from any thread: the page is brought up to date on its looper.
void PostStatus(Application* app, const std::shared_ptr<AudioPageLink>& link) {
  // Posting under the lock keeps the page's destructor from clearing the link between the test and
  // the post.
  std::lock_guard<std::recursive_mutex> hold(link->mutex);
  if (!link->window) return;
  UIWindowBase* window = link->window;
  window->RunLambda([app, link, window] {
    std::lock_guard<std::recursive_mutex> inner(link->mutex);
    // The page may have closed or changed windows before the post ran; the report is dropped then.
    if (link->window == window && window->ContainsView(link->page)) UpdateStatus(app, *link);
  });
}

class AudioPage : public UIBackgroundPanel {
 public:
  AudioPage(Application* app, std::shared_ptr<AudioPageLink> link)
      : UIBackgroundPanel(kRoleWindowBackground), app_(app), link_(std::move(link)) {}
  ~AudioPage() override {
    // At the program's end the application, and its audio with it, goes
    // before the windows that show its pages.
    if (gApp == app_) {
      // The callbacks are removed before the lock is taken, so one that is waiting for the mutex
      // at that moment can still get it and finish.
      app_->Audio().SetPeakSink(nullptr);
      app_->Audio().SetStatusListener(nullptr);
    }
    std::lock_guard<std::recursive_mutex> hold(link_->mutex);
    link_->window = nullptr;
    link_->page = nullptr;
  }
  void AttachedToWindow(UIWindowBase* window) override {
    UIBackgroundPanel::AttachedToWindow(window);
    {
      std::lock_guard<std::recursive_mutex> hold(link_->mutex);
      link_->window = window;
    }
    // PostStatus drops reports that come before the window is set, so the page catches up with the
    // engine here.
    UpdateStatus(app_, *link_);
  }

 private:
  Application* app_;
  std::shared_ptr<AudioPageLink> link_;
};

// Returns the field with an empty menu for the caller to fill. The rate and buffer rows pass
// chosen to handle a choice; the API and device rows leave it null, because their items carry
// callbacks of their own.
UIMenuField* MenuRow(UIView* page, const char* caption, float column, const char* help,
                     UIMenuField::ItemFunction chosen = nullptr) {
  UIMenuField* field = UIMenuField::UIMenuFieldWithMenu(
      new UIMenu(), kMenuFieldMarkChosen | kMenuFieldLabelFollows | kMenuFieldWholeField);
  field->item_function = std::move(chosen);
  field->SetHelpText(help);
  page->AddChild(new UIGroupBox(caption, column, field, 0, nullptr, kPageCaptionColor));
  return field;
}

void FillDeviceMenu(Application* app, UIMenuField* field, int32_t api) {
  UIMenu* menu = field->Menu();
  menu->RemoveAllItems();
  AppSettings& s = app->Values();
  AudioRenderer* renderer = app->Audio().Renderer();
  const int32_t count = renderer && api >= 0 ? renderer->CountDevices(api) : 0;
  UIMenuItem* marked = nullptr;
  for (int32_t i = 0; i < count; i++) {
    const char* name = renderer->DeviceName(api, i);
    // The callback keeps its own copy of the name, so it does not depend on how long the
    // renderer's text lives.
    UIMenuItem* item =
        UIMenuItem::UIMenuItemCallback(name, [app, name = PString(name)](UIMenuItem*) {
          if (app->IsAudioEngineRunning()) return;
          app->Values().audiodevice = name;
        });
    menu->AddItem(item);
    if (!marked && s.audiodevice == name) marked = item;
  }
  if (count == 0) {
    auto* none = new UIMenuItem("<none>");
    menu->AddItem(none);
    none->SetMarked(true);
    field->SetEnabled(false);
    s.audiodevice = "";
  } else {
    if (!marked) {
      // The stored device is not in the list, so the first device takes its place, in the settings
      // as well as in the menu.
      marked = menu->ItemAt(0);
      s.audiodevice = marked->Label();
    }
    marked->SetMarked(true);
    field->SetEnabled(true);
  }
  field->UpdateLabel();
}

}  // namespace

// default_rate changes just the text of the first item: 48000 gives "Default (48000 Hz)", 0 gives
// "Default". A stored rate of 0 marks that item.
void FillSampleRateMenu(UIMenuField* field, int32_t current, int32_t default_rate) {
  UIMenu* menu = field->Menu();
  menu->RemoveAllItems();
  const PString first =
      default_rate ? PString("Default (") + Number(default_rate) + " Hz)" : PString("Default");
  auto* item = new UIMenuItem(first.Text());
  item->SetMarked(current == 0);
  menu->AddItem(item);
  menu->AddSeparator();
  for (int32_t rate : kRates) {
    auto* r = new UIMenuItem((Number(rate) + " Hz").Text());
    r->SetMarked(rate == current);
    menu->AddItem(r);
  }
  field->UpdateLabel();
}

void FillBufferSizeMenu(UIMenuField* field, int32_t current, int32_t default_ms,
                        int32_t default_frames) {
  UIMenu* menu = field->Menu();
  menu->RemoveAllItems();
  PString first("Default");
  if (default_ms)
    first =
        PString("Default (") + Number(default_ms) + " msec, " + Number(default_frames) + " smpl)";
  auto* item = new UIMenuItem(first.Text());
  item->SetMarked(current == 0);
  menu->AddItem(item);
  menu->AddSeparator();
  const bool listed =
      std::find(std::begin(kBufferMs), std::end(kBufferMs), current) != std::end(kBufferMs);
  // True from the start when no extra item is needed: the value is listed, or it lies below the
  // smallest entry, as 0 for the default does.
  bool inserted = listed || current < kBufferMs[0];
  for (int32_t ms : kBufferMs) {
    // With 22 stored, the loop reaches 25 and puts a marked "22 msec" between 20 and 25.
    if (!inserted && current < ms) {
      auto* extra = new UIMenuItem((Number(current) + " msec").Text());
      extra->SetMarked(true);
      menu->AddItem(extra);
      inserted = true;
    }
    auto* m = new UIMenuItem((Number(ms) + " msec").Text());
    m->SetMarked(ms == current);
    menu->AddItem(m);
  }
  // Still false for a value above the largest entry: 250 gets its item after "200 msec".
  if (!inserted) {
    auto* extra = new UIMenuItem((Number(current) + " msec").Text());
    extra->SetMarked(true);
    menu->AddItem(extra);
  }
  field->UpdateLabel();
}

UIView* BuildAudioPage(Application* app) {
  auto link = std::make_shared<AudioPageLink>();
  auto* page = new AudioPage(app, link);
  page->SetOrientation(2);
  page->SetInsets(16, 16, 16, 16);
  page->SetSpacing(6);
  // The menu rows and the row of the actual size share this caption width, so their right-hand
  // parts line up.
  const float column = float(PFontManager::StringWidth("Requested Buffer Size:")) + 8;
  AppSettings& s = app->Values();
  AudioFrontEnd& audio = app->Audio();
  // The renderer lists the devices even before the engine runs.
  audio.SetMasterGain(audio.MasterGain());
  AudioRenderer* renderer = audio.Renderer();

  auto* top = new UIView(1, nullptr, 0, 0);
  top->SetSpacing(12);
  link->status = new UILabel("The audio engine is NOT running.", nullptr, kRolePageNoteText, true);
  // The press changes no text itself; the page follows through the status listener once the engine
  // reports.
  link->start = UIButton::UIButtonWithFunction("Start audio engine!", [app, link](UIButton*) {
    if (app->IsAudioEngineRunning())
      app->StopAudioEngine();
    else
      app->StartAudioEngine();
  });
  top->AddChildren({link->status, link->start});
  page->AddChild(top);
  page->AddChild(new UIView(0u, 1, 1, 20, 20, 0, 0));  // a gap

  link->api = MenuRow(page, "Audio API:", column, "Select audio API.");
  UIMenuItem* marked_api = nullptr;
  for (int32_t i = 0; renderer && i < renderer->CountHostApis(); i++) {
    if (renderer->CountDevices(i) <= 0) continue;
    const PString name(renderer->HostApiName(i));
    UIMenuItem* item = UIMenuItem::UIMenuItemCallback(name.Text(), [app, link, name](UIMenuItem*) {
      if (app->IsAudioEngineRunning()) return;
      app->Values().hostapi = name;
      AudioRenderer* r = app->Audio().Renderer();
      FillDeviceMenu(app, link->device, r ? r->FindHostApi(name.Text()) : -1);
      UpdateStatus(app, *link);
    });
    link->api->Menu()->AddItem(item);
    if (!marked_api && s.hostapi == name) marked_api = item;
  }
  if (link->api->Menu()->CountItems() == 0) {
    link->api->Menu()->AddItem(new UIMenuItem("<none>"));
    marked_api = link->api->Menu()->ItemAt(0);
    link->api->SetEnabled(false);
  } else if (!marked_api) {
    // A stored API that is not offered gives way to the first one listed. This must be settled
    // before the device menu is filled below, which finds its API through this setting.
    marked_api = link->api->Menu()->ItemAt(0);
    s.hostapi = marked_api->Label();
  }
  marked_api->SetMarked(true);
  link->api->UpdateLabel();

  link->device = MenuRow(page, "Audio device:", column, "Select audio device.");
  FillDeviceMenu(app, link->device, renderer ? renderer->FindHostApi(s.hostapi.Text()) : -1);

  // "Default" reads as 0, "48000 Hz" as 48000.
  link->rate = MenuRow(page, "Sample rate:", column,
                       "Select audio sample rate.\nNote that not all sample rates may\nbe "
                       "supported by the audio hardware.",
                       [app](UIMenuField*, UIMenuItem* item) {
                         app->Values().audiosamplerate = PString(item->Label()).ToInt32();
                       });
  link->buffer = MenuRow(
      page, "Preferred buffer size:", column,
      "Select audio buffer size expressed in milliseconds.\nThis is the latency requested from "
      "the audio hardware.\nThe actual latency may be different.\nNote that too low buffer sizes "
      "may sound bad,\nin this case increase the buffer size.",
      [app](UIMenuField*, UIMenuItem* item) {
        // The label is read back as a number, so menu texts must begin with it: "12 msec" gives
        // 12, while "Default (10 msec, 512 smpl)" gives 0.
        app->Values().millisecs = PString(item->Label()).ToInt32();
      });

  auto* actual_row = new UIView(1, nullptr, 0, 0);
  auto* caption = new UILabel("Actual buffer size:", nullptr, kRolePageNoteText, true);
  caption->SetFixedSize(int32_t(column), -1);
  link->actual = new UILabel("-", nullptr, kRolePageNoteText, true);
  link->actual->SetName("SActualSize");
  actual_row->AddChildren({caption, link->actual});
  page->AddChild(actual_row);

  link->test = UIButton::UIButtonWithFunction(
      kTestLabel, [app](UIButton* b) { app->Audio().SetTestTone(b->Value() != 0); });
  link->test->SetBehavior(kButtonToggle);
  link->test->SetName("TestAudio");
  link->test->SetHelpText("440Hz sine wave is sent to the audio interface.");
  page->AddChild(link->test);

  const float width =
      std::max(250.0f, float(PFontManager::StringWidth("Test Audio (440 Hz Sine Wave @ -12 dB)")));
  auto* gain = new UILabeledSlider(width, "Master Gain", "%.0f %%", 0, 200, "0%", nullptr, "200%",
                                   nullptr, 0);
  // The slider counts in percent, the engine in a plain factor: a gain of 1.5 shows as 150, and
  // the handler below turns 150 back into 1.5.
  gain->SetValue(audio.MasterGain() * 100, 3);
  gain->SetHelpText("Master gain");
  gain->event_function = [app](UILabeledSlider* slider, int32_t) {
    app->Audio().SetMasterGain(slider->Value() * 0.01f);
  };
  page->AddChild(gain);
  link->meter = new UILevelMeter(width, 40);
  link->meter->SetSizeLimits(width, width, 40, 40, 0, 0);
  page->AddChild(link->meter);
  page->AddChild(new UIView(0u, 1, 6000, 1, 6000, 1, 0));  // the rest of the page
  link->page = page;

  // Both callbacks hold the link and not the page, and they do nothing while its window is null.
  // They go in last, when the link's view pointers are set, because a report may come at once.
  audio.SetStatusListener([app, link] { PostStatus(app, link); });
  audio.SetPeakSink([link](float left, float right) {
    std::lock_guard<std::recursive_mutex> hold(link->mutex);
    if (!link->window) return;
    UIWindowBase* window = link->window;
    window->RunLambda([link, window, left, right] {
      std::lock_guard<std::recursive_mutex> inner(link->mutex);
      // The tab may have closed since the peaks were taken.
      if (link->window == window && link->meter && window->ContainsView(link->meter))
        link->meter->UpdatePeaks(left, right);
    });
  });
  return page;
}
