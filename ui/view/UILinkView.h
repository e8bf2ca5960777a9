#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/app/PMessage.h"
#include "framework/support/PString.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PStyledText.h"
#include "ui/view/UIView.h"

class PFont;

// One line of styled text that acts as a link: it changes colour while the
// pointer is over it, and a click runs a callback, posts a message, or opens
// the target (a mail address as a mailto address) with the desktop's opener.
class UILinkView : public UIView {
 public:
  using ClickCallback = std::function<void(UILinkView*, int32_t buttons, int32_t clicks)>;

  static constexpr uint32_t kNormalColor = kRoleNormalText;  // the role "Normal text"
  static constexpr uint32_t kHoverColor = 0xff9bc0ff;

  // A link whose target may differ from the shown text (null: the text).
  UILinkView(const char* text, const char* target, PFont* font, uint32_t normal_color,
             uint32_t hover_color, bool line_height);
  // A link that runs the callback when clicked.
  UILinkView(const PString& text, ClickCallback callback, bool line_height);
  UILinkView(const PString& text, PFont* font, uint32_t normal_color, uint32_t hover_color,
             bool line_height);
  // A link that posts a copy of the message to its owner when clicked.
  UILinkView(const char* text, const PMessage* message, PFont* font, uint32_t normal_color);
  UILinkView(const char* text, bool line_height);
  UILinkView(const PString& text, bool line_height);
  ~UILinkView() override;

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override;
  void ComputePreferredSize() override;

  void SetText(const char* text);
  void SetText(const PString& text);
  const char* Text() const { return fText.Text(); }
  void SetFont(PFont* font);
  PFont* Font() const { return fText.Font(); }
  // Resizes the view to its text when its size follows the text.
  void FitToText();
  PStyledText* StyledText() { return &fText; }

  void SetClickCallback(ClickCallback callback) { fClick = std::move(callback); }
  // Runs instead of the click callback for clicks of 2 or more.
  void SetDoubleClickCallback(ClickCallback callback) { fDoubleClick = std::move(callback); }
  void SetBackgroundColor(uint32_t color) { fBackground = color; }
  bool IsHovered() const { return fHovered; }
  int32_t LastButtons() const { return fLastButtons; }
  int32_t LastModifiers() const { return fLastModifiers; }

 private:
  void Init(const char* target, uint32_t normal_color, uint32_t hover_color, bool line_height);
  void ResizeToText(bool from_layout);

  PStyledText fText;
  PString fTarget;
  bool fLineHeight = true;
  uint32_t fBackground = 0;
  uint32_t fHoverColor = kHoverColor;
  uint32_t fNormalColor = kNormalColor;
  bool fHovered = false;
  std::unique_ptr<PMessage> fMessage;
  ClickCallback fClick;
  ClickCallback fDoubleClick;
  int32_t fLastButtons = 0;
  int32_t fLastModifiers = 0;
};

// The longest mailto address handed to the opener.
constexpr int32_t kMaxMailtoLength = 2020;

// "mailto:<address>?subject=<subject>&body=<body>" with each part
// percent-encoded (the address keeps its "@"), so that no part can add
// headers or further fields; cut to kMaxMailtoLength between whole
// characters, never inside an escape. Null parts count as empty.
PString MailtoUrl(const char* address, const char* subject, const char* body);

// Open with the desktop's opener (xdg-open), started as an argument vector.
// 0 when started, else an errno value (ENOENT: no opener; EINVAL: no target).
int32_t OpenMailTo(const char* address, const char* subject, const char* body);
int32_t OpenWithShell(const char* target);
