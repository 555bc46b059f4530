// The load, save and clear requests as the main loop performs them, in the window-less program:
// what the song, the file on disk, the messages and the editor cursor are afterwards, and that a
// failed save leaves the old file whole and the song unsaved.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

#include <sys/stat.h>

#include "Dialogs/DialogNewSong.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginCLAP.h"
#include "Engine/Plugins/EnginePluginVST2.h"
#include "Engine/Plugins/EnginePluginVST3.h"
#include "Engine/Plugins/QXP/QXPAmplifer.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/EngineUtils.h"
#include "Engine/Devices/EngineSoundOutput.h"
#include "Engine/Formats/FormatTable.h"
#include "Engine/Samples/EngineGMBank.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "Internal/State/GlobalFiles.h"
#include "Internal/State/GlobalsState.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"
#include "Pages/PageExportModule.h"
#include "Pages/PageLoadSaveModule.h"
#include "Pages/PageSettings.h"
#include "Pages/PageVariables.h"
#include "SDL/Logger.h"
#include "ProgramHarness.h"
#include "ToolkitScreen.h"
#include "SineSong.h"
#include "XMLayout.h"
#include "ZIPMemberKinds.h"
#include "TestVST2Plugins.h"

// Own scope: the test executables compile their files in batches.
namespace MainCoreRequestsTestUnit {

namespace {

namespace fs = std::filesystem;

fs::path Corpus(const std::string& Sub, const std::string& Name) { return kavotest::CorpusDir() / Sub / Name; }

// The song's bytes as the writer of its type writes them. The writers may rebuild the song's
// routing graph, which the audio thread plays and the MIDI clock thread walks: under the audio
// lock and the MIDI clock's, as the program saves.
std::vector<uint8_t> WrittenBy(TEngineTrack& Song, bool (TEngineTrack::*Writer)(TKavoStream&)) {
  TKavoStream stream;
  {
    Globals::TAudioLockGuard audio;
    Globals::TMIDIThreadLockGuard midi;
    EXPECT_TRUE((Song.*Writer)(stream));
  }
  std::vector<uint8_t> bytes(size_t(stream.Size()));
  stream.Seek(0);
  stream.Read(bytes.data(), int32_t(bytes.size()));
  return bytes;
}

int32_t SampleCount(const TEngineTrack& Song) {
  return int32_t(std::count_if(Song.Samples.begin(), Song.Samples.end(), [](const auto& S) { return S != nullptr; }));
}

class MainCoreRequestsTest : public kavotest::ProgramHarness {
protected:
  // The save page lists the test's folder: a save through it never lands in the user's home.
  bool StartProgram(const std::vector<std::string>& Arguments = {"kavotracker"}) {
    if (!ProgramHarness::StartProgram(Arguments)) return false;
    PageLoadSaveModule::SetPageLoadSaveModuleDirectory(data.Path().string() + "/");
    return true;
  }
  void TearDown() override {
    MainCore::SaveWriterOverride = nullptr;
    ProgramHarness::TearDown();
  }
  // One note into the song, then Ctrl+S as the user presses it, saved without a word.
  void NoteThenCtrlS() {
    Globals::ChangeSong([](TEngineTrack& Song) {
      TEnginePatternNote cell = Song.Patterns[0]->HoleNote(0, 0);
      cell.Note = 61;
      cell.Instrument = 1;
      Song.Patterns[0]->SetzeNote(0, 0, cell);
    });
    program.Key('s', CPAL::kmLeftCtrl);
    ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
    ASSERT_TRUE(Messages().empty()) << Messages().front();
  }
  // A song file copied into the test's folder, so that the names the program gives are known.
  fs::path CopyIn(const fs::path& From) {
    const fs::path to = data / From.filename().string();
    fs::copy_file(From, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    return to;
  }
  // One edit as the pattern editor makes it: note 61 of instrument 1 in row 0, channel 0 of the
  // pattern the editor shows.
  static void OneEdit() {
    Globals::ChangeSong([](TEngineTrack& Song) {
      TEnginePattern* pattern = Song.Patterns[size_t(Globals::EditorPosition.Pattern)].get();
      ASSERT_NE(pattern, nullptr);
      TEnginePatternNote cell = pattern->HoleNote(0, 0);
      cell.Note = 61;
      cell.Instrument = 1;
      pattern->SetzeNote(0, 0, cell);
    });
  }
  // The archive pack.zip in the test's folder, of the members a.xm and b.s3m (corpus songs) and
  // readme.txt, which stay in the folder "pack" beside it; empty when zip failed.
  fs::path ThreeMemberArchive() {
    const fs::path pack = data / "pack", archive = data / "pack.zip";
    fs::create_directory(pack);
    fs::copy_file(Corpus("tracker", "bidi_sync.xm"), pack / "a.xm");
    fs::copy_file(Corpus("tracker", "format_s3m_schism.s3m"), pack / "b.s3m");
    kavotest::WriteFileText(pack / "readme.txt", "Two songs and this text.\n");
    const std::string zip = "cd '" + pack.string() + "' && zip -q '" + archive.string() + "' a.xm b.s3m readme.txt";
    return kavotest::RunCommand(zip) == 0 ? archive : fs::path();
  }
  void CtrlS() {
    program.Key('s', CPAL::kmLeftCtrl);
    ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
  }
  // The rows under the top dialog's caption, joined by spaces.
  static std::string Detail() {
    std::string text;
    for (const std::string& row : Top().DialogBox->Detail) text += (text.empty() ? "" : " ") + row;
    return text;
  }
  // The top dialog's caption and the rows under it as the screen shows them, read from its cells.
  std::string ShownDialog() {
    TCellCapture cells(kavotest::ScreenPaletteColours(), 80, 50);
    cells.Attach(*Globals::SpriteAtlasBatch);
    Globals::DoRedraw = true;
    MainCore::Draw();
    cells.Detach();
    const Dialog::TDialog& dialog = Top();
    std::string shown;
    const int32_t rows = 1 + int32_t(dialog.DialogBox->Detail.size());
    for (int32_t row = dialog.Y + 2; row < dialog.Y + 2 + rows; ++row) {
      std::string text = cells.Text(dialog.X + 1, row, dialog.Width - 2);
      const std::string blank(" \0", 2);
      text.erase(0, text.find_first_not_of(blank));
      text.erase(text.find_last_not_of(blank) + 1);
      if (!text.empty()) shown += (shown.empty() ? "" : " ") + text;
    }
    return shown;
  }
};

TEST_F(MainCoreRequestsTest, LoadingWhileASongPlaysStopsItAndStartsTheNewSongStopped) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(LoadSong(Corpus("tracker-songs", "Fight2.it").string()));
  Globals::DoPlayPattern();
  ASSERT_TRUE(PollUntil([] { return Globals::SubTrackInfo.Playing && Globals::SubTrackInfo.Row > 0; }));
  Globals::CurrentPage = pnInstrumentList;

  const fs::path next = Corpus("tracker-songs", "crystals.mod");
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(LoadSong(next.string()));
  // The old song fell silent for 125 ms before it went.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(125));
  ASSERT_TRUE(Messages().empty()) << Messages().front();
  EXPECT_FALSE(Globals::Track->Playing);
  EXPECT_EQ(Globals::Track->TrackType, ettMOD);
  EXPECT_EQ(Globals::SongFile.TrackFileName, next.string());
  EXPECT_FALSE(Globals::Track->Modified);
  EXPECT_FALSE(Globals::TrackMixer->Suspended);
  EXPECT_EQ(Globals::CurrentPage, pnEmpty);
  EXPECT_TRUE(Globals::ToLoad.empty());
  EXPECT_TRUE(Messages().empty());
  ASSERT_TRUE(PollUntil([] { return !Globals::SubTrackInfo.Playing; }));
}

// The header's speed and tempo after a load are the loaded song's. They showed the song's before
// until the new one played: once nothing sounds the sound device rests and renders nothing, and
// the snapshot of what is heard stays the last chunk it rendered. Each song is loaded while the
// device rests; the values expected are the song's own.
TEST_F(MainCoreRequestsTest, TheHeaderShowsTheLoadedSongsSpeedAndTempo) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(StartProgram());
  const auto* device = dynamic_cast<const TEngineSoundOutput*>(Globals::Sound.get());
  ASSERT_NE(device, nullptr);
  const auto shown = [] {
    TCellCapture cells(kavotest::ScreenPaletteColours(), 80, 50);
    cells.Attach(*Globals::SpriteAtlasBatch);
    Globals::DoRedraw = true;
    MainCore::Draw();
    cells.Detach();
    return cells.Text(50, 4, 7);
  };
  const auto own = [] {
    const auto three = [](int32_t v) {
      const std::string text = std::to_string(v);
      return std::string(3 - std::min<size_t>(text.size(), 3), ' ') + text;
    };
    return three(Globals::Track->Speed) + "/" + three(Globals::Track->BPM);
  };
  struct TStep {
    const char* Song;
    const char* Shown;
  };
  for (const TStep& step : {TStep{"4th_Symmetriad.it", "  4/128"}, TStep{"crystals.mod", "  6/125"}}) {
    SCOPED_TRACE(step.Song);
    ASSERT_TRUE(PollUntil([&] { return device->Resting(); }));
    ASSERT_TRUE(LoadSong(Corpus("tracker-songs", step.Song).string()));
    ASSERT_EQ(own(), step.Shown);
    // A few passes of the loop, as the screen is drawn after a load.
    const uint32_t before = Globals::Frames;
    ASSERT_TRUE(PollUntil([before] {
      Globals::DoRedraw = true;
      return Globals::Frames > before + 2;
    }));
    EXPECT_EQ(shown(), step.Shown);
  }
  Picture("MainHeaderAfterLoad.png");
}

TEST_F(MainCoreRequestsTest, EachRequestShowsItsStatusDialogInTheFrameBeforeItIsPerformed) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(StartProgram());
  Globals::ToLoad = Corpus("tracker", "break_to_row.it").string();
  Globals::DoLoadTrack = true;
  Globals::ToSave = (data / "again.it").string();
  Globals::DoSaveTrack = true;
  Globals::DoNewSong = true;
  MainCore::ProcessLoadSavePrev();
  std::vector<std::string> shown;
  for (int32_t i = 0; i < Dialog::DialogCount; ++i) {
    EXPECT_EQ(Dialog::Dialogs[size_t(i)].Kind, Dialog::dkStatus);
    shown.push_back(Dialog::Dialogs[size_t(i)].DialogBox->Caption);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"Loading...", "Saving...", "Clearing..."}));
  MainCore::ProcessLoadSaveAfter();
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_FALSE(Globals::DoLoadTrack || Globals::DoSaveTrack || Globals::DoNewSong);
  // Load, then save, then clear: the file holds the loaded song, and the song is the cleared one.
  EXPECT_TRUE(fs::exists(data / "again.it"));
  EXPECT_EQ(Globals::Track->TrackType, ettQXT);
}

