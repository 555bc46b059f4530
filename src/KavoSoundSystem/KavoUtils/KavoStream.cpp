/*
 * Implements one stream interface twice: over a growing block of memory, and over a file. The
 * copy, typed, string, line and bit methods work through the virtual Read, Write, SeekEx, Position
 * and Size, so both forms share them. Memory writes grow the block through GrowTo, while file
 * calls go on to file_ and note the first failed read, write or seek, which the save code looks at
 * after writing. Bit reads and bit writes share one buffer, so a caller finishes with FlushBits or
 * ResetBits before changing direction or going back to whole bytes.
 */
#include "KavoUtils/KavoStream.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

// ---------------------------------------------------------------------------------------------
// Memory form

TKavoStream::TKavoStream() { ResetBits(); }

TKavoStream::~TKavoStream() { std::free(data_); }

// Also turns growth on seek back on, which Assign turns off. Bits still pending are left alone;
// only ResetBits drops them.
void TKavoStream::Clear() {
  std::free(data_);
  data_ = nullptr;
  position_ = 0;
  size_ = 0;
  capacity_ = 0;
  growOnSeek_ = true;
}

// Changes the block only, never size_ or position_: the caller brings those in line afterwards.
// The request is rounded up to whole steps, so one byte takes one step and one byte more than a
// step takes two.
void TKavoStream::Realloc(int64_t NewCapacity) {
  if (NewCapacity < 0) NewCapacity = 0;
  if (NewCapacity > 0) NewCapacity = (NewCapacity + CapacityStep - 1) / CapacityStep * CapacityStep;
  if (NewCapacity == capacity_) return;
  if (NewCapacity == 0) {
    std::free(data_);
    data_ = nullptr;
    capacity_ = 0;
    return;
  }
  auto* block = static_cast<uint8_t*>(std::realloc(data_, static_cast<size_t>(NewCapacity)));
  // A failed realloc leaves the old block valid and data_ still points to it, so the stream is
  // intact when the exception leaves.
  if (block == nullptr) throw std::bad_alloc();
  if (NewCapacity > capacity_) {
    std::memset(block + capacity_, 0, static_cast<size_t>(NewCapacity - capacity_));
  }
  data_ = block;
  capacity_ = NewCapacity;
}

// Sets the size as well as the room. The caller must at once write or zero the bytes between the
// old size and the new one, because they may hold anything.
void TKavoStream::GrowTo(int64_t NewSize) {
  if (NewSize > capacity_) {
    // Doubling keeps a stream written piece by piece linear in its final size; the slack is not
    // zeroed, since every byte is written or zeroed when the size first covers it.
    const int64_t wanted = std::max(NewSize, std::min(capacity_ * 2, MaxSize));
    // With a capacity of 4 steps, a need for 5 steps takes 8; a need for 9 steps takes 9, as
    // doubling would fall short.
    const int64_t capacity = (wanted + CapacityStep - 1) / CapacityStep * CapacityStep;
    auto* block = static_cast<uint8_t*>(std::realloc(data_, static_cast<size_t>(capacity)));
    if (block == nullptr) throw std::bad_alloc();
    data_ = block;
    capacity_ = capacity;
  }
  size_ = static_cast<int32_t>(NewSize);
}

// The capacity follows the size down as well as up, in whole steps, so a shrink can give memory
// back. A position beyond the new end is pulled back to it.
void TKavoStream::Resize(int32_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  Realloc(NewSize);
  // The block beyond the old size holds slack or bytes left over from a shrink.
  if (NewSize > size_) std::memset(data_ + size_, 0, static_cast<size_t>(NewSize - size_));
  size_ = NewSize;
  if (position_ > size_) position_ = size_;
}

// Makes the block exactly NewSize bytes, without the rounding of Resize, so the next write past
// the end has to reallocate.
void TKavoStream::SetSize(int32_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  if (NewSize == 0) {
    std::free(data_);
    data_ = nullptr;
  } else {
    auto* block = static_cast<uint8_t*>(std::realloc(data_, static_cast<size_t>(NewSize)));
    if (block == nullptr) throw std::bad_alloc();
    if (NewSize > size_) std::memset(block + size_, 0, static_cast<size_t>(NewSize - size_));
    data_ = block;
  }
  capacity_ = NewSize;
  size_ = NewSize;
  if (position_ > size_) position_ = size_;
}

