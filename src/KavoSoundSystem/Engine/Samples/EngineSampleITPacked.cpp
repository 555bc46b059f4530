/*
 * Packs and unpacks sample values as blocks of bit fields whose width changes along the way, and
 * ties both directions to the sample class. Unpack takes each length-prefixed block through a bit
 * reader, follows the width codes and sums the differences once or twice. Pack goes the other way:
 * it takes differences, lets a recursive search choose a width for every value, and writes values
 * and width codes through a bit writer. Both sides share one parameter set per bit depth and must
 * agree on which bit patterns are width codes.
 */
#include "Engine/Samples/EngineSampleITPacked.h"

#include <algorithm>
#include <cstring>

#include "Engine/Samples/EngineSample.h"
#include "KavoUtils/KavoStream.h"

namespace ITSampleCompression {

namespace {

// Cost in bits of a width change written at width w.
int32_t GetWidthChangeSize(uint32_t w, bool bit16) {
  // Up to width 6 a change takes a marker of w bits plus a field for the new width, counted as 3
  // bits or, for 16-bit data, 4: at width 5 that is 8 or 9 bits. Wider fields hold the whole code
  // themselves. The -1 for other widths makes Squish fail.
  if (w < 1 || w > 17) return -1;
  if (w <= 6) return int32_t(w) + 3 + (bit16 ? 1 : 0);
  return int32_t(w);
}

// The code that names width nw at width cw (the current width is skipped).
uint32_t ConvertWidth(uint32_t cw, uint32_t nw) {
  // A change to the current width is pointless, so the widths above it move down by one. From
  // width 5, width 3 is coded as 2 and width 7 as 5; Unpack adds 1 and, when the result is not
  // below the current width, 1 more.
  uint32_t c = cw - 1;
  uint32_t n = nw - 1;
  if (n > c) --n;
  return n;
}

// Tells whether v can be written in w bits without looking like a width code; it must mirror the
// tests in Unpack.
bool InRange(int32_t v, uint32_t w, const TParameters& p) {
  if (w == 1) return v == 0;
  if (w <= 6) {
    // The pattern with only the top bit set is the marker, so the lowest negative number is left
    // out: width 4 holds -7 to 7, not -8.
    const int32_t m = (1 << (w - 1)) - 1;
    return v >= -m && v <= m;
  }
  if (w < p.DefaultWidth) {
    // Here a band of patterns around the top bit is reserved for width codes, which takes values
    // away at both ends of the range.
    const int32_t top = 1 << (w - 1);
    return v >= -top + p.UpperBorder + 1 && v <= top + p.LowerBorder - 1;
  }
  return true;
}

class TBlockReader {
public:
  TBlockReader(const uint8_t* data, size_t size) : Data(data), Size(size) {}
  // n bits, least significant first; bits past the block read as zero.
  uint32_t ReadBits(uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n;) {
      const uint32_t byte = Position < Size ? Data[Position] : 0;
      // Takes what is still wanted or what the current byte has left, whichever is less: 9 bits
      // starting at bit 6 are read as 2 and then 7.
      const uint32_t take = std::min(n - i, 8 - Bit);
      v |= ((byte >> Bit) & ((1u << take) - 1)) << i;
      i += take;
      Bit += take;
      if (Bit == 8) {
        Bit = 0;
        ++Position;
      }
    }
    return v;
  }
  size_t BytePosition() const { return Position; }
  // A byte that has been started counts as used.
  size_t UsedBytes() const { return Position + (Bit ? 1 : 0); }

private:
  const uint8_t* Data;
  size_t Size;
  size_t Position = 0;
  uint32_t Bit = 0;
};

class TBlockWriter {
public:
  static constexpr size_t Capacity = 65537;
  bool WriteBits(uint32_t n, uint32_t v) {
    for (uint32_t i = 0; i < n; ++i) {
      Current |= uint8_t(((v >> i) & 1) << Bit);
      if (++Bit == 8) {
        if (!WriteByte(Current)) return false;
        Current = 0;
        Bit = 0;
      }
    }
    return true;
  }
  // Writes a started last byte with its unused high bits zero. It must run before Bytes is
  // measured or copied.
  bool Flush() {
    if (Bit == 0) return true;
    const bool ok = WriteByte(Current);
    Current = 0;
    Bit = 0;
    return ok;
  }
  std::vector<uint8_t> Bytes;

private:
  bool WriteByte(uint8_t b) {
    if (Bytes.size() >= Capacity) return false;
    Bytes.push_back(b);
    return true;
  }
  uint8_t Current = 0;
  uint32_t Bit = 0;
};

// Chooses a field width for every value of a block so that the packed size is small.
class TSquisher {
public:
  TSquisher(const std::vector<int32_t>& values, std::vector<uint32_t>& widths, const TParameters& p, bool bit16)
      : Values(values), Widths(widths), P(p), Bit16(bit16) {}

