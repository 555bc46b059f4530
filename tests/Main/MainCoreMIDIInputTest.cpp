// MIDI input in the program without a window: the device named in "config.ini" is opened when
// the main loop starts, bytes injected into its (memory) transport reach the pattern editor
// through the loop's MIDI poll, recording follows the playing song, and the settings page's
// "Apply now" opens and closes the device.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Internal/Toolkit/CellCapture.h"
#include "Internal/Toolkit/Dialog.h"
#include "Engine/Devices/EngineMIDIInput.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/INI.h"
#include "Main/MainCore.h"
#include "Platform/MidiTransportMemory.h"
#include "Pages/PagePatternEditor.h"
#include "Pages/PageSettings.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace mainCoreMIDIInputTestUnit {

namespace {

// An ALSA-like source identifier (client 20, port 0) and its name.
constexpr int32_t KeysID = 20 * 256;

class MainCoreMIDIInputTest : public kavotest::TWindowlessProgramTest {
protected:
  void SetUp() override {
    program.Sound.MakeMidiTransport = [] {
      auto transport = std::make_unique<Platform::TMidiTransportMemory>();
      transport->SetSources({{7 * 256, "Other"}, {KeysID, "Keys"}});
      return transport;
    };
  }
  // Writes the MIDI input settings, starts the program and enters the pattern editor.
  void StartWith(bool Enabled, int32_t RecordStart) {
    {
      TINI ini((program.Data.Path() / "config.ini").string());
      ini.WriteInteger("midiin", "enabled", Enabled ? 1 : 0);
      ini.WriteInteger("midiin", "device", KeysID);
      ini.WriteInteger("midiin", "record", 1);
      ini.WriteInteger("midiin", "recordstart", RecordStart);
      ini.WriteInteger("midiin", "recordvelocity", 0);
      ini.WriteInteger("midiin", "recorddelay", 0);
    }
    ASSERT_TRUE(program.Start({"kavotracker"}));
    ASSERT_TRUE(Globals::Track);
    {
      Globals::TAudioLockGuard lock;
      for (int32_t r = 0; r < 64; ++r)
        for (int32_t c = 0; c < 4; ++c) Globals::Track->Patterns[0]->SetzeNote(r, c, EmptyPatternNote);
    }
    program.Key(CPAL::ksF1 + 1);
    ASSERT_TRUE(PollUntil([] { return Globals::CurrentPage == pnPatternEditor; }));
    Editor = PagePatternEditor::PagePatternEditorPatternEditor;
    ASSERT_NE(Editor, nullptr);
  }
  Platform::TMidiTransportMemory* Keys() {
    if (!EngineMIDIInput::MIDIInput) return nullptr;
    return dynamic_cast<Platform::TMidiTransportMemory*>(&EngineMIDIInput::MIDIInput->GetTransport());
  }
  // Bytes from the keyboard, then one pass of the main loop.
  void Play(const std::vector<uint8_t>& Bytes) {
    ASSERT_NE(Keys(), nullptr);
    ASSERT_TRUE(Keys()->Inject(Bytes)) << "the input listens to no source";
    MainCore::MainLoopPoll();
  }
  TEnginePatternNote Cell(int32_t Row, int32_t Channel) {
    Globals::TAudioLockGuard lock;
    return Globals::Track->Patterns[0]->HoleNote(Row, Channel);
  }