// Gives what is left when Count asks for more: at position 8 of 10, a request for 5 returns 2. At
// the end it returns 0 and leaves Buffer untouched.
int32_t TKavoStream::Read(void* Buffer, int32_t Count) {
  if (position_ < 0 || Count <= 0) return 0;
  const int32_t n = std::min<int32_t>(Count, size_ - position_);
  if (n <= 0) return 0;
  std::memcpy(Buffer, data_ + position_, static_cast<size_t>(n));
  position_ += n;
  return n;
}

// The position moves even when nothing is read. With 10 bytes and Where 20, a stream that grows on
// seek becomes 20 bytes long and the read finds nothing; one that does not stops at 10, which
// differs from Where, and 0 is returned.
int32_t TKavoStream::ReadAt(int64_t Where, void* Buffer, int32_t Count) {
  if (Seek(Where) != Where) return 0;
  return Read(Buffer, Count);
}

int32_t TKavoStream::Write(const void* Buffer, int32_t Count) {
  if (position_ < 0 || Count <= 0) return 0;
  const int64_t end = int64_t{position_} + Count;
  // All or nothing: a write that would end beyond MaxSize stores no byte and leaves the position
  // where it was.
  if (end > MaxSize) return 0;
  if (end > size_) {
    // Bytes taken from this stream's own block must survive the reallocation.
    const auto* in = static_cast<const uint8_t*>(Buffer);
    if (data_ != nullptr && in >= data_ && in < data_ + capacity_) {
      // GrowTo may move the block and leave Buffer dangling, so the source is remembered as an
      // offset and looked up again in the new block.
      const size_t offset = static_cast<size_t>(in - data_);
      GrowTo(end);
      std::memmove(data_ + position_, data_ + offset, static_cast<size_t>(Count));
      position_ = static_cast<int32_t>(end);
      return Count;
    }
    GrowTo(end);
  }
  std::memmove(data_ + position_, Buffer, static_cast<size_t>(Count));
  position_ = static_cast<int32_t>(end);
  return Count;
}

// A negative target becomes 0 and one beyond MaxSize is ignored. A target past the end extends the
// stream with zeros, or stops at the end once Assign has turned growth off. Callers compare the
// result with their target to learn whether it was reached.
int32_t TKavoStream::SeekEx(int64_t NewPosition) {
  if (NewPosition < 0) NewPosition = 0;
  if (NewPosition > MaxSize) return position_;
  if (NewPosition > size_) {
    if (!growOnSeek_) {
      NewPosition = size_;
    } else {
      // Bytes between the old end and the new one may be left over from a shrink: zero them.
      const int32_t oldSize = size_;
      GrowTo(NewPosition);
      std::memset(data_ + oldSize, 0, static_cast<size_t>(NewPosition - oldSize));
    }
  }
  position_ = static_cast<int32_t>(NewPosition);
  return position_;
}

int32_t TKavoStream::Position() { return position_; }

int32_t TKavoStream::Size() { return size_; }

// ---------------------------------------------------------------------------------------------
// Seeking and copying (through the virtual core only, so they work on file streams as well)

int32_t TKavoStream::Seek(int64_t NewPosition) { return SeekEx(NewPosition); }

// Origin 1 counts from the current position and Origin 2 backwards from the end, so with 100 bytes
// an Offset of 10 leads to 90. With other values Offset is the position itself.
int32_t TKavoStream::Seek(int64_t Offset, int32_t Origin) {
  int64_t target = Offset;
  bool overflow = false;
  if (Origin == 1) {
    overflow = __builtin_add_overflow(int64_t{Position()}, Offset, &target);
  } else if (Origin == 2) {
    overflow = __builtin_sub_overflow(int64_t{Size()}, Offset, &target);
  }
  // Only a target beyond the largest 64-bit value overflows: refused like one beyond 2^31.
  if (overflow) return Position();
  return SeekEx(target);
}

