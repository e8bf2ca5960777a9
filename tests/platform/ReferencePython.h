#pragma once

// Debian's python3 as a reference implementation in table tests: the
// script runs with the cases as its arguments (an argument vector, never a
// shell) and prints one line per case.

#include <sstream>
#include <string>
#include <vector>

#include "platform/ChildProcess.h"

namespace reference_python {

struct Run {
  bool ok = false;     // started, and exited with 0
  std::string output;  // standard output and error, for failure messages
  std::vector<std::string> lines;
};

// Waits without a deadline of its own: the script ends once it has printed.
inline Run RunScript(const char* script, const std::vector<std::string>& cases) {
  std::vector<std::string> args = {"-c", script};
  args.insert(args.end(), cases.begin(), cases.end());
  Run run;
  platform::CapturedProcess python;
  if (python.Start("/usr/bin/python3", args) != 0) return run;
  const platform::CapturedRun ended = python.Finish(-1, run.output);
  run.ok = ended.exited && ended.exit_code == 0;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  return run;
}

}  // namespace reference_python
