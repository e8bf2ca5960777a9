#pragma once

#include <cstdint>
#include <span>

// The framework's colour and metric roles by their colour words. A colour
// word with a zero top byte names a role: the colour is looked up in the
// theme when drawn (see ColorManager). Metric roles (rounding, widths,
// shading) are read with ResolveMetric by the same word; their table ids
// carry 0xffff in the low bits. Views use these names rather than spelling
// a role's word again.
enum FrameworkRole : uint32_t {
  kRoleWindowBackground = 0xf00000,
  kRoleSelectionActive = 0xf10000,
  kRoleSelectionInactive = 0xf20000,
  kRoleNormalText = 0xf30000,
  kRoleTextOnSelection = 0xf40000,
  kRoleTextOnInactiveSelection = 0xf50000,
  kRoleListBackground = 0xf60000,
  kRoleListSelectionActive = 0xf70000,
  kRoleListSelectionInactive = 0xf80000,
  kRoleListText = 0xf90000,
  kRoleListTextOnSelection = 0xfa0000,
  kRoleListTextOnInactiveSelection = 0xfb0000,
  kRoleListCollapseTriangle = 0xfc0000,
  kRoleHelpBackground = 0xfd0000,
  kRoleHelpText = 0xfe0000,
  kRoleLabel = 0xff0000,

  kRoleSliderBackground = 0xe40000,
  kRoleSliderSelectedRange = 0xe50000,
  kRoleSliderText = 0xe60000,
  kRoleSliderEndText = 0xe70000,
  kRoleSliderRounding = 0x870000,  // metric
  kRoleSliderEdge = 0x880000,

  kRoleTabUnselected = 0xe00000,
  kRoleTabSelected = 0xe10000,
  kRoleTabUnselectedText = 0xe20000,
  kRoleTabSelectedText = 0xe30000,
  kRoleTabUnselectedShading = 0xee0000,  // metric
  kRoleTabSelectedShading = 0xef0000,    // metric

  kRoleTextField = 0xe80000,
  kRoleTextFieldEditing = 0xe90000,
  kRoleTextFieldText = 0xea0000,
  kRoleTextFieldTextEditing = 0xeb0000,
  kRoleTextFieldBorder = 0xec0000,
  kRoleTextFieldBorderEditing = 0xed0000,

  kRoleButtonBackground = 0xb00000,
  kRoleButtonText = 0xb20000,
  kRoleButtonRounding = 0xb30000,  // metric
  kRoleButtonEdge = 0xb40000,
  kRoleButtonEdgeWidth = 0xb50000,  // metric
  kRoleButtonShading = 0xb60000,    // metric

  kRoleSvgButton = 0xa00000,
  kRoleSvgButtonSelected = 0xa10000,
  kRoleSvgButtonHover = 0xa30000,

  kRoleMenuItemBackground = 0xbb0000,
  kRoleMenuItemText = 0xbc0000,
  kRoleMenuItemSelectedBackground = 0xbd0000,
  kRoleMenuItemSelectedText = 0xbe0000,
  kRoleMenuItemDisabledText = 0xbf0000,

  kRoleSelectedButtonBackground = 0xc00000,
  kRoleSelectedButtonText = 0xc20000,
  kRoleSelectedButtonRounding = 0xc30000,  // metric
  kRoleSelectedButtonEdge = 0xc40000,
  kRoleSelectedButtonEdgeWidth = 0xc50000,  // metric
  kRoleSelectedButtonShading = 0xc60000,    // metric

  kRoleScrollbarBackground = 0x800000,
  kRoleScrollbarKnob = 0x810000,
  kRoleScrollbarKnobHover = 0x820000,
  kRoleScrollbarKnobDrag = 0x830000,
  kRoleScrollbarWidth = 0x840000,  // metric
  kRoleScrollbarBevel = 0x850000,  // metric
  kRoleScrollbarArrow = 0x860000,

  kRoleModalEdge = 0x3b0000,
  kRoleModalEdgeWidth = 0x3c0000,  // metric
  kRoleModalRounding = 0x3d0000,   // metric
};

// Transformation kinds of a colour reference (bits 8 to 11 of a role value or
// role word).
constexpr int32_t kColorTransformNone = 0;
constexpr int32_t kColorTransformLighten = 1;
constexpr int32_t kColorTransformDarken = 2;
constexpr int32_t kColorTransformOpacity = 3;
constexpr int32_t kColorTransformSaturate = 4;
constexpr int32_t kColorTransformDesaturate = 5;
constexpr int32_t kColorTransformBlackOrWhite = 8;
constexpr int32_t kColorTransformHue = 11;

// The word of `role`'s colour changed by `kind` (one of the above) by
// `amount` (0..255).
constexpr uint32_t TransformedRole(uint32_t role, int32_t kind, uint32_t amount) {
  return role | (uint32_t(kind) << 8) | (amount & 0xffu);
}

// The id a metric role's entry has in the themes' table (the role's word
// with 0xffff in the low bits); the role itself is what ResolveMetric reads.
constexpr uint32_t MetricTableId(uint32_t role) {
  return role | 0xffffu;
}

// The file manager's own roles: registered with their names and default
// colours when the program starts (the themes carry them too), drawn by the
// views of the file list, the browser and the previews.
enum ProgramRole : uint32_t {
  kRoleFileSizeBar = 0x10000,
  kRoleFolderSizeBar = 0x20000,
  kRoleDateBar = 0x30000,
  kRoleTagBar = 0x40000,
  kRoleHiddenFiles = 0x60000,
  kRoleSystemFiles = 0x70000,
  kRoleWaveformEnvelope = 0x80000,
  kRoleWaveformRms = 0x90000,
  kRoleWaveforms = 0xa0000,
  // Sixteen MIDI track colours, one role word apart.
  kRoleMidiFirstTrack = 0x100000,
  kRoleMidiTrackStep = 0x10000,
  kRoleMidiBackground = 0x200000,
  kRoleMidiGrid = 0x210000,
  kRoleMidiGridBeat = 0x220000,
  kRoleMidiShadedKey = 0x230000,

  kRoleTabSetsButton = 0x300000,
  kRoleFavouritesButton = 0x310000,
  kRoleAddTabButton = 0x320000,
  kRoleTabScrollerButton = 0x330000,
  kRoleRefreshButton = 0x340000,
  kRoleHidePathSelectorButton = 0x350000,
  kRoleColumnsPresetsButton = 0x360000,
  kRoleBackButton = 0x370000,
  kRoleParentFolderButton = 0x380000,
  kRolePreviewChangesButton = 0x390000,
  kRoleOkButton = 0x3a0000,
  kRoleInfoButton = 0x3e0000,
  kRoleFolderTreeButton = 0x3f0000,
};

// The role of MIDI track `index` (0..15).
constexpr uint32_t MidiTrackRole(int32_t index) {
  return kRoleMidiFirstTrack + uint32_t(index) * kRoleMidiTrackStep;
}

// A role of the program's own: the colour it has until a theme says
// otherwise, and the name the colour settings show for it.
struct ProgramRoleDefault {
  uint32_t role;
  uint32_t colour;
  const char* name;
};
// Every program role, in the order of their words.
std::span<const ProgramRoleDefault> ProgramRoleDefaults();
