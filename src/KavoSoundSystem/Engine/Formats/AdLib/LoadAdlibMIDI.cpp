// AdLib MIDI songs: LucasArts ("ADL"), Lucasfilm (the first long word is the file size), Sierra
// (0x84 0x00, instruments in the bank "patch.003" beside the song) and AdLib's own MIDI files (MDI:
// a Standard MIDI File whose instruments and modes come in AdLib's sequencer-specific meta events).
// A copy of the MIDI-to-OPL2 player runs over the tracks; its register writes and the ticks
// between them, with the tempo changes as rate changes, become the register stream. MDI songs
// play the way AdLib's sound driver plays them: channel n is voice n, its own frequency table
// with fine pitch steps, relative voice volumes and the percussive mode.

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "Engine/Formats/MIDI/EngineMIDIFile.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "Engine/Formats/FormatTable.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"

namespace {

// A patch: modulator 0x20, carrier 0x20, modulator 0x40, carrier 0x40, 0x60 pair, 0x80 pair,
// 0xE0 pair, then 0xC0 (the same order as a CMF instrument).
using TMIDPatch = std::array<uint8_t, 11>;

constexpr size_t MIDMinimumSize = 15;
constexpr int64_t SierraBankMaximumSize = 16777215;
constexpr int64_t MIDMaxTicks = 0x4000000;
constexpr int32_t MIDTracks = 16;

constexpr uint8_t ModeDoubledVelocity = 1;  // velocity curve doubled and rooted; carrier loaded at 63
constexpr uint8_t ModeChannelVolume = 4;    // velocity scaled by the channel volume
constexpr uint8_t ModeFixedLevels = 8;      // no level writes on notes; 0xBD cleared on patch loads

constexpr std::array<int32_t, 9> MIDOperators{0, 1, 2, 8, 9, 10, 16, 17, 18};
constexpr std::array<int32_t, 12> MIDFNumbers{363, 385, 408, 432, 458, 485, 514, 544, 577, 611, 647, 686};

constexpr int32_t IntegerSquareRoot(int32_t n) {
  int32_t root = 0;
  while ((root + 1) * (root + 1) <= n) ++root;
  return root;
}

// Entry i: the whole part of the square root of i x 128.
constexpr std::array<uint8_t, 128> MIDVolumeTable = [] {
  std::array<uint8_t, 128> table{};
  for (int32_t i = 0; i < 128; ++i) table[size_t(i)] = uint8_t(IntegerSquareRoot(i * 128));
  return table;
}();

// Sixteen two-operator sounds, one per group of eight General MIDI programs (pianos, chromatic
// percussion, organs, guitars, basses, strings, ensembles, brass, reeds, pipes, synth leads,
// synth pads, synth effects, ethnic, percussive, sound effects).
constexpr std::array<TMIDPatch, 16> MIDFamilyPatches{{
    {33, 33, 143, 12, 242, 242, 69, 118, 0, 0, 8},   {7, 18, 79, 0, 242, 242, 96, 114, 0, 0, 8},
    {226, 225, 30, 0, 255, 255, 6, 7, 1, 0, 0},      {1, 17, 79, 0, 241, 210, 83, 116, 0, 0, 6},
    {33, 33, 23, 5, 146, 162, 136, 118, 0, 0, 10},   {113, 97, 139, 0, 81, 114, 17, 21, 0, 0, 12},
    {49, 33, 22, 0, 113, 129, 174, 158, 0, 0, 12},   {49, 33, 28, 0, 113, 129, 174, 158, 0, 0, 14},
    {49, 33, 73, 0, 83, 114, 17, 20, 0, 0, 12},      {225, 225, 11, 0, 120, 116, 17, 37, 1, 0, 0},
    {33, 33, 22, 0, 241, 241, 19, 26, 1, 1, 10},     {97, 113, 30, 0, 33, 49, 37, 53, 0, 0, 14},
    {17, 1, 163, 0, 146, 116, 71, 53, 0, 0, 8},      {3, 17, 82, 0, 245, 242, 231, 130, 0, 0, 2},
    {1, 1, 143, 15, 225, 225, 80, 80, 0, 0, 0},      {0, 0, 0, 9, 243, 246, 240, 201, 0, 2, 14},
}};

// The built-in bank: programs 0, 1 and 127 as the original driver has them, the others the sound
// of their program group.
constexpr std::array<TMIDPatch, 128> MIDInstruments = [] {
  std::array<TMIDPatch, 128> bank{};
  for (size_t p = 0; p < bank.size(); ++p) bank[p] = MIDFamilyPatches[p / 8];
  bank[0] = {33, 33, 143, 12, 242, 242, 69, 118, 0, 0, 8};
  bank[1] = {49, 33, 75, 9, 242, 242, 84, 86, 0, 0, 8};
  bank[127] = {0, 0, 0, 9, 243, 246, 240, 201, 0, 2, 14};
  return bank;
}();

// One operator of a 28-byte AdLib instrument record: 13 fields of one byte each (modulator at 0,
// carrier at 13), the two waveforms at 26 and 27.
enum EMIDOperatorField : size_t {
  mofKeyScaleLevel, mofMultiplier, mofFeedback, mofAttack, mofSustainLevel, mofSustaining, mofDecay,
  mofRelease, mofTotalLevel, mofTremolo, mofVibrato, mofKeyScaleRate, mofConnection, mofCount
};
using TMIDOperatorFields = std::array<uint8_t, mofCount>;
constexpr size_t MIDRecordWaveformsAt = 26;

TMIDOperatorFields MIDOperatorFieldsAt(const TAdlibReader& r, size_t at) {
  TMIDOperatorFields fields{};
  for (size_t f = 0; f < fields.size(); ++f) fields[f] = r.At(at + f);
  return fields;
}

// A Sierra bank: two blocks of 48 records of 28 bytes from offset 2, 2 bytes apart.
std::array<TMIDPatch, 128> SierraBank(std::span<const uint8_t> bytes) {
  const TAdlibReader r(bytes);
  std::array<TMIDPatch, 128> bank{};
  for (size_t i = 0; i < 96; ++i) {
    const size_t at = 2 + i * 28 + (i >= 48 ? 2 : 0);
    TMIDPatch& patch = bank[i];
    TMIDOperatorFields modulator{};
    for (size_t op = 0; op < 2; ++op) {
      const TMIDOperatorFields o = MIDOperatorFieldsAt(r, at + op * mofCount);
      auto field = [&](size_t f) { return int32_t(o[f]); };
      patch[0 + op] = uint8_t((field(mofTremolo) << 7) + (field(mofVibrato) << 6) + (field(mofSustaining) << 5) +
                              (field(mofKeyScaleRate) << 4) + field(mofMultiplier));
      patch[2 + op] = uint8_t((field(mofKeyScaleLevel) << 6) + field(mofTotalLevel));
      patch[4 + op] = uint8_t((field(mofAttack) << 4) + field(mofDecay));
      patch[6 + op] = uint8_t((field(mofSustainLevel) << 4) + field(mofRelease));
      patch[8 + op] = r.At(at + MIDRecordWaveformsAt + op);
      if (op == 0) modulator = o;
    }
    patch[10] = uint8_t((modulator[mofFeedback] << 1) | (1 - (modulator[mofConnection] & 1)));
  }
  return bank;
}

// --- AdLib's sound driver (MDI songs) ---

// The driver's operator slots 0..17 and their register offsets; a melodic voice v plays on slots
// MDIVoiceSlot(v) (modulator) and MDIVoiceSlot(v) + 3 (carrier).
constexpr int32_t MDISlots = 18;
constexpr int32_t MDISlotOffset(int32_t slot) { return slot / 6 * 8 + slot % 6; }
constexpr int32_t MDIVoiceSlot(int32_t voice) { return voice / 3 * 6 + voice % 3; }
constexpr bool MDIIsModulatorSlot(int32_t slot) { return slot % 6 < 3; }
constexpr int32_t MDISlotVoice(int32_t slot) { return slot / 6 * 3 + slot % 3; }

// The percussive mode's voices (channels): bass drum (both slots of voice 6), snare, tom-tom,
// cymbal and hi-hat (one slot each), their slots and their bits of register 0xBD.
constexpr int32_t MDIBassDrum = 6, MDISnare = 7, MDITom = 8, MDIHiHat = 10;  // the cymbal is 9
constexpr int32_t MDIVoices = MDIHiHat + 1;
constexpr std::array<int32_t, 5> MDIPercussionSlot{12, 16, 14, 17, 13};
constexpr std::array<uint8_t, 5> MDIPercussionBit{0x10, 0x08, 0x04, 0x02, 0x01};
constexpr int32_t MDITomPitch = 24, MDISnarePitch = 31, MDITomToSnare = 7;

// The driver's notes: MIDI key 12 is its note 0 (octave 0, C); notes 0..95.
constexpr int32_t MDIKeyOffset = 12, MDIHighestNote = 95;
constexpr int32_t MDIMaxVolume = 127;

// The driver's fine steps of a semitone (the rows of AdlibDriverFNumbers).
constexpr int32_t MDIPitchSteps = int32_t(AdlibDriverFNumbers.size());

// The driver's operator settings after a reset: the piano on every melodic slot (modulator,
// carrier), and the percussive mode's own sounds (slots as in MDIPercussionSlot: bass drum
// modulator and carrier, snare, tom-tom, cymbal, hi-hat). Fields as in EMIDOperatorField.
constexpr TMIDOperatorFields MDIPianoModulator{1, 1, 3, 15, 5, 0, 1, 3, 15, 0, 0, 0, 1};
constexpr TMIDOperatorFields MDIPianoCarrier{0, 1, 0, 15, 7, 0, 2, 4, 0, 0, 0, 1, 1};
struct TMDIDefaultSlot {
  int32_t Slot;
  TMIDOperatorFields Fields;
};
constexpr std::array<TMDIDefaultSlot, 6> MDIPercussionDefaults{{
    {12, {0, 0, 0, 10, 4, 0, 8, 12, 11, 0, 0, 0, 1}},
    {15, {0, 0, 0, 13, 4, 0, 6, 15, 0, 0, 0, 0, 1}},
    {16, {0, 12, 0, 15, 11, 0, 8, 5, 0, 0, 0, 0, 0}},
    {14, {0, 4, 0, 15, 11, 0, 7, 5, 0, 0, 0, 0, 0}},
    {17, {0, 1, 0, 15, 11, 0, 5, 5, 0, 0, 0, 0, 0}},
    {13, {0, 1, 0, 15, 11, 0, 7, 5, 0, 0, 0, 0, 0}},
}};

// AdLib's sequencer-specific meta events: manufacturer 00 00 3F, a big-endian type, the data.
constexpr std::string_view MDIManufacturer{"\x00\x00\x3F", 3};
constexpr uint16_t MDIInstrumentChange = 1, MDIRhythmMode = 2, MDIPitchBendRange = 3;

struct TMIDTrack {
  bool Enabled = false;
  size_t Start = 0;
  size_t End = 0;
  size_t Position = 0;
  int64_t Wait = 0;
  uint8_t Status = 0;
};

class TMIDPlayer {
public:
  TMIDPlayer(std::span<const uint8_t> file, TEngineOPL3Stream& stream) : File(file), R(file), S(stream) {
    for (auto& c : Channels) c.Patch = Bank[0];
  }

