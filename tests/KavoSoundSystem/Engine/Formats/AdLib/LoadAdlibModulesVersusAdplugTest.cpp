// kavo-test-link: adplug
// The AdLib module importers' songs played by our FM driver beside libadplug's players of the same
// files: each voice's key-ons, timed in seconds with the block and F-number they key on with, must
// pair up within one tick.

#include <gtest/gtest.h>

#include <adplug/amd.h>
#include <adplug/cff.h>
#include <adplug/dfm.h>
#include <adplug/dmo.h>
#include <adplug/dtm.h>
#include <adplug/fmc.h>
#include <adplug/fprovide.h>
#include <adplug/opl.h>
#include <adplug/sa2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Playback/EngineTrack.h"
#include "OPL3OnsetsVersusAdplug.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadAdlibModulesVersusAdplugTestUnit {

using namespace kavotest;

namespace {

using adplugonsets::TOnset;

using TPeer = std::vector<TOnset> (*)(const std::string&, double, double&);

struct TSong {
  const char* File;
  TPeer Peer;
  double Tick;                  // seconds, the longer of the two players' ticks
  int32_t PeerVoiceOffset = 0;  // the peer's voice of our voice 0
  double TimeScale = 1.0;       // our seconds per peer second
  bool SamePitch = true;        // false: voices and times only
};

const TSong Songs[] = {
    // libadplug plays SAT version 1 channel c on chip voice c + 1 (the nine voices are alike, so
    // the song sounds the same).
    {"TUBES.SAT", adplugonsets::PeerOnsets<Csa2Loader>, 0.02, 1},
    {"SCALES.SA2", adplugonsets::PeerOnsets<Csa2Loader>, 0.02},
    {"ADAGIO.DFM", adplugonsets::PeerOnsets<CdfmLoader>, 0.008},
    {"TU_BLESS.AMD", adplugonsets::PeerOnsets<CamdLoader>, 0.02},
    // DMO plays as an S3M song through the S3M loader and player: its key-ons come on the same
    // voices at the same times, but only about a quarter of them with the peer's block and
    // F-number (the pitch of AdLib notes in S3M songs is the S3M player's, not this importer's).
    {"fdance03.dmo", adplugonsets::PeerOnsets<CdmoLoader>, 2.5 / 141, 0, 1.0, false},
    {"DTM-TRK1.DTM", adplugonsets::PeerOnsets<CdtmLoader>, 1 / 18.2},
    // CFF plays at 127.5 BPM (51 ticks a second) here, at 50 Hz in libadplug.
    {"SAILOR.CFF", adplugonsets::PeerOnsets<CcffLoader>, 0.02, 0, (2.5 / 127.5) / (1 / 50.0)},
};

constexpr double Seconds = 20.0;

// The peer's onsets and ours pair up (same voice, block and F-number within one tick, each used
// once) both ways, until the peer's song ended (it stops there, ours plays on).
void ExpectSameOnsets(const std::string& file, const TSong& s) {
  double played = 0;
  std::vector<TOnset> peer = s.Peer(file, Seconds, played);
  std::vector<TOnset> ours = adplugonsets::OurOnsets(file, Seconds * s.TimeScale);
  for (TOnset& o : ours) o.Seconds /= s.TimeScale, o.Voice += s.PeerVoiceOffset;
  if (!s.SamePitch)
    for (auto* onsets : {&peer, &ours})
      for (TOnset& o : *onsets) o.Block = o.FNumber = 0;
  const double window = s.Tick * 1.01;
  size_t compared = 0;
  for (const TOnset& o : peer) compared += o.Seconds <= played - window ? 1 : 0;
  EXPECT_GT(compared, 20u);
  const double peerShare = adplugonsets::PairedShare(peer, ours, window, played - window);
  const double ourShare = adplugonsets::PairedShare(ours, peer, window, played - window);
  EXPECT_GE(peerShare, 0.97);
  EXPECT_GE(ourShare, 0.97);
}

TEST(LoadAdlibModulesVersusAdplug, NoteOnsetsMatchThePeerPlayers) {
  KAVO_REQUIRE_CORPUS();
  for (const TSong& s : Songs) {
    SCOPED_TRACE(s.File);
    ExpectSameOnsets((CorpusDir() / "adlib" / s.File).string(), s);
  }
}

// A two-channel FMC song built here (the corpus has none): notes on both channels, a speed change
// and a note off, one pattern played once.
TEST(LoadAdlibModulesVersusAdplug, FMCNoteOnsetsMatchThePeerPlayer) {
  std::vector<uint8_t> b(1820 + 2 * 192, 0);
  std::copy_n("FMC!", 4, b.begin());
  b[25] = 2;
  std::fill(b.begin() + 26, b.begin() + 26 + 256, 255);
  b[26] = 0;
  for (size_t i = 0; i < 32; ++i) {
    uint8_t* in = &b[284 + 48 * i];
    in[2] = in[14] = 15, in[3] = in[15] = 2, in[6] = in[18] = 63, in[8] = in[20] = 1;
  }
  const auto cell = [&](size_t channel, size_t row, uint8_t b0, uint8_t b1, uint8_t b2) {
    uint8_t* at = &b[1820 + (channel * 64 + row) * 3];
    at[0] = b0, at[1] = b1, at[2] = b2;
  };
  cell(0, 0, 40, 0x0F, 3);  // speed 3
  for (size_t row = 2; row < 64; row += 4) cell(0, row, uint8_t(30 + row / 4), 0x10, 0);
  for (size_t row = 1; row < 64; row += 6) cell(1, row, 50, 0x20, 0);
  cell(1, 20, 0x7F, 0, 0);
  TempDir dir;
  WriteFileBytes(dir / "built.fmc", b);
  ExpectSameOnsets((dir / "built.fmc").string(), {"built.fmc", adplugonsets::PeerOnsets<CfmcLoader>, 0.02});
}

}  // namespace

}  // namespace loadAdlibModulesVersusAdplugTestUnit
