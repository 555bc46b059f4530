// kavo-test-link: adplug
// The corpus songs of the directly translated AdLib trackers (BMF in and out of the XAD
// container, Reality AdLib Tracker) played by our FM driver beside libadplug's players of the
// same files: nearly every onset of either player must find one of the other on the same voice,
// block and F-number within 5 ms (the players tick at different rates, so the same instant falls
// on different grids; the onsets come out within a fraction of a millisecond).

#include <gtest/gtest.h>

#include <adplug/bmf.h>
#include <adplug/rad2.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>

#include "OPL3OnsetsVersusAdplug.h"
#include "TestSupport.h"

using namespace adplugonsets;
using namespace kavotest;

namespace {

struct TCase {
  const char* File;
  std::function<std::vector<TOnset>(const std::string&, double, double&)> Peer;
  double Window;  // seconds
  // The peer's RAD player puts the nine channels of a version 1 song on the second voices of the
  // OPL3 voice pairs; we play channel c on voice c. The same sound: only the voice differs.
  bool SecondVoices = false;
};

constexpr std::array<int32_t, 9> RADSecondVoices{3, 4, 5, 12, 13, 14, 15, 16, 17};

TEST(LoadAdlibTrackersVersusAdplug, OnsetsMatchThePeerPlayers) {
  KAVO_REQUIRE_CORPUS();
  const TCase cases[] = {
      {"bmf1_2.xad", PeerOnsets<CxadbmfPlayer>, 0.005},
      {"bmf1_1.bmf", PeerOnsets<CxadbmfPlayer>, 0.005},
      {"ALLOYRUN.RAD", PeerOnsets<Crad2Player>, 0.005, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string path = (CorpusDir() / "adlib" / c.File).string();
    double played = 0;
    std::vector<TOnset> peer = c.Peer(path, 60.0, played);
    if (c.SecondVoices)
      for (TOnset& o : peer)
        o.Voice = int32_t(std::find(RADSecondVoices.begin(), RADSecondVoices.end(), o.Voice) - RADSecondVoices.begin());
    const std::vector<TOnset> ours = OurOnsets(path, played + 1);
    ASSERT_GT(peer.size(), 20u);
    const double until = played - 1;
    const double peerPaired = PairedShare(peer, ours, c.Window, until);
    const double oursPaired = PairedShare(ours, peer, c.Window, until);
    // Measured: 0.998 (bmf1_2.xad) and 1.000 (bmf1_1.bmf, ALLOYRUN.RAD) both ways over 60 s.
    EXPECT_GE(peerPaired, 0.95) << peer.size() << " peer onsets, " << ours.size() << " ours";
    EXPECT_GE(oursPaired, 0.95) << peer.size() << " peer onsets, " << ours.size() << " ours";
  }
}

}  // namespace
