#pragma once

#include <cstdint>

// What an output back end calls to have a device buffer filled: `frames`
// interleaved 16-bit stereo frames at `buffer`. Runs on the back end's
// output thread.
using DeviceCallbackFunction = void (*)(void* context, void* buffer, int32_t frames);
