#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "framework/support/PString.h"
#include "ui/view/UIView.h"

class PBitmap;
class PFont;
class PMessage;
class PStyledText;
class PTimerService;
class UIMenu;

// Behaviour bits of UIButton (how the mouse changes the value, when it fires).
enum UIButtonBehavior : int32_t {
  kButtonToggle = 0x1,
  kButtonPush = 0x4,
  kButtonReport = 0x8,
  kButtonLitWhileHovered = 0x10,
  kButtonRadio = 0x20,
  kButtonMouseKeepsValue = 0x40,
  kButtonDisplayOnly = 0x80,
  kButtonDetailBelow = 0x100,
  kButtonCaption = 0x200,
  kButtonBoxSpansFrame = 0x400,
  kButtonCornerTexts = 0x800,
  kButtonRightKeepsValue = 0x1000,
  kButtonCtrlKeepsValue = 0x2000,
  kButtonHoverHighlight = 0x4000,
  kButtonSubmenuArrow = 0x8000,
  kButtonRadioFiresAtOnce = 0x10000,
  kButtonGroupFirst = 0x20000,
  kButtonGroupMiddle = 0x40000,
  kButtonGroupLast = 0x80000,
  kButtonRadioResetsText = 0x100000,
  kButtonTriState = 0x800000,
  kButtonHoverTriangle = 0x1000000,
  kButtonTriangleSelected = 0x2000000,
  kButtonBoxRaised = 0x4000000,
  kButtonDetailBeside = 0x8000000,
  kButtonMomentary = 0x10000000,
  kButtonDrags = 0x20000000,
  kButtonRightToggles = 0x40000000,
};

// Base kinds of UIButton (low seven bits of the kind word) and kind flags.
enum UIButtonKind : int32_t {
  kButtonKindIcon = 20,
  kButtonKindIconDropDown = 23,
  kButtonKindPush = 33,
  kButtonKindMenuField = 39,
  kButtonKindSpinField = 40,
  kButtonKindCheckBox = 51,
  kButtonKindIconText = 53,
  kButtonKindTextIcon = 54,
  kButtonKindRadio = 57,
  kButtonKindCaptionCheckBox = 58,
  kButtonKindFlat = 0x80,
  kButtonKindAlignLeft = 0x100,
  kButtonKindAlignRight = 0x200,
  kButtonKindCopyBox = 0x400,
};

// View flags that mark radio-group members.
constexpr uint32_t kViewRadioMember = 0x4;
constexpr uint32_t kViewRadioFromGrandparent = 0x100;
constexpr uint32_t kViewRadioOneLevelDown = 0x400;

// The one clickable control: push and toggle buttons, check boxes, radio
// buttons, icon buttons, menu and spin fields, tag buttons. The behaviour
// word says how the mouse changes the value and when the button fires; the
// kind word how it is measured and drawn.
//
// A click is reported by the click function, else the plain callback (true
// = handled), else a copy of the message posted to the owner window with
// "state", "buttons", "modifiers" and "mousedown".
//
// Thread: the window's looper thread under the window lock, except the label
// setters, which lock the window themselves (unless it is bound to another
// thread). The drag-hover action is carried to the looper thread.
class UIButton : public UIView {
 public:
  using Callback = bool (*)(UIButton* button, PPoint point, int32_t buttons, int32_t clicks,
                            int32_t modifiers);
  using ClickFunction = std::function<void(UIButton*)>;
  using DragFunction = std::function<void(UIButton*, PPoint)>;

  UIButton(const char* label, const PMessage* message, Callback callback);
  static UIButton* UIButtonWithWhat(const char* label, uint32_t what, Callback callback);
  static UIButton* UIButtonWithFunction(const char* label, ClickFunction&& function);
  static UIButton* CheckBox(const char* label, const PMessage* message, Callback callback,
                            bool radio);
  static UIButton* CheckBoxWithWhat(const char* label, uint32_t what, Callback callback,
                                    bool radio);
  static UIButton* CheckBoxWithString(const PString& label, const PMessage* message,
                                      Callback callback, bool radio);
  static UIButton* CaptionCheckBox(float min_caption_width, const char* caption,
                                   const PMessage* message, Callback callback);
  static UIButton* CaptionCheckBoxWithWhat(float min_caption_width, const char* caption,
                                           uint32_t what, Callback callback);
  ~UIButton() override;

