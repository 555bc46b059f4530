// The FM driver's arithmetic from song values to chip registers: operator levels from a voice's
// loudness under the song's volume model, single operator parameters for the OPL3 effects, block
// and F-number words from notes, slides of such words within an F-number window, and periods in
// millihertz.

#include <algorithm>
#include <cmath>

#include "Engine/Playback/EngineTrack.h"

// Levels are attenuations: 0 is loudest and 63 is silent. The loudness, 63 minus the level, is
// scaled by global / 63 and rounded to the nearest step. Level 20 under global 32 gives (32 * 43 +
// 31) / 63 = 22, so the result is 41. A global of 63 or more changes nothing; 0 or less gives 63.
int32_t OPL3GlobalLevel(int32_t level, int32_t global) {
  if (global >= 63) return level;
  return std::clamp(63 - ((std::max(global, 0) * (63 - level) + 31) / 63), 0, 63);
}

// The low six bits of levelByte are the voice's own level, and the top two, the key-scale bits,
// pass through unchanged. Each model must therefore leave level within 0 to 63. The global volume
// takes effect in models 1 and 4 alone.
uint8_t OPL3LevelRegister(int32_t levelByte, int32_t volume, int32_t model, bool scaling, int32_t base,
                          int32_t global, bool cutsDown, bool peak, bool shifts) {
  const int32_t t = levelByte & 63;
  int32_t v = volume;
  int32_t level;
  switch (model) {
    case 1:
      if (scaling) {
        // A negative base means there is no separate base level, so the level in levelByte is
        // scaled instead.
        const int32_t b = base < 0 ? t : (base & 63);
        v = std::clamp(v, 0, shifts ? 64 : 63);
        const int32_t m = v * (63 - b);
        // The three variants differ in rounding. With v = 30 and b = 10 the product is 1590: the
        // shift gives level 39, the round-up division 37 and the nearest division 38. The shift
        // needs v up to 64 to reach b exactly; the divisions reach it at 63.
        if (shifts)
          level = 63 - (m >> 6);
        else if (cutsDown)
          level = 63 - ((m + 62) / 63);
        else
          level = 63 - ((m + 31) / 63);
      } else {
        // Without scaling the loudness replaces the voice's own level. v is not clamped here and
        // may be out of range, so the clamp on the next step is what keeps it out of the key-scale
        // bits.
        level = 63 - v;
      }
      level = OPL3GlobalLevel(std::clamp(level, 0, 63), global);
      break;
    case 4:
      v = std::clamp(v, 0, 63);
      // This averages the voice's level with the attenuation from the loudness. Level 20 gives 10
      // at loudness 63 and 41 at loudness 0, so zero loudness does not by itself mean silence.
      level = OPL3GlobalLevel(std::clamp((t + 63 - v) >> 1, 0, 63), global);
      break;
    case 3:
      v = std::clamp(v, 0, 64);
      // Full loudness needs its own case: without peak, the formula at 64 would give 18 for a
      // level of 20. At loudness 32 that voice gets 62 - 22 = 40, or 42 with peak.
      level = v == 64 ? t : std::clamp((peak ? 64 : 62) - ((v * (64 - t)) >> 6), 0, 63);
      break;
    case 2:
      v = std::clamp(v, 0, 64);
      level = std::clamp(63 - ((v * (63 - t)) >> 6), 0, 63);
      break;
    default:
      // A loudness below 0 is silence like 0; unclamped it would reach into the key-scale bits.
      v = std::max(v, 0);
      // The v + 1 makes 63 the full loudness, as 64 / 64, while 0 still yields level 63 because
      // (63 - t) >> 6 is 0.
      level = v >= 63 ? t : 63 - (((v + 1) * (63 - t)) >> 6);
      break;
  }
  return static_cast<uint8_t>((levelByte & 0xC0) | level);
}

