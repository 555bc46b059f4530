/*
 * Converts a font between its packed file image, one bit per pixel, and an array with one bool per
 * pixel. LoadQXTF goes ahead only when CheckQXTF accepts the bytes, then fills both the header
 * image and the unpacked glyphs; SaveQXTF packs in the other direction, and QXTFFileBytes turns
 * the packed image into file bytes. The unpacking and packing loops walk character, row and column
 * in the same order with one running bit counter, so they have to change together.
 */
#include "Internal/Render/QXTF.h"

#include <algorithm>
#include <cstring>

#include "KavoUtils/KavoStream.h"

namespace QXTF {

bool DecodeFontFileHeader(std::span<const uint8_t> Bytes, TFontFileHeader& Header) {
  if (Bytes.size() < size_t(HeaderSize)) return false;
  // Fields go through the stream one by one because the 14 file bytes are packed, while the struct
  // in memory may have padding before Size.
  TKavoStream s;
  s.Write(Bytes.data(), HeaderSize);
  s.Seek(0);
  for (char& c : Header.Signature) c = char(s.ReadByte());
  Header.Width = s.ReadByte();
  Header.Height = s.ReadByte();
  Header.ValueA = s.ReadWord();
  Header.ValueB = s.ReadWord();
  Header.Size = s.ReadDWord();
  return true;
}

std::array<uint8_t, HeaderSize> EncodeFontFileHeader(const TFontFileHeader& Header) {
  TKavoStream s;
  for (const char c : Header.Signature) s.WriteByte(uint8_t(c));
  s.WriteByte(Header.Width);
  s.WriteByte(Header.Height);
  s.WriteWord(Header.ValueA);
  s.WriteWord(Header.ValueB);
  s.WriteDWord(Header.Size);
  std::array<uint8_t, HeaderSize> bytes;
  std::memcpy(bytes.data(), s.Data(), bytes.size());
  return bytes;
}

namespace {

bool SizeInRange(int32_t Value) { return Value >= 1 && Value <= MaxGlyphSize; }

// 256 glyphs at one bit per pixel make 256 / 8 = 32 bytes per pixel position: 8 x 16 gives 4096,
// and 32 x 32 gives 32768, exactly MaxDataSize.
uint32_t DataSizeOf(const TFontFileHeader& Header) { return uint32_t(Header.Width) * Header.Height * 32; }

}  // namespace

bool CheckQXTF(std::span<const uint8_t> Data) {
  TFontFileHeader h;
  // The decode comes first: it fills the fields tested after it and proves that 14 bytes are
  // there, so the subtraction in the last test cannot wrap.
  return DecodeFontFileHeader(Data, h) && h.Signature == QXTFSignature && SizeInRange(h.Width) &&
         SizeInRange(h.Height) && h.Size <= uint32_t(MaxDataSize) && h.Size == DataSizeOf(h) &&
         Data.size() - size_t(HeaderSize) >= h.Size;
}

void LoadQXTF(std::span<const uint8_t> Data, TQXTFFont& Font) {
  if (!CheckQXTF(Data)) return;
  TQXTF& image = Font.Header;
  DecodeFontFileHeader(Data, image);
  const auto glyphBytes = Data.subspan(size_t(HeaderSize), image.Size);
  std::copy(glyphBytes.begin(), glyphBytes.end(), image.Data.begin());
  // Clears what a larger font loaded earlier into the same object would leave behind.
  std::fill(image.Data.begin() + ptrdiff_t(image.Size), image.Data.end(), uint8_t(0));
  // Bit n of the glyph stream is bit 7 - n mod 8 of byte n div 8.
  size_t bit = 0;
  // In an 8 x 16 font, character 1, row 0, column 3 is bit 128 + 3 = 131: byte 16, shifted right
  // by 4.
  for (int32_t c = 0; c < GlyphCount; ++c)
    for (int32_t y = 0; y < image.Height; ++y)
      for (int32_t x = 0; x < image.Width; ++x, ++bit)
        Font.Glyphs[GlyphCell(c, y, x)] = (image.Data[bit / 8] >> (7 - bit % 8)) & 1;
}

bool SaveQXTF(const TQXTFFont& Font, TQXTF& Data) {
  const TQXTF& header = Font.Header;
  if (!SizeInRange(header.Width) || !SizeInRange(header.Height)) return false;
  // This also copies the old glyph bytes, and the packing loop only sets bits, so the range up to
  // Size must be zeroed before it.
  Data = header;
  Data.Signature = QXTFSignature;
  Data.Size = DataSizeOf(header);
  // 256 glyphs of whole pixels always fill whole bytes, so no partial last byte is left.
  std::fill(Data.Data.begin(), Data.Data.begin() + ptrdiff_t(Data.Size), uint8_t(0));
  size_t bit = 0;
  for (int32_t c = 0; c < GlyphCount; ++c)
    for (int32_t y = 0; y < header.Height; ++y)
      for (int32_t x = 0; x < header.Width; ++x, ++bit)
        if (Font.Glyphs[GlyphCell(c, y, x)]) Data.Data[bit / 8] |= uint8_t(0x80u >> (bit % 8));
  return true;
}

std::vector<uint8_t> QXTFFileBytes(const TQXTF& Data) {
  const auto header = EncodeFontFileHeader(Data);
  // Size is capped because Data may be an image that never went through CheckQXTF.
  const size_t size = std::min<size_t>(Data.Size, Data.Data.size());
  std::vector<uint8_t> bytes(header.size() + size);
  std::copy(header.begin(), header.end(), bytes.begin());
  std::copy(Data.Data.begin(), Data.Data.begin() + ptrdiff_t(size), bytes.begin() + ptrdiff_t(header.size()));
  return bytes;
}

}  // namespace QXTF