// Gets the room for a long copy in one reallocation. GrowTo also moves the size, so the old size
// is put back: the reserved bytes do not count until they are written.
void TKavoStream::ReserveForWrite(int64_t Count) {
  const int64_t end = int64_t{position_} + Count;
  if (Count <= 0 || end > MaxSize || end <= capacity_) return;
  const int32_t size = size_;
  GrowTo(end);
  size_ = size;
}

// Copies between the current positions of both streams. The result counts the bytes read from
// Source, not those this stream accepted, so a copy into a file must also ask Failed().
int32_t TKavoStream::CopyFrom(TKavoStream& Source, int32_t Count) {
  // No more than the source holds: a count taken from a file's header may claim more.
  ReserveForWrite(std::min<int64_t>(Count, int64_t{Source.Size()} - Source.Position()));
  TKavoStreamBuffer buffer;
  int32_t result = 0;
  // A short read does not end the loop: the remaining count falls by a full chunk each time.
  while (Count >= CopyChunk) {
    const int32_t got = Source.Read(buffer.data(), CopyChunk);
    Write(buffer.data(), got);
    result += got;
    Count -= CopyChunk;
  }
  // The remainder is smaller than a chunk. It may be zero, or negative if the caller's Count was,
  // and then Read and Write do nothing.
  const int32_t got = Source.Read(buffer.data(), Count);
  Write(buffer.data(), got);
  return result + got;
}

// The old content is gone even when Source cannot be rewound and 0 is returned. After a copy,
// seeking past the end no longer extends this stream, until Clear.
int32_t TKavoStream::Assign(TKavoStream& Source) {
  Clear();
  const int32_t count = Source.Size();
  if (Seek(0) != 0 || Source.Seek(0) != 0) return 0;
  const int32_t result = CopyFrom(Source, count);
  growOnSeek_ = false;
  return result;
}

// Takes the whole Source from its start but writes at this stream's current position, which need
// not be its end: bytes already there are overwritten.
int32_t TKavoStream::Append(TKavoStream& Source) {
  const int32_t count = Source.Size();
  if (Source.Seek(0) != 0) return 0;
  return CopyFrom(Source, count);
}

int32_t TKavoStream::AppendFrom(TKavoStream& Source, int32_t Count) { return CopyFrom(Source, Count); }

// ---------------------------------------------------------------------------------------------
// Typed reads and writes

uint8_t TKavoStream::ReadByte() {
  // A missing byte reads as 0, just like a stored 0, so callers that must tell them apart compare
  // Position with Size first.
  uint8_t value = 0;
  return Read(&value, 1) == 1 ? value : 0;
}

// The low byte comes first: 34 12 in hex reads as 0x1234. The halves are read in separate
// statements because their order decides the value; the wider reads build on this.
uint16_t TKavoStream::ReadWord() {
  const uint16_t low = ReadByte();
  const uint16_t high = ReadByte();
  return static_cast<uint16_t>(low | (high << 8));
}

uint32_t TKavoStream::ReadDWord() {
  const uint32_t low = ReadWord();
  const uint32_t high = ReadWord();
  return low | (high << 16);
}

int64_t TKavoStream::ReadInt64() {
  const uint64_t low = ReadDWord();
  const uint64_t high = ReadDWord();
  return static_cast<int64_t>(low | (high << 32));
}

int32_t TKavoStream::WriteByte(uint8_t Value) { return Write(&Value, 1); }

int32_t TKavoStream::WriteWord(uint16_t Value) {
  return WriteByte(static_cast<uint8_t>(Value)) + WriteByte(static_cast<uint8_t>(Value >> 8));
}

int32_t TKavoStream::WriteDWord(uint32_t Value) {
  return WriteWord(static_cast<uint16_t>(Value)) + WriteWord(static_cast<uint16_t>(Value >> 16));
}

int32_t TKavoStream::WriteInt64(int64_t Value) {
  const auto bits = static_cast<uint64_t>(Value);
  return WriteDWord(static_cast<uint32_t>(bits)) + WriteDWord(static_cast<uint32_t>(bits >> 32));
}

