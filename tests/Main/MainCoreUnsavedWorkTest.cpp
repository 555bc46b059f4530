// Unsaved work is said where there is some, and only there, as a user meets it through the keys:
// Ctrl+Q and the window's close button ask "Exit KavoTracker?" and, with unsaved changes, say so
// and offer Save / Discard / Cancel; Ctrl+N says so over its Keep and Clear choices, and its OK
// asks "Current module not saved" with the same three; F9's Return on a listed song asks so with
// them over unsaved changes, "This operation will overwrite current module data" for a loaded song
// without them, and nothing for a fresh song.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogNewSong.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"
#include "Main/MainCore.h"
#include "Pages/PageLoadSaveModule.h"
#include "Pages/PageVariables.h"
#include "ProgramHarness.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace mainCoreUnsavedWorkTestUnit {

namespace {

namespace fs = std::filesystem;

class MainCoreUnsavedWorkTest : public kavotest::ProgramHarness {
protected:
  void SetUp() override {
    ProgramHarness::SetUp();
    Globals::SongFile.TrackFileName.clear();  // a fresh start's, whatever an earlier test loaded
    ASSERT_TRUE(StartProgram());
  }
  // An edit through the keys: Alt+F1 mutes channel 1.
  void Edit() {
    program.Key(CPAL::ksF1, CPAL::kmLeftAlt);
    ASSERT_TRUE(Globals::Track->Modified);
  }
  void CtrlQ() { program.Key('q', CPAL::kmLeftCtrl); }
  // A native song file of the fresh song, not loaded.
  fs::path SongFile(const std::string& Name) {
    const fs::path file = folder / Name;
    TEngineTrack song;
    song.New(ettQXT);
    EXPECT_TRUE(SaveFileReplacing(file.string(), [&](TKavoStream& s) { return song.SpeichereOldQXT(s); }));
    return file;
  }
  // A save writes a new file and renames it over the old one: a file saved is another file.
  static ino_t InodeOf(const fs::path& File) {
    struct stat status {};
    return ::stat(File.c_str(), &status) == 0 ? status.st_ino : 0;
  }
  void SavePicture(const std::string& Name) {
    Globals::DoRedraw = true;
    MainCore::MainLoopPoll();
    const std::string path = kavotest::TestOutputPath(Name);
    EXPECT_TRUE(ScreenCapture::SavePNG(path, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight})) << path;
  }

  kavotest::TempDir folder;
};

TEST_F(MainCoreUnsavedWorkTest, CtrlQAndTheCloseButtonOfferToSaveOnlyWhereChangesAreUnsaved) {
  // Nothing unsaved: the plain question.
  CtrlQ();
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Top().Kind, Dialog::dkOKCancel);
  EXPECT_EQ(Top().DialogBox->Caption, "Exit KavoTracker?");
  EXPECT_TRUE(Top().DialogBox->Detail.empty());
  program.Key(CPAL::ksEscape);

  // An edit: the question says so and offers to save, Save focused. Escape and Cancel go back.
  Edit();
  for (const bool closeButton : {false, true}) {
    SCOPED_TRACE(closeButton ? "close button" : "Ctrl+Q");
    if (closeButton) {
      shell.PushCloseRequest();
      MainCore::MainLoopPoll();
    } else {
      CtrlQ();
    }
    ASSERT_EQ(Dialog::DialogCount, 1);
    EXPECT_EQ(Top().DialogBox->Caption, "Exit KavoTracker?");
    EXPECT_EQ(Top().DialogBox->Detail, std::vector<std::string>{"The song has unsaved changes."});
    EXPECT_EQ(Buttons(), (std::vector<std::string>{"Save", "Discard", "Cancel"}));
    EXPECT_EQ(Focused(), "Save");
    if (closeButton) {
      program.Key(CPAL::ksEscape);
    } else {
      SavePicture("MainUnsavedQuitQuestion.png");
      program.Key(CPAL::ksRight), program.Key(CPAL::ksRight), program.Key(CPAL::ksReturn);
    }
    EXPECT_EQ(Dialog::DialogCount, 0);
    EXPECT_FALSE(Globals::TerminateTracker || Globals::DoTerminateTracker);
    EXPECT_TRUE(Globals::Track->Modified);
  }

  // Saved: the plain question again.
  const fs::path file = folder / "song.qxt";
  ASSERT_TRUE(SaveSong(file.string()));
  EXPECT_FALSE(Globals::Track->Modified);
  CtrlQ();
  EXPECT_EQ(Top().Kind, Dialog::dkOKCancel);
  program.Key(CPAL::ksEscape);

  // Save on a song with its own file: saved there, then the program ends.
  Edit();
  const ino_t before = InodeOf(file);
  CtrlQ();
  program.Key(CPAL::ksReturn);
  ASSERT_TRUE(PollUntil([] { return Globals::TerminateTracker || Globals::DoTerminateTracker; }));
  EXPECT_FALSE(Globals::Track->Modified);
  EXPECT_NE(InodeOf(file), before) << "not saved";
}

