// The settings page: which controls each section shows, the sound output lists walking the
// device tree and writing the chosen output back, the interpolation choices, the MIDI import
// settings reaching the song, "Save settings now" read back by Python's configparser, "Apply now"
// rebuilding the device, and the page drawn into a PNG.

#include <gtest/gtest.h>

#include "ConfigParserPeer.h"
#include "EditorHarness.h"
#include "EditorSongs.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsSettings.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageSettings.h"
#include "Platform/PcmBackendNull.h"
#include "Internal/State/SystemInfo.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace pageSettingsTestUnit {

namespace {

using namespace PageSettings;

// The tree as the program builds it: "None" with "Primary", the native mode with two devices.
TSoundModes TestSoundModes() {
  // Builds a device that offers 8 and 16 bits at each rate, both in mono and stereo. Devices thus
  // differ only in their rates, and a change of device can force a new rate but never new bits or
  // channels.
  auto device = [](int32_t Index, const std::string& Name, std::vector<int32_t> Rates) {
    TSoundDevice d;
    d.Index = Index;
    d.Name = Name;
    for (int32_t rate : Rates) {
      TSoundSampleRate r{rate, {}};
      for (int32_t bits : {8, 16}) r.Bits.push_back({bits, {{1, "Mono"}, {2, "Stereo"}}});
      d.SampleRates.push_back(r);
    }
    return d;
  };
  // 0 and 48 are the numbers kept in the settings, not list positions: "ALSA" is stored as 48 but
  // stands at position 1.
  return {{0, "None", {device(0, "Primary", {8000, 22050, 44100, 48000})}},
          {48, "ALSA", {device(0, "Card A", {44100, 48000}), device(1, "Card B", {22050, 96000})}}};
}

// Gives the selected text, or "(none)" when the index is negative or past the end, as in an empty
// list. The sign is tested before the cast, which would turn -1 into a huge number.
std::string Chosen(const TCustomListBox* List) {
  return List->ItemIndex >= 0 && size_t(List->ItemIndex) < List->Items.size() ? List->Items[size_t(List->ItemIndex)]
                                                                               : "(none)";
}
// The five texts follow the device tree from mode to channels, so one comparison covers the whole
// chain of lists.
std::vector<std::string> ChosenSound() {
  return {Chosen(PageSettingsSoundOutputDeviceModeListBox), Chosen(PageSettingsSoundOutputDeviceDeviceListBox),
          Chosen(PageSettingsSoundOutputDeviceSampleRateListBox), Chosen(PageSettingsSoundOutputDeviceBitsListBox),
          Chosen(PageSettingsSoundOutputDeviceChannelsListBox)};
}
// Selects an entry and then passes the list to the page's handler, which stores the setting and
// refills the dependent lists.
void Choose(TCustomListBox* List, int32_t Index) {
  List->ItemIndex = Index;
  PagesSettingsProc(List);
}

// Runs the settings page on the editor harness with the device tree above. The song is taken out
// of Globals, so the page has to work without one unless a test supplies it.
class PageSettingsTest : public kavotest::EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    SavedTrack = std::move(Globals::Track);
    SavedModes = SystemInfo::SoundModes;
    SavedSettings = Globals::SoundSettings;
    SystemInfo::SoundModes = TestSoundModes();
    Globals::SoundSettings = MainCore::TSoundSettings{};
    // These values are set before the page is built, because InitPageSettings selects its list
    // entries from them.
    Globals::SoundMode = 48, Globals::SoundDevice = 0, Globals::SoundSampleRate = 44100;
    Globals::SoundBits = 16, Globals::SoundChannels = 2;
    InitPageSettings();
  }
  void TearDown() override {
    DonePageSettings();
    SystemInfo::SoundModes = SavedModes;
    Globals::SoundSettings = SavedSettings;
    EditorHarness::TearDown();
    // This assignment destroys the song a test has put into Globals::Track. It comes after the
    // harness's TearDown because the MIDI test hands that song to Watch.
    Globals::Track = std::move(SavedTrack);
  }
  TSoundModes SavedModes;
  MainCore::TSoundSettings SavedSettings;
  std::unique_ptr<TEngineTrack> SavedTrack;
};

