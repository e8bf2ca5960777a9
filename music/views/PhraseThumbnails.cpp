// Phrase thumbnails: an editor made off screen for the call, fitted to the
// requested size, drawn into a new transparent bitmap and deleted.

#include "music/views/PhraseThumbnails.h"

#include <cmath>

#include "framework/support/FourCC.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/Blits.h"
#include "music/library/chords/Chord.h"
#include "music/library/scales/Scale.h"
#include "music/notes/TimeSignature.h"
#include "music/phrases/instances/PhraseDef.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"

namespace {
constexpr int32_t kTicksPerBeat = 256;
// A phrase without a length is drawn as one 4/4 bar.
constexpr int32_t kEmptyPhraseLength = 1024;

// Beat grid, owned instances, note drawing, zoom and height fitted to the
// frame; the rhythm form adds the compact line and two bits nothing reads.
constexpr uint64_t kPhraseThumbOptions =
    UIPhraseEditor::kOptBeatGrid | UIPhraseEditor::kOptOwnsInstances |
    UIPhraseEditor::kOptNoInstanceSelect | UIPhraseEditor::kOptFitZoom |
    UIPhraseEditor::kOptFitHeight;
constexpr uint64_t kRhythmThumbOptions = kPhraseThumbOptions | UIPhraseEditor::kOptCompact |
                                         UIPhraseEditor::kOptDefinitionBlue |
                                         UIPhraseEditor::kOptAccentLength;
constexpr uint64_t kInstanceThumbOptions = kPhraseThumbOptions & ~UIPhraseEditor::kOptOwnsInstances;
static_assert(kPhraseThumbOptions == 0x18062);
static_assert(kRhythmThumbOptions == 0xc0118062);
static_assert(kInstanceThumbOptions == 0x18042);

constexpr int32_t kRenderedMode = 1;
constexpr int32_t kDefinitionMode = 3;
constexpr int32_t kPhraseColorMode = 0x8d;
constexpr int32_t kRhythmColorMode = 0x8c;
constexpr int32_t kThumbRangeMargin = 1;
constexpr int16_t kThumbMinRows = 12;

// The editor's own size limits, set again on the rhythm editor.
constexpr float kEditorMinWidth = 64;
constexpr float kEditorMinHeight = 16;
constexpr float kEditorMaxSize = 6000;
constexpr float kEditorWeight = -2;

constexpr uint32_t kGear = FrameworkTag("gear");
constexpr uint32_t kGearColor = 0xffaaaaaa;
constexpr int32_t kGearSize = 32;

// The placeholder of a morph: three chord tones at the start and three in
// the last eighth of a bar.
constexpr int32_t kPlaceholderLength = 1024;
constexpr int32_t kPlaceholderLateStart = 896;
constexpr int32_t kPlaceholderNoteLength = 128;
constexpr int32_t kPlaceholderChordTones = 3;

PhraseDef MakePlaceholderDefinition() {
  PhraseDef def;
  def.length = kPlaceholderLength;
  def.notes.SetLength(kPlaceholderLength);
  for (int32_t start : {0, kPlaceholderLateStart})
    for (int32_t tone = 0; tone < kPlaceholderChordTones; tone++) {
      PhraseNoteEvent e =
          PhraseNoteEvent::MakeChordNote(start, kPlaceholderNoteLength, tone, 0, 0, 0);
      e.expression = 1.0f;
      e.level = PhraseNoteEvent::kStrongAccent;
      e.key_switch = PhraseNoteEvent::kNoKeySwitch;
      def.notes.AppendEvent(e);
    }
  return def;
}

// The harmony notes are prepared in: C major and its tonic triad.
struct ThumbHarmony {
  ThumbHarmony() {
    static const int16_t kScaleNotes[] = {0, 2, 4, 5, 7, 9, 11};
    static const int16_t kChordNotes[] = {0, 4, 7};
    scale.ConstructWithNotes("C major", 7, kScaleNotes);
    chord.ConstructWithNotes("C 7", 3, kChordNotes, 0, -1, false);
  }
  Scale scale;
  Chord chord;
};

std::unique_ptr<UIPhraseEditor> NewThumbnailEditor(uint64_t options, int32_t mode,
                                                   const char* name) {
  auto editor = std::make_unique<UIPhraseEditor>(nullptr, options, mode);
  editor->SetName(name);
  return editor;
}

// Copies, generates and resolves the notes of a new instance of `def`, as
// the phrase and rhythm thumbnails show them.
void PrepareNotes(PhraseInstance& instance, bool ask_regeneration) {
  instance.rendered_notes.CopyFrom(instance.phrase_def.notes);
  ThumbHarmony harmony;
  PhraseDef& def = instance.phrase_def;
  if (def.length == 0) def.length = kEmptyPhraseLength;
  if (ask_regeneration) {
    const bool kept_edit = (def.flags & PhraseDef::kEdited) != 0 &&
                           (def.notes.Length() != 0 || def.notes.CountEvents() > 0);
    if (!kept_edit) def.flags |= PhraseDef::kNeedsRegeneration;
  }
  instance.Generate(nullptr);
  instance.ResolvePitches(0, instance.GetLength(), &harmony.chord, &harmony.scale, false, false,
                          false);
}

// Steps shared by the three forms: the instance shown, the range fitted,
// the view laid out, then drawn into a new bitmap of its content size.
std::unique_ptr<PBitmap> LayOutAndDraw(UIPhraseEditor& editor, PhraseInstance* instance,
                                       int32_t width, int32_t height, int32_t color_mode) {
  editor.AddPhraseInstance(instance);
  editor.MarkLayoutDirty();
  editor.SetNoteRangeMargin(kThumbRangeMargin);
  editor.SetFixedHeight(float(height));
  const int32_t position = instance->GetPos();
  editor.SetVisibleTickRange(
      position,
      SaturateTicks(int64_t(SnapTickUp(instance->GetLength(), kTicksPerBeat)) + position));
  editor.FitZoomToWidth(float(width));
  editor.SetNoteColorMode(color_mode);
  editor.SetMinVisibleNotes(kThumbMinRows);
  editor.FitNoteRange();

  editor.ComputePreferredSize();
  float preferred_width = 0;
  float preferred_height = 0;
  editor.GetPreferredSize(&preferred_width, &preferred_height);
  editor.MoveTo(PPoint(0, 0), false);
  editor.ResizeTo(preferred_width, preferred_height, false);
  editor.DrawLayout();

  auto bitmap = std::make_unique<PBitmap>();
  const float w =
      editor.Geometry().ContentWidth() > 0 ? std::trunc(editor.Geometry().ContentWidth()) : 0;
  const float h =
      editor.Geometry().ContentHeight() > 0 ? std::trunc(editor.Geometry().ContentHeight()) : 0;
  bitmap->Create(PRect(0, 0, w, h), 4);
  if (bitmap->pixels != nullptr) editor.Draw(*bitmap);
  return bitmap;
}

void DrawGear(PBitmap& bitmap) {
  PBitmap* gear = RenderIcon(kGear, kGearColor, kGearSize, kGearSize);
  if (gear == nullptr || bitmap.pixels == nullptr) return;
  PRect place = gear->Frame();
  place.CenterIn(bitmap.Frame());
  DrawBitmap(bitmap, *gear, place, kDrawBlend);
}

std::unique_ptr<PBitmap> DefinitionThumbnail(const PhraseDef& definition, int32_t width,
                                             int32_t height, bool rhythm) {
  std::unique_ptr<UIPhraseEditor> editor =
      rhythm ? NewThumbnailEditor(kRhythmThumbOptions, kDefinitionMode, "rhythm_preview")
             : NewThumbnailEditor(kPhraseThumbOptions, kRenderedMode, "phrasethumb_preview");
  if (rhythm)
    editor->SetSizeLimits(kEditorMinWidth, kEditorMaxSize, kEditorMinHeight, kEditorMaxSize,
                          kEditorWeight, 0);
  const bool morpher = !rhythm && IsPhraseMorpher(definition);
  std::unique_ptr<PhraseInstance> instance;
  if (morpher) {
    const PhraseDef placeholder = MakePlaceholderDefinition();
    instance = std::make_unique<PhraseInstance>(&placeholder);
  } else {
    instance = std::make_unique<PhraseInstance>(&definition);
  }
  PrepareNotes(*instance, !rhythm);
  // The editor owns the instance from here (option 0x20) and deletes it.
  std::unique_ptr<PBitmap> bitmap = LayOutAndDraw(*editor, instance.release(), width, height,
                                                  rhythm ? kRhythmColorMode : kPhraseColorMode);
  editor.reset();
  if (morpher) DrawGear(*bitmap);
  return bitmap;
}
}  // namespace