TEST_F(MainCoreUnsavedWorkTest, DiscardEndsTheProgramAndKeepsNoRecoveryFile) {
  Edit();
  ASSERT_TRUE(PollUntil([&] { return fs::exists(data / "recovery.qxt"); })) << "the edit was not kept";
  CtrlQ();
  program.Key(CPAL::ksRight);
  program.Key(CPAL::ksReturn);
  EXPECT_TRUE(Globals::TerminateTracker || Globals::DoTerminateTracker);
  program.Finish();
  EXPECT_FALSE(fs::exists(data / "recovery.qxt"));
}

TEST_F(MainCoreUnsavedWorkTest, CtrlNSaysSoOverItsChoicesOnlyWhereChangesAreUnsaved) {
  program.Key('n', CPAL::kmLeftCtrl);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(DialogNewSong::UnsavedText, nullptr);
  program.Key(CPAL::ksEscape);

  Edit();
  program.Key('n', CPAL::kmLeftCtrl);
  ASSERT_EQ(Dialog::DialogCount, 1);
  ASSERT_NE(DialogNewSong::UnsavedText, nullptr);
  EXPECT_EQ(DialogNewSong::UnsavedText->Caption, "The song has unsaved changes.");
  // Above the first row of choices, centred in the dialog.
  EXPECT_LT(DialogNewSong::UnsavedText->Y, DialogNewSong::KeepToggleButtons[0]->Y);
  const Dialog::TDialog& dialog = Top();
  const int32_t left = DialogNewSong::UnsavedText->X - dialog.X;
  const int32_t right = dialog.X + dialog.Width - (DialogNewSong::UnsavedText->X + DialogNewSong::UnsavedText->Width);
  EXPECT_LE(std::abs(left - right), 1);
  SavePicture("MainUnsavedNewSong.png");
  program.Key(CPAL::ksEscape);
}

