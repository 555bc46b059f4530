/*
 * Decodes the headers of many AdLib song formats and judges whether the start of a file fits one
 * of them. A Decode method works on its own copy of the const reader, jumps to fixed positions and
 * reads little fields in file order, so the caller's reader stays where it was and can be decoded
 * again. The tests get the file size apart from the reader: fields come from the bytes at hand,
 * while counts and offsets are measured against the whole file. A test usually goes from the cheap
 * checks of size, readable bytes and signature to the decoded fields, and formats without a
 * signature are recognised by value ranges alone. Nothing is kept between calls.
 */
#include "Engine/Formats/AdLib/AdlibRecords.h"

#include <algorithm>
#include <cctype>

namespace AdlibRecords {

namespace {

// Whole-file readers refuse files above this size; so does the detector.
constexpr int64_t MaxFileSize = 0x4000000;

// Both ends are inclusive. MaxFileSize is 64 MiB, and a file of exactly that size still passes.
bool InFileSize(int64_t size, int64_t minimum) { return size >= minimum && size <= MaxFileSize; }

}  // namespace

// --- Surprise! Adlib Tracker ---------------------------------------------------------------------

TSATHeader TSATHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  in.Seek(4);
  TSATHeader h;
  h.Version = in.U8();
  return h;
}

// The version picks the layout in front of the patterns, and the size left behind it must hold 1
// to 128 patterns of 2880 bytes. A version other than 1, 5 or 6 is refused, because no header size
// is known for it here.
bool TSATHeader::TestSAT(const TStart& start, int64_t size) {
  if (!start.TextAt(0, Signature)) return false;
  const uint8_t version = Decode(start).Version;
  int64_t records, orders, extra = 0;
  if (version == 1) {
    records = 11, orders = 255;
  } else if (version == 5 || version == 6) {
    records = 15, orders = 128, extra = 512;
  } else {
    return false;
  }
  // Version 1 gives 31 * 11 + 255 + 507 = 1103 bytes; versions 5 and 6 give 31 * 15 + 128 + 507 +
  // 512 = 1612.
  const int64_t headerSize = 31 * records + orders + 507 + extra;
  if (size < headerSize + 2880) return false;
  // The division drops an incomplete pattern, so trailing bytes are accepted: 1103 + 2880 + 100
  // bytes count as one pattern.
  const int64_t patterns = (size - headerSize) / 2880;
  return patterns >= 1 && patterns <= 128;
}

bool TSATHeader::TestSA2(const TStart& start, int64_t size) {
  if (!start.TextAt(0, Signature)) return false;
  const uint8_t version = Decode(start).Version;
  // A header size of 0 marks an unsupported version and fails below. Unlike TestSAT, the rest must
  // divide evenly into 192-byte units, so version 8 fits files of 2380, 2572, 2764 bytes and so
  // on.
  const int64_t headerSize = version == 8 ? 2188 : version == 9 ? 2190 : 0;
  return headerSize != 0 && size >= headerSize + 192 && (size - headerSize) % 192 == 0;
}

// --- Digital-FM ----------------------------------------------------------------------------------

TDFMHeader TDFMHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  in.Seek(TitleAt);
  TDFMHeader h;
  h.TitleLength = in.U8();
  h.Title = in.FixedText(TitleWidth);
  h.Speed = in.U8();
  // Passes over 32 names and then 32 register sets; the order table starts right behind them, so
  // both entry sizes must match the file or Orders and Patterns are read from the wrong place.
  in.Skip(32 * NameSize + 32 * RegistersSize);
  in.Bytes(h.Orders);
  h.Patterns = in.U8();
  return h;
}

bool TDFMHeader::Test(const TStart& start, int64_t size) {
  return size >= int64_t(Size) + 2 && start.CanRead(Size) && start.TextAt(0, Signature) && Decode(start).Patterns <= 128;
}

// --- MPU-401 Trakker -----------------------------------------------------------------------------

TMTKHeader TMTKHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  // The body size is the last word of the header, so its position follows from Size.
  in.Seek(Size - 2);
  TMTKHeader h;
  h.BodySize = in.U16();
  return h;
}

bool TMTKHeader::Test(const TStart& start, int64_t size) {
  if (size < int64_t(Size) || !start.CanRead(Size) || !start.TextAt(0, Signature)) return false;
  const int64_t body = Decode(start).BodySize;
  // 7237 is 6085 + 1152, a body with exactly one pattern. The division below rounds down, so a
  // body of 8000 bytes also counts as one.
  if (body < 7237) return false;
  const int64_t patterns = (body - 6085) / 1152;
  return patterns >= 1 && patterns <= 128;
}

// --- AMusic --------------------------------------------------------------------------------------

TAMDHeader TAMDHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  TAMDHeader h;
  h.Title = in.FixedText(24);
  h.Author = in.FixedText(24);
  // 26 instruments of 34 bytes are 884 bytes; with the two texts of 24 in front, OrderCount is
  // byte 932 and LastPattern byte 933.
  in.Skip(26 * 34);  // the instruments
  h.OrderCount = in.U8();
  h.LastPattern = in.U8();
  in.Bytes(h.Orders);
  // The read moves past the id whether or not it matches, so Version is found behind either id. An
  // id other than PackedId just leaves Packed false.
  h.Packed = in.FixedText(PackedId.size()) == PackedId;
  h.Version = in.U8();
  return h;
}

