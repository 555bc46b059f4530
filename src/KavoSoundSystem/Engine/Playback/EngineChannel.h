#pragma once
// TEngineChannel: the playback state of one voice (a pattern, drum or user channel, a background
// voice of a new-note action, a polyphonic-track voice or the song's preview voice). The playback
// engine gives the working fields their meaning; this unit fixes the value each operation gives
// them.
//
// Decisions where the channel's own description and the playback engine's differ (the playback
// engine's reading is taken wherever it uses the field, so it works as written):
// - ChannelIndex is whatever the song passes: the song numbers pattern, drum and user channels
//   0-based by their place in the array, background and polyphonic voices −1, the preview voice 0.
// - OPL3Voice (from the settings' second byte): 0 = none, so the instrument's own voice plays;
//   n = chip voice n − 1. Both descriptions agree on these values.
// - LoopEntered and SustainReleased are the two flags that select the mixer's float copy. A
//   key-off that takes the voice out of its sustain loop sets both (DoKeyOff); the mixer also sets
//   LoopEntered whenever the position wraps around a loop. New notes, ResetSampleFlags and Reset
//   clear them.
// - Period and NotePeriod are signed: the pitch effects hold a period that fell to 0 or below at 1.
// - SetSettings also copies the settings' plug-in byte into PluginNumber and the last 32-bit
//   value into SettingsValue, and resets the macro smoothing, as the song's channel setup expects.
// - The filter state is the six coefficients and twelve history values the mixer's filter reads.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Engine/FM/EngineChannelOPL3.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/EngineTrackType.h"

class TEngineInstrument;
class TEngineSample;

// A channel's user settings, given back to it after a reset.
struct TEngineChannelSettings {
  std::string Name;
  uint32_t Panning = 128;
  uint32_t Setting1 = 255;
  uint32_t Setting2 = 255;
  uint32_t Volume = 64;
  uint32_t Setting3 = 0;
  uint8_t PluginNumber = 0;  // the plug-in the voice addresses
  uint8_t OPL3Voice = 0;     // 0 none (the instrument's own voice), n = chip voice n − 1
  bool Mute = false;
  bool Disable = false;
  bool Surround = false;
  int32_t Value = 0;
};

// An envelope LFO's state.
struct TEngineChannelLFOData {
  int32_t Depth = 0;  // current depth × 256
  int32_t Phase = 0;
  int32_t Value = 0;  // −256..256
  bool operator==(const TEngineChannelLFOData&) const = default;
};

// The state of one running OPL3 riff (the FM voice driver's riff player).
struct TEngineOPL3RiffPlayer {
  int32_t Riff = 0;       // riff number, 0 none
  int32_t Row = 0;        // next riff row, 0..64
  int32_t Speed = 0;      // ticks per riff row
  int32_t Countdown = 0;  // ticks to the next row; 0 = stopped
  int32_t LineIndex = 0;  // the next line to look at
  int32_t Slide = 0;      // frequency-slide parameter, bit 8 = down
  bool SlideOn = false;
  int32_t VolumeSlide = 0;  // volume steps per tick, positive = quieter
  bool VolumeSlideOn = false;
  int32_t ToneTarget = 0;
  int32_t ToneSpeed = 0;
  int32_t ToneDirection = 0;  // -1, 0, 1; 0 = no glide
  int32_t TransposeNote = 0;    // 1..12; 12 = no semitone shift
  int32_t TransposeOctave = 0;  // 3 = no octave shift
  int32_t NoteToPlay = 0;       // 0 none, enNoteOff a key-off
  int32_t InstrumentToPlay = 0;  // the instrument a riff column gives its note, 0 none
  int32_t Starts = 0;            // counts the riffs started on the player
  // The riff whose lines the player reads, 0 its own: a riff started from a line of the riff it
  // replaces reads on through the rest of that riff's lines until a jump takes it to its own.
  int32_t LinesRiff = 0;
  int32_t Reserved = 0;
  // The instrument whose riff an instrument riff player plays: a line naming it strikes with it
  // and leaves the riff running.
  int32_t Instrument = 0;
  // Commands of the tick's riff lines that wait for the tick's note to be struck, since the layout
  // and the loudness of its instrument would undo them: command, parameter and operator column each.
  std::array<std::array<uint8_t, 3>, 4> WaitingCommands{};
  int32_t WaitingCommandCount = 0;
  bool operator==(const TEngineOPL3RiffPlayer&) const = default;
};
// A riff player as Reset leaves it: all 0 except TransposeNote 12 and TransposeOctave 3.
TEngineOPL3RiffPlayer ResetRiffPlayer();

