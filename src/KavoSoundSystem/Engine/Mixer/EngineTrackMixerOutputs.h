#pragma once
// Where a resampler's values go. Every interpolation kind has one kernel per channel layout,
// written once over an output type:
// - TStoreOutput: into the stage set's two scratch buffers, for the stages after it (a filter, the
//   amplifier, the mixing stage) to run over them;
// - TMixOutput, TConstantOutput, TRampOutput: each value, as the kernel makes it, through the
//   amplifier (none, constant volumes, ramped volumes) and the mixing stage straight into the mix:
//   the voice's stretch in one pass, without writing its values to the scratch buffers and reading
//   them back.
// The one-pass outputs form every value with the operations, in the order and with the roundings
// of the stages they stand for (the amplifiers' Amplify and ramp steps, the mixing stage's
// MixerAdd), so a stretch mixed in one pass leaves the mix, the voice's volumes and its last output
// frame as the staged path leaves them, to the bit. An output takes a mono frame's value (the same
// value for both sides) or a stereo frame's two values, one frame at a time, or on AVX2 four mono
// frames or two stereo frames (left, right, left, right) at once, or with 512-bit registers eight
// mono frames at once.

#include <cstdint>

#include <immintrin.h>

#include "Engine/Mixer/EngineTrackMixerMixer.h"
#include "Engine/Mixer/EngineTrackMixerRoutineBase.h"

