#pragma once

// The desktop's session bus, as far as the program's own start needs it,
// and the environment variables the program sets for itself alone.

#include <string>
#include <vector>

namespace platform {

// Without an address for the session bus and without the per-user bus
// socket, the bus library (which the display library opens for input
// methods) asks `dbus-launch` to start a bus; where that program is not on
// PATH this is a process made and waited for at every start for nothing.
// In that case only, gives the bus library an address it refuses at once
// and returns true. Call before any other thread starts: it sets an
// environment variable.
bool MarkSessionBusUnreachable();

// Sets a variable for this process only: ChildEnvironment leaves it out
// while it still holds this value (a child sees what it would have seen
// without us). Call before any other thread starts; false when the
// environment refused it.
bool SetOwnVariable(const char* name, const std::string& value);

// The environment for a child process, null-terminated: the program's own,
// without the variables it set for itself (the refused bus address of
// MarkSessionBusUnreachable, SetOwnVariable's). Valid while the environment
// is not changed.
std::vector<char*> ChildEnvironment();

}  // namespace platform
