// The song formats' table (FormatTable.h) and the detector's test of each format. A test reads the
// bytes it needs through the format's own record (the records the readers use) and answers before
// the next row is tried; the titles are read here too.

#include "Engine/Formats/FormatTable.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <vector>

#include "Engine/Formats/669Records.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Formats/AdLib/UnpackBitLevel.h"
#include "Engine/Formats/AdLib/UnpackHSQ.h"
#include "Engine/Formats/AdLib/UnpackLZ.h"
#include "Engine/Formats/DMFRecords.h"
#include "Engine/Formats/IMFRecords.h"
#include "Engine/Formats/ITRecords.h"
#include "Engine/Formats/MIDI/EngineMIDIFile.h"
#include "Engine/Formats/MODRecords.h"
#include "Engine/Formats/MT2Records.h"
#include "Engine/Formats/MTMRecords.h"
#include "Engine/Formats/Native/EngineQXTChunks.h"
#include "Engine/Formats/Native/EngineQXTMChunks.h"
#include "Engine/Formats/OKTRecords.h"
#include "Engine/Samples/RIFFRecords.h"
#include "Engine/Formats/S3MRecords.h"
#include "Engine/Formats/STMRecords.h"
#include "Engine/Formats/XMRecords.h"
#include "KavoUtils/KavoUtils.h"

namespace {

using namespace AdlibRecords;

// --- Reading the file ----------------------------------------------------------------------------

// Whether the start holds a header of count bytes.
bool Fits(const TFormatProbe& f, size_t count) { return f.Start.Size() >= count; }
// Reads count bytes at offset; false on a short read.
bool ReadAt(const TFormatProbe& f, int64_t offset, int32_t count, std::vector<uint8_t>& bytes) {
  // The buffer takes its full size, zero-filled, before anything can fail. After a false answer it
  // still holds count zeros, so a caller must go by the result and not by the size. A negative
  // count gives an empty buffer.
  bytes.assign(size_t(std::max(count, 0)), 0);
  // An offset equal to the file size passes here: reading nothing there succeeds, and reading
  // anything fails below as a short read. The seek moves the one stream that the tests share, so
  // no test may rely on the position another one left behind.
  if (offset < 0 || offset > f.Size || f.Stream.Seek(offset) != offset) return false;
  return count <= 0 || f.Stream.Read(bytes.data(), count) == count;
}
// Up to count bytes at offset (fewer at the end of the file).
std::vector<uint8_t> ReadUpTo(const TFormatProbe& f, int64_t offset, int32_t count) {
  std::vector<uint8_t> bytes;
  // The wanted count is cut to what the file still holds. In a file of 1000 bytes, 512 bytes at
  // 900 become 100, and at 1200 the difference of -200 becomes 0. The count must not be negative,
  // since clamp needs its lower bound to be no greater than its upper one.
  const int64_t available = std::clamp<int64_t>(f.Size - offset, 0, count);
  // ReadAt leaves a zero-filled buffer behind when it fails. Emptying it lets callers take an
  // empty result as "nothing read" instead of testing zeros as if they were file content.
  if (!ReadAt(f, offset, int32_t(available), bytes)) bytes.clear();
  return bytes;
}

// A found format's tracker name and title; true.
bool Describe(TFormatReport& report, std::string trackerName, std::string title = {}) {
  // Both texts are overwritten, so leaving out the title clears it. The constant true lets a test
  // end with "return Describe(...)". Tests whose row already holds a fixed tracker name set
  // report.Title alone.
  report.TrackerName = std::move(trackerName);
  report.Title = std::move(title);
  return true;
}

// --- Texts -----------------------------------------------------------------------------------------

// A title field up to its first zero byte; trailing codes below 33 removed.
std::string TrimmedToZero(std::string_view field) { return KavoUtils::TrimRight(field.substr(0, field.find('\0'))); }
// The AdLib titles: characters below 32 dropped, trailing codes below 33 removed.
std::string PrintableTitle(std::string_view field) {
  // Zero bytes are dropped here like other control codes and do not end the text. A field that
  // ends at its first zero must therefore go through TrimmedToZero first, or leftovers behind the
  // zero would be joined to the title. The cast to uint8_t keeps codes from 128 up, which would be
  // negative where char is signed.
  std::string text;
  for (char c : field)
    if (uint8_t(c) >= 32) text += c;
  return KavoUtils::TrimRight(text);
}
// A title unpacked from a packed header: a length byte, then length characters.
std::string UnpackedTitle(const uint8_t* unpacked, int32_t length) {
  // The text starts behind the length byte. The caller must already have limited the length to the
  // bytes really unpacked, because only a negative length is caught here, as an empty title.
  return PrintableTitle(std::string_view(reinterpret_cast<const char*>(unpacked + 1), size_t(std::max(length, 0))));
}

// The four characters some trackers leave in the IT header's reserved field.
std::string ReservedTag(const ITRecords::TITFileHeader& header) {
  // The lowest byte becomes the first character, which restores the order of the bytes in the
  // little-endian file: 0x49424843 gives 43 48 42 49, "CHBI".
  std::string tag(4, '\0');
  for (size_t i = 0; i < tag.size(); ++i) tag[i] = char(header.Reserved >> (8 * i));
  return tag;
}

// The character 48 + the low four bits: "0".."9", then ":" .. "?".
char Digit(uint32_t value) { return char(48 + (value & 15)); }
// The version is read as three hexadecimal digits, and the top four bits, which name the program,
// are left out: 0x0214 gives "2.14" and 0x1320 gives "3.20".
std::string VersionDigits(uint32_t cwt) {
  return std::string(1, Digit(cwt >> 8)) + "." + Digit(cwt >> 4) + Digit(cwt);
}
// The low twelve bits hold either a plain version or a day count. Up to 0x50 they are digits, so
// 0x1050 gives "0.50". Above that they count days from 2009-10-31, with 0x50 as day zero: 0x1051
// gives 2009-11-01, and 0x1100 is 176 days later, 2010-04-25.
std::string SchismVersion(uint32_t cwt) {
  const uint32_t days = cwt & 0x0FFF;
  if (days <= 0x50) return VersionDigits(cwt);
  using namespace std::chrono;
  // The sum is made on sys_days, a plain count of days, and only then split into year, month and
  // day, so month lengths and leap years come out right. The largest count, 0xFFF, still falls in
  // 2020, so the text has ten characters and fits its buffer.
  const year_month_day date{sys_days{year{2009} / October / 31} + std::chrono::days{days - 0x50}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()), unsigned(date.day()));
  return text;
}

