/*
 * Resizes interleaved 8-bit images in two passes, first along the rows into a float intermediate,
 * then along its columns, and finally rounds the floats to bytes. Each pass runs a Chain of filter
 * stages: BuildChain designs the filters, PlanChain sets lengths, edges and positions, and
 * RunChain pushes one line at a time through two alternating work buffers. ResizerSetup has to
 * succeed first, as it stores the parameters and builds the filter bank that later calls share.
 * Everything the workers share is finished before they start, and each writes its own lines.
 * DescribeResize does the same planning without touching pixels.
 */
#include "graphics/raster/ImageResampler.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

constexpr double kPi = 3.14159265358979323846;
// Compared with taps already scaled to sum 1, so it is relative to the filter's gain at zero
// frequency.
constexpr double kTrimThreshold = 1e-5;
// Sample points of the frequency response from zero to the band edge, both included, which makes
// 64 equal segments.
constexpr int32_t kCorrectionBins = 65;
constexpr int32_t kEdgePixels = 3;
constexpr int32_t kMaxDecimation = 16;
// Scales and offsets beyond these cannot give a sensible image and would
// overflow the position arithmetic.
constexpr double kMaxScale = 1e6;
constexpr double kMaxOffset = 1e9;

// Peaked-cosine windowed sinc tap at distance t from the centre.
double WindowedSinc(double t, double half_length, double omega, double alpha) {
  // The limit of sin(omega t) / (pi t) at zero; the formula below would divide zero by zero.
  if (t == 0) return omega / kPi;
  const double a = std::fabs(t);
  // Outside the half-length the tap is zero. Inside it, the base of the power stays below 1 and
  // the cosine within its first quarter turn, so the window does not change sign for a positive
  // exponent.
  if (a >= half_length) return 0;
  return (1 - std::pow(a / half_length, alpha)) * std::cos(kPi * t / (2 * half_length)) *
         std::sin(omega * t) / (kPi * t);
}

// Symmetric low-pass of half-length L, frequency omega: scaled to sum 1,
// trimmed, scaled to `gain`.
struct Filter {
  std::vector<double> taps;
  int32_t latency = 0;
  int32_t untrimmed = 0;
};

// The latency is the largest whole offset strictly inside the half-length and also the index of
// the centre tap. A half-length of 6.5 gives latency 6 and 13 taps, and one of 6 gives latency 5
// and 11 taps.
Filter DesignLowpass(double half_length, double omega, double alpha, double gain) {
  Filter f;
  f.latency = std::max(0, int32_t(std::ceil(half_length)) - 1);
  const int32_t count = 2 * f.latency + 1;
  f.taps.resize(size_t(count));
  double sum = 0;
  for (int32_t i = 0; i < count; i++) {
    f.taps[size_t(i)] = WindowedSinc(i - f.latency, half_length, omega, alpha);
    sum += f.taps[size_t(i)];
  }
  // Scaling to sum 1 has to come before TrimTaps, whose threshold is absolute, and the gain after
  // it, or a gain of 2 would change which taps are dropped. The sum is not restored after
  // trimming.
  for (double& t : f.taps) t /= sum;
  f.untrimmed = count;
  f.latency = TrimTaps(&f.taps, f.latency);
  for (double& t : f.taps) t *= gain;
  return f;
}

}  // namespace

// ---------------------------------------------------------------------------

struct FractionalFilterBank {
  // A table of short filters, one for each of F + 1 fractional positions between two samples, all
  // cut from one long windowed sinc. Init sets the geometry, Allocate the scale and storage, and
  // Build fills single fractions. At order 1 each element holds its taps followed by their
  // differences to the next fraction.
  int32_t fractions = 2;
  int32_t order = 0;
  double half_length = 0;  // of the prototype, in bank resolution
  double frequency = 0;
  double alpha = 0;
  int32_t latency = 0;        // of the prototype
  int32_t filter_length = 0;  // taps per fraction
  int32_t filter_size = 0;    // after convolution with the external filter
  int32_t element_size = 0;
  double norm = 0;  // prototype scale for a DC gain of F; 0 until needed
  std::vector<double> external;
  std::vector<float> elements;  // (F + 1) × element_size
  std::vector<uint8_t> built;

  void Init(double cutoff_scale, int32_t bits, bool force_order1, const ResamplerParams& p,
            std::vector<double> external_taps) {
    // Without a forced order, up to 8 bits picks the nearest lower fraction and more bits
    // interpolate between two fractions.
    order = (force_order1 || bits > 8) ? 1 : 0;
    fractions = BankFractionCount(bits, order);
    // The prototype is sampled F times per input sample, so its length grows by F and its
    // frequency shrinks by F.
    half_length = fractions * p.interpolation_length / (2 * cutoff_scale);
    frequency = kPi * p.interpolation_cutoff * cutoff_scale / fractions;
    alpha = p.interpolation_alpha;
    latency = std::max(0, int32_t(std::ceil(half_length)) - 1);
    // This makes the length even, with as many taps at or before the position as after it. With 10
    // fractions and a latency of 35 it is 2 * 3 + 2 = 8.
    filter_length = 2 * (latency / fractions) + 2;
    external = std::move(external_taps);
    // The length of a full convolution. The external filters built in BuildChain have an odd
    // number of taps, so filter_size stays even, which the centring by size / 2 in PlanChain
    // relies on.
    filter_size = external.empty() ? filter_length : filter_length + int32_t(external.size()) - 1;
    element_size = filter_size * (order + 1);
  }

  // Compares what determines the taps, exactly and without tolerance, and not the built elements.
  // A match lets a chain use the resampler's fixed bank instead of building its own.
  bool SameAs(const FractionalFilterBank& other) const {
    return order == other.order && half_length == other.half_length &&
           frequency == other.frequency && alpha == other.alpha && fractions == other.fractions &&
           external == other.external;
  }

  // Fraction r's taps in double, before the DC scaling of the prototype.
  void RawFraction(int32_t r, std::vector<double>* out) const {
    std::vector<double> taps(static_cast<size_t>(filter_length));
    for (int32_t k = 0; k < filter_length; k++) {
      // The distance from the wanted position to sample k, in bank resolution. With 8 taps, 10
      // fractions and r = 3, tap 3 is the sample just before the position at t = -3 and tap 4 the
      // one after it at t = 7.
      const int64_t t = int64_t(k - filter_length / 2 + 1) * fractions - r;
      taps[size_t(k)] =
          std::llabs(t) <= latency ? WindowedSinc(double(t), half_length, frequency, alpha) : 0.0;
    }
    if (external.empty()) {
      *out = std::move(taps);
      return;
    }
    out->assign(size_t(filter_size), 0.0);
    for (size_t i = 0; i < taps.size(); i++)
      for (size_t j = 0; j < external.size(); j++) (*out)[i + j] += taps[i] * external[j];
  }

  bool Ready() const { return !elements.empty(); }

