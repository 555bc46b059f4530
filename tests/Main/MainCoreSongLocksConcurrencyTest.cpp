// The song loaded and saved while the program's threads run: the device's feeder plays the song
// under the audio lock, and the MIDI clock thread walks the song's routing graph under its own
// lock. A load or a save that rebuilds the graph keeps both out, and takes the two locks in one
// order, the audio lock first. Under ThreadSanitizer a graph changed while the clock may walk it,
// or the locks taken the other way round, stops the run.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "KavoUtils/KavoStream.h"
#include "ProgramHarness.h"
#include "SineSong.h"

// Own scope: the test executables compile their files in batches.
namespace MainCoreSongLocksConcurrencyTestUnit {

namespace {

namespace fs = std::filesystem;

class MainCoreSongLocksConcurrencyTest : public kavotest::ProgramHarness {
protected:
  // The sine song as an S3M file: a type whose songs keep no graph of their own, so that its
  // writer frees the song's graph and builds the plain one again.
  fs::path SineS3M() {
    const fs::path native = data / "sine.qxt";
    kavotest::WriteSineSong(native, {});
    TEngineTrack song;
    EXPECT_TRUE(song.LoadFromFile(native.string())) << song.LoadFailure;
    TKavoStream stream;
    EXPECT_TRUE(song.SpeichereS3M(stream));
    std::vector<uint8_t> bytes(size_t(stream.Size()));
    stream.Seek(0);
    stream.Read(bytes.data(), int32_t(bytes.size()));
    const fs::path file = data / "sine.s3m";
    kavotest::WriteFileBytes(file, bytes);
    return file;
  }
  // Passes until the playing song has moved on by a row: the device rendered meanwhile, and the
  // MIDI clock, in step with it, walked the graph.
  bool NextRow() {
    const int32_t row = Globals::SubTrackInfo.Row;
    return PollUntil([row] { return Globals::SubTrackInfo.Playing && Globals::SubTrackInfo.Row != row; });
  }
};

// The pages that show the song refill once the load has given the song back: their refills take
// the audio lock, which the load's hold (holding the MIDI clock's lock) must not.
TEST_F(MainCoreSongLocksConcurrencyTest, ALoadTakesTheAudioLockBeforeTheMIDIClocks) {
  const fs::path song = SineS3M();
  ASSERT_TRUE(StartProgram());
  for (int32_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(LoadSong(song.string()));
    ASSERT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(Globals::Track->TrackType, ettS3M);
    EXPECT_EQ(Globals::SongFile.TrackFileName, song.string());
  }
}

// Saved while it plays, the S3M song's graph is freed and built again by its writer, each time
// after the MIDI clock has walked it.
TEST_F(MainCoreSongLocksConcurrencyTest, ASaveThatRebuildsTheGraphKeepsTheMIDIClockOut) {
  const fs::path song = SineS3M();
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(LoadSong(song.string()));
  Globals::DoPlayPattern();
  for (int32_t i = 0; i < 10; ++i) {
    ASSERT_TRUE(NextRow());
    const fs::path copy = data / ("copy" + std::to_string(i) + ".s3m");
    ASSERT_TRUE(SaveSong(copy.string()));
    ASSERT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_EQ(Globals::Track->TrackType, ettS3M);
  }
  // The song played on through the saves.
  ASSERT_TRUE(NextRow());
}

}  // namespace

}  // namespace MainCoreSongLocksConcurrencyTestUnit
