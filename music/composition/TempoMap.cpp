/*
 * Converts between musical time in ticks and audio time in samples, through a list of segments
 * ordered by start tick. BuildTempoMap collects the segments from the node tree, TimeTempoSegments
 * gives them sample positions, and the finished snapshot is then published with an atomic store.
 * Queries fetch the current snapshot and work on that, so a rebuild doesn't disturb a reader in
 * the middle of a conversion. Segments must be timed before they are published. The remaining code
 * marks where scale, tempo and signature change along the chord nodes, and writes and reads the
 * song settings.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "framework/storage/PBuffer.h"
#include "music/composition/Composition.h"

namespace {

// The rate a map reports when there is no map and no renderer.
constexpr int32_t kDefaultSampleRate = 48000;
// With 2^24 as the highest rate, a 32-bit tick count times 15 times the rate stays below 2^59.
constexpr int64_t kMaxEffectiveRate = 1 << 24;

// Conversions of doubles that may lie outside the integer range (huge ticks,
// tiny tempos before clamping) saturate instead of overflowing.
int64_t TruncToInt64(double v) {
  // Only NaN differs from itself; it becomes 0. The bounds lie slightly inside the 64-bit range
  // because INT64_MAX has no exact double, and casting a value outside the range is undefined.
  if (!(v == v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return int64_t(v);
}

int32_t TruncToInt32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return int32_t(v);
}

int32_t ClampToInt32(int64_t v) {
  return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// The global marker must fail this test, since Resolve relies on that to replace it. A beat unit
// of 32 is not accepted either.
bool ValidSignature(const TimeSignature& s) {
  return s.beats >= 1 && s.beats <= 16 &&
         (s.beat_unit == 1 || s.beat_unit == 2 || s.beat_unit == 4 || s.beat_unit == 8 ||
          s.beat_unit == 16);
}

// The global marker and anything invalid read as the global signature.
TimeSignature Resolve(const TimeSignature& s) {
  return ValidSignature(s) ? s : GlobalTimeSignature();
}

// A whole note has 1024 ticks: a quarter is 256, an eighth 128, a sixteenth 64. An invalid
// signature counts in quarters, which also avoids a division by zero.
int32_t BeatTicks(const TimeSignature& s) {
  if (!ValidSignature(s)) return 256;
  return 1024 / s.beat_unit;
}

// A segment that was never timed has no usable rate; 1 keeps the divisions by the rate defined.
int32_t Rate(const TempoSegment& s) {
  return s.sample_rate > 0 ? s.sample_rate : 1;
}

double Tempo(float t) {
  return t == kGlobalTempoMarker ? kGlobalTempo : double(t);
}

// Samples of `ticks` at a tempo: ticks x 15 x rate / (tempo x 64).
int64_t SamplesOfTicks(int64_t ticks, int32_t rate, double tempo) {
  // A quarter is 256 ticks and lasts 60 / tempo seconds, and 60 / 256 reduces to 15 / 64. At 120
  // and 48000 Hz, 256 ticks give 184320000 / 7680 = 24000 samples. The divisor passes through
  // float just as in TimeTempoSegments, so both round alike.
  return TruncToInt64(double(ticks * 15 * rate) / double(float(tempo * 64.0)));
}

// The inverse rate of SamplesOfTicks: at 120 and 48000 Hz about 0.01067 ticks per sample, which is
// 256 / 24000.
double TicksPerSample(int32_t rate, double tempo) {
  return 64.0 / 15.0 / rate * tempo;
}

// Atomic, so the source can be replaced while another thread asks for the rate.
std::atomic<OutputSampleRateFunction> gOutputSampleRate{nullptr};

}  // namespace

void SetOutputSampleRateSource(OutputSampleRateFunction source) {
  gOutputSampleRate.store(source);
}

int32_t OutputSampleRate() {
  // Loaded once, so the pointer that is tested is the one that gets called. The result is 0 when
  // no source is set, and callers treat that as unknown.
  const OutputSampleRateFunction source = gOutputSampleRate.load();
  return source ? source() : 0;
}

float ClampTempo(float bpm) {
  // NaN has to be caught before the clamp, which would pass it through. Zero gives the global
  // tempo, while a negative value goes on to the clamp and becomes the minimum.
  if (!(bpm == bpm) || bpm == 0.0f) return kGlobalTempo;
  return std::clamp(bpm, kMinTempo, kMaxTempo);
}

// Gives each segment its rate, start sample and sample count. A divisor above 1 lowers the rate
// and a negative one multiplies it: 48000 becomes 24000 with 2 and 96000 with -2. The values 0 and
// 1 leave it alone.
void TimeTempoSegments(std::vector<TempoSegment>& segments, int32_t rate, int32_t divisor) {
  int64_t effective = rate;
  if (divisor > 1)
    effective = rate / divisor;
  else if (divisor < 0)
    effective = int64_t(rate) * -int64_t(divisor);
  // Bounded so that ticks x 15 x rate stays within 64 bits.
  int32_t r = int32_t(std::clamp<int64_t>(effective, 1, kMaxEffectiveRate));
  if (segments.empty()) return;
  // The first segment need not start at tick 0; the ticks before it are counted at its own tempo.
  int64_t s = SamplesOfTicks(segments[0].start_tick, r, Tempo(segments[0].tempo));
  for (TempoSegment& seg : segments) {
    seg.sample_rate = r;
    seg.start_sample = s;
    // A ramp is timed at its mean tempo: (a + b) * 32 equals the mean times 64. From 100 to 140
    // that is 7680, the same as a steady 120.
    double divider = seg.end_tempo > 0.0f ? (double(seg.tempo) + seg.end_tempo) * 32.0
                                          : double(float(Tempo(seg.tempo) * 64.0));
    seg.samples = TruncToInt64(double(int64_t(seg.length) * 15 * r) / divider);
    // Each start is the sum of the truncated counts before it, so neighbouring segments meet
    // without a gap or overlap in samples.
    s += seg.samples;
  }
}

// Binary search, which needs the segments in order of start tick. Returns -1 before the first
// segment and from the end of the last one on, since a segment's end tick does not belong to it.
int32_t TempoMapSnapshot::SegmentAt(int32_t tick) const {
  auto after = std::upper_bound(segments.begin(), segments.end(), tick,
                                [](int32_t t, const TempoSegment& s) { return t < s.start_tick; });
  if (after == segments.begin()) return -1;
  int32_t i = int32_t(after - segments.begin()) - 1;
  const TempoSegment& s = segments[size_t(i)];
  return int64_t(tick) < int64_t(s.start_tick) + s.length ? i : -1;
}

// Works for ticks outside the map too: before the first segment it counts backwards, possibly to
// negative samples, and after the last it goes on at the final tempo.
int64_t TempoMapSnapshot::TickToSample(int32_t tick) const {
  if (segments.empty()) return 0;
  int32_t i = SegmentAt(tick);
  if (i >= 0) {
    const TempoSegment& s = segments[size_t(i)];
    int64_t offset = int64_t(tick) - s.start_tick;
    // Inside a ramp the samples are spread evenly over the ticks, so the ramp's start and end
    // match the neighbouring segments exactly.
    if (s.end_tempo > 0.0f && s.length > 0)
      return s.start_sample + TruncToInt64(double(s.samples) * double(offset) / s.length);
    return s.start_sample + SamplesOfTicks(offset, Rate(s), Tempo(s.tempo));
  }
  const TempoSegment& first = segments.front();
  if (tick < first.start_tick)
    return first.start_sample -
           SamplesOfTicks(int64_t(first.start_tick) - tick, Rate(first), Tempo(first.tempo));
  const TempoSegment& last = segments.back();
  double t = last.end_tempo > 0.0f ? last.end_tempo : Tempo(last.tempo);
  int64_t past = int64_t(tick) - last.start_tick - last.length;
  return last.start_sample + last.samples + SamplesOfTicks(past, Rate(last), t);
}

int32_t TempoMapSnapshot::SampleToTick(int64_t sample, int32_t* hint) const {
  if (segments.empty()) return 0;
  int32_t n = int32_t(segments.size());
  auto inside = [&](int32_t i) {
    const TempoSegment& s = segments[size_t(i)];
    return sample >= s.start_sample && sample < s.start_sample + s.samples;
  };
  int32_t found = -1;
  // Successive calls usually ask for nearby samples, so the hinted segment and its two neighbours
  // are tried before the search. The index is checked against the size because the hint may come
  // from a map with more segments.
  int32_t h = hint ? *hint : -1;
  if (h >= 0 && h < n) {
    if (inside(h))
      found = h;
    else if (h > 0 && inside(h - 1))
      found = h - 1;
    else if (h + 1 < n && inside(h + 1))
      found = h + 1;
  }
  if (found < 0) {
    auto after =
        std::upper_bound(segments.begin(), segments.end(), sample,
                         [](int64_t v, const TempoSegment& s) { return v < s.start_sample; });
    int32_t i = int32_t(after - segments.begin()) - 1;
    if (i >= 0 && inside(i)) found = i;
  }
  if (found >= 0) {
    if (hint) *hint = found;
    const TempoSegment& s = segments[size_t(found)];
    int64_t offset = sample - s.start_sample;
    if (s.end_tempo > 0.0f && s.samples > 0)
      return ClampToInt32(s.start_tick +
                          TruncToInt64(double(offset) * double(s.length) / double(s.samples)));
    // The 0.5 rounds to the nearest tick and undoes the truncation in TickToSample. At 120 and
    // 48000 Hz tick 1 lies at 93.75 and is stored as 93; 93 samples are 0.992 ticks, which would
    // otherwise come back as tick 0.
    return ClampToInt32(
        s.start_tick +
        TruncToInt64(TicksPerSample(Rate(s), Tempo(s.tempo)) * double(offset) + 0.5));
  }
  // No segment holds the sample. If it lies before the end of the last one the answer is tick 0,
  // and the hint is cleared so that the next call searches afresh.
  const TempoSegment& last = segments.back();
  if (sample < last.start_sample + last.samples) {
    if (hint) *hint = -1;
    return 0;
  }
  if (hint) *hint = n - 1;
  double t = last.end_tempo > 0.0f ? last.end_tempo : Tempo(last.tempo);
  double ticks =
      std::trunc(TicksPerSample(Rate(last), t) * double(sample - last.start_sample) + 0.5);
  return TruncToInt32(double(last.start_tick) + ticks);
}

int64_t TempoMapSnapshot::BeatToSample(double beats) const {
  if (segments.empty()) return 0;
  switch (segments.front().signature.beat_unit) {
    case 1:
      beats *= 0.25;
      break;
    case 2:
      beats *= 0.5;
      break;
    case 8:
      beats *= 2.0;
      break;
    case 16:
      beats *= 4.0;
      break;
    case 32:
      beats *= 8.0;
      break;
    default:
      break;
  }
  // The tick only selects the segment. The samples are computed from the unrounded beats, so a
  // position between two ticks keeps its fraction.
  int32_t tick = TruncToInt32(beats * 256.0);
  int32_t i = SegmentAt(tick);
  auto samples = [](const TempoSegment& s, double quarters, double tempo) {
    // The same timing as SamplesOfTicks, but in quarters: one quarter at 120 and 48000 Hz is 48000
    // * 60 / 120 = 24000 samples.
    return TruncToInt64(double(Rate(s)) * quarters * 60.0 / tempo);
  };
  if (i >= 0) {
    const TempoSegment& s = segments[size_t(i)];
    return s.start_sample + samples(s, beats - s.start_tick / 256.0, Tempo(s.tempo));
  }
  const TempoSegment& first = segments.front();
  if (tick < first.start_tick)
    return first.start_sample -
           samples(first, first.start_tick / 256.0 - beats, Tempo(first.tempo));
  const TempoSegment& last = segments.back();
  double t = last.end_tempo > 0.0f ? last.end_tempo : Tempo(last.tempo);
  return last.start_sample + last.samples +
         samples(last, beats - (double(last.start_tick) + last.length) / 256.0, t);
}

// An empty map gives 0. Ticks outside the map take the tempo at the nearer end, which for a final
// ramp is its end tempo.
float TempoMapSnapshot::TempoAt(int32_t tick) const {
  if (segments.empty()) return 0.0f;
  int32_t i = SegmentAt(tick);
  if (i >= 0) {
    const TempoSegment& s = segments[size_t(i)];
    if (s.end_tempo > 0.0f && s.length > 0)
      return float(std::trunc(Tempo(s.tempo) + (s.end_tempo - Tempo(s.tempo)) *
                                                   double(int64_t(tick) - s.start_tick) /
                                                   s.length));
    return float(Tempo(s.tempo));
  }
  if (tick < segments.front().start_tick) return float(Tempo(segments.front().tempo));
  const TempoSegment& last = segments.back();
  return last.end_tempo > 0.0f ? last.end_tempo : float(Tempo(last.tempo));
}

TimeSignature TempoMapSnapshot::TimeSignatureAt(int32_t tick) const {
  if (segments.empty()) return TimeSignature{4, 4};
  int32_t i = SegmentAt(tick);
  // Outside the segments the nearest one answers: the last for ticks after the map, the first for
  // ticks before it.
  const TempoSegment& s = i >= 0                                ? segments[size_t(i)]
                          : tick >= segments.front().start_tick ? segments.back()
                                                                : segments.front();
  if (IsGlobalSignatureMarker(s.signature)) return GlobalTimeSignature();
  return s.signature;
}

namespace {

// The run of equal signatures holding the tick: its signature, start and the
// bars counted before it.
struct SignatureRun {
  TimeSignature signature;
  int32_t start = 0;
  int64_t bars = 0;
};

// Walks from the start to the segment holding the tick, joining segments that differ only in
// tempo. The list must not be empty. For a tick past the end the loop runs out and the last run is
// returned.
SignatureRun FindRun(const std::vector<TempoSegment>& segments, int32_t tick) {
  SignatureRun run{segments.front().signature, segments.front().start_tick, 0};
  for (size_t i = 0; i < segments.size(); i++) {
    const TempoSegment& s = segments[i];
    if (i > 0 && !s.signature.Equals(run.signature)) {
      if (ValidSignature(run.signature)) {
        int64_t beats = (int64_t(s.start_tick) - run.start) / BeatTicks(run.signature);
        // A run that ends inside a bar counts that bar as a whole, because a new signature starts
        // a new bar. Ten beats in 4/4 give (10 - 1 + 4) / 4 = 3 bars, eight beats give 2.
        run.bars += (beats - 1 + run.signature.beats) / run.signature.beats;
      }
      run.signature = s.signature;
      run.start = s.start_tick;
    }
    // Tested after the signature change is handled, so a segment that starts exactly at the tick
    // already counts as the new run.
    if (int64_t(tick) < int64_t(s.start_tick) + s.length) break;
  }
  return run;
}

}  // namespace

// Bars and beats count from 0. Each result pointer may be null. The root's signature is used only
// when the map is empty.
void TempoMapSnapshot::TickToBarBeat(int32_t tick, int32_t* bar, int32_t* beat,
                                     TimeSignature* signature, int32_t* origin,
                                     const TimeSignature& root_signature) const {
  TimeSignature s;
  int64_t b = 0, bars = 0, o = 0;
  if (segments.empty()) {
    s = Resolve(root_signature);
    b = tick / BeatTicks(s);
    bars = b / s.beats;
    b = b % s.beats;
  } else if (tick < segments.front().start_tick) {
    s = Resolve(segments.front().signature);
    // Adding 100 bars before dividing keeps the remainder from going negative. In 4/4, tick -256
    // is beat -1, then 399, which gives bar 99 - 100 = -1 and beat 3.
    b = tick / BeatTicks(s) + 100 * int64_t(s.beats);
    bars = b / s.beats - 100;
    b = b % s.beats;
  } else {
    SignatureRun run = FindRun(segments, tick);
    s = Resolve(run.signature);
    o = run.start;
    // Counted from the start of the run. After two bars of 4/4, a 3/4 run starts at tick 2048;
    // tick 3072 is 4 beats into it, so bar 2 + 1 = 3 and beat 1.
    int64_t in_run = (int64_t(tick) - o) / BeatTicks(s);
    bars = run.bars + in_run / s.beats;
    b = in_run % s.beats;
  }
  if (bar) *bar = ClampToInt32(bars);
  if (beat) *beat = int32_t(b);
  if (signature) *signature = s;
  if (origin) *origin = int32_t(o);
}

int32_t TempoMapSnapshot::SignatureStartAt(int32_t tick) const {
  if (segments.empty() || tick < segments.front().start_tick) return 0;
  return FindRun(segments, tick).start;
}

// The composition's map.

void Composition::BuildTempoMap() {
  // If entry is refused the previous map stays in place.
  if (!MayEnter()) return;
  lock.Lock();
  auto map = std::make_shared<TempoMapSnapshot>();
  std::vector<TempoSegment>& list = map->segments;
  // The tempo is clamped before it is stored, so the timing has no zero or NaN to divide by. The
  // node is kept as a plain pointer that the map does not own.
  auto add = [&list](const CompositionNode* node) {
    TempoSegment s;
    s.start_tick = node->position;
    s.length = node->length;
    s.tempo = ClampTempo(node->EffectiveTempo());
    s.signature = node->EffectiveTimeSignature();
    s.node = node;
    list.push_back(s);
  };
  // The root goes first, so the list always has an entry for visit to compare with and for
  // list.back() below.
  add(root_);
  // A node makes a segment only if its tempo or signature differs from the last one added. Clamped
  // values are compared, so two tempos beyond the same limit count as equal.
  auto visit = [&](const CompositionNode* node) {
    float tempo = ClampTempo(node->EffectiveTempo());
    TimeSignature signature = node->EffectiveTimeSignature();
    const TempoSegment& last = list.back();
    if (tempo != last.tempo || !signature.Equals(last.signature)) add(node);
  };
  for (int32_t p = 0; p < root_->CountChildren(); p++) {
    const CompositionNode* part = root_->ChildAt(p);
    visit(part);
    for (int32_t l = 0; l < part->CountChildren(); l++) {
      const CompositionNode* line = part->ChildAt(l);
      visit(line);
      for (int32_t c = 0; c < line->CountChildren(); c++) visit(line->ChildAt(c));
    }
  }
  // The deeper (later) of two segments at one tick wins; each segment ends
  // where the next begins.
  for (size_t i = 0; i + 1 < list.size();) {
    if (list[i].start_tick == list[i + 1].start_tick) {
      // Erasing the earlier entry keeps the later. With the root at tick 0 and 120, a part at tick
      // 0 and 90 and the next change at 4096, the root's entry goes and 90 lasts 4096 ticks.
      list.erase(list.begin() + long(i));
      if (i > 0) i--;
      continue;
    }
    list[i].length = ClampToInt32(int64_t(list[i + 1].start_tick) - list[i].start_tick);
    i++;
  }
  // The last segment has no successor and runs to the end of the root.
  list.back().length = ClampToInt32(int64_t(root_->length) - list.back().start_tick);

  // The output's rate matters only when instrument tracks make audio, and only if a source reports
  // one above 0; otherwise the fixed MIDI rate stays.
  int32_t rate = kMidiOnlySampleRate;
  if (HasAudioInstrumentTracks()) {
    const int32_t output = OutputSampleRate();
    if (output > 0) rate = output;
  }
  TimeTempoSegments(list, rate, rate_divisor_.load());
  // Published last, fully timed. Readers that still hold the previous map keep it alive through
  // their shared pointer.
  std::atomic_store(&tempo_map_, std::shared_ptr<const TempoMapSnapshot>(std::move(map)));
  lock.Unlock();
}

// Recomputes sample positions for a new rate without walking the tree. Given a list, it times only
// that list and leaves the composition's map alone.
void Composition::RebuildTempoTiming(std::vector<TempoSegment>* list, int32_t rate) {
  if (list != nullptr) {
    TimeTempoSegments(*list, rate, rate_divisor_.load());
    return;
  }
  // The published map is const and may be in use, so a copy is timed and then swapped in.
  auto map = std::make_shared<TempoMapSnapshot>(*TempoMap());
  TimeTempoSegments(map->segments, rate, rate_divisor_.load());
  std::atomic_store(&tempo_map_, std::shared_ptr<const TempoMapSnapshot>(std::move(map)));
}

int32_t Composition::SampleToTick(int64_t sample) {
  // Relaxed order is enough because the hint is only a guess: the lookup checks its range and
  // whether the segment holds the sample, so a stale value costs a search, not a wrong tick.
  int32_t hint = last_segment_.load(std::memory_order_relaxed);
  int32_t tick = TempoMap()->SampleToTick(sample, &hint);
  last_segment_.store(hint, std::memory_order_relaxed);
  return tick;
}

void Composition::TickToBarBeat(int32_t tick, int32_t* bar, int32_t* beat, TimeSignature* signature,
                                int32_t* origin) const {
  TempoMap()->TickToBarBeat(tick, bar, beat, signature, origin, root_->time_signature);
}

bool Composition::IsSampleInTickRange(int64_t sample, int32_t from_tick, int32_t to_tick) const {
  // Both ends are converted with one snapshot, so a rebuild in between cannot mix two timings. The
  // start is included and the end is not.
  auto map = TempoMap();
  return map->TickToSample(from_tick) <= sample && sample < map->TickToSample(to_tick);
}

int32_t Composition::TempoMapSampleRate() const {
  auto map = TempoMap();
  // All segments get the same rate, so the first speaks for the map. That rate already includes
  // the divisor, unlike the fallback values below.
  if (!map->segments.empty()) return map->segments.front().sample_rate;
  const int32_t output = OutputSampleRate();
  return output > 0 ? output : kDefaultSampleRate;
}

void Composition::SetRateDivisor(int32_t n) {
  rate_divisor_.store(n);
  // Existing sample positions stay valid for the old divisor until the map is timed again.
  tempo_dirty_ = true;
}

// Decides at which chord nodes a scale, tempo or signature change is shown. For each it keeps the
// node that supplied the value last marked, and separately the value in force at the previous
// chord.
void Composition::UpdateChangeMarkers() {
  TList<CompositionNode> nodes;
  root_->CollectByLevel(nodes, kLevelChord, kLevelChord, true);
  const CompositionNode* scale_mark = nullptr;
  const CompositionNode* tempo_mark = nullptr;
  const CompositionNode* signature_mark = nullptr;
  Scale previous_scale;
  float previous_tempo = 0.0f;
  TimeSignature previous_signature;
  for (int32_t i = 0; i < nodes.CountItems(); i++) {
    CompositionNode* node = nodes.ItemAt(i);
    Scale fallback;
    const CompositionNode *scale_from = nullptr, *tempo_from = nullptr, *signature_from = nullptr;
    const Scale& scale = node->EffectiveScale(fallback, &scale_from);
    float tempo = node->EffectiveTempo(&tempo_from);
    TimeSignature signature = node->EffectiveTimeSignature(&signature_from);
    node->scale_changes = node->tempo_changes = node->signature_changes = false;
    node->scale_source = node->tempo_source = node->signature_source = nullptr;
    // Name and content must both match, so two scales with equal notes but different names count
    // as a change.
    bool same_scale = strcmp(scale.name, previous_scale.name) == 0 && scale.Equals(&previous_scale);
    // The first chord is always marked. Later ones need a new source node as well as a different
    // value or the always-mark flag, so chords inheriting from one line are not marked again and
    // again.
    if (i == 0 || (scale_from != scale_mark && (node->always_mark_scale || !same_scale))) {
      node->scale_changes = true;
      node->scale_source = scale_from;
      scale_mark = scale_from;
    }
    if (i == 0 ||
        (tempo_from != tempo_mark && (tempo != previous_tempo || node->always_mark_tempo))) {
      node->tempo_changes = true;
      node->tempo_source = tempo_from;
      tempo_mark = tempo_from;
    }
    if (i == 0 || (signature_from != signature_mark &&
                   (!signature.Equals(previous_signature) || node->always_mark_signature))) {
      node->signature_changes = true;
      node->signature_source = signature_from;
      signature_mark = signature_from;
    }
    // Stored for every chord, marked or not, so the next one is compared with its direct
    // predecessor. The scale is copied, because the reference may point to the fallback that ends
    // with this pass.
    previous_scale = scale;
    previous_tempo = tempo;
    previous_signature = signature;
  }
}

// Song information.

status_t Composition::WriteSongInfo(PBuffer& buffer) const {
  buffer.WriteInt32(int32_t(kSongInfoTag));
  buffer.WriteUInt8(kSongInfoVersion);
  buffer.WriteInt32(song.part_mode);
  buffer.WriteInt32(song.reserved);
  buffer.WriteInt32(song.bar_count);
  song.time_signature.Write(buffer);
  buffer.WriteInt32(song.length_mode);
  buffer.WriteInt32(song.new_part);
  buffer.WriteInt32(song.progression_source);
  buffer.WriteInt32(song.chord_flags);
  buffer.WriteFloat(song.tempo);
  buffer.WriteText(song.name);
  buffer.WriteInt32(song.stored_count);
  buffer.WriteFloat(song.stored_weight);
  buffer.WriteInt32(song.regenerate_duplicate);
  buffer.WriteInt32(song.stored_flag);
  buffer.WriteInt64(song.stored_seed_a);
  buffer.WriteInt64(song.stored_seed_b);
  buffer.WriteInt32(song.stored_mode);
  song.scale.WriteRecord(buffer);
  buffer.WriteInt32(song.progressions.CountItems());
  for (int32_t i = 0; i < song.progressions.CountItems(); i++)
    song.progressions.ItemAt(i)->WriteChunk(buffer);
  buffer.WriteInt16(0);
  return kOk;
}

status_t Composition::ReadSongInfo(PBuffer& buffer) {
  // Tag and version are checked before any setting is touched, so foreign data leaves the song as
  // it was. Failures further down return with the settings already overwritten.
  if (buffer.Remaining() < 4 || buffer.ReadUInt32() != kSongInfoTag) return kError;
  if (buffer.Remaining() < 1 || buffer.ReadUInt8() != kSongInfoVersion) return kError;
  song.part_mode = buffer.ReadInt32();
  song.reserved = buffer.ReadInt32();
  song.bar_count = buffer.ReadInt32();
  song.time_signature.Read(buffer);
  song.length_mode = buffer.ReadInt32();
  song.new_part = buffer.ReadInt32();
  song.progression_source = buffer.ReadInt32();
  song.chord_flags = buffer.ReadInt32();
  song.tempo = buffer.ReadFloat();
  buffer.ReadString(song.name, sizeof song.name);
  song.stored_count = buffer.ReadInt32();
  song.stored_weight = buffer.ReadFloat();
  song.regenerate_duplicate = buffer.ReadInt32();
  song.stored_flag = buffer.ReadInt32();
  song.stored_seed_a = buffer.ReadInt64();
  song.stored_seed_b = buffer.ReadInt64();
  song.stored_mode = buffer.ReadInt32();
  song.scale.ReadRecord(buffer);
  // Emptied before the count is read, so reading again replaces the progressions and data that
  // ends here leaves an empty list.
  song.progressions.MakeEmpty();
  if (buffer.Remaining() >= 4) {
    int32_t count = buffer.ReadInt32();
    // A chunk takes at least its tag and size.
    if (count < 0 || count > buffer.Remaining() / 8) return kError;
    for (int32_t i = 0; i < count; i++) {
      auto* progression = new ChordProgression();
      if (progression->ReadChunk(buffer) != kOk) {
        // A progression that failed to read is not in the list yet, so it has to be deleted here;
        // those read before it stay in the list.
        delete progression;
        return kError;
      }
      song.progressions.AddItem(progression);
    }
  }
  // The closing 16-bit value is skipped if present; data without it is still accepted.
  if (buffer.Remaining() >= 2) buffer.ReadInt16();
  return kOk;
}
