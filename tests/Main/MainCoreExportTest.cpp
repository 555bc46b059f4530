// The export runs as the main loop performs them, in the window-less program: the progress the
// dialog shows over several files, cancelling part-way, the files written (checked with soxi), the
// messages, and the song and live device given back afterwards.

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#include <sys/stat.h>

#include "Internal/State/GlobalsState.h"
#include "Internal/State/PageNumbers.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogMIDIExportOptions.h"
#include "Dialogs/DialogWAVExportOptions.h"
#include "Engine/EngineConstants.h"
#include "Engine/Mixer/EngineInterpolation.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "Engine/Plugins/EnginePluginCLAP.h"
#include "Engine/Plugins/EnginePluginVST2.h"
#include "Engine/Plugins/EnginePluginVST3.h"
#include "ProgramHarness.h"
#include "SineSong.h"

// Own scope: the test executables compile their files in batches.
namespace MainCoreExportTestUnit {

namespace {

namespace fs = std::filesystem;
namespace Options = DialogWAVExportOptions;

struct TProgressStep {
  int32_t Value;
  std::string Text;
};

class MainCoreExportTest : public kavotest::ProgramHarness {
protected:
  void SetUp() override {
    ProgramHarness::SetUp();
    // What the progress dialog shows each time the export hands control to the window.
    shell.OnHandleEvents = [this] {
      if (!Options::ProgressOpen) return;
      Steps.push_back({Options::ProgressThumbbar->Value, Options::ProgressText->Caption});
      if (OnStep) OnStep(Steps.back());
    };
  }
  void TearDown() override {
    shell.OnHandleEvents = nullptr;
    ProgramHarness::TearDown();
  }
  // A short song, playing, with the export options of a quick render.
  void StartWithSong() {
    ASSERT_TRUE(StartProgram());
    ASSERT_TRUE(LoadSong((kavotest::CorpusDir() / "tracker" / "break_to_row.it").string()));
    Globals::DoPlayPattern();
    Options::WAVExportFrequency = 8000;
    Options::WAVExportChannels = 1;
    Options::WAVExportBits = 16;
    Options::WAVExportFloatingPoint = false;
  }
  fs::path JobFile(int32_t Index) const { return data / ("song_" + std::to_string(Index + 1) + ".wav"); }
  // One job per channel 0..Count-1, as a per-channel export makes them.
  void ExportChannels(int32_t Count) {
    for (int32_t i = 0; i < Count; ++i) Options::AddWAVExportJob(JobFile(i).string(), i, -1, -1);
    Export(0, (data / "song.wav").string());
  }
  void Export(int32_t Format, const std::string& Target) {
    Globals::ExportFormat = Format;
    Globals::ToExport = Target;
    Globals::DoExportTrack = true;
    ASSERT_TRUE(PollUntil([] { return !Globals::DoExportTrack; }));
  }
  // The song and the live device as they must be after every run.
  void ExpectSongGivenBack() {
    // Read under the audio lock: the device's feeder plays the song again.
    Globals::TAudioLockGuard audio;
    const TEngineTrack& song = *Globals::Track;
    EXPECT_FALSE(song.Playing);
    EXPECT_EQ(song.CurrentOrder, 0);
    EXPECT_EQ(song.CurrentRow, 0);
    EXPECT_EQ(song.MixFrequency, Globals::TrackMixer->SampleRate);
    EXPECT_NE(song.MixFrequency, Options::WAVExportFrequency);
    EXPECT_FALSE(Globals::TrackMixer->Suspended);
    EXPECT_FALSE(Options::ProgressOpen);
    EXPECT_EQ(MainCore::ExportWAVStatusHandler, nullptr);
    EXPECT_TRUE(Options::WAVExportJobs.empty());
    EXPECT_TRUE(Globals::ToExport.empty());
  }
  static std::string Soxi(const char* Option, const fs::path& File) {
    std::string out;
    EXPECT_EQ(kavotest::RunCommand(std::string("soxi ") + Option + " '" + File.string() + "'", &out), 0) << File;
    return out;
  }

  std::vector<TProgressStep> Steps;
  std::function<void(const TProgressStep&)> OnStep;
  bool quitSent = false, clicked = false;
};

TEST_F(MainCoreExportTest, FourFilesShowTheirNumbersAndOneProgressRunFrom0To100) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("soxi");
  StartWithSong();
  ExportChannels(4);
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  EXPECT_EQ(Dialog::DialogCount, 0);
  ExpectSongGivenBack();

  ASSERT_FALSE(Steps.empty());
  EXPECT_EQ(Steps.front().Value, 0);
  EXPECT_EQ(Steps.back().Value, 100);
  std::vector<std::string> texts;
  for (size_t i = 0; i < Steps.size(); ++i) {
    if (texts.empty() || texts.back() != Steps[i].Text) texts.push_back(Steps[i].Text);
    if (i > 0) {
      EXPECT_GE(Steps[i].Value, Steps[i - 1].Value) << "at step " << i;
    }
    // File n (1..4) covers the quarter from (n - 1) x 25 to n x 25.
    const int32_t file = Steps[i].Text[10] - '0';
    EXPECT_GE(Steps[i].Value, (file - 1) * 25) << Steps[i].Text;
    EXPECT_LE(Steps[i].Value, file * 25) << Steps[i].Text;
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"Exporting 1/4...", "Exporting 2/4...", "Exporting 3/4...",
                                             "Exporting 4/4..."}));

  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Soxi("-t", JobFile(i)), "wav\n");
    EXPECT_EQ(Soxi("-r", JobFile(i)), "8000\n");
    EXPECT_EQ(Soxi("-c", JobFile(i)), "1\n");
    EXPECT_EQ(Soxi("-b", JobFile(i)), "16\n");
    EXPECT_GT(std::stol(Soxi("-s", JobFile(i))), 0);
    EXPECT_FALSE(fs::exists(JobFile(i).string() + ".tmp"));
  }
}