  TCustomPatternEditor* Editor = nullptr;
};

TEST_F(MainCoreMIDIInputTest, NotesFromTheKeyboardAreWrittenAtTheCursor) {
  StartWith(true, 0);
  ASSERT_TRUE(EngineMIDIInput::MIDIInput->Opened);
  EXPECT_EQ(EngineMIDIInput::MIDIInput->DeviceName, "Keys");
  EXPECT_EQ(Keys()->OpenSource(), KeysID);

  Play({0x90, 60, 100});
  EXPECT_EQ(Cell(0, 0).Note, 61);
  EXPECT_EQ(Cell(0, 1).Note, 0);
  for (int i = 0; i < 3; ++i) program.Key(CPAL::ksDown);
  ASSERT_EQ(Editor->Row, 3);
  // Running status: the second pair is a note-on with velocity 0, a note off.
  Play({0x90, 62, 90, 60, 0});
  EXPECT_EQ(Cell(3, 0).Note, 63) << "a key released on the row of its last note writes nothing";
  program.Key(CPAL::ksDown);
  Play({0x80, 62, 0});
  EXPECT_EQ(Cell(4, 0).Note, 255);
  // Controllers and program changes never reach the pages.
  Play({0xB0, 7, 100, 0xC0, 5});
  EXPECT_EQ(Cell(4, 0).Note, 255);
  EXPECT_EQ(EngineMIDIInput::MIDIInput->Queue.Count(), 0);

  // The loop's end closes the device.
  MainCore::MainLoopDone();
  EXPECT_FALSE(EngineMIDIInput::MIDIInput->Opened);
  EXPECT_EQ(Keys()->OpenSource(), -1);
}

TEST_F(MainCoreMIDIInputTest, RecordingFollowsThePlayingSong) {
  StartWith(true, 2);  // the first note starts the song
  ASSERT_FALSE(Globals::Track->Playing);
  Play({0x90, 60, 100});
  EXPECT_EQ(Cell(0, 0).Note, 61);
  ASSERT_TRUE(PollUntil([] { return Globals::Track->Playing && Globals::SubTrackInfo.Playing; }));
  EXPECT_TRUE(Editor->RecordTracing);
  // The cursor follows the playing row; keys pressed there land on the row the cursor is on when
  // the loop hands them over (the frame drawn after moves it on).
  ASSERT_TRUE(PollUntil([this] { return Editor->Row >= 4; }));
  ASSERT_EQ(Editor->Pattern, 0);
  const int32_t row = Editor->Row;
  Play({0x80, 60, 0, 0x90, 67, 100});
  EXPECT_EQ(Cell(row, 0).Note, 68);
  ASSERT_TRUE(PollUntil([this, row] { return Editor->Row >= row + 2; }));
  const int32_t offRow = Editor->Row;
  Play({0x80, 67, 0});
  EXPECT_EQ(Cell(offRow, 0).Note, 255);
  EXPECT_EQ(Cell(0, 0).Note, 61) << "what was recorded before stays";
  int32_t written = 0;
  for (int32_t r = 0; r < 64; ++r) written += Cell(r, 0).Note != 0 ? 1 : 0;
  EXPECT_EQ(written, offRow > row ? 3 : 2);
}

// The main loop may be waiting for the window's events: each event from the keyboard wakes it.
TEST_F(MainCoreMIDIInputTest, EveryEventFromTheKeyboardWakesTheMainLoop) {
  StartWith(true, 0);
  ASSERT_NE(Keys(), nullptr);
  const int32_t before = program.Shell.WakeUps.load();
  ASSERT_TRUE(Keys()->Inject({0x90, 60, 100, 0x80, 60, 0, 0xF0, 0x7E, 0xF7}));
  EXPECT_EQ(program.Shell.WakeUps.load() - before, 3) << "note on, note off, system exclusive";
}

// The program's own port is there from the start, before any device is chosen or switched on, so
// that a keyboard program that connects itself to it finds it.
TEST_F(MainCoreMIDIInputTest, ThePortIsThereFromTheStart) {
  StartWith(false, 0);
  ASSERT_NE(Keys(), nullptr);
  EXPECT_FALSE(EngineMIDIInput::MIDIInput->Opened);
  EXPECT_TRUE(Keys()->PortOpen());
}

// A system without MIDI (no ALSA sequencer in the kernel): the device box of the settings page
// and the failed opening of the device switched on in "config.ini" both say why.
TEST_F(MainCoreMIDIInputTest, WithoutASequencerTheDeviceBoxAndTheOpeningSayWhy) {
  const std::string reason = "no ALSA sequencer: /dev/snd/seq is missing (the kernel lacks snd-seq)";
  program.Sound.MakeMidiTransport = [reason] {
    auto transport = std::make_unique<Platform::TMidiTransportMemory>();
    transport->SetUnavailable(reason);
    return transport;
  };
  {
    TINI ini((program.Data.Path() / "config.ini").string());
    ini.WriteInteger("midiin", "enabled", 1);
    ini.WriteInteger("midiin", "device", KeysID);
  }
  ASSERT_TRUE(program.Start({"kavotracker"}));
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, "MIDI input device could not be opened");
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Detail, std::vector<std::string>{reason});
  program.Key(CPAL::ksReturn);
  ASSERT_EQ(Dialog::DialogCount, 0);

  // Shift-F5, then a click on the "MIDI Input" section.
  program.Key(CPAL::ksF1 + 4, CPAL::kmLeftShift);
  ASSERT_EQ(Globals::CurrentPage, pnSettings);
  program.Shell.PushClick(14 * 8 + 4, 12 * 8 + 4, 1);
  PollUntil([] { return true; });
  ASSERT_TRUE(PageSettings::PageSettingsMIDIInputDeviceDeviceListBox->Visible);
  EXPECT_TRUE(PageSettings::PageSettingsMIDIInputDeviceDeviceListBox->Items.empty());
  TCellCapture cells(kavotest::ScreenPaletteColours(), 80, 50);
  cells.Attach(*Globals::SpriteAtlasBatch);
  Globals::DoRedraw = true;
  MainCore::Draw();
  cells.Detach();
  EXPECT_EQ(cells.Text(5, 22, 69), "N" + reason.substr(1)) << "inside the empty device box";
  const std::string path = kavotest::TestOutputPath("MainSettingsMIDIInputWithoutSequencer.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, {shell.Presented, shell.PresentedWidth, shell.PresentedHeight})) << path;
}

TEST_F(MainCoreMIDIInputTest, ApplyNowOpensAndClosesTheChosenDevice) {
  StartWith(false, 0);
  ASSERT_NE(Keys(), nullptr);
  EXPECT_FALSE(EngineMIDIInput::MIDIInput->Opened) << "switched off in the settings";
  EXPECT_FALSE(Keys()->Inject({0x90, 60, 100}));

  const struct {
    bool Enabled;
    int32_t Device;
    bool Open;
  } cases[] = {{true, KeysID, true}, {false, KeysID, false}, {true, 99 * 256, false}, {true, 7 * 256, true}};
  for (const auto& c : cases) {
    Globals::MIDIInEnabled = c.Enabled;
    Globals::MIDIInDevice = c.Device;
    PageSettings::PagesSettingsProc(PageSettings::PageSettingsMIDIInputDeviceApplyNowButton);
    EXPECT_EQ(EngineMIDIInput::MIDIInput->Opened, c.Open) << c.Enabled << " " << c.Device;
    EXPECT_EQ(Keys()->OpenSource(), c.Open ? c.Device : -1);
  }
  EXPECT_TRUE(PageSettings::PageSettingsMIDIInputDeviceApplyNowButton->Enabled);
}

}  // namespace

}  // namespace mainCoreMIDIInputTestUnit