  // The prototype is scaled to sum F. Each fraction reads every F-th point of it, so its taps sum
  // to about 1. This has to run before BuildTaps, since norm is zero until then, and it clears
  // every fraction built so far.
  void Allocate() {
    double sum = 0;
    for (int32_t t = -latency; t <= latency; t++)
      sum += WindowedSinc(double(t), half_length, frequency, alpha);
    norm = sum != 0 ? fractions / sum : 1.0;
    elements.assign(size_t(fractions + 1) * size_t(element_size), 0.0f);
    built.assign(size_t(fractions + 1), 0);
  }

  void BuildTaps(int32_t r, std::vector<double>* taps) const {
    RawFraction(r, taps);
    for (double& t : *taps) t *= norm;
  }

  // Builds fraction r (and its difference to r + 1 at order 1).
  void Build(int32_t r) {
    // A fraction that was built before is left alone, so repeated calls are cheap. The flag and
    // the elements are written without a lock; all building therefore happens before the workers
    // run.
    if (built[size_t(r)]) return;
    std::vector<double> taps;
    BuildTaps(r, &taps);
    float* element = &elements[size_t(r) * size_t(element_size)];
    for (int32_t i = 0; i < filter_size; i++) element[i] = float(taps[size_t(i)]);
    if (order == 1) {
      std::vector<double> next;
      // The last element has no successor and is paired with itself, which makes its differences
      // zero. Fraction F is fraction 0 moved by one sample, so F - 1 has a proper neighbour to
      // interpolate towards.
      BuildTaps(std::min(r + 1, fractions), &next);
      for (int32_t i = 0; i < filter_size; i++)
        element[filter_size + i] = float(next[size_t(i)]) - element[i];
    }
    built[size_t(r)] = 1;
  }

  const float* Element(int32_t r) const { return &elements[size_t(r) * size_t(element_size)]; }
};

int32_t BankFractionCount(int32_t bits, int32_t order) {
  // The number of fractions grows exponentially with the bit depth. For 8 bits this gives 606
  // fractions at order 0 but 11 at order 1, where interpolation between neighbours makes up for
  // the coarser table.
  const double f = order == 1 ? 0.23134052 * std::exp((bits + 3) * 0.34953883257999996)
                              : 0.33287686 * std::exp((bits + 3) * 0.6823418965999999);
  return std::max(2, int32_t(std::ceil(f)));
}

int32_t TrimTaps(std::vector<double>* taps, int32_t latency) {
  int32_t pairs = 0;
  // Taps leave in pairs, one from each end, and the front one alone is tested, so the filter has
  // to be symmetric. The returned latency still points at the centre tap, which is never removed.
  while (pairs < latency && taps->size() >= 3 && std::fabs(taps->front()) < kTrimThreshold) {
    taps->erase(taps->begin());
    taps->pop_back();
    pairs++;
  }
  return latency - pairs;
}

int32_t PickCheapestMode(const int64_t* costs, int32_t count) {
  int32_t best = 0;
  // Strictly less, so on a tie the lower mode number wins.
  for (int32_t m = 1; m < count; m++)
    if (costs[m] < costs[best]) best = m;
  return best;
}

float SrgbToLinear(float v) {
  if (v <= 0.04045f) return v * 0.07739938f;
  const double d = double(v) * 0.94786733 + 0.052132703;
  const double e = d * d;
  return float(d * e * 0.363287814061725 + e * 0.839474952656502 + 0.0985766365536824 -
               0.0125559718896615 / (d * 0.290283465468235 + 0.12758338921578) -
               d * 0.231757513261358 - e * e * 0.0395365717969074);
}

// The inverse curve, approximating the power 1 / 2.4 from the square, fourth and eighth roots.
// Negative values, which filters can produce by overshoot, take the linear branch and do not reach
// the square root.
float LinearToSrgb(float v) {
  if (v <= 0.0031308f) return v * 12.92f;
  const double s = std::sqrt(double(v));
  const double q = std::sqrt(s);
  const double r = std::sqrt(q);
  return float(((r * 0.659628181609715 - 0.0380957908841466 - s * 0.0706476137208521) * q +
                v * 0.0149409239419218 + s * 0.433973412731747 + 0.000213364515060263) *
                   1.055 -
               0.055);
}

uint8_t StoreSample(float value, int32_t depth) {
  double v = value;
  // Fewer than 8 bits are spread evenly over 0 to 255. Depth 2 has steps of 85, so 100 becomes 85
  // and 130 becomes 170. From depth 8 on, values are just rounded to a whole byte.
  if (depth < 8 && depth >= 1) {
    const double step = 255.0 / double(255 >> (8 - depth));
    v = std::round(v / step) * step;
  }
  v = std::round(v);
  if (!(v > 0)) return 0;  // also NaN
  if (v > 255) return 255;
  return uint8_t(v);
}

// ---------------------------------------------------------------------------

ImageResampler::ImageResampler() = default;
ImageResampler::~ImageResampler() = default;

int32_t ImageResampler::FixedBankFractions() const {
  return fixed_bank_ ? fixed_bank_->fractions : 0;
}
int32_t ImageResampler::FixedBankOrder() const {
  return fixed_bank_ ? fixed_bank_->order : 0;
}

status_t ResizerSetup(ImageResampler* resampler, int32_t result_depth, int32_t source_depth,
                      const ResamplerParams& params) {
  // Bad depths are refused before anything is stored, so an earlier setup stays in force.
  if (!resampler || result_depth < 1 || result_depth > 16 || source_depth < 0 || source_depth > 16)
    return kBadArgument;
  resampler->params_ = params;
  resampler->result_depth_ = result_depth;
  resampler->source_depth_ = source_depth == 0 ? result_depth : source_depth;
  // The bank for a cutoff scale of 1, with every fraction built now, so resizes can read it
  // without building anything. It replaces the previous bank when complete.
  auto bank = std::make_unique<FractionalFilterBank>();
  bank->Init(1.0, std::max(resampler->result_depth_, resampler->source_depth_), false, params, {});
  bank->Allocate();
  for (int32_t r = 0; r <= bank->fractions; r++) bank->Build(r);
  resampler->fixed_bank_ = std::move(bank);
  return kOk;
}

// ---------------------------------------------------------------------------
// Chains

namespace {

// Where one output sample reads its input. The first index may be negative, down to the stage's
// prefix; fraction runs from 0 to F - 1, and remainder, the way to the next fraction, matters at
// order 1.
struct Position {
  int64_t first;  // input index of the first tap
  int32_t fraction;
  float remainder;
};

// One filter step of a line. Index 0 is the first sample of the stage's data; the prefix and
// suffix counts are the extra samples needed before and after it. The latency is the index of the
// centre tap, and edge is the number of extra outputs a decimator writes on each side.
struct Stage {
  int32_t kind = ResizeStageInfo::kResize;
  int32_t factor = 1;
  bool zero_inserting = false;
  std::vector<double> taps_d;
  std::vector<float> taps;
  int32_t latency = 0;
  int32_t untrimmed = 0;
  double dc_gain = 1;
  int32_t edge = 0;
  int64_t in_len = 0, in_pre = 0, in_suf = 0;
  int64_t out_len = 0, out_pre = 0, out_suf = 0;
  // Resizing stage.
  const FractionalFilterBank* bank = nullptr;
  double cutoff_scale = 0;
  double scale = 0, offset = 0;
  double map_a = 1, map_b = 0;  // input index = map_a × source position + map_b
  std::vector<Position> positions;

