// The song's FM chip state: the voice records, how a track finds its chip voice, four-operator
// pairs and rhythm drums, the FM reset at play start and on every reset with the layout of the
// tracks' start instruments, forgetting an instrument that goes away, and the register log that
// the command-line switch "--opl3log=" asks for.

#include "Engine/Playback/EngineTrack.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "KavoUtils/KavoSaveFile.h"

namespace {

// trunc(255 × sin(π × i / 32)): the default shape of the chip-wide vibrato and tremolo.
constexpr std::array<int32_t, 32> OPL3VibratoTremoloTable{0,   24,  49,  74,  97,  120, 141, 161, 180, 197, 212,
                                                          224, 235, 244, 250, 253, 255, 253, 250, 244, 235, 224,
                                                          212, 197, 180, 161, 141, 120, 97,  74,  49,  24};
// Half the triangle length of the shapes 240..255.
constexpr std::array<int32_t, 16> Groessen{16, 16, 16, 16, 32, 32, 32, 32, 64, 64, 64, 64, 128, 128, 128, 128};

}  // namespace

void ClearOPL3ChannelInfo(TEngineOPL3ChannelInfoArray& infos) {
  for (TEngineOPL3ChannelInfo& info : infos) {
    info = TEngineOPL3ChannelInfo{};
    info.Drum = -1;
    info.Track = -1;
  }
}

// Voices 0..2 and 9..11 lead a pair and return themselves; the voice 3 above returns its leader,
// so 13 gives 10. Voices 6..8 and 15..17 give −1.
int32_t OPL3FourOpFirstChannel(int32_t voice) {
  if ((voice >= 0 && voice <= 2) || (voice >= 9 && voice <= 11)) return voice;
  if ((voice >= 3 && voice <= 5) || (voice >= 12 && voice <= 14)) return voice - 3;
  return -1;
}

// Leaders 0..2 take bits 0..2 and 9..11 take bits 3..5, so voice 10 gives 1 << 4 = 16. The second
// voice of a pair gives 0, so a caller holding either half has to go through
// OPL3FourOpFirstChannel first.
int32_t OPL3FourOpBit(int32_t voice) {
  if (voice >= 0 && voice <= 2) return 1 << voice;
  if (voice >= 9 && voice <= 11) return 1 << (voice - 6);
  return 0;
}

// Song tracks pair as neighbours, unlike chip voices, which pair 3 apart. Tracks 0/1, 2/3 and 4/5
// follow mask bits 0..2, and 9/10, 11/12 and 13/14 follow bits 3..5; track 12 tests bit 3 + 3 / 2
// = 4.
bool OPL3FourOpTrack(int32_t track, int32_t mask) {
  if (track >= 0 && track <= 5) return (mask & (1 << (track / 2))) != 0;
  if (track >= 9 && track <= 14) return (mask & (1 << (3 + (track - 9) / 2))) != 0;
  return false;
}

// Flipping the lowest bit swaps the two tracks of a pair. The upper group is first shifted to
// start at 0 because 9 is odd: 9 becomes 0, flips to 1 and returns as 10, where a plain 9 ^ 1
// would give 8.
int32_t OPL3FourOpOtherTrack(int32_t track, int32_t mask) {
  if (!OPL3FourOpTrack(track, mask)) return -1;
  return track <= 5 ? (track ^ 1) : (((track - 9) ^ 1) + 9);
}

// The playing instrument wins over the requested one, and the track's start instrument is the last
// resort. The result can still be null, which the callers here check.
TEngineInstrument* TEngineTrack::OPL3InstrumentOfChannel(const TEngineChannel* channel) const {
  if (channel == nullptr) return nullptr;
  if (channel->Instrument != nullptr) return channel->Instrument;
  if (channel->RequestedInstrument != nullptr) return channel->RequestedInstrument;
  return channel->OPL3DefaultInstrument;
}

// Only song tracks 15..19 are drums, and only in rhythm mode. The pointer comparison rejects a
// channel that carries a drum track's index without being the channel that TrackChannels holds
// there.
int32_t TEngineTrack::OPL3DrumOfTrack(const TEngineChannel* channel) const {
  if (channel == nullptr || !RhythmMode || channel->ChannelKind != 0) return -1;
  const int32_t track = channel->ChannelIndex;
  if (track < 15 || track > 19 || track >= static_cast<int32_t>(TrackChannels.size())) return -1;
  if (TrackChannels[static_cast<size_t>(track)].get() != channel) return -1;
  return track - 15;
}

