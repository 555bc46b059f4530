#pragma once
// Internal effect numbers. Every pattern cell keeps its effect as one of these numbers with a
// 16-bit parameter, whatever the module type: 0 none, 1..61 the general effects, 216..265 the FM
// chip commands and 288..337 the same FM commands as a cell's second command (number + 72).
// The numbers are stored unchanged by the native song format.
//
// The tables below (names, one-character MOD/XM forms, parameter layouts, largest parameters)
// are the one copy that the song's notation routines, the pattern editor and the tests read.

#include <array>
#include <cstdint>
#include <string_view>

#include "Engine/EngineConstants.h"

enum TEngineEffect : uint16_t {
  eeNone = 0,
  eeSpeed = 1,
  eePatternJump = 2,
  eePatternBreak = 3,
  eeVolumeSlide = 4,
  eePortamentoDown = 5,
  eePortamentoUp = 6,
  eeTonePortamento = 7,
  eeVibrato = 8,
  eeTremor = 9,
  eeArpeggio = 10,
  eeVibratoVolumeSlide = 11,
  eeTonePortamentoVolumeSlide = 12,
  eeChannelVolume = 13,
  eeChannelVolumeSlide = 14,
  eeSampleOffset = 15,
  eePanningSlide = 16,
  eeRetrig = 17,
  eeTremolo = 18,
  eeExtendedS3M = 19,
  eeTempo = 20,
  eeFineVibrato = 21,
  eeGlobalVolume = 22,
  eeGlobalVolumeSlide = 23,
  eePanning = 24,
  eePanbrello = 25,
  eeMIDIMacro = 26,
  eeMIDIMacroSmooth = 27,
  eeKeyOff = 28,
  eeSetEnvelopePosition = 29,
  eeSetFilterMode = 30,
  eeCallback = 31,
  eeSelectPlugin = 32,
  eeFinePortamento = 33,
  eeExtendedMOD = 34,
  eeVolume = 35,
  eeSpeedTempo = 36,
  eeSelectPluginPreset = 37,
  eeSetBPMRowsTicks = 38,
  eeSetRowsPerBeat = 39,
  eeSetTicksPerRow = 40,
  eeExtendedReverse = 41,
  eeGapper = 42,
  eeSetPanningPolarity = 43,
  eeSetFilterCutoffResonance = 44,
  eeSetFilterCutoffGlide = 45,
  eeSetFilterResonanceGlide = 46,
  eeSetFilterGlides = 47,                // both glide speeds
  eeSetFilterCutoffResonanceGlide = 48,  // the cutoff and the resonance's glide speed
  eeSetFilterResonanceCutoffGlide = 49,  // the resonance and the cutoff's glide speed
  eeSetFilterCutoffWithGlide = 50,
  eeSetFilterResonanceWithGlide = 51,
  eeSetFilterCutoffResonanceGlides = 52,  // cutoff, resonance and both glide speeds
  eeSetFilterGainPositive = 53,
  eeSetFilterGainNegative = 54,
  eeSetOffsetAndDelay = 55,
  eeSendMIDICC = 56,
  eeJumpPoint = 57,
  eeNoteSlideUp = 58,
  eeNoteSlideDown = 59,
  eeBPM = 60,
  eeFractionalBPM = 61,
  eeLastGeneral = 61,
  // FM chip commands, as the captions of OPL3Effects name them.
  eeFirstOPL3 = 216,
  eeOPL3ModulatorLevel = 216,
  eeOPL3CarrierLevel = 217,
  eeOPL3Operator = 218,
  eeOPL3Depth = 219,
  eeOPL3MacroTable = 220,
  eeOPL3FineTune = 221,
  eeOPL3FrequencySlide = 222,
  eeOPL3MacroSpeedup = 223,
  eeOPL3VolumeLock = 224,
  eeOPL3VibratoOff = 225,
  eeOPL3ReleaseSound = 226,
  eeOPL3ResetVolume = 227,
  eeOPL3RestartEnvelopes = 228,
  eeOPL3Tremolo = 229,
  eeOPL3Vibrato = 230,
  eeOPL3TonePortamento = 231,
  eeOPL3VolumeSlide = 232,
  eeOPL3Arpeggio = 233,
  eeOPL3TonePortamentoVolumeSlide = 234,
  eeOPL3VibratoVolumeSlide = 235,
  eeOPL3Retrig = 236,
  eeOPL3MultiRetrig = 237,
  eeOPL3Tremor = 238,
  eeOPL3FrequencySlideVolumeSlide = 239,
  eeOPL3ExtraFineTremolo = 240,
  eeOPL3ExtraFineVibrato = 241,
  eeOPL3ExtraFineArpeggio = 242,
  eeOPL3Extended = 243,
  eeOPL3MacroReleaseLoop = 244,
  eeOPL3PortamentoForcesKey = 245,
  eeOPL3VolumeSlideOperators = 246,
  eeOPL3PanningLock = 247,
  eeOPL3PeakLock = 248,
  eeOPL3NoMacroRestart = 249,
  eeOPL3VibratoTremoloShape = 250,
  eeOPL3FadeIn = 251,
  eeOPL3SixVoiceMode = 252,
  eeOPL3Riff = 253,
  eeOPL3KeepRunning = 254,
  eeOPL3Glide = 255,
  eeOPL3FineTuneNextNote = 256,
  eeOPL3ScaleVolume = 257,
  eeOPL3NextNoteVolume = 258,
  eeOPL3FineVibrato = 259,
  eeOPL3TremoloStay = 260,
  eeOPL3Strike = 261,
  eeOPL3WideSlide = 262,
  eeOPL3ReleaseKey = 263,
  eeOPL3SetWord = 264,
  eeOPL3EndRunning = 265,
  eeLastOPL3 = 265,
  eeOPL3SecondSlotOffset = 72,
  eeFirstOPL3Second = 288,
  eeLastOPL3Second = 337,
};

