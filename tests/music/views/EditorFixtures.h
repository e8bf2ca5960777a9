#pragma once

// Phrases, tracks and compositions made in code for the piano-roll tests.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"

struct FixtureNote {
  int32_t start;
  int32_t length;
  int32_t note;
};

// A phrase at `position` whose rendered (and edited) notes are absolute
// notes sounding at the given pitches.
std::unique_ptr<PhraseInstance> MakePhrase(int32_t position, int32_t length,
                                           const std::vector<FixtureNote>& notes);

// A track of the composition (owned by it) holding the phrases.
Track* AddTrackWith(Composition& composition, std::vector<std::unique_ptr<PhraseInstance>> phrases);

// Standard MIDI File bytes, format 1, 480 ticks a quarter: one track chunk
// per list of notes (start and length in file ticks).
std::vector<uint8_t> MakeSmf(const std::vector<std::vector<FixtureNote>>& tracks);

// What the playback road gives the preview for these tests: every channel
// track of the imported file becomes a composition track with one phrase of
// rendered absolute notes at 256 ticks a quarter, the song as long as the
// latest note end rounded up to a bar.
void ImportInto(Composition& composition, const std::vector<uint8_t>& smf);

// The number of pixels of the canvas region with exactly this colour.
int32_t CountColor(const PBitmap& canvas, const PRect& region, uint32_t color);

class TestWindow;

// Runs `loop` (a modal pointer loop) on a thread of its own and moves the
// window's virtual clock by `step` each time the loop sleeps, until it
// returns. The loop takes the window lock as a press handler runs under it.
void DriveModal(TestWindow& window, int64_t step, const std::function<void()>& loop);
