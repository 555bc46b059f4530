// The loudness of an FM track on every tick and the commands that act on loudness, envelopes and
// keys: the level and output-bit update of the voice, the OPL3 volume slides (on the channel
// volume and, when the volume is the operator level, on the modulator), tremor, the chip-style
// tremolo, the retrigger, the fade-in and the panning of voices that do not sound.

#include <algorithm>

#include "Engine/Playback/EngineTrack.h"

namespace {

// Only notes 1 to 120 can be keyed again; note zero and codes above 120 are turned away, so a
// retrigger on them starts nothing.
bool OPL3VolumeRealNote(int32_t note) { return note >= 1 && note <= 120; }

// A bank holds nine channels, so the remainder picks the channel inside the bank and OPL3Bank adds
// the bank's register offset. Voice 10 with base 0xC0 gives 0xC1 plus the offset of its bank.
uint16_t VoiceRegister(int32_t voice, uint16_t base) {
  return static_cast<uint16_t>(base + OPL3Bank(voice) + voice % 9);
}

// Operator registers do not run in channel order, so the slot comes from a table. The carrier of
// the same voice sits 3 registers higher, which SetOPL3PairCarrier relies on.
uint16_t ModulatorSlot(int32_t voice, uint16_t base) {
  return static_cast<uint16_t>(base + OPL3Bank(voice) + OPL3OpTable[static_cast<size_t>(voice)]);
}

// The engine's final volume (0..1) as a chip loudness 0..64, rounded; anything that is not a
// number between the ends reads as silence or full loudness.
int32_t ChipLoudness(float finalVolume) {
  const double v = static_cast<double>(finalVolume) * 64.0 + 0.5;
  // The test is negated so that NaN, for which every comparison is false, gives 0. Both bounds are
  // checked before the cast because converting a double outside the int32_t range is undefined.
  if (!(v > 0.0)) return 0;
  if (v >= 64.0) return 64;
  return static_cast<int32_t>(v);
}

}  // namespace

// Bit 0 of byte 10 is the connection bit; when it is set, the modulator is heard directly and must
// follow volume changes too. The instrument decides first, then the bytes held for the voice; a
// channel with neither counts as not additive.
bool TEngineTrack::OPL3ChannelAdditive(const TEngineChannel& channel) const {
  if (const TEngineInstrument* instrument = OPL3InstrumentOfChannel(&channel))
    return (instrument->OPL3Data.Registers[10] & 1) != 0;
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  return voice >= 0 && (OPL3ChannelInfos[static_cast<size_t>(voice)].Data.Registers[10] & 1) != 0;
}