// Volume-column command numbers that the converters write.
enum TEngineVolumeCommand : uint16_t {
  evcNone = 0,
  evcVolume = 1,
  evcPanning = 2,
  evcVolumeSlideUp = 3,
  evcVolumeSlideDown = 4,
  evcFineVolumeSlideUp = 5,
  evcFineVolumeSlideDown = 6,
  evcVibratoSpeed = 7,
  evcSetVibrato = 8,
  evcPanningSlideLeft = 9,
  evcPanningSlideRight = 10,
  evcTonePortamento = 11,
  evcPortamentoUp = 12,
  evcPortamentoDown = 13,
  evcSpeed = 72,
  evcTempo = 73,
  evcGlobalVolume = 74,
  evcPatternBreak = 75,
  evcPatternJump = 76,
  // FM chip commands of the volume column, a numbering of their own (second slot: + 72).
  evcFirstOPL3 = 216,
  evcOPL3ModulatorLevel = 216,
  evcOPL3CarrierLevel = 217,
  evcOPL3OperatorADSR = 218,
  evcOPL3OperatorWaveform = 219,
  evcOPL3TonePortamento = 220,
  evcOPL3VolumeSlideUp = 221,
  evcOPL3VolumeSlideDown = 222,
  evcOPL3FineVolumeUp = 223,
  evcOPL3FineVolumeDown = 224,
  evcOPL3FineTune = 225,
  evcOPL3FrequencySlide = 226,
  evcOPL3NoteCut = 227,
  evcOPL3WideSlideUp = 228,
  evcOPL3WideSlideDown = 229,
  evcOPL3WideSlideFineUp = 230,
  evcOPL3WideSlideFineDown = 231,
  evcOPL3SmallCommand = 232,
  evcOPL3OperatorRegister = 233,
  evcOPL3Arpeggio = 234,
  evcOPL3Vibrato = 235,
  evcLastOPL3 = 235,
  evcFirstOPL3Second = 288,
  evcLastOPL3Second = 307,
};
static_assert(EngineConstants::VolCmdXMLNameCount == evcPortamentoDown + 1);
static_assert(EngineConstants::SongCmdXMLNameCount == evcPatternJump - evcSpeed + 1);
static_assert(EngineConstants::OPL3VolCmdXMLNameCount == evcLastOPL3 - evcFirstOPL3 + 1);

// The song's effect notation (EffectLetterSet).
enum TEngineEffectLetterSet : uint8_t { eelsMODXM = 0, eelsS3MIT = 1, eelsQXTCompact = 2, eelsQXT = 3 };
constexpr std::array<std::string_view, 4> EffectLetterSetCaptions{"MOD/XM", "S3M/IT", "QXT Compact", "QXT"};

struct TEngineEffectInfo {
  std::string_view Name;
  char MODXMChar;              // 0: no character in the MOD/XM notation
  std::string_view Layout;     // MOD/XM, S3M/IT and QXT Compact; empty: none
  std::string_view LayoutQXT;  // QXT; empty: none
  int32_t Max;                 // largest parameter
};

