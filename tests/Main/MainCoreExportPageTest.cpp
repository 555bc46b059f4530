// The export page in the window-less program: Shift+F10 shows it with a name taken from the song,
// Return in the name field opens the WAV options, Return there exports, and the new file appears
// in the page's list with its header description. The page is kept as a PNG.

#include <gtest/gtest.h>

#include <filesystem>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogWAVExportOptions.h"
#include "Pages/FileBrowser.h"
#include "Internal/State/GlobalFiles.h"
#include "Pages/PageExportModule.h"
#include "Engine/Formats/MIDI/EngineMIDIFile.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "ProgramHarness.h"
#include "Internal/Toolkit/ScreenCapture.h"

// Own scope: the test executables compile their files in batches.
namespace MainCoreExportPageTestUnit {

namespace {

namespace fs = std::filesystem;
namespace Options = DialogWAVExportOptions;
using namespace PageExportModule;

class MainCoreExportPageTest : public kavotest::ProgramHarness {
protected:
  // The key layer keeps the modifier state from the modifier keys themselves.
  void Press(uint32_t Sym, bool Shift = false) {
    if (Shift) shell.PushKey({CPAL::ksLeftShift, 0, 0, 0, true, false});
    shell.PushKey({Sym, 0, 0, 0, true, false});
    shell.PushKey({Sym | CPAL::KeyUpFlag, 0, 0, 0, false, false});
    if (Shift) shell.PushKey({CPAL::ksLeftShift | CPAL::KeyUpFlag, 0, 0, 0, false, false});
    int32_t passes = 0;  // the next pass delivers the script
    ASSERT_TRUE(PollUntil([&passes] { return ++passes >= 3; }));
  }
};

TEST_F(MainCoreExportPageTest, ShiftF10ThenReturnTwiceWritesTheWAVAndListsIt) {
  KAVO_REQUIRE_CORPUS();
  KAVO_REQUIRE_PROGRAM("soxi");
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(LoadSong((kavotest::CorpusDir() / "tracker" / "break_to_row.it").string()));
  Options::WAVExportFrequency = 8000;
  Options::WAVExportChannels = 1;
  Options::WAVExportBits = 16;
  Options::WAVExportFloatingPoint = false;
  Options::WAVExportMode = 0;
  Globals::ExportFormat = 0;

  Press(CPAL::ksF1 + 9, true);
  ASSERT_EQ(Globals::CurrentPage, pnExportModule);
  EXPECT_EQ(PageExportModuleFileNameEdit->Text, "break_to_row.wav");
  EXPECT_EQ(PageExportModuleFilterEdit->Text, "*.WAV");
  EXPECT_TRUE(PageExportModuleFileNameEdit->Focused());

  // Into a fresh folder through the directory field.
  const fs::path out = data.Path() / "exports";
  fs::create_directories(out);
  PageExportModuleDirectoryEdit->Text = out.string();
  PageExportModuleDirectoryEdit->OnEnter(PageExportModuleDirectoryEdit);
  ASSERT_EQ(Browser()->Directory, Globals::CorrectFilePath(out.string()));

  Press(CPAL::ksReturn);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Globals::ToExport, (out / "break_to_row.wav").string());
  Press(CPAL::ksReturn);  // OK has the focus
  ASSERT_TRUE(PollUntil([] { return !Globals::DoExportTrack && !Options::ProgressOpen; }));
  EXPECT_TRUE(Messages().empty()) << Messages().front();

  const fs::path file = out / "break_to_row.wav";
  std::string rate, channels, bits;
  ASSERT_EQ(kavotest::RunCommand("soxi -r '" + file.string() + "'", &rate), 0);
  ASSERT_EQ(kavotest::RunCommand("soxi -c '" + file.string() + "'", &channels), 0);
  ASSERT_EQ(kavotest::RunCommand("soxi -b '" + file.string() + "'", &bits), 0);
  EXPECT_EQ(rate, "8000\n");
  EXPECT_EQ(channels, "1\n");
  EXPECT_EQ(bits, "16\n");

