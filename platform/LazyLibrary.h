#pragma once

#include <atomic>

// Libraries the first window does not need (the SVG rasteriser, the
// SoundFont synthesiser, the audio decoders) are opened when first used:
// linked, each brings its own stack of libraries whose loading and symbol
// binding the program would pay before its first window.
//
// Declare a function of such a library once, in the one file that calls it:
//   namespace lazy {
//   QUORL_LAZY_FUNCTION("libsndfile.so.1", sf_open);
//   }
// and call `lazy::sf_open(...)` with the signature of the library's own
// header. Check `platform::LibraryAvailable` before the first call of a
// feature: a call into a missing library ends the program.

namespace platform {

// The library opened (once, by its file name), or false with the loader's
// reason in *error. Safe from any thread.
bool LibraryAvailable(const char* library, const char** error = nullptr);
// Whether the library is in the process already (opened here, or brought
// in by another), without opening it.
bool LibraryLoaded(const char* library);
// A symbol of the library (or of the libraries it depends on); null when
// either is missing.
void* LibrarySymbol(const char* library, const char* symbol);

template <typename F>
class LazyFunction;

template <typename R, typename... A>
class LazyFunction<R (*)(A...)> {
 public:
  constexpr LazyFunction(const char* library, const char* name) : library_(library), name_(name) {}

  R operator()(A... arguments) const {
    using Pointer = R (*)(A...);
    void* address = address_.load(std::memory_order_acquire);
    if (!address) {
      address = LibrarySymbol(library_, name_);
      if (!address) Missing();
      address_.store(address, std::memory_order_release);
    }
    return reinterpret_cast<Pointer>(address)(arguments...);
  }

 private:
  [[noreturn]] void Missing() const;

  const char* library_;
  const char* name_;
  mutable std::atomic<void*> address_{nullptr};
};

// Reports the missing function and ends the program.
[[noreturn]] void LazyFunctionMissing(const char* library, const char* name);

template <typename R, typename... A>
void LazyFunction<R (*)(A...)>::Missing() const {
  LazyFunctionMissing(library_, name_);
}

}  // namespace platform

#define QUORL_LAZY_FUNCTION(library, name) \
  inline constinit platform::LazyFunction<decltype(&::name)> name { library, #name }

// As QUORL_LAZY_FUNCTION with the function's type written out, for a function
// declared with attributes (such as warn_unused_result) that a template
// argument would drop; the cast of the declared function checks the type.
#define QUORL_LAZY_FUNCTION_AS(library, name, type)          \
  static_assert(static_cast<type>(&::name) != nullptr);     \
  inline constinit platform::LazyFunction<type> name { library, #name }
