// The corpus S3M with AdLib instruments heard rather than read: the song is rendered through the
// mixer with its FM output (the path of the render tool), the same file through adplay's disk
// writer, and the note onsets found in the two signals must come at the same times.
//
// Onsets are found by spectral flux: the rise of the log-magnitude spectrum over a few short
// frames, summed over the bins, picked where it peaks well above its neighbourhood. A new note on
// an FM voice brings new partials (or a fresh attack of the same ones), so it shows in the flux
// even over the voices that keep sounding, which a plain energy rise does not. Each signal is
// scaled to unit RMS, and the picking thresholds are relative to each signal's own flux, so the
// two players' levels and output stages do not matter. adplay plays through its Nuked OPL3
// emulator, the closest of its four to a sample-exact chip. On this file the detector, run on
// adplay's renderings, finds 96 to 99 % of the key-on ticks of libadplug's player within one tick,
// with 97 to 100 % of its onsets on one, whichever of adplay's emulators renders it; the emulators'
// onsets agree with each other at 94 to 100 %.
//
// Ours against adplay over the first 30 s: 209 onsets each, 208 paired within one tick (882
// frames), ours on average 52 frames before adplay's once aligned. The signals are aligned by
// their first sound, which comes 82 frames into ours and 39 into adplay's (the first attacks
// differ a little between the two chips). The test once found a recall of 0.64: loading freed
// every AdLib instrument without a name, so their notes were silent (the register-level
// comparison loads without that step and could not see it).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "AdplayRender.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "KavoUtils/KavoStream.h"
#include "ListeningWindows.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackMixerOPL3VersusAdplayTestUnit {

using namespace kavotest;

