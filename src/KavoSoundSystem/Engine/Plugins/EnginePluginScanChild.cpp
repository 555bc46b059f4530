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

#include "Platform/SpawnedProcess.h"
#include "Engine/Plugins/EngineCLAPHost.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/Plugins/EnginePluginVST3.h"
#include "KavoUtils/KavoUtils.h"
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

// The result, with why the file holds no plug-in when Why is set.
void ScanChildWriteResult(TTarnItemObject& Root, const std::string& Why, const std::string& ResultFile) {
  if (!Why.empty()) Root.Add("why", std::make_unique<TTarnItemString>(Why));
  const std::string text = TTarn::Stringify(&Root);
  if (text.empty()) return;
  const int file = ::open(ResultFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) return;
  const ssize_t written = ::write(file, text.data(), text.size());
  (void)written;
  ::close(file);
}

}  // namespace

std::string TPluginScanner::IdentifyOne(int32_t Index, TPluginScanItems& Results) {
  Results.clear();
  if (Index < 0 || Index >= Count || IdentifyProgram.empty()) return "no identification program";
  const TPluginScanItem& walked = Items[static_cast<size_t>(Index)];
  const std::string folder = Platform::MakePrivateTempFolder("qxtscan");
  if (folder.empty()) return "no temporary folder for the identification";
  const std::string resultFile = folder + "/result.json";
  std::string text;
  bool answered = false;
  bool started = false;
  try {
    Platform::TSpawnedProcess child;
    started = child.Start(IdentifyProgram, {"--scanplugin", walked.Path, resultFile});
    if (started) {
      for (int32_t poll = 0; poll < IdentifyPolls && !answered && !Cancelled.load(); ++poll) {
        answered = !child.Running();
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      child.Terminate();
    }
    text = ScanChildReadResult(resultFile);
  } catch (...) {
  }
  std::error_code error;
  std::filesystem::remove_all(folder, error);
  if (!started) return "the identification program could not be started";
  if (Cancelled.load() && !answered) return "the scan was stopped";
  if (!answered) return "no answer within " + std::to_string(IdentifyPolls / 100) + " seconds";
  // A child that ends without its result went down with the plug-in.
  if (text.empty()) return "it ended the identification (it crashed)";

  std::unique_ptr<TTarnItem> root;
  try {
    root = TTarn::Parse(text, ModeFlag(Comments));
  } catch (...) {
    return "the identification answered nonsense";
  }
  if (!root || root->ItemType() != TTarnItemType::Object_) return "the identification answered nonsense";
  const auto& object = *static_cast<TTarnItemObject*>(root.get());
  const TTarnItem* plugins = object.GetProperty("plugins");
  if (!plugins || plugins->ItemType() != TTarnItemType::Array_) return "the identification answered nonsense";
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
  if (!Results.empty()) return std::string();
  // The child's own account (at most a line of text), else the plain fact.
  std::string why = KavoUtils::Trim(TTarn::GetString(object.GetProperty("why"), ""));
  // The loader names the file first; the rejection names it already.
  const std::string named = walked.Path + ": ";
  if (why.rfind(named, 0) == 0) why.erase(0, named.size());
  if (why.size() > 300) why.resize(300);
  return why.empty() ? "no plug-in in the file" : why;
}

void TPluginScanner::IdentifyAll() {
  ProgressTotal = Count;
  ProgressIndex = 0;
  Rejected.clear();
  TPluginScanItems identified;
  TPluginScanItems results;
  for (int32_t j = 0; j < Count && !Cancelled.load(); ++j) {
    ProgressIndex = j;
    const std::string why = IdentifyOne(j, results);
    if (results.empty() && !Cancelled.load()) Rejected.push_back({Items[static_cast<size_t>(j)].Path, why});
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
  std::string why;  // why the file holds no plug-in
  try {
    if (KavoUtils::UpperCase(KavoUtils::ExtractFileExt(ScanChildStripSlashes(path))) == ".CLAP") {
      const TEngineCLAPHost::TPluginClasses classes = TEngineCLAPHost::Scan(path);
      if (classes.empty())
        why = TEnginePluginExternal::DiagnoseOpenFailure(path, {"clap_entry"}, "the file lists no plug-in");
      for (size_t i = 0; i < classes.size(); ++i) {
        const TEngineCLAPHost::TPluginClass& item = classes[i];
        const bool instrument = std::any_of(item.Features.begin(), item.Features.end(), [](const std::string& Feature) {
          return KavoUtils::LowerCase(KavoUtils::Trim(Feature)) == "instrument";
        });
        ScanChildAddEntry(*plugins, instrument ? 2 : 1, static_cast<int32_t>(i), item.Name, item.ID, item.Vendor,
                          item.Version);
      }
      ScanChildWriteResult(root, why, resultFile);
      return 0;
    }
    if (KavoUtils::UpperCase(KavoUtils::ExtractFileExt(ScanChildStripSlashes(path))) == ".VST3") {
      const std::string library = VST3LibraryOfBundle(path);
      const TEngineVST3Host::TPluginClasses classes = TEngineVST3Host::Scan(library);
      if (classes.empty())
        why = TEnginePluginExternal::DiagnoseOpenFailure(library, {"GetPluginFactory"}, "the file lists no plug-in");
      for (size_t i = 0; i < classes.size(); ++i) {
        const TEngineVST3Host::TPluginClass& item = classes[i];
        ScanChildAddEntry(*plugins, VST3ClassIsInstrument(item) ? 2 : 1, static_cast<int32_t>(i), item.Name,
                          EngineVST3Host::VST3ClassIdent(item.ClassID), item.Vendor, item.Version);
      }
      ScanChildWriteResult(root, why, resultFile);
      return 0;
    }
    // VST2 (and QXP).
    auto slot = std::make_unique<TEnginePlugin>();
    if (slot->Init(path) && slot->Active)
      ScanChildAddEntry(*plugins, slot->IsInstrument ? 2 : 1, 0, slot->Name, slot->ExternalIdent(),
                        slot->ExternalVendor(), slot->ExternalVersion());
    else
      why = slot->OpenFailure.empty() ? "the plug-in refused to open" : slot->OpenFailure;
    slot.reset();
  } catch (...) {
    why = "the plug-in threw something back while it was opened";
  }
  ScanChildWriteResult(root, why, resultFile);
  return 0;
}
