/*
 * Keeps, for each lock, a list of records for the references and locks tied to it, and undoes
 * those ties when the lock is destroyed. A PLockRef puts the address of its own target pointer on
 * its target's list and takes it off before moving on, so the destructor knows which pointers to
 * null. Links between locks use the same list, with a record on both sides when made both ways.
 */
#include "framework/app/PLinkedLock.h"

#include "framework/app/PThread.h"

PLinkedLock::PLinkedLock() : PLock(nullptr) {}

PLinkedLock::~PLinkedLock() {
  // Bound to this thread from now on: every other thread is refused, so no
  // record can be added behind our back while the links are undone.
  SetOwner(CurrentThreadId());
  PLock::Lock();
  for (int32_t i = 0; i < fLinks.CountItems(); i++) {
    auto* record = static_cast<LinkRecord*>(fLinks.ItemAt(i));
    if (record->other == nullptr) {
      // Cleared only while it still points here, so a slot that has since been given another
      // target keeps it.
      if (record->slot && *record->slot == this) *record->slot = nullptr;
    } else if (!record->other->IsBoundElsewhere()) {
      PLinkedLock* other = record->other;
      // The other lock stays held from the callback through the unlinking; it is taken twice here
      // and released twice below.
      other->PLock::Lock();
      if (record->callback) record->callback();
      other->PLock::Lock();
      other->RemoveLinkTo(this);
      other->PLock::Unlock();
      other->PLock::Unlock();
    }
    delete record;
  }
  fLinks.MakeEmpty();
  PLock::Unlock();
}

bool PLinkedLock::Lock() {
  if (IsBoundElsewhere()) return false;
  PLock::Lock();
  return true;
}

void PLinkedLock::AddReference(PLinkedLock** slot) {
  if (!Lock()) return;
  fLinks.AddItem(new LinkRecord{nullptr, slot, nullptr});
  Unlock();
}

void PLinkedLock::RemoveReference(PLinkedLock** slot) {
  if (!Lock()) return;
  for (int32_t i = 0; i < fLinks.CountItems(); i++) {
    auto* record = static_cast<LinkRecord*>(fLinks.ItemAt(i));
    if (record->other == nullptr && record->slot == slot) {
      fLinks.RemoveItemAt(i);
      delete record;
      break;
    }
  }
  Unlock();
}

void PLinkedLock::Link(PLinkedLock* other, bool both_ways, Callback callback) {
  if (!Lock()) return;
  fLinks.AddItem(new LinkRecord{other, nullptr, callback});
  Unlock();
  // Runs after this lock is released, so this call never holds both. Passing false keeps the
  // return link from linking back again.
  if (both_ways && other) other->Link(this, false, nullptr);
}

void PLinkedLock::Unlink(PLinkedLock* other) {
  if (!Lock()) return;
  RemoveLinkTo(other);
  Unlock();
}

void PLinkedLock::RemoveLinkTo(PLinkedLock* other) {
  for (int32_t i = 0; i < fLinks.CountItems(); i++) {
    auto* record = static_cast<LinkRecord*>(fLinks.ItemAt(i));
    // Reference records have a null other, so a null argument must not match. Only the first match
    // goes: two Link calls need two Unlink calls.
    if (record->other == other && other != nullptr) {
      fLinks.RemoveItemAt(i);
      delete record;
      return;
    }
  }
}

bool PLinkedLock::IsLinked(const PLinkedLock* other) const {
  for (int32_t i = 0; i < fLinks.CountItems(); i++) {
    auto* record = static_cast<LinkRecord*>(fLinks.ItemAt(i));
    if (record->other != nullptr && record->other == other) return true;
  }
  return false;
}

PLockRef::PLockRef(PLinkedLock* target, int64_t value) {
  SetTo(target, value);
}

PLockRef::~PLockRef() {
  if (fTarget) fTarget->RemoveReference(&fTarget);
}

PLockRef::PLockRef(const PLockRef& other) {
  // Registers the copy's own slot, as each reference has a separate pointer to be cleared.
  SetTo(other.fTarget, other.fValue);
}

PLockRef& PLockRef::operator=(const PLockRef& other) {
  if (this != &other) SetTo(other.fTarget, other.fValue);
  return *this;
}

void PLockRef::SetTo(PLinkedLock* target, int64_t value) {
  // The slot is already registered with this target, so only the value changes and no second
  // record is added.
  if (fTarget == target) {
    fValue = value;
    return;
  }
  if (fTarget) fTarget->RemoveReference(&fTarget);
  fTarget = target;
  fValue = value;
  if (fTarget) fTarget->AddReference(&fTarget);
}

bool PLockRef::Lock() {
  PLinkedLock* target = fTarget;
  if (!target) return false;
  return target->Lock();
}

void PLockRef::Unlock() {
  if (fTarget) fTarget->Unlock();
}

void PLockRef::Clear(PLinkedLock* lock) {
  if (fTarget == lock) {
    if (fTarget) fTarget->RemoveReference(&fTarget);
    fTarget = nullptr;
  }
}
