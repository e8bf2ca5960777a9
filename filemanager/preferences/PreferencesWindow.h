#pragma once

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