namespace EngineTrackMixerOutputs {

// The amplifier's value: X times the volume plus the guard, in double, stored as a Single.
inline float Amplify(float X, float Volume) {
  return static_cast<float>(static_cast<double>(X) * static_cast<double>(Volume) +
                            static_cast<double>(EngineConstants::AddKillDenormal));
}

// Four values amplified by four volumes as Amplify does: in double, without fused multiply-add
// (the target names AVX2 only), so every lane gives Amplify's bits.
__attribute__((target("avx2"))) inline __m128 AmplifiedFour(__m128 Values, __m128 Volumes) {
  const __m256d product = _mm256_mul_pd(_mm256_cvtps_pd(Values), _mm256_cvtps_pd(Volumes));
  return _mm256_cvtpd_ps(_mm256_add_pd(product, _mm256_set1_pd(static_cast<double>(EngineConstants::AddKillDenormal))));
}

// Four values added into four mix values as MixerAdd adds them.
__attribute__((target("avx2"))) inline __m128 MixedFour(__m128 Mix, __m128 Values) {
  const __m256d sum = _mm256_add_pd(_mm256_cvtps_pd(Mix), _mm256_cvtps_pd(Values));
  return _mm256_cvtpd_ps(_mm256_add_pd(sum, _mm256_set1_pd(static_cast<double>(EngineConstants::AddKillDenormal))));
}

// Eight Singles widened to doubles, and eight doubles rounded to Singles. Every lane is converted;
// the zeroing forms are the plain conversions, without the undefined register the plain
// intrinsics pass for the lanes a mask would keep (which GCC 12 warns of as uninitialised).
__attribute__((target("avx512f"))) inline __m512d WidenedEight(__m256 V) { return _mm512_maskz_cvtps_pd(0xFF, V); }
__attribute__((target("avx512f"))) inline __m256 RoundedEight(__m512d V) { return _mm512_maskz_cvtpd_ps(0xFF, V); }

// Eight values amplified and added into the mix as AmplifiedFour and MixedFour do, lane for lane.
__attribute__((target("avx512f"))) inline __m256 AmplifiedEight(__m256 Values, __m256 Volumes) {
  const __m512d product = _mm512_mul_pd(WidenedEight(Values), WidenedEight(Volumes));
  return RoundedEight(_mm512_add_pd(product, _mm512_set1_pd(static_cast<double>(EngineConstants::AddKillDenormal))));
}
__attribute__((target("avx512f"))) inline __m256 MixedEight(__m256 Mix, __m256 Values) {
  const __m512d sum = _mm512_add_pd(WidenedEight(Mix), WidenedEight(Values));
  return RoundedEight(_mm512_add_pd(sum, _mm512_set1_pd(static_cast<double>(EngineConstants::AddKillDenormal))));
}
// The last of eight values.
__attribute__((target("avx512f"))) inline float LastOfEight(__m256 V) {
  const __m128 high = _mm256_extractf128_ps(V, 1);
  return _mm_cvtss_f32(_mm_shuffle_ps(high, high, _MM_SHUFFLE(3, 3, 3, 3)));
}

// A ramp's volumes, (left, right) in the two low lanes: each frame first adds the steps, in single
// precision (a Single sum rounded once, as the ramping amplifier's float addition rounds it).
inline __m128 RampStep(__m128 Volume, __m128 Step) { return _mm_add_ps(Volume, Step); }
inline float LeftOf(__m128 Volume) { return _mm_cvtss_f32(Volume); }
inline float RightOf(__m128 Volume) { return _mm_cvtss_f32(_mm_shuffle_ps(Volume, Volume, _MM_SHUFFLE(1, 1, 1, 1))); }

// The volumes of the next four frames of a ramp, one after the other as the frames take them:
// Lefts and Rights get the four left and right volumes; Volume ends at the fourth frame's.
inline void RampFour(__m128& Volume, __m128 Step, __m128& Lefts, __m128& Rights) {
  const __m128 v1 = RampStep(Volume, Step);
  const __m128 v2 = RampStep(v1, Step);
  const __m128 v3 = RampStep(v2, Step);
  Volume = RampStep(v3, Step);
  const __m128 first = _mm_unpacklo_ps(v1, v2);       // l1 l2 r1 r2
  const __m128 second = _mm_unpacklo_ps(v3, Volume);  // l3 l4 r3 r4
  Lefts = _mm_movelh_ps(first, second);
  Rights = _mm_movehl_ps(second, first);
}

// The volumes of the next two frames as (l1, r1, l2, r2); Volume ends at the second frame's.
inline __m128 RampTwo(__m128& Volume, __m128 Step) {
  const __m128 v1 = RampStep(Volume, Step);
  Volume = RampStep(v1, Step);
  return _mm_movelh_ps(v1, Volume);
}

// The volumes of the next eight frames, as RampFour twice.
__attribute__((target("avx512f"))) inline void RampEight(__m128& Volume, __m128 Step, __m256& Lefts, __m256& Rights) {
  __m128 lefts0, rights0, lefts1, rights1;
  RampFour(Volume, Step, lefts0, rights0);
  RampFour(Volume, Step, lefts1, rights1);
  Lefts = _mm256_set_m128(lefts1, lefts0);
  Rights = _mm256_set_m128(rights1, rights0);
}

// Lane K of V.
template <int K>
inline float Lane(__m128 V) {
  return _mm_cvtss_f32(_mm_shuffle_ps(V, V, _MM_SHUFFLE(K, K, K, K)));
}

// Two stereo frames of two planar buffers as (left 0, right 0, left 1, right 1), and back.
inline __m128 LoadPairs(const float* Left, const float* Right) {
  const __m128 left = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(Left)));
  const __m128 right = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(Right)));
  return _mm_unpacklo_ps(left, right);
}
inline void StorePairs(float* Left, float* Right, __m128 Pairs) {
  const __m128 planar = _mm_shuffle_ps(Pairs, Pairs, _MM_SHUFFLE(3, 1, 2, 0));  // l0 l1 r0 r1
  _mm_storel_pi(reinterpret_cast<__m64*>(Left), planar);
  _mm_storeh_pi(reinterpret_cast<__m64*>(Right), planar);
}

// Into the scratch buffers, unchanged.
struct TStoreOutput {
  float* Left;
  float* Right;

  void Mono(uint32_t I, float V) {
    Left[I] = V;
    Right[I] = V;
  }
  void Stereo(uint32_t I, float L, float R) {
    Left[I] = L;
    Right[I] = R;
  }
  void MonoFour(uint32_t I, __m128 V) {
    _mm_storeu_ps(Left + I, V);
    _mm_storeu_ps(Right + I, V);
  }
  void StereoTwo(uint32_t I, __m128 V) { StorePairs(Left + I, Right + I, V); }
  __attribute__((target("avx512f"))) void MonoEight(uint32_t I, __m256 V) {
    _mm256_storeu_ps(Left + I, V);
    _mm256_storeu_ps(Right + I, V);
  }
};

// Into the mix without an amplifier (both volumes 1 and no ramp: the staged path skips the
// amplifier then). The last output is the value itself.
struct TMixOutput {
  float* Left;
  float* Right;
  float LastLeft = 0.0f;
  float LastRight = 0.0f;

