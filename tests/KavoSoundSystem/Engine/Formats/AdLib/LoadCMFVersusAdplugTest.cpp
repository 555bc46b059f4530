// kavo-test-link: adplug
// The CMF player's register stream beside libadplug's CMF player of the same file, note by note:
// the same key-ons within one tick and 0.1 semitone (the F-number tables of the two players may
// differ by one unit between semitones). Notes struck at one instant may take their voices in
// another order than the peer's, so each instant's notes are compared in pitch order.

#include <gtest/gtest.h>

#include <adplug/cmf.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "OPL3StreamVersusAdplug.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadCMFVersusAdplugTestUnit {

using namespace adplugstream;
using namespace kavotest;

namespace {

struct TKeyOn {
  double Seconds;
  int Voice;
  double Semitones;  // 12 x log2 of the F-number shifted by the block
};

std::vector<TKeyOn> KeyOns(const std::vector<TTimedWrite>& writes) {
  std::array<int, 256> image{};
  std::vector<TKeyOn> keys;
  for (const TTimedWrite& w : writes) {
    if (w.Register >= 0xB0 && w.Register <= 0xB8 && (w.Value & 0x20) && !(image[size_t(w.Register)] & 0x20)) {
      const int voice = w.Register - 0xB0;
      const int fNumber = image[size_t(0xA0 + voice)] | ((w.Value & 3) << 8);
      const double pitch = double(fNumber) * (1 << ((w.Value >> 2) & 7));
      keys.push_back({w.Seconds, voice, 12 * std::log2(std::max(pitch, 1.0))});
    }
    image[size_t(w.Register)] = w.Value;
  }
  std::stable_sort(keys.begin(), keys.end(), [](const TKeyOn& a, const TKeyOn& b) {
    return std::lround(a.Seconds * 1e6) != std::lround(b.Seconds * 1e6) ? a.Seconds < b.Seconds
                                                                      : a.Semitones < b.Semitones;
  });
  return keys;
}

TEST(LoadCMFVersusAdplug, TheReplayStrikesThePeersNotes) {
  KAVO_REQUIRE_CORPUS();
  const auto path = CorpusDir() / "adlib" / "2.CMF";
  TEngineOPL3Stream stream;
  ASSERT_TRUE(ReadCMFStream(ReadFileBytes(path), stream));
  const std::vector<TKeyOn> ours = KeyOns(StreamWrites(stream));
  const double seconds = double(stream.TotalDelay) / stream.Rate;
  const std::vector<TKeyOn> peer = KeyOns(AdplugWrites<CcmfPlayer>(path.string(), seconds));
  ASSERT_GT(ours.size(), 50u);
  ASSERT_GE(peer.size(), ours.size() * 9 / 10);
  const double tick = 1.0 / stream.Rate;
  size_t bad = 0;
  for (size_t i = 0; i < std::min(ours.size(), peer.size()) && bad < 5; ++i) {
    if (std::abs(ours[i].Seconds - peer[i].Seconds) > tick * 1.01 ||
        std::abs(ours[i].Semitones - peer[i].Semitones) > 0.1) {
      ++bad;
      ADD_FAILURE() << "key-on " << i << ": ours " << ours[i].Seconds << "s voice " << ours[i].Voice << " "
                    << ours[i].Semitones << ", peer " << peer[i].Seconds << "s voice " << peer[i].Voice << " "
                    << peer[i].Semitones;
    }
  }
}

}  // namespace

}  // namespace loadCMFVersusAdplugTestUnit
