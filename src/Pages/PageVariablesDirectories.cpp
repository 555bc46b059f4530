// The program settings of the song variables page: the browsers' start folders (sub-page 0) and
// the plug-in search folders (sub-page 1), kept in "config.ini" section "directories"; and the
// background plug-in scan started (from sub-page 1, or at a first start), followed and collected.

#include <algorithm>
#include <filesystem>

#include "Dialogs/DialogPluginList.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsSettings.h"
#include "Internal/State/GlobalsState.h"
#include "Internal/State/INI.h"
#include "SDL/Logger.h"
#include "Pages/PageVariables.h"
#include "Pages/PageVariablesParts.h"

namespace PageVariables {

namespace {

// Ties the page's folder edits to the path strings in Globals and drives the plug-in scan from the
// same page. An edit writes its global at once through PageVariablesDirectoriesProc, while the ini
// section is read by LoadPageVariables and written by SavePageVariables, so typing a path does not
// by itself store it. A scan begins from the button or at a first start.
// PageVariablesPollPluginScan must then be called again and again: it refreshes the progress line
// while the scan runs and, once the result is in, writes the cache, lists the rejected files and
// announces the totals.
struct TVariablesDirectoryKey {
  const char* Key;
  std::string* Global;
};
// The table holds addresses, not copies, so loading and saving act on whatever the globals hold at
// that moment. The key strings are the names in the ini file; renaming one would orphan the value
// already stored under it. "gmbank" is loaded and saved like the rest although
// VariablesDirectoryEdits has no edit for it.
const std::array<TVariablesDirectoryKey, 7> VariablesDirectoryKeys{{{"modules", &Globals::ModulesPath},
                                                  {"samples", &Globals::SamplesPath},
                                                  {"instruments", &Globals::InstrumentsPath},
                                                  {"vst2", &Globals::VST2Path},
                                                  {"vst3", &Globals::VST3Path},
                                                  {"clap", &Globals::CLAPPath},
                                                  {"gmbank", &Globals::GMBankPath}}};
constexpr char VariablesDirectorySection[] = "directories";

// Each folder edit and the global it writes.
std::array<std::pair<TCustomEdit*, std::string*>, 6> VariablesDirectoryEdits() {
  // Built anew on each call because the edit pointers are assigned only when the sub-pages are
  // created; a constant table would keep the values they had before that.
  return {{{PageVariablesModuleEdit, &Globals::ModulesPath},
           {PageVariablesSampleEdit, &Globals::SamplesPath},
           {PageVariablesInstrumentEdit, &Globals::InstrumentsPath},
           {PageVariablesVST2Edit, &Globals::VST2Path},
           {PageVariablesVST3Edit, &Globals::VST3Path},
           {PageVariablesCLAPEdit, &Globals::CLAPPath}}};
}

}  // namespace

void LoadPageVariables() {
  const TINI ini(Globals::ConfigFileName());
  // The present path goes in as the fallback, so a key the file lacks leaves its global as it was.
  for (const TVariablesDirectoryKey& key : VariablesDirectoryKeys)
    *key.Global = ini.ReadString(VariablesDirectorySection, key.Key, *key.Global);
}

void SavePageVariables() {
  TINI ini(Globals::ConfigFileName());
  // With AutoSave off, the keys go to the file together in the one explicit SaveToFile, which
  // therefore has to come after the loop.
  ini.AutoSave = false;
  for (const TVariablesDirectoryKey& key : VariablesDirectoryKeys)
    ini.WriteString(VariablesDirectorySection, key.Key, *key.Global);
  ini.SaveToFile();
}

void CreatePageVariablesStartFolders() {
  VariablesCreateOnSubPage(0);
  PageVariablesModuleEdit = VariablesMake.Edit(13, 43, 65);
  PageVariablesSampleEdit = VariablesMake.Edit(13, 44, 65);
  PageVariablesInstrumentEdit = VariablesMake.Edit(13, 45, 65);
  PageVariablesSaveAllPerferencesButton = VariablesMake.Button(27, 47, 23, "Save all Preferences", 2);
}

void CreatePageVariablesPluginFolders() {
  // Sub-page 1 is shared with CreatePageVariablesTempoLimits, which takes rows 13 to 19. This half
  // starts at row 21 and has to stay below those.
  VariablesCreateOnSubPage(1);
  VariablesMake.Label(31, 21, 0, "Plugin Directories", 3);
  VariablesMake.Box(10, 22, 65, 5, bsThinSunken);
  VariablesMake.Label(6, 23, 0, "VST2");
  VariablesMake.Label(6, 24, 0, "VST3");
  VariablesMake.Label(6, 25, 0, "CLAP");
  PageVariablesVST2Edit = VariablesMake.Edit(11, 23, 63);
  PageVariablesVST3Edit = VariablesMake.Edit(11, 24, 63);
  PageVariablesCLAPEdit = VariablesMake.Edit(11, 25, 63);
  VariablesMake.Label(5, 28, 0, "More than one directory in a line is kept apart by a semicolon");
  PageVariablesPluginCountText = VariablesMake.Label(5, 29, 0, "", 1);
  PageVariablesPluginScanButton = VariablesMake.Button(16, 31, 23, "Scan Plugins", 5);
  PageVariablesPluginListButton = VariablesMake.Button(41, 31, 23, "Plugin List", 6);
  VariablesMake.Label(5, 34, 0, "Files the last scan left out", 3);
  PageVariablesPluginRejectedListBox = VariablesMake.ListBox(5, 35, 70, 10);
}

void ReinitPageVariablesStartFolders() {
  VariablesSetEditText(PageVariablesModuleEdit, Globals::ModulesPath);
  VariablesSetEditText(PageVariablesSampleEdit, Globals::SamplesPath);
  VariablesSetEditText(PageVariablesInstrumentEdit, Globals::InstrumentsPath);
}

void ReinitPageVariablesPluginFolders() {
  VariablesSetEditText(PageVariablesVST2Edit, Globals::VST2Path);
  VariablesSetEditText(PageVariablesVST3Edit, Globals::VST3Path);
  VariablesSetEditText(PageVariablesCLAPEdit, Globals::CLAPPath);
  // The count line is refreshed along with the paths, but the list of rejected files is not: in
  // this file only a finished scan fills it.
  UpdatePageVariablesPluginCount();
}

void UpdatePageVariablesPluginCount() {
  // A first-start scan and its polling can come here while the label does not exist yet; there is
  // then nothing to write to.
  if (PageVariablesPluginCountText == nullptr) return;
  std::string line;
  if (PluginScanIsRunning()) {
    // The index passes the last file once it is scanned, while the scan still writes its list.
    const int32_t total = PluginScanProgressTotal();
    // A total of 0 means the files are not counted yet. After that the index counts from 0, hence
    // the + 1: index 0 of 12 reads "Scanning 1 of 12", and index 12, past the last file, is held
    // at "12 of 12" instead of 13.
    line = total <= 0 ? "Looking through the directories..."
                      : "Scanning " + std::to_string(std::min(PluginScanProgressIndex() + 1, total)) + " of " +
                            std::to_string(total) + "...";
  } else if (PluginScanner && PluginScanner->Count > 0) {
    // Reached only when no scan is running, so the scanner's list is not counted while the scan
    // may still be writing it.
    line = "Found: " + std::to_string(PluginScanner->CountOfFormat(PluginScanFormatVST2)) + " VST2, " +
           std::to_string(PluginScanner->CountOfFormat(PluginScanFormatVST3)) + " VST3, " +
           std::to_string(PluginScanner->CountOfFormat(PluginScanFormatCLAP)) + " CLAP";
  } else {
    line = "Nothing found yet";
  }
  PageVariablesPluginCountText->Caption = line;
}

void PageVariablesScanPlugins() {
  if (!PluginScanner) return;
  if (PluginScanIsRunning()) {
    Globals::ShowFlash("The scan is still running", 1000);
    return;
  }
  // False means that no scan was begun, so neither the count line nor the message may claim one.
  if (!PluginScanStart(Globals::VST2Path, Globals::VST3Path, Globals::CLAPPath)) return;
  UpdatePageVariablesPluginCount();
  Globals::ShowFlash("Scanning the plugin directories", 1000);
  Globals::DoRedraw = true;
}

void PageVariablesScanOnFirstStart() {
  // Scans by itself only with a scanner, a known identifying program and no scan under way.
  if (!PluginScanner || TPluginScanner::IdentifyProgram.empty() || PluginScanIsRunning()) return;
  std::error_code error;
  // The cache file marks that a scan was done before. The error_code overload does not throw: a
  // missing file gives false with a clear error and goes on to the scan, while a path that cannot
  // be examined sets the error and counts as "do not scan".
  if (std::filesystem::exists(PluginScanCacheFile(Globals::ApplicationDataPath), error) || error) return;
  if (PluginScanStart(Globals::VST2Path, Globals::VST3Path, Globals::CLAPPath)) UpdatePageVariablesPluginCount();
}

namespace {

// The files the scan left out go to the page's list (name and why) and to the log (full path).
void PageVariablesShowRejectedPlugins() {
  std::vector<std::string> lines;
  for (const TPluginScanRejection& rejected : PluginScanner->Rejected) {
    // Keeps what follows the last slash: "/plugins/synth.clap" has its last slash at 8, so the
    // line begins with "synth.clap". A path without a slash is shown whole.
    const size_t cut = rejected.Path.find_last_of('/');
    lines.push_back((cut == std::string::npos ? rejected.Path : rejected.Path.substr(cut + 1)) + ": " +
                    rejected.Reason);
    if (Logger::Log) Logger::Log->LogWarning("Left out " + rejected.Path + ": " + rejected.Reason, "Plugin scan");
  }
  // Tested after the loop so that the log gets its entries even when the page has not been built.
  if (PageVariablesPluginRejectedListBox == nullptr) return;
  PageVariablesPluginRejectedListBox->Items = std::move(lines);
  // Both indexes go back to the first line, since the old ones could lie past the end of a shorter
  // new list.
  PageVariablesPluginRejectedListBox->TopIndex = PageVariablesPluginRejectedListBox->ItemIndex = 0;
}

}  // namespace

void PageVariablesPollPluginScan() {
  // The finished scan is asked for first; only when there is no result to collect does the second
  // branch refresh the progress line.
  if (PluginScanPoll()) {
    if (PluginScanner) {
      // The list is kept for the next start; a failed write only costs a scan then.
      PluginScanner->SaveCacheFile(PluginScanCacheFile(Globals::ApplicationDataPath));
      PageVariablesShowRejectedPlugins();
      const size_t rejected = PluginScanner->Rejected.size();
      // With 12 plug-ins and 2 rejections this reads "12 plugins found, 2 files left out"; without
      // rejections the second half is dropped.
      Globals::ShowFlash(std::to_string(PluginScanner->Count) + " plugins found" +
                             (rejected ? ", " + std::to_string(rejected) + " files left out" : std::string()),
                         1000);
    }
    UpdatePageVariablesPluginCount();
    Globals::DoRedraw = true;
  } else if (PluginScanIsRunning()) {
    UpdatePageVariablesPluginCount();
    Globals::DoRedraw = true;
  }
}

bool PageVariablesDirectoriesProc(TCustomControl* Control) {
  // The text is taken over as typed, with no check that the folder exists, and the next scan
  // started uses it.
  for (auto [edit, global] : VariablesDirectoryEdits())
    if (Control == edit) {
      *global = edit->Text;
      Globals::DoRedraw = true;
      return true;
    }
  if (Control == PageVariablesSaveAllPerferencesButton) {
    SavePageVariables();
    return true;
  }
  if (Control == PageVariablesPluginScanButton) {
    PageVariablesScanPlugins();
    return true;
  }
  if (Control == PageVariablesPluginListButton) {
    DialogPluginList::ShowDialogPluginList();
    return true;
  }
  return false;
}

}  // namespace PageVariables
