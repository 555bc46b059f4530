#pragma once
// The table-driven windowed-sinc resampler, one class template on the tap count N (8 .. 1024),
// reading the N-tap table of EngineResampling::FastSINC. Coefficient k of the row of (level,
// phase) meets source frame i - N/2 + k, i being the frame index of the position; the phase is the
// top 12 bits of the fraction. A row is centred at i - 1/2 + phase/4096, so these kinds render the
// voice half a source frame later than the nearest, linear and cubic kinds.
//
// Three kernel kinds per channel layout, chosen once per call by LUTMode and the step:
// - 0D: one row, at the level rounded from the step;
// - 1D: the rows of the phase and the next phase at that level, blended by the 20 fraction bits
//   below the phase;
// - 2D: the 1D result at the two levels around the step, blended by where the step lies between
//   their nominal steps (only for 1 < |step| < MaxStep2D).
// The level is one per semitone by which the voice runs faster than its source, so a voice
// stepping through its sample quickly reads a narrower low-pass and does not alias.
//
// Every tap sum is formed in double strictly in tap order, the sum starting as the product of tap
// 0 and each further product added with its own rounding (no fused multiply-add anywhere); the
// finished sum gets AddKillDenormal and is rounded once to a Single. The kernels test nothing: the
// table must be built and the frames around every position readable (the mixer's guarantees).

#include <cmath>
#include <cstdint>

#include "EngineChannel.h"
#include "EngineFunctions.h"
#include "EngineResampling.h"
#include "EngineTrackMixerResampler.h"

namespace EngineFastSINC {

// Levels of the table of N taps, and its highest level.
template <int N>
inline constexpr int32_t Levels = EngineResampling::FastSINCSizes[static_cast<size_t>(EngineResampling::FastSINCIndexOfTaps(N))].Levels;

// The step ratio r: |step| rounded to a Single, times the Single 2^-32, in single precision.
inline float StepRatio(int64_t Step) {
  return static_cast<float>(EngineTrackMixerResamplerDetail::Magnitude(Step)) * EngineConstants::PositionFraction;
}

// 12 x log2 of the step ratio as the kernels form it: ln(r) x 1/ln 2, then x 12, both in double.
inline double Semitones(float Ratio) {
  return std::log(static_cast<double>(Ratio)) * 1.4426950408889634 * 12.0;
}

inline int32_t ClampLevel(int64_t Level, int32_t HighestLevel) {
  const int32_t level = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(Level)));
  if (level < 0) return 0;
  if (level > HighestLevel) return HighestLevel;
  return level;
}

// The level of the 0D and 1D kernels: 0 up to one frame per output frame, else the semitones
// rounded to the nearest integer (ties to even), clamped to the table.
inline int32_t RoundedLevel(int64_t Step, int32_t LevelCount) {
  if (EngineTrackMixerResamplerDetail::Magnitude(Step) <= static_cast<uint64_t>(int64_t{1} << 32)) return 0;
  return ClampLevel(static_cast<int64_t>(std::nearbyint(Semitones(StepRatio(Step)))), LevelCount - 1);
}

// The level pair and weights of the 2D kernels.
struct TLevelBlend {
  int32_t Lower = 0;
  int32_t Upper = 0;
  double Weight = 0.0;  // g, unclamped
  float WeightSingle = 0.0f;   // Single(g)
  float ComplementSingle = 1.0f;  // Single(1 - g)
};

inline TLevelBlend LevelBlend(int64_t Step, int32_t LevelCount) {
  TLevelBlend blend;
  const float ratio = StepRatio(Step);
  if (EngineTrackMixerResamplerDetail::Magnitude(Step) > static_cast<uint64_t>(int64_t{1} << 32)) {
    blend.Lower = ClampLevel(static_cast<int64_t>(Semitones(ratio)), LevelCount - 1);
    blend.Upper = ClampLevel(int64_t{blend.Lower} + 1, LevelCount - 1);
  }
  const double lowerPower =
      EngineFunctions::Power(2.0, static_cast<double>(static_cast<float>(blend.Lower) / 12.0f));
  const double upperPower =
      EngineFunctions::Power(2.0, static_cast<double>(static_cast<float>(blend.Upper) / 12.0f));
  blend.Weight = lowerPower < upperPower ? (static_cast<double>(ratio) - lowerPower) / (upperPower - lowerPower) : 0.0;
  blend.WeightSingle = static_cast<float>(blend.Weight);
  blend.ComplementSingle = static_cast<float>(1.0 - blend.Weight);
  return blend;
}

