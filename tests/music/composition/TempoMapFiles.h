#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/music/composition/PlaybackFixtures.h"

// Standard MIDI Files with tempo and signature maps, made in code, and what
// their maps say independently of the program: the time of a tick, the
// map's events as they should come back from an export.
namespace tempomap {

struct TempoEvent {
  int64_t tick;
  int32_t microseconds;
  int track;
};

struct SignatureEvent {
  int64_t tick;
  int numerator;
  int exponent;
  int track;
};

struct MapFile {
  const char* what;
  int format;
  int division_word;  // the header's word; bit 15 set: time code
  int track_count;
  int note_track;
  int notes;  // one every quarter note (ticks_per_quarter), half a quarter long
  int ticks_per_quarter;
  std::vector<TempoEvent> tempi;
  std::vector<SignatureEvent> signatures;
  const char* bars_beats;
  const char* bars_beats_ticks;
  // Time code: ticks a second; 0 for a file that counts ticks a quarter.
  int ticks_per_second = 0;
};

inline std::vector<MapFile> Files() {
  // 120 BPM = 500000 us a quarter.
  return {
      {"constant 100 BPM",
       1,
       480,
       2,
       1,
       16,
       480,
       {{0, 600000, 0}},
       {{0, 4, 2, 0}},
       "5.1",
       "4.4.240"},
      {"120 then 80 BPM after 8 quarters",
       1,
       480,
       2,
       1,
       16,
       480,
       {{0, 500000, 0}, {8 * 480, 750000, 0}},
       {{0, 4, 2, 0}},
       "5.1",
       "4.4.240"},
      {"120, 60, 180 BPM",
       0,
       96,
       1,
       0,
       16,
       96,
       {{0, 500000, 0}, {4 * 96, 1000000, 0}, {8 * 96, 333333, 0}},
       {},
       "5.1",
       "4.4.048"},
      {"4/4, 3/4, 6/8",
       1,
       480,
       2,
       1,
       16,
       480,
       {{0, 600000, 0}},
       {{0, 4, 2, 0}, {4 * 480, 3, 2, 0}, {7 * 480, 6, 3, 0}},
       "6.1",
       "5.5.240"},
      {"tempo change on the third track",
       1,
       240,
       3,
       1,
       16,
       240,
       {{0, 500000, 0}, {6 * 240, 666667, 2}, {12 * 240, 400000, 1}},
       {{0, 3, 2, 0}},
       "6.2",
       "6.1.120"},
      {"time code, 25 frames of 40 ticks",
       0,
       0xE728,
       1,
       0,
       16,
       500,
       {},
       {},
       "5.1",
       "4.4.250",
       1000},
      // 13.71 ticks a quarter at the file's tempo: the 14 taken make the
      // quarter 583333 us, or the notes come 2 % early.
      {"time code, 24 frames of 1 tick at 571429 us a quarter",
       0,
       0xE801,
       1,
       0,
       16,
       14,
       {{0, 571429, 0}},
       {},
       "5.1",
       "4.4.007",
       24},
      // 122400 ticks a quarter at the file's tempo, more than a header can
      // say: the 65535 taken make the quarter 8.57 s, or the file lasts
      // twice as long.
      {"time code, 30 frames of 255 ticks at 16 s a quarter",
       0,
       0xE2FF,
       1,
       0,
       3,
       65535,
       {{0, 16000000, 0}},
       {},
       "1.4",
       "1.3.32767",
       7650},
      // A fermata written as one quarter at 8 BPM, then 5, 7.5 and 1000 BPM
      // (which the engine plays at 999): changes outside 10..600 BPM play as
      // written.
      {"a fermata at 8 BPM, then 5, 7.5 and 1000 BPM",
       1,
       480,
       2,
       1,
       16,
       480,
       {{0, 500000, 0},
        {4 * 480, 7500000, 0},
        {5 * 480, 500000, 0},
        {8 * 480, 12000000, 0},
        {9 * 480, 8000000, 0},
        {10 * 480, 60000, 0}},
       {{0, 4, 2, 0}},
       "5.1",
       "4.4.240"},
  };
}

// The length of a quarter a tempo event plays at: the engine plays 1 to 999
// BPM.
inline double PlayedMicroseconds(int32_t us) {
  return std::clamp(double(us), 60e6 / 999, 60e6);
}

// The whole file: tempo and signature events on their tracks, the notes on
// theirs.
inline smf::Bytes Bytes(const MapFile& f) {
  std::vector<std::vector<road::Event>> tracks(size_t(f.track_count));
  for (const TempoEvent& t : f.tempi) road::Tempo(tracks[size_t(t.track)], t.tick, t.microseconds);
  for (const SignatureEvent& s : f.signatures) {
    tracks[size_t(s.track)].push_back(
        {s.tick, {0xFF, 0x58, 0x04, uint8_t(s.numerator), uint8_t(s.exponent), 24, 8}});
  }
  for (int i = 0; i < f.notes; i++)
    road::Note(tracks[size_t(f.note_track)], 0, int64_t(i) * f.ticks_per_quarter,
               f.ticks_per_quarter / 2, 60 + i % 12, 100);
  smf::Bytes out = smf::Header(f.format, f.track_count, f.division_word);
  for (auto& t : tracks) {
    smf::Bytes chunk = road::TrackChunk(t);
    out.insert(out.end(), chunk.begin(), chunk.end());
  }
  return out;
}

// Seconds from the start to a file tick, from the events as written.
inline double Seconds(const MapFile& f, int64_t tick) {
  if (f.ticks_per_second > 0) return double(tick) / f.ticks_per_second;
  std::vector<std::pair<int64_t, int32_t>> map;
  for (const TempoEvent& t : f.tempi) map.emplace_back(t.tick, t.microseconds);
  std::stable_sort(map.begin(), map.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  double seconds = 0;
  int64_t from = 0;
  double us = 500000;
  for (const auto& [at, value] : map) {
    if (at >= tick) break;
    seconds += double(at - from) / f.ticks_per_quarter * us / 1e6;
    from = at;
    us = PlayedMicroseconds(value);
  }
  return seconds + double(tick - from) / f.ticks_per_quarter * us / 1e6;
}

// The playing time the Duration column gives: the map over the quarter
// notes rounded up.
inline double Duration(const MapFile& f) {
  const int64_t length = int64_t(f.notes - 1) * f.ticks_per_quarter + f.ticks_per_quarter / 2;
  const int64_t quarters = (length + f.ticks_per_quarter - 1) / f.ticks_per_quarter;
  return Seconds(f, quarters * f.ticks_per_quarter);
}

// The map as a file at 96 ticks a quarter says it, each event that changes
// something once: "tick:tempo us" and "tick:num/den", the defaults (120 BPM,
// 4/4) at tick 0 when the file sets none there. A time-code file keeps one
// tempo.
inline std::vector<std::string> ExpectedExportMap(const MapFile& f) {
  std::vector<std::pair<int64_t, std::string>> out;
  std::vector<std::pair<int64_t, int32_t>> tempi{{0, 500000}};
  for (const TempoEvent& t : f.tempi)
    tempi.emplace_back(t.tick * 96 / f.ticks_per_quarter, t.microseconds);
  if (f.ticks_per_second > 0)
    tempi = {{0, int32_t(std::lround(1e6 * f.ticks_per_quarter / f.ticks_per_second))}};
  std::stable_sort(tempi.begin(), tempi.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<int64_t, std::string>> sigs{{0, "4/4"}};
  for (const SignatureEvent& s : f.signatures)
    sigs.emplace_back(s.tick * 96 / f.ticks_per_quarter,
                      std::to_string(s.numerator) + "/" + std::to_string(1 << s.exponent));
  std::stable_sort(sigs.begin(), sigs.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> lines;
  auto add = [&lines](const auto& list, auto text) {
    std::string last;
    for (size_t i = 0; i < list.size(); i++) {
      // At one tick the last event holds.
      if (i + 1 < list.size() && list[i + 1].first == list[i].first) continue;
      const std::string value = text(list[i].second);
      if (value == last) continue;
      lines.push_back(std::to_string(list[i].first) + ":" + value);
      last = value;
    }
  };
  add(tempi, [](int32_t us) { return std::to_string(std::lround(PlayedMicroseconds(us))); });
  add(sigs, [](const std::string& s) { return s; });
  return lines;
}

}  // namespace tempomap