  // --- View operations ---
  void DetachedFromWindow() override;
  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseUp(PPoint point) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override;
  void ComputePreferredSize() override;
  void Hide() override;
  void SetEnabled(bool enabled) override;

  // --- Value ---
  UIButton* SetValue(int32_t value);
  int32_t Value() const { return fValue; }
  bool IsPressed() const { return fPressed; }

  // --- Texts ---
  UIButton* SetLabel(const PString& label, bool invalidate);
  UIButton* SetLabelText(const char* label, bool invalidate);
  UIButton* SetLabelAndInvalidate(const char* label) { return SetLabelText(label, true); }
  const char* Label() const { return fLabelText.Text(); }
  UIButton* SetSecondLabel(const char* text);
  const char* SecondLabel() const { return fSecondText.Text(); }
  UIButton* SetDetailText(const PString& text);
  UIButton* SetDetailBelow(bool below);
  UIButton* SetCornerTexts(const char* text1, uint32_t color1, const char* text2, uint32_t color2,
                           const char* text3, uint32_t color3);
  UIButton* SetFonts(PFont* label_font, PFont* detail_font);
  // Outside text (a file name, a type chosen from a list) as the label: shown
  // as the characters it holds, never read as tags.
  UIButton* SetPlainLabel(bool plain);
  PStyledText* LabelStyledText() const { return fLabel.get(); }
  PStyledText* DetailStyledText() const { return fDetail.get(); }
  const char* CornerText(int32_t index) const { return fCornerTexts[index].Text(); }

  // --- Behaviour, kind and geometry ---
  UIButton* SetBehavior(int32_t behavior);
  int32_t Behavior() const { return fBehavior; }
  UIButton* SetKind(int32_t kind);
  int32_t Kind() const { return fKind; }
  UIButton* SetCaptionWidth(float width);
  float CaptionWidth() const { return fMinCaptionWidth; }
  UIButton* SetPadding(float extra_height, float extra_width);
  UIButton* SetLabelX(float x);
  UIButton* SetRightReserve(float width);
  UIButton* SetLabelYOffset(float offset);
  UIButton* SetTruncateMode(int32_t mode);
  int32_t TruncateMode() const { return fTruncateMode; }
  bool IsLabelShortened() const { return fLabelShortened; }
  void GetContentBox(float* caption_width, float* top, float* width, float* height) const;
  // The content box R in window coordinates, as drawing places it.
  PRect ContentRect() const;
  float ExtraWidth() const { return fExtraWidth; }
  float ExtraHeight() const { return fExtraHeight; }

  // --- Colours and style ---
  UIButton* SetBackgroundColor(uint32_t color);
  UIButton* SetOnBackgroundColor(uint32_t color);
  UIButton* SetDisabledFill(uint32_t color);
  UIButton* SetTextColors(uint32_t off_text, uint32_t on_text);
  UIButton* SetHoverColors(uint32_t background, uint32_t text);
  UIButton* SetColors(uint32_t edge_color, int32_t edge_width, int32_t corner_radius);
  UIButton* SetOnColors(uint32_t edge_color, int32_t edge_width, int32_t corner_radius);
  UIButton* SetBottomLineColor(uint32_t color);
  UIButton* SetShadings(uint32_t off_shading, uint32_t on_shading);
  UIButton* SetHoverAlphas(uint8_t hovered, uint8_t resting);
  uint32_t OffTextColor() const { return fOffText; }
  uint32_t OffEdgeColor() const { return fOffEdgeColor; }
  bool IsHovered() const { return fHover; }

  // --- Icons ---
  UIButton* SetIcons(PBitmap* normal, PBitmap* on, PBitmap* disabled);
  UIButton* SetOwnedIcons(PBitmap* normal, bool owns_normal, PBitmap* on, bool owns_on,
                          PBitmap* disabled, bool owns_disabled);
  UIButton* SetOnIcon(PBitmap* icon);
  UIButton* SetDisabledIcon(PBitmap* icon);
  PBitmap* NormalIcon() const { return fIcons[0]; }
  PBitmap* OnIcon() const { return fIcons[1]; }
  PBitmap* DisabledIcon() const { return fIcons[2]; }
  UIButton* SetIcon(uint32_t normal_code, uint32_t on_code, bool push, const char* help, float size,
                    float scale, uint32_t color, uint32_t on_color);
  UIButton* SetStaticIcon(uint32_t code, float size, float scale, uint32_t color);

