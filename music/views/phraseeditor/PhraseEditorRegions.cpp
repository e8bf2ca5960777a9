/*
 * Turns chords, scales and progressions into regions on the time axis, and keeps a separate table
 * of coloured regions. Adding a chord or scale works out its marks once, by pitch class, so the
 * contains queries only find the first region over a tick and read one mark. The colour table is
 * searched in the order entries were added, and an index into it names the current one.
 */
#include "music/views/phraseeditor/PhraseEditorRegions.h"

#include <algorithm>

#include "music/library/chords/Chord.h"
#include "music/library/chords/NoteNames.h"
#include "music/library/progressions/ChordProgression.h"
#include "music/library/scales/Scale.h"

namespace {
constexpr int32_t kColorRegionGrowth = 128;

bool HarmonyContains(const HarmonyRegion& region, int32_t tick) {
  // The end is summed in 64 bits so a region near INT32_MAX does not wrap. A region of length 0
  // holds no tick.
  return region.start <= tick && int64_t(tick) < int64_t(region.start) + region.length;
}

bool ListMarks(const PhraseEditorRegions::HarmonyList& list, int32_t tick, int16_t note) {
  // The first region over the tick decides alone; a later one overlapping it is not asked, even if
  // it marks the note.
  for (const auto& region : list)
    if (HarmonyContains(*region, tick)) return region->marks[PitchClassOf(note)] != 0;
  return false;
}

const HarmonyRegion* ListAt(const PhraseEditorRegions::HarmonyList& list, int32_t index) {
  if (index < 0 || index >= int32_t(list.size())) return nullptr;
  return list[size_t(index)].get();
}
}  // namespace

void PhraseEditorRegions::ClearHarmony() {
  fChords.clear();
  fScales.clear();
}

void PhraseEditorRegions::AddChord(int32_t start, int32_t length, const Chord* source,
                                   const Scale* in_scale) {
  // A null source still adds a region, unmarked and with root and bass -1, so indexes follow the
  // order of the calls.
  auto region = std::make_unique<HarmonyRegion>();
  region->start = start;
  region->length = length;
  if (source != nullptr) {
    // Rendering is done on a copy, as the source chord is const.
    Chord rendered;
    rendered.CopyFrom(*source);
    rendered.Render(in_scale);
    const int32_t count = std::max(0, rendered.rendered_count);
    region->note_count = count;
    region->root = rendered.RootNote(in_scale);
    if (count > 0) {
      const int32_t first = rendered.rendered[0];
      region->bass = int16_t(first);
      if (rendered.relative && in_scale != nullptr) {
        // For a relative chord the bass is the scale's base in the octave of the first note: first
        // 64 and Base() 2 give 12 * 5 + 2 = 62.
        region->bass = int16_t(12 * (first / 12) + in_scale->Base());
        region->marks[PitchClassOf(region->bass)] = 1;
      }
      // Only 16 notes fit; the marks come from every rendered note.
      for (int32_t i = 0; i < count; i++) {
        const int32_t n = rendered.rendered[i];
        if (i < HarmonyRegion::kMaxNotes) region->notes[i] = int16_t(n);
        // Exactly an octave above still counts as 1: with first 60, note 72 gives 1 and 74 gives
        // 2. When two notes share a pitch class the later one sets the mark.
        region->marks[PitchClassOf(n)] = n > first + 12 ? 2 : 1;
      }
    }
  }
  fChords.push_back(std::move(region));
}

void PhraseEditorRegions::AddScale(int32_t start, int32_t length, const Scale* source) {
  auto region = std::make_unique<HarmonyRegion>();
  region->start = start;
  region->length = length;
  if (source != nullptr) {
    region->note_count = std::clamp(source->note_count, 0, HarmonyRegion::kMaxNotes);
    region->root = source->base;
    for (int32_t i = 0; i < region->note_count; i++)
      region->notes[i] = int16_t(PitchClassOf(source->Base() + source->notes[i]));
    for (int32_t k = 0; k < 12; k++) region->marks[k] = source->Contains(k) ? 1 : 0;
  }
  fScales.push_back(std::move(region));
}

void PhraseEditorRegions::AddProgression(int32_t start, const ChordProgression* progression,
                                         const Scale* in_scale) {
  if (progression == nullptr) return;
  int32_t position = start;
  for (int32_t i = 0; i < progression->CountChords(); i++) {
    const Chord* c = progression->ChordAt(i);
    // Lengths 960 and 480 from start 0 put regions at 0 and 960, and a third chord would begin at
    // 1440.
    AddChord(position, c->length, c, in_scale);
    position += c->length;
  }
}

bool PhraseEditorRegions::ChordContains(int32_t tick, int16_t note) const {
  return ListMarks(fChords, tick, note);
}

bool PhraseEditorRegions::ScaleContains(int32_t tick, int16_t note) const {
  return ListMarks(fScales, tick, note);
}

const HarmonyRegion* PhraseEditorRegions::ChordAt(int32_t index) const {
  return ListAt(fChords, index);
}

const HarmonyRegion* PhraseEditorRegions::ScaleAt(int32_t index) const {
  return ListAt(fScales, index);
}

void PhraseEditorRegions::ClearColors() {
  fColors.clear();
  // The old index would otherwise pick out an entry of the next table filled in.
  fCurrent = -1;
}

void PhraseEditorRegions::AddColor(int32_t start, int32_t length, uint64_t user_data,
                                   int32_t color) {
  // Room grows by 128 entries at a time; clearing the table keeps it for the next fill.
  if (fColors.size() == fColors.capacity()) fColors.reserve(fColors.size() + kColorRegionGrowth);
  fColors.push_back(ColorRegion{start, length, color, user_data});
}

int32_t PhraseEditorRegions::FindColorAt(int32_t tick) const {
  for (size_t i = 0; i < fColors.size(); i++) {
    const ColorRegion& r = fColors[i];
    // Length 0 needs its own test, because the half-open range would hold no tick at all.
    const bool inside = r.length == 0
                            ? r.start == tick
                            : (r.start <= tick && int64_t(tick) < int64_t(r.start) + r.length);
    if (inside) return int32_t(i);
  }
  return -1;
}

const ColorRegion* PhraseEditorRegions::ColorAtOrLast(int32_t index) const {
  if (fColors.empty()) return nullptr;
  return &fColors[size_t(std::min<int32_t>(index, int32_t(fColors.size()) - 1))];
}

void PhraseEditorRegions::Hover(int32_t index) {
  // Set before the call, so a callback that reads Current() already sees the new index.
  fCurrent = index;
  if (fOnHover) fOnHover(index);
}
