// kavo-test-link: libopenmpt
// MOD reader: the tag table, the 15-sample rule, the size equations, periods and sample loops,
// and every MOD of the corpus against libopenmpt's view of its patterns.

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Formats/FormatChecker.h"
#include "Engine/Formats/MODRecords.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadMODTestUnit {

using namespace kavotest;

namespace {

// A MOD built in memory: header, patterns of 64 rows and sample data of the given byte lengths.
struct TModBuilder {
  std::string Tag = "M.K.";
  int32_t Channels = 4;
  int32_t Patterns = 1;
  int32_t SongLength = 1;
  std::vector<uint8_t> Orders = std::vector<uint8_t>(128, 0);
  std::vector<uint32_t> SampleBytes;  // per slot 1..n
  std::vector<std::pair<uint32_t, uint32_t>> Loops;  // bytes: start, length
  bool Fifteen = false;

  std::vector<uint8_t> Build() const {
    const int32_t slots = Fifteen ? 15 : 31;
    std::vector<uint8_t> f(size_t(Fifteen ? 600 : 1084), 0);
    std::memcpy(f.data(), "test song", 9);
    for (size_t s = 0; s < SampleBytes.size(); ++s) {
      uint8_t* h = &f[20 + s * 30];
      const uint32_t words = SampleBytes[s] / 2;
      h[22] = uint8_t(words >> 8);
      h[23] = uint8_t(words);
      h[25] = 64;
      if (s < Loops.size()) {
        h[26] = uint8_t(Loops[s].first / 2 >> 8);
        h[27] = uint8_t(Loops[s].first / 2);
        h[28] = uint8_t(Loops[s].second / 2 >> 8);
        h[29] = uint8_t(Loops[s].second / 2);
      }
    }
    const size_t orderAt = size_t(20 + slots * 30);
    f[orderAt] = uint8_t(SongLength);
    for (size_t i = 0; i < 128; ++i) f[orderAt + 2 + i] = Orders[i];
    if (!Fifteen) std::memcpy(&f[1080], Tag.data(), 4);
    f.resize(f.size() + size_t(Patterns) * size_t(Channels) * 256, 0);
    for (uint32_t bytes : SampleBytes)
      for (uint32_t i = 0; i < bytes; ++i) f.push_back(uint8_t(i * 7));
    return f;
  }
};

bool Load(TEngineTrack& track, const std::vector<uint8_t>& bytes) {
  TKavoStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.Seek(0);
  return track.LadeMOD(stream);
}

struct TTagRow {
  const char* Tag;
  int32_t Channels;  // 0: refused
};

TEST(LoadMODTest, ChannelCountByTag) {
  constexpr TTagRow rows[] = {
      {"M.K.", 4}, {"M!K!", 4}, {"M&K!", 4}, {"N.T.", 4}, {"OCTA", 8}, {"OKTA", 8}, {"CD81", 8},
      {"WOW!", 8}, {"TDZ3", 3}, {"FLT8", 8}, {"EXO6", 6},  {"6CHN", 6}, {"32CH", 32}, {"12CN", 12},
      {"EX10", 10}, {"0CHN", 0}, {"ABCD", 0},
  };
  for (const TTagRow& row : rows) {
    SCOPED_TRACE(row.Tag);
    TModBuilder b;
    b.Tag = row.Tag;
    b.Channels = row.Channels ? row.Channels : 4;
    TEngineTrack track;
    const bool loaded = Load(track, b.Build());
    EXPECT_EQ(loaded, row.Channels != 0);
    if (loaded) {
      EXPECT_EQ(track.TrackChannelsCount, row.Channels);
      EXPECT_EQ(track.TrackType, ettMOD);
    }
  }
}

TEST(LoadMODTest, SizeRulesAndPatternCount) {
  struct TRow {
    const char* What;
    const char* Tag;
    int32_t HighestOrder;
    int32_t FilePatterns;
    int32_t FileChannels;
    int32_t ExtraBytes;
    int32_t Channels;  // 0: refused
    int32_t PatternCount;
  };
  constexpr TRow rows[] = {
      {"exact 4 channels", "M.K.", 0, 1, 4, 0, 4, 1},
      {"one byte appended", "M.K.", 0, 1, 4, 1, 4, 1},
      {"a pattern's bytes but one appended", "M.K.", 0, 1, 4, 1023, 4, 1},
      {"a whole pattern appended", "M.K.", 1, 2, 4, 1024, 0, 0},
      {"a ripper's 36 bytes behind 3 channels", "TDZ3", 0, 1, 3, 36, 3, 1},
      {"8-channel data behind M.K.", "M.K.", 1, 2, 8, 0, 8, 2},
      {"orders name 70, room for 66", "M.K.", 69, 66, 4, 0, 4, 66},
      {"same tagged M!K!", "M!K!", 69, 66, 4, 0, 0, 0},
      {"orders name 60, room for 66", "M.K.", 59, 66, 4, 0, 0, 0},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    TModBuilder b;
    b.Tag = row.Tag;
    b.Channels = row.FileChannels;
    b.Patterns = row.FilePatterns;
    b.Orders[0] = uint8_t(row.HighestOrder);
    b.SampleBytes = {100};
    std::vector<uint8_t> bytes = b.Build();
    bytes.resize(bytes.size() + size_t(row.ExtraBytes), 0);
    TEngineTrack track;
    const bool loaded = Load(track, bytes);
    EXPECT_EQ(loaded, row.Channels != 0);
    if (loaded) {
      EXPECT_EQ(track.TrackChannelsCount, row.Channels);
      EXPECT_EQ(track.PatternCount, row.PatternCount);
    }
  }
  TEngineTrack track;
  EXPECT_FALSE(Load(track, std::vector<uint8_t>(1083, 0)));
}

TEST(LoadMODTest, FifteenSampleForm) {
  TModBuilder b;
  b.Fifteen = true;
  b.SampleBytes = {64, 32};
  TEngineTrack track;
  const std::vector<uint8_t> bytes = b.Build();
  ASSERT_TRUE(Load(track, bytes));
  EXPECT_EQ(track.TrackChannelsCount, 4);
  EXPECT_EQ(track.SampleCount, 15);
  EXPECT_TRUE(track.AmigaLimits);
  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  ASSERT_TRUE(Load(track, longer));
  EXPECT_EQ(track.PatternCount, 1);
  EXPECT_EQ(track.Samples[2]->Data()[5], uint8_t(5 * 7)) << "the samples start behind the one pattern";
}

// A download cut short within its sample data loads as every tracker plays it: the patterns and the
// samples before are whole, the missing bytes are silence, and the load says so once. Cut within its
// patterns, or with more than a pattern's bytes behind its samples, the file is refused with what is
// wrong; so is a MOD variant this reader does not take.
TEST(LoadMODTest, ACutOffFileLoadsWithSilenceAndAnyOtherDamageIsNamed) {
  TModBuilder b;
  b.SampleBytes = {1000, 1000};
  const std::vector<uint8_t> whole = b.Build();
  ASSERT_EQ(whole.size(), size_t(1084 + 1024 + 2000));
  struct TRow {
    const char* What;
    size_t Size;       // the file cut to this size (or grown with zeros)
    bool Loads;
    const char* Says;  // the notice when it loads, the reason when not
  };
  const TRow rows[] = {
      {"whole", whole.size(), true, ""},
      {"cut within the last sample", whole.size() - 700, true,
       "MOD file cut short: 700 bytes of sample data missing, played as silence"},
      {"cut after the patterns", 1084 + 1024, true,
       "MOD file cut short: 2,000 bytes of sample data missing, played as silence"},
      {"cut within the patterns", 1084 + 1000, false,
       "damaged MOD file: cut short: 24 bytes of pattern data and all its sample data missing"},
      // (A pattern's bytes exactly would be the size of an 8-channel reading, told apart by its cells.)
      {"more than a pattern's bytes more", whole.size() + 1100, false,
       "damaged MOD file: its size does not match its header: 1,100 bytes more than its 1 pattern and 2,000 bytes of "
       "sample data take"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    std::vector<uint8_t> bytes = whole;
    bytes.resize(row.Size, 0);
    TEngineTrack track;
    TKavoStream stream;
    stream.Write(bytes.data(), int32_t(bytes.size()));
    stream.SetGrowOnSeek(false);
    EXPECT_EQ(track.Load(stream), row.Loads) << track.LoadFailure;
    EXPECT_EQ(row.Loads ? track.LoadNotice : track.LoadFailure, row.Says);
    EXPECT_EQ(track.LoadFailureKind, row.Loads ? TEngineLoadFailureKind::None : TEngineLoadFailureKind::BrokenHeader);
    TEngineTrackType type = ettNone;
    std::string tracker, title;
    FormatChecker::CheckModule(stream, type, tracker, title, "");
    EXPECT_EQ(type, row.Loads ? ettMOD : ettNone) << "the detector names what the loader takes";
    if (!row.Loads) continue;
    // Each sample as far as the file goes, then silence to its full length.
    for (size_t slot = 1; slot <= 2; ++slot) {
      ASSERT_TRUE(track.Samples[slot]);
      const TEngineSample& sample = *track.Samples[slot];
      ASSERT_EQ(sample.Length, 1000u);
      const size_t start = 1084 + 1024 + (slot - 1) * 1000;
      const size_t present = std::min<size_t>(1000, row.Size - std::min(row.Size, start));
      for (uint32_t i = 0; i < 1000; ++i) ASSERT_EQ(sample.Data()[i], i < present ? uint8_t(i * 7) : 0) << slot << " " << i;
    }
  }
  for (const char* variant : {"FEST", "FA08", "CD61"}) {
    SCOPED_TRACE(variant);
    TModBuilder unread;
    unread.Tag = variant;
    const std::vector<uint8_t> bytes = unread.Build();
    TEngineTrack track;
    TKavoStream stream;
    stream.Write(bytes.data(), int32_t(bytes.size()));
    EXPECT_FALSE(track.Load(stream));
    EXPECT_EQ(track.LoadFailureKind, TEngineLoadFailureKind::Version);
    EXPECT_EQ(track.LoadFailure.rfind(std::string("MOD file of version \"") + variant + "\"", 0), 0u) << track.LoadFailure;
  }
}

// Real Soundtracker files that miss the exact size equation still load when their structure shows
// the form; arbitrary bytes and text do not, for the loader and the format detector alike.
TEST(LoadMODTest, FifteenSampleFormByStructure) {
  auto answer = [](const std::vector<uint8_t>& bytes) {
    TKavoStream stream;
    if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
    stream.SetGrowOnSeek(false);
    TEngineTrackType type = ettNone;
    std::string tracker, title;
    FormatChecker::CheckModule(stream, type, tracker, title, "");
    return type;
  };
  // Song length 2 over patterns 0 and 1; a C-5 (period 428) of sample 1 in the first cell of both.
  TModBuilder b;
  b.Fifteen = true;
  b.Patterns = 2;
  b.SongLength = 2;
  b.Orders[1] = 1;
  b.SampleBytes = {64, 32};
  const std::vector<uint8_t> base = [&] {
    std::vector<uint8_t> f = b.Build();
    for (size_t at : {size_t(600), size_t(600 + 1024)}) f[at] = 0x01, f[at + 1] = 0xAC, f[at + 2] = 0x10;
    return f;
  }();
  const size_t samples = 600 + 2 * 1024;
  auto edited = [&](auto&& edit) {
    std::vector<uint8_t> f = base;
    edit(f);
    return f;
  };
  struct TRow {
    const char* What;
    std::vector<uint8_t> File;
    int32_t Patterns;  // 0: refused
  };
  const TRow rows[] = {
      {"exact", base, 2},
      {"two trailing bytes", edited([](auto& f) { f.insert(f.end(), {0x1A, 0x1A}); }), 2},
      {"orders past the song length name pattern 40", edited([](auto& f) { f[472 + 5] = 40; }), 2},
      {"the last sample cut off", edited([&](auto& f) { f.resize(samples + 64); }), 2},
      {"no sample data at all", edited([&](auto& f) { f.resize(samples); }), 2},
      {"a pattern's worth of trailing bytes", edited([](auto& f) { f.resize(f.size() + 1024, 0); }), 0},
      {"pattern 1 cut short", edited([&](auto& f) { f.resize(samples - 4); }), 0},
      {"song length 0", edited([](auto& f) { f[470] = 0, f.push_back(0); }), 0},
      {"an order of 128 within the song", edited([](auto& f) { f[473] = 128, f.push_back(0); }), 0},
      {"volume 65", edited([](auto& f) { f[20 + 25] = 65, f.push_back(0); }), 0},
      {"finetune byte 16", edited([](auto& f) { f[20 + 24] = 16, f.push_back(0); }), 0},
      {"a cell naming sample 17", edited([](auto& f) { f[600 + 1024 + 40] = 0x10, f.push_back(0); }), 0},
      {"a period of 1000", edited([](auto& f) { f[600 + 8] = 0x03, f[600 + 9] = 0xE8, f.push_back(0); }), 0},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    TEngineTrack track;
    const bool loaded = Load(track, row.File);
    EXPECT_EQ(loaded, row.Patterns != 0);
    EXPECT_EQ(answer(row.File), loaded ? ettMOD : ettNone);
    if (!loaded) continue;
    EXPECT_EQ(track.PatternCount, row.Patterns);
    EXPECT_EQ(track.Patterns[1]->HoleNote(0, 0).Note, 61);
    EXPECT_EQ(track.Patterns[1]->HoleNote(0, 0).Instrument, 1);
  }

  // Arbitrary bytes and text, as whole files and as the pattern data behind a sound header (sized
  // to hold the two patterns and part of the samples, so that only the cells can tell).
  uint32_t seed = 12345;
  auto noise = [&](size_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) byte = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    return bytes;
  };
  const std::string prose =
      "Soundtracker modules have no tag: only their structure tells them from other files.\r\n";
  auto text = [&](size_t size) {
    std::vector<uint8_t> bytes;
    while (bytes.size() < size) bytes.insert(bytes.end(), prose.begin(), prose.end());
    bytes.resize(size);
    return bytes;
  };
  auto behindHeader = [&](const std::vector<uint8_t>& body) {
    std::vector<uint8_t> f(base.begin(), base.begin() + 600);
    f.insert(f.end(), body.begin(), body.end());
    return f;
  };
  const std::vector<uint8_t> refused[] = {
      noise(700),           noise(5000),           noise(70000),         text(700),
      text(5000),           behindHeader(noise(2048 + 50)), behindHeader(noise(2048 + 1000)),
      behindHeader(text(2048 + 50)),
  };
  for (const std::vector<uint8_t>& file : refused) {
    TEngineTrack track;
    EXPECT_FALSE(Load(track, file)) << &file - refused;
    EXPECT_EQ(answer(file), ettNone) << &file - refused;
  }
}

// StarTrekker's FLT8 stores each 8-channel pattern as two 4-channel halves, and its orders count
// halves: orders 0, 2 play patterns 0 and 1, whose channels 4..7 come from the second halves.
TEST(LoadMODTest, StarTrekkerEightChannels) {
  TModBuilder b;
  b.Tag = "FLT8";
  b.Channels = 8;
  b.Patterns = 2;
  b.SongLength = 2;
  b.Orders[1] = 2;
  b.SampleBytes = {16};
  std::vector<uint8_t> f = b.Build();
  auto put = [&](size_t half, int32_t row, int32_t channel, uint16_t period) {
    uint8_t* cell = &f[1084 + half * 1024 + size_t(row * 4 + channel) * 4];
    cell[0] = uint8_t(period >> 8), cell[1] = uint8_t(period), cell[2] = 0x10;
  };
  put(0, 0, 0, 428);  // pattern 0, row 0, channel 0: C-5
  put(1, 0, 1, 856);  // pattern 0, row 0, channel 5: C-4
  put(2, 3, 2, 214);  // pattern 1, row 3, channel 2: C-6
  put(3, 63, 3, 1712);  // pattern 1, row 63, channel 7: C-3
  TEngineTrack track;
  ASSERT_TRUE(Load(track, f));
  EXPECT_EQ(track.TrackChannelsCount, 8);
  EXPECT_EQ(track.PatternCount, 2);
  EXPECT_EQ(track.PatternOrder.HolePatternOrderWert(0), 0);
  EXPECT_EQ(track.PatternOrder.HolePatternOrderWert(1), 1);
  EXPECT_EQ(track.Patterns[0]->HoleNote(0, 0).Note, 61);
  EXPECT_EQ(track.Patterns[0]->HoleNote(0, 5).Note, 49);
  EXPECT_EQ(track.Patterns[0]->HoleNote(0, 1).Note, 0);
  EXPECT_EQ(track.Patterns[1]->HoleNote(3, 2).Note, 73);
  EXPECT_EQ(track.Patterns[1]->HoleNote(63, 7).Note, 37);
  EXPECT_EQ(track.Patterns[1]->HoleNote(63, 3).Note, 0);
}

// "M.K." names 4 channels, yet Mod's Grave stored 8-channel patterns behind it, found by a size
// that fits them exactly. A 4-channel song followed by bytes as long as its patterns (a packer's
// text) has such a size too; the bytes where the two readings part decide: sound there keeps 4
// channels, pattern cells make 8. The loader and the format detector decide alike.
TEST(LoadMODTest, FourChannelTagWhoseSizeFitsEightChannels) {
  auto detected = [](const std::vector<uint8_t>& bytes) {
    TKavoStream stream;
    stream.Write(bytes.data(), int32_t(bytes.size()));
    stream.SetGrowOnSeek(false);
    TEngineTrackType type = ettNone;
    std::string tracker, title;
    FormatChecker::CheckModule(stream, type, tracker, title, "");
    return tracker;
  };
  auto putC5 = [](std::vector<uint8_t>& f, size_t cellIndex) {
    uint8_t* cell = &f[1084 + cellIndex * 4];
    cell[0] = 0x01, cell[1] = 0xAC, cell[2] = 0x10;  // period 428, sample 1
  };
  std::vector<uint8_t> sine(512);
  for (size_t i = 0; i < sine.size(); ++i) sine[i] = uint8_t(int8_t(std::lround(100 * std::sin(double(i) / 8))));

  // Two 4-channel patterns, the sine as sample 1, then 2048 bytes of greetings.
  TModBuilder b;
  b.Patterns = 2;
  b.SongLength = 2;
  b.Orders[1] = 1;
  b.SampleBytes = {uint32_t(sine.size())};
  std::vector<uint8_t> four = b.Build();
  putC5(four, 64 * 4 + 3);  // pattern 1, row 0, channel 3
  std::copy(sine.begin(), sine.end(), four.end() - std::ptrdiff_t(sine.size()));
  const std::string greetings = "GREETINGS TO ALL OUR FRIENDS ... ";
  for (size_t i = 0; i < 2048; ++i) four.push_back(uint8_t(greetings[i % greetings.size()]));
  TEngineTrack track;
  ASSERT_TRUE(Load(track, four));
  EXPECT_EQ(track.TrackChannelsCount, 4);
  EXPECT_EQ(track.PatternCount, 2);
  EXPECT_EQ(track.Patterns[1]->HoleNote(0, 3).Note, 61);
  ASSERT_TRUE(track.Samples[1]);
  ASSERT_EQ(track.Samples[1]->Length, sine.size());
  EXPECT_TRUE(std::equal(sine.begin(), sine.end(), track.Samples[1]->Data()));
  EXPECT_EQ(detected(four), "Amiga-ProTracker");

  // The same size with two 8-channel patterns, notes in both halves of the file's pattern bytes.
  b.Channels = 8;
  std::vector<uint8_t> eight = b.Build();
  putC5(eight, 32 * 8 + 6);  // pattern 0, row 32, channel 6
  putC5(eight, 64 * 8 + 7);  // pattern 1, row 0, channel 7
  std::copy(sine.begin(), sine.end(), eight.end() - std::ptrdiff_t(sine.size()));
  ASSERT_EQ(eight.size(), four.size());
  ASSERT_TRUE(Load(track, eight));
  EXPECT_EQ(track.TrackChannelsCount, 8);
  EXPECT_EQ(track.PatternCount, 2);
  EXPECT_EQ(track.Patterns[0]->HoleNote(32, 6).Note, 61);
  EXPECT_EQ(track.Patterns[1]->HoleNote(0, 7).Note, 61);
  EXPECT_EQ(detected(eight), "Mod's Gave/Grave Composer");
}

TEST(LoadMODTest, PanningOfChannelGroups) {
  TModBuilder b;
  b.Tag = "6CHN";
  b.Channels = 6;
  TEngineTrack track;
  ASSERT_TRUE(Load(track, b.Build()));
  TEngineTrack fresh;
  fresh.SetTrackChannels(6);
  const uint32_t expected[] = {0, 256, 256, 0, fresh.ChannelSettings[4].Panning, fresh.ChannelSettings[5].Panning};
  for (size_t c = 0; c < 6; ++c) EXPECT_EQ(track.ChannelSettings[c].Panning, expected[c]) << c;
}

TEST(LoadMODTest, PeriodToNote) {
  struct TRow {
    int32_t Period;
    uint8_t Note;
  };
  constexpr TRow rows[] = {{1712, 37}, {1800, 37}, {1700, 38}, {428, 61}, {20, 97}};
  for (const TRow& row : rows) {
    TModBuilder b;
    std::vector<uint8_t> bytes = b.Build();
    bytes[1084] = uint8_t(row.Period >> 8);
    bytes[1085] = uint8_t(row.Period);
    TEngineTrack track;
    ASSERT_TRUE(Load(track, bytes));
    EXPECT_EQ(track.Patterns[0]->HoleNote(0, 0).Note, row.Note) << row.Period;
  }
}

TEST(LoadMODTest, SampleLoops) {
  struct TRow {
    const char* What;
    uint32_t Bytes, LoopStart, LoopLength;
    bool Loop;
    uint32_t Length, LoopEnd;
  };
  constexpr TRow rows[] = {
      {"loop beyond the end", 1000, 2000, 100, false, 1000, 0},
      {"cut to the loop end", 100000, 0, 80000, true, 80000, 80000},
      {"loop longer than the data", 1000, 900, 400, true, 1000, 1000},
      {"two-byte loop is off", 1000, 10, 2, false, 1000, 0},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.What);
    TModBuilder b;
    b.SampleBytes = {row.Bytes};
    b.Loops = {{row.LoopStart, row.LoopLength}};
    TEngineTrack track;
    ASSERT_TRUE(Load(track, b.Build()));
    ASSERT_TRUE(track.Samples[1]);
    const TEngineSample& s = *track.Samples[1];
    EXPECT_EQ(s.Loop, row.Loop);
    EXPECT_EQ(s.Length, row.Length);
    EXPECT_EQ(s.LoopEnd, row.LoopEnd);
    EXPECT_EQ(s.Data()[5], uint8_t(5 * 7));
  }
}

