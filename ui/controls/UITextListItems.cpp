// The self-drawing rows: text, styled text, two texts, fixed colours and a
// text with an embedded view.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/detail/UIFixedColorListItem.h"
#include "ui/controls/UIListView.h"
#include "ui/controls/detail/UIStyledTextListItem.h"
#include "ui/controls/UITextListItem.h"
#include "ui/controls/detail/UITextViewListItem.h"
#include "ui/controls/detail/UITwoTextListItem.h"
#include "ui/window/UIWindowBase.h"

namespace {

// True for a bracket of each kind anywhere, in either order: "[b]" and "]a[" both count. SetPlain
// uses it to decide whether a row must be measured again, so a false hit costs one extra measure.
// The text must not be null.
bool HoldsBrackets(const char* text) {
  return std::strchr(text, '[') != nullptr && std::strchr(text, ']') != nullptr;
}

// Ascent + descent + line gap of a text's font.
float FontLine(PStyledText* text) {
  // A missing text or font counts as a line of 0, which leaves only the fixed parts of the row
  // heights computed from it.
  PFont* font = text ? text->Font() : nullptr;
  if (!font) return 0;
  return float(font->GetHeight(nullptr, nullptr, nullptr));
}

// Both results are written in every case; a null text measures 0 by 0.
void TextSize(PStyledText* text, float* w, float* h) {
  int32_t iw = 0, ih = 0;
  if (text) text->GetLayoutSize(&iw, &ih);
  *w = float(iw);
  *h = float(ih);
}

// Rows in a list are as wide as the list's scroll range.
float ListRowWidth(UIListView* list) {
  PRect range;
  list->GetScrollRange(&range, nullptr, nullptr);
  return range.Width();
}

// Colours are stored as words that may name a role, such as kRoleListText, and turned into a real
// colour only when a row is drawn.
uint32_t Resolve(int32_t word) {
  return ResolveColorWord(uint32_t(word));
}

// Replaces the canvas clip by its intersection with `rect` for a scope.
class ClipScope {
 public:
  // The old bounds are copied, so scopes can nest as long as they end in reverse order; the canvas
  // is held by reference and must outlive the scope.
  ClipScope(PBitmap& canvas, const PRect& rect) : fCanvas(canvas), fSaved(canvas.bounds) {
    PRect clip = rect.Intersection(fSaved);
    // Where the two rectangles do not meet, the canvas gets a zero-sized rectangle, not the
    // invalid intersection.
    fCanvas.bounds = clip.IsValid() ? clip : PRect(0, 0, 0, 0);
  }
  ~ClipScope() { fCanvas.bounds = fSaved; }

 private:
  PBitmap& fCanvas;
  PRect fSaved;
};

}  // namespace

void UIListItem::ResizeToText(PStyledText* text) {
  float w, h;
  TextSize(text, &w, &h);
  ResizeToText(w, h);
}

// Shared first step of drawing a text row. It paints over the whole row, so callers draw their
// texts after it.
void UIListItem::DrawTextRowBackground(PBitmap& canvas, const PRect& row, int32_t background,
                                       int32_t selected_background) {
  if (UIView* overlay = OverlayView()) {
    MeasureOverlay(overlay);
    // The overlay view follows its row at drawing time, indent included. It is moved without
    // invalidating, since a drawing is already under way.
    overlay->MoveTo(
        PPoint(row.left + Indent() + OverlayPosition().x, row.top + OverlayPosition().y), false);
  }
  if (!IsSelected()) {
    uint32_t color = Resolve(background);
    // Odd rows get a tint so that neighbours can be told apart; a selected row takes its colour
    // unchanged.
    if (IsOdd()) color = BlendColors(color, 0x20808080);
    FillRect(canvas, row, 0, color);
  } else {
    FillRect(canvas, row, 0, Resolve(selected_background));
  }
  DrawDropTargetMark(canvas);
}

