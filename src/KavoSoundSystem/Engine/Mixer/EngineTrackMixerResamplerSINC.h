#pragma once
// A Kaiser-windowed sinc computed afresh for every output frame with Points taps (global method
// 12): frames ip - Points/2 .. ip - Points/2 + Points - 1, a cut-off of one source frame per
// output frame or narrower (2^32 / |step|, at most 1), about 96 dB of stop-band attenuation.
// The slowest kind: a sine and a Bessel series per tap and frame.

#include "Engine/Mixer/EngineTrackMixerResampler.h"

class TEngineTrackMixerResamplerSINC : public TEngineTrackMixerResampler {
public:
  // Taps; the mixer stores its setting here before every call. A value outside 8..1024 is
  // clamped into that range at the call, so the read never leaves the sample's guard frames.
  int32_t Points = 8;

  void ResampleMono(uint32_t Count) override;
  void ResampleStereo(uint32_t Count) override;
  bool ResampleMonoInto(uint32_t Count, TEngineVoiceMix& Mix) override;
  bool ResampleStereoInto(uint32_t Count, TEngineVoiceMix& Mix) override;

  // The cut-off of a step: 2^32 / |step|, at most 1 (a step of 0 gives 1).
  static double CutoffForStep(int64_t Step);
  // The weight of tap j for the fraction f (a Single in 0..1), n taps and cut-off c.
  static double TapWeight(int32_t j, float f, int32_t n, double c);

private:
  // The kernel: Count frames of the voice in Base.Channel into Out (EngineTrackMixerOutputs.h).
  template <int Channels, class TOutput>
  void Render(uint32_t Count, TOutput& Out);
};

// Kaiser's estimate of a filter length for an attenuation in dB and a transition width (relative
// to the sampling rate); even, at least 8. The third argument is ignored.
int32_t CalcKaiserOrder(double Attenuation, double Width, double Unused);
