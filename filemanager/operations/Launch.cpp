#include "filemanager/operations/Launch.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "filemanager/operations/ShellUtilities.h"
#include "framework/app/PCommandLine.h"
#include "platform/ChildProcess.h"

namespace {

// Error codes of the shell's launcher, as the verb runner names them.
constexpr int32_t kShellFileNotFound = 2;
constexpr int32_t kShellPathNotFound = 3;
constexpr int32_t kShellAccessDenied = 5;
constexpr int32_t kShellOutOfMemory = 8;
constexpr int32_t kShellAssociationIncomplete = 27;
constexpr int32_t kShellNoAssociation = 31;

int32_t ShellCodeFromErrno(int error) {
  switch (error) {
    case ENOENT:
      return kShellFileNotFound;
    case ENOTDIR:
      return kShellPathNotFound;
    case EACCES:
    case EPERM:
      return kShellAccessDenied;
    case ENOMEM:
      return kShellOutOfMemory;
    default:
      return 0;
  }
}

std::vector<std::string> ToVector(const PStringList& list) {
  std::vector<std::string> out;
  for (int32_t i = 0; i < list.CountItems(); i++) out.emplace_back(list.ItemAt(i)->Text());
  return out;
}

// The user's terminal program and the arguments that go before a command.
bool FindTerminal(std::string* program, std::vector<std::string>* leading) {
  *program = platform::FindProgram("x-terminal-emulator");
  if (!program->empty()) return true;
  const char* configured = getenv("TERMINAL");
  if (!configured || !*configured) return false;
  PStringList parts;
  SplitArguments(configured, parts);
  if (parts.CountItems() == 0) return false;
  *program = platform::FindProgram(parts.ItemAt(0)->Text());
  for (int32_t i = 1; i < parts.CountItems(); i++) leading->emplace_back(parts.ItemAt(i)->Text());
  return !program->empty();
}

int32_t Spawn(const std::string& program, const std::vector<std::string>& args, const char* folder,
              int* error = nullptr) {
  int rc = program.empty() ? ENOENT : platform::SpawnDetached(program, args, folder);
  if (error) *error = rc;
  return rc == 0 ? 0 : -1;
}

// pkexec clears the working folder unless asked to keep it.
int32_t SpawnElevated(const std::string& program, const std::vector<std::string>& args,
                      const char* folder, int* error = nullptr) {
  std::string pkexec = platform::FindProgram("pkexec");
  if (pkexec.empty() || program.empty()) {
    if (error) *error = ENOENT;
    return -1;
  }
  std::vector<std::string> full = {"--keep-cwd", program};
  full.insert(full.end(), args.begin(), args.end());
  return Spawn(pkexec, full, folder, error);
}

bool NamesFile(const char* command) {
  for (const char* p = command; *p; p++)
    if (*p == '/' || *p == '\\' || *p == ':' || *p == '.') return true;
  return false;
}

bool IsExecutable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111);
}

// The opener's exit status as the code of a failed open: 2, the file is
// missing; 3, no program for its type (nor a tool to find one); 4 and
// others, the program could not be started.
int32_t ShellCodeOfOpenerStatus(int status) {
  switch (status) {
    case 2:
      return kShellFileNotFound;
    case 3:
      return kShellNoAssociation;
    default:
      return kShellAssociationIncomplete;
  }
}

// Opens a file or address with the user's default application.
int32_t OpenWithDefault(const char* target, const char* folder, int32_t* error,
                        const LateFailure& late) {
  std::string opener = platform::FindProgram("xdg-open");
  if (!target || !*target) {
    if (error) *error = kShellFileNotFound;
    return -1;
  }
  struct stat st;
  if (target[0] == '/' && stat(target, &st) != 0) {
    if (error) *error = ShellCodeFromErrno(errno);
    return -1;
  }
  if (opener.empty()) {
    if (error) *error = kShellNoAssociation;
    return -1;
  }
  // The opener finds the application and starts it, or says that it cannot
  // (no program for the type): at once, or seconds later on a busy machine.
  // It is watched until it ends, whenever that is, on a thread of its own;
  // one that goes on running (it became the application) has opened the file.
  std::function<void(int)> ended;
  if (late)
    ended = [late](int status) {
      if (status != 0) late(ShellCodeOfOpenerStatus(status));
    };
  const int rc = platform::SpawnDetachedThen(opener, {target}, folder, std::move(ended));
  if (rc != 0) {
    if (error) *error = ShellCodeFromErrno(rc);
    return -1;
  }
  return 0;
}

}  // namespace

