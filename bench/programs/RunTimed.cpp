// Runs one program as an argument vector, its output to /dev/null, and
// prints "<wall us> <cpu us> <exit code>": wall time from start to exit, and
// the processor time (user + system) of the program and of every process it
// waited for, so a tool that starts one process per file is charged for all
// of them. Used by bench/compare.sh for both sides of a comparison.
//   quorl_bench_time PROGRAM [ARG]...
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

extern char** environ;

namespace {

long long Micros(const struct timeval& t) {
  return (long long)t.tv_sec * 1000000 + t.tv_usec;
}

long long NowMicros() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s PROGRAM [ARG]...\n", argv[0]);
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const long long start = NowMicros();
  pid_t pid;
  if (posix_spawnp(&pid, argv[1], &actions, nullptr, argv + 1, environ) != 0) {
    fprintf(stderr, "%s: cannot start\n", argv[1]);
    return 2;
  }
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return 2;
  const long long wall = NowMicros() - start;
  printf("%lld %lld %d\n", wall, Micros(usage.ru_utime) + Micros(usage.ru_stime),
         WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
