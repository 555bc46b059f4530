// kavo-test-link: libopenmpt
// MOD reader: the tag table, the 15-sample rule, the size equations, periods and sample loops,
// and every MOD of the corpus against libopenmpt's view of its patterns.

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EnginePattern.h"
#include "EngineSample.h"
#include "EngineTrack.h"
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
      {"one byte appended", "M.K.", 0, 1, 4, 1, 0, 0},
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
  EXPECT_FALSE(Load(track, longer));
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

// Files where the size rules read differently from libopenmpt: TDZ3.MOD and Gidion_Graveland.mod
// carry trailing bytes after their samples (refused by the exact size equation);
// ponylips.mod holds 18 four-channel patterns, whose size fits 9 patterns of 8 channels.
constexpr const char* MODKnownDifferences[] = {"TDZ3.MOD", "Gidion_Graveland.mod", "ponylips.mod"};

// Every MOD of the corpus: the same patterns, notes and instruments as libopenmpt reads.
TEST(LoadMODTest, CorpusAgreesWithLibopenmpt) {
  KAVO_REQUIRE_CORPUS();
  const std::vector<std::filesystem::path> files = CorpusFilesOfType({"tracker", "tracker-songs"}, {".mod"});
  ASSERT_FALSE(files.empty());
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    TEngineTrack track;
    // Tags of other trackers (FEST, CD61, FA08, the Soundtracker 2.x "MTN"/"IT10" forms) and
    // 15-sample files with trailing bytes are not this reader's forms.
    const bool known = bytes.size() >= 1084 && MODTagKnown(&bytes[1080]);
    const std::string name = path.filename().string();
    const bool differs = std::any_of(std::begin(MODKnownDifferences), std::end(MODKnownDifferences),
                                     [&](const char* n) { return name == n; });
    const bool loaded = Load(track, bytes);
    if (differs) continue;
    if (!loaded) {
      EXPECT_FALSE(known) << "a tagged MOD was refused";
      continue;
    }
    openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(openmpt_module_get_num_channels(mod), track.TrackChannelsCount);
    const int32_t patterns = std::min(openmpt_module_get_num_patterns(mod), track.PatternCount);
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
