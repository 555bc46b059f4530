// AdLib instrument and bank files: recognising the kinds, decoding their layouts and loading
// their instruments into instrument slots.

#include "Engine/Formats/AdLib/EngineAdlibInstrumentFiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "Engine/Formats/AdLib/EngineA2Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/FM/EngineTrackOPL3.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoUtils.h"
#include "Engine/Formats/AdLib/UnpackBitLevel.h"
#include "Engine/Formats/AdLib/UnpackLZ.h"

namespace EngineTrack {

namespace {

// Indexed by kind - 1, so the order here must follow the numbering of the kind constants; a new
// kind needs its name at the matching place.
constexpr std::array<std::string_view, AdlibInstrumentKindCount> KindNames{
    "SBI",    "SBI 4op",     "IBK Bank", "AdLib Bank", "DMX Bank",   "Apogee Bank", "SB Bank",  "CUD-FM", "AdLib INS",
    "FM INS", "SAdT INS",    "SGI",      "FIN",        "AT2 Ins",    "AT2 Ins+FM",  "AT2 Bank", "FIB Bank"};

// The bytes a kind test looks at.
constexpr size_t KindHeadSize = 32;

// A view of the first bytes of a file. It does not own them, and both readers check the length, so
// files shorter than KindHeadSize can be tested without special cases.
class TKindHead {
public:
  TKindHead(std::span<const uint8_t> head) : Head(head) {}
  // The text at offset; fails when fewer than offset + its length bytes were read.
  bool Signature(std::string_view text, size_t offset) const {
    // std::equal gets no end for its second range, so this check is what keeps the comparison
    // inside the bytes that were read.
    if (offset + text.size() > Head.size()) return false;
    // Both sides are compared as uint8_t because char may be signed: the 0xF4 in the FIB signature
    // would otherwise be negative and differ from the byte 244.
    return std::equal(text.begin(), text.end(), Head.begin() + std::ptrdiff_t(offset),
                      [](char a, uint8_t b) { return uint8_t(a) == b; });
  }
  uint8_t Byte(size_t offset) const { return offset < Head.size() ? Head[offset] : 0; }

private:
  std::span<const uint8_t> Head;
};

using namespace std::string_view_literals;

// The first matching test wins, so the order matters. Signatures come before extensions, and the
// kinds without a signature are told apart by extension and size at the end. The minimum sizes
// mostly cover the register data; names or trailing bytes beyond them may be missing and then read
// as 0.
int32_t KindOf(const TKindHead& h, int64_t size, const std::string& extension) {
  const bool sbi = h.Signature("SBI\x1A"sv, 0) || h.Signature("2OP\x1A"sv, 0);
  const bool sbi4 = h.Signature("4OP\x1A"sv, 0);
  // Must come before the SBI tests, because a bank's first record can carry the same signature as
  // a single SBI file. The sizes are 128 records of 52 bytes (6656) or 60 bytes (7680). The sv
  // suffix matters for the four zeros: without it the text would have length 0 and match any file.
  if ((size == 6656 || size == 7680) && (sbi || sbi4 || h.Signature("\0\0\0\0"sv, 0))) return aikSBBank;
  // 2052 is 4 signature bytes plus 128 records of 16 bytes; the names follow after that and may be
  // absent.
  if (h.Signature("IBK\x1A"sv, 0) && size >= 2052) return aikIBKBank;
  // 47 is where the eleven register bytes from 36 end. The drum and transposition bytes at 47 and
  // 48 are optional and read as 0, which means no drum and no transposition.
  if (sbi && size >= 47) return aikSBI;
  if (sbi4 && size >= 58) return aikSBI4op;
  if (h.Signature("ADLIB-", 2) || h.Signature("AMLIB-", 2) || h.Signature("ANLIB-", 2)) return aikAdlibBank;
  // 6308 is 8 + 175 records of 36 bytes, the point where the names begin.
  if (h.Signature("#OPL_II#", 0) && size >= 6308) return aikDMXBank;
  if (h.Signature("FIB\xF4"sv, 0) && size >= 56) return aikFIBBank;
  if (h.Signature("<CUD-FM-Instrument>\x1A"sv, 0) && size >= 31) return aikCUDFM;
  if (h.Signature("_A2ins_", 0)) return aikAT2Ins;
  if (h.Signature("_a2ins_w/fm-macro_", 0)) return aikAT2InsFM;
  if (h.Signature("_A2insbank_", 0)) return aikAT2Bank;
  if (extension == "TMB" && size >= 3328) return aikApogeeBank;
  if (extension == "SGI" && size >= 26) return aikSGI;
  if (extension == "FIN" && size >= 50) return aikFIN;
  if (extension == "INS") {
    // INS files have no signature, so the exact sizes separate three unrelated layouts; the two
    // zero bytes are an extra check for this one.
    if ((size == 80 || size == 54) && h.Byte(0) == 0 && h.Byte(1) == 0) return aikAdlibINS;
    if (size == 12) return aikFMINS;
    if (size >= 13 && size <= 31) return aikSAdTINS;
  }
  return aikNone;
}

// Maps 6..10 to drums 0..4, and everything else to -1, which Put takes as "no drum".
int32_t DrumOfByte(uint8_t value) { return value >= 6 && value <= 10 ? value - 6 : -1; }

// Little-endian, built from AdlibFileByte, so a word that runs past the end gets 0 for its missing
// bytes.
uint16_t Word(TAdlibFileBytes b, size_t at) { return uint16_t(AdlibFileByte(b, at) | (AdlibFileByte(b, at + 1) << 8)); }
int16_t SmallInt(TAdlibFileBytes b, size_t at) { return int16_t(Word(b, at)); }
// The halves are joined as unsigned values, since shifting a high word of 0x8000 or more within a
// signed type could overflow; the cast then gives the sign.
int32_t LongInt(TAdlibFileBytes b, size_t at) { return int32_t(uint32_t(Word(b, at)) | (uint32_t(Word(b, at + 2)) << 16)); }

std::string DefaultName(size_t number) { return "Instrument " + std::to_string(number); }

// Places instruments into consecutive slots from a start slot.
class TSlotFiller {
public:
  TSlotFiller(TEngineTrack& song, const std::string& fileName, int32_t startIndex)
      : Song(song), BaseName(AdlibFileBaseName(fileName)), Start(startIndex) {}

