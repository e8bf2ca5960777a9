/*
 * Keeps one process-wide settings pointer that readers load without a lock; while it is null, a
 * constant default object answers instead.
 */
#include "filemanager/model/ModelSettings.h"

#include <atomic>

namespace {
const ModelSettings kDefaults;
std::atomic<const ModelSettings*> gInstalled{nullptr};
}  // namespace

const ModelSettings& GetModelSettings() {
  const ModelSettings* s = gInstalled.load(std::memory_order_acquire);
  return s ? *s : kDefaults;
}

void SetModelSettings(const ModelSettings* settings) {
  gInstalled.store(settings, std::memory_order_release);
}
