// HERAD songs (Cryo's music driver), plain or packed with HSQ or SQX: up to 21 MIDI-like tracks,
// one per channel, over 40-byte instruments, some of them keymaps of other instruments. A copy of
// the driver's sequencer runs over the whole song once, driven by its 200.299 Hz timer, and its
// register writes become the register stream.

#include <algorithm>
#include <array>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/UnpackHSQ.h"

using EngineTrack::HeradBufferSize;

namespace {

// Turns a song into timed register writes. HERADSong delivers the unpacked bytes,
// THERADPlayer::Prepare checks them and splits them into tracks and instruments, and Play then
// steps all tracks together, recording into the stream it was given. Prepare must have succeeded
// before Play is called. Events change a channel's state and reach the chip through PlayNote,
// ChangeProgram and the macros. IsHERADSong stops after Prepare, while ReadHERADStream plays the
// song and hands the stream on for LadeHERAD to load.
constexpr int64_t HERADMinimumFile = 6;
constexpr int32_t HERADMinimumSong = 52;
// A bound for songs that do not end in time: 4194304 ticks at 200.299 Hz are about 5.8 hours.
constexpr int64_t HERADMaxTicks = 0x400000;
constexpr size_t HERADInstrumentSize = 40;
constexpr int32_t HERADTracks = 21;
constexpr uint16_t HERADVersion1 = 0x32;
constexpr uint16_t HERADExtended = 0x52;
constexpr uint8_t HERADKeymap = 0xFF;

// Register offsets of the nine modulators; each carrier lies 3 higher.
constexpr std::array<int32_t, 9> HERADOperators{0, 1, 2, 8, 9, 10, 16, 17, 18};
constexpr std::array<int32_t, 12> HERADFNumbers{343, 364, 385, 408, 433, 459, 486, 515, 546, 579, 614, 650};
// Entry k is the distance in frequency numbers from the key below up to key k: entry 1 is 364 -
// 343 = 21. The thirteenth entry is for bending up from key 11 into the next octave.
constexpr std::array<int32_t, 13> HERADFineBend{19, 21, 21, 23, 25, 26, 27, 29, 31, 33, 35, 36, 37};
// Fifths of a semitone for coarse bends, the first five for keys 0 to 5 and the others for keys 6
// to 11, where semitones are wider.
constexpr std::array<int32_t, 10> HERADCoarseBend{0, 5, 10, 15, 20, 0, 6, 12, 18, 24};

// Instrument bytes the driver reads.
enum : size_t {
  InsMode = 0, InsModKSL = 2, InsModMul = 3, InsFeedback = 4, InsModAttack = 5, InsModSustain = 6,
  InsModEG = 7, InsModDecay = 8, InsModRelease = 9, InsModOut = 10, InsModAM = 11, InsModVib = 12,
  InsModKSR = 13, InsConnection = 14, InsCarKSL = 15, InsCarMul = 16, InsPanning = 17, InsCarAttack = 18,
  InsCarSustain = 19, InsCarEG = 20, InsCarDecay = 21, InsCarRelease = 22, InsCarOut = 23, InsCarAM = 24,
  InsCarVib = 25, InsCarKSR = 26, InsFeedbackAT = 27, InsModWave = 28, InsCarWave = 29, InsModVelocity = 30,
  InsCarVelocity = 31, InsFeedbackVelocity = 32, InsBendMode = 33, InsTranspose = 34, InsSlideDuration = 35,
  InsSlideStep = 36, InsModAT = 38, InsCarAT = 39,
  // A keymap uses the same 40 bytes differently, which is why these overlap the names above. Its
  // 36 entries fill bytes 4 to 39.
  InsKeymapOffset = 2, InsKeymapFirst = 4,
};

enum class TNoteState { Off, On, Update };

// Counter runs up to Ticks, the wait before the next event. Size leaves out the added zero byte,
// so reaching it means the track has ended.
struct THERADTrack {
  std::vector<uint8_t> Data;  // the track's bytes and one zero byte
  size_t Size = 0;
  size_t Position = 0;
  uint32_t Counter = 0;
  uint32_t Ticks = 0;
};

// Program is the instrument the song selected, possibly a keymap, and PlayProgram the one that
// sounds. Bend is neutral at 64.
struct THERADChannel {
  uint8_t Program = 0;
  uint8_t PlayProgram = 0;
  uint8_t Note = 0;
  uint8_t Bend = 64;
  uint8_t SlideDuration = 0;
  bool KeyOn = false;
};

class THERADPlayer {
public:
  explicit THERADPlayer(TEngineOPL3Stream& out) : Out(out) {}

