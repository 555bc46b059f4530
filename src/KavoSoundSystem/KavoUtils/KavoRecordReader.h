#pragma once
// The one way the format code reads and writes file records: a bounds-checked cursor over bytes
// held in memory (a whole file, or one record read from a stream) and its writing counterpart over
// a fixed-size record.
//
// Reading never fails loudly: bytes beyond the end read as 0 and the position never passes the
// end, so a damaged file gives emptier values, never a read outside the data. Whether a length or
// count taken from the file can be meant is asked once, here (CanRead, CanReadCount), before it
// sizes anything.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "KavoUtils/KavoStream.h"

class TKavoRecordReader {
public:
  TKavoRecordReader() = default;
  explicit TKavoRecordReader(std::span<const uint8_t> data) : Data(data) {}

  size_t Size() const { return Data.size(); }
  size_t Position() const { return Pos; }
  size_t Left() const { return Pos < Data.size() ? Data.size() - Pos : 0; }
  bool CanRead(size_t count) const { return count <= Left(); }
  // Whether count items of itemSize bytes each are left; false, without overflowing, for any count
  // a file could not hold.
  bool CanReadCount(uint64_t count, size_t itemSize) const {
    return itemSize == 0 || count <= Left() / itemSize;
  }
  bool AtEnd() const { return Pos >= Data.size(); }
  void Seek(size_t position) { Pos = position < Data.size() ? position : Data.size(); }
  void Skip(size_t count) { Seek(count < Left() ? Pos + count : Data.size()); }

  // Values at an absolute position; bytes outside the data count as 0.
  uint8_t At(size_t position) const { return position < Data.size() ? Data[position] : 0; }
  uint16_t U16At(size_t position) const { return uint16_t(At(position) | (At(position + 1) << 8)); }
  uint32_t U32At(size_t position) const { return uint32_t(U16At(position)) | (uint32_t(U16At(position + 2)) << 16); }
  uint16_t U16BEAt(size_t position) const { return uint16_t((At(position) << 8) | At(position + 1)); }
  uint32_t U32BEAt(size_t position) const {
    return (uint32_t(U16BEAt(position)) << 16) | U16BEAt(position + 2);
  }
  float F32At(size_t position) const {
    const uint32_t bits = U32At(position);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  bool TextAt(size_t position, std::string_view text) const {
    if (position > Data.size() || text.size() > Data.size() - position) return false;
    return std::memcmp(Data.data() + position, text.data(), text.size()) == 0;
  }
  // The width bytes of a fixed-length text field as they stand (zero bytes included); the part
  // beyond the data reads as zero bytes.
  std::string FixedTextAt(size_t position, size_t width) const {
    std::string text(width, '\0');
    for (size_t i = 0; i < width; ++i) text[i] = char(At(position + i));
    return text;
  }

  uint8_t U8() { return Take(1, At(Pos)); }
  int8_t S8() { return int8_t(U8()); }
  uint16_t U16() { return Take(2, U16At(Pos)); }
  uint32_t U32() { return Take(4, U32At(Pos)); }
  uint16_t U16BE() { return Take(2, U16BEAt(Pos)); }
  uint32_t U32BE() { return Take(4, U32BEAt(Pos)); }
  float F32() { return Take(4, F32At(Pos)); }
  std::string FixedText(size_t width) { return Take(width, FixedTextAt(Pos, width)); }
  // Copies target.size() bytes (zeros beyond the data) and moves past them.
  void Bytes(std::span<uint8_t> target) {
    for (size_t i = 0; i < target.size(); ++i) target[i] = At(Pos + i);
    Skip(target.size());
  }

private:
  template <class T>
  T Take(size_t count, T value) {
    Skip(count);
    return value;
  }
  std::span<const uint8_t> Data;
  size_t Pos = 0;
};

// Fills one fixed-size record field by field; writes beyond the record are dropped, so a record's
// encoder cannot write outside it.
class TKavoRecordWriter {
public:
  explicit TKavoRecordWriter(std::span<uint8_t> data) : Data(data) {}

  size_t Position() const { return Pos; }
  void Seek(size_t position) { Pos = position; }
  void Skip(size_t count) { Pos += count; }

  void U8(uint8_t value) { Put(value); }
  void U16(uint16_t value) {
    Put(uint8_t(value));
    Put(uint8_t(value >> 8));
  }
  void U32(uint32_t value) {
    U16(uint16_t(value));
    U16(uint16_t(value >> 16));
  }
  void U16BE(uint16_t value) {
    Put(uint8_t(value >> 8));
    Put(uint8_t(value));
  }
  void U32BE(uint32_t value) {
    U16BE(uint16_t(value >> 16));
    U16BE(uint16_t(value));
  }
  // The text's first width bytes; a shorter text is followed by zero bytes up to width.
  void FixedText(std::string_view text, size_t width) {
    for (size_t i = 0; i < width; ++i) Put(i < text.size() ? uint8_t(text[i]) : 0);
  }
  void Bytes(std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) Put(b);
  }

private:
  void Put(uint8_t value) {
    if (Pos < Data.size()) Data[Pos] = value;
    ++Pos;
  }
  std::span<uint8_t> Data;
  size_t Pos = 0;
};

// Reads a whole record at the stream's position; false when the stream holds fewer bytes.
inline bool ReadKavoRecord(TKavoStream& stream, std::span<uint8_t> record) {
  return record.empty() || stream.Read(record.data(), int32_t(record.size())) == int32_t(record.size());
}
// Reads a little-endian 32-bit number at the stream's position; false when fewer than 4 bytes are
// left.
inline bool ReadKavoU32(TKavoStream& stream, uint32_t& value) {
  uint8_t bytes[4] = {};
  if (!ReadKavoRecord(stream, bytes)) return false;
  value = TKavoRecordReader(bytes).U32();
  return true;
}
// Reads a whole record at an absolute position; false when the stream holds fewer bytes there.
inline bool ReadKavoRecordAt(TKavoStream& stream, int64_t position, std::span<uint8_t> record) {
  return record.empty() || stream.ReadAt(position, record.data(), int32_t(record.size())) == int32_t(record.size());
}