  int32_t Loaded() const { return Count; }

  // Fills the next slot from a decoded instrument. Answers false, with the count unchanged, when
  // the slot number is out of range; the bank loaders use that as their signal to stop.
  bool Put(const TAdlibFileInstrument& pending) {
    TEngineInstrument* ins = NextSlot();
    if (ins == nullptr) return false;
    ins->Name = pending.Name.empty() ? BaseName : pending.Name;
    ins->GlobalVolume = 128;
    ins->OPL3Instrument = true;
    ins->OPL3VoiceNumber = 0;
    ins->OPL3Data = pending.Operators;
    ins->OPL3Data2 = pending.SecondOperators;
    // The low six bits of register 3 are the carrier's attenuation, where 0 is loudest, so they
    // are turned round into a volume: 0x4A holds 10 and gives 53.
    ins->OPL3Volume = uint8_t(63 - (pending.Operators.Registers[3] & 63));
    ins->OPL3VoiceMode = pending.FourOperators ? 1 : 0;
    // For -1 the drum setting stays as Clear left it.
    if (pending.Drum >= 0 && pending.Drum <= 4) ins->OPL3RhythmDrum = uint8_t(pending.Drum);
    ins->OPL3LeftOutput = ins->OPL3RightOutput = true;
    OPL3PitchRate(*ins) = AdlibFilePitchRate(pending.Transposition);
    ++Count;
    return true;
  }

  // An AdLib Tracker II record of recordSize (13 or 14) bytes at position.
  bool PutA2(TAdlibFileBytes buffer, size_t position, size_t recordSize, const std::string& name) {
    // Taken before Count is raised, so it names the same slot that NextSlot prepares.
    const int32_t slot = Start + Count;
    TEngineInstrument* ins = NextSlot();
    if (ins == nullptr) return false;
    // Zero-filled, so a 13-byte record gets 0 as its missing percussion byte and the importer can
    // work on 14 bytes in both cases.
    std::array<uint8_t, A2InstrumentRecordSize> record{};
    for (size_t b = 0; b < std::min(recordSize, record.size()); ++b) record[b] = AdlibFileByte(buffer, position + b);
    // The importer does not clear the slot itself; it relies on NextSlot having done so. The name
    // is set afterwards.
    A2ImportInstrument(Song, slot, TAdlibReader(record), 0);
    ins->Name = name.empty() ? BaseName : name;
    ++Count;
    return true;
  }

  // The slot the last placement filled.
  int32_t LastSlot() const { return Start + Count - 1; }

private:
  // Prepares the slot after the last filled one, or answers null outside 1..A2HighestSlot. An
  // instrument already there is cleared and reused rather than replaced by a new object, so its
  // old contents are lost. The sum is 64-bit so that a large start index cannot overflow.
  TEngineInstrument* NextSlot() {
    const int64_t slot = int64_t(Start) + Count;
    if (slot < 1 || slot > A2HighestSlot) return nullptr;
    auto& instrument = Song.Instruments[size_t(slot)];
    if (!instrument) instrument = std::make_unique<TEngineInstrument>(int32_t(slot));
    instrument->Clear();
    return instrument.get();
  }

