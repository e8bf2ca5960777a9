// The text-edit overlay and the window's text-entry operations.

#include "ui/window/UINativeEdit.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/app/PClock.h"
#include "framework/app/PMessage.h"
#include "framework/app/PThread.h"
#include "graphics/raster/Blits.h"
#include "graphics/text/PFont.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/Utf8.h"
#include "platform/display/Clipboard.h"
#include "platform/display/TextInput.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UISDLWindow.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

// The colours carry their alpha in the top byte: 0xff leaves the box and its text fully opaque
// over the window's drawing.
constexpr uint32_t kBackground = 0xffffffff;
constexpr uint32_t kBorder = 0xff7a7a7a;
constexpr uint32_t kTextColor = 0xff000000;
constexpr uint32_t kSelection = 0xff3390ff;
constexpr uint32_t kSelectedText = 0xffffffff;
constexpr int32_t kMargin = 3;  // text inset from the frame's left and right

// A byte that is not part of a well-formed character is kept as the lone
// low surrogate U+DC00 + byte (valid UTF-8 never gives one), so a name that
// is not UTF-8 comes back byte for byte from the parts the user left alone.
constexpr char16_t kEscapedByte = 0xDC00;

// How a single-line edit shows a newline (one unit, so positions hold).
constexpr char16_t kNewlineSign = 0x2424;

// Only bytes from 0x80 up can be malformed, so escapes fill U+DC80 to U+DCFF: byte 0xE9 is kept as
// U+DCE9. The second half of a real surrogate pair can fall in the same range, so ToUtf8 looks for
// a pair before it asks this.
bool IsEscapedByte(char16_t c) {
  return c >= kEscapedByte + 0x80 && c <= kEscapedByte + 0xFF;
}

// Turns UTF-8 into the UTF-16 units the edit counts positions in. A null pointer gives an empty
// string, and decoding stops at the terminating zero.
std::u16string ToUtf16(const char* text) {
  std::u16string out;
  if (!text) return out;
  const char* cursor = text;
  for (;;) {
    const char* before = cursor;
    int32_t code = Utf8Decode(&cursor);
    if (code == 0) break;
    // The number of bytes consumed tells the two cases apart: a genuine U+FFFD in the text takes
    // three bytes, a malformed byte just one.
    if (code == kReplacementCharacter && cursor - before == 1) {
      // One byte taken for a whole replacement character: a byte that is not UTF-8.
      out.push_back(char16_t(kEscapedByte + static_cast<unsigned char>(*before)));
    } else if (code >= 0x10000) {
      // Splits a character beyond U+FFFF into a surrogate pair. U+1F600 leaves 0xF600, whose top
      // bits 0x3D give 0xD83D and whose low ten bits 0x200 give 0xDE00.
      code -= 0x10000;
      out.push_back(char16_t(0xD800 + (code >> 10)));
      out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
    } else {
      out.push_back(char16_t(code));
    }
  }
  return out;
}