// Widens and heightens the given size until the overlay view fits, and never shrinks it. With an
// indent of 10, an overlay at x 100 that is 50 wide needs a width of 160. Without an overlay both
// values stay as they are.
void UIListItem::GrowForOverlay(float* width, float* height) {
  UIView* overlay = OverlayView();
  if (!overlay) return;
  MeasureOverlay(overlay);
  float vw = 0, vh = 0;
  overlay->GetPreferredSize(&vw, &vh);
  *width = std::max(*width, Indent() + OverlayPosition().x + vw);
  *height = std::max(*height, OverlayPosition().y + vh);
}

// --- UITextListItem ---

UITextListItem::UITextListItem(const char* text, PFont* font) : UIListItem(nullptr, nullptr) {
  // The font is fixed now, as a text object made now would fix it.
  fFont = font != nullptr ? (font->Retain(), font) : PFontManager::DefaultFont();
  // The flags are added to those the base constructor set, so none of them is lost.
  SetFlags(Flags() | kViewDraws | kRowMinWidthFromText | kRowMinHeightFromText | kViewWantsHelp);
  SetLabel(text);
}

UITextListItem::UITextListItem(PString text, PFont* font) : UITextListItem(text.Text(), font) {}

// Runs the ordinary constructor with no text, then points the label at the bytes behind the
// object. Only valid on a block from the operator new that takes a LabelRoom; on any other block
// the copy would write past its end.
UITextListItem::UITextListItem(LabelRoom room, const char* text, PFont* font)
    : UITextListItem(nullptr, font) {
  // The label starts right after a plain UITextListItem, so this constructor cannot serve a larger
  // subclass. The byte count includes the terminating zero.
  char* label = reinterpret_cast<char*>(this) + sizeof(UITextListItem);
  std::memcpy(label, text, room.bytes);
  fLabel = label;
  // Marks the label as part of the row's block: it has no allocation of its own and must not be
  // freed separately.
  fLabelInBlock = true;
}

UITextListItem* UITextListItem::Make(const char* text, PFont* font) {
  // Without characters there is nothing to place behind the row, and strlen below could not take a
  // null.
  if (!text || !*text) return new UITextListItem(text, font);
  // One byte more than the length, for the terminating zero: "abc" asks for 4.
  LabelRoom room{std::strlen(text) + 1};
  // The same room goes to the allocation and to the constructor, so the space reserved and the
  // bytes copied agree.
  return new (room) UITextListItem(room, text, font);
}

void* UITextListItem::operator new(size_t size) {
  void* block = std::malloc(size);
  // An operator new that may throw must not return null, so a failed malloc becomes the usual
  // exception.
  if (!block) throw std::bad_alloc();
  return block;
}

void* UITextListItem::operator new(size_t size, LabelRoom room) {
  void* block = std::malloc(size + room.bytes);
  if (!block) throw std::bad_alloc();
  return block;
}

// One free returns the row and any label behind it, as both lie in the same malloc block.
void UITextListItem::operator delete(void* block) {
  std::free(block);
}

// The language calls this form only when the constructor throws after the matching operator new;
// without it the block would leak.
void UITextListItem::operator delete(void* block, LabelRoom) {
  std::free(block);
}

UITextListItem::~UITextListItem() {
  if (fFont != nullptr) fFont->Release();
}

UITextListItem::Style::Style() = default;
UITextListItem::Style::~Style() {
  // The text comes from strdup, hence free and not delete; a null is fine here.
  std::free(own_text);
}

// For reading. Rows without a record share one default object, so drawing or measuring a plain row
// allocates nothing.
const UITextListItem::Style& UITextListItem::CurrentStyle() const {
  static const Style kDefault;
  const Style* style = OwnStyleOrNull();
  return style ? *style : kDefault;
}

// For writing. The first call gives the row its own record, which then stays; code that only reads
// should use CurrentStyle.
UITextListItem::Style& UITextListItem::OwnStyle() {
  if (Style* style = OwnStyleOrNull()) return *style;
  return static_cast<Style&>(SetRowStyle(std::make_unique<Style>()));
}

const char* UITextListItem::Text() const {
  const Style* style = OwnStyleOrNull();
  return style && style->own_text ? style->own_text : LabelText();
}

