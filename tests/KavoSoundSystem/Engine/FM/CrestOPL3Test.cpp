// The OPL3 chip model on its own: tables, waveforms, envelope and connection edge cases, the
// delayed write ring, the rate conversion and the per-channel capture.

#include "Engine/FM/CrestOPL3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace crestOPL3TestUnit {

namespace {

using RegisterProgram = std::vector<std::pair<uint16_t, uint8_t>>;

// Channel 0 as a plain two-operator voice; the key-on write comes last.
const RegisterProgram kChannel0Voice = {
    {0x20, 0x21}, {0x23, 0x21}, {0x40, 0x10}, {0x43, 0x00}, {0x60, 0xF4}, {0x63, 0xF3},
    {0x80, 0x35}, {0x83, 0x44}, {0xC0, 0x30}, {0xA0, 0x44}, {0xB0, 0x32}};

void WriteDirect(TCrestOPL3& aChip, const RegisterProgram& aProgram) {
  for (const auto& [reg, value] : aProgram) aChip.WriteRegisterDirect(reg, value);
}

void RunChip(TCrestOPL3& aChip, int aSamples) {
  TOPL3QuadSamples quad;
  for (int i = 0; i < aSamples; ++i) aChip.Generate4Channels(quad);
}

TEST(CrestOPL3Tables, RomsFollowTheirRules) {
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(CrestOPL3::ExpROM[i], std::lround(1024.0 * std::pow(2.0, (255 - i) / 256.0))) << i;
    EXPECT_EQ(CrestOPL3::LogSinROM[i],
              std::lround(-256.0 * std::log2(std::sin((i + 0.5) * M_PI / 512.0))))
        << i;
    EXPECT_EQ(CrestOPL3::PanningTable[i], std::lround(65536.0 * std::sin(i * M_PI / 512.0))) << i;
  }
}

TEST(CrestOPL3Tables, SpotValues) {
  struct Row { const char* table; int index; int expected; };
  const Row rows[] = {
      {"ExpROM", 0, 2042},     {"ExpROM", 1, 2037},       {"ExpROM", 2, 2031},
      {"ExpROM", 254, 1027},   {"ExpROM", 255, 1024},     {"LogSinROM", 0, 2137},
      {"LogSinROM", 1, 1731},  {"LogSinROM", 2, 1543},    {"LogSinROM", 255, 0},
      {"Pan", 0, 0},           {"Pan", 1, 402},           {"Pan", 127, 46056},
      {"Pan", 128, 46341},     {"Pan", 255, 65535},
  };
  for (const Row& row : rows) {
    const std::string table = row.table;
    const int actual = table == "ExpROM"      ? CrestOPL3::ExpROM[row.index]
                       : table == "LogSinROM" ? CrestOPL3::LogSinROM[row.index]
                                              : CrestOPL3::PanningTable[row.index];
    EXPECT_EQ(actual, row.expected) << row.table << "[" << row.index << "]";
  }
}

TEST(CrestOPL3Waveform, ExponentAndWaveforms) {
  EXPECT_EQ(TCrestOPL3::CalcExp(0), 2042 * 2);
  EXPECT_EQ(TCrestOPL3::CalcExp(8191), 0);
  EXPECT_EQ(TCrestOPL3::CalcExp(20000), 0);  // taken as 8191

  struct Row { uint8_t waveform; uint16_t phase; uint16_t envelope; int16_t expected; };
  const Row rows[] = {
      {0, 0x100, 0, 4084},    // sine peak (LogSinROM[255] = 0)
      {0, 0x300, 0, -4085},   // negative half is the bitwise inverse
      {1, 0x300, 0, 0},       // half sine: silent second half
      {2, 0x300, 0, 4084},    // absolute sine: never negative
      {3, 0x0FF, 0, 4084},    // quarter sine first quarter
      {3, 0x100, 0, 0},       // quarter sine: silent from bit 8
      {4, 0x080, 0, 4084},    // alternating sine peak of its double-speed cycle
      {4, 0x180, 0, -4085},   // bits 9..8 = 01: negative
      {4, 0x280, 0, 0},       // bit 9: silent
      {5, 0x180, 0, 4084},    // camel sine: never negative
      {6, 0x000, 0, 4084},    // square
      {6, 0x200, 0, -4085},
      {7, 0x000, 0, 4084},    // logarithmic sawtooth start
      {7, 0x200, 0, -1},      // its far end: exponent 0, inverted
      {0, 0x100, 511, 0},     // fully attenuated
      {0, 0x300, 511, -1},
      {0, 0x100, 987, 0},     // unclamped envelope output: still silent, not wrapped
      {0, 0x300, 987, -1},
      {0, 0x500, 0, 4084},    // phase taken modulo 1024
  };
  for (const Row& row : rows) {
    EXPECT_EQ(TCrestOPL3::CalcWaveform(row.waveform, row.phase, row.envelope), row.expected)
        << "waveform " << int(row.waveform) << " phase " << row.phase << " env " << row.envelope;
  }
}

