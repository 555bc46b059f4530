// Any bytes as an instrument file (XI, ITI) or a sound bank (DLS, SoundFont): the readers must
// fail cleanly or load something consistent; a loaded instrument must write back as XI and ITI,
// and every instrument of an opened bank must extract without reading outside the bank.

#include <cstddef>
#include <cstdint>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineInstrumentBank.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 22)) return 0;
  TKavoStream in;
  in.Write(data, int32_t(size));
  in.Seek(0);
  in.SetGrowOnSeek(false);

  TEngineTrack song;
  TEngineInstrument instrument(1);
  if (instrument.Load(song, in, 1)) {
    for (const auto& sample : song.Samples) {
      if (!sample) continue;
      const uint64_t need = uint64_t(sample->Length) * sample->Channels * (sample->Bits / 8);
      if (need > sample->DataSize) __builtin_trap();
    }
    TKavoStream xi, iti;
    instrument.SaveXI(song, xi);
    instrument.SaveITI(song, iti);
  }

  TEngineInstrumentBank::IsBank(in);
  TEngineInstrumentBank bank;
  if (bank.Open(in)) {
    TEngineTrack bankSong;
    const uint32_t count = bank.InstrumentCount < 8 ? bank.InstrumentCount : 8;
    for (uint32_t i = 0; i < count; ++i) {
      bank.ExtractInstrument(&bankSong, 1 + i, i, 0, true);
      bank.ExtractInstrument(&bankSong, 20 + i, i, 0, false);
      uint32_t samples = 0;
      uint64_t bytes = 0;
      bank.GetInstrumentSampleInfo(i, 32, samples, bytes);
    }
  }
  return 0;
}
