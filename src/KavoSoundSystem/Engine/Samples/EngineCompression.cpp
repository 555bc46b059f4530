/*
 * Packs a byte block into an LZ77 bit stream behind a four-byte size and unpacks it again. The
 * compressor is greedy: SearchForLongestPhrase picks the token that saves the most bits at the
 * current position, PutResult writes it, and DoHash then enters the passed positions into the
 * match chains. The decoder reads tokens until the declared size, the end marker or damage. Both
 * sides keep the last match offset and a flag for a match just handled, and must change them at
 * the same tokens, since the coding of a match depends on them.
 */
#include "Engine/Samples/EngineCompression.h"

#include <algorithm>
#include <array>

#include "KavoUtils/KavoStream.h"

namespace EngineCompression {

namespace {

// 2 x floor(log2 v): the bits PutGamma spends on v (v >= 2).
uint32_t GetGammaSize(uint64_t v) {
  uint32_t bits = 0;
  while (v > 1) {
    v >>= 1;
    bits += 2;
  }
  return bits;
}

uint32_t ReadLE32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Token kinds: 0 literal, 1 single byte (111), 2 repeated offset, 3 short match (110), 4 match.
struct TToken {
  int Kind = 0;
  uint32_t Offset = 0;
  uint32_t Length = 1;
  // Bits saved against 8 per byte covered. A literal costs 9 bits but counts as 0, so a token that
  // saves at least one bit replaces it.
  int64_t Gain = 0;
};

// The chain head of every two-byte value, -1 where none, kept by each thread from one compression
// to the next: a song's save compresses each of its chunks apart, and filling 65,536 heads anew for
// each small chunk took longer than compressing it. A compression puts back the heads it set.
std::vector<int64_t>& ChainHeads() {
  thread_local std::vector<int64_t> heads(65536, -1);
  return heads;
}

// Only one may live on a thread at a time, because Head is shared through ChainHeads. The input
// must outlive it, since the destructor reads it again to find the heads to reset.
class TCompressor {
public:
  TCompressor(const uint8_t* Input, size_t Size, std::vector<uint8_t>& Output)
      : In(Input), N(Size), Out(Output), Head(ChainHeads()), Chain(Size, -1) {}
  TCompressor(const TCompressor&) = delete;
  TCompressor& operator=(const TCompressor&) = delete;
  ~TCompressor() {
    for (size_t p = 0; p < Hashed; ++p) Head[Key(p)] = -1;
  }

  void DoMainLoop() {
    PutLongWord(uint32_t(N));
    PutByte(In[0]);
    size_t pos = 1;
    DoHash(pos);
    // Reserves a tag byte, filled in once its bits are known. TagPos is an index because the
    // vector may move when it grows.
    TagPos = Out.size();
    Out.push_back(0);
    Tag = 0;
    TagFree = 8;
    while (pos < N) {
      const TToken t = SearchForLongestPhrase(pos);
      PutResult(t, pos);
      pos += t.Kind == 0 || t.Kind == 1 ? 1 : t.Length;
      DoHash(pos);
    }
    PutEndCode();
  }

private:
  // Enters every position up to Pos - 2 into the chain of its two-byte value, newest first.
  void DoHash(size_t Pos) {
    // Position Pos - 1 stays out, so the chains never offer offset 1; the run count in
    // SearchForLongestPhrase covers it. The second condition keeps Key from reading past the
    // input.
    while (Hashed + 2 <= Pos && Hashed + 1 < N) {
      const uint32_t key = Key(Hashed);
      Chain[Hashed] = Head[key];
      Head[key] = int64_t(Hashed);
      ++Hashed;
    }
  }

  uint32_t Key(size_t Pos) const { return In[Pos] | uint32_t(In[Pos + 1]) << 8; }

  size_t CompareBytes(size_t From, size_t Pos) const {
    size_t len = 0;
    while (Pos + len < N && In[From + len] == In[Pos + len]) ++len;
    return len;
  }