  void Mono(uint32_t I, float V) { Stereo(I, V, V); }
  void Stereo(uint32_t I, float L, float R) {
    Left[I] = MixerAdd(Left[I], L);
    Right[I] = MixerAdd(Right[I], R);
    LastLeft = L;
    LastRight = R;
  }
  __attribute__((target("avx2"))) void MonoFour(uint32_t I, __m128 V) {
    _mm_storeu_ps(Left + I, MixedFour(_mm_loadu_ps(Left + I), V));
    _mm_storeu_ps(Right + I, MixedFour(_mm_loadu_ps(Right + I), V));
    LastLeft = LastRight = Lane<3>(V);
  }
  __attribute__((target("avx2"))) void StereoTwo(uint32_t I, __m128 V) {
    StorePairs(Left + I, Right + I, MixedFour(LoadPairs(Left + I, Right + I), V));
    LastLeft = Lane<2>(V);
    LastRight = Lane<3>(V);
  }
  __attribute__((target("avx512f"))) void MonoEight(uint32_t I, __m256 V) {
    _mm256_storeu_ps(Left + I, MixedEight(_mm256_loadu_ps(Left + I), V));
    _mm256_storeu_ps(Right + I, MixedEight(_mm256_loadu_ps(Right + I), V));
    LastLeft = LastRight = LastOfEight(V);
  }
};

// Amplified at constant volumes, then into the mix.
struct TConstantOutput {
  float* Left;
  float* Right;
  float VolumeLeft;
  float VolumeRight;
  float LastLeft = 0.0f;
  float LastRight = 0.0f;

  void Mono(uint32_t I, float V) { Stereo(I, V, V); }
  void Stereo(uint32_t I, float L, float R) {
    LastLeft = Amplify(L, VolumeLeft);
    LastRight = Amplify(R, VolumeRight);
    Left[I] = MixerAdd(Left[I], LastLeft);
    Right[I] = MixerAdd(Right[I], LastRight);
  }
  __attribute__((target("avx2"))) void MonoFour(uint32_t I, __m128 V) {
    const __m128 left = AmplifiedFour(V, _mm_set1_ps(VolumeLeft));
    const __m128 right = AmplifiedFour(V, _mm_set1_ps(VolumeRight));
    _mm_storeu_ps(Left + I, MixedFour(_mm_loadu_ps(Left + I), left));
    _mm_storeu_ps(Right + I, MixedFour(_mm_loadu_ps(Right + I), right));
    LastLeft = Lane<3>(left);
    LastRight = Lane<3>(right);
  }
  __attribute__((target("avx2"))) void StereoTwo(uint32_t I, __m128 V) {
    const __m128 amplified = AmplifiedFour(V, _mm_setr_ps(VolumeLeft, VolumeRight, VolumeLeft, VolumeRight));
    StorePairs(Left + I, Right + I, MixedFour(LoadPairs(Left + I, Right + I), amplified));
    LastLeft = Lane<2>(amplified);
    LastRight = Lane<3>(amplified);
  }
  __attribute__((target("avx512f"))) void MonoEight(uint32_t I, __m256 V) {
    const __m256 left = AmplifiedEight(V, _mm256_set1_ps(VolumeLeft));
    const __m256 right = AmplifiedEight(V, _mm256_set1_ps(VolumeRight));
    _mm256_storeu_ps(Left + I, MixedEight(_mm256_loadu_ps(Left + I), left));
    _mm256_storeu_ps(Right + I, MixedEight(_mm256_loadu_ps(Right + I), right));
    LastLeft = LastOfEight(left);
    LastRight = LastOfEight(right);
  }
};

// Amplified at volumes that move by their steps before every frame, then into the mix. Volume and
// Step hold (left, right) in their two low lanes; Volume ends at the last frame's volumes.
struct TRampOutput {
  float* Left;
  float* Right;
  __m128 Volume;
  __m128 Step;
  float LastLeft = 0.0f;
  float LastRight = 0.0f;