// Ctrl+N and F9's Return on a listed song ask over unsaved changes as Ctrl+Q does, in one question:
// Save (focused) saves the song, then clears it or loads the other song; Discard goes ahead
// without saving; Cancel leaves all as it was. Ctrl+N's own dialog is that question (its choices
// of what to clear above Save, Discard and Cancel). A song without a file of its own goes to the
// save page first, says what follows, and the step follows the save made there.
TEST_F(MainCoreUnsavedWorkTest, CtrlNAndF9OfferSaveDiscardAndCancelOverUnsavedChanges) {
  const fs::path own = SongFile("own.qxt"), other = SongFile("other.qxt");
  PageLoadSaveModule::SetPageLoadSaveModuleDirectory(folder.Path().string() + "/");
  PageLoadSaveModule::RefillPageLoadSaveModule(true);
  struct TStep {
    const char* Name;
    std::function<void()> Ask;        // up to the question
    const char* Caption;              // the question's; empty: the new-song dialog's
    std::function<bool()> TookPlace;  // the step was taken
    const char* SaveFirst;            // what the save page's flash says
  };
  const TStep steps[] = {
      {"Ctrl+N", [&] { program.Key('n', CPAL::kmLeftCtrl); }, "",
       [] { return Globals::SongFile.TrackFileName.empty(); }, "Save the song, then start the new one"},
      // The files are listed by name: "other.qxt" first.
      {"F9", [&] { program.Key(CPAL::ksF1 + 8), program.Key(CPAL::ksHome), program.Key(CPAL::ksReturn); },
       "Current module not saved. Proceed?", [&] { return Globals::SongFile.TrackFileName == other.string(); },
       "Save the song, then load other.qxt"},
  };
  const auto settle = [&] {
    ASSERT_TRUE(PollUntil([] { return !Globals::DoLoadTrack && !Globals::DoSaveTrack && !Globals::DoNewSong; }));
    MainCore::MainLoopPoll();
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    for (const char* answer : {"Cancel", "Discard", "Save"}) {
      SCOPED_TRACE(answer);
      ASSERT_TRUE(LoadSong(own.string()));
      ASSERT_EQ(Globals::SongFile.TrackFileName, own.string());
      Edit();
      const ino_t before = InodeOf(own);
      step.Ask();
      ASSERT_EQ(Dialog::DialogCount, 1) << "one question";
      EXPECT_EQ(Top().DialogBox->Caption, step.Caption);
      EXPECT_EQ(Buttons(), (std::vector<std::string>{"Save", "Discard", "Cancel"}));
      EXPECT_EQ(Focused(), "Save");
      const std::string chosen = answer;
      const int rights = chosen == "Save" ? 0 : chosen == "Discard" ? 1 : 2;
      // The new-song dialog's buttons are the last of its controls: Right moves along them.
      for (int i = 0; i < rights; ++i) program.Key(CPAL::ksRight);
      ASSERT_EQ(Focused(), chosen);
      program.Key(CPAL::ksReturn);
      settle();
      EXPECT_EQ(Dialog::DialogCount, 0);
      const bool saved = InodeOf(own) != before;
      if (chosen == "Cancel") {
        EXPECT_FALSE(step.TookPlace());
        EXPECT_EQ(Globals::SongFile.TrackFileName, own.string());
        EXPECT_TRUE(Globals::Track->Modified);
        EXPECT_FALSE(saved);
      } else {
        EXPECT_TRUE(step.TookPlace());
        EXPECT_FALSE(Globals::Track->Modified);
        EXPECT_EQ(saved, chosen == "Save");
      }
    }
    // A song without a file of its own: Save goes to the save page and says what follows; the
    // name there, Return, the two overwrite questions answered OK: saved, then the step.
    ASSERT_TRUE(LoadSong(own.string()));
    Globals::SongFile.OwnFile = false;
    Edit();
    const ino_t before = InodeOf(own);
    step.Ask();
    program.Key(CPAL::ksReturn);
    EXPECT_EQ(Globals::CurrentPage, pnSaveModule);
    EXPECT_EQ(Globals::FlashText, step.SaveFirst);
    EXPECT_FALSE(Globals::DoSaveTrack || Globals::DoNewSong || Globals::DoLoadTrack);
    EXPECT_TRUE(Globals::Track->Modified);
    EXPECT_FALSE(step.TookPlace());
    ASSERT_EQ(PageLoadSaveModule::PageLoadSaveModuleFileNameEdit->Text, "own.qxt");
    program.Key(CPAL::ksReturn);
    ASSERT_EQ(Top().DialogBox->Caption, "File already exists. Do you want to overwrite the existing file?");
    program.Key(CPAL::ksReturn);
    program.Key(CPAL::ksLeft);
    program.Key(CPAL::ksReturn);
    settle();
    EXPECT_EQ(Dialog::DialogCount, 0);
    EXPECT_NE(InodeOf(own), before) << "not saved";
    EXPECT_TRUE(step.TookPlace());
    EXPECT_FALSE(Globals::Track->Modified);
  }
}

