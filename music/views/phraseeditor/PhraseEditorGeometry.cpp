/*
 * Computes how ticks and notes map to pixels and back. FitRows chooses the fitted range and,
 * unless the user set a row height, hands over to ApplyRowHeight, which steps the height and
 * derives the shown rows. ZoomRows and the scroll methods store the user's row height and bottom
 * note, which FitRows puts first until ForgetUserRows clears them. The conversions at the end only
 * read this state, so they match the picture once the layout is up to date.
 */
#include "music/views/phraseeditor/PhraseEditorGeometry.h"

#include <algorithm>
#include <cmath>

#include "music/notes/TimeSignature.h"
#include "music/views/phraseeditor/detail/PhraseEditorPixels.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"

using namespace phrase_editor;

namespace {
constexpr float kLowestZoom = 0.0001f;
constexpr float kHighestZoom = 1024.0f;
constexpr float kRoomAboveRows = 8.0f;
constexpr float kCompactRowHeight = 19.0f;
constexpr int16_t kNoNote = 255;
constexpr int16_t kLowestFittedRow = -12;
constexpr int16_t kHighestFittedRow = 140;
constexpr int16_t kHighestUserBottom = 96;

// Climbs 0.2, 0.25, 0.5, 1, 2, 3 and on by whole pixels, the heights ApplyRowHeight also settles
// on. StepOut goes back down and stays at 0.2.
float StepIn(float h) {
  if (h <= 0.2f) return 0.25f;
  if (h <= 0.25f) return 0.5f;
  if (h <= 0.5f) return 1.0f;
  return h + 1;
}

float StepOut(float h) {
  if (h <= 0.25f) return 0.2f;
  if (h <= 0.5f) return 0.25f;
  if (h <= 1.0f) return 0.5f;
  return h - 1;
}
}  // namespace

void PhraseEditorGeometry::SetHorizontalZoom(float z) {
  fZoom = z;
  // Negated so that NaN, for which the comparison is false, ends at the lowest zoom.
  if (!(z >= kLowestZoom))
    fZoom = kLowestZoom;
  else if (z > kHighestZoom)
    fZoom = kHighestZoom;
  if (fZoom > float(fMaxZoom)) fZoom = float(fMaxZoom);
}

void PhraseEditorGeometry::SetZoomForWidth(float w) {
  fZoom = w / float(WholeBeats(fVisibleStart, fVisibleEnd));
  if (fZoom > float(fMaxZoom)) fZoom = float(fMaxZoom);
}

void PhraseEditorGeometry::FitZoomToWidth(float w) {
  fFixedWidth = w;
  const float beats = float(int64_t(fVisibleEnd) - fVisibleStart) / kTicksPerBeat;
  // Counting at least one beat keeps an empty range from dividing by zero. With w 804, a border of
  // 2 and 4 beats the zoom asked for is 800 / 4 = 200.
  SetHorizontalZoom((w - 2 * fBorder) / std::max(beats, 1.0f));
}

void PhraseEditorGeometry::ForgetUserRows() {
  fUserRowHeight = -1.0f;
  fUserBottomNote = -1;
  fRefitPending = 1;
}

void PhraseEditorGeometry::SetNoteRange(int16_t top, int16_t bottom) {
  fTopNote = fFittedTopNote = top;
  fBottomNote = fFittedBottomNote = bottom;
}

void PhraseEditorGeometry::FitRows(int32_t low, int32_t high, uint64_t options) {
  if ((low == kNoNote && high == kNoNote) || high < low) {
    low = 48;
    high = 72;
  }
  fBottomNote = int16_t(low);
  fTopNote = int16_t(high);
  if (low < kLowestFittedRow) {
    low = kLowestFittedRow;
    fBottomNote = kLowestFittedRow;
  } else if (high < kHighestFittedRow + 1) {
    if (high < kLowestFittedRow || low > kHighestFittedRow) {
      low = 60;
      high = 72;
      fTopNote = 72;
      fBottomNote = 60;
    }
  } else {
    high = kHighestFittedRow;
    fTopNote = kHighestFittedRow;
  }
  low -= fNoteRangeMargin;
  high += fNoteRangeMargin;
  fFittedBottomNote = int16_t(low);
  fFittedTopNote = int16_t(high);
  if (fUserBottomNote >= 0) {
    // Moves the range without changing its size: 48 to 72 with a user bottom of 40 becomes 40 to
    // 64.
    high = high - low + fUserBottomNote;
    low = fUserBottomNote;
    fBottomNote = fFittedBottomNote = int16_t(low);
    fTopNote = fFittedTopNote = int16_t(high);
  }
  // Grows on both sides at once to stay centred, so it may end one row over: 60 to 64 with a
  // minimum of 12 becomes 56 to 68, 13 rows.
  while (high - low + 1 < fMinRows) {
    high += 1;
    low -= 1;
  }
  fFittedBottomNote = int16_t(low);
  fFittedTopNote = int16_t(high);
  if (fUserRowHeight > 0) {
    fRowHeight = fUserRowHeight;
    return;
  }
  const int32_t rows = std::max<int32_t>(fMinRows, high - low + 1);
  float available = fFixedHeight - 2 * fBorder;
  if (options & UIPhraseEditor::kOptHeaderRoom) available -= kRoomAboveRows;
  ApplyRowHeight(available * (1.0f / float(rows)), options);
}