namespace {

constexpr int32_t Rate = 44100;
// One tick of the song at its tempo 125: 2.5 / 125 s.
constexpr int32_t TickFrames = Rate * 5 / (2 * 125);
constexpr double Seconds = 30.0;
constexpr int32_t Frames = static_cast<int32_t>(Seconds * Rate);

// Onset detection: frames of Window with Hop between them (a quarter tick), each compared with
// the frame Lag hops earlier; flux compression; peak picking over ±Neighbourhood hops above the
// mean of ±Context hops.
constexpr int32_t Window = 1024;
constexpr int32_t Hop = TickFrames / 4;
constexpr int32_t Lag = 3;
constexpr double Compression = 1.0;
constexpr int32_t Neighbourhood = 6, Context = 16;
constexpr double Threshold = 0.5;

// The onset strength of every hop: the rise of log(1 + C·|X|) of a Hann-windowed frame over the
// same bins Lag hops earlier, each earlier bin taken as the largest of itself and its two
// neighbours (so a pitch that wobbles by a bin, the chip's vibrato, is not a rise), half-wave
// rectified and summed over the bins. The signal is scaled to unit RMS. Frame n ends at (n+1)·Hop;
// the signal is taken as silent before its start, so a note on the very first frame is an onset.
std::vector<double> SpectralFlux(const std::vector<float>& signal) {
  double energy = 0.0;
  for (float v : signal) energy += static_cast<double>(v) * v;
  const double scale = energy > 0.0 ? 1.0 / std::sqrt(energy / static_cast<double>(signal.size())) : 0.0;
  std::vector<double> hann(Window);
  for (int32_t i = 0; i < Window; ++i) hann[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / Window);
  constexpr size_t Bins = Window / 2 + 1;
  // The spectra of the last Lag + 1 frames, the current one at frame % (Lag + 1).
  std::vector<std::vector<double>> spectra(Lag + 1, std::vector<double>(Bins, 0.0));
  std::vector<std::complex<double>> bins(Window);
  std::vector<double> flux;
  const int64_t length = static_cast<int64_t>(signal.size());
  for (int64_t end = Hop, frame = 0; end <= length; end += Hop, ++frame) {
    for (int32_t i = 0; i < Window; ++i) {
      const int64_t at = end - Window + i;
      bins[i] = at >= 0 ? signal[static_cast<size_t>(at)] * scale * hann[i] : 0.0;
    }
    kavotest::FFT(bins);
    std::vector<double>& current = spectra[static_cast<size_t>(frame % (Lag + 1))];
    const std::vector<double>& earlier = spectra[static_cast<size_t>((frame + 1) % (Lag + 1))];
    for (size_t k = 0; k < Bins; ++k) current[k] = std::log1p(Compression * std::abs(bins[k]));
    double rise = 0.0;
    for (size_t k = 0; k < Bins; ++k) {
      const double before = std::max({earlier[k], earlier[k > 0 ? k - 1 : k], earlier[k + 1 < Bins ? k + 1 : k]});
      rise += std::max(0.0, current[k] - before);
    }
    flux.push_back(rise);
  }
  return flux;
}

// Onset times in frames (the centre of the frame where the flux peaks): a hop whose flux is the
// largest within ±Neighbourhood hops and exceeds the mean over ±Context hops by Threshold times
// the mean of the whole flux.
std::vector<int32_t> PickOnsets(const std::vector<double>& flux) {
  double overall = 0.0;
  for (double v : flux) overall += v;
  overall /= static_cast<double>(std::max<size_t>(1, flux.size()));
  const int32_t n = static_cast<int32_t>(flux.size());
  std::vector<int32_t> onsets;
  for (int32_t i = 0; i < n; ++i) {
    bool peak = true;
    for (int32_t j = std::max(0, i - Neighbourhood); j <= std::min(n - 1, i + Neighbourhood) && peak; ++j)
      peak = j < i ? flux[j] < flux[i] : flux[j] <= flux[i];
    if (!peak) continue;
    double mean = 0.0;
    int32_t count = 0;
    for (int32_t j = std::max(0, i - Context); j <= std::min(n - 1, i + Context); ++j, ++count) mean += flux[j];
    mean /= count;
    if (flux[i] > mean + Threshold * overall) onsets.push_back((i + 1) * Hop - Window / 2);
  }
  return onsets;
}

// The first frame whose magnitude reaches 1/100 of the signal's peak: where the first note starts.
int32_t FirstSound(const std::vector<float>& signal) {
  float peak = 0.0f;
  for (float v : signal) peak = std::max(peak, std::abs(v));
  for (size_t i = 0; i < signal.size(); ++i)
    if (std::abs(signal[i]) >= 0.01f * peak && peak > 0.0f) return static_cast<int32_t>(i);
  return -1;
}

struct TMatch {
  std::vector<int32_t> Errors;                // ours minus the peer's, in frames, per matched pair
  std::vector<int32_t> OursAlone, PeerAlone;  // the onsets left without a partner
};

// Pairs the onsets of the two ascending lists in time order, one with one, where they lie within
// Tolerance frames of each other.
TMatch MatchOnsets(const std::vector<int32_t>& ours, const std::vector<int32_t>& peer, int32_t tolerance) {
  TMatch match;
  size_t i = 0, j = 0;
  while (i < ours.size() && j < peer.size()) {
    if (std::abs(ours[i] - peer[j]) <= tolerance) {
      match.Errors.push_back(ours[i++] - peer[j++]);
    } else if (ours[i] < peer[j]) {
      match.OursAlone.push_back(ours[i++]);
    } else {
      match.PeerAlone.push_back(peer[j++]);
    }
  }
  match.OursAlone.insert(match.OursAlone.end(), ours.begin() + static_cast<std::ptrdiff_t>(i), ours.end());
  match.PeerAlone.insert(match.PeerAlone.end(), peer.begin() + static_cast<std::ptrdiff_t>(j), peer.end());
  return match;
}

// Frame positions as ticks, for the failure messages.
std::string Ticks(const std::vector<int32_t>& frames) {
  std::string text;
  for (int32_t f : frames) {
    char tick[32];
    std::snprintf(tick, sizeof tick, " %.2f", f / static_cast<double>(TickFrames));
    text += tick;
  }
  return text;
}

double LevelRMS(const std::vector<float>& signal) {
  double energy = 0.0;
  for (float v : signal) energy += static_cast<double>(v) * v;
  return std::sqrt(energy / static_cast<double>(std::max<size_t>(1, signal.size())));
}

// The corpus S3M, the first Seconds of it, through our mixer and through adplay: rendered once
// for the tests that compare the two.
void RenderBoth(std::vector<float>& ours, std::vector<float>& peer) {
  static const std::pair<std::vector<float>, std::vector<float>> rendered = [] {
    const std::filesystem::path file = CorpusDir() / "adlib" / "adlibsp.s3m";
    TempDir dir;
    return std::pair{adplayrender::RenderOurs(file, Rate, Frames), adplayrender::RenderAdplay(file, dir, Rate, Frames)};
  }();
  ours = rendered.first;
  peer = rendered.second;
  ASSERT_EQ(static_cast<int32_t>(ours.size()), Frames);
  ASSERT_EQ(static_cast<int32_t>(peer.size()), Frames);
}

TEST(EngineTrackMixerOPL3VersusAdplay, S3MNoteOnsetsMatchAdplaysRendering) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("adplay");
  std::vector<float> ours, peer;
  ASSERT_NO_FATAL_FAILURE(RenderBoth(ours, peer));

  // Both players start the song on their first frame; ours is aligned to the peer by it.
  const int32_t ourStart = FirstSound(ours), peerStart = FirstSound(peer);
  ASSERT_GE(ourStart, 0);
  ASSERT_GE(peerStart, 0);
  const int32_t offset = ourStart - peerStart;
  EXPECT_LE(std::abs(offset), TickFrames / 4);

