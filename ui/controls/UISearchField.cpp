/*
 * Typing and the reset button share one path to the list: the field's typing function runs Filter,
 * which hands the field's current text to the list as its filter while holding the window lock.
 * The icon, field and button are built first, then added as children in that order.
 */
#include "ui/controls/UISearchField.h"

#include "framework/app/PMessage.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFontManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UITextField.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr int32_t kSearchFieldFlags = 0xe3;

}  // namespace

UISearchField::UISearchField(UIListView* list) : UIView(0x48, 1, 6000, 1, 6000, 0, 0), fList(list) {
  SetOrientation(1);

  fIcon = new UILabel("['sear']", nullptr, kRoleLabel, true);

  fField = UITextField::UITextFieldWithWidthAndLabel(160, nullptr, -1, kSearchFieldFlags);
  fField->SetText("");
  fField->SetSizeLimits(80, 2000, 10, 200, 0, 0);
  fField->FixHeightToPreferred();
  fField->SetHelpText("Search by text");
  fField->SetTypingFunction([this](UITextField* field) { Filter(field); });

  fReset = new UIButton("X", nullptr, nullptr);
  fReset->SetIcon(FrameworkTag("clea"), FrameworkTag("clea"), true, "Reset search", -1, 1, 0, 0);
  fReset->SetRoundedStyle(kRoleSvgButtonHover,
                          int32_t(PFontManager::LineHeight(nullptr, nullptr) / 2));
  // Emptying the text is followed by NotifyTyping, so the list's filter is cleared through the
  // same typing function as a typed key.
  fReset->click_function = [field = fField](UIButton*) {
    field->SetText("");
    field->NotifyTyping();
  };

  AddChild(fIcon);
  AddChild(fField);
  AddChild(fReset);
}

UISearchField::~UISearchField() = default;

void UISearchField::Filter(UITextField* field) {
  if (!fList) return;
  UIWindowBase* window = fList->Window();
  // Outside a window nobody sees the list; a refused lock changes nothing.
  if (!window || !window->Lock()) return;
  fList->SetFilterText(field->Text().Text());
  window->Unlock();
}
