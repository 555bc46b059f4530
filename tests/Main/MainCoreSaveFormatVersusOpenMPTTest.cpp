// kavo-test-link: libopenmpt
// F10 with the name of another format than the song's, typed as a user types it: the conversion's
// own questions come first (one for a step up, a second for a step that may lose data), and the
// file then holds the format its name asks for, as libopenmpt reads it. No to a question writes
// nothing; a name of a format the program does not write is refused with the reason.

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

constexpr const char* ConvertQuestion = "Are you sure, you want to convert into the selected trackformat?";
constexpr const char* LossQuestion = "Warning: Some data may be lost! Continue?";

TEST_F(MainCoreSaveFormatTest, F10WritesTheFormatTheNameAsksForAfterTheConversionsQuestions) {
  KAVO_REQUIRE_CORPUS();
  const fs::path song = data / "rhino.xm";
  fs::copy_file(kavotest::CorpusDir() / "tracker-songs" / "rhino sting.xm", song);
  ASSERT_TRUE(program.StartWithSong(song.string()));
  ASSERT_EQ(Globals::Track->TrackType, ettXM);

  const struct {
    const char* Name;
    TEngineTrackType Type;
    bool Lossy;  // a step down asks a second time
    const char* OpenMPT;
  } cases[] = {{"tune.it", ettIT, false, "it"},
               {"tune.xm", ettXM, true, "xm"},
               {"tune.s3m", ettS3M, true, "s3m"},
               {"tune.mod", ettMOD, true, "mod"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SaveAs(c.Name);
    EXPECT_EQ(Question(), ConvertQuestion);
    EXPECT_FALSE(fs::exists(data / c.Name)) << "nothing is written before the answer";
    EXPECT_EQ(Globals::CurrentPage, pnSaveModule) << "the page stays behind the question";
    if (c.Type == ettIT) Picture("MainSaveModuleConvertQuestion.png");
    program.Key(CPAL::ksReturn);  // Yes
    if (c.Lossy) {
      EXPECT_EQ(Question(), LossQuestion);
      program.Key(CPAL::ksReturn);
    }
    ASSERT_TRUE(PollUntil([&] { return !Globals::DoSaveTrack && fs::exists(data / c.Name); }));
    EXPECT_EQ(Globals::Track->TrackType, c.Type);
    EXPECT_EQ(OpenMPTType(data / c.Name), c.OpenMPT);
    EXPECT_EQ(Globals::CurrentTrackFileName, (data / c.Name).string());
    EXPECT_FALSE(Globals::Track->Modified);
    EXPECT_TRUE(Globals::Track->OwnFile) << "Ctrl+S writes the file again";
    EXPECT_EQ(Globals::CurrentPage, pnEmpty);
    EXPECT_EQ(Dialog::DialogCount, 0);
  }

  // The song's own format: no question.
  SaveAs("again.mod");
  ASSERT_TRUE(PollUntil([&] { return !Globals::DoSaveTrack && fs::exists(data / "again.mod"); }));
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(OpenMPTType(data / "again.mod"), "mod");

  // No to the question: nothing is written, the song stays as it was, and the page says why.
  SaveAs("kept.it");
  ASSERT_EQ(Question(), ConvertQuestion);
  program.Key(CPAL::ksEscape);
  EXPECT_FALSE(fs::exists(data / "kept.it"));
  EXPECT_EQ(Globals::Track->TrackType, ettMOD);
  EXPECT_EQ(Globals::CurrentTrackFileName, (data / "again.mod").string());
  EXPECT_EQ(Globals::FlashText, "Not saved: kept.it names the IT format");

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