  TEngineTrack& Song;
  std::string BaseName;
  int32_t Start;
  int32_t Count = 0;
};

// A one-instrument file.
void ReadSingle(int32_t kind, TAdlibFileBytes f, TAdlibFileInstrument& ins) {
  auto& ops = ins.Operators;
  switch (kind) {
    case aikSBI:
      // The name follows the 4-byte signature and takes 32 bytes, which puts the registers at 36.
      ins.Name = AdlibFileName(f, 4, 32);
      AdlibFileStandardData(ops, f, 36, 3);
      ins.Drum = DrumOfByte(AdlibFileByte(f, 47));
      ins.Transposition = int8_t(AdlibFileByte(f, 48));
      break;
    case aikSBI4op:
      ins.Name = AdlibFileName(f, 4, 32);
      AdlibFileStandardData(ops, f, 36, 7);
      // The second voice starts directly after the eleven bytes of the first: 36 + 11 = 47.
      AdlibFileStandardData(ins.SecondOperators, f, 47, 7);
      ins.FourOperators = true;
      ins.Drum = DrumOfByte(AdlibFileByte(f, 58));
      ins.Transposition = int8_t(AdlibFileByte(f, 59));
      break;
    case aikCUDFM:
      AdlibFileHSCData(ops, f, 20);
      ins.Name = AdlibFileName(f, 32, 20);
      break;
    case aikAdlibINS:
      // Each of the 13 fields is a two-byte word of which the low byte is used, so an operator
      // takes 26 bytes: 2..27 and 28..53. That is exactly the end of the 54-byte variant; only the
      // 80-byte one goes on with waveforms and a name.
      AdlibFileSpreadOperator(ops, f, 2, 2, false);
      AdlibFileSpreadOperator(ops, f, 28, 2, true);
      if (f.size() == 80) {
        ops.Registers[8] = AdlibFileByte(f, 54) & 7;
        ops.Registers[9] = AdlibFileByte(f, 56) & 7;
        ins.Name = AdlibFileName(f, 58, 19);
      }
      break;
    case aikFMINS:
      // Two layouts share this size. In the standard one bytes 8 and 9 are waveforms below 4 and
      // byte 10 is feedback and connection below 16; if any value is too large, the HSC order is
      // taken. Bytes 14, 0, 1 fail at the 14, for example. Data that fits both is read as
      // standard.
      if (AdlibFileByte(f, 8) < 4 && AdlibFileByte(f, 9) < 4 && AdlibFileByte(f, 10) < 16)
        AdlibFileStandardData(ops, f, 0, 3);
      else
        AdlibFileHSCData(ops, f, 0);
      break;
    case aikSAdTINS: AdlibFileSATData(ops, f, 0); break;
    case aikSGI: AdlibFileSGIData(ops, f, 0); break;
    case aikFIN:
      ins.Name = AdlibFileName(f, 12, 27);
      // The 27-byte text at 12 is preferred; the 12 bytes at 0 serve when it is blank. If both are
      // blank, Put uses the file's base name.
      if (ins.Name.empty()) ins.Name = AdlibFileName(f, 0, 12);
      AdlibFileStandardData(ops, f, 39, 7);
      break;
    default: break;
  }
}

// Records of 16 bytes start at 4 and names of 9 bytes at 2052, both in the same order. All 128
// records are placed, empty ones too, so record i lands i slots after the start unless the slots
// run out.
void LoadIBK(TAdlibFileBytes f, TSlotFiller& slots) {
  for (size_t i = 0; i < 128; ++i) {
    TAdlibFileInstrument ins;
    const size_t at = 4 + 16 * i;
    AdlibFileStandardData(ins.Operators, f, at, 3);
    ins.Drum = DrumOfByte(AdlibFileByte(f, at + 11));
    ins.Transposition = int8_t(AdlibFileByte(f, at + 12));
    ins.Name = AdlibFileName(f, 2052 + 9 * i, 9);
    if (ins.Name.empty()) ins.Name = DefaultName(i + 1);
    if (!slots.Put(ins)) return;
  }
}

// A name list refers to separately stored records. Each 12-byte entry holds the record number (2
// bytes), a used flag and a 9-byte name; the 30-byte records may stand in another order than the
// names.
void LoadAdlibBank(TAdlibFileBytes f, TSlotFiller& slots) {
  const size_t count = Word(f, 10);
  const int64_t names = LongInt(f, 12), data = LongInt(f, 16);
  const int64_t size = int64_t(f.size());
  // Negative offsets must be rejected here, because they are cast to size_t below and would become
  // huge.
  if (count < 1 || names < 0 || names >= size || data < 0 || data >= size) return;
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = size_t(names) + 12 * i;
    // Entries are consecutive, so the first incomplete one ends the list. A record number can
    // point anywhere, so a bad one below skips just that entry.
    if (entry + 12 > f.size()) return;
    // A clear used flag skips the entry only when the file's first byte is nonzero; with a zero
    // there the flag is ignored. Skipped entries take no slot.
    if (AdlibFileByte(f, entry + 2) == 0 && AdlibFileByte(f, 0) != 0) continue;
    const size_t record = size_t(data) + 30 * size_t(Word(f, entry));
    if (record + 30 > f.size()) continue;
    TAdlibFileInstrument ins;
    ins.Name = AdlibFileName(f, entry + 3, 9);
    if (ins.Name.empty()) ins.Name = DefaultName(i + 1);
    AdlibFileSpreadOperator(ins.Operators, f, record + 2, 1, false);
    // Each operator has 13 one-byte fields, so the carrier follows at 2 + 13 = 15 and the
    // waveforms at 28 and 29.
    AdlibFileSpreadOperator(ins.Operators, f, record + 15, 1, true);
    ins.Operators.Registers[8] = AdlibFileByte(f, record + 28) & 7;
    ins.Operators.Registers[9] = AdlibFileByte(f, record + 29) & 7;
    ins.Drum = DrumOfByte(AdlibFileByte(f, record + 1));
    if (!slots.Put(ins)) return;
  }
}

// One voice of a DMX record (16 bytes at at).
void DMXVoice(TAdlibFileBytes f, size_t at, TAdlibFileInstrument& ins) {
  // Modulator values go to the even registers and carrier values to the odd ones, with the
  // feedback byte between the two groups.
  auto& r = ins.Operators.Registers;
  r[0] = AdlibFileByte(f, at + 0);
  r[4] = AdlibFileByte(f, at + 1);
  r[6] = AdlibFileByte(f, at + 2);
  r[8] = AdlibFileByte(f, at + 3) & 7;
  // Key-scale level and output level are separate bytes here but share one register: 0x40 and 0x15
  // become 0x55.
  r[2] = uint8_t((AdlibFileByte(f, at + 4) & 0xC0) | (AdlibFileByte(f, at + 5) & 63));
  r[10] = AdlibFileByte(f, at + 6) & 15;
  r[1] = AdlibFileByte(f, at + 7);
  r[5] = AdlibFileByte(f, at + 8);
  r[7] = AdlibFileByte(f, at + 9);
  r[9] = AdlibFileByte(f, at + 10) & 7;
  r[3] = uint8_t((AdlibFileByte(f, at + 11) & 0xC0) | (AdlibFileByte(f, at + 12) & 63));
  r[11] = 0;
  ins.Transposition = SmallInt(f, at + 14);
}

void LoadDMX(TAdlibFileBytes f, TSlotFiller& slots) {
  constexpr size_t Records = 175;
  // Second voices are kept back until all first voices are placed, so that record i stays at start
  // + i. Starting at slot 1, the records fill 1..175 and the first second voice goes to 176.
  std::vector<TAdlibFileInstrument> secondVoices;
  bool placing = true;
  for (size_t i = 0; i < Records && placing; ++i) {
    const size_t at = 8 + 36 * i;
    const uint16_t flags = Word(f, at);
    TAdlibFileInstrument ins;
    ins.Name = AdlibFileName(f, 6308 + 32 * i, 32);
    if (ins.Name.empty()) ins.Name = DefaultName(i + 1);
    // A 36-byte record is a flag word, two bytes not read here, then two voices of 16 bytes at 4
    // and 20.
    DMXVoice(f, at + 4, ins);
    if ((flags & 1) != 0) ins.Transposition = 0;  // fixed pitch
    if ((flags & 4) != 0) {
      TAdlibFileInstrument second;
      second.Name = ins.Name + " 2";
      DMXVoice(f, at + 20, second);
      secondVoices.push_back(second);
    }
    placing = slots.Put(ins);
  }
  if (!placing) return;
  for (const TAdlibFileInstrument& second : secondVoices)
    if (!slots.Put(second)) return;
}

void LoadApogee(TAdlibFileBytes f, TSlotFiller& slots) {
  for (size_t i = 0; i < 256; ++i) {
    TAdlibFileInstrument ins;
    AdlibFileStandardData(ins.Operators, f, 13 * i, 7);
    // Byte 11 of the 13-byte record is taken as a transposition only in the first 128 records; the
    // others keep the default.
    if (i < 128) ins.Transposition = int8_t(AdlibFileByte(f, 13 * i + 11));
    ins.Name = DefaultName(i + 1);
    if (!slots.Put(ins)) return;
  }
}

void LoadSBBank(TAdlibFileBytes f, TSlotFiller& slots) {
  // KindOf accepts just the two sizes 7680 and 6656, so the file size alone gives the record size.
  const size_t recordSize = f.size() == 7680 ? 60 : 52;
  for (size_t i = 0; i < 128; ++i) {
    const size_t at = recordSize * i;
    // A record whose signature bytes are all zero is empty and takes no slot, so later instruments
    // move up. Default names still use the record's own number.
    if (AdlibFileByte(f, at) == 0 && AdlibFileByte(f, at + 1) == 0 && AdlibFileByte(f, at + 2) == 0 &&
        AdlibFileByte(f, at + 3) == 0)
      continue;
    TAdlibFileInstrument ins;
    ins.Name = AdlibFileName(f, at + 4, 32);
    if (ins.Name.empty()) ins.Name = DefaultName(i + 1);
    AdlibFileStandardData(ins.Operators, f, at + 36, 7);
    // Byte 47 has two uses: in 60-byte records the second voice begins there, in 52-byte records
    // it is the drum byte, followed by the transposition.
    if (recordSize == 60) {
      AdlibFileStandardData(ins.SecondOperators, f, at + 47, 7);
      ins.FourOperators = true;
    } else {
      ins.Drum = DrumOfByte(AdlibFileByte(f, at + 47));
      ins.Transposition = int8_t(AdlibFileByte(f, at + 48));
    }
    if (!slots.Put(ins)) return;
  }
}

void LoadFIB(TAdlibFileBytes f, TSlotFiller& slots) {
  const size_t count = Word(f, 4);
  for (size_t i = 0; i < count; ++i) {
    const size_t at = 6 + 50 * i;
    // The stored count is not relied on; loading ends at the first record that does not fit
    // completely.
    if (at + 50 > f.size()) return;
    TAdlibFileInstrument ins;
    ins.Name = AdlibFileName(f, at + 12, 27);
    if (ins.Name.empty()) ins.Name = AdlibFileName(f, at, 12);
    if (ins.Name.empty()) ins.Name = DefaultName(i + 1);
    AdlibFileStandardData(ins.Operators, f, at + 39, 7);
    if (!slots.Put(ins)) return;
  }
}

// The AdLib Tracker II kinds: a version, a packed length and the packed data.
constexpr size_t A2FileCapacity = 14664;

// Works in three steps: find version, length and data start for the kind, unpack the data, then
// read either the bank layout or a run of single records. A failure in the first two steps leaves
// the slots untouched.
void LoadA2Files(int32_t kind, TAdlibFileBytes f, TSlotFiller& slots, TEngineTrack& song) {
  size_t versionAt = 9, lengthAt = 10, dataAt = 12;
  int32_t version = 0;
  int64_t length = 0;
  if (kind == aikAT2Ins) {
    version = AdlibFileByte(f, 9);
    // Versions above 8 store a wider length (a word instead of a byte here, four bytes instead of
    // two in banks), which also moves the start of the data.
    if (version > 8) length = Word(f, 10), dataAt = 12;
    else length = AdlibFileByte(f, 10), dataAt = 11;
  } else if (kind == aikAT2InsFM) {
    versionAt = 22, lengthAt = 23, dataAt = 25;
    version = AdlibFileByte(f, versionAt);
    length = Word(f, lengthAt);
  } else {
    version = AdlibFileByte(f, 15);
    if (version > 8) length = LongInt(f, 16), dataAt = 20;
    else length = Word(f, 16), dataAt = 18;
  }
  // The unpacker gets a bare pointer and this length, so the packed data must be shown to lie
  // inside the file first.
  if (length < 1 || int64_t(dataAt) + length > int64_t(f.size())) return;
  TA2Unpacker unpack = nullptr;
  if (kind == aikAT2InsFM) {
    // This kind numbers its versions separately: 1 and 2 here use the unpackers that the other
    // kinds use for 9 and 10.
    unpack = version == 1 ? ApackUnpack : version == 2 ? LzhUnpack : nullptr;
  } else {
    // Versions 5..8 repeat the four methods of 1..4. An unknown version leaves the pointer null
    // and loads nothing.
    switch (version) {
      case 1: case 5: unpack = SixpackUnpack; break;
      case 2: case 6: unpack = LzwUnpack; break;
      case 3: case 7: unpack = LzssUnpack; break;
      case 4: case 8: unpack = A2StoredBlock; break;
      case 9: unpack = ApackUnpack; break;
      case 10: unpack = LzhUnpack; break;
      default: break;
    }
  }
  if (unpack == nullptr) return;
  std::vector<uint8_t> unpacked(A2FileCapacity, 0);
  const int32_t written = unpack(f.data() + dataAt, int32_t(length), unpacked.data(), int32_t(unpacked.size()));
  if (written <= 0) return;
  // Cut to the bytes really written, so that the size checks below see the true end and not the
  // zero-filled rest of the buffer.
  const TAdlibFileBytes u(unpacked.data(), size_t(written));

  if (kind == aikAT2Bank) {
    // All names come first, then all records. In the wide form record 2 is at 255 * 43 + 2 * 14 =
    // 10993, and the whole bank takes 14535 bytes, which fits A2FileCapacity.
    const bool wide = version > 8;
    const size_t count = wide ? 255 : 250, nameSize = wide ? 43 : 33;
    const size_t recordSize = wide ? A2InstrumentRecordSize : A2OldInstrumentRecordSize;
    const TAdlibReader reader(u);
    for (size_t i = 0; i < count; ++i) {
      const size_t record = count * nameSize + i * recordSize;
      if (record + recordSize > u.size()) return;
      std::string name = A2ReadPascalString(reader, i * nameSize);
      if (name.empty()) name = DefaultName(i + 1);
      if (!slots.PutA2(u, record, recordSize, name)) return;
    }
    return;
  }
  // Without a name there is just one record; with names the loop goes on as long as another full
  // record fits.
  const bool named = kind == aikAT2InsFM || version > 9;
  for (size_t p = 0; p + A2InstrumentRecordSize <= u.size() && (p == 0 || named);) {
    const size_t record = p;
    std::string name;
    p += A2InstrumentRecordSize;
    if (named) {
      const size_t nameLength = AdlibFileByte(u, p);
      if (nameLength > 0) name = AdlibFileName(u, p + 1, nameLength);
      // Moves by the stored length even when the text was cut at a zero byte or trimmed, since the
      // next part starts after the full field.
      p += 1 + nameLength;
    }
    if (!slots.PutA2(u, record, A2InstrumentRecordSize, name)) return;
    if (kind == aikAT2InsFM) {
      const int32_t slot = slots.LastSlot();
      // An incomplete macro is left out, but the position moves on regardless, which then also
      // ends the loop. With a 5-character name one entry takes 14 + 1 + 5 + 3831 + 28 = 3879
      // bytes.
      if (p + A2MacroSize <= u.size()) A2ImportMacro(song, slot, TAdlibReader(u), p);
      p += A2MacroSize;
      if (p + A2MacroColumnCount <= u.size())
        song.Instruments[size_t(slot)]->OPL3MacroColumns = A2MacroColumnMask(TAdlibReader(u), p);
      p += A2MacroColumnCount;
    }
  }
}

}  // namespace