bool TAMDHeader::Test(const TStart& start, int64_t size) {
  if (size <= int64_t(Size) || !start.CanRead(Size)) return false;
  // The id stands behind the texts, instruments and orders instead of at byte 0, which is why the
  // whole header must be readable first.
  if (!start.TextAt(IdAt, PackedId) && !start.TextAt(IdAt, PlainId)) return false;
  const uint8_t version = Decode(start).Version;
  return version == 16 || version == 17;
}

// --- Mlat Adlib Tracker --------------------------------------------------------------------------

TMADHeader TMADHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  // Nine 20-byte instruments and one further byte, 181 bytes in all, lie between InstrumentsAt and
  // the three counts.
  in.Seek(InstrumentsAt + 9 * 20 + 1);
  TMADHeader h;
  h.Orders = in.U8();
  h.Patterns = in.U8();
  h.Speed = in.U8();
  return h;
}

bool TMADHeader::Test(const TStart& start, int64_t size) {
  if (size < int64_t(Size + PatternSize) || !start.CanRead(Size) || !start.TextAt(0, Signature)) return false;
  const TMADHeader h = Decode(start);
  // The file must hold the header, all patterns and one byte per order. Bytes beyond that are
  // accepted.
  return h.Orders >= 1 && h.Patterns >= 1 && h.Speed >= 1 &&
         int64_t(Size) + int64_t(PatternSize) * h.Patterns + h.Orders <= size;
}

// --- Master Tracker ------------------------------------------------------------------------------

bool TMTRHeader::Test(const TStart& start, int64_t size) {
  // The header is text: an id followed by hexadecimal numbers, eight for one id and five for the
  // other. The numbers are parsed only to reach the last one, which must equal the count of bytes
  // behind the header.
  if (size < 307 || size > MaxFileSize || !start.CanRead(Size)) return false;
  size_t at;
  int32_t count;
  if (start.TextAt(0, "MTRACK NC"))
    at = 10, count = 8;
  else if (start.TextAt(0, "MTRAC "))
    at = 26, count = 5;
  else
    return false;
  // Skips spaces, then reads at most the given number of hex digits and leaves at behind them.
  // Without a digit it returns -1, which no real value can equal, since eight hex digits fit
  // easily in 64 bits.
  auto nextHex = [&](int32_t digits) -> int64_t {
    while (at < Size && start.At(at) == ' ') ++at;
    int64_t value = 0;
    int32_t read = 0;
    // The digit limit separates numbers that touch: with two digits each, "0A0B" is read as 10 and
    // then 11. The bound on at keeps a number from running past the header.
    while (at < Size && read < digits && std::isxdigit(start.At(at))) {
      const char c = char(start.At(at));
      // Setting bit 0x20 turns a capital letter into a small one, so "1F" and "1f" both give 1 *
      // 16 + 15 = 31. Digits never reach that branch.
      value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      ++at, ++read;
    }
    return read == 0 ? -1 : value;
  };
  int64_t last = -1;
  for (int32_t i = 1; i <= count; ++i) {
    // The last number has eight digits. In the form with eight numbers the seventh has four, and
    // the others have two in both forms.
    const int32_t digits = i == count ? 8 : (count == 8 && i == 7) ? 4 : 2;
    last = nextHex(digits);
    if (last < 0) return false;
  }
  return last == size - int64_t(Size);
}

// --- MKJamz --------------------------------------------------------------------------------------

TMKJHeader TMKJHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  in.Seek(6);
  TMKJHeader h;
  h.Version = in.F32();
  h.Channels = in.U16();
  return h;
}

bool TMKJHeader::Test(const TStart& start, int64_t size) {
  if (!InFileSize(size, int64_t(Size)) || !start.CanRead(Size) || !start.TextAt(0, Signature)) return false;
  const TMKJHeader h = Decode(start);
  // A version that is not a number fails the comparison and is refused with the rest.
  return h.Version <= 1.12f && h.Channels >= 1 && h.Channels <= 9;
}

// Goes beyond Test to the note data: the position of the note count depends on the number of
// channels, so the header has to be accepted before that position is worked out.
bool TMKJHeader::TestSong(const TStart& start, int64_t size) {
  if (!Test(start, size)) return false;
  const int64_t channels = Decode(start).Channels;
  const size_t at = NotesAt(size_t(channels));
  // Test vouches only for the header bytes, while the note count lies at a position of its own, so
  // the reader must be checked again.
  if (start.Size() < at + 2) return false;
  const int64_t notes = start.U16At(at);
  // The division keeps (channels + 1) * notes within 32767 without multiplying first; nine
  // channels allow 32767 / 10 = 3276 notes. The size then covers the count, a word per channel and
  // the notes: nine channels and 100 notes take 2 + 18 + 2000 = 2020 bytes from at.
  return notes >= 1 && 32767 / (channels + 1) >= notes &&
         int64_t(at) + 2 + 2 * channels + 2 * (channels + 1) * notes <= size;
}

