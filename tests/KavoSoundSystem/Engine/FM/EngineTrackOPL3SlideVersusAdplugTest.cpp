// kavo-test-link: adplug
// A volume slide on an FM (non-additive) voice of an AdLib tracker song beside libadplug's AMD
// player of the same built file: the player slides the modulator's volume with the carrier's,
// each held at its own end, so the levels written to both operators must follow the peer's.

#include <gtest/gtest.h>

#include <adplug/amd.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Playback/EngineTrack.h"
#include "OPL3StreamVersusAdplug.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackOPL3SlideVersusAdplugTestUnit {

using namespace adplugstream;
using namespace kavotest;

namespace {

// The levels an operator register of voice 0 takes in turn, repeats left out.
std::vector<int> LevelsOf(const std::vector<TTimedWrite>& writes, int reg) {
  std::vector<int> levels;
  for (const TTimedWrite& w : writes)
    if (w.Register == reg && (levels.empty() || levels.back() != (w.Value & 63))) levels.push_back(w.Value & 63);
  return levels;
}

// A version-16 AMD module: instrument 1 an FM voice with modulator level 16 and carrier level 32,
// one pattern whose channel 0 strikes C-4 on row 0 and slides the volume down by 2 on rows 1..10.
std::vector<uint8_t> SlidingAMD() {
  std::vector<uint8_t> b(1072, 0);
  // Modulator and carrier bytes interleaved as the file stores them: 0x20, 0x40, 0x60, 0x80,
  // waveform of the modulator, then of the carrier, then the connection byte (0: FM).
  const uint8_t registers[11] = {0x21, 16, 0xF0, 0x77, 0, 0x21, 32, 0xF0, 0x77, 0, 0};
  for (size_t k = 0; k < 11; ++k) b[48 + 23 + k] = registers[k];
  b[932] = 1;  // one order, pattern 0
  const std::string id = "MaDoKaN96";
  for (size_t k = 0; k < id.size(); ++k) b[1062 + k] = uint8_t(id[k]);
  b[1071] = 16;
  for (int row = 0; row < 64; ++row)
    for (int channel = 0; channel < 9; ++channel) {
      uint8_t parameter = 0, effect = 0, note = 0;
      if (channel == 0 && row == 0) note = 0x18, effect = 0x10;  // C octave 4, instrument 1
      if (channel == 0 && row >= 1 && row <= 10) effect = 0x09, parameter = 32;  // slide down 2
      b.insert(b.end(), {parameter, effect, note});
    }
  return b;
}

TEST(EngineTrackOPL3SlideVersusAdplug, VolumeSlideMovesTheFMModulatorLikeThePeer) {
  TempDir dir;
  const std::string path = (dir / "slide.amd").string();
  WriteFileBytes(path, SlidingAMD());
  // Within the pattern's first pass (64 rows of 6 ticks at 125 BPM last 7.68 s).
  const std::vector<TTimedWrite> peer = AdplugWritesOf<CamdLoader>(path, 7, false);
  auto song = std::make_unique<TEngineTrack>();
  ASSERT_TRUE(song->LoadFromFile(path));
  const std::vector<TTimedWrite> ours = PlayedWrites(*song, 7);
  for (const int reg : {0x40, 0x43}) {
    const std::vector<int> expected = LevelsOf(peer, reg);
    ASSERT_GT(expected.size(), 10u) << std::hex << reg << ": the peer slides";
    EXPECT_EQ(LevelsOf(ours, reg), expected) << std::hex << reg;
  }
}

}  // namespace

}  // namespace engineTrackOPL3SlideVersusAdplugTestUnit
