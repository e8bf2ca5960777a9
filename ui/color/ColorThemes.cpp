/*
 * Supplies the default colours and metrics of the framework's roles and the ready-made themes, all
 * from the one table kRows. FrameworkRoles copies out the fallback column. MakeThemes reads a
 * theme column into a list of id and value pairs, overwrites some values for the variants and
 * turns the list into bytes with CurrentBlob or OlderBlob. Many values name another role instead
 * of a colour, so overriding one role also reaches the roles that refer to it, while a row with a
 * literal colour has to be overridden itself. Both public results are built on the first call and
 * shared by later callers.
 */
#include "ui/color/ColorThemes.h"

#include <cstring>
#include <initializer_list>
#include <utility>

#include "graphics/raster/ColorRoles.h"

namespace {

// The colours of the built-in themes (0xAARRGGBB), named by what they look
// like or where they are used. A colour word with a zero top byte is a role
// instead (see ColorRoles.h).
constexpr uint32_t kWhite = 0xffffffff;
constexpr uint32_t kBlack = 0xff000000;
constexpr uint32_t kAccentBlue =
    0xff089efd;  // selections, selected tabs and modal edges of the dark themes
// Easily confused with the next constant: this one is the active selection of the desert and light
// grey columns, while kLightBlueSelection belongs to the light blue column.
constexpr uint32_t kLightSelectionBlue = 0xff0b95ff;
constexpr uint32_t kLightBlueSelection = 0xff1181ff;
constexpr uint32_t kHelpBlue = 0xff076aff;
constexpr uint32_t kHelpPaleBlue = 0xff91ccea;
constexpr uint32_t kTriangleBlue = 0xff008fff;
constexpr uint32_t kListSelectionBlue = 0xff0567d6;
constexpr uint32_t kListSelectionPaleBlue = 0xffcfeaff;
// The slider range of the fallback column and of Classic Dark; the dark column has kRangeDeepBlue
// instead, which Dark and Quorl.Default keep.
constexpr uint32_t kRangeBlue = 0xff0085e3;
constexpr uint32_t kRangeDeepBlue = 0xff0070c0;
constexpr uint32_t kButtonEdgeNavy = 0xff005a99;
constexpr uint32_t kFieldBorderBlue = 0xff8cb9ed;
constexpr uint32_t kOrange = 0xffff8e00;
constexpr uint32_t kGreen = 0xff3cbe27;
constexpr uint32_t kSand = 0xffe7e4d8;  // the desert theme's window
constexpr uint32_t kSandEdge = 0xff7f7b72;
constexpr uint32_t kGreenThemeBackground = 0xff2e3032;
constexpr uint32_t kGreenThemeButton = 0xff636566;
constexpr uint32_t kCharcoal = 0xff1f1f1f;  // the classic dark window
constexpr uint32_t kDarkGrey = 0xff3a3a3a;  // the dark window
constexpr uint32_t kLabelDarkGrey = 0xff474747;
constexpr uint32_t kKnobDragGrey = 0xff6a6a6a;
constexpr uint32_t kButtonEdgeGrey = 0xff747474;
constexpr uint32_t kFieldBorderGrey = 0xff7a7a7a;
constexpr uint32_t kEndTextSlate = 0xff7c7c7c;
constexpr uint32_t kMiddleGrey = 0xff808080;
constexpr uint32_t kEndTextStone = 0xff888888;
constexpr uint32_t kArrowGrey = 0xff898989;
constexpr uint32_t kKnobHoverGrey = 0xff8a8a8a;
constexpr uint32_t kInactiveGrey = 0xff999999;
constexpr uint32_t kEndTextGrey = 0xffa0a0a0;
constexpr uint32_t kInactiveTextGrey = 0xffaaaaaa;
constexpr uint32_t kButtonEdgeSilver = 0xffaeaeae;
constexpr uint32_t kFieldBorderSilver = 0xffb4b4b4;
constexpr uint32_t kPaleSilver = 0xffc8c8c8;
constexpr uint32_t kLabelLightGrey = 0xffcccccc;
constexpr uint32_t kKnobGrey = 0xffd0d0d0;
constexpr uint32_t kListInactiveGrey = 0xffd9d9d9;
constexpr uint32_t kListInactivePale = 0xffdddddd;
// Shared by two unrelated places, the button background of Light Grey and the label colour of Dark
// With Green, so a change here shows in both.
constexpr uint32_t kButtonPaleGrey = 0xffe1e1e1;
constexpr uint32_t kTabTextGrey = 0xffe6e6e6;
constexpr uint32_t kScrollbarGrey = 0xffe8e8e8;
constexpr uint32_t kLightBlueWindow = 0xffebebeb;
constexpr uint32_t kButtonTextGrey = 0xffececec;
constexpr uint32_t kLightGreyWindow = 0xfff0f0f0;
constexpr uint32_t kDesertButton = 0xfff9f9f9;
constexpr uint32_t kWhiteVeil = 0x20ffffff;       // white at an eighth opacity
constexpr uint32_t kBlackVeilLight = 0x3b000000;  // black at under a quarter opacity
constexpr uint32_t kBlackVeil = 0xac000000;       // black at two-thirds opacity

// The first word of a theme blob in the current layout ("V4cs" as stored).
constexpr uint32_t kCurrentBlobTag = 0x73633456;

// Whether a table id lies in the roles from `first` to `last`, metric ids
// (the role's word with its low bits set) included.
constexpr bool InRoles(uint32_t id, uint32_t first, uint32_t last) {
  // Filling the low 16 bits of the upper bound lets the last role's metric id pass too: with last
  // = 0x120000 the bound becomes 0x12ffff. The lower bound needs no such change, since setting low
  // bits can only make an id larger than its role.
  return id >= first && id <= (last | 0xffffu);
}

// Framework roles with their defaults and the values of the four theme
// columns: dark, desert, light grey, light blue.
struct RoleRow {
  // The key written into the blobs: the role's word for a colour, MetricTableId of it for a number
  // such as a width. Code that looks a row up has to use the same form, or it finds nothing.
  int32_t id;
  const char* name;
  // Handed out by FrameworkRoles as the role's default. No theme is read from this column, so a
  // change here leaves the blobs as they are.
  uint32_t fallback;
  // Also the base of Dark With Orange, Quorl.Default, Classic Dark and Dark With Green, which take
  // over each change made here unless they override that role.
  uint32_t dark;
  uint32_t desert;
  uint32_t light_grey;
  uint32_t light_blue;
};

// A value is a literal colour, another role, a role with a lighten or darken transform, or a plain
// number in the metric rows. References may be chained: the selected menu item's text names the
// menu item text, which names the button text, which is kBlack in the desert column. Each chain
// ends in a literal colour within its own column, and a new row must keep it so, because a cycle
// would never arrive at one. The array size is fixed by kFrameworkRoleCount: a row too many does
// not compile, but a missing one leaves a zeroed row with a null name at the end.
const RoleRow kRows[kFrameworkRoleCount] = {
    {kRoleWindowBackground, "Window background", kCharcoal, kDarkGrey, kSand, kLightGreyWindow,
     kLightBlueWindow},
    {kRoleSelectionActive, "Global selection active", kAccentBlue, kAccentBlue, kLightSelectionBlue,
     kLightSelectionBlue, kLightBlueSelection},
    {kRoleSelectionInactive, "Global selection inactive", kInactiveGrey, kInactiveGrey,
     kInactiveGrey, kInactiveGrey, kInactiveGrey},
    {kRoleNormalText, "Normal text", kWhite, kWhite, kBlack, kBlack, kBlack},
    {kRoleTextOnSelection, "Text on active selection", kWhite, kWhite, kBlack, kBlack, kWhite},
    {kRoleTextOnInactiveSelection, "Text on inactive selection", kInactiveTextGrey,
     kInactiveTextGrey, kInactiveTextGrey, kInactiveTextGrey, kInactiveTextGrey},
    {kRoleListBackground, "List background", kRoleWindowBackground, kRoleWindowBackground, kWhite,
     kWhite, kWhite},
    {kRoleListSelectionActive, "List selection active", kRoleSelectionActive,
     TransformedRole(kRoleSelectionActive, kColorTransformDarken, 0x4e), kListSelectionPaleBlue,
     kListSelectionPaleBlue, kListSelectionBlue},
    {kRoleListSelectionInactive, "List selection inactive", kRoleSelectionInactive,
     kRoleSelectionInactive, kListInactiveGrey, kListInactiveGrey, kListInactivePale},
    {kRoleListText, "List text normal", kRoleNormalText, kRoleNormalText, kRoleNormalText,
     kRoleNormalText, kRoleNormalText},
    {kRoleListTextOnSelection, "List text on active selection", kRoleTextOnSelection,
     kRoleTextOnSelection, kRoleNormalText, kRoleNormalText, kWhite},
    {kRoleListTextOnInactiveSelection, "List text on inactive selection",
     kRoleTextOnInactiveSelection, kRoleTextOnInactiveSelection, kRoleNormalText, kRoleNormalText,
     kRoleNormalText},
    {kRoleListCollapseTriangle, "List collapse triangle", kRoleSelectionActive,
     kRoleSelectionActive, kTriangleBlue, kTriangleBlue, kTriangleBlue},
    {kRoleHelpBackground, "Pop-up help background ", kHelpBlue, kHelpBlue, kHelpPaleBlue,
     kHelpPaleBlue, kHelpPaleBlue},
    {kRoleHelpText, "Pop-up help text", kWhite, kWhite, kBlack, kBlack, kBlack},
    {kRoleLabel, "Label color", kLabelLightGrey, kLabelLightGrey, kLabelDarkGrey, kLabelDarkGrey,
     kLabelDarkGrey},
    {kRoleSliderBackground, "Slider background", kRoleWindowBackground, kRoleWindowBackground,
     kRoleWindowBackground, kRoleWindowBackground, kWhite},
    {kRoleSliderSelectedRange, "Slider selected range", kRangeBlue, kRangeDeepBlue,
     TransformedRole(kRoleSelectionActive, kColorTransformLighten, 0x4e),
     TransformedRole(kRoleSelectionActive, kColorTransformLighten, 0x4e),
     TransformedRole(kRoleSelectionActive, kColorTransformLighten, 0x82)},
    {kRoleSliderText, "Slider text normal", kRoleNormalText, kRoleNormalText, kRoleNormalText,
     kRoleNormalText, kRoleNormalText},
    {kRoleSliderEndText, "Slider min/max text", kEndTextGrey, kPaleSilver, kEndTextStone,
     kMiddleGrey, kEndTextSlate},
    {MetricTableId(kRoleSliderRounding), "Slider corner rounding", 5, 5, 5, 5, 5},
    {kRoleSliderEdge, "Slider edge color", kWhiteVeil, kWhiteVeil, kBlackVeilLight, kBlackVeil,
     kBlackVeil},
    {kRoleTabUnselected, "Tab unselected",
     TransformedRole(kRoleWindowBackground, kColorTransformDarken, 0x4e),
     TransformedRole(kRoleWindowBackground, kColorTransformDarken, 0x4e),
     TransformedRole(kRoleWindowBackground, kColorTransformDarken, 0x1a), kLightGreyWindow,
     kRoleWindowBackground},
    {kRoleTabSelected, "Tab selected", kAccentBlue, kAccentBlue, kRoleWindowBackground, kWhite,
     kRoleSelectionActive},
    {kRoleTabUnselectedText, "Tab unselected text", kTabTextGrey, kTabTextGrey, kBlack, kBlack,
     kBlack},
    {kRoleTabSelectedText, "Tab selected text", kBlack, kBlack, kBlack, kBlack, kWhite},
    {MetricTableId(kRoleTabUnselectedShading), "Tab unselected shading", 1, 2, 2, 2, 2},
    {MetricTableId(kRoleTabSelectedShading), "Tab selected shading", 2, 3, 3, 3, 2},
    {kRoleTextField, "Text field normal", kRoleWindowBackground, kRoleWindowBackground, kWhite,
     kWhite, kWhite},
    {kRoleTextFieldEditing, "Text field selected", kWhite, kWhite, kWhite, kWhite, kWhite},
    {kRoleTextFieldText, "Text field text normal", kRoleNormalText, kRoleNormalText,
     kRoleNormalText, kRoleNormalText, kRoleNormalText},
    {kRoleTextFieldTextEditing, "Text field text selected", kBlack, kBlack, kRoleNormalText,
     kRoleNormalText, kRoleNormalText},
    {kRoleTextFieldBorder, "Text field border normal",
     TransformedRole(kRoleWindowBackground, kColorTransformLighten, 0x34),
     TransformedRole(kRoleWindowBackground, kColorTransformLighten, 0x34), kFieldBorderGrey,
     kFieldBorderGrey, kFieldBorderSilver},
    {kRoleTextFieldBorderEditing, "Text field border selected", kRoleSelectionActive,
     kRoleSelectionActive, kRoleSelectedButtonEdge, kRoleSelectedButtonEdge, kFieldBorderBlue},
    {kRoleButtonBackground, "Button background", kRoleWindowBackground, kRoleWindowBackground,
     kDesertButton, kButtonPaleGrey, kWhite},
    {kRoleButtonText, "Button text", kButtonTextGrey, kWhite, kBlack, kBlack, kBlack},
    {kRoleButtonEdge, "Button edge", kButtonEdgeGrey, kButtonEdgeGrey, kSandEdge, kButtonEdgeSilver,
     kPaleSilver},
    {MetricTableId(kRoleButtonEdgeWidth), "Button edge width", 1, 1, 1, 1, 1},
    {MetricTableId(kRoleButtonRounding), "Button corner rounding", 4, 4, 4, 0, 5},
    {MetricTableId(kRoleButtonShading), "Button shading", 1, 1, 1, 0, 0},
    {kRoleSvgButton, "SVG button color (restart)", kWhite, kWhite, kBlack, kBlack, kBlack},
    {kRoleSvgButtonSelected, "SVG button selected color (restart)", kRoleSelectionActive,
     kRoleSelectionActive, kRoleSelectionActive, kRoleSelectionActive, kRoleSelectionActive},
    {kRoleSvgButtonHover, "SVG button hover color",
     TransformedRole(kRoleWindowBackground, kColorTransformLighten, 0x34),
     TransformedRole(kRoleWindowBackground, kColorTransformLighten, 0x34),
     TransformedRole(kRoleWindowBackground, kColorTransformLighten, 0x34),
     TransformedRole(kRoleWindowBackground, kColorTransformLighten, 0x34),
     TransformedRole(kRoleWindowBackground, kColorTransformLighten, 0x34)},
    {kRoleMenuItemBackground, "Menu item background", kRoleWindowBackground, kRoleWindowBackground,
     kRoleWindowBackground, kRoleWindowBackground, kRoleWindowBackground},
    {kRoleMenuItemText, "Menu item text", kRoleButtonText, kRoleButtonText, kRoleButtonText,
     kRoleButtonText, kRoleButtonText},
    {kRoleMenuItemSelectedBackground, "Menu item selected background", kRoleSelectionActive,
     kRoleSelectionActive, kRoleSelectionActive, kRoleSelectionActive, kRoleSelectionActive},
    {kRoleMenuItemSelectedText, "Menu item selected text", kRoleMenuItemText, kRoleMenuItemText,
     kRoleMenuItemText, kRoleMenuItemText, kRoleMenuItemText},
    {kRoleMenuItemDisabledText, "Menu item disabled text",
     TransformedRole(kRoleButtonText, kColorTransformDarken, 0x4e),
     TransformedRole(kRoleButtonText, kColorTransformDarken, 0x4e),
     TransformedRole(kRoleButtonText, kColorTransformDarken, 0x4e),
     TransformedRole(kRoleButtonText, kColorTransformDarken, 0x4e),
     TransformedRole(kRoleButtonText, kColorTransformDarken, 0x4e)},
    {kRoleSelectedButtonBackground, "Selected button background", kRoleSelectionActive,
     kRoleSelectionActive, TransformedRole(kRoleSelectionActive, kColorTransformLighten, 0x4e),
     TransformedRole(kRoleSelectionActive, kColorTransformLighten, 0x4e),
     TransformedRole(kRoleSelectionActive, kColorTransformLighten, 0x34)},
    {kRoleSelectedButtonText, "Selected button text", kRoleTextOnSelection, kRoleTextOnSelection,
     kBlack, kBlack, kWhite},
    {kRoleSelectedButtonEdge, "Selected button edge", kMiddleGrey, kMiddleGrey, kButtonEdgeNavy,
     kButtonEdgeNavy, kRoleSelectionActive},
    {MetricTableId(kRoleSelectedButtonEdgeWidth), "Selected button edge width", 1, 1, 1, 1, 1},
    {MetricTableId(kRoleSelectedButtonRounding), "Selected button corner rounding", 4, 4, 4, 0, 5},
    {MetricTableId(kRoleSelectedButtonShading), "Selected button shading", 1, 1, 1, 0, 1},
    {kRoleScrollbarBackground, "Scrollbar background",
     TransformedRole(kRoleWindowBackground, kColorTransformLighten, 0x1a),
     TransformedRole(kRoleWindowBackground, kColorTransformLighten, 0x1a), kRoleWindowBackground,
     kScrollbarGrey, kScrollbarGrey},
    {kRoleScrollbarKnob, "Scrollbar knob color",
     TransformedRole(kRoleScrollbarBackground, kColorTransformLighten, 0x4e),
     TransformedRole(kRoleScrollbarBackground, kColorTransformLighten, 0x4e),
     TransformedRole(kRoleWindowBackground, kColorTransformDarken, 0x34), kKnobGrey, kKnobGrey},
    {kRoleScrollbarKnobHover, "Scrollbar knob hover color", kRoleScrollbarKnob, kRoleScrollbarKnob,
     kKnobHoverGrey, kKnobHoverGrey, kKnobHoverGrey},
    {kRoleScrollbarKnobDrag, "Scrollbar knob drag color",
     TransformedRole(kRoleScrollbarBackground, kColorTransformLighten, 0x82),
     TransformedRole(kRoleScrollbarBackground, kColorTransformLighten, 0x82), kKnobDragGrey,
     kKnobDragGrey, kKnobDragGrey},
    {MetricTableId(kRoleScrollbarWidth), "Scrollbar width", 16, 16, 16, 16, 16},
    {MetricTableId(kRoleScrollbarBevel), "Scrollbar bevel strength", 2, 2, 2, 2, 2},
    {kRoleScrollbarArrow, "Scrollbar arrow color",
     TransformedRole(kRoleScrollbarBackground, kColorTransformDarken, 0x68),
     TransformedRole(kRoleScrollbarBackground, kColorTransformDarken, 0x68), kArrowGrey, kArrowGrey,
     kArrowGrey},
    {kRoleModalEdge, "Modal pop-up edge color", kAccentBlue, kAccentBlue, kAccentBlue, kAccentBlue,
     kAccentBlue},
    {MetricTableId(kRoleModalEdgeWidth), "Modal pop-up edge width", 2, 2, 2, 2, 2},
    {MetricTableId(kRoleModalRounding), "Modal pop-up corner rounding", 8, 8, 8, 8, 8},
};

using Entries = std::vector<std::pair<int32_t, uint32_t>>;

// Appends the low byte first, by shifting, so the stored bytes do not depend on the byte order of
// the machine: 0xff089efd becomes fd 9e 08 ff.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back(uint8_t(v >> (8 * i)));
}

