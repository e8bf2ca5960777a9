// The text field: its box and preferred size, the edit it opens in the
// window's overlay (typed into by script, as the main thread feeds it),
// how edits end and are reported, keys, the history zone, drawing, and the
// history surviving a new process.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "framework/app/PContext.h"
#include "framework/app/PMessage.h"
#include "framework/app/PThread.h"
#include "graphics/text/PFontManager.h"
#include "graphics/text/PStyledText.h"
#include "platform/ChildProcess.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/controls/detail/TextHistory.h"
#include "ui/controls/UIControlSupport.h"
#include "ui/controls/UITextField.h"
#include "ui/menu/UIMenu.h"
#include "ui/view/UIView.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UINativeEdit.h"
#include "tests/platform/TemporaryFolder.h"

namespace {

constexpr uint32_t kFieldWhat = 0x54786646;  // 'TxfF'

// Measures with the default font, as a null font means here. Expected boxes are built from this
// and the line height, so the tables below hold for whatever font is installed.
float LabelTextWidth(const char* text, float* height = nullptr) {
  PStyledText label(text, nullptr, 0xff000000);
  int32_t w = 0, h = 0;
  label.GetLayoutSize(&w, &h);
  if (height) *height = float(h);
  return float(w);
}

// A kit with fields; the overlay is the window's own, fed by the test as the
// main thread would feed it (no window lock held).
struct FieldScene {
  FieldScene() = default;
  UITextField* Add(UITextField* field, PRect frame = PRect(0, 0, 0, 0)) {
    return kit.Add(field, frame);
  }
  // Null while no edit is open. The shared pointer keeps the edit alive during a call that ends
  // it, such as the Return key.
  std::shared_ptr<UINativeEdit> Edit() { return kit.window.NativeEditControl(); }
  void Type(const char* text) {
    auto edit = Edit();
    // ASSERT in a helper returns from the helper only; the calling test goes on with the failure
    // recorded.
    ASSERT_NE(edit, nullptr) << "no edit open";
    edit->TextInput(text);
  }
  void Key(int32_t key, int32_t modifiers = 0) {
    auto edit = Edit();
    ASSERT_NE(edit, nullptr) << "no edit open";
    // Codes below 128 are passed as the character too; larger key codes carry no character.
    edit->KeyDown(key, key < 128 ? key : 0, modifiers);
  }
  // Opens the field's edit by a press inside its box, types and ends it.
  void Commit(UITextField* field, const char* text) {
    // The order matters: the press opens the edit, Ctrl+A and Backspace empty it whatever it held
    // or had selected, and Return commits what was typed. An empty text is allowed and commits an
    // empty field.
    const PRect box = field->TextBox();
    kit.Click(PPoint(box.left + 3, box.top + 2));
    Key('A', kModCtrl);
    Key(kKeyBackspace);
    Type(text);
    Key(kKeyReturn);
  }
  // The field reports on the looper, and its messages are posted from
  // there: two rounds through the queue deliver them.
  std::vector<PMessage> Posted() {
    kit.Posted();
    return kit.Posted();
  }
  ControlKit kit{400, 240};
};

// A point clear of the border at the left and of the history zone at the right, so that a press
// here starts an edit.
PPoint Inside(UITextField* field) {
  const PRect box = field->TextBox();
  return PPoint(box.left + 3, box.top + 2);
}

// What a done or typing function saw.
struct Seen {
  // The three lists grow together, one entry for each call, so equal indexes belong to the same
  // report.
  std::vector<std::string> texts;
  std::vector<bool> committed;
  std::vector<int32_t> threads;
  UITextField::FieldFunction Recorder() {
    // The function keeps a pointer to this object, which therefore has to stay in place until the
    // last report has run; the tests drain the looper before it goes out of scope.
    return [this](UITextField* field) {
      texts.emplace_back(field->Text().Text());
      committed.push_back(field->WasCommitted());
      threads.push_back(CurrentThreadId());
    };
  }
};

}  // namespace

