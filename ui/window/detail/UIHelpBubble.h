#pragma once

#include "framework/support/PPoint.h"
#include "ui/window/UIWindowBase.h"

class UIView;

// The pop-up help bubble: a small rounded panel with the help text (or a
// view the help gives) shown as a pass-through layer near the pointer. It
// fades in when built; Close removes it at once or fades it out.
class UIHelpPopup {
 public:
  // Shows the bubble with its top-left at `point` (window coordinates),
  // kept inside the window. A null text shows `content` instead.
  UIHelpPopup(UIWindowBase* window, PPoint point, const char* text, UIView* content);
  ~UIHelpPopup() = default;
  UIHelpPopup(const UIHelpPopup&) = delete;
  UIHelpPopup& operator=(const UIHelpPopup&) = delete;

  // At once: the layer and its panel are removed now; otherwise they fade
  // out over 300 ms from the current opacity and go at the end.
  void Close(bool at_once);

  UIWindowBase* Window() const { return fWindow; }
  UIWindowBase::LayerRecord* Layer() const { return fLayer; }
  PPoint Position() const { return fPosition; }
  UIView* Panel() const { return fPanel; }
  // The bubble's fill and text colours and its target opacity.
  uint32_t FillColor() const { return fFill; }
  uint32_t TextColor() const { return fText; }
  float Opacity() const { return fOpacity; }

  static constexpr int64_t kFadeTime = 300000;

 private:
  UIWindowBase* fWindow;
  UIWindowBase::LayerRecord* fLayer = nullptr;
  PPoint fPosition;
  UIView* fPanel = nullptr;
  uint32_t fFill = 0;
  uint32_t fText = 0;
  float fOpacity = 1;
};
