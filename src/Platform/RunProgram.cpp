// Starting an outside program without a shell: the command and its arguments go to execvp as an
// argument array, so a file name with shell characters in it stays a file name.

#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "Platform/Shell.h"

namespace Platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Blank-separated words; a double-quoted stretch keeps its blanks (the quotes are dropped).
std::vector<std::string> SplitWords(const std::string& Text) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (char c : Text) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (IsBlank(c) && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// The children this routine started and has not yet collected. Only these are reaped, so a
// child that other code waits for is left to it.
std::mutex ChildrenLock;
std::vector<pid_t> Children;

void ReapChildren() {
  std::lock_guard lock(ChildrenLock);
  std::erase_if(Children, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

}  // namespace

bool RunProgramEx(const std::string& Command, const std::string& Parameters, int32_t ShowMode) {
  // Children started earlier that have ended are collected here, so none lingers as a zombie.
  ReapChildren();
  size_t first = 0, last = Command.size();
  while (first < last && IsBlank(Command[first])) ++first;
  while (last > first && IsBlank(Command[last - 1])) --last;
  if (first == last) return false;
  std::vector<std::string> args{Command.substr(first, last - first)};
  for (auto& w : SplitWords(Parameters)) args.push_back(std::move(w));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execvp(argv[0], argv.data());
    _exit(127);
  }
  std::lock_guard lock(ChildrenLock);
  Children.push_back(pid);
  return true;
}

}  // namespace Platform