// One cell of pattern 0 of a built file (4 channels): period, sample 1..15, command, parameter.
void PutCell(std::vector<uint8_t>& f, size_t headerSize, int32_t row, int32_t channel, uint16_t period, uint8_t sample,
             uint8_t command, uint8_t parameter) {
  uint8_t* b = &f[headerSize + size_t(row * 16 + channel * 4)];
  b[0] = uint8_t((sample & 0xF0) | (period >> 8));
  b[1] = uint8_t(period);
  b[2] = uint8_t((sample << 4) | command);
  b[3] = parameter;
}

// The cells of pattern 0 as a ProTracker file with the given commands reads them: what a
// Soundtracker file's cells must come out as.
std::vector<TEnginePatternNote> ProTrackerCells(const std::vector<std::array<uint8_t, 2>>& commands) {
  TModBuilder b;
  b.SampleBytes = {64};
  std::vector<uint8_t> f = b.Build();
  for (size_t r = 0; r < commands.size(); ++r) PutCell(f, 1084, int32_t(r), 0, 428, 1, commands[r][0], commands[r][1]);
  TEngineTrack track;
  EXPECT_TRUE(Load(track, f));
  std::vector<TEnginePatternNote> cells;
  for (size_t r = 0; r < commands.size(); ++r) cells.push_back(track.Patterns[0]->HoleNote(int32_t(r), 0));
  return cells;
}

