/*
 * Runs a drop-down field from its labels to the choice made in its menu. Label text is handled by
 * character: a shared UTF-8 check finds where characters start, so that cutting, shortening and
 * repairing never split a valid one. The field flags decide how a label is built from the menu's
 * marked or leading items. A press opens the menu, waits for a choice, updates marks and label
 * under the control lock, and then releases it before passing the choice on. The field owns its
 * menu and holds one from construction on, so the methods use it without a null test.
 */
#include <cstring>

#include "framework/app/PMessage.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/controls/UIMenuFields.h"
#include "ui/menu/UIMenu.h"
#include "ui/window/UIWindowBase.h"

namespace {

// The length of the valid UTF-8 sequence at `p` (at most `left` bytes), or
// 0 when the byte there does not begin one.
int32_t Utf8SequenceLength(const uint8_t* p, int32_t left) {
  const uint8_t b = p[0];
  int32_t n;
  uint32_t min;
  if (b < 0x80) return 1;
  // The bytes 0xc0, 0xc1 and those above 0xf4 cannot begin a valid sequence, and `min` is the
  // lowest code that needs n bytes.
  if (b >= 0xc2 && b <= 0xdf)
    n = 2, min = 0x80;
  else if (b >= 0xe0 && b <= 0xef)
    n = 3, min = 0x800;
  else if (b >= 0xf0 && b <= 0xf4)
    n = 4, min = 0x10000;
  else
    return 0;
  if (n > left) return 0;
  // Keeps the payload bits of the first byte: for n = 3 the mask is 0x0f, so E2 82 AC builds up as
  // 0x2, 0x82, 0x20ac.
  uint32_t code = b & (0x7f >> n);
  for (int32_t i = 1; i < n; i++) {
    if ((p[i] & 0xc0) != 0x80) return 0;
    code = (code << 6) | (p[i] & 0x3f);
  }
  // Refuses codes written longer than needed, such as E0 80 80, as well as surrogates and codes
  // beyond Unicode's end.
  if (code < min || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return 0;
  return n;
}

// Offsets of the character starts of a text (invalid bytes count as one
// character each), with the text's length last.
std::vector<int32_t> CharacterStarts(const char* text) {
  std::vector<int32_t> starts;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  const int32_t length = int32_t(std::strlen(text));
  for (int32_t i = 0; i < length;) {
    starts.push_back(i);
    const int32_t n = Utf8SequenceLength(p + i, length - i);
    i += n > 0 ? n : 1;
  }
  starts.push_back(length);
  return starts;
}

// Cuts a text to at most `limit` bytes, between characters.
void CutAtCharacter(PString& text, int32_t limit) {
  if (text.Length() <= limit) return;
  const std::vector<int32_t> starts = CharacterStarts(text.Text());
  int32_t cut = 0;
  // Keeps the last character start that fits. The text's length, last in the list, is over the
  // limit here, so it is never chosen.
  for (int32_t s : starts)
    if (s <= limit) cut = s;
  // The cut goes through a copy because the source bytes belong to `text` itself.
  PString copy;
  copy.SetToLength(text.Text(), cut);
  text = copy;
}

int32_t MeasureWidth(PFont* font, const char* text, int32_t length) {
  int32_t width = 0, height = 0;
  PFontManager::MeasureString(text, length, font, &width, &height);
  return width;
}

}  // namespace

UIMenuField::UIMenuField(UIMenu* menu, uint32_t field_flags) : UIButton(nullptr, nullptr, nullptr) {
  // Takes ownership of the menu and puts an empty one in place of null.
  fMenu.reset(menu ? menu : new UIMenu());
  ClearSizeRules();
  SetBehavior((field_flags & kMenuFieldBoxSpansFrame) ? 0x600 : 0x200);
  SetKind(kButtonKindMenuField);
  SetFlags(Flags() | kViewWidthFollowsContent | kViewHeightFollowsContent);
  // The field shows item labels, which the menu draws as plain text (they
  // are often names).
  SetPlainLabel(true);
  fFieldFlags = field_flags | kMenuFieldAlways;
}

UIMenuField::UIMenuField(const char* caption, const char* label, float min_caption_width,
                         UIMenu* menu, uint32_t field_flags, ItemFunction&& function)
    : UIMenuField(menu, field_flags) {
  // Must be noted from the argument: after the delegated constructor fMenu is set either way, and
  // a fresh empty menu has no label to take.
  const bool given = menu != nullptr;
  item_function = std::move(function);
  // A moved-from std::function may still hold something, so the caller's is emptied explicitly.
  function = nullptr;
  SetLabelText(label, false);
  SetSecondLabel(caption);
  SetCaptionWidth(min_caption_width);
  if (field_flags & kMenuFieldMayShrink) SetFlags(Flags() & ~uint32_t(kViewMinWidthFollowsContent));
  if (field_flags & kMenuFieldListMarked) AddSizeRule(0x101, 100);
  SetSizeLimits(-1, 6000, -1, -1, -4, Alignment());
  fFieldFlags = field_flags | kMenuFieldAlways;
  if (given) TakeMenuLabel();
  ComputePreferredSize();
}

UIMenuField* UIMenuField::UIMenuFieldWithMenu(UIMenu* menu, uint32_t field_flags) {
  auto* field = new UIMenuField(menu, field_flags);
  field->fFieldFlags = field_flags | kMenuFieldAlways;
  if (menu) field->TakeMenuLabel();
  field->ComputePreferredSize();
  return field;
}

void UIMenuField::TakeMenuLabel() {
  if (!(fFieldFlags & (kMenuFieldMarkChosen | kMenuFieldLabelFollows))) return;
  // With no marked item the label given by the caller stays, whereas UpdateLabel would put
  // "Select".
  if (UIMenuItem* marked = fMenu->FindMarked()) SetLabelText(marked->Label(), true);
}

UIMenuField::~UIMenuField() = default;

void UIMenuField::SetMenu(UIMenu* menu) {
  // Deletes the menu held so far, so pointers obtained from Menu() end here. The argument must not
  // be that same menu.
  fMenu.reset(menu ? menu : new UIMenu());
}

// --- Labels ---

PString UIMenuField::FixLatin1Bytes(const char* text) {
  PString out;
  if (!text) return out;
  std::string bytes;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  const int32_t length = int32_t(std::strlen(text));
  for (int32_t i = 0; i < length;) {
    const int32_t n = Utf8SequenceLength(p + i, length - i);
    // Valid sequences are copied first, so a proper C2 A9 does not get a second C2.
    if (n > 0) {
      bytes.append(text + i, size_t(n));
      i += n;
      continue;
    }
    // Latin-1 codes 0x80 to 0xbf are written in UTF-8 as C2 and the same byte, so a lone A9
    // becomes C2 A9. Other stray bytes pass through unchanged.
    if (p[i] == 0xae || p[i] == 0xb2 || p[i] == 0xa9) bytes.push_back(char(0xc2));
    bytes.push_back(char(p[i]));
    i++;
  }
  out.SetTo(bytes.c_str());
  return out;
}

void UIMenuField::UpdateLabel() {
  ControlLock lock(this);
  // The three rules run in turn, so when several flags are set the last one that applies decides
  // the label.
  if (fFieldFlags & (kMenuFieldMarkChosen | kMenuFieldLabelFollows)) {
    UIMenuItem* marked = fMenu->FindMarked();
    SetLabel(marked ? FixLatin1Bytes(marked->Label()) : PString("Select"), true);
  }
  if (fFieldFlags & kMenuFieldListMarked) {
    PString text;
    bool any = false;
    for (int32_t i = 0; i < fMenu->CountItems(); i++) {
      UIMenuItem* item = fMenu->ItemAt(i);
      if (!item->IsMarked()) continue;
      if (any) text.AppendText(", ");
      text.Append(FixLatin1Bytes(item->Label()));
      any = true;
      // Stops once the limit is reached; the cut after the loop removes what the last item added
      // beyond it.
      if (text.Length() >= kMaxLabelBytes) break;
    }
    CutAtCharacter(text, kMaxLabelBytes);
    SetLabel(any ? text : PString("Select"), true);
  }
  if (fFieldFlags & kMenuFieldListLeading) {
    // Counts the items before the first whose label begins with '-', or all of them when there is
    // none.
    int32_t n = 0;
    while (n < fMenu->CountItems() && fMenu->ItemAt(n)->Label()[0] != '-') n++;
    PString text;
    if (fFieldFlags & kMenuFieldCountLeading) {
      if (n == 0)
        text.SetTo("<none>");
      else
        text = FormatString("(%d) ", n);
    }
    // The length is tested before each item, so the last one is added whole and the label may end
    // up longer than kLeadingLabelBytes.
    for (int32_t i = 0; i < n && text.Length() <= kLeadingLabelBytes; i++) {
      if (i > 0) text.AppendText(", ");
      text.AppendText(fMenu->ItemAt(i)->Label());
    }
    SetLabel(text, true);
  }
}

PString UIMenuField::TruncateToWidth(PStyledText* font_source, const char* text, int32_t max_width,
                                     bool keep_end) {
  PString out;
  if (!text) return out;
  PFont* font = font_source ? font_source->Font() : nullptr;
  const int32_t length = int32_t(std::strlen(text));
  if (MeasureWidth(font, text, length) <= max_width) {
    out.SetTo(text);
    return out;
  }
  const int32_t dots = MeasureWidth(font, "...", 3);
  const std::vector<int32_t> starts = CharacterStarts(text);
  // The list ends with the text's length, so it has one entry more than there are characters.
  const int32_t count = int32_t(starts.size()) - 1;  // characters
  if (!keep_end) {
    // Finds the longest beginning that fits together with the dots. With dots of 12, a limit of 50
    // and widths 10, 20, 30 and 40, three characters stay, as 40 + 12 is too wide. If not even one
    // fits, the result is the dots alone.
    int32_t keep = count;
    for (int32_t k = 1; k <= count; k++)
      if (MeasureWidth(font, text, starts[size_t(k)]) + dots > max_width) {
        keep = k - 1;
        break;
      }
    out.SetToLength(text, starts[size_t(keep)]);
    out.AppendText("...");
  } else {
    int32_t keep = count;
    for (int32_t k = 1; k <= count; k++) {
      // The same search from the end: the last k characters begin at this offset.
      const int32_t from = starts[size_t(count - k)];
      if (MeasureWidth(font, text + from, length - from) + dots > max_width) {
        keep = k - 1;
        break;
      }
    }
    out.SetTo("...");
    out.AppendText(text + starts[size_t(count - keep)]);
  }
  return out;
}

// --- Pressing ---

void UIMenuField::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  UIWindowBase* window = Window();
  SetControlTracking(window, true);
  // Called before the marked item is looked up and the menu opens, so the function can still fill
  // or change the menu.
  if (opening_function) opening_function(fMenu.get());
  float x = 0, top = 0, width = 0, height = 0;
  GetContentBox(&x, &top, &width, &height);
  const PRect frame = Frame();
  if (!(fFieldFlags & kMenuFieldWholeField)) {
    if (!(frame.left + x <= point.x && point.x < frame.left + x + width &&
          frame.top + top <= point.y && point.y < frame.top + top + height))
      return;
  }
  float offset = 0;
  // Raises the menu so that the marked item lies over the box: with the box at 300 and the item's
  // top at 40 the menu opens at 260. The line after keeps it from starting above 1.
  if ((fFieldFlags & 3) == 3 && !fMenu->Owner())
    if (UIMenuItem* marked = fMenu->FindMarked()) offset = marked->ScreenRect().top;
  PPoint at(frame.left + x, frame.top + top - offset);
  if (at.y < 1) at.y = 1;

