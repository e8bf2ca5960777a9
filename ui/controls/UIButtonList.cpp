/*
 * Two lists of labelled entries with an optional place for inserting between them. UIButtonList
 * paints its cells itself and turns mouse positions into indices; UIButtonFlowList makes child
 * buttons for its entries and reacts to their messages. Both keep the selection in fSelected and
 * fGapSelected: the index means an entry, or, with the flag set, the gap before that entry, where
 * the item count stands for the gap at the end. In the flow list entries and buttons have to
 * change together, and Place then renumbers and positions the buttons.
 */
#include <algorithm>
#include <mutex>
#include <set>

#include "framework/app/PMessage.h"
#include "graphics/raster/Blits.h"
#include "graphics/raster/PBitmap.h"
#include "graphics/text/PStyledText.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/menu/UIMenu.h"
#include "ui/window/UIWindowBase.h"
#include "ui/window/UIWindowServices.h"

namespace {

// Side of the square insertion marker that UIButtonList draws and tests for clicks.
constexpr int32_t kMarker = 12;

// The flow lists alive: their buttons' messages carry the list's address,
// which is looked up here before the list is touched.
std::mutex g_lists_mutex;
std::set<const void*> g_lists;

// Compares the address without following it, so it can be asked about a list that has already been
// destroyed.
bool IsLiveList(const void* list) {
  std::lock_guard<std::mutex> guard(g_lists_mutex);
  return g_lists.count(list) != 0;
}

// Offers "Remove Chord" at the point; true when it was chosen.
bool AskRemove(UIView* view, PPoint point) {
  UIMenu menu;
  menu.AddItem(UIMenuItem::UIMenuItemWhat("Remove Chord", kButtonListRemoveWhat));
  // The menu may run for a while, so both callers check afterwards that the list is still in its
  // window.
  UIMenuItem* chosen = menu.Go(point, view->Window(), view);
  return chosen != nullptr;
}

// The item setters' arguments as an entry's fields; the mark is cleared.
void FillEntry(UIButtonListEntry& e, const char* label, void* data, uint32_t color, bool disabled) {
  // A null label is stored as an empty string.
  e.label.SetTo(label ? label : "");
  e.data = data;
  e.color = color;
  e.enabled = disabled ? 0 : 1;
  e.marked = 0;
}

std::unique_ptr<UIButtonListEntry> MakeEntry(const char* label, void* data, uint32_t color,
                                             bool disabled) {
  auto entry = std::make_unique<UIButtonListEntry>();
  FillEntry(*entry, label, data, color, disabled);
  return entry;
}

// The selection message names the entry by its data and its label.
void SetSelectionFields(PMessage& m, const UIButtonListEntry& e) {
  // The same message object is filled for one selection after another. Without the removal, the
  // values of earlier selections would stay in it beside the new ones.
  m.RemoveName("dataptr");
  m.AddPointer("dataptr", e.data);
  m.RemoveName("label");
  m.AddString("label", e.label.Text());
}

void StrokeEdges(PBitmap& canvas, const PRect& r, uint32_t color) {
  FillRect(canvas, PRect(r.left, r.top, r.right, r.top + 1), 1, color);
  FillRect(canvas, PRect(r.left, r.bottom - 1, r.right, r.bottom), 1, color);
  // The two upright edges leave out the first and last row, so that a translucent colour such as
  // 0x40000000 is not laid twice on the corner pixels.
  FillRect(canvas, PRect(r.left, r.top + 1, r.left + 1, r.bottom - 1), 1, color);
  FillRect(canvas, PRect(r.right - 1, r.top + 1, r.right, r.bottom - 1), 1, color);
}

}  // namespace

// ===== UIButtonList =====