// --- Tracker formats -------------------------------------------------------------------------------

bool DetectIT(const TFormatProbe& f, TFormatReport& report) {
  // The size is checked first, so that the signature test and Decode work on a whole header. The
  // other header tests below keep the same order.
  if (!Fits(f, ITRecords::TITFileHeader::Size) || !ITRecords::TITFileHeader::Test(f.StartBytes)) return false;
  const ITRecords::TITFileHeader h = ITRecords::TITFileHeader::Decode(f.StartBytes);
  const uint32_t orders = h.OrderCount, instruments = h.InstrumentCount, samples = h.SampleCount,
                 patterns = h.PatternCount;
  const uint32_t cwt = h.CreatedWith, cmwt = h.CompatibleWith, flags = h.Flags, special = h.Special;
  const bool reservedZero = h.Reserved == 0;
  std::string name;
  // The top four bits of the created-with word tell the program families apart. Family 0 is shared
  // by several programs, which are separated by the compatible-with word, the reserved field and
  // typical header values.
  switch (cwt >> 12) {
    case 0: {
      // This must come before the ModPlug tests. Such a file also has 0x0214, 0x0200 and an empty
      // reserved field, so the "b3.3 - 1.07" branch below would take it. Only the further fixed
      // values, such as exactly one order more than there are patterns, set it apart.
      if (cmwt == 0x0214 && cwt == 0x0200 && flags == 9 && special == 0 && h.HighlightMinor == 0 &&
          h.HighlightMajor == 0 && instruments == 0 && patterns + 1 == orders && h.GlobalVolume == 128 &&
          h.MixVolume == 100 && h.InitialSpeed == 1 && h.PanSeparation == 128 && h.PitchWheelDepth == 0 &&
          h.MessageLength == 0 && h.MessageOffset == 0 && reservedZero)
        name = "OpenSPC conversion";
      else if (cmwt == 0x0888 || cwt == 0x0888)
        name = "OpenMPT 1.17+";
      else if (cmwt == 0x0217 && cwt == 0x0200 && reservedZero)
        name = "MPT 1.09 - 1.16 / OMPT compat.";
      else if (cmwt == 0x0214 && cwt == 0x0202 && reservedZero)
        name = "ModPlug Tracker 1.00a5";
      else if (cmwt == 0x0214 && cwt == 0x0200 && reservedZero)
        name = "ModPlug Tracker b3.3 - 1.07";
      else if (cmwt == 0x0214 && cwt == 0x0214 && ReservedTag(h) == "CHBI")
        name = "ChibiTracker";
      else if (cmwt == 0x0214 && cwt == 0x0214 && reservedZero && (special & 3) == 0)
        name = "CheeseTracker";
      else {
        // Reached when none of the special marks fit. The name is built in two steps: the sample
        // scan may replace the program's name, then the version is added to whichever name stands,
        // so "Sample Packed IT 2.14" is possible.
        name = "Impulse Tracker";
        if (cmwt >= 0x0214) {
          // The sample offsets follow the 192-byte header, one byte for each order and four for
          // each instrument offset. With 32 orders and 10 instruments the table starts at 192 + 32
          // + 40 = 264. The sum is 64 bits wide and ReadAt checks it against the file size.
          const int64_t table = 192 + int64_t(orders) + int64_t(instruments) * 4;
          // The count comes from the file, so it is limited to 256 entries, or 1024 bytes of
          // table. Samples beyond that are not looked at; this affects only the name, not whether
          // the file is accepted.
          const int32_t count = int32_t(std::min<uint32_t>(samples, 256));
          std::vector<uint8_t> offsets;
          if (count > 0 && ReadAt(f, table, count * 4, offsets)) {
            const TKavoRecordReader offsetTable(offsets);
            for (int32_t i = 0; i < count; ++i) {
              const uint32_t offset = offsetTable.U32At(size_t(i) * 4);
              std::vector<uint8_t> sample;
              // A zero offset or an unreadable sample header skips just this sample. A damaged
              // entry must not stop the scan or reject a file whose own header has already passed.
              if (offset == 0 || !ReadAt(f, offset, int32_t(ITRecords::TITSampleHeader::Size), sample)) continue;
              if (ITRecords::TITSampleHeader::Test(sample) &&
                  (ITRecords::TITSampleHeader::Decode(sample).Flags & ITRecords::TITSampleHeader::Compressed) != 0) {
                // One compressed sample settles the name, so the remaining headers are not read.
                name = "Sample Packed IT";
                break;
              }
            }
          }
        }
        // The compatible-with word decides first: from 0x0215 up the version is 2.15, whatever the
        // created-with word says. Otherwise a created-with word above 0x0214 counts patches, so
        // 0x0217 gives " 2.14p3", and lower ones are written as digits.
        if (cmwt >= 0x0215)
          name += " 2.15";
        else if (cwt >= 0x0215)
          name += std::string(" 2.14p") + Digit(cwt - 0x0214);
        else
          name += " " + VersionDigits(cwt);
      }
      break;
    }
    case 1:
      name = "Schism Tracker " + SchismVersion(cwt) + " (IT)";
      break;
    case 5:
      // The reserved field decides the addition: without the tag "OMPT" the name is marked as a
      // compatibility save.
      name = "OpenMPT " + VersionDigits(cwt) + (ReservedTag(h) == "OMPT" ? "" : " (compat.)") + " (IT)";
      break;
    case 6:
      name = "KavoTracker (IT)";
      break;
    // The remaining families still get a name, not a refusal: the signature has already shown that
    // this is an IT file.
    default:
      name = "Unknown tracker (IT)";
      break;
  }
  return Describe(report, name, KavoUtils::TrimRight(h.SongName));
}


