#pragma once

#include <cstdint>
#include <functional>

// The one thread that decodes and scales thumbnails for the previews, so a
// window's thread never waits on a decoder. Jobs run in the order posted.
// Safe from any thread.
namespace PreviewWorker {

void Post(std::function<void()> job);
// Jobs posted and not yet finished.
int32_t Pending();
// Returns once every job posted before the call has run.
void WaitIdle();
// Holds the jobs back while paused (tests fill the queue this way).
void SetPaused(bool paused);

}  // namespace PreviewWorker
