// Key and mouse dispatch in the running program (window-less): every row of the program-wide key
// table does what it is for, with exactly its modifier class; keys a row passes on, releases and
// keys of no row reach the page; with a dialog open only the keys that act whatever is open do;
// the keypad keys a page leaves change octave and instrument; the mouse can be switched off.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>

#include "Internal/Toolkit/CustomMenu.h"
#include "Internal/Toolkit/CustomPopupMenu.h"
#include "Internal/Toolkit/CustomTopMenu.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogNewSong.h"
#include "Engine/Samples/EngineSample.h"
#include "Internal/State/GlobalStrings.h"
#include "Internal/State/Globals.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "ToolkitScreen.h"
#include "Main/MainCore.h"
#include "Pages/PageInstrumentList.h"
#include "Internal/Controls/CustomSampleListBox.h"
#include "Pages/PageSampleList.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace MainCoreKeysTestUnit {

using MainCore::TKeyClass;
using MainCore::TKeyReach;

constexpr uint32_t F(int N) { return CPAL::ksF1 + uint32_t(N) - 1; }

uint32_t ModifiersOf(TKeyClass Class) {
  switch (Class) {
    case TKeyClass::Shift: return CPAL::kmLeftShift;
    case TKeyClass::Ctrl: return CPAL::kmRightCtrl;
    case TKeyClass::CtrlShift: return CPAL::kmLeftCtrl | CPAL::kmRightShift;
    case TKeyClass::Alt: return CPAL::kmLeftAlt;
    case TKeyClass::Other: return CPAL::kmLeftCtrl | CPAL::kmLeftAlt;
    case TKeyClass::Plain: break;
  }
  return 0;
}

// Num Lock and Caps Lock never change the class.
constexpr uint32_t Locks = CPAL::kmNum | CPAL::kmCaps;

void Press(uint32_t Sym, TKeyClass Class) {
  CPAL::TKeySym key;
  key.Pressed = true;
  key.Sym = Sym;
  key.Modifiers = ModifiersOf(Class) | Locks;
  MainCore::HandleKeyPress(&key);
}

void Release(uint32_t Sym, TKeyClass Class) {
  CPAL::TKeySym key;
  key.Sym = Sym | CPAL::KeyUpFlag;
  key.Modifiers = ModifiersOf(Class);
  MainCore::HandleKeyPress(&key);
}

std::string TopDialogText() {
  if (Dialog::DialogCount <= 0) return "(no dialog)";
  const Dialog::TDialog& d = Dialog::Dialogs[size_t(Dialog::DialogCount - 1)];
  return d.DialogBox != nullptr ? d.DialogBox->Caption : "";
}

void CloseDialogs() {
  while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
}

// Every page takes note of the keys and mouse events that reach it and uses none of them.
struct TPageRecorder {
  static inline std::vector<uint32_t> Keys;
  static inline int32_t MouseEvents = 0;
  static inline bool UseKeys = false;
  static bool Key(CPAL::PKeySym Key) {
    Keys.push_back(Key->Sym);
    return UseKeys;
  }
  static void Mouse(int32_t, int32_t, int32_t) { ++MouseEvents; }

  TPageRecorder() {
    for (MainCore::TPageEntry& page : MainCore::PageTable()) {
      saved.push_back(page);
      page.HandleKey = Key;
      page.HandleMouse = Mouse;
    }
    Keys.clear();
    MouseEvents = 0;
    UseKeys = false;
  }
  ~TPageRecorder() {
    for (size_t i = 0; i < saved.size(); ++i) MainCore::PageTable()[i] = saved[i];
  }
  std::vector<MainCore::TPageEntry> saved;
};

class MainCoreKeysTest : public ::testing::Test {
protected:
  void SetUp() override {
    KAVO_REQUIRE_CORPUS();
    ASSERT_TRUE(program.StartWithSong((kavotest::CorpusDir() / "tracker-songs" / "Fight2.it").string()));
    ASSERT_GE(Globals::ChannelMuteCount(false), 8);
    Reset();
  }
  // The state every row starts from.
  void Reset() {
    CloseDialogs();
    // The pointer off the top row, where it would show the menu bar; every menu closed.
    Globals::Mouse = {320, 200, 0};
    CustomMenu::MenuCount = CustomTopMenu::TopMenuCount = CustomPopupMenu::PopupMenuCount = 0;
    CustomTopMenu::TopMenuActive = CustomTopMenu::TopMenuVisible = CustomPopupMenu::PopupMenuActive = false;
    Globals::CurrentPage = pnEmpty;
    Globals::FlashText.clear();
    Globals::DoSaveTrack = false;
    Globals::ToSave.clear();
    TPageRecorder::Keys.clear();
  }
  kavotest::TWindowlessProgram program;
};