// The signed forms keep the two's complement bits: -2 is stored as the byte 0xFE.
int32_t TKavoStream::WriteShortInt(int8_t Value) { return WriteByte(static_cast<uint8_t>(Value)); }

int32_t TKavoStream::WriteSmallInt(int16_t Value) { return WriteWord(static_cast<uint16_t>(Value)); }

int32_t TKavoStream::WriteLongInt(int32_t Value) { return WriteDWord(static_cast<uint32_t>(Value)); }

int32_t TKavoStream::WriteBoolean(bool Value) { return WriteByte(Value ? 1 : 0); }

int32_t TKavoStream::WriteByteCount(uint8_t Value, int32_t Count) {
  int32_t result = 0;
  for (int32_t i = 0; i < Count; ++i) result += WriteByte(Value);
  return result;
}

// ---------------------------------------------------------------------------------------------
// Strings and lines

namespace {
// Keeps the cast to int32_t in range. WriteDataString and WriteString both use it, so the stored
// length matches the number of bytes offered for writing.
int32_t ClampedLength(std::string_view text) {
  return static_cast<int32_t>(std::min<size_t>(text.size(), TKavoStream::MaxSize));
}
}  // namespace

int32_t TKavoStream::WriteString(std::string_view Text) {
  if (Text.empty()) return 0;
  return Write(Text.data(), ClampedLength(Text));
}

int32_t TKavoStream::WriteDataString(std::string_view Text) {
  return WriteDWord(static_cast<uint32_t>(ClampedLength(Text))) + WriteString(Text);
}

std::string TKavoStream::ReadString() {
  const uint32_t declared = ReadDWord();
  // A file stream reports size 0 when its size is beyond MaxSize, which could make the difference
  // negative.
  const int64_t left = std::max<int64_t>(0, int64_t{Size()} - Position());
  // The stored length is not relied on: one of 4,000,000,000 with 10 bytes left allocates and
  // reads only 10.
  const auto count = static_cast<int32_t>(std::min<int64_t>(declared, left));
  std::string result(static_cast<size_t>(count), '\0');
  const int32_t got = count > 0 ? Read(result.data(), count) : 0;
  result.resize(static_cast<size_t>(std::max(got, 0)));
  return result;
}

int32_t TKavoStream::WriteLine(std::string_view Text) {
  static constexpr char lineEnd[2] = {13, 10};
  const int32_t written = WriteString(Text);
  return written + Write(lineEnd, 2);
}

// Ends a line at 13, 10, or both in either order, and leaves the ending out of the result. An
// empty result can be an empty line or the end of the stream.
std::string TKavoStream::ReadLine() {
  std::string result;
  while (Position() < Size()) {
    const uint8_t c = ReadByte();
    if (c == 13 || c == 10) {
      if (Position() < Size()) {
        const int32_t here = Position();
        const uint8_t next = ReadByte();
        const bool pair = (c == 13 && next == 10) || (c == 10 && next == 13);
        // A byte that does not complete the pair belongs to the next line, so it is put back: 10
        // 10 gives two line ends, not one.
        if (!pair) Seek(here);
      }
      break;
    }
    result.push_back(static_cast<char>(c));
  }
  return result;
}

// Reads from the start whatever the position was, and leaves the position after the last byte
// read.
std::string TKavoStream::GetString() {
  Seek(0);
  const int32_t size = Size();
  if (size <= 0) return {};
  std::string result(static_cast<size_t>(size), '\0');
  const int32_t got = Read(result.data(), size);
  result.resize(static_cast<size_t>(std::max(got, 0)));
  return result;
}

void TKavoStream::SetString(std::string_view Text) {
  Clear();
  WriteString(Text);
}

uint8_t TKavoStream::GetByte(int64_t Index) {
  const int32_t saved = Position();
  uint8_t value = 0;
  if (Seek(Index) == Index) value = ReadByte();
  Seek(saved);
  return value;
}

