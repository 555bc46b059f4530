// SNG register dumps ("ObsM"): value/register pairs from offset 12 in which register 0 marks a
// wait of one tick at 70 ticks per second; in the compressed form a wait's value repeats it.

#include <algorithm>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "Engine/Playback/EngineTrack.h"

namespace {
constexpr size_t SNGHeaderSize = AdlibRecords::TSNGHeader::Size;
constexpr int64_t SNGMaxTicks = 1048576;
constexpr int32_t SNGRate = 70;
}  // namespace

bool ReadSNGStream(std::span<const uint8_t> file, TEngineOPL3Stream& out) {
  const TAdlibReader r(file);
  if (file.size() <= SNGHeaderSize || !r.TextAt(0, AdlibRecords::TSNGHeader::Signature)) return false;
  const auto header = AdlibRecords::TSNGHeader::Decode(r);
  const size_t pairs = std::min<size_t>(header.Length / 2, (file.size() - SNGHeaderSize) / 2);
  const size_t start = header.Start / 2;
  const size_t loop = header.Loop / 2;
  if (pairs == 0 || start >= pairs || loop >= pairs) return false;
  int32_t wait = header.Wait;
  const bool compressed = header.Compressed != 0;

  TEngineOPL3Stream stream;
  size_t position = start;
  bool ended = false;
  for (int64_t tick = 0; tick < SNGMaxTicks && !ended; ++tick) {
    if (compressed && wait > 0) {
      --wait;
      if (stream.Events.empty()) ++stream.TotalDelay;
      else stream.AddDelay(1);
      continue;
    }
    // Data without a wait pair would never end the tick: one pass over all pairs ends the song.
    for (size_t taken = 0;; ++taken) {
      if (taken > pairs) {
        ended = true;
        break;
      }
      const uint8_t value = r.At(SNGHeaderSize + 2 * position);
      const uint8_t reg = r.At(SNGHeaderSize + 2 * position + 1);
      if (++position >= pairs) {
        position = loop;
        ended = true;  // after this tick: the writes up to the next wait still count
      }
      if (reg != 0) {
        stream.WriteOPL(reg, value);
        continue;
      }
      stream.Events.push_back({0, value, 0});
      stream.AddDelay(1);
      if (value != 0) wait = value - 1;
      break;
    }
  }
  if (!stream.Playable()) return false;
  stream.Rate = SNGRate;
  out = std::move(stream);
  return true;
}

bool TEngineTrack::LadeSNG(TKavoStream& stream) {
  const auto file = ReadAdlibFile(stream, SNGHeaderSize, AdlibStartsWith<AdlibRecords::TSNGHeader::Signature>);
  TEngineOPL3Stream opl;
  return file && ReadSNGStream(*file, opl) && LadeOPL3RegisterStrom(opl);
}