// A song the loader converted (to the native type, under the native name) is as the user opened
// it: it counts as edited only once the user edits it.
TEST_F(MainCoreRequestsTest, AConvertingLoaderLeavesTheSongUneditedUnderItsNativeName) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(StartProgram());
  const fs::path song = CopyIn(Corpus("tracker", "TEMPO.MTM"));
  ASSERT_TRUE(LoadSong(song.string()));
  ASSERT_TRUE(Messages().empty()) << Messages().front();
  EXPECT_EQ(Globals::Track->TrackType, ettQXT);
  const std::string native = (data / "TEMPO.qxt").string();
  EXPECT_EQ(Globals::SongFile.TrackFileName, native);
  EXPECT_FALSE(Globals::Track->Modified);
}

// A file no reader takes is said with the reason, before anything of the song goes: the song
// that was there stays, under its name, as it was.
TEST_F(MainCoreRequestsTest, ABrokenFileShowsTheInvalidModuleDialogAndTheSongStays) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(StartProgram());
  const fs::path kept = Corpus("tracker-songs", "crystals.mod");
  ASSERT_TRUE(LoadSong(kept.string()));
  Globals::Track->Modified = true;
  const std::string name = Globals::Track->Name;
  // Damaged files of the broken set that no loader takes; a file some loader still makes sense of,
  // or one no reader knows at all (said otherwise, below), is not this test's case.
  int tried = 0;
  for (const fs::path& file : kavotest::CorpusFiles("broken")) {
    TEngineTrack probe;
    if (probe.LoadFromFile(file.string()) || probe.LoadFailureKind != TEngineLoadFailureKind::BrokenHeader) continue;
    SCOPED_TRACE(file.string());
    CloseDialogs();
    ASSERT_TRUE(LoadSong(file.string()));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0],
              "\"" + file.filename().string() + "\" is an invalid or corrupt module file! " + probe.LoadFailure);
    EXPECT_EQ(Globals::Track->TrackType, ettMOD);
    EXPECT_EQ(Globals::Track->Name, name);
    EXPECT_EQ(Globals::SongFile.TrackFileName, kept.string());
    EXPECT_TRUE(Globals::Track->Modified) << "the song's changes stay unsaved, not dropped";
    EXPECT_FALSE(Globals::TrackMixer->Suspended);
    if (++tried == 3) break;
  }
  EXPECT_EQ(tried, 3);
}

// A file that is not there, is no file, or is no song the program knows is not called an invalid or
// corrupt module file: the headline says what it is, the line under it the reason.
TEST_F(MainCoreRequestsTest, AMissingFileOrAFolderIsSaidToBeSo) {
  const fs::path gone = data / "gone.it";
  ASSERT_TRUE(StartProgram({"kavotracker", gone.string()}));
  ASSERT_TRUE(PollUntil([] { return !Globals::DoLoadTrack; }));
  ASSERT_EQ(Messages(), std::vector<std::string>{"\"gone.it\" is missing! no such file"});
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Detail, std::vector<std::string>{"no such file"});
  Picture("MainMissingFile.png");
  CloseDialogs();
  fs::create_directory(data / "folder.it");
  ASSERT_TRUE(LoadSong((data / "folder.it").string()));
  ASSERT_EQ(Messages(), std::vector<std::string>{"\"folder.it\" could not be loaded! a folder, not a song file"});
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Detail, std::vector<std::string>{"a folder, not a song file"});
  // A file of a format no reader reads, and one no reader knows, are no invalid module files.
  CloseDialogs();
  std::vector<uint8_t> packed(200, 0);
  packed[0] = 0x1F, packed[1] = 0x8B, packed[2] = 0x08;
  kavotest::WriteFileBytes(data / "song.xm.gz", packed);
  ASSERT_TRUE(LoadSong((data / "song.xm.gz").string()));
  ASSERT_EQ(Messages(), std::vector<std::string>{"\"song.xm.gz\" is not a song this program reads! a gzip-compressed "
                                                 "file, a format this program does not read"});
  CloseDialogs();
  kavotest::WriteFileBytes(data / "empty.it", {});
  ASSERT_TRUE(LoadSong((data / "empty.it").string()));
  ASSERT_EQ(Messages(), std::vector<std::string>{"\"empty.it\" is not a song this program reads! an empty file"});
}

// A MIDI file loaded while "Full convert" is off says why it is silent and where that is switched;
// switched on through the settings page, the file loads again with the General MIDI bank's
// instruments and without a word.
TEST_F(MainCoreRequestsTest, AMIDIFileSaysWhyItIsSilentAndHowToHearIt) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_FILE(std::string(EngineUtils::SystemGMBank));
  ASSERT_TRUE(StartProgram());
  Globals::MIDIFullModConvert = Globals::Track->MIDIFullModConvert = false;  // the setting's default
  const fs::path song = CopyIn(Corpus("adlib", "GRABBAG.MID"));
  ASSERT_TRUE(LoadSong(song.string()));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, "\"GRABBAG.MID\" plays silent");
  std::string detail;
  for (const std::string& row : Dialog::Dialogs[0].DialogBox->Detail) detail += row + " ";
  for (const char* said : {"plug-in 0", "\"Full convert\"", "Shift-F5, MIDI Import", "load the file again"})
    EXPECT_NE(detail.find(said), std::string::npos) << said << " in: " << detail;
  EXPECT_EQ(Globals::Track->Instruments[1]->Plugin, 0);
  Picture("MainSilentMIDIFile.png");
  program.Key(CPAL::ksReturn);
  EXPECT_TRUE(Messages().empty());

  // Shift-F5, the "MIDI Import" section, its "Full convert" switch: clicked as a user clicks them.
  const auto click = [&](int32_t Column, int32_t Row) {
    shell.PushClick(Column * 8 + 4, Row * 8 + 4, 1);
    PollUntil([] { return true; });
  };
  program.Key(CPAL::ksF1 + 4, CPAL::kmLeftShift);
  ASSERT_EQ(Globals::CurrentPage, pnSettings);
  click(28, 12);
  click(19, 20);
  ASSERT_TRUE(Globals::MIDIFullModConvert);
  ASSERT_TRUE(LoadSong(song.string()));
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  const TEngineInstrument& first = *Globals::Track->Instruments[1];
  EXPECT_EQ(first.Plugin, -1);
  const int32_t sample = first.NoteMapper.Samples[60];
  ASSERT_GT(sample, 0);
  ASSERT_TRUE(Globals::Track->Samples[size_t(sample)]);
  EXPECT_GT(Globals::Track->Samples[size_t(sample)]->Length, 0u) << "sampled from the General MIDI bank";
}

// A song loaded from a file cut short is said to be not whole, with what is missing under it; it is
// not called silent.
TEST_F(MainCoreRequestsTest, ASongCutShortIsSaidToBeNotWhole) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(StartProgram());
  const fs::path song = data / "cut.it";
  fs::copy_file(Corpus("tracker-songs", "Fight2.it"), song);
  fs::resize_file(song, 60000);
  ASSERT_TRUE(LoadSong(song.string()));
  ASSERT_EQ(Messages(), std::vector<std::string>{
                            "\"cut.it\" is not whole IT file cut short: 31,717 bytes of sample data missing, played as "
                            "silence."});
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, "\"cut.it\" is not whole");
}

// A song whose plug-in is in none of the plug-in folders: when it loads, the plug-in is said by the
// name the song keeps (not a path), with the reason, on the screen until a key and in the log; the
// routing page labels the operator with that name.
TEST_F(MainCoreRequestsTest, ASongWhosePluginIsMissingSaysSoByName) {
  RegisterVST2PluginHost();
  const fs::path song = data / "gain.qxt";
  ASSERT_NO_FATAL_FAILURE(kavotest::WriteSineSong(song, {kavotest::TestVST2Plugin("Gain")}));
  RegisterExternalPluginHost(ExternalFormatVST2, nullptr);
  Logger::Log = std::make_unique<TLogger>((data / "").string());
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(LoadSong(song.string()));
  EXPECT_EQ(Messages(), std::vector<std::string>{"Plugin \"KavoGain\" not loaded: no such plug-in in the plug-in "
                                                 "folders The song plays without it; its settings are kept and saved "
                                                 "with the song."});
  const std::string logFile = Logger::Log->GetFileName();
  Logger::Log.reset();
  const std::string log = kavotest::ReadFileText(logFile);
  EXPECT_NE(log.find("Plugin \"KavoGain\" not loaded: no such plug-in in the plug-in folders"), std::string::npos)
      << log;
  const TEngineModularPluginOperator* plugin = nullptr;
  for (int32_t i = 0; i < Globals::Track->ModularManager->Count() && plugin == nullptr; ++i) {
    plugin = AsPlugin(Globals::Track->ModularManager->GetItem(i));
    if (plugin != nullptr && plugin->SkipPluginProcessing) plugin = nullptr;
  }
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(plugin->PluginDisplayName(), "KavoGain");
  program.Key(CPAL::ksReturn);
  EXPECT_TRUE(Messages().empty());
}

TEST_F(MainCoreRequestsTest, ANameWithoutExtensionGetsTheTypesOwnAndAFolderDotDoesNotCount) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(LoadSong(Corpus("tracker", "break_to_row.it").string()));
  Globals::Track->Modified = true;
  Globals::CurrentPage = pnMessageEditor;
  const fs::path folder = data / "my.songs";
  fs::create_directory(folder);
  ASSERT_TRUE(SaveSong((folder / "tune").string()));
  ASSERT_TRUE(Messages().empty()) << Messages().front();
  const fs::path written = folder / "tune.it";
  EXPECT_EQ(Globals::SongFile.TrackFileName, written.string());
  EXPECT_EQ(kavotest::ReadFileBytes(written), WrittenBy(*Globals::Track, &TEngineTrack::SpeichereIT));
  EXPECT_FALSE(Globals::Track->Modified);
  EXPECT_TRUE(Globals::SongFile.OwnFile);
  // Saved from another page than the save page: the page stays.
  EXPECT_EQ(Globals::CurrentPage, pnMessageEditor);
  Globals::CurrentPage = pnSaveModule;
  ASSERT_TRUE(SaveSong(written.string()));
  EXPECT_EQ(Globals::CurrentPage, pnEmpty);

  // Every type goes to its own writer and extension; the other types to the native one.
  struct TCase {
    const char* Sub;
    const char* File;
    const char* Extension;
    bool (TEngineTrack::*Writer)(TKavoStream&);
  };
  const TCase cases[] = {
      {"tracker-songs", "crystals.mod", ".mod", &TEngineTrack::SpeichereMOD},
      {"tracker", "format_s3m_schism.s3m", ".s3m", &TEngineTrack::SpeichereS3M},
      {"tracker", "bidi_sync.xm", ".xm", &TEngineTrack::SpeichereXM},
      {"tracker", "TEMPO.MTM", ".qxt", &TEngineTrack::SpeichereOldQXT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    ASSERT_TRUE(LoadSong(Corpus(c.Sub, c.File).string()));
    const fs::path name = folder / (std::string("song_") + c.File);
    ASSERT_TRUE(SaveSong(name.string().substr(0, name.string().rfind('.'))));
    ASSERT_TRUE(Messages().empty()) << Messages().front();
    const fs::path saved = Globals::SongFile.TrackFileName;
    EXPECT_EQ(saved.extension().string(), c.Extension);
    EXPECT_EQ(kavotest::ReadFileBytes(saved), WrittenBy(*Globals::Track, c.Writer));
  }
}

