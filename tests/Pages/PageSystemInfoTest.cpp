// The read-only pages and the message editor: the system information text built from the audio
// device, the mixer, the song, the render device, the plug-in scan and the folders; the texture
// lines; the about banner; the empty page; and the message editor, which fills the screen below
// the header and writes every change into the song.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "Internal/Toolkit/CustomControls.h"
#include "EditorHarness.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PageAbout.h"
#include "Pages/PageEmpty.h"
#include "Pages/PageMessageEditor.h"
#include "Pages/PageSystemInfo.h"
#include "RHI/KavoRHI.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace PageSystemInfoTestUnit {

namespace {

// Cuts the page's text at '\r', its line end. A '\r' at the very end adds no empty last entry, and
// an empty text gives no lines at all.
std::vector<std::string> InfoLines(const std::string& Content) {
  std::vector<std::string> lines;
  std::stringstream in(Content);
  for (std::string line; std::getline(in, line, '\r');) lines.push_back(line);
  return lines;
}

// The lines from the one that starts with Heading up to the next heading.
std::vector<std::string> InfoSection(const std::vector<std::string>& Lines, const std::string& Heading) {
  std::vector<std::string> section;
  bool inside = false;
  for (const std::string& line : Lines) {
    // Every line starting with "! " decides anew, so the wanted heading is itself part of the
    // result and the following heading switches collecting off. The whole line is compared, so
    // Heading must carry its marker, as in "! Audio:". The blank "| " line that closes a section
    // is kept, and an unknown heading gives an empty vector.
    if (line.rfind("! ", 0) == 0) inside = line == Heading;
    if (inside) section.push_back(line);
  }
  return section;
}

// The audio device, mixer, song, plug-in scan and folders the text is built from, set per test and
// put back afterwards.
class PageSystemInfoTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Moving the owners out leaves the globals empty. PluginScanner is not filled again here, so
    // each test starts without a plug-in scan.
    SavedTrack = std::move(Globals::Track);
    SavedMixer = std::move(Globals::TrackMixer);
    SavedSound = std::move(Globals::Sound);
    SavedScanner = std::move(PluginScanner);
    SavedApplicationPath = Globals::ApplicationPath;
    SavedDataPath = Globals::ApplicationDataPath;
    Globals::Track = kavotest::MakeSong(2, {{0, 4}}, {0});
    // The mixer is given a raw pointer to the song, so the song has to be made first.
    Globals::TrackMixer = std::make_unique<TEngineTrackMixer>(Globals::Track.get());
    // The device's values are written by hand so that the expected lines do not depend on the
    // machine. They fit together: 4 buffers of 826 samples are 3304 samples, at 44100 Hz about
    // 74.9 ms, given as 75.
    auto sound = std::make_unique<TEngineSound>(nullptr);
    sound->APIName = "ALSA";
    sound->DeviceName = "default";
    sound->BufferCount = 4;
    sound->BufferSamples = 826;
    sound->BufferMS = 75;
    sound->SampleRate = 44100;
    sound->Bits = 16;
    sound->Channels = 2;
    // Taken before the move below, which passes on ownership but leaves the object where it is.
    // Tests change the device through this pointer, and it is valid only while Globals::Sound
    // holds that object.
    Sound = sound.get();
    Globals::Sound = std::move(sound);
  }
  void TearDown() override {
    // Device and mixer go before the song, the reverse of SetUp, so the test's mixer is destroyed
    // while the song it points to still exists.
    Globals::Sound = std::move(SavedSound);
    Globals::TrackMixer = std::move(SavedMixer);
    Globals::Track = std::move(SavedTrack);
    PluginScanner = std::move(SavedScanner);
    Globals::ApplicationPath = SavedApplicationPath;
    Globals::ApplicationDataPath = SavedDataPath;
  }
  static std::vector<std::string> Build() {
    // The text lives in a page-wide HelpContent that the Add calls write into. Clearing it first
    // makes each call show only the present state, which lets a test change one value and build
    // again.
    PageSystemInfo::PageSystemInfoClear();
    PageSystemInfo::PageSystemInfoAddSystemInfo();
    return InfoLines(PageSystemInfo::HelpContent.Content);
  }

  TEngineSound* Sound = nullptr;
  std::unique_ptr<TEngineTrack> SavedTrack;
  std::unique_ptr<TEngineTrackMixer> SavedMixer;
  std::unique_ptr<TEngineSound> SavedSound;
  std::unique_ptr<TPluginScanner> SavedScanner;
  std::string SavedApplicationPath, SavedDataPath;
};

