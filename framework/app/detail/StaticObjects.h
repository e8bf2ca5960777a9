#pragma once

#include "framework/app/PLock.h"
#include "framework/support/PList.h"

// Process-wide objects of the framework that exist before main runs and go
// only after it has returned. They are made in one translation unit, in
// this order, so they are destroyed in the reverse order; code that runs in
// other static constructors must not use them.

// Guards gContextRegistry. Never bound to a thread.
extern PLock gContextRegistryLock;
// Held by a context broadcast from its start to its end, and by a context's
// destructor while it leaves the registry, so no broadcast delivers to a
// context that is going away. Never bound to a thread.
extern PLock gContextEventLock;
// The registered contexts (PContext*) in registration order; not owned.
extern PList gContextRegistry;