// General effects 1..61, entry n − 1 for effect n.
constexpr auto GeneralEffects = std::to_array<TEngineEffectInfo>({
    {"Speed", 0, "xx", "00xx", 255},
    {"Pattern jump", 'B', "xx", "00xx", 255},
    {"Pattern break", 'D', "xx", "00xx", 255},
    {"Volume slide", 'A', "xy", "00xy", 255},
    {"Portamento down", '2', "xy", "00xy", 255},
    {"Portamento up", '1', "xy", "00xy", 255},
    {"Tone portamento slide", '3', "xx", "00xx", 255},
    {"Vibrato", '4', "xy", "00xy", 255},
    {"Tremor", 'T', "xy", "00xy", 255},
    {"Arpeggio", '0', "xy", "00xy", 255},
    {"Vibrato + volume slide", '6', "xy", "00xy", 255},
    {"Tone portamento slide + volume slide", '5', "xy", "00xy", 255},
    {"Channel volume", 'M', "xx", "00xx", 255},
    {"Channel volume slide", 'N', "xy", "00xy", 255},
    {"Sample offset", '9', "xx", "xxxx", 65535},
    {"Panning slide", 'P', "xy", "00xy", 255},
    {"Retrig", 'R', "xy", "00xy", 255},
    {"Tremolo", '7', "xy", "00xy", 255},
    {"Extended S3M/IT/QXT effects", 0, "xy", "00xy", 255},
    {"Tempo", 0, "xx", "00xx", 255},
    {"Fine vibrato", 0, "xy", "00xy", 255},
    {"Global volume", 'G', "xx", "00xx", 255},
    {"Global volume slide", 'H', "xy", "00xy", 255},
    {"Panning", '8', "xx", "00xx", 255},
    {"Panbrello", 'Y', "xy", "00xy", 255},
    {"MIDI macro", 'Z', "xx", "00xx", 255},
    {"MIDI macro (smooth)", 'S', "xx", "00xx", 255},
    {"Key off", 'K', "xx", "00xx", 255},
    {"Set envelope position", 'L', "xx", "00xx", 255},
    {"Set filter mode", 'O', "xx", "00xx", 255},
    {"Callback / Custom sync event", 'W', "xx", "00xx", 65535},
    {"Select plugin", 0, "xx", "00xx", 255},
    {"Fine portamento up/down", 'X', "xy", "00xy", 255},
    {"Extended MOD/XM effects", 'E', "xy", "00xy", 255},
    {"Volume", 'C', "xx", "00xx", 255},
    {"Speed tempo", 'F', "xx", "00xx", 255},
    {"Select plugin preset", 0, "xx", "00xx", 255},
    {"Set BPM, rows per beat, ticks per row", 0, "xy", "bbrt", 65535},
    {"Set rows per beat", 0, "xx", "00xx", 255},
    {"Set ticks per row", 0, "xx", "00xx", 255},
    {"Extended reverse", 0, "00", "0000", 0},
    {"Gapper", 0, "xy", "00xy", 255},
    {"Set panning polarity", 0, "0x", "000x", 15},
    {"Set filter cutoff and filter resonance", 0, "rr", "ccrr", 255},
    {"Set filter cutoff glide speed", 0, "xx", "xxxx", 65535},
    {"Set filter resonance glide speed", 0, "xx", "xxxx", 65535},
    {"Set filter cutoff filter glide speed and filter resonance glide speed", 0, "xx", "xxyy", 65535},
    {"Set filter cutoff and filter resonance glide speed", 0, "xx", "xxyy", 65535},
    {"Set filter resonance and filter cutoff glide speed", 0, "xx", "xxyy", 65535},
    {"Set filter cutoff and filter cutoff glide speed", 0, "xx", "xxyy", 65535},
    {"Set filter resonance and filter resonance glide speed", 0, "xx", "xxyy", 65535},
    {"Set filter cutoff, filter resonance, cutoff filter glide speed and filter resonance glide speed", 0, "xy",
     "xyzw", 65535},
    {"Set positive filter dB gain", 0, "xx", "00xx", 255},
    {"Set negative filter dB gain", 0, "xx", "00xx", 255},
    {"Set offset and delay", 0, "dd", "oodd", 65535},
    {"Send MIDI CC", 0, "xx", "ccvv", 65535},
    {"Jump point", 0, "xx", "xxxx", 65535},
    {"Note slide up", 0, "xx", "00xx", 255},
    {"Note slide down", 0, "xx", "00xx", 255},
    {"BPM", 0, "xx", "xxxx", 65535},
    {"Fractional BPM", 0, "xx", "xxxx", 65535},
});
static_assert(GeneralEffects.size() == eeLastGeneral, "one row per general effect");

