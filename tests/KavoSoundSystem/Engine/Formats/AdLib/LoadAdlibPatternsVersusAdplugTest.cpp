// kavo-test-link: adplug
// The AdLib songs that are translated into patterns directly (LDS, KSM), played by our FM driver,
// beside libadplug's players of the same files: the key-ons of both, melodic voices and rhythm
// drums, with their times in seconds from each side's first key-on and their pitches, over the
// time both play (the peer stops where its song first ends).

#include <gtest/gtest.h>

#include <adplug/ksm.h>
#include <adplug/lds.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "Engine/FM/CrestOPL3.h"
#include "Engine/Playback/EngineTrack.h"
#include "OPL3StreamVersusAdplug.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadAdlibPatternsVersusAdplugTestUnit {

using namespace adplugstream;
using namespace kavotest;

namespace {

struct TKeyOn {
  double Seconds;
  int Voice;  // 0..8, or 9 + drum (bass drum, snare, tom-tom, cymbal, hi-hat)
  double Semitones;
};

// Collects key-ons from register writes grouped into instants: a key that rises within an instant
// and is still on at its end counts once, with the pitch its voice has then.
class TKeyOnCollector {
public:
  void Write(int reg, int value) {
    if (reg >= 0xB0 && reg <= 0xB8 && (value & 0x20) && !(Image[size_t(reg)] & 0x20)) Rising.push_back(reg - 0xB0);
    if (reg == 0xBD && (value & 0x20))
      for (int d = 0; d < 5; ++d)
        if ((value & (0x10 >> d)) && (!(Image[0xBD] & 0x20) || !(Image[0xBD] & (0x10 >> d)))) Rising.push_back(9 + d);
    Image[size_t(reg & 0xFF)] = value;
  }
  void EndInstant(double seconds) {
    static constexpr std::array<int, 5> DrumVoices{6, 7, 8, 8, 7};
    for (int v : Rising) {
      const bool drum = v >= 9;
      if (drum ? !(Image[0xBD] & (0x10 >> (v - 9))) : !(Image[size_t(0xB0 + v)] & 0x20)) continue;
      const int voice = drum ? DrumVoices[size_t(v - 9)] : v;
      const int high = Image[size_t(0xB0 + voice)];
      const int fNumber = Image[size_t(0xA0 + voice)] | ((high & 3) << 8);
      Keys.push_back({seconds, v, 12 * std::log2(std::max(1.0, double(fNumber) * (1 << ((high >> 2) & 7))))});
    }
    Rising.clear();
  }
  std::vector<TKeyOn> Keys;

private:
  std::array<int, 256> Image{};
  std::vector<int> Rising;
};

std::vector<TKeyOn> PeerKeyOns(const std::vector<TTimedWrite>& writes) {
  TKeyOnCollector keys;
  for (size_t i = 0; i < writes.size(); ++i) {
    keys.Write(writes[i].Register, writes[i].Value);
    if (i + 1 == writes.size() || writes[i + 1].Seconds != writes[i].Seconds) keys.EndInstant(writes[i].Seconds);
  }
  return keys.Keys;
}

// The first bank's writes of our driver, tick by tick, for the given time.
std::vector<TKeyOn> PlayedKeyOns(TEngineTrack& song, double seconds) {
  TKeyOnCollector keys;
  song.OPL3->SetWriteHook([&](uint16_t reg, uint8_t value) {
    if (reg < 0x100) keys.Write(reg, value);
  });
  song.PlayInit();
  for (double now = 0; now < seconds;) {
    song.VerarbeiteTick();
    keys.EndInstant(now);
    now += double(song.TickDuration()) / 4294967296.0;
  }
  song.OPL3->SetWriteHook(nullptr);
  return keys.Keys;
}

struct TCase {
  const char* File;
  std::function<std::vector<TTimedWrite>(const std::string&, double)> Peer;
  double Tolerance;    // seconds
  size_t PeerFound;    // percent of the peer's key-ons that we strike
  size_t OursMatched;  // percent of our key-ons that the peer strikes
};

TEST(LoadAdlibPatternsVersusAdplug, KeyOnTimesAndPitchesFollowThePeer) {
  KAVO_REQUIRE_CORPUS();
  constexpr double Seconds = 120;
  const TCase cases[] = {
      // Measured 89 of 89 and 89 of 95: six notes that the peer glides into from the sounding
      // pitch without a new key-on are struck anew by our driver.
      {"loudness.lds", AdplugWrites<CldsPlayer>, 0.03, 100, 93},
      // Measured 191 of 201 and 191 of 205: where the tom-tom and the cymbal, which share voice 8,
      // strike at one instant, the peer leaves the voice at the tom-tom's pitch and our driver,
      // going through the tracks in order, at the cymbal's.
      {"BEGIN.KSM", AdplugWrites<CksmPlayer>, 0.03, 95, 93},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const auto path = CorpusDir() / "adlib" / c.File;
    const std::vector<TKeyOn> peer = PeerKeyOns(c.Peer(path.string(), Seconds));
    auto song = std::make_unique<TEngineTrack>();
    ASSERT_TRUE(song->LoadFromFile(path.string()));
    const std::vector<TKeyOn> ours = PlayedKeyOns(*song, Seconds);
    ASSERT_FALSE(peer.empty());
    ASSERT_FALSE(ours.empty());
    // Each of our key-ons answers for one of the peer's at most: same voice, time and pitch.
    const double peerStart = peer.front().Seconds, ourStart = ours.front().Seconds;
    const double end = std::min(peer.back().Seconds - peerStart, ours.back().Seconds - ourStart) - 1;
    std::vector<bool> used(ours.size(), false);
    size_t compared = 0, found = 0, from = 0;
    for (const TKeyOn& k : peer) {
      const double t = k.Seconds - peerStart;
      if (t > end) break;
      ++compared;
      while (from < ours.size() && ours[from].Seconds - ourStart < t - c.Tolerance) ++from;
      for (size_t i = from; i < ours.size() && ours[i].Seconds - ourStart <= t + c.Tolerance; ++i)
        if (!used[i] && ours[i].Voice == k.Voice && std::abs(ours[i].Semitones - k.Semitones) <= 0.1) {
          used[i] = true;
          ++found;
          break;
        }
    }
    size_t oursCompared = 0;
    for (const TKeyOn& k : ours) oursCompared += k.Seconds - ourStart <= end ? 1 : 0;
    std::printf("%s: %zu of the peer's %zu key-ons found among our %zu\n", c.File, found, compared, oursCompared);
    EXPECT_GE(found * 100, compared * c.PeerFound);
    EXPECT_GE(found * 100, oursCompared * c.OursMatched);
  }
}

}  // namespace

}  // namespace loadAdlibPatternsVersusAdplugTestUnit
