#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/support/Status.h"

// High-quality separable scaling of 8-bit images with 1 to 4 interleaved
// channels. Each direction runs a chain of float filter stages planned for
// its scale: upsampling by 2 when enlarging, low-pass filtering and
// decimation when reducing, a resizing stage that takes every output sample
// from a bank of precomputed fractional-delay filters, and a correction
// filter that flattens the response of the whole chain. Rows go first into
// an intermediate float image of new width × source height, then columns.

// The design constants of the filters, in this order.
struct ResamplerParams {
  double correction_alpha = 1.0;  // window peak exponent of the correction filter
  double correction_length = 6.3077;
  double interpolation_alpha = 2.27825;   // of the fractional-delay prototype
  double interpolation_cutoff = 0.75493;  // fraction of the source Nyquist frequency
  double interpolation_length = 18.0;     // in source samples
  double lowpass_alpha = 3.40127;
  double lowpass_base_length = 7.78;
  double lowpass_cutoff_scale = 0.78797;
  double halfband_alpha = 1.75395;
  double halfband_cutoff = 0.40356;
  double halfband_length = 22.0;  // per unit of decimation factor
};

// Build mode bits; kResizeModeAuto costs modes 0 to 3 and takes the cheapest.
constexpr int32_t kResizeModeAuto = -1;
constexpr int32_t kResizeModeCombine = 1;           // low-pass or upsampler taps go into the bank
constexpr int32_t kResizeModeOrder1 = 2;            // linear interpolation between fractions
constexpr int32_t kResizeModeRepeatDecimation = 4;  // several decimation stages

// The call's working memory (intermediate and result images, work buffers)
// would exceed the limit, or could not be allocated.
constexpr status_t kResizeNoMemory = -3;
// Working memory allowed when the options give no limit.
constexpr int64_t kResizeDefaultMemoryLimit = int64_t(1) << 30;

// A queue of lines for one worker; the pool only runs it.
class ResamplerWorkload {
 public:
  virtual ~ResamplerWorkload() = default;
  virtual void Run() = 0;
};

// Runs the workloads of one pass. This base class is the built-in pool: one
// workload, run by ResizeImage on the calling thread.
class ResamplerWorkerPool {
 public:
  virtual ~ResamplerWorkerPool() = default;
  virtual int32_t SuggestedWorkloads() { return 1; }
  // Workloads other than the first, which the calling thread runs itself.
  virtual void AddWorkload(ResamplerWorkload* workload) { (void)workload; }
  virtual void StartAll() {}
  virtual void WaitAll() {}
  virtual void RemoveAll() {}
};

// A pool that runs each added workload on a thread of its own while the
// calling thread runs the first. One pool serves one ResizeImage call at a
// time.
class ThreadedResamplerPool : public ResamplerWorkerPool {
 public:
  explicit ThreadedResamplerPool(int32_t workloads);
  ~ThreadedResamplerPool() override;
  int32_t SuggestedWorkloads() override { return workloads_; }
  void AddWorkload(ResamplerWorkload* workload) override;
  void StartAll() override;
  void WaitAll() override;
  void RemoveAll() override;

 private:
  struct Threads;
  int32_t workloads_;
  std::vector<ResamplerWorkload*> added_;
  std::unique_ptr<Threads> threads_;
};

struct ResamplerOptions {
  double x_offset = 0;  // added to the start positions, in source samples
  double y_offset = 0;
  ResamplerWorkerPool* pool = nullptr;  // null: the built-in pool
  bool linear_light = false;            // filter in linear light (sRGB decoded, then encoded)
  int32_t build_mode = kResizeModeAuto;
  int64_t memory_limit = 0;  // bytes of working memory; 0: kResizeDefaultMemoryLimit
};

struct FractionalFilterBank;

// Immutable after ResizerSetup: any number of threads may resize with one
// resampler at once. The fixed bank (cutoff scale 1) is complete after set-up.
class ImageResampler {
 public:
  ImageResampler();
  ~ImageResampler();
  ImageResampler(const ImageResampler&) = delete;
  ImageResampler& operator=(const ImageResampler&) = delete;