TEST_F(MainCoreExportTest, CancellingTheThirdOfFiveFilesSaysTwoWereFinished) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("soxi");
  StartWithSong();
  // Rendered straight into the files (not normalised): a cancel leaves what was rendered.
  Options::WAVExportNormalize = false;
  // The Cancel button is clicked once the third file has rendered something (8 x 8 pixel cells).
  OnStep = [this](const TProgressStep& Step) {
    if (Step.Text == "Exporting 3/5..." && Step.Value > 40 && Options::ProgressOpen && !clicked) {
      const TCustomControl& cancel = *Options::ProgressCancelButton;
      shell.PushClick((cancel.X + 4) * 8 + 4, (cancel.Y + 1) * 8 + 4, 1);
      clicked = true;
    }
  };
  ExportChannels(5);
  EXPECT_EQ(Messages(), std::vector<std::string>{"Export cancelled after 2 of 5 files."});
  EXPECT_FALSE(Options::WAVExportAbort);
  ExpectSongGivenBack();
  EXPECT_EQ(Steps.back().Text, "Exporting 3/5...");
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Soxi("-t", JobFile(i)), "wav\n") << i;
  // The cut-short file holds fewer frames than the whole one.
  EXPECT_LT(std::stol(Soxi("-s", JobFile(2))), std::stol(Soxi("-s", JobFile(1))));
  EXPECT_FALSE(fs::exists(JobFile(3)));
  EXPECT_FALSE(fs::exists(JobFile(4)));

  // One new file: the single-file wording. Escape typed during the run reaches the progress
  // dialog, which cancels too. (Over a file that is there a cancel keeps that file instead.)
  CloseDialogs();
  fs::remove(JobFile(0));
  OnStep = [this](const TProgressStep& Step) {
    if (Step.Value > 40 && Options::ProgressOpen) {
      shell.PushKey({CPAL::ksEscape, 0, 0, 0, true, false});
      shell.PushKey({CPAL::ksEscape | CPAL::KeyUpFlag, 0, 0, 0, false, false});
    }
  };
  Options::AddWAVExportJob(JobFile(0).string(), -1, -1, -1);
  Export(0, JobFile(0).string());
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"Export cancelled, the file holds only what was rendered until then."});
  EXPECT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Soxi("-t", JobFile(0)), "wav\n");
}

// An export over a WAV that is there, normalised (as the options start), stopped part-way through
// the rendering pass and through the conversion pass by the Cancel button, SIGTERM or SIGINT: the
// old WAV stays byte for byte and nothing is left beside it. Cancel says that the old file was
// kept; a signal ends the program as closing its window does, without another word.
TEST_F(MainCoreExportTest, CancelOrASignalDuringAnExportKeepsTheOldWAV) {
  KAVO_REQUIRE_CORPUS();
  StartWithSong();
  const fs::path take = data / "take.wav";
  Options::AddWAVExportJob(take.string(), -1, -1, -1);
  Export(0, take.string());
  ASSERT_TRUE(Messages().empty()) << Messages().front();
  const std::vector<uint8_t> old = kavotest::ReadFileBytes(take);
  ASSERT_GT(old.size(), 44u);
  const auto takeFiles = [&] {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data.Path()))
      if (entry.path().filename().string().rfind("take.wav", 0) == 0) names.push_back(entry.path().filename().string());
    return names;
  };

  struct TStop {
    const char* Name;
    int Signal;  // 0: the Cancel button
  };
  struct TPass {
    const char* Name;
    int32_t From, To;  // the overall progress in which the stop comes
  };
  for (const TStop& stop : {TStop{"Cancel", 0}, TStop{"SIGTERM", SIGTERM}, TStop{"SIGINT", SIGINT}}) {
    for (const TPass& pass : {TPass{"rendering", 10, 50}, TPass{"converting", 76, 100}}) {
      SCOPED_TRACE(std::string(stop.Name) + " while " + pass.Name);
      CloseDialogs();
      Options::WAVExportNormalize = true;
      // The new take would differ from the old one.
      Options::WAVExportFrequency = 11025;
      if (stop.Signal != 0) MainCore::InstallQuitSignals();
      bool stopped = false;
      OnStep = [&](const TProgressStep& Step) {
        if (stopped || Step.Value < pass.From || Step.Value >= pass.To || !Options::ProgressOpen) return;
        stopped = true;
        if (stop.Signal != 0) {
          std::raise(stop.Signal);
        } else {
          const TCustomControl& cancel = *Options::ProgressCancelButton;
          shell.PushClick((cancel.X + 4) * 8 + 4, (cancel.Y + 1) * 8 + 4, 1);
        }
      };
      Options::AddWAVExportJob(take.string(), -1, -1, -1);
      Globals::ExportFormat = 0;
      Globals::ToExport = take.string();
      Globals::DoExportTrack = true;
      const int32_t state = MainCore::MainLoopPoll();
      std::signal(SIGTERM, SIG_DFL);
      std::signal(SIGINT, SIG_DFL);
      OnStep = nullptr;
      EXPECT_TRUE(stopped);
      EXPECT_FALSE(Globals::DoExportTrack);
      EXPECT_EQ(kavotest::ReadFileBytes(take), old);
      EXPECT_EQ(takeFiles(), std::vector<std::string>{"take.wav"});
      if (stop.Signal == 0) {
        EXPECT_EQ(Messages(), std::vector<std::string>{"Export cancelled, the old file was kept as it was."});
        EXPECT_FALSE(Globals::TerminateTracker);
        ExpectSongGivenBack();
      } else {
        EXPECT_TRUE(Messages().empty()) << Messages().front();
        EXPECT_TRUE(Globals::TerminateTracker);
        EXPECT_EQ(state == 0 ? 0 : MainCore::MainLoopPoll(), 0) << "the program ends";
        program.Finish();
        MainCore::QuitRequested = false;
        StartWithSong();
      }
    }
  }
}

