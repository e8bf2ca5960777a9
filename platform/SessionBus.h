#pragma once

// The desktop's session bus, as far as the program's own start needs it.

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

// The environment for a child process, null-terminated: the program's own,
// without the address MarkSessionBusUnreachable set (a child finds the bus
// as it would have found it without us). Valid while the environment is not
// changed.
std::vector<char*> ChildEnvironment();

}  // namespace platform