TEST_F(PageSystemInfoTest, TheAudioSectionNamesTheOutputAndTheBufferSize) {
  // Neither the mixer's nor the song's settings come from SetUp, so each one named in the expected
  // lines is set here.
  Globals::TrackMixer->Dithering = true;
  Globals::TrackMixer->Interpolation = TEngineInterpolation::Sinc8;
  Globals::Track->NNAChannelsCount = 128;
  Globals::Track->MaxMixerChannels = 256;
  const std::vector<std::string> audio = InfoSection(Build(), "! Audio:");
  const std::vector<std::string> want{"! Audio:",
                                      "?  Using ALSA API",
                                      "?  Using default device",
                                      "?  Using 4x 826 samples buffers (75 ms)",
                                      "?  Using 44100 Hz, 16 bit stereo output",
                                      "?  A buffer is 3304 bytes big",
                                      "?  TPDF dithering with 2nd-order noise shaping is used",
                                      "?  The default resampling algorithm is \"FastSINC8\"",
                                      "?  128 max. NNA channels",
                                      "?  256 max. channels to mix",
                                      "| "};
  EXPECT_EQ(audio, want);

  // 24-bit output counts three bytes a sample and channel; float output says so; one channel is mono.
  Sound->Bits = 24;
  // Index 0 is the heading, so 5 is the buffer line. 826 samples x 2 channels x 3 bytes = 4956,
  // where 16 bits gave 826 x 2 x 2 = 3304. The count of buffers does not enter into it.
  EXPECT_EQ(InfoSection(Build(), "! Audio:")[5], "?  A buffer is 4956 bytes big");
  Sound->Bits = 32;
  Sound->FloatOutput = true;
  // One channel of 32 bits gives 826 x 1 x 4 = 3304 bytes, the same as 16-bit stereo, so the
  // format line is checked along with the size.
  Sound->Channels = 1;
  std::vector<std::string> lines = InfoSection(Build(), "! Audio:");
  EXPECT_EQ(lines[4], "?  Using 44100 Hz, 32 bit (IEEE) mono output");
  EXPECT_EQ(lines[5], "?  A buffer is 3304 bytes big");
  // Above two channels the wording changes: the number is written out after a comma, while mono
  // and stereo follow the bit depth directly.
  Sound->Channels = 6;
  EXPECT_EQ(InfoSection(Build(), "! Audio:")[4], "?  Using 44100 Hz, 32 bit (IEEE), 6 channel output");
  Globals::TrackMixer->Dithering = false;
  EXPECT_EQ(InfoSection(Build(), "! Audio:")[6], "?  TPDF dithering with 2nd-order noise shaping is not used");

  // Without an audio device the section is its heading alone.
  Globals::Sound.reset();
  EXPECT_EQ(InfoSection(Build(), "! Audio:"), (std::vector<std::string>{"! Audio:", "| "}));
}

TEST_F(PageSystemInfoTest, ResamplingMethodsAreNamedByKindAndPoints) {
  using enum TEngineInterpolation;
  // Points counts only for the Sinc kind: 8 and 1024 have names, 0 and 2048 do not. Sinc8 and
  // Sinc1024 are kinds of their own with "Fast" names, so Sinc8 with 0 points must not come out as
  // "SINC8".
  const struct {
    TEngineInterpolation Kind;
    int32_t Points;
    const char* Name;
  } rows[] = {{Nearest, 0, "Nearest"},     {Linear, 0, "Linear Interpolation"}, {Cubic, 0, "CubicSpline"},
              {Polyphase, 0, "PolyphaseFIR"}, {Sinc8, 0, "FastSINC8"},        {Sinc1024, 0, "FastSINC1024"},
              {Sinc, 8, "SINC8"},           {Sinc, 1024, "SINC1024"},         {Sinc, 2048, "Unknown"},
              {Sinc, 0, "Unknown"}};
  for (const auto& row : rows)
    EXPECT_EQ(PageSystemInfo::ResamplingName(row.Kind, row.Points), row.Name) << row.Name << " " << row.Points;
  // The same unnamed length through the page: kind and points are read from the mixer, and the
  // line is still written, with "Unknown" as the name.
  Globals::TrackMixer->Interpolation = TEngineInterpolation::Sinc;
  Globals::TrackMixer->ResamplingPoints = 2048;
  EXPECT_EQ(InfoSection(Build(), "! Audio:")[7], "?  The default resampling algorithm is \"Unknown\"");
}