UIButtonList::UIButtonList(bool insert_mode, bool clickable, bool marks_mode, int32_t cell_width,
                           int32_t cell_height, const PMessage* selection_message,
                           const PMessage* release_message, int32_t gap)
    : UIView(PRect(0, 0, 1, 1), "buttonlist", 72, 1, 6000, 1, 6000, 0, 0),
      fCellWidth(cell_width),
      fCellHeight(cell_height),
      fGap(gap),
      fInitialCellWidth(cell_width),
      fInitialCellHeight(cell_height),
      fInitialGap(gap),
      fInsertMode(insert_mode),
      fMarksMode(marks_mode),
      fClickable(clickable),
      fLabelText(std::make_unique<PStyledText>("", nullptr, 0xff000000)) {
  // Both messages are copied, so the caller keeps its own; a null one leaves the member empty and
  // nothing is posted for it.
  if (selection_message) fSelectionMessage = std::make_unique<PMessage>(*selection_message);
  if (release_message) fReleaseMessage = std::make_unique<PMessage>(*release_message);
}

UIButtonList::~UIButtonList() = default;

// Squeezes cells and gaps as the list grows. The tests build on each other, and a later match
// overrides an earlier one: starting from width 50 and gap 12, ten items give 43 and 5, twelve
// give 35 and 3, and sixteen or more give 24 and 0. It starts from the initial sizes, so repeated
// calls do not shrink the cells further.
void UIButtonList::ResetGeometry() {
  const int32_t n = CountItems();
  fCellWidth = fInitialCellWidth;
  fCellHeight = fInitialCellHeight;
  fGap = fInitialGap;
  if (n >= 9) fGap = fInitialGap - 4, fCellWidth = fInitialCellWidth - 4;
  if (n >= 10) fGap = fInitialGap - 7, fCellWidth = fInitialCellWidth - 7;
  if (n >= 11) fGap = fInitialGap - 9, fCellWidth = fInitialCellWidth - 10;
  if (n >= 12) fCellWidth = fInitialCellWidth - 15;
  if (n >= 13) fCellWidth = fInitialCellWidth - 19;
  if (n >= 14) fCellWidth = fInitialCellWidth - 23;
  if (n >= 15) fGap = fInitialGap - 10, fCellWidth = fInitialCellWidth - 25;
  if (n >= 16) fGap = 0, fCellWidth = 24;
}

void UIButtonList::ComputePreferredSize() {
  const int32_t n = CountItems();
  // Insert mode has one marker more than it has cells. Three cells of 50 with a gap of 4 need (50
  // + 8 + 12) * 3 + 12 = 222 pixels, without markers 162.
  const float width = fInsertMode ? float((fCellWidth + 2 * fGap + kMarker) * n + kMarker)
                                  : float(n * (fCellWidth + fGap));
  const float height = float(fCellHeight);
  SetPreferredSize(width, height);
  SetMeasuredLimits(width, -1, height, -1);
  ResizeTo(width, height, false);
  ApplySizeRules();
}

void UIButtonList::Draw(PBitmap& canvas) {
  // MouseDown makes the same call, which keeps the painted cells and the clickable ones in the
  // same places.
  ResetGeometry();
  const PRect frame = Frame();
  float x = frame.left;
  const float y = frame.top;
  const float m = float((fCellHeight - kMarker) / 2);
  // Draws the marker at x and then moves x past it and one gap, so the order of the calls sets the
  // layout. The fill appears when this gap is the selected one.
  auto marker = [&](int32_t gap_index) {
    if (fGapSelected && fSelected == gap_index)
      FillRect(canvas, PRect(x + 1, y + m + 1, x + kMarker, y + m + kMarker), 1, 0xff888888);
    StrokeEdges(canvas, PRect(x, y + m, x + kMarker, y + m + kMarker), 0x40000000);
    x += float(fGap + kMarker);
  };
  const PRect saved = canvas.bounds;
  for (int32_t i = 0; i < CountItems(); i++) {
    const UIButtonListEntry& e = *fEntries[size_t(i)];
    if (fInsertMode) marker(i);
    const PRect cell(x, y, x + float(fCellWidth), y + float(fCellHeight));
    uint32_t fill;
    // In marks mode the entry's own colour shows until it is marked, and a colour of 0 means light
    // grey. Otherwise the fill shows the selection and the entry's colour is not used.
    if (fMarksMode)
      fill = e.marked ? 0xff000000 : (e.color ? e.color : 0xffeeeeee);
    else
      fill = (i == fSelected && !fGapSelected) ? 0xff888888 : 0xffeeeeee;
    FillRect(canvas, PRect(cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1), 0, fill);
    StrokeEdges(canvas, cell, 0x40000000);
    fLabelText->SetString(e.label);
    // Grey for a disabled entry wins over the white of a marked one.
    fLabelText->SetColor(!e.enabled ? 0xff9b9b9b
                                    : (fMarksMode && e.marked ? 0xffffffff : 0xff000000));
    int32_t w = 0, h = 0;
    fLabelText->GetLayoutSize(&w, &h);
    if (w <= fCellWidth) {
      fLabelText->Draw(canvas,
                       PPoint(x + float((fCellWidth - w) / 2), y + float((fCellHeight - h) / 2)));
    } else {
      // A label that is too wide starts at the cell's left edge and is cut at its right edge; the
      // other sides keep the caller's clip.
      canvas.bounds = saved.Intersection(PRect(saved.left, saved.top, cell.right, saved.bottom));
      if (canvas.bounds.IsValid())
        fLabelText->Draw(canvas, PPoint(x + 1, y + float((fCellHeight - h) / 2)));
      canvas.bounds = saved;
    }
    x += float(fGap + fCellWidth);
  }
  // The gap after the last entry has the item count as its index.
  if (fInsertMode) marker(CountItems());
}

