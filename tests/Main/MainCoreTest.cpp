// The program without a window: the window-less shell feeds scripted keys, the CPU renderer
// draws, the sound plays into the real-time null sink. A song named on the command line loads,
// the transport keys play, pause, continue, stop and play from the pattern and from the order,
// Ctrl+Q quits, and config.ini is then what Python's configparser reads in the key order.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <thread>
#include <filesystem>
#include <functional>

#include "ConfigParserPeer.h"
#include "Internal/Toolkit/Dialog.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Plugins/EngineMIDIEvent.h"
#include "Engine/Devices/EngineMIDIOutput.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Internal/State/Globals.h"
#include "Main/MainCore.h"
#include "Platform/PcmBackendNull.h"
#include "Platform/ShellNull.h"
#include "Internal/State/SystemInfo.h"
#include "TestSupport.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace mainCoreTestUnit {

namespace {

using namespace std::chrono_literals;

constexpr uint32_t F(int N) { return CPAL::ksF1 + uint32_t(N) - 1; }

class MainCoreTest : public ::testing::Test {
protected:
  void TearDown() override { program.Finish(); }
  bool StartProgram(const std::vector<std::string>& Arguments) { return program.Start(Arguments); }
  bool PollUntil(const std::function<bool()>& Done) { return program.PollUntil(Done); }
  void Key(uint32_t Sym, uint32_t Modifiers = 0) { program.Key(Sym, Modifiers); }
  static const TEngineSubTrackInfo& Heard() { return Globals::SubTrackInfo; }