TEST_F(MainCoreExportTest, QuittingDuringARunStopsItAndEndsTheProgram) {
  KAVO_REQUIRE_CORPUS();
  StartWithSong();
  Options::WAVExportFrequency = 4000;
  // Rendered straight into the file, which holds what was rendered when the quit comes.
  Options::WAVExportNormalize = false;
  OnStep = [this](const TProgressStep& Step) {
    if (Step.Value > 10 && !quitSent) {
      shell.PushQuit();
      quitSent = true;
    }
  };
  Options::AddWAVExportJob(JobFile(0).string(), 0, -1, -1);
  Options::AddWAVExportJob(JobFile(1).string(), 1, -1, -1);
  Globals::ExportFormat = 0;
  Globals::ToExport = (data / "song.wav").string();
  Globals::DoExportTrack = true;
  MainCore::MainLoopPoll();
  EXPECT_TRUE(Globals::TerminateTracker);
  EXPECT_FALSE(Globals::DoExportTrack);
  EXPECT_TRUE(fs::exists(JobFile(0)));
  EXPECT_FALSE(fs::exists(JobFile(1)));
  EXPECT_TRUE(Messages().empty());
  EXPECT_FALSE(Globals::TrackMixer->Suspended);
  EXPECT_EQ(MainCore::MainLoopPoll(), 0);
}

TEST_F(MainCoreExportTest, NoJobsOrNoNameWriteNothingAndSayNothing) {
  KAVO_REQUIRE_CORPUS();
  StartWithSong();
  Export(0, (data / "song.wav").string());
  Options::AddWAVExportJob(JobFile(0).string(), -1, -1, -1);
  Export(0, "");
  Export(1, "");
  Export(2, "");
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_TRUE(Options::WAVExportJobs.empty());
  EXPECT_TRUE(Steps.empty());
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(data.Path()))
    if (entry.path().extension() == ".wav" || entry.path().extension() == ".tmp") ++files;
  EXPECT_EQ(files, 0);
}

TEST_F(MainCoreExportTest, AFileThatCannotBeWrittenIsNamedAfterTheRunAndTheOthersAreWritten) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("soxi");
  StartWithSong();
  Options::WAVExportFrequency = 4000;
  Options::AddWAVExportJob((data / "no folder" / "lost.wav").string(), 0, -1, -1);
  Options::AddWAVExportJob(JobFile(1).string(), 1, -1, -1);
  Export(0, (data / "song.wav").string());
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("Export failed: lost.wav: ", 0), 0u) << Messages()[0];
  EXPECT_EQ(Soxi("-r", JobFile(1)), "4000\n");
  ExpectSongGivenBack();
}

TEST_F(MainCoreExportTest, ARAWCaptureOfASongWithoutFMVoicesHoldsTheStartStateAndSaysSo) {
  KAVO_REQUIRE_CORPUS();
  StartWithSong();
  const fs::path file = data / "song.raw";
  Export(2, file.string());
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "This song plays no voice of the FM chip, so the file holds its start state only."});
  ExpectSongGivenBack();
  const std::vector<uint8_t> bytes = kavotest::ReadFileBytes(file);
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "RAWADATA");
  // The end marker closes the data.
  EXPECT_EQ(bytes[bytes.size() - 2], 0xFF);
  EXPECT_EQ(bytes[bytes.size() - 1], 0xFF);
  ASSERT_FALSE(Steps.empty());
  EXPECT_EQ(Steps.back().Value, 100);
}

TEST_F(MainCoreExportTest, AMIDIExportWritesAStandardMIDIFileBehindTheStatusDialog) {
  KAVO_REQUIRE_CORPUS();
  StartWithSong();
  const fs::path file = data / "song.mid";
  DialogMIDIExportOptions::MIDIExportPPQN = 960;
  Globals::ExportFormat = 1;
  Globals::ToExport = file.string();
  Globals::DoExportTrack = true;
  MainCore::ProcessLoadSavePrev();
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].Kind, Dialog::dkStatus);
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, "Exporting...");
  MainCore::ProcessLoadSaveAfter();
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_FALSE(Globals::DoExportTrack);
  const std::vector<uint8_t> bytes = kavotest::ReadFileBytes(file);
  ASSERT_GE(bytes.size(), 14u);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MThd");
  // The header's time division is the chosen resolution.
  EXPECT_EQ(bytes[12] * 256 + bytes[13], 960);

  // A folder that does not exist: the file and why it could not be written.
  Export(1, (data / "no folder" / "song.mid").string());
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "Export failed: song.mid: cannot create the temporary file: No such file or directory"});
}

