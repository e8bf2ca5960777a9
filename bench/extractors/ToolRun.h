#pragma once

#include <string>
#include <vector>

#include "platform/ChildProcess.h"

// Runs a standard tool as an argument vector: its exit code (-1 when it is
// missing or did not exit), its output in *out.
inline int RunBenchTool(const std::string& tool, const std::vector<std::string>& args,
                        std::string* out) {
  const std::string program = platform::FindProgram(tool);
  if (program.empty()) return -1;
  platform::CapturedProcess child;
  if (child.Start(program, args) != 0) return -1;
  std::string text;
  const platform::CapturedRun run = child.Finish(-1, text);
  if (out) *out = text;
  return run.exited ? run.exit_code : -1;
}
