#pragma once

#include "framework/support/PString.h"
#include "framework/support/PStringList.h"

// Network locations (shares, remote folders) mounted and unmounted through
// the desktop's virtual file system with its command-line tool, "gio": what
// connecting and disconnecting a network drive is on this system.
//
// The location comes from the user: it must be a URL ("scheme://..."), is
// handed to the tool as one argument after "--", and never reaches a shell.

constexpr const char* kNetworkMountTool = "gio";

// Whether the tool is installed (the drives menu offers its rows only then).
bool CanMountNetworkLocations();

// Empty when the typed location is a URL the tool may be given, else the
// text that says why not. White space around it is not part of it.
PString CheckNetworkLocation(const PString& location);

// The tool's arguments for a checked location.
PStringList NetworkMountArguments(const PString& location, bool unmount);

// Mounts or unmounts the location and waits for the tool (it may ask the
// network: not on a looper). Empty on success, else the text to show: the
// check's, or what the tool said.
PString MountNetworkLocation(const PString& location, bool unmount);
