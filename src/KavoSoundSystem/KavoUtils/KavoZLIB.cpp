/*
 * Compresses one stream into another through two 32 KiB buffers, so memory use stays the same
 * however long the source is. ZCompressStream feeds deflate one input block at a time; Pump drains
 * the output after each block and once more to finish the stream.
 */
#include "KavoUtils/KavoZLIB.h"

#include <zlib.h>

#include <memory>
#include <vector>

#include "KavoUtils/KavoStream.h"

namespace KavoZLIB {

namespace {

constexpr int32_t BufferSize = 32768;

struct TDeflateStream {
  // Zeroed, so the allocator hooks are null and zlib uses its default ones.
  z_stream Z{};
  bool Open = false;
  ~TDeflateStream() {
    if (Open) deflateEnd(&Z);
  }
};

// Runs deflate with Flush until it wants no more room, appending each call's output to Target.
bool Pump(TDeflateStream& S, TKavoStream& Target, std::vector<uint8_t>& Out, int Flush) {
  for (;;) {
    S.Z.next_out = Out.data();
    S.Z.avail_out = BufferSize;
    const int rc = deflate(&S.Z, Flush);
    // Z_BUF_ERROR only says that no progress was possible, as when the previous call exactly
    // filled the buffer and left nothing pending.
    if (rc < 0 && rc != Z_BUF_ERROR) return false;
    const int32_t produced = BufferSize - int32_t(S.Z.avail_out);
    if (produced > 0 && Target.Write(Out.data(), produced) != produced) return false;
    if (Flush == Z_FINISH) {
      if (rc == Z_STREAM_END && S.Z.avail_out > 0) return true;
    } else if (S.Z.avail_in == 0 && S.Z.avail_out > 0) {
      return true;
    }
  }
}

}  // namespace

bool ZCompressStream(TKavoStream& Source, TKavoStream& Target, int32_t Level) {
  try {
    std::vector<uint8_t> in(BufferSize), out(BufferSize);
    TDeflateStream s;
    if (deflateInit2(&s.Z, Level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) < 0) return false;
    s.Open = true;
    if (Source.Seek(0) != 0) return false;
    for (;;) {
      const int32_t n = Source.Read(in.data(), BufferSize);
      if (n <= 0) break;
      s.Z.next_in = in.data();
      s.Z.avail_in = uInt(n);
      if (!Pump(s, Target, out, Z_NO_FLUSH)) return false;
    }
    s.Z.next_in = nullptr;
    s.Z.avail_in = 0;
    if (!Pump(s, Target, out, Z_FINISH)) return false;
    // Cleared first so that the destructor does not end the same state twice.
    s.Open = false;
    return deflateEnd(&s.Z) >= 0;
  } catch (...) {
    return false;
  }
}

}  // namespace KavoZLIB
