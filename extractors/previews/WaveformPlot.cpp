/*
 * Checks audio blobs and draws them as waveforms, envelopes or peak and RMS bars. A blob is first
 * read into a view that points into its bytes; drawing then splits the bitmap into one strip per
 * channel, copies that channel's values into a plot and lets the plot draw itself. Bars and fills
 * add the bitmap's origin in one shared helper, while the line drawing adds it by hand.
 */
#include "extractors/previews/WaveformPlot.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/raster/Blits.h"
#include "graphics/raster/ColorMath.h"
#include "graphics/raster/ColorRoles.h"
#include "graphics/raster/Lines.h"
#include "graphics/raster/PBitmap.h"

namespace {

constexpr int32_t kPlotLineWidth = 2;
constexpr float kSampleRange = 32768;

// The index counts values, not bytes. The low byte comes first and the result is signed: bytes
// 0x00 0x80 give -32768.
int16_t ValueAt(const uint8_t* values, size_t index) {
  return int16_t(uint16_t(values[2 * index] | values[2 * index + 1] << 8));
}

uint32_t WithAlphaLevel(uint32_t color, double alpha) {
  return WithAlpha(color, int32_t(std::clamp(alpha, 0.0, 1.0) * 255.0));
}

void FillBox(PBitmap& bitmap, int32_t left, int32_t top, int32_t width, int32_t height,
             int32_t mode, uint32_t color) {
  if (width <= 0 || height <= 0) return;
  const PPoint o = bitmap.origin;
  FillRect(bitmap,
           PRect(o.x + float(left), o.y + float(top), o.x + float(left + width),
                 o.y + float(top + height)),
           mode, color);
}

void Pixel(PBitmap& bitmap, int32_t x, int32_t y, int32_t mode, uint32_t color) {
  FillBox(bitmap, x, y, 1, 1, mode, color);
}

// The value a column stands for: the largest of its range (at least 0)
// when the values outnumber the columns, else the value or the
// interpolation between the two around it.
float ColumnValue(const float* v, size_t count, size_t stride, int32_t column, int32_t columns) {
  // Values per column. Ten values over four columns give 2.5, so column 0 takes values 0 and 1,
  // and column 1 takes 2, 3 and 4.
  const double q = double(count) / columns;
  if (count > size_t(columns)) {
    size_t from = size_t(std::floor(column * q));
    size_t to = std::min(count, size_t(std::floor((column + 1) * q)));
    float best = 0;
    for (size_t i = from; i < std::max(to, from + 1) && i < count; i++)
      best = std::max(best, v[i * stride]);
    return best;
  }
  if (count == size_t(columns)) return v[size_t(column) * stride];
  // Two values over four columns give q = 0.5: column 1 lies halfway between them. Column 3 falls
  // at 1.5, where both indices are held at the last value.
  const double at = column * q;
  const size_t i = std::min(count - 1, size_t(at));
  const size_t j = std::min(count - 1, i + 1);
  const double t = at - double(i);
  return float(v[i * stride] * (1 - t) + v[j * stride] * t);
}

// A bar of `a` rows each side of the centre, its fraction faded into the
// pixel above and the bar's lowest pixel.
void Bar(PBitmap& bitmap, int32_t x, int32_t centre, double a, uint32_t color, int32_t fade_mode) {
  // For a = 3.25 the solid part is 7 rows, centre - 3 to centre + 3, and the remaining 0.25
  // becomes an alpha of 63. For a = 0 one row remains, so silence shows as a line.
  const int32_t b = int32_t(std::floor(a));
  FillBox(bitmap, x, centre - b, 1, 2 * b + 1, kFillCopy, color);
  const uint32_t faded = WithAlphaLevel(color, a - b);
  Pixel(bitmap, x, centre - b - 1, fade_mode, faded);
  Pixel(bitmap, x, centre + b, fade_mode, faded);
}

}  // namespace