TEST(TextField, BoxAndPreferredSizeFollowLabelAndFlags) {
  FieldScene s;
  float lh = 0;
  const float name_w = LabelTextWidth("Name", &lh);
  const float line = PFontManager::LineHeight(nullptr, nullptr);
  struct Case {
    const char* what;
    UITextField* field;
    PRect frame;
    PRect box;
    // The label's width is followed by a gap of 8, and a frame takes 1 more on each side of the
    // box. A given label column already contains the gap: with 50, the box of a field at 10 starts
    // at 60 and the preferred width is 50 + 120 = 170. With the label above, its height plus 8 is
    // added to the height instead, and without a label that band disappears.
    float preferred_width, preferred_height;
  } cases[] = {
      // Its width is raised to 10, and then to the minimum width 32.
      {"plain", new UITextField(5, UITextField::kSingleLine), PRect(10, 10, 110, 10 + line),
       PRect(10, 10, 110, 10 + line), 32, line},
      {"label at the left, framed",
       UITextField::UITextFieldWithWidthAndLabel(120, "Name", -1, 0x41),
       PRect(10, 40, 210, 40 + line), PRect(10 + name_w + 8 + 1, 41, 209, 40 + line - 1),
       name_w + 8 + 120, line},
      {"label column of a given width",
       UITextField::UITextFieldWithWidthAndLabel(120, "Name", 50, UITextField::kSingleLine),
       PRect(10, 70, 210, 70 + line), PRect(60, 70, 210, 70 + line), 50 + 120, line},
      {"label above", UITextField::UITextFieldWithLabel("Name", -1, 0x101),
       PRect(10, 100, 210, 100 + lh + 8 + line), PRect(10, 100 + lh + 8, 210, 100 + lh + 8 + line),
       std::max(10.f, name_w + 8), lh + 8 + line},
      {"above without a label", UITextField::UITextFieldWithLabel(nullptr, -1, 0x101),
       PRect(10, 150, 210, 150 + line), PRect(10, 150, 210, 150 + line), 10, line},
      {"with a message, width raised to 32",
       UITextField::UITextFieldWithMessage(20, nullptr, -1, 0, nullptr),
       PRect(10, 180, 210, 180 + line), PRect(10, 180, 210, 180 + line), 32, line},
  };
  for (Case& c : cases) {
    // The frame has to be set first: TextBox answers in the coordinates of the frame, so the
    // expected boxes include its offset of 10.
    s.Add(c.field, c.frame);
    EXPECT_EQ(c.field->TextBox(), c.box) << c.what;
    c.field->ComputePreferredSize();
    float w = 0, h = 0;
    c.field->GetPreferredSize(&w, &h);
    EXPECT_EQ(w, c.preferred_width) << c.what;
    EXPECT_EQ(h, c.preferred_height) << c.what;
  }
  // The minimum sizes follow the content (view flags 0x40000 and 0x80000).
  float min_w, max_w, min_h, max_h;
  cases[1].field->GetSizeLimits(&min_w, &max_w, &min_h, &max_h);
  // The minimum counts 32 for the text, not the 120 asked for, so a layout may squeeze the field
  // below its preferred width.
  EXPECT_EQ(min_w, name_w + 8 + 32);
  EXPECT_EQ(min_h, line);
  EXPECT_EQ(max_h, line) << "single line: exactly one line high";
  // Moving the field moves its box.
  ASSERT_TRUE(s.kit.window.Lock());
  // Both edges of the box move with the frame: 60 becomes 70 and 210 becomes 220. The view tree is
  // changed under the window lock.
  cases[2].field->MoveTo(PPoint(20, 75), false);
  s.kit.window.Unlock();
  EXPECT_EQ(cases[2].field->TextBox(), PRect(70, 75, 220, 75 + line));
}

