/*
 * Passes text to a replaceable clipboard writer, the one state kept here, names file types by MIME
 * description or extension, and takes a path from the program's arguments.
 */
#include "filemanager/operations/ShellUtilities.h"

#include <mutex>
#include <string>

#include "platform/CommandLine.h"
#include "platform/FileAccess.h"
#include "platform/MimeTypes.h"

namespace {

std::mutex writer_lock;
ClipboardWriter clipboard_writer;  // guarded by writer_lock

}  // namespace

void SetClipboardWriter(ClipboardWriter writer) {
  std::lock_guard<std::mutex> hold(writer_lock);
  clipboard_writer = std::move(writer);
}

void CopyTextToClipboard(const char* text) {
  ClipboardWriter writer;
  {
    std::lock_guard<std::mutex> hold(writer_lock);
    // Copied so that the call below runs without the lock: a writer that itself sets another
    // writer would otherwise block on it.
    writer = clipboard_writer;
  }
  if (writer) writer(std::string(text ? text : ""));
}

PString GetShellTypeName(const PString& file_name) {
  PString leaf = file_name.LeafName();
  std::string description = platform::MimeDescriptionForName(leaf.Text());
  if (!description.empty()) return PString(description.c_str());
  PString extension = leaf.AfterLast('.', false, true);
  // ".bashrc" has just its leading dot, so what follows is no extension, while "notes.xyz" without
  // a description becomes "XYZ File".
  if (extension.Length() == 0 || (leaf.FirstChar() == '.' && leaf.CountChar('.') == 1))
    return PString("File");
  return extension.ToUpper() + " File";
}

status_t PathFromArguments(const PStringList& arguments, PString& path) {
  for (int32_t i = 1; i < arguments.CountItems(); i++) {
    PString arg = *arguments.ItemAt(i);
    if (arg.Length() == 0 || arg.FirstChar() == '-') continue;
    if (arg.Length() >= 2 && arg.FirstChar() == '"' && arg.LastChar() == '"') arg = arg.Unquote();
    std::string full;
    if (!platform::FullPath(arg.Text(), full)) return kError;
    // The first argument that is no option decides: if it names nothing that exists, later ones
    // are not tried.
    if (platform::KindOf(full.c_str()) == platform::EntryKind::kMissing) return kError;
    path = full.c_str();
    return kOk;
  }
  return kError;
}

status_t ShellItemFromCommandLine(PString& path) {
  PStringList arguments;
  for (const std::string& arg : platform::ProgramArguments())
    arguments.AddItem(new PString(arg.c_str()));
  return PathFromArguments(arguments, path);
}