// Save in the question for a song that never had a file: the save page, a new name typed there,
// Return: the song is saved under it, then the new song starts, the other song loads, or the
// program ends. The save page left without saving drops the step: a later save does not take it.
TEST_F(MainCoreUnsavedWorkTest, SaveInTheQuestionForASongWithoutAFileSavesThenTakesTheStep) {
  const fs::path other = SongFile("other.qxt");
  PageLoadSaveModule::SetPageLoadSaveModuleDirectory(folder.Path().string() + "/");
  PageLoadSaveModule::RefillPageLoadSaveModule(true);
  struct TStep {
    const char* Name;
    std::function<void()> AskAndSave;  // up to the question, and Save chosen
    std::function<bool()> TookPlace;
    const char* Saved;  // the name typed on the save page
  };
  const TStep steps[] = {
      {"Ctrl+N", [&] { program.Key('n', CPAL::kmLeftCtrl), program.Key(CPAL::ksReturn); },
       [] { return Globals::SongFile.TrackFileName.empty() && !Globals::Track->Modified; }, "then-new.qxt"},
      // The files are listed by name: "other.qxt" first, before the ones saved here.
      {"F9",
       [&] {
         program.Key(CPAL::ksF1 + 8), program.Key(CPAL::ksHome), program.Key(CPAL::ksReturn);
         program.Key(CPAL::ksReturn);
       },
       [&] { return Globals::SongFile.TrackFileName == other.string() && !Globals::Track->Modified; }, "then-load.qxt"},
      {"Ctrl+Q", [&] { CtrlQ(), program.Key(CPAL::ksReturn); },
       [] { return Globals::TerminateTracker || Globals::DoTerminateTracker; }, "then-quit.qxt"},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    if (std::string(step.Name) == "Ctrl+Q") {
      // Save on the question, then the save page left: the step is dropped, and a later save of
      // the song takes no step.
      Edit();
      program.Key('n', CPAL::kmLeftCtrl), program.Key(CPAL::ksReturn);
      ASSERT_EQ(Globals::CurrentPage, pnSaveModule);
      program.Key(CPAL::ksF1 + 1);  // F2
      MainCore::MainLoopPoll();
      ASSERT_TRUE(SaveSong((folder / "later.qxt").string()));
      MainCore::MainLoopPoll();
      EXPECT_FALSE(Globals::DoNewSong);
      EXPECT_EQ(Globals::SongFile.TrackFileName, (folder / "later.qxt").string());
      Globals::SongFile.TrackFileName.clear();
      Globals::SongFile.OwnFile = false;
    }
    ASSERT_TRUE(Globals::SongFile.TrackFileName.empty());
    Edit();
    const fs::path saved = folder / step.Saved;
    step.AskAndSave();
    ASSERT_EQ(Globals::CurrentPage, pnSaveModule);
    ASSERT_EQ(Dialog::DialogCount, 0);
    EXPECT_FALSE(step.TookPlace());
    program.Key('y', CPAL::kmLeftCtrl);  // the name field emptied
    program.Type(step.Saved);
    program.Key(CPAL::ksReturn);
    ASSERT_TRUE(PollUntil([&] { return step.TookPlace(); })) << "the step did not follow the save";
    EXPECT_EQ(Dialog::DialogCount, 0);
    TEngineTrack back;
    EXPECT_TRUE(back.LoadFromFile(saved.string())) << saved;
    if (std::string(step.Name) == "F9") Globals::SongFile.TrackFileName.clear();
  }
}

// Save in the question, and the save fails: the song's file is read-only, or the disk refuses the
// bytes (full) when they are forced to it. The message says why, and the song stays with its
// changes: the program does not end, the song is not cleared, the other song is not loaded, and
// the step is not taken later either, by the next pass of the loop.
TEST_F(MainCoreUnsavedWorkTest, ASaveThatFailsInTheQuestionKeepsTheSongAndSaysWhy) {
  const fs::path own = SongFile("own.qxt"), other = SongFile("other.qxt");
  PageLoadSaveModule::SetPageLoadSaveModuleDirectory(folder.Path().string() + "/");
  PageLoadSaveModule::RefillPageLoadSaveModule(true);
  struct TStep {
    const char* Name;
    std::function<void()> Ask;  // up to the question; Save is focused
    std::function<bool()> TookPlace;
  };
  const TStep steps[] = {
      {"Ctrl+Q", [&] { CtrlQ(); }, [] { return Globals::TerminateTracker || Globals::DoTerminateTracker; }},
      {"Ctrl+N", [&] { program.Key('n', CPAL::kmLeftCtrl); },
       [] { return Globals::SongFile.TrackFileName.empty() || !Globals::Track->Modified; }},
      // The files are listed by name: "other.qxt" first.
      {"F9", [&] { program.Key(CPAL::ksF1 + 8), program.Key(CPAL::ksHome), program.Key(CPAL::ksReturn); },
       [&] { return Globals::SongFile.TrackFileName == other.string(); }},
  };
  struct TFault {
    const char* Name;
    std::function<void()> Plant, Lift;
    const char* Why;
  };
  const TFault faults[] = {
      {"read-only file", [&] { ASSERT_EQ(::chmod(own.c_str(), 0444), 0); }, [&] { ::chmod(own.c_str(), 0644); },
       "the file is read-only (allow writing to it with chmod u+w, or save under another name)"},
      {"full disk",
       [] {
         SaveFileSeam::Flush = [](TKavoFileStream&) {
           errno = ENOSPC;
           return false;
         };
       },
       [] { SaveFileSeam::Flush = nullptr; }, "flush failed: No space left on device"},
  };
  const fs::path recovery = data / "recovery.qxt";
  for (const TFault& fault : faults) {
    SCOPED_TRACE(fault.Name);
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.Name);
      ASSERT_TRUE(LoadSong(own.string()));
      Edit();
      // The edit's recovery file is written before the disk fails: it is not what is asked here.
      ASSERT_TRUE(PollUntil([&] { return fs::exists(recovery); })) << "the edit was not kept";
      const std::vector<uint8_t> old = kavotest::ReadFileBytes(own);
      fault.Plant();
      step.Ask();
      ASSERT_EQ(Dialog::DialogCount, 1) << "one question";
      ASSERT_EQ(Focused(), "Save");
      program.Key(CPAL::ksReturn);
      ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack; }));
      for (int i = 0; i < 3; ++i) MainCore::MainLoopPoll();
      fault.Lift();
      EXPECT_EQ(Messages(), std::vector<std::string>{"Could not save own.qxt: " + std::string(fault.Why)});
      EXPECT_FALSE(step.TookPlace());
      EXPECT_EQ(Globals::SongFile.TrackFileName, own.string());
      EXPECT_TRUE(Globals::Track->Modified);
      EXPECT_TRUE(fs::exists(recovery)) << "the edit's recovery file went";
      EXPECT_EQ(kavotest::ReadFileBytes(own), old);
      CloseDialogs();
      for (int i = 0; i < 3; ++i) MainCore::MainLoopPoll();
      EXPECT_FALSE(step.TookPlace()) << "taken after the message";
      EXPECT_FALSE(Globals::DoNewSong || Globals::DoLoadTrack);
    }
  }
}