  // Returns false for anything that is not such a song and so doubles as the format test. It
  // expects a fresh player, since Version2 is set here but not cleared.
  bool Prepare(std::span<const uint8_t> song) {
    const int64_t length = int64_t(song.size());
    const auto word = [&](int64_t at) { return EngineTrack::HeradWordAt(song, at); };
    const uint32_t instrumentOffset = word(0);
    // This word is also the first entry of the track table: the first track's offset tells the
    // versions apart.
    const uint32_t version = word(2);
    if (instrumentOffset > length || (length - instrumentOffset) / int64_t(HERADInstrumentSize) < 1) return false;
    if ((version != HERADVersion1 && version != HERADExtended) || word(50) == 0) return false;
    Extended = version == HERADExtended;
    Speed = int32_t(word(50));
    int32_t count = 0;
    while (count < HERADTracks && word(2 + 2 * count) != 0) ++count;
    if (count == 0) return false;
    Tracks.resize(size_t(count));
    for (int32_t t = 0; t < count; ++t) {
      // Track offsets count from byte 2 of the song. For the smaller version, 0x32 + 2 = 52 is the
      // byte right after the speed word at 50.
      const int64_t start = int64_t(word(2 + 2 * t)) + 2;
      int64_t end = t + 1 < HERADTracks ? int64_t(word(4 + 2 * t)) + 2 : 0;
      // After the last track the table holds 0, or has no further entry, so that track runs up to
      // the instruments.
      if (end <= 2) end = instrumentOffset;
      if (end < start || start + (end - start) > length) return false;
      THERADTrack& track = Tracks[size_t(t)];
      track.Size = size_t(end - start);
      track.Data.assign(song.begin() + start, song.begin() + end);
      track.Data.push_back(0);
    }
    // Bytes after the last whole instrument are ignored.
    const size_t instrumentCount = (size_t(length) - instrumentOffset) / HERADInstrumentSize;
    Instruments.assign(song.begin() + instrumentOffset,
                       song.begin() + instrumentOffset + int64_t(instrumentCount * HERADInstrumentSize));
    for (size_t i = 0; i < instrumentCount; ++i)
      if (Instruments[i * HERADInstrumentSize] == HERADKeymap) Version2 = true;
    return true;
  }

  void Play() {
    // Lets the chip use waveforms other than the sine; without it the waveform registers have no
    // effect on an OPL2.
    Out.WriteOPL(0x01, 0x20);
    Out.WriteOPL(0xBD, 0x00);
    Out.WriteOPL(0x08, 0x40);
    int32_t accumulator = 0;
    while (Out.TotalDelay <= HERADMaxTicks && !Out.Full()) {
      // Speed is the length of a sequencer step in 1/256 timer ticks. At 1024 the accumulator goes
      // to 768, 512, 256 and 0 and falls below zero again on the fourth tick after a step, so
      // steps come every four ticks. The remainder is kept, which makes fractional speeds right on
      // average.
      accumulator -= 256;
      if (accumulator < 0) {
        accumulator += Speed;
        if (!ProcessEvents()) return;
      }
      Out.AddDelay(1);
    }
  }

private:
  size_t InstrumentCount() const { return Instruments.size() / HERADInstrumentSize; }
  uint8_t InstrumentByte(int32_t instrument, size_t index) const {
    if (instrument < 0 || size_t(instrument) >= InstrumentCount()) return 0;
    return Instruments[size_t(instrument) * HERADInstrumentSize + index];
  }
  int32_t InstrumentSigned(int32_t instrument, size_t index) const {
    return int8_t(InstrumentByte(instrument, index));
  }
  bool IsKeymap(int32_t instrument) const { return Version2 && InstrumentByte(instrument, InsMode) == HERADKeymap; }

