/*
 * Runs a program and captures what it prints: StartArguments clears the last run and starts the
 * process, Finish waits and stores the result and the bytes, and OutputText makes a text of them,
 * an order RunArguments follows.
 */
#include "filemanager/operations/detail/ProcessRunner.h"

#include <string>
#include <vector>

#include "filemanager/operations/SystemError.h"

namespace {

std::vector<std::string> ToVector(const PStringList& list) {
  std::vector<std::string> out;
  out.reserve(size_t(list.CountItems()));
  for (int32_t i = 0; i < list.CountItems(); i++) out.emplace_back(list.ItemAt(i)->Text());
  return out;
}

}  // namespace

PString ProcessRunner::RunArguments(const PString& program, const PStringList& arguments) {
  if (StartArguments(program, arguments) != kOk) return PString("Error");
  Finish();
  return OutputText();
}

status_t ProcessRunner::StartArguments(const PString& program, const PStringList& arguments) {
  output_ = PBuffer();
  run_ = platform::CapturedRun();
  std::string path = platform::FindProgram(program.Text());
  if (path.empty()) return HresultFromWin32(kWin32FileNotFound);
  return StatusFromErrno(process_.Start(path, ToVector(arguments)));
}

void ProcessRunner::Finish() {
  std::string bytes;
  // Rounded up, so that 1500 microseconds become 2 ms and a limit of 1 does not turn into 0; a
  // negative limit is passed on as -1.
  int64_t timeout_ms = timeout_ < 0 ? -1 : (timeout_ + 999) / 1000;
  run_ = process_.Finish(timeout_ms, bytes);
  output_.WriteBytes(bytes.data(), int32_t(bytes.size()));
}

PString ProcessRunner::OutputText() const {
  PString text;
  text.SetToLength(reinterpret_cast<const char*>(output_.Data()), OutputSize());
  return text;
}