// A fifth of the font's line, rounded down, plus one: a line of 18 gives 3 + 1 = 4.
// ComputePreferredSize adds two fifths to the height, which leaves similar room below the text.
float UITextListItem::TextOffset() const {
  float line = fFont != nullptr ? float(fFont->GetHeight(nullptr, nullptr, nullptr)) : 0;
  return std::floor(0.2f * line) + 1;
}

PStyledText UITextListItem::MakeText() const {
  // The colour here is only a starting value; Draw sets the real one before it paints.
  PStyledText text(Text(), fFont, kRoleListText);
  text.SetPlain(fPlain);
  return text;
}

namespace {

// The key of the font size a row measured at: 1/64 of a point, and never 0.
uint16_t MeasureKey(const PFont* font) {
  float size = font != nullptr ? font->Size() : 0;
  long steps = std::lround(size * 64);
  // The 1 added keeps 0 free for "not measured", and the upper limit of 65534 keeps the sum within
  // 16 bits. A 12 point font gives 12 * 64 + 1 = 769; a row without a font gives 1.
  return uint16_t(std::clamp(steps, 0L, 65534L) + 1);
}

}  // namespace

// Measures afresh at each call and refreshes the stored height and key together. The width is
// handed out but not kept.
void UITextListItem::MeasureText(float* width, float* height) {
  PStyledText text = MakeText();
  int32_t w = 0, h = 0;
  text.GetLayoutSize(&w, &h);
  // Only the stored height is capped; the caller still gets the full one from this call.
  fMeasuredHeight = uint16_t(std::clamp(h, 0, 65535));
  fMeasuredKey = MeasureKey(fFont);
  *width = float(w);
  *height = float(h);
}

float UITextListItem::MeasuredTextHeight() {
  // Comparing keys also catches a font object whose size was changed in place, without a call of
  // SetFont.
  if (fMeasuredKey == 0 || fMeasuredKey != MeasureKey(fFont)) {
    float w, h;
    MeasureText(&w, &h);
    return h;
  }
  return float(fMeasuredHeight);
}

void UITextListItem::SetText(const char* text) {
  if (text == nullptr) text = "";
  // The label keeps the text the row was made with (type-ahead and the
  // filter read it); a different text is kept beside it.
  char* own = std::strcmp(text, LabelText()) == 0 ? nullptr : strdup(text);
  // A row set back to its label's text needs no record, so none is made for it. The new text was
  // duplicated before the old one is freed here, so the caller may pass the pointer that Text
  // returned.
  if (own || OwnStyleOrNull()) {
    Style& style = OwnStyle();
    std::free(style.own_text);
    style.own_text = own;
  }
  // The key covers only the font's size, so a change of text has to drop the measure explicitly.
  ForgetMeasure();
  float w, h;
  // With a second text the row's size depends on both texts and their arrangement, so the full
  // computation is needed; otherwise the text's own size is enough.
  if (SecondText()) {
    ComputePreferredSize();
    GetPreferredSize(&w, &h);
  } else {
    MeasureText(&w, &h);
  }
  ResizeToText(w, h);
}

void UITextListItem::SetPlain(bool plain) {
  if (plain == fPlain) return;
  fPlain = plain;
  // Only text with brackets can read differently as tags, so other text keeps its layout and the
  // row is not measured again.
  bool changed = HoldsBrackets(Text());
  // The second text is switched whatever the first one holds, so both follow the same mode.
  if (SecondText() && SecondText()->SetPlain(plain)) changed = true;
  // Rows are usually made plain before they join a list: then nothing was
  // measured yet and nothing is measured here.
  if (changed) SetText(PString(Text()).Text());
}

void UITextListItem::SetFont(PFont* font) {
  // The new font is retained before the old one is released, so passing the font already in use
  // cannot drop its last reference.
  PFont* next = font != nullptr ? (font->Retain(), font) : PFontManager::DefaultFont();
  if (fFont != nullptr) fFont->Release();
  fFont = next;
  // Two fonts of the same size share a key, so the key alone would not show that the font changed.
  ForgetMeasure();
  float w, h;
  MeasureText(&w, &h);
  ResizeToText(w, h);
}

