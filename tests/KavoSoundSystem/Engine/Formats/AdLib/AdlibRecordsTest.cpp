// The AdLib formats' header records: each header test at the edges of the ranges and sizes it
// takes, and the fields decoded from the positions the formats keep them at.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Formats/AdLib/AdlibRecords.h"

// Own scope: the test executables compile their files in batches.
namespace adlibRecordsTestUnit {

using namespace AdlibRecords;

namespace {

using TBytes = std::vector<uint8_t>;

// size bytes of zeros with text at 0 and the given bytes at their positions.
TBytes Header(size_t size, std::string_view text, std::vector<std::pair<size_t, uint8_t>> bytes = {}) {
  // The buffer starts as zeros and the text goes in before the pairs, so a pair at a position the
  // text covers replaces that character.
  TBytes out(size, 0);
  for (size_t i = 0; i < text.size() && i < size; ++i) out[i] = uint8_t(text[i]);
  // Pairs are applied in order, so the later of two at one position wins. A position at or past
  // size is dropped without notice, and a test that relies on such a byte would quietly see
  // nothing of it.
  for (const auto& [at, value] : bytes)
    if (at < size) out[at] = value;
  return out;
}

// One row of the table below. The std::function lets the static tests of unrelated header types
// share it, and Size stands apart from Bytes so that a row can claim a longer file than it builds:
// 905 bytes of DFM header pass for a file of 907.
struct TTestCase {
  const char* Name;
  std::function<bool(const TStart&, int64_t)> Test;
  TBytes Bytes;
  int64_t Size;  // the file's size; -1: the bytes' own
  bool Taken;
};

}  // namespace

TEST(AdlibRecords, HeaderTestsTakeTheirRangesAndSizesAndNoMore) {
  const auto dfm = [](uint8_t patterns) { return Header(905, "DFM\x1A", {{904, patterns}}); };
  // The three parameters fill the last bytes of the 188. With one pattern of 288 bytes and 2
  // orders the file needs 188 + 288 + 2 = 478 bytes; the table takes 478 and refuses 477.
  const auto mad = [](uint8_t orders, uint8_t patterns, uint8_t speed) {
    return Header(188, "MAD+", {{185, orders}, {186, patterns}, {187, speed}});
  };
  // Header puts text at 0 only, so the id is copied in afterwards. The ids used have nine
  // characters and fill 1062 to 1070; a tenth would overwrite the version at 1071, and a longer id
  // would write outside the buffer.
  const auto amd = [](std::string_view id, uint8_t version) {
    TBytes bytes = Header(1072, "", {{1071, version}});
    for (size_t i = 0; i < id.size(); ++i) bytes[1062 + i] = uint8_t(id[i]);
    return bytes;
  };
  // The row count is stored low byte first behind the six signature characters: 3200 is 0x0C80, so
  // byte 6 gets 0x80 and byte 7 gets 0x0C.
  const auto xsm = [](uint16_t rows) { return Header(8, "ofTAZ!", {{6, uint8_t(rows)}, {7, uint8_t(rows >> 8)}}); };
  // Bytes 16 to 31 are all 1, so the KSM rows differ only in the drum flag, the note count and the
  // file size. One note moves the smallest size taken from 82 to 86.
  const auto ksm = [](uint8_t drum, uint8_t notes) {
    TBytes bytes = Header(82, "", {{32, 1}, {48, drum}, {80, notes}});
    for (size_t t = 0; t < 16; ++t) bytes[16 + t] = 1;
    return bytes;
  };
  // The offsets at 7 and 23 are the first and last of nine 16-bit entries. 0 stands for an absent
  // channel; in a file of 26 bytes, offset 25 is the last one inside and 26 is already past the
  // end.
  const auto plx = [](uint16_t first, uint16_t last) {
    return Header(25, {"PLX\0", 4}, {{7, uint8_t(first)}, {8, uint8_t(first >> 8)}, {23, uint8_t(last)}, {24, uint8_t(last >> 8)}});
  };
  // Three counts come first, then the track numbers, then the instrument numbers, whose place
  // therefore moves with the track count: one track puts it at 4. More than four tracks would push
  // it out of the 8 bytes, where Header drops it.
  const auto pis = [](uint8_t tracks, uint8_t trackNumber, uint8_t instrumentNumber) {
    return Header(8, "", {{0, 1}, {1, tracks}, {2, 1}, {3, trackNumber}, {3 + size_t(tracks), instrumentNumber}});
  };
  // Limits are mostly bracketed by a row just inside and one just outside, so that a bound moved
  // by one fails. Sizes are written as sums to show their parts: for PIS 192 + 1 + 1 + 9 + 3 + 11
  // = 217 is taken and 216 is not.
  const std::vector<TTestCase> cases{
      {"DFM: 128 patterns", TDFMHeader::Test, dfm(128), 907, true},
      {"DFM: 129 patterns", TDFMHeader::Test, dfm(129), 907, false},
      {"DFM: a byte short", TDFMHeader::Test, dfm(1), 906, false},
      {"MAD: orders after one pattern", TMADHeader::Test, mad(2, 1, 1), 188 + 288 + 2, true},
      {"MAD: the orders cut", TMADHeader::Test, mad(2, 1, 1), 188 + 288 + 1, false},
      {"MAD: speed 0", TMADHeader::Test, mad(2, 1, 0), 188 + 288 + 2, false},
      {"AMD: plain, version 16", TAMDHeader::Test, amd("MaDoKaN96", 16), 1073, true},
      {"AMD: packed, version 17", TAMDHeader::Test, amd("<o\xEFQU\xEERoR", 17), 1073, true},
      {"AMD: version 18", TAMDHeader::Test, amd("MaDoKaN96", 18), 1073, false},
      {"AMD: the header alone", TAMDHeader::Test, amd("MaDoKaN96", 16), 1072, false},
      {"XSM: 3200 rows", TXSMHeader::Test, xsm(3200), -1, true},
      {"XSM: 3201 rows", TXSMHeader::Test, xsm(3201), -1, false},
      {"XSM: no rows", TXSMHeader::Test, xsm(0), -1, false},
      {"KSM: one note", TKSMHeader::Test, ksm(0, 1), 86, true},
      {"KSM: the note cut", TKSMHeader::Test, ksm(0, 1), 85, false},
      {"KSM: drum flag 2", TKSMHeader::Test, ksm(2, 1), 86, false},
      {"PLX: one channel", TPLXHeader::Test, plx(25, 0), 26, true},
      {"PLX: a channel past the end", TPLXHeader::Test, plx(25, 26), 26, false},
      {"PLX: no channel", TPLXHeader::Test, plx(0, 0), 26, false},
      {"PIS: counts, numbers and room", TPISHeader::Test, pis(1, 127, 31), 192 + 1 + 1 + 9 + 3 + 11, true},
      {"PIS: track number 128", TPISHeader::Test, pis(1, 128, 31), 1000, false},
      {"PIS: instrument number 32", TPISHeader::Test, pis(1, 0, 32), 1000, false},
      {"PIS: too short for its counts", TPISHeader::Test, pis(1, 0, 1), 192 + 1 + 1 + 9 + 3 + 11 - 1, false},
      {"FMC: 32 channels", TFMCHeader::Test, Header(26, "FMC!", {{25, 32}}), -1, true},
      {"FMC: 33 channels", TFMCHeader::Test, Header(26, "FMC!", {{25, 33}}), -1, false},
      {"RAD 1.0: long enough", TRADHeader::Test, Header(84, "RAD by REALiTY!!", {{16, 0x10}}), -1, true},
      {"RAD 1.0: too short", TRADHeader::Test, Header(83, "RAD by REALiTY!!", {{16, 0x10}}), -1, false},
      {"RAD 2.1", TRADHeader::Test, Header(20, "RAD by REALiTY!!", {{16, 0x21}}), -1, true},
      {"U6M: first code 256", TU6MHeader::Test, Header(6, "", {{0, 0xFF}, {5, 1}}), 7, true},
      {"U6M: another first code", TU6MHeader::Test, Header(6, "", {{0, 0xFF}, {4, 1}, {5, 1}}), 7, false},
      {"SA2: whole tracks", TSATHeader::TestSA2, Header(8, "SAdT", {{4, 9}}), 2190 + 192, true},
      {"SA2: a track cut", TSATHeader::TestSA2, Header(8, "SAdT", {{4, 9}}), 2190 + 191, false},
  };
  for (const TTestCase& c : cases) {
    const TStart start(c.Bytes);
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the name tells
    // which row it was.
    EXPECT_EQ(c.Test(start, c.Size < 0 ? int64_t(c.Bytes.size()) : c.Size), c.Taken) << c.Name;
  }
}

// Bytes not listed are zero and the expected numbers are not, so a field decoded from an unset
// position fails.
TEST(AdlibRecords, FieldsComeFromTheirFormatsPositions) {
  TBytes dfm = Header(905, "DFM\x1A", {{6, 5}, {7, 'T'}, {39, 3}, {776, 7}, {777, 0x80}, {904, 9}});
  const TDFMHeader d = TDFMHeader::Decode(TStart(dfm));
  EXPECT_EQ(d.TitleLength, 5);
  EXPECT_EQ(d.Title[0], 'T');
  EXPECT_EQ(d.Speed, 3);
  EXPECT_EQ(d.Orders[0], 7);
  // An order with its top bit set must come through as 128, neither masked nor turned negative.
  EXPECT_EQ(d.Orders[1], 0x80);
  EXPECT_EQ(d.Patterns, 9);

  TBytes amd = Header(1072, "Title", {{24, 'A'}, {932, 4}, {933, 2}, {934, 1}, {1061, 6}, {1071, 17}});
  const TAMDHeader a = TAMDHeader::Decode(TStart(amd));
  EXPECT_EQ(a.Title.substr(0, 5), "Title");
  EXPECT_EQ(a.Author[0], 'A');
  EXPECT_EQ(a.OrderCount, 4);
  EXPECT_EQ(a.LastPattern, 2);
  EXPECT_EQ(a.Orders[0], 1);
  // The 128 orders start at 934, so the last lies at 934 + 127 = 1061.
  EXPECT_EQ(a.Orders[127], 6);
  EXPECT_EQ(a.Version, 17);

  TBytes mtk = Header(22, TMTKHeader::Signature, {{20, 0x34}, {21, 0x12}});
  // Low byte first: 0x34, 0x12 gives 0x1234, where the opposite order would give 0x3412.
  EXPECT_EQ(TMTKHeader::Decode(TStart(mtk)).BodySize, 0x1234);

  TBytes fmk = Header(82, "FMK!", {{60, 0xF4}, {61, 2}, {62, 0x18}, {63, 40}, {64, 5}, {74, 3}, {75, 9}, {76, 2}, {77, 0x21}, {81, 0x12}});
  const TFMKHeader f = TFMKHeader::Decode(TStart(fmk));
  // Byte 60 holds 0xF4 beside the 2 at 61, so this also shows that the neighbouring byte does not
  // leak into the version.
  EXPECT_EQ(f.Version, 2);
  EXPECT_EQ(f.Flags, 0x18);
  EXPECT_EQ(f.Tempo, 40);
  EXPECT_EQ(f.Speed, 5);
  EXPECT_EQ(f.OrderCount, 3);
  EXPECT_EQ(f.InstrumentCount, 9);
  EXPECT_EQ(f.PatternCount, 2);
  EXPECT_EQ(f.Panning[0], 0x21);
  EXPECT_EQ(f.Panning[4], 0x12);

  TBytes a2t = Header(70, "_A2tiny_module_", {{19, 11}, {20, 4}, {21, 6}, {22, 3}, {23, 0x81}, {24, 0x40}, {26, 18},
                                             {27, 0x02}, {28, 0x01}, {29, 0x3F}, {30, 1}, {49, 20}});
  const TA2THeader t = TA2THeader::Decode(TStart(a2t));
  EXPECT_EQ(t.Version, 11);
  EXPECT_EQ(t.Patterns, 4);
  EXPECT_EQ(t.Tempo, 6);
  EXPECT_EQ(t.Speed, 3);
  EXPECT_EQ(t.Flags, 0x81);
  EXPECT_EQ(t.Rows, 0x40);
  EXPECT_EQ(t.Tracks, 18);
  // The 16-bit value sits at the odd offset 27, low byte first: 0x02, 0x01 gives 0x0102.
  EXPECT_EQ(t.MacroSpeedup, 0x0102);
  EXPECT_EQ(t.FourOpFlags, 0x3F);
  EXPECT_EQ(t.Locks[0], 1);
  EXPECT_EQ(t.Locks[19], 20);

  TBytes rat = Header(64, "RAT", {{3, 0x10}, {36, 9}, {38, 8}, {40, 7}, {42, 6}, {46, 5}, {49, 4}, {62, 0x34}, {63, 0x12}});
  const TXADRatHeader r = TXADRatHeader::Decode(TStart(rat));
  EXPECT_TRUE(r.Signed(TStart(rat)));
  EXPECT_EQ(r.Tracks, 9);
  EXPECT_EQ(r.Orders, 8);
  EXPECT_EQ(r.Instruments, 7);
  EXPECT_EQ(r.Patterns, 6);
  EXPECT_EQ(r.Restart, 5);
  EXPECT_EQ(r.Speed, 4);
  EXPECT_EQ(r.PatternsParagraph, 0x1234);

  TBytes lds = Header(17, "", {{0, 1}, {1, 0xA4}, {2, 0x12}, {3, 5}, {4, 64}, {5, 1}, {13, 9}, {14, 2}, {15, 3}});
  const TLDSHeader l = TLDSHeader::Decode(TStart(lds));
  EXPECT_EQ(l.Mode, 1);
  // The bytes 0xA4, 0x12 make 0x12A4, or 4772, which has to equal the constant; whoever changes
  // MinimumDivisor must change these two bytes as well.
  EXPECT_EQ(l.Divisor, TLDSHeader::MinimumDivisor);
  EXPECT_EQ(l.Tempo, 5);
  EXPECT_EQ(l.PatternLength, 64);
  EXPECT_EQ(l.Delays[0], 1);
  EXPECT_EQ(l.Delays[8], 9);
  EXPECT_EQ(l.Modulation, 2);
  EXPECT_EQ(l.Instruments, 3);
  // The field test is shown to accept a divisor standing exactly at its minimum.
  EXPECT_TRUE(TLDSHeader::TestFields(TStart(lds), 100));

  TBytes dmo = Header(92, TDMOModuleHeader::Signature, {{22, 'N'}, {52, 3}, {54, 2}, {56, 1}, {60, 6}, {62, 125}});
  const TDMOModuleHeader m = TDMOModuleHeader::Decode(TStart(dmo));
  EXPECT_EQ(m.Title[0], 'N');
  EXPECT_EQ(m.Orders, 3);
  EXPECT_EQ(m.Instruments, 2);
  EXPECT_EQ(m.Patterns, 1);
  EXPECT_EQ(m.Speed, 6);
  EXPECT_EQ(m.Tempo, 125);
}

}  // namespace adlibRecordsTestUnit
