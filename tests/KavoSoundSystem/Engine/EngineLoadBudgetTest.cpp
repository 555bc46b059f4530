// The load budget and the hostile files it guards against: the budget's own accounting, a refusal
// through the load dispatcher (message, empty song, archive members), files that claim the
// largest counts their formats can state (crafted, and corpus files with their count fields set
// to the largest values) loading or refused within 64 MB as the counting allocator sees it, an
// archive member held as a file is (within 64 MB resident where a pointer lies far beyond it), the
// channel-mode bytes of Oktalyzer files, and every real file of the corpus loading unrefused.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "../../../bench/KavoHostileFiles.h"
#include "Engine/EngineLoadBudget.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Mixer/EngineResampling.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoZIP.h"
#include "PeakAllocation.h"  // defines the counting operator new and delete of this test
#include "TestSupport.h"

namespace {

using kavohostile::Bytes;

constexpr int64_t PeakLimit = 64 << 20;

bool LoadBytes(TEngineTrack& song, const Bytes& bytes) {
  TKavoStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.Seek(0);
  return song.Load(stream);
}

// The most bytes held at once from operator new while the song loads, beyond what was held before.
int64_t PeakOfLoad(TEngineTrack& song, const Bytes& bytes, bool& loaded) {
  return kavotest::PeakBytesOf([&] { loaded = LoadBytes(song, bytes); });
}

TEST(EngineLoadBudgetTest, ChargesNetBytesAndRefusesPastTheLimit) {
  const int64_t floor = TEngineLoadBudget::LimitFor(0);
  EXPECT_GT(TEngineLoadBudget::LimitFor(1000), floor);
  EXPECT_EQ(TEngineLoadBudget::LimitFor(-5), floor);
  EXPECT_GT(TEngineLoadBudget::LimitFor(int64_t(1) << 62), floor);  // no overflow

  TEngineLoadCharge outside;
  outside.Set(int64_t(1) << 40);  // no load running: nothing is refused
  EXPECT_EQ(TEngineLoadBudget::Current(), nullptr);
  {
    TEngineLoadBudget budget(1024);
    const int64_t limit = budget.Limit();
    TEngineLoadCharge a, b;
    a.Set(limit - 100);
    EXPECT_EQ(budget.Used(), limit - 100);
    EXPECT_THROW(b.Set(101), EEngineLoadBudgetExceeded);
    EXPECT_EQ(b.Bytes(), 0);  // a refused size is not recorded
    b.Set(100);
    a.Set(limit - 200);  // shrinking gives bytes back
    EXPECT_EQ(budget.Used(), limit - 100);
    {
      TEngineLoadBudget member(0);  // an archive member's own budget while it loads
      EXPECT_EQ(TEngineLoadBudget::Current(), &member);
      TEngineLoadCharge c;
      c.Set(1000);
      EXPECT_EQ(member.Used(), 1000);
    }
    EXPECT_EQ(TEngineLoadBudget::Current(), &budget);
    EXPECT_EQ(budget.Used(), limit - 100);
    outside.Set(0);  // memory from before the load that the load frees counts in its favour
    EXPECT_EQ(budget.Used(), limit - 100 - (int64_t(1) << 40));
  }
  EXPECT_EQ(TEngineLoadBudget::Current(), nullptr);
}

TEST(EngineLoadBudgetTest, ARefusedPatternKeepsItsCells) {
  TEnginePattern pattern(-1, nullptr);
  pattern.Vergroessern(4, 2);
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Note = 49;
  pattern.SetzeNote(3, 1, cell);
  TEngineLoadBudget budget(0);
  EXPECT_THROW(pattern.Vergroessern(65535, 256), EEngineLoadBudgetExceeded);
  EXPECT_EQ(pattern.Rows, 4);
  EXPECT_EQ(pattern.Channels, 2);
  EXPECT_EQ(pattern.HoleNote(3, 1).Note, 49);
}

TEST(EngineLoadBudgetTest, RefusedFileLeavesTheEmptySongWithTheReason) {
  TEngineTrack song;
  const Bytes mt2 = kavohostile::MT2LargestCounts();
  EXPECT_FALSE(LoadBytes(song, mt2));
  EXPECT_EQ(song.TrackType, ettNone);
  EXPECT_NE(song.LoadFailure.find("Not loaded: the file would make a song of"), std::string::npos)
      << song.LoadFailure;
  EXPECT_NE(song.LoadFailure.find("a file of " + std::to_string(mt2.size()) + " bytes may fill"), std::string::npos)
      << song.LoadFailure;
  for (int32_t p = 0; p < TrackSongPatterns; ++p) EXPECT_EQ(song.Patterns[size_t(p)]->Rows, 0) << p;

  EXPECT_EQ(song.LoadFailureKind, TEngineLoadFailureKind::TooLarge);
  // A file no reader knows says so instead; a file that loads clears the last reason.
  EXPECT_FALSE(LoadBytes(song, mt2));
  EXPECT_FALSE(LoadBytes(song, Bytes(300, 0x11)));
  EXPECT_EQ(song.LoadFailureKind, TEngineLoadFailureKind::Unknown);
  EXPECT_EQ(song.LoadFailure, "not a song this program reads (no reader knows its format)");
  Bytes small;
  kavohostile::PutText(small, "OKTASONG");
  kavohostile::OKTChunk(small, "SPEE", {0, 3});
  EXPECT_FALSE(LoadBytes(song, mt2));
  EXPECT_TRUE(LoadBytes(song, small));
  EXPECT_TRUE(song.LoadFailure.empty());
  EXPECT_EQ(song.LoadFailureKind, TEngineLoadFailureKind::None);
  EXPECT_EQ(song.TrackType, ettOKT);
}

// Channel modes are 0 (one channel) or 1 (a pair); a mode byte beyond them is refused instead of
// claiming channels that the song cannot hold.
TEST(EngineLoadBudgetTest, OktalyzerChannelModes) {
  struct TCase {
    Bytes Modes;
    bool Loads;
    int32_t Channels;
  };
  const TCase cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, true, 4},
      {{0, 1, 0, 0, 0, 1, 0, 0}, true, 6},
      {{0, 1, 0, 1, 0, 1, 0, 1}, true, 8},
      {{1, 0, 1, 0, 1, 0, 1, 0}, true, 4},  // only the low byte of each mode counts
      {{0, 2, 0, 0, 0, 0, 0, 0}, false, 0},
      {{0, 0, 0, 0, 0, 0, 0, 255}, false, 0},
      {Bytes(8, 0xFF), false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Modes));
    Bytes file;
    kavohostile::PutText(file, "OKTASONG");
    kavohostile::OKTChunk(file, "CMOD", c.Modes);
    // One row: a note with sample 0 on channel 0, nothing on the others.
    Bytes body{0, 1, 1, 0, 0, 0};
    body.resize(2 + 4 * size_t(c.Loads ? c.Channels : 4), 0);
    kavohostile::OKTChunk(file, "PBOD", body);
    TEngineTrack song;
    TKavoStream stream;
    stream.Write(file.data(), int32_t(file.size()));
    EXPECT_EQ(song.LadeOKT(stream), c.Loads);
    if (!c.Loads) continue;
    EXPECT_EQ(song.TrackChannelsCount, c.Channels);
    EXPECT_EQ(song.ChannelSettings.size(), size_t(c.Channels));
    EXPECT_EQ(song.Patterns[0]->Channels, c.Channels);
    EXPECT_EQ(song.Patterns[0]->HoleNote(0, 0).Note, 49);
  }
  // The file of the heap overflow, through the dispatcher: no reader takes it.
  TEngineTrack song;
  EXPECT_EQ(kavohostile::OKTAllModeBytes255().size(), 24u);
  EXPECT_FALSE(LoadBytes(song, kavohostile::OKTAllModeBytes255()));
}