// The formats the program saves songs in, each under one name and one zipped name, and every way
// the program names them agrees: converted on the variables page, the song's name takes the
// format's extension; a save under that name writes the format without a question, and the file
// loads back as that type; a name without an extension gets it; saved under the zipped name, the
// archive loads back as that type; and a format the program only reads is refused naming these,
// in this order.
TEST_F(MainCoreRequestsTest, EachFormatTheProgramWritesIsNamedAlikeByTheConversionTheSaveAndTheRefusal) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(LoadSong(CopyIn(Corpus("tracker", "bidi_sync.xm")).string()));
  const struct {
    TEngineTrackType Type;
    std::string Extension, Zipped;
  } written[] = {{ettMOD, ".mod", ".mdz"}, {ettS3M, ".s3m", ".s3z"}, {ettXM, ".xm", ".xmz"}, {ettIT, ".it", ".itz"},
                 {ettQXT, ".qxt", ".qxtz"}};
  for (const auto& [type, extension, zipped] : written) {
    SCOPED_TRACE(extension);
    CloseDialogs();
    bool converted = false;
    PageVariables::ConvertWithoutAsking(type, [&converted](bool Converted) { converted = Converted; });
    ASSERT_TRUE(converted);
    CloseDialogs();  // the notice of what the type could not hold
    const fs::path named = Globals::SongFile.TrackFileName;
    EXPECT_EQ(named.extension().string(), extension);
    ASSERT_TRUE(SaveSong(named.string()));
    EXPECT_EQ(Dialog::DialogCount, 0) << (Dialog::DialogCount > 0 ? Top().DialogBox->Caption : "");
    ASSERT_TRUE(fs::exists(named));
    EXPECT_EQ(kavotest::ReadFileBytes(named), WrittenBy(*Globals::Track, SavedFormatRow(type).Writer));
    TEngineTrack back;
    EXPECT_TRUE(back.LoadFromFile(named.string())) << back.LoadFailure;
    EXPECT_EQ(back.TrackType, type);
    const fs::path bare = data / ("bare_" + extension.substr(1));
    ASSERT_TRUE(SaveSong(bare.string()));
    EXPECT_EQ(Globals::SongFile.TrackFileName, bare.string() + extension);
    EXPECT_TRUE(fs::exists(bare.string() + extension));
    const fs::path archive = data / ("zipped" + zipped);
    ASSERT_TRUE(SaveSong(archive.string()));
    EXPECT_EQ(Dialog::DialogCount, 0) << (Dialog::DialogCount > 0 ? Top().DialogBox->Caption : "");
    TEngineTrack unzipped;
    EXPECT_TRUE(unzipped.LoadFromFile(archive.string())) << unzipped.LoadFailure;
    EXPECT_EQ(unzipped.TrackType, type);
  }
  std::string names;
  for (size_t i = 0; i < std::size(written); ++i)
    names += (i == 0 ? "" : i + 1 == std::size(written) ? " or " : ", ") +
             KavoUtils::UpperCase(written[i].Extension.substr(1));
  CloseDialogs();
  ASSERT_TRUE(SaveSong((data / "n.stm").string()));
  EXPECT_EQ(Messages(),
            std::vector<std::string>{"Save in STM format is not possible! Songs are saved as " + names + "."});
}

TEST_F(MainCoreRequestsTest, ANameEndingInZIsAZIPHoldingTheSongUnderItsOwnExtension) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("unzip");
  ASSERT_TRUE(StartProgram());
  const fs::path original = Corpus("tracker", "format_s3m_schism.s3m");
  ASSERT_TRUE(LoadSong(original.string()));
  const std::vector<uint8_t> plain = WrittenBy(*Globals::Track, &TEngineTrack::SpeichereS3M);
  const std::string name = Globals::Track->Name;
  const int32_t length = Globals::Track->TrackLength;

  const fs::path zipped = data / "x.s3z";
  ASSERT_TRUE(SaveSong(zipped.string()));
  ASSERT_TRUE(Messages().empty()) << Messages().front();
  std::string listing;
  ASSERT_EQ(kavotest::RunCommand("unzip -Z1 '" + zipped.string() + "'", &listing), 0);
  EXPECT_EQ(listing, "x.s3m\n");
  std::string member;
  ASSERT_EQ(kavotest::RunCommand("unzip -p '" + zipped.string() + "' x.s3m | od -An -v -tu1", &member), 0);
  std::string expected;
  kavotest::WriteFileBytes(data / "plain.s3m", plain);
  ASSERT_EQ(kavotest::RunCommand("od -An -v -tu1 '" + (data / "plain.s3m").string() + "'", &expected), 0);
  EXPECT_EQ(member, expected);

  // The member's name: the archive's without its last extension, given the song's own when it is
  // then left without one.
  const std::pair<const char*, const char*> names[] = {
      {"tune.s3m.zip", "tune.s3m\n"}, {"tune.ZIP", "tune.s3m\n"}, {"tune.S3Z", "tune.s3m\n"}};
  for (const auto& [file, inside] : names) {
    ASSERT_TRUE(SaveSong((data / file).string()));
    std::string members;
    ASSERT_EQ(kavotest::RunCommand("unzip -Z1 '" + (data / file).string() + "'", &members), 0) << file;
    EXPECT_EQ(members, inside) << file;
  }

  // The archive loads back as the same song.
  ASSERT_TRUE(LoadSong(zipped.string()));
  ASSERT_TRUE(Messages().empty()) << Messages().front();
  EXPECT_EQ(Globals::Track->TrackType, ettS3M);
  EXPECT_EQ(Globals::Track->Name, name);
  EXPECT_EQ(Globals::Track->TrackLength, length);
  EXPECT_EQ(WrittenBy(*Globals::Track, &TEngineTrack::SpeichereS3M), plain);

  // Ctrl+S writes the loaded archive again, as an archive holding the song alone.
  EXPECT_EQ(Globals::SongFile.TrackFileName, zipped.string());
  fs::remove(zipped);
  Globals::Track->Modified = true;
  program.Key('s', CPAL::kmLeftCtrl);
  ASSERT_TRUE(Messages().empty()) << Messages().front();
  EXPECT_FALSE(Globals::Track->Modified);
  std::string again;
  ASSERT_EQ(kavotest::RunCommand("unzip -Z1 '" + zipped.string() + "'", &again), 0);
  EXPECT_EQ(again, "x.s3m\n");
}

// A name typed into the load page's file name that starts with "/" is a whole path on Linux: the
// song there opens, wherever the page was listing. (Appended to the listed folder, it named no
// file and nothing was said.)
TEST_F(MainCoreRequestsTest, AnAbsolutePathTypedIntoTheLoadFieldOpensThatSong) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(StartProgram());
  kavotest::TempDir elsewhere;
  const fs::path song = elsewhere / "deep" / "song.xm";
  fs::create_directories(song.parent_path());
  fs::copy_file(kavotest::CorpusDir() / "tracker-songs" / "rhino sting.xm", song);
  program.Key(CPAL::ksF1 + 8);  // F9
  ASSERT_EQ(Globals::CurrentPage, pnLoadModule);
  PageLoadSaveModule::PageLoadSaveModuleFileNameEdit->TakeFocus();
  // A folder that is not there is said, and nothing loads.
  program.Type((elsewhere / "nowhere" / "song.xm").string());
  program.Key(CPAL::ksReturn);
  EXPECT_EQ(Globals::FlashText, "No such folder: " + (elsewhere / "nowhere").string() + "/");
  EXPECT_FALSE(Globals::DoLoadTrack);
  Picture("MainLoadPageNoSuchFolder.png");
  program.Key('y', CPAL::kmLeftCtrl);  // the name edit's clear key
  program.Type(song.string());
  program.Key(CPAL::ksReturn);
  // A song loaded before (by an earlier test of this program) is asked about first: OK.
  if (Dialog::DialogCount > 0) program.Key(CPAL::ksReturn);
  ASSERT_TRUE(PollUntil([] { return !Globals::DoLoadTrack && Globals::Track->TrackType == ettXM; }));
  EXPECT_EQ(Globals::SongFile.TrackFileName, song.string());
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  EXPECT_EQ(Globals::Track->Name, "rhino sting");
}

// A song loaded from an archive of three members goes back into the archive by Ctrl+S as the member
// it came from, under that member's name, and the two other members stay byte for byte (unzip
// reads them out): the archive is written again, not replaced by one holding the song alone.
TEST_F(MainCoreRequestsTest, CtrlSOnASongFromAZIPKeepsTheOtherMembersAndTheMembersName) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("zip");
  KAVO_REQUIRE_PROGRAM("unzip");
  ASSERT_TRUE(StartProgram());
  const fs::path pack = data / "pack", archive = ThreeMemberArchive();
  ASSERT_FALSE(archive.empty());
  ASSERT_TRUE(LoadSong(archive.string()));
  // Two songs, none named after the archive: the load names the member it took.
  EXPECT_EQ(Messages(), std::vector<std::string>{"\"pack.zip\" holds more than one song " +
                                                  std::string(TEngineTrack::SeveralSongsNotice) +
                                                  ": the song is its member \"a.xm\"."});
  CloseDialogs();
  ASSERT_EQ(Globals::Track->TrackType, ettXM);
  ASSERT_EQ(Globals::SongFile.TrackFileName, archive.string());

  NoteThenCtrlS();
  if (HasFatalFailure()) return;
  EXPECT_FALSE(Globals::Track->Modified);
  EXPECT_TRUE(Globals::SongFile.OwnFile);
  EXPECT_EQ(Globals::SongFile.TrackFileName, archive.string());

  std::string listing;
  ASSERT_EQ(kavotest::RunCommand("unzip -Z1 '" + archive.string() + "'", &listing), 0);
  EXPECT_EQ(listing, "a.xm\nb.s3m\nreadme.txt\n");
  const fs::path out = data / "out";
  ASSERT_EQ(kavotest::RunCommand("unzip -q '" + archive.string() + "' -d '" + out.string() + "'"), 0);
  for (const char* kept : {"b.s3m", "readme.txt"})
    EXPECT_EQ(kavotest::ReadFileBytes(out / kept), kavotest::ReadFileBytes(pack / kept)) << kept;
  EXPECT_EQ(kavotest::ReadFileBytes(out / "a.xm"), WrittenBy(*Globals::Track, &TEngineTrack::SpeichereXM));
  for (const fs::directory_entry& entry : fs::directory_iterator(data.Path()))
    EXPECT_EQ(entry.path().filename().string().find(".saving-"), std::string::npos) << entry.path();

  // The archive loads again with the note.
  ASSERT_TRUE(LoadSong(archive.string()));
  EXPECT_EQ(Globals::Track->Patterns[0]->HoleNote(0, 0).Note, 61);
}