uint8_t TEngineTrack::OPL3CarrierRegister(const TEngineOPL3ChannelInfo& info) const {
  return OPL3LevelRegister(info.Data.Registers[3], info.Volume, VolumeModel, FMLevelScaling, info.CarrierBase,
                           FMGlobalVolume, LevelScalingCutsDown, info.LevelPeak, LevelScalingShifts);
}

// Recomputes and writes the level registers of a voice from its stored loudness. A drum of -2
// means the voice's own Drum value; 1 to 4 select a rhythm part with a single operator. The offset
// matters to the modulator under model 1 alone.
void TEngineTrack::SetOPL3Volume(int32_t voice, int32_t drum, int32_t offset) {
  if (!OPL3 || voice < 0 || voice >= OPL3VoiceCount) return;
  // A four-operator pair with one loudness hands the second voice's loudness to the first voice
  // and computes that one too; the loop stands for that single step of recursion.
  for (int32_t step = 0; step < 2 && voice >= 0; ++step) {
    TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];
    info.Volume = std::min<uint8_t>(info.Volume, 64);
    if (drum == -2) drum = info.Drum;
    const uint16_t o = static_cast<uint16_t>(OPL3Bank(voice) + OPL3OpTable[static_cast<size_t>(voice)]);
    // A rhythm part has its own loudness and voice data, and one level register to write, so the
    // carrier and modulator steps below do not apply.
    if (drum >= 1 && drum <= 4) {
      TEngineOPL3RhythmInfo& rhythm = OPL3RhythmInfos[static_cast<size_t>(drum)];
      rhythm.Volume = std::min<uint8_t>(rhythm.Volume, 64);
      OPL3->WriteRegister(static_cast<uint16_t>(o + OPL3RhythmOperatorTable[static_cast<size_t>(drum)] + 0x40),
                          OPL3LevelRegister(rhythm.Data.Registers[2], rhythm.Volume, VolumeModel, FMLevelScaling,
                                            rhythm.LevelByte, FMGlobalVolume, LevelScalingCutsDown, false,
                                            LevelScalingShifts));
      return;
    }
    auto& bytes = info.Data.Registers;
    const uint8_t c = OPL3CarrierRegister(info);
    // The computed level is kept together with the inputs it came from, even when the carrier
    // write below is skipped.
    info.CarrierLevel = c & 63;
    info.LevelVolume = info.Volume;
    info.LevelModulatorByte = bytes[2];
    info.LevelCarrierByte = bytes[3];
    info.LevelOffset = offset;
    const int32_t first = OPL3FourOpFirstChannel(voice);
    const bool pairOn = first >= 0 && (OPL3FourOpMask & OPL3FourOpBit(first)) != 0;
    // When one loudness governs an active pair, the first voice's carrier register is left alone
    // here; its modulator may still be written below.
    if (!(FourOpOneVolume && pairOn && first == voice)) OPL3->WriteRegister(static_cast<uint16_t>(o + 0x43), c);
    const bool connection = (bytes[10] & 1) != 0;
    // With the connection bit set, both operators are heard directly, so the modulator has to
    // follow the loudness too. Otherwise it does so when one of the two flags asks for it.
    if (connection || info.ModulatorFollows || VolumeReachesModulator) {
      uint8_t m;
      if (VolumeModel == 1) {
        const int32_t g = bytes[2];
        int32_t l;
        int32_t base;
        if (ModulatorScaledLikeCarrier) {
          l = offset + info.Volume;
          base = g;
        } else {
          // Here the loudness comes from the modulator's own level rather than the voice's volume:
          // a level of 20 with offset 0 gives 43, which without scaling turns back into level 20.
          l = offset - (g & 63) + 63;
          base = info.ModulatorBase;
        }
        if (VolumeReachesModulator && !connection) l += info.ModulatorOffset;
        m = OPL3LevelRegister(g, l, 1, FMLevelScaling, base, FMGlobalVolume, LevelScalingCutsDown, false,
                              LevelScalingShifts);
      } else {
        // The global value of 63 keeps the global volume out of the modulator, even under model 4,
        // where the carrier does get it.
        m = OPL3LevelRegister(bytes[2], info.Volume, VolumeModel, false, -1, 63, false, info.LevelPeak, false);
      }
      info.ModulatorLevel = m & 63;
      OPL3->WriteRegister(static_cast<uint16_t>(o + 0x40), m);
    } else {
      info.ModulatorLevel = bytes[2] & 63;
    }
    // Continues for the second voice of an active pair alone. On the next pass voice equals first,
    // so the function returns here and cannot loop back.
    if (!(FourOpOneVolume && pairOn && first != voice)) return;
    TEngineOPL3ChannelInfo& firstInfo = OPL3ChannelInfos[static_cast<size_t>(first)];
    if (firstInfo.Drum >= 0) return;
    firstInfo.Volume = info.Volume;
    voice = first;
    drum = -2;
  }
}

