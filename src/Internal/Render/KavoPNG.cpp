/*
 * Reads PNG data into RGBA pixels of 8 or 16 bits per channel and writes such pixels as PNG. The
 * reader walks the chunks in order, collects header, palette, transparency and compressed data in
 * a decoder object, and does the real work at IEND: inflate, undo the row filters, convert each
 * pixel to 16-bit RGBA and store it. The writer goes the other way, choosing a filter per row,
 * deflating all rows at once and wrapping the result in chunks. The stream and file savers are
 * layers over the memory one.
 */
#include "Internal/Render/KavoPNG.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include "Internal/Render/KavoDeflate.h"
#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoZIPCodec.h"

namespace KavoPNG {

namespace {

constexpr uint8_t Signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A deflate stream cannot expand more than 1,032 times (258 bytes from two bits): a header that
// asks for more image data than that is refused before anything is allocated.
constexpr uint64_t MaxDeflateRatio = 1032;
// Inflated data beyond what the rows need (padding some writers leave) is tolerated up to this.
constexpr uint64_t SurplusAllowance = 65536;

// Adam7, as published; pass 0 stands for the whole image when it is not interlaced.
struct TPass {
  // Pixel i of row r in a pass belongs at column StartX + i * DX and row StartY + r * DY of the
  // image.
  uint32_t StartX, StartY, DX, DY;
};
// Entry 3, for instance, covers columns 0, 4, 8 and so on of rows 4, 12, 20 and so on.
constexpr TPass Passes[8] = {{0, 0, 1, 1}, {0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8},
                             {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// The bit of value 2 means colour and that of value 4 alpha, which HeaderFields uses to count
// channels. The palette type has the colour bit too, yet one sample per pixel, so it is handled
// apart.
enum TColourType : uint8_t { ctGrey = 0, ctRGB = 2, ctPalette = 3, ctGreyAlpha = 4, ctRGBA = 6 };

// The casts come before the shifts because a byte of 128 or more shifted by 24 would not fit a
// signed int.
inline uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline uint16_t BigEndian16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Bit depths PNG allows per colour type; the others (4-bit RGB, say) are refused.
bool DepthAllowed(uint8_t ColourType, uint8_t Depth) {
  switch (ColourType) {
    case ctGrey:
      return Depth == 1 || Depth == 2 || Depth == 4 || Depth == 8 || Depth == 16;
    case ctPalette:
      return Depth == 1 || Depth == 2 || Depth == 4 || Depth == 8;
    case ctRGB:
    case ctGreyAlpha:
    case ctRGBA:
      return Depth == 8 || Depth == 16;
    default:
      return false;
  }
}

// Picks the neighbour (left, above, upper left) closest to A + B - C. With 10, 20 and 12 the
// estimate is 18, the distances are 8, 2 and 6, and B wins. Ties go to A, then B; reader and
// writer must break them alike, or the rows would not come back.
inline uint8_t Paeth(uint8_t A, uint8_t B, uint8_t C) {
  const int p = int(A) + int(B) - int(C);
  const int pa = std::abs(p - int(A)), pb = std::abs(p - int(B)), pc = std::abs(p - int(C));
  if (pa <= pb && pa <= pc) return A;
  return pb <= pc ? B : C;
}

struct TRGBA16 {
  uint16_t R, G, B, A;
};

// Holds the state of one decoding. Run does not reset the flags or the collected bytes, so each
// image needs a fresh object.
class TDecoder {
public:
  TDecoder(std::span<const uint8_t> Data) : Data(Data) {}

  bool Run(std::vector<uint8_t>& ImageData, int32_t& ImageWidth, int32_t& ImageHeight, bool HeaderOnly,
           TvxPNGPixelFormat& PixelFormat) {
    if (Data.size() <= 8 || std::memcmp(Data.data(), Signature, 8) != 0) return false;
    size_t pos = 8;
    // Twelve bytes are the smallest chunk: length, type and checksum around an empty body. The
    // length check below keeps pos within the data, so this subtraction cannot wrap.
    while (Data.size() - pos >= 12) {
      const uint8_t* chunk = Data.data() + pos;
      const uint32_t length = BigEndian32(chunk);
      if (length > Data.size() - pos - 12) return false;
      // The checksum covers type and body but not the length field.
      if (CRC32(chunk + 4, length + 4) != BigEndian32(chunk + 8 + length)) return false;
      const std::span<const uint8_t> body(chunk + 8, length);
      pos += 12 + size_t(length);
      const std::string_view type(reinterpret_cast<const char*>(chunk + 4), 4);
      if (type == "CgBI") {
        // Only noted here; the flag takes effect in Decode, so the chunk may stand before the
        // header.
        CgBI = true;
      } else if (type == "IHDR") {
        if (!Header(body)) return false;
        if (HeaderOnly) {
          ImageWidth = int32_t(Width);
          ImageHeight = int32_t(Height);
          return true;
        }
        if (!HeaderFields(body)) return false;
      } else if (type == "PLTE") {
        if (!Palette(body)) return false;
      } else if (type == "tRNS") {
        if (!Transparency(body)) return false;
      } else if (type == "IDAT") {
        // Image data may be split over several chunks, which are joined here into one stream. The
        // palette has to come before the first of them.
        if (!HaveHeader || (ColourType == ctPalette && !HavePalette)) return false;
        HaveImageData = true;
        ImageBytes.insert(ImageBytes.end(), body.begin(), body.end());
      } else if (type == "IEND") {
        if (!HaveHeader || (ColourType == ctPalette && !HavePalette) || ImageBytes.empty()) return false;
        if (!Decode(ImageData)) return false;
        ImageWidth = int32_t(Width);
        ImageHeight = int32_t(Height);
        PixelFormat = Depth == 16 ? TvxPNGPixelFormat::R16G16B16A16 : TvxPNGPixelFormat::R8G8B8A8;
        return true;
      }
    }
    // Running out of chunks before IEND counts as failure, even if all the image data was there.
    return false;
  }

private:
  // Size first: a caller asking only for the size gets it before the other fields are judged.
  bool Header(std::span<const uint8_t> Body) {
    if (HaveHeader || Body.size() != 13) return false;
    HaveHeader = true;
    Width = BigEndian32(Body.data());
    Height = BigEndian32(Body.data() + 4);
    return Width >= 1 && Width <= uint32_t(MaxDimension) && Height >= 1 && Height <= uint32_t(MaxDimension);
  }

  bool HeaderFields(std::span<const uint8_t> Body) {
    Depth = Body[8];
    ColourType = Body[9];
    Interlaced = Body[12] == 1;
    if (!DepthAllowed(ColourType, Depth) || Body[10] != 0 || Body[11] != 0 || Body[12] > 1) return false;
    // Type 6 gives 3 + 1 = 4 channels, type 4 gives 1 + 1 = 2.
    Channels = ColourType == ctPalette ? 1 : ((ColourType & 2) ? 3 : 1) + ((ColourType & 4) ? 1 : 0);
    const uint32_t perPixel = ColourType == ctPalette ? 4 : Channels;
    // Dividing instead of multiplying avoids overflow while holding width x height x perPixel to
    // 2^30. At four per pixel, a width of 16384 allows a height of up to 16384.
    return Height <= ((uint32_t(1) << 30) / Width) / perPixel;
  }

  bool Palette(std::span<const uint8_t> Body) {
    if (!HaveHeader) return false;
    // A suggested palette for a true-colour image (which PNG allows) has no use here.
    if (ColourType == ctRGB || ColourType == ctRGBA) return true;
    if (ColourType != ctPalette || Body.size() % 3 != 0) return false;
    // A palette that follows a tRNS chunk carries its alpha: four bytes per entry.
    const size_t entrySize = HaveTransparency ? 4 : 3;
    PaletteCount = std::min<size_t>(Body.size() / entrySize, PaletteEntries.size());
    for (size_t i = 0; i < PaletteCount; ++i) {
      const uint8_t* e = Body.data() + i * entrySize;
      // Multiplying by 257 repeats the byte, 0x80 becoming 0x8080, so that the upper byte Store
      // keeps for 8-bit output is the original value.
      PaletteEntries[i] = {uint16_t(e[0] * 257), uint16_t(e[1] * 257), uint16_t(e[2] * 257),
                           uint16_t(entrySize == 4 ? e[3] * 257 : 0xFFFF)};
    }
    // Indices are at most 8 bits: entries beyond 256 are never used, but count for tRNS.
    PaletteLength = Body.size() / entrySize;
    HavePalette = true;
    return true;
  }

  bool Transparency(std::span<const uint8_t> Body) {
    if (!HaveHeader || HaveImageData) return false;
    if (ColourType == ctPalette) {
      if (!HavePalette || PaletteLength < Body.size()) return false;
      // The chunk may be shorter than the palette; entries past its end keep the alpha they had.
      for (size_t i = 0; i < Body.size() && i < PaletteCount; ++i) PaletteEntries[i].A = uint16_t(Body[i] * 257);
      HaveTransparency = true;
      return true;
    }
    const size_t n = Body.size();
    const bool oneBytePerChannel = n == Channels;
    const bool wide = (ColourType == ctGrey && n == 2) || (ColourType == ctRGB && n == 6);
    if (!oneBytePerChannel && !wide) return false;
    // Just the types without an alpha channel get a key colour. For the others a chunk of the
    // accepted size has no effect on the pixels.
    if (ColourType == ctGrey || ColourType == ctRGB) {
      for (size_t c = 0; c < Channels; ++c)
        Key[c] = wide ? BigEndian16(Body.data() + 2 * c) : Body[c];
      HaveKey = true;
    }
    HaveTransparency = true;
    return true;
  }

  uint32_t BitsPerPixel() const { return uint32_t(Depth) * Channels; }

  // Packed pixels round up to whole bytes: ten columns of one bit take (10 + 7) / 8 = 2.
  uint64_t RowBytes(uint64_t Columns) const {
    return BitsPerPixel() <= 8 ? (Columns * BitsPerPixel() + 7) / 8 : Columns * (BitsPerPixel() / 8);
  }

  // How many of Size positions a pass visits, possibly none. A width of 10 with start 4 and step 8
  // gives 1 + 0 = 1 (column 4); a width of 5 gives 0 + 1 = 1; a width of 4 gives 0.
  static uint32_t Count(uint32_t Size, uint32_t Start, uint32_t Step) {
    return Size / Step + (Start < Size % Step ? 1 : 0);
  }

  // One sample of a row at the image's bit depth; packed samples run most significant first.
  uint32_t Sample(const uint8_t* Row, uint64_t Index) const {
    switch (Depth) {
      case 16:
        return BigEndian16(Row + 2 * Index);
      case 8:
        return Row[Index];
      default: {
        // At depth 2, index 5 starts at bit 10: byte 1 is shifted right by 8 - 2 - 2 = 4 and
        // masked with 3.
        const uint64_t bit = Index * Depth;
        return (Row[bit / 8] >> (8 - Depth - bit % 8)) & ((1u << Depth) - 1);
      }
    }
  }

  TRGBA16 Pixel(const uint8_t* Row, uint64_t Column) const {
    if (ColourType == ctPalette) {
      const uint32_t index = Sample(Row, Column);
      // An index beyond the stored entries gives a transparent black pixel instead of reading past
      // them.
      return index < PaletteCount ? PaletteEntries[index] : TRGBA16{0, 0, 0, 0};
    }
    // The full sample value maps to 0xFFFF at every depth: the factor is 257 for 8 bits and 21845
    // for 2 bits, where sample 2 becomes 0xAAAA.
    const uint32_t scale = 0xFFFF / ((1u << Depth) - 1);  // repeats the sample's bits
    uint32_t s[4];
    for (uint32_t c = 0; c < Channels; ++c) s[c] = Sample(Row, Column * Channels + c);
    TRGBA16 p;
    if (Channels <= 2) {
      p.R = p.G = p.B = uint16_t(s[0] * scale);
      p.A = Channels == 2 ? uint16_t(s[1] * scale) : 0xFFFF;
    } else {
      p.R = uint16_t(s[0] * scale);
      p.G = uint16_t(s[1] * scale);
      p.B = uint16_t(s[2] * scale);
      p.A = Channels == 4 ? uint16_t(s[3] * scale) : 0xFFFF;
    }
    // The key is compared with the raw samples, since it is stored at the image's own depth, not
    // scaled. A key exists only for one or three channels, so s[1] and s[2] are set whenever they
    // are read.
    if (HaveKey && s[0] == Key[0] && (Channels == 1 || (s[1] == Key[1] && s[2] == Key[2]))) p.A = 0;
    return p;
  }

  bool Decode(std::vector<uint8_t>& ImageData) {
    // Counts the exact inflated size first: one filter byte plus the packed pixels for each row of
    // each pass. Passes without pixels have no bytes in the stream at all, so both loops must
    // leave them out.
    uint64_t needed = 0;
    const int firstPass = Interlaced ? 1 : 0, lastPass = Interlaced ? 7 : 0;
    for (int k = firstPass; k <= lastPass; ++k) {
      const uint32_t columns = Count(Width, Passes[k].StartX, Passes[k].DX);
      const uint32_t rows = Count(Height, Passes[k].StartY, Passes[k].DY);
      if (columns > 0 && rows > 0) needed += rows * (1 + RowBytes(columns));
    }
    if (needed > ImageBytes.size() * MaxDeflateRatio + 1024) return false;
    std::vector<uint8_t> raw;
    // The lower bound matters as much as the limit: the loop below advances through raw without
    // further checks and relies on needed bytes being there.
    if (!KavoDeflate::DoInflate(ImageBytes, raw, !CgBI, needed + SurplusAllowance) || raw.size() < needed)
      return false;
    // Releases the compressed bytes before the output is allocated, which lowers the peak memory
    // use.
    std::vector<uint8_t>().swap(ImageBytes);

    const bool wide = Depth == 16;
    const size_t pixelBytes = wide ? 8 : 4;
    ImageData.assign(size_t(Width) * Height * pixelBytes, 0);
    // Filters refer to the same byte of the pixel to the left; where pixels are smaller than a
    // byte, that is the previous byte.
    const size_t filterDistance = std::max<size_t>(1, BitsPerPixel() / 8);
    const uint8_t* in = raw.data();
    for (int k = firstPass; k <= lastPass; ++k) {
      const TPass& pass = Passes[k];
      const uint32_t columns = Count(Width, pass.StartX, pass.DX);
      const uint32_t rows = Count(Height, pass.StartY, pass.DY);
      if (columns == 0 || rows == 0) continue;
      const size_t rowBytes = size_t(RowBytes(columns));
      // Made anew for each pass, because filtering starts over there with a row of zeros above.
      std::vector<uint8_t> previous(rowBytes, 0), current(rowBytes);
      for (uint32_t r = 0; r < rows; ++r) {
        const uint8_t filter = *in++;
        std::memcpy(current.data(), in, rowBytes);
        in += rowBytes;
        Unfilter(filter, current.data(), previous.data(), rowBytes, filterDistance);
        const size_t y = size_t(pass.StartY) + size_t(r) * pass.DY;
        for (uint32_t i = 0; i < columns; ++i) {
          const size_t x = size_t(pass.StartX) + size_t(i) * pass.DX;
          Store(ImageData.data() + (y * Width + x) * pixelBytes, Pixel(current.data(), i), wide);
        }
        // The unfiltered row becomes the reference for the next one; the old buffer is overwritten
        // in full by the next copy.
        std::swap(previous, current);
      }
    }
    if (CgBI) UndoCgBI(ImageData, wide);
    return true;
  }

  // Works in place from left to right, so that Row[i - Distance] is already restored when byte i
  // needs it. Previous must hold the restored row above, not the stored one. Sums wrap at 256,
  // which reverses the wrapping subtraction made when the row was filtered.
  static void Unfilter(uint8_t Filter, uint8_t* Row, const uint8_t* Previous, size_t Size, size_t Distance) {
    switch (Filter) {
      case 1:
        for (size_t i = Distance; i < Size; ++i) Row[i] = uint8_t(Row[i] + Row[i - Distance]);
        break;
      case 2:
        for (size_t i = 0; i < Size; ++i) Row[i] = uint8_t(Row[i] + Previous[i]);
        break;
      case 3:
        for (size_t i = 0; i < Size; ++i) {
          // 32 bits keep the carry of the sum: 200 and 101 average to 150.
          const uint32_t left = i >= Distance ? Row[i - Distance] : 0;
          Row[i] = uint8_t(Row[i] + ((left + Previous[i]) >> 1));
        }
        break;
      case 4:
        for (size_t i = 0; i < Size; ++i) {
          const uint8_t left = i >= Distance ? Row[i - Distance] : 0;
          const uint8_t upperLeft = i >= Distance ? Previous[i - Distance] : 0;
          Row[i] = uint8_t(Row[i] + Paeth(left, Previous[i], upperLeft));
        }
        break;
      default:  // 0, and unknown filter types, which leave the row as stored
        break;
    }
  }

  static void Store(uint8_t* Out, const TRGBA16& P, bool Wide) {
    if (Wide) {
      const uint16_t v[4] = {P.R, P.G, P.B, P.A};
      // Wide samples are stored in the machine's own byte order, the order SavePNGImage reads them
      // in.
      std::memcpy(Out, v, 8);
    } else {
      Out[0] = uint8_t(P.R >> 8);
      Out[1] = uint8_t(P.G >> 8);
      Out[2] = uint8_t(P.B >> 8);
      Out[3] = uint8_t(P.A >> 8);
    }
  }

  // CgBI pixels are blue-green-red with premultiplied alpha. Opaque pixels divide by the maximum,
  // which leaves them as they are; a colour above its alpha (never written by a CgBI encoder) is
  // held at the channel's maximum.
  void UndoCgBI(std::vector<uint8_t>& ImageData, bool Wide) const {
    const bool swap = Depth == 8 || Depth == 16;
    const size_t pixels = size_t(Width) * Height;
    if (Wide) {
      for (size_t i = 0; i < pixels; ++i) {
        uint16_t p[4];
        std::memcpy(p, ImageData.data() + i * 8, 8);
        if (swap) std::swap(p[0], p[2]);
        if (p[3] != 0)
          for (int c = 0; c < 3; ++c) p[c] = uint16_t(std::min<uint32_t>(0xFFFF, uint32_t(p[c]) * 0xFFFF / p[3]));
        std::memcpy(ImageData.data() + i * 8, p, 8);
      }
    } else {
      for (size_t i = 0; i < pixels; ++i) {
        uint8_t* p = ImageData.data() + i * 4;
        if (swap) std::swap(p[0], p[2]);
        // Fully transparent pixels are left alone, as there is nothing to divide by. Otherwise a
        // stored 64 under alpha 128 becomes 64 * 255 / 128 = 127.
        if (p[3] != 0)
          for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::min<uint32_t>(0xFF, uint32_t(p[c]) * 0xFF / p[3]));
      }
    }
  }

  std::span<const uint8_t> Data;
  bool CgBI = false;
  bool HaveHeader = false, HavePalette = false, HaveTransparency = false, HaveKey = false;
  bool HaveImageData = false;
  uint32_t Width = 0, Height = 0;
  uint8_t Depth = 0, ColourType = 0;
  bool Interlaced = false;
  uint32_t Channels = 0;
  std::array<TRGBA16, 256> PaletteEntries{};
  size_t PaletteCount = 0;   // entries stored (at most 256)
  size_t PaletteLength = 0;  // entries the chunk held
  uint32_t Key[3] = {};
  std::vector<uint8_t> ImageBytes;
};

// ---------------------------------------------------------------------------------------------
// Writing

void PutBigEndian32(std::vector<uint8_t>& Out, uint32_t V) {
  const uint8_t b[4] = {uint8_t(V >> 24), uint8_t(V >> 16), uint8_t(V >> 8), uint8_t(V)};
  Out.insert(Out.end(), b, b + 4);
}

// Type must point to at least four characters. The length written first counts the body alone,
// while the checksum starts after it and includes the type.
void PutChunk(std::vector<uint8_t>& Out, const char* Type, std::span<const uint8_t> Body) {
  PutBigEndian32(Out, uint32_t(Body.size()));
  const size_t start = Out.size();
  Out.insert(Out.end(), Type, Type + 4);
  Out.insert(Out.end(), Body.begin(), Body.end());
  PutBigEndian32(Out, CRC32(Out.data() + start, uint32_t(Out.size() - start)));
}

// Applies filter F to Row (with the row above, zeros for the first) into Out, type byte first.
void Filter(int F, const uint8_t* Row, const uint8_t* Above, size_t Size, size_t Distance, uint8_t* Out) {
  // Out needs Size + 1 bytes and must not overlap Row, because predictors come from unfiltered
  // neighbours. A byte of 5 predicted as 10 is stored as 251, and 251 + 10 wraps back to 5 on
  // reading.
  Out[0] = uint8_t(F);
  for (size_t i = 0; i < Size; ++i) {
    const uint8_t left = i >= Distance ? Row[i - Distance] : 0;
    const uint8_t up = Above ? Above[i] : 0;
    const uint8_t upperLeft = Above && i >= Distance ? Above[i - Distance] : 0;
    uint8_t predictor = 0;
    switch (F) {
      case 1: predictor = left; break;
      case 2: predictor = up; break;
      case 3: predictor = uint8_t((uint32_t(left) + up) >> 1); break;
      case 4: predictor = Paeth(left, up, upperLeft); break;
      default: break;
    }
    Out[1 + i] = uint8_t(Row[i] - predictor);
  }
}

}  // namespace

uint32_t CRC32(const void* Data, uint32_t Length) {
  uint32_t crc;
  InitCRC32(crc);
  UpdateCRC32(crc, Data, Length);
  DoneCRC32(crc);
  return crc;
}

bool LoadPNGImage(std::span<const uint8_t> Data, std::vector<uint8_t>& ImageData, int32_t& ImageWidth,
                  int32_t& ImageHeight, bool HeaderOnly, TvxPNGPixelFormat& PixelFormat) {
  // Outputs are reset before decoding and again after a failure, so a caller never sees half an
  // image. With HeaderOnly, success sets the size alone: the pixels stay empty and the format
  // Unknown. Running out of memory is reported as an ordinary failure.
  ImageData.clear();
  ImageWidth = ImageHeight = 0;
  PixelFormat = TvxPNGPixelFormat::Unknown;
  try {
    if (TDecoder(Data).Run(ImageData, ImageWidth, ImageHeight, HeaderOnly, PixelFormat)) return true;
  } catch (const std::bad_alloc&) {
  }
  ImageData.clear();
  ImageData.shrink_to_fit();
  ImageWidth = ImageHeight = 0;
  PixelFormat = TvxPNGPixelFormat::Unknown;
  return false;
}

bool SavePNGImage(const void* ImageData, uint32_t ImageWidth, uint32_t ImageHeight,
                  std::vector<uint8_t>& FileData, TvxPNGPixelFormat PixelFormat, bool Fast) {
  FileData.clear();
  if (ImageData == nullptr || ImageWidth == 0 || ImageHeight == 0 || ImageWidth > uint32_t(INT32_MAX) ||
      ImageHeight > uint32_t(INT32_MAX) || PixelFormat == TvxPNGPixelFormat::Unknown)
    return false;
  const bool wide = PixelFormat == TvxPNGPixelFormat::R16G16B16A16;
  const size_t pixelBytes = wide ? 8 : 4;
  const uint64_t rowBytes = uint64_t(ImageWidth) * pixelBytes;
  // One IDAT chunk holds the whole stream, so it must stay below 2^31 bytes.
  if ((rowBytes + 1) * ImageHeight >= (uint64_t(1) << 31)) return false;

  const uint8_t* pixels = static_cast<const uint8_t*>(ImageData);
  std::vector<uint8_t> swapped;
  if (wide) {  // PNG stores 16-bit samples most significant byte first
    swapped.resize(size_t(rowBytes) * ImageHeight);
    // Shifting the value instead of swapping bytes gives the right order on machines of either
    // endianness.
    for (size_t i = 0; i < swapped.size(); i += 2) {
      uint16_t v;
      std::memcpy(&v, pixels + i, 2);
      swapped[i] = uint8_t(v >> 8);
      swapped[i + 1] = uint8_t(v);
    }
    pixels = swapped.data();
  }

  const size_t row = size_t(rowBytes);
  std::vector<uint8_t> raw(size_t((rowBytes + 1) * ImageHeight));
  std::vector<uint8_t> trial(row + 1);
  for (uint32_t y = 0; y < ImageHeight; ++y) {
    const uint8_t* current = pixels + size_t(y) * row;
    const uint8_t* above = y > 0 ? current - row : nullptr;
    uint8_t* out = raw.data() + size_t(y) * (row + 1);
    // Unfiltered is the starting candidate and, in fast mode, the final choice.
    Filter(0, current, above, row, pixelBytes, out);
    if (Fast) continue;
    uint64_t bestSum = 0;
    for (size_t i = 0; i <= row; ++i) bestSum += out[i];
    // The filter with the smallest byte sum is kept as a cheap guess at what compresses best; on a
    // tie the earlier one stays. The first row tries only filter 1, since with nothing above it
    // filter 2 equals 0 and filter 4 equals 1.
    for (int f = 1; f <= (y == 0 ? 1 : 4); ++f) {
      Filter(f, current, above, row, pixelBytes, trial.data());
      uint64_t sum = 0;
      for (size_t i = 0; i <= row; ++i) sum += trial[i];
      if (sum < bestSum) {
        bestSum = sum;
        std::memcpy(out, trial.data(), row + 1);
      }
    }
  }
  std::vector<uint8_t>().swap(swapped);

  std::vector<uint8_t> compressed;
  KavoDeflate::DoDeflate(raw, compressed, Fast ? TvxDeflateMode::VeryFast : TvxDeflateMode::Medium, true);
  std::vector<uint8_t>().swap(raw);
  // Checked again after compression, because data that does not compress can come out larger than
  // it went in.
  if (compressed.size() >= (size_t(1) << 31)) return false;

  // The 86 bytes are the signature (8) and the chunks around the data: IHDR 25, sRGB 13, gAMA 16,
  // and 12 each for the frames of IDAT and IEND.
  FileData.reserve(compressed.size() + 86);
  FileData.assign(Signature, Signature + 8);
  // The last three bytes stay zero: standard compression and filtering, not interlaced.
  uint8_t header[13] = {};
  for (int i = 0; i < 4; ++i) {
    header[i] = uint8_t(ImageWidth >> (24 - 8 * i));
    header[4 + i] = uint8_t(ImageHeight >> (24 - 8 * i));
  }
  header[8] = wide ? 16 : 8;
  header[9] = ctRGBA;
  PutChunk(FileData, "IHDR", header);
  const uint8_t renderingIntent[1] = {0};
  PutChunk(FileData, "sRGB", renderingIntent);
  const uint8_t gamma[4] = {0, 0, 0xB1, 0x8F};  // 45455: 1 / 2.2 in units of 1 / 100,000
  PutChunk(FileData, "gAMA", gamma);
  PutChunk(FileData, "IDAT", compressed);
  PutChunk(FileData, "IEND", {});
  return true;
}

bool SavePNGImageAsStream(const void* ImageData, uint32_t ImageWidth, uint32_t ImageHeight,
                          TKavoStream& Stream, TvxPNGPixelFormat PixelFormat, bool Fast) {
  std::vector<uint8_t> file;
  if (!SavePNGImage(ImageData, ImageWidth, ImageHeight, file, PixelFormat, Fast)) return false;
  // Write takes a signed 32-bit count, so the size is checked before the casts. The image is
  // encoded completely first, and a failed encoding therefore leaves the stream untouched; a short
  // write counts as failure.
  if (file.size() > size_t(TKavoStream::MaxSize)) return false;
  return Stream.Write(file.data(), int32_t(file.size())) == int32_t(file.size());
}

bool SavePNGImageAsFile(const void* ImageData, uint32_t ImageWidth, uint32_t ImageHeight,
                        const std::string& FileName, TvxPNGPixelFormat PixelFormat, bool Fast) {
  // The lambda's result tells SaveFileReplacing whether both encoding and writing succeeded.
  return SaveFileReplacing(FileName, [&](TKavoStream& Stream) {
    return SavePNGImageAsStream(ImageData, ImageWidth, ImageHeight, Stream, PixelFormat, Fast);
  });
}

}  // namespace KavoPNG
