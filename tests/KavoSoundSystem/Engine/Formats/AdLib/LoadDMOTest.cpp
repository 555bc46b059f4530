// The TwinTeam (DMO) importer's steps: the block unpacker on worked blocks, the check word of the
// scrambling, the S3M image and its header values.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "AdplayRender.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Formats/AdLib/LoadDMO.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadDMOTestUnit {

using namespace kavotest;

namespace {

using TBytes = std::vector<uint8_t>;

TEST(LoadDMO, UnpacksBlocks) {
  struct TCase {
    TBytes Source;
    size_t Room;
    int32_t Answer;
    std::string Output;
  };
  const std::string zeros(4, '\0');
  const TCase cases[] = {
      {{0x02, 'a', 'b', 'c'}, 16, 3, "abc"},
      // Distance 1 repeats the byte before, each copied byte after the one before it is written.
      {{0x00, 'x', 0x40, 0x00}, 16, 4, "xxxx"},
      // Copy of 3 from distance 1 (bit 7 of b1), then two literals.
      {{0x01, 'a', 'b', 0x80, 0x02, 'c', 'd'}, 16, 7, "abbbbcd"},
      // Three control bytes: length 4 from distance 2.
      {{0x01, 'a', 'b', 0xC0, 0x04, 0x00}, 16, 6, "ababab"},
      // Distance 0 rewrites the zero-filled destination's own bytes.
      {{0xC0, 0x00, 0x00}, 16, 4, zeros},
      // A copy before anything was produced, literals past the source, output past the room.
      {{0x40, 0x00}, 16, -1, ""},
      {{0x05, 'a'}, 16, -1, ""},
      {{0x02, 'a', 'b', 'c'}, 2, -1, ""},
      {{0xC0, 0x00}, 16, -1, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "first control byte " << int(c.Source[0]) << ", room " << c.Room);
    TBytes out(c.Room, 0);
    const int32_t made = EngineTrack::UnpackDMOBlock(c.Source, out);
    EXPECT_EQ(made, c.Answer);
    if (made >= 0) {
      EXPECT_EQ(std::string(out.begin(), out.begin() + made), c.Output);
    }
  }
}

// An unscrambled file of one block: unpacked length, then the packed items.
TBytes OneBlock(uint16_t blocks, uint16_t unpacked, const TBytes& items) {
  TBytes b(12, 1);
  const auto word = [&](uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
  word(blocks);
  word(uint32_t(items.size() + 2));
  word(unpacked);
  b.insert(b.end(), items.begin(), items.end());
  return b;
}

TEST(LoadDMO, JoinsBlocksOfTheStatedLength) {
  // One literal, then 34 copies of it from distance 1.
  const TBytes items{0x00, 'x', 0x40, 0x1F};
  EXPECT_EQ(EngineTrack::UnpackDMO(OneBlock(1, 35, items)), TBytes(35, 'x'));
  EXPECT_TRUE(EngineTrack::UnpackDMO(OneBlock(1, 36, items)).empty());
  EXPECT_TRUE(EngineTrack::UnpackDMO(OneBlock(1, 34, items)).empty());
  // A block count the file cannot hold.
  EXPECT_TRUE(EngineTrack::UnpackDMO(OneBlock(65535, 35, items)).empty());
}

TEST(LoadDMO, ChecksTheScramblingSeed) {
  TBytes zero(64, 0);
  EXPECT_FALSE(EngineTrack::UnscrambleDMO(zero));
  KAVO_REQUIRE_CORPUS();
  const TBytes file = ReadFileBytes(CorpusDir() / "adlib" / "fdance03.dmo");
  TBytes good = file, wrongCheck = file;
  wrongCheck[10] ^= 1;
  EXPECT_FALSE(EngineTrack::UnscrambleDMO(wrongCheck));
  ASSERT_TRUE(EngineTrack::UnscrambleDMO(good));
  const TBytes module = EngineTrack::UnpackDMO(good);
  ASSERT_GE(module.size(), 22u);
  EXPECT_EQ(std::string(module.begin(), module.begin() + 22), "TwinTeam Module File\r\n");
}

// A module of one instrument (of the given type) and one three-byte pattern.
TBytes DMOModule(uint16_t speed, uint16_t tempo, uint8_t type) {
  TBytes m(552 + 47 + 3, 0);
  const std::string signature = "TwinTeam Module File\r\n";
  std::copy(signature.begin(), signature.end(), m.begin());
  std::copy_n("Song", 4, m.begin() + 22);
  const auto word = [&](size_t at, uint16_t v) { m[at] = uint8_t(v), m[at + 1] = uint8_t(v >> 8); };
  word(52, 2);
  word(54, 1);
  word(56, 1);
  word(60, speed);
  word(62, tempo);
  m[96] = 0, m[97] = 0;
  word(352, 3);
  std::copy_n("Bass", 4, m.begin() + 552);
  m[552 + 28] = 50;
  m[552 + 34] = type;
  for (size_t k = 0; k < 12; ++k) m[552 + 35 + k] = uint8_t(k + 1);
  m[552 + 47] = 0x20, m[552 + 48] = 0x31, m[552 + 49] = 0x32;
  return m;
}

TBytes Image(const TBytes& module) {
  TKavoStream stream;
  if (!EngineTrack::BuildDMOImage(module, stream)) return {};
  TBytes bytes(size_t(stream.Size()));
  stream.Seek(0);
  stream.Read(bytes.data(), int32_t(bytes.size()));
  return bytes;
}

TEST(LoadDMO, BuildsTheS3MImage) {
  const TBytes image = Image(DMOModule(0, 32, 5));
  // 96 + 2 orders + 1 + 2 + 2 = 103, rounded up: the instrument at 112 (pointer 7), the pattern at
  // 112 + 80 = 192 (pointer 12).
  ASSERT_EQ(image.size(), 192u + 2 + 3);
  EXPECT_EQ(std::string(image.begin() + 44, image.begin() + 48), "SCRM");
  EXPECT_EQ(image[32], 3);
  EXPECT_EQ(image[49], 6);
  EXPECT_EQ(image[50], 125);
  EXPECT_EQ(image[64], 16);
  EXPECT_EQ(image[72], 24);
  EXPECT_EQ(image[73], 255);
  EXPECT_EQ(image[98], 255);
  EXPECT_EQ(image[99] | image[100] << 8, 7);
  EXPECT_EQ(image[101] | image[102] << 8, 12);
  EXPECT_EQ(image[112], 2);  // type 5 becomes an AdLib melody instrument
  EXPECT_EQ(image[112 + 16], 1);
  EXPECT_EQ(image[112 + 28], 50);
  EXPECT_EQ(std::string(image.begin() + 112 + 48, image.begin() + 112 + 52), "Bass");
  EXPECT_EQ(std::string(image.begin() + 112 + 76, image.begin() + 112 + 80), "SCRI");
  EXPECT_EQ(image[192] | image[193] << 8, 5);
  EXPECT_EQ(image[194], 0x20);
  const TBytes kept = Image(DMOModule(4, 33, 1));
  EXPECT_EQ(kept[49], 4);
  EXPECT_EQ(kept[50], 33);
  EXPECT_EQ(kept[112], 1);
  TBytes notDMO = DMOModule(4, 33, 1);
  notDMO[0] = 't';
  EXPECT_TRUE(Image(notDMO).empty());
}

// A TwinTeam file holding the module: one block of literal runs, scrambled with the player's
// generator from seed parts 1 and 2 and a warm-up of one draw.
TBytes DMOFile(const TBytes& module) {
  TBytes plain;
  const auto word = [&](TBytes& b, uint32_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
  TBytes block;
  word(block, uint32_t(module.size()));
  for (size_t at = 0; at < module.size(); at += 64) {
    const size_t run = std::min<size_t>(64, module.size() - at);
    block.push_back(uint8_t(run - 1));
    block.insert(block.end(), module.begin() + std::ptrdiff_t(at), module.begin() + std::ptrdiff_t(at + run));
  }
  word(plain, 1);
  word(plain, uint32_t(block.size()));
  plain.insert(plain.end(), block.begin(), block.end());
  plain.push_back(0), plain.push_back(0);  // the two bytes the player clears after unscrambling
  uint32_t state = 1;
  const auto draw = [&](uint32_t range) {
    state = state * 134775813u + 1;
    return uint32_t((uint64_t(range) * state) >> 32);
  };
  const uint32_t sum = draw(0xFFFF);
  state = 2 ^ sum;
  const uint32_t check = draw(0xFFFF);
  TBytes file{1, 0, 0, 0, 0, 0, 2, 0, 0, 0, uint8_t(check), uint8_t(check >> 8)};
  for (uint8_t byte : plain) file.push_back(uint8_t(byte ^ (draw(256) & 0xFF)));
  return file;
}

// A TwinTeam song is an AdLib song: its chip plays at the level of every AdLib import (mixing
// volume 80 of 128), and so does the chip of its S3M image, whose master volume (48, a mono Sound
// Blaster mix) sets the level of samples only: the two mixing volumes differ (80 against 48 at
// 8/11), the chip's level does not.
TEST(LoadDMO, PlaysAtTheAdlibLevel) {
  TBytes module = DMOModule(6, 125, 2);
  // A plain sine on both operators at full volume; the pattern: C-5 on the first channel.
  const TBytes registers{0x01, 0x01, 0x10, 0x00, 0xF0, 0xF0, 0x77, 0x77, 0, 0, 0, 0};
  std::copy(registers.begin(), registers.end(), module.begin() + 552 + 35);
  module[552 + 28] = 64;
  module.resize(552 + 47);
  TBytes pattern{0x20, 0x40, 1};
  pattern.resize(pattern.size() + 64, 0);
  module[352] = uint8_t(pattern.size()), module[353] = 0;
  module.insert(module.end(), pattern.begin(), pattern.end());
  TempDir dir;
  WriteFileBytes(dir / "song.dmo", DMOFile(module));
  WriteFileBytes(dir / "song.s3m", Image(module));
  constexpr int32_t Rate = 22050, Frames = Rate;
  const std::vector<float> dmo = adplayrender::RenderOurs(dir / "song.dmo", Rate, Frames);
  const std::vector<float> s3m = adplayrender::RenderOurs(dir / "song.s3m", Rate, Frames);
  ASSERT_EQ(dmo.size(), size_t(Frames));
  ASSERT_EQ(s3m.size(), size_t(Frames));
  const auto rms = [](const std::vector<float>& x) {
    double sum = 0;
    for (float v : x) sum += double(v) * v;
    return std::sqrt(sum / double(x.size()));
  };
  ASSERT_GT(rms(s3m), 0.01);
  EXPECT_NEAR(20 * std::log10(rms(dmo) / rms(s3m)), 0.0, 0.05);
}

}  // namespace

}  // namespace loadDMOTestUnit
