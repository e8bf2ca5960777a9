/*
 * Builds the settings page for themes, colours, shapes and font size as sections of one list. Its
 * rows are made from the colour manager's roles, and colour and shape changes go straight back to
 * that manager, while the font size goes into the application's settings. The page remembers which
 * control shows which role, so that after a theme is loaded it can bring all of them up to date.
 * Import and export run through a file panel that outlives the menu click and reports back later.
 */
#include "filemanager/preferences/detail/UserInterfacePage.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "filemanager/app/Application.h"
#include "filemanager/preferences/detail/ListPage.h"
#include "filemanager/preferences/detail/PreferencesPage.h"
#include "framework/storage/FileHelpers.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/dialogs/UIFilePanel.h"
#include "ui/menu/UIMenu.h"
#include "ui/values/UIColorRefControl.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr const char* kThemeExtension = ".QuTheme";
constexpr const char* kThemeFilter = "Theme Files (*.QuTheme):*.QuTheme:All Files:*.*";
// Measured only: its pixel width is the label column shared by the rows of this page.
constexpr const char* kColumnMeasure = "List Text On Inactive Selection00000";
// Tells the two kinds of role apart: an id with any of these low bits set, such as 0x39ffff, is
// kept out of the colour list.
constexpr uint32_t kMetricBits = 0xffff;

// The label is the button's text, the font name gives the face it is drawn in, and the delta is
// what gets stored in the settings. The deltas count from 12 pt: "18 pt" is 6, "11 pt" is -1.
struct FontChoice {
  const char* label;
  const char* font;
  float delta;
};
constexpr FontChoice kFontChoices[] = {
    {"11 pt", "system-1", -1},  {"12 pt", "system+0", 0},   {"13 pt", "system+1", 1},
    {"14 pt", "system+2", 2},   {"15 pt", "system+3", 3},   {"16 pt", "system+4", 4},
    {"18 pt", "system+6", 6},   {"20 pt", "system+8", 8},   {"22 pt", "system+10", 10},
    {"24 pt", "system+12", 12}, {"28 pt", "system+16", 16}, {"32 pt", "system+20", 20},
    {"36 pt", "system+24", 24},
};

// One row of the shapes section. The role must also have a case in MetricItems, or its menu comes
// out empty.
struct MetricMenu {
  uint32_t role;
  const char* help;
};
constexpr MetricMenu kMetricMenus[] = {
    {0x39ffff, "Specify corner rounding for inspectors and browsers"},
    {0x3cffff, "Specify modal pop-up edge width."},
    {0x3dffff, "Specify corner rounding for modal pop-ups"},
    {0x5fffff, "Specify line width for separating tracks."},
    {0x84ffff, "Specify scrollbar width. Touch this only when you know what you are doing."},
    {0x85ffff, "Specify scrollbar bevel strength"},
    {0xb3ffff, "Specify button corner rounding"},
    {0xb5ffff, "Specify button edge style."},
    {0xb6ffff, "Specify button shading."},
    {0xc3ffff, "Specify 'selected' button corner rounding"},
    {0xc5ffff, "Specify 'selected' button edge style."},
    {0xc6ffff, "Specify 'selected' button shading."},
    {0xeeffff, "Specify unselected tab shading."},
    {0xefffff, "Specify selected tab shading."},
};

// The position is the stored value, so reordering these would change what existing themes show.
// The tab shading menus offer just the first four.
const char* const kShadings[] = {"No Shading",     "Light Shading ", "Medium Shading",
                                 "Strong Shading", "Glassy Light",   "Glassy Medium",
                                 "Glassy Dark"};

PString Numbered(const char* format_start, int32_t n, const char* format_end) {
  return PString(format_start) + PString(int64_t(n)) + format_end;
}

