// LOUDNESS songs (LDS): 46-byte instruments with pitch and modulation settings of their own, a
// position list giving each of nine channels a start in a pool of pattern words and a transpose,
// and the pool itself, one word per row and channel. Translated into patterns directly; the
// instruments' LDS settings go into the fields the FM driver plays in sixteenth-semitone mode.

#include <algorithm>
#include <array>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "Engine/FM/EngineTrackOPL3.h"

namespace {

constexpr int64_t LDSMinimumSize = AdlibRecords::TLDSHeader::MinimumSize;
constexpr size_t LDSInstrumentSize = AdlibRecords::TLDSHeader::InstrumentSize;
constexpr int32_t LDSChannels = AdlibRecords::TLDSHeader::Channels;
constexpr size_t LDSPositionSize = AdlibRecords::TLDSHeader::PositionSize;

struct TLDSChannelStart {
  uint16_t Offset = 0;
  uint8_t Transpose = 0;
  bool operator==(const TLDSChannelStart&) const = default;
};
using TLDSPosition = std::array<TLDSChannelStart, LDSChannels>;

struct TLDSSong {
  uint16_t Divisor = 0;
  uint8_t Tempo = 0;
  uint8_t PatternLength = 0;
  std::array<uint8_t, LDSChannels> Delays{};
  std::vector<std::array<uint8_t, LDSInstrumentSize>> Instruments;
  std::vector<TLDSPosition> Positions;
  std::vector<uint16_t> Pool;
  std::vector<int32_t> PatternOf;  // per position
  int32_t PatternCount = 0;
};

using AdlibRecords::TLDSHeader;
constexpr size_t LDSHeaderSize = TLDSHeader::Size;

bool ReadLDS(std::span<const uint8_t> file, TLDSSong& song) {
  const TAdlibReader r(file);
  const size_t size = file.size();
  // The layout (counts, sizes, every start inside the pool) is the record's test.
  if (!TLDSHeader::Test(r, int64_t(size))) return false;
  const TLDSHeader header = TLDSHeader::Decode(r);
  song.Divisor = header.Divisor;
  song.Tempo = header.Tempo;
  song.PatternLength = header.PatternLength;
  const size_t instruments = header.Instruments;
  song.Delays = header.Delays;
  const size_t positionsAt = LDSHeaderSize + instruments * LDSInstrumentSize + 2;
  const size_t positions = r.U16At(positionsAt - 2);
  song.Instruments.resize(instruments);
  for (size_t i = 0; i < instruments; ++i)
    for (size_t b = 0; b < LDSInstrumentSize; ++b) song.Instruments[i][b] = r.At(LDSHeaderSize + i * LDSInstrumentSize + b);
  song.Positions.resize(positions);
  for (size_t p = 0; p < positions; ++p)
    for (size_t c = 0; c < LDSChannels; ++c) {
      const size_t at = positionsAt + p * LDSPositionSize + c * 3;
      song.Positions[p][c] = {r.U16At(at), r.At(at + 2)};
    }
  const size_t poolAt = positionsAt + positions * LDSPositionSize + 2;
  song.Pool.resize((size - poolAt) / 2);
  for (size_t w = 0; w < song.Pool.size(); ++w) song.Pool[w] = r.U16At(poolAt + 2 * w);
  // Positions with the same nine starts and transposes share one pattern.
  song.PatternOf.resize(positions);
  for (size_t p = 0; p < positions; ++p) {
    const auto same = std::find(song.Positions.begin(), song.Positions.begin() + std::ptrdiff_t(p), song.Positions[p]);
    if (same != song.Positions.begin() + std::ptrdiff_t(p)) {
      song.PatternOf[p] = song.PatternOf[size_t(same - song.Positions.begin())];
    } else {
      if (song.PatternCount == TrackSongPatterns) return false;
      song.PatternOf[p] = song.PatternCount++;
    }
  }
  return true;
}

// The first arpeggio place of an instrument without arpeggio shifts its pitch in sixteenths;
// places 0x81..0xFF count downwards.
int32_t LDSFineTune(const std::array<uint8_t, LDSInstrumentSize>& ins) {
  int32_t tune = int8_t(ins[14]);
  if (ins[20] == 0) {
    const int32_t a = ins[21] * 16;
    tune += ins[21] == 0x80 || a < 0x800 ? a : -((a ^ 0xFF0) + 16);
  }
  return tune;
}

// One pattern word as a cell; rest: the rows the word asks to leave empty after its own.
TEnginePatternNote LDSCell(const TLDSSong& song, uint16_t word, uint8_t transpose, int32_t channel, int32_t position,
                           int32_t& rest) {
  TEnginePatternNote cell = AdlibEmptyCell();
  const uint8_t h = uint8_t(word >> 8), l = uint8_t(word & 0xFF);
  const auto effect = [&](uint16_t number, uint16_t parameter) {
    cell.Effect = number;
    cell.EffectParameter = parameter;
  };
  if (h < 0x80) {
    const int32_t amount = (transpose & 0x40) ? (transpose & 0x7F) - 0x80 : (transpose & 0x7F);
    const bool movesInstrument = (transpose & 0x80) != 0;
    const int32_t note = h + 1 + (movesInstrument ? 0 : amount);
    const int32_t instrument = movesInstrument ? (l + amount) & 0x3F : l & 0x3F;
    if (note >= 1 && note <= 120) {
      cell.Note = uint8_t(note);
      if (size_t(instrument) < song.Instruments.size()) cell.Instrument = uint8_t(instrument + 1);
      if (song.Delays[size_t(channel)] != 0)
        effect(eeOPL3Extended, uint16_t(0xD0 | (song.Delays[size_t(channel)] & 15)));
    }
  } else if (h == 0x80) {
    rest = l;
  } else if (h <= 0x9F) {
    effect(eeOPL3Glide, h & 0x1F);
  } else {
    switch (h) {
      case 0xF2: effect(eeOPL3TremoloStay, l); break;
      case 0xF5: effect(eeOPL3FineTuneNextNote, l); break;
      case 0xF6: effect(eeOPL3Glide, l); break;
      case 0xF7: effect(eeOPL3FineVibrato, l); break;
      case 0xF9: effect(eePatternJump, l); break;
      case 0xFA: effect(eePatternBreak, 0); break;
      case 0xFB: cell.Note = enNoteOff; break;
      case 0xFC: effect(eePatternJump, uint16_t(position)); break;
      case 0xFD: effect(eeOPL3NextNoteVolume, l); break;
      case 0xFE: effect(eeSpeed, uint16_t((l & 0x3F) + 1)); break;
      case 0xFF: effect(eeOPL3ScaleVolume, l); break;
      default: break;
    }
  }
  return cell;
}

}  // namespace

