#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/PString.h"
#include "framework/support/PStringList.h"

// Starting programs that run on by themselves: consoles, elevated programs,
// the verbs of file types. Nothing goes through a shell: programs get
// argument vectors, and text forms are split by SplitArguments first.
// The callers word the messages; these return 0 or -1.

// Opens a console: with no program and no command line, the user's terminal
// (x-terminal-emulator, else $TERMINAL) in the working folder. Otherwise the
// program (or, without one, the command line's first argument) runs with the
// command line's arguments in the working folder. Does not wait.
int32_t RunCommandLine(const char* program, const char* command_line, const char* working_folder);

// Runs the program as administrator through pkexec, in the working folder,
// with the parameters split into arguments. With no program, opens the user's
// terminal running an administrator shell there. 0 when pkexec was started:
// whether the user agreed is not known when this returns.
int32_t RunElevated(const char* program, const char* parameters, const char* working_folder);
int32_t RunElevatedArguments(const char* program, const PStringList& arguments,
                             const char* working_folder);

// Runs a file-type verb. A command naming a file or program (it holds "/",
// "\", ":" or ".") starts that program with the parameters, or, for a file
// that is no program, opens it with its default application; elevate runs it
// through pkexec. A command without those characters is a verb ("open",
// "edit", "explore", "runas") applied to the file the parameters name.
// On -1 *error receives the error code (2 file not found, 3 path not found,
// 5 access denied, 8 out of memory, 31 no application for the verb) unless
// the direct start failed, which stores nothing. hide has no effect here:
// programs are started without a console window anyway.
int32_t ShellExecuteVerb(const char* command, const char* parameters, const char* working_folder,
                         bool elevate, bool hide, bool direct, int32_t* error);
// A file opened with its default application is handed to the desktop's
// opener, which may fail long after the call has returned 0: it is watched
// until it ends, and one that fails is told to `late` with the error code
// (as *error would have it), on a thread of its own. Without `late` such a
// failure goes unreported.
using LateFailure = std::function<void(int32_t code)>;
// The same with the parameters as an argument list (see ExpandCommandTemplate).
int32_t ShellExecuteVerbArguments(const char* command, const PStringList& parameters,
                                  const char* working_folder, bool elevate, bool hide, bool direct,
                                  int32_t* error, const LateFailure& late = nullptr);

// Starts a program directly with the arguments, in the folder when given.
int32_t RunProgram(const char* program, const char* arguments, const char* working_folder);