// The item labels of a metric menu, index = value.
std::vector<PString> MetricItems(uint32_t role) {
  std::vector<PString> items;
  // Adds last + 1 items, as index 0 is "None": radius(8) ends with "8-Pixel Radius" at index 8.
  auto radius = [&](int32_t last) {
    items.push_back("None");
    for (int32_t i = 1; i <= last; i++) items.push_back(Numbered("", i, "-Pixel Radius"));
  };
  auto border = [&] {
    items.push_back("No Border");
    for (int32_t i = 1; i <= 4; i++) items.push_back(Numbered("", i, "-Pixel Border"));
  };
  switch (role) {
    case 0x39ffff:
    case 0x3dffff:
      radius(16);
      break;
    case 0x3cffff:
    case 0xb5ffff:
    case 0xc5ffff:
      border();
      break;
    case 0x5fffff:
      // Has no "None" entry, so here the labels run one ahead of the value: value 0 reads "1-Pixel
      // Separator", value 2 "3-Pixel Separator".
      for (int32_t i = 1; i <= 3; i++) items.push_back(Numbered("", i, "-Pixel Separator"));
      break;
    case 0x84ffff:
      items.push_back("None");
      for (int32_t i = 1; i <= 20; i++) items.push_back(Numbered("", i, "-Pixel Width"));
      break;
    case 0x85ffff:
      items.push_back("None");
      // The value counts steps of ten percent: 3 reads "30 %".
      for (int32_t i = 1; i <= 10; i++) items.push_back(Numbered("", i * 10, " %"));
      break;
    case 0xb3ffff:
    case 0xc3ffff:
      radius(8);
      break;
    case 0xb6ffff:
    case 0xc6ffff:
      for (const char* s : kShadings) items.push_back(s);
      break;
    case 0xeeffff:
    case 0xefffff:
      for (int32_t i = 0; i < 4; i++) items.push_back(kShadings[i]);
      break;
  }
  return items;
}

// Leaves exactly one item marked, or none in an empty menu. A value outside the menu marks the
// nearest end, so 30 in a menu of 9 items marks index 8; the role's stored value is not changed by
// this.
void MarkValue(UIMenuField* field, int32_t value) {
  UIMenu* menu = field->Menu();
  for (int32_t i = 0; i < menu->CountItems(); i++) menu->ItemAt(i)->SetMarked(false);
  const int32_t count = menu->CountItems();
  if (count > 0) menu->ItemAt(std::clamp(value, 0, count - 1))->SetMarked(true);
  field->UpdateLabel();
}

// Guards gPanel, the single file panel that import and export share across all settings pages.
std::mutex gPanelLock;
std::unique_ptr<UIFilePanel> gPanel;

}  // namespace

// Adds the extension unless the name already ends with it: "Dark" becomes "Dark.QuTheme", and
// "Dark.txt" becomes "Dark.txt.QuTheme".
PString ThemeExportPath(const PString& chosen) {
  PString path = chosen;
  if (!path.EndsWithText(kThemeExtension)) path += kThemeExtension;
  return path;
}

