// Sample files made by sox, flac and oggenc at test time, decoded here and by those tools: the
// decoded data must be the same (Ogg Vorbis within a small tolerance, since libvorbisidec decodes
// in fixed point and oggdec in floating point). And the WAV files written here must read back in
// sox with the right format and rate, and carry their loops in a standard "smpl" chunk.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Samples/EngineSample.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace sampleFilesVersusToolsTestUnit {

using kavotest::ReadFileBytes;
using kavotest::RunCommand;
using kavotest::TempDir;

namespace {

bool LoadFile(const std::filesystem::path& path, TEngineSample& sample) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  TKavoStream stream;
  stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.Seek(0);
  stream.SetGrowOnSeek(false);
  return sample.LeseSampleDatei(stream);
}

std::string Q(const std::filesystem::path& p) { return "'" + p.string() + "'"; }

void RunOrFail(const std::string& command) {
  std::string output;
  ASSERT_EQ(RunCommand(command + " 2>&1", &output), 0) << command << "\n" << output;
}
#define Shell(command) ASSERT_NO_FATAL_FAILURE(RunOrFail(command))

int32_t RawValue(const uint8_t* p, uint32_t bits) {
  switch (bits) {
    case 8: return int8_t(p[0]);
    case 16: return int16_t(uint16_t(p[0] | p[1] << 8));
    case 24: return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
    default: return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  }
}

// A test signal: two tones and noise, different per channel, so stereo decorrelation is exercised.
std::string Synth(double seconds) {
  return "synth " + std::to_string(seconds) + " pinknoise sine 440 sine 1234 gain -4";
}

struct TWavCase {
  const char* Name;
  const char* SoxEncoding;  // sox output options for the test file
  int Channels;
  uint32_t Bits;
  bool Float;
};

TEST(SampleFilesVersusTools, WavDataEqualsSoxDecoding) {
  KAVO_REQUIRE_PROGRAM("sox");
  const TWavCase cases[] = {
      {"8-bit mono", "-t wavpcm -b 8 -e unsigned-integer", 1, 8, false},
      {"16-bit stereo", "-t wavpcm -b 16 -e signed-integer", 2, 16, false},
      {"24-bit stereo", "-t wavpcm -b 24 -e signed-integer", 2, 24, false},
      {"32-bit mono", "-t wavpcm -b 32 -e signed-integer", 1, 32, false},
      {"float stereo", "-t wavpcm -b 32 -e floating-point", 2, 32, true},
      // sox writes the extensible format above 16 bits unless told otherwise.
      {"extensible 24-bit", "-t wav -b 24 -e signed-integer", 2, 24, false},
      {"extensible float", "-t wav -b 32 -e floating-point", 2, 32, true},
  };
  TempDir dir;
  for (const TWavCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto wav = dir / "x.wav";
    const auto raw = dir / "x.raw";
    Shell("sox -R -n -r 22050 -c " + std::to_string(c.Channels) + " " + c.SoxEncoding + " " + Q(wav) + " " +
        Synth(0.7));
    Shell("sox -R " + Q(wav) + " -t raw -e " + (c.Float ? "floating-point" : "signed-integer") + " -b " +
        std::to_string(c.Bits) + " " + Q(raw));
    TEngineSample sample(1);
    ASSERT_TRUE(LoadFile(wav, sample));
    EXPECT_EQ(sample.Bits, c.Bits);
    EXPECT_EQ(sample.Channels, c.Channels);
    EXPECT_EQ(sample.FloatingPoint, c.Float);
    EXPECT_EQ(sample.BaseFrequency, 22050u);
    const std::vector<uint8_t> reference = ReadFileBytes(raw);
    EXPECT_EQ(sample.Length, reference.size() / (c.Channels * (c.Bits / 8)));
    ASSERT_EQ(sample.DataSize, reference.size());
    EXPECT_EQ(std::memcmp(sample.Data(), reference.data(), reference.size()), 0);
  }
}

TEST(SampleFilesVersusTools, ImaAdpcmWithinOneStepOfSox) {
  KAVO_REQUIRE_PROGRAM("sox");
  TempDir dir;
  // sox writes multi-block IMA ADPCM (a header per block of BlockAlign bytes).
  const auto wav = dir / "ima.wav";
  const auto raw = dir / "ima.raw";
  Shell("sox -R -n -r 22050 -c 1 -e ima-adpcm " + Q(wav) + " " + Synth(1.3));
  Shell("sox -R " + Q(wav) + " -t raw -e signed-integer -b 16 " + Q(raw));
  const std::vector<uint8_t> reference = ReadFileBytes(raw);
  TEngineSample sample(1);
  ASSERT_TRUE(LoadFile(wav, sample));
  EXPECT_EQ(sample.Bits, 16);
  EXPECT_EQ(sample.Channels, 1);
  // The "fact" chunk gives the true length; sox also decodes the padding of the last block.
  EXPECT_EQ(sample.Length, uint32_t(std::lround(1.3 * 22050)));
  ASSERT_LE(sample.DataSize, reference.size());
  ASSERT_GT(sample.DataSize, reference.size() - 2048);
  int32_t worst = 0;
  for (size_t i = 0; i + 1 < sample.DataSize; i += 2)
    worst = std::max(worst, std::abs(RawValue(sample.Data() + i, 16) - RawValue(reference.data() + i, 16)));
  EXPECT_LE(worst, 1);
}