TEST_F(MainCoreUnsavedWorkTest, F9AsksAboutUnsavedChangesAndAboutALoadedSongOnly) {
  const fs::path first = SongFile("first.qxt");
  SongFile("second.qxt");
  PageLoadSaveModule::SetPageLoadSaveModuleDirectory(folder.Path().string() + "/");
  PageLoadSaveModule::RefillPageLoadSaveModule(true);
  // F9, the first song listed, Return; the question asked (empty: none, the load goes ahead).
  const auto loadFirst = [&]() -> std::string {
    program.Key(CPAL::ksF1 + 8);
    EXPECT_EQ(Globals::CurrentPage, pnLoadModule);
    program.Key(CPAL::ksHome);
    program.Key(CPAL::ksReturn);
    const std::string asked = Dialog::DialogCount > 0 ? Top().DialogBox->Caption : std::string();
    if (Dialog::DialogCount > 0) program.Key(CPAL::ksReturn);
    EXPECT_TRUE(PollUntil([] { return !Globals::DoLoadTrack; }));
    return asked;
  };
  EXPECT_EQ(loadFirst(), "") << "a fresh song";
  EXPECT_EQ(Globals::SongFile.TrackFileName, first.string());
  EXPECT_EQ(loadFirst(), "This operation will overwrite current module data. Proceed?") << "a loaded song";
  Edit();
  EXPECT_EQ(loadFirst(), "Current module not saved. Proceed?") << "unsaved changes";
  // Return there saved the song, then loaded it again.
  ASSERT_TRUE(PollUntil([] { return !Globals::DoSaveTrack && !Globals::DoLoadTrack; }));
  EXPECT_FALSE(Globals::Track->Modified);
}

