#pragma once

#include <cstdint>
#include <functional>

#include "framework/support/TList.h"

class PListenerList;

// One registration: a source (an identity, never dereferenced) hears the
// events whose bits meet its mask.
struct PListener {
  using Function =
      std::function<void(PListenerList* list, int32_t events, int64_t value64, int32_t value)>;

  void* source;
  uint32_t mask;
  int32_t id;  // -1 hears every id
  Function function;
};

// Announces events, each a bit of a 32-bit word, to the listeners registered
// for them. Bit 31 is reserved: the list announces its own destruction with
// it. Listeners are called at once, in registration order, on the calling
// thread; the list has no lock and belongs to its owner's thread.
//
// A listener may add or remove listeners, itself included, while it is
// being called: a removed listener is not called again (its record goes when
// the outermost walk ends), one added during a walk is reached by it, and
// the function that runs is kept alive until it returns.
class PListenerList {
 public:
  static constexpr uint32_t kListGoing = 0x80000000u;

  PListenerList() = default;
  virtual ~PListenerList();
  PListenerList(const PListenerList&) = delete;
  PListenerList& operator=(const PListenerList&) = delete;

  // A listener of the same source and mask (and id) gets the new function.
  void AddListener(void* source, uint32_t mask, PListener::Function function);
  void AddListener(void* source, uint32_t mask, int32_t id, PListener::Function function);
  // A null source removes every listener.
  void RemoveListeners(void* source);

  void Notify(uint32_t event, int32_t value);
  void Notify(uint32_t event, int64_t value64, int32_t value);
  // Only listeners of this id or of id -1.
  void Notify(uint32_t event, int32_t id, int64_t value64, int32_t value);

  int32_t CountListeners() const;

 private:
  void NotifyMatching(uint32_t event, bool any_id, int32_t id, int64_t value64, int32_t value);
  void Add(void* source, uint32_t mask, bool match_id, int32_t id, PListener::Function& function);

  TOwnedList<PListener> fListeners;
  // Records removed during a walk: still in fListeners, skipped, and deleted
  // when the outermost walk ends.
  TList<PListener> fRemoved;
  int32_t fWalks = 0;
};