// The three exports, each with its file's extension.
struct TExportFormat {
  const char* Name;
  int32_t Format;  // Globals::ExportFormat
  const char* Extension;
};
constexpr TExportFormat ExportFormats[] = {{"WAV", 0, ".wav"}, {"MIDI", 1, ".mid"}, {"RAW", 2, ".raw"}};

// Each export that cannot write its file says which file and the reason the system gave for the
// failing write: over a file the user made read-only, and on a full disk (/dev/full refuses every
// byte with ENOSPC). The window's event pump runs between the failing write and the report and
// leaves errno EAGAIN, as X11's non-blocking read does: the reason is still the write's. The
// read-only file stays byte for byte, with nothing left beside it.
TEST_F(MainCoreExportTest, EachExportSaysWhyOverAReadOnlyFileOrOnAFullDisk) {
  KAVO_REQUIRE_CORPUS();
  StartWithSong();
  Options::WAVExportFrequency = 4000;
  OnStep = [](const TProgressStep&) { errno = EAGAIN; };
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  for (const TExportFormat& format : ExportFormats) {
    SCOPED_TRACE(format.Name);
    const auto run = [&](const fs::path& Target) {
      CloseDialogs();
      if (format.Format == 0) Options::AddWAVExportJob(Target.string(), -1, -1, -1);
      Export(format.Format, Target.string());
    };
    const fs::path locked = data / (std::string("locked") + format.Extension);
    kavotest::WriteFileBytes(locked, old);
    ASSERT_EQ(::chmod(locked.c_str(), 0444), 0);
    run(locked);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Export failed: " + locked.filename().string() +
                                                   ": the file is read-only (allow writing to it with chmod u+w, "
                                                   "or save under another name)"});
    EXPECT_EQ(kavotest::ReadFileBytes(locked), old);
    for (const auto& entry : fs::directory_iterator(data.Path()))
      EXPECT_EQ(entry.path().filename().string().find(".saving-"), std::string::npos) << entry.path();

    run("/dev/full");
    EXPECT_EQ(Messages(), std::vector<std::string>{"Export failed: full: write failed: No space left on device"});
    if (format.Format != 1) ExpectSongGivenBack();
  }
}

// No export replaces the file the song was loaded from: a MIDI export onto the MIDI file the song
// was converted from (the song is now named .qxt), a RAW export onto the AdLib RAW capture it was
// read from, a WAV export onto the song's file, and one file of a per-channel WAV export. Each says
// which file and why; the file stays byte for byte, and the other files of the run are written.
TEST_F(MainCoreExportTest, EveryExportRefusesTheFileTheSongWasLoadedFrom) {
  KAVO_REQUIRE_CORPUS();
  StartWithSong();
  Options::WAVExportFrequency = 4000;
  struct TCase {
    const char* Name;
    fs::path Song;
    const char* CopiedAs;
    int32_t Format;
    bool PerChannel;  // WAV: two jobs, the second onto the song's file
  };
  const TCase cases[] = {
      {"MIDI onto the MIDI file", kavotest::CorpusDir() / "adlib" / "GRABBAG.MID", "grabbag.mid", 1, false},
      {"RAW onto the RAW capture", kavotest::CorpusDir() / "adlib" / "crusader.raw", "crusader.raw", 2, false},
      {"WAV onto the song", kavotest::CorpusDir() / "tracker" / "break_to_row.it", "song.it", 0, false},
      {"per-channel WAV, one file the song", kavotest::CorpusDir() / "tracker" / "break_to_row.it", "song.it", 0,
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CloseDialogs();
    const fs::path song = data / c.CopiedAs;
    fs::copy_file(c.Song, song, fs::copy_options::overwrite_existing);
    fs::permissions(song, fs::perms::owner_write, fs::perm_options::add);
    ASSERT_TRUE(LoadSong(song.string()));
    CloseDialogs();
    ASSERT_NE(Globals::Track->TrackType, ettNone);
    const std::vector<uint8_t> old = kavotest::ReadFileBytes(song);
    const fs::path other = data / "channel_1.wav";
    fs::remove(other);
    if (c.PerChannel) {
      Options::AddWAVExportJob(other.string(), 0, -1, -1);
      Options::AddWAVExportJob(song.string(), 1, -1, -1);
    } else if (c.Format == 0) {
      Options::AddWAVExportJob(song.string(), -1, -1, -1);
    }
    Export(c.Format, song.string());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Export failed: " + song.filename().string() +
                                                   ": it is the song's own file: choose another name"});
    EXPECT_EQ(kavotest::ReadFileBytes(song), old);
    EXPECT_EQ(fs::exists(other), c.PerChannel);
    if (c.Format != 1) ExpectSongGivenBack();
  }
}

