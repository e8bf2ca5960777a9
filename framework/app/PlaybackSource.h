#pragma once

// What a player plays, as the engine sees it: the engine hands one to a
// player and asks whether a player has one, and reads nothing of it. The
// music engine's compositions are sources; a player knows its own kind.
class PlaybackSource {
 public:
  virtual ~PlaybackSource() = default;

 protected:
  PlaybackSource() = default;
  PlaybackSource(const PlaybackSource&) = default;
  PlaybackSource& operator=(const PlaybackSource&) = default;
};
