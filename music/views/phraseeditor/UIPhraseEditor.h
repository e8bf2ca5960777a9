#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "framework/support/PPoint.h"
#include "framework/support/PRect.h"
#include "graphics/raster/ColorRoles.h"
#include "music/library/chords/Chord.h"
#include "music/library/drums/DrumMap.h"
#include "music/library/scales/Scale.h"
#include "music/phrases/notes/PhraseNoteEvent.h"
#include "music/views/phraseeditor/PhraseEditorGeometry.h"
#include "music/views/phraseeditor/PhraseEditorMouseState.h"
#include "music/views/phraseeditor/PhraseEditorRegions.h"
#include "ui/view/UIView.h"
#include "ui/window/UIWindowServices.h"

class ChordProgression;
class Composition;
class PMessage;
class Instrument;
class PBitmap;
class PFont;
class PStyledText;
class PhraseInstance;
class PhraseNoteList;
class PhraseProcessor;
class PlaybackEngine;
class Track;
class UIWindowBase;

// One selected note of a drag: where it is and what the drag started from
// (the absolute start for a move, the length for a resize).
struct SelectedNoteRef {
  PhraseInstance* instance;
  PhraseNoteList* list;
  int32_t index;
  int32_t initial_tick;
  int16_t initial_note;
};

// A note the editor hands to its audition callback: start relative to the
// earliest note, MIDI note and velocity.
struct AuditionNote {
  int32_t start;
  int32_t length;
  uint8_t note;
  uint8_t velocity;
};

// The piano roll: the notes of phrase instances on rows of pitches (upward)
// against ticks (256 a quarter note, to the right), either of a plain list
// of instances or of every phrase of a list of tracks (then the instances
// list is ignored). The MIDI preview shows an imported composition in it.
//
// Every operation runs on the window's looper thread under the window lock;
// the phrases of a track are read under the track's phrase lock while
// drawing, and notes are drawn from a copy owned by this editor, so two
// editors may draw on two threads.
class UIPhraseEditor : public UIView {
 public:
  // Option bits (`option_flags`).
  static constexpr uint64_t kOptWideLeft = 0x1;
  static constexpr uint64_t kOptBeatGrid = 0x2;
  static constexpr uint64_t kOptFrameOnly = 0x4;
  static constexpr uint64_t kOptTrackColors = 0x8;
  static constexpr uint64_t kOptPinnedColumn = 0x10;
  static constexpr uint64_t kOptOwnsInstances = 0x20;
  static constexpr uint64_t kOptNoInstanceSelect = 0x40;
  static constexpr uint64_t kOptBorder = 0x80;
  static constexpr uint64_t kOptShadeBlackKeys = 0x100;
  static constexpr uint64_t kOptWhiteKeyLines = 0x200;
  static constexpr uint64_t kOptTwoPass = 0x800;
  static constexpr uint64_t kOptBoxes = 0x1000;
  static constexpr uint64_t kOptHeaderRoom = 0x2000;
  static constexpr uint64_t kOptCentreRows = 0x4000;
  static constexpr uint64_t kOptFitZoom = 0x8000;
  static constexpr uint64_t kOptFitHeight = 0x10000;
  static constexpr uint64_t kOptNameColumn = 0x20000;
  static constexpr uint64_t kOptMarkedColors = 0x40000;
  static constexpr uint64_t kOptMarkedHits = 0x80000;
  static constexpr uint64_t kOptCompact = 0x100000;
  static constexpr uint64_t kOptFirstPass = 0x200000;
  static constexpr uint64_t kOptEditedList = 0x400000;
  static constexpr uint64_t kOptTrackLabels = 0x800000;
  static constexpr uint64_t kOptNoRows = 0x1000000;
  static constexpr uint64_t kOptSelectedBoxes = 0x2000000;
  static constexpr uint64_t kOptSecondLayout = 0x4000000;
  static constexpr uint64_t kOptDarkGrid = 0x8000000;
  static constexpr uint64_t kOptNameClicks = 0x10000000;
  static constexpr uint64_t kOptCursor = 0x20000000;
  static constexpr uint64_t kOptDefinitionBlue = 0x40000000;  // with 0x80000000 clear
  static constexpr uint64_t kOptAccentLength = 0x80000000;
  static constexpr uint64_t kOptDiamonds = 0x100000000;
  static constexpr uint64_t kOptNoRubberBand = 0x800000000;
  static constexpr uint64_t kOptShadeWhiteKeys = 0x1000000000;
  static constexpr uint64_t kOptKeepDesignation = 0x2000000000;
  static constexpr uint64_t kOptKeyColumn = 0x4000000000;
  static constexpr uint64_t kOptRegionHighlight = 0x8000000000;
  static constexpr uint64_t kOptRegionHover = 0x10000000000;
  static constexpr uint64_t kOptFixedNoteColor = 0x20000000000;
  // The same bit also keeps presses in the name column (with kOptNameClicks
  // and kOptNameColumn).
  static constexpr uint64_t kOptNameColumnOnly = kOptFixedNoteColor;
  static constexpr uint64_t kOptFixedLengths = 0x40000000000;
  static constexpr uint64_t kOptNoChordAdding = 0x100000000000;
  static constexpr uint64_t kOptKeepEmpty = 0x80000000000;
  // NoteAuditionFlags bit: audition while moving notes in edit mode 2.
  static constexpr int32_t kAuditionMoves = 8;
  static constexpr int32_t kAuditionNewNotes = 4;
  // What the MIDI preview asks for: key column, white-key shading, no rubber
  // band, name column, frame fitting in both directions and track colours.
  static constexpr uint64_t kPreviewOptions = kOptTrackColors | kOptFitZoom | kOptFitHeight |
                                              kOptNameColumn | kOptNoRubberBand |
                                              kOptShadeWhiteKeys | kOptKeyColumn;

