// The settings: the order in which defaults, "config.ini" and the command line apply, the file
// as Python's configparser reads it back, damaged files, and the switches.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/EngineFunctions.h"
#include "Internal/State/Globals.h"
#include "Internal/State/INI.h"
#include "ConfigParserPeer.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace globalsSettingsTestUnit {

namespace {

using TEntry = kavotest::TConfigValue;

// Fixture for settings tests that go through a real file. GoogleTest builds a new fixture object
// for each test, but the settings are statics of Globals that outlive it, so a test has to call
// Start (or StartUpGlobals) before it can rely on their values.
class GlobalsSettingsTest : public ::testing::Test {
protected:
  void SetUp() override {
    Globals::ApplicationDataPath = dir.Path().string() + "/";
    Globals::CalculateScreenRatios();
    Globals::InitScreen();
  }
  std::string Config() const { return Globals::ConfigFileName(); }
  // Takes the text by its length, not up to a terminator, so zero bytes and invalid UTF-8 reach
  // the file unchanged; the damaged-file test needs this.
  void WriteConfig(const std::string& Text) const {
    kavotest::WriteFileBytes(Config(), std::vector<uint8_t>(Text.begin(), Text.end()));
  }
  // Defaults, file, command line and the window keys, in the start-up order.
  static void Start(std::vector<std::string> Arguments = {"kavotracker"}) {
    // The order matters. InitValues comes first, so nothing from an earlier start in the same
    // process passes for a loaded value. LoadGlobalData comes after ParseParameter, so what it
    // takes from the file can replace what a switch has just set.
    Globals::InitValues();
    Globals::ResetParameter();
    Globals::LoadPreGlobalData();
    Globals::ParseParameter(Arguments);
    Globals::LoadGlobalData();
  }
  // An outside parser reads the file, so a mistake shared by the program's own writer and reader
  // would still show.
  std::vector<TEntry> ReadBack() const { return kavotest::ReadWithConfigParser(Config()); }
  static std::string Value(const std::vector<TEntry>& Entries, const std::string& Section, const std::string& Key) {
    return kavotest::ConfigValue(Entries, Section, Key);
  }
  // Created anew with each fixture, so a test begins without a config file unless it writes or
  // saves one.
  kavotest::TempDir dir;
};

TEST_F(GlobalsSettingsTest, WrittenFileReadsBackInConfigparserInKeyOrderWithTheValuesInEffect) {
  KAVO_REQUIRE_PROGRAM("python3");
  Start();
  Globals::DoDrawBorder = false;
  Globals::HeaderMeterMode = 1;
  Globals::BufferLaenge = 120;
  Globals::SoundMode = 0;
  Globals::MIDIInRecordStart = true;
  Globals::SoundResamplingLUT = 5;  // never stored
  Globals::SoundDeviceGUID = KavoGUIDTools::StringToGUID("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EngineFunctions::KeyboardType = 2;
  Globals::SetScreenScale(1.5f);
  Globals::WindowPositionValid = true;
  Globals::WindowLeft = -20;
  Globals::WindowTop = 30;
  ASSERT_TRUE(Globals::SaveGlobalData());

  const std::vector<TEntry> read = ReadBack();
  // Sections in the order of their first key.
  std::vector<std::string> sections;
  // Only a change of section adds a name. If the keys of "audio" were split by another section,
  // "audio" would appear twice and the comparison below would fail.
  for (const TEntry& e : read)
    if (sections.empty() || sections.back() != e.Section) sections.push_back(e.Section);
  EXPECT_EQ(sections, (std::vector<std::string>{"global", "screen", "audio", "audiodevice", "patterneditor", "midiin",
                                                "dircache", "midiimport", "pageinfo", "pageinfopage0",
                                                "pageinfopage1", "pageinfopage2", "pageinfopage3",
                                                "pageinfopage4"}));
  // Keys of each section in table order.
  for (const std::string& section : sections) {
    // Compares the complete lists, so a missing key, an extra key and a swapped pair all fail.
    std::vector<std::string> inFile, inTable;
    for (const TEntry& e : read)
      if (e.Section == section) inFile.push_back(e.Key);
    for (const Globals::TSetting& s : Globals::Settings())
      if (s.Section == section) inTable.push_back(s.Key);
    EXPECT_EQ(inFile, inTable) << section;
  }
  // Values are compared as text, which also fixes the format: 1.5 must be written as "1.50" and
  // true as "1". The buffer table setting stays "0" although 5 was set above. The ratio 16 to 10
  // is that of the 640 by 400 screen.
  const std::pair<std::pair<const char*, const char*>, const char*> expected[] = {
      {{"global", "configured"}, "1"},       {{"global", "drawborder"}, "0"},
      {{"global", "mouseactive"}, "1"},      {{"global", "headermeter"}, "1"},
      {{"global", "screenx"}, "-20"},        {{"global", "screeny"}, "30"},
      {{"global", "screenwidth"}, "640"},    {{"global", "screenheight"}, "400"},
      {{"global", "fullscreenwidth"}, "640"}, {{"global", "keyboardtype"}, "2"},
      {{"screen", "scale"}, "1.50"},         {{"audio", "bufferlength"}, "120"},
      {{"audio", "buffercount"}, "4"},       {{"audio", "resamplinglut"}, "0"},
      {{"audiodevice", "mode"}, "0"},        {{"audiodevice", "deviceguid"}, "{01234567-89AB-CDEF-0123-456789ABCDEF}"},
      {{"audiodevice", "samplerate"}, "44100"}, {{"midiin", "recordstart"}, "1"},
      {{"midiin", "pitchbenddepth"}, "12"},  {{"screen", "widthratio"}, "16"},
      {{"screen", "heightratio"}, "10"},
  };
  for (const auto& [where, value] : expected) EXPECT_EQ(Value(read, where.first, where.second), value) << where.second;

  // Read again at the next start, everything comes back.
  Start();
  // Start has put the defaults back before reading, so values such as the buffer length 120 can
  // only have come from the saved file.
  EXPECT_FALSE(Globals::DoDrawBorder);
  EXPECT_EQ(Globals::HeaderMeterMode, 1);
  EXPECT_EQ(Globals::BufferLaenge, 120);
  EXPECT_EQ(EngineFunctions::KeyboardType.load(), 2);
  EXPECT_FLOAT_EQ(Globals::ScreenScale, 1.5f);
  EXPECT_TRUE(Globals::WindowPositionValid);
  EXPECT_EQ(Globals::WindowLeft, -20);
  EXPECT_EQ(KavoGUIDTools::GUIDToString(Globals::SoundDeviceGUID), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  EXPECT_EQ(Globals::SoundResamplingLUT, 0);
}

TEST_F(GlobalsSettingsTest, FirstStartOpensTheSettingsPageAndLaterStartsDoNot) {
  // A copy, so all three start-ups get the same folder whatever happens to the static in between.
  const std::string data = Globals::ApplicationDataPath;
  Globals::StartUpGlobals({"kavotracker"}, data);
  EXPECT_TRUE(Globals::RunConfiguration);
  Start();
  ASSERT_TRUE(Globals::SaveGlobalData());
  // The empty fallback differs from "1", so a missing key cannot pass for a stored one.
  const TINI ini(Config());
  EXPECT_EQ(ini.ReadString("global", "configured", ""), "1");
  Globals::StartUpGlobals({"kavotracker"}, data);
  EXPECT_FALSE(Globals::RunConfiguration);
  // The switch opens it anyway, whatever its prefix.
  Globals::StartUpGlobals({"kavotracker", "-CONFIG"}, data);
  EXPECT_TRUE(Globals::RunConfiguration);
}

// "+BORDER" asks for the border, yet drawborder=0 in the file wins. The header meter value 7 is
// out of range and comes back as 2.
TEST_F(GlobalsSettingsTest, FileKeysOverrideSwitchesOfTheSameVariable) {
  WriteConfig("[global]\ndrawborder=0\nheadermeter=7\n");
  Start({"kavotracker", "+BORDER"});
  EXPECT_FALSE(Globals::DoDrawBorder);
  EXPECT_EQ(Globals::HeaderMeterMode, 2);
}

// One command line with the song name and the two switch states expected from it.
struct TArgsCase {
  std::vector<std::string> Arguments;
  std::string Song;
  bool Classic, FPS;
};

// In these cases "+" and "/" turn a switch on, "-" turns it off, and letter case does not matter.
// The second case names neither switch and so shows the defaults: classic mode on, frame counter
// off. The last one shows that an empty argument is skipped and that the song may follow a switch.
TEST_F(GlobalsSettingsTest, CommandLineNamesTheSongAndSetsSwitches) {
  const TArgsCase cases[] = {
      {{"kavotracker", "song.it", "-classic", "/fps"}, "song.it", false, true},
      // A second plain word is read as the switch "THER.IT" and ignored.
      {{"kavotracker", "song.it", "other.it"}, "song.it", true, false},
      // An absolute path is the song, not a switch.
      {{"kavotracker", "/home/u/song.it", "+FPS"}, "/home/u/song.it", true, true},
      {{"kavotracker", "", "-CLASSIC", "x.mod"}, "x.mod", false, false},
  };
  for (const TArgsCase& c : cases) {
    SCOPED_TRACE(c.Arguments[1]);
    Start(c.Arguments);
    EXPECT_EQ(Globals::ForceFileToLoad, c.Song);
    EXPECT_EQ(Globals::ClassicMode, c.Classic);
    EXPECT_EQ(Globals::ShowFPSCounter, c.FPS);
  }
  // The blank before 100 is accepted, while "x" is no number and leaves the buffer count at 4. No
  // song has been named yet, so "/qwertz" is taken as a path; "/fps" in the first case follows a
  // song and acts as a switch.
  Start({"kavotracker", "+bufferlength= 100", "-BUFFERCOUNT=x", "/qwertz"});
  EXPECT_EQ(Globals::BufferLaenge, 100);
  EXPECT_EQ(Globals::BufferCount, 4);
  EXPECT_EQ(Globals::ForceFileToLoad, "/qwertz");
  // A layout switch selects its layout even with "-", which here does not mean off.
  Start({"kavotracker", "song.mod", "-AZERTY"});
  EXPECT_EQ(EngineFunctions::KeyboardType.load(), 2);
}

TEST_F(GlobalsSettingsTest, DamagedFileGivesDefaultsOrClampedValuesAndIsRewrittenClean) {
  KAVO_REQUIRE_PROGRAM("python3");
  std::string text =
      "[global]\nmouseactive=yes please\nheadermeter=-99999999999999\nscreenwidth=2147483647\n"
      "screenheight=-5\nfullscreenwidth=99999999\nkeyboardtype=1000\nscreenx=\nscreeny=5\n"
      "[audio]\nbufferlength=5\nbuffercount=100000\nmaxnnachannels=-1\n"
      "[audiodevice]\nsamplerate=0x10\ndeviceguid={not-a-guid}\nchannels=\xff\xfe\n"
      "[screen]\nscale=NaN\nwidthratio=2147483647\nheightratio=-2147483648\n";
  // Starts with a zero byte, so the length must be given explicitly: a string built from the bare
  // pointer would be empty. The minus one drops the literal's own terminator.
  constexpr char binary[] = "\0\x01\x02garbage=\x80\xff\n";
  text += std::string(binary, sizeof binary - 1);
  WriteConfig(text);
  Start();
  EXPECT_TRUE(Globals::MouseActive);
  EXPECT_EQ(Globals::HeaderMeterMode, 0);  // a number too large to read leaves the default
  EXPECT_EQ(Globals::Screen.Width, Globals::MaxWindowSize);
  EXPECT_EQ(Globals::Screen.Height, Globals::MasterScreen.Height);
  EXPECT_EQ(Globals::FullScreen.Width, Globals::MaxWindowSize);
  EXPECT_EQ(EngineFunctions::KeyboardType.load(), 2);
  // screeny=5 alone is not enough; with screenx empty the pair does not count as a position.
  EXPECT_FALSE(Globals::WindowPositionValid);
  // Readable numbers outside the range move to its nearest end: 5 rises to 10, 100000 falls to
  // 100, and -1 channels become 1.
  EXPECT_EQ(Globals::BufferLaenge, 10);
  EXPECT_EQ(Globals::BufferCount, 100);
  EXPECT_EQ(Globals::SoundMaxNNAChannels, 1);
  EXPECT_EQ(Globals::SoundSampleRate, 8000);  // hexadecimal 16, raised to the lowest rate
  EXPECT_EQ(Globals::SoundChannels, 2);
  EXPECT_EQ(KavoGUIDTools::GUIDToString(Globals::SoundDeviceGUID), "{00000000-0000-0000-0000-000000000000}");
  EXPECT_FLOAT_EQ(Globals::ScreenScale, 2.0f);
  // The extreme ratio numbers must still end in a usable, non-negative index.
  ASSERT_GE(Globals::CurrentScreenRatio, 0);

  ASSERT_TRUE(Globals::SaveGlobalData());
  const std::vector<TEntry> read = ReadBack();
  // The file now holds the values in effect, 10 where it had 5, not the text that was read.
  EXPECT_EQ(Value(read, "audio", "bufferlength"), "10");
  EXPECT_EQ(Value(read, "audio", "buffercount"), "100");
  EXPECT_EQ(Value(read, "global", "screenwidth"), std::to_string(Globals::MaxWindowSize));
  EXPECT_EQ(Value(read, "screen", "scale"), "2.00");
  // Clamped values stay clamped at the next start.
  Start();
  EXPECT_EQ(Globals::BufferLaenge, 10);
  EXPECT_EQ(Globals::Screen.Width, Globals::MaxWindowSize);
}

// In full screen, Screen holds 1920 and OldScreen keeps the window's 1000. Saving must write the
// latter as screenwidth, or the next start would lose the window size.
TEST_F(GlobalsSettingsTest, InFullScreenTheWindowedSizeIsSaved) {
  WriteConfig("[global]\nscreenwidth=1000\nscreenheight=700\nfullscreen=1\nfullscreenwidth=1920\n"
              "fullscreenheight=1080\n");
  Start();
  EXPECT_TRUE(CPAL::IsFullScreen);
  EXPECT_EQ(Globals::Screen.Width, 1920);
  EXPECT_EQ(Globals::OldScreen.Width, 1000);
  EXPECT_EQ(Globals::WorkScreen, Globals::Screen);
  ASSERT_TRUE(Globals::SaveGlobalData());
  const TINI ini(Config());
  EXPECT_EQ(ini.ReadInteger("global", "screenwidth", 0), 1000);
  EXPECT_EQ(ini.ReadInteger("global", "screenheight", 0), 700);
  EXPECT_EQ(ini.ReadInteger("global", "fullscreenwidth", 0), 1920);
  // This static outlives the fixture, so it is put back for the tests that run afterwards in the
  // same process.
  CPAL::IsFullScreen = false;
}

}  // namespace

}  // namespace globalsSettingsTestUnit
