#pragma once

class DescribeRegistry;

// Puts every variation built so far into the registry under its display
// name, so stored phrases and tracks read their variations back with the
// run entries in place.
void RegisterVariations(DescribeRegistry* registry);