void UITextListItem::SetSecondText(float position, const char* text, PFont* font) {
  Style& style = OwnStyle();
  if (!style.second_text) {
    style.second_text = std::make_unique<PStyledText>(text, font, kOpaqueBlack);
    style.second_text->SetPlain(fPlain);
  } else {
    style.second_text->SetText(text);
  }
  // The sign picks the arrangement: 0 stacks the second text below the first, a positive value
  // puts it that far to the right, and a negative value puts it first, with the main text to its
  // right.
  style.second_position = position;
  float w, h;
  MeasureText(&w, &h);
  ResizeToText(w, h);
}

// Sets the second text's colours as well, so SetSecondTextColors has to be called after this to
// have an effect.
void UITextListItem::SetTextColors(int32_t normal, int32_t selected) {
  Style& style = OwnStyle();
  style.text_color = style.second_color = normal;
  style.selected_text_color = style.selected_second_color = selected;
}

void UITextListItem::SetSecondTextColors(int32_t normal, int32_t selected) {
  // A 0 leaves that colour as it was, and two zeros do not even create a style record.
  if (normal != 0) OwnStyle().second_color = normal;
  if (selected != 0) OwnStyle().selected_second_color = selected;
}

void UITextListItem::SetBackgroundColors(int32_t normal, int32_t selected) {
  Style& style = OwnStyle();
  style.background_color = normal;
  style.selected_background_color = selected;
}

void UITextListItem::Draw(PBitmap& canvas) {
  PRect r = RowRect();
  float x = Indent();
  PRect visible;
  // A row that has no visible part draws nothing; otherwise the clip below keeps long texts inside
  // the visible part.
  if (!FrameInList(&visible)) return;
  ClipScope clip(canvas, visible);
  PPoint origin = List() ? List()->RowRect(this).LeftTop() : Frame().LeftTop();
  const Style& style = CurrentStyle();
  PStyledText* second = style.second_text.get();
  DrawTextRowBackground(canvas, r, style.background_color, style.selected_background_color);
  PStyledText text = MakeText();
  // The text object was made just now, so it must be coloured at each drawing, according to the
  // selection.
  text.SetColor(Resolve(IsSelected() ? style.selected_text_color : style.text_color));
  if (second)
    second->SetColor(Resolve(IsSelected() ? style.selected_second_color : style.second_color));
  // With 80 the main text stands at the indent and the second 80 further right. With -80 the
  // second stands at the indent and the main text 80 further right, as subtracting the negative
  // value adds.
  float o = style.second_position;
  const float text_offset = TextOffset();
  if (!second) {
    text.Draw(canvas, PPoint(origin.x + x, origin.y + text_offset));
  } else if (o >= 0) {
    text.Draw(canvas, PPoint(origin.x + x, origin.y + text_offset));
    second->Draw(canvas, PPoint(origin.x + x + o, origin.y + style.second_offset));
  } else {
    second->Draw(canvas, PPoint(origin.x + x, origin.y + style.second_offset));
    text.Draw(canvas, PPoint(origin.x + x - o, origin.y + text_offset));
  }
  PRect copy = r;
  DrawExpander(canvas, &copy);
}

