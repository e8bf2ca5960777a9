#pragma once

// The tempos the engine plays, in BPM: a file's tempo change outside them
// plays at the nearer one. Reading, playing, measuring and exporting hold a
// change to them alike, so a file's duration is the same wherever it shows.
constexpr float kMinTempo = 1.0f;
constexpr float kMaxTempo = 999.0f;