  // The double taps stay for designing the correction filter and for folding into a bank; the
  // float copy is what runs.
  void SetFilter(Filter f) {
    taps_d = std::move(f.taps);
    latency = f.latency;
    untrimmed = f.untrimmed;
    taps.assign(taps_d.begin(), taps_d.end());
  }
  int32_t TapCount() const { return int32_t(taps.size()); }
};

// Stages point at their bank without owning it: it is either in banks or the resampler's fixed
// one. Copying stages therefore requires copying banks along, and a chain must not outlive the
// resampler's bank.
struct Chain {
  std::vector<Stage> stages;
  // Those not the fixed one; the column chain may share the row chain's.
  std::vector<std::shared_ptr<FractionalFilterBank>> banks;
  int32_t mode = 0;
  double scale = 0, offset = 0;
  int64_t prefix_max = 0, tail_max = 0;  // work buffer extent, in pixels
  int32_t resize_index = -1;
};

// Magnitude of taps at omega radians per sample; the phasor turns by
// multiplication, which is plenty accurate over a few hundred taps.
double Magnitude(const double* taps, size_t count, double omega) {
  const double step_re = std::cos(omega), step_im = -std::sin(omega);
  double re = 0, im = 0, p_re = 1, p_im = 0;
  for (size_t i = 0; i < count; i++) {
    re += taps[i] * p_re;
    im += taps[i] * p_im;
    const double n_re = p_re * step_re - p_im * step_im;
    p_im = p_re * step_im + p_im * step_re;
    p_re = n_re;
  }
  return std::sqrt(re * re + im * im);
}

Filter DesignCorrection(const Chain& chain, size_t correction_index, double bw,
                        const ResamplerParams& p) {
  // Designs a filter that undoes the loss of the other stages within the passband. It samples
  // their combined magnitude at 65 frequencies, takes the reciprocal, and turns that curve into
  // symmetric taps by an inverse cosine integral under a window.
  double gains[kCorrectionBins];
  for (double& g : gains) g = 1;
  // The sample rate at the current stage relative to the line's input. A decimator filters before
  // it drops samples and an upsampler after it adds them, so the rate changes after the first and
  // before the second.
  double rate = 1;
  for (size_t s = 0; s < chain.stages.size(); s++) {
    if (s == correction_index) continue;
    const Stage& stage = chain.stages[s];
    std::vector<double> bank_taps;
    const double* taps = stage.taps_d.data();
    size_t count = stage.taps_d.size();
    double dc = stage.dc_gain;
    if (stage.kind == ResizeStageInfo::kUpsample) {
      rate *= stage.factor;
      // The filter of a zero-inserting upsampler is folded into the bank, whose raw fraction
      // already includes it; counting it here would correct for it twice.
      if (stage.zero_inserting) continue;
    } else if (stage.kind == ResizeStageInfo::kResize) {
      stage.bank->RawFraction(0, &bank_taps);
      taps = bank_taps.data();
      count = bank_taps.size();
      // The raw fraction's own sum stands for its DC gain: the correction is
      // normalised at the end, so only the shape of each response matters.
      double sum = 0;
      for (double t : bank_taps) sum += t;
      dc = sum != 0 ? sum : 1;
    }
    for (int32_t j = 0; j < kCorrectionBins; j++) {
      const double omega = j * kPi * bw / (double(kCorrectionBins - 1) * rate);
      // The floor keeps a frequency that a stage removes almost completely from producing an
      // endless gain.
      const double m = std::max(Magnitude(taps, count, omega) / dc, 1e-6);
      gains[j] /= m;
    }
    if (stage.kind == ResizeStageInfo::kDecimate) rate /= stage.factor;
  }
  const double length = p.correction_length;
  Filter f;
  f.latency = int32_t(std::ceil(length / 2)) - 1;
  const int32_t count = 2 * f.latency + 1;
  f.untrimmed = count;
  f.taps.assign(size_t(count), 0.0);
  const double step = kPi / double(kCorrectionBins - 1);
  double sum = 0;
  for (int32_t i = 0; i < count; i++) {
    const double t = i - f.latency;
    double h = 0;
    // Integrates the gain curve, taken as straight between its points, times cos(t w) over each
    // segment in closed form. At t = 0 the cosine is 1 and the integral is a plain trapezoid,
    // which also avoids the division by t.
    for (int32_t j = 0; j + 1 < kCorrectionBins; j++) {
      const double a = j * step, b = (j + 1) * step;
      const double g0 = gains[j], g1 = gains[j + 1];
      if (t == 0) {
        h += (g0 + g1) * (b - a) / 2;
      } else {
        const double slope = (g1 - g0) / (b - a);
        h += g1 * std::sin(b * t) / t - g0 * std::sin(a * t) / t +
             slope * (std::cos(b * t) - std::cos(a * t)) / (t * t);
      }
    }
    h /= kPi;
    const double at = std::fabs(t);
    const double window =
        (1 - std::pow(2 * at / length, p.correction_alpha)) * std::cos(kPi * at / length);
    f.taps[size_t(i)] = h * window;
    sum += f.taps[size_t(i)];
  }
  for (double& t : f.taps) t /= sum;
  f.latency = TrimTaps(&f.taps, f.latency);
  // Trimming shifts the sum slightly, so it is brought back to 1; the correction then leaves flat
  // areas at their level.
  sum = 0;
  for (double t : f.taps) sum += t;
  for (double& t : f.taps) t /= sum;
  return f;
}

int32_t BankBits(const ImageResampler& r) {
  // The same maximum as in ResizerSetup; otherwise a chain's bank could not equal the fixed one.
  return std::max(r.ResultDepth(), r.SourceDepth());
}

// Steps of the chain for scale k and mode; filters and banks are designed,
// lengths are planned by PlanChain.
void BuildChain(const ImageResampler& resampler, double k, int32_t mode, Chain* chain) {
  const ResamplerParams& p = resampler.Params();
  chain->mode = mode;
  chain->stages.clear();
  chain->banks.clear();
  // k is the number of input samples per output sample. When shrinking, the correction runs last
  // on the output samples and covers the band up to 1 / k; otherwise it runs first on the input
  // and covers the full band.
  const bool correction_last = k > 1;
  const double bw = correction_last ? 1 / k : 1;
  if (!correction_last) {
    // Holds the first place in the chain. Its filter depends on all later stages and is set at the
    // end of the function.
    Stage reserved;
    reserved.kind = ResizeStageInfo::kCorrection;
    reserved.factor = 1;
    reserved.edge = kEdgePixels;
    chain->stages.push_back(std::move(reserved));
  }
  double cutoff_scale;
  Stage resize;
  resize.kind = ResizeStageInfo::kResize;
  resize.factor = 0;
  std::vector<double> external;
  // From a scale of 2 on, the line is low-passed and possibly decimated before interpolation;
  // below that it is first doubled in rate.
  if (std::floor(k) >= 2) {
    double c = bw;
    int32_t d = 0;
    for (;;) {
      // c is the wanted band as a share of the current rate, and d the largest decimation that
      // still leaves at least two samples per output. For k = 40, d would be 20 and is capped at
      // 16; c then becomes 0.4 and the next d is 1, which ends the loop.
      d = int32_t(std::floor(0.5 / c));
      if (d > kMaxDecimation) {
        d = kMaxDecimation;
      } else if (!((mode & kResizeModeRepeatDecimation) && d >= 2)) {
        break;
      }
      Stage half;
      half.kind = ResizeStageInfo::kDecimate;
      half.factor = d;
      half.edge = kEdgePixels;
      half.SetFilter(DesignLowpass(d * p.halfband_length * 0.25, 2 * kPi / d * p.halfband_cutoff,
                                   p.halfband_alpha, 1.0));
      chain->stages.push_back(std::move(half));
      c *= d;
    }
    const int32_t t = std::max(1, d);
    Filter lowpass = DesignLowpass(p.lowpass_base_length * 0.25 / c,
                                   p.lowpass_cutoff_scale * kPi * c, p.lowpass_alpha, 1.0);
    // Combining folds the low-pass into the bank, so no decimator is added and the interpolation
    // runs at the higher rate. Otherwise a decimator by t follows: for k = 10 without repeated
    // decimation, t is 5 and the cutoff scale 2 * 0.1 * 5 = 1, the one the fixed bank is designed
    // for.
    if (mode & kResizeModeCombine) {
      cutoff_scale = 2 * c;
      external = lowpass.taps;
    } else {
      cutoff_scale = 2 * c * t;
      Stage dec;
      dec.kind = ResizeStageInfo::kDecimate;
      dec.factor = t;
      dec.edge = kEdgePixels;
      dec.SetFilter(std::move(lowpass));
      chain->stages.push_back(std::move(dec));
    }
  } else {
    constexpr int32_t f = 2;
    Stage up;
    up.kind = ResizeStageInfo::kUpsample;
    up.factor = f;
    up.dc_gain = f;
    // Inserting a zero after each sample halves the mean level, so the low-pass gets a gain of 2
    // to restore it.
    up.SetFilter(DesignLowpass(p.lowpass_base_length * 0.25 / bw * f,
                               p.lowpass_cutoff_scale * kPi * bw / f, p.lowpass_alpha, f));
    cutoff_scale = bw;
    if (mode & kResizeModeCombine) {
      // The upsampler then just spreads the samples with zeros between them, and the bank does the
      // smoothing. The gain of 2 moves to the resizing stage with the filter.
      up.zero_inserting = true;
      external = up.taps_d;
      resize.dc_gain = f;
    }
    chain->stages.push_back(std::move(up));
  }
  auto bank = std::make_unique<FractionalFilterBank>();
  bank->Init(cutoff_scale, BankBits(resampler), (mode & kResizeModeOrder1) != 0, p,
             std::move(external));
  resize.cutoff_scale = cutoff_scale;
  // The new bank has been laid out but holds no taps yet, so dropping it for the fixed one costs
  // little.
  if (resampler.FixedBank() && bank->SameAs(*resampler.FixedBank())) {
    resize.bank = resampler.FixedBank();
  } else {
    resize.bank = bank.get();
    chain->banks.push_back(std::move(bank));
  }
  chain->resize_index = int32_t(chain->stages.size());
  chain->stages.push_back(std::move(resize));
  if (correction_last) {
    // No edge samples here: this stage's output is the finished line, and its length has to stay
    // n.
    Stage last;
    last.kind = ResizeStageInfo::kCorrection;
    last.factor = 1;
    chain->stages.push_back(std::move(last));
    chain->stages.back().SetFilter(DesignCorrection(*chain, chain->stages.size() - 1, bw, p));
  } else {
    chain->stages[0].SetFilter(DesignCorrection(*chain, 0, bw, p));
  }
}

int64_t FloorDiv(int64_t a, int64_t b) {
  // Division in C++ truncates toward zero, while sample indices need rounding down: -3 / 2 has to
  // be -2. The divisor must be positive.
  return a >= 0 ? a / b : -((-a + b - 1) / b);
}
int64_t CeilDiv(int64_t a, int64_t b) {
  return -FloorDiv(-a, b);
}

// Lengths, edge needs and positions for a line of in_len samples giving n.
// False when the positions cannot be represented.
bool PlanChain(Chain* chain, double k, double o, int64_t in_len, int64_t n) {
  // Walks the stages in order and restates k and o in each stage's own sample units, while map_a
  // and map_b record how a source position turns into an index there. Filters are left as they
  // are, so a chain can be planned again for another length or offset.
  chain->scale = k;
  chain->offset = o;
  double map_a = 1, map_b = 0;
  int64_t len = in_len;
  for (size_t s = 0; s < chain->stages.size(); s++) {
    Stage& st = chain->stages[s];
    st.in_len = len;
    st.in_pre = st.in_suf = st.out_pre = st.out_suf = 0;
    if (st.kind == ResizeStageInfo::kUpsample) {
      k *= st.factor;
      o *= st.factor;
      map_a *= st.factor;
      map_b *= st.factor;
      st.out_len = len * st.factor;
    } else if (st.kind == ResizeStageInfo::kResize) {
      st.scale = k;
      st.offset = o;
      st.map_a = map_a;
      st.map_b = map_b;
      const int64_t size = st.bank->filter_size;
      const double last = double(n - 1) * k + o;
      // Written so that NaN fails as well. Below this bound the conversion to 64-bit integers is
      // defined and a double still holds whole numbers exactly.
      if (!(std::fabs(last) < 4e15) || !(std::fabs(o) < 4e15)) return false;
      st.out_len = n;
      // Positions do not decrease along the line, so the first and last outputs bound what is
      // read. With 8 taps and an offset of 0 the first tap is at -3, which needs a prefix of 3.
      st.in_pre = std::max<int64_t>(0, -(int64_t(std::floor(o)) - size / 2 + 1));
      st.in_suf = std::max<int64_t>(0, int64_t(std::floor(last)) + size / 2 + 1 - len);
      const int32_t fractions = st.bank->fractions;
      st.positions.resize(size_t(n));
      for (int64_t j = 0; j < n; j++) {
        // A position of 4.37 with 10 fractions and 8 taps gives base 4, fraction 3, remainder 0.7
        // and first tap 4 - 3 = 1.
        const double pos = double(j) * k + o;
        const double base = std::floor(pos);
        const double scaled = (pos - base) * fractions;
        int32_t fraction = int32_t(scaled);
        float remainder = float(scaled - fraction);
        // Rounding can push the product up to F. The last fraction with a full remainder denotes
        // the same place and stays inside the range that is built.
        if (fraction >= fractions) fraction = fractions - 1, remainder = 1;
        st.positions[size_t(j)] = Position{int64_t(base) - (size / 2 - 1), fraction, remainder};
      }
    } else {
      const int64_t f = st.factor;
      const int64_t e = st.edge;
      // For 10 samples, factor 2, edge 3 and 11 taps with latency 5, out is 5, so 11 samples are
      // written. The first is centred at -6 and reads from -11; the last is centred at 14 and
      // reads to 19, hence the prefix of 11 and the suffix of 10.
      const int64_t out = CeilDiv(len, f);
      st.in_pre = f * e + st.latency;
      st.in_suf = std::max<int64_t>(0, f * (e + out - 1) + st.TapCount() - st.latency - len);
      st.out_len = out + 2 * e;
      k /= double(f);
      // The output starts with e edge samples, so every position behind this stage moves up by e.
      o = o / double(f) + double(e);
      map_a /= double(f);
      map_b = map_b / double(f) + double(e);
    }
    len = st.out_len;
  }
  // An upsampler writes exactly what the stage after it reads around its data.
  for (size_t s = 0; s + 1 < chain->stages.size(); s++) {
    Stage& st = chain->stages[s];
    if (st.kind != ResizeStageInfo::kUpsample) continue;
    st.out_pre = chain->stages[s + 1].in_pre;
    st.out_suf = chain->stages[s + 1].in_suf;
  }
  // All stages share one origin in the work buffers, so the buffers must fit the largest prefix
  // and the largest extent after the origin.
  chain->prefix_max = 0;
  chain->tail_max = in_len;
  for (const Stage& st : chain->stages) {
    chain->prefix_max = std::max({chain->prefix_max, st.in_pre, st.out_pre});
    chain->tail_max = std::max({chain->tail_max, st.in_len + st.in_suf, st.out_len + st.out_suf});
  }
  return true;
}

// Integer cost of a planned chain over `lines` lines.
int64_t ChainCost(const Chain& chain, const FractionalFilterBank* fixed, int32_t channels,
                  int64_t lines) {
  // Design work is done once and filtering per line, so they are summed apart and the design part
  // is spread over the lines at the end. Tall images thus favour modes with costly filters but
  // cheap lines.
  int64_t build = 0, per_line = 0;
  for (const Stage& st : chain.stages) {
    build += 65 * int64_t(st.taps.size());
    switch (st.kind) {
      case ResizeStageInfo::kCorrection:
      case ResizeStageInfo::kDecimate:
        per_line += 3 * int64_t(st.taps.size()) * st.out_len * channels / 4;
        break;
      case ResizeStageInfo::kUpsample:
        if (!st.zero_inserting)
          per_line += (int64_t(st.taps.size()) * (st.in_len + CeilDiv(st.out_pre, st.factor) +
                                                  CeilDiv(st.out_suf, st.factor)) +
                       st.out_pre + st.out_suf) *
                      channels;
        break;
      case ResizeStageInfo::kResize: {
        const FractionalFilterBank& bank = *st.bank;
        per_line += (channels + bank.order) * st.out_len * bank.filter_size;
        // The fixed bank is already built and adds no design cost. For another bank the
        // differences and the folding are counted for the fractions this line really uses, as
        // BuildUsedFractions builds just those.
        if (st.bank != fixed) {
          std::vector<uint8_t> used(size_t(bank.fractions + 1), 0);
          for (const Position& p : st.positions) used[size_t(p.fraction)] = 1;
          int64_t count = 0;
          for (uint8_t u : used) count += u;
          build += 65 * int64_t(bank.filter_length) * bank.fractions +
                   count * (int64_t(bank.filter_size) * bank.order +
                            int64_t(bank.filter_length) * int64_t(bank.external.size()));
        }
        break;
      }
    }
  }
  return build / std::max<int64_t>(1, lines) + per_line;
}

// Builds and plans the chain of one pass, choosing the mode when asked.
// A chain of the same mode and scale as `previous` takes its filters and
// banks; only its lengths and positions are planned anew.
bool MakePass(const ImageResampler& resampler, double k, double o, int64_t in_len, int64_t n,
              int32_t channels, int64_t lines, int32_t mode, const Chain* previous, Chain* chain,
              ResizePassInfo* info) {
  if (info) {
    info->modes_costed = 0;
    std::fill(std::begin(info->mode_costs), std::end(info->mode_costs), 0);
  }
  // A negative mode asks for the cheapest one. Each candidate is fully designed and planned for
  // its cost and then thrown away, and the winner is set up again below.
  if (mode < 0) {
    const int32_t count = resampler.FixedBankOrder() == 1 ? 2 : 4;
    int64_t costs[4] = {0, 0, 0, 0};
    for (int32_t m = 0; m < count; m++) {
      Chain trial;
      BuildChain(resampler, k, m, &trial);
      if (!PlanChain(&trial, k, o, in_len, n)) return false;
      costs[m] = ChainCost(trial, resampler.FixedBank(), channels, lines);
    }
    mode = PickCheapestMode(costs, count);
    if (info) {
      info->modes_costed = count;
      std::copy(costs, costs + 4, info->mode_costs);
    }
  }
  // Filters depend on the scale and mode but not on offset or length, so an exact match is enough.
  // Sharing the banks also spares building the same fractions twice.
  if (previous && previous->mode == mode && previous->scale == k) {
    chain->mode = mode;
    chain->stages = previous->stages;
    chain->banks = previous->banks;
  } else {
    BuildChain(resampler, k, mode, chain);
  }
  if (!PlanChain(chain, k, o, in_len, n)) return false;
  if (info) {
    info->scale = k;
    info->offset = o;
    info->mode = mode;
    info->stages.clear();
    for (size_t s = 0; s < chain->stages.size(); s++) {
      const Stage& st = chain->stages[s];
      ResizeStageInfo d;
      d.kind = st.kind;
      d.factor = st.factor;
      d.zero_inserting = st.zero_inserting;
      d.taps = st.TapCount();
      d.untrimmed_taps = st.untrimmed;
      d.latency = st.latency;
      d.edge_pixels = st.edge;
      d.dc_gain = st.dc_gain;
      d.input_length = st.in_len;
      d.input_prefix = st.in_pre;
      d.input_suffix = st.in_suf;
      d.output_length = st.out_len;
      d.output_prefix = st.out_pre;
      d.output_suffix = st.out_suf;
      d.input_buffer = int32_t(s & 1);
      // Buffers 0 and 1 alternate between stages, and 2 marks the end result in the description.
      // RunChain itself leaves that result in whichever work buffer comes next.
      d.output_buffer = s + 1 == chain->stages.size() ? 2 : int32_t((s + 1) & 1);
      if (st.kind == ResizeStageInfo::kResize) {
        d.fractions = st.bank->fractions;
        d.order = st.bank->order;
        d.filter_length = st.bank->filter_length;
        d.filter_size = st.bank->filter_size;
        d.fixed_bank = st.bank == resampler.FixedBank();
        d.cutoff_scale = st.cutoff_scale;
        d.scale = st.scale;
        d.offset = st.offset;
        auto source_position = [&](const Position& p) {
          // Undoes the planning: adding size / 2 - 1 to the first tap gives the whole part, the
          // fraction and remainder give the rest, and map_a and map_b lead back to source pixels.
          const double at = double(p.first + (st.bank->filter_size / 2 - 1)) +
                            (p.fraction + double(p.remainder)) / st.bank->fractions;
          return (at - st.map_b) / st.map_a;
        };
        if (!st.positions.empty()) {
          d.first_position = source_position(st.positions.front());
          d.last_position = source_position(st.positions.back());
        }
      }
      info->stages.push_back(d);
    }
  }
  return true;
}

// Builds every fraction the positions use before workers share the bank.
void BuildUsedFractions(Chain* chain) {
  // The fixed bank is not in this list and stays untouched.
  for (auto& bank : chain->banks) {
    for (const Stage& st : chain->stages) {
      if (st.bank != bank.get()) continue;
      // A bank shared with the row chain is allocated already when the column chain comes here;
      // allocating it again would wipe the fractions the rows need.
      if (!bank->Ready()) bank->Allocate();
      for (const Position& p : st.positions) bank->Build(p.fraction);
    }
  }
}

void ScaleAndOffset(int32_t s, int32_t n, double k, double option_offset, double* scale,
                    double* offset) {
  *offset = option_offset;
  // Zero fits the source to the new size. Enlarging maps end sample to end sample: 3 to 5 gives
  // scale 0.5 and positions 0, 0.5, 1, 1.5, 2. Shrinking centres each output on the pixels it
  // covers: 8 to 4 gives scale 2 and positions 0.5, 2.5, 4.5, 6.5. A negative k uses its magnitude
  // without this centring. The new size n must not be zero.
  if (k == 0) {
    if (n > s) {
      *scale = n > 1 ? double(s - 1) / double(n - 1) : 1.0;
    } else {
      *scale = double(s) / double(n);
      *offset += (*scale - 1) / 2;
    }
  } else if (k > 0) {
    *scale = k;
    if (k > 1) *offset += (k - 1) / 2;
  } else {
    *scale = -k;
  }
}

// ---------------------------------------------------------------------------
// Processing

// Malloc'd floats, so that a failed allocation is a status and not a throw.
struct FloatBlock {
  // Owned by this struct and freed with it, so a block must not be copied. The contents are
  // uninitialised after Allocate.
  float* data = nullptr;
  ~FloatBlock() { std::free(data); }
  bool Allocate(int64_t count) {
    std::free(data);
    // At least one float is requested, since malloc(0) may return null and would look like a
    // failure.
    data = static_cast<float*>(std::malloc(size_t(std::max<int64_t>(count, 1)) * sizeof(float)));
    return data != nullptr;
  }
};

template <int C>
void FillEdges(float* x, int64_t len, int64_t pre, int64_t suf) {
  // Repeats the first and last pixel outward, channel by channel. The line needs at least one
  // pixel, and the buffer room for the prefix before x.
  for (int64_t i = 1; i <= pre; i++)
    for (int c = 0; c < C; c++) x[-i * C + c] = x[c];
  const float* last = x + (len - 1) * C;
  for (int64_t i = 0; i < suf; i++)
    for (int c = 0; c < C; c++) x[(len + i) * C + c] = last[c];
}

template <int C>
void RunDecimate(const Stage& st, const float* x, float* y) {
  // h points at the centre tap. The filter is symmetric, so samples at equal distance are added
  // before one multiplication, and half of the taps are enough. The correction stages run here
  // too, with a factor of 1.
  const float* h = st.taps.data() + st.latency;
  const int32_t lat = st.latency;
  const int64_t f = st.factor;
  for (int64_t m = 0; m < st.out_len; m++) {
    const float* center = x + (m - st.edge) * f * C;
    float acc[C];
    for (int c = 0; c < C; c++) acc[c] = h[0] * center[c];
    for (int32_t t = 1; t <= lat; t++) {
      const float tap = h[t];
      for (int c = 0; c < C; c++) acc[c] += tap * (center[-t * C + c] + center[t * C + c]);
    }
    for (int c = 0; c < C; c++) y[m * C + c] = acc[c];
  }
}

// As if the input went on without end with copies of its first and last
// samples: output q sums input i at filter tap q - i f + latency.
template <int C>
void RunUpsample(const Stage& st, const float* x, float* y) {
  const int64_t f = st.factor;
  const int64_t taps = st.TapCount();
  const int64_t lat = st.latency;
  const int64_t n = st.in_len;
  for (int64_t q = -st.out_pre; q < st.out_len + st.out_suf; q++) {
    float acc[C] = {};
    if (st.zero_inserting) {
      const int64_t i = FloorDiv(q, f);
      // Input samples land on multiples of the factor, and all other outputs stay zero.
      if (q == i * f) {
        const int64_t src = std::clamp<int64_t>(i, 0, n - 1);
        for (int c = 0; c < C; c++) acc[c] = x[src * C + c];
      }
    } else {
      // i from ceil((q + lat - taps + 1) / f) to floor((q + lat) / f)
      for (int64_t i = FloorDiv(q + lat, f); i * f > q + lat - taps; i--) {
        const float tap = st.taps[size_t(q - i * f + lat)];
        const int64_t src = std::clamp<int64_t>(i, 0, n - 1);
        for (int c = 0; c < C; c++) acc[c] += tap * x[src * C + c];
      }
    }
    for (int c = 0; c < C; c++) y[q * C + c] = acc[c];
  }
}

template <int C>
void RunResize(const Stage& st, const float* x, float* y) {
  const FractionalFilterBank& bank = *st.bank;
  const int32_t size = bank.filter_size;
  for (int64_t j = 0; j < st.out_len; j++) {
    const Position& p = st.positions[size_t(j)];
    const float* in = x + p.first * C;
    const float* taps = bank.Element(p.fraction);
    float acc[C] = {};
    if (bank.order == 1) {
      const float* diff = taps + size;
      const float r = p.remainder;
      for (int32_t i = 0; i < size; i++) {
        // Adds the share of the difference given by the remainder, which yields a filter between
        // this fraction and the next.
        const float w = taps[i] + r * diff[i];
        for (int c = 0; c < C; c++) acc[c] += w * in[i * C + c];
      }
    } else {
      for (int32_t i = 0; i < size; i++)
        for (int c = 0; c < C; c++) acc[c] += taps[i] * in[i * C + c];
    }
    for (int c = 0; c < C; c++) y[j * C + c] = acc[c];
  }
}

// Runs the stages on work buffer 0 (the line, at offset prefix_max); answers
// the buffer holding the result.
template <int C>
float* RunChain(const Chain& chain, float* buffers[2]) {
  const int64_t base = chain.prefix_max * C;
  int32_t in = 0;
  for (size_t s = 0; s < chain.stages.size(); s++) {
    const Stage& st = chain.stages[s];
    float* x = buffers[in] + base;
    float* y = buffers[in ^ 1] + base;
    // An upsampler has already written the samples its successor needs around the data. Filling
    // here would overwrite them with copies of the end samples.
    const bool after_upsampler = s > 0 && chain.stages[s - 1].kind == ResizeStageInfo::kUpsample;
    if (st.kind != ResizeStageInfo::kUpsample && !after_upsampler)
      FillEdges<C>(x, st.in_len, st.in_pre, st.in_suf);
    switch (st.kind) {
      case ResizeStageInfo::kUpsample:
        RunUpsample<C>(st, x, y);
        break;
      case ResizeStageInfo::kResize:
        RunResize<C>(st, x, y);
        break;
      default:
        RunDecimate<C>(st, x, y);
        break;
    }
    in ^= 1;
  }
  return buffers[in] + base;
}

enum class Operation { kRows, kColumns, kStore };

// The settings of one pass, shared read-only by all its workloads. The workloads keep a pointer to
// it, so it has to live until the pass is over.
struct PassData {
  const Chain* chain = nullptr;
  int32_t channels = 0;
  bool linear = false;
  int32_t depth = 8;
  // Rows: source bytes; columns: intermediate floats; store: result floats.
  const uint8_t* source = nullptr;
  int64_t source_row_bytes = 0;
  int64_t source_width = 0;
  const float* floats = nullptr;
  int64_t float_width = 0;  // pixels per row of `floats`
  float* out = nullptr;
  int64_t out_width = 0;  // pixels per row of `out`
  uint8_t* bytes = nullptr;
};

// The lines one worker handles, with its own pair of work buffers. Lines are dealt out without
// overlap, so the workers write to separate places and need no lock. Storing runs no filters and
// uses no buffers.
class Workload : public ResamplerWorkload {
 public:
  Workload(const PassData* pass, Operation op) : pass_(pass), op_(op) {}
  std::vector<int64_t> lines;
  FloatBlock buffers[2];

