/*
 * Holds the editor's content and settings and answers which phrases, notes, track and window the
 * rest of the editor works on. Content is either a list of tracks or a list of loose instances,
 * and ForEachShown gives tracks precedence. The edit mode decides through NoteListOf which note
 * list of a phrase is worked on, and kOptEditedList has to follow that mode. Row zoom and scroll
 * live in geometry_ and are carried between editors in the first track. Set the scale before a
 * relative chord, since SetChord resolves against the scale of that moment.
 */
#include "music/views/phraseeditor/UIPhraseEditor.h"

#include <algorithm>
#include <cmath>

#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "ui/window/UIWindowBase.h"

int NoteBodyStyle = 0;
int PhraseHistoryArrowsEnabled = 0;
int MiddleCHighlightEnabled = 0;

namespace {
constexpr uint32_t kEditorViewFlags = 0x4a;
constexpr float kSizeLimit = 6000.0f;
constexpr float kMinWidth = 64.0f;
constexpr float kMinHeight = 16.0f;
constexpr float kFixedToPreferred = -2.0f;

// These are the modes for which NoteListOf returns edited_notes, so the two must change together.
bool EditsEditedList(int32_t mode) {
  return mode == 2 || mode == 4;
}
}  // namespace

UIPhraseEditor::UIPhraseEditor(PlaybackEngine* engine, uint64_t options, int32_t mode)
    : UIView(PRect(0, 0, 0, 0), "phraseeditorelement", kEditorViewFlags, 1, kSizeLimit, 1,
             kSizeLimit, 0, 0) {
  playback_engine = engine;
  PFont* font = PFontManager::DefaultFont();
  // Without a default font a height of 12 is assumed, which gives an icon size of 14.
  header_icon_size = (font != nullptr ? font->GetHeight(nullptr, nullptr, nullptr) : 12) + 2;
  edit_mode = mode;
  // The mode decides kOptEditedList; whatever the caller passed in that bit is overridden.
  option_flags = EditsEditedList(mode) ? (options | kOptEditedList) : (options & ~kOptEditedList);
  SetSizeLimits(kMinWidth, kSizeLimit, kMinHeight, kSizeLimit, kFixedToPreferred, 0);
  geometry_.SetBorder((option_flags & kOptBorder) ? 1.0f : 0.0f);
  // Gives pitch resolution a chord and scale to work with before SetChord or SetScale is called.
  chord.SetToMajor();
  scale.SetToMajor();
}

UIPhraseEditor::~UIPhraseEditor() {
  // The global would otherwise keep pointing at a destroyed editor.
  if (LastPressedPhraseEditor == this) LastPressedPhraseEditor = nullptr;
  // Instances belong to the editor just under this option. Tracks are not deleted in either case.
  if (option_flags & kOptOwnsInstances)
    for (PhraseInstance* instance : instances) delete instance;
  // The label texts hold references of their own.
  for (PFont* font : plain_label_fonts)
    if (font != nullptr) font->Release();
  for (PFont* font : bold_label_fonts)
    if (font != nullptr) font->Release();
}

// Empties the lists without deleting the instances or tracks they point to.
void UIPhraseEditor::ClearPhrases() {
  instances.clear();
  tracks.clear();
  MarkLayoutDirty();
}

void UIPhraseEditor::AddPhraseInstance(PhraseInstance* instance) {
  instances.push_back(instance);
  MarkLayoutDirty();
}

PhraseInstance* UIPhraseEditor::PhraseInstanceAt(int32_t index) const {
  if (index < 0 || index >= CountPhraseInstances()) return nullptr;
  return instances[size_t(index)];
}

void UIPhraseEditor::AddTrack(Track* track) {
  tracks.push_back(track);
  // Loading reads tracks[0], so it follows the push. Further tracks leave the current zoom and
  // scroll alone.
  if (tracks.size() == 1) LoadViewStateFromTrack();
  MarkLayoutDirty();
}

bool UIPhraseEditor::HasTrack(const Track* track) const {
  return std::find(tracks.begin(), tracks.end(), track) != tracks.end();
}

PhraseInstance* UIPhraseEditor::FirstPhraseInstance() const {
  if (!instances.empty() && instances[0] != nullptr) return instances[0];
  if (!tracks.empty()) return tracks[0]->PhraseAt(0);
  return nullptr;
}

// Prefers the chosen track, then the first marked one, then the first.
Track* UIPhraseEditor::CurrentTrack() const {
  // Membership is checked by address alone, so a current_track that has left the list is ignored
  // without being dereferenced.
  if (current_track != nullptr && HasTrack(current_track)) return current_track;
  for (Track* track : tracks)
    if (track->IsMarked()) return track;
  return tracks.empty() ? nullptr : tracks[0];
}

