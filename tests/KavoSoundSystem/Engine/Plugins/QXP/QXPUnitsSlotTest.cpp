// The built-in units opened and run through a plug-in slot, as the routing graph uses them: the
// worked examples of each unit, their parameter texts, and their state inside the slot's
// configuration blob.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Engine/Plugins/EngineMIDIEvent.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Plugins/QXP/QXPBassBooster.h"
#include "Engine/Plugins/QXP/QXPBitCrusher.h"
#include "Engine/Plugins/QXP/QXPClipper.h"
#include "Engine/Plugins/QXP/QXPCompressor.h"
#include "Engine/Plugins/QXP/QXPDecimator.h"
#include "Engine/Plugins/QXP/QXPDelay.h"
#include "Engine/Plugins/QXP/QXPDistortion.h"
#include "Engine/Plugins/QXP/QXPParamEQ.h"
#include "Engine/Plugins/QXP/QXPPhaseInvert.h"
#include "Engine/Plugins/QXP/QXPPitchShifter.h"
#include "Engine/Plugins/QXP/QXPReverb.h"
#include "Engine/Plugins/QXP/QXPStereoDelay.h"
#include "Engine/Plugins/QXP/QXPTB303.h"

// Own scope: the test executables compile their files in batches.
namespace qXPUnitsSlotTestUnit {

namespace {

// Ties a unit's factory function to the name and parameter count that its slot must report.
// Parameters also bounds the loops of the state round trip, so a count that is too low would leave
// parameters uncompared there.
struct TUnitRow {
  TQXPCreateInstance Create;
  const char* Name;
  int32_t Parameters;
};

// The opening, state round-trip and damaged-blob tests walk this table, so a unit added here is
// put through all three.
const TUnitRow SlotUnits[] = {
    {QXPPitchShifter::QXPCreateInstance, "PitchShifter", 2}, {QXPPhaseInvert::QXPCreateInstance, "PhaseInvert", 1},
    {QXPDistortion::QXPCreateInstance, "Distortion", 3},     {QXPDecimator::QXPCreateInstance, "Decimator", 2},
    {QXPCompressor::QXPCreateInstance, "Compressor/Limiter", 10}, {QXPClipper::QXPCreateInstance, "Clipper", 1},
    {QXPBitCrusher::QXPCreateInstance, "BitCrusher", 1},     {QXPDelay::QXPCreateInstance, "Delay", 8},
    {QXPStereoDelay::QXPCreateInstance, "Stereo Delay", 11}, {QXPReverb::QXPCreateInstance, "Reverb", 8},
    {QXPBassBooster::QXPCreateInstance, "Bass Booster", 3},  {QXPTB303::QXPCreateInstance, "TB303", 10},
    {QXPParamEQ::QXPCreateInstance, "Parametric equalizer", 26},
};

// Runs a two-channel signal through the slot in blocks.
std::vector<std::vector<float>> RunSlot(TEnginePlugin& slot, const std::vector<float>& left, const std::vector<float>& right,
                                    int32_t Rate, int32_t Tempo, int32_t Block = 1024) {
  // The result has the length of left. The right signal is cut with the same indices, so it must
  // be at least as long, or the copies below would read past its end.
  std::vector<std::vector<float>> out(2, std::vector<float>(left.size()));
  for (size_t start = 0; start < left.size(); start += static_cast<size_t>(Block)) {
    // The last block takes what remains: 63,604 samples in blocks of 4,096 give fifteen full
    // blocks and one of 2,164.
    const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(Block), left.size() - start));
    // Both channels get their own copy, so a unit that writes into its input changes neither the
    // caller's signal nor the other channel, even when a test passes one vector for both sides.
    std::vector<float> inL(left.begin() + start, left.begin() + start + n), inR(right.begin() + start, right.begin() + start + n);
    TChannelBuffers in{}, o{};
    in[0] = inL.data();
    in[1] = inR.data();
    o[0] = out[0].data() + start;
    o[1] = out[1].data() + start;
    // The 1 after the rate says that an input is connected; with 0 there the compressor leaves its
    // output alone, as CompressorRunsOnlyWithInput shows.
    slot.Process(&in, &o, n, Rate, 1, Tempo, 0, 2);
  }
  return out;
}