// On a memory stream that grows on seek, writing index 9 of 4 bytes zeroes bytes 4 to 8 and makes
// the size 10. If the seek cannot reach Index, nothing is written.
void TKavoStream::SetByte(int64_t Index, uint8_t Value) {
  const int32_t saved = Position();
  if (Seek(Index) == Index) WriteByte(Value);
  Seek(saved);
}

// ---------------------------------------------------------------------------------------------
// Bits

void TKavoStream::ResetBits() {
  bitBuffer_ = 0;
  bitCount_ = 0;
}

// Takes the highest bits first: from the byte 0xB4 (10110100), reading 3 bits gives 5 and the next
// 5 bits give 20. At most 7 bits stay pending between calls, so up to 39 can be held while 32 are
// read.
uint32_t TKavoStream::ReadBits(uint8_t Count) {
  if (Count > 32) Count = 32;
  while (bitCount_ < Count) {
    bitBuffer_ = (bitBuffer_ << 8) | ReadByte();
    bitCount_ = static_cast<uint8_t>(bitCount_ + 8);
  }
  bitCount_ = static_cast<uint8_t>(bitCount_ - Count);
  // Bits handed out earlier still stand above the pending ones, and the mask cuts them off. The 1
  // is 64 bits wide because Count may be 32.
  const uint64_t mask = (uint64_t{1} << Count) - 1;
  return static_cast<uint32_t>((bitBuffer_ >> bitCount_) & mask);
}

bool TKavoStream::ReadBit() { return ReadBits(1) != 0; }

// The format is a sign bit followed by the magnitude, not two's complement: 1011 read as 4 bits is
// -3. A Count below 2 has no room for both and consumes nothing.
int32_t TKavoStream::ReadBitsSigned(uint8_t Count) {
  if (Count < 2) return 0;
  if (Count > 32) Count = 32;
  const bool negative = ReadBits(1) != 0;
  const auto magnitude = static_cast<int64_t>(ReadBits(static_cast<uint8_t>(Count - 1)));
  return static_cast<int32_t>(negative ? -magnitude : magnitude);
}

// Value must fit in Count bits, since it is joined to the pending bits unmasked. Writing 5 in 3
// bits and then 20 in 5 bits completes the byte 0xB4; fewer than 8 bits wait for the next call or
// FlushBits.
void TKavoStream::WriteBits(uint32_t Value, uint8_t Count) {
  if (Count > 32) Count = 32;
  bitBuffer_ = (bitBuffer_ << Count) | Value;
  bitCount_ = static_cast<uint8_t>(bitCount_ + Count);
  while (bitCount_ >= 8) {
    WriteByte(static_cast<uint8_t>((bitBuffer_ >> (bitCount_ - 8)) & 255));
    bitCount_ = static_cast<uint8_t>(bitCount_ - 8);
  }
}

void TKavoStream::WriteBit(bool Value) { WriteBits(Value ? 1 : 0, 1); }

void TKavoStream::WriteBitsSigned(int32_t Value, uint8_t Count) {
  if (Count < 2) return;
  if (Count > 32) Count = 32;
  WriteBits(Value < 0 ? 1 : 0, 1);
  // The magnitude of INT32_MIN does not fit int32: take it unsigned.
  const uint32_t magnitude = Value < 0 ? 0u - static_cast<uint32_t>(Value) : static_cast<uint32_t>(Value);
  WriteBits(magnitude, static_cast<uint8_t>(Count - 1));
}

// Fills the last byte with zeros on the right: pending 101 becomes 10100000. With nothing pending
// no byte is written.
void TKavoStream::FlushBits() {
  if (bitCount_ > 0) WriteByte(static_cast<uint8_t>((bitBuffer_ << (8 - bitCount_)) & 255));
  ResetBits();
}

// ---------------------------------------------------------------------------------------------
// File form

namespace {
// File positions and sizes at or beyond 2^31 lie outside the stream model; they report 0.
int32_t ToStreamRange(int64_t value) {
  return value < 0 || value > TKavoStream::MaxSize ? 0 : static_cast<int32_t>(value);
}
}  // namespace

