/*
 * Builds the pop-up bar of places: the documents folder, special locations given by paths such as
 * "#trash", a prompt for a path, and the settings. The buttons' functions run after this call has
 * returned, so they carry copies of the path and a weak handle that is tested before the window is
 * used. A click opens the folder and closes the transient layer at once, while a resting drag
 * leaves the closing to a timer.
 */
#include <functional>

#include "filemanager/app/Application.h"
#include "filemanager/browser/BrowserWindow.h"
#include "graphics/raster/ColorRoles.h"
#include "platform/UserFolders.h"
#include "ui/controls/UIButtons.h"
#include "ui/controls/UIPanels.h"
#include "ui/view/UIView.h"
#include "ui/window/UIWindowBase.h"

namespace {

constexpr int64_t kDefaultMenusWait = 500000;  // µs a drag rests on a place
// In microseconds too: 0.2 s between the opening of the folder and the closing of the bar.
constexpr int64_t kCloseAfterDragOpen = 200000;
constexpr uint32_t kCloseTimerId = 0x706c6163;  // 'plac'

UIView* Separator() {
  auto* line =
      new UIFrameView(1, kRoleButtonEdge, kRoleButtonEdge, kRoleButtonEdge, kRoleButtonEdge);
  line->SetSizeLimits(8, 6000, 1, 1, 1, 0);
  return line;
}

}  // namespace

UIView* BrowserWindow::BuildPlacesMenu() {
  auto* bar = new UIView(2, "places", 0, 0);
  bar->SetSpacing(0);
  const AppSettings* settings = environment_.settings;
  // A missing settings object, or a wait of zero or less, falls back to half a second.
  const int64_t wait = settings && settings->drag_over_menus_wait > 0
                           ? settings->drag_over_menus_wait
                           : kDefaultMenusWait;
  std::weak_ptr<BrowserWindow*> weak = self_;
  UIWindowBase* window = window_;
  auto add = [bar](const PString& label, const char* help, const char* detail,
                   UIButton::ClickFunction click) {
    UIButton* button = UIButton::UIButtonWithFunction(label.Text(), std::move(click));
    button->SetupRoundedLabel(help);
    if (detail) button->SetDetailText(PString(detail));
    bar->AddChild(button);
    return button;
  };
  // Capturing by reference is enough here, because place is called only inside this function; the
  // functions it stores on the button capture by value.
  auto place = [&](const PString& label, const char* help, const PString& path, bool hover) {
    UIButton* button = add(label, help, nullptr, [this, weak, window, path](UIButton*) {
      if (!weak.lock()) return;
      OpenFolder(path, true);
      if (window) window->CloseTransientLayer();
    });
    if (!hover) return;
    // A drag resting on a place opens it; the bar goes a moment later so
    // the drag goes on into the new tab.
    button->drag_hover_delay = wait;
    button->drag_hover_action = [this, weak, window, path](UIButton*) {
      if (!weak.lock()) return;
      OpenFolder(path, true);
      if (window)
        window->AddLooperTimer([window] { window->CloseTransientLayer(); }, int32_t(kCloseTimerId),
                               uint64_t(kCloseAfterDragOpen), 0, 1);
    };
  };
  const PString documents(platform::DocumentsFolder().c_str());
  auto special = [](const char* code, intptr_t location) {
    return PString("['") + code + "'] " + SpecialLocationTitle(reinterpret_cast<void*>(location));
  };
  // Without a known documents folder the row is left out.
  if (documents.Length())
    place(PString("['docu'] User Documents"), "Open user documents folder", documents, true);
  place(special("hdsk", kLocationDrives), "Open the list of mounted local and network drives",
        PString("#drives"), true);
  place(special("dele", kLocationTrash), "Open recycle bin", PString("#trash"), true);
  place(special("hear", kLocationFavourite), "Open list of your favourite folders",
        PString("#favourite"), true);
  place(special("hist", kLocationLastClosed), "Open list of last closed tabs",
        PString("#lastclosed"), true);
  place(special("Wind", kLocationSystem),
        "Open list of special folders, like 'Documents' or 'Music'", PString("#system"), true);
  bar->AddChild(Separator());
  add(PString("Enter path..."), "Enter a path name from the keyboard", "Ctrl-P",
      [weak, window, bar](UIButton*) {
        auto alive = weak.lock();
        if (!alive || !*alive) return;
        // The clicked button belongs to the bar, so the layer is only hidden now and is removed in
        // a later lambda, which looks it up again in case it has gone.
        UIWindowBase::LayerRecord* layer = window ? window->FindLayer(bar) : nullptr;
        if (layer) window->HideLayer(layer);
        (*alive)->EnterPathAsked();
        if (window)
          window->RunLambda([window, bar] {
            if (UIWindowBase::LayerRecord* l = window->FindLayer(bar)) window->RemoveLayer(l, true);
          });
      });
  bar->AddChild(Separator());
  // The false leaves out the drag action: a resting drag does not open the settings, a click does.
  place(PString("Settings..."), "Open settings tab", PString("#settings"), false);
  return bar;
}
