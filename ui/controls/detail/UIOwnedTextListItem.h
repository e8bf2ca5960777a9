#pragma once

#include <cstdint>

#include "ui/controls/UIListItem.h"

class PFont;
class PStyledText;

// The rows below each own one text object: its text, its font and where it
// stands below the row's top; what they add (colours, a second text, an
// image, an embedded view) stays theirs.
class UIOwnedTextListItem : public UIListItem {
 public:
  ~UIOwnedTextListItem() override;

  const char* Text() const;
  void SetText(const char* text);

 protected:
  // Draws itself, with the further view and row flags given.
  UIOwnedTextListItem(const char* text, PFont* font, uint32_t color, uint32_t flags);

  void SetFont(PFont* font);
  float TextOffset() const { return fTextOffset; }
  PStyledText& OwnText() const { return *fText; }
  // The text's size, the height of its line and the row's width (the list's
  // scroll range in a list, else the text's); places the text in its line.
  struct TextLine {
    float font_line, width, height, line, row_width;
  };
  TextLine MeasureTextLine();
  void SetTextOffset(float offset) { fTextOffset = offset; }
  // Where the row's top left stands on the canvas.
  PPoint Origin() const;

 private:
  PStyledText* fText;
  float fTextOffset = 0;
};
