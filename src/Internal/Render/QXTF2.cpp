/*
 * Reads and writes font files with one byte per pixel, sharing the header codec of QXTF but with a
 * signature and size rule of its own. Loading validates the header, compares its Size with the
 * stream's length and only then allocates and reads; saving checks its arguments before it opens
 * anything, then writes header and glyphs in one callback.
 */
#include "Internal/Render/QXTF2.h"

#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"

namespace QXTF2 {

namespace {

bool SizeInRange(int32_t Value) { return Value >= 1 && Value <= MaxGlyphSize; }

}  // namespace

// One byte per pixel for 256 glyphs: 8 x 16 needs 32768 bytes, and the largest size, 64 x 64,
// needs 1,048,576, which fits the int32_t counts used for reading and writing.
bool CheckQXTF2(const TQXTF2Header& Header) {
  return Header.Signature == QXTF2Signature && SizeInRange(Header.Width) && SizeInRange(Header.Height) &&
         Header.Size == uint32_t(Header.Width) * Header.Height * 256;
}

bool LoadQXTF2FromStream(TKavoStream& Stream, int32_t& Width, int32_t& Height, TQXTF2Data& Data) {
  // Cleared up front so that each early return below leaves the outputs empty.
  Width = 0;
  Height = 0;
  Data = TQXTF2Data();
  std::array<uint8_t, QXTF::HeaderSize> bytes{};
  TQXTF2Header header;
  // The tests run left to right, so CheckQXTF2 sees the header only after it was read and decoded.
  if (Stream.Seek(0) != 0 || Stream.Size() < QXTF::HeaderSize ||
      Stream.Read(bytes.data(), QXTF::HeaderSize) != QXTF::HeaderSize || !QXTF::DecodeFontFileHeader(bytes, header) ||
      !CheckQXTF2(header))
    return false;
  // The size check comes before the allocation, so a header cannot make us allocate more than
  // the file holds (at most 1 MiB in any case).
  if (int64_t(Stream.Size()) - QXTF::HeaderSize < int64_t(header.Size)) return false;
  // Glyphs are read into a local vector and moved out when complete, so a short read never exposes
  // partial data.
  TQXTF2Data data(header.Size);
  if (Stream.Read(data.data(), int32_t(header.Size)) != int32_t(header.Size)) return false;
  Data = std::move(data);
  Width = header.Width;
  Height = header.Height;
  return true;
}

bool LoadQXTF2FromFile(const std::string& FileName, int32_t& Width, int32_t& Height, TQXTF2Data& Data) {
  // A file that cannot be opened reads as an empty stream, which has no header.
  TKavoFileStream file(FileName);
  return LoadQXTF2FromStream(file, Width, Height, Data);
}

bool SaveQXTF2ToFile(const std::string& FileName, int32_t Width, int32_t Height, const TQXTF2Data& Data,
                     int32_t ValueA, int32_t ValueB) {
  // The range tests come before the product, so a negative size is never converted to a huge
  // size_t, and the narrowing to uint8_t below loses nothing.
  if (!SizeInRange(Width) || !SizeInRange(Height) || Data.size() != size_t(Width) * size_t(Height) * 256) return false;
  TQXTF2Header header;
  header.Signature = QXTF2Signature;
  header.Width = uint8_t(Width);
  header.Height = uint8_t(Height);
  header.ValueA = uint16_t(ValueA);
  header.ValueB = uint16_t(ValueB);
  header.Size = uint32_t(Data.size());
  const auto bytes = QXTF::EncodeFontFileHeader(header);
  return SaveFileReplacing(FileName, [&](TKavoStream& Stream) {
    return Stream.Write(bytes.data(), int32_t(bytes.size())) == int32_t(bytes.size()) &&
           Stream.Write(Data.data(), int32_t(Data.size())) == int32_t(Data.size());
  });
}

}  // namespace QXTF2