TEST(CrestOPL3Registers, DecodingAndModeBits) {
  TCrestOPL3 chip;
  chip.DoReset(48000);

  // Waveforms 4..7 act as 0..3 while the OPL3 mode bit is off.
  chip.WriteRegisterDirect(0xE0, 0x06);
  EXPECT_EQ(chip.Slot(0).Waveform, 2);
  chip.WriteRegisterDirect(0x105, 0x01);
  chip.WriteRegisterDirect(0xE0, 0x06);
  EXPECT_EQ(chip.Slot(0).Waveform, 6);
  chip.WriteRegisterDirect(0x1E0, 0x07);
  EXPECT_EQ(chip.Slot(18).Waveform, 7);

  // Sustain level 15 is stored as 31.
  chip.WriteRegisterDirect(0x80, 0xF3);
  EXPECT_EQ(chip.Slot(0).SustainLevel, 31);
  EXPECT_EQ(chip.Slot(0).ReleaseRate, 3);

  // 0xBD in bank 1 addresses channel 13 and is ignored.
  chip.WriteRegisterDirect(0x1BD, 0x3F);
  EXPECT_EQ(chip.Channel(6).Type, TOPL3ChannelType::TwoOp);
  chip.WriteRegisterDirect(0x0BD, 0x20);
  EXPECT_EQ(chip.Channel(6).Type, TOPL3ChannelType::Drum);

  // Unused slot offsets are ignored.
  chip.WriteRegisterDirect(0x26, 0xFF);
  for (int s = 0; s < 36; ++s) EXPECT_EQ(chip.Slot(s).Multiplier, 0) << s;
}

TEST(CrestOPL3Registers, StereoExtensionPanning) {
  TCrestOPL3 chip;
  chip.DoReset(48000);
  chip.WriteRegisterDirect(0xD0, 0x00);  // extension off: nothing changes
  EXPECT_EQ(chip.Channel(0).LeftPan, 65536);
  EXPECT_EQ(chip.Channel(0).RightPan, 65536);

  chip.WriteRegisterDirect(0x105, 0x03);
  struct Row { uint8_t value; int32_t left; int32_t right; };
  const Row rows[] = {{0, 65535, 0}, {128, 46056, 46341}, {255, 0, 65535}};
  for (const Row& row : rows) {
    chip.WriteRegisterDirect(0xD0, row.value);
    EXPECT_EQ(chip.Channel(0).LeftPan, row.left) << int(row.value);
    EXPECT_EQ(chip.Channel(0).RightPan, row.right) << int(row.value);
  }
}

TEST(CrestOPL3Registers, FourOperatorSecondaryFollowsFirst) {
  TCrestOPL3 chip;
  chip.DoReset(48000);
  chip.WriteRegisterDirect(0x105, 0x01);
  chip.WriteRegisterDirect(0x104, 0x01);
  EXPECT_EQ(chip.Channel(0).Type, TOPL3ChannelType::FourOp);
  EXPECT_EQ(chip.Channel(3).Type, TOPL3ChannelType::FourOpSecondary);
  chip.WriteRegisterDirect(0xA3, 0x77);
  chip.WriteRegisterDirect(0xB3, 0x1F);
  EXPECT_EQ(chip.Channel(3).FNumber, 0);
  EXPECT_EQ(chip.Channel(3).Block, 0);
  EXPECT_EQ(chip.Slot(6).Key, 0);  // channel 3's first slot: its key-on is ignored too
  chip.WriteRegisterDirect(0xA0, 0x55);
  chip.WriteRegisterDirect(0xB0, 0x2D);  // key on, block 3, F-number bits 8..9 = 1
  EXPECT_EQ(chip.Channel(3).FNumber, 0x155);
  EXPECT_EQ(chip.Channel(3).Block, 3);
  EXPECT_EQ(chip.Channel(3).KeyScaleValue, chip.Channel(0).KeyScaleValue);
  for (int s : {0, 3, 6, 9}) EXPECT_EQ(chip.Slot(s).Key, 1) << s;
}