class TEngineChannel;
// The song's owned channel arrays.
using TEngineChannelArray = std::vector<std::unique_ptr<TEngineChannel>>;

namespace EngineChannelFields {
// Reset leaves a field marked Kept alone; Assign copies a field marked Copy.
struct KeptTag {};
inline constexpr KeptTag Kept{};
struct ZeroTag {};
inline constexpr ZeroTag Zero{};
inline constexpr bool Copy = true;
inline constexpr bool Keep = false;

}  // namespace EngineChannelFields

// Groups of working values whose single meanings belong to the playback engine and FM driver.
using TChannelInt32x2 = std::array<int32_t, 2>;
using TChannelInt32x3 = std::array<int32_t, 3>;
using TChannelInt32x6 = std::array<int32_t, 6>;
using TChannelInt32x29 = std::array<int32_t, 29>;
using TChannelBytes2 = std::array<uint8_t, 2>;
using TChannelBytes3 = std::array<uint8_t, 3>;
using TChannelBytes12 = std::array<uint8_t, 12>;

// Every field of the channel, in record order: type, name, value after Reset (Kept: Reset leaves
// it), and whether Assign copies it. Construction zeroes every field, the declaration, Reset and
// Assign are all generated from this one list.
#define ENGINE_CHANNEL_FIELDS(F)                                                                     \
  /* identity */                                                                                     \
  F(bool, IsBackgroundVoice, Kept, Keep)                                                             \
  F(int32_t, ChannelIndex, Kept, Copy)                                                               \
  F(int32_t, ChannelKind, Kept, Keep) /* 0 pattern, 1 drum, 2 background, 3 polyphonic, 4 user, 5 preview */ \
  F(bool, SampleFinished, false, Copy) /* the gapper has silenced the note */                       \
  /* the sample's loop flags as taken when the note started */                                       \
  F(bool, LoopActive, false, Copy)                                                                   \
  F(bool, LoopPingPong, false, Copy)                                                                 \
  F(bool, SustainLoopActive, false, Copy)                                                            \
  F(bool, SustainLoopPingPong, false, Copy)                                                          \
  F(bool, LoopBackwards, false, Copy)                                                                \
  F(bool, SustainLoopBackwards, false, Copy)                                                         \
  F(bool, SamplePanningActive, false, Copy)                                                          \
  F(bool, PlayingBackwards, false, Copy)                                                             \
  F(bool, LoopEntered, false, Copy)                                                                  \
  F(bool, SustainReleased, false, Copy)                                                              \
  F(bool, Muted, false, Copy)                                                                        \
  F(bool, Disabled, false, Copy)                                                                     \
  F(bool, Surround, false, Copy)                                                                     \
  F(bool, KeyReleased, false, Copy)                                                                  \
  F(bool, KeyReleasedThisTick, false, Copy) /* released on this tick: envelopes hold once more */   \
  F(bool, FadeOutActive, false, Copy)                                                                \
  F(bool, FilterActive, false, Copy) /* the filter has been computed for this note */                \
  F(bool, RampingActive, false, Copy)                                                                \
  F(bool, NoteStartRamp, false, Copy) /* the volume changed: keep the normal ramp length */          \
  F(bool, ChannelSwitchA, false, Copy)                                                               \
  F(bool, ChannelSwitchB, false, Copy)                                                               \
  F(bool, VibratoActive, false, Copy)                                                                \
  F(bool, TremoloActive, false, Copy)                                                                \
  F(bool, PanbrelloActive, false, Copy)                                                              \
  F(bool, TonePortamentoActive, false, Copy)                                                         \
  F(bool, GlissandoOn, false, Copy)                                                                  \
  F(bool, VolumeEnvelopeOn, false, Copy)                                                             \
  F(bool, PanningEnvelopeOn, false, Copy)                                                            \
  F(bool, PitchEnvelopeOn, false, Copy)                                                              \
  F(bool, FilterEnvelopeOn, false, Copy)                                                             \
  F(bool, ResonanceEnvelopeOn, false, Copy)                                                          \
  F(uint8_t, PanningPolarity, 0, Copy) /* bit 0 inverts left, bit 1 right */                         \
  F(TEngineChannel*, ParentVoice, nullptr, Copy)                                                             \
  /* the note a page left to be played */                                                            \
  F(bool, LiveCellPending, false, Copy)                                                              \
  F(bool, NoInstrumentMode, false, Copy) /* the live cell's instrument names a sample */             \
  F(TEnginePlayNote, LiveCell, EmptyPlayNote, Copy)                                                  \
  /* the cell of the current row */                                                                  \
  F(uint8_t, CurrentNoteCell, 0, Copy)                                                               \
  F(uint16_t, LastInstrumentNumber, 0, Copy)                                                         \
  F(uint16_t, CurrentVolumeCommand, 0, Copy)                                                         \
  F(uint8_t, CurrentVolumeCell, 0, Copy)                                                             \
  F(uint8_t, CurrentPanningCell, NoCellPanning, Copy)                                                \
  F(uint8_t, CurrentFilterCell, NoCellFilter, Copy)                                                  \
  F(uint16_t, CurrentEffectCell, 0, Copy)                                                            \
  F(uint16_t, CurrentParameterCell, 0, Copy)                                                         \
  /* the pattern automation values of this tick, −1 none */                                          \
  F(int32_t, VolumeOverride, -1, Copy)                                                               \
  F(int32_t, PanningOverride, -1, Copy)                                                              \
  F(int32_t, PitchAutomation, -1, Copy)                                                              \
  F(int32_t, CutoffOverride, -1, Copy)                                                               \
  F(int32_t, ResonanceOverride, -1, Copy)                                                            \
  F(TEngineSample*, MixSample, nullptr, Copy)                                                                \
  F(int64_t, SamplePosition, 0, Copy) /* 32.32 frames */                                             \
  F(int64_t, SampleStep, 0, Copy)     /* 32.32 frames per output frame */                            \
  F(const float*, MixData, nullptr, Copy) /* frame 0 of the float copy the resampler reads */       \
  F(int32_t, SampleLength, 0, Copy)   /* frames the voice may play */                                \
  F(int32_t, LoopStart, 0, Copy)                                                                     \
  F(int32_t, LoopEnd, 0, Copy)                                                                       \
  F(uint8_t, Note, 0, Copy)           /* 1..132 after transposition */                               \
  F(uint8_t, LastNoteCell, 9, Copy)   /* the note as the pattern gave it */                          \
  F(uint8_t, LastPlayedNote, 9, Copy) /* the last given note in 1..120 */                            \
  F(uint8_t, NewNoteAction, 0, Copy)                                                                 \
  F(uint8_t, NoteOfCell, 0, Copy)     /* the two note-start working values */                        \
  F(uint16_t, PendingInstrumentWord, 0, Copy)                                                        \
  F(float, CurrentVolumeLeft, 0.0f, Copy)                                                            \
  F(float, CurrentVolumeRight, 0.0f, Copy)                                                           \
  F(float, TargetVolumeLeft, 0.0f, Copy)                                                             \
  F(float, TargetVolumeRight, 0.0f, Copy)                                                            \
  F(float, RampStepLeft, 0.0f, Copy)                                                                 \
  F(float, RampStepRight, 0.0f, Copy)                                                                \
  F(int32_t, RampFramesLeft, 0, Copy)                                                                \
  F(int32_t, Volume, 0, Copy)                                                                        \
  F(int32_t, Panning, 0, Copy)                                                                       \
  /* a sample's own panning laid on its note alone, −1 none, and the track panning it lies over */  \
  F(int32_t, NotePanning, -1, Copy)                                                                  \
  F(int32_t, NotePanningOver, 0, Copy)                                                               \
  F(int32_t, FadeOutVolume, 0, Copy) /* 16.16, 65536 = full */                                       \
  F(float, FinalVolume, 0.0f, Copy)                                                                  \
  F(int32_t, FinalPanning, 0, Copy)                                                                  \
  F(int32_t, Period, 0, Copy)                                                                        \
  /* the period's 1/256 below its whole unit, kept by songs that slide in pitch (SlidesInPitch), */ \
  /* and this tick's, which the per-tick pitch carries to the frequency */                           \
  F(int32_t, PeriodFraction, 0, Copy)                                                                \
  F(int32_t, TickPeriodFraction, 0, Copy)                                                            \
  F(int32_t, NotePeriod, 0, Copy)                                                                    \
  F(uint32_t, BaseFrequency, 0, Copy)                                                                \
  F(int32_t, PortamentoTargetPeriod, 0, Copy)                                                        \
  F(int32_t, FineTune, 0, Copy)                                                                      \
  F(int32_t, Transpose, 0, Copy)                                                                     \
  F(int32_t, NoteSlideInterval, 0, Copy)                                                             \
  F(int32_t, NoteSlideStep, 0, Copy)                                                                 \
  F(int32_t, NoteSlideCounter, 0, Copy)                                                              \
  F(int32_t, SlideNote, 0, Copy)                                                                     \
  F(TEngineInstrument*, RequestedInstrument, nullptr, Copy) /* the instrument the pattern named last */      \
  F(TEngineInstrument*, Instrument, nullptr, Copy)          /* the instrument whose note plays */            \
  F(TEngineSample*, Sample, nullptr, Copy)                                                                   \
  F(TEngineSample*, VolumeSample, nullptr, Copy) /* the playing sample, set with Sample */                   \
  F(int32_t, VolumeEnvelopePosition, 0, Copy)                                                        \
  F(int32_t, PanningEnvelopePosition, 0, Copy)                                                       \
  F(int32_t, PitchEnvelopePosition, 0, Copy)                                                         \
  F(int32_t, FilterEnvelopePosition, 0, Copy)                                                        \
  F(int32_t, ResonanceEnvelopePosition, 0, Copy)                                                     \
  F(uint8_t, EnvelopePositionsSet, 0, Copy) /* bit per envelope kind: position just set by Lxx */           \
  F(float, VUMeterMono, 0.0f, Copy)                                                                  \
  F(float, VUMeterLeft, 0.0f, Copy)                                                                  \
  F(float, VUMeterRight, 0.0f, Copy)                                                                 \
  F(float, ChannelVolume, 0.0f, Copy)                                                                \
  F(float, SampleInstrumentVolume, 0.0f, Copy)                                                       \
  F(uint32_t, TonePortamentoSpeed, 0, Copy)                                                          \
  F(int32_t, AutoVibratoSweep, 0, Copy)                                                              \
  F(int32_t, AutoVibratoDepth, 0, Copy)                                                              \
  F(int32_t, AutoVibratoPosition, 0, Copy)                                                           \
  F(int32_t, VibratoPosition, 0, Copy)                                                               \
  F(uint8_t, VibratoWaveform, 0, Copy) /* 0 sine, 1 ramp down, 2 square, 3 random */                 \
  F(uint8_t, VibratoSpeed, 0, Copy)                                                                  \
  F(uint8_t, VibratoDepth, 0, Copy)                                                                  \
  F(int32_t, TremoloPosition, 0, Copy)                                                               \
  F(uint8_t, TremoloWaveform, 0, Copy)                                                               \
  F(uint8_t, TremoloSpeed, 0, Copy)                                                                  \
  F(uint8_t, TremoloDepth, 0, Copy)                                                                  \
  F(int32_t, PanbrelloPosition, 0, Copy)                                                             \
  F(uint8_t, PanbrelloWaveform, 0, Copy)                                                             \
  F(uint8_t, PanbrelloSpeed, 0, Copy)                                                                \
  F(uint8_t, PanbrelloDepth, 0, Copy)                                                                \
  F(int32_t, VolumeSwing, 0, Copy)                                                                   \
  F(int32_t, PanningSwing, 0, Copy)                                                                  \
  F(int32_t, PitchSwing, 0, Copy)                                                                    \
  F(int32_t, CutoffSwing, 0, Copy)                                                                   \
  F(int32_t, ResonanceSwing, 0, Copy)                                                                \
  F(TEngineChannelLFOData, VolumeEnvelopeLFO, Kept, Keep)                                            \
  F(TEngineChannelLFOData, PanningEnvelopeLFO, Kept, Keep)                                           \
  F(TEngineChannelLFOData, PitchEnvelopeLFO, Kept, Keep)                                             \
  F(TEngineChannelLFOData, FilterEnvelopeLFO, Kept, Keep)                                            \
  F(TEngineChannelLFOData, ResonanceEnvelopeLFO, Kept, Keep)                                         \
  F(float, CutoffGlideStep, 0.0f, Copy)                                                              \
  F(float, ResonanceGlideStep, 0.0f, Copy)                                                           \
  F(float, Cutoff, 127.0f, Copy)                                                                     \
  F(float, TargetCutoff, 127.0f, Copy)                                                               \
  F(float, Resonance, 0.0f, Copy)                                                                    \
  F(float, TargetResonance, 0.0f, Copy)                                                              \
  F(bool, CutoffGliding, false, Copy)                                                                \
  F(int32_t, CutoffGlideTick, 0, Copy)                                                               \
  F(uint8_t, CutoffGlideTicks, 0, Copy)                                                              \
  F(bool, ResonanceGliding, false, Copy)                                                             \
  F(int32_t, ResonanceGlideTick, 0, Copy)                                                            \
  F(uint8_t, ResonanceGlideTicks, 0, Copy)                                                           \
  F(int32_t, FilterGain, 0, Copy) /* the filter uses 10^(gain / 40) */                               \
  F(float, FilterEnvelopeFactor, 256.0f, Copy)                                                       \
  F(float, ResonanceEnvelopeValue, 0.0f, Copy)                                                       \
  F(uint8_t, ActiveMIDIMacro, 0, Copy)                                                               \
  F(uint16_t, CurrentEffect, 0, Copy)                                                                \
  F(uint8_t, CurrentEffectParameter, 0, Copy) /* arpeggio: the two offsets as nibbles */             \
  F(int32_t, ArpeggioCounter, 0, Copy)        /* cycles 0, 1, 2 */                                   \
  /* per-tick pitch and the MIDI manager's bytes kept in the voice */                                 \
  F(int32_t, MixFrequency, 0, Copy) /* the playing frequency of this tick, Hz */                    \
  F(uint8_t, MIDIPitchSlideMemory, 0, Copy)                                                          \
  F(uint8_t, MIDILastVelocity, 0, Copy)                                                              \
  F(uint8_t, MIDIRetrigCounter, 0, Copy) /* 0..15 */                                                 \
  F(uint8_t, MIDIRetrigMemory, 0, Copy)                                                              \
  F(uint8_t, MIDIControllerNumber, 255, Copy) /* a controller change of the row, valid below 128 */  \
  F(uint8_t, MIDIControllerValue, 255, Copy)                                                         \
  /* OPL3 frequency-slide, tremor, running-command and arpeggio working values */                    \
  F(int32_t, OPL3SlideValue, 0, Copy)                                                                \
  F(int32_t, OPL3Note, 0, Copy)                                                                      \
  F(int32_t, OPL3PortamentoTargetNote, 0, Copy)                                                      \
  F(TChannelInt32x6, OPL3RunningValues, Zero, Copy)                                                          \
  F(TChannelBytes3, OPL3RunningBytes, Zero, Copy)                                                            \
  F(int32_t, OPL3TremorValue, 0, Copy)                                                               \
  F(TChannelBytes2, OPL3TremorBytes, Zero, Copy)                                                             \
  F(TChannelInt32x2, OPL3ArpeggioValues, Zero, Copy)                                                         \
  F(uint8_t, OPL3ArpeggioByte, 0, Copy)                                                              \
  F(int32_t, OPL3ArpeggioValue, 0, Copy)                                                             \
  F(TChannelBytes3, OPL3ArpeggioBytes, Zero, Copy)                                                           \
  F(int32_t, OPL3RowValue, 0, Copy)                                                                  \
  F(uint8_t, OPL3RowByte, 0, Copy)                                                                   \
  F(TChannelInt32x2, OPL3RowValues, Zero, Copy)                                                              \
  F(TEngineOPL3RiffPlayer, InstrumentRiff, ResetRiffPlayer(), Copy)                                 \
  F(TEngineOPL3RiffPlayer, TrackRiff, ResetRiffPlayer(), Copy) /* started by effect 253 */          \
  F(int32_t, VolumeSlideValue, 0, Copy)                                                              \
  F(uint8_t, VolumeSlideByte, 0, Copy)                                                               \
  /* OPL3 vibrato, glide, fine-row, key-off, tremolo, fine-vibrato and fine-arpeggio values */       \
  F(TChannelInt32x29, OPL3NoteState, Zero, Copy)                                                             \
  F(TChannelBytes12, OPL3NoteStateBytes, Zero, Copy)                                                         \
  /* OPL3 classic vibrato, OPL3 tone portamento and arpeggio working values */                       \
  F(TChannelInt32x3, OPL3VibratoValues, Zero, Copy)                                                          \
  F(uint8_t, OPL3VibratoByte, 0, Copy)                                                               \
  F(int32_t, OPL3PortamentoValue, 0, Copy)                                                           \
  F(uint8_t, OPL3PortamentoByte, 0, Copy)                                                            \
  F(int32_t, OPL3ArpeggioStepValue, 0, Copy)                                                         \
  F(TChannelBytes3, OPL3ArpeggioStepBytes, Zero, Copy)                                                       \
  /* OPL3 small-command settings: the FM start switches that play start and the OPL3 small   */       \
  /* command set; the output selection, slide limit, volume slide and macro handling read them */    \
  F(bool, OPL3VolumeLock, Kept, Keep)                                                                \
  F(bool, OPL3PairVolumeLock, Kept, Keep)                                                            \
  F(bool, OPL3PanningLock, Kept, Keep)                                                               \
  F(bool, OPL3PeakLock, Kept, Keep)                                                                  \
  F(uint32_t, OPL3VolumeSlideOperators, Kept, Keep)                                                  \
  F(bool, OPL3MacroReleaseLoop, Kept, Keep)                                                          \
  F(bool, OPL3MacroReleaseLoopActive, Kept, Keep)                                                    \
  F(bool, OPL3PortamentoForcesKey, Kept, Keep)                                                       \
  /* OPL3 frequency, tremolo and retrigger working values */                                         \
  F(int32_t, OPL3CurrentWord, -1, Copy) /* the last frequency word written, −1 none */               \
  F(int32_t, TremoloVolumeDelta, 0, Copy)                                                            \
  F(uint8_t, OPL3TremoloByte, 0, Copy)                                                               \
  F(int32_t, OPL3RetriggerValue, 1, Copy)                                                            \
  F(int32_t, RiffRowVolume, -1, Copy) /* a riff's row volume kept across the row's instrument, −1 none */ \
  F(int64_t, OPL3FrequencyMilliHertz, 0, Copy)                                                       \
  F(TEngineInstrument*, OPL3DefaultInstrument, nullptr, Copy)                                                \
  /* effect memories and flags */                                                                    \
  F(uint8_t, ExtendedCommandMemory, 0, Copy)                                                         \
  F(uint32_t, TempoMemory, 0, Copy)                                                                  \
  F(uint32_t, BPMMemory, 0, Copy)                                                                    \
  F(uint32_t, BPMFractionMemory, 0, Copy)                                                            \
  F(uint8_t, RetrigCounter, 0, Copy)                                                                 \
  F(uint8_t, TremorParameter, 0, Copy)                                                               \
  F(uint8_t, TremorCounter, 0, Copy)                                                                 \
  F(bool, TonePortamentoSnapPending, false, Copy)                                                    \
  F(bool, ReverbOn, false, Copy)                                                                     \
  F(bool, ReverbOff, false, Copy)                                                                    \
  F(int32_t, PendingPanning, -1, Copy) /* values other parts leave for the next note, −1 none */     \
  F(int32_t, PendingCutoff, -1, Copy)                                                                \
  F(int32_t, PendingResonance, -1, Copy)                                                             \
  F(uint8_t, VolumeColumnSlideMemory, 0, Copy)                                                       \
  F(uint8_t, VolumeSlideMemory, 0, Copy)                                                             \
  F(uint8_t, FineVolumeSlideMemory, 0, Copy)                                                         \
  F(uint8_t, PortamentoMemory, 0, Copy)                                                              \
  F(uint8_t, FinePortamentoMemory, 0, Copy)                                                          \
  F(uint8_t, PanningSlideMemory, 0, Copy)                                                            \
  F(uint8_t, ChannelVolumeSlideMemory, 0, Copy)                                                      \
  F(uint8_t, TonePortamentoRowParameter, 0, Copy)                                                    \
  F(uint8_t, PortamentoRowParameter, 0, Copy)                                                        \
  F(uint8_t, RetrigMemory, 0, Copy)                                                                  \
  F(uint8_t, GapperMemory, 0, Copy)                                                                  \
  F(uint8_t, ChannelGlobalVolumeSlideMemory, 0, Copy)                                                \
  F(uint8_t, SampleOffsetHigh, 0, Copy)                                                              \
  F(uint16_t, SampleOffsetMemory, 0, Copy)                                                           \
  F(uint8_t, MIDIOutputState, 0, Keep) /* the MIDI output's working byte */                          \
  F(bool, ITMode, TrackType == ettIT, Copy)                                                          \
  F(int32_t, PatternLoopRow, 0, Copy)                                                                \
  F(int32_t, PatternLoopCount, 0, Copy)                                                              \
  /* the resonant filter: coefficients and history */                                                \
  F(float, FilterA0, 0.0f, Copy)                                                                     \
  F(float, FilterA1, 0.0f, Copy)                                                                     \
  F(float, FilterA2, 0.0f, Copy)                                                                     \
  F(float, FilterA3, 0.0f, Copy)                                                                     \
  F(float, FilterB1, 0.0f, Copy)                                                                     \
  F(float, FilterB2, 0.0f, Copy)                                                                     \
  F(float, RetroHistoryLeft1, 0.0f, Copy)                                                            \
  F(float, RetroHistoryLeft2, 0.0f, Copy)                                                            \
  F(float, RetroHistoryRight1, 0.0f, Copy)                                                           \
  F(float, RetroHistoryRight2, 0.0f, Copy)                                                           \
  F(float, BiquadOutLeft1, 0.0f, Copy)                                                               \
  F(float, BiquadOutLeft2, 0.0f, Copy)                                                               \
  F(float, BiquadInLeft1, 0.0f, Copy)                                                                \
  F(float, BiquadInLeft2, 0.0f, Copy)                                                                \
  F(float, BiquadOutRight1, 0.0f, Copy)                                                              \
  F(float, BiquadOutRight2, 0.0f, Copy)                                                              \
  F(float, BiquadInRight1, 0.0f, Copy)                                                               \
  F(float, BiquadInRight2, 0.0f, Copy)                                                               \
  F(int32_t, FilterType, 0, Copy)                                                                    \
  F(float, MacroSmoothValue, 0.0f, Copy)                                                             \
  F(float, MacroSmoothStep, 0.0f, Copy)                                                              \
  F(float, LastOutputLeft, 0.0f, Copy) /* left for the click removal */                              \
  F(float, LastOutputRight, 0.0f, Copy)                                                              \
  F(bool, MIDIResetPending, true, Copy)                                                              \
  F(uint8_t, OPL3Voice, 0, Copy) /* from the settings: 0 none, n = chip voice n − 1 */               \
  F(uint8_t, PluginNumber, 0, Copy)                                                                  \
  F(int32_t, SettingsValue, 0, Copy)                                                                 \
  F(bool, IsOPL3Voice, false, Copy)                                                                  \
  F(int32_t, OPL3FineTuneShift, 0, Copy)                                                             \
  F(int32_t, OPL3Frequency, 0, Copy)                                                                 \
  F(TEngineChannelOPL3, FM, TEngineChannelOPL3{}, Copy) /* the FM voice driver's track state */     \
  F(TEngineTrackType, TrackType, Kept, Keep)                                                         \
  F(float, PeakLeft, 0.0f, Copy)                                                                     \
  F(float, PeakRight, 0.0f, Copy)                                                                    \
  F(int32_t, VolumeEnvelopeValue, 255, Copy) /* 0..256 for displays, 255 without instrument */  \
  F(int32_t, PanningEnvelopeValue, 32, Copy) /* 0..64, 32 centre */