void ExpectCellsAsProTracker(const TEngineTrack& track, const std::vector<std::array<uint8_t, 2>>& commands) {
  const std::vector<TEnginePatternNote> expected = ProTrackerCells(commands);
  for (size_t r = 0; r < commands.size(); ++r) {
    const TEnginePatternNote cell = track.Patterns[0]->HoleNote(int32_t(r), 0);
    EXPECT_EQ(int(cell.Effect), int(expected[r].Effect)) << "row " << r;
    EXPECT_EQ(int(cell.EffectParameter), int(expected[r].EffectParameter)) << "row " << r;
  }
}

// A file only Ultimate Soundtracker writes: 15 samples of at most 9999 bytes, sample 2 looped over
// bytes 8..23 (the field holds 8), and its two commands on channel 0: 137 on a note, then 230, 205
// and 235.
std::vector<uint8_t> UltimateSoundtrackerFile() {
  TModBuilder b;
  b.Fifteen = true;
  b.SampleBytes = {64, 40};
  b.Loops = {{0, 0}, {2 * 8, 16}};
  std::vector<uint8_t> f = b.Build();
  PutCell(f, 600, 0, 0, 428, 1, 1, 0x37);
  PutCell(f, 600, 1, 0, 0, 0, 2, 0x30);
  PutCell(f, 600, 2, 0, 0, 0, 2, 0x05);
  PutCell(f, 600, 3, 0, 0, 0, 2, 0x35);
  return f;
}