// F9, a name typed that is not there, Return: the file is checked before any question, so that no
// answer (Discard, or OK to "overwrite current module data") can cost the song: the message says
// the file is missing, and the song stays with its changes and its recovery file. A file no reader
// takes is said so, without a question, for an unedited song too. A file that goes between the
// question and the load: Discard, then the message, and the song stays.
TEST_F(MainCoreUnsavedWorkTest, AFileThatLoadsNothingIsSaidBeforeAnyQuestionAndTheSongStays) {
  const fs::path own = SongFile("own.qxt"), other = SongFile("other.qxt");
  PageLoadSaveModule::SetPageLoadSaveModuleDirectory(folder.Path().string() + "/");
  PageLoadSaveModule::RefillPageLoadSaveModule(true);
  ASSERT_TRUE(LoadSong(own.string()));
  const fs::path recovery = data / "recovery.qxt";
  // F9, the name typed into the file name field, Return.
  const auto typeName = [&](const std::string& Name) {
    program.Key(CPAL::ksF1 + 8);
    PageLoadSaveModule::PageLoadSaveModuleFileNameEdit->TakeFocus();
    program.Key('y', CPAL::kmLeftCtrl);
    program.Type(Name);
    program.Key(CPAL::ksReturn);
  };
  const auto songStays = [&](bool Edited) {
    for (int i = 0; i < 3; ++i) MainCore::MainLoopPoll();
    EXPECT_EQ(Globals::SongFile.TrackFileName, own.string());
    EXPECT_EQ(Globals::Track->TrackType, ettQXT);
    EXPECT_EQ(bool(Globals::Track->Modified), Edited);
    if (Edited) EXPECT_TRUE(fs::exists(recovery)) << "the edit's recovery file went";
  };

  Edit();
  ASSERT_TRUE(PollUntil([&] { return fs::exists(recovery); })) << "the edit was not kept";
  typeName("b.s3n");
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Top().Kind, Dialog::dkOK) << "a question came first";
  EXPECT_EQ(Top().DialogBox->Caption, "\"b.s3n\" is missing!");
  program.Key(CPAL::ksReturn);
  songStays(true);

  // An unedited song: no "overwrite current module data" question for a file that loads nothing.
  ASSERT_TRUE(SaveSong(own.string()));
  kavotest::WriteFileBytes(folder / "junk.s3m", std::vector<uint8_t>(3000, 0x11));
  for (const char* name : {"b.s3n", "junk.s3m"}) {
    SCOPED_TRACE(name);
    typeName(name);
    ASSERT_EQ(Dialog::DialogCount, 1);
    EXPECT_EQ(Top().Kind, Dialog::dkOK) << "a question came first";
    EXPECT_EQ(Top().DialogBox->Caption.rfind("\"" + std::string(name) + "\" is ", 0), 0u) << Top().DialogBox->Caption;
    program.Key(CPAL::ksReturn);
    songStays(false);
  }

  // The file goes while the question is open: Discard, and the load says it is missing.
  Edit();
  ASSERT_TRUE(PollUntil([&] { return fs::exists(recovery); })) << "the edit was not kept";
  typeName("other.qxt");
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Top().DialogBox->Caption, "Current module not saved. Proceed?");
  fs::remove(other);
  program.Key(CPAL::ksRight);
  program.Key(CPAL::ksReturn);
  ASSERT_TRUE(PollUntil([] { return !Globals::DoLoadTrack; }));
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Top().DialogBox->Caption, "\"other.qxt\" is missing!");
  program.Key(CPAL::ksReturn);
  songStays(true);
}

// A type converted on the song variables page (F12, a click on the XM button, Yes to both
// questions) is a change the song's file does not hold: Ctrl+Q and F9's load then ask about
// unsaved work, and Ctrl+N's dialog says so.
TEST_F(MainCoreUnsavedWorkTest, ATypeConvertedOnTheVariablesPageIsUnsavedWork) {
  const fs::path own = SongFile("own.qxt");
  SongFile("other.qxt");
  PageLoadSaveModule::SetPageLoadSaveModuleDirectory(folder.Path().string() + "/");
  PageLoadSaveModule::RefillPageLoadSaveModule(true);
  ASSERT_TRUE(LoadSong(own.string()));
  ASSERT_FALSE(Globals::Track->Modified);
  program.Key(CPAL::ksF1 + 11);  // F12
  ASSERT_EQ(Globals::CurrentPage, pnVariables);
  const TCustomControl* xm = PageVariables::PageVariablesXMToggleButton;
  ASSERT_TRUE(xm != nullptr && xm->Visible);
  shell.PushClick(xm->X * 8 + 4, xm->Y * 8 + 4, 1);
  MainCore::MainLoopPoll();
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Top().DialogBox->Caption, "Are you sure, you want to convert into the selected trackformat?");
  program.Key(CPAL::ksReturn);
  // Native to XM may lose data: the second question.
  ASSERT_EQ(Dialog::DialogCount, 1);
  program.Key(CPAL::ksReturn);
  ASSERT_EQ(Globals::Track->TrackType, ettXM);
  EXPECT_TRUE(Globals::Track->Modified);

  CtrlQ();
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Top().DialogBox->Detail, std::vector<std::string>{"The song has unsaved changes."});
  program.Key(CPAL::ksEscape);
  program.Key(CPAL::ksF1 + 8), program.Key(CPAL::ksHome), program.Key(CPAL::ksReturn);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Top().DialogBox->Caption, "Current module not saved. Proceed?");
  program.Key(CPAL::ksEscape);
  program.Key('n', CPAL::kmLeftCtrl);
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_NE(DialogNewSong::UnsavedText, nullptr);
  program.Key(CPAL::ksEscape);
  EXPECT_EQ(Globals::Track->TrackType, ettXM);
}

}  // namespace

}  // namespace mainCoreUnsavedWorkTestUnit
