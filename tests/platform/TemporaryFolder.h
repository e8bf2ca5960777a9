#pragma once

#include <stdlib.h>

#include <string>

// The template of a new folder for a test, for mkdtemp: under $TMPDIR when
// it names a folder, else /tmp, named `stem` and six characters mkdtemp
// fills in. Folders that must stay short (a Unix socket's path inside them)
// are made under /tmp by name instead.
inline std::string TemporaryFolderTemplate(const std::string& stem) {
  const char* base = getenv("TMPDIR");
  std::string folder = base && base[0] == '/' ? base : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder + "/" + stem + "XXXXXX";
}

// Makes such a folder and returns its path; where $TMPDIR cannot be written
// (a part of a test run as an unprivileged user), under /tmp. Empty when
// neither works.
inline std::string MakeTemporaryFolder(const std::string& stem) {
  for (std::string pattern : {TemporaryFolderTemplate(stem), "/tmp/" + stem + "XXXXXX"})
    if (mkdtemp(pattern.data())) return pattern;
  return std::string();
}