// A pair's algorithm is 4 + 2 x the first channel's connection bit + the second channel's, held by
// the second channel, and the first channel is marked 8: whichever of the two C0 registers comes
// last, and whether the pair is switched on before or after them. The chip works it out on either
// C0 write and on the switch, so each order must end in the same algorithm and the same sound.
TEST(CrestOPL3Registers, FourOperatorAlgorithmsDoNotDependOnTheWriteOrder) {
  enum TOrder { FirstC0Last, SecondC0Last, PairSwitchedOnLast, Orders };
  static const char* const names[Orders] = {"first C0 last", "second C0 last", "the pair switched on last"};
  std::vector<int32_t> heard[4][Orders];
  for (int algorithm = 0; algorithm < 4; ++algorithm) {
    for (int order = 0; order < Orders; ++order) {
      SCOPED_TRACE(std::string(names[order]) + ", algorithm " + std::to_string(algorithm));
      TCrestOPL3 chip;
      chip.DoReset(49716);
      chip.WriteRegisterDirect(0x105, 0x01);
      // The four operators of channels 0 and 3.
      WriteDirect(chip, {{0x20, 0x22}, {0x40, 0x1A}, {0x60, 0xF5}, {0x80, 0x24}, {0x23, 0x21}, {0x43, 0x10},
                         {0x63, 0xE4}, {0x83, 0x34}, {0x28, 0x23}, {0x48, 0x14}, {0x68, 0xF3}, {0x88, 0x45},
                         {0x2B, 0x21}, {0x4B, 0x00}, {0x6B, 0xF2}, {0x8B, 0x36}});
      const std::pair<uint16_t, uint8_t> firstC0{0xC0, uint8_t(0x30 | (algorithm >> 1))},
          secondC0{0xC3, uint8_t(0x30 | (algorithm & 1))}, pairOn{0x104, 0x01};
      const RegisterProgram program = order == FirstC0Last    ? RegisterProgram{pairOn, secondC0, firstC0}
                                      : order == SecondC0Last ? RegisterProgram{pairOn, firstC0, secondC0}
                                                              : RegisterProgram{firstC0, secondC0, pairOn};
      WriteDirect(chip, program);
      EXPECT_EQ(chip.Channel(3).Algorithm, 4 + algorithm);
      EXPECT_EQ(chip.Channel(0).Algorithm, 8);
      WriteDirect(chip, {{0xA0, 0x81}, {0xB0, 0x31}});
      TOPL3QuadSamples quad;
      for (int i = 0; i < 4000; ++i) {
        chip.Generate4Channels(quad);
        heard[algorithm][order].push_back(quad[0]);
      }
      EXPECT_EQ(heard[algorithm][order], heard[algorithm][FirstC0Last]);
    }
  }
  // The four algorithms sound apart, so that the same sound means the same algorithm.
  for (int a = 0; a < 4; ++a)
    for (int b = a + 1; b < 4; ++b) EXPECT_NE(heard[a][FirstC0Last], heard[b][FirstC0Last]) << a << " and " << b;
}

