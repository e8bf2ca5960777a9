/*
 * Draws a colour swatch and edits what stands behind it: fValue is the colour itself in literal
 * mode and a role id of fTable in reference mode. A role's stored value is either a colour or a
 * reference that packs source role, transformation kind and amount into 24 bits. The menus are
 * rebuilt from the stored value by their opening functions, and a choice writes a new stored value
 * to the table. A press on the swatch opens the colour editor as a window layer, whose results
 * arrive in EditorChanged and turn a role back into a colour. Callbacks carry a liveness token,
 * since they may run after the control is gone.
 */
#include "ui/values/UIColorRefControl.h"

#include <cmath>
#include <cstring>

#include "framework/app/PMessage.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/raster/ColorSpace.h"
#include "graphics/raster/FillModes.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIFrameBox.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/menu/UIMenu.h"
#include "ui/values/detail/ColorEditorPanel.h"
#include "ui/values/SliderPairFormat.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr uint32_t kControlViewFlags = 0x48;
constexpr uint32_t kFieldFlags = kMenuFieldMarkChosen | kMenuFieldLabelFollows;
constexpr uint32_t kSourceWhat = 'colr';
constexpr int32_t kEdgeLuminance = 141;  // darker swatches get a light edge

// The top byte tells the two kinds of stored value apart: 0x00050000 is a reference, 0xff050000 a
// colour. Zero counts as a colour, not as a reference to role 0.
bool IsReference(uint32_t value) {
  return value != 0 && value <= 0xffffffu;
}

// Keeps the upper 16 bits, so 0x00050332 gives 0x00050000. The result is compared with whole role
// ids, which therefore match only if their low 16 bits are clear.
uint32_t ReferencedId(uint32_t value) {
  return value & 0xffff0000u;
}

struct TransformGroup {
  uint32_t what;
  int32_t kind;
  const char* format;  // with the percentage
  int32_t first, last, step;
};

// The order here is the order in the menu. Each group gives one item per step from first to last,
// so 10 to 50 by 10 makes five items, and 0 to 0 makes one. Formats without a %d ignore the
// percentage passed to them.
const TransformGroup kGroups[] = {
    {'none', kColorTransformNone, "No Change", 0, 0, 1},
    {'blac', kColorTransformBlackOrWhite, "Auto Black Or White", 0, 0, 1},
    {'brig', kColorTransformLighten, "Lighten By %d%%", 10, 50, 10},
    {'dark', kColorTransformDarken, "Darken By %d%%", 10, 50, 10},
    {'satu', kColorTransformSaturate, "Saturate By %d%%", 10, 50, 10},
    {'desa', kColorTransformDesaturate, "Desaturate By %d%%", 10, 50, 10},
    {'alfa', kColorTransformOpacity, "Set Opacity To %d%%", 20, 100, 10},
    {'hue ', kColorTransformHue, "Change Hue By %d%%", -50, 50, 10},
};

}  // namespace

