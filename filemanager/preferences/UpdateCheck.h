#pragma once

#include <cstdint>

#include "framework/support/PString.h"

// The program's version and build date as the About page shows them. The
// date ("Mar 25 2023") is made in one object, the one this library builds:
// every reader gets that build's date, even where objects were built on
// different days (a build over midnight, a compiler cache).
constexpr const char* kProgramVersion = "1.0.8";
extern const char kProgramBuildDate[];

// The longest version text the update server may give.
constexpr int32_t kMaxVersionLength = 32;
// Bodies of this size or less hold no answer.
constexpr int32_t kMinReplyBody = 17;

// Results of CheckLatestVersion.
enum : int32_t { kUpdateError = -1, kUpToDate = 0, kUpdateAvailable = 1 };

// Digits, '.' and 'b' only, not empty, at most kMaxVersionLength bytes.
bool IsValidVersion(const PString& version);
// The version after "atest version: " in a reply body (whole, not cut),
// ended by a blank, a line break, '<' or the end. False without the
// marker or with an invalid version.
bool ParseLatestVersion(const char* body, int32_t length, PString* version);
// Negative, 0 or positive as a is older, equal or newer than b: the dotted
// numbers compare as numbers (1.0.10 after 1.0.9); a beta ("1.0.9b2")
// comes before its release and after the betas with smaller numbers.
int32_t CompareVersions(const PString& a, const PString& b);

// Asks the server at update_url ("http://host[:port]/path"; empty: the
// check is off and answers kUpdateError) for the latest version, the
// installation number as query "b". kUpdateAvailable copies the newer
// version into *latest. Blocks up to the client's time-outs: call it off
// the window thread.
int32_t CheckLatestVersion(const PString& update_url, uint32_t installation,
                           const char* own_version, PString* latest);
