/*
 * Builds the About page: logo and version, an update check, and buttons for the user guide, a bug
 * report and logging help. A press on the check button starts a detached thread, which asks for
 * the latest version and posts the outcome to the window, where label and button are changed.
 * Page, button and thread share an AboutLink; its mutex guards the view pointers, and the page
 * clears them when it is destroyed, so a late result is dropped. Once an update is found, the same
 * button opens the update address instead of checking again.
 */
#include "filemanager/preferences/detail/AboutPage.h"

#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "filemanager/app/Application.h"
#include "filemanager/preferences/detail/ListPage.h"
#include "filemanager/preferences/UpdateCheck.h"
#include "framework/support/FourCC.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "platform/SystemInfo.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIImageView.h"
#include "ui/controls/UIPanels.h"
#include "ui/view/UILinkView.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr const char* kSupportAddress = "support@quorl.invalid";
constexpr const char* kUserGuideAddress = "https://quorl.invalid/guide/";
constexpr const char* kCheckLabel = "['upda'] Check For Updates";
constexpr const char* kTagline = "Files, tags and music, at a glance.";
constexpr float kLogoSize = 256;
constexpr float kNameSize = 90;
constexpr float kTaglineSize = 14;
// The sides a notice bubble takes from its anchor point.
constexpr int32_t kNoticeRightOfAnchor = 0;
constexpr int32_t kNoticeBelowAnchor = 1;

constexpr const char* kNoticesText =
    "Quorl runs the programs of the FFmpeg project (ffmpeg and ffprobe) to read\n"
    "video files; they are licensed under the LGPLv2.1 or later.\n"
    "FFmpeg is a trademark of the originator of the FFmpeg project.\n"
    "The owners of FFmpeg can be found at [b]ffmpeg.org[/b].";

// What the check's worker reaches the page through; cleared with the page.
struct AboutLink {
  std::recursive_mutex mutex;  // held while posting: a post may run at once
  // Null until the page is attached and again once it is destroyed; a worker that finds it null
  // drops its result.
  UIWindowBase* window = nullptr;
  UIButton* check = nullptr;
  UILabel* result = nullptr;
  // Set when a check starts and cleared when its result is shown or dropped, so one link runs one
  // check at a time.
  bool checking = false;
  int32_t state = 2;  // 2 nothing checked, else the last result
};

class AboutPage : public UIBackgroundPanel {
 public:
  explicit AboutPage(std::shared_ptr<AboutLink> link)
      : UIBackgroundPanel(kRoleWindowBackground), link_(std::move(link)) {}
  // Waits for a worker that is just posting, then cuts the link. This body runs before the base
  // class destructor, so the pointers are cleared before the base part of the view is taken down.
  ~AboutPage() override {
    std::lock_guard<std::recursive_mutex> hold(link_->mutex);
    link_->window = nullptr;
    link_->check = nullptr;
    link_->result = nullptr;
  }
  void AttachedToWindow(UIWindowBase* window) override {
    UIBackgroundPanel::AttachedToWindow(window);
    std::lock_guard<std::recursive_mutex> hold(link_->mutex);
    link_->window = window;
  }

 private:
  std::shared_ptr<AboutLink> link_;
};

// A stored 0 stands for no number yet, so the loop draws again if the random value happens to be
// 0. Later calls return the stored number.
uint32_t Installation(Application* app) {
  AppSettings& s = app->Values();
  while (s.update_installation == 0) s.update_installation = int32_t(std::random_device()());
  // The cast restores the drawn bits: 3000000000 is stored as -1294967296 and comes back as
  // 3000000000.
  return uint32_t(s.update_installation);
}

// Call with link.mutex held. The stored state steers the next press: kUpdateAvailable makes it
// open the download address, while another result leaves the button as it was, ready to check
// again.
void ShowResult(AboutLink& link, int32_t result, const PString& latest) {
  link.state = result;
  link.checking = false;
  if (!link.result || !link.check) return;
  link.result->SetText(UpdateResultText(result, latest).Text(), true);
  if (result == kUpdateAvailable) {
    link.check->SetLabelText("['DL!!'] Download Update", true);
    link.check->SetHelpText(
        "Open the update URL in your web browser.\nThe installer is not executed.\nQuit Quorl "
        "and install the update\nover the current version.");
  }
}

