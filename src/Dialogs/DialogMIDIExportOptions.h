#pragma once
// The MIDI export's timing resolution (pulses per quarter note), kept for the run; the dialog that
// chooses it sets it again from the song's type each time it opens.

#include <array>
#include <cstdint>

namespace DialogMIDIExportOptions {

inline constexpr std::array<int32_t, 7> PPQNValues = {24, 48, 96, 192, 384, 768, 960};
inline int32_t MIDIExportPPQN = 384;

void InitDialogMIDIExportOptions();
void DoneDialogMIDIExportOptions();
// The position of Value in PPQNValues; 4 (384) when it is not there.
int32_t PPQNToIndex(int32_t Value);

}  // namespace DialogMIDIExportOptions