TEST_F(PageSettingsTest, OnlyTheSelectedSectionIsShownWithTheTwoBottomButtons) {
  EXPECT_TRUE(PageSettingsSectionToggleButtons[ssSound]->Pressed);
  EXPECT_TRUE(PageSettingsSoundOutputDeviceModeListBox->Visible);
  EXPECT_FALSE(PageSettingsFontHighResToggle->Visible);
  EXPECT_FALSE(PageSettingsMIDIImportFullConvertToggle->Visible);
  EXPECT_TRUE(PageSettingsSaveSettingsNowButton->Visible);
  // Pressing "More" through the keyboard: focus the button and confirm.
  PageSettingsSectionToggleButtons[ssMore]->TakeFocus();
  CPAL::TKeySym enter;
  enter.Pressed = true;
  enter.Sym = CPAL::ksReturn;
  EXPECT_TRUE(PageSettingsHandleKeyPress(&enter));
  EXPECT_FALSE(PageSettingsSectionToggleButtons[ssSound]->Pressed);
  EXPECT_FALSE(PageSettingsSoundOutputDeviceModeListBox->Visible);
  EXPECT_TRUE(PageSettingsFontHighResToggle->Visible);
  EXPECT_TRUE(PageSettingsPatternOutOfRowBlackToggle->Visible);
  EXPECT_TRUE(PageSettingsMouseCursorListBox->Visible);
  EXPECT_TRUE(PageSettingsRegisterFileExtensionsButton->Visible);
}

TEST_F(PageSettingsTest, SoundListsShowTheStoredOutputAndKeepChoicesByText) {
  // The stored 48, 0, 44100, 16 and 2 appear as the texts of their entries.
  EXPECT_EQ(ChosenSound(), (std::vector<std::string>{"ALSA", "Card A", "44100 Hz", "16", "Stereo"}));
  // "Card B" has no 44100 Hz: its first rate is taken, bits and channels keep their text.
  Choose(PageSettingsSoundOutputDeviceDeviceListBox, 1);
  // A new device refills the lists to its right. Each looks for its old text and takes its first
  // entry if that is missing, here 22050 Hz, and the result is stored as well.
  EXPECT_EQ(ChosenSound(), (std::vector<std::string>{"ALSA", "Card B", "22050 Hz", "16", "Stereo"}));
  EXPECT_EQ(Globals::SoundDevice, 1);
  EXPECT_EQ(Globals::SoundSampleRate, 22050);
  // The mode "None": "Primary" offers 22050 Hz too, so the rate stays; the running device does not change.
  TEngineSound* running = Globals::Sound.get();
  Choose(PageSettingsSoundOutputDeviceModeListBox, 0);
  // The device number goes from 1 back to 0, as "Primary" is the only device of this mode. The
  // rate is found again by its text, although it stands at another position than under "Card B".
  EXPECT_EQ(ChosenSound(), (std::vector<std::string>{"None", "Primary", "22050 Hz", "16", "Stereo"}));
  EXPECT_EQ(Globals::SoundMode, 0);
  EXPECT_EQ(Globals::SoundDevice, 0);
  EXPECT_EQ(Globals::Sound.get(), running);
  Choose(PageSettingsSoundOutputDeviceChannelsListBox, 0);
  EXPECT_EQ(Globals::SoundChannels, 1);
  // Choosing other bits refills the channel list, and "Mono", chosen just before, has to survive
  // that.
  Choose(PageSettingsSoundOutputDeviceBitsListBox, 0);
  EXPECT_EQ(Globals::SoundBits, 8);
  EXPECT_EQ(Chosen(PageSettingsSoundOutputDeviceChannelsListBox), "Mono");
}

