// Every way a load can fail, with the reason the load gives, the one kavo-render prints, and the
// heading and reason the program's refusal dialog shows: one table, one fixture a row.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../../bench/KavoHostileFiles.h"
#include "Internal/Toolkit/Dialog.h"
#include "Engine/Playback/EngineTrack.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadFailureReasonTestUnit {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Pads the bytes with zeros to Size.
Bytes Padded(Bytes bytes, size_t size) {
  bytes.resize(std::max(bytes.size(), size), 0);
  return bytes;
}

struct TRow {
  const char* Name;
  // Makes the fixture below the folder and answers its path.
  std::function<fs::path(const fs::path&)> Make;
  TEngineLoadFailureKind Kind;
  const char* Reason;   // what the reason starts with
  const char* Heading;  // what the dialog's caption says after the file's name
  bool ThroughTheTool = true;
};

fs::path WriteAs(const fs::path& folder, const char* name, const Bytes& bytes) {
  kavotest::WriteFileBytes(folder / name, bytes);
  return folder / name;
}

const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = {
      {"missing file", [](const fs::path& d) { return d / "missing.xm"; }, TEngineLoadFailureKind::Missing,
       "no such file", " is missing!"},
      {"a name below a file", [](const fs::path& d) { return WriteAs(d, "plain.txt", Text("x")) / "song.xm"; },
       TEngineLoadFailureKind::Missing, "no such file", " is missing!"},
      {"folder",
       [](const fs::path& d) {
         fs::create_directory(d / "songs.xm");
         return d / "songs.xm";
       },
       TEngineLoadFailureKind::Folder, "a folder, not a song file", " could not be loaded!"},
      // Too large to read: refused by its size before a byte is read (a sparse file costs no disk).
      {"larger than any reader takes",
       [](const fs::path& d) {
         WriteAs(d, "huge.it", Text("IMPM"));
         fs::resize_file(d / "huge.it", uintmax_t(TEngineTrack::MaxLoadFileSize) + 1);
         return d / "huge.it";
       },
       TEngineLoadFailureKind::TooLarge, "larger than 256 MB, the largest file any reader takes", " could not be loaded!"},
      {"song larger than the load budget",
       [](const fs::path& d) { return WriteAs(d, "counts.mt2", kavohostile::MT2LargestCounts()); },
       TEngineLoadFailureKind::TooLarge, "Not loaded: the file would make a song of", " could not be loaded!"},
      {"known format, broken header",
       [](const fs::path& d) { return WriteAs(d, "cut.xm", Text("Extended Module: cut short")); },
       TEngineLoadFailureKind::BrokenHeader, "damaged XM file: cut short within its header (26 bytes of its 336 bytes)",
       " is an invalid or corrupt module file!"},
      {"known format, broken header (AdLib)",
       [](const fs::path& d) { return WriteAs(d, "cut.a2m", Text("_A2module_")); },
       TEngineLoadFailureKind::BrokenHeader, "damaged A2M file", " is an invalid or corrupt module file!"},
      {"version not read",
       [](const fs::path& d) { return WriteAs(d, "new.rad", Padded(Text("RAD by REALiTY!!\x13"), 400)); },
       TEngineLoadFailureKind::Version, "RAD file of version 1.3, a version this program does not read",
       " is of a version this program does not read!"},
      {"version not read (tracker)",
       [](const fs::path& d) {
         Bytes dmf = Padded(Text("DDMF"), 400);
         dmf[4] = 99;
         return WriteAs(d, "new.dmf", dmf);
       },
       TEngineLoadFailureKind::Version, "DMF file of version 99, a version this program does not read",
       " is of a version this program does not read!"},
      {"instrument file missing",
       [](const fs::path& d) { return WriteAs(d, "tune.rol", Padded(Bytes{0, 0, 4, 0}, 400)); },
       TEngineLoadFailureKind::Companion, "ROL song without its instruments: ", " needs the file of its instruments!"},
      {"unknown format",
       [](const fs::path& d) {
         std::string text;
         for (int i = 0; i < 100; ++i) text += "a letter to a friend, not a song\n";
         return WriteAs(d, "letter.mod", Text(text));
       },
       TEngineLoadFailureKind::Unknown, "not a song this program reads (no reader knows its format)",
       " is not a song this program reads!"},
      {"known format not read",
       [](const fs::path& d) { return WriteAs(d, "song.mod.gz", Padded(Text("\x1F\x8B\x08"), 200)); },
       TEngineLoadFailureKind::Unknown, "a gzip-compressed file, a format this program does not read",
       " is not a song this program reads!"},
      {"empty file", [](const fs::path& d) { return WriteAs(d, "empty.s3m", {}); }, TEngineLoadFailureKind::Unknown,
       "an empty file", " is not a song this program reads!"},
      // An endless source stops being read at the largest file a reader takes.
      {"endless device", [](const fs::path&) { return fs::path("/dev/zero"); }, TEngineLoadFailureKind::TooLarge,
       "larger than 256 MB, the largest file any reader takes", " could not be loaded!", false},
  };
  return rows;
}

