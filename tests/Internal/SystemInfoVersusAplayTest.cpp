// The native mode's device table against ALSA's own lister: "aplay -L" prints every playback PCM
// of the system's configuration, its name on one line and its description on the indented lines
// below. The table must offer the same devices in the same order, named by their descriptions.

#include <gtest/gtest.h>

#include <sstream>

#include "KavoUtils.h"
#include "MidiTransportMemory.h"
#include "PcmBackendAlsa.h"
#include "SystemInfo.h"
#include "TestSupport.h"

TEST(SystemInfoVersusAplay, TheNativeModeListsThePlaybackDevicesAplayLists) {
  KAVO_REQUIRE_PROGRAM("aplay");
  std::string listing;
  ASSERT_EQ(kavotest::RunCommand("aplay -L 2>/dev/null", &listing), 0);

  struct TListed {
    std::string name;
    std::string description;
  };
  std::vector<TListed> listed;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (line[0] != ' ' && line[0] != '\t') {
      listed.push_back({line, {}});
    } else if (!listed.empty()) {
      std::string& description = listed.back().description;
      description += (description.empty() ? "" : " ") + KavoUtils::Trim(line);
    }
  }

  Platform::TPcmBackendAlsa output;
  Platform::TMidiTransportMemory midi;
  SystemInfo::CheckSystem(output, midi);
  ASSERT_EQ(SystemInfo::SoundModes.size(), 2u);
  const std::vector<TSoundDevice>& devices = SystemInfo::SoundModes[1].Devices;
  if (listed.empty()) {
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].Name, "Primary");
    return;
  }
  ASSERT_EQ(devices.size(), listed.size()) << listing;
  for (size_t i = 0; i < listed.size(); ++i) {
    const std::string want = listed[i].description.empty() ? listed[i].name : listed[i].description;
    EXPECT_EQ(devices[i].Name, KavoUtils::Trim(want)) << listed[i].name;
    EXPECT_EQ(devices[i].Index, static_cast<int32_t>(i));
  }
}