// Ctrl+S into an archive keeps what the archive says of every member, as zipinfo and zipfile read
// it: a UTF-8 name (flag 0x800), a script's exec bit, a symbolic link, a folder entry with its date,
// an extra field, a member comment and the archive's comment; the song's member, itself named in
// UTF-8, keeps its name and that flag, its mode and date and holds the song with its new note.
TEST_F(MainCoreRequestsTest, CtrlSIntoAZIPKeepsWhatTheArchiveSaysOfEveryMember) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("python3");
  KAVO_REQUIRE_PROGRAM("zipinfo");
  KAVO_REQUIRE_PROGRAM("unzip");
  ASSERT_TRUE(StartProgram());
  const fs::path archive = data / "kinds.zip";
  const std::string member = "T\u00e4nze.xm";
  ASSERT_TRUE(kavotest::MakeArchiveOfEveryKind(archive, member, Corpus("tracker", "bidi_sync.xm")));
  const std::map<std::string, std::string> before = kavotest::ArchiveMemberRecords(archive);
  ASSERT_EQ(before.size(), 7u);
  ASSERT_EQ(before.count(member), 1u);
  ASSERT_EQ(before.at(member).rfind("zipfile: 0x800 ", 0), 0u) << before.at(member);
  ASSERT_TRUE(LoadSong(archive.string()));
  ASSERT_TRUE(Messages().empty()) << Messages().front();
  ASSERT_EQ(Globals::Track->TrackType, ettXM);

  NoteThenCtrlS();
  if (HasFatalFailure()) return;
  EXPECT_FALSE(Globals::Track->Modified);

  kavotest::ExpectRecordsKept(before, kavotest::ArchiveMemberRecords(archive), member);
  // unzip shows a UTF-8 name in the locale's characters or escaped: the pattern takes either.
  std::string song;
  ASSERT_EQ(kavotest::RunCommand("unzip -p '" + archive.string() + "' 'T*nze.xm'", &song), 0);
  const std::vector<uint8_t> written(song.begin(), song.end());
  EXPECT_EQ(written, WrittenBy(*Globals::Track, &TEngineTrack::SpeichereXM));
  EXPECT_NE(written, kavotest::ReadFileBytes(Corpus("tracker", "bidi_sync.xm")));
}

// F10 onto an archive that is there and holds other files keeps every one of them as zipinfo and
// zipfile read it (names, flags, modes, dates, extra fields, comments, CRCs, sizes, the archive's
// comment): the song goes in as the member named after the archive, added beside them, or
// replacing the member of that name where the archive holds one. (It held the song alone.)
TEST_F(MainCoreRequestsTest, F10OntoAnArchiveKeepsItsOtherMembers) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("python3");
  KAVO_REQUIRE_PROGRAM("zipinfo");
  KAVO_REQUIRE_PROGRAM("unzip");
  ASSERT_TRUE(StartProgram());
  for (const char* held : {"other.xm", "docs.xm"}) {
    SCOPED_TRACE(held);
    CloseDialogs();
    const fs::path archive = data / "docs.zip";
    fs::remove(archive);
    ASSERT_TRUE(kavotest::MakeArchiveOfEveryKind(archive, held, Corpus("tracker", "ft2_kxx.xm")));
    const std::map<std::string, std::string> before = kavotest::ArchiveMemberRecords(archive);
    ASSERT_EQ(before.size(), 7u);
    ASSERT_TRUE(LoadSong(Corpus("tracker", "bidi_sync.xm").string()));
    CloseDialogs();

    ASSERT_TRUE(SaveThroughThePage(archive.string()));
    ASSERT_EQ(Dialog::DialogCount, 1) << "no question";
    ASSERT_TRUE(ChooseFirst());
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_FALSE(Globals::Track->Modified);
    std::map<std::string, std::string> after = kavotest::ArchiveMemberRecords(archive);
    if (before.count("docs.xm") == 0) {
      ASSERT_EQ(after.count("docs.xm"), 1u) << "the song's member added";
      after.erase("docs.xm");
      kavotest::ExpectRecordsKept(before, after, "");
    } else {
      kavotest::ExpectRecordsKept(before, after, "docs.xm");
    }
    const fs::path out = data / "out";
    fs::remove_all(out);
    ASSERT_EQ(kavotest::RunCommand("unzip -q '" + archive.string() + "' docs.xm -d '" + out.string() + "'"), 0);
    EXPECT_EQ(kavotest::ReadFileBytes(out / "docs.xm"), WrittenBy(*Globals::Track, &TEngineTrack::SpeichereXM));
  }
}

// F10 onto an archive that holds another song, or a member of the song's name (in either case):
// the question says what the save does, adding docs.xm beside the other song (focused: nothing is
// lost) or replacing the member, whose song it names (Cancel focused, and Return says the song is
// not saved). Saved, the archive loads the song saved, from the member dated by the save; a
// replaced member keeps its name. (The save page asked twice whether to "overwrite the existing
// file", and the archive then loaded the other song.)
TEST_F(MainCoreRequestsTest, F10OntoAnArchiveSaysWhatItDoesAndTheArchiveThenLoadsTheSongSaved) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("zip");
  KAVO_REQUIRE_PROGRAM("unzip");
  KAVO_REQUIRE_PROGRAM("zipinfo");
  ASSERT_TRUE(StartProgram());
  const fs::path pack = data / "pack", archive = data / "docs.zip";
  fs::create_directory(pack);
  kavotest::WriteFileText(pack / "readme.txt", "A song and this text.\n");
  for (const char* held : {"other.xm", "docs.xm", "DOCS.XM"}) {
    SCOPED_TRACE(held);
    CloseDialogs();
    fs::remove(archive);
    fs::remove_all(pack / "x");
    fs::copy_file(Corpus("tracker", "ft2_kxx.xm"), pack / held, fs::copy_options::overwrite_existing);
    ASSERT_EQ(kavotest::RunCommand("cd '" + pack.string() + "' && zip -q '" + archive.string() + "' readme.txt '" +
                                   held + "' && rm '" + held + "'"),
              0);
    const std::vector<uint8_t> old = kavotest::ReadFileBytes(archive);
    ASSERT_TRUE(LoadSong(Corpus("tracker", "bidi_sync.xm").string()));
    CloseDialogs();
    const bool adds = std::string(held) == "other.xm";
    const std::string member = adds ? "docs.xm" : held;

    ASSERT_TRUE(SaveThroughThePage(archive.string()));
    ASSERT_EQ(Dialog::DialogCount, 1) << "no question";
    if (adds) {
      EXPECT_EQ(Top().DialogBox->Caption, "Add docs.xm to docs.zip?");
      EXPECT_EQ(Detail(), "docs.zip holds the song other.xm. Added, docs.xm holds this song in XM format, which "
                          "docs.zip loads from then on: it is named after the archive. The archive's 2 other "
                          "members stay as they are.");
      EXPECT_EQ(Buttons(), (std::vector<std::string>{"Add docs.xm", "Save as...", "Cancel"}));
      EXPECT_EQ(Focused(), "Add docs.xm");
    } else {
      EXPECT_EQ(Top().DialogBox->Caption, "Replace the member " + member + " of docs.zip?");
      EXPECT_EQ(Detail().rfind(member + " holds the song \"", 0), 0u) << Detail();
      EXPECT_NE(Detail().find("; replaced, it holds this song in XM format. The archive's other member stays as it "
                              "is."),
                std::string::npos)
          << Detail();
      EXPECT_EQ(Buttons(), (std::vector<std::string>{"Replace " + member, "Save as...", "Cancel"}));
      EXPECT_EQ(Focused(), "Cancel");
      program.Key(CPAL::ksReturn);
      EXPECT_EQ(Dialog::DialogCount, 0);
      EXPECT_EQ(Globals::FlashText, "Not saved: docs.zip");
      EXPECT_EQ(kavotest::ReadFileBytes(archive), old);
      ASSERT_TRUE(SaveThroughThePage(archive.string()));
      ASSERT_EQ(Dialog::DialogCount, 1) << "no question";
    }
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(ChooseFirst());
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_FALSE(Globals::Track->Modified);

    std::string listing;
    ASSERT_EQ(kavotest::RunCommand("unzip -Z1 '" + archive.string() + "'", &listing), 0);
    EXPECT_EQ(listing, "readme.txt\n" + std::string(held) + "\n" + (adds ? "docs.xm\n" : ""));
    TEngineTrack back;
    ASSERT_TRUE(back.LoadFromFile(archive.string())) << back.LoadFailure;
    EXPECT_EQ(back.ZIPMember, member);
    EXPECT_EQ(back.LoadNotice, "");
    EXPECT_EQ(back.Name, Globals::Track->Name);
    const fs::path out = data / "pack" / "x";
    ASSERT_EQ(kavotest::RunCommand("unzip -q '" + archive.string() + "' '" + member + "' -d '" + out.string() + "'"), 0);
    EXPECT_EQ(kavotest::ReadFileBytes(out / member), WrittenBy(*Globals::Track, &TEngineTrack::SpeichereXM));
    if (adds) {
      // The member is dated by the save, in the local time zipinfo shows (two-second steps).
      std::string dated;
      ASSERT_EQ(kavotest::RunCommand("zipinfo -T '" + archive.string() + "' docs.xm", &dated), 0);
      const auto stamp = [](std::time_t When) {
        std::tm t{};
        localtime_r(&When, &t);
        t.tm_sec -= t.tm_sec % 2;
        char text[32];
        std::strftime(text, sizeof text, "%Y%m%d.%H%M%S", &t);
        return std::string(text);
      };
      const size_t at = dated.find(" 2") + 1;
      ASSERT_NE(at, 0u) << dated;
      const std::string shown = dated.substr(at, 15);
      EXPECT_TRUE(shown >= stamp(before) && shown <= stamp(after)) << dated;
    }
  }
}

// F10 onto a self-extracting archive (a program's bytes before its members) is refused with the
// reason, as every archive a save cannot write whole: the archive stays byte for byte, the song
// unsaved.
TEST_F(MainCoreRequestsTest, F10OntoASelfExtractingArchiveLeavesItAsItIs) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("zip");
  ASSERT_TRUE(StartProgram());
  const fs::path pack = data / "pack", archive = data / "sfx.zip";
  fs::create_directory(pack);
  fs::copy_file(Corpus("tracker", "ft2_kxx.xm"), pack / "other.xm");
  ASSERT_EQ(kavotest::RunCommand("cd '" + pack.string() +
                                 "' && zip -q a.zip other.xm && head -c 4096 /dev/zero | tr '\\0' x > '" +
                                 archive.string() + "' && cat a.zip >> '" + archive.string() + "'"),
            0);
  const std::vector<uint8_t> old = kavotest::ReadFileBytes(archive);
  ASSERT_TRUE(LoadSong(Corpus("tracker", "bidi_sync.xm").string()));
  CloseDialogs();
  Globals::Track->Modified = true;
  ASSERT_TRUE(SaveThroughThePage(archive.string()));
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "Could not save the song into sfx.zip: it holds 4096 bytes before its members (a "
                            "self-extracting program), which a save would not keep. The archive stays as it is: save "
                            "the song under another name."});
  EXPECT_EQ(kavotest::ReadFileBytes(archive), old);
  EXPECT_TRUE(Globals::Track->Modified);
}