void UIButtonList::PostSelection(int32_t index, bool with_enabled) {
  // Does nothing without a selection message or with an index outside the list, so callers need
  // not test either.
  if (!fSelectionMessage || index < 0 || index >= CountItems()) return;
  const UIButtonListEntry& e = *fEntries[size_t(index)];
  PMessage& m = *fSelectionMessage;
  SetSelectionFields(m, e);
  if (with_enabled) {
    m.RemoveName("enabled");
    m.AddBool("enabled", e.enabled != 0);
  }
  PostControlMessage(this, m, OwnerWindow());
}

void UIButtonList::MouseDown(PPoint point, int32_t buttons, int32_t clicks, int32_t modifiers) {
  if (!fClickable) return;
  ResetGeometry();
  const PRect frame = Frame();
  const int32_t n = CountItems();
  const int32_t px = int32_t(point.x - frame.left);
  // Dividing a negative offset would round towards zero and give a wrong cell or a negative
  // remainder.
  if (px < 0) return;
  if (fInsertMode) {
    // One stride is marker, gap, cell, gap. With cells of 50 and a gap of 4 it is 70: an offset of
    // 80 gives d = 1 and r = 10, the marker before entry 1, while 95 gives r = 25, inside entry 1
    // itself.
    const int32_t stride = fCellWidth + 2 * fGap + kMarker;
    const int32_t d = px / stride, r = px % stride;
    if (r > 11) {
      if (fGap + kMarker <= r && r < fGap + kMarker + fCellWidth && d < n) {
        // A second click takes the selection back, except with button 2, which needs the entry to
        // stay selected for the menu below.
        if (d == fSelected && !fGapSelected && buttons != 2) {
          fSelected = -1;
        } else {
          fSelected = d;
          fGapSelected = false;
          PostSelection(d, false);
        }
      }
    } else {
      const int32_t m = (fCellHeight - kMarker) >> 1;
      const int32_t py = int32_t(point.y - frame.top);
      // d may equal n here, for the marker after the last entry. Unlike the cells, a marker is
      // also tested vertically.
      if (m <= py && py < m + kMarker && d <= n) {
        if (fGapSelected && fSelected == d) {
          fSelected = -1;
          fGapSelected = false;
        } else {
          fSelected = d;
          fGapSelected = true;
        }
      }
    }
    if (fSelected >= 0 && !fGapSelected && buttons == 2) {
      // Read before the menu opens, because the list may have left the window by the time it
      // closes. In that case the method returns without touching a member.
      UIWindowBase* window = Window();
      if (AskRemove(this, point)) {
        if (window && !window->ContainsView(this)) return;
        RemoveSelected();
      }
    }
  } else {
    const int32_t stride = fGap + fCellWidth;
    const int32_t d = px / stride, r = px % stride;
    // Clicks in the gap between two cells or behind the last one change nothing.
    if (!(r < fCellWidth && d < n)) return;
    if (fMarksMode) {
      UIButtonListEntry& e = *fEntries[size_t(d)];
      // Marks are exclusive, so the others are cleared first. A click on the marked entry leaves
      // it marked but still posts the message, with the entry's enabled state in it.
      if (!e.marked) {
        for (auto& other : fEntries) other->marked = 0;
        e.marked = 1;
      }
      PostSelection(d, true);
    } else {
      // Outside marks mode a click just toggles the selection and posts nothing.
      fSelected = fSelected == d ? -1 : d;
      fGapSelected = false;
    }
  }
  Invalidate(false);
}

