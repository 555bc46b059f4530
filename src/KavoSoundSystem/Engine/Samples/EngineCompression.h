#pragma once
// LZ block compression of whole streams: the aPLib packed bit stream (LZ77 with Elias-gamma
// numbers and tag bits interleaved with the data bytes) behind a 4-byte uncompressed size. The
// native song format packs pattern data with it.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

class TKavoStream;

namespace EngineCompression {

// Largest output the decoder produces. The size field comes from a file: a larger claim is
// refused before anything is allocated, and output grows only as it is really decoded.
inline constexpr uint32_t MaxDecompressedSize = 64u * 1024u * 1024u;

// Compresses Size bytes of Source into the stored form (size field + packed data), appended to
// Destination. Returns the number of bytes written (0 for Size 0).
size_t ProcessCompression(const uint8_t* Source, std::vector<uint8_t>& Destination, size_t Size);

// Decodes the stored form (or the "AP32" headed form) in Source into Destination (replaced).
// Returns the number of bytes produced. Damaged data stops the decoder with the bytes produced
// so far; a declared size above MaxSize produces nothing. Complete is set (when given) only
// when the output reached the declared size or the end marker came.
size_t ProcessDecompression(std::span<const uint8_t> Source, std::vector<uint8_t>& Destination,
                            bool* Complete = nullptr, uint32_t MaxSize = MaxDecompressedSize);

// Whole-stream forms: Target is cleared and receives the result from its start; an empty
// Source leaves it empty; nothing happens when either is null.
void CompressStream(TKavoStream* Source, TKavoStream* Target);
void DecompressStream(TKavoStream* Source, TKavoStream* Target);

}  // namespace EngineCompression