// Besides the size, this works out second_offset, the height at which Draw places the second text.
// It therefore has to run after a change of the second text or its position and before the next
// drawing.
void UITextListItem::ComputePreferredSize() {
  float l1 = fFont != nullptr ? float(fFont->GetHeight(nullptr, nullptr, nullptr)) : 0;
  // A row in a list is as wide as the list: only a row alone needs its width.
  float w1 = 0, h1;
  if (List())
    h1 = MeasuredTextHeight();
  else
    MeasureText(&w1, &h1);
  float w2 = 0, h2 = 0, l2 = 0;
  PStyledText* second = SecondText();
  if (second) {
    TextSize(second, &w2, &h2);
    l2 = FontLine(second);
  }
  float o = CurrentStyle().second_position;
  float pw;
  // In a list the width is the list's. Alone, texts side by side end where the right-hand one
  // ends: at -80 a main text of 50 gives 130, at 80 a second text of 40 gives 120.
  if (List()) {
    pw = ListRowWidth(List());
  } else if (!second) {
    pw = w1;
  } else if (o < 0) {
    pw = w1 - o;
  } else if (o == 0) {
    pw = std::max(w1, w2);
  } else {
    pw = w2 + o;
  }
  float ph;
  if (!second) {
    // Two fifths of the line as padding, the text, and one more: a line of 18 and a text 16 high
    // give 7 + 16 + 1 = 24.
    ph = std::floor(0.4f * l1) + h1 + 1;
  } else if (o == 0) {
    float u = std::floor(0.4f * l1) + h1 + 1;
    ph = u + std::floor(0.4f * l2) + h2 + 1 - 6;
    OwnStyle().second_offset = u + std::floor(0.2f * l2) + 1 - 6;
  } else {
    // Side by side, the taller block sets the height. A second text implies a style record, so
    // OwnStyle creates nothing here.
    ph = std::max(std::floor(0.4f * l1) + h1 + 1, std::floor(0.4f * l2) + h2 + 1);
    OwnStyle().second_offset = std::floor(0.2f * l2) + 1;
  }
  GrowForOverlay(&pw, &ph);
  ApplyLimitFlags(pw, ph, true);
}

void UITextListItem::HelpRequested(PPoint) {
  PRect r = RowRect();
  float w, h;
  // Measured again because the row keeps no width.
  MeasureText(&w, &h);
  // The bubble shows only what is cut off: at left 0 and indent 10, a text of 200 ends at 210 and
  // gets help in a row that ends at 180. A text that fits clears the help.
  if (r.left + Indent() + w > r.right)
    // Help bubbles read tags: a plain row's text is escaped into them.
    SetHelpText(fPlain ? EscapeRichText(Text()).Text() : Text());
  else
    SetHelpText(nullptr);
}

// --- UIOwnedTextListItem ---

UIOwnedTextListItem::UIOwnedTextListItem(const char* text, PFont* font, uint32_t color,
                                         uint32_t flags)
    : UIListItem(nullptr, nullptr), fText(new PStyledText(text, font, color)) {
  SetFlags(Flags() | kViewDraws | flags);
  SetLabel(text);
}

UIOwnedTextListItem::~UIOwnedTextListItem() {
  delete fText;
}

const char* UIOwnedTextListItem::Text() const {
  return fText->Text();
}

// Changes the drawn text only; the label set by the constructor stays as it was.
void UIOwnedTextListItem::SetText(const char* text) {
  fText->SetText(text);
  ResizeToText(fText);
}

void UIOwnedTextListItem::SetFont(PFont* font) {
  fText->SetFont(font);
  ResizeToText(fText);
}

// Measures the text and, as a side effect, sets the text offset that the subclasses' Draw reads,
// so their ComputePreferredSize has to run before the first drawing.
UIOwnedTextListItem::TextLine UIOwnedTextListItem::MeasureTextLine() {
  TextLine m;
  m.font_line = FontLine(fText);
  TextSize(fText, &m.width, &m.height);
  // The same sum as for a UITextListItem without a second text, so equal fonts give equal heights.
  m.line = std::floor(0.4f * m.font_line) + m.height + 1;
  m.row_width = List() ? ListRowWidth(List()) : m.width;
  fTextOffset = std::floor(0.2f * m.font_line) + 1;
  return m;
}

PPoint UIOwnedTextListItem::Origin() const {
  return List() ? List()->RowRect(this).LeftTop() : Frame().LeftTop();
}

// --- UIStyledTextListItem ---

UIStyledTextListItem::UIStyledTextListItem(const char* text, PFont* font, int32_t color)
    : UIOwnedTextListItem(text, font, uint32_t(color),
                          uint32_t(kViewWantsHelp) | kRowMinWidthFromText | kRowMinHeightFromText),
      fTextColor(color) {}

void UIStyledTextListItem::SetTextColors(int32_t normal, int32_t selected) {
  fTextColor = normal;
  fSelectedTextColor = selected;
}

void UIStyledTextListItem::SetBackgroundColors(int32_t normal, int32_t selected) {
  fBackgroundColor = normal;
  fSelectedBackgroundColor = selected;
}

