/*
 * Lets the application tests share the file operation tests' temporary folder and text helpers,
 * and write to a nested path in one call.
 */
#pragma once

#include <filesystem>
#include <string>

#include "tests/filemanager/operations/TempFolder.h"

using AppTempFolder = TempFolder;

inline std::string ReadBytes(const std::string& path) {
  return ReadText(path);
}

// Writes the file, making its folders first.
inline void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  WriteText(path, bytes);
}
