/*
 * Holds the chords, scales and keyed values that apply along a phrase's time line, and answers
 * which chord or scale is in force at a tick. Lookups read the borrowed source list when one is
 * set and the context's own list otherwise; an empty list falls back to a member that is rebuilt
 * on each such call. The context has to be cleared before it is refilled, because properties are
 * only appended and the first entry of a key answers. BarStartBefore stands apart and works from
 * its arguments alone.
 */
#include "music/phrases/harmony/HarmonyContext.h"

#include <algorithm>

namespace {

constexpr int32_t kPropertyGrowStep = 128;

int32_t StartOf(const Chord* chord) {
  return chord->position;
}

int32_t StartOf(const Scale* scale) {
  return scale->chord.position;
}

// The last item starting at or before the tick, or the first item when the
// tick lies before it: the answer of a walk that stops at the first later
// start, found by halving on a list in start order.
template <typename T>
T* ItemInForce(const PList& list, int32_t tick) {
  const int32_t n = list.CountItems();
  if (n == 0) return nullptr;
  T* const* items = reinterpret_cast<T* const*>(list.Items());
  // With starts 0, 480 and 960, tick 500 makes `after` point at 960, so the item at 480 is
  // returned. Of several items with the same start the last one wins. The items are dereferenced
  // unchecked, so the list must hold no null.
  T* const* after = std::upper_bound(items, items + n, tick,
                                     [](int32_t t, const T* item) { return t < StartOf(item); });
  return after == items ? items[0] : after[-1];
}

}  // namespace

HarmonyContext::HarmonyContext() {
  properties.SetGrowStep(kPropertyGrowStep);
}

HarmonyContext::~HarmonyContext() = default;

void HarmonyContext::FreeDefaults() {
  // Out of the lists before they go, so no list holds a freed item.
  if (made_chord_) chords.RemoveItem(made_chord_.get());
  if (made_scale_) scales.RemoveItem(made_scale_.get());
  made_chord_.reset();
  made_scale_.reset();
}

// Borrowed sources, time signature, bar origin, tempo and the two settings keep their values, so a
// source that was set still answers lookups afterwards.
void HarmonyContext::Clear() {
  FreeDefaults();
  properties.MakeEmpty();
  chords.MakeEmpty();
  scales.MakeEmpty();
}

void HarmonyContext::Setup(const PhraseInstance*) {
  Clear();
}

void HarmonyContext::SetDefault() {
  Clear();
  // The scale is made first because the chord is rendered against it.
  made_scale_ = std::make_unique<Scale>();
  made_scale_->ConstructWithNotes("Major", 0, nullptr);
  made_chord_ = std::make_unique<Chord>();
  made_chord_->ConstructFromName("tmp");
  made_chord_->Render(made_scale_.get());
  chords.AddItem(made_chord_.get());
  scales.AddItem(made_scale_.get());
  time_signature = TimeSignature();
  bar_origin = 0;
}

Chord* HarmonyContext::GetChordAt(int32_t tick) {
  const PList& list = ActiveChords();
  if (Chord* chord = ItemInForce<Chord>(list, tick)) return chord;
  // Callers get a pointer into the context: it dies with the context, and its contents are rebuilt
  // by the next lookup without chords.
  default_chord.ConstructFromName("tmp");
  Scale major;
  major.ConstructWithNotes("Major", 0, nullptr);
  default_chord.Render(&major);
  return &default_chord;
}

Scale* HarmonyContext::GetScaleAt(int32_t tick) {
  const PList& list = ActiveScales();
  if (Scale* scale = ItemInForce<Scale>(list, tick)) return scale;
  default_scale.ConstructWithNotes("tmp", 0, nullptr);
  return &default_scale;
}

void HarmonyContext::CollectChords(int32_t from, int32_t to, PList* out) const {
  if (out == nullptr) return;
  const PList& list = ActiveChords();
  for (int32_t i = 0; i < list.CountItems(); i++) {
    Chord* chord = static_cast<Chord*>(list.ItemAt(i));
    if (chord == nullptr) continue;
    // Stopping here relies on ascending starts; a chord out of order behind this one would be
    // missed.
    if (StartOf(chord) >= to) break;
    if (StartOf(chord) >= from) out->AddItem(chord);
  }
}

const ContextProperty* HarmonyContext::FindProperty(int32_t key) const {
  for (int32_t i = 0; i < properties.CountItems(); i++)
    if (properties[i].key == key) return &properties[i];
  return nullptr;
}

void HarmonyContext::AppendProperty(int32_t key, const ContextProperty& filled) {
  ContextProperty entry = filled;
  entry.key = key;
  entry.zero = 0;
  properties.Append(entry);
}

void HarmonyContext::SetIntProperty(int32_t key, int32_t v) {
  ContextProperty entry{};
  entry.value.i = v;
  AppendProperty(key, entry);
}

void HarmonyContext::SetPointerProperty(int32_t key, void* v) {
  ContextProperty entry{};
  entry.value.p = v;
  AppendProperty(key, entry);
}

void HarmonyContext::SetFloatProperty(int32_t key, float v) {
  ContextProperty entry{};
  entry.value.f = v;
  AppendProperty(key, entry);
}

int32_t HarmonyContext::GetIntProperty(int32_t key) const {
  const ContextProperty* entry = FindProperty(key);
  return entry ? entry->value.i : 0;
}

void* HarmonyContext::GetPointerProperty(int32_t key) const {
  const ContextProperty* entry = FindProperty(key);
  return entry ? entry->value.p : nullptr;
}

float HarmonyContext::GetFloatProperty(int32_t key) const {
  const ContextProperty* entry = FindProperty(key);
  return entry ? entry->value.f : 0.0f;
}

int32_t BarStartBefore(const TimeSignature& sig, int32_t tick, int32_t origin) {
  if (!sig.IsValid()) return origin;
  const int64_t bar = sig.BarLength();
  const int64_t offset = int64_t(tick) - origin;
  int64_t bars = offset / bar;
  // Division truncates towards zero, so a tick before the origin needs one bar more. With bars of
  // 1920 and origin 0, tick -1 gives 0, then -1, and starts at -1920; tick -1920 divides evenly
  // and stays at -1920.
  if (offset % bar != 0 && offset < 0) bars--;
  const int64_t start = origin + bars * bar;
  return int32_t(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX));
}