  // One sequencer step; false once every track has ended.
  bool ProcessEvents() {
    bool ended = true;
    for (size_t t = 0; t < Tracks.size(); ++t) {
      THERADTrack& track = Tracks[t];
      // Comes before the end test, so a note held by a finished track goes on sliding while other
      // tracks still play.
      if (Channels[t].SlideDuration > 0 && Channels[t].KeyOn) MacroSlide(int32_t(t));
      if (track.Position >= track.Size) continue;
      ended = false;
      if (track.Counter == 0) {
        const bool first = track.Position == 0;
        track.Ticks = GetTicks(track);
        // A wait is counted from the step after the previous event, but the first one is read in
        // the very step where counting begins. The extra tick makes up for that: a first wait of 3
        // fires three steps after the start.
        if (first && track.Ticks != 0) ++track.Ticks;
      }
      if (++track.Counter >= track.Ticks) {
        track.Counter = 0;
        while (true) {
          ExecuteCommand(int32_t(t));
          if (track.Position >= track.Size || track.Data[track.Position] != 0) break;
          ++track.Position;  // a zero wait: the next event belongs to this step too
        }
      } else if (track.Ticks >= 0x8000) {
        // A wait this long is taken as the end of the track.
        track.Position = track.Size;
        track.Counter = track.Ticks;
      }
    }
    return !ended;
  }

  static uint8_t Next(THERADTrack& track) {
    // Past the appended zero byte a read gives 0 and stays at the end.
    if (track.Position >= track.Data.size()) return 0;
    return track.Data[track.Position++];
  }

  // Reads a MIDI variable-length number, seven bits a byte with the high bit set on all but the
  // last: 0x81 0x20 is 128 + 32 = 160. The mask keeps a long chain within 31 bits.
  static uint32_t GetTicks(THERADTrack& track) {
    uint32_t value = 0;
    while (track.Position < track.Size) {
      const uint8_t b = track.Data[track.Position++];
      value = ((value << 7) + (b & 0x7F)) & 0x7FFFFFFF;
      if ((b & 0x80) == 0) break;
    }
    return value;
  }

  void ExecuteCommand(int32_t t) {
    THERADTrack& track = Tracks[size_t(t)];
    // The chip has nine voices, or 18 in the extended version; tracks beyond them are ended at
    // their first event.
    if (t >= (Extended ? 18 : 9)) {
      track.Position = track.Size;
      return;
    }
    const uint8_t status = Next(track);
    switch (status & 0xF0) {
      case 0x80: {
        const uint8_t note = Next(track);
        // The first version stores a release velocity, which is read to stay in step with the
        // events but not used.
        if (!Version2) Next(track);
        EventNoteOff(t, note);
        break;
      }
      case 0x90: {
        // Read in a statement of its own, because C++ does not fix the order in which the
        // arguments of a call are evaluated.
        const uint8_t note = Next(track);
        EventNoteOn(t, note, Next(track));
        break;
      }
      case 0xA0:
      case 0xB0:
        // These events are skipped with their two data bytes, without going past the appended
        // zero.
        track.Position = std::min(track.Position + 2, track.Data.size());
        break;
      case 0xC0: EventProgramChange(t, Next(track)); break;
      case 0xD0: EventAfterTouch(t, Next(track)); break;
      case 0xE0: EventPitchBend(t, Next(track)); break;
      // A byte that is no known status ends the track, as the length of what follows is unknown.
      // Repeating a status by leaving it out is therefore not supported.
      default: track.Position = track.Size; break;
    }
  }

  void EventNoteOff(int32_t c, uint8_t note) {
    THERADChannel& channel = Channels[size_t(c)];
    // A release for a note that has since been replaced must not silence the new one.
    if (note != channel.Note || !channel.KeyOn) return;
    channel.KeyOn = false;
    PlayNote(c, note, TNoteState::Off);
  }

  void EventNoteOn(int32_t c, uint8_t note, uint8_t velocity) {
    THERADChannel& channel = Channels[size_t(c)];
    // A voice plays one note at a time, and the old key has to be released before the next can
    // start its envelope again.
    if (channel.KeyOn) {
      channel.KeyOn = false;
      PlayNote(c, channel.Note, TNoteState::Off);
    }
    if (IsKeymap(channel.Program)) {
      // The map covers three octaves. With an offset byte of 12, note 60 gives entry 24, found at
      // byte 28. A note outside them stays silent, though the old one has already been released.
      const int32_t k = int32_t(note) - InstrumentByte(channel.Program, InsKeymapOffset) - 24;
      if (k < 0 || k > 35) return;
      channel.PlayProgram = InstrumentByte(channel.Program, InsKeymapFirst + size_t(k));
      ChangeProgram(c, channel.PlayProgram);
    }
    channel.Note = note;
    channel.KeyOn = true;
    channel.Bend = 64;
    const int32_t i = channel.PlayProgram;
    if (IsKeymap(i)) return;
    PlayNote(c, note, TNoteState::On);
    // The velocity macros overwrite levels that an earlier note may have changed, and a weight of
    // 0 leaves the registers alone.
    if (const int32_t s = InstrumentSigned(i, InsModVelocity); s != 0) MacroModOutput(c, i, s, velocity);
    if (const int32_t s = InstrumentSigned(i, InsCarVelocity); s != 0) MacroCarOutput(c, i, s, velocity);
    if (const int32_t s = InstrumentSigned(i, InsFeedbackVelocity); s != 0) MacroFeedback(c, i, s, velocity);
  }