void TEngineTrack::ProcessOPL3Volume(TEngineChannel& channel) {
  if (!OPL3 || !PlayBehaviour.GetChipIsPlayed()) return;
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (voice < 0) return;
  TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];
  // When the behaviour asks for a laid out voice, one that is not yet laid out is skipped, unless
  // this row carries a panning cell or panning effect that still has to reach the output bits.
  if (PlayBehaviour.GetChipVolumeNeedsLayout() && !info.LaidOut && channel.CurrentPanningCell == NoCellPanning &&
      channel.CurrentEffectCell != eePanning)
    return;
  const TEngineInstrument* instrument = OPL3InstrumentOfChannel(&channel);
  int32_t drum = OPL3DrumOfTrack(&channel);
  // A track without a drum of its own can still play one through its instrument, but only in voice
  // mode 2 and with a drum number up to 4.
  if (drum < 0 && instrument != nullptr && instrument->OPL3VoiceMode == 2 && instrument->OPL3RhythmDrum <= 4)
    drum = instrument->OPL3RhythmDrum;
  const TEngineChannelOPL3& fm = channel.FM;
  const int32_t loudness = ChipLoudness(channel.FinalVolume);
  // Drum 0 shares this branch with the melodic voices: its loudness goes into the voice record,
  // not the rhythm record, and its output bits are handled by the melodic code at the end as well.
  if (drum <= 0) {
    info.Volume = static_cast<uint8_t>(loudness);
    info.LevelPeak = fm.VolumePeak;
    const auto& bytes = info.Data.Registers;
    // A song whose effects act on the row tick leaves a silent, unchanged voice alone.
    const bool changed = info.CarrierLevel < 63 || info.ModulatorLevel < 63 || info.LevelVolume != info.Volume ||
                         info.LevelModulatorByte != bytes[2] || info.LevelCarrierByte != bytes[3] ||
                         info.LevelOffset != fm.TremoloLevelOffset;
    // Levels are attenuation, so 63 is the quietest and anything below it may be audible. With
    // EffectTiming 0 the levels are set on each call, changed or not.
    if (EffectTiming == 0 || changed) SetOPL3Volume(voice, -2, fm.TremoloLevelOffset);
  } else {
    OPL3RhythmInfos[static_cast<size_t>(drum)].Volume = static_cast<uint8_t>(loudness);
    SetOPL3Volume(voice, drum, 0);
  }
  const int32_t pan = channel.CurrentPanningCell;
  if (pan != NoCellPanning) {
    // A panning cell on the first tick overrides the output bits a macro left behind. fm refers to
    // this same object, so the clearing must come before the bits are chosen below.
    if (FirstTick) channel.FM.MacroOutputBits = 0;
    // Cells 0 to 127 are doubled to the engine's scale, so 64 becomes 128 and 127 becomes 254.
    // Cells from 128 up leave Panning as it is.
    if (pan < 128) channel.Panning = (pan & 127) * 2;
  }
  const uint8_t bits = fm.MacroOutputBits != 0 ? static_cast<uint8_t>(fm.MacroOutputBits & 0x30)
                                               : OPL3OutputBits(&channel, instrument);
  if (drum >= 1) {
    TEngineOPL3RhythmInfo& rhythm = OPL3RhythmInfos[static_cast<size_t>(drum)];
    if (bits == rhythm.OutputBits) return;
    // The rhythm record and the voice record describe the same 0xC0 register here, so both take
    // the new bits; otherwise a later comparison would work from a stale value.
    rhythm.OutputBits = info.OutputBits = bits;
    OPL3->WriteRegister(VoiceRegister(voice, 0xC0), static_cast<uint8_t>(bits | (rhythm.Data.Registers[10] & 15)));
    return;
  }
  if (bits == info.OutputBits) return;
  info.OutputBits = bits;
  // The register also holds feedback and connection in its low four bits, so these are merged back
  // in from byte 10; writing the output bits alone would change the sound.
  OPL3->WriteRegister(VoiceRegister(voice, 0xC0), static_cast<uint8_t>(bits | (info.Data.Registers[10] & 15)));
}

// The high digit slides up and wins over the low digit, which slides down: 0x35 goes up by 3 and
// ignores the 5, 0x05 goes down by 5, and 0 does nothing. A fine slide acts on the first tick
// only.
void TEngineTrack::OPL3VolumeSlide(TEngineChannel& channel, int32_t value, bool fine) {
  if (fine && !FirstTick) return;
  if (value / 16 != 0)
    SlideOPL3Volume(channel, value / 16, true);
  else if ((value & 15) != 0)
    SlideOPL3Volume(channel, value & 15, false);
}

void TEngineTrack::SlideOPL3Volume(TEngineChannel& channel, int32_t amount, bool up) {
  if (amount <= 0) return;
  // Type 0 moves the channel volume, and the modulator if the voice is additive; 1 moves the
  // channel volume alone; 2 moves the modulator alone; 3 moves both. Types 2 and 3 move the
  // modulator whatever the connection is.
  const uint32_t type = channel.OPL3VolumeSlideOperators & 3;
  if (up) {
    // One chip step is 4 units of channel volume. Without a limit the ceiling is 63 * 4 = 252;
    // with a carrier limit of 10 it is 212. The modulator gets the opposite sign because its level
    // is attenuation.
    if (type != 2) channel.Volume = std::min(channel.Volume + 4 * amount, (63 - OPL3SlideLimit(channel, true)) * 4);
    if (type != 1) SlideOPL3ModulatorLevel(channel, -amount, type > 1, OPL3SlideLimit(channel, false));
  } else {
    if (type != 2) channel.Volume = std::max(channel.Volume - 4 * amount, 0);
    if (type != 1) SlideOPL3ModulatorLevel(channel, amount, type > 1, 0);
  }
  channel.NoteStartRamp = true;
}

