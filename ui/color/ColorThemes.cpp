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
    {0xf00000, "Window background", 0xff1f1f1f, 0xff3a3a3a, 0xffe7e4d8, 0xfff0f0f0, 0xffebebeb},
    {0xf10000, "Global selection active", 0xff089efd, 0xff089efd, 0xff0b95ff, 0xff0b95ff,
     0xff1181ff},
    {0xf20000, "Global selection inactive", 0xff999999, 0xff999999, 0xff999999, 0xff999999,
     0xff999999},
    {0xf30000, "Normal text", 0xffffffff, 0xffffffff, 0xff000000, 0xff000000, 0xff000000},
    {0xf40000, "Text on active selection", 0xffffffff, 0xffffffff, 0xff000000, 0xff000000,
     0xffffffff},
    {0xf50000, "Text on inactive selection", 0xffaaaaaa, 0xffaaaaaa, 0xffaaaaaa, 0xffaaaaaa,
     0xffaaaaaa},
    {0xf60000, "List background", 0x00f00000, 0x00f00000, 0xffffffff, 0xffffffff, 0xffffffff},
    {0xf70000, "List selection active", 0x00f10000, 0x00f1024e, 0xffcfeaff, 0xffcfeaff, 0xff0567d6},
    {0xf80000, "List selection inactive", 0x00f20000, 0x00f20000, 0xffd9d9d9, 0xffd9d9d9,
     0xffdddddd},
    {0xf90000, "List text normal", 0x00f30000, 0x00f30000, 0x00f30000, 0x00f30000, 0x00f30000},
    {0xfa0000, "List text on active selection", 0x00f40000, 0x00f40000, 0x00f30000, 0x00f30000,
     0xffffffff},
    {0xfb0000, "List text on inactive selection", 0x00f50000, 0x00f50000, 0x00f30000, 0x00f30000,
     0x00f30000},
    {0xfc0000, "List collapse triangle", 0x00f10000, 0x00f10000, 0xff008fff, 0xff008fff,
     0xff008fff},
    {0xfd0000, "Pop-up help background ", 0xff076aff, 0xff076aff, 0xff91ccea, 0xff91ccea,
     0xff91ccea},
    {0xfe0000, "Pop-up help text", 0xffffffff, 0xffffffff, 0xff000000, 0xff000000, 0xff000000},
    {0xff0000, "Label color", 0xffcccccc, 0xffcccccc, 0xff474747, 0xff474747, 0xff474747},
    {0xe40000, "Slider background", 0x00f00000, 0x00f00000, 0x00f00000, 0x00f00000, 0xffffffff},
    {0xe50000, "Slider selected range", 0xff0085e3, 0xff0070c0, 0x00f1014e, 0x00f1014e, 0x00f10182},
    {0xe60000, "Slider text normal", 0x00f30000, 0x00f30000, 0x00f30000, 0x00f30000, 0x00f30000},
    {0xe70000, "Slider min/max text", 0xffa0a0a0, 0xffc8c8c8, 0xff888888, 0xff808080, 0xff7c7c7c},
    {0x87ffff, "Slider corner rounding", 5, 5, 5, 5, 5},
    {0x880000, "Slider edge color", 0x20ffffff, 0x20ffffff, 0x3b000000, 0xac000000, 0xac000000},
    {0xe00000, "Tab unselected", 0x00f0024e, 0x00f0024e, 0x00f0021a, 0xfff0f0f0, 0x00f00000},
    {0xe10000, "Tab selected", 0xff089efd, 0xff089efd, 0x00f00000, 0xffffffff, 0x00f10000},
    {0xe20000, "Tab unselected text", 0xffe6e6e6, 0xffe6e6e6, 0xff000000, 0xff000000, 0xff000000},
    {0xe30000, "Tab selected text", 0xff000000, 0xff000000, 0xff000000, 0xff000000, 0xffffffff},
    {0xeeffff, "Tab unselected shading", 1, 2, 2, 2, 2},
    {0xefffff, "Tab selected shading", 2, 3, 3, 3, 2},
    {0xe80000, "Text field normal", 0x00f00000, 0x00f00000, 0xffffffff, 0xffffffff, 0xffffffff},
    {0xe90000, "Text field selected", 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff},
    {0xea0000, "Text field text normal", 0x00f30000, 0x00f30000, 0x00f30000, 0x00f30000,
     0x00f30000},
    {0xeb0000, "Text field text selected", 0xff000000, 0xff000000, 0x00f30000, 0x00f30000,
     0x00f30000},
    {0xec0000, "Text field border normal", 0x00f00134, 0x00f00134, 0xff7a7a7a, 0xff7a7a7a,
     0xffb4b4b4},
    {0xed0000, "Text field border selected", 0x00f10000, 0x00f10000, 0x00c40000, 0x00c40000,
     0xff8cb9ed},
    {0xb00000, "Button background", 0x00f00000, 0x00f00000, 0xfff9f9f9, 0xffe1e1e1, 0xffffffff},
    {0xb20000, "Button text", 0xffececec, 0xffffffff, 0xff000000, 0xff000000, 0xff000000},
    {0xb40000, "Button edge", 0xff747474, 0xff747474, 0xff7f7b72, 0xffaeaeae, 0xffc8c8c8},
    {0xb5ffff, "Button edge width", 1, 1, 1, 1, 1},
    {0xb3ffff, "Button corner rounding", 4, 4, 4, 0, 5},
    {0xb6ffff, "Button shading", 1, 1, 1, 0, 0},
    {0xa00000, "SVG button color (restart)", 0xffffffff, 0xffffffff, 0xff000000, 0xff000000,
     0xff000000},
    {0xa10000, "SVG button selected color (restart)", 0x00f10000, 0x00f10000, 0x00f10000,
     0x00f10000, 0x00f10000},
    {0xa30000, "SVG button hover color", 0x00f00134, 0x00f00134, 0x00f00134, 0x00f00134,
     0x00f00134},
    {0xbb0000, "Menu item background", 0x00f00000, 0x00f00000, 0x00f00000, 0x00f00000, 0x00f00000},
    {0xbc0000, "Menu item text", 0x00b20000, 0x00b20000, 0x00b20000, 0x00b20000, 0x00b20000},
    {0xbd0000, "Menu item selected background", 0x00f10000, 0x00f10000, 0x00f10000, 0x00f10000,
     0x00f10000},
    {0xbe0000, "Menu item selected text", 0x00bc0000, 0x00bc0000, 0x00bc0000, 0x00bc0000,
     0x00bc0000},
    {0xbf0000, "Menu item disabled text", 0x00b2024e, 0x00b2024e, 0x00b2024e, 0x00b2024e,
     0x00b2024e},
    {0xc00000, "Selected button background", 0x00f10000, 0x00f10000, 0x00f1014e, 0x00f1014e,
     0x00f10134},
    {0xc20000, "Selected button text", 0x00f40000, 0x00f40000, 0xff000000, 0xff000000, 0xffffffff},
    {0xc40000, "Selected button edge", 0xff808080, 0xff808080, 0xff005a99, 0xff005a99, 0x00f10000},
    {0xc5ffff, "Selected button edge width", 1, 1, 1, 1, 1},
    {0xc3ffff, "Selected button corner rounding", 4, 4, 4, 0, 5},
    {0xc6ffff, "Selected button shading", 1, 1, 1, 0, 1},
    {0x800000, "Scrollbar background", 0x00f0011a, 0x00f0011a, 0x00f00000, 0xffe8e8e8, 0xffe8e8e8},
    {0x810000, "Scrollbar knob color", 0x0080014e, 0x0080014e, 0x00f00234, 0xffd0d0d0, 0xffd0d0d0},
    {0x820000, "Scrollbar knob hover color", 0x00810000, 0x00810000, 0xff8a8a8a, 0xff8a8a8a,
     0xff8a8a8a},
    {0x830000, "Scrollbar knob drag color", 0x00800182, 0x00800182, 0xff6a6a6a, 0xff6a6a6a,
     0xff6a6a6a},
    {0x84ffff, "Scrollbar width", 16, 16, 16, 16, 16},
    {0x85ffff, "Scrollbar bevel strength", 2, 2, 2, 2, 2},
    {0x860000, "Scrollbar arrow color", 0x00800268, 0x00800268, 0xff898989, 0xff898989, 0xff898989},
    {0x3b0000, "Modal pop-up edge color", 0xff089efd, 0xff089efd, 0xff089efd, 0xff089efd,
     0xff089efd},
    {0x3cffff, "Modal pop-up edge width", 2, 2, 2, 2, 2},
    {0x3dffff, "Modal pop-up corner rounding", 8, 8, 8, 8, 8},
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
