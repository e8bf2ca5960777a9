// The pop-up content that edits a placed phrase's automatic regeneration:
// each control writes the instance's regeneration word as it changes.

#include <algorithm>
#include <functional>

#include "framework/support/PString.h"
#include "graphics/text/PFontManager.h"
#include "music/composition/Composition.h"
#include "music/composition/Track.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/views/phraseeditor/UIPhraseEditor.h"
#include "ui/color/ColorThemes.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIPanels.h"
#include "ui/controls/UIValueChoice.h"
#include "ui/values/UINumberBox.h"
#include "ui/view/UIPreferenceControls.h"
#include "ui/window/UIWindowBase.h"

namespace {
// Fields of the regeneration word.
constexpr uint32_t kAtStop = 0x1;
// This mask is already in place at bits 1 and 2, unlike the masks below, which Field and SetField
// shift themselves. Both bits clear is the stored form of "Both".
constexpr uint32_t kWhatMask = 0x6;
constexpr uint32_t kRhythmOnly = 0x4;
constexpr uint32_t kShapeOnly = 0x2;
// Bits 3 to 6, directly above the two "what" bits.
constexpr int32_t kPastShift = 3;
constexpr uint32_t kPastMask = 0xF;
constexpr uint32_t kEnabled = PhraseInstance::kRegenAutoEnabled;
// The upper three bytes hold the initial counter, the interval less one and the running counter.
// In 0x07030200 the initial counter is 2, the stored interval 3 (shown as 4) and the running
// counter 7.
constexpr int32_t kInitialShift = 8;
constexpr int32_t kEveryShift = 16;
constexpr int32_t kCounterShift = 24;
constexpr uint32_t kByte = 0xFF;

// Choice C's values.
constexpr int32_t kChoiceRhythm = 0;
constexpr int32_t kChoiceShape = 1;
constexpr int32_t kChoiceBoth = 2;

constexpr int32_t kBoxVertical = 2;
constexpr int32_t kBoxHorizontal = 1;
constexpr int32_t kChoiceFlags = kChoiceMenu | kChoiceButtonsOneRow;

// The theme's roles (the editor's own label role has the same name).
constexpr uint32_t kCaptionColor = ::kRoleLabel;
constexpr uint32_t kCounterColor = ::kRoleNormalText;

// Stored as 0 to 99, so the largest interval fits its byte.
constexpr int32_t kMaxEvery = 100;
constexpr int32_t kMaxInitial = 100;
// The largest value four bits can hold, so kPastMask cuts nothing off.
constexpr int32_t kMaxPast = 15;

uint32_t Field(uint32_t word, int32_t shift, uint32_t mask) {
  return (word >> shift) & mask;
}

// Clears the old bits before setting the new ones, so a smaller value leaves nothing behind. The
// value is masked too and cannot spill into the next field, but it wraps instead of saturating:
// 256 in a byte field becomes 0. The number boxes clamp first for that reason.
void SetField(uint32_t& word, int32_t shift, uint32_t mask, uint32_t value) {
  word = (word & ~(mask << shift)) | ((value & mask) << shift);
}

PString CounterText(uint32_t counter) {
  return FormatString("%u", counter);
}

// The composition of the instance's track; null for an instance on no
// track (or a track in no composition), where the composition-wide actions
// have nothing to act on.
Composition* CompositionOf(PhraseInstance* instance) {
  // The cast gives null both for a null pointer and for a container that is not a Track.
  Track* track = dynamic_cast<Track*>(instance->track);
  return track != nullptr ? track->GetComposition() : nullptr;
}

void RepaintEditor(UIPhraseEditor* editor) {
  if (editor != nullptr) editor->Invalidate();
}

// A number box for one field of the word; apply receives the value as shown, and any conversion to
// the stored form is up to the caller.
UINumberBox* WordBox(int32_t min, int32_t max, int32_t value, const char* help,
                     std::function<void(int32_t)> apply) {
  UINumberBox* box = CreateIntNumberBox(nullptr, min, max, 1, 1, "%u", nullptr, help);
  // The value goes in before the callback is attached, so filling in the starting value cannot
  // write the word.
  box->SetValue(value);
  box->SetChangeCallback([apply = std::move(apply)](UINumberBox* b) { apply(b->Value()); });
  return box;
}
}  // namespace

