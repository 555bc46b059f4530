#pragma once
// The FM voice driver's per-track state, one record inside every TEngineChannel. The driver (the
// OPL3 method group of TEngineTrack) gives every field its meaning; a new channel and every reset
// at play start leave the record as declared here.

#include <array>
#include <cstdint>

// One slot of the OPL3 command parameter memory: a running effect and its value.
struct TEngineOPL3EffectMemory {
  int32_t Effect = 0;
  int32_t Value = 0;
  bool operator==(const TEngineOPL3EffectMemory&) const = default;
};

// The sixteenth-semitone mode of a track: its pitch in sixteenths of a semitone and the per-note
// programme of its instrument (glide, key-off count, operator tremolos, fine vibrato, arpeggio).
struct TEngineOPL3OperatorTremolo {
  int32_t Delay = 0;  // ticks
  int32_t Speed = 0;
  int32_t Depth = 0;
  int32_t Phase = 0;
  bool operator==(const TEngineOPL3OperatorTremolo&) const = default;
};

struct TEngineChannelOPL3Fine {
  int32_t FinePitch = 0;  // 0 none
  int32_t FineTarget = 0;
  int32_t FineGlideSpeed = 0;
  // Left by the row commands for the next note.
  int32_t PendingGlideSpeed = 0;
  int32_t PendingFineTune = 0;
  int32_t PendingLoudness = 0;
  int32_t KeepTremolo = 0;  // high nibble keeps the modulator's tremolo, low nibble the carrier's
  int32_t KeyOffCount = 0;
  TEngineOPL3OperatorTremolo ModulatorTremolo;
  TEngineOPL3OperatorTremolo CarrierTremolo;
  int32_t ModulatorLoudness = 0;  // 0..63, 63 loudest
  int32_t CarrierLoudness = 0;
  int32_t VibratoDelay = 0;
  int32_t VibratoSpeed = 0;
  int32_t VibratoWidth = 0;
  int32_t VibratoPhase = 0;
  int32_t ArpeggioLength = 0;
  int32_t ArpeggioSpeed = 0;
  int32_t ArpeggioPosition = 0;
  int32_t ArpeggioCounter = 0;
  std::array<uint8_t, 16> ArpeggioSteps{};  // signed semitones; 128 ends the arpeggio
  bool operator==(const TEngineChannelOPL3Fine&) const = default;
};