UIColorRefControl::UIColorRefControl(ColorManager* table, float swatch_width, float swatch_height,
                                     bool transparency_allowed, bool with_menus, bool horizontal,
                                     const char* label, float label_divider)
    : UIView(with_menus ? (horizontal ? 1 : 2) : 0, "UIColorRefControl", 0, 0),
      fTable(table),
      fTransparency(transparency_allowed),
      fHorizontal(horizontal),
      fWithMenus(with_menus),
      fSwatchWidth(swatch_width),
      fSwatchHeight(swatch_height) {
  SetFlags(Flags() | kControlViewFlags);
  // Without menus the child pointers stay null, and the other methods go by that: ShowLiteralState
  // tests fTransform, SetReference and EditorChanged test fSource, and SwatchRect tests fSpacer.
  if (!with_menus) {
    // A swatch width of 0 asks for a square as wide as it is high, so 0 by 16 is laid out as 16 by
    // 16. Draw and SwatchRect follow the same rule.
    const float w = swatch_width == 0 ? swatch_height : swatch_width;
    SetSizeLimits(w, w, swatch_height, swatch_height, -2, Alignment());
    return;
  }
  UIMenu* sources = new UIMenu();
  sources->AddItem(UIMenuItem::UIMenuItemWhat("Custom:", kSourceWhat));
  // Both menu callbacks copy this token and test it before they use the captured this pointer.
  AliveToken alive = Liveness();
  fSource = new UIMenuField(label && *label ? label : nullptr, "Custom", label_divider, sources,
                            kFieldFlags, [this, alive](UIMenuField*, UIMenuItem* item) {
                              if (const bool flag = !alive.expired(); flag)
                                SourceChosen(item);
                            });
  fSource->SetHelpText(
      "Set color, or use another color with an optional transformation.\nPlease avoid circular "
      "dependency.");
  UIMenu* transforms = new UIMenu();
  transforms->AddItem(UIMenuItem::UIMenuItemWhat("No Change", 'none'));
  fTransform = new UIMenuField(nullptr, "+", 0, transforms, kFieldFlags,
                               [this, alive](UIMenuField*, UIMenuItem* item) {
                                 if (const bool flag = !alive.expired(); flag)
                                   TransformChosen(item);
                               });
  fTransform->SetHelpText("It is possible to apply one tranformation on the source color.");
  const float w = swatch_width == 0 ? swatch_height : swatch_width;
  // An empty view that only holds room in the row or column. SwatchRect reads its frame to learn
  // where the swatch goes.
  fSpacer = new UIView(0u, w, w, swatch_height, swatch_height, -2, 0);
  // Both fields share the room by their preferred widths.
  fSource->SetSizeLimits(-1, -1, -1, -1, 0, fSource->Alignment());
  fTransform->SetSizeLimits(-1, -1, -1, -1, 0, fTransform->Alignment());
  AddChild(fSource);
  AddChild(fTransform);
  AddChild(fSpacer);
}

UIColorRefControl::~UIColorRefControl() {
  // Expired before the editor is closed, so a late result from the editor is dropped by its token
  // test.
  ExpireLiveness();
  CloseEditor();
}

void UIColorRefControl::DetachedFromWindow() {
  // Done before the base class handles the detaching, because the editor is a layer of the window
  // being left.
  CloseEditor();
  UIView::DetachedFromWindow();
}

void UIColorRefControl::CloseEditor() {
  ColorEditorPanel* editor = fEditor;
  UIWindowBase* window = fEditorWindow;
  // Both members are cleared before the layer is removed, so a call that comes back here during
  // the removal finds nothing to do.
  fEditor = nullptr;
  fEditorWindow = nullptr;
  // Found by pointer only: the window may have closed the layer already.
  if (!editor || !window) return;
  if (UIWindowBase::LayerRecord* record = window->FindLayer(editor))
    window->RemoveLayer(record, true);
}

// --- Values ---

void UIColorRefControl::SetColor(uint32_t color, bool invalidate) {
  fValue = color;
  fReferenceMode = false;
  if (invalidate) Invalidate(false);
}

void UIColorRefControl::SetSwatchSize(float width, float height) {
  fSwatchWidth = width;
  fSwatchHeight = height;
  Invalidate(false);
}

PString UIColorRefControl::RoleName(const ColorManager* table, int32_t id) {
  char name[ColorRole::kNameSize] = {};
  if (table) {
    for (int32_t i = 0; i < table->CountRoles(); i++) {
      int32_t role = 0;
      table->RoleAt(i, name, sizeof(name), &role);
      if (role == id) break;
      // Clears the name of a role that did not match. If the loop ends without a match the name is
      // empty and the result is "(Unnamed)".
      name[0] = '\0';
    }
  }
  return name[0] ? PString(name) : PString("(Unnamed)");
}

PString UIColorRefControl::TransformLabel(int32_t kind, int32_t amount) {
  // Kind none with a nonzero amount has no label. SetReference then leaves the field's text as it
  // was.
  if (kind == kColorTransformNone) return amount == 0 ? PString("+") : PString();
  if (kind == kColorTransformBlackOrWhite) return "Auto Black Or White";
  for (const TransformGroup& group : kGroups)
    if (group.kind == kind) return FormatString(group.format, int(AmountByteToPercent(amount)));
  return PString();
}

// A literal colour has no source to transform, so the field goes back to its neutral "+" and is
// disabled.
void UIColorRefControl::ShowLiteralState() {
  if (!fTransform) return;
  fTransform->SetLabelText("+", true);
  fTransform->SetEnabled(false);
}

