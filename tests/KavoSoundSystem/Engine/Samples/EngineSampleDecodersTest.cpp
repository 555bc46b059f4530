// The raw sample encodings of module files: one table of worked examples per decoder family, and
// sizes that claim more than the stream holds.

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "Engine/Samples/EngineSample.h"
#include "KavoUtils/KavoStream.h"

// Own scope: the test executables compile their files in batches.
namespace engineSampleDecodersTestUnit {

namespace {

using Bytes = std::vector<uint8_t>;

// Replaces the stream's content and rewinds it, since writing leaves the position at the end and a
// decoder would find nothing to read. Growing on seek is turned off so that a decoder skipping
// past the end cannot lengthen the stream, which the checks against its size rely on.
void Fill(TKavoStream& stream, const Bytes& bytes) {
  stream.Clear();
  stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.Seek(0);
  stream.SetGrowOnSeek(false);
}

// Reads the decoded buffer as signed values in stored order, so stereo comes out as left, right,
// left, right. 16-bit values are little-endian: 0xFF, 0x7F gives 32767. Bits must already be 8 or
// 16, because it sets the step of the loop.
std::vector<int32_t> Values(TEngineSample& s) {
  std::vector<int32_t> v;
  const uint32_t bytes = s.Bits / 8;
  for (uint32_t i = 0; i + bytes <= s.DataSize; i += bytes)
    v.push_back(bytes == 1 ? int8_t(s.Data()[i]) : int16_t(uint16_t(s.Data()[i] | s.Data()[i + 1] << 8)));
  return v;
}

// Bits and Channels are what the decoder itself must set on the sample; Expected is in interleaved
// order.
struct TRow {
  const char* Name;
  std::function<void(TEngineSample&, TKavoStream&)> Decode;
  Bytes Input;
  uint8_t Bits, Channels;
  std::vector<int32_t> Expected;
};

TEST(EngineSampleDecoders, WorkedExamples) {
  // The size passed to the PCM and MT2 decoders is in bytes, for both channels together; for ADPCM
  // it is the number of values, which follow a 16-byte table of steps. Stereo input holds the
  // whole left channel first. In the MT2 8-bit stereo row left adds up to 1, 2 and right is 1 + 0,
  // 2 + 1. In the unsigned ADPCM row the low half of 0xF1 comes first: step 1 gives 1, then step
  // -1 gives 0, and subtracting 128 yields -127, -128.
  const TRow rows[] = {
      {"8-bit unsigned", [](auto& s, auto& in) { s.LesePCMSample8Bit(in, 3, false, false); }, {0, 128, 255}, 8, 1,
       {-128, 0, 127}},
      {"8-bit signed stereo, planar to interleaved",
       [](auto& s, auto& in) { s.LesePCMSample8Bit(in, 6, true, true); }, {1, 2, 3, 0xFF, 0xFE, 0xFD}, 8, 2,
       {1, -1, 2, -2, 3, -3}},
      {"16-bit unsigned", [](auto& s, auto& in) { s.LesePCMSample16Bit(in, 4, false, false); },
       {0x00, 0x00, 0xFF, 0xFF}, 16, 1, {-32768, 32767}},
      {"16-bit signed stereo", [](auto& s, auto& in) { s.LesePCMSample16Bit(in, 8, true, true); },
       {1, 0, 2, 0, 3, 0, 4, 0}, 16, 2, {1, 3, 2, 4}},
      {"8-bit delta mono", [](auto& s, auto& in) { s.LesePCMDeltaSample8Bit(in, 4, false); }, {1, 1, 1, 253}, 8, 1,
       {1, 2, 3, 0}},
      {"8-bit delta stereo restarts per channel", [](auto& s, auto& in) { s.LesePCMDeltaSample8Bit(in, 4, true); },
       {1, 1, 5, 5}, 8, 2, {1, 5, 2, 10}},
      {"16-bit delta mono wraps", [](auto& s, auto& in) { s.LesePCMDeltaSample16Bit(in, 4, false); },
       {0xFF, 0x7F, 0x01, 0x00}, 16, 1, {32767, -32768}},
      {"16-bit delta stereo", [](auto& s, auto& in) { s.LesePCMDeltaSample16Bit(in, 8, true); },
       {1, 0, 1, 0, 7, 0, 1, 0}, 16, 2, {1, 7, 2, 8}},
      {"MT2 8-bit", [](auto& s, auto& in) { s.LeseMT2Sample8Bit(in, 3); }, {5, 0xFF, 0xFF}, 8, 1, {5, 4, 3}},
      {"MT2 16-bit", [](auto& s, auto& in) { s.LeseMT2Sample16Bit(in, 4); }, {0, 1, 0, 1}, 16, 1, {256, 512}},
      {"MT2 8-bit stereo: right relative to left",
       [](auto& s, auto& in) { s.LeseMT2Sample8BitStereo(in, 4); }, {1, 1, 0, 1}, 8, 2, {1, 1, 2, 3}},
      {"MT2 16-bit stereo", [](auto& s, auto& in) { s.LeseMT2Sample16BitStereo(in, 8); },
       {1, 0, 1, 0, 0, 0, 1, 0}, 16, 2, {1, 1, 2, 3}},
      {"ADPCM, two values", [](auto& s, auto& in) { s.LeseSample8BitADPCM4(in, 2, true, false); },
       {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11}, 8, 1, {1, 2}},
      {"ADPCM, odd count", [](auto& s, auto& in) { s.LeseSample8BitADPCM4(in, 1, true, false); },
       {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x11}, 8, 1, {1}},
      {"ADPCM unsigned", [](auto& s, auto& in) { s.LeseSample8BitADPCM4(in, 2, false, false); },
       {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xF1}, 8, 1, {-127, -128}},
  };
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Name);
    TEngineSample s(1);
    TKavoStream in;
    Fill(in, r.Input);
    r.Decode(s, in);
    EXPECT_EQ(s.Bits, r.Bits);
    EXPECT_EQ(s.Channels, r.Channels);
    EXPECT_EQ(Values(s), r.Expected);
    // The input must be used up exactly, as data that follows would otherwise be read from the
    // wrong place. With an odd ADPCM count the half-used last byte is consumed too.
    EXPECT_EQ(in.Position(), in.Size());
  }
}

