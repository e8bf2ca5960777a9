#pragma once

#include <cstdint>
#include <memory>

#include "filemanager/filelist/UIListCells.h"
#include "framework/support/PString.h"

class FileHeader;
class PBitmap;
class UIEditorPanel;
struct FileEntry;
struct FileTag;

// The bar fraction of a tag value against its column's range: `mode` 1
// linear, 2 square root; the scale is the largest value, or for a range
// with negative values the larger of the largest and minus the smallest.
// -2 (no bar) for other modes or a scale of 0 or less.
constexpr float kNoTagBar = -2;
float TagBarFraction(double value, double smallest, double largest, int32_t mode, bool integer);

// Multi-item tag edits: the value goes to the row's file and, with `all`,
// to every selected row of its list (every row when none is selected), the
// clicked file first. Failures are collected, one line a file, and shown
// once in the window's error panel; the lines are also returned.
PString SetMetadataInteger(UIEditorPanel* row, const FileHeader& header, int64_t value, bool all);
PString SetMetadataDouble(UIEditorPanel* row, const FileHeader& header, double value, bool all);
PString SetMetadataText(UIEditorPanel* row, const FileHeader& header, const char* value,
                        bool all);
// A typed text read by the column's unit ("1.5 MB", "320 kbps"); nothing is
// written when the text is refused (the reason goes to the window and is
// returned) or equals the text shown.
PString SetMetadataFromText(UIEditorPanel* row, const FileHeader& header, const PString& text,
                            const PString& shown, bool all);

// The cell of a tag column: stars for ratings, a check image for on/off
// values, else the formatted value with an optional bar. Clicks set stars
// and toggle checks, the wheel steps values, a click on a text value opens
// the text overlay; Alt applies the edit to the selected rows.
// Looper thread under the window lock; typed text is carried to the looper.
class UITagCell : public UIListCell {
 public:
  UITagCell();
  ~UITagCell() override;

  void AddedToParent() override;
  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;

  bool IsIconValue() const { return fIconValue; }
  float BarFraction() const { return fFraction; }
  // The text the cell shows (the formatted value).
  const PString& ValueText() const { return fFull; }
  // Where the first star is drawn (x in the window).
  float FirstStarX() const;

 private:
  int64_t IntegerValue() const;
  void Refresh();
  bool Changed();
  FileTag* FindTag() const;
  void OpenTextEdit(bool all);

  bool fIconValue = false;
  int64_t fLastInt = 0;
  double fLastReal = 0;
  int64_t fLastMin = 0, fLastMax = 0;
  double fLastMinReal = 0, fLastMaxReal = 0;
  bool fHasTag = false;
  uint8_t fLastBytes[5] = {};
  float fFraction = kNoTagBar;
};

// The Info column's cell: the column's template (or the default info of the
// entry) expanded for the entry, scrolled by the wheel or a drag when the
// row is lower than the text.
class UIInfoCell : public UIListCell {
 public:
  static constexpr float kWheelStep = 10;

  UIInfoCell();
  void AddedToParent() override;
  void ComputePreferredSize() override;
  void Draw(PBitmap& canvas) override;
  void MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) override;
  void MouseWheel(PPoint point, float delta, int32_t modifiers) override;

  float ScrollOffset() const { return fOffset; }
  float ContentHeight() const { return fContentHeight; }
  const PString& Text() const { return fFull; }

 private:
  void Refresh();
  void ClampOffset();
  bool Fits() const;

  uint8_t fLastBits = 255;
  PString fLastTemplate;
  int32_t fLastCounter = -1;
  float fOffset = 0;
  float fContentHeight = -1;
};