TEST_F(PageSystemInfoTest, PluginsFilesAndMouseSections) {
  // PluginScanner is still null here, which has to read as nothing found.
  std::vector<std::string> lines = Build();
  EXPECT_EQ(InfoSection(lines, "! Plugins:"),
            (std::vector<std::string>{"! Plugins:", "x  None found, the directories are on the second page of F12", "| "}));
  PluginScanner = std::make_unique<TPluginScanner>();
  // Three items of format 0 and five of format 1 give the 3 VST2 and 5 VST3 below. A format
  // without items is still listed, with 0.
  for (int32_t format : {0, 0, 0, 1, 1, 1, 1, 1}) {
    TPluginScanItem item;
    item.Format = format;
    PluginScanner->Items.push_back(item);
  }
  // Count is a field of its own that push_back does not touch, so it is set to match the eight
  // items.
  PluginScanner->Count = 8;
  EXPECT_EQ(InfoSection(Build(), "! Plugins:")[1], "?  8 found: 3 VST2, 5 VST3, 0 CLAP");

  Globals::ApplicationPath = "/opt/kavo/";
  Globals::ApplicationDataPath = "/home/u/.local/share/KavoTracker/";
  EXPECT_EQ(InfoSection(Build(), "! Files:"),
            (std::vector<std::string>{"! Files:", "?  Read beside the program: /opt/kavo/",
                                      "?  Written: /home/u/.local/share/KavoTracker/", "| "}));
  // With both folders equal the second line says so instead of repeating the path.
  Globals::ApplicationDataPath = "/opt/kavo/";
  EXPECT_EQ(InfoSection(Build(), "! Files:"),
            (std::vector<std::string>{"! Files:", "?  Read beside the program: /opt/kavo/", "?  Written to the same place",
                                      "| "}));

  lines = Build();
  EXPECT_EQ(lines.front(), "|") << "the text starts with one empty plain line";
  EXPECT_EQ(lines.back(), "| ");
  EXPECT_EQ(InfoSection(lines, "! MIDI:")[1], "?  Through the ALSA sequencer");
}

// The parts that need a render device: the video section and the texture lines.
class PageSystemInfoScreenTest : public kavotest::ToolkitScreen {};

TEST_F(PageSystemInfoScreenTest, TextureLinesAndTheVideoSection) {
  TKavoRHITextureDesc desc;
  desc.Width = desc.Height = 32;
  desc.Format = rfRGBA8;
  const std::unique_ptr<TKavoRHITexture> texture = KavoRHI::RHI->CreateTexture(desc);
  // The texture is dereferenced below, so a failed creation has to end the test here.
  ASSERT_NE(texture, nullptr);
  PageSystemInfo::PageSystemInfoClear();
  // 32 x 32 pixels x 4 bytes = 4096 bytes, which is 4.0 kb and, rounded to one decimal, 0.0 mb.
  // The second argument is the word put after "per".
  PageSystemInfo::PageSystemInfoAddTextureInfo(*texture, "blit");
  EXPECT_EQ(InfoLines(PageSystemInfo::HelpContent.Content),
            (std::vector<std::string>{"|", "?  32x32 pixels with 32 bit color depth (4 bytes per pixel)",
                                      "?  4096 bytes (4.0 kb, 0.0 mb) per blit", "?  Using alpha blending"}));

  PageSystemInfo::PageSystemInfoClear();
  PageSystemInfo::PageSystemInfoAddSystemInfo();
  const std::vector<std::string> video = InfoSection(InfoLines(PageSystemInfo::HelpContent.Content), "! Video:");
  // Guards the two indexes below; further lines may follow them. The expected names come from the
  // running render device, so the test holds on any backend.
  ASSERT_GE(video.size(), 3u);
  EXPECT_EQ(video[1], "?  Drawing through " + KavoRHI::RHI->Capabilities.BackendName);
  EXPECT_EQ(video[2], "?  On " + KavoRHI::RHI->Capabilities.DeviceName);
}

