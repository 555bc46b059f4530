#pragma once
// The plug-in test mode ("--testplugin PATH"): opens one plug-in file in a plug-in slot, prints
// what the slot reports, plays a note into it on a worker thread and prints the output level
// while the note is held and after it was released.

#include <ostream>
#include <string>
#include <vector>

// Runs the mode when "--testplugin" is among the arguments (arguments[0] is the program); the
// answer is the process's exit code (0 fine, 1 the plug-in did not open). Without the switch (or
// without a path after it) the answer is -1 and nothing is printed.
int PluginTestMain(const std::vector<std::string>& arguments, std::ostream& out);
