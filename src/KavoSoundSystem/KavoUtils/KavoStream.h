#pragma once
// TKavoStream: the byte stream every loader and saver works on. A growable block of memory with a
// read/write position, little-endian typed reads and writes, text lines, length-prefixed strings
// and an MSB-first bit reader/writer. TKavoFileStream puts the same operations on a disk file,
// unbuffered; loaders copy a file into a memory stream first (Assign) and savers copy a finished
// memory stream into a new file the same way.
//
// Positions, sizes and counts are signed 32-bit; a stream of 2^31 bytes or more is refused: any
// operation whose 64-bit target position or size would reach 2^31 does nothing (writes return 0,
// seeks leave the position where it was). Shortfalls never raise: they show as byte counts and
// as zero values from the typed reads.
//
// Seeking past the end of a memory stream grows it with zero bytes, which writers rely on. A
// stream filled by Assign holds a whole file for a reader to parse; positions taken from that file
// must not make it allocate, so such a stream stops growing by seeks (GrowOnSeek() false): a seek
// past its end stops at the end, which the caller sees as a result different from the target, and
// reads there return 0 bytes. Writes still grow it; Clear makes it growable again. Code that builds
// a stream for a reader some other way can call SetGrowOnSeek(false) itself.
//
// A stream has no lock; one thread uses it at a time.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/FileAccess.h"

class TKavoStream {
public:
  static constexpr int32_t CapacityStep = 65536;
  static constexpr int32_t CopyChunk = 4096;
  // The largest position or size a stream can have.
  static constexpr int64_t MaxSize = INT32_MAX;
  using TKavoStreamBuffer = std::array<uint8_t, CopyChunk>;

  TKavoStream();
  virtual ~TKavoStream();
  TKavoStream(const TKavoStream&) = delete;
  TKavoStream& operator=(const TKavoStream&) = delete;

  // Block management of the memory form.
  // Releases the block; position, size and capacity 0; growth by seeking is allowed again. The bit
  // state is not touched.
  virtual void Clear();
  // Rounds a positive capacity up to a multiple of CapacityStep and reallocates to it; added bytes
  // are zero. Throws std::bad_alloc when memory runs out. Writes and seeks past the end grow the
  // block by doubling (in CapacityStep multiples) instead.
  void Realloc(int64_t NewCapacity);
  // Size := NewSize (negative counts as 0), position lowered to it, then Realloc(NewSize).
  void Resize(int32_t NewSize);
  // As Resize, but the block is reallocated to exactly NewSize bytes (added bytes are zero).
  void SetSize(int32_t NewSize);

  // Core operations; a file stream overrides them.
  virtual int32_t Read(void* Buffer, int32_t Count);
  virtual int32_t ReadAt(int64_t Where, void* Buffer, int32_t Count);
  virtual int32_t Write(const void* Buffer, int32_t Count);
  // Moves to NewPosition (negative: 0) and returns the position reached.
  virtual int32_t SeekEx(int64_t NewPosition);
  virtual int32_t Position();
  virtual int32_t Size();

  int32_t Seek(int64_t NewPosition);
  // Origin 1: from the current position; 2: Size - Offset (positive offsets move towards the
  // start); anything else: from the start.
  int32_t Seek(int64_t Offset, int32_t Origin);

  // Copies through a 4,096-byte buffer; each returns the bytes read from Source.
  int32_t Assign(TKavoStream& Source);
  int32_t Append(TKavoStream& Source);
  int32_t AppendFrom(TKavoStream& Source, int32_t Count);

  // Typed little-endian reads: a byte that is not there counts as 0.
  uint8_t ReadByte();
  uint16_t ReadWord();
  uint32_t ReadDWord();
  int64_t ReadInt64();

  // Typed little-endian writes, byte by byte; each returns the bytes written.
  int32_t WriteByte(uint8_t Value);
  int32_t WriteWord(uint16_t Value);
  int32_t WriteDWord(uint32_t Value);
  int32_t WriteInt64(int64_t Value);
  int32_t WriteShortInt(int8_t Value);
  int32_t WriteSmallInt(int16_t Value);
  int32_t WriteLongInt(int32_t Value);
  int32_t WriteBoolean(bool Value);
  int32_t WriteByteCount(uint8_t Value, int32_t Count);

  // Strings are byte strings; no character-set conversion.
  int32_t WriteString(std::string_view Text);
  // 32-bit little-endian length, then the bytes.
  int32_t WriteDataString(std::string_view Text);
  // Reader of WriteDataString. A declared length beyond the bytes left yields only the bytes
  // that are there (and ends at the end of the stream); nothing is allocated beyond them.
  std::string ReadString();
  // The text, then CR LF.
  int32_t WriteLine(std::string_view Text);
  // Reads up to CR, LF, CR LF or LF CR (the line end is consumed, not returned).
  std::string ReadLine();
  // The whole stream from the start; the position ends at the end.
  std::string GetString();
  // Clear, then the text's bytes.
  void SetString(std::string_view Text);
  // One byte at Index; the position is restored afterwards.
  uint8_t GetByte(int64_t Index);
  void SetByte(int64_t Index, uint8_t Value);

