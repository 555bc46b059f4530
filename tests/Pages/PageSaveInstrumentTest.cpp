// The save instrument page: the names and filters of its three formats, the descriptions of
// listed instrument files, and an instrument written as XI, ITI and QXI that loads back equal.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "Internal/Controls/CustomInstrumentListBox.h"
#include "Internal/Toolkit/Dialog.h"
#include "EditorSongs.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Internal/State/Globals.h"
#include "KavoUtils/KavoStream.h"
#include "Pages/PageInstrumentList.h"
#include "Pages/PageSaveInstrument.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace PageSaveInstrumentTestUnit {

namespace {

namespace fs = std::filesystem;
using namespace PageSaveInstrument;

// Each test gets its own temporary folder as the instruments folder and a new song with no
// instrument in it, so a test that needs one calls MakeInstrument. The state the pages work on is
// global, so TearDown puts it back by hand.
class PageSaveInstrumentTest : public ::testing::Test {
protected:
  void SetUp() override {
    Dialog::InitDialog();
    SavedPath = Globals::InstrumentsPath;
    Globals::InstrumentsPath = Dir.Path().string() + "/";
    Globals::InstrumentFormat = 0;
    Globals::Track = kavotest::MakeSong(4, {}, {0});
    PageInstrumentList::InitPageInstrumentList();
    // List positions count from 0 and instruments from 1, so position 1 selects instrument 2, the
    // slot MakeInstrument fills and the number in the proposed "instrument2.xi".
    PageInstrumentList::PageInstrumentListInstrumentListBox->ItemIndex = 1;
    Globals::CurrentPage = pnEmpty;
  }
  void TearDown() override {
    DonePageSaveInstrument();
    PageInstrumentList::DonePageInstrumentList();
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    // The dialogs still open are destroyed first, since a test that stops at a failed ASSERT can
    // leave one behind.
    Dialog::DoneDialog();
    Globals::InstrumentsPath = SavedPath;
    Globals::InstrumentFormat = 0;
    Globals::Track.reset();
    Globals::ToSave.clear();
    Globals::EditorPosition.Instrument = 0;
  }
  // Instrument 2 "Lead" plays sample 3 (16-bit mono, 8 frames) on every key.
  TEngineInstrument& MakeInstrument() {
    TEngineTrack& song = *Globals::Track;
    auto& sample = song.Samples[3];
    sample = std::make_unique<TEngineSample>(3);
    sample->Bits = 16;
    sample->Channels = 1;
    sample->Length = 8;
    // 8 frames of one 2-byte channel make 16 bytes.
    sample->Vergroessern(16);
    // The factor 29 is odd, so the first 256 bytes all differ (1, 30, 59 and so on, wrapping from
    // 233 to 6). Shifted or swapped bytes therefore show up in the comparison after loading.
    for (uint32_t i = 0; i < sample->DataSize; ++i) sample->Data()[i] = uint8_t(i * 29 + 1);
    sample->BaseFrequency = 16000;
    sample->Name = "lead wave";
    sample->Berichtigen(true);
    auto& instrument = song.Instruments[2];
    instrument = std::make_unique<TEngineInstrument>(2);
    instrument->Name = "Lead";
    for (auto& s : instrument->NoteMapper.Samples) s = 3;
    return *instrument;
  }
  // As a member, the folder exists before SetUp takes its path and outlives TearDown.
  kavotest::TempDir Dir;
  std::string SavedPath;
};

TEST_F(PageSaveInstrumentTest, NamesFiltersAndTheFormatSwitch) {
  struct TCase {
    int32_t Format;
    const char* Name;
    const char* Want;
  };
  // The format decides the extension: a wrong one is replaced, a missing one is added, and one
  // that already fits keeps its upper case. Format 5 is out of range and falls back to XI.
  for (const TCase& c : {TCase{0, "bass.wav", "bass.xi"}, TCase{0, "BASS.XI", "BASS.XI"}, TCase{1, "lead.xi", "lead.iti"},
                         TCase{2, "lead", "lead.qxi"}, TCase{5, "x.qxi", "x.xi"}}) {
    Globals::InstrumentFormat = c.Format;
    EXPECT_EQ(CorrectTheExtension(c.Name), c.Want) << c.Format << " " << c.Name;
  }
  // The loop left the format at 5, and entering the page proposes a name for the current format.
  Globals::InstrumentFormat = 0;
  // Slot 2 is still empty here, so the name is built from the instrument's number.
  EnterPageSaveInstrument();
  EXPECT_EQ(Globals::CurrentPage, pnSaveInstrument);
  EXPECT_EQ(PageSaveInstrumentFileNameEdit->Text, "instrument2.xi");
  // The stored file name wins over the instrument's name, which is "Lead" with a capital. The page
  // takes up the change when it is entered again.
  MakeInstrument().FileName = "lead.xi";
  EnterPageSaveInstrument();
  EXPECT_EQ(PageSaveInstrumentFileNameEdit->Text, "lead.xi");
  // The file is made after the page was entered, so it can appear in the list only if the format
  // switch reads the folder again.
  std::ofstream(Dir / "a.qxi") << "QXTI";
  PageSaveInstrumentFormatTypeMultiToggle->Value = 2;
  PageSaveInstrumentFormatTypeMultiToggle->OnChange(PageSaveInstrumentFormatTypeMultiToggle);
  EXPECT_EQ(Globals::InstrumentFormat, 2);
  EXPECT_EQ(PageSaveInstrumentFileNameEdit->Text, "lead.qxi");
  EXPECT_EQ(PageSaveInstrumentFilterEdit->Text, "*.QXI");
  EXPECT_EQ(PageSaveInstrumentFileListBox->Items, std::vector<std::string>{"a.qxi"});
}

// A "/" (or the "\\" and ":" of other systems' paths) in an instrument's name never makes the
// proposed file a path: Return on the proposed name writes the file into the page's folder, which
// holds nothing else afterwards. A file name of the instrument is proposed without its folder.
TEST_F(PageSaveInstrumentTest, TheProposedNameKeepsTheFileInTheChosenFolder) {
  TEngineInstrument& instrument = MakeInstrument();
  struct TCase {
    const char* FileName;
    const char* Name;
    const char* Proposed;
  };
  const TCase cases[] = {
      {"", "#The Hardliner/Depth", "#The Hardliner_Depth.xi"},
      {"", "A/B", "A_B.xi"},
      {"", "bass: low\\deep", "bass_ low_deep.xi"},
      {"C:\\INST\\LEAD.XI", "Lead", "LEAD.XI"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A successful save stores the written name in the instrument, so each round sets FileName
    // again. Otherwise the second case would propose the first case's file instead of using its
    // own Name.
    instrument.FileName = c.FileName;
    instrument.Name = c.Name;
    EnterPageSaveInstrument();
    EXPECT_EQ(PageSaveInstrumentFileNameEdit->Text, c.Proposed);
    PageSaveInstrumentFileNameEdit->OnEnter(PageSaveInstrumentFileNameEdit);
    EXPECT_EQ(Dialog::DialogCount, 0);
    std::vector<std::string> made;
    // The walk goes into subfolders, so a file that ended up in a folder "A" would be listed as
    // "A/B.xi" and fail the comparison.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(Dir.Path()))
      made.push_back(entry.path().lexically_relative(Dir.Path()).string());
    EXPECT_EQ(made, std::vector<std::string>{c.Proposed});
    // The next round expects exactly one file in the folder, its own.
    fs::remove(Dir / c.Proposed);
  }
}

// A save that fails says why under its headline, as a song save does: a folder that takes no new
// file, a folder that is gone, a folder in the file's place. The page stays, and so does what was
// there.
TEST_F(PageSaveInstrumentTest, AFailedSaveSaysWhy) {
  MakeInstrument();
  kavotest::ReadOnlyFolder locked;
  struct TCase {
    const char* Name;
    fs::path Target;
    const char* Why;  // after the file's name; null: the read-only folder's reason
  };
  std::vector<TCase> cases = {
      {"a folder that is gone", Dir / "gone" / "x.xi", "cannot create the temporary file: No such file or directory"},
      {"a folder in the file's place", Dir / "x.xi", "cannot write: Is a directory"},
  };
  // Without a usable read-only folder, only this case is left out and the other two still run.
  if (locked.Available()) cases.push_back({"a read-only folder", locked / "x.xi", nullptr});
  // The folder carries the very name the second case writes to.
  fs::create_directory(Dir / "x.xi");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EnterPageSaveInstrument();
    // The write is called directly with a full path, which passes by the question DoSave asks when
    // the target exists.
    PageSaveInstrumentWriteFile(c.Target.string());
    ASSERT_EQ(Dialog::DialogCount, 1);
    const Dialog::TDialog& d = Dialog::Dialogs[0];
    EXPECT_EQ(d.DialogBox->Caption, "Saving of the instrument failed!");
    std::string detail;
    // The message may be broken into several rows, so they are joined with spaces and the test
    // doesn't depend on where a row ends.
    for (const std::string& row : d.DialogBox->Detail) detail += (detail.empty() ? "" : " ") + row;
    const std::string why = c.Why != nullptr ? c.Why : std::string("cannot create the temporary file: ") +
                                                           std::strerror(locked.Error());
    EXPECT_EQ(detail, "x.xi: " + why);
    EXPECT_EQ(Globals::CurrentPage, pnSaveInstrument);
    // The next round asserts exactly one open dialog. The reference d must not be used after this.
    Dialog::DialogDestroy();
  }
  EXPECT_TRUE(fs::is_directory(Dir / "x.xi"));
}

// Runs the file check on bytes in memory and returns the title; the tracker name is handed out
// only on request. Empty input skips the write, because data() of an empty vector may be null.
std::string DescribeInstrument(const std::vector<uint8_t>& Bytes, std::string* Tracker = nullptr) {
  TKavoStream stream;
  if (!Bytes.empty()) stream.Write(Bytes.data(), int32_t(Bytes.size()));
  std::string tracker, title;
  PageSaveInstrumentCheckFile(stream, tracker, title);
  if (Tracker != nullptr) *Tracker = tracker;
  return title;
}

TEST(PageSaveInstrumentHeaderTest, InstrumentFilesAreDescribed) {
  // 554 bytes is the shortest ITI that gets a description; the same data cut to 553 gets none.
  std::vector<uint8_t> iti(554, 0);
  std::memcpy(iti.data(), "IMPI", 4);
  EXPECT_EQ(DescribeInstrument(iti), "Impulse Tracker instrument");
  // The name is read from offset 32, and its two trailing spaces must not reach the title.
  std::memcpy(iti.data() + 32, "Strings  ", 9);
  EXPECT_EQ(DescribeInstrument(iti), "Impulse Tracker instrument, Strings");
  iti.resize(553);
  EXPECT_EQ(DescribeInstrument(iti), "");
  EXPECT_EQ(DescribeInstrument({'Q', 'X', 'T', 'I', 9}), "KavoTracker instrument");
  EXPECT_EQ(DescribeInstrument({'Q', 'X', 'T'}), "");
  // 66 bytes is the shortest XI accepted, and 65 gets no description. The name starts after the 21
  // characters of "Extended Instrument: ", and the blanks after "Piano" are cut off.
  std::vector<uint8_t> xi(66, ' ');
  std::memcpy(xi.data(), "Extended Instrument: Piano", 26);
  // The 20 bytes hold 17 characters, a zero and "zz". The zero ends the tracker name, so "zz" must
  // not appear in it.
  std::memcpy(xi.data() + 44, "FastTracker v2.00\0zz", 20);
  std::string tracker;
  EXPECT_EQ(DescribeInstrument(xi, &tracker), "FastTracker II instrument, Piano");
  EXPECT_EQ(tracker, "FastTracker v2.00");
  xi.resize(65);
  EXPECT_EQ(DescribeInstrument(xi), "");
}

TEST_F(PageSaveInstrumentTest, EachFormatWritesAFileThatLoadsBackEqual) {
  const TEngineInstrument& instrument = MakeInstrument();
  const TEngineSample& sample = *Globals::Track->Samples[3];
  for (int32_t format : {0, 1, 2}) {
    SCOPED_TRACE(format);
    Globals::InstrumentFormat = format;
    // A successful save leaves for the instrument list, so each round enters the page again after
    // setting its format.
    EnterPageSaveInstrument();
    PageSaveInstrumentDoSave("saved");
    const fs::path file = Dir / (std::string("saved") + TheExtensions[size_t(format)]);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(Dialog::DialogCount, 0);
    EXPECT_EQ(Globals::CurrentPage, pnInstrumentList);
    EXPECT_EQ(instrument.FileName, file.filename().string());
    EXPECT_TRUE(Globals::Track->Modified);

    // The file is loaded into an empty song as instrument 1, so nothing of the original can stand
    // in for data the file lacks.
    TEngineTrack loaded;
    TEngineInstrument back(1);
    TKavoFileStream in(file.string());
    ASSERT_TRUE(back.Load(loaded, in, 1));
    EXPECT_EQ(back.Name, "Lead");
    // Index 59 is note 60, as the map is indexed by note minus 1. The loader may choose another
    // sample slot than 3, so the slot is taken from the map and not assumed.
    const int32_t s = back.NoteMapper.Samples[59];
    ASSERT_GE(s, 1);
    // XI files map the 96 keys from 13 on.
    for (int note = 13; note <= 108; ++note) EXPECT_EQ(back.NoteMapper.Samples[size_t(note - 1)], s) << note;
    ASSERT_TRUE(loaded.Samples[size_t(s)]);
    const TEngineSample& got = *loaded.Samples[size_t(s)];
    EXPECT_EQ(got.Length, sample.Length);
    EXPECT_EQ(got.Bits, 16);
    EXPECT_EQ(got.Channels, 1);
    EXPECT_EQ(got.Name, "lead wave");
    ASSERT_GE(got.DataSize, 16u);
    // Only the 16 bytes of real frames are compared, since DataSize may be larger than the sample
    // needs.
    EXPECT_EQ(std::vector<uint8_t>(got.Data(), got.Data() + 16), std::vector<uint8_t>(sample.Data(), sample.Data() + 16));
  }
}

TEST_F(PageSaveInstrumentTest, NoInstrumentAndAnswersThatKeepTheOldFile) {
  EnterPageSaveInstrument();
  // Slot 2 is empty, so the save ends with a message before any file is made, and the page stays
  // open.
  PageSaveInstrumentDoSave("x");
  ASSERT_EQ(Dialog::DialogCount, 1);
  EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, "There is no instrument to save!");
  EXPECT_FALSE(fs::exists(Dir / "x.xi"));
  EXPECT_EQ(Globals::CurrentPage, pnSaveInstrument);
  Dialog::DialogDestroy();

  MakeInstrument();
  std::ofstream(Dir / "old.xi") << "old";
  PageSaveInstrumentDoSave("old.xi");
  // DoSave asked instead of writing, because old.xi exists. Cancel has to close the question,
  // empty ToSave and leave both the file and the page as they were.
  Dialog::Dialogs[0].CancelButton->OnChange(Dialog::Dialogs[0].CancelButton);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(kavotest::ReadFileBytes(Dir / "old.xi"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_TRUE(Globals::ToSave.empty());
  EXPECT_EQ(Globals::CurrentPage, pnSaveInstrument);
}

}  // namespace

}  // namespace PageSaveInstrumentTestUnit
