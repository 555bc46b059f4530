// The amplifier stages and the mixing stage that follows them.

#include "Engine/Mixer/EngineTrackMixerAmplifier.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "Engine/Mixer/EngineTrackMixerMixer.h"
#include "KernelWidths.h"
#include "MixerStageTestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackMixerAmplifierTestUnit {

namespace {

using mixertest::TStageVoice;

constexpr double K = double(1e-24f);

void Fill(TStageVoice& v, const std::vector<float>& left, const std::vector<float>& right) {
  v.Left = left;
  v.Right = right;
}

// Volumes and ramp steps of the two sides.
struct TRamp {
  float Left, StepLeft, Right, StepRight;
};

// Runs the ramping amplifier over the two blocks with the ramp's volumes and steps.
void RunRamp(TStageVoice& v, const std::vector<float>& left, const std::vector<float>& right, const TRamp& ramp) {
  Fill(v, left, right);
  v.Buffers[0] = v.Left.data();
  v.Buffers[1] = v.Right.data();
  v.Voice.CurrentVolumeLeft = ramp.Left;
  v.Voice.RampStepLeft = ramp.StepLeft;
  v.Voice.CurrentVolumeRight = ramp.Right;
  v.Voice.RampStepRight = ramp.StepRight;
  TEngineTrackMixerAmplifierRamping amp;
  v.Attach(amp);
  amp.Process(uint32_t(left.size()));
}

// Constant volumes, over counts that leave every remainder of a block of four and a long one, on
// the AVX2 path (where the processor has it) and the plain one.
TEST(EngineTrackMixerAmplifier, ConstantVolumes) {
  struct TCase {
    float Left, Right;
  };
  using EngineKernels::TKernelWidth;
  kavotest::ForEachKernelWidth({TKernelWidth::Avx2, TKernelWidth::Plain}, [&](TKernelWidth) {
    for (const TCase& c :
         {TCase{1.0f, 0.0f}, TCase{0.3f, 0.7f}, TCase{std::numeric_limits<float>::denorm_min(), 2.0f}}) {
      for (uint32_t count : {1u, 3u, 4u, 5u, 8u, 13u, 1001u}) {
        const std::vector<float> x = mixertest::Noise(count, 2);
        TStageVoice v({}, x.size());
        Fill(v, x, x);
        v.Buffers[0] = v.Left.data();
        v.Buffers[1] = v.Right.data();
        v.Voice.CurrentVolumeLeft = c.Left;
        v.Voice.CurrentVolumeRight = c.Right;
        TEngineTrackMixerAmplifierNoRamping amp;
        v.Attach(amp);
        amp.Process(count);
        // A denormal volume counts as 0.
        const double left = c.Left < 1e-38f ? 0.0 : c.Left;
        int mismatches = 0;
        for (size_t i = 0; i < count; ++i) {
          mismatches += v.Left[i] != float(double(x[i]) * left + K);
          mismatches += v.Right[i] != float(double(x[i]) * c.Right + K);
        }
        EXPECT_EQ(mismatches, 0) << "left " << c.Left << " count " << count;
        EXPECT_EQ(v.Voice.CurrentVolumeLeft, c.Left);  // the voice keeps its values
      }
    }
  });
}

TEST(EngineTrackMixerAmplifier, RampMovesFirstThenApplies) {
  const std::vector<float> ones(4, 1.0f);
  TStageVoice v({}, ones.size());
    Fill(v, ones, ones);
  v.Buffers[0] = v.Left.data();
  v.Buffers[1] = v.Right.data();
  v.Voice.CurrentVolumeLeft = 0.0f;
  v.Voice.RampStepLeft = 0.25f;
  v.Voice.CurrentVolumeRight = 1.0f;
  v.Voice.RampStepRight = -0.125f;
  TEngineTrackMixerAmplifierRamping amp;
  v.Attach(amp);
  amp.Process(4);
  EXPECT_EQ(v.Left, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(v.Right, (std::vector<float>{0.875f, 0.75f, 0.625f, 0.5f}));
  EXPECT_EQ(v.Voice.CurrentVolumeLeft, 1.0f);
  EXPECT_EQ(v.Voice.CurrentVolumeRight, 0.5f);

  // A denormal current volume starts from 0 and the stepped value is written back.
  TStageVoice w({}, ones.size());
    Fill(w, ones, ones);
  w.Buffers[0] = w.Left.data();
  w.Buffers[1] = w.Right.data();
  w.Voice.CurrentVolumeLeft = std::numeric_limits<float>::denorm_min();
  w.Voice.RampStepLeft = 0.5f;
  w.Attach(amp);
  amp.Process(1);
  EXPECT_EQ(w.Left[0], 0.5f);
  EXPECT_EQ(w.Voice.CurrentVolumeLeft, 0.5f);
}

// Ramps whose steps round at every frame, over counts that leave every remainder of a block of
// four and a long one: each frame's volumes are the previous ones plus the step in single
// precision, one frame after the other, on the AVX2 path (where the processor has it) and the
// plain one.
TEST(EngineTrackMixerAmplifier, RampStepsFrameByFrameOnEveryLength) {
  const TRamp cases[] = {
      {0.1f, 0.0013f, 0.9f, -0.0007f},       // steps that round at every addition
      {0.002f, -0.00031f, -0.3f, 1e-7f},     // through 0 to below it; a step below the volume's unit
      {1.0f, -1.0f / 3.0f, 3e-39f, 1e-39f},  // a denormal volume and step count as 0 on the right
  };
  using EngineKernels::TKernelWidth;
  kavotest::ForEachKernelWidth({TKernelWidth::Avx2, TKernelWidth::Plain}, [&](TKernelWidth) {
  for (const TRamp& c : cases) {
    for (uint32_t count : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 13u, 1001u}) {
      const std::vector<float> x = mixertest::Noise(count, count);
      const std::vector<float> y = mixertest::Noise(count, count + 1);
      TStageVoice v({}, count);
      RunRamp(v, x, y, c);
      auto guarded = [](float f) { return std::fabs(f) < std::numeric_limits<float>::min() ? 0.0f : f; };
      float left = guarded(c.Left), right = guarded(c.Right);
      const float stepLeft = guarded(c.StepLeft), stepRight = guarded(c.StepRight);
      int mismatches = 0;
      for (uint32_t i = 0; i < count; ++i) {
        left += stepLeft;
        right += stepRight;
        mismatches += v.Left[i] != float(double(x[i]) * left + K);
        mismatches += v.Right[i] != float(double(y[i]) * right + K);
      }
      EXPECT_EQ(mismatches, 0) << "count " << count << " left " << c.Left;
      EXPECT_EQ(v.Voice.CurrentVolumeLeft, left) << count;
      EXPECT_EQ(v.Voice.CurrentVolumeRight, right) << count;
    }
  }
  });
}

// A ramp whose steps are 0 (or -0) amplifies every frame by the volume it holds, as the stepping
// loop does; a -0 volume leaves as +0, as adding the step makes it.
TEST(EngineTrackMixerAmplifier, RampOfZeroStepsKeepsItsVolume) {
  const std::vector<float> x = mixertest::Noise(37, 4);
  for (const TRamp& c : {TRamp{0.3f, 0.0f, -0.0f, -0.0f}, TRamp{1.5f, -0.0f, 0.7f, 0.0f}, TRamp{0.5f, 0.0f, 0.25f, 0.125f}}) {
    TStageVoice v({}, x.size());
    RunRamp(v, x, x, c);
    float right = c.Right;
    for (size_t i = 0; i < x.size(); ++i) {
      right += c.StepRight;
      EXPECT_EQ(v.Left[i], float(double(x[i]) * c.Left + K)) << i;
      EXPECT_EQ(v.Right[i], float(double(x[i]) * right + K)) << i;
    }
    EXPECT_EQ(v.Voice.CurrentVolumeLeft, c.Left + c.StepLeft);
    EXPECT_EQ(v.Voice.CurrentVolumeRight, right);
  }
}

// Amplifying and mixing in one pass gives the bits of the amplifier followed by the mixing stage:
// the mix, the blocks' last frame (the click removal reads it) and the volumes the voice keeps,
// for constant volumes, moving ramps and ramps of zero steps, over every remainder of a block of
// four and a long count. The one pass runs on the AVX2 path (where the processor has it) and the
// plain one, the two stages in the plain loops.
TEST(EngineTrackMixerAmplifier, ProcessIntoMixesAsTheTwoStagesDo) {
  struct TCase {
    bool Ramping;
    TRamp Ramp;
  };
  const TCase cases[] = {
      {false, {0.3f, 0.0f, 0.7f, 0.0f}},
      {false, {std::numeric_limits<float>::denorm_min(), 0.0f, 2.0f, 0.0f}},
      {true, {0.1f, 0.0013f, 0.9f, -0.0007f}},
      {true, {0.002f, -0.00031f, -0.3f, 1e-7f}},
      {true, {0.5f, 0.0f, -0.0f, -0.0f}},
  };
  using EngineKernels::TKernelWidth;
  kavotest::ForEachKernelWidth({TKernelWidth::Avx2, TKernelWidth::Plain}, [&](TKernelWidth width) {
  for (const TCase& c : cases) {
    for (uint32_t count : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 13u, 1001u}) {
      const std::vector<float> x = mixertest::Noise(count, count);
      const std::vector<float> y = mixertest::Noise(count, count + 1);
      const std::vector<float> mix = mixertest::Noise(count, count + 2);
      TEngineTrackMixerAmplifierNoRamping constant;
      TEngineTrackMixerAmplifierRamping ramping;
      TEngineTrackMixerAmplifier& amp = c.Ramping ? static_cast<TEngineTrackMixerAmplifier&>(ramping) : constant;
      auto prepare = [&](TStageVoice& v) {
        Fill(v, x, y);
        v.Buffers[0] = v.Left.data();
        v.Buffers[1] = v.Right.data();
        v.Voice.CurrentVolumeLeft = c.Ramp.Left;
        v.Voice.RampStepLeft = c.Ramp.StepLeft;
        v.Voice.CurrentVolumeRight = c.Ramp.Right;
        v.Voice.RampStepRight = c.Ramp.StepRight;
      };
      EngineKernels::LimitWidth(TKernelWidth::Plain);
      TStageVoice apart({}, count);
      prepare(apart);
      std::vector<float> apartLeft = mix, apartRight = mix;
      apart.Attach(amp);
      amp.Process(count);
      TEngineTrackMixerMixer mixer;
      apart.Attach(mixer);
      mixer.Process(count, apartLeft.data(), apartRight.data());
      EngineKernels::LimitWidth(width);

      TStageVoice together({}, count);
      prepare(together);
      std::vector<float> left = mix, right = mix;
      together.Attach(amp);
      amp.ProcessInto(count, left.data(), right.data());

      int mismatches = 0;
      for (uint32_t i = 0; i < count; ++i) mismatches += left[i] != apartLeft[i] || right[i] != apartRight[i];
      EXPECT_EQ(mismatches, 0) << "ramping " << c.Ramping << " left " << c.Ramp.Left << " count " << count;
      EXPECT_EQ(together.Left[count - 1], apart.Left[count - 1]) << count;
      EXPECT_EQ(together.Right[count - 1], apart.Right[count - 1]) << count;
      EXPECT_EQ(together.Voice.CurrentVolumeLeft, apart.Voice.CurrentVolumeLeft) << count;
      EXPECT_EQ(together.Voice.CurrentVolumeRight, apart.Voice.CurrentVolumeRight) << count;
    }
  }
  });
}

