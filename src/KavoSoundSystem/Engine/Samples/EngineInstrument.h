#pragma once
// One instrument of a song: the note-to-sample mapping, five envelopes, new-note and
// duplicate-note behaviour, filter and MIDI output settings and, for FM songs, its OPL3 voice
// data. An instrument refers to samples by number; the samples belong to the song, which is why
// the operations that touch samples take the song.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Samples/EngineEnvelope.h"

class TEngineTrack;
class TKavoStream;

// The register bytes of one OPL3 operator pair, modulator and carrier alternating: 0/1
// tremolo/vibrato/sustain/KSR/multiplier, 2/3 key-scale level and output level, 4/5 attack and
// decay, 6/7 sustain and release, 8/9 waveform, 10 feedback and connection, 11 unused.
struct TEngineInstrumentOPL3Data {
  std::array<uint8_t, 12> Registers{};
  bool operator==(const TEngineInstrumentOPL3Data&) const = default;
};

struct TEngineInstrumentOPL3MacroStep {
  TEngineInstrumentOPL3Data Data;
  int16_t FrequencySlide = 0;
  uint8_t Panning = 0;  // 0..2
  uint8_t Duration = 0;
  bool operator==(const TEngineInstrumentOPL3MacroStep&) const = default;
};
using TEngineInstrumentOPL3MacroStepArray = std::vector<TEngineInstrumentOPL3MacroStep>;

// Settings: length, speed (ticks per entry, 0 = off), loop begin (0-based; the loop starts at
// entry loop begin + 1), loop length, key-off position. Steps: entry 1 first; 0 the note, 1..96
// semitones up, 128..255 a fixed note, 97..127 leave the previous result.
struct TEngineOPL3ArpeggioTable {
  std::array<uint8_t, 5> Settings{};
  std::array<uint8_t, 255> Steps{};
  uint8_t& Length() { return Settings[0]; }
  uint8_t& Speed() { return Settings[1]; }
  uint8_t& LoopBegin() { return Settings[2]; }
  uint8_t& LoopLength() { return Settings[3]; }
  uint8_t Length() const { return Settings[0]; }
  uint8_t Speed() const { return Settings[1]; }
  uint8_t LoopBegin() const { return Settings[2]; }
  uint8_t LoopLength() const { return Settings[3]; }
};
// Settings: length, speed, delay (in table steps), loop begin (0-based), loop length, key-off
// position. Steps: F-number offsets, entry 0 first.
struct TEngineOPL3VibratoTable {
  std::array<uint8_t, 6> Settings{};
  std::array<int8_t, 255> Steps{};
  uint8_t& Length() { return Settings[0]; }
  uint8_t& Speed() { return Settings[1]; }
  uint8_t& Delay() { return Settings[2]; }
  uint8_t& LoopBegin() { return Settings[3]; }
  uint8_t& LoopLength() { return Settings[4]; }
  uint8_t Length() const { return Settings[0]; }
  uint8_t Speed() const { return Settings[1]; }
  uint8_t Delay() const { return Settings[2]; }
  uint8_t LoopBegin() const { return Settings[3]; }
  uint8_t LoopLength() const { return Settings[4]; }
};
// Values: note (0 none, 1..12 C..B, 15 key off), octave 0..7, command 0..10, parameter, source
// channel (kept, not played). Instrument: the instrument the column strikes its note with (0 none:
// the note keeps the instrument the track has).
struct TEngineOPL3RiffColumn {
  std::array<uint8_t, 5> Values{};
  uint8_t Instrument = 0;
  uint8_t& Note() { return Values[0]; }
  uint8_t& Octave() { return Values[1]; }
  uint8_t& Command() { return Values[2]; }
  uint8_t& Parameter() { return Values[3]; }
  uint8_t Note() const { return Values[0]; }
  uint8_t Octave() const { return Values[1]; }
  uint8_t Command() const { return Values[2]; }
  uint8_t Parameter() const { return Values[3]; }
};
// Value1 is the line's row (0..63), Flag marks the riff's last line, Value2 the columns in use.
struct TEngineOPL3RiffLine {
  uint8_t Value1 = 0;
  bool Flag = false;
  uint8_t Value2 = 0;
  std::array<TEngineOPL3RiffColumn, 4> Columns{};
  uint8_t Row() const { return Value1; }
  bool Last() const { return Flag; }
  uint8_t ColumnCount() const { return Value2; }
};
using TEngineOPL3RiffLines = std::vector<TEngineOPL3RiffLine>;
// Setting is the riff's speed in ticks per riff row.
struct TEngineOPL3Riff {
  TEngineOPL3RiffLines Lines;
  uint8_t Setting = 0;
  uint8_t Speed() const { return Setting; }
};
// Held by the song object, not by an instrument.
using TEngineOPL3Riffs = std::vector<TEngineOPL3Riff>;