struct TFlacCase {
  const char* Name;
  int Channels;
  uint32_t Bits;
  const char* FlacOptions;
  bool Reduce;  // 16-bit audio stored in a wider stream (wasted bits)
};

TEST(SampleFilesVersusTools, FlacDataEqualsFlacToolDecoding) {
  KAVO_REQUIRE_PROGRAM("sox");
  KAVO_REQUIRE_PROGRAM("flac");
  const TFlacCase cases[] = {
      {"16-bit stereo, default", 2, 16, "", false},
      {"16-bit stereo, level 8", 2, 16, "-8", false},
      {"16-bit stereo, level 0 (fixed predictors)", 2, 16, "-0", false},
      {"8-bit mono, block 1024", 1, 8, "-b 1024", false},
      {"24-bit stereo, level 5", 2, 24, "-5", false},
      {"24-bit stereo holding 16-bit audio", 2, 24, "-5", true},
      {"16-bit, 3 channels", 3, 16, "--channel-map=none", false},
      {"16-bit mono, fixed predictors, one partition", 1, 16, "-l 0 -r 0", false},
      {"16-bit in Ogg", 2, 16, "--ogg", false},
      {"24-bit in Ogg, level 8", 2, 24, "--ogg -8", false},
  };
  TempDir dir;
  for (const TFlacCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto wav = dir / "x.wav";
    // flac tells Ogg FLAC by the name.
    const auto flac = dir / (std::strstr(c.FlacOptions, "--ogg") ? "x.oga" : "x.flac");
    const auto raw = dir / "x.raw";
    if (c.Reduce) {
      Shell("sox -R -n -r 44100 -c 2 -b 16 " + Q(dir / "s.wav") + " " + Synth(1.1));
      Shell("sox -R " + Q(dir / "s.wav") + " -b 24 " + Q(wav));
    } else {
      Shell("sox -R -n -r 44100 -c " + std::to_string(c.Channels) + " -t wavpcm -b " + std::to_string(c.Bits) + " " +
          Q(wav) + " " + Synth(1.1));
    }
    Shell(std::string("flac -s -f ") + c.FlacOptions + " -o " + Q(flac) + " " + Q(wav));
    Shell("flac -d -s -f --force-raw-format --endian=little --sign=signed -o " + Q(raw) + " " + Q(flac));
    TEngineSample sample(1);
    ASSERT_TRUE(LoadFile(flac, sample));
    EXPECT_EQ(sample.Bits, 32);
    ASSERT_EQ(sample.Channels, c.Channels);
    EXPECT_EQ(sample.BaseFrequency, 44100u);
    const std::vector<uint8_t> reference = ReadFileBytes(raw);
    const uint32_t bytes = c.Bits / 8;
    const size_t values = reference.size() / bytes;
    ASSERT_EQ(size_t(sample.Length) * c.Channels, values);
    size_t mismatches = 0;
    for (size_t i = 0; i < values; ++i) {
      const int32_t ours = RawValue(sample.Data() + 4 * i, 32) >> (32 - c.Bits);
      if (ours != RawValue(reference.data() + i * bytes, c.Bits)) ++mismatches;
    }
    EXPECT_EQ(mismatches, 0u);
  }
}

TEST(SampleFilesVersusTools, OggVorbisCloseToOggdec) {
  KAVO_REQUIRE_PROGRAM("sox");
  KAVO_REQUIRE_PROGRAM("oggenc");
  KAVO_REQUIRE_PROGRAM("oggdec");
  for (int channels : {1, 2, 3}) {
    SCOPED_TRACE(channels);
    TempDir dir;
    const auto wav = dir / "x.wav";
    const auto ogg = dir / "x.ogg";
    const auto raw = dir / "x.raw";
    Shell("sox -R -n -r 44100 -c " + std::to_string(channels) + " -b 16 " + Q(wav) + " " + Synth(1.5));
    Shell("oggenc -Q -q 4 -o " + Q(ogg) + " " + Q(wav));
    Shell("oggdec -Q -R -b 16 -e 0 -s 1 -o " + Q(raw) + " " + Q(ogg));
    const std::vector<uint8_t> reference = ReadFileBytes(raw);
    TEngineSample sample(1);
    ASSERT_TRUE(LoadFile(ogg, sample));
    EXPECT_EQ(sample.Bits, 16);
    ASSERT_EQ(sample.Channels, channels);
    EXPECT_EQ(sample.BaseFrequency, 44100u);
    ASSERT_EQ(sample.DataSize, reference.size());
    int32_t worst = 0;
    double error = 0;
    const size_t values = reference.size() / 2;
    for (size_t i = 0; i < values; ++i) {
      const int32_t d = RawValue(sample.Data() + 2 * i, 16) - RawValue(reference.data() + 2 * i, 16);
      worst = std::max(worst, std::abs(d));
      error += double(d) * d;
    }
    // Fixed-point against floating-point decoding: a few steps of 16-bit at most.
    EXPECT_LE(worst, 8);
    EXPECT_LE(std::sqrt(error / double(values)), 1.5);
  }
}