void StartCheck(Application* app, const std::shared_ptr<AboutLink>& link) {
  {
    // Test and set happen under one lock, so a second press during a check returns without
    // starting another thread.
    std::lock_guard<std::recursive_mutex> hold(link->mutex);
    if (link->checking) return;
    link->checking = true;
  }
  // The address and the number are read before the thread starts, so the worker touches neither
  // the settings nor the application.
  const PString url = app->Values().update_url;
  const uint32_t installation = Installation(app);
  // The thread may outlast the page; its copy of the shared pointer keeps the mutex and the flags
  // alive until it ends.
  std::thread([link, url, installation] {
    PString latest;
    // The lock is not held during the check, so closing the page need not wait for the answer.
    const int32_t result = CheckLatestVersion(url, installation, kProgramVersion, &latest);
    std::lock_guard<std::recursive_mutex> hold(link->mutex);
    if (!link->window) {
      link->checking = false;
      return;
    }
    UIWindowBase* window = link->window;
    // Posted with the mutex held, so the page cannot clear the link between the null test and the
    // post.
    window->RunLambda([link, window, result, latest] {
      // If the post runs at once on the worker, this locks the mutex a second time on the same
      // thread. The window comparison below also drops the result when the page has moved to
      // another window.
      std::lock_guard<std::recursive_mutex> inner(link->mutex);
      // The page may have closed while the check ran.
      if (link->window == window && link->result && window->ContainsView(link->result))
        ShowResult(*link, result, latest);
      else
        link->checking = false;
    });
  }).detach();
}

// The logo, the name, the tagline, the version and the notices link.
UIView* LogoRow() {
  auto* row = new UIView(1, "aboutlogo", 0, 0);
  row->SetSpacing(16);
  auto* logo = UIImageView::UIImageViewSized(
      RenderIcon(FrameworkTag("Qorl"), 0, int32_t(kLogoSize), int32_t(kLogoSize)), false);
  logo->SetName("logo");
  logo->SetSizeLimits(kLogoSize, kLogoSize, kLogoSize, kLogoSize, 0, 0);
  auto* column = new UIView(2, "abouttext", 0, 0);
  column->SetSpacing(0);
  PFont* display = PFontManager::FontByName("Roboto", kFontLight, kNameSize, 0);
  PFont* tagline = PFontManager::FontByName("Roboto", kFontLight, kTaglineSize, 0);
  auto* name = new UILabel("Quorl", display, kRoleNormalText, true);
  name->SetName("name");
  auto* line = new UILabel(kTagline, tagline, kRoleNormalText, true);
  line->SetName("tagline");
  auto* version = new UILabel(
      (PString("Version ") + kProgramVersion + " (Built on " + kProgramBuildDate + ")").Text(),
      nullptr, kRoleLabel, true);
  version->SetName("version");
  auto* notices = new UILinkView(
      PString("(more \xC2\xA9...)"),
      [](UILinkView* link, int32_t, int32_t) {
        UIWindowBase* window = link->Window();
        if (!window) return;
        const PRect f = link->Frame();
        // The bubble hangs from the middle of the link's lower edge: left 100, right 180 and
        // bottom 300 give the anchor (140, 300).
        window->MakeNoticeLayer(PPoint((f.left + f.right) / 2, f.bottom), kNoticeBelowAnchor,
                                PString(kNoticesText), nullptr, 0, nullptr);
      },
      true);
  notices->SetName("notices");
  column->AddChildren({name, line, version, notices});
  if (display) display->Release();
  if (tagline) tagline->Release();
  row->AddChildren({logo, column});
  return row;
}

UIButton* PageButton(const char* label, const char* help, std::function<void(UIButton*)> action) {
  UIButton* button = UIButton::UIButtonWithFunction(label, std::move(action));
  button->SetHelpText(help);
  // Measured from a fixed sample text, not from the label, so the buttons made here share one
  // least width that follows the font.
  const float width = float(PFontManager::StringWidth("AAAA Measure CPU Perfor"));
  button->SetSizeLimits(width, 6000, -1, 60, 0, 0);
  return button;
}

}  // namespace