  std::vector<int32_t> ourOnsets = PickOnsets(SpectralFlux(ours));
  const std::vector<int32_t> peerOnsets = PickOnsets(SpectralFlux(peer));
  for (int32_t& onset : ourOnsets) onset -= offset;
  const TMatch match = MatchOnsets(ourOnsets, peerOnsets, TickFrames);
  const double matched = static_cast<double>(match.Errors.size());
  const double recall = matched / static_cast<double>(std::max<size_t>(1, peerOnsets.size()));
  const double precision = matched / static_cast<double>(std::max<size_t>(1, ourOnsets.size()));
  double meanError = 0.0;
  for (int32_t e : match.Errors) meanError += e;
  meanError /= std::max(1.0, matched);
  std::printf(
      "start: ours %d, adplay %d; onsets: ours %zu, adplay %zu, matched %zu (recall %.3f, precision %.3f), "
      "mean error %.1f frames\n",
      ourStart, peerStart, ourOnsets.size(), peerOnsets.size(), match.Errors.size(), recall, precision, meanError);

  EXPECT_GE(peerOnsets.size(), 150u);
  // No lag hidden inside the tolerance: the pairs are centred within a quarter tick.
  EXPECT_LE(std::abs(meanError), TickFrames / 4.0);
  EXPECT_GE(recall, 0.9) << "adplay's onsets missing from ours (ticks):" << Ticks(match.PeerAlone);
  EXPECT_GE(precision, 0.9) << "our onsets missing from adplay's (ticks):" << Ticks(match.OursAlone);
}

// The level, which the onset comparison leaves out: ours turns chip samples into the mix at
// 1.506103515625 / 32768 and adplay writes them as they are, and the chip of an S3M song plays at
// the level of every AdLib song, mixing volume 80 of 128 (below), whatever the song's master volume
// (32 of 128 in this file, which sets the Sound Blaster's samples only), so our rendering is
// 20·log10(1.506103515625 · 80 / 128) = -0.53 dB from adplay's. Measured: -0.20 dB. The tolerance
// of the imported formats, 1 dB, catches the master volume wrongly applied to the chip (-12 dB),
// the chip at its bare scale (+4.08 dB, where loud songs clip) and instruments falling silent (an
// unnamed instrument's notes after their first tick: -2.2 dB here).
TEST(EngineTrackMixerOPL3VersusAdplay, S3MLevelIsAdplaysAtTheAdlibLevel) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("adplay");
  std::vector<float> ours, peer;
  ASSERT_NO_FATAL_FAILURE(RenderBoth(ours, peer));
  ASSERT_GT(LevelRMS(peer), 0.0);
  const double difference = 20.0 * std::log10(LevelRMS(ours) / LevelRMS(peer));
  const double expected = 20.0 * std::log10(1.506103515625 * 80 / 128.0);
  std::printf("level: ours %.2f dB against adplay, %.2f dB expected\n", difference, expected);
  EXPECT_NEAR(difference, expected, 1.0);
}

}  // namespace

// The level of the imported FM formats against adplay's, as above for the S3M: ours is adplay's
// raised by the chip scale and lowered by the mixing volume that the import sets, which the gain
// pass applies to the whole mix of every song but an S3M. Every AdLib import plays at the one
// AdLib level of every importer, mixing volume 80 (0.5 dB under adplay, so no shared song clips),
// translated modules and register streams alike. The expected level is taken from that value, not
// from the loaded song. Measured over the first 10 s when the modules had 128 and the streams 64:
// HSC +3.24, RAD +3.61, DRO -2.35, RAW -2.57 dB, each within 0.32 dB of the expected then; the
// tolerance of 1 dB catches a mixing volume of 64 or 96 where 80 belongs (-1.9 or +1.6 dB).
TEST(EngineTrackMixerOPL3VersusAdplay, ImportedFMLevelIsAdplaysAtTheChipScaleAndMixingVolume) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("adplay");
  constexpr int32_t LevelFrames = 10 * Rate;
  const struct {
    const char* Name;
    int32_t MixingVolume;
  } cases[] = {{"SMKEREM.HSC", 80}, {"ALLOYRUN.RAD", 80}, {"doofus.dro", 80}, {"crusader.raw", 80}};
  for (const auto& [name, mixingVolume] : cases) {
    SCOPED_TRACE(name);
    const std::filesystem::path file = CorpusDir() / "adlib" / name;
    TEngineTrack song;
    ASSERT_TRUE(song.LoadFromFile(file.string()));
    ASSERT_NE(song.TrackType, ettS3M);
    EXPECT_EQ(song.MixingVolume, mixingVolume);
    TempDir dir;
    const std::vector<float> ours = adplayrender::RenderOurs(file, Rate, LevelFrames);
    const std::vector<float> peer = adplayrender::RenderAdplay(file, dir, Rate, LevelFrames);
    ASSERT_EQ(static_cast<int32_t>(ours.size()), LevelFrames);
    ASSERT_EQ(static_cast<int32_t>(peer.size()), LevelFrames);
    ASSERT_GT(LevelRMS(peer), 0.0);
    const double difference = 20.0 * std::log10(LevelRMS(ours) / LevelRMS(peer));
    const double expected = 20.0 * std::log10(1.506103515625 * mixingVolume / 128.0);
    std::printf("%s: ours %+.2f dB against adplay, %+.2f dB expected\n", name, difference, expected);
    EXPECT_NEAR(difference, expected, 1.0);
  }
}

}  // namespace engineTrackMixerOPL3VersusAdplayTestUnit