void PhraseEditorGeometry::ApplyRowHeight(float r, uint64_t options) {
  if (options & UIPhraseEditor::kOptCompact) {
    fRowHeight = kCompactRowHeight;
    return;
  }
  // Rounds down so the rows do not outgrow the room: 15.84 becomes 15 and 0.7 becomes 0.5.
  if (r >= 1)
    r = std::floor(r);
  else if (r >= 0.5f)
    r = 0.5f;
  else if (r >= 0.25f)
    r = 0.25f;
  else
    r = 0.2f;  // also for NaN
  const float h = std::min(r, float(fMaxRowHeight));
  fRowHeight = h;
  float H = fFixedHeight;
  if (options & UIPhraseEditor::kOptHeaderRoom) H -= kRoomAboveRows;
  const float Hi = float(TruncateTicks(H));
  fBottomNote = fFittedBottomNote;
  fTopNote = fFittedTopNote;
  int32_t n = fFittedTopNote - fFittedBottomNote + 1;
  if (n < fMinRows && Hi / h < float(fMinRows)) n = fMinRows;
  // Puts half of the spare rows below the fitted ones. With 400 pixels, h 10 and 48 to 72 fitted,
  // there is room for 40 rows where 25 are needed, so the bottom note drops by 7 to 41.
  if ((options & UIPhraseEditor::kOptCentreRows) == 0) {
    if (h != std::floor(Hi / float(n)))
      fBottomNote = int16_t(fFittedBottomNote - ((TruncateTicks(Hi / h) - n) >> 1));
  } else {
    // Centres by pixels, then trades whole row heights for rows. The same numbers leave 150 spare
    // and an offset of 75, so 7 rows are added at each end, 41 to 79, and an offset of 5 remains.
    const int32_t spare = TruncateTicks(Hi - float(n) * h);
    fVerticalOffset = spare >> 1;
    const int32_t whole = TruncateTicks(h);
    if (h >= 1 && whole > 0 && fVerticalOffset >= whole) {
      const int32_t k = fVerticalOffset / whole;
      fVerticalOffset %= whole;
      fBottomNote = int16_t(fFittedBottomNote - k);
      fTopNote = int16_t(fFittedTopNote + k);
    }
  }
}

void PhraseEditorGeometry::ZoomRows(int32_t steps, float frame_height) {
  float h = fUserRowHeight >= 0 ? fUserRowHeight : fRowHeight;
  for (int32_t i = 0; i < std::abs(steps); i++) h = steps > 0 ? StepIn(h) : StepOut(h);
  h = std::max(h, float(fMinRowHeight));
  h = std::min(h, float(fMaxRowHeight));
  fUserRowHeight = h;
  // Rows in the frame after and before the step; scrolling by half the difference holds the
  // middle. From 10 to 11 pixels in a frame of 440 that is 40 against 44 rows, a scroll of 22
  // pixels or 2 rows.
  const float a = frame_height / h;
  const float b = frame_height / fRowHeight;
  // Set after b has used the old height and before ScrollByPixels, which reads the new one.
  fRowHeight = h;
  ScrollByPixels(int32_t((a - b) * -0.5f * h));
}

