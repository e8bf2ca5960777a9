#include "ui/color/ColorThemes.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "graphics/raster/ColorRoles.h"

namespace {

// Framework roles with their defaults and the values of the four theme
// columns: dark, desert, light grey, light blue.
struct RoleRow {
  int32_t id;
  const char* name;
  uint32_t fallback;
  uint32_t dark;
  uint32_t desert;
  uint32_t light_grey;
  uint32_t light_blue;
};

const RoleRow kRows[kFrameworkRoleCount] = {
    {kRoleWindowBackground, "Window background", 0xff1f1f1f, 0xff3a3a3a, 0xffe7e4d8, 0xfff0f0f0,
     0xffebebeb},
    {kRoleSelectionActive, "Global selection active", 0xff089efd, 0xff089efd, 0xff0b95ff,
     0xff0b95ff, 0xff1181ff},
    {kRoleSelectionInactive, "Global selection inactive", 0xff999999, 0xff999999, 0xff999999,
     0xff999999, 0xff999999},
    {kRoleNormalText, "Normal text", 0xffffffff, 0xffffffff, 0xff000000, 0xff000000, 0xff000000},
    {kRoleTextOnSelection, "Text on active selection", 0xffffffff, 0xffffffff, 0xff000000,
     0xff000000, 0xffffffff},
    {kRoleTextOnInactiveSelection, "Text on inactive selection", 0xffaaaaaa, 0xffaaaaaa, 0xffaaaaaa,
     0xffaaaaaa, 0xffaaaaaa},
    {kRoleListBackground, "List background", 0x00f00000, 0x00f00000, 0xffffffff, 0xffffffff,
     0xffffffff},
    {kRoleListSelectionActive, "List selection active", 0x00f10000, 0x00f1024e, 0xffcfeaff,
     0xffcfeaff, 0xff0567d6},
    {kRoleListSelectionInactive, "List selection inactive", 0x00f20000, 0x00f20000, 0xffd9d9d9,
     0xffd9d9d9, 0xffdddddd},
    {kRoleListText, "List text normal", 0x00f30000, 0x00f30000, 0x00f30000, 0x00f30000, 0x00f30000},
    {kRoleListTextOnSelection, "List text on active selection", 0x00f40000, 0x00f40000, 0x00f30000,
     0x00f30000, 0xffffffff},
    {kRoleListTextOnInactiveSelection, "List text on inactive selection", 0x00f50000, 0x00f50000,
     0x00f30000, 0x00f30000, 0x00f30000},
    {kRoleListCollapseTriangle, "List collapse triangle", 0x00f10000, 0x00f10000, 0xff008fff,
     0xff008fff, 0xff008fff},
    {kRoleHelpBackground, "Pop-up help background ", 0xff076aff, 0xff076aff, 0xff91ccea, 0xff91ccea,
     0xff91ccea},
    {kRoleHelpText, "Pop-up help text", 0xffffffff, 0xffffffff, 0xff000000, 0xff000000, 0xff000000},
    {kRoleLabel, "Label color", 0xffcccccc, 0xffcccccc, 0xff474747, 0xff474747, 0xff474747},
    {kRoleSliderBackground, "Slider background", 0x00f00000, 0x00f00000, 0x00f00000, 0x00f00000,
     0xffffffff},
    {kRoleSliderSelectedRange, "Slider selected range", 0xff0085e3, 0xff0070c0, 0x00f1014e,
     0x00f1014e, 0x00f10182},
    {kRoleSliderText, "Slider text normal", 0x00f30000, 0x00f30000, 0x00f30000, 0x00f30000,
     0x00f30000},
    {kRoleSliderEndText, "Slider min/max text", 0xffa0a0a0, 0xffc8c8c8, 0xff888888, 0xff808080,
     0xff7c7c7c},
    {MetricTableId(kRoleSliderRounding), "Slider corner rounding", 5, 5, 5, 5, 5},
    {kRoleSliderEdge, "Slider edge color", 0x20ffffff, 0x20ffffff, 0x3b000000, 0xac000000,
     0xac000000},
    {kRoleTabUnselected, "Tab unselected", 0x00f0024e, 0x00f0024e, 0x00f0021a, 0xfff0f0f0,
     0x00f00000},
    {kRoleTabSelected, "Tab selected", 0xff089efd, 0xff089efd, 0x00f00000, 0xffffffff, 0x00f10000},
    {kRoleTabUnselectedText, "Tab unselected text", 0xffe6e6e6, 0xffe6e6e6, 0xff000000, 0xff000000,
     0xff000000},
    {kRoleTabSelectedText, "Tab selected text", 0xff000000, 0xff000000, 0xff000000, 0xff000000,
     0xffffffff},
    {MetricTableId(kRoleTabUnselectedShading), "Tab unselected shading", 1, 2, 2, 2, 2},
    {MetricTableId(kRoleTabSelectedShading), "Tab selected shading", 2, 3, 3, 3, 2},
    {kRoleTextField, "Text field normal", 0x00f00000, 0x00f00000, 0xffffffff, 0xffffffff,
     0xffffffff},
    {kRoleTextFieldEditing, "Text field selected", 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
     0xffffffff},
    {kRoleTextFieldText, "Text field text normal", 0x00f30000, 0x00f30000, 0x00f30000, 0x00f30000,
     0x00f30000},
    {kRoleTextFieldTextEditing, "Text field text selected", 0xff000000, 0xff000000, 0x00f30000,
     0x00f30000, 0x00f30000},
    {kRoleTextFieldBorder, "Text field border normal", 0x00f00134, 0x00f00134, 0xff7a7a7a,
     0xff7a7a7a, 0xffb4b4b4},
    {kRoleTextFieldBorderEditing, "Text field border selected", 0x00f10000, 0x00f10000, 0x00c40000,
     0x00c40000, 0xff8cb9ed},
    {kRoleButtonBackground, "Button background", 0x00f00000, 0x00f00000, 0xfff9f9f9, 0xffe1e1e1,
     0xffffffff},
    {kRoleButtonText, "Button text", 0xffececec, 0xffffffff, 0xff000000, 0xff000000, 0xff000000},
    {kRoleButtonEdge, "Button edge", 0xff747474, 0xff747474, 0xff7f7b72, 0xffaeaeae, 0xffc8c8c8},
    {MetricTableId(kRoleButtonEdgeWidth), "Button edge width", 1, 1, 1, 1, 1},
    {MetricTableId(kRoleButtonRounding), "Button corner rounding", 4, 4, 4, 0, 5},
    {MetricTableId(kRoleButtonShading), "Button shading", 1, 1, 1, 0, 0},
    {kRoleSvgButton, "SVG button color (restart)", 0xffffffff, 0xffffffff, 0xff000000, 0xff000000,
     0xff000000},
    {kRoleSvgButtonSelected, "SVG button selected color (restart)", 0x00f10000, 0x00f10000,
     0x00f10000, 0x00f10000, 0x00f10000},
    {kRoleSvgButtonHover, "SVG button hover color", 0x00f00134, 0x00f00134, 0x00f00134, 0x00f00134,
     0x00f00134},
    {kRoleMenuItemBackground, "Menu item background", 0x00f00000, 0x00f00000, 0x00f00000,
     0x00f00000, 0x00f00000},
    {kRoleMenuItemText, "Menu item text", 0x00b20000, 0x00b20000, 0x00b20000, 0x00b20000,
     0x00b20000},
    {kRoleMenuItemSelectedBackground, "Menu item selected background", 0x00f10000, 0x00f10000,
     0x00f10000, 0x00f10000, 0x00f10000},
    {kRoleMenuItemSelectedText, "Menu item selected text", 0x00bc0000, 0x00bc0000, 0x00bc0000,
     0x00bc0000, 0x00bc0000},
    {kRoleMenuItemDisabledText, "Menu item disabled text", 0x00b2024e, 0x00b2024e, 0x00b2024e,
     0x00b2024e, 0x00b2024e},
    {kRoleSelectedButtonBackground, "Selected button background", 0x00f10000, 0x00f10000,
     0x00f1014e, 0x00f1014e, 0x00f10134},
    {kRoleSelectedButtonText, "Selected button text", 0x00f40000, 0x00f40000, 0xff000000,
     0xff000000, 0xffffffff},
    {kRoleSelectedButtonEdge, "Selected button edge", 0xff808080, 0xff808080, 0xff005a99,
     0xff005a99, 0x00f10000},
    {MetricTableId(kRoleSelectedButtonEdgeWidth), "Selected button edge width", 1, 1, 1, 1, 1},
    {MetricTableId(kRoleSelectedButtonRounding), "Selected button corner rounding", 4, 4, 4, 0, 5},
    {MetricTableId(kRoleSelectedButtonShading), "Selected button shading", 1, 1, 1, 0, 1},
    {kRoleScrollbarBackground, "Scrollbar background", 0x00f0011a, 0x00f0011a, 0x00f00000,
     0xffe8e8e8, 0xffe8e8e8},
    {kRoleScrollbarKnob, "Scrollbar knob color", 0x0080014e, 0x0080014e, 0x00f00234, 0xffd0d0d0,
     0xffd0d0d0},
    {kRoleScrollbarKnobHover, "Scrollbar knob hover color", 0x00810000, 0x00810000, 0xff8a8a8a,
     0xff8a8a8a, 0xff8a8a8a},
    {kRoleScrollbarKnobDrag, "Scrollbar knob drag color", 0x00800182, 0x00800182, 0xff6a6a6a,
     0xff6a6a6a, 0xff6a6a6a},
    {MetricTableId(kRoleScrollbarWidth), "Scrollbar width", 16, 16, 16, 16, 16},
    {MetricTableId(kRoleScrollbarBevel), "Scrollbar bevel strength", 2, 2, 2, 2, 2},
    {kRoleScrollbarArrow, "Scrollbar arrow color", 0x00800268, 0x00800268, 0xff898989, 0xff898989,
     0xff898989},
    {kRoleModalEdge, "Modal pop-up edge color", 0xff089efd, 0xff089efd, 0xff089efd, 0xff089efd,
     0xff089efd},
    {MetricTableId(kRoleModalEdgeWidth), "Modal pop-up edge width", 2, 2, 2, 2, 2},
    {MetricTableId(kRoleModalRounding), "Modal pop-up corner rounding", 8, 8, 8, 8, 8},
};

using Entries = std::vector<std::pair<int32_t, uint32_t>>;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

std::vector<uint8_t> CurrentBlob(const Entries& entries) {
  std::vector<uint8_t> out;
  Put32(out, 0x73633456);
  for (const auto& [id, value] : entries) {
    Put32(out, uint32_t(id));
    Put32(out, value);
  }
  return out;
}

std::vector<uint8_t> OlderBlob(const Entries& entries) {
  std::vector<uint8_t> out;
  for (const auto& [id, value] : entries) {
    Put32(out, uint32_t(id));
    Put32(out, 0);
    Put32(out, value);
  }
  return out;
}

Entries Column(uint32_t RoleRow::*column) {
  Entries entries;
  for (const RoleRow& row : kRows) entries.emplace_back(row.id, row.*column);
  return entries;
}

void Change(Entries& entries, std::initializer_list<std::pair<int32_t, uint32_t>> changes) {
  for (const auto& change : changes)
    for (auto& entry : entries)
      if (entry.first == change.first) entry.second = change.second;
}

std::vector<BuiltinTheme> MakeThemes() {
  std::vector<BuiltinTheme> themes;
  Entries dark = Column(&RoleRow::dark);
  themes.push_back({"Dark", CurrentBlob(dark)});

  Entries orange = dark;
  Change(orange, {{0xf10000, 0xffff8e00}, {0xe50000, 0x00f10000}, {0xe10000, 0x00f10000}});
  themes.push_back({"Dark With Orange", CurrentBlob(orange)});

  Entries program = dark;
  // The program's roles as its default theme stores them; the theme was
  // stored before the folder tree button had a role of its own.
  for (const ProgramRoleDefault& role : ProgramRoleDefaults())
    if (role.role != kRoleFolderTreeButton) program.emplace_back(int32_t(role.role), role.colour);
  themes.push_back({"Quorl.Default", CurrentBlob(program)});

  // The older layout leaves out the label, slider-edge, SVG-button and menu
  // roles.
  Entries classic;
  for (const RoleRow& row : kRows) {
    bool left_out = row.id == 0xff0000 || row.id == 0x87ffff || row.id == 0x880000 ||
                    (row.id >= 0xa00000 && row.id <= 0xa3ffff) ||
                    (row.id >= 0xbb0000 && row.id <= 0xbfffff);
    if (!left_out) classic.emplace_back(row.id, row.dark);
  }
  Change(classic, {{0xf00000, 0xff1f1f1f},
                   {0xf70000, 0x00f10000},
                   {0xe50000, 0xff0085e3},
                   {0xb20000, 0xffececec}});
  themes.push_back({"Classic Dark", OlderBlob(classic)});

  themes.push_back({"Desert", CurrentBlob(Column(&RoleRow::desert))});

  Entries green = dark;
  Change(green, {{0xf00000, 0xff2e3032},
                 {0xf10000, 0xff3cbe27},
                 {0xf70000, 0x00f10000},
                 {0xff0000, 0xffe1e1e1},
                 {0xe50000, 0x00f10000},
                 {0xe10000, 0x00f10000},
                 {0xeeffff, 1},
                 {0xb00000, 0xff636566},
                 {0xb6ffff, 0}});
  themes.push_back({"Dark With Green", CurrentBlob(green)});

  themes.push_back({"Light Grey", CurrentBlob(Column(&RoleRow::light_grey))});
  themes.push_back({"Light Blue", CurrentBlob(Column(&RoleRow::light_blue))});
  return themes;
}

}  // namespace

const FrameworkRoleDefault* FrameworkRoles() {
  static const auto* roles = [] {
    auto* out = new FrameworkRoleDefault[kFrameworkRoleCount];
    for (int32_t i = 0; i < kFrameworkRoleCount; i++)
      out[i] = {kRows[i].id, kRows[i].name, kRows[i].fallback};
    return out;
  }();
  return roles;
}

const std::vector<BuiltinTheme>& BuiltinThemes() {
  static const std::vector<BuiltinTheme> themes = MakeThemes();
  return themes;
}
