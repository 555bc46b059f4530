#pragma once
// The song's shadow of its FM chip: one record per chip voice and one per rhythm drum. The FM
// voice driver (the OPL3 method group of TEngineTrack) gives the fields their meaning; the song
// clears them at play start, on every reset and when the mix rate changes, and forgets an
// instrument in them when the instrument goes away.

#include <array>
#include <cstdint>
#include <vector>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Samples/EngineInstrument.h"

constexpr int32_t OPL3VoiceCount = 18;
constexpr int32_t OPL3RhythmDrumCount = 5;

// The mixing volume of every AdLib song: the imports carry it, register streams and translated
// modules alike, and an S3M's chip plays at it. The mixer takes chip samples at 1.506 / 32768 of
// full scale; at 80 / 128 of that the chip plays 0.5 dB under its own full scale, where adplay
// writes it, so that the loudest corpus song (SAILOR.CFF, which reaches full scale there) does not
// clip.
inline constexpr int32_t AdlibMixingVolume = 80;

struct TEngineOPL3ChannelInfo {
  uint16_t FNumber = 0;
  uint16_t NextFNumber = 0;
  uint8_t Block = 0;
  uint8_t Volume = 0;  // 0..64
  uint8_t KeyOn = 0;
  uint8_t NextBlock = 0;
  uint8_t Note = 0;
  int32_t Instrument = 0;  // the instrument laid out on the voice, 0 none
  TEngineInstrumentOPL3Data Data;
  uint8_t ModulatorBase = 0;
  uint8_t CarrierBase = 0;
  bool ModulatorFollows = false;
  int32_t Track = -1;  // the song track that last struck the voice
  int8_t Drum = -1;    // rhythm drum 0..4 the voice serves, −1 melodic
  uint8_t OutputBits = 0;
  bool LaidOut = false;
  uint8_t CarrierLevel = 0;
  uint8_t ModulatorLevel = 0;
  uint8_t LevelVolume = 0;
  uint8_t LevelModulatorByte = 0;
  uint8_t LevelCarrierByte = 0;
  int32_t LevelOffset = 0;
  bool LevelPeak = false;
  // The level offset the engine's volume slides accumulate while the song's volume reaches the
  // modulator (positive louder); the level formula adds it to the modulator of an FM
  // (non-additive) voice, whose carrier already follows the loudness.
  int32_t ModulatorOffset = 0;
  uint8_t Flags = 0;  // OPL3InfoNoLevelSlide
};

// Channel info flag: the engine's volume slides leave the voice's level offset alone.
constexpr uint8_t OPL3InfoNoLevelSlide = 0x01;

struct TEngineOPL3RhythmInfo {
  uint8_t Volume = 0;
  TEngineInstrumentOPL3Data Data;
  uint8_t LevelByte = 0;
  uint8_t OutputBits = 0;
  int32_t Instrument = 0;
};

using TEngineOPL3ChannelInfoArray = std::array<TEngineOPL3ChannelInfo, OPL3VoiceCount>;
using TEngineOPL3RhythmInfoArray = std::array<TEngineOPL3RhythmInfo, OPL3RhythmDrumCount>;

// One chip register write recorded by the register log, with the song position it happened at.
struct TEngineOPL3LogEntry {
  int32_t Order = 0;
  int32_t Pattern = 0;
  int32_t Row = 0;
  int32_t Tick = 0;
  int32_t Sub = 0;  // the macro sub-tick, 0 for the first
  uint16_t Register = 0;  // bit 8 = bank
  uint8_t Value = 0;
};
using TEngineOPL3LogEntries = std::vector<TEngineOPL3LogEntry>;
// The log's room is reserved whole when it starts, so recording never allocates; later writes drop.
// Reserved, not filled: the pages of entries never written are never touched.
constexpr size_t OPL3LogCapacity = 0x400000;

// Every record zeroed, then no drum and no track.
void ClearOPL3ChannelInfo(TEngineOPL3ChannelInfoArray& infos);

// Register offset of a voice's first operator within its bank (the second is 3 higher).
constexpr std::array<uint8_t, 18> OPL3OpTable{0, 1, 2, 8, 9, 10, 16, 17, 18, 0, 1, 2, 8, 9, 10, 16, 17, 18};
// Rhythm drums 0 bass drum, 1 snare drum, 2 tom tom, 3 cymbal, 4 hi-hat: their voice, their key
// bit in register 0xBD and the offset of their single operator (the bass drum uses both).
constexpr std::array<uint8_t, 5> OPL3RhythmChannelTable{6, 7, 8, 8, 7};
constexpr std::array<uint8_t, 5> OPL3RhythmBitTable{0x10, 0x08, 0x04, 0x02, 0x01};
constexpr std::array<uint8_t, 6> OPL3RhythmOperatorTable{0, 3, 0, 3, 0, 0};