// Where the archive cannot be written again without losing a member (one packed with a method the
// program does not unpack, one encrypted), Ctrl+S says why and asks for another name on the save
// page: the archive stays byte for byte and the song unsaved. A song from an archive inside the
// archive is out of reach: Ctrl+S asks for a name at once.
TEST_F(MainCoreRequestsTest, CtrlSNeverReplacesAnArchiveItCannotWriteWhole) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("zip");
  ASSERT_TRUE(StartProgram());
  const fs::path pack = data / "pack";
  fs::create_directory(pack);
  fs::copy_file(Corpus("tracker", "bidi_sync.xm"), pack / "a.xm");
  kavotest::WriteFileText(pack / "notes.txt", std::string(4000, 'n'));
  struct TCase {
    const char* Archive;
    const char* Make;  // run in the folder of the members
    const char* Says;  // empty: no message, the save page at once
    const char* Name;  // the song's name after the load
  };
  const TCase cases[] = {
      {"bzip2.zip", "zip -q ARCHIVE a.xm && zip -q -Z bzip2 ARCHIVE notes.txt",
       "Could not save the song into bzip2.zip: member \"notes.txt\" cannot be unpacked (its method, encryption or "
       "data). The archive stays as it is: save the song under another name.",
       "bzip2.zip"},
      {"secret.zip", "zip -q ARCHIVE a.xm && zip -q -P secret ARCHIVE notes.txt",
       "Could not save the song into secret.zip: member \"notes.txt\" cannot be unpacked (its method, encryption or "
       "data). The archive stays as it is: save the song under another name.",
       "secret.zip"},
      // Out of a save's reach, the song is named after the archive with its own type's extension.
      {"outer.zip", "zip -q inner.zip a.xm && zip -q ARCHIVE inner.zip notes.txt", "", "outer.xm"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Archive);
    CloseDialogs();
    const fs::path archive = data / c.Archive;
    std::string make = c.Make;
    for (size_t at; (at = make.find("ARCHIVE")) != std::string::npos;)
      make.replace(at, 7, "'" + archive.string() + "'");
    ASSERT_EQ(kavotest::RunCommand("cd '" + pack.string() + "' && " + make), 0);
    const std::vector<uint8_t> old = kavotest::ReadFileBytes(archive);
    ASSERT_TRUE(LoadSong(archive.string()));
    ASSERT_TRUE(Messages().empty()) << Messages().front();
    ASSERT_EQ(Globals::Track->TrackType, ettXM);
    Globals::CurrentPage = pnPatternEditor;
    Globals::Track->Modified = true;
    program.Key('s', CPAL::kmLeftCtrl);
    ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
    EXPECT_EQ(Globals::CurrentPage, pnSaveModule);
    EXPECT_EQ(Messages(), std::string(c.Says).empty() ? std::vector<std::string>{} : std::vector<std::string>{c.Says});
    EXPECT_EQ(kavotest::ReadFileBytes(archive), old);
    EXPECT_TRUE(Globals::Track->Modified);
    EXPECT_FALSE(Globals::SongFile.OwnFile);
    EXPECT_EQ(Globals::SongFile.TrackFileName, (data / c.Name).string());
    // From now on Ctrl+S asks for a name without a word.
    CloseDialogs();
    Globals::CurrentPage = pnPatternEditor;
    program.Key('s', CPAL::kmLeftCtrl);
    ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
    EXPECT_EQ(Globals::CurrentPage, pnSaveModule);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(kavotest::ReadFileBytes(archive), old);
  }
}

// Ctrl+S writes over a file without a question only where it is the file the song was loaded from
// or saved to, unchanged, in the format written. A MIDI song (converted at load and named
// NAME.qxt) beside the user's other NAME.qxt, and an XM loaded from a file without an extension
// beside another NAME.xm: one edit, Ctrl+S: the question names the file and the format, Cancel is
// focused and keeps the other file byte for byte; "Save as..." opens the save page with the name;
// "Overwrite" writes the song there, which is then the song's own file.
TEST_F(MainCoreRequestsTest, CtrlSAsksBeforeItReplacesAFileThatIsNotTheSongs) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(StartProgram());
  struct TCase {
    fs::path Loaded, Other;
    const char* Format;
    const char* From;  // the song's file as the question names it
  };
  const fs::path midi = data / "colossus.mid", grass = data / "grass";
  fs::copy_file(Corpus("adlib", "GRABBAG.MID"), midi);
  fs::copy_file(Corpus("tracker", "bidi_sync.xm"), grass);
  // The user's other songs, of the formats the saves write.
  kavotest::WriteSineSong(data / "colossus.qxt", {});
  fs::copy_file(Corpus("tracker-songs", "rhino sting.xm"), data / "grass.xm");
  for (const fs::path& file : {midi, grass, data / "grass.xm"})
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  const TCase cases[] = {{midi, data / "colossus.qxt", "QXT", "colossus.mid"}, {grass, data / "grass.xm", "XM", "grass"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Loaded.filename().string());
    ASSERT_TRUE(LoadSong(c.Loaded.string()));
    CloseDialogs();  // what the MIDI file plays through
    ASSERT_TRUE(Globals::SongFile.OwnFile);
    const std::vector<uint8_t> other = kavotest::ReadFileBytes(c.Other);
    Globals::CurrentPage = pnPatternEditor;
    OneEdit();
    CtrlS();
    ASSERT_EQ(Dialog::DialogCount, 1) << "no question";
    EXPECT_EQ(Top().DialogBox->Caption, "File already exists: " + c.Other.filename().string() + ". Overwrite it?");
    EXPECT_EQ(Detail(), std::string("It is not the song's file, ") + c.From +
                            ", but another one. Overwritten, it holds this song in " + c.Format + " format.");
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"Overwrite", "Save as...", "Cancel"}));
    EXPECT_EQ(Focused(), "Cancel");
    if (c.Loaded == midi) {
      EXPECT_EQ(ShownDialog(), "File already exists: colossus.qxt. Overwrite it? It is not the song's file, "
                               "colossus.mid, but another one. Overwritten, it holds this song in QXT format.");
      Picture("MainQuickSaveOverAnotherFile.png");
    }
    program.Key(CPAL::ksReturn);
    EXPECT_EQ(Dialog::DialogCount, 0);
    EXPECT_EQ(kavotest::ReadFileBytes(c.Other), other);
    EXPECT_TRUE(Globals::Track->Modified);
    EXPECT_EQ(Globals::FlashText, "Not saved: " + c.Other.filename().string());
    EXPECT_EQ(Globals::CurrentPage, pnPatternEditor);

    // "Save as...": the save page, in the song's folder, with the name to change.
    CtrlS();
    program.Key(CPAL::ksLeft);
    program.Key(CPAL::ksReturn);
    EXPECT_EQ(Globals::CurrentPage, pnSaveModule);
    EXPECT_EQ(PageLoadSaveModule::PageLoadSaveModuleFileNameEdit->Text, c.Other.filename().string());
    EXPECT_EQ(kavotest::ReadFileBytes(c.Other), other);

    // "Overwrite": the song is written there, and Ctrl+S asks no more.
    Globals::CurrentPage = pnPatternEditor;
    CtrlS();
    program.Key(CPAL::ksLeft), program.Key(CPAL::ksLeft);
    program.Key(CPAL::ksReturn);
    ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_FALSE(Globals::Track->Modified);
    EXPECT_EQ(Globals::SongFile.TrackFileName, c.Other.string());
    TEngineTrack back;
    ASSERT_TRUE(back.LoadFromFile(c.Other.string()));
    EXPECT_EQ(back.Patterns[size_t(Globals::EditorPosition.Pattern)]->HoleNote(0, 0).Note, 61);
    OneEdit();
    CtrlS();
    EXPECT_EQ(Dialog::DialogCount, 0);
    EXPECT_FALSE(Globals::Track->Modified);
  }
}

// An XM file named .mod: Ctrl+S's question names both formats and what a conversion to MOD
// loses, and offers the XM under a fitting name, focused: Return leaves the .mod file byte for
// byte and writes tune.xm, the song's file from then on. "Convert to MOD" converts the song and
// still asks before it writes the MOD over the XM file.
TEST_F(MainCoreRequestsTest, CtrlSOnAnXMNamedModNamesBothFormatsAndKeepsTheFileByDefault) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(StartProgram());
  const fs::path named = data / "tune.mod", fitting = data / "tune.xm";
  fs::copy_file(Corpus("tracker", "bidi_sync.xm"), named);
  fs::permissions(named, fs::perms::owner_write, fs::perm_options::add);
  const std::vector<uint8_t> old = kavotest::ReadFileBytes(named);
  ASSERT_TRUE(LoadSong(named.string()));
  ASSERT_EQ(Globals::Track->TrackType, ettXM);
  ASSERT_TRUE(Globals::SongFile.OwnFile);
  Globals::CurrentPage = pnPatternEditor;
  OneEdit();
  CtrlS();
  ASSERT_EQ(Dialog::DialogCount, 1) << "no question";
  EXPECT_EQ(Top().DialogBox->Caption, "tune.mod holds the song in XM format, its name says MOD.");
  const std::string detail = Detail();
  EXPECT_EQ(detail.rfind("Converted to MOD, the song loses ", 0), 0u) << detail;
  EXPECT_NE(detail.find("instruments (the notes play their samples)"), std::string::npos) << detail;
  EXPECT_NE(detail.find("the effects MOD has no command for"), std::string::npos) << detail;
  EXPECT_NE(detail.find("Saved as tune.xm, the song stays XM and tune.mod as it is."), std::string::npos) << detail;
  EXPECT_EQ(Buttons(), (std::vector<std::string>{"Save as tune.xm", "Convert to MOD", "Cancel"}));
  EXPECT_EQ(Focused(), "Save as tune.xm");
  Picture("MainQuickSaveXMNamedMod.png");
  program.Key(CPAL::ksReturn);
  ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  EXPECT_EQ(kavotest::ReadFileBytes(named), old);
  EXPECT_EQ(Globals::Track->TrackType, ettXM);
  EXPECT_FALSE(Globals::Track->Modified);
  EXPECT_EQ(Globals::SongFile.TrackFileName, fitting.string());
  EXPECT_EQ(kavotest::ReadFileBytes(fitting), WrittenBy(*Globals::Track, &TEngineTrack::SpeichereXM));
  OneEdit();
  CtrlS();
  EXPECT_EQ(Dialog::DialogCount, 0) << "tune.xm is the song's file";

  // Cancel, and Escape: nothing written, the song unsaved.
  ASSERT_TRUE(LoadSong(named.string()));
  OneEdit();
  for (const bool escape : {false, true}) {
    CtrlS();
    if (escape) {
      program.Key(CPAL::ksEscape);
    } else {
      program.Key(CPAL::ksRight), program.Key(CPAL::ksRight);
      program.Key(CPAL::ksReturn);
    }
    MainCore::MainLoopPoll();
    EXPECT_EQ(Dialog::DialogCount, 0);
    EXPECT_EQ(kavotest::ReadFileBytes(named), old);
    EXPECT_TRUE(Globals::Track->Modified);
    EXPECT_EQ(Globals::Track->TrackType, ettXM);
  }

  // "Convert to MOD": converted, then asked whether the MOD goes over the XM file.
  CtrlS();
  program.Key(CPAL::ksRight);
  program.Key(CPAL::ksReturn);
  ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
  EXPECT_EQ(Globals::Track->TrackType, ettMOD);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Top().DialogBox->Caption, "File already exists: tune.mod. Overwrite it?");
  EXPECT_EQ(Detail(), "It holds the song in XM format. Overwritten, it holds this song in MOD format.");
  EXPECT_EQ(Focused(), "Cancel");
  program.Key(CPAL::ksReturn);
  EXPECT_EQ(kavotest::ReadFileBytes(named), old);
  EXPECT_TRUE(Globals::Track->Modified);
  // A converted song has no file of its own: Ctrl+S asks for a name on the save page from now on.
  CtrlS();
  EXPECT_EQ(Globals::CurrentPage, pnSaveModule);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(kavotest::ReadFileBytes(named), old);
}

