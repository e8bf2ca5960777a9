#pragma once

#include <cstdint>

class HarmonyContext;
class PhraseInstance;
class PhraseProcessor;
struct PhraseNoteEvent;

// "Strumming": spreads the notes that start together over time like
// strings hit by a plectrum, in a stroke direction, optionally grading
// their velocities. Runs only from a phrase's own variation list (no track
// mode).
void DescribeStrumming(PhraseProcessor* processor);
PhraseProcessor* NewStrummingVariation();
void ApplyStrumming(PhraseProcessor* processor, PhraseInstance* instance, HarmonyContext* context);

// Stroke directions (parameter 0).
enum StrumDirection : int32_t {
  kStrumDown = 0,
  kStrumUp = 1,
  kStrumDownUp = 2,
  kStrumUpDown = 3,
  kStrumAutomatic = 4,
};
// A chord within this many ticks of the previous one strums the other way
// in the automatic direction.
constexpr int32_t kStrumAlternateWithin = 256;

// Orders the notes of a chord by rendered pitch, lowest first.
bool CompareStrumNotes(const PhraseNoteEvent& a, const PhraseNoteEvent& b);