  // --- Preset looks ---
  UIButton* SetRoundedStyle(uint32_t hover_color, int32_t corner_radius);
  UIButton* SetupRoundedLabel(const char* help);
  UIButton* SetupRadioSegment(int32_t value, const char* help, bool first);

  // --- Reporting ---
  UIButton* SetMessage(const PMessage* message);
  PMessage* Message() const { return fMessage.get(); }
  Callback PlainCallback() const { return fCallback; }
  void SetPlainCallback(Callback callback) { fCallback = callback; }
  // Fires as if clicked with these buttons, without changing the value.
  void InvokeMouseDown(int32_t buttons);
  int32_t LastButtons() const { return fButtons; }
  int32_t LastModifiers() const { return fModifiers; }
  int32_t LastClicks() const { return fClicks; }
  PPoint MouseDownPoint() const { return fMouseDownPoint; }
  bool IsDragHoverArmed() const;

  // Assigned directly by creators; an empty function counts as absent.
  ClickFunction click_function;
  ClickFunction drag_hover_action;
  int64_t drag_hover_delay = 0;   // µs
  int64_t drag_hover_period = 0;  // µs; 0 = once
  DragFunction drag_function;

  // Spin field: 0 none, 1 upper, 2 lower arrow lit.
  int32_t spin_highlight = 0;

 protected:
  // The firing step. path 0 mouse-down, 1 mouse-up, 2 programmatic.
  // Answers false when the button must not be touched any more.
  bool Fire(int32_t path, PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers);
  void PostState(int32_t state);
  PFont* MeasureFont(bool* release) const;

 private:
  struct DragHover;

  void InitDefaults(const char* label);
  void RadioGroupStep();
  void ClearRadioSiblings(UIView* container, int32_t depth);
  void ClearAsRadioSibling();
  void ArmDragHover();
  void DisarmDragHover();
  void SetLabelLocked(const PString& label, bool invalidate);
  void EnsureDetail();
  void RemeasureAndResize();
  void DrawSpinTriangles(PBitmap& canvas, const PRect& r, uint32_t b0);

  std::unique_ptr<PMessage> fMessage;
  int32_t fBehavior = kButtonPush;
  int32_t fKind = kButtonKindPush;
  std::unique_ptr<PStyledText> fLabel;
  std::unique_ptr<PStyledText> fDetail;
  float fCaptionWidth = 0, fBoxTop = 0, fBoxWidth = 0, fBoxHeight = 0;
  float fLabelX = -1, fLabelY = -1;
  float fLabelWidth = 0, fLabelHeight = 0;
  float fMinCaptionWidth = -1;
  PString fLabelText;
  PString fSecondText;
  PString fCornerTexts[3];
  uint32_t fCornerColors[3] = {0, 0, 0};
  int32_t fValue = 0;
  bool fPressed = false;
  int32_t fButtons = 0, fModifiers = 0, fClicks = 0;
  PPoint fMouseDownPoint;
  float fExtraWidth = 30, fExtraHeight = 8;
  float fExtraHeightOverride = -1, fExtraWidthOverride = -1;
  float fFixedLabelX = -1;
  float fRightReserve = 0;
  float fLabelYNudge = 0;
  uint32_t fOffBackground = 1, fOnBackground = 1;
  uint32_t fDisabledFill = 1;
  uint32_t fOffText = 1, fOnText = 1;
  uint32_t fOffEdgeColor = 0;
  int32_t fOffEdgeWidth = -1, fOffRadius = -1;
  uint32_t fOnEdgeColor = 0;
  int32_t fOnEdgeWidth = -1, fOnRadius = -1;
  uint32_t fBottomLine = 0;
  uint32_t fHoverBackground = 0xa30000, fHoverText = 1;
  uint32_t fOffShading = 0xb60000, fOnShading = 0xc60000;
  uint8_t fHoveredAlpha = 255, fRestingAlpha = 255;
  PBitmap* fIcons[3] = {nullptr, nullptr, nullptr};
  bool fOwnsIcons[3] = {false, false, false};
  Callback fCallback = nullptr;
  bool fHover = false;
  bool fLabelShortened = false;
  int32_t fTruncateMode = 0;
  std::shared_ptr<DragHover> fDragHover;
  // Made on the first drag-hover; destroyed (its thread joined) with the
  // button, on the button's thread.
  std::unique_ptr<PTimerService> fTimerService;
};