void UIButtonList::MouseUp(PPoint point) {
  if (fClickable && fReleaseMessage && Window()) {
    // Posts a copy, so the stored message stays as it was for the next release.
    PMessage copy(*fReleaseMessage);
    PostControlMessage(this, copy, OwnerWindow());
  }
}

void UIButtonList::AddItem(const char* label, void* data, uint32_t color, bool disabled) {
  auto entry = MakeEntry(label, data, color, disabled);
  fEntries.push_back(std::move(entry));
  Invalidate(false);
}

// With a gap selected it inserts there, with an entry selected it replaces that one, and otherwise
// the list stays as it is.
void UIButtonList::SetOrInsertItem(const char* label, void* data, uint32_t color, bool disabled) {
  if (fInsertMode && fGapSelected && fSelected >= 0 && fSelected <= CountItems()) {
    auto entry = MakeEntry(label, data, color, disabled);
    fEntries.insert(fEntries.begin() + fSelected, std::move(entry));
    // Keeps the gap behind the new entry selected, so repeated calls insert in order: starting at
    // gap 2, A lands at 2, B at 3, and gap 4 is then selected.
    fSelected++;
  } else if (fSelected >= 0 && !fGapSelected) {
    SetItem(fSelected, label, data, color, disabled);
  }
  Invalidate(false);
}

void UIButtonList::SetItem(int32_t index, const char* label, void* data, uint32_t color,
                           bool disabled) {
  if (index < 0 || index >= CountItems()) return;
  UIButtonListEntry& e = *fEntries[size_t(index)];
  FillEntry(e, label, data, color, disabled);
  Invalidate(false);
}

void UIButtonList::RemoveSelected() {
  // A selected gap is not an entry, so there is nothing to remove for it.
  if (fSelected < 0 || fGapSelected || fSelected >= CountItems()) return;
  fEntries.erase(fEntries.begin() + fSelected);
  fSelected = -1;
  Invalidate(false);
}

void UIButtonList::MakeEmpty() {
  fEntries.clear();
  fSelected = -1;
  fGapSelected = false;
  Invalidate(false);
}

void UIButtonList::ClearMarks() {
  for (auto& e : fEntries) e->marked = 0;
  Invalidate(false);
}

// The drawing starts from the construction sizes each time, so the new size
// replaces those too (else it would last until the next drawing only).
void UIButtonList::SetCellSize(int32_t width, int32_t height) {
  fCellWidth = fInitialCellWidth = width;
  fCellHeight = fInitialCellHeight = height;
  Invalidate(false);
}

// Null stands both for an index outside the list and for an entry whose data is null.
void* UIButtonList::ItemData(int32_t index) const {
  return index >= 0 && index < CountItems() ? fEntries[size_t(index)]->data : nullptr;
}

const char* UIButtonList::ItemLabel(int32_t index) const {
  return index >= 0 && index < CountItems() ? fEntries[size_t(index)]->label.Text() : nullptr;
}

bool UIButtonList::IsMarked(int32_t index) const {
  return index >= 0 && index < CountItems() && fEntries[size_t(index)]->marked;
}

// ===== UIButtonFlowList =====