// Answers aikNone for a null stream, a size outside the limits or a short read. It moves the
// stream position, so a caller must seek before reading the file.
int32_t AdlibInstrumentKind(TKavoStream* stream, const std::string& fileName) {
  if (stream == nullptr) return aikNone;
  const int64_t size = stream->Size();
  if (size < AdlibInstrumentMinimumSize || size > AdlibInstrumentMaximumSize) return aikNone;
  std::array<uint8_t, KindHeadSize> head{};
  const int32_t wanted = int32_t(std::min<int64_t>(size, KindHeadSize));
  stream->Seek(0);
  const int32_t read = stream->Read(head.data(), wanted);
  if (read != wanted) return aikNone;
  return KindOf(TKindHead(std::span<const uint8_t>(head.data(), size_t(read))), size, AdlibFileExtension(fileName));
}

bool AdlibInstrumentKindIsBank(int32_t kind) {
  switch (kind) {
    case aikIBKBank: case aikAdlibBank: case aikDMXBank: case aikApogeeBank: case aikSBBank: case aikAT2Bank:
    case aikFIBBank:
      return true;
    default:
      return false;
  }
}

std::string AdlibInstrumentKindName(int32_t kind) {
  // Numbers outside the table give an empty text; kinds count from 1.
  if (kind < 1 || kind > AdlibInstrumentKindCount) return {};
  return std::string(KindNames[size_t(kind - 1)]);
}

