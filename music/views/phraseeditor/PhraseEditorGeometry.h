#pragma once

#include <cstdint>

#include "framework/support/PRect.h"

// Where the phrase editor's ticks and pitches lie on its pixels: the visible
// tick range and the horizontal zoom (pixels a quarter note), the note rows
// (the range fitted to the notes, the user's scrolled bottom note and row
// height, the rows shown) and the extents the layout measured. It knows
// nothing of phrases: the editor finds the notes' range and hands it in, and
// passes its frame and option bits to the conversions.
class PhraseEditorGeometry {
 public:
  // ---- horizontal ----
  int32_t VisibleStart() const { return fVisibleStart; }
  int32_t VisibleEnd() const { return fVisibleEnd; }
  void SetVisibleRange(int32_t start, int32_t end) {
    fVisibleStart = start;
    fVisibleEnd = end;
  }
  float Zoom() const { return fZoom; }
  // As given, without the limits of SetHorizontalZoom.
  void SetZoom(float z) { fZoom = z; }
  int32_t MaxZoom() const { return fMaxZoom; }
  void SetMaxZoom(int32_t z) { fMaxZoom = z; }
  // Held to 0.0001..1024 and the maximum zoom (NaN to the lowest).
  void SetHorizontalZoom(float z);
  // The zoom that shows the whole beats of the visible range in w pixels, at
  // most the maximum zoom.
  void SetZoomForWidth(float w);
  // The visible range across w pixels less the border; w is kept as the
  // preferred width.
  void FitZoomToWidth(float w);
  float FixedWidth() const { return fFixedWidth; }

  // ---- rows ----
  int16_t TopNote() const { return fTopNote; }
  int16_t BottomNote() const { return fBottomNote; }
  int16_t FittedTopNote() const { return fFittedTopNote; }
  int16_t FittedBottomNote() const { return fFittedBottomNote; }
  // Pixels the rows are lifted by, 0 up to a row's height.
  int32_t VerticalOffset() const { return fVerticalOffset; }
  float RowHeight() const { return fRowHeight; }
  // As given, without the steps ApplyRowHeight keeps to.
  void SetRowHeight(float h) { fRowHeight = h; }
  // -1: not chosen by the user (the rows follow the fitting).
  int16_t UserBottomNote() const { return fUserBottomNote; }
  float UserRowHeight() const { return fUserRowHeight; }
  void SetUserBottomNote(int16_t note) { fUserBottomNote = note; }
  void SetUserRowHeight(float h) { fUserRowHeight = h; }
  void SetVerticalOffset(int32_t pixels) { fVerticalOffset = pixels; }
  // Gives the rows back to fitting, at the next layout too.
  void ForgetUserRows();
  int16_t MinRows() const { return fMinRows; }
  void SetMinRows(int16_t rows) { fMinRows = rows; }
  int32_t MinRowHeight() const { return fMinRowHeight; }
  void SetMinRowHeight(int32_t pixels) { fMinRowHeight = pixels; }
  int32_t MaxRowHeight() const { return fMaxRowHeight; }
  void SetMaxRowHeight(int32_t pixels) { fMaxRowHeight = pixels; }
  int32_t NoteRangeMargin() const { return fNoteRangeMargin; }
  void SetNoteRangeMargin(int32_t rows) { fNoteRangeMargin = rows; }
  float FixedHeight() const { return fFixedHeight; }
  void SetFixedHeight(float height) { fFixedHeight = height; }
  // Shown and fitted rows alike.
  void SetNoteRange(int16_t top, int16_t bottom);
  // Rows for notes low..high (the unset value 255 for both when there are
  // none): held to the drawable rows, widened by the margin and to the
  // minimum rows, moved to the user's bottom note, then the row height for
  // the fixed height (or the user's).
  void FitRows(int32_t low, int32_t high, uint64_t options);
  // The row height from r (whole pixels, or 0.5, 0.25, 0.2), at most the
  // maximum, and the rows shown in the fixed height about the fitted ones.
  void ApplyRowHeight(float r, uint64_t options);
  // Positive steps zoom in; the note in the middle of frame_height stays.
  void ZoomRows(int32_t steps, float frame_height);
  // Positive values show higher notes; the user's bottom note stays 0..96.
  void ScrollByPixels(int32_t pixels);
  void ScrollByRows(int32_t rows);

  // ---- frame and extents ----
  float Border() const { return fBorder; }
  void SetBorder(float pixels) { fBorder = pixels; }
  float NameColumnWidth() const { return fNameColumnWidth; }
  void SetNameColumnWidth(float width) { fNameColumnWidth = width; }
  // The layout is refreshed when the frame moved or a refit was asked for.
  bool RefitPending() const { return fRefitPending != 0; }
  void RequestRefit() { fRefitPending = 1; }
  const PRect& LastFrame() const { return fLastFrame; }
  bool LayoutStale(const PRect& frame) const;
  void LayoutDone(const PRect& frame) {
    fLastFrame = frame;
    fRefitPending = 0;
  }
  void ForgetLayout() { fLastFrame = PRect(0, 0, 0, 0); }
  // The notes area the last layout measured.
  float ContentWidth() const { return fContentWidth; }
  float ContentHeight() const { return fContentHeight; }
  void SetContentSize(float width, float height) {
    fContentWidth = width;
    fContentHeight = height;
  }
  float KeyLabelWidth() const { return fKeyLabelWidth; }
  void SetKeyLabelWidth(float width) { fKeyLabelWidth = width; }

  // ---- conversions (frame: the editor's; options: its option bits) ----
  void TickArea(const PRect& frame, uint64_t options, float* left, float* width) const;
  // Pixels from the tick area's left edge to the tick.
  float TickOffset(int64_t tick) const;
  float XForTick(float area_left, int32_t tick) const;
  int32_t TickAtX(float area_left, float x, int32_t step, bool down, bool* clipped) const;
  // The bottom of the row below the bottom note.
  float RowsBase(const PRect& frame) const;
  float YForNote(const PRect& frame, float note) const;
  int32_t NoteAtYWith(const PRect& frame, float y, bool clip, int16_t bottom, float height,
                      float offset) const;
  float NoteAtYFraction(const PRect& frame, float y, bool clip) const;

 private:
  int32_t fVisibleStart = 0;
  int32_t fVisibleEnd = 0;
  float fZoom = 1.0f;
  int32_t fMaxZoom = 1024;
  float fFixedWidth = 0.0f;
  int16_t fTopNote = 60;
  int16_t fBottomNote = 48;
  int16_t fFittedTopNote = 60;
  int16_t fFittedBottomNote = 48;
  int32_t fVerticalOffset = 0;
  int16_t fMinRows = 12;
  int32_t fMaxRowHeight = 16;
  int32_t fMinRowHeight = 3;
  float fRowHeight = 1.0f;
  int16_t fUserBottomNote = -1;
  float fUserRowHeight = -1.0f;
  int32_t fNoteRangeMargin = 0;
  float fFixedHeight = 0.0f;
  float fBorder = 0.0f;
  float fNameColumnWidth = 0.0f;
  uint8_t fRefitPending = 0;
  PRect fLastFrame{0, 0, 0, 0};
  float fContentWidth = 0.0f;
  float fContentHeight = 0.0f;
  float fKeyLabelWidth = 0.0f;
};
