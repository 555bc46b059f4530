#pragma once
// A minimal QXP host for the unit tests: opens a unit through its record as the host does,
// configures it, runs blocks with distinct input and output planes, and reads texts and state
// length first.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "Engine/Plugins/QXP/QXPSDK.h"

namespace QXPTestHost {

using TPlanes = std::vector<std::vector<float>>;

inline std::string FetchText(PQXPPlugin p, TQXPParameterTextProc proc, int32_t number) {
  int32_t length = -1;
  proc(p, number, nullptr, &length);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '?');
  proc(p, number, text.data(), &length);
  return text;
}

inline std::string FetchText(PQXPPlugin p, TQXPTextProc proc) {
  int32_t length = -1;
  proc(p, nullptr, &length);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '?');
  proc(p, text.data(), &length);
  return text;
}

// One opened unit. SampleRate 0 skips the configuration calls.
struct TUnit {
  PQXPPlugin P;

  explicit TUnit(TQXPCreateInstance Create, int32_t SampleRate = 48000, int32_t Channels = 2,
                 int32_t BlockLength = 512) {
    P = Create();
    EXPECT_NE(P, nullptr);
    P->Reserved2 = 0;
    EXPECT_NE(P->InitInstance(P), 0);
    if (SampleRate > 0) {
      P->SetSampleRate(P, SampleRate);
      P->SetBufferSettings(P, BlockLength, Channels);
    }
  }
  ~TUnit() { P->DestroyInstance(P); }
  TUnit(const TUnit&) = delete;
  TUnit& operator=(const TUnit&) = delete;

  std::string Name(int32_t n) const { return FetchText(P, P->GetParameterName, n); }
  std::string UnitName(int32_t n) const { return FetchText(P, P->GetParameterUnitName, n); }
  std::string Display(int32_t n) const { return FetchText(P, P->GetParameterDisplay, n); }
  float Get(int32_t n) const {
    float v = -12345.0f;
    P->GetParameter(P, n, &v);
    return v;
  }
  void Set(int32_t n, float v) { P->SetParameter(P, n, v); }
  std::pair<int32_t, int32_t> MinMax(int32_t n) const {
    int32_t lo = -777, hi = -777;
    P->GetParameterMinMax(P, n, &lo, &hi);
    return {lo, hi};
  }

  std::vector<uint8_t> State() const {
    int32_t size = -1;
    P->ReadData(P, nullptr, &size);
    std::vector<uint8_t> bytes(static_cast<size_t>(std::max(size, 0)));
    if (size > 0) P->ReadData(P, bytes.data(), &size);
    return bytes;
  }
  void SetState(std::vector<uint8_t> Bytes) {
    int32_t size = static_cast<int32_t>(Bytes.size());
    P->WriteData(P, Bytes.data(), &size);
  }

  // One block; every output value starts as NaN so that an unwritten one shows. Inputs are
  // checked to be left alone.
  TPlanes Run(const TPlanes& In) {
    TPlanes input = In;
    TPlanes out(In.size(), std::vector<float>(In.empty() ? 0 : In[0].size(), std::nanf("")));
    std::vector<float*> inPtr, outPtr;
    for (size_t c = 0; c < In.size(); ++c) {
      inPtr.push_back(input[c].data());
      outPtr.push_back(out[c].data());
    }
    P->Process(P, inPtr.data(), outPtr.data(), static_cast<int32_t>(In[0].size()), static_cast<int32_t>(In.size()));
    for (size_t c = 0; c < In.size(); ++c) EXPECT_EQ(0, std::memcmp(input[c].data(), In[c].data(), In[c].size() * 4));
    return out;
  }
  // A long signal in blocks of BlockLength.
  TPlanes RunBlocks(const TPlanes& In, size_t BlockLength) {
    TPlanes out(In.size());
    for (size_t start = 0; start < In[0].size(); start += BlockLength) {
      const size_t n = std::min(BlockLength, In[0].size() - start);
      TPlanes block(In.size());
      for (size_t c = 0; c < In.size(); ++c) block[c].assign(In[c].begin() + start, In[c].begin() + start + n);
      TPlanes o = Run(block);
      for (size_t c = 0; c < In.size(); ++c) out[c].insert(out[c].end(), o[c].begin(), o[c].end());
    }
    return out;
  }
};

// Deterministic noise in -Amplitude..Amplitude.
inline std::vector<float> Noise(size_t Count, uint32_t Seed, float Amplitude = 0.5f) {
  std::vector<float> v(Count);
  uint32_t s = Seed * 2654435761u + 1;
  for (float& x : v) {
    s = s * 1664525u + 1013904223u;
    x = (static_cast<float>(s >> 8) / 16777216.0f * 2.0f - 1.0f) * Amplitude;
  }
  return v;
}

inline std::vector<float> Sine(size_t Count, double Frequency, double SampleRate, float Amplitude = 0.5f) {
  std::vector<float> v(Count);
  for (size_t i = 0; i < Count; ++i) {
    v[i] = static_cast<float>(Amplitude * std::sin(2.0 * std::numbers::pi * Frequency * static_cast<double>(i) / SampleRate));
  }
  return v;
}

inline bool AllFinite(const TPlanes& p) {
  for (const auto& plane : p) {
    for (float x : plane) {
      if (!std::isfinite(x)) return false;
    }
  }
  return true;
}

// Amplitude of a Frequency component of x over its last Count samples (a single-bin DFT).
inline double Amplitude(const std::vector<float>& x, double Frequency, double SampleRate, size_t Count) {
  double re = 0, im = 0;
  const size_t start = x.size() - Count;
  for (size_t i = start; i < x.size(); ++i) {
    const double ph = 2.0 * std::numbers::pi * Frequency * static_cast<double>(i) / SampleRate;
    re += x[i] * std::cos(ph);
    im += x[i] * std::sin(ph);
  }
  return 2.0 * std::hypot(re, im) / static_cast<double>(Count);
}

// a^b as exp(b ln a) in double, the way the units compute their powers, so expected values
// round alike.
inline float Pow(float a, float b) { return static_cast<float>(std::exp(static_cast<double>(b) * std::log(static_cast<double>(a)))); }

inline std::vector<uint8_t> Bytes(const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  return std::vector<uint8_t>(b, b + n);
}

}  // namespace QXPTestHost