TEST_F(MainCoreKeysTest, EveryProgramWideKeyDoesItsActionWithExactlyItsModifierClass) {
  using enum TKeyClass;
  TPageRecorder pages;
  Platform::TShellNull& shell = program.Shell;
  TEngineTrack& song = *Globals::Track;
  auto page = [](int32_t Expected) {
    return [Expected] { EXPECT_EQ(Globals::CurrentPage, Expected); };
  };
  auto flash = [](const std::string& Text) {
    return [Text] { EXPECT_EQ(Globals::FlashText, Text); };
  };
  auto dialog = [](const std::string& Text) {
    return [Text] {
      EXPECT_EQ(Dialog::DialogCount, 1);
      EXPECT_EQ(TopDialogText(), Text);
    };
  };
  auto window = [&shell](int32_t Width, int32_t Height) {
    EXPECT_EQ(shell.Window.Width, Width);
    EXPECT_EQ(shell.Window.Height, Height);
    EXPECT_EQ(Globals::Screen.Width, Width);
    EXPECT_EQ(Globals::Screen.Height, Height);
  };
  auto stop = [] { Press(F(8), Plain); };
  auto mute = [&song](int Channel) {
    return [&song, Channel] {
      EXPECT_TRUE(Globals::GetChannelMute(Channel - 1, false));
      EXPECT_TRUE(song.ChannelSettings[size_t(Channel - 1)].Mute);
      EXPECT_TRUE(song.Modified);
      for (int other = 1; other <= 8; ++other)
        if (other != Channel) EXPECT_FALSE(Globals::GetChannelMute(other - 1, false)) << other;
      Globals::ToggleChannelMute(Channel - 1, false);
      song.Modified = false;
    };
  };
  struct TExpect {
    std::function<void()> Before, After;
  };
  // What each row must do, by key and class, as the user sees it.
  const std::map<std::pair<uint32_t, TKeyClass>, TExpect> expected = {
      {{'d', Ctrl}, {nullptr, [] {
                       EXPECT_TRUE(CPAL::IsFullScreen);
                       Globals::ToggleFullscreen();
                     }}},
      {{CPAL::ksReturn, Alt}, {nullptr, [] {
                                 EXPECT_TRUE(CPAL::IsFullScreen);
                                 Globals::ToggleFullscreen();
                               }}},
      {{'e', Ctrl}, {[] { Globals::PaletteChanged = false; }, [] { EXPECT_TRUE(Globals::PaletteChanged); }}},
      {{'m', Ctrl}, {[] { Globals::MouseActive = false; }, [] {
                       EXPECT_TRUE(Globals::MouseActive);
                       Globals::MouseActive = false;
                     }}},
      {{'q', Ctrl}, {nullptr, [] {
                       EXPECT_EQ(TopDialogText(), "Exit KavoTracker?");
                       EXPECT_FALSE(Globals::TerminateTracker);
                     }}},
      {{'+', CtrlShift}, {nullptr, [] { EXPECT_EQ(Globals::FlashText, "Text mode scale: 1.25"); }}},
      {{'=', CtrlShift}, {nullptr, [] { EXPECT_EQ(Globals::FlashText, "Text mode scale: 1.25"); }}},
      {{CPAL::ksKeypadPlus, CtrlShift}, {nullptr, [] { EXPECT_EQ(Globals::FlashText, "Text mode scale: 1.25"); }}},
      {{'-', CtrlShift}, {nullptr, [] { EXPECT_EQ(Globals::FlashText, "Text mode scale: 0.75"); }}},
      {{CPAL::ksKeypadMinus, CtrlShift}, {nullptr, [] { EXPECT_EQ(Globals::FlashText, "Text mode scale: 0.75"); }}},
      {{'a', CtrlShift}, {[] { Globals::DestZoomFactor = 0.5f; }, [] {
                            EXPECT_EQ(Globals::DestZoomFactor, 0.0f);
                            EXPECT_EQ(Globals::FlashText, "Zoom factor reseted");
                          }}},
      // 800 x 400 is wider than 640 x 400: the width follows the height.
      {{'c', CtrlShift}, {[&shell] { shell.ProgramSetWindowGeometry(0, 0, 800, 400); }, [&] {
                            window(640, 400);
                            EXPECT_EQ(Globals::FlashText, "Size corrected");
                          }}},
      {{'d', CtrlShift}, {[&shell] { shell.ProgramSetWindowGeometry(0, 0, 640, 400); }, [&] {
                            window(1280, 800);
                            EXPECT_EQ(Globals::FlashText, "Size doubled");
                          }}},
      {{'s', CtrlShift}, {[&shell] { shell.ProgramSetWindowGeometry(0, 0, 1000, 700); }, [&] {
                            window(640, 400);
                            EXPECT_EQ(Globals::FlashText, "Size reseted");
                          }}},
      {{'e', CtrlShift}, {[] { Globals::DoStartEndEffects = false; }, [] {
                            EXPECT_TRUE(Globals::DoStartEndEffects);
                            EXPECT_EQ(Globals::FlashText, "Start end effects are now enabled");
                            Globals::DoStartEndEffects = false;
                          }}},
      {{'f', CtrlShift}, {[] { Globals::DoFBOTextureInterpolation = false; }, [] {
                            EXPECT_TRUE(Globals::DoFBOTextureInterpolation);
                            EXPECT_EQ(Globals::FlashText, "FBO texture interpolation is now enabled");
                          }}},
      {{'h', CtrlShift}, {[] { Globals::SetHighResolutionFont(true); }, [] {
                            EXPECT_FALSE(Globals::UseHighResolutionFont);
                            EXPECT_EQ(Globals::FlashText, "High resolution font is now disabled");
                            Globals::SetHighResolutionFont(true);
                          }}},
      {{'g', Ctrl}, {nullptr, dialog("Samples reloaded")}},
      {{'i', Ctrl}, {nullptr, [] {
                       EXPECT_EQ(TopDialogText(), "Soundcard reinitialized");
                       EXPECT_NE(Globals::Sound, nullptr);
                     }}},
      {{'n', Ctrl}, {nullptr, [] {
                       EXPECT_EQ(Dialog::DialogCount, 1);
                       EXPECT_EQ(Dialog::Dialogs[0].Kind, Dialog::dkCustom);
                       EXPECT_NE(DialogNewSong::OKButton, nullptr) << "the new-song dialog";
                     }}},
      {{'p', Ctrl}, {nullptr, [] {
                       EXPECT_EQ(Dialog::DialogCount, 1);
                       Globals::TAudioLockGuard lock;
                       EXPECT_EQ(TopDialogText(), Globals::HoursMinutesSeconds(Globals::Track->BerechneDauer(-1, 1)));
                     }}},
      {{'r', CtrlShift}, {[] { Globals::AdaptiveMode = true; }, [] {
                            EXPECT_EQ(Globals::FlashText, "No resize mode change possible. Adaptive mode is active.");
                          }}},
      {{'s', Ctrl}, {[] { Globals::SongFile.OwnFile = true; }, [] {
                       EXPECT_TRUE(Globals::DoSaveTrack);
                       EXPECT_EQ(Globals::ToSave, Globals::SongFile.TrackFileName);
                       // A song tied to no file goes to the save page instead.
                       Globals::DoSaveTrack = false;
                       Globals::SongFile.OwnFile = false;
                       Press('s', Ctrl);
                       EXPECT_FALSE(Globals::DoSaveTrack);
                       EXPECT_EQ(Globals::CurrentPage, pnSaveModule);
                       Globals::SongFile.OwnFile = true;
                     }}},
      {{'t', CtrlShift}, {[] { Globals::DoTextureInterpolation = true; }, [] {
                            EXPECT_FALSE(Globals::DoTextureInterpolation);
                            EXPECT_EQ(Globals::FlashText, "Texture interpolation is now disabled");
                          }}},
      {{'v', CtrlShift}, {[] { Globals::HeaderMeterMode = 0; }, [] {
                            EXPECT_EQ(Globals::HeaderMeterMode, 1);
                            EXPECT_EQ(Globals::FlashText, "Header shows the levels now");
                            Globals::HeaderMeterMode = 0;
                          }}},
      {{'x', CtrlShift}, {[] { Globals::DoAutomatic3DRotation = true; }, [] {
                            EXPECT_TRUE(Globals::DoReset3DRotation);
                            EXPECT_FALSE(Globals::DoAutomatic3DRotation);
                            EXPECT_EQ(Globals::FlashText, "3D rotation reseted");
                          }}},
      {{'y', CtrlShift}, {[] { Globals::DoAutomatic3DRotation = false; }, [] {
                            EXPECT_TRUE(Globals::DoAutomatic3DRotation);
                            EXPECT_FALSE(Globals::DoReset3DRotation);
                            EXPECT_EQ(Globals::FlashText, "Automatic 3D rotation is now enabled");
                            Press('y', CtrlShift);
                            EXPECT_TRUE(Globals::DoReset3DRotation);
                            EXPECT_EQ(Globals::FlashText, "Automatic 3D rotation is now disabled");
                          }}},
      {{CPAL::ksKeypadDivide, Ctrl}, {[&song] { Globals::TAudioLockGuard audio; song.Speed = 6; }, [&song] {
                                        EXPECT_EQ(song.Speed, 5);
                                        EXPECT_EQ(Globals::FlashText, "Speed set to 5 frames per row");
                                      }}},
      {{CPAL::ksKeypadMultiply, Ctrl}, {[&song] { Globals::TAudioLockGuard audio; song.Speed = 255; }, [&song] {
                                          EXPECT_EQ(song.Speed, 255);  // no further
                                          EXPECT_EQ(Globals::FlashText, "Speed set to 255 frames per row");
                                          Globals::TAudioLockGuard audio;
                                          song.Speed = 6;
                                        }}},
      {{CPAL::ksKeypadDivide, Alt}, {[&song] { Globals::TAudioLockGuard audio; song.GlobalVolume = 1; }, [&song] {
                                       EXPECT_EQ(song.GlobalVolume, 0);
                                       EXPECT_EQ(Globals::FlashText, "Global volume set to 0");
                                     }}},
      // Steps of 2, shown halved: 255 goes to 256, shown as 128.
      {{CPAL::ksKeypadMultiply, Alt}, {[&song] { Globals::TAudioLockGuard audio; song.GlobalVolume = 255; }, [&song] {
                                         EXPECT_EQ(song.GlobalVolume, 256);
                                         EXPECT_EQ(Globals::FlashText, "Global volume set to 128");
                                       }}},
      {{F(1), Alt}, {nullptr, mute(1)}}, {{F(2), Alt}, {nullptr, mute(2)}}, {{F(3), Alt}, {nullptr, mute(3)}},
      {{F(4), Alt}, {nullptr, mute(4)}}, {{F(5), Alt}, {nullptr, mute(5)}}, {{F(6), Alt}, {nullptr, mute(6)}},
      {{F(7), Alt}, {nullptr, mute(7)}}, {{F(8), Alt}, {nullptr, mute(8)}},
      {{F(1), Plain}, {nullptr, page(pnHelp)}},
      {{F(1), Shift}, {nullptr, page(pnMIDIScreen)}},
      {{F(1), Ctrl}, {nullptr, page(pnAbout)}},
      {{F(2), Plain}, {nullptr, page(pnPatternEditor)}},
      // F3 opens the sample list on sub-page 0; F3 on the page switches the sub-pages.
      {{F(3), Plain}, {[] { PageSampleList::PageSampleListPageNr = 1; }, [] {
                         EXPECT_EQ(Globals::CurrentPage, pnSampleList);
                         EXPECT_EQ(PageSampleList::PageSampleListPageNr, 0);
                         Press(F(3), Plain);
                         EXPECT_EQ(Globals::CurrentPage, pnSampleList);
                         EXPECT_EQ(PageSampleList::PageSampleListPageNr, 1);
                         Press(F(3), Plain);
                         EXPECT_EQ(PageSampleList::PageSampleListPageNr, 0);
                       }}},
      {{F(3), Shift}, {nullptr, page(pnSampleEditor)}},
      {{F(3), Ctrl}, {nullptr, page(pnLoadSample)}},
      // F4 opens the instrument list on sub-page 0, also from the page itself.
      {{F(4), Plain}, {[] { PageInstrumentList::PageInstrumentListPageNr = 2; }, [] {
                         EXPECT_EQ(Globals::CurrentPage, pnInstrumentList);
                         EXPECT_EQ(PageInstrumentList::PageInstrumentListPageNr, 0);
                         PageInstrumentList::PageInstrumentListPageNr = 2;
                         Press(F(4), Plain);
                         EXPECT_EQ(Globals::CurrentPage, pnInstrumentList);
                         EXPECT_EQ(PageInstrumentList::PageInstrumentListPageNr, 0);
                       }}},
      {{F(4), Shift}, {nullptr, [] {
                         EXPECT_EQ(Globals::CurrentPage, pnInstrumentExtendedOPL3);
                         Press(F(4), Shift);
                         EXPECT_EQ(Globals::CurrentPage, pnInstrumentLDS);
                         Press(F(4), Shift);
                         EXPECT_EQ(Globals::CurrentPage, pnInstrumentList);
                       }}},
      {{F(4), Ctrl}, {nullptr, page(pnLoadInstrument)}},
      {{F(5), Plain}, {stop, [&song] {
                         EXPECT_EQ(Globals::CurrentPage, pnInfo);
                         EXPECT_TRUE(song.Playing);
                         EXPECT_FALSE(song.PatternPlayMode);
                       }}},
      {{F(5), Shift}, {nullptr, page(pnSettings)}},
      {{F(5), Ctrl}, {stop, [&song] {
                        EXPECT_TRUE(song.Playing);
                        EXPECT_FALSE(song.PatternPlayMode);
                        EXPECT_EQ(Globals::CurrentPage, pnEmpty);
                      }}},
      {{F(6), Plain}, {stop, [&song] { EXPECT_TRUE(song.Playing && song.PatternPlayMode); }}},
      {{F(6), Shift}, {stop, [&song] { EXPECT_TRUE(song.Playing && !song.PatternPlayMode); }}},
      {{F(6), Ctrl}, {stop, [&song] { EXPECT_TRUE(song.Playing && song.PatternPlayMode); }}},
      {{F(7), Plain}, {stop, [&song] { EXPECT_TRUE(song.Playing); }}},
      {{F(8), Plain}, {[] { Press(F(5), Ctrl); }, [&song] {
                         EXPECT_FALSE(song.Playing);
                         EXPECT_FALSE(Globals::TrackPaused);
                       }}},
      {{F(8), Shift}, {stop, flash("Nothing is playing")}},
      {{F(9), Plain}, {nullptr, page(pnLoadModule)}},
      {{F(9), Shift}, {nullptr, page(pnMessageEditor)}},
      {{F(9), Ctrl}, {nullptr, page(pnModularEditor)}},
      {{F(10), Plain}, {nullptr, page(pnSaveModule)}},
      {{F(10), Shift}, {nullptr, page(pnExportModule)}},
      {{F(11), Plain}, {nullptr, page(pnOrderEditor)}},
      {{F(11), Ctrl}, {nullptr, page(pnSystemInfo)}},
      {{F(12), Plain}, {nullptr, page(pnVariables)}},
      {{F(12), Ctrl}, {nullptr, page(pnPalette)}},
  };

  const auto table = MainCore::ProgramKeys();
  for (const MainCore::TProgramKey& row : table) {
    SCOPED_TRACE("key " + std::to_string(row.Sym) + " class " + std::to_string(int(row.Class)));
    const auto found = expected.find({row.Sym, row.Class});
    ASSERT_NE(found, expected.end()) << "a row without an expected action";
    Reset();
    Globals::ScreenScale = 1.0f;
    Globals::AdaptiveMode = true;
    if (found->second.Before) found->second.Before();
    Reset();
    Press(row.Sym, row.Class);
    found->second.After();
    EXPECT_TRUE(TPageRecorder::Keys.empty()) << "the page saw a key that a row used";

    // A row that passes the key on, on its own page: the page gets it, nothing else happens.
    if (row.ElsePage >= 0) {
      Reset();
      Globals::CurrentPage = row.ElsePage;
      Press(row.Sym, row.Class);
      EXPECT_EQ(Globals::CurrentPage, row.ElsePage);
      EXPECT_EQ(TPageRecorder::Keys, std::vector<uint32_t>{row.Sym});
      EXPECT_EQ(Dialog::DialogCount, 0);
    }
    // Releases match no row: they always reach the page.
    Reset();
    Release(row.Sym, row.Class);
    EXPECT_EQ(TPageRecorder::Keys, std::vector<uint32_t>{row.Sym | CPAL::KeyUpFlag});
  }
  EXPECT_EQ(table.size(), expected.size()) << "an expected action without its row";
  Reset();
  stop();
  Globals::ScreenScale = 1.0f;
}

