// AdLib instrument and bank files: every kind recognised from crafted fixtures, the operator
// layouts decoded (expected bytes worked out by hand from each layout), the corpus BNK banks, the
// DMX GENMIDI lump of the freedoom package's WAD, the AdLib Tracker II kinds packed by the test's
// packers, and the slot rules.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "A2Packers.h"
#include "Engine/Formats/AdLib/EngineA2Import.h"
#include "Engine/Formats/AdLib/EngineAdlibInstrumentFiles.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/FM/EngineTrackOPL3.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadAdlibInstrumentsTestUnit {

using namespace kavotest;
using namespace EngineTrack;
using a2pack::Bytes;

namespace {

using TRegisters = std::array<uint8_t, 12>;

Bytes WithText(size_t size, const std::string& text, size_t at = 0) {
  Bytes b(size, 0);
  std::copy(text.begin(), text.end(), b.begin() + std::ptrdiff_t(at));
  return b;
}
void Put(Bytes& b, size_t at, const std::vector<uint8_t>& bytes) { std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at)); }
void PutU16(Bytes& b, size_t at, uint32_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
void PutU32(Bytes& b, size_t at, uint32_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

int32_t KindOf(const Bytes& bytes, const std::string& name) {
  TKavoStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  return AdlibInstrumentKind(&stream, name);
}

int32_t LoadInto(TEngineTrack& song, const Bytes& bytes, const std::string& name, int32_t start = 1) {
  TKavoStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  return song.LadeAdlibInstrumente(stream, name, start);
}

// An 11-byte standard operator record and what it gives with waveform mask 3 and 7.
const std::vector<uint8_t> Standard{0x21, 0x31, 0x4A, 0x8A, 0xF2, 0xF3, 0x44, 0x45, 0x0D, 0x0E, 0x3B};
constexpr TRegisters StandardMask3{0x21, 0x31, 0x4A, 0x8A, 0xF2, 0xF3, 0x44, 0x45, 0x01, 0x02, 0x0B, 0};
constexpr TRegisters StandardMask7{0x21, 0x31, 0x4A, 0x8A, 0xF2, 0xF3, 0x44, 0x45, 0x05, 0x06, 0x0B, 0};

TEST(AdlibInstrumentFiles, RecognisesEveryKind) {
  struct TCase {
    const char* Name;
    Bytes File;
    std::string FileName;
    int32_t Kind;
  };
  const TCase cases[] = {
      {"SB bank of SBI records", WithText(6656, "SBI\x1A"), "x.bin", aikSBBank},
      {"SB bank starting empty", Bytes(7680, 0), "x.bin", aikSBBank},
      {"IBK of 6,656 bytes", WithText(6656, "IBK\x1A"), "x.bin", aikIBKBank},
      {"IBK", WithText(2052, "IBK\x1A"), "x", aikIBKBank},
      {"IBK one byte short", WithText(2051, "IBK\x1A"), "x", aikNone},
      {"SBI", WithText(47, "SBI\x1A"), "x", aikSBI},
      {"SBI as 2OP", WithText(47, "2OP\x1A"), "x", aikSBI},
      {"SBI one byte short", WithText(46, "SBI\x1A"), "x", aikNone},
      {"SBI 4op", WithText(58, "4OP\x1A"), "x", aikSBI4op},
      {"AdLib bank", WithText(40, "ADLIB-", 2), "x", aikAdlibBank},
      {"AdLib bank AMLIB", WithText(40, "AMLIB-", 2), "x", aikAdlibBank},
      {"DMX bank", WithText(6308, "#OPL_II#"), "x", aikDMXBank},
      {"FIB bank", WithText(56, "FIB\xF4"), "x", aikFIBBank},
      {"CUD-FM", WithText(31, "<CUD-FM-Instrument>\x1A"), "x", aikCUDFM},
      {"AT2 instrument", WithText(20, "_A2ins_"), "x", aikAT2Ins},
      {"AT2 instrument with macro", WithText(40, "_a2ins_w/fm-macro_"), "x", aikAT2InsFM},
      {"AT2 bank", WithText(40, "_A2insbank_"), "x", aikAT2Bank},
      {"Apogee bank, extension in any case", Bytes(3328, 1), "dir/bank.Tmb", aikApogeeBank},
      {"SGI", Bytes(26, 1), "a.sgi", aikSGI},
      {"FIN", Bytes(50, 1), "a.FIN", aikFIN},
      {"AdLib INS of 54 bytes", Bytes(54, 0), "a.ins", aikAdlibINS},
      {"AdLib INS of 80 bytes", Bytes(80, 0), "a.ins", aikAdlibINS},
      {"54 bytes with byte 0 = 1", WithText(54, "\x01"), "a.ins", aikNone},
      {"FM INS", Bytes(12, 0), "a.ins", aikFMINS},
      {"SAdT INS", Bytes(20, 0), "a.ins", aikSAdTINS},
      {"40-byte INS", Bytes(40, 0), "a.ins", aikNone},
      {"a point only in the folder name", Bytes(12, 0), "dir.ins/file", aikNone},
      {"below 12 bytes", WithText(11, "_A2ins_"), "x", aikNone},
  };
  for (const TCase& c : cases) EXPECT_EQ(KindOf(c.File, c.FileName), c.Kind) << c.Name;
  EXPECT_EQ(AdlibInstrumentKind(nullptr, "x.sbi"), aikNone);

  const std::array<std::pair<int32_t, const char*>, 4> names{{{aikSBI, "SBI"}, {aikDMXBank, "DMX Bank"}, {aikFIBBank, "FIB Bank"}, {aikAT2InsFM, "AT2 Ins+FM"}}};
  for (const auto& [kind, name] : names) EXPECT_EQ(AdlibInstrumentKindName(kind), name);
  EXPECT_EQ(AdlibInstrumentKindName(0), "");
  EXPECT_EQ(AdlibInstrumentKindName(18), "");
  for (int32_t kind = 1; kind <= AdlibInstrumentKindCount; ++kind) {
    const bool bank = kind == 3 || kind == 4 || kind == 5 || kind == 6 || kind == 7 || kind == 16 || kind == 17;
    EXPECT_EQ(AdlibInstrumentKindIsBank(kind), bank) << kind;
  }
}

TEST(AdlibInstrumentFiles, OperatorLayouts) {
  TEngineInstrumentOPL3Data data;
  // HSC: each register pair carrier first, then feedback/connection, carrier and modulator wave.
  const Bytes hsc{0x31, 0x21, 0x8A, 0x4A, 0xF3, 0xF2, 0x45, 0x44, 0x3B, 0x06, 0x05};
  AdlibFileHSCData(data, hsc, 0);
  EXPECT_EQ(data.Registers, (TRegisters{0x21, 0x31, 0x4A, 0x8A, 0xF2, 0xF3, 0x44, 0x45, 0x01, 0x02, 0x0B, 0}));
  // SAT: feedback first, the 0x20 pair, the attack to release bytes, waveforms, then the levels.
  const Bytes sat{0x3B, 0x21, 0x31, 0xF2, 0xF3, 0x44, 0x45, 0x05, 0x06, 0x4A, 0x8A};
  AdlibFileSATData(data, sat, 0);
  EXPECT_EQ(data.Registers, (TRegisters{0x21, 0x31, 0x4A, 0x8A, 0xF2, 0xF3, 0x44, 0x45, 0x01, 0x02, 0x0B, 0}));
  // SGI: modulator attack 15, decay 2, sustain 4, release 4, wave 1, multiplier 1, key-scale
  // level 1, level 10, key-scale rate 0, tremolo 0, vibrato 0, sustaining 1; the carrier with
  // tremolo and vibrato; feedback 5 and connection 1.
  const Bytes sgi{15, 2, 4, 4, 1, 1, 1, 10, 0, 0, 0, 1, 15, 3, 4, 5, 2, 1, 2, 10, 1, 1, 1, 1, 5, 1};
  AdlibFileSGIData(data, sgi, 0);
  EXPECT_EQ(data.Registers, (TRegisters{0x21, 0xF1, 0x4A, 0x8A, 0xF2, 0xF3, 0x44, 0x45, 0x01, 0x02, 0x0B, 0}));
  // Spread, stride 2 (2-byte fields whose high byte does not count): connection 0 gives bit 1.
  Bytes spread(26, 0xFF);
  const std::array<uint8_t, 13> fields{1, 1, 5, 15, 4, 1, 2, 4, 10, 0, 0, 0, 0};
  for (size_t i = 0; i < fields.size(); ++i) spread[2 * i] = fields[i];
  data = {};
  AdlibFileSpreadOperator(data, spread, 0, 2, false);
  EXPECT_EQ(data.Registers, (TRegisters{0x21, 0, 0x4A, 0, 0xF2, 0, 0x44, 0, 0, 0, 0x0B, 0}));
  spread[24] = 1;
  AdlibFileSpreadOperator(data, spread, 0, 2, false);
  EXPECT_EQ(data.Registers[10], 0x0A);
  // A standard layout 5 bytes before the end reads zeros for what is missing.
  AdlibFileStandardData(data, Standard, 6, 7);
  EXPECT_EQ(data.Registers, (TRegisters{0x44, 0x45, 0x0D, 0x0E, 0x3B, 0, 0, 0, 0, 0, 0, 0}));

  EXPECT_EQ(AdlibFileName(WithText(10, " \x01" "Ab c  "), 0, 10), "Ab c");
  EXPECT_EQ(AdlibFileExtension("dir.x/name.Sbi"), "SBI");
  EXPECT_EQ(AdlibFileExtension("dir.x/name"), "");
  EXPECT_EQ(AdlibFileBaseName("/some/dir/Piano.sbi"), "Piano");
}

TEST(AdlibInstrumentFiles, PitchRateOfATransposition) {
  EXPECT_EQ(AdlibFilePitchRate(12), 16726);
  EXPECT_EQ(AdlibFilePitchRate(-12), 4182);
  EXPECT_EQ(AdlibFilePitchRate(100), 267616);  // limited to 60 semitones
  EXPECT_EQ(AdlibFilePitchRate(0), 0);
}

TEST(AdlibInstrumentFiles, LoadsSingleInstruments) {
  struct TCase {
    const char* Name;
    Bytes File;
    std::string FileName;
    std::string InstrumentName;
    TRegisters Registers;
    int32_t Drum = 0;
    int32_t PitchRate = 0;
    bool FourOperators = false;
  };
  Bytes sbi = WithText(49, "SBI\x1A");
  Put(sbi, 4, {'B', 'r', 'a', 's', 's'});
  Put(sbi, 36, Standard);
  sbi[47] = 7, sbi[48] = 12;  // snare drum, an octave up
  Bytes unnamed = WithText(47, "SBI\x1A");
  Put(unnamed, 36, Standard);
  Bytes sbi4 = WithText(60, "4OP\x1A");
  Put(sbi4, 36, Standard);
  Put(sbi4, 47, Standard);
  sbi4[59] = uint8_t(-12);
  Bytes cud = WithText(52, "<CUD-FM-Instrument>\x1A");
  Put(cud, 20, {0x31, 0x21, 0x8A, 0x4A, 0xF3, 0xF2, 0x45, 0x44, 0x3B, 0x06, 0x05});
  Put(cud, 32, {'O', 'r', 'g', 'a', 'n'});
  Bytes ins80(80, 0);
  const std::array<uint8_t, 13> modulator{1, 1, 5, 15, 4, 1, 2, 4, 10, 0, 0, 0, 0};
  const std::array<uint8_t, 13> carrier{2, 1, 0, 15, 4, 1, 3, 5, 10, 1, 1, 0, 0};
  for (size_t i = 0; i < 13; ++i) ins80[2 + 2 * i] = modulator[i], ins80[28 + 2 * i] = carrier[i];
  ins80[54] = 9, ins80[56] = 2;
  Put(ins80, 58, {'F', 'l', 'u', 't', 'e'});
  Bytes ins54(ins80.begin(), ins80.begin() + 54);
  Bytes fmHSC{0x31, 0x21, 0x8A, 0x4A, 0xF3, 0xF2, 0x45, 0x44, 0x3B, 0x06, 0x05, 0};
  Bytes fmStandard(Standard);
  fmStandard[8] = 1, fmStandard[9] = 2, fmStandard[10] = 0x0B;
  fmStandard.push_back(0);
  Bytes sat{0x3B, 0x21, 0x31, 0xF2, 0xF3, 0x44, 0x45, 0x05, 0x06, 0x4A, 0x8A, 0, 0, 0};
  Bytes fin(50, 0);
  Put(fin, 0, {'S', 'h', 'o', 'r', 't'});
  Put(fin, 39, Standard);
  const TCase cases[] = {
      {"SBI", sbi, "a.sbi", "Brass", StandardMask3, 1, 16726},
      {"SBI without a name", unnamed, "/any/dir/Piano.sbi", "Piano", StandardMask3},
      {"SBI 4op", sbi4, "a.sbi", "a", StandardMask7, 0, 4182, true},
      {"CUD-FM", cud, "c.ins", "Organ", StandardMask3},
      {"AdLib INS of 80 bytes", ins80, "f.ins", "Flute",
       {0x21, 0xE1, 0x4A, 0x8A, 0xF2, 0xF3, 0x44, 0x45, 0x01, 0x02, 0x0B, 0}},
      {"AdLib INS of 54 bytes", ins54, "f.ins", "f", {0x21, 0xE1, 0x4A, 0x8A, 0xF2, 0xF3, 0x44, 0x45, 0, 0, 0x0B, 0}},
      {"FM INS in the standard layout", fmStandard, "s.ins", "s", StandardMask3},
      {"FM INS in the HSC layout", fmHSC, "h.ins", "h", StandardMask3},
      {"SAdT INS", sat, "t.ins", "t", StandardMask3},
      {"FIN named at 0", fin, "n.fin", "Short", StandardMask7},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEngineTrack song;
    ASSERT_EQ(LoadInto(song, c.File, c.FileName, 7), 1);
    ASSERT_TRUE(song.Instruments[7]);
    const TEngineInstrument& ins = *song.Instruments[7];
    EXPECT_EQ(ins.Name, c.InstrumentName);
    EXPECT_EQ(ins.OPL3Data.Registers, c.Registers);
    EXPECT_TRUE(ins.OPL3Instrument);
    EXPECT_EQ(ins.GlobalVolume, 128);
    EXPECT_EQ(ins.OPL3Volume, 63 - (c.Registers[3] & 63));
    EXPECT_EQ(ins.OPL3RhythmDrum, c.Drum);
    EXPECT_EQ(OPL3PitchRate(ins), c.PitchRate);
    EXPECT_EQ(ins.OPL3VoiceMode, c.FourOperators ? 1 : 0);
    if (c.FourOperators) {
      EXPECT_EQ(ins.OPL3Data2.Registers, StandardMask7);
    }
    EXPECT_FALSE(song.Instruments[8] && song.Instruments[8]->OPL3Instrument);
  }
}

Bytes IBKBank() {
  Bytes ibk = WithText(3204, "IBK\x1A");
  for (size_t i = 0; i < 128; ++i) Put(ibk, 4 + 16 * i, Standard);
  Put(ibk, 2052 + 9, {'S', 'e', 'c', 'o', 'n', 'd'});
  return ibk;
}

TEST(AdlibInstrumentFiles, BanksAndTheSlotLimits) {
  TEngineTrack song;
  EXPECT_EQ(LoadInto(song, IBKBank(), "b.ibk", 1), 128);
  EXPECT_EQ(song.Instruments[1]->Name, "Instrument 1");
  EXPECT_EQ(song.Instruments[2]->Name, "Second");
  EXPECT_EQ(song.Instruments[128]->OPL3Data.Registers, StandardMask3);
  // Slots 510 and 511 only; slot 0 and 512 are refused.
  EXPECT_EQ(LoadInto(song, IBKBank(), "b.ibk", 510), 2);
  EXPECT_EQ(LoadInto(song, IBKBank(), "b.ibk", 0), 0);
  EXPECT_EQ(LoadInto(song, IBKBank(), "b.ibk", 512), 0);
  EXPECT_FALSE(song.Instruments[512] && song.Instruments[512]->OPL3Instrument);

  // An AdLib bank of version 1 whose entry 5 is not in use: the next entry takes its slot.
  Bytes bnk = WithText(28 + 8 * 12 + 8 * 30, "ADLIB-", 2);
  bnk[0] = 1;
  PutU16(bnk, 10, 8);
  PutU32(bnk, 12, 28);
  PutU32(bnk, 16, 28 + 8 * 12);
  for (size_t i = 0; i < 8; ++i) {
    PutU16(bnk, 28 + 12 * i, uint32_t(7 - i));  // data records in reverse order
    bnk[28 + 12 * i + 2] = i == 4 ? 0 : 1;
    bnk[28 + 8 * 12 + 30 * (7 - i) + 2 + 8] = uint8_t(i);  // the modulator level tells them apart
  }
  Put(bnk, 28 + 12 * 5 + 3, {'S', 'i', 'x'});
  TEngineTrack banked;
  EXPECT_EQ(LoadInto(banked, bnk, "x.bnk"), 7);
  EXPECT_EQ(banked.Instruments[5]->Name, "Six");
  EXPECT_EQ(banked.Instruments[5]->OPL3Data.Registers[2], 5);
  EXPECT_EQ(banked.Instruments[4]->Name, "Instrument 4");

  // Apogee: 256 records; SB bank of four-operator records, the empty ones skipped; FIB.
  Bytes tmb(256 * 13, 0);
  for (size_t i = 0; i < 256; ++i) Put(tmb, 13 * i, Standard), tmb[13 * i + 11] = 12;
  TEngineTrack apogee;
  EXPECT_EQ(LoadInto(apogee, tmb, "x.tmb"), 256);
  EXPECT_EQ(OPL3PitchRate(*apogee.Instruments[128]), 16726);
  EXPECT_EQ(OPL3PitchRate(*apogee.Instruments[129]), 0);  // records 128.. have no transposition
  EXPECT_EQ(apogee.Instruments[256]->Name, "Instrument 256");

  Bytes sb(7680, 0);
  for (size_t i : {size_t(3), size_t(9)}) {
    Put(sb, 60 * i, {'4', 'O', 'P', 0x1A});
    Put(sb, 60 * i + 36, Standard);
    Put(sb, 60 * i + 47, Standard);
  }
  TEngineTrack sbBank;
  EXPECT_EQ(LoadInto(sbBank, sb, "x.bin"), 2);
  EXPECT_EQ(sbBank.Instruments[2]->Name, "Instrument 10");
  EXPECT_EQ(sbBank.Instruments[2]->OPL3VoiceMode, 1);

  Bytes fib = WithText(6 + 3 * 50 - 10, "FIB\xF4");
  PutU16(fib, 4, 3);
  Put(fib, 6 + 50 + 12, {'L', 'o', 'n', 'g'});
  TEngineTrack fibBank;
  EXPECT_EQ(LoadInto(fibBank, fib, "x.fib"), 2);  // the third record lies partly outside the file
  EXPECT_EQ(fibBank.Instruments[2]->Name, "Long");
}

TEST(AdlibInstrumentFiles, CorpusBNKBanks) {
  KAVO_REQUIRE_CORPUS();
  struct TCase {
    const char* File;
    int32_t Placed;
  };
  // implay.bnk and standard.bnk hold more instruments in use than there are slots.
  for (const TCase& c : {TCase{"implay.bnk", 511}, TCase{"standard.bnk", 511}, TCase{"go-_-go.bnk", 29}}) {
    SCOPED_TRACE(c.File);
    const auto path = CorpusDir() / "adlib" / c.File;
    const Bytes bytes = ReadFileBytes(path);
    EXPECT_EQ(KindOf(bytes, path.string()), aikAdlibBank);
    TEngineTrack song;
    EXPECT_EQ(LoadInto(song, bytes, path.string()), c.Placed);
  }
  // The first entry of go-_-go.bnk, decoded by hand from its record: modulator multiplier 1,
  // feedback 6, attack 7, sustain level 15, sustaining, release 14, level 0x13, connection 1;
  // carrier multiplier 1, attack 15, sustain level 15, sustaining, release 14.
  TEngineTrack song;
  LoadInto(song, ReadFileBytes(CorpusDir() / "adlib" / "go-_-go.bnk"), "go-_-go.bnk");
  EXPECT_EQ(song.Instruments[1]->Name, "ABRSS006");
  EXPECT_EQ(song.Instruments[1]->OPL3Data.Registers,
            (TRegisters{0x21, 0x21, 0x13, 0x00, 0x70, 0xF0, 0xFE, 0xFE, 0, 0, 0x0C, 0}));
}

// The GENMIDI lump of a Doom WAD: the directory (offset, size, 8-character name entries) names it.
Bytes WadLump(const Bytes& wad, const std::string& name) {
  const auto u32 = [&](size_t at) {
    return at + 4 <= wad.size() ? uint32_t(wad[at] | (wad[at + 1] << 8) | (wad[at + 2] << 16) | (uint32_t(wad[at + 3]) << 24)) : 0u;
  };
  const size_t count = u32(4), directory = u32(8);
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = directory + 16 * i;
    if (entry + 16 > wad.size()) break;
    if (std::string(reinterpret_cast<const char*>(&wad[entry + 8]), name.size()) == name && (name.size() == 8 || wad[entry + 8 + name.size()] == 0)) {
      const size_t at = u32(entry), size = u32(entry + 4);
      if (at + size <= wad.size()) return Bytes(wad.begin() + std::ptrdiff_t(at), wad.begin() + std::ptrdiff_t(at + size));
    }
  }
  return {};
}

TEST(AdlibInstrumentFiles, DMXGenMidiOfFreedoom) {
  const std::filesystem::path wad = "/usr/share/games/doom/freedoom2.wad";
  KAVO_REQUIRE_FILE(wad);
  const Bytes lump = WadLump(ReadFileBytes(wad), "GENMIDI");
  ASSERT_EQ(lump.size(), 11908u);
  EXPECT_EQ(KindOf(lump, "GENMIDI.op2"), aikDMXBank);
  TEngineTrack song;
  // 175 records, two of which (found by their flags) carry a second voice.
  std::vector<size_t> withSecond;
  for (size_t i = 0; i < 175; ++i)
    if ((lump[8 + 36 * i] & 4) != 0) withSecond.push_back(i);
  ASSERT_EQ(withSecond.size(), 2u);
  EXPECT_EQ(LoadInto(song, lump, "GENMIDI.op2"), 177);
  EXPECT_EQ(song.Instruments[1]->Name, "Acoustic Grand Piano");
  for (size_t k = 0; k < withSecond.size(); ++k)
    EXPECT_EQ(song.Instruments[176 + k]->Name, song.Instruments[withSecond[k] + 1]->Name + " 2");
  // Record 1's first voice, from its bytes: modulator 0x20, 0x60, 0x80, wave, key scale, level.
  const size_t v = 8 + 4;
  const TRegisters& r = song.Instruments[1]->OPL3Data.Registers;
  EXPECT_EQ(r[0], lump[v]);
  EXPECT_EQ(r[4], lump[v + 1]);
  EXPECT_EQ(r[2], (lump[v + 4] & 0xC0) | (lump[v + 5] & 63));
  EXPECT_EQ(r[3], (lump[v + 11] & 0xC0) | (lump[v + 12] & 63));
  EXPECT_EQ(r[10], lump[v + 6] & 15);
}

TEST(AdlibInstrumentFiles, DMXSecondVoicesAfterTheBank) {
  Bytes dmx = WithText(6308 + 175 * 32, "#OPL_II#");
  for (size_t i : {size_t(1), size_t(3)}) dmx[8 + 36 * i] = 4, dmx[8 + 36 * i + 20] = 0x11 * uint8_t(i);
  dmx[8 + 36 * 2] = 1 | 4;  // fixed pitch: no transposition on the first voice only
  PutU16(dmx, 8 + 36 * 2 + 4 + 14, 12);
  PutU16(dmx, 8 + 36 * 2 + 20 + 14, 12);
  Put(dmx, 6308 + 32, {'O', 'n', 'e'});
  TEngineTrack song;
  EXPECT_EQ(LoadInto(song, dmx, "x.op2", 1), 178);
  EXPECT_EQ(song.Instruments[176]->Name, "One 2");
  EXPECT_EQ(song.Instruments[176]->OPL3Data.Registers[0], 0x11);
  EXPECT_EQ(song.Instruments[177]->Name, "Instrument 3 2");
  EXPECT_EQ(OPL3PitchRate(*song.Instruments[3]), 0);
  EXPECT_EQ(OPL3PitchRate(*song.Instruments[177]), 16726);
  EXPECT_EQ(song.Instruments[178]->Name, "Instrument 4 2");
}

// ---------------------------------------------------------------------------------------------
// AdLib Tracker II instrument files

constexpr std::array<uint8_t, 14> A2Record{0x21, 0x31, 0x4A, 0x8A, 0xF2, 0xF3, 0x44, 0x45, 0x0D, 0x0E, 0x3B, 1, 3, 2};

Bytes A2Named(const std::string& name) {
  Bytes b(A2Record.begin(), A2Record.end());
  b.push_back(uint8_t(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  return b;
}

TEST(AdlibInstrumentFiles, AdlibTrackerIIKinds) {
  // Kind 14, version 10 (LZH): named records, as many slots as records.
  Bytes data = A2Named("Lead");
  const Bytes second = A2Named("");
  data.insert(data.end(), second.begin(), second.end());
  Bytes file = WithText(12, "_A2ins_");
  file[9] = 10;
  const Bytes lzh = a2pack::LzhPack(data);
  PutU16(file, 10, uint32_t(lzh.size()));
  file.insert(file.end(), lzh.begin(), lzh.end());
  TEngineTrack song;
  EXPECT_EQ(LoadInto(song, file, "dir/Set.a2i"), 2);
  EXPECT_EQ(song.Instruments[1]->Name, "Lead");
  EXPECT_EQ(song.Instruments[2]->Name, "Set");
  EXPECT_EQ(song.Instruments[1]->OPL3Volume, 53);
  EXPECT_EQ(song.Instruments[1]->OPL3FineTune, 3);
  EXPECT_EQ(song.Instruments[1]->OPL3RhythmDrum, 1);
  EXPECT_TRUE(song.Instruments[1]->OPL3LeftOutput && !song.Instruments[1]->OPL3RightOutput);

  // Kind 14, version 9 (aPack): one record, named after the file.
  file = WithText(12, "_A2ins_");
  file[9] = 9;
  const Bytes apack = a2pack::ApackPack(data);
  PutU16(file, 10, uint32_t(apack.size()));
  file.insert(file.end(), apack.begin(), apack.end());
  TEngineTrack one;
  EXPECT_EQ(LoadInto(one, file, "Solo.a2i"), 1);
  EXPECT_EQ(one.Instruments[1]->Name, "Solo");

  // Kind 14, version 4: a stored record behind a byte length. A packed length beyond the file
  // places nothing.
  file = WithText(11, "_A2ins_");
  file[9] = 4, file[10] = 14;
  file.insert(file.end(), A2Record.begin(), A2Record.end());
  TEngineTrack stored;
  EXPECT_EQ(LoadInto(stored, file, "s.a2i"), 1);
  file[10] = 15;
  EXPECT_EQ(LoadInto(stored, file, "s.a2i"), 0);

  // Kind 15, version 1 (aPack): a record with its macro and column switches.
  Bytes withMacro = A2Named("Macro");
  Bytes macro(A2MacroSize, 0);
  macro[0] = 1, macro[1 + 5] = 0;
  macro[6 + 3] = 0x3F;
  withMacro.insert(withMacro.end(), macro.begin(), macro.end());
  Bytes switches(A2MacroColumnCount, 0);
  switches[2] = 1;
  withMacro.insert(withMacro.end(), switches.begin(), switches.end());
  file = WithText(25, "_a2ins_w/fm-macro_");
  file[22] = 1;
  const Bytes packedMacro = a2pack::ApackPack(withMacro);
  PutU16(file, 23, uint32_t(packedMacro.size()));
  file.insert(file.end(), packedMacro.begin(), packedMacro.end());
  TEngineTrack fm;
  EXPECT_EQ(LoadInto(fm, file, "m.a2f", 4), 1);
  EXPECT_EQ(fm.Instruments[4]->Name, "Macro");
  ASSERT_EQ(fm.Instruments[4]->OPL3MacroSteps.size(), 1u);
  EXPECT_EQ(fm.Instruments[4]->OPL3MacroSteps[0].Data.Registers[3], 0);
  EXPECT_EQ(fm.Instruments[4]->OPL3MacroColumns, 4u);

  // Kind 16 of version 8 (stored, Word length): 250 names of 33 bytes, 13-byte records without a
  // drum; of version 9 (aPack, LongInt length): 255 names of 43 bytes and 14-byte records.
  for (int32_t version : {8, 9}) {
    SCOPED_TRACE(version);
    const bool wide = version > 8;
    const size_t count = wide ? 255 : 250, nameSize = wide ? 43 : 33, recordSize = wide ? 14 : 13;
    Bytes bank(count * (nameSize + recordSize), 0);
    bank[nameSize] = 3, bank[nameSize + 1] = 'B', bank[nameSize + 2] = 'a', bank[nameSize + 3] = 's';
    for (size_t i = 0; i < count; ++i) std::copy(A2Record.begin(), A2Record.begin() + std::ptrdiff_t(recordSize), bank.begin() + std::ptrdiff_t(count * nameSize + i * recordSize));
    file = WithText(wide ? 20 : 18, "_A2insbank_");
    file[15] = uint8_t(version);
    const Bytes packed = wide ? a2pack::ApackPack(bank) : bank;
    if (wide) PutU32(file, 16, uint32_t(packed.size()));
    else PutU16(file, 16, uint32_t(packed.size()));
    file.insert(file.end(), packed.begin(), packed.end());
    TEngineTrack banked;
    EXPECT_EQ(LoadInto(banked, file, "b.a2b"), int32_t(count));
    EXPECT_EQ(banked.Instruments[1]->Name, "Instrument 1");
    EXPECT_EQ(banked.Instruments[2]->Name, "Bas");
    EXPECT_EQ(banked.Instruments[2]->OPL3RhythmDrum, wide ? 1 : 0);
  }
}

}  // namespace

}  // namespace loadAdlibInstrumentsTestUnit