  std::array<TMIDPatch, 128> Bank = MIDInstruments;
  std::array<TMIDTrack, MIDTracks> Tracks{};
  int64_t TicksPerQuarter = 0;
  int64_t Tempo = 500000;
  uint8_t Mode = 0;
  bool Sierra = false;
  bool Driver = false;  // an MDI song: AdLib's sound driver plays it

  struct TChannel {
    bool Enabled = true;
    int32_t Program = 0;
    TMIDPatch Patch{};
    int32_t Volume = 127;
    int32_t NoteShift = -25;
  };
  std::array<TChannel, 16> Channels{};

  void Reset() {
    for (int32_t reg = 0; reg < 256; ++reg) Write(reg, 0);
    if (Driver) {
      // The driver's start: the piano on every voice, melodic mode, waveforms enabled.
      DriverInitSlots();
      DriverRhythmRegister();
      Write(1, 0x20);
      return;
    }
    Write(1, 0x20);
    Write(0xBD, 0xC0);
  }

  // Runs every event that is due; answers the ticks to the next one, or -1 when no track has
  // events left.
  int64_t Update() {
    if (First) {
      First = false;
      for (TMIDTrack& t : Tracks)
        if (t.Enabled) t.Wait = Delta(t);
    }
    for (;;) {
      int64_t smallest = -1;
      for (const TMIDTrack& t : Tracks)
        if (t.Enabled && t.Position < t.End && (smallest < 0 || t.Wait < smallest)) smallest = t.Wait;
      if (smallest < 0) return -1;
      if (smallest > 0) {
        for (TMIDTrack& t : Tracks)
          if (t.Enabled) t.Wait -= smallest;
        return smallest;
      }
      for (TMIDTrack& t : Tracks) {
        if (!t.Enabled || t.Wait != 0 || t.Position >= t.End) continue;
        Event(t);
        t.Wait = t.Position < t.End ? Delta(t) : 0;
      }
    }
  }

private:
  struct TVoice {
    int32_t Channel = -1;
    int32_t Key = 0;
    int64_t Age = 0;
  };

