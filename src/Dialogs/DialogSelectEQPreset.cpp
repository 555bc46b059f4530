/*
 * Collects equalizer presets from a folder's files into Presets and hands the chosen one's bytes
 * to ApplyEQPreset. Opening the dialog rereads and sorts the folder, then gives the names to a
 * modular list dialog that reports to SelectEQPresetDoIt. The index it gets counts in Presets, so
 * that list must not change while the dialog is open.
 */
#include "Dialogs/DialogSelectEQPreset.h"

#include <algorithm>
#include <cstring>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogModularOperator.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "KavoUtils/KavoStream.h"
#include "Platform/DirectorySearch.h"

namespace DialogSelectEQPreset {

namespace {

// Changes a to z and leaves other bytes as they are, whatever the locale.
std::string EQPresetUpper(std::string Text) {
  for (char& c : Text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return Text;
}

std::string EQPresetLower(std::string Text) {
  for (char& c : Text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return Text;
}

}  // namespace

void InitDialogSelectEQPreset() { Presets.clear(); }
void DoneDialogSelectEQPreset() { Presets.clear(); }

std::string EQPresetDirectory() {
  return Globals::CorrectFilePath(Globals::CorrectFilePath(Globals::ApplicationPath) + "EQPresets");
}

void ReadEQFile(const std::string& FileName, const std::string& PresetName) {
  if (Presets.size() >= size_t(MaxEQPresets)) return;
  // Marks where this file's presets begin, so the numbering below leaves those of earlier files
  // alone.
  const size_t start = Presets.size();
  TKavoFileStream file(FileName);
  char header[EQFHeaderSize];
  if (file.Read(header, EQFHeaderSize) != EQFHeaderSize ||
      std::memcmp(header, EQFSignature, sizeof EQFSignature - 1) != 0)
    return;
  while (Presets.size() < size_t(MaxEQPresets)) {
    char name[EQFNameSize];
    TEQPreset preset;
    // A record cut short ends the loop before it is added; complete records read before it stay.
    if (file.Read(name, EQFNameSize) != EQFNameSize ||
        file.Read(preset.Values.data(), EQFValueCount) != EQFValueCount)
      break;
    preset.Name = PresetName;
    Presets.push_back(preset);
  }
  // Numbered after the loop, when the count is known. A file cut to one preset by the limit of 256
  // gets no number.
  if (Presets.size() - start > 1)
    for (size_t i = start; i < Presets.size(); ++i) Presets[i].Name += " #" + std::to_string(i - start + 1);
}

void SortEQPresets() {
  std::stable_sort(Presets.begin(), Presets.end(), [](const TEQPreset& A, const TEQPreset& B) {
    // Numbers compare as text, so "Rock #10" comes before "Rock #2".
    const std::string a = EQPresetUpper(A.Name), b = EQPresetUpper(B.Name);
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char X, char Y) {
      return uint8_t(X) < uint8_t(Y);
    });
  });
}

void ReadEQPresets(const std::string& Folder) {
  Presets.clear();
  Platform::TDirectorySearch search;
  // A folder that cannot be opened leaves the list empty, which the dialog answers with a flash.
  if (search.Open(Folder) == 0) {
    Platform::TDirectoryEntry entry;
    // Only plain files: a pipe or a device named like a preset would block the read.
    while (Presets.size() < size_t(MaxEQPresets) && search.Next(entry)) {
      if (!entry.IsRegular || EQPresetLower(Globals::ExtractFileExt(entry.Name)) != ".eqf") continue;
      // Folder is joined to the name as it is, so it must already end with a separator.
      ReadEQFile(Folder + entry.Name, Globals::ChangeFileExt(entry.Name, ""));
    }
  }
  SortEQPresets();
}

void SelectEQPresetDoIt(int32_t Index) {
  if (Index >= 0 && size_t(Index) < Presets.size()) {
    const TEQPreset& preset = Presets[size_t(Index)];
    if (ApplyEQPreset) ApplyEQPreset(std::vector<uint8_t>(preset.Values.begin(), preset.Values.end()));
    Globals::ShowFlash("Preset: " + preset.Name, 1000);
  }
  Globals::DoRedraw = true;
}

void ShowDialogSelectEQPreset() {
  if (Dialog::DialogCount > 0) return;
  ReadEQPresets(EQPresetDirectory());
  if (Presets.empty()) {
    Globals::ShowFlash("No equalizer presets in the EQPresets folder", 1000);
    return;
  }
  std::vector<std::string> names;
  for (const TEQPreset& preset : Presets) names.push_back(preset.Name);
  DialogModularOperator::CreateModularListDialog("Select Equalizer Preset", names, 0, 18, SelectEQPresetDoIt);
}

}  // namespace DialogSelectEQPreset
