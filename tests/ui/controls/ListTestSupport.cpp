/*
 * Gives the list tests a window with one list in it and records what that list reports. While a
 * scene lives its record is the current one: the listener writes to it directly and
 * RecordingCallback through CurrentRecord, which uses a shared fallback when no scene is set.
 * ScriptedPointer replaces the list's mouse and drag operations with ones that read their input
 * from gScript and log each drag there.
 */
#include "tests/ui/controls/ListTestSupport.h"

#include <string>

#include "graphics/raster/PBitmap.h"
#include "graphics/text/PFontManager.h"
#include "ui/controls/UIListView.h"

namespace {
ListRecord* gRecord = nullptr;
ListRecord gFallback;
PointerScript gScript;
}  // namespace

ListRecord& CurrentRecord() {
  return gRecord ? *gRecord : gFallback;
}

void RecordingCallback(UIListView*, int32_t code, int32_t argument) {
  CurrentRecord().codes.emplace_back(code, argument);
}

PointerScript& Script() {
  return gScript;
}

ScriptedPointer::ScriptedPointer() {
  // Clears what an earlier test left. The operations read gScript only when called, so a test can
  // fill in the script after this.
  gScript = PointerScript();
  UIListPointerOps ops;
  ops.detect_drag = [](UIWindowBase*) { return gScript.drag_starts; };
  ops.track_mouse = [](UIWindowBase*, const std::function<void(PPoint)>& step) {
    for (PPoint p : gScript.track) step(p);
  };
  ops.drag_message = [](UIWindowBase*, PMessage* message, PBitmap* image, PPoint offset, PBitmap*,
                        PBitmap*) {
    gScript.dragged.push_back(*message);
    gScript.drag_offsets.push_back(offset);
    gScript.drag_image_sizes.emplace_back(image ? image->width : 0, image ? image->height : 0);
    // The centre pixel is sampled at once, so the image need not outlive the call.
    gScript.drag_image_pixels.push_back(image ? image->PixelAt(image->width / 2, image->height / 2)
                                              : 0);
  };
  SetListPointerOps(ops);
}

ScriptedPointer::~ScriptedPointer() {
  // Puts default-made operations back, so the script does not reach later tests.
  SetListPointerOps(UIListPointerOps());
}

std::vector<std::string> ShownLabels(UIListView* list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list->CountItems(); i++)
    if (list->ItemAt(i)->IsShown()) out.push_back(list->ItemAt(i)->Label().Text());
  return out;
}

void UseRealFonts() {
  // A function-local static is initialised once, so the fonts load on the first call and later
  // calls cost nothing.
  static const bool loaded = [] {
    PFontManager::Init();
    PFontManager::LoadBuiltinFaces();
    return true;
  }();
  (void)loaded;
}

ListScene::ListScene(uint32_t flags, bool with_callback, PRect frame) {
  UseRealFonts();
  gRecord = &record;
  root = new UIView(PRect(0, 0, 400, 300), "root", kViewDraws, 1, 6000, 1, 6000, 0, 0);
  window.SetRootView(root, false, true, false);
  list = with_callback ? new UIListView(flags, RecordingCallback) : new UIListView(flags);
  list->AddListener(this, 0xffffffff,
                    [this](PListenerList*, int32_t events, int64_t, int32_t value) {
                      record.events.emplace_back(uint32_t(events), value);
                    });
  root->AddChild(list);
  list->MoveTo(frame.LeftTop(), false);
  list->ResizeTo(frame.Width(), frame.Height(), false);
}

ListScene::~ListScene() {
  list->RemoveListeners(this);
  // The list (and its timer thread) goes before the window's clock does.
  window.Lock();
  // The list is deleted under the window's lock, after its listener is removed, since that
  // listener writes into this scene.
  root->DeleteChild(list, false);
  window.Unlock();
  // Leaves the pointer alone if a later scene has already set its own record.
  if (gRecord == &record) gRecord = nullptr;
}

void ListScene::Click(UIListItem* row, int32_t modifiers, int32_t clicks, int32_t buttons) {
  PRect r = list->RowRect(row);
  // Five pixels in from the right edge at mid-height, away from the expander and label.
  PPoint p(r.right - 5, r.top + r.Height() / 2);
  row->MouseDown(p, buttons, clicks, modifiers);
}

UIListItem* ListScene::Add(const char* text, UIListItem* parent, int32_t index) {
  return list->AddTextItem(text, index, parent, nullptr);
}

std::vector<int32_t> ListScene::Selected() const {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < list->CountItems(); i++)
    if (list->ItemAt(i)->IsSelected()) out.push_back(i);
  return out;
}

std::vector<std::string> ListScene::Labels() const {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list->CountItems(); i++) out.push_back(list->ItemAt(i)->Label().Text());
  return out;
}