// The mixing stage on the AVX2 path (where the processor has it) and the plain one, over counts
// that leave every remainder of a block of four and a long one.
TEST(EngineTrackMixerMixer, AddsBothBuffersPlusTheGuard) {
  using EngineKernels::TKernelWidth;
  kavotest::ForEachKernelWidth({TKernelWidth::Avx2, TKernelWidth::Plain}, [&](TKernelWidth) {
    for (uint32_t count : {1u, 3u, 4u, 6u, 8u, 13u, 1001u}) {
      const std::vector<float> a = mixertest::Noise(count, 1);
      const std::vector<float> b = mixertest::Noise(count, 2);
      TStageVoice v({}, a.size());
      Fill(v, a, b);
      v.Buffers[0] = v.Left.data();
      v.Buffers[1] = v.Right.data();
      std::vector<float> left = mixertest::Noise(count, 3);
      std::vector<float> right(count, 0.0f);
      const std::vector<float> before = left;
      TEngineTrackMixerMixer mixer;
      v.Attach(mixer);
      mixer.ProcessSSE(count, left.data(), right.data());
      int mismatches = 0;
      for (size_t i = 0; i < count; ++i) {
        mismatches += left[i] != float(double(before[i]) + a[i] + K);
        mismatches += right[i] != float(double(b[i]) + K);
      }
      EXPECT_EQ(mismatches, 0) << "count " << count;
    }
    // A silent voice still adds the guard.
    TStageVoice v({}, 6);
    Fill(v, std::vector<float>(6, 0.0f), std::vector<float>(6, 0.0f));
    v.Buffers[0] = v.Left.data();
    v.Buffers[1] = v.Right.data();
    std::vector<float> right(6, 0.0f);
    TEngineTrackMixerMixer mixer;
    v.Attach(mixer);
    mixer.Process(3, right.data(), right.data() + 3);
    EXPECT_EQ(right[0], 1e-24f);
  });
}

}  // namespace

}  // namespace engineTrackMixerAmplifierTestUnit
