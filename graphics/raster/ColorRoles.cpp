#include "graphics/raster/ColorRoles.h"

namespace {

// Default colours that several roles share (0xAARRGGBB): the light blue of
// most of the browser's buttons, the green of adding and confirming, the
// soft red of system files and of hiding the path selector.
constexpr uint32_t kButtonBlue = 0xFF7FC5FFu;
constexpr uint32_t kConfirmGreen = 0xFF7FFF8Au;
constexpr uint32_t kWarningRed = 0xFFFF6060u;

const ProgramRoleDefault kProgramRoles[] = {
    {kRoleFileSizeBar, 0xFF089EFDu, "Size visualization (bottom bar for files)"},
    {kRoleFolderSizeBar, 0xFFFFF72Bu, "Size visualization (bottom bar for folders)"},
    {kRoleDateBar, 0xFF00FF00u, "Date visualization (bottom bar)"},
    {kRoleTagBar, 0xFFFF0000u, "Tag visualization (bottom bar)"},
    {kRoleHiddenFiles, 0xFFA0A0A0u, "Hidden files and folders"},
    {kRoleSystemFiles, kWarningRed, "System files and folders"},
    {kRoleWaveformEnvelope, 0xFF30C1FFu, "Waveform Envelope"},
    {kRoleWaveformRms, 0xFFA8E6FFu, "Waveform RMS Envelope"},
    {kRoleWaveforms, 0xFF2CEA4Fu, "Waveforms"},
    {MidiTrackRole(0), 0xFF00E5FFu, "MIDI Track 1 notes"},
    {MidiTrackRole(1), 0xFF32FF00u, "MIDI Track 2 notes"},
    {MidiTrackRole(2), 0xFFFFF200u, "MIDI Track 3 notes"},
    {MidiTrackRole(3), 0xFFFFBB00u, "MIDI Track 4 notes"},
    {MidiTrackRole(4), 0xFFFF0000u, "MIDI Track 5 notes"},
    {MidiTrackRole(5), 0xFFFF00FFu, "MIDI Track 6 notes"},
    {MidiTrackRole(6), 0xFFBF00FFu, "MIDI Track 7 notes"},
    {MidiTrackRole(7), 0xFF383BFFu, "MIDI Track 8 notes"},
    {MidiTrackRole(8), 0xFF00FFAEu, "MIDI Track 9 notes"},
    {MidiTrackRole(9), 0xFFAEFF00u, "MIDI Track 10 notes"},
    {MidiTrackRole(10), 0xFFFF8300u, "MIDI Track 11 notes"},
    {MidiTrackRole(11), 0xFFFF8C8Cu, "MIDI Track 12 notes"},
    {MidiTrackRole(12), 0xFFE88CFFu, "MIDI Track 13 notes"},
    {MidiTrackRole(13), 0xFF8CAEFFu, "MIDI Track 14 notes"},
    {MidiTrackRole(14), 0xFF8CFFAEu, "MIDI Track 15 notes"},
    {MidiTrackRole(15), 0xFFFFE08Cu, "MIDI Track 16 notes"},
    {kRoleMidiBackground, kRoleWindowBackground, "MIDI background"},
    {kRoleMidiGrid, TransformedRole(kRoleMidiBackground, kColorTransformLighten, 0x34),
     "MIDI grid"},
    {kRoleMidiGridBeat, TransformedRole(kRoleMidiBackground, kColorTransformLighten, 0x4E),
     "MIDI grid beat"},
    {kRoleMidiShadedKey, TransformedRole(kRoleMidiBackground, kColorTransformLighten, 0x1A),
     "MIDI shaded key"},
    {kRoleTabSetsButton, kButtonBlue, "Tab sets button"},
    {kRoleFavouritesButton, 0xFFFF9393u, "Favourites button"},
    {kRoleAddTabButton, kConfirmGreen, "Add tab button"},
    {kRoleTabScrollerButton, kButtonBlue, "Tab scroller button"},
    {kRoleRefreshButton, 0xFFFFBF49u, "Refresh button"},
    {kRoleHidePathSelectorButton, kWarningRed, "Hide path selector button"},
    {kRoleColumnsPresetsButton, kButtonBlue, "Columns presets button"},
    {kRoleBackButton, kButtonBlue, "Back button"},
    {kRoleParentFolderButton, kButtonBlue, "Open parent folder button"},
    {kRolePreviewChangesButton, 0xFF9BFFFFu, "Preview changes button"},
    {kRoleOkButton, kConfirmGreen, "OK button"},
    {kRoleInfoButton, kButtonBlue, "Info button"},
    {kRoleFolderTreeButton, 0xFFFFEFCCu, "Folder tree button"},
};

}  // namespace

std::span<const ProgramRoleDefault> ProgramRoleDefaults() {
  return kProgramRoles;
}
