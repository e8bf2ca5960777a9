/*
 * Exercises link views from URL building to pixels: mailto encoding, launching the opener,
 * callbacks and posted messages, sizing, and hover colour. Scene supplies a window with a drawing
 * root view. StandInOpener puts a script named xdg-open first on PATH, so a click on a link
 * travels through the launched script and a FIFO back to the test. The opener has to be built
 * before the first launch, and one NextCall reads back one launch.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphics/raster/ColorMath.h"
#include "graphics/text/PFontManager.h"
#include "tests/ui/support/TestWindow.h"
#include "ui/view/UILinkView.h"
#include "tests/platform/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

// Members are initialised in declaration order, so window and root both exist when the constructor
// body joins them. The logs are cleared last, so a test doesn't count what attaching the root
// recorded.
struct Scene {
  Scene() {
    StartTestFonts();
    window.SetRootView(root, false, true, false);
    window.ClearLogs();
  }
  TestWindow window{300, 80};
  UIView* root = new UIView(PRect(0, 0, 300, 80), nullptr, kViewDraws, 1, 6000, 1, 6000, 0, 0);
};

// A stand-in for the desktop's opener, first on PATH, that writes its
// arguments (NUL-separated) into a FIFO the test reads as soon as it comes.
class StandInOpener {
 public:
  // The order matters: the FIFO exists before the script that names it, and the read end is opened
  // before a test can launch anything.
  StandInOpener() {
    std::string pattern = TemporaryFolderTemplate("quorl-link-");
    // mkdtemp writes the final name into the pattern itself, which is why it gets the string's own
    // mutable buffer.
    folder_ = mkdtemp(pattern.data());
    fs::create_directories(folder_ / "bin");
    fifo_ = folder_ / "args.fifo";
    mkfifo(fifo_.c_str(), 0600);
    fs::path script = folder_ / "bin" / "xdg-open";
    // The shell's printf reuses its format for each argument, so every one is followed by a NUL.
    // The quotes around $@ keep an argument with spaces in one piece. The doubled backslash puts a
    // backslash and a zero into the script, not a NUL byte.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << fifo_.string() << "'\n";
    // Without the execute bit a PATH lookup would not run the script.
    chmod(script.c_str(), 0755);
    const char* path = getenv("PATH");
    saved_path_ = path != nullptr ? path : "";
    setenv("PATH", ((folder_ / "bin").string() + ":" + saved_path_).c_str(), 1);
    // O_NONBLOCK lets the read end open at once although no writer exists yet. The script's own
    // open for writing then finds a reader and does not block.
    fd_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
  }
  // PATH is put back before the folder goes, so it doesn't name a removed directory.
  ~StandInOpener() {
    if (fd_ >= 0) close(fd_);
    setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(folder_);
  }

  // The arguments of the next call (the bound only ends a test whose opener
  // never came).
  std::vector<std::string> NextCall() {
    // Collects until end of file, so arguments that arrive in several reads are still joined
    // before they are split.
    std::string text;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 60000) <= 0) break;
      char buffer[4096];
      ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) break;  // the writer has gone
      text.append(buffer, size_t(n));
    }
    // Reopened for the next call: the FIFO stays at end of file once its
    // writer has gone.
    close(fd_);
    fd_ = open(fifo_.c_str(), O_RDONLY | O_NONBLOCK);
    std::vector<std::string> args;
    size_t start = 0;
    // Each NUL closes one argument: "a\0b\0" gives {"a", "b"}, and an empty argument stays as an
    // empty string. Bytes after the last NUL are dropped, and a timeout with nothing read gives an
    // empty list.
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
      args.push_back(text.substr(start, end - start));
    return args;
  }

 private:
  fs::path folder_;
  fs::path fifo_;
  std::string saved_path_;
  int fd_ = -1;
};

}  // namespace

// Two halves: exact URLs for short parts, then the length limit for bodies that are too long.
TEST(LinkView, MailtoPartsAreEncodedAndCutWhole) {
  struct Case {
    const char* address;
    const char* subject;
    const char* body;
    const char* url;
  };
  // A null part and an empty one both leave an empty field. Reserved characters become percent
  // codes byte by byte, so CR LF turns into %0D%0A and the two bytes of one accented letter into
  // %C3%A9, while the address keeps its @.
  const Case cases[] = {
      {"me@example.org", nullptr, nullptr, "mailto:me@example.org?subject=&body="},
      {"me@example.org", "Hi & bye", "line 1\r\nline 2?x=y",
       "mailto:me@example.org?subject=Hi%20%26%20bye&body=line%201%0D%0Aline%202%3Fx%3Dy"},
      // Nothing in a part can start another field or header.
      {"a@x.org?cc=evil@y.org&bcc=z@w", "s&attach=/etc/passwd", "",
       "mailto:a@x.org%3Fcc%3Devil@y.org%26bcc%3Dz@w?subject=s%26attach%3D%2Fetc%2Fpasswd&body="},
      {"r\xC3\xA9sum\xC3\xA9@x.org", "caf\xC3\xA9", "~ok_-.",
       "mailto:r%C3%A9sum%C3%A9@x.org?subject=caf%C3%A9&body=~ok_-."},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(MailtoUrl(c.address, c.subject, c.body).Text(), c.url) << c.address;

  const std::string prefix = "mailto:a@b?subject=&body=";
  struct Cut {
    std::string body;
    size_t unit;  // the encoded length of one character of the body
  };
  // 1000 characters of two bytes encode to 6000 characters, and 1000 of four bytes to 12000,
  // because each byte takes three.
  std::string two_byte, four_byte;
  for (int i = 0; i < 1000; i++) two_byte += "\xC3\xA9";
  for (int i = 0; i < 1000; i++) four_byte += "\xF0\x9F\x8E\xB5";
  const Cut cuts[] = {
      {std::string(3000, 'a'), 1},
      {std::string(3000, '&'), 3},
      {two_byte, 6},
      {four_byte, 12},
  };
  // The bodies must be long enough to be cut. The prefix has 25 characters, so the shortest case
  // would be 3025 uncut; with a limit above that, the second check would fail and the body would
  // have to grow.
  for (const Cut& c : cuts) {
    std::string url = MailtoUrl("a@b", "", c.body.c_str()).Text();
    ASSERT_LE(url.size(), size_t(kMaxMailtoLength));
    EXPECT_GT(url.size() + c.unit, size_t(kMaxMailtoLength)) << "as long as whole characters allow";
    EXPECT_EQ(url.compare(0, prefix.size(), prefix), 0);
    // With a unit of 6, an encoded body of 1998 characters passes, while 2000 would leave 2 and
    // mean a character was split.
    EXPECT_EQ((url.size() - prefix.size()) % c.unit, 0u) << "cut between whole characters";
  }
}

TEST(LinkView, ClicksOpenTheTargetThroughTheOpener) {
  StandInOpener opener;
  Scene s;
  // The address carries its own "?subject=x". It comes back as %3Fsubject%3Dx, inside the address
  // part, followed by the two empty fields.
  auto* mail = new UILinkView("Write to us", "someone@example.org?subject=x", nullptr,
                              UILinkView::kNormalColor, UILinkView::kHoverColor, true);
  auto* web = new UILinkView("https://example.org/a b;c", true);
  s.root->AddChildren({mail, web});
  // After the point come the buttons, the click count and the modifiers; buttons and modifiers are
  // read back below.
  mail->DispatchMouseDown(PPoint(1, 1), 1, 1, 0x2);
  EXPECT_EQ(opener.NextCall(),
            std::vector<std::string>{"mailto:someone@example.org%3Fsubject%3Dx?subject=&body="});
  EXPECT_TRUE(mail->IsHovered());
  EXPECT_EQ(mail->LastButtons(), 1);
  EXPECT_EQ(mail->LastModifiers(), 0x2);
  // A web target is not encoded. Its space and semicolon would break it up in an unquoted shell
  // command, so getting a single element back shows it was passed as one argument.
  web->DispatchMouseDown(PPoint(1, 1), 1, 1, 0);
  EXPECT_EQ(opener.NextCall(), std::vector<std::string>{"https://example.org/a b;c"})
      << "one argument, as it stands";

  EXPECT_EQ(OpenMailTo("x@y", "a b", nullptr), 0);
  EXPECT_EQ(opener.NextCall(), std::vector<std::string>{"mailto:x@y?subject=a%20b&body="});
  // The leading "./" makes the opener see a path where "-v" alone would read as an option.
  EXPECT_EQ(OpenWithShell("-v"), 0);
  EXPECT_EQ(opener.NextCall(), std::vector<std::string>{"./-v"}) << "never an option";
  // The empty target is judged by its return value alone; a NextCall here would wait out its
  // 60-second bound if nothing were launched.
  EXPECT_EQ(OpenWithShell(""), EINVAL);
}

TEST(LinkView, CallbacksAndMessages) {
  Scene s;
  std::vector<int> clicks, double_clicks;
  // The callback's last argument is the click count, so the vectors show which press reached which
  // callback.
  auto* link = new UILinkView(
      PString("Details"), [&](UILinkView*, int32_t, int32_t n) { clicks.push_back(n); }, true);
  s.root->AddChild(link);
  link->DispatchMouseDown(PPoint(), 1, 1, 0);
  link->DispatchMouseDown(PPoint(), 1, 2, 0);
  EXPECT_EQ(clicks, (std::vector<int>{1, 2})) << "without a double-click callback";
  // From here a press with count 2 goes to the new callback alone; the single-click callback no
  // longer sees it.
  link->SetDoubleClickCallback(
      [&](UILinkView*, int32_t, int32_t n) { double_clicks.push_back(n); });
  link->DispatchMouseDown(PPoint(), 1, 1, 0);
  link->DispatchMouseDown(PPoint(), 1, 2, 0);
  EXPECT_EQ(clicks, (std::vector<int>{1, 2, 1}));
  EXPECT_EQ(double_clicks, std::vector<int>{2}) << "only the double-click callback";

  PMessage message('link');
  message.AddInt32("page", 3);
  auto* posting = new UILinkView("Page 3", &message, nullptr, UILinkView::kNormalColor);
  s.root->AddChild(posting);
  // The queue is compared with its earlier length, so messages already waiting don't disturb the
  // check.
  int32_t queued = s.window.CountQueued();
  posting->DispatchMouseDown(PPoint(), 1, 1, 0);
  EXPECT_EQ(s.window.CountQueued(), queued + 1);
  EXPECT_FALSE(posting->IsHovered()) << "a posted click ends the hover";

  // The second argument is the transit code: 2 starts the hover, 1 leaves it on and 3 ends it.
  posting->DispatchMouseMoved(PPoint(), 2, nullptr);
  EXPECT_TRUE(posting->IsHovered());
  posting->DispatchMouseMoved(PPoint(), 1, nullptr);
  EXPECT_TRUE(posting->IsHovered());
  posting->DispatchMouseMoved(PPoint(), 3, nullptr);
  EXPECT_FALSE(posting->IsHovered());
}

TEST(LinkView, SizeFollowsTheText) {
  Scene s;
  auto* link = new UILinkView("Short", true);
  s.root->AddChild(link);
  link->ComputePreferredSize();
  float width = 0, height = 0;
  link->GetPreferredSize(&width, &height);
  float baseline = 0;
  float line = PFontManager::LineHeight(&baseline, nullptr);
  EXPECT_EQ(width, float(PFontManager::StringWidth("Short")));
  EXPECT_GE(height, line) << "at least one text line high";
  float min_width = 0, min_height = 0;
  // Measuring also raises the minimum limits to the preferred size, so a layout that respects them
  // can't cut the text off.
  link->GetSizeLimits(&min_width, nullptr, &min_height, nullptr);
  EXPECT_EQ(min_width, width);
  EXPECT_EQ(min_height, height);

  // A text smaller than a text line of its font is one line high.
  PFont* tiny = PFontManager::FontByName("system", 0, 6, 0);
  auto* small = new UILinkView("tiny", nullptr, tiny, UILinkView::kNormalColor,
                               UILinkView::kHoverColor, true);
  float tiny_line = PFontManager::LineHeight(nullptr, tiny);
  // The test gives up its own font reference before small is measured, so the measuring below
  // doesn't rest on it.
  tiny->Release();
  int32_t text_width = 0, text_height = 0;
  small->StyledText()->GetLayoutSize(&text_width, &text_height);
  // If the text were already as high as the line, the height check below would prove nothing.
  ASSERT_LT(float(text_height), tiny_line);
  small->ComputePreferredSize();
  small->GetPreferredSize(&width, &height);
  EXPECT_EQ(height, tiny_line);
  // small was never given a parent, so the test deletes it itself.
  delete small;

  // width and height now hold the values of small, so the link starts at a size that doesn't fit
  // its text, and SetText has to resize it without another ComputePreferredSize.
  link->ResizeTo(width, height, false);
  s.window.ClearLogs();
  link->SetText("Short");
  EXPECT_TRUE(s.window.invalidations.empty()) << "the same text changes nothing";
  EXPECT_TRUE(s.window.layout_requests.empty());
  link->SetText("A much longer link text");
  EXPECT_EQ(link->Frame().Width(), float(PFontManager::StringWidth("A much longer link text")));
  EXPECT_FALSE(s.window.invalidations.empty());
  EXPECT_FALSE(s.window.layout_requests.empty());
  EXPECT_STREQ(link->Text(), "A much longer link text");
}

TEST(LinkView, DrawsInTheHoverColourWhileHovered) {
  Scene s;
  auto* link = new UILinkView("Hover me", true);
  // On opaque black the brightest pixel has to come from the text.
  link->SetBackgroundColor(0xff000000);
  s.root->AddChild(link);
  link->ComputePreferredSize();
  float width = 0, height = 0;
  link->GetPreferredSize(&width, &height);
  link->SetFrame(PRect(10, 10, 10 + width, 10 + height));
  // The brightest pixel of the link's frame: the most covered by the text.
  auto brightest = [&] {
    uint32_t best = 0;
    // Starting at -1 lets even a black pixel, whose sum is 0, become the first best.
    int best_sum = -1;
    for (int y = 10; y < 10 + int(height); y++)
      for (int x = 10; x < 10 + int(width); x++) {
        uint32_t p = s.window.Pixel(x, y);
        int sum = int((p >> 16) & 255) + int((p >> 8) & 255) + int(p & 255);
        if (sum > best_sum) best_sum = sum, best = p;
      }
    return best;
  };
  // Adds the differences of the three colour channels and leaves alpha out: 0xff000000 against
  // 0xff102030 gives 48 + 32 + 16 = 96.
  auto distance = [](uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift = 0; shift <= 16; shift += 8)
      d += std::abs(int((a >> shift) & 255) - int((b >> shift) & 255));
    return d;
  };
  const uint32_t normal = ResolveColorWord(UILinkView::kNormalColor);
  const uint32_t hover = ResolveColorWord(UILinkView::kHoverColor);
  ASSERT_GT(distance(normal, hover), 60) << "the theme tells the two apart";
  s.window.Render();
  uint32_t drawn = brightest();
  // Nearness is compared, not equality, because smoothed glyph edges may leave no pixel with the
  // full text colour.
  EXPECT_LT(distance(drawn, normal), distance(drawn, hover));
  s.window.SavePng("LinkView_Normal");
  link->DispatchMouseMoved(PPoint(12, 12), 2, nullptr);
  s.window.Render();
  drawn = brightest();
  EXPECT_LT(distance(drawn, hover), distance(drawn, normal));
  s.window.SavePng("LinkView_Hovered");
}
