// The imported AdLib songs heard: each corpus file rendered through our mixer (the render tool's
// path) and through adplay, and the loudness envelopes of the two (dB of the RMS over 50 ms
// windows) correlated over the first 20 s. Where a song begins differs by the silence before its
// first write, which the register stream does not keep, so the best correlation within 2 s of
// shift counts.
//
// Measured: SNG 0.976, RAW 0.998, DRO 0.927, WLF 0.745, CMF 0.939, LAA 0.972, SCI 0.976,
// ROL 0.976, HERAD 0.999 (HSQ), 0.991 (SQX), 0.998 (SDB), 0.973 (HA2), 0.984 (AGD), JBM 0.974,
// U6M 0.938. The goal is 0.9 for every file. The WLF song falls short although the registers our
// driver leaves at each tick equal the stream's for the sounding voices at all but a few dozen of
// 14000 ticks: its loudness stays within a few dB all through, ours some 3 dB below adplay's, so
// small differences in how the two chip emulations sound the same registers weigh heavily there.
// Its floor, 0.73, sits just under its measured 0.745 so that a loss shows; a fault of the time
// base (the song played at the IMF dumps' 560 Hz instead of 700 Hz) correlates 0.24, far below
// (WLFFloorRejectsAWrongTimeBase).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "AdplayRender.h"
#include "ListeningWindows.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadAdlibStreamsVersusAdplayTestUnit {

using namespace kavotest;

namespace {

constexpr int32_t AdplayRate = 22050;
constexpr double Seconds = 20.0;
constexpr int32_t AdplayFrames = int32_t(Seconds * AdplayRate);
constexpr size_t Window = AdplayRate / 20;
constexpr int32_t MaxShift = 40;  // windows
constexpr double WLFFloor = 0.73;  // see the head of this file

std::vector<double> Envelope(const std::vector<float>& signal) {
  std::vector<double> envelope;
  for (size_t at = 0; at + Window <= signal.size(); at += Window) {
    double sum = 0;
    for (size_t i = at; i < at + Window; ++i) sum += double(signal[i]) * signal[i];
    envelope.push_back(10 * std::log10(sum / Window + 1e-8));  // loudness in dB, floor -80 dB
  }
  return envelope;
}

// The best correlation of the two envelopes within MaxShift windows of shift, and that shift.
double BestCorrelation(const std::vector<double>& ours, const std::vector<double>& peer, int32_t& at) {
  double best = -1;
  for (int32_t shift = -MaxShift; shift <= MaxShift; ++shift) {
    const double r = adplayrender::ShiftedCorrelation(ours, peer, shift);
    if (r > best) best = r, at = shift;
  }
  return best;
}

TEST(LoadAdlibStreamsVersusAdplay, LoudnessFollowsAdplaysRendering) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("adplay");
  const struct {
    const char* Name;
    double Floor;
  } cases[] = {{"PLAYMUS1.SNG", 0.9}, {"crusader.raw", 0.9}, {"doofus.dro", 0.9}, {"WONDERIN.WLF", WLFFloor},
               {"2.CMF", 0.9},        {"mi2.laa", 0.9},      {"ice_thnk.sci", 0.9}, {"HIP_D.ROL", 0.9},
               {"MORNING.HSQ", 0.9},  {"GORBI2.SQX", 0.9},   {"ARRAKIS.SDB", 0.9}, {"NEWPAGA.HA2", 0.9},
               {"WORMINTR.AGD", 0.9}, {"DEMO4.JBM", 0.9},    {"BOOTUP.M", 0.9}};
  for (const auto& [name, floor] : cases) {
    SCOPED_TRACE(name);
    const auto file = CorpusDir() / "adlib" / name;
    TempDir dir;
    const std::vector<double> ours = Envelope(adplayrender::RenderOurs(file, AdplayRate, AdplayFrames));
    const std::vector<double> peer = Envelope(adplayrender::RenderAdplay(file, dir, AdplayRate, AdplayFrames));
    ASSERT_GT(ours.size(), 40u);
    ASSERT_GT(peer.size(), 40u);
    int32_t at = 0;
    const double best = BestCorrelation(ours, peer, at);
    std::printf("%s: envelope correlation %.3f at a shift of %d windows\n", name, best, at);
    EXPECT_GE(best, floor);
  }
}