TEST_F(MainCoreKeysTest, ModifierClassesMustMatchExactly) {
  using enum TKeyClass;
  TPageRecorder pages;
  // Ctrl+Shift+E, Ctrl+E and Ctrl+Shift+S are three different commands.
  Globals::DoStartEndEffects = false;
  Globals::PaletteChanged = false;
  Press('e', Ctrl);
  EXPECT_TRUE(Globals::PaletteChanged);
  EXPECT_FALSE(Globals::DoStartEndEffects);
  Press('e', CtrlShift);
  EXPECT_TRUE(Globals::DoStartEndEffects);
  Globals::DoStartEndEffects = false;
  Globals::FlashText.clear();
  Globals::SongFile.OwnFile = true;
  Press('s', CtrlShift);
  EXPECT_EQ(Globals::FlashText, "Size reseted");
  EXPECT_FALSE(Globals::DoSaveTrack);
  // Ctrl+Alt and Alt+Shift are no class of the table: the keys go to the page.
  TPageRecorder::Keys.clear();
  Press('s', Other);
  Press(F(1), Other);
  EXPECT_EQ(TPageRecorder::Keys, (std::vector<uint32_t>{'s', F(1)}));
  EXPECT_FALSE(Globals::DoSaveTrack);
  // A letter with no row, and Shift+F2 (F2 has a plain row only).
  TPageRecorder::Keys.clear();
  Press('k', Ctrl);
  Press(F(2), Shift);
  EXPECT_EQ(TPageRecorder::Keys, (std::vector<uint32_t>{'k', F(2)}));
  EXPECT_EQ(Globals::CurrentPage, pnEmpty);
}

