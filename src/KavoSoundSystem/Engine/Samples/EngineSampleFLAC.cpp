// FLAC sample files (native or in Ogg), decoded by TFLACDecoder into 32-bit integer samples.

#include <cstring>
#include <limits>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "Engine/Samples/FLACDecoder.h"
#include "KavoUtils/KavoStream.h"

// Decodes a private copy in memory and checks everything it needs from the stream info before it
// touches the sample. Each return of false comes before Clear, so a refused stream leaves the old
// content in place.
bool TEngineSample::LeseFLACSample(TKavoStream& Stream) {
  std::unique_ptr<Platform::TMemoryByteStream> copy = EngineStreamToMemoryStream(Stream);
  if (!copy || !TFLACDecoder::IsFLACStream(copy.get())) return false;
  TFLACDecoder decoder(*copy);
  copy.reset();
  if (!decoder.Decode()) return false;
  const TFLACDecoder::TStreamInfo& info = decoder.StreamInfo;
  if (info.Channels == 0 || info.TotalSamples == 0 || info.BitsPerSample < 1 || info.BitsPerSample > 32) return false;
  // Four bytes per value, multiplied in 64 bits because DataSize is a 32-bit count: 2 channels of
  // 600,000,000 frames would need 4,800,000,000 bytes and are refused.
  const uint64_t bytes = uint64_t(info.Channels) * info.TotalSamples * 4;
  if (bytes > std::numeric_limits<uint32_t>::max() || info.Channels > 255 ||
      decoder.Data.size() < uint64_t(info.Channels) * info.TotalSamples)
    return false;

  Clear();
  Bits = 32;
  FloatingPoint = false;
  Channels = uint8_t(info.Channels);
  Length = uint32_t(info.TotalSamples);
  BaseFrequency = info.SampleRate == 0 ? 8363 : info.SampleRate;
  Panning = 128;
  Volume = 256;
  Vergroessern(uint32_t(bytes));
  uint8_t* out = Data();
  // Stored byte by byte, lowest first, so the raw data has the same layout on any host.
  for (size_t i = 0; i < size_t(bytes / 4); ++i) {
    const uint32_t v = uint32_t(decoder.Data[i]);
    out[4 * i] = uint8_t(v);
    out[4 * i + 1] = uint8_t(v >> 8);
    out[4 * i + 2] = uint8_t(v >> 16);
    out[4 * i + 3] = uint8_t(v >> 24);
  }
  Berichtigen(true);
  return true;
}
