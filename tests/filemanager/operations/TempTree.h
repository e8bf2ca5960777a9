#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

// A temporary folder removed with everything in it at the end of a test.
class TempTree {
 public:
  explicit TempTree(const char* tag = "tree") {
    std::string tmpl = std::string("/tmp/quorl_") + tag + "_XXXXXX";
    char buf[256];
    snprintf(buf, sizeof buf, "%s", tmpl.c_str());
    path_ = mkdtemp(buf);
  }
  ~TempTree() { Sh("chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'"); }
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  void Write(const std::string& rel, const std::string& data) const {
    std::ofstream(path_ + "/" + rel) << data;
  }
  // A file of `size` bytes of a simple pattern (not all zero, so it takes space).
  void Fill(const std::string& rel, size_t size) const {
    std::string data(size, 0);
    for (size_t i = 0; i < size; ++i) data[i] = char('a' + (i * 7 + size) % 26);
    Write(rel, data);
  }
  void Folder(const std::string& rel) const { mkdir((path_ + "/" + rel).c_str(), 0755); }
  // Runs a shell line inside the tree; returns its output.
  std::string Sh(const std::string& line) const {
    std::string out;
    FILE* p = popen(("cd '" + path_ + "' && " + line).c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
  }
  int64_t Number(const std::string& line) const { return strtoll(Sh(line).c_str(), nullptr, 10); }

 private:
  std::string path_;
};