// --- PALLADIX ------------------------------------------------------------------------------------

TPLXHeader TPLXHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  in.Seek(4);
  TPLXHeader h;
  h.Speed = in.U8();
  h.Divisor = in.U16();
  for (uint16_t& at : h.ChannelAt) at = in.U16();
  return h;
}

bool TPLXHeader::Test(const TStart& start, int64_t size) {
  if (!InFileSize(size, int64_t(Size) + 1) || !start.CanRead(Size) || !start.TextAt(0, Signature)) return false;
  bool any = false;
  for (const uint16_t at : Decode(start).ChannelAt) {
    // An offset of 0 passes here as a channel without data, but at least one channel must have a
    // nonzero offset for the file to be accepted.
    if (at >= size) return false;
    any = any || at != 0;
  }
  return any;
}

// --- TwinTeam ------------------------------------------------------------------------------------

TDMOHeader TDMOHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  TDMOHeader h;
  // At looks at a byte by position and leaves the cursor alone, so Seed below is still read from
  // byte 0.
  for (size_t k = 0; k < KeySize; ++k) h.AllZero = h.AllZero && in.At(k) == 0;
  h.Seed = in.U32();
  h.Rounds = in.U16();
  h.Key = in.U32();
  h.Check = in.U16();
  h.Blocks = in.U16();
  return h;
}

// Rebuilds the random generator that the key describes and proves it with one known number. The
// returned generator has already drawn the number compared with Check, so a caller continues from
// the one after it.
std::optional<TDMORandom> TDMOHeader::Generator() const {
  if (AllZero) return std::nullopt;
  TDMORandom random{Seed};
  uint32_t sum = 0;
  // The loop includes Rounds itself, so 0 rounds draw one number and 2 rounds draw three. The
  // 32-bit counter lets the loop end even at 65535, and the sum simply wraps on overflow.
  for (uint32_t k = 0; k <= Rounds; ++k) sum += random.Next(0xFFFF);
  random.State = Key ^ sum;
  if (random.Next(0xFFFF) != Check) return std::nullopt;
  return random;
}

bool TDMOHeader::Test(const TStart& start, int64_t size) {
  // The key is its own signature: the file is accepted when the number drawn from the rebuilt
  // generator matches the stored one.
  return InFileSize(size, 14) && start.CanRead(KeySize) && Decode(start).Generator().has_value();
}

TDMOModuleHeader TDMOModuleHeader::Decode(const TStart& module) {
  TKavoRecordReader in = module;
  in.Seek(TitleAt);
  TDMOModuleHeader h;
  h.Title = in.FixedText(TitleWidth);
  in.Skip(2);
  h.Orders = in.U16();
  h.Instruments = in.U16();
  h.Patterns = in.U16();
  in.Skip(2);
  h.Speed = in.U16();
  h.Tempo = in.U16();
  return h;
}

// --- eXtra Simple Music --------------------------------------------------------------------------

TXSMHeader TXSMHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  in.Seek(6);
  TXSMHeader h;
  h.Rows = in.U16();
  return h;
}

bool TXSMHeader::Test(const TStart& start, int64_t size) {
  if (size < int64_t(Size) || !start.CanRead(Size) || !start.TextAt(0, Signature)) return false;
  const uint16_t rows = Decode(start).Rows;
  return rows >= 1 && rows <= MaxRows;
}

// --- DeFy Adlib Tracker --------------------------------------------------------------------------

TDTMHeader TDTMHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  in.Seek(12);
  TDTMHeader h;
  h.Version = in.U8();
  // Version is byte 12 and the title takes bytes 13 to 52, so Patterns is byte 53 and
  // LastInstrument byte 54.
  in.Skip(40);  // the title
  h.Patterns = in.U8();
  h.LastInstrument = in.U8();
  return h;
}

// Checks only the signature and version; Test adds the size and the ranges of the counts.
bool TDTMHeader::TestSignature(const TStart& start) {
  return start.TextAt(0, Signature) && Decode(start).Version == 0x10;
}

bool TDTMHeader::Test(const TStart& start, int64_t size) {
  if (size < int64_t(Size) || !start.CanRead(Size) || !TestSignature(start)) return false;
  const TDTMHeader h = Decode(start);
  return h.Patterns != 0 && h.LastInstrument >= 8 && h.LastInstrument <= 127;
}

// --- Faust Music Creator -------------------------------------------------------------------------

TFMCHeader TFMCHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  in.Seek(25);
  TFMCHeader h;
  h.Channels = in.U8();
  return h;
}

bool TFMCHeader::Test(const TStart& start, int64_t size) {
  if (size < int64_t(Size) || !start.CanRead(Size) || !start.TextAt(0, Signature)) return false;
  const uint8_t channels = Decode(start).Channels;
  return channels >= 1 && channels <= 32;
}

// --- Register dumps ------------------------------------------------------------------------------