  // Bits needed to carry (Offset, Length) as token Kind; 0 when that kind cannot carry it.
  uint32_t CheckBitLength(int Kind, uint32_t Offset, uint64_t Length) const {
    switch (Kind) {
      case 1:
        return Length == 1 && Offset >= 1 && Offset <= 15 ? 7 : 0;
      case 2:
        return Offset == R0 && Length >= 2 && !LWM ? 4 + GetGammaSize(Length) : 0;
      case 3:
        return (Length == 2 || Length == 3) && Offset >= 1 && Offset <= 127 ? 11 : 0;
      case 4: {
        // These limits keep StoredLength at 2 or more, the smallest number PutGamma can write:
        // offset 2000 needs length 3, which is stored as 2.
        const bool ok = Length >= 4 || (Offset >= 128 && Offset < 1280 && Length >= 2) ||
                        (Offset >= 1280 && Offset < 32000 && Length >= 3);
        if (!ok) return 0;
        // Two prefix bits and the low offset byte make the 10. Offset 300 with length 4 after a
        // literal: the high part 1 + 3 = 4 costs 4 bits and the length 4 more, 18 in all, a gain
        // of 32 - 18 = 14.
        return 10 + GetGammaSize(uint64_t(Offset / 256) + 2 + (LWM ? 0 : 1)) +
               GetGammaSize(StoredLength(Offset, Length));
      }
    }
    return 0;
  }

  static uint64_t StoredLength(uint32_t Offset, uint64_t Length) {
    // MainLoop adds the same amounts back, so the thresholds must agree: offset 40000 with length
    // 4 is stored as 2 and gets 1 added twice.
    if (Offset < 128) return Length - 2;
    return Length - (Offset >= 1280 ? 1 : 0) - (Offset >= 32000 ? 1 : 0);
  }

  void SearchForPhrase(TToken& Best, size_t Offset, size_t Length) const {
    if (Offset == 0 || Length == 0) return;
    for (int kind = 1; kind <= 4; ++kind) {
      const uint32_t bits = CheckBitLength(kind, uint32_t(Offset), Length);
      if (bits == 0) continue;
      const int64_t gain = int64_t(8 * Length) - int64_t(bits);
      if (gain > Best.Gain) Best = TToken{kind, uint32_t(Offset), uint32_t(Length), gain};
    }
  }

  TToken SearchForLongestPhrase(size_t Pos) const {
    TToken best;
    // A zero byte can be sent as a single-byte token with offset 0, in 7 bits, even when no zero
    // came before it.
    if (In[Pos] == 0) best = TToken{1, 0, 1, 1};
    if (N - Pos >= 2) {
      const uint32_t key = In[Pos] | uint32_t(In[Pos + 1]) << 8;
      for (int64_t p = Head[key]; p >= 0; p = Chain[size_t(p)])
        SearchForPhrase(best, Pos - size_t(p), CompareBytes(size_t(p), Pos));
    }
    size_t run = 0;
    while (Pos + run < N && In[Pos + run] == In[Pos - 1]) ++run;
    SearchForPhrase(best, 1, run);
    // The chains are keyed by two bytes and miss a match of one byte, so the offsets a single-byte
    // token can carry are tried directly.
    for (size_t o = 1; o <= 15; ++o) {
      if (o > Pos) {
        if (In[0] == In[Pos]) SearchForPhrase(best, Pos, 1);
        break;
      }
      if (In[Pos - o] == In[Pos]) SearchForPhrase(best, o, 1);
    }
    return best;
  }

  void PutResult(const TToken& T, size_t Pos) {
    switch (T.Kind) {
      case 0:
        PutBit(0);
        PutByte(In[Pos]);
        LWM = false;
        return;
      case 1:
        PutBits(7, 3);
        PutBits(T.Offset, 4);
        LWM = false;
        return;
      case 2:
        PutBits(2, 2);
        // The value 2 in place of a high part means the last offset again. It is free only after a
        // literal or single byte, where case 4 starts at 3; after a match case 4 uses 2 itself.
        PutGamma(2);
        PutGamma(T.Length);
        break;
      case 3:
        PutBits(6, 3);
        // Offset 5 with length 3 gives 5 * 2 + 1 = 11. The offset is at least 1, so the byte is
        // never 0 or 1, which the decoder takes for the end.
        PutByte(uint8_t(T.Offset * 2 + T.Length - 2));
        break;
      case 4:
        PutBits(2, 2);
        PutGamma(uint64_t(T.Offset / 256) + 2 + (LWM ? 0 : 1));
        PutByte(uint8_t(T.Offset & 255));
        PutGamma(StoredLength(T.Offset, T.Length));
        break;
    }
    LWM = true;
    R0 = T.Offset;
  }

  void PutEndCode() {
    // The end marker is a short match with offset 0. No later PutBit will store the last tag byte,
    // so it is stored here, its bits moved up because the decoder takes the highest first.
    PutBits(6, 3);
    if (TagFree < 8) Out[TagPos] = uint8_t(Tag << TagFree);
    PutByte(0);
  }

