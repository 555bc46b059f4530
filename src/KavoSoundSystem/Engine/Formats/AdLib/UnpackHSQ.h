#pragma once
// The two LZ packers of HERAD songs, HSQ and SQX: detection and unpacking into the HERAD
// loader's fixed song buffer. Reads past the end of the packed file give 0; nothing is written
// outside the buffer and nothing is read before the start of its output.

#include <cstdint>
#include <span>

namespace EngineTrack {

// Size of the HERAD song buffer, and the largest file the loader accepts.
constexpr int32_t HeradBufferSize = 75775;

// The little-endian word at aPosition, 0 unless both bytes lie inside aData.
uint32_t HeradWordAt(std::span<const uint8_t> aData, int64_t aPosition);

bool IsHSQ(std::span<const uint8_t> aFile);
bool IsSQX(std::span<const uint8_t> aFile);

// Unpack into aSong (zero-filled first) and answer the unpacked length. HSQ answers 0 for
// every failure; SQX answers what it produced until it stopped.
int32_t DecompressHSQ(std::span<const uint8_t> aFile, std::span<uint8_t, HeradBufferSize> aSong);
int32_t DecompressSQX(std::span<const uint8_t> aFile, std::span<uint8_t, HeradBufferSize> aSong);

}  // namespace EngineTrack
