#pragma once

#include <atomic>

// True while the music libraries load on a thread of their own
// (StartLoadingMusicLibraries). Set before that thread starts and cleared,
// with release, once every handle holds its library.
extern std::atomic<bool> gMusicLibrariesPending;

// Returns once the libraries being loaded are all there; at once when none
// are loading, and on the loading thread itself.
void WaitForMusicLibraries();

// A process-wide library handle. It reads and is set like the pointer it
// holds; while the libraries load on their own thread, any other thread that
// reads or sets it waits for the load to end, so a library is never seen half
// made and no reader has to know the load is under way. Outside a load a
// read costs one atomic load.
template <typename T>
class LibraryHandle {
 public:
  constexpr LibraryHandle() = default;
  LibraryHandle(const LibraryHandle&) = delete;
  LibraryHandle& operator=(const LibraryHandle&) = delete;

  LibraryHandle& operator=(T* value) {
    Wait();
    fValue = value;
    return *this;
  }
  operator T*() const { return Get(); }
  T* operator->() const { return Get(); }
  T* Get() const {
    Wait();
    return fValue;
  }

 private:
  static void Wait() {
    if (gMusicLibrariesPending.load(std::memory_order_acquire)) WaitForMusicLibraries();
  }

  T* fValue = nullptr;
};