// Static text: one styled text in a colour, optionally on a background,
// with a drop shadow or outline, aligned left, centred or right, sized to
// its text. With the mouse flags added by its creator it also reports
// clicks and shows a hover colour.
//
// Thread: the window's looper thread; SetText locks the window itself.
class UILabel : public UIView {
 public:
  using ClickFunction = std::function<void(UILabel*, bool secondary)>;
  using HoverClickFunction = std::function<void(UILabel*)>;

  UILabel(const char* text, PFont* font, uint32_t color, bool line_height);
  static UILabel* UILabelWithString(const PString& text, PFont* font, uint32_t color,
                                    bool line_height);
  static UILabel* UILabelWithShadow(const char* text, uint32_t color, int32_t shadow_mode,
                                    uint32_t shadow_color, PFont* font, uint32_t view_flags);
  static UILabel* UILabelPlain(const char* text, bool line_height);
  static UILabel* UILabelPlainString(const PString& text, bool line_height);
  ~UILabel() override;

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override;
  void ComputePreferredSize() override;

  void SetText(const char* text, bool relayout);
  void SetString(const PString& text, bool relayout);
  const char* Text() const;
  // Outside text (names, paths, messages holding them) is drawn plain: tags
  // show as the characters they are.
  UILabel* SetPlain(bool plain);
  bool IsPlain() const;
  void SetFont(PFont* font);
  PFont* Font() const;
  void SetColor(uint32_t color);
  void SetColorOnly(uint32_t color) { fTextColor = color; }
  uint32_t Color() const;
  uint32_t TextColorValue() const { return fTextColor; }
  void SetAlpha(int32_t alpha);
  int32_t Alpha() const { return fAlphaSet ? fAlpha : 255; }
  void SetAlignment(int32_t alignment);
  int32_t Alignment() const { return fAlignment; }
  // A one-line text wider than the frame is drawn shortened with "..." at
  // its end (off: the frame clips it).
  void SetTruncatesToFit(bool truncates) { fTruncatesToFit = truncates; }
  void SetBackgroundColor(uint32_t color) { fBackground = color; }
  uint32_t BackgroundColor() const { return fBackground; }
  void SetFixedSize(int32_t width, int32_t height);
  void SetOffset(float x, float y);
  void SetShadow(int32_t mode, uint32_t color);
  uint32_t ShadowColor() const { return fShadowColor; }
  bool IsHovered() const { return fHover; }
  // Measures taken, for tests of the re-measure rule.
  int32_t MeasureCount() const { return fMeasures; }

  HoverClickFunction hovered_click_function;
  ClickFunction click_function;
  ClickFunction double_click_function;

 private:
  UILabel(PStyledText* text, uint32_t color, bool line_height, uint32_t view_flags);
  void Relayout(bool immediate);

  std::unique_ptr<PStyledText> fText;
  uint32_t fBackground = 0;
  bool fAlphaSet = false;
  int32_t fAlpha = 0;
  uint32_t fTextColor = 0;
  uint32_t fShadowColor = 0;
  int32_t fShadowMode = 0;
  int32_t fFixedWidth = 0, fFixedHeight = 0;
  int32_t fAlignment = 0;
  float fOffsetX = 0, fOffsetY = 0;
  bool fLineHeight = false;
  bool fTruncatesToFit = false;
  bool fHover = false;
  uint32_t fHoverColor = 0xff9bc0ff;
  int32_t fMeasures = 0;
};

// One entry of a button list. The list owns the record and its label copy.
struct UIButtonListEntry {
  PString label;
  void* data = nullptr;
  uint32_t color = 0;
  uint8_t enabled = 1;
  uint8_t marked = 0;
  class UIButton* button = nullptr;      // flow list only: the entry's button
  class UIButton* gap_button = nullptr;  // flow list only: the "+" before it
};

// An editable row of labelled entries ("buttonlist") drawn as cells. The
// user selects an entry (or, in insert mode, the gap before one); the right
// button on the selected entry offers "Remove Chord". Selection posts the
// selection message with "dataptr" and "label".
class UIButtonList : public UIView {
 public:
  UIButtonList(bool insert_mode, bool clickable, bool marks_mode, int32_t cell_width,
               int32_t cell_height, const PMessage* selection_message,
               const PMessage* release_message, int32_t gap);
  ~UIButtonList() override;

  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseUp(PPoint point) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override {}
  void ComputePreferredSize() override;