void AdlibFileClearInstrument(TAdlibFileInstrument& instrument) { instrument = TAdlibFileInstrument(); }

// Reading 0 past the end is what lets the decoders work on short files without their own bounds
// checks.
uint8_t AdlibFileByte(TAdlibFileBytes buffer, size_t position) {
  return position < buffer.size() ? buffer[position] : 0;
}

// Ends at a zero byte, at maxLength or at the end of the buffer, which reads as zero. Characters
// below 32 are dropped but still count towards maxLength.
std::string AdlibFileName(TAdlibFileBytes buffer, size_t offset, size_t maxLength) {
  std::string name;
  for (size_t i = 0; i < maxLength; ++i) {
    const uint8_t c = AdlibFileByte(buffer, offset + i);
    if (c == 0) break;
    if (c >= 32) name.push_back(char(c));
  }
  return KavoUtils::Trim(name);
}

std::string AdlibFileExtension(std::string_view fileName) {
  const std::string extension = KavoUtils::ExtractFileExt(fileName);
  // substr(1) removes the dot and would throw on an empty text, hence the test. Upper case is
  // needed because KindOf compares with "TMB", "INS" and the like.
  return extension.empty() ? std::string() : KavoUtils::UpperCase(std::string_view(extension).substr(1));
}

std::string AdlibFileBaseName(std::string_view fileName) {
  return KavoUtils::Trim(KavoUtils::ChangeFileExt(KavoUtils::ExtractFileName(fileName), ""));
}

