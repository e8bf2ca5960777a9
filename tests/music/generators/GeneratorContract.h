#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "tests/music/generators/GeneratorFixture.h"

// What every generator keeps, whichever folder it lives in: the generator
// and melody contract tests run theirs through these.

inline constexpr int32_t kSixteenBars = 16 * 1024;

// Runs on a rhythm of quarters over the phrase (at most 16 bars of them),
// without harmony: the notes a pattern generator writes, else the rhythm
// notes.
inline const PhraseNoteList& RunOnQuarters(GeneratorRun& run, int32_t length, bool pattern) {
  run.instance = std::make_unique<PhraseInstance>();
  run.instance->SetLength(length);
  PhraseNoteList& rhythm = run.instance->GetPhraseDef().rhythm_notes;
  rhythm.Clear(length);
  for (int32_t at = 0; at < length && at < kSixteenBars; at += 256)
    rhythm.AddEvent(PhraseNoteEvent::MakePlain(at, 256));
  run.processor.Run(run.instance.get(), nullptr);
  return pattern ? run.instance->GetPhraseDef().notes : rhythm;
}

// Runs the generator with each parameter in turn set (both its values) to
// each odd value, over phrases of odd lengths, and hands each result to
// `check` (parameter index, value, phrase length, notes); then every note
// must start and last at or after zero.
template <typename Check>
void RunOnOddValues(GeneratorRun::Describe describe, bool pattern, Check check) {
  const float odd[] = {std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(),
                       -1e9f,
                       1e9f,
                       -1.0f,
                       0.0f,
                       0.5f,
                       999.0f};
  const int32_t lengths[] = {0, 1, 100, 4096, 0x7FFFFFFF};
  PhraseProcessor described;
  describe(&described);
  for (int32_t i = 0; i < described.CountParams(); i++) {
    for (float v : odd) {
      for (int32_t length : lengths) {
        GeneratorRun run(describe);
        run.processor.SetParamValue(i, v);
        run.processor.SetParamValue2(i, v);
        // Long phrases only for the cheap values: each run must stay fast.
        if (length > 4096 && !(std::isnan(v) || v == 1e9f)) continue;
        const PhraseNoteList& out = RunOnQuarters(run, length, pattern);
        check(i, v, length, out);
        for (int32_t e = 0; e < out.CountEvents(); e++) {
          ASSERT_GE(out.EventAt(e).start, 0) << i << " " << v;
          ASSERT_GE(out.EventAt(e).length, 0) << i << " " << v;
        }
      }
    }
  }
}