void UIColorRefControl::SetReference(int32_t role_id) {
  fValue = uint32_t(role_id);
  fReferenceMode = true;
  if (fSource) {
    fSource->opening_function = [this](UIMenu* menu) { BuildSourceMenu(menu); };
    fTransform->opening_function = [this](UIMenu* menu) { BuildTransformMenu(menu); };
    fSource->SetSecondLabel(RoleName(fTable, role_id).Text());
    // Without a table this is 0, which is no reference, so the fields show the "Custom" state.
    const uint32_t stored = fTable ? fTable->RoleValue(role_id) : 0;
    if (IsReference(stored)) {
      const PString source =
          FormatString("Same As '%s'", RoleName(fTable, int32_t(ReferencedId(stored))).Text());
      fSource->SetLabelText(source.Text(), true);
      fTransform->SetEnabled(true);
      // Unpacks the low 16 bits: 0x00050332 gives kind 3 and amount 0x32, which is 50.
      const PString label = TransformLabel(int32_t(stored >> 8) & 0xf, int32_t(stored & 0xff));
      if (label.Length() > 0) fTransform->SetLabelText(label.Text(), true);
    } else {
      fSource->SetLabelText("Custom", true);
      ShowLiteralState();
    }
  }
  Invalidate(false);
}

// Walks from id along the stored references. The edited role itself answers true at the first
// step, so it is left out of its own source menu too. A chain that ends in a literal colour
// answers false, and the depth limit also ends a loop that does not pass through the edited role.
bool UIColorRefControl::ReachesEditedRole(int32_t id) const {
  // Resolution gives up after the same depth, so a longer chain never
  // reaches anything.
  int32_t at = id;
  for (int32_t depth = 0; depth < ColorManager::kMaxResolveDepth; depth++) {
    if (uint32_t(at) == fValue) return true;
    const uint32_t stored = fTable->RoleValue(at);
    if (!IsReference(stored)) return false;
    at = int32_t(ReferencedId(stored));
  }
  return false;
}

// Rebuilds the list at each opening, since the roles and their references may have changed. The
// "Custom:" item has to come first, because EditorChanged marks item 0 when the role becomes a
// literal.
void UIColorRefControl::BuildSourceMenu(UIMenu* menu) {
  if (!fTable || !menu) return;
  menu->RemoveAllItems();
  auto add = [&](const char* label, int32_t token, const char* name) {
    PMessage message(kSourceWhat);
    message.AddInt32("token", token);
    message.AddString("name", name);
    auto* item = new UIMenuItem(label, &message);
    menu->AddItem(item);
    return item;
  };
  UIMenuItem* custom = add("Custom:", 0, "Custom");
  const uint32_t stored = fTable->RoleValue(int32_t(fValue));
  UIMenuItem* marked = custom;
  char name[ColorRole::kNameSize];
  for (int32_t i = 0; i < fTable->CountRoles(); i++) {
    int32_t id = 0;
    fTable->RoleAt(i, name, sizeof(name), &id);
    // Metric roles hold numbers, not colours; a role whose chain comes back
    // to this one would make a cycle.
    if ((id & 0xffff) == 0xffff || ReachesEditedRole(id)) continue;
    const PString role_name = name[0] ? PString(name) : PString("(Unnamed)");
    UIMenuItem* item =
        add(FormatString("Same As '%s'", role_name.Text()).Text(), id, role_name.Text());
    // Only the source role is compared; the transformation has no part in the mark. If the source
    // is not listed, "Custom:" keeps the mark.
    if (IsReference(stored) && uint32_t(id) == ReferencedId(stored)) marked = item;
  }
  marked->SetMarked(true);
  // The item reads "Custom:" with a colon, while the field shows the word without it.
  const char* label = marked == custom ? "Custom" : marked->Label();
  if (std::strcmp(fSource->Label(), label) != 0) fSource->SetLabelText(label, true);
}