// The frequency multiplier of an operator, swept over its sixteen values: the carrier alone (the
// modulator silent, additive connection) at F-number 0x200, block 3 sounds at
// 0x200 x 2^3 x 49716 / 2^20 = 194.2 Hz times the chip's factor for the value: one half for 0,
// then 1 to 10, and 10, 12, 12, 15, 15 for 11 to 15. The pitch is counted from the rising zero
// crossings over one second of the chip's output.
TEST(CrestOPL3Registers, FrequencyMultiplierFactors) {
  const double factors[16] = {0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15};
  const double base = 0x200 * 8 * 49716.0 / 1048576.0;
  for (uint8_t multiplier = 0; multiplier < 16; ++multiplier) {
    SCOPED_TRACE(int(multiplier));
    TCrestOPL3 chip;
    chip.DoReset(49716);
    WriteDirect(chip, {{0x20, 0x21}, {0x23, uint8_t(0x20 | multiplier)}, {0x40, 0x3F}, {0x43, 0x00}, {0x60, 0xF4},
                       {0x63, 0xF3}, {0x80, 0x35}, {0x83, 0x04}, {0xC0, 0x31}, {0xA0, 0x00}, {0xB0, 0x2E}});
    RunChip(chip, 2000);
    TOPL3QuadSamples quad;
    int32_t previous = 0, rising = 0;
    for (int i = 0; i < 49716; ++i) {
      chip.Generate4Channels(quad);
      if (previous < 0 && quad[0] >= 0) ++rising;
      previous = quad[0];
    }
    EXPECT_NEAR(rising, base * factors[multiplier], 2.0);
  }
}

TEST(CrestOPL3Envelope, EdgeCases) {
  TCrestOPL3 chip;
  chip.DoReset(49716);
  WriteDirect(chip, kChannel0Voice);
  chip.WriteRegisterDirect(0x63, 0xF3);  // carrier attack rate 15
  RunChip(chip, 2000);
  chip.WriteRegisterDirect(0xB0, 0x12);  // key off
  RunChip(chip, 200);
  ASSERT_EQ(chip.Slot(3).EnvelopeState, TOPL3EnvelopeState::Release);
  ASSERT_GT(chip.Slot(3).EnvelopeLevel, 0);

  // A key-on during release with attack rate 15: level 0 at once, phase restarts.
  chip.WriteRegisterDirect(0xB0, 0x32);
  RunChip(chip, 1);
  EXPECT_EQ(chip.Slot(3).EnvelopeLevel, 0);
  EXPECT_EQ(chip.Slot(3).EnvelopeState, TOPL3EnvelopeState::Attack);
  const uint32_t increment = ((0x244u << 4) >> 1) * CrestOPL3::FreqMultiplier[1] >> 1;
  EXPECT_EQ(chip.Slot(3).PhaseAccumulator, increment);

  // Sustain level 15 (stored as 31) lets the decay run down to silence.
  chip.WriteRegisterDirect(0x83, 0xF0);
  chip.WriteRegisterDirect(0x63, 0xFF);
  chip.WriteRegisterDirect(0xB0, 0x12);
  RunChip(chip, 4000);
  chip.WriteRegisterDirect(0xB0, 0x32);
  RunChip(chip, 20000);
  EXPECT_GE(chip.Slot(3).EnvelopeLevel, 31 << 4);
  EXPECT_TRUE(chip.Slot(3).Output >= -1 && chip.Slot(3).Output <= 0);
}

TEST(CrestOPL3Envelope, UnclampedEnvelopeOutputStaysSilent) {
  TCrestOPL3 chip;
  chip.DoReset(49716);
  chip.WriteRegisterDirect(0x43, 0xFF);  // total level 63, key scale level 3
  chip.WriteRegisterDirect(0xA0, 0xFF);
  chip.WriteRegisterDirect(0xB0, 0x1F);  // block 7, highest F-number, key off
  EXPECT_EQ(chip.Slot(3).KeyScaleAttenuation, 64 * 4 - 32);
  RunChip(chip, 4);
  EXPECT_EQ(chip.Slot(3).EnvelopeOutput, 511 + 63 * 4 + 224);
  EXPECT_TRUE(chip.Slot(3).Output == 0 || chip.Slot(3).Output == -1);
}

