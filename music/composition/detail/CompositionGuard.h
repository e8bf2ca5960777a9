#pragma once

#include "music/composition/Composition.h"

// Takes the document lock for a guarded operation, or refuses at once while
// another thread owns the document. A null composition is neither entered
// nor refused.
class CompositionGuard {
 public:
  explicit CompositionGuard(Composition* c) : c_(c != nullptr && c->MayEnter() ? c : nullptr) {
    refused_ = c != nullptr && c_ == nullptr;
    if (c_ != nullptr) c_->lock.Lock();
  }
  ~CompositionGuard() {
    if (c_ != nullptr) c_->lock.Unlock();
  }
  CompositionGuard(const CompositionGuard&) = delete;
  CompositionGuard& operator=(const CompositionGuard&) = delete;
  bool Entered() const { return c_ != nullptr; }
  bool Refused() const { return refused_; }

 private:
  Composition* c_;
  bool refused_;
};