void UIColorRefControl::SourceChosen(UIMenuItem* item) {
  if (!fTable || !item || !item->Message()) return;
  const PMessage* message = item->Message();
  const char* name = nullptr;
  int32_t token = 0;
  message->FindString("name", &name);
  message->FindInt32("token", &token);
  const int32_t role = int32_t(fValue);
  if (name && std::strcmp(name, "Custom") == 0) {
    // The reference is frozen into the colour seen.
    fTable->SetRoleValue(role, fTable->ResolveColor(fValue));
    ShowLiteralState();
  } else {
    // The bare id is stored, so the transformation of the earlier source is dropped with it. That
    // is why the second field goes back to "+".
    fTable->SetRoleValue(role, uint32_t(token));
    fTransform->SetEnabled(true);
    fTransform->SetLabelText("+", true);
  }
  Invalidate(false);
}

void UIColorRefControl::BuildTransformMenu(UIMenu* menu) {
  if (!fTable || !menu) return;
  menu->RemoveAllItems();
  const uint32_t stored = fTable->RoleValue(int32_t(fValue));
  const bool reference = IsReference(stored);
  // For a literal colour these bits are colour channels, so kind and amount are taken as 0
  // instead.
  const int32_t kind = reference ? int32_t(stored >> 8) & 0xf : 0;
  const int32_t amount = reference ? int32_t(stored & 0xff) : 0;
  // The stored byte is turned back into a percentage to compare it with the menu steps. An amount
  // between two steps marks no item in its group.
  const int32_t percent = AmountByteToPercent(amount);
  const size_t groups = std::size(kGroups);
  for (size_t g = 0; g < groups; g++) {
    const TransformGroup& group = kGroups[g];
    for (int32_t value = group.first; value <= group.last; value += group.step) {
      // A hue change of 0 would do the same as "No Change", so the hue group has ten items, from
      // -50 to 50 without the middle one.
      if (group.what == 'hue ' && value == 0) continue;
      PMessage message(group.what);
      message.AddInt32("value", value);
      auto* item = new UIMenuItem(FormatString(group.format, int(value)).Text(), &message);
      bool mark = false;
      if (group.what == 'none')
        mark = !reference || (kind == 0 && amount == 0);
      else if (group.what == 'blac')
        mark = reference && kind == kColorTransformBlackOrWhite;
      else
        mark = reference && kind == group.kind && percent == value;
      item->SetMarked(mark);
      menu->AddItem(item);
    }
    // Separators stand between groups only, with none after the last.
    if (g + 1 < groups) menu->AddSeparator();
  }
}

// The message's code picks the group and so the kind. The amount is the fixed kBlackOrWhiteAmount,
// 0 for none, or the chosen percentage converted to a byte.
void UIColorRefControl::TransformChosen(UIMenuItem* item) {
  if (!fTable || !item || !item->Message()) return;
  const PMessage* message = item->Message();
  int32_t value = 0;
  message->FindInt32("value", &value);
  int32_t kind = 0, amount = 0;
  for (const TransformGroup& group : kGroups)
    if (group.what == message->what) kind = group.kind;
  if (message->what == 'blac')
    amount = kBlackOrWhiteAmount;
  else if (message->what != 'none')
    amount = PercentToAmountByte(value);
  if (message->what == 'none') fTransform->SetLabelText("+", true);
  const int32_t role = int32_t(fValue);
  const uint32_t stored = fTable->RoleValue(role);
  // The upper half keeps the source role and the lower half is replaced whole. With 0x00050332
  // stored, kind 2 and amount 0x40 give 0x00050240.
  fTable->SetRoleValue(role, (stored & 0xffff0000u) | uint32_t(kind << 8) | uint32_t(amount));
  Invalidate(false);
}

// --- The editor ---

uint32_t UIColorRefControl::ShownColor() const {
  if (fReferenceMode) return fTable ? fTable->ResolveColor(fValue) : 0;
  return fValue;
}

void UIColorRefControl::EditorChanged(uint32_t packed) {
  // Where transparency is not allowed the result is made opaque, whatever alpha the editor
  // delivers.
  if (!fTransparency) packed |= 0xff000000u;
  if (fReferenceMode) {
    if (!fTable) return;
    // The table takes the colour as packed HSV, while literal mode below converts it and keeps RGB
    // in fValue.
    fTable->SetRoleHsv(int32_t(fValue), packed);
    if (fSource) {
      UIMenu* menu = fSource->Menu();
      // The role changed without a menu choice, so mark and label are moved to "Custom:" by hand.
      // The constructor puts that item in, so it is there even before the first opening.
      menu->ClearMarks();
      if (menu->CountItems() > 0) menu->ItemAt(0)->SetMarked(true);
      fSource->SetLabelText(menu->CountItems() > 0 ? menu->ItemAt(0)->Label() : "Custom", true);
    }
    ShowLiteralState();
  } else {
    fValue = HsvToRgbPacked(packed);
  }
  // The change function may destroy the control. The token and the copied function are locals, so
  // both outlive it, and an expired token ends the method before a member is read.
  AliveToken alive = Liveness();
  if (ChangeFunction function = change_function) function(this);
  const bool flag = !alive.expired();
  if (!flag) return;
  Invalidate(false);
  // Other views of the window may draw with the same role, so repainting this control alone would
  // not be enough.
  if (UIWindowBase* window = Window()) window->InvalidateAll();
}