// Sets the modulator level directly, bypassing the volume model. For rhythm parts 1 to 4 the level
// becomes a loudness instead: level 20 gives 43, and 172 on the channel's scale, which is four
// times as fine.
void TEngineTrack::SetOPL3ModulatorLevel(TEngineChannel& channel, int32_t level) {
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (!OPL3 || voice < 0) return;
  level = std::clamp(level, 0, 63);
  TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];
  if (info.Drum >= 1 && info.Drum <= 4) {
    channel.Volume = (63 - level) * 4;
    OPL3RhythmInfos[static_cast<size_t>(info.Drum)].Volume = static_cast<uint8_t>(63 - level);
    SetOPL3Volume(voice, info.Drum, 0);
    return;
  }
  auto& bytes = info.Data.Registers;
  bytes[2] = static_cast<uint8_t>((bytes[2] & 0xC0) | level);
  // Clearing the offset keeps a later SetOPL3Volume from adding an old one on top of the new
  // level.
  if (VolumeReachesModulator) info.ModulatorOffset = 0;
  OPL3->WriteRegister(static_cast<uint16_t>(OPL3Bank(voice) + OPL3OpTable[static_cast<size_t>(voice)] + 0x40),
                      bytes[2]);
}

void TEngineTrack::SetOPL3CarrierLevel(TEngineChannel& channel, int32_t level) {
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (!OPL3 || voice < 0) return;
  level = std::clamp(level, 0, 63);
  TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];
  auto& bytes = info.Data.Registers;
  bytes[3] = static_cast<uint8_t>((bytes[3] & 0xC0) | level);
  // Under model 1 without scaling the register is derived from the loudness and ignores the stored
  // level, so the loudness must change as well or the new level would have no effect.
  if (VolumeModel == 1 && info.Drum <= 0) {
    channel.Volume = (63 - level) * 4;
    info.Volume = static_cast<uint8_t>(63 - level);
  }
  SetOPL3Volume(voice, -2, 0);
}

// Splits an effect byte: the high nibble picks the kind, the low bits the parameter. In the
// result, 0x10 marks the second operator, so 0x7A gives kind 17 (parameter 1, second operator)
// with value 10. High nibbles 13 to 15 give -1, which SetOPL3OperatorParameter ignores.
int32_t OPL3OperatorSelector(int32_t value, int32_t& parameter) {
  static constexpr int32_t Kinds[16] = {13, 1, 2, 9, 10, 12, 11, 17, 18, 25, 26, 28, 27, -1, -1, -1};
  const int32_t kind = Kinds[(value >> 4) & 15];
  switch (kind) {
    case 1:
    case 17:
      parameter = value & 15;
      break;
    case 2:
    case 18:
      parameter = value & 3;
      break;
    default:
      parameter = value & 1;
      break;
  }
  return kind;
}

