// AdLib RAW register captures ("RAWADATA"): a clock divisor, then value/register pairs in which
// register 0 is a wait and register 2 a clock change or a register-bank selection.

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"

namespace {
constexpr size_t RAWHeaderSize = 10;
constexpr int64_t RAWMaxTicks = 0x400000;
constexpr int32_t RAWClock = 1193180;

int32_t Divisor(uint16_t word) { return word == 0 ? 65535 : word; }
}  // namespace

bool ReadRAWStream(std::span<const uint8_t> file, TEngineOPL3Stream& out) {
  TAdlibReader r(file);
  if (file.size() <= RAWHeaderSize || !r.TextAt(0, AdlibRecords::TRAWHeader::Signature)) return false;
  const int32_t clock = Divisor(AdlibRecords::TRAWHeader::Decode(r).Clock);
  r.Seek(RAWHeaderSize);
  TEngineOPL3Stream stream;
  // Writes to the second bank would land on the first bank's voices and corrupt them: they are
  // dropped, as the DRO reader does. Its register 5 is kept as what it does to the first bank: bit
  // 0 turns on the OPL3 mode, in which 0xC0 chooses a voice's sides and 0xE0 eight waveforms.
  bool secondBank = false;
  while (r.CanRead(2) && stream.TotalDelay <= RAWMaxTicks) {
    const uint8_t value = r.U8();
    const uint8_t reg = r.U8();
    if (reg == 0) {
      stream.AddDelay(value == 0 ? 256 : value);
    } else if (reg == 2) {
      if (value == 0) {
        if (r.CanRead(2))
          stream.Rates.push_back({int32_t(stream.TotalDelay), RAWClock, Divisor(r.U16At(r.Position()))});
        r.Skip(2);
      } else {
        secondBank = value == 2;
      }
    } else if (reg == 0xFF) {
      if (value == 0xFF) break;
    } else if (!secondBank) {
      stream.WriteOPL(reg, value);
    } else if (reg == 5 && (value & 1) != 0) {
      stream.OPL3Mode = true;
    }
  }
  if (stream.Events.size() < 2 || stream.TotalDelay < 1 || stream.TotalDelay > RAWMaxTicks) return false;
  stream.Rate = std::max((clock / 2 + RAWClock) / clock, 1);
  stream.RateNumerator = RAWClock;
  stream.RateDenominator = clock;
  out = std::move(stream);
  return true;
}

bool TEngineTrack::LadeRAW(TKavoStream& stream) {
  const auto file = ReadAdlibFile(stream, RAWHeaderSize, AdlibStartsWith<AdlibRecords::TRAWHeader::Signature>);
  TEngineOPL3Stream opl;
  return file && ReadRAWStream(*file, opl) && LadeOPL3RegisterStrom(opl);
}
