/*
 * Sets up a UIPhraseEditor for display: the visible ticks come from the composition's root node
 * or, failing that, from its phrases, then fixed zoom and row settings are applied and the tracks
 * are added. A null composition still gives an editor, with no tick range set and no tracks.
 */
#include "music/views/phraseeditor/PhraseEditorPreview.h"

#include <algorithm>

#include "music/composition/Composition.h"
#include "music/composition/CompositionNode.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"

namespace {
constexpr int32_t kPreviewMode = 1;
constexpr int32_t kPreviewColorRule = 11;
constexpr float kPreviewZoom = 16.0f;
constexpr float kPreviewHeight = 100.0f;
constexpr int16_t kPreviewRows = 12;
constexpr int32_t kPreviewRowHeight = 24;
constexpr int32_t kPreviewMargin = 2;
constexpr int32_t kPreviewOverlapMode = 2;

// The latest phrase end, for a composition whose root node has no length.
int32_t LatestPhraseEnd(Composition* composition) {
  // Summed in 64 bits, since position plus length can pass INT32_MAX; the result is held to that
  // limit on return. A composition without phrases gives 0.
  int64_t end = 0;
  for (int32_t t = 0; t < composition->CountTracks(); t++) {
    Track* track = composition->TrackAt(t);
    for (int32_t i = 0; i < track->CountPhrases(); i++) {
      PhraseInstance* p = track->PhraseAt(i);
      end = std::max<int64_t>(end, int64_t(p->GetPos()) + p->GetEffectiveLength());
    }
  }
  return int32_t(std::min<int64_t>(end, INT32_MAX));
}
}  // namespace

std::unique_ptr<UIPhraseEditor> NewPreviewPhraseEditor(PlaybackEngine* engine,
                                                       Composition* composition, UIView* owner) {
  auto editor =
      std::make_unique<UIPhraseEditor>(engine, UIPhraseEditor::kPreviewOptions, kPreviewMode);
  editor->SetOwnerView(owner);
  editor->SetFlags(editor->Flags() & ~uint32_t(kViewWantsMouse));
  editor->SetNoteColorMode(kPreviewColorRule);
  editor->SetHeaderLabelMode(0);
  if (composition != nullptr) {
    const CompositionNode* root = composition->GetRootNode();
    int32_t start = root != nullptr ? root->position : 0;
    int32_t length = root != nullptr ? root->length : 0;
    if (length <= 0) {
      // The start goes back to 0 because the fallback length is an end measured from tick 0: a
      // last phrase ending at 3840 shows 0 to 3840.
      start = 0;
      length = LatestPhraseEnd(composition);
    }
    editor->SetVisibleTickRange(start, start + length);
  }
  editor->SetHorizontalZoom(kPreviewZoom);
  editor->SetFixedHeight(kPreviewHeight);
  editor->SetMinVisibleNotes(kPreviewRows);
  editor->SetNoteRowHeight(kPreviewRowHeight);
  editor->SetNoteRangeMargin(kPreviewMargin);
  editor->SetGridStep(-1);
  editor->SetGridLineStep(-1);
  if (composition != nullptr)
    for (int32_t t = 0; t < composition->CountTracks(); t++)
      editor->AddTrack(composition->TrackAt(t));
  // Runs after the tracks are added, so that there are notes to fit the rows to.
  editor->FitNoteRange();
  editor->SetOverlapMode(kPreviewOverlapMode);
  return editor;
}