  uint8_t Byte(TMIDTrack& t) { return t.Position < t.End ? R.At(t.Position++) : 0; }
  void Skip(TMIDTrack& t, uint64_t count) { t.Position = size_t(std::min<uint64_t>(t.Position + count, t.End)); }
  uint32_t Number(TMIDTrack& t) {
    uint32_t value = 0;
    while (t.Position < t.End) {
      const uint8_t b = Byte(t);
      value = ((value << 7) | (b & 0x7F)) & 0x0FFFFFFF;
      if ((b & 0x80) == 0) break;
    }
    return value;
  }
  int64_t Delta(TMIDTrack& t) { return Sierra ? Byte(t) : Number(t); }

  void Write(int32_t reg, int32_t value) {
    S.WriteOPL(reg, value);
    Mirror[size_t(reg & 0xFF)] = uint8_t(value);
  }

  void Instrument(int32_t voice, const TMIDPatch& patch) {
    const int32_t op = MIDOperators[size_t(voice)];
    if (Mode & ModeFixedLevels) Write(0xBD, 0);
    Write(0x20 + op, patch[0]);
    Write(0x23 + op, patch[1]);
    if (Mode & ModeDoubledVelocity) {
      Write(0x43 + op, 63);
      Write(0x40 + op, (patch[10] & 1) ? 63 : patch[2]);
    } else {
      Write(0x40 + op, patch[2]);
      Write(0x43 + op, patch[3]);
    }
    Write(0x60 + op, patch[4]);
    Write(0x63 + op, patch[5]);
    Write(0x80 + op, patch[6]);
    Write(0x83 + op, patch[7]);
    Write(0xE0 + op, patch[8]);
    Write(0xE3 + op, patch[9]);
    Write(0xC0 + voice, patch[10]);
  }

  void Volume(int32_t voice, int32_t volume) {
    if (Mode & ModeFixedLevels) return;
    const int32_t op = MIDOperators[size_t(voice)];
    const int32_t level = 63 - volume / 4;
    // An additive voice's modulator sounds too: its level goes first, as in the original driver.
    if (Mirror[size_t(0xC0 + voice)] & 1) Write(0x40 + op, (Mirror[size_t(0x40 + op)] & 0xC0) | level);
    Write(0x43 + op, (Mirror[size_t(0x43 + op)] & 0xC0) | level);
  }

  void PlayNote(int32_t voice, int32_t key, int32_t volume) {
    if (key < 0) return;
    Volume(voice, volume);
    const int32_t fNumber = MIDFNumbers[size_t(key % 12)];
    Write(0xA0 + voice, fNumber & 0xFF);
    Write(0xB0 + voice, (fNumber >> 8) | (((key / 12) & 7) << 2) | 0x20);
  }

