// The song-level part of a module-type change: the song flags, the per-type tempo, period and
// notation settings, the play behaviour and the secondary state that follows the type. Converting
// the song's content (sample formats, instruments, pattern lengths and every cell) joins these
// steps with the effect converters.

#include "Engine/Playback/EngineTrack.h"

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <initializer_list>

#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Samples/EngineSample.h"

namespace {

constexpr int32_t KeepNativeLetterSet = -1;

struct TTypeSettings {
  int32_t MinimalPeriod;
  int32_t MaximalPeriod;
  int32_t EffectLetterSet;  // a TEngineEffectLetterSet; KeepNativeLetterSet: kept when native, else eelsQXT
  int32_t MaximalBPM;       // 0: tempo limits unchanged
};

// The settings written when the song becomes a type, for ettMOD..ettZMM.
constexpr TTypeSettings TypeSettings[] = {
    /* ettMOD */ {56, 13696, eelsMODXM, 255},
    /* ettS3M */ {64, 32767, eelsS3MIT, 255},
    /* ettXM */ {27, 54784, eelsMODXM, 255},
    /* ettIT */ {8, 61440, eelsS3MIT, 255},
    /* ettMT2 */ {27, 54784, eelsQXT, 1000},
    /* ettQXT */ {8, 61440, KeepNativeLetterSet, 0},
    /* ettZMM */ {8, 61440, eelsS3MIT, 0},
};

bool IsOneOf(TEngineTrackType type, std::initializer_list<TEngineTrackType> types) {
  for (TEngineTrackType t : types)
    if (t == type) return true;
  return false;
}

// MOD finetune table: the base frequency of each of the 16 finetunes (−8..7 in 1/8 semitone).
constexpr std::array<uint32_t, 16> AmigaTab{7895, 7941, 7985, 8046, 8107, 8169, 8232, 8280,
                                            8363, 8413, 8463, 8529, 8581, 8651, 8723, 8757};

// How a target type folds the special notes. RuleM: keep the note when the cell has room for an
// effect or a volume command that does the same, else write End.
enum class TFold : uint8_t { Keep, RuleM, To };
struct TNoteFolding {
  TFold Fade;  // the fades, and the unused notes 121..127 among them
  TFold Cut;
  TFold Off;
  uint8_t FadeTo, CutTo, OffTo, RuleMEnd;
};

constexpr TNoteFolding NoteFolding(TEngineTrackType type) {
  switch (type) {
    case ettMOD: return {TFold::RuleM, TFold::RuleM, TFold::RuleM, 0, 0, 0, enNoteCut};
    case ettS3M: return {TFold::To, TFold::To, TFold::To, enNoteCut, enNoteCut, enNoteCut, 0};
    case ettXM:
    case ettMT2: return {TFold::To, TFold::RuleM, TFold::To, enNoteOff, 0, enNoteOff, enNoteOff};
    case ettZMM: return {TFold::Keep, TFold::To, TFold::To, 0, enNoteOff, enNoteOff, 0};
    default: return {TFold::To, TFold::To, TFold::To, enNoteFade, enNoteCut, enNoteOff, 0};  // IT, native
  }
}

void FoldNote(TEnginePatternNote& cell, TFold fold, uint8_t to, uint8_t ruleMEnd) {
  if (fold == TFold::To) {
    cell.Note = to;
  } else if (fold == TFold::RuleM) {
    if (cell.Effect == 0) {
      cell.Effect = eeExtendedMOD;
      cell.EffectParameter = 0xC0;
    } else if (cell.VolumeCommand == evcNone) {
      cell.VolumeCommand = evcVolume;
      cell.Volume = 0;
    } else {
      cell.Note = ruleMEnd;
    }
  }
}

// The special-note folding; fades only when foldFades.
void FoldSpecialNote(TEnginePatternNote& cell, TEngineTrackType type, bool foldFades) {
  const TNoteFolding f = NoteFolding(type);
  if (cell.Note == enNoteOff) FoldNote(cell, f.Off, f.OffTo, f.RuleMEnd);
  else if (cell.Note == enNoteCut) FoldNote(cell, f.Cut, f.CutTo, f.RuleMEnd);
  else if (IsNoteFade(cell.Note) && foldFades) FoldNote(cell, f.Fade, f.FadeTo, f.RuleMEnd);
}

int32_t ClampInt(int64_t v, int32_t lo, int32_t hi) { return static_cast<int32_t>(v < lo ? lo : v > hi ? hi : v); }

}  // namespace