bool DetectS3M(const TFormatProbe& f, TFormatReport& report) {
  if (!Fits(f, S3MRecords::TS3MFileHeader::Size) || !S3MRecords::TS3MFileHeader::Test(f.StartBytes)) return false;
  const S3MRecords::TS3MFileHeader header = S3MRecords::TS3MFileHeader::Decode(f.StartBytes);
  // The signature alone is not enough; the type byte must also name a song of this kind.
  if (header.FileType != S3MRecords::TS3MFileHeader::S3MType) return false;
  const uint32_t cwt = header.CreatedWith;
  std::string name;
  // As with IT, the top four bits choose the program, but the numbering is this format's own:
  // family 3 is Impulse Tracker here, and family 4 belongs to Schism Tracker.
  switch (cwt >> 12) {
    case 1: name = "Scream Tracker " + VersionDigits(cwt); break;
    case 2: name = "Imago Orpheus " + VersionDigits(cwt) + " (S3M)"; break;
    case 3:
      // Up to 0x3214 the digits are the version, so 0x3214 gives "2.14". Above it the difference
      // is a patch number: 0x3217 gives "2.14p3".
      name = cwt <= 0x3214 ? "Impulse Tracker " + VersionDigits(cwt) + " (S3M)"
                           : std::string("Impulse Tracker 2.14p") + Digit(cwt - 0x3214) + " (S3M)";
      break;
    // The value 0x4100 lies inside Schism Tracker's range and would be shown as the date
    // 2010-04-25, so it has to be picked out before SchismVersion is asked.
    case 4: name = cwt == 0x4100 ? "KavoTracker (S3M)" : "Schism Tracker " + SchismVersion(cwt) + " (S3M)"; break;
    case 5: name = "OpenMPT " + VersionDigits(cwt) + " (S3M)"; break;
    case 6: name = "KavoTracker (S3M)"; break;
    default: name = "Scream Tracker 3.xx"; break;
  }
  return Describe(report, name, TrimmedToZero(header.SongName));
}


// The tag is only the first hint. The pattern and sample sizes stated by the header must also give
// a layout that can be read from this file, and that layout may correct the channel count the tag
// suggests.
bool DetectMOD(const TFormatProbe& f, TFormatReport& report) {
  using MODRecords::TMODFileHeader;
  if (!Fits(f, TMODFileHeader::Size)) return false;
  const std::span<const uint8_t> head(f.StartBytes);
  const std::span<const uint8_t> tag = head.subspan(TMODFileHeader::TagOffset, 4);
  const MODRecords::TMODTagMatch match = MODRecords::MatchMODTag(tag);
  // A channel count of zero or less means that the four bytes are no known tag. DetectMODs then
  // goes on to the layout with 15 samples.
  if (match.Channels <= 0) return false;
  const auto header = TMODFileHeader::Decode(head.first(TMODFileHeader::Size), 31);
  int64_t sampleBytes = 0;
  // Sample lengths are stored in 16-bit words, so a length of 100 stands for 200 bytes.
  for (const auto& sample : header.Samples) sampleBytes += 2 * int64_t(sample.LengthWords);
  const int64_t p = MODRecords::OrderPatternCount(header.Orders, MODRecords::IsFLT8(tag));
  // The layout is worked out from the file size, the tag's channels, the pattern count and the
  // sample bytes together; "M!K!" is passed as a flag of its own. The result can differ from the
  // tag, so use layout.Channels, not match.Channels, for what the file really holds.
  const MODRecords::TTaggedLayout layout =
      MODRecords::TaggedLayout(f.Stream, f.Size, match.Channels, int32_t(p), sampleBytes, header.Tag == "M!K!");
  if (!layout.Readable()) return false;
  // When the layout has another channel count than the tag promises, the tag's usual tracker
  // cannot be the author, and the name changes to ModsGraveComposer.
  return Describe(report,
                  std::string(layout.Channels != match.Channels ? MODRecords::ModsGraveComposer : match.TrackerName),
                  TrimmedToZero(header.Title));
}

bool DetectMOD15(const TFormatProbe& f, TFormatReport& report) {
  // The 600 bytes are the whole header of the old layout: 20 for the title, 15 samples of 30, two
  // single bytes and 128 orders, 20 + 450 + 2 + 128. There is no tag behind them.
  if (!Fits(f, 600)) return false;
  const auto header = MODRecords::TMODFileHeader::Decode(f.StartBytes.first(600), 15);
  // A negative count means that the header and the file size do not fit together. With no tag to
  // test, this is all that separates such a module from any other file, which is why it is tried
  // last.
  if (MODRecords::FifteenSamplePatternCount(header, f.Stream, f.Size) < 0) return false;
  return Describe(report, "15 Instrument Amiga Module", TrimmedToZero(header.Title));
}


// The tracker name is not worked out from version numbers; the file carries it as text, cut at its
// first zero like the title.
bool DetectXM(const TFormatProbe& f, TFormatReport& report) {
  using XMRecords::TXMFileHeader;
  if (!Fits(f, TXMFileHeader::Size) || !TXMFileHeader::Test(f.StartBytes)) return false;
  const auto header = TXMFileHeader::Decode(f.StartBytes);
  return Describe(report, TrimmedToZero(header.TrackerName), TrimmedToZero(header.SongName));
}

bool DetectSTM(const TFormatProbe& f, TFormatReport& report) {
  using STMRecords::TSTMFileHeader;
  // Taking first(Size) from a shorter span is undefined behaviour, so Fits has to stand before it
  // in the condition. The same holds for the tests below that cut the start to their header's
  // size.
  if (!Fits(f, TSTMFileHeader::Size) || !TSTMFileHeader::Test(f.StartBytes.first(TSTMFileHeader::Size))) return false;
  const auto header = TSTMFileHeader::Decode(f.StartBytes.first(TSTMFileHeader::Size));
  // Minor number first: the name the load page has always shown for these files.
  return Describe(report,
                  "Scream Tracker " + KavoUtils::IntToStr(header.VersionMinor) + "." + KavoUtils::IntToStr(header.VersionMajor),
                  KavoUtils::TrimRight(header.Title));
}

// The version byte holds one digit in each half: 0x10 gives "1.0".
bool DetectMTM(const TFormatProbe& f, TFormatReport& report) {
  using MTMRecords::TMTMFileHeader;
  if (!Fits(f, TMTMFileHeader::Size) || !TMTMFileHeader::Test(f.StartBytes)) return false;
  const auto header = TMTMFileHeader::Decode(f.StartBytes);
  return Describe(report,
                  "MultiTracker Module " + KavoUtils::IntToStr(header.Version >> 4) + "." +
                      KavoUtils::IntToStr(header.Version & 15),
                  KavoUtils::TrimRight(header.Title));
}

// Only the title is filled in, because the tracker name is fixed in this format's row of the
// table.
bool DetectImagoOrpheus(const TFormatProbe& f, TFormatReport& report) {
  using IMFRecords::TIMFFileHeader;
  if (!Fits(f, TIMFFileHeader::Size) || !TIMFFileHeader::Test(f.StartBytes.first(TIMFFileHeader::Size))) return false;
  report.Title = KavoUtils::TrimRight(TIMFFileHeader::Decode(f.StartBytes.first(TIMFFileHeader::Size)).Title);
  return true;
}

