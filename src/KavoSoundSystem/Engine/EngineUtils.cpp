/*
 * Supplies the engine with its switches, its folders, a log and a few memory and path helpers. The
 * folder functions build on each other: HomeFolder feeds DataFolder, which EngineWritableDataPath
 * turns once into a usable folder, with the executable's folder as the fallback. AddLog opens its
 * file in that folder on its first call and consults the process-wide switches then, so
 * SetEngineSwitches has to run before the first log line.
 */
#include "Engine/EngineUtils.h"

#include <fnmatch.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <vector>

#include "Engine/EngineConstants.h"
#include "KavoUtils/KavoUtils.h"

namespace EngineUtils {

namespace {

// The lock covers started and file, so two threads can neither both open the log nor mix their
// lines.
struct TEngineLog {
  std::mutex lock;
  bool started = false;
  std::FILE* file = nullptr;  // open only when the switch was given
};

// A function-local static is built on first use, so logging also works from another static
// object's constructor.
TEngineLog& Log() {
  static TEngineLog log;
  return log;
}

TEngineSwitches& GivenSwitches() {
  static TEngineSwitches switches;
  return switches;
}

}  // namespace

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    // The returned string copies the folder, because pw_dir can point into the local buffer.
    return found->pw_dir;
  }
  return {};
}

TEngineSwitches ParseEngineSwitches(const std::vector<std::string>& Arguments) {
  static constexpr std::string_view OPL3LogSwitch = "--opl3log=";
  TEngineSwitches switches;
  for (size_t i = 1; i < Arguments.size(); ++i) {
    const std::string& argument = Arguments[i];
    const std::string lower = KavoUtils::LowerCase(argument);
    if (lower == "-log") switches.Log = true;
    if (lower == "-pdc") switches.PDC = true;
    // The name is cut from the argument as typed, not from the lower-case copy, so
    // "--opl3log=Chip.txt" gives "Chip.txt".
    if (argument.starts_with(OPL3LogSwitch)) switches.OPL3LogFileName = argument.substr(OPL3LogSwitch.size());
    if (argument == "--scanplugin") switches.LeaveLogFile = true;
  }
  return switches;
}

const TEngineSwitches& EngineSwitches() { return GivenSwitches(); }

void SetEngineSwitches(const TEngineSwitches& Switches) { GivenSwitches() = Switches; }

std::string DataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (xdg != nullptr && xdg[0] == '/') {
    base = xdg;
  } else {
    base = HomeFolder();
    if (base.empty()) return {};
    if (base.back() != '/') base += '/';
    base += ".local/share";
  }
  // The base may or may not end in a slash: "/data" and "/data/" both give "/data/KavoTracker/".
  if (base.back() != '/') base += '/';
  return base + "KavoTracker/";
}

void AddLog(std::string_view Text) {
  TEngineLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  if (!log.started) {
    // Set before anything can fail, so a failed open is not tried again by later calls.
    log.started = true;
    const bool enabled = EngineSwitches().Log;
    // The log's mutex is held here and is not recursive, so the folder functions must not call
    // AddLog.
    const std::string folder = EngineWritableDataPath();
    if (!folder.empty() && !EngineSwitches().LeaveLogFile) {
      std::FILE* file = std::fopen((folder + "log.txt").c_str(), "wb");
      // Opening with "wb" has already emptied the old log; without the switch nothing more is
      // needed, so the file is closed again.
      if (file != nullptr && !enabled) {
        std::fclose(file);
        file = nullptr;
      }
      log.file = file;
    }
  }
  if (log.file == nullptr) return;
  std::fwrite(Text.data(), 1, Text.size(), log.file);
  std::fputc('\n', log.file);
  std::fflush(log.file);
}

}  // namespace EngineUtils

// ---------------------------------------------------------------------------------------------

namespace EngineUtils {

std::string ApplicationDirectory() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  std::string folder = exe.parent_path().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string SamplesDirectory() {
  const std::string application = ApplicationDirectory();
  return application.empty() ? std::string() : application + "Samples/";
}

std::string EngineWritableDataPath() {
  // The initialiser runs once, even with several threads, so later changes to the environment do
  // not move the folder.
  static const std::string path = [] {
    const std::string fallback = ApplicationDirectory();
    const std::string candidate = DataFolder();
    if (candidate.empty()) return fallback;
    std::error_code error;
    std::filesystem::create_directories(candidate, error);
    // The folder's presence decides, not the error of the creation attempt.
    if (std::filesystem::is_directory(candidate, error)) return candidate;
    return fallback;
  }();
  return path;
}

void AlignedGetMem(void*& Pointer, size_t Size, size_t Alignment) {
  if (Alignment == 0) Alignment = 1;
  // The extra bytes cover the stored address plus the largest possible rounding. With raw at
  // 0x1010 and Alignment 64, first is 0x1018, aligned is 0x1040 and the raw address is stored at
  // 0x1038.
  auto* raw = static_cast<uint8_t*>(std::malloc(Size + Alignment + 8));
  if (raw == nullptr) {
    Pointer = nullptr;
    return;
  }
  const uintptr_t first = reinterpret_cast<uintptr_t>(raw) + 8;
  const uintptr_t aligned = (first + Alignment - 1) / Alignment * Alignment;
  // Copied bytewise because a small Alignment can leave this address unsuitable for a direct
  // pointer store.
  std::memcpy(reinterpret_cast<void*>(aligned - 8), &raw, sizeof raw);
  Pointer = reinterpret_cast<void*>(aligned);
}

void AlignedFreeMem(void*& Pointer) {
  if (Pointer == nullptr) return;
  void* raw = nullptr;
  std::memcpy(&raw, static_cast<uint8_t*>(Pointer) - 8, sizeof raw);
  std::free(raw);
  Pointer = nullptr;
}

std::string CorrectFilePath(std::string_view Path) {
  std::string result(Path);
  if (!result.empty() && result.back() != '/') result += '/';
  return result;
}

char GetDriveLetter(std::string_view Path) {
  const size_t first = Path.find_first_not_of(" \t");
  const size_t last = Path.find_last_not_of(" \t");
  // An empty or blank path has no first character, so this test must come before the substr.
  if (first == std::string_view::npos) return 'C';
  const std::string_view trimmed = Path.substr(first, last - first + 1);
  if (trimmed.size() > 1 && trimmed[1] == ':') return KavoUtils::UpCase(trimmed[0]);
  return 'C';
}

std::string FindFileRecursive(const std::string& Folder, const std::string& Mask, const std::string& FileName) {
  const std::string folder = CorrectFilePath(Folder);
  std::error_code error;
  std::vector<std::string> subfolders;
  std::vector<std::string> files;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    std::error_code kind;
    if (it->is_directory(kind)) {
      if (!it->is_symlink(kind)) subfolders.push_back(name);  // no loops through links
    } else {
      files.push_back(name);
    }
  }
  // Directory iteration has no defined order; sorting makes the result repeatable. A folder that
  // cannot be opened simply contributes no names.
  std::sort(files.begin(), files.end());
  for (const std::string& name : files) {
    if (name == FileName && fnmatch(Mask.c_str(), name.c_str(), 0) == 0) return folder + name;
  }
  std::sort(subfolders.begin(), subfolders.end());
  for (const std::string& name : subfolders) {
    std::string found = FindFileRecursive(folder + name, Mask, FileName);
    if (!found.empty()) return found;
  }
  return {};
}

void CheckCPU() { EngineConstants::CPUCORES = 1; }

}  // namespace EngineUtils
