// The KSM importer on a built song with its bank beside it (the format's channel choice and the
// cells it leads to, worked out by hand), its refusals, and the corpus song with its bank.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadKSMTestUnit {

using namespace kavotest;

namespace {

using TBytes = std::vector<uint8_t>;

uint32_t Note(uint32_t time, uint32_t track, uint32_t kind, uint32_t note) {
  return (time << 12) | (track << 8) | kind | note;
}

// Track 0: bank instrument 3, two channels, volume 40; track 1: bank instrument 5, one channel,
// volume 50; every track quantised to whole ticks.
TBytes KSMSong(const std::vector<uint32_t>& notes, bool withChannels = true) {
  TBytes b(82, 0);
  b[0] = 3, b[1] = 5;
  for (size_t t = 0; t < 16; ++t) b[16 + t] = 240;
  if (withChannels) b[32] = 2, b[33] = 1;
  b[64] = 40, b[65] = 50;
  b[80] = uint8_t(notes.size());
  for (uint32_t n : notes)
    for (int32_t i = 0; i < 4; ++i) b.push_back(uint8_t(n >> (8 * i)));
  return b;
}

TBytes Bank() {
  TBytes bank(256 * 33, 0);
  for (size_t k = 0; k < 11; ++k) bank[33 * 3 + 20 + k] = uint8_t(k + 1);
  return bank;
}

std::unique_ptr<TEngineTrack> Load(const TempDir& dir, const TBytes& bytes) {
  TKavoStream stream;
  stream.Write(bytes.data(), int32_t(bytes.size()));
  auto song = std::make_unique<TEngineTrack>();
  song->LoadFileName = (dir / "song.ksm").string();
  return song->LadeKSM(stream) ? std::move(song) : nullptr;
}

const std::vector<uint32_t> Notes{Note(10, 0, 0x40, 20), Note(12, 0, 0x40, 22), Note(14, 0, 0x00, 20),
                                  Note(16, 1, 0x80, 30), Note(20, 1, 0xC0, 31)};

TEST(LoadKSM, HandsNotesToChannelsAsThePlayerDoes) {
  TempDir dir;
  WriteFileBytes(dir / "insts.dat", Bank());
  const auto song = Load(dir, KSMSong(Notes));
  ASSERT_TRUE(song);
  // 240 ticks per second at speed 1 and 64 rows per beat: 225 BPM.
  EXPECT_EQ(song->InitialSpeed, 1);
  EXPECT_EQ(song->InitialTempoRowsPerBeat, 64);
  EXPECT_EQ(song->InitialBPM, 225);
  EXPECT_EQ(song->InitialBPMFraction, 0);
  EXPECT_EQ(song->NotePitchTable, 4);
  EXPECT_FALSE(song->RhythmMode);

  const TEnginePattern& p = *song->Patterns[0];
  // The song starts at its first note, tick 10, as the format's player starts its clock there
  // (a song whose notes begin 4 s in plays no 4 s of silence first): tick t is row t - 10.
  const auto cell = [&](int32_t tick, int32_t track) { return p.HoleNote(tick - 10, track); };
  // Both channels of track 0 are free: the tie goes to the later one (1), the next note to 0.
  EXPECT_EQ(cell(10, 1).Note + 0, 20 + 23 + 13);
  EXPECT_EQ(cell(10, 1).Volume + 0, 40);
  EXPECT_EQ(cell(12, 0).Note + 0, 22 + 23 + 13);
  EXPECT_EQ(cell(14, 1).Note + 0, 255);  // the key-off finds note 20 on channel 1
  EXPECT_EQ(cell(14, 0).Note + 0, 0);
  // Track 1's one channel is struck again; kinds 0x80 and 0xC0 move the volume by 4.
  EXPECT_EQ(cell(16, 2).Note + 0, 30 + 36);
  EXPECT_EQ(cell(16, 2).Volume + 0, 46);
  EXPECT_EQ(cell(20, 2).Note + 0, 31 + 36);
  EXPECT_EQ(cell(20, 2).Volume + 0, 54);
  EXPECT_EQ(cell(20, 2).VolumeCommand + 0, evcVolume);

  // Channels 0 and 1 play track 0's bank instrument, channel 2 track 1's (all zero).
  const std::array<uint8_t, 12> interleaved{6, 1, 7, 2, 8, 3, 9, 4, 10, 5, 11, 0};
  EXPECT_EQ(song->Instruments[1]->OPL3Data.Registers, interleaved);
  EXPECT_EQ(song->Instruments[2]->OPL3Data.Registers, interleaved);
  EXPECT_EQ(song->Instruments[1]->OPL3Volume, 40);
  EXPECT_EQ(song->Instruments[3]->OPL3Volume, 50);
  EXPECT_EQ(song->Instruments[3]->OPL3Data.Registers, (std::array<uint8_t, 12>{}));
}

TEST(LoadKSM, RefusesWithoutChannelsOrBank) {
  TempDir dir;
  EXPECT_FALSE(Load(dir, KSMSong(Notes)));  // no bank yet
  WriteFileBytes(dir / "INSTS.DAT", Bank());
  EXPECT_FALSE(Load(dir, KSMSong(Notes)));  // only the lower-case name is looked for
  WriteFileBytes(dir / "insts.dat", Bank());
  EXPECT_TRUE(Load(dir, KSMSong(Notes)));
  EXPECT_FALSE(Load(dir, KSMSong(Notes, false)));
  TBytes cut = KSMSong(Notes);
  cut.resize(cut.size() - 1);  // the last note is not all there
  EXPECT_FALSE(Load(dir, cut));
}

TEST(LoadKSM, ImportsTheCorpusSongWithItsBank) {
  KAVO_REQUIRE_CORPUS();
  auto song = std::make_unique<TEngineTrack>();
  ASSERT_TRUE(song->LoadFromFile((CorpusDir() / "adlib" / "BEGIN.KSM").string()));
  EXPECT_EQ(song->TrackType, ettQXT);
  EXPECT_EQ(song->InstrumentCount, 20);
  int32_t notes = 0;
  for (int32_t p = 0; p < song->PatternCount; ++p)
    for (int32_t r = 0; r < 256; ++r)
      for (int32_t t = 0; t < 20; ++t) {
        const uint8_t note = song->Patterns[size_t(p)]->HoleNote(r, t).Note;
        notes += note >= 1 && note <= 120 ? 1 : 0;
      }
  EXPECT_GT(notes, 100);
}

}  // namespace

}  // namespace loadKSMTestUnit