TEST_F(MainCoreKeysTest, WithADialogOpenOnlyCtrlQDEAndMActAndTheDialogGetsTheRest) {
  using enum TKeyClass;
  TPageRecorder pages;
  for (const MainCore::TProgramKey& row : MainCore::ProgramKeys()) {
    if (row.Reach == TKeyReach::Always) continue;
    SCOPED_TRACE("key " + std::to_string(row.Sym) + " class " + std::to_string(int(row.Class)));
    Reset();
    Dialog::ShowReloadSamplesDialog();
    const bool playing = Globals::Track->Playing;
    Press(row.Sym, row.Class);
    EXPECT_EQ(Globals::CurrentPage, pnEmpty);
    EXPECT_EQ(Globals::FlashText, "");
    EXPECT_EQ(Globals::Track->Playing, playing);
    EXPECT_EQ(TopDialogText(), "Samples reloaded");
    EXPECT_TRUE(TPageRecorder::Keys.empty());
  }
  Reset();
  Dialog::ShowReloadSamplesDialog();
  Globals::MouseActive = false;
  Press('m', Ctrl);
  EXPECT_TRUE(Globals::MouseActive);
  Globals::PaletteChanged = false;
  Press('e', Ctrl);
  EXPECT_TRUE(Globals::PaletteChanged);
  Press('d', Ctrl);
  EXPECT_TRUE(CPAL::IsFullScreen);
  Press('d', Ctrl);
  EXPECT_FALSE(CPAL::IsFullScreen);
  Press('q', Ctrl);
  EXPECT_EQ(Dialog::DialogCount, 2);
  EXPECT_EQ(TopDialogText(), "Exit KavoTracker?");
  // A MIDI note goes past the dialogs to the page.
  CPAL::TKeySym note;
  note.IsMIDI = note.Pressed = true;
  note.MIDIStatus = 0x90;
  note.MIDINote = 60;
  MainCore::HandleKeyPress(&note);
  EXPECT_EQ(TPageRecorder::Keys.size(), 1u);
  // Return answers the quit dialog: the program ends.
  Press(CPAL::ksReturn, Plain);
  EXPECT_TRUE(Globals::TerminateTracker);
  Globals::TerminateTracker = false;
  Globals::MouseActive = false;
}

