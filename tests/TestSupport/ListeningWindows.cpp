#include "ListeningWindows.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kavotest {

// The butterflies work on the values' real and imaginary parts through a pointer (std::complex is
// laid out as two doubles), the products written as the complex product computes them for finite
// values, so the spectra are those of the complex operators to the bit.
void FFT(std::vector<std::complex<double>>& x) {
  const size_t n = x.size();
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) j ^= bit;
    j |= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  double* const v = reinterpret_cast<double*>(x.data());
  for (size_t length = 2; length <= n; length <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(length);
    const double stepRe = std::cos(angle), stepIm = std::sin(angle);
    for (size_t start = 0; start < n; start += length) {
      double wRe = 1.0, wIm = 0.0;
      for (size_t k = 0; k < length / 2; ++k) {
        double* const a = v + 2 * (start + k);
        double* const b = v + 2 * (start + k + length / 2);
        const double aRe = a[0], aIm = a[1];
        const double bRe = b[0] * wRe - b[1] * wIm, bIm = b[0] * wIm + b[1] * wRe;
        a[0] = aRe + bRe, a[1] = aIm + bIm;
        b[0] = aRe - bRe, b[1] = aIm - bIm;
        const double nextRe = wRe * stepRe - wIm * stepIm, nextIm = wRe * stepIm + wIm * stepRe;
        wRe = nextRe, wIm = nextIm;
      }
    }
  }
}

namespace {

double Decibels(double meanSquare) { return std::max(10.0 * std::log10(meanSquare + 1e-30), SilentDecibels); }

}  // namespace

// Both sides go through one transform as the real and imaginary parts of one signal: the power
// spectrum of the left side plus that of the right at bin k is (|Z[k]|² + |Z[N-k]|²) / 2. The
// window is a Hann window, zero-padded to at least one and a half times its length; the peak is
// refined by a parabola through the logarithms of the power at its bin and the two beside it.
std::vector<TWindowHearing> HearWindows(const std::vector<float>& Stereo, int32_t Rate, size_t Frames) {
  size_t n = 1;
  while (n < Frames + Frames / 2) n <<= 1;
  std::vector<double> hann(Frames);
  for (size_t i = 0; i < Frames; ++i)
    hann[i] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(Frames));
  const size_t lowest = std::max<size_t>(2, static_cast<size_t>(40.0 * static_cast<double>(n) / Rate));
  const size_t highest = std::min(n / 2 - 1, static_cast<size_t>(0.45 * static_cast<double>(n)));
  std::vector<std::complex<double>> z(n);
  std::vector<double> power(n / 2 + 1);
  std::vector<TWindowHearing> windows;
  for (size_t start = 0; (start + Frames) * 2 <= Stereo.size(); start += Frames) {
    const float* frame = Stereo.data() + 2 * start;
    double left = 0.0, right = 0.0, leftMean = 0.0, rightMean = 0.0;
    for (size_t i = 0; i < Frames; ++i) {
      const double l = frame[2 * i], r = frame[2 * i + 1];
      left += l * l, right += r * r;
      leftMean += l, rightMean += r;
    }
    leftMean /= static_cast<double>(Frames), rightMean /= static_cast<double>(Frames);
    TWindowHearing w{0.0, Decibels(left / static_cast<double>(Frames)), Decibels(right / static_cast<double>(Frames))};
    if (std::max(w.LeftDecibels, w.RightDecibels) > PitchDecibels) {
      // Without its offset: a window's DC (a held value after a cut) is no pitch.
      for (size_t i = 0; i < Frames; ++i)
        z[i] = {(frame[2 * i] - leftMean) * hann[i], (frame[2 * i + 1] - rightMean) * hann[i]};
      std::fill(z.begin() + static_cast<std::ptrdiff_t>(Frames), z.end(), std::complex<double>{});
      FFT(z);
      for (size_t k = 1; k <= n / 2; ++k) power[k] = 0.5 * (std::norm(z[k]) + std::norm(z[n - k]));
      size_t peak = lowest;
      for (size_t k = lowest; k <= highest; ++k)
        if (power[k] > power[peak]) peak = k;
      // A peak on the edge of the band lies outside it.
      if (peak == lowest || peak == highest) {
        windows.push_back(w);
        continue;
      }
      const double a = std::log(power[peak - 1] + 1e-30), b = std::log(power[peak] + 1e-30),
                   c = std::log(power[peak + 1] + 1e-30);
      const double curve = a - 2.0 * b + c;
      const double offset = curve < 0.0 ? std::clamp(0.5 * (a - c) / curve, -0.5, 0.5) : 0.0;
      w.Frequency = (static_cast<double>(peak) + offset) * Rate / static_cast<double>(n);
    }
    windows.push_back(w);
  }
  return windows;
}

TSidesHearing HearSides(const std::vector<float>& Stereo) {
  const size_t frames = Stereo.size() / 2;
  double ll = 0, rr = 0, lr = 0, sl = 0, sr = 0;
  for (size_t i = 0; i < frames; ++i) {
    const double l = Stereo[2 * i], r = Stereo[2 * i + 1];
    ll += l * l, rr += r * r, lr += l * r, sl += l, sr += r;
  }
  const double n = double(std::max<size_t>(frames, 1));
  const double variances = (ll / n - sl / n * sl / n) * (rr / n - sr / n * sr / n);
  return {10 * std::log10(ll / n + 1e-20), 10 * std::log10(rr / n + 1e-20),
          variances > 1e-30 ? (lr / n - sl / n * sr / n) / std::sqrt(variances) : 1.0};
}

double Cents(double A, double B) { return 1200.0 * std::log2(A / B); }

}  // namespace kavotest