TEST_F(PageSystemInfoScreenTest, ThePageFillsTheScreenBelowTheHeader) {
  PageSystemInfo::InitPageSystemInfo();
  Frame([] {
    // Fills columns 0 to 79 and rows 0 to 49, the whole 80 x 50 cells, before the page draws over
    // them.
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    PageSystemInfo::DrawPageSystemInfo();
  });
  const std::string path = kavotest::TestOutputPath("PageSystemInfo.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;
  EXPECT_EQ(Globals::ActivePage, "System Info (Ctrl+F11)");
  EXPECT_EQ(Globals::CurrentPage, pnSystemInfo);
  EXPECT_EQ(Globals::HelpPage, pnSystemInfo);
  // The memo leaves two columns free on each side (2 + 76 = 78 of 80) and two rows at the bottom
  // (13 + 35 = 48 of 50).
  EXPECT_EQ(PageSystemInfo::PageSystemInfoFixedMemo->X, 2);
  EXPECT_EQ(PageSystemInfo::PageSystemInfoFixedMemo->Y, 13);
  EXPECT_EQ(PageSystemInfo::PageSystemInfoFixedMemo->Width, 76);
  EXPECT_EQ(PageSystemInfo::PageSystemInfoFixedMemo->Height, 35);
  // Row 13 shows the empty line the text starts with, so the first heading is on row 14. Of "!
  // Audio:" only the "!" is dropped; the space after it keeps its cell.
  EXPECT_EQ(Text(2, 14, 7), " Audio:") << "the marker takes no cell";
  EXPECT_EQ(Cell(2, 14).Fg, 5) << "a heading";
  PageSystemInfo::DonePageSystemInfo();
}

TEST_F(PageSystemInfoScreenTest, TheAboutBannerAndTheEmptyPage) {
  Globals::CurrentPage = pnAbout;
  // Set to another page on purpose, so that the check after drawing shows that the page itself
  // changed it.
  Globals::HelpPage = pnPatternEditor;
  PageAbout::InitPageAbout();
  const std::vector<std::string> lines = InfoLines(PageAbout::HelpContent.Content);
  const std::string indent = "|" + std::string(29, ' ');
  const std::vector<std::string> want{"|",
                                      indent + "\x8B" + std::string(15, '\x86') + "\x8A",
                                      indent + "\x84  KavoTracker  \x91",
                                      indent + "\x89" + std::string(15, '\x8F') + "\x96",
                                      "|",
                                      "| Version 1.00.2026.09.16",
                                      "|"};
  EXPECT_EQ(lines, want);
  EXPECT_EQ(PageAbout::PageAboutFixedMemo->Text, PageAbout::HelpContent.Content + "\r");
  Frame([] {
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    PageAbout::DrawPageAbout();
  });
  const std::string path = kavotest::TestOutputPath("PageAbout.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;
  // The name is in the third line of the text, so on row 13 + 2 = 15. Before it come 29 spaces,
  // one border character and two spaces, 32 cells from the memo's column 2, which makes 34.
  EXPECT_EQ(Text(34, 15, 11), "KavoTracker");
  EXPECT_EQ(Globals::HelpPage, pnAbout) << "F1 on About shows the global keys, not the help of the page before";
  PageAbout::DonePageAbout();

  Globals::CurrentPage = pnEmpty;
  // A title left by another page, so that the empty one below can only come from drawing the empty
  // page.
  Globals::ActivePage = "Info Page (F5)";
  PageEmpty::DrawPageEmpty();
  EXPECT_EQ(Globals::ActivePage, "");
  EXPECT_EQ(Globals::HelpPage, pnEmpty);
  CPAL::TKeySym key;
  key.Pressed = true;
  key.Sym = CPAL::ksReturn;
  // False means the page did not take the key.
  EXPECT_FALSE(PageEmpty::PageEmptyHandleKeyPress(&key));
}

TEST_F(PageSystemInfoScreenTest, TheMessageEditorFillsTheScreenAndStoresEveryChange) {
  std::unique_ptr<TEngineTrack> saved = std::move(Globals::Track);
  Globals::Track = kavotest::MakeSong(2, {{0, 4}}, {0});
  Globals::Track->Message = "Line one\rLine two";
  // Typing inserts: the edit mode is program-wide and another test may have left it on overwrite.
  const bool savedInsertMode = CustomControls::EditInsertMode;
  CustomControls::EditInsertMode = true;
  using namespace PageMessageEditor;
  // The memo is filled from the song's message here, so the message has to be set before.
  InitPageMessageEditor();
  EXPECT_EQ(PageMessageEditorMemo->Text, "Line one\rLine two");
  EXPECT_EQ(PageMessageEditorControlList->FocusedControl, nullptr) << "no control has the focus at start";
  // Sends one key press to the page. Keys that type nothing, such as Return and Delete, leave
  // Unicode at 0.
  const auto key = [](uint32_t Sym, uint32_t Unicode = 0) {
    CPAL::TKeySym k;
    k.Pressed = true;
    k.Sym = Sym;
    k.Unicode = Unicode;
    return PageMessageEditorHandleKeyPress(&k);
  };
  key('a', 'a');
  EXPECT_EQ(Globals::Track->Message, "Line one\rLine two") << "typing does nothing before the memo has the focus";
  // With no control focused, Return moves the focus to the memo and leaves the text as it is.
  key(CPAL::ksReturn);
  ASSERT_EQ(PageMessageEditorControlList->FocusedControl, PageMessageEditorMemo);
  // Cleared so that the flag checked below can only come from the typed character.
  Globals::Track->Modified = false;
  key('X', 'X');
  EXPECT_EQ(Globals::Track->Message, "XLine one\rLine two");
  EXPECT_TRUE(Globals::Track->Modified);
  PageMessageEditorMemo->MarkStart = 0;
  // The mark's end is the last marked character, not the one after it: "XLine one\rLine two" has
  // 18 characters, so the mark runs from 0 to 17.
  PageMessageEditorMemo->MarkEnd = int32_t(PageMessageEditorMemo->Text.size()) - 1;
  key(CPAL::ksDelete);
  EXPECT_EQ(Globals::Track->Message, "") << "deleting all text stores an empty message";

  // 80 x 50 cells: frame 78 x 37 at column 1, row 12; memo 76 x 35 at column 2, row 13.
  Frame([] {
    Globals::DrawFillChars(0, 0, 79, 49, 2);
    DrawPageMessageEditor();
  });
  EXPECT_EQ(Globals::ActivePage, "Message Editor (Shift-F9)");
  EXPECT_EQ(PageMessageEditorBox->Width, 78);
  EXPECT_EQ(PageMessageEditorBox->Height, 37);
  EXPECT_EQ(PageMessageEditorMemo->X, 2);
  EXPECT_EQ(PageMessageEditorMemo->Y, 13);
  EXPECT_EQ(PageMessageEditorMemo->Width, 76);
  EXPECT_EQ(PageMessageEditorMemo->Height, 35);
  // 100 x 60 cells: the memo is 96 x 45.
  const TScreen savedMain = Globals::MainScreen;
  // The screen size is in pixels, hence cells times font size. Drawing measures the screen each
  // time, so 20 more columns and 10 more rows turn 76 x 35 into 96 x 45 without a new Init.
  Globals::MainScreen.Width = 100 * GlobalData::FontWidth;
  Globals::MainScreen.Height = 60 * GlobalData::FontHeight;
  Frame([] { DrawPageMessageEditor(); });
  EXPECT_EQ(PageMessageEditorMemo->Width, 96);
  EXPECT_EQ(PageMessageEditorMemo->Height, 45);
  Globals::MainScreen = savedMain;
  // The page is closed while the song it edits is still in place; only then does the earlier song
  // return.
  DonePageMessageEditor();
  Globals::Track = std::move(saved);
  CustomControls::EditInsertMode = savedInsertMode;
}

}  // namespace

}  // namespace PageSystemInfoTestUnit