TEST_F(MainCoreKeysTest, KeypadSlashAndStarChangeOctaveAndInstrumentWhenThePageLeavesThem) {
  using enum TKeyClass;
  TPageRecorder pages;
  TEditorPosition& p = Globals::EditorPosition;
  struct TCase {
    uint32_t Sym;
    TKeyClass Class;
    int32_t Octave, Instrument, OctaveAfter, InstrumentAfter;
  } cases[] = {
      {CPAL::ksKeypadDivide, Plain, 0, 7, 9, 7},      {CPAL::ksKeypadDivide, Plain, 4, 7, 3, 7},
      {CPAL::ksKeypadMultiply, Plain, 9, 7, 0, 7},    {CPAL::ksKeypadMultiply, Plain, 4, 7, 5, 7},
      {CPAL::ksKeypadDivide, Shift, 4, 0, 4, 255},    {CPAL::ksKeypadDivide, Shift, 4, 7, 4, 6},
      {CPAL::ksKeypadMultiply, Shift, 4, 255, 4, 0},  {CPAL::ksKeypadMultiply, Shift, 4, 7, 4, 8},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Sym) + " " + std::to_string(int(c.Class)) + " " + std::to_string(c.Octave));
    p.Octave = c.Octave;
    p.Instrument = c.Instrument;
    TPageRecorder::UseKeys = true;  // a page that uses the key keeps it
    Press(c.Sym, c.Class);
    EXPECT_EQ(p.Octave, c.Octave);
    EXPECT_EQ(p.Instrument, c.Instrument);
    TPageRecorder::UseKeys = false;
    Press(c.Sym, c.Class);
    EXPECT_EQ(p.Octave, c.OctaveAfter);
    EXPECT_EQ(p.Instrument, c.InstrumentAfter);
  }
}

