#pragma once

namespace platform {

// From the call on, the first atom asked of each X connection brings with it,
// in the same round trip, every atom SDL's X11 driver asks for as it starts
// and makes its first window: it asks for them one at a time, each a round
// trip to the server (some 45 on every start). The answers wait in Xlib's
// cache of the connection. Main thread, before the video starts.
void PrefetchVideoAtoms();

// Connections from here on ask for each atom as it comes, as before the
// call above; the video's stop calls it, so a later start is a fresh one.
void StopPrefetchingVideoAtoms();

}  // namespace platform