// Eleven bytes already in register order: pairs of modulator and carrier for the operator flags
// and multiplier, levels, attack/decay, sustain/release and waveform, then feedback with
// connection. waveMask is 3 for layouts with four waveforms and 7 for those with eight.
void AdlibFileStandardData(TEngineInstrumentOPL3Data& data, TAdlibFileBytes buffer, size_t offset, uint8_t waveMask) {
  auto& r = data.Registers;
  for (size_t b = 0; b < 8; ++b) r[b] = AdlibFileByte(buffer, offset + b);
  r[8] = AdlibFileByte(buffer, offset + 8) & waveMask;
  r[9] = AdlibFileByte(buffer, offset + 9) & waveMask;
  r[10] = AdlibFileByte(buffer, offset + 10) & 15;
  r[11] = 0;
}

void AdlibFileHSCData(TEngineInstrumentOPL3Data& data, TAdlibFileBytes buffer, size_t offset) {
  auto& r = data.Registers;
  // Each register pair stored carrier first.
  for (size_t pair = 0; pair < 4; ++pair) {
    // So byte 0 goes to register 1 and byte 1 to register 0; the two waveforms at 9 and 10 are
    // swapped in the same way.
    r[2 * pair + 1] = AdlibFileByte(buffer, offset + 2 * pair);
    r[2 * pair] = AdlibFileByte(buffer, offset + 2 * pair + 1);
  }
  r[10] = AdlibFileByte(buffer, offset + 8) & 15;
  r[9] = AdlibFileByte(buffer, offset + 9) & 3;
  r[8] = AdlibFileByte(buffer, offset + 10) & 3;
  r[11] = 0;
}