// Writes the tag once, then eight bytes for each entry in list order, so n entries take 4 + 8n
// bytes; an empty list still gives the four bytes of the tag.
std::vector<uint8_t> CurrentBlob(const Entries& entries) {
  std::vector<uint8_t> out;
  Put32(out, kCurrentBlobTag);
  for (const auto& [id, value] : entries) {
    Put32(out, uint32_t(id));
    Put32(out, value);
  }
  return out;
}

// This layout has no tag and no count: the first word is already the first entry's id, and n
// entries take 12n bytes.
std::vector<uint8_t> OlderBlob(const Entries& entries) {
  std::vector<uint8_t> out;
  for (const auto& [id, value] : entries) {
    Put32(out, uint32_t(id));
    // Takes up the middle word of the record, which puts the value at byte 8 of its 12 bytes.
    Put32(out, 0);
    Put32(out, value);
  }
  return out;
}

// The member pointer picks the theme, so a single loop serves each column. Entries keep the order
// of kRows, and that order carries through to the blob.
Entries Column(uint32_t RoleRow::*column) {
  Entries entries;
  for (const RoleRow& row : kRows) entries.emplace_back(row.id, row.*column);
  return entries;
}

// Overwrites the values of ids already in the list and adds none: a change whose id is absent is
// silently dropped. New roles therefore have to be appended, as is done for the program's roles.
// Entries keep their position, and if an id occurred twice, both entries would get the new value.
void Change(Entries& entries, std::initializer_list<std::pair<int32_t, uint32_t>> changes) {
  for (const auto& change : changes)
    for (auto& entry : entries)
      if (entry.first == change.first) entry.second = change.second;
}