void UIStyledTextListItem::SetDetailView(UIView* view) {
  // Set before the size is computed below, because ComputePreferredSize counts and places the
  // detail view through this field.
  fDetailView = view ? view : fDetailView;
  if (!view) {
    fDetailView = nullptr;
    return;
  }
  view->ComputePreferredSize();
  float w = 0, h = 0;
  view->GetPreferredSize(&w, &h);
  view->ResizeClamped(w, h);
  UIListView* list = List();
  UIWindowBase* window = list ? list->Window() : nullptr;
  // The result is kept so that Unlock is called only for a lock taken here; a row outside a window
  // goes on without one.
  bool locked = window && window->MayLock() && window->Lock();
  AddChild(view, -1);
  ComputePreferredSize();
  GetPreferredSize(&w, &h);
  ResizeTo(w, h, true);
  // The row's height may have changed, so a list in a window is asked to lay out again.
  if (list && list->IsLayoutEnabled() && window) list->LayoutSoon(list->IndexOf(this));
  if (locked) window->Unlock();
}

void UIStyledTextListItem::Draw(PBitmap& canvas) {
  PRect r = RowRect();
  float x = Indent();
  PRect visible;
  if (!FrameInList(&visible)) return;
  ClipScope clip(canvas, visible);
  const PPoint origin = Origin();
  DrawTextRowBackground(canvas, r, fBackgroundColor, fSelectedBackgroundColor);
  OwnText().SetColor(Resolve(IsSelected() ? fSelectedTextColor : fTextColor));
  OwnText().Draw(canvas, PPoint(origin.x + x, origin.y + TextOffset()));
  PRect copy = r;
  DrawExpander(canvas, &copy);
}

void UIStyledTextListItem::ComputePreferredSize() {
  float detail_w = 0, detail_h = 0;
  if (fDetailView) {
    // The detail view is measured anew each time, so the row follows a view whose preferred size
    // has changed.
    fDetailView->ComputePreferredSize();
    fDetailView->GetPreferredSize(&detail_w, &detail_h);
    fDetailView->ResizeClamped(detail_w, detail_h);
  }
  const TextLine text = MeasureTextLine();
  float pw = List() ? text.row_width : std::max(detail_w, text.width);
  fBlockHeight = text.line;
  float ph = fBlockHeight;
  if (fDetailView) {
    ph += detail_h;
    const PPoint origin = Origin();
    // The detail view stands directly below the text block: with a block of 24 and a view of 60
    // the row is 84 high and the view starts at 24.
    fDetailView->MoveTo(PPoint(origin.x + Indent(), origin.y + fBlockHeight), true);
  }
  GrowForOverlay(&pw, &ph);
  ApplyLimitFlags(pw, ph, false);
}

void UIStyledTextListItem::HelpRequested(PPoint) {
  PRect r = RowRect();
  float w, h;
  TextSize(&OwnText(), &w, &h);
  SetHelpText(r.left + Indent() + w > r.right ? Text() : nullptr);
}

// --- UITwoTextListItem ---

UITwoTextListItem::UITwoTextListItem(const char* text, const char* second_text, float column)
    : UIOwnedTextListItem(text, nullptr, 0xff000000, kRowSizeFromText),
      fSecondText(new PStyledText(second_text, nullptr, 0xff000000)),
      fColumn(column) {}

UITwoTextListItem::~UITwoTextListItem() {
  delete fSecondText;
}

// Both texts share one colour while the row is selected.
void UITwoTextListItem::SetColors(int32_t text, int32_t second_text, int32_t selected_text) {
  fTextColor = text;
  fSecondColor = second_text;
  fSelectedColor = selected_text;
}