  void AddItem(const char* label, void* data, uint32_t color, bool disabled);
  void SetOrInsertItem(const char* label, void* data, uint32_t color, bool disabled);
  void SetItem(int32_t index, const char* label, void* data, uint32_t color, bool disabled);
  void RemoveSelected();
  void MakeEmpty();
  void ClearMarks();
  void SetCellSize(int32_t width, int32_t height);
  int32_t CountItems() const { return int32_t(fEntries.size()); }
  void* ItemData(int32_t index) const;
  const char* ItemLabel(int32_t index) const;
  bool IsMarked(int32_t index) const;
  int32_t Selected() const { return fSelected; }
  bool IsGapSelected() const { return fGapSelected; }
  int32_t CellWidth() const { return fCellWidth; }
  int32_t CellHeight() const { return fCellHeight; }
  int32_t Gap() const { return fGap; }
  // The working geometry as drawing sets it for the current entry count.
  void ResetGeometry();

 private:
  void PostSelection(int32_t index, bool with_enabled);

  int32_t fCellWidth, fCellHeight, fGap;
  int32_t fInitialCellWidth, fInitialCellHeight, fInitialGap;
  int32_t fSelected = -1;
  bool fGapSelected = false;
  std::unique_ptr<PMessage> fSelectionMessage;
  std::unique_ptr<PMessage> fReleaseMessage;
  bool fInsertMode;
  bool fMarksMode;
  std::vector<std::unique_ptr<UIButtonListEntry>> fEntries;
  bool fClickable;
  std::unique_ptr<PStyledText> fLabelText;
};

// The same entries as one UIButton each (plus "+" gap buttons in insert
// mode), wrapped into rows (layout kind 101).
class UIButtonFlowList : public UIView {
 public:
  UIButtonFlowList(bool insert_mode, bool marks_mode, int32_t cell_width, int32_t cell_height,
                   const PMessage* selection_message, const PMessage* release_message, int32_t gap);
  ~UIButtonFlowList() override;

  void Draw(PBitmap& canvas) override {}
  bool Layout(float width, float height) override;
  void UpdateSizeLimits() override;

  void AddItem(const char* label, void* data, uint32_t color, bool disabled);
  void SetOrInsertItem(const char* label, void* data, uint32_t color, bool disabled);
  void SetItem(int32_t index, const char* label, void* data, uint32_t color, bool disabled);
  void RemoveSelected();
  void MakeEmpty();
  void ClearMarks();
  void SetCellSize(int32_t width, int32_t height);
  int32_t CountItems() const { return int32_t(fEntries.size()); }
  void* ItemData(int32_t index) const;
  const char* ItemLabel(int32_t index) const;
  bool IsMarked(int32_t index) const;
  int32_t Selected() const { return fSelected; }
  bool IsGapSelected() const { return fGapSelected; }
  UIButton* EntryButton(int32_t index) const;
  UIButton* GapButton(int32_t index) const;
  UIButton* TrailingGapButton() const { return fTrailingGap; }

 private:
  static bool ButtonHandler(void* list, PMessage* message);
  static bool ContextCallback(UIButton* button, PPoint point, int32_t buttons, int32_t clicks,
                              int32_t modifiers);
  UIButton* MakeGapButton(int32_t index);
  UIButton* MakeEntryButton(UIButtonListEntry* entry, int32_t index);
  void MakeButtons(UIButtonListEntry* entry, int32_t index);
  void Rebuild();
  void Place();
  void RefreshButtons();
  void DeleteButton(UIButton* button);
  void PostSelection(int32_t index);
  void RemoveEntry(int32_t index);

  int32_t fCellWidth, fCellHeight, fGap;
  int32_t fInitialCellWidth, fInitialCellHeight, fInitialGap;
  int32_t fSelected = -1;
  bool fGapSelected = false;
  std::unique_ptr<PMessage> fSelectionMessage;
  std::unique_ptr<PMessage> fReleaseMessage;
  bool fInsertMode;
  bool fMarksMode;
  std::vector<std::unique_ptr<UIButtonListEntry>> fEntries;
  UIButton* fTrailingGap = nullptr;
  bool fRebuilding = false;
};

// The what codes of the button lists.
constexpr uint32_t kButtonListRemoveWhat = 0x44656c21;  // 'Del!'
constexpr uint32_t kButtonListEntryWhat = 0x42757474;   // 'Butt'
constexpr uint32_t kButtonListInsertWhat = 0x496e7372;  // 'Insr'
