#pragma once

// Part files: a file being copied is written as ".quorl-part-<pid>-<n>" in
// its destination folder and renamed into place when complete. A copy whose
// process dies leaves its part file behind; these calls find such leftovers
// and remove them, never the part file of a live copy.

#include <string>
#include <vector>

namespace platform {

constexpr char kPartFilePrefix[] = ".quorl-part-";

// Removes the part files in `folder` whose process is gone: no process has
// the pid, or the process that has it now runs another program (the pid was
// given again). Part files of this process and of live copies of this
// program stay. Answers how many were removed, or -errno when the folder
// cannot be read.
int RemoveStalePartFiles(const char* folder);

// Notes that a copy of this process writes part files into `folder`, so that
// a later start-up finds them should the process die (once per folder and
// process; the note lives in the user's state folder).
void NotePartFileFolder(const char* folder);

// At start-up: removes the stale part files of every folder noted before and
// forgets the folders that hold no part file any more. Answers how many were
// removed.
int CleanStalePartFiles();

// The folders of a note file's text: one absolute path a line, each once, in
// the order first met; anything else is passed over.
std::vector<std::string> ParsePartFileFolders(const std::string& text);

}  // namespace platform
