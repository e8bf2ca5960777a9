/*
 * Keeps the state of one placed phrase: copying it, storing and reading it, answering for its
 * length, and fitting its rendered notes to that length. Three lengths work together: the
 * definition's, the instance's own and an optional resized one, with a cached value in which 0
 * means not yet computed. A phrase that is a ghost takes its effective length from the end of its
 * ghost chain and is stored without a definition. Clipping, cutting and resizing change only the
 * rendered notes and leave the definition's notes alone. Write and Read must go through the same
 * fields in the same order.
 */
#include "music/phrases/instances/PhraseInstance.h"

#include <algorithm>
#include <climits>

#include "framework/storage/PBuffer.h"
#include "framework/support/FourCC.h"
#include "music/phrases/instances/PhraseTrack.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/phrases/processors/ProcessorSource.h"
#include "music/phrases/processors/RecordFields.h"

namespace {

constexpr int32_t kInstanceTag = int32_t(FrameworkTag("phrs"));
constexpr uint8_t kInstanceVersion = 1;
// Set in the last flag word of the record; Read takes the regeneration settings only when it finds
// this bit.
constexpr int16_t kRegenSettingsFollow = 0x1;
constexpr int32_t kNameCapacity = 256;
// Smallest stored sizes, to hold counts from a record to the bytes left.
constexpr int32_t kMinStoredDescriptor = 40;
// Without a track the ghost chain has no phrase count to bound it.
constexpr int32_t kMaxGhostLinksWithoutTrack = 4096;

const char kPianoChordPattern[] = "Piano Chord Pattern Generator";
const char kRhythmMapper[] = "Rhythm Mapper";

// Looks ahead at the name of the next stored variation, then puts the position back, so that the
// variation's own Read still starts at the beginning of its record.
PString PeekDescriptorName(PBuffer& buffer) {
  const int32_t start = buffer.Position();
  // Near the end of the buffer the jump stops at the capacity, and it never goes back before the
  // starting position.
  buffer.SetPosition(std::min(start + 5, std::max(buffer.Capacity(), start)));
  char name[kNameCapacity];
  buffer.ReadString(name, kNameCapacity);
  buffer.SetPosition(start);
  return PString(name);
}

}  // namespace

PhraseInstance::PhraseInstance(const PhraseDef* definition) {
  chord.SetToMajor();
  scale.SetToMajor();
  // Without a definition the instance still has a usable major chord and scale; its lengths and
  // notes stay at their defaults.
  if (definition == nullptr) return;
  phrase_def.CopyFrom(*definition, true);
  len = definition->length;
  if (definition->name == kPianoChordPattern) scale_snap = 1;
  if (definition->generator && definition->generator->name == kRhythmMapper)
    mapper_notes = definition->notes;
}

PhraseInstance::~PhraseInstance() {
  ClearHistory();
  variations.clear();
}

// The part of a copy that CloneFrom and CopyFrom share. The id becomes 0, so that the copy does
// not pass for its source, and the cached length is dropped to be worked out again. Edited notes,
// history, variations and regeneration settings are not touched here; the callers decide about the
// first three.
void PhraseInstance::CopyPlacement(const PhraseInstance& other) {
  ghost_of = other.ghost_of;
  id = 0;
  phrase_def.CopyFrom(other.phrase_def, true);
  rendered_notes = other.rendered_notes;
  pos = other.pos;
  len = other.len;
  resized_len = other.resized_len;
  cached_len = 0;
  kind = other.kind;
  variation_transpose = 0;
  designation_mode = other.designation_mode;
  fit_mode = other.fit_mode;
  fit_transpose = other.fit_transpose;
  track = other.track;
  transpose = other.transpose;
  transpose_mode = other.transpose_mode;
  std::copy(other.resolved_range, other.resolved_range + 2, resolved_range);
  std::copy(other.generated_range, other.generated_range + 2, generated_range);
  key_switch = other.key_switch;
  ks_aux_a = other.ks_aux_a;
  ks_aux_b = other.ks_aux_b;
  key_switch_aux = other.key_switch_aux;
  scale_snap = other.scale_snap;
  trim_start = other.trim_start;
  note_offset = other.note_offset;
}