TEST(CrestOPL3Envelope, ReleasedOperatorKeepsItsWaveformSign) {
  // A released operator at the bottom of its envelope has no magnitude left, but where its
  // waveform is negative it outputs the inverted zero (-1), which reaches the mix.
  for (uint8_t waveform = 0; waveform < 8; ++waveform) {
    SCOPED_TRACE(int(waveform));
    TCrestOPL3 chip;
    chip.DoReset(49716);
    chip.WriteRegisterDirect(0x105, 0x01);  // waveforms 4..7
    WriteDirect(chip, kChannel0Voice);
    chip.WriteRegisterDirect(0x83, 0x4F);  // carrier release rate 15
    chip.WriteRegisterDirect(0xE3, waveform);
    chip.WriteRegisterDirect(0xC0, 0x31);  // additive: the carrier is heard on its own
    RunChip(chip, 300);
    chip.WriteRegisterDirect(0xB0, 0x12);  // key off
    RunChip(chip, 2000);
    ASSERT_EQ(chip.Slot(3).EnvelopeLevel, 0x1FF);
    int negative = 0;
    for (int i = 0; i < 4096; ++i) {
      RunChip(chip, 1);
      const TOPL3Slot& carrier = chip.Slot(3);
      ASSERT_EQ(carrier.Output, TCrestOPL3::CalcWaveform(waveform, carrier.PhaseOutput, carrier.EnvelopeOutput)) << i;
      negative += carrier.Output == -1;
    }
    const bool signed_ = waveform == 0 || waveform == 4 || waveform == 6 || waveform == 7;
    if (signed_)
      EXPECT_GT(negative, 0);
    else
      EXPECT_EQ(negative, 0);
  }
}

TEST(CrestOPL3Output, RightAndDOutputsLagOneSample) {
  TCrestOPL3 chip;
  chip.DoReset(49716);
  WriteDirect(chip, kChannel0Voice);
  chip.WriteRegisterDirect(0x105, 0x01);
  chip.WriteRegisterDirect(0xC0, 0xF0);  // all four outputs
  TOPL3QuadSamples previous{}, quad{};
  int first = -1;
  for (int i = 0; i < 200; ++i) {
    previous = quad;
    chip.Generate4Channels(quad);
    if (first < 0 && quad[0] != 0) {
      first = i;
      EXPECT_EQ(quad[1], 0);
      EXPECT_EQ(quad[3], 0);
      EXPECT_EQ(quad[2], quad[0]);
    } else if (first >= 0) {
      EXPECT_EQ(quad[1], previous[0]) << i;
      EXPECT_EQ(quad[3], previous[2]) << i;
    }
  }
  EXPECT_GE(first, 0);
}

TEST(CrestOPL3Output, ConnectionsRouteOperators) {
  // Modulator loud, carrier silent: FM hears nothing, AM hears the modulator.
  for (uint8_t connection : {0, 1}) {
    TCrestOPL3 chip;
    chip.DoReset(49716);
    WriteDirect(chip, kChannel0Voice);
    chip.WriteRegisterDirect(0x40, 0x00);
    chip.WriteRegisterDirect(0x43, 0x3F);
    chip.WriteRegisterDirect(0x63, 0x03);  // carrier attack rate 0: never sounds
    chip.WriteRegisterDirect(0xC0, connection);
    TOPL3QuadSamples quad;
    int peak = 0;
    for (int i = 0; i < 500; ++i) {
      chip.Generate4Channels(quad);
      peak = std::max(peak, std::abs(int(quad[0])));
    }
    if (connection == 0) {
      EXPECT_LE(peak, 1);
      EXPECT_EQ(chip.GetChannelAttenuation(0), 511u) << "modulator ignored";
      EXPECT_EQ(chip.GetChannelLevel(0), 0u);
    } else {
      EXPECT_GT(peak, 1000);
      EXPECT_LT(chip.GetChannelAttenuation(0), 100u);
      EXPECT_GT(chip.GetChannelLevel(0), 50u);
    }
  }
  TCrestOPL3 chip;
  chip.DoReset(48000);
  EXPECT_EQ(chip.GetChannelAttenuation(18), 511u);
  EXPECT_EQ(chip.GetChannelLevel(99), 0u);
}

TEST(CrestOPL3Output, ChannelSoundsWithoutConnectionWrite) {
  // A reset wires every channel as a two-operator FM voice: register dumps that never write
  // 0xC0 still sound.
  TCrestOPL3 chip;
  chip.DoReset(49716);
  for (auto [reg, value] : RegisterProgram{{0x2C, 0x21}, {0x6C, 0xF0}, {0x8C, 0x0F}, {0xA4, 0x80}, {0xB4, 0x2E}})
    chip.WriteRegisterDirect(reg, value);
  TOPL3QuadSamples quad;
  int peak = 0;
  for (int i = 0; i < 300; ++i) {
    chip.Generate4Channels(quad);
    peak = std::max(peak, std::abs(int(quad[0])));
  }
  EXPECT_GT(peak, 4000);
}