bool DetectDMF(const TFormatProbe& f, TFormatReport& report) {
  using DMFRecords::TDMFFileHeader;
  if (!Fits(f, TDMFFileHeader::Size) || !TDMFFileHeader::Test(f.StartBytes.first(TDMFFileHeader::Size))) return false;
  const auto header = TDMFFileHeader::Decode(f.StartBytes.first(TDMFFileHeader::Size));
  // The tracker's own mark, "XTRACKER", is turned into its usual spelling; another program's text
  // is shown as the file has it.
  return Describe(report, header.Tracker == "XTRACKER" ? "X-Tracker" : KavoUtils::TrimRight(header.Tracker),
                  KavoUtils::TrimRight(header.Title));
}

// The version's high byte and low byte are each written in decimal, so 0x0200 gives "2.0" and
// 0x020A gives "2.10".
bool DetectMT2(const TFormatProbe& f, TFormatReport& report) {
  using MT2Records::TMT2FileHeader;
  if (!Fits(f, TMT2FileHeader::Size) || !TMT2FileHeader::Test(f.StartBytes.first(TMT2FileHeader::Size))) return false;
  const auto header = TMT2FileHeader::Decode(f.StartBytes.first(TMT2FileHeader::Size));
  return Describe(report,
                  "MadTracker " + KavoUtils::IntToStr(header.Version >> 8) + "." + KavoUtils::IntToStr(header.Version & 255),
                  KavoUtils::TrimRight(header.Title));
}

// The signature decides alone, and no title is read. The size check keeps TextAt inside the bytes
// at hand.
bool DetectOKT(const TFormatProbe& f, TFormatReport&) {
  return Fits(f, OKTRecords::SignatureSize) && f.Start.TextAt(0, OKTRecords::Signature);
}

bool Detect669(const TFormatProbe& f, TFormatReport& report) {
  using Records669::T669FileHeader;
  if (!Fits(f, T669FileHeader::Size) || !T669FileHeader::Test(f.StartBytes.first(T669FileHeader::Size))) return false;
  const auto header = T669FileHeader::Decode(f.StartBytes.first(T669FileHeader::Size));
  // The row lists no signature for this format as certain, so a pattern count above 240 also
  // refuses the file and leaves it to the later rows.
  if (header.Patterns > 240) return false;
  return Describe(report, header.Extended ? "Extended 669 Composer Module" : "669 Composer Module",
                  KavoUtils::TrimRight(header.Message));
}

// --- AdLib/OPL formats -----------------------------------------------------------------------------
// Each format's header test is its reader's own (AdlibRecords); the detector adds the file-name
// tests and reads the titles.

bool DetectDFM(const TFormatProbe& f, TFormatReport& report) {
  if (!TDFMHeader::Test(f.Start, f.Size)) return false;
  const TDFMHeader header = TDFMHeader::Decode(f.Start);
  // The stored length comes from the file and may exceed the field, so it is cut to the field's
  // width: a length of 200 takes no more than TitleWidth characters.
  report.Title = PrintableTitle(std::string_view(header.Title).substr(0, std::min<size_t>(header.TitleLength, TDFMHeader::TitleWidth)));
  return true;
}

bool DetectMTK(const TFormatProbe& f, TFormatReport& report) {
  if (!TMTKHeader::Test(f.Start, f.Size)) return false;
  // The title stands at the front of the packed data, so up to 512 packed bytes are read and no
  // more than 64 unpacked, instead of unpacking the whole song.
  const std::vector<uint8_t> packed = ReadUpTo(f, TMTKHeader::Size, 512);
  uint8_t title[64];
  const int32_t produced = packed.empty() ? 0 : EngineTrack::RdcUnpack(packed.data(), int32_t(packed.size()), title, 64);
  // The title buffer is not initialised, so its length byte counts only if something was unpacked.
  // The length is held to 63 and to the bytes behind the length byte: a stated 200 with 64
  // produced gives 63, a stated 10 with 5 produced gives 4. If unpacking fails the title stays
  // empty and the file is still accepted.
  if (produced > 0) report.Title = UnpackedTitle(title, std::min<int32_t>(std::min<int32_t>(title[0], 63), produced - 1));
  return true;
}

bool DetectAMD(const TFormatProbe& f, TFormatReport& report) {
  if (!TAMDHeader::Test(f.Start, f.Size)) return false;
  // The cut at the first zero comes before the control codes are dropped; the other way round the
  // zero would be gone and the rest of the field would join the title.
  report.Title = PrintableTitle(TrimmedToZero(TAMDHeader::Decode(f.Start).Title));
  return true;
}

// HERAD songs are known by their names first: a plain song has no signature. The test of the
// content is the reader's own (the header counts of a plain song, the unpacking of a packed one),
// so that every HERAD song the reader takes is named.
constexpr std::string_view HERADExtensions = "hsq sqx sdb agd ha2";

bool DetectHERAD(const TFormatProbe& f, TFormatReport&) {
  // The name is checked before anything is read, as the content test needs the whole file. The
  // limit of HeradBufferSize bounds that read and keeps the size within the 32-bit count below.
  if (!NamesExtension(HERADExtensions, f.Extension) || f.Size > EngineTrack::HeradBufferSize) return false;
  return IsHERADSong(ReadUpTo(f, 0, int32_t(f.Size)));
}

bool DetectCFF(const TFormatProbe& f, TFormatReport& report) {
  if (!TCFFHeader::Test(f.Start, f.Size)) return false;
  // Packed or plain, the first ModuleSize bytes of the module end up in this buffer, so one test
  // and one title reader serve both kinds.
  std::vector<uint8_t> module(TCFFHeader::ModuleSize, 0);
  if (TCFFHeader::Decode(f.Start).Packed) {
    const std::vector<uint8_t> packed = ReadUpTo(f, TCFFHeader::PackedAt, 4096);
    // The unpacker must fill the whole buffer from at most 4096 packed bytes. Unlike a failed
    // title elsewhere, a shorter result rejects the file, since TestModule needs all of these
    // bytes.
    if (packed.empty() ||
        EngineTrack::CffUnpack(packed.data(), int32_t(packed.size()), module.data(), int32_t(module.size())) <
            int32_t(module.size()))
      return false;
  } else if (!ReadAt(f, TCFFHeader::PlainAt, int32_t(module.size()), module)) {
    return false;
  }
  const TKavoRecordReader in(module);
  if (!TCFFHeader::TestModule(in)) return false;
  report.Title = PrintableTitle(TrimmedToZero(TCFFHeader::ModuleTitle(in)));
  return true;
}

