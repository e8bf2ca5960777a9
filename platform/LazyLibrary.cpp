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
    // Bound lazily, as a linked library would be: binding every function of
    // a deep library stack at once (the SVG rasteriser's pulls in X11, xcb
    // and fontconfig, whose functions an icon never calls) cost a whole
    // icon program about 4 % of its processor time.
    it->second.handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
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

bool LibraryLoaded(const char* library) {
  void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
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
