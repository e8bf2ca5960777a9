#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "framework/support/PString.h"
#include "graphics/raster/ColorRoles.h"
#include "ui/controls/UIListItem.h"

class PBitmap;
class PFont;
class PStyledText;

// The self-drawing text row that UIListView::AddTextItem makes: a text and an
// optional second text stacked below it or beside it.
//
// A list may hold a whole folder of these, so a row keeps only its text (in
// its label, or beside it once SetText made them differ), its font and its
// measured size: the text object that lays the characters out is made for
// the moment a row is measured or drawn.
class UITextListItem : public UIListItem {
 public:
  UITextListItem(const char* text, PFont* font);
  UITextListItem(PString text, PFont* font);
  ~UITextListItem() override;

  // A row whose label shares the row's own block of memory (one allocation
  // instead of two): what a list holding a whole folder of names wants.
  // Deleted like any row.
  static UITextListItem* Make(const char* text, PFont* font);
  // Text rows and their subclasses come from malloc, so that a row made by
  // Make is freed whole.
  static void* operator new(size_t size);
  static void operator delete(void* block);

  const char* Text() const;
  void SetText(const char* text);
  // Outside text (a file name, a history entry) in the row: both texts are
  // drawn as the characters they hold, never read as tags.
  void SetPlain(bool plain);
  void SetFont(PFont* font);
  void SetSecondText(float position, const char* text, PFont* font);
  void SetTextColors(int32_t normal, int32_t selected);
  void SetSecondTextColors(int32_t normal, int32_t selected);
  void SetBackgroundColors(int32_t normal, int32_t selected);
  // Where the text starts below the row's top (from the font's height).
  float TextOffset() const;
  float SecondTextOffset() const { return OwnStyleOrNull() ? OwnStyleOrNull()->second_offset : 0; }
  PStyledText* SecondText() const {
    return OwnStyleOrNull() ? OwnStyleOrNull()->second_text.get() : nullptr;
  }

  void Draw(PBitmap& canvas) override;
  void ComputePreferredSize() override;
  void HelpRequested(PPoint point) override;

 private:
  // The room Make asks for behind the row, and the constructor that copies
  // the label there.
  struct LabelRoom {
    size_t bytes;
  };
  static void* operator new(size_t size, LabelRoom room);
  static void operator delete(void* block, LabelRoom room);
  UITextListItem(LabelRoom room, const char* text, PFont* font);

  // A text object for the row's text as it stands, for one measure or draw.
  PStyledText MakeText() const;
  // The text's layout size, measured once per text, font and font size.
  void MeasureText(float* width, float* height);
  // The text's layout height, measured once per text, font and font size
  // (the width is measured when asked: a row in a list takes the list's).
  float MeasuredTextHeight();
  void ForgetMeasure() { fMeasuredKey = 0; }

  // Ordered to fill the row's last bytes.
  uint16_t fMeasuredHeight = 0;  // taller texts count as 65535 pixels
  uint16_t fMeasuredKey = 0;     // the font size measured at, in 1/64 + 1; 0: not measured
  PFont* fFont = nullptr;        // retained

  // Colours, the second text and a text other than the label, which most
  // rows never set.
  struct Style : SubclassRecord {
    Style();
    Style(const Style&) = delete;
    Style& operator=(const Style&) = delete;
    ~Style() override;
    int32_t text_color = kRoleListText, selected_text_color = kRoleListTextOnSelection;
    int32_t second_color = kRoleListText, selected_second_color = kRoleListTextOnSelection;
    int32_t background_color = kRoleListBackground,
            selected_background_color = kRoleListSelectionActive;
    float second_position = 0;
    float second_offset = 0;
    std::unique_ptr<PStyledText> second_text;
    char* own_text = nullptr;  // malloc'd; null while the text is the label
  };
  const Style& CurrentStyle() const;
  Style& OwnStyle();
  Style* OwnStyleOrNull() const { return static_cast<Style*>(RowStyle()); }
};
