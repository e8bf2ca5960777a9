#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/support/PString.h"

class PhraseDef;
class PhraseInstance;
class PhraseProcessor;

// The track-info block an instrument or drum track keeps for its editors
// and arrangement tools, saved in the track's 'trki' chunk. The meaning of
// most settings lies in those tools; the block keeps them so that a file
// survives a read and a write unchanged.
struct TrackInfo {
  TrackInfo();
  ~TrackInfo();
  TrackInfo(const TrackInfo&) = delete;
  TrackInfo& operator=(const TrackInfo&) = delete;

  // Back to the defaults, lists emptied.
  void Reset();

  int32_t infoA = 1;
  // The composition keeps the track's height here between sessions.
  int32_t infoB = 160;
  // The first group: four int32, a float, an int32.
  int32_t groupA[4] = {2, 0, 1, 1};
  float groupAFloat = 0.5f;
  int32_t groupALast = 0;
  PString textA;
  // The track's mark (IsMarked) lives in the first setting after the text.
  int32_t markSetting = 0;
  int32_t settingB = 0;
  PString textB;
  int32_t groupC[7] = {0, 3, 0, 3, 0, 1, 128};
  // The fifth is written, never read back: it keeps its default.
  int32_t groupD[5] = {1, 0, 1, 0, 1};

  std::vector<std::unique_ptr<PhraseInstance>> phrases;
  std::vector<std::unique_ptr<PhraseDef>> phraseDefs;
  std::vector<std::unique_ptr<PhraseProcessor>> processors;
};