UserInterfacePage::UserInterfacePage(Application* app)
    : UIBackgroundPanel(kRoleWindowBackground), app_(app) {
  SetOrientation(2);
  SetInsets(8, 8, 8, 8);
  AppSettings& s = app->Values();
  ListPage frame = MakeListPage();
  // The frame's parts join this page.
  while (frame.page->CountChildren() > 0) {
    // Index 0 each time, because every removal moves the remaining children up. Going through the
    // children in order also keeps their layout order on this page.
    UIView* child = frame.page->ChildAt(0);
    frame.page->RemoveChild(child, false);
    AddChild(child);
  }
  delete frame.page;
  list_ = frame.list;
  list_->SetSizeLimits(400, 6000, 440, 5000, 1, 0);
  column_ = float(PFontManager::StringWidth(kColumnMeasure));
  ColorManager* colours = ColorManager::Instance();
  PFont* bold = PFontManager::BoldFont();

  UIListItem* theme = list_->AddTextItem("Theme", -1, nullptr, bold);
  theme->SetExpanded(s.ui_list_theme_state != 0);
  // The item gets the address of the setting, not a copy, so the field has to stay where it is
  // while the list uses it.
  theme->BindExpanded(&s.ui_list_theme_state);
  auto* menu = new UIMenu();
  menu->AddItem(UIMenuItem::UIMenuItemCallback("Default", [this](UIMenuItem*) {
    if (ColorManager* c = ColorManager::Instance()) c->LoadTheme("Quorl.Default", false);
    if (Window()) Window()->InvalidateAll();
    // The controls were filled from the old theme and have to read their roles again.
    Refresh();
  }));
  menu->AddSeparator();
  menu->AddItem(UIMenuItem::UIMenuItemCallback("Import...", [this](UIMenuItem*) {
    std::lock_guard<std::mutex> hold(gPanelLock);
    // A panel still open wins and the click does nothing. A finished one is destroyed when the new
    // panel takes its place.
    if (gPanel && gPanel->IsRunning()) return;
    const PString folder = app_->Environment().documents_folder + "/Quorl/Themes";
    CreateDirectoryPath(folder.Text());
    UIWindowBase* window = Window();
    gPanel = std::make_unique<UIFilePanel>(
        0, folder.Text(), "", "Load User Interface Theme", [this, window](UIFilePanel* panel) {
          // Runs when the panel ends, by which time the tab may have been closed. The window is
          // therefore locked first, and the page is touched only if the window still contains it.
          // Each path after a successful lock must reach the Unlock.
          if (panel->ResultCode() != 0 || !window || !window->Lock()) return;
          if (window->ContainsView(this)) ImportTheme(panel->Path());
          window->Unlock();
        });
    gPanel->SetFilter(kThemeFilter);
    gPanel->Show(window);
  }));
  menu->AddItem(UIMenuItem::UIMenuItemCallback("Export...", [this](UIMenuItem*) {
    std::lock_guard<std::mutex> hold(gPanelLock);
    if (gPanel && gPanel->IsRunning()) return;
    const PString folder = app_->Environment().documents_folder + "/Quorl/Themes";
    CreateDirectoryPath(folder.Text());
    UIWindowBase* window = Window();
    gPanel = std::make_unique<UIFilePanel>(
        UIFilePanel::kSave, folder.Text(), "New Theme", "Save User Interface Theme",
        [this, window](UIFilePanel* panel) {
          // The same order as for import: result, lock, then the check that this page still
          // exists.
          if (panel->ResultCode() != 0 || !window || !window->Lock()) return;
          if (window->ContainsView(this)) ExportTheme(panel->Path());
          window->Unlock();
        });
    gPanel->SetFilter(kThemeFilter);
    gPanel->Show(window);
  }));
  auto* theme_field =
      new UIMenuField("Import/Export:", "Select... ", column_, menu, kMenuFieldWholeField, nullptr);
  theme_field->SetHelpText("Select, import or export UI theme.");
  list_->AddViewItem(theme_field, -1, theme);

  UIListItem* colors = list_->AddTextItem("Colors", -1, nullptr, bold);
  colors->SetExpanded(s.ui_list_colors_state != 0);
  colors->BindExpanded(&s.ui_list_colors_state);
  // Without a colour manager the section stays empty.
  for (int32_t i = 0; colours && i < colours->CountRoles(); i++) {
    char name[256];
    int32_t id = 0;
    colours->RoleAt(i, name, sizeof name, &id);
    if ((uint32_t(id) & kMetricBits) != 0) continue;
    const uint32_t value = colours->RoleValue(id);
    const size_t length = strlen(name);
    // A literal colour with alpha, or a name ending in a blank, keeps its
    // transparency editable.
    const bool literal = (value >> 24) != 0;
    // For example 0x80102030 gets the transparency control and 0xff102030 does not. A value with a
    // zero top byte is not literal, so there only the name decides.
    const bool transparency =
        (literal && (value >> 24) != 0xff) || (length > 0 && name[length - 1] == ' ');
    auto* control = new UIColorRefControl(colours, 40, 16, transparency, true, true,
                                          UIColorRefControl::RoleName(colours, id).Text(), column_);
    control->SetReference(id);
    // Refresh goes through these pairs to set the references again.
    color_rows_.push_back({control, id});
    list_->AddViewItem(control, -1, colors);
  }

  UIListItem* shapes = list_->AddTextItem("Shapes And Other Properties", -1, nullptr, bold);
  shapes->SetExpanded(s.ui_list_shapes_state != 0);
  shapes->BindExpanded(&s.ui_list_shapes_state);
  for (const MetricMenu& m : kMetricMenus) {
    char name[256];
    int32_t id = 0;
    bool known = false;
    // Looks the role up for its name, which becomes the row's label: after the break, name still
    // holds the match. A metric the manager does not list gets no row.
    for (int32_t i = 0; colours && i < colours->CountRoles(); i++) {
      colours->RoleAt(i, name, sizeof name, &id);
      if (uint32_t(id) == m.role) {
        known = true;
        break;
      }
    }
    if (!known) continue;
    auto* field_menu = new UIMenu();
    const std::vector<PString> items = MetricItems(m.role);
    for (size_t i = 0; i < items.size(); i++) {
      const uint32_t role = m.role;
      const int32_t value = int32_t(i);
      field_menu->AddItem(
          UIMenuItem::UIMenuItemCallbackString(items[i], [this, role, value](UIMenuItem*) {
            if (ColorManager* c = ColorManager::Instance())
              c->SetRoleValue(int32_t(role), uint32_t(value));
            // The field is looked up when the item is chosen, since it does not exist yet while
            // its menu is being filled.
            if (UIMenuField* f = MetricField(role)) MarkValue(f, value);
            if (Window()) Window()->InvalidateAll();
          }));
    }
    auto* field = new UIMenuField(name, "", column_, field_menu, kMenuFieldWholeField, nullptr);
    field->SetHelpText(m.help);
    metric_fields_.push_back({field, m.role});
    // A known role implies that colours is set, so no test is needed here.
    MarkValue(field, int32_t(colours->RoleValue(int32_t(m.role))));
    list_->AddViewItem(field, -1, shapes);
  }

  UIListItem* font = list_->AddTextItem("Font", -1, nullptr, bold);
  // Given back only after the last section heading that uses it has been added.
  if (bold) bold->Release();
  auto* row = new UIView(1, nullptr, 0, 0);
  row->SetSpacing(6);
  row->AddChild(new UILabel("UI Font Size", nullptr, kRolePageNoteText, true));
  for (const FontChoice& choice : kFontChoices) {
    const float delta = choice.delta;
    UIButton* button = UIButton::UIButtonWithFunction(
        choice.label, [this, delta](UIButton*) { ChooseFontSize(delta); });
    button->SetBehavior(kButtonToggle);
    // Each button shows its label in the size it stands for; without that face it keeps its usual
    // font.
    PFont* face = PFontManager::FontByName(choice.font, 0, 0, 0);
    if (face) {
      button->SetFonts(face, nullptr);
      face->Release();
    }
    // Exact comparison works because the deltas are small whole numbers, which a float holds
    // exactly. A stored delta that is not in the table leaves every button off.
    button->SetValue(s.font_size_delta == delta ? 1 : 0);
    row->AddChild(button);
  }
  list_->AddViewItem(row, -1, font);
}