TEST(TextField, PressInTheBoxOpensTheOverlayAndOnlyThere) {
  FieldScene s;
  auto* field = s.Add(UITextField::UITextFieldWithWidthAndLabel(150, "Label", -1, 0x41),
                      PRect(10, 10, 250, 34));
  field->SetText("hello");
  auto* locked = s.Add(new UITextField(100, 0x801), PRect(10, 60, 110, 80));
  const PRect box = field->TextBox();

  // The label begins at 10, so this press is within the field's frame but outside its box.
  s.kit.Click(PPoint(12, 20));  // on the label
  EXPECT_EQ(s.kit.window.NativeEditState(), 0);
  s.kit.Click(PPoint(box.left - 1, 20));  // on the border
  EXPECT_EQ(s.kit.window.NativeEditState(), 0);
  s.kit.Click(Inside(locked));  // read-only
  EXPECT_EQ(s.kit.window.NativeEditState(), 0);

  s.kit.Click(PPoint(box.left + 5, box.top + 5));
  ASSERT_EQ(s.kit.window.NativeEditState(), 1);
  auto edit = s.Edit();
  // The overlay lies 1 inside the box on each side, so it is smaller than the area that accepts
  // the press.
  EXPECT_EQ(edit->AskedFrame(), PRect(box).InsetBy(1, 1));
  EXPECT_STREQ(edit->BufferText().Text(), "hello");
  EXPECT_TRUE(edit->Flags() & UINativeEdit::kSelectAllOnShow) << "single line selects all";
  EXPECT_TRUE(field->IsEditing());
  // A count that goes below zero while an edit is open. Each way of ending the edit has to bring
  // it back to 0, or the pop-up help would stay off.
  EXPECT_LT(s.kit.window.HelpSuppression(), 0) << "pop-up help stays away while editing";
  s.Key(kKeyEscape);
  s.Posted();
  EXPECT_FALSE(field->IsEditing());
  EXPECT_EQ(s.kit.window.HelpSuppression(), 0);
}

TEST(TextField, EndingAnEditReportsOnTheLooperOnceWithItsCommittedState) {
  struct Case {
    const char* what;
    // The bit 0x10000 is this table's own mark for "with Ctrl"; the loop below strips it before
    // sending the key, so it never reaches the edit.
    std::vector<int32_t> end_keys;
    bool committed;
    const char* text_after;
  } cases[] = {
      {"Return commits", {kKeyReturn}, true, "old draft"},
      {"Escape reports too, keeping the old text", {kKeyEscape}, false, "old"},
      {"a Ctrl shortcut commits", {'S' | 0x10000}, true, "old draft"},
  };
  for (const Case& c : cases) {
    FieldScene s;
    auto* field = s.Add(new UITextField(200, UITextField::kSingleLine), PRect(10, 10, 210, 30));
    auto* other = s.Add(new UITextField(200, UITextField::kSingleLine), PRect(10, 40, 210, 60));
    field->SetText("old");
    other->SetText("other");
    Seen seen;
    field->SetChangedFunction(seen.Recorder());
    s.kit.Click(Inside(field));
    // Opening selected the whole text, so typing at once would replace "old". End drops the
    // selection and puts the caret behind it, which gives "old draft".
    s.Key(kKeyEnd);
    s.Type(" draft");
    EXPECT_STREQ(field->Text().Text(), "old draft") << c.what << ": the live text";
    EXPECT_STREQ(other->Text().Text(), "other") << c.what << ": another field keeps its own";
    for (int32_t key : c.end_keys) {
      if (key & 0x10000)
        s.Key(key & 0xffff, kModCtrl);
      else
        s.Key(key);
    }
    // Stored at once by the completion, before the looper reports it.
    EXPECT_STREQ(field->Text().Text(), c.text_after) << c.what;
    // A second ending of the same edit changes nothing.
    s.kit.window.EndNativeTextEdit(true);
    s.Posted();
    // Asserted, not just expected, because the lines below read the first entry. Zero would mean a
    // lost report, two that the second ending was reported as well.
    ASSERT_EQ(seen.texts.size(), 1u) << c.what << ": the completion runs once";
    EXPECT_EQ(seen.committed[0], c.committed) << c.what;
    EXPECT_EQ(seen.texts[0], c.text_after) << c.what;
    EXPECT_EQ(seen.threads[0], s.kit.window.ThreadId()) << c.what << ": on the window's looper";
    PString copy;
    field->GetString(copy);
    EXPECT_STREQ(copy.Text(), c.text_after) << c.what;
  }
}

