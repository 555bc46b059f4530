#pragma once
// Scream Tracker 2's tempo. Its tempo byte holds the speed (ticks per row) in the high nibble and a
// fine tempo in the low nibble, and the player ticks once every so many samples of its own mixer,
// which ran at 23863 Hz at most:
//   TickSamples = 23863 div (50 - (Factor[speed] × fine) div 16)
// 477 samples (20 ms, tempo 125) with a fine tempo of 0. The factor falls with the speed, so the
// fine tempo slows fast songs more than slow ones. A divisor of 0 or less (speed 0 with a fine
// tempo of 6 or more) wraps the tracker's counter: the tick lasts 65536 samples.
// The engine keeps this tick as a tempo with a fraction (16.16 BPM), the tempo whose classic tick
// of 2.5 / BPM seconds lasts as long.

#include <array>
#include <cstdint>

namespace EngineST2Tempo {

constexpr int32_t MixRate = 23863;
constexpr int32_t WrappedTickSamples = 65536;

// Measured per speed from the tick lengths of files made in the tracker; speeds 14 and 15 give
// the same ticks with a factor of 0 or 1.
constexpr std::array<uint8_t, 16> Factor = {140, 50, 25, 15, 10, 7, 6, 4, 3, 3, 2, 2, 2, 2, 1, 1};

constexpr int32_t TickSamples(uint8_t tempo) {
  const int32_t divisor = 50 - ((Factor[tempo >> 4] * (tempo & 15)) >> 4);
  return divisor > 0 ? MixRate / divisor : WrappedTickSamples;
}

// The tempo in 16.16 whose classic tick (2.5 / tempo seconds) lasts TickSamples at MixRate,
// rounded down: MixRate × 2.5 × 65536 / TickSamples.
constexpr int32_t Tempo16(uint8_t tempo) {
  return static_cast<int32_t>(int64_t{MixRate} * 163840 / TickSamples(tempo));
}

// Ticks per row of a tempo byte: a speed of 0 plays one tick per row.
constexpr int32_t Speed(uint8_t tempo) { return (tempo >> 4) == 0 ? 1 : tempo >> 4; }

// What a tempo byte sets: ticks per row and the tempo (whole and 1/65536) of its tick.
struct TTiming {
  int32_t Speed, BPM, BPMFraction;
};

constexpr TTiming Timing(uint8_t tempo) {
  return {Speed(tempo), Tempo16(tempo) >> 16, Tempo16(tempo) & 0xFFFF};
}

// The tempo byte a speed command carries in the engine: the speed in the low byte of the
// parameter, the fine tempo in the low nibble of the high byte. -1 when the low byte is beyond a
// nibble: a plain speed (typed in the editor), which keeps the tempo.
constexpr int32_t TempoOfParameter(int32_t parameter) {
  if ((parameter & 0xFF) > 15) return -1;
  return ((parameter & 15) << 4) | ((parameter >> 8) & 15);
}

// Files of versions before 2.21 store the tempo byte in decimal (10 × speed + fine); the tracker
// keeps the low eight bits of speed × 16 + fine.
constexpr uint8_t FromDecimal(uint8_t stored) { return static_cast<uint8_t>((stored / 10) * 16 + stored % 10); }

// The slowest tick there is, the floor of a song's tempo range.
constexpr int32_t LowestTempo16 = static_cast<int32_t>(int64_t{MixRate} * 163840 / WrappedTickSamples);

static_assert(TickSamples(0x60) == 477 && Tempo16(0x60) >> 16 == 125);

}  // namespace EngineST2Tempo