// Changes one bit field in the stored voice bytes and then writes the register from them, so
// neighbouring fields survive. The stored bytes are needed because several parameters share a
// register.
void TEngineTrack::SetOPL3OperatorParameter(TEngineChannel& channel, int32_t kind, int32_t value) {
  const int32_t voice = OPL3VoiceOfChannel(&channel);
  if (!OPL3 || voice < 0 || kind < 0) return;
  TEngineOPL3ChannelInfo& info = OPL3ChannelInfos[static_cast<size_t>(voice)];
  const int32_t what = kind & 15;
  const bool second = (kind & 0x10) != 0;
  const bool drum = info.Drum >= 1 && info.Drum <= 4;
  if (what == 0) return;
  const uint16_t bank = OPL3Bank(voice);
  // Feedback (8) and connection (13) belong to the whole voice, not to one operator. They share a
  // register with the output bits, which are therefore rebuilt from the instrument; with no
  // instrument both outputs are on.
  if (what == 8 || what == 13) {
    auto& bytes = info.Data.Registers;
    if (what == 8)
      bytes[10] = static_cast<uint8_t>((bytes[10] & ~0x0E) | ((value & 7) << 1));
    else
      bytes[10] = static_cast<uint8_t>((bytes[10] & ~1) | (value & 1));
    const TEngineInstrument* instrument = channel.Instrument;
    info.OutputBits = instrument == nullptr ? 0x30
                                            : static_cast<uint8_t>((instrument->OPL3LeftOutput ? 0x10 : 0) |
                                                                   (instrument->OPL3RightOutput ? 0x20 : 0));
    OPL3->WriteRegister(static_cast<uint16_t>(0xC0 + bank + voice % 9),
                        static_cast<uint8_t>((bytes[10] & 15) | info.OutputBits));
    return;
  }
  // Rhythm parts 1 to 4 have one operator, so a request for the second is dropped.
  if (drum && second) return;
  auto& bytes = drum ? OPL3RhythmInfos[static_cast<size_t>(info.Drum)].Data.Registers : info.Data.Registers;
  // A voice's second operator lies three registers after its first.
  const int32_t operatorOffset = drum ? OPL3RhythmOperatorTable[static_cast<size_t>(info.Drum)] : (second ? 3 : 0);
  const size_t index = second ? 1 : 0;
  const uint16_t o = static_cast<uint16_t>(bank + OPL3OpTable[static_cast<size_t>(voice)] + operatorOffset);
  auto write = [&](size_t byte, uint16_t base) { OPL3->WriteRegister(static_cast<uint16_t>(o + base), bytes[byte]); };
  switch (what) {
    case 1:
      bytes[index] = static_cast<uint8_t>((bytes[index] & 0xF0) | (value & 15));
      write(index, 0x20);
      break;
    case 2:
      bytes[2 + index] = static_cast<uint8_t>((bytes[2 + index] & 0x3F) | ((value & 3) << 6));
      // The key-scale bits share a register with the level. Writing the stored byte directly would
      // replace the level computed from the loudness with the voice's own.
      SetOPL3Volume(voice, -2, 0);
      break;
    case 3:
      bytes[4 + index] = static_cast<uint8_t>((bytes[4 + index] & 0x0F) | ((value & 15) << 4));
      write(4 + index, 0x60);
      break;
    case 4:
      bytes[4 + index] = static_cast<uint8_t>((bytes[4 + index] & 0xF0) | (value & 15));
      write(4 + index, 0x60);
      break;
    case 5:
      bytes[6 + index] = static_cast<uint8_t>((bytes[6 + index] & 0x0F) | ((value & 15) << 4));
      write(6 + index, 0x80);
      break;
    case 6:
      bytes[6 + index] = static_cast<uint8_t>((bytes[6 + index] & 0xF0) | (value & 15));
      write(6 + index, 0x80);
      break;
    case 7:
      bytes[8 + index] = static_cast<uint8_t>((bytes[8 + index] & ~7) | (value & 7));
      write(8 + index, 0xE0);
      break;
    case 9:
    case 10:
    case 11:
    case 12: {
      // Kinds 9, 10, 11 and 12 map to bits 0x80, 0x40, 0x20 and 0x10, the four switches above the
      // multiplier nibble.
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (what - 9));
      bytes[index] = static_cast<uint8_t>((value & 1) ? (bytes[index] | bit) : (bytes[index] & ~bit));
      write(index, 0x20);
      break;
    }
    default:
      break;
  }
}

