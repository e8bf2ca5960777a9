#pragma once

#include <stdlib.h>
#include <time.h>

#include <filesystem>
#include <optional>
#include <string>

#include "tests/platform/ScopedVariable.h"

// Whether the system holds the data of a named zone ("Europe/Berlin"); a
// zone spelled out in full ("UTC0", "EST5EDT,M3.2.0,M11.1.0") needs none.
// Without its data the C library quietly takes UTC, and a test of that
// zone would check UTC alone.
inline bool HasZoneData(const std::string& zone) {
  if (zone.find('/') == std::string::npos) return true;
  const char* folder = getenv("TZDIR");
  std::error_code error;
  return std::filesystem::is_regular_file(
      std::string(folder && *folder ? folder : "/usr/share/zoneinfo") + "/" + zone, error);
}

// The local time zone for one scope, then the one before again, also when
// an assertion leaves the scope early.
class ScopedZone {
 public:
  explicit ScopedZone(const char* zone) : variable_(std::in_place, "TZ", zone) { tzset(); }
  ~ScopedZone() {
    variable_.reset();
    tzset();
  }
  ScopedZone(const ScopedZone&) = delete;
  ScopedZone& operator=(const ScopedZone&) = delete;

 private:
  std::optional<ScopedVariable> variable_;
};
