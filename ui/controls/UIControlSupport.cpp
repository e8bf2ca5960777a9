/*
 * Gives controls one place to resolve colours and to reach their window for locking, messages,
 * dragging and text editing. Colours go to the current ColorManager if there is one, otherwise to
 * a fixed table. The window helpers accept a view without a window, or a null view, and then use a
 * default or report failure. The text-edit function is the state shared by the whole process and
 * is guarded by a mutex.
 */
#include "ui/controls/UIControlSupport.h"

#include <cmath>
#include <mutex>

#include "framework/app/PClock.h"
#include "framework/app/PMessage.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/text/PFontManager.h"
#include "ui/color/ColorManager.h"
#include "ui/view/UIView.h"
#include "ui/window/UIWindowBase.h"

namespace {

// Colours have a non-zero top byte, metrics are small plain numbers; ResolveControlColor tells
// them apart by that byte.
struct RoleDefault {
  uint32_t id;
  uint32_t value;
};

// The values the controls fall back on when no colour manager exists.
constexpr RoleDefault kRoleDefaults[] = {
    {kRoleButtonBackground, 0xff3c3c3c},
    {kRoleButtonText, 0xffececec},
    {kRoleButtonEdge, 0xff747474},
    {kRoleButtonEdgeWidth, 1},
    {kRoleButtonRounding, 4},
    {kRoleButtonShading, 1},
    {kRoleSelectedButtonBackground, 0xff089efd},
    {kRoleSelectedButtonText, 0xffffffff},
    {kRoleSelectedButtonEdge, 0xff808080},
    {kRoleSelectedButtonEdgeWidth, 1},
    {kRoleSelectedButtonRounding, 4},
    {kRoleSelectedButtonShading, 1},
    {kRoleSvgButton, 0xffffffff},
    {kRoleSvgButtonSelected, 0xff089efd},
    {kRoleSvgButtonHover, 0xff505050},
    {kRoleWindowBackground, 0xff3c3c3c},
    {kRoleSelectionActive, 0xff089efd},
    {kRoleNormalText, 0xffffffff},
    {kRoleTextOnSelection, 0xffffffff},
    {kRoleLabel, 0xffcccccc},
};

// Guards g_edit_function, which is copied out under the lock before it is called.
std::mutex g_edit_mutex;
ControlTextEditFunction g_edit_function;

}  // namespace

uint32_t ResolveControlColor(uint32_t value) {
  if (value == 0 || value > 0xffffffu) return value;
  if (ColorManager* manager = ColorManager::Current()) return manager->ResolveColor(value);
  // Splits the value into role and modifier: 0x120045 looks up 0x120000 and applies 0x045. A
  // metric ignores the modifier, since changing it as a colour would spoil the number. A role not
  // in the table comes back unchanged.
  const uint32_t group = value & 0xff0000u;
  for (const RoleDefault& d : kRoleDefaults)
    if (d.id == group) {
      const uint32_t modifier = value & 0xfffu;
      return modifier && (d.value >> 24) ? ColorManager::ApplyModifier(d.value, modifier) : d.value;
    }
  return value;
}

int32_t ResolveControlMetric(uint32_t role) {
  // A value above 0xffffff is no role and is returned as the number itself.
  if (role > 0xffffffu) return int32_t(role);
  // The manager finds the metric role 0xRRffff by the id 0xRR0000.
  return int32_t(ResolveControlColor(role & 0xff0000u));
}

uint32_t DisabledControlColor(const UIView* view, uint32_t color) {
  UIWindowBase* window = view ? view->Window() : nullptr;
  const uint32_t tint = window ? window->DisabledTint() : 0;
  const int32_t alpha = window ? window->DisabledAlpha() : 0x80;
  return BlendColorsOver(color, tint, alpha);
}

int32_t DisabledControlAlpha(const UIView* view) {
  UIWindowBase* window = view ? view->Window() : nullptr;
  return window ? window->DisabledAlpha() : 0x80;
}

ControlLock::ControlLock(const UIView* view) {
  fWindow = view ? view->Window() : nullptr;
  // Without a window neither flag is set, so callers can tell "nothing to lock" from a refused
  // lock.
  if (!fWindow) return;
  fTaken = fWindow->Lock();
  fRefused = !fTaken;
}

ControlLock::~ControlLock() {
  // Unlocks just what this object locked, so a refused lock leaves the window's lock alone.
  if (fTaken) fWindow->Unlock();
}

bool PostControlMessage(const UIView* view, PMessage& message, PContext* target) {
  UIWindowBase* window = view ? view->Window() : nullptr;
  if (!window) return false;
  window->PostMessageTo(message, target);
  return true;
}

void SetControlTracking(UIWindowBase* window, bool tracking) {
  if (window) window->SetTracking(tracking);
}

bool DetectControlDrag(UIWindowBase* window) {
  return window && window->DetectDrag();
}

void SetControlTextEditFunction(ControlTextEditFunction function) {
  std::lock_guard<std::mutex> guard(g_edit_mutex);
  g_edit_function = std::move(function);
}

bool BeginControlTextEdit(UIWindowBase* window, const PRect& rect, const char* text,
                          ControlTextEditDone done) {
  // The copy lets the function run outside the mutex: it may install another function without
  // deadlock, and a replacement made meanwhile does not disturb this call.
  ControlTextEditFunction function;
  {
    std::lock_guard<std::mutex> guard(g_edit_mutex);
    function = g_edit_function;
  }
  if (!window) return false;
  if (function) return function(window, rect, text ? text : "", std::move(done));
  // The window's own overlay: no selection, the default font, centred,
  // single line with its border.
  window->BeginNativeTextEdit(rect, text ? text : "", std::move(done), nullptr, 0, nullptr, 1,
                              0x603);
  return true;
}

float ControlLineHeight(float* top_offset) {
  return PFontManager::LineHeight(top_offset, nullptr);
}
