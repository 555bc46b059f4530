// Identification of plug-in files in a child process, both sides: the parent starts the program
// again with "--scanplugin PATH RESULTFILE", waits up to about 10 seconds and reads the JSON the
// child wrote; the child opens the file in a plug-in slot and writes what it found. A plug-in that
// crashes or hangs costs only its own entry.
//
// The result file lies in a folder that the parent makes for this one child and only this user may
// enter, and the child refuses to follow a link there, so no other user can plant or read results.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "SpawnedProcess.h"
#include "EngineCLAPHost.h"
#include "EnginePlugin.h"
#include "EnginePluginScanner.h"
#include "EnginePluginVST3.h"
#include "KavoUtils.h"
#include "Tarn.h"

std::string TPluginScanner::IdentifyProgram;

namespace {

std::string ScanChildReadResult(const std::string& FileName) {
  std::string text;
  FILE* file = std::fopen(FileName.c_str(), "rb");
  if (!file) return text;
  char buffer[4096];
  size_t got;
  // A result is a few hundred bytes; a child that writes megabytes is not believed.
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && text.size() < (1u << 20)) text.append(buffer, got);
  std::fclose(file);
  return text;
}

void ScanChildAddEntry(TTarnItemArray& Plugins, int32_t Kind, int32_t ClassIndex, const std::string& Name,
                       const std::string& Ident, const std::string& Vendor, const std::string& Version) {
  auto entry = std::make_unique<TTarnItemObject>();
  entry->Add("kind", std::make_unique<TTarnItemNumber>(Kind));
  entry->Add("classindex", std::make_unique<TTarnItemNumber>(ClassIndex));
  entry->Add("name", std::make_unique<TTarnItemString>(KavoUtils::Trim(Name)));
  entry->Add("ident", std::make_unique<TTarnItemString>(Ident));
  entry->Add("vendor", std::make_unique<TTarnItemString>(KavoUtils::Trim(Vendor)));
  entry->Add("version", std::make_unique<TTarnItemString>(KavoUtils::Trim(Version)));
  Plugins.Add(std::move(entry));
}

// A bundle folder may be named with a trailing slash.
std::string ScanChildStripSlashes(std::string Path) {
  while (Path.size() > 1 && Path.back() == '/') Path.pop_back();
  return Path;
}

void WriteScanChildResult(const TTarnItemObject& Root, const std::string& ResultFile) {
  const std::string text = TTarn::Stringify(&Root);
  if (text.empty()) return;
  const int file = ::open(ResultFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) return;
  const ssize_t written = ::write(file, text.data(), text.size());
  (void)written;
  ::close(file);
}

}  // namespace

void TPluginScanner::IdentifyOne(int32_t Index, TPluginScanItems& Results) {
  Results.clear();
  if (Index < 0 || Index >= Count || IdentifyProgram.empty()) return;
  const TPluginScanItem& walked = Items[static_cast<size_t>(Index)];
  const std::string folder = Platform::MakePrivateTempFolder("qxtscan");
  if (folder.empty()) return;
  const std::string resultFile = folder + "/result.json";
  std::string text;
  try {
    Platform::TSpawnedProcess child;
    if (child.Start(IdentifyProgram, {"--scanplugin", walked.Path, resultFile})) {
      for (int32_t poll = 0; poll < IdentifyPolls && child.Running() && !Cancelled.load(); ++poll)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      child.Terminate();
    }
    text = ScanChildReadResult(resultFile);
  } catch (...) {
  }
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  if (text.empty()) return;

  std::unique_ptr<TTarnItem> root;
  try {
    root = TTarn::Parse(text, ModeFlag(Comments));
  } catch (...) {
    return;
  }
  if (!root || root->ItemType() != TTarnItemType::Object_) return;
  const TTarnItem* plugins = static_cast<TTarnItemObject*>(root.get())->GetProperty("plugins");
  if (!plugins || plugins->ItemType() != TTarnItemType::Array_) return;
  const auto& list = *static_cast<const TTarnItemArray*>(plugins);
  for (int32_t i = 0; i < list.Count(); ++i) {
    const TTarnItem* element = list.GetValue(i);
    if (!element || element->ItemType() != TTarnItemType::Object_) continue;
    const auto& entry = *static_cast<const TTarnItemObject*>(element);
    const int64_t kind = TTarn::GetInt64(entry.GetProperty("kind"), 0);
    if (kind != 1 && kind != 2) continue;
    TPluginScanItem item = walked;
    item.Kind = static_cast<int32_t>(kind);
    item.ClassIndex = static_cast<int32_t>(TTarn::GetInt64(entry.GetProperty("classindex"), 0));
    item.Ident = KavoUtils::Trim(TTarn::GetString(entry.GetProperty("ident"), ""));
    item.Vendor = KavoUtils::Trim(TTarn::GetString(entry.GetProperty("vendor"), ""));
    item.Version = KavoUtils::Trim(TTarn::GetString(entry.GetProperty("version"), ""));
    const std::string name = KavoUtils::Trim(TTarn::GetString(entry.GetProperty("name"), ""));
    if (!name.empty()) item.Name = name;
    Results.push_back(std::move(item));
  }
}

