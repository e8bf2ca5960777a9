/*
 * Tests the update check, the About page and the bug report mail without leaving the machine.
 * Replies come from a scripted server on the loopback address, and the mail opener is a shell
 * script put first on PATH. The page tests build a headless application, put the page into a test
 * window, then find views by name or label and click them. Views are clicked and changed under the
 * window's lock, while work posted to the window needs its looper running. Teardown runs in the
 * order window, application, color manager.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>

#include "filemanager/app/Application.h"
#include "filemanager/preferences/detail/AboutPage.h"
#include "filemanager/preferences/UpdateCheck.h"
#include "tests/filemanager/app/AppTempFolder.h"
#include "tests/filemanager/app/HeadlessApp.h"
#include "tests/framework/app/Eventually.h"
#include "tests/framework/network/LoopbackServer.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIImageView.h"
#include "ui/view/UILinkView.h"

namespace {

using network_testing::ReadRequest;
using network_testing::ScriptedServer;
using network_testing::SendText;

// A server answering one request with `body` under status 200.
std::string Reply(const std::string& body) {
  // Content-Length counts the body alone, so a body without a final newline still has an exact
  // end.
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

TEST(UpdateCheck, VersionsCompareAsNumbers) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // Each row pins one rule. As text "1.0.10" would sort before "1.0.8", but as numbers 10 beats 8;
  // likewise b2 comes before b10. A beta ranks below its own release yet above the release before
  // it, and a missing part counts as zero, so "1.0" equals "1.0.0".
  const Case cases[] = {
      {"1.0.10", "1.0.8", 1},   {"1.0.9", "1.0.8", 1},   {"1.0.8", "1.0.8", 0},
      {"1.0.9b2", "1.0.9", -1}, {"1.0.9b2", "1.0.8", 1}, {"1.0.9b2", "1.0.9b10", -1},
      {"1.1", "1.0.99", 1},     {"1.0", "1.0.0", 0},
  };
  for (const Case& c : cases) {
    // Just the sign of the result is compared, so CompareVersions may return any magnitude.
    // Swapping the arguments has to flip the sign, which also runs every row in the other
    // direction.
    const int32_t r = CompareVersions(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    EXPECT_EQ(-((r > 0) - (r < 0)),
              (CompareVersions(c.b, c.a) > 0) - (CompareVersions(c.b, c.a) < 0));
  }
}

TEST(UpdateCheck, RepliesFromALoopbackServer) {
  // The padding is 32 bytes long, which lifts the bodies that use it over the 16-byte limit. Their
  // errors then come from the content; the one row without it has 14 bytes and fails by length.
  const std::string padding = "<html><body>Quorl</body></html>\n";
  struct Case {
    std::string body;
    int32_t result;
    const char* latest;
  };
  // These results hold while kProgramVersion is at least 1.0.8 and below 1.0.9b2, so a new program
  // version means new numbers here. The good rows end the version with a tag, the end of the body,
  // a line break or a space; the last two rows have the marker but an overlong version or a stray
  // character after it.
  const Case cases[] = {
      {padding + "Latest version: 1.0.9<br>", kUpdateAvailable, "1.0.9"},
      {padding + "latest version: 1.0.9", kUpdateAvailable, "1.0.9"},  // the last byte kept
      {padding + "Latest version: 1.0.10\r\n", kUpdateAvailable, "1.0.10"},
      {padding + "Latest version: 1.0.8\n", kUpToDate, ""},
      {padding + "Latest version: 1.0.9b2 ", kUpdateAvailable, "1.0.9b2"},
      {"version: 1.0.9", kUpdateError, ""},  // 16 bytes or less
      {padding + "no marker here", kUpdateError, ""},
      {padding + "Latest version: " + std::string(40, '9'), kUpdateError, ""},
      {padding + "Latest version: 1.0.9;rm", kUpdateError, ""},
  };
  for (const Case& c : cases) {
    std::string request;
    PString latest;
    int32_t result;
    {
      // The handler writes to request and reads the case by reference, so both are declared
      // outside the scope that ends the server.
      ScriptedServer server([&](PSocket& s) {
        request = ReadRequest(s);
        SendText(s, Reply(c.body));
      });
      ASSERT_NE(server.Port(), 0);
      const PString url =
          (std::string("http://127.0.0.1:") + std::to_string(server.Port()) + "/update.php")
              .c_str();
      result = CheckLatestVersion(url, 4242, kProgramVersion, &latest);
    }
    EXPECT_EQ(result, c.result) << c.body;
    EXPECT_EQ(std::string(latest.Text()), c.latest) << c.body;
    // Searching backwards from position 0 can match only at the very start, so this checks the
    // request line and leaves the headers free. The 4242 passed above comes back as b=4242.
    EXPECT_EQ(request.rfind("GET /update.php?a=0&b=4242 HTTP/1.1\r\n", 0), 0u) << request;
  }
  PString latest;
  EXPECT_EQ(CheckLatestVersion("", 1, kProgramVersion, &latest), kUpdateError) << "off";
}

// The check button of a page in a window, against a server that answers
// only when the test lets it: the click returns while the server is silent.
TEST(AboutPage, CheckRunsOffTheWindowAndPostsItsResult) {
  StartTestFonts();
  ColorManager::Init(nullptr, nullptr);
  AppTempFolder temp;
  AppEnvironment environment = HeadlessAppEnvironment(temp.path().string());
  PMessage context(Application::kContextWhat);
  auto app = std::make_unique<Application>(&context, environment);

  // The server's handler blocks on this until the test calls set_value, so the silence lasts as
  // long as the test needs and does not depend on timing. Promise and future are declared before
  // the server because its handler refers to them.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  ScriptedServer server([&](PSocket& s) {
    ReadRequest(s);
    released.wait();
    SendText(s, Reply("<html>padding</html>\nLatest version: 1.0.9<br>"));
  });
  // The port is known only once the server is up, so the address is put into the settings here,
  // ahead of the click that uses it.
  app->Values().update_url =
      (std::string("http://127.0.0.1:") + std::to_string(server.Port()) + "/u").c_str();
  {
    TestWindow window(640, 400, 0, false);
    UIView* page = BuildAboutPage(app.get());
    window.SetRootView(page, false, true, false);
    ASSERT_TRUE(window.Lock());
    page->InvalidateLayout();
    window.Unlock();
    // The looper has to run from here on, as both the check's result and the probes below reach
    // the window as tasks.
    window.PLooper::Run();
    window.Render();
    auto* result = dynamic_cast<UILabel*>(page->FindView(
        [](UIView* v) { return v->Name() && std::string(v->Name()) == "update_result"; }));
    auto* check = dynamic_cast<UIButton*>(page->FindView([](UIView* v) {
      auto* b = dynamic_cast<UIButton*>(v);
      return b && std::string(b->Label()).find("Check For Updates") != std::string::npos;
    }));
    ASSERT_NE(result, nullptr);
    ASSERT_NE(check, nullptr);
    ASSERT_TRUE(window.Lock());
    // A click that waited for the reply would hang here, since the server is released further down
    // by this same thread.
    check->InvokeMouseDown(1);  // returns with the server still silent
    EXPECT_STREQ(result->Text(), "");
    window.Unlock();
    EXPECT_NE(app->Values().update_installation, 0) << "an installation number was drawn";

    // The result arrives as a window task once the server answers.
    std::promise<void> shown;
    std::future<void> arrived = shown.get_future();
    release.set_value();
    // The probe reads the label inside a window task, on the side where the result is written. The
    // outcome of Eventually is not used: shown is set after a timeout too, so the wait below ends
    // and the text comparison reports the failure.
    std::thread waiter([&] {
      Eventually(
          [&] {
            std::promise<bool> probe;
            std::future<bool> answer = probe.get_future();
            window.RunLambda([&] { probe.set_value(std::string(result->Text()) != ""); });
            return answer.get();
          },
          kWaitLimitMs);
      shown.set_value();
    });
    arrived.wait();
    waiter.join();
    ASSERT_TRUE(window.Lock());
    EXPECT_STREQ(result->Text(), "New update is available: 1.0.9");
    EXPECT_STREQ(check->Label(), "['DL!!'] Download Update");
    window.Unlock();
    window.InvalidateAll();
    window.Render();
    window.SavePng("about_page");
  }
  // The window went with the scope above, so the application is destroyed only after the page
  // built on it, and the colors go last.
  app.reset();
  ColorManager::Shutdown(nullptr);
}

TEST(AboutPage, BugReportOpensOneMailtoWithLineBreaks) {
  const BugReport report = ComposeBugReport();
  // The composed body holds plain line breaks and MailtoUrl does the encoding. If both encoded, a
  // carriage return would become %0D and then %250D, which the last check looks for.
  EXPECT_NE(std::string(report.body.Text()).find("\r\n"), std::string::npos);
  EXPECT_EQ(std::string(report.body.Text()).find("%0D"), std::string::npos);
  const std::string url =
      MailtoUrl(report.address.Text(), report.subject.Text(), report.body.Text()).Text();
  EXPECT_NE(url.find("%0D%0A"), std::string::npos) << url;
  EXPECT_EQ(url.find("%250D"), std::string::npos) << "encoded once only: " << url;

  // A stand-in opener records its arguments.
  AppTempFolder temp;
  const std::string bin = temp / "bin";
  std::filesystem::create_directories(bin);
  const std::string log = temp / "opened";
  {
    // The inner scope closes the script before it is started: its text is flushed by then, and
    // Linux refuses to execute a file still open for writing.
    std::ofstream script(bin + "/xdg-open");
    // Each argument goes on a line of its own, so the log shows how many the opener was given.
    script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log << "'\n";
  }
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  const char* old_path = getenv("PATH");
  // The value is copied because setenv may invalidate the pointer getenv returned.
  const std::string saved = old_path ? old_path : "";
  setenv("PATH", (bin + ":" + saved).c_str(), 1);
  const int32_t started =
      OpenMailTo(report.address.Text(), report.subject.Text(), report.body.Text());
  setenv("PATH", saved.c_str(), 1);
  ASSERT_EQ(started, 0);
  // The opener runs on its own; wait for its line without a fixed deadline.
  std::string opened;
  ASSERT_TRUE(Eventually(
      [&] {
        opened = network_testing::ReadFileText(log);
        return opened.find('\n') != std::string::npos;
      },
      kWaitLimitMs));
  // One line equal to the address means one argument, neither split nor changed on the way.
  EXPECT_EQ(opened, url + "\n");
}

// Every text of a view and its children.
std::string TextsOf(UIView* view) {
  std::string out;
  // Other kinds of view add no text themselves, but their children are still visited, depth first.
  if (auto* label = dynamic_cast<UILabel*>(view)) out += std::string(label->Text()) + "\n";
  for (int32_t i = 0; i < view->CountChildren(); i++) out += TextsOf(view->ChildAt(i));
  return out;
}

// Null means either that no view has this name or that the one found is not a T, so one check
// covers both.
template <typename T>
T* Named(UIView* page, const char* name) {
  return dynamic_cast<T*>(
      page->FindView([name](UIView* v) { return v->Name() && std::string(v->Name()) == name; }));
}

// The whole label must match, icon tag included, as in "['wren'] Troubleshooting".
UIButton* Labelled(UIView* page, const char* label) {
  return dynamic_cast<UIButton*>(page->FindView([label](UIView* v) {
    auto* b = dynamic_cast<UIButton*>(v);
    return b && b->Label() && std::string(b->Label()) == label;
  }));
}

// The page as laid out: the logo row (the 256-pixel logo, the name in the
// display face at 90 points, the tagline, version and build date, and the
// notices link with its bubble), then the buttons in their order; the
// troubleshooting help is a bubble beside its button, not an error box.
TEST(AboutPage, LogoRowButtonsAndBubbles) {
  StartTestFonts();
  ColorManager::Init(nullptr, nullptr);
  AppTempFolder temp;
  AppEnvironment environment = HeadlessAppEnvironment(temp.path().string());
  PMessage context(Application::kContextWhat);
  auto app = std::make_unique<Application>(&context, environment);
  {
    TestWindow window(900, 700, 0, false);
    UIView* page = BuildAboutPage(app.get());
    window.SetRootView(page, false, true, false);
    ASSERT_TRUE(window.Lock());
    page->InvalidateLayout();
    window.Unlock();
    window.Render();
    auto* logo = Named<UIImageView>(page, "logo");
    ASSERT_NE(logo, nullptr);
    EXPECT_EQ(logo->Frame().Width(), 256);
    EXPECT_EQ(logo->Frame().Height(), 256);
    ASSERT_NE(logo->DisplayBitmap(), nullptr);
    EXPECT_EQ(logo->DisplayBitmap()->width, 256);
    auto* name = Named<UILabel>(page, "name");
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name->Text(), "Quorl");
    EXPECT_GE(name->Frame().Height(), 90) << "the name at 90 points";
    ASSERT_NE(Named<UILabel>(page, "tagline"), nullptr);
    auto* version = Named<UILabel>(page, "version");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(std::string(version->Text()),
              std::string("Version ") + kProgramVersion + " (Built on " + kProgramBuildDate + ")");
    EXPECT_GE(name->Frame().left, logo->Frame().right) << "beside the logo";

    const char* order[] = {"['upda'] Check For Updates", "['book'] Open User Guide",
                           "['mail'] Send Bug Report", "['wren'] Troubleshooting"};
    // Starting one pixel above the logo's bottom lets the strict comparison accept a first button
    // that touches it: with a bottom of 276, a top of 276 passes against 275. After that each
    // button must start lower than the one before.
    float last = logo->Frame().bottom - 1;
    for (const char* label : order) {
      UIButton* button = Labelled(page, label);
      ASSERT_NE(button, nullptr) << label;
      EXPECT_GT(button->Frame().top, last) << label;
      last = button->Frame().top;
    }
    EXPECT_NE(std::string(Labelled(page, order[1])->HelpText()).find("https://"),
              std::string::npos);

    auto* notices = Named<UILinkView>(page, "notices");
    ASSERT_NE(notices, nullptr);
    EXPECT_STREQ(notices->Text(), "(more \xC2\xA9...)");
    ASSERT_TRUE(window.Lock());
    notices->MouseDown(PPoint(notices->Frame().left + 2, notices->Frame().top + 2), 1, 1, 0);
    window.Unlock();
    ASSERT_EQ(window.CountLayers(), 1);
    EXPECT_NE(TextsOf(window.TopLayer()->view).find("FFmpeg"), std::string::npos);
    EXPECT_GE(window.TopLayer()->view->Frame().top, notices->Frame().bottom - 1);
    window.Render();
    window.SavePng("about_page_notices");
    // The next click also expects exactly one layer, so the notices bubble has to be gone first.
    window.RemoveLayer(window.TopLayer(), true);

    UIButton* help = Labelled(page, order[3]);
    ASSERT_TRUE(window.Lock());
    help->InvokeMouseDown(1);
    window.Unlock();
    ASSERT_EQ(window.CountLayers(), 1);
    UIView* bubble = window.TopLayer()->view;
    // Both logging keys: the one X passes on, and the keyboard table's.
    EXPECT_NE(TextsOf(bubble).find("Ctrl-Shift-F11"), std::string::npos);
    EXPECT_NE(TextsOf(bubble).find("Ctrl-Alt-F10"), std::string::npos);
    // Where the log lies: the user's Documents, beside the data folder.
    EXPECT_NE(TextsOf(bubble).find("<User Documents>/QuorlLog.txt"), std::string::npos)
        << TextsOf(bubble);
    EXPECT_GE(bubble->Frame().left, help->Frame().right - 1) << "beside the button";
    window.Render();
    window.SavePng("about_page_troubleshooting");
  }
  app.reset();
  ColorManager::Shutdown(nullptr);
}

}  // namespace