// Two programs with the same song: the other one saved it after this one loaded it. Ctrl+S asks
// first, Cancel focused, saying the file changed on disk; Return keeps the other program's save.
// So does a save from the save page, after its own two questions. "Overwrite" writes the song.
TEST_F(MainCoreRequestsTest, ASaveOverAFileChangedOnDiskSinceItWasLoadedAsksFirst) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(StartProgram());
  const fs::path song = CopyIn(Corpus("tracker", "bidi_sync.xm"));
  ASSERT_TRUE(LoadSong(song.string()));
  Globals::CurrentPage = pnPatternEditor;
  OneEdit();
  // The other program's save: a new file put in the old one's place, as every save of this program
  // makes it; then one written in place, of another length.
  const std::vector<uint8_t> theirs = kavotest::ReadFileBytes(Corpus("tracker-songs", "rhino sting.xm"));
  const std::vector<std::function<void()>> otherSaves = {
      [&] {
        kavotest::WriteFileBytes(data / "theirs.tmp", theirs);
        fs::rename(data / "theirs.tmp", song);
      },
      [&] { kavotest::WriteFileBytes(song, theirs); }};
  for (size_t i = 0; i < otherSaves.size(); ++i) {
    SCOPED_TRACE(i);
    if (i == 1) {
      // The song saved over the file first, so that the file is the song's own again.
      CtrlS();
      program.Key(CPAL::ksLeft), program.Key(CPAL::ksLeft), program.Key(CPAL::ksReturn);
      ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
      ASSERT_FALSE(Globals::Track->Modified);
      OneEdit();
    }
    otherSaves[i]();
    CtrlS();
    ASSERT_EQ(Dialog::DialogCount, 1) << "no question";
    EXPECT_EQ(Top().DialogBox->Caption, "File already exists: bidi_sync.xm. Overwrite it?");
    EXPECT_EQ(Detail().rfind("It changed on disk since the song was loaded or saved", 0), 0u) << Detail();
    EXPECT_EQ(Focused(), "Cancel");
    program.Key(CPAL::ksReturn);
    EXPECT_EQ(kavotest::ReadFileBytes(song), theirs);
    EXPECT_TRUE(Globals::Track->Modified);
  }

  // The save page: its two questions, then this one.
  ASSERT_TRUE(SaveThroughThePage(song.string()));
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Detail().rfind("It changed on disk since the song was loaded or saved", 0), 0u) << Detail();
  program.Key(CPAL::ksEscape);
  EXPECT_EQ(kavotest::ReadFileBytes(song), theirs);

  Globals::CurrentPage = pnPatternEditor;
  CtrlS();
  program.Key(CPAL::ksLeft), program.Key(CPAL::ksLeft), program.Key(CPAL::ksReturn);
  ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
  EXPECT_FALSE(Globals::Track->Modified);
  EXPECT_EQ(kavotest::ReadFileBytes(song), WrittenBy(*Globals::Track, &TEngineTrack::SpeichereXM));
}

// A song from a ZIP inside a ZIP is named after the outer archive with its own type's extension,
// Ctrl+S asks for a name on the save page (proposing that one), and a save into the outer archive,
// even after both of the save page's questions, is refused: the archive stays whole.
TEST_F(MainCoreRequestsTest, ASongFromAZIPInsideAZIPIsNeverSavedAsTheOuterArchive) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("zip");
  ASSERT_TRUE(StartProgram());
  const fs::path pack = data / "pack", outer = data / "outer.zip";
  fs::create_directory(pack);
  fs::copy_file(Corpus("tracker", "bidi_sync.xm"), pack / "a.xm");
  kavotest::WriteFileText(pack / "notes.txt", "The outer archive's own text.\n");
  ASSERT_EQ(kavotest::RunCommand("cd '" + pack.string() + "' && zip -q inner.zip a.xm && zip -q '" + outer.string() +
                                 "' inner.zip notes.txt"),
            0);
  const std::vector<uint8_t> whole = kavotest::ReadFileBytes(outer);
  ASSERT_TRUE(LoadSong(outer.string()));
  ASSERT_EQ(Globals::Track->TrackType, ettXM);
  EXPECT_EQ(Globals::SongFile.TrackFileName, (data / "outer.xm").string());
  Globals::CurrentPage = pnPatternEditor;
  OneEdit();
  CtrlS();
  EXPECT_EQ(Globals::CurrentPage, pnSaveModule);
  EXPECT_EQ(PageLoadSaveModule::PageLoadSaveModuleFileNameEdit->Text, "outer.xm");

  ASSERT_TRUE(SaveThroughThePage(outer.string()));
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "Could not save the song into outer.zip: it came from an archive inside that archive, where "
                            "a save cannot put it back. The archive stays as it is: save the song under another name."});
  EXPECT_EQ(kavotest::ReadFileBytes(outer), whole);
  EXPECT_TRUE(Globals::Track->Modified);
  EXPECT_EQ(Globals::CurrentPage, pnSaveModule);

  // The name proposed: a file of its own beside the archive.
  CloseDialogs();
  PageLoadSaveModule::PageLoadSaveModuleDoLoadSave((data / "outer.xm").string());
  ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
  EXPECT_TRUE(Messages().empty()) << Messages().front();
  EXPECT_FALSE(Globals::Track->Modified);
  EXPECT_EQ(kavotest::ReadFileBytes(outer), whole);
  EXPECT_EQ(kavotest::ReadFileBytes(data / "outer.xm"), WrittenBy(*Globals::Track, &TEngineTrack::SpeichereXM));
}

// An XM whose 20 MB sample is longer than the reader keeps loads cut, and says so once; Ctrl+S then
// asks for a name on the save page instead of writing the cut song over the whole file.
TEST_F(MainCoreRequestsTest, ASongCutAtLoadIsSaidSoAndCtrlSAsksForAName) {
  ASSERT_TRUE(StartProgram());
  const fs::path song = data / "long.xm";
  kavotest::WriteFileBytes(song, kavoxm::XMWithSamples({{20000000, 0x00, 1, 1}}));
  const auto size = fs::file_size(song);
  ASSERT_TRUE(LoadSong(song.string()));
  EXPECT_EQ(Messages(), std::vector<std::string>{
                            "\"long.xm\" is not whole XM sample 1 cut to 16,000,000 bytes of its 20,000,000 bytes (the "
                            "longest sample this program loads). Ctrl+S asks for a name, so that the file keeps what "
                            "was cut."});
  ASSERT_EQ(Globals::Track->TrackType, ettXM);
  EXPECT_FALSE(Globals::SongFile.OwnFile);
  CloseDialogs();
  Globals::CurrentPage = pnPatternEditor;
  Globals::Track->Modified = true;
  program.Key('s', CPAL::kmLeftCtrl);
  ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
  EXPECT_EQ(Globals::CurrentPage, pnSaveModule);
  EXPECT_TRUE(Globals::Track->Modified);
  EXPECT_EQ(fs::file_size(song), size);

  // The name kept on the save page, Return, both overwrite questions answered OK: the question
  // that says what the file would lose comes after them, Cancel focused.
  EXPECT_EQ(PageLoadSaveModule::PageLoadSaveModuleFileNameEdit->Text, "long.xm");
  program.Key(CPAL::ksReturn);
  program.Key(CPAL::ksReturn);
  program.Key(CPAL::ksLeft);
  program.Key(CPAL::ksReturn);
  ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Top().DialogBox->Caption, "File already exists: long.xm. Overwrite it?");
  EXPECT_EQ(Detail(), "It holds more than the song: XM sample 1 cut to 16,000,000 bytes of its 20,000,000 bytes (the "
                      "longest sample this program loads). Saved over it, the file loses the rest. Overwritten, it "
                      "holds this song in XM format.");
  EXPECT_EQ(Focused(), "Cancel");
  program.Key(CPAL::ksReturn);
  EXPECT_EQ(fs::file_size(song), size);
  EXPECT_TRUE(Globals::Track->Modified);
}

// A name whose format the program cannot save, or could not open again once saved (the native
// song's ZIP-of-XML generation has a writer but no reader), is refused with the reason before
// anything is written; the song stays unsaved under the name it had.
TEST_F(MainCoreRequestsTest, ANameOfAFormatThatCannotBeSavedOrOpenedAgainIsRefused) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(StartProgram());
  const fs::path loaded = CopyIn(Corpus("tracker", "TEMPO.MTM"));
  ASSERT_TRUE(LoadSong(loaded.string()));
  ASSERT_EQ(Globals::Track->TrackType, ettQXT);
  const std::string name = Globals::SongFile.TrackFileName;

  const std::pair<const char*, const char*> cases[] = {
      {"n.qxtxml",
       "Save in QXTXML format is not possible! This program cannot open such a file again; .qxt is its own song "
       "format."},
      {"n.QXTXML.zip",
       "Save in QXTXML format is not possible! This program cannot open such a file again; .qxt is its own song "
       "format."},
      {"n.MT2", "Save in MT2 format is not possible! Songs are saved as MOD, S3M, XM, IT or QXT."},
      {"n.stm", "Save in STM format is not possible! Songs are saved as MOD, S3M, XM, IT or QXT."},
  };
  for (const auto& [file, says] : cases) {
    SCOPED_TRACE(file);
    CloseDialogs();
    Globals::Track->Modified = true;
    Globals::SongFile.OwnFile = false;
    ASSERT_TRUE(SaveSong((data / file).string()));
    EXPECT_EQ(Messages(), std::vector<std::string>{says});
    EXPECT_FALSE(fs::exists(data / file));
    EXPECT_EQ(Globals::SongFile.TrackFileName, name);
    EXPECT_TRUE(Globals::Track->Modified);
    EXPECT_FALSE(Globals::SongFile.OwnFile);
  }
}