// The drum track is tested before the instrument, so a drum track has its fixed voice even with no
// instrument. After that a missing or non-FM instrument gives −1, an instrument of voice mode 2
// goes to its own drum's voice, and the rest use the channel's voice or the instrument's.
int32_t TEngineTrack::OPL3VoiceOfChannel(const TEngineChannel* channel) const {
  if (channel == nullptr) return -1;
  const int32_t drum = OPL3DrumOfTrack(channel);
  if (drum >= 0) return OPL3RhythmChannelTable[static_cast<size_t>(drum)];
  const TEngineInstrument* instrument = OPL3InstrumentOfChannel(channel);
  if (instrument == nullptr || !instrument->OPL3Instrument) return -1;
  if (instrument->OPL3VoiceMode == 2)
    return instrument->OPL3RhythmDrum <= 4 ? OPL3RhythmChannelTable[instrument->OPL3RhythmDrum] : -1;
  // The channel's OPL3Voice is stored one higher than the voice, so 0 can mean "not set" and leave
  // the choice to the instrument; 5 stands for voice 4.
  const int32_t voice = channel->OPL3Voice != 0 ? channel->OPL3Voice - 1 : instrument->OPL3VoiceNumber;
  return voice >= 0 && voice < OPL3VoiceCount ? voice : -1;
}

// Builds the output bits of register 0xC0, 0x10 left and 0x20 right. Both are on unless the
// instrument may choose; a panning lock or the AdLib tuning switch takes that choice away. In
// stereo the channel's panning then narrows the result.
uint8_t TEngineTrack::OPL3OutputBits(const TEngineChannel* channel, const TEngineInstrument* instrument) const {
  uint8_t bits = 0x30;
  if (instrument != nullptr && (channel == nullptr || !channel->OPL3PanningLock) && !instrument->OPL3AdlibTuning)
    bits = static_cast<uint8_t>((instrument->OPL3LeftOutput ? 0x10 : 0) | (instrument->OPL3RightOutput ? 0x20 : 0));
  if (channel != nullptr && Stereo) {
    const int32_t p = channel->Panning;
    const uint8_t side = p < 64 ? 0x10 : (p <= 192 ? 0x30 : 0x20);
    // Panning can only remove a side the instrument offers. When the two share none, the panning
    // wins: a left-only instrument (0x10) panned to 200 (0x20) has no common bit and plays right
    // instead of falling silent.
    bits = (bits & side) != 0 ? static_cast<uint8_t>(bits & side) : side;
  }
  return bits;
}

// Register 0xBD holds the drum keys, the rhythm switch and both depth bits together, so it is
// rebuilt whole from the song's state. Writing one part alone would drop held drums or reset the
// depths.
uint8_t TEngineTrack::OPL3RhythmRegister() const {
  uint8_t value = OPL3DrumKeys;
  if (RhythmMode || SixVoiceMode) value |= 0x20;
  if (DeepTremolo) value |= 0x80;
  if (DeepVibrato) value |= 0x40;
  return value;
}

// Bit 0 is the tremolo depth and bit 1 the vibrato depth. Both are stored even without a chip, and
// ProcessOPL3Reset writes them out later.
void TEngineTrack::SetOPL3Depth(int32_t value) {
  DeepTremolo = (value & 1) != 0;
  DeepVibrato = (value & 2) != 0;
  if (OPL3) OPL3->WriteRegister(0xBD, OPL3RhythmRegister());
}

// The answer comes from the chip's attenuation and not from the key, so a released note counts as
// sounding until it has faded to 511.
bool TEngineTrack::OPL3ChannelSounds(const TEngineChannel* channel) const {
  if (channel == nullptr || !channel->IsOPL3Voice || !OPL3) return false;
  const int32_t voice = OPL3VoiceOfChannel(channel);
  if (voice < 0) return false;
  return OPL3ChannelInfos[static_cast<size_t>(voice)].LaidOut &&
         OPL3->GetChannelAttenuation(static_cast<uint32_t>(voice)) < 511;
}

// A missing instrument counts as empty too. Zeroed registers alone are not enough: a closed
// output, a fine tune or voice mode 2 each make the instrument count as filled in.
bool TEngineTrack::OPL3InstrumentIsEmpty(const TEngineChannel* channel) const {
  const TEngineInstrument* instrument = OPL3InstrumentOfChannel(channel);
  if (instrument == nullptr) return true;
  const auto& bytes = instrument->OPL3Data.Registers;
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }) && instrument->OPL3LeftOutput &&
         instrument->OPL3RightOutput && instrument->OPL3FineTune == 0 && instrument->OPL3VoiceMode != 2;
}

