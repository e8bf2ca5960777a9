#pragma once

// The clipboard lives in the display library (platform/display/Clipboard.h);
// this name stays for the callers that still include it.
#include "platform/display/Clipboard.h"