TEST_F(MainCoreRequestsTest, AFailedSaveKeepsTheOldFileByteForByteAndTheSongUnsaved) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(StartProgram());
  const fs::path loaded = Corpus("tracker", "break_to_row.it");
  ASSERT_TRUE(LoadSong(loaded.string()));
  const std::vector<uint8_t> old = {'o', 'l', 'd', ' ', 'f', 'i', 'l', 'e'};

  struct TCase {
    const char* What;
    MainCore::TSongWriter Writer;
    const char* Message;
  };
  const TCase cases[] = {
      {"writer reports failure", [](TEngineTrack&, TKavoStream&) { return false; }, "FATAL ERROR: Exception at saving!"},
      {"writer throws", [](TEngineTrack&, TKavoStream&) -> bool { throw std::runtime_error("broken"); },
       "FATAL ERROR: Exception at saving!"},
      {"writer fills the stream, then fails",
       [](TEngineTrack& Song, TKavoStream& Stream) { return Song.SpeichereIT(Stream) && false; },
       "FATAL ERROR: Exception at saving!"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const fs::path target = data / "kept.it";
    kavotest::WriteFileBytes(target, old);
    CloseDialogs();
    Globals::Track->Modified = true;
    Globals::SongFile.OwnFile = false;
    Globals::SongFile.TrackFileName = loaded.string();
    MainCore::SaveWriterOverride = c.Writer;
    ASSERT_TRUE(SaveSong(target.string()));
    EXPECT_EQ(Messages(), std::vector<std::string>{c.Message});
    EXPECT_EQ(kavotest::ReadFileBytes(target), old);
    EXPECT_TRUE(Globals::Track->Modified);
    EXPECT_FALSE(Globals::SongFile.OwnFile);
    EXPECT_EQ(Globals::SongFile.TrackFileName, loaded.string());
    for (const fs::directory_entry& entry : fs::directory_iterator(data.Path()))
      EXPECT_NE(entry.path().filename().string().rfind("kept.it.", 0), 0u) << "left behind: " << entry.path();
  }
  MainCore::SaveWriterOverride = nullptr;

  // A folder that does not exist, and a folder in the file's place.
  fs::create_directory(data / "folder.it");
  for (const fs::path& target : {data / "no folder" / "song.it", data / "folder.it"}) {
    SCOPED_TRACE(target.string());
    CloseDialogs();
    ASSERT_TRUE(SaveSong(target.string()));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].rfind("Could not save " + target.filename().string() + ": ", 0), 0u) << Messages()[0];
    EXPECT_TRUE(Globals::Track->Modified);
    EXPECT_EQ(Globals::SongFile.TrackFileName, loaded.string());
  }

  // The disk refuses the bytes: the message names the file and the reason.
  kavotest::FullFileSystem full;
  KAVO_REQUIRE(full.Mounted(), full.Why());
  const fs::path target = full / "kept.it";
  kavotest::WriteFileBytes(target, old);
  ASSERT_TRUE(full.Fill());
  CloseDialogs();
  Globals::Track->Modified = true;
  ASSERT_TRUE(SaveSong(target.string()));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].rfind("Could not save kept.it: ", 0), 0u) << Messages()[0];
  EXPECT_EQ(kavotest::ReadFileBytes(target), old);
  EXPECT_TRUE(Globals::Track->Modified);
}

// A song file the user made read-only (mode 444 in a folder the program may write: the rename of
// a new file over it would go through) is not replaced by Ctrl+S nor by a save from the save page
// (F10), also when the program runs as root: the message says why, the file stays byte for byte and
// read-only, nothing is left beside it, and the song stays unsaved. The message for a name of 46
// characters wraps inside the window, where the screen shows it whole (read from its cells).
TEST_F(MainCoreRequestsTest, AReadOnlySongFileIsNotReplacedAndTheMessageShowsWhy) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(StartProgram());
  const fs::path song = data / "a-long-song-name-that-ran-past-both-edges-1.it";
  ASSERT_EQ(song.filename().string().size(), 46u);
  fs::copy_file(Corpus("tracker", "break_to_row.it"), song);
  ASSERT_TRUE(LoadSong(song.string()));
  ASSERT_TRUE(Globals::SongFile.OwnFile);
  const std::vector<uint8_t> old = kavotest::ReadFileBytes(song);
  ASSERT_EQ(::chmod(song.c_str(), 0444), 0);
  const std::string says = "Could not save " + song.filename().string() +
                           ": the file is read-only (allow writing to it with chmod u+w, or save under another name)";

  const auto expectKept = [&] {
    ASSERT_EQ(Messages(), std::vector<std::string>{says});
    EXPECT_EQ(kavotest::ReadFileBytes(song), old);
    struct stat st {};
    ASSERT_EQ(::stat(song.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    EXPECT_TRUE(Globals::Track->Modified);
    EXPECT_EQ(Globals::SongFile.TrackFileName, song.string());
    for (const fs::directory_entry& entry : fs::directory_iterator(data.Path()))
      EXPECT_EQ(entry.path().filename().string().find(".saving-"), std::string::npos) << entry.path();
  };

  Globals::Track->Modified = true;
  program.Key('s', CPAL::kmLeftCtrl);
  ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
  expectKept();

  // The message window and its rows as the screen shows them.
  TCellCapture cells(kavotest::ScreenPaletteColours(), 80, 50);
  cells.Attach(*Globals::SpriteAtlasBatch);
  Globals::DoRedraw = true;
  MainCore::Draw();
  cells.Detach();
  ASSERT_EQ(Dialog::DialogCount, 1);
  const Dialog::TDialog& dialog = Dialog::Dialogs[0];
  EXPECT_GE(dialog.X, 0);
  EXPECT_LE(dialog.X + dialog.Width, 80);
  std::string shown;
  const int32_t rows = 1 + int32_t(dialog.DialogBox->Detail.size());
  EXPECT_GE(rows, 2);
  for (int32_t row = dialog.Y + 2; row < dialog.Y + 2 + rows; ++row) {
    std::string text = cells.Text(dialog.X + 1, row, dialog.Width - 2);
    // Blank cells read as spaces or as nothing drawn.
    const std::string blank(" \0", 2);
    text.erase(0, text.find_first_not_of(blank));
    text.erase(text.find_last_not_of(blank) + 1);
    shown += (shown.empty() ? "" : " ") + text;
  }
  EXPECT_EQ(shown, says);
  const std::string path = kavotest::TestOutputPath("MainSaveReadOnlyDialog.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, {program.Shell.Presented, program.Shell.PresentedWidth,
                                            program.Shell.PresentedHeight}))
      << path;

  // The save page's way: the name chosen, both overwrite questions answered with OK.
  CloseDialogs();
  ASSERT_TRUE(SaveThroughThePage(song.string()));
  expectKept();
  ::chmod(song.c_str(), 0644);
}

// The song's file as every part of the program names it, after each step: a song loaded from an
// archive, a save that fails, a load that is refused, a save into another archive, a new song. The
// header, the save and export pages' proposals and the recovery file's info name one file (and the
// archive member a save puts the song back into); a failure changes none of them. The new song has
// no file and no member: saved into the first archive, it goes in beside the old song, which stays.
TEST_F(MainCoreRequestsTest, EveryPartNamesTheSongsFileAlikeAndOnlyASuccessChangesIt) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("zip");
  KAVO_REQUIRE_PROGRAM("unzip");
  ASSERT_TRUE(StartProgram());
  const fs::path pack = data / "pack", archive = ThreeMemberArchive();
  ASSERT_FALSE(archive.empty());
  const fs::path other = data / "other.xmz", junk = data / "junk.xm";
  kavotest::WriteFileText(junk, "no song at all\n");
  const std::string recoveryInfo = (program.Data / "recovery.info").string();

  struct TStep {
    const char* What;
    std::function<void()> Do;
    fs::path Name;         // the song's file afterwards; empty: none
    const char* Member;    // the member a save into the song's archive writes; empty: none
    const char* Exported;  // the export page's proposal
  };
  const std::vector<TStep> steps = {
      {"loaded from an archive", [&] { ASSERT_TRUE(LoadSong(archive.string())); }, archive, "a.xm", "pack.wav"},
      {"a save that fails", [&] { ASSERT_TRUE(SaveSong((data / "no folder" / "song.xm").string())); }, archive, "a.xm",
       "pack.wav"},
      {"a refused load", [&] { ASSERT_TRUE(LoadSong(junk.string())); }, archive, "a.xm", "pack.wav"},
      {"saved into another archive", [&] { ASSERT_TRUE(SaveSong(other.string())); }, other, "a.xm", "other.wav"},
      {"a new song",
       [&] {
         DialogNewSong::NewSongAskProc(1);
         ASSERT_TRUE(PollUntil([] { return !Globals::DoNewSong; }));
       },
       {}, "", "export.wav"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.What);
    step.Do();
    if (HasFatalFailure()) return;
    CloseDialogs();
    const std::string name = step.Name.filename().string();
    EXPECT_EQ(Globals::SongFile.TrackFileName, step.Name.string());
    EXPECT_EQ(Globals::SongFile.ZIPMember, step.Member);
    // The header.
    Globals::CurrentPage = pnEmpty;
    {
      TCellCapture cells(kavotest::ScreenPaletteColours(), 80, 50);
      cells.Attach(*Globals::SpriteAtlasBatch);
      Globals::DoRedraw = true;
      MainCore::Draw();
      cells.Detach();
      std::string shown = cells.Text(12, 4, 18);
      shown.erase(shown.find_last_not_of(std::string(" \0", 2)) + 1);
      EXPECT_EQ(shown, name);
    }
    // The save page's and the export page's proposals.
    Globals::CurrentPage = pnSaveModule;
    PageLoadSaveModule::ShowInitPageLoadSaveModule();
    EXPECT_EQ(PageLoadSaveModule::PageLoadSaveModuleFileNameEdit->Text, name);
    PageExportModule::EnterPageExportModule();
    EXPECT_EQ(PageExportModule::PageExportModuleFileNameEdit->Text, step.Exported);
    Globals::CurrentPage = pnEmpty;
    // The recovery file's info, written shortly after an edit.
    fs::remove(recoveryInfo);
    OneEdit();
    ASSERT_TRUE(PollUntil([&] { return fs::exists(recoveryInfo); }));
    const std::string info = kavotest::ReadFileText(recoveryInfo);
    EXPECT_EQ(info.substr(0, info.find('\n')), "file=" + step.Name.string());
    EXPECT_EQ(info.find("member=" + std::string(step.Member) + "\n") != std::string::npos, *step.Member != 0) << info;
  }

  // The new song saved into the first archive goes in as a member of its own.
  ASSERT_TRUE(SaveSong(archive.string()));
  ASSERT_EQ(Dialog::DialogCount, 1) << "no question";
  EXPECT_EQ(Top().DialogBox->Caption, "Add pack.qxt to pack.zip?");
  ASSERT_TRUE(ChooseFirst());
  ASSERT_TRUE(Messages().empty()) << Messages().front();
  std::string listing;
  ASSERT_EQ(kavotest::RunCommand("unzip -Z1 '" + archive.string() + "'", &listing), 0);
  EXPECT_EQ(listing, "a.xm\nb.s3m\nreadme.txt\npack.qxt\n");
  const fs::path out = data / "out";
  ASSERT_EQ(kavotest::RunCommand("unzip -q '" + archive.string() + "' a.xm -d '" + out.string() + "'"), 0);
  EXPECT_EQ(kavotest::ReadFileBytes(out / "a.xm"), kavotest::ReadFileBytes(pack / "a.xm"));
}