TEST_F(MainCoreKeysTest, WithTheMouseSwitchedOffNoMouseEventReachesAnything) {
  TPageRecorder pages;
  Globals::MouseActive = false;
  Press('m', TKeyClass::Ctrl);
  ASSERT_TRUE(Globals::MouseActive);
  const int32_t afterSwitch = TPageRecorder::MouseEvents;  // the switch sends a plain move
  EXPECT_EQ(afterSwitch, 1);
  program.Shell.PushClick(100, 150, 1);
  program.PollUntil([] { return true; });
  EXPECT_GT(TPageRecorder::MouseEvents, afterSwitch);

  Press('m', TKeyClass::Ctrl);
  EXPECT_FALSE(Globals::MouseActive);
  const int32_t before = TPageRecorder::MouseEvents;
  Dialog::ShowReloadSamplesDialog();
  program.Shell.PushClick(300, 230, 1);  // on the dialog's OK button
  program.Shell.PushMouseMove(10, 10);
  program.PollUntil([] { return true; });
  EXPECT_EQ(TPageRecorder::MouseEvents, before);
  EXPECT_EQ(Dialog::DialogCount, 1);
  CloseDialogs();
}

TEST_F(MainCoreKeysTest, EscapeOpensTheClassicMenuWhoseItemsRunWithDownAndReturn) {
  TPageRecorder pages;
  Globals::CurrentPage = pnEmpty;
  program.Key(CPAL::ksEscape);
  ASSERT_EQ(CustomMenu::MenuCount, 1);
  EXPECT_EQ(CustomMenu::Menus[0], &CustomMenu::MenuMainMenu);
  // The page saw the Escape (it did not use it), the menu took the rest.
  EXPECT_EQ(TPageRecorder::Keys, std::vector<uint32_t>{CPAL::ksEscape});
  program.Key(CPAL::ksDown);
  program.Key(CPAL::ksDown);
  program.Key(CPAL::ksReturn);  // "View Patterns (F2)"
  EXPECT_EQ(CustomMenu::MenuCount, 0);
  EXPECT_EQ(Globals::CurrentPage, pnPatternEditor);

  // A sub-menu opens over the main menu; Escape closes one level at a time.
  program.Key(CPAL::ksEscape);
  program.Key(CPAL::ksDown);
  program.Key(CPAL::ksReturn);  // "Playback Menu..."
  ASSERT_EQ(CustomMenu::MenuCount, 2);
  EXPECT_EQ(CustomMenu::Menus[1], &CustomMenu::MenuPlaybackMenu);
  program.Key(CPAL::ksEscape);
  EXPECT_EQ(CustomMenu::MenuCount, 1);
  // While a menu is open the program-wide keys do not act; a MIDI note still reaches the page.
  program.Key(F(1));
  EXPECT_EQ(Globals::CurrentPage, pnPatternEditor);
  CPAL::TKeySym note;
  note.IsMIDI = note.Pressed = true;
  note.MIDIStatus = 0x90;
  note.MIDINote = 64;
  MainCore::HandleKeyPress(&note);
  ASSERT_EQ(TPageRecorder::Keys.size(), 3u);  // after the two Escapes that opened the menu
  EXPECT_EQ(TPageRecorder::Keys.back(), 0u);   // a MIDI event carries no key symbol
  TPageRecorder::Keys.pop_back();
  program.Key(CPAL::ksEscape);
  EXPECT_EQ(CustomMenu::MenuCount, 0);
  // The page saw the two Escapes that opened the menu and the release of the one that closed it.
  EXPECT_EQ(TPageRecorder::Keys,
            (std::vector<uint32_t>{CPAL::ksEscape, CPAL::ksEscape, CPAL::ksEscape | CPAL::KeyUpFlag}));

  // Shift+Escape opens the top menu bar from the keyboard instead.
  program.Key(CPAL::ksEscape, CPAL::kmLeftShift);
  EXPECT_TRUE(CustomTopMenu::TopMenuActive);
  EXPECT_EQ(CustomMenu::MenuCount, 0);
}

