#include "SDL/Logger.h"

#include "Engine/EngineUtils.h"
#include "KavoUtils/KavoUtils.h"

TLogger::TLogger() : TLogger(EngineUtils::EngineWritableDataPath()) {}

TLogger::TLogger(std::string ApplicationPath) : ApplicationPath(std::move(ApplicationPath)) {
  Active = LogFile.Create(GetFileName());
}

TLogger::~TLogger() {
  if (Active) LogFile.Close();
}

std::string TLogger::GetFileName() const {
  return ApplicationPath + KavoUtils::ChangeFileExt(ApplicationName, ".log");
}

void TLogger::LogError(std::string_view Message, std::string_view Where) {
  Write("*** ERROR *** : @  MSG : ", Message, Where);
}

void TLogger::LogStatus(std::string_view Message, std::string_view Where) {
  Write("STATUS INFO : @  MSG : ", Message, Where);
}

void TLogger::LogWarning(std::string_view Message, std::string_view Where) {
  Write("=== WARNING === : @  MSG : ", Message, Where);
}

void TLogger::Write(std::string_view Prefix, std::string_view Message, std::string_view Where) {
  if (!Active) return;
  // CR LF and then the platform's LF, so that entries stand apart in any viewer. One unbuffered
  // write per entry: what was logged is in the file even when the program dies next.
  std::string entry;
  entry.append(Prefix).append(Message).append(" IN : ").append(Where).append("\r\n\n");
  LogFile.BlockWrite(entry.data(), int64_t(entry.size()));
}

namespace Logger {

std::unique_ptr<TLogger> Log;

void InitLogger() {
  Log = std::make_unique<TLogger>();
  Log->LogStatus("Starting Application", "Initialization");
}

void DoneLogger() {
  if (Log) Log->LogStatus("Terminating Application", "Finalization");
  Log.reset();
}

}  // namespace Logger