  const ResamplerParams& Params() const { return params_; }
  int32_t ResultDepth() const { return result_depth_; }
  int32_t SourceDepth() const { return source_depth_; }
  const FractionalFilterBank* FixedBank() const { return fixed_bank_.get(); }
  int32_t FixedBankFractions() const;
  int32_t FixedBankOrder() const;
  bool IsSetUp() const { return fixed_bank_ != nullptr; }

 private:
  friend status_t ResizerSetup(ImageResampler* resampler, int32_t result_depth,
                               int32_t source_depth, const ResamplerParams& params);
  ResamplerParams params_;
  int32_t result_depth_ = 8;
  int32_t source_depth_ = 8;
  std::unique_ptr<FractionalFilterBank> fixed_bank_;
};

// Depths are 1 to 16 bits; a source depth of 0 means the result depth.
status_t ResizerSetup(ImageResampler* resampler, int32_t result_depth, int32_t source_depth,
                      const ResamplerParams& params);

// Scales source (rows source_row_bytes apart, 0 = packed) to new_width ×
// new_height pixels written packed to destination. k = 0 fits the new size;
// k > 0 is the scale of both directions (offsets grow by (k - 1) / 2 when
// k > 1); k < 0 uses -k without changing the offsets. A source width or
// height of 0 clears the destination; a new size of 0 writes nothing. On any
// failure the destination is left cleared (when there is one).
status_t ResizeImage(const ImageResampler& resampler, const uint8_t* source, int32_t source_width,
                     int32_t source_height, int32_t source_row_bytes, uint8_t* destination,
                     int32_t new_width, int32_t new_height, int32_t channels, double k,
                     const ResamplerOptions* options = nullptr);

// What a ResizeImage call would build, for one direction.
struct ResizeStageInfo {
  enum Kind { kCorrection, kDecimate, kUpsample, kResize };
  int32_t kind = kResize;
  int32_t factor = 0;  // 0 for the resizing stage, 1 for a plain filter
  bool zero_inserting = false;
  int32_t taps = 0;            // after trimming
  int32_t untrimmed_taps = 0;  // as designed
  int32_t latency = 0;
  int32_t edge_pixels = 0;
  double dc_gain = 1;
  int64_t input_length = 0, input_prefix = 0, input_suffix = 0;
  int64_t output_length = 0, output_prefix = 0, output_suffix = 0;
  int32_t input_buffer = 0, output_buffer = 0;  // 0 or 1, 2 for the destination
  // Resizing stage only.
  int32_t fractions = 0, order = 0, filter_length = 0, filter_size = 0;
  bool fixed_bank = false;
  double cutoff_scale = 0;
  double scale = 0, offset = 0;                  // in the stage's input samples
  double first_position = 0, last_position = 0;  // in source samples
};

struct ResizePassInfo {
  double scale = 0, offset = 0;
  int32_t mode = 0;
  int32_t modes_costed = 0;  // 0 when the options chose the mode
  int64_t mode_costs[4] = {0, 0, 0, 0};
  std::vector<ResizeStageInfo> stages;
};

struct ResizePlan {
  ResizePassInfo rows, columns;
};

// Plans the two passes of a ResizeImage call with the same arguments,
// without pixels.
status_t DescribeResize(const ImageResampler& resampler, int32_t source_width,
                        int32_t source_height, int32_t new_width, int32_t new_height,
                        int32_t channels, double k, const ResamplerOptions* options,
                        ResizePlan* plan);

// Pieces exposed for their own tests.
// Fraction count of a bank for a bit depth, at order 0 or 1.
int32_t BankFractionCount(int32_t bits, int32_t order);
// Removes end pairs below 1e-5 in magnitude, at most `latency` pairs; answers
// the new latency.
int32_t TrimTaps(std::vector<double>* taps, int32_t latency);
// The cheapest of `count` costs, the lower mode on a tie.
int32_t PickCheapestMode(const int64_t* costs, int32_t count);
// sRGB decoding of a value in 0 … 1 to linear light, and encoding back.
float SrgbToLinear(float v);
float LinearToSrgb(float v);
// A filtered value (0 … 255 scale) as the stored byte for a result depth.
uint8_t StoreSample(float value, int32_t depth);