int32_t TEngineTrack::OPL3AdlibSlideFloor() const {
  switch (PitchSlideModel) {
    case 1:
    case 2:
      return 342;
    case 3:
    case 4:
      return 0;
    default:
      return 343;
  }
}

// Without the every-fourth-tick option each tick steps. With it, the first tick steps and so do
// those whose distance from the row's tick count is a multiple of 4: on a row of 6 ticks, RowTick
// 6 and 2.
bool TEngineTrack::OPL3VolumeSlideStepsThisTick() const {
  if (!VolumeSlideEveryFourthTick || FirstTick) return true;
  return (std::max(CountOfTicksOnCurrentRow(), 1) - RowTick) % 4 == 0;
}

// A channel with a parent voice obeys the parent's lock; its own is not looked at.
bool TEngineTrack::OPL3VolumeLockedTrack(const TEngineChannel* channel) const {
  if (channel == nullptr) return false;
  const TEngineChannel* own = channel->ParentVoice != nullptr ? channel->ParentVoice : channel;
  return own->OPL3VolumeLock;
}

// The song's records are cleared first, then the chip is reset and given its global registers, and
// the start instruments come last because their layout fills those records and writes over the
// reset values.
void TEngineTrack::ProcessOPL3Reset() {
  if (!OPL3) return;
  ClearOPL3ChannelInfo(OPL3ChannelInfos);
  if (StartInstrumentFromTrack && !StartInstrumentIsLaidOut)
    for (TEngineOPL3ChannelInfo& info : OPL3ChannelInfos) info.Data.Registers[2] = 63;
  OPL3RhythmInfos = TEngineOPL3RhythmInfoArray{};
  OPL3FourOpMask = FourOpMask;
  OPL3DrumKeys = 0;
  OPL3WaitingKeyCount = 0;
  OPL3WaitingWordCount = 0;
  OPL3ChipPlayed = false;
  OPL3->DoReset(static_cast<uint32_t>(MixFrequency));
  const uint8_t release = ChipStartsEmpty ? 0 : 0xFF;
  // Registers 0x80..0x95 hold sustain and release, one per operator of the first bank; 0x8E and
  // 0x8F belong to no operator and are skipped.
  for (uint16_t r = 0x80; r <= 0x8D; ++r) OPL3->WriteRegister(r, release);
  for (uint16_t r = 0x90; r <= 0x95; ++r) OPL3->WriteRegister(r, release);
  // This range covers 0xBD, so the fill has to come before the rhythm register is written below,
  // or it would leave all drum keys and depth bits set.
  if (ChipStartsFull)
    for (uint16_t r = 0x20; r <= 0xFF; ++r) OPL3->WriteRegister(r, 0xFF);
  OPL3->WriteRegister(0x01, 0x20);
  // Bit 0 switches the chip to its OPL3 mode. It goes before 0x104 and the start instruments,
  // since four-operator pairs and the second bank belong to that mode.
  OPL3->WriteRegister(0x105, 0x01);
  OPL3->WriteRegister(0x104, OPL3FourOpMask);
  OPL3->WriteRegister(0x08, static_cast<uint8_t>(NoteSelect * 64));
  OPL3->WriteRegister(0xBD, OPL3RhythmRegister());
  LayoutOPL3StartInstruments();
}

