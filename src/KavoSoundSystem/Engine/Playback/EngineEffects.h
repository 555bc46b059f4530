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
  eeFirstOPL3 = 216,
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
  evcNoteCut = 227,
};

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
constexpr std::array<TEngineEffectInfo, 61> GeneralEffects{{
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
}};

// FM chip commands 216..265, entry n − 216. Commands whose parameter the layouts give but whose
// limit was never fixed get the full range of their layout: 255 for two places, 65535 for four.
// Commands 253 and 254 are written "00xx" and "0000" in the QXT notation, as their compact forms
// say, so that they read as themselves there too.
constexpr std::array<TEngineEffectInfo, 50> OPL3Effects{{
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
}};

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

// --- File effect numbering ---

// How a converter forms the parameter from the file's low byte p.
enum TEffectParameterRule : uint8_t {
  eprByte,         // p
  eprUpperWins,    // p, with the low nibble cleared when the high nibble is set
  eprDecimalRow,   // two decimal digits: x × 10 + y
  eprSpecial,      // decided by the converter's code
};

struct TEffectConversion {
  int16_t Effect;  // target number; −1: no effect (dropped)
  TEffectParameterRule Rule;
};

// MOD/XM file effect 0..49 (XM numbering; 37, 47, 48 and 49 are this system's own) to internal.
constexpr std::array<TEffectConversion, 50> MODToInternalEffects{{
    {eeArpeggio, eprSpecial}, {eePortamentoUp, eprByte}, {eePortamentoDown, eprByte},
    {eeTonePortamento, eprByte}, {eeVibrato, eprByte}, {eeTonePortamentoVolumeSlide, eprUpperWins},
    {eeVibratoVolumeSlide, eprUpperWins}, {eeTremolo, eprByte}, {eePanning, eprByte},
    {eeSampleOffset, eprByte}, {eeVolumeSlide, eprUpperWins}, {eePatternJump, eprByte},
    {eeVolume, eprByte}, {eePatternBreak, eprDecimalRow}, {eeExtendedMOD, eprByte},
    {eeSpeedTempo, eprSpecial}, {eeGlobalVolume, eprByte}, {eeGlobalVolumeSlide, eprUpperWins},
    {-1, eprByte}, {-1, eprByte}, {eeKeyOff, eprByte}, {eeSetEnvelopePosition, eprByte},
    {eeChannelVolume, eprByte}, {eeChannelVolumeSlide, eprByte}, {-1, eprByte},
    {eePanningSlide, eprUpperWins}, {-1, eprByte}, {eeRetrig, eprByte}, {-1, eprByte}, {eeTremor, eprByte},
    {-1, eprByte}, {-1, eprByte}, {eeCallback, eprByte}, {eeFinePortamento, eprByte}, {eePanbrello, eprByte},
    {eeMIDIMacro, eprByte}, {-1, eprByte}, {eeMIDIMacroSmooth, eprByte}, {-1, eprByte}, {-1, eprByte},
    {-1, eprByte}, {-1, eprByte}, {-1, eprByte}, {-1, eprByte}, {-1, eprByte}, {-1, eprByte}, {-1, eprByte},
    {eeSelectPlugin, eprByte}, {eeSetFilterMode, eprByte}, {eeCallback, eprByte},
}};

// Internal 0..61 to MOD/XM (writing). eprSpecial rows are decided in code.
constexpr std::array<TEffectConversion, 62> InternalToMODEffects{{
    {-1, eprByte},       {15, eprSpecial},    {11, eprByte},       {13, eprSpecial},    {10, eprByte},
    {2, eprSpecial},     {1, eprSpecial},     {3, eprByte},        {4, eprByte},        {29, eprByte},
    {0, eprByte},        {6, eprByte},        {5, eprByte},        {22, eprByte},       {23, eprByte},
    {9, eprByte},        {25, eprByte},       {27, eprByte},       {7, eprByte},        {14, eprSpecial},
    {15, eprSpecial},    {-1, eprByte},       {16, eprByte},       {17, eprByte},       {8, eprByte},
    {34, eprByte},       {35, eprByte},       {37, eprByte},       {20, eprByte},       {21, eprByte},
    {48, eprByte},       {32, eprByte},       {47, eprByte},       {33, eprByte},       {14, eprByte},
    {12, eprByte},       {15, eprByte},       {-1, eprByte},       {-1, eprByte},       {-1, eprByte},
    {-1, eprByte},       {-1, eprByte},       {-1, eprByte},       {-1, eprByte},       {-1, eprByte},
    {-1, eprByte},       {-1, eprByte},       {-1, eprByte},       {-1, eprByte},       {-1, eprByte},
    {-1, eprByte},       {-1, eprByte},       {-1, eprByte},       {-1, eprByte},       {-1, eprByte},
    {-1, eprByte},       {-1, eprByte},       {-1, eprByte},       {-1, eprByte},       {-1, eprByte},
    {15, eprSpecial},    {-1, eprByte},
}};

// S3M/IT file numbers of this system's own commands beyond the letters, and the smooth macro.
constexpr uint16_t S3MSmoothMacro = 28;
struct TS3MOwnCommand {
  uint16_t File;
  uint16_t Internal;
};
constexpr std::array<TS3MOwnCommand, 5> S3MOwnCommands{{
    {50, eeKeyOff}, {51, eeSetEnvelopePosition}, {52, eeSelectPlugin}, {53, eeSetFilterMode}, {54, eeCallback}}};

// Internal 0..61 to S3M/IT (writing): 1..26 are the letters "A".."Z". eprSpecial rows in code.
constexpr std::array<TEffectConversion, 62> InternalToS3MEffects{{
    {-1, eprByte},     {1, eprByte},      {2, eprByte},      {3, eprSpecial},   {4, eprByte},
    {5, eprSpecial},   {6, eprSpecial},   {7, eprByte},      {8, eprByte},      {9, eprByte},
    {10, eprByte},     {11, eprByte},     {12, eprByte},     {13, eprByte},     {14, eprByte},
    {15, eprByte},     {16, eprByte},     {17, eprByte},     {18, eprByte},     {19, eprByte},
    {20, eprByte},     {21, eprByte},     {22, eprByte},     {23, eprByte},     {24, eprSpecial},
    {25, eprByte},     {26, eprByte},     {28, eprByte},     {50, eprByte},     {51, eprByte},
    {53, eprByte},     {54, eprByte},     {52, eprByte},     {-1, eprSpecial},  {-1, eprSpecial},
    {35, eprSpecial},  {-1, eprSpecial},  {-1, eprByte},     {-1, eprByte},     {-1, eprByte},
    {-1, eprByte},     {-1, eprByte},     {-1, eprByte},     {-1, eprByte},     {-1, eprByte},
    {-1, eprByte},     {-1, eprByte},     {-1, eprByte},     {-1, eprByte},     {-1, eprByte},
    {-1, eprByte},     {-1, eprByte},     {-1, eprByte},     {-1, eprByte},     {-1, eprByte},
    {-1, eprByte},     {-1, eprByte},     {-1, eprByte},     {-1, eprByte},     {-1, eprByte},
    {20, eprSpecial},  {-1, eprByte},
}};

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
