#pragma once
// What the machine offers, described once at start-up for the settings and system information
// pages: the sound modes with their output devices and, per device, the sample rates, bit depths
// and channel layouts to choose from; and the MIDI input devices.

#include <array>
#include <cstdint>
#include <string_view>
#include <string>
#include <vector>

#include "KavoUtils/KavoGUIDTools.h"
#include "Platform/MidiTransport.h"
#include "Platform/PcmBackend.h"

struct TSoundChannel {
  int32_t Channels = 0;
  std::string Name;
};

struct TSoundBit {
  int32_t Bits = 0;
  std::vector<TSoundChannel> Channels;
};

struct TSoundSampleRate {
  int32_t Rate = 0;
  std::vector<TSoundBit> Bits;
};

struct TSoundDevice {
  int32_t Index = 0;
  std::string Name;
  TGUID GUID{};
  std::vector<TSoundSampleRate> SampleRates;
};

struct TSoundMode {
  int32_t Mode = 0;
  std::string Name;
  std::vector<TSoundDevice> Devices;
};
using TSoundModes = std::vector<TSoundMode>;

struct TMIDIDevice {
  int32_t ID = 0;
  std::string Name;
};
using TMIDIDevices = std::vector<TMIDIDevice>;

namespace SystemInfo {

struct TNumberName {
  int32_t Number;
  std::string_view Name;
};
// The sound modes this platform offers, in table order; 48 is the native output.
inline constexpr std::array<TNumberName, 2> SoundModeNames = {{{0, "None"}, {48, "ALSA"}}};

// The rates every device offers, then per rate these depths, per depth these layouts.
inline constexpr std::array<int32_t, 6> Rates = {8000, 11025, 22050, 44100, 48000, 96000};
inline constexpr std::array<int32_t, 2> OfferedBits = {8, 16};
inline constexpr std::array<TNumberName, 2> OfferedChannels = {{{1, "Mono"}, {2, "Stereo"}}};

extern TSoundModes SoundModes;
extern TMIDIDevices MIDIDevices;
// Why MIDIDevices is empty (no sequencer, no source yet); empty when it lists sources.
extern std::string MIDIDevicesMissing;

// Builds both tables from the given output and MIDI transport (the program's come from its
// platform: ALSA's PCM devices and sequencer ports).
void CheckSystem(Platform::TPcmBackend& Output, Platform::TMidiTransport& MIDI);
// The native mode and the MIDI input devices.
void CheckSystemDevices(Platform::TPcmBackend& Output, Platform::TMidiTransport& MIDI);
// The mode at ModeIndex gets exactly the placeholder device "Primary".
void FillDevice(int32_t ModeIndex);
// The mode at ModeIndex gets the native output devices, or the placeholder when there are none.
void FillSoundOutputDevices(int32_t ModeIndex, Platform::TPcmBackend& Output);

}  // namespace SystemInfo
