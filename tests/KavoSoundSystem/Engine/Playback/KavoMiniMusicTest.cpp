/*
 * Runs single opcodes and short opcode programs through DoSynth and compares the layers they write
 * with values worked out independently here. RunOp carries the one-opcode cases: it puts the
 * opcode into the first slot of a new channel, runs one block and hands the opcode's state back,
 * so a second call continues where the first ended. Many comparisons are exact, so the references
 * round to float at the same points as the expected results. The noise seed is shared by the whole
 * program and must be reset before a sequence is compared.
 */
#include "Engine/Playback/KavoMiniMusic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace kavoMiniMusicTestUnit {

using namespace KavoMiniMusic;

namespace {

constexpr int32_t Frames = 64;
constexpr int32_t Rate = 1000;

// Sixteen layers of twice the frame count each.
struct TLayers {
  std::vector<std::vector<float>> Data = std::vector<std::vector<float>>(16, std::vector<float>(2 * Frames, 0.0f));
  // These point into Data, so a copied TLayers would still write to the layers of its source; hand
  // it on by reference.
  TZMMLayerBuffers Buffers{};
  TLayers() {
    for (int i = 0; i < 16; ++i) Buffers[i] = Data[i].data();
  }
  // The layers are filled in place: the buffer pointers must stay valid.
  std::vector<float>& operator[](int i) { return Data[i]; }
};

// The parameters are filled from index 0 in the order given, without a bounds check, so the lists
// must fit the opcode's arrays.
TZMMOpcode Op(uint8_t opcode, std::initializer_list<uint8_t> layers, std::initializer_list<float> floats = {}) {
  TZMMOpcode op;
  op.Opcode = opcode;
  int k = 0;
  for (uint8_t l : layers) op.ByteParameters[k++] = l;
  k = 0;
  for (float f : floats) op.FloatParameters[k++] = f;
  return op;
}

// The cast cuts toward zero, so a negative phase has a negative fraction: -1.3 gives -0.3. The
// triangle then leaves the usual range, |(-0.3 - 0.5) × 4| - 1 = 2.2, and the waveform test covers
// such phases on purpose.
double RefFrac(double v) { return v - static_cast<double>(static_cast<long long>(v)); }

// A waveform written out from its definition.
double RefShape(int shape, double x) {
  const double pi = 3.14159265358979323846;
  switch (shape) {
    case 0: return std::sin(2 * pi * x);
    case 1: return std::abs((RefFrac(x) - 0.5) * 4) - 1;
    case 2: return (RefFrac(x) - 0.5) * 2;
    case 3: return -((RefFrac(x) - 0.5) * 2);
    default: return RefFrac(x) > 0.5 ? -1 : 1;
  }
}

void RunOp(TLayers& layers, const TZMMOpcode& op, TZMMOpcodeInfo& info, float frequency = 0, bool release = false,
         int32_t frames = Frames) {
  TZMMChannel channel;
  channel.Frequency = frequency;
  channel.Release = release;
  channel.Instrument.Count = 1;
  channel.Instrument.Opcodes[0] = op;
  // The state goes in before the block and comes back after it. The channel lives for this call
  // alone, so without the copy back every block would start its phase, envelope or filter afresh.
  channel.Infos[0] = info;
  DoSynth(&layers.Buffers, frames, Rate, &channel);
  info = channel.Infos[0];
}

void Ramp(std::vector<float>& layer, float start, float step) {
  for (size_t i = 0; i < layer.size(); ++i) layer[i] = start + step * static_cast<float>(i);
}

TEST(KavoMiniMusicTest, FillsAndArithmetic) {
  TLayers l;
  TZMMOpcodeInfo info;
  RunOp(l, Op(zoFillValue, {0x23}, {0.25f}), info);  // layer byte masked to 3
  // The loop covers all 128 floats of the layer, so a fill has to reach twice the frame count; the
  // arithmetic opcodes below must stop after 64.
  for (float v : l[3]) EXPECT_EQ(v, 0.25f);
  RunOp(l, Op(zoFillPeriodFrequency, {4}), info, 440.0f);
  for (float v : l[4]) EXPECT_EQ(v, static_cast<float>(440.0 / Rate));
  RunOp(l, Op(zoFillFrequency, {5}, {250.0f}), info);
  for (float v : l[5]) EXPECT_EQ(v, 0.25f);

  struct Row {
    uint8_t Opcode;
    double (*Reference)(double, double);
  };
  // A division by 0 leaves the dividend: at frame 32 the divisor is -8 + 0.25 × 32 = 0 and the
  // result stays at 1.5 + 0.5 × 32 = 17.5.
  const std::vector<Row> rows = {
      {zoCopy, [](double, double b) { return b; }},
      {zoAdd, [](double a, double b) { return a + b; }},
      {zoSub, [](double a, double b) { return a - b; }},
      {zoMul, [](double a, double b) { return a * b; }},
      {zoDiv, [](double a, double b) { return b != 0 ? a / b : a; }},
  };
  for (const Row& row : rows) {
    Ramp(l[0], 1.5f, 0.5f);
    Ramp(l[1], -8.0f, 0.25f);  // passes through 0 at frame 32
    // The opcode writes its result over layer 0, so the operands are copied before it runs.
    const std::vector<float> a = l[0], b = l[1];
    RunOp(l, Op(row.Opcode, {0, 1}), info);
    for (int i = 0; i < Frames; ++i)
      EXPECT_EQ(l[0][i], static_cast<float>(row.Reference(a[i], b[i]))) << int(row.Opcode) << " " << i;
    for (int i = Frames; i < 2 * Frames; ++i) EXPECT_EQ(l[0][i], a[i]) << "beyond the block";
  }
  Ramp(l[0], 1.5f, 0.5f);
  RunOp(l, Op(zoNegative, {0}), info);
  EXPECT_EQ(l[0][2], -2.5f);
  Ramp(l[0], -3.0f, 0.1f);
  RunOp(l, Op(zoClipping, {0}), info);
  // The ramp crosses both limits: frame 0 holds -3 and is cut to -1, frame 25 holds about -0.5 and
  // passes unchanged, frame 63 holds about 3.3 and is cut to 1.
  EXPECT_EQ(l[0][0], -1.0f);
  EXPECT_EQ(l[0][25], -3.0f + 0.1f * 25);
  EXPECT_EQ(l[0][63], 1.0f);
}

TEST(KavoMiniMusicTest, PhasesCarryAcrossBlocks) {
  TLayers l;
  TZMMOpcodeInfo info;
  FillFloat(l[1].data(), 2 * Frames, 0.01f);
  RunOp(l, Op(zoGenerateSmoothPhase, {0, 1}), info);
  RunOp(l, Op(zoGenerateSmoothPhase, {0, 1}), info);
  // Adds up both blocks, 128 increments, with the sum rounded to float after each one, because the
  // comparison is exact. The result is about 1.28, so the phase is not wrapped at 1.
  float phase = 0;
  for (int i = 0; i < 2 * Frames; ++i) phase = static_cast<float>(static_cast<double>(phase) + 0.01f);
  EXPECT_EQ(l[0][Frames - 1], phase);
  EXPECT_EQ(info.FloatParameters[0], phase);

  // Steps: increments 1, 2, 3 ... lasting 0.005 s, 0.002 s ... at 1000 frames per second.
  TZMMOpcodeInfo step;
  std::fill(l[1].begin(), l[1].end(), 0.0f);
  std::fill(l[2].begin(), l[2].end(), 0.0f);
  const float durations[3] = {0.005f, 0.002f, 1.0f};
  for (int k = 0; k < 3; ++k) {
    l[1][k] = static_cast<float>(k + 1);
    l[2][k] = durations[k];
  }
  RunOp(l, Op(zoGenerateStepPhase, {0, 1, 2}), step, 0, false, 16);
  float ref = 0, left = 0, inc = 0;
  int next = 0;
  for (int i = 0; i < 16; ++i) {
    // The frame that loads a step does not count it down, so the first step of 0.005 s lasts at
    // least six frames; rounding in the float remainder may add one. The reference repeats that
    // rounding.
    if (left <= 0) {
      left = l[2][next];
      inc = l[1][next];
      ++next;
    } else {
      left = static_cast<float>(static_cast<double>(left) - static_cast<float>(1.0 / Rate));
    }
    ref = static_cast<float>(static_cast<double>(ref) + inc);
    EXPECT_EQ(l[0][i], ref) << i;
  }
  // The state counts the steps loaded. The third lasts 1 s, far beyond the 16 frames, so the count
  // stays at 3 and the zeros behind it in the layers are not reached.
  EXPECT_EQ(step.FloatParameters[2], 3.0f);
}

TEST(KavoMiniMusicTest, WaveformsPulsesAndWorkedValues) {
  TLayers l;
  TZMMOpcodeInfo info;
  for (uint8_t shape = 0; shape <= 4; ++shape) {
    Ramp(l[1], -1.3f, 0.037f);
    TZMMOpcode op = Op(zoGenerateWaveform, {0, 1, shape});
    RunOp(l, op, info);
    for (int i = 0; i < Frames; ++i) EXPECT_FLOAT_EQ(l[0][i], static_cast<float>(RefShape(shape, l[1][i]))) << i;
  }
  FillFloat(l[0].data(), 2 * Frames, 7.0f);
  RunOp(l, Op(zoGenerateWaveform, {0, 1, 5}), info);
  EXPECT_EQ(l[0][0], 7.0f) << "an unknown shape writes nothing";

  // Triangle at 0.25: |(0.25 - 0.5) × 4| - 1 = 0. Sawtooth at 0.75: (0.75 - 0.5) × 2 = 0.5. The
  // square turns to -1 only above one half, so exactly 0.5 still gives 1.
  const std::vector<std::tuple<uint8_t, float, float>> worked = {
      {1, 0.25f, 0.0f}, {2, 0.75f, 0.5f}, {4, 0.5f, 1.0f}, {4, 0.5001f, -1.0f}};
  for (const auto& [shape, x, expected] : worked) {
    l[1][0] = x;
    RunOp(l, Op(zoGenerateWaveform, {0, 1, shape}), info, 0, false, 1);
    EXPECT_FLOAT_EQ(l[0][0], expected);
  }

  // Feedback: shapes 0..3 feed the last output back, scaled; the square adds the amount itself.
  for (uint8_t shape : {uint8_t{0}, uint8_t{2}, uint8_t{4}}) {
    TZMMOpcodeInfo fb;
    // The state holds the last output of the block before. A start of 0.3 shows that the first
    // frame already uses it.
    fb.FloatParameters[0] = 0.3f;
    Ramp(l[1], 0.0f, 0.013f);
    FillFloat(l[2].data(), 2 * Frames, 0.4f);
    RunOp(l, Op(zoGenerateWaveformWithFeedback, {0, 1, 2, shape}), fb);
    float last = 0.3f;
    for (int i = 0; i < Frames; ++i) {
      const double x = shape == 4 ? static_cast<double>(l[1][i]) + l[2][i] : l[1][i] + static_cast<double>(last) * l[2][i];
      last = static_cast<float>(RefShape(shape, x));
      EXPECT_FLOAT_EQ(l[0][i], last) << int(shape) << " " << i;
    }
    EXPECT_EQ(fb.FloatParameters[0], l[0][Frames - 1]);
  }

  Ramp(l[1], 0.0f, 0.05f);
  FillFloat(l[2].data(), 2 * Frames, 1.3f);  // width 0.3
  RunOp(l, Op(zoGeneratePulse, {0, 1, 2}), info);
  // Only the fraction of the width counts. Frame 5 has phase 0.25, not above 0.3, and gives 1;
  // frame 7 has 0.35 and gives -1.
  for (int i = 0; i < Frames; ++i) EXPECT_EQ(l[0][i], RefFrac(l[1][i]) > RefFrac(1.3f) ? -1.0f : 1.0f) << i;
  FillFloat(l[3].data(), 2 * Frames, 0.5f);
  TZMMOpcodeInfo pf;
  RunOp(l, Op(zoGeneratePulseWithFeedback, {0, 1, 2, 3}), pf);
  for (int i = 0; i < Frames; ++i)
    EXPECT_EQ(l[0][i], RefFrac(static_cast<double>(l[1][i]) + 0.5f) > RefFrac(1.3f) ? -1.0f : 1.0f) << i;
  EXPECT_EQ(pf.FloatParameters[0], l[0][Frames - 1]);
}

TEST(KavoMiniMusicTest, NoiseSequence) {
  TLayers l;
  TZMMOpcodeInfo info;
  NoiseSeed = InitialNoiseSeed;
  RunOp(l, Op(zoGenerateNoise, {0}), info);
  uint32_t seed = 0x12345678u;
  for (int i = 0; i < Frames; ++i) {
    seed = seed * 524281u + 3133731u;
    // The low 23 bits become the mantissa under the exponent of 2, which makes a float from 2 up
    // to but not including 4; taking away 3 moves it to -1 up to but not including 1.
    const uint32_t bits = (seed & 0x7FFFFFu) | 0x40000000u;
    float v;
    std::memcpy(&v, &bits, 4);
    EXPECT_EQ(l[0][i], v - 3.0f) << i;
    EXPECT_GE(l[0][i], -1.0f);
    EXPECT_LT(l[0][i], 1.0f);
  }
  EXPECT_EQ(NoiseSeed, seed);
}

// The envelope written out from its stages.
std::vector<float> RefADSR(double a, double d, double s, double r, bool hold, int frames, int releaseAt) {
  std::vector<float> out;
  bool releasing = false;
  float t = 0, level = 0;
  for (int i = 0; i < frames; ++i) {
    // The release falls from the last level of the earlier stages, which is not updated while it
    // falls. Without hold the envelope has already dropped to about 0.23 by frame 31, and the
    // release at frame 32 starts it again from 0.5.
    if (i == releaseAt) {
      releasing = true;
      t = 0;
    }
    double value;
    if (releasing) {
      // A release time of 0 gives silence at once, as the comparison fails before the division.
      // Attack and decay times of 0 are passed over by their own comparisons in the same way.
      value = r > t ? level * (1 - t / r) : 0;
    } else {
      if (t < a) level = static_cast<float>(t / a);
      else if (t < a + d) level = static_cast<float>(1 - (1 - s) * (t - a) / d);
      else {
        level = static_cast<float>(s);
        if (!hold) {
          releasing = true;
          t = 0;
        }
      }
      value = level;
    }
    out.push_back(static_cast<float>(value));
    t = static_cast<float>(static_cast<double>(t) + static_cast<float>(1.0 / Rate));
  }
  return out;
}

TEST(KavoMiniMusicTest, ADSR) {
  for (bool hold : {false, true}) {
    TLayers l;
    TZMMOpcodeInfo info;
    TZMMOpcode op = Op(zoGenerateADSR, {0, uint8_t(hold ? 1 : 0)}, {0.01f, 0.01f, 0.5f, 0.02f});
    RunOp(l, op, info, 0, false, 32);
    std::vector<float> got(l[0].begin(), l[0].begin() + 32);
    RunOp(l, op, info, 0, true, 32);  // the second block starts the release
    got.insert(got.end(), l[0].begin(), l[0].begin() + 32);
    const std::vector<float> ref = RefADSR(0.01f, 0.01f, 0.5f, 0.02f, hold, 64, 32);
    for (int i = 0; i < 64; ++i) EXPECT_FLOAT_EQ(got[i], ref[i]) << hold << " " << i;
    EXPECT_FLOAT_EQ(got[10], 1.0f);
    EXPECT_FLOAT_EQ(got[20], 0.5f);
    if (hold) {
      EXPECT_FLOAT_EQ(got[31], 0.5f);  // held until the release
    } else {
      EXPECT_LT(got[31], 0.5f);  // released at once
    }
    EXPECT_EQ(got[63], 0.0f);
  }
}

std::vector<float> RefFilter(const std::vector<float>& in, const std::vector<float>& cutoff,
                             const std::vector<float>& resonance, bool high, int frames) {
  const double pi = 3.14159265358979323846;
  double a0 = 0, a1 = 0, b1 = 0, b2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  // The negated first values differ from those of frame 0 as long as one of them is not zero, so
  // the coefficients are worked out on the first frame.
  float lc = -cutoff[0], lr = -resonance[0];
  std::vector<float> out;
  for (int i = 0; i < frames; ++i) {
    if (cutoff[i] != lc || resonance[i] != lr) {
      lc = cutoff[i];
      lr = resonance[i];
      const double arg = lc * 0.5 * pi;
      double t = std::cos(arg) == 0 ? 0 : std::sin(arg) / std::cos(arg);
      // Keeps 1 / t finite when the cut-off is 0.
      if (static_cast<float>(t) == 0) t = 0.001;
      const double u = 1 / t, v = (1 - lr) * u;
      a0 = 1 / (1 + v + u * u);
      a1 = high ? -2 * a0 : 2 * a0;
      b1 = high ? 2 * a0 * (u * u - 1) : 2 * a0 * (1 - u * u);
      b2 = a0 * (1 - v + u * u);
    }
    const double y = a0 * in[i] + a1 * x1 + a0 * x2 - b1 * y1 - b2 * y2;
    x2 = x1;
    x1 = in[i];
    y2 = y1;
    // The output fed back is rounded to float while the sum itself is a double, so the rounding
    // enters the following frames.
    y1 = static_cast<float>(y);
    out.push_back(static_cast<float>(y));
  }
  return out;
}

TEST(KavoMiniMusicTest, Filters) {
  for (bool high : {false, true}) {
    TLayers l;
    TZMMOpcodeInfo info;
    NoiseSeed = InitialNoiseSeed;
    RunOp(l, Op(zoGenerateNoise, {1}), info);
    for (int i = 0; i < 2 * Frames; ++i) {
      l[2][i] = i < 20 ? 0.1f : 0.4f;  // the cut-off changes mid-block
      l[3][i] = 0.3f;
    }
    TZMMOpcodeInfo state;
    RunOp(l, Op(high ? zoHighPassFilter : zoLowPassFilter, {0, 1, 2, 3}), state);
    const std::vector<float> ref = RefFilter(l[1], l[2], l[3], high, Frames);
    for (int i = 0; i < Frames; ++i) EXPECT_NEAR(l[0][i], ref[i], 1e-6) << high << " " << i;
    EXPECT_EQ(state.FloatParameters[2], l[0][Frames - 1]);
    EXPECT_EQ(state.FloatParameters[0], l[1][Frames - 1]);
  }
  // A constant input settles at itself through the low-pass and at 0 through the high-pass.
  for (bool high : {false, true}) {
    TLayers l;
    TZMMOpcodeInfo state;
    FillFloat(l[1].data(), 2 * Frames, 0.5f);
    FillFloat(l[2].data(), 2 * Frames, 0.5f);
    FillFloat(l[3].data(), 2 * Frames, 0.0f);
    for (int block = 0; block < 4; ++block) RunOp(l, Op(high ? zoHighPassFilter : zoLowPassFilter, {0, 1, 2, 3}), state);
    // At cut-off 0.5 and resonance 0, t = u = v = 1, so a0 = 1/3, a1 = 2/3, b1 = 0 and b2 = 1/3.
    // The low-pass gain for a constant is (4/3) / (4/3) = 1; in the high-pass a0 - 2 × a0 + a0 =
    // 0.
    EXPECT_NEAR(l[0][Frames - 1], high ? 0.0f : 0.5f, 1e-4);
  }
}

TEST(KavoMiniMusicTest, ProgramRunning) {
  TLayers l;
  TZMMChannel channel;
  channel.Frequency = 100.0f;
  FillFloat(l[0].data(), 2 * Frames, 9.0f);
  DoSynth(&l.Buffers, Frames, Rate, &channel);  // Count 0: nothing
  EXPECT_EQ(l[0][0], 9.0f);

  channel.Instrument.Count = 3;
  channel.Instrument.Opcodes[0] = Op(zoFillPeriodFrequency, {1});
  channel.Instrument.Opcodes[1] = Op(20, {0});  // skipped
  channel.Instrument.Opcodes[2] = Op(zoGenerateSmoothPhase, {0, 1});
  DoSynth(&l.Buffers, Frames, Rate, &channel);
  EXPECT_FLOAT_EQ(l[0][9], 1.0f);  // ten steps of 0.1
  // A skipped opcode still takes up its slot: the state of the phase generator is at index 2, not
  // 1.
  EXPECT_EQ(channel.Infos[2].FloatParameters[0], l[0][Frames - 1]);
  EXPECT_NEAR(l[0][Frames - 1], 6.4f, 1e-4);

  // A count beyond the sixteen slots runs the sixteen.
  TZMMChannel many;
  many.Instrument.Count = 255;
  for (auto& op : many.Instrument.Opcodes) op = Op(zoAdd, {0, 1});
  FillFloat(l[0].data(), 2 * Frames, 0.0f);
  FillFloat(l[1].data(), 2 * Frames, 1.0f);
  DoSynth(&l.Buffers, Frames, Rate, &many);
  // Each opcode run adds 1 to the zeroed layer, so the sum is the number of opcodes run.
  EXPECT_EQ(l[0][0], 16.0f);
}

}  // namespace

}  // namespace kavoMiniMusicTestUnit