// Puts each track's start instrument on its voice without striking a key, and fills the shadow
// record to match. When two tracks share a voice, the later track's registers and record stand.
void TEngineTrack::LayoutOPL3StartInstruments() {
  if (!StartInstrumentIsLaidOut || !OPL3) return;
  const size_t tracks = std::min(TrackChannels.size(), static_cast<size_t>(std::max(TrackChannelCount, 0)));
  for (size_t t = 0; t < tracks; ++t) {
    TEngineChannel* channel = TrackChannels[t].get();
    if (channel == nullptr) continue;
    const TEngineInstrument* instrument = channel->OPL3DefaultInstrument;
    if (instrument == nullptr || !instrument->OPL3Instrument) continue;
    const int32_t v = OPL3VoiceOfChannel(channel);
    if (v < 0 || v >= OPL3VoiceCount) continue;
    TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(v)];
    const uint16_t bank = OPL3Bank(v);
    // Offset of the voice's first operator, bank included. Voice 10 gives 0x100 + 1 = 0x101, and
    // its channel registers use v % 9 = 1, so its feedback byte goes to 0x1C1.
    const uint16_t o = static_cast<uint16_t>(bank + OPL3OpTable[static_cast<size_t>(v)]);
    const uint8_t bits = OPL3OutputBits(channel, instrument);
    const int32_t d = OPL3DrumOfTrack(channel);
    const auto& data = instrument->OPL3Data;
    const auto& bytes = data.Registers;
    info.Data = data;
    info.ModulatorBase = bytes[2];
    info.CarrierBase = bytes[3];
    info.ModulatorFollows = OPL3ModulatorFollows(*instrument);
    info.OutputBits = bits;
    // Covers melodic voices (−1) and the bass drum (0), which both use two operators; drums 1..4
    // have a single one.
    if (d < 1) {
      static constexpr uint8_t Operators[8] = {0x20, 0x23, 0x40, 0x43, 0x60, 0x63, 0x80, 0x83};
      for (size_t i = 0; i < 8; ++i) OPL3->WriteRegister(static_cast<uint16_t>(o + Operators[i]), bytes[i]);
      OPL3->WriteRegister(static_cast<uint16_t>(o + 0xE0), bytes[8]);
      OPL3->WriteRegister(static_cast<uint16_t>(o + 0xE3), bytes[9]);
      OPL3->WriteRegister(static_cast<uint16_t>(0xC0 + bank + v % 9), static_cast<uint8_t>(bits | (bytes[10] & 15)));
      if (d == 0) {
        info.Drum = 0;
        TEngineOPL3RhythmInfo& rhythm = OPL3RhythmInfos[0];
        rhythm.Data = data;
        rhythm.LevelByte = bytes[2];
        rhythm.OutputBits = bits;
        rhythm.Instrument = instrument->InstrumentNumber;
      }
    } else {
      TEngineOPL3RhythmInfo& rhythm = OPL3RhythmInfos[static_cast<size_t>(d)];
      rhythm.Data = data;
      rhythm.LevelByte = bytes[2];
      rhythm.OutputBits = bits;
      // The snare (drum 1) sits on voice 7 with o = 0x11 and uses the second operator, so its slot
      // is 0x14 and its level register 0x54.
      const uint16_t slot = static_cast<uint16_t>(o + OPL3RhythmOperatorTable[static_cast<size_t>(d)]);
      static constexpr uint8_t Registers[5] = {0x20, 0x40, 0x60, 0x80, 0xE0};
      // The register bytes alternate between first and second operator, so every other byte, 0, 2,
      // 4, 6 and 8, describes the single operator of the drum.
      for (size_t i = 0; i < 5; ++i) OPL3->WriteRegister(static_cast<uint16_t>(slot + Registers[i]), bytes[i * 2]);
      // Voices 7 and 8 each serve two drums but have one 0xC0 register. Only the tom tom and the
      // hi-hat write it, so the snare and the cymbal don't replace it.
      if (d == 2 || d == 4)
        OPL3->WriteRegister(static_cast<uint16_t>(0xC0 + bank + v % 9), static_cast<uint8_t>(bits | (bytes[10] & 15)));
      info.Drum = static_cast<int8_t>(d);
      rhythm.Instrument = instrument->InstrumentNumber;
    }
    info.Instrument = instrument->InstrumentNumber;
    info.LaidOut = true;
    info.ModulatorOffset = 0;
    const uint8_t loudness = static_cast<uint8_t>(FMLevelScaling ? 64 : std::min<int32_t>(instrument->OPL3Volume, 64));
    if (d >= 1)
      OPL3RhythmInfos[static_cast<size_t>(d)].Volume = loudness;
    else
      info.Volume = loudness;
    SetOPL3Volume(v, -2, 0);
  }
}