TEST(EngineLoadBudgetTest, CraftedFilesOfLargestCountsStayWithin64MB) {
  for (const auto& file : kavohostile::CraftedFiles()) {
    SCOPED_TRACE(file.Name);
    ASSERT_LE(file.Data.size(), 64u * 1024);
    TEngineTrack song;
    bool loaded = false;
    const int64_t peak = PeakOfLoad(song, file.Data, loaded);
    EXPECT_LT(peak, PeakLimit) << (loaded ? "loaded" : "refused");
    if (!loaded) continue;
    // What loaded is whole: every pattern of the song has the song's channels.
    for (int32_t p = 0; p < TrackSongPatterns; ++p) {
      const TEnginePattern& pattern = *song.Patterns[size_t(p)];
      if (pattern.Rows > 0) {
        EXPECT_EQ(pattern.Channels, song.TrackChannelsCount) << p;
      }
    }
  }
}

// Corpus files with their count fields set to the largest values the fields hold.
TEST(EngineLoadBudgetTest, CorpusFilesWithLargestCountsStayWithin64MB) {
  KAVO_REQUIRE_CORPUS();
  struct TField {
    size_t Offset;
    int Width;
    uint32_t Value;
  };
  struct TCase {
    const char* File;
    std::vector<TField> Fields;
  };
  const TCase cases[] = {
      // MOD: song length 128 and every order naming pattern 127.
      {"tracker/TDZ3.MOD", {{950, 1, 128}}},
      // S3M: orders, instruments, patterns; every channel on.
      {"tracker/format_s3m_schism.s3m", {{0x20, 2, 0xFFFF}, {0x22, 2, 0xFFFF}, {0x24, 2, 0xFFFF}}},
      // XM: song length, channels, patterns, instruments.
      {"tracker/ft2_kxx.xm", {{64, 2, 0xFFFF}, {68, 2, 0xFFFF}, {70, 2, 0xFFFF}, {72, 2, 0xFFFF}}},
      {"tracker/ft2_kxx.xm", {{68, 2, 256}, {70, 2, 256}}},
      // IT: orders, instruments, samples, patterns.
      {"tracker/format_it_schism.it", {{0x20, 2, 0xFFFF}, {0x22, 2, 0xFFFF}, {0x24, 2, 0xFFFF}, {0x26, 2, 0xFFFF}}},
      // MTM: tracks, last pattern, last order, samples, rows, channels.
      {"tracker/TEMPO.MTM", {{24, 2, 0xFFFF}, {26, 1, 255}, {27, 1, 255}, {30, 1, 255}, {32, 1, 255}, {33, 1, 255}}},
      // 669: samples and patterns.
      {"tracker-songs/sonic_boom.669", {{0x6E, 1, 255}, {0x6F, 1, 255}}},
      // STM: patterns.
      {"tracker/st22_tempo.stm", {{33, 1, 255}}},
      // IMF: orders, patterns, instruments.
      {"tracker/finefx_imf.imf", {{0x20, 2, 0xFFFF}, {0x22, 2, 0xFFFF}, {0x24, 2, 0xFFFF}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    Bytes bytes = kavotest::ReadFileBytes(kavotest::CorpusDir() / c.File);
    ASSERT_GT(bytes.size(), c.Fields.back().Offset + 4);
    for (const TField& f : c.Fields) kavohostile::PokeLE(bytes, f.Offset, f.Value, f.Width);
    if (std::string(c.File).find(".MOD") != std::string::npos)
      for (size_t i = 952; i < 1080; ++i) bytes[i] = 127;
    if (bytes.size() > 64 * 1024) bytes.resize(64 * 1024);
    TEngineTrack song;
    bool loaded = false;
    const int64_t peak = PeakOfLoad(song, bytes, loaded);
    EXPECT_LT(peak, PeakLimit) << (loaded ? "loaded" : "refused");
  }
}

// An archive's member is held as the program holds a file it reads: a position taken from the
// member that lies past its end stops there, and never makes the member grow to reach it. A 2 KB
// archive holding an S3M whose sample data a damaged pointer puts 256 MB away (as kavo-mutate made
// it) took that much resident memory, and many seconds to zero it.
TEST(EngineLoadBudgetTest, AnArchiveMemberStaysWithin64MBResidentWhereAPointerLiesFarBeyond) {
  KAVO_REQUIRE_CORPUS();
  Bytes s3m = kavotest::ReadFileBytes(kavotest::CorpusDir() / "tracker" / "format_s3m_schism.s3m");
  ASSERT_GT(s3m.size(), 100u);
  // The first instrument's header, through its parapointer after the order list; its byte 13 is
  // the high byte of the sample data's paragraph.
  const size_t orders = size_t(s3m[32] | s3m[33] << 8);
  const size_t header = size_t(s3m[96 + orders] | s3m[97 + orders] << 8) * 16;
  ASSERT_LT(header + 80, s3m.size());
  ASSERT_EQ(s3m[header], 1) << "a sample";
  s3m[header + 13] = 0xFF;
  TKavoStream member;
  member.Write(s3m.data(), int32_t(s3m.size()));
  TKavoZIP archive;
  archive.SetFile("song.s3m", member, 10);
  TKavoStream zipped;
  ASSERT_TRUE(archive.WriteArchive(zipped));
  Bytes bytes(size_t(zipped.Size()));
  zipped.ReadAt(0, bytes.data(), int32_t(bytes.size()));

  TEngineTrack song;
  bool loaded = false;
  const int64_t resident = kavotest::ResidentPeakOf([&] { loaded = LoadBytes(song, bytes); });
  KAVO_REQUIRE(resident >= 0, "the resident peak cannot be reset here (/proc/self/clear_refs)");
  EXPECT_TRUE(loaded) << song.LoadFailure;
  EXPECT_EQ(song.TrackType, ettS3M);
  EXPECT_LT(resident, PeakLimit) << bytes.size() << " bytes of archive";
}

// A sample whose file asks for the 1024-tap sinc (a 1 GiB table) loads without that table being
// built or queued; only a voice that plays the sample asks for it.
TEST(EngineLoadBudgetTest, ASampleAskingForTheLargestSincTableLoadsWithoutIt) {
  constexpr int32_t Method1024 = 12;
  const int32_t table = EngineResampling::FastSINCIndexOfSampleMethod(Method1024);
  ASSERT_EQ(EngineResampling::FastSINCSizes[size_t(table)].Taps, 1024);
  TEngineTrack original;
  original.New(ettQXT);
  auto sample = std::make_unique<TEngineSample>(1);
  sample->Bits = 16;
  sample->Channels = 1;
  sample->Vergroessern(200);
  sample->Length = 100;
  sample->ResamplingMethod = Method1024;
  original.Samples[1] = std::move(sample);
  original.SampleCount = 1;
  TKavoStream file;
  ASSERT_TRUE(original.SpeichereOldQXT(file));
  ASSERT_FALSE(EngineResampling::FastSINC().IsRequested(table));

  TEngineTrack song;
  file.Seek(0);
  ASSERT_TRUE(song.Load(file));
  ASSERT_NE(song.Samples[1], nullptr);
  EXPECT_EQ(song.Samples[1]->ResamplingMethod, Method1024);
  EXPECT_FALSE(EngineResampling::FastSINC().IsRequested(table));
}

// The budget refuses no real song of the corpus.
TEST(EngineLoadBudgetTest, EveryCorpusSongLoadsUnrefused) {
  KAVO_REQUIRE_CORPUS();
  int32_t loadedCount = 0;
  for (const char* folder : {"tracker", "tracker-songs", "adlib"})
    for (const auto& path : kavotest::CorpusFiles(folder)) {
      SCOPED_TRACE(path.string());
      TEngineTrack song;
      const bool loaded = LoadBytes(song, kavotest::ReadFileBytes(path));
      EXPECT_NE(song.LoadFailureKind, TEngineLoadFailureKind::TooLarge) << song.LoadFailure;
      EXPECT_EQ(song.LoadFailure.empty(), loaded) << song.LoadFailure;
      loadedCount += loaded ? 1 : 0;
    }
  EXPECT_GT(loadedCount, 150);
}

}  // namespace
