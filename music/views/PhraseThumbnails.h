#pragma once

// Small pictures of phrases, drawn by a piano-roll editor made off screen
// for the one call, and the square state badges of the phrase views.
//
// Thumbnails may be made on any thread: each call has its own editor, its
// own copy of a definition and its own bitmap. MakeInstanceThumbnail reads
// the caller's instance (and sets its drawing fields), so the caller keeps
// other threads off that instance meanwhile. The badges may be drawn from
// any thread into targets the caller owns.

#include <cstdint>
#include <memory>

#include "graphics/raster/ColorRoles.h"
#include "graphics/raster/PBitmap.h"

class PhraseDef;
class PhraseInstance;

// A transparent bitmap (owning its pixels) of the editor's content size for
// the requested width and height: the definition's notes, generated and
// resolved in C major; a "Phrase Morpher" phrase as a fixed placeholder
// with a gear on top. The caller's definition is not changed.
std::unique_ptr<PBitmap> MakePhraseThumbnail(const PhraseDef& definition, int32_t width,
                                             int32_t height);
// The same as one compact line of the definition's own notes, no
// placeholder.
std::unique_ptr<PBitmap> MakeRhythmThumbnail(const PhraseDef& definition, int32_t width,
                                             int32_t height);
// The placed phrase with its rendered notes as they are (nothing is
// generated again); a "Phrase Morpher" phrase as the placeholder's frame
// without notes, with the gear.
std::unique_ptr<PBitmap> MakeInstanceThumbnail(PhraseInstance& instance, int32_t width,
                                               int32_t height);

// Whether thumbnails draw the phrase as the morph placeholder: a generated
// definition whose generator is "Phrase Morpher".
bool IsPhraseMorpher(const PhraseDef& definition);

// Badge background colours of the active state.
constexpr uint32_t kBadgeFlshColor = 0xFFFFB600;
constexpr uint32_t kBadgeLetterMColor = 0xFFFF5050;
constexpr uint32_t kBadgeLockColor = 0xFFFFFF50;
constexpr uint32_t kBadgeMagnColor = 0xFF50FF50;
// The picture of an active badge.
constexpr uint32_t kBadgeActivePicture = 0xFF000000;
// Colour roles of an inactive badge: background and picture, two of the
// program's MIDI track colours.
constexpr uint32_t kRoleBadgeBackground = MidiTrackRole(6);
constexpr uint32_t kRoleBadgePicture = MidiTrackRole(7);

// A size × size badge at (x, y) whose four corner pixels stay untouched,
// with its picture centred. Nothing without a target. The pictures are made
// at the size of the first call of each kind and kept for the process; they
// are private copies, so the icon cache's bitmaps keep their colours.
void DrawBadgeFlsh(PBitmap* target, float x, float y, bool state, int32_t size);
void DrawBadgeLetterM(PBitmap* target, float x, float y, bool state, int32_t size);
void DrawBadgeLock(PBitmap* target, float x, float y, bool state, int32_t size);
// Below 1 inactive, 1 active, 2 and more active with the magnifier turned a
// quarter clockwise.
void DrawBadgeMagn(PBitmap* target, float x, float y, int32_t state, int32_t size);

// Darker towards level 1, lighter towards 0, unchanged at 0.5 (alpha kept).
// Levels outside 0..1 (and NaN, as 0) are held to that range.
uint32_t ShadeColorByLevel(uint32_t color, float level);
// The colour of chord notes (the music views' chord-note role).
uint32_t ChordNoteColor();