TEST(TextField, WithoutFunctionsTheMessageCarriesEveryKeyThenTheEnd) {
  struct Case {
    const char* what;
    int32_t end_key;
    bool committed;
  } cases[] = {{"Return", kKeyReturn, true}, {"Escape", kKeyEscape, false}};
  for (const Case& c : cases) {
    FieldScene s;
    PMessage message(kFieldWhat);
    // The message is a template that is posted many times. Its own fields such as "extra" travel
    // along, while the ones the field fills in have to replace old values instead of adding second
    // ones.
    message.AddBool("enterpressed", true);  // stale fields are replaced
    message.AddInt32("extra", 7);
    auto* field = s.Add(UITextField::UITextFieldWithMessage(200, nullptr, -1, 1, &message),
                        PRect(10, 10, 210, 30));
    // Removes whatever the setup has posted, so that the count of three covers the two keys and
    // the end only.
    s.kit.ClearPosted();
    s.kit.Click(Inside(field));
    s.Key(kKeyRight);  // a key press
    s.Type("x");       // a character
    s.Key(c.end_key);
    std::vector<PMessage> posted = s.Posted();
    ASSERT_EQ(posted.size(), 3u) << c.what;
    for (size_t i = 0; i < posted.size(); i++) {
      const PMessage& m = posted[i];
      EXPECT_EQ(m.what, kFieldWhat);
      bool enter = false, committed = false;
      void* element = nullptr;
      int32_t extra = 0;
      ASSERT_EQ(m.FindBool("enterpressed", &enter), 0);
      ASSERT_EQ(m.FindBool("committed", &committed), 0);
      ASSERT_EQ(m.FindPointer("element", &element), 0);
      // Index 1 asks for a second value under the same name and has to fail. The stale true added
      // above would otherwise still be found beside the new value.
      EXPECT_NE(m.FindBool("enterpressed", &enter, 1), 0) << "one of each";
      EXPECT_EQ(m.FindInt32("extra", &extra), 0);
      EXPECT_EQ(element, field);
      const bool last = i + 1 == posted.size();
      // "enterpressed" marks the message that ends the edit, whichever key did it: after Escape it
      // is true while "committed" is false. A receiver has to look at "committed" to learn whether
      // the text was accepted.
      EXPECT_EQ(enter, last) << c.what << " message " << i << ": keys come first, in order";
      EXPECT_EQ(committed, last && c.committed) << c.what << " message " << i;
    }
  }
}

TEST(TextField, TabGoesToTheTabFunctionOtherKeysToTheTypingFunction) {
  FieldScene s;
  auto* field = s.Add(new UITextField(200, 1), PRect(10, 10, 210, 30));
  std::vector<std::string> calls;
  field->SetTypingFunction(
      [&calls](UITextField* f) { calls.push_back(std::string("type:") + f->Text().Text()); });
  s.kit.Click(Inside(field));
  // Each key is let through the looper before the next, so that the
  // function sees the text as it was at that key.
  s.Type("a");
  s.Posted();
  // The text is still "a", which gives the second "type:a": Tab is reported but inserts nothing.
  s.Key(kKeyTab);  // no tab function: a typed key
  s.Posted();
  field->SetTabFunction([&calls](UITextField*) { calls.push_back("tab"); });
  s.Type("b");
  s.Posted();
  s.Key(kKeyTab);
  // Return ends the edit without a call of the typing function, so the list below stops at "tab".
  s.Key(kKeyReturn);
  s.Posted();
  EXPECT_EQ(calls, (std::vector<std::string>{"type:a", "type:a", "type:ab", "tab"}));
  EXPECT_STREQ(field->Text().Text(), "ab");
}

// Characters are reported by their whole code point and keys by their key
// code with a flag: only the Tab key is Tab, not a character or a key whose
// code ends in the byte 9.
TEST(TextField, OnlyTheTabKeyCallsTheTabFunction) {
  // One row is one keystroke. The key is used only where the text is null.
  struct Case {
    const char* what;
    const char* text;  // typed, or null for a key
    int32_t key;
    const char* call;
  };
  const Case cases[] = {
      {"U+4E09", "\u4e09", 0, "type"},
      {"U+0409", "\u0409", 0, "type"},
      {"U+0109", "\u0109", 0, "type"},
      {"plain letter", "i", 0, "type"},
      {"digit nine", "9", 0, "type"},
      {"Tab", nullptr, kKeyTab, "tab"},
      {"F9", nullptr, kKeyF1 + 8, "type"},
      {"Left", nullptr, kKeyLeft, "type"},
      {"Backspace", nullptr, kKeyBackspace, "type"},
      {"Tab again", nullptr, kKeyTab, "tab"},
  };
  // All rows share one edit, so their order decides the final text: Left puts the caret between
  // "i" and "9", and Backspace then removes the "i". Reordering the rows changes the last check.
  FieldScene s;
  auto* field = s.Add(new UITextField(200, 1), PRect(10, 10, 210, 30));
  std::vector<std::string> calls;
  field->SetTypingFunction([&calls](UITextField*) { calls.push_back("type"); });
  field->SetTabFunction([&calls](UITextField*) { calls.push_back("tab"); });
  s.kit.Click(Inside(field));
  for (const Case& c : cases) {
    calls.clear();
    if (c.text)
      s.Type(c.text);
    else
      s.Key(c.key);
    // Drained after each row, so that a late call cannot be counted for the next one.
    s.Posted();
    EXPECT_EQ(calls, (std::vector<std::string>{c.call})) << c.what;
  }
  s.Key(kKeyReturn);
  s.Posted();
  // Left stepped over the "9", Backspace took the "i" out.
  EXPECT_EQ(std::string(field->Text().Text()), std::string("\u4e09\u0409\u0109") + "9");
}