struct TEngineChannelOPL3 {
  // Row start: which slot this row's commands came from.
  int32_t SecondSlotEffect = 0;
  int32_t SecondSlotVolCmd = 0;
  int32_t ExtraFine = 0;
  // The last row command that was not "keep the running command" (254).
  uint16_t KeptEffect = 0;
  uint16_t KeptParameter = 0;
  int32_t KeptSecondSlot = 0;
  int32_t KeptExtraFine = 0;
  // Parameter memory per slot: remembered from earlier rows, and this row's, committed next row.
  std::array<TEngineOPL3EffectMemory, 2> EffectMemory{};
  std::array<TEngineOPL3EffectMemory, 2> PendingMemory{};
  int32_t VibratoSlot = 0;
  int32_t TremoloSlot = 0;
  int32_t RetrigSlot = 0;
  int32_t TremorSlot = 0;
  // Commands that run on past their row.
  int32_t RunningSlideParameter = 0;
  bool RunningSlideOn = false;
  int32_t RunningArpeggioParameter = 0;
  bool RunningArpeggioOn = false;
  int32_t PreviousEffect = 0;
  int32_t LastSlideAmount = 0;
  bool RowOrdersDone = false;  // the row-order step already ran this row's small commands
  // OPL3 vibrato and tremolo of the track.
  int32_t VibratoSpeed = 0;
  int32_t VibratoDepth = 0;
  int32_t VibratoPhase = 0;
  int32_t VibratoOffset = 0;
  bool VibratoOn = false;
  int32_t TremoloSpeed = 0;
  int32_t TremoloDepth = 0;
  int32_t TremoloPhase = 0;
  bool TremoloOn = false;
  int32_t TremoloLevelOffset = 0;
  // Retrigger and tremor counters, and the tremor's request to save the volume.
  int32_t RetrigCounter = 0;
  int32_t TremorCounter = 0;
  bool TremorSaveVolume = false;
  // Arpeggio of the track.
  int32_t ArpeggioCommand = 0;
  int32_t ArpeggioValue = 0;
  int32_t ArpeggioStep = 0;
  bool ArpeggioRow = false;
  // Macro table overrides (table number or 0x100, 0 none) and their positions.
  int32_t VibratoTableOverride = 0;
  int32_t VibratoTablePosition = 0;
  int32_t VibratoTableCounter = 0;
  int32_t VibratoTableDelay = 0;
  int32_t ArpeggioTableOverride = 0;
  int32_t ArpeggioTablePosition = 0;
  int32_t ArpeggioTableCounter = 0;
  // Tone portamento towards a note, and the row-tick commands deferred to the next row.
  int32_t TonePortamentoTarget = 0;
  int32_t TonePortamentoSpeed = 0;
  int32_t TonePortamentoDirection = 0;
  bool TonePortamentoRunning = false;
  int32_t DeferredSlide = 0;
  bool DeferredSlideOn = false;
  int32_t DeferredTonePortamento = 0;
  bool DeferredTonePortamentoOn = false;
  // Per-tick pitch and loudness effects: the walking vibrato, the slides deferred to the next row,
  // the tremor's saved loudness, the loudness flags of a row, and the engine's running arpeggio
  // as a semitone offset on a track played in words.
  int32_t ClassicVibratoSpeed = 0;
  int32_t ClassicVibratoDepth = 0;
  int32_t ClassicVibratoPosition = 0;
  int32_t DeferredVibrato = 0;
  bool DeferredVibratoOn = false;
  int32_t DeferredVolumeSlide = 0;
  bool DeferredVolumeSlideOn = false;
  int32_t TremorVolume = 0;
  int32_t TremorModulatorLevel = 0;
  bool TremorVolumeSaved = false;
  bool VolumeSettledThisRow = false;
  bool VolumePeak = false;
  int32_t ArpeggioOffset = 0;
  bool ArpeggioOffsetActive = false;
  int32_t RunningArpeggioNote = 0;
  bool PreviousRowArpeggio = false;
  int32_t PreviousRowArpeggioParameter = 0;
  bool SilentFrequencyUpdate = false;  // a running arpeggio ended: the shadow takes the word unwritten
  // Pitch: the block/F-number word of the track and the word last written to the chip.
  int32_t Word = 0;
  int32_t OutputWord = 0;
  // Key state of the output step.
  int32_t LastStruckNote = 0;  // the last FM note the track struck, 1..120, 0 none
  bool SoundReleased = false;
  // An instrument number without a note, in a song whose notes key only with an instrument: the
  // next note keys the voice anew.
  bool KeyWaitsForNote = false;
  bool KeyOff = false;        // a key-off waits for its countdown
  int32_t KeyOffCount = 0;
  bool MacroRestart = false;
  int32_t MacroFineOffset = 0;
  // The instrument macro: its step (equal to the length once it has run out), the ticks spent on
  // the step, and whether a macro that holds before its release part waits for the key to go off.
  int32_t MacroPosition = 0;
  int32_t MacroTickCounter = 0;
  bool KeyOffWaiting = false;
  // What the macro and its tables leave for the frequency and output stages.
  int32_t ArpeggioSemitones = 0;
  int32_t ArpeggioFixedNote = 0;
  int32_t VibratoTableOffset = 0;
  int32_t MacroOutputBits = 0;  // 0x10/0x20/0x30 from a step's panning, 0 none
  bool Muted = false;            // the frequency output writes word 0
  bool ForceFrequencyWrite = false;
  float InstrumentVolumeFactor = 1.0f;  // instrument volume / 128
  TEngineChannelOPL3Fine Fine;  // the sixteenth-semitone mode
  bool operator==(const TEngineChannelOPL3&) const = default;
};
