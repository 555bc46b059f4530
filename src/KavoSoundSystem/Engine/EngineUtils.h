#pragma once
// Engine utilities: the user's writable data folder, the engine log, the executable's folder,
// aligned memory blocks and path helpers.
//
// The file-name routines (ExtractFileExt, ExtractFileName, ExtractFilePath, ChangeFileExt,
// FileExists) are KavoUtils' own and are used from there.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace EngineUtils {

// $HOME, else the user database's home folder; empty when neither tells.
std::string HomeFolder();

// The engine's command-line switches. The program's entry parses its arguments once and hands
// the result to InitEngine; the engine never reads the process's command line itself.
struct TEngineSwitches {
  bool Log = false;             // "-log" (any case): the engine log is written
  bool PDC = false;             // "-pdc" (any case): latency compensation in the routing graph
  std::string OPL3LogFileName;  // "--opl3log=NAME", the last one: every song logs its chip writes to NAME
  // "--scanplugin": an identification child of a running program, which leaves that program's log
  // file as it is (neither emptied nor written).
  bool LeaveLogFile = false;
};

// The engine's switches among Arguments (element 0 is the program and is skipped); other
// arguments are left to their own readers.
TEngineSwitches ParseEngineSwitches(const std::vector<std::string>& Arguments);
// The switches the engine runs with: none until the program's entry sets them, which it does
// before anything of the engine runs (the first log line reads "-log").
const TEngineSwitches& EngineSwitches();
void SetEngineSwitches(const TEngineSwitches& Switches);

// The user's writable data folder, ending in "/": $XDG_DATA_HOME/KavoTracker/ when XDG_DATA_HOME
// is set to an absolute path, else ~/.local/share/KavoTracker/ (the home folder from $HOME, or
// from the password database when HOME is unset). Read from the environment on every call; the
// folder is not created here.
std::string DataFolder();

// The engine log. The first call of a run creates or empties "log.txt" in the data folder
// (creating the folder when it is missing); with the "-log" switch of EngineSwitches, every call
// appends Text and a line end to that file, without it nothing is written. The switch is read at
// that first call. Failures are not reported. Safe to call from any thread. With LeaveLogFile
// (an identification child) the file is not touched at all.
void AddLog(std::string_view Text);

// The executable's folder, ending in "/" (empty when it cannot be found).
std::string ApplicationDirectory();
// The samples folder: the executable's folder followed by "Samples/" (empty when the executable's
// folder cannot be found). Songs that name external sample files find them here.
std::string SamplesDirectory();

// The data folder, worked out once: DataFolder() when it exists or can be created with its
// parents, else the executable's folder.
std::string EngineWritableDataPath();

// A block of Size bytes at an address that is a multiple of Alignment (a power of two); the raw
// allocation's address sits in the 8 bytes just before it. AlignedFreeMem frees such a block and
// sets the pointer to null; a null pointer is left alone.
void AlignedGetMem(void*& Pointer, size_t Size, size_t Alignment);
void AlignedFreeMem(void*& Pointer);

// Adds "/" to a non-empty path that does not end with it.
std::string CorrectFilePath(std::string_view Path);
// The upper-cased first character when the trimmed path is longer than one character and its
// second character is ":"; else 'C'.
char GetDriveLetter(std::string_view Path);
// The first file below Folder whose name matches Mask and equals FileName exactly, searched in the
// folder itself first and then depth first in its sub-folders (in name order); empty when none.
std::string FindFileRecursive(const std::string& Folder, const std::string& Mask, const std::string& FileName);

// The engine's core count CPUCORES := 1, fixed at start-up (InitEngine, Plugins/EngineStart.h)
// before any song, mixer or graph reads it.
void CheckCPU();

}  // namespace EngineUtils
