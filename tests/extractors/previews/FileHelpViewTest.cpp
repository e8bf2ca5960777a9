#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "extractors/previews/FileHelpView.h"
#include "filemanager/model/FileEntry.h"
#include "graphics/text/PFontManager.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/UIButtons.h"
#include "ui/view/UIView.h"

TEST(FileHelpView, NoEntryNoView) { EXPECT_EQ(MakeFileHelpView(nullptr), nullptr); }

// A name holding tags shows as typed; only its emphasis is markup.
TEST(FileHelpView, LabelHoldsTheEscapedName) {
  StartControlFonts();
  FileEntry entry;
  entry = FileEntry{};
  entry.SetName("[b]x[/b][0x1234]");
  std::unique_ptr<UIView> view(MakeFileHelpView(&entry));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->Orientation(), 1);
  float l, t, r, b;
  view->GetInsets(&l, &t, &r, &b);
  const float margin = std::floor(float(PFontManager::ScaledFontSize(1)) / 2);
  EXPECT_EQ(l, margin);
  EXPECT_EQ(b, margin);
  // No folder store to ask for an icon: the label alone.
  ASSERT_EQ(view->CountChildren(), 1);
  auto* label = dynamic_cast<UILabel*>(view->ChildList()->ItemAt(0));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(std::strncmp(label->Text(), "[m][[b]x[[/b][[0x1234][/m]\n", 27), 0) << label->Text();
}
