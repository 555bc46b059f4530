// Scream Tracker 2's tempo and position jump as the engine plays them, on small STM modules built
// here and played tick by tick. The tick lengths must be those the tracker's model gives, worked by
// hand:
//   tick = 23863 div (50 - (factor[speed] × fine) div 16) samples at 23863 Hz, 65536 when the
//   divisor is not positive; factors 140, 50, 25, 15, 10, 7, 6, 4, 3, 3, 2, 2, 2, 2, 1, 1.
// A position jump (B) names the order that follows the pattern; the pattern plays on to its end or
// to a pattern break (C).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

// Own scope: the test executables compile their files in batches.
namespace STMTempoTestUnit {

namespace {

constexpr int32_t ST2Rate = 23863;
constexpr int64_t OneSample = int64_t{1} << 32;

struct TCommand {
  int32_t Row;
  uint8_t Command, Parameter;
  int32_t Channel = 0;
  int32_t Pattern = 0;
  uint8_t Note = 255;  // octave × 16 + semitone, played with sample 1; 255: none
};

// An STM module: the given commands in patterns 0 .. patterns - 1, played in that order, then the
// end; sample 1 a looped 64-byte square wave.
std::vector<uint8_t> STMModule(uint8_t headerTempo, uint8_t versionMinor, const std::vector<TCommand>& commands,
                               int32_t patterns = 1) {
  const size_t sampleAt = 1168 + 1024 * size_t(patterns);
  std::vector<uint8_t> bytes(sampleAt + 64, 0);
  std::memcpy(bytes.data(), "tempo fixture", 13);
  std::memcpy(bytes.data() + 20, "!Scream!", 8);
  bytes[28] = 0x1A;
  bytes[29] = 2;
  bytes[30] = 2;
  bytes[31] = versionMinor;
  bytes[32] = headerTempo;
  bytes[33] = uint8_t(patterns);
  bytes[34] = 64;  // global volume
  for (int s = 0; s < 31; ++s) bytes[size_t(48 + s * 32 + 20)] = bytes[size_t(48 + s * 32 + 21)] = 0xFF;
  uint8_t* sample = bytes.data() + 48;
  sample[14] = uint8_t(sampleAt / 16);
  sample[15] = uint8_t(sampleAt / 16 >> 8);
  sample[16] = 64;  // length
  sample[20] = 64;  // loop end: looped from 0
  sample[21] = 0;
  sample[22] = 64;  // volume
  for (size_t i = 0; i < 64; ++i) bytes[sampleAt + i] = i < 32 ? 0x60 : 0xA0;
  std::fill(bytes.begin() + 1040, bytes.begin() + 1168, uint8_t(99));
  for (int32_t p = 0; p < patterns; ++p) bytes[size_t(1040 + p)] = uint8_t(p);
  for (size_t cell = 0; cell < 256 * size_t(patterns); ++cell) {
    uint8_t* b = bytes.data() + 1168 + cell * 4;
    b[0] = 255;   // no note
    b[1] = 1;     // no instrument; volume 65: none
    b[2] = 0x80;  // no command
  }
  for (const TCommand& c : commands) {
    uint8_t* b = bytes.data() + 1168 + size_t(c.Pattern) * 1024 + size_t(c.Row) * 16 + size_t(c.Channel) * 4;
    b[2] = uint8_t(0x80 | c.Command);
    b[3] = c.Parameter;
    if (c.Note != 255) {
      b[0] = c.Note;
      b[1] = 1 << 3 | 1;  // sample 1, volume 65: none
    }
  }
  return bytes;
}

bool LoadModule(TEngineTrack& song, const std::vector<uint8_t>& bytes) {
  TKavoStream stream;
  stream.Write(bytes.data(), int32_t(bytes.size()));
  return song.Load(stream);
}

// Plays the song once through, tick by tick, and hands every tick to visit.
template <typename TVisit>
void PlayOnce(TEngineTrack& song, int32_t rate, TVisit visit) {
  song.SetMixFrequenz(rate);
  song.RepeatCount = song.RepeatsLeft = 0;
  song.OfflineRendering = true;
  song.Playing = true;
  song.PlayInit();
  for (int tick = 0; tick < 2000; ++tick) {
    song.VerarbeiteTick();
    if (song.SongEnded && song.RowTick == 0) return;
    visit();
  }
  ADD_FAILURE() << "the song does not end";
}

// The length of every tick of every row played once through, in 32.32 samples at the rate.
std::map<int32_t, std::vector<int64_t>> TicksPerRow(TEngineTrack& song, int32_t rate) {
  std::map<int32_t, std::vector<int64_t>> rows;
  PlayOnce(song, rate, [&] { rows[song.CurrentRow].push_back(song.WaitSamples * OneSample + song.WaitSamplesFraction); });
  return rows;
}

// The (order, row) of every row played once through.
std::vector<std::pair<int32_t, int32_t>> RowsPlayed(TEngineTrack& song) {
  std::vector<std::pair<int32_t, int32_t>> rows;
  PlayOnce(song, ST2Rate, [&] {
    if (song.FirstTick) rows.emplace_back(song.CurrentOrder, song.CurrentRow);
  });
  return rows;
}

// Rows first .. last of an order.
std::vector<std::pair<int32_t, int32_t>> Rows(int32_t order, int32_t first, int32_t last) {
  std::vector<std::pair<int32_t, int32_t>> rows;
  for (int32_t r = first; r <= last; ++r) rows.emplace_back(order, r);
  return rows;
}

void ExpectTicks(const std::vector<int64_t>& ticks, size_t count, int64_t samples, int32_t row) {
  ASSERT_EQ(ticks.size(), count) << "row " << row;
  for (int64_t q : ticks) EXPECT_EQ(q, samples * OneSample) << "row " << row;
}

TEST(STMTempo, TickLengthsOfTheTempoCommands) {
  const std::vector<uint8_t> bytes = STMModule(0x60, 21,
                                               {
                                                   {0, 1, 0x1D},  // speed 1, 50 - 650/16 = 10: 2386
                                                   {1, 1, 0x05},  // speed 0 plays 1, 50 - 700/16 = 7: 3409
                                                   {2, 1, 0x00},  // leaves both alone
                                                   {3, 1, 0x25},  // speed 2, 50 - 125/16 = 43: 554
                                                   {4, 1, 0x96},  // speed 9, 50 - 18/16 = 49: 487
                                                   {5, 1, 0x0F},  // 50 - 2100/16 < 0: 65536
                                                   {6, 1, 0xF0},  // speed 15, 50: 477
                                                   {7, 3, 0x00},  // break: the song ends after row 7
                                               });
  TEngineTrack song;
  ASSERT_TRUE(LoadModule(song, bytes));
  EXPECT_TRUE(song.PlayBehaviour.GetST2Tempo());
  const auto rows = TicksPerRow(song, ST2Rate);
  ASSERT_EQ(rows.size(), 8u);
  ExpectTicks(rows.at(0), 1, 2386, 0);
  ExpectTicks(rows.at(1), 1, 3409, 1);
  ExpectTicks(rows.at(2), 1, 3409, 2);
  ExpectTicks(rows.at(3), 2, 554, 3);
  ExpectTicks(rows.at(4), 9, 487, 4);
  ExpectTicks(rows.at(5), 1, 65536, 5);
  ExpectTicks(rows.at(6), 15, 477, 6);
  ExpectTicks(rows.at(7), 15, 477, 7);

  // The song's length walked without sound is the sum of those ticks.
  const int64_t samples = 2386 + 3409 * 2 + 554 * 2 + 487 * 9 + 65536 + 477 * 30;
  EXPECT_NEAR(song.BerechneDauer(-1, ST2Rate), samples, 2);
}

TEST(STMTempo, HeaderTempoAndDecimalTempoOfEarlyVersions) {
  struct TCase {
    uint8_t HeaderTempo, VersionMinor, Command;
    int32_t Speed, Samples;      // row 0, set by the header
    int32_t NextSpeed, NextSamples;  // row 1, set by the command
  };
  const TCase cases[] = {
      // 2.21: the bytes as they are; a header speed of 0 gives speed 6 at tempo 0x60 (477).
      {0x60, 21, 0x1D, 6, 477, 1, 2386},
      {0x0D, 21, 0x10, 6, 477, 1, 477},
      {0x1D, 21, 0x00, 1, 2386, 1, 2386},
      // 2.10: decimal. Header 29 is 0x29: 50 - 225/16 = 36: 662. Command 15 is 0x15: 50 - 250/16 = 35:
      // 681. Header 96 is 0x96: 487.
      {29, 10, 15, 2, 662, 1, 681},
      {96, 10, 0, 9, 487, 9, 487},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "header " << int(c.HeaderTempo) << " version 2." << int(c.VersionMinor));
    TEngineTrack song;
    ASSERT_TRUE(LoadModule(song, STMModule(c.HeaderTempo, c.VersionMinor, {{1, 1, c.Command}, {1, 3, 0, 1}})));
    const auto rows = TicksPerRow(song, ST2Rate);
    ASSERT_EQ(rows.size(), 2u);
    ExpectTicks(rows.at(0), size_t(c.Speed), c.Samples, 0);
    ExpectTicks(rows.at(1), size_t(c.NextSpeed), c.NextSamples, 1);
  }
}

// At other mix rates a tick is cut to whole samples, as every classic tick: at 44100 Hz the 20 ms
// tick of tempo 0x60 (477 × 44100 / 23863 = 881.52 samples) lasts 881, where a tempo of 125 gives
// 882; the played time counts the tick's own length.
TEST(STMTempo, TicksAtOtherRatesAreCutToWholeSamples) {
  TEngineTrack song;
  ASSERT_TRUE(LoadModule(song, STMModule(0x60, 21, {{0, 3, 0}})));
  EXPECT_EQ(song.BPM, 125);
  const auto rows = TicksPerRow(song, 44100);
  ASSERT_EQ(rows.at(0).size(), 6u);
  for (int64_t q : rows.at(0)) EXPECT_EQ(q, 881 * OneSample);
  EXPECT_NEAR(double(song.TickDuration()) / double(OneSample), 477.0 / ST2Rate, 1e-9);
}

// The slowest tick, a tempo below 1, still plays its notes.
TEST(STMTempo, TheSlowestTickSounds) {
  TEngineTrack song;
  ASSERT_TRUE(LoadModule(song, STMModule(0x60, 21, {{0, 1, 0x0F, 0, 0, 0x40}, {0, 3, 0, 1}})));
  int32_t voices = 0;
  PlayOnce(song, ST2Rate, [&] { voices = std::max(voices, song.MixerChannelsUsed); });
  EXPECT_EQ(song.BPM, 0);
  EXPECT_EQ(voices, 1);
}

// The fine tempo rides above the speed in the command's parameter: a song taken to a type without
// Scream Tracker 2's tempo keeps the speed alone; the native type keeps both.
TEST(STMTempo, TypeChangeKeepsOrDropsTheFineTempo) {
  const std::vector<uint8_t> bytes = STMModule(0x60, 21, {{0, 1, 0x1D}});
  TEngineTrack native;
  ASSERT_TRUE(LoadModule(native, bytes));
  EXPECT_EQ(int(native.Patterns[0]->HoleNote(0, 0).EffectParameter), 0x0D01);
  native.ConvertToType(ettQXT);
  EXPECT_TRUE(native.PlayBehaviour.GetST2Tempo());
  EXPECT_EQ(int(native.Patterns[0]->HoleNote(0, 0).EffectParameter), 0x0D01);

  // Another type keeps the row's length: the tick of speed 1 with fine tempo 13 lasts 2386 of the
  // tracker's samples (tempo 25 in whole ticks), below the lowest tempo, so the row takes two
  // ticks at tempo 50 (a command beside the speed).
  TEngineTrack s3m;
  ASSERT_TRUE(LoadModule(s3m, bytes));
  s3m.ConvertToType(ettS3M);
  EXPECT_FALSE(s3m.PlayBehaviour.GetST2Tempo());
  EXPECT_EQ(int(s3m.Patterns[0]->HoleNote(0, 0).Effect), int(eeSpeed));
  EXPECT_EQ(int(s3m.Patterns[0]->HoleNote(0, 0).EffectParameter), 2);
  EXPECT_EQ(int(s3m.Patterns[0]->HoleNote(0, 1).Effect), int(eeTempo));
  EXPECT_EQ(int(s3m.Patterns[0]->HoleNote(0, 1).EffectParameter), 50);
  EXPECT_EQ(s3m.ConversionLoss.SlowTempos, 1);
}

TEST(STMPositionJump, WaitsForThePatternEndOrABreak) {
  using TRows = std::vector<std::pair<int32_t, int32_t>>;
  auto join = [](std::initializer_list<TRows> parts) {
    TRows all;
    for (const TRows& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };
  struct TCase {
    const char* Name;
    std::vector<TCommand> Commands;
    TRows Played;
  } const cases[] = {
      {"B02 alone: pattern 0 to its end, then order 2", {{0, 2, 2}}, join({Rows(0, 0, 63), Rows(2, 0, 63)})},
      {"B02 then C00 on row 3: order 2 after row 3", {{0, 2, 2}, {3, 3, 0, 1}}, join({Rows(0, 0, 3), Rows(2, 0, 63)})},
      {"B02 and C05 on one row: order 2 from row 5", {{3, 2, 2}, {3, 3, 5, 1}}, join({Rows(0, 0, 3), Rows(2, 5, 63)})},
      {"the later of two jumps wins", {{1, 2, 2}, {2, 2, 1}, {4, 3, 0, 1}},
       join({Rows(0, 0, 4), Rows(1, 0, 63), Rows(2, 0, 63)})},
      {"B00 on row 0 of order 1: order 1 to its end, then back to the start, where the song ends",
       {{0, 2, 0, 0, 1}}, join({Rows(0, 0, 63), Rows(1, 0, 63)})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEngineTrack song;
    ASSERT_TRUE(LoadModule(song, STMModule(0x10, 21, c.Commands, 3)));
    EXPECT_TRUE(song.PlayBehaviour.GetST2PositionJumpAtPatternEnd());
    EXPECT_EQ(RowsPlayed(song), c.Played);
    // The song walk plays the same rows: one tick of 477 samples each at speed 1.
    EXPECT_NEAR(song.BerechneDauer(-1, ST2Rate), int64_t(c.Played.size()) * 477, 2);
  }
}

}  // namespace

}  // namespace STMTempoTestUnit
