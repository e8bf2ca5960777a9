/*
 * Builds a number box for an integer, setting range, format and unit before the widest value is
 * measured, since that text depends on them.
 */
#include "ui/view/UIPreferenceControls.h"

#include "ui/values/UINumberBox.h"

UINumberBox* CreateIntNumberBox(int32_t* variable, int32_t min, int32_t max, int32_t rounding_step,
                                int32_t increment, const char* format, const char* unit,
                                const char* help) {
  auto* box = new UINumberBox(0);
  box->FixHeightToPreferred();
  box->increment = increment;
  box->min = min;
  box->max = max;
  box->rounding_step = rounding_step;
  box->format.SetTo(format ? format : "");
  box->unit.SetTo(unit ? unit : "");
  // The working limits; the label's measure below sets them again.
  box->SetMeasuredLimits(1, 4096, -1, -1);
  box->SetLabel(box->WidestValueText(), true);
  box->SetHelpText(help);
  box->bound_variable = variable;
  // Comes after the limits and the binding, so the first value is already held to them.
  if (variable) box->SetValue(*variable);
  return box;
}
