// The song-level part of a module-type change: the song flags, the per-type tempo, period and
// notation settings, the play behaviour and the secondary state that follows the type. Converting
// the song's content (sample formats, instruments, pattern lengths and every cell) joins these
// steps with the effect converters.

#include "EngineTrack.h"

#include <initializer_list>

#include "EngineModularManager.h"

namespace {

struct TTypeSettings {
  int32_t MinimalPeriod;
  int32_t MaximalPeriod;
  int32_t EffectLetterSet;  // −1: kept when 2 or 3, else 3
  int32_t MaximalBPM;       // 0: tempo limits unchanged
};

// The settings written when the song becomes a type, for ettMOD..ettZMM.
constexpr TTypeSettings TypeSettings[] = {
    /* ettMOD */ {56, 13696, 0, 255},
    /* ettS3M */ {64, 32767, 1, 255},
    /* ettXM */ {27, 54784, 0, 255},
    /* ettIT */ {8, 61440, 1, 255},
    /* ettMT2 */ {27, 54784, 3, 1000},
    /* ettQXT */ {8, 61440, -1, 0},
    /* ettZMM */ {8, 61440, 1, 0},
};

bool IsOneOf(TEngineTrackType type, std::initializer_list<TEngineTrackType> types) {
  for (TEngineTrackType t : types)
    if (t == type) return true;
  return false;
}

}  // namespace

void TEngineTrack::ConvertToType(TEngineTrackType newType) {
  SaveKeepsFileName = newType == TrackType;
  if (newType >= ettMOD && newType <= ettZMM) ChangeType(newType);
  UpdateType();
}

void TEngineTrack::ChangeType(TEngineTrackType newType) {
  if (newType < ettMOD || newType > ettZMM) return;
  const TEngineTrackType oldType = TrackType;
  if (newType != ettMT2 && newType != ettQXT) InitialBPMFraction = 0;

  if (IsOneOf(newType, {ettMOD, ettS3M, ettMT2})) ModularManager->FreeAndClear();

  if (newType == ettMOD) InstrumentMode = false;
  if (!IsOneOf(newType, {ettXM, ettIT, ettMT2, ettQXT})) LinearSlides = false;
  if (IsOneOf(newType, {ettXM, ettIT, ettQXT})) AmigaLimits = false;
  if (!IsOneOf(newType, {ettIT, ettQXT})) {
    OldEffects = false;
    CompatibleMode = false;
    OriginalImpulseTrackerFilter = false;
  }
  if (!IsOneOf(newType, {ettXM, ettIT, ettMT2, ettQXT})) ExtendedFilterRange = false;
  if (newType == ettMOD || newType == ettXM) CompatibleMode = true;
  if (!IsOneOf(newType, {ettS3M, ettQXT})) FastVolumeSlides = false;
  if (newType == ettMOD) {
    InitialSpeed = 6;
    InitialBPM = 125;
    InitialBPMFraction = 0;
  }
  if (oldType == newType) return;
  SaveKeepsFileName = false;

  const TTypeSettings& settings = TypeSettings[newType - ettMOD];
  MinimalPeriod = settings.MinimalPeriod;
  MaximalPeriod = settings.MaximalPeriod;
  if (settings.EffectLetterSet >= 0)
    EffectLetterSet = static_cast<uint8_t>(settings.EffectLetterSet);
  else if (EffectLetterSet != 2 && EffectLetterSet != 3)
    EffectLetterSet = 3;
  if (settings.MaximalBPM != 0) {
    MinimalBPM = 1;
    MaximalBPM = settings.MaximalBPM;
    MinimalBPMFraction = 0;
    MaximalBPMFraction = 0;
  }

  ChangePlayBehaviourType(oldType, newType);
  TrackType = newType;
  UpdateType();
}

void TEngineTrack::UpdateType() {
  if (TrackType != ettQXT) {
    ResetOptions(TTrackOptionGroup::Song);
    ClearFMInstrumentData();
    for (auto& instrument : Instruments) {
      if (!instrument) continue;
      instrument->OPL3MacroSteps = TEngineInstrumentOPL3MacroStepArray();
      instrument->OPL3MacroLength = 0;
      instrument->OPL3MacroLoopBegin = 0;
      instrument->OPL3MacroLoopLength = 0;
      instrument->OPL3MacroKeyOffStep = 0;
      instrument->OPL3ArpeggioTable = 0;
      instrument->OPL3VibratoTable = 0;
    }
    PanningLaw = 0;
  }
  for (const TEngineChannelArray* channels : {&TrackChannels, &NNAChannels, &DrumChannels, &UserChannels})
    for (const auto& channel : *channels) channel->TrackType = TrackType;
}
