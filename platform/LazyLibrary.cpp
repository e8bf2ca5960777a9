#include "platform/LazyLibrary.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

namespace platform {

namespace {

struct Opened {
  void* handle = nullptr;
  std::string error;
};

std::mutex gMutex;

// Never closed: function addresses stay cached in their callers.
Opened& Open(const char* library) {
  static std::map<std::string, Opened>* opened = new std::map<std::string, Opened>;
  auto [it, inserted] = opened->try_emplace(library);
  if (inserted) {
    it->second.handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!it->second.handle) {
      const char* reason = dlerror();
      it->second.error = reason ? reason : library;
    }
  }
  return it->second;
}

}  // namespace

bool LibraryAvailable(const char* library, const char** error) {
  std::lock_guard<std::mutex> lock(gMutex);
  Opened& opened = Open(library);
  if (error) *error = opened.handle ? nullptr : opened.error.c_str();
  return opened.handle != nullptr;
}

void* LibrarySymbol(const char* library, const char* symbol) {
  std::lock_guard<std::mutex> lock(gMutex);
  Opened& opened = Open(library);
  return opened.handle ? dlsym(opened.handle, symbol) : nullptr;
}

void LazyFunctionMissing(const char* library, const char* name) {
  std::fprintf(stderr, "quorl: %s is missing from %s\n", name, library);
  std::abort();
}

}  // namespace platform
