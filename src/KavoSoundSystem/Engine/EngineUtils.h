#pragma once
// Engine utilities: the user's writable data folder, the engine log, the executable's folder,
// aligned memory blocks, path helpers and the General MIDI sound bank.
//
// The file-name routines (ExtractFileExt, ExtractFileName, ExtractFilePath, ChangeFileExt,
// FileExists) are KavoUtils' own and are used from there.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TEngineInstrumentBank;

namespace EngineUtils {

// $HOME, else the user database's home folder; empty when neither tells.
std::string HomeFolder();

// The engine's command-line switches. The program's entry parses its arguments once and hands
// the result to InitEngine; the engine never reads the process's command line itself.
struct TEngineSwitches {
  bool Log = false;             // "-log" (any case): the engine log is written
  bool PDC = false;             // "-pdc" (any case): latency compensation in the routing graph
  std::string OPL3LogFileName;  // "--opl3log=NAME", the last one: every song logs its chip writes to NAME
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
// that first call. Failures are not reported. Safe to call from any thread.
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

// The General MIDI bank that MIDI files are imported with, and the file it came from.
extern std::string BankPath;
extern std::unique_ptr<TEngineInstrumentBank> GlobalInstrumentBank;
// Where a Debian system keeps its General MIDI bank (the timgm6mb-soundfont package and others).
inline constexpr const char* SystemGMBank = "/usr/share/sounds/sf2/default-GM.sf2";
// The places a bank is looked for, in order: UserBank (a bank file, or a folder holding one), the
// data folder, the executable's folder, then SystemBank. In a folder the bank is "GM.DLS", else
// "GM.SF2". Blank places are left out.
std::vector<std::string> BankCandidates(const std::string& UserBank, const std::string& DataFolder,
                                        const std::string& SystemBank = SystemGMBank);
// Loads the first candidate that opens as a bank into GlobalInstrumentBank (its file in BankPath);
// a missing or unreadable file is passed over. True when one was loaded; otherwise the bank is
// empty and BankPath blank.
bool FindBank(const std::vector<std::string>& Candidates);

// Engine start-up and shut-down, on the main thread before the sound system starts and after it
// stopped. The core count is fixed here, before any song, mixer or graph reads it.
// CheckCPU: the engine's core count CPUCORES := 1.
void CheckCPU();
// Logs "Initializing engine...", CheckCPU, latency compensation from the "-pdc" switch of
// EngineSwitches, the internal plug-ins.
void InitEngine();
// Logs "Deinitializing engine...", then the internal plug-ins' shut-down.
void DoneEngine();

}  // namespace EngineUtils
