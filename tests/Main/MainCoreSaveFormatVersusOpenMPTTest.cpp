// kavo-test-link: libopenmpt
// F10 with the name of another format than the song's, typed as a user types it: the question
// names both formats and offers the song's own format under a fitting name (focused), the
// conversion, or nothing; "Convert to ..." converts, and the file then holds the format its name
// asks for, as libopenmpt reads it. Cancel writes nothing; a name of a format the program does not
// write is refused with the reason.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Internal/Toolkit/Dialog.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Main/MainCore.h"
#include "ProgramHarness.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "SongRoundTrip.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace mainCoreSaveFormatVersusOpenMPTTestUnit {

namespace {

namespace fs = std::filesystem;

class MainCoreSaveFormatTest : public kavotest::ProgramHarness {
protected:
  // F10, the name typed over the one the page offers, Return.
  void SaveAs(const std::string& Name) {
    program.Key(CPAL::ksF1 + 9);
    ASSERT_EQ(Globals::CurrentPage, pnSaveModule);
    program.Key('y', CPAL::kmLeftCtrl);  // the name edit's clear key
    program.Type(Name);
    program.Key(CPAL::ksReturn);
  }
  static std::string Question() {
    return Dialog::DialogCount > 0 ? Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].DialogBox->Caption : "";
  }
  // What libopenmpt names the file's format ("type"); empty when it does not read the file.
  static std::string OpenMPTType(const fs::path& File) {
    const kavotest::TOpenMPTModule module = kavotest::OpenWithOpenMPT(kavotest::ReadFileBytes(File));
    return module ? kavotest::OpenMPTMetadata(module.get(), "type") : "";
  }
};

// The question before a save into Name, which names the format Named, of a song in format Own.
std::string ConvertQuestion(const std::string& Name, const std::string& Named, const std::string& Own) {
  return Name + " names the " + Named + " format, the song is " + Own + ".";
}

TEST_F(MainCoreSaveFormatTest, F10WritesTheFormatTheNameAsksForAfterTheConversionQuestion) {
  KAVO_REQUIRE_CORPUS();
  const fs::path song = data / "rhino.xm";
  fs::copy_file(kavotest::CorpusDir() / "tracker-songs" / "rhino sting.xm", song);
  ASSERT_TRUE(program.StartWithSong(song.string()));
  ASSERT_EQ(Globals::Track->TrackType, ettXM);

  const struct {
    const char* Name;
    TEngineTrackType Type;
    const char* Named;  // the format the name names
    const char* Own;    // the song's format before
    const char* Fitting;
    const char* OpenMPT;
  } cases[] = {{"tune.it", ettIT, "IT", "XM", "tune.xm", "it"},
               {"tune.xm", ettXM, "XM", "IT", "tune.it", "xm"},
               {"tune.s3m", ettS3M, "S3M", "XM", "tune.xm", "s3m"},
               {"tune.mod", ettMOD, "MOD", "S3M", "tune.s3m", "mod"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SaveAs(c.Name);
    EXPECT_EQ(Question(), ConvertQuestion(c.Name, c.Named, c.Own));
    EXPECT_EQ(Buttons(), (std::vector<std::string>{std::string("Save as ") + c.Fitting,
                                                   std::string("Convert to ") + c.Named, "Cancel"}));
    EXPECT_EQ(Focused(), std::string("Save as ") + c.Fitting) << "the song's own format is the default";
    EXPECT_FALSE(fs::exists(data / c.Name)) << "nothing is written before the answer";
    EXPECT_EQ(Globals::CurrentPage, pnSaveModule) << "the page stays behind the question";
    if (c.Type == ettIT) Picture("MainSaveModuleConvertQuestion.png");
    program.Key(CPAL::ksRight);
    program.Key(CPAL::ksReturn);  // Convert to ...
    ASSERT_TRUE(PollUntil([&] { return !Globals::DoSaveTrack && fs::exists(data / c.Name); }));
    EXPECT_EQ(Globals::Track->TrackType, c.Type);
    EXPECT_EQ(OpenMPTType(data / c.Name), c.OpenMPT);
    EXPECT_EQ(Globals::SongFile.TrackFileName, (data / c.Name).string());
    EXPECT_FALSE(Globals::Track->Modified);
    EXPECT_TRUE(Globals::SongFile.OwnFile) << "Ctrl+S writes the file again";
    EXPECT_EQ(Globals::CurrentPage, pnEmpty);
    // A conversion that could not keep everything says what; OK closes the notice.
    if (Dialog::DialogCount == 1) {
      EXPECT_EQ(Question().rfind("Converted, but not all of it: ", 0), 0u) << Question();
      program.Key(CPAL::ksReturn);
    }
    EXPECT_EQ(Dialog::DialogCount, 0);
  }

  // The song's own format: no question.
  SaveAs("again.mod");
  ASSERT_TRUE(PollUntil([&] { return !Globals::DoSaveTrack && fs::exists(data / "again.mod"); }));
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(OpenMPTType(data / "again.mod"), "mod");

  // Cancel (Escape): nothing is written, the song stays as it was, and the flash says so.
  SaveAs("kept.it");
  ASSERT_EQ(Question(), ConvertQuestion("kept.it", "IT", "MOD"));
  program.Key(CPAL::ksEscape);
  EXPECT_FALSE(fs::exists(data / "kept.it"));
  EXPECT_EQ(Globals::Track->TrackType, ettMOD);
  EXPECT_EQ(Globals::SongFile.TrackFileName, (data / "again.mod").string());
  EXPECT_EQ(Globals::FlashText, "Not saved: kept.it");

  // Formats the program reads but does not write: refused with the reason, the same on every
  // path (the formats it does write, or the page that writes the format).
  const std::pair<const char*, const char*> refused[] = {
      {"tune.669", "Save in 669 format is not possible! Songs are saved as MOD, S3M, XM, IT or QXT."},
      {"tune.stm", "Save in STM format is not possible! Songs are saved as MOD, S3M, XM, IT or QXT."},
      {"tune.hsq", "Save in HSQ format is not possible! Songs are saved as MOD, S3M, XM, IT or QXT."},
      {"tune.mid", "Save in MIDI format is not possible! The export page (Shift-F10) writes MIDI files."}};
  for (const auto& [name, why] : refused) {
    SCOPED_TRACE(name);
    CloseDialogs();
    SaveAs(name);
    ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
    EXPECT_EQ(Messages(), std::vector<std::string>{why});
    EXPECT_FALSE(fs::exists(data / name));
    EXPECT_EQ(Globals::Track->TrackType, ettMOD);
  }
}

}  // namespace

}  // namespace mainCoreSaveFormatVersusOpenMPTTestUnit