UIButtonFlowList::UIButtonFlowList(bool insert_mode, bool marks_mode, int32_t cell_width,
                                   int32_t cell_height, const PMessage* selection_message,
                                   const PMessage* release_message, int32_t gap)
    : UIView(PRect(0, 0, 1, 1), "buttonlist", 72, 1, 6000, 1, 6000, 0, 0),
      fCellWidth(cell_width),
      fCellHeight(cell_height),
      fGap(gap),
      fInitialCellWidth(cell_width),
      fInitialCellHeight(cell_height),
      fInitialGap(gap),
      fInsertMode(insert_mode),
      fMarksMode(marks_mode) {
  SetOrientation(101);
  if (selection_message) fSelectionMessage = std::make_unique<PMessage>(*selection_message);
  if (release_message) fReleaseMessage = std::make_unique<PMessage>(*release_message);
  // The list is still empty, so the gap at the end has index 0; Place renumbers it later.
  if (fInsertMode) fTrailingGap = MakeGapButton(0);
  std::lock_guard<std::mutex> guard(g_lists_mutex);
  g_lists.insert(this);
}

UIButtonFlowList::~UIButtonFlowList() {
  // Taken out of the set before the members and the base class are destroyed, so that a button
  // message arriving later no longer finds the list.
  std::lock_guard<std::mutex> guard(g_lists_mutex);
  g_lists.erase(this);
}

UIButton* UIButtonFlowList::MakeGapButton(int32_t index) {
  PMessage message(kButtonListInsertWhat);
  message.callback = &UIButtonFlowList::ButtonHandler;
  message.user_data = this;
  auto* button = new UIButton("+", &message, nullptr);
  button->SetName("insert");
  button->ClearSizeRules();
  button->SetSizeLimits(16, 16, 16, 16, -2, 0);
  button->SetBehavior(kButtonToggle);
  // Gap buttons keep their index here, whereas entry buttons keep the list. ContextCallback reads
  // the list from this field and is therefore given to entry buttons only.
  button->SetUserData(reinterpret_cast<void*>(intptr_t(index)));
  button->tag = index;
  // Added to the button's own message after construction, since its address is not known before.
  // ButtonHandler uses it to find the sender.
  button->Message()->AddPointer("button", button);
  button->SetOnBackgroundColor(0xff328728);
  button->SetValue(fGapSelected && fSelected == index ? 1 : 0);
  AddChild(button);
  button->ComputePreferredSize();
  button->ResizeTo(16, 16, false);
  return button;
}

UIButton* UIButtonFlowList::MakeEntryButton(UIButtonListEntry* entry, int32_t index) {
  PMessage message(kButtonListEntryWhat);
  message.callback = &UIButtonFlowList::ButtonHandler;
  message.user_data = this;
  auto* button = new UIButton(entry->label.Text(), &message, &UIButtonFlowList::ContextCallback);
  button->SetName("button");
  button->ClearSizeRules();
  // The cell size is the minimum, so a longer label can make a button wider, up to 100.
  button->SetSizeLimits(float(fCellWidth), 100, float(fCellHeight), 100, -2, 0);
  button->SetBehavior(kButtonToggle | kButtonReport);
  button->SetUserData(this);
  button->tag = index;
  button->Message()->AddPointer("button", button);
  button->SetOnBackgroundColor(0xff328728);
  // The same rule as in RefreshButtons: the mark decides in marks mode, otherwise the selected
  // entry.
  const bool on = fMarksMode ? entry->marked != 0 : (fSelected == index && !fGapSelected);
  button->SetValue(on ? 1 : 0);
  AddChild(button);
  button->ComputePreferredSize();
  float w, h;
  button->GetPreferredSize(&w, &h);
  button->ResizeTo(w, h, false);
  return button;
}

// Leaves both pointers in the entry. Its address stays the same when the unique_ptr is later moved
// into fEntries, so this can run before the entry is added.
void UIButtonFlowList::MakeButtons(UIButtonListEntry* entry, int32_t index) {
  if (fInsertMode) entry->gap_button = MakeGapButton(index);
  entry->button = MakeEntryButton(entry, index);
}

void UIButtonFlowList::DeleteButton(UIButton* button) {
  if (button) DeleteChild(button, false);
}

