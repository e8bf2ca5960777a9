// The text-edit overlay and the window's text entry: how edits end (Return,
// Escape, a click elsewhere, a second edit, a shortcut), editing keys, the
// clipboard, IME composition, the buffer's capacity, and the drawn overlay.

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "framework/app/PThread.h"
#include "graphics/text/PFontManager.h"
#include "tests/framework/app/Eventually.h"
#include "tests/ui/sdl/DummyVideo.h"
#include "tests/ui/sdl/SdlEvents.h"
#include "tests/ui/support/TestWindow.h"
#include "tests/ui/support/UIColorFill.h"
#include "ui/window/UIEvents.h"
#include "ui/window/UIMainLoop.h"
#include "ui/window/UINativeEdit.h"
#include "ui/window/UISDLWindow.h"

namespace {

// What the window's done and change functions were called with.
struct Calls {
  std::mutex mutex;
  std::vector<std::pair<std::string, bool>> done;
  std::vector<std::pair<std::string, int>> changes;
  UIWindowBase::EditDoneFunction Done() {
    return [this](const PString& text, bool commit) {
      std::lock_guard<std::mutex> guard(mutex);
      done.emplace_back(text.Text(), commit);
    };
  }
  UIWindowBase::EditChangeFunction Change() {
    return [this](const PString& text, UIEditInput input) {
      std::lock_guard<std::mutex> guard(mutex);
      changes.emplace_back(text.Text(), input.code);
    };
  }
};

struct EditScene {
  EditScene() {
    StartTestFonts();
    auto* root = new UIColorFill(0xffd0d0d0);
    root->SetFrameDirect(PRect(0, 0, 320, 120));
    window.SetRootView(root, false, true, false);
  }
  void Begin(const char* text, int32_t flags = UINativeEdit::kSingleLine, Calls* calls = nullptr) {
    Calls& c = calls ? *calls : this->calls;
    window.BeginNativeTextEdit(PRect(20, 30, 300, 58), text, c.Done(), c.Change(), 0, nullptr, 0,
                               flags);
  }
  std::shared_ptr<UINativeEdit> Edit() { return window.NativeEditControl(); }
  TestWindow window{320, 120};
  Calls calls;
};

// A clipboard of the test's own.
struct TestClipboard {
  std::string text;
  TestClipboard() {
    UINativeEdit::SetClipboard({[this](const std::string& t) {
                                  text = t;
                                  return true;
                                },
                                [this] { return text; }});
  }
  ~TestClipboard() { UINativeEdit::SetClipboard({nullptr, nullptr}); }
};

TEST(NativeEdit, ReturnCommitsAndEndsTheEdit) {
  EditScene s;
  s.Begin("hello");
  EXPECT_EQ(s.window.NativeEditState(), 1);
  auto edit = s.Edit();
  ASSERT_NE(edit, nullptr);
  // A single-line edit starts with everything selected; typing replaces it.
  int32_t start = -1, end = -1;
  edit->GetSelection(&start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 5);
  edit->TextInput("abc");
  EXPECT_STREQ(s.window.NativeEditText().Text(), "abc");
  EXPECT_EQ(s.window.NativeEditFrame(), PRect(20, 30, 299, 56)) << "one pixel less each way";
  edit->KeyDown(kKeyReturn, '\r', 0);
  ASSERT_EQ(s.calls.done.size(), 1u);
  EXPECT_EQ(s.calls.done[0], std::make_pair(std::string("abc"), true));
  EXPECT_EQ(s.window.NativeEditState(), 0);
  EXPECT_EQ(s.window.NativeEditControl(), nullptr);
  EXPECT_STREQ(s.window.NativeEditText().Text(), "");
  EXPECT_EQ(s.window.NativeEditFrame(), PRect(0, 0, 0, 0));
  EXPECT_STREQ(edit->FinalText().Text(), "abc");
  // Every typed character was reported with the text so far.
  ASSERT_EQ(s.calls.changes.size(), 3u);
  EXPECT_EQ(s.calls.changes[0], std::make_pair(std::string("a"), int('a')));
  EXPECT_EQ(s.calls.changes[2], std::make_pair(std::string("abc"), int('c')));
  // Input after the end is ignored.
  edit->TextInput("zzz");
  EXPECT_STREQ(edit->BufferText().Text(), "abc");
}

TEST(NativeEdit, EscapeEndsWithoutCommitAndCancelCallsNothing) {
  EditScene s;
  s.Begin("keep me");
  s.Edit()->KeyDown(kKeyEnd, 0, 0);
  s.Edit()->TextInput("!");
  s.Edit()->KeyDown(kKeyEscape, 27, 0);
  ASSERT_EQ(s.calls.done.size(), 1u);
  EXPECT_EQ(s.calls.done[0], std::make_pair(std::string("keep me!"), false));
  EXPECT_EQ(s.window.NativeEditState(), 0);

  s.Begin("second");
  auto edit = s.Edit();
  s.window.CancelNativeTextEdit();
  EXPECT_EQ(s.calls.done.size(), 1u) << "cancelling never calls the done function";
  EXPECT_TRUE(edit->IsCancelled());
  EXPECT_EQ(s.window.NativeEditState(), 0);
  EXPECT_EQ(s.window.NativeEditControl(), nullptr);
}

TEST(NativeEdit, ASecondEditCommitsTheFirst) {
  EditScene s;
  Calls first, second;
  s.Begin("one", UINativeEdit::kSingleLine, &first);
  auto old = s.Edit();
  old->KeyDown(kKeyEnd, 0, 0);
  old->TextInput("1");
  s.Begin("two", UINativeEdit::kSingleLine, &second);
  ASSERT_EQ(first.done.size(), 1u);
  EXPECT_EQ(first.done[0], std::make_pair(std::string("one1"), true));
  EXPECT_TRUE(second.done.empty());
  EXPECT_EQ(s.window.NativeEditState(), 1);
  EXPECT_STREQ(s.window.NativeEditText().Text(), "two");
  // The old overlay's late done callback names an overlay that is no longer
  // the window's: nothing happens.
  UIWindowBase::NativeEditDone(old.get(), &s.window);
  EXPECT_EQ(s.window.NativeEditState(), 1);
  EXPECT_TRUE(second.done.empty());
  s.window.EndNativeTextEdit(true);
  ASSERT_EQ(second.done.size(), 1u);
  EXPECT_EQ(second.done[0], std::make_pair(std::string("two"), true));
}

TEST(NativeEdit, RemovingALayerCommits) {
  EditScene s;
  auto* panel = new UIColorFill(0xff808080);
  panel->SetFrameDirect(PRect(0, 0, 200, 80));
  PPoint at(10, 10);
  UIWindowBase::LayerRecord* layer = s.window.AddLayer(panel, at, 1, 0, 0x780, false, 0, 0);
  s.Begin("in a layer");
  s.Edit()->KeyDown(kKeyEnd, 0, 0);
  s.Edit()->TextInput("!");
  ASSERT_TRUE(s.window.Lock());  // as a view's code would hold it
  s.window.RemoveLayer(layer, true);
  EXPECT_TRUE(s.window.Locker().IsLockedByCaller()) << "the caller's lock is taken again";
  s.window.Unlock();
  ASSERT_EQ(s.calls.done.size(), 1u);
  EXPECT_EQ(s.calls.done[0], std::make_pair(std::string("in a layer!"), true));
  EXPECT_EQ(s.window.NativeEditState(), 0);
}

TEST(NativeEdit, EditingKeys) {
  struct Step {
    int32_t key;
    int32_t modifiers;
    const char* text;  // typed after the key, or null
  };
  struct Case {
    const char* name;
    const char* initial;
    std::vector<Step> steps;
    const char* expected;
    int32_t sel_start, sel_end;
  };
  const Case cases[] = {
      {"home then type", "world", {{kKeyHome, 0, "hello "}}, "hello world", 6, 6},
      {"backspace twice",
       "abcd",
       {{kKeyEnd, 0, nullptr}, {kKeyBackspace, 0, nullptr}, {kKeyBackspace, 0, nullptr}},
       "ab",
       2,
       2},
      {"delete at start", "abcd", {{kKeyHome, 0, nullptr}, {kKeyDelete, 0, nullptr}}, "bcd", 0, 0},
      {"shift-left selects",
       "abcd",
       {{kKeyEnd, 0, nullptr}, {kKeyLeft, kModShift, nullptr}, {kKeyLeft, kModShift, nullptr}},
       "abcd",
       2,
       4},
      {"left collapses a selection", "abcd", {{kKeyLeft, 0, nullptr}}, "abcd", 0, 0},
      {"surrogate pair is one step",
       "a\xF0\x9F\x98\x80",
       {{kKeyEnd, 0, nullptr}, {kKeyBackspace, 0, nullptr}},
       "a",
       1,
       1},
      {"tab inserts nothing", "ab", {{kKeyEnd, 0, nullptr}, {kKeyTab, 0, nullptr}}, "ab", 2, 2},
      {"ctrl-a selects all",
       "abc",
       {{kKeyHome, 0, nullptr}, {'A', kModCtrl, nullptr}},
       "abc",
       0,
       3},
  };
  for (const Case& c : cases) {
    EditScene s;
    s.Begin(c.initial);
    auto edit = s.Edit();
    for (const Step& step : c.steps) {
      edit->KeyDown(step.key, 0, step.modifiers);
      if (step.text) edit->TextInput(step.text);
    }
    EXPECT_STREQ(edit->BufferText().Text(), c.expected) << c.name;
    int32_t start = -1, end = -1;
    edit->GetSelection(&start, &end);
    EXPECT_EQ(start, c.sel_start) << c.name;
    EXPECT_EQ(end, c.sel_end) << c.name;
    EXPECT_EQ(s.window.NativeEditState(), 1) << c.name << ": none of these ends the edit";
  }
}

TEST(NativeEdit, ClipboardShortcutsEditAndOtherShortcutsEndTheEdit) {
  TestClipboard clipboard;
  EditScene s;
  s.Begin("cut this text");
  auto edit = s.Edit();
  edit->Select(3, 8);  // " this"
  edit->KeyDown('C', 'c', kModCtrl);
  EXPECT_EQ(clipboard.text, " this");
  edit->KeyDown('X', 'x', kModCtrl);
  EXPECT_STREQ(edit->BufferText().Text(), "cut text");
  edit->KeyDown(kKeyEnd, 0, 0);
  clipboard.text = " and\r\nmore";  // a single line takes the first line
  edit->KeyDown('V', 'v', kModCtrl);
  EXPECT_STREQ(edit->BufferText().Text(), "cut text and");
  EXPECT_EQ(s.window.NativeEditState(), 1);
  EXPECT_TRUE(s.calls.done.empty());

  // Ctrl+S ends the edit with the text and the window gets the key.
  edit->KeyDown('S', 's', kModCtrl);
  ASSERT_EQ(s.calls.done.size(), 1u);
  EXPECT_EQ(s.calls.done[0], std::make_pair(std::string("cut text and"), true));
  EXPECT_EQ(s.window.NativeEditState(), 0);
}

TEST(NativeEdit, MultiLineReturnNeitherEndsNorBreaks) {
  EditScene s;
  s.Begin("line", 0);
  auto edit = s.Edit();
  int32_t start = -1, end = -1;
  edit->GetSelection(&start, &end);
  EXPECT_EQ(start, end) << "only single-line edits select all when shown";
  edit->KeyDown(kKeyReturn, '\r', 0);
  edit->TextInput("\r");
  EXPECT_STREQ(edit->BufferText().Text(), "line");
  EXPECT_EQ(s.window.NativeEditState(), 1);
  ASSERT_FALSE(s.calls.changes.empty());
  EXPECT_EQ(s.calls.changes.back().second, 13) << "the key is still reported";
}

TEST(NativeEdit, CompositionStaysOutOfTheTextUntilCommitted) {
  EditScene s;
  s.Begin("");
  auto edit = s.Edit();
  edit->Composition("\xE3\x81\xAB\xE3\x81\xBB", 2, 0);  // "にほ" being composed
  EXPECT_STREQ(edit->CompositionText().Text(), "\xE3\x81\xAB\xE3\x81\xBB");
  EXPECT_STREQ(edit->BufferText().Text(), "");
  edit->TextInput("\xE6\x97\xA5\xE6\x9C\xAC");  // "日本" committed
  EXPECT_STREQ(edit->CompositionText().Text(), "");
  EXPECT_STREQ(s.window.NativeEditText().Text(), "\xE6\x97\xA5\xE6\x9C\xAC");
}

TEST(NativeEdit, BufferCapacity) {
  // The capacity is at least 256 bytes, or twice the initial text plus 2.
  UINativeEdit small(PRect(0, 0, 10, 10), "abc", 10, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(small.Capacity(), 256);
  const std::string long_text(3000, 'x');
  UINativeEdit grown(PRect(0, 0, 10, 10), long_text.c_str(), 4095, 0, nullptr, nullptr, nullptr);
  EXPECT_EQ(grown.Capacity(), 6002);
  EXPECT_EQ(grown.BufferText().Length(), 3000);

  // Typing stops at the capacity in characters (the terminator included).
  auto edit = std::make_shared<UINativeEdit>(PRect(0, 0, 100, 20), nullptr, 256, 1, nullptr,
                                             nullptr, nullptr);
  TestWindow window;
  edit->Show(&window, nullptr, nullptr);
  edit->TextInput(std::string(200, 'y').c_str());
  EXPECT_EQ(edit->BufferText().Length(), 127);
  edit->Cancel();
}

TEST(NativeEdit, CharacterHeight) {
  EXPECT_EQ(UINativeEdit::CharacterHeightFrom(false, 0, 17.6f), 16);
  EXPECT_EQ(UINativeEdit::CharacterHeightFrom(true, 10, 17.6f), 12);
  EXPECT_EQ(UINativeEdit::CharacterHeightFrom(true, 11, 0), 13);
}

TEST(NativeEdit, OverlayCallbacks) {
  // Escape calls the escape callback with 0, never the done callback, and
  // the edit is cancelled.
  struct Counts {
    int done = 0, changes = 0, escapes = 0, escape_value = -1;
  } counts;
  auto edit = std::make_shared<UINativeEdit>(
      PRect(0, 0, 100, 20), "x", 4095, 1,
      [](UINativeEdit*, void* data) { static_cast<Counts*>(data)->done++; },
      [](UINativeEdit*, UIEditInput, void* data) { static_cast<Counts*>(data)->changes++; },
      &counts);
  TestWindow window;
  edit->Show(
      &window,
      [](void* data, int32_t value) {
        static_cast<Counts*>(data)->escapes++;
        static_cast<Counts*>(data)->escape_value = value;
        return true;
      },
      &counts);
  EXPECT_EQ(edit->Result(), -1);
  edit->KeyDown(kKeyEscape, 27, 0);
  EXPECT_EQ(counts.escapes, 1);
  EXPECT_EQ(counts.escape_value, 0);
  EXPECT_EQ(counts.done, 0);
  EXPECT_TRUE(edit->IsCancelled());
  // Closed: later keys do nothing.
  edit->KeyDown(kKeyReturn, 13, 0);
  EXPECT_EQ(counts.done, 0);
  EXPECT_EQ(counts.changes, 0);
  EXPECT_EQ(edit->Flags() & UINativeEdit::kCreating, 0);
}

// The overlay as drawn, with part of its text selected (also written as a
// PNG), and the window's own pixels back once the edit ends.
// A name is bytes: what is not UTF-8 stays in the edit as it came and goes
// back out unchanged around what the user typed; a newline in a single-line
// edit is part of its one line.
TEST(NativeEdit, TextKeepsBytesThatAreNotUtf8) {
  struct Case {
    const char* text;
    const char* typed;  // at the end
    const char* result;
  } cases[] = {
      {"bad\xff\xfeutf8.txt", "_R", "bad\xff\xfeutf8.txt_R"},
      {"\xc3(\xed\xa0\x80\xf0\x9f", "_R", "\xc3(\xed\xa0\x80\xf0\x9f_R"},
      {"real \xef\xbf\xbd sign", "", "real \xef\xbf\xbd sign"},
      {"new\nline.txt", "_R", "new\nline.txt_R"},
  };
  for (const auto& c : cases) {
    auto edit = std::make_shared<UINativeEdit>(PRect(0, 0, 200, 20), c.text, 4095,
                                               UINativeEdit::kSingleLine, nullptr, nullptr,
                                               nullptr);
    TestWindow window;
    edit->Show(&window, nullptr, nullptr);
    edit->KeyDown(kKeyHome, 0, 0);
    edit->KeyDown(kKeyEnd, 0, 0);
    if (*c.typed) edit->TextInput(c.typed);
    EXPECT_STREQ(edit->BufferText().Text(), c.result) << c.result;
    edit->Cancel();
  }
  // Deleting one byte that is not UTF-8 takes exactly that byte.
  auto edit = std::make_shared<UINativeEdit>(PRect(0, 0, 200, 20), "a\xff\xfe", 4095,
                                             UINativeEdit::kSingleLine, nullptr, nullptr, nullptr);
  TestWindow window;
  edit->Show(&window, nullptr, nullptr);
  edit->KeyDown(kKeyEnd, 0, 0);
  edit->KeyDown(kKeyBackspace, 0, 0);
  EXPECT_STREQ(edit->BufferText().Text(), "a\xff");
  edit->Cancel();
}

TEST(NativeEdit, DrawnWithASelection) {
  EditScene s;
  s.window.BeginNativeTextEdit(PRect(20, 30, 300, 60), "Quorl file manager", s.calls.Done(),
                               s.calls.Change(), 0, nullptr, 0, UINativeEdit::kSingleLine);
  auto edit = s.Edit();
  edit->Select(6, 10);  // "file"
  s.window.Render();
  s.window.SavePng("native_edit_selection");
  const PRect frame = edit->Frame();
  // Inside the box: the white field, a band of selection colour over
  // "file", dark text before it.
  EXPECT_EQ(s.window.Pixel(int32_t(frame.right) - 4, int32_t(frame.top) + 4), 0xffffffffu);
  int selection = 0, dark = 0;
  for (int32_t y = int32_t(frame.top) + 2; y < int32_t(frame.bottom) - 2; y++)
    for (int32_t x = int32_t(frame.left) + 2; x < int32_t(frame.right) - 2; x++) {
      const uint32_t p = s.window.Pixel(x, y);
      if (p == 0xff3390ffu) selection++;
      if ((p & 0xff) < 0x40 && ((p >> 8) & 0xff) < 0x40) dark++;
    }
  EXPECT_GT(selection, 100) << "a selection band";
  EXPECT_GT(dark, 20) << "text";
  EXPECT_EQ(s.window.Pixel(10, 10), 0xffd0d0d0u) << "the window around it";

  s.window.EndNativeTextEdit(true);
  s.window.Render();
  EXPECT_EQ(s.window.Pixel(int32_t(frame.left) + 10, int32_t(frame.top) + 10), 0xffd0d0d0u)
      << "the overlay is gone once the edit ends";
}

// --- Through SDL events (dummy video; the test's thread is the main thread) ---

class SdlEdit : public DummyVideoTest {
 protected:
  void SetUp() override {
    DummyVideoTest::SetUp();
    StartTestFonts();
  }
};

struct Keys {
  std::mutex mutex;
  std::vector<PMessage> messages;
  static bool Record(void* self, PMessage* message) {
    auto* keys = static_cast<Keys*>(self);
    std::lock_guard<std::mutex> guard(keys->mutex);
    keys->messages.push_back(*message);
    return true;
  }
  size_t Count() {
    std::lock_guard<std::mutex> guard(mutex);
    return messages.size();
  }
};

TEST_F(SdlEdit, KeysGoToTheOverlayAndAClickElsewhereCommits) {
  auto* window = new UISDLWindow(PRect(0, 0, 320, 120), "edit", "edit", 1, 0, nullptr);
  auto* root = new UIColorFill(0xffd0d0d0);
  root->SetFrameDirect(PRect(0, 0, 320, 120));
  window->SetRootView(root, false, true, false);
  Keys keys;
  window->AddFilter(FrameworkTag("_KYD"), &Keys::Record, &keys);
  window->Run();
  Calls calls;
  window->BeginNativeTextEdit(PRect(20, 30, 300, 58), "name.txt", calls.Done(), calls.Change(), 0,
                              nullptr, 0, UINativeEdit::kSingleLine);
  ASSERT_NE(window->NativeEditControl(), nullptr);
  EXPECT_TRUE(SDL_IsTextInputActive());

  // Typing replaces the selected text; the keys reach no view.
  DispatchEvent(KeyDown(window, 'n'));
  DispatchEvent(TextInput(window, "n"));
  DispatchEvent(KeyDown(window, 'e'));
  DispatchEvent(TextInput(window, "ew"));
  DispatchEvent(TextEditing(window, "\xC3\xA9"));
  EXPECT_STREQ(window->NativeEditControl()->CompositionText().Text(), "\xC3\xA9");
  EXPECT_STREQ(window->NativeEditText().Text(), "new");
  // A press inside the overlay places the caret and keeps the edit.
  DispatchEvent(PointerEvent(window, SDL_MOUSEBUTTONDOWN, 22, 44));
  EXPECT_EQ(window->NativeEditState(), 1);
  int32_t start = -1, end = -1;
  window->NativeEditControl()->GetSelection(&start, &end);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, 0);
  // A press elsewhere commits.
  DispatchEvent(PointerEvent(window, SDL_MOUSEBUTTONDOWN, 10, 100));
  ASSERT_EQ(calls.done.size(), 1u);
  EXPECT_EQ(calls.done[0], std::make_pair(std::string("new"), true));
  EXPECT_EQ(window->NativeEditState(), 0);
  window->FlushPendingKeys(INT64_MAX);
  // The press also reaches the window's looper, which ends whatever edit is
  // open when it gets there: let it get there before the next edit opens.
  static std::atomic<bool> synced{false};
  synced = false;
  window->AddFilter(
      FrameworkTag("sync"),
      [](void*, PMessage*) {
        synced = true;
        return true;
      },
      nullptr);
  window->PostMessage(PMessage(FrameworkTag("sync")));
  ASSERT_TRUE(Eventually([] { return synced.load(); }, kWaitLimitMs));

  // A shortcut ends the edit and reaches the window as a key.
  window->BeginNativeTextEdit(PRect(20, 30, 300, 58), "draft", calls.Done(), calls.Change(), 0,
                              nullptr, 0, UINativeEdit::kSingleLine);
  DispatchEvent(KeyDown(window, 's', KMOD_LCTRL));
  ASSERT_EQ(calls.done.size(), 2u);
  EXPECT_EQ(calls.done[1], std::make_pair(std::string("draft"), true));
  ASSERT_TRUE(Eventually([&] { return keys.Count() > 0; }, kWaitLimitMs));
  ASSERT_EQ(keys.Count(), 1u) << "only the shortcut: the typed keys went to the overlay";
  {
    std::lock_guard<std::mutex> guard(keys.mutex);
    EXPECT_EQ(keys.messages[0].GetInt32("key"), 'S');
    EXPECT_EQ(keys.messages[0].GetInt32("modifiers") & kModCtrl, kModCtrl);
  }

  // Escape cancels; the window losing focus commits.
  window->BeginNativeTextEdit(PRect(20, 30, 300, 58), "esc", calls.Done(), calls.Change(), 0,
                              nullptr, 0, UINativeEdit::kSingleLine);
  DispatchEvent(KeyDown(window, SDLK_ESCAPE));
  ASSERT_EQ(calls.done.size(), 3u);
  EXPECT_EQ(calls.done[2], std::make_pair(std::string("esc"), false));
  window->BeginNativeTextEdit(PRect(20, 30, 300, 58), "focus", calls.Done(), calls.Change(), 0,
                              nullptr, 0, UINativeEdit::kSingleLine);
  SDL_Event focus;
  SDL_zero(focus);
  focus.type = SDL_WINDOWEVENT;
  focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
  focus.window.windowID = window->WindowId();
  DispatchEvent(focus);
  ASSERT_EQ(calls.done.size(), 4u);
  EXPECT_EQ(calls.done[3], std::make_pair(std::string("focus"), true));

  // Raising or hiding the window from code closes the edit without commit.
  window->BeginNativeTextEdit(PRect(20, 30, 300, 58), "raised", calls.Done(), calls.Change(), 0,
                              nullptr, 0, UINativeEdit::kSingleLine);
  window->Raise();
  window->BeginNativeTextEdit(PRect(20, 30, 300, 58), "hidden", calls.Done(), calls.Change(), 0,
                              nullptr, 0, UINativeEdit::kSingleLine);
  window->Hide();
  ASSERT_EQ(calls.done.size(), 6u);
  EXPECT_EQ(calls.done[4], std::make_pair(std::string("raised"), false));
  EXPECT_EQ(calls.done[5], std::make_pair(std::string("hidden"), false));

  // Quitting closes an open edit without committing.
  window->BeginNativeTextEdit(PRect(20, 30, 300, 58), "quit", calls.Done(), calls.Change(), 0,
                              nullptr, 0, UINativeEdit::kSingleLine);
  window->Quit();
  ASSERT_EQ(calls.done.size(), 7u);
  EXPECT_EQ(calls.done[6], std::make_pair(std::string("quit"), false));
}

}  // namespace
