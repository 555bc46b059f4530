// The IT reader's reading of the created-with and compatible-with values (which files it takes as
// ModPlug Tracker or OpenMPT files, whose sample data is read even without the data flag, and
// which play Impulse Tracker's own filter), of the old instrument layout's envelope, and of crafted
// headers.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>

#include "Engine/Samples/EngineEnvelope.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "ITFileBytes.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadITTestUnit {

namespace {

// The song the bytes load into, or null when the load fails.
std::unique_ptr<TEngineTrack> Loaded(const std::vector<uint8_t>& bytes) {
  TKavoStream stream;
  stream.Write(bytes.data(), int32_t(bytes.size()));
  auto song = std::make_unique<TEngineTrack>();
  if (!song->Load(stream)) return nullptr;
  return song;
}

// The trackers put their tag in the created-with value: Impulse Tracker 2.14 to 2.16 write
// 0x214..0x216 in both, Schism Tracker 0x1vvv, OpenMPT 0x5vvv (Impulse Tracker's filter from 1.20
// on), ModPlug Tracker 1.09 - 1.16 0x217 over 0x200 and 1.00a5 0x214 over 0x200. The last rows
// hold the two values the other way round, which no tracker writes: plain Impulse Tracker files.
TEST(LoadIT, CreatedWithValueNamesTheTrackerAndItsFilter) {
  struct TRow {
    uint16_t CreatedWith, CompatibleWith;
    uint32_t Reserved;
    bool ModPlug, ImpulseTrackerFilter;
  };
  const TRow rows[] = {
      {0x216, 0x216, 0xE49FB74E, false, true}, {0x214, 0x214, 0, false, true},
      {0x1050, 0x214, 0x1B6, false, true},     {0x5129, 0x214, 0x54504D4F, true, true},
      {0x5120, 0x214, 0, true, true},          {0x5119, 0x214, 0, true, false},
      {0x217, 0x200, 0, true, false},          {0x214, 0x200, 0, true, false},
      {0x217, 0x200, 0x1926, false, false},    {0x200, 0x217, 0, false, false},
      {0x200, 0x214, 0, false, false},         {0x214, 0x5129, 0, false, false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(::testing::Message() << std::hex << row.CreatedWith << "/" << row.CompatibleWith << " reserved "
                                      << row.Reserved);
    kavotest::TOneNoteIT options;
    options.CreatedWith = row.CreatedWith;
    options.CompatibleWith = row.CompatibleWith;
    options.Reserved = row.Reserved;
    options.SampleFlags = ITRecords::TITSampleHeader::Loop;  // data present, flag clear
    const std::vector<uint8_t> bytes = kavotest::OneNoteIT(options);
    const std::unique_ptr<TEngineTrack> song = Loaded(bytes);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->OriginalImpulseTrackerFilter, row.ImpulseTrackerFilter);
    EXPECT_EQ(song->Samples[1] != nullptr && song->Samples[1]->Length == 8192, row.ModPlug);
  }
}

// The instrument layout of the versions before 2.00 lists its volume envelope as 25 (tick,
// value) byte pairs; the list ends at a tick of 254, or of 255, with which these files fill the
// unused pairs (Fight2.it, made with version 1.03, does: read without that end its bass played on
// at full volume where the envelope fades it out).
TEST(LoadIT, OldInstrumentEnvelopeEndsAtTick254Or255) {
  for (uint8_t end : {uint8_t(254), uint8_t(255)}) {
    SCOPED_TRACE(int(end));
    kavotest::TOneNoteIT options;
    options.CreatedWith = 0x103;
    options.CompatibleWith = 0x100;
    std::vector<uint8_t> bytes = kavotest::OneNoteIT(options);
    const size_t ins = kavotest::OneNoteITInstrument;
    std::fill(bytes.begin() + std::ptrdiff_t(ins + 304), bytes.begin() + std::ptrdiff_t(ins + 554), end);
    bytes[ins + 17] = 1;  // volume envelope on
    const uint8_t nodes[] = {0, 64, 15, 19, 34, 0};
    std::copy(std::begin(nodes), std::end(nodes), bytes.begin() + std::ptrdiff_t(ins + 504));
    const std::unique_ptr<TEngineTrack> song = Loaded(bytes);
    ASSERT_NE(song, nullptr);
    ASSERT_NE(song->Instruments[1], nullptr);
    const TEngineEnvelope& envelope = song->Instruments[1]->VolumeEnvelope;
    EXPECT_TRUE(envelope.Active);
    ASSERT_EQ(envelope.PointCount, 3);
    EXPECT_EQ(envelope.Positions[1], 15);
    EXPECT_EQ(envelope.Values[1], 19);
    EXPECT_EQ(envelope.Positions[2], 34);
    EXPECT_EQ(envelope.Values[2], 0);
  }
}

TEST(LoadIT, OldInstrumentEnvelopeOfACorpusSong) {
  KAVO_REQUIRE_CORPUS();
  const std::vector<uint8_t> bytes = kavotest::ReadFileBytes(kavotest::CorpusDir() / "tracker-songs" / "Fight2.it");
  const std::unique_ptr<TEngineTrack> song = Loaded(bytes);
  ASSERT_NE(song, nullptr);
  ASSERT_NE(song->Instruments[2], nullptr);
  EXPECT_EQ(song->Instruments[2]->VolumeEnvelope.PointCount, 3);  // (0, 64), (15, 19), (34, 0)
}

// Header counts beyond the limits, offsets far beyond the file and channel settings, through the
// load dispatcher.
TEST(LoadIT, HeaderRowsAndCraftedOffsets) {
  KAVO_REQUIRE_CORPUS();
  const auto original = kavotest::ReadFileBytes(kavotest::CorpusDir() / "tracker" / "test.it");
  ASSERT_GE(original.size(), 256u);
  struct Row {
    size_t at;
    std::vector<uint8_t> bytes;
    bool loads;
  };
  const Row rows[] = {
      {38, {241, 0}, false},                 // 241 patterns
      {34, {1, 1}, false},                   // 257 instruments
      {32, {2, 1}, false},                   // 258 orders
      {56, {0xF0, 0xFF, 0xFF, 0x7F}, true},  // message offset far beyond the file
      {60, {0, 0, 0, 0}, true},
  };
  for (const auto& row : rows) {
    auto bytes = original;
    std::copy(row.bytes.begin(), row.bytes.end(), bytes.begin() + long(row.at));
    EXPECT_EQ(Loaded(bytes) != nullptr, row.loads) << "offset " << row.at;
  }
  // Every offset table entry made huge, and every sample length made huge: the load ends.
  const uint16_t ordNum = uint16_t(original[32] | original[33] << 8);
  const uint16_t tableEntries = uint16_t((original[34] | original[35] << 8) + (original[36] | original[37] << 8) +
                                         (original[38] | original[39] << 8));
  auto huge = original;
  for (size_t i = 0; i < tableEntries; ++i)
    for (size_t b = 0; b < 4; ++b) huge[192 + ordNum + 4 * i + b] = 0xFF;
  Loaded(huge);
  // A muted surround channel (100 + 128) and global volume 100 (200 in the song).
  auto channels = original;
  channels[64] = 0xE4;
  channels[65] = 255;  // a disabled channel between used ones keeps the later channels
  channels[66] = 32;
  channels[48] = 100;
  const std::unique_ptr<TEngineTrack> track = Loaded(channels);
  ASSERT_NE(track, nullptr);
  EXPECT_TRUE(track->ChannelSettings[0].Mute);
  EXPECT_TRUE(track->ChannelSettings[0].Surround);
  EXPECT_EQ(track->InitialGlobalVolume, 200);
  EXPECT_GE(track->TrackChannelsCount, 3);
}

}  // namespace

}  // namespace loadITTestUnit