  kavotest::TWindowlessProgram program;
  kavotest::TempDir& data = program.Data;
  Platform::TShellNull& shell = program.Shell;
};

TEST_F(MainCoreTest, SongFromTheCommandLinePlaysPausesStopsAndQuitsThroughKeys) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("python3");
  const std::filesystem::path song = kavotest::CorpusDir() / "tracker-songs" / "Fight2.it";
  const std::string relative = std::filesystem::relative(song).string();
  for (const std::string& path : {relative, song.string()}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(StartProgram({"kavotracker", path, "-classic"}));
    EXPECT_TRUE(Globals::RunConfiguration);  // no config.ini yet on the first start
    ASSERT_TRUE(PollUntil([] { return !Globals::DoLoadTrack; }));
    EXPECT_EQ(Globals::Track->Name, "FF1 : Battle Remix") << Globals::FlashText << " / " << Globals::Track->LoadFailure;
    // The song's file by its whole path, which the recovery file and the save pages need.
    const std::string& name = Globals::SongFile.TrackFileName;
    EXPECT_TRUE(std::filesystem::path(name).is_absolute()) << name;
    EXPECT_TRUE(std::filesystem::equivalent(name, song)) << name;
    EXPECT_EQ(Globals::CurrentPage, pnEmpty);
    EXPECT_FALSE(Globals::ClassicMode);
    // The snapshot is copied at the start of a pass, so it shows the loaded song from the next.
    EXPECT_TRUE(PollUntil([] { return !Heard().Playing; }));
    // The CPU renderer's frames reach the window-less shell.
    EXPECT_EQ(shell.PresentedWidth, 640);
    EXPECT_EQ(shell.PresentedHeight, 400);

    // Ctrl+F5: the song from its start, heard advancing. Until the engine takes its first order
    // the heard order reads 255 (the song's order position is -1 then), which is no advance.
    Key(F(5), CPAL::kmLeftCtrl);
    ASSERT_TRUE(PollUntil([] { return Heard().Playing && Heard().Order != 255 && (Heard().Row >= 4 || Heard().Order > 0); }));
    EXPECT_FALSE(Globals::Track->PatternPlayMode);

    // Shift+F8 pauses where it is heard, and continues from there.
    Key(F(8), CPAL::kmLeftShift);
    EXPECT_FALSE(Globals::Track->Playing);
    ASSERT_TRUE(Globals::TrackPaused);
    const int32_t order = Globals::TrackPausedOrder, row = Globals::TrackPausedRow;
    EXPECT_EQ(Globals::FlashText, "Paused at order " + EngineFunctions::Hex2C(uint8_t(order)) + ", row " +
                                      EngineFunctions::Hex2C(uint8_t(row)));
    Key(F(8), CPAL::kmLeftShift);
    EXPECT_EQ(Globals::FlashText, "Continued");
    ASSERT_TRUE(PollUntil([] { return Heard().Playing; }));
    EXPECT_EQ(Heard().Order, order);
    EXPECT_GE(Heard().Row, row);

    // F8 stops; a later Shift+F8 has nothing to continue.
    Key(F(8));
    EXPECT_FALSE(Globals::Track->Playing);
    EXPECT_FALSE(Globals::TrackPaused);
    Key(F(8), CPAL::kmLeftShift);
    EXPECT_EQ(Globals::FlashText, "Nothing is playing");

    // F6: the cursor's pattern alone; Shift+F6: the song from the cursor's order.
    const int32_t second = Globals::Track->PatternOrder.HolePatternOrderWert(1);
    Globals::EditorPosition.Pattern = second;
    Globals::EditorPosition.Order = 1;
    Key(F(6));
    ASSERT_TRUE(PollUntil([&] { return Heard().Playing && Heard().Pattern == second; }));
    EXPECT_TRUE(Globals::Track->PatternPlayMode);
    Key(F(6), CPAL::kmLeftShift);
    ASSERT_TRUE(PollUntil([] { return Heard().Playing && Heard().Order == 1; }));
    EXPECT_FALSE(Globals::Track->PatternPlayMode);

    // Ctrl+Q asks first; Return on the focused OK ends the loop after its pass.
    Key('q', CPAL::kmLeftCtrl);
    EXPECT_FALSE(Globals::TerminateTracker);
    Key(CPAL::ksReturn);
    EXPECT_TRUE(Globals::TerminateTracker);
    MainCore::MainLoopDone();
    MainCore::Finish();
    EXPECT_EQ(Globals::Sound, nullptr);

    const auto values = kavotest::ReadWithConfigParser(Globals::ConfigFileName());
    std::vector<std::string> keys, table;
    for (const auto& v : values) keys.push_back(v.Section + "/" + v.Key);
    for (const Globals::TSetting& s : Globals::Settings()) table.push_back(std::string(s.Section) + "/" + s.Key);
    // screenx and screeny are written only for a known window position, which the window-less
    // shell has; so every key is there, each section's keys in table order.
    std::vector<std::string> sortedByFile = table;
    std::stable_sort(sortedByFile.begin(), sortedByFile.end(), [&](const std::string& a, const std::string& b) {
      auto section = [](const std::string& k) { return k.substr(0, k.find('/')); };
      auto first = [&](const std::string& s) {
        return std::find_if(table.begin(), table.end(), [&](const std::string& k) { return section(k) == s; }) -
               table.begin();
      };
      return first(section(a)) < first(section(b));
    });
    // The song variables page writes its folders after the settings, when the pages are done.
    for (const char* key : {"modules", "samples", "instruments", "vst2", "vst3", "clap", "gmbank"})
      sortedByFile.push_back(std::string("directories/") + key);
    // The palette page, done after it (pages end in reverse order), writes the sixteen colours.
    sortedByFile.push_back("palette/format");
    for (int colour = 0; colour < 16; ++colour)
      for (const char* component : {"red", "green", "blue"})
        sortedByFile.push_back("palettecolor" + std::to_string(colour) + "/" + component);
    EXPECT_EQ(keys, sortedByFile);
    EXPECT_EQ(kavotest::ConfigValue(values, "global", "configured"), "1");
    EXPECT_EQ(kavotest::ConfigValue(values, "global", "classicmode"), "0");
    EXPECT_EQ(kavotest::ConfigValue(values, "audio", "bufferlength"), "75");
    std::filesystem::remove(Globals::ConfigFileName());
    Globals::TerminateTracker = false;
  }
}

// SIGTERM handled on a thread other than the main one (the system picks any) wakes the main
// loop's wait for events, so the loop ends at its next pass, and the end writes the settings.
TEST_F(MainCoreTest, SIGTERMOnAnyThreadWakesTheMainLoopWhichEndsAndSavesTheSettings) {
  ASSERT_TRUE(StartProgram({"kavotracker"}));
  ASSERT_TRUE(PollUntil([] { return !Globals::DoLoadTrack; }));
  MainCore::InstallQuitSignals();
  const int32_t wakeUps = shell.WakeUps.load();
  std::thread other([] { pthread_kill(pthread_self(), SIGTERM); });
  other.join();
  std::signal(SIGTERM, SIG_DFL);
  std::signal(SIGINT, SIG_DFL);
  EXPECT_TRUE(MainCore::QuitRequested.load());
  EXPECT_EQ(shell.WakeUps.load() - wakeUps, 1);
  EXPECT_EQ(MainCore::MainLoopPoll(), 0);
  EXPECT_TRUE(Globals::TerminateTracker);
  std::filesystem::remove(Globals::ConfigFileName());
  program.Finish();
  EXPECT_TRUE(std::filesystem::exists(Globals::ConfigFileName()));
  std::filesystem::remove(Globals::ConfigFileName());
  Globals::TerminateTracker = false;
  MainCore::QuitRequested = false;
}