// Ultimate Soundtracker (samples of at most 9999 bytes, only its commands 1 and 2): 1xy is the
// arpeggio, 2xy bends up by y or else down by x, the loop start counts bytes and the looped sample
// plays from it, and the byte after the song length is the tempo: its CIA timer runs
// (240 - byte) x 122 ticks of 709379 Hz, BPM = 2.5 x 709379 / ((240 - byte) x 122).
TEST(LoadMODTest, UltimateSoundtrackerRules) {
  std::vector<uint8_t> f = UltimateSoundtrackerFile();
  struct TRow {
    uint8_t TempoByte;
    int32_t BPM;
  };
  constexpr TRow rows[] = {{0, 125}, {120, 125}, {184, 260}, {1, 61}, {119, 120}, {220, 727}, {240, 125}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(int(row.TempoByte));
    f[471] = row.TempoByte;
    TEngineTrack track;
    ASSERT_TRUE(Load(track, f));
    EXPECT_EQ(track.MODSoundtracker, 1);
    EXPECT_EQ(track.RestartPosition, 0);
    EXPECT_EQ(track.InitialBPM, row.BPM);
    EXPECT_GE(track.MaximalBPM, row.BPM);
    ExpectCellsAsProTracker(track, {{0, 0x37}, {2, 0x03}, {1, 0x05}, {1, 0x05}});
    const TEngineSample& looped = *track.Samples[2];
    EXPECT_TRUE(looped.Loop);
    EXPECT_EQ(looped.Length, 16u);
    EXPECT_EQ(looped.LoopStart, 0u);
    EXPECT_EQ(looped.LoopEnd, 16u);
    EXPECT_EQ(looped.Data()[0], uint8_t(8 * 7));
  }
  TEngineTrack track;
  f[471] = 184;
  ASSERT_TRUE(Load(track, f));
  track.SetMixFrequenz(44100);
  track.PlayInit();
  EXPECT_EQ(track.BPM, 260) << "the tempo above 255 is not clamped at play start";
}