TEST(TextField, ReportsReachTheLooperWhenTheWindowLockIsBoundToIt) {
  FieldScene s;
  auto* field = s.Add(new UITextField(200, 1), PRect(10, 10, 210, 30));
  Seen done, typed;
  field->SetChangedFunction(done.Recorder());
  field->SetTypingFunction(typed.Recorder());
  // Only the looper may take the lock from here on. Code that runs on the main thread and gives up
  // when the lock is refused would lose the key or the completion; it has to hand its report to
  // the looper.
  s.kit.window.SetLockOwner(s.kit.window.ThreadId());
  // This thread (the main thread's stand-in) can no longer take the lock.
  ASSERT_FALSE(s.kit.window.Lock());
  field->StartEditing();  // the press goes through the looper
  s.Posted();
  // Kept in a variable and asserted only after the lock is free again: an ASSERT here would leave
  // the test with the window still bound, and the scene would be torn down in that state.
  const bool opened = s.kit.window.NativeEditState() == 1;
  if (opened) {
    s.Type("q");
    s.Key(kKeyReturn);
  }
  s.Posted();
  s.kit.window.SetLockOwner(0);
  ASSERT_TRUE(opened);
  // One call for "q" and none for Return, which shows up in the other recorder.
  ASSERT_EQ(typed.texts.size(), 1u) << "the key was not skipped";
  ASSERT_EQ(done.texts.size(), 1u) << "the completion was not skipped";
  EXPECT_EQ(done.texts[0], "q");
  EXPECT_TRUE(done.committed[0]);
}

TEST(TextField, AFieldDestroyedWhileEditingClosesOnlyItsOwnEdit) {
  FieldScene s;
  auto* a = s.Add(new UITextField(200, 1), PRect(10, 10, 210, 30));
  auto* b = s.Add(new UITextField(200, 1), PRect(10, 40, 210, 60));
  int a_done = 0, b_done = 0;
  a->SetChangedFunction([&a_done](UITextField*) { a_done++; });
  b->SetChangedFunction([&b_done](UITextField*) { b_done++; });

  s.kit.Click(Inside(b));
  ASSERT_TRUE(s.kit.window.Lock());
  // The field deleted here has no edit of its own, so its destructor must check who owns the open
  // one before it cancels anything.
  s.kit.root->DeleteChild(a, false);  // not editing: b's edit stays open
  s.kit.window.Unlock();
  EXPECT_EQ(s.kit.window.NativeEditState(), 1);
  // Typing fails the test if the edit has gone, so this also shows that the edit still takes
  // input.
  s.Type("kept");
  ASSERT_TRUE(s.kit.window.Lock());
  s.kit.root->DeleteChild(b, false);
  s.kit.window.Unlock();
  EXPECT_EQ(s.kit.window.NativeEditState(), 0) << "its own edit is cancelled";
  EXPECT_EQ(s.kit.window.HelpSuppression(), 0);
  // Gives a wrongly queued report the chance to run; without this round the zero below would prove
  // little.
  s.Posted();
  EXPECT_EQ(a_done + b_done, 0) << "no completion for a cancelled edit";
}

