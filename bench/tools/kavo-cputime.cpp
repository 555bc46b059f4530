// kavo-cputime: runs a command as one whole process and prints what the kernel accounted to it
// once it ended, for benchmarks that compare whole programs:
//
//   kavo-cputime COMMAND [ARG ...]
//
// prints "CPU_SECONDS PEAK_KB STATUS" on standard output: the user and system time of the
// finished process (and of any children it waited for) from wait4, to the microsecond; its
// largest resident set in KB; its exit status (128 + the signal when a signal ended it). The
// command's own output is thrown away. The command is started with posix_spawn from this small
// process, whose own few resident pages are all the peak may carry over from before the command's
// start (a child started from a large process, a script interpreter for one, reports at least that
// process's size). Pin the measurement with taskset: the command runs on the processors this tool
// is allowed. Status 2 for a command line without a command, 127 when it cannot be started.

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
    std::fputs("usage: kavo-cputime COMMAND [ARG ...]\n"
               "prints CPU_SECONDS (user + system, wait4) PEAK_KB STATUS of the finished command\n",
               argc < 2 ? stderr : stdout);
    return argc < 2 ? 2 : 0;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int started = posix_spawnp(&child, argv[1], &actions, nullptr, argv + 1, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) {
    std::fprintf(stderr, "kavo-cputime: %s: %s\n", argv[1], std::strerror(started));
    return 127;
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("kavo-cputime: wait4");
      return 127;
    }
  }
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 255;
  std::printf("%.6f %ld %d\n", seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss, exitStatus);
  return 0;
}