TEngineTrack::TConversionLoss TEngineTrack::ConvertToType(TEngineTrackType newType) {
  TConversionLoss loss;
  SaveKeepsFileName = newType == TrackType;
  if (newType >= ettMOD && newType <= ettZMM) loss = ChangeType(newType);
  UpdateType();
  return loss;
}

void TEngineTrack::ForEachCell(const std::function<void(TEnginePatternNote&)>& visit) {
  for (int32_t p = 0; p < TrackSongPatterns; ++p) {
    TEnginePattern* pattern = Patterns[p].get();
    if (pattern == nullptr || pattern->Rows <= 0 || pattern->Channels <= 0) continue;
    for (int32_t r = 0; r < pattern->Rows; ++r)
      for (int32_t c = 0; c < pattern->Channels; ++c) {
        TEnginePatternNote cell = pattern->HoleNote(r, c);
        visit(cell);
        pattern->SetzeNote(r, c, cell);
      }
  }
}

void TEngineTrack::ConvertCellEffects(TEnginePatternNote& cell, TEngineTrackType type) {
  switch (type) {
    case ettMOD:
    case ettXM:
    case ettMT2: {
      const bool volumeColumn = type != ettMOD;
      KonvertiereMODEffektFuersSpeichern(cell, volumeColumn);
      KonvertiereMODEffekt(cell, volumeColumn);
      break;
    }
    case ettS3M:
    case ettIT:
    case ettZMM: {
      const bool itStyle = type != ettS3M;
      KonvertiereS3MEffektFuersSpeichern(cell, itStyle);
      KonvertiereS3MEffekt(cell, itStyle);
      break;
    }
    default:
      break;
  }
}

void TEngineTrack::ConvertNote(TEnginePatternNote& cell) {
  ConvertCellEffects(cell, TrackType);
  FoldSpecialNote(cell, TrackType, false);
}

void TEngineTrack::ConvertPattern(TEnginePattern& pattern) {
  for (int32_t r = 0; r < pattern.Rows; ++r)
    for (int32_t c = 0; c < pattern.Channels; ++c) {
      TEnginePatternNote cell = pattern.HoleNote(r, c);
      ConvertNote(cell);
      pattern.SetzeNote(r, c, cell);
    }
}

void TEngineTrack::ConvertRowsPerBeatTempo(TEngineTrackType newType) {
  const int64_t r = InitialTempoRowsPerBeat;
  const int64_t s = InitialSpeed;
  if (r == 0 || s == 0 || newType == ettMT2 || newType == ettQXT) return;
  const bool wideSpeed = newType == ettXM || newType == ettIT;
  const int32_t speedLimit = wideSpeed ? 32 : 31;
  int32_t b = static_cast<int32_t>(ClampInt(static_cast<int64_t>(InitialBPM) * s * r / 24, INT32_MIN, INT32_MAX));
  int32_t fraction = InitialBPMFraction;
  ClampBPM(b, fraction);
  if (fraction >= 32768) ++b;
  fraction = 0;
  ClampBPM(b, fraction);
  if ((b < 1 || b > 255) && 24 % r == 0) {
    const int64_t s0 = s;
    InitialSpeed = static_cast<int32_t>(24 / r);
    ForEachCell([&](TEnginePatternNote& cell) {
      const int64_t p = cell.EffectParameter;
      auto speedOf = [&]() -> int32_t {
        const int32_t v = static_cast<uint16_t>(InitialSpeed * s0 * 24 / (p * r));
        return v == 0 ? 1 : v;
      };
      if (cell.Effect == eeSpeed && p != 0) {
        cell.EffectParameter = static_cast<uint16_t>(speedOf());
      } else if (cell.Effect == eeSpeedTempo && p != 0 && p <= speedLimit) {
        int32_t v = speedOf(), f = 0;
        ClampBPM(v, f);
        if (v == 0) v = 1;
        if (v > speedLimit) v = speedLimit;
        cell.EffectParameter = static_cast<uint16_t>(v);
      } else if (cell.Effect == eeBPM && newType != ettZMM) {
        int32_t v = ClampInt(p, 1, 255), f = 0;
        ClampBPM(v, f);
        cell.Effect = eeTempo;
        cell.EffectParameter = static_cast<uint16_t>(v);
      }
    });
  } else {
    InitialBPM = ClampInt(b, 1, 255);
    InitialBPMFraction = 0;
    ForEachCell([&](TEnginePatternNote& cell) {
      const int64_t scaled = s * cell.EffectParameter * r / 24;
      int32_t f = 0;
      if (cell.Effect == eeTempo) {
        int32_t v = ClampInt(scaled, 1, 255);
        ClampBPM(v, f);
        cell.EffectParameter = static_cast<uint16_t>(v);
      } else if (cell.Effect == eeSpeedTempo && cell.EffectParameter > speedLimit) {
        int32_t v = ClampInt(scaled, INT32_MIN, INT32_MAX);
        ClampBPM(v, f);
        v = std::max(v, speedLimit + 1);
        v = std::min(v, 255);
        cell.EffectParameter = static_cast<uint16_t>(v);
      } else if (cell.Effect == eeBPM && newType != ettZMM) {
        int32_t v = ClampInt(scaled, 1, 255);
        ClampBPM(v, f);
        cell.Effect = eeTempo;
        cell.EffectParameter = static_cast<uint16_t>(v);
      }
    });
  }
  InitialTempoRowsPerBeat = 0;
}

