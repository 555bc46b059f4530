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
//
// Three ways to form the tap sums give the same bits: the plain loop, an AVX2 path for the 8-tap
// mono kernel without table blending (the kernel most songs take), and an SSE2 path that runs
// several whole sums side by side, one sum per double lane (left and right of one stereo frame;
// two positions of a mono voice), each lane still adding its products one by one in tap order.
// Lanes never share a sum, so no sum is split or reordered; the SSE2 path only removes the wait of
// one addition on the previous one by keeping eight sums in flight. The large tables do not fit
// the caches and a sum reads a whole row (4 KiB at 1024 taps), so while one batch of frames is
// summed the rows of the next batch are fetched ahead.

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

#include "Engine/Playback/EngineChannel.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Mixer/EngineResampling.h"
#include "Engine/Mixer/EngineTrackMixerResampler.h"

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

#if defined(__SSE2__)
inline constexpr bool HaveVectorPath = true;

namespace Vector {

// Four Singles widened to two pairs of doubles: [v0 v1] and [v2 v3].
inline void Widen(__m128 V, __m128d& Low, __m128d& High) {
  Low = _mm_cvtps_pd(V);
  High = _mm_cvtps_pd(_mm_movehl_ps(V, V));
}

// Adds the product of A and B to each lane of Sum, product and sum each rounded to double.
inline __m128d AddProduct(__m128d Sum, __m128d A, __m128d B) { return _mm_add_pd(Sum, _mm_mul_pd(A, B)); }

inline void StoreOutputs(__m128d Sum, float* Out) {
  const __m128 single = _mm_cvtpd_ps(_mm_add_pd(Sum, _mm_set1_pd(static_cast<double>(EngineConstants::AddKillDenormal))));
  _mm_storel_pi(reinterpret_cast<__m64*>(Out), single);
}

// Asks for the cache line at tap K of the Count rows to come, once per line (16 taps).
inline void FetchAhead(const float* const* Next, int Count, int K) {
  if ((K & 15) != 0) return;
  for (int i = 0; i < Count; ++i) _mm_prefetch(reinterpret_cast<const char*>(Next[i] + K), _MM_HINT_T0);
}

// G stereo sums side by side: lane 0 the left and lane 1 the right sum of one row over one run of
// interleaved frames. Out receives left and right of sum g at 2g and 2g + 1. Next: G rows to fetch.
template <int N, int G>
inline void StereoSums(const float* const* Rows, const float* const* Frames, const float* const* Next, float* Out) {
  __m128d sum[G];
  for (int k = 0; k < N; k += 4) {
    FetchAhead(Next, G, k);
    for (int g = 0; g < G; ++g) {
      __m128d c01, c23, d0, d1, d2, d3;
      Widen(_mm_loadu_ps(Rows[g] + k), c01, c23);
      Widen(_mm_loadu_ps(Frames[g] + 2 * k), d0, d1);
      Widen(_mm_loadu_ps(Frames[g] + 2 * k + 4), d2, d3);
      const __m128d c0 = _mm_unpacklo_pd(c01, c01), c1 = _mm_unpackhi_pd(c01, c01);
      const __m128d c2 = _mm_unpacklo_pd(c23, c23), c3 = _mm_unpackhi_pd(c23, c23);
      __m128d s = k == 0 ? _mm_mul_pd(c0, d0) : AddProduct(sum[g], c0, d0);
      s = AddProduct(s, c1, d1);
      s = AddProduct(s, c2, d2);
      sum[g] = AddProduct(s, c3, d3);
    }
  }
  for (int g = 0; g < G; ++g) StoreOutputs(sum[g], Out + 2 * g);
}

// G pairs of mono sums side by side: lane 0 sums row 2g over frame run 2g, lane 1 row 2g + 1 over
// frame run 2g + 1. Out receives sum i at i. Next: 2G rows to fetch.
template <int N, int G>
inline void MonoSums(const float* const* Rows, const float* const* Frames, const float* const* Next, float* Out) {
  __m128d sum[G];
  for (int k = 0; k < N; k += 4) {
    FetchAhead(Next, 2 * G, k);
    for (int g = 0; g < G; ++g) {
      // Interleaving the two runs puts tap k of both sums into one pair: [a_k b_k a_k+1 b_k+1].
      const __m128 ra = _mm_loadu_ps(Rows[2 * g] + k), rb = _mm_loadu_ps(Rows[2 * g + 1] + k);
      const __m128 fa = _mm_loadu_ps(Frames[2 * g] + k), fb = _mm_loadu_ps(Frames[2 * g + 1] + k);
      __m128d c0, c1, c2, c3, d0, d1, d2, d3;
      Widen(_mm_unpacklo_ps(ra, rb), c0, c1);
      Widen(_mm_unpackhi_ps(ra, rb), c2, c3);
      Widen(_mm_unpacklo_ps(fa, fb), d0, d1);
      Widen(_mm_unpackhi_ps(fa, fb), d2, d3);
      __m128d s = k == 0 ? _mm_mul_pd(c0, d0) : AddProduct(sum[g], c0, d0);
      s = AddProduct(s, c1, d1);
      s = AddProduct(s, c2, d2);
      sum[g] = AddProduct(s, c3, d3);
    }
  }
  for (int g = 0; g < G; ++g) StoreOutputs(sum[g], Out + 2 * g);
}

}  // namespace Vector
#else
inline constexpr bool HaveVectorPath = false;
#endif