  void EventProgramChange(int32_t c, uint8_t program) {
    // An unknown program is ignored and the channel keeps its instrument.
    if (program >= InstrumentCount()) return;
    Channels[size_t(c)].Program = Channels[size_t(c)].PlayProgram = program;
    ChangeProgram(c, program);
  }

  void EventAfterTouch(int32_t c, uint8_t value) {
    if (Version2) return;
    const int32_t i = Channels[size_t(c)].PlayProgram;
    if (const int32_t s = InstrumentSigned(i, InsModAT); s != 0) MacroModOutput(c, i, s, value);
    if (const int32_t s = InstrumentSigned(i, InsCarAT); s != 0 && InstrumentByte(i, InsCarVelocity) != 0)
      MacroCarOutput(c, i, s, value);
    if (const int32_t s = InstrumentSigned(i, InsFeedbackAT); s != 0) MacroFeedback(c, i, s, value);
  }

  void EventPitchBend(int32_t c, uint8_t value) {
    THERADChannel& channel = Channels[size_t(c)];
    channel.Bend = value;
    // The value is stored even while no note sounds, but EventNoteOn sets it back to 64, so it
    // acts on the current note alone.
    if (channel.KeyOn) PlayNote(c, channel.Note, TNoteState::Update);
  }

  void MacroSlide(int32_t c) {
    THERADChannel& channel = Channels[size_t(c)];
    if (channel.SlideDuration == 0) return;
    --channel.SlideDuration;
    // The step is signed, so a slide may go either way.
    channel.Bend = uint8_t(channel.Bend + InstrumentSigned(channel.PlayProgram, InsSlideStep));
    if ((channel.Note & 0x7F) != 0) PlayNote(c, channel.Note, TNoteState::Update);
  }

  // Works out octave, key and detune from note, transposing and bend and writes the frequency.
  // Update changes the pitch of a sounding note without touching the slide; Off writes the same
  // pitch with the key bit clear, so the release does not jump.
  void PlayNote(int32_t c, uint8_t note, TNoteState state) {
    THERADChannel& channel = Channels[size_t(c)];
    const int32_t i = channel.PlayProgram;
    if (const uint8_t transpose = InstrumentByte(i, InsTranspose); transpose != 0) {
      const uint8_t d = uint8_t(transpose - 49);
      // In the second version a transpose byte from 49 to 144 names a fixed note: 61 gives d = 12,
      // so every key plays octave 1, key 0. Other values are added with wrap-around, so 0xF4
      // lowers by 12.
      note = Version2 && d < 96 ? uint8_t(d + 24) : uint8_t(note + transpose);
    }
    note = uint8_t(note - 24);
    // A note below 24 has wrapped to a large number by now and is caught here along with those too
    // high.
    if (state != TNoteState::Update && note >= 96) note = 0;
    int32_t octave = note / 12;
    int32_t key = note % 12;
    if (state != TNoteState::Update && InstrumentByte(i, InsSlideDuration) != 0)
      channel.SlideDuration = state == TNoteState::On ? InstrumentByte(i, InsSlideDuration) : 0;
    const bool coarse = (InstrumentByte(i, InsBendMode) & 1) != 0;
    const int32_t bend = channel.Bend;
    int32_t detune = 0;
    if (bend < 64) {
      const int32_t a = 64 - bend;
      // A fine bend has 32 units to a semitone, a coarse one five. Whole semitones move the key
      // and the rest becomes the detune.
      key -= coarse ? a / 5 : a >> 5;
      if (key < 0) {
        key += 12;
        --octave;
      }
      if (octave < 0) octave = key = 0;
      detune = coarse ? -HERADCoarseBend[(key >= 6 ? 5 : 0) + size_t(a % 5)]
                      : -((FineBend(key) * ((a << 3) & 0xFF)) >> 8);
    } else {
      const int32_t a = bend - 64;
      key += coarse ? a / 5 : a >> 5;
      if (key >= 12) {
        key -= 12;
        ++octave;
      }
      // Bend 71 in coarse mode on key 3 is 7 units up: one semitone to key 4 and two fifths, so
      // 433 + 10 = 443. In fine mode bend 80 on key 0 is half a semitone: 21 * 128 / 256 gives 10,
      // so 353.
      detune = coarse ? HERADCoarseBend[(key >= 6 ? 5 : 0) + size_t(a % 5)]
                      : (FineBend(key + 1) * ((a << 3) & 0xFF)) >> 8;
    }
    if (key < 0 || key > 11) key = 0;
    SetFreq(c, octave, HERADFNumbers[size_t(key)] + detune, state != TNoteState::Off);
  }

