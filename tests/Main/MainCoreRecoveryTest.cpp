// No work lost: the recovery file of the song's unsaved edits in the data folder. A plug-in that
// crashes while it processes leaves the unsaved edit in the file and the next start offers it (a
// song saved after loading it with the plug-in off keeps the plug-in off); a plug-in that does
// not return is bypassed, the program answers keys (a key typed while it hangs among them) and
// ends on SIGTERM in time with its settings and the file written. The main loop keeps the file up to date after edits and
// removes it when the song is saved or the changes are discarded; keeping it leaves a module of a
// tracker format as it was.
//
// The crashing and hanging runs are the program in a child process (a copy of the test process
// running the window-less program with scripted keys), since they end it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <thread>

#include "../../bench/KavoRenderSupport.h"
#include "ChildProcess.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogWAVExportOptions.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePluginVST2.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "KavoUtils/KavoSaveFile.h"
#include "SDL/Logger.h"
#include "Main/MainCore.h"
#include "Platform/Clock.h"
#include "SineSong.h"
#include "XMLayout.h"
#include "Pages/PageLoadSaveModule.h"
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

// The note of channel 0, row Row of Pattern in the song file; -1 when it does not load.
int32_t NoteInFile(const std::filesystem::path& File, int32_t Row, int32_t Pattern = 0) {
  TEngineTrack song;
  if (!song.LoadFromFile(File.string())) return -1;
  return song.Patterns[size_t(Pattern)] ? song.Patterns[size_t(Pattern)]->HoleNote(Row, 0).Note : -1;
}

int32_t NoteInSong(int32_t Row) { return Globals::Track->Patterns[0]->HoleNote(Row, 0).Note; }

// The slot of the program's song whose plug-in is open; null when none is.
TEnginePlugin* OpenPluginOfSong() {
  for (int32_t i = 0; i < Globals::Track->ModularManager->Count(); ++i)
    if (auto* op = dynamic_cast<TEngineModularPluginOperator*>(Globals::Track->ModularManager->GetItem(i)))
      if (op->Plugin && op->Plugin->Active) return op->Plugin.get();
  return nullptr;
}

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

// The edit alone: the pattern editor (F2), and "w" typed on row 0 of the pattern it shows.
void TypeNote(kavotest::TWindowlessProgram& Program) {
  Program.Key(CPAL::ksF1 + 1);
  Program.Shell.PushKey({'w', 'w', 0, 0, true, false});
  Program.Shell.PushKey({'w' | CPAL::KeyUpFlag, 0, 0, 0, false, false});
  MainCore::MainLoopPoll();
}

// Passes until File holds the typed note in row 0 of Pattern: the loop waits longer after a write
// that took long, as a loaded machine's may, so up to a minute.
bool PollUntilKept(kavotest::TWindowlessProgram& Program, const std::filesystem::path& File, int32_t Pattern) {
  for (int i = 0; i < 6; ++i)
    if (Program.PollUntil([&] { return NoteInFile(File, 0, Pattern) == TypedNote; })) return true;
  return false;
}

// A module file of the corpus copied to File, writable.
void CopySong(const std::string& Name, const std::filesystem::path& File) {
  std::filesystem::copy_file(kavotest::CorpusDir() / "tracker-songs" / Name, File);
  std::filesystem::permissions(File, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
}

// The data folder's files whose names begin with "recovery" and are no slot's lock.
std::vector<std::string> RecoveryFiles(const std::filesystem::path& Data) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Data)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("recovery", 0) == 0 && entry.path().extension() != ".lock") names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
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

// The rows under the top dialog's caption.
std::vector<std::string> TopDialogDetail() {
  if (Dialog::DialogCount == 0) return {};
  const Dialog::TDialog& top = Dialog::Dialogs[size_t(Dialog::DialogCount - 1)];
  return top.DialogBox != nullptr ? top.DialogBox->Detail : std::vector<std::string>();
}

bool DetailHas(const std::string& Row) {
  const std::vector<std::string> rows = TopDialogDetail();
  return std::find(rows.begin(), rows.end(), Row) != rows.end();
}

// The offer's row that names the song's file: the path whole where the row fits the widest
// dialog, else the row's end after "..." (a temporary folder deep in a long TMPDIR is shortened
// from its start, and the file's own name stays).
std::string FileRow(const std::filesystem::path& File) {
  const std::string row = "File: " + File.string();
  const size_t room = size_t(Dialog::DialogMaxWidth - 9);
  return row.size() <= room ? row : "..." + row.substr(row.size() - (room - 3));
}

// Whether the rows of a dialog's text hold Text: the rows break it at spaces and cut a word longer
// than a row (a long path), so the rows and Text are compared without their spaces.
bool RowsHold(const std::vector<std::string>& Rows, const std::string& Text) {
  std::string joined;
  for (const std::string& row : Rows) joined += row;
  const auto unspaced = [](std::string t) {
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    return t;
  };
  return unspaced(joined).find(unspaced(Text)) != std::string::npos;
}

// A song's title as its format stores it: Length bytes at Offset, up to the first zero, without
// the spaces that pad it.
std::string TitleInFile(const std::filesystem::path& File, size_t Offset, size_t Length) {
  const std::vector<uint8_t> bytes = kavotest::ReadFileBytes(File);
  std::string title;
  for (size_t i = Offset; i < Offset + Length && i < bytes.size() && bytes[i] != 0; ++i) title += char(bytes[i]);
  while (!title.empty() && title.back() == ' ') title.pop_back();
  return title;
}

// The song file rendered as the render tool renders it: interleaved stereo floats at 44100 Hz,
// Frames long or up to the song's end; nothing when it does not load.
std::vector<float> RenderStereo(const std::filesystem::path& File, int32_t Frames) {
  TEngineTrack song;
  if (!song.LoadFromFile(File.string())) return {};
  const std::unique_ptr<TEngineTrackMixer> mixer =
      kavorender::MakeOfflineMixer(song, 44100, kavorender::FindInterpolation("cubic")->Kind, 4096);
  mixer->InitBuffer();
  std::vector<float> block(size_t(mixer->HoleAusgabeBufferGroesse()) / sizeof(float));
  std::vector<float> rendered;
  while (rendered.size() < size_t(Frames) * 2) {
    int32_t count = std::min<int32_t>(4096, Frames - int32_t(rendered.size() / 2));
    mixer->ReadSamples(block.data(), count, nullptr);
    const int32_t heard = mixer->SongEndReached ? std::min(count, mixer->SongEndSample) : count;
    rendered.insert(rendered.end(), block.begin(), block.begin() + ptrdiff_t(heard) * 2);
    if (mixer->SongEndReached || heard == 0) break;
  }
  return rendered;
}