TEST(QXPUnitsSlotTest, EveryUnitOpensWithItsParameters) {
  for (const TUnitRow& u : SlotUnits) {
    TEnginePlugin slot;
    ASSERT_TRUE(slot.InitInternal(u.Create)) << u.Name;
    EXPECT_EQ(slot.Name, u.Name);
    EXPECT_EQ(slot.ParameterCount, u.Parameters) << u.Name;
    ASSERT_EQ(static_cast<int32_t>(slot.Parameters.size()), u.Parameters) << u.Name;
    for (const auto& p : slot.Parameters) EXPECT_FALSE(p.Name.empty()) << u.Name;
    // Comparing the factory pointer makes TB303 the one row expected to be an instrument; the
    // other twelve must answer false.
    EXPECT_EQ(slot.IsInstrument, u.Create == QXPTB303::QXPCreateInstance) << u.Name;
  }
}

TEST(QXPUnitsSlotTest, DisplayTextsThroughTheSlot) {
  const struct {
    TQXPCreateInstance Create;
    int32_t Number;
    float Value;  // < 0: the default
    const char* Text;
  } rows[] = {
      {QXPPitchShifter::QXPCreateInstance, 0, -1, "C-2"},   {QXPPhaseInvert::QXPCreateInstance, 0, -1, "off"},
      {QXPDistortion::QXPCreateInstance, 1, 1.0f, "18.0"},  {QXPDecimator::QXPCreateInstance, 0, -1, "32"},
      {QXPCompressor::QXPCreateInstance, 2, -1, "4:1"},     {QXPCompressor::QXPCreateInstance, 1, -1, "-2.4"},
      {QXPClipper::QXPCreateInstance, 0, -1, "on"},         {QXPBitCrusher::QXPCreateInstance, 0, 1 / 32.0f, "1"},
      {QXPDelay::QXPCreateInstance, 0, -1, "Autodetect"},   {QXPStereoDelay::QXPCreateInstance, 5, 0.0f, "-100.0"},
      {QXPReverb::QXPCreateInstance, 4, -1, "27.2"},        {QXPBassBooster::QXPCreateInstance, 0, -1, "200.0"},
      {QXPTB303::QXPCreateInstance, 0, 0.2f, "Sqaure"},     {QXPParamEQ::QXPCreateInstance, 7, 0.0f, "-12.00"},
  };
  for (const auto& row : rows) {
    TEnginePlugin slot;
    ASSERT_TRUE(slot.InitInternal(row.Create));
    // Zero is a real setting, such as the 0.0 that must read "-100.0" on the stereo delay, so just
    // the negative values leave the unit's default in place.
    if (row.Value >= 0) slot.SetParameter(row.Number, row.Value);
    EXPECT_EQ(slot.GetParameterDisplay(row.Number), row.Text) << slot.Name << " " << row.Number;
  }
}

// At 125 beats per minute and 44,100 Hz a beat lasts 44,100 x 60 / 125 = 21,168 samples. The
// expected 31,752 is one and a half beats and 63,504 is three, both reached with the parameters at
// their defaults.
TEST(QXPUnitsSlotTest, DelayLengthsAtATempo) {
  for (const auto& [create, right] : {std::pair{&QXPDelay::QXPCreateInstance, 31752}, std::pair{&QXPStereoDelay::QXPCreateInstance, 63504}}) {
    TEnginePlugin slot;
    ASSERT_TRUE(slot.InitInternal(create));
    // The 100 extra samples make index 63,504, the later of the two right echoes, exist in the
    // output.
    std::vector<float> impulse(63504 + 100, 0.0f);
    impulse[0] = 1.0f;
    // With 4,096 samples a block the left echo falls in the eighth block and the late right one in
    // the sixteenth, so the delayed signal has to survive from one Process call to the next.
    const auto out = RunSlot(slot, impulse, impulse, 44100, 125, 4096);
    EXPECT_NEAR(out[0][31752], 0.5f, 1e-6) << slot.Name;
    EXPECT_NEAR(out[1][right], 0.5f, 1e-6) << slot.Name;
    // Silence one sample earlier pins the echo to its exact position.
    EXPECT_NEAR(out[0][31751], 0.0f, 1e-6);
  }
}

TEST(QXPUnitsSlotTest, ClipCrushAndDistortionValues) {
  const struct {
    TQXPCreateInstance Create;
    int32_t Number;
    float Value;
    std::vector<float> In, Out;
  } rows[] = {
      {QXPClipper::QXPCreateInstance, 0, 1.0f, {1.5f, -3.0f, 0.25f}, {1.0f, -1.0f, 0.25f}},
      {QXPBitCrusher::QXPCreateInstance, 0, 1 / 32.0f, {0.3f, 0.7f, -0.2f}, {0.6f, 1.0f, -0.4f}},
      {QXPDecimator::QXPCreateInstance, 0, 0.0f, {0.4f, 0.4f, 0.6f}, {0.0f, 0.0f, 1.0f}},
      {QXPDistortion::QXPCreateInstance, 0, 0.5f, {0.8f, -0.9f, 0.2f}, {0.5f, -0.5f, 0.2f}},
      {QXPPhaseInvert::QXPCreateInstance, 0, 1.0f, {0.8f, -0.9f, 0.2f}, {-0.8f, 0.9f, -0.2f}},
  };
  for (const auto& row : rows) {
    TEnginePlugin slot;
    ASSERT_TRUE(slot.InitInternal(row.Create));
    // One parameter is set and the others keep their defaults, so the expected samples depend on
    // those defaults too.
    slot.SetParameter(row.Number, row.Value);
    const auto out = RunSlot(slot, row.In, row.In, 48000, 125);
    // Whole vectors are compared, so every sample must match exactly, without a tolerance.
    EXPECT_EQ(out[0], row.Out) << slot.Name;
    EXPECT_EQ(out[1], row.Out) << slot.Name;
  }
}