// The exclusive upper bound of |step| for the 2D kernels: 2^32 x 2^((L - 1) / 12) with the
// exponent rounded to a Single, truncated.
inline int64_t MaxStep2D(int32_t LevelCount) {
  const double exponent = static_cast<double>(static_cast<float>(LevelCount - 1) / 12.0f);
  return static_cast<int64_t>(4294967296.0 * EngineFunctions::Power(2.0, exponent));
}

// One tap sum of N taps: Row[k] x Frames[k x Stride], k = 0 .. N-1, in tap order.
template <int N, int Stride>
inline double TapSum(const float* Row, const float* Frames) {
  double sum = static_cast<double>(Row[0]) * static_cast<double>(Frames[0]);
  for (int k = 1; k < N; ++k) sum += static_cast<double>(Row[k]) * static_cast<double>(Frames[k * Stride]);
  return sum;
}

inline float Output(double Sum) {
  return static_cast<float>(Sum + static_cast<double>(EngineConstants::AddKillDenormal));
}

}  // namespace EngineFastSINC

template <int N>
class TEngineTrackMixerResamplerFastSINCTemplate : public TEngineTrackMixerResampler {
  static_assert(EngineResampling::FastSINCIndexOfTaps(N) >= 0, "no table of this tap count");

public:
  static constexpr int32_t Taps = N;
  static constexpr int32_t TableIndex = EngineResampling::FastSINCIndexOfTaps(N);
  static constexpr int32_t Levels = EngineFastSINC::Levels<N>;
  static constexpr size_t LevelStride = static_cast<size_t>(EngineResampling::FastSINCPhases) * N;

  TEngineTrackMixerResamplerFastSINCTemplate() : MaxStep2D(EngineFastSINC::MaxStep2D(Levels)) {}

  // Whether this class's table is built; the kernels must not run before it is.
  static bool TableReady() { return EngineResampling::FastSINC().IsReady(TableIndex); }

  // Steps whose magnitude reaches this are rendered by the 1D kernel even in LUT mode 2.
  const int64_t MaxStep2D;

  // The kernel kind a call takes: 0, 1 or 2 for 0D, 1D, 2D.
  int32_t KernelKind(int64_t Step) const {
    if (LUTMode == 1) return 1;
    if (LUTMode == 2) {
      const uint64_t magnitude = EngineTrackMixerResamplerDetail::Magnitude(Step);
      return magnitude > static_cast<uint64_t>(int64_t{1} << 32) && magnitude < static_cast<uint64_t>(MaxStep2D) ? 2 : 1;
    }
    return 0;
  }

  void ResampleMono(uint32_t Count) override { Dispatch<1>(Count); }
  void ResampleStereo(uint32_t Count) override { Dispatch<2>(Count); }

  void ResampleMono0D(uint32_t Count) { Kernel0D<1>(Count); }
  void ResampleMono1D(uint32_t Count) { Kernel1D<1>(Count); }
  void ResampleMono2D(uint32_t Count) { Kernel2D<1>(Count); }
  void ResampleStereo0D(uint32_t Count) { Kernel0D<2>(Count); }
  void ResampleStereo1D(uint32_t Count) { Kernel1D<2>(Count); }
  void ResampleStereo2D(uint32_t Count) { Kernel2D<2>(Count); }

private:
  template <int Channels>
  void Dispatch(uint32_t Count) {
    switch (KernelKind(Base.Channel->SampleStep)) {
      case 1: Kernel1D<Channels>(Count); break;
      case 2: Kernel2D<Channels>(Count); break;
      default: Kernel0D<Channels>(Count); break;
    }
  }

  static const float* LevelBase(int32_t Level) {
    return EngineResampling::FastSINC().Table(TableIndex) + static_cast<size_t>(Level) * LevelStride;
  }

  // The first frame of the tap sum at a position: frame i - N/2 of the channel's values.
  template <int Channels>
  static const float* FirstFrame(const float* Data, int64_t Position) {
    return Data + (EngineTrackMixerResamplerDetail::FrameOf(Position) - N / 2) * Channels;
  }
  static const float* Row(const float* Level, int64_t Position) {
    return Level + static_cast<size_t>(EngineTrackMixerResamplerDetail::FractionOf(Position) >> 20) * N;
  }

  // The 1D blend of one channel at one level, in double, before its rounding to Single.
  template <int Channels>
  static double Blend1D(const float* Level, const float* Data, int64_t Position, float Weight) {
    const int64_t next = EngineTrackMixerResamplerDetail::Advance(Position, int64_t{1} << 20);
    const float a = EngineFastSINC::Output(EngineFastSINC::TapSum<N, Channels>(Row(Level, Position), FirstFrame<Channels>(Data, Position)));
    const float b = EngineFastSINC::Output(EngineFastSINC::TapSum<N, Channels>(Row(Level, next), FirstFrame<Channels>(Data, next)));
    const double da = a;
    return da + (static_cast<double>(b) - da) * static_cast<double>(Weight);
  }