  void EndNote(int32_t voice) { Write(0xB0 + voice, Mirror[size_t(0xB0 + voice)] & ~0x20); }

  void ReleaseKey(int32_t channel, int32_t key) {
    for (int32_t v = 0; v < 9; ++v) {
      TVoice& voice = Voices[size_t(v)];
      if (voice.Channel != channel || voice.Key != key) continue;
      EndNote(v);
      voice.Channel = -1;
    }
  }

  void NoteOn(int32_t channel, int32_t key, int32_t velocity) {
    for (TVoice& v : Voices) ++v.Age;
    int32_t chosen = -1;
    for (int32_t v = 0; v < 9; ++v)
      if (Voices[size_t(v)].Channel == -1 && (chosen < 0 || Voices[size_t(v)].Age > Voices[size_t(chosen)].Age))
        chosen = v;
    if (chosen < 0) {
      chosen = 0;
      for (int32_t v = 1; v < 9; ++v)
        if (Voices[size_t(v)].Age > Voices[size_t(chosen)].Age) chosen = v;
      EndNote(chosen);
    }
    if (velocity == 0) return ReleaseKey(channel, key);
    const TChannel& c = Channels[size_t(channel)];
    Instrument(chosen, c.Patch);
    int32_t v = velocity * c.Volume / 128;
    if (Mode & ModeDoubledVelocity) v *= 2;
    v = MIDVolumeTable[size_t(std::min(v, 127))];
    if (Mode & ModeDoubledVelocity) v = int32_t(std::sqrt(double(v)) * 11);
    PlayNote(chosen, key + c.NoteShift, v * 2);
    Voices[size_t(chosen)] = {channel, key, 0};
  }

  // The 26 bytes of an instrument message: two skipped, the channel, one skipped, then eleven
  // values of two nibbles each. Bytes beyond the message's length read as 0.
  void InstrumentMessage(TMIDTrack& t, size_t length) {
    const size_t start = t.Position;
    auto at = [&](size_t k) { return k < length ? R.At(start + k) : uint8_t(0); };
    Mode = ModeDoubledVelocity | ModeChannelVolume;
    TChannel& c = Channels[size_t(at(2) % 16)];
    std::array<int32_t, 11> values{};
    for (size_t k = 0; k < 11; ++k) values[k] = ((at(4 + 2 * k) & 15) << 4) | (at(5 + 2 * k) & 15);
    TMIDPatch& p = c.Patch;
    for (size_t op = 0; op < 2; ++op) {
      const size_t base = op * 5;
      p[0 + op] = uint8_t(values[base]);
      p[2 + op] = uint8_t(255 - (values[base + 1] & 63));
      p[4 + op] = uint8_t(255 - values[base + 2]);
      p[6 + op] = uint8_t(255 - values[base + 3]);
      p[8 + op] = uint8_t(values[base + 4]);
    }
    p[10] = uint8_t(values[10]);
  }

  void Event(TMIDTrack& t) {
    uint8_t status = R.At(t.Position);
    if (status & 0x80) ++t.Position;
    else status = t.Status;
    t.Status = status;
    if (Driver && status < 0xF0) return DriverChannelEvent(t, status);
    const int32_t channel = status & 15;
    switch (status >> 4) {
      case 0x8: {
        const uint8_t key = Byte(t);
        Byte(t);
        ReleaseKey(channel, key);
        return;
      }
      case 0x9: {
        const uint8_t key = Byte(t);
        const uint8_t velocity = Byte(t);
        if (Channels[size_t(channel)].Enabled) NoteOn(channel, key, velocity);
        return;
      }
      case 0xA: case 0xE: Skip(t, 2); return;
      case 0xD: Skip(t, 1); return;
      case 0xB: {
        const uint8_t controller = Byte(t);
        const uint8_t value = Byte(t);
        if (controller == 7) Channels[size_t(channel)].Volume = value;
        return;
      }
      case 0xC: {
        TChannel& c = Channels[size_t(channel)];
        c.Program = Byte(t) % 128;
        c.Patch = Bank[size_t(c.Program)];
        return;
      }
      default: break;
    }
    switch (status) {
      case 0xF0: case 0xF7: {
        const uint32_t length = Number(t);
        if (R.At(t.Position) == 0x7D && R.At(t.Position + 1) == 0x10 && R.At(t.Position + 2) < 16 &&
            t.Position + 2 < t.End)
          InstrumentMessage(t, std::min<size_t>(length, t.End - t.Position));
        Skip(t, length);
        if (t.Position < t.End && R.At(t.Position) == 0xF7) ++t.Position;
        return;
      }
      case 0xF2: Skip(t, 2); return;
      case 0xF3: Skip(t, 1); return;
      case 0xF6: case 0xF8: case 0xFA: case 0xFB: case 0xFC:
        if (Sierra) t.Position = t.End;
        return;
      case 0xFF: {
        const uint8_t type = Byte(t);
        const uint32_t length = Number(t);
        if (type == 0x51) {
          int64_t tempo = 0;
          for (uint32_t k = 0; k < length && t.Position < t.End; ++k) tempo = ((tempo << 8) | Byte(t)) & 0x7FFFFFFF;
          Tempo = tempo;
        } else {
          if (Driver && type == MIDIMetaSequencerSpecific)
            DriverMeta(t.Position, std::min<size_t>(length, t.End - t.Position));
          Skip(t, length);
        }
        return;
      }
      default: return;
    }
  }

