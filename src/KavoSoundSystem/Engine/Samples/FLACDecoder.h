#pragma once
// TFLACDecoder: decodes a whole FLAC stream (native "fLaC", or FLAC carried in Ogg pages) into
// memory: interleaved signed 32-bit samples, each scaled to the full 32-bit range.
//
// The decoder is a state machine over a copy of the input: every step either makes progress or
// reports that it cannot, and Process stops when no step can progress. Damage inside a frame
// (bad CRC, reserved codes, sizes out of range) drops that frame and the search resumes at the
// next byte boundary; only a broken stream start (bad Ogg FLAC header, metadata block type 127,
// a STREAMINFO block of the wrong size) is fatal.
//
// Sizes declared by the stream are hints: the output grows as frames are decoded, never beyond
// MaxDataElements, and a stream that declares more samples than it holds ends with the samples it
// holds (TotalSamples is then the decoded count).

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "Platform/ByteStream.h"

using TInt32s = std::vector<int32_t>;

static_assert(std::endian::native == std::endian::little, "the bit reader loads big-endian words by swapping");

class TFLACDecoder {
public:
  // The output is capped at 2^31 bytes.
  static constexpr uint64_t MaxDataElements = uint64_t(1) << 29;
  static constexpr uint32_t ChannelBufferSize = 65535;
  static constexpr uint32_t MaxChannels = 8;

  enum class TState {
    Error,
    FatalError,
    Detection,
    OGGDemuxing,
    OGGHeader,
    NativeFLACSynchronization,
    InMetaData,
    EndOfMetaData,
    SearchFrame,
    InFrame,
    DecodedFrame,
    EndOfFrame,
    EndOfData,
  };

  enum class TMetaDataType : uint8_t { StreamInfo, Padding, Application, SeekTable, VorbisComment, CueSheet, Picture, Invalid };
  enum class TBlockingStrategy : uint8_t { Fixed, Variable };
  enum class TChannelAssignment : uint8_t {
    IndependentMono,
    IndependentStereo,
    Independent3Channels,
    Independent4Channels,
    Independent5Channels,
    Independent6Channels,
    Independent7Channels,
    Independent8Channels,
    LeftSideStereo,
    RightSideStereo,
    MidSideStereo,
    Reversed,
    Reversed1,
    Reversed2,
    Reversed3,
    Reversed4,
  };
  enum class TSubFrameType : uint8_t { Constant, Verbatim, Fixed, LPC };

  struct TStreamInfo {
    uint32_t MinBlockSize = 0;
    uint32_t MaxBlockSize = 0;
    uint32_t MinFrameSize = 0;
    uint32_t MaxFrameSize = 0;
    uint32_t SampleRate = 0;
    uint32_t Channels = 0;
    uint32_t BitsPerSample = 0;
    uint64_t TotalSamples = 0;
    std::array<uint8_t, 16> MD5Signature{};  // stored, never checked
  };

  struct TMetaData {
    bool LastBlock = false;
    uint8_t BlockType = 0;
    uint32_t Length = 0;
  };

  struct TFrameHeader {
    TBlockingStrategy BlockingStrategy = TBlockingStrategy::Fixed;
    uint8_t BlockSizeCode = 0;
    uint8_t SampleRateCode = 0;
    TChannelAssignment ChannelAssignment = TChannelAssignment::IndependentMono;
    uint8_t SampleSizeCode = 0;
    uint32_t BlockSize = 0;
    uint32_t SampleRate = 0;
    uint32_t Channels = 0;
    uint32_t BitsPerSample = 0;
    uint64_t Number = 0;  // frame or sample number; frames are delivered in stream order
    uint32_t CRC8 = 0;
  };

  struct TSubFrameHeader {
    TSubFrameType Type = TSubFrameType::Constant;
    uint32_t Order = 0;
    uint32_t WastedBits = 0;
    uint32_t CoefficientPrecision = 0;
    int32_t LPCShift = 0;
    uint8_t ResidualMethod = 0;
    uint32_t RiceParameter = 0;
    uint32_t PartitionOrder = 0;
    const int32_t* Coefficients = nullptr;
  };