// FM chip commands 216..265, entry n − 216. Commands whose parameter the layouts give but whose
// limit was never fixed get the full range of their layout: 255 for two places, 65535 for four.
// Commands 253 and 254 are written "00xx" and "0000" in the QXT notation, as their compact forms
// say, so that they read as themselves there too.
constexpr auto OPL3Effects = std::to_array<TEngineEffectInfo>({
    {"OPL3 modulator level", 0, "xx", "00xx", 255},
    {"OPL3 carrier level", 0, "xx", "00xx", 255},
    {"OPL3 operator", 0, "xx", "oovv", 65535},
    {"OPL3 tremolo and vibrato depth", 0, "xx", "00xx", 3},
    {"OPL3 macro table", 0, "xx", "0fxx", 1023},
    {"OPL3 channel fine tune", 0, "xx", "0dxx", 511},
    {"OPL3 frequency slide", 0, "xx", "0fxx", 1023},
    {"OPL3 macro speedup", 0, "xx", "00xx", 255},
    {"OPL3 hold the volume of the track", 0, "0x", "000x", 1},
    {"OPL3 take the vibrato off the voice", 0, "00", "0000", 0},
    {"OPL3 let a sounding voice go", 0, "00", "0000", 0},
    {"OPL3 volume back to the one of the instrument", 0, "00", "0000", 0},
    {"OPL3 envelopes begin anew", 0, "00", "0000", 0},
    {"OPL3 tremolo", 0, "xy", "00xy", 255},
    {"OPL3 vibrato", 0, "xy", "00xy", 255},
    {"OPL3 tone portamento", 0, "xx", "00xx", 255},
    {"OPL3 volume slide", 0, "xy", "0fxy", 511},
    {"OPL3 arpeggio", 0, "xy", "00xy", 255},
    {"OPL3 tone portamento and volume slide", 0, "xy", "0fxy", 511},
    {"OPL3 vibrato and volume slide", 0, "xy", "0fxy", 511},
    {"OPL3 retrigger", 0, "xx", "00xx", 255},
    {"OPL3 multi retrigger", 0, "xy", "00xy", 255},
    {"OPL3 tremor", 0, "xy", "00xy", 255},
    {"OPL3 frequency slide with volume slide", 0, "xy", "0fxy", 2047},
    {"OPL3 extra fine tremolo", 0, "xy", "00xy", 255},
    {"OPL3 extra fine vibrato", 0, "xy", "00xy", 255},
    {"OPL3 extra fine arpeggio", 0, "xy", "00xy", 255},
    {"OPL3 extended command", 0, "xy", "00xy", 255},
    {"OPL3 macro release loop", 0, "0x", "000x", 1},
    {"OPL3 portamento forces the key", 0, "0x", "000x", 1},
    {"OPL3 which operators a volume slide moves", 0, "0x", "000x", 3},
    {"OPL3 panning lock", 0, "0x", "000x", 1},
    {"OPL3 peak lock", 0, "0x", "000x", 1},
    {"OPL3 no macro restart on this row", 0, "00", "0000", 0},
    {"OPL3 vibrato and tremolo shape", 0, "xx", "00xx", 255},
    {"OPL3 fade in over so many rows", 0, "xx", "00xx", 255},
    {"OPL3 six voice mode on or off", 0, "x", "000x", 1},
    {"OPL3 run a riff on this track", 0, "xx", "00xx", 255},
    {"OPL3 keep the running command of this track", 0, "00", "0000", 0},
    {"OPL3 arm the next note to glide at this speed", 0, "xx", "00xx", 255},
    {"OPL3 fine tune the next note by so many sixteenths", 0, "xx", "00xx", 255},
    {"OPL3 scale the loudness of this voice by so many sixty fourths", 0, "xx", "00xx", 255},
    {"OPL3 the next note takes so many sixty fourths of its loudness", 0, "xx", "00xx", 255},
    {"OPL3 wobble of this voice, speed and width", 0, "xy", "00xy", 255},
    {"OPL3 which tremolo a note leaves running", 0, "xy", "00xy", 255},
    {"OPL3 strike this voice where it stands, without a note", 0, "00", "0000", 0},
    {"OPL3 slide the word of this voice by a wide step, once", 0, "xy", "wxyz", 65535},
    {"OPL3 let this voice go, after the note of the same row", 0, "00", "0000", 0},
    {"OPL3 put this word on the voice, block, F number and key at once", 0, "xy", "wxyz", 65535},
    {"OPL3 end the running commands of this voice", 0, "00", "0000", 0},
});
static_assert(OPL3Effects.size() == eeLastOPL3 - eeFirstOPL3 + 1, "one row per FM command");

// The XML names of the native archive (EngineConstants.cpp) follow the same numbering.
static_assert(EngineConstants::EffectXMLNameCount == eeLastGeneral + 1);
static_assert(EngineConstants::OPL3EffectXMLNameCount == eeLastOPL3 - eeFirstOPL3 + 1);

// The table entry of an effect number after folding a second FM command; null when undefined.
constexpr const TEngineEffectInfo* EffectInfo(int32_t effect) {
  if (effect >= eeFirstOPL3Second && effect <= eeLastOPL3Second) effect -= eeOPL3SecondSlotOffset;
  if (effect >= 1 && effect <= eeLastGeneral) return &GeneralEffects[effect - 1];
  if (effect >= eeFirstOPL3 && effect <= eeLastOPL3) return &OPL3Effects[effect - eeFirstOPL3];
  return nullptr;
}

