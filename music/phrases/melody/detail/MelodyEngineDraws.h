#pragma once

#include "music/phrases/melody/MelodyEngine.h"

// Moves the engine's seed into its working generator state for the length
// of an operation that draws; nested operations share the one state, and
// the outermost writes it back to the seed.
class EngineDraws {
 public:
  explicit EngineDraws(MelodyEngine& engine) : engine_(engine) {
    if (engine_.draw_depth_++ == 0) engine_.rng_ = {engine_.seed[0], engine_.seed[1]};
  }
  ~EngineDraws() {
    if (--engine_.draw_depth_ == 0) {
      engine_.seed[0] = engine_.rng_.s0;
      engine_.seed[1] = engine_.rng_.s1;
    }
  }
  EngineDraws(const EngineDraws&) = delete;
  EngineDraws& operator=(const EngineDraws&) = delete;

 private:
  MelodyEngine& engine_;
};
