#pragma once
// Bit-level unpackers of AdLib Tracker II files: aPack (versions 9..11, A2T modules, instrument
// files), LZH (versions 12..14, instrument files) and Sixpack (versions 1 and 5).
// Same contract as the LZ unpackers (UnpackLZ.h): bytes written answered, never beyond either
// buffer, reads past the source end give 0, damaged input only ends the work early.

#include <cstdint>

namespace EngineTrack {

int32_t ApackUnpack(const uint8_t* Source, int32_t SourceLength, uint8_t* Destination,
                    int32_t DestinationLength);
int32_t LzhUnpack(const uint8_t* Source, int32_t SourceLength, uint8_t* Destination,
                  int32_t DestinationLength);
int32_t SixpackUnpack(const uint8_t* Source, int32_t SourceLength, uint8_t* Destination,
                      int32_t DestinationLength);

}  // namespace EngineTrack