TSNGHeader TSNGHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  in.Seek(4);
  TSNGHeader h;
  h.Length = in.U16();
  h.Start = in.U16();
  h.Loop = in.U16();
  h.Wait = in.U8();
  h.Compressed = in.U8();
  return h;
}

TRAWHeader TRAWHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  in.Seek(8);
  TRAWHeader h;
  h.Clock = in.U16();
  return h;
}

TDROHeader TDROHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  in.Seek(8);
  TDROHeader h;
  h.Major = in.U16();
  h.Minor = in.U16();
  // Minor goes into the upper half: Major 2 with Minor 0 gives 2, while Major 0 with Minor 1 gives
  // 0x10000.
  h.Version = uint32_t(h.Major) | (uint32_t(h.Minor) << 16);
  h.LengthMilliseconds = in.U32();
  h.LengthBytes = in.U32();
  return h;
}

// --- Creative Music File -------------------------------------------------------------------------

TCMFHeader TCMFHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  in.Seek(4);
  TCMFHeader h;
  h.Version = in.U16();
  h.InstrumentOffset = in.U16();
  h.MusicOffset = in.U16();
  in.Skip(2);  // ticks per quarter note
  h.TicksPerSecond = in.U16();
  in.Seek(36);
  // Version 0x0100 stores the count in one byte and the later form in two. Reading a word for the
  // older one would mix the next byte into the count.
  h.InstrumentCount = h.Version == 0x0100 ? in.U8() : in.U16();
  return h;
}

bool TCMFHeader::Test(const TStart& start, int64_t size) {
  // Only Version, in bytes 4 and 5, affects the result, so six readable bytes are enough; the
  // other decoded fields are ignored here.
  if (size < 39 || !start.CanRead(6) || !start.TextAt(0, Signature)) return false;
  const uint16_t version = Decode(start).Version;
  return version == 0x0100 || version == 0x0101;
}

// --- AdLib Visual Composer -----------------------------------------------------------------------

TROLHeader TROLHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  TROLHeader h;
  h.MajorVersion = in.U16();
  h.MinorVersion = in.U16();
  in.Seek(44);
  h.TicksPerBeat = in.U16();
  in.Seek(53);
  h.Mode = in.U8();
  // Seek counts from the start of the record, so each group of fields is found on its own and
  // changing the reads before it does not shift it.
  in.Seek(197);
  h.BasicTempo = in.F32();
  h.TempoEvents = in.U16();
  return h;
}

bool TROLHeader::TestVersion(const TStart& start, int64_t) {
  const TROLHeader h = Decode(start);
  return h.MajorVersion == 0 && h.MinorVersion == 4;
}

bool TROLHeader::Test(const TStart& start, int64_t size) {
  // The tempo is the float in bytes 197 to 200, so 201 bytes reach just past it. TempoEvents lies
  // behind that point and plays no part in the test.
  if (size < 201 || !start.CanRead(201) || !TestVersion(start, size)) return false;
  const TROLHeader h = Decode(start);
  // The cap at 60 does not change the outcome: the first condition fails only for 0 ticks per
  // beat. A tempo that is not a number fails its comparisons as well.
  return std::min<uint16_t>(h.TicksPerBeat, 60) >= 1 && h.BasicTempo >= 1.0f && h.BasicTempo <= 10000.0f;
}

TROLBankHeader TROLBankHeader::Decode(const TStart& bank) {
  TKavoRecordReader in = bank;
  in.Seek(10);
  TROLBankHeader h;
  h.Names = in.U16();
  h.NamesAt = in.U32();
  h.DataAt = in.U32();
  return h;
}

// --- JBM -----------------------------------------------------------------------------------------

TJBMHeader TJBMHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  TJBMHeader h;
  h.Version = in.U16();
  h.Divisor = in.U16();
  h.SequenceTable = in.U16();
  h.InstrumentTable = in.U16();
  h.Flags = in.U16();
  return h;
}

// --- Ultima 6 ------------------------------------------------------------------------------------

TU6MHeader TU6MHeader::Decode(const TStart& start) {
  TU6MHeader h;
  h.UnpackedSize = TKavoRecordReader(start).U16();
  return h;
}

bool TU6MHeader::Test(const TStart& start, int64_t size) {
  // Bytes 2..5: the first LZW code, 256 in nine bits (the next code's first bit above it).
  std::array<uint8_t, Size> b{};
  TKavoRecordReader(start).Bytes(b);
  // The unpacked size must be larger than the data behind the first four bytes: a file of 1000
  // bytes has to announce at least 997.
  return size <= 0x100000 && start.CanRead(Size) && b[2] == 0 && b[3] == 0 && b[4] == 0 && (b[5] & 1) != 0 &&
         int64_t(Decode(start).UnpackedSize) > size - 4;
}

// --- AdLib MIDI ----------------------------------------------------------------------------------

