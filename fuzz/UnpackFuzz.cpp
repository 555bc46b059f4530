// Every AdLib unpacker over arbitrary input: byte 0 picks the unpacker, bytes 1..3 the
// destination size (up to 1 MB), the rest is the packed data. Buffers are sized exactly so that
// the sanitizers see any access outside them.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "Engine/Formats/AdLib/UnpackBitLevel.h"
#include "Engine/Formats/AdLib/UnpackHSQ.h"
#include "Engine/Formats/AdLib/UnpackLZ.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint32_t which = data[0] % 9;
  const int32_t destinationLength = static_cast<int32_t>((data[1] | (data[2] << 8) | (data[3] << 16)) & 0xFFFFF);
  const std::vector<uint8_t> source(data + 4, data + size);
  if (which >= 7) {
    std::vector<uint8_t> song(EngineTrack::HeradBufferSize);
    std::span<uint8_t, EngineTrack::HeradBufferSize> view(song.data(), song.size());
    if (which == 7)
      EngineTrack::DecompressHSQ(source, view);
    else
      EngineTrack::DecompressSQX(source, view);
    return 0;
  }
  using Unpacker = int32_t (*)(const uint8_t*, int32_t, uint8_t*, int32_t);
  constexpr Unpacker unpackers[7] = {EngineTrack::RdcUnpack,   EngineTrack::CffUnpack,  EngineTrack::LzssUnpack,
                                     EngineTrack::LzwUnpack,   EngineTrack::ApackUnpack, EngineTrack::LzhUnpack,
                                     EngineTrack::SixpackUnpack};
  std::vector<uint8_t> destination(static_cast<size_t>(destinationLength));
  const int32_t written = unpackers[which](source.data(), static_cast<int32_t>(source.size()), destination.data(),
                                           destinationLength);
  if (written < 0 || written > destinationLength) __builtin_trap();
  return 0;
}