TEST(TextField, HistoryZoneOpensTheRecentEntries) {
  FieldScene s;
  PMessage settings;
  PContext app("text_field_history_zone", &settings);
  auto* history = new TextHistory("zone", &app);
  for (const char* text : {"first", "second"}) history->AddEntry(text);
  auto* field = s.Add(new UITextField(200, 1), PRect(10, 10, 210, 30));
  // The field gets the history and the test does not delete it. The plain pointer stays usable for
  // the checks below while the field lives.
  field->history = history;
  field->SetText("typed");
  int history_calls = 0;
  field->history_function = [&](TextHistory* h) {
    EXPECT_EQ(h, history);
    history_calls++;
  };
  const PRect box = field->TextBox();
  // The history zone is the strip at the right end of the box; 8 from the edge falls on the arrow.
  const PPoint zone(box.right - 8, box.top + 4);

  // The answer is set before the press, because the press itself shows the menu and takes the
  // answer.
  s.kit.DismissMenu();
  s.kit.Click(zone);
  EXPECT_EQ(s.kit.window.NativeEditState(), 0) << "the zone does not start an edit";
  ASSERT_EQ(s.kit.menus_shown.size(), 1u);
  EXPECT_EQ(s.kit.menus_shown[0].point, PPoint(box.right, box.top));
  // The heading is item 0 and the newest entry comes first, so index 2 below chooses "first".
  EXPECT_EQ(s.kit.menus_shown[0].labels,
            (std::vector<std::string>{"Recent Entries:", "second", "first"}));
  EXPECT_STREQ(field->Text().Text(), "typed") << "choosing nothing leaves the text";
  EXPECT_EQ(history_calls, 0);
  EXPECT_FALSE(field->IsHistoryMenuOpen());

  s.kit.ChooseIndex(2);
  s.kit.Click(zone);
  EXPECT_STREQ(field->Text().Text(), "first");
  // The function runs only when an entry was chosen; the dismissed menu above left the count at 0.
  EXPECT_EQ(history_calls, 1);

  // Left of the zone, a press edits; a committed empty text is stored but
  // not added.
  s.Commit(field, "");
  s.Posted();
  EXPECT_STREQ(field->Text().Text(), "");
  // Neither the choice from the menu nor the empty commit makes the list longer.
  EXPECT_EQ(history->CountEntries(), 2);
}

TEST(TextField, EditAtDrawStartsAtTheFirstDrawingOnly) {
  FieldScene s;
  auto* field = s.Add(new UITextField(200, 1 | UITextField::kEditAtDraw), PRect(10, 10, 210, 30));
  field->SetText("auto");
  EXPECT_EQ(s.kit.window.NativeEditState(), 0);
  s.kit.Render();
  ASSERT_EQ(s.kit.window.NativeEditState(), 1);
  EXPECT_STREQ(s.Edit()->BufferText().Text(), "auto");
  s.Key(kKeyEscape);
  s.Posted();
  s.kit.Render();
  EXPECT_EQ(s.kit.window.NativeEditState(), 0);
  // Starting the edit clears the flag, and this is what keeps the second drawing from opening
  // another one.
  EXPECT_EQ(field->FieldFlags() & UITextField::kEditAtDraw, 0);
}

