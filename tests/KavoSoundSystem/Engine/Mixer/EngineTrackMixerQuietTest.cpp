// Whether anything sounds: the song's mixer says "nothing" only when the song is stopped, no voice
// is mixed, no typed or previewed note waits for its tick, and its output has stayed quiet for
// the hold time; with no song or the hold flag set nothing sounds either. A real song's preview
// note goes through the whole way: waiting, sounding, dying away, quiet.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "../../../../bench/KavoRenderSupport.h"
#include "Engine/Playback/EngineChannel.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackMixerQuietTestUnit {

namespace {

using kavotest::CorpusDir;

constexpr int32_t Rate = 44100;
constexpr int32_t Chunk = 826;
constexpr uint8_t KeyOff = 255;  // the cell note that lets a note go

// A song with instruments, stopped, in the editor's mode (as the program keeps it), with a mixer
// that renders in real time (not offline) as the audio device's does.
struct TStoppedSong {
  TStoppedSong() {
    Loaded = Song.LoadFromFile((CorpusDir() / "tracker-songs/ZALZA - Tekilla groove.xm").string());
    Mixer = kavorender::MakeOfflineMixer(Song, Rate, TEngineInterpolation::Linear, Chunk);
    Song.OfflineRendering = false;
    Song.Playing = false;
    Song.EditorMode = true;
    Song.ForceReset();
  }
  // Renders about Milliseconds of output.
  void Render(int32_t Milliseconds) {
    for (int64_t frames = 0; frames < int64_t{Milliseconds} * Rate / 1000; frames += Chunk) {
      int32_t count = Chunk;
      Mixer->ReadSamplesEx(count, nullptr);
    }
  }
  // Leaves a note of instrument 1 for the next tick on the first track voice, as a preview does.
  void QueueNote(uint8_t Note) {
    TEngineChannel& voice = *Song.TrackChannels[0];
    TEnginePlayNote cell = EmptyPlayNote;
    cell.Note = Note;
    cell.Instrument = 1;
    voice.LiveCell = cell;
    voice.LiveCellPending = true;
    Song.TickCounter = Song.Speed;
  }
  TEngineTrack Song;
  std::unique_ptr<TEngineTrackMixer> Mixer;
  bool Loaded = false;
};

}  // namespace

TEST(EngineTrackMixerQuiet, NothingSoundsOnlyWhenStoppedSilentAndQuietForTheHold) {
  KAVO_REQUIRE_CORPUS();
  const int32_t hold = TEngineTrackMixer::QuietHoldMS;
  struct TRow {
    const char* name;
    std::function<void(TStoppedSong&)> setUp;
    bool nothingSounds;
  };
  const TRow rows[] = {
      {"stopped and quiet past the hold", [&](TStoppedSong& s) { s.Render(hold + 100); }, true},
      {"stopped, quiet for less than the hold", [&](TStoppedSong& s) { s.Render(hold / 2); }, false},
      {"playing", [&](TStoppedSong& s) { s.Render(hold + 100); s.Song.Playing = true; }, false},
      {"a preview note waits for its tick", [&](TStoppedSong& s) { s.Render(hold + 100); s.QueueNote(49); }, false},
      {"a preview note sounds", [&](TStoppedSong& s) { s.Render(hold + 100); s.QueueNote(49); s.Render(50); }, false},
      {"a note waits on a track voice outside the editor's mode: it is never taken",
       [&](TStoppedSong& s) { s.Render(hold + 100); s.Song.EditorMode = false; s.QueueNote(49); }, true},
      {"the hold flag set while playing", [&](TStoppedSong& s) { s.Song.Playing = true; s.Mixer->Suspended = true; }, true},
      {"no song", [&](TStoppedSong& s) { s.Mixer->Track = nullptr; }, true},
  };
  for (const TRow& row : rows) {
    TStoppedSong s;
    ASSERT_TRUE(s.Loaded);
    row.setUp(s);
    EXPECT_EQ(s.Mixer->NothingSounds(), row.nothingSounds) << row.name;
    s.Mixer->Track = &s.Song;
  }
}

// A previewed note sounds until it has ended and its output stayed quiet for the hold; a note
// let go early (the note-off a preview key sends) is quiet sooner than one left to ring.
TEST(EngineTrackMixerQuiet, APreviewNoteSoundsUntilItHasDiedAway) {
  KAVO_REQUIRE_CORPUS();
  TStoppedSong s;
  ASSERT_TRUE(s.Loaded);
  s.Render(TEngineTrackMixer::QuietHoldMS + 100);
  ASSERT_TRUE(s.Mixer->NothingSounds());
  s.QueueNote(49);
  int64_t soundingMS = 0;
  bool heard = false;
  for (; soundingMS < 60000 && !s.Mixer->NothingSounds(); soundingMS += 20) {
    s.Render(20);
    heard = heard || s.Mixer->QuietFrames == 0;
    if (soundingMS == 200) s.QueueNote(KeyOff);
  }
  EXPECT_TRUE(heard);
  EXPECT_TRUE(s.Mixer->NothingSounds());
  EXPECT_GE(soundingMS, TEngineTrackMixer::QuietHoldMS);
  EXPECT_EQ(s.Song.MixerChannelsUsed, 0);
}

}  // namespace engineTrackMixerQuietTestUnit
