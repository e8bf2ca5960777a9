#pragma once

#include <cstdint>

#include "framework/support/PString.h"

// The voicing spec language: "NAME@part$part...", each part a ';' list of
// items, each item a list of ',' separated octave shifts with an optional
// extension prefix "+7:", "+9:", "+11:" or "+13:". An empty item omits its
// chord position.
//
// Code blocks are bounded byte strings ended by 0. Encoders write at most
// `size` bytes: an item that does not fit beside the end byte is dropped,
// and the end byte is always written.

extern const char* const kFirstInversionSpec;
extern const char* const kSecondInversionSpec;
extern const char* const kThirdInversionSpec;
extern const char* const kFourthInversionSpec;
// The fourth inversion of voice leading and octave choice (sizes 4 to 7).
extern const char* const kFourthInversionLeadingSpec;
extern const char* const kFifthInversionSpec;
extern const char* const kThirdUpSpec;
extern const char* const kDropThirdSpec;

PString VoicingPartForSize(const PString& spec, int32_t size);
// The first part of the smallest size (CompareVoicingPartSize).
PString SmallestVoicingPart(const PString& spec);
// True when the first part's size is smaller than the second's.
bool CompareVoicingPartSize(const PString& first, const PString& second);
PString VoicingSpecName(const PString& spec);
int32_t VoicingPartItemCount(const PString& part);
int32_t VoicingPartSize(const PString& part);
bool VoicingPartHasExtension(const PString& part, int32_t degree);
PString ReplaceVoicingPart(const PString& spec, const PString& part);
PString RemoveVoicingExtension(const PString& spec, int32_t degree, int32_t size);

// Each returns the bytes written, the end byte included.
int32_t EncodeVoicingPart(const char* part, uint8_t* out, int32_t size = 64);
int32_t EncodeVoicingPartChosen(const char* part, uint8_t* out, int32_t size = 64);
// Entries (index, count, shifts...) ended by 127.
int32_t VoicingAlternativesOfPart(const char* part, uint8_t* out, int32_t size = 64);
void VoicingCodesToText(const uint8_t* codes, PString& out);
// Encoded length of a 64-byte code block with its end byte; 0 for null.
int32_t VoicingCodesLength(const uint8_t* codes);