bool DetectA2M(const TFormatProbe& f, TFormatReport& report) {
  if (!TA2MHeader::Test(f.Start, f.Size)) return false;
  const TA2MHeader header = TA2MHeader::Decode(f.Start);
  if (header.TitlePacked()) {
    // Song data of length 0 gives no title, and longer data is cut to 4096 bytes, enough to try
    // for a title at its front. If the file ends before that length, ReadAt fails and the title
    // stays empty, but the format is still reported.
    const int64_t length = std::min<uint32_t>(header.SongLength, 4096);
    std::vector<uint8_t> packed;
    uint8_t title[43];
    if (length >= 1 && ReadAt(f, TA2MHeader::Size, int32_t(length), packed)) {
      const int32_t produced = EngineTrack::ApackUnpack(packed.data(), int32_t(packed.size()), title, 43);
      // The buffer's 43 bytes are one length byte and up to 42 characters. A stated length of 42
      // with only 20 bytes produced gives 19 characters, so no unwritten byte is read.
      if (produced > 0) report.Title = UnpackedTitle(title, std::min<int32_t>(std::min<int32_t>(title[0], 42), produced - 1));
    }
  }
  return true;
}


bool DetectJBM(const TFormatProbe& f, TFormatReport&) {
  // Version 2 in the first bytes is weak evidence, so a file name of the row and a size of at
  // least 33 bytes are asked for as well. Fits stands before Decode to make sure the version is
  // there.
  return ReaderNamesExtension(&TEngineTrack::LadeJBM, f.Extension) && f.Size >= 33 && Fits(f, 2) &&
         TJBMHeader::Decode(f.Start).Version == 2;
}

// Mac's Opera songs by their tag, under a name of their row: the only files its reader takes.
bool DetectMacsOpera(const TFormatProbe& f, TFormatReport&) {
  // The extension "cmf" is also named by the Creative Music File row, which is tried earlier by
  // its own header; the tag keeps the two formats apart.
  return ReaderNamesExtension(&TEngineTrack::LadeCMFMacsOpera, f.Extension) && MacsOperaTag.Test(f.Start, f.Size);
}

bool DetectAdlibMIDI(const TFormatProbe& f, TFormatReport& report) {
  // Beyond the header at least one more byte is needed; a file that is only a header is refused.
  if (f.Size < int64_t(TAdlibMIDIHeader::Size) + 1 || !Fits(f, TAdlibMIDIHeader::Size)) return false;
  // Its own mark is not enough: the signature of a standard MIDI file must follow at the expected
  // place. All three kinds here give their own names, as the row has none.
  if (TAdlibMIDIHeader::IsLucasArts(f.Start) && f.Start.TextAt(TAdlibMIDIHeader::LucasArtsMIDIAt, TMIDIFileHeader::Signature))
    return Describe(report, "LucasArts AdLib MIDI");
  if (TAdlibMIDIHeader::IsSierra(f.Start)) {
    const uint8_t kind = TAdlibMIDIHeader::Decode(f.Start).SierraKind;
    // Another kind byte does not end the test; the file can still be a Lucasfilm one below.
    if (kind == 0 || kind == 0xF0) return Describe(report, "Sierra AdLib MIDI");
  }
  if (TAdlibMIDIHeader::IsLucasfilm(f.Start, f.Size)) return Describe(report, "Lucasfilm AdLib MIDI");
  return false;
}

// An XAD container of the given kind (the kind word after its texts).
template <uint16_t Kind>
bool DetectXAD(const TFormatProbe& f, TFormatReport&) {
  // Several rows share this container and differ only in Kind, so each row takes just its own: 1
  // for HYP, 2 for PSI and so on up to 6 for HYBRID. Kind 4 is asked for through DetectXADBmf.
  return TXADHeader::Test(f.Start, Kind);
}

bool DetectRAD(const TFormatProbe& f, TFormatReport& report) {
  if (!TRADHeader::Test(f.Start, f.Size)) return false;
  // The version has one digit in each half of the byte: 0x10 gives "1.0" and 0x21 gives "2.1".
  const uint8_t version = TRADHeader::Decode(f.Start).Version;
  return Describe(report, "Reality AdLib Tracker " + KavoUtils::IntToStr(version >> 4) + "." + KavoUtils::IntToStr(version & 15));
}

bool DetectFMK(const TFormatProbe& f, TFormatReport& report) {
  if (!TFMKHeader::Test(f.Start, f.Size)) return false;
  report.Title = PrintableTitle(TrimmedToZero(f.Start.FixedTextAt(TFMKHeader::TitleAt, TFMKHeader::TitleWidth)));
  return true;
}

bool DetectAdlibIMF(const TFormatProbe& f, TFormatReport&) {
  // A file name of the row is required before the content is tested, since the format has no
  // signature listed in the table. The test then gets more than the file's start, up to
  // AdlibIMFMaxRead bytes, and the true file size beside them, because the bytes may be only a
  // part.
  if (!ReaderNamesExtension(&TEngineTrack::LadeAdlibIMF, f.Extension)) return false;
  const std::vector<uint8_t> file = ReadUpTo(f, 0, int32_t(std::min(f.Size, AdlibIMFMaxRead)));
  return TIMFHeader::Test(TKavoRecordReader(file), f.Size);
}

bool DetectU6M(const TFormatProbe& f, TFormatReport&) { return f.Size >= 7 && TU6MHeader::Test(f.Start, f.Size); }

bool DetectXADBmf(const TFormatProbe& f, TFormatReport& report) {
  // The container of kind 4 is tried first, then the bare song; one reader takes both, so they
  // share a row.
  return DetectXAD<4>(f, report) || TBMFHeader::Test(f.Start, f.Size);
}

bool DetectD00(const TFormatProbe& f, TFormatReport&) {
  // Here the extension does not decide by itself: it is handed to the header test, which also sees
  // files with other names.
  return TD00Header::Test(f.Start, f.Size, ReaderNamesExtension(&TEngineTrack::LadeD00, f.Extension));
}

