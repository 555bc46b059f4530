// Mini-music export: block order and layout, delta-coded columns, flag bytes, the order count.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

// Own scope: the test executables compile their files in batches.
namespace saveZMMTestUnit {

namespace {

// Builds small songs in memory, exports them with SpeichereZMM and compares the bytes with a
// layout worked out by hand. Song makes two channels and one 16-row pattern that every order entry
// points at, and updates the track length once the orders are set. SaveZMMBytes turns the export
// into a byte vector. PatternBlock gives the start of the pattern block, which moves with the song
// length, so the tests index from there.
std::unique_ptr<TEngineTrack> Song(int32_t orders) {
  auto song = std::make_unique<TEngineTrack>();
  song->SetTrackChannels(2);
  song->Patterns[0] = std::make_unique<TEnginePattern>(0, nullptr);
  song->Patterns[0]->Vergroessern(16, 2);
  for (int32_t i = 0; i < orders; ++i) song->PatternOrder.SetzePatternOrderWert(uint16_t(i), 0);
  song->AktualisiereTrackLaenge();
  return song;
}

std::vector<uint8_t> SaveZMMBytes(TEngineTrack& song) {
  TKavoStream stream;
  // ASSERT_TRUE needs a function that returns void, so a failed export is recorded here and the
  // test goes on.
  EXPECT_TRUE(song.SpeichereZMM(stream));
  std::vector<uint8_t> bytes(size_t(stream.Size()));
  stream.Seek(0);
  stream.Read(bytes.data(), int32_t(bytes.size()));
  return bytes;
}

// Offsets of the fixed blocks: D (1 + 5), E (1 + 2), O (1 + 1 + L + 1).
size_t PatternBlock(size_t length) { return 6 + 3 + 2 + length + 1; }

TEST(SpeichereZMM, EmptySong) {
  auto song = Song(1);
  song->InitialSpeed = 5;
  song->InitialBPM = 140;
  const auto b = SaveZMMBytes(*song);
  ASSERT_GE(b.size(), PatternBlock(1) + 8);
  EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 6), (std::vector<uint8_t>{'D', 5, 140, 2, 0, 1}));
  EXPECT_EQ(b[6], 'E');
  EXPECT_EQ(b[9], 'O');
  EXPECT_EQ(b[10], 2);  // length 1: entries 0 and the end marker
  EXPECT_EQ(b[11], 0);
  EXPECT_EQ(b[12], 255);
  const size_t p = PatternBlock(1);
  EXPECT_EQ(b[p], 'P');
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + long(p) + 1, b.begin() + long(p) + 5), (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(b.back(), 'F');
}

TEST(SpeichereZMM, DeltaColumnsAndFlags) {
  auto song = Song(1);
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Note = 49;
  cell.Instrument = 1;
  song->Patterns[0]->SetzeNote(3, 1, cell);
  cell.Note = 51;
  song->Patterns[0]->SetzeNote(5, 1, cell);
  song->Instruments[1] = std::make_unique<TEngineInstrument>(1);
  const auto b = SaveZMMBytes(*song);
  const size_t p = PatternBlock(1) + 1;
  EXPECT_EQ(b[p], 2);      // two events
  const size_t patterns = b[p + 4];
  // Two bytes per pattern come before the columns. Each column holds the first event's value, then
  // the difference to the next: rows 3 and 5 give 3, 2.
  const size_t columns = p + 5 + 2 * patterns;
  // Pattern column 0, 0; row column 3, 2; channel 1, 0; flags 3, 0; notes 49, 2; instruments 1, 0.
  const std::vector<uint8_t> expected = {0, 0, 3, 2, 1, 0, 3, 0, 49, 2, 1, 0};
  ASSERT_GE(b.size(), columns + 13);
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + long(columns), b.begin() + long(columns) + 12), expected);
  EXPECT_EQ(b.back(), 'F');
}

TEST(SpeichereZMM, SongLength255WrapsTheCount) {
  auto song = Song(255);
  const auto b = SaveZMMBytes(*song);
  // 255 orders and the end marker make 256 entries, which one byte holds as 0; the block behind
  // them still starts at 6 + 3 + 2 + 255 + 1 = 267.
  EXPECT_EQ(b[10], 0);
  EXPECT_EQ(b[PatternBlock(255)], 'P');
}

}  // namespace

}  // namespace saveZMMTestUnit
