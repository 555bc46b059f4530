// The export page's own routines: the extension of each format, the header descriptions of WAV
// and AdLib RAW files (odd chunks, short headers, wrapping sizes), and the page's format switch
// and Return on a listed file.

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "Internal/Toolkit/Dialog.h"
#include "EditorSongs.h"
#include "Internal/State/Globals.h"
#include "KavoUtils/KavoStream.h"
#include "Pages/PageExportModule.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace PageExportModuleTestUnit {

namespace {

using namespace PageExportModule;

TEST(PageExportModuleNamesTest, EachFormatGetsItsExtensionAndAFittingOneIsKeptAsTyped) {
  const int32_t saved = Globals::ExportFormat;
  struct TCase {
    int32_t Format;
    const char* Name;
    const char* Want;
  };
  const TCase cases[] = {
      {1, "tune.midi", "tune.midi"}, {1, "tune.MID", "tune.MID"},   {1, "tune.wav", "tune.mid"},
      {1, "tune", "tune.mid"},       {2, "song.wav", "song.raw"},   {2, "SONG.Raw", "SONG.Raw"},
      {0, "SONG.WAV", "SONG.WAV"},   {0, "a.b/song", "a.b/song.wav"}, {7, "x.raw", "x.wav"},
  };
  for (const TCase& c : cases) {
    Globals::ExportFormat = c.Format;
    EXPECT_EQ(CorrectTheExtension(c.Name), c.Want) << c.Format << " " << c.Name;
  }
  Globals::ExportFormat = 2;
  EXPECT_EQ(TheFilterString(), "*.RAW");
  Globals::ExportFormat = 1;
  EXPECT_EQ(TheFilterString(), "*.MID, *.MIDI");
  Globals::ExportFormat = 9;
  EXPECT_EQ(TheFilterString(), "*.WAV");
  Globals::ExportFormat = saved;
}

// Little-endian bytes for the header fixtures.
struct TBytes {
  std::vector<uint8_t> Data;
  TBytes& Text(const char* T) {
    while (*T) Data.push_back(uint8_t(*T++));
    return *this;
  }
  TBytes& U16(uint32_t V) { return Raw(V, 2); }
  TBytes& U32(uint32_t V) { return Raw(V, 4); }
  TBytes& Raw(uint32_t V, int N) {
    for (int i = 0; i < N; ++i) Data.push_back(uint8_t(V >> (8 * i)));
    return *this;
  }
  TBytes& Fill(size_t N) {
    Data.insert(Data.end(), N, 0);
    return *this;
  }
};

TBytes Fmt(uint32_t Size, uint16_t Channels, uint32_t Rate, uint16_t Bits) {
  TBytes b;
  b.Text("fmt ").U32(Size).U16(1).U16(Channels).U32(Rate).U32(Rate * Channels * Bits / 8).U16(Channels * Bits / 8).U16(Bits);
  return b;
}

std::string Describe(const std::vector<uint8_t>& Bytes) {
  TKavoStream stream;
  if (!Bytes.empty()) stream.Write(Bytes.data(), int32_t(Bytes.size()));
  stream.Seek(0);
  std::string tracker = "stale", title = "stale";
  PageExportModuleCheckWAVFile(stream, tracker, title);
  EXPECT_EQ(tracker, "");
  return title;
}

std::vector<uint8_t> Wav(const std::vector<TBytes>& Chunks) {
  TBytes b;
  b.Text("RIFF").U32(0).Text("WAVE");
  for (const TBytes& c : Chunks) b.Data.insert(b.Data.end(), c.Data.begin(), c.Data.end());
  return b.Data;
}

TEST(PageExportModuleHeaderTest, WAVAndRAWHeadersAreDescribedAndBrokenOnesAreNot) {
  EXPECT_EQ(Describe(TBytes().Text("RAWADATA").U16(0).Data), "AdLib RAW 18 calls/s");
  EXPECT_EQ(Describe(TBytes().Text("RAWADATA").U16(1193).Data), "AdLib RAW 1000 calls/s");
  EXPECT_EQ(Describe(TBytes().Text("RAWADATA").Data), "");
  EXPECT_EQ(Describe(Wav({Fmt(16, 2, 44100, 16)})), "16 bit stereo 44100 Hz");
  EXPECT_EQ(Describe(Wav({Fmt(16, 6, 48000, 24)})), "24 bit 6 channels 48000 Hz");
  // A LIST chunk of odd size is followed by its pad byte before "fmt ".
  TBytes list;
  list.Text("LIST").U32(3).Text("abc").Fill(1);
  EXPECT_EQ(Describe(Wav({list, Fmt(16, 1, 8000, 8)})), "8 bit mono 8000 Hz");
  EXPECT_EQ(Describe(Wav({Fmt(14, 1, 8000, 8)})), "");
  // The fmt chunk is cut short by the end of the file.
  std::vector<uint8_t> cut = Wav({Fmt(16, 1, 8000, 8)});
  cut.resize(cut.size() - 4);
  EXPECT_EQ(Describe(cut), "");
  // A chunk size that would wrap the position around ends the walk without a description.
  TBytes huge;
  huge.Text("data").U32(0xFFFFFFF8u);
  EXPECT_EQ(Describe(Wav({huge, Fmt(16, 1, 8000, 8)})), "");
  EXPECT_EQ(Describe(TBytes().Text("RIFF").U32(0).Text("AVI ").Fill(8).Data), "");
  EXPECT_EQ(Describe({}), "");
}

class PageExportModuleTest : public ::testing::Test {
protected:
  void SetUp() override {
    Dialog::InitDialog();
    SavedPath = Globals::ModulesPath;
    SavedFormat = Globals::ExportFormat;
    Globals::ModulesPath = Dir.Path().string() + "/";
    Globals::ExportFormat = 0;
    Globals::Track = kavotest::MakeSong(4, {}, {0});
    Globals::SongFile.TrackFileName = "/elsewhere/song.it";
    for (const char* name : {"song.wav", "a.raw", "b.mid"}) std::ofstream(Dir / name) << "x";
  }
  void TearDown() override {
    DonePageExportModule();
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    Dialog::DoneDialog();
    Globals::ModulesPath = SavedPath;
    Globals::ExportFormat = SavedFormat;
    Globals::SongFile.TrackFileName.clear();
    Globals::Track.reset();
    Globals::ToExport.clear();
    Globals::DoExportTrack = false;
  }
  kavotest::TempDir Dir;
  std::string SavedPath;
  int32_t SavedFormat = 0;
};

TEST_F(PageExportModuleTest, TheFormatSwitchRenamesRefiltersAndReturnOnAFileAsksFirst) {
  EnterPageExportModule();
  EXPECT_EQ(Globals::CurrentPage, pnExportModule);
  EXPECT_EQ(PageExportModuleFileNameEdit->Text, "song.wav");
  EXPECT_EQ(PageExportModuleFileListBox->Items, std::vector<std::string>{"song.wav"});

  PageExportModuleFormatTypeMultiToggle->Value = 2;
  PageExportModuleFormatTypeMultiToggle->OnChange(PageExportModuleFormatTypeMultiToggle);
  EXPECT_EQ(Globals::ExportFormat, 2);
  EXPECT_EQ(PageExportModuleFileNameEdit->Text, "song.raw");
  EXPECT_EQ(PageExportModuleFilterEdit->Text, "*.RAW");
  EXPECT_EQ(PageExportModuleFileListBox->Items, std::vector<std::string>{"a.raw"});

  // Return on the listed file opens the RAW options, and OK there asks before overwriting.
  PageExportModuleFileListBox->ItemIndex = 0;
  PageExportModuleFileListBox->OnEnter(PageExportModuleFileListBox);
  EXPECT_EQ(PageExportModuleFileNameEdit->Text, "a.raw");
  EXPECT_EQ(Globals::ToExport, (Dir / "a.raw").string());
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].Kind, Dialog::dkCustom);
  EXPECT_FALSE(Globals::DoExportTrack);

  // A folder typed with the name is dropped: the target is in the page's folder.
  while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
  Globals::ExportFormat = 1;
  PageExportModuleDoSave("  sub/tune.wav ");
  EXPECT_EQ(Globals::ToExport, (Dir / "tune.mid").string());
  EXPECT_EQ(Dialog::DialogCount, 1);
  // Another dialog open: no second options dialog.
  PageExportModuleDoSave("tune");
  EXPECT_EQ(Dialog::DialogCount, 1);
  PageExportModuleDoSave("   ");
  EXPECT_EQ(Globals::ToExport, (Dir / "tune.mid").string());
}

}  // namespace

}  // namespace PageExportModuleTestUnit