  // Settles the widths of one range, which has width sw so far and neighbours of widths lw and rw.
  // It looks for runs that also fit the width wi + 1, decides for each whether narrowing pays, and
  // repeats this inside the run with the next smaller width. As wi drops by one per call, the
  // depth is bounded by the default width.
  bool Squish(uint32_t sw, uint32_t lw, uint32_t rw, int32_t wi, size_t offset, size_t length) {
    if (wi < 0) {
      for (size_t i = offset; i < offset + length; ++i) Widths[i] = sw;
      return true;
    }
    if (wi >= int32_t(P.DefaultWidth) - 1) return false;
    const uint32_t tryWidth = uint32_t(wi) + 1;
    const size_t end = offset + length;
    size_t i = offset;
    while (i < end) {
      if (!InRange(Values[i], tryWidth, P)) {
        Widths[i] = sw;
        ++i;
        continue;
      }
      const size_t start = i;
      while (i < end && InRange(Values[i], tryWidth, P)) ++i;
      const int64_t k = int64_t(i - start);
      const uint32_t xl = start == offset ? lw : sw;
      const uint32_t xr = i == end ? rw : sw;
      const int64_t cxl = GetWidthChangeSize(xl, Bit16);
      const int64_t csw = GetWidthChangeSize(sw, Bit16);
      const int64_t ctry = GetWidthChangeSize(tryWidth, Bit16);
      if (cxl < 0 || csw < 0 || ctry < 0) return false;
      int64_t keep, stay;
      // After a run that reaches the end of the block no value follows, so no change back has to
      // be paid for.
      if (i == Values.size()) {
        keep = cxl + k * tryWidth;
        stay = cxl + k * sw - (xl == sw ? cxl : 0);
      } else {
        // Compares the bits for switching to tryWidth and back with those for staying at sw;
        // changes that staying does not need are subtracted. For a run inside a range of width 9,
        // trying 8: with 16 values switching costs 9 + 8 + 128 = 145 against 144, so the width
        // stays. With 17 both cost 153, and a tie goes to the narrower width.
        keep = cxl + ctry + k * tryWidth;
        stay = cxl + csw + k * sw - (xl == sw ? cxl : 0) - (xr == sw ? csw : 0);
      }
      const bool ok = stay < keep ? Squish(sw, xl, xr, wi - 1, start, size_t(k))
                                  : Squish(tryWidth, xl, xr, wi - 1, start, size_t(k));
      if (!ok) return false;
    }
    return true;
  }

private:
  const std::vector<int32_t>& Values;
  std::vector<uint32_t>& Widths;
  const TParameters& P;
  bool Bit16;
};

}  // namespace