  void PutLongWord(uint32_t v) {
    for (int i = 0; i < 4; ++i) PutByte(uint8_t(v >> (8 * i)));
  }
  void PutByte(uint8_t b) { Out.push_back(b); }

  void PutBit(uint32_t Bit) {
    // The next tag byte is reserved only when another bit is due, which puts it exactly where
    // GetBit fetches one.
    if (TagFree == 0) {
      Out[TagPos] = uint8_t(Tag);
      TagPos = Out.size();
      Out.push_back(0);
      Tag = 0;
      TagFree = 8;
    }
    Tag = (Tag << 1) | (Bit & 1);
    --TagFree;
  }
  void PutBits(uint32_t Value, int Count) {
    for (int i = Count - 1; i >= 0; --i) PutBit((Value >> i) & 1);
  }
  void PutGamma(uint64_t v) {
    // v must be at least 2: with less, top ends at 0 and the shift below would be by -1. The value
    // 5 (binary 101) goes out as 0, 1, 1, 0.
    int top = 63;
    while (top > 0 && !((v >> top) & 1)) --top;
    // The bit below the highest, then a continuation bit before each lower bit, then a stop bit.
    PutBit(uint32_t((v >> (top - 1)) & 1));
    for (int s = top - 2; s >= 0; --s) {
      PutBit(1);
      PutBit(uint32_t((v >> s) & 1));
    }
    PutBit(0);
  }

  const uint8_t* In;
  size_t N;
  std::vector<uint8_t>& Out;
  std::vector<int64_t>& Head;  // 65,536 chain heads (ChainHeads)
  std::vector<int64_t> Chain;  // per position: the next older position of the same value
  size_t Hashed = 0;
  size_t TagPos = 0;
  uint32_t Tag = 0;
  int TagFree = 8;
  uint32_t R0 = 0;
  bool LWM = false;
};

// Bounded reader of the packed data: every read past the end marks the data damaged.
class TDecoder {
public:
  TDecoder(const uint8_t* Data, size_t Size, std::vector<uint8_t>& Output, uint32_t Wanted)
      : P(Data), End(Data + Size), Out(Output), Wanted(Wanted) {}

  bool MainLoop() {
    Out.push_back(GetByte());
    if (Damaged) {
      Out.clear();
      return false;
    }
    while (Out.size() < Wanted && !Damaged) {
      if (!GetBit()) {
        Out.push_back(GetByte());
        LWM = false;
      } else if (!GetBit()) {
        const uint64_t g = GetGamma();
        uint64_t offset, length;
        if (!LWM && g == 2) {
          offset = R0;
          length = GetGamma();
        } else {
          // GetGamma gives at least 2, and after a literal the 2 was taken above, so the
          // subtraction cannot go below 0. With g = 4 and low byte 44 after a literal, the offset
          // is 256 + 44 = 300.
          offset = (g - (LWM ? 2 : 3)) * 256 + GetByte();
          length = GetGamma();
          if (offset < 128) length += 2;
          if (offset >= 1280) ++length;
          if (offset >= 32000) ++length;
        }
        DoMove(offset, length);
        R0 = offset;
        LWM = true;
      } else if (!GetBit()) {
        const uint8_t b = GetByte();
        const uint32_t offset = b >> 1;
        // GetByte returns 0 past the end, which would pass for the end marker and report a cut
        // stream as complete.
        if (Damaged) break;
        if (offset == 0) return true;  // end marker
        DoMove(offset, 2 + (b & 1));
        R0 = offset;
        LWM = true;
      } else {
        const uint32_t o = GetBits(4);
        if (Damaged) break;
        if (o == 0)
          Out.push_back(0);
        else
          DoMove(o, 1);
        LWM = false;
      }
    }
    return !Damaged;
  }

private:
  uint8_t GetByte() {
    if (P >= End) {
      Damaged = true;
      return 0;
    }
    return *P++;
  }
  uint32_t GetBit() {
    if (TagLeft == 0) {
      Tag = GetByte();
      TagLeft = 8;
    }
    --TagLeft;
    return (Tag >> TagLeft) & 1;
  }
  uint32_t GetBits(int Count) {
    uint32_t v = 0;
    while (Count-- > 0) v = (v << 1) | GetBit();
    return v;
  }
  uint64_t GetGamma() {
    uint64_t g = 1;
    do {
      g = 2 * g + GetBit();
      if (g > 0xFFFFFFFFu) Damaged = true;  // no real length or offset needs more
    } while (!Damaged && GetBit());
    return g;
  }
  // Copies forwards byte by byte, so an offset below the length repeats bytes. An offset before
  // the start of the output is damage; the last copy stops at the declared size.
  void DoMove(uint64_t Offset, uint64_t Length) {
    if (Damaged) return;
    if (Offset == 0 || Offset > Out.size()) {
      Damaged = true;
      return;
    }
    // MainLoop goes round only while the output is shorter than Wanted, so this cannot wrap.
    const uint64_t room = Wanted - Out.size();
    if (Length > room) Length = room;
    size_t from = Out.size() - size_t(Offset);
    for (uint64_t i = 0; i < Length; ++i) Out.push_back(Out[from++]);
  }

