#include "DialogMIDIExportOptions.h"

#include "DialogTables.h"

namespace DialogMIDIExportOptions {

void InitDialogMIDIExportOptions() { MIDIExportPPQN = 384; }

void DoneDialogMIDIExportOptions() {}

int32_t PPQNToIndex(int32_t Value) { return DialogTables::IndexOf(PPQNValues, Value, 4); }

}  // namespace DialogMIDIExportOptions