  // Colour roles of the music views. The cursor, the background, the grid
  // and the shaded keys take the program's MIDI roles, so the editor and the
  // MIDI preview change colour together.
  static constexpr uint32_t kRoleSelectedBox = 0xb0000;
  static constexpr uint32_t kRoleBox = 0xc0000;
  static constexpr uint32_t kRoleSelectedNote = 0xd0000;
  static constexpr uint32_t kRoleLabel = 0xe0000;
  static constexpr uint32_t kRoleSelectedLabel = 0xf0000;
  static constexpr uint32_t kRoleCursor = MidiTrackRole(12);
  static constexpr uint32_t kRoleBackground = kRoleMidiBackground;
  static constexpr uint32_t kRoleSubdivision = kRoleMidiGrid;
  static constexpr uint32_t kRoleBeat = kRoleMidiGridBeat;
  static constexpr uint32_t kRoleShadedKey = kRoleMidiShadedKey;
  static constexpr uint32_t kRoleChordNoteRow = 0x250000;
  static constexpr uint32_t kRoleBassRow = 0x260000;
  static constexpr uint32_t kRoleChordClassRow = 0x270000;
  static constexpr uint32_t kRoleBassClassRow = 0x280000;
  static constexpr uint32_t kRoleRubberBand = 0x290000;
  static constexpr uint32_t kRoleAbsoluteNote = 0x2a0000;
  static constexpr uint32_t kRoleChordNote = 0x2b0000;
  static constexpr uint32_t kRoleScaleNote = 0x2c0000;
  static constexpr uint32_t kRoleOtherNote = 0x2d0000;
  static constexpr uint32_t kRoleNoteLabel = 0x2e0000;
  static constexpr uint32_t kRoleSelectedNoteLabel = 0x2f0000;

  static constexpr uint32_t kMutedNoteColor = 0xff808080;
  static constexpr uint32_t kGreyedNoteColor = 0xffbbbbbb;
  static constexpr int32_t kMutedState = 2;
  static constexpr int32_t kGreyedState = 1;
  // The default snap and grid-line steps, and the step without a window's
  // music context.
  static constexpr int32_t kDefaultGridStep = 64;
  static constexpr int32_t kNoContextGridStep = 256;
  // An overlap group has 4-bit slot fields.
  static constexpr int32_t kMaxOverlapMembers = 15;
  // Rows below this note are never drawn.
  static constexpr int32_t kLowestDrawnNote = -12;

  UIPhraseEditor(PlaybackEngine* engine, uint64_t options, int32_t mode);
  ~UIPhraseEditor() override;

  // ---- view slots ----
  void Draw(PBitmap& canvas) override;
  void ComputePreferredSize() override;
  // Layout only, as thumbnails lay the view out off screen.
  void DrawLayout() { DrawFrame(nullptr); }
  void DrawFrame(PBitmap* canvas);

  // ---- phrases and tracks ----
  void ClearPhrases();
  void AddPhraseInstance(PhraseInstance* instance);
  PhraseInstance* PhraseInstanceAt(int32_t index) const;
  int32_t CountPhraseInstances() const { return int32_t(instances.size()); }
  void AddTrack(Track* track);
  bool HasTrack(const Track* track) const;
  int32_t CountTracks() const { return int32_t(tracks.size()); }
  PhraseInstance* FirstPhraseInstance() const;
  Track* CurrentTrack() const;
  void StoreViewStateInTrack();
  void LoadViewStateFromTrack();
  // The first instance's length (its definition's and edited list's too);
  // rows refitted, the visible range 0..length, a refit at the next draw.
  // Fitting the phrases to their notes (`fit`) belongs to the note drags
  // and is not done here.
  void SetPhraseLength(int32_t length, bool fit);
  PhraseNoteList* NoteListOf(PhraseInstance* instance) const;
  PhraseNoteEvent* NoteEventsOf(PhraseInstance* instance, int32_t* count) const;