// Throws away the children and makes them anew from fEntries, which is the source of labels, marks
// and order.
void UIButtonFlowList::Rebuild() {
  fRebuilding = true;
  fCellWidth = fInitialCellWidth;
  fCellHeight = fInitialCellHeight;
  fGap = fInitialGap;
  // Lasts until the end of the method, so it covers the deletions, the new buttons and Place.
  UIWindowUpdateSuspension suspension(Window());
  while (CountChildren() > 0) DeleteChild(ChildAt(CountChildren() - 1), false);
  // The trailing button was deleted with the other children. The pointers in the entries are
  // overwritten by MakeButtons.
  fTrailingGap = nullptr;
  for (size_t i = 0; i < fEntries.size(); i++) MakeButtons(fEntries[i].get(), int32_t(i));
  if (fInsertMode) fTrailingGap = MakeGapButton(CountItems());
  fRebuilding = false;
  Place();
}

// Writes index and value back into the existing buttons. It is needed after an insertion or
// removal, because ButtonHandler and ContextCallback take the index from the button's tag.
void UIButtonFlowList::RefreshButtons() {
  for (size_t i = 0; i < fEntries.size(); i++) {
    UIButtonListEntry& e = *fEntries[i];
    const int32_t index = int32_t(i);
    if (e.gap_button) {
      e.gap_button->tag = index;
      e.gap_button->SetUserData(reinterpret_cast<void*>(intptr_t(index)));
      e.gap_button->SetValue(fGapSelected && fSelected == index ? 1 : 0);
    }
    if (e.button) {
      e.button->tag = index;
      e.button->SetValue((fMarksMode ? e.marked != 0 : (fSelected == index && !fGapSelected)) ? 1
                                                                                              : 0);
    }
  }
  if (fTrailingGap) {
    fTrailingGap->tag = CountItems();
    fTrailingGap->SetUserData(reinterpret_cast<void*>(intptr_t(CountItems())));
    fTrailingGap->SetValue(fGapSelected && fSelected == CountItems() ? 1 : 0);
  }
}

// Positions follow the order of fEntries and not that of the children, so a button added later may
// belong anywhere in the flow.
void UIButtonFlowList::Place() {
  fCellWidth = fInitialCellWidth;
  fCellHeight = fInitialCellHeight;
  fGap = fInitialGap;
  RefreshButtons();
  const PRect frame = Frame();
  float x = frame.left, y = frame.top;
  auto next = [&] {
    x += float(fCellWidth + fGap);
    // Leaves room for a 16 pixel gap button, a gap and a cell. In a frame 300 wide with cells of
    // 50 and a gap of 4 the limit is 230; with gap buttons x goes 74, 148, 222, 296, so the fifth
    // entry starts a new row.
    if (x > frame.right - 16 - float(fGap) - float(fCellWidth)) {
      x = frame.left;
      y += float(fCellHeight + fGap);
    }
  };
  for (auto& e : fEntries) {
    if (e->gap_button) {
      // Centres the 16 pixel button on the cell: 12 pixels down for a cell height of 40.
      e->gap_button->MoveTo(PPoint(x, y + float(fCellHeight >> 1) - 8), true);
      x += float(fGap + 16);
    }
    if (e->button) e->button->MoveTo(PPoint(x, y), true);
    next();
  }
  if (fTrailingGap) fTrailingGap->MoveTo(PPoint(x, y + float(fCellHeight >> 1) - 8), true);
  Invalidate(false);
}

bool UIButtonFlowList::Layout(float width, float height) {
  // Works from the current frame; the two arguments are not used.
  Place();
  return false;
}

// Repeats the walk of Place without moving anything, so a change to the wrapping rule there has to
// be made here as well.
void UIButtonFlowList::UpdateSizeLimits() {
  fCellWidth = fInitialCellWidth;
  fCellHeight = fInitialCellHeight;
  fGap = fInitialGap;
  const PRect frame = Frame();
  float x = frame.left, y = frame.top;
  for (auto& e : fEntries) {
    if (e->gap_button) x += float(fGap + 16);
    x += float(fCellWidth + fGap);
    if (x > frame.right - 16 - float(fGap) - float(fCellWidth)) {
      x = frame.left;
      y += float(fCellHeight + fGap);
    }
  }
  // y is the top of the last row, so one more row is added: two rows of 40 with a gap of 4 give 44
  // + 44 = 88.
  const float height = y - frame.top + float(fGap + fCellHeight);
  float pw, ph;
  GetPreferredSize(&pw, &ph);
  const float width = pw <= 0 ? 600 : frame.Width();
  SetPreferredSize(width, height);
  SetMeasuredLimits(-1, -1, height, height);
  ApplySizeRules();
}

