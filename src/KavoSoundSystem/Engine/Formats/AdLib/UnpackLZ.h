#pragma once
// Byte-oriented LZ unpackers of the AdLib formats: RDC (MPU-401 Trakker), LZSS and LZW (AdLib
// Tracker II versions 2, 3, 6, 7) and the CFF dictionary packer (BoomTracker).
//
// Every unpacker has one contract: Unpack(Source, SourceLength, Destination, DestinationLength)
// answers the number of bytes written. Nothing is written at or beyond DestinationLength (a small
// destination unpacks just the start of a block), nothing is read at or beyond SourceLength,
// damaged input ends the work early with the bytes produced so far, nothing is raised and no
// state survives a call, so the routines may run on several threads at once.

#include <cstdint>

namespace EngineTrack {

int32_t RdcUnpack(const uint8_t* Source, int32_t SourceLength, uint8_t* Destination,
                  int32_t DestinationLength);
int32_t CffUnpack(const uint8_t* Source, int32_t SourceLength, uint8_t* Destination,
                  int32_t DestinationLength);
int32_t LzssUnpack(const uint8_t* Source, int32_t SourceLength, uint8_t* Destination,
                   int32_t DestinationLength);
int32_t LzwUnpack(const uint8_t* Source, int32_t SourceLength, uint8_t* Destination,
                  int32_t DestinationLength);

}  // namespace EngineTrack
