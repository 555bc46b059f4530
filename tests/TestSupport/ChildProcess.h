#pragma once
// A program started by a test, with extra environment variables, ended on every path of the test.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace kavotest {

// Ends the child on every path of the test.
class TChild {
public:
  // StdoutFile, when given, receives the child's standard output (created or emptied).
  TChild(const std::vector<std::string>& Arguments, const std::vector<std::string>& Environment,
         const std::string& StdoutFile = {}) {
    std::vector<char*> argv, envp;
    for (const std::string& a : Arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      bool replaced = false;
      for (const std::string& own : Environment)
        replaced |= own.substr(0, own.find('=') + 1) == entry.substr(0, entry.find('=') + 1);
      if (!replaced) envp.push_back(*e);
    }
    for (const std::string& e : Environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!StdoutFile.empty())
      posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, StdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (posix_spawn(&Pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) Pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TChild() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
  }
  // SIGTERM, then the exit status within Limit; -1 when it did not end in time.
  int Terminate(std::chrono::milliseconds Limit) {
    kill(Pid, SIGTERM);
    const auto until = std::chrono::steady_clock::now() + Limit;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(Pid, &status, WNOHANG) == Pid) {
        Pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }
  pid_t Pid = -1;
};

// A copy of the test process that runs Body and ends with its result as exit code (without the
// test process's own ending: no destructors, no leak check); ended on every path of the test.
class TForkedChild {
public:
  explicit TForkedChild(const std::function<int()>& Body) {
    Pid = fork();
    if (Pid == 0) _exit(Body());
  }
  ~TForkedChild() {
    if (Pid > 0) {
      kill(Pid, SIGKILL);
      waitpid(Pid, nullptr, 0);
    }
  }
  TForkedChild(const TForkedChild&) = delete;
  TForkedChild& operator=(const TForkedChild&) = delete;
  // The wait status once the child has ended, within Limit; none when it did not end in time.
  std::optional<int> Wait(std::chrono::milliseconds Limit) {
    const auto until = std::chrono::steady_clock::now() + Limit;
    while (Pid > 0 && std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (waitpid(Pid, &status, WNOHANG) == Pid) {
        Pid = -1;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return std::nullopt;
  }
  pid_t Pid = -1;
};

}  // namespace kavotest