void TPluginScanner::IdentifyAll() {
  ProgressTotal = Count;
  ProgressIndex = 0;
  TPluginScanItems identified;
  TPluginScanItems results;
  for (int32_t j = 0; j < Count && !Cancelled.load(); ++j) {
    ProgressIndex = j;
    IdentifyOne(j, results);
    for (TPluginScanItem& item : results) identified.push_back(std::move(item));
  }
  Items = std::move(identified);
  Count = static_cast<int32_t>(Items.size());
  ProgressIndex = ProgressTotal.load();
}

int PluginScanChildMain(const std::vector<std::string>& Arguments) {
  std::string path;
  std::string resultFile;
  for (size_t i = 1; i + 2 < Arguments.size(); ++i) {
    if (Arguments[i] == "--scanplugin") {
      path = Arguments[i + 1];
      resultFile = Arguments[i + 2];
      break;
    }
  }
  if (path.empty() || resultFile.empty()) return -1;
  TTarnItemObject root;
  auto* plugins = static_cast<TTarnItemArray*>(root.Add("plugins", std::make_unique<TTarnItemArray>()));
  try {
    if (KavoUtils::UpperCase(KavoUtils::ExtractFileExt(ScanChildStripSlashes(path))) == ".CLAP") {
      const TEngineCLAPHost::TPluginClasses classes = TEngineCLAPHost::Scan(path);
      for (size_t i = 0; i < classes.size(); ++i) {
        const TEngineCLAPHost::TPluginClass& item = classes[i];
        const bool instrument = std::any_of(item.Features.begin(), item.Features.end(), [](const std::string& Feature) {
          return KavoUtils::LowerCase(KavoUtils::Trim(Feature)) == "instrument";
        });
        ScanChildAddEntry(*plugins, instrument ? 2 : 1, static_cast<int32_t>(i), item.Name, item.ID, item.Vendor,
                          item.Version);
      }
      WriteScanChildResult(root, resultFile);
      return 0;
    }
    if (KavoUtils::UpperCase(KavoUtils::ExtractFileExt(ScanChildStripSlashes(path))) == ".VST3") {
      const TEngineVST3Host::TPluginClasses classes = TEngineVST3Host::Scan(VST3LibraryOfBundle(path));
      for (size_t i = 0; i < classes.size(); ++i) {
        const TEngineVST3Host::TPluginClass& item = classes[i];
        ScanChildAddEntry(*plugins, VST3ClassIsInstrument(item) ? 2 : 1, static_cast<int32_t>(i), item.Name,
                          EngineVST3Host::VST3ClassIdent(item.ClassID), item.Vendor, item.Version);
      }
      WriteScanChildResult(root, resultFile);
      return 0;
    }
    // VST2 (and QXP).
    auto slot = std::make_unique<TEnginePlugin>();
    if (slot->Init(path) && slot->Active)
      ScanChildAddEntry(*plugins, slot->IsInstrument ? 2 : 1, 0, slot->Name, slot->ExternalIdent(),
                        slot->ExternalVendor(), slot->ExternalVersion());
    slot.reset();
  } catch (...) {
  }
  WriteScanChildResult(root, resultFile);
  return 0;
}