// With every gain at 0 dB the equalizer is not transparent: the output is the sum of the ten
// band-pass outputs plus a quarter of the input. Its response to a 1 kHz sine therefore differs
// from the input, and lies between 0.25 and 1.5 of it.
TEST(QXPUnitsSlotTest, EqualizerWithAllGainsAtZeroDecibels) {
  TEnginePlugin slot;
  ASSERT_TRUE(slot.InitInternal(QXPParamEQ::QXPCreateInstance));
  slot.SetParameter(0, 1.0f);
  // The ten gains sit at the odd numbers 7 to 25. Nothing sets them here, so this also checks that
  // they default to 0 dB.
  for (int b = 0; b < 10; ++b) EXPECT_EQ(slot.GetParameterDisplay(7 + 2 * b), "0.00");
  std::vector<float> impulse(4096, 0.0f);
  impulse[0] = 1.0f;
  const auto out = RunSlot(slot, impulse, impulse, 44100, 125);
  // The first sample: every band gives Alpha x 1, plus 0.25.
  EXPECT_GT(out[0][0], 0.25f);
  // A bare quarter of the impulse would have an energy of 0.25 x 0.25 = 0.0625; anything above
  // that comes from the bands.
  double energy = 0;
  for (float x : out[0]) energy += double(x) * x;
  EXPECT_GT(energy, 0.25 * 0.25);
  EXPECT_NE(out[0], impulse);
}

TEST(QXPUnitsSlotTest, TB303Note57Is440Hz) {
  TEnginePlugin slot;
  ASSERT_TRUE(slot.InitInternal(QXPTB303::QXPCreateInstance));
  slot.SetParameter(1, 1.0f);
  // The first block configures the unit; a sample-rate change recreates the voice, so the note
  // comes after it (the slot delivers a block's MIDI before its configuration).
  RunSlot(slot, std::vector<float>(480, 0.0f), std::vector<float>(480, 0.0f), 48000, 125, 480);
  // Status 0x90 is a note-on, followed by the note and its velocity. Note 57 is expected at 440
  // Hz, an octave above the usual MIDI tuning, where 440 Hz is note 69.
  TEngineMIDIEvent on;
  on.Status = 0x90;
  on.Data1 = 57;
  on.Data2 = 100;
  slot.MIDISend(on);
  const auto out = RunSlot(slot, std::vector<float>(48000 + 4800, 0.0f), std::vector<float>(48000 + 4800, 0.0f), 48000, 125, 480);
  int crossings = 0;
  // Counts sign changes from sample 4,801 on, leaving out the first tenth of a second. What
  // remains is almost exactly one second, and a cycle has two crossings, so 880 of them mean 440
  // Hz.
  for (size_t i = 4801; i < out[0].size(); ++i) crossings += (out[0][i - 1] < 0) != (out[0][i] < 0);
  EXPECT_NEAR(crossings / 2.0, 440.0, 1.0);
  EXPECT_EQ(out[1], out[0]);
}

// A note sent to a slot that has not run a block yet sounds from that first block on: the
// configuration, which recreates the voice, comes before it.
TEST(QXPUnitsSlotTest, NoteSentBeforeTheFirstBlockSoundsInIt) {
  TEnginePlugin slot;
  ASSERT_TRUE(slot.InitInternal(QXPTB303::QXPCreateInstance));
  slot.SetParameter(1, 1.0f);
  TEngineMIDIEvent on;
  on.Status = 0x90;
  on.Data1 = 57;
  on.Data2 = 100;
  slot.MIDISend(on);
  const auto out = RunSlot(slot, std::vector<float>(48000, 0.0f), std::vector<float>(48000, 0.0f), 48000, 125, 480);
  float firstBlockPeak = 0.0f;
  // The first 480 samples are exactly the first block, so a note that started one block late would
  // fail here.
  for (size_t i = 0; i < 480; ++i) firstBlockPeak = std::max(firstBlockPeak, std::fabs(out[0][i]));
  EXPECT_GT(firstBlockPeak, 0.01f);
  int crossings = 0;
  for (size_t i = 4801; i < out[0].size(); ++i) crossings += (out[0][i - 1] < 0) != (out[0][i] < 0);
  // This run counts over 43,199 sample steps, about 0.9 seconds, so the cycles are scaled to a
  // full second: 396 cycles x 48,000 / 43,199 is about 440.
  EXPECT_NEAR(crossings / 2.0 * 48000.0 / double(out[0].size() - 4801), 440.0, 2.0);
}

