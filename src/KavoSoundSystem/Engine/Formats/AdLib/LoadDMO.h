#pragma once
// The steps of the TwinTeam (DMO) importer: the unscrambling, the block unpacker and the S3M image
// the S3M loader reads.

#include <cstdint>
#include <span>
#include <vector>

class TKavoStream;

namespace EngineTrack {

// Undoes the generator's scrambling in place from byte 12 on; false when the file is too short,
// its first 12 bytes are all zero or the check word does not match.
bool UnscrambleDMO(std::vector<uint8_t>& file);
// One packed block into destination; the bytes produced, or -1 when the block reaches past its
// source, past the room or before its own output.
int32_t UnpackDMOBlock(std::span<const uint8_t> source, std::span<uint8_t> destination);
// The unscrambled file's blocks joined; empty when a block is damaged.
std::vector<uint8_t> UnpackDMO(const std::vector<uint8_t>& file);
// The S3M module image of an unpacked TwinTeam module; false when the module is not one.
bool BuildDMOImage(std::span<const uint8_t> module, TKavoStream& image);

}  // namespace EngineTrack