// Waits for the program in the child (a minute at most): it ended by itself with status 0.
void ExpectEndedWell(kavotest::TForkedChild& Run) {
  const std::optional<int> status = Run.Wait(60s);
  ASSERT_TRUE(status.has_value()) << "the program did not end";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
}

constexpr const char* RecoveryOffer = "KavoTracker ended before the song's changes were saved.";

// The top dialog's text as one line: a long text is wrapped into the caption and the rows under it.
std::string TopDialogText() {
  std::string text = TopDialogCaption();
  for (const std::string& row : TopDialogDetail()) text += " " + row;
  return text;
}

// The configuration the song's plug-in operator keeps (the slot's blob), read without opening
// the plug-in (this process has no plug-in folders), and its name.
std::pair<std::string, std::string> PluginSettingsInFile(const std::filesystem::path& File) {
  TEngineTrack song;
  if (!song.LoadFromFile(File.string())) return {};
  for (int32_t i = 0; i < song.ModularManager->Count(); ++i)
    if (const auto* plugin = dynamic_cast<const TEngineModularPluginOperator*>(song.ModularManager->GetItem(i)))
      if (!plugin->SkipPluginProcessing) return {plugin->Plugin->KeptConfig.GetString(), plugin->PluginDisplayName()};
  return {};
}