TEST(TextField, DrawsBoxTextBorderLabelAndHistoryArrow) {
  FieldScene s;
  PMessage settings;
  PContext app("text_field_drawing", &settings);
  auto* plain = s.Add(UITextField::UITextFieldWithWidthAndLabel(160, "Name", -1, 0x41),
                      PRect(10, 10, 260, 34));
  plain->SetText("Some text");
  auto* above = s.Add(UITextField::UITextFieldWithLabel("Above", -1, 0x141), PRect(10, 50, 260, 0));
  // The field was added with a placeholder height. Its real one depends on the label's font, so it
  // is measured first and the frame is then resized under the lock.
  above->ComputePreferredSize();
  float pw, ph;
  above->GetPreferredSize(&pw, &ph);
  ASSERT_TRUE(s.kit.window.Lock());
  above->ResizeTo(250, ph, false);
  s.kit.window.Unlock();
  above->SetText("label above");
  auto* with_history = s.Add(new UITextField(200, 0x41), PRect(10, 120, 260, 144));
  with_history->history = new TextHistory("drawn", &app);
  with_history->SetText("history");
  auto* disabled = s.Add(new UITextField(200, 0x41), PRect(10, 160, 260, 184));
  disabled->SetText("disabled");
  disabled->SetEnabled(false);
  auto* editing = s.Add(new UITextField(200, 0x41), PRect(10, 200, 260, 224));
  editing->SetText("editing");
  // Left open while drawing, because the border has a different colour during an edit.
  s.kit.Click(Inside(editing));
  ASSERT_TRUE(editing->IsEditing());

  // The grey ground shows wherever a field paints nothing, which is how the checks around the
  // labels detect a stray border.
  s.kit.Render(0xff808080);
  s.kit.SavePng("text_field");

  const PRect box = plain->TextBox();
  // The lower right corner is far from the short text, so the sample hits the plain background.
  EXPECT_TRUE(PixelNear(s.kit.Pixel(int32_t(box.right) - 3, int32_t(box.bottom) - 3),
                        ResolveControlColor(0xe80000), 2))
      << "box background";
  EXPECT_TRUE(PixelNear(s.kit.Pixel(int32_t(box.left) - 1, int32_t(box.top) + 5),
                        ResolveControlColor(0xec0000), 2))
      << "border at the box's left";
  // This pixel is in the top row of the whole field. A border drawn around the frame instead of
  // the box would cover it.
  EXPECT_TRUE(PixelNear(s.kit.Pixel(12, 10), 0xff808080)) << "no border around the label";
  const PRect above_box = above->TextBox();
  EXPECT_GT(above_box.top, 50 + 8) << "the label band";
  EXPECT_TRUE(PixelNear(s.kit.Pixel(int32_t(above_box.left) + 2, 52), 0xff808080));

  // The arrow: rows of 8, 6, 4 and 2 pixels ending 3 units inside the box.
  const PRect hb = with_history->TextBox();
  const int32_t c = int32_t(std::floor((hb.top + hb.bottom) / 2));
  const uint32_t arrow = ResolveControlColor(0xea0000);
  const uint32_t ground = ResolveControlColor(0xe80000);
  const int32_t r = int32_t(hb.right);
  struct Row {
    int32_t y, from, to;
  } rows[] = {
      {c - 2, r - 10, r - 3}, {c - 1, r - 9, r - 4}, {c, r - 8, r - 5}, {c + 1, r - 7, r - 6}};
  // Both ends of each row must have the arrow's colour and the pixels just outside must not, so a
  // shift or a width wrong by one pixel fails. With the box ending at 259 the top row runs from
  // 249 to 256 and each row below loses one pixel on either side.
  for (const Row& row : rows) {
    EXPECT_TRUE(PixelNear(s.kit.Pixel(row.from, row.y), arrow, 2)) << "row " << row.y;
    EXPECT_TRUE(PixelNear(s.kit.Pixel(row.to, row.y), arrow, 2)) << "row " << row.y;
    EXPECT_TRUE(PixelNear(s.kit.Pixel(row.from - 1, row.y), ground, 2)) << "row " << row.y;
    EXPECT_TRUE(PixelNear(s.kit.Pixel(row.to + 1, row.y), ground, 2)) << "row " << row.y;
  }
  const PRect eb = editing->TextBox();
  EXPECT_TRUE(PixelNear(s.kit.Pixel(int32_t(eb.left) - 1, int32_t(eb.top) + 3),
                        ResolveControlColor(0xed0000), 2))
      << "the editing border";
  s.Key(kKeyEscape);
  s.Posted();
}

// --- The history across processes ---

namespace {

// The parent writes these files and the child reads them in the same order; the names are also
// part of the printed lines the parent searches for.
constexpr const char* kFlatFiles[] = {"three.flat", "sixteen.flat"};

std::vector<char> Flatten(const PMessage& message) {
  std::vector<char> bytes(size_t(message.FlattenedSize()));
  // A failed flattening returns an empty vector, which the caller asserts against before writing a
  // file.
  if (message.Flatten(bytes.data(), int32_t(bytes.size())) != 0) bytes.clear();
  return bytes;
}

}  // namespace

