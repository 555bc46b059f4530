// The AdLib formats that keep their instruments in a file beside the song: with that file the
// song loads; without it the load is refused naming the file it needs, the same way for each.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Engine/Playback/EngineTrack.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadAdlibCompanionTestUnit {

using namespace kavotest;

namespace {

struct TCompanionRow {
  const char* Format;     // as the reason names it
  const char* Song;       // the song's name in the folder
  const char* Companion;  // the file it needs beside it, as the reason names it
  std::vector<uint8_t> (*SongBytes)();
  std::vector<uint8_t> (*CompanionBytes)();
};

std::vector<uint8_t> AdlibFile(const char* name) { return ReadFileBytes(CorpusDir() / "adlib" / name); }

// An AdLib Tracker 1.0 song: 1000 rows of 9 cells, every one empty but a C-4 on track 1 at the start.
std::vector<uint8_t> AdlibTrackerSong() {
  std::vector<uint8_t> song(36000, 0);
  song[0] = 'C', song[2] = 4;
  return song;
}

}  // namespace

TEST(LoadAdlibCompanion, ASongWithoutItsInstrumentFileIsRefusedNamingIt) {
  KAVO_REQUIRE_CORPUS();
  const TCompanionRow rows[] = {
      {"AdLib Tracker 1.0", "tune.sng", "tune.ins", AdlibTrackerSong, [] { return AdlibFile("SONG1.ins"); }},
      {"ROL", "HIP_D.ROL", "standard.bnk", [] { return AdlibFile("HIP_D.ROL"); }, [] { return AdlibFile("standard.bnk"); }},
      {"KSM", "BEGIN.KSM", "insts.dat", [] { return AdlibFile("BEGIN.KSM"); }, [] { return AdlibFile("insts.dat"); }},
      {"Sierra AdLib MIDI", "ice_thnk.sci", "icepatch.003", [] { return AdlibFile("ice_thnk.sci"); },
       [] { return AdlibFile("icepatch.003"); }},
  };
  for (const TCompanionRow& row : rows) {
    SCOPED_TRACE(row.Song);
    TempDir folder;
    WriteFileBytes(folder / row.Song, row.SongBytes());
    TEngineTrack song;
    EXPECT_FALSE(song.LoadFromFile((folder / row.Song).string()));
    EXPECT_EQ(song.LoadFailureKind, TEngineLoadFailureKind::Companion);
    EXPECT_EQ(song.LoadFailure, std::string(row.Format) + " song without its instruments: " + row.Companion +
                                    " is missing beside it");

    // A file of that name that is no instrument file of the format says so (KSM takes a bank of any
    // size, its missing instruments empty).
    if (std::string(row.Format) != "KSM") {
      WriteFileBytes(folder / row.Companion, std::vector<uint8_t>(2, 0));
      EXPECT_FALSE(song.LoadFromFile((folder / row.Song).string()));
      EXPECT_EQ(song.LoadFailureKind, TEngineLoadFailureKind::Companion);
      EXPECT_EQ(song.LoadFailure.rfind(std::string(row.Format) + " song without its instruments: " + row.Companion +
                                           " has 2 bytes, not the ",
                                       0),
                0u)
          << song.LoadFailure;
    }

    WriteFileBytes(folder / row.Companion, row.CompanionBytes());
    EXPECT_TRUE(song.LoadFromFile((folder / row.Song).string())) << song.LoadFailure;
    EXPECT_EQ(song.LoadFailureKind, TEngineLoadFailureKind::None);
  }
}

}  // namespace loadAdlibCompanionTestUnit