void PhraseInstance::CopyVoicingAndHarmony(const PhraseInstance& other) {
  selected = other.selected;
  voicing_kind = other.voicing_kind;
  voicing_source = other.voicing_source;
  voicing_text = other.voicing_text;
  voicing_text_mode = other.voicing_text_mode;
  mute = other.mute;
  own_chord = other.own_chord;
  chord = other.chord;
  own_scale = other.own_scale;
  scale = other.scale;
  mapper_notes = other.mapper_notes;
}

std::unique_ptr<PhraseInstance> PhraseInstance::CloneFrom(const PhraseInstance& other,
                                                          bool with_history) {
  auto copy = std::make_unique<PhraseInstance>();
  copy->CopyPlacement(other);
  copy->edited_notes = other.edited_notes;
  if (with_history) {
    // Only the source is locked: the copy is still local to this function, so no other thread can
    // reach its history.
    std::lock_guard<std::mutex> lock(other.history_mutex);
    copy->history_index = other.history_index;
    for (const auto& entry : other.history)
      copy->history.push_back(std::make_unique<PhraseDef>(*entry));
  } else {
    copy->history_index = other.history_index;
  }
  for (const auto& v : other.variations)
    copy->variations.push_back(std::make_unique<PhraseProcessor>(*v));
  copy->CopyVoicingAndHarmony(other);
  return copy;
}

void PhraseInstance::CopyFrom(const PhraseInstance& other) {
  // Copying onto itself has to stop here, because the variations are cleared below before the
  // source's are read and would be lost.
  if (&other == this) return;
  CopyPlacement(other);
  lead_in = 0;
  history_index = other.history_index;
  // The two histories are locked one after the other, never together.
  std::vector<std::unique_ptr<PhraseDef>> entries;
  {
    // The entries are copied in full under the source's lock and moved in under this one's.
    // Holding both at once could deadlock two threads that assign the same pair in opposite
    // directions.
    std::lock_guard<std::mutex> lock(other.history_mutex);
    for (const auto& entry : other.history) entries.push_back(std::make_unique<PhraseDef>(*entry));
  }
  {
    std::lock_guard<std::mutex> lock(history_mutex);
    history = std::move(entries);
  }
  variations.clear();
  for (const auto& v : other.variations)
    variations.push_back(std::make_unique<PhraseProcessor>(*v));
  CopyVoicingAndHarmony(other);
}

void PhraseInstance::ClearHistory() {
  std::lock_guard<std::mutex> lock(history_mutex);
  history.clear();
  history_index = 0;
}

int32_t PhraseInstance::CountHistory() const {
  std::lock_guard<std::mutex> lock(history_mutex);
  return int32_t(history.size());
}

void PhraseInstance::Write(PBuffer& b) const {
  b.WriteInt32(kInstanceTag);
  b.WriteUInt8(kInstanceVersion);
  // A ghost link is stored as the id of its source, with 0 for no link, since a pointer means
  // nothing in a record.
  for (int32_t v : {pos, len, resized_len, kind, transpose, transpose_mode, id,
                    ghost_of != nullptr ? ghost_of->id : 0})
    b.WriteInt32(v);
  for (int32_t v :
       {ks_aux_a, ks_aux_b, key_switch_aux, key_switch, designation_mode, fit_mode, fit_transpose,
        mute, trim_start, note_offset, scale_snap, ghost_follows_definition, resize_first,
        voicing_kind, voicing_source, voicing_text_mode})
    b.WriteInt32(v);
  b.WriteString(voicing_text);
  b.WriteInt32(own_chord);
  b.WriteInt32(own_scale);
  chord.WriteRecord(b);
  scale.WriteRecord(b);
  // The byte tells Read whether a definition follows. A ghost writes 0 and no definition.
  b.WriteUInt8(ghost_of != nullptr ? 0 : 1);
  if (ghost_of == nullptr) phrase_def.Write(b);
  b.WriteInt32(int32_t(variations.size()));
  for (const auto& v : variations) v->Write(b);
  b.WriteUInt8(mapper_notes.IsEmpty() ? 0 : 1);
  if (!mapper_notes.IsEmpty()) mapper_notes.WriteRecord(b);
  WriteHistory(b);
  b.WriteInt16(kRegenSettingsFollow);
  b.WriteUInt32(regen_settings);
}

