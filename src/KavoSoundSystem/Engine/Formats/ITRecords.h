#pragma once
// The Impulse Tracker file records, each decoded and encoded in one place: the module header
// ("IMPM"), the instrument header ("IMPI", the layout of format 2.00 and the older one), its
// envelopes, and the sample header ("IMPS"). The IT loader and writer, the ITS and ITI files and the
// format detector all read them from here; what each makes of a field (its clamping, its trimming
// of texts) stays with it.
//
// Texts are kept as their fixed-width bytes, zero bytes included, since the readers trim them by
// different rules.

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "KavoUtils/KavoRecordReader.h"

class TEngineEnvelope;
class TEngineInstrument;
class TEngineSample;
class TEngineTrack;

namespace ITRecords {

// Auto-vibrato waveform numbers between IT's order (sine, ramp down, square, random) and the
// song's, which is XM's (sine, square, ramp down, ramp up, random).
inline constexpr std::array<uint8_t, 8> VibratoITToXM = {0, 3, 1, 4, 2, 0, 0, 0};
inline constexpr std::array<uint8_t, 8> VibratoXMToIT = {0, 2, 4, 1, 3, 0, 0, 0};

inline constexpr int32_t EnvelopeNodes = 25;
inline constexpr int32_t KeyboardKeys = 120;
// Size of the MIDI macro block behind the edit history (3 + 16 + 128 texts of 32 bytes).
inline constexpr int32_t MIDIConfigSize = 4896;

// Module header flags (Flags) and special flags (Special).
enum : uint16_t {
  ITFlagStereo = 1,
  ITFlagVolumeZeroMix = 2,
  ITFlagInstruments = 4,
  ITFlagLinearSlides = 8,
  ITFlagOldEffects = 16,
  ITFlagCompatibleGxx = 32,
  ITFlagEmbeddedMIDI = 128,
  ITFlagExtendedFilterRange = 0x1000,
  ITFlagNoFilterOptimization = 0x8000,
};
enum : uint16_t { ITSpecialMessage = 1, ITSpecialHistory = 2, ITSpecialMIDIConfig = 8 };

struct TITFileHeader {
  static constexpr size_t Size = 192;
  std::string SongName;  // 26 bytes
  uint8_t HighlightMinor = 0, HighlightMajor = 0;
  uint16_t OrderCount = 0, InstrumentCount = 0, SampleCount = 0, PatternCount = 0;
  uint16_t CreatedWith = 0, CompatibleWith = 0, Flags = 0, Special = 0;
  uint8_t GlobalVolume = 0, MixVolume = 0, InitialSpeed = 0, InitialTempo = 0;
  uint8_t PanSeparation = 0, PitchWheelDepth = 0;
  uint16_t MessageLength = 0;
  uint32_t MessageOffset = 0;
  uint32_t Reserved = 0;  // some trackers leave their tag here
  std::array<uint8_t, 64> ChannelPanning{}, ChannelVolume{};

  static constexpr std::string_view Signature{"IMPM"};
  static bool Test(std::span<const uint8_t> bytes) { return TKavoRecordReader(bytes).TextAt(0, Signature); }
  static TITFileHeader Decode(std::span<const uint8_t> bytes);
  void Encode(std::span<uint8_t> bytes) const;
};

struct TITEnvelope {
  static constexpr size_t Size = 82;
  uint8_t Flags = 0;  // 1 on, 2 loop, 4 sustain loop, 8 carry, 128 (pitch) filter
  uint8_t NodeCount = 0;
  uint8_t LoopStart = 0, LoopEnd = 0, SustainStart = 0, SustainEnd = 0;
  std::array<uint8_t, EnvelopeNodes> Values{};  // signed −32..32 in the panning and pitch envelopes
  std::array<uint16_t, EnvelopeNodes> Ticks{};

  static TITEnvelope Decode(TKavoRecordReader& in);
  void Encode(TKavoRecordWriter& out) const;
  // Panning and pitch values are stored centred on 0, the engine's on 32.
  void ToEngine(TEngineEnvelope& envelope, bool centred) const;
  static TITEnvelope FromEngine(const TEngineEnvelope& envelope, bool centred);
};

// A loop whose nodes lie beyond the 25 the record holds is switched off.
void CheckEnvelopeLoops(TEngineEnvelope& envelope);

// The instrument header of format 2.00 and later.
struct TITInstrumentHeader {
  static constexpr size_t Size = 554;
  std::string FileName;  // 12 bytes
  uint8_t NewNoteAction = 0, DuplicateCheckType = 0, DuplicateCheckAction = 0;
  uint16_t FadeOut = 0;
  uint8_t PitchPanSeparation = 0, PitchPanCenter = 0, GlobalVolume = 0, DefaultPanning = 0;
  uint8_t RandomVolume = 0, RandomPanning = 0;
  uint16_t TrackerVersion = 0;
  uint8_t SampleCount = 0;
  std::string Name;  // 26 bytes
  uint8_t FilterCutoff = 0, FilterResonance = 0, MIDIChannel = 0, MIDIProgram = 0;
  uint8_t MIDIBankLow = 0, MIDIBankHigh = 0;
  std::array<uint8_t, KeyboardKeys> KeyboardNotes{}, KeyboardSamples{};
  TITEnvelope VolumeEnvelope, PanningEnvelope, PitchEnvelope;