TEST_F(PageSettingsTest, StoredValuesTheTreeLacksSelectFirstEntriesWithoutBeingWritten) {
  // The tree has neither a device 7 nor a rate of 12345 Hz. The page shows the first entries
  // instead, but showing them must not overwrite what is stored, so a device that is missing for
  // now isn't forgotten.
  Globals::SoundMode = 48, Globals::SoundDevice = 7, Globals::SoundSampleRate = 12345;
  ReinitPageSettings();
  EXPECT_EQ(ChosenSound(), (std::vector<std::string>{"ALSA", "Card A", "44100 Hz", "16", "Stereo"}));
  EXPECT_EQ(Globals::SoundDevice, 7);
  EXPECT_EQ(Globals::SoundSampleRate, 12345);
  // An empty level empties every list to its right and leaves those settings alone.
  SystemInfo::SoundModes[1].Devices[0].SampleRates.clear();
  DonePageSettings();
  Globals::SoundDevice = 0;
  InitPageSettings();
  EXPECT_EQ(ChosenSound(), (std::vector<std::string>{"ALSA", "Card A", "(none)", "(none)", "(none)"}));
  EXPECT_TRUE(PageSettingsSoundOutputDeviceBitsListBox->Items.empty());
  // With nothing selected in the rate list there is no value to store, so even an explicit update
  // keeps 12345.
  UpdateSettings();
  EXPECT_EQ(Globals::SoundSampleRate, 12345);
}

TEST_F(PageSettingsTest, InterpolationChoicesStoreMethodAndPoints) {
  struct TCase {
    const char* Item;
    // The order of the cases matters. "FastSINC64" and "Nearest" set only the method, so the
    // points stay at what the case before left: 256 after "SINC256" and 8 after "SINC8".
    int32_t Method, Points;
  } const cases[] = {{"SINC256", 12, 256}, {"FastSINC64", 7, 256}, {"SINC8", 12, 8}, {"Nearest", 0, 8}};
  // Starting from 8 means the first case has to change the points to 256 itself.
  Globals::SoundResamplingPoints = 8;
  for (const TCase& c : cases) {
    const auto& items = PageSettingsSoundOutputDeviceResamplingListBox->Items;
    const auto at = std::find(items.begin(), items.end(), c.Item);
    ASSERT_NE(at, items.end()) << c.Item;
    Choose(PageSettingsSoundOutputDeviceResamplingListBox, int32_t(at - items.begin()));
    EXPECT_EQ(Globals::SoundResampling, c.Method) << c.Item;
    EXPECT_EQ(Globals::SoundResamplingPoints, c.Points) << c.Item;
  }
  // Point counts the list lacks, and unknown methods, show "Nearest" until a list changes.
  for (auto [method, points] : {std::pair{12, 24}, std::pair{13, 8}, std::pair{12, 1024}}) {
    Globals::SoundResampling = method, Globals::SoundResamplingPoints = points;
    ReinitPageSettings();
    // 12 with 24 points and the unknown method 13 have no entry and show "Nearest". 12 with 1024
    // points has one, which shows that large counts are not refused as such.
    EXPECT_EQ(Chosen(PageSettingsSoundOutputDeviceResamplingListBox), points == 1024 ? "SINC1024" : "Nearest");
    // Showing "Nearest" must not store its method 0.
    EXPECT_EQ(Globals::SoundResampling, method);
  }
}

TEST_F(PageSettingsTest, MIDIImportSettingsReachTheSongUnderTheLock) {
  Globals::Track = kavotest::MakeSong(4, {{0, 64}}, {0});
  // The song starts with the opposite of what the toggle will say, so the later check proves that
  // the value was carried over.
  Globals::Track->MIDIFullModConvert = true;
  // The song is handed to Watch before the first change, so all four changes fall under it.
  Watch(Globals::Track.get());
  PageSettingsMIDIImportFullConvertToggle->Checked = false;
  PagesSettingsProc(PageSettingsMIDIImportFullConvertToggle);
  PageSettingsMIDIImportScanModeMultiToggle->Value = 1;
  PagesSettingsProc(PageSettingsMIDIImportScanModeMultiToggle);
  PageSettingsMIDIImportRowsPerBeatThumbbar->Value = 6;
  PagesSettingsProc(PageSettingsMIDIImportRowsPerBeatThumbbar);
  PageSettingsMIDIImportPatternRowsThumbbar->Value = 96;
  PagesSettingsProc(PageSettingsMIDIImportPatternRowsThumbbar);
  // The handler writes to two places: the global setting and the song that is loaded now. Both are
  // checked for the two switches.
  EXPECT_FALSE(Globals::MIDIFullModConvert);
  EXPECT_FALSE(Globals::Track->MIDIFullModConvert);
  EXPECT_TRUE(Globals::MIDIExactScan);
  EXPECT_TRUE(Globals::Track->MIDIExactScan);
  EXPECT_EQ(Globals::Track->MIDIRowsPerBeat, 6);
  EXPECT_EQ(Globals::Track->MIDIPatternSize, 96);
}