// F-numbers of the notes C..B in block 0, one row per note pitch table (the song option
// NotePitchTable; values outside 0..5 read as 0).
constexpr std::array<std::array<int32_t, 12>, 6> OPL3NotePitchTables{{
    {343, 363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647},
    {340, 363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647},
    {363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647, 686},
    {345, 365, 387, 410, 434, 460, 488, 517, 547, 580, 615, 651},
    {342, 363, 386, 408, 432, 458, 485, 514, 544, 577, 611, 647},
    {342, 363, 384, 408, 433, 457, 485, 515, 545, 577, 611, 646},
}};
constexpr std::array<int32_t, 12> OPL3ExactFNumbers{345, 365, 387, 410, 435, 460, 488, 517, 547, 580, 614, 651};
// round(65536 × 2^(i / 12)).
constexpr std::array<int32_t, 12> OPL3SemitoneFactorTable{65536, 69433, 73562, 77936,  82570,  87480,
                                                          92682, 98193, 104032, 110218, 116772, 123715};

// Register bank of a voice: 0 for 0..8, 0x100 for 9..17.
constexpr uint16_t OPL3Bank(int32_t voice) { return voice >= 9 ? 0x100 : 0; }
// The first voice of the four-operator pair a voice can belong to, −1 for voices that never pair.
int32_t OPL3FourOpFirstChannel(int32_t voice);
// The bit of register 0x104 that joins a first voice with the voice 3 above it.
int32_t OPL3FourOpBit(int32_t voice);
// Whether a song track belongs to an active four-operator track pair under the mask, and the
// other track of that pair (−1 when it does not).
bool OPL3FourOpTrack(int32_t track, int32_t mask);
int32_t OPL3FourOpOtherTrack(int32_t track, int32_t mask);

// The instrument switches the FM driver reads under their driver names.
inline bool OPL3PairBit(const TEngineInstrument& instrument) { return instrument.OPL3Flag3; }
inline bool OPL3NoKeyOn(const TEngineInstrument& instrument) { return instrument.OPL3Flag4; }
inline bool OPL3ModulatorFollows(const TEngineInstrument& instrument) { return instrument.OPL3TuningFlag; }
inline int32_t OPL3PitchRate(const TEngineInstrument& instrument) { return instrument.OPL3TuningValues[10]; }
inline int32_t& OPL3PitchRate(TEngineInstrument& instrument) { return instrument.OPL3TuningValues[10]; }
// The sixteenth-semitone mode's instrument fields, kept among the tuning values in this order.
enum class TOPL3LDS : size_t {
  FineTune,      // sixteenths added to every note (signed)
  Glide,         // offset the note glides to from its own pitch (signed)
  GlideSpeed,    // sixteenths per tick
  KeyOffTicks,   // ticks after the note when the key is let go, 0 never
  ModTremolo,    // speed x 16 + depth
  CarTremolo,    // speed x 16 + depth
  TremoloWait,   // high nibble modulator, low nibble carrier, in units of 2 ticks
  Vibrato,       // speed x 16 + width, 0 none
  VibratoDelay,  // ticks
  Arpeggio,      // low nibble length, high nibble ticks per entry
};
inline int32_t& LDSValue(TEngineInstrument& instrument, TOPL3LDS field) {
  return instrument.OPL3TuningValues[static_cast<size_t>(field)];
}
inline int32_t LDSValue(const TEngineInstrument& instrument, TOPL3LDS field) {
  return instrument.OPL3TuningValues[static_cast<size_t>(field)];
}
// Twelve signed semitone offsets; 128 ends the arpeggio.
inline TEngineOPL3TuningBytes& LDSArpeggioTable(TEngineInstrument& instrument) { return instrument.OPL3TuningBytes; }
inline const TEngineOPL3TuningBytes& LDSArpeggioTable(const TEngineInstrument& instrument) {
  return instrument.OPL3TuningBytes;
}

// Level family: the FM global volume applied to a level, and the new 0x40 byte of an operator
// (key-scale bits of LevelByte kept) for a loudness 0..64 under a volume model.
int32_t OPL3GlobalLevel(int32_t level, int32_t global);
uint8_t OPL3LevelRegister(int32_t levelByte, int32_t volume, int32_t model, bool scaling, int32_t base,
                          int32_t global, bool cutsDown, bool peak, bool shifts);
// Effect 218's operator selector from a value's high nibble (−1 none), with its parameter.
int32_t OPL3OperatorSelector(int32_t value, int32_t& parameter);

// Frequency family: 13-bit words, F-number in bits 0..9 and block in bits 10..12.
int32_t OPL3AdlibFrequencyWord(int32_t note, int32_t table);
void OPL3AdlibShift(int32_t& word, int32_t delta, int32_t model, bool down);
int32_t OPL3AdlibNoteValue(int32_t note, int32_t table);

// The command families of the parameter memory (the slots' numbering is in EngineEffects.h).
int32_t OPL3EffectFamily(int32_t effect);
bool OPL3EffectStays(int32_t effect, int32_t value);
bool OPL3VolCmdStays(int32_t command);

// The engine note a riff plays for its note 1..12 in octave 0..7 (note 1 in octave 0 is engine
// note 13), transposed by the riff's start note (semitone 1..12, 12 none; octave, 3 none).
int32_t OPL3RiffEngineNote(int32_t transposeNote, int32_t transposeOctave, int32_t note, int32_t octave);
