#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/PRect.h"

class UIWindowBase;

// The windows of the framework's own dialogs (alerts, the file dialog): a
// platform window made for the parent's application, or, when a factory is
// installed (the headless tests), whatever window the factory makes.
using DialogWindowFactory =
    std::function<UIWindowBase*(const PRect& frame, const char* name, const char* title,
                                int32_t kind, int32_t flags, UIWindowBase* parent)>;

// Null when the window could not be made.
UIWindowBase* CreateDialogWindow(const PRect& frame, const char* name, const char* title,
                                 int32_t kind, int32_t flags, UIWindowBase* parent);
// Installs a factory (an empty one restores the platform windows).
void SetDialogWindowFactory(DialogWindowFactory factory);
