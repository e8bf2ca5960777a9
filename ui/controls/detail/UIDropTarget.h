/*
 * Declares a view that takes dropped messages by their codes and keeps two separate states: an on
 * value that the program can set and a hover state for a drag passing over it. The owner listens
 * through two public function members. The face has a text form and an icon form, and its base
 * colours start as role ids, while the three constants are literal ARGB.
 */
#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/PPoint.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/view/UIView.h"

class PBitmap;
class PMessage;
class PStyledText;

// A framed area onto which messages of chosen codes are dropped; its face
// shows whether the message dragged over it would be taken.
class UIDropTarget : public UIView {
 public:
  UIDropTarget(const char* text, uint32_t code1, uint32_t code2 = 0, uint32_t code3 = 0,
               uint32_t code4 = 0);
  // A call such as UIDropTarget(0, code) matches both constructors and does not compile; give the
  // first code as a typed uint32_t.
  UIDropTarget(uint32_t code1, uint32_t code2 = 0, uint32_t code3 = 0, uint32_t code4 = 0);
  ~UIDropTarget() override;

  void SetText(const char* text);
  void SetOn(int32_t on);
  int32_t IsOn() const { return fOn; }
  int32_t HoverState() const { return fHoverState; }
  bool Accepts(uint32_t code);

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override;
  void MessageDropped(PPoint point, PMessage* message) override;
  void ComputePreferredSize() override;

  // An empty std::function throws when called, so test these before each call.
  std::function<void(UIDropTarget*)> on_function;
  std::function<void(UIDropTarget*, bool)> off_function;

  static constexpr uint32_t kIdleColor = 0xff999999;
  static constexpr uint32_t kAcceptColor = 0xff44ff44;
  static constexpr uint32_t kRefuseColor = 0xffff4444;

 private:
  void AddCodes(uint32_t code1, uint32_t code2, uint32_t code3, uint32_t code4);

  uint32_t fBackgroundColor = kRoleButtonBackground;
  uint32_t fFrameColor = kRoleButtonEdge;
  uint32_t fTextColor = kRoleButtonText;
  int32_t fOn = 0;
  int32_t fHoverState = 0;
  PStyledText* fText = nullptr;
  int32_t fTextWidth = 0, fTextHeight = 0;
  bool fIconForm = false;
  PBitmap* fOnIcon = nullptr;
  PBitmap* fOffIcon = nullptr;
};