TEST_F(MainCoreTest, ASongThatDoesNotLoadLeavesAnEmptySongAndTheProgramRunning) {
  Globals::SongFile.TrackFileName.clear();  // a fresh start's, whatever an earlier test loaded
  ASSERT_TRUE(StartProgram({"kavotracker", (data.Path() / "no such song.mod").string()}));
  ASSERT_TRUE(PollUntil([] { return !Globals::DoLoadTrack; }));
  EXPECT_TRUE(Globals::SongFile.TrackFileName.empty());
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, "\"no such song.mod\" is missing!");
  // The reason stands under the name.
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Detail, std::vector<std::string>{"no such file"});
  Dialog::DialogDestroy();
  Key(F(5), CPAL::kmLeftCtrl);  // an empty song plays without harm
  for (int i = 0; i < 20; ++i) MainCore::MainLoopPoll();
  shell.PushQuit();
  EXPECT_EQ(MainCore::MainLoopPoll(), 0);
  EXPECT_TRUE(Globals::TerminateTracker);
  MainCore::Finish();
  Globals::TerminateTracker = false;
}

// The MIDI tables list what the platform's transport offers, and the graph's MIDI outputs send
// through transports the program's platform makes; after the end the engine makes only the null
// form again.
TEST_F(MainCoreTest, MIDIComesFromTheProgramsPlatform) {
  std::vector<Platform::TMidiTransportMemory*> made;
  program.Sound.MakeMidiTransport = [&made] {
    auto transport = std::make_unique<Platform::TMidiTransportMemory>();
    transport->SetSources({{7, "Keys"}, {9, "  "}});
    transport->SetDestinations({{3, "Synth A"}, {4, ""}});
    made.push_back(transport.get());
    return transport;
  };
  ASSERT_TRUE(StartProgram({"kavotracker"}));
  ASSERT_EQ(SystemInfo::MIDIDevices.size(), 2u);
  EXPECT_EQ(SystemInfo::MIDIDevices[0].ID, 7);
  EXPECT_EQ(SystemInfo::MIDIDevices[0].Name, "Keys");
  EXPECT_EQ(SystemInfo::MIDIDevices[1].Name, "MIDI input 1");
  EXPECT_EQ(EngineMIDIOutput::MIDIOutputDevices, (std::vector<std::string>{"Synth A", "MIDI output 1"}));

  {
    TEngineModularManager graph;
    auto* device = new TEngineModularMIDIOutDeviceOperator(nullptr);
    graph.Add(device);
    device->DeviceNumber = 1;
    device->Open();
    ASSERT_TRUE(device->OutputOpen());
    device->Output->PutShort(0x90, 60, 100);
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.back()->OpenDestination(), 1);
    EXPECT_EQ(made.back()->Sent(), (std::vector<std::vector<uint8_t>>{{0x90, 60, 100}}));
  }
  program.Finish();
  EXPECT_EQ(EngineMIDIOutput::CountOfMIDIOutputDevices, 0u);
  EXPECT_TRUE(EngineMIDIOutput::MakeMIDITransport()->Destinations().empty());
}