bool IsPhraseMorpher(const PhraseDef& definition) {
  return (definition.flags & PhraseDef::kGenerated) != 0 && definition.generator != nullptr &&
         definition.generator->name == "Phrase Morpher";
}

std::unique_ptr<PBitmap> MakePhraseThumbnail(const PhraseDef& definition, int32_t width,
                                             int32_t height) {
  return DefinitionThumbnail(definition, width, height, false);
}

std::unique_ptr<PBitmap> MakeRhythmThumbnail(const PhraseDef& definition, int32_t width,
                                             int32_t height) {
  return DefinitionThumbnail(definition, width, height, true);
}

std::unique_ptr<PBitmap> MakeInstanceThumbnail(PhraseInstance& instance, int32_t width,
                                               int32_t height) {
  auto editor = NewThumbnailEditor(kInstanceThumbOptions, kRenderedMode, "phrasethumb2_preview");
  const bool morpher = IsPhraseMorpher(instance.phrase_def);
  // The placeholder instance's rendered list stays empty: only the grid and
  // the gear show.
  std::unique_ptr<PhraseInstance> placeholder;
  if (morpher) {
    const PhraseDef def = MakePlaceholderDefinition();
    placeholder = std::make_unique<PhraseInstance>(&def);
  }
  std::unique_ptr<PBitmap> bitmap = LayOutAndDraw(*editor, morpher ? placeholder.get() : &instance,
                                                  width, height, kPhraseColorMode);
  editor.reset();
  placeholder.reset();
  if (morpher) DrawGear(*bitmap);
  return bitmap;
}
