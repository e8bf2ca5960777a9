#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/storage/PBuffer.h"
#include "music/phrases/harmony/HarmonyContext.h"
#include "music/phrases/instances/PhraseInstance.h"
#include "music/phrases/notes/PhraseNoteList.h"
#include "music/phrases/processors/PhraseProcessor.h"

// A described generator run on a fresh instance of a given length with
// fixed seeds on every parameter, so each run repeats.
struct GeneratorRun {
  using Describe = void (*)(PhraseProcessor*);
  explicit GeneratorRun(Describe describe, uint64_t seed = 0x1234567890ABull) {
    describe(&processor);
    for (int32_t i = 0; i < processor.CountParams(); i++) {
      processor.ParamAt(i)->seed[0] = seed + uint64_t(i) * 7919;
      processor.ParamAt(i)->seed[1] = (seed ^ 0x5DEECE66Dull) + uint64_t(i);
    }
  }
  GeneratorRun& Set(int32_t i, float v) {
    processor.SetParamValue(i, v);
    return *this;
  }
  // The rhythm notes (or, for pattern generators, the notes) after a run
  // on `length` ticks.
  const PhraseNoteList& Rhythm(int32_t length, HarmonyContext* context = nullptr) {
    instance = std::make_unique<PhraseInstance>();
    instance->SetLength(length);
    processor.Run(instance.get(), context);
    return instance->GetPhraseDef().rhythm_notes;
  }
  PhraseNoteList& Notes() { return instance->GetPhraseDef().notes; }

  PhraseProcessor processor;
  std::unique_ptr<PhraseInstance> instance;
};

// Runs a pattern generator on a rhythm of `count` notes `each` ticks apart
// over `length` ticks (the rhythm's own length too); returns the notes.
inline const PhraseNoteList& RunOnRhythm(GeneratorRun& run, int32_t count, int32_t each,
                                         int32_t length, HarmonyContext* context = nullptr) {
  run.instance = std::make_unique<PhraseInstance>();
  run.instance->SetLength(length);
  PhraseNoteList& rhythm = run.instance->GetPhraseDef().rhythm_notes;
  rhythm.Clear(length);
  for (int32_t i = 0; i < count; i++) rhythm.AddEvent(PhraseNoteEvent::MakePlain(i * each, each));
  run.processor.Run(run.instance.get(), context);
  return run.instance->GetPhraseDef().notes;
}

struct Ev {
  int32_t start;
  int32_t length;
  int32_t level;
};

inline std::vector<Ev> Events(const PhraseNoteList& list) {
  std::vector<Ev> out;
  for (int32_t i = 0; i < list.CountEvents(); i++)
    out.push_back({list.EventAt(i).start, list.EventAt(i).length, list.EventAt(i).level});
  return out;
}

inline std::vector<int32_t> Starts(const PhraseNoteList& list) {
  std::vector<int32_t> out;
  for (int32_t i = 0; i < list.CountEvents(); i++) out.push_back(list.EventAt(i).start);
  return out;
}

// A stand-in for the phrase library's selection parser: "#n" and "(#n)"
// items are chord note n - 1, "B..." items bass notes told apart by their
// steps (the item's place in the text).
inline void TestSelectionParser(PhraseNoteArray& out, const PString& text) {
  FreePhraseNoteArray(out);
  int8_t item = 0;
  const char* begin = text.Text();
  for (const char* p = begin; *p != 0; p++) {
    if (*p == ',') item++;
    PhraseNoteEvent e;
    if (*p == '#' && p[1] >= '1' && p[1] <= '9') {
      e.flags = PhraseNoteEvent::kChordNote;
      e.note_index = int8_t(p[1] - '1');
    } else if (*p == 'B' && (p == begin || p[-1] == ',')) {
      e.flags = PhraseNoteEvent::kBassNote;
      e.steps = item;
    } else {
      continue;
    }
    AppendPhraseNote(out, e);
  }
}

// FNV-1a of the list's 'nlst' record.
inline uint64_t ListDigest(const PhraseNoteList& list) {
  PBuffer buffer;
  list.WriteRecord(buffer);
  uint64_t h = 0xCBF29CE484222325ull;
  for (int32_t i = 0; i < buffer.Position(); i++) {
    h ^= buffer.Data()[i];
    h *= 0x100000001B3ull;
  }
  return h;
}