  bool Allocate(int64_t floats) {
    return buffers[0].Allocate(floats) && buffers[1].Allocate(floats);
  }

  void Run() override {
    // Fixing the channel count at compile time gives the inner loops a constant length.
    // CheckRequest limits the count to 1 to 4, so the default case means 4.
    switch (pass_->channels) {
      case 1:
        RunAll<1>();
        break;
      case 2:
        RunAll<2>();
        break;
      case 3:
        RunAll<3>();
        break;
      default:
        RunAll<4>();
        break;
    }
  }

 private:
  template <int C>
  void RunAll() {
    const PassData& p = *pass_;
    if (op_ == Operation::kStore) {
      for (int64_t y : lines) {
        const float* row = p.floats + y * p.float_width * C;
        uint8_t* out = p.bytes + y * p.float_width * C;
        for (int64_t i = 0; i < p.float_width * C; i++) {
          float v = row[i];
          // In linear light the floats run from 0 to 1, otherwise from 0 to 255; this brings both
          // to byte range before rounding.
          if (p.linear) v = 255.0f * LinearToSrgb(v);
          out[i] = StoreSample(v, p.depth);
        }
      }
      return;
    }
    float* work[2] = {buffers[0].data, buffers[1].data};
    const Chain& chain = *p.chain;
    // The line starts after the prefix, so filters can read at negative indices.
    float* line = work[0] + chain.prefix_max * C;
    for (int64_t l : lines) {
      if (op_ == Operation::kRows) {
        const uint8_t* row = p.source + l * p.source_row_bytes;
        for (int64_t i = 0; i < p.source_width * C; i++)
          line[i] = p.linear ? SrgbToLinear(row[i] * (1.0f / 255.0f)) : float(row[i]);
      } else {
        // Gathers the column into a contiguous line, so the same chain code serves both
        // directions; the result is scattered back the same way.
        const float* column = p.floats + l * C;
        const int64_t stride = p.float_width * C;
        const int64_t length = chain.stages.front().in_len;
        for (int64_t i = 0; i < length; i++)
          for (int c = 0; c < C; c++) line[i * C + c] = column[i * stride + c];
      }
      const float* result = RunChain<C>(chain, work);
      const int64_t count = chain.stages.back().out_len;
      if (op_ == Operation::kRows) {
        std::memcpy(p.out + l * p.out_width * C, result, size_t(count * C) * sizeof(float));
      } else {
        float* column = p.out + l * C;
        const int64_t stride = p.out_width * C;
        for (int64_t i = 0; i < count; i++)
          for (int c = 0; c < C; c++) column[i * stride + c] = result[i * C + c];
      }
    }
  }