int32_t RunCommandLine(const char* program, const char* command_line, const char* working_folder) {
  PStringList args;
  SplitArguments(command_line, args);
  std::string path;
  if (program && *program) {
    path = platform::FindProgram(program);
  } else if (args.CountItems() > 0) {
    path = platform::FindProgram(args.ItemAt(0)->Text());
    args.RemoveItemAt(0);
  } else {
    std::vector<std::string> leading;
    if (!FindTerminal(&path, &leading)) return -1;
    return Spawn(path, leading, working_folder);
  }
  return Spawn(path, ToVector(args), working_folder);
}

int32_t RunElevated(const char* program, const char* parameters, const char* working_folder) {
  PStringList args;
  SplitArguments(parameters, args);
  return RunElevatedArguments(program, args, working_folder);
}

int32_t RunElevatedArguments(const char* program, const PStringList& arguments,
                             const char* working_folder) {
  if (program && *program)
    return SpawnElevated(platform::FindProgram(program), ToVector(arguments), working_folder);
  // An administrator console: the terminal runs pkexec with the user's shell.
  std::string terminal, pkexec = platform::FindProgram("pkexec");
  std::vector<std::string> args;
  if (pkexec.empty() || !FindTerminal(&terminal, &args)) return -1;
  const char* shell = getenv("SHELL");
  std::string shell_path = platform::FindProgram(shell && *shell ? shell : "sh");
  if (shell_path.empty()) shell_path = "/bin/sh";
  args.insert(args.end(), {"-e", pkexec, "--keep-cwd", shell_path});
  return Spawn(terminal, args, working_folder);
}

int32_t ShellExecuteVerb(const char* command, const char* parameters, const char* working_folder,
                         bool elevate, bool hide, bool direct, int32_t* error) {
  PStringList args;
  if (command && !NamesFile(command)) {
    // A verb applies to one file: the parameters are its path, not arguments.
    PString file(parameters);
    if (file.Length() >= 2 && file.FirstChar() == '"' && file.LastChar() == '"')
      file = file.Unquote();
    if (file.Length() > 0) args.AddItem(new PString(file));
  } else {
    SplitArguments(parameters, args);
  }
  return ShellExecuteVerbArguments(command, args, working_folder, elevate, hide, direct, error);
}

int32_t ShellExecuteVerbArguments(const char* command, const PStringList& parameters,
                                  const char* working_folder, bool elevate, bool hide, bool direct,
                                  int32_t* error, const LateFailure& late) {
  const char* folder = working_folder && *working_folder ? working_folder : nullptr;
  int32_t code = 0;
  int32_t* out = error ? error : &code;
  if (!command || !*command) {
    *out = kShellFileNotFound;
    return -1;
  }
  if (!NamesFile(command)) {
    const char* file = parameters.CountItems() > 0 ? parameters.ItemAt(0)->Text() : "";
    PString verb = PString(command).ToLower();
    if (verb == "open" || verb == "edit" || verb == "explore" || verb == "opennew")
      return OpenWithDefault(file, folder, out, late);
    if (verb == "runas") {
      int rc = 0;
      if (SpawnElevated(platform::FindProgram(file), {}, folder, &rc) == 0) return 0;
      *out = ShellCodeFromErrno(rc);
      return -1;
    }
    *out = kShellNoAssociation;
    return -1;
  }

  std::string program = platform::FindProgram(command);
  std::vector<std::string> args = ToVector(parameters);
  if (!elevate && direct && !hide) {
    // Direct start: no error code, as the caller expects of this branch.
    return Spawn(program, args, folder);
  }
  int rc = 0;
  if (elevate) {
    if (program.empty()) {
      *out = kShellFileNotFound;
      return -1;
    }
    if (SpawnElevated(program, args, folder, &rc) == 0) return 0;
    *out = ShellCodeFromErrno(rc);
    return -1;
  }
  if (!program.empty() && IsExecutable(program)) {
    if (Spawn(program, args, folder, &rc) == 0) return 0;
    *out = ShellCodeFromErrno(rc);
    return -1;
  }
  // A document: open it with its application.
  return OpenWithDefault(command, folder, out, late);
}

int32_t RunProgram(const char* program, const char* arguments, const char* working_folder) {
  PStringList args;
  SplitArguments(arguments, args);
  const char* folder = working_folder && *working_folder ? working_folder : nullptr;
  return Spawn(platform::FindProgram(TextOrEmpty(program)), ToVector(args), folder);
}