  // Bit input and output, most significant bit first, one shared bit buffer. One call handles at
  // most 32 bits (larger counts are taken as 32).
  void ResetBits();
  uint32_t ReadBits(uint8_t Count);
  bool ReadBit();
  // Sign and magnitude: one sign bit, then Count - 1 magnitude bits; Count < 2 reads nothing.
  int32_t ReadBitsSigned(uint8_t Count);
  // Value must be below 2^Count; it is not masked.
  void WriteBits(uint32_t Value, uint8_t Count);
  void WriteBit(bool Value);
  void WriteBitsSigned(int32_t Value, uint8_t Count);
  // Writes the pending bits at the top of one byte, zeros below.
  void FlushBits();

  bool GrowOnSeek() const { return growOnSeek_; }
  void SetGrowOnSeek(bool Grow) { growOnSeek_ = Grow; }

  // The memory block (null while the capacity is 0) and its allocated length.
  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  int64_t Capacity() const { return capacity_; }

protected:
  // Before a copy of Count bytes to the position: the block grown once to hold them, where
  // chunk by chunk it would double its way there, copying itself each time. A file stream keeps
  // no block and has nothing to do.
  virtual void ReserveForWrite(int64_t Count);

  int32_t position_ = 0;
  int32_t size_ = 0;
  int64_t capacity_ = 0;
  uint8_t* data_ = nullptr;

private:
  int32_t CopyFrom(TKavoStream& Source, int32_t Count);
  // Size := NewSize (at most MaxSize, not below the current size), the block grown geometrically
  // when it is too small; the bytes between the old and the new size are the caller's to fill.
  void GrowTo(int64_t NewSize);

  // Wider than the 25 bits the format needs so that a 32-bit field never loses bits.
  uint64_t bitBuffer_ = 0;
  uint8_t bitCount_ = 0;
  bool growOnSeek_ = true;
};

// The same operations on a disk file, unbuffered. Its memory block stays empty, so Clear (not
// overridden) does not touch the file. A file that cannot be opened behaves as an empty stream:
// size 0, every read and write transfers 0 bytes. A file of 2^31 bytes or more also reports size 0.
class TKavoFileStream : public TKavoStream {
public:
  enum class TMode {
    OpenRead,         // an existing file, read only
    CreateNew,        // created, or truncated to 0 bytes, for reading and writing
    CreateExclusive,  // created; fails when the name exists already
    WriteExisting,    // an existing file (a device or a pipe), written without truncating
  };

  explicit TKavoFileStream(const std::string& FileName, TMode Mode = TMode::OpenRead);
  ~TKavoFileStream() override;

  bool IsOpen() const { return file_.IsOpen(); }
  // A regular file, not a pipe, socket or device (known when opened).
  bool IsRegular() const { return regular_; }
  // Whether a write fell short or a read or seek failed since the file was opened: savers that
  // write through typed writes learn of a full disk here.
  bool Failed() const { return failed_; }
  // The reason of the first failure (an errno value), taken when it happened: later calls of any
  // kind may change errno before a saver reports it.
  int FailedError() const { return failedError_; }
  // Forces the bytes to the disk; false, with errno the reason, when the disk refuses them.
  bool Flush();
  // Closes the file; false, with errno the reason, when closing reports an error (a network file
  // system may report a failed write only here).
  bool Close();
  // Reads from the position to the end of the file into Target (appended), for files whose size
  // is not known beforehand (pipes); false when more than Limit bytes come or a read fails.
  bool ReadToEnd(TKavoStream& Target, int64_t Limit);
  // For an output larger than the stream model (a WAV file of up to 4 GiB): writes and seeks reach
  // up to Limit bytes. Position and Size still read 0 beyond 2^31, so such a file is written in
  // order, with seeks to positions its writer counts itself.
  void SetLargeFileLimit(int64_t Limit) { limit_ = std::max<int64_t>(Limit, MaxSize); }

  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  // Moves only when NewPosition <= Size(): a file stream never grows by seeking. Returns the file
  // position afterwards, or 0 when the move or the position query fails.
  int32_t SeekEx(int64_t NewPosition) override;
  int32_t Position() override;
  int32_t Size() override;

protected:
  void ReserveForWrite(int64_t) override {}

private:
  Platform::TUntypedFile file_;
  int64_t limit_ = MaxSize;
  bool regular_ = false;
  bool failed_ = false;
  int failedError_ = 0;
  // Marks the stream failed, keeping the first failure's reason.
  void Fail(int Error);
};
