#pragma once

#include <cstdint>
#include <vector>

#include "ui/controls/UIValueChoice.h"

class PhraseProcessor;
class UISliderControl;
class UIView;

// The three tool parameters of the Markov Melody Generator: randomize,
// reset and learn its weights and offset sets. They run on the window
// thread of the parameter panel, holding the lock of the window of
// parameter 1's control while they change values and controls; without a
// panel (headless) only the values change.

// The panel's side of the weight tools: each parameter's editor control
// (by parameter index; absent headless), the control of the drop
// parameter and the rhythm processor the panel links to it.
struct MarkovPanelLinks {
  std::vector<UISliderControl*> sliders;
  std::vector<UIValueChoice<int32_t>*> choices;
  UIView* drop_control = nullptr;
  PhraseProcessor* rhythm = nullptr;
};

// The three actions of the tool parameters, as the panel calls them.
void RandomizeMarkovWeights(PhraseProcessor* processor, int32_t index,
                            const MarkovPanelLinks* links = nullptr);
void ResetMarkovWeights(PhraseProcessor* processor, int32_t index,
                        const MarkovPanelLinks* links = nullptr);
void LearnMarkovWeights(PhraseProcessor* processor, int32_t index,
                        const MarkovPanelLinks* links = nullptr);

// The Ctrl key in GetModifierKeys' mask.
constexpr int32_t kMarkovCtrlMask = 0x2;