// The later Soundtrackers (any other command, or a sample longer than 9999 bytes): ProTracker's
// commands, but a pattern break starts the next pattern at row 0 whatever row it names; a loop
// start counts bytes where only bytes keep the loop inside the sample (and that sample then plays
// from its loop), words otherwise; the byte after the song length is 120 or a restart position.
TEST(LoadMODTest, LaterSoundtrackerRules) {
  TModBuilder b;
  b.Fifteen = true;
  b.SongLength = 2;
  b.SampleBytes = {64, 64};
  b.Loops = {{2 * 20, 40}, {2 * 8, 16}};  // fields 20 and 8: bytes 20..59, words 16..31
  std::vector<uint8_t> f = b.Build();
  PutCell(f, 600, 0, 0, 428, 1, 0xC, 0x20);
  PutCell(f, 600, 1, 0, 0, 0, 1, 0x37);
  PutCell(f, 600, 2, 0, 0, 0, 0xD, 0x07);
  PutCell(f, 600, 3, 0, 0, 0, 0xD, 0x00);
  for (const auto& [byte, restart] : {std::pair<uint8_t, int32_t>{120, 0}, {1, 1}, {2, 0}}) {
    SCOPED_TRACE(int(byte));
    f[471] = byte;
    TEngineTrack track;
    ASSERT_TRUE(Load(track, f));
    EXPECT_EQ(track.MODSoundtracker, 2);
    EXPECT_EQ(track.RestartPosition, restart);
    EXPECT_EQ(track.InitialBPM, 125);
    ExpectCellsAsProTracker(track, {{0xC, 0x20}, {1, 0x37}, {0xD, 0x00}, {0xD, 0x00}});
    const TEngineSample& inBytes = *track.Samples[1];
    EXPECT_EQ(inBytes.Length, 40u);
    EXPECT_EQ(inBytes.LoopEnd, 40u);
    EXPECT_EQ(inBytes.Data()[0], uint8_t(20 * 7));
    const TEngineSample& inWords = *track.Samples[2];
    EXPECT_EQ(inWords.Length, 32u) << "cut at the loop end, as every MOD sample";
    EXPECT_EQ(inWords.LoopStart, 16u);
    EXPECT_EQ(inWords.LoopEnd, 32u);
  }
  // A sample over 9999 bytes alone makes a file a later tracker's: 1xy is a portamento there.
  TModBuilder longer;
  longer.Fifteen = true;
  longer.SampleBytes = {10000};
  std::vector<uint8_t> g = longer.Build();
  PutCell(g, 600, 0, 0, 428, 1, 1, 0x37);
  TEngineTrack track;
  ASSERT_TRUE(Load(track, g));
  EXPECT_EQ(track.MODSoundtracker, 2);
  ExpectCellsAsProTracker(track, {{1, 0x37}});
}