// The order of the push_back calls is the order in which callers of BuiltinThemes see the themes,
// from Dark to Light Blue. The list `dark` is copied for each variant and must itself stay
// unchanged, because the green theme still starts from it near the end.
std::vector<BuiltinTheme> MakeThemes() {
  std::vector<BuiltinTheme> themes;
  Entries dark = Column(&RoleRow::dark);
  themes.push_back({"Dark", CurrentBlob(dark)});

  Entries orange = dark;
  // The slider range and the selected tab are literal blues in the dark column, so they are
  // pointed at the selection role to turn orange with it. The active list selection needs no
  // entry, as it is already a darkened form of that role. The modal edge is literal as well and
  // stays blue.
  Change(orange, {{kRoleSelectionActive, kOrange},
                  {kRoleSliderSelectedRange, kRoleSelectionActive},
                  {kRoleTabSelected, kRoleSelectionActive}});
  themes.push_back({"Dark With Orange", CurrentBlob(orange)});

  // Starts with all the framework rows of the dark theme; the program's roles follow them in the
  // list and so in the blob.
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
    const uint32_t id = uint32_t(row.id);
    // The slider's corner rounding is dropped too. Its row is keyed by the metric id, so the plain
    // role word would not match it.
    bool left_out = id == kRoleLabel || id == MetricTableId(kRoleSliderRounding) ||
                    id == kRoleSliderEdge || InRoles(id, kRoleSvgButton, kRoleSvgButtonHover) ||
                    InRoles(id, kRoleMenuItemBackground, kRoleMenuItemDisabledText);
    if (!left_out) classic.emplace_back(row.id, row.dark);
  }
  // Puts these four roles back to their fallback values, for instance the window from kDarkGrey to
  // kCharcoal. The slider's end text and the two tab shadings also differ from the fallback, but
  // they keep the dark column's values. This has to come before OlderBlob, which copies the values
  // into bytes.
  Change(classic, {{kRoleWindowBackground, kCharcoal},
                   {kRoleListSelectionActive, kRoleSelectionActive},
                   {kRoleSliderSelectedRange, kRangeBlue},
                   {kRoleButtonText, kButtonTextGrey}});
  themes.push_back({"Classic Dark", OlderBlob(classic)});

  themes.push_back({"Desert", CurrentBlob(Column(&RoleRow::desert))});

  Entries green = dark;
  // The new window colour also reaches the roles that refer to it, such as the list, slider and
  // text field backgrounds. Buttons would follow as well, so they get a grey of their own. The
  // list selection now names the selection role directly, which drops the darkening of the dark
  // column and shows the full green.
  Change(green, {{kRoleWindowBackground, kGreenThemeBackground},
                 {kRoleSelectionActive, kGreen},
                 {kRoleListSelectionActive, kRoleSelectionActive},
                 {kRoleLabel, kButtonPaleGrey},
                 {kRoleSliderSelectedRange, kRoleSelectionActive},
                 {kRoleTabSelected, kRoleSelectionActive},
                 {MetricTableId(kRoleTabUnselectedShading), 1},
                 {kRoleButtonBackground, kGreenThemeButton},
                 {MetricTableId(kRoleButtonShading), 0}});
  themes.push_back({"Dark With Green", CurrentBlob(green)});

  themes.push_back({"Light Grey", CurrentBlob(Column(&RoleRow::light_grey))});
  themes.push_back({"Light Blue", CurrentBlob(Column(&RoleRow::light_blue))});
  return themes;
}

}  // namespace

// Returns the first of kFrameworkRoleCount elements in the order of kRows. There is no end marker,
// so callers have to count.
const FrameworkRoleDefault* FrameworkRoles() {
  // The initialiser runs once, even when several threads make the first call together. The array
  // is deliberately never deleted: the pointer stays valid to the very end of the process, also
  // for code that runs while static objects are being destroyed.
  static const auto* roles = [] {
    auto* out = new FrameworkRoleDefault[kFrameworkRoleCount];
    for (int32_t i = 0; i < kFrameworkRoleCount; i++)
      out[i] = {kRows[i].id, kRows[i].name, kRows[i].fallback};
    return out;
  }();
  return roles;
}

const std::vector<BuiltinTheme>& BuiltinThemes() {
  // Encoding happens once, on the first call; later calls return the same vector, so references to
  // its themes and blobs stay good until static objects are destroyed.
  static const std::vector<BuiltinTheme> themes = MakeThemes();
  return themes;
}