// Fills the fields in the order Write put them. Only the source's id is read for a ghost; the
// ghost_of pointer is not set here, so the link has to be made from ghost_of_id once the phrases
// exist.
status_t PhraseInstance::Read(PBuffer& b) {
  if (b.Remaining() <= 0 || b.ReadInt32() != kInstanceTag || b.Remaining() <= 0 ||
      b.ReadUInt8() != kInstanceVersion)
    return kError;
  int32_t* head[] = {&pos, &len,        &resized_len, &kind, &transpose, &transpose_mode,
                     &id,  &ghost_of_id};
  for (int32_t* v : head) *v = b.ReadInt32();
  int32_t* settings[] = {
      &ks_aux_a,         &ks_aux_b,     &key_switch_aux, &key_switch,
      &designation_mode, &fit_mode,     &fit_transpose,  &mute,
      &trim_start,       &note_offset,  &scale_snap,     &ghost_follows_definition,
      &resize_first,     &voicing_kind, &voicing_source, &voicing_text_mode};
  for (int32_t* v : settings) *v = b.ReadInt32();
  // A resized length equal to the plain length is no resize, and 0 is the value that says so.
  if (resized_len == len) resized_len = 0;
  transpose = std::clamp(transpose, -kMaxTranspose, kMaxTranspose);
  b.ReadStringInto(voicing_text);
  own_chord = b.ReadInt32();
  own_scale = b.ReadInt32();
  if (chord.ReadRecord(b) != kOk || scale.ReadRecord(b) != kOk) return kError;
  if (b.Remaining() > 0 && b.ReadUInt8() != 0) {
    if (phrase_def.Read(b) != kOk) return kError;
    // Both the edited notes and their base start out as the definition's notes. A ghost's record
    // has no definition, so this step does not happen for it.
    edited_notes = phrase_def.notes;
    edit_base_notes = phrase_def.notes;
  }
  if (b.Remaining() > 0) {
    const int32_t n = BoundedCount(b.ReadInt32(), b, kMinStoredDescriptor);
    const ProcessorSource* source = VariationSource();
    for (int32_t i = 0; i < n; i++) {
      // The name is needed before the record can be read, because the source creates the variation
      // by name and only the created object can read its own bytes. An unknown name therefore ends
      // the read with an error.
      const PString name = PeekDescriptorName(b);
      std::unique_ptr<PhraseProcessor> v =
          source != nullptr ? source->Create(name.Text()) : nullptr;
      if (!v || v->Read(b) != kOk) return kError;
      variations.push_back(std::move(v));
    }
  }
  if (b.Remaining() > 0 && b.ReadUInt8() != 0) {
    if (mapper_notes.ReadRecord(b) != kOk) return kError;
  }
  if (ReadHistory(b) != kOk) return kError;
  // A record that ends after its history is accepted, and the regeneration settings keep the value
  // they had.
  if (b.Remaining() <= 0) return kOk;
  if (b.ReadInt16() & kRegenSettingsFollow) regen_settings = b.ReadUInt32();
  return kOk;
}

// Whichever length is missing is taken from the other. With len 0 and a definition of 1024, len
// becomes 1024; with len 512 and a definition of 0, the definition gets 512. When both are set
// neither changes here, but the next GetLength makes len follow the definition.
void PhraseInstance::SetPhraseDef(const PhraseDef& definition) {
  phrase_def.CopyFrom(definition, true);
  if (len == 0) {
    len = phrase_def.length;
  } else if (len > 0 && phrase_def.length == 0) {
    phrase_def.length = len;
  }
}

// Not a plain getter: a definition length above 0 wins and is written back to len.
int32_t PhraseInstance::GetLength() {
  if (phrase_def.length > 0) len = phrase_def.length;
  return len;
}

// The instance, its definition and the edited notes change length together; otherwise GetLength
// would bring back the definition's old value. The resized length is left as it is.
void PhraseInstance::SetLength(int32_t ticks) {
  len = ticks;
  phrase_def.length = ticks;
  edited_notes.SetLength(ticks);
  cached_len = 0;
}

