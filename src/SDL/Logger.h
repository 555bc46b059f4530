#pragma once
// The start-up log: a small text file in the user's data folder, emptied at every start, with one
// entry when the program starts and one when it ends, and error, status and warning entries for
// any caller. Unlike the engine's optional log, it is always written; when the file cannot be
// created the logger stays inactive and every call does nothing.

#include <memory>
#include <string>
#include <string_view>

#include "Platform/FileAccess.h"

class TLogger {
public:
  // The log in the data folder (EngineUtils::EngineWritableDataPath).
  TLogger();
  // The log in ApplicationPath, a folder ending in "/".
  explicit TLogger(std::string ApplicationPath);
  ~TLogger();
  TLogger(const TLogger&) = delete;
  TLogger& operator=(const TLogger&) = delete;

  const std::string& GetApplicationName() const { return ApplicationName; }
  const std::string& GetApplicationPath() const { return ApplicationPath; }
  // The log file's full name.
  std::string GetFileName() const;
  bool IsActive() const { return Active; }

  void LogError(std::string_view Message, std::string_view Where);
  void LogStatus(std::string_view Message, std::string_view Where);
  void LogWarning(std::string_view Message, std::string_view Where);

private:
  void Write(std::string_view Prefix, std::string_view Message, std::string_view Where);

  Platform::TUntypedFile LogFile;
  bool Active = false;
  std::string ApplicationName = "velmo64";
  std::string ApplicationPath;
};

namespace Logger {

// The program's logger, between InitLogger and DoneLogger.
extern std::unique_ptr<TLogger> Log;

// Module start-up: creates Log and writes the status entry "Starting Application" at
// "Initialization".
void InitLogger();
// Module shut-down: writes "Terminating Application" at "Finalization" and frees Log.
void DoneLogger();

}  // namespace Logger