  static bool Test(std::span<const uint8_t> bytes) { return TKavoRecordReader(bytes).TextAt(0, "IMPI"); }
  static TITInstrumentHeader Decode(std::span<const uint8_t> bytes);
  void Encode(std::span<uint8_t> bytes) const;
  // The settings the instrument takes from the header: all but its names and keyboard samples,
  // which the module and the ITI file place differently.
  void ToEngine(TEngineInstrument& instrument) const;
  // The header of an instrument, keyboard and sample count left empty.
  static TITInstrumentHeader FromEngine(const TEngineInstrument& instrument);
};

// The instrument header of the formats before 2.00: one volume envelope given as tick/value pairs.
struct TITOldInstrumentHeader {
  uint8_t EnvelopeFlags = 0;  // 1 on, 2 loop, 4 sustain loop
  uint8_t LoopStart = 0, LoopEnd = 0, SustainStart = 0, SustainEnd = 0;
  uint16_t FadeOut = 0;
  uint8_t NewNoteAction = 0, DuplicateNoteCheck = 0;
  std::array<uint8_t, KeyboardKeys> KeyboardNotes{}, KeyboardSamples{};
  std::array<uint8_t, EnvelopeNodes> NodeTicks{}, NodeValues{};  // the list ends at tick 254

  static TITOldInstrumentHeader Decode(std::span<const uint8_t> bytes);
};

struct TITSampleHeader {
  static constexpr size_t Size = 80;
  // Flags.
  static constexpr uint8_t HasData = 1, Bit16 = 2, Stereo = 4, Compressed = 8, Loop = 16, SustainLoop = 32,
                           PingPongLoop = 64, PingPongSustainLoop = 128;
  // Conversion.
  static constexpr uint8_t Signed = 1, Delta215 = 4, ADPCM = 255;

  std::string FileName;  // 12 bytes
  uint8_t GlobalVolume = 0, Flags = 0, Volume = 0;
  std::string Name;  // 26 bytes
  uint8_t Conversion = 0, DefaultPanning = 0;
  uint32_t Length = 0, LoopStart = 0, LoopEnd = 0, C5Speed = 0, SustainStart = 0, SustainEnd = 0;
  uint32_t DataOffset = 0;
  uint8_t VibratoSpeed = 0, VibratoDepth = 0, VibratoRate = 0, VibratoType = 0;

  static bool Test(std::span<const uint8_t> bytes) { return TKavoRecordReader(bytes).TextAt(0, "IMPS"); }
  static TITSampleHeader Decode(std::span<const uint8_t> bytes);
  void Encode(std::span<uint8_t> bytes) const;
  // The settings the sample takes from the header: volumes, panning, loops (the loop end held to
  // the length) and auto-vibrato; not its names, base frequency or data, whose rules differ
  // between the module and the ITS and ITI files.
  void ToEngine(TEngineSample& sample) const;
  // The header of a sample without its flags, conversion and data offset; the base frequency 0
  // is written as 8363.
  static TITSampleHeader FromEngine(const TEngineSample& sample);
  // The flags of a sample whose data is written (8 or 16 bits, mono or stereo).
  static uint8_t DataFlags(const TEngineSample& sample, bool compressed);
};

// The creator fields of a file's header (created with, compatible with, and the reserved field
// where some trackers leave their tag) and the rules the reader takes from them. The trackers put
// their own tag in the created-with value (ModPlug Tracker 1.09 - 1.16 0x217 over a compatible-with
// 0x200, OpenMPT 0x5vvv, Schism Tracker 0x1vvv, this program 0x6000), the IT version they write
// for in the compatible-with value. The writer keeps a song's own fields where the song still
// plays by their rules, so that it plays as it did in this program and in the trackers' peers.
struct TITCreator {
  uint16_t CreatedWith = 0, CompatibleWith = 0;
  uint32_t Reserved = 0;
  // Saved by Impulse Tracker itself.
  bool MadeByImpulseTracker() const;
  // Saved by ModPlug Tracker or OpenMPT, whose files hold stereo samples whatever they write for.
  bool ModPlug() const;
  // ModPlug Tracker before OpenMPT (1.09 - 1.16 and 1.00a5) mixed more quietly the more channels
  // a song uses (ModPlugMixLevel); files of OpenMPT name their own mix levels.
  bool ModPlugMixLevels() const;
  // Impulse Tracker plays a note at its C5 speed's whole hertz; the trackers below played it at
  // Scream Tracker's period, as libopenmpt plays their files: ModPlug Tracker, then OpenMPT before
  // 1.24 with linear slides and 1.30 with Amiga slides, and Schism Tracker before its version
  // 0x7CC with linear slides and 4201 with Amiga slides (a created-with 0x1FFF carries the version
  // in the reserved field).
  bool PlayedAtScreamTrackerPeriods(bool linearSlides) const;
  // Plays Impulse Tracker's resonant filter (OpenMPT from version 1.20 on).
  bool OriginalImpulseTrackerFilter() const;
  bool operator==(const TITCreator&) const = default;
};

// ModPlug Tracker's mix level for a song whose patterns name `usedChannels` channels.
double ModPlugMixLevel(int32_t usedChannels);

// The creator fields an IT file of the song is written with: those it was read with where a file
// of theirs plays the song by the rules it plays by now (Impulse Tracker's vibrato, Scream
// Tracker's periods) and they read the writer's data (IT 2.14's compressed samples, stereo
// samples, the MIDI macros), else this program's own tag over the version its data needs.
TITCreator WrittenCreator(const TEngineTrack& song);

// The mix level the reader finds in an IT file of the song: ModPlug Tracker's where the file keeps
// that tracker's fields (by the channels its patterns name) and holds no modular graph of this
// program's (a file with one is a later tracker's to libopenmpt, which mixes it at its own level),
// else none beside the mix volume.
double WrittenMixLevel(TEngineTrack& song);

}  // namespace ITRecords
