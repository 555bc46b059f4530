#pragma once
// The command line of the running process, for switches that code deep in the engine looks for
// (such as "-log") without the program entry having to pass it down.
//
// On Linux the arguments are read from /proc/self/cmdline, which the kernel fills before main
// runs: nothing has to register argv, so the answer is the same from any thread, from static
// initialisation and from test executables. Element 0 is the program itself.

#include <string>
#include <vector>

namespace Platform {

// The process arguments (read once, then cached); empty when /proc is not available.
const std::vector<std::string>& ProcessArguments();

// True when one of the arguments after the program name equals Switch, ignoring ASCII case.
bool HasProcessSwitch(const std::string& Switch);

}  // namespace Platform