// An export renders the song as its own options say, whatever was played before: after "play
// pattern" (F6) on a later order of the song and stop (F8), or after a later order queued on the
// order list while the song played and stop, the whole song's WAV, one channel's, the MIDI file
// and the FM register capture are byte for byte those of the song freshly loaded.
TEST_F(MainCoreExportTest, AnExportAfterPlayPatternIsThatOfTheFreshlyLoadedSong) {
  KAVO_REQUIRE_CORPUS();
  struct TCase {
    const char* Name;
    const char* Song;  // in the corpus
    int32_t Order;     // the order F6 plays the pattern of
    int32_t Format;
    int32_t Channel;  // WAV: the channel played alone; -1 the whole song
  };
  const TCase cases[] = {
      {"WAV, the whole song", "tracker/break_to_row.it", 1, 0, -1},
      {"WAV, one channel", "tracker/break_to_row.it", 1, 0, 0},
      {"MIDI", "tracker/break_to_row.it", 1, 1, -1},
      {"RAW", "adlib/adlibsp.s3m", 2, 2, -1},
  };
  ASSERT_TRUE(StartProgram());
  Options::WAVExportFrequency = 8000;
  Options::WAVExportChannels = 1;
  Options::WAVExportBits = 16;
  Options::WAVExportFloatingPoint = false;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const auto exportOnce = [&](const std::string& Name) {
      CloseDialogs();
      const fs::path file = data / (Name + ExportFormats[c.Format].Extension);
      if (c.Format == 0) Options::AddWAVExportJob(file.string(), c.Channel, -1, -1);
      Export(c.Format, file.string());
      EXPECT_TRUE(Messages().empty()) << Messages().front();
      return kavotest::ReadFileBytes(file);
    };
    ASSERT_TRUE(LoadSong((kavotest::CorpusDir() / c.Song).string()));
    CloseDialogs();
    const std::vector<uint8_t> fresh = exportOnce("fresh");
    ASSERT_GT(fresh.size(), 44u);

    Globals::EditorPosition.Order = c.Order;
    Globals::EditorPosition.Pattern = Globals::Track->PatternOrder.HolePatternOrderWert(uint16_t(c.Order));
    Globals::EditorPosition.Row = 0;
    program.Key(CPAL::ksF1 + 5);
    const auto playedRows = [] {
      Globals::TAudioLockGuard audio;
      return Globals::Track->PatternPlayMode && Globals::Track->CurrentRow > 2;
    };
    ASSERT_TRUE(PollUntil(playedRows)) << "play pattern played";
    program.Key(CPAL::ksF1 + 7);
    ASSERT_FALSE(Globals::Track->Playing);
    const std::vector<uint8_t> after = exportOnce("after");
    EXPECT_TRUE(after == fresh) << after.size() << " bytes after play pattern, " << fresh.size() << " fresh";

    // The song played (F5), the order queued on the order list (F11, Ctrl+F7) and stopped (F8)
    // before the first pattern ends: the queue is left for the next play. A play that reached the
    // pattern's end first took the queue; it is tried again.
    bool queued = false;
    for (int attempt = 0; attempt < 10 && !queued; ++attempt) {
      program.Key(CPAL::ksF1 + 4);
      ASSERT_TRUE(PollUntil([] {
        Globals::TAudioLockGuard audio;
        return Globals::Track->Playing && !Globals::Track->PatternPlayMode && Globals::Track->CurrentOrder == 0;
      })) << "the song played";
      program.Key(CPAL::ksF1 + 10);
      ASSERT_EQ(Globals::CurrentPage, pnOrderEditor);
      Globals::EditorPosition.Order = c.Order;
      program.Key(CPAL::ksF1 + 6, CPAL::kmLeftCtrl);
      program.Key(CPAL::ksF1 + 7);
      ASSERT_FALSE(Globals::Track->Playing);
      queued = Globals::Track->QueuedOrder == c.Order;
    }
    ASSERT_TRUE(queued) << "the order list queued order " << c.Order;
    const std::vector<uint8_t> afterQueue = exportOnce("queued");
    EXPECT_TRUE(afterQueue == fresh) << afterQueue.size() << " bytes after a queued order, " << fresh.size()
                                     << " fresh";
  }
}

// Each export into a folder that takes no file says which file and why.
TEST_F(MainCoreExportTest, EachExportIntoAReadOnlyFolderSaysSo) {
  KAVO_REQUIRE_CORPUS();
  kavotest::ReadOnlyFolder folder;
  KAVO_REQUIRE(folder.Available(), folder.Why());
  StartWithSong();
  Options::WAVExportFrequency = 4000;
  for (const TExportFormat& format : ExportFormats) {
    SCOPED_TRACE(format.Name);
    CloseDialogs();
    const fs::path target = folder / (std::string("song") + format.Extension);
    if (format.Format == 0) Options::AddWAVExportJob(target.string(), -1, -1, -1);
    Export(format.Format, target.string());
    EXPECT_EQ(Messages(), std::vector<std::string>{"Export failed: " + target.filename().string() +
                                                   ": cannot create the temporary file: " +
                                                   std::strerror(folder.Error())});
    EXPECT_FALSE(fs::exists(target));
  }
}

