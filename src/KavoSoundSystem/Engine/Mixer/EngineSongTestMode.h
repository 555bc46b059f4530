#pragma once
// The song test mode ("--testsong SONG [SECONDS] [noprogram]"): loads a song without the editor,
// lists its routing operators, instruments and plug-in links, mixes a few seconds of it on a
// worker thread and prints playback, routing and level statistics as plain text lines.

#include <ostream>
#include <string>
#include <vector>

// Runs the mode when "--testsong" is among the arguments (arguments[0] is the program); the
// answer is the process's exit code. Without the switch (or without a path after it) the answer
// is -1 and nothing is printed.
int SongTestMain(const std::vector<std::string>& arguments, std::ostream& out);
