#include <algorithm>
#include <cmath>

#include "framework/support/FourCC.h"
#include "graphics/icons/Icons.h"
#include "graphics/raster/PixelBlend.h"

namespace {

float SegmentDistance(const PolylineSegment& s, float px, float py) {
  const float dx = s.x2 - s.x1, dy = s.y2 - s.y1;
  const float len2 = dx * dx + dy * dy;
  float t = len2 > 0 ? ((px - s.x1) * dx + (py - s.y1) * dy) / len2 : 0;
  t = std::clamp(t, 0.0f, 1.0f);
  const float ex = s.x1 + t * dx - px, ey = s.y1 + t * dy - py;
  return std::sqrt(ex * ex + ey * ey);
}

void Plot(PBitmap& bitmap, int32_t x, int32_t y, float d, float halfWidth, uint32_t color,
          int32_t mode) {
  uint32_t value;
  if (d < halfWidth - 0.5f) {
    value = color;
  } else if (d < halfWidth + 0.5f) {
    const float a = std::min((halfWidth + 0.5f - d) * 255.0f, 255.0f);
    value = (color & 0x00FFFFFFu) | (uint32_t(a) << 24);
  } else {
    return;
  }
  if (mode == 1) value = pixel_blend::BlendColor(bitmap.PixelAt(x, y), value);
  bitmap.SetPixel(x, y, value);
}

}  // namespace

void StrokePolyline(PBitmap& bitmap, const std::vector<PolylineSegment>& segments, float halfWidth,
                    uint32_t color, int32_t mode) {
  if (bitmap.pixels == nullptr || bitmap.bytes_per_pixel != 4 || segments.empty()) return;
  for (int32_t y = 0; y < bitmap.height; ++y)
    for (int32_t x = 0; x < bitmap.width; ++x) {
      float d = 1e9f;
      for (const PolylineSegment& s : segments)
        d = std::min(d, SegmentDistance(s, float(x), float(y)));
      Plot(bitmap, x, y, d, halfWidth, color, mode);
    }
}

void StrokePolylineSorted(PBitmap& bitmap, std::vector<PolylineSegment> segments, float halfWidth,
                          uint32_t color, int32_t mode) {
  if (bitmap.pixels == nullptr || bitmap.bytes_per_pixel != 4 || segments.empty()) return;
  auto left = [](const PolylineSegment& s) { return std::min(s.x1, s.x2); };
  std::sort(segments.begin(), segments.end(),
            [&](const PolylineSegment& a, const PolylineSegment& b) { return left(a) < left(b); });
  const float reach = halfWidth + 0.5f;
  for (int32_t x = 0; x < bitmap.width; ++x) {
    for (int32_t y = 0; y < bitmap.height; ++y) {
      float d = 1e9f;
      for (const PolylineSegment& s : segments) {
        if (left(s) > float(x) + reach) break;
        if (std::max(s.x1, s.x2) < float(x) - reach) continue;
        d = std::min(d, SegmentDistance(s, float(x), float(y)));
      }
      Plot(bitmap, x, y, d, halfWidth, color, mode);
    }
  }
}

std::unique_ptr<PBitmap> DrawWaveformIcon(uint32_t code, int32_t width, int32_t height,
                                          uint32_t color) {
  auto bitmap = std::make_unique<PBitmap>();
  const int32_t W = width + width / 2, H = height;
  if (W <= 0 || H <= 0) return bitmap;
  bitmap->Create(PRect(0, 0, float(W), float(H)), 4);
  const float v = float(H / 2 - 1);
  const int32_t q = (W - 2) / 4;
  const float c = v + 1, b = 2 * v + 1;
  const float m = float(2 * q + 1), R = float(4 * q + 1);
  std::vector<PolylineSegment> segments;
  auto polyline = [&](std::initializer_list<std::pair<float, float>> points) {
    const std::pair<float, float>* prev = nullptr;
    for (const auto& p : points) {
      if (prev != nullptr) segments.push_back({prev->first, prev->second, p.first, p.second});
      prev = &p;
    }
  };
  const float two_pi = 2.0f * float(M_PI);
  auto sine_family = [&](auto f) {
    if (R < 2) return;
    float px = 1, py = c;
    for (int32_t x = 1; x <= int32_t(R); ++x) {
      const float y = f(float(x));
      segments.push_back({px, py, float(x), y});
      px = float(x), py = y;
    }
  };
  auto shaped = [&](auto shape) {
    sine_family([&](float x) { return c - v * shape(std::sin(two_pi * x / R)); });
  };
  auto sign = [](float s) { return s < 0 ? -1.0f : 1.0f; };
  if (code == FrameworkTag("!sin")) {
    shaped([](float s) { return s; });
  } else if (code == FrameworkTag("!si2")) {
    shaped([&](float s) { return sign(s) * s * s; });
  } else if (code == FrameworkTag("!si3")) {
    shaped([](float s) { return s * s * s; });
  } else if (code == FrameworkTag("!siR")) {
    shaped([&](float s) { return sign(s) * std::sqrt(std::fabs(s)); });
  } else if (code == FrameworkTag("!rnd")) {
    sine_family([&](float x) {
      return c + (std::sin(two_pi * x / R + 3) + std::sin(two_pi * 2.3f * x / R + 2)) * c / 2;
    });
  } else if (code == FrameworkTag("!sqr")) {
    polyline({{1, c}, {1, 1}, {m, 1}, {m, b}, {R, b}, {R, c}});
  } else if (code == FrameworkTag("!tri")) {
    polyline({{1, c}, {float(q), 1}, {float(3 * q), b}, {R, c}});
  } else if (code == FrameworkTag("!sad")) {
    segments = {{1, 1, R, b}, {1, 1, 1, c}, {R, c, R, b}};
  } else if (code == FrameworkTag("!sau")) {
    segments = {{1, b, R, 1}, {1, b, 1, c}, {R, c, R, 1}};
  }
  StrokePolylineSorted(*bitmap, segments, 1.0f, color, 0);
  return bitmap;
}