// A normalised export to a new file cancelled before it wrote any sound (while rendering, or while
// normalising what was rendered) makes no file and says so; cancelled while converting, the file
// holds what was converted until then.
TEST_F(MainCoreExportTest, ACancelledExportThatWroteNoSoundLeavesNoFile) {
  KAVO_REQUIRE_CORPUS();
  StartWithSong();
  struct TPass {
    const char* Name;
    int32_t From, To;  // the progress in which the Cancel button is clicked
    bool FileMade;
  };
  for (const TPass& pass : {TPass{"rendering", 10, 50, false}, TPass{"normalising", 50, 75, false},
                            TPass{"converting", 76, 100, true}}) {
    SCOPED_TRACE(pass.Name);
    CloseDialogs();
    const fs::path take = data / (std::string(pass.Name) + ".wav");
    Options::WAVExportNormalize = true;
    bool pressed = false;
    OnStep = [&](const TProgressStep& Step) {
      if (pressed || Step.Value < pass.From || Step.Value >= pass.To || !Options::ProgressOpen) return;
      const TCustomControl& cancel = *Options::ProgressCancelButton;
      shell.PushClick((cancel.X + 4) * 8 + 4, (cancel.Y + 1) * 8 + 4, 1);
      pressed = true;
    };
    Options::AddWAVExportJob(take.string(), -1, -1, -1);
    Export(0, take.string());
    OnStep = nullptr;
    EXPECT_TRUE(pressed);
    ExpectSongGivenBack();
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(data.Path()))
      if (entry.path().filename().string().rfind(pass.Name, 0) == 0) left.push_back(entry.path().filename().string());
    if (pass.FileMade) {
      EXPECT_EQ(Messages(),
                std::vector<std::string>{"Export cancelled, the file holds only what was rendered until then."});
      EXPECT_EQ(left, std::vector<std::string>{take.filename().string()});
      EXPECT_GT(fs::file_size(take), 44u) << "sound after the header";
    } else {
      EXPECT_EQ(Messages(),
                std::vector<std::string>{"Export cancelled before anything was written: no file was made."});
      EXPECT_TRUE(left.empty()) << left.front();
    }
  }
}

}  // namespace

// The program with the test plug-ins' folders in its settings and its plug-in hosts registered,
// exporting 16-bit stereo at 44100 Hz, normalised or not.
class MainCorePluginExportTest : public MainCoreExportTest {
protected:
  void SetUp() override {
    MainCoreExportTest::SetUp();
    std::ofstream(data / "config.ini") << "[directories]\nvst2=" << kavotest::TestVST2PluginFolder()
                                        << "\nvst3=" << KAVO_TEST_VST3_DIR << "\nclap=" << KAVO_TEST_CLAP_DIR << "\n";
    ASSERT_TRUE(StartProgram());
    // The program's entry registers the hosts, which the window-less program leaves out.
    RegisterVST2PluginHost();
    RegisterVST3PluginHost();
    RegisterCLAPPluginHost();
    normalize = Options::WAVExportNormalize;
    Options::WAVExportNormalize = false;
    Options::WAVExportFrequency = 44100;
    Options::WAVExportChannels = 2;
    Options::WAVExportBits = 16;
    Options::WAVExportFloatingPoint = false;
  }
  void TearDown() override {
    Options::WAVExportNormalize = normalize;
    for (int32_t format : {ExternalFormatVST2, ExternalFormatVST3, ExternalFormatCLAP})
      RegisterExternalPluginHost(format, nullptr);
    MainCoreExportTest::TearDown();
  }
  // The song written, loaded and exported; the take's 16-bit values.
  std::vector<int16_t> ExportSong(const kavotest::TSineSong& Song) {
    const fs::path song = data / "sine.qxt", take = data / "sine.wav";
    EXPECT_NO_FATAL_FAILURE(kavotest::WriteSineSong(song, Song));
    EXPECT_TRUE(LoadSong(song.string()));
    Options::AddWAVExportJob(take.string(), -1, -1, -1);
    Export(0, take.string());
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    return kavotest::TakeValues(kavotest::ReadFileBytes(take));
  }
  bool normalize = false;
};

// The program's WAV export of a song whose master output goes both straight to the final output
// and through a plug-in that passes sound unchanged is twice the dry song's export, and starts on
// time, with the settings' default (no delay compensation in playback): the host's block delay in
// front of the plug-in and the latency the plug-in reports (the delay one's 480 frames) are made up
// on the dry path, as a bounce does, and taken out of the start of the file. Each standard's own pass-through test plug-in (the VST 3 and CLAP ones at
// their default gain), found by file name under the folders the settings name.
TEST_F(MainCorePluginExportTest, APluginPathStaysInTimeWithTheDryPath) {
  ASSERT_FALSE(EngineConstants::DoPDC) << "playback does not compensate, as the settings start";
  const std::vector<int16_t> dry = ExportSong({{}, false, kavotest::LateNoteRow});
  const int64_t dryOnset = kavotest::ExpectLateOnset(dry);
  for (const std::string& plugin : kavotest::PassThroughTestPlugins()) {
    SCOPED_TRACE(plugin);
    const std::vector<int16_t> take = ExportSong({plugin, true, kavotest::LateNoteRow});
    EXPECT_EQ(take.size(), dry.size());
    const double residual = kavotest::ExpectTwiceTheDry(take, dry, dryOnset);
    std::printf("%s: the two paths against twice the dry export: %.1f dB\n", plugin.c_str(), residual);
  }
}

// The delay taken out of the start of an export is rendered past the song's end: a song whose last
// row sounds a note exports through a pass-through plug-in, alone or beside the dry path, into a
// file as long as the dry export that holds the note to its last frame; normalised too (both
// takes then reach the same peak).
TEST_F(MainCorePluginExportTest, APluginPathsExportHoldsTheSongsLastFrames) {
  for (const bool normalized : {false, true}) {
    Options::WAVExportNormalize = normalized;
    const std::vector<int16_t> dry = ExportSong({{}, false, kavotest::LastNoteRow});
    ASSERT_EQ(dry.size(), 2 * kavotest::SineSongFrames);
    for (const std::string& plugin : kavotest::PassThroughTestPlugins()) {
      for (const bool keepDry : {false, true}) {
        SCOPED_TRACE(plugin + (keepDry ? " beside the dry path" : " alone") + (normalized ? ", normalised" : ""));
        const double gain = keepDry && !normalized ? 2.0 : 1.0;
        const double end = kavotest::ExpectTheDryEnd(ExportSong({plugin, keepDry, kavotest::LastNoteRow}), dry, gain);
        std::printf("%s%s%s: the end against the dry export's: %.1f dB\n", plugin.c_str(),
                    keepDry ? " and the dry path" : "", normalized ? ", normalised" : "", end);
      }
    }
  }
}