  void Mono(uint32_t I, float V) { Stereo(I, V, V); }
  void Stereo(uint32_t I, float L, float R) {
    Volume = RampStep(Volume, Step);
    LastLeft = Amplify(L, LeftOf(Volume));
    LastRight = Amplify(R, RightOf(Volume));
    Left[I] = MixerAdd(Left[I], LastLeft);
    Right[I] = MixerAdd(Right[I], LastRight);
  }
  __attribute__((target("avx2"))) void MonoFour(uint32_t I, __m128 V) {
    __m128 lefts, rights;
    RampFour(Volume, Step, lefts, rights);
    const __m128 left = AmplifiedFour(V, lefts);
    const __m128 right = AmplifiedFour(V, rights);
    _mm_storeu_ps(Left + I, MixedFour(_mm_loadu_ps(Left + I), left));
    _mm_storeu_ps(Right + I, MixedFour(_mm_loadu_ps(Right + I), right));
    LastLeft = Lane<3>(left);
    LastRight = Lane<3>(right);
  }
  __attribute__((target("avx2"))) void StereoTwo(uint32_t I, __m128 V) {
    const __m128 amplified = AmplifiedFour(V, RampTwo(Volume, Step));
    StorePairs(Left + I, Right + I, MixedFour(LoadPairs(Left + I, Right + I), amplified));
    LastLeft = Lane<2>(amplified);
    LastRight = Lane<3>(amplified);
  }
  __attribute__((target("avx512f"))) void MonoEight(uint32_t I, __m256 V) {
    __m256 lefts, rights;
    RampEight(Volume, Step, lefts, rights);
    const __m256 left = AmplifiedEight(V, lefts);
    const __m256 right = AmplifiedEight(V, rights);
    _mm256_storeu_ps(Left + I, MixedEight(_mm256_loadu_ps(Left + I), left));
    _mm256_storeu_ps(Right + I, MixedEight(_mm256_loadu_ps(Right + I), right));
    LastLeft = LastOfEight(left);
    LastRight = LastOfEight(right);
  }
};

}  // namespace EngineTrackMixerOutputs

// One stretch of a voice to be mixed in one pass: where it goes and which amplifier it takes. The
// amplifier fills in the gain (TEngineTrackMixerAmplifier::PrepareMix) and takes the moved
// volumes back; the resampler fills in the last output frame.
struct TEngineVoiceMix {
  enum class TGain : uint8_t {
    None,      // no amplifier: the values go into the mix as they are
    Constant,  // Volume
    Ramp,      // Volume moved by Step before every frame
  };
  float* Left = nullptr;  // the mix at the stretch's first frame
  float* Right = nullptr;
  TGain Gain = TGain::None;
  float VolumeLeft = 1.0f;  // the ramp's volumes after its last frame once mixed
  float VolumeRight = 1.0f;
  float StepLeft = 0.0f;
  float StepRight = 0.0f;
  float LastLeft = 0.0f;  // the voice's last output frame, once mixed
  float LastRight = 0.0f;
};

// Runs Render(output) with the output that Mix names, then takes back what the output leaves:
// the last output frame and the ramp's volumes.
template <class TRender>
inline void MixThrough(TEngineVoiceMix& Mix, TRender Render) {
  using namespace EngineTrackMixerOutputs;
  switch (Mix.Gain) {
    case TEngineVoiceMix::TGain::None: {
      TMixOutput out{Mix.Left, Mix.Right};
      Render(out);
      Mix.LastLeft = out.LastLeft;
      Mix.LastRight = out.LastRight;
      break;
    }
    case TEngineVoiceMix::TGain::Constant: {
      TConstantOutput out{Mix.Left, Mix.Right, Mix.VolumeLeft, Mix.VolumeRight};
      Render(out);
      Mix.LastLeft = out.LastLeft;
      Mix.LastRight = out.LastRight;
      break;
    }
    case TEngineVoiceMix::TGain::Ramp: {
      TRampOutput out{Mix.Left, Mix.Right, _mm_setr_ps(Mix.VolumeLeft, Mix.VolumeRight, 0.0f, 0.0f),
                      _mm_setr_ps(Mix.StepLeft, Mix.StepRight, 0.0f, 0.0f)};
      Render(out);
      Mix.VolumeLeft = LeftOf(out.Volume);
      Mix.VolumeRight = RightOf(out.Volume);
      Mix.LastLeft = out.LastLeft;
      Mix.LastRight = out.LastRight;
      break;
    }
  }
}
