/*
 * Makes the dialogs' windows, through an installed factory or else as platform windows; one mutex
 * guards the factory.
 */
#include "ui/window/UIDialogWindow.h"

#include <mutex>

#include "ui/window/UISDLWindow.h"

namespace {

std::mutex& FactoryMutex() {
  static std::mutex mutex;
  return mutex;
}

DialogWindowFactory& InstalledFactory() {
  static DialogWindowFactory factory;
  return factory;
}

}  // namespace

UIWindowBase* CreateDialogWindow(const PRect& frame, const char* name, const char* title,
                                 int32_t kind, int32_t flags, UIWindowBase* parent) {
  // A copy is called after unlocking, so the factory may replace itself without deadlock.
  DialogWindowFactory factory;
  {
    std::lock_guard<std::mutex> guard(FactoryMutex());
    factory = InstalledFactory();
  }
  if (factory) return factory(frame, name, title, kind, flags, parent);
  // A null parent, or one of another window class, leaves the application null.
  auto* platform_parent = dynamic_cast<UISDLWindow*>(parent);
  UISDLWindow* window = CreatePlatformWindow(
      frame, name, title, kind, flags, platform_parent ? platform_parent->Application() : nullptr);
  if (window && !window->IsAlive()) {
    window->Quit();  // deletes it
    return nullptr;
  }
  return window;
}

void SetDialogWindowFactory(DialogWindowFactory factory) {
  std::lock_guard<std::mutex> guard(FactoryMutex());
  InstalledFactory() = std::move(factory);
}
