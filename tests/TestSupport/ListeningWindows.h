#pragma once
// What a listener hears of a stereo render, window by window: the pitch (the strongest frequency of
// both sides) and the level of each side. Built into the test support library, which keeps the
// optimisation of the libraries in the sanitizer build: the transforms of a corpus comparison are
// most of its time where test files compile unoptimised.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavotest {

// In-place radix-2 FFT (size a power of two), forward (e^-i).
void FFT(std::vector<std::complex<double>>& x);

// One window of a stereo render: the strongest frequency of the two sides' summed power spectra
// (Hz, refined between the bins; 0 where both sides are below PitchDecibels: the tail of a ramp or
// a click has no pitch to speak of), and the RMS level of each side in dB full scale (floored at
// SilentDecibels).
struct TWindowHearing {
  double Frequency;
  double LeftDecibels, RightDecibels;
};

inline constexpr double SilentDecibels = -60.0;
inline constexpr double PitchDecibels = -40.0;

// The windows of Frames frames each, back to back from the start, of interleaved stereo values at
// Rate; a last partial window is left out. The frequency is looked for from 40 Hz to 0.45 x Rate.
std::vector<TWindowHearing> HearWindows(const std::vector<float>& Stereo, int32_t Rate, size_t Frames);

// A whole stereo render's sides: the RMS level of each in dB full scale, and the correlation of the
// two (1 where a side is silent or both are one signal, as a mono render).
struct TSidesHearing {
  double LeftDecibels, RightDecibels, Correlation;
};
TSidesHearing HearSides(const std::vector<float>& Stereo);

// The distance of two frequencies in cents (positive: A higher).
double Cents(double A, double B);

}  // namespace kavotest
