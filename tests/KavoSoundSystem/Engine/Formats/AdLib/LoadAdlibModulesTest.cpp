// The AdLib module importers (SAT/SA2, DFM, AMD, MTR, PIS, DTM, FMC, CFF, and DMO through the S3M
// loader) on the corpus: each song imports with the counts of its header, and each importer
// claims its own song only. The formats' own cases are in Load<Format>Test.cpp.

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Formats/AdLib/EngineOPL3Modules.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadAdlibModulesTestUnit {

using namespace kavotest;

namespace {

using TBytes = std::vector<uint8_t>;

int32_t NotesOf(const TEngineTrack& song) {
  int32_t notes = 0;
  for (int32_t p = 0; p < song.PatternCount; ++p) {
    const TEnginePattern& pattern = *song.Patterns[size_t(p)];
    for (int32_t r = 0; r < pattern.Rows; ++r)
      for (int32_t t = 0; t < pattern.Channels; ++t) {
        const uint8_t note = pattern.HoleNote(r, t).Note;
        notes += note >= 1 && note <= 120 ? 1 : 0;
      }
  }
  return notes;
}

struct TCorpusSong {
  const char* File;
  TEngineTrackType Type;
  int32_t Tracks, Instruments, Patterns, Orders;  // 0: not checked
};

// Counts read by hand from each file's header (SAT: (90383 - 1103) / 2880 patterns; MTR: the
// hexadecimal fields "03 00 0B 12 40"; DTM: its order list 0 3 1 1 2 4 5 5 0x82 ...).
const TCorpusSong CorpusSongs[] = {
    {"TUBES.SAT", ettQXT, 9, 31, 31, 42},   {"SCALES.SA2", ettQXT, 9, 31, 14, 14},
    {"ADAGIO.DFM", ettQXT, 9, 32, 6, 6},    {"TU_BLESS.AMD", ettQXT, 9, 26, 4, 4},
    {"AKMTEC.MTR", ettQXT, 4, 64, 12, 19},  {"ACTION.PIS", ettQXT, 9, 32, 16, 16},
    {"fdance03.dmo", ettS3M, 0, 0, 0, 0},   {"DTM-TRK1.DTM", ettQXT, 9, 10, 6, 8},
    {"SAILOR.CFF", ettQXT, 9, 47, 0, 0},
};

TEST(LoadAdlibModules, ImportsTheCorpusSongs) {
  KAVO_REQUIRE_CORPUS();
  for (const TCorpusSong& c : CorpusSongs) {
    SCOPED_TRACE(c.File);
    auto song = std::make_unique<TEngineTrack>();
    ASSERT_TRUE(song->LoadFromFile((CorpusDir() / "adlib" / c.File).string()));
    EXPECT_EQ(song->TrackType, c.Type);
    if (c.Tracks > 0) {
      EXPECT_EQ(song->TrackChannelCount, c.Tracks);
    }
    if (c.Instruments > 0) {
      EXPECT_EQ(song->InstrumentCount, c.Instruments);
    }
    if (c.Patterns > 0) {
      EXPECT_EQ(song->PatternCount, c.Patterns);
    }
    if (c.Orders > 0) {
      EXPECT_EQ(song->TrackLength, c.Orders);
    }
    EXPECT_GT(NotesOf(*song), 100);
  }
}

// Each module importer claims its own corpus song and no other file of the AdLib and tracker
// corpus (PIS has no signature, only its layout to go by, and MOD files are tried after it).
TEST(LoadAdlibModules, ClaimOnlyTheirOwnCorpusSongs) {
  KAVO_REQUIRE_CORPUS();
  using TLade = bool (TEngineTrack::*)(TKavoStream&);
  const std::vector<std::pair<TLade, std::string>> importers{
      {&TEngineTrack::LadeSAT, "TUBES.SAT"},    {&TEngineTrack::LadeSA2, "SCALES.SA2"},
      {&TEngineTrack::LadeDFM, "ADAGIO.DFM"},   {&TEngineTrack::LadeAMD, "TU_BLESS.AMD"},
      {&TEngineTrack::LadeMTR, "AKMTEC.MTR"},   {&TEngineTrack::LadePIS, "ACTION.PIS"},
      {&TEngineTrack::LadeDMO, "fdance03.dmo"}, {&TEngineTrack::LadeDTM, "DTM-TRK1.DTM"},
      {&TEngineTrack::LadeFMC, "NONE"},         {&TEngineTrack::LadeCFF, "SAILOR.CFF"},
  };
  TEngineTrack song;  // each importer clears it before it writes anything
  for (const char* folder : {"adlib", "tracker", "tracker-songs"}) {
    for (const auto& entry : std::filesystem::directory_iterator(CorpusDir() / folder)) {
      const std::string name = entry.path().filename().string();
      TKavoStream stream;
      const TBytes bytes = ReadFileBytes(entry.path());
      if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
      for (const auto& [lade, own] : importers)
        EXPECT_EQ((song.*lade)(stream), name == own) << name << " by the importer of " << own;
    }
  }
}

}  // namespace

}  // namespace loadAdlibModulesTestUnit