bool DetectAdlibTracker(const TFormatProbe& f, TFormatReport&) {
  // The extension "sng" also belongs to the SNGPlay row, which stands earlier and goes by its tag.
  // This format has no tag in the table, so both the name and the content must fit.
  return ReaderNamesExtension(&TEngineTrack::LadeAdlibTracker, f.Extension) && TAdlibTrackerSong::Test(f.Start, f.Size);
}

// The tagged layout goes first because the other one has only its sizes to go by. DetectMOD writes
// to the report only when it succeeds, so a failed first try leaves nothing behind for the second.
bool DetectMODs(const TFormatProbe& f, TFormatReport& report) { return DetectMOD(f, report) || DetectMOD15(f, report); }

// A row whose detection is its record's test of the file's start and size.
template <bool (*Test)(const TStart&, int64_t)>
bool Tested(const TFormatProbe& f, TFormatReport&) {
  // The record's test is a template argument, so each row gets a plain function with the signature
  // that the table's Detect column needs.
  return Test(f.Start, f.Size);
}
template <const TTagged& Tag>
bool Tagged(const TFormatProbe& f, TFormatReport&) {
  return Tag.Test(f.Start, f.Size);
}

// A text of a native song's signature tag.
constexpr std::string_view TagText(const EngineQXT::TTag& tag) { return {tag.data(), tag.size()}; }

// --- The table -------------------------------------------------------------------------------------
// Rows in the loader's trial order: strong signatures first, the AdLib formats with weak
// signatures (IMF/WLF, D00, KSM, ...) late, and MOD, which has hardly any signature at all, last.
// The formats the program writes name their writers: the native songs in the chunked generation
// (the reader of the ZIP-of-XML one reads no file of its own) and the four tracker formats, with
// the names of the zipped modules.
// A signature is listed where it names the format for certain: a file that starts like one and
// that no reader took is a damaged file of that format, not an unknown one. The detector searches
// archives, RIFF files, MIDI files and the native songs itself (the rows without a test below)
// before it tries the other rows in this same order, so that it names what a load would make.

using T = TEngineTrack;
using RIFFRecords::TRIFFFormHeader;

