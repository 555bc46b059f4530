// No work lost: the recovery file of the song's unsaved edits in the data folder. A plug-in that
// crashes while it processes leaves the unsaved edit in the file and the next start offers it; a
// plug-in that does not return is bypassed, the program answers keys and ends on SIGTERM in time
// with its settings and the file written. The main loop keeps the file up to date after edits and
// removes it when the song is saved or the changes are discarded; keeping it leaves a module of a
// tracker format as it was.
//
// The crashing and hanging runs are the program in a child process (a copy of the test process
// running the window-less program with scripted keys), since they end it.

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "ChildProcess.h"
#include "Internal/Toolkit/Dialog.h"
#include "Engine/Plugins/EnginePluginVST2.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "KavoUtils/KavoSaveFile.h"
#include "SDL/Logger.h"
#include "Main/MainCore.h"
#include "SineSong.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "TestVST2Plugins.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace mainCoreRecoveryTestUnit {

namespace {

using namespace std::chrono_literals;

// A native song whose one channel plays a looped sine (note 61 of sample 1 in row 0 of pattern 0)
// through the VST2 plug-in Plugin on its way to the output.
void WritePluginSong(const std::filesystem::path& File, const std::string& Plugin) {
  RegisterVST2PluginHost();
  kavotest::WriteSineSong(File, {Plugin});
}

// The note of channel 0, row Row of pattern 0 in the song file.
int32_t NoteInFile(const std::filesystem::path& File, int32_t Row) {
  TEngineTrack song;
  if (!song.LoadFromFile(File.string())) return -1;
  return song.Patterns[0] ? song.Patterns[0]->HoleNote(Row, 0).Note : -1;
}

int32_t NoteInSong(int32_t Row) { return Globals::Track->Patterns[0]->HoleNote(Row, 0).Note; }

// The edit a user makes: the pattern editor (F2), and the key "w" typed on row 0's note: a new
// note (63) there. Then Ctrl+F5 plays the song, its note through the plug-in.
constexpr int32_t TypedNote = 63;
void TypeTheEditAndPlay(kavotest::TWindowlessProgram& Program) {
  Program.Key(CPAL::ksF1 + 1);
  Program.Shell.PushKey({'w', 'w', 0, 0, true, false});
  Program.Shell.PushKey({'w' | CPAL::KeyUpFlag, 0, 0, 0, false, false});
  MainCore::MainLoopPoll();
  Program.Key(CPAL::ksF1 + 4, CPAL::kmLeftCtrl);
}

// The program's settings name the folder of the test plug-ins, where the song finds its plug-in.
void SettingsWithTestPlugins(kavotest::TWindowlessProgram& Program) {
  std::ofstream(Program.Data / "config.ini") << "[directories]\nvst2=" << kavotest::TestVST2PluginFolder() << "\n";
}

std::string TopDialogCaption() {
  if (Dialog::DialogCount == 0) return {};
  const Dialog::TDialog& top = Dialog::Dialogs[size_t(Dialog::DialogCount - 1)];
  return top.DialogBox != nullptr ? top.DialogBox->Caption : std::string();
}

constexpr const char* RecoveryOffer = "KavoTracker ended before the song's changes were saved.";

TEST(MainCoreRecovery, APluginThatCrashesLeavesTheUnsavedEditInTheRecoveryFileAndTheNextStartOffersIt) {
  kavotest::TempDir folder;
  const std::filesystem::path song = folder / "song.qxt";
  WritePluginSong(song, kavotest::TestVST2Plugin("CrashInProcess"));
  ASSERT_EQ(NoteInFile(song, 0), 61);

  // Its data folder serves both runs.
  kavotest::TWindowlessProgram program;
  SettingsWithTestPlugins(program);
  const std::filesystem::path recovery = program.Data / "recovery.qxt";
  {
    kavotest::TForkedChild run([&] {
      MainCore::InstallCrashRecovery();
      if (!program.StartWithSong(song.string())) return 3;
      TypeTheEditAndPlay(program);
      if (NoteInSong(0) != TypedNote) return 4;
      // The plug-in hears the note and crashes within a block or two.
      program.PollUntil([] { return false; });
      return 5;
    });
    const std::optional<int> status = run.Wait(60s);
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    ASSERT_TRUE(WIFSIGNALED(*status)) << "exit code " << WEXITSTATUS(*status);
    EXPECT_EQ(WTERMSIG(*status), SIGSEGV);
  }
  // The crash came well within the second after the edit that the main loop waits before it
  // writes the file: the edit is there through the fatal-signal path.
  ASSERT_TRUE(std::filesystem::exists(recovery));
  EXPECT_EQ(NoteInFile(recovery, 0), TypedNote);
  EXPECT_EQ(NoteInFile(song, 0), 61) << "the user's song file was touched";
  for (const auto& entry : std::filesystem::directory_iterator(program.Data.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".saving-"), std::string::npos) << entry.path();

  // The next start offers it: Discard removes it (a copy is kept for the second case), Load loads
  // the song as it was, with its changes unsaved and no file of its own.
  std::filesystem::copy_file(recovery, folder / "kept.qxt");
  ASSERT_TRUE(program.Start({"kavotracker"}));
  EXPECT_EQ(TopDialogCaption(), RecoveryOffer);
  program.Key(CPAL::ksEscape);  // no answer: asked again
  EXPECT_EQ(TopDialogCaption(), RecoveryOffer);
  program.Key(CPAL::ksRight);
  program.Key(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_FALSE(std::filesystem::exists(recovery));
  program.Finish();

  std::filesystem::copy_file(folder / "kept.qxt", recovery);
  ASSERT_TRUE(program.Start({"kavotracker", song.string()}));
  // The song named on the command line loads under the offer, which stays.
  ASSERT_TRUE(program.PollUntil([] { return !Globals::DoLoadTrack; }));
  EXPECT_EQ(TopDialogCaption(), RecoveryOffer);
  Globals::DoRedraw = true;
  MainCore::MainLoopPoll();
  const std::string picture = kavotest::TestOutputPath("MainRecoveryOffer.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(
      picture, {program.Shell.Presented, program.Shell.PresentedWidth, program.Shell.PresentedHeight}));
  program.Key(CPAL::ksReturn);
  ASSERT_TRUE(program.PollUntil([] { return !Globals::DoLoadTrack && Globals::FlashActive; }));
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(NoteInSong(0), TypedNote);
  EXPECT_TRUE(Globals::Track->Modified);
  EXPECT_EQ(Globals::CurrentTrackFileName, "");
  EXPECT_EQ(Globals::FlashText, "The recovered song is loaded: save it to keep it");
  // Until the song is saved the file stays.
  program.Finish();
  EXPECT_EQ(NoteInFile(recovery, 0), TypedNote);
}

TEST(MainCoreRecovery, AHangingPluginIsBypassedTheProgramAnswersAKeyAndEndsOnSIGTERMInTime) {
  kavotest::TempDir folder;
  const std::filesystem::path song = folder / "song.qxt";
  WritePluginSong(song, kavotest::TestVST2Plugin("HangInProcess"));
  kavotest::TWindowlessProgram program;
  SettingsWithTestPlugins(program);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  kavotest::TForkedChild run([&] {
    close(ready[0]);
    MainCore::InstallQuitSignals();
    MainCore::InstallCrashRecovery();
    Logger::Log = std::make_unique<TLogger>((program.Data / "").string());
    if (!program.StartWithSong(song.string())) return 3;
    TypeTheEditAndPlay(program);
    // The plug-in hears the note and does not return; after its bound it is reported.
    const auto reported = [] { return Globals::FlashText.find("did not return") != std::string::npos; };
    if (!program.PollUntil(reported)) return 4;
    // The screen answers keys: F11 shows the order list.
    program.Key(CPAL::ksF1 + 10);
    if (Globals::CurrentPage != MainCore::PageOrderEditor) return 5;
    const std::string flash = Globals::FlashText + "\n";
    if (write(ready[1], flash.data(), flash.size()) != ssize_t(flash.size())) return 6;
    while (!Globals::TerminateTracker) MainCore::MainLoopPoll();
    MainCore::MainLoopDone();
    if (!MainCore::RunWithDeadline(MainCore::Finish, 10s, [] { _exit(7); })) return 7;
    Logger::Log.reset();
    return 0;
  });
  close(ready[1]);
  pollfd wait{ready[0], POLLIN, 0};
  ASSERT_EQ(poll(&wait, 1, 60000), 1) << "the program did not get past the hanging plug-in";
  char text[256] = {};
  const ssize_t got = read(ready[0], text, sizeof text - 1);
  close(ready[0]);
  ASSERT_GT(got, 0) << "the program ended with " << run.Wait(10s).value_or(-1);
  EXPECT_EQ(std::string(text), "Plugin \"KavoHang\" switched off: did not return from processing within 2 s, bypassed\n");

  const auto start = std::chrono::steady_clock::now();
  kill(run.Pid, SIGTERM);
  const std::optional<int> status = run.Wait(30s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(status.has_value()) << "the program did not end on SIGTERM";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  std::printf("SIGTERM to the end with a plug-in left hanging: %lld ms\n", static_cast<long long>(took.count()));
  // The program's own bound is 2 s; a loaded machine may take longer to schedule the run.
  EXPECT_LT(took, 2s + 3s);
  EXPECT_TRUE(std::filesystem::exists(program.Data / "config.ini"));
  EXPECT_EQ(NoteInFile(program.Data / "recovery.qxt", 0), TypedNote);
  // The start-up log names the plug-in too.
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(program.Data.Path()))
    if (entry.path().extension() == ".log") log += kavotest::ReadFileText(entry.path());
  EXPECT_NE(log.find("Plugin \"KavoHang\" switched off: did not return"), std::string::npos) << log;
}

// The main loop keeps the file up to date: an edit is in it shortly after, a later edit replaces
// it, a save removes it; an edit the loop has not written yet is written when the program ends.
TEST(MainCoreRecovery, TheMainLoopKeepsTheFileAfterEditsAndASaveRemovesIt) {
  kavotest::TempDir folder;
  const std::filesystem::path song = folder / "song.qxt";
  WritePluginSong(song, kavotest::TestVST2Plugin("Passthrough"));
  kavotest::TWindowlessProgram program;
  SettingsWithTestPlugins(program);
  const std::filesystem::path recovery = program.Data / "recovery.qxt";
  const auto type = [&](char Key) {
    program.Shell.PushKey({uint32_t(Key), uint32_t(Key), 0, 0, true, false});
    program.Shell.PushKey({uint32_t(Key) | CPAL::KeyUpFlag, 0, 0, 0, false, false});
    MainCore::MainLoopPoll();
  };
  // The loop waits longer after a write that took long, as a loaded machine's may: PollUntil
  // waits up to a minute.
  const auto pollLong = [&](const std::function<bool()>& Done) { return program.PollUntil(Done); };
  ASSERT_TRUE(program.StartWithSong(song.string()));
  EXPECT_EQ(MainCore::RecoveryFileName(), recovery.string());
  program.Key(CPAL::ksF1 + 1);
  type('w');  // row 0: 63
  ASSERT_TRUE(pollLong([&] { return NoteInFile(recovery, 0) == 63; }));
  type('e');  // row 1: 65
  ASSERT_TRUE(pollLong([&] { return NoteInFile(recovery, 1) == 65; }));
  EXPECT_EQ(NoteInFile(song, 0), 61);
  Globals::ToSave = song.string();
  Globals::DoSaveTrack = true;
  ASSERT_TRUE(pollLong([&] { return !std::filesystem::exists(recovery); }));
  EXPECT_EQ(NoteInFile(song, 1), 65);

  type('r');  // row 2: 66, and the program ends before the loop would write it
  program.Finish();
  EXPECT_EQ(NoteInFile(recovery, 2), 66);
}

// The file is the native format, whose writer converts a song of another type: keeping it leaves
// the song being edited as it was. A module stays of its tracker format, with its song flags and
// every cell (the conversion rewrites effects and flags), and a save under its name needs no
// conversion; the file holds the edit as a native song.
TEST(MainCoreRecovery, KeepingTheFileLeavesAModuleOfItsFormatAsItWas) {
  KAVO_REQUIRE_CORPUS();
  kavotest::TempDir folder;
  const std::filesystem::path song = folder / "crystals.mod";
  std::filesystem::copy_file(kavotest::CorpusDir() / "tracker-songs" / "crystals.mod", song);
  std::filesystem::permissions(song, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  kavotest::TWindowlessProgram program;
  const std::filesystem::path recovery = program.Data / "recovery.qxt";
  ASSERT_TRUE(program.StartWithSong(song.string()));
  ASSERT_EQ(Globals::Track->TrackType, ettMOD);
  // The flags and cells the conversion to the native type would change.
  const auto state = [] {
    const TEngineTrack& s = *Globals::Track;
    std::vector<int32_t> values = {s.TrackType,      s.OldEffects,     s.AmigaLimits,     s.InstrumentMode,
                                   s.CompatibleMode, s.LinearSlides,   s.FastVolumeSlides, s.InitialSpeed,
                                   s.InitialBPM,     s.ExtendedFilterRange};
    for (int32_t p = 0; p < TrackSongPatterns; ++p) {
      const TEnginePattern* pattern = s.Patterns[size_t(p)].get();
      if (pattern == nullptr) continue;
      values.insert(values.end(), {p, pattern->Rows, pattern->Channels});
      for (int32_t r = 0; r < pattern->Rows; ++r)
        for (int32_t c = 0; c < pattern->Channels; ++c) {
          const TEnginePatternNote n = pattern->HoleNote(r, c);
          values.insert(values.end(), {n.Note, n.Instrument, n.VolumeCommand, n.Volume, n.Effect, n.EffectParameter});
        }
    }
    return values;
  };
  program.Key(CPAL::ksF1 + 1);
  program.Shell.PushKey({'w', 'w', 0, 0, true, false});
  program.Shell.PushKey({'w' | CPAL::KeyUpFlag, 0, 0, 0, false, false});
  MainCore::MainLoopPoll();
  const int32_t pattern = Globals::EditorPosition.Pattern;
  ASSERT_EQ(Globals::Track->Patterns[size_t(pattern)]->HoleNote(0, 0).Note, TypedNote);
  const std::vector<int32_t> edited = state();

  // The file holds the edit (the loop waits longer after a write that took long: up to a minute).
  const auto noteInRecovery = [&] {
    TEngineTrack kept;
    return kept.LoadFromFile(recovery.string()) && kept.TrackType == ettQXT && kept.Patterns[size_t(pattern)]
               ? kept.Patterns[size_t(pattern)]->HoleNote(0, 0).Note
               : -1;
  };
  const bool held = program.PollUntil([&] { return noteInRecovery() == TypedNote; });
  ASSERT_TRUE(held);
  EXPECT_EQ(state(), edited);
  Globals::ToSave = song.string();
  Globals::DoSaveTrack = true;
  ASSERT_TRUE(program.PollUntil([] { return !Globals::DoSaveTrack; }));
  EXPECT_FALSE(Globals::Track->Modified) << "saved without a conversion's questions";
  TEngineTrack saved;
  ASSERT_TRUE(saved.LoadFromFile(song.string()));
  EXPECT_EQ(saved.TrackType, ettMOD);
  EXPECT_EQ(saved.Patterns[size_t(pattern)]->HoleNote(0, 0).Note, TypedNote);
}

// A recovery write that hangs (here the disk never answers the flush of a module's copy) is ended
// after its bound: the last recovery file stays whole, no temporary file is left beside it, and the
// log says why.
TEST(MainCoreRecovery, AHangingWriteEndsLeavingTheLastFileWholeAndNoTemporaryFile) {
  KAVO_REQUIRE_CORPUS();
  kavotest::TempDir folder;
  const std::filesystem::path song = folder / "crystals.mod";
  std::filesystem::copy_file(kavotest::CorpusDir() / "tracker-songs" / "crystals.mod", song);
  kavotest::TWindowlessProgram program;
  const std::filesystem::path recovery = program.Data / "recovery.qxt";
  Logger::Log = std::make_unique<TLogger>((program.Data / "").string());
  ASSERT_TRUE(program.StartWithSong(song.string()));
  const auto typeNote = [&] {
    program.Shell.PushKey({'w', 'w', 0, 0, true, false});
    program.Shell.PushKey({'w' | CPAL::KeyUpFlag, 0, 0, 0, false, false});
    MainCore::MainLoopPoll();
  };
  program.Key(CPAL::ksF1 + 1);
  typeNote();
  const int32_t pattern = Globals::EditorPosition.Pattern;
  const auto noteInRecovery = [&](int32_t Row) {
    TEngineTrack kept;
    return kept.LoadFromFile(recovery.string()) && kept.Patterns[size_t(pattern)]
               ? kept.Patterns[size_t(pattern)]->HoleNote(Row, 0).Note
               : -1;
  };
  const bool held = program.PollUntil([&] { return noteInRecovery(0) == TypedNote; });
  ASSERT_TRUE(held);

  SaveFileSeam::Flush = [](TKavoFileStream&) {
    ::sleep(120);
    return false;
  };
  typeNote();
  const std::string logFile = Logger::Log->GetFileName();
  const auto failureLogged = [&] {
    std::ifstream log(logFile);
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    return text.find("could not be written") != std::string::npos;
  };
  const bool logged = program.PollUntil(failureLogged);
  SaveFileSeam::Flush = nullptr;
  EXPECT_TRUE(logged);
  EXPECT_EQ(noteInRecovery(0), TypedNote);
  for (const auto& entry : std::filesystem::directory_iterator(program.Data.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".saving-"), std::string::npos) << entry.path();
  program.Finish();
  Logger::Log.reset();
}

}  // namespace

}  // namespace mainCoreRecoveryTestUnit
