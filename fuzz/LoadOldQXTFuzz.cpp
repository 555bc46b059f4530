// The chunked native reader on arbitrary bytes, then the writer on whatever it loaded and the
// reader again on what the writer made, which must load.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static auto track = std::make_unique<TEngineTrack>();
  TKavoStream stream;
  if (Size > 0) stream.Write(Data, int32_t(Size));
  if (track->LadeOldQXT(stream)) {
    TKavoStream out;
    if (!track->SpeichereOldQXT(out) || !track->LadeOldQXT(out)) std::abort();
  }
  return 0;
}
