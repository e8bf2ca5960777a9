#include "music/phrases/audio/detail/AudioResampler.h"

#include <samplerate.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <numeric>
#include <thread>

namespace {

// Input frames converted and handed to a converter at a time.
constexpr int32_t kBlockFrames = 4096;
// Input frames before a piece that fill the filter's history; the best
// converter reaches about 45 input samples either side when it does not
// lower the rate, proportionally more when it does.
constexpr int32_t kHistoryFrames = 256;
// Pieces are cut only where the rates meet within this many input frames.
constexpr int64_t kLongestPeriod = 4096;
// Inputs smaller than this are converted on the calling thread.
constexpr int64_t kInlineSamples = 1 << 16;
constexpr unsigned kMostThreads = 8;

struct Piece {
  int64_t feed_from = 0;  // input frames
  int64_t feed_to = 0;
  int64_t skip = 0;       // output frames before the piece's own
  int64_t out_from = 0;   // output frame of the piece's first own frame
  int64_t want = -1;      // own output frames; -1 for the last piece: all
  int64_t kept = 0;       // filled in
  bool failed = false;
};

struct Job {
  const uint8_t* pcm;
  PcmFormat format;
  int32_t channels;
  int64_t frames;
  double ratio;
  float* out;
  int64_t room;  // output frames `out` holds
};

void Convert(const Job& job, Piece& piece) {
  int error = 0;
  SRC_STATE* state = src_new(SRC_SINC_BEST_QUALITY, job.channels, &error);
  if (state == nullptr) {
    piece.failed = true;
    return;
  }
  const int32_t channels = job.channels;
  const int32_t frame_bytes = channels * job.format.bits / 8;
  std::vector<float> block(size_t(kBlockFrames) * channels);
  const size_t made_frames = size_t(std::ceil(kBlockFrames * job.ratio)) + 64;
  std::vector<float> made(made_frames * channels);
  int64_t used = piece.feed_from;
  int64_t produced = 0;  // counting the skipped frames
  const bool last = piece.feed_to >= job.frames;
  for (;;) {
    const int32_t n = int32_t(std::min<int64_t>(kBlockFrames, piece.feed_to - used));
    ConvertPcmToFloat(job.pcm + used * frame_bytes, job.format, n * channels, block.data());
    SRC_DATA data{};
    data.data_in = block.data();
    data.input_frames = n;
    data.data_out = made.data();
    data.output_frames = long(made_frames);
    data.end_of_input = last && used + n >= piece.feed_to ? 1 : 0;
    data.src_ratio = job.ratio;
    if (src_process(state, &data) != 0) {
      piece.failed = true;
      break;
    }
    // The generated frames that are the piece's own, copied whole.
    const int64_t gen = data.output_frames_gen;
    int64_t first = std::max<int64_t>(0, piece.skip - produced);
    int64_t end = gen;
    if (piece.want >= 0) end = std::min(end, piece.skip + piece.want - produced);
    end = std::min(end, job.room - piece.out_from + piece.skip - produced);
    if (end > first) {
      const int64_t at = piece.out_from + produced + first - piece.skip;
      std::copy(made.begin() + first * channels, made.begin() + end * channels,
                job.out + at * channels);
      piece.kept = produced + end - piece.skip;
    }
    produced += gen;
    used += data.input_frames_used;
    if (piece.want >= 0 && piece.kept >= piece.want) break;
    if (piece.out_from + piece.kept >= job.room) break;
    if (used >= piece.feed_to && (!last || gen == 0)) break;
  }
  src_delete(state);
  if (piece.want >= 0 && piece.kept < piece.want) piece.failed = true;
}

}  // namespace

int64_t ResamplePcm(const uint8_t* pcm, const PcmFormat& format, int32_t channels, int32_t frames,
                    int32_t in_rate, int32_t out_rate, std::vector<float>& out,
                    int32_t piece_frames) {
  out.clear();
  if (channels <= 0 || frames <= 0 || in_rate <= 0 || out_rate <= 0) return -1;
  const double ratio = double(out_rate) / double(in_rate);
  const int64_t g = std::gcd(int64_t(in_rate), int64_t(out_rate));
  const int64_t period_in = in_rate / g;  // input frames per whole period
  const int64_t period_out = out_rate / g;
  const int64_t room = int64_t(std::ceil(double(frames) * ratio)) + 64;
  out.assign(size_t(room) * channels, 0.0f);

  // Cut points every `step` input frames, on whole periods.
  int64_t step = frames;
  int64_t history = 0;
  if (period_in <= kLongestPeriod && piece_frames > 0 && frames > piece_frames) {
    step = (int64_t(piece_frames) + period_in - 1) / period_in * period_in;
    const int64_t reach = int64_t(std::ceil(kHistoryFrames / std::min(ratio, 1.0)));
    history = (reach + period_in - 1) / period_in * period_in;
  }
  std::vector<Piece> pieces;
  for (int64_t from = 0; from < frames; from += step) {
    Piece p;
    const int64_t to = std::min<int64_t>(frames, from + step);
    p.feed_from = std::max<int64_t>(0, from - history);
    p.feed_to = to >= frames ? frames : std::min<int64_t>(frames, to + history);
    p.skip = (from - p.feed_from) / period_in * period_out;
    p.out_from = from / period_in * period_out;
    p.want = to >= frames ? -1 : (to - from) / period_in * period_out;
    pieces.push_back(p);
  }

  const Job job{pcm, format, channels, frames, ratio, out.data(), room};
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const size_t workers = int64_t(frames) * channels < kInlineSamples
                             ? 1
                             : std::min<size_t>({pieces.size(), hardware, kMostThreads});
  std::atomic<size_t> next{0};
  auto work = [&] {
    for (size_t i = next++; i < pieces.size(); i = next++) Convert(job, pieces[i]);
  };
  std::vector<std::thread> threads;
  for (size_t t = 1; t < workers; t++) threads.emplace_back(work);
  work();
  for (std::thread& t : threads) t.join();

  int64_t produced = room;
  for (const Piece& p : pieces) {
    if (p.failed) {
      out.clear();
      return -1;
    }
    if (p.want < 0) produced = std::min(produced, p.out_from + p.kept);
  }
  out.resize(size_t(produced) * channels);
  out.shrink_to_fit();
  return produced;
}
