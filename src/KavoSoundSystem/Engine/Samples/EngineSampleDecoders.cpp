// The raw sample encodings of module files: plain and delta PCM, the MT2 delta coding and the
// 4-bit ADPCM with a 16-entry table. Stereo input is planar (all left values, then all right).
//
// A size from a file header is a hint: no more is allocated than the stream can fill. When the
// stream holds less than the size says, stereo data keeps its layout (the right half is still
// looked for at the middle of the declared size) and what is missing reads as zero.

#include <algorithm>
#include <cstring>

#include "Engine/Samples/EngineSample.h"
#include "KavoUtils/KavoStream.h"

namespace {

int64_t BytesLeft(TKavoStream& stream) { return std::max<int64_t>(0, int64_t(stream.Size()) - stream.Position()); }

// The part of `size` bytes (values of `unit` bytes) that the stream can fill.
uint32_t FillableSize(TKavoStream& stream, uint32_t size, uint32_t unit, bool stereo) {
  const int64_t left = BytesLeft(stream);
  if (int64_t(size) <= left) return size;
  if (!stereo) return uint32_t(left / unit * unit);
  const int64_t half = std::min<int64_t>(size / 2, left) / unit * unit;
  return uint32_t(2 * half);
}

// Reads `fillable` bytes of data declared as `size` bytes into out (zeroed first); the stream ends
// after the declared data, or at its end.
void ReadBlock(TKavoStream& stream, uint8_t* out, uint32_t size, uint32_t fillable, bool stereo) {
  std::memset(out, 0, fillable);
  const int64_t start = stream.Position();
  if (!stereo || fillable == size) {
    stream.Read(out, int32_t(fillable));
  } else {
    const uint32_t half = fillable / 2;
    stream.Read(out, int32_t(half));
    const int64_t right = start + size / 2;
    if (right < stream.Size()) {
      stream.Seek(right);
      stream.Read(out + half, int32_t(half));
    }
  }
  stream.Seek(std::min<int64_t>(start + int64_t(size), stream.Size()));
}

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void PutWord(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}

// Running sums over `count` values, restarting at 0 (wrap-around at the value width).
void Delta8(uint8_t* p, size_t count) {
  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i) p[i] = sum = uint8_t(sum + p[i]);
}
void Delta16(uint8_t* p, size_t count) {
  uint16_t sum = 0;
  for (size_t i = 0; i < count; ++i) {
    sum = uint16_t(sum + Word(p + 2 * i));
    PutWord(p + 2 * i, sum);
  }
}

}  // namespace

void TEngineSample::LesePCMSample8Bit(TKavoStream& Stream, uint32_t Size, bool Signed, bool Stereo) {
  Bits = 8;
  Channels = Stereo ? 2 : 1;
  const uint32_t n = FillableSize(Stream, Size, 1, Stereo);
  Vergroessern(n);
  ReadBlock(Stream, Data(), Size, n, Stereo);
  if (!Signed)
    for (uint32_t i = 0; i < n; ++i) Data()[i] = uint8_t(Data()[i] - 128);
  ConvertStereo();
}

void TEngineSample::LesePCMSample16Bit(TKavoStream& Stream, uint32_t Size, bool Signed, bool Stereo) {
  Bits = 16;
  Channels = Stereo ? 2 : 1;
  const uint32_t n = FillableSize(Stream, Size, 2, Stereo);
  Vergroessern(n);
  ReadBlock(Stream, Data(), Size, n, Stereo);
  if (!Signed)
    for (uint32_t i = 0; i + 1 < n; i += 2) PutWord(Data() + i, uint16_t(Word(Data() + i) - 32768));
  ConvertStereo();
}

void TEngineSample::LesePCMDeltaSample8Bit(TKavoStream& Stream, uint32_t Size, bool Stereo) {
  Bits = 8;
  Channels = Stereo ? 2 : 1;
  const uint32_t n = FillableSize(Stream, Size, 1, Stereo);
  Vergroessern(n);
  ReadBlock(Stream, Data(), Size, n, Stereo);
  if (Stereo) {
    Delta8(Data(), n / 2);
    Delta8(Data() + n / 2, n / 2);
    ConvertStereo();
  } else {
    Delta8(Data(), n);
  }
}

