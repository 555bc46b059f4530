#pragma once
// The list of external plug-ins installed on this machine: TPluginScanner walks the configured
// VST2, VST3 and CLAP folders and keeps every file or bundle with the format's extension as a
// TPluginScanItem, saved to and loaded from the scan cache "pluginscan.dat". The lookups answer,
// for the routing graph's loader, where a plug-in that a song names lives here; only files found
// under the configured folders are ever answered, so a song never chooses a file to load.
//
// Identifying each found file (name, vendor, class identity) happens in a helper process; until
// that runs, items keep the file name as their name and empty identity fields.
//
// Threads: the global scanner is used by the main thread only.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Platform {
struct TDirectoryEntry;
}

// Scan item and cache numbering of the formats.
inline constexpr int32_t PluginScanFormatVST2 = 0;
inline constexpr int32_t PluginScanFormatVST3 = 1;
inline constexpr int32_t PluginScanFormatCLAP = 2;
inline constexpr const char* PluginScanExtensions[3] = {".vst", ".vst3", ".clap"};
inline constexpr const char* PluginScanFormatNames[3] = {"VST2", "VST3", "CLAP"};

struct TPluginScanItem {
  std::string Path;
  std::string Name;
  std::string Vendor;
  std::string Ident;
  std::string Version;
  std::string Root;  // the configured folder it was found under, as written in the folder list
  int32_t ClassIndex = 0;
  int32_t Format = 0;  // 0 VST2, 1 VST3, 2 CLAP
  int32_t Kind = 0;  // 0 not identified, 1 effect, 2 instrument
  int64_t Size = 0;
  int32_t Time = 0;  // packed date and time: bits 25..31 year - 1980, month, day, hour, minute, second / 2

  bool operator==(const TPluginScanItem&) const = default;
};
using TPluginScanItems = std::vector<TPluginScanItem>;
// Folder lists by format (VST2, VST3, CLAP), each ";"-separated.
using TPluginScanFolderLists = std::array<std::string, 3>;

// A file the scan found and left out, with the reason: the loader's message, the missing entry
// point, the refused call, or how its identification ended.
struct TPluginScanRejection {
  std::string Path;
  std::string Reason;
  bool operator==(const TPluginScanRejection&) const = default;
};

class TPluginScanner {
public:
  static constexpr int32_t MaxDepth = 16;  // folder levels walked below a configured folder
  static constexpr int32_t CacheVersion = 2;

  TPluginScanner() = default;

  void Clear();
  int32_t CountOfFormat(int32_t Format) const;
  int32_t CountOfKind(int32_t Kind) const;
  bool IsKnown(const std::string& Path) const;
  static bool Matches(const std::string& Name, int32_t Format);
  void AddItem(const std::string& Path, const std::string& Root, const Platform::TDirectoryEntry& Entry,
               int32_t Format);
  void ScanDirectory(std::string Dir, const std::string& Root, int32_t Format, int32_t Depth);
  void ScanPathList(const std::string& List, int32_t Format);
  // Clear, then the three lists with formats 0, 1, 2, then IdentifyAll when an identification
  // program is set.
  void Scan(const std::string& VST2Paths, const std::string& VST3Paths, const std::string& CLAPPaths);
  // Identifies the walked item at Index in a child process (the program in identification mode,
  // ended after about 10 s); Results gets one item per plug-in class the file holds. With no
  // class, answers why.
  std::string IdentifyOne(int32_t Index, TPluginScanItems& Results);
  // Identifies every item; files without a usable class leave the list for Rejected.
  void IdentifyAll();
  // Walks the folder lists and the default folders into Unlisted: every plug-in file there that
  // the list lacks, known by its path and file name only (never opened here).
  void WalkUnlisted(const TPluginScanFolderLists& Lists);
  // The same walk, left for the first lookup that the list does not answer: most songs name no
  // plug-in, and the walk reads every entry under the plug-in folders. The folders are the ones
  // named now (the default folders as HOME and the path variables give them now).
  void WalkUnlistedWhenNeeded(const TPluginScanFolderLists& Lists);
  // Runs the walk that WalkUnlistedWhenNeeded left, if any; Unlisted is complete afterwards.
  void FinishWalk();
  // Reads a cache of version 1 or 2; on any damage the list is left empty and false returned.
  bool LoadCacheFile(const std::string& FileName);
  // Writes version 2; false at the first short write.
  bool SaveCacheFile(const std::string& FileName) const;