TEST_F(MainCoreRequestsTest, ClearingKeepsThePageAndPutsTheCursorOnTheFirstPlayablePattern) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(LoadSong(Corpus("tracker-songs", "Fight2.it").string()));
  const int32_t samples = SampleCount(*Globals::Track);
  ASSERT_GT(samples, 0);
  Globals::CurrentPage = pnSampleList;
  Globals::EditorPosition = {7, 12, 3, 9, 4};
  Globals::PlaybackMarkActive = true;
  Globals::Track->Modified = true;
  DialogNewSong::ClearSamples = false;
  DialogNewSong::NewSongAskProc(0);
  EXPECT_FALSE(Globals::DoNewSong);
  DialogNewSong::NewSongAskProc(1);
  ASSERT_TRUE(Globals::DoNewSong);
  ASSERT_TRUE(PollUntil([] { return !Globals::DoNewSong; }));
  DialogNewSong::ClearSamples = true;

  EXPECT_EQ(Globals::CurrentPage, pnSampleList);
  EXPECT_EQ(Globals::Track->TrackType, ettQXT);
  EXPECT_FALSE(Globals::Track->Modified);
  EXPECT_FALSE(Globals::Track->Playing);
  EXPECT_EQ(SampleCount(*Globals::Track), samples);
  // The new song has no file.
  EXPECT_EQ(Globals::SongFile.TrackFileName, "");
  EXPECT_EQ(Globals::SongFile.Path, "");
  // A cleared order list starts with pattern 0.
  EXPECT_EQ(Globals::Track->PatternOrder.HolePatternOrderWert(0), 0);
  EXPECT_EQ(Globals::EditorPosition, (TEditorPosition{0, 0, 0, 1, 4}));
  EXPECT_FALSE(Globals::PlaybackMarkActive);
  EXPECT_TRUE(Messages().empty());
}

}  // namespace

// The graph a user builds on the routing page: the master output through "Amplifer" (an internal
// effect) and the test plug-in External to the final output, each plug-in's first setting changed.
void AddEffectChain(const std::string& External) {
  Globals::ChangeSong([&External](TEngineTrack& Song) {
    TEngineModularManager& graph = *Song.ModularManager;
    auto* amplifer = new TEngineModularInternalEffectOperator(&Song);
    graph.Add(amplifer);
    ASSERT_TRUE(amplifer->Plugin->InitInternal(QXPAmplifer::QXPCreateInstance));
    auto* plugin = new TEngineModularEffectOperator(&Song);
    graph.Add(plugin);
    {
      kavotest::LeakCheckPause pause;
      ASSERT_TRUE(plugin->Plugin->Init(External)) << External << ": " << plugin->Plugin->OpenFailure;
    }
    graph.RemoveConnection(graph.Master);
    ASSERT_TRUE(graph.Master->AddConnection(amplifer));
    ASSERT_TRUE(amplifer->AddConnection(plugin));
    ASSERT_TRUE(plugin->AddConnection(graph.FinalOut));
    amplifer->Plugin->SetParameter(0, 0.25f);
    plugin->Plugin->SetParameter(0, 0.75f);
  });
}

// The song's graph in words: each operator's kind, a plug-in's label and first setting.
std::vector<std::string> GraphOf(TEngineTrack& Song) {
  std::vector<std::string> graph;
  for (int32_t i = 0; i < Song.ModularManager->Count(); ++i) {
    TEngineModularOperator* op = Song.ModularManager->GetItem(i);
    std::string text = std::to_string(int(op->Kind()));
    if (auto* plugin = AsPlugin(op); plugin != nullptr && plugin->Plugin && plugin->Plugin->Active)
      text += " " + plugin->PluginLabel() + " " + std::to_string(plugin->Plugin->GetParameter(0));
    else if (plugin != nullptr)
      text += " " + TEngineModularManager::MissingPluginOf(*plugin).Report();
    graph.push_back(text);
  }
  return graph;
}

// An S3M and a MOD, whose files hold no routing graph, with an internal effect and an external
// plug-in in the graph: their recovery file is the native one and holds the graph with the
// plug-ins' settings. Saved under their own names, the question names the plug-ins before anything
// is written; saved as the module all the same, the song keeps its graph, its plug-ins open with
// their settings; "Save as <name>.qxt" converts the song and writes all of it.
TEST_F(MainCoreRequestsTest, ASaveAsAModuleNamesThePluginsItsFileLosesAndTheSongKeepsThem) {
  KAVO_REQUIRE_CORPUS();
  // The plug-in folders, where a loaded song finds its plug-ins.
  std::ofstream(data / "config.ini") << "[directories]\nvst3=" << KAVO_TEST_VST3_DIR << "\nclap=" << KAVO_TEST_CLAP_DIR
                                      << "\n";
  ASSERT_TRUE(StartProgram());
  // The program's entry registers the hosts, which the window-less program leaves out.
  RegisterVST3PluginHost();
  RegisterCLAPPluginHost();
  struct TCase {
    const char* Song;
    std::string Plugin;
    const char* Format;
    TEngineTrackType Type;
  };
  const TCase cases[] = {{"inside_out.s3m", kavotest::TestCLAPPlugin("Kavo"), "S3M", ettS3M},
                         {"crystals.mod", kavotest::TestVST3Bundle("Kavo"), "MOD", ettMOD}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Song);
    const fs::path song = CopyIn(Corpus("tracker-songs", c.Song));
    const fs::path native = fs::path(song).replace_extension(".qxt");
    ASSERT_TRUE(LoadSong(song.string()));
    const std::vector<uint8_t> old = kavotest::ReadFileBytes(song);
    AddEffectChain(c.Plugin);
    const std::vector<std::string> graph = GraphOf(*Globals::Track);
    ASSERT_EQ(std::count_if(graph.begin(), graph.end(), [](const std::string& Op) { return Op.find(' ') != std::string::npos; }), 2)
        << "both plug-ins open";

    const fs::path recovery = program.Data / "recovery.qxt";
    EXPECT_EQ(MainCore::RecoveryFileName(), recovery.string());
    std::vector<std::string> kept;
    ASSERT_TRUE(PollUntil([&] {
      TEngineTrack recovered;
      kept = fs::exists(recovery) && recovered.LoadFromFile(recovery.string()) ? GraphOf(recovered) : std::vector<std::string>();
      return kept == graph;
    })) << "the recovery file holds " << testing::PrintToString(kept) << ", the song " << testing::PrintToString(graph);

    Globals::CurrentPage = pnPatternEditor;
    CtrlS();
    ASSERT_EQ(Dialog::DialogCount, 1) << "no question";
    EXPECT_EQ(Top().DialogBox->Caption, song.filename().string() + " cannot hold the song's routing graph.");
    std::string plugin;
    for (int32_t i = 0; i < Globals::Track->ModularManager->Count(); ++i)
      if (Globals::Track->ModularManager->GetItem(i)->Kind() == emkEffect)
        plugin = AsPlugin(Globals::Track->ModularManager->GetItem(i))->PluginLabel();
    EXPECT_EQ(Detail(), std::string(c.Format) + " files hold none: saved as " + c.Format +
                            ", the file loses the routing graph with its 2 plug-ins \"Amplifer\" and \"" + plugin +
                            "\"; the song here keeps them. Converted to QXT and saved as " +
                            native.filename().string() + ", the file holds all of the song.");
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"Save as " + native.filename().string(),
                                                   std::string("Save as ") + c.Format + " without them", "Cancel"}));
    EXPECT_EQ(Focused(), "Save as " + native.filename().string());
    EXPECT_EQ(kavotest::ReadFileBytes(song), old);
    program.Key(CPAL::ksRight);
    program.Key(CPAL::ksReturn);
    ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_FALSE(Globals::Track->Modified);
    EXPECT_EQ(Globals::Track->TrackType, c.Type);
    EXPECT_EQ(GraphOf(*Globals::Track), graph);
    TEngineTrack saved;
    ASSERT_TRUE(saved.LoadFromFile(song.string()));
    EXPECT_EQ(saved.TrackType, c.Type);
    EXPECT_NE(kavotest::ReadFileBytes(song), old);

    // The native format: the song converted, the file holding its graph.
    CtrlS();
    ASSERT_EQ(Dialog::DialogCount, 1) << "asked once only";
    program.Key(CPAL::ksReturn);
    ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
    // What the conversion changed is said, as on the conversion page.
    if (Dialog::DialogCount == 1 && Top().DialogBox->Caption.rfind("Converted, but not all of it", 0) == 0)
      program.Key(CPAL::ksReturn);
    ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
    ASSERT_EQ(Dialog::DialogCount, 0) << Top().DialogBox->Caption;
    EXPECT_EQ(Globals::Track->TrackType, ettQXT);
    EXPECT_EQ(Globals::SongFile.TrackFileName, native.string());
    EXPECT_FALSE(Globals::Track->Modified);
    TEngineTrack whole;
    ASSERT_TRUE(whole.LoadFromFile(native.string()));
    EXPECT_EQ(GraphOf(whole), graph);
  }
  for (const int32_t format : {ExternalFormatVST3, ExternalFormatCLAP}) RegisterExternalPluginHost(format, nullptr);
}

// A plug-in of the playing song whose output is not a number is named on the screen, once the
// main loop has seen the silenced block, until a key.
TEST_F(MainCoreRequestsTest, APluginWhoseOutputWasSilencedIsNamedOnTheScreen) {
  std::ofstream(data / "config.ini") << "[directories]\nvst2=" << kavotest::TestVST2PluginFolder() << "\n";
  ASSERT_TRUE(StartProgram());
  RegisterVST2PluginHost();  // the program's entry registers the hosts, which the window-less program leaves out
  ASSERT_NO_FATAL_FAILURE(kavotest::WriteSineSong(data / "nan.qxt", {kavotest::TestVST2Plugin("NaN")}));
  ASSERT_TRUE(LoadSong((data / "nan.qxt").string()));
  Globals::DoPlayPattern();
  const std::string report =
      "Plugin \"KavoNaN\" gave output that is not a number or far beyond full scale; it was replaced by silence";
  EXPECT_TRUE(PollUntil([] { return !Messages().empty(); }));
  EXPECT_EQ(Messages(), std::vector<std::string>{report});
  program.Key(CPAL::ksReturn);
  EXPECT_TRUE(Messages().empty());
  RegisterExternalPluginHost(ExternalFormatVST2, nullptr);
}

}  // namespace MainCoreRequestsTestUnit