void UITwoTextListItem::Draw(PBitmap& canvas) {
  PRect r = RowRect();
  float x = Indent();
  PRect visible;
  if (!FrameInList(&visible)) return;
  ClipScope clip(canvas, visible);
  const PPoint origin = Origin();
  int32_t background = IsSelected() ? fSelectedBackgroundColor : fBackgroundColor;
  // A background of 0 means no fill, and is tested before the word is resolved.
  if (background != 0) {
    uint32_t color = Resolve(background);
    if (!IsSelected() && IsOdd()) color = BlendColors(color, 0x20808080);
    FillRect(canvas, r, 0, color);
  }
  OwnText().SetColor(Resolve(IsSelected() ? fSelectedColor : fTextColor));
  fSecondText->SetColor(Resolve(IsSelected() ? fSelectedColor : fSecondColor));
  OwnText().Draw(canvas, PPoint(origin.x + x, origin.y + TextOffset()));
  // A column of at least 1 puts the texts side by side; a smaller one stacks them, at the offset
  // that ComputePreferredSize worked out.
  if (fColumn >= 1)
    fSecondText->Draw(canvas, PPoint(origin.x + x + fColumn, origin.y + TextOffset()));
  else
    fSecondText->Draw(canvas, PPoint(origin.x + x, origin.y + fSecondLineOffset));
  PRect copy = r;
  DrawExpander(canvas, &copy);
}

void UITwoTextListItem::ComputePreferredSize() {
  const TextLine text = MeasureTextLine();
  float ph = text.line;
  // The second line is taken to be as high as the first text: a line of 24 and a text of 16 give a
  // row of 40, with the second text at 22.
  if (fColumn < 1) {
    ph += text.height;
    fSecondLineOffset = text.line - 2;
  }
  ApplyLimitFlags(text.row_width, ph, false);
}

// --- UIFixedColorListItem ---

UIFixedColorListItem::UIFixedColorListItem(const char* text, PBitmap* image, bool adopt,
                                           float placement)
    : UIOwnedTextListItem(text, nullptr, 0xff000000, kRowSizeFromText),
      fImage(image),
      fImageOwned(adopt && image),
      fPlacement(placement) {}

UIFixedColorListItem::~UIFixedColorListItem() {
  FreeImage();
}

// Deletes only an image the row owns, and resets both fields, so it can run again without harm.
void UIFixedColorListItem::FreeImage() {
  if (fImageOwned) delete fImage;
  fImage = nullptr;
  fImageOwned = false;
}

void UIFixedColorListItem::SetColors(uint32_t text, uint32_t selected_text, uint32_t background,
                                     uint32_t selected_background) {
  fTextColor = text;
  fSelectedTextColor = selected_text;
  fBackgroundColor = background;
  fSelectedBackgroundColor = selected_background;
}

void UIFixedColorListItem::SetImage(PBitmap* image, bool adopt, float placement) {
  FreeImage();
  fPlacement = placement;
  if (!image) return;
  // An adopted image is taken over as it is, any other is cloned, so the row owns its image either
  // way. The constructor differs: without adopt it keeps the caller's pointer, which must then
  // stay valid.
  if (adopt) {
    fImage = image;
  } else {
    fImage = image->Clone().release();
  }
  fImageOwned = true;
}

PBitmap* UIFixedColorListItem::Image(bool* owned, float* placement) const {
  if (owned) *owned = fImageOwned;
  if (placement) *placement = fPlacement;
  return fImage;
}

PRect UIFixedColorListItem::ImageRect() const {
  PRect frame = List() ? List()->RowRect(this) : Frame();
  if (!fImage) return PRect(0, 0, -1, -1);
  // The placement is the share of the spare height left above the image: a row of 40, an image of
  // 20 and 0.5 give 10. The top stays at least 1 below the row's, even when the image is taller
  // than the row.
  float t = std::max(std::floor((frame.Height() - float(fImage->height)) * fPlacement), 1.0f);
  float left = frame.left + Indent(), top = frame.top + t;
  return PRect(left, top, left + float(fImage->width), top + float(fImage->height));
}

void UIFixedColorListItem::Draw(PBitmap& canvas) {
  PRect r = RowRect();
  float x = Indent();
  const PPoint origin = Origin();
  uint32_t background = IsSelected() ? fSelectedBackgroundColor : fBackgroundColor;
  // These colours are used as they are, without role lookup; 0 leaves the background unpainted.
  if (background != 0) FillRect(canvas, r, 1, background);
  if (fImage) {
    DrawBitmap(canvas, *fImage, ImageRect(), 1);
    x += float(fImage->width) + 10;
  }
  OwnText().SetColor(IsSelected() ? fSelectedTextColor : fTextColor);
  OwnText().Draw(canvas, PPoint(origin.x + x, origin.y + TextOffset()));
}