// The limit is the instrument's own level, 0 to 63, so that a locked voice cannot slide louder
// than it was designed. Without the lock or an instrument it is 0, the loudest level.
int32_t TEngineTrack::OPL3SlideLimit(const TEngineChannel& channel, bool carrier) const {
  if (!channel.OPL3PeakLock) return 0;
  const TEngineInstrument* instrument = OPL3InstrumentOfChannel(&channel);
  if (instrument == nullptr) return 0;
  return instrument->OPL3Data.Registers[carrier ? 3 : 2] & 63;
}

// Only the stored byte changes here. ProcessOPL3Volume later sees that it differs from
// LevelModulatorByte and has the levels set. Drum voices are left alone.
void TEngineTrack::SlideOPL3ModulatorLevel(TEngineChannel& channel, int32_t delta, bool force, int32_t limit) {
  if (delta == 0 || !OPL3 || VolumeModel != 1) return;
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (voice < 0 || OPL3DrumOfTrack(&channel) >= 0) return;
  TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];
  if (info.Drum >= 0) return;
  if (!force) {
    if (!OPL3ChannelAdditive(channel)) return;
    const int32_t first = OPL3FourOpFirstChannel(voice);
    // The second voice of an active four-operator pair follows the slide under the pair volume
    // lock only if the first voice is additive too.
    const bool secondOfPair = first >= 0 && first != voice && (OPL3FourOpMask & OPL3FourOpBit(first)) != 0;
    if (secondOfPair && channel.OPL3PairVolumeLock &&
        (OPL3ChannelInfos[static_cast<size_t>(first)].Data.Registers[10] & 1) == 0)
      return;
  }
  // A level of 5 with delta -8 stops at 0, or at 10 if the limit is 10. The top two bits of the
  // byte are key scaling and stay untouched.
  const int32_t level = std::max(std::clamp(limit, 0, 63), std::min(63, (info.Data.Registers[2] & 63) + delta));
  info.Data.Registers[2] = static_cast<uint8_t>((info.Data.Registers[2] & 0xC0) | std::max(level, 0));
}

// Turns a volume into attenuation, so 40 becomes level 23, and writes it to the chip at once,
// unlike the slide. Only modulators of additive voices that play no drum are changed.
void TEngineTrack::SetOPL3ModulatorFromVolume(TEngineChannel& channel, int32_t volume) {
  if (!OPL3 || VolumeModel != 1 || !channel.IsOPL3Voice) return;
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (voice < 0) return;
  const uint8_t level = static_cast<uint8_t>(std::clamp(63 - volume, 0, 63));
  auto setModulator = [&](int32_t v, bool additive) {
    TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(v)];
    if (info.Drum >= 0 || !additive) return;
    info.Data.Registers[2] = static_cast<uint8_t>((info.Data.Registers[2] & 0xC0) | level);
    OPL3->WriteRegister(ModulatorSlot(v, 0x40), info.Data.Registers[2]);
  };
  const int32_t first = OPL3FourOpFirstChannel(voice);
  if (first >= 0 && (OPL3FourOpMask & OPL3FourOpBit(first)) != 0 && channel.OPL3PairVolumeLock) {
    const bool firstAdditive = (OPL3ChannelInfos[static_cast<size_t>(first)].Data.Registers[10] & 1) != 0;
    // For the channel's own voice the instrument decides on additivity; for the partner there is
    // only its stored byte 10. The second voice, 3 above the first, is touched only if the first
    // is additive.
    setModulator(first, first == voice ? OPL3ChannelAdditive(channel) : firstAdditive);
    if (firstAdditive) {
      const int32_t second = first + 3;
      setModulator(second, second == voice ? OPL3ChannelAdditive(channel)
                                           : (OPL3ChannelInfos[static_cast<size_t>(second)].Data.Registers[10] & 1) != 0);
    }
    return;
  }
  setModulator(voice, OPL3ChannelAdditive(channel));
}

void TEngineTrack::SlideOPL3LevelOffset(const TEngineChannel& channel, int32_t delta) {
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (voice < 0) return;
  TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];
  if ((info.Flags & OPL3InfoNoLevelSlide) != 0) return;
  // Held where the modulator level it gives stays within 0..63, so that a slide past either end
  // and back returns by the steps it took from that end, as the AdLib trackers' players slide
  // their modulator volume.
  const int32_t level = info.Data.Registers[2] & 63;
  // With a level of 20 the offset stays within -43 and 20, which stand for the resulting levels 63
  // and 0.
  info.ModulatorOffset = std::clamp(info.ModulatorOffset + delta, level - 63, level);
}

