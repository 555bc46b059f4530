// The LDS importer on a built song (tempo, instrument fields, shared patterns, transposes, rests
// and commands, all worked out from the format's rules) and on the corpus song.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/FM/EngineTrackOPL3.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadLDSTestUnit {

using namespace kavotest;

namespace {

using TBytes = std::vector<uint8_t>;

void Word(TBytes& b, uint16_t v) {
  b.push_back(uint8_t(v & 0xFF));
  b.push_back(uint8_t(v >> 8));
}

struct TLDSFile {
  uint16_t Divisor = 4772;
  uint8_t Tempo = 5;
  // Per position, per channel: (pool byte offset, transpose).
  std::vector<std::vector<std::pair<uint16_t, uint8_t>>> Positions;
  std::vector<uint16_t> Pool;

  TBytes Bytes() const {
    TBytes b{0};
    Word(b, Divisor);
    b.push_back(Tempo);
    b.push_back(4);  // rows per pattern
    for (uint8_t delay : {0, 2, 0, 0, 0, 0, 0, 0, 0}) b.push_back(delay);
    b.push_back(0);
    Word(b, 1);
    TBytes instrument(46, 0);
    instrument[0] = 0x21, instrument[1] = 0x10, instrument[5] = 0x31, instrument[6] = 0x05;
    instrument[9] = 0x06, instrument[10] = 0x1E, instrument[13] = 0xFE, instrument[14] = 0x02;
    instrument[21] = 0xFF, instrument[22] = 0x07;
    b.insert(b.end(), instrument.begin(), instrument.end());
    Word(b, uint16_t(Positions.size()));
    for (const auto& position : Positions)
      for (const auto& [offset, transpose] : position) {
        Word(b, offset);
        b.push_back(transpose);
      }
    Word(b, 0);
    for (uint16_t w : Pool) Word(b, w);
    return b;
  }
};

std::unique_ptr<TEngineTrack> Load(const TBytes& bytes) {
  TKavoStream stream;
  stream.Write(bytes.data(), int32_t(bytes.size()));
  auto song = std::make_unique<TEngineTrack>();
  song->LoadFileName = "/tmp/song.lds";
  return song->LadeLDS(stream) ? std::move(song) : nullptr;
}

TLDSFile BuiltSong() {
  TLDSFile f;
  const std::vector<std::pair<uint16_t, uint8_t>> plain(9, {0, 0});
  auto raised = plain;
  raised[1] = {0, 1};  // channel 1 one semitone up
  auto moved = plain;
  moved[0] = {8, 0xFF};  // channel 0 from word 4, instrument one down
  f.Positions = {raised, raised, moved, plain};
  // Note 119 with instrument 0, a rest of 1 more row, speed 4; then note 48 with instrument 1.
  f.Pool = {0x7700, 0x8001, 0xFE03, 0x0000, 0x3001, 0xFB00, 0xFC00, 0xF9FF};
  return f;
}

TEST(LoadLDS, BuildsTheSongFromItsWords) {
  const auto song = Load(BuiltSong().Bytes());
  ASSERT_TRUE(song);
  EXPECT_EQ(song->TrackType, ettQXT);
  EXPECT_EQ(song->EffectLetterSet, eelsQXT);
  EXPECT_TRUE(song->LoadFileName.ends_with(".qxt"));
  // 5,965,910 x 65,536 div 9,544: 625 BPM and 910 / 9,544 of one.
  EXPECT_EQ(song->InitialBPM, 625);
  EXPECT_EQ(song->InitialBPMFraction, 910 * 65536 / 9544);
  EXPECT_EQ(song->InitialSpeed, 6);
  EXPECT_TRUE(song->PitchInSixteenths);
  EXPECT_TRUE(song->NoteLaysOutInstrument);

  const TEngineInstrument& ins = *song->Instruments[1];
  const std::array<uint8_t, 12> data{0x21, 0x31, 0x10 ^ 0x3F, 0x05 ^ 0x3F, 0, 0, 0, 0, 0, 2, 0x0E, 0};
  EXPECT_EQ(ins.OPL3Data.Registers, data);
  EXPECT_EQ(ins.OPL3Volume, 63 - (0x05 ^ 0x3F));
  // Fine tune 2, and the first arpeggio place 0xFF of an instrument without arpeggio: 16 down.
  EXPECT_EQ(LDSValue(ins, TOPL3LDS::FineTune), 2 - 16);
  EXPECT_EQ(LDSValue(ins, TOPL3LDS::Glide), -2);
  EXPECT_EQ(LDSArpeggioTable(ins)[1], 0x07);

  // Positions 0 and 1 share a pattern; 2 and 3 differ from it and from each other.
  EXPECT_EQ(song->PatternCount, 3);
  EXPECT_EQ(song->PatternOrder.HolePatternOrderWert(0), 0);
  EXPECT_EQ(song->PatternOrder.HolePatternOrderWert(1), 0);
  EXPECT_EQ(song->PatternOrder.HolePatternOrderWert(2), 1);
  EXPECT_EQ(song->PatternOrder.HolePatternOrderWert(3), 2);

  const TEnginePattern& first = *song->Patterns[0];
  EXPECT_EQ(first.HoleNote(0, 0).Note + 0, 120);  // note 119 + 1
  EXPECT_EQ(first.HoleNote(0, 0).Instrument + 0, 1);
  EXPECT_EQ(first.HoleNote(0, 0).Effect + 0, 0);
  // Raised by one: 121 lies outside the notes, so nothing is written, not even the delay.
  EXPECT_EQ(first.HoleNote(0, 1).Note + 0, 0);
  EXPECT_EQ(first.HoleNote(0, 1).Effect + 0, 0);
  for (int32_t row : {1, 2}) EXPECT_EQ(first.HoleNote(row, 0).Note + 0, 0) << row;  // the rest
  EXPECT_EQ(first.HoleNote(3, 0).Effect + 0, eeSpeed);
  EXPECT_EQ(first.HoleNote(3, 0).EffectParameter + 0, 4);

  const TEnginePattern& second = *song->Patterns[1];
  EXPECT_EQ(second.HoleNote(0, 0).Note + 0, 49);  // the note stays, the instrument moves 1 -> 0
  EXPECT_EQ(second.HoleNote(0, 0).Instrument + 0, 1);
  EXPECT_EQ(second.HoleNote(1, 0).Note + 0, 255);
  // 0xFC holds position 2 for ever, where the format's player counts the song ended: the song ends
  // there (a jump past its last order, 4) and a loop restarts at the held position.
  EXPECT_EQ(second.HoleNote(2, 0).Effect + 0, eePatternJump);
  EXPECT_EQ(second.HoleNote(2, 0).EffectParameter + 0, 4);
  EXPECT_EQ(song->RestartPosition, 2);
  EXPECT_EQ(second.HoleNote(3, 0).Effect + 0, eePatternJump);
  EXPECT_EQ(second.HoleNote(3, 0).EffectParameter + 0, 0xFF);

  // On channel 1 of the last pattern the note plays two ticks late (the channel's delay).
  const TEnginePatternNote delayed = song->Patterns[2]->HoleNote(0, 1);
  EXPECT_EQ(delayed.Note + 0, 120);
  EXPECT_EQ(delayed.Effect + 0, eeOPL3Extended);
  EXPECT_EQ(delayed.EffectParameter + 0, 0xD2);
}

TEST(LoadLDS, RefusesFilesThatFailTheLayout) {
  const TLDSFile good = BuiltSong();
  ASSERT_TRUE(Load(good.Bytes()));
  TLDSFile slow = good;
  slow.Divisor = 4771;
  TLDSFile oddOffset = good;
  oddOffset.Positions[0][3].first = 3;
  TLDSFile outside = good;
  outside.Positions[0][3].first = uint16_t(good.Pool.size() * 2);
  TLDSFile noPositions = good;
  noPositions.Positions.clear();
  TBytes shortFile = good.Bytes();
  shortFile.resize(66);
  for (const TBytes& bytes : {slow.Bytes(), oddOffset.Bytes(), outside.Bytes(), noPositions.Bytes(), shortFile})
    EXPECT_FALSE(Load(bytes)) << bytes.size();
}

TEST(LoadLDS, ImportsTheCorpusSong) {
  KAVO_REQUIRE_CORPUS();
  const TBytes bytes = ReadFileBytes(CorpusDir() / "adlib" / "loudness.lds");
  const auto song = Load(bytes);
  ASSERT_TRUE(song);
  int32_t notes = 0;
  for (int32_t p = 0; p < song->PatternCount; ++p)
    for (int32_t r = 0; r < song->Patterns[size_t(p)]->Rows; ++r)
      for (int32_t c = 0; c < 9; ++c) {
        const TEnginePatternNote cell = song->Patterns[size_t(p)]->HoleNote(r, c);
        if (cell.Note >= 1 && cell.Note <= 120) {
          ++notes;
          EXPECT_GE(cell.Instrument + 0, 1);
          EXPECT_LE(cell.Instrument + 0, song->InstrumentCount);
        }
      }
  EXPECT_GT(notes, 100);
  EXPECT_GE(song->TrackLength, 1);
}

}  // namespace

}  // namespace loadLDSTestUnit