  // --- AdLib's sound driver: channel n is voice n (0..8; 0..10 in the percussive mode) ---

  // An operator slot's settings and its volume relative to them (0..127).
  struct TMDISlot {
    TMIDOperatorFields Fields{};
    uint8_t Waveform = 0;
    int32_t RelativeVolume = MDIMaxVolume;
  };
  // A voice's note (the driver's numbering), key state, pitch bend (whole semitones and the
  // step within a semitone) and the last volume given to it (-1: none yet).
  struct TMDIVoice {
    int32_t Note = 0;
    bool KeyOn = false;
    int32_t HalfTones = 0;
    int32_t Step = 0;
    int32_t Volume = -1;
  };

  bool DriverPlays(int32_t voice) const { return voice < (Percussive ? MDIVoices : 9); }
  bool DriverMelodic(int32_t voice) const { return !Percussive || voice < MDIBassDrum; }

  void DriverRhythmRegister() { Write(0xBD, (Percussive ? 0x20 : 0) | PercussionBits); }

  // The slot's level register: its total level scaled by the relative volume (rounded), with
  // its key-scale level.
  void DriverLevel(int32_t slot) {
    const TMDISlot& s = Slots[size_t(slot)];
    const int32_t levelByte = ((s.Fields[mofKeyScaleLevel] & 3) << 6) | (s.Fields[mofTotalLevel] & 63);
    Write(0x40 + MDISlotOffset(slot), AdlibDriverLevel(levelByte, s.RelativeVolume));
  }

  void DriverWriteSlot(int32_t slot) {
    const TMIDOperatorFields& f = Slots[size_t(slot)].Fields;
    const int32_t offset = MDISlotOffset(slot);
    DriverLevel(slot);
    if (MDIIsModulatorSlot(slot))
      Write(0xC0 + MDISlotVoice(slot), ((f[mofFeedback] & 7) << 1) | (f[mofConnection] != 0 ? 0 : 1));
    Write(0x60 + offset, ((f[mofAttack] & 15) << 4) | (f[mofDecay] & 15));
    Write(0x80 + offset, ((f[mofSustainLevel] & 15) << 4) | (f[mofRelease] & 15));
    Write(0x20 + offset, (f[mofTremolo] != 0 ? 0x80 : 0) | (f[mofVibrato] != 0 ? 0x40 : 0) |
                             (f[mofSustaining] != 0 ? 0x20 : 0) | (f[mofKeyScaleRate] != 0 ? 0x10 : 0) |
                             (f[mofMultiplier] & 15));
    Write(0xE0 + offset, Slots[size_t(slot)].Waveform & 3);
  }

  void DriverSetSlot(int32_t slot, const TMIDOperatorFields& fields, uint8_t waveform) {
    Slots[size_t(slot)].Fields = fields;
    Slots[size_t(slot)].Waveform = waveform;
    DriverWriteSlot(slot);
  }

  // Every slot back to the piano, then (in the percussive mode) the drums' own sounds; the
  // relative volumes stay.
  void DriverInitSlots() {
    for (int32_t slot = 0; slot < MDISlots; ++slot)
      DriverSetSlot(slot, MDIIsModulatorSlot(slot) ? MDIPianoModulator : MDIPianoCarrier, 0);
    if (Percussive)
      for (const TMDIDefaultSlot& d : MDIPercussionDefaults) DriverSetSlot(d.Slot, d.Fields, 0);
  }

  void DriverSetMode(bool percussive) {
    if (percussive) {
      for (int32_t v = MDIBassDrum; v <= MDITom; ++v) {
        Write(0xA0 + v, 0);
        Write(0xB0 + v, 0);
      }
      DriverSetFrequency(MDITom, MDITomPitch, false);
      DriverSetFrequency(MDISnare, MDISnarePitch, false);
    }
    Percussive = percussive;
    PercussionBits = 0;
    DriverRhythmRegister();
    DriverInitSlots();
  }

  // Voices 0..8: the note (with the voice's pitch bend) into its frequency registers.
  void DriverSetFrequency(int32_t voice, int32_t note, bool keyOn) {
    TMDIVoice& v = DriverVoices[size_t(voice)];
    v.Note = note;
    const int32_t bent = std::clamp(note + v.HalfTones, 0, MDIHighestNote);
    const int32_t fNumber = AdlibDriverFNumbers[size_t(v.Step)][size_t(bent % 12)];
    Write(0xA0 + voice, fNumber & 0xFF);
    Write(0xB0 + voice, ((fNumber >> 8) & 3) | ((bent / 12) << 2) | (keyOn ? 0x20 : 0));
  }

  void DriverNoteOn(int32_t voice, int32_t key) {
    const int32_t note = std::max(key - MDIKeyOffset, 0);
    if (DriverMelodic(voice)) {
      DriverVoices[size_t(voice)].KeyOn = true;
      DriverSetFrequency(voice, note, true);
      return;
    }
    if (voice == MDIBassDrum) {
      DriverSetFrequency(MDIBassDrum, note, false);
    } else if (voice == MDITom) {
      DriverSetFrequency(MDITom, note, false);
      DriverSetFrequency(MDISnare, note + MDITomToSnare, false);
    }
    PercussionBits |= MDIPercussionBit[size_t(voice - MDIBassDrum)];
    DriverRhythmRegister();
  }

