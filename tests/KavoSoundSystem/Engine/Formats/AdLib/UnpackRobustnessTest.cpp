// Every unpacker over random, truncated and corrupted input, with buffers sized exactly so that
// the sanitizer build catches any access outside them. Bounded in iterations; the inputs come
// from a fixed pseudo-random sequence, so a failure repeats.

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "Engine/Formats/AdLib/UnpackBitLevel.h"
#include "Engine/Formats/AdLib/UnpackHSQ.h"
#include "Engine/Formats/AdLib/UnpackLZ.h"

// Own scope: the test executables compile their files in batches.
namespace unpackRobustnessTestUnit {

namespace {

using Bytes = std::vector<uint8_t>;
using Unpacker = int32_t (*)(const uint8_t*, int32_t, uint8_t*, int32_t);

struct Named {
  const char* name;
  Unpacker unpack;
  bool keepsPrefix;  // a smaller destination gives the start of the full result
};

const Named kUnpackers[] = {
    {"RDC", EngineTrack::RdcUnpack, true},        {"CFF", EngineTrack::CffUnpack, true},
    {"LZSS", EngineTrack::LzssUnpack, true},      {"LZW", EngineTrack::LzwUnpack, true},
    {"aPack", EngineTrack::ApackUnpack, true},    {"LZH", EngineTrack::LzhUnpack, false},
    {"Sixpack", EngineTrack::SixpackUnpack, true},
};

class Random {
public:
  uint32_t Next() {
    State = State * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(State >> 33);
  }
  uint32_t Below(uint32_t aLimit) { return aLimit == 0 ? 0 : Next() % aLimit; }

private:
  uint64_t State = 0x4B41564F;
};

// Real packed blocks to mutate: version 1 song data (Sixpack), A2T blocks (aPack), Trakker
// bodies (RDC), HERAD songs (HSQ, SQX). Empty when the corpus is missing.
std::vector<Bytes> Seeds() {
  std::vector<Bytes> seeds;
  std::string why;
  if (!kavotest::CorpusAvailable(why)) return seeds;
  const auto dir = kavotest::CorpusDir();
  const Bytes mario = kavotest::ReadFileBytes(dir / "adlib" / "MARIO.A2M");
  if (mario.size() > 1026) seeds.emplace_back(mario.begin() + 26, mario.begin() + 1026);
  const Bytes tiny = kavotest::ReadFileBytes(dir / "adlib" / "AB_JULIA.A2T");
  if (tiny.size() > 134) seeds.emplace_back(tiny.begin() + 134, tiny.end());
  const Bytes trakker = kavotest::ReadFileBytes(dir / "broken" / "adlib-i-90_1.mtk");
  if (trakker.size() > 22) seeds.emplace_back(trakker.begin() + 22, trakker.end());
  seeds.push_back(kavotest::ReadFileBytes(dir / "adlib" / "MORNING.HSQ"));
  seeds.push_back(kavotest::ReadFileBytes(dir / "adlib" / "GORBI2.SQX"));
  return seeds;
}

Bytes MakeInput(Random& aRandom, const std::vector<Bytes>& aSeeds) {
  const uint32_t kind = aRandom.Below(4);
  Bytes input;
  if (kind == 0 || aSeeds.empty()) {
    input.resize(aRandom.Below(3000));
    for (auto& b : input) b = static_cast<uint8_t>(aRandom.Next());
    // LZH reads its declared size from bytes 1..4: keep it modest and within the destination.
    if (input.size() >= 5 && aRandom.Below(2)) {
      input[3] = 0;
      input[4] = 0;
    }
    return input;
  }
  input = aSeeds[aRandom.Below(static_cast<uint32_t>(aSeeds.size()))];
  if (kind == 1) {  // truncated
    input.resize(aRandom.Below(static_cast<uint32_t>(input.size()) + 1));
  } else {  // corrupted
    const uint32_t flips = 1 + aRandom.Below(8);
    for (uint32_t i = 0; i < flips && !input.empty(); ++i)
      input[aRandom.Below(static_cast<uint32_t>(input.size()))] ^= static_cast<uint8_t>(1 + aRandom.Below(255));
    if (kind == 3 && !input.empty()) input.resize(aRandom.Below(static_cast<uint32_t>(input.size()) + 1));
  }
  return input;
}

TEST(UnpackRobustness, EmptyDestinationWritesNothing) {
  const Bytes source = {0x00, 0x00, 'a', 'b', 'c', 0x01, 0x10, 0x00, 0x00, 0x00};
  for (const Named& unpacker : kUnpackers) {
    uint8_t guard = 0x5A;
    EXPECT_EQ(unpacker.unpack(source.data(), int32_t(source.size()), &guard, 0), 0) << unpacker.name;
    EXPECT_EQ(guard, 0x5A) << unpacker.name;
    Bytes out(16);
    EXPECT_EQ(unpacker.unpack(source.data(), 0, out.data(), 16), 0) << unpacker.name;
  }
}

TEST(UnpackRobustness, RandomTruncatedAndCorruptedInput) {
  const std::vector<Bytes> seeds = Seeds();
  const int32_t destinationSizes[] = {1, 7, 43, 64, 1576, 11717, 70000};
  Random random;
  for (const Named& unpacker : kUnpackers) {
    for (int iteration = 0; iteration < 300; ++iteration) {
      const Bytes input = MakeInput(random, seeds);
      const int32_t size = destinationSizes[random.Below(7)];
      Bytes full(static_cast<size_t>(size));
      const int32_t written = unpacker.unpack(input.data(), int32_t(input.size()), full.data(), size);
      ASSERT_GE(written, 0) << unpacker.name << " iteration " << iteration;
      ASSERT_LE(written, size) << unpacker.name << " iteration " << iteration;
      if (unpacker.keepsPrefix && written > 1) {
        const int32_t part = 1 + static_cast<int32_t>(random.Below(static_cast<uint32_t>(written - 1)));
        Bytes start(static_cast<size_t>(part));
        ASSERT_EQ(unpacker.unpack(input.data(), int32_t(input.size()), start.data(), part), part)
            << unpacker.name << " iteration " << iteration;
        ASSERT_TRUE(std::equal(start.begin(), start.end(), full.begin())) << unpacker.name << " iteration " << iteration;
      }
    }
  }
}

TEST(UnpackRobustness, HeradUnpackersStayInTheirBuffer) {
  const std::vector<Bytes> seeds = Seeds();
  Random random;
  std::vector<uint8_t> song(EngineTrack::HeradBufferSize);
  std::span<uint8_t, EngineTrack::HeradBufferSize> view(song.data(), song.size());
  for (int iteration = 0; iteration < 400; ++iteration) {
    Bytes input = MakeInput(random, seeds);
    if (input.size() >= 6 && random.Below(2)) {  // make the SQX header valid half the time
      input[2] %= 3;
      input[3] %= 3;
      input[4] %= 3;
      input[5] = static_cast<uint8_t>(1 + input[5] % 15);
    }
    const int32_t hsq = EngineTrack::DecompressHSQ(input, view);
    EXPECT_GE(hsq, 0);
    EXPECT_LE(hsq, 0xFFFF);
    const int32_t sqx = EngineTrack::DecompressSQX(input, view);
    EXPECT_GE(sqx, 0);
    EXPECT_LE(sqx, EngineTrack::HeradBufferSize);
  }
}

}  // namespace

}  // namespace unpackRobustnessTestUnit
