#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "filemanager/columns/CellValues.h"
#include "framework/support/PString.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/view/UIView.h"

class FileHeader;
class PStyledText;
class UIEditorPanel;
struct FileEntry;

// Which entry value a size or count cell shows, and which folder maximum it
// is measured against.
enum : uint8_t { kCellSize = 0, kCellSizeOnDisk = 1 };
enum : uint8_t { kCellFiles = 0, kCellFolders = 1 };
constexpr uint32_t kDimmedAlpha = 0x80;

// What the size, count and date cells share: the text object made from the
// row's font, fitting and placing the text by the column's justification,
// and the bar under it. A cell lives in a UIEditorPanel; its user data is its
// column's FileHeader and its `tag` its column number.
class UIListCell : public UIView {
 public:
  UIListCell();
  ~UIListCell() override;

  void ComputePreferredSize() override;
  void HelpRequested(PPoint point) override;

  UIEditorPanel* Row() const;
  const FileHeader* Header() const { return static_cast<const FileHeader*>(UserData()); }
  FileEntry* Entry() const;
  // The text as drawn after the last fit (for tests and the help text).
  const PString& Shown() const;
  // Allocations made by fitting and formatting since the count was reset:
  // an unchanged cell redraws without any. Atomic: two windows may draw at
  // once.
  static std::atomic<int64_t>& AllocationCount();

 protected:
  // Replaces the text; the next draw fits it again.
  void SetCellText(const PString& text);
  // Fits the text to the width (when it or the text changed) and draws it
  // in the colour; the y under the text is returned for the bar.
  float DrawText(PBitmap& canvas, uint32_t color);
  uint32_t RowTextColor() const;
  float TextBottom();

  std::unique_ptr<PStyledText> fText;
  PString fFull;
  float fFittedWidth = -1;
};

class UISizeCell : public UIListCell {
 public:
  UISizeCell(uint8_t value_kind, bool folder_scale, uint32_t bar_role);
  void AddedToParent() override;
  void Draw(PBitmap& canvas) override;
  const CellValue& Value() const { return fValue; }

 private:
  uint64_t EntryValue() const;
  uint64_t Largest() const;
  bool IsFolder() const;
  void Recompute();

  uint64_t fLastValue = uint64_t(-1);
  uint64_t fLastLargest = 0;
  uint8_t fLastUnit = 0, fLastBits = 0, fLastCommas = 0, fLastBytes = 0;
  bool fLastShowFolders = true;
  uint8_t fValueKind;
  bool fFolderScale;
  uint32_t fBarRole;
  CellValue fValue;
};

class UICountCell : public UIListCell {
 public:
  explicit UICountCell(uint8_t value_kind);
  void AddedToParent() override;
  void Draw(PBitmap& canvas) override;
  const CellValue& Value() const { return fValue; }

 private:
  uint64_t EntryValue() const;
  uint64_t Largest() const;
  void Recompute();

  uint64_t fLastValue = uint64_t(-1);
  uint64_t fLastLargest = 0;
  uint8_t fLastUnit = 0, fLastBits = 0, fLastCommas = 0;
  uint8_t fValueKind;
  CellValue fValue;
};

// Selector 0 created, 1 modified, 2 accessed; or a date tag by name.
class UIDateCell : public UIListCell {
 public:
  explicit UIDateCell(int32_t selector);
  explicit UIDateCell(const char* tag_name);
  void AddedToParent() override;
  void Draw(PBitmap& canvas) override;
  float Fraction() const { return fFraction; }
  uint32_t LastDate() const { return fLastDate; }

 private:
  void ReadDate(uint32_t* date, int16_t* days, int16_t* minutes) const;
  void Recompute();

  uint32_t fLastDate = uint32_t(-1);
  uint8_t fLastStyle = 0, fLastBits = 0;
  int32_t fSelector;
  PString fTagName;
  float fFraction = -1;
};

// The cell of a column for an entry, by the column's kind: names, sizes,
// counts, dates (also date-valued tag columns), tags, info, the attributes
// editor and content previews; null where the row draws a plain text
// instead (type, path, an entry without a previewable blob, and every column but the
// name of an entry whose status is still to be read).
UIView* MakeFileListCell(const FileHeader& header, const FileEntry& entry);
