/*
 * Appends lines to the program log and replaces data files, both beneath one shared documents
 * folder. The writers fetch the folder under its lock and do their file work after releasing it;
 * an empty folder makes them do nothing. LogExtractorStart tests the logging switch itself, while
 * WriteProgramLog and WriteDataFile do not.
 */
#include "filemanager/model/ProgramLog.h"

#include <atomic>
#include <mutex>

#include "platform/AppendFile.h"

namespace {

std::mutex folder_lock;
PString documents_folder;  // guarded by folder_lock
std::atomic<bool> logging_enabled{false};

}  // namespace

void SetDocumentsFolder(const PString& folder) {
  std::lock_guard<std::mutex> hold(folder_lock);
  documents_folder = folder;
}

PString DocumentsFolder() {
  std::lock_guard<std::mutex> hold(folder_lock);
  return documents_folder;
}

PString ProgramLogPath() {
  PString folder = DocumentsFolder();
  if (folder.Length() == 0) return PString();
  return folder + "/QuorlLog.txt";
}

bool IsLoggingEnabled() {
  // Relaxed order is enough, as the flag guards no other data.
  return logging_enabled.load(std::memory_order_relaxed);
}

void SetLoggingEnabled(bool enabled) {
  logging_enabled.store(enabled, std::memory_order_relaxed);
}

void WriteProgramLog(const char* message, bool time_stamp) {
  PString path = ProgramLogPath();
  if (path.Length() == 0) return;
  // The whole line is built first: one append per line.
  PString line;
  if (time_stamp) line = PString::TimeStamp() + ": ";
  line += message;
  if (line.Length() == 0) return;
  platform::AppendToFile(path.Text(), line.Text(), size_t(line.Length()));
}

void LogExtractorStart(const char* extractor, const char* path) {
  if (!IsLoggingEnabled()) return;
  WriteProgramLog(FormatString("%s %s...\n", extractor, path ? path : "").Text(), true);
}

void WriteDataFile(const char* name, const void* bytes, int64_t count) {
  PString folder = DocumentsFolder();
  PString leaf(name);
  // Null bytes are accepted with a count of 0, which writes an empty file.
  if (folder.Length() == 0 || leaf.Length() == 0 || count < 0 || (count > 0 && !bytes)) return;
  // Only a whole ".." component is refused: "a/../b" is, "a..b" is not.
  if (leaf.FirstChar() == '/' || leaf == ".." || leaf.StartsWithText("../") ||
      leaf.ContainsText("/../") || leaf.EndsWithText("/.."))
    return;
  PString path = folder + "/" + leaf;
  platform::ReplaceFileContents(path.Text(), bytes, size_t(count));
}