// Run by TextFieldHistory.SurvivesANewProcess in a child process, in a
// folder holding the flattened settings: prints each file's history as the
// field's menu lists it.
TEST(DISABLED_TextFieldHistoryChild, PrintsTheReloadedEntries) {
  for (const char* name : kFlatFiles) {
    // The name is relative: the child is started with the temporary folder as its working
    // directory.
    std::ifstream in(name, std::ios::binary);
    ASSERT_TRUE(in.good()) << name;
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    PMessage settings;
    ASSERT_EQ(settings.Unflatten(bytes.data(), int32_t(bytes.size())), 0) << name;
    // The context and the history carry the same names as in the parent test, so that they refer
    // to the same stored entries.
    PContext app("app", &settings);
    auto* history = new TextHistory("enterpath", &app);
    UIMenu menu;
    history->FillMenu(&menu);
    std::string line = std::string("history ") + name + ":";
    // Item 0 is the menu's heading, so the entries start at 1.
    for (int32_t i = 1; i < menu.CountItems(); i++)
      line += std::string(" ") + menu.ItemAt(i)->Label();
    // The parent compares this line literally, with its spaces and line end; change both together.
    std::printf("%s\n", line.c_str());
  }
}

TEST(TextFieldHistory, SurvivesANewProcess) {
  std::string folder_template = TemporaryFolderTemplate("quorl-text-history-");
  // mkdtemp replaces the end of the template in place, so the string holds the real folder name
  // only after this call.
  ASSERT_NE(mkdtemp(folder_template.data()), nullptr);
  const std::string folder = folder_template;
  {
    // The scene lives in its own block, so window, field and settings are gone before the child
    // starts and nothing but the files can carry the entries over.
    FieldScene s;
    PMessage settings;
    PContext app("app", &settings);
    auto* field = s.Add(new UITextField(300, 0x6E3), PRect(10, 10, 310, 34));
    field->history = new TextHistory("enterpath", &app);
    int done = 0;
    field->SetChangedFunction([&done](UITextField*) { done++; });
    for (const char* text : {"/home", "/tmp", "/HOME", "/usr"}) s.Commit(field, text);
    s.Posted();
    // Each commit is reported, even the one whose text the history refuses: four reports, three
    // entries.
    EXPECT_EQ(done, 4);
    // Taken after the looper has run, and before more entries are added: this first file holds
    // three entries, the second is taken after 13 more.
    std::vector<char> three = Flatten(settings);
    for (int i = 0; i < 13; i++) s.Commit(field, ("/f" + std::to_string(i)).c_str());
    s.Posted();
    std::vector<char> sixteen = Flatten(settings);
    ASSERT_FALSE(three.empty());
    ASSERT_FALSE(sixteen.empty());
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // the child opens it.
    std::ofstream(folder + "/" + kFlatFiles[0], std::ios::binary)
        .write(three.data(), std::streamsize(three.size()));
    std::ofstream(folder + "/" + kFlatFiles[1], std::ios::binary)
        .write(sixteen.data(), std::streamsize(sixteen.size()));
  }

  platform::CapturedProcess child;
  // On Linux this path names the running test program, so the child is the same binary. The test
  // it runs is disabled to keep it out of normal runs and needs both the flag and the filter.
  ASSERT_EQ(child.Start("/proc/self/exe",
                        {"--gtest_also_run_disabled_tests",
                         "--gtest_filter=DISABLED_TextFieldHistoryChild.*"},
                        folder.c_str()),
            0);
  std::string output;
  const platform::CapturedRun run = child.Finish(60000, output);
  // The exit code means something only if the child ended by itself, so this is asserted first.
  ASSERT_TRUE(run.exited) << output;
  EXPECT_EQ(run.exit_code, 0) << output;
  // Newest first; the case-only duplicate "/HOME" was never added; the 16th
  // distinct entry dropped the oldest ("/home").
  EXPECT_NE(output.find("history three.flat: /usr /tmp /home\n"), std::string::npos) << output;
  std::string expected = "history sixteen.flat:";
  // Three entries and 13 more make 16, one above the 15 that are kept: the 13 new ones, newest
  // first, then "/usr" and "/tmp". The line end in the searched text makes sure that nothing
  // follows them.
  for (int i = 12; i >= 0; i--) expected += " /f" + std::to_string(i);
  expected += " /usr /tmp\n";
  EXPECT_NE(output.find(expected), std::string::npos) << output;
  // rmdir removes empty folders only, so the files have to go first.
  for (const char* name : kFlatFiles) std::remove((folder + "/" + name).c_str());
  rmdir(folder.c_str());
}