  // ---- plain settings ----
  void SetVisibleTickRange(int32_t start, int32_t end) { geometry_.SetVisibleRange(start, end); }
  void SetNoteRange(int16_t top, int16_t bottom);
  void SetMinVisibleNotes(int16_t rows) { geometry_.SetMinRows(rows); }
  void SetMinRowHeight(int32_t pixels) { geometry_.SetMinRowHeight(pixels); }
  void SetNoteRangeMargin(int32_t rows) { geometry_.SetNoteRangeMargin(rows); }
  void SetMaxHorizontalZoom(int32_t z) { geometry_.SetMaxZoom(z); }
  void SetFixedHeight(float height) { geometry_.SetFixedHeight(height); }
  void SetColors(uint32_t background, uint32_t second, uint32_t note, uint32_t fourth);
  void SetNameColumnWidth(float width) { geometry_.SetNameColumnWidth(width); }
  void SetNoteColorMode(int32_t mode) { note_color_mode = mode; }
  void SetGrowPhraseToNotes(int32_t value) { grow_phrase_to_notes = value; }
  void SetKeyLabelMode(int32_t mode) { key_label_mode = mode; }
  void SetKeyScaleMarkMode(int32_t mode) { key_scale_mark_mode = mode; }
  // Header label mode 2: articulations at phrases and notes.
  static constexpr int32_t kArticulationLabels = 2;
  void SetHeaderLabelMode(int32_t mode) { header_label_mode = mode; }
  void SetNoteLabelMode(int32_t mode) { note_label_mode = mode; }
  void SetShowEnvelope(uint8_t show) { show_envelope = show; }
  void SetOverlapMode(int32_t mode) { overlap_mode = mode; }
  void SetChordShading(int32_t value) { regions_.SetChordShading(value); }
  void SetScaleShading(int32_t value) { regions_.SetScaleShading(value); }
  void SetGridStep(int32_t ticks) { grid_step = ticks; }
  void SetGridLineStep(int32_t ticks) { grid_line_step = ticks; }
  void SetWindow(UIWindowBase* window) { window_override = window; }
  void SetOwnerView(UIView* view) { owner_view = view; }
  void SetCurrentColorRegion(int32_t index) { regions_.SetCurrent(index); }
  void SetRegionHighlightColor(uint32_t color) { regions_.SetHighlightColor(color); }
  void MarkLayoutDirty() { layout_dirty[0] = layout_dirty[1] = 1; }
  void InvalidateLayout() { geometry_.ForgetLayout(); }
  void SetEditMode(int32_t mode);
  void SetNoteRowHeight(int32_t pixels);
  void SetChord(const ::Chord* chord);
  void SetScale(const ::Scale* scale);
  void SetCursorTick(int32_t tick) { cursor_tick = tick; }

  int32_t EditMode() const { return edit_mode; }
  uint64_t Options() const { return option_flags; }
  void AddOptions(uint64_t bits) { option_flags |= bits; }
  void RemoveOptions(uint64_t bits) { option_flags &= ~bits; }
  int32_t CursorTick() const { return cursor_tick; }
  // The instance new notes go to, and the one whose header is highlighted.
  PhraseInstance* CurrentInstance() const { return current_instance; }
  void SetCurrentInstance(PhraseInstance* instance) { current_instance = instance; }
  PhraseInstance* HighlightedInstance() const { return highlighted_instance; }
  void SetHighlightedInstance(PhraseInstance* instance) { highlighted_instance = instance; }
  // Whether overlap layout 0 or 1 is to be computed again.
  bool LayoutDirty(int32_t layout) const { return layout_dirty[layout] != 0; }
  int32_t HeaderIconSize() const { return header_icon_size; }
  void SetHeaderIconSize(int32_t pixels) { header_icon_size = pixels; }
  // The header label's text as last drawn; null before the first header.
  const PStyledText* HeaderLabel() const { return header_label_text.get(); }
  // Notes copied for the last instance drawn, and the copy's size.
  int32_t NoteCopyCount() const { return note_copy_count; }
  size_t NoteCopySize() const { return note_copy.size(); }
  int16_t BottomNote() const { return geometry_.BottomNote(); }
  float RowHeight() const { return geometry_.RowHeight(); }
  UIView* OwnerView() const { return owner_view; }
  int32_t CurrentColorRegion() const { return regions_.Current(); }
  const ::Chord& Chord() const { return chord; }
  const ::Scale& Scale() const { return scale; }
  UIWindowBase* EffectiveWindow() const;
  static int32_t DefaultDesignationMode() { return 3; }
  bool RowsVisible() const;

  // ---- geometry ----
  // The visible range, zoom and rows; the calls below pass the frame and
  // option bits to it.
  const PhraseEditorGeometry& Geometry() const { return geometry_; }
  PhraseEditorGeometry& Geometry() { return geometry_; }
  void TickArea(float* left, float* width) const;
  PRect ContentRect() const;
  float XForTick(int32_t tick) const;
  int32_t TickAtX(float x, int32_t step, bool down, bool* clipped = nullptr) const;
  void TickAndNoteAtPoint(float x, float y, int32_t* tick, float* note) const;
  float YForNote(float note) const;
  int32_t NoteAtY(float y, bool clip) const;
  int32_t NoteAtYWith(float y, bool clip, int16_t bottom, float height, float offset) const;
  float NoteAtYFraction(float y, bool clip) const;
  void PointForTickAndNote(int32_t tick, float note, float* x, float* y, float* fraction) const;
  void SetHorizontalZoom(float z);
  void FitZoomToWidth(float w);
  void SetZoomForWidth(float w);
  void FitNoteRange();
  void ApplyRowHeight(float requested);
  int32_t GridStep() const;
  int32_t GridStepNoKeys() const;
  int32_t GridLineStep() const;

