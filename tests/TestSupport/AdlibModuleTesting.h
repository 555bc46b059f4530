#pragma once
// What the tests of the AdLib module importers share: a cell as a translation must leave it, the
// import of bytes built in a test, and small writers for building those bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Modules.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

namespace adlibmodules {

using TBytes = std::vector<uint8_t>;

// What a translated cell must hold.
struct TCellWant {
  uint8_t Note = 0, Instrument = 0;
  uint16_t Effect = 0, Parameter = 0;
  uint16_t VolumeCommand = evcNone;
  uint8_t Volume = 0;
};

inline void ExpectCell(const TEnginePatternNote& cell, const TCellWant& want) {
  // The cell is packed: its fields are read by value.
  EXPECT_EQ(int32_t(cell.Note), want.Note);
  EXPECT_EQ(int32_t(cell.Instrument), want.Instrument);
  EXPECT_EQ(int32_t(cell.Effect), want.Effect);
  EXPECT_EQ(int32_t(cell.EffectParameter), want.Parameter);
  EXPECT_EQ(int32_t(cell.VolumeCommand), want.VolumeCommand);
  if (want.VolumeCommand != evcNone) {
    EXPECT_EQ(int32_t(cell.Volume), want.Volume);
  }
}

inline std::unique_ptr<TEngineTrack> Import(bool (TEngineTrack::*lade)(TKavoStream&), const TBytes& bytes) {
  TKavoStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  auto song = std::make_unique<TEngineTrack>();
  return (song.get()->*lade)(stream) ? std::move(song) : nullptr;
}

inline void Put16(TBytes& b, size_t at, uint32_t value) {
  b[at] = uint8_t(value);
  b[at + 1] = uint8_t(value >> 8);
}

inline void PutText(TBytes& b, size_t at, std::string_view text) { std::copy(text.begin(), text.end(), b.begin() + at); }

inline constexpr uint16_t Slide = eeOPL3FrequencySlide;

}  // namespace adlibmodules
