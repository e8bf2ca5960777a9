#pragma once

#include <cstdint>

#include "framework/support/Status.h"

// System errors as the callers of the shell layer see them: Win32 error codes
// wrapped as HRESULT values (the failure bit, facility 7, the code).

constexpr status_t HresultFromWin32(uint32_t code) {
  return int32_t(code) <= 0 ? int32_t(code) : int32_t((code & 0xFFFFu) | 0x80070000u);
}

constexpr uint32_t kWin32FileNotFound = 2;
constexpr uint32_t kWin32PathNotFound = 3;
constexpr uint32_t kWin32AccessDenied = 5;
constexpr uint32_t kWin32NotEnoughMemory = 8;
constexpr uint32_t kWin32NotSameDevice = 17;
constexpr uint32_t kWin32FileExists = 80;
constexpr uint32_t kWin32InvalidParameter = 87;
constexpr uint32_t kWin32GenericFailure = 31;

constexpr status_t kFileNotFoundStatus = HresultFromWin32(kWin32FileNotFound);
constexpr status_t kFileExistsStatus = HresultFromWin32(kWin32FileExists);

// The Win32 code that names the same failure as an errno value (31, a
// general failure, for those without a counterpart).
uint32_t Win32ErrorFromErrno(int error);
// 0 for 0, else HresultFromWin32(Win32ErrorFromErrno(error)).
status_t StatusFromErrno(int error);
