/*
 * Resets an instrument and gives access to its five envelopes by index; the constructor runs
 * Clear, so a new instrument starts in the cleared state.
 */
#include "Engine/Samples/EngineInstrument.h"

#include <algorithm>

TEngineInstrument::TEngineInstrument(int32_t number)
    : NoteMapper(static_cast<uint16_t>(number & 0xFFFF)), InstrumentNumber(number) {
  Clear();
}

TEngineEnvelope& TEngineInstrument::Envelope(int kind) {
  TEngineEnvelope* envelopes[] = {&VolumeEnvelope, &PanningEnvelope, &PitchEnvelope, &FilterCutoffEnvelope,
                                  &FilterResonanceEnvelope};
  // An index outside 0 to 4 gives the nearest envelope, not an error.
  return *envelopes[std::clamp(kind, 0, 4)];
}

const TEngineEnvelope& TEngineInstrument::Envelope(int kind) const {
  return const_cast<TEngineInstrument*>(this)->Envelope(kind);
}

void TEngineInstrument::Clear() {
#define ENGINE_INSTRUMENT_CLEAR(type, name, value) name = value;
  // The field list leaves out the plug-in, envelopes and note map, so they are reset separately
  // below.
  ENGINE_INSTRUMENT_FIELDS(ENGINE_INSTRUMENT_CLEAR)
#undef ENGINE_INSTRUMENT_CLEAR
  Plugin = -1;
  for (int kind = 0; kind < 5; ++kind) Envelope(kind).Clear();
  NoteMapper.Clear();
}

void TEngineInstrument::SampleClear() {
  Clear();
  NoteMapper.SampleClear();
}
