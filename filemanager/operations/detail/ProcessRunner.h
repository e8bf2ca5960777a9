#pragma once

#include <cstdint>

#include "framework/storage/PBuffer.h"
#include "framework/support/PString.h"
#include "framework/support/PStringList.h"
#include "framework/support/Status.h"
#include "platform/ChildProcess.h"

// Runs a console program with its standard output and standard error
// captured and waits for it, within a time-out. The content extractors run
// ffprobe and ffmpeg through it.
//
// One runner serves one run on one thread (usually an extractor worker, which
// Run blocks). Several runners may run at once.
class ProcessRunner {
 public:
  static constexpr int64_t kDefaultTimeout = 30 * 1000 * 1000;  // microseconds

  // The collected output as text; "Error" when the child cannot be started.
  // The text ends at a NUL byte the child wrote, if any: Output() holds
  // every byte. The arguments reach the child one by one, untouched: there
  // is no form taking one argument text, which a quoted file name could
  // split.
  PString RunArguments(const PString& program, const PStringList& arguments);

  // Starts the child: 0, or the failure as an HRESULT of the Win32 error
  // (0x80070002 when there is no such program). A bare program name is
  // searched on PATH.
  status_t StartArguments(const PString& program, const PStringList& arguments);

  // Reads the output until the child ends or the time-out passes; a child
  // still running then is killed. The time-out counts from this call.
  void Finish();

  // Microseconds; negative waits without limit.
  void SetTimeout(int64_t microseconds) { timeout_ = microseconds; }
  int64_t Timeout() const { return timeout_; }

  // Every byte the child wrote, in order.
  const PBuffer& Output() const { return output_; }
  int32_t OutputSize() const { return output_.Position(); }
  bool TimedOut() const { return run_.timed_out; }
  bool Exited() const { return run_.exited; }
  // Valid when Exited(); -1 otherwise.
  int32_t ExitCode() const { return run_.exited ? run_.exit_code : -1; }

 private:
  PString OutputText() const;

  platform::CapturedProcess process_;
  platform::CapturedRun run_;
  PBuffer output_;
  int64_t timeout_ = kDefaultTimeout;
};
