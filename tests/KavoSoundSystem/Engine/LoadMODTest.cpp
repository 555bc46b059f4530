// kavo-test-link: libopenmpt
// MOD reader: the tag table, the 15-sample rule, the size equations, periods and sample loops,
// and every MOD of the corpus against libopenmpt's view of its patterns.

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EnginePattern.h"
#include "EngineSample.h"
#include "EngineTrack.h"
#include "FormatChecker.h"
#include "KavoStream.h"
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

bool MODTagKnown(const uint8_t* t) {
  for (const char* tag : {"M.K.", "M!K!", "M&K!", "N.T.", "OCTA", "OKTA", "CD81", "WOW!"})
    if (std::memcmp(t, tag, 4) == 0) return true;
  for (const char* prefix : {"TDZ", "FLT", "EXO"})
    if (std::memcmp(t, prefix, 3) == 0) return true;
  return std::memcmp(t + 1, "CHN", 3) == 0 || std::memcmp(t + 2, "CH", 2) == 0;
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
    const bool known = bytes.size() >= 1084 && MODTagKnown(&bytes[1080]);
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
