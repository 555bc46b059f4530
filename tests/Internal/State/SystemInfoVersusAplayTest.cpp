// The native mode's device table against ALSA's own lister: "aplay -L" prints every playback PCM
// of the system's configuration, its name on one line and its description on the indented lines
// below. The table must offer the same devices in the same order, named by their descriptions,
// with the system's default first.

#include <gtest/gtest.h>

#include <sstream>

#include "KavoUtils/KavoUtils.h"
#include "Platform/MidiTransportAlsa.h"
#include "Platform/PcmBackendAlsa.h"
#include "Internal/State/SystemInfo.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace systemInfoVersusAplayTestUnit {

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

  // The table puts the system's default first, listed by aplay or not (then named by its ALSA
  // name), and leaves out ALSA's "null" PCM, which does not keep time.
  std::vector<TListed> want = {{"default", {}}};
  for (const TListed& entry : listed) {
    if (entry.name == "default") {
      want.front() = entry;
    } else if (entry.name != "null") {
      want.push_back(entry);
    }
  }

  Platform::TPcmBackendAlsa output;  // the machine's own ALSA configuration and sequencer
  Platform::TMidiTransportAlsa midi;
  SystemInfo::CheckSystem(output, midi);
  ASSERT_EQ(SystemInfo::SoundModes.size(), 2u);
  const std::vector<TSoundDevice>& devices = SystemInfo::SoundModes[1].Devices;
  ASSERT_EQ(devices.size(), want.size()) << listing;
  for (size_t i = 0; i < want.size(); ++i) {
    const std::string name = want[i].description.empty() ? want[i].name : want[i].description;
    EXPECT_EQ(devices[i].Name, KavoUtils::Trim(name)) << want[i].name;
    EXPECT_EQ(devices[i].Index, static_cast<int32_t>(i));
  }
}

}  // namespace systemInfoVersusAplayTestUnit
