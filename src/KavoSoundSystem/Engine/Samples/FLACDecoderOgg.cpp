// The Ogg side of TFLACDecoder: the page parser that gathers the payload of the FLAC logical
// stream into the packet stream, and the check of the Ogg FLAC mapping's first header.
// Page checksums are not verified: damage in the FLAC data is caught by the frame CRCs.

#include <algorithm>
#include <cstring>

#include "Engine/Samples/FLACDecoder.h"

namespace {

constexpr size_t CopyChunk = 4096;

}  // namespace

bool TFLACDecoder::ProcessOggSynchronization() {
  const size_t size = input_.size();
  auto left = [&]() { return size - inputPosition_; };
  // Reads a little-endian field of `bytes` bytes when all of them are there.
  auto readField = [&](uint32_t bytes, uint64_t& value) {
    if (left() < bytes) return false;
    value = 0;
    for (uint32_t i = 0; i < bytes; ++i) value |= uint64_t(input_[inputPosition_ + i]) << (8 * i);
    inputPosition_ += bytes;
    return true;
  };

  for (;;) {
    TOGG& o = ogg_;
    if (left() == 0 && o.PageState != TOGGState::ProcessingData) {
      // The input is exhausted between pages or inside a page's data: decode what was gathered.
      if (!o.FLACSerialFound) {
        state_ = TState::Error;
        return false;
      }
      state_ = TState::OGGHeader;
      bits_.Reset(packets_.data(), packets_.size());
      return true;
    }
    uint64_t v = 0;
    switch (o.PageState) {
      case TOGGState::None:
      case TOGGState::ProcessingData:
        o.PageState = TOGGState::CapturePatternO;
        break;
      case TOGGState::CapturePatternO:
      case TOGGState::CapturePatternG1:
      case TOGGState::CapturePatternG2:
      case TOGGState::CapturePatternS: {
        static constexpr char pattern[4] = {'O', 'g', 'g', 'S'};
        const size_t index = size_t(o.PageState) - size_t(TOGGState::CapturePatternO);
        const uint8_t b = input_[inputPosition_++];
        if (b == uint8_t(pattern[index])) {
          o.PageState = index == 3 ? TOGGState::Version : TOGGState(uint8_t(o.PageState) + 1);
        } else {
          o.PageState = b == 'O' ? TOGGState::CapturePatternG1 : TOGGState::CapturePatternO;
        }
        break;
      }
      case TOGGState::Version:
        o.Version = input_[inputPosition_++];
        o.PageState = TOGGState::HeaderType;
        break;
      case TOGGState::HeaderType:
        o.HeaderType = input_[inputPosition_++];
        o.PageState = TOGGState::GranulePos;
        break;
      case TOGGState::GranulePos:
      case TOGGState::SerialNo:
      case TOGGState::PageNo:
      case TOGGState::CheckSum: {
        const uint32_t bytes = o.PageState == TOGGState::GranulePos ? 8 : 4;
        if (!readField(bytes, v)) {
          state_ = TState::Error;  // a page header cut short inside a field
          return false;
        }
        if (o.PageState == TOGGState::GranulePos) o.GranulePosition = v;
        else if (o.PageState == TOGGState::SerialNo) o.SerialNumber = uint32_t(v);
        else if (o.PageState == TOGGState::PageNo) o.PageNumber = uint32_t(v);
        else o.CheckSum = uint32_t(v);
        o.PageState = TOGGState(uint8_t(o.PageState) + 1);
        break;
      }
      case TOGGState::PageSegments:
        o.PageSegmentCount = input_[inputPosition_++];
        o.SegmentsRead = 0;
        o.PageDataSize = 0;
        o.PageState = o.PageSegmentCount ? TOGGState::SegmentTable : TOGGState::Data;
        o.PageDataConsumed = 0;
        break;
      case TOGGState::SegmentTable:
        o.PageDataSize += input_[inputPosition_++];
        if (++o.SegmentsRead >= o.PageSegmentCount) {
          o.PageState = TOGGState::Data;
          o.PageDataConsumed = 0;
        }
        break;
      case TOGGState::Data: {
        if (o.PageDataConsumed >= o.PageDataSize) {
          o.PageState = TOGGState::ProcessingData;
          break;
        }
        const size_t chunk = std::min({CopyChunk, size_t(o.PageDataSize - o.PageDataConsumed), left()});
        const uint8_t* data = input_.data() + inputPosition_;
        if (!o.FLACSerialFound && packets_.empty() && chunk > 4 && data[0] == 0x7F &&
            std::memcmp(data + 1, "FLAC", 4) == 0) {
          o.FLACSerialFound = true;
          o.FLACSerialNumber = o.SerialNumber;
        }
        if (o.FLACSerialFound && o.SerialNumber == o.FLACSerialNumber) packets_.insert(packets_.end(), data, data + chunk);
        inputPosition_ += chunk;
        o.PageDataConsumed += uint32_t(chunk);
        if (o.PageDataConsumed >= o.PageDataSize) o.PageState = TOGGState::ProcessingData;
        break;
      }
    }
  }
}

bool TFLACDecoder::ProcessOggHeader() {
  static constexpr uint8_t expected[7] = {0x7F, 'F', 'L', 'A', 'C', 1, 0};
  for (uint8_t e : expected) {
    if (bits_.AtEnd()) return false;
    if (bits_.ReadMSB(8) != e) return HandleError();
  }
  bits_.ReadMSB(16);  // number of header packets: not needed, the packets are read in order
  if (bits_.BitPosition() > uint64_t(bits_.SourceSize()) * 8) return false;
  magicMatched_ = 0;
  state_ = TState::NativeFLACSynchronization;
  return true;
}