TEST_F(PageSettingsTest, ScreenApplyNowAndTheFontToggle) {
  if (Globals::ScreenRatios.empty()) Globals::CalculateScreenRatios();
  ASSERT_GE(Globals::ScreenRatios.size(), 2u);
  // The fixture doesn't save the screen state, so this test keeps copies and puts them back
  // itself.
  const bool savedAdaptive = Globals::AdaptiveMode;
  const int32_t savedRatio = Globals::CurrentScreenRatio;
  const TScreen savedScreen = Globals::Screen, savedMaster = Globals::MasterScreen;
  // Line 0 changes nothing until "Apply now", which then turns adaptive mode on.
  Globals::AdaptiveMode = false;
  Choose(PageSettingsScreenRatioListBox, 0);
  EXPECT_EQ(Globals::CurrentScreenRatio, savedRatio);
  EXPECT_FALSE(Globals::AdaptiveMode);
  PagesSettingsProc(PageSettingsScreenRatioApplyNowButton);
  EXPECT_TRUE(Globals::AdaptiveMode);
  EXPECT_EQ(Globals::FlashText, "Adaptive text mode");
  // Line 2 is ratio entry 1; its "Apply now" leaves adaptive mode and resets the window size.
  Choose(PageSettingsScreenRatioListBox, 2);
  EXPECT_EQ(Globals::CurrentScreenRatio, 1);
  PagesSettingsProc(PageSettingsScreenRatioApplyNowButton);
  EXPECT_FALSE(Globals::AdaptiveMode);
  EXPECT_EQ(Globals::FlashText, "Size reseted");
  EXPECT_EQ(PageSettingsScreenRatioListBox->Items[2], ScreenRatioLine(1));
  // A line: ratio, pixel size and text size right-aligned in 2, 4 and 3 places between the rules.
  const TScreenRatios savedRatios = Globals::ScreenRatios;
  // Two made-up ratios replace the computed list, one with short numbers and one that fills the
  // places, so the padding can be checked against fixed texts.
  Globals::ScreenRatios = {TScreenRatio{4, 3, 80, 60, TScreen{640, 480, 0}}, TScreenRatio{16, 10, 160, 100, TScreen{1280, 800, 0}}};
  EXPECT_EQ(ScreenRatioLine(0), "  4 :  3\x84\x83 640 x  480\x84\x83 80 x  60");
  // The literal is split after \x83 because a hex escape takes every hex digit that follows;
  // without the split, the digits of 1280 would become part of it. In the line above, a space ends
  // the escape.
  EXPECT_EQ(ScreenRatioLine(1), " 16 : 10\x84\x83" "1280 x  800\x84\x83" "160 x 100");
  // Padding only adds: a text longer than its 3 places is returned whole.
  EXPECT_EQ(StringPadding("12345", 3, " "), "12345");
  Globals::ScreenRatios = savedRatios;
  Globals::AdaptiveMode = savedAdaptive, Globals::CurrentScreenRatio = savedRatio;
  Globals::Screen = savedScreen, Globals::MasterScreen = savedMaster;

  // The shortcut flipped the font elsewhere: the toggle and the state line follow.
  const bool savedFont = Globals::UseHighResolutionFont, savedArray = Globals::SpriteAtlasIsArray;
  // Taking the opposite of the toggle makes sure the two disagree before the update, whatever the
  // font was at the start.
  Globals::UseHighResolutionFont = !PageSettingsFontHighResToggle->Checked;
  Globals::SpriteAtlasIsArray = false;
  UpdatePageSettingsFontToggle();
  EXPECT_EQ(PageSettingsFontHighResToggle->Checked, Globals::UseHighResolutionFont);
  EXPECT_EQ(PageSettingsFontStateText->Caption, "In use: oldschool, " + std::to_string(GlobalData::FontWidth) + "x" +
                                                   std::to_string(GlobalData::FontHeight) + " per character");
  Globals::UseHighResolutionFont = savedFont, Globals::SpriteAtlasIsArray = savedArray;
}

