#pragma once
// Renders of a module by libopenmpt, and what two renders of one song share as a listener hears
// them: the level, and the loudness over time (an envelope of 20 ms windows) with how closely two
// envelopes follow each other. Shared by the tests that hold this engine's renders, or the files it
// writes, against libopenmpt. A test that includes this links libopenmpt ("// kavo-test-link:
// libopenmpt" at its top).

#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kavotest {

// The first Seconds of a module's bytes at Rate, stereo floats interleaved, as libopenmpt plays
// its first subsong once through with linear interpolation (the one this engine's render tool
// uses); shorter where the song ends first, empty when libopenmpt refuses the bytes.
inline std::vector<float> RenderWithOpenMPT(const std::vector<uint8_t>& Bytes, int32_t Rate, int32_t Seconds) {
  openmpt_module* mod = openmpt_module_create_from_memory2(Bytes.data(), Bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  if (mod == nullptr) return {};
  openmpt_module_select_subsong(mod, 0);
  openmpt_module_set_repeat_count(mod, 0);
  openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH, 2);
  std::vector<float> out;
  std::vector<float> block(4096 * 2);
  const size_t frames = size_t(Rate) * size_t(Seconds);
  while (out.size() < frames * 2) {
    const size_t want = std::min<size_t>(4096, frames - out.size() / 2);
    const size_t got = openmpt_module_read_interleaved_float_stereo(mod, Rate, want, block.data());
    if (got == 0) break;
    out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got * 2));
  }
  openmpt_module_destroy(mod);
  return out;
}

// The level of the first Count values, dB RMS.
inline double LevelDecibels(const std::vector<float>& Values, size_t Count) {
  double sum = 0.0;
  for (size_t i = 0; i < Count; ++i) sum += double(Values[i]) * Values[i];
  return 10.0 * std::log10(sum / double(std::max<size_t>(Count, 1)) + 1e-20);
}

// Loudness envelope of the first Frames frames of a render at Rate: RMS of both channels' energy
// over 20 ms windows (a mono fold-down would hear channels in anti-phase as silence).
inline std::vector<double> LoudnessEnvelope(const std::vector<float>& Stereo, size_t Frames, int32_t Rate) {
  const size_t window = size_t(Rate) / 50;
  std::vector<double> envelope;
  for (size_t start = 0; start + window <= Frames; start += window) {
    double sum = 0.0;
    for (size_t i = start; i < start + window; ++i)
      sum += 0.5 * (double(Stereo[2 * i]) * Stereo[2 * i] + double(Stereo[2 * i + 1]) * Stereo[2 * i + 1]);
    envelope.push_back(std::sqrt(sum / double(window)));
  }
  return envelope;
}

// Two envelopes agree when they correlate at 0.95 or better, or, for envelopes too flat for a
// correlation to mean anything (a held note, silence on both sides), when their levels differ by
// less than 1 dB on average (floored at -80 dB full scale).
struct TEnvelopeComparison {
  double Correlation;
  double MeanDecibels;
  bool Agree() const { return Correlation >= 0.95 || MeanDecibels < 1.0; }
};

inline TEnvelopeComparison CompareEnvelopes(const std::vector<double>& A, const std::vector<double>& B) {
  const size_t n = std::min(A.size(), B.size());
  double meanA = 0.0, meanB = 0.0, decibels = 0.0;
  for (size_t i = 0; i < n; ++i) {
    meanA += A[i], meanB += B[i];
    decibels += std::fabs(20.0 * std::log10(std::max(A[i], 1e-4)) - 20.0 * std::log10(std::max(B[i], 1e-4)));
  }
  if (n == 0) return {0.0, 0.0};
  meanA /= double(n), meanB /= double(n);
  double ab = 0.0, aa = 0.0, bb = 0.0;
  for (size_t i = 0; i < n; ++i) {
    ab += (A[i] - meanA) * (B[i] - meanB);
    aa += (A[i] - meanA) * (A[i] - meanA);
    bb += (B[i] - meanB) * (B[i] - meanB);
  }
  const double correlation = aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0;
  return {correlation, decibels / double(n)};
}

}  // namespace kavotest