// A row without a reader counts as an archive, and a row without a test is left out of
// FormatDetectorRows. Moving a row changes which format wins when several tests accept a file. The
// table must stay constexpr, because the list of written formats below is computed from it while
// compiling.
constexpr TFormatRow Rows[] = {
    {"ZIP", nullptr, {"ZIP", 0, {"PK\x03\x04", 4}}, ettNone, nullptr, nullptr, "zip"},
    {"RIFF MIDI", &T::LadeRIFFMIDI, {"RIFF MIDI", TRIFFFormHeader::FormAt, TRIFFFormHeader::MIDIForm}, ettQXT, nullptr, nullptr, "rmi"},
    // A MIDI file for AdLib's FM driver: the MIDI file step names it.
    {"AdLib MIDI (MDI)", &T::LadeAdlibMDI, {}, ettQXT, nullptr, nullptr, "mdi"},
    {"MIDI", &T::LadeMIDI, {"MIDI", 0, TMIDIFileHeader::Signature}, ettQXT, nullptr, nullptr, "mid midi smf kar"},
    {"QXT", &T::LadeQXT, {}, ettQXT, nullptr, nullptr, ""},
    {"QXT (chunked)", &T::LadeOldQXT, {"QXT (chunked)", 0, TagText(EngineQXT::SongSignature)}, ettQXT, nullptr, nullptr, "qxt", &T::SpeichereOldQXT},
    {"QXTM", &T::LadeOldOldQXT, {"QXTM", 0, TagText(EngineQXTM::SongSignature)}, ettQXT, nullptr, nullptr, "qxt"},
    {"DMF", &T::LadeDMF, {"DMF", 0, DMFRecords::TDMFFileHeader::Signature}, ettQXT, nullptr, DetectDMF, "dmf"},
    {"IMF", &T::LadeIMF, {"IMF", IMFRecords::TIMFFileHeader::SignatureAt, IMFRecords::TIMFFileHeader::Signature}, ettQXT, "Imago Orpheus", DetectImagoOrpheus, "imf"},
    {"MT2", &T::LadeMT2, {"MT2", 0, MT2Records::TMT2FileHeader::Signature}, ettMT2, nullptr, DetectMT2, "mt2"},
    {"IT", &T::LadeIT, {"IT", 0, ITRecords::TITFileHeader::Signature}, ettIT, nullptr, DetectIT, "it", &T::SpeichereIT, "itz"},
    {"XM", &T::LadeXM, {"XM", 0, XMRecords::TXMFileHeader::Signature}, ettXM, nullptr, DetectXM, "xm", &T::SpeichereXM, "xmz"},
    {"S3M", &T::LadeS3M, {"S3M", S3MRecords::TS3MFileHeader::SignatureAt, S3MRecords::TS3MFileHeader::Signature}, ettS3M, nullptr, DetectS3M, "s3m", &T::SpeichereS3M, "s3z"},
    {"OKT", &T::LadeOKT, {"OKT", 0, OKTRecords::Signature}, ettOKT, "Oktalyzer", DetectOKT, "okt okta"},
    {"MTM", &T::LadeMTM, {"MTM", 0, MTMRecords::TMTMFileHeader::Signature}, ettMTM, nullptr, DetectMTM, "mtm"},
    {"STM", &T::LadeSTM, {"STM", STMRecords::TSTMFileHeader::SignatureAt, STMRecords::TSTMFileHeader::Signature}, ettSTM, nullptr, DetectSTM, "stm"},
    {"669", &T::Lade669, {}, ett669, nullptr, Detect669, "669"},
    // The AdLib/OPL formats.
    {"SAT", &T::LadeSAT, {"SAT", 0, TSATHeader::Signature}, ettQXT, "Surprise! Adlib Tracker", Tested<TSATHeader::TestSAT>, "sat"},
    {"SA2", &T::LadeSA2, {}, ettQXT, "Surprise! Adlib Tracker 2", Tested<TSATHeader::TestSA2>, "sa2"},
    {"DFM", &T::LadeDFM, {"DFM", 0, TDFMHeader::Signature}, ettQXT, "Digital-FM", DetectDFM, "dfm"},
    {"MTK", &T::LadeMTK, {"MTK", 0, TMTKHeader::Signature}, ettQXT, "MPU-401 Trakker", DetectMTK, "mtk"},
    {"AMD", &T::LadeAMD, {"AMD", TAMDHeader::IdAt, TAMDHeader::PlainId}, ettQXT, "AMusic", DetectAMD, "amd xms"},
    {"MAD", &T::LadeMAD, {"MAD", 0, TMADHeader::Signature}, ettQXT, "Mlat Adlib Tracker", Tested<TMADHeader::Test>, "mad"},
    {"MTR", &T::LadeMTR, {}, ettQXT, "Master Tracker", Tested<TMTRHeader::Test>, "mtr"},
    {"MKJ", &T::LadeMKJ, {"MKJ", 0, TMKJHeader::Signature}, ettQXT, "MKJamz", Tested<TMKJHeader::TestSong>, "mkj"},
    {"PLX", &T::LadePLX, {}, ettQXT, "PALLADIX Sound System", Tested<TPLXHeader::Test>, "plx"},
    {"DMO", &T::LadeDMO, {}, ettS3M, "TwinTeam", Tested<TDMOHeader::Test>, "dmo"},
    {"XSM", &T::LadeXSM, {"XSM", 0, TXSMHeader::Signature}, ettQXT, "eXtra Simple Music", Tested<TXSMHeader::Test>, "xsm"},
    {"DTM", &T::LadeDTM, {"DTM", 0, TDTMHeader::Signature}, ettQXT, "DeFy Adlib Tracker", Tested<TDTMHeader::Test>, "dtm"},
    {"FMC", &T::LadeFMC, {"FMC", 0, TFMCHeader::Signature}, ettQXT, "Faust Music Creator", Tested<TFMCHeader::Test>, "fmc"},
    {"SNG", &T::LadeSNG, {"SNG", 0, TSNGHeader::Signature}, ettQXT, "SNGPlay", Tagged<SNGTag>, "sng"},
    {"RAW", &T::LadeRAW, {"RAW", 0, TRAWHeader::Signature}, ettQXT, "Raw AdLib Capture", Tagged<RAWTag>, "raw"},
    {"DRO", &T::LadeDRO, {"DRO", 0, TDROHeader::Signature}, ettQXT, "DOSBox Raw OPL", Tagged<DROTag>, "dro"},
    {"CMF", &T::LadeCMF, {"CMF", 0, TCMFHeader::Signature}, ettQXT, "Creative Music File", Tested<TCMFHeader::Test>, "cmf"},
    {"ROL", &T::LadeROL, {}, ettQXT, "AdLib Visual Composer", Tested<TROLHeader::Test>, "rol"},
    {"AdLib MIDI", &T::LadeAdlibMIDI, {}, ettQXT, nullptr, DetectAdlibMIDI, "laa sci"},
    {"HERAD", &T::LadeHERAD, {}, ettQXT, "HERAD System", DetectHERAD, HERADExtensions},
    {"JBM", &T::LadeJBM, {}, ettQXT, "JBM Adlib Music", DetectJBM, "jbm"},
    {"CMF (Mac's Opera)", &T::LadeCMFMacsOpera, {}, ettQXT, "SoundFX Macs Opera", DetectMacsOpera, "cmf"},
    {"U6M", &T::LadeU6M, {}, ettQXT, "Ultima 6 Music", DetectU6M, "m u6m"},
    {"XAD HYP", &T::LadeXADHyp, {"XAD", 0, TXADHeader::Signature}, ettQXT, "XAD Hypnosis", DetectXAD<1>, "xad"},
    {"XAD PSI", &T::LadeXADPsi, {}, ettQXT, "XAD PSI", DetectXAD<2>, "xad"},
    {"XAD FLASH", &T::LadeXADFlash, {}, ettQXT, "XAD FLASH", DetectXAD<3>, "xad"},
    // In its container or bare.
    {"XAD BMF", &T::LadeXADBmf, {"BMF", 0, TBMFHeader::Signature}, ettQXT, "XAD BMF", DetectXADBmf, "xad bmf"},
    {"XAD RAT", &T::LadeXADRat, {}, ettQXT, "XAD RAT", DetectXAD<5>, "xad"},
    {"XAD HYBRID", &T::LadeXADHybrid, {}, ettQXT, "XAD HYBRID", DetectXAD<6>, "xad"},
    {"PIS", &T::LadePIS, {}, ettQXT, "Beni Tracker", Tested<TPISHeader::Test>, "pis"},
    {"RAD", &T::LadeRAD, {"RAD", 0, TRADHeader::Signature}, ettQXT, nullptr, DetectRAD, "rad"},
    {"CFF", &T::LadeCFF, {"CFF", 0, TCFFHeader::Signature}, ettQXT, "Boomtracker", DetectCFF, "cff"},
    {"FMK", &T::LadeFMK, {"FMK", 0, TFMKHeader::Signature}, ettQXT, "FM Kingtracker", DetectFMK, "fmk"},
    {"A2M", &T::LadeA2M, {"A2M", 0, TA2MHeader::Signature}, ettQXT, "AdLib Tracker 2", DetectA2M, "a2m"},
    {"A2T", &T::LadeA2T, {"A2T", 0, TA2THeader::Signature}, ettQXT, "AdLib Tracker 2 Tiny", Tested<TA2THeader::Test>, "a2t"},
    {"IMF/WLF (AdLib)", &T::LadeAdlibIMF, {}, ettQXT, "AdLib IMF", DetectAdlibIMF, TIMFHeader::Extensions},
    {"D00", &T::LadeD00, {"D00", 0, TD00Header::Signature}, ettQXT, "EdLib", DetectD00, "d00"},
    {"KSM", &T::LadeKSM, {}, ettQXT, "Ken Silverman Music", Tested<TKSMHeader::Test>, "ksm"},
    {"AdLib Tracker", &T::LadeAdlibTracker, {}, ettQXT, "AdLib Tracker 1.0", DetectAdlibTracker, "sng"},
    {"LDS", &T::LadeLDS, {}, ettQXT, "LOUDNESS Sound System", Tested<TLDSHeader::Test>, "lds ld0"},
    {"HSC", &T::LadeHSC, {}, ettQXT, "HSC-Tracker", Tested<THSCSong::Test>, "hsc"},
    // The 31-sample modules by their tag, then the 15-sample ones by their layout alone.
    {"MOD", &T::LadeMOD, {}, ettMOD, nullptr, DetectMODs, "mod wow nst stk m15", &T::SpeichereMOD, "mdz"},
};

}  // namespace

std::span<const TFormatRow> FormatTable() { return Rows; }

