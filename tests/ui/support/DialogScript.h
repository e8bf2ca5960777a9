#pragma once

#include <string>
#include <vector>

#include "framework/support/PString.h"
#include "ui/dialogs/UIFilePanel.h"
#include "ui/menu/UIMenu.h"

// Answers the file dialogs with a path (empty: cancelled) and records where
// they started and their titles, for as long as it lives.
struct DialogScript {
  DialogScript() {
    UIFilePanel::SetDialogFunction([this](UIFilePanel* panel, PString* result) {
      started_in.push_back(panel->StartFolder().Text());
      titles.push_back(panel->Title().Text());
      if (answer.empty()) return -1;
      result->SetTo(answer.c_str());
      return 0;
    });
  }
  ~DialogScript() { UIFilePanel::SetDialogFunction(nullptr); }
  DialogScript(const DialogScript&) = delete;
  DialogScript& operator=(const DialogScript&) = delete;

  std::string answer;
  std::vector<std::string> started_in;
  std::vector<std::string> titles;
};

// Picks the pop-up menu item with the label `*label` holds at the time; an
// empty label dismisses the menu.
struct MenuChooser {
  explicit MenuChooser(std::string* label) {
    UIMenu::SetPopUpFunction([label](UIWindowBase*, PPoint, UIMenu* menu, void*) {
      UIMenuItem* item = label->empty() ? nullptr : menu->FindItem(label->c_str());
      return item ? item->command_id : 0;
    });
  }
  ~MenuChooser() { UIMenu::SetPopUpFunction(nullptr); }
  MenuChooser(const MenuChooser&) = delete;
  MenuChooser& operator=(const MenuChooser&) = delete;
};
