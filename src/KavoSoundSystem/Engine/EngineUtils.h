#pragma once
// Engine utilities: the user's writable data folder and the engine log.

#include <string>
#include <string_view>

namespace EngineUtils {

// The user's writable data folder, ending in "/": $XDG_DATA_HOME/KavoTracker/ when XDG_DATA_HOME
// is set to an absolute path, else ~/.local/share/KavoTracker/ (the home folder from $HOME, or
// from the password database when HOME is unset). Read from the environment on every call; the
// folder is not created here.
std::string DataFolder();

// The engine log. The first call of a run looks for the switch "-log" among the process
// arguments (any case), and creates or empties "log.txt" in the data folder (creating the folder
// when it is missing). With the switch, every call appends Text and a line end to that file;
// without it nothing is written. Failures are not reported. Safe to call from any thread.
void AddLog(std::string_view Text);

}  // namespace EngineUtils