TEST_F(PageSettingsTest, ScaleShowsTheStoredFactorRoundedHalfToEven) {
  // 1.125 has an exact float value, so 112.5 is a true tie and goes to the even 112, where
  // rounding half up would give 113.
  for (auto [scale, shown] : {std::pair{2.0f, 200}, std::pair{1.125f, 112}, std::pair{1.5f, 150}}) {
    Globals::ScreenScale = scale;
    ReinitPageSettings();
    EXPECT_EQ(PageSettingsScreenScaleThumbbar->Value, shown) << scale;
  }
}

TEST_F(PageSettingsTest, SaveSettingsNowWritesTheNewValueConfigparserReads) {
  KAVO_REQUIRE_PROGRAM("python3");
  kavotest::TempDir dir;
  const std::string savedPath = Globals::ApplicationDataPath;
  // The settings file is written to the temporary folder, so the test doesn't touch the user's
  // own.
  Globals::ApplicationDataPath = dir.Path().string() + "/";
  PageSettingsMIDIImportRowsPerBeatThumbbar->Value = 12;
  PagesSettingsProc(PageSettingsMIDIImportRowsPerBeatThumbbar);
  const auto& items = PageSettingsSoundOutputDeviceResamplingListBox->Items;
  Choose(PageSettingsSoundOutputDeviceResamplingListBox,
         int32_t(std::find(items.begin(), items.end(), "SINC256") - items.begin()));
  PagesSettingsProc(PageSettingsSaveSettingsNowButton);
  // Reading the file back with another program's parser shows that its syntax holds outside the
  // editor as well, which the editor's own reader couldn't prove.
  const auto entries = kavotest::ReadWithConfigParser(Globals::ConfigFileName());
  // The two values of 12 are unrelated: this one is the number of rows per beat set above, the
  // next is the method behind "SINC256", whose 256 points are stored under a key of their own.
  EXPECT_EQ(kavotest::ConfigValue(entries, "midiimport", "rowsperbeat"), "12");
  EXPECT_EQ(kavotest::ConfigValue(entries, "audiodevice", "resampling"), "12");
  EXPECT_EQ(kavotest::ConfigValue(entries, "audiodevice", "resamplingpoints"), "256");
  Globals::ApplicationDataPath = savedPath;
}

