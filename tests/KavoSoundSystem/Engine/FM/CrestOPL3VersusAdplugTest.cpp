// kavo-test-link: adplug
// TCrestOPL3 beside the OPL3 emulator that Debian's libadplug carries (used as a black box
// through its public CNemuopl class): the same register programs through both, compared per
// chip channel.
//
// libadplug's copy is an older revision of the same emulator. Measured against it, every
// difference falls into one of these groups (none of them is a difference our chip documents):
//  - Its register writes reach the chip one chip sample earlier: its output leads ours by one
//    chip sample. At 49,716 Hz (one chip sample per frame) the comparison shifts ours by one
//    frame; at 44.1 and 48 kHz it resamples our chip samples advanced by one sample.
//  - Its envelope generator steps land up to one chip sample apart from ours around attacks
//    and rate steps; sustained tones agree sample for sample, moving envelopes within a
//    fraction of a percent of signal energy.
//  - Its noise generator runs in a different phase, so the noise drums (hi-hat, snare drum,
//    top cymbal) are compared by loudness, not sample by sample; and its top cymbal takes the
//    sine at its peak where ours takes it at phase 0x80 (3 dB quieter).
// The differences the chip itself documents (unclamped envelope output, rounded stereo-extension
// pans) do not show here: neither reaches the output of these programs.

#include "Engine/FM/CrestOPL3.h"

#include <adplug/nemuopl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace crestOPL3VersusAdplugTestUnit {

namespace {

constexpr int kChipRate = 49716;

class ChipPair {
public:
  explicit ChipPair(int aRate) : Reference(aRate) {
    Reference.init();
    Own.DoReset(static_cast<uint32_t>(aRate));
  }

  void Write(uint16_t aRegister, uint8_t aValue) {
    Reference.setchip((aRegister >> 8) & 1);
    Reference.write(aRegister & 0xFF, aValue);
    Reference.setchip(0);
    Own.WriteRegister(aRegister, aValue);
  }

  void Render(int aFrames) {
    const size_t offset = ReferenceOut.size();
    ReferenceOut.resize(offset + 2 * aFrames);
    OwnOut.resize(offset + 2 * aFrames);
    Reference.update(ReferenceOut.data() + offset, aFrames);
    Own.GenerateStream(OwnOut.data() + offset, static_cast<uint32_t>(aFrames), 0);
  }

