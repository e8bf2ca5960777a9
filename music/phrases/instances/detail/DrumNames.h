#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Drum names compared word by word, so that the same drum is found under
// another kit's spelling ("Closed HH" and "Closed Hi-Hat").

// Lower-cases the word and normalises abbreviations ("hh" -> "hi-hat");
// some add a second word to the list ("bd1" -> "bass" and "1").
void ClassifyInstrumentName(std::vector<std::string>& words, std::string& word);
// The words of a name split at blanks, normalised.
std::vector<std::string> InstrumentNameWords(const char* name);
// How well a target kit's drum name matches a source drum's name: shared
// words count, missing ones cost; distinguishing words ("open", "low",
// "2"...) weigh less, "drum" least.
int32_t DrumNameScore(const char* target, const char* source);
// A target entry scoring above this takes the drum.
constexpr int32_t kDrumMatchThreshold = 3;
