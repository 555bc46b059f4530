/*
 * Works out an envelope's value at a given tick from its point list, and maps notes to notes and
 * samples. GetValue finds the two points around the position, then blends linearly or, for the
 * ettQXT track type only, by the interpolation kind of the segment's left point. The note mapper
 * counts notes from 1, so entry n - 1 answers for note n.
 */
#include "Engine/Samples/EngineEnvelope.h"

#include <algorithm>

#include "Engine/EngineFunctions.h"

void TEngineEnvelope::Clear() {
  Positions.fill(0);
  Values.fill(0);
  PointKinds.fill(EnvelopeKindDefault);
  // EnvelopeType must be set before Clear runs, as the constructor's initializer does; volume and
  // cut-off keep 64.
  uint8_t level = 64;
  if (EnvelopeType == eetPan || EnvelopeType == eetPitch) level = 32;
  if (EnvelopeType == eetResonance) level = 0;
  Positions[0] = 0;
  Values[0] = level;
  Positions[1] = 100;
  Values[1] = level;
  PointCount = 2;
  LoopStart = LoopEnd = SustainStart = SustainEnd = 0;
  Active = Loop = SustainLoop = Carry = false;
  Swing = 0;
  Center = 60;
  Separation = 0;
  LFOWaveform = LFOSpeed = LFODepth = LFORate = 0;
  LFOMiddle = 0;
  Interpolation = EnvelopeKindLinear;
}

void TEngineEnvelope::Assign(const TEngineEnvelope& source) {
  if (&source != this) *this = source;
}

int TEngineEnvelope::UsablePoints() const { return std::min<int>(PointCount, EnvelopeMaxPoints); }

float TEngineEnvelope::GetValue(int32_t position, int32_t before, TEngineTrackType type) const {
  const int count = UsablePoints();
  if (count == 0) return 0.0f;
  // The last point stays chosen when no point lies at or after the position, and its value then
  // holds past the end. Positions must ascend for the first hit to be the right neighbour.
  int r = count - 1;
  for (int i = 0; i <= count - 2; ++i) {
    if (Positions[i] >= position) {
      r = i;
      break;
    }
  }
  const int32_t x1 = Positions[r];
  const float y1 = Values[r];
  int l;
  int32_t x0;
  float y0;
  if (position >= x1) {
    l = r;
    x0 = x1;
    y0 = y1;
  } else if (r > 0) {
    l = r - 1;
    x0 = Positions[l];
    y0 = Values[l];
  } else {
    // Before the first point, the segment starts at tick 0 with the caller's value.
    l = 0;
    x0 = 0;
    y0 = static_cast<float>(before);
  }
  if (position > x1) position = x1;
  const float yBefore = l > 0 ? Values[l - 1] : y0;
  const float yAfter = r < count - 1 ? Values[r + 1] : y1;

  auto linear = [&]() -> float {
    if (!(x1 > x0 && position > x0)) return y0;
    const int64_t product = static_cast<int64_t>(y1 - y0) * (position - x0);
    // From (0, 64) to (100, 32) at position 25: -32 * 25 / 100 = -8, giving 56.
    return static_cast<float>(y0 + static_cast<double>(product) / static_cast<double>(x1 - x0));
  };
  if (type != ettQXT) return linear();

  uint8_t kind = PointKinds[l];
  if (kind == EnvelopeKindDefault) kind = Interpolation;
  switch (kind) {
    case EnvelopeKindNearest:
      return position < x1 ? y0 : y1;
    case EnvelopeKindLinear:
      return linear();
    case EnvelopeKindCosine:
    case EnvelopeKindCubic:
    case EnvelopeKindHermite: {
      if (!(x1 > x0 && position > x0)) return y0;
      const float t = static_cast<float>(static_cast<double>(position - x0) / static_cast<double>(x1 - x0));
      if (kind == EnvelopeKindCosine) return EngineFunctions::CosineInterpolate(t, y0, y1);
      if (kind == EnvelopeKindCubic) return EngineFunctions::CubicInterpolate(t, yBefore, y0, y1, yAfter);
      return EngineFunctions::HermiteInterpolate(t, yBefore, y0, y1, yAfter, 0.0f, 0.0f);
    }
    default:
      // An unknown kind holds the left value until the next point.
      return y0;
  }
}

void TEngineNoteMapper::Clear() {
  Samples.fill(0);
  for (int i = 0; i < NoteMapperNotes; ++i) Notes[i] = static_cast<uint8_t>(i + 1);
}

void TEngineNoteMapper::SampleClear() {
  Samples.fill(DefaultSample);
  for (int i = 0; i < NoteMapperNotes; ++i) Notes[i] = static_cast<uint8_t>(i + 1);
}

void TEngineNoteMapper::Assign(const TEngineNoteMapper& source) {
  Samples = source.Samples;
  Notes = source.Notes;
}

uint8_t TEngineNoteMapper::HoleNote(uint8_t note) const {
  if (note < 1 || note > NoteMapperNotes) return 0;
  return Notes[note - 1];
}

uint16_t TEngineNoteMapper::HoleSample(uint8_t note) const {
  if (note < 1 || note > NoteMapperNotes) return 0;
  const uint16_t sample = Samples[note - 1];
  // A stored number above 512 reads as no sample.
  return sample >= 1 && sample <= MaxSampleNumber ? sample : 0;
}