using TEngineOPL3TuningValues = std::array<int32_t, 11>;
using TEngineOPL3TuningBytes = std::array<uint8_t, 12>;

// The instrument's value fields: type, name, value after Clear. Clear sets each to its value and
// Assign copies each, so the two cannot drift apart. The instrument number and the plug-in are
// not in this list: Assign does not copy them.
#define ENGINE_INSTRUMENT_FIELDS(F)                                                                \
  F(int32_t, FadeOut, 0)                                                                           \
  F(uint16_t, GlobalVolume, 128)                                                                   \
  F(uint16_t, Panning, 0)                                                                          \
  F(bool, PanningActive, false)                                                                    \
  F(bool, PitchEnvelopeAsFilter, false)                                                            \
  F(uint8_t, FilterType, 128)         /* 0/1/2 retro LP/HP/BP, 16..19 biquad LP/HP/BP/notch, 128 none */ \
  F(uint8_t, NewNoteAction, 0)        /* 0 cut, 1 continue, 2 off, 3 fade */                       \
  F(uint8_t, DuplicateCheckType, 0)   /* 0 none, 1 note, 2 sample, 3 instrument */                 \
  F(uint8_t, DuplicateNoteAction, 0)  /* 0 cut, 1 off, 2 fade */                                   \
  F(uint8_t, FilterCutoff, 0)         /* bit 7 set by the instrument, bits 0..6 the value */       \
  F(uint8_t, FilterResonance, 0)                                                                   \
  F(uint8_t, CutoffGlide, 0)                                                                       \
  F(uint8_t, ResonanceGlide, 0)                                                                    \
  F(uint8_t, FilterGain, 64)          /* bit 7 set; bits 0..6 − 64 = gain in dB */                 \
  F(uint16_t, MIDIBank, 0xC000)       /* bit 14 no LSB, bit 15 no MSB */                           \
  F(uint8_t, MIDIProgram, 255)        /* 128 or more: none */                                      \
  F(uint8_t, MIDIChannel, 0)          /* 0: no MIDI output */                                      \
  F(uint8_t, MIDIDrumKey, 255)                                                                     \
  F(uint8_t, PitchRangeSemitones, 255)                                                             \
  F(uint8_t, PitchRangeCents, 255)                                                                 \
  F(std::string, Name, std::string())                                                              \
  F(std::string, FileName, std::string())                                                          \
  F(TEngineInstrumentOPL3Data, OPL3Data, TEngineInstrumentOPL3Data())                              \
  F(TEngineInstrumentOPL3Data, OPL3Data2, TEngineInstrumentOPL3Data())                             \
  F(bool, OPL3Instrument, false)      /* an OPL3 FM instrument */                                  \
  F(uint8_t, OPL3VoiceNumber, 0)      /* chip voice 0..17 when the channel names none */           \
  F(uint8_t, OPL3Volume, 64)                                                                       \
  F(uint8_t, OPL3VoiceMode, 0)        /* 2 = rhythm voice */                                       \
  F(uint8_t, OPL3RhythmDrum, 0)                                                                    \
  F(bool, OPL3LeftOutput, true)                                                                    \
  F(bool, OPL3RightOutput, true)                                                                   \
  F(bool, OPL3Flag3, false)                                                                        \
  F(bool, OPL3Flag4, false)                                                                        \
  F(int32_t, OPL3Riff, 0)                                                                          \
  F(TEngineInstrumentOPL3MacroStepArray, OPL3MacroSteps, TEngineInstrumentOPL3MacroStepArray())    \
  F(int32_t, OPL3MacroLength, 0)                                                                   \
  F(int32_t, OPL3MacroLoopBegin, 0)                                                                \
  F(int32_t, OPL3MacroLoopLength, 0)                                                               \
  F(int32_t, OPL3MacroKeyOffStep, 0)                                                               \
  F(int32_t, OPL3ArpeggioTable, 0)                                                                 \
  F(int32_t, OPL3VibratoTable, 0)                                                                  \
  F(uint32_t, OPL3MacroColumns, 0)                                                                 \
  F(bool, OPL3AdlibTuning, false)                                                                  \
  F(bool, OPL3TuningFlag, false)                                                                   \
  F(int32_t, OPL3FineTune, 0)                                                                      \
  F(TEngineOPL3TuningValues, OPL3TuningValues, TEngineOPL3TuningValues())                              \
  F(TEngineOPL3TuningBytes, OPL3TuningBytes, TEngineOPL3TuningBytes())                                 \
  F(int32_t, OPL3LastSetting, 0)                                                                   \
  F(int32_t, SampleLessBaseFrequency, 0) /* Hz of the middle note without a sample; 0 none */