TEST(QXPUnitsSlotTest, CompressorRunsOnlyWithInput) {
  TEnginePlugin slot;
  ASSERT_TRUE(slot.InitInternal(QXPCompressor::QXPCreateInstance));
  // The outputs start at -9, a marker that shows whether Process wrote to them at all.
  std::vector<float> in(64, 0.5f), outL(64, -9.0f), outR(64, -9.0f);
  TChannelBuffers i{}, o{};
  i[0] = i[1] = in.data();
  o[0] = outL.data();
  o[1] = outR.data();
  slot.Process(&i, &o, 64, 44100, 0, 125, 0, 2);
  EXPECT_EQ(outL[0], -9.0f);  // no input connected: not processed
  slot.Process(&i, &o, 64, 44100, 1, 125, 0, 2);
  EXPECT_NE(outL[0], -9.0f);
}

TEST(QXPUnitsSlotTest, StateBlobsRoundTripThroughTheSlot) {
  for (const TUnitRow& u : SlotUnits) {
    TEnginePlugin a;
    ASSERT_TRUE(a.InitInternal(u.Create));
    // Multiplying by 37 modulo 100 gives 0, 0.37, 0.74, 0.11 and so on, different for all the
    // numbers used, so values restored to the wrong parameter can show up.
    for (int32_t n = 0; n < u.Parameters; ++n) a.SetParameter(n, static_cast<float>((n * 37 % 100) / 100.0));
    TKavoStream blob;
    a.SaveConfig(&blob);
    TEnginePlugin b;
    ASSERT_TRUE(b.InitInternal(u.Create));
    blob.Seek(0);
    b.LoadConfig(&blob);
    for (int32_t n = 0; n < u.Parameters; ++n) {
      // The restored slot is compared with what the first slot reports, not with the value that
      // was set, so a unit may round a setting as long as both slots agree.
      EXPECT_EQ(b.GetParameter(n), a.GetParameter(n)) << u.Name << " " << n;
      EXPECT_EQ(b.GetParameterDisplay(n), a.GetParameterDisplay(n)) << u.Name << " " << n;
    }
  }
}

// A damaged blob in a song: the unit's state is all 0xFF bytes (NaN Singles, -1 integers). The
// units bring it into range; the slot's output stays finite.
TEST(QXPUnitsSlotTest, DamagedBlobsKeepTheMixFinite) {
  for (const TUnitRow& u : SlotUnits) {
    TEnginePlugin slot;
    ASSERT_TRUE(slot.InitInternal(u.Create));
    int32_t size = 0;
    // Called with a null buffer, ReadData just reports the size of the unit's state, which the
    // blob below has to declare.
    slot.QXPHost->Plugin->ReadData(slot.QXPHost->Plugin, nullptr, &size);
    TKavoStream blob;
    std::vector<uint8_t> bytes = {1};
    // The state size goes in as four bytes, lowest first: a size of 300 becomes 2C 01 00 00.
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<uint8_t>(size >> (8 * k)));
    bytes.insert(bytes.end(), static_cast<size_t>(size), 0xFF);
    bytes.insert(bytes.end(), {0, 0, 0, 0, 0});
    blob.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    blob.Seek(0);
    slot.LoadConfig(&blob);
    TEngineMIDIEvent on;
    on.Status = 0x90;
    on.Data1 = 60;
    on.Data2 = 100;
    // Effects get the note as well, but the instrument needs it to have a voice sounding on the
    // damaged state.
    slot.MIDISend(on);
    std::vector<float> noise(8192);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<float>(std::sin(i * 0.37) * 0.9);
    const auto out = RunSlot(slot, noise, noise, 44100, 125);
    for (const auto& plane : out) {
      // Eight blocks are checked in full, since a NaN caught in a feedback path could surface
      // after the first one. ASSERT stops at the first bad sample instead of reporting thousands.
      for (float x : plane) ASSERT_TRUE(std::isfinite(x)) << u.Name;
    }
  }
}

}  // namespace

}  // namespace qXPUnitsSlotTestUnit