  // ---- harmony and colour regions ----
  void ClearHarmonyRegions();
  void AddChordRegion(int32_t start, int32_t length, const ::Chord* chord, const ::Scale* scale);
  void AddScaleRegion(int32_t start, int32_t length, const ::Scale* scale);
  void AddChordProgression(int32_t start, const ChordProgression* progression,
                           const ::Scale* scale);
  bool ChordRegionContains(int32_t tick, int16_t note) const;
  bool ScaleRegionContains(int32_t tick, int16_t note) const;
  int32_t CountChordRegions() const { return int32_t(regions_.Chords().size()); }
  const HarmonyRegion* ChordRegionAt(int32_t index) const;
  const HarmonyRegion* ScaleRegionAt(int32_t index) const;
  void ClearColorRegions();
  void AddColorRegion(int32_t start, int32_t length, uint64_t user_data, int32_t color);
  int32_t FindColorRegionAt(int32_t tick) const;
  bool GetCurrentColorRegion(int32_t* start, int32_t* length, uint64_t* user_data) const;
  void SetRegionHoverCallback(std::function<void(int32_t)>& callback);

  // ---- selection ----
  bool DeselectPhrases(Track* only);
  void SelectPhrasesByName(Track* only, const char* name);
  void SelectPhrasesInRange(Track* only, int32_t from, int32_t to);
  bool ClearSelection();
  bool ClearSelectionExceptTrack(Track* keep);
  void SelectAllNotes();
  void SelectNote(PhraseInstance* instance, int32_t index);
  void CollectSelectedPhrases(std::vector<PhraseInstance*>* out, bool with_ghosts) const;
  PhraseInstance* NearestSelectedPhrase(PhraseInstance* to) const;
  void NotifySelection();
  bool UpdateCurrentInstance();

  // ---- overlap layout ----
  void UpdateOverlapLayout();
  // The slot byte the drawing reads (by option bit 0x4000000).
  uint8_t SlotByteOf(const PhraseNoteEvent& event) const;
  static uint8_t SlotByte(const PhraseNoteEvent& event, int32_t layout) {
    return uint8_t(event.display_state >> (8 * layout));
  }
  static void SetSlotByte(PhraseNoteEvent& event, int32_t layout, uint8_t value);

  // ---- drawing ----
  void DrawPhraseInstance(PBitmap& canvas, PhraseInstance* instance, Track* track);
  PRect InstanceRect(PhraseInstance* instance) const;
  void NoteRect(PhraseInstance* instance, const PhraseNoteEvent& event, float* left, float* top,
                float* right, float* bottom) const;
  void UpdateNoteLabelFont();
  void UpdateBoldNoteLabelFont();
  void DrawEnvelope(PBitmap& canvas, PhraseProcessor* envelope);
  void DrawKeyboardColumn(PBitmap& canvas, float right, float top, float width,
                          uint32_t text_color);
  void DrawDrumNameColumn(PBitmap& canvas, float right, float top, float width,
                          uint32_t text_color);
  void DrawGrid(PBitmap& canvas, const PRect& rect);

  // ---- instance boxes, header slots and hit test ----
  PRect StackHandleRect(PhraseInstance* instance) const;
  PRect LeftEdgeRect(PhraseInstance* instance) const;
  PRect RightEdgeRect(PhraseInstance* instance) const;
  // Slots 1 to 3 of the header, left to right (all the first with kOptDiamonds).
  PRect HeaderButtonRect(PhraseInstance* instance, int32_t slot) const;
  PRect HeaderButtonRect1(PhraseInstance* instance) const { return HeaderButtonRect(instance, 1); }
  PRect HeaderButtonRect2(PhraseInstance* instance) const { return HeaderButtonRect(instance, 2); }
  PRect HeaderButtonRect3(PhraseInstance* instance) const { return HeaderButtonRect(instance, 3); }
  // (0, 0, -1, -1) for an instance without a generator.
  PRect RegenerationButtonRect(PhraseInstance* instance) const;
  // The content of the pop-up that edits the instance's automatic
  // regeneration; every control writes the instance's word at once. The
  // caller owns and shows the view (RegenerationPopup.cpp).
  static UIView* ShowRegenerationPopup(UIPhraseEditor* editor, PhraseInstance* instance);
  PRect HeaderLabelRect(PhraseInstance* instance) const;
  // (0, 0, 0, 0) for a ghost.
  PRect HistoryForwardRect(PhraseInstance* instance) const;
  PRect HistoryBackRect(PhraseInstance* instance) const;
  PRect HistoryAreaRect(PhraseInstance* instance) const;
  // The instance under the point: a header slot, handle or edge strip
  // decides at once; overlapping boxes go to the one with a note nearest
  // the point. Muted tracks are never hit.
  bool FindInstanceAt(PPoint point, PhraseInstance** found, PhraseInstance* ignore) const;
  // Whether one of the shown notes lies under the point (never for audio).
  bool HitTestInstanceNotes(PPoint point, PhraseInstance* instance) const;