class LoadFailureReasonTest : public ::testing::Test {
protected:
  void SetUp() override { Dialog::InitDialog(); }
  void TearDown() override { Dialog::DoneDialog(); }
};

}  // namespace

TEST_F(LoadFailureReasonTest, EachWayALoadFailsHasItsReasonInTheLoadTheToolAndTheDialog) {
  KAVO_REQUIRE_TOOL("kavo-render");
  const std::string tool = kavotest::ToolPath("kavo-render").string();
  kavotest::TempDir dir;
  for (const TRow& row : Rows()) {
    SCOPED_TRACE(row.Name);
    const fs::path path = row.Make(dir.Path());

    TEngineTrack song;
    EXPECT_FALSE(song.LoadFromFile(path.string()));
    EXPECT_EQ(song.LoadFailureKind, row.Kind);
    EXPECT_EQ(song.LoadFailure.rfind(row.Reason, 0), 0u) << song.LoadFailure;
    EXPECT_EQ(song.TrackType, ettNone);

    if (row.ThroughTheTool) {
      std::string output;
      EXPECT_EQ(kavotest::RunCommand(tool + " '" + path.string() + "' '" + (dir / "out.wav").string() + "' 2>&1",
                                     &output),
                1);
      EXPECT_EQ(output, "kavo-render: " + path.string() + ": " + song.LoadFailure + "\n");
      EXPECT_FALSE(fs::exists(dir / "out.wav"));
    }

    // The dialog: the name in the caption under a heading that fits the reason, the reason in the
    // rows under it, whole.
    Dialog::CreateLoadRefusalDialog(path.string(), song.LoadFailureKind, song.LoadFailure);
    ASSERT_EQ(Dialog::DialogCount, 1);
    const Dialog::TDialog& dialog = Dialog::Dialogs[0];
    EXPECT_EQ(dialog.DialogBox->Caption, "\"" + path.filename().string() + "\"" + row.Heading);
    std::string shown;
    for (const std::string& line : dialog.DialogBox->Detail) {
      EXPECT_LE(int32_t(line.size()), dialog.Width - 2) << line;
      shown += (shown.empty() ? "" : " ") + line;
    }
    EXPECT_EQ(shown, song.LoadFailure);
    EXPECT_EQ(dialog.Height, 8 + int32_t(dialog.DialogBox->Detail.size()) - 1);
    ASSERT_NE(dialog.OKButton, nullptr);
    EXPECT_EQ(dialog.OKButton->Y, dialog.Y + dialog.Height - 4);
    Dialog::DialogDestroy();
  }
}

// A file that loads leaves no reason behind, also after one that failed.
TEST_F(LoadFailureReasonTest, ALoadThatSucceedsClearsTheReason) {
  KAVO_REQUIRE_CORPUS();
  TEngineTrack song;
  EXPECT_FALSE(song.LoadFromFile("/no/such/song.xm"));
  EXPECT_FALSE(song.LoadFailure.empty());
  ASSERT_TRUE(song.LoadFromFile((kavotest::CorpusDir() / "tracker" / "storlek_06.it").string()));
  EXPECT_EQ(song.LoadFailureKind, TEngineLoadFailureKind::None);
  EXPECT_TRUE(song.LoadFailure.empty());
  // Without a reason the dialog is the one-line one.
  Dialog::CreateInvalidModuleFileDialog("/songs/x.it");
  EXPECT_TRUE(Dialog::Dialogs[0].DialogBox->Detail.empty());
  EXPECT_EQ(Dialog::Dialogs[0].Height, 8);
}

}  // namespace loadFailureReasonTestUnit