// Channels are packed one after the other but written interleaved. Values that are not reached
// keep what out held before, so the caller clears it first.
TUnpackResult Unpack(const uint8_t* in, size_t size, uint8_t* out, uint64_t valuesPerChannel, uint32_t channels,
                     bool bit16, bool it215) {
  const TParameters& p = bit16 ? ITCompressionType16Bit : ITCompressionType8Bit;
  const uint32_t w0 = p.DefaultWidth;
  const uint32_t valueBytes = bit16 ? 2 : 1;
  TUnpackResult result;
  size_t pos = 0;
  bool damaged = false;
  bool complete = true;
  for (uint32_t c = 0; c < channels && !damaged; ++c) {
    uint64_t remaining = valuesPerChannel;
    uint64_t index = 0;  // value index within the channel
    while (remaining > 0) {
      if (pos >= size) {
        complete = false;  // the data ends: this channel stops, the next one may still follow
        result.RanOut = true;
        break;
      }
      // Half a length prefix is damage that stops all channels, unlike data ending exactly between
      // two blocks.
      if (size - pos < 2) {
        damaged = result.RanOut = true;
        break;
      }
      const size_t length = size_t(in[pos] | in[pos + 1] << 8);
      pos += 2;
      if (length == 0 || size - pos < length) {
        damaged = true;
        // A zero length is damage within the data; a length beyond the end means that the data was
        // cut short.
        result.RanOut = length != 0;
        break;
      }
      TBlockReader reader(in + pos, length);
      // The whole block is skipped before it is decoded, so BytesRead includes it even when its
      // content proves damaged.
      pos += length;
      result.BytesRead = pos;
      // Sums and width start afresh in each block, just as Pack restarts its differences and its
      // width.
      uint32_t d1 = 0, d2 = 0;
      uint32_t w = w0;
      uint64_t count = std::min<uint64_t>(p.BlockValues, remaining);
      while (count > 0) {
        // Tested before every field, as a width code can name a width above the default. A field
        // that starts inside the block may still run past its end and gets zero bits there.
        if (w < 1 || w > w0 || reader.BytePosition() >= length) {
          damaged = true;
          break;
        }
        uint32_t v = reader.ReadBits(w);
        const uint32_t top = 1u << (w - 1);
        if (w <= 6) {
          if (v == top) {
            const uint32_t n = reader.ReadBits(p.FetchBits) + 1;
            w = n < w ? n : n + 1;
            continue;
          }
        } else if (w < w0) {
          if (int64_t(v) >= int64_t(top) + p.LowerBorder && int64_t(v) <= int64_t(top) + p.UpperBorder) {
            const uint32_t n = uint32_t(int64_t(v) - (int64_t(top) + p.LowerBorder)) + 1;
            w = n < w ? n : n + 1;
            continue;
          }
        } else if (v & top) {
          // At the default width the top bit marks a code whose other bits are the new width less
          // 1; the current width is not skipped here.
          w = (v & ~top) + 1;
          continue;
        }
        if (w < w0 && (v & top)) v -= 2 * top;  // negative value of a narrow field (wraps)
        // The sums may wrap, because only the low 8 or 16 bits are stored.
        d1 += v;
        d2 += d1;
        const uint32_t value = it215 ? d2 : d1;
        uint8_t* o = out + (index * channels + c) * valueBytes;
        o[0] = uint8_t(value);
        if (bit16) o[1] = uint8_t(value >> 8);
        ++index;
        --remaining;
        --count;
      }
      if (damaged) break;
      ++result.Blocks;
      if (reader.UsedBytes() == length) ++result.TightBlocks;
    }
  }
  result.BytesRead = pos;
  result.Complete = complete && !damaged;
  return result;
}

bool Pack(const std::vector<int32_t>& values, uint32_t channels, bool bit16, bool it215, std::vector<uint8_t>& out) {
  const TParameters& p = bit16 ? ITCompressionType16Bit : ITCompressionType8Bit;
  const uint32_t w0 = p.DefaultWidth;
  const uint32_t mask = bit16 ? 0xFFFF : 0xFF;
  const int32_t half = bit16 ? 32768 : 128;
  // Brings a difference back into the signed range of the value width: in 8 bits, 100 - (-100) =
  // 200 becomes -56, and the wrapping sum in Unpack still arrives at 100.
  auto truncate = [&](int32_t v) {
    const int32_t t = int32_t(uint32_t(v) & mask);
    return t >= half ? t - 2 * half : t;
  };
  out.clear();
  if (channels == 0) return false;
  const size_t perChannel = values.size() / channels;
  for (uint32_t c = 0; c < channels; ++c) {
    for (size_t first = 0; first < perChannel; first += p.BlockValues) {
      const size_t count = std::min<size_t>(p.BlockValues, perChannel - first);
      std::vector<int32_t> block(count);
      for (size_t i = 0; i < count; ++i) block[i] = values[(first + i) * channels + c];
      // The second pass takes differences of the differences, matching d2 in Unpack: 5, 8, 12
      // becomes 5, 3, 4 and then 5, -2, 1.
      for (int pass = 0; pass < (it215 ? 2 : 1); ++pass) {
        int32_t previous = 0;
        for (size_t i = 0; i < count; ++i) {
          const int32_t v = block[i];
          block[i] = truncate(v - previous);
          previous = v;
        }
      }
      std::vector<uint32_t> widths(count, w0);
      TSquisher squisher(block, widths, p, bit16);
      // The search starts with the width just below the default, as every value fits the default
      // itself.
      if (!squisher.Squish(w0, w0, w0, int32_t(w0) - 2, 0, count)) return false;

      TBlockWriter writer;
      uint32_t cw = w0;
      for (size_t i = 0; i < count; ++i) {
        const uint32_t nw = widths[i];
        // The code goes out at the old width, ahead of the first value that uses the new one.
        if (nw != cw) {
          bool ok;
          if (cw < 1) return false;
          if (cw <= 6) {
            ok = writer.WriteBits(cw, 1u << (cw - 1)) && writer.WriteBits(p.FetchBits, ConvertWidth(cw, nw));
          } else if (cw < w0) {
            ok = writer.WriteBits(cw, uint32_t(int32_t(1u << (cw - 1)) + p.LowerBorder) + ConvertWidth(cw, nw));
          } else {
            if (nw < 1) return false;
            ok = writer.WriteBits(cw, (1u << (cw - 1)) + nw - 1);
          }
          if (!ok) return false;
          cw = nw;
        }
        // At the default width the value is written in the sample's own width (top bit clear).
        const uint32_t bits = cw == w0 ? uint32_t(block[i]) & mask : uint32_t(block[i]);
        // WriteBits takes only the low cw bits, so -3 at width 4 goes out as 13, which Unpack
        // turns back into -3.
        if (!writer.WriteBits(cw, bits)) return false;
      }
      if (!writer.Flush()) return false;
      const size_t length = writer.Bytes.size();
      // The prefix has two bytes, while the writer's capacity is slightly larger, so the length is
      // checked again.
      if (length > 0xFFFF) return false;
      out.push_back(uint8_t(length));
      out.push_back(uint8_t(length >> 8));
      out.insert(out.end(), writer.Bytes.begin(), writer.Bytes.end());
    }
  }
  return true;
}

}  // namespace ITSampleCompression

