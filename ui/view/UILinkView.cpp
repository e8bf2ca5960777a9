/*
 * Shows a line of text as a link and turns a press on it into one outcome, tried in a fixed order:
 * double-click callback, click callback, posted message, opened target. The other constructors
 * delegate to the first one, then store their callback or message. Changes of text or font run
 * through ResizeToText, which measures again, resizes the view and asks the window for a layout.
 * Targets leave through OpenWithOpener as a single argument, mail addresses after MailtoUrl has
 * encoded and cut them.
 */
#include "ui/view/UILinkView.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/text/PFontManager.h"
#include "platform/ChildProcess.h"
#include "ui/window/UIWindowBase.h"

namespace {

// Pointer tracking, mouse buttons, draws itself, the size follows the text
// and the text size is the minimum.
constexpr uint32_t kLinkFlags = kViewTracksPointer | kViewWantsMouse | kViewDraws |
                                kViewWidthFollowsContent | kViewHeightFollowsContent |
                                kViewMinWidthFollowsContent | kViewMinHeightFollowsContent;

bool IsUnreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// The text split into whole characters (a UTF-8 lead byte with its
// continuation bytes; a stray byte alone), each percent-encoded unless it is
// unreserved or, for an address, its "@".
void AppendEncoded(std::vector<std::string>& units, const char* text, bool keep_at) {
  static const char kHex[] = "0123456789ABCDEF";
  if (text == nullptr) return;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    std::string unit;
    size_t length = 1;
    // A lead byte takes at most three continuation bytes with it. The terminating zero is no
    // continuation byte, so a character cut short at the end of the text cannot carry the loop
    // past it.
    if (*p >= 0xC0)
      while (length < 4 && (p[length] & 0xC0) == 0x80) length++;
    // Each byte is escaped by itself but all go into one unit, so the bytes C3 A9 become the
    // single unit "%C3%A9", which MailtoUrl keeps or drops whole.
    for (size_t i = 0; i < length; i++) {
      unsigned char c = p[i];
      if (IsUnreserved(c) || (keep_at && c == '@')) {
        unit.push_back(char(c));
      } else {
        unit.push_back('%');
        unit.push_back(kHex[c >> 4]);
        unit.push_back(kHex[c & 15]);
      }
    }
    units.push_back(std::move(unit));
    p += length;
  }
}

// ENOENT comes back before anything is started. The target is one element of the argument list, so
// spaces or quotes in it do not split it.
int32_t OpenWithOpener(const std::string& target) {
  std::string opener = platform::FindProgram("xdg-open");
  if (opener.empty()) return ENOENT;
  return platform::SpawnDetached(opener, {target});
}

}  // namespace

PString MailtoUrl(const char* address, const char* subject, const char* body) {
  std::vector<std::string> units = {"mailto:"};
  AppendEncoded(units, address, true);
  units.push_back("?subject=");
  AppendEncoded(units, subject, false);
  units.push_back("&body=");
  AppendEncoded(units, body, false);
  std::string url;
  for (const std::string& unit : units) {
    // Stops at the first unit that does not fit instead of trying shorter ones after it, so the
    // result is a true prefix. With 2015 bytes used, a six-byte "%C3%A9" would give 2021, and the
    // URL ends at 2015. The field names are units too and appear whole or not at all.
    if (url.size() + unit.size() > size_t(kMaxMailtoLength)) break;
    url += unit;
  }
  return PString(url.c_str());
}

int32_t OpenMailTo(const char* address, const char* subject, const char* body) {
  return OpenWithOpener(MailtoUrl(address, subject, body).Text());
}

int32_t OpenWithShell(const char* target) {
  if (target == nullptr || target[0] == '\0') return EINVAL;
  // A leading "-" would be read as an option of the opener; a URL never
  // starts with one, so it is a relative path.
  if (target[0] == '-') return OpenWithOpener(std::string("./") + target);
  return OpenWithOpener(target);
}

// ---------------------------------------------------------------- UILinkView

UILinkView::UILinkView(const char* text, const char* target, PFont* font, uint32_t normal_color,
                       uint32_t hover_color, bool line_height)
    : UIView(PRect(0, 0, 1, 1), nullptr, kLinkFlags, 1, 6000, 1, 6000, 0, 0), fText(text, font) {
  Init(target, normal_color, hover_color, line_height);
}

UILinkView::UILinkView(const PString& text, ClickCallback callback, bool line_height)
    : UILinkView(text.Text(), nullptr, nullptr, kNormalColor, kHoverColor, line_height) {
  // Stored after the delegated constructor has run with no target. An empty callback therefore
  // leaves a link that opens its own text.
  fClick = std::move(callback);
}

UILinkView::UILinkView(const PString& text, PFont* font, uint32_t normal_color,
                       uint32_t hover_color, bool line_height)
    : UILinkView(text.Text(), nullptr, font, normal_color, hover_color, line_height) {}

UILinkView::UILinkView(const char* text, const PMessage* message, PFont* font,
                       uint32_t normal_color)
    : UILinkView(text, nullptr, font, normal_color, kHoverColor, true) {
  // The link keeps its own message object and not the caller's pointer. With null, a click falls
  // through to opening the text.
  if (message != nullptr) fMessage = std::make_unique<PMessage>(*message);
}

UILinkView::UILinkView(const char* text, bool line_height)
    : UILinkView(text, nullptr, nullptr, kNormalColor, kHoverColor, line_height) {}

UILinkView::UILinkView(const PString& text, bool line_height)
    : UILinkView(text.Text(), nullptr, nullptr, kNormalColor, kHoverColor, line_height) {}

