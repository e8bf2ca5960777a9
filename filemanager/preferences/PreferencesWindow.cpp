/*
 * Builds the settings view: a tab view whose pages are all made at once, in tab order, when
 * ShowPreferences runs. Each view remembers for itself whether it has reported its first complete
 * drawing, while the function it reports to is shared by the whole program, so setting that once
 * serves the views made later.
 */
#include "filemanager/preferences/PreferencesWindow.h"

#include "filemanager/preferences/detail/AboutPage.h"
#include "filemanager/preferences/detail/AudioPage.h"
#include "filemanager/preferences/detail/ExtractorsPage.h"
#include "filemanager/preferences/detail/FileTypesPage.h"
#include "filemanager/preferences/detail/PreferencesPage.h"
#include "filemanager/preferences/detail/ShortcutsPage.h"
#include "filemanager/preferences/detail/UserInterfacePage.h"
#include "ui/controls/UITabView.h"

namespace {

std::function<void(UITabView*)>& DrawnTrace() {
  static std::function<void(UITabView*)> trace;
  return trace;
}

// Tells the trace once, after its first complete drawing.
class PreferencesTabs : public UITabView {
 public:
  PreferencesTabs() : UITabView(0) {}
  void Draw(PBitmap& canvas) override {
    UITabView::Draw(canvas);
    if (fTold || !DrawnTrace()) return;
    // Set before the call, so a drawing that the trace itself sets off does not tell it again.
    fTold = true;
    DrawnTrace()(this);
  }

 private:
  bool fTold = false;
};

}  // namespace

void SetPreferencesDrawnTrace(std::function<void(UITabView*)> trace) {
  DrawnTrace() = std::move(trace);
}

UITabView* ShowPreferences(Application* app) {
  auto* tabs = new PreferencesTabs;
  tabs->AddTab("Preferences", BuildPreferencesPage(app));
  tabs->AddTab("Extractors", BuildExtractorsPage(app));
  tabs->AddTab("File Types", BuildFileTypesPage(app));
  tabs->AddTab("Audio", BuildAudioPage(app));
  tabs->AddTab("User Interface", BuildUserInterfacePage(app));
  tabs->AddTab("Keyboard Shortcuts", BuildShortcutsPage());
  tabs->AddTab("About", BuildAboutPage(app));
  return tabs;
}

UIView* CreateSettingsView(Application* app) {
  return ShowPreferences(app);
}