  // MSB-first bit reader over a block of memory. Bits past the end read as zero; AtEnd tells when
  // every real bit has been consumed.
  class TBitStream {
  public:
    void Reset(const uint8_t* Source, size_t Size);
    // The next Bits bits (0..57) as an unsigned number.
    uint64_t ReadMSB(uint32_t Bits) {
      if (Bits == 0) return 0;
      const uint64_t v = Buffer >> (64 - Bits);
      Consume(Bits);
      return v;
    }
    uint64_t PeekMSB(uint32_t Bits) const { return Bits == 0 ? 0 : Buffer >> (64 - Bits); }
    int64_t ReadSigned(uint32_t Bits) { return SignExtend(ReadMSB(Bits), Bits); }
    void Consume(uint32_t Bits) {
      Buffer = Bits >= 64 ? 0 : Buffer << Bits;
      Available -= Bits;
      if (Available <= 56) FillBuffer();
    }
    void FillBuffer() {
      if (Available > 56) return;
      if (Position + 8 <= Size) {
        uint64_t word;
        __builtin_memcpy(&word, Source + Position, 8);
        word = __builtin_bswap64(word);
        const uint32_t take = (64 - Available) / 8;
        if (take < 8) word &= ~uint64_t(0) << (64 - take * 8);
        Buffer |= word >> Available;
        Position += take;
        Available += take * 8;
        return;
      }
      FillFromEnd();
    }
    // One Rice-coded residual with parameter P: a unary quotient and P low bits, folded to a
    // signed value. False when the data ends inside the quotient or the quotient passes Limit.
    bool ReadRice(uint32_t P, uint32_t Limit, int32_t& Value) {
      uint32_t q;
      uint64_t low;
      const uint32_t z = Buffer != 0 ? uint32_t(__builtin_clzll(Buffer)) : 64;
      if (z + 1 + P <= Available) {
        q = z;
        low = P ? (Buffer << (z + 1)) >> (64 - P) : 0;
        Consume(z + 1 + P);
      } else {
        if (!ReadUnary(q, Limit)) return false;
        low = ReadMSB(P);
      }
      const uint64_t v = (uint64_t(q) << P) | low;
      Value = int32_t(uint32_t(v >> 1) ^ uint32_t(-int64_t(v & 1)));
      return true;
    }
    void AlignToByte() { Consume(Available % 8); }
    // Bits consumed since Reset (appended zero bits included).
    uint64_t BitPosition() const { return uint64_t(Position) * 8 + uint64_t(Overrun) * 8 - Available; }
    bool AtEnd() const { return BitPosition() >= uint64_t(Size) * 8; }
    // Skips whole bytes (the reader must be at a byte boundary).
    void SkipBytes(uint64_t Count);
    // Counts zero bits up to the next 1 bit and consumes them and the 1; false when the data ends
    // first or the count passes Limit.
    bool ReadUnary(uint32_t& Count, uint32_t Limit);
    const uint8_t* SourceData() const { return Source; }
    size_t SourceSize() const { return Size; }

  private:
    void FillFromEnd();
    const uint8_t* Source = nullptr;
    size_t Size = 0;
    size_t Position = 0;      // next source byte to load
    uint64_t Buffer = 0;      // next bits, from the most significant bit down
    uint32_t Available = 0;   // valid bits in Buffer
    uint64_t Overrun = 0;     // zero bytes appended after the source ran out
  };

  static bool IsFLACStream(Platform::TByteStream* Stream);
  static int64_t SignExtend(uint64_t Value, uint32_t Bits);

  explicit TFLACDecoder(Platform::TByteStream& Stream);
  ~TFLACDecoder();
  TFLACDecoder(const TFLACDecoder&) = delete;
  TFLACDecoder& operator=(const TFLACDecoder&) = delete;

  // Runs the decoder to its end. False only after a fatal error.
  bool Decode();
  // Runs steps until the machine stops or reports EndOfMetaData or EndOfFrame.
  TState Process();
  TState State() const { return state_; }

  TStreamInfo StreamInfo;
  // Decoded samples: element (frame × StreamInfo.Channels + channel).
  TInt32s Data;
  // Sample frames delivered to Data so far.
  int64_t DecodedCount() const { return decodedCount_; }

private:
  enum class TStep { Progress, NoProgress, Damaged };

  enum class TOGGState : uint8_t {
    None,
    Data,
    ProcessingData,
    CapturePatternO,
    CapturePatternG1,
    CapturePatternG2,
    CapturePatternS,
    Version,
    HeaderType,
    GranulePos,
    SerialNo,
    PageNo,
    CheckSum,
    PageSegments,
    SegmentTable,
  };

  struct TOGG {
    TOGGState PageState = TOGGState::None;
    uint8_t Version = 0;
    uint8_t HeaderType = 0;
    uint64_t GranulePosition = 0;
    uint32_t SerialNumber = 0;
    uint32_t PageNumber = 0;
    uint32_t CheckSum = 0;
    uint8_t PageSegmentCount = 0;
    uint32_t SegmentsRead = 0;
    uint32_t PageDataSize = 0;
    uint32_t PageDataConsumed = 0;
    uint32_t FLACSerialNumber = 0;
    bool FLACSerialFound = false;  // a serial number of 0 is valid, so it needs its own flag
  };

  bool StepDetection();
  bool ProcessOggSynchronization();
  bool ProcessOggHeader();
  bool ProcessNativeFLACSynchronization();
  bool ProcessInMetadata();
  bool ProcessSearchFrame();
  bool ProcessInFrame();
  bool ProcessDecodedFrame();
  bool HandleError();
  void FinalizeStreamLength();

  TStep ReadFrameHeader();
  TStep DecodeSubFrame(uint32_t Channel);
  TStep DecodeResidual(int32_t* Samples, uint32_t Order);
  void RestoreLPCSignal(int32_t* Samples, uint32_t Order, const int32_t* Coefficients, int32_t Shift, uint32_t Bits);
  void EnsureDataCapacity(uint64_t Frames);

  std::vector<uint8_t> input_;    // the whole input
  std::vector<uint8_t> packets_;  // FLAC packets collected from Ogg pages
  size_t inputPosition_ = 0;      // byte position of the Ogg page parser / detection in input_
  uint32_t magicMatched_ = 0;     // bytes of "fLaC" matched so far
  TBitStream bits_;
  TOGG ogg_;
  TState state_ = TState::FatalError;
  uint32_t metaDataBytesLeft_ = 0;
  TMetaData metaData_;
  TFrameHeader frame_;
  TSubFrameHeader subFrame_;
  uint64_t frameStartBit_ = 0;  // bit position of the frame's sync code
  bool haveStreamInfo_ = false;
  std::vector<int32_t> coefficients_;
  std::array<std::vector<int32_t>, MaxChannels> channels_;
  int64_t decodedCount_ = 0;
  bool lengthKnown_ = false;
  uint64_t declaredFrames_ = 0;  // what STREAMINFO declared (0: not declared)
};
