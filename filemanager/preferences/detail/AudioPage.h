#pragma once

#include <cstdint>

class Application;
class UIMenuField;
class UIView;

// The page "Audio": host API, device, rate and buffer size of the audio
// engine, its start and stop, the test tone, the master gain and a level
// meter. The engine's state reaches the page through window tasks; the
// page's controls exist only while the page does.
UIView* BuildAudioPage(Application* app);

// The sample-rate menu: "Default (N Hz)" (or "Default" for 0), a
// separator, the listed rates; the current one marked.
void FillSampleRateMenu(UIMenuField* field, int32_t current, int32_t default_rate);
// The buffer-size menu in milliseconds; a current size between the listed
// ones gets an item of its own after the largest listed size below it.
void FillBufferSizeMenu(UIMenuField* field, int32_t current_ms, int32_t default_ms,
                        int32_t default_frames);