  // ---- vertical zoom, scrolling and wheel ----
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;
  // Positive steps zoom in; the note in the middle stays there.
  void ZoomRows(int32_t steps);
  // Positive values show higher notes; the user's bottom note stays 0..96.
  void ScrollByPixels(int32_t pixels);
  void ScrollByRows(int32_t rows);
  // Feeds the accelerated scroll as the wheel does (> 0 lowers the speed).
  void WheelScroll(float direction);
  // One step at the current speed: false when the rows did not move.
  bool WheelScrollStep();
  // A press in the name column: a first-button drag scrolls (zooms with
  // Ctrl or Alt); any other press gives the rows back to fitting.
  void NameColumnPress(PPoint point, int32_t buttons, int32_t clicks);

  // ---- note drags ----
  // Modal drags from a press; each polls the pointer every 40 ms until the
  // buttons are released and recomputes the notes from their initial
  // values. Resize: true when a cycle had a tick delta or the drag was
  // aborted by a row change.
  bool DragResizeSelectedNotes(PPoint press, bool abort_on_row_change);
  // Move in time and pitch; false without a window music context or
  // selected unlocked notes.
  bool DragMoveSelectedNotes(PPoint press, bool commit);
  bool DragNoteStartRegenerating(PPoint press, PhraseInstance* instance, int32_t index);
  bool DragNoteStartBetweenNeighbours(PPoint press, PhraseInstance* instance, int32_t index);
  bool DragNoteEnd(PPoint press, PhraseInstance* instance, int32_t index);
  int32_t CollectSelectedNoteRefs(std::vector<SelectedNoteRef>* out, bool include_locked) const;
  // Phrase lengths (and, with tracks, positions) fitted to their notes.
  bool FitPhrasesToNotes();
  bool FitPhraseDefinitionsToNotes();
  // Walks the phrases the edits work on: tracks' phrases without ghosts,
  // else the instances.
  void ForEachEditable(const std::function<void(PhraseInstance*)>& fn) const;

  // ---- rubber band ----
  // phase 0 begin, 1 update, 2 end; x values relative to the frame's left
  // edge, y values in window coordinates.
  using RectCallback = void (*)(UIPhraseEditor*, int32_t phase, float x0, float y0, float x1,
                                float y1);
  // Modal; false when the buttons were released before the pointer moved
  // horizontally. The rectangle is at least 8 px each way.
  bool TrackSelectionRect(PPoint press, RectCallback callback);
  // True when it scrolled or when there is no scroll view to drive.
  bool AutoScrollForX(float x);
  void SelectNotesInRect(int32_t phase, float x0, float y0, float x1, float y1);
  void SelectTrackNotesInRect(int32_t phase, float x0, float y0, float x1, float y1);
  void MarkPhrasesInRect(int32_t phase, float x0, float y0, float x1, float y1);
  static void RectCallbackSelectNotes(UIPhraseEditor* editor, int32_t phase, float x0, float y0,
                                      float x1, float y1);
  static void RectCallbackSelectTrackNotes(UIPhraseEditor* editor, int32_t phase, float x0,
                                           float y0, float x1, float y1);
  static void RectCallbackMarkPhrases(UIPhraseEditor* editor, int32_t phase, float x0, float y0,
                                      float x1, float y1);

  // ---- timeline ----
  // The cursor line at cursor_tick, 2 px wide; invalid without
  // kOptCursor.
  PRect PositionLineRect() const;
  // The ruler's position drag plays the notes whose start it passes through
  // on_audition_notes (with a window music context only).
  void PrepareAudition();
  void AuditionRange(int32_t a, int32_t b);
  void AuditionInstanceRange(int32_t from, int32_t to, PhraseInstance* instance,
                             const ::Chord& chord, const ::Scale& scale);