TAdlibMIDIHeader TAdlibMIDIHeader::Decode(const TStart& start) {
  // Three unrelated layouts are read in one go. Only the field of the kind that IsSierra,
  // IsLucasfilm or IsLucasArts recognises has a meaning; the others hold whatever bytes lie there.
  TKavoRecordReader in = start;
  TAdlibMIDIHeader h;
  in.Seek(2);
  h.SierraKind = in.U8();
  in.Seek(9);
  h.LucasfilmTicksPerQuarter = in.U8();
  // A standard MIDI file header keeps its ticks per quarter note at byte 12, high byte first,
  // unlike the other numbers read here.
  in.Seek(LucasArtsMIDIAt + 12);
  h.LucasArtsTicksPerQuarter = in.U16BE();
  return h;
}

bool TAdlibMIDIHeader::IsLucasArts(const TStart& start) { return start.TextAt(0, "ADL"); }

// The length is given because the second byte is zero; a plain literal would end there and compare
// only the first byte.
bool TAdlibMIDIHeader::IsSierra(const TStart& start) { return start.TextAt(0, {"\x84\x00", 2}); }

// The first four bytes must give the size of the whole file, themselves included, before the two
// letters count.
bool TAdlibMIDIHeader::IsLucasfilm(const TStart& start, int64_t size) {
  return int64_t(TKavoRecordReader(start).U32()) == size && start.TextAt(4, "AD");
}

// --- XAD -----------------------------------------------------------------------------------------

TXADHeader TXADHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  in.Seek(76);
  TXADHeader h;
  h.Format = in.U16();
  h.Speed = in.U8();
  return h;
}

bool TXADHeader::Test(const TStart& start, uint16_t format) {
  // The comparison is strict, so at least one byte of the tune must follow the header. The caller
  // names the format it wants, and any other format in the same container is refused.
  return start.Size() > Size && start.TextAt(0, Signature) && Decode(start).Format == format;
}

TXADHypHeader TXADHypHeader::Decode(const TStart& tune) {
  TKavoRecordReader in = tune;
  in.Seek(5);
  TXADHypHeader h;
  h.Speed = in.U8();
  return h;
}

TXADPsiHeader TXADPsiHeader::Decode(const TStart& tune) {
  TKavoRecordReader in = tune;
  TXADPsiHeader h;
  h.InstrumentTable = in.U16();
  h.SequenceTable = in.U16();
  return h;
}

TXADRatHeader TXADRatHeader::Decode(const TStart& tune) {
  TKavoRecordReader in = tune;
  in.Seek(3);
  TXADRatHeader h;
  h.Version = in.U8();
  in.Skip(TitleWidth);
  h.Tracks = in.U8();
  in.Skip(1);
  h.Orders = in.U8();
  in.Skip(1);
  h.Instruments = in.U8();
  in.Skip(1);
  h.Patterns = in.U8();
  in.Skip(3);
  h.Restart = in.U8();
  in.Skip(2);
  h.Speed = in.U8();
  // The fields above are found relative to the title and move with TitleWidth; this word is at a
  // fixed position.
  in.Seek(62);
  h.PatternsParagraph = in.U16();
  return h;
}

TIMFHeader TIMFHeader::Decode(const TStart& start) {
  TIMFHeader h;
  h.Length = TKavoRecordReader(start).U16();
  return h;
}

// The format has no signature, so the length, its fit in the file and the delays have to carry the
// decision.
bool TIMFHeader::Test(const TStart& start, int64_t size) {
  if (size < MinimumSize) return false;
  const TIMFHeader header = Decode(start);
  const int64_t at = header.DataStart(), length = header.DataLength(size);
  // Writes are four bytes long, so the length must be a multiple of four and hold at least two of
  // them.
  if (length % 4 != 0 || length < 8 || length > MaxLength) return false;
  // The data may also overrun the file by exactly two bytes, when just the last delay word is
  // absent. From at = 2 in a file of 1000 bytes 998 are left, so lengths of 996 and 1000 pass and
  // 1004 fails.
  if (size - at < length && size + 2 - at != length) return false;
  // Each write: register, value and a delay word; the delays must add up to something.
  int64_t sum = 0;
  for (int64_t write = at; write < at + length; write += 4) {
    sum += start.U16At(size_t(write + 2));
    // Ends the scan as soon as the total passes the limit, so data with implausibly long delays is
    // dropped early.
    if (sum > MaxDelaySum) return false;
  }
  return sum > 0;
}

TBMFHeader TBMFHeader::Decode(const TStart& tune) {
  TKavoRecordReader in = tune;
  TBMFHeader h;
  // Speed is byte 0 and Tracks byte 5, where Version looks for the signature, so these fields have
  // a meaning only for a tune that does not begin with it.
  h.Speed = in.U8();
  in.Skip(4);
  h.Tracks = in.U8();
  return h;
}

// Returns 2 for "1.2" and 1 for "1.1" behind the signature. A tune without the signature or with
// another number gives 0, which Test takes as a refusal.
int32_t TBMFHeader::Version(const TStart& tune) {
  if (!tune.TextAt(0, Signature)) return 0;
  return tune.TextAt(Signature.size(), "1.2") ? 2 : tune.TextAt(Signature.size(), "1.1") ? 1 : 0;
}