bool TEngineTrack::LadeLDS(TKavoStream& stream) {
  const auto file = ReadAdlibFile(stream, LDSMinimumSize - 1, TLDSHeader::TestFields);
  TLDSSong song;
  if (!file || !ReadLDS(*file, song)) return false;

  // One tick lasts the divisor's period of the 1.193182 MHz timer: 2.5 BPM per tick per second.
  const int64_t tempo = int64_t(5965910) * 65536 / (2 * int64_t(song.Divisor));
  int32_t bpm = 1, fraction = 0;
  if (tempo / 65536 > 65535) {
    bpm = 65535;
  } else if (tempo / 65536 >= 1) {
    bpm = int32_t(tempo / 65536), fraction = int32_t(tempo % 65536);
  }
  BeginAdlibSong(*this, std::max(song.Tempo + 1, 1), bpm, fraction);
  MixingVolume = AdlibMixingVolume;
  NotePitchTable = 0;
  PitchInSixteenths = true;
  VolumeModel = 1;
  NoteLaysOutInstrument = true;
  SetAdlibTracks(*this, LDSChannels);

  for (size_t i = 0; i < song.Instruments.size(); ++i) {
    const auto& ins = song.Instruments[i];
    TEngineInstrument* slot = &NewAdlibInstrument(*this, int32_t(i + 1));
    slot->OPL3Data.Registers = {ins[0], ins[5], uint8_t(ins[1] ^ 0x3F), uint8_t(ins[6] ^ 0x3F), ins[2], ins[7],
                                ins[3], ins[8], uint8_t(ins[4] & 3), uint8_t(ins[9] & 3), uint8_t(ins[10] & 15), 0};
    slot->OPL3Volume = uint8_t(63 - (slot->OPL3Data.Registers[3] & 0x3F));
    LDSValue(*slot, TOPL3LDS::FineTune) = LDSFineTune(ins);
    LDSValue(*slot, TOPL3LDS::Glide) = int8_t(ins[13]);
    LDSValue(*slot, TOPL3LDS::GlideSpeed) = ins[12];
    LDSValue(*slot, TOPL3LDS::KeyOffTicks) = ins[11];
    LDSValue(*slot, TOPL3LDS::ModTremolo) = ins[17];
    LDSValue(*slot, TOPL3LDS::CarTremolo) = ins[18];
    LDSValue(*slot, TOPL3LDS::TremoloWait) = ins[19];
    LDSValue(*slot, TOPL3LDS::Vibrato) = ins[15];
    LDSValue(*slot, TOPL3LDS::VibratoDelay) = ins[16];
    LDSValue(*slot, TOPL3LDS::Arpeggio) = ins[20];
    std::copy(ins.begin() + 21, ins.begin() + 33, LDSArpeggioTable(*slot).begin());
  }
  InstrumentCount = int32_t(song.Instruments.size());
  SampleCount = 0;

  PatternOrder.Clear();
  for (size_t p = 0; p < song.Positions.size(); ++p)
    PatternOrder.SetzePatternOrderWert(uint16_t(p), uint16_t(song.PatternOf[p]));
  TrackLength = int32_t(song.Positions.size());
  RestartPosition = 0;
  PatternCount = song.PatternCount;

  int32_t holdPosition = -1;
  std::vector<bool> built(size_t(song.PatternCount), false);
  for (size_t p = 0; p < song.Positions.size(); ++p) {
    const int32_t number = song.PatternOf[p];
    if (built[size_t(number)] || !Patterns[size_t(number)]) continue;
    built[size_t(number)] = true;
    TEnginePattern& pattern = *Patterns[size_t(number)];
    pattern.Clear();
    pattern.Vergroessern(song.PatternLength, LDSChannels);
    for (int32_t c = 0; c < LDSChannels; ++c) {
      size_t k = song.Positions[p][size_t(c)].Offset / 2u;
      int32_t rest = 0;
      for (int32_t row = 0; row < song.PatternLength; ++row) {
        TEnginePatternNote cell = AdlibEmptyCell();
        if (rest > 0) {
          --rest;
        } else {
          // A channel whose words run past the pool rests.
          const uint16_t word = k < song.Pool.size() ? song.Pool[k] : 0x8001;
          ++k;
          if (word != 0)
            cell = LDSCell(song, word, song.Positions[p][size_t(c)].Transpose, c, int32_t(p), rest);
          // 0xFC holds the song at its position for ever: the format's player counts the song
          // ended there. The first position held becomes the restart and the hold a jump past the
          // last order, so that the song ends at once and a loop plays the held position again; a
          // jump to its own order would be repeated once a row before the song counts as ended.
          if ((word >> 8) == 0xFC && (holdPosition < 0 || holdPosition == int32_t(p))) {
            holdPosition = int32_t(p);
            cell.EffectParameter = uint16_t(TrackLength);
          }
        }
        pattern.SetzeNote(row, c, cell);
      }
    }
  }

  if (holdPosition >= 0) RestartPosition = holdPosition;
  FinishAdlibSong(*this);
  return true;
}
