// The auto-regeneration pop-up driven in the headless window: each control
// writes the instance's regeneration word; the composition-wide buttons act
// on every phrase of the instance's composition, and on nothing without one.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EditorFixtures.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/processors/PhraseProcessor.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "tests/ui/support/ControlKit.h"
#include "ui/color/ColorManager.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIValueChoice.h"
#include "ui/values/UINumberBox.h"

namespace {

// The dark panel a pop-up shows its rows on (the theme's captions are light).
constexpr uint32_t kPanel = 0xff2b2b2b;

// The word's fields: bit 0 at STOP, bits 1-2 what, 3-6 past states, 7
// enabled, 8-15 initial counter, 16-23 every N - 1, 24-31 current counter.
uint32_t Word(uint32_t at_stop, uint32_t what, uint32_t past, bool enabled, uint32_t initial,
              uint32_t every_stored, uint32_t counter) {
  return at_stop | (what << 1) | (past << 3) | (enabled ? 0x80u : 0u) | (initial << 8) |
         (every_stored << 16) | (counter << 24);
}
uint32_t Counter(uint32_t word) {
  return word >> 24;
}

// The pop-up's controls, found in its tree in their order.
struct Popup {
  explicit Popup(UIView* root) : root(root) {
    root->FindView([this](UIView* v) {
      if (auto* c = dynamic_cast<UIValueChoiceInt32*>(v)) choices.push_back(c);
      if (auto* b = dynamic_cast<UINumberBox*>(v)) boxes.push_back(b);
      if (auto* l = dynamic_cast<UILabel*>(v)) labels.push_back(l);
      return false;
    });
  }
  UIButton* Button(const char* label) const {
    return dynamic_cast<UIButton*>(root->FindView([label](UIView* v) {
      auto* b = dynamic_cast<UIButton*>(v);
      return b != nullptr && dynamic_cast<UINumberBox*>(v) == nullptr &&
             std::strcmp(b->Label(), label) == 0;
    }));
  }
  // The counter label: the one showing digits only.
  UILabel* CounterLabel() const {
    for (UILabel* l : labels) {
      const char* t = l->Text();
      if (t[0] != 0 && std::strspn(t, "0123456789") == std::strlen(t)) return l;
    }
    return nullptr;
  }
  UIValueChoiceInt32* enabled() const { return choices.at(0); }
  UIValueChoiceInt32* when() const { return choices.at(1); }
  UIValueChoiceInt32* what() const { return choices.at(2); }
  UINumberBox* every() const { return boxes.at(0); }
  UINumberBox* initial() const { return boxes.at(1); }
  UINumberBox* past() const { return boxes.at(2); }

  UIView* root;
  std::vector<UIValueChoiceInt32*> choices;
  std::vector<UINumberBox*> boxes;
  std::vector<UILabel*> labels;
};

// A user's entry into a number box: the value set, then the change told.
void Enter(UINumberBox* box, int32_t value) {
  box->SetValue(value);
  box->ValueChangedByUser();
}

// Clicks the middle of a view through the window's pointer route.
void ClickOn(ControlKit& kit, UIView* view) {
  const PRect f = view->Frame();
  kit.Click(PPoint((f.left + f.right) / 2, (f.top + f.bottom) / 2));
}

// A box measures its rows before it places them, as a pop-up's layout pass
// does.
void LayOut(ControlKit& kit, UIView* view) {
  ASSERT_TRUE(kit.window.Lock());
  view->UpdateSizeLimits();
  view->ResizeTo(600, 400, false);
  view->Layout(600, 400);
  kit.window.Unlock();
}

class RegenerationPopup : public ::testing::Test {
 protected:
  void SetUp() override {
    ColorManager::Init(nullptr, nullptr);
    // Two tracks of two phrases; the edited one is the first phrase.
    std::vector<std::unique_ptr<PhraseInstance>> a;
    a.push_back(MakePhrase(0, 1024, {{0, 256, 60}}));
    a.push_back(MakePhrase(1024, 1024, {{0, 256, 62}}));
    std::vector<std::unique_ptr<PhraseInstance>> b;
    b.push_back(MakePhrase(0, 1024, {{0, 256, 64}}));
    b.push_back(MakePhrase(1024, 1024, {{0, 256, 65}}));
    first = AddTrackWith(composition, std::move(a));
    second = AddTrackWith(composition, std::move(b));
    for (Track* t : {first, second})
      for (PhraseInstance* p : t->phrases) p->track = t;
    instance = first->phrases[0];
    instance->regen_settings = Word(0, 3, 2, true, 3, 0, 5);
    first->phrases[1]->regen_settings = Word(1, 0, 0, true, 7, 1, 9);
    second->phrases[0]->regen_settings = Word(0, 2, 0, true, 0, 0, 4);
    second->phrases[1]->regen_settings = Word(0, 0, 0, false, 11, 0, 0);
  }
  void TearDown() override { ColorManager::Shutdown(nullptr); }