UILinkView::~UILinkView() = default;

void UILinkView::Init(const char* target, uint32_t normal_color, uint32_t hover_color,
                      bool line_height) {
  // An empty target is the mark for "use the shown text", which MouseDown looks for.
  fTarget.SetTo(target != nullptr ? target : "");
  fNormalColor = normal_color;
  fHoverColor = hover_color;
  fLineHeight = line_height;
  // Fixed at its preferred size.
  SetSizeLimits(-1, -1, -1, -1, -2, 0);
}

void UILinkView::Draw(PBitmap& canvas) {
  PRect frame = Frame();
  if (fBackground != 0) FillRect(canvas, frame, 1, fBackground);
  // The stored words may be colour roles, as kNormalColor is, so they are resolved at each draw
  // and not when they are set.
  fText.SetColor(ResolveColorWord(fHovered ? fHoverColor : fNormalColor));
  PPoint origin = frame.LeftTop();
  if (fLineHeight) {
    float baseline = 0;
    PFontManager::LineHeight(&baseline, fText.Font());
    origin.y += baseline;
  }
  fText.Draw(canvas, origin);
}

void UILinkView::ComputePreferredSize() {
  int32_t layout_width = 0, layout_height = 0;
  fText.GetLayoutSize(&layout_width, &layout_height);
  float width = float(layout_width);
  float height = float(layout_height);
  if (fLineHeight) {
    float baseline = 0;
    float line = PFontManager::LineHeight(&baseline, fText.Font());
    // With a line height of 16 and a baseline of 12, a text 20 high asks for 32, while a text 10
    // high is raised to 16.
    if (height >= line)
      height += baseline;
    else
      height = line;
  }
  SetPreferredSize(width, height);
  // Only directions whose flag is set get the measured size, the others get -1. The flags given at
  // construction name both minimums and neither maximum.
  uint32_t flags = Flags();
  // A weight below -3 keeps the weight.
  SetSizeLimits((flags & kViewMinWidthFollowsContent) ? width : -1,
                (flags & kViewMaxWidthFollowsContent) ? width : -1,
                (flags & kViewMinHeightFollowsContent) ? height : -1,
                (flags & kViewMaxHeightFollowsContent) ? height : -1, -4, Alignment());
  ApplySizeRules();
}

void UILinkView::MouseMoved(PPoint, int32_t transit, PMessage*) {
  // Transit 1, a move inside the view, changes nothing, so the link is redrawn on entering and
  // leaving but not for each pointer step.
  if (transit == 2) {
    fHovered = true;
    Invalidate(false);
  } else if (transit == 3) {
    fHovered = false;
    Invalidate(false);
  }
}

void UILinkView::MouseDown(PPoint, int32_t buttons, int32_t clicks, int32_t modifiers) {
  // Stored before any callback runs. The callbacks get no modifiers as an argument and can read
  // them through LastModifiers().
  fLastModifiers = modifiers;
  fLastButtons = buttons;
  fHovered = true;
  // Without a double-click callback, a second click goes to the click callback, which sees the
  // count in its last argument.
  if (clicks >= 2 && fDoubleClick) {
    fDoubleClick(this, buttons, clicks);
    return;
  }
  if (fClick) {
    fClick(this, buttons, clicks);
    return;
  }
  // A link with a message ends here even when it is in no window: nothing is posted then, and the
  // target is not opened either.
  if (fMessage) {
    if (UIWindowBase* window = Window()) {
      // A copy is posted so that fMessage is still there for the next click.
      PMessage copy(*fMessage);
      window->PostMessageTo(copy, OwnerWindow());
    }
    fHovered = false;
    return;
  }
  const char* target = fTarget.Length() > 0 ? fTarget.Text() : fText.Text();
  if (std::strchr(target, '@') != nullptr)
    OpenMailTo(target, "", "");
  else
    OpenWithShell(target);
}

void UILinkView::ResizeToText(bool from_layout) {
  if (!(Flags() & (kViewWidthFollowsContent | kViewHeightFollowsContent))) return;
  ComputePreferredSize();
  float width = 0, height = 0;
  // This path keeps the frame's width or height in a direction that does not follow the text and
  // takes the plain layout size in the other. The path below takes the preferred size, which
  // includes the line-height allowance.
  if (from_layout) {
    PRect frame = Frame();
    width = frame.Width();
    height = frame.Height();
    int32_t layout_width = 0, layout_height = 0;
    fText.GetLayoutSize(&layout_width, &layout_height);
    if (Flags() & kViewWidthFollowsContent) width = float(layout_width);
    if (Flags() & kViewHeightFollowsContent) height = float(layout_height);
  } else {
    GetPreferredSize(&width, &height);
  }
  ResizeTo(width, height, true);
  if (UIWindowBase* window = Window()) window->RequestLayout(nullptr, 0, PPoint());
}

void UILinkView::SetText(const char* text) {
  if (text == nullptr) text = "";
  if (std::strcmp(text, fText.Text()) == 0) return;
  fText.SetText(text);
  ResizeToText(false);
  // ResizeTo returns early when the size is unchanged, so a new text of equal size would stay
  // undrawn without this call.
  Invalidate(false);
}

void UILinkView::SetText(const PString& text) {
  SetText(text.Text());
}

void UILinkView::SetFont(PFont* font) {
  fText.SetFont(font);
  ResizeToText(true);
  Invalidate(false);
}

void UILinkView::FitToText() {
  ResizeToText(true);
}