// Null for a role that got no row, so callers have to test the result.
UIMenuField* UserInterfacePage::MetricField(uint32_t role) const {
  for (const auto& [field, id] : metric_fields_)
    if (id == role) return field;
  return nullptr;
}

// Reads the current role values into the existing controls without building new rows, so it has to
// follow any change that replaces the whole theme.
void UserInterfacePage::Refresh() {
  ColorManager* colours = ColorManager::Instance();
  if (!colours) return;
  for (const auto& [control, id] : color_rows_) control->SetReference(id);
  for (const auto& [field, id] : metric_fields_)
    MarkValue(field, int32_t(colours->RoleValue(int32_t(id))));
}

// Redraws and refreshes even if loading fails, so the controls match whatever the manager then
// holds. Without a manager the result is kError.
status_t UserInterfacePage::ImportTheme(const PString& path) {
  ColorManager* colours = ColorManager::Instance();
  const status_t result = colours ? colours->LoadFile(path.Text()) : kError;
  if (Window()) Window()->InvalidateAll();
  Refresh();
  return result;
}

status_t UserInterfacePage::ExportTheme(const PString& chosen) {
  ColorManager* colours = ColorManager::Instance();
  return colours ? colours->SaveFile(ThemeExportPath(chosen).Text()) : kError;
}

// Only stores the choice and tells the user to restart; the fonts already in use stay as they are.
// Without a window the choice is stored silently.
void UserInterfacePage::ChooseFontSize(float delta) {
  app_->Values().font_size_delta = delta;
  if (Window())
    UIWindowBase::ShowInfoText(Window(), nullptr,
                               "Please restart the program for the changes to take effect", false);
}

UIView* BuildUserInterfacePage(Application* app) {
  return new UserInterfacePage(app);
}