  // The page read its folder again; the check thread describes the new file.
  ASSERT_EQ(PageExportModuleFileListBox->Items, std::vector<std::string>{"break_to_row.wav"});
  ASSERT_TRUE(PollUntil([] {
    FileBrowser::TFileBrowser& b = *Browser();
    b.Enter();
    const bool described = !b.Entries.empty() && b.Entries[0].Title == "16 bit mono 8000 Hz";
    b.Leave();
    Globals::DoRedraw = true;
    return described;
  }));
  ASSERT_TRUE(PollUntil([] { return Globals::Frames > 3; }));
  const std::string path = kavotest::TestOutputPath("MainExportPage.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight})) << path;
}

// The export page never proposes the song's own file: a MIDI song (converted at load and named
// .qxt) exported as MIDI, and an AdLib RAW capture exported as RAW, get the name with "-export",
// when the page opens and when the format is switched to theirs. The own name typed is refused at
// once, with the reason, before the options and the overwrite questions; the file stays byte for
// byte.
TEST_F(MainCoreExportPageTest, TheMIDIAndRAWExportsNeverProposeTheSongsOwnFileAndRefuseItAtOnce) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(StartProgram());
  struct TCase {
    const char* Song;  // in the corpus
    const char* CopiedAs;
    int32_t Format;
    const char* Proposed;
  };
  const TCase cases[] = {{"adlib/GRABBAG.MID", "grabbag.mid", 1, "grabbag-export.mid"},
                         {"adlib/crusader.raw", "crusader.raw", 2, "crusader-export.raw"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.CopiedAs);
    CloseDialogs();
    const fs::path song = data.Path() / c.CopiedAs;
    fs::copy_file(kavotest::CorpusDir() / c.Song, song);
    fs::permissions(song, fs::perms::owner_write, fs::perm_options::add);
    const std::vector<uint8_t> old = kavotest::ReadFileBytes(song);
    ASSERT_TRUE(LoadSong(song.string()));
    CloseDialogs();
    Globals::ExportFormat = c.Format;

    Press(CPAL::ksF1 + 9, true);
    ASSERT_EQ(Globals::CurrentPage, pnExportModule);
    ASSERT_EQ(Browser()->Directory, Globals::CorrectFilePath(data.Path().string()));
    EXPECT_EQ(PageExportModuleFileNameEdit->Text, c.Proposed);
    for (const int32_t format : {0, c.Format}) {
      PageExportModuleFormatTypeMultiToggle->Value = format;
      PageExportModuleFormatTypeMultiToggle->OnChange(PageExportModuleFormatTypeMultiToggle);
    }
    EXPECT_EQ(PageExportModuleFileNameEdit->Text, c.Proposed);

    PageExportModuleFileNameEdit->Text = c.CopiedAs;
    PageExportModuleFileNameEdit->TakeFocus();
    Press(CPAL::ksReturn);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Export failed: " + std::string(c.CopiedAs) +
                                                   ": it is the song's own file: choose another name"});
    EXPECT_EQ(Dialog::DialogCount, 1) << "no options, no overwrite question";
    EXPECT_TRUE(Globals::ToExport.empty());
    EXPECT_FALSE(Globals::DoExportTrack);
    EXPECT_EQ(kavotest::ReadFileBytes(song), old);
  }
  Globals::ExportFormat = 0;
}

// A MIDI file holds the notes of the instruments with a MIDI program. Where none that the song
// plays has one, the export says so, names them and writes nothing; where some have none, it says
// what the file will hold and names the others before the options: Cancel (focused) writes
// nothing, Export goes on to the options and a file with the notes of the others.
TEST_F(MainCoreExportPageTest, AMIDIExportOfInstrumentsWithoutProgramsSaysWhatTheFileHoldsFirst) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(LoadSong((kavotest::CorpusDir() / "tracker-songs" / "ZALZA - Tekilla groove.xm").string()));
  CloseDialogs();
  const TMIDIExportReach reach = MIDIExportReach(*Globals::Track);
  ASSERT_TRUE(reach.Written.empty());
  ASSERT_GE(reach.LeftOut.size(), 2u);
  Globals::ExportFormat = 1;
  Press(CPAL::ksF1 + 9, true);
  ASSERT_EQ(Globals::CurrentPage, pnExportModule);
  PageExportModuleDirectoryEdit->Text = data.Path().string();
  PageExportModuleDirectoryEdit->OnEnter(PageExportModuleDirectoryEdit);
  const fs::path file = data.Path() / "groove.mid";
  PageExportModuleDoSave(file.string());
  const std::vector<std::string> said = Messages();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].rfind("Not exported: the MIDI file would hold no notes. No instrument the song plays has a MIDI "
                          "program; set one on the instrument page (F4) for: 01 ",
                          0),
            0u)
      << said[0];
  EXPECT_TRUE(Globals::ToExport.empty());
  CloseDialogs();

  // The first instrument played gets a program: the others are named, Cancel writes nothing.
  const int32_t first = reach.LeftOut.front();
  Globals::Track->Instruments[size_t(first)]->MIDIProgram = 0;
  PageExportModuleDoSave(file.string());
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Top().DialogBox->Caption.rfind("The MIDI file holds the notes of 1 of the ", 0), 0u)
      << Top().DialogBox->Caption;
  EXPECT_EQ(Buttons(), (std::vector<std::string>{"Export", "Cancel"}));
  EXPECT_EQ(Focused(), "Cancel");
  Press(CPAL::ksReturn);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_TRUE(Globals::ToExport.empty());
  EXPECT_FALSE(fs::exists(file));

  PageExportModuleDoSave(file.string());
  Press(CPAL::ksLeft);
  Press(CPAL::ksReturn);  // Export
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Top().Kind, Dialog::dkCustom) << "the options";
  Press(CPAL::ksReturn);  // OK in the options
  ASSERT_TRUE(PollUntil([] { return !Globals::DoExportTrack && Dialog::DialogCount == 0; }));
  TEngineTrack back;
  ASSERT_TRUE(back.LoadFromFile(file.string()));
  int32_t notes = 0;
  for (const auto& pattern : back.Patterns)
    for (int32_t row = 0; pattern && row < pattern->Rows; ++row)
      for (int32_t channel = 0; channel < pattern->Channels; ++channel)
        notes += pattern->HoleNote(row, channel).Note >= 1 && pattern->HoleNote(row, channel).Note <= 120;
  EXPECT_GT(notes, 0) << "the notes of the instrument with a program";
  Globals::ExportFormat = 0;
}

TEST_F(MainCoreExportPageTest, ASongWhoseOrderListStartsWithTheEndHasNothingToExport) {
  ASSERT_TRUE(StartProgram());
  Globals::Track->PatternOrder.Entries.fill(PatternOrderEnd);
  Globals::SongFile.TrackFileName.clear();
  Globals::Track->Name = "  ";
  EnterPageExportModule();
  EXPECT_EQ(PageExportModuleFileNameEdit->Text, "export.wav");  // no file name, no title
  PageExportModuleDoSave("tune");
  EXPECT_TRUE(Globals::ToExport.empty());
  EXPECT_EQ(Messages(), std::vector<std::string>{"There is nothing to export!"});
}

}  // namespace

}  // namespace MainCoreExportPageTestUnit
