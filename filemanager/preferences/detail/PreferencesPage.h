#pragma once

#include <cstdint>

#include "framework/support/PString.h"

class Application;
class UIView;
class UIWindowBase;

// The page "Preferences": the application's settings in four collapsible
// groups, each row writing its setting at every change. The page belongs to
// the tab view that shows it.
UIView* BuildPreferencesPage(Application* app);

// What the rows do on a change, shared with their tests.
namespace preferences {

// The view names of the page's parts.
constexpr const char* kScrollerName = "prefscroller";
constexpr const char* kCollapseAllName = "collapse_all_button_";
constexpr const char* kExpandAllName = "expand_all_button_";

// "Show popup help:": -1 turns help off (the delay is kept); 0, 1, 2 turn
// it on with a short, medium or long delay. `window` (may be null) gets the
// help mode.
void ApplyPopupHelp(Application* app, int32_t choice, UIWindowBase* window);
// The value the popup-help row shows for the settings.
int32_t PopupHelpChoice(const Application* app);

// A new GM soundfont path: nothing when it is the current one; else the
// old soundfont is released and the new one loaded. The notice for a
// failure, or "" (shown in `window` when it is not null).
PString ApplySoundfontPath(Application* app, const PString& path, UIWindowBase* window);

}  // namespace preferences
