/*
 * Wraps Linux calls for the calling thread's id, name, niceness, real-time scheduling and timer
 * slack, for a sleep to an absolute time, and for shared libraries. Nothing is kept between calls,
 * and the thread settings apply to the thread that calls, so a thread has to set itself up from
 * within. The scheduling and slack setters hand back an error number, while their getters turn a
 * failure into 0 or false.
 */
#include "platform/PlatformThread.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

int32_t PlatformThreadId() {
  return int32_t(syscall(SYS_gettid));
}

int32_t PlatformProcessId() {
  return int32_t(getpid());
}

void PlatformSetThreadName(const char* name) {
  char cut[16] = {};
  if (name) {
    // A result of 16 means 16 bytes or more. With fourteen ASCII bytes and then a two-byte
    // character, name[15] is a continuation byte, so n drops to 14 and the character is left out
    // whole.
    size_t n = strnlen(name, 16);
    if (n == 16) {
      // Longer than a thread's name holds: cut at 15 bytes, and not inside
      // a UTF-8 sequence (back off over continuation bytes).
      n = 15;
      while (n > 0 && (uint8_t(name[n]) & 0xC0) == 0x80) n--;
    }
    memcpy(cut, name, n);
  }
  pthread_setname_np(pthread_self(), cut);
}

void PlatformGetThreadName(char (&name)[16]) {
  name[0] = '\0';
  pthread_getname_np(pthread_self(), name, sizeof(name));
}

int PlatformSetThreadNice(int nice) {
  // On Linux a thread id here changes that thread alone, not the process.
  if (setpriority(PRIO_PROCESS, id_t(PlatformThreadId()), nice) == 0) return 0;
  return errno;
}

int PlatformThreadNice() {
  // -1 is a valid niceness as well as the error answer, so only errno, cleared first, tells them
  // apart.
  errno = 0;
  int value = getpriority(PRIO_PROCESS, id_t(PlatformThreadId()));
  return errno ? 0 : value;
}

int PlatformSetThreadRealtime(int priority) {
  if (priority < kRealtimePriorityMin || priority > kRealtimePriorityMax) return EINVAL;
  sched_param param{};
  param.sched_priority = priority;
  // pthread_setschedparam returns the error rather than setting errno.
  return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

bool PlatformThreadIsRealtime() {
  int policy = 0;
  sched_param param{};
  if (pthread_getschedparam(pthread_self(), &policy, &param) != 0) return false;
  return policy == SCHED_FIFO || policy == SCHED_RR;
}

int PlatformSetThreadTimerSlack(int64_t nanoseconds) {
  if (nanoseconds < 1) return EINVAL;  // 0 would mean "back to the default"
  if (prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(nanoseconds), 0, 0, 0) == 0) return 0;
  return errno;
}

int64_t PlatformThreadTimerSlack() {
  int value = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  return value < 0 ? 0 : int64_t(value);
}

void PlatformSleepUntilMonotonic(int64_t microseconds) {
  if (microseconds < 0) return;
  timespec deadline{};
  deadline.tv_sec = time_t(microseconds / 1000000);
  deadline.tv_nsec = long(microseconds % 1000000) * 1000;
  // An absolute deadline: a wake-up by a signal resumes towards the same time.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void* PlatformLoadLibrary(const char* path) {
  if (!path) return nullptr;
  // RTLD_NOW makes an unresolved function fail here rather than at its first call.
  return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

void PlatformUnloadLibrary(void* handle) {
  if (handle) dlclose(handle);
}

void* PlatformFindSymbol(void* handle, const char* name) {
  if (!handle || !name) return nullptr;
  return dlsym(handle, name);
}

int PlatformProcessNice() {
  errno = 0;
  int value = getpriority(PRIO_PROCESS, id_t(getpid()));
  return errno ? 0 : value;
}
