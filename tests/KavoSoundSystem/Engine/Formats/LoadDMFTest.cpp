// kavo-test-link: libopenmpt
// X-Tracker DMF reader (the corpus holds only the AdLib format of the same extension): a module
// built in the test (skip counters, note and volume bytes, the beat event, the used-channel count, the order
// list, a packed sample with a one-node tree); damaged files.

#include <cstring>
#include <utility>

#include "CorpusNotesVersusOpenMPT.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/Samples/EngineSample.h"
#include "FileBytes.h"

// Own scope: the test executables compile their files in batches.
namespace loadDMFTestUnit {

namespace {

using kavotest::Bytes;

void Append32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void Append16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Chunk(Bytes& file, const char* tag, const Bytes& content) {
  file.insert(file.end(), tag, tag + 4);
  Append32(file, uint32_t(content.size()));
  file.insert(file.end(), content.begin(), content.end());
}

// Bits from bit 0 upward, the first bit the least significant of the first byte.
struct TBitWriter {
  Bytes Out;
  int Used = 8;
  void Put(int bit) {
    if (Used == 8) {
      Out.push_back(0);
      Used = 0;
    }
    Out.back() = uint8_t(Out.back() | (bit & 1) << Used++);
  }
};

const std::vector<int> SignBits{0, 0, 1, 0, 1, 1, 0, 0};

Bytes BuildDMF() {
  Bytes file(66, 0);
  std::memcpy(file.data(), "DDMF", 4);
  file[4] = 8;
  std::memcpy(&file[13], "Built song", 10);
  std::memcpy(&file[43], "Someone", 7);
  Chunk(file, "SEQU", {2, 0, 9, 0, 1, 0, 0, 0});  // restart 2, loop end 9, orders 1 0
  Bytes patt;
  Append16(patt, 1);
  patt.push_back(7);
  // Pattern 0: 7 tracks, beat 0x40, 4 rows.
  Bytes data;
  // Row 0: global track skips 3 rows; track 0 instrument 5, note 0x85, volume 255, then
  // skips 3 rows; track 6 an
  // instrument-effect note cut; tracks 1..5 empty.
  data.insert(data.end(), {0x80, 3});
  data.insert(data.end(), {0x80 | 0x40 | 0x20 | 0x10, 3, 5, 0x85, 255});
  for (int t = 1; t < 6; ++t) data.push_back(0);
  data.insert(data.end(), {0x08, 1, 0});
  // Rows 1..3: track 0 skipped; tracks 1..6 nothing.
  for (int r = 1; r < 4; ++r)
    for (int t = 1; t < 7; ++t) data.push_back(0);
  patt.insert(patt.end(), {7, 0x40});
  Append16(patt, 4);
  Append32(patt, uint32_t(data.size()));
  patt.insert(patt.end(), data.begin(), data.end());
  Chunk(file, "PATT", patt);
  Bytes smpi{1, 4, 'w', 'a', 'v', 'e'};
  Append32(smpi, uint32_t(SignBits.size()));
  Append32(smpi, 0);
  Append32(smpi, 0);
  Append16(smpi, 8363);
  smpi.push_back(0);
  smpi.push_back(4);  // packing kind 1, 8-bit mono
  smpi.insert(smpi.end(), {'l', 'i', 'b', 0, 0, 0, 0, 0});
  smpi.insert(smpi.end(), 6, 0);
  Chunk(file, "SMPI", smpi);
  TBitWriter bits;
  for (int i = 0; i < 9; ++i) bits.Put(0);  // one node: value 0, no children
  for (int sign : SignBits) {
    bits.Put(sign);
    bits.Put(1);
  }
  Bytes smpd;
  Append32(smpd, uint32_t(bits.Out.size()));
  smpd.insert(smpd.end(), bits.Out.begin(), bits.Out.end());
  Chunk(file, "SMPD", smpd);
  // Files shorter than 256 bytes are refused: an unknown chunk fills up.
  if (file.size() + 12 < 256) Chunk(file, "FILL", Bytes(256 - 12 - file.size(), 0));
  file.insert(file.end(), {'E', 'N', 'D', 'E'});
  return file;
}

}  // namespace

TEST(LoadDMFTest, ModuleBuiltInTheTest) {
  const Bytes bytes = BuildDMF();
  TEngineTrack track;
  ASSERT_TRUE(kavotest::ReadWith(track, &TEngineTrack::LadeDMF, bytes));
  EXPECT_EQ(track.TrackType, ettQXT);
  EXPECT_EQ(track.Name, "Built song");
  EXPECT_EQ(track.Author, "Someone");
  EXPECT_EQ(track.RestartPosition, 2);
  EXPECT_EQ(track.PatternOrder.HolePatternOrderWert(0), 1);
  EXPECT_EQ(track.PatternOrder.HolePatternOrderWert(1), 0);
  EXPECT_EQ(track.PatternOrder.HolePatternOrderWert(2), PatternOrderEnd);
  EXPECT_EQ(track.TrackChannelsCount, 7);  // the last used track is 6

  const TEnginePattern& pattern = *track.Patterns[0];
  const TEnginePatternNote first = pattern.HoleNote(0, 0);
  EXPECT_EQ(first.Note, 29);  // 0x85 & 127 + 24
  EXPECT_EQ(first.Instrument, 5);
  EXPECT_EQ(int(first.VolumeCommand), int(evcVolume));
  EXPECT_EQ(first.Volume, 64);
  EXPECT_EQ(pattern.HoleNote(0, 6).Note, 254);  // note cut without a note
  // The beat's rows-per-beat event lands in the first channel with a free effect column.
  EXPECT_EQ(int(pattern.HoleNote(0, 0).Effect), 39);
  EXPECT_EQ(int(pattern.HoleNote(0, 0).EffectParameter), 4);
  for (int r = 1; r < 4; ++r) EXPECT_EQ(pattern.HoleNote(r, 0).Note, 0) << r;

  const TEngineSample& sample = *track.Samples[1];
  EXPECT_EQ(sample.Name, "wave");
  EXPECT_EQ(sample.FileName, "lib");
  ASSERT_EQ(sample.Length, SignBits.size());
  uint8_t delta = 0, value = 0;
  for (size_t i = 0; i < SignBits.size(); ++i) {
    if (SignBits[i]) delta ^= 255;
    value = uint8_t(value + delta);
    EXPECT_EQ(sample.Data()[i], value) << i;
  }
}

TEST(LoadDMFTest, DamagedFilesAreRefused) {
  const Bytes good = BuildDMF();
  TEngineTrack track;
  for (uint8_t version : {uint8_t(0), uint8_t(16)}) {
    Bytes bytes = good;
    bytes[4] = version;
    EXPECT_FALSE(kavotest::ReadWith(track, &TEngineTrack::LadeDMF, bytes)) << int(version);
  }
  Bytes shortFile = good;
  shortFile.resize(255);
  EXPECT_FALSE(kavotest::ReadWith(track, &TEngineTrack::LadeDMF, shortFile));
  Bytes noEnd = good;
  noEnd.resize(noEnd.size() - 4);
  EXPECT_FALSE(kavotest::ReadWith(track, &TEngineTrack::LadeDMF, noEnd));

  // A pattern whose data cannot cover the rows it claims on every track (a byte covers at most 128
  // rows: an event and a skip of 255) is refused before it is sized: 8 tracks × 8 bytes for 1024 rows
  // from the 33 bytes that cover 4 rows here. 256 rows (16 bytes) still load.
  const size_t patt = size_t(std::search(good.begin(), good.end(), std::begin("PATT"), std::end("PATT") - 1) - good.begin());
  for (const auto& [rows, loads] : {std::pair{1024, false}, std::pair{256, true}}) {
    Bytes claims = good;
    claims[patt + 8 + 3 + 2] = uint8_t(rows);
    claims[patt + 8 + 3 + 3] = uint8_t(rows >> 8);
    EXPECT_EQ(kavotest::ReadWith(track, &TEngineTrack::LadeDMF, claims), loads) << rows;
  }

  // A packed sample claiming 4 GiB from a few bytes is made only as long as its bits can carry.
  Bytes huge = good;
  const size_t smpi = size_t(std::search(huge.begin(), huge.end(), std::begin("SMPI"), std::end("SMPI") - 1) - huge.begin());
  kavotest::Put32(huge, smpi + 8 + 6, 0xFFFFFFFF);
  ASSERT_TRUE(kavotest::ReadWith(track, &TEngineTrack::LadeDMF, huge));
  EXPECT_LE(track.Samples[1]->Length, 4u * 16);
}

}  // namespace loadDMFTestUnit