  CNemuopl Reference;
  TCrestOPL3 Own;
  std::vector<short> ReferenceOut;
  std::vector<int16_t> OwnOut;
};

// Root of the error energy over the signal energy, ours shifted by aShift frames.
double RelativeError(const ChipPair& aPair, int aShift, size_t aFrom = 0) {
  double error = 0, signal = 0;
  const size_t frames = aPair.ReferenceOut.size() / 2;
  for (size_t k = aFrom; k + aShift < frames; ++k) {
    for (int c = 0; c < 2; ++c) {
      const double reference = aPair.ReferenceOut[2 * k + c];
      const double own = aPair.OwnOut[2 * (k + aShift) + c];
      error += (reference - own) * (reference - own);
      signal += reference * reference;
    }
  }
  return signal > 0 ? std::sqrt(error / signal) : (error > 0 ? 1e9 : 0);
}

double SignalEnergy(const std::vector<short>& aSamples) {
  double energy = 0;
  for (short s : aSamples) energy += double(s) * s;
  return energy;
}

// Error energy allowed for voices with moving envelopes: the envelope steps landing up to two
// chip samples apart (checked exactly in EnvelopeLevelsAndTiming) leave 0.1..4 % here; a wrong
// operator, connection, waveform or frequency gives errors near 100 %.
constexpr double kTolerance = 0.05;

// Register offset of the first operator of channel aChannel (0..8 within a bank).
uint16_t OperatorOffset(int aChannel) { return static_cast<uint16_t>(aChannel % 3 + (aChannel / 3) * 8); }

// One operator: 0x20, 0x40, 0x60, 0x80, 0xE0 values.
struct OperatorSetting { uint8_t r20, r40, r60, r80, rE0; };

void WriteOperator(ChipPair& aPair, uint16_t aBank, uint16_t aOffset, const OperatorSetting& aSetting) {
  aPair.Write(aBank | (0x20 + aOffset), aSetting.r20);
  aPair.Write(aBank | (0x40 + aOffset), aSetting.r40);
  aPair.Write(aBank | (0x60 + aOffset), aSetting.r60);
  aPair.Write(aBank | (0x80 + aOffset), aSetting.r80);
  aPair.Write(aBank | (0xE0 + aOffset), aSetting.rE0);
}

// A two-operator voice on chip channel aChannel (0..17), keyed, held, released.
void PlayVoice(ChipPair& aPair, int aChannel, const OperatorSetting& aModulator,
               const OperatorSetting& aCarrier, uint8_t aC0, uint16_t aFNumber, uint8_t aBlock) {
  const uint16_t bank = aChannel >= 9 ? 0x100 : 0;
  const int local = aChannel % 9;
  WriteOperator(aPair, bank, OperatorOffset(local), aModulator);
  WriteOperator(aPair, bank, OperatorOffset(local) + 3, aCarrier);
  aPair.Write(bank | (0xC0 + local), aC0);
  aPair.Write(bank | (0xA0 + local), aFNumber & 0xFF);
  const uint8_t b0 = static_cast<uint8_t>((aBlock << 2) | (aFNumber >> 8));
  aPair.Write(bank | (0xB0 + local), b0 | 0x20);
  aPair.Render(6000);
  aPair.Write(bank | (0xB0 + local), b0);
  aPair.Render(4000);
}

const OperatorSetting kModulator = {0x21, 0x18, 0xF4, 0x35, 0x00};
const OperatorSetting kCarrier = {0x21, 0x00, 0xF3, 0x44, 0x00};

TEST(CrestOPL3VersusAdplug, TwoOperatorChannels) {
  for (int channel = 0; channel < 18; ++channel) {
    for (uint8_t connection : {0, 1}) {
      ChipPair pair(kChipRate);
      pair.Write(0x105, 0x01);
      PlayVoice(pair, channel, kModulator, kCarrier, static_cast<uint8_t>(0x30 | (5 << 1) | connection),
                static_cast<uint16_t>(0x1F0 + 13 * channel), 4);
      ASSERT_GT(SignalEnergy(pair.ReferenceOut), 0);
      EXPECT_LT(RelativeError(pair, 1), kTolerance) << "channel " << channel << " connection " << int(connection);
    }
  }
}

TEST(CrestOPL3VersusAdplug, FourOperatorAlgorithms) {
  const int firstChannels[] = {0, 1, 2, 9, 10, 11};
  for (int pairIndex = 0; pairIndex < 6; ++pairIndex) {
    for (int algorithm = 0; algorithm < 4; ++algorithm) {
      ChipPair pair(kChipRate);
      pair.Write(0x105, 0x01);
      pair.Write(0x104, static_cast<uint8_t>(1 << pairIndex));
      const int first = firstChannels[pairIndex];
      const uint16_t bank = first >= 9 ? 0x100 : 0;
      const int local = first % 9;
      WriteOperator(pair, bank, OperatorOffset(local), {0x22, 0x1A, 0xF5, 0x24, 0x00});
      WriteOperator(pair, bank, OperatorOffset(local) + 3, {0x21, 0x10, 0xE4, 0x34, 0x00});
      WriteOperator(pair, bank, OperatorOffset(local + 3), {0x23, 0x14, 0xF3, 0x45, 0x00});
      WriteOperator(pair, bank, OperatorOffset(local + 3) + 3, {0x21, 0x00, 0xF2, 0x36, 0x00});
      pair.Write(bank | (0xC0 + local), static_cast<uint8_t>(0x30 | (3 << 1) | (algorithm >> 1)));
      pair.Write(bank | (0xC0 + local + 3), static_cast<uint8_t>(0x30 | (algorithm & 1)));
      pair.Write(bank | (0xA0 + local), 0x81);
      pair.Write(bank | (0xB0 + local), 0x31);
      pair.Write(bank | (0xA0 + local + 3), 0x00);  // ignored: the pair's second channel
      pair.Render(6000);
      pair.Write(bank | (0xB0 + local), 0x11);
      pair.Render(4000);
      ASSERT_GT(SignalEnergy(pair.ReferenceOut), 0);
      EXPECT_LT(RelativeError(pair, 1), kTolerance) << "pair " << pairIndex << " algorithm " << algorithm;
    }
  }
}

TEST(CrestOPL3VersusAdplug, WaveformsWithAndWithoutOPL3Mode) {
  for (uint8_t opl3 : {0, 1}) {
    for (uint8_t waveform = 0; waveform < 8; ++waveform) {
      ChipPair pair(kChipRate);
      pair.Write(0x105, opl3);
      pair.Write(0x01, 0x20);  // the OPL2 waveform-select bit; OPL3 ignores it
      OperatorSetting modulator = kModulator;
      OperatorSetting carrier = kCarrier;
      modulator.rE0 = waveform;
      carrier.rE0 = static_cast<uint8_t>(7 - waveform);
      PlayVoice(pair, 0, modulator, carrier, 0x31, 0x2AE, 4);
      EXPECT_LT(RelativeError(pair, 1), kTolerance) << "OPL3 " << int(opl3) << " waveform " << int(waveform);
    }
  }
}

TEST(CrestOPL3VersusAdplug, DeepAndShallowVibratoAndTremolo) {
  for (uint8_t depth : {0x00, 0x40, 0x80, 0xC0}) {
    ChipPair pair(kChipRate);
    pair.Write(0xBD, depth);
    PlayVoice(pair, 3, {0xE1, 0x12, 0xF3, 0x05, 0x00}, {0xE1, 0x00, 0xF2, 0x05, 0x00}, 0x08, 0x3C0, 5);
    pair.Render(20000);
    EXPECT_LT(RelativeError(pair, 1), kTolerance) << "0xBD = " << int(depth);
  }
}

TEST(CrestOPL3VersusAdplug, KeyScaling) {
  for (uint8_t keyScaleLevel = 0; keyScaleLevel < 4; ++keyScaleLevel) {
    for (uint8_t block = 1; block < 8; block += 2) {
      for (uint8_t keyScaleRate : {0x00, 0x10}) {
        for (uint8_t noteSelect : {0x00, 0x40}) {
          ChipPair pair(kChipRate);
          pair.Write(0x08, noteSelect);
          const uint8_t r20 = static_cast<uint8_t>(0x21 | keyScaleRate);
          const uint8_t r40 = static_cast<uint8_t>(keyScaleLevel << 6);
          PlayVoice(pair, 5, {r20, static_cast<uint8_t>(r40 | 0x10), 0xF6, 0x47, 0x00},
                    {r20, r40, 0xA6, 0x57, 0x00}, 0x04, 0x2A1, block);
          EXPECT_LT(RelativeError(pair, 1), kTolerance)
              << "KSL " << int(keyScaleLevel) << " block " << int(block) << " KSR " << int(keyScaleRate)
              << " NTS " << int(noteSelect);
        }
      }
    }
  }
}

// Envelope output read back through the square waveform (log value 0): the output of a lone
// carrier is the exponent of its envelope output alone, so both chips' envelope levels can be
// compared sample by sample. Levels must agree exactly and the steps land within two chip
// samples, except for at most 0.25 % of the samples (the attack curve of slow attacks).
int EnvelopeFromSquare(int aValue) {
  if (aValue < 0) aValue = ~aValue;
  for (int level = 0; level < 1024; ++level)
    if (TCrestOPL3::CalcExp(static_cast<uint32_t>(level) * 8) == aValue) return level;
  return -1;
}

TEST(CrestOPL3VersusAdplug, EnvelopeLevelsAndTiming) {
  struct Row { const char* name; uint8_t r20, r40, r60, r80, b0, bd; };
  const Row rows[] = {
      {"decay to silence", 0x21, 0x00, 0xF6, 0xF0, 0x2E, 0x00},
      {"attack, key scale rate, release", 0x31, 0x00, 0xA6, 0x75, 0x3E, 0x00},
      {"key scale level 3, deep tremolo", 0xA1, 0xC5, 0x56, 0x23, 0x3A, 0x80},
      {"key scale level 1, shallow tremolo", 0xA1, 0x45, 0x56, 0x23, 0x36, 0x00},
      {"slow attack, percussive release", 0x01, 0x00, 0x3C, 0x28, 0x2E, 0x00},
      {"key scale level 2, high block", 0x21, 0x80, 0xF4, 0x34, 0x3E, 0x00},
  };
  for (const Row& row : rows) {
    ChipPair pair(kChipRate);
    pair.Write(0x105, 0x01);
    pair.Write(0xBD, row.bd);
    WriteOperator(pair, 0, 0, {0x00, 0x3F, 0x00, 0x00, 0x00});  // silent modulator
    WriteOperator(pair, 0, 3, {row.r20, row.r40, row.r60, row.r80, 0x06});
    pair.Write(0xC0, 0x31);
    pair.Write(0xA0, 0xA1);
    pair.Write(0xB0, row.b0);
    pair.Render(20000);
    pair.Write(0xB0, static_cast<uint8_t>(row.b0 & 0x1F));
    pair.Render(20000);
    const int frames = static_cast<int>(pair.ReferenceOut.size() / 2);
    int mismatched = 0;
    for (int k = 3; k + 4 < frames; ++k) {
      const int reference = EnvelopeFromSquare(pair.ReferenceOut[2 * k]);
      bool found = false;
      for (int d = -2; d <= 2 && !found; ++d) found = EnvelopeFromSquare(pair.OwnOut[2 * (k + 1 + d)]) == reference;
      mismatched += !found;
    }
    EXPECT_LE(mismatched, frames / 400) << row.name;
  }
}

// Drum voices: channel 6 (bass drum), 7 (hi-hat, snare drum), 8 (tom tom, top cymbal).
void SetUpRhythm(ChipPair& aPair) {
  for (uint16_t offset : {0x10, 0x13, 0x11, 0x14, 0x12, 0x15})
    WriteOperator(aPair, 0, offset, {0x01, 0x00, 0xF6, 0x46, 0x00});
  aPair.Write(0xC6, 0x00);
  aPair.Write(0xA6, 0x57);
  aPair.Write(0xB6, 0x09);
  aPair.Write(0xA7, 0x03);
  aPair.Write(0xB7, 0x0A);
  aPair.Write(0xA8, 0x03);
  aPair.Write(0xB8, 0x0A);
}

TEST(CrestOPL3VersusAdplug, RhythmTonalDrums) {
  struct Row { const char* name; uint8_t bit; };
  const Row rows[] = {{"bass drum", 0x10}, {"tom tom", 0x04}};
  for (const Row& row : rows) {
    ChipPair pair(kChipRate);
    SetUpRhythm(pair);
    for (int hit = 0; hit < 4; ++hit) {
      pair.Write(0xBD, 0x20);
      pair.Render(500);
      pair.Write(0xBD, static_cast<uint8_t>(0x20 | row.bit));
      pair.Render(3000);
    }
    ASSERT_GT(SignalEnergy(pair.ReferenceOut), 0) << row.name;
    EXPECT_LT(RelativeError(pair, 1), kTolerance) << row.name;
  }
}

TEST(CrestOPL3VersusAdplug, RhythmNoiseDrumsByLoudness) {
  // dB of ours over the reference while the drum is held. The top cymbal's phase is fixed at
  // 0x80 (or 0x280) of the sine here, its sine peak in libadplug's copy: 3 dB apart.
  // Two noise drums together add with a correlation that depends on the noise phase: 1 dB.
  struct Row { const char* name; uint8_t bit; double expectedDb; double toleranceDb; };
  const Row rows[] = {{"hi-hat", 0x01, 0.0, 0.5},
                      {"snare drum", 0x08, 0.0, 0.5},
                      {"top cymbal", 0x02, -3.0, 0.5},
                      {"hi-hat and snare drum", 0x09, 0.0, 1.0}};
  for (const Row& row : rows) {
    ChipPair pair(kChipRate);
    SetUpRhythm(pair);
    for (int hit = 0; hit < 4; ++hit) {
      pair.Write(0xBD, 0x20);
      pair.Render(500);
      pair.Write(0xBD, static_cast<uint8_t>(0x20 | row.bit));
      pair.Render(3000);
      const size_t end = pair.ReferenceOut.size();
      double reference = 0, own = 0;
      for (size_t i = end - 2 * 2400; i < end; ++i) {
        reference += double(pair.ReferenceOut[i]) * pair.ReferenceOut[i];
        own += double(pair.OwnOut[i]) * pair.OwnOut[i];
      }
      ASSERT_GT(reference, 0) << row.name;
      EXPECT_NEAR(10 * std::log10(own / reference), row.expectedDb, row.toleranceDb) << row.name << " hit " << hit;
    }
  }
}

TEST(CrestOPL3VersusAdplug, ThousandsOfWritesInOneTick) {
  ChipPair pair(kChipRate);
  pair.Write(0x105, 0x01);
  for (int channel = 0; channel < 18; ++channel) {
    const uint16_t bank = channel >= 9 ? 0x100 : 0;
    const int local = channel % 9;
    WriteOperator(pair, bank, OperatorOffset(local), {0x21, 0x20, 0xF4, 0x35, 0x00});
    WriteOperator(pair, bank, OperatorOffset(local) + 3, {0x21, 0x08, 0xF3, 0x44, 0x00});
    pair.Write(bank | (0xC0 + local), 0x30);
  }
  // 3,000 writes without rendering in between: the ring overflows and forces writes through.
  uint32_t lcg = 12345;
  for (int i = 0; i < 3000; ++i) {
    lcg = lcg * 1103515245u + 12345u;
    const int channel = (lcg >> 16) % 18;
    const uint16_t bank = channel >= 9 ? 0x100 : 0;
    const int local = channel % 9;
    if (i % 3 == 2)
      pair.Write(bank | (0x43 + OperatorOffset(local)), static_cast<uint8_t>((lcg >> 8) & 0x1F));
    else
      pair.Write(bank | (0xA0 + local), static_cast<uint8_t>(lcg >> 8));
    if (i % 100 == 99) pair.Write(bank | (0xB0 + local), static_cast<uint8_t>(0x20 | ((lcg >> 4) & 0x1F)));
  }
  pair.Render(12000);
  ASSERT_GT(SignalEnergy(pair.ReferenceOut), 0);
  EXPECT_LT(RelativeError(pair, 1), kTolerance);
}

// A sustained tone (instant attack, no decay) agrees sample for sample once it has started,
// at the chip rate and, through the rate conversion, at 44.1 and 48 kHz.
TEST(CrestOPL3VersusAdplug, SustainedToneIsSampleExact) {
  for (int rate : {kChipRate, 44100, 48000}) {
    CNemuopl reference(rate);
    reference.init();
    TCrestOPL3 own;
    own.DoReset(static_cast<uint32_t>(rate));
    const std::pair<uint16_t, uint8_t> program[] = {
        {0x20, 0x22}, {0x23, 0x21}, {0x40, 0x24}, {0x43, 0x00}, {0x60, 0xF0}, {0x63, 0xF0},
        {0x80, 0x00}, {0x83, 0x00}, {0xC0, 0x0C}, {0xA0, 0x6B}, {0xB0, 0x36}};
    for (const auto& [reg, value] : program) {
      reference.write(reg, value);
      own.WriteRegister(reg, value);
    }
    constexpr int kFrames = 6000;
    std::vector<short> referenceOut(2 * kFrames);
    reference.update(referenceOut.data(), kFrames);
    std::vector<TOPL3QuadSamples> chipSamples(kFrames * 2);
    for (auto& sample : chipSamples) own.Generate4Channels(sample);

    // Our chip samples, advanced by one, through the chip's rate conversion: a position counter
    // that steps by 1024 per output frame and by ResamplingRatio per chip sample, and a linear
    // blend of the two chip samples around it.
    const int32_t ratio = int32_t(own.ResamplingRatio());
    int32_t counter = 0;
    size_t next = 1;
    TOPL3QuadSamples previous{}, current{};
    int compared = 0;
    for (int k = 0; k < kFrames; ++k) {
      while (counter >= ratio) {
        previous = current;
        current = chipSamples[next++];
        counter -= ratio;
      }
      for (int c = 0; c < 2; ++c) {
        const int expected = (previous[c] * (ratio - counter) + current[c] * counter) / ratio;
        if (k >= 200) {
          ASSERT_EQ(referenceOut[2 * k + c], expected) << "rate " << rate << " frame " << k;
          ++compared;
        }
      }
      counter += 1024;
    }
    EXPECT_GT(compared, 10000);
  }
}

}  // namespace

}  // namespace crestOPL3VersusAdplugTestUnit