// The written file: soxi sees format, channels, rate and length; a standard RIFF walk (pad bytes
// honoured) finds the "smpl" loops with inclusive ends.
TEST(SampleFilesVersusTools, WrittenWavReadsBackInSox) {
  KAVO_REQUIRE_PROGRAM("soxi");
  KAVO_REQUIRE_PROGRAM("python3");
  struct TCase {
    uint32_t Bits;
    uint8_t Channels;
    bool Float;
    uint32_t Frames;
    const char* Encoding;
  };
  const TCase cases[] = {
      {8, 1, false, 101, "Unsigned Integer PCM"},  // odd data size: a pad byte follows
      {16, 2, false, 1000, "Signed Integer PCM"},
      {24, 1, false, 333, "Signed Integer PCM"},
      {32, 2, true, 500, "Floating Point PCM"},
  };
  TempDir dir;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Bits);
    TEngineSample sample(1);
    sample.Bits = uint8_t(c.Bits);
    sample.Channels = c.Channels;
    sample.FloatingPoint = c.Float;
    sample.Length = c.Frames;
    sample.Vergroessern(c.Frames * c.Channels * (c.Bits / 8));
    for (uint32_t i = 0; i < sample.DataSize; ++i) sample.Data()[i] = uint8_t(i * 37);
    if (c.Float)
      for (uint32_t i = 0; i < sample.DataSize; i += 4) {
        const float v = float(i % 200) / 200.0f - 0.5f;
        std::memcpy(sample.Data() + i, &v, 4);
      }
    sample.BaseFrequency = 32000;
    sample.Loop = true;
    sample.LoopStart = 10;
    sample.LoopEnd = 60;
    sample.SustainLoop = true;
    sample.PingPongSustainLoop = true;
    sample.SustainLoopStart = 20;
    sample.SustainLoopEnd = 41;
    sample.Name = "odd";
    sample.Berichtigen(true);
    TKavoStream out;
    ASSERT_TRUE(sample.SchreibeWAVSample(out));
    const auto wav = dir / "w.wav";
    kavotest::WriteFileBytes(wav, std::vector<uint8_t>(out.Data(), out.Data() + out.Size()));

    std::string info;
    ASSERT_EQ(RunCommand("soxi " + Q(wav), &info), 0) << info;
    EXPECT_NE(info.find("Channels       : " + std::to_string(c.Channels)), std::string::npos) << info;
    EXPECT_NE(info.find("Sample Rate    : 32000"), std::string::npos) << info;
    EXPECT_NE(info.find("Precision      : " + std::to_string(c.Float ? 25 : c.Bits) + "-bit"), std::string::npos)
        << info;
    EXPECT_NE(info.find(std::to_string(c.Frames) + " samples"), std::string::npos) << info;
    EXPECT_NE(info.find(c.Encoding), std::string::npos) << info;

    // A RIFF walk that needs the pad bytes; prints each smpl loop as "type start end".
    const std::string walk =
        "import struct,sys\n"
        "b=open(sys.argv[1],'rb').read()\n"
        "assert b[:4]==b'RIFF' and struct.unpack('<I',b[4:8])[0]==len(b)-8\n"
        "p=12\n"
        "while p+8<=len(b):\n"
        "  i,n=b[p:p+4],struct.unpack('<I',b[p+4:p+8])[0]\n"
        "  if i==b'smpl':\n"
        "    c=struct.unpack('<I',b[p+36:p+40])[0]\n"
        "    for k in range(c):\n"
        "      r=struct.unpack('<6I',b[p+44+24*k:p+68+24*k]); print(r[1],r[2],r[3])\n"
        "  p+=8+n+(n&1)\n"
        "assert p==len(b)\n";
    kavotest::WriteFileBytes(dir / "walk.py", std::vector<uint8_t>(walk.begin(), walk.end()));
    std::string loops;
    ASSERT_EQ(RunCommand("python3 " + Q(dir / "walk.py") + " " + Q(wav), &loops), 0) << loops;
    EXPECT_EQ(loops, "1 20 40\n0 10 59\n");

    // sox decodes the same values we wrote.
    if (c.Bits == 16) {
      std::string ignored;
      ASSERT_EQ(RunCommand("sox " + Q(wav) + " -t raw " + Q(dir / "w.raw"), &ignored), 0);
      const auto raw = ReadFileBytes(dir / "w.raw");
      ASSERT_EQ(raw.size(), sample.DataSize);
      EXPECT_EQ(std::memcmp(raw.data(), sample.Data(), raw.size()), 0);
    }
  }
}

}  // namespace

// The files of a unity batch share one translation unit: the macro ends with this file.
#undef Shell

}  // namespace sampleFilesVersusToolsTestUnit
