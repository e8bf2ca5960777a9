#pragma once

// Fills the phrase library's table of generator functions with what this
// library has so far. Call once at start-up, before the phrase library is
// built; a second call changes nothing.
void RegisterGenerators();