  const uint8_t* P;
  const uint8_t* End;
  std::vector<uint8_t>& Out;
  uint32_t Wanted;
  uint32_t Tag = 0;
  int TagLeft = 0;
  uint64_t R0 = 0;
  bool LWM = false;
  bool Damaged = false;
};

}  // namespace

size_t ProcessCompression(const uint8_t* Source, std::vector<uint8_t>& Destination, size_t Size) {
  if (Size == 0 || Source == nullptr) return 0;
  const size_t before = Destination.size();
  // Room for the worst case, literals at 9 bits a byte: 800 of them take 906 bytes with size, tags
  // and end marker, and 916 are reserved. Source must not point into Destination, since this may
  // move it.
  Destination.reserve(before + Size + Size / 8 + 16);
  TCompressor(Source, Size, Destination).DoMainLoop();
  return Destination.size() - before;
}

size_t ProcessDecompression(std::span<const uint8_t> Source, std::vector<uint8_t>& Destination,
                            bool* Complete, uint32_t MaxSize) {
  Destination.clear();
  if (Complete) *Complete = Source.empty();
  if (Source.size() < 4) return 0;
  uint32_t wanted;
  size_t start;
  static constexpr std::array<uint8_t, 4> kTag = {'A', 'P', '3', '2'};
  // Read as a plain size, these four letters would be 842,223,681, above the default limit, so
  // under that limit the two forms cannot be confused.
  if (std::equal(kTag.begin(), kTag.end(), Source.begin())) {
    if (Source.size() < 24) return 0;
    const uint32_t headerSize = ReadLE32(&Source[4]);
    if (headerSize < 24 || headerSize > Source.size()) return 0;
    wanted = ReadLE32(&Source[16]);
    start = headerSize;
  } else {
    wanted = ReadLE32(&Source[0]);
    start = 4;
  }
  if (wanted == 0) {
    if (Complete) *Complete = true;
    return 0;
  }
  if (wanted > MaxSize) return 0;
  // The size field is a claim; reserve no more than the packed data could plausibly hold.
  Destination.reserve(std::min<size_t>(wanted, (Source.size() - start) * 8 + 4096));
  TDecoder decoder(Source.data() + start, Source.size() - start, Destination, wanted);
  const bool ok = decoder.MainLoop();
  if (Complete) *Complete = ok;
  return Destination.size();
}

}  // namespace EngineCompression


namespace EngineCompression {

namespace {

std::vector<uint8_t> ReadWhole(TKavoStream& Source) {
  std::vector<uint8_t> bytes;
  if (Source.Seek(0) != 0) return bytes;
  bytes.resize(size_t(std::max<int32_t>(Source.Size(), 0)));
  const int32_t got = bytes.empty() ? 0 : Source.Read(bytes.data(), int32_t(bytes.size()));
  bytes.resize(size_t(std::max<int32_t>(got, 0)));
  return bytes;
}

}  // namespace

void CompressStream(TKavoStream* Source, TKavoStream* Target) {
  if (Source == nullptr || Target == nullptr) return;
  const std::vector<uint8_t> input = ReadWhole(*Source);
  // The input has been copied out by now, so Source and Target may be the same stream.
  Target->Clear();
  if (input.empty()) return;
  std::vector<uint8_t> packed;
  ProcessCompression(input.data(), packed, input.size());
  Target->Write(packed.data(), int32_t(packed.size()));
}

void DecompressStream(TKavoStream* Source, TKavoStream* Target) {
  if (Source == nullptr || Target == nullptr) return;
  const std::vector<uint8_t> input = ReadWhole(*Source);
  Target->Clear();
  if (input.empty()) return;
  std::vector<uint8_t> output;
  // Complete is not asked for, so Target also receives what was decoded before any damage.
  ProcessDecompression(input, output);
  if (!output.empty()) Target->Write(output.data(), int32_t(output.size()));
}

}  // namespace EngineCompression