// The three fields must be paired with the same values as in LoadViewStateFromTrack.
void UIPhraseEditor::StoreViewStateInTrack() {
  if (tracks.empty()) return;
  tracks[0]->tailA = geometry_.UserRowHeight();
  tracks[0]->tailB = geometry_.UserBottomNote();
  tracks[0]->tailC = geometry_.VerticalOffset();
}

void UIPhraseEditor::LoadViewStateFromTrack() {
  if (tracks.empty()) return;
  geometry_.SetUserRowHeight(tracks[0]->tailA);
  geometry_.SetUserBottomNote(int16_t(tracks[0]->tailB));
  geometry_.SetVerticalOffset(tracks[0]->tailC);
}

void UIPhraseEditor::SetPhraseLength(int32_t length, bool fit) {
  (void)fit;
  // Just the first loose instance is resized; an editor that shows tracks alone is left unchanged.
  PhraseInstance* first = instances.empty() ? nullptr : instances[0];
  if (first == nullptr) return;
  first->SetLength(length);
  FitNoteRange();
  SetVisibleTickRange(0, length);
  InvalidateLayout();
  Invalidate();
}

// Callers have to expect null: for a null instance, for a mode not listed, and in mode 5 when the
// phrase has no rhythm processor.
PhraseNoteList* UIPhraseEditor::NoteListOf(PhraseInstance* instance) const {
  if (instance == nullptr) return nullptr;
  switch (edit_mode) {
    case 1:
    case 6:
    case 10:
    case 11:
      return &instance->rendered_notes;
    case 2:
    case 4:
      return &instance->edited_notes;
    case 3:
      return &instance->phrase_def.notes;
    case 5:
      return instance->phrase_def.rhythm_processor
                 ? instance->phrase_def.rhythm_processor->own_notes.get()
                 : nullptr;
    default:
      return nullptr;
  }
}

// count is written just when a list exists, so callers should preset it.
PhraseNoteEvent* UIPhraseEditor::NoteEventsOf(PhraseInstance* instance, int32_t* count) const {
  PhraseNoteList* list = NoteListOf(instance);
  if (list == nullptr) return nullptr;
  if (count != nullptr) *count = list->CountEvents();
  // The first slot always exists, even in an empty list.
  return &list->EventAt(0);
}

void UIPhraseEditor::SetNoteRange(int16_t top, int16_t bottom) {
  geometry_.SetNoteRange(top, bottom);
}

void UIPhraseEditor::SetColors(uint32_t background, uint32_t second, uint32_t note,
                               uint32_t fourth) {
  background_color = background;
  second_color = second;
  note_color = note;
  fourth_color = fourth;
}

void UIPhraseEditor::SetEditMode(int32_t mode) {
  if (mode == edit_mode) return;
  edit_mode = mode;
  if (EditsEditedList(mode))
    option_flags |= kOptEditedList;
  else
    option_flags &= ~kOptEditedList;
  // Dropped on a real change of mode; setting the same mode again returns earlier and keeps it.
  current_instance = nullptr;
}

// An explicit override comes first, then the owner view's window if it has one, then the editor's
// own. The result can be null.
UIWindowBase* UIPhraseEditor::EffectiveWindow() const {
  if (window_override != nullptr) return window_override;
  if (owner_view != nullptr && owner_view->Window() != nullptr) return owner_view->Window();
  return Window();
}

void UIPhraseEditor::SetNoteRowHeight(int32_t pixels) {
  UIWindowBase* window = EffectiveWindow();
  // The scaled height is truncated: 15 pixels at scale 1.5 become 22.
  geometry_.SetMaxRowHeight(window != nullptr ? int32_t(float(pixels) * window->PixelScale())
                                              : pixels);
}

void UIPhraseEditor::SetChord(const ::Chord* source) {
  if (source != nullptr)
    chord.CopyFrom(*source);
  else
    chord.SetToMajor();
  // Resolved once against the current scale; a later SetScale does not redo it.
  if (chord.relative) chord.ResolveInScale(&scale, true);
  chord.EnsureOctave();
}

void UIPhraseEditor::SetScale(const ::Scale* source) {
  // Null leaves the scale as it was, whereas SetChord falls back to major.
  if (source != nullptr) scale.CopyFrom(*source);
}

bool UIPhraseEditor::RowsVisible() const {
  // Rows of 2 pixels or less count as not visible.
  return geometry_.RowHeight() > 2 && (option_flags & (kOptCompact | kOptNoRows)) == 0;
}

// Loose instances are visited just when there are no tracks, and fn then receives a null track.
void UIPhraseEditor::ForEachShown(const std::function<void(PhraseInstance*, Track*)>& fn) const {
  if (!tracks.empty()) {
    for (Track* track : tracks)
      for (int32_t i = 0; i < track->CountPhrases(); i++) fn(track->PhraseAt(i), track);
    return;
  }
  for (PhraseInstance* instance : instances)
    if (instance != nullptr) fn(instance, nullptr);
}