// A Soundtracker song keeps how it plays when saved: the rules were applied as it was read (the
// cells, the loop-only samples, the tempo), so the native song (the chunk form, which this program
// reads back) and a MOD written from it (in Ultimate Soundtracker's own terms) read back the same.
TEST(LoadMODTest, SoundtrackerSongSavedAndReadAgain) {
  std::vector<uint8_t> f = UltimateSoundtrackerFile();
  auto readBack = [](TEngineTrack& song, bool native) {
    TKavoStream out;
    EXPECT_TRUE(native ? song.SpeichereOldQXT(out) : song.SpeichereMOD(out));
    out.Seek(0);
    auto again = std::make_unique<TEngineTrack>();
    EXPECT_TRUE(again->Load(out));
    return again;
  };
  for (const auto& [tempoByte, native] : {std::pair<uint8_t, bool>{184, true}, {184, false}}) {
    SCOPED_TRACE(native ? "native song" : "MOD");
    f[471] = tempoByte;
    TKavoStream in;
    in.Write(f.data(), int32_t(f.size()));
    in.Seek(0);
    TEngineTrack song;
    ASSERT_TRUE(song.Load(in));
    const int32_t duration = song.BerechneDauer(-1, 48000);
    std::vector<TEnginePatternNote> cells;
    for (int32_t r = 0; r < 3; ++r) cells.push_back(song.Patterns[0]->HoleNote(r, 0));
    auto again = readBack(song, native);
    EXPECT_EQ(again->InitialBPM, 260);
    EXPECT_EQ(again->BerechneDauer(-1, 48000), duration);
    for (int32_t r = 0; r < 3; ++r) {
      EXPECT_EQ(int(again->Patterns[0]->HoleNote(r, 0).Effect), int(cells[size_t(r)].Effect)) << "row " << r;
      EXPECT_EQ(int(again->Patterns[0]->HoleNote(r, 0).EffectParameter), int(cells[size_t(r)].EffectParameter)) << "row " << r;
    }
    ASSERT_TRUE(again->Samples[2]);
    const TEngineSample& looped = *again->Samples[2];
    EXPECT_EQ(looped.Length, 16u);
    EXPECT_EQ(looped.LoopStart, 0u);
    EXPECT_EQ(looped.LoopEnd, 16u);
    EXPECT_EQ(looped.Data()[0], uint8_t(8 * 7));
  }
}