// A second FM command (288..337) as its first-command number; anything else unchanged.
constexpr int32_t OPL3FirstSlotEffect(int32_t effect) {
  return effect >= eeFirstOPL3Second && effect <= eeLastOPL3Second ? effect - eeOPL3SecondSlotOffset : effect;
}
// A first FM command (216..265) as its second-command number; anything else unchanged.
constexpr int32_t OPL3SecondSlotEffect(int32_t effect) {
  return effect >= eeFirstOPL3 && effect <= eeLastOPL3 ? effect + eeOPL3SecondSlotOffset : effect;
}
// A first FM volume-column command (216..235) as its second-command number; anything else unchanged.
constexpr int32_t OPL3SecondSlotVolCmd(int32_t command) {
  return command >= evcFirstOPL3 && command <= evcLastOPL3 ? command + eeOPL3SecondSlotOffset : command;
}
// A second FM volume-column command (288..307) as its first-command number; anything else unchanged.
constexpr int32_t OPL3FirstSlotVolCmd(int32_t command) {
  return command >= evcFirstOPL3Second && command <= evcLastOPL3Second ? command - eeOPL3SecondSlotOffset : command;
}

// --- File effect numbering ---

// How a converter forms the parameter from the file's low byte p.
enum TEffectParameterRule : uint8_t {
  eprByte,         // p
  eprUpperWins,    // p, with the low nibble cleared when the high nibble is set
  eprDecimalRow,   // two decimal digits: x × 10 + y
  eprSpecial,      // decided by the converter's code
};

// MOD/XM file effect numbers (XM numbering: '0'..'9', then 'A'..'Z' from 10).
enum TMODFileEffect : int16_t {
  mfeArpeggio = 0,  // '0'
  mfePortamentoUp = 1,  // '1'
  mfePortamentoDown = 2,  // '2'
  mfeTonePortamento = 3,  // '3'
  mfeVibrato = 4,  // '4'
  mfeTonePortamentoVolumeSlide = 5,  // '5'
  mfeVibratoVolumeSlide = 6,  // '6'
  mfeTremolo = 7,  // '7'
  mfePanning = 8,  // '8'
  mfeSampleOffset = 9,  // '9'
  mfeVolumeSlide = 10,  // 'A'
  mfePositionJump = 11,  // 'B'
  mfeVolume = 12,  // 'C'
  mfePatternBreak = 13,  // 'D'
  mfeExtended = 14,  // 'E'
  mfeSpeedTempo = 15,  // 'F'
  mfeGlobalVolume = 16,  // 'G'
  mfeGlobalVolumeSlide = 17,  // 'H'
  mfeKeyOff = 20,  // 'K'
  mfeSetEnvelopePosition = 21,  // 'L'
  mfeChannelVolume = 22,  // 'M'
  mfeChannelVolumeSlide = 23,  // 'N'
  mfePanningSlide = 25,  // 'P'
  mfeRetrig = 27,  // 'R'
  mfeTremor = 29,  // 'T'
  mfeCallback = 32,  // 'W'
  mfeExtraFinePortamento = 33,  // 'X'
  mfePanbrello = 34,  // 'Y'
  mfeMIDIMacro = 35,  // 'Z'
  mfeMIDIMacroSmooth = 37,  // this system's own
  mfeSelectPlugin = 47,  // this system's own
  mfeSetFilterMode = 48,  // this system's own
  mfeOwnCallback = 49,  // this system's own
};

// S3M/IT file command numbers: 1..26 are the letters 'A'..'Z'.
enum TS3MFileCommand : int16_t {
  sfcSpeed = 1,  // 'A'
  sfcPositionJump = 2,  // 'B'
  sfcPatternBreak = 3,  // 'C'
  sfcVolumeSlide = 4,  // 'D'
  sfcPortamentoDown = 5,  // 'E'
  sfcPortamentoUp = 6,  // 'F'
  sfcTonePortamento = 7,  // 'G'
  sfcVibrato = 8,  // 'H'
  sfcTremor = 9,  // 'I'
  sfcArpeggio = 10,  // 'J'
  sfcVibratoVolumeSlide = 11,  // 'K'
  sfcTonePortamentoVolumeSlide = 12,  // 'L'
  sfcChannelVolume = 13,  // 'M'
  sfcChannelVolumeSlide = 14,  // 'N'
  sfcSampleOffset = 15,  // 'O'
  sfcPanningSlide = 16,  // 'P'
  sfcRetrig = 17,  // 'Q'
  sfcTremolo = 18,  // 'R'
  sfcExtended = 19,  // 'S'
  sfcTempo = 20,  // 'T'
  sfcFineVibrato = 21,  // 'U'
  sfcGlobalVolume = 22,  // 'V'
  sfcGlobalVolumeSlide = 23,  // 'W'
  sfcPanning = 24,  // 'X'
  sfcPanbrello = 25,  // 'Y'
  sfcMIDIMacro = 26,  // 'Z'
  sfcMIDIMacroSmooth = 28,  // this system's own
  sfcKeyOff = 50,  // this system's own
  sfcSetEnvelopePosition = 51,  // this system's own
  sfcSelectPlugin = 52,  // this system's own
  sfcSetFilterMode = 53,  // this system's own
  sfcCallback = 54,  // this system's own
};

// A conversion row's target for an effect that is dropped.
constexpr int16_t DroppedEffect = -1;

struct TEffectConversion {
  int16_t Effect;  // target number; DroppedEffect: no effect
  TEffectParameterRule Rule;
};

