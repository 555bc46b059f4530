// kavo-test-link: adplug
// Our unpackers beside libadplug's loaders of the same packed files. libadplug's depackers are
// not part of its public interface, so what is compared is what its players report from the
// unpacked data (instrument names and counts) against the same fields read from our output.

#include <adplug/adplug.h>
#include <adplug/silentopl.h>
#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "Engine/Formats/AdLib/UnpackBitLevel.h"
#include "Engine/Formats/AdLib/UnpackHSQ.h"

// Own scope: the test executables compile their files in batches.
namespace unpackVersusAdplugTestUnit {

namespace {

using Bytes = std::vector<uint8_t>;

std::unique_ptr<CPlayer> LoadWithAdplug(const std::filesystem::path& aPath, CSilentopl& aChip) {
  return std::unique_ptr<CPlayer>(CAdPlug::factory(aPath.string(), &aChip));
}

TEST(UnpackVersusAdplug, SixpackSongDataOfAdlibTracker2) {
  KAVO_REQUIRE_CORPUS();
  const auto path = kavotest::CorpusDir() / "adlib" / "MARIO.A2M";
  const Bytes file = kavotest::ReadFileBytes(path);
  ASSERT_GT(file.size(), 26u);
  const uint32_t length = file[16] | (file[17] << 8);
  ASSERT_LE(26 + length, file.size());
  Bytes song(11717);
  ASSERT_EQ(EngineTrack::SixpackUnpack(file.data() + 26, int32_t(length), song.data(), 11717), 11716);

  CSilentopl chip;
  const auto player = LoadWithAdplug(path, chip);
  ASSERT_NE(player, nullptr);
  ASSERT_EQ(player->getinstruments(), 250u);
  // Instrument names: length byte and up to 32 characters at 86 + (i - 1) x 33.
  int named = 0;
  for (unsigned i = 0; i < 250; ++i) {
    const uint8_t* name = song.data() + 86 + i * 33;
    const std::string ours(reinterpret_cast<const char*>(name) + 1, std::min<int>(name[0], 32));
    EXPECT_EQ(ours, player->getinstrument(i)) << "instrument " << i + 1;
    named += !ours.empty();
  }
  EXPECT_GT(named, 10);
}

TEST(UnpackVersusAdplug, HeradInstrumentCounts) {
  KAVO_REQUIRE_CORPUS();
  for (const char* name : {"MORNING.HSQ", "GORBI2.SQX"}) {
    const auto path = kavotest::CorpusDir() / "adlib" / name;
    const Bytes file = kavotest::ReadFileBytes(path);
    std::vector<uint8_t> song(EngineTrack::HeradBufferSize);
    std::span<uint8_t, EngineTrack::HeradBufferSize> view(song.data(), song.size());
    const int32_t length = EngineTrack::IsHSQ(file) ? EngineTrack::DecompressHSQ(file, view)
                                                     : EngineTrack::DecompressSQX(file, view);
    ASSERT_GT(length, 52) << name;
    const uint32_t instruments = (uint32_t(length) - EngineTrack::HeradWordAt(song, 0)) / 40;

    CSilentopl chip;
    const auto player = LoadWithAdplug(path, chip);
    ASSERT_NE(player, nullptr) << name;
    EXPECT_EQ(player->getinstruments(), instruments) << name;
  }
}

}  // namespace

}  // namespace unpackVersusAdplugTestUnit