int32_t ReadAudioBlob(const uint8_t* blob, size_t length, AudioBlobView* out) {
  *out = AudioBlobView();
  // The length is tested first, which keeps the subtraction further down from wrapping. On failure
  // the caller is left with a freshly reset view.
  if (!blob || length < kAudioBlobHeader) return -1;
  uint32_t code;
  std::memcpy(&code, blob, 4);
  if (code != kBlobPcmWave && code != kBlobPcmEnv && code != kBlobPcmPeakRms) return -1;
  const int32_t points = blob[4] | blob[5] << 8;
  const int32_t channels = blob[6] | blob[7] << 8;
  const size_t slot = code == kBlobPcmPeakRms ? 2 : 1;
  // The length must match exactly. A peak and RMS blob of 100 points in 2 channels needs 100 * 2 *
  // 2 * 2 = 800 bytes after the header.
  if (length - kAudioBlobHeader != size_t(points) * size_t(channels) * slot * 2) return -1;
  out->code = code;
  out->points = points;
  out->channels = channels;
  // Points into the caller's blob, which must outlive the view.
  out->values = blob + kAudioBlobHeader;
  return 0;
}

void WaveformPlot::Draw(PBitmap& bitmap, int32_t left, int32_t top, int32_t width, int32_t height,
                        uint32_t background, uint32_t color, int32_t line_width,
                        uint32_t second_color) const {
  background = ResolveColorWord(background);
  color = ResolveColorWord(color);
  second_color = ResolveColorWord(second_color);
  FillBox(bitmap, left, top, width, height, kFillCopy, background);
  // Leaves a border of one pixel in the background colour on each side.
  left++, top++, width -= 2, height -= 2;
  if (width <= 0 || height <= 0 || values.empty()) return;
  const int32_t half = height / 2;
  const int32_t centre = top + half;
  // Scales a full value of 32767 to half the inner height: a height of 100 leaves 98 inside, so
  // the longest bar reaches 49 rows each way.
  const double k = double(half) / 32767.0;

  if (mode == kEnvelope) {
    for (int32_t i = 0; i < width; i++)
      Bar(bitmap, left + i, centre, ColumnValue(values.data(), values.size(), 1, i, width) * k,
          color, kFillCopy);
    return;
  }
  if (mode == kPeakRms) {
    const size_t pairs = values.size() / 2;
    if (pairs == 0) return;
    for (int32_t i = 0; i < width; i++) {
      const float peak = ColumnValue(values.data(), pairs, 2, i, width);
      // Peak and RMS values alternate, so starting one further with the same stride of 2 reads the
      // RMS values. Their bar is drawn second to lie over the peak.
      const float rms = ColumnValue(values.data() + 1, pairs, 2, i, width);
      Bar(bitmap, left + i, centre, peak * k, color, kFillCopy);
      Bar(bitmap, left + i, centre, rms * k, second_color, kFillBlend);
    }
    return;
  }

  const double range = double(y_max) - double(y_min);
  const double bottom = double(top + height);
  // y_max lands on the top edge and y_min on the bottom one, so the two must differ.
  auto row = [&](double v) { return bottom - height * (v - y_min) / range; };
  const double span = double(x_max) - double(x_min);
  const size_t count = values.size();
  // More points than columns: each column spans the lowest to the highest value of its range. With
  // a span of 1000 and a width of 100, the first covers values 0 to 10 and the next 10 to 20; the
  // shared value joins neighbouring columns.
  if (width < span) {
    size_t from = 0;
    for (int32_t m = 1; m < width; m++) {
      const size_t end = std::min(count - 1, size_t(std::floor(span * m / width + 0.5)));
      float low = values[std::min(from, count - 1)], high = low;
      for (size_t i = from; i <= end; i++) {
        low = std::min(low, values[i]);
        high = std::max(high, values[i]);
      }
      from = end;
      const double exact_top = row(high), exact_bottom = row(low);
      const int32_t y_top = int32_t(std::ceil(exact_top));
      // Keeps a column at least 3 rows tall, so a flat signal stays visible: with both edges at 50
      // it fills rows 50 to 52.
      const int32_t y_bottom = int32_t(std::floor(std::max(exact_bottom, double(y_top) + 2)));
      const int32_t x = left + m - 1;
      FillBox(bitmap, x, y_top, 1, y_bottom - y_top + 1, kFillCopy, color);
      Pixel(bitmap, x, y_top - 1, kFillBlend, WithAlphaLevel(color, y_top - exact_top));
      Pixel(bitmap, x, y_bottom + 1, kFillBlend,
            WithAlphaLevel(color, std::max(exact_bottom, double(y_top) + 2) - y_bottom));
    }
    return;
  }
  const PPoint o = bitmap.origin;
  float px = 0, py = 0;
  for (size_t i = 0; i < count; i++) {
    const float x = float(left + width * (double(i) - x_min) / span) + o.x;
    const float y = float(row(values[i])) + o.y;
    // The first point only sets the start, so a single value draws no line.
    if (i > 0) DrawLine(bitmap, px, py, x, y, color, line_width, kFillBlend);
    px = x, py = y;
  }
}

