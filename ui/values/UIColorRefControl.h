#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "framework/support/PString.h"
#include "ui/view/UIView.h"

class ColorEditorPanel;
class ColorManager;
class UIMenu;
class UIMenuField;
class UIMenuItem;
class UIWindowBase;

// The amount "Auto Black Or White" always stores.
constexpr int32_t kBlackOrWhiteAmount = 140;

// One colour shown as a swatch. Literal mode: an ARGB colour of its own that
// the colour editor changes. Reference mode: one role of a colour table,
// which two menu fields turn into a reference to another role (with at most
// one transformation) or back into a literal ("Custom"), and which the
// editor sets to a literal colour.
//
// Thread: the window's looper thread. The editor it opens reaches it only
// while it is in its window, and goes with it.
class UIColorRefControl : public UIView {
 public:
  using ChangeFunction = std::function<void(UIColorRefControl*)>;

  UIColorRefControl(ColorManager* table, float swatch_width, float swatch_height,
                    bool transparency_allowed, bool with_menus, bool horizontal, const char* label,
                    float label_divider);
  ~UIColorRefControl() override;

  // Literal mode with this colour.
  void SetColor(uint32_t color, bool invalidate);
  // The literal colour, or the edited role's id in reference mode.
  uint32_t Color() const { return fValue; }
  // Reference mode over the role; both menu fields are brought up to date.
  void SetReference(int32_t role_id);
  bool IsReferenceMode() const { return fReferenceMode; }
  void SetSwatchSize(float width, float height);
  // The colour the swatch shows (resolved, alpha kept).
  uint32_t ShownColor() const;
  PRect SwatchRect() const;

  // The editor's result, packed 0xAAHHSSVV.
  void EditorChanged(uint32_t packed);
  // Menu building and choosing, as the fields call them.
  void BuildSourceMenu(UIMenu* menu);
  void BuildTransformMenu(UIMenu* menu);
  void SourceChosen(UIMenuItem* item);
  void TransformChosen(UIMenuItem* item);

  UIMenuField* SourceField() const { return fSource; }
  UIMenuField* TransformField() const { return fTransform; }
  ColorEditorPanel* Editor() const { return fEditor; }

  // The role's name, "(Unnamed)" when empty.
  static PString RoleName(const ColorManager* table, int32_t id);
  // The transformation's label for a kind and amount; empty for a kind
  // without one ("+" for none with amount 0).
  static PString TransformLabel(int32_t kind, int32_t amount);

  // --- View operations ---
  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void DetachedFromWindow() override;

  ChangeFunction change_function;

 private:
  // Whether the role's chain of references reaches the edited role.
  bool ReachesEditedRole(int32_t id) const;
  void ShowLiteralState();
  void CloseEditor();

  ColorManager* fTable;
  bool fReferenceMode = false;
  bool fTransparency;
  bool fHorizontal;
  bool fWithMenus;
  uint32_t fValue = 0xffffffff;
  float fSwatchWidth;
  float fSwatchHeight;
  UIMenuField* fSource = nullptr;
  UIMenuField* fTransform = nullptr;
  UIView* fSpacer = nullptr;
  ColorEditorPanel* fEditor = nullptr;  // a layer of fEditorWindow while shown
  UIWindowBase* fEditorWindow = nullptr;
};
