#pragma once

#include <string>
#include <vector>

#include "framework/support/PString.h"

// Small file services of the data folder's lists and presets.

// Full paths of the plain files of the folder ending in `suffix`, names
// beginning with '.' left out, in listing order. Empty for a missing folder.
std::vector<std::string> ListDataFiles(const PString& folder, const char* suffix);
// The whole file (at most the framework's whole-file limit); false when it
// cannot be read.
bool ReadDataFile(const char* path, std::string& bytes);
// Creates the file's folder with its parents and replaces the file with
// the bytes once they are all on disk. Failures are silent by design: the
// lists and presets keep working in memory.
bool WriteDataFileBytes(const PString& path, const std::string& bytes);