  void DriverNoteOff(int32_t voice) {
    if (DriverMelodic(voice)) {
      TMDIVoice& v = DriverVoices[size_t(voice)];
      v.KeyOn = false;
      DriverSetFrequency(voice, v.Note, false);
      return;
    }
    PercussionBits &= uint8_t(~MDIPercussionBit[size_t(voice - MDIBassDrum)]);
    DriverRhythmRegister();
  }

  // The voice's volume on its carrier (a drum's own slot); an additive voice's modulator keeps
  // its level, as in the reference player.
  void DriverVolume(int32_t voice, int32_t volume) {
    volume = std::min(volume, MDIMaxVolume);
    DriverVoices[size_t(voice)].Volume = volume;
    const int32_t slot = DriverMelodic(voice) || voice == MDIBassDrum ? MDIVoiceSlot(voice) + 3
                                                                      : MDIPercussionSlot[size_t(voice - MDIBassDrum)];
    Slots[size_t(slot)].RelativeVolume = volume;
    DriverLevel(slot);
  }

  // A pitch bend (0..16383, 8192 the middle) over the pitch-bend range: whole semitones and the
  // step within one; melodic voices and the bass drum only.
  void DriverPitch(int32_t voice, int32_t bend) {
    if (!DriverMelodic(voice) && voice != MDIBassDrum) return;
    TMDIVoice& v = DriverVoices[size_t(voice)];
    const int32_t steps = int32_t(int64_t(bend - 8192) * PitchRangeSteps / 8192);
    if (steps < 0) {
      const int32_t below = MDIPitchSteps - 1 - steps;
      v.HalfTones = -(below / MDIPitchSteps);
      const int32_t step = (below - MDIPitchSteps + 1) % MDIPitchSteps;
      v.Step = step != 0 ? MDIPitchSteps - step : 0;
    } else {
      v.HalfTones = steps / MDIPitchSteps;
      v.Step = steps % MDIPitchSteps;
    }
    DriverSetFrequency(voice, v.Note, v.KeyOn);
  }

  // An instrument record (28 bytes) for a voice: both slots of a melodic voice and of the bass
  // drum, the modulator's settings for a drum of one slot.
  void DriverInstrument(int32_t voice, const TAdlibReader& record, size_t at) {
    const TMIDOperatorFields modulator = MIDOperatorFieldsAt(record, at);
    const uint8_t modulatorWave = record.At(at + MIDRecordWaveformsAt);
    if (!DriverMelodic(voice) && voice != MDIBassDrum) {
      DriverSetSlot(MDIPercussionSlot[size_t(voice - MDIBassDrum)], modulator, modulatorWave);
      return;
    }
    const int32_t slot = MDIVoiceSlot(voice);
    DriverSetSlot(slot, modulator, modulatorWave);
    DriverSetSlot(slot + 3, MIDOperatorFieldsAt(record, at + mofCount), record.At(at + MIDRecordWaveformsAt + 1));
  }

  // A sequencer-specific meta event of Length bytes at At: AdLib's instrument change, mode and
  // pitch-bend range; other makers' events are ignored.
  void DriverMeta(size_t at, size_t length) {
    const size_t start = std::min(at, File.size());
    const TAdlibReader data(File.subspan(start, std::min(length, File.size() - start)));
    if (!data.TextAt(0, MDIManufacturer)) return;
    const uint16_t type = data.U16BEAt(3);
    const uint8_t value = data.At(5);
    if (type == MDIInstrumentChange) {
      if (DriverPlays(value)) DriverInstrument(value, data, 6);
    } else if (type == MDIRhythmMode) {
      DriverSetMode(value != 0);
    } else if (type == MDIPitchBendRange) {
      PitchRangeSteps = std::clamp<int32_t>(value, 1, 12) * MDIPitchSteps;
    }
  }

  void DriverChannelEvent(TMIDTrack& t, uint8_t status) {
    const int32_t channel = status & 15;
    const bool plays = DriverPlays(channel);
    switch (status >> 4) {
      case 0x8: {
        Skip(t, 2);
        if (plays) DriverNoteOff(channel);
        return;
      }
      case 0x9: {
        const int32_t key = Byte(t) & 0x7F;
        const int32_t velocity = Byte(t) & 0x7F;
        if (!plays) return;
        if (velocity == 0) return DriverNoteOff(channel);
        // AdLib's player hands the driver a voice's volume only when it changes.
        if (velocity != DriverVoices[size_t(channel)].Volume) DriverVolume(channel, velocity);
        DriverNoteOn(channel, key);
        return;
      }
      case 0xD: {
        const int32_t pressure = Byte(t) & 0x7F;
        if (plays) DriverVolume(channel, pressure);
        return;
      }
      case 0xE: {
        const int32_t low = Byte(t) & 0x7F;
        const int32_t high = Byte(t) & 0x7F;
        if (plays) DriverPitch(channel, low | (high << 7));
        return;
      }
      case 0xC: Skip(t, 1); return;
      default: Skip(t, 2); return;  // key pressure, controllers
    }
  }

