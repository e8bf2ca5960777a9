#pragma once

#include <cstdint>

// Status codes of the framework. Functions return these rather than throwing:
// 0 is success, -1 a plain failure, the rest name what went wrong.
using status_t = int32_t;

constexpr status_t kOk = 0;
constexpr status_t kError = -1;
constexpr status_t kAccessDenied = int32_t(0x80000003u);
constexpr status_t kBadArgument = int32_t(0x80000006u);
constexpr status_t kCancelled = int32_t(0x8000000du);
constexpr status_t kThreadNotCreated = int32_t(0x80000011u);
constexpr status_t kThreadKilled = int32_t(0x80000012u);
constexpr status_t kSdlNotStarted = int32_t(0x80000013u);
constexpr status_t kThreadIdNotCreated = int32_t(0x80001101u);
constexpr status_t kThreadCreateFailed = int32_t(0x80001102u);
constexpr status_t kThreadNotSuspended = int32_t(0x80001103u);
constexpr status_t kNotOpen = int32_t(0x80006002u);  // not open, or in the wrong state
constexpr status_t kInputRefused = int32_t(0x80006003u);
constexpr status_t kIsDirectory = int32_t(0x80006004u);   // file operation on a directory
constexpr status_t kNotDirectory = int32_t(0x80006005u);  // directory operation on a file