// Draw and MouseDown both use this rectangle, so the area that reacts is the area painted. A
// horizontal swatch takes the full height of the frame, a vertical one fSwatchHeight.
PRect UIColorRefControl::SwatchRect() const {
  const PRect frame = Frame();
  const float hit_width = fSwatchWidth == 0 ? fSwatchHeight : fSwatchWidth;
  // With the menus the swatch stands where the row put its spacer, after
  // both fields and their gaps.
  if (fHorizontal) {
    const float left = fSpacer ? fSpacer->Frame().left : frame.left;
    return PRect(left, frame.top, left + hit_width, frame.bottom);
  }
  const float top = fSpacer ? fSpacer->Frame().top : frame.top;
  return PRect(frame.left, top, frame.left + hit_width, top + fSwatchHeight);
}

void UIColorRefControl::Draw(PBitmap& canvas) {
  // The swatch is painted opaque even if the colour has a lower alpha; ShownColor itself keeps
  // that alpha.
  const uint32_t color = ShownColor() | 0xff000000u;
  const PRect swatch = SwatchRect();
  if (fSwatchWidth != 0) {
    FillRect(canvas, swatch, kFillCopy, color);
    const uint32_t edge = Luminance(color) < kEdgeLuminance ? 0x40ffffffu : 0x40000000u;
    FillRect(canvas, PRect(swatch.left, swatch.top, swatch.right, swatch.top + 1), kFillBlend,
             edge);
    FillRect(canvas, PRect(swatch.left, swatch.bottom - 1, swatch.right, swatch.bottom), kFillBlend,
             edge);
    // The side edges leave out the top and bottom rows, so the half-transparent edge colour is not
    // blended twice in the corners.
    FillRect(canvas, PRect(swatch.left, swatch.top + 1, swatch.left + 1, swatch.bottom - 1),
             kFillBlend, edge);
    FillRect(canvas, PRect(swatch.right - 1, swatch.top + 1, swatch.right, swatch.bottom - 1),
             kFillBlend, edge);
    return;
  }
  const PRect square(swatch.left, swatch.top, swatch.left + fSwatchHeight,
                     swatch.top + fSwatchHeight);
  // The corner radius is almost half the side, which makes the square look round: a height of 16
  // gives 7.
  DrawFrameBox(&canvas, square, 1, 0xff000000, int32_t(std::floor((fSwatchHeight - 1) / 2)), color,
               0, false, false);
}

void UIColorRefControl::MouseDown(PPoint point, int32_t buttons, int32_t clicks,
                                  int32_t modifiers) {
  const PRect swatch = SwatchRect();
  // With menus the frame also covers the fields, so presses outside the swatch are ignored.
  if (!swatch.Contains(point)) return;
  UIWindowBase* window = Window();
  if (!window) return;
  // Closes an earlier editor first, so the control has at most one open.
  CloseEditor();
  const uint32_t packed = RgbToHsvPacked(ShownColor());
  AliveToken alive = Liveness();
  UIColorRefControl* self = this;
  // The editor reaches the control only while the control is in its window;
  // the control removes the editor when it goes.
  fEditor = ColorEditorPanel::Open(
      packed, window, PPoint(swatch.right, swatch.top + std::floor(swatch.Height() / 2)), true,
      fTransparency, [window, alive, self](uint32_t value) {
        const bool flag = !alive.expired();
        if (!flag || !window->ContainsView(self)) return;
        self->EditorChanged(value);
      });
  // The window is stored only together with an editor, as CloseEditor needs both.
  if (fEditor) fEditorWindow = window;
}
