// Faust Music Creator modules (FMC): up to 32 channels, 32 instruments given operator by operator
// as plain parameters, which compose the register bytes, a 256-entry order list and 64-row
// patterns of three-byte cells.

#include <algorithm>
#include <array>
#include <string>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Modules.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"

namespace {

// Reads a module laid out at fixed offsets, so pattern count and limits follow from the file size
// and the channel count. LadeFMC makes all its checks before it changes the song, then turns each
// instrument record into register bytes through FMCRegisters and each three-byte cell into an
// engine note through FMCCell. The size test for header, orders, instruments and one pattern is
// what allows the later reads to go without tests of their own.
constexpr size_t FMCInstrumentsAt = 284;
constexpr size_t FMCInstrumentSize = 48;
// The instruments end exactly here: 284 + 32 * 48 = 1820.
constexpr size_t FMCPatternsAt = 1820;
constexpr int32_t FMCInstruments = 32;
constexpr int32_t FMCRows = 64;
constexpr int32_t FMCMaxPatterns = 64;
constexpr size_t FMCOrderSlots = 256;
constexpr uint8_t FMCNothing = 255;
// The format's commands as the command numbers of its player.
constexpr std::array<uint8_t, 16> FMCCommands{0, 1, 2, 3, 4, 8, 255, 255, 255, 255, 26, 11, 12, 13, 14, 15};

// One operator's parameters in the order of the file: attack, decay, sustain, release, volume,
// key scale level, multiplier, waveform, sustaining sound, key scale rate, vibrato, tremolo.
struct TFMCOperator {
  const uint8_t* P;
  uint8_t Byte20() const { return uint8_t((P[6] & 15) + (P[9] & 1) * 16 + (P[8] & 1) * 32 + (P[10] & 1) * 64 + (P[11] & 1) * 128); }
  // The chip stores attenuation, where 0 is loudest, so the volume is turned round: volume 40 with
  // key scale 1 gives 23 + 64 = 87.
  uint8_t Byte40() const { return uint8_t((63 - (P[4] & 63)) + (P[5] & 3) * 64); }
  uint8_t Byte60() const { return uint8_t((P[0] & 15) * 16 + (P[1] & 15)); }
  // Sustain is inverted for the same reason: the register holds how far the level drops, so the
  // file's 15 becomes 0.
  uint8_t Byte80() const { return uint8_t((15 - (P[2] & 15)) * 16 + (P[3] & 15)); }
  uint8_t ByteE0() const { return uint8_t(P[7] & 3); }
};

}  // namespace

// Reads 26 bytes: connection, feedback, then twelve for each operator. The result alternates
// modulator and carrier and ends with the feedback and connection byte. The connection bit is
// flipped, so a file value of 0 with feedback 5 gives 1 + 10 = 11.
TAdlibRegisters FMCRegisters(const uint8_t* parameters) {
  const TFMCOperator modulator{parameters + 2}, carrier{parameters + 14};
  return {modulator.Byte20(), carrier.Byte20(), modulator.Byte40(), carrier.Byte40(), modulator.Byte60(),
          carrier.Byte60(),   modulator.Byte80(), carrier.Byte80(), modulator.ByteE0(), carrier.ByteE0(),
          uint8_t(((parameters[0] & 1) ^ 1) + (parameters[1] & 7) * 2)};
}

TEnginePatternNote FMCCell(uint8_t b0, uint8_t b1, uint8_t b2) {
  TEnginePatternNote cell = AdlibEmptyCell();
  const int32_t note = b0 & 0x7F;
  if (note == 0x7F) cell.Note = enNoteOff;
  else if (note != 0) cell.Note = uint8_t(std::min(note + 12, 120));
  // The fifth bit of the instrument sits on top of the note byte. With b0 at 0x80 or above and b1
  // = 0x3A this gives 16 + 3 + 1 = 20, and the remaining 10 is the command. The result is 1 to 32
  // in every cell, even one without a note.
  cell.Instrument = uint8_t((b0 & 0x80) / 8 + (b1 >> 4) + 1);
  const uint16_t p = b2, high = b2 >> 4, low = b2 & 15;
  switch (FMCCommands[b1 & 15]) {
    case 0: if (p != 0) SetAdlibEffect(cell, eeArpeggio, p); break;
    case 1: SetAdlibEffect(cell, eeOPL3FrequencySlide, uint16_t(OPL3SlideUp + p)); break;
    case 2: SetAdlibEffect(cell, eeOPL3FrequencySlide, uint16_t(OPL3SlideDown + p)); break;
    case 3: SetAdlibEffect(cell, eeOPL3TonePortamento, p); break;
    case 4: SetAdlibEffect(cell, eeVibrato, p); break;
    case 8: SetAdlibEffect(cell, eeKeyOff, 0); break;
    // Only one direction survives: 0x35 becomes 0x30, because an upper half other than zero wins,
    // while 0x05 stays 5.
    case 26: SetAdlibEffect(cell, eeVolumeSlide, high != 0 ? uint16_t(high * 16) : low); break;
    case 11: if (p < 128) SetAdlibEffect(cell, eePatternJump, p); break;
    case 12: SetAdlibVolume(cell, std::min<int32_t>(p, 63)); break;
    // A row beyond the 64 of a pattern drops the whole command, where the volume above is limited
    // instead.
    case 13: if (p < 64) SetAdlibEffect(cell, eePatternBreak, p); break;
    case 14: SetAdlibEffect(cell, eeRetrig, low); break;
    case 15: if (p >= 1 && p <= 31) SetAdlibEffect(cell, eeSpeed, p); break;
    case FMCNothing:
    default: break;
  }
  return cell;
}