// Writes one code point as one to four bytes, six bits in each byte after the first: U+20AC
// becomes E2 82 AC. The value isn't checked, so callers must pass a code point and not half of a
// surrogate pair.
void AppendUtf8(std::string& out, int32_t code) {
  if (code < 0x80) {
    out.push_back(char(code));
  } else if (code < 0x800) {
    out.push_back(char(0xC0 | (code >> 6)));
    out.push_back(char(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(char(0xE0 | (code >> 12)));
    out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(char(0x80 | (code & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (code >> 18)));
    out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(char(0x80 | (code & 0x3F)));
  }
}

// The first unit of a surrogate pair; IsLow tests for the second. A low unit without a high one
// before it is either an escaped byte or a stray half.
bool IsHigh(char16_t c) {
  return c >= 0xD800 && c < 0xDC00;
}
bool IsLow(char16_t c) {
  return c >= 0xDC00 && c < 0xE000;
}

enum class Shown { kBytes, kReplaced };

// kBytes gives escaped bytes back (the text the edit answers); kReplaced
// shows them as U+FFFD (drawing, measuring, the clipboard).
std::string ToUtf8(const std::u16string& text, size_t from, size_t to,
                   Shown shown = Shown::kReplaced) {
  std::string out;
  // An end past the text is cut back, and a start at or past the end gives an empty string.
  to = std::min(to, text.size());
  for (size_t i = from; i < to; i++) {
    const char16_t c = text[i];
    // The pair has to lie wholly inside the range. A range that ends between its halves gives
    // U+FFFD for the half it holds.
    if (IsHigh(c) && i + 1 < to && IsLow(text[i + 1])) {
      // Reverses the split made in ToUtf16: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600.
      AppendUtf8(out, 0x10000 + ((int32_t(c) - 0xD800) << 10) + (int32_t(text[i + 1]) - 0xDC00));
      i++;
    } else if (IsEscapedByte(c) && shown == Shown::kBytes) {
      out.push_back(char(c - kEscapedByte));
    } else if (IsHigh(c) || IsLow(c)) {
      AppendUtf8(out, kReplacementCharacter);
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

// Decides how far a double click reaches. Whatever is not listed counts as part of a word, so
// letters of other scripts, escaped bytes and brackets do too.
bool IsWordCharacter(char16_t c) {
  return c != ' ' && c != '\t' && c != '\n' && c != '.' && c != ',' && c != '/' && c != '-' &&
         c != '_';
}

// One pair of functions serves all edits in the process. The platform's clipboard is the default,
// and SetClipboard puts another pair in its place.
UINativeEdit::Clipboard& ClipboardFunctions() {
  static UINativeEdit::Clipboard clipboard{
      [](const std::string& text) { return platform::SetClipboardText(text.c_str()); },
      [] { return platform::GetClipboardText(); }};
  return clipboard;
}

// Guards the platform text-input calls, which are made only on the thread recorded as the main
// one.
bool OnMainThread() {
  return CurrentThreadId() == UIMainThreadId();
}

}  // namespace

void UINativeEdit::SetClipboard(Clipboard clipboard) {
  // Either function may be left empty: KeyDown tests each one before it calls it.
  ClipboardFunctions() = std::move(clipboard);
}

int32_t UINativeEdit::CharacterHeightFrom(bool has_font, float font_size,
                                          float default_text_height) {
  // The size may be negative, so its magnitude counts: both 12 and -12 give 14.4, rounded down to
  // 14. Without a font the default text height is used, less one: 17.6 gives 16.
  if (has_font) return int32_t(std::floor(std::fabs(font_size) * 1.2f));
  return int32_t(std::floor(default_text_height)) - 1;
}

int32_t UINativeEdit::CharacterHeightFor(PFont* font) {
  if (font) return CharacterHeightFrom(true, font->Size(), 0);
  return CharacterHeightFrom(false, 0, PFontManager::TextHeight(nullptr));
}

UINativeEdit::UINativeEdit(const PRect& frame, const char* text, int32_t buffer_size, int32_t flags,
                           DoneCallback done, ChangeCallback change, void* user_data)
    : fFrame(frame), fDone(done), fChange(change), fFlags(flags), fUserData(user_data) {
  // The capacity is at least 256 and grows to hold the initial text. With a buffer size of 100 and
  // 200 bytes of text, 402 are needed and 402 is taken. The sum is done in 64 bits so that
  // doubling a long length cannot overflow before it is capped.
  fCapacity = std::max(256, buffer_size);
  if (text) {
    const int64_t needed = 2 * int64_t(std::strlen(text)) + 2;
    if (needed > fCapacity) fCapacity = int32_t(std::min<int64_t>(needed, INT32_MAX));
    fText = ToUtf16(text);
    if (int32_t(fText.size()) > MaxCharacters()) fText.resize(size_t(MaxCharacters()));
  }
  // The caret starts behind the last character with nothing selected; CreateControl may still
  // select everything.
  fCaret = fAnchor = int32_t(fText.size());
  // Until CreateControl insets the box, Frame() answers with the frame as given.
  fPlaced = frame;
}

UINativeEdit::~UINativeEdit() {
  // Gives back the reference SetFont took and the one held on the face used for drawing.
  if (fFont) fFont->Release();
  if (fFace) fFace->Release();
}

void UINativeEdit::SetFont(PFont* font) {
  // Retained before the old one is released, so setting the same font again cannot drop its last
  // reference. CreateControl reads only the font's height from it, so it has to be set before Show
  // to have an effect.
  if (font) font->Retain();
  if (fFont) fFont->Release();
  fFont = font;
}

void UINativeEdit::Show(UIWindowBase* window, EscapeCallback escape, void* escape_data) {
  fEscape = escape;
  fEscapeData = escape_data;
  fWindow = window;
  if (window) {
    // Not waited for: the caller may hold the window's view lock, which the
    // main thread takes to draw.
    std::shared_ptr<UINativeEdit> self = shared_from_this();
    // The task holds a shared pointer, so the edit outlives its caller until the control is made.
    // This needs the edit to be owned by a shared_ptr already, or shared_from_this throws.
    window->RunOnMainThread([self] { self->CreateControl(); }, false);
  }
  // -1 stands while the edit is undecided; Done, Finish and Cancel set it to 0.
  fResult = -1;
  fCancelled = 0;
}

void UINativeEdit::ShowWithHandler(UIWindowBase* window, EscapeHandler handler) {
  // Stored before Show, since keys can arrive as soon as the control exists. The null escape data
  // passed on makes KeyDown choose this handler for Escape.
  fEscapeHandler = std::move(handler);
  Show(window, nullptr, nullptr);
}

platform::TextInputArea UINativeEdit::InputMethodArea(const PRect& placed, float scale) {
  // Turns canvas pixels into the window units SDL works in, the reverse of the scaling in
  // HandleEditEvent. The origin rounds down and the size up: at scale 2 a left of 11 and a width
  // of 101 give 5 and 51. A scale of zero or less counts as 1.
  if (scale <= 0) scale = 1;
  return {int(std::floor(placed.left / scale)), int(std::floor(placed.top / scale)),
          int(std::ceil(placed.Width() / scale)), int(std::ceil(placed.Height() / scale))};
}

void UINativeEdit::CreateControl() {
  {
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    // A close may overtake the creation queued by Show. The edit then never appears, and a second
    // creation does nothing.
    if (fShown || fCloseRequested) return;
    fFlags &= ~kCreating;
    PRect frame = fFrame;
    frame.bottom -= 1;
    // The box is put on whole pixels and made a little smaller than the frame. A frame from (10.5,
    // 20.5) to (110.5, 45.5) becomes (10, 20) to (109, 43). A tiny frame ends at zero size, not a
    // negative one.
    const float x = std::trunc(frame.left), y = std::trunc(frame.top);
    const float width = std::trunc(frame.Width()) - 1;
    const float height = std::trunc(frame.Height()) - 1;
    fPlaced = PRect(x, y, x + std::max(0.f, width), y + std::max(0.f, height));
    fCharacterHeight = CharacterHeightFor(fFont);
    if (fFace) fFace->Release();
    // The box draws with this face whatever font was set; that font decides only the height. The
    // height is kept at 1 or more, and the default font steps in when no such face is found.
    fFace = PFontManager::FontByName("Roboto", 0, -float(std::max(1, fCharacterHeight)), 0);
    if (!fFace) fFace = PFontManager::DefaultFont();
    if (fFlags & kSelectAllOnShow) {
      // The caret goes to the end and the anchor to the start, so the first character typed
      // replaces the whole text.
      fAnchor = 0;
      fCaret = int32_t(fText.size());
    }
    fShown = true;
  }
  if (OnMainThread()) {
    // The IME's candidate list goes under the box.
    UIWindowBase* window = fWindow.load();
    platform::StartTextInput(InputMethodArea(fPlaced, window ? window->PixelScale() : 1));
  }
  InvalidateOverlay();
}

void UINativeEdit::RequestClose() {
  {
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    if (fCloseRequested) return;
    // Set at once, before the control is really closed, so IsOpen() turns false for all threads
    // and further input is refused. A repeated request returns above.
    fCloseRequested = true;
  }
  // Without a window there is no main-thread queue to go through, so the edit closes on the
  // calling thread.
  UIWindowBase* window = fWindow.load();
  if (!window) {
    CloseControl();
    return;
  }
  std::shared_ptr<UINativeEdit> self = shared_from_this();
  // Not waited for, as in Show: the caller may hold a lock the main thread needs. The task keeps
  // the edit alive until it has run.
  window->RunOnMainThread([self] { self->CloseControl(); }, false);
}

void UINativeEdit::CloseControl() {
  PRect area;
  {
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    // Closing takes effect once. An edit closed before it was ever shown is only marked, with no
    // redraw and no change to text input.
    if (fClosed) return;
    fClosed = true;
    const bool was_shown = fShown;
    fShown = false;
    fPressed = false;
    if (!was_shown) return;
    area = fPlaced;
  }
  // Typed text keeps coming: the window's own keys (type-ahead) read it.
  if (OnMainThread()) platform::EndTextEdit();
  UIWindowBase* window = fWindow.load();
  // The overlay is drawn on top of the views, so they have to be redrawn to cover the place it
  // leaves.
  if (window && window->IsAlive()) window->InvalidateAll();
}

bool UINativeEdit::IsOpen() {
  std::lock_guard<std::recursive_mutex> guard(fMutex);
  return fShown && !fCloseRequested;
}

// Records the outcome and starts the close. The window passes false here for commits as well as
// cancels; whether the text is kept reaches its owner through the done function's second argument
// instead.
void UINativeEdit::Finish(bool accept) {
  fResult = 0;
  fCancelled = accept ? 0 : 1;
  RequestClose();
  if (UIWindowBase* window = fWindow.load()) SetCursorKind(0, window);
}

// Cuts the tie to a window that is going away. Later calls find a null window and skip their
// redraws, messages and cursor changes.
void UINativeEdit::WindowGone() {
  std::lock_guard<std::recursive_mutex> guard(fMutex);
  fWindow = nullptr;
}

void UINativeEdit::Cancel() {
  fResult = 0;
  fCancelled = 1;
  RequestClose();
  if (UIWindowBase* window = fWindow.load()) SetCursorKind(0, window);
}

// --- Text ---

PString UINativeEdit::BufferText() {
  std::lock_guard<std::recursive_mutex> guard(fMutex);
  // Escaped bytes are turned back into the original ones, so a name that is not valid UTF-8
  // survives an edit elsewhere in it.
  return PString(ToUtf8(fText, 0, fText.size(), Shown::kBytes).c_str());
}

// The final text is a copy kept apart from the buffer. The window stores one at each change and
// when it ends the edit, so it can still be read after the overlay has closed.
void UINativeEdit::SetFinalText(const PString& text) {
  std::lock_guard<std::recursive_mutex> guard(fMutex);
  fFinalText = text;
}

PString UINativeEdit::FinalText() {
  std::lock_guard<std::recursive_mutex> guard(fMutex);
  return fFinalText;
}

PRect UINativeEdit::Frame() {
  std::lock_guard<std::recursive_mutex> guard(fMutex);
  return fPlaced;
}

void UINativeEdit::GetSelection(int32_t* start, int32_t* end) {
  std::lock_guard<std::recursive_mutex> guard(fMutex);
  // Given in text order, whichever way the selection was made, and counted in UTF-16 units. Either
  // pointer may be null.
  if (start) *start = std::min(fAnchor, fCaret);
  if (end) *end = std::max(fAnchor, fCaret);
}

void UINativeEdit::Select(int32_t start, int32_t end) {
  {
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    const int32_t size = int32_t(fText.size());
    // Positions outside the text are clamped, and a negative end means the end of the text:
    // Select(0, -1) selects everything.
    fAnchor = std::clamp(start, 0, size);
    fCaret = end < 0 ? size : std::clamp(end, 0, size);
  }
  InvalidateOverlay();
}

PString UINativeEdit::CompositionText() {
  std::lock_guard<std::recursive_mutex> guard(fMutex);
  return PString(fComposition.c_str());
}

void UINativeEdit::ReadText() {
  // The overlay edits its buffer in place: the text is always read.
}

// The caller holds fMutex. Caret and anchor both end at the start of the gap, where InsertText
// then puts the new text.
void UINativeEdit::DeleteSelection() {
  const int32_t start = std::min(fAnchor, fCaret), end = std::max(fAnchor, fCaret);
  if (start == end) return;
  fText.erase(size_t(start), size_t(end - start));
  fAnchor = fCaret = start;
}

void UINativeEdit::InsertText(const std::u16string& text) {
  std::u16string insert;
  for (char16_t c : text) {
    // Dropping carriage returns makes a pasted "\r\n" a single newline. A single-line edit stops
    // at the first newline, so "a\nb" inserts just "a". Other control characters apart from the
    // tab are left out.
    if (c == '\r') continue;
    if (c == '\n' && (fFlags & kSingleLine)) break;
    if (c < 0x20 && c != '\n' && c != '\t') continue;
    insert.push_back(c);
  }
  DeleteSelection();
  // Measured after the selection is gone, so the text being replaced makes room for the new.
  const int32_t room = MaxCharacters() - int32_t(fText.size());
  if (room <= 0) return;
  if (int32_t(insert.size()) > room) {
    insert.resize(size_t(room));
    // The cut must not split a surrogate pair: with room for one unit, a character that needs two
    // is left out whole.
    if (!insert.empty() && IsHigh(insert.back())) insert.pop_back();
  }
  fText.insert(size_t(fCaret), insert);
  fCaret += int32_t(insert.size());
  fAnchor = fCaret;
}

void UINativeEdit::MoveCaret(int32_t position, bool extend) {
  // Moving without extending brings the anchor along, which drops the selection; extending leaves
  // it in place as the fixed end.
  fCaret = std::clamp(position, 0, int32_t(fText.size()));
  if (!extend) fAnchor = fCaret;
}

// A single-line edit has one line even when its text holds a newline (a
// file name may): the newline is drawn as a sign of its own.
int32_t UINativeEdit::LineStart(int32_t position) const {
  if (fFlags & kSingleLine) return 0;
  while (position > 0 && fText[size_t(position - 1)] != '\n') position--;
  return position;
}

int32_t UINativeEdit::LineEnd(int32_t position) const {
  const int32_t size = int32_t(fText.size());
  // The result is the index of the newline itself, or the text's size on the last line. The next
  // line therefore starts at the result plus one.
  if (fFlags & kSingleLine) return size;
  while (position < size && fText[size_t(position)] != '\n') position++;
  return position;
}

namespace {

// Steps over both halves of a surrogate pair at once, so the caret cannot stop inside a character.
// An escaped byte is a lone low unit and counts as one step.
int32_t PreviousPosition(const std::u16string& text, int32_t position) {
  if (position <= 0) return 0;
  position--;
  if (position > 0 && IsLow(text[size_t(position)]) && IsHigh(text[size_t(position - 1)]))
    position--;
  return position;
}

int32_t NextPosition(const std::u16string& text, int32_t position) {
  const int32_t size = int32_t(text.size());
  if (position >= size) return size;
  position++;
  if (position < size && IsLow(text[size_t(position)]) && IsHigh(text[size_t(position - 1)]))
    position++;
  return position;
}

}  // namespace

float UINativeEdit::TextWidth(int32_t from, int32_t to) {
  if (to <= from) return 0;
  // Measured from fText, which Draw swaps for the shown text meanwhile. Escaped bytes count as
  // U+FFFD here, the same sign that is drawn for them.
  const std::string text = ToUtf8(fText, size_t(from), size_t(to));
  int32_t width = 0;
  PFontManager::MeasureString(text.c_str(), int32_t(text.size()), fFace, &width, nullptr);
  return float(width);
}

namespace {

// Draws one line of text with its box's top-left corner at (x, y).
void DrawLine(PBitmap& canvas, PFont* face, const std::string& text, float x, float y, float height,
              uint32_t color) {
  if (text.empty()) return;
  int32_t width = 0;
  PFontManager::MeasureString(text.c_str(), int32_t(text.size()), face, &width, nullptr);
  // The text's box is as wide as its measured width, and at least one pixel each way.
  PFontManager::DrawString(text.c_str(), int32_t(text.size()), face, std::max(1, width),
                           std::max(1, int32_t(std::ceil(height))), color, canvas, x, y);
}

// The line metrics of a face: line height and the offset of the text's top.
float LineMetrics(PFont* face, float* baseline) {
  float line = PFontManager::LineHeight(baseline, face);
  // PositionAt divides by this height, so it must not be zero.
  if (line <= 0) line = 1;
  return line;
}

}  // namespace

PPoint UINativeEdit::CaretPoint(int32_t position) {
  // Left end of the caret at `position`, relative to the text origin.
  const int32_t start = LineStart(position);
  // The lines before the caret's are counted by their newlines. In "ab\ncd", position 4 has its
  // line start at 3 and one newline before it: x is the width of "c", y one line height. In a
  // single-line edit the start is 0, so y stays 0.
  int32_t line = 0;
  for (int32_t i = 0; i < start; i++)
    if (fText[size_t(i)] == '\n') line++;
  const float height = LineMetrics(fFace, nullptr);
  return PPoint(TextWidth(start, position), float(line) * height);
}

int32_t UINativeEdit::PositionAt(PPoint point) {
  const float height = LineMetrics(fFace, nullptr);
  const bool single = (fFlags & kSingleLine) != 0;
  // The origin worked out here has to match the one Draw uses, scrolling and centring included, or
  // clicks land beside the character they point at.
  float text_top = fPlaced.top + 1 - fScrollY;
  if (single) text_top = fPlaced.top + std::floor((fPlaced.Height() - height) / 2);
  int32_t line = int32_t(std::floor((point.y - text_top) / height));
  if (single || line < 0) line = 0;
  // The line's range.
  int32_t start = 0;
  for (int32_t i = 0; i < line; i++) {
    const int32_t end = LineEnd(start);
    // There are no more lines, so a click below the text lands on the last one.
    if (end >= int32_t(fText.size())) break;
    start = end + 1;
  }
  const int32_t end = LineEnd(start);
  float origin = fPlaced.left + kMargin - fScrollX;
  if (single && (fFlags & kCentred)) {
    const float width = TextWidth(0, int32_t(fText.size()));
    const float inner = fPlaced.Width() - 2 * kMargin;
    if (width < inner) origin = fPlaced.left + kMargin + std::floor((inner - width) / 2);
  }
  const float x = point.x - origin;
  int32_t best = start;
  float previous = 0;
  for (int32_t i = start; i < end;) {
    const int32_t next = NextPosition(fText, i);
    const float width = TextWidth(start, next);
    // The boundary nearer to the click wins. With boundaries at 0, 8 and 18, a click at x = 5 is
    // past the midpoint 4 but before 13, so the caret goes after the first character. Past the
    // last midpoint the line's end is returned.
    if (x < (previous + width) / 2) return i;
    previous = width;
    best = next;
    i = next;
  }
  return best;
}

void UINativeEdit::InvalidateOverlay() {
  UIWindowBase* window = fWindow.load();
  if (window && window->IsAlive()) window->Invalidate(Frame(), 0, nullptr);
}

// --- Callbacks ---

void UINativeEdit::Changed(UIEditInput input) {
  ReadText();
  // The callback may end the edit, so callers that go on afterwards hold a shared pointer to it.
  if (fChange) fChange(this, input, fUserData);
}

void UINativeEdit::Done() {
  ReadText();
  fResult = 0;
  // For a window's own edit this leads through NativeEditDone to EndNativeTextEdit(true), which
  // also closes the overlay. A RequestClose that follows then finds the close already asked for;
  // it matters for edits whose callback does not close them.
  if (fDone) fDone(this, fUserData);
}

void UINativeEdit::PostShortcut(int32_t key, int32_t character, int32_t modifiers) {
  UIWindowBase* window = fWindow.load();
  if (!window || !window->IsAlive()) return;
  PMessage message(kKeyDownMessage);
  message.AddInt32("key", key);
  message.AddInt32("char", character);
  message.AddString("mappedchar", "");
  message.AddInt32("modifiers", modifiers);
  // Posted, not handled here: the window takes the key from its message queue like another key
  // press.
  window->PostMessage(message);
}

// --- Input ---

void UINativeEdit::KeyDown(int32_t key, int32_t character, int32_t modifiers) {
  if (!IsOpen()) return;
  // Keep the object for the whole call: the callbacks may close it.
  std::shared_ptr<UINativeEdit> self = shared_from_this();
  const bool ctrl = (modifiers & kModCtrl) != 0;
  const bool shift = (modifiers & kModShift) != 0;
  // Only Ctrl with A, C, V or X is handled by the edit. Any other key pressed with Ctrl, an arrow
  // included, goes this way.
  if (ctrl && key != 'A' && key != 'C' && key != 'V' && key != 'X') {
    // A shortcut ends the edit with the text typed so far, and the window
    // sees the key.
    Done();
    RequestClose();
    PostShortcut(key, character, modifiers);
    return;
  }
  // In a multi-line edit Return goes on to the switch below, where it falls to the default case.
  if (key == kKeyReturn && (fFlags & kSingleLine)) {
    if (fFlags & kSelectOnReturn) Select(0, -1);
    Done();
    RequestClose();
    return;
  }
  if (key == kKeyEscape) {
    fCancelled = 1;
    RequestClose();
    // The plain function is used only when it came with data; otherwise the handler set by
    // ShowWithHandler is told. For a window's edit the 0 reaches NativeEditEscape and means that
    // the text is not kept.
    if (fEscape && fEscapeData)
      fEscape(fEscapeData, 0);
    else if (fEscapeHandler)
      fEscapeHandler(false, this);
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    const int32_t size = int32_t(fText.size());
    const bool selection = fAnchor != fCaret;
    switch (key) {
      case 'A':
        // The letters act only with Ctrl. Without it they change nothing here, since the character
        // itself arrives through TextInput.
        if (ctrl) fAnchor = 0, fCaret = size;
        break;
      case 'C':
      case 'X':
        if (ctrl && selection) {
          const int32_t start = std::min(fAnchor, fCaret), end = std::max(fAnchor, fCaret);
          if (ClipboardFunctions().set)
            ClipboardFunctions().set(ToUtf8(fText, size_t(start), size_t(end)));
          if (key == 'X') DeleteSelection();
        }
        break;
      case 'V':
        if (ctrl && ClipboardFunctions().get) {
          const std::string pasted = ClipboardFunctions().get();
          InsertText(ToUtf16(pasted.c_str()));
        }
        break;
      case kKeyLeft:
        // With a selection, a plain arrow only collapses it to the end on that side; the caret
        // does not move a further character.
        if (selection && !shift)
          MoveCaret(std::min(fAnchor, fCaret), false);
        else
          MoveCaret(PreviousPosition(fText, fCaret), shift);
        break;
      case kKeyRight:
        if (selection && !shift)
          MoveCaret(std::max(fAnchor, fCaret), false);
        else
          MoveCaret(NextPosition(fText, fCaret), shift);
        break;
      case kKeyHome:
        MoveCaret((fFlags & kSingleLine) ? 0 : LineStart(fCaret), shift);
        break;
      case kKeyEnd:
        MoveCaret((fFlags & kSingleLine) ? size : LineEnd(fCaret), shift);
        break;
      case kKeyUp:
      case kKeyDown: {
        if (fFlags & kSingleLine) break;
        const int32_t start = LineStart(fCaret);
        // The column is counted in UTF-16 units, not pixels, so the caret may shift sideways
        // between lines of different characters.
        const int32_t column = fCaret - start;
        if (key == kKeyUp) {
          if (start == 0) break;
          const int32_t previous = LineStart(start - 1);
          // A shorter line stops the caret at its end. In "ab\ncdef" with the caret at 6, the
          // column is 3 and the line above ends at 2, so Up goes to 2.
          MoveCaret(std::min(previous + column, start - 1), shift);
        } else {
          const int32_t end = LineEnd(fCaret);
          if (end >= size) break;
          // The same limit downwards: in "abcd\nx" with the caret at 3, the column asks for 8 but
          // the next line ends at 6.
          MoveCaret(std::min(end + 1 + column, LineEnd(end + 1)), shift);
        }
        break;
      }
      case kKeyBackspace:
        if (selection)
          DeleteSelection();
        else if (fCaret > 0) {
          // Removes a whole character, both halves of a surrogate pair included.
          const int32_t previous = PreviousPosition(fText, fCaret);
          fText.erase(size_t(previous), size_t(fCaret - previous));
          fCaret = fAnchor = previous;
        }
        break;
      case kKeyDelete:
        if (selection)
          DeleteSelection();
        else if (fCaret < size) {
          const int32_t next = NextPosition(fText, fCaret);
          fText.erase(size_t(fCaret), size_t(next - fCaret));
        }
        break;
      default:
        // Tab and Return (multi-line) insert nothing; printable keys come
        // as text input.
        break;
    }
  }
  // The lock is released by now, and has to be: the change callback takes the window's fEditLock,
  // while EndNativeTextEdit takes fEditLock first and then fMutex through BufferText. Calling out
  // with fMutex held could deadlock the two.
  InvalidateOverlay();
  // Sent for each key that gets this far, even one that left the text alone, such as an arrow. The
  // true marks a key; TextInput sends a character with false.
  Changed(UIEditInput{key, true});
}

void UINativeEdit::TextInput(const char* text) {
  if (!IsOpen() || !text) return;
  std::shared_ptr<UINativeEdit> self = shared_from_this();
  const char* cursor = text;
  for (int32_t code; (code = Utf8Decode(&cursor)) != 0;) {
    {
      std::lock_guard<std::recursive_mutex> guard(fMutex);
      // The committed text takes the place of the composition shown until now.
      fComposition.clear();
      if (code == '\r' || code == '\n') {
        // A carriage return is never inserted.
      } else {
        std::string one;
        AppendUtf8(one, code);
        InsertText(ToUtf16(one.c_str()));
      }
    }
    // Reported for each character, not once for the string, and for a skipped line break too. The
    // callback may end the edit at any of them, and the rest of the string is then dropped.
    Changed(UIEditInput{code, false});
    if (!IsOpen()) break;
  }
  InvalidateOverlay();
}

void UINativeEdit::Composition(const char* text, int32_t cursor, int32_t length) {
  (void)length;
  if (!IsOpen()) return;
  {
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    // Kept apart from fText, so BufferText does not contain it; Draw shows it at the caret. Null
    // clears it.
    fComposition = text ? text : "";
    fCompositionCursor = cursor;
  }
  InvalidateOverlay();
}

void UINativeEdit::MouseDown(PPoint point, int32_t clicks, int32_t modifiers) {
  if (!IsOpen()) return;
  {
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    fComposition.clear();
    const int32_t position = PositionAt(point);
    fPressed = true;
    // Three clicks or more select the whole text, even in a multi-line edit.
    if (clicks >= 3) {
      fAnchor = 0;
      fCaret = int32_t(fText.size());
    } else if (clicks == 2) {
      // Grows both ways from the click to the nearest separators: in "file-name.txt" a click at 7
      // selects 5 to 9, "name". Between two separators nothing is selected.
      int32_t start = position, end = position;
      while (start > 0 && IsWordCharacter(fText[size_t(start - 1)])) start--;
      while (end < int32_t(fText.size()) && IsWordCharacter(fText[size_t(end)])) end++;
      fAnchor = start;
      fCaret = end;
    } else {
      MoveCaret(position, (modifiers & kModShift) != 0);
    }
  }
  InvalidateOverlay();
}

void UINativeEdit::MouseMoved(PPoint point) {
  {
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    // Only a press that began inside the box drags a selection, and closing the control ends the
    // drag.
    if (!fPressed || !fShown) return;
    MoveCaret(PositionAt(point), true);
  }
  InvalidateOverlay();
}

void UINativeEdit::MouseUp(PPoint point) {
  std::lock_guard<std::recursive_mutex> guard(fMutex);
  fPressed = false;
}

void UINativeEdit::FocusLost() {
  // Losing the focus commits the text. An edit already closing is left alone, so a focus loss that
  // follows its own commit does not report it twice.
  if (!IsOpen()) return;
  std::shared_ptr<UINativeEdit> self = shared_from_this();
  {
    std::lock_guard<std::recursive_mutex> guard(fMutex);
    fPressed = false;
    fComposition.clear();
  }
  Done();
}

// --- Drawing ---

void UINativeEdit::Draw(PBitmap& canvas, const PRect& clip) {
  std::lock_guard<std::recursive_mutex> guard(fMutex);
  if (!fShown || !fFace) return;
  const PRect box = fPlaced;
  const PRect area = clip.Intersection(box);
  if (!area.IsValid() || area.Width() <= 0 || area.Height() <= 0) return;
  PLock& freetype = PFontManager::FreeTypeLock();
  // Leaves the canvas untouched while the FreeType lock is bound elsewhere. This comes before the
  // clip is narrowed, so there is nothing to restore.
  if (freetype.IsBoundElsewhere()) return;
  // The canvas bounds serve as the clip from here on. An exit added below must put them back,
  // along with the FreeType lock and fText.
  const PRect saved = canvas.bounds;
  canvas.bounds = saved.Intersection(area);
  FillRect(canvas, box, 0, kBackground);
  StrokeRect(canvas, box, 0, kBorder);

  const PRect inner(box.left + kMargin, box.top + 1, box.right - kMargin, box.bottom - 1);
  canvas.bounds = canvas.bounds.Intersection(inner);
  freetype.Lock();
  float baseline = 0;
  const float line_height = LineMetrics(fFace, &baseline);
  const bool single = (fFlags & kSingleLine) != 0;

  // What is shown: the text with the IME's composition at the caret.
  std::u16string shown = fText;
  if (single) {
    // Control characters are replaced one unit for one, so caret and selection positions still fit
    // the shown text.
    for (char16_t& c : shown)
      if (c < 0x20 || c == 0x7F) c = c == '\n' ? kNewlineSign : char16_t(kReplacementCharacter);
  }
  const std::u16string composition = ToUtf16(fComposition.c_str());
  int32_t sel_start = std::min(fAnchor, fCaret), sel_end = std::max(fAnchor, fCaret);
  int32_t caret = fCaret;
  if (!composition.empty()) {
    shown.insert(size_t(fCaret), composition);
    // No selection is shown during a composition. The two ends stay equal, which lets the caret be
    // drawn below.
    sel_start = sel_end = -1;
  }
  const std::u16string saved_text = fText;
  // LineStart, LineEnd, CaretPoint and TextWidth all work on fText. The swap is not seen by other
  // threads because fMutex is held until the text is back.
  fText = shown;  // measuring below reads fText
  const int32_t composition_end = caret + int32_t(composition.size());
  if (!composition.empty()) {
    // The cursor comes from the input method and may lie outside the composition, so it is clamped
    // before it moves the caret.
    const int32_t inside = std::clamp(fCompositionCursor, 0, int32_t(composition.size()));
    caret += inside;
  }

  // Scrolling keeps the caret visible.
  const PPoint caret_point = CaretPoint(caret);
  const float inner_width = inner.Width();
  // Scrolls just far enough. With an inner width of 100 and the caret at 130, the scroll becomes
  // 31 and the caret sits at 99, the last pixel inside.
  if (caret_point.x - fScrollX > inner_width - 1) fScrollX = caret_point.x - inner_width + 1;
  if (caret_point.x - fScrollX < 0) fScrollX = caret_point.x;
  float top = inner.top - fScrollY;
  if (single) {
    fScrollY = 0;
    top = box.top + std::floor((box.Height() - line_height) / 2);
  } else {
    if (caret_point.y + line_height - fScrollY > inner.Height())
      fScrollY = caret_point.y + line_height - inner.Height();
    if (caret_point.y - fScrollY < 0) fScrollY = caret_point.y;
    top = inner.top - fScrollY;
  }
  float origin_x = inner.left - fScrollX;
  if (single && (fFlags & kCentred)) {
    const float width = TextWidth(0, int32_t(shown.size()));
    if (width < inner_width) {
      // Centred text fits the box, so an offset left from longer text is dropped. Text too wide to
      // fit is drawn from the left and scrolls instead.
      fScrollX = 0;
      origin_x = inner.left + std::floor((inner_width - width) / 2);
    }
  }

  const PRect text_clip = canvas.bounds;
  int32_t start = 0;
  // Reaching the size itself still gives a pass, so empty text or a last line after a newline has
  // a line to draw the caret on.
  for (int32_t line = 0; start <= int32_t(shown.size()); line++) {
    const int32_t end = LineEnd(start);
    const float y = top + float(line) * line_height;
    if (y + line_height >= inner.top && y <= inner.bottom) {
      const std::string utf8 = ToUtf8(shown, size_t(start), size_t(end));
      DrawLine(canvas, fFace, utf8, origin_x, y + baseline, line_height, kTextColor);
      // The selection: a band with the text drawn again in its colour.
      const int32_t a = std::max(sel_start, start), b = std::min(sel_end, end);
      // True when the selection runs on past this line's newline. In "ab\ncd" with 1 to 4
      // selected, the first line has it and the second does not. It gives an empty line inside the
      // selection a band as well.
      const bool line_break =
          sel_start >= 0 && sel_start <= end && sel_end > end && end < int32_t(shown.size());
      const bool band = sel_start >= 0 && (a < b || line_break);
      if (band) {
        float left = origin_x + TextWidth(start, a);
        float right = origin_x + TextWidth(start, b);
        if (sel_end > end) right += 4;  // the selected line break
        const PRect selected(left, y, right, y + line_height);
        FillRect(canvas, selected, 0, kSelection);
        // Clipped to the band, the same line is drawn over itself at the same place, so a glyph
        // that crosses the band's edge changes colour exactly there.
        canvas.bounds = text_clip.Intersection(selected);
        if (canvas.bounds.IsValid())
          DrawLine(canvas, fFace, utf8, origin_x, y + baseline, line_height, kSelectedText);
        canvas.bounds = text_clip;
      }
      // The composition is underlined.
      if (!composition.empty() && fCaret >= start && fCaret <= end) {
        const float left = origin_x + TextWidth(start, fCaret);
        const float right = origin_x + TextWidth(start, composition_end);
        FillRect(canvas, PRect(left, y + line_height - 2, right, y + line_height - 1), 0,
                 kTextColor);
      }
      // The caret, when nothing is selected.
      if (sel_start == sel_end && caret >= start && caret <= end) {
        const float x = std::floor(origin_x + TextWidth(start, caret));
        FillRect(canvas, PRect(x, y + 1, x + 1, y + line_height - 1), 0, kTextColor);
      }
    }
    if (end >= int32_t(shown.size())) break;
    start = end + 1;
  }
  // The real text goes back before fMutex is released; otherwise the composition and the
  // replacement signs would become part of it.
  fText = saved_text;
  freetype.Unlock();
  canvas.bounds = saved;
}

// --- The window's text entry ---

std::shared_ptr<UINativeEdit> UIWindowBase::BeginNativeTextEdit(
    const PRect& frame, const char* text, EditDoneFunction done, EditChangeFunction change,
    uint8_t select, PFont* font, uint8_t centred, int32_t flags) {
  // The edit state is 0 with none open, 1 while one is open and 2 while one is ending. An open
  // edit is committed first; an ending under way is given up to 200 steps of 10 ms, two seconds in
  // all.
  if (fEditState.load() == 1) EndNativeTextEdit(true);
  for (int32_t step = 0; step < 200 && fEditState.load() == 2; step++) SnoozeMicroseconds(10000);
  int32_t edit_flags = flags;
  // Single-line edits always start with their text selected.
  if (flags & UINativeEdit::kSingleLine) edit_flags |= UINativeEdit::kSelectAllOnShow;
  if (select) edit_flags |= UINativeEdit::kCreating;
  if (centred) edit_flags |= UINativeEdit::kCentred;
  auto edit = std::make_shared<UINativeEdit>(frame, text, 4095, edit_flags, &NativeEditDone,
                                             &NativeEditChanged, this);
  if (font) edit->SetFont(font);
  {
    // The overlay is made current before it is shown, because NativeEditDone accepts only the
    // current one. The new generation number lets a press queued earlier recognise that this is
    // not the edit it was meant to end.
    PAutoLock hold(fEditLock);
    fEditDone = std::move(done);
    fEditChange = std::move(change);
    fEditOverlay = edit;
    fEditGeneration++;
  }
  edit->Show(this, &NativeEditEscape, this);
  fEditState.store(1);
  return edit;
}

int64_t UIWindowBase::NativeEditGeneration() {
  PAutoLock hold(fEditLock);
  return fEditGeneration;
}

void UIWindowBase::EndNativeTextEditOf(int64_t generation, bool commit) {
  {
    PAutoLock hold(fEditLock);
    // The press belonged to an earlier edit, or none is open: an edit opened since then stays.
    if (generation != fEditGeneration || !fEditOverlay) return;
  }
  EndNativeTextEdit(commit);
}

void UIWindowBase::EndNativeTextEdit(bool commit) {
  if (fEditState.load() != 0) NativeEditEnding(commit);
  int32_t open = 1;
  // Only one thread can move the state from 1 to 2, so a click on the looper and a Return on the
  // main thread cannot both report the same edit.
  if (fEditState.compare_exchange_strong(open, 2)) {
    std::shared_ptr<UINativeEdit> edit;
    EditDoneFunction done;
    PString text;
    {
      PAutoLock hold(fEditLock);
      edit = std::move(fEditOverlay);
      fEditOverlay.reset();
      done = fEditDone;
      if (edit) {
        // The text is taken before the overlay closes, and the done function is copied so that it
        // can be called with no lock held.
        text = edit->BufferText();
        edit->SetFinalText(text);
      }
    }
    // Closed outside the edit lock: the closing may redraw the window, which
    // takes the view lock (taken before the edit lock elsewhere).
    if (edit) edit->Finish(false);
    // Back to 0 before the callback, so the done function may open the next edit at once; at 2,
    // BeginNativeTextEdit would wait for its full two seconds.
    fEditState.store(0);
    if (done) done(text, commit);
    return;
  }
  // With the state at 0 an overlay may still be in place. It is closed without calling the done
  // function.
  if (fEditState.load() == 0) {
    std::shared_ptr<UINativeEdit> edit;
    {
      PAutoLock hold(fEditLock);
      edit = std::move(fEditOverlay);
      fEditOverlay.reset();
    }
    if (edit) edit->Finish(false);
  }
}

void UIWindowBase::CancelNativeTextEdit() {
  // State 2 marks the edit as ending while the overlay is taken away. Unlike EndNativeTextEdit,
  // this never calls the done function.
  fEditState.store(2);
  std::shared_ptr<UINativeEdit> edit;
  {
    PAutoLock hold(fEditLock);
    edit = std::move(fEditOverlay);
    fEditOverlay.reset();
  }
  if (edit) edit->Cancel();
  fEditState.store(0);
}

PString UIWindowBase::NativeEditText() {
  PAutoLock hold(fEditLock);
  // Empty unless an edit is open, so during an ending the text comes from the done function.
  if (fEditState.load() != 1 || !fEditOverlay) return PString("");
  PString text = fEditOverlay->BufferText();
  fEditOverlay->SetFinalText(text);
  return text;
}

std::shared_ptr<UINativeEdit> UIWindowBase::NativeEditControl() {
  PAutoLock hold(fEditLock);
  // The caller shares ownership, so the overlay stays valid for it even if the window drops it in
  // the meantime.
  return fEditOverlay;
}

PRect UIWindowBase::NativeEditFrame() {
  PAutoLock hold(fEditLock);
  if (fEditState.load() != 1 || !fEditOverlay) return PRect(0, 0, 0, 0);
  return fEditOverlay->Frame();
}

void UIWindowBase::NativeEditDone(UINativeEdit* edit, void* window) {
  auto* self = static_cast<UIWindowBase*>(window);
  bool current = false;
  {
    PAutoLock hold(self->fEditLock);
    // An edit that has been replaced may still report. Comparing it with the current overlay keeps
    // it from ending its successor.
    current = self->fEditOverlay.get() == edit;
  }
  if (current)
    self->EndNativeTextEdit(true);
  else
    fprintf(stderr, "Warning: text_editing_ftc!=object\n");
}

void UIWindowBase::NativeEditChanged(UINativeEdit* edit, UIEditInput input, void* window) {
  auto* self = static_cast<UIWindowBase*>(window);
  PString text = edit->BufferText();
  edit->SetFinalText(text);
  EditChangeFunction change;
  {
    PAutoLock hold(self->fEditLock);
    // Copied under the lock and called after it, so the change function may itself begin or end an
    // edit. A change that arrives once the edit is ending is dropped.
    change = self->fEditChange;
  }
  if (self->fEditState.load() == 1 && change) change(text, input);
}

bool UIWindowBase::NativeEditEscape(void* window, int32_t value) {
  static_cast<UIWindowBase*>(window)->EndNativeTextEdit(value != 0);
  return true;
}

void UIWindowBase::DrawNativeEdit(PBitmap& canvas, const PRect& rect) {
  std::shared_ptr<UINativeEdit> edit;
  {
    PAutoLock hold(fEditLock);
    edit = fEditOverlay;
  }
  // Drawn from a shared copy outside fEditLock: an ending on another thread can take the overlay
  // away without waiting for the drawing or destroying it midway.
  if (edit) edit->Draw(canvas, rect);
}

// --- SDL ---

bool HandleEditEvent(UISDLWindow* window, const SDL_Event& event) {
  // True means that the edit used up the event; false lets the window handle it as well.
  if (window->NativeEditState() == 0) return false;
  std::shared_ptr<UINativeEdit> edit = window->NativeEditControl();
  // SDL gives the pointer in window units and the overlay works in pixels: at scale 2 a click at
  // 40 is at 80.
  const float scale = window->PixelScale();
  switch (event.type) {
    case SDL_KEYDOWN: {
      // The keys belong to the overlay while it is open or closing.
      const int32_t key = TranslateKeyCode(event.key.keysym.sym);
      // Keys without a translation are not passed on, yet they are still used up, so the window
      // does not act on them during an edit.
      if (edit && key != 0)
        edit->KeyDown(key, KeyCharacter(event.key.keysym.sym),
                      ModifierMaskFromSDL(event.key.keysym.mod));
      return true;
    }
    case SDL_TEXTINPUT:
      if (edit) edit->TextInput(event.text.text);
      return true;
    case SDL_TEXTEDITING:
      if (edit) edit->Composition(event.edit.text, event.edit.start, event.edit.length);
      return true;
    case SDL_MOUSEBUTTONDOWN: {
      if (!edit) return false;
      const PPoint point(float(event.button.x) * scale, float(event.button.y) * scale);
      if (edit->Frame().Contains(point)) {
        edit->MouseDown(point, event.button.clicks, GetModifierKeys());
        return true;
      }
      edit->FocusLost();  // a click elsewhere commits; the click goes on
      return false;
    }
    case SDL_MOUSEMOTION:
      // The pointer belongs to the edit only while a press that began in its box is held;
      // otherwise the window routes the move.
      if (!edit || !edit->IsPressed()) return false;
      edit->MouseMoved(PPoint(float(event.motion.x) * scale, float(event.motion.y) * scale));
      return true;
    case SDL_MOUSEBUTTONUP:
      if (!edit || !edit->IsPressed()) return false;
      edit->MouseUp(PPoint(float(event.button.x) * scale, float(event.button.y) * scale));
      return true;
    case SDL_WINDOWEVENT:
      // Hiding the window commits just as losing the focus does. The event still goes on to the
      // window.
      if (edit && (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST ||
                   event.window.event == SDL_WINDOWEVENT_HIDDEN))
        edit->FocusLost();
      return false;
    default:
      return false;
  }
}