TEST(MainCoreWindowPlaceTest, AWindowIsPlacedOnlyWhere64By64PixelsOfItAreOnTheDesktop) {
  Platform::TShellNull shell(Platform::SystemClock(), {0, 0, 1920, 1080});
  Globals::ProgramShell = &shell;
  struct TCase {
    int32_t Left, Top;
    bool On;
  } cases[] = {
      {100, 100, true}, {1920 - 64, 1080 - 64, true}, {1920 - 63, 0, false},
      {0, 1080 - 63, false}, {-640 + 64, -400 + 64, true}, {-640 + 63, 0, false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(MainCore::WindowPlaceIsOnDesktop(c.Left, c.Top, 640, 400), c.On) << c.Left << "," << c.Top;
  Globals::ProgramShell = nullptr;
  EXPECT_TRUE(MainCore::WindowPlaceIsOnDesktop(-100000, -100000, 640, 400));
}

TEST(MainCoreFrameClockTest, ABackwardsClockOrALongStallGivesStillFramesNotALeap) {
  Platform::TClockFake clock(1000);
  CPAL::SetClock(&clock);
  MainCore::MainLoopInit();
  // Right after the start the smoothed time halves towards the raw value: still frames.
  for (int i = 0; i < 12; ++i) {
    clock.Advance(10);
    MainCore::CalculateTime();
    EXPECT_LE(Globals::FrameTime, 100u);
  }
  uint32_t moving = 0;
  for (int i = 0; i < 20; ++i) {
    clock.Advance(10);
    MainCore::CalculateTime();
    moving += Globals::FrameTime;
  }
  EXPECT_GT(moving, 0u);
  clock.Advance(5000);
  MainCore::CalculateTime();
  EXPECT_EQ(Globals::FrameTime, 0u);
  CPAL::SetClock(nullptr);
}

TEST(MainCoreWaitTest, FramesArePacedTo10MsWithoutCatchingUpAndNotAtAllWithTheFrameCounter) {
  Platform::TClockFake clock(500);
  clock.Release();  // sleeps return at once; the test moves the clock itself
  CPAL::SetClock(&clock);
  MainCore::NextTime = 0;
  Globals::ShowFPSCounter = false;
  EXPECT_EQ(MainCore::Wait(), 0);  // the first slot starts now
  clock.Advance(3);
  EXPECT_EQ(MainCore::Wait(), 7);
  clock.Advance(50);  // a late frame: no backlog
  EXPECT_EQ(MainCore::Wait(), 0);
  EXPECT_EQ(MainCore::NextTime, 563u);
  Globals::ShowFPSCounter = true;
  EXPECT_EQ(MainCore::Wait(), 0);
  Globals::ShowFPSCounter = false;
  CPAL::SetClock(nullptr);
}

// A pass with nothing to do waits for the window's events instead of the next 10 ms slot: up to
// the next moving frame, or the idle limit when nothing moves; work that moves on by itself keeps
// the slots.
TEST(MainCoreWaitTest, APassWithNothingToDoWaitsForEventsUpToTheNextMovingFrameOrTheIdleLimit) {
  Platform::TClockFake clock(1000);
  clock.Release();
  CPAL::SetClock(&clock);
  Platform::TShellNull shell(clock);
  shell.WaitsForEvents = true;
  Platform::TShell* const previous = Globals::ProgramShell;
  Globals::ProgramShell = &shell;
  Globals::ShowFPSCounter = false;
  MainCore::TrailingFrames = 0;
  ASSERT_FALSE(Globals::Track) << "no song: nothing plays or sounds";
  bool* const busy[] = {&Globals::DoRedraw,        &Globals::DoRedrawWithDelayRelease,
                        &Globals::FlashActive,     &Globals::FlashToStart,
                        &Globals::DoLoadTrack,     &Globals::DoSaveTrack,
                        &Globals::DoNewSong,       &Globals::DoExportTrack,
                        &Globals::DoTerminateTracker, &Globals::DoAutomatic3DRotation,
                        &Globals::DoReset3DRotation, &Globals::ZoomTimeActive};
  for (bool* flag : busy) *flag = false;
  Globals::FallInTime = 0;
  Globals::ZoomFactor = Globals::DestZoomFactor;
  ASSERT_EQ(MainCore::QuietFor(1000), MainCore::IdleWaitLimit);
  for (size_t i = 0; i < std::size(busy); ++i) {
    SCOPED_TRACE(i);
    *busy[i] = true;
    EXPECT_EQ(MainCore::QuietFor(1000), 0u);
    *busy[i] = false;
  }
  Globals::FallInTime = 300;
  EXPECT_EQ(MainCore::QuietFor(1000), 0u) << "the fall-in runs";
  Globals::FallInTime = 0;

  // Idle: the whole limit is asked of the shell, and the next slot starts after the wait.
  MainCore::NextTime = 0;
  EXPECT_EQ(MainCore::Wait(), 0);
  ASSERT_EQ(shell.WaitsAsked, std::vector<uint32_t>{MainCore::IdleWaitLimit});
  EXPECT_EQ(MainCore::NextTime, 1010u);
  // A repeat of the last picture is due 40 ms after the last frame: 15 ms ago, so 25 ms from now.
  MainCore::TrailingFrames = 1;
  MainCore::LastFrameTicks = 985;
  MainCore::Wait();
  EXPECT_EQ(shell.WaitsAsked.back(), 25u);
  // Overdue: the slot is slept, the shell is not asked.
  MainCore::LastFrameTicks = 900;
  MainCore::Wait();
  EXPECT_EQ(shell.WaitsAsked.size(), 2u);
  MainCore::TrailingFrames = 0;
  Globals::ProgramShell = previous;
  CPAL::SetClock(nullptr);
}

TEST(MainCoreMIDITest, MIDIMessagesBecomeKeyEventsAsThePagesExpect) {
  struct TCase {
    uint8_t Status, Data1, Data2;
    bool PitchBend, Velocity;
    bool Delivered, Pressed;
    int32_t Status2, Channel, Note, Vel;
  } cases[] = {
      {0x93, 60, 100, true, false, true, true, 0x90, 3, 60, 127},
      {0x93, 60, 100, true, true, true, true, 0x90, 3, 60, 100},
      {0x90, 61, 0, true, true, true, false, 0x80, 0, 61, 0},  // note-on with velocity 0
      {0x85, 62, 40, true, true, true, false, 0x80, 5, 62, 40},
      {0x85, 62, 40, true, false, true, false, 0x80, 5, 62, 127},
      {0xE1, 0x7F, 0x40, true, false, true, false, 0xE0, 1, 0x207F, 0},
      {0xE1, 0xFF, 0x7F, true, false, true, false, 0xE0, 1, 0x3FFF, 0},
      {0xE1, 0x7F, 0x40, false, false, false, false, 0, 0, 0, 0},
      {0xB0, 7, 100, true, true, false, false, 0, 0, 0, 0},
      {0xC0, 7, 0, true, true, false, false, 0, 0, 0, 0},
      {0xA0, 7, 0, true, true, false, false, 0, 0, 0, 0},
      {0xD0, 7, 0, true, true, false, false, 0, 0, 0, 0},
      {0x7F, 7, 0, true, true, false, false, 0, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.Status) << " " << int(c.Data1) << " " << int(c.Data2));
    Globals::MIDIInRecordPitchBend = c.PitchBend;
    Globals::MIDIInRecordVelocity = c.Velocity;
    TEngineMIDIEvent event;
    event.Status = c.Status;
    event.Data1 = c.Data1;
    event.Data2 = c.Data2;
    const std::optional<CPAL::TKeySym> key = MainCore::MIDIKeySym(event);
    ASSERT_EQ(key.has_value(), c.Delivered);
    if (!key) continue;
    EXPECT_TRUE(key->IsMIDI);
    EXPECT_EQ(key->Pressed, c.Pressed);
    EXPECT_EQ(key->MIDIStatus, c.Status2);
    EXPECT_EQ(key->MIDIChannel, c.Channel);
    EXPECT_EQ(key->MIDINote, c.Note);
    EXPECT_EQ(key->MIDIVelocity, c.Vel);
    EXPECT_EQ(key->Sym, 0u);
  }
  Globals::MIDIInRecordPitchBend = true;
  Globals::MIDIInRecordVelocity = false;
}

TEST(MainCoreDeadlineTest, WorkThatOverrunsItsLimitCallsTheOverdueRoutineOnce) {
  int overdue = 0;
  EXPECT_TRUE(MainCore::RunWithDeadline([] {}, 60000ms, [&] { ++overdue; }));  // a limit only a hang reaches
  EXPECT_EQ(overdue, 0);
  std::atomic<bool> called{false};
  const auto start = std::chrono::steady_clock::now();
  // The work waits until the watchdog has fired: a shut-down stuck on a thread that will not stop.
  EXPECT_FALSE(MainCore::RunWithDeadline(
      [&] {
        while (!called) std::this_thread::sleep_for(1ms);
      },
      50ms, [&] { called = true; ++overdue; }));
  EXPECT_EQ(overdue, 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

}  // namespace

}  // namespace mainCoreTestUnit