bool TBMFHeader::Test(const TStart& start, int64_t size) { return size >= 7 && Version(start) != 0; }

// --- Beni Tracker --------------------------------------------------------------------------------

TPISHeader TPISHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  TPISHeader h;
  h.Orders = in.U8();
  h.Tracks = in.U8();
  h.Instruments = in.U8();
  return h;
}

// Looks at the three counts alone and caps the orders at 240; Test has no such cap but checks the
// tables and the size too.
bool TPISHeader::TestCounts(const TStart& start, int64_t) {
  const TPISHeader h = Decode(start);
  return h.Orders >= 1 && h.Orders <= 240 && h.Tracks >= 1 && h.Tracks <= 128 && h.Instruments >= 1 &&
         h.Instruments <= 32;
}

bool TPISHeader::Test(const TStart& start, int64_t size) {
  if (!InFileSize(size, 4) || !start.CanRead(Size)) return false;
  const TPISHeader h = Decode(start);
  const int64_t a = h.Orders, b = h.Tracks, c = h.Instruments;
  if (a < 1 || b < 1 || b > 128 || c < 1 || c > 32) return false;
  // The track numbers and the instrument numbers follow the three counts.
  if (!start.CanRead(size_t(Size + b + c))) return false;
  // The b track numbers come first and must be below 128; the c instrument numbers follow directly
  // and must be 1 to 31.
  for (int64_t i = 0; i < b; ++i)
    if (start.At(size_t(Size + i)) >= 128) return false;
  for (int64_t i = b; i < b + c; ++i)
    if (start.At(size_t(Size + i)) < 1 || start.At(size_t(Size + i)) > 31) return false;
  // Each track number stands for 192 bytes, each order for nine and each instrument for 11,
  // besides the three counts and the number lists. One of each needs 192 + 14 + 11 = 217 bytes.
  return size >= 192 * b + (c + b + 9 * a + 3) + 11 * c;
}

// --- Reality AdLib Tracker -----------------------------------------------------------------------

TRADHeader TRADHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  in.Seek(16);
  TRADHeader h;
  h.Version = in.U8();
  h.Flags = in.U8();
  h.BPM = in.U16();
  return h;
}

bool TRADHeader::Test(const TStart& start, int64_t size) {
  if (size < int64_t(Size) || !start.CanRead(17) || !start.TextAt(0, Signature)) return false;
  const uint8_t version = Decode(start).Version;
  // Version 0x10 needs at least 84 bytes, while for 0x21 the check against Size is enough.
  return (version == 0x10 && size >= 84) || version == 0x21;
}

// --- Boomtracker ---------------------------------------------------------------------------------

TCFFHeader TCFFHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  in.Seek(19);
  TCFFHeader h;
  h.Packed = in.U8() == 1;
  return h;
}

bool TCFFHeader::Test(const TStart& start, int64_t size) {
  return size >= int64_t(PackedAt) + 1 && start.CanRead(Size) && start.TextAt(0, Signature);
}

bool TCFFHeader::TestModule(const TStart& module) { return module.TextAt(ModuleIdAt, ModuleId); }

std::string TCFFHeader::ModuleTitle(const TStart& module) { return module.FixedTextAt(ModuleTitleAt, ModuleTitleWidth); }

// --- FM Kingtracker ------------------------------------------------------------------------------

TFMKHeader TFMKHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  in.Seek(61);
  TFMKHeader h;
  h.Version = in.U8();
  h.Flags = in.U8();
  h.Tempo = in.U8();
  h.Speed = in.U8();
  in.Seek(74);
  h.OrderCount = in.U8();
  h.InstrumentCount = in.U8();
  h.PatternCount = in.U8();
  in.Bytes(h.Panning);
  return h;
}

bool TFMKHeader::Test(const TStart& start, int64_t size) {
  // Byte 60 must be 0xF4 and Version is byte 61, so 62 readable bytes settle the test, although
  // Decode goes on to fields further back.
  if (size < 63 || !start.CanRead(62) || !start.TextAt(0, Signature) || !start.TextAt(60, "\xF4")) return false;
  const uint8_t version = Decode(start).Version;
  return version == 1 || version == 2;
}

// --- AdLib Tracker 2 -----------------------------------------------------------------------------

TA2MHeader TA2MHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  in.Seek(14);
  TA2MHeader h;
  h.Version = in.U8();
  h.Patterns = in.U8();
  // From version 9 on the length takes four bytes instead of two, which also moves the table of
  // block lengths behind it.
  h.SongLength = h.Version >= 9 ? in.U32() : in.U16();
  return h;
}

// The table follows SongLength, at byte 20 or 18, and its entries widen with the version as well.
// Block 3 is at 20 + 12 = 32 in version 9 and at 18 + 6 = 24 in version 8, so the version passed
// in must be the decoded one.
uint32_t TA2MHeader::BlockLength(const TStart& start, uint8_t version, size_t block) {
  return version >= 9 ? start.U32At(20 + 4 * block) : start.U16At(18 + 2 * block);
}

