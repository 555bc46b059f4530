/*
 * Runs one child at a time through posix_spawn and keeps its pid as the whole state: above zero
 * means a child not yet collected, -1 means none. Start and the destructor both go through
 * Terminate first, so a running child is killed rather than left behind. A separate helper makes a
 * temporary folder.
 */
#include "Platform/SpawnedProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

extern char** environ;

namespace Platform {

TSpawnedProcess::~TSpawnedProcess() { Terminate(); }

bool TSpawnedProcess::Start(const std::string& Program, const std::vector<std::string>& Arguments) {
  Terminate();
  std::vector<std::string> words{Program};
  words.insert(words.end(), Arguments.begin(), Arguments.end());
  std::vector<char*> argv;
  // The array points into the strings of words, so words must not grow or change until the spawn
  // below has returned.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so Program has to be a path.
  const int result = posix_spawn(&pid, Program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) return false;
  Pid = pid;
  return true;
}

bool TSpawnedProcess::Running() {
  if (Pid <= 0) return false;
  int status = 0;
  const pid_t result = waitpid(Pid, &status, WNOHANG);
  if (result == 0) return true;
  // Reached when the child was collected or waitpid failed. The system may reuse a collected pid,
  // so forgetting it keeps a later Terminate from killing an unrelated process.
  Pid = -1;
  return false;
}

void TSpawnedProcess::Terminate() {
  if (Pid <= 0) return;
  kill(Pid, SIGKILL);
  int status = 0;
  waitpid(Pid, &status, 0);
  Pid = -1;
}

std::string MakePrivateTempFolder(const std::string& Prefix) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + Prefix + "XXXXXX";
  // mkdtemp replaces the six X in place, so pattern then holds the real name.
  if (mkdtemp(pattern.data()) == nullptr) return std::string();
  return pattern;
}

}  // namespace Platform
