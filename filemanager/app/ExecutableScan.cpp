/*
 * Collects executable files below a set of root folders on a worker queue. Start queues one job
 * per root and then the finalize job, so the result is filtered and published after the walks. The
 * worker gathers into found without a lock; readers see only published, which is guarded. Stop
 * raises cancel, which the walk tests between entries and folders, and a cancelled scan publishes
 * nothing.
 */
#include "filemanager/app/ExecutableScan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

#include "platform/FileAccess.h"
#include "platform/FileSystem.h"

namespace {

constexpr const char* kFinalizeJob = "finalize";
// Deeper trees are vendor data, not programs; the bound also keeps a
// pathological tree from running the walk's stack out.
constexpr int32_t kMaxDepth = 24;

const char* const kExcludedNames[] = {
    "Update",    "setup",   "Setup",     "Installer", "installer",     "unins000", "Uninstall",
    "uninstall", "Unins",   "uninst",    "Updater",   "updater",       "Svr32",    "Svr64",
    "host32",    "host64",  "server-32", "server-64", "server32",      "server64", "Scanner32",
    "Scanner64", "Service", "Agent",     "Daemon",    "PlugInScanner", "dist",     "server"};

const char* const kExcludedParts[] = {"/Installer/", "/site-packages/", "distutils/command",
                                      "venv/scripts/nt", "/dist-packages/"};

bool EndsWith(const char* text, const char* suffix) {
  const size_t a = strlen(text), b = strlen(suffix);
  return a >= b && memcmp(text + a - b, suffix, b) == 0;
}

}  // namespace

// Names match as endings of the whole path, case-sensitively, so "/opt/acme/sqlserver" is excluded
// through "server". The parts match anywhere in the path, and null counts as excluded.
bool IsExcludedExecutable(const char* path) {
  if (!path) return true;
  for (const char* name : kExcludedNames)
    if (EndsWith(path, name)) return true;
  for (const char* part : kExcludedParts)
    if (strstr(path, part)) return true;
  return false;
}

std::vector<PString> ExecutableScanRoots() {
  std::vector<PString> roots;
  // Trailing slashes go first so that "/opt/" and "/opt" count as one root, while "/" itself
  // survives. Empty and relative entries are dropped.
  auto add = [&roots](std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty() || folder[0] != '/') return;
    PString text(folder.c_str());
    if (std::find(roots.begin(), roots.end(), text) == roots.end()) roots.push_back(text);
  };
  const char* path = getenv("PATH");
  std::string list = path ? path : "";
  size_t start = 0;
  // The bound includes the end of the list, so the last element is handled even when empty; add
  // ignores empty ones.
  while (start <= list.size()) {
    size_t colon = list.find(':', start);
    if (colon == std::string::npos) colon = list.size();
    add(list.substr(start, colon - start));
    start = colon + 1;
  }
  const std::string home = platform::HomeFolder();
  if (!home.empty()) add(home + "/.local/bin");
  add("/opt");
  return roots;
}

ExecutableScan::ExecutableScan() : state_(std::make_shared<State>()) {}

ExecutableScan::~ExecutableScan() {
  Stop();
}

void ExecutableScan::Start(const std::vector<PString>& roots) {
  // A second Start while the queue exists does nothing. Stop leaves cancel set, so one object
  // serves one scan.
  if (queue_) return;
  queue_ = std::make_unique<TWorkerQueue<PString>>(nullptr, kStopWait, true, true);
  std::shared_ptr<State> state = state_;
  // The handler holds its own reference to the state rather than this, so the state lives as long
  // as a job may use it.
  queue_->SetHandler([state](PString job) { return state->Handle(job); });
  for (const PString& root : roots) queue_->AddJob(root);
  queue_->AddJob(PString(kFinalizeJob));
}

void ExecutableScan::Stop() {
  state_->cancel = true;
  if (queue_) queue_->Stop();
  queue_.reset();
}

std::vector<FoundProgram> ExecutableScan::Programs() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->published;
}

bool ExecutableScan::State::Handle(const PString& job) {
  // Roots from ExecutableScanRoots begin with '/', so none can be mistaken for this job.
  if (job == kFinalizeJob) {
    if (cancel) return false;
    found.erase(
        std::remove_if(found.begin(), found.end(),
                       [](const FoundProgram& p) { return IsExcludedExecutable(p.path.Text()); }),
        found.end());
    {
      std::lock_guard<std::mutex> guard(lock);
      published = std::move(found);
    }
    found.clear();
    // Set after publishing, so a reader that sees it true finds the full list in Programs.
    finished = true;
    return false;
  }
  if (!cancel) Walk(job, job.Length(), 0);
  return true;
}

void ExecutableScan::State::Walk(const PString& folder, int32_t root_length, int32_t depth) {
  platform::DirectorySearch* search = platform::OpenDirectory(folder.Text());
  if (!search) return;
  std::string name;
  bool is_directory = false;
  bool is_link = false;
  std::vector<PString> folders;
  while (!cancel && platform::NextDirectoryEntry(search, name, &is_directory, &is_link)) {
    PString path = folder + "/" + name.c_str();
    if (is_directory) {
      // Skipping linked folders keeps the walk out of link cycles. Roots have depth 0, so files up
      // to 24 folders below one are still found.
      if (!is_link && depth < kMaxDepth) folders.push_back(path);
      continue;
    }
    const platform::PathStatus status = platform::StatPath(path.Text(), true);
    if (status.kind != platform::EntryKind::kFile) continue;
    if ((status.mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) continue;
    found.push_back(FoundProgram{path, root_length});
  }
  platform::CloseDirectory(search);
  // Subfolders are walked after the search is closed, so the recursion holds one directory open at
  // a time.
  for (const PString& sub : folders) {
    if (cancel) return;
    Walk(sub, root_length, depth + 1);
  }
}