void UIFixedColorListItem::ComputePreferredSize() {
  const TextLine text = MeasureTextLine();
  float ph = text.line;
  // Leaves one unit above and one below the image, to match the least top distance in ImageRect.
  if (fImage) ph = std::max(ph, float(fImage->height) + 2);
  ApplyLimitFlags(text.row_width, ph, false);
}

bool UIFixedColorListItem::MakeDragImage(PBitmap* image, bool* owns_pixels, PPoint* offset,
                                         PPoint point) {
  if (!fImage || !image) return false;
  *image = PBitmap::PBitmapView(*fImage);
  // The result refers to the row's own pixels, so the caller must not free them and must not use
  // them after the row's image is gone.
  if (owns_pixels) *owns_pixels = false;
  PRect rect = ImageRect();
  if (offset) {
    // A press on the image keeps its place under the pointer: at (14, 9) on an image at (10, 5)
    // the offset is (4, 4). A press elsewhere in the row takes the image's centre.
    if (rect.Contains(point))
      *offset = PPoint(point.x - rect.left, point.y - rect.top);
    else
      *offset =
          PPoint(std::floor(float(fImage->width) * 0.5f), std::floor(float(fImage->height) * 0.5f));
  }
  return true;
}

// --- UITextViewListItem ---

UITextViewListItem::UITextViewListItem(const char* text, UIView* view)
    : UIOwnedTextListItem(text, nullptr, 0xff000000, kRowMinWidthFromText | kRowMinHeightFromText),
      fView(view) {
  if (view) {
    AddChild(view, -1);
    view->ComputePreferredSize();
    float w = 0, h = 0;
    view->GetPreferredSize(&w, &h);
    view->ResizeTo(w, h, false);
  }
}

void UITextViewListItem::SetColors(int32_t text, int32_t selected_text, int32_t background,
                                   int32_t selected_background) {
  fTextColor = text;
  fSelectedTextColor = selected_text;
  fBackgroundColor = background;
  fSelectedBackgroundColor = selected_background;
}

float UITextViewListItem::MinimumWidth() const {
  float w, h;
  TextSize(&OwnText(), &w, &h);
  // Room for the text and two line heights plus 10; Draw uses one of those line heights as the
  // view's column. The indent is not included.
  return w + 2 * PFontManager::LineHeight(nullptr, nullptr) + 10;
}

void UITextViewListItem::Draw(PBitmap& canvas) {
  PRect r = RowRect();
  PRect visible;
  if (!FrameInList(&visible)) return;
  ClipScope clip(canvas, visible);
  float s = PFontManager::LineHeight(nullptr, nullptr);
  // The view gets a column one line height wide before the text. With an indent of 10 and a line
  // of 20 the view stands at 10 and the text at 30; without a view the text moves back to 10.
  float x = Indent() + (fView ? s : 0);
  const PPoint origin = Origin();
  if (fView) fView->MoveTo(PPoint(r.left + x - s, r.top), false);
  uint32_t background = Resolve(IsSelected() ? fSelectedBackgroundColor : fBackgroundColor);
  if (background != 0) FillRect(canvas, r, 0, background);
  OwnText().SetColor(Resolve(IsSelected() ? fSelectedTextColor : fTextColor));
  OwnText().Draw(canvas, PPoint(origin.x + x, origin.y + TextOffset()));
  PRect copy = r;
  DrawExpander(canvas, &copy);
}

void UITextViewListItem::ComputePreferredSize() {
  const TextLine text = MeasureTextLine();
  float baseline = 0;
  float s = PFontManager::LineHeight(&baseline, nullptr);
  float ph = std::max(text.line, s);
  // Replaces the offset that MeasureTextLine has just set, so it has to come after that call.
  SetTextOffset(baseline);
  ApplyLimitFlags(text.row_width, ph, false);
}