void UIButtonFlowList::PostSelection(int32_t index) {
  if (!fSelectionMessage || index < 0 || index >= CountItems()) return;
  const UIButtonListEntry& e = *fEntries[size_t(index)];
  PMessage& m = *fSelectionMessage;
  SetSelectionFields(m, e);
  PostControlMessage(this, m, OwnerWindow());
}

// The callback of both kinds of button message, on the window's looper.
// The button pointer is checked against the list before it is used.
bool UIButtonFlowList::ButtonHandler(void* user_data, PMessage* message) {
  // The message can arrive after the list is gone, hence the look-up before the cast pointer is
  // used. All paths return true, also for messages that are ignored.
  if (!IsLiveList(user_data)) return true;
  auto* list = static_cast<UIButtonFlowList*>(user_data);
  auto* button = static_cast<UIButton*>(message->GetPointer("button"));
  if (!button || list->IndexOfChild(button) < 0) return true;
  UIWindowBase* window = list->Window();
  if (!window || !window->ContainsView(list)) return true;
  const int32_t index = button->tag;
  if (message->what == kButtonListEntryWhat) {
    if (index < 0 || index >= list->CountItems()) return true;
    // The press changes the selection; a message without this field counts as the release and just
    // forwards fReleaseMessage.
    if (message->GetBool("mousedown")) {
      UIButtonListEntry& e = *list->fEntries[size_t(index)];
      // The mark decides whether this press selects or deselects. It is kept in step with
      // fSelected here, whatever the mode, and the selection is posted when an entry becomes
      // marked, not when it is cleared.
      if (e.marked) {
        for (auto& other : list->fEntries) other->marked = 0;
        list->fSelected = -1;
        list->fGapSelected = false;
      } else {
        for (auto& other : list->fEntries) other->marked = 0;
        e.marked = 1;
        list->fSelected = index;
        list->fGapSelected = false;
        list->PostSelection(index);
      }
      // Sets the values of all buttons from the list's state, so a formerly selected button goes
      // off.
      list->RefreshButtons();
      list->Invalidate(false);
    } else if (list->fReleaseMessage) {
      PMessage copy(*list->fReleaseMessage);
      PostControlMessage(list, copy, list->OwnerWindow());
    }
  } else if (message->what == kButtonListInsertWhat) {
    // Pressing the selected gap again clears it. Choosing a gap also clears the marks, so an entry
    // and a gap are not both active.
    if (list->fGapSelected && list->fSelected == index) {
      for (auto& other : list->fEntries) other->marked = 0;
      list->fSelected = -1;
      list->fGapSelected = false;
    } else {
      for (auto& other : list->fEntries) other->marked = 0;
      list->fSelected = index;
      list->fGapSelected = true;
    }
    list->RefreshButtons();
    list->Invalidate(false);
  }
  return true;
}

bool UIButtonFlowList::ContextCallback(UIButton* button, PPoint point, int32_t buttons,
                                       int32_t clicks, int32_t modifiers) {
  if (buttons != 2) return false;
  auto* list = static_cast<UIButtonFlowList*>(button->UserData());
  if (!list) return true;
  UIWindowBase* window = list->Window();
  // Copied before the menu runs, because the button may no longer exist when it returns.
  const int32_t index = button->tag;
  const bool remove = AskRemove(button, point);
  if (window && !window->ContainsView(list)) return true;
  // Entries may have changed while the menu was open, so the index is tested against the present
  // count.
  if (index < 0 || index >= list->CountItems()) return true;
  if (remove) {
    list->RemoveEntry(index);
  } else {
    // Closing the menu without a choice leaves the clicked entry selected.
    list->fSelected = index;
    list->fGapSelected = false;
  }
  list->Place();
  return true;
}