// A small ProTracker song written as a MOD reads back with the same cells. A song read from the
// tagless 15-sample form keeps it only where the reader's Soundtracker rules give its cells back
// (Ultimate Soundtracker's terms for a song of portamentos it can hold), else it takes the
// 31-sample form; a song read from a tagged file keeps the tagged form, which every player reads.
// The cell is the one a tagged file holds, placed in each song as an edit would place it.
TEST(LoadMODTest, SmallSongWrittenInTheFormThatReadsBack) {
  struct TRow {
    uint8_t Command, Parameter;
    size_t HeaderSize;
  };
  constexpr TRow rows[] = {
      {0xC, 0x20, 600},   // a later tracker's file
      {0, 0x37, 600},     // the arpeggio: a later tracker's
      {1, 0x05, 600},     // Ultimate Soundtracker's 205
      {2, 0x05, 600},     // its 250
      {1, 0x20, 1084},    // a slide its bends cannot hold
      {0xD, 0x07, 1084},  // a break to row 7: the later trackers go to row 0
      {0xD, 0x00, 600},
  };
  for (const TRow& row : rows)
    for (const bool fifteen : {true, false}) {
      SCOPED_TRACE(std::to_string(row.Command) + " " + std::to_string(row.Parameter) +
                   (fifteen ? " from the 15-sample form" : " from M.K."));
      TModBuilder tagged;
      tagged.SampleBytes = {64, 64};
      std::vector<uint8_t> withCell = tagged.Build();
      PutCell(withCell, 1084, 0, 0, 428, 1, row.Command, row.Parameter);
      TEngineTrack protracker;
      ASSERT_TRUE(Load(protracker, withCell));
      const TEnginePatternNote before = protracker.Patterns[0]->HoleNote(0, 0);

      TModBuilder b = tagged;
      b.Fifteen = fifteen;
      TEngineTrack track;
      ASSERT_TRUE(Load(track, b.Build()));
      track.Patterns[0]->SetzeNote(0, 0, before);
      TKavoStream out;
      ASSERT_TRUE(track.SpeichereMOD(out));
      EXPECT_EQ(out.Size(), int64_t((fifteen ? row.HeaderSize : 1084) + 1024 + 128));
      TEngineTrack back;
      out.Seek(0);
      ASSERT_TRUE(back.LadeMOD(out));
      const TEnginePatternNote after = back.Patterns[0]->HoleNote(0, 0);
      EXPECT_EQ(int(after.Note), int(before.Note));
      EXPECT_EQ(int(after.Effect), int(before.Effect));
      EXPECT_EQ(int(after.EffectParameter), int(before.EffectParameter));
      EXPECT_EQ(back.InitialBPM, 125);
    }
}

// The shared Soundtracker songs: which tracker made them, and what that changes.
TEST(LoadMODTest, SoundtrackerSongsOfTheCorpus) {
  KAVO_REQUIRE_CORPUS();
  struct TRow {
    const char* File;
    int32_t Tracker, BPM;
    int32_t LoopedSample;
    uint32_t LoopedLength;  // the loop alone: the bytes before it never sound
  };
  constexpr TRow rows[] = {
      {"dragonf.mod", 1, 260, 0, 0},           // tempo byte 184, no commands
      {"lepeltheme.mod", 1, 125, 2, 4970},     // 1xy arpeggios, loop at byte 3326
      {"oxygene2.mod", 2, 125, 3, 6490},       // B, C, D, E, F commands; loop at byte 424
      {"Crepequs.mod", 2, 125, 7, 8742},       // samples up to 20892 bytes; loop at byte 1008
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.File);
    TEngineTrack track;
    ASSERT_TRUE(Load(track, ReadFileBytes(CorpusDir() / "tracker-songs" / row.File)));
    EXPECT_EQ(track.MODSoundtracker, row.Tracker);
    EXPECT_EQ(track.InitialBPM, row.BPM);
    EXPECT_EQ(track.RestartPosition, 0);
    if (row.LoopedSample == 0) continue;
    const TEngineSample& sample = *track.Samples[size_t(row.LoopedSample)];
    EXPECT_TRUE(sample.Loop);
    EXPECT_EQ(sample.LoopStart, 0u);
    EXPECT_EQ(sample.Length, row.LoopedLength);
  }
}