// A size that claims more than the stream holds: nothing beyond the stream is allocated, what is
// there is decoded, stereo halves stay where the declared size puts them, and the stream ends at
// its end.
TEST(EngineSampleDecoders, SizeBeyondTheStream) {
  // One sample object serves all the cases, so each decoder must also replace what the previous
  // one left behind.
  TEngineSample s(1);
  TKavoStream in;
  Fill(in, {10, 20, 30});
  s.LesePCMSample8Bit(in, 0xFFFFFFF0u, true, false);
  EXPECT_EQ(Values(s), (std::vector<int32_t>{10, 20, 30}));
  EXPECT_EQ(in.Position(), 3);

  // Declared 8 bytes stereo, 6 there: left 0..3 complete, right 4..5 of 4..7.
  Fill(in, {1, 2, 3, 4, 5, 6});
  // The right half starts at byte 4, half of the declared 8. Splitting the 6 bytes present would
  // start it at byte 3 and give 4, 5, 6 on the right; instead it holds 5, 6 and two zeros.
  s.LesePCMSample8Bit(in, 8, true, true);
  EXPECT_EQ(Values(s), (std::vector<int32_t>{1, 5, 2, 6, 3, 0, 4, 0}));

  // 16 bytes go to the table, which leaves one byte and so at most two values.
  Fill(in, Bytes(17, 0));
  s.LeseSample8BitADPCM4(in, 0x7FFFFFFF, true, false);
  EXPECT_LE(s.DataSize, 2u);

  // With nothing to decode, the format is still set and the data of the previous case is gone.
  Fill(in, {});
  s.LesePCMDeltaSample16Bit(in, 1000, true);
  EXPECT_EQ(s.DataSize, 0u);
  EXPECT_EQ(s.Bits, 16);
  EXPECT_EQ(s.Channels, 2);
}

}  // namespace

}  // namespace engineSampleDecodersTestUnit
