// The XM reader on arbitrary bytes, then the XM writer on whatever it loaded.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static auto track = std::make_unique<TEngineTrack>();
  TKavoStream stream;
  if (Size > 0) stream.Write(Data, int32_t(Size));
  track->Clear();
  if (track->LadeXM(stream)) {
    TKavoStream out;
    track->SpeichereXM(out);
  }
  return 0;
}
