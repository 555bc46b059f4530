// A damaged file of a format known by its signature is refused as a damaged file of that format,
// and the reason says what is wrong with it: the malformed files of the corpus and real songs cut
// or changed where a download or a disk fault would, one row per format and kind of damage, each
// loaded from a file named as the format names its files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "Engine/Playback/EngineTrack.h"
#include "FileBytes.h"
#include "KavoUtils/KavoStream.h"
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

// The bytes with some of them changed.
TBytes Patched(TBytes bytes, size_t at, const TBytes& with) {
  std::copy(with.begin(), with.end(), bytes.begin() + std::ptrdiff_t(at));
  return bytes;
}

// A signature followed by zeros up to size bytes.
TBytes Signed(std::string_view signature, size_t size) {
  TBytes bytes(size, 0);
  PutText(bytes, 0, signature);
  return bytes;
}

// An XAD container of the given player whose tune holds the given bytes.
TBytes XADFile(uint16_t player, const TBytes& tune) {
  TBytes bytes = Signed("XAD!", 80);
  Put16(bytes, 76, player);
  bytes.insert(bytes.end(), tune.begin(), tune.end());
  return bytes;
}

// An Oktalyzer song: the signature and chunks of a 4-letter name and a big-endian length.
TBytes OKTFile(const std::vector<std::pair<std::string_view, TBytes>>& chunks) {
  TBytes bytes = Signed("OKTASONG", 8);
  for (const auto& [name, data] : chunks) {
    bytes.insert(bytes.end(), name.begin(), name.end());
    for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(data.size() >> shift));
    bytes.insert(bytes.end(), data.begin(), data.end());
  }
  return bytes;
}

