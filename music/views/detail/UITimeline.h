#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/support/FourCC.h"
#include "framework/support/PRect.h"
#include "ui/view/UIView.h"

class UIPhraseEditor;
class UITimelineRuler;

// A view drawn in the timeline's left column, below the ruler band, that
// knows the timeline's editor.
class UITimelineSideView : public UIView {
 public:
  using UIView::UIView;
  UIPhraseEditor* editor = nullptr;
};

// The container that scrolls a phrase editor horizontally under its ruler:
// an optional header view on top (child 0), the ruler band, the editor (a
// child the owner adds) and an optional side view in the left column. It
// owns the ruler and the side view and draws and feeds them itself.
//
// Threads: the window's looper thread under the window lock, except the
// ruler's follow thread (see UITimelineRuler).
class UITimeline : public UIView {
 public:
  static constexpr uint32_t kViewCode = FrameworkTag("TimV");
  // Options.
  static constexpr int32_t kOptFit = 0x1;  // the visible range fills the width
  static constexpr int32_t kOptRangeEditing = 0x2;
  static constexpr float kDefaultHeaderWidth = 32.0f;
  // The column with the editor's option UIPhraseEditor::kOptDiamonds.
  static constexpr float kWideHeaderWidth = 100.0f;

  UITimeline(int32_t options, int32_t position);
  ~UITimeline() override;

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;

  float HeaderWidth() const;
  void SetHeaderWidth(float width);
  void SetEditor(UIPhraseEditor* editor);
  UIPhraseEditor* Editor() const { return editor; }
  void SetHeaderView(UIView* view);
  // Takes ownership.
  void SetSideView(UITimelineSideView* view);
  UITimelineSideView* SideView() const { return side_view.get(); }
  void SetFollowPlayback(bool on, int32_t tick, int64_t time);
  void SetPositionSource(std::function<int32_t()> source);
  void SetPosition(int32_t tick, bool ruler_only);
  int32_t Position() const;
  PRect RulerRect() const;
  PRect SideViewRect() const;
  bool RulerContains(PPoint point) const { return RulerRect().Contains(point); }
  bool SideViewContains(PPoint point) const { return SideViewRect().Contains(point); }
  UITimelineRuler* Ruler() const { return ruler.get(); }

  int32_t follow_start_tick = 0;
  int64_t follow_start_time = 0;  // µs since 1601

 private:
  std::unique_ptr<UITimelineRuler> ruler;
  std::unique_ptr<UITimelineSideView> side_view;
  UIPhraseEditor* editor = nullptr;
  UIView* header_view = nullptr;
  float header_width = kDefaultHeaderWidth;
  int32_t options = 0;
};
