#pragma once
// A child process started from an argument array (no shell), hidden: its standard input, output
// and error are tied to /dev/null, so what it prints (or a crash report) never mixes with the
// parent's own output. The parent asks
// whether it still runs and may end it.

#include <string>
#include <sys/types.h>
#include <vector>

namespace Platform {

class TSpawnedProcess {
public:
  TSpawnedProcess() = default;
  ~TSpawnedProcess();
  TSpawnedProcess(const TSpawnedProcess&) = delete;
  TSpawnedProcess& operator=(const TSpawnedProcess&) = delete;

  // Starts Program with Arguments (not including the program itself); false when it could not.
  bool Start(const std::string& Program, const std::vector<std::string>& Arguments);
  // True while the child has not ended (collects it once it has).
  bool Running();
  // Kills the child and collects it.
  void Terminate();

private:
  pid_t Pid = -1;
};

// A new folder only this user can enter, below the system's temporary folder, named from Prefix;
// empty when none could be made.
std::string MakePrivateTempFolder(const std::string& Prefix);

}  // namespace Platform