// Expects a valid index. The buttons go first, since the entry holds the pointers to them. The
// remaining buttons keep their old tags until the caller runs Place.
void UIButtonFlowList::RemoveEntry(int32_t index) {
  UIButtonListEntry& e = *fEntries[size_t(index)];
  DeleteButton(e.button);
  DeleteButton(e.gap_button);
  fEntries.erase(fEntries.begin() + index);
  fSelected = -1;
  fGapSelected = false;
}

void UIButtonFlowList::AddItem(const char* label, void* data, uint32_t color, bool disabled) {
  auto entry = MakeEntry(label, data, color, disabled);
  // Called before the push_back, so the present count is the new entry's index.
  MakeButtons(entry.get(), CountItems());
  fEntries.push_back(std::move(entry));
  if (fTrailingGap) {
    // The trailing "+" stays the last child.
    RemoveChild(fTrailingGap, false);
    AddChild(fTrailingGap);
  }
  Place();
}

void UIButtonFlowList::SetOrInsertItem(const char* label, void* data, uint32_t color,
                                       bool disabled) {
  if (fInsertMode && fGapSelected && fSelected >= 0 && fSelected <= CountItems()) {
    auto entry = MakeEntry(label, data, color, disabled);
    // The new entry takes the index of the selected gap, and the entries behind it move up by one;
    // their tags are renewed by RefreshButtons when Place runs.
    MakeButtons(entry.get(), fSelected);
    fEntries.insert(fEntries.begin() + fSelected, std::move(entry));
    fSelected++;
    InvalidateLayout();
  } else if (fSelected >= 0 && !fGapSelected && fSelected < CountItems()) {
    UIButtonListEntry& e = *fEntries[size_t(fSelected)];
    FillEntry(e, label, data, color, disabled);
    // The button is kept and just gets the new text, so its position in the flow stays the same.
    if (e.button) e.button->SetLabelText(e.label.Text(), true);
    Place();
  }
}

void UIButtonFlowList::SetItem(int32_t index, const char* label, void* data, uint32_t color,
                               bool disabled) {
  if (index < 0 || index >= CountItems()) return;
  UIButtonListEntry& e = *fEntries[size_t(index)];
  FillEntry(e, label, data, color, disabled);
  Place();
}

void UIButtonFlowList::RemoveSelected() {
  if (fSelected < 0 || fGapSelected || fSelected >= CountItems()) return;
  RemoveEntry(fSelected);
  Place();
}

void UIButtonFlowList::MakeEmpty() {
  // The entries hold plain pointers to the buttons, so clearing them frees no button; Rebuild
  // deletes those as children of the view.
  fEntries.clear();
  fSelected = -1;
  fGapSelected = false;
  Rebuild();
}

void UIButtonFlowList::ClearMarks() {
  for (auto& e : fEntries) e->marked = 0;
  RefreshButtons();
  Invalidate(false);
}

void UIButtonFlowList::SetCellSize(int32_t width, int32_t height) {
  fCellWidth = fInitialCellWidth = width;
  fCellHeight = fInitialCellHeight = height;
  // The cell size went into the size limits of the existing buttons when they were made, so they
  // have to be made again.
  Rebuild();
}

void* UIButtonFlowList::ItemData(int32_t index) const {
  return index >= 0 && index < CountItems() ? fEntries[size_t(index)]->data : nullptr;
}

const char* UIButtonFlowList::ItemLabel(int32_t index) const {
  return index >= 0 && index < CountItems() ? fEntries[size_t(index)]->label.Text() : nullptr;
}

bool UIButtonFlowList::IsMarked(int32_t index) const {
  return index >= 0 && index < CountItems() && fEntries[size_t(index)]->marked;
}

// The list owns the button and deletes it in Rebuild or when the entry is removed, so the pointer
// should not be kept across such calls.
UIButton* UIButtonFlowList::EntryButton(int32_t index) const {
  return index >= 0 && index < CountItems() ? fEntries[size_t(index)]->button : nullptr;
}

// Covers the gaps before entries; the trailing one, at the item count, gives null, as does a list
// that is not in insert mode.
UIButton* UIButtonFlowList::GapButton(int32_t index) const {
  return index >= 0 && index < CountItems() ? fEntries[size_t(index)]->gap_button : nullptr;
}
