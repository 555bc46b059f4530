// The identity every built-in unit reports through its record, and the conventions they share
// for parameter numbers they do not have and for state transfers.
#include <gtest/gtest.h>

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
#include "QXPTestHost.h"

// Own scope: the test executables compile their files in batches.
namespace qXPUnitIdentityTestUnit {

namespace {

using QXPTestHost::TUnit;

struct TIdentity {
  TQXPCreateInstance Create;
  const char* Name;
  uint32_t Code;
  int32_t Flags;
  int32_t Parameters;
  int32_t StateBytes;
};

const TIdentity Units[] = {
    {QXPBassBooster::QXPCreateInstance, "Bass Booster", 0x4F424142, 1, 3, 12},
    {QXPBitCrusher::QXPCreateInstance, "BitCrusher", 0x52434942, 1, 1, 4},
    {QXPClipper::QXPCreateInstance, "Clipper", 0x50494C43, 1, 1, 4},
    {QXPCompressor::QXPCreateInstance, "Compressor/Limiter", 0x504D4F43, 5, 10, 34},
    {QXPDecimator::QXPCreateInstance, "Decimator", 0x49434544, 1, 2, 8},
    {QXPDelay::QXPCreateInstance, "Delay", 0x414C4544, 1, 8, 32},
    {QXPDistortion::QXPCreateInstance, "Distortion", 0x54534944, 1, 3, 12},
    {QXPParamEQ::QXPCreateInstance, "Parametric equalizer", 0x51454150, 1, 26, 50},
    {QXPPhaseInvert::QXPCreateInstance, "PhaseInvert", 0x4E494850, 1, 1, 4},
    {QXPPitchShifter::QXPCreateInstance, "PitchShifter", 0x48534950, 1, 2, 8},
    {QXPReverb::QXPCreateInstance, "Reverb", 0x45564552, 1, 8, 32},
    {QXPStereoDelay::QXPCreateInstance, "Stereo Delay", 0x45445453, 1, 11, 44},
    {QXPTB303::QXPCreateInstance, "TB303", 0x33303354, 18, 10, 40},
};

TEST(QXPUnitIdentityTest, EveryUnitReportsItsIdentity) {
  for (const TIdentity& u : Units) {
    TUnit unit(u.Create, 0);
    PQXPPlugin p = unit.P;
    EXPECT_EQ(QXPTestHost::FetchText(p, p->GetPluginName), u.Name);
    EXPECT_EQ(QXPTestHost::FetchText(p, p->GetVendorName), "Kavo") << u.Name;
    EXPECT_EQ(p->GetPluginVersion(p), 256) << u.Name;
    EXPECT_EQ(p->GetPluginCode(p), u.Code) << u.Name;
    EXPECT_EQ(p->GetFlags(p), u.Flags) << u.Name;
    EXPECT_EQ(p->GetParameterCount(p), u.Parameters) << u.Name;
    EXPECT_EQ(p->Latency, 0) << u.Name;
    EXPECT_EQ(p->Reserved1, 0u) << u.Name;
    EXPECT_EQ(p->MIDISendToHost, nullptr) << u.Name;
    int32_t size = -1;
    p->ReadData(p, nullptr, &size);
    EXPECT_EQ(size, u.StateBytes) << u.Name;
    // Every parameter has a name; the number after the last has none.
    for (int32_t n = 0; n < u.Parameters; ++n) EXPECT_FALSE(unit.Name(n).empty()) << u.Name << " " << n;
    EXPECT_EQ(unit.Name(u.Parameters), "") << u.Name;
  }
}

TEST(QXPUnitIdentityTest, ParameterNumbersOutsideTheUnit) {
  for (const TIdentity& u : Units) {
    for (int32_t n : {-1, u.Parameters, 1000}) {
      TUnit unit(u.Create, 0);
      const std::vector<uint8_t> before = unit.State();
      EXPECT_EQ(unit.Name(n), "") << u.Name;
      EXPECT_EQ(unit.UnitName(n), "") << u.Name;
      EXPECT_EQ(unit.Display(n), "") << u.Name;
      EXPECT_EQ(unit.Get(n), 0.0f) << u.Name;
      EXPECT_EQ(unit.MinMax(n), std::make_pair(-777, -777)) << u.Name;
      unit.Set(n, 0.9f);
      EXPECT_EQ(unit.State(), before) << u.Name;
      unit.P->GetParameter(unit.P, 0, nullptr);  // no target: nothing
    }
  }
}

TEST(QXPUnitIdentityTest, StateTransferSizes) {
  for (const TIdentity& u : Units) {
    TUnit unit(u.Create, 0);
    const std::vector<uint8_t> before = unit.State();
    ASSERT_EQ(static_cast<int32_t>(before.size()), u.StateBytes);
    // Lengths outside 1..size copy nothing either way.
    std::vector<uint8_t> big(static_cast<size_t>(u.StateBytes) + 1, 0xAB);
    int32_t length = u.StateBytes + 1;
    unit.P->WriteData(unit.P, big.data(), &length);
    EXPECT_EQ(unit.State(), before) << u.Name;
    length = u.StateBytes + 1;
    unit.P->ReadData(unit.P, big.data(), &length);
    EXPECT_EQ(big[0], 0xAB) << u.Name;
    length = 0;
    unit.P->WriteData(unit.P, big.data(), &length);
    EXPECT_EQ(unit.State(), before) << u.Name;
    // WriteData with no buffer reports the size.
    length = -1;
    unit.P->WriteData(unit.P, nullptr, &length);
    EXPECT_EQ(length, u.StateBytes) << u.Name;
    // A saved state restored into a fresh instance reads back the same.
    TUnit other(u.Create, 0);
    other.SetState(before);
    EXPECT_EQ(other.State(), before) << u.Name;
  }
}

// State blobs come from song files: whatever their bytes, no unit may read or write outside its
// buffers or send a value that is not finite into the mix. Every blob here is all one byte value
// or random bytes; the units run stereo and mono blocks after it.
TEST(QXPUnitIdentityTest, HostileStateBlobsKeepTheOutputFinite) {
  const uint8_t fills[] = {0x00, 0x7F, 0x80, 0xFF};
  for (const TIdentity& u : Units) {
    for (int trial = 0; trial < 8; ++trial) {
      TUnit unit(u.Create, 44100, 2, 256);
      std::vector<uint8_t> blob(static_cast<size_t>(u.StateBytes));
      if (trial < 4) {
        std::fill(blob.begin(), blob.end(), fills[trial]);
      } else {
        const auto noise = QXPTestHost::Noise(blob.size(), 77 + trial, 1.0f);
        for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(noise[i] * 127.0f + 128.0f);
      }
      unit.SetState(blob);
      unit.P->SetBPM(unit.P, 125, 0);
      TQXPMIDIEvent on{0, {0x90, 60, 100, 0}, nullptr, 0};
      unit.P->MIDISend(unit.P, &on);
      const auto in = QXPTestHost::Noise(256, 3, 0.9f);
      for (int block = 0; block < 4; ++block) {
        const auto out = unit.Run({in, in});
        EXPECT_TRUE(QXPTestHost::AllFinite(out)) << u.Name << " trial " << trial;
      }
      // Every parameter of the restored state has a display text and a finite value. (A few
      // stored words have a meaning outside the slider's range: a compressor mode above 4 passes
      // the input, an equalizer mode above 2 works as 24 dB, a reverb with no all-pass section.)
      for (int32_t n = 0; n < u.Parameters; ++n) {
        unit.Display(n);
        EXPECT_TRUE(std::isfinite(unit.Get(n))) << u.Name << " parameter " << n;
      }
    }
  }
}

// Parameters beyond 0..1 (or not numbers) are brought into 0..1 before use.
TEST(QXPUnitIdentityTest, OutOfRangeParametersKeepTheOutputFinite) {
  const float values[] = {-1e30f, -1.0f, 2.0f, 1e30f, std::nanf(""), INFINITY};
  for (const TIdentity& u : Units) {
    for (float value : values) {
      TUnit unit(u.Create, 44100, 2, 256);
      unit.P->SetBPM(unit.P, 140, 0);
      for (int32_t n = 0; n < u.Parameters; ++n) unit.Set(n, value);
      TQXPMIDIEvent on{0, {0x90, 45, 100, 0}, nullptr, 0};
      unit.P->MIDISend(unit.P, &on);
      const auto in = QXPTestHost::Noise(256, 5, 0.9f);
      for (int block = 0; block < 3; ++block) {
        EXPECT_TRUE(QXPTestHost::AllFinite(unit.Run({in, in}))) << u.Name << " value " << value;
      }
      for (int32_t n = 0; n < u.Parameters; ++n) {
        const float v = unit.Get(n);
        EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << u.Name << " parameter " << n << " = " << v;
      }
    }
  }
}

// A host that sends blocks the unit was not set up for, or none of the configuration calls,
// still gets every output value written.
TEST(QXPUnitIdentityTest, UnconfiguredBlocksWriteEveryOutput) {
  for (const TIdentity& u : Units) {
    {
      TUnit unit(u.Create, 0);  // no sample rate, no channel count
      unit.P->SetBPM(unit.P, 125, 0);
      const auto in = QXPTestHost::Noise(64, 9);
      EXPECT_TRUE(QXPTestHost::AllFinite(unit.Run({in, in}))) << u.Name;
    }
    {
      TUnit unit(u.Create, 48000, 1, 64);  // announced mono, given three channels
      unit.P->SetBPM(unit.P, 125, 0);
      const auto in = QXPTestHost::Noise(64, 11);
      EXPECT_TRUE(QXPTestHost::AllFinite(unit.Run({in, in, in}))) << u.Name;
    }
  }
}

}  // namespace

}  // namespace qXPUnitIdentityTestUnit