bool TEngineTrack::LadeFMC(TKavoStream& stream) {
  using AdlibRecords::TFMCHeader;
  const auto bytes = ReadAdlibFile(stream, 3, AdlibStartsWith<AdlibRecords::TFMCHeader::Signature>);
  if (!bytes) return false;
  const TAdlibReader file(*bytes);
  // The signature names the format: what follows is damage, said as such.
  if (file.Size() < TFMCHeader::Size)
    return RefuseDamaged("FMC", CutWithinHeaderText(int64_t(file.Size()), int64_t(TFMCHeader::Size)));
  const int32_t channels = TFMCHeader::Decode(file).Channels;
  if (channels < 1 || channels > 32)
    return RefuseDamaged("FMC", "its header names " + std::to_string(channels) + " channels (1 to 32)");
  const size_t patternSize = size_t(FMCRows) * 3 * size_t(channels);
  if (file.Size() < FMCPatternsAt + patternSize)
    return RefuseDamaged("FMC", "cut short: " + ByteCountText(int64_t(file.Size())) + ", fewer than the " +
                                    ByteCountText(int64_t(FMCPatternsAt + patternSize)) +
                                    " of its header, orders, instruments and one pattern");
  // The count is not taken from the header but from the space left. With nine channels a pattern
  // takes 64 * 3 * 9 = 1728 bytes, so a file of 5776 bytes holds two and its last 500 bytes are
  // ignored.
  const int32_t patterns = int32_t(std::min<size_t>((file.Size() - FMCPatternsAt) / patternSize, FMCMaxPatterns));
  std::vector<uint16_t> orders;
  for (size_t i = 0; i < FMCOrderSlots; ++i) {
    const uint8_t entry = file.At(TFMCHeader::OrdersAt + i);
    // Either value ends the list, and what follows is not checked. Without one, all 256 slots
    // count.
    if (entry == 254 || entry == 255) break;
    if (entry >= patterns)
      return RefuseDamaged("FMC", "order " + std::to_string(i) + " names pattern " + std::to_string(entry) + ", but the file holds " +
                                      std::to_string(patterns) + (patterns == 1 ? " pattern" : " patterns"));
    orders.push_back(entry);
  }
  if (orders.empty()) return RefuseDamaged("FMC", "its order list is empty");

  BeginAdlibModule(*this, 6, 125, 0, channels);
  Name = AdlibFieldText(file, 4, 20, true);
  SetAdlibTrackerOptions(*this);
  VolumeModel = 4;
  InstrumentKeepsVolume = true;
  FMLevelsFromInstrument = true;
  NoteResetsVolume = true;
  VolumeSlideEveryFourthTick = false;
  // Tracks 19..32 name voices beyond the chip's 18 and so play on none.
  for (int32_t i = 0; i < FMCInstruments; ++i) {
    const size_t at = FMCInstrumentsAt + size_t(i) * FMCInstrumentSize;
    // A record holds 26 parameter bytes, the fine tune at 26 and the name from 27 to 46, which
    // fits its 48 bytes.
    TEngineInstrument& slot =
        SetAdlibModuleInstrument(*this, i + 1, FMCRegisters(bytes->data() + at), AdlibFieldText(file, at + 27, 20, true));
    // The byte is signed: 0xFE detunes by -2.
    slot.OPL3FineTune = int8_t(file.At(at + 26));
    slot.OPL3Volume = 63;
  }
  InstrumentCount = FMCInstruments;
  SampleCount = 0;

  SizeAdlibModulePatterns(*this, patterns, FMCRows, channels);
  for (int32_t p = 0; p < patterns; ++p)
    for (int32_t c = 0; c < channels; ++c)
      for (int32_t r = 0; r < FMCRows; ++r) {
        // Cells run down a channel before the next channel begins, unlike the engine's rows. With
        // nine channels, pattern 1, channel 2, row 3 lies at ((9 + 2) * 64 + 3) * 3 = 2121 bytes
        // past the pattern start.
        const size_t at = FMCPatternsAt + ((size_t(p) * size_t(channels) + size_t(c)) * FMCRows + size_t(r)) * 3;
        Patterns[size_t(p)]->SetzeNote(r, c, FMCCell(file.At(at), file.At(at + 1), file.At(at + 2)));
      }
  SetAdlibModuleOrders(*this, orders, 0);
  FinishAdlibSong(*this);
  return true;
}