class TEngineInstrument {
public:
  explicit TEngineInstrument(int32_t number);

  void Clear();
  // Clear, then every note maps to the sample with the instrument's own number.
  void SampleClear();
  // The instrument's samples in the song's sample list (Playback/EngineInstrumentSamples.cpp).
  int32_t GetCountSamples(const TEngineTrack& song) const;
  int32_t GetSamplesSize(const TEngineTrack& song) const;
  // Removes from the song the samples of this instrument that no other instrument maps.
  void RemoveSamples(TEngineTrack& song);
  // Copies the source's settings (not its number or plug-in); with samples also copies the
  // samples it maps into free slots of the destination song from firstSlot on.
  void Assign(const TEngineInstrument& source, const TEngineTrack* sourceSong, TEngineTrack* destinationSong,
              int32_t firstSlot, bool withSamples);
  bool IstLeer(const TEngineTrack& song) const;

  // Instrument files. The loaders read the whole stream from offset 0, clear the instrument
  // first and put the file's samples into free slots of the song from firstSample upward; false
  // means not this format (or damaged), and the instrument is then cleared. The writers write the
  // instrument with the samples its note map names (Formats/EngineInstrumentXI.cpp,
  // Formats/EngineInstrumentITI.cpp, Formats/Native/EngineInstrumentQXI.cpp).
  bool Load(TEngineTrack& track, TKavoStream& stream, int32_t firstSample);
  bool LoadXI(TEngineTrack& track, TKavoStream& stream, int32_t firstSample);
  bool SaveXI(TEngineTrack& track, TKavoStream& stream);
  bool LoadITI(TEngineTrack& track, TKavoStream& stream, int32_t firstSample);
  bool SaveITI(TEngineTrack& track, TKavoStream& stream);
  bool LoadQXI(TEngineTrack& track, TKavoStream& stream, int32_t firstSample);
  bool SaveQXI(TEngineTrack& track, TKavoStream& stream);

  TEngineEnvelope VolumeEnvelope{eetVol};
  TEngineEnvelope PanningEnvelope{eetPan};
  TEngineEnvelope PitchEnvelope{eetPitch};
  TEngineEnvelope FilterCutoffEnvelope{eetCutOff};
  TEngineEnvelope FilterResonanceEnvelope{eetResonance};
  TEngineNoteMapper NoteMapper;
  int32_t InstrumentNumber;  // the instrument's slot in the song
  int32_t Plugin = -1;       // plug-in slot that plays the instrument; −1 none

#define ENGINE_INSTRUMENT_DECLARE(type, name, value) type name = value;
  ENGINE_INSTRUMENT_FIELDS(ENGINE_INSTRUMENT_DECLARE)
#undef ENGINE_INSTRUMENT_DECLARE

  // The five envelopes in the order volume, panning, pitch, cut-off, resonance.
  TEngineEnvelope& Envelope(int kind);
  const TEngineEnvelope& Envelope(int kind) const;
};
