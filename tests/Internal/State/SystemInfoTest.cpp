// The sound-mode and MIDI device tables: what the output and the MIDI transport offer, in their
// order, with the placeholder device where the output has none.

#include "Internal/State/SystemInfo.h"

#include <gtest/gtest.h>

#include "Platform/MidiTransportMemory.h"
#include "Platform/PcmBackendNull.h"

// Own scope: the test executables compile their files in batches.
namespace systemInfoTestUnit {

namespace {

// An output that lists the devices a test gives it.
class TListedOutput final : public Platform::TPcmBackendNull {
public:
  explicit TListedOutput(std::vector<Platform::TPcmDeviceInfo> Devices) : Devices(std::move(Devices)) {}
  std::vector<Platform::TPcmDeviceInfo> ListDevices() override { return Devices; }
  int32_t DefaultDevice() override { return Devices.empty() ? -1 : 0; }
  std::vector<Platform::TPcmDeviceInfo> Devices;
};

// The capability list every device must carry, written out: six rates, each with 8 and 16 bits,
// each with mono and stereo.
void ExpectCapabilityList(const TSoundDevice& Device) {
  const int32_t rates[] = {8000, 11025, 22050, 44100, 48000, 96000};
  ASSERT_EQ(Device.SampleRates.size(), 6u) << Device.Name;
  for (size_t r = 0; r < 6; ++r) {
    const TSoundSampleRate& rate = Device.SampleRates[r];
    EXPECT_EQ(rate.Rate, rates[r]);
    ASSERT_EQ(rate.Bits.size(), 2u);
    EXPECT_EQ(rate.Bits[0].Bits, 8);
    EXPECT_EQ(rate.Bits[1].Bits, 16);
    for (const TSoundBit& depth : rate.Bits) {
      ASSERT_EQ(depth.Channels.size(), 2u);
      EXPECT_EQ(depth.Channels[0].Channels, 1);
      EXPECT_EQ(depth.Channels[0].Name, "Mono");
      EXPECT_EQ(depth.Channels[1].Channels, 2);
      EXPECT_EQ(depth.Channels[1].Name, "Stereo");
    }
  }
}

bool IsZero(const TGUID& GUID) { return KavoGUIDTools::AreGUIDsEqual(GUID, TGUID{}); }

}  // namespace

TEST(SystemInfo, ListsTheModesDevicesAndMIDISourcesInOrder) {
  TListedOutput output({{"hw:0,0", " \tHDA Intel PCH \n", 48000, 2},
                        {"monitor", "Capture only", 44100, 0},  // no output channels: not an output
                        {"default", "", 44100, 2},
                        {"usb", "USB Audio", 44100, 2}});
  Platform::TMidiTransportMemory midi;
  midi.SetSources({{20 * 256, "Keystation"}, {24 * 256 + 1, " "}, {128 * 256, "Virtual Raw MIDI"}});
  midi.SetDestinations({{14 * 256, "Midi Through"}});
  SystemInfo::CheckSystem(output, midi);

  const TSoundModes& modes = SystemInfo::SoundModes;
  ASSERT_EQ(modes.size(), 2u);
  EXPECT_EQ(modes[0].Mode, 0);
  EXPECT_EQ(modes[0].Name, "None");
  ASSERT_EQ(modes[0].Devices.size(), 1u);
  EXPECT_EQ(modes[0].Devices[0].Index, 0);
  EXPECT_EQ(modes[0].Devices[0].Name, "Primary");
  ExpectCapabilityList(modes[0].Devices[0]);

  EXPECT_EQ(modes[1].Mode, 48);
  EXPECT_EQ(modes[1].Name, "ALSA");
  struct {
    int32_t index;
    const char* name;
  } const want[] = {{0, "HDA Intel PCH"}, {1, "Audio device 2"}, {2, "USB Audio"}};
  ASSERT_EQ(modes[1].Devices.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    const TSoundDevice& device = modes[1].Devices[i];
    EXPECT_EQ(device.Index, want[i].index);
    EXPECT_EQ(device.Name, want[i].name);
    EXPECT_TRUE(IsZero(device.GUID));
    ExpectCapabilityList(device);
  }

  // Sources only, with their identities; a blank name is named by its position.
  const TMIDIDevices& devices = SystemInfo::MIDIDevices;
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].ID, 20 * 256);
  EXPECT_EQ(devices[0].Name, "Keystation");
  EXPECT_EQ(devices[1].ID, 24 * 256 + 1);
  EXPECT_EQ(devices[1].Name, "MIDI input 1");
  EXPECT_EQ(devices[2].ID, 128 * 256);
  EXPECT_EQ(devices[2].Name, "Virtual Raw MIDI");
}

TEST(SystemInfo, AnOutputWithoutDevicesStillOffersTheNativeModeWithThePlaceholder) {
  TListedOutput output({});
  Platform::TMidiTransportMemory midi;
  // A second build replaces the tables of the first.
  SystemInfo::CheckSystem(output, midi);
  SystemInfo::CheckSystem(output, midi);
  ASSERT_EQ(SystemInfo::SoundModes.size(), 2u);
  const TSoundMode& native = SystemInfo::SoundModes[1];
  EXPECT_EQ(native.Mode, 48);
  ASSERT_EQ(native.Devices.size(), 1u);
  EXPECT_EQ(native.Devices[0].Name, "Primary");
  EXPECT_EQ(native.Devices[0].Index, 0);
  ExpectCapabilityList(native.Devices[0]);
  EXPECT_TRUE(SystemInfo::MIDIDevices.empty());
}

TEST(SystemInfo, FillersIgnoreAModeIndexOutsideTheTable) {
  TListedOutput output({{"hw", "Card", 44100, 2}});
  Platform::TMidiTransportMemory midi;
  SystemInfo::CheckSystem(output, midi);
  for (int32_t index : {-1, 2, 1000}) {
    SystemInfo::FillDevice(index);
    SystemInfo::FillSoundOutputDevices(index, output);
  }
  ASSERT_EQ(SystemInfo::SoundModes.size(), 2u);
  ASSERT_EQ(SystemInfo::SoundModes[1].Devices.size(), 1u);
  EXPECT_EQ(SystemInfo::SoundModes[1].Devices[0].Name, "Card");
}

}  // namespace systemInfoTestUnit