  // The pop-up of the instance, placed in the kit's window.
  Popup Show(ControlKit& kit, UIPhraseEditor* editor, PhraseInstance* which) {
    UIView* view = UIPhraseEditor::ShowRegenerationPopup(editor, which);
    EXPECT_NE(view, nullptr);
    EXPECT_TRUE(kit.window.Lock());
    kit.root->AddChild(view);
    kit.window.Unlock();
    LayOut(kit, view);
    kit.Render(kPanel);
    return Popup(view);
  }

  Composition composition;
  Track* first = nullptr;
  Track* second = nullptr;
  PhraseInstance* instance = nullptr;
};

TEST_F(RegenerationPopup, ShowsTheWordAndWritesEachField) {
  ControlKit kit(600, 400);
  Popup popup = Show(kit, nullptr, instance);
  ASSERT_EQ(popup.choices.size(), 3u);
  ASSERT_EQ(popup.boxes.size(), 3u);
  kit.SavePng("RegenerationPopup");
  // The captions are drawn in the caption column, left of the controls.
  int32_t caption_ink = 0;
  for (int32_t y = 0; y < 200; y++)
    for (int32_t x = 0; x < 120; x++) caption_ink += kit.Pixel(x, y) != kPanel ? 1 : 0;
  EXPECT_GT(caption_ink, 300);
  // Shown: enabled, end of loop, 6 as "Both", every 1 for a stored 0.
  EXPECT_EQ(popup.enabled()->Value(), 1);
  EXPECT_EQ(popup.when()->Value(), 0);
  EXPECT_EQ(popup.what()->Value(), 2);
  EXPECT_STREQ(popup.what()->ValueLabel(), "Both");
  EXPECT_EQ(popup.every()->Value(), 1);
  EXPECT_EQ(popup.initial()->Value(), 3);
  EXPECT_EQ(popup.past()->Value(), 2);
  ASSERT_NE(popup.CounterLabel(), nullptr);
  EXPECT_STREQ(popup.CounterLabel()->Text(), "5");
  EXPECT_STREQ(popup.Button("['warn'] Disable All")->HelpText(),
               "Disables auto regeneration for all phrases in the composition");

  // Choosing "Both" writes 0; the others their bits.
  popup.what()->SetValue(2);
  EXPECT_EQ(instance->regen_settings & 0x6u, 0u);
  popup.what()->SetValue(0);
  EXPECT_EQ(instance->regen_settings & 0x6u, 4u);
  popup.what()->SetValue(1);
  EXPECT_EQ(instance->regen_settings & 0x6u, 2u);
  popup.what()->SetValue(7);
  EXPECT_EQ(instance->regen_settings & 0x6u, 2u) << "an unknown value changes nothing";
  popup.when()->SetValue(1);
  EXPECT_EQ(instance->regen_settings & 0x1u, 1u);
  popup.enabled()->SetValue(0);
  EXPECT_EQ(instance->regen_settings & 0x80u, 0u);

  // Number boxes: N - 1 stored, never outside 0..99; the other fields kept.
  struct Case {
    UINumberBox* box;
    int32_t entered;
    int32_t shift;
    uint32_t mask;
    uint32_t stored;
  };
  const Case cases[] = {
      {popup.every(), 100, 16, 0xff, 99},   {popup.every(), 250, 16, 0xff, 99},
      {popup.every(), 0, 16, 0xff, 0},      {popup.every(), 7, 16, 0xff, 6},
      {popup.initial(), 100, 8, 0xff, 100}, {popup.initial(), -5, 8, 0xff, 0},
      {popup.initial(), 42, 8, 0xff, 42},   {popup.past(), 15, 3, 0xf, 15},
      {popup.past(), 16, 3, 0xf, 15},       {popup.past(), 4, 3, 0xf, 4},
  };
  for (const Case& c : cases) {
    const uint32_t before = instance->regen_settings;
    Enter(c.box, c.entered);
    EXPECT_EQ((instance->regen_settings >> c.shift) & c.mask, c.stored) << c.entered;
    EXPECT_EQ(instance->regen_settings & ~(c.mask << c.shift), before & ~(c.mask << c.shift))
        << c.entered;
  }
  EXPECT_EQ(Counter(instance->regen_settings), 5u) << "nothing touched the counter";
}

TEST_F(RegenerationPopup, ResetAndResetAll) {
  ControlKit kit(600, 400);
  Popup popup = Show(kit, nullptr, instance);
  // Reset: this phrase's counter becomes its initial counter (3).
  ClickOn(kit, popup.Button("Reset"));
  EXPECT_EQ(Counter(instance->regen_settings), 3u);
  EXPECT_STREQ(popup.CounterLabel()->Text(), "3");
  EXPECT_EQ(Counter(first->phrases[1]->regen_settings), 9u);
  EXPECT_EQ(Counter(second->phrases[0]->regen_settings), 4u);

  // Reset All: every phrase of every track; the label shows this one's
  // initial counter (changed first to tell it from the others).
  Enter(popup.initial(), 12);
  ClickOn(kit, popup.Button("['warn'] Reset All"));
  EXPECT_EQ(Counter(instance->regen_settings), 12u);
  EXPECT_EQ(Counter(first->phrases[1]->regen_settings), 7u);
  EXPECT_EQ(Counter(second->phrases[0]->regen_settings), 0u);
  EXPECT_EQ(Counter(second->phrases[1]->regen_settings), 11u);
  EXPECT_STREQ(popup.CounterLabel()->Text(), "12");
  LayOut(kit, popup.root);
  kit.Render(kPanel);
  kit.SavePng("RegenerationPopupReset");
}

TEST_F(RegenerationPopup, DisableAllClearsEveryPhraseAndTheChoice) {
  ControlKit kit(600, 400);
  // With an editor in the window: the choice's change repaints the
  // regeneration button of the instance.
  instance->phrase_def.generator = std::make_unique<PhraseProcessor>();
  instance->phrase_def.flags |= PhraseDef::kGenerated;
  UIPhraseEditor editor(nullptr, UIPhraseEditor::kOptBoxes, 1);
  editor.SetWindow(&kit.window);
  editor.SetFrame(PRect(0, 300, 600, 400));
  editor.SetVisibleTickRange(0, 2048);
  editor.SetHorizontalZoom(64);
  editor.SetFixedHeight(100);
  editor.AddTrack(first);
  Popup popup = Show(kit, &editor, instance);
  const PRect button = editor.RegenerationButtonRect(instance);
  ASSERT_TRUE(button.IsValid());
  kit.window.ClearLogs();

  ClickOn(kit, popup.Button("['warn'] Disable All"));
  EXPECT_EQ(popup.enabled()->Value(), 0);
  for (Track* t : {first, second})
    for (PhraseInstance* p : t->phrases) EXPECT_EQ(p->regen_settings & 0x80u, 0u);
  EXPECT_EQ(instance->regen_settings & ~0x80u, Word(0, 3, 2, false, 3, 0, 5));
  bool repainted = false;
  for (const auto& inv : kit.window.invalidations)
    if (inv.rect.Contains(button.LeftTop())) repainted = true;
  EXPECT_TRUE(repainted);

  // Enabled again through the choice: only this instance.
  popup.enabled()->SetValue(1);
  EXPECT_NE(instance->regen_settings & 0x80u, 0u);
  EXPECT_EQ(second->phrases[0]->regen_settings & 0x80u, 0u);
}

TEST_F(RegenerationPopup, InstanceWithoutTrack) {
  // The composition-wide buttons have no composition to act on: nothing
  // changes, not even this instance or the shown choice.
  auto alone = MakePhrase(0, 1024, {{0, 256, 60}});
  const uint32_t word = Word(1, 0, 1, true, 2, 3, 8);
  alone->regen_settings = word;
  std::vector<uint32_t> others;
  for (Track* t : {first, second})
    for (PhraseInstance* p : t->phrases) others.push_back(p->regen_settings);
  ControlKit kit(600, 400);
  Popup popup = Show(kit, nullptr, alone.get());
  ClickOn(kit, popup.Button("['warn'] Disable All"));
  ClickOn(kit, popup.Button("['warn'] Reset All"));
  EXPECT_EQ(alone->regen_settings, word);
  EXPECT_EQ(popup.enabled()->Value(), 1);
  EXPECT_STREQ(popup.CounterLabel()->Text(), "8");
  std::vector<uint32_t> after;
  for (Track* t : {first, second})
    for (PhraseInstance* p : t->phrases) after.push_back(p->regen_settings);
  EXPECT_EQ(after, others);
  // Its own reset still works.
  ClickOn(kit, popup.Button("Reset"));
  EXPECT_EQ(Counter(alone->regen_settings), 2u);
  EXPECT_STREQ(popup.CounterLabel()->Text(), "2");
  EXPECT_EQ(UIPhraseEditor::ShowRegenerationPopup(nullptr, nullptr), nullptr);
}

}  // namespace
