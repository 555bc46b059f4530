#include "EngineUtils.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "ProcessArguments.h"

namespace EngineUtils {

namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

struct TEngineLog {
  std::mutex lock;
  bool started = false;
  std::FILE* file = nullptr;  // open only when the switch was given
};

TEngineLog& Log() {
  static TEngineLog log;
  return log;
}

}  // namespace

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
  if (base.back() != '/') base += '/';
  return base + "KavoTracker/";
}

void AddLog(std::string_view Text) {
  TEngineLog& log = Log();
  std::lock_guard<std::mutex> guard(log.lock);
  if (!log.started) {
    log.started = true;
    const bool enabled = Platform::HasProcessSwitch("-log");
    const std::string folder = DataFolder();
    if (!folder.empty()) {
      std::error_code ignored;
      std::filesystem::create_directories(folder, ignored);
      std::FILE* file = std::fopen((folder + "log.txt").c_str(), "wb");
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
