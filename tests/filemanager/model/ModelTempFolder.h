/*
 * Gives tests a uniquely named folder to work in, with helpers that build paths, create folders
 * and write files.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
class ModelTempFolder {
 public:
  ModelTempFolder() {
    // mkdtemp replaces the X's in place, so the string must be writable and afterwards holds the
    // real name.
    std::string pattern = (std::filesystem::temp_directory_path() / "quorl-model-XXXXXX").string();
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~ModelTempFolder() {
    // With an error code, a failed removal doesn't throw from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string Sub(const std::string& name) const { return path_ + "/" + name; }
  std::string MakeFolder(const std::string& name) const {
    std::filesystem::create_directories(Sub(name));
    return Sub(name);
  }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }
  static uintmax_t Size(const std::string& path) { return std::filesystem::file_size(path); }
  static void Write(const std::string& path, const std::string& bytes) {
    // The temporary stream closes within this statement, so the bytes can be read straight
    // afterwards.
    std::ofstream(path, std::ios::binary) << bytes;
  }

 private:
  std::string path_;
};