// A failed open throws nothing. The save code asks IsOpen() and then reads errno for the reason,
// so a step added after the open must not disturb errno.
TKavoFileStream::TKavoFileStream(const std::string& FileName, TMode Mode) {
  bool opened = false;
  switch (Mode) {
    case TMode::OpenRead: opened = file_.OpenRead(FileName); break;
    case TMode::CreateNew: opened = file_.Create(FileName); break;
    case TMode::CreateExclusive: opened = file_.CreateExclusive(FileName); break;
    case TMode::WriteExisting: opened = file_.OpenWrite(FileName); break;
  }
  if (opened) regular_ = file_.IsRegular();
  file_.TakeError();
}

// A close that fails here goes unreported; code that needs to know calls Close() itself first, as
// a save does before its rename.
TKavoFileStream::~TKavoFileStream() {
  if (file_.IsOpen()) file_.Close();
  file_.TakeError();
}

// Hands the reason over in errno, where the save looks for it, and does not mark the stream as
// failed. Close does the same.
bool TKavoFileStream::Flush() {
  if (file_.Flush()) return true;
  errno = file_.TakeError();
  return false;
}

bool TKavoFileStream::Close() {
  if (file_.Close()) return true;
  errno = file_.TakeError();
  return false;
}

int32_t TKavoFileStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  const int64_t got = file_.BlockRead(Buffer, Count);
  if (got < 0) {
    Fail(file_.TakeError());
    return 0;
  }
  return static_cast<int32_t>(got);
}

// Reads until the file gives nothing more and never asks for its size, so it also suits pipes.
// Exactly Limit bytes are accepted; the chunk that passes Limit is not written, but earlier ones
// stay in Target.
bool TKavoFileStream::ReadToEnd(TKavoStream& Target, int64_t Limit) {
  TKavoStreamBuffer buffer;
  int64_t total = 0;
  for (;;) {
    const int64_t got = file_.BlockRead(buffer.data(), CopyChunk);
    if (got < 0) {
      Fail(file_.TakeError());
      return false;
    }
    if (got == 0) return true;
    total += got;
    if (total > Limit || Target.Write(buffer.data(), static_cast<int32_t>(got)) != got) return false;
  }
}

int32_t TKavoFileStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  // A pipe or device has no position; its writes only append.
  const int64_t at = regular_ ? file_.Position() : 0;
  // With a limit of 100 and the position at 90, 10 bytes pass and 11 are refused whole.
  if (at < 0 || at + Count > limit_) {
    // Past the largest file the writer asked for: too large, as the system says of a file over
    // its limit.
    Fail(at < 0 ? file_.TakeError() : EFBIG);
    return 0;
  }
  const int64_t written = file_.BlockWrite(Buffer, Count);
  if (written < 0) {
    Fail(file_.TakeError());
    return 0;
  }
  // A partial write still returns its count but marks the stream as failed, so a writer that
  // ignores counts cannot make a save succeed.
  if (written != Count) Fail(EIO);
  return static_cast<int32_t>(written);
}

int32_t TKavoFileStream::SeekEx(int64_t NewPosition) {
  // A target past the end is ignored and the file never grows by seeking. Size() reports 0 for a
  // file beyond MaxSize, so a stream with a larger limit compares with the true size.
  if (NewPosition <= (limit_ > MaxSize ? file_.Size() : int64_t{Size()})) {
    if (!file_.Seek(NewPosition)) {
      Fail(file_.TakeError());
      return 0;
    }
  }
  // Reports 0 for a place beyond MaxSize even though the seek succeeded.
  return Position();
}

// Keeps the first error, since later ones are often only its consequences, and uses EIO where no
// reason was given.
void TKavoFileStream::Fail(int Error) {
  if (!failed_) failedError_ = Error != 0 ? Error : EIO;
  failed_ = true;
}

// A failed query reports 0 and does not mark the stream as failed; Size does the same.
int32_t TKavoFileStream::Position() {
  const int64_t at = file_.Position();
  if (at < 0) file_.TakeError();
  return ToStreamRange(at);
}

int32_t TKavoFileStream::Size() {
  const int64_t size = file_.Size();
  if (size < 0) file_.TakeError();
  return ToStreamRange(size);
}