  // A coarse bend far up can push the key beyond the table; such a key sounds as key 0 anyway.
  static int32_t FineBend(int32_t key) {
    return key >= 0 && size_t(key) < HERADFineBend.size() ? HERADFineBend[size_t(key)] : HERADFineBend[0];
  }

  void SetFreq(int32_t c, int32_t octave, int32_t f, bool on) {
    Out.WriteOPL(0xA0 + c % 9, f & 0xFF);
    // The upper two frequency bits, the octave and the key bit share this register, so each change
    // of pitch has to state again whether the key is down.
    Out.WriteOPL(0xB0 + c % 9, ((f >> 8) & 3) | ((octave & 7) << 2) | (on ? 0x20 : 0));
  }

  uint8_t Panning(int32_t i) const {
    if (!Extended) return 0;
    const uint8_t pan = InstrumentByte(i, InsPanning);
    // Values 1 to 3 map to the chip's two output bits; anything else turns both on, since a voice
    // with neither is silent on an OPL3.
    return pan >= 1 && pan <= 3 ? uint8_t(pan << 4) : 0x30;
  }

  uint8_t Connection(int32_t i) const { return InstrumentByte(i, InsConnection) == 0 ? 1 : 0; }

  // Writes the full instrument, which also undoes earlier level and feedback macros. A keymap has
  // no sound of its own and is passed over.
  void ChangeProgram(int32_t c, int32_t i) {
    if (IsKeymap(i)) return;
    const int32_t op = HERADOperators[size_t(c % 9)];
    const auto b = [&](size_t index) { return int32_t(InstrumentByte(i, index)); };
    const auto character = [&](size_t mul, size_t ksr, size_t eg, size_t vib, size_t am) {
      return (b(mul) & 15) | ((b(ksr) & 1) << 4) | ((b(eg) > 0) << 5) | ((b(vib) & 1) << 6) | ((b(am) & 1) << 7);
    };
    // Eight waveforms exist in OPL3 mode and four otherwise.
    const int32_t waveMask = Extended ? 7 : 3;
    Out.WriteOPL(0x20 + op, character(InsModMul, InsModKSR, InsModEG, InsModVib, InsModAM));
    Out.WriteOPL(0x23 + op, character(InsCarMul, InsCarKSR, InsCarEG, InsCarVib, InsCarAM));
    Out.WriteOPL(0x40 + op, ((b(InsModKSL) << 6) & 0xFF) | (b(InsModOut) & 0x3F));
    Out.WriteOPL(0x43 + op, ((b(InsCarKSL) << 6) & 0xFF) | (b(InsCarOut) & 0x3F));
    Out.WriteOPL(0x60 + op, ((b(InsModAttack) << 4) & 0xFF) | (b(InsModDecay) & 15));
    Out.WriteOPL(0x63 + op, ((b(InsCarAttack) << 4) & 0xFF) | (b(InsCarDecay) & 15));
    Out.WriteOPL(0x80 + op, ((b(InsModSustain) << 4) & 0xFF) | (b(InsModRelease) & 15));
    Out.WriteOPL(0x83 + op, ((b(InsCarSustain) << 4) & 0xFF) | (b(InsCarRelease) & 15));
    Out.WriteOPL(0xC0 + c % 9, ((b(InsFeedback) << 1) & 15) | Connection(i) | Panning(i));
    Out.WriteOPL(0xE0 + op, b(InsModWave) & waveMask);
    Out.WriteOPL(0xE3 + op, b(InsCarWave) & waveMask);
  }