  static float PhaseWeight(int64_t Position) {
    return static_cast<float>(EngineTrackMixerResamplerDetail::FractionOf(Position) & 0xFFFFFu) *
           EngineConstants::FastSINCFracShiftFactor;
  }

  template <int Channels>
  void Kernel0D(uint32_t Count) {
    TEngineChannel& voice = *Base.Channel;
    float* left = (*Base.Buffers)[0];
    float* right = (*Base.Buffers)[1];
    const float* data = voice.MixData;
    int64_t position = voice.SamplePosition;
    const int64_t step = voice.SampleStep;
    const float* level = LevelBase(EngineFastSINC::RoundedLevel(step, Levels));
    for (uint32_t j = 0; j < Count; ++j) {
      const float* row = Row(level, position);
      const float* frames = FirstFrame<Channels>(data, position);
      if constexpr (Channels == 1) {
        const float y = EngineFastSINC::Output(EngineFastSINC::TapSum<N, 1>(row, frames));
        left[j] = y;
        right[j] = y;
      } else {
        left[j] = EngineFastSINC::Output(EngineFastSINC::TapSum<N, 2>(row, frames));
        right[j] = EngineFastSINC::Output(EngineFastSINC::TapSum<N, 2>(row, frames + 1));
      }
      position = EngineTrackMixerResamplerDetail::Advance(position, step);
    }
    voice.SamplePosition = position;
  }

  // One pass of the 1D kernel at a level from Position; writes Count frames and returns the
  // advanced position.
  template <int Channels>
  int64_t Pass1D(const float* level, const float* data, int64_t position, int64_t step, uint32_t Count) {
    float* left = (*Base.Buffers)[0];
    float* right = (*Base.Buffers)[1];
    for (uint32_t j = 0; j < Count; ++j) {
      const float w = PhaseWeight(position);
      if constexpr (Channels == 1) {
        const float y = static_cast<float>(Blend1D<1>(level, data, position, w));
        left[j] = y;
        right[j] = y;
      } else {
        left[j] = static_cast<float>(Blend1D<2>(level, data, position, w));
        right[j] = static_cast<float>(Blend1D<2>(level, data + 1, position, w));
      }
      position = EngineTrackMixerResamplerDetail::Advance(position, step);
    }
    return position;
  }

  template <int Channels>
  void Kernel1D(uint32_t Count) {
    TEngineChannel& voice = *Base.Channel;
    const int64_t step = voice.SampleStep;
    voice.SamplePosition = Pass1D<Channels>(LevelBase(EngineFastSINC::RoundedLevel(step, Levels)), voice.MixData,
                                            voice.SamplePosition, step, Count);
  }

  template <int Channels>
  void Kernel2D(uint32_t Count) {
    TEngineChannel& voice = *Base.Channel;
    const float* data = voice.MixData;
    const int64_t start = voice.SamplePosition;
    const int64_t step = voice.SampleStep;
    const EngineFastSINC::TLevelBlend blend = EngineFastSINC::LevelBlend(step, Levels);
    const int64_t end = Pass1D<Channels>(LevelBase(blend.Lower), data, start, step, Count);
    if (static_cast<double>(blend.WeightSingle) != 0.0) {
      const double g = blend.WeightSingle;
      const double h = blend.ComplementSingle;
      const float* upper = LevelBase(blend.Upper);
      float* left = (*Base.Buffers)[0];
      float* right = (*Base.Buffers)[1];
      int64_t position = start;
      for (uint32_t j = 0; j < Count; ++j) {
        const float w = PhaseWeight(position);
        if constexpr (Channels == 1) {
          // Mono rounds the upper level's value to a Single before blending.
          const float v = static_cast<float>(Blend1D<1>(upper, data, position, w));
          const float y = static_cast<float>(static_cast<double>(left[j]) * h + static_cast<double>(v) * g);
          left[j] = y;
          right[j] = y;
        } else {
          // Stereo blends the upper level's value unrounded.
          left[j] = static_cast<float>(static_cast<double>(left[j]) * h + Blend1D<2>(upper, data, position, w) * g);
          right[j] = static_cast<float>(static_cast<double>(right[j]) * h + Blend1D<2>(upper, data + 1, position, w) * g);
        }
        position = EngineTrackMixerResamplerDetail::Advance(position, step);
      }
    }
    voice.SamplePosition = end;
  }
};