PString LoggingHelpText() {
  return PString(
             "Press [b]Ctrl-Shift-F11[/b] to enable or disable logging ([b]Ctrl-Alt-F10[/b]\n"
             "where the display does not take it for a text console).\nThe log file is written "
             "into [b]<User Documents>/QuorlLog.txt[/b].\nIt includes useful information when "
             "Quorl does not work well or crashes.\n\nEnable logging before executing the "
             "problematic operation.\n[b]Please send the log file to ") +
         kSupportAddress + ".[/b]\nThank you!";
}

// A result other than the two named ones reads as a connection error; latest is used just for an
// available update.
PString UpdateResultText(int32_t result, const PString& latest) {
  if (result == kUpToDate) return PString("Quorl is up to date.");
  if (result == kUpdateAvailable) return PString("New update is available: ") + latest;
  return PString("Error connecting to server.");
}

BugReport ComposeBugReport() {
  BugReport report;
  report.address = kSupportAddress;
  report.subject = PString("Quorl v") + kProgramVersion + " Bug Report";
  // The lines are parted by CR LF, the line break of mail text.
  report.body = PString("Quorl Version ") + kProgramVersion + " built " + kProgramBuildDate +
                "\r\n" + platform::SystemDescription().c_str() + "\r\n\r\nExplain issue here... ";
  return report;
}

UIView* BuildAboutPage(Application* app) {
  // The link is new for each page built, so an update found on an earlier page is forgotten and
  // the button begins by checking.
  auto link = std::make_shared<AboutLink>();
  auto* page = new AboutPage(link);
  page->SetOrientation(2);
  page->SetInsets(20, 20, 20, 20);
  page->SetSpacing(8);

  page->AddChild(LogoRow());

  auto* row = new UIView(1, nullptr, 0, 0);
  row->SetSpacing(8);
  link->check = PageButton(kCheckLabel,
                           "Press to check for updates on-line.\nInternet connection is required.",
                           [app, link](UIButton*) {
                             // Held across StartCheck, which locks the same mutex again; this
                             // needs a recursive one.
                             std::lock_guard<std::recursive_mutex> hold(link->mutex);
                             if (link->state == kUpdateAvailable) {
                               // The download page is the update address's.
                               OpenWithShell(app->Values().update_url.Text());
                               return;
                             }
                             StartCheck(app, link);
                           });
  link->result = new UILabel("", nullptr, kRoleLabel, true);
  link->result->SetName("update_result");
  row->AddChildren({link->check, link->result});
  page->AddChild(row);

  page->AddChild(PageButton("['book'] Open User Guide",
                            (PString("Press to open the Quorl User Guide in your web browser:\n") +
                             kUserGuideAddress + "\nInternet connection is required.")
                                .Text(),
                            [](UIButton*) { OpenWithShell(kUserGuideAddress); }));
  page->AddChild(PageButton(
      "['mail'] Send Bug Report",
      "Press this button to send us bug report in e-mail.\nPlease provide as much information as "
      "possible.\nScreenshots, crash dumps, screen capture ;) are welcome.",
      [](UIButton*) {
        const BugReport report = ComposeBugReport();
        OpenMailTo(report.address.Text(), report.subject.Text(), report.body.Text());
      }));
  page->AddChild(PageButton(
      "['wren'] Troubleshooting",
      "Click to learn how to enable and disable logging\nand where to find the log file.",
      [](UIButton* button) {
        UIWindowBase* window = button->Window();
        if (!window) return;
        const PRect f = button->Frame();
        window->MakeNoticeLayer(PPoint(f.right, (f.top + f.bottom) / 2), kNoticeRightOfAnchor,
                                PString(LoggingHelpText().Text()), nullptr, 0, nullptr);
      }));
  // Two fillers take the room left, below the buttons.
  page->AddChild(new UIView(0u, 1, 6000, 1, 6000, 1, 0));
  page->AddChild(new UIView(0u, 1, 6000, 1, 6000, 1, 0));
  return page;
}
