#include "DialogMIDIExportOptions.h"

#include <algorithm>

namespace DialogMIDIExportOptions {

void InitDialogMIDIExportOptions() { MIDIExportPPQN = 384; }

void DoneDialogMIDIExportOptions() {}

int32_t PPQNToIndex(int32_t Value) {
  const auto at = std::find(PPQNValues.begin(), PPQNValues.end(), Value);
  return at == PPQNValues.end() ? 4 : int32_t(at - PPQNValues.begin());
}

}  // namespace DialogMIDIExportOptions
