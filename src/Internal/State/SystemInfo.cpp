/*
 * Fills the global tables of sound modes and MIDI devices from the backends passed in. CheckSystem
 * empties both, adds the mode without output and its placeholder device, then lets
 * CheckSystemDevices add the native mode and the MIDI sources. A mode has to be appended before
 * its devices are filled in, because the fill functions address it by its index in SoundModes.
 */
#include "Internal/State/SystemInfo.h"

#include "Engine/Devices/EngineMIDIInput.h"
#include "Engine/Devices/EngineSoundOutput.h"
#include "KavoUtils/KavoUtils.h"

namespace SystemInfo {

TSoundModes SoundModes;
TMIDIDevices MIDIDevices;
std::string MIDIDevicesMissing;

namespace {

// Every device offers the same choices: the platform converts what the hardware lacks.
std::vector<TSoundSampleRate> CapabilityList() {
  // Nests the full product of the offered values: 6 rates with 2 depths of 2 layouts each give 24
  // combinations per device.
  std::vector<TSoundSampleRate> rates;
  for (int32_t rate : Rates) {
    TSoundSampleRate entry{rate, {}};
    for (int32_t bits : OfferedBits) {
      TSoundBit depth{bits, {}};
      for (const TNumberName& layout : OfferedChannels) depth.Channels.push_back({layout.Number, std::string(layout.Name)});
      entry.Bits.push_back(std::move(depth));
    }
    rates.push_back(std::move(entry));
  }
  return rates;
}

// Also turns down the -1 that callers compute as size minus one when the table is empty.
bool ValidModeIndex(int32_t ModeIndex) {
  return ModeIndex >= 0 && static_cast<size_t>(ModeIndex) < SoundModes.size();
}

void AppendMode(int32_t Mode) {
  for (const TNumberName& entry : SoundModeNames) {
    if (entry.Number == Mode) SoundModes.push_back({Mode, std::string(entry.Name), {}});
  }
}

}  // namespace

void CheckSystem(Platform::TPcmBackend& Output, Platform::TMidiTransport& MIDI) {
  SoundModes.clear();
  MIDIDevices.clear();
  AppendMode(0);
  FillDevice(static_cast<int32_t>(SoundModes.size()) - 1);
  CheckSystemDevices(Output, MIDI);
}

// Appends to both tables without emptying them, so they have to be cleared beforehand, as
// CheckSystem does.
void CheckSystemDevices(Platform::TPcmBackend& Output, Platform::TMidiTransport& MIDI) {
  AppendMode(48);
  FillSoundOutputDevices(static_cast<int32_t>(SoundModes.size()) - 1, Output);
  DetectMIDIInputDevices(MIDI);
  for (const TMIDIInputDeviceInfo& source : EngineMIDIInput::MIDIInputDevices) {
    MIDIDevices.push_back({source.ID, source.Name});
  }
  // Cleared first, so an explanation from an earlier check does not outlive the sources found now.
  MIDIDevicesMissing.clear();
  if (MIDIDevices.empty())
    MIDIDevicesMissing = MIDI.LastError().empty() ? "no MIDI source is there (a keyboard, or a program that plays MIDI)"
                                                  : MIDI.LastError();
}

void FillDevice(int32_t ModeIndex) {
  if (!ValidModeIndex(ModeIndex)) return;
  SoundModes[static_cast<size_t>(ModeIndex)].Devices = {{0, "Primary", TGUID{}, CapabilityList()}};
}

void FillSoundOutputDevices(int32_t ModeIndex, Platform::TPcmBackend& Output) {
  if (!ValidModeIndex(ModeIndex)) return;
  // Always asked afresh: this is the one moment the program describes the machine, and a table
  // left from another backend would describe something else.
  DetectSoundOutputDevices(Output);
  const auto& table = EngineSoundOutput::SoundOutputDevices;
  // Without any detected device the mode still gets "Primary", so there is one entry to choose.
  if (table.empty()) {
    FillDevice(ModeIndex);
    return;
  }
  std::vector<TSoundDevice>& devices = SoundModes[static_cast<size_t>(ModeIndex)].Devices;
  devices.clear();
  for (size_t i = 0; i < table.size(); ++i) {
    // Index is the device's position in the detected table, not a hardware number.
    devices.push_back({static_cast<int32_t>(i), KavoUtils::Trim(table[i].Name), TGUID{}, CapabilityList()});
  }
}

}  // namespace SystemInfo