const PhraseInstance* PhraseInstance::GhostSource() const {
  // A chain without a cycle has fewer links than the track has phrases, so reaching this limit
  // shows that it loops.
  const int32_t limit = track != nullptr ? track->CountPhrases() : kMaxGhostLinksWithoutTrack;
  const PhraseInstance* at = this;
  for (int32_t links = 0; at->ghost_of != nullptr; links++) {
    if (links >= limit) {
      // A cycle: its first member in the track's order becomes the source.
      if (track == nullptr) return this;
      for (int32_t i = 0; i < track->CountPhrases(); i++) {
        const PhraseInstance* candidate = track->PhraseAt(i);
        const PhraseInstance* walk = at;
        // After that many links the walk is inside the loop, so following it once more passes each
        // of its members. Taking the first one in track order gives one answer wherever the walk
        // began: with A, B and C linked in a ring, all three get the one that comes first on the
        // track.
        for (int32_t k = 0; k <= limit && walk != nullptr; k++, walk = walk->ghost_of) {
          if (walk == candidate) return candidate;
        }
      }
      return this;
    }
    at = at->ghost_of;
  }
  return at;
}

int32_t PhraseInstance::GetEffectiveLength() const {
  const PhraseInstance* source = GhostSource();
  // The resized length counts only for the stretch, repeat and extend kinds. With no resize kind
  // it is ignored, and with the regenerate kind the phrase's own length applies.
  if (source->resized_len > 0 && source->kind != kResizeNone && source->kind != kResizeRegenerate)
    return source->resized_len;
  return source->len;
}

int32_t PhraseInstance::GetEffectiveLengthCached() {
  // A value above 0 is returned without a check, so a change of length has to set it to 0 to be
  // seen here. UpdateRenderedExtent also writes this field, with the end of the last rendered
  // note.
  if (cached_len > 0) return cached_len;
  if (ghost_of != nullptr) {
    cached_len = GetEffectiveLength();
  } else if (resized_len > 0 && kind != kResizeNone && kind != kResizeRegenerate) {
    cached_len = resized_len;
  } else {
    cached_len = len;
  }
  return cached_len;
}

void PhraseInstance::Resize(int32_t ticks) {
  if (ticks == len) {
    resized_len = 0;
    return;
  }
  // At least 256 ticks remain after the trimmed start: with a trim start of 128, a request for 300
  // becomes 384.
  const int32_t r = std::max(ticks, trim_start + kMinResizedSpan);
  if (r > 0) {
    resized_len = r;
    // A generated phrase of the regenerate kind takes the new length as its own and is flagged to
    // be generated again. No separate resized length is left, so ApplyResize then finds nothing to
    // do.
    if (kind == kResizeRegenerate && (phrase_def.flags & PhraseDef::kGenerated)) {
      if (len != r) {
        len = r;
        phrase_def.flags |= PhraseDef::kNeedsRegeneration;
        phrase_def.length = r;
        edited_notes.SetLength(r);
        cached_len = 0;
      }
      resized_len = 0;
    }
  }
  if (track != nullptr) track->RemoveInvalidPhrases();
}

void PhraseInstance::UpdateRenderedExtent() {
  cached_len = rendered_notes.IsEmpty() ? 0 : rendered_notes.Queries().LastEnd();
  // A stored trim start may be any int32: the difference is held in range.
  const int64_t lead =
      int64_t(rendered_notes.IsEmpty() ? 0 : rendered_notes.Queries().EarliestStart()) -
      int64_t(trim_start);
  lead_in = int32_t(std::clamp<int64_t>(lead, INT32_MIN, INT32_MAX));
}

void PhraseInstance::ClipRenderedNotes() {
  const int32_t length = GetLength();
  for (int32_t i = 0; i < rendered_notes.CountEvents(); i++) {
    PhraseNoteEvent& e = rendered_notes.EventAt(i);
    // The offset is added to the notes in place, so this must run once for each freshly rendered
    // list; a second pass would shift them again.
    e.start += note_offset;
    const int64_t end = e.End();
    // Ending by the trim start drops a note only when it starts before it:
    // a note of no length at the trim start (a drum hit never released at
    // tick 0) plays.
    if ((e.start < trim_start && end <= trim_start) || e.start >= length) {
      // Notes are only marked inside the loop, which keeps the indexes steady, and are removed
      // together at the end.
      rendered_notes.MarkDeleted(i);
      continue;
    }
    if (e.start < trim_start) {
      if (trim_start > 0) {
        // The part before the trimmed start is cut and the end stays put: with a trim start of 64,
        // a note from 32 to 128 becomes 64 to 128.
        e.length = int32_t(end - trim_start);
        e.start = trim_start;
      }
    } else if (end > length) {
      e.length = length - e.start;
    }
  }
  rendered_notes.PurgeDeleted();
}

