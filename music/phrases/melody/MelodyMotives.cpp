/*
 * Keeps the melody engine's numbered motives and converts between them and phrase notes. Rendering
 * goes from motives through one note list per section to a flat phrase with absolute ticks. The
 * way back either replaces the whole melody by one section and one motive, or rewrites just the
 * motives under edited ticks. A motive's number is its 1-based place in the list, so sections stay
 * valid only while those places do.
 */
#include <algorithm>
#include <vector>

#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/melody/MelodyEngine.h"
#include "music/phrases/melody/detail/MelodyEngineDraws.h"
#include "music/phrases/notes/PhraseNoteList.h"

namespace {

constexpr int32_t kFeelShuffle = 2;
constexpr float kVelocityPerLevel = 0.007874016f;  // 1 / 127

float LevelVelocity(uint8_t level) { return float(AccentLevelToVelocity(level)) * kVelocityPerLevel; }

}  // namespace

// The new motive goes last, so the count returned is also its number. A full list gives -1, and
// the motive built for it is freed.
int32_t MelodyEngine::AddMotive(int32_t length, const Scale* scale) {
  SetScale(scale);
  Motive* motive = NewGeneratedMotive(length, 0);
  if (motives.CountItems() >= kMostMotives) {
    delete motive;
    return -1;
  }
  motives.AddItem(motive);
  return motives.CountItems();
}

// On -1 the motive is neither stored nor deleted, so it stays with the caller.
int32_t MelodyEngine::AddMotiveObject(Motive* motive) {
  if (motive == nullptr || motives.CountItems() >= kMostMotives) return -1;
  motives.AddItem(motive);
  return motives.CountItems();
}

Motive* MelodyEngine::MotiveAt(int32_t number) const {
  if (number < 1 || number > motives.CountItems()) return nullptr;
  return motives.ItemAt(number - 1);
}

NoteList* MelodyEngine::MotiveNotes(int32_t number) const {
  Motive* motive = MotiveAt(number);
  return motive != nullptr ? motive->notes.get() : nullptr;
}

void MelodyEngine::SetMotiveNotes(int32_t number, const NoteList& notes) {
  if (NoteList* target = MotiveNotes(number)) *target = notes;
}

bool MelodyEngine::ReplaceMotive(int32_t number, Motive* motive) {
  if (motive == nullptr || number < 1 || number > motives.CountItems()) return false;
  // The new motive goes back in at the same index, so later motives keep their numbers and
  // sections still name the right ones.
  motives.RemoveItemAt(number - 1);
  motives.AddItem(motive, number - 1);
  return true;
}

void MelodyEngine::SetHarmony(bool follow, const TList<Chord>& chords, const Scale* scale) {
  harmony.SetCount(0);
  follow_harmony = follow ? 1 : 0;
  int32_t tick = 0;
  for (int32_t i = 0; i < chords.CountItems(); i++) {
    const Chord* chord = chords.ItemAt(i);
    if (chord == nullptr) continue;
    // AddHarmonyEntry renders the chord in place, so it works on a copy. It also moves `tick` on:
    // chords of 512 and 256 ticks start at 0 and 512.
    Chord copy(*chord);
    AddHarmonyEntry(copy, &tick, scale);
  }
}

int32_t MelodyEngine::RenderToPhraseNotes(PhraseNoteArray& out, int32_t plain) {
  out.SetCount(0);
  for (int32_t m = 0; m < motives.CountItems(); m++) {
    NoteList& notes = *motives.ItemAt(m)->notes;
    for (int32_t i = 0; i < notes.CountEvents(); i++) notes.EventAt(i).id = i;
  }
  rendered.MakeEmpty();
  // Flattening waits until all sections are rendered, because a section's link step may still
  // change the notes of the one before it.
  for (int32_t k = 0; k < sections.CountItems(); k++) RenderSection(sections.ItemAt(k), k, plain);
  int64_t p = 0;
  for (int32_t k = 0; k < sections.CountItems() && k < rendered.CountItems(); k++) {
    const MotiveSection* section = sections.ItemAt(k);
    NoteList& list = *rendered.ItemAt(k);
    for (int32_t i = 0; i < list.CountEvents(); i++) {
      const NoteEvent& e = list.EventAt(i);
      PhraseNoteEvent note = PhraseNoteEvent::MakeScaleNote(
          int32_t(p + e.pos), e.len, e.note, e.semi, int32_t(int64_t(e.octave) + octave_shift));
      note.level = uint8_t(std::clamp(int32_t(e.velo * 127.0f), 0, 127));
      // Sections can share a motive, so a marked event shows as selected only in the selected
      // section, not wherever the motive plays.
      if ((e.flags & NoteEvent::kSelected) != 0 && section == selected_section)
        note.flags |= PhraseNoteEvent::kSelected;
      // Shuffle delays off-beat onsets by 42 ticks and keeps their ends: start 384, length 128
      // becomes start 426, length 86. A note ending on an off-beat is stretched to match: 256 to
      // 384 now ends at 426. The bounds leave room for the additions.
      if (rhythm_feel == kFeelShuffle && note.start < INT32_MAX - 84 && note.length < INT32_MAX - 84) {
        if (note.start % 256 == 128) {
          note.start += 42;
          // A note shorter than the delay keeps a tick rather than end
          // before it starts.
          note.length = std::max(note.length - 42, 1);
        }
        if ((int64_t(note.start) + note.length) % 256 == 128) note.length += 42;
      }
      AppendPhraseNote(out, note);
    }
    p += section->length;
  }
  return int32_t(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX));
}