  // ---- mouse ----
  // The drag ticks, rubber band, cursor and wheel state of the gestures.
  const PhraseEditorMouseState& MouseState() const { return mouse_; }
  // Edit mode 2 edits; modes 1 and 4 only record the pressed editor and
  // its first track's id.
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseMoved(PPoint point, int32_t transit, PMessage* drag) override;
  void EditMouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers);
  // The shown note under the point; in_end_zone: its last 10 px right of
  // its middle. Any output may be null.
  bool NoteAtPoint(PPoint point, PhraseInstance** instance, int32_t* index,
                   bool* in_end_zone) const;
  bool NoteNearX(PPoint point, PhraseInstance** instance, int32_t* index, int32_t* tick) const;
  bool NoteStartingAt(PhraseInstance** instance, int32_t* index, const int32_t* tick) const;

  // ---- note insertion and selection commands ----
  // Into the current instance; without one a phrase "New" is made at the
  // beat of the tick (on the current track, else kept by this editor).
  void AddNoteAt(int32_t tick, int16_t note, bool absolute, bool select, bool as_chord,
                 bool drag_length, PPoint point, int32_t modifiers);
  void InsertNoteCopy(int32_t tick_offset, const PhraseNoteEvent* event, bool clear_selection,
                      bool commit_all);
  int32_t CollectSelectedEvents(std::vector<PhraseNoteEvent*>* out) const;
  // Locked notes stay; with tracks a phrase goes only when this call took
  // its last note (never an audio phrase).
  void DeleteSelectedNotes();
  void DesignateSelectedAbsoluteNotes();
  void NewPhraseFromSelection();
  void BeginSelectionRect(float x, float y);
  void UpdateSelectionRect(float x, float y);
  void ClearSelectionRect();
  DrumMap& ActiveDrumMap();
  void SetDrumMap(const DrumMap* map);

  // ---- note colours ----
  uint32_t InstanceBaseNoteColor(PhraseInstance* instance, Track* track) const;
  uint32_t NoteColor(uint32_t base, PhraseInstance* instance, const PhraseNoteEvent& event,
                     uint32_t* border) const;
  bool NoteShownSelected(PhraseInstance* instance, const PhraseNoteEvent& event) const;
  bool NoteShownSelectedThroughInstance(PhraseInstance* instance) const;

  // ---- callbacks ----
  // Each is called on the looper thread under the window lock; an empty
  // function is never called.
  using SelectionChangedCallback = std::function<void(PhraseInstance*, int32_t)>;
  using NotesEditedCallback = std::function<void()>;
  using NoteClickedCallback = std::function<void(int32_t)>;
  using ContextClickCallback = std::function<void(bool, PPoint)>;
  using NoteAuditionCallback = std::function<void(Instrument**, int32_t*, float*)>;
  using CursorSetCallback = std::function<void(UIPhraseEditor*)>;
  using AuditionNotesCallback = std::function<void(const std::vector<AuditionNote>&)>;
  void SetSelectionChangedCallback(SelectionChangedCallback callback) {
    on_selection_changed = std::move(callback);
  }
  void SetNotesEditedCallback(NotesEditedCallback callback) {
    on_notes_edited = std::move(callback);
  }
  void SetNoteClickedCallback(NoteClickedCallback callback) {
    on_note_clicked = std::move(callback);
  }
  void SetContextClickCallback(ContextClickCallback callback) {
    on_context_click = std::move(callback);
  }
  void SetNoteAuditionCallback(NoteAuditionCallback callback) {
    on_note_audition = std::move(callback);
  }
  void SetCursorSetCallback(CursorSetCallback callback) { on_cursor_set = std::move(callback); }
  // Plays notes while the user edits (set by an owner that has a player;
  // only called while NoteAuditionEnabled is on).
  void SetAuditionNotesCallback(AuditionNotesCallback callback) {
    on_audition_notes = std::move(callback);
  }
  // The cursor callback, for a caller that has moved the cursor
  // (SetCursorTick).
  void NotifyCursorSet() {
    if (on_cursor_set) on_cursor_set(this);
  }

 private:
  // The callbacks and the edit mode.
  SelectionChangedCallback on_selection_changed;
  NotesEditedCallback on_notes_edited;
  NoteClickedCallback on_note_clicked;
  ContextClickCallback on_context_click;
  NoteAuditionCallback on_note_audition;
  CursorSetCallback on_cursor_set;
  AuditionNotesCallback on_audition_notes;
  int32_t edit_mode = 0;
  // Settings and state the editor's own files keep.
  PlaybackEngine* playback_engine = nullptr;
  uint64_t option_flags = 0;
  int32_t note_label_mode = 0;
  uint8_t show_envelope = 0;
  int32_t note_color_mode = 0x8b;
  int32_t grow_phrase_to_notes = 0;
  int32_t header_label_mode = 0;
  int32_t key_label_mode = 0;
  int32_t key_scale_mark_mode = 0;
  std::vector<PhraseInstance*> instances;
  std::vector<Track*> tracks;
  ::Chord chord;
  ::Scale scale;
  uint32_t background_color = 0xffffffff;
  uint32_t second_color = 0xffdcdcfa;
  uint32_t fourth_color = 0xff000000;
  uint32_t note_color = 0xff78c2ff;
  uint32_t marked_note_color = 0xffbebebe;
  std::unique_ptr<PStyledText> note_label_text;
  UIWindowBase* window_override = nullptr;
  UIView* owner_view = nullptr;
  int32_t grid_step = 0;
  int32_t grid_line_step = 0;
  PhraseInstance* current_instance = nullptr;
  Track* current_track = nullptr;
  int32_t overlap_mode = 0;
  uint8_t layout_dirty[2] = {1, 1};
  PhraseInstance* highlighted_instance = nullptr;
  int32_t cursor_tick = 0;
  std::vector<PFont*> bold_label_fonts;
  std::vector<PFont*> plain_label_fonts;
  int32_t header_icon_size = 0;
  // 'lst<' in the label, selected-label and dimmed label colours, 'lst>' in
  // the label, selected-label colours and red; from the icon cache (not
  // owned), made on first use.
  PBitmap* history_arrows[6] = {};
  std::unique_ptr<PStyledText> header_label_text;
  DrumMap drum_map;
  // The note copy of the instance being drawn: one per editor (thumbnails
  // may draw on other threads), grown only.
  std::vector<PhraseNoteEvent> note_copy;
  int32_t note_copy_count = 0;
  PhraseEditorGeometry geometry_;
  PhraseEditorRegions regions_;
  PhraseEditorMouseState mouse_;
  // The drawing pass, layer by layer (PhraseEditorFrame.cpp).
  struct FramePass;
  struct DeferredPhrase;
  class PhraseStacker;
  void LayoutFrame(FramePass* pass);
  void DrawKeyColumnLayer(PBitmap& canvas, const FramePass& pass);
  bool PlainRows() const;
  void DrawRowShading(PBitmap& canvas, const FramePass& pass);
  void DrawWhiteKeyLines(PBitmap& canvas, const FramePass& pass);
  void DrawChordRows(PBitmap& canvas, const FramePass& pass);
  void DrawMarks(PBitmap& canvas, const FramePass& pass);
  Track* EnvelopeTrack() const;
  void DrawUnderPhrases(PBitmap& canvas, const FramePass& pass);
  void DrawPhrases(PBitmap& canvas);
  bool Deferrable(PhraseInstance* instance) const;
  bool InstanceInView(PhraseInstance* instance) const;
  void DrawTrackPhrases(PBitmap& canvas, Track* track, PhraseStacker* stacker,
                        std::vector<DeferredPhrase>* deferred);
  void DrawTrackPhrasesTwoPass(PBitmap& canvas, Track* track, PhraseStacker* stacker,
                               std::vector<DeferredPhrase>* deferred);
  void DrawOverPhrases(PBitmap& canvas, const FramePass& pass);
  void DrawEditedMark(PBitmap& canvas, const FramePass& pass);
  struct OverlapScratch;
  struct OverlapScratchDeleter {
    void operator()(OverlapScratch* scratch) const;
  };
  std::unique_ptr<OverlapScratch, OverlapScratchDeleter> overlap_scratch;
  // Calls fn(instance, track) for every shown instance: the phrases of every
  // track in order, else the instances list. Tracks are read without their
  // lock (the window lock guards their lists from the editing side).
  void ForEachShown(const std::function<void(PhraseInstance*, Track*)>& fn) const;
  void DrawAudioWaveform(PBitmap& canvas, PhraseInstance* instance, Track* track, const PRect& r);
  void DrawNotes(PBitmap& canvas, PhraseInstance* instance, Track* track, uint32_t base);
  // The history arrows and counter of a generated phrase's header, right
  // aligned at m above h; returns the left limit for the name label.
  float DrawHistoryArrows(PBitmap& canvas, PhraseInstance* instance, float m, float h);
  // The bracket over a phrase with its own chord or scale, spanning g..m
  // above h, its text at the left, in the label colour.
  void DrawHarmonyBracket(PBitmap& canvas, PhraseInstance* instance, Track* track, float g, float m,
                          float h, uint32_t color);
  PStyledText& HeaderLabelText();
  // The header label of modes 1 and above other than 2: the phrase's name
  // (with its track's with kOptTrackLabels).
  PString PhraseLabel(PhraseInstance* instance, Track* track) const;
  // The visible notes of the instance's shown list into note_copy (under the
  // track's phrase lock when it has a track); false when the lock was
  // refused. The list length and the rendered-note extent come along.
  bool CopyNotes(PhraseInstance* instance, Track* track, int32_t* list_length, int32_t* low,
                 int32_t* high);
  PRect InstanceRectFrom(PhraseInstance* instance, int32_t list_length, int32_t low,
                         int32_t high) const;
  uint32_t Resolve(uint32_t word) const;
  void HistoryArrowSize(float* width, float* height) const;
  // A candidate's score in the hit test: lower is nearer, 100000 none.
  float HitScore(PPoint point, PhraseInstance* instance) const;
  static void MarkEdited(PhraseInstance* instance);
  bool HasEditContext() const;
  bool CompositionPlaying(Composition** composition) const;
  void MarkPlayingCompositionDirty();
  void AuditionNotes(int32_t bit, PhraseInstance* instance, const std::vector<int32_t>& indexes);
  bool InNameColumn(PPoint point) const;
  bool NoteHitRect(PhraseInstance* instance, const PhraseNoteEvent& e, PRect* rect) const;
  void ForEachVisible(const std::function<bool(PhraseInstance*, bool from_track)>& fn) const;
  void PressOnNote(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers,
                   PhraseInstance* instance, int32_t index, bool end_zone);
  void PressOnEmptySpace(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers);
  void SplitOrJoin(PPoint point, PhraseInstance* instance, int32_t index);
  void ApplyEditedNotes(PhraseInstance* instance);
  void ApplyEditedNotesAfterAdd(PhraseInstance* instance);
  void AddNotesAtPress(PPoint point, bool as_chord);
  void KeepInstance(PhraseInstance* instance);
  PhraseInstance* EnsureCurrentInstance(int32_t tick);
  // Drops the editor's references to an instance about to be deleted.
  void ForgetInstance(PhraseInstance* instance);
  // Instances this editor made and keeps (when `instances` does not own).
  std::vector<std::unique_ptr<PhraseInstance>> made_instances;
  struct RectRangeValues {
    int32_t low_note, high_note, low_tick, high_tick;
    bool Contains(int32_t pitch, int64_t start, int32_t length) const;
  };
  void RectRange(float x0, float y0, float x1, float y1, RectRangeValues* out) const;
  void RepaintOwnerFrame();
  void InvalidateEditor();
  int32_t DragTickDelta(float pointer_x, float press_x) const;
  bool DesignateMovedNote(const SelectedNoteRef& ref, int32_t rows, bool* stop);
  bool DragSingleNote(PPoint press, PhraseInstance* instance, int32_t index,
                      const std::function<void(PhraseNoteList&, int32_t, int32_t)>& apply);
  bool FitToNotes(bool definitions);
};

