#include "ui/controls/UIControlSupport.h"

#include <cmath>
#include <mutex>

#include "framework/app/PClock.h"
#include "framework/app/PMessage.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/text/PFontManager.h"
#include "ui/color/ColorManager.h"
#include "ui/view/UIView.h"
#include "ui/window/UIWindowBase.h"

namespace {

struct RoleDefault {
  uint32_t id;
  uint32_t value;
};

// The values the controls fall back on when no colour manager exists.
constexpr RoleDefault kRoleDefaults[] = {
    {0xb00000, 0xff3c3c3c}, {0xb20000, 0xffececec}, {0xb40000, 0xff747474}, {0xb50000, 1},
    {0xb30000, 4},          {0xb60000, 1},          {0xc00000, 0xff089efd}, {0xc20000, 0xffffffff},
    {0xc40000, 0xff808080}, {0xc50000, 1},          {0xc30000, 4},          {0xc60000, 1},
    {0xa00000, 0xffffffff}, {0xa10000, 0xff089efd}, {0xa30000, 0xff505050}, {0xf00000, 0xff3c3c3c},
    {0xf10000, 0xff089efd}, {0xf30000, 0xffffffff}, {0xf40000, 0xffffffff}, {0xff0000, 0xffcccccc},
};

std::mutex g_edit_mutex;
ControlTextEditFunction g_edit_function;

}  // namespace

uint32_t ResolveControlColor(uint32_t value) {
  if (value == 0 || value > 0xffffffu) return value;
  if (ColorManager* manager = ColorManager::Current()) return manager->ResolveColor(value);
  const uint32_t group = value & 0xff0000u;
  for (const RoleDefault& d : kRoleDefaults)
    if (d.id == group) {
      const uint32_t modifier = value & 0xfffu;
      return modifier && (d.value >> 24) ? ColorManager::ApplyModifier(d.value, modifier) : d.value;
    }
  return value;
}

int32_t ResolveControlMetric(uint32_t role) {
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
  if (!fWindow) return;
  fTaken = fWindow->Lock();
  fRefused = !fTaken;
}

ControlLock::~ControlLock() {
  if (fTaken) fWindow->Unlock();
}

bool PostControlMessage(const UIView* view, PMessage& message, PContext* target) {
  UIWindowBase* window = view ? view->Window() : nullptr;
  if (!window) return false;
  window->PostMessageTo(message, target);
  return true;
}

void SetControlTracking(UIWindowBase*, bool) {}

bool DetectControlDrag(UIWindowBase* window) {
  if (!window) return false;
  PPoint start;
  uint32_t buttons = 0;
  window->GetMouse(&start, &buttons);
  const int64_t started = SystemTimeMicroseconds();
  while (buttons != 0) {
    if (SystemTimeMicroseconds() - started > 1200000) return true;
    PPoint now;
    window->GetMouse(&now, &buttons);
    if (buttons == 0) break;
    if (std::fabs(now.x - start.x) > 5 || std::fabs(now.y - start.y) > 5) return true;
    SnoozeMicroseconds(4000);
  }
  return false;
}

void SetControlTextEditFunction(ControlTextEditFunction function) {
  std::lock_guard<std::mutex> guard(g_edit_mutex);
  g_edit_function = std::move(function);
}

bool BeginControlTextEdit(UIWindowBase* window, const PRect& rect, const char* text,
                          ControlTextEditDone done) {
  ControlTextEditFunction function;
  {
    std::lock_guard<std::mutex> guard(g_edit_mutex);
    function = g_edit_function;
  }
  if (!function || !window) return false;
  return function(window, rect, text ? text : "", std::move(done));
}

float ControlLineHeight(float* top_offset) {
  return PFontManager::LineHeight(top_offset, nullptr);
}