// Called for the channel on the second voice of an active pair, it sets the loudness of the first
// voice's carrier. Both voices must be laid out, and a first voice that plays a drum is left
// alone.
void TEngineTrack::SetOPL3PairCarrier(const TEngineChannel& channel, int32_t volume) {
  if (!OPL3 || VolumeModel != 1 || !channel.OPL3PairVolumeLock) return;
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  const int32_t first = voice < 0 ? -1 : OPL3FourOpFirstChannel(voice);
  if (first < 0 || first == voice || (OPL3FourOpMask & OPL3FourOpBit(first)) == 0) return;
  TEngineOPL3ChannelInfo& firstInfo = OPL3ChannelInfos[static_cast<size_t>(first)];
  if (!firstInfo.LaidOut || !OPL3ChannelInfos[static_cast<size_t>(voice)].LaidOut || firstInfo.Drum >= 0) return;
  // The new volume has to be in the record before OPL3CarrierRegister is called, since the record
  // is all that function is given. CarrierLevel is then kept in step with the written byte.
  firstInfo.Volume = static_cast<uint8_t>(std::clamp(volume, 0, 64));
  const uint8_t c = OPL3CarrierRegister(firstInfo);
  firstInfo.CarrierLevel = c & 63;
  OPL3->WriteRegister(static_cast<uint16_t>(ModulatorSlot(first, 0x40) + 3), c);  // the carrier, 3 above
}

// Puts the instrument's level bytes back, key scaling bits included, as both the current and the
// base values, which undoes earlier slides on the stored bytes. It writes no register itself.
void TEngineTrack::TakeOPL3LevelsFromInstrument(TEngineChannel& channel) {
  if (!FMLevelsFromInstrument || !channel.IsOPL3Voice) return;
  const TEngineInstrument* instrument = OPL3InstrumentOfChannel(&channel);
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (instrument == nullptr || voice < 0 || OPL3DrumOfTrack(&channel) >= 0) return;
  TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];
  if (info.Drum >= 0) return;
  info.Data.Registers[2] = info.ModulatorBase = instrument->OPL3Data.Registers[2];
  info.Data.Registers[3] = info.CarrierBase = instrument->OPL3Data.Registers[3];
}

void TEngineTrack::OPL3Tremor(TEngineChannel& channel, int32_t value) {
  TEngineChannelOPL3& fm = channel.FM;
  // Counts from 0 up are the sounding phase, negative counts the silent one. With 0x32 the counter
  // goes 1, 2, 3, then -1, -2, then back to 1: three calls with sound and two without. The call
  // that restores the volume counts as the first sounding one.
  if (fm.TremorCounter >= 0) {
    if (value / 16 >= fm.TremorCounter + 1) {
      ++fm.TremorCounter;
    } else {
      // A tremor that no row start asked to save (a song whose effects wait for the second tick)
      // keeps the loudness it silences, so that it can bring it back.
      if (!fm.TremorVolumeSaved) SaveOPL3TremorVolume(channel);
      // 64 steps: a full loudness of 256 (instrument volume 64) falls to 0, not to 4.
      SlideOPL3Volume(channel, 64, false);
      fm.TremorCounter = -1;
    }
  } else if (fm.TremorCounter - 1 < -(value & 15)) {
    RestoreOPL3TremorVolume(channel);
    fm.TremorCounter = 1;
  } else {
    --fm.TremorCounter;
  }
}

// Keeps both values a slide can change, the channel volume and the modulator level, for
// RestoreOPL3TremorVolume. Without a melodic voice the saved level is 0, and the restore skips the
// modulator under the same condition.
void TEngineTrack::SaveOPL3TremorVolume(TEngineChannel& channel) {
  TEngineChannelOPL3& fm = channel.FM;
  fm.TremorVolume = channel.Volume;
  fm.TremorModulatorLevel = 0;
  fm.TremorVolumeSaved = true;
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (voice >= 0 && OPL3ChannelInfos[static_cast<size_t>(voice)].Drum < 0)
    fm.TremorModulatorLevel = OPL3ChannelInfos[static_cast<size_t>(voice)].Data.Registers[2] & 63;
}