void PhraseInstance::SetKind(int32_t k) {
  // A definition with this flag overrides the caller's choice and is always of the regenerate
  // kind.
  kind = (phrase_def.flags & PhraseDef::kForcePlacement4) ? kResizeRegenerate : k;
}

void PhraseInstance::CutAt(int32_t end) {
  for (int32_t i = 0; i < rendered_notes.CountEvents(); i++) {
    PhraseNoteEvent& e = rendered_notes.EventAt(i);
    // With an end of 512, a note at 512 is dropped and one at 500 with length 100 is shortened to
    // 12.
    if (e.start >= end) {
      rendered_notes.MarkDeleted(i);
    } else if (e.End() > end) {
      e.length = end - e.start;
    }
  }
  rendered_notes.PurgeDeleted();
}

// Fits the rendered notes to the resized length by the resize kind. It works on the notes in
// place, so it expects them at the phrase's own length and not already resized.
void PhraseInstance::ApplyResize() {
  const int32_t l = len;
  int32_t r = resized_len;
  if (kind == kResizeNone || r == l || r <= 0) return;
  rendered_notes.SetLength(r);
  const bool generated = (phrase_def.flags & PhraseDef::kGenerated) != 0;
  if (kind == kResizeStretch) {
    // The minimum is also stored in resized_len, so that later length queries agree with the
    // stretched notes.
    if (r < trim_start + kMinResizedSpan) r = resized_len = trim_start + kMinResizedSpan;
    rendered_notes.SetLength(r);
    // A span that ends at or before the trimmed start has no factor: the
    // notes stay.
    if (l <= trim_start) return;
    // Only the span after the trimmed start is stretched. With a trim start of 512, a length of
    // 1024 and a new length of 1536 the factor is 1024 / 512 = 2: a note at 768 of length 64 moves
    // to 1024 and gets length 128.
    float f = trim_start > 0 ? float(r - trim_start) / float(l - trim_start) : float(r) / float(l);
    if (!(f > 0.0f)) f = 1.0f;
    for (int32_t i = 0; i < rendered_notes.CountEvents(); i++) {
      PhraseNoteEvent& e = rendered_notes.EventAt(i);
      e.start = int32_t(float(e.start - trim_start) * f) + trim_start;
      e.length = int32_t(float(e.length) * f);
      // Whatever still reaches past the new end after scaling is cut there.
      if (trim_start < r && e.End() > r) e.length = r - e.start;
    }
    return;
  }
  // The regenerate kind has nothing to generate for a plain phrase, so that phrase repeats its
  // notes instead.
  const bool repeat = kind == kResizeRepeat || (kind == kResizeRegenerate && !generated);
  // Past this test the new length is greater than the old one, because equal lengths returned at
  // the top.
  if (r < l || (kind == kResizeRegenerate && generated)) {
    CutAt(r);
    return;
  }
  if (repeat) {
    // A length of 0 or less would never move the loop below forward.
    if (l <= 0) return;
    // Counted before anything is appended, so that each pass copies the original notes and not the
    // copies as well.
    const int32_t originals = rendered_notes.CountEvents();
    for (int64_t k = l; k < r; k += l) {
      for (int32_t i = 0; i < originals; i++) {
        PhraseNoteEvent copy(rendered_notes.EventAt(i));
        const int64_t start = int64_t(copy.start) + k;
        // Ends the whole repetition, which relies on the notes being in order of start. With
        // length 512 and a new length of 1200, notes at 100 and 200 repeat at 612 and 712, then at
        // 1124; the next would start at 1224, so the work is done.
        if (start >= r) return;
        copy.start = int32_t(start);
        if (copy.End() > r) copy.length = r - copy.start;
        rendered_notes.AppendEvent(copy);
      }
    }
    return;
  }
  if (kind == kResizeExtend) {
    for (int32_t i = 0; i < rendered_notes.CountEvents(); i++) {
      PhraseNoteEvent& e = rendered_notes.EventAt(i);
      // With an old length of 1024, notes ending at 1008 or later are held to the new end; earlier
      // ones keep their length.
      if (e.End() >= l - kExtendSlack) e.length = r - e.start;
    }
  }
}
