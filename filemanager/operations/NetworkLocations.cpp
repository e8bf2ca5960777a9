/*
 * Connects and disconnects network locations by running an outside tool and turning its outcome
 * into a text for the user, where an empty text means success. MountNetworkLocation first has the
 * typed text checked, then builds the argument list and waits for the tool under a time limit. The
 * check and the argument builder each trim the typed text themselves, so both work on the same
 * location, and nothing is kept between calls.
 */
#include "filemanager/operations/NetworkLocations.h"

#include <cctype>
#include <cstring>

#include "filemanager/operations/detail/ProcessRunner.h"
#include "platform/ChildProcess.h"

namespace {

// A mount may wait on a slow server; a tool that still runs then is ended.
constexpr int64_t kMountTimeout = 120 * 1000 * 1000;  // microseconds
constexpr int32_t kLongestLocation = 4096;

// Text of nothing but white space comes out empty, since the first loop uses up the whole length.
// The casts keep bytes above 0x7F from reaching isspace as negative values, which it does not
// accept.
PString Trimmed(const PString& text) {
  const char* start = text.Text();
  size_t length = strlen(start);
  while (length > 0 && isspace(static_cast<unsigned char>(*start))) {
    start++;
    length--;
  }
  while (length > 0 && isspace(static_cast<unsigned char>(start[length - 1]))) length--;
  PString out;
  out.SetToLength(start, int32_t(length));
  return out;
}

}  // namespace

bool CanMountNetworkLocations() {
  return !platform::FindProgram(kNetworkMountTool).empty();
}

PString CheckNetworkLocation(const PString& typed) {
  const PString location = Trimmed(typed);
  const char* text = location.Text();
  if (text[0] == 0) return PString("Enter a network location, e.g. smb://server/share");
  if (strlen(text) > size_t(kLongestLocation)) return PString("The network location is too long");
  // scheme = letter *( letter / digit / "+" / "-" / "." ), then "://": so
  // the text never begins with '-' and cannot pass for an option.
  size_t i = 0;
  if (!isalpha(static_cast<unsigned char>(text[0])))
    return PString("A network location begins with its scheme, e.g. smb://server/share");
  while (isalnum(static_cast<unsigned char>(text[i])) || text[i] == '+' || text[i] == '-' ||
         text[i] == '.')
    i++;
  if (strncmp(text + i, "://", 3) != 0 || text[i + 3] == 0 || text[i + 3] == '/')
    return PString("A network location begins with its scheme, e.g. smb://server/share");
  for (const char* c = text; *c; c++)
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f)
      return PString("A network location holds no control characters");
  return PString();
}

PStringList NetworkMountArguments(const PString& location, bool unmount) {
  PStringList arguments;
  arguments.AddItem(new PString("mount"));
  if (unmount) arguments.AddItem(new PString("-u"));
  arguments.AddItem(new PString("--"));
  arguments.AddItem(new PString(Trimmed(location)));
  return arguments;
}

PString MountNetworkLocation(const PString& location, bool unmount) {
  const PString problem = CheckNetworkLocation(location);
  if (problem.Length() > 0) return problem;
  ProcessRunner runner;
  runner.SetTimeout(kMountTimeout);
  const PString said =
      runner.RunArguments(PString(kNetworkMountTool), NetworkMountArguments(location, unmount));
  if (runner.Exited() && runner.ExitCode() == 0) return PString();
  PString text(unmount ? "The network location could not be disconnected"
                       : "The network location could not be connected");
  // Asked before the output is used, so a run ended at the limit reports the time and not whatever
  // had been printed.
  if (runner.TimedOut()) return text + " in time";
  const PString detail = Trimmed(said);
  return detail.Length() > 0 ? text + ":\n" + detail : text;
}