bool TA2MHeader::Test(const TStart& start, int64_t size) {
  if (size < int64_t(Size) + 1 || !start.CanRead(Size) || !start.TextAt(0, Signature)) return false;
  const uint8_t version = Decode(start).Version;
  return version >= 1 && version <= 14;
}

TA2THeader TA2THeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  in.Seek(19);
  TA2THeader h;
  h.Version = in.U8();
  h.Patterns = in.U8();
  h.Tempo = in.U8();
  h.Speed = in.U8();
  h.Flags = in.U8();
  h.Rows = in.U16();
  h.Tracks = in.U8();
  h.MacroSpeedup = in.U16();
  h.FourOpFlags = in.U8();
  in.Bytes(h.Locks);
  return h;
}

// Bytes 50 to 69 hold five lengths, so block must stay below 5; block 5 would land on byte 70, the
// first length of PatternBlockLength.
uint32_t TA2THeader::BlockLength(const TStart& start, size_t block) { return start.U32At(50 + 4 * block); }

uint32_t TA2THeader::PatternBlockLength(const TStart& start, size_t block) { return start.U32At(70 + 4 * block); }

bool TA2THeader::Test(const TStart& start, int64_t size) {
  return size >= 21 && start.CanRead(20) && start.TextAt(0, Signature) && Decode(start).Version == 11;
}

// --- EdLib ---------------------------------------------------------------------------------------

TD00Header TD00Header::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  TD00Header h;
  h.Signed = start.TextAt(0, Signature);
  in.Seek(6);
  // Names in one declaration are set from left to right, so zero is byte 6 and type byte 7.
  const uint8_t zero = in.U8(), type = in.U8();
  h.Timer = in.U8();
  const uint8_t subsongs = in.U8(), pad = in.U8();
  // The top bit of the type announces the old header: 0x82 sets OldBehind, while a plain 2 can
  // make the header New if the other bytes fit.
  h.OldBehind = h.Signed && (type & 0x80) != 0;
  h.New = h.Signed && !h.OldBehind && zero == 0 && pad == 0 && subsongs != 0 && type >= 2 && type <= 4;
  h.Version = type;
  // The new tables begin at the same byte as an old header that follows the signed one. They are
  // filled in every case, so use them only when New is set.
  in.Seek(OldBehindNew);
  for (uint16_t& table : h.Tables) table = in.U16();
  return h;
}

// The old header is read relative to base, which is 0 or OldBehindNew: version, speed and subsongs
// take one byte each and the table offsets follow from the fourth byte.
uint8_t TD00Header::OldVersion(const TStart& start, size_t base) { return start.At(base); }
uint8_t TD00Header::OldSpeed(const TStart& start, size_t base) { return start.At(base + 1); }
uint8_t TD00Header::OldSubsongs(const TStart& start, size_t base) { return start.At(base + 2); }
uint16_t TD00Header::OldTable(const TStart& start, size_t base, size_t index) {
  const size_t at = base + 3 + 2 * index;
  // An offset that would end beyond the first NewSize bytes gives 0, and Test refuses 0 for the
  // first three tables.
  return at + 1 < NewSize ? start.U16At(at) : 0;
}

// Only the New form can pass by its content alone; both old forms also need d00Name to be true.
// The two branches then bring speed and table offsets into the same variables, so one set of
// limits serves all forms.
bool TD00Header::Test(const TStart& start, int64_t size, bool d00Name) {
  if (size < 119 || size > 16777216 || !start.CanRead(NewSize)) return false;
  const TD00Header h = Decode(start);
  if (h.OldBehind && !d00Name) return false;
  const int64_t base = h.OldBehind ? int64_t(OldBehindNew) : 0;
  int64_t speed, t, q, i, f;
  if (!h.New) {
    if (base == 0 && !d00Name) return false;
    if (base + 15 > size) return false;
    const int64_t version = OldVersion(start, size_t(base));
    if (version > 1 || OldSubsongs(start, size_t(base)) == 0) return false;
    // Version 0 gets a fixed speed of 70; its stored speed byte is not used.
    speed = version == 0 ? 70 : OldSpeed(start, size_t(base));
    t = OldTable(start, size_t(base), 0), q = OldTable(start, size_t(base), 1);
    i = OldTable(start, size_t(base), 2), f = OldTable(start, size_t(base), 3);
  } else {
    speed = h.Timer;
    t = h.Tables[0], q = h.Tables[1], i = h.Tables[2], f = h.Tables[3];
  }
  // The offsets t, q and i count from base and must point inside the file, with 16 bytes left at i
  // and 2 at q. The fourth, f, is compared without base and may be 0.
  return t > 0 && q > 0 && i > 0 && base + t < size && base + q < size && base + i < size && f <= size &&
         speed >= 1 && speed <= 1000 && size - (base + i) >= 16 && size - (base + q) >= 2;
}

// --- Ken Silverman Music -------------------------------------------------------------------------

TKSMHeader TKSMHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  TKSMHeader h;
  // The header is stored by property, not by track: all instruments first, then all quantisations
  // and so on. Index t in each array belongs to the same track.
  in.Bytes(h.Instrument);
  in.Bytes(h.Quantisation);
  in.Bytes(h.Channels);
  in.Bytes(h.Drum);
  in.Bytes(h.Volume);
  h.NoteCount = in.U16();
  return h;
}

