#pragma once

#include <cstdint>
#include <memory>

#include "framework/support/FourCC.h"
#include "framework/support/TArray.h"
#include "framework/support/TList.h"
#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/notes/TimeSignature.h"

class PhraseInstance;

// A keyed value handed to a run function: a four-character key, four zero
// bytes, and an int, a float or a pointer in the first bytes of the slot.
struct ContextProperty {
  int32_t key;
  int32_t zero;
  union {
    int32_t i;
    float f;
    void* p;
    uint64_t raw;
  } value;
};

// What a generator or variation gets besides its descriptor and phrase: the
// chords and scales along the time line (each carrying its start tick:
// a chord's `position`, a scale's `chord.position`), the time signature
// with the tick where bar counting starts, the tempo and keyed values.
//
// The lists do not own their items, except the chord and scale that
// SetDefault makes: the context frees those on Clear, on the next
// SetDefault and when destroyed. Whoever fills the lists keeps them in
// ascending start order; lookups search them by halving.
//
// Belongs to one track or one generation call, on that caller's thread.
class HarmonyContext {
 public:
  // The track voices chords as guitar chords.
  static constexpr int32_t kGuitarKey = int32_t(FrameworkTag("Guit"));

  HarmonyContext();
  ~HarmonyContext();
  HarmonyContext(const HarmonyContext&) = delete;
  HarmonyContext& operator=(const HarmonyContext&) = delete;

  // Empties the properties and both lists, and frees the defaults.
  void Clear();
  // The reset before a track fills the context for the phrase (or the
  // whole track); the track fills it after, from its own nodes.
  void Setup(const PhraseInstance* phrase = nullptr);
  // One major triad on C rendered in C major, that scale, 4/4 from tick 0.
  void SetDefault();

  void AddChord(Chord* chord) { chords.AddItem(chord); }
  void AddScale(Scale* scale) { scales.AddItem(scale); }
  // Borrowed lists of Chord* or Scale*; when set they are searched instead
  // of the own lists, even when empty. Null returns to the own lists.
  void SetChordSource(PList* source) { chord_source = source; }
  void SetScaleSource(PList* source) { scale_source = source; }

  // The last chord starting at or before the tick; the first chord for a
  // tick before it; without chords, a major triad on C.
  Chord* GetChordAt(int32_t tick);
  // The same over the scales; without scales, the chromatic scale.
  Scale* GetScaleAt(int32_t tick);
  // Appends the chords starting in [from, to), in list order.
  void CollectChords(int32_t from, int32_t to, PList* out) const;

  // Setters append; the first entry of a key wins on lookup, so callers
  // clear the context before filling it again.
  void SetIntProperty(int32_t key, int32_t v);
  void SetPointerProperty(int32_t key, void* v);
  void SetFloatProperty(int32_t key, float v);
  bool HasProperty(int32_t key) const { return FindProperty(key) != nullptr; }
  int32_t GetIntProperty(int32_t key) const;
  void* GetPointerProperty(int32_t key) const;
  float GetFloatProperty(int32_t key) const;

  TArray<ContextProperty> properties;
  TList<Chord> chords;
  TList<Scale> scales;
  PList* chord_source = nullptr;
  PList* scale_source = nullptr;
  TimeSignature time_signature;
  int32_t bar_origin = 0;
  float tempo = 120.0f;
  int32_t setting_a = 0;
  int32_t setting_b = 256;
  Chord default_chord;
  Scale default_scale;

 private:
  const PList& ActiveChords() const {
    return chord_source != nullptr ? *chord_source : static_cast<const PList&>(chords);
  }
  const PList& ActiveScales() const {
    return scale_source != nullptr ? *scale_source : static_cast<const PList&>(scales);
  }
  const ContextProperty* FindProperty(int32_t key) const;
  void AppendProperty(int32_t key, const ContextProperty& filled);
  void FreeDefaults();

  std::unique_ptr<Chord> made_chord_;
  std::unique_ptr<Scale> made_scale_;
};

// The start of the bar that holds the tick, bars counted from origin; the
// origin itself for an invalid signature. Ticks before the origin belong to
// the bars before it.
int32_t BarStartBefore(const TimeSignature& sig, int32_t tick, int32_t origin);
