// Transposition, variations, note ranges and history of a placed phrase.
#include <algorithm>

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/instances/PhraseTrack.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/RecordFields.h"

namespace {

constexpr int32_t kHistoryTag = int32_t(FrameworkTag("hist"));
constexpr uint8_t kHistoryVersion = 1;
constexpr int32_t kMinStoredDefinition = 16;
// These start values lie outside 0..127, so the first sounding note replaces both; with none, low
// 200 above high -200 marks the range as empty.
constexpr int32_t kRangeLowestNone = 200;
constexpr int32_t kRangeHighestNone = -200;
constexpr int32_t kHighestMidiNote = 127;
constexpr float kStrongExpression = 1.0f;
constexpr float kMediumExpression = 0.8f;
constexpr float kWeakExpression = 0.6f;
constexpr float kLevelScale = 127.0f;

}  // namespace

void PhraseInstance::MarkTrack() {
  if (track != nullptr) track->InvalidateAll(this, true);
}

// An amount of kKeepTranspose or more leaves the transposition as it is, and a negative mode
// leaves the mode. The track is marked even when nothing changed.
void PhraseInstance::SetTranspose(int32_t amount, int32_t mode) {
  // Amounts beyond a MIDI note's reach only overflow later arithmetic.
  if (amount < kKeepTranspose) transpose = std::clamp(amount, -kMaxTranspose, kMaxTranspose);
  if (mode >= 0) transpose_mode = mode;
  MarkTrack();
}

PhraseProcessor* PhraseInstance::GetVariation(int32_t index) const {
  return index >= 0 && index < CountVariations() ? variations[size_t(index)].get() : nullptr;
}

// Stores its own copy of source; an index outside the list, negative included, appends. The
// returned pointer survives growth and reordering, since the list holds pointers, and ends with
// the variation's removal.
PhraseProcessor* PhraseInstance::InsertVariation(const PhraseProcessor& source, int32_t index) {
  auto copy = std::make_unique<PhraseProcessor>(source);
  PhraseProcessor* result = copy.get();
  if (index < 0 || index >= CountVariations()) {
    variations.push_back(std::move(copy));
  } else {
    variations.insert(variations.begin() + index, std::move(copy));
  }
  return result;
}

void PhraseInstance::RemoveVariationAt(int32_t index) {
  if (index >= 0 && index < CountVariations()) variations.erase(variations.begin() + index);
}

// With duplicate names the index decides: for the same name at 0 and 2, index 2 removes the
// latter. If the name there differs or the index is out of range, the first match goes.
void PhraseInstance::RemoveVariationNamed(const PString& name, int32_t index) {
  const PhraseProcessor* at = GetVariation(index);
  if (at != nullptr && at->name == name) {
    RemoveVariationAt(index);
    return;
  }
  for (int32_t i = 0; i < CountVariations(); i++) {
    if (variations[size_t(i)]->name == name) {
      RemoveVariationAt(i);
      return;
    }
  }
}

void PhraseInstance::MoveVariationUp(int32_t index) {
  if (index > 0 && index < CountVariations())
    std::swap(variations[size_t(index)], variations[size_t(index - 1)]);
}

void PhraseInstance::MoveVariationDown(int32_t index) {
  if (index >= 0 && index + 1 < CountVariations())
    std::swap(variations[size_t(index)], variations[size_t(index + 1)]);
}

void PhraseInstance::ClearVariations() {
  variations.clear();
}

bool PhraseInstance::NeedsFollowingPhrase() const {
  return std::any_of(variations.begin(), variations.end(), [](const auto& v) {
    return (v->kind_flags & PhraseProcessor::kKindNeedsNextPhrase) != 0;
  });
}

// Runs the variations without kKindLate in list order; ApplyLateVariations takes the rest, so a
// variation belongs to just one of the two passes.
void PhraseInstance::ApplyVariations(HarmonyContext* context) {
  for (size_t i = 0; i < variations.size(); i++) {
    if ((variations[i]->kind_flags & PhraseProcessor::kKindLate) == 0)
      variations[i]->Run(this, context);
  }
}

void PhraseInstance::ApplyLateVariations(HarmonyContext* context) {
  for (size_t i = 0; i < variations.size(); i++) {
    if ((variations[i]->kind_flags & PhraseProcessor::kKindLate) != 0)
      variations[i]->Run(this, context);
  }
}

void PhraseInstance::ApplyNoteLevels(bool edited) {
  PhraseNoteList& list = edited ? edited_notes : rendered_notes;
  for (int32_t i = 0; i < list.CountEvents(); i++) {
    PhraseNoteEvent& e = list.EventAt(i);
    switch (e.level) {
      case PhraseNoteEvent::kStrongAccent:
        e.expression = kStrongExpression;
        break;
      case PhraseNoteEvent::kMediumAccent:
        e.expression = kMediumExpression;
        break;
      case PhraseNoteEvent::kWeakAccent:
        e.expression = kWeakExpression;
        break;
      default:
        // Any other level is read as a signed byte over 127, so a negative one is held to 0.
        e.expression = std::clamp(float(int8_t(e.level)) / kLevelScale, 0.0f, 1.0f);
        break;
    }
  }
}

// Slot 0 holds the highest note and slot 1 the lowest; a range counts as empty while slot 1 is
// above slot 0.
void PhraseInstance::ResetNoteRange(bool resolved) {
  int16_t* range = resolved ? resolved_range : generated_range;
  range[0] = 0;
  range[1] = kEmptyRangeLow;
}