void AdlibFileSATData(TEngineInstrumentOPL3Data& data, TAdlibFileBytes buffer, size_t offset) {
  auto& r = data.Registers;
  r[10] = AdlibFileByte(buffer, offset) & 15;
  r[0] = AdlibFileByte(buffer, offset + 1);
  r[1] = AdlibFileByte(buffer, offset + 2);
  // Bytes 3..6 fill registers 4..7. The level registers 2 and 3 are skipped here because they are
  // stored last, at 9 and 10.
  for (size_t b = 4; b < 8; ++b) r[b] = AdlibFileByte(buffer, offset + b - 1);
  r[8] = AdlibFileByte(buffer, offset + 7) & 3;
  r[9] = AdlibFileByte(buffer, offset + 8) & 3;
  r[2] = AdlibFileByte(buffer, offset + 9);
  r[3] = AdlibFileByte(buffer, offset + 10);
  r[11] = 0;
}

void AdlibFileSGIData(TEngineInstrumentOPL3Data& data, TAdlibFileBytes buffer, size_t offset) {
  auto& r = data.Registers;
  for (size_t op = 0; op < 2; ++op) {
    // Each operator has 12 one-byte fields, so the second starts at 12 and the shared feedback and
    // connection follow at 24 and 25.
    const auto field = [&](size_t i) { return AdlibFileByte(buffer, offset + 12 * op + i); };
    const auto bit = [&](size_t i) { return field(i) & 1; };
    // attack, decay, sustain level, release, waveform, multiplier, key-scale level, output level,
    // key-scale rate, tremolo, vibrato, sustaining
    r[op] = uint8_t(bit(9) * 128 + bit(10) * 64 + bit(11) * 32 + bit(8) * 16 + (field(5) & 15));
    r[2 + op] = uint8_t((field(6) & 3) * 64 + (field(7) & 63));
    r[4 + op] = uint8_t((field(0) & 15) * 16 + (field(1) & 15));
    r[6 + op] = uint8_t((field(2) & 15) * 16 + (field(3) & 15));
    r[8 + op] = field(4) & 3;
  }
  // Feedback sits above the connection bit: feedback 5 with connection 1 gives 11.
  r[10] = uint8_t((AdlibFileByte(buffer, offset + 24) & 7) * 2 + (AdlibFileByte(buffer, offset + 25) & 1));
  r[11] = 0;
}

