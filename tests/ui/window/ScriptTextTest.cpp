// Names in the world's scripts through the interface: a list of them drawn,
// and the edit overlay editing across characters of several bytes.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/text/PFontManager.h"
#include "graphics/text/Utf8.h"
#include "tests/ui/support/ControlKit.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UITextListItem.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UINativeEdit.h"

namespace {

// Every byte belongs to a well-formed character.
bool ValidUtf8(const std::string& text) {
  // Relies on Utf8Decode moving p past what it read; otherwise the loop would not end. An empty
  // string counts as valid.
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end) {
    const char* start = p;
    const int32_t code = Utf8Decode(&p, end);
    // The replacement character stands for a failed decoding but may also be in the text itself,
    // as the bytes EF BF BD. Only the bytes consumed tell the two apart: a lone E6 gives the same
    // code from other bytes and is refused.
    if (code == kReplacementCharacter && std::string(start, size_t(p - start)) != "\xEF\xBF\xBD")
      return false;
  }
  return true;
}

}  // namespace

TEST(ScriptText, AListOfNamesInEveryScript) {
  StartControlFonts();
  ColorManager::Init(nullptr, nullptr);
  {
    // The inner block destroys the kit and its window before ColorManager is shut down below.
    ControlKit kit(320, 200);
    auto* list = new UIListView(0u);
    for (const char* name :
         {"Report 2026.txt", "Отчёт за год.txt", "Αναφορά έτους.txt", "日本語の報告書.txt",
          "연간 보고서.txt", "वार्षिक रिपोर्ट.txt", "التقرير السنوي.txt", "דוח שנתי.txt"}) {
      auto* row = new UITextListItem(name, nullptr);
      row->SetPlain(true);
      list->InsertItem(row, -1, nullptr, false);
    }
    kit.Add(list, PRect(0, 0, 320, 200));
    kit.Render(0xffffffff);
    kit.SavePng("ScriptText_List");
    // Every row drew its name from its left edge (a right-to-left name too:
    // its visual line starts there).
    for (int32_t i = 0; i < list->CountItems(); i++) {
      // Ink is counted in the leftmost 40 columns, as pixels that differ from the one 2 in from
      // the right edge on the same line. That pixel serves as background, so names have to end
      // before it. A row without text there counts 0 and fails.
      const PRect r = list->RowRect(list->ItemAt(i));
      int32_t inked = 0;
      for (int32_t y = int32_t(r.top); y < int32_t(r.bottom); y++)
        for (int32_t x = int32_t(r.left); x < int32_t(r.left) + 40; x++)
          inked += kit.Pixel(x, y) != kit.Pixel(int32_t(r.right) - 2, y);
      EXPECT_GT(inked, 10) << list->ItemAt(i)->Label().Text();
    }
  }
  ColorManager::Shutdown(nullptr);
}

TEST(ScriptText, EditingAcrossCjkCharactersKeepsValidUtf8) {
  StartTestFonts();
  struct Step {
    // The key goes first and the text second; a step may have just one of them.
    int32_t key;       // 0: none
    const char* text;  // typed after the key, or null
  };
  struct Case {
    const char* initial;
    std::vector<Step> steps;
    const char* expected;
  };
  // In the first case End and Left put the caret between the second and third characters, and
  // Backspace must remove all three bytes of the second. The last case does the same with a
  // character of four bytes.
  const Case cases[] = {
      {"日本語", {{kKeyEnd, nullptr}, {kKeyLeft, nullptr}, {kKeyBackspace, nullptr}}, "日語"},
      {"日本語", {{kKeyHome, nullptr}, {kKeyRight, nullptr}, {kKeyDelete, nullptr}}, "日語"},
      {"日本語", {{kKeyHome, nullptr}, {kKeyRight, "中"}}, "日中本語"},
      {"報告書.txt",
       {{kKeyEnd, nullptr},
        {kKeyLeft, nullptr},
        {kKeyLeft, nullptr},
        {kKeyLeft, nullptr},
        {kKeyLeft, nullptr},
        {kKeyBackspace, "類"}},
       "報告類.txt"},
      {"한국어", {{kKeyEnd, nullptr}, {kKeyBackspace, nullptr}, {0, "인"}}, "한국인"},
      {"a𠀋b", {{kKeyEnd, nullptr}, {kKeyLeft, nullptr}, {kKeyBackspace, nullptr}}, "ab"},
  };
  for (const Case& c : cases) {
    TestWindow window(320, 120);
    auto* root = new UIColorFill(0xffd0d0d0);
    root->SetFrameDirect(PRect(0, 0, 320, 120));
    window.SetRootView(root, false, true, false);
    window.BeginNativeTextEdit(
        PRect(20, 30, 300, 58), c.initial, [](const PString&, bool) {},
        [](const PString&, UIEditInput) {}, 0, nullptr, 0, UINativeEdit::kSingleLine);
    std::shared_ptr<UINativeEdit> edit = window.NativeEditControl();
    ASSERT_NE(edit, nullptr);
    for (const Step& step : c.steps) {
      if (step.key != 0) edit->KeyDown(step.key, 0, 0);
      if (step.text) edit->TextInput(step.text);
      // Checked after each step and not just at the end, so a character cut in two is noticed even
      // if a later key removes the rest.
      const std::string now = edit->BufferText().Text();
      EXPECT_TRUE(ValidUtf8(now)) << c.initial << " -> " << now;
    }
    EXPECT_STREQ(edit->BufferText().Text(), c.expected) << c.initial;
    window.Lock();
    window.Render();
    window.Unlock();
    window.SavePng("ScriptText_Edit");
  }
}