  const PassData* pass_;
  Operation op_;
};

// Deals `lines` out to the pool's workloads and runs them.
status_t RunPass(const PassData& pass, Operation op, int64_t lines, ResamplerWorkerPool* pool,
                 int64_t buffer_floats) {
  // ResizeImage uses the same limits when it counts the buffers against the memory limit, so the
  // two must be changed together.
  const int64_t count = std::clamp<int64_t>(pool->SuggestedWorkloads(), 1, 64);
  std::vector<std::unique_ptr<Workload>> workloads;
  for (int64_t w = 0; w < count; w++) {
    workloads.push_back(std::make_unique<Workload>(&pass, op));
    if (op != Operation::kStore && !workloads.back()->Allocate(buffer_floats))
      return kResizeNoMemory;
  }
  for (int64_t l = 0; l < lines; l++) workloads[size_t(l % count)]->lines.push_back(l);
  // The first workload runs on the calling thread and the others go to the pool, so a pool
  // suggesting one workload receives none.
  for (size_t w = 1; w < workloads.size(); w++) pool->AddWorkload(workloads[w].get());
  pool->StartAll();
  workloads[0]->Run();
  // The pool holds plain pointers to workloads that end with this function, so it has to wait for
  // them and then forget them, which also readies it for the next pass.
  pool->WaitAll();
  pool->RemoveAll();
  return kOk;
}

// Adds a * b * c to the total and answers false on overflow, after which the total is not to be
// used.
bool AddChecked(int64_t* total, int64_t a, int64_t b, int64_t c) {
  int64_t product;
  if (__builtin_mul_overflow(a, b, &product) || __builtin_mul_overflow(product, c, &product))
    return false;
  return !__builtin_add_overflow(*total, product, total);
}

struct Request {
  int32_t sw, sh, nw, nh, channels;
  double k;
  ResamplerOptions options;
};

status_t CheckRequest(const ImageResampler& resampler, const Request& r) {
  if (!resampler.IsSetUp()) return kBadArgument;
  if (r.channels < 1 || r.channels > 4) return kBadArgument;
  if (r.sw < 0 || r.sh < 0 || r.nw < 0 || r.nh < 0) return kBadArgument;
  if (!std::isfinite(r.k) || std::fabs(r.k) > kMaxScale) return kBadArgument;
  if (!std::isfinite(r.options.x_offset) || !std::isfinite(r.options.y_offset) ||
      std::fabs(r.options.x_offset) > kMaxOffset || std::fabs(r.options.y_offset) > kMaxOffset)
    return kBadArgument;
  if (r.options.build_mode > 7) return kBadArgument;
  return kOk;
}

// The row chain (x scale and offset over source rows) and the column chain
// (y over the intermediate's columns).
bool PlanPasses(const ImageResampler& resampler, const Request& r, Chain* rows, Chain* columns,
                ResizePlan* plan) {
  double sx, ox, sy, oy;
  ScaleAndOffset(r.sw, r.nw, r.k, r.options.x_offset, &sx, &ox);
  ScaleAndOffset(r.sh, r.nh, r.k, r.options.y_offset, &sy, &oy);
  // The row pass has one line per source row and the column pass one per output column, which is
  // what the cost estimate spreads design work over. The column pass is offered the row chain for
  // reuse.
  return MakePass(resampler, sx, ox, r.sw, r.nw, r.channels, r.sh, r.options.build_mode, nullptr,
                  rows, plan ? &plan->rows : nullptr) &&
         MakePass(resampler, sy, oy, r.sh, r.nh, r.channels, r.nw, r.options.build_mode, rows,
                  columns, plan ? &plan->columns : nullptr);
}

}  // namespace