// MOD/XM file effect 0..49 (XM numbering; 37, 47, 48 and 49 are this system's own) to internal.
constexpr auto MODToInternalEffects = std::to_array<TEffectConversion>({
    {eeArpeggio, eprSpecial},  // mfeArpeggio
    {eePortamentoUp, eprByte},  // mfePortamentoUp
    {eePortamentoDown, eprByte},  // mfePortamentoDown
    {eeTonePortamento, eprByte},  // mfeTonePortamento
    {eeVibrato, eprByte},  // mfeVibrato
    {eeTonePortamentoVolumeSlide, eprUpperWins},  // mfeTonePortamentoVolumeSlide
    {eeVibratoVolumeSlide, eprUpperWins},  // mfeVibratoVolumeSlide
    {eeTremolo, eprByte},  // mfeTremolo
    {eePanning, eprByte},  // mfePanning
    {eeSampleOffset, eprByte},  // mfeSampleOffset
    {eeVolumeSlide, eprUpperWins},  // mfeVolumeSlide
    {eePatternJump, eprByte},  // mfePositionJump
    {eeVolume, eprByte},  // mfeVolume
    {eePatternBreak, eprDecimalRow},  // mfePatternBreak
    {eeExtendedMOD, eprByte},  // mfeExtended
    {eeSpeedTempo, eprSpecial},  // mfeSpeedTempo
    {eeGlobalVolume, eprByte},  // mfeGlobalVolume
    {eeGlobalVolumeSlide, eprUpperWins},  // mfeGlobalVolumeSlide
    {DroppedEffect, eprByte},  // 18
    {DroppedEffect, eprByte},  // 19
    {eeKeyOff, eprByte},  // mfeKeyOff
    {eeSetEnvelopePosition, eprByte},  // mfeSetEnvelopePosition
    {eeChannelVolume, eprByte},  // mfeChannelVolume
    {eeChannelVolumeSlide, eprByte},  // mfeChannelVolumeSlide
    {DroppedEffect, eprByte},  // 24
    {eePanningSlide, eprUpperWins},  // mfePanningSlide
    {DroppedEffect, eprByte},  // 26
    {eeRetrig, eprByte},  // mfeRetrig
    {DroppedEffect, eprByte},  // 28
    {eeTremor, eprByte},  // mfeTremor
    {DroppedEffect, eprByte},  // 30
    {DroppedEffect, eprByte},  // 31
    {eeCallback, eprByte},  // mfeCallback
    {eeFinePortamento, eprByte},  // mfeExtraFinePortamento
    {eePanbrello, eprByte},  // mfePanbrello
    {eeMIDIMacro, eprByte},  // mfeMIDIMacro
    {DroppedEffect, eprByte},  // 36
    {eeMIDIMacroSmooth, eprByte},  // mfeMIDIMacroSmooth
    {DroppedEffect, eprByte},  // 38
    {DroppedEffect, eprByte},  // 39
    {DroppedEffect, eprByte},  // 40
    {DroppedEffect, eprByte},  // 41
    {DroppedEffect, eprByte},  // 42
    {DroppedEffect, eprByte},  // 43
    {DroppedEffect, eprByte},  // 44
    {DroppedEffect, eprByte},  // 45
    {DroppedEffect, eprByte},  // 46
    {eeSelectPlugin, eprByte},  // mfeSelectPlugin
    {eeSetFilterMode, eprByte},  // mfeSetFilterMode
    {eeCallback, eprByte},  // mfeOwnCallback
});
static_assert(MODToInternalEffects.size() == mfeOwnCallback + 1, "one row per MOD/XM file effect");