void TEngineTrack::RestoreOPL3TremorVolume(TEngineChannel& channel) {
  const TEngineChannelOPL3& fm = channel.FM;
  channel.Volume = fm.TremorVolume;
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (voice >= 0 && OPL3ChannelInfos[static_cast<size_t>(voice)].Drum < 0) {
    auto& level = OPL3ChannelInfos[static_cast<size_t>(voice)].Data.Registers[2];
    level = static_cast<uint8_t>((level & 0xC0) | (fm.TremorModulatorLevel & 63));
  }
  channel.NoteStartRamp = true;
}

void TEngineTrack::ProcessVolumeOPL3Tremolo(int32_t& volume, TEngineChannel& channel) {
  TEngineChannelOPL3& fm = channel.FM;
  // Cleared before the early exits, so that a tremolo that has stopped leaves no offset for
  // ProcessOPL3Volume to apply.
  fm.TremoloLevelOffset = 0;
  if (!fm.TremoloOn || !channel.IsOPL3Voice || !PlayBehaviour.GetChipTremolo()) return;
  const int32_t size = std::clamp(OPL3VibTremLength, 1, static_cast<int32_t>(OPL3VibTremTable.size()));
  if (fm.ExtraFine == 0 || EveryFourthTick) fm.TremoloPhase = (fm.TremoloPhase + fm.TremoloSpeed * OPL3VibTremStep) & 255;
  // The phase runs from 0 to 255 and is wrapped to the table by size - 1, which needs a length
  // that is a power of two. A table value of 128 with depth 6 gives d = 6 chip steps.
  const int32_t d = (OPL3VibTremTable[static_cast<size_t>(fm.TremoloPhase & (size - 1))] * fm.TremoloDepth) >> 7;
  const int32_t before = volume;
  // In slot 0 the direction changes after each pass through the table: with size 32, phases 0 to
  // 31 lower the volume and 32 to 63 raise it. In the other slots only phase 0 lowers it.
  const bool lower = fm.TremoloSlot == 0 ? (fm.TremoloPhase & size) == 0 : fm.TremoloPhase == 0;
  volume = std::clamp(lower ? volume - 4 * d : volume + 4 * d, 0, 252);
  // Measured after the clamp, so the operator offset matches the change that really took place:
  // 100 lowered by d = 3 gives 88 and an offset of -3.
  fm.TremoloLevelOffset = (volume - before) / 4;
}

int32_t TEngineTrack::OPL3ChannelVolume(const TEngineChannel& channel) const {
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (!OPL3 || voice < 0) return 0;
  const auto& bytes = OPL3ChannelInfos[static_cast<size_t>(voice)].Data.Registers;
  int32_t a = bytes[3] & 63;
  // In an additive voice both operators are heard, so their levels are averaged, rounding up: 10
  // and 21 give 16 and a volume of 47. Otherwise the carrier alone counts.
  if ((bytes[10] & 1) != 0) a = ((bytes[2] & 63) + (bytes[3] & 63) + 1) / 2;
  return 63 - a;
}

