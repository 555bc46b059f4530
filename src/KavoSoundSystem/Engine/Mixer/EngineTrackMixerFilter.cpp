#include "Engine/Mixer/EngineTrackMixerFilter.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Engine/Playback/EngineChannel.h"
#include "Engine/EngineFunctions.h"

using EngineConstants::AddKillDenormal;
using EngineFunctions::KillDenormal;

namespace {

constexpr float RetroHistoryLimit = TEngineTrackMixerFilter::RetroHistoryLimit;

// Calls Kernel<N> with the lane count as a constant, so the loops over lanes and sides unroll and
// every history stays in a register.
template <template <int> class Kernel>
void FilterDispatchLanes(const TEngineFilterLane* Lanes, int LaneCount, uint32_t Count) {
  switch (LaneCount) {
    case 1: Kernel<1>::Run(Lanes, Count); break;
    case 2: Kernel<2>::Run(Lanes, Count); break;
    case 3: Kernel<3>::Run(Lanes, Count); break;
    case 4: Kernel<4>::Run(Lanes, Count); break;
    default: break;
  }
}

// The retro filter; HighPass keeps output minus input as the newest history. The histories are
// worked on in locals and stored back once: the output stores could otherwise alias them and
// force a store and reload on every frame.
// Each newest history value is held within twice full scale (RetroHistoryLimit), as Impulse
// Tracker's filter holds it: a loud sample at high resonance then keeps that tracker's level and
// colour instead of ringing on unbounded. The output itself is not limited.
template <bool HighPass>
struct FilterRetro {
  template <int N>
  struct Lanes {
    static void Run(const TEngineFilterLane* lanes, uint32_t Count) {
      double a0[N], a1[N], a2[N];
      float h1[N][2], h2[N][2];
      float* data[N][2];
      for (int k = 0; k < N; ++k) {
        TEngineChannel& voice = *lanes[k].Voice;
        if (lanes[k].Restart) {
          KillDenormal(voice.RetroHistoryLeft1);
          KillDenormal(voice.RetroHistoryLeft2);
          KillDenormal(voice.RetroHistoryRight1);
          KillDenormal(voice.RetroHistoryRight2);
        }
        a0[k] = voice.FilterA0;
        a1[k] = voice.FilterA1;
        a2[k] = voice.FilterA2;
        h1[k][0] = voice.RetroHistoryLeft1;
        h1[k][1] = voice.RetroHistoryRight1;
        h2[k][0] = voice.RetroHistoryLeft2;
        h2[k][1] = voice.RetroHistoryRight2;
        data[k][0] = lanes[k].Data[0];
        data[k][1] = lanes[k].Data[1];
      }
#if defined(__SSE2__)
      // Both sides of a voice in one register pair of doubles: the same operations, in the same
      // order, on each side, with half the instructions and no history spilled to memory.
      __m128d ca0[N], ca1[N], ca2[N], g1[N], g2[N];
      for (int k = 0; k < N; ++k) {
        ca0[k] = _mm_set1_pd(a0[k]);
        ca1[k] = _mm_set1_pd(a1[k]);
        ca2[k] = _mm_set1_pd(a2[k]);
        g1[k] = _mm_setr_pd(h1[k][0], h1[k][1]);
        g2[k] = _mm_setr_pd(h2[k][0], h2[k][1]);
      }
      const __m128d kill = _mm_set1_pd(static_cast<double>(AddKillDenormal));
      const __m128d highest = _mm_set1_pd(RetroHistoryLimit), lowest = _mm_set1_pd(-RetroHistoryLimit);
      for (uint32_t i = 0; i < Count; ++i) {
        for (int k = 0; k < N; ++k) {
          const __m128 xs = _mm_unpacklo_ps(_mm_load_ss(data[k][0] + i), _mm_load_ss(data[k][1] + i));
          const __m128d x = _mm_cvtps_pd(xs);
          const __m128d y = _mm_add_pd(
              _mm_add_pd(_mm_add_pd(_mm_mul_pd(x, ca0[k]), _mm_mul_pd(g1[k], ca1[k])), _mm_mul_pd(g2[k], ca2[k])), kill);
          const __m128 ys = _mm_cvtpd_ps(y);
          g2[k] = g1[k];
          g1[k] = _mm_min_pd(_mm_max_pd(_mm_cvtps_pd(HighPass ? _mm_cvtpd_ps(_mm_sub_pd(y, x)) : ys), lowest), highest);
          _mm_store_ss(data[k][0] + i, ys);
          _mm_store_ss(data[k][1] + i, _mm_shuffle_ps(ys, ys, 1));
        }
      }
      for (int k = 0; k < N; ++k) {
        h1[k][0] = static_cast<float>(_mm_cvtsd_f64(g1[k]));
        h1[k][1] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(g1[k], g1[k])));
        h2[k][0] = static_cast<float>(_mm_cvtsd_f64(g2[k]));
        h2[k][1] = static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(g2[k], g2[k])));
      }
