#pragma once

#include <vector>

class PhraseInstance;

// Ghost links read from a file may form cycles. For each cycle, the member
// that comes first in `ordered` (tracks in list order, phrases in track
// order) loses its link and becomes the group's source. Links to phrases
// outside the list end a chain.
void BreakGhostCycles(const std::vector<PhraseInstance*>& ordered);
