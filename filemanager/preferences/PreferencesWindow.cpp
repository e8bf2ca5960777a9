#include "filemanager/preferences/PreferencesWindow.h"

#include "filemanager/preferences/AboutPage.h"
#include "filemanager/preferences/AudioPage.h"
#include "filemanager/preferences/ExtractorsPage.h"
#include "filemanager/preferences/FileTypesPage.h"
#include "filemanager/preferences/PreferencesPage.h"
#include "filemanager/preferences/ShortcutsPage.h"
#include "filemanager/preferences/UserInterfacePage.h"
#include "ui/controls/UITabView.h"

UITabView* ShowPreferences(Application* app) {
  auto* tabs = new UITabView(0);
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
