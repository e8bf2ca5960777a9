#pragma once

#include <functional>

class Application;
class UITabView;
class UIView;

// The content of the "#settings" tab: a new tab view with the settings
// pages, each built at this moment from the application's settings. The
// browser tab owns it; closing the tab destroys it. Looper thread of the
// window that shows it.
UITabView* ShowPreferences(Application* app);

// The entry point for the browser's "#settings" tab (the same view).
UIView* CreateSettingsView(Application* app);

// Called once a settings view has drawn for the first time, on the looper
// of its window (the program's diagnostics tell the tests what and where the
// page list is). Set before any settings view exists.
void SetPreferencesDrawnTrace(std::function<void(UITabView*)> trace);
