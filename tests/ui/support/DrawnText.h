#pragma once

// Checks that outside text reached the screen as the characters it holds:
// the ink a view drew is compared with the ink of the same text drawn plain
// in the same font. Tags read as markup change the width (a tag's characters
// vanish, an icon replaces a word), the height (a size tag) or the colour.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "framework/support/PRect.h"

class PBitmap;
class PFont;
class UIButton;
class UILabel;
class UIView;

// The box of the pixels in a rectangle that differ from their row's most
// common pixel (the background a text is drawn on).
struct InkBox {
  int32_t left = -1, top = -1, right = -1, bottom = -1;  // inclusive
  bool Empty() const { return left < 0; }
  int32_t Width() const { return Empty() ? 0 : right - left + 1; }
  int32_t Height() const { return Empty() ? 0 : bottom - top + 1; }
};
InkBox InkIn(const PBitmap& canvas, const PRect& rect);

// The ink of the text drawn plain in the font (null: the default font).
InkBox PlainInk(const char* text, PFont* font);

// The drawn ink in `rect` is the plain text's: as wide (within two pixels)
// and no taller.
::testing::AssertionResult DrawnAsPlain(const PBitmap& canvas, const PRect& rect, const char* text,
                                        PFont* font);

// The first label in the tree whose text is `text`, else null.
UILabel* FindLabel(UIView* root, const char* text);

// Names a hostile folder may hold (no '/', so each is a file name): tags of
// colour, size, style, font, icons, bitmaps and columns, and a literal
// bracket.
extern const char* const kHostileNames[6];