  // An output level raised by a velocity or aftertouch value; s weighs it (-4..4).
  void MacroOutput(int32_t c, int32_t i, int32_t s, int32_t v, int32_t reg, size_t levelByte, size_t kslByte) {
    if (s < -4 || s > 4) return;
    // The result is added attenuation, so a larger x is quieter. A positive weight makes strong
    // values louder: s = 2 with v = 100 gives 28 >> 2 = 7, which on a level of 10 makes 17. A
    // negative weight makes them quieter.
    int32_t x = s < 0 ? v >> (s + 4) : (128 - v) >> (4 - s);
    x = std::min(x, 63);
    x = std::min(x + InstrumentByte(i, levelByte), 63);
    Out.WriteOPL(reg + HERADOperators[size_t(c % 9)], ((InstrumentByte(i, kslByte) << 6) & 0xFF) | (x & 0x3F));
  }
  void MacroModOutput(int32_t c, int32_t i, int32_t s, int32_t v) {
    MacroOutput(c, i, s, v, 0x40, InsModOut, InsModKSL);
  }
  void MacroCarOutput(int32_t c, int32_t i, int32_t s, int32_t v) {
    MacroOutput(c, i, s, v, 0x43, InsCarOut, InsCarKSL);
  }

  void MacroFeedback(int32_t c, int32_t i, int32_t s, int32_t v) {
    if (s < -6 || s > 6) return;
    // Works like the output level, but on a range of 0 to 7: s = 3 with v = 96 gives 32 >> 4 = 2,
    // and a feedback of 3 becomes 5.
    int32_t x = s < 0 ? v >> (s + 7) : (128 - v) >> (7 - s);
    x = std::min(x, 7);
    x = std::min(x + InstrumentByte(i, InsFeedback), 7);
    // The register also holds connection and panning, which have to be written again or they would
    // be lost.
    Out.WriteOPL(0xC0 + c % 9, ((x << 1) & 15) | Connection(i) | Panning(i));
  }

  TEngineOPL3Stream& Out;
  std::vector<THERADTrack> Tracks;
  std::array<THERADChannel, HERADTracks> Channels{};
  std::vector<uint8_t> Instruments;
  int32_t Speed = 1;
  bool Version2 = false;

public:
  bool Extended = false;
};

}  // namespace

namespace {

// The song a HERAD file holds, unpacked from HSQ or SQX where it is packed; empty when it is too
// short, too long or does not unpack.
std::vector<uint8_t> HERADSong(std::span<const uint8_t> file) {
  if (int64_t(file.size()) < HERADMinimumFile || int64_t(file.size()) > HeradBufferSize) return {};
  std::vector<uint8_t> buffer(HeradBufferSize);
  const std::span<uint8_t, HeradBufferSize> unpacked(buffer.data(), HeradBufferSize);
  int32_t length = int32_t(file.size());
  if (EngineTrack::IsHSQ(file))
    length = EngineTrack::DecompressHSQ(file, unpacked);
  else if (EngineTrack::IsSQX(file))
    length = EngineTrack::DecompressSQX(file, unpacked);
  else
    std::copy(file.begin(), file.end(), buffer.begin());
  if (length < HERADMinimumSong || length > HeradBufferSize) return {};
  // The buffer had full size for unpacking; cutting it to the real length is what lets Prepare
  // test offsets against the song's end.
  buffer.resize(size_t(length));
  return buffer;
}

}  // namespace

bool IsHERADSong(std::span<const uint8_t> file) {
  const std::vector<uint8_t> song = HERADSong(file);
  // The player needs a stream to refer to, but Prepare writes nothing into it.
  TEngineOPL3Stream unused;
  THERADPlayer player(unused);
  return !song.empty() && player.Prepare(song);
}

bool ReadHERADStream(std::span<const uint8_t> file, TEngineOPL3Stream& out) {
  const std::vector<uint8_t> song = HERADSong(file);
  if (song.empty()) return false;
  // Recording goes into a local stream, so the caller's is left as it was when anything fails.
  TEngineOPL3Stream stream;
  THERADPlayer player(stream);
  if (!player.Prepare(song)) return false;
  player.Play();
  if (!stream.Playable()) return false;
  // The whole number is only approximate; the fraction 200299 / 1000 gives the exact 200.299 Hz.
  stream.Rate = 200;
  stream.RateNumerator = 200299;
  stream.RateDenominator = 1000;
  stream.MaxInstruments = 500;
  stream.OPL3Mode = player.Extended;
  out = std::move(stream);
  return true;
}

bool TEngineTrack::LadeHERAD(TKavoStream& stream) {
  // The size limit is the one HERADSong applies, tested early so that larger files are turned away
  // before unpacking is tried.
  const auto file = ReadAdlibFile(stream, HERADMinimumFile - 1, [](const TAdlibReader&, int64_t size) { return size <= HeradBufferSize; });
  TEngineOPL3Stream opl;
  return file && ReadHERADStream(*file, opl) && LadeOPL3RegisterStrom(opl);
}