  std::span<const uint8_t> File;
  TAdlibReader R;
  TEngineOPL3Stream& S;
  bool First = true;
  std::array<TVoice, 9> Voices{};
  std::array<uint8_t, 256> Mirror{};
  std::array<TMDISlot, MDISlots> Slots{};
  std::array<TMDIVoice, MDIVoices> DriverVoices{};
  bool Percussive = false;
  uint8_t PercussionBits = 0;
  int32_t PitchRangeSteps = MDIPitchSteps;
};

// Records the player's rate from a position on: ticks per second as a reduced fraction.
void AddRate(TEngineOPL3Stream& s, int64_t position, int64_t ticksPerQuarter, int64_t tempo) {
  int64_t numerator = ticksPerQuarter * 1000000;
  int64_t denominator = tempo;
  if (numerator < 1 || denominator < 1) return;
  const int64_t divisor = std::gcd(numerator, denominator);
  numerator /= divisor;
  denominator /= divisor;
  while (numerator > 0x7FFFFFFF || denominator > 0x7FFFFFFF) {
    numerator /= 2;
    denominator /= 2;
  }
  if (numerator < 1 || denominator < 1) return;
  const TEngineOPL3StreamRate rate{int32_t(std::min<int64_t>(position, 0x7FFFFFFF)), int32_t(numerator),
                                   int32_t(denominator)};
  if (!s.Rates.empty() && s.Rates.back().Position == rate.Position) s.Rates.back() = rate;
  else s.Rates.push_back(rate);
}

int32_t RoundedRate(double rate) { return std::max(int32_t(std::nearbyint(rate)), 1); }

// Plays the set-up song through, recording its writes, ticks and rate changes; the stream goes
// to Out when the song played anything.
bool RunMIDPlayer(TMIDPlayer& player, TEngineOPL3Stream& stream, TEngineOPL3Stream& out) {
  if (player.TicksPerQuarter < 1 || player.Tempo < 1) return false;

  player.Reset();
  AddRate(stream, 0, player.TicksPerQuarter, player.Tempo);
  int64_t tempo = player.Tempo;
  while (stream.TotalDelay <= MIDMaxTicks) {
    const int64_t ticks = player.Update();
    if (player.Tempo != tempo) {
      tempo = player.Tempo;
      AddRate(stream, stream.TotalDelay, player.TicksPerQuarter, tempo);
    }
    if (ticks < 0) break;
    stream.AddDelay(ticks);
  }
  if (!stream.Playable()) return false;
  if (stream.Rates.empty()) {
    stream.Rate = RoundedRate(double(player.TicksPerQuarter) * 1e6 / double(player.Tempo));
  } else {
    stream.Rate = RoundedRate(double(stream.Rates[0].Numerator) / stream.Rates[0].Denominator);
    stream.RateNumerator = stream.Rates[0].Numerator;
    stream.RateDenominator = stream.Rates[0].Denominator;
  }
  out = std::move(stream);
  return true;
}

// The first "MTrk" chunk from At on, cut to the file's end, as the player's first track; false when
// there is none.
bool MIDFirstTrack(const TAdlibReader& r, size_t at, TMIDPlayer& player) {
  const size_t size = r.Size();
  while (at + 8 <= size) {
    const uint64_t length = r.U32BEAt(at + 4);
    if (r.TextAt(at, "MTrk")) {
      TMIDTrack& t = player.Tracks[0];
      t.Enabled = true;
      t.Start = t.Position = at + 8;
      t.End = size_t(std::min<uint64_t>(at + 8 + length, size));
      return true;
    }
    at += 8 + size_t(std::min<uint64_t>(length, size));
  }
  return false;
}

// Where a Standard MIDI File's first track chunk starts: after its header chunk, at most at the end.
size_t MDITracksAt(const TMIDIFileHeader& header, size_t fileSize) {
  return size_t(std::min<uint64_t>(8 + uint64_t(header.Length), fileSize));
}

}  // namespace

bool IsAdlibMDI(std::span<const uint8_t> file) {
  const TAdlibReader r(file);
  if (!TMIDIFileHeader::Test(file)) return false;
  TEngineOPL3Stream unused;
  TMIDPlayer player(file, unused);
  if (!MIDFirstTrack(r, MDITracksAt(TMIDIFileHeader::Decode(file), file.size()), player)) return false;
  std::vector<uint8_t> track(file.begin() + std::ptrdiff_t(player.Tracks[0].Start),
                             file.begin() + std::ptrdiff_t(player.Tracks[0].End));
  TMIDITrackReader events(track);
  while (!events.AtEnd()) {
    const TMIDITrackEvent e = events.Next();
    if (e.Status == 0xFF && e.Data[0] == MIDIMetaSequencerSpecific && e.Bytes != nullptr &&
        std::string_view(reinterpret_cast<const char*>(e.Bytes), e.Length).starts_with(MDIManufacturer))
      return true;
    if (e.Status == 0xFF && e.Data[0] == MIDIMetaEndOfTrack) break;
  }
  return false;
}

bool ReadAdlibMDIStream(std::span<const uint8_t> file, TEngineOPL3Stream& out) {
  if (file.size() <= MIDMinimumSize || int64_t(file.size()) > AdlibMaxFileSize) return false;
  const TAdlibReader r(file);
  if (!TMIDIFileHeader::Test(file)) return false;
  TEngineOPL3Stream stream;
  TMIDPlayer player(file, stream);
  player.Driver = true;
  // A time-code division, which AdLib's files do not use, counts as 0 ticks per quarter.
  const TMIDIFileHeader header = TMIDIFileHeader::Decode(file);
  player.TicksPerQuarter = header.TimeCode ? 0 : header.Division;
  if (!MIDFirstTrack(r, MDITracksAt(header, file.size()), player)) return false;
  return RunMIDPlayer(player, stream, out);
}

