// QXI instrument files, and the instrument-file loader that tries XI, ITI and QXI in turn. A QXI
// file is a song of the native format holding the instrument as instrument 1, with its 4-byte
// signature replaced by "QXTI"; reading restores each possible signature in turn and loads the
// song, writing saves a one-instrument song and stamps "QXTI" over its signature.

#include <array>
#include <cstring>
#include <exception>
#include <memory>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Formats/Native/EngineInstrumentQXISong.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

namespace {

constexpr char QXISignature[4] = {'Q', 'X', 'T', 'I'};
// The signatures a QXI may have replaced: a song in a ZIP archive, the chunked native format, its
// oldest generation.
constexpr std::array<std::array<char, 4>, 3> ContainerSignaturen = {{
    {'P', 'K', 3, 4},
    {'Q', 'X', 'T', 'F'},
    {'Q', 'X', 'T', 'M'},
}};

}  // namespace

bool TEngineInstrument::Load(TEngineTrack& track, TKavoStream& stream, int32_t firstSample) {
  Clear();
  return LoadXI(track, stream, firstSample) || LoadITI(track, stream, firstSample) ||
         LoadQXI(track, stream, firstSample);
}

bool TEngineInstrument::LoadQXI(TEngineTrack& track, TKavoStream& stream, int32_t firstSample) {
  Clear();
  char signature[4];
  stream.Seek(0);
  if (stream.Read(signature, 4) != 4 || std::memcmp(signature, QXISignature, 4) != 0) return false;
  for (const auto& candidate : ContainerSignaturen) {
    TKavoStream copy;
    copy.Assign(stream);
    copy.Seek(0);
    if (copy.Write(candidate.data(), 4) != 4) continue;
    copy.Seek(0);
    auto scratch = std::make_unique<TEngineTrack>();
    EngineQXISong::Load(*scratch, copy);
    const TEngineInstrument* instrument = scratch->Instruments[1].get();
    if (scratch->TrackType != ettNone && instrument != nullptr) {
      Assign(*instrument, scratch.get(), &track, firstSample, true);
      return true;
    }
  }
  return false;
}

bool TEngineInstrument::SaveQXI(TEngineTrack& track, TKavoStream& stream) {
  bool result = false;
  try {
    auto scratch = std::make_unique<TEngineTrack>();
    EngineQXISong::New(*scratch);
    auto& instrument = scratch->Instruments[1];
    instrument = std::make_unique<TEngineInstrument>(1);
    instrument->Assign(*this, &track, scratch.get(), 1, true);
    result = EngineQXISong::Save(*scratch, stream);
    if (result) {
      stream.Seek(0);
      stream.Write(QXISignature, 4);
      stream.Seek(stream.Size());
    }
  } catch (const std::exception&) {
    result = false;
  }
  return result;
}
