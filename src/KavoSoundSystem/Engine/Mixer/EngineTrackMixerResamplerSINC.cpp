/*
 * Builds each output frame as a weighted sum of the source frames around the position, the weights
 * being a sinc under a Kaiser window. Render fixes the tap count and the cut-off once per call,
 * then SincFrame asks TapWeight for every tap of every frame. The window's shape and its
 * normaliser are worked out on first use and shared by all instances. The filter length estimate
 * at the end stands apart from that path.
 */
#include "Engine/Mixer/EngineTrackMixerResamplerSINC.h"

#include <cmath>

#include "Engine/Mixer/EngineResampling.h"

using namespace EngineTrackMixerResamplerDetail;
using EngineConstants::AddKillDenormal;
using EngineConstants::PositionFraction;

namespace {

constexpr double Pi = 3.141592653589793;

struct TKaiser {
  double Beta;
  double I0Beta;
};

const TKaiser& Kaiser() {
  static const TKaiser kaiser = [] {
    // 16 bits give about 96.33 dB, and so a Beta of about 9.66.
    const double attenuation = -20.0 * EngineResampling::Log10(std::pow(2.0, -16.0));
    const double beta = 0.1102 * (attenuation - 8.7);
    return TKaiser{beta, EngineResampling::BesselI0(beta, 1e-6)};
  }();
  return kaiser;
}

// The output frame of n taps over the frames from First: each channel's sum kept in Single, each
// product and addition formed in double; the weights are computed once for all channels.
template <int Channels>
auto SincFrame(const float* First, float f, int32_t n, double c) {
  float sum[Channels] = {};
  for (int32_t j = 0; j < n; ++j) {
    const double weight = TEngineTrackMixerResamplerSINC::TapWeight(j, f, n, c);
    for (int ch = 0; ch < Channels; ++ch)
      sum[ch] = static_cast<float>(static_cast<double>(sum[ch]) + static_cast<double>(First[j * Channels + ch]) * weight);
  }
  const auto out = [](float v) { return static_cast<float>(static_cast<double>(v) + AddKillDenormal); };
  if constexpr (Channels == 1) return out(sum[0]);
  else return TStereoValue{out(sum[0]), out(sum[1])};
}

}  // namespace

double TEngineTrackMixerResamplerSINC::CutoffForStep(int64_t Step) {
  const uint64_t magnitude = Magnitude(Step);
  if (magnitude == 0) return 1.0;
  // Two source frames per output frame give 0.5; half a frame would give 2 and is held at 1.
  const double c = 4294967296.0 / static_cast<double>(magnitude);
  return c > 1.0 ? 1.0 : c;
}

double TEngineTrackMixerResamplerSINC::TapWeight(int32_t j, float f, int32_t n, double c) {
  const int32_t h = n / 2;
  const double z = static_cast<double>(j) - static_cast<double>(f) - static_cast<double>(h);
  // At z = 0 the quotient would be 0 / 0, so its limit c is used.
  const double s = std::fabs(z * Pi) < 1e-18 ? c : std::sin(c * z * Pi) / (z * Pi);
  const double u = z / h;
  // With n = 8, f = 0.25 and j = 0, u is -4.25 / 4: outside the window, where the root would be of
  // a negative number.
  const double w = std::fabs(u) < 1.0 ? EngineResampling::BesselI0(Kaiser().Beta * std::sqrt(1.0 - u * u), 1e-6) / Kaiser().I0Beta : 0.0;
  return s * w;
}

template <int Channels, class TOutput>
void TEngineTrackMixerResamplerSINC::Render(uint32_t Count, TOutput& Out) {
  const int32_t n = EngineResampling::ClampResamplingPoints(Points);
  const int32_t h = n / 2;
  const double c = CutoffForStep(Base.Channel->SampleStep);
  ResampleFrames<Channels>(*Base.Channel, Count, Out, [n, h, c](const float* frame, int64_t position) {
    const float f = static_cast<float>(FractionOf(position)) * PositionFraction;
    return SincFrame<Channels>(frame - h * Channels, f, n, c);
  });
}

KAVO_RESAMPLER_ENTRY_POINTS(TEngineTrackMixerResamplerSINC)

int32_t CalcKaiserOrder(double Attenuation, double Width, double Unused) {
  (void)Unused;
  const double w = 2.0 * Pi * Width;
  int32_t n;
  if (Attenuation > 21.0) n = static_cast<int32_t>(std::trunc((Attenuation - 7.95) / (2.285 * w) + 0.5));
  else n = static_cast<int32_t>(std::trunc(5.79 / w + 0.5));
  // 96 dB and a width of 0.1 give 61, made even as 62.
  if (n % 2 != 0) ++n;
  return n < 8 ? 8 : n;
}