// Internal 0..61 to MOD/XM (writing). eprSpecial rows are decided in code.
constexpr auto InternalToMODEffects = std::to_array<TEffectConversion>({
    {DroppedEffect, eprByte},  // eeNone
    {mfeSpeedTempo, eprSpecial},  // eeSpeed
    {mfePositionJump, eprByte},  // eePatternJump
    {mfePatternBreak, eprSpecial},  // eePatternBreak
    {mfeVolumeSlide, eprByte},  // eeVolumeSlide
    {mfePortamentoDown, eprSpecial},  // eePortamentoDown
    {mfePortamentoUp, eprSpecial},  // eePortamentoUp
    {mfeTonePortamento, eprByte},  // eeTonePortamento
    {mfeVibrato, eprByte},  // eeVibrato
    {mfeTremor, eprByte},  // eeTremor
    {mfeArpeggio, eprByte},  // eeArpeggio
    {mfeVibratoVolumeSlide, eprByte},  // eeVibratoVolumeSlide
    {mfeTonePortamentoVolumeSlide, eprByte},  // eeTonePortamentoVolumeSlide
    {mfeChannelVolume, eprByte},  // eeChannelVolume
    {mfeChannelVolumeSlide, eprByte},  // eeChannelVolumeSlide
    {mfeSampleOffset, eprByte},  // eeSampleOffset
    {mfePanningSlide, eprByte},  // eePanningSlide
    {mfeRetrig, eprByte},  // eeRetrig
    {mfeTremolo, eprByte},  // eeTremolo
    {mfeExtended, eprSpecial},  // eeExtendedS3M
    {mfeSpeedTempo, eprSpecial},  // eeTempo
    {DroppedEffect, eprByte},  // eeFineVibrato
    {mfeGlobalVolume, eprByte},  // eeGlobalVolume
    {mfeGlobalVolumeSlide, eprByte},  // eeGlobalVolumeSlide
    {mfePanning, eprByte},  // eePanning
    {mfePanbrello, eprByte},  // eePanbrello
    {mfeMIDIMacro, eprByte},  // eeMIDIMacro
    {mfeMIDIMacroSmooth, eprByte},  // eeMIDIMacroSmooth
    {mfeKeyOff, eprByte},  // eeKeyOff
    {mfeSetEnvelopePosition, eprByte},  // eeSetEnvelopePosition
    {mfeSetFilterMode, eprByte},  // eeSetFilterMode
    {mfeCallback, eprByte},  // eeCallback
    {mfeSelectPlugin, eprByte},  // eeSelectPlugin
    {mfeExtraFinePortamento, eprByte},  // eeFinePortamento
    {mfeExtended, eprByte},  // eeExtendedMOD
    {mfeVolume, eprByte},  // eeVolume
    {mfeSpeedTempo, eprByte},  // eeSpeedTempo
    {DroppedEffect, eprByte},  // eeSelectPluginPreset
    {DroppedEffect, eprByte},  // eeSetBPMRowsTicks
    {DroppedEffect, eprByte},  // eeSetRowsPerBeat
    {DroppedEffect, eprByte},  // eeSetTicksPerRow
    {DroppedEffect, eprByte},  // eeExtendedReverse
    {DroppedEffect, eprByte},  // eeGapper
    {DroppedEffect, eprByte},  // eeSetPanningPolarity
    {DroppedEffect, eprByte},  // eeSetFilterCutoffResonance
    {DroppedEffect, eprByte},  // eeSetFilterCutoffGlide
    {DroppedEffect, eprByte},  // eeSetFilterResonanceGlide
    {DroppedEffect, eprByte},  // eeSetFilterGlides
    {DroppedEffect, eprByte},  // eeSetFilterCutoffResonanceGlide
    {DroppedEffect, eprByte},  // eeSetFilterResonanceCutoffGlide
    {DroppedEffect, eprByte},  // eeSetFilterCutoffWithGlide
    {DroppedEffect, eprByte},  // eeSetFilterResonanceWithGlide
    {DroppedEffect, eprByte},  // eeSetFilterCutoffResonanceGlides
    {DroppedEffect, eprByte},  // eeSetFilterGainPositive
    {DroppedEffect, eprByte},  // eeSetFilterGainNegative
    {DroppedEffect, eprByte},  // eeSetOffsetAndDelay
    {DroppedEffect, eprByte},  // eeSendMIDICC
    {DroppedEffect, eprByte},  // eeJumpPoint
    {DroppedEffect, eprByte},  // eeNoteSlideUp
    {DroppedEffect, eprByte},  // eeNoteSlideDown
    {mfeSpeedTempo, eprSpecial},  // eeBPM
    {DroppedEffect, eprByte},  // eeFractionalBPM
});
static_assert(InternalToMODEffects.size() == eeLastGeneral + 1, "one row per effect number, none included");

// S3M/IT file numbers of this system's own commands beyond the letters (the smooth macro apart).
struct TS3MOwnCommand {
  uint16_t File;
  uint16_t Internal;
};
constexpr std::array<TS3MOwnCommand, 5> S3MOwnCommands{{{sfcKeyOff, eeKeyOff},
                                                       {sfcSetEnvelopePosition, eeSetEnvelopePosition},
                                                       {sfcSelectPlugin, eeSelectPlugin},
                                                       {sfcSetFilterMode, eeSetFilterMode},
                                                       {sfcCallback, eeCallback}}};

