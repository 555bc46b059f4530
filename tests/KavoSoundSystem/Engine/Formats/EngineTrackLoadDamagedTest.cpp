// A damaged file of a format known by its signature is refused as a damaged file of that format,
// and the reason says what is wrong with it: the malformed files of the corpus and real songs cut
// or changed where a download or a disk fault would, one row per format and kind of damage, each
// loaded from a file named as the format names its files.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "EngineTrack.h"
#include "KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackLoadDamagedTestUnit {

using namespace kavotest;

namespace {

using TBytes = std::vector<uint8_t>;

TBytes Corpus(const std::string& file) { return ReadFileBytes(CorpusDir() / file); }

TBytes Cut(TBytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

struct TDamagedRow {
  const char* What;
  const char* Name;  // the file's name: some formats are known by it
  std::function<TBytes()> File;
  TEngineLoadFailureKind Kind;
  const char* Starts;  // the reason starts so: it names the format
  const char* Damage;  // and holds this: it says what is wrong
};

// The reason given when no reader said more than that the file is damaged.
constexpr const char* AnyDamage = "its header or data are cut short or out of range";

}  // namespace

TEST(EngineTrackLoadDamaged, EachFormatDamagedIsRefusedWithTheFormatAndTheDamage) {
  KAVO_REQUIRE_CORPUS();
  using enum TEngineLoadFailureKind;
  const TDamagedRow rows[] = {
      {"MOD cut within its patterns", "song.mod", [] { return Cut(Corpus("tracker-songs/sundance.mod"), 40000); }, BrokenHeader,
       "damaged MOD file: cut short: ", " bytes of pattern data and all its sample data missing"},
      {"MOD whose samples outgrow the file", "song.mod", [] { return Corpus("broken/load_mod_no_valid_orders.mod"); }, BrokenHeader,
       "damaged MOD file: cut short: ", "cannot hold the 2,022,594 bytes of sample data its header names"},
      {"CFF whose module lost its mark", "song.cff", [] { return Corpus("broken/adlib-i-110_012.cff"); }, BrokenHeader,
       "damaged CFF file: ", "CUD-FM-File - SEND A POSTCARD -"},
      {"CFF whose packed module unpacks short", "song.cff", [] { return Corpus("broken/adlib-i-110_048.cff"); }, BrokenHeader,
       "damaged CFF file: ", "its packed module unpacks to 2 bytes"},
      {"BMF of 199 tracks", "song.bmf", [] { return Corpus("broken/adlib-i-85.bmf"); }, BrokenHeader, "damaged BMF file: ",
       "199 tracks, more than the 9"},
      {"BMF cut before its tracks", "song.bmf", [] { return Corpus("broken/adlib-i-93_15.bmf"); }, BrokenHeader,
       "damaged BMF file: ", "cut short"},
      {"D00 cut within its header", "song.d00", [] { return Corpus("broken/adlib-i-101_1.d00"); }, BrokenHeader,
       "damaged D00 file: ", "cut short within its header (119 bytes of its 122 bytes)"},
      {"D00 whose pattern table points past the end", "song.d00",
       [] {
         TBytes d00 = Corpus("adlib/TheAlibi.d00");
         d00[112] = d00[113] = 0xFF;  // the pattern table's offset in the old header behind the signature
         return d00;
       },
       BrokenHeader, "damaged D00 file: ", "the pattern table points past the end of the file"},
      {"MTK whose packed song unpacks short", "song.mtk", [] { return Corpus("broken/adlib-i-110_057.mtk"); }, BrokenHeader,
       "damaged MTK file: ", "its packed song unpacks to 347 bytes of the 14,149 bytes"},
      {"669 cut within its sample headers", "song.669", [] { return Corpus("broken/load_669_truncated.669"); }, BrokenHeader,
       "damaged 669 file: ", "cut short within the header of sample 21 of 21"},
      {"669 cut within its patterns", "song.669",
       [] {
         const TBytes song = Corpus("tracker-songs/sonic_boom.669");
         return Cut(song, 497 + size_t(song[110]) * 25 + 1536 + 100);  // header, samples, a pattern and a bit
       },
       BrokenHeader, "damaged 669 file: ", "cut short within pattern 1 of "},
      {"ZIP whose member cannot be unpacked", "song.zip", [] { return Corpus("broken/depack_zip_truncated4.zip"); }, BrokenHeader,
       "damaged ZIP file: member ", "cannot be unpacked (cut short or corrupt)"},
      {"XM cut within its header", "song.xm", [] { return Corpus("broken/load_xm_orders_mismatch.xm"); }, BrokenHeader,
       "damaged XM file: ", "cut short within its header (187 bytes of its 336 bytes)"},
      {"IT whose instrument header is not one", "song.it", [] { return Corpus("broken/load_it_dca_3.it"); }, BrokenHeader,
       "damaged IT file: ", "header (at 4701) does not start with \"IMPI\""},
      {"IT cut within its header", "song.it", [] { return Corpus("broken/load_it_truncated_header.it"); }, BrokenHeader,
       "damaged IT file: ", "cut short within its header (86 bytes)"},
      // A format known by its signature that no reader takes says so, and is no unknown file.
      {"XMI, cut short", "song.xmi", [] { return Corpus("broken/adlib-xmi-2-trunc.xmi"); }, Unknown,
       "an XMI file (Miles Sound System's extended MIDI)", ", a format this program does not read"},
  };
  for (const TDamagedRow& row : rows) {
    SCOPED_TRACE(row.What);
    TempDir folder;
    WriteFileBytes(folder / row.Name, row.File());
    TEngineTrack song;
    EXPECT_FALSE(song.LoadFromFile((folder / row.Name).string()));
    EXPECT_EQ(song.LoadFailureKind, row.Kind) << song.LoadFailure;
    EXPECT_EQ(song.LoadFailure.rfind(row.Starts, 0), 0u) << song.LoadFailure;
    EXPECT_NE(song.LoadFailure.find(row.Damage), std::string::npos) << song.LoadFailure;
    EXPECT_EQ(song.LoadFailure.find(AnyDamage), std::string::npos) << song.LoadFailure;
    EXPECT_TRUE(song.LoadNotice.empty()) << song.LoadNotice;
  }
}

// A song that loads from a file cut short says so once, as a notice; a whole one says nothing.
TEST(EngineTrackLoadDamaged, ATrackerSongCutShortLoadsWithANotice) {
  KAVO_REQUIRE_CORPUS();
  struct TRow {
    const char* File;
    size_t Size;  // 0: whole
    const char* Notice;
  };
  const TRow rows[] = {
      {"tracker-songs/rhino sting.xm", 0, ""},
      {"tracker-songs/rhino sting.xm", 5000, "XM file cut short: the file ends within pattern 5 of 16; what follows is missing"},
      // Its last eight instruments' headers stand from byte 7800 on, each 263 bytes; instrument 1's one
      // sample holds 184 bytes up to byte 8287.
      {"tracker-songs/rhino sting.xm", 10000, "XM file cut short: the file ends within instrument 8 of 8; what follows is missing"},
      {"tracker-songs/rhino sting.xm", 8200,
       "XM file cut short: the file ends within the data of sample 1; 87 bytes of sample data missing, played as silence"},
      {"tracker-songs/Fight2.it", 0, ""},
      {"tracker-songs/Fight2.it", 60000, "IT file cut short: 31,717 bytes of sample data missing, played as silence"},
      {"tracker-songs/sundance.mod", 0, ""},
      {"tracker-songs/sundance.mod", 300000, "MOD file cut short: 9,020 bytes of sample data missing, played as silence"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(std::string(row.File) + " cut to " + std::to_string(row.Size));
    TBytes bytes = Corpus(row.File);
    if (row.Size != 0) bytes.resize(row.Size);
    TKavoStream stream;
    stream.Write(bytes.data(), int32_t(bytes.size()));
    stream.Seek(0);
    TEngineTrack song;
    ASSERT_TRUE(song.Load(stream)) << song.LoadFailure;
    EXPECT_EQ(song.LoadNotice, row.Notice);
    EXPECT_GT(song.PatternCount, 0);
  }
}

}  // namespace engineTrackLoadDamagedTestUnit