// Widens the caller's bounds to take in the stored range: with 48 to 72 stored, 50 and 60 come
// back as 48 and 72, and kOpenBound takes the stored bound. An empty range may first be filled
// from the other one, so the call can change the instance.
void PhraseInstance::GetNoteRange(bool resolved, int16_t* low, int16_t* high) {
  int16_t* range = resolved ? resolved_range : generated_range;
  const int16_t* other = resolved ? generated_range : resolved_range;
  const bool empty = range[1] > range[0];
  if (empty && other[1] < other[0]) std::copy(other, other + 2, range);
  if (*low == kOpenBound || *low > range[1]) *low = range[1];
  if (*high == kOpenBound || *high < range[0]) *high = range[0];
}

void PhraseInstance::ComputeNoteRange(int16_t* low, int16_t* high) {
  int32_t lowest = kRangeLowestNone;
  int32_t highest = kRangeHighestNone;
  for (int32_t i = 0; i < rendered_notes.CountEvents(); i++) {
    const int32_t n = rendered_notes.EventAt(i).note_rendered;
    if (n < 0 || n > kHighestMidiNote) continue;
    lowest = std::min(lowest, n);
    highest = std::max(highest, n);
  }
  // Stored even when no note sounds, as -200 and 200, which GetNoteRange reads as empty.
  generated_range[0] = int16_t(highest);
  generated_range[1] = int16_t(lowest);
  if (*low == kOpenBound || *low > lowest) *low = int16_t(lowest);
  if (*high == kOpenBound || *high < highest) *high = int16_t(highest);
}

void PhraseInstance::AppendHistoryEntry() {
  {
    // The inner scope frees the mutex before TrimHistory locks it again; std::mutex is not
    // recursive, so it must not be held across that call.
    std::lock_guard<std::mutex> lock(history_mutex);
    history.push_back(std::make_unique<PhraseDef>(phrase_def));
    history_index = int32_t(history.size()) - 1;
  }
  TrimHistory(kHistoryLimit);
}

void PhraseInstance::StoreHistoryEntry() {
  {
    std::lock_guard<std::mutex> lock(history_mutex);
    if (history_index >= 0 && history_index < int32_t(history.size())) {
      history[size_t(history_index)] = std::make_unique<PhraseDef>(phrase_def);
      return;
    }
  }
  // Reached only without a current entry, and with the lock released, because AppendHistoryEntry
  // takes it itself.
  AppendHistoryEntry();
}

void PhraseInstance::DeleteHistoryEntry() {
  std::lock_guard<std::mutex> lock(history_mutex);
  if (history_index < 0 || history_index >= int32_t(history.size())) return;
  history.erase(history.begin() + history_index);
  // The index stays put, so the next newer entry becomes current; after deleting the newest it
  // steps back, reaching -1 when the history is empty.
  if (history_index >= int32_t(history.size())) history_index = int32_t(history.size()) - 1;
}

void PhraseInstance::RestoreHistoryEntry() {
  std::lock_guard<std::mutex> lock(history_mutex);
  if (history_index >= 0 && history_index < int32_t(history.size()))
    phrase_def.CopyFrom(*history[size_t(history_index)], true);
}

void PhraseInstance::SaveHistoryEntry() {
  std::lock_guard<std::mutex> lock(history_mutex);
  if (history_index >= 0 && history_index < int32_t(history.size()))
    history[size_t(history_index)]->CopyFrom(phrase_def, true);
}

// A negative limit trims nothing and zero clears everything. Otherwise entries go from the oldest
// end and the index moves with them, stopping at the current entry: five entries at index 1 with
// limit 2 lose one and stay at four.
void PhraseInstance::TrimHistory(int32_t limit) {
  if (limit < 0) return;
  if (limit == 0) {
    ClearHistory();
    return;
  }
  std::lock_guard<std::mutex> lock(history_mutex);
  while (int32_t(history.size()) > limit && history_index > 0) {
    history.erase(history.begin());
    history_index--;
  }
}

int32_t PhraseInstance::HistoryIndex() const {
  std::lock_guard<std::mutex> lock(history_mutex);
  return history_index;
}

void PhraseInstance::WriteHistory(PBuffer& b) const {
  b.WriteInt32(kHistoryTag);
  b.WriteUInt8(kHistoryVersion);
  std::lock_guard<std::mutex> lock(history_mutex);
  // Only a generated phrase stores its entries; for others a count of 0 ends the block, with no
  // index after it, and ReadHistory stops there too.
  const int32_t n = (phrase_def.flags & PhraseDef::kGenerated) ? int32_t(history.size()) : 0;
  b.WriteInt32(n);
  if (n == 0) return;
  b.WriteInt32(history_index);
  for (const auto& entry : history) entry->Write(b);
}

status_t PhraseInstance::ReadHistory(PBuffer& b) {
  ClearHistory();
  if (b.Remaining() <= 0 || b.ReadInt32() != kHistoryTag || b.Remaining() <= 0 ||
      b.ReadUInt8() != kHistoryVersion)
    return kError;
  if (b.Remaining() <= 0) return kOk;
  const int32_t n = BoundedCount(b.ReadInt32(), b, kMinStoredDefinition);
  if (n <= 0) return kOk;
  const int32_t index = b.ReadInt32();
  // Entries are read into a local list, so the lock is held just for the handover and no half-read
  // history is visible to other threads.
  std::vector<std::unique_ptr<PhraseDef>> entries;
  for (int32_t i = 0; i < n && b.Remaining() > 0; i++) {
    auto entry = std::make_unique<PhraseDef>();
    if (entry->Read(b) == kOk) entries.push_back(std::move(entry));
  }
  std::lock_guard<std::mutex> lock(history_mutex);
  history = std::move(entries);
  history_index = index;
  return kOk;
}