// Splits p into whole rows q and a rest r that the offset absorbs. With h 10 and offset 3, p 25
// gives q 2 and r 5; the offset falls to -2, wraps to 8, and q becomes 3. The result is stored as
// the user's bottom note, which FitRows turns into shown rows.
void PhraseEditorGeometry::ScrollByPixels(int32_t p) {
  const float h = fRowHeight;
  int32_t q = int32_t(float(p) / h);
  if (h >= 1) {
    const int32_t H = int32_t(h);
    const int32_t r = p - H * q;
    if (r != 0) {
      int32_t v = fVerticalOffset - r;
      if (r > 0) {
        while (v < 0) {
          v += H;
          q += 1;
        }
        fVerticalOffset = v;
      } else {
        fVerticalOffset = v % H;
        q -= v / H;
      }
    }
  }
  const int32_t u = fUserBottomNote;
  // With the bottom note already at 0, or about to pass 96, the lift is dropped so the rows sit on
  // the border.
  if (u == 0 || q + u > kHighestUserBottom) fVerticalOffset = 0;
  const int16_t n = int16_t(q + (u >= 0 ? u : fBottomNote));
  fUserRowHeight = h;
  if (n < 0) {
    fUserBottomNote = 0;
    fVerticalOffset = 0;
  } else {
    fUserBottomNote = std::min(n, kHighestUserBottom);
  }
}

void PhraseEditorGeometry::ScrollByRows(int32_t rows) {
  const int16_t m = int16_t(rows + (fUserBottomNote >= 0 ? fUserBottomNote : fBottomNote));
  if (m < 0) {
    fVerticalOffset = 0;
    fUserBottomNote = 0;
  } else {
    fUserBottomNote = std::min(m, kHighestUserBottom);
  }
  // Storing the height as well keeps FitRows from refitting it after the scroll.
  fUserRowHeight = fRowHeight;
}

bool PhraseEditorGeometry::LayoutStale(const PRect& f) const {
  return f.left != fLastFrame.left || f.top != fLastFrame.top || f.right != fLastFrame.right ||
         f.bottom != fLastFrame.bottom || fRefitPending;
}

void PhraseEditorGeometry::TickArea(const PRect& f, uint64_t options, float* left,
                                    float* width) const {
  float l = f.left + fBorder;
  float w = f.Width() - 2 * fBorder;
  if (options & UIPhraseEditor::kOptNameColumn) {
    const float column =
        (options & UIPhraseEditor::kOptCompact) ? kCompactNameColumn : fNameColumnWidth;
    l += column;
    w -= column;
  }
  if (options & UIPhraseEditor::kOptWideLeft) {
    l += kWideLeft;
    w -= kWideLeft;
  }
  if (left != nullptr) *left = l;
  if (width != nullptr) *width = w;
}

float PhraseEditorGeometry::TickOffset(int64_t tick) const {
  return Nearest(float(tick - fVisibleStart) * fZoom / kTicksPerBeat);
}

float PhraseEditorGeometry::XForTick(float area_left, int32_t tick) const {
  return std::floor(area_left + TickOffset(tick));
}

int32_t PhraseEditorGeometry::TickAtX(float left, float x, int32_t step, bool down,
                                      bool* clipped) const {
  bool cut = false;
  int32_t result = 0;
  if (x < left || x != x) {
    cut = true;
    result = fVisibleStart;
  } else {
    // The tick area's left already holds the border: subtracting it again
    // would put every click a border's width left of the drawn tick.
    const float scaled = float(TruncateTicks((x - left) * kTicksPerBeat));
    int32_t t = TruncateTicks(scaled / fZoom + float(fVisibleStart));
    if (step > 0) t = down ? SnapTickDown(t, step) : SnapTickNearest(t, step);
    // Tested after snapping: with the visible end at 900 and a step of 480, tick 890 can snap to
    // 960; it is then held to 900 and reported as clipped.
    if (t > fVisibleEnd) {
      cut = true;
      result = fVisibleEnd;
    } else {
      result = t;
    }
  }
  if (clipped != nullptr) *clipped = cut;
  return result;
}

float PhraseEditorGeometry::RowsBase(const PRect& f) const {
  return f.bottom - fBorder - float(fVerticalOffset);
}

float PhraseEditorGeometry::YForNote(const PRect& f, float note) const {
  return Nearest(RowsBase(f) - (note - float(fBottomNote)) * fRowHeight);
}

// The rows are passed in, so a caller can ask about ones other than those shown. With the base at
// 400, height 10 and bottom 48, y 375 is 2.5 rows up, which gives 50.
int32_t PhraseEditorGeometry::NoteAtYWith(const PRect& f, float y, bool clip, int16_t bottom,
                                          float height, float offset) const {
  if (clip && (y < f.top + fBorder || y > f.bottom - fBorder)) return -1;
  return bottom + TruncateTicks((f.bottom - fBorder - offset - y) / height);
}

// Keeps the fraction, so the same numbers give 50.5.
float PhraseEditorGeometry::NoteAtYFraction(const PRect& f, float y, bool clip) const {
  if (clip && (y < f.top + fBorder || y > f.bottom - fBorder)) return -1.0f;
  return (RowsBase(f) - y) / fRowHeight + float(fBottomNote);
}
