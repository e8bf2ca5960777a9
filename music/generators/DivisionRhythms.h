#pragma once

class PhraseProcessor;

// "Simple Divisions": name, kind and its four parameters. Its run function
// is still to come; until then the descriptor generates nothing.
void DescribeSimpleDivisions(PhraseProcessor* processor);
constexpr float kSimpleDivisionsDefault = 6.0f;  // 1/4
