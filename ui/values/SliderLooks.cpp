/*
 * Computes the colours and the knob positions of the slider looks and paints their tracks. The
 * drawing functions fill rectangles of the given canvas and leave a pixel free at the top and
 * bottom. The two Move functions update a KnobPair in place: each sets the dragged knob from its
 * fraction, then shifts the other one if the pair would break its rule. In both, a knob's fraction
 * and its value have to change together.
 */
#include "ui/values/detail/SliderLooks.h"

#include <algorithm>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorSpace.h"
#include "graphics/raster/FillModes.h"
#include "graphics/raster/PBitmap.h"

namespace {

constexpr uint32_t kRed = 0xffff0000;
constexpr uint32_t kYellow = 0xffffe800;
constexpr uint32_t kGreen = 0xff5bef71;
constexpr uint32_t kGrooveShadow = 0x22000000;
constexpr uint32_t kGrooveLight = 0x44ffffff;

}  // namespace

uint32_t LevelLookColor(float f) {
  if (!(f >= 0)) return kRed;  // NaN too
  if (f > 1) return kGreen;
  const bool low = f < 0.5f;
  // Each half of the range runs through the full alpha. 0.25 gives 127, about half yellow over
  // red; 0.5 starts the upper half at alpha 0, plain yellow; 1 gives 255, full green.
  const uint32_t alpha = uint32_t(std::min(int32_t((low ? f : f - 0.5f) * 511), 255));
  return low ? BlendColors(kRed, (alpha << 24) | (kYellow & 0x00ffffff))
             : BlendColors(kYellow, (alpha << 24) | (kGreen & 0x00ffffff));
}

void DrawGroovedSegment(PBitmap& canvas, float left, float right, float top, float bottom,
                        uint32_t color) {
  if (right <= left) return;
  FillRect(canvas, PRect(left, top + 1, right, bottom - 1), kFillBlend, color);
  // The shadow and the highlight are translucent, so they must be drawn after the segment's
  // colour.
  FillRect(canvas, PRect(left, top + 1, right, top + 3), kFillBlend, kGrooveShadow);
  FillRect(canvas, PRect(left, bottom - 2, right, bottom - 1), kFillBlend, kGrooveLight);
}

void DrawHueRamp(PBitmap& canvas, float x, float columns, float top, float bottom,
                 int32_t saturation, int32_t brightness) {
  if (columns <= 0) return;
  float hue = 0;
  for (float c = 0; c < columns; c++, x++, hue += 255.0f / columns) {
    uint8_t r = 0, g = 0, b = 0;
    // Hue is a running sum, and the limit keeps its rounding errors inside a byte. With 51 columns
    // the step is 5 and the last column has hue 250.
    HsvToRgb(uint8_t(std::min(hue, 255.0f)), uint8_t(saturation), uint8_t(brightness), &r, &g, &b);
    const uint32_t color = 0xff000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
    FillRect(canvas, PRect(x, top + 1, x + 1, bottom - 1), kFillCopy, color);
  }
}

void MoveRangeKnob(KnobPair& p, bool second, float fraction, float minimum, float maximum,
                   float gap) {
  const float span = maximum - minimum;
  // An empty range counts as fraction 1, which avoids a division by zero.
  auto fraction_of = [&](float v) { return span == 0 ? 1.0f : (v - minimum) / span; };
  if (second) {
    p.knob2 = fraction;
    p.second = minimum + span * fraction;
    if (gap > 0 && p.second - p.first < gap) {
      p.first = p.second - gap;
      p.knob1 = fraction_of(p.first);
      // The pushed knob has hit the minimum, so the dragged one gives way. With 0..100, a gap of
      // 10 and first at 0, dragging second to 0.05 first yields 5 and -5, then settles at 0 and
      // 10. The other branch mirrors this at the maximum.
      if (p.knob1 < 0) {
        p.first = minimum;
        p.knob1 = 0;
        p.second = minimum + gap;
        p.knob2 = span == 0 ? 1 : gap / span;
      }
    }
  } else {
    p.knob1 = fraction;
    p.first = minimum + span * fraction;
    if (gap > 0 && p.second - p.first < gap) {
      p.second = p.first + gap;
      p.knob2 = fraction_of(p.second);
      if (p.knob2 > 1) {
        p.second = maximum;
        p.knob2 = 1;
        p.first = maximum - gap;
        p.knob1 = fraction_of(p.first);
      }
    }
  }
}

void MoveSplitKnob(KnobPair& p, bool second, float fraction, float minimum, float maximum) {
  const float span = maximum - minimum;
  if (second) {
    p.knob2 = fraction;
    p.second = minimum + (1 - fraction) * span;
    // The second value is measured back from the right end, and the two shares may not exceed the
    // span together. With 0..100 and first at 70, moving the second knob to 0.6 makes second 40,
    // so first drops to 60 and both knobs meet at 0.6.
    if ((p.second - minimum) > span - (p.first - minimum)) {
      p.knob1 = fraction;
      p.first = minimum + span - (p.second - minimum);
    }
  } else {
    p.knob1 = fraction;
    p.first = minimum + fraction * span;
    if ((p.first - minimum) > span - (p.second - minimum)) {
      p.knob2 = fraction;
      p.second = minimum + span - (p.first - minimum);
    }
  }
}