  TPluginScanItems Items;  // the first Count are in use
  int32_t Count = 0;
  // The files the last identification left out, in the order walked (not kept in the cache).
  std::vector<TPluginScanRejection> Rejected;
  // Plug-in files under the plug-in folders that the list lacks (not identified): a song's
  // plug-in is looked for among them after the list; the user's list never shows them. Complete
  // only after FinishWalk (the lookups below call it).
  TPluginScanItems Unlisted;
  std::atomic<int32_t> ProgressIndex{0};
  std::atomic<int32_t> ProgressTotal{0};
  // Set from another thread to end a scan early: the running child is ended and the files not yet
  // identified are left out.
  std::atomic<bool> Cancelled{false};

  // The executable started for identification ("--scanplugin"); empty: items stay unidentified.
  static std::string IdentifyProgram;
  // Polls of 10 ms a child gets before it is ended.
  static constexpr int32_t IdentifyPolls = 1000;

private:
  // The folder lists of a walk still to run, each format's list followed by its default folders.
  std::vector<std::string> PendingWalk;
};

extern std::unique_ptr<TPluginScanner> PluginScanner;
void InitPluginScanner();
void DonePluginScanner();

// Lookups in the global scanner: the Path of the first matching item, or empty text (also when
// there is no scanner or the argument is empty).
std::string PluginScanFindByIdent(const std::string& Ident);
std::string PluginScanFindByBareName(const std::string& FileName);
std::string PluginScanFindBySubPath(const std::string& SubPath);
std::string PluginScanFindByNameAndVendor(const std::string& Name, const std::string& Vendor);
std::string PluginScanSubPathOf(const std::string& Path);
// The path below the item's root with "/" separators; empty when the path is not under it.
std::string PluginScanSubPathOfItem(const TPluginScanItem& Item);
int32_t PluginScanPathListCount(const std::string& List);
std::string PluginScanPathListItem(const std::string& List, int32_t Index);
// The usual plug-in folders of this platform for a format, as a ";"-separated list: the user's
// own folder first, then the system's, then the entries of VST_PATH (VST2 and VST3) or CLAP_PATH
// (CLAP) when set (":"-separated there).
std::string PluginScanDefaultPaths(int32_t Format);
// The scan cache's file in the data folder DataFolder ("pluginscan.dat" there): the one place the
// program, its song test mode and kavo-render take it from.
std::string PluginScanCacheFile(const std::string& DataFolder);
// The user's own plug-in folder lists, from the program's settings: set by the program and the
// tools before PluginScanLoadList (empty: the default folders only).
inline TPluginScanFolderLists PluginScanUserFolders;
// The scan list of the program and of a run that plays a song without it (kavo-render,
// --testsong), in the global scanner (created when missing): the scan cache of DataFolder, and as
// Unlisted every plug-in file under the user's folders (PluginScanUserFolders) and the default
// folders that the cache does not hold, known by its file name until a scan identifies it (walked
// at the first lookup the cache does not answer). A song thus finds its plug-ins by the file names
// it stores in a fresh data folder too. No plug-in is opened here.
void PluginScanLoadList(const std::string& DataFolder);
// The identification child ("--scanplugin PATH RESULTFILE" among the arguments): identifies the
// plug-in file, writes the JSON result and answers 0, the process's exit code. Without the switch
// (or with an empty path) it answers -1 and does nothing.
int PluginScanChildMain(const std::vector<std::string>& Arguments);

// The background scan: one thread with a private scanner; the main thread polls it and takes the
// result over into PluginScanner.
bool PluginScanStart(const std::string& VST2Paths, const std::string& VST3Paths, const std::string& CLAPPaths);
bool PluginScanPoll();
void PluginScanStop();
bool PluginScanIsRunning();
int32_t PluginScanProgressIndex();
int32_t PluginScanProgressTotal();

// Seconds since 1970 (UTC) as a packed date and time; 0 before 1980.
int32_t PluginScanPackTime(int64_t Seconds);
