#pragma once

#include <cstdint>

#include "framework/app/PLock.h"
#include "framework/support/PList.h"

class PLinkedLock;

// A reference to a linked lock that the lock clears when it dies. The
// reference registers itself with its target and unregisters when it goes
// or is re-pointed, so a dead reference is never written.
class PLockRef {
 public:
  PLockRef() = default;
  PLockRef(PLinkedLock* target, int64_t value);
  ~PLockRef();
  PLockRef(const PLockRef& other);
  PLockRef& operator=(const PLockRef& other);

  void SetTo(PLinkedLock* target, int64_t value);
  // False when there is no target or its lock is bound to another thread.
  bool Lock();
  void Unlock();
  int64_t Value() const { return fValue; }
  PLinkedLock* Target() const { return fTarget; }
  // Forgets the target when it is `lock`.
  void Clear(PLinkedLock* lock);

 private:
  PLinkedLock* fTarget = nullptr;
  int64_t fValue = 0;
};

// A lock that knows who points at it: references (PLockRef) are cleared and
// linked locks are told (through their callback) and unlinked when it is
// destroyed. Objects wanting that protection derive from it.
//
// List changes happen under the lock itself; calls from other threads while
// the lock is bound to a thread are refused. Two locks linked to each other
// are destroyed from one thread.
class PLinkedLock : public PLock {
 public:
  using Callback = void (*)();

  PLinkedLock();
  virtual ~PLinkedLock();

  // False without locking when bound to another thread.
  bool Lock();
  void Unlock() { PLock::Unlock(); }

  // `slot` is the address of a reference's target pointer.
  void AddReference(PLinkedLock** slot);
  void RemoveReference(PLinkedLock** slot);
  void Link(PLinkedLock* other, bool both_ways, Callback callback);
  void Unlink(PLinkedLock* other);
  bool IsLinked(const PLinkedLock* other) const;

 private:
  struct LinkRecord {
    PLinkedLock* other;  // null for a reference record
    PLinkedLock** slot;  // reference records only
    Callback callback;   // link records only
  };

  void RemoveLinkTo(PLinkedLock* other);

  PList fLinks;  // of LinkRecord*, owned
};