// Escape while a sample is being named leaves the name for the Play column, as the instrument
// list leaves its name editing: passed on, it opened the main menu, which then took the F-keys
// meant for the pages. On the Play column Escape opens the menu as on any page.
TEST_F(MainCoreKeysTest, EscapeAfterNamingASampleLeavesTheNameAndTheFKeysStillWork) {
  program.Key(F(3));
  ASSERT_EQ(Globals::CurrentPage, pnSampleList);
  TCustomSampleListBox& list = *PageSampleList::PageSampleListSampleListBox;
  program.Key(CPAL::ksLeft);  // from the Play column into the name
  ASSERT_LT(list.CursorPos, list.Width - 11);
  program.Key(CPAL::ksHome);
  program.Type("kick");
  EXPECT_EQ(Globals::Track->Samples[size_t(PageSampleList::PageSampleListCurrentSampleNr())]->Name.rfind("kick", 0), 0u);
  program.Key(CPAL::ksEscape);
  EXPECT_EQ(CustomMenu::MenuCount, 0);
  EXPECT_EQ(list.CursorPos, list.Width - 11) << "the cursor is back on the Play column";
  program.Key(F(2));
  EXPECT_EQ(Globals::CurrentPage, pnPatternEditor);
  program.Key(F(3));
  program.Key(CPAL::ksEscape);
  EXPECT_EQ(CustomMenu::MenuCount, 1) << "Escape on the Play column opens the main menu";
}

TEST_F(MainCoreKeysTest, ALeftPressInTheHeaderMeterCornerTogglesItOnceAndTheHeldPressStaysThere) {
  TPageRecorder pages;
  Globals::MouseActive = true;
  Globals::HeaderMeterMode = 0;
  // Window and text screen are both 640 x 400: a cell is 8 x 8 window pixels. The corner is
  // columns 58..78 of rows 5..8.
  auto cell = [](int32_t Column, int32_t Row) { return std::pair{Column * 8 + 3, Row * 8 + 3}; };
  auto poll = [this] { program.PollUntil([] { return true; }); };
  auto [x, y] = cell(60, 6);
  program.Shell.PushMouse(x, y, {1});
  poll();
  EXPECT_EQ(Globals::HeaderMeterMode, 1);
  EXPECT_EQ(Globals::FlashText, "Header shows the levels now");
  EXPECT_EQ(TPageRecorder::MouseEvents, 1);  // the move there, not the press
  for (const auto& [cx, cy] : {cell(58, 5), cell(78, 8), cell(70, 7)}) program.Shell.PushMouseMove(cx, cy);
  poll();
  EXPECT_EQ(Globals::HeaderMeterMode, 1);  // dragging inside the corner toggles nothing
  EXPECT_EQ(TPageRecorder::MouseEvents, 1);
  // Leaving the corner with the button held: the page gets that move, the release and the
  // plain move after it.
  auto [ox, oy] = cell(57, 6);
  program.Shell.PushMouse(ox, oy, {-1, 0});
  poll();
  EXPECT_EQ(TPageRecorder::MouseEvents, 4);

  // A press outside that is dragged into the corner toggles nothing either.
  auto [px, py] = cell(40, 20);
  program.Shell.PushMouse(px, py, {1});
  program.Shell.PushMouseMove(x, y);
  program.Shell.PushMouse(x, y, {-1, 0});
  poll();
  EXPECT_EQ(Globals::HeaderMeterMode, 1);
  // Two more clicks in the corner step it on to the wave and back to empty.
  program.Shell.PushClick(x, y, 1);
  program.Shell.PushClick(x, y, 1);
  poll();
  EXPECT_EQ(Globals::HeaderMeterMode, 0);
  EXPECT_EQ(Globals::FlashText, "Header corner is empty again");
  Globals::MouseActive = false;
}

TEST_F(MainCoreKeysTest, TheFrameShowsTheSongNameAndTheHexadecimalPlayingPositionWithTheMenuOverIt) {
  program.Key(F(5), CPAL::kmLeftCtrl);
  // Far enough into the song that hexadecimal and decimal differ.
  ASSERT_TRUE(program.PollUntil([] {
    return Globals::SubTrackInfo.Playing && Globals::SubTrackInfo.Row >= 0x1A && Globals::SubTrackInfo.Row < 0x20;
  }));
  program.Key(CPAL::ksEscape);
  ASSERT_EQ(CustomMenu::MenuCount, 1);
  const TEngineSubTrackInfo heard = Globals::SubTrackInfo;
  TCellCapture cells(kavotest::ScreenPaletteColours(), 80, 50);
  cells.Attach(*Globals::SpriteAtlasBatch);
  Globals::DoRedraw = true;
  MainCore::Draw();
  cells.Detach();
  ASSERT_TRUE(Globals::SubTrackInfo.Playing);

  EXPECT_EQ(cells.Text(12, 3, 18), "FF1 : Battle Remix");
  EXPECT_EQ(cells.Cell(12, 3).Fg, 5);
  char hex[3][3];
  std::snprintf(hex[0], 3, "%02X", unsigned(heard.Order));
  std::snprintf(hex[1], 3, "%02X", unsigned(heard.Pattern));
  std::snprintf(hex[2], 3, "%02X", unsigned(heard.Row));
  const std::string status = std::string("Playing, Order: ") + hex[0] + "/";
  EXPECT_EQ(cells.Text(2, 9, int32_t(status.size())), status);
  const std::string rest = std::string(", Pattern: ") + hex[1] + ", Row: " + hex[2] + "/";
  EXPECT_EQ(cells.Text(2 + int32_t(status.size()) + 2, 9, int32_t(rest.size())), rest);
  EXPECT_EQ(cells.Cell(18, 9).Fg, 3);  // values in colour 3
  // The classic main menu is drawn over the page: its title in its box.
  EXPECT_EQ(cells.Text(13, 16, 9), "Main Menu");
  EXPECT_EQ(cells.Text(10, 19, 12), "File Menu...");

  // The whole frame as presented to the window, kept for looking at.
  ASSERT_EQ(program.Shell.PresentedWidth, 640);
  ASSERT_EQ(program.Shell.PresentedHeight, 400);
  const char* out = std::getenv("KAVO_TEST_OUTPUT_DIR");
  ScreenCapture::TPicture picture{program.Shell.Presented, 640, 400};
  EXPECT_TRUE(ScreenCapture::SavePNG(std::string(out ? out : ".") + "/ProgramFrame.png", picture));
  Press(F(8), TKeyClass::Plain);
}

