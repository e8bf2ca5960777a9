#pragma once

class DescribeRegistry;

// Puts every variation into the registry under its display name, so that
// stored phrases and tracks read their variations back with the run
// entries in place, and the chord track finds "Join Notes" and "Transpose".
void RegisterVariations(DescribeRegistry* registry);
