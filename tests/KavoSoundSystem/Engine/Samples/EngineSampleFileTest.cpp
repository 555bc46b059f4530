// The sample file dispatcher: which reader takes a file, what a failed load leaves, and that no
// file of the corpus, nor damaged copies of valid sample files, can make a reader misbehave.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Samples/EngineSampleFile.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineSampleFileTestUnit {

namespace {

using Bytes = std::vector<uint8_t>;

bool Load(TEngineSample& s, const Bytes& file) {
  TKavoStream in;
  in.Write(file.data(), int32_t(file.size()));
  in.Seek(0);
  in.SetGrowOnSeek(false);
  return s.LeseSampleDatei(in);
}

// A loaded sample holds the data its format claims; a failed one is empty.
void ExpectConsistent(const TEngineSample& s, bool loaded) {
  if (loaded) {
    EXPECT_LE(uint64_t(s.Length) * s.Channels * (s.Bits / 8), s.DataSize);
    EXPECT_LE(s.LoopEnd, s.Length);
    EXPECT_LE(s.SustainLoopEnd, s.Length);
  } else {
    EXPECT_TRUE(s.IstLeer());
    EXPECT_EQ(s.DataSize, 0u);
  }
}

// A WAV made by the writer: 16-bit mono, 300 frames, a loop.
Bytes SmallWav() {
  TEngineSample s(1);
  s.Bits = 16;
  s.Channels = 1;
  s.Length = 300;
  s.Vergroessern(600);
  for (uint32_t i = 0; i < 600; ++i) s.Data()[i] = uint8_t(i * 7);
  s.Loop = true;
  s.LoopStart = 10;
  s.LoopEnd = 200;
  s.BaseFrequency = 16000;
  s.Berichtigen(true);
  TKavoStream out;
  s.SchreibeWAVSample(out);
  return Bytes(out.Data(), out.Data() + out.Size());
}

TEST(EngineSampleFile, DispatchAndFailure) {
  TEngineSample s(1);
  const Bytes wav = SmallWav();
  ASSERT_TRUE(Load(s, wav));
  EXPECT_EQ(s.Bits, 16);
  EXPECT_EQ(s.LoopEnd, 200u);
  EXPECT_EQ(s.BaseFrequency, 16000u);
  // 16000 Hz lies 1536 × log2(16000 / 8363) = 1437.7 → 1438 128ths of a semitone above C-5.
  EXPECT_EQ(s.Transpose, 11);
  EXPECT_EQ(s.FineTune, 30);

  s.Name = "left over";
  EXPECT_FALSE(Load(s, Bytes{'n', 'o', 'p', 'e'}));
  ExpectConsistent(s, false);
  EXPECT_EQ(s.Transpose, 0);

  // An empty source copies to an empty memory stream; the copy is positioned at 0.
  TKavoStream empty;
  auto copy = EngineStreamToMemoryStream(empty);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Size(), 0);
  TKavoStream some;
  some.Write("abc", 3);
  copy = EngineStreamToMemoryStream(some);
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->Size(), 3);
  EXPECT_EQ(copy->Position(), 0);
}

// Ogg that is not Vorbis: refused by the Vorbis reader, taken by the FLAC reader.
TEST(EngineSampleFile, OggFlacGoesToTheFlacReader) {
  KAVO_REQUIRE_PROGRAM("sox");
  KAVO_REQUIRE_PROGRAM("flac");
  kavotest::TempDir dir;
  const std::string wav = (dir / "x.wav").string(), oga = (dir / "x.oga").string();
  ASSERT_EQ(kavotest::RunCommand("sox -n -r 8000 -c 1 -b 16 '" + wav + "' synth 0.2 sine 300 && flac -s -f --ogg -o '" +
                                 oga + "' '" + wav + "'"),
            0);
  TEngineSample s(1);
  TKavoStream in;
  const Bytes file = kavotest::ReadFileBytes(oga);
  in.Write(file.data(), int32_t(file.size()));
  EXPECT_FALSE(s.LeseOGGSample(in));
  ASSERT_TRUE(Load(s, file));
  EXPECT_EQ(s.Bits, 32);
  EXPECT_EQ(s.Length, 1600u);
}