TEST_F(MainCoreKeysTest, ResizeModeKeysFitTheWindowToTheCellsOrToTheMasterAspectAndOnlyInAWindow) {
  using enum TKeyClass;
  Platform::TShellNull& shell = program.Shell;
  Globals::AdaptiveMode = false;
  Globals::ResizeMode = false;
  shell.ProgramSetWindowGeometry(0, 0, 1003, 605);
  Press('r', CtrlShift);
  EXPECT_TRUE(Globals::ResizeMode);
  EXPECT_EQ(Globals::FlashText, "Resize mode: Resize");
  EXPECT_EQ(shell.Window.Width, 1000);  // whole cells of 8 x 8
  EXPECT_EQ(shell.Window.Height, 600);
  Press('r', CtrlShift);
  EXPECT_FALSE(Globals::ResizeMode);
  EXPECT_EQ(Globals::FlashText, "Resize mode: Rescale");
  EXPECT_EQ(shell.Window.Width, 960);  // 640 x 400 stretched to the height of 600
  EXPECT_EQ(shell.Window.Height, 600);
  EXPECT_EQ(Globals::Screen.Width, 960);

  // In full screen the window-only keys use up the key and leave the size alone.
  CPAL::IsFullScreen = true;
  Globals::FlashText.clear();
  const TScreen before = Globals::Screen;
  for (const uint32_t sym : {uint32_t('c'), uint32_t('d')}) Press(sym, CtrlShift);
  EXPECT_EQ(Globals::Screen, before);
  EXPECT_EQ(Globals::FlashText, "");
  Press('r', CtrlShift);  // the mode still changes, the window does not
  EXPECT_TRUE(Globals::ResizeMode);
  EXPECT_EQ(Globals::Screen, before);
  CPAL::IsFullScreen = false;
  Globals::ResizeMode = false;
  Globals::AdaptiveMode = true;
}

// Ctrl+Shift+D on a 1280 x 1024 screen: 640 x 400 doubles to 1280 x 800, which is as large as a
// window of that shape gets there; pressed again the window keeps that size, and one standing
// near the screen's corner moves onto it.
TEST(MainCoreKeysScreenTest, CtrlShiftDDoublesTheWindowNoFurtherThanTheScreen) {
  kavotest::TWindowlessProgram program(Platform::SystemClock(), {0, 0, 1280, 1024});
  ASSERT_TRUE(program.Start({"kavotracker"}));
  Globals::AdaptiveMode = Globals::ResizeMode = false;
  Platform::TShellNull& shell = program.Shell;
  shell.ProgramSetWindowGeometry(0, 0, 640, 400);
  const uint32_t ctrlShift = CPAL::kmLeftCtrl | CPAL::kmLeftShift;
  program.Key('d', ctrlShift);
  EXPECT_EQ(shell.Window.Width, 1280);
  EXPECT_EQ(shell.Window.Height, 800);
  EXPECT_EQ(Globals::FlashText, "Size doubled");
  shell.ProgramSetWindowGeometry(300, 500, 1280, 800);
  for (int press = 0; press < 3; ++press) {
    program.Key('d', ctrlShift);
    EXPECT_EQ(shell.Window.Width, 1280);
    EXPECT_EQ(shell.Window.Height, 800);
    EXPECT_EQ(shell.Window.X, 0);
    EXPECT_EQ(shell.Window.Y, 224) << "the bottom edge on the screen's";
    EXPECT_EQ(Globals::Screen.Width, 1280);
    EXPECT_EQ(Globals::FlashText, "Size as large as the screen allows");
  }
  Globals::AdaptiveMode = true;
}

TEST_F(MainCoreKeysTest, TheWindowsCloseButtonAsksBeforeTheProgramEnds) {
  program.Shell.PushCloseRequest();
  program.PollUntil([] { return true; });
  EXPECT_FALSE(Globals::TerminateTracker);
  EXPECT_EQ(TopDialogText(), "Exit KavoTracker?");
  program.Key(CPAL::ksEscape);  // Escape answers Cancel: the program goes on
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_FALSE(Globals::TerminateTracker);
  program.Shell.PushCloseRequest();
  program.PollUntil([] { return true; });
  program.Key(CPAL::ksReturn);
  EXPECT_TRUE(Globals::TerminateTracker);
}

}  // namespace MainCoreKeysTestUnit