// "Apply now" rebuilds the program's device from the settings; a null output stands in for ALSA.
TEST(PageSettingsApply, ApplyNowRebuildsTheDeviceFromTheChosenSettings) {
  // This test has no fixture, so it saves and restores the globals itself.
  const TSoundModes savedModes = SystemInfo::SoundModes;
  const MainCore::TSoundSettings savedSettings = Globals::SoundSettings;
  SystemInfo::SoundModes = TestSoundModes();
  // The backends and the platform refer to this local clock, so the sound system has to be shut
  // down before the function ends.
  Platform::TClockFake clock;
  MainCore::TSoundPlatform platform;
  // Devices are told apart by the count of sound outputs made, not by address: a device made
  // after the old one was freed may well take its place in memory.
  int32_t outputsMade = 0;
  // The factory counts its calls and returns an output that needs no hardware, so choosing ALSA
  // works on a machine without a sound card.
  platform.MakePcmBackend = [&clock, &outputsMade] {
    ++outputsMade;
    return std::make_unique<Platform::TPcmBackendNull>(clock);
  };
  platform.Clock = &clock;
  std::vector<std::string> console;
  platform.ConsoleWriteln = [&console](const std::string& Line) { console.push_back(Line); };
  Globals::SoundSettings = MainCore::TSoundSettings{};
  Globals::SoundSettings.SoundMode = 0;
  // The platform has to be in place before InitSoundSystem, so that the first device already uses
  // the counting factory.
  Globals::SoundSystem.SetPlatform(platform);
  Globals::SoundSystem.InitSoundSystem();
  InitPageSettings();
  // The starting count is taken after the setup, because that may have made outputs of its own.
  const int32_t before = outputsMade;
  Choose(PageSettingsSoundOutputDeviceModeListBox, 1);
  // Switching to ALSA put "Card A" into the device list, and position 1 of its rates is 48000 Hz,
  // the rate looked for in the console message below.
  Choose(PageSettingsSoundOutputDeviceSampleRateListBox, 1);
  EXPECT_EQ(outputsMade, before) << "a list change alone leaves the running device";
  // Only this button brings the stored choices to the device; exactly one more output must be
  // made, neither none nor two.
  PagesSettingsProc(PageSettingsSoundOutputDeviceApplyNowButton);
  EXPECT_EQ(outputsMade, before + 1) << "Apply makes a new device";
  ASSERT_NE(Globals::Sound, nullptr);
  EXPECT_EQ(Globals::SoundMode, 48);
  ASSERT_FALSE(console.empty());
  EXPECT_NE(console.back().find("48000 Hz"), std::string::npos) << console.back();
  DonePageSettings();
  // The sound system is shut down while the clock and the counter that the factory refers to still
  // exist. The platform is then replaced by an empty one, so no later test calls a factory with
  // dangling references.
  Globals::SoundSystem.DoneSoundSystem();
  Globals::SoundSystem.SetPlatform({});
  SystemInfo::SoundModes = savedModes;
  Globals::SoundSettings = savedSettings;
}

}  // namespace

class PageSettingsScreenTest : public kavotest::ToolkitScreen {};

TEST_F(PageSettingsScreenTest, DrawsTheSoundSection) {
  const TSoundModes savedModes = SystemInfo::SoundModes;
  SystemInfo::SoundModes = TestSoundModes();
  // Device 1 and 96000 Hz are second entries in their lists, so the picture shows selections that
  // the first-entry fallback wouldn't give.
  Globals::SoundMode = 48, Globals::SoundDevice = 1, Globals::SoundSampleRate = 96000;
  InitPageSettings();
  Frame([] {
    // 79 and 49 are the last column and row of the 80 by 50 screen. The whole area is filled
    // before the page is drawn over it.
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    DrawPageSettings();
  });
  const std::string path = kavotest::TestOutputPath("PageSettings.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;
  EXPECT_EQ(Globals::ActivePage, "Settings (Shift-F5)");
  EXPECT_EQ(Globals::CurrentPage, pnSettings);
  EXPECT_EQ(Text(37, 17, 5), "Sound");
  EXPECT_EQ(Text(4, 19, 4), "Mode");
  // The lists start at row 21, so each second entry is on row 22: "ALSA", "Card B" and "96000 Hz"
  // stand side by side there.
  EXPECT_EQ(Text(4, 21, 4), "None");
  EXPECT_EQ(Text(4, 22, 4), "ALSA");
  EXPECT_EQ(Text(17, 22, 6), "Card B");
  EXPECT_EQ(Text(34, 22, 8), "96000 Hz");
  EXPECT_EQ(Text(63, 21, 7), "Nearest");
  EXPECT_EQ(Text(13, 31, 9), "Dithering");
  // Nothing offers ASIO, a Windows driver model that ALSA has no counterpart of.
  for (int32_t row = 12; row < 50; ++row)
    EXPECT_EQ(Text(0, row, 80).find("ASIO"), std::string::npos) << "row " << row;
  DonePageSettings();
  SystemInfo::SoundModes = savedModes;
}

}  // namespace pageSettingsTestUnit