// Files read differently from libopenmpt, and the patterns that are compared all the same.
struct TMODDifference {
  const char* File;
  int32_t ComparedPatterns;
  const char* Why;
};
constexpr TMODDifference MODKnownDifferences[] = {
    {"Gidion_Graveland.mod", 3,
     "the patterns no order plays hold bytes whose upper bits the cell layout reads as sample numbers "
     "above 31; libopenmpt keeps bit 4 of them only"},
};

// Real files that miss the exact size equations: a ripper's 36 bytes behind TDZ3.MOD and the FLT8
// Gidion_Graveland.mod (22 halves: 11 patterns); Soundtracker songs with orders left over past the
// song length (dragonf.mod: they name pattern 63, the file holds 16), two trailing bytes
// (oxygene2.mod) and the 7100 bytes of their last sample missing (sll7.mod).
TEST(LoadMODTest, CorpusFilesOutsideTheExactSizeRules) {
  KAVO_REQUIRE_CORPUS();
  struct TRow {
    const char* File;
    int32_t Channels, Patterns, Samples;
  };
  constexpr TRow rows[] = {
      {"tracker/TDZ3.MOD", 3, 1, 31},           {"tracker-songs/Gidion_Graveland.mod", 8, 11, 31},
      {"tracker-songs/dragonf.mod", 4, 16, 15}, {"tracker-songs/oxygene2.mod", 4, 17, 15},
      {"tracker-songs/sll7.mod", 4, 9, 15},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.File);
    TEngineTrack track;
    ASSERT_TRUE(Load(track, ReadFileBytes(CorpusDir() / row.File)));
    EXPECT_EQ(track.TrackChannelsCount, row.Channels);
    EXPECT_EQ(track.PatternCount, row.Patterns);
    EXPECT_EQ(track.SampleCount, row.Samples);
  }
}

// Every MOD of the corpus: the same patterns, notes and instruments as libopenmpt reads.
TEST(LoadMODTest, CorpusAgreesWithLibopenmpt) {
  KAVO_REQUIRE_CORPUS();
  const std::vector<std::filesystem::path> files = CorpusFilesOfType({"tracker", "tracker-songs"}, {".mod"});
  ASSERT_FALSE(files.empty());
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    TEngineTrack track;
    // Tags of other trackers (FEST, CD61, FA0x, the Soundtracker 2.x "MTN"/"IT10" forms) are not
    // this reader's forms.
    const bool known =
        bytes.size() >= 1084 && MODRecords::MatchMODTag(std::span(bytes).subspan(1080, 4)).Channels > 0;
    const std::string name = path.filename().string();
    const auto differs = std::find_if(std::begin(MODKnownDifferences), std::end(MODKnownDifferences),
                                      [&](const TMODDifference& d) { return name == d.File; });
    const bool loaded = Load(track, bytes);
    int32_t compared = track.PatternCount;
    if (differs != std::end(MODKnownDifferences)) {
      if (differs->ComparedPatterns == 0) continue;
      ASSERT_TRUE(loaded);
      compared = differs->ComparedPatterns;
    }
    if (!loaded) {
      EXPECT_FALSE(known) << "a tagged MOD was refused";
      continue;
    }
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(openmpt_module_get_num_channels(mod), track.TrackChannelsCount);
    const int32_t patterns = std::min(openmpt_module_get_num_patterns(mod), compared);
    int32_t mismatches = 0;
    for (int32_t p = 0; p < patterns; ++p) {
      ASSERT_EQ(openmpt_module_get_pattern_num_rows(mod, p), track.Patterns[size_t(p)]->Rows);
      for (int32_t r = 0; r < 64; ++r)
        for (int32_t c = 0; c < track.TrackChannelsCount; ++c) {
          const TEnginePatternNote cell = track.Patterns[size_t(p)]->HoleNote(r, c);
          const int note = openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_NOTE);
          const int ins =
              openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_INSTRUMENT);
          if ((note != cell.Note || ins != cell.Instrument) && mismatches++ < 5)
            ADD_FAILURE() << "pattern " << p << " row " << r << " channel " << c << ": note " << int(cell.Note)
                          << " vs " << note << ", instrument " << int(cell.Instrument) << " vs " << ins;
        }
    }
    EXPECT_EQ(mismatches, 0);
    for (int32_t s = 1; s <= 31; ++s) {
      if (!track.Samples[size_t(s)]) continue;
      EXPECT_LE(track.Samples[size_t(s)]->Length, bytes.size());
    }
    openmpt_module_destroy(mod);
  }
}

}  // namespace

}  // namespace loadMODTestUnit