bool ReadAdlibMIDIStream(std::span<const uint8_t> file, std::span<const uint8_t> sierraBank, TEngineOPL3Stream& out) {
  if (file.size() <= MIDMinimumSize || int64_t(file.size()) > AdlibMaxFileSize) return false;
  const TAdlibReader r(file);
  TEngineOPL3Stream stream;
  TMIDPlayer player(file, stream);
  using AdlibRecords::TAdlibMIDIHeader;
  const TAdlibMIDIHeader header = TAdlibMIDIHeader::Decode(r);
  if (TAdlibMIDIHeader::IsLucasArts(r)) {
    player.Mode = ModeDoubledVelocity | ModeChannelVolume;
    player.TicksPerQuarter = header.LucasArtsTicksPerQuarter;
    MIDFirstTrack(r, 38, player);
  } else if (TAdlibMIDIHeader::IsSierra(r) && sierraBank.size() >= 3) {
    player.Mode = ModeChannelVolume | ModeFixedLevels;
    player.Sierra = true;
    player.TicksPerQuarter = 32;
    player.Bank = SierraBank(sierraBank);
    for (auto& c : player.Channels) c.Patch = player.Bank[0];
    if (header.SierraKind == 0xF0) {
      size_t at = 12;
      for (int32_t t = 0; t < MIDTracks; ++t) {
        ++at;
        TMIDTrack& track = player.Tracks[size_t(t)];
        track.Enabled = true;
        track.Start = track.Position = std::min<size_t>(r.At(at) + r.At(at + 1) * 256 + 4, file.size());
        track.End = file.size();
        at += 4;
        if (r.At(at++) == 0xFF) break;
      }
    } else {
      for (size_t c = 0; c < 16; ++c) {
        TMIDPlayer::TChannel& channel = player.Channels[c];
        channel.Enabled = r.At(TAdlibMIDIHeader::SierraChannelsAt + 2 * c) != 0;
        channel.Program = r.At(TAdlibMIDIHeader::SierraChannelsAt + 2 * c + 1) % 128;
        channel.Patch = player.Bank[size_t(channel.Program)];
        channel.NoteShift = -13;
      }
      TMIDTrack& t = player.Tracks[0];
      t.Enabled = true;
      t.Start = t.Position = 35;
      t.End = file.size();
    }
  } else if (TAdlibMIDIHeader::IsLucasfilm(r, int64_t(file.size()))) {
    player.Mode = ModeDoubledVelocity | ModeChannelVolume;
    player.Tempo = 250000;
    player.TicksPerQuarter = header.LucasfilmTicksPerQuarter;
    for (size_t i = 0; i < 8; ++i) {
      const size_t at = 25 + i * 16;
      TMIDPatch& p = player.Channels[i].Patch;
      p[10] = r.At(at + 2);
      for (size_t op = 0; op < 2; ++op)
        for (size_t k = 0; k < 5; ++k) p[2 * k + op] = r.At(at + 3 + op * 5 + k);
    }
    TMIDTrack& t = player.Tracks[0];
    t.Enabled = true;
    t.Start = t.Position = 152;
    t.End = file.size();
  } else {
    return false;
  }
  return RunMIDPlayer(player, stream, out);
}

bool TEngineTrack::LadeAdlibMIDI(TKavoStream& stream) {
  using AdlibRecords::TAdlibMIDIHeader;
  const auto file = ReadAdlibFile(stream, MIDMinimumSize, [](const TAdlibReader& start, int64_t size) {
    return TAdlibMIDIHeader::IsLucasArts(start) || TAdlibMIDIHeader::IsSierra(start) ||
           TAdlibMIDIHeader::IsLucasfilm(start, size);
  });
  if (!file) return false;
  std::vector<uint8_t> bank;
  const TAdlibReader start(*file);
  if (TAdlibMIDIHeader::IsSierra(start)) {
    const auto [first, second] = SierraBankNames(LoadFileName);
    std::string problem;
    if (auto companion = ReadAdlibCompanion(first, second, 3, SierraBankMaximumSize, &problem))
      bank = std::move(*companion);
    else if (!TAdlibMIDIHeader::IsLucasArts(start))
      return RefuseCompanion("Sierra AdLib MIDI", first, problem);
  }
  TEngineOPL3Stream opl;
  return ReadAdlibMIDIStream(*file, bank, opl) && LadeOPL3RegisterStrom(opl);
}

bool TEngineTrack::LadeAdlibMDI(TKavoStream& stream) {
  const auto file = ReadAdlibFile(stream, MIDMinimumSize, AdlibStartsWith<TMIDIFileHeader::Signature>);
  if (!file) return false;
  // AdLib's files carry its meta events; one named so plays on FM even without them.
  if (!ReaderNamesFile(&TEngineTrack::LadeAdlibMDI, LoadFileName) && !IsAdlibMDI(*file)) return false;
  TEngineOPL3Stream opl;
  return ReadAdlibMDIStream(*file, opl) && LadeOPL3RegisterStrom(opl);
}