  UIMenuItem* item = fMenu->Go(at, window, this);
  SetControlTracking(window, false);
  if (!item) return;
  {
    ControlLock lock(this);
    // The field may have left the window while the menu was up; the choice is then dropped, with
    // no marks changed and nothing sent.
    if (window && !window->ContainsView(this)) return;
    if (fFieldFlags & kMenuFieldToggleMark) item->SetMarked(!item->IsMarked());
    if (fFieldFlags & kMenuFieldMarkChosen) {
      for (int32_t i = 0; i < fMenu->CountItems(); i++) fMenu->ItemAt(i)->SetMarked(false);
      item->SetMarked(true);
    }
    if ((fFieldFlags & kMenuFieldMarkInOwnMenu) && item->owning_menu) {
      UIMenu* own = item->owning_menu;
      for (int32_t i = 0; i < own->CountItems(); i++)
        if (!own->ItemAt(i)->Submenu()) own->ItemAt(i)->SetMarked(false);
      item->SetMarked(true);
    }
    if ((fFieldFlags & 3) == 3) SetLabelText(item->Label(), true);
    if (fFieldFlags & kMenuFieldListMarked) UpdateLabel();
  }
  // An item function replaces the message entirely. It runs after the block above has released the
  // control lock.
  if (item_function) {
    item_function(this, item);
    return;
  }
  if (PMessage* own = Message())
    if (!own->callback) own->target = OwnerWindow();
  if (PMessage* chosen = item->Message()) {
    // Posts a copy, so the item's own message stays as it is for the next choice.
    PMessage copy(*chosen);
    PostControlMessage(this, copy, OwnerWindow());
  }
}