status_t DescribeResize(const ImageResampler& resampler, int32_t source_width,
                        int32_t source_height, int32_t new_width, int32_t new_height,
                        int32_t channels, double k, const ResamplerOptions* options,
                        ResizePlan* plan) {
  const Request r{source_width,
                  source_height,
                  new_width,
                  new_height,
                  channels,
                  k,
                  options ? *options : ResamplerOptions()};
  if (status_t status = CheckRequest(resampler, r); status != kOk) return status;
  // Unlike ResizeImage, an empty source or target is an error here, as there is no chain to
  // describe.
  if (!plan || source_width == 0 || source_height == 0 || new_width == 0 || new_height == 0)
    return kBadArgument;
  // Checked before planning, which allocates one position per output sample in each direction.
  int64_t positions = 0;
  if (!AddChecked(&positions, int64_t(new_width) + new_height, 2, sizeof(Position)) ||
      positions > kResizeDefaultMemoryLimit)
    return kResizeNoMemory;
  Chain rows, columns;
  return PlanPasses(resampler, r, &rows, &columns, plan) ? kOk : kResizeNoMemory;
}

status_t ResizeImage(const ImageResampler& resampler, const uint8_t* source, int32_t source_width,
                     int32_t source_height, int32_t source_row_bytes, uint8_t* destination,
                     int32_t new_width, int32_t new_height, int32_t channels, double k,
                     const ResamplerOptions* options) {
  const Request r{source_width,
                  source_height,
                  new_width,
                  new_height,
                  channels,
                  k,
                  options ? *options : ResamplerOptions()};
  // fail can run before CheckRequest has approved the sizes, so the byte count is computed just
  // for plausible ones and is zero otherwise.
  const bool sizes_valid = channels >= 1 && channels <= 4 && new_width >= 0 && new_height >= 0;
  const size_t destination_bytes =
      sizes_valid ? size_t(new_width) * size_t(new_height) * size_t(channels) : 0;
  // Every failure from here on goes through this, so the caller gets a zeroed image and no
  // half-written one.
  auto fail = [&](status_t status) {
    if (destination && destination_bytes) std::memset(destination, 0, destination_bytes);
    return status;
  };
  if (status_t status = CheckRequest(resampler, r); status != kOk) return fail(status);
  if (new_width == 0 || new_height == 0) return kOk;
  if (!destination) return kBadArgument;
  // An empty source is no error and gives an image of zeros.
  if (source_width == 0 || source_height == 0) return fail(kOk);
  const int64_t packed = int64_t(source_width) * channels;
  const int64_t row_bytes = source_row_bytes == 0 ? packed : source_row_bytes;
  if (!source || row_bytes < packed) return fail(kBadArgument);

  // The images and positions are known before planning; the work buffers,
  // which grow with the offsets, after it.
  int64_t total = 0;
  const int64_t limit =
      r.options.memory_limit > 0 ? r.options.memory_limit : kResizeDefaultMemoryLimit;
  // From 100 x 100 to 50 x 50 with 4 channels, the intermediate takes 80000 bytes and the result
  // 40000, with the positions on top. The products are overflow-checked here, so the allocations
  // below can multiply plainly.
  if (!AddChecked(&total, int64_t(new_width) * channels, source_height, sizeof(float)) ||
      !AddChecked(&total, int64_t(new_width) * channels, new_height, sizeof(float)) ||
      !AddChecked(&total, int64_t(new_width) + new_height, 2, sizeof(Position)) || total > limit)
    return fail(kResizeNoMemory);

  Chain rows, columns;
  if (!PlanPasses(resampler, r, &rows, &columns, nullptr)) return fail(kResizeNoMemory);

  ResamplerWorkerPool builtin;
  ResamplerWorkerPool* pool = r.options.pool ? r.options.pool : &builtin;
  const int64_t workloads = std::clamp<int64_t>(pool->SuggestedWorkloads(), 1, 64);
  const int64_t row_buffer = (rows.prefix_max + rows.tail_max) * channels;
  const int64_t column_buffer = (columns.prefix_max + columns.tail_max) * channels;
  // Each workload has two buffers. The passes run one after the other, so the larger of the two
  // sizes is counted once.
  if (!AddChecked(&total, std::max(row_buffer, column_buffer), 2 * workloads, sizeof(float)) ||
      total > limit)
    return fail(kResizeNoMemory);

  FloatBlock intermediate, result;
  if (!intermediate.Allocate(int64_t(new_width) * channels * source_height) ||
      !result.Allocate(int64_t(new_width) * channels * new_height))
    return fail(kResizeNoMemory);
  // Both chains are completed before the first pass, since from then on worker threads read the
  // banks at the same time.
  BuildUsedFractions(&rows);
  BuildUsedFractions(&columns);

  PassData pass;
  pass.channels = channels;
  pass.linear = r.options.linear_light;
  pass.depth = resampler.ResultDepth();
  pass.chain = &rows;
  pass.source = source;
  pass.source_row_bytes = row_bytes;
  pass.source_width = source_width;
  pass.out = intermediate.data;
  pass.out_width = new_width;
  if (status_t status = RunPass(pass, Operation::kRows, source_height, pool, row_buffer);
      status != kOk)
    return fail(status);
  // RunPass returns after all its workers have finished, so the intermediate is complete here, and
  // the same settings can be changed for the next pass.
  pass.chain = &columns;
  pass.floats = intermediate.data;
  pass.float_width = new_width;
  pass.out = result.data;
  if (status_t status = RunPass(pass, Operation::kColumns, new_width, pool, column_buffer);
      status != kOk)
    return fail(status);
  pass.floats = result.data;
  pass.bytes = destination;
  // Storing allocates no work buffers and so cannot run out of them, which is why its status is
  // returned without clearing the image.
  return RunPass(pass, Operation::kStore, new_height, pool, 0);
}