// Level shading: hue kept, saturation and value by the level (0 dark grey,
// 0.5 pale, 1 full hue); levels outside 0..1 (and NaN) are held to it.
uint32_t ShadeColorByLevelHsv(uint32_t color, float level);
// The note bodies; highlight is normally BlendColors(fill, 0x80ffffff).
void DrawNoteBox(PBitmap& canvas, float left, float top, float right, float bottom,
                 uint32_t highlight, uint32_t fill, uint32_t border);
void DrawNoteArrow(PBitmap& canvas, float left, float top, float right, float bottom,
                   uint32_t highlight, uint32_t fill, uint32_t border);
void DrawNoteBevel(PBitmap& canvas, float left, float top, float right, float bottom,
                   uint32_t highlight, uint32_t fill, uint32_t border);
void DrawNoteTopBevel(PBitmap& canvas, float left, float top, float right, float bottom,
                      uint32_t highlight, uint32_t fill, uint32_t border);
void DrawNoteDiamond(PBitmap& canvas, float left, float top, float right, float bottom,
                     uint32_t highlight, uint32_t fill, uint32_t border);
// An audio phrase's peaks (amplitudes 0..1, 128 a second) as columns from
// left while x < right, centred on y0 with half height J, starting at peak
// `skipped`; the step is peaks per pixel for a source `length` ticks long
// at zoom z. Nothing when the step's divisor is not positive or the first
// peak lies past the count.
void DrawAudioPeaks(PBitmap& canvas, float left, float right, float y0, float J, const float* peaks,
                    uint64_t count, uint64_t skipped, int32_t length, float z, uint32_t color);