void TEngineSample::LesePCMDeltaSample16Bit(TKavoStream& Stream, uint32_t Size, bool Stereo) {
  Bits = 16;
  Channels = Stereo ? 2 : 1;
  const uint32_t n = FillableSize(Stream, Size, 2, Stereo);
  Vergroessern(n);
  ReadBlock(Stream, Data(), Size, n, Stereo);
  if (Stereo) {
    Delta16(Data(), n / 4);
    Delta16(Data() + n / 2, n / 4);
    ConvertStereo();
  } else {
    Delta16(Data(), n / 2);
  }
}

void TEngineSample::LeseMT2Sample8Bit(TKavoStream& Stream, uint32_t Size) { LesePCMDeltaSample8Bit(Stream, Size, false); }

void TEngineSample::LeseMT2Sample16Bit(TKavoStream& Stream, uint32_t Size) {
  LesePCMDeltaSample16Bit(Stream, Size, false);
}

void TEngineSample::LeseMT2Sample8BitStereo(TKavoStream& Stream, uint32_t Size) {
  Bits = 8;
  Channels = 1;
  const uint32_t n = FillableSize(Stream, Size, 1, true);
  Vergroessern(n);
  ReadBlock(Stream, Data(), Size, n, true);
  const uint32_t half = n / 2;
  uint8_t* left = Data();
  uint8_t* right = Data() + half;
  Delta8(left, half);
  // The right channel's deltas sum on their own and are added to the left value of the same index.
  uint8_t sum = 0;
  for (uint32_t i = 0; i < half; ++i) {
    sum = uint8_t(sum + right[i]);
    right[i] = uint8_t(sum + left[i]);
  }
  Channels = 2;
  ConvertStereo();
}

void TEngineSample::LeseMT2Sample16BitStereo(TKavoStream& Stream, uint32_t Size) {
  Bits = 16;
  Channels = 1;
  const uint32_t n = FillableSize(Stream, Size, 2, true);
  Vergroessern(n);
  ReadBlock(Stream, Data(), Size, n, true);
  const uint32_t values = n / 4;
  uint8_t* left = Data();
  uint8_t* right = Data() + n / 2;
  Delta16(left, values);
  uint16_t sum = 0;
  for (uint32_t i = 0; i < values; ++i) {
    sum = uint16_t(sum + Word(right + 2 * i));
    PutWord(right + 2 * i, uint16_t(sum + Word(left + 2 * i)));
  }
  Channels = 2;
  ConvertStereo();
}

void TEngineSample::LeseSample8BitADPCM4(TKavoStream& Stream, uint32_t Size, bool Signed, bool Stereo) {
  Bits = 8;
  Channels = Stereo ? 2 : 1;
  int8_t table[16];
  for (int8_t& t : table) t = int8_t(Stream.ReadByte());
  // Two values per stored byte; no more values than the stream's bytes can give.
  const uint64_t fillable = std::min<uint64_t>(Size, uint64_t(BytesLeft(Stream)) * 2);
  const uint32_t n = uint32_t(fillable);
  Vergroessern(n);
  uint8_t* out = Data();
  std::memset(out, 0, n);
  uint8_t a = 0;
  const uint32_t bytes = uint32_t((uint64_t(Size) + 1) / 2);
  const int64_t start = Stream.Position();
  for (uint32_t i = 0; i < bytes && 2 * uint64_t(i) < n; ++i) {
    const uint8_t b = Stream.ReadByte();
    a = uint8_t(a + table[b & 15]);
    out[2 * i] = a;
    a = uint8_t(a + table[b >> 4]);
    // An odd count's last high nibble lands in the spare bytes behind the data.
    out[2 * i + 1] = a;
  }
  Stream.Seek(std::min<int64_t>(start + bytes, Stream.Size()));
  if (!Signed)
    for (uint32_t i = 0; i < n; ++i) out[i] = uint8_t(out[i] + 128);
  ConvertStereo();
}
