/*
 * Finds and loads the default instrument bank. BankCandidates builds the ordered list of paths
 * without checking that the files exist, and FindBank tries them in turn until one opens; that
 * bank and its path then stay in the two globals.
 */
#include "Engine/Samples/EngineGMBank.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine/EngineUtils.h"
#include "Engine/Samples/EngineInstrumentBank.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"

namespace EngineUtils {

std::string BankPath;
std::unique_ptr<TEngineInstrumentBank> GlobalInstrumentBank;

std::vector<std::string> BankCandidates(const std::string& UserBank, const std::string& DataFolder,
                                        const std::string& SystemBank) {
  std::vector<std::string> list;
  const auto inFolder = [&list](const std::string& Folder) {
    const std::string folder = CorrectFilePath(Folder);
    list.push_back(folder + "GM.DLS");
    list.push_back(folder + "GM.SF2");
  };
  const std::string user = KavoUtils::Trim(UserBank);
  if (!user.empty()) {
    std::error_code error;
    // This overload does not throw; a path that cannot be examined counts as no folder and is
    // listed as a file.
    if (std::filesystem::is_directory(user, error)) inFolder(user);
    else list.push_back(user);
  }
  if (!KavoUtils::Trim(DataFolder).empty()) inFolder(DataFolder);
  inFolder(ApplicationDirectory());
  if (!KavoUtils::Trim(SystemBank).empty()) list.push_back(SystemBank);
  return list;
}

bool FindBank(const std::vector<std::string>& Candidates) {
  AddLog("Searching and loading default MIDI soundfount bank...");
  // Cleared before the search, so a failed one leaves no earlier bank behind.
  GlobalInstrumentBank.reset();
  BankPath.clear();
  for (const std::string& path : Candidates) {
    if (!KavoUtils::FileExists(path)) continue;
    TKavoFileStream stream(path);
    // A fresh object for each try keeps a failed Open from affecting the next.
    auto bank = std::make_unique<TEngineInstrumentBank>();
    if (!bank->Open(stream)) {
      AddLog("Not a usable sound bank: " + path);
      continue;
    }
    AddLog("Sound bank: " + path);
    BankPath = path;
    GlobalInstrumentBank = std::move(bank);
    return true;
  }
  return false;
}

}  // namespace EngineUtils
