#pragma once
// The window-less program as a test fixture for what the main loop's requests do: songs loaded and
// saved as the pages ask for them, and the messages the program shows, which stay open on the
// dialog stack for the test to read.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Internal/Toolkit/Dialog.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "Pages/PageLoadSaveModule.h"
#include "TestSupport.h"
#include "WindowlessProgram.h"

namespace kavotest {

class ProgramHarness : public ::testing::Test {
protected:
  void SetUp() override { CloseDialogs(); }
  void TearDown() override {
    program.Finish();
    CloseDialogs();
  }
  bool StartProgram(const std::vector<std::string>& Arguments = {"kavotracker"}) { return program.Start(Arguments); }
  bool PollUntil(const std::function<bool()>& Done) { return program.PollUntil(Done); }
  // The song loaded as the load page asks for it, performed by the next pass.
  bool LoadSong(const std::string& FileName) {
    Globals::ToLoad = FileName;
    Globals::DoLoadTrack = true;
    return PollUntil([] { return !Globals::DoLoadTrack; });
  }
  bool SaveSong(const std::string& FileName) {
    Globals::ToSave = FileName;
    Globals::DoSaveTrack = true;
    return PollUntil([] { return !Globals::DoSaveTrack; });
  }
  // A few frames of the screen as it is, then its picture as a test output.
  void Picture(const std::string& Name) {
    const uint32_t before = Globals::Frames;
    ASSERT_TRUE(PollUntil([before] {
      Globals::DoRedraw = true;
      return Globals::Frames > before + 2;
    }));
    const std::string path = TestOutputPath(Name);
    EXPECT_TRUE(ScreenCapture::SavePNG(path, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight})) << path;
  }
  // The texts of the open message dialogs, bottom first: each the caption and the rows under it
  // (a long text wraps into them), joined by spaces.
  static std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (int32_t i = 0; i < Dialog::DialogCount; ++i) {
      const Dialog::TDialog& d = Dialog::Dialogs[size_t(i)];
      if (d.Kind != Dialog::dkOK || d.DialogBox == nullptr) continue;
      std::string text = d.DialogBox->Caption;
      for (const std::string& row : d.DialogBox->Detail) text += " " + row;
      texts.push_back(std::move(text));
    }
    return texts;
  }
  static void CloseDialogs() {
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
  }
  static const Dialog::TDialog& Top() { return Dialog::Dialogs[size_t(Dialog::DialogCount - 1)]; }
  // The captions of the top dialog's buttons, left to right, and the one focused.
  static std::vector<std::string> Buttons() {
    std::vector<std::string> captions;
    for (TCustomControl* control : Top().ControlList->Items)
      if (auto* button = dynamic_cast<TCustomButton*>(control)) captions.push_back(button->Caption);
    return captions;
  }
  static std::string Focused() {
    auto* button = dynamic_cast<TCustomButton*>(Top().ControlList->FocusedControl);
    return button != nullptr ? button->Caption : std::string();
  }
  // The save page's way to FileName (a whole path): the name chosen, both of the page's overwrite
  // questions answered OK where it asks them (not for an archive that is there, which the save
  // asks about), and the passes of the main loop until the save has been done or asks.
  bool SaveThroughThePage(const std::string& FileName) {
    Globals::CurrentPage = pnSaveModule;
    PageLoadSaveModule::PageLoadSaveModuleDoLoadSave(FileName);
    if (Dialog::DialogCount > 0) {
      program.Key(CPAL::ksReturn);
      program.Key(CPAL::ksLeft);
      program.Key(CPAL::ksReturn);
    }
    return PollUntil([] { return !Globals::DoSaveTrack; });
  }
  // The top question's first button chosen (the focus moved there), and the passes of the main
  // loop until the save it asked for has been done or asks.
  bool ChooseFirst() {
    for (int32_t i = 0; i < 4 && Focused() != Buttons().front(); ++i) program.Key(CPAL::ksLeft);
    program.Key(CPAL::ksReturn);
    return PollUntil([] { return !Globals::DoSaveTrack; });
  }

  TWindowlessProgram program;
  TempDir& data = program.Data;
  Platform::TShellNull& shell = program.Shell;
};

}  // namespace kavotest