#else
      for (uint32_t i = 0; i < Count; ++i) {
        for (int k = 0; k < N; ++k) {
          for (int side = 0; side < 2; ++side) {
            const float x = data[k][side][i];
            const double y = static_cast<double>(x) * a0[k] + static_cast<double>(h1[k][side]) * a1[k] +
                             static_cast<double>(h2[k][side]) * a2[k] + static_cast<double>(AddKillDenormal);
            h2[k][side] = h1[k][side];
            h1[k][side] = std::clamp(HighPass ? static_cast<float>(y - static_cast<double>(x)) : static_cast<float>(y),
                                     -RetroHistoryLimit, RetroHistoryLimit);
            data[k][side][i] = static_cast<float>(y);
          }
        }
      }
#endif
      for (int k = 0; k < N; ++k) {
        TEngineChannel& voice = *lanes[k].Voice;
        voice.RetroHistoryLeft1 = h1[k][0];
        voice.RetroHistoryLeft2 = h2[k][0];
        voice.RetroHistoryRight1 = h1[k][1];
        voice.RetroHistoryRight2 = h2[k][1];
      }
    }
  };
};

// History order of one side: out1, out2, in1, in2.
template <int N>
struct FilterBiquadLanes {
  static void Run(const TEngineFilterLane* lanes, uint32_t Count) {
    double a1[N], a2[N], a3[N], b1[N], b2[N];
    float h[N][2][4];
    float* data[N][2];
    for (int k = 0; k < N; ++k) {
      TEngineChannel& v = *lanes[k].Voice;
      float* history[2][4] = {{&v.BiquadOutLeft1, &v.BiquadOutLeft2, &v.BiquadInLeft1, &v.BiquadInLeft2},
                              {&v.BiquadOutRight1, &v.BiquadOutRight2, &v.BiquadInRight1, &v.BiquadInRight2}};
      for (int side = 0; side < 2; ++side) {
        for (int j = 0; j < 4; ++j) {
          if (lanes[k].Restart) KillDenormal(*history[side][j]);
          h[k][side][j] = *history[side][j];
        }
      }
      a1[k] = v.FilterA1;
      a2[k] = v.FilterA2;
      a3[k] = v.FilterA3;
      b1[k] = v.FilterB1;
      b2[k] = v.FilterB2;
      data[k][0] = lanes[k].Data[0];
      data[k][1] = lanes[k].Data[1];
    }
    for (uint32_t i = 0; i < Count; ++i) {
      for (int k = 0; k < N; ++k) {
        for (int side = 0; side < 2; ++side) {
          float& out1 = h[k][side][0];
          float& out2 = h[k][side][1];
          float& in1 = h[k][side][2];
          float& in2 = h[k][side][3];
          const float x = data[k][side][i];
          const double y = static_cast<double>(x) * a1[k] + static_cast<double>(in1) * a2[k] +
                           static_cast<double>(in2) * a3[k] + static_cast<double>(out1) * b1[k] +
                           static_cast<double>(out2) * b2[k] + static_cast<double>(AddKillDenormal);
          const float ys = static_cast<float>(y);
          out2 = out1;
          out1 = ys;
          in2 = in1;
          in1 = x;
          data[k][side][i] = ys;
        }
      }
    }
    for (int k = 0; k < N; ++k) {
      TEngineChannel& v = *lanes[k].Voice;
      v.BiquadOutLeft1 = h[k][0][0];
      v.BiquadOutLeft2 = h[k][0][1];
      v.BiquadInLeft1 = h[k][0][2];
      v.BiquadInLeft2 = h[k][0][3];
      v.BiquadOutRight1 = h[k][1][0];
      v.BiquadOutRight2 = h[k][1][1];
      v.BiquadInRight1 = h[k][1][2];
      v.BiquadInRight2 = h[k][1][3];
    }
  }
};

}  // namespace

void TEngineTrackMixerFilter::Process(uint32_t Count) {
  TEngineFilterLane lane;
  lane.Voice = Base.Channel;
  lane.Data[0] = (*Base.Buffers)[0];
  lane.Data[1] = (*Base.Buffers)[1];
  ProcessLanes(&lane, 1, Count);
}

void TEngineTrackMixerFilterLowPassRetro::ProcessLanes(const TEngineFilterLane* Lanes, int LaneCount, uint32_t Count) {
  FilterDispatchLanes<FilterRetro<false>::Lanes>(Lanes, LaneCount, Count);
}

void TEngineTrackMixerFilterHighPassRetro::ProcessLanes(const TEngineFilterLane* Lanes, int LaneCount, uint32_t Count) {
  FilterDispatchLanes<FilterRetro<true>::Lanes>(Lanes, LaneCount, Count);
}

void TEngineTrackMixerFilterBiquad::ProcessLanes(const TEngineFilterLane* Lanes, int LaneCount, uint32_t Count) {
  FilterDispatchLanes<FilterBiquadLanes>(Lanes, LaneCount, Count);
}