// Every corpus file (modules, broken and crafted files) through every reader.
TEST(EngineSampleFile, CorpusFilesFailCleanly) {
  KAVO_REQUIRE_CORPUS();
  int files = 0;
  for (const char* folder : {"tracker", "broken", "adlib"}) {
    for (const auto& path : kavotest::CorpusFiles(folder)) {
      SCOPED_TRACE(path.string());
      TEngineSample s(1);
      ExpectConsistent(s, Load(s, kavotest::ReadFileBytes(path)));
      ++files;
    }
  }
  EXPECT_GT(files, 100);
}

// Copies of each seed file, cut short and with bytes overwritten at random (fixed seed): each is
// refused or loads consistently, and some load.
void ExpectDamagedCopiesFailCleanly(const std::vector<Bytes>& seeds) {
  std::mt19937 random(1234);
  int loaded = 0;
  for (const Bytes& seed : seeds) {
    for (int round = 0; round < 60; ++round) {
      Bytes file(seed.begin(), seed.begin() + long(random() % (seed.size() + 1)));
      if (round % 2 == 0) file = seed;
      const int edits = 1 + int(random() % 8);
      for (int e = 0; e < edits && !file.empty(); ++e) {
        // Mostly the header area, where sizes and counts live.
        const size_t at = random() % 3 ? random() % std::min<size_t>(file.size(), 128) : random() % file.size();
        file[at] = uint8_t(random() % 2 ? random() : (random() % 2 ? 0xFF : 0x00));
      }
      TEngineSample s(1);
      const bool ok = Load(s, file);
      ExpectConsistent(s, ok);
      loaded += ok;
    }
  }
  EXPECT_GT(loaded, 0);
}

// Valid files of the kinds the program writes itself, damaged.
TEST(EngineSampleFile, DamagedCopiesFailCleanly) {
  std::vector<Bytes> seeds = {SmallWav()};
  TEngineSample s(1);
  s.Bits = 8;
  s.Channels = 2;
  s.Length = 200;
  s.Vergroessern(400);
  for (uint32_t i = 0; i < 400; ++i) s.Data()[i] = uint8_t(i / 3);
  TKavoStream its, s3i;
  s.SchreibeITSSample(its);
  s.SchreibeS3ISample(s3i);
  seeds.emplace_back(its.Data(), its.Data() + its.Size());
  seeds.emplace_back(s3i.Data(), s3i.Data() + s3i.Size());
  ExpectDamagedCopiesFailCleanly(seeds);
}

// FLAC, Ogg FLAC, Ogg Vorbis and IMA ADPCM files made by sox, flac and oggenc, damaged.
TEST(EngineSampleFile, DamagedToolMadeCopiesFailCleanly) {
  for (const char* tool : {"sox", "flac", "oggenc"}) KAVO_REQUIRE_PROGRAM(tool);
  kavotest::TempDir dir;
  const std::string w = (dir / "x.wav").string();
  ASSERT_EQ(kavotest::RunCommand("sox -n -r 8000 -c 2 -b 16 '" + w + "' synth 0.3 sine 300 sine 500 && flac -s -f -o '" +
                                 w + ".flac' '" + w + "' && flac -s -f --ogg -o '" + w + ".oga' '" + w +
                                 "' && oggenc -Q -o '" + w + ".ogg' '" + w + "' && sox '" + w +
                                 "' -e ima-adpcm -c 1 '" + w + ".ima.wav'"),
            0);
  std::vector<Bytes> seeds;
  for (const char* ext : {".flac", ".oga", ".ogg", ".ima.wav"}) {
    seeds.push_back(kavotest::ReadFileBytes(w + ext));
    ASSERT_FALSE(seeds.back().empty()) << ext;
  }
  ExpectDamagedCopiesFailCleanly(seeds);
}

}  // namespace

}  // namespace engineSampleFileTestUnit