// A Faust Music Creator module of the given channels, order list and length.
TBytes FMCFile(uint8_t channels, const TBytes& orders, size_t size) {
  TBytes bytes = Signed("FMC!", size);
  bytes[25] = channels;
  std::fill(bytes.begin() + 26, bytes.begin() + 26 + 256, uint8_t(255));
  std::copy(orders.begin(), orders.end(), bytes.begin() + 26);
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
      {"A2M too short for a song", "song.a2m", [] { return Signed("_A2module_", 40); }, BrokenHeader, "damaged A2M file: ",
       "cut short: 40 bytes, too few to hold a song (at least 85 bytes)"},
      {"A2M of a version not read", "song.a2m", [] { return Patched(Corpus("adlib/MARIO.A2M"), 14, {15}); }, Version,
       "A2M file of version 15", ", a version this program does not read"},
      {"A2M cut within its song data", "song.a2m", [] { return Cut(Corpus("adlib/MARIO.A2M"), 500); }, BrokenHeader,
       "damaged A2M file: ", "cut short within its song data (474 bytes of the 1,000 bytes its header gives)"},
      {"A2M whose song data do not unpack", "song.a2m",
       [] { return Patched(Corpus("adlib/MARIO.A2M"), 26, TBytes(974, 0xFF)); }, BrokenHeader, "damaged A2M file: ",
       "its song data"},
      {"XAD cut within its header", "song.xad", [] { return Signed("XAD!", 40); }, BrokenHeader, "damaged XAD file: ",
       "cut short within its header (40 bytes of its 81 bytes)"},
      {"XAD of an unknown player", "song.xad", [] { return Patched(Corpus("adlib/bmf1_2.xad"), 76, {9, 0}); }, BrokenHeader,
       "damaged XAD file: ", "its header names player 9, not one of the players 1 to 6"},
      {"XAD HYP too short for its tune", "song.xad", [] { return XADFile(1, TBytes(70, 0)); }, BrokenHeader,
       "damaged XAD HYP file: ", "cut short: 150 bytes, fewer than the 198 bytes of its tune's tables"},
      {"XAD PSI whose sequence table lies past its tune", "song.xad",
       [] {
         TBytes tune(200, 0);
         Put16(tune, 0, 8);       // the instrument table
         Put16(tune, 2, 0x1234);  // the sequence table
         return XADFile(2, tune);
       },
       BrokenHeader, "damaged XAD PSI file: ", "its sequence table (at 4660) lies past the end of its tune of 200 bytes"},
      {"XAD RAT without its tune's mark", "song.xad", [] { return XADFile(5, TBytes(400, 0)); }, BrokenHeader,
       "damaged XAD RAT file: ", "does not start with \"RAT\""},
      {"SAT of a version not read", "song.sa2", [] { return Patched(Corpus("adlib/SCALES.SA2"), 4, {7}); }, Version,
       "SAT file of version 7", ", a version this program does not read"},
      {"SAT cut within its first pattern", "song.sat", [] { return Cut(Corpus("adlib/TUBES.SAT"), 1000); }, BrokenHeader,
       "damaged SAT file: ", "cut short: 1,000 bytes, fewer than the "},
      {"SA2 with bytes over its tracks", "song.sa2",
       [] {
         TBytes song = Corpus("adlib/SCALES.SA2");
         song.resize(song.size() + 5);
         return song;
       },
       BrokenHeader, "damaged SA2 file: ", "are not a whole number of tracks of 192 bytes"},
      {"S3M cut within its header", "song.s3m", [] { return Cut(Corpus("tracker/openmpt-test.s3m"), 60); }, BrokenHeader,
       "damaged S3M file: ", "cut short within its header (60 bytes of its 96 bytes)"},
      {"S3M of 300 patterns", "song.s3m", [] { return Patched(Corpus("tracker/openmpt-test.s3m"), 36, {0x2C, 0x01}); },
       BrokenHeader, "damaged S3M file: ", "patterns (at most 256, 256 and 240)"},
      {"S3M whose pattern lies past the end", "song.s3m",
       [] {
         TBytes song = Corpus("tracker/openmpt-test.s3m");
         // The first pattern's position follows the order list and the instruments' positions.
         Put16(song, 96 + Get16(song, 32) + 2 * size_t(Get16(song, 34)), 0xFFFF);
         return song;
       },
       BrokenHeader, "damaged S3M file: ", "pattern 0 of "},
      // A file signed at its start by another format is that format's to refuse, "SCRM" at 44 or not.
      {"DTM carrying S3M's signature at byte 44", "song.dtm", [] { return Corpus("broken/adlib-i-110_195.dtm"); },
       BrokenHeader, "damaged DTM file: ", "its header names 0 patterns"},
      {"FMC of 40 channels", "song.fmc", [] { return FMCFile(40, {0}, 3000); }, BrokenHeader, "damaged FMC file: ",
       "its header names 40 channels (1 to 32)"},
      {"FMC cut before its first pattern's end", "song.fmc", [] { return FMCFile(4, {0}, 2000); }, BrokenHeader,
       "damaged FMC file: ", "cut short: 2,000 bytes, fewer than the 2,588 bytes"},
      {"FMC whose order names a pattern it does not hold", "song.fmc", [] { return FMCFile(1, {0, 3}, 1820 + 192); },
       BrokenHeader, "damaged FMC file: ", "order 1 names pattern 3, but the file holds 1 pattern"},
      {"OKT of a channel mode past a pair", "song.okt", [] { return OKTFile({{"CMOD", {0, 0, 0, 2, 0, 0, 0, 0}}}); },
       BrokenHeader, "damaged OKT file: ", "its channel modes (CMOD) hold 2, not 0 or 1"},
      {"OKT whose pattern names more rows than it holds", "song.okt",
       [] { return OKTFile({{"CMOD", TBytes(8, 0)}, {"PBOD", {0, 64, 1, 2, 3, 4}}}); }, BrokenHeader, "damaged OKT file: ",
       "pattern 1 (PBOD) names 64 rows of 4 channels, more than its 4 bytes of cells hold"},
      {"OKT cut within a chunk's header", "song.okt", [] { return Cut(OKTFile({{"CMOD", TBytes(8, 0)}, {"SPEE", {0, 6}}}), 30); },
       BrokenHeader, "damaged OKT file: ", "cut short within a chunk's header (at 24)"},
      {"DRO cut within its header", "song.dro", [] { return Cut(Corpus("adlib/doofus.dro"), 20); }, BrokenHeader,
       "damaged DRO file: ", "cut short within its header (20 bytes of its 25 bytes)"},
      {"DRO whose lengths do not fit", "song.dro", [] { return Patched(Corpus("adlib/doofus.dro"), 16, {0xFF, 0xFF, 0, 0}); },
       BrokenHeader, "damaged DRO file: ", "the lengths its header gives (65,535 bytes, 167490 ms) do not fit its 23,574 bytes"},
      {"DRO of no commands", "song.dro",
       [] {
         TBytes song = Corpus("adlib/doofus.dro");
         std::fill(song.begin() + 24, song.end(), uint8_t(2));  // bank selections only
         return song;
       },
       BrokenHeader, "damaged DRO file: ", "its commands play nothing (0 register writes over 0 ms)"},
      {"CMF of a version not read", "song.cmf", [] { return Patched(Corpus("adlib/2.CMF"), 4, {0, 2}); }, Version,
       "CMF file of version 2.0", ", a version this program does not read"},
      {"CMF of no ticks a second", "song.cmf", [] { return Patched(Corpus("adlib/2.CMF"), 12, {0, 0}); }, BrokenHeader,
       "damaged CMF file: ", "its header gives 0 ticks a second"},
      {"CMF whose music lies past the end", "song.cmf", [] { return Patched(Corpus("adlib/2.CMF"), 8, {0xFF, 0xFF}); },
       BrokenHeader, "damaged CMF file: ", "its music (at 65535) lies outside the file's 21,954 bytes"},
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
      // Its 17 samples are compressed and lie from byte 74,860 on; cut at 78,500 the file ends within
      // sample 15's blocks and before 16 and 17. Cut to 60 % it ends within pattern 8 as well, the
      // 22nd pattern from there on the last in the file.
      {"tracker-songs/4th_Symmetriad.it", 0, ""},
      {"tracker-songs/4th_Symmetriad.it", 78500, "IT file cut short: part of 3 compressed samples missing, played as silence"},
      {"tracker-songs/4th_Symmetriad.it", 49072,
       "IT file cut short: 22 patterns past its end left empty, part of 17 compressed samples missing"},
      // Its patterns end before 60 % of it; its samples' data holds 62,942 bytes beyond.
      {"tracker-songs/inside_out.s3m", 0, ""},
      {"tracker-songs/inside_out.s3m", 94550, "S3M file cut short: 62,942 bytes of sample data missing, played as silence"},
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