TEST(CrestOPL3WriteBuffer, WritesLandTwoSamplesApart) {
  TCrestOPL3 chip;
  chip.DoReset(49716);
  RunChip(chip, 10);
  // Idle ring: due now, applied at the end of the next chip sample.
  chip.WriteRegister(0xA0, 0x11);
  chip.WriteRegister(0xA1, 0x22);
  EXPECT_EQ(chip.Channel(0).FNumber, 0);
  RunChip(chip, 1);
  EXPECT_EQ(chip.Channel(0).FNumber, 0x11);
  EXPECT_EQ(chip.Channel(1).FNumber, 0);
  RunChip(chip, 1);
  EXPECT_EQ(chip.Channel(1).FNumber, 0);
  RunChip(chip, 1);
  EXPECT_EQ(chip.Channel(1).FNumber, 0x22);

  std::vector<std::pair<uint16_t, uint8_t>> seen;
  chip.SetWriteHook([&](uint16_t aRegister, uint8_t aValue) { seen.emplace_back(aRegister, aValue); });
  chip.WriteRegister(0x1A5, 0x7E);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, 0x1A5);
  EXPECT_EQ(seen[0].second, 0x7E);
}

TEST(CrestOPL3WriteBuffer, TwoThousandWritesInOneTick) {
  TCrestOPL3 chip;
  chip.DoReset(49716);
  for (int i = 0; i < 2000; ++i) chip.WriteRegister(0xA0, static_cast<uint8_t>(i));
  // The first 1,024 queue; each further write forces the oldest pending one through.
  EXPECT_EQ(chip.Channel(0).FNumber, (2000 - 1024 - 1) & 0xFF);
  EXPECT_EQ(chip.WriteBufferSampleCounter(), 2u + 2u * (2000 - 1024 - 1));
  RunChip(chip, 2 * 1024 + 4);
  EXPECT_EQ(chip.Channel(0).FNumber, 1999 & 0xFF);
}

TEST(CrestOPL3Stream, RateConversion) {
  struct Row { uint32_t rate; int32_t ratio; uint32_t frames; uint64_t chipSamples; };
  // chip samples run = floor((frames - 1) x 1024 / ratio)
  const Row rows[] = {{44100, 908, 44100, 49732}, {48000, 988, 48000, 49747},
                      {49716, 1024, 1000, 999}, {0, 988, 48000, 49747}, {10, 1, 3, 2048}};
  for (const Row& row : rows) {
    TCrestOPL3 chip;
    chip.DoReset(row.rate);
    EXPECT_EQ(chip.ResamplingRatio(), uint32_t(row.ratio)) << row.rate;
    std::vector<int16_t> buffer(2 * row.frames);
    chip.GenerateStream(buffer.data(), row.frames, 0);
    EXPECT_EQ(chip.WriteBufferSampleCounter(), row.chipSamples) << row.rate;
  }
}

TEST(CrestOPL3Stream, InterpolatesBetweenChipSamples) {
  for (uint32_t rate : {44100u, 48000u, 49716u}) {
    TCrestOPL3 stream, plain;
    stream.DoReset(rate);
    plain.DoReset(rate);
    WriteDirect(stream, kChannel0Voice);
    WriteDirect(plain, kChannel0Voice);
    const int32_t ratio = int32_t(stream.ResamplingRatio());
    std::vector<int16_t> buffer(2 * 3000);
    stream.GenerateStream(buffer.data(), 3000, 0);
    TOPL3QuadSamples previous{}, current{};
    int32_t counter = 0;
    int nonzero = 0;
    for (int k = 0; k < 3000; ++k) {
      while (counter >= ratio) {
        previous = current;
        plain.Generate4Channels(current);
        counter -= ratio;
      }
      for (int c = 0; c < 2; ++c) {
        const int expected = (previous[c] * (ratio - counter) + current[c] * counter) / ratio;
        ASSERT_EQ(buffer[2 * k + c], expected) << "rate " << rate << " frame " << k;
      }
      nonzero += buffer[2 * k] != 0;
      counter += 1024;
    }
    EXPECT_GT(nonzero, 2000) << rate;
  }
}

