// The AdLib register-stream readers and the conversion into patterns, the LDS and AdLib Tracker II
// importers and the AdLib instrument-file loader, on arbitrary bytes. The
// first byte splits the input into a song and a companion bank for the ROL and Sierra readers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "EngineOPL3Import.h"
#include "EngineTrack.h"
#include "KavoStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::span<const uint8_t> all(Data, Size);
  const size_t split = Size == 0 ? 0 : std::min<size_t>(Size, 1 + size_t(Data[0]) * Size / 256);
  const std::span<const uint8_t> song = all.subspan(split), bank = all.first(split);
  auto track = std::make_unique<TEngineTrack>();
  auto convert = [&](bool read, TEngineOPL3Stream& stream) {
    if (read) track->LadeOPL3RegisterStrom(stream);
  };
  TEngineOPL3Stream stream;
  convert(ReadSNGStream(all, stream), stream);
  convert(ReadRAWStream(all, stream), stream);
  convert(ReadDROStream(all, stream), stream);
  convert(ReadAdlibIMFStream(all, int64_t(Size), ".imf", stream), stream);
  convert(ReadCMFStream(all, stream), stream);
  convert(ReadROLStream(song, bank, stream), stream);
  convert(ReadAdlibMIDIStream(song, bank, stream), stream);
  convert(ReadHERADStream(all, stream), stream);
  convert(ReadJBMStream(all, stream), stream);
  convert(ReadU6MStream(all, stream), stream);
  TKavoStream file;
  if (Size > 0) file.Write(Data, int32_t(Size));
  track->LadeLDS(file);
  track->LadeA2M(file);
  track->LadeA2T(file);
  // The extension decides some kinds; the slot near the top tests the slot limit.
  for (const char* name : {"a.ins", "a.tmb", "a.sgi", "a.fin"}) track->LadeAdlibInstrumente(file, name, 1);
  track->LadeAdlibInstrumente(file, "a.bnk", 500);
  return 0;
}