// The text of the bracket over a phrase with its own harmony: its chord's
// name (in its own scale, else the scale in force at its position), " - "
// and its own scale's display name; empty when it has neither.
PString HarmonyBracketText(PhraseInstance* instance, Track* track);
// A key-switch code as shown at phrases and notes: the key switch note's
// name and the controller with its value ("C0 CC32=5"), each only when
// playback would send it; empty for none.
PString ArticulationText(int32_t code);
// The beat grid behind the notes: g the grid in ticks, z pixels a quarter.
void DrawBeatGrid(PBitmap& canvas, const PRect& rect, float z, int32_t g, bool dark);
// Per channel, saturating at 0; alpha kept.
uint32_t SubtractColorSaturating(uint32_t color, uint32_t amount);
// The level of a note: accent codes 1.0, 0.8, 0.6; other bytes (signed) / 127.
float NoteLevel(const PhraseNoteEvent& event);
// The colour of a music-view role: the theme's when it has the role, else
// this library's default; literal colours come back as they are.
uint32_t MusicViewColor(uint32_t word);

// Process-wide switches nothing in this program changes.
extern int NoteBodyStyle;
extern int PhraseHistoryArrowsEnabled;
extern int MiddleCHighlightEnabled;
// The editor and first track id of the last press in edit mode 1 or 4.
extern UIPhraseEditor* LastPressedPhraseEditor;
extern int32_t LastPressedTrackId;
// Audition while editing: a switch (0 off) and bits 1 a clicked note, 2
// notes caught by the rubber band, 4 a new note or chord, 8 moved notes.
extern int NoteAuditionEnabled;
extern int NoteAuditionFlags;
// Not 0: the wheel turns the other way.
extern int PhraseEditorWheelInvert;
