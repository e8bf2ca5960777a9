/*
 * Holds one constant table that pairs each of the program's role words with a default colour and a
 * display name, and hands it out as a read-only span. A default is either a literal colour or
 * another role's word, so a reader must resolve the colour field before using it as a pixel value.
 * Nothing here registers or resolves anything; that is left to whoever walks the span.
 */
#include "graphics/raster/ColorRoles.h"

namespace {

// The default colours (0xAARRGGBB). Some are shared: the light blue of
// most of the browser's buttons, the green of adding and confirming, the
// soft red of system files and of hiding the path selector, the pure red of
// tags and of the fifth MIDI track.
constexpr uint32_t kButtonBlue = 0xFF7FC5FFu;
// A constant used by several rows ties them together: changing this one recolours both the add-tab
// and the OK button. To vary one role alone, give its row a separate constant. The top byte must
// stay non-zero in these literals, since a zero top byte turns the word into a role reference.
constexpr uint32_t kConfirmGreen = 0xFF7FFF8Au;
constexpr uint32_t kWarningRed = 0xFFFF6060u;
constexpr uint32_t kPureRed = 0xFFFF0000u;
constexpr uint32_t kPureGreen = 0xFF00FF00u;
constexpr uint32_t kFileSizeBlue = 0xFF089EFDu;
constexpr uint32_t kFolderSizeYellow = 0xFFFFF72Bu;
constexpr uint32_t kHiddenGrey = 0xFFA0A0A0u;
constexpr uint32_t kEnvelopeBlue = 0xFF30C1FFu;
constexpr uint32_t kRmsPaleBlue = 0xFFA8E6FFu;
constexpr uint32_t kWaveGreen = 0xFF2CEA4Fu;
constexpr uint32_t kFavouritesPink = 0xFFFF9393u;
constexpr uint32_t kRefreshOrange = 0xFFFFBF49u;
constexpr uint32_t kPreviewCyan = 0xFF9BFFFFu;
constexpr uint32_t kFolderTreeCream = 0xFFFFEFCCu;
// The sixteen MIDI tracks' notes: eleven full hues, then five pastels.
constexpr uint32_t kMidiTrackColours[16] = {0xFF00E5FFu, 0xFF32FF00u, 0xFFFFF200u, 0xFFFFBB00u,
                                            kPureRed,    0xFFFF00FFu, 0xFFBF00FFu, 0xFF383BFFu,
                                            0xFF00FFAEu, 0xFFAEFF00u, 0xFFFF8300u, 0xFFFF8C8Cu,
                                            0xFFE88CFFu, 0xFF8CAEFFu, 0xFF8CFFAEu, 0xFFFFE08Cu};

// Rows stand in ascending order of role word, and a new one belongs at its place in that order.
// Track roles count from 0 but their names from 1: MidiTrackRole(4) is 0x140000, "MIDI Track 5
// notes". Index 15 gives 0x1F0000, right below the MIDI background's 0x200000, so a seventeenth
// track would collide with it. The MIDI background defaults to the window background's word, and
// the grid to 0x200134, the MIDI background lightened by 0x34. A theme that changes the window
// background therefore carries through to all four MIDI surfaces unless they have colours of their
// own.
const ProgramRoleDefault kProgramRoles[] = {
    {kRoleFileSizeBar, kFileSizeBlue, "Size visualization (bottom bar for files)"},
    {kRoleFolderSizeBar, kFolderSizeYellow, "Size visualization (bottom bar for folders)"},
    {kRoleDateBar, kPureGreen, "Date visualization (bottom bar)"},
    {kRoleTagBar, kPureRed, "Tag visualization (bottom bar)"},
    {kRoleHiddenFiles, kHiddenGrey, "Hidden files and folders"},
    {kRoleSystemFiles, kWarningRed, "System files and folders"},
    {kRoleWaveformEnvelope, kEnvelopeBlue, "Waveform Envelope"},
    {kRoleWaveformRms, kRmsPaleBlue, "Waveform RMS Envelope"},
    {kRoleWaveforms, kWaveGreen, "Waveforms"},
    {MidiTrackRole(0), kMidiTrackColours[0], "MIDI Track 1 notes"},
    {MidiTrackRole(1), kMidiTrackColours[1], "MIDI Track 2 notes"},
    {MidiTrackRole(2), kMidiTrackColours[2], "MIDI Track 3 notes"},
    {MidiTrackRole(3), kMidiTrackColours[3], "MIDI Track 4 notes"},
    {MidiTrackRole(4), kMidiTrackColours[4], "MIDI Track 5 notes"},
    {MidiTrackRole(5), kMidiTrackColours[5], "MIDI Track 6 notes"},
    {MidiTrackRole(6), kMidiTrackColours[6], "MIDI Track 7 notes"},
    {MidiTrackRole(7), kMidiTrackColours[7], "MIDI Track 8 notes"},
    {MidiTrackRole(8), kMidiTrackColours[8], "MIDI Track 9 notes"},
    {MidiTrackRole(9), kMidiTrackColours[9], "MIDI Track 10 notes"},
    {MidiTrackRole(10), kMidiTrackColours[10], "MIDI Track 11 notes"},
    {MidiTrackRole(11), kMidiTrackColours[11], "MIDI Track 12 notes"},
    {MidiTrackRole(12), kMidiTrackColours[12], "MIDI Track 13 notes"},
    {MidiTrackRole(13), kMidiTrackColours[13], "MIDI Track 14 notes"},
    {MidiTrackRole(14), kMidiTrackColours[14], "MIDI Track 15 notes"},
    {MidiTrackRole(15), kMidiTrackColours[15], "MIDI Track 16 notes"},
    {kRoleMidiBackground, kRoleWindowBackground, "MIDI background"},
    {kRoleMidiGrid, TransformedRole(kRoleMidiBackground, kColorTransformLighten, 0x34),
     "MIDI grid"},
    {kRoleMidiGridBeat, TransformedRole(kRoleMidiBackground, kColorTransformLighten, 0x4E),
     "MIDI grid beat"},
    {kRoleMidiShadedKey, TransformedRole(kRoleMidiBackground, kColorTransformLighten, 0x1A),
     "MIDI shaded key"},
    {kRoleTabSetsButton, kButtonBlue, "Tab sets button"},
    {kRoleFavouritesButton, kFavouritesPink, "Favourites button"},
    {kRoleAddTabButton, kConfirmGreen, "Add tab button"},
    {kRoleTabScrollerButton, kButtonBlue, "Tab scroller button"},
    {kRoleRefreshButton, kRefreshOrange, "Refresh button"},
    {kRoleHidePathSelectorButton, kWarningRed, "Hide path selector button"},
    {kRoleColumnsPresetsButton, kButtonBlue, "Columns presets button"},
    {kRoleBackButton, kButtonBlue, "Back button"},
    {kRoleParentFolderButton, kButtonBlue, "Open parent folder button"},
    {kRolePreviewChangesButton, kPreviewCyan, "Preview changes button"},
    {kRoleOkButton, kConfirmGreen, "OK button"},
    {kRoleInfoButton, kButtonBlue, "Info button"},
    {kRoleFolderTreeButton, kFolderTreeCream, "Folder tree button"},
};

}  // namespace

// The span takes its length from the array, so adding a row needs no count elsewhere. It points
// into static storage and stays valid for the whole run. The rows are built from constant
// expressions, so other static initialisers can read them too.
std::span<const ProgramRoleDefault> ProgramRoleDefaults() {
  return kProgramRoles;
}