TEST(CrestOPL3Stream, VeryHighMixRateStaysInRange) {
  // 4 MHz: ratio 82,387, whose interpolation products leave 32 bits.
  TCrestOPL3 chip;
  chip.DoReset(4000000);
  EXPECT_EQ(chip.ResamplingRatio(), 82387u);
  // Nine voices in phase drive the output to full scale.
  for (int channel = 0; channel < 9; ++channel) {
    const uint16_t op = static_cast<uint16_t>(channel % 3 + (channel / 3) * 8);
    for (auto [reg, value] : RegisterProgram{{0x23, 0x21}, {0x43, 0x00}, {0x63, 0xF0}, {0x83, 0x0F}})
      chip.WriteRegisterDirect(static_cast<uint16_t>(reg + op), value);
    chip.WriteRegisterDirect(static_cast<uint16_t>(0xA0 + channel), 0x44);
    chip.WriteRegisterDirect(static_cast<uint16_t>(0xB0 + channel), 0x32);
  }
  std::vector<int16_t> buffer(2 * 20000);
  chip.GenerateStream(buffer.data(), 20000, 0);
  int peak = 0;
  for (int16_t sample : buffer) peak = std::max(peak, std::abs(int(sample)));
  EXPECT_GE(peak, 32767);
}

TEST(CrestOPL3Stream, ChannelCapture) {
  TCrestOPL3 chip;
  chip.DoReset(44100);
  WriteDirect(chip, kChannel0Voice);
  // Channel 4 (slots 7 and 10, register offsets 0x09 and 0x0C) keyed too.
  chip.WriteRegisterDirect(0xA4, 0x80);
  chip.WriteRegisterDirect(0x2C, 0x21);
  chip.WriteRegisterDirect(0x4C, 0x00);
  chip.WriteRegisterDirect(0x6C, 0xF0);
  chip.WriteRegisterDirect(0x8C, 0x0F);
  chip.WriteRegisterDirect(0xB4, 0x2E);

  EXPECT_EQ(chip.GetChannelCaptureBuffer(0), nullptr);
  chip.SetChannelCapture(true, 600);
  std::vector<int16_t> buffer(2 * 1000);
  chip.GenerateStream(buffer.data(), 400, 100);
  EXPECT_EQ(chip.CapturePosition(), 500u);
  chip.GenerateStream(buffer.data() + 800, 600, 500);  // capacity stops the capture at 600
  EXPECT_EQ(chip.CapturePosition(), 600u);
  chip.GenerateStream(buffer.data(), 0, 7);  // count 0: position unchanged
  EXPECT_EQ(chip.CapturePosition(), 600u);

  const int16_t* zero = chip.GetChannelCaptureBuffer(0);
  const int16_t* four = chip.GetChannelCaptureBuffer(4);
  const int16_t* five = chip.GetChannelCaptureBuffer(5);
  ASSERT_NE(zero, nullptr);
  ASSERT_NE(four, nullptr);
  EXPECT_EQ(chip.GetChannelCaptureBuffer(18), nullptr);
  // The captured left halves of the two voices add up to the left output (within the rounding
  // of the separate interpolations); the right output is mixed one chip sample later.
  int maxDifference = 0, energy = 0;
  for (int k = 100; k < 500; ++k) {
    const int sum = zero[2 * k] + four[2 * k];
    maxDifference = std::max(maxDifference, std::abs(sum - buffer[2 * (k - 100)]));
    energy += std::abs(four[2 * k]) > 0;
    EXPECT_EQ(five[2 * k], 0);
    EXPECT_EQ(five[2 * k + 1], 0);
  }
  EXPECT_LE(maxDifference, 2);
  EXPECT_GT(energy, 300);

  chip.SetChannelCapture(false, 0);
  EXPECT_EQ(chip.GetChannelCaptureBuffer(0), nullptr);
}

}  // namespace

}  // namespace crestOPL3TestUnit
