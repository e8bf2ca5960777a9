/*
 * Checks how a list of found programs becomes a menu, by flattening the menu into one string and
 * comparing it. Neighbouring programs that share the first folder below their root go into a
 * submenu, while a lone one stays a plain item.
 */
#include <gtest/gtest.h>

#include "filemanager/app/FoundProgramsMenu.h"
#include "ui/menu/UIMenu.h"

namespace {

// The root length leaves out the slash after it: "/opt" and "v/p" give "/opt/v/p" with length 4.
FoundProgram Program(const char* root, const char* below) {
  return FoundProgram{PString(root) + "/" + below, int32_t(strlen(root))};
}

// "label" for an item, "label[a|b]" for a submenu.
std::string Describe(UIMenu& menu) {
  std::string text;
  for (int32_t i = 0; i < menu.CountItems(); i++) {
    UIMenuItem* item = menu.ItemAt(i);
    if (!text.empty()) text += " ";
    text += item->Label();
    // Recursion puts a submenu's items in brackets, to any depth.
    if (item->Submenu()) text += "[" + Describe(*item->Submenu()) + "]";
  }
  return text;
}

}  // namespace

TEST(FoundProgramsMenu, Runs) {
  struct Case {
    const char* what;
    std::vector<FoundProgram> programs;
    const char* menu;
  };
  const Case cases[] = {
      {"empty", {}, ""},
      {"vendor with two programs",
       {Program("/opt", "acme/app/run"), Program("/opt", "acme/tool/go")},
       "acme[app/run tool/go]"},
      {"vendor with one program", {Program("/opt", "solo/bin/x")}, "solo/bin/x"},
      {"programs right in the root",
       {Program("/usr/bin", "ls"), Program("/usr/bin", "cp")},
       "ls cp"},
      {"same vendor apart forms two runs",
       {Program("/opt", "a/1"), Program("/opt", "a/2"), Program("/opt", "b/x"),
        Program("/opt", "a/3")},
       "a[1 2] b/x a/3"},
  };
  for (const Case& c : cases) {
    UIMenu menu;
    // Must be gone afterwards; even an empty list of programs has to clear the menu.
    menu.AddItem(new UIMenuItem("stale"));
    FillFoundProgramsMenu(&menu, c.programs);
    EXPECT_EQ(Describe(menu), c.menu) << c.what;
  }
  UIMenu menu;
  FillFoundProgramsMenu(&menu, {Program("/opt", "v/p")});
  PString bound;
  // The label shows just the part below the root, so the full path has to come from the item's
  // data.
  menu.ItemAt(0)->DataBinding().GetString(bound);
  EXPECT_EQ(bound, "/opt/v/p");
}
