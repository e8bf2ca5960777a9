#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/app/PContext.h"
#include "framework/app/PMessage.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "tests/ui/support/ControlKit.h"
#include "tests/ui/support/DrawnText.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/detail/TextHistory.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/controls/UITextField.h"
#include "ui/controls/UITextListItem.h"
#include "ui/menu/UIMenu.h"
#include "ui/menu/detail/UIPopupMenu.h"

// Names that hold tags pass through every control that shows outside text;
// each must draw the characters it holds. A picture of each control kind
// goes to artifacts/.

namespace {

// Draws one view alone on a light canvas large enough for its frame.
PBitmap DrawAlone(UIView* view) {
  const PRect frame = view->Frame();
  PBitmap canvas;
  canvas.Create(PRect(0, 0, frame.right + 4, frame.bottom + 4), 4);
  for (int32_t y = 0; y < canvas.height; ++y)
    for (int32_t x = 0; x < canvas.width; ++x) canvas.SetPixel(x, y, 0xfff0f0f0);
  view->Draw(canvas);
  return canvas;
}

class HostileNames : public ::testing::Test {
 protected:
  void SetUp() override {
    StartControlFonts();
    ColorManager::Init(nullptr, nullptr);
  }
  void TearDown() override { ColorManager::Shutdown(nullptr); }
};

TEST_F(HostileNames, PopUpMenuRowsAndTextHistoryMenusDrawNamesAsText) {
  // The history stores the names and offers them as menu rows; the rows of
  // the in-app pop-up draw them.
  PMessage settings;
  PContext app("hostile_app", &settings);
  auto* history = new TextHistory("hostile", &app);
  for (const char* name : kHostileNames) history->AddEntry(name);
  UIMenu menu;
  history->FillMenu(&menu);
  ASSERT_EQ(menu.CountItems(), 1 + int32_t(std::size(kHostileNames)));

  // The rows of the in-app pop-up, as ShowMenuInApp makes them from the
  // menu's entries.
  UIPopupMenu popup;
  float y = 2;
  const float line = PFontManager::LineHeight();
  for (int32_t i = 1; i < menu.CountItems(); ++i) {
    UIPopupMenuItem* row = popup.AddItem(menu.ItemAt(i)->Label());
    row->SetFrameDirect(PRect(2, y, 500, y + line));
    y += line + 2;
  }
  PBitmap canvas;
  canvas.Create(PRect(0, 0, 504, y + 2), 4);
  for (int32_t i = 0; i < popup.CountItems(); ++i) popup.ItemAt(i)->Draw(canvas);
  WritePng(canvas, ArtifactPath("HostileNames_PopUpRows.png"));
  for (int32_t i = 0; i < popup.CountItems(); ++i) {
    UIPopupMenuItem* row = popup.ItemAt(i);
    SCOPED_TRACE(row->Label().Text());
    PRect text_box = row->Frame();
    text_box.right -= 16;  // the submenu arrow's place, empty here
    EXPECT_TRUE(DrawnAsPlain(canvas, text_box, row->Label().Text(), popup.Font()));
  }
}

TEST_F(HostileNames, FieldsButtonsAndRowsHoldingNamesDrawThemAsText) {
  ControlKit kit(560, 40 * int32_t(std::size(kHostileNames)));
  struct Site {
    const char* kind;
    std::function<UIView*(const char* name)> make;
    // The part of the view's frame where the text is drawn: the frame
    // (or the width the view asks for) less the insets.
    float inset_left, inset_right;
    bool preferred_width;
  };
  const Site sites[] = {
      {"menu field",
       [](const char* name) {
         auto* field = new UIMenuField(nullptr, name, 0, nullptr, 0, nullptr);
         return field;
       },
       8, 24, true},
      {"text field",
       [](const char* name) {
         auto* field = UITextField::UITextFieldWithLabel(nullptr, 0, UITextField::kSingleLine);
         field->SetText(name);
         return field;
       },
       3, 3, false},
      {"list row",
       [](const char* name) {
         auto* list = new UIListView(0u);
         auto* row = new UITextListItem(name, nullptr);
         row->SetPlain(true);
         list->InsertItem(row, -1, nullptr, false);
         return list;
       },
       0, 0, false},
  };
  for (const Site& site : sites) {
    for (const char* name : kHostileNames) {
      SCOPED_TRACE(std::string(site.kind) + ": " + name);
      UIView* view = site.make(name);
      kit.Add(view, PRect(10, 10, 540, 34));
      PBitmap& canvas = kit.Render(0xffffffff);
      PRect box = PRect(view->Frame()).InsetBy(0, 2);
      float preferred = 0;
      view->GetPreferredSize(&preferred, nullptr);
      if (site.preferred_width) box.right = std::min(box.right, box.left + preferred);
      box.left += site.inset_left;
      box.right -= site.inset_right;
      EXPECT_TRUE(DrawnAsPlain(canvas, box, name, nullptr));
      kit.SavePng(std::string("HostileNames_") + site.kind);
      kit.root->RemoveChild(view, false);
      delete view;
    }
  }
}

TEST_F(HostileNames, MessagesAndNoticesDrawNamesAsText) {
  ControlKit kit(600, 400);
  kit.Render();
  for (const char* name : kHostileNames) {
    SCOPED_TRACE(name);
    // Error and information messages: the whole text is the name.
    UIWindowBase::LayerRecord* error =
        kit.window.ShowMessage(0xffed4b4b, 8, 10, name, 0, 0xff000000, nullptr, 0, 0, false);
    ASSERT_NE(error, nullptr);
    UILabel* label = FindLabel(error->view, name);
    ASSERT_NE(label, nullptr);
    PBitmap drawn = DrawAlone(label);
    EXPECT_TRUE(DrawnAsPlain(drawn, label->Frame(), name, label->Font()));
    kit.window.RemoveLayer(error, true);

    UIWindowBase::LayerRecord* info =
        kit.window.ShowMessage(0xff0070d3, 8, 16, "Copied", 0, 0xffffffff, name, 0, 0, false);
    ASSERT_NE(info, nullptr);
    label = FindLabel(info->view, name);
    ASSERT_NE(label, nullptr);
    drawn = DrawAlone(label);
    EXPECT_TRUE(DrawnAsPlain(drawn, label->Frame(), name, label->Font()));
    kit.window.RemoveLayer(info, true);

    // An icon notice composes rich text: the icon's tag, then the name
    // escaped. Its width is the icon's and the plain name's.
    UIWindowBase::LayerRecord* notice =
        kit.window.ShowIconNotice(PPoint(300, 200), 1, PString(name), 1, false, 0);
    ASSERT_NE(notice, nullptr);
    label = static_cast<UILabel*>(
        notice->view->FindView([](UIView* v) { return dynamic_cast<UILabel*>(v) != nullptr; }));
    ASSERT_NE(label, nullptr);
    PStyledText icon("['warn']", label->Font(), 0xff000000);
    int32_t name_width = 0;
    PFontManager::MeasureString(name, int32_t(strlen(name)), label->Font(), &name_width, nullptr);
    float w = 0, h = 0;
    label->GetPreferredSize(&w, &h);
    EXPECT_EQ(int32_t(w), icon.Width() + name_width);
    kit.Render();
    kit.SavePng("HostileNames_IconNotice");
    kit.window.RemoveLayer(notice, true);
  }
}

TEST_F(HostileNames, AShortenedRowsHelpBubbleShowsTheWholeNameAsText) {
  ControlKit kit(120, 60);
  auto* list = new UIListView(0u);
  std::vector<UITextListItem*> rows;
  for (const char* name : kHostileNames) {
    auto* row = new UITextListItem(name, nullptr);
    row->SetPlain(true);
    list->InsertItem(row, -1, nullptr, false);
    rows.push_back(row);
  }
  kit.Add(list, PRect(0, 0, 60, 60));  // narrower than every name
  kit.Render();
  PFontRef font(PFontManager::DefaultFont());
  for (UITextListItem* row : rows) {
    SCOPED_TRACE(row->Text());
    row->HelpRequested(PPoint(2, 2));
    ASSERT_NE(row->HelpText(), nullptr);
    // Help bubbles read tags; what they show is the name itself.
    PStyledText shown(row->HelpText(), font.Get(), 0xff000000);
    int32_t plain = 0;
    PFontManager::MeasureString(row->Text(), int32_t(strlen(row->Text())), font.Get(), &plain,
                                nullptr);
    int32_t width = 0;
    shown.GetLayoutSize(&width, nullptr);
    EXPECT_EQ(width, plain);
  }
}

}  // namespace
