#pragma once
// Instrument envelopes (up to 256 points with loops, an LFO description and per-point
// interpolation) and the note mapper, an instrument's table from note to note and sample.

#include <array>
#include <cstdint>

#include "Engine/EngineTrackType.h"

enum TEngineEnvelopeTyp : uint8_t {
  eetNONE = 0,
  eetVol = 1,
  eetPan = 2,
  eetPitch = 3,
  eetCutOff = 4,
  eetResonance = 5,
};

constexpr int EnvelopeMaxPoints = 256;
// Point kinds: interpolation from a point to the next one.
constexpr uint8_t EnvelopeKindNearest = 0;
constexpr uint8_t EnvelopeKindLinear = 1;
constexpr uint8_t EnvelopeKindCosine = 2;
constexpr uint8_t EnvelopeKindCubic = 3;
constexpr uint8_t EnvelopeKindHermite = 4;
constexpr uint8_t EnvelopeKindDefault = 128;  // use the envelope's interpolation

class TEngineEnvelope {
public:
  explicit TEngineEnvelope(TEngineEnvelopeTyp kind) : EnvelopeType(kind) { Clear(); }

  // The default envelope of the kind: two points (0, L) and (100, L) at the kind's middle level.
  void Clear();
  // Copies every field, the kind included.
  void Assign(const TEngineEnvelope& source);
  // The value at a position in ticks; `before` is the value before the first point.
  float GetValue(int32_t position, int32_t before, TEngineTrackType type) const;
  // Points actually usable: PointCount held to 256.
  int UsablePoints() const;

  std::array<uint16_t, EnvelopeMaxPoints> Positions{};  // ascending
  std::array<uint8_t, EnvelopeMaxPoints> Values{};
  std::array<uint8_t, EnvelopeMaxPoints> PointKinds{};
  TEngineEnvelopeTyp EnvelopeType;
  uint16_t PointCount = 0;
  uint16_t LoopStart = 0;  // point indexes
  uint16_t LoopEnd = 0;
  uint16_t SustainStart = 0;
  uint16_t SustainEnd = 0;
  bool Active = false;
  bool Loop = false;
  bool SustainLoop = false;
  bool Carry = false;
  uint8_t Swing = 0;
  uint8_t Center = 60;      // pitch-pan centre note
  int8_t Separation = 0;    // pitch-pan separation; signed, as the playback engine reads it
  uint8_t LFOWaveform = 0;  // 0 sine, 1 square, 2 ramp up, 3 ramp down, 4 random
  uint8_t LFOSpeed = 0;
  uint8_t LFODepth = 0;
  uint8_t LFORate = 0;
  int8_t LFOMiddle = 0;     // signed, as the playback engine reads it
  uint8_t Interpolation = EnvelopeKindLinear;
};

constexpr int NoteMapperNotes = 128;
constexpr int MaxSampleNumber = 512;

class TEngineNoteMapper {
public:
  explicit TEngineNoteMapper(uint16_t defaultSample) : DefaultSample(defaultSample) { Clear(); }

  // No samples; every note maps to itself.
  void Clear();
  // Every note maps to itself and to the default sample.
  void SampleClear();
  // Copies the samples and notes; the default sample stays.
  void Assign(const TEngineNoteMapper& source);
  // For notes 1..128 the mapped note, else 0.
  uint8_t HoleNote(uint8_t note) const;
  // For notes 1..128 the mapped sample when it lies in 1..512, else 0.
  uint16_t HoleSample(uint8_t note) const;

  std::array<uint16_t, NoteMapperNotes> Samples{};  // entry n − 1 for note n; 0 none
  std::array<uint8_t, NoteMapperNotes> Notes{};
  uint16_t DefaultSample;
};