// ---------------------------------------------------------------------------

struct ThreadedResamplerPool::Threads {
  std::vector<std::thread> running;
};

ThreadedResamplerPool::ThreadedResamplerPool(int32_t workloads)
    : workloads_(std::clamp(workloads, 1, 64)), threads_(std::make_unique<Threads>()) {}

ThreadedResamplerPool::~ThreadedResamplerPool() {
  // Destroying a std::thread that has not been joined ends the program, so running threads are
  // waited for first.
  WaitAll();
}

void ThreadedResamplerPool::AddWorkload(ResamplerWorkload* workload) {
  // The pool does not own the workload; it has to stay alive until WaitAll has returned.
  added_.push_back(workload);
}

void ThreadedResamplerPool::StartAll() {
  // Starts one thread for each workload in the list. The list is kept, so RemoveAll has to come
  // before the next round or the old workloads would run again.
  for (ResamplerWorkload* workload : added_)
    threads_->running.emplace_back([workload] { workload->Run(); });
}

void ThreadedResamplerPool::WaitAll() {
  for (std::thread& t : threads_->running) t.join();
  // Joined threads are dropped, so another call, such as the destructor's, finds nothing to wait
  // for.
  threads_->running.clear();
}

void ThreadedResamplerPool::RemoveAll() {
  added_.clear();
}
