#pragma once
// What the two tempo-synced delays share: one four-second line per channel sized from the sample
// rate, the host tempo, the delay length of rows and ticks at a tempo, and the echo loop.

#include <cstdint>
#include <vector>

#include "Engine/Plugins/QXP/QXPUnitRecord.h"

namespace QXPDelayLines {

struct TLine {
  std::vector<float> Buffer;  // 4 x sample rate Singles
  int32_t Position = 0;  // write index
};

// Integer parameters are 0..255; feedback -1..1; wet and dry 0..1.
inline int32_t IntegerFromValue(float Value) { return QXPUnit::ClampInt(QXPUnit::RoundInt(255.0f * Value), 0, 255); }
inline float FeedBackFromValue(float Value) { return QXPUnit::ClampValue(2.0f * Value - 1.0f, -1.0f, 1.0f); }

// Tempo given as whole beats per minute and a fraction in 1/65536 beat per minute.
struct TTempo {
  int32_t BPM = 0;
  int32_t Fraction = 0;
};

// Samples per tick at a tempo (B > 0): a beat is RowsPerBeat rows of Speed ticks; without either,
// 24 ticks per beat and the fraction ignored.
inline float SamplesPerTick(int32_t SampleRate, TTempo Tempo, int32_t Speed, int32_t RowsPerBeat) {
  if (RowsPerBeat > 0 && Speed > 0) {
    const int64_t numerator = static_cast<int64_t>(SampleRate) * 60 * 65536;
    const int64_t denominator =
        (static_cast<int64_t>(Tempo.BPM) * 65536 + (Tempo.Fraction & 0xFFFF)) * RowsPerBeat * Speed;
    return static_cast<float>(static_cast<double>(numerator) / static_cast<double>(denominator));
  }
  return static_cast<float>((static_cast<double>(SampleRate) * 60.0) / (static_cast<double>(Tempo.BPM) * 24.0));
}

// Delay length in samples of Rows rows and Ticks ticks, bounded to 0..LineLength.
inline int32_t DelayLength(float T, int32_t Speed, int32_t Rows, int32_t Ticks, int32_t LineLength) {
  const float rowPart = (T * static_cast<float>(Speed)) * static_cast<float>(Rows);
  const float tickPart = T * static_cast<float>(Ticks);
  const double d = std::nearbyint(static_cast<double>(rowPart) + static_cast<double>(tickPart));
  if (!(d >= 0.0)) return 0;
  return d > LineLength ? LineLength : static_cast<int32_t>(d);
}

// The working state both delays keep after their parameter block.
struct TLines {
  std::vector<TLine> Lines;
  int32_t ChannelCount = 0;
  TTempo Host;
  int32_t SampleRate = 0;

  int32_t LineLength() const { return 4 * SampleRate; }

  void SetBPM(int32_t Value, int32_t Fraction) { Host = {Value, Fraction}; }
  void SetSampleRate(int32_t Value) {
    SampleRate = QXPUnit::SaneSampleRate(Value);
    for (TLine& line : Lines) {
      line.Buffer.assign(static_cast<size_t>(LineLength()), 0.0f);
      line.Position = 0;
    }
  }
  void SetBufferSettings(int32_t Channels) {
    if (Channels < 0) Channels = 0;
    if (Channels == ChannelCount) return;
    Lines.assign(static_cast<size_t>(Channels), TLine{});
    ChannelCount = Channels;
    for (TLine& line : Lines) line.Buffer.assign(static_cast<size_t>(LineLength()), 0.0f);
  }
  void Reset() {
    for (TLine& line : Lines) {
      std::fill(line.Buffer.begin(), line.Buffer.end(), 0.0f);
      line.Position = 0;
    }
  }

  // The tempo in use: the unit's own unless it is 0.
  TTempo Tempo(int32_t OwnBPM) const { return OwnBPM != 0 ? TTempo{OwnBPM, 0} : Host; }

  // Whether channel c has a line that Process may use.
  bool Usable(int32_t c) const {
    return c < static_cast<int32_t>(Lines.size()) &&
           Lines[static_cast<size_t>(c)].Buffer.size() == static_cast<size_t>(LineLength()) && LineLength() > 0;
  }

  // The echo of one channel plane: the line holds input plus echo, the echo already scaled by the
  // feedback; the 1e-24 keeps the line out of denormal numbers.
  void Echo(int32_t c, const float* In, float* Out, int32_t Samples, int32_t D, float FeedBack, float Wet,
            float Dry) {
    TLine& line = Lines[static_cast<size_t>(c)];
    const int32_t L = LineLength();
    float* buffer = line.Buffer.data();
    int32_t position = line.Position;
    for (int32_t i = 0; i < Samples; ++i) {
      if (position >= L || position < 0) position = 0;
      int32_t read = position - D;
      if (read < 0) read += L;
      const float x = In[i];
      const float e = static_cast<float>(static_cast<double>(buffer[read]) * FeedBack + 1e-24);
      buffer[position] = x + e;
      Out[i] = static_cast<float>(static_cast<double>(x) * Dry + static_cast<double>(e) * Wet);
      ++position;
    }
    line.Position = position;
  }
};

// One-decimal percentage text of a Single.
inline std::string PercentText(float Value) { return QXPUnit::FixedText(100.0f * Value, 1); }

}  // namespace QXPDelayLines
