// The transport, pause, mute and solo commands on a song behind the silent device (whose lock
// only counts, so every test can see that each lock was released), and the plug-in folders.

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "Internal/State/Globals.h"

// Own scope: the test executables compile their files in batches.
namespace globalsStateTestUnit {

namespace {

class GlobalsStateTest : public ::testing::Test {
protected:
  void SetUp() override {
    Globals::Track = std::make_unique<TEngineTrack>();
    Globals::Track->SetTrackChannels(4);
    Globals::Track->SetMaxDrumChannels(3);
    Globals::Sound = std::make_unique<TEngineSound>(nullptr);
    Globals::EditorPosition = {};
    Globals::PlaybackMarkActive = false;
    Globals::TrackPaused = false;
    Globals::CurrentPage = pnLoadModule;
    Globals::SubTrackInfo = Globals::EmptySubTrackInfo;
    Globals::FlashText.clear();
    Globals::Track->Playing = false;
  }
  void TearDown() override {
    EXPECT_EQ(Globals::Sound->LockCount.load(), 0) << "a lock was not released";
    Globals::Sound.reset();
    Globals::Track.reset();
  }
  // Order list: slot i holds Orders[i], the rest the end marker.
  static void SetOrders(std::initializer_list<uint16_t> Orders) {
    for (uint16_t i = 0; i < 256; ++i) Globals::Track->PatternOrder.SetzePatternOrderWert(i, 255);
    uint16_t i = 0;
    for (uint16_t p : Orders) Globals::Track->PatternOrder.SetzePatternOrderWert(i++, p);
  }
};

struct TPlayCase {
  const char* Name;
  void (*Command)();
  TPageNumber Page;
  bool Mark;  // the playback mark (pattern 7, row 9, order 3) is set
  int32_t MarkPattern;
  int32_t WantPattern, WantRow, WantOrder;
  bool WantPatternOnly;
};

// Orders: 0:5 1:2 2:2 3:7 4:9 5:2; cursor pattern 2, row 16, order 4 (which holds pattern 9).
TEST_F(GlobalsStateTest, PlayCommandsSetThePositionTheTransportTableGives) {
  const TPlayCase cases[] = {
      {"play pattern", Globals::DoPlayPattern, pnLoadModule, false, 0, 2, 0, 4, true},
      {"play at order", Globals::DoPlayAtOrder, pnLoadModule, false, 0, 2, 0, 4, false},
      {"pattern at cursor on the order page", Globals::DoPlayPatternAt, pnOrderEditor, false, 0, 2, 0, 4, true},
      // Order 4 holds another pattern: the first slot holding pattern 2 is 1.
      {"pattern at cursor elsewhere", Globals::DoPlayPatternAt, pnInstrumentList, false, 0, 2, 16, 1, true},
      {"play at on the order page", Globals::DoPlayAt, pnOrderEditor, false, 0, 2, 0, 4, false},
      {"play at, slot found", Globals::DoPlayAt, pnInstrumentList, false, 0, 2, 16, 1, false},
      {"play at from the mark", Globals::DoPlayAt, pnInstrumentList, true, 7, 7, 9, 3, false},
      {"a mark on a marker pattern is ignored", Globals::DoPlayAt, pnInstrumentList, true, 240, 2, 16, 1, false},
  };
  for (const TPlayCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetOrders({5, 2, 2, 7, 9, 2});
    Globals::EditorPosition = {2, 16, 4, 1, 4};
    Globals::CurrentPage = c.Page;
    Globals::PlaybackMarkActive = c.Mark;
    Globals::PlaybackMarkPattern = c.MarkPattern;
    Globals::PlaybackMarkRow = 9;
    Globals::PlaybackMarkOrder = 3;
    Globals::Track->Playing = false;
    c.Command();
    const TEngineTrack& t = *Globals::Track;
    EXPECT_TRUE(t.Playing);
    EXPECT_EQ(t.CurrentOrder, -1);
    EXPECT_EQ(t.CurrentPattern, c.WantPattern);
    EXPECT_EQ(t.NextRow, c.WantRow);
    EXPECT_EQ(t.NextOrder, c.WantOrder);
    EXPECT_EQ(t.PatternPlayMode, c.WantPatternOnly);
    EXPECT_EQ(Globals::Sound->LockCount.load(), 0);
  }
}

TEST_F(GlobalsStateTest, PlayFromTheCursorOfAPatternOutsideTheOrderListRepeatsItAlone) {
  SetOrders({0, 1});
  Globals::EditorPosition = {6, 12, 1, 1, 4};
  Globals::CurrentPage = pnInstrumentList;
  Globals::DoPlayAt();
  EXPECT_EQ(Globals::Track->CurrentPattern, 6);
  EXPECT_EQ(Globals::Track->NextRow, 12);
  EXPECT_EQ(Globals::Track->NextOrder, 1);
  EXPECT_TRUE(Globals::Track->PatternPlayMode);
}

TEST_F(GlobalsStateTest, OrderSlotPrefersTheCursorsOwnSlotModulo256) {
  SetOrders({3, 3, 4, 3});
  EXPECT_EQ(Globals::FindOrderSlot(*Globals::Track, 3, 3), 3);
  EXPECT_EQ(Globals::FindOrderSlot(*Globals::Track, 3, 256 + 1), 1);
  EXPECT_EQ(Globals::FindOrderSlot(*Globals::Track, 3, 2), 0);
  EXPECT_EQ(Globals::FindOrderSlot(*Globals::Track, 8, 2), -1);
}

TEST_F(GlobalsStateTest, PauseRemembersTheHeardPositionAndContinuesThere) {
  Globals::Track->Playing = true;
  Globals::SubTrackInfo.Order = 0x0A;
  Globals::SubTrackInfo.Row = 0x1F;
  Globals::DoPauseToggle();
  EXPECT_FALSE(Globals::Track->Playing);
  EXPECT_TRUE(Globals::TrackPaused);
  EXPECT_EQ(Globals::FlashText, "Paused at order 0A, row 1F");
  EXPECT_EQ(Globals::FlashDuration, 1000u);

  Globals::SubTrackInfo = Globals::EmptySubTrackInfo;  // the stopped device reports nothing
  Globals::DoPauseToggle();
  const TEngineTrack& t = *Globals::Track;
  EXPECT_TRUE(t.Playing);
  EXPECT_FALSE(Globals::TrackPaused);
  EXPECT_EQ(t.CurrentOrder, -1);
  EXPECT_EQ(t.NextOrder, 0x0A);
  EXPECT_EQ(t.NextRow, 0x1F);
  EXPECT_FALSE(t.PatternPlayMode);
  EXPECT_EQ(Globals::FlashText, "Continued");

  Globals::SubTrackInfo.Order = 0x0B;
  Globals::SubTrackInfo.Row = 0x02;
  Globals::DoPauseToggle();
  EXPECT_FALSE(Globals::Track->Playing);
  EXPECT_EQ(Globals::FlashText, "Paused at order 0B, row 02");
}

// Shift+F8 in the first instant of playback: the heard order still reads 255 (the engine's -1).
// The song continues from where the engine stands, or from where it was started.
TEST_F(GlobalsStateTest, PauseBeforeAnythingWasHeardContinuesWhereTheSongStarted) {
  struct TCase {
    const char* Name;
    int32_t EngineOrder, EngineRow;  // the engine's current order (-1: not taken yet) and row
    int32_t WantOrder, WantRow;
  } cases[] = {
      {"the engine has taken no order", -1, 0, 3, 0},
      {"the engine plays ahead of the ear", 3, 5, 3, 5},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    SetOrders({5, 2, 2, 7, 9});
    Globals::TrackPaused = false;
    Globals::EditorPosition.Pattern = 7;
    Globals::EditorPosition.Order = 3;
    Globals::DoPlayAtOrder();
    ASSERT_TRUE(Globals::Track->Playing);
    Globals::Track->CurrentOrder = c.EngineOrder;
    Globals::Track->CurrentRow = c.EngineRow;
    Globals::SubTrackInfo.Playing = true;
    Globals::SubTrackInfo.Order = 255;
    Globals::SubTrackInfo.Row = 0;
    Globals::DoPauseToggle();
    EXPECT_EQ(Globals::TrackPausedOrder, c.WantOrder);
    EXPECT_EQ(Globals::TrackPausedRow, c.WantRow);
    Globals::DoPauseToggle();
    EXPECT_TRUE(Globals::Track->Playing);
    EXPECT_EQ(Globals::Track->NextOrder, c.WantOrder);
    EXPECT_EQ(Globals::Track->NextRow, c.WantRow);
    Globals::Track->Playing = false;
  }
}

TEST_F(GlobalsStateTest, PauseWithNothingPlayingSaysSo) {
  Globals::DoPauseToggle();
  EXPECT_EQ(Globals::FlashText, "Nothing is playing");
  EXPECT_FALSE(Globals::Track->Playing);
  EXPECT_FALSE(Globals::TrackPaused);
}

TEST_F(GlobalsStateTest, MuteReadsTheChannelForTracksAndTheSettingsForDrums) {
  for (bool drum : {false, true}) {
    SCOPED_TRACE(drum ? "drum" : "track");
    const int32_t count = drum ? 3 : 4;
    EXPECT_EQ(Globals::ChannelMuteCount(drum), count);
    Globals::Track->Modified = false;
    Globals::ToggleChannelMute(1, drum);
    EXPECT_TRUE(Globals::GetChannelMute(1, drum));
    EXPECT_TRUE(Globals::Track->Modified);
    // Both places hold the state.
    auto& channels = drum ? Globals::Track->DrumChannels : Globals::Track->TrackChannels;
    auto& settings = drum ? Globals::Track->DrumChannelSettings : Globals::Track->ChannelSettings;
    EXPECT_TRUE(channels[1]->Muted);
    EXPECT_TRUE(settings[1].Mute);
    // Out of range: false, and writes are ignored.
    EXPECT_FALSE(Globals::GetChannelMute(-1, drum));
    EXPECT_FALSE(Globals::GetChannelMute(count, drum));
    Globals::PutChannelMute(count, drum, true);
    Globals::ToggleChannelMute(count + 5, drum);
    Globals::UnmuteAllChannels(drum);
    for (int32_t i = 0; i < count; ++i) EXPECT_FALSE(Globals::GetChannelMute(i, drum));
  }
}

TEST_F(GlobalsStateTest, MuteCountNeverPassesTheShortestArray) {
  Globals::Track->TrackChannelsCount = 200;  // a count larger than the arrays it describes
  EXPECT_EQ(Globals::ChannelMuteCount(false), 4);
  Globals::Track->DrumChannelsCount = -5;
  EXPECT_EQ(Globals::ChannelMuteCount(true), 0);
  Globals::Track.reset();
  EXPECT_EQ(Globals::ChannelMuteCount(false), 0);
  Globals::ToggleChannelMute(0, false);
  Globals::SoloChannel(0, false);
  Globals::Track = std::make_unique<TEngineTrack>();
}

TEST_F(GlobalsStateTest, SoloMutesTheOthersAndSoloingTheOnlyHeardChannelUnmutesAll) {
  auto mutes = [] {
    std::string s;
    for (int32_t i = 0; i < 4; ++i) s += Globals::GetChannelMute(i, false) ? 'M' : '-';
    return s;
  };
  Globals::SoloChannel(2, false);
  EXPECT_EQ(mutes(), "MM-M");
  EXPECT_TRUE(Globals::Track->Modified);
  Globals::SoloChannel(2, false);
  EXPECT_EQ(mutes(), "----");
  // Another channel is heard alone: soloing a muted one moves the solo.
  Globals::SoloChannel(0, false);
  Globals::SoloChannel(3, false);
  EXPECT_EQ(mutes(), "MMM-");
  Globals::SoloChannel(4, false);  // out of range: nothing
  EXPECT_EQ(mutes(), "MMM-");
}

TEST_F(GlobalsStateTest, AudioLockIsReentrantAndRelockKeepsTheCount) {
  Globals::AudioLock();
  Globals::AudioLock();
  Globals::AudioRelock();
  EXPECT_EQ(Globals::Sound->LockCount.load(), 2);
  Globals::AudioUnlock();
  Globals::AudioUnlock();
}

TEST_F(GlobalsStateTest, FullScreenTwiceRestoresTheWindowSize) {
  const TScreen window{1000, 700, 8};
  Globals::Screen = window;
  Globals::FullScreen = {1920, 1080, 8};
  CPAL::IsFullScreen = false;
  Globals::ToggleFullscreen();
  EXPECT_TRUE(CPAL::IsFullScreen);
  EXPECT_EQ(Globals::Screen.Width, 1920);
  EXPECT_EQ(Globals::Screen.Height, 1080);
  EXPECT_EQ(Globals::WorkScreen, Globals::Screen);
  Globals::ToggleFullscreen();
  EXPECT_FALSE(CPAL::IsFullScreen);
  EXPECT_EQ(Globals::Screen, window);
  EXPECT_EQ(Globals::WorkScreen, window);
}

TEST(GlobalsFoldersTest, PluginFoldersPutTheUsersFirstThenTheSystemsThenTheEnvironments) {
  const char* oldHome = std::getenv("HOME");
  const std::string keep = oldHome ? oldHome : "";
  setenv("HOME", "/home/u", 1);
  setenv("CLAP_PATH", "/opt/a:/opt/b", 1);
  unsetenv("VST_PATH");
  Globals::ApplicationPath = "/opt/kavo";
  Globals::InitGlobals();
  EXPECT_EQ(Globals::VST2Path, "/home/u/.vst;/usr/lib/vst;/usr/local/lib/vst;/usr/lib/lxvst");
  EXPECT_EQ(Globals::VST3Path, "/home/u/.vst3;/usr/lib/vst3;/usr/local/lib/vst3");
  EXPECT_EQ(Globals::CLAPPath, "/home/u/.clap;/usr/lib/clap;/usr/local/lib/clap;/opt/a;/opt/b");
  EXPECT_EQ(Globals::ModulesPath, "/home/u/") << "the browsers start at home, not in the program's folder";
  EXPECT_EQ(Globals::SamplesPath, "/home/u/");
  setenv("HOME", "", 1);
  Globals::InitGlobals();
  EXPECT_EQ(Globals::VST3Path, "/usr/lib/vst3;/usr/local/lib/vst3");
  // VST_PATH adds to both VST folder lists, as kavo-render and the song test mode walk them.
  setenv("VST_PATH", "/opt/v", 1);
  Globals::InitGlobals();
  EXPECT_EQ(Globals::VST2Path, "/usr/lib/vst;/usr/local/lib/vst;/usr/lib/lxvst;/opt/v");
  EXPECT_EQ(Globals::VST3Path, "/usr/lib/vst3;/usr/local/lib/vst3;/opt/v");
  unsetenv("VST_PATH");
  unsetenv("CLAP_PATH");
  if (oldHome) setenv("HOME", keep.c_str(), 1);
}

// A screen's edit through ChangeSong runs under the audio lock, then marks the song modified and asks
// a frame; an edit that reports no change leaves both alone; without a song the edit never runs.
TEST_F(GlobalsStateTest, ChangeSongLocksEditsMarksAndAsksAFrame) {
  struct TCase {
    const char* Name;
    bool HasSong;
    bool EditReportsChange;  // the edit returns this
    bool WantChanged;
  };
  const TCase cases[] = {
      {"an edit that changes", true, true, true},
      {"an edit that changes nothing", true, false, false},
      {"no song", false, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    if (!c.HasSong) Globals::Track.reset();
    if (Globals::Track) Globals::Track->Modified = false;
    Globals::DoRedraw = false;
    int32_t locksDuringEdit = 0;
    bool ran = false;
    const bool changed = Globals::ChangeSong([&](TEngineTrack& Song) {
      ran = true;
      locksDuringEdit = Globals::Sound->LockCount.load();
      Song.Name = "edited";
      return c.EditReportsChange;
    });
    EXPECT_EQ(changed, c.WantChanged);
    EXPECT_EQ(ran, c.HasSong);
    EXPECT_EQ(Globals::DoRedraw, c.WantChanged);
    EXPECT_EQ(Globals::Sound->LockCount.load(), 0) << "the lock is released after the edit";
    if (c.HasSong) {
      EXPECT_EQ(locksDuringEdit, 1) << "the edit runs under the audio lock";
      EXPECT_EQ(Globals::Track->Modified, c.WantChanged);
      EXPECT_EQ(Globals::Track->Name, "edited");
    }
  }
  // An edit without a result always counts as a change.
  Globals::Track = std::make_unique<TEngineTrack>();
  Globals::DoRedraw = false;
  EXPECT_TRUE(Globals::ChangeSong([](TEngineTrack& Song) { Song.Author = "someone"; }));
  EXPECT_TRUE(Globals::Track->Modified);
  EXPECT_TRUE(Globals::DoRedraw);
}

// A device whose lock is a real one, as the audio thread's is.
class TMutexSound : public TEngineSound {
public:
  TMutexSound() : TEngineSound(nullptr) {}
  void Lock() override { Mutex.lock(); }
  void Unlock() override { Mutex.unlock(); }
  std::recursive_mutex Mutex;
};

// While the edit runs, another thread (the audio thread) cannot take the lock, so it never sees a
// song changed half way; once the edit is done it can.
TEST_F(GlobalsStateTest, ChangeSongKeepsOtherThreadsOutDuringTheEdit) {
  auto sound = std::make_unique<TMutexSound>();
  TMutexSound& device = *sound;
  Globals::Sound = std::move(sound);
  const auto otherThreadTakesLock = [&device] {
    bool took = false;
    std::thread([&] {
      took = device.Mutex.try_lock();
      if (took) device.Mutex.unlock();
    }).join();
    return took;
  };
  bool tookDuringEdit = true;
  Globals::ChangeSong([&](TEngineTrack& Song) {
    Song.Name = "half";
    tookDuringEdit = otherThreadTakesLock();
    Song.Author = "whole";
  });
  EXPECT_FALSE(tookDuringEdit);
  EXPECT_TRUE(otherThreadTakesLock());
  EXPECT_TRUE(Globals::Track->Modified);
  Globals::Sound = std::make_unique<TEngineSound>(nullptr);  // the fixture counts the silent device's locks
}

}  // namespace

}  // namespace globalsStateTestUnit