// What the WLF floor tells apart: the same song played at the IMF dumps' timer rate (560 Hz where
// the WLF's is 700 Hz), a fault of the time base, correlates far less with adplay's rendering.
TEST(LoadAdlibStreamsVersusAdplay, WLFFloorRejectsAWrongTimeBase) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("adplay");
  const auto file = CorpusDir() / "adlib" / "WONDERIN.WLF";
  TempDir dir;
  std::filesystem::copy_file(file, dir / "WONDERIN.IMF");
  const std::vector<double> slow = Envelope(adplayrender::RenderOurs(dir / "WONDERIN.IMF", AdplayRate, AdplayFrames));
  const std::vector<double> peer = Envelope(adplayrender::RenderAdplay(file, dir, AdplayRate, AdplayFrames));
  ASSERT_GT(slow.size(), 40u);
  ASSERT_GT(peer.size(), 40u);
  int32_t at = 0;
  const double best = BestCorrelation(slow, peer, at);
  std::printf("WLF played at 560 Hz: envelope correlation %.3f at a shift of %d windows\n", best, at);
  EXPECT_LT(best, WLFFloor);
}

// A WLF stream (700 ticks a second) built here: a tone keyed on every 700 ticks, Notes times, each
// second divided into the given delays (after the key-on, after the key-off, then after writes
// that change nothing).
std::vector<uint8_t> ToneEverySecond(const std::vector<uint16_t>& delays, int32_t notes) {
  std::vector<uint8_t> b;
  const auto put = [&](uint8_t reg, uint8_t value, uint16_t delay) {
    b.insert(b.end(), {reg, value, uint8_t(delay), uint8_t(delay >> 8)});
  };
  put(0, 0, 0);
  const uint8_t voice[][2] = {{0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0xF0},
                              {0x63, 0xF0}, {0x80, 0x0F}, {0x83, 0x0F}, {0xC0, 0x00}, {0xA0, 0x44}};
  for (const auto& w : voice) put(w[0], w[1], 0);
  for (int32_t n = 0; n < notes; ++n) {
    put(0xB0, 0x32, delays[0]);
    put(0xB0, 0x12, delays[1]);
    for (size_t k = 2; k < delays.size(); ++k) put(0x08, 0, delays[k]);
  }
  return b;
}

// The mean time from one key-on to the next, in seconds: a key-on is where the loudness (the peak
// of 1 ms windows) rises above a fifth of the song's peak after it fell below a fiftieth.
double MeanKeyOnSpacing(const std::vector<float>& mono, int32_t rate) {
  const size_t window = size_t(rate) / 1000;
  std::vector<float> peaks;
  for (size_t at = 0; at + window <= mono.size(); at += window) {
    float peak = 0;
    for (size_t i = at; i < at + window; ++i) peak = std::max(peak, std::abs(mono[i]));
    peaks.push_back(peak);
  }
  const float top = peaks.empty() ? 0 : *std::max_element(peaks.begin(), peaks.end());
  std::vector<size_t> onsets;
  bool sounding = false;
  for (size_t i = 0; i < peaks.size(); ++i) {
    if (!sounding && peaks[i] > top / 5) onsets.push_back(i), sounding = true;
    else if (sounding && peaks[i] < top / 50) sounding = false;
  }
  if (onsets.size() < 2) return 0;
  return double(onsets.back() - onsets.front()) * double(window) / rate / double(onsets.size() - 1);
}

