#include "platform/PlatformThread.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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
    size_t n = strnlen(name, 15);
    // Do not split a UTF-8 sequence: back off over continuation bytes.
    if (n == 15 && name[15] != '\0')
      while (n > 0 && (uint8_t(name[n]) & 0xC0) == 0x80) n--;
    memcpy(cut, name, n);
  }
  pthread_setname_np(pthread_self(), cut);
}

void PlatformGetThreadName(char (&name)[16]) {
  name[0] = '\0';
  pthread_getname_np(pthread_self(), name, sizeof(name));
}

int PlatformSetThreadNice(int nice) {
  if (setpriority(PRIO_PROCESS, id_t(PlatformThreadId()), nice) == 0) return 0;
  return errno;
}

int PlatformThreadNice() {
  errno = 0;
  int value = getpriority(PRIO_PROCESS, id_t(PlatformThreadId()));
  return errno ? 0 : value;
}

void* PlatformLoadLibrary(const char* path) {
  if (!path) return nullptr;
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