// Builds a word with the F-number in bits 0 to 9 and the block in bits 10 to 12. Note 61 gives c =
// 60, hence block 4 and table entry 0. Notes up to 13 all give the lowest word; from 109 up the
// result is fixed at block 7, F-number 686.
int32_t OPL3AdlibFrequencyWord(int32_t note, int32_t table) {
  if (table < 0 || table > 5) table = 0;
  const int32_t c = std::max(note - 1, 12);
  const int32_t block = c / 12 - 1;
  if (block > 7) return 0x1EAE;
  return (block << 10) | OPL3NotePitchTables[static_cast<size_t>(table)][static_cast<size_t>(c % 12)];
}

int32_t TEngineTrack::OPL3AdlibNoteWord(const TEngineChannel* channel, int32_t note) const {
  int32_t w = OPL3AdlibFrequencyWord(note, NotePitchTable);
  if (channel == nullptr) return w;
  const TEngineInstrument* instrument =
      channel->Instrument != nullptr ? channel->Instrument : channel->RequestedInstrument;
  if (instrument == nullptr || !instrument->OPL3AdlibTuning) return w;
  const int32_t rate = OPL3PitchRate(*instrument);
  if (rate > 0) {
    // Just the F-number is scaled and the block stays, so the result is capped at 1023 instead of
    // moving up an octave. A rate of 16726 doubles an F-number of 400 to 800.
    const int64_t f = std::clamp<int64_t>(int64_t{rate} * (w & 0x3FF) / 8363, 0, 1023);
    w = (w & 0x1C00) | static_cast<int32_t>(f);
  }
  // The fine tune is added to the whole word, so it can carry into the block; the mask keeps the
  // result to 13 bits.
  if (instrument->OPL3FineTune != 0 && PitchSlideModel != 2) w = (w + instrument->OPL3FineTune) & 0x1FFF;
  const int32_t sixteenthFineTune = instrument->OPL3TuningValues[0];
  // This replaces the word built so far, so the rate and the fine tune above have no part in it.
  if (PitchInSixteenths && sixteenthFineTune != 0) w = OPL3SixteenthWord(sixteenthFineTune + (note - 1) * 16);
  return w;
}

namespace {

// One octave in sixteenths of a semitone: round(343 × 2^(i / 192)), the listed entries one lower.
const std::array<int32_t, 192>& OPL3SixteenthFrequencies() {
  static const std::array<int32_t, 192> table = [] {
    static constexpr int32_t OneLower[] = {6,   45,  63,  78,  81,  84,  87,  94,  98,  108, 115, 125, 126,
                                           127, 139, 140, 151, 157, 162, 166, 170, 173, 179, 189, 191};
    std::array<int32_t, 192> t{};
    for (size_t i = 0; i < t.size(); ++i)
      t[i] = static_cast<int32_t>(std::lround(343.0 * std::exp2(static_cast<double>(i) / 192.0)));
    for (int32_t i : OneLower) --t[static_cast<size_t>(i)];
    return t;
  }();
  return table;
}

}  // namespace

// An index counts sixteenths of a semitone, 192 to an octave, with block 0 starting at 192. Index
// 1000 gives block 4 and entry 40. A negative index is treated as 192, while 0 to 191 wrap round
// to block 7.
int32_t TEngineTrack::OPL3SixteenthWord(int32_t index) {
  if (index < 0) index = 192;
  const int32_t block = (index / 192 - 1) & 7;
  return (block << 10) | OPL3SixteenthFrequencies()[static_cast<size_t>(index % 192)];
}

