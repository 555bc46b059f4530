// kavo-test-link: libopenmpt
// The song duration walker: the worked timings of songs built in memory (tick length, jumps back,
// pattern loops and delays, tempo slides, rows-per-beat tempo, seeking), and the durations of the
// real songs of the corpus against libopenmpt's.

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "AdplayRender.h"
#include "KavoUtils/KavoStream.h"
#include "SongRoundTrip.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackDurationTestUnit {

namespace {

struct TCellAt {
  int32_t Pattern, Row, Channel;
  uint16_t Effect, Parameter;
};

struct TSongShape {
  TEngineTrackType Type = ettXM;
  int32_t Patterns = 1;
  int32_t Rows = 64;
  std::vector<uint16_t> Orders{0};
  int32_t Speed = 6;
  int32_t BPM = 125;
  std::vector<TCellAt> Cells;
};

std::unique_ptr<TEngineTrack> BuildSong(const TSongShape& shape) {
  auto song = std::make_unique<TEngineTrack>();
  song->SetTrackChannels(4);
  song->TrackType = shape.Type;
  for (int32_t p = 0; p < shape.Patterns; ++p) {
    song->Patterns[size_t(p)] = std::make_unique<TEnginePattern>(p, nullptr);
    song->Patterns[size_t(p)]->Vergroessern(shape.Rows, 4);
  }
  for (size_t i = 0; i < shape.Orders.size(); ++i) song->PatternOrder.SetzePatternOrderWert(uint16_t(i), shape.Orders[i]);
  for (const TCellAt& at : shape.Cells) {
    TEnginePatternNote cell = EmptyPatternNote;
    cell.Effect = at.Effect;
    cell.EffectParameter = at.Parameter;
    song->Patterns[size_t(at.Pattern)]->SetzeNote(at.Row, at.Channel, cell);
  }
  song->AktualisiereTrackLaenge();
  song->InitialSpeed = shape.Speed;
  song->InitialBPM = shape.BPM;
  song->MinimalBPM = 1;
  song->MaximalBPM = 65535;
  return song;
}

// Durations in milliseconds of songs whose timing is worked out by hand.
struct TDurationCase {
  const char* Name;
  TSongShape Shape;
  int64_t Rate;
  int32_t Expected;
};

TEST(BerechneDauer, WorkedTimings) {
  const int32_t tick125 = 20;  // ms per tick at 125 BPM
  const TDurationCase cases[] = {
      {"one XM pattern, speed 6, 125 BPM, in seconds", {}, 1, 7},
      {"the same in milliseconds", {}, 1000, 7680},
      {"orders 0, 1 and a jump back: the song ends on coming back to order 0",
       {.Patterns = 2, .Orders = {0, 1}, .Cells = {{1, 63, 0, eePatternJump, 0}}},
       1000,
       2 * 64 * 6 * tick125},
      {"a jump back to order 1 plays order 1 once more, then ends on order 2",
       {.Patterns = 3, .Orders = {0, 1, 2}, .Cells = {{2, 63, 0, eePatternJump, 1}}},
       1000,
       3 * 64 * 6 * tick125},
      {"E60/E6F over 8 rows: 15 repeats; the walk ends when a row is met a ninth time",
       {.Rows = 8, .Cells = {{0, 0, 1, eeExtendedMOD, 0x60}, {0, 7, 1, eeExtendedMOD, 0x6F}}},
       1000,
       8 * 8 * 6 * tick125},
      {"E60/E63 plays rows 0..3 three more times",
       {.Patterns = 1, .Cells = {{0, 0, 1, eeExtendedMOD, 0x60}, {0, 3, 1, eeExtendedMOD, 0x63}}},
       1000,
       (64 + 3 * 4) * 6 * tick125},
      {"EE2 plays its row three times",
       {.Patterns = 1, .Cells = {{0, 5, 0, eeExtendedMOD, 0xE2}}},
       1000,
       (64 + 2) * 6 * tick125},
      {"a break on the last order's row 31 ends the song after that row",
       {.Patterns = 1, .Cells = {{0, 31, 0, eePatternBreak, 0}}},
       1000,
       32 * 6 * tick125},
      {"speed 3 set on row 0", {.Cells = {{0, 0, 2, eeSpeed, 3}}}, 1000, 64 * 3 * tick125},
      {"S3M speed 0x83 counts as 3",
       {.Type = ettS3M, .Cells = {{0, 0, 2, eeSpeed, 0x83}}},
       1000,
       64 * 3 * tick125},
      {"S3M pattern delay SE0 is ignored",
       {.Type = ettS3M, .Cells = {{0, 0, 2, eeExtendedS3M, 0xE0}}},
       1000,
       64 * 6 * tick125},
      {"fine pattern delay S63 adds three ticks to its row",
       {.Type = ettIT, .Cells = {{0, 0, 2, eeExtendedS3M, 0x63}}},
       1000,
       (64 * 6 + 3) * tick125},
  };
  for (const TDurationCase& c : cases) {
    auto song = BuildSong(c.Shape);
    EXPECT_EQ(song->BerechneDauer(-1, c.Rate), c.Expected) << c.Name;
  }
}

// Fxx parts speed and tempo at the song's split, as the player reads it: F20 is tempo 32 in an XM
// or a MOD, speed 32 in a song that keeps Impulse Tracker's split (an XM converted from an IT). The
// walker parted them by the module type, so an XM's native file (split at 31) lasted 100 s less
// than it played ("JUHO - Ihana paiva.xm"), and an IT's XM more.
TEST(BerechneDauer, SpeedAndTempoPartWhereThePlayerPartsThem) {
  for (const TEngineTrackType type : {ettMOD, ettXM, ettQXT})
    for (const bool splitAtThirtyTwo : {false, true}) {
      auto song = BuildSong({.Type = type, .Cells = {{0, 0, 0, eeSpeedTempo, 0x20}}});
      song->PlayBehaviour.SetTempoSplitAtThirtyTwo(splitAtThirtyTwo);
      // 64 rows of 32 ticks at 125 BPM, or of 6 ticks at 32 BPM.
      EXPECT_EQ(song->BerechneDauer(-1, 1000), splitAtThirtyTwo ? 64 * 32 * 20 : 64 * 6 * 2500 / 32)
          << int(type) << (splitAtThirtyTwo ? " split at 32" : " split at 31");
    }
}

// 256 rows at speed 31 and 32 BPM: 7936 ticks of 2.5 / 32 s make 620 s exactly, whatever the mix
// rate (44100 Hz would round each tick down to 3445 samples and lose most of a second).
TEST(BerechneDauer, SlowestClassicTempoIsExactAtAnyMixRate) {
  for (const int32_t mixRate : {0, 44100, 48000}) {
    auto song = BuildSong({.Rows = 256, .Speed = 31, .BPM = 32});
    song->MixFrequency = mixRate;
    EXPECT_EQ(song->BerechneDauer(-1, 1), 620) << mixRate;
    EXPECT_EQ(song->BerechneDauer(-1, 1000), 620000) << mixRate;
  }
}

// Tempo slides: 0x0y stops at 32 and 0x1y at 255 outside the MT2 and native types. One row of six
// ticks slides on five of them; the tempo is read by seeking to the row's last tick.
TEST(BerechneDauer, TempoSlideLimits) {
  struct TCase {
    TEngineTrackType Type;
    int32_t BPM;
    uint16_t Parameter;
    int32_t EndBPM;
  } cases[] = {{ettIT, 40, 0x0F, 32}, {ettIT, 250, 0x1F, 255}, {ettQXT, 40, 0x0F, 1}, {ettQXT, 250, 0x1F, 325},
               {ettXM, 100, 0x12, 110}, {ettS3M, 100, 0x03, 85}};
  for (const auto& c : cases) {
    auto song = BuildSong({.Type = c.Type, .Rows = 1, .BPM = c.BPM, .Cells = {{0, 0, 0, eeTempo, c.Parameter}}});
    const int32_t total = song->BerechneDauer(-1, 1000000);
    song->SetPosition(total - 1, 1000000);
    EXPECT_EQ(song->BPM, c.EndBPM) << int(c.Type) << " " << c.Parameter;
    EXPECT_EQ(song->TickCounter, 5);
  }
}

// A native song with 4 rows per beat, 6 ticks per row and 120 BPM: each tick lasts
// 60 / (120 × 4 × 6) s, so one 64-row pattern lasts 8 s.
TEST(BerechneDauer, RowsPerBeatTempo) {
  auto song = BuildSong({.Type = ettQXT, .Speed = 6, .BPM = 120, .Cells = {}});
  song->InitialTempoRowsPerBeat = 4;
  // Each tick's length is truncated to 32 fraction bits of a second before it is scaled.
  EXPECT_NEAR(song->BerechneDauer(-1, 1000), 8000, 1);
  // Without rows per beat the classic tick lasts 2.5 s / 120, also where the mix rate would not
  // hold it in whole samples: 384 ticks make 8 s.
  song->InitialTempoRowsPerBeat = 0;
  song->MixFrequency = 44100;
  // 1000 × 2.5 / 120 ms is cut to 32 fraction bits; 918.75 samples a tick are held exactly.
  EXPECT_NEAR(song->BerechneDauer(-1, 1000), 8000, 1);
  EXPECT_EQ(song->BerechneDauer(-1, 44100), 8 * 44100);
}

// Rows of many ticks (a chip song's stream is laid out at thousands of ticks a row; a row repeat
// and fine delays in every channel multiply a row's ticks) are walked whole and to the tick, also
// where a seek lands inside one.
TEST(BerechneDauer, LongRowsAreWalkedWholeAndToTheTick) {
  // Two native patterns of 256 rows at speed 65535, 20 ms a tick: 33.5 million ticks.
  auto stream = BuildSong({.Type = ettQXT, .Patterns = 2, .Rows = 256, .Orders = {0, 1}, .Speed = 65535});
  EXPECT_EQ(stream->BerechneDauer(-1, 1000), 2 * 256 * 65535 * 20);
  EXPECT_EQ(stream->WalkCut, "");
  // 20,010 ms into order 1: its tick 1000 plays then.
  stream->SetPosition(int64_t{256} * 65535 * 20 + 20010, 1000);
  EXPECT_EQ(stream->CurrentOrder, 1);
  EXPECT_EQ(stream->CurrentRow, 0);
  EXPECT_EQ(stream->TickCounter, 1000);

  // An IT row at speed 255 played 16 times (SEF) with three fine delays of 15 ticks (S6F).
  auto repeats = BuildSong({.Type = ettIT,
                            .Speed = 255,
                            .Cells = {{0, 0, 0, eeExtendedS3M, 0xEF},
                                      {0, 0, 1, eeExtendedS3M, 0x6F},
                                      {0, 0, 2, eeExtendedS3M, 0x6F},
                                      {0, 0, 3, eeExtendedS3M, 0x6F}}});
  EXPECT_EQ(repeats->BerechneDauer(-1, 1000), (16 * (255 + 45) + 63 * 255) * 20);
  // 1 s into the song: tick 50 of the repeated row.
  repeats->SetPosition(1000, 1000);
  EXPECT_EQ(repeats->CurrentRow, 0);
  EXPECT_EQ(repeats->TickCounter, 49);
}

// A tempo slide acts on every tick after a row's first, so its rows are walked tick by tick: with
// such a row everywhere and a speed far beyond what a tracker plays, the walk spends its budget of
// ticks, ends there and says where; the next walk of a song that ends starts clean.
TEST(BerechneDauer, TickBudgetEndsTheWalkAndSaysWhere) {
  std::vector<TCellAt> slides;
  for (int32_t pattern = 0; pattern < 2; ++pattern)
    for (int32_t row = 0; row < 256; ++row) slides.push_back({pattern, row, 0, eeTempo, 0x10});
  auto song = BuildSong({.Type = ettQXT, .Patterns = 2, .Rows = 256, .Orders = {0, 1}, .Speed = 65535, .Cells = slides});
  EXPECT_EQ(song->BerechneDauer(-1, 1000), 16777216 * 20);
  EXPECT_EQ(song->WalkCut, "the song's walk stopped at order 1, row 0 after 16,777,216 ticks");
  song->InitialSpeed = 6;
  EXPECT_EQ(song->BerechneDauer(-1, 1000), 2 * 256 * 6 * 20);
  EXPECT_EQ(song->WalkCut, "");
}

// Seeking to 5 s leaves the song at the row that plays then, with the elapsed time written.
TEST(BerechneDauer, SeekWritesThePosition) {
  auto song = BuildSong({.Patterns = 2, .Orders = {0, 1}, .Cells = {{0, 0, 0, eeSpeed, 3}, {1, 0, 0, eeTempo, 250}}});
  // Order 0: 64 rows × 3 ticks × 20 ms = 3.84 s; then 10 ms ticks at 250 BPM: 1.16 s more is
  // 116 ticks, row 38 tick 2 of order 1.
  const int32_t reached = song->SetPosition(5000, 1000);
  EXPECT_EQ(reached, 5000);
  EXPECT_EQ(song->CurrentOrder, 1);
  EXPECT_EQ(song->CurrentPattern, 1);
  EXPECT_EQ(song->CurrentRow, 38);
  EXPECT_EQ(song->TickCounter, 1);
  EXPECT_EQ(song->BPM, 250);
  EXPECT_EQ(song->Speed, 3);
  EXPECT_EQ(song->PlayTime >> 32, 5);
  // A target beyond the end writes nothing and answers the length.
  auto whole = BuildSong({});
  whole->CurrentRow = 17;
  EXPECT_EQ(whole->SetPosition(100000, 1000), 7680);
  EXPECT_EQ(whole->CurrentRow, 17);
}

// The song commands of the volume column (speed, tempo with its slides, break, jump) move the walk
// as they move the playback engine: the walk's length is the rendered song's, to the sample. The
// tempos here last whole samples at 48 kHz (120000 / BPM), so the mixer's ticks keep no fraction.
TEST(BerechneDauer, VolumeColumnSongCommandsLastAsTheyPlay) {
  struct TVolumeAt {
    int32_t Pattern, Row, Channel;
    uint16_t Command;
    uint8_t Value;
  };
  struct TCase {
    const char* Name;
    std::vector<TVolumeAt> Cells;
    int32_t Seconds;  // the length, whole
  };
  const TCase cases[] = {
      // 10 rows of 6 ticks at 125 BPM, 10 of 4, then at 200 BPM, a slide of 10 down each tick
      // after the first of its row (50 -> 20), and 120 BPM from row 40 on; then pattern 1.
      {"speed and tempo",
       {{0, 10, 0, evcSpeed, 4}, {0, 20, 1, evcTempo, 200}, {0, 25, 1, evcTempo, 50}, {0, 26, 2, evcTempo, 0x0A},
        {0, 40, 3, evcTempo, 120}},
       16},  // 1.2 + 0.8 + 0.25 + 0.2 + 0.32 + 6.5 + 2 s, and pattern 1's 5.33 s
      // A break to row 60 of the next order on row 8, then a jump from order 1's row 62 back to
      // order 0, which ends the song.
      {"break and jump", {{0, 8, 0, evcPatternBreak, 60}, {1, 62, 1, evcPatternJump, 0}}, 1},  // 12 rows of 0.12 s
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto song = BuildSong({.Type = ettQXT, .Patterns = 2, .Orders = {0, 1}, .Cells = {}});
    for (const TVolumeAt& at : c.Cells) {
      TEnginePatternNote cell = EmptyPatternNote;
      cell.VolumeCommand = at.Command;
      cell.Volume = at.Value;
      song->Patterns[size_t(at.Pattern)]->SetzeNote(at.Row, at.Channel, cell);
    }
    constexpr int32_t Rate = 48000;
    song->MixFrequency = Rate;
    const int64_t walked = song->BerechneDauer(-1, Rate);
    const auto played = int64_t(adplayrender::RenderSong(*song, Rate, 60 * Rate).size());
    EXPECT_EQ(played, walked);
    EXPECT_EQ(walked / Rate, c.Seconds);
  }
}

TEST(BerechneDauer, RateZeroAndEmptySongs) {
  auto song = BuildSong({});
  EXPECT_EQ(song->BerechneDauer(-1, 0), 0);
  auto empty = BuildSong({.Orders = {}, .Cells = {}});
  EXPECT_EQ(empty->BerechneDauer(-1, 1000), 0);
}

// Songs of the corpus: our duration against libopenmpt's at 48 kHz, to within one tick plus what
// libopenmpt loses by cutting every tick to whole samples (less than one sample a tick; a classic
// tick is at least 2.5 s / 255 long, so the song has at most ours / 470 ticks). Songs that one of the two reads differently are listed with the
// reason, and so are the songs that one of the two readers refuses; any other song either refuses
// fails the test, and a listed song that both read must leave its list.
struct TCorpusException {
  const char* File;
  const char* Reason;
};
// Every song of the corpus agrees at present.
constexpr std::array<TCorpusException, 0> CorpusExceptions{};

constexpr TCorpusException NotReadByBoth[] = {
    {"essai_18.mod", "tag \"FA08\" (Digital Tracker) is not a channel-count tag of our MOD reader; libopenmpt reads it"},
    {"FROZEN.DMF", "neither reader knows its format: 42 zero bytes where a DMF has its \"DDMF\" header"},
};

TEST(BerechneDauer, CorpusAgainstLibopenmpt) {
  KAVO_REQUIRE_CORPUS();
  int32_t compared = 0;
  for (const auto& path : kavotest::CorpusFiles("tracker-songs")) {
    const std::string name = path.filename().string();
    const auto bytes = kavotest::ReadFileBytes(path);
    TKavoStream stream;
    stream.Write(bytes.data(), int32_t(bytes.size()));
    TEngineTrack song;
    auto mod = kavotest::OpenWithOpenMPT(bytes);
    const bool read = song.Load(stream);
    const bool listed = std::any_of(std::begin(NotReadByBoth), std::end(NotReadByBoth),
                                    [&](const TCorpusException& e) { return name == e.File; });
    EXPECT_EQ(read && mod != nullptr, !listed)
        << name << (read ? " read" : " refused") << " by our readers, " << (mod ? "read" : "refused") << " by libopenmpt";
    if (!read || !mod) continue;
    const double theirs = openmpt_module_get_duration_seconds(mod.get()) * 48000.0;
    const int32_t ours = song.BerechneDauer(-1, 48000);
    const bool excepted = std::any_of(std::begin(CorpusExceptions), std::end(CorpusExceptions),
                                      [&](const TCorpusException& e) { return name == e.File; });
    if (excepted) {
      EXPECT_GT(std::fabs(ours - theirs), 48000 * 2.5 / 32) << name << " agrees now: take it off the list";
      continue;
    }
    const double truncation = ours / (48000 * 2.5 / 255);
    // The longest tick: 2.5 s at the slowest classic tempo of 32 BPM.
    EXPECT_NEAR(ours, theirs, 48000 * 2.5 / 32 + truncation) << name;
    // And to within one tick at the song's closing tempo.
    song.SetPosition(ours - 1, 48000);
    EXPECT_NEAR(ours, theirs, 48000 * 2.5 / song.BPM + 1 + truncation) << name;
    ++compared;
  }
  EXPECT_GE(compared, 16);
}

}  // namespace

}  // namespace engineTrackDurationTestUnit
