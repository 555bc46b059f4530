// The MIDI file reader (plain and RIFF-wrapped) and the format detector on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/FormatChecker.h"
#include "KavoUtils/KavoStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static auto track = std::make_unique<TEngineTrack>();
  TKavoStream stream;
  if (Size > 0) stream.Write(Data, int32_t(Size));
  stream.SetGrowOnSeek(false);
  track->MIDIFullModConvert = Size > 0 && (Data[0] & 1) != 0;
  if (!track->LadeRIFFMIDI(stream)) track->LadeMIDI(stream);
  TEngineTrackType type = ettNone;
  std::string tracker, title;
  FormatChecker::CheckModule(stream, type, tracker, title, "fuzz.mid");
  return 0;
}
