#pragma once
// Glue to zlib's compressor: a whole stream into a zlib stream (RFC 1950 around deflate data).

#include <cstdint>

class TKavoStream;

namespace KavoZLIB {

// Reads Source whole from position 0 and appends its zlib stream, made at zlib level Level
// (-1 = zlib's default, 0..9), to Target at Target's current position. False when zlib refuses
// the level (nothing is written) or reports an error (Target may hold a partial stream).
bool ZCompressStream(TKavoStream& Source, TKavoStream& Target, int32_t Level);

}  // namespace KavoZLIB