// Builds the rows and returns the root view unattached; a null instance gives null. The handlers
// keep plain pointers to the instance and the editor, so both must outlive the view. The editor
// may be null, and then the repaints are skipped.
UIView* UIPhraseEditor::ShowRegenerationPopup(UIPhraseEditor* editor, PhraseInstance* instance) {
  if (instance == nullptr) return nullptr;
  // One width, measured from a sample caption, is passed to every row.
  const float w = float(PFontManager::StringWidth("Auto regenerationXXX:"));
  auto* root = new UIView(kBoxVertical, nullptr, 0, 0);
  auto row = [&](const char* caption, UIView* content) {
    root->AddChild(new UIGroupBox(caption, w, content, 0, nullptr, kCaptionColor));
  };
  // This copy only fills in the starting values. The handlers work on the instance's live word,
  // because writing back a changed copy would undo edits made through the other controls.
  const uint32_t word = instance->regen_settings;

  // Auto regeneration on or off.
  auto* enabled = new UIValueChoiceInt32(kChoiceSingleValue, kChoiceFlags);
  enabled->AddChoice("Disabled", 0)->AddChoice("Enabled", 1);
  enabled->SetValueQuietly((word & kEnabled) != 0 ? 1 : 0);
  enabled->SetChangeCallback([editor, instance](UIValueChoiceInt32* c, bool) {
    if (c->Value() != 0)
      instance->regen_settings |= kEnabled;
    else
      instance->regen_settings &= ~kEnabled;
    // The bit is already written here; without an editor just the repaint of its button is left
    // out.
    if (editor == nullptr) return;
    UIWindowBase* window = editor->EffectiveWindow();
    if (window != nullptr) window->Invalidate(editor->RegenerationButtonRect(instance), 0, nullptr);
  });
  // Without a composition the press does nothing at all, not even for this phrase. Otherwise the
  // composition is cleared first, and then this pop-up's own choice is set to match.
  UIButton* disable_all = UIButton::UIButtonWithFunction(
      "['warn'] Disable All", [editor, instance, enabled](UIButton*) {
        Composition* composition = CompositionOf(instance);
        if (composition == nullptr) return;
        composition->ClearPhraseFlag();
        RepaintEditor(editor);
        enabled->SetValue(0);
      });
  disable_all->SetHelpText("Disables auto regeneration for all phrases in the composition");
  auto* first_line = new UIView(kBoxHorizontal, nullptr, 0, 0);
  first_line->AddChildren({enabled, disable_all});
  row("Auto regeneration:", first_line);

  // When: at the end of each loop pass or at STOP.
  auto* when = new UIValueChoiceInt32(kChoiceSingleValue, kChoiceFlags);
  when->AddChoice("For end of loop", 0)->AddChoice("For STOP", 1);
  when->SetValueQuietly((word & kAtStop) != 0 ? 1 : 0);
  when->SetChangeCallback([instance](UIValueChoiceInt32* c, bool) {
    if (c->Value() != 0)
      instance->regen_settings |= kAtStop;
    else
      instance->regen_settings &= ~kAtStop;
  });
  row(nullptr, when);

  // What: the stored 6 (both bits) shows as "Both" too.
  auto* what = new UIValueChoiceInt32(kChoiceSingleValue, kChoiceFlags);
  what->AddChoice("Rhythm", kChoiceRhythm)
      ->AddChoice("Shape", kChoiceShape)
      ->AddChoice("Both", kChoiceBoth);
  // 4 shows as Rhythm and 2 as Shape; 0 and 6 fall through to Both.
  const uint32_t what_bits = word & kWhatMask;
  what->SetValueQuietly(what_bits == kShapeOnly    ? kChoiceShape
                        : what_bits == kRhythmOnly ? kChoiceRhythm
                                                   : kChoiceBoth);
  // Choosing Both writes 0, so a stored 6 turns into 0 once the user picks it; opening the pop-up
  // alone does not rewrite it.
  what->SetChangeCallback([instance](UIValueChoiceInt32* c, bool) {
    uint32_t bits = 0;
    switch (c->Value()) {
      case kChoiceRhythm:
        bits = kRhythmOnly;
        break;
      case kChoiceShape:
        bits = kShapeOnly;
        break;
      case kChoiceBoth:
        bits = 0;
        break;
      // A value outside the three choices leaves the word as it was.
      default:
        return;
    }
    instance->regen_settings = (instance->regen_settings & ~kWhatMask) | bits;
  });
  row("Regenerate", what);

  // The counter since the last regeneration, with the two resets.
  UILabel* counter = UILabel::UILabelWithString(CounterText(Field(word, kCounterShift, kByte)),
                                                nullptr, kCounterColor, true);
  UIButton* reset = UIButton::UIButtonWithFunction("Reset", [instance, counter](UIButton*) {
    uint32_t& w = instance->regen_settings;
    // Read from the live word, so an initial counter edited in this pop-up counts at once. With
    // 0x07030200 the reset gives 0x02030200 and the label shows 2.
    const uint32_t initial = Field(w, kInitialShift, kByte);
    SetField(w, kCounterShift, kByte, initial);
    counter->SetString(CounterText(initial), true);
  });
  reset->SetHelpText("Reset the counter for this phrase only");
  UIButton* reset_all = UIButton::UIButtonWithFunction("['warn'] Reset All", [editor, instance,
                                                                              counter](UIButton*) {
    Composition* composition = CompositionOf(instance);
    if (composition == nullptr) return;
    composition->SavePhraseFlags();
    RepaintEditor(editor);
    // The label is filled from this phrase's initial field, the same value the single reset shows.
    counter->SetString(CounterText(Field(instance->regen_settings, kInitialShift, kByte)), true);
  });
  reset_all->SetHelpText("Reset the counter for all phrases in the composition");
  auto* counter_line = new UIView(kBoxHorizontal, nullptr, 0, 0);
  counter_line->AddChildren({counter, reset, reset_all});
  row("Current counter:", counter_line);

  // Every N passes, stored as N - 1.
  row("Regeneration every:",
      WordBox(1, kMaxEvery, int32_t(Field(word, kEveryShift, kByte)) + 1,
              "Regeneration happens every Nth cycle.\n1 means every time, 2 is every 2nd time, "
              "etc.",
              [instance](int32_t value) {
                // The clamp comes before the subtraction: a 0 would otherwise become -1 and be
                // stored as 255. A shown 4 is stored as 3.
                SetField(instance->regen_settings, kEveryShift, kByte,
                         uint32_t(std::clamp(value, 1, kMaxEvery) - 1));
              }));
  row("Initial counter:", WordBox(0, kMaxInitial, int32_t(Field(word, kInitialShift, kByte)),
                                  "Initial cycle counter", [instance](int32_t value) {
                                    // Only the initial byte changes. The running counter and its
                                    // label keep their values until a reset copies the new one
                                    // over.
                                    SetField(instance->regen_settings, kInitialShift, kByte,
                                             uint32_t(std::clamp(value, 0, kMaxInitial)));
                                  }));
  row("Past states to store:",
      WordBox(0, kMaxPast, int32_t(Field(word, kPastShift, kPastMask)),
              "The number of past phrases to be stored in the phrase history.\n'Show history for "
              "phrases' must be enabled to display\nthe navigation in the history above the "
              "phrases.",
              [instance](int32_t value) {
                SetField(instance->regen_settings, kPastShift, kPastMask,
                         uint32_t(std::clamp(value, 0, kMaxPast)));
              }));
  return root;
}