// Shape 0 loads the default table, 1..239 scale a triangle of 32 entries, and 240..255 choose a
// length and a step. Positions past the length repeat the shape.
void TEngineTrack::SetOPL3VibTremTable(int32_t shape) {
  shape &= 0xFF;
  if (shape == 0) {
    for (size_t i = 0; i < OPL3VibTremTable.size(); ++i) OPL3VibTremTable[i] = OPL3VibratoTremoloTable[i % 32];
    OPL3VibTremLength = 32;
    OPL3VibTremStep = 1;
  } else if (shape < 240) {
    // A triangle rising to 2 × shape over 16 entries, rounded half to even; the step stays.
    for (size_t i = 0; i < OPL3VibTremTable.size(); ++i) {
      const int32_t j = static_cast<int32_t>(i % 32);
      const int32_t distance = j <= 16 ? j : 32 - j;
      // With shape 100 entry 8 is 50 and the peak at entry 16 is 200. A half goes to the even
      // neighbour: shape 1 at distance 8 gives 0.5, stored as 0.
      OPL3VibTremTable[i] = static_cast<int32_t>(std::nearbyint(static_cast<double>(distance * shape) / 16.0));
    }
    OPL3VibTremLength = 32;
  } else {
    // Four groups of four shapes: the group sets the half length, the place within it the step.
    // Shape 246 reads entry 6, so the half length is 32, the step 6 % 4 + 1 = 3 and the length 64.
    const int32_t half = Groessen[static_cast<size_t>(shape - 240)];
    OPL3VibTremStep = (shape - 240) % 4 + 1;
    OPL3VibTremLength = 2 * half;
    for (size_t i = 0; i < OPL3VibTremTable.size(); ++i) {
      const int32_t k = static_cast<int32_t>(i) % (2 * half);
      const int32_t distance = k <= half ? k : 2 * half - k;
      // The −1 keeps the peak at 255: with a half length of 32 the slope is 8, so distance 1 gives
      // 7 and distance 32 gives 256 − 1.
      OPL3VibTremTable[i] = distance == 0 ? 0 : std::max(256 / half * distance - 1, 0);
    }
  }
}

// Number 0 means "no instrument" in the records, so it is never searched for. Only the number is
// wiped; the stored register bytes and the chip stay as they are.
void TEngineTrack::ForgetOPL3Instrument(int32_t number) {
  if (number <= 0) return;
  for (TEngineOPL3ChannelInfo& info : OPL3ChannelInfos)
    if (info.Instrument == number) info.Instrument = 0;
  for (TEngineOPL3RhythmInfo& info : OPL3RhythmInfos)
    if (info.Instrument == number) info.Instrument = 0;
}

// Room is reserved before the hook goes in. The hook holds this track's pointer, so it must be
// taken out with OPL3LogStop before the track goes away.
void TEngineTrack::OPL3LogStart() {
  OPL3LogEntries.reserve(OPL3LogCapacity);
  OPL3LogClear();
  OPL3Logging = true;
  if (OPL3)
    OPL3->SetWriteHook([this](uint16_t chipRegister, uint8_t value) { OPL3LogWriteRegister(chipRegister, value); });
}

// The entries stay, so the log can still be saved after it stops.
void TEngineTrack::OPL3LogStop() {
  OPL3Logging = false;
  if (OPL3) OPL3->SetWriteHook(nullptr);
}

void TEngineTrack::OPL3LogWriteRegister(uint16_t chipRegister, uint8_t value) {
  if (!OPL3Logging || OPL3LogEntries.size() >= OPL3LogCapacity) return;
  OPL3LogEntries.push_back({CurrentOrder, CurrentPattern, CurrentRow, RowTick, MacroSubTickIndex - 1, chipRegister, value});
  OPL3LogCount = static_cast<int32_t>(OPL3LogEntries.size());
}

bool TEngineTrack::OPL3LogSaveToFile(const std::string& fileName) const {
  return SaveFileReplacing(fileName, [this](TKavoStream& file) {
    std::string text = "# KavoTracker OPL3 register log, " + std::to_string(OPL3LogCount) + " writes\n";
    text += "#  ord  pat  row tick  sub  reg val\n";
    for (int32_t i = 0; i < OPL3LogCount && static_cast<size_t>(i) < OPL3LogEntries.size(); ++i) {
      const TEngineOPL3LogEntry& e = OPL3LogEntries[static_cast<size_t>(i)];
      // Five numbers of at most 11 characters and 10 more for the register part make 65, so the
      // line fits.
      char line[96];
      const int length = std::snprintf(line, sizeof(line), "%5d%5d%5d%5d%5d  %04X %02X\n", e.Order, e.Pattern, e.Row,
                                       e.Tick, e.Sub, static_cast<unsigned>(e.Register), static_cast<unsigned>(e.Value));
      text.append(line, static_cast<size_t>(length));
    }
    return file.WriteString(text) == static_cast<int32_t>(text.size());
  });
}