void MelodyEngine::SetFromPhraseNotes(const PhraseNoteList* list) {
  if (list == nullptr) return;
  EngineDraws draws(*this);
  sections.MakeEmpty();
  selected_section = nullptr;
  motives.MakeEmpty();
  // A new section names motive 1 by default, so the single motive added below must be the first in
  // the emptied list.
  auto* section = new MotiveSection();
  section->length = list->Length();
  sections.AddItem(section);
  auto* motive = new Motive(new NoteList(list->Length()));
  for (int32_t i = 0; i < list->CountEvents(); i++) {
    const PhraseNoteEvent& p = list->EventAt(i);
    NoteEvent e{};
    e.pos = p.start;
    e.len = p.length;
    e.note = p.note_index;
    e.octave = p.octave;
    e.velo = LevelVelocity(p.level);
    // Written as a negated test so that NaN also becomes 0.5.
    if (!(e.velo > 0.0f)) e.velo = 0.5f;
    motive->notes->AddEvent(e);
  }
  SetUpMotive(*motive);
  motives.AddItem(motive);
}

void MelodyEngine::UpdateMotivesFromNotes(const TArray<int32_t>& ticks,
                                          const TArray<int32_t>& second_ticks,
                                          const PhraseNoteList& edited, const Scale* scale) {
  if (scale == nullptr) return;
  TArray<int32_t>& t = const_cast<TArray<int32_t>&>(ticks);
  TArray<int32_t>& u = const_cast<TArray<int32_t>&>(second_ticks);
  std::vector<MotiveSection*> chosen;
  auto collect = [&chosen](MotiveSection* s) {
    if (s != nullptr && std::find(chosen.begin(), chosen.end(), s) == chosen.end())
      chosen.push_back(s);
  };
  for (int32_t i = 0; i < t.CountItems(); i++) {
    MotiveSection* a = FindSectionAtTick(t[i]);
    if (u.IsEmpty()) {
      collect(a);
      continue;
    }
    // Ticks are paired by index; when the second list is shorter, its last tick serves the
    // remaining ones.
    MotiveSection* b = FindSectionAtTick(u[std::min(i, u.CountItems() - 1)]);
    if (a == nullptr || b == nullptr) {
      collect(a != nullptr ? a : b);
    } else if (a->melody_motive == b->melody_motive) {
      collect(b);
    } else {
      collect(a);
      collect(b);
    }
  }
  for (MotiveSection* s : chosen) {
    NoteList* notes = s->melody_motive >= 1 ? MotiveNotes(s->melody_motive) : nullptr;
    if (notes == nullptr) continue;
    notes->MakeEmpty();
    const int32_t start = SectionStart(s);
    TArray<int32_t> found;
    edited.Queries().FindOnsetsIn(
        found, start, int32_t(std::min<int64_t>(int64_t(start) + s->length, INT32_MAX)));
    for (int32_t k = 0; k < found.CountItems(); k++) {
      const PhraseNoteEvent& p = edited.EventAt(found[k]);
      int32_t step = 0, semitone = 0;
      // Undoes the octave shift that rendering added: with a shift of 1, pitch 72 is looked up as
      // 60.
      scale->AbsoluteStepOfPitch(p.note_rendered - 12 * octave_shift, &step, &semitone);
      NoteEvent e = s->MapNoteBack(p.start - start, p.length, step, 0, semitone);
      e.id = 0;
      e.velo = LevelVelocity(p.level);
      e.flags = p.IsSelected() && s == selected_section ? NoteEvent::kSelected : 0;
      notes->AddEvent(e);
    }
  }
}
