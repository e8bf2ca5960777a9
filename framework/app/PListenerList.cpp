/*
 * Delivers event bits to registered functions and keeps the list usable while those functions
 * change it. Every Notify form ends in NotifyMatching, which counts the walks in progress. While
 * that count is above zero, RemoveListeners only marks records in fRemoved, and the outermost walk
 * deletes them at its end.
 */
#include "framework/app/PListenerList.h"

PListenerList::~PListenerList() {
  // Sent before the lists are emptied, and to every id, so listeners with bit 31 in their mask can
  // still use the list pointer they get.
  NotifyMatching(kListGoing, true, -1, 0, 0);
  fRemoved.MakeEmpty();
  fListeners.MakeEmpty();
}

void PListenerList::Add(void* source, uint32_t mask, bool match_id, int32_t id,
                        PListener::Function& function) {
  PListener* existing = fListeners.FindIf([&](PListener* l) {
    // A record marked for removal is passed over, so removing and adding again during a walk makes
    // a new record at the end.
    return l->source == source && l->mask == mask && (!match_id || l->id == id) &&
           !fRemoved.HasItem(l);
  });
  if (existing) {
    existing->function = function;
  } else {
    fListeners.AddItem(new PListener{source, mask, match_id ? id : -1, function});
  }
  function = nullptr;
}

void PListenerList::AddListener(void* source, uint32_t mask, PListener::Function function) {
  Add(source, mask, false, -1, function);
}

void PListenerList::AddListener(void* source, uint32_t mask, int32_t id,
                                PListener::Function function) {
  Add(source, mask, true, id, function);
}

void PListenerList::RemoveListeners(void* source) {
  auto matches = [source](PListener* l) { return source == nullptr || l->source == source; };
  if (fWalks > 0) {
    // A walk holds indexes into the list: mark now, delete after it.
    for (int32_t i = 0; i < fListeners.CountItems(); i++) {
      PListener* l = fListeners.ItemAt(i);
      // Marked once only: CountListeners subtracts the marks, so 5 records with 2 marked count as
      // 3.
      if (matches(l) && !fRemoved.HasItem(l)) fRemoved.AddItem(l);
    }
    return;
  }
  fListeners.RemoveIf(matches);
}

int32_t PListenerList::CountListeners() const {
  return fListeners.CountItems() - fRemoved.CountItems();
}

void PListenerList::NotifyMatching(uint32_t event, bool any_id, int32_t id, int64_t value64,
                                   int32_t value) {
  fWalks++;
  // The count is read afresh at each step: a listener may register another.
  for (int32_t i = 0; i < fListeners.CountItems(); i++) {
    PListener* l = fListeners.ItemAt(i);
    if (fRemoved.HasItem(l)) continue;
    // The listener gets only the shared bits: event 6 with mask 3 passes 2.
    uint32_t bits = event & l->mask;
    if (bits == 0) continue;
    if (!any_id && l->id != -1 && l->id != id) continue;
    if (!l->function) continue;
    // A copy: the listener may replace its own function while it runs.
    PListener::Function function = l->function;
    function(this, int32_t(bits), value64, value);
  }
  // A Notify made inside a listener brings the count from 2 back to 1 and deletes nothing, as the
  // outer walk still uses its index.
  if (--fWalks == 0 && !fRemoved.IsEmpty()) {
    fListeners.RemoveIf([this](PListener* l) { return fRemoved.HasItem(l); });
    fRemoved.MakeEmpty();
  }
}

void PListenerList::Notify(uint32_t event, int32_t value) {
  NotifyMatching(event, true, -1, 0, value);
}

void PListenerList::Notify(uint32_t event, int64_t value64, int32_t value) {
  NotifyMatching(event, true, -1, value64, value);
}

void PListenerList::Notify(uint32_t event, int32_t id, int64_t value64, int32_t value) {
  NotifyMatching(event, false, id, value64, value);
}