// While it lives, the program's export renders as kavo-render does: cubic interpolation, no
// dithering, clipped; the options are put back after.
struct TRenderToolOptions {
  TRenderToolOptions() {
    Options::WAVExportResampling = int32_t(InterpolationRow(TEngineInterpolation::Cubic).MixMethod);
    Options::WAVExportResamplingPoints = 0;
    Options::WAVExportResamplingLUT = 0;
    Options::WAVExportDithering = false;
    Options::WAVExportClipping = true;
  }
  ~TRenderToolOptions() {
    Options::WAVExportResampling = Resampling;
    Options::WAVExportResamplingPoints = Points;
    Options::WAVExportResamplingLUT = Table;
    Options::WAVExportDithering = Dithering;
    Options::WAVExportClipping = Clipping;
  }
  TRenderToolOptions(const TRenderToolOptions&) = delete;
  TRenderToolOptions& operator=(const TRenderToolOptions&) = delete;
  decltype(Options::WAVExportResampling) Resampling = Options::WAVExportResampling;
  decltype(Options::WAVExportResamplingPoints) Points = Options::WAVExportResamplingPoints;
  decltype(Options::WAVExportResamplingLUT) Table = Options::WAVExportResamplingLUT;
  bool Dithering = Options::WAVExportDithering, Clipping = Options::WAVExportClipping;
};

// kavo-render's settings in the home folder Home: the VST2 test plug-ins' folder.
void WriteRenderToolSettings(const fs::path& Home) {
  fs::create_directories(Home / "KavoTracker");
  kavotest::WriteFileText((Home / "KavoTracker" / "config.ini").string(),
                          "[directories]\nvst2=" + kavotest::TestVST2PluginFolder() + "\n");
}

// The 16-bit values of kavo-render's take of Song, with Home as its home folder (where its settings
// name the test plug-ins' folder); Said gets what it wrote. Empty when it did not end with 0.
std::vector<int16_t> RenderWithTool(const fs::path& Home, const fs::path& Song, std::string* Said) {
  const fs::path rendered = Home / "render.wav";
  const int status = kavotest::RunCommand("HOME='" + Home.string() + "' XDG_DATA_HOME='" + Home.string() +
                                              "' DISPLAY= ASAN_OPTIONS=abort_on_error=1:detect_leaks=0 '" +
                                              kavotest::ToolPath("kavo-render").string() + "' '" + Song.string() +
                                              "' '" + rendered.string() + "' 2>&1",
                                          Said);
  EXPECT_EQ(status, 0) << *Said;
  return status == 0 ? kavotest::TakeValues(kavotest::ReadFileBytes(rendered)) : std::vector<int16_t>{};
}

// The frames the modulated test plug-in of the song's one effect has processed since it was made;
// -1 for any other plug-in.
int64_t ModulatedFrames() {
  const TEngineModularManager& graph = *Globals::Track->ModularManager;
  for (int32_t j = 0; j < graph.Count(); ++j)
    if (const TEngineModularPluginOperator* plugin = AsPlugin(graph.GetItem(j)); plugin != nullptr && plugin->Plugin)
      if (auto* vst2 = dynamic_cast<TEnginePluginVST2*>(plugin->Plugin->External.get());
          vst2 != nullptr && vst2->Name == "KavoModulated")
        return int64_t(vst2->Host().VSTDispatch(0x4B48));
  return -1;
}

// A plug-in whose sound runs on with every frame it processes, as a modulated reverb's does, and
// keeps running when it is switched off and on: two exports in one program, the song played before
// each, are the same take, and the same as kavo-render's of the saved song. Each export starts the
// plug-in where a load of the song starts it, whatever played before. The test plug-in, and
// Debian's Dragonfly Room Reverb where it is installed.
TEST_F(MainCorePluginExportTest, ExportsThroughAModulatedPluginAreTheRendersTake) {
  KAVO_REQUIRE_TOOL("kavo-render");
  const TRenderToolOptions options;
  kavotest::TempDir home;
  WriteRenderToolSettings(home.Path());
  for (const std::string& plugin : {kavotest::TestVST2Plugin("Modulated"), std::string(kavotest::DebianVST2DragonflyRoom)}) {
    SCOPED_TRACE(plugin);
    if (!fs::exists(plugin)) {
      std::printf("%s is not installed\n", plugin.c_str());
      continue;
    }
    const fs::path song = data / "modulated.qxt";
    ASSERT_NO_FATAL_FAILURE(kavotest::WriteSineSong(song, {plugin}));
    ASSERT_TRUE(LoadSong(song.string()));
    std::vector<std::vector<int16_t>> takes;
    for (int32_t take = 0; take < 2; ++take) {
      // The song plays a second or so, its sound through the plug-in.
      Globals::DoPlaySong();
      ASSERT_TRUE(PollUntil([] {
        Globals::TAudioLockGuard audio;
        return Globals::Track->CurrentRow >= 8;
      }));
      if (plugin == kavotest::TestVST2Plugin("Modulated")) ASSERT_GE(ModulatedFrames(), 10000);
      const fs::path file = data / ("take" + std::to_string(take) + ".wav");
      Options::AddWAVExportJob(file.string(), -1, -1, -1);
      Export(0, file.string());
      EXPECT_TRUE(Messages().empty()) << Messages().front();
      takes.push_back(kavotest::TakeValues(kavotest::ReadFileBytes(file)));
    }
    std::string said;
    const std::vector<int16_t> render = RenderWithTool(home.Path(), song, &said);
    ASSERT_EQ(render.size(), 2 * kavotest::SineSongFrames) << said;
    EXPECT_EQ(takes[0].size(), render.size());
    EXPECT_TRUE(takes[0] == render) << "the first export against the render: "
                                    << kavotest::ResidualDB(takes[0], render, 1.0) << " dB";
    EXPECT_TRUE(takes[1] == takes[0]) << "the second export against the first: "
                                      << kavotest::ResidualDB(takes[1], takes[0], 1.0) << " dB";
  }
}