TEST(MainCoreRecovery, APluginThatCrashesLeavesTheUnsavedEditInTheRecoveryFileAndTheNextStartOffersIt) {
  kavotest::TempDir folder;
  const std::filesystem::path song = folder / "song.qxt";
  WritePluginSong(song, kavotest::TestVST2Plugin("CrashInProcess"));
  ASSERT_EQ(NoteInFile(song, 0), 61);

  // Its data folder serves both runs.
  kavotest::TWindowlessProgram program;
  SettingsWithTestPlugins(program);
  const std::filesystem::path recovery = program.Data / "recovery.qxt";
  const std::filesystem::path crashed = program.Data / "recovery.plugin";
  const std::filesystem::path said = folder / "stderr.txt";
  {
    kavotest::TForkedChild run([&] {
      const int err = open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (err < 0 || dup2(err, 2) < 0) return 2;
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
  // The plug-in is named on standard error before the process ends, and beside the file.
  const std::string plugin = kavotest::TestVST2Plugin("CrashInProcess");
  EXPECT_NE(kavotest::ReadFileText(said).find("KavoTracker: Plugin \"KavoCrash\" crashed the program: SIGSEGV"),
            std::string::npos)
      << kavotest::ReadFileText(said);
  ASSERT_TRUE(std::filesystem::exists(crashed));
  EXPECT_EQ(kavotest::ReadFileText(crashed).substr(0, 10 + plugin.size()), "KavoCrash\n" + plugin);

  // The next start offers it, naming the song's file and the plug-in: Discard removes the file,
  // its info and the record (copies are kept for the cases below).
  std::filesystem::copy_file(recovery, folder / "kept.qxt");
  std::filesystem::copy_file(program.Data / "recovery.info", folder / "kept.info");
  std::filesystem::copy_file(crashed, folder / "kept.plugin");
  ASSERT_TRUE(program.Start({"kavotracker"}));
  EXPECT_EQ(TopDialogCaption(), RecoveryOffer);
  EXPECT_TRUE(DetailHas(FileRow(song)));
  EXPECT_TRUE(DetailHas("The plugin \"KavoCrash\" crashed it: it can stay off."));
  program.Key(CPAL::ksEscape);  // no answer: asked again
  EXPECT_EQ(TopDialogCaption(), RecoveryOffer);
  program.Key(CPAL::ksRight);
  program.Key(CPAL::ksRight);
  program.Key(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_FALSE(std::filesystem::exists(recovery));
  EXPECT_FALSE(std::filesystem::exists(program.Data / "recovery.info"));
  EXPECT_FALSE(std::filesystem::exists(crashed));
  program.Finish();

  // "Load, plugin off" loads the song with the plug-in switched off: said by name when it loads,
  // its settings kept, and the song plays (the plug-in would crash it at once) and saves.
  std::filesystem::copy_file(folder / "kept.qxt", recovery);
  std::filesystem::copy_file(folder / "kept.info", program.Data / "recovery.info");
  std::filesystem::copy_file(folder / "kept.plugin", crashed);
  const std::filesystem::path saved = folder / "saved.qxt";
  {
    kavotest::TForkedChild run([&] {
      MainCore::InstallCrashRecovery();
      if (!program.Start({"kavotracker"}) || TopDialogCaption() != RecoveryOffer) return 3;
      program.Key(CPAL::ksRight);
      program.Key(CPAL::ksReturn);
      if (!program.PollUntil([] { return !Globals::DoLoadTrack && Globals::FlashActive; })) return 4;
      if (NoteInSong(0) != TypedNote) return 5;
      if (TopDialogText().rfind("Plugin \"KavoCrash\" not loaded: switched off: it crashed the program last time ", 0) != 0)
        return 6;
      program.Key(CPAL::ksReturn);
      if (Dialog::DialogCount != 0) return 7;
      program.Key(CPAL::ksF1 + 4, CPAL::kmLeftCtrl);
      if (!program.PollUntil([] { return Globals::Track->CurrentRow >= 8; })) return 8;
      Globals::ToSave = saved.string();
      Globals::DoSaveTrack = true;
      if (!program.PollUntil([] { return !Globals::DoSaveTrack; })) return 9;
      program.Finish();
      return 0;
    });
    ExpectEndedWell(run);
  }
  EXPECT_EQ(NoteInFile(saved, 0), TypedNote);
  const auto [settings, name] = PluginSettingsInFile(saved);
  EXPECT_EQ(name, "KavoCrash");
  EXPECT_FALSE(settings.empty());
  EXPECT_EQ(settings, PluginSettingsInFile(folder / "kept.qxt").first);
  EXPECT_FALSE(std::filesystem::exists(crashed)) << "the record had its say";

  // The song saved so keeps the plug-in off: opened again later, it says so by name when it loads,
  // the plug-in is not opened, and the song plays (the plug-in would crash it at once).
  {
    kavotest::TForkedChild run([&] {
      MainCore::InstallCrashRecovery();
      if (!program.StartWithSong(saved.string())) return 3;
      if (TopDialogText().rfind("Plugin \"KavoCrash\" not loaded: switched off since it crashed the program", 0) != 0)
        return 4;
      program.Key(CPAL::ksReturn);
      if (Dialog::DialogCount != 0) return 5;
      if (OpenPluginOfSong() != nullptr) return 6;
      program.Key(CPAL::ksF1 + 4, CPAL::kmLeftCtrl);
      if (!program.PollUntil([] { return Globals::Track->CurrentRow >= 8; })) return 7;
      program.Finish();
      return 0;
    });
    ExpectEndedWell(run);
  }

  // Load loads the song as it was, with its changes unsaved and under its file's name, which a
  // save asks to write.
  std::filesystem::remove(recovery);
  std::filesystem::remove(program.Data / "recovery.info");
  std::filesystem::copy_file(folder / "kept.qxt", recovery);
  std::filesystem::copy_file(folder / "kept.info", program.Data / "recovery.info");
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
  EXPECT_FALSE(Globals::SongFile.OwnFile);
  EXPECT_EQ(Globals::SongFile.TrackFileName, song.string());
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
    // The plug-in hears the note and does not return; after its bound it is reported, and the
    // report stays until a key: many passes later it is still there.
    const auto reported = [] { return TopDialogText().find("did not return") != std::string::npos; };
    if (!program.PollUntil(reported)) return 4;
    const std::string report = TopDialogText() + "\n";
    const uint32_t shown = Globals::Frames;
    for (int pass = 0; pass < 200 || Globals::Frames < shown + 3; ++pass) {
      Globals::DoRedraw = true;
      MainCore::MainLoopPoll();
      if (!reported()) return 8;
    }
    program.Key(CPAL::ksReturn);
    if (Dialog::DialogCount != 0) return 9;
    // The screen answers keys: F11 shows the order list.
    program.Key(CPAL::ksF1 + 10);
    if (Globals::CurrentPage != pnOrderEditor) return 5;
    if (write(ready[1], report.data(), report.size()) != ssize_t(report.size())) return 6;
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
  const std::optional<int> status = run.Wait(60s);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(status.has_value()) << "the program did not end on SIGTERM";
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  std::printf("SIGTERM to the end with a plug-in left hanging: %lld ms\n", static_cast<long long>(took.count()));
  // In time: the plug-in was given up already, so the end does not wait for it; a wait on it
  // runs into the child's own bound on Finish (exit status 7) or into the minute above.
  EXPECT_TRUE(std::filesystem::exists(program.Data / "config.ini"));
  EXPECT_EQ(NoteInFile(program.Data / "recovery.qxt", 0), TypedNote);
  // The start-up log names the plug-in too.
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(program.Data.Path()))
    if (entry.path().extension() == ".log") log += kavotest::ReadFileText(entry.path());
  EXPECT_NE(log.find("Plugin \"KavoHang\" switched off: did not return"), std::string::npos) << log;
}

// Keys typed while a plug-in hangs (the screen waits for the audio side, which waits for the
// plug-in up to its bound) are carried out once the screen answers, before the report of the
// plug-in takes the keys: a Ctrl+S typed then saves the song.
TEST(MainCoreRecovery, ACtrlSTypedWhileAPluginHangsIsCarriedOut) {
  kavotest::TempDir folder;
  const std::filesystem::path song = folder / "song.qxt";
  WritePluginSong(song, kavotest::TestVST2Plugin("HangInProcess"));
  kavotest::TWindowlessProgram program;
  SettingsWithTestPlugins(program);
  kavotest::TForkedChild run([&] {
    if (!program.StartWithSong(song.string())) return 3;
    TEnginePlugin* plugin = OpenPluginOfSong();
    if (plugin == nullptr || !plugin->ProcessThread) return 4;
    // The plug-in hears the note and does not return. The screen waits for it meanwhile: the keys
    // typed then wait, and are there when the loop looks for events again.
    bool typed = false;
    program.Shell.OnHandleEvents = [&] {
      if (typed || !plugin->ProcessThread->Stalled()) return;
      typed = true;
      program.Shell.PushKey({CPAL::ksLeftCtrl, 0, 0, 0, true, false});
      program.Shell.PushKey({'s', 0, 0, 0, true, false});
      program.Shell.PushKey({'s' | CPAL::KeyUpFlag, 0, 0, 0, false, false});
      program.Shell.PushKey({CPAL::ksLeftCtrl | CPAL::KeyUpFlag, 0, 0, 0, false, false});
    };
    TypeTheEditAndPlay(program);
    const auto reported = [] { return TopDialogText().find("did not return") != std::string::npos; };
    if (!program.PollUntil([&] { return typed && reported() && !Globals::DoSaveTrack; })) return 5;
    program.Shell.OnHandleEvents = nullptr;
    if (Globals::Track->Modified) return 6;
    program.Finish();
    return 0;
  });
  ExpectEndedWell(run);
  EXPECT_EQ(NoteInFile(song, 0), TypedNote) << "saved";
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

// A module is kept in its own format, whose writer changes the song it writes (unused empty
// patterns go): keeping it leaves the song being edited as it was. A module stays of its tracker
// format, with its song flags and every cell, and a save under its name needs no conversion; the
// file holds the edit as a module of the same format.
TEST(MainCoreRecovery, KeepingTheFileLeavesAModuleOfItsFormatAsItWas) {
  KAVO_REQUIRE_CORPUS();
  kavotest::TempDir folder;
  const std::filesystem::path song = folder / "crystals.mod";
  std::filesystem::copy_file(kavotest::CorpusDir() / "tracker-songs" / "crystals.mod", song);
  std::filesystem::permissions(song, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  kavotest::TWindowlessProgram program;
  const std::filesystem::path recovery = program.Data / "recovery.mod";
  ASSERT_TRUE(program.StartWithSong(song.string()));
  ASSERT_EQ(Globals::Track->TrackType, ettMOD);
  EXPECT_EQ(MainCore::RecoveryFileName(), recovery.string());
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
    return kept.LoadFromFile(recovery.string()) && kept.TrackType == ettMOD && kept.Patterns[size_t(pattern)]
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
  const std::filesystem::path recovery = program.Data / "recovery.mod";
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
  // Said on the screen as well.
  EXPECT_EQ(TopDialogCaption(), "The recovery file could not be written");
  EXPECT_EQ(noteInRecovery(0), TypedNote);
  for (const auto& entry : std::filesystem::directory_iterator(program.Data.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".saving-"), std::string::npos) << entry.path();
  program.Finish();
  Logger::Log.reset();
}


// Two programs that edit two songs and are killed leave two slots: one start offers both, one
// after the other, each naming its song's title and file (the start's own song, named on the
// command line, loads under the offers). Discard removes only the song it names; Load loads the
// other as it was, a module of its own type under its own file's name.
TEST(MainCoreRecovery, EverySlotADeadProgramLeftIsOfferedWithItsSongsTitleAndFile) {
  KAVO_REQUIRE_CORPUS();
  kavotest::TempDir folder;
  const std::filesystem::path xm = folder / "a.xm", s3m = folder / "b.s3m";
  CopySong("rhino sting.xm", xm);
  CopySong("inside_out.s3m", s3m);
  // Its data folder serves all three runs.
  kavotest::TWindowlessProgram program;
  // A run that edits Song, says which file holds the edit once it does, and waits to be killed.
  struct TRun {
    std::unique_ptr<kavotest::TForkedChild> Child;
    std::string Kept;
  };
  const auto run = [&](const std::filesystem::path& Song) {
    int told[2];
    TRun started;
    if (pipe(told) != 0) return started;
    started.Child = std::make_unique<kavotest::TForkedChild>([&, tell = told[1]] {
      if (!program.StartWithSong(Song.string())) return 3;
      TypeNote(program);
      const std::string kept = MainCore::RecoveryFileName();
      if (!PollUntilKept(program, kept, Globals::EditorPosition.Pattern)) return 4;
      if (write(tell, kept.data(), kept.size()) != ssize_t(kept.size())) return 5;
      for (;;) pause();
    });
    close(told[1]);
    pollfd wait{told[0], POLLIN, 0};
    char text[PATH_MAX] = {};
    if (poll(&wait, 1, 120000) == 1) {
      const ssize_t got = read(told[0], text, sizeof text - 1);
      if (got > 0) started.Kept.assign(text, size_t(got));
    }
    close(told[0]);
    return started;
  };
  TRun first = run(xm);
  ASSERT_FALSE(first.Kept.empty()) << "the first run did not keep its edit";
  TRun second = run(s3m);
  ASSERT_FALSE(second.Kept.empty()) << "the second run did not keep its edit";
  EXPECT_EQ(first.Kept, (program.Data / "recovery.xm").string());
  EXPECT_EQ(second.Kept, (program.Data / "recovery-2.s3m").string());
  // Killed: nothing is written at their end.
  first.Child.reset();
  second.Child.reset();
  // The second run's record of a plug-in that crashed it: only its offer names the plug-in.
  const std::filesystem::path crashed = program.Data / "recovery-2.plugin";
  std::ofstream(crashed) << "Crasher\n" << (folder / "crasher.so").string() << "\n\n";
  const std::string crashedLine = "The plugin \"Crasher\" crashed it: it can stay off.";

  ASSERT_TRUE(program.Start({"kavotracker", s3m.string()}));
  ASSERT_TRUE(program.PollUntil([] { return !Globals::DoLoadTrack; }));
  EXPECT_EQ(MainCore::RecoveryOffers().size(), 2u);
  EXPECT_EQ(TopDialogCaption(), RecoveryOffer);
  const std::string xmTitle = TitleInFile(xm, 17, 20), s3mTitle = TitleInFile(s3m, 0, 28);
  ASSERT_FALSE(xmTitle.empty());
  ASSERT_FALSE(s3mTitle.empty());
  EXPECT_TRUE(DetailHas("Song: \"" + xmTitle + "\""));
  EXPECT_TRUE(DetailHas(FileRow(xm)));
  EXPECT_TRUE(DetailHas("1 more kept song follows."));
  EXPECT_FALSE(DetailHas(crashedLine));
  const std::string picture = kavotest::TestOutputPath("MainRecoveryOfferOfTwo.png");
  Globals::DoRedraw = true;
  MainCore::MainLoopPoll();
  EXPECT_TRUE(ScreenCapture::SavePNG(
      picture, {program.Shell.Presented, program.Shell.PresentedWidth, program.Shell.PresentedHeight}));

  // Discard: the first song's file goes, the second's stays and is offered next.
  program.Key(CPAL::ksRight);
  program.Key(CPAL::ksReturn);
  EXPECT_FALSE(std::filesystem::exists(first.Kept));
  EXPECT_TRUE(std::filesystem::exists(second.Kept));
  EXPECT_EQ(TopDialogCaption(), RecoveryOffer);
  EXPECT_TRUE(DetailHas("Song: \"" + s3mTitle + "\""));
  EXPECT_TRUE(DetailHas(FileRow(s3m)));
  EXPECT_TRUE(DetailHas(crashedLine));
  program.Key(CPAL::ksReturn);
  ASSERT_TRUE(program.PollUntil([] { return !Globals::DoLoadTrack && Globals::FlashActive; }));
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_FALSE(std::filesystem::exists(crashed)) << "the record had its say";
  EXPECT_EQ(Globals::Track->TrackType, ettS3M);
  EXPECT_EQ(Globals::SongFile.TrackFileName, s3m.string());
  EXPECT_TRUE(Globals::Track->Modified);
  EXPECT_EQ(Globals::Track->Patterns[size_t(Globals::EditorPosition.Pattern)]->HoleNote(0, 0).Note, TypedNote);
  // Until the song is saved its file stays.
  program.Finish();
  EXPECT_TRUE(std::filesystem::exists(second.Kept));
}

// A module is kept in its own format: the recovered XM renders sample for sample as the XM saved at
// the same moment, and loaded from the offer it saves under its old name without a conversion's
// questions.
TEST(MainCoreRecovery, ARecoveredXMPlaysAsTheXMSavedAtTheSameMomentAndSavesUnderItsName) {
  KAVO_REQUIRE_CORPUS();
  kavotest::TempDir folder;
  const std::filesystem::path tune = folder / "tune.xm", saved = folder / "saved.xm";
  CopySong("xyce-dans_la_rue.xm", tune);
  kavotest::TWindowlessProgram program;
  const std::filesystem::path recovery = program.Data / "recovery.xm";
  ASSERT_TRUE(program.StartWithSong(tune.string()));
  TypeNote(program);
  const int32_t pattern = Globals::EditorPosition.Pattern;
  ASSERT_TRUE(PollUntilKept(program, recovery, pattern));
  std::filesystem::copy_file(recovery, folder / "kept.xm");
  std::filesystem::copy_file(program.Data / "recovery.info", folder / "kept.info");
  Globals::ToSave = saved.string();
  Globals::DoSaveTrack = true;
  ASSERT_TRUE(program.PollUntil([] { return !Globals::DoSaveTrack; }));
  ASSERT_FALSE(Globals::Track->Modified);

  constexpr int32_t frames = 44100 * 20;
  const std::vector<float> kept = RenderStereo(folder / "kept.xm", frames), written = RenderStereo(saved, frames);
  ASSERT_EQ(kept.size(), size_t(frames) * 2);
  ASSERT_EQ(written.size(), kept.size());
  float peak = 0;
  size_t differing = 0, first = kept.size();
  for (size_t i = 0; i < kept.size(); ++i) {
    peak = std::max(peak, std::abs(written[i]));
    if (kept[i] != written[i]) {
      ++differing;
      first = std::min(first, i);
    }
  }
  EXPECT_GT(peak, 0.05f) << "the song is heard";
  EXPECT_EQ(differing, 0u) << "first at frame " << first / 2;
  program.Finish();

  std::filesystem::copy_file(folder / "kept.xm", recovery);
  std::filesystem::copy_file(folder / "kept.info", program.Data / "recovery.info");
  ASSERT_TRUE(program.Start({"kavotracker"}));
  EXPECT_TRUE(DetailHas(FileRow(tune)));
  program.Key(CPAL::ksReturn);
  ASSERT_TRUE(program.PollUntil([] { return !Globals::DoLoadTrack && Globals::FlashActive; }));
  EXPECT_EQ(Globals::Track->TrackType, ettXM);
  EXPECT_EQ(Globals::SongFile.TrackFileName, tune.string());
  Globals::ToSave = Globals::SongFile.TrackFileName;
  Globals::DoSaveTrack = true;
  ASSERT_TRUE(program.PollUntil([] { return !Globals::DoSaveTrack; }));
  EXPECT_EQ(Dialog::DialogCount, 0) << TopDialogCaption();
  EXPECT_FALSE(Globals::Track->Modified) << "saved without a conversion's questions";
  TEngineTrack back;
  ASSERT_TRUE(back.LoadFromFile(tune.string()));
  EXPECT_EQ(back.TrackType, ettXM);
  EXPECT_EQ(NoteInFile(tune, 0, pattern), TypedNote);
  program.Finish();
  EXPECT_TRUE(RecoveryFiles(program.Data.Path()).empty());
}

// A recovered song that came from an archive's member goes back into that member when it is saved
// into the archive: the archive's other members stay byte for byte, as when the song had been saved
// before the program ended.
TEST(MainCoreRecovery, ARecoveredSongFromAZIPSavesIntoItsMemberKeepingTheOthers) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("zip");
  KAVO_REQUIRE_PROGRAM("unzip");
  kavotest::TempDir folder;
  const std::filesystem::path pack = folder / "pack", archive = folder / "pack.zip";
  std::filesystem::create_directory(pack);
  CopySong("xyce-dans_la_rue.xm", pack / "a.xm");
  kavotest::WriteFileText(pack / "readme.txt", "A song and this text.\n");
  ASSERT_EQ(
      kavotest::RunCommand("cd '" + pack.string() + "' && zip -q '" + archive.string() + "' a.xm readme.txt"), 0);
  kavotest::TWindowlessProgram program;
  const std::filesystem::path recovery = program.Data / "recovery.xm";
  ASSERT_TRUE(program.StartWithSong(archive.string()));
  ASSERT_EQ(Globals::Track->TrackType, ettXM);
  TypeNote(program);
  const int32_t pattern = Globals::EditorPosition.Pattern;
  ASSERT_TRUE(PollUntilKept(program, recovery, pattern));
  std::filesystem::copy_file(recovery, folder / "kept.xm");
  std::filesystem::copy_file(program.Data / "recovery.info", folder / "kept.info");
  program.Finish();

  // The next start finds the program's file as an ended run left it.
  std::filesystem::copy_file(folder / "kept.xm", recovery, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(folder / "kept.info", program.Data / "recovery.info",
                             std::filesystem::copy_options::overwrite_existing);
  ASSERT_TRUE(program.Start({"kavotracker"}));
  EXPECT_TRUE(DetailHas(FileRow(archive))) << TopDialogText();
  program.Key(CPAL::ksReturn);
  ASSERT_TRUE(program.PollUntil([] { return !Globals::DoLoadTrack && Globals::FlashActive; }));
  EXPECT_EQ(Globals::SongFile.TrackFileName, archive.string());
  Globals::ToSave = archive.string();
  Globals::DoSaveTrack = true;
  ASSERT_TRUE(program.PollUntil([] { return !Globals::DoSaveTrack; }));
  EXPECT_EQ(Dialog::DialogCount, 0) << TopDialogCaption();
  EXPECT_FALSE(Globals::Track->Modified);
  program.Finish();

  std::string listing;
  ASSERT_EQ(kavotest::RunCommand("unzip -Z1 '" + archive.string() + "'", &listing), 0);
  EXPECT_EQ(listing, "a.xm\nreadme.txt\n");
  const std::filesystem::path out = folder / "out";
  ASSERT_EQ(kavotest::RunCommand("unzip -q '" + archive.string() + "' -d '" + out.string() + "'"), 0);
  EXPECT_EQ(kavotest::ReadFileBytes(out / "readme.txt"), kavotest::ReadFileBytes(pack / "readme.txt"));
  EXPECT_EQ(NoteInFile(out / "a.xm", 0, pattern), TypedNote);
}

// A write past the file-size limit (ulimit -f, RLIMIT_FSIZE) fails as on a full disk instead of
// ending the program (SIGXFSZ): Ctrl+S into the song's archive, which beside the song holds a
// member larger than the limit, and a WAV export longer than the limit each say why, the archive
// and the take that was there stay byte for byte, nothing is left beside them, and the program
// runs on with the edit, which the recovery file (within the limit) holds. The program runs in a
// child process, which alone has the limit.
TEST(MainCoreRecovery, AWritePastTheFileSizeLimitSaysWhyAndTheProgramRunsOnWithTheEdit) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("zip");
  constexpr rlim_t Limit = 128 * 1024;
  kavotest::TempDir folder;
  const std::filesystem::path pack = folder / "pack", archive = folder / "pack.zip", take = folder / "take.wav";
  std::filesystem::create_directory(pack);
  CopySong("xyce-dans_la_rue.xm", pack / "a.xm");
  std::vector<uint8_t> notes(2 * Limit);
  uint32_t seed = 1;
  for (uint8_t& b : notes) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  kavotest::WriteFileBytes(pack / "notes.bin", notes);
  ASSERT_EQ(
      kavotest::RunCommand("cd '" + pack.string() + "' && zip -q -0 '" + archive.string() + "' a.xm notes.bin"), 0);
  kavotest::WriteFileText(take, "the take that was there");
  const std::vector<uint8_t> archiveBefore = kavotest::ReadFileBytes(archive), takeBefore = kavotest::ReadFileBytes(take);
  kavotest::TWindowlessProgram program;
  const std::filesystem::path recovery = program.Data / "recovery.xm";
  {
    kavotest::TForkedChild run([&] {
      struct rlimit limit {};
      if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
      limit.rlim_cur = Limit;
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
      if (!program.StartWithSong(archive.string())) return 4;
      TypeNote(program);
      const int32_t pattern = Globals::EditorPosition.Pattern;
      const auto edited = [pattern] {
        return Globals::Track->Modified && Globals::Track->Patterns[size_t(pattern)]->HoleNote(0, 0).Note == TypedNote;
      };
      if (!PollUntilKept(program, recovery, pattern)) return 5;
      program.Key('s', CPAL::kmLeftCtrl);
      if (!program.PollUntil([] { return !Globals::DoSaveTrack; })) return 6;
      if (TopDialogText() != "Could not save pack.zip: write failed: File too large") return 7;
      if (!edited()) return 8;
      program.Key(CPAL::ksReturn);
      DialogWAVExportOptions::WAVExportFrequency = 44100;
      DialogWAVExportOptions::WAVExportChannels = 2;
      DialogWAVExportOptions::WAVExportBits = 16;
      DialogWAVExportOptions::AddWAVExportJob(take.string(), -1, -1, -1);
      Globals::ExportFormat = 0;
      Globals::ToExport = take.string();
      Globals::DoExportTrack = true;
      if (!program.PollUntil([] { return !Globals::DoExportTrack && !DialogWAVExportOptions::ProgressOpen; }))
        return 9;
      if (TopDialogText() != "Export failed: take.wav: write failed: File too large") return 10;
      program.Key(CPAL::ksReturn);
      if (!edited()) return 11;
      if (NoteInFile(recovery, 0, pattern) != TypedNote) return 12;
      program.Finish();
      return 0;
    });
    ExpectEndedWell(run);
  }
  EXPECT_EQ(kavotest::ReadFileBytes(archive), archiveBefore);
  EXPECT_EQ(kavotest::ReadFileBytes(take), takeBefore);
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".saving-"), std::string::npos) << entry.path();
}

// A damaged recovery file is refused on Load and stays whole: the failed load leaves an empty song
// that nobody edited, which the main loop does not keep, however long it runs; the next start
// offers the file again.
TEST(MainCoreRecovery, ADamagedRecoveryFileRefusedOnLoadStaysWhole) {
  Platform::TClockFake clock(100000);
  clock.Release();  // sleeps return at once; the test moves the program's time itself
  kavotest::TWindowlessProgram program(clock);
  const std::filesystem::path recovery = program.Data / "recovery.qxt";
  std::vector<uint8_t> damaged = {'Q', 'X', 'T', 'F', 0xFF, 0xFF, 0xFF, 0x7F};
  damaged.resize(4096, 0xA5);
  kavotest::WriteFileBytes(recovery, damaged);
  {
    TEngineTrack probe;
    ASSERT_FALSE(probe.LoadFromFile(recovery.string())) << "the file is not damaged enough";
  }
  ASSERT_TRUE(program.Start({"kavotracker"}));
  ASSERT_EQ(TopDialogCaption(), RecoveryOffer);
  program.Key(CPAL::ksReturn);
  ASSERT_TRUE(program.PollUntil([] { return !Globals::DoLoadTrack; }));
  MainCore::MainLoopPoll();
  EXPECT_NE(TopDialogCaption().find("recovery.qxt"), std::string::npos) << TopDialogCaption();
  EXPECT_FALSE(Globals::Track->Modified);
  // Ten seconds of the program's time, pass by pass: many times the wait after an edit.
  for (int i = 0; i < 1000; ++i) {
    clock.Advance(10);
    MainCore::MainLoopPoll();
  }
  EXPECT_EQ(kavotest::ReadFileBytes(recovery), damaged);
  program.Finish();
  EXPECT_EQ(kavotest::ReadFileBytes(recovery), damaged);
  ASSERT_TRUE(program.Start({"kavotracker"}));
  EXPECT_EQ(TopDialogCaption(), RecoveryOffer);
}

// A damaged song named on the command line is refused, and nothing of the empty song left is kept:
// no recovery file while the program runs or after it ends, no offer at the next start.
TEST(MainCoreRecovery, ADamagedSongFromTheCommandLineLeavesNoRecoveryFile) {
  kavotest::TempDir folder;
  const std::filesystem::path broken = folder / "broken.xm";
  const std::string start = "Extended Module: broken";
  std::vector<uint8_t> bytes(start.begin(), start.end());
  bytes.resize(80, 0xEE);
  kavotest::WriteFileBytes(broken, bytes);
  {
    TEngineTrack probe;
    ASSERT_FALSE(probe.LoadFromFile(broken.string()));
  }
  Platform::TClockFake clock(100000);
  clock.Release();
  kavotest::TWindowlessProgram program(clock);
  ASSERT_TRUE(program.Start({"kavotracker", broken.string()}));
  ASSERT_TRUE(program.PollUntil([] { return !Globals::DoLoadTrack; }));
  EXPECT_NE(TopDialogCaption().find("broken.xm"), std::string::npos) << TopDialogCaption();
  EXPECT_FALSE(Globals::Track->Modified);
  for (int i = 0; i < 1000; ++i) {
    clock.Advance(10);
    MainCore::MainLoopPoll();
  }
  EXPECT_EQ(RecoveryFiles(program.Data.Path()), std::vector<std::string>{});
  program.Finish();
  EXPECT_EQ(RecoveryFiles(program.Data.Path()), std::vector<std::string>{});
  ASSERT_TRUE(program.Start({"kavotracker"}));
  EXPECT_NE(TopDialogCaption(), RecoveryOffer);
}

// The program in a child process: Prepare runs once it has started (a result other than 0 ends the
// child with it); then, without a pass of the main loop, the child waits for Signal, which this
// side sends once Prepare is done, and runs the loop until the signal has ended it. The child's
// exit status; none when it did not end within a minute of the signal.
std::optional<int> RunUntilSignalled(kavotest::TWindowlessProgram& Program, const std::function<int()>& Prepare,
                                     int Signal) {
  int ready[2];
  if (pipe(ready) != 0) return std::nullopt;
  kavotest::TForkedChild run([&] {
    close(ready[0]);
    MainCore::InstallQuitSignals();
    if (const int failed = Prepare(); failed != 0) return failed;
    if (write(ready[1], "ready\n", 6) != 6) return 5;
    while (!MainCore::QuitRequested) std::this_thread::sleep_for(1ms);
    while (!Globals::TerminateTracker) MainCore::MainLoopPoll();
    MainCore::MainLoopDone();
    Program.Finish();
    return 0;
  });
  close(ready[1]);
  pollfd wait{ready[0], POLLIN, 0};
  char text[8] = {};
  const bool prepared = poll(&wait, 1, 120000) == 1 && read(ready[0], text, sizeof text) == 6;
  close(ready[0]);
  EXPECT_TRUE(prepared) << "the program ended with " << run.Wait(10s).value_or(-1);
  if (!prepared || kill(run.Pid, Signal) != 0) return std::nullopt;
  return run.Wait(60s);
}

// SIGHUP (a terminal closed, a logout) ends the program as SIGTERM does: status 0, and the edit
// that the main loop has not kept yet (no pass of the loop came between) is in the recovery file.
TEST(MainCoreRecovery, SIGHUPWritesTheLastEdit) {
  kavotest::TempDir folder;
  const std::filesystem::path song = folder / "song.qxt";
  kavotest::WriteSineSong(song, {});
  kavotest::TWindowlessProgram program;
  const std::optional<int> status = RunUntilSignalled(
      program,
      [&] {
        if (!program.StartWithSong(song.string())) return 3;
        TypeNote(program);
        return NoteInSong(0) != TypedNote ? 4 : 0;
      },
      SIGHUP);
  ASSERT_TRUE(status.has_value()) << "the program did not end on SIGHUP";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(NoteInFile(program.Data / "recovery.qxt", 0), TypedNote);
  EXPECT_EQ(NoteInFile(song, 0), 61) << "the user's song file was touched";
}

// A song converted at load (a MIDI file, named NAME.qxt) is as the user opened it: ended by
// SIGTERM without an edit, ten seconds of the program's time after the load (many times the wait
// after an edit), the program leaves no recovery file, and the next start offers nothing.
TEST(MainCoreRecovery, ASongConvertedAtLoadAndNotEditedLeavesNoRecoveryFileOnSIGTERM) {
  KAVO_REQUIRE_CORPUS();
  kavotest::TempDir folder;
  const std::filesystem::path midi = folder / "colossus.mid";
  std::filesystem::copy_file(kavotest::CorpusDir() / "adlib" / "GRABBAG.MID", midi);
  Platform::TClockFake clock(100000);
  clock.Release();
  kavotest::TWindowlessProgram program(clock);
  const std::optional<int> status = RunUntilSignalled(
      program,
      [&] {
        if (!program.StartWithSong(midi.string())) return 3;
        if (Globals::SongFile.TrackFileName != (folder / "colossus.qxt").string()) return 4;
        for (int i = 0; i < 1000; ++i) {
          clock.Advance(10);
          MainCore::MainLoopPoll();
        }
        return 0;
      },
      SIGTERM);
  ASSERT_TRUE(status.has_value()) << "the program did not end on SIGTERM";
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_EQ(RecoveryFiles(program.Data.Path()), std::vector<std::string>{});
  ASSERT_TRUE(program.Start({"kavotracker"}));
  EXPECT_NE(TopDialogCaption(), RecoveryOffer);
  EXPECT_TRUE(MainCore::RecoveryOffers().empty());
  program.Finish();
}

// A song opened by a relative path, as a shell passes it ("kavotracker crash-song.qxt"), is the
// song of its whole path: the recovery file's info and the next start's offer (from another
// folder) name it, and the recovered song's save page opens in the song's folder.
TEST(MainCoreRecovery, ASongOpenedByARelativePathIsKeptWithItsWholePath) {
  kavotest::TempDir folder;
  const std::filesystem::path song = folder / "crash-song.qxt";
  kavotest::WriteSineSong(song, {});
  kavotest::TWindowlessProgram program;
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(folder.Path());
  const bool started = program.StartWithSong("crash-song.qxt");
  std::filesystem::current_path(before);
  ASSERT_TRUE(started);
  EXPECT_EQ(Globals::SongFile.TrackFileName, song.string());
  TypeNote(program);
  ASSERT_TRUE(PollUntilKept(program, program.Data / "recovery.qxt", Globals::EditorPosition.Pattern));
  const std::string info = kavotest::ReadFileText(program.Data / "recovery.info");
  EXPECT_NE(info.find("file=" + song.string() + "\n"), std::string::npos) << info;
  program.Finish();

  std::filesystem::current_path("/");
  const bool restarted = program.Start({"kavotracker"});
  std::filesystem::current_path(before);
  ASSERT_TRUE(restarted);
  EXPECT_EQ(TopDialogCaption(), RecoveryOffer);
  EXPECT_TRUE(DetailHas(FileRow(song))) << TopDialogText();
  program.Key(CPAL::ksReturn);
  ASSERT_TRUE(program.PollUntil([] { return !Globals::DoLoadTrack && Globals::FlashActive; }));
  EXPECT_EQ(Globals::SongFile.TrackFileName, song.string());
  program.Key('s', CPAL::kmLeftCtrl);
  ASSERT_EQ(Globals::CurrentPage, pnSaveModule);
  EXPECT_EQ(PageLoadSaveModule::Browser()->Directory, folder.Path().string() + "/");
  program.Finish();
}

// A song whose XM sample was cut at load, kept in the recovery file and loaded from the offer at
// the next start, says again what the cut left out; a save under its name asks first, after the
// save page's own two questions, and Cancel (focused) leaves the whole file as it is.
TEST(MainCoreRecovery, ARecoveredCutXMSaysSoAgainAndASaveUnderItsNameAsksFirst) {
  kavotest::TempDir folder;
  const std::filesystem::path song = folder / "long.xm";
  kavotest::WriteFileBytes(song, kavoxm::XMWithSamples({{20000000, 0x00, 1, 1}}));
  const std::vector<uint8_t> whole = kavotest::ReadFileBytes(song);
  const std::string notice = "\"long.xm\" is not whole";
  kavotest::TWindowlessProgram program;
  ASSERT_TRUE(program.StartWithSong(song.string()));
  ASSERT_EQ(TopDialogCaption(), notice);
  program.Key(CPAL::ksReturn);
  TypeNote(program);
  ASSERT_TRUE(PollUntilKept(program, program.Data / "recovery.xm", Globals::EditorPosition.Pattern));
  program.Finish();

  ASSERT_TRUE(program.Start({"kavotracker"}));
  ASSERT_EQ(TopDialogCaption(), RecoveryOffer);
  program.Key(CPAL::ksReturn);
  ASSERT_TRUE(program.PollUntil([] { return !Globals::DoLoadTrack && Globals::FlashActive; }));
  EXPECT_EQ(TopDialogCaption(), notice);
  EXPECT_EQ(TopDialogText(), notice + " XM sample 1 cut to 16,000,000 bytes of its 20,000,000 bytes (the longest "
                                      "sample this program loads). Ctrl+S asks for a name, so that the file keeps "
                                      "what was cut.");
  program.Key(CPAL::ksReturn);
  EXPECT_EQ(Globals::SongFile.TrackFileName, song.string());
  program.Key('s', CPAL::kmLeftCtrl);
  ASSERT_EQ(Globals::CurrentPage, pnSaveModule);
  EXPECT_EQ(PageLoadSaveModule::PageLoadSaveModuleFileNameEdit->Text, "long.xm");
  program.Key(CPAL::ksReturn);
  EXPECT_EQ(TopDialogCaption(), "File already exists. Do you want to overwrite the existing file?");
  program.Key(CPAL::ksReturn);
  program.Key(CPAL::ksLeft);
  program.Key(CPAL::ksReturn);
  ASSERT_TRUE(program.PollUntil([] { return !Globals::DoSaveTrack; }));
  EXPECT_EQ(TopDialogCaption(), "File already exists: long.xm. Overwrite it?");
  EXPECT_EQ(TopDialogText().find("It holds more than the song: XM sample 1 cut to 16,000,000 bytes"),
            TopDialogCaption().size() + 1)
      << TopDialogText();
  program.Key(CPAL::ksReturn);
  EXPECT_EQ(kavotest::ReadFileBytes(song), whole);
  EXPECT_TRUE(Globals::Track->Modified);
  program.Finish();
}

// A recovery file that cannot be written (here the disk refuses the bytes as a full one does) is
// said on the screen once, with the reason; the program goes on and tries again after edits.
// Counted in memory shared with the child process that writes the recovery file.
std::atomic<int>& RefusedFlushes = *new (::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                                                MAP_SHARED | MAP_ANONYMOUS, -1, 0)) std::atomic<int>(0);
bool RefuseFlush(TKavoFileStream&) {
  ++RefusedFlushes;
  errno = ENOSPC;
  return false;
}

TEST(MainCoreRecovery, ARecoveryFileThatCannotBeWrittenIsSaidOnTheScreenOnce) {
  kavotest::TempDir folder;
  const std::filesystem::path song = folder / "song.qxt";
  kavotest::WriteSineSong(song, {});
  Platform::TClockFake clock(100000);
  clock.Release();
  kavotest::TWindowlessProgram program(clock);
  ASSERT_TRUE(program.StartWithSong(song.string()));
  // An edit, and the program's time past the wait after it, while the disk refuses the bytes.
  const auto editAndWait = [&](char Key) {
    const int before = RefusedFlushes;
    SaveFileSeam::Flush = RefuseFlush;
    program.Shell.PushKey({uint32_t(Key), uint32_t(Key), 0, 0, true, false});
    program.Shell.PushKey({uint32_t(Key) | CPAL::KeyUpFlag, 0, 0, 0, false, false});
    for (int i = 0; i < 300; ++i) {
      clock.Advance(10);
      MainCore::MainLoopPoll();
    }
    SaveFileSeam::Flush = nullptr;
    return RefusedFlushes - before;
  };
  program.Key(CPAL::ksF1 + 1);
  EXPECT_GT(editAndWait('w'), 0) << "no write was tried";
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(TopDialogCaption(), "The recovery file could not be written");
  std::string said;
  for (const std::string& row : TopDialogDetail()) said += row + " ";
  EXPECT_TRUE(RowsHold(TopDialogDetail(), (program.Data / "recovery.qxt").string())) << said;
  EXPECT_NE(said.find("No space left on device"), std::string::npos) << said;
  program.Key(CPAL::ksReturn);
  ASSERT_EQ(Dialog::DialogCount, 0);
  EXPECT_GT(editAndWait('e'), 0) << "no write was tried";
  EXPECT_EQ(Dialog::DialogCount, 0) << "said again: " << TopDialogCaption();
  program.Finish();
}

// Every place for a recovery file taken (by programs still running): the start says that this run
// keeps none.
TEST(MainCoreRecovery, ARunWithoutAPlaceForItsRecoveryFileSaysSo) {
  kavotest::TWindowlessProgram program;
  std::vector<int> held;
  for (int slot = 1; slot <= 8; ++slot) {
    const std::string name = slot == 1 ? "recovery.lock" : "recovery-" + std::to_string(slot) + ".lock";
    const int lock = open((program.Data / name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    held.push_back(lock);
  }
  ASSERT_TRUE(program.Start({"kavotracker"}));
  EXPECT_EQ(TopDialogCaption(), "No recovery file for this run");
  EXPECT_EQ(MainCore::RecoveryFileName(), "");
  program.Finish();
  for (const int lock : held) close(lock);
}

// Temporary files that writers of a slot left (a writing child killed) are removed at the next
// start that can lock the slot, which no writer of it can then hold; those of a slot a running
// program holds stay.
TEST(MainCoreRecovery, TemporaryFilesOfWritersNoLongerRunningAreRemovedAtStart) {
  kavotest::TWindowlessProgram program;
  const std::filesystem::path left[] = {program.Data / "recovery.qxt.saving-4242-0-0",
                                        program.Data / "recovery.xm.saving-4243-1-0",
                                        program.Data / "recovery.info.saving-4244-0-0"};
  const std::filesystem::path running = program.Data / "recovery-2.it.saving-4245-0-0";
  for (const auto& file : left) kavotest::WriteFileBytes(file, std::vector<uint8_t>(1000, 1));
  kavotest::WriteFileBytes(running, std::vector<uint8_t>(1000, 1));
  // Records of a plug-in that crashed, without their song, in this run's slot and in a free one,
  // go; the running program's stays.
  const std::filesystem::path lonelyRecords[] = {program.Data / "recovery.plugin", program.Data / "recovery-3.plugin"};
  for (const auto& file : lonelyRecords) kavotest::WriteFileBytes(file, std::vector<uint8_t>(20, 'a'));
  kavotest::WriteFileBytes(program.Data / "recovery-3.lock", {});
  kavotest::WriteFileBytes(program.Data / "recovery-2.plugin", std::vector<uint8_t>(20, 'a'));
  // The running program's song stays too.
  kavotest::WriteFileBytes(program.Data / "recovery-2.qxt", std::vector<uint8_t>(10, 1));
  const int lock = open((program.Data / "recovery-2.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  ASSERT_TRUE(program.Start({"kavotracker"}));
  for (const auto& file : left) EXPECT_FALSE(std::filesystem::exists(file)) << file;
  for (const auto& file : lonelyRecords) EXPECT_FALSE(std::filesystem::exists(file)) << file;
  EXPECT_TRUE(std::filesystem::exists(program.Data / "recovery-2.plugin"));
  EXPECT_TRUE(std::filesystem::exists(running));
  EXPECT_TRUE(std::filesystem::exists(program.Data / "recovery-2.qxt"));
  program.Finish();
  close(lock);
}

}  // namespace

}  // namespace mainCoreRecoveryTestUnit