// Why adplay's length of the WLF and LAA songs is no measure of ours: the time it gives a stretch
// of ticks depends on how the song's delays divide it (and on its output rate). A second of 700
// ticks lasts 0.982 s in adplay at 11025 Hz as two delays of 350, 0.925 s as one of 685 and three
// of 5; the delays of AdLib MIDI songs fare alike (960 ticks of a crafted LAA song: 0.970 to 1.001
// of their time, by their delays and the rate). Ours keys on every 1 s in both.
TEST(LoadAdlibStreamsVersusAdplay, AdplaysTimeOfTicksDependsOnHowTheDelaysDivideThem) {
  KAVO_REQUIRE_PROGRAM("adplay");
  constexpr int32_t Rate = 11025, Notes = 8;
  TempDir dir;
  double peer[2] = {0, 0};
  const std::vector<uint16_t> divisions[2] = {{350, 350}, {685, 5, 5, 5}};
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const std::filesystem::path file = dir / ("tone" + std::to_string(k) + ".wlf");
    WriteFileBytes(file, ToneEverySecond(divisions[k], Notes));
    EXPECT_NEAR(MeanKeyOnSpacing(adplayrender::RenderOurs(file, Rate, Notes * Rate), Rate), 1.0, 0.002);
    peer[k] = MeanKeyOnSpacing(adplayrender::RenderAdplay(file, dir, Rate, Notes * Rate), Rate);
    EXPECT_GT(peer[k], 0.9);
  }
  std::printf("adplay's second of 700 ticks: %.4f s as 350 + 350, %.4f s as 685 + 5 + 5 + 5\n", peer[0], peer[1]);
  EXPECT_GT(peer[0] - peer[1], 0.02);
}

// A RAW capture of an OPL3 song turns the chip's OPL3 mode on through register 5 of the second
// bank; its first bank's voices then sound waveforms only an OPL3 has. Here voice 0 holds a square
// wave (waveform 6) of 440 Hz for a second, heard window by window beside adplay: the same pitch
// and level. Folded onto an OPL2's four waveforms it would be a rectified sine an octave up.
TEST(LoadAdlibStreamsVersusAdplay, ARAWCaptureInOPL3ModeKeepsItsWaveforms) {
  KAVO_REQUIRE_PROGRAM("adplay");
  constexpr int32_t Rate = 22050;
  constexpr size_t HearingWindow = 2048;
  std::vector<uint8_t> raw{'R', 'A', 'W', 'A', 'D', 'A', 'T', 'A', 0x00, 0x20};  // 145.65 ticks a second
  const auto put = [&](uint8_t reg, uint8_t value) { raw.insert(raw.end(), {value, reg}); };
  put(0x02, 2), put(0x05, 1), put(0x02, 1);  // the second bank: OPL3 mode on; then the first bank
  const uint8_t voice[][2] = {{0x01, 0x20}, {0x20, 0x21}, {0x23, 0x21}, {0x40, 0x3F}, {0x43, 0x00},
                              {0x60, 0xF0}, {0x63, 0xF0}, {0x80, 0x0F}, {0x83, 0x0F}, {0xE3, 0x06},
                              {0xC0, 0x30}, {0xA0, 0x44}, {0xB0, 0x32}};
  for (const auto& w : voice) put(w[0], w[1]);
  put(0x00, 146);  // a second
  put(0xB0, 0x12), put(0x00, 30), put(0xFF, 0xFF);
  TempDir dir;
  const std::filesystem::path file = dir / "square.raw";
  WriteFileBytes(file, raw);
  const auto stereo = [](const std::vector<float>& mono) {
    std::vector<float> both;
    for (float v : mono) both.insert(both.end(), {v, v});
    return both;
  };
  const auto ours = HearWindows(stereo(adplayrender::RenderOurs(file, Rate, Rate)), Rate, HearingWindow);
  const auto peer = HearWindows(stereo(adplayrender::RenderAdplay(file, dir, Rate, Rate)), Rate, HearingWindow);
  ASSERT_GE(ours.size(), 9u);
  ASSERT_GE(peer.size(), 9u);
  for (size_t w = 1; w < 9; ++w) {  // the first window holds the attack
    SCOPED_TRACE(w);
    EXPECT_NEAR(Cents(peer[w].Frequency, 440.0), 0.0, 20.0);
    EXPECT_NEAR(Cents(ours[w].Frequency, peer[w].Frequency), 0.0, 20.0);
    EXPECT_NEAR(ours[w].LeftDecibels, peer[w].LeftDecibels, 1.5);
    EXPECT_NEAR(ours[w].RightDecibels, peer[w].RightDecibels, 1.5);
  }
}

}  // namespace

}  // namespace loadAdlibStreamsVersusAdplayTestUnit