// Internal 0..61 to S3M/IT (writing): 1..26 are the letters "A".."Z". eprSpecial rows in code.
constexpr auto InternalToS3MEffects = std::to_array<TEffectConversion>({
    {DroppedEffect, eprByte},  // eeNone
    {sfcSpeed, eprByte},  // eeSpeed
    {sfcPositionJump, eprByte},  // eePatternJump
    {sfcPatternBreak, eprSpecial},  // eePatternBreak
    {sfcVolumeSlide, eprByte},  // eeVolumeSlide
    {sfcPortamentoDown, eprSpecial},  // eePortamentoDown
    {sfcPortamentoUp, eprSpecial},  // eePortamentoUp
    {sfcTonePortamento, eprByte},  // eeTonePortamento
    {sfcVibrato, eprByte},  // eeVibrato
    {sfcTremor, eprByte},  // eeTremor
    {sfcArpeggio, eprByte},  // eeArpeggio
    {sfcVibratoVolumeSlide, eprByte},  // eeVibratoVolumeSlide
    {sfcTonePortamentoVolumeSlide, eprByte},  // eeTonePortamentoVolumeSlide
    {sfcChannelVolume, eprByte},  // eeChannelVolume
    {sfcChannelVolumeSlide, eprByte},  // eeChannelVolumeSlide
    {sfcSampleOffset, eprByte},  // eeSampleOffset
    {sfcPanningSlide, eprByte},  // eePanningSlide
    {sfcRetrig, eprByte},  // eeRetrig
    {sfcTremolo, eprByte},  // eeTremolo
    {sfcExtended, eprByte},  // eeExtendedS3M
    {sfcTempo, eprByte},  // eeTempo
    {sfcFineVibrato, eprByte},  // eeFineVibrato
    {sfcGlobalVolume, eprByte},  // eeGlobalVolume
    {sfcGlobalVolumeSlide, eprByte},  // eeGlobalVolumeSlide
    {sfcPanning, eprSpecial},  // eePanning
    {sfcPanbrello, eprByte},  // eePanbrello
    {sfcMIDIMacro, eprByte},  // eeMIDIMacro
    {sfcMIDIMacroSmooth, eprByte},  // eeMIDIMacroSmooth
    {sfcKeyOff, eprByte},  // eeKeyOff
    {sfcSetEnvelopePosition, eprByte},  // eeSetEnvelopePosition
    {sfcSetFilterMode, eprByte},  // eeSetFilterMode
    {sfcCallback, eprByte},  // eeCallback
    {sfcSelectPlugin, eprByte},  // eeSelectPlugin
    {DroppedEffect, eprSpecial},  // eeFinePortamento
    {DroppedEffect, eprSpecial},  // eeExtendedMOD
    {eeVolume, eprSpecial},  // eeVolume
    {DroppedEffect, eprSpecial},  // eeSpeedTempo
    {DroppedEffect, eprByte},  // eeSelectPluginPreset
    {DroppedEffect, eprByte},  // eeSetBPMRowsTicks
    {DroppedEffect, eprByte},  // eeSetRowsPerBeat
    {DroppedEffect, eprByte},  // eeSetTicksPerRow
    {DroppedEffect, eprByte},  // eeExtendedReverse
    {DroppedEffect, eprByte},  // eeGapper
    {DroppedEffect, eprByte},  // eeSetPanningPolarity
    {DroppedEffect, eprByte},  // eeSetFilterCutoffResonance
    {DroppedEffect, eprByte},  // eeSetFilterCutoffGlide
    {DroppedEffect, eprByte},  // eeSetFilterResonanceGlide
    {DroppedEffect, eprByte},  // eeSetFilterGlides
    {DroppedEffect, eprByte},  // eeSetFilterCutoffResonanceGlide
    {DroppedEffect, eprByte},  // eeSetFilterResonanceCutoffGlide
    {DroppedEffect, eprByte},  // eeSetFilterCutoffWithGlide
    {DroppedEffect, eprByte},  // eeSetFilterResonanceWithGlide
    {DroppedEffect, eprByte},  // eeSetFilterCutoffResonanceGlides
    {DroppedEffect, eprByte},  // eeSetFilterGainPositive
    {DroppedEffect, eprByte},  // eeSetFilterGainNegative
    {DroppedEffect, eprByte},  // eeSetOffsetAndDelay
    {DroppedEffect, eprByte},  // eeSendMIDICC
    {DroppedEffect, eprByte},  // eeJumpPoint
    {DroppedEffect, eprByte},  // eeNoteSlideUp
    {DroppedEffect, eprByte},  // eeNoteSlideDown
    {sfcTempo, eprSpecial},  // eeBPM
    {DroppedEffect, eprByte},  // eeFractionalBPM
});
static_assert(InternalToS3MEffects.size() == eeLastGeneral + 1, "one row per effect number, none included");

// One MadTracker 2 pattern command.
struct TMT2Command {
  uint8_t Note = 0;
  uint8_t Instrument = 0;
  uint8_t Volume = 0;
  uint8_t Panning = 0;
  uint8_t Command = 0;
  uint8_t Parameter1 = 0;
  uint8_t Parameter2 = 0;
};

// MadTracker 2 commands that keep their 16-bit parameter.
constexpr std::array<TS3MOwnCommand, 9> MT2PlainCommands{{{0x09, eeSampleOffset},
                                                         {0x0C, eeVolume},
                                                         {0x0F, eeSetBPMRowsTicks},
                                                         {0x1D, eeGapper},
                                                         {0x20, eeSetFilterCutoffResonance},
                                                         {0x24, eeExtendedReverse},
                                                         {0x80, eeVolume},
                                                         {0x9D, eeSetOffsetAndDelay},
                                                         {0xCC, eeSendMIDICC}}};