// Double spaces give no empty pieces. For "mid midi", the first piece ends at 3 and the search
// goes on at 4; there find reaches no further space, so the end is the text's length, 8, and the
// next start, 9, ends the loop.
std::vector<std::string> SplitExtensions(std::string_view Extensions) {
  std::vector<std::string> pieces;
  for (size_t at = 0; at < Extensions.size();) {
    const size_t end = std::min(Extensions.find(' ', at), Extensions.size());
    if (end > at) pieces.emplace_back(Extensions.substr(at, end - at));
    at = end + 1;
  }
  return pieces;
}

// Whole words are compared, so "it" does not match "itz", and ".kar" matches after losing its
// point. Case counts: the lists are in lower case and the caller must pass lower case too. An
// empty extension matches nothing, even in a row with an empty list.
bool NamesExtension(std::string_view Extensions, std::string_view Extension) {
  if (Extension.starts_with('.')) Extension.remove_prefix(1);
  const std::vector<std::string> pieces = SplitExtensions(Extensions);
  return std::find(pieces.begin(), pieces.end(), Extension) != pieces.end();
}

namespace {

std::vector<std::string> ExtensionsOfRows(bool Archives) {
  std::vector<std::string> all;
  for (const TFormatRow& row : Rows) {
    // Having no reader is what marks an archive row, so this keeps either the archives or the
    // songs. Extensions named by several rows, such as "xad" or "cmf", are listed once, where they
    // first appear.
    if ((row.Reader == nullptr) != Archives) continue;
    for (const std::string& extension : SplitExtensions(row.Extensions))
      if (std::find(all.begin(), all.end(), extension) == all.end()) all.push_back(extension);
  }
  return all;
}

}  // namespace

const std::vector<std::string>& SongExtensions() {
  // The list is built at the first call, and the language makes other threads wait until it is
  // finished. It never changes afterwards, so the returned reference stays valid.
  static const std::vector<std::string> extensions = ExtensionsOfRows(false);
  return extensions;
}

const std::vector<std::string>& ArchiveExtensions() {
  static const std::vector<std::string> extensions = ExtensionsOfRows(true);
  return extensions;
}

std::span<const TFormatRow* const> FormatDetectorRows() {
  // Pointers to the rows are collected once, in table order, which is the order in which the tests
  // must be tried. They point into the constant table and so stay valid.
  static const std::vector<const TFormatRow*> rows = [] {
    std::vector<const TFormatRow*> tried;
    for (const TFormatRow& row : Rows)
      if (row.Detect != nullptr) tried.push_back(&row);
    return tried;
  }();
  return rows;
}

const TFormatRow* FormatRowOf(TFormatReader Reader) {
  // Without this check a null reader would match the ZIP row, whose reader is null as well.
  if (Reader == nullptr) return nullptr;
  for (const TFormatRow& row : Rows)
    if (row.Reader == Reader) return &row;
  return nullptr;
}

// The name tests above use this, so a format's extensions stand only in its table row: changing
// them there also changes which files the detector accepts.
bool ReaderNamesExtension(TFormatReader Reader, std::string_view Extension) {
  const TFormatRow* row = FormatRowOf(Reader);
  return row != nullptr && NamesExtension(row->Extensions, Extension);
}

bool ReaderNamesFile(TFormatReader Reader, std::string_view FileName) {
  // The extension is put into lower case here because NamesExtension compares exactly; a leading
  // point is removed there.
  return ReaderNamesExtension(Reader, KavoUtils::LowerCase(KavoUtils::ExtractFileExt(FileName)));
}

namespace {

// The written formats' rows, made when the program is built: the recovery writer, a child forked
// in a crash, asks for them without allocating or waiting on a lock.
constexpr size_t WriterCount = size_t(std::ranges::count_if(Rows, [](const TFormatRow& row) { return row.Writer != nullptr; }));
// WriterCount and this loop use the same condition, so the array is filled exactly and no null
// pointer remains in it.
constexpr std::array<const TFormatRow*, WriterCount> WrittenRows = [] {
  std::array<const TFormatRow*, WriterCount> written{};
  size_t count = 0;
  for (const TFormatRow& row : Rows)
    if (row.Writer != nullptr) written[count++] = &row;
  // Sorting by type puts rows of equal type side by side, which the check for duplicates below
  // depends on, as adjacent_find compares neighbours only.
  std::ranges::sort(written, {}, &TFormatRow::Type);
  return written;
}();
// A save picks its writer by the song's type: one writer a type, and one for the native type, which
// takes every other.
static_assert(std::ranges::adjacent_find(WrittenRows, {}, &TFormatRow::Type) == WrittenRows.end());
// SavedFormatRow follows the pointer for ettQXT without testing it; this count makes sure while
// compiling that the row exists.
static_assert(std::ranges::count(WrittenRows, ettQXT, &TFormatRow::Type) == 1);

}  // namespace

std::span<const TFormatRow* const> WrittenFormatRows() { return WrittenRows; }

// Gives null for a type that can be read but has no writer of its own, such as ettMTM or ettMT2.
// Callers that need some row in any case use SavedFormatRow.
const TFormatRow* OwnWrittenFormatRow(TEngineTrackType Type) {
  for (const TFormatRow* row : WrittenFormatRows())
    if (row->Type == Type) return row;
  return nullptr;
}

const TFormatRow& SavedFormatRow(TEngineTrackType Type) {
  const TFormatRow* own = OwnWrittenFormatRow(Type);
  // A type without its own writer falls back to the native format: an ettMTM song gets the "QXT
  // (chunked)" row, while an ettXM song keeps the XM row.
  return own != nullptr ? *own : *OwnWrittenFormatRow(ettQXT);
}

// The first word of the list serves as the main extension, so its place in the row matters: "mod
// wow nst stk m15" gives "mod". Without a space, find gives npos and the whole text is taken.
std::string_view FirstExtension(const TFormatRow& Row) { return Row.Extensions.substr(0, Row.Extensions.find(' ')); }

std::string ZippedExtension(const TFormatRow& Row) {
  // Formats with a customary name for their zipped files state it in the row, such as "itz" or
  // "mdz"; for the others a "z" is added, which turns "qxt" into "qxtz".
  return Row.Zipped.empty() ? std::string(FirstExtension(Row)) + "z" : std::string(Row.Zipped);
}

bool IsZippedExtension(std::string_view Extension) {
  // The extension is expected in lower case with its point, since "zip" without one does not
  // match. Every other extension ending in "z" counts as zipped, which covers both the names in
  // the rows and those made by adding "z".
  return Extension == ".zip" || (!Extension.empty() && Extension.back() == 'z');
}