// The VST2 test plug-in that loads the data its state names on a thread of its own, as Debian's
// LSP plug-ins load an impulse file: a render waits for it before its first block, so the data
// sounds from the first frame (the song's note starts there), and two exports and two renders of
// kavo-render are the same take. Before, a render began while the plug-in still loaded, and the
// short song rendered in silence.
TEST_F(MainCorePluginExportTest, APluginThatLoadsItsDataInTheBackgroundSoundsFromTheFirstFrame) {
  KAVO_REQUIRE_TOOL("kavo-render");
  const TRenderToolOptions options;
  const std::vector<int16_t> dry = ExportSong({});
  ASSERT_EQ(dry.size(), 2 * kavotest::SineSongFrames);
  kavotest::TempDir home;
  WriteRenderToolSettings(home.Path());
  const fs::path song = data / "loader.qxt";
  ASSERT_NO_FATAL_FAILURE(kavotest::WriteSineSong(song, {kavotest::TestVST2Plugin("Loader")}));
  ASSERT_TRUE(LoadSong(song.string()));
  std::vector<std::vector<int16_t>> takes;
  for (int32_t take = 0; take < 2; ++take) {
    const fs::path file = data / ("take" + std::to_string(take) + ".wav");
    Options::AddWAVExportJob(file.string(), -1, -1, -1);
    Export(0, file.string());
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    takes.push_back(kavotest::TakeValues(kavotest::ReadFileBytes(file)));
  }
  for (int32_t render = 0; render < 2; ++render) {
    std::string said;
    takes.push_back(RenderWithTool(home.Path(), song, &said));
    EXPECT_EQ(said.find("at work"), std::string::npos) << said;
  }
  for (size_t take = 0; take < takes.size(); ++take) {
    SCOPED_TRACE(take < 2 ? "export " + std::to_string(take + 1) : "render " + std::to_string(take - 1));
    ASSERT_EQ(takes[take].size(), dry.size());
    EXPECT_EQ(kavotest::OnsetFrame(takes[take], 32), kavotest::OnsetFrame(dry, 64));
    EXPECT_LE(kavotest::ResidualDB(takes[take], dry, 0.5), -60.0) << "the loaded gain from the first frame";
    EXPECT_TRUE(takes[take] == takes[0]) << kavotest::ResidualDB(takes[take], takes[0], 1.0) << " dB";
  }
}

// A plug-in that never finishes loading holds a render up for a bounded time only, and the render
// says so: the loader whose state names data that loads forever.
TEST_F(MainCorePluginExportTest, ARenderWaitsForAPluginThatNeverFinishesLoadingOnlyAWhileAndSaysSo) {
  KAVO_REQUIRE_TOOL("kavo-render");
  kavotest::TempDir home;
  WriteRenderToolSettings(home.Path());
  const fs::path song = data / "forever.qxt";
  ASSERT_NO_FATAL_FAILURE(kavotest::WriteSineSong(song, {kavotest::TestVST2Plugin("Loader")}));
  {
    TEngineTrack track;
    ASSERT_TRUE(track.LoadFromFile(song.string()));
    TEngineModularManager& graph = *track.ModularManager;
    bool set = false;
    for (int32_t j = 0; j < graph.Count(); ++j)
      if (TEngineModularPluginOperator* plugin = AsPlugin(graph.GetItem(j)); plugin != nullptr && plugin->Plugin)
        if (auto* vst2 = dynamic_cast<TEnginePluginVST2*>(plugin->Plugin->External.get())) {
          const std::string state = "gain=0.500000 forever";
          vst2->Host().SetChunk(false, reinterpret_cast<const uint8_t*>(state.data()), int32_t(state.size()));
          set = true;
        }
    ASSERT_TRUE(set);
    ASSERT_TRUE(SaveFileReplacing(song.string(), [&](TKavoStream& s) { return track.SpeichereOldQXT(s); }));
  }
  std::string said;
  const std::vector<int16_t> render = RenderWithTool(home.Path(), song, &said);
  EXPECT_EQ(render.size(), 2 * kavotest::SineSongFrames) << said;
  EXPECT_NE(said.find("The plug-ins were still at work 2 s into the render's start"), std::string::npos) << said;
}

}  // namespace MainCoreExportTestUnit
