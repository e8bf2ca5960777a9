#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Chord;
class ChordProgression;
class Scale;

// A chord or scale region along the time axis: ticks start <= t < start +
// length. marks[] by pitch class: 0 not in the chord or scale, 1 in it, 2 a
// chord tone more than 12 semitones above the chord's first note.
struct HarmonyRegion {
  static constexpr int32_t kMaxNotes = 16;
  int32_t start = 0;
  int32_t length = 0;
  int32_t note_count = 0;
  int16_t notes[kMaxNotes] = {};
  uint8_t marks[12] = {};
  int16_t root = -1;
  int16_t bass = -1;
};

// An entry of the colour-region table: length 0 is the single tick start.
// The colour is an ARGB value or a colour role.
struct ColorRegion {
  int32_t start = 0;
  int32_t length = 0;
  int32_t color = 0;
  uint64_t user_data = 0;
};

// The regions the phrase editor shades along its time axis: chord and scale
// regions (shading the rows of their notes) and the colour-region table with
// the current (highlighted or hovered) entry.
class PhraseEditorRegions {
 public:
  using HarmonyList = std::vector<std::unique_ptr<HarmonyRegion>>;

  PhraseEditorRegions() { fColors.reserve(1); }

  // ---- harmony ----
  void ClearHarmony();
  // The chord's rendered notes (in the scale) mark their pitch classes.
  void AddChord(int32_t start, int32_t length, const Chord* chord, const Scale* scale);
  void AddScale(int32_t start, int32_t length, const Scale* scale);
  // One chord region after another from start, each its chord's length.
  void AddProgression(int32_t start, const ChordProgression* progression, const Scale* scale);
  // Whether the first region holding the tick marks the note's pitch class.
  bool ChordContains(int32_t tick, int16_t note) const;
  bool ScaleContains(int32_t tick, int16_t note) const;
  const HarmonyList& Chords() const { return fChords; }
  const HarmonyList& Scales() const { return fScales; }
  const HarmonyRegion* ChordAt(int32_t index) const;
  const HarmonyRegion* ScaleAt(int32_t index) const;
  // 0 none; scales: 1 their notes' rows, 2 the other rows.
  int32_t ChordShading() const { return fChordShading; }
  int32_t ScaleShading() const { return fScaleShading; }
  void SetChordShading(int32_t value) { fChordShading = value; }
  void SetScaleShading(int32_t value) { fScaleShading = value; }

  // ---- colour regions ----
  void ClearColors();
  void AddColor(int32_t start, int32_t length, uint64_t user_data, int32_t color);
  // The first entry holding the tick, -1 none.
  int32_t FindColorAt(int32_t tick) const;
  // The entry at index, held to the last one; null when there are none.
  const ColorRegion* ColorAtOrLast(int32_t index) const;
  // -1 none. An index past the table means its last entry.
  int32_t Current() const { return fCurrent; }
  void SetCurrent(int32_t index) { fCurrent = index; }
  const ColorRegion* CurrentColor() const {
    return fCurrent < 0 ? nullptr : ColorAtOrLast(fCurrent);
  }
  // Makes index current and tells the hover callback.
  void Hover(int32_t index);
  void SetHoverCallback(std::function<void(int32_t)> callback) { fOnHover = std::move(callback); }
  uint32_t HighlightColor() const { return fHighlightColor; }
  void SetHighlightColor(uint32_t color) { fHighlightColor = color; }

 private:
  HarmonyList fChords;
  HarmonyList fScales;
  int32_t fChordShading = 0;
  int32_t fScaleShading = 0;
  std::vector<ColorRegion> fColors;
  int32_t fCurrent = -1;
  uint32_t fHighlightColor = 0x20ffffff;
  std::function<void(int32_t)> fOnHover;
};