void TEngineTrack::OPL3RetrigNote(TEngineChannel& channel, int32_t value, bool multi) {
  TEngineChannelOPL3& fm = channel.FM;
  const int32_t interval = multi ? value / 16 : value;
  // The counter must reach the interval before a call fires, so interval 3 counts 1, 2, 3 and the
  // fourth call plays the note.
  if (fm.RetrigCounter < interval) {
    ++fm.RetrigCounter;
    return;
  }
  if (multi) {
    const int32_t change = value & 15;
    const int32_t c = OPL3ChannelVolume(channel);
    // Digits 1 to 5 lower the volume by 1, 2, 4, 8 or 16 steps and 9 to 13 raise it by the same
    // amounts. For c = 30, digit 6 takes off 10 and digit 7 takes off 15. Digits 0 and 8 change
    // nothing.
    if (change >= 1 && change <= 5)
      SlideOPL3Volume(channel, 1 << (change - 1), false);
    else if (change == 6)
      SlideOPL3Volume(channel, c - (2 * c + 1) / 3, false);
    else if (change == 7)
      SlideOPL3Volume(channel, c - (c + 1) / 2, false);
    else if (change >= 9 && change <= 13)
      SlideOPL3Volume(channel, 1 << (change - 9), true);
    else if (change >= 14)
      SlideOPL3Volume(channel, 63, true);
  }
  fm.RetrigCounter = 0;
  const int32_t note = channel.Note;
  if (!OPL3VolumeRealNote(note)) return;
  NewNote(channel, note, false, true);
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (OPL3 && voice >= 0 && OPL3ChannelInfos[static_cast<size_t>(voice)].Drum < 0 && OPL3DrumOfTrack(&channel) < 0) {
    const int32_t first = OPL3FourOpFirstChannel(voice);
    const bool secondOfPair = first >= 0 && first != voice && (OPL3FourOpMask & OPL3FourOpBit(first)) != 0;
    // In an active pair the first voice's key and pitch drive all four operators, so the second
    // voice's registers are written only if it is pitched as well.
    if (!secondOfPair || FourOpSecondVoicePitched) {
      TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];
      // The envelope restarts only when the key bit goes from 0 to 1, so the key is switched off
      // before the write below switches it on. A released note gets its pitch back without the key
      // bit.
      if (!channel.KeyReleased) OPL3->WriteRegister(VoiceRegister(voice, 0xB0), 0);
      OPL3->WriteRegister(VoiceRegister(voice, 0xA0), static_cast<uint8_t>(info.FNumber & 0xFF));
      // F-number 0x244 in block 4 sends 0x44 to 0xA0 and 0x12 to 0xB0, or 0x32 with the key on.
      uint8_t high = static_cast<uint8_t>(info.Block * 4 + ((info.FNumber >> 8) & 3));
      if (!channel.KeyReleased) {
        high |= 0x20;
        info.KeyOn = 1;
      }
      OPL3->WriteRegister(VoiceRegister(voice, 0xB0), high);
    }
  }
  ResetOPL3Macro(channel);
  fm.MacroRestart = true;
}

void TEngineTrack::ApplyOPL3FadeIn(TEngineChannel& channel) {
  // Tracks that play no chip voice keep their loudness.
  if (!OPL3 || OPL3VoiceOfChannel(&channel) < 0) return;
  // The attenuation is twice the row count, held at 63: 10 rows give 20 and a channel volume of
  // 172, and 32 rows or more give silence.
  const int32_t a = 2 * FadeInRows > 62 ? 63 : 2 * std::max(FadeInRows, 0);
  SetOPL3CarrierLevel(channel, a);
  if (const TEngineInstrument* instrument = OPL3InstrumentOfChannel(&channel)) {
    const auto& bytes = instrument->OPL3Data.Registers;
    // The modulator fades only in an additive voice. Elsewhere it shapes the timbre, so it takes
    // the instrument's own level.
    SetOPL3ModulatorLevel(channel, (bytes[10] & 1) != 0 ? a : (bytes[2] & 63));
  }
  channel.Volume = (63 - a) * 4;
}

void TEngineTrack::ProcessOPL3PanningWithoutSound() {
  if (!OPL3 || !PlayBehaviour.GetChipPanningWithoutSound()) return;
  // Both lists are read with the same index, so the shorter one sets the bound.
  const size_t tracks = std::min(TrackChannels.size(), ChannelSettings.size());
  for (size_t t = 0; t < tracks; ++t) {
    TEngineChannel* channel = TrackChannels[t].get();
    if (channel == nullptr || channel->Disabled || channel->CurrentPanningCell == NoCellPanning) continue;
    if (OPL3DrumOfTrack(channel) >= 0) continue;
    int32_t voice = OPL3VoiceOfChannel(channel);
    if (voice >= 0) {
      if (channel->Period != 0) continue;  // it sounds: the per-tick volume writes its panning
    } else {
      // A channel without a voice falls back on the one assigned in its settings. That number
      // counts from 1, so 0 means none and is skipped.
      voice = ChannelSettings[t].OPL3Voice - 1;
      if (voice < 0 || voice >= OPL3VoiceCount) continue;
    }
    if (channel->CurrentPanningCell < 128) channel->Panning = (channel->CurrentPanningCell & 127) * 2;
    TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];
    const uint8_t bits = OPL3OutputBits(channel, OPL3InstrumentOfChannel(channel));
    // As in ProcessOPL3Volume, OutputBits mirrors the register, so an unchanged panning costs no
    // write.
    if (bits == info.OutputBits) continue;
    info.OutputBits = bits;
    OPL3->WriteRegister(VoiceRegister(voice, 0xC0), static_cast<uint8_t>(bits | (info.Data.Registers[10] & 15)));
  }
}