TEngineTrack::TConversionLoss TEngineTrack::ChangeType(TEngineTrackType newType) {
  ConversionLoss = TConversionLoss();
  if (newType < ettMOD || newType > ettZMM) return ConversionLoss;
  const TEngineTrackType oldType = TrackType;
  const bool hadInstruments = InstrumentMode;  // 1

  // 2, 6: sample formats the target can hold.
  for (int32_t i = 0; i < TrackSlotCount - 1; ++i) {
    TEngineSample* sample = Samples[i].get();
    if (sample == nullptr) continue;
    if (newType == ettMOD && !(sample->Bits == 8 && sample->Channels == 1 && !sample->FloatingPoint)) {
      SampleReset(sample);
      sample->ConvertFormat(8, 1, false);
    }
    if (IsOneOf(newType, {ettS3M, ettXM, ettIT, ettMT2}) &&
        ((sample->Bits != 8 && sample->Bits != 16) || (sample->Channels != 1 && sample->Channels != 2) ||
         sample->FloatingPoint)) {
      SampleReset(sample);
      sample->ConvertFormat(16, std::min<int32_t>(std::max<int32_t>(sample->Channels, 1), 2), false);
    }
  }

  // 3: two-operator FM voices for S3M.
  if (newType == ettS3M)
    for (int32_t i = 0; i < TrackSlotCount - 1; ++i) {
      TEngineInstrument* instrument = Instruments[i].get();
      if (instrument == nullptr) continue;
      instrument->OPL3Data2 = TEngineInstrumentOPL3Data();
      if (instrument->OPL3VoiceMode == 1) instrument->OPL3VoiceMode = 0;
      instrument->OPL3LeftOutput = true;
      instrument->OPL3RightOutput = true;
      if (instrument->OPL3VoiceNumber > 8) instrument->OPL3VoiceNumber = 0;
      instrument->OPL3Data.Registers[8] &= 3;
      instrument->OPL3Data.Registers[9] &= 3;
    }

  ConvertRowsPerBeatTempo(newType);  // 4
  if (newType != ettMT2 && newType != ettQXT) InitialBPMFraction = 0;  // 5

  if (IsOneOf(newType, {ettMOD, ettS3M, ettMT2})) ModularManager->FreeAndClear();  // 7

  // 8: 64-row patterns. Rows that find no place are counted, never dropped unseen.
  if (newType == ettMOD || newType == ettS3M) {
    for (int32_t position = 0; position <= 255; ++position) SplitPattern(position, 64);
    // Patterns of the order list had their rows beyond 64 moved (what found no place is counted
    // by SplitPattern); the rows of patterns outside it are cut here.
    TEnginePatternOrderVerwendung used{};
    PatternOrder.HoleVerwendete(used);
    for (int32_t p = 0; p < TrackSongPatterns; ++p) {
      TEnginePattern* pattern = Patterns[p].get();
      if (pattern == nullptr || pattern->Rows <= 0 || pattern->Channels <= 0) continue;
      for (int32_t r = 64; r < pattern->Rows && !used[p]; ++r)
        for (int32_t c = 0; c < pattern->Channels; ++c)
          if (!IsEmptyPatternNote(pattern->HoleNote(r, c))) {
            ++ConversionLoss.LostRows;
            break;
          }
      pattern->Vergroessern(64, TrackChannelsCount);
    }
  }

  // 9: every cell through the target's converters, then the special notes.
  ForEachCell([&](TEnginePatternNote& cell) {
    ConvertCellEffects(cell, newType);
    if (cell.Effect == eeTempo && newType != ettMT2 && newType != ettQXT) {
      int32_t v = cell.EffectParameter, f = 0;
      ClampBPM(v, f);
      cell.EffectParameter = static_cast<uint16_t>(v);
    }
    FoldSpecialNote(cell, newType, true);
  });

  // 10, 11
  for (int32_t i = 0; i < TrackSlotCount - 1; ++i) {
    if ((newType == ettS3M || newType == ettIT) && Samples[i] && Samples[i]->VibratoWaveform == 2)
      Samples[i]->VibratoWaveform = 3;
    if (newType != ettQXT && Instruments[i])
      for (int kind = 0; kind < 5; ++kind) Instruments[i]->Envelope(kind).Interpolation = EnvelopeKindLinear;
  }

  // 12: song flags.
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
  if (oldType == newType) return ConversionLoss;  // 13
  SaveKeepsFileName = false;  // 14

  // 15: instruments folded into the cells for the sample-only formats.
  if ((newType == ettMOD || newType == ettS3M) && (oldType == ettXM || oldType == ettMT2 || hadInstruments))
    ForEachCell([&](TEnginePatternNote& cell) {
      // Only real notes are looked up: the map has nothing for empty, fade, cut and off, and
      // such a cell keeps its note and instrument instead of losing both.
      if (cell.Instrument == 0 || !Instruments[cell.Instrument] || cell.Note < 1 || cell.Note > 120) return;
      const TEngineInstrument& instrument = *Instruments[cell.Instrument];
      const uint8_t note = cell.Note;
      cell.Note = instrument.NoteMapper.HoleNote(note);
      cell.Instrument = static_cast<uint8_t>(instrument.NoteMapper.HoleSample(note));
    });

  // 16: finetunes and base frequencies.
  if (IsOneOf(oldType, {ettS3M, ettIT, ettMT2, ettQXT, ettZMM, ettSTM, ett669}) && newType == ettMOD)
    for (int32_t i = 0; i < TrackSlotCount - 1; ++i) {
      TEngineSample* sample = Samples[i].get();
      if (sample == nullptr) continue;
      size_t n = 0;
      while (n < AmigaTab.size() && AmigaTab[n] < sample->BaseFrequency) ++n;
      // Above the highest MOD finetune the sample takes the highest one (what a MOD file can
      // store) and the retuning is reported.
      if (n == AmigaTab.size()) {
        n = AmigaTab.size() - 1;
        if (sample->Length > 0) ++ConversionLoss.RetunedSamples;
      }
      sample->FineTune = (static_cast<int32_t>(n) - 8) * 16;
      sample->Transpose = 0;
      sample->TransposeZuFrequenz();
    }
  if (IsOneOf(oldType, {ettS3M, ettIT, ettMT2, ettQXT, ettZMM, ettSTM, ett669}) && newType == ettXM)
    for (int32_t i = 0; i < TrackSlotCount - 1; ++i)
      if (Samples[i]) {
        Samples[i]->FrequenzZuTranspose();
        Samples[i]->TransposeZuFrequenz();
        Samples[i]->GlobalVolume = 64;
      }

  // 17, 18: sample panning.
  for (int32_t i = 0; i < TrackSlotCount - 1; ++i) {
    TEngineSample* sample = Samples[i].get();
    if (sample == nullptr) continue;
    if ((oldType == ettXM || oldType == ettMT2) && (newType == ettIT || newType == ettQXT)) sample->PanningActive = true;
    if ((oldType == ettIT || oldType == ettQXT) && (newType == ettXM || newType == ettMT2) && !sample->PanningActive)
      sample->Panning = 128;
  }

  // 19: IT-style instruments to XM; note-map transpositions move into sample copies.
  if (IsOneOf(oldType, {ettIT, ettQXT, ettZMM}) && newType == ettXM) {
    struct TCopy {
      int32_t Source, Transposition, Copy;
    };
    std::vector<TCopy> copies;
    for (int32_t i = 0; i < TrackSlotCount - 1; ++i) {
      TEngineInstrument* instrument = Instruments[i].get();
      if (instrument == nullptr) continue;
      instrument->PitchEnvelope.Clear();
      instrument->FilterCutoffEnvelope.Clear();
      instrument->FilterResonanceEnvelope.Clear();
      instrument->PanningActive = false;
      for (int kind = 0; kind < 5; ++kind) {
        TEngineEnvelope& envelope = instrument->Envelope(kind);
        envelope.Carry = false;
        envelope.Swing = 0;
        envelope.Center = 60;
        envelope.Separation = 0;
      }
      instrument->FilterCutoff &= 0x7F;
      instrument->FilterResonance &= 0x7F;
      instrument->GlobalVolume = 64;
      TEngineNoteMapper& map = instrument->NoteMapper;
      for (int32_t k = 1; k <= NoteMapperNotes; ++k) {
        const int32_t m = map.Notes[k - 1];
        const int32_t s = map.Samples[k - 1];
        if (m != k && s != 0 && s < TrackSlotCount && Samples[s]) {
          const int32_t d = m - k;
          int32_t copy = -1;
          for (const TCopy& c : copies)
            if (c.Source == s && c.Transposition == d) copy = c.Copy;
          if (copy < 0)
            for (int32_t slot = 1; slot < MaxSampleNumber && copy < 0; ++slot)
              if (!Samples[slot]) {
                Samples[slot] = std::make_unique<TEngineSample>(slot);
                Samples[slot]->Assign(Samples[s].get());
                Samples[slot]->FrequenzZuTranspose();
                Samples[slot]->Transpose += d;
                Samples[slot]->TransposeZuFrequenz();
                copies.push_back({s, d, slot});
                copy = slot;
              }
          if (copy >= 0) map.Samples[k - 1] = static_cast<uint16_t>(copy);
          else ++ConversionLoss.LostTranspositions;
        }
        map.Notes[k - 1] = static_cast<uint8_t>(k);
      }
    }
  }

  // 20: sample-based songs get one instrument per sample.
  if (!hadInstruments && (oldType == ettMOD || oldType == ettS3M || (oldType >= ettMTM && oldType <= ettAMF0)) &&
      IsOneOf(newType, {ettXM, ettIT, ettMT2, ettQXT, ettZMM})) {
    InstrumentMode = newType == ettXM;
    for (int32_t j = 0; j < TrackSlotCount - 1; ++j) {
      TEngineSample* sample = Samples[j].get();
      if (sample == nullptr) continue;
      if (!Instruments[j]) Instruments[j] = std::make_unique<TEngineInstrument>(j);
      TEngineInstrument& instrument = *Instruments[j];
      instrument.Clear();
      if (sample->Length > 0) instrument.SampleClear();
      instrument.Name = sample->Name;
      instrument.FileName = sample->FileName;
      instrument.FadeOut = 65535;
      instrument.NewNoteAction = 0;
      instrument.DuplicateCheckType = 0;
      instrument.DuplicateNoteAction = 0;
    }
    InstrumentCount = SampleCount;
  }

  // 21: per-type settings.
  const TTypeSettings& settings = TypeSettings[newType - ettMOD];
  MinimalPeriod = settings.MinimalPeriod;
  MaximalPeriod = settings.MaximalPeriod;
  if (settings.EffectLetterSet != KeepNativeLetterSet)
    EffectLetterSet = TEngineEffectLetterSet(settings.EffectLetterSet);
  else if (EffectLetterSet != eelsQXTCompact && EffectLetterSet != eelsQXT)
    EffectLetterSet = eelsQXT;
  if (settings.MaximalBPM != 0) {
    MinimalBPM = 1;
    MaximalBPM = settings.MaximalBPM;
    MinimalBPMFraction = 0;
    MaximalBPMFraction = 0;
  }
  if (newType == ettS3M)
    for (auto& instrument : Instruments)
      if (instrument) instrument->FadeOut = 0;

  // 22
  const bool st2Tempo = PlayBehaviour.GetST2Tempo();
  ChangePlayBehaviourType(oldType, newType);
  // Without Scream Tracker 2's tempo a speed command is the speed alone: its fine tempo goes.
  if (st2Tempo && !PlayBehaviour.GetST2Tempo())
    ForEachCell([](TEnginePatternNote& cell) {
      if (cell.Effect == eeSpeed) cell.EffectParameter &= 0xFF;
    });
  TrackType = newType;
  UpdateType();
  return ConversionLoss;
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