// Tells whether the block, before OPL3SixteenthWord masks it, has bit 3 set. In the word that
// would be bit 13, the key-on position. It holds below 192, where the block is -1, and from 1728
// to 3263.
bool TEngineTrack::OPL3SixteenthEatsKey(int32_t index) {
  if (index < 0) return false;
  if (index < 192) return true;
  return ((index / 192 - 1) & 8) != 0;
}

// Moves the F-number by delta and changes the block by at most one when it leaves the model's
// window. Model 4 has no window and adds to the raw word, so a carry runs into the block.
void OPL3AdlibShift(int32_t& word, int32_t delta, int32_t model, bool down) {
  int32_t f = word & 0x3FF;
  int32_t b = (word >> 10) & 7;
  if (model == 4) {
    word = (word + delta) & 0xFFFF;
    return;
  }
  if (model == 3) {
    // The window is 512 to 1023, and halving or doubling keeps the pitch across a block change:
    // 1000 + 30 in block 4 becomes 515 in block 5. At block 7 the value stops at 1023; in block 0
    // it may fall to 0.
    f += delta;
    if (f >= 1024) {
      if (b == 7) {
        f = 1023;
      } else {
        ++b;
        f >>= 1;
      }
    }
    if (f < 0) f = 0;
    if (f < 512 && b > 0) {
      --b;
      f *= 2;
    }
  } else {
    f = (f + delta) & 0xFFFF;
    if (delta >= 0 && !down) {
      // Model 2 lets exactly 686 and 342 stand, while the other models change block there. Going
      // from 680 to 690 in block 4 gives block 5 with 345 under model 1, which halves, and 346
      // otherwise, since 344 is subtracted.
      if (model == 2 ? f > 686 : f >= 686) {
        if (b == 7) {
          f = 686;
        } else {
          ++b;
          f = model == 1 ? f >> 1 : f - 344;
        }
      }
    } else if (model == 2 ? f < 342 : f <= 342) {
      if (b == 0) {
        f = 342;
      } else {
        --b;
        f = (model == 1 ? f * 2 : f + 344) & 0xFFFF;
      }
    }
  }
  word = ((b << 10) + f) & 0xFFFF;
}

// Puts notes on one continuous scale where each octave adds 344, the same step OPL3AdlibShift uses
// when it does not halve. Note 61 gives its table entry plus 4 * 344. The ceiling 3094 is 686 + 7
// * 344, matching the top word of OPL3AdlibFrequencyWord.
int32_t OPL3AdlibNoteValue(int32_t note, int32_t table) {
  if (table < 0 || table > 5) table = 0;
  const int32_t n = std::max(note - 13, 0);
  if (n >= 96) return 3094;
  return OPL3NotePitchTables[static_cast<size_t>(table)][static_cast<size_t>(n % 12)] + (n / 12) * 344;
}

// The period is taken in 256ths with the fraction added, and adding half the divisor rounds to the
// nearest millihertz. Period 1000 without fraction gives 447902. With linear slides the result is
// also scaled by c5Speed / 8363, so 16726 doubles it and 0 counts as 8363.
int64_t TEngineTrack::PeriodToOPL3MilliHertz(int32_t period, int32_t c5Speed, int32_t fraction) const {
  constexpr int64_t Scale = 114662912000;
  const int64_t d = int64_t{period} * 256 + fraction;
  // This also guards the divisions below against a zero divisor.
  if (d <= 0) return 0;
  if (!LinearSlides) return (Scale + d / 2) / d;
  // In 128 bits: the product of a large C-5 speed and the scale does not fit in 64.
  const __int128 dLinear = static_cast<__int128>(d) * 8363;
  const __int128 speed = c5Speed == 0 ? 8363 : c5Speed;
  return static_cast<int64_t>((speed * Scale + dLinear / 2) / dLinear);
}