// The 0D sums of the 8-tap table for mono frames on AVX2, four positions at a time, position k in
// double lane k, each lane adding its products in tap order as TapSum does (no fused
// multiply-add), so the bits are the plain loop's. Renders whole blocks of four frames from
// frame 0 into Out (EngineTrackMixerOutputs.h), advances Position past them and returns the frames
// rendered; the caller renders the rest. Level: the rows of the level; Data: frame 0 of the voice.
// Only on a processor with AVX2. Built for the outputs of EngineTrackMixerOutputs.h. The target
// stands on this declaration as on the definition: g++ takes a function template's target from its
// first declaration (and refuses the intrinsics inlined into it without), clang from either.
template <class TOutput>
__attribute__((target("avx2"))) uint32_t MonoSums8Avx2(const float* Level, const float* Data, int64_t& Position,
                                                       int64_t Step, TOutput& Out, uint32_t Count);

// The finished sums (Output of TapSum) of Count pairs of a row and the first frame of its window;
// Out receives Channels values per pair. Next holds Count rows that the following call will read
// (fetched ahead on the vector path). Vectorised or plain, the bits are the same.
template <int N, int Channels>
inline void WindowSums(const float* const* Rows, const float* const* Frames, const float* const* Next, int Count,
                       float* Out, bool Vectorised) {
  static_assert(N % 4 == 0, "the vector path takes four taps at a time");
#if defined(__SSE2__)
  if (Vectorised) {
    int i = 0;
    if constexpr (Channels == 2) {
      for (; i + 4 <= Count; i += 4) Vector::StereoSums<N, 4>(Rows + i, Frames + i, Next + i, Out + 2 * i);
      for (; i < Count; ++i) Vector::StereoSums<N, 1>(Rows + i, Frames + i, Next + i, Out + 2 * i);
    } else {
      for (; i + 8 <= Count; i += 8) Vector::MonoSums<N, 4>(Rows + i, Frames + i, Next + i, Out + i);
      for (; i + 2 <= Count; i += 2) Vector::MonoSums<N, 1>(Rows + i, Frames + i, Next + i, Out + i);
      if (i < Count) {
        // A last odd sum runs beside a copy of itself.
        const float* rows[2] = {Rows[i], Rows[i]};
        const float* frames[2] = {Frames[i], Frames[i]};
        const float* next[2] = {Next[i], Next[i]};
        float pair[2];
        Vector::MonoSums<N, 1>(rows, frames, next, pair);
        Out[i] = pair[0];
      }
    }
    return;
  }
#endif
  (void)Vectorised;
  (void)Next;
  for (int i = 0; i < Count; ++i)
    for (int c = 0; c < Channels; ++c) Out[i * Channels + c] = Output(TapSum<N, Channels>(Rows[i], Frames[i] + c));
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

  // Whether the kernels form their tap sums on the SSE2 path (same bits as the plain loop, which
  // stays for processors without it and for comparison).
  bool Vectorised = EngineFastSINC::HaveVectorPath;
  // Whether, with Vectorised, the kernels that have an AVX2 path take it where the processor has
  // AVX2 (same bits again); off leaves them the SSE2 path.
  bool Wide = true;

  void ResampleMono(uint32_t Count) override { Dispatch<1>(Count); }
  void ResampleStereo(uint32_t Count) override { Dispatch<2>(Count); }
  // The 0D and 1D kernels in one pass into the mix; the 2D kernel blends its second level over
  // its first level's output and is rendered staged.
  bool ResampleMonoInto(uint32_t Count, TEngineVoiceMix& Mix) override { return DispatchInto<1>(Count, Mix); }
  bool ResampleStereoInto(uint32_t Count, TEngineVoiceMix& Mix) override { return DispatchInto<2>(Count, Mix); }

  void ResampleMono0D(uint32_t Count) { Kernel0D<1>(Count, Stored()); }
  void ResampleMono1D(uint32_t Count) { Kernel1D<1>(Count, Stored()); }
  void ResampleMono2D(uint32_t Count) { Kernel2D<1>(Count); }
  void ResampleStereo0D(uint32_t Count) { Kernel0D<2>(Count, Stored()); }
  void ResampleStereo1D(uint32_t Count) { Kernel1D<2>(Count, Stored()); }
  void ResampleStereo2D(uint32_t Count) { Kernel2D<2>(Count); }

private:
  // Frames per batch of sums: eight positions (the 1D kernels: four frames at two phases each).
  static constexpr int Batch = 8;

  template <int Channels>
  void Dispatch(uint32_t Count) {
    switch (KernelKind(Base.Channel->SampleStep)) {
      case 1: Kernel1D<Channels>(Count, Stored()); break;
      case 2: Kernel2D<Channels>(Count); break;
      default: Kernel0D<Channels>(Count, Stored()); break;
    }
  }

  template <int Channels>
  bool DispatchInto(uint32_t Count, TEngineVoiceMix& Mix) {
    switch (KernelKind(Base.Channel->SampleStep)) {
      case 1: MixThrough(Mix, [&](auto& out) { Kernel1D<Channels>(Count, out); }); return true;
      case 2: return false;
      default: MixThrough(Mix, [&](auto& out) { Kernel0D<Channels>(Count, out); }); return true;
    }
  }

  // The stage's scratch buffers as an output (for a call; the output is a temporary).
  EngineTrackMixerOutputs::TStoreOutput Stored() const { return EngineTrackMixerResamplerDetail::StoreOutput(Base); }

  // The rows of one level (a level that is filled on demand is filled by its first read).
  static const float* LevelBase(int32_t Level) {
    return EngineResampling::FastSINC().Level(TableIndex, Level);
  }

  // The first frame of the tap sum at a position: frame i - N/2 of the channel's values.
  template <int Channels>
  static const float* FirstFrame(const float* Data, int64_t Position) {
    return Data + (EngineTrackMixerResamplerDetail::FrameOf(Position) - N / 2) * Channels;
  }
  static const float* Row(const float* Level, int64_t Position) {
    return Level + static_cast<size_t>(EngineTrackMixerResamplerDetail::FractionOf(Position) >> 20) * N;
  }

  // The finished sums at Count positions of one level, Channels values per position; the rows of
  // NextCount positions of the following batch are fetched ahead meanwhile.
  template <int Channels>
  void Sums(const float* Level, const float* Data, const int64_t* Positions, int Count, const int64_t* NextPositions,
            int NextCount, float* Out) const {
    const float* rows[Batch];
    const float* frames[Batch];
    const float* next[Batch];
    for (int i = 0; i < Count; ++i) {
      rows[i] = Row(Level, Positions[i]);
      frames[i] = FirstFrame<Channels>(Data, Positions[i]);
      next[i] = i < NextCount ? Row(Level, NextPositions[i]) : rows[i];
    }
    EngineFastSINC::WindowSums<N, Channels>(rows, frames, next, Count, Out, Vectorised);
  }

  static float PhaseWeight(int64_t Position) {
    return static_cast<float>(EngineTrackMixerResamplerDetail::FractionOf(Position) & 0xFFFFFu) *
           EngineConstants::FastSINCFracShiftFactor;
  }

  // The positions of Count frames from Position go out in batches of up to Frames frames: Record(b,
  // i, position) stores frame i of batch b (0 or 1), then Consume(b, count, nextCount, first) sums
  // batch b, whose first frame is output frame first, while batch 1 - b, already recorded, holds
  // the following nextCount frames whose rows are fetched ahead meanwhile. Returns the advanced
  // position.
  template <int Frames, class TRecord, class TConsume>
  static int64_t WalkBatches(int64_t Position, int64_t Step, uint32_t Count, TRecord Record, TConsume Consume) {
    int counts[2] = {0, 0};
    auto fill = [&](int b, uint32_t from) {
      counts[b] = static_cast<int>(std::min<uint32_t>(Frames, Count - from));
      for (int i = 0; i < counts[b]; ++i) {
        Record(b, i, Position);
        Position = EngineTrackMixerResamplerDetail::Advance(Position, Step);
      }
    };
    int current = 0;
    if (Count > 0) fill(current, 0);
    for (uint32_t j = 0; j < Count;) {
      const uint32_t after = j + static_cast<uint32_t>(counts[current]);
      if (after < Count) fill(1 - current, after);
      else counts[1 - current] = 0;
      Consume(current, counts[current], counts[1 - current], j);
      j = after;
      current = 1 - current;
    }
    return Position;
  }

  template <int Channels, class TOutput>
  void Kernel0D(uint32_t Count, TOutput&& Out) {
    TEngineChannel& voice = *Base.Channel;
    const float* data = voice.MixData;
    const int64_t step = voice.SampleStep;
    const float* level = LevelBase(EngineFastSINC::RoundedLevel(step, Levels));
    int64_t position = voice.SamplePosition;
    uint32_t from = 0;
    if constexpr (N == 8 && Channels == 1) {
      if (Vectorised && Wide && EngineKernels::TakeAvx2())
        from = EngineFastSINC::MonoSums8Avx2(level, data, position, step, Out, Count);
    }
    int64_t positions[2][Batch];
    float sums[Batch * Channels];
    voice.SamplePosition = WalkBatches<Batch>(
        position, step, Count - from, [&](int b, int i, int64_t p) { positions[b][i] = p; },
        [&](int b, int count, int nextCount, uint32_t first) {
          Sums<Channels>(level, data, positions[b], count, positions[1 - b], nextCount, sums);
          for (int i = 0; i < count; ++i) {
            const uint32_t j = from + first + static_cast<uint32_t>(i);
            if constexpr (Channels == 1)
              Out.Mono(j, sums[i]);
            else
              Out.Stereo(j, sums[2 * i], sums[2 * i + 1]);
          }
        });
  }

  // The 1D blend of every channel of Count frames from Position at one level, in double before
  // its rounding: Emit(frame, values), Channels values. Each blend joins the finished sum at the
  // position and the one a phase later (2^20 on) by the 20 fraction bits below the phase. Returns
  // the advanced position.
  template <int Channels, class TEmit>
  int64_t Blends1D(const float* level, const float* data, int64_t position, int64_t step, uint32_t Count,
                   TEmit Emit) const {
    constexpr int frames = Batch / 2;
    // Each frame sums at two positions: its own and a phase later.
    int64_t positions[2][Batch];
    float weights[2][frames];
    float sums[Batch * Channels];
    return WalkBatches<frames>(
        position, step, Count,
        [&](int b, int i, int64_t p) {
          positions[b][2 * i] = p;
          positions[b][2 * i + 1] = EngineTrackMixerResamplerDetail::Advance(p, int64_t{1} << 20);
          weights[b][i] = PhaseWeight(p);
        },
        [&](int b, int count, int nextCount, uint32_t first) {
          Sums<Channels>(level, data, positions[b], 2 * count, positions[1 - b], 2 * nextCount, sums);
          for (int i = 0; i < count; ++i) {
            double values[Channels];
            for (int c = 0; c < Channels; ++c) {
              const double x = sums[2 * i * Channels + c];
              const double y = sums[(2 * i + 1) * Channels + c];
              values[c] = x + (y - x) * static_cast<double>(weights[b][i]);
            }
            Emit(first + static_cast<uint32_t>(i), values);
          }
        });
  }

  // One pass of the 1D kernel at a level: Count frames into Out, returns the advanced position.
  template <int Channels, class TOutput>
  int64_t Pass1D(const float* level, const float* data, int64_t position, int64_t step, uint32_t Count, TOutput& Out) {
    return Blends1D<Channels>(level, data, position, step, Count, [&](uint32_t j, const double* v) {
      if constexpr (Channels == 1)
        Out.Mono(j, static_cast<float>(v[0]));
      else
        Out.Stereo(j, static_cast<float>(v[0]), static_cast<float>(v[1]));
    });
  }

  template <int Channels, class TOutput>
  void Kernel1D(uint32_t Count, TOutput&& Out) {
    TEngineChannel& voice = *Base.Channel;
    const int64_t step = voice.SampleStep;
    voice.SamplePosition = Pass1D<Channels>(LevelBase(EngineFastSINC::RoundedLevel(step, Levels)), voice.MixData,
                                            voice.SamplePosition, step, Count, Out);
  }

  template <int Channels>
  void Kernel2D(uint32_t Count) {
    TEngineChannel& voice = *Base.Channel;
    const float* data = voice.MixData;
    const int64_t start = voice.SamplePosition;
    const int64_t step = voice.SampleStep;
    const EngineFastSINC::TLevelBlend blend = EngineFastSINC::LevelBlend(step, Levels);
    auto stored = Stored();
    const int64_t end = Pass1D<Channels>(LevelBase(blend.Lower), data, start, step, Count, stored);
    if (static_cast<double>(blend.WeightSingle) != 0.0) {
      const double g = blend.WeightSingle;
      const double h = blend.ComplementSingle;
      float* left = (*Base.Buffers)[0];
      float* right = (*Base.Buffers)[1];
      Blends1D<Channels>(LevelBase(blend.Upper), data, start, step, Count, [&](uint32_t j, const double* v) {
        if constexpr (Channels == 1) {
          // Mono rounds the upper level's value to a Single before blending.
          const float y =
              static_cast<float>(static_cast<double>(left[j]) * h + static_cast<double>(static_cast<float>(v[0])) * g);
          left[j] = y;
          right[j] = y;
        } else {
          // Stereo blends the upper level's value unrounded.
          left[j] = static_cast<float>(static_cast<double>(left[j]) * h + v[0] * g);
          right[j] = static_cast<float>(static_cast<double>(right[j]) * h + v[1] * g);
        }
      });
    }
    voice.SamplePosition = end;
  }
};
