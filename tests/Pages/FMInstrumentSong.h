#pragma once
// The program's song swapped, for the life of a test, for a small one whose instrument slots hold
// FM instruments with one plain two-operator voice; the instrument list's current instrument is
// the first of them.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "EditorSongs.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/GlobalsState.h"

namespace kavotest {

// Feedback 2, frequency modulation; modulator key scale level 2 over level 0x10.
inline constexpr std::array<uint8_t, 12> FMTestVoice{0x21, 0x31, 0x90, 0x05, 0xF2, 0xF3,
                                                     0x44, 0x45, 0x01, 0x02, 0x04, 0x00};

class TFMInstrumentSong {
public:
  explicit TFMInstrumentSong(std::initializer_list<int32_t> Numbers) : Saved(std::move(Globals::Track)) {
    Globals::Track = MakeSong(2, {{0, 4}}, {0});
    for (int32_t n : Numbers) Add(n);
    Globals::EditorPosition.Instrument = Numbers.size() > 0 ? *Numbers.begin() : 1;
  }
  ~TFMInstrumentSong() { Globals::Track = std::move(Saved); }
  TFMInstrumentSong(const TFMInstrumentSong&) = delete;
  TFMInstrumentSong& operator=(const TFMInstrumentSong&) = delete;

  static TEngineInstrument& Add(int32_t Number) {
    auto& in = Globals::Track->Instruments[size_t(Number)];
    in = std::make_unique<TEngineInstrument>(Number);
    in->OPL3Instrument = true;
    in->OPL3Data.Registers = FMTestVoice;
    return *in;
  }
  static TEngineInstrument& Instrument(int32_t Number) { return *Globals::Track->Instruments[size_t(Number)]; }

private:
  std::unique_ptr<TEngineTrack> Saved;
};

}  // namespace kavotest
