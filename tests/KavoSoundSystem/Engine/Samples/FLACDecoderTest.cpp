// The FLAC decoder on files made by the flac tool and then cut, damaged or re-wrapped: what it
// delivers, where it stops, and that declared sizes never steer an allocation.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Samples/FLACDecoder.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace fLACDecoderTestUnit {

using kavotest::ReadFileBytes;
using kavotest::RunCommand;
using Bytes = std::vector<uint8_t>;

namespace {

std::string Q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

void RunOrFail(const std::string& command) {
  std::string output;
  ASSERT_EQ(RunCommand(command + " 2>&1", &output), 0) << command << "\n" << output;
}

// A test file and what the flac tool decodes from it (16-bit values).
struct TFixture {
  Bytes Native, Ogg;
  std::vector<int16_t> Reference;
  uint32_t Channels = 2;
};

// Made once: 2 s of 16-bit stereo at 44100 Hz in blocks of 4096.
const TFixture& Fixture() {
  static TFixture f = [] {
    TFixture t;
    kavotest::TempDir dir;
    const auto wav = dir / "x.wav", flac = dir / "x.flac", oga = dir / "x.oga", raw = dir / "x.raw";
    RunOrFail("sox -R -n -r 44100 -c 2 -b 16 " + Q(wav) + " synth 2 pinknoise sine 300 gain -4");
    RunOrFail("flac -s -f -b 4096 -o " + Q(flac) + " " + Q(wav));
    RunOrFail("flac -s -f -b 4096 --ogg --serial-number=0 -o " + Q(oga) + " " + Q(wav));
    RunOrFail("flac -d -s -f --force-raw-format --endian=little --sign=signed -o " + Q(raw) + " " + Q(flac));
    t.Native = ReadFileBytes(flac);
    t.Ogg = ReadFileBytes(oga);
    const Bytes r = ReadFileBytes(raw);
    t.Reference.resize(r.size() / 2);
    std::memcpy(t.Reference.data(), r.data(), r.size());
    return t;
  }();
  return f;
}

struct TResult {
  bool Ok;
  TFLACDecoder::TStreamInfo Info;
  std::vector<int32_t> Data;
};

TResult Decode(const Bytes& file) {
  Platform::TMemoryByteStream stream(file.data(), int64_t(file.size()));
  TFLACDecoder decoder(stream);
  TResult r;
  r.Ok = decoder.Decode();
  r.Info = decoder.StreamInfo;
  r.Data = decoder.Data;
  return r;
}

// Number of leading values equal to the reference (scaled to 32 bits).
size_t MatchingPrefix(const std::vector<int32_t>& data, const std::vector<int16_t>& reference, size_t offset = 0) {
  size_t i = 0;
  while (i < data.size() && offset + i < reference.size() && data[i] == int32_t(uint32_t(int32_t(reference[offset + i])) << 16))
    ++i;
  return i;
}

// STREAMINFO's total sample count (36 bits) sits at bytes 21..25 of a native file.
Bytes WithTotal(Bytes file, uint64_t total) {
  file[21] = uint8_t((file[21] & 0xF0) | ((total >> 32) & 0x0F));
  for (int i = 0; i < 4; ++i) file[22 + size_t(i)] = uint8_t(total >> (24 - 8 * i));
  return file;
}

// The pages of an Ogg file.
std::vector<Bytes> Pages(const Bytes& file) {
  std::vector<Bytes> pages;
  size_t p = 0;
  while (p + 27 <= file.size() && std::memcmp(&file[p], "OggS", 4) == 0) {
    const size_t segments = file[p + 26];
    size_t size = 27 + segments;
    for (size_t i = 0; i < segments; ++i) size += file[p + 27 + i];
    pages.emplace_back(file.begin() + long(p), file.begin() + long(p + size));
    p += size;
  }
  return pages;
}

class FLACDecoderTest : public ::testing::Test {
protected:
  void SetUp() override {
    KAVO_REQUIRE_PROGRAM("sox");
    KAVO_REQUIRE_PROGRAM("flac");
  }
};

TEST_F(FLACDecoderTest, IsFLACStream) {
  struct TRow {
    Bytes Head;
    bool Expected;
  };
  const TRow rows[] = {{{'f', 'L', 'a'}, false}, {{'f', 'L', 'a', 'C'}, true}, {{'O', 'g', 'g', 'S', 1}, true},
                       {{'R', 'I', 'F', 'F'}, false}, {{}, false}};
  for (const TRow& r : rows) {
    Platform::TMemoryByteStream s(r.Head);
    s.Seek(1, Platform::SeekOrigin::Begin);
    EXPECT_EQ(TFLACDecoder::IsFLACStream(&s), r.Expected);
    if (!r.Head.empty()) EXPECT_EQ(s.Position(), 1);
  }
  EXPECT_FALSE(TFLACDecoder::IsFLACStream(nullptr));
}

TEST_F(FLACDecoderTest, NativeAndOggDecodeAlike) {
  const TFixture& f = Fixture();
  for (const Bytes* file : {&f.Native, &f.Ogg}) {
    const TResult r = Decode(*file);
    EXPECT_TRUE(r.Ok);
    EXPECT_EQ(r.Info.Channels, 2u);
    EXPECT_EQ(r.Info.BitsPerSample, 16u);
    EXPECT_EQ(r.Info.SampleRate, 44100u);
    EXPECT_EQ(r.Info.TotalSamples, f.Reference.size() / 2);
    EXPECT_EQ(MatchingPrefix(r.Data, f.Reference), f.Reference.size());
  }
}

// The declared total only bounds the output: 0 lets it grow, fewer stops early, more (even 2^35
// frames of 8 channels, 1 TB) gives what the stream holds without allocating for the claim.
TEST_F(FLACDecoderTest, DeclaredTotalIsAHint) {
  const TFixture& f = Fixture();
  const uint64_t frames = f.Reference.size() / 2;
  struct TRow {
    const char* Name;
    uint64_t Declared;
    uint64_t Delivered;
  };
  const TRow rows[] = {{"not declared", 0, frames}, {"fewer", 5000, 5000}, {"more", frames + 100000, frames},
                       {"absurd", uint64_t(1) << 35, frames}};
  for (const TRow& r : rows) {
    SCOPED_TRACE(r.Name);
    const TResult res = Decode(WithTotal(f.Native, r.Declared));
    EXPECT_TRUE(res.Ok);
    EXPECT_EQ(res.Info.TotalSamples, r.Delivered);
    ASSERT_EQ(res.Data.size(), r.Delivered * 2);
    EXPECT_EQ(MatchingPrefix(res.Data, f.Reference), r.Delivered * 2);
  }

  // One real frame of 8 channels under a claim of 2^35 frames.
  kavotest::TempDir dir;
  RunOrFail("sox -R -n -r 8000 -c 8 -b 16 " + Q(dir / "e.wav") + " synth 0.01 sine 100 gain -6");
  RunOrFail("flac -s -f --channel-map=none -o " + Q(dir / "e.flac") + " " + Q(dir / "e.wav"));
  const TResult eight = Decode(WithTotal(ReadFileBytes(dir / "e.flac"), uint64_t(1) << 35));
  EXPECT_TRUE(eight.Ok);
  EXPECT_EQ(eight.Info.Channels, 8u);
  EXPECT_EQ(eight.Info.TotalSamples, 80u);
  EXPECT_LE(eight.Data.capacity(), 8u * 1024u);
}

TEST_F(FLACDecoderTest, DamagedFrameIsDroppedAndLaterFramesMoveUp) {
  const TFixture& f = Fixture();
  Bytes damaged = f.Native;
  damaged[damaged.size() / 2] ^= 0x55;
  const TResult r = Decode(damaged);
  EXPECT_TRUE(r.Ok);
  const uint64_t frames = f.Reference.size() / 2;
  // One frame of 4096 is missing; everything before it and after it is intact.
  EXPECT_EQ(r.Info.TotalSamples, frames - 4096);
  const size_t prefix = MatchingPrefix(r.Data, f.Reference);
  EXPECT_EQ(prefix % (4096 * 2), 0u);
  EXPECT_LT(prefix, r.Data.size());
  const std::vector<int32_t> rest(r.Data.begin() + long(prefix), r.Data.end());
  EXPECT_EQ(MatchingPrefix(rest, f.Reference, prefix + 4096 * 2), rest.size());
}

TEST_F(FLACDecoderTest, CutFilesDecodeWhatIsThere) {
  const TFixture& f = Fixture();
  for (const Bytes* file : {&f.Native, &f.Ogg}) {
    for (size_t cut : {size_t(0), size_t(3), size_t(20), size_t(45), file->size() / 3, file->size() - 1}) {
      SCOPED_TRACE(cut);
      const TResult r = Decode(Bytes(file->begin(), file->begin() + long(cut)));
      EXPECT_EQ(r.Data.size(), r.Info.TotalSamples * r.Info.Channels);
      EXPECT_EQ(MatchingPrefix(r.Data, f.Reference), r.Data.size());
      if (cut == file->size() / 3) EXPECT_GT(r.Data.size(), 0u);
    }
  }
}

TEST_F(FLACDecoderTest, OggDemultiplexing) {
  const TFixture& f = Fixture();
  const std::vector<Bytes> flacPages = Pages(f.Ogg);
  ASSERT_GT(flacPages.size(), 3u);

  // Vorbis alone: no FLAC stream, no samples, not fatal.
  kavotest::TempDir dir;
  KAVO_REQUIRE_PROGRAM("oggenc");
  RunOrFail("sox -R -n -r 44100 -c 1 -b 16 " + Q(dir / "v.wav") + " synth 0.5 sine 500");
  RunOrFail("oggenc -Q -s 77 -o " + Q(dir / "v.ogg") + " " + Q(dir / "v.wav"));
  const Bytes vorbis = ReadFileBytes(dir / "v.ogg");
  const TResult v = Decode(vorbis);
  EXPECT_TRUE(v.Ok);
  EXPECT_EQ(v.Info.TotalSamples, 0u);

  // Two logical streams interleaved, the Vorbis one first, with junk between pages.
  const std::vector<Bytes> vorbisPages = Pages(vorbis);
  Bytes mixed;
  for (size_t i = 0; i < std::max(flacPages.size(), vorbisPages.size()); ++i) {
    if (i < vorbisPages.size()) mixed.insert(mixed.end(), vorbisPages[i].begin(), vorbisPages[i].end());
    const char junk[] = "OgxOOgg";
    mixed.insert(mixed.end(), junk, junk + 7);
    if (i < flacPages.size()) mixed.insert(mixed.end(), flacPages[i].begin(), flacPages[i].end());
  }
  const TResult m = Decode(mixed);
  EXPECT_TRUE(m.Ok);
  EXPECT_EQ(m.Info.TotalSamples, f.Reference.size() / 2);
  EXPECT_EQ(MatchingPrefix(m.Data, f.Reference), f.Reference.size());

  // Cut inside the granule position of the second page: stop before any frame.
  Bytes cut(f.Ogg.begin(), f.Ogg.begin() + long(flacPages[0].size() + 10));
  const TResult c = Decode(cut);
  EXPECT_TRUE(c.Ok);
  EXPECT_TRUE(c.Data.empty());

  // A mapping version other than 1.0 is fatal.
  Bytes version = f.Ogg;
  const size_t header = 27 + size_t(flacPages[0][26]);  // the first packet, behind the segment table
  ASSERT_EQ(version[header], 0x7F);
  version[header + 6] = 1;  // minor version
  EXPECT_FALSE(Decode(version).Ok);
}

TEST_F(FLACDecoderTest, FatalStreamStarts) {
  const TFixture& f = Fixture();
  Bytes badType = f.Native;
  badType[4] = (badType[4] & 0x80) | 127;  // first metadata block type 127
  EXPECT_FALSE(Decode(badType).Ok);
  Bytes badLength = f.Native;
  badLength[7] = 33;  // STREAMINFO of 33 bytes
  EXPECT_FALSE(Decode(badLength).Ok);
  Bytes inverted = f.Native;
  inverted[10] = 0;  // maximum block size below the minimum: stops, nothing decoded
  inverted[11] = 1;
  const TResult r = Decode(inverted);
  EXPECT_TRUE(r.Ok);
  EXPECT_TRUE(r.Data.empty());
  EXPECT_FALSE(Decode(Bytes{'R', 'I', 'F', 'F', 0, 0}).Ok);
}

}  // namespace

}  // namespace fLACDecoderTestUnit
