// Any bytes as a sample file: every reader (S3I, ITS, WAV, Ogg Vorbis, FLAC) must fail cleanly or
// load a consistent sample, and whatever loads must write back as WAV.

#include <cstddef>
#include <cstdint>

#include "Engine/Samples/EngineSample.h"
#include "KavoUtils/KavoStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  TKavoStream in;
  in.Write(data, int32_t(size));
  in.Seek(0);
  in.SetGrowOnSeek(false);
  TEngineSample sample(1);
  if (sample.LeseSampleDatei(in)) {
    const uint64_t need = uint64_t(sample.Length) * sample.Channels * (sample.Bits / 8);
    if (need > sample.DataSize) __builtin_trap();
    TKavoStream out;
    sample.SchreibeWAVSample(out);
  } else if (sample.DataSize != 0) {
    __builtin_trap();
  }
  return 0;
}