namespace {

void DrawBlob(PBitmap& bitmap, const AudioBlobView& blob, WaveformPlot::Mode mode,
              uint32_t background, uint32_t color, uint32_t second_color) {
  FillBox(bitmap, 0, 0, bitmap.Width(), bitmap.Height(), kFillCopy, ResolveColorWord(background));
  const int32_t c = blob.channels;
  // Other channel counts leave just the background filled above.
  if (c != 1 && c != 2 && c != 4) return;
  const int32_t strip = bitmap.Height() / c;
  const size_t slot = mode == WaveformPlot::kPeakRms ? 2 : 1;
  for (int32_t ch = 0; ch < c; ch++) {
    WaveformPlot plot;
    plot.mode = mode;
    // These four limits are used by the waveform mode alone; the bar modes scale by the fixed
    // 16-bit range.
    plot.x_min = 0;
    plot.x_max = float(blob.code == kBlobPcmEnv ? blob.points / 2 : blob.points);
    plot.y_min = -kSampleRange;
    plot.y_max = kSampleRange;
    plot.values.reserve(size_t(blob.points) * slot);
    // Values lie point by point, then by channel, then by slot. In a stereo peak and RMS blob,
    // point 3 of channel 1 starts at (3 * 2 + 1) * 2 = 14, with its RMS at 15.
    for (int32_t p = 0; p < blob.points; p++)
      for (size_t s = 0; s < slot; s++)
        plot.values.push_back(ValueAt(blob.values, (size_t(p) * c + ch) * slot + s));
    plot.Draw(bitmap, 0, ch * strip, bitmap.Width(), c == 1 ? bitmap.Height() : strip, 0, color,
              kPlotLineWidth, second_color);
  }
}

}  // namespace

void DrawWaveformBlob(PBitmap& bitmap, const AudioBlobView& blob, uint32_t background,
                      uint32_t color) {
  DrawBlob(bitmap, blob, WaveformPlot::kWaveform, background, color, 0);
}

void DrawEnvelopeBlob(PBitmap& bitmap, const AudioBlobView& blob, uint32_t background,
                      uint32_t color) {
  DrawBlob(bitmap, blob, WaveformPlot::kEnvelope, background, color, 0);
}

void DrawPeakRmsBlob(PBitmap& bitmap, const AudioBlobView& blob, uint32_t background,
                     uint32_t color, uint32_t second_color) {
  DrawBlob(bitmap, blob, WaveformPlot::kPeakRms, background, color, second_color);
}

// A code other than these three leaves the bitmap untouched, background included.
void DrawAudioBlob(PBitmap& bitmap, const AudioBlobView& blob) {
  if (blob.code == kBlobPcmWave)
    DrawWaveformBlob(bitmap, blob, 0, kRoleWaveforms);
  else if (blob.code == kBlobPcmEnv)
    DrawEnvelopeBlob(bitmap, blob, 0, kRoleWaveformEnvelope);
  else if (blob.code == kBlobPcmPeakRms)
    DrawPeakRmsBlob(bitmap, blob, 0, kRoleWaveformEnvelope, kRoleWaveformRms);
}