void AdlibFileSpreadOperator(TEngineInstrumentOPL3Data& data, TAdlibFileBytes buffer, size_t offset, size_t stride,
                             bool carrier) {
  // The stride is the distance between fields: 1 for the byte fields of a bank, 2 for the word
  // fields of an INS file. Waveforms are not part of this block, so callers set registers 8 and 9
  // themselves.
  const auto field = [&](size_t i) { return AdlibFileByte(buffer, offset + i * stride); };
  // key-scale level, multiplier, feedback, attack, sustain level, sustaining, decay, release,
  // output level, tremolo, vibrato, key-scale rate, connection
  auto& r = data.Registers;
  const size_t op = carrier ? 1 : 0;
  r[op] = uint8_t((field(9) & 1) * 128 + (field(10) & 1) * 64 + (field(5) & 1) * 32 + (field(11) & 1) * 16 +
                  (field(1) & 15));
  r[2 + op] = uint8_t((field(0) & 3) * 64 + (field(8) & 63));
  r[4 + op] = uint8_t((field(3) & 15) * 16 + (field(6) & 15));
  r[6 + op] = uint8_t((field(4) & 15) * 16 + (field(7) & 15));
  // Register 10 is shared by both operators and taken from the modulator's block only. The
  // connection is stored inverted: feedback 3 with a stored 0 gives 3 * 2 + 1 = 7.
  if (!carrier) r[10] = uint8_t((field(2) & 7) * 2 + (1 - (field(12) & 1)));
}

// Turns semitones into a rate relative to 8363; the factor in the exponent is ln(2) / 12, so 12
// gives 16726. No transposition answers 0, not 8363. The clamp to five octaves keeps the result
// within int32_t, as DMX files can supply any 16-bit value.
int32_t AdlibFilePitchRate(int32_t transposition) {
  if (transposition == 0) return 0;
  const int32_t t = std::clamp(transposition, -60, 60);
  return int32_t(std::lround(8363.0 * std::exp(t * 0.057762265046662105)));
}

}  // namespace EngineTrack

// Recognises the file, reads it whole and places its instruments from startIndex on. Answers how
// many were placed, which can be fewer than the file holds when the slots run out; those already
// placed stay.
int32_t TEngineTrack::LadeAdlibInstrumente(TKavoStream& stream, const std::string& fileName, int32_t startIndex) {
  using namespace EngineTrack;
  const int32_t kind = AdlibInstrumentKind(&stream, fileName);
  if (kind == aikNone) return 0;
  const int64_t size = stream.Size();
  if (size < AdlibInstrumentMinimumSize || size > AdlibInstrumentMaximumSize) return 0;
  std::vector<uint8_t> file(static_cast<size_t>(size));
  // Recognising the kind has moved the stream, so reading must start again at 0.
  stream.Seek(0);
  if (stream.Read(file.data(), int32_t(size)) != int32_t(size)) return 0;
  // Only a view, so the vector must live until the loaders are done.
  const TAdlibFileBytes f(file);
  TSlotFiller slots(*this, fileName, startIndex);
  switch (kind) {
    case aikIBKBank: LoadIBK(f, slots); break;
    case aikAdlibBank: LoadAdlibBank(f, slots); break;
    case aikDMXBank: LoadDMX(f, slots); break;
    case aikApogeeBank: LoadApogee(f, slots); break;
    case aikSBBank: LoadSBBank(f, slots); break;
    case aikFIBBank: LoadFIB(f, slots); break;
    case aikAT2Ins: case aikAT2InsFM: case aikAT2Bank: LoadA2Files(kind, f, slots, *this); break;
    default: {
      TAdlibFileInstrument ins;
      ReadSingle(kind, f, ins);
      // The result can be ignored because Loaded answers 0 when the slot was out of range.
      slots.Put(ins);
      break;
    }
  }
  return slots.Loaded();
}