bool TEngineSample::LeseITSamplePacked(TKavoStream& Stream, uint32_t Size, bool IT215, bool Stereo, bool Bit16) {
  Bits = Bit16 ? 16 : 8;
  Channels = Stereo ? 2 : 1;
  const uint32_t valueBytes = Bit16 ? 2 : 1;
  const int64_t start = Stream.Position();
  const int64_t left = std::max<int64_t>(0, int64_t(Stream.Size()) - start);
  // Every value takes at least one bit, so no channel can hold more values than the bits left.
  const uint64_t stored = uint64_t(Size) / valueBytes / Channels;
  const uint64_t perChannel = std::min<uint64_t>(stored, uint64_t(left) * 8);
  Vergroessern(uint32_t(perChannel * Channels * valueBytes));
  // Vergroessern does not clear, and Unpack may stop early; the values it does not reach must be
  // silent.
  std::memset(Data(), 0, DataSize);
  // A memory stream is decoded in place; a file stream is read into a copy first.
  std::vector<uint8_t> copy;
  const uint8_t* input = Stream.Data() != nullptr ? Stream.Data() + start : nullptr;
  size_t inputSize = input ? size_t(left) : 0;
  if (input == nullptr && left > 0) {
    copy.resize(size_t(left));
    // Shrinks the copy to the bytes really delivered, so Unpack never sees the unread rest.
    copy.resize(size_t(std::max<int32_t>(0, Stream.Read(copy.data(), int32_t(left)))));
    input = copy.data();
    inputSize = copy.size();
  }
  const auto result =
      ITSampleCompression::Unpack(input, inputSize, Data(), perChannel, Channels, Bit16, IT215);
  // Puts the stream behind the last block used, since the copy may have consumed everything up to
  // the end.
  Stream.Seek(start + int64_t(result.BytesRead));
  return result.RanOut || perChannel < stored;
}

bool TEngineSample::SchreibePackedITSample(TKavoStream& Stream, bool IT215) {
  if (Bits != 8 && Bits != 16) return false;
  if (Channels < 1 || Channels > 2) return false;
  const bool bit16 = Bits == 16;
  const uint64_t count = std::min<uint64_t>(uint64_t(Length) * Channels, RawValueCount());
  std::vector<int32_t> values(count);
  const uint8_t* raw = Data();
  for (size_t i = 0; i < count; ++i)
    values[i] = bit16 ? int16_t(uint16_t(raw[2 * i] | raw[2 * i + 1] << 8)) : int8_t(raw[i]);
  std::vector<uint8_t> packed;
  bool result = ITSampleCompression::Pack(values, Channels, bit16, IT215, packed);
  // The data is written before it is verified, so after false the stream may already hold packed
  // bytes that must not be used.
  if (result && Stream.Write(packed.data(), int32_t(packed.size())) != int32_t(packed.size())) result = false;
  if (result) {
    // Verify: decode what was written and compare with the sample.
    std::vector<uint8_t> decoded(count * (bit16 ? 2 : 1) + 1, 0);
    const auto check = ITSampleCompression::Unpack(packed.data(), packed.size(), decoded.data(), count / Channels,
                                                   Channels, bit16, IT215);
    if (!check.Complete || std::memcmp(decoded.data(), raw, count * (bit16 ? 2 : 1)) != 0) result = false;
    if (result && packed.size() >= count * (bit16 ? 2 : 1)) result = false;
  }
  // Rewinds after success and failure alike, so the caller finds the stream at its start.
  Stream.Seek(0);
  return result;
}