class TEngineChannel {
public:
  TEngineChannel(int32_t number, int32_t kind, bool background);
  TEngineChannel(const TEngineChannel&) = delete;
  TEngineChannel& operator=(const TEngineChannel&) = delete;

  // Copies every field except the identity flags and kind, the module type, the envelope LFOs,
  // the OPL3 small-command settings and the MIDI output byte; references are copied as references.
  void Assign(const TEngineChannel& source);
  // Makes this channel a background copy of the parent.
  void CreateChild(TEngineChannel* parent);
  void SetSettings(const TEngineChannelSettings& settings);
  void Reset();
  // fadeOutUnderEnvelope: a key-off starts the fade-out also under a loudness envelope without a
  // loop (the song's FT2KeyOffFadesOut).
  void SoftReset(bool fadeOutUnderEnvelope);
  void ReInit();
  void ResetSampleFlags();
  void GetSampleFlags(const TEngineSample* sample, bool newNote);
  void DoKeyOff(bool fadeOutUnderEnvelope);
  void DoNoteCut(bool immediately);
  void ResetEnvelopes(bool force, const TEngineInstrument* instrument);

  // The five envelope positions and LFO states in the order volume, panning, pitch, cut-off,
  // resonance.
  int32_t& EnvelopePosition(int kind);
  TEngineChannelLFOData& EnvelopeLFO(int kind);

  // The stored period and a tick's period in 1/256 of their unit, with their fractions; and back,
  // held to the period range (0 to 2^24 units).
  int64_t FinePeriod() const { return int64_t{Period} * 256 + PeriodFraction; }
  void SetFinePeriod(int64_t fine);
  int64_t TickFinePeriod(int32_t tickPeriod) const { return int64_t{tickPeriod} * 256 + TickPeriodFraction; }
  void SetTickFinePeriod(int32_t& tickPeriod, int64_t fine);

#define ENGINE_CHANNEL_DECLARE(type, name, reset, assign) type name{};
  ENGINE_CHANNEL_FIELDS(ENGINE_CHANNEL_DECLARE)
#undef ENGINE_CHANNEL_DECLARE
};
