/*
 * Decodes a FLAC stream, held whole in memory, into interleaved samples scaled to the full 32-bit
 * range. Decode calls Process until the data ends, and Process drives a state machine from
 * detection through the metadata blocks to the cycle of frame search, subframe decoding and
 * output. STREAMINFO has to come before a frame is accepted, because it sizes the per-channel
 * buffers in which prediction and stereo restoration work. A frame reaches Data only after its
 * CRC-16 has matched; a damaged one is dropped and the search goes on, while damaged metadata ends
 * the decoding.
 */
#include "Engine/Samples/FLACDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// The row is the predictor order, and column j weighs the sample j + 1 places back. Order 2
// extends a straight line: after 10 and 13 it predicts 2 * 13 - 10 = 16.
constexpr int32_t FixedCoefficients[5][4] = {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, -1, 0, 0}, {3, -3, 1, 0}, {4, -6, 4, -1}};

// Sample rates by frame-header code; 0 means "from STREAMINFO", codes 12..14 read more bits and 15
// is invalid.
constexpr uint32_t SampleRates[16] = {0, 88200, 176400, 192000, 8000, 16000, 22050, 24000,
                                      32000, 44100, 48000, 96000, 0, 0, 0, 0};
// Bits per sample by frame-header code; 0 means "from STREAMINFO", codes 3 and 7 are reserved.
constexpr uint32_t SampleSizes[8] = {0, 8, 12, 0, 16, 20, 24, 0};

// Remainders for each byte value, most significant bit first. c may grow beyond 8 bits, which does
// no harm: only bit 7 is tested and the cast drops the rest. Index 1 is shifted seven times to
// 0x80, and the eighth step leaves 0x07.
constexpr std::array<uint8_t, 256> MakeCRC8Table() {
  std::array<uint8_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int b = 0; b < 8; ++b) c = (c & 0x80) ? ((c << 1) ^ 0x07) : (c << 1);
    t[i] = uint8_t(c);
  }
  return t;
}

constexpr std::array<uint16_t, 256> MakeCRC16Table() {
  std::array<uint16_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i << 8;
    for (int b = 0; b < 8; ++b) c = (c & 0x8000) ? ((c << 1) ^ 0x8005) : (c << 1);
    t[i] = uint16_t(c);
  }
  return t;
}

constexpr auto CRC8Table = MakeCRC8Table();
constexpr auto CRC16Table = MakeCRC16Table();

// Bytes past the end of the source count as the zero bytes the bit reader appends.
uint8_t CRC8Range(const uint8_t* data, size_t size, uint64_t from, uint64_t to) {
  uint8_t crc = 0;
  for (uint64_t i = from; i < to; ++i) crc = CRC8Table[crc ^ (i < size ? data[i] : 0)];
  return crc;
}