bool TKSMHeader::Test(const TStart& start, int64_t size) {
  if (!InFileSize(size, int64_t(Size) + 1) || !start.CanRead(Size)) return false;
  const TKSMHeader h = Decode(start);
  int32_t channels = 0;
  for (size_t t = 0; t < Tracks; ++t) {
    // There is no signature, so one track with a value out of range is enough to refuse the file.
    if (h.Quantisation[t] == 0 || h.Channels[t] > 9 || h.Drum[t] > 1 || h.Volume[t] > 63) return false;
    channels += h.Channels[t];
  }
  // At least one track must own a channel, and each note takes four bytes: 100 notes need 400
  // bytes from NotesAt.
  return channels != 0 && h.NoteCount >= 1 && size >= int64_t(NotesAt + 4 * size_t(h.NoteCount));
}

// --- LOUDNESS Sound System -----------------------------------------------------------------------

TLDSHeader TLDSHeader::Decode(const TStart& start) {
  TKavoRecordReader in = start;
  TLDSHeader h;
  h.Mode = in.U8();
  h.Divisor = in.U16();
  h.Tempo = in.U8();
  h.PatternLength = in.U8();
  in.Bytes(h.Delays);
  h.Modulation = in.U8();
  h.Instruments = in.U16();
  return h;
}

// Checks the fixed fields without regard to the size; Test relies on it first, since Instruments
// decides where the positions start.
bool TLDSHeader::TestFields(const TStart& start, int64_t) {
  const TLDSHeader h = Decode(start);
  return h.Mode <= 2 && h.Divisor >= MinimumDivisor && h.Tempo <= 63 && h.PatternLength >= 1 && h.PatternLength <= 64 &&
         h.Modulation <= 63 && h.Instruments >= 1 && h.Instruments <= 64;
}

bool TLDSHeader::Test(const TStart& start, int64_t size) {
  if (size < MinimumSize || !start.CanRead(Size) || !TestFields(start, size)) return false;
  const TLDSHeader header = Decode(start);
  for (const uint8_t delay : header.Delays)
    if (delay > 32) return false;
  // This points just behind the two-byte count of positions, which is therefore read from two
  // bytes earlier.
  const int64_t positionsAt = int64_t(Size + InstrumentSize * header.Instruments) + 2;
  if (size < positionsAt) return false;
  const int64_t positions = start.U16At(size_t(positionsAt - 2));
  if (positions < 1 || positions > 256 || size < positionsAt + int64_t(PositionSize) * positions + 4) return false;
  // Two bytes lie between the positions and the pool, and the pool is counted in whole words.
  const int64_t poolWords = (size - (positionsAt + int64_t(PositionSize) * positions + 2)) / 2;
  if (poolWords < 1) return false;
  for (int64_t at = positionsAt; at < positionsAt + int64_t(PositionSize) * positions; at += 3) {
    // Entries are three bytes long and begin with a byte offset into the pool. It must be even and
    // its word must exist: offset 6 is word 3 and needs a pool of at least four words.
    const int64_t offset = start.U16At(size_t(at));
    if (offset % 2 != 0 || offset / 2 >= poolWords) return false;
  }
  return true;
}

// --- HSC-Tracker ---------------------------------------------------------------------------------

int64_t THSCSong::PatternCount(int64_t size) {
  if (size < MinimumSize) return 0;
  const int64_t patterns = (size - int64_t(PatternsAt)) / int64_t(PatternSize);
  const int64_t tail = (size - int64_t(PatternsAt)) % int64_t(PatternSize);
  // A remainder of up to 7 bytes or of 1137 and more is tolerated, and one between them refuses
  // the file. The incomplete pattern is not counted either way.
  return patterns < 1 || patterns > MaxPatterns || (tail >= 8 && tail <= 1136) ? 0 : patterns;
}

bool THSCSong::Test(const TStart& start, int64_t size) {
  if (PatternCount(size) == 0 || start.Size() < size_t(MinimumSize)) return false;
  // With no signature to go by, the first byte of each two-byte cell in the first pattern must
  // pass NoteFits.
  for (size_t at = PatternsAt; at < PatternsAt + PatternSize; at += 2)
    if (!NoteFits(start.At(at))) return false;
  return true;
}

// --- AdLib Tracker 1.0 ---------------------------------------------------------------------------

bool TAdlibTrackerSong::Test(const TStart& start, int64_t size) {
  if (size != Size || start.Size() < size_t(Size)) return false;
  for (size_t at = 0; at < size_t(Size); at += CellSize) {
    const uint8_t letter = start.At(at);
    // A cell with a zero letter must have a zero second byte as well; any other letter must be one
    // of NoteLetters. A single bad cell refuses the file.
    if (letter == 0 ? start.At(at + 1) != 0 : NoteLetters.find(char(letter)) == std::string_view::npos) return false;
  }
  return true;
}

}  // namespace AdlibRecords
