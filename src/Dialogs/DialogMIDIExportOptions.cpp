/*
 * Lets the user pick the MIDI export resolution from PPQNValues through the shared choice dialog,
 * which also confirms or drops the export.
 */
#include "Dialogs/DialogMIDIExportOptions.h"

#include "Dialogs/DialogExportShared.h"
#include "Dialogs/DialogTables.h"
#include "Internal/State/Globals.h"

namespace DialogMIDIExportOptions {

void InitDialogMIDIExportOptions() { MIDIExportPPQN = 384; }

void DoneDialogMIDIExportOptions() {}

int32_t PPQNToIndex(int32_t Value) { return DialogTables::IndexOf(PPQNValues, Value, 4); }

void ShowDialogMIDIExportOptions() {
  // The default depends on the type of the loaded song and replaces an earlier choice; without a
  // song it is 96, row 2.
  const bool native = Globals::Track && (Globals::Track->TrackType == ettMT2 || Globals::Track->TrackType == ettQXT);
  MIDIExportPPQN = native ? 384 : 96;
  const DialogExportShared::TChoiceDialogLayout layout{20, 20, 40, 13, "Export to MIDI", 33, 22, "PPQN", 23, 25,
                                                       29, 24, 13,    29, 28};
  std::vector<std::string> captions;
  for (const int32_t value : PPQNValues) captions.push_back(std::to_string(value));
  // The shared dialog reports only rows that have a caption, so Index stays within PPQNValues.
  DialogExportShared::ShowChoiceDialog(layout, std::move(captions), PPQNToIndex(MIDIExportPPQN),
                                       [](int32_t Index) { MIDIExportPPQN = PPQNValues[size_t(Index)]; });
}

}  // namespace DialogMIDIExportOptions
