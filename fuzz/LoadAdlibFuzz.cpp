// The AdLib register-stream readers and the conversion into patterns, the importers that lay out
// cells themselves (LDS, the XAD players, BMF, RAD, FMK, the AdLib trackers and modules, AdLib
// Tracker II) and the AdLib instrument-file loader, on arbitrary bytes. The first byte splits the
// input into a song and a companion bank for the ROL and Sierra readers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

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
  IsAdlibMDI(all);
  convert(ReadAdlibMDIStream(all, stream), stream);
  convert(ReadHERADStream(all, stream), stream);
  convert(ReadJBMStream(all, stream), stream);
  convert(ReadU6MStream(all, stream), stream);
  convert(ReadCMFMacsOperaStream(all, stream), stream);
  TKavoStream file;
  if (Size > 0) file.Write(Data, int32_t(Size));
  track->LadeLDS(file);
  for (auto import : {&TEngineTrack::LadeXADHyp, &TEngineTrack::LadeXADPsi, &TEngineTrack::LadeXADFlash,
                      &TEngineTrack::LadeXADBmf, &TEngineTrack::LadeXADRat, &TEngineTrack::LadeXADHybrid,
                      &TEngineTrack::LadeRAD, &TEngineTrack::LadeFMK, &TEngineTrack::LadeSAT, &TEngineTrack::LadeSA2,
                      &TEngineTrack::LadeDFM, &TEngineTrack::LadeAMD, &TEngineTrack::LadeMTR, &TEngineTrack::LadePIS,
                      &TEngineTrack::LadeDMO, &TEngineTrack::LadeDTM, &TEngineTrack::LadeFMC, &TEngineTrack::LadeCFF})
    (track.get()->*import)(file);
  track->LadeHSC(file);
  track->LadeMTK(file);
  track->LadeMAD(file);
  track->LadeMKJ(file);
  track->LadePLX(file);
  track->LadeXSM(file);
  // D00 takes its old-style modules only from files of that name.
  track->LoadFileName = "fuzz.d00";
  track->LadeD00(file);
  track->LadeA2M(file);
  track->LadeA2T(file);
  // The extension decides some kinds; the slot near the top tests the slot limit.
  for (const char* name : {"a.ins", "a.tmb", "a.sgi", "a.fin"}) track->LadeAdlibInstrumente(file, name, 1);
  track->LadeAdlibInstrumente(file, "a.bnk", 500);
  return 0;
}