// Split in two so that the long loop over real bytes needs no bounds test; the second loop feeds
// the zero bytes that the bit reader appends past the end.
uint16_t CRC16Range(const uint8_t* data, size_t size, uint64_t from, uint64_t to) {
  uint16_t crc = 0;
  const uint64_t end = std::min<uint64_t>(to, size);
  uint64_t i = from;
  for (; i < end; ++i) crc = uint16_t((crc << 8) ^ CRC16Table[(crc >> 8) ^ data[i]]);
  for (; i < to; ++i) crc = uint16_t((crc << 8) ^ CRC16Table[crc >> 8]);
  return crc;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Bit reader

void TFLACDecoder::TBitStream::Reset(const uint8_t* source, size_t size) {
  // Only the pointer is kept, so the source has to outlive the reader and must not be reallocated
  // while it is in use.
  Source = source;
  Size = size;
  Position = 0;
  Buffer = 0;
  Available = 0;
  Overrun = 0;
  FillBuffer();
}

// Tops the buffer up to 57..64 valid bits. The next unread bit is always bit 63, so with 13 bits
// available a new byte is shifted by 43 and lands in bits 50..43, right below them. Past the end
// of the source zero bytes are supplied and counted in Overrun, which lets callers detect a read
// beyond the data.
void TFLACDecoder::TBitStream::FillFromEnd() {
  while (Available <= 56) {
    uint8_t byte = 0;
    if (Position < Size) byte = Source[Position++];
    else ++Overrun;
    Buffer |= uint64_t(byte) << (56 - Available);
    Available += 8;
  }
}

void TFLACDecoder::TBitStream::SkipBytes(uint64_t count) {
  // The buffer holds the next Available / 8 bytes; drop them and jump in the source.
  const uint64_t buffered = Available / 8;
  // Expects the reader to stand on a byte boundary. With 8 bytes buffered, skipping 100 takes 8
  // from the buffer and 92 from the source.
  const uint64_t fromBuffer = std::min(count, buffered);
  // Shifting a 64-bit value by 64 is undefined, so emptying the whole buffer is a case of its own.
  Buffer = fromBuffer * 8 >= 64 ? 0 : Buffer << (fromBuffer * 8);
  Available -= uint32_t(fromBuffer * 8);
  count -= fromBuffer;
  const uint64_t inSource = std::min<uint64_t>(count, Size - Position);
  Position += inSource;
  // The part of a skip that lies beyond the source still counts, so a block cut short shows in the
  // bit position.
  Overrun += count - inSource;
  FillBuffer();
}

// Counts the zero bits before the next 1 and consumes that 1 as well: 0001 gives 3 and takes 4
// bits. A run longer than the buffer is added up over several refills. False means that the data
// ended or the run exceeded limit.
bool TFLACDecoder::TBitStream::ReadUnary(uint32_t& count, uint32_t limit) {
  uint32_t q = 0;
  for (;;) {
    if (Buffer != 0) {
      const uint32_t z = uint32_t(std::countl_zero(Buffer));
      if (z < Available) {
        q += z;
        Consume(z + 1);
        count = q;
        return q <= limit;
      }
    }
    // The zero bytes supplied past the end contain no 1, so without this test only the limit would
    // end the loop.
    if (AtEnd()) return false;
    q += Available;
    Buffer = 0;
    Available = 0;
    FillBuffer();
    if (q > limit) return false;
  }
}

// ---------------------------------------------------------------------------------------------

int64_t TFLACDecoder::SignExtend(uint64_t value, uint32_t bits) {
  if (bits == 0) return 0;
  if (bits >= 64) return int64_t(value);
  const uint64_t m = uint64_t(1) << (bits - 1);
  value &= (uint64_t(1) << bits) - 1;
  return int64_t((value ^ m) - m);
}

// Looks at the first four bytes and puts the stream back where it was. "OggS" identifies only the
// container, not what is inside it.
bool TFLACDecoder::IsFLACStream(Platform::TByteStream* stream) {
  if (stream == nullptr || stream->Size() < 4) return false;
  const int64_t saved = stream->Position();
  uint8_t magic[4];
  stream->Seek(0, Platform::SeekOrigin::Begin);
  const int64_t got = stream->Read(magic, 4);
  stream->Seek(saved, Platform::SeekOrigin::Begin);
  if (got < 4) return false;
  return std::memcmp(magic, "fLaC", 4) == 0 || std::memcmp(magic, "OggS", 4) == 0;
}

TFLACDecoder::TFLACDecoder(Platform::TByteStream& stream) {
  const int64_t size = stream.Size();
  if (size > 0) {
    input_.resize(size_t(size));
    stream.Seek(0, Platform::SeekOrigin::Begin);
    const int64_t got = stream.Read(input_.data(), size);
    // Shrinks to what was really read; a failed read leaves no input, and the magic test below
    // then sets FatalError.
    input_.resize(size_t(std::max<int64_t>(got, 0)));
  }
  const bool magic = input_.size() >= 4 && (std::memcmp(input_.data(), "fLaC", 4) == 0 ||
                                            std::memcmp(input_.data(), "OggS", 4) == 0);
  state_ = magic ? TState::Detection : TState::FatalError;
  // bits_ now points into input_, which must not be resized from here on.
  bits_.Reset(input_.data(), input_.size());
  coefficients_.assign(32, 0);  // an LPC order is at most 32
}

TFLACDecoder::~TFLACDecoder() = default;

// The result has the meaning of a step's result: true lets Process go on, false stops it. Damage
// in the headers is fatal, as nothing can be decoded without them; damage in a frame costs only
// that frame.
bool TFLACDecoder::HandleError() {
  switch (state_) {
    case TState::Error:
      return false;
    case TState::OGGHeader:
    case TState::NativeFLACSynchronization:
    case TState::InMetaData:
      state_ = TState::FatalError;
      return false;
    default:
      // Drop the damaged frame; the search resumes at the next byte boundary.
      state_ = TState::SearchFrame;
      return true;
  }
}

TFLACDecoder::TState TFLACDecoder::Process() {
  // The last call paused at one of these two states to report it; the next call goes on with the
  // search for a frame.
  if (state_ == TState::EndOfMetaData || state_ == TState::EndOfFrame) state_ = TState::SearchFrame;
  for (;;) {
    bool progress = false;
    switch (state_) {
      case TState::Error:
      case TState::FatalError:
      case TState::EndOfData:
        return state_;
      case TState::Detection: progress = StepDetection(); break;
      case TState::OGGDemuxing: progress = ProcessOggSynchronization(); break;
      case TState::OGGHeader: progress = ProcessOggHeader(); break;
      case TState::NativeFLACSynchronization: progress = ProcessNativeFLACSynchronization(); break;
      case TState::InMetaData: progress = ProcessInMetadata(); break;
      case TState::SearchFrame: progress = ProcessSearchFrame(); break;
      case TState::InFrame: progress = ProcessInFrame(); break;
      case TState::DecodedFrame: progress = ProcessDecodedFrame(); break;
      case TState::EndOfMetaData:
      case TState::EndOfFrame:
        return state_;
    }
    if (state_ == TState::EndOfMetaData || state_ == TState::EndOfFrame) return state_;
    // A step that runs out of data returns false without changing the state, so the state it
    // stopped in tells whether the end came at a harmless place.
    if (!progress) {
      switch (state_) {
        case TState::EndOfMetaData:
        case TState::EndOfFrame:
        case TState::EndOfData:
        case TState::Error:
        case TState::FatalError:
          break;
        case TState::SearchFrame:
          state_ = TState::EndOfData;  // the data ran out between frames
          break;
        default:
          state_ = TState::Error;  // the data ran out inside a header, a block or a frame
          break;
      }
      return state_;
    }
  }
}

// Only FatalError makes the result false. Data that breaks off inside a frame ends in Error, and
// the frames decoded before it are kept and count as success.
bool TFLACDecoder::Decode() {
  bool result = true;
  for (;;) {
    const TState s = Process();
    if (s == TState::Error || s == TState::EndOfData) break;
    if (s == TState::FatalError) {
      result = false;
      break;
    }
    if (s == TState::EndOfFrame && lengthKnown_ && uint64_t(decodedCount_) >= declaredFrames_) break;
  }
  FinalizeStreamLength();
  return result;
}

void TFLACDecoder::FinalizeStreamLength() {
  // What was decoded is the stream's length; a declared total that the data did not fill is not
  // padded out.
  StreamInfo.TotalSamples = uint64_t(decodedCount_);
  // Cuts Data to whole decoded frames, one value per channel each.
  Data.resize(size_t(uint64_t(decodedCount_) * StreamInfo.Channels));
  // Give back a reservation the stream did not fill (a declared total that was too large).
  if (Data.capacity() > Data.size() + Data.size() / 4 + 4096) Data.shrink_to_fit();
  lengthKnown_ = true;
}

bool TFLACDecoder::StepDetection() {
  if (inputPosition_ >= input_.size()) {
    state_ = TState::Error;
    return false;
  }
  const uint8_t first = input_[inputPosition_++];
  if (first == 'O') {
    ogg_ = TOGG{};
    ogg_.PageState = TOGGState::CapturePatternG1;
    state_ = TState::OGGDemuxing;
    return true;
  }
  if (first == 'f') {
    // The bit reader starts again at byte 0 and skips the "f" already seen here, so magicMatched_
    // starts at 1.
    bits_.Reset(input_.data(), input_.size());
    bits_.SkipBytes(1);
    magicMatched_ = 1;
    state_ = TState::NativeFLACSynchronization;
    return true;
  }
  state_ = TState::Error;
  return false;
}

bool TFLACDecoder::ProcessNativeFLACSynchronization() {
  // After Detection the "f" is already consumed; the match continues with "LaC". A byte that does
  // not continue the magic may itself start it again.
  static constexpr uint8_t magic[4] = {'f', 'L', 'a', 'C'};
  while (magicMatched_ < 4) {
    if (bits_.AtEnd()) return false;
    const uint8_t b = uint8_t(bits_.ReadMSB(8));
    // For "ffLaC" the second "f" does not match "L" but sets the count back to 1, and "LaC" then
    // completes the magic. One counter is enough because "f" occurs only at the start of the
    // magic.
    if (b == magic[magicMatched_]) ++magicMatched_;
    else magicMatched_ = (b == 'f') ? 1 : 0;
  }
  state_ = TState::InMetaData;
  return true;
}

bool TFLACDecoder::ProcessInMetadata() {
  for (;;) {
    if (bits_.AtEnd()) return false;
    metaData_.LastBlock = bits_.ReadMSB(1) != 0;
    metaData_.BlockType = uint8_t(bits_.ReadMSB(7));
    metaData_.Length = uint32_t(bits_.ReadMSB(24));
    if (bits_.AtEnd()) return false;
    // Type 127 is invalid in FLAC; HandleError makes it fatal in this state.
    if (metaData_.BlockType == 127) return HandleError();
    if (metaData_.BlockType == uint8_t(TMetaDataType::StreamInfo)) {
      // The fields read below add up to 272 bits, which is exactly 34 bytes.
      if (metaData_.Length != 34) return HandleError();
      TStreamInfo& si = StreamInfo;
      si.MinBlockSize = uint32_t(bits_.ReadMSB(16));
      si.MaxBlockSize = uint32_t(bits_.ReadMSB(16));
      if (si.MaxBlockSize < si.MinBlockSize) {
        state_ = TState::Error;  // inverted sizes stop the machine; nothing is decoded
        return false;
      }
      si.MinFrameSize = uint32_t(bits_.ReadMSB(24));
      si.MaxFrameSize = uint32_t(bits_.ReadMSB(24));
      si.SampleRate = uint32_t(bits_.ReadMSB(20));
      // Channel count and sample width are stored less one, so neither can be 0.
      si.Channels = uint32_t(bits_.ReadMSB(3)) + 1;
      si.BitsPerSample = uint32_t(bits_.ReadMSB(5)) + 1;
      si.TotalSamples = bits_.ReadMSB(36);
      for (auto& b : si.MD5Signature) b = uint8_t(bits_.ReadMSB(8));
      // Reads past the end deliver zeros instead of failing, so a truncated block is recognised
      // only by the position. The test comes before haveStreamInfo_ is set, so half-read values
      // never admit a frame.
      if (bits_.BitPosition() > uint64_t(bits_.SourceSize()) * 8) return false;
      haveStreamInfo_ = true;
      // One buffer per channel of the stream, as long as its largest block (at most 65,535).
      for (uint32_t c = 0; c < MaxChannels; ++c) channels_[c].assign(c < si.Channels ? si.MaxBlockSize : 0, 0);
      // The declared total only bounds the output; it is never allocated up front.
      declaredFrames_ = si.TotalSamples;
      // A total of 0 means that the length is unknown; decoding then runs until the data ends or
      // the output cap is reached.
      lengthKnown_ = declaredFrames_ != 0;
      // A further STREAMINFO block starts the output over.
      Data.clear();
      decodedCount_ = 0;
    } else {
      metaDataBytesLeft_ = metaData_.Length;
      bits_.SkipBytes(metaDataBytesLeft_);
      metaDataBytesLeft_ = 0;
      if (bits_.BitPosition() > uint64_t(bits_.SourceSize()) * 8) return false;
    }
    if (metaData_.LastBlock) {
      state_ = TState::EndOfMetaData;
      return true;
    }
  }
}

// Walks byte by byte to the next sync code and tries the header behind it. A match can be chance,
// since audio data may contain the same bits; the header's CRC-8 sorts such cases out.
bool TFLACDecoder::ProcessSearchFrame() {
  for (;;) {
    // A dropped frame can leave the reader in the middle of a byte, while frames start on byte
    // boundaries.
    bits_.AlignToByte();
    if (bits_.AtEnd()) return false;
    // The 14 sync bits and a reserved 0 bit, so a frame starts with the bytes FF F8 or FF F9; the
    // last bit is the blocking strategy, read by ReadFrameHeader.
    if (bits_.PeekMSB(15) != 0x7FFC) {
      bits_.Consume(8);
      continue;
    }
    // Both CRCs start here, at the first sync byte.
    frameStartBit_ = bits_.BitPosition();
    bits_.Consume(15);
    const TStep step = ReadFrameHeader();
    if (step == TStep::Progress) {
      state_ = TState::InFrame;
      return true;
    }
    if (step == TStep::NoProgress) return false;
    // A damaged or invalid header: search again from the next byte boundary.
  }
}

TFLACDecoder::TStep TFLACDecoder::ReadFrameHeader() {
  TFrameHeader& f = frame_;
  f.BlockingStrategy = bits_.ReadMSB(1) ? TBlockingStrategy::Variable : TBlockingStrategy::Fixed;
  f.BlockSizeCode = uint8_t(bits_.ReadMSB(4));
  f.SampleRateCode = uint8_t(bits_.ReadMSB(4));
  const uint32_t assignment = uint32_t(bits_.ReadMSB(4));
  f.SampleSizeCode = uint8_t(bits_.ReadMSB(3));
  const uint32_t reserved = uint32_t(bits_.ReadMSB(1));
  // Assignments 0..7 are independent channels, stored as count less one, and 8..10 are the stereo
  // pairs with a side channel; the rest is reserved.
  if (reserved != 0 || assignment >= 11) return TStep::Damaged;
  f.ChannelAssignment = TChannelAssignment(assignment);
  f.Channels = assignment <= 7 ? assignment + 1 : 2;
  f.SampleRate = StreamInfo.SampleRate;
  f.BitsPerSample = StreamInfo.BitsPerSample;
  if (f.BlockSizeCode == 0 || f.SampleRateCode == 15 || f.SampleSizeCode == 3 || f.SampleSizeCode == 7)
    return TStep::Damaged;
  if (f.SampleSizeCode != 0) f.BitsPerSample = SampleSizes[f.SampleSizeCode];
  if (f.SampleRateCode >= 1 && f.SampleRateCode <= 11) f.SampleRate = SampleRates[f.SampleRateCode];

  // Frame or sample number in the UTF-8-like coding; the header CRC decides about damage.
  uint64_t number = bits_.ReadMSB(8);
  uint32_t extra = 0;
  if (number & 0x80) {
    uint32_t ones = uint32_t(std::countl_one(uint8_t(number)));
    if (ones >= 2 && ones <= 7) {
      extra = ones - 1;
      number &= (0xFFu >> (ones + 1));
      for (uint32_t i = 0; i < extra; ++i) {
        if ((bits_.PeekMSB(2)) != 2) break;  // not a continuation byte: stop at it
        number = (number << 6) | (bits_.ReadMSB(8) & 0x3F);
      }
    }
  }
  f.Number = number;

  // Codes 2..5 give 576 to 4608 and codes 8..15 give 256 to 32768, doubling each time; code 12 is
  // 256 << 4 = 4096. Codes 6 and 7 read the size less one from the header. These bytes come before
  // those of the sample rate, so the order of the two blocks matters.
  if (f.BlockSizeCode == 1) f.BlockSize = 192;
  else if (f.BlockSizeCode <= 5) f.BlockSize = 576u << (f.BlockSizeCode - 2);
  else if (f.BlockSizeCode == 6) f.BlockSize = uint32_t(bits_.ReadMSB(8)) + 1;
  else if (f.BlockSizeCode == 7) f.BlockSize = uint32_t(bits_.ReadMSB(16)) + 1;
  else f.BlockSize = 256u << (f.BlockSizeCode - 8);
  // The extra bits hold kHz, Hz or tens of Hz: code 14 with 4410 means 44100.
  if (f.SampleRateCode == 12) f.SampleRate = uint32_t(bits_.ReadMSB(8)) * 1000;
  else if (f.SampleRateCode == 13) f.SampleRate = uint32_t(bits_.ReadMSB(16));
  else if (f.SampleRateCode == 14) f.SampleRate = uint32_t(bits_.ReadMSB(16)) * 10;

  // Taken before the CRC byte is read, because the checksum does not cover itself.
  const uint64_t headerEnd = bits_.BitPosition() / 8;
  f.CRC8 = uint32_t(bits_.ReadMSB(8));
  const uint8_t crc = CRC8Range(bits_.SourceData(), bits_.SourceSize(), frameStartBit_ / 8, headerEnd);
  if (crc != f.CRC8) return TStep::Damaged;
  // The channel buffers have the sizes given by STREAMINFO; a larger block or more channels would
  // write past them.
  if (!haveStreamInfo_ || f.BlockSize > StreamInfo.MaxBlockSize || f.Channels > StreamInfo.Channels)
    return TStep::Damaged;
  if (f.BitsPerSample == 0 || f.BitsPerSample > 32) return TStep::Damaged;
  return TStep::Progress;
}

// Decodes the subframes in place in channels_, verifies the frame, then turns side channels back
// into left and right. The order is fixed: stereo restoration needs both finished channels, and
// the scaling to 32 bits must follow it.
bool TFLACDecoder::ProcessInFrame() {
  for (uint32_t c = 0; c < frame_.Channels; ++c) {
    const TStep step = DecodeSubFrame(c);
    if (step == TStep::NoProgress) return false;
    if (step == TStep::Damaged) return HandleError();
  }
  bits_.AlignToByte();
  // Zero bits fill the last byte of the subframes; the CRC-16 covers everything from the sync code
  // up to here.
  const uint64_t end = bits_.BitPosition() / 8;
  const uint16_t stored = uint16_t(bits_.ReadMSB(16));
  if (CRC16Range(bits_.SourceData(), bits_.SourceSize(), frameStartBit_ / 8, end) != stored) return HandleError();

  const uint32_t n = frame_.BlockSize;
  int32_t* a = channels_[0].data();
  int32_t* b = channels_[1].data();
  switch (frame_.ChannelAssignment) {
    case TChannelAssignment::LeftSideStereo:
      // Side is left minus right, so right is left minus side: 100 and 30 give 70. Unsigned
      // arithmetic lets damaged values wrap instead of overflowing.
      for (uint32_t i = 0; i < n; ++i) b[i] = int32_t(uint32_t(a[i]) - uint32_t(b[i]));
      break;
    case TChannelAssignment::RightSideStereo:
      for (uint32_t i = 0; i < n; ++i) a[i] = int32_t(uint32_t(a[i]) + uint32_t(b[i]));
      break;
    case TChannelAssignment::MidSideStereo:
      for (uint32_t i = 0; i < n; ++i) {
        const int64_t side = b[i];
        // Mid lost the lowest bit of left + right when it was halved, but side has the same parity
        // and restores it. Left 7 and right 4 are stored as mid 5 and side 3; 5 * 2 + 1 = 11, then
        // (11 + 3) / 2 = 7 and (11 - 3) / 2 = 4.
        const int64_t mid = int64_t(a[i]) * 2 + (side & 1);
        a[i] = int32_t(uint32_t(uint64_t((mid + side) >> 1)));
        b[i] = int32_t(uint32_t(uint64_t((mid - side) >> 1)));
      }
      break;
    default:
      break;
  }
  // Moves the samples to the top of the 32 bits, so full scale is the same for every width; a
  // 16-bit sample is shifted by 16.
  const uint32_t shift = 32 - frame_.BitsPerSample;
  if (shift != 0)
    for (uint32_t c = 0; c < frame_.Channels; ++c) {
      int32_t* s = channels_[c].data();
      for (uint32_t i = 0; i < n; ++i) s[i] = int32_t(uint32_t(s[i]) << shift);
    }
  state_ = TState::DecodedFrame;
  return true;
}

TFLACDecoder::TStep TFLACDecoder::DecodeSubFrame(uint32_t channel) {
  TSubFrameHeader& sf = subFrame_;
  const uint32_t blockSize = frame_.BlockSize;
  const TChannelAssignment ca = frame_.ChannelAssignment;
  // A difference of two samples needs one bit more than the samples, so the side channel is read
  // one bit wider below.
  const bool side = (channel == 1 && (ca == TChannelAssignment::LeftSideStereo || ca == TChannelAssignment::MidSideStereo)) ||
                    (channel == 0 && ca == TChannelAssignment::RightSideStereo);

  if (bits_.ReadMSB(1) != 0) return TStep::Damaged;
  const uint32_t type = uint32_t(bits_.ReadMSB(6));
  // Type 0 is constant, 1 verbatim, 8..12 fixed with order 0..4, and 32..63 LPC with order 1..32;
  // type 43 has the low bits 11 and thus order 12.
  if (type & 0x20) {
    sf.Type = TSubFrameType::LPC;
    sf.Order = (type & 0x1F) + 1;
  } else if (type & 0x10) {
    return TStep::Damaged;
  } else if (type & 0x08) {
    sf.Type = TSubFrameType::Fixed;
    sf.Order = type & 7;
    if (sf.Order > 4) return TStep::Damaged;
  } else if (type >= 2) {
    return TStep::Damaged;
  } else {
    sf.Type = type == 1 ? TSubFrameType::Verbatim : TSubFrameType::Constant;
    sf.Order = 0;
  }
  sf.WastedBits = 0;
  if (bits_.ReadMSB(1)) {
    // 1 + the zero bits before the next 1, looking at no more than 30 bits.
    const uint64_t look = bits_.PeekMSB(30);
    if (look == 0) return TStep::Damaged;
    // Shifting by 34 brings the 30 bits to the top of the word, so that the count starts at the
    // first of them. The bits 001 give 2 zeros, 3 consumed bits and 3 wasted bits.
    const uint32_t zeros = uint32_t(std::countl_zero(look << 34));
    bits_.Consume(zeros + 1);
    sf.WastedBits = zeros + 1;
    if (sf.WastedBits >= frame_.BitsPerSample) return TStep::Damaged;
  }
  // A 16-bit side channel with 3 wasted bits is stored in 14 bits. A 32-bit side channel would
  // need 33 and is refused, as samples are held in 32 bits.
  const int32_t size = int32_t(frame_.BitsPerSample) - int32_t(sf.WastedBits) + (side ? 1 : 0);
  if (size < 1 || size > 32) return TStep::Damaged;
  const uint32_t bits = uint32_t(size);
  if ((sf.Type == TSubFrameType::Fixed || sf.Type == TSubFrameType::LPC) && sf.Order > blockSize) return TStep::Damaged;

  int32_t* samples = channels_[channel].data();
  switch (sf.Type) {
    case TSubFrameType::Constant: {
      const int32_t v = int32_t(bits_.ReadSigned(bits));
      std::fill(samples, samples + blockSize, v);
      break;
    }
    case TSubFrameType::Verbatim:
      for (uint32_t i = 0; i < blockSize; ++i) samples[i] = int32_t(bits_.ReadSigned(bits));
      break;
    case TSubFrameType::Fixed: {
      // The first Order samples are stored plainly, since the prediction needs that much history.
      for (uint32_t i = 0; i < sf.Order; ++i) samples[i] = int32_t(bits_.ReadSigned(bits));
      const TStep r = DecodeResidual(samples, sf.Order);
      if (r != TStep::Progress) return r;
      // The absolute values in a row sum to at most 15 (order 4), so a prediction is at most 4
      // bits wider than a sample; the 2 here and the 3 order bits added in RestoreLPCSignal cover
      // that.
      RestoreLPCSignal(samples, sf.Order, FixedCoefficients[sf.Order], 0, bits + 2);
      break;
    }
    case TSubFrameType::LPC: {
      for (uint32_t i = 0; i < sf.Order; ++i) samples[i] = int32_t(bits_.ReadSigned(bits));
      const uint32_t precision = uint32_t(bits_.ReadMSB(4));
      if (precision == 15) return TStep::Damaged;
      sf.CoefficientPrecision = precision + 1;
      sf.LPCShift = int32_t(bits_.ReadSigned(5));
      // A negative shift would be undefined in the prediction.
      if (sf.LPCShift < 0) return TStep::Damaged;
      for (uint32_t i = 0; i < sf.Order; ++i) coefficients_[i] = int32_t(bits_.ReadSigned(sf.CoefficientPrecision));
      const TStep r = DecodeResidual(samples, sf.Order);
      if (r != TStep::Progress) return r;
      RestoreLPCSignal(samples, sf.Order, coefficients_.data(), sf.LPCShift, bits + sf.CoefficientPrecision);
      break;
    }
  }
  // Prediction ran on the shortened samples, so the wasted zero bits come back only afterwards.
  if (sf.WastedBits)
    for (uint32_t i = 0; i < blockSize; ++i) samples[i] = int32_t(uint32_t(samples[i]) << sf.WastedBits);
  return TStep::Progress;
}

// Writes the residuals behind the warm-up samples in the same buffer, where the prediction later
// turns each into a sample. A block of 4096 with partition order 4 has 16 partitions of 256
// values; the first holds fewer, because the warm-up samples count towards its 256.
TFLACDecoder::TStep TFLACDecoder::DecodeResidual(int32_t* samples, uint32_t order) {
  TSubFrameHeader& sf = subFrame_;
  sf.ResidualMethod = uint8_t(bits_.ReadMSB(2));
  if (sf.ResidualMethod > 1) return TStep::Damaged;
  const uint32_t parameterBits = sf.ResidualMethod == 0 ? 4 : 5;
  const uint32_t escape = sf.ResidualMethod == 0 ? 15 : 31;
  sf.PartitionOrder = uint32_t(bits_.ReadMSB(4));
  const uint32_t blockSize = frame_.BlockSize;
  const uint32_t partitions = 1u << sf.PartitionOrder;
  const uint32_t perPartition = blockSize >> sf.PartitionOrder;
  // Partitions must tile the block exactly, and the first must hold the warm-up samples.
  if (perPartition * partitions != blockSize || order > perPartition) return TStep::Damaged;

  uint32_t i = order;
  for (uint32_t p = 0; p < partitions; ++p) {
    const uint32_t count = p == 0 ? perPartition - order : perPartition;
    const uint32_t param = uint32_t(bits_.ReadMSB(parameterBits));
    sf.RiceParameter = param;
    // The highest parameter value is an escape: the partition then holds plain signed numbers of
    // the width that follows.
    if (param == escape) {
      const uint32_t rawBits = uint32_t(bits_.ReadMSB(5));
      for (uint32_t k = 0; k < count; ++k) samples[i++] = int32_t(bits_.ReadSigned(rawBits));
      continue;
    }
    for (uint32_t k = 0; k < count; ++k) {
      if (!bits_.ReadRice(param, 0x7FFFFFFF, samples[i++])) {
        if (bits_.AtEnd()) return TStep::NoProgress;  // cut inside a residual: end the decoding
        return TStep::Damaged;
      }
    }
  }
  return TStep::Progress;
}

namespace {

// Prediction of one subframe: sample i += (sum of c[j] × sample[i - 1 - j]) >> shift. Wide forms
// the sum in 64 bits; otherwise it cannot pass 32 bits and is formed in unsigned 32-bit arithmetic
// (the same result, and no overflow trap on damaged data).
template <uint32_t Order, bool Wide>
void Predict(int32_t* s, uint32_t n, const int32_t* coefficients, int32_t shift) {
  int32_t c[Order];
  for (uint32_t j = 0; j < Order; ++j) c[j] = coefficients[j];
  for (uint32_t i = Order; i < n; ++i) {
    // h points at the newest restored sample, which belongs to c[0]. Each result is history for
    // the next one, so the samples must be restored in ascending order.
    const int32_t* h = s + i - 1;
    if constexpr (Wide) {
      int64_t sum = 0;
      for (uint32_t j = 0; j < Order; ++j) sum += int64_t(c[j]) * h[-int32_t(j)];
      // The right shift rounds down, so -3 >> 1 is -2; a division would round towards zero and let
      // the output drift from the encoded signal.
      s[i] = int32_t(uint32_t(s[i]) + uint32_t(uint64_t(sum >> shift)));
    } else {
      uint32_t sum = 0;
      for (uint32_t j = 0; j < Order; ++j) sum += uint32_t(c[j]) * uint32_t(h[-int32_t(j)]);
      s[i] = int32_t(uint32_t(s[i]) + uint32_t(int32_t(sum) >> shift));
    }
  }
}

// The same calculation as Predict for an order known only at run time; the two have to stay in
// step.
template <bool Wide>
void PredictAnyOrder(int32_t* s, uint32_t n, uint32_t order, const int32_t* c, int32_t shift) {
  for (uint32_t i = order; i < n; ++i) {
    const int32_t* h = s + i - 1;
    if constexpr (Wide) {
      int64_t sum = 0;
      for (uint32_t j = 0; j < order; ++j) sum += int64_t(c[j]) * h[-int32_t(j)];
      s[i] = int32_t(uint32_t(s[i]) + uint32_t(uint64_t(sum >> shift)));
    } else {
      uint32_t sum = 0;
      for (uint32_t j = 0; j < order; ++j) sum += uint32_t(c[j]) * uint32_t(h[-int32_t(j)]);
      s[i] = int32_t(uint32_t(s[i]) + uint32_t(int32_t(sum) >> shift));
    }
  }
}

// Orders 1 to 12 get a loop of constant length that the compiler can unroll; higher ones use the
// general form.
template <bool Wide>
void PredictDispatch(int32_t* s, uint32_t n, uint32_t order, const int32_t* c, int32_t shift) {
  switch (order) {
    case 1: return Predict<1, Wide>(s, n, c, shift);
    case 2: return Predict<2, Wide>(s, n, c, shift);
    case 3: return Predict<3, Wide>(s, n, c, shift);
    case 4: return Predict<4, Wide>(s, n, c, shift);
    case 5: return Predict<5, Wide>(s, n, c, shift);
    case 6: return Predict<6, Wide>(s, n, c, shift);
    case 7: return Predict<7, Wide>(s, n, c, shift);
    case 8: return Predict<8, Wide>(s, n, c, shift);
    case 9: return Predict<9, Wide>(s, n, c, shift);
    case 10: return Predict<10, Wide>(s, n, c, shift);
    case 11: return Predict<11, Wide>(s, n, c, shift);
    case 12: return Predict<12, Wide>(s, n, c, shift);
    default: return PredictAnyOrder<Wide>(s, n, order, c, shift);
  }
}

}  // namespace

void TFLACDecoder::RestoreLPCSignal(int32_t* samples, uint32_t order, const int32_t* c, int32_t shift,
                                    uint32_t productBits) {
  // Without a predictor the residuals are already the samples.
  if (order == 0) return;
  // Adding up order products widens the result by at most this many bits. 16-bit samples with
  // 12-bit coefficients and order 8 need 28 + 4 = 32 and take the narrow path; 13-bit coefficients
  // take the wide one.
  const uint32_t orderBits = uint32_t(std::bit_width(order));
  if (productBits + orderBits <= 32) PredictDispatch<false>(samples, frame_.BlockSize, order, c, shift);
  else PredictDispatch<true>(samples, frame_.BlockSize, order, c, shift);
}

void TFLACDecoder::EnsureDataCapacity(uint64_t frames) {
  const uint64_t channels = StreamInfo.Channels;
  const uint64_t need = frames * channels;
  if (need <= Data.size()) return;
  // Rounded down to a whole number of frames, so that the cap never splits one.
  uint64_t limit = MaxDataElements / channels * channels;
  if (lengthKnown_) limit = std::min(limit, declaredFrames_ * channels);
  if (need > Data.capacity()) {
    // The first reservation trusts the declared total only as far as the input could hold it
    // (16 output values per input byte, far beyond what FLAC reaches on real audio); later ones
    // double.
    uint64_t reserve = std::max<uint64_t>({need, uint64_t(Data.capacity()) * 2, 1024});
    if (Data.capacity() == 0 && lengthKnown_)
      reserve = std::max<uint64_t>(need, std::min<uint64_t>(declaredFrames_ * channels, uint64_t(input_.size()) * 16));
    Data.reserve(size_t(std::min(reserve, std::max(limit, need))));
  }
  // The limit can leave Data smaller than requested, so the caller has to measure the room again;
  // the inner maximum keeps it from shrinking.
  Data.resize(size_t(std::min(need, std::max<uint64_t>(limit, Data.size()))));
}

bool TFLACDecoder::ProcessDecodedFrame() {
  const uint64_t channels = StreamInfo.Channels;
  const uint32_t n = frame_.BlockSize;
  EnsureDataCapacity(uint64_t(decodedCount_) + n);
  const uint64_t available = Data.size() / channels;
  const uint64_t first = uint64_t(decodedCount_);
  // With 10,000 declared frames and blocks of 4096, the third block finds room for 1808 frames,
  // and the rest of it is dropped.
  const uint32_t take = uint32_t(std::min<uint64_t>(n, available > first ? available - first : 0));
  int32_t* out = Data.data() + first * channels;
  if (channels == 2 && frame_.Channels == 2) {
    const int32_t* l = channels_[0].data();
    const int32_t* r = channels_[1].data();
    for (uint32_t i = 0; i < take; ++i) {
      out[2 * i] = l[i];
      out[2 * i + 1] = r[i];
    }
  } else {
    // A frame with fewer channels than the stream leaves the missing ones silent.
    for (uint32_t c = 0; c < channels; ++c) {
      const int32_t* s = channels_[c].data();
      const bool present = c < frame_.Channels;
      for (uint32_t i = 0; i < take; ++i) out[i * channels + c] = present ? s[i] : 0;
    }
  }
  decodedCount_ += take;
  // Full: the declared total is reached, or the output cap cut this frame short.
  const bool full = take < n || (lengthKnown_ && uint64_t(decodedCount_) >= declaredFrames_);
  // EndOfData makes Process stop for good, while EndOfFrame is only a pause before the next
  // search.
  state_ = (full || bits_.AtEnd()) ? TState::EndOfData : TState::EndOfFrame;
  return true;
}
