// FormatChecker.CheckModule: the catalogue of content tests, in a fixed order, each reading only the
// header bytes it needs. Archives and RIFF MIDI files are searched by calling the catalogue again
// on their members, within a nesting depth and a budget of unpacked bytes.

#include "FormatChecker.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "EngineMIDIFile.h"
#include "669Records.h"
#include "DMFRecords.h"
#include "IMFRecords.h"
#include "ITRecords.h"
#include "MODRecords.h"
#include "MT2Records.h"
#include "MTMRecords.h"
#include "S3MRecords.h"
#include "STMRecords.h"
#include "XMRecords.h"
#include "KavoRecordReader.h"
#include "KavoUtils.h"
#include "KavoZIP.h"
#include "UnpackBitLevel.h"
#include "UnpackLZ.h"

namespace FormatChecker {

std::atomic<bool> DoCheckZip{true};
std::atomic<bool> TerminateTracker{false};

namespace {

using namespace std::string_view_literals;

constexpr int32_t MinimalSize = 30;

// The nesting of archives and RIFF files being searched by one outer call.
struct TSearch {
  int32_t Depth = 0;
  int32_t ZIPDepth = 0;  // the archives among them
  int64_t UnpackedBytes = 0;
  // Set by the outermost archive; every archive nested in it draws on it.
  TKavoZIPTrialBudget ZIPBudget;
};

// The longest header a test reads (the AdLib Tracker song, whole): the checker reads this much of
// the file's start once, and every header test reads its bytes through the cursor over it.
constexpr size_t HeadSize = 36000;

// A title field up to its first zero byte; trailing codes below 33 removed.
std::string TrimmedToZero(std::string_view field) { return KavoUtils::TrimRight(field.substr(0, field.find('\0'))); }
// The AdLib titles: characters below 32 dropped, trailing codes below 33 removed.
std::string PrintableTitle(std::string_view field) {
  std::string text;
  for (char c : field)
    if (uint8_t(c) >= 32) text += c;
  return KavoUtils::TrimRight(text);
}
// A title unpacked from a packed header: a length byte, then length characters.
std::string UnpackedTitle(const uint8_t* unpacked, int32_t length) {
  return PrintableTitle(std::string_view(reinterpret_cast<const char*>(unpacked + 1), size_t(std::max(length, 0))));
}

// The character 48 + the low four bits: "0".."9", then ":" .. "?".
char Digit(uint32_t value) { return char(48 + (value & 15)); }
std::string VersionDigits(uint32_t cwt) {
  return std::string(1, Digit(cwt >> 8)) + "." + Digit(cwt >> 4) + Digit(cwt);
}
std::string SchismVersion(uint32_t cwt) {
  const uint32_t days = cwt & 0x0FFF;
  if (days <= 0x50) return VersionDigits(cwt);
  using namespace std::chrono;
  const year_month_day date{sys_days{year{2009} / October / 31} + std::chrono::days{days - 0x50}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()), unsigned(date.day()));
  return text;
}

class TChecker {
public:
  TChecker(TKavoStream& stream, const std::string& fileName, TSearch& search)
      : Stream(stream), Size(stream.Size()), Search(search) {
    if (!fileName.empty()) Extension = KavoUtils::LowerCase(KavoUtils::ExtractFileExt(fileName));
    HeadBytes = ReadUpTo(0, int32_t(HeadSize));
    Head = TKavoRecordReader(HeadBytes);
  }

  void Run();

  TEngineTrackType Type = ettNone;
  std::string TrackerName;
  std::string Title;

private:
  // Reads count bytes at offset; false on a short read.
  bool ReadAt(int64_t offset, int32_t count, std::vector<uint8_t>& bytes) {
    bytes.assign(size_t(std::max(count, 0)), 0);
    if (offset < 0 || offset > Size || Stream.Seek(offset) != offset) return false;
    return count <= 0 || Stream.Read(bytes.data(), count) == count;
  }
  // Whether the file holds a header of count bytes (at most HeadSize), to be read from Head.
  bool Header(size_t count) const { return Head.Size() >= count; }
  // The first count bytes of the file, for the family records' header tests (after Header(count)).
  std::span<const uint8_t> HeadSpan(size_t count) const { return std::span<const uint8_t>(HeadBytes).first(count); }
  // Up to count bytes at offset (fewer at the end of the file).
  std::vector<uint8_t> ReadUpTo(int64_t offset, int32_t count) {
    std::vector<uint8_t> bytes;
    const int64_t available = std::clamp<int64_t>(Size - offset, 0, count);
    if (!ReadAt(offset, int32_t(available), bytes)) bytes.clear();
    return bytes;
  }
  void Found(TEngineTrackType type, std::string tracker, std::string title = {}) {
    Type = type;
    TrackerName = std::move(tracker);
    Title = std::move(title);
  }
  // Runs the whole catalogue on a member or data chunk, one level deeper.
  bool CheckNested(TKavoStream& member, const std::string& fileName) {
    TChecker nested(member, fileName, Search);
    ++Search.Depth;
    nested.Run();
    --Search.Depth;
    Found(nested.Type, nested.TrackerName, nested.Title);
    return Type != ettNone;
  }

  void CheckZIP();
  void CheckRIFFMIDI();
  bool ReadMIDIStream();
  void CheckNative();
  void CheckIT();
  void CheckXM();
  void CheckS3M();
  void CheckSTM();
  void CheckMTM();
  void CheckSimpleTrackers();
  void CheckAdLib();
  void CheckMOD();
  void CheckMOD15();

  bool IsSAT();
  bool IsSA2();
  bool IsDFM();
  bool IsMTK();
  bool IsAMD();
  bool IsMAD();
  bool IsMTR();
  bool IsMKJ();
  bool IsPLX();
  bool IsDMO();
  bool IsHERAD();
  bool IsAdLibIMF();
  bool IsD00();
  bool IsKSM();
  bool IsAdLibTracker();
  bool IsLDS();
  bool IsHSC();
  bool IsPIS();
  bool IsCFF();
  bool IsA2M();

  TKavoStream& Stream;
  int64_t Size;
  TSearch& Search;
  std::string Extension;
  std::vector<uint8_t> HeadBytes;  // the file's first HeadSize bytes, or all of a shorter file
  TKavoRecordReader Head;
};

void TChecker::Run() {
  if (Size <= MinimalSize) return;
  if (DoCheckZip) CheckZIP();
  if (Type == ettNone) CheckRIFFMIDI();
  if (Type == ettNone && ReadMIDIStream()) Type = ettQXT;
  if (Type == ettNone) CheckNative();
  if (Type == ettNone) CheckIT();
  if (Type == ettNone) CheckXM();
  if (Type == ettNone) CheckS3M();
  if (Type == ettNone) CheckSTM();
  if (Type == ettNone) CheckMTM();
  if (Type == ettNone) CheckSimpleTrackers();
  if (Type == ettNone) CheckAdLib();
  if (Type == ettNone) CheckMOD();
  if (Type == ettNone) CheckMOD15();
  if (Type == ettNone) {
    TrackerName.clear();
    Title.clear();
  }
}

// --- Containers -------------------------------------------------------------------------------------

void TChecker::CheckZIP() {
  if (!Header(KavoZIPLocalHeaderSize) || !Head.TextAt(0, "PK\x03\x04"sv)) return;
  if (Search.ZIPDepth >= KavoZIPMaxNesting || Search.Depth >= MaxNesting) return;
  {
    TKavoZIP archive;
    Stream.Seek(0);
    archive.ReadArchive(Stream, "mimetype", true, true);
    TKavoStream member;
    if (archive.GetFile("mimetype", member) && member.GetString() == "audio/qxt") return;
  }
  if (Search.Depth == 0) Search.ZIPBudget = TKavoZIPTrialBudget(Size);
  TKavoZIP directory;
  Stream.Seek(0);
  directory.ReadArchive(Stream, "", false, true);
  for (int32_t i = 0; i < directory.Files.Count() && Type == ettNone && !Search.ZIPBudget.Exhausted(); ++i) {
    const TKavoZIPFile* entry = directory.Files.GetItem(i);
    if (entry == nullptr) continue;
    const int64_t stated = entry->LocalFileHeader.UncompressedSize;
    if (stated > MaxMemberBytes || Search.UnpackedBytes + stated > MaxUnpackedBytes) continue;
    if (!Search.ZIPBudget.Allows(stated)) continue;
    TKavoStream member;
    if (!directory.DecompressFile(Stream, *entry, member) || member.Size() == 0) continue;
    if (!Search.ZIPBudget.Take(member.Size())) break;
    Search.UnpackedBytes += member.Size();
    if (member.Size() > MaxMemberBytes || Search.UnpackedBytes > MaxUnpackedBytes) continue;
    member.SetGrowOnSeek(false);
    ++Search.ZIPDepth;
    CheckNested(member, entry->FileName);
    --Search.ZIPDepth;
  }
}

void TChecker::CheckRIFFMIDI() {
  if (!Header(12) || !Head.TextAt(0, "RIFF") || !Head.TextAt(8, "RMID")) return;
  if (Search.Depth >= MaxNesting) return;
  const int64_t riffSize = Head.U32At(4);
  int64_t position = 12;
  while (position < Size && position < riffSize) {
    std::vector<uint8_t> chunkBytes;
    if (!ReadAt(position, 8, chunkBytes)) return;
    const TKavoRecordReader chunk(chunkBytes);
    const int64_t start = position + 8;
    const int64_t length = chunk.U32At(4);
    if (chunk.TextAt(0, "data")) {
      TKavoStream data;
      Stream.Seek(start);
      data.AppendFrom(Stream, int32_t(std::min<int64_t>(length, Size - start)));
      data.SetGrowOnSeek(false);
      if (CheckNested(data, "")) TrackerName = "RIFF " + TrackerName;
      return;
    }
    // Chunk ends are reckoned in 64 bits and must move forward inside the file.
    const int64_t end = start + length;
    if (end <= position || end > Size) return;
    position = end;
  }
}

// --- Standard MIDI file --------------------------------------------------------------------------------

bool TChecker::ReadMIDIStream() {
  Stream.Seek(0);
  TMIDIFileHeader header;
  if (!ReadMIDIFileHeader(Stream, header)) return false;
  TrackerName = "MIDI " + KavoUtils::IntToStr(header.Format) + " - " +
                KavoUtils::IntToStr(uint16_t(header.Division)) + " PPQN";
  for (uint32_t t = 0; t < header.TrackCount; ++t) {
    std::string tag;
    uint32_t length = 0;
    if (!ReadMIDIChunkHeader(Stream, tag, length)) break;
    if (tag != "MTrk") {
      if (!SkipMIDIChunk(Stream, length)) break;
      continue;
    }
    if (TerminateTracker) break;
    const std::vector<uint8_t> track = ReadMIDIChunkBody(Stream, length);
    TMIDITrackReader reader(track);
    while (!reader.AtEnd() && !TerminateTracker) {
      const TMIDITrackEvent event = reader.Next();
      if (event.Status != 0xFF) continue;
      if (event.Data[0] == MIDIMetaEndOfTrack) break;
      if (event.Data[0] == MIDIMetaTrackName && Title.empty()) {
        size_t length = event.Length;
        if (length > 0 && event.Bytes[length - 1] == 0) --length;
        Title.assign(reinterpret_cast<const char*>(event.Bytes), length);
        break;
      }
    }
  }
  return true;
}

// --- Native format ------------------------------------------------------------------------------------

void TChecker::CheckNative() {
  if (!Header(8) || !(Head.TextAt(0, "QXTM") || Head.TextAt(0, "QXTF"))) return;
  const int64_t total = Head.U32At(4);
  int64_t p = 0;
  int64_t position = 8;
  while (total >= p + 8 && position + 8 <= Size) {
    std::vector<uint8_t> chunkBytes;
    if (!ReadAt(position, 8, chunkBytes)) return;
    const TKavoRecordReader chunk(chunkBytes);
    const int64_t length = chunk.U32At(4);
    const int64_t start = position + 8;
    if (chunk.TextAt(0, "NAME")) {
      const std::vector<uint8_t> body = ReadUpTo(start, int32_t(std::min<int64_t>(length, 256)));
      std::string title;
      if (!body.empty() && body[0] > 0 && size_t(body[0]) < body.size() && int64_t(body[0]) < length)
        title.assign(reinterpret_cast<const char*>(body.data() + 1), body[0]);
      Found(ettQXT, "KavoTracker", title);
      return;
    }
    if (chunk.TextAt(0, "DONE")) {
      Found(ettQXT, "KavoTracker");
      return;
    }
    const int64_t end = start + length;
    if (end <= position || end > Size) return;
    position = end;
    p += length + 8;
  }
}

// --- Tracker formats ----------------------------------------------------------------------------------

void TChecker::CheckIT() {
  if (!Header(ITRecords::TITFileHeader::Size) || !ITRecords::TITFileHeader::Test(HeadBytes)) return;
  const ITRecords::TITFileHeader h = ITRecords::TITFileHeader::Decode(HeadBytes);
  const uint32_t orders = h.OrderCount, instruments = h.InstrumentCount, samples = h.SampleCount,
                 patterns = h.PatternCount;
  const uint32_t cwt = h.CreatedWith, cmwt = h.CompatibleWith, flags = h.Flags, special = h.Special;
  const bool reservedZero = h.Reserved == 0;
  std::string name;
  switch (cwt >> 12) {
    case 0: {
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
      else if (cmwt == 0x0214 && cwt == 0x0214 && Head.TextAt(60, "CHBI"))
        name = "ChibiTracker";
      else if (cmwt == 0x0214 && cwt == 0x0214 && reservedZero && (special & 3) == 0)
        name = "CheeseTracker";
      else {
        name = "Impulse Tracker";
        if (cmwt >= 0x0214) {
          const int64_t table = 192 + int64_t(orders) + int64_t(instruments) * 4;
          const int32_t count = int32_t(std::min<uint32_t>(samples, 256));
          std::vector<uint8_t> offsets;
          if (count > 0 && ReadAt(table, count * 4, offsets)) {
            const TKavoRecordReader offsetTable(offsets);
            for (int32_t i = 0; i < count; ++i) {
              const uint32_t offset = offsetTable.U32At(size_t(i) * 4);
              std::vector<uint8_t> sample;
              if (offset == 0 || !ReadAt(offset, int32_t(ITRecords::TITSampleHeader::Size), sample)) continue;
              if (ITRecords::TITSampleHeader::Test(sample) &&
                  (ITRecords::TITSampleHeader::Decode(sample).Flags & ITRecords::TITSampleHeader::Compressed) != 0) {
                name = "Sample Packed IT";
                break;
              }
            }
          }
        }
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
      name = "OpenMPT " + VersionDigits(cwt) + (Head.TextAt(60, "OMPT") ? "" : " (compat.)") + " (IT)";
      break;
    case 6:
      name = "KavoTracker (IT)";
      break;
    default:
      name = "Unknown tracker (IT)";
      break;
  }
  Found(ettIT, name, KavoUtils::TrimRight(Head.FixedTextAt(4, 26)));
}

void TChecker::CheckXM() {
  if (!Header(int32_t(XMRecords::TXMFileHeader::Size)) || !XMRecords::TXMFileHeader::Test(HeadBytes)) return;
  Found(ettXM, TrimmedToZero(Head.FixedTextAt(38, 20)), TrimmedToZero(Head.FixedTextAt(17, 20)));
}

void TChecker::CheckS3M() {
  if (!Header(int32_t(S3MRecords::TS3MFileHeader::Size)) || !S3MRecords::TS3MFileHeader::Test(HeadBytes)) return;
  const S3MRecords::TS3MFileHeader header = S3MRecords::TS3MFileHeader::Decode(HeadBytes);
  if (header.FileType != 16) return;
  const uint32_t cwt = header.CreatedWith;
  std::string name;
  switch (cwt >> 12) {
    case 1: name = "Scream Tracker " + VersionDigits(cwt); break;
    case 2: name = "Imago Orpheus " + VersionDigits(cwt) + " (S3M)"; break;
    case 3:
      name = cwt <= 0x3214 ? "Impulse Tracker " + VersionDigits(cwt) + " (S3M)"
                           : std::string("Impulse Tracker 2.14p") + Digit(cwt - 0x3214) + " (S3M)";
      break;
    case 4: name = cwt == 0x4100 ? "KavoTracker (S3M)" : "Schism Tracker " + SchismVersion(cwt) + " (S3M)"; break;
    case 5: name = "OpenMPT " + VersionDigits(cwt) + " (S3M)"; break;
    case 6: name = "KavoTracker (S3M)"; break;
    default: name = "Scream Tracker 3.xx"; break;
  }
  Found(ettS3M, name, TrimmedToZero(Head.FixedTextAt(0, 28)));
}

void TChecker::CheckSTM() {
  if (!Header(STMRecords::TSTMFileHeader::Size) || !STMRecords::TSTMFileHeader::Test(HeadSpan(STMRecords::TSTMFileHeader::Size)))
    return;
  const auto header = STMRecords::TSTMFileHeader::Decode(HeadSpan(STMRecords::TSTMFileHeader::Size));
  // Minor number first: the name the load page has always shown for these files.
  Found(ettSTM, "Scream Tracker " + KavoUtils::IntToStr(header.VersionMinor) + "." + KavoUtils::IntToStr(header.VersionMajor),
        KavoUtils::TrimRight(header.Title));
}

void TChecker::CheckMTM() {
  if (!Header(int32_t(MTMRecords::TMTMFileHeader::Size)) || !MTMRecords::TMTMFileHeader::Test(HeadBytes)) return;
  const auto header = MTMRecords::TMTMFileHeader::Decode(HeadBytes);
  Found(ettMTM,
        "MultiTracker Module " + KavoUtils::IntToStr(header.Version >> 4) + "." +
            KavoUtils::IntToStr(header.Version & 15),
        KavoUtils::TrimRight(Head.FixedTextAt(4, 20)));
}

void TChecker::CheckSimpleTrackers() {
  using IMFRecords::TIMFFileHeader;
  if (Header(TIMFFileHeader::Size) && TIMFFileHeader::Test(HeadSpan(TIMFFileHeader::Size)))
    return Found(ettQXT, "Imago Orpheus", KavoUtils::TrimRight(TIMFFileHeader::Decode(HeadSpan(TIMFFileHeader::Size)).Title));
  using DMFRecords::TDMFFileHeader;
  if (Header(TDMFFileHeader::Size) && TDMFFileHeader::Test(HeadSpan(TDMFFileHeader::Size))) {
    const auto header = TDMFFileHeader::Decode(HeadSpan(TDMFFileHeader::Size));
    return Found(ettQXT, header.Tracker == "XTRACKER" ? "X-Tracker" : KavoUtils::TrimRight(header.Tracker),
                 KavoUtils::TrimRight(header.Title));
  }
  using MT2Records::TMT2FileHeader;
  if (Header(TMT2FileHeader::Size) && TMT2FileHeader::Test(HeadSpan(TMT2FileHeader::Size))) {
    const auto header = TMT2FileHeader::Decode(HeadSpan(TMT2FileHeader::Size));
    return Found(ettMT2,
                 "MadTracker " + KavoUtils::IntToStr(header.Version >> 8) + "." + KavoUtils::IntToStr(header.Version & 255),
                 KavoUtils::TrimRight(header.Title));
  }
  if (Header(8) && Head.TextAt(0, "OKTASONG")) return Found(ettOKT, "Oktalyzer");
  using Records669::T669FileHeader;
  if (Header(T669FileHeader::Size) && T669FileHeader::Test(HeadSpan(T669FileHeader::Size))) {
    const auto header = T669FileHeader::Decode(HeadSpan(T669FileHeader::Size));
    if (header.Patterns <= 240)
      return Found(ett669, header.Extended ? "Extended 669 Composer Module" : "669 Composer Module",
                   KavoUtils::TrimRight(header.Message));
  }
}

// --- ProTracker family ----------------------------------------------------------------------------------

void TChecker::CheckMOD() {
  if (!Header(1084)) return;
  std::string tag;
  for (size_t i = 1080; i < 1084 && Head.At(i) != 0; ++i) tag += char(Head.At(i));
  auto digit = [](char c) { return int32_t(uint8_t(c)) - 48; };
  std::string name;
  int32_t n = 0;
  const std::string padded = tag + std::string(4 - tag.size(), '\0');
  if (tag == "M.K.") {
    name = "Amiga-ProTracker", n = 4;
  } else if (tag == "N.T.") {
    name = "Amiga-NoiseTracker", n = 4;
  } else if (tag == "M!K!" || tag == "M&K!") {
    name = "Amiga-ProTracker", n = 4;
  } else if (tag == "CD81") {
    name = "Octalyser", n = 8;
  } else if (tag == "OCTA" || tag == "OKTA") {
    name = "Octalyser", n = 8;
  } else if (tag == "WOW!") {
    name = "Mod's Gave/Grave Composer", n = 8;
  } else if (padded.compare(0, 3, "TDZ") == 0) {
    name = std::string(1, padded[3]) + " Channel Amiga Module", n = digit(padded[3]);
  } else if (padded.compare(0, 3, "FLT") == 0) {
    name = std::string(1, padded[3]) + " Channel StarTrekker", n = digit(padded[3]);
  } else if (padded.compare(0, 3, "EXO") == 0) {
    name = std::string(1, padded[3]) + " Channel Amiga Module", n = digit(padded[3]);
  } else if (padded.compare(1, 3, "CHN") == 0) {
    name = std::string(1, padded[0]) + " Channel Amiga Module", n = digit(padded[0]);
  } else if (padded.compare(2, 2, "CH") == 0) {
    name = padded.substr(0, 2) + " Channel Amiga Module", n = 10 * digit(padded[0]) + digit(padded[1]);
  } else if (padded.compare(2, 2, "CN") == 0) {
    name = padded.substr(0, 2) + " Channel TakeTracker", n = 10 * digit(padded[0]) + digit(padded[1]);
  } else if (padded.compare(0, 2, "EX") == 0) {
    name = padded.substr(2, 2) + " Channel Amiga Module", n = 10 * digit(padded[2]) + digit(padded[3]);
  }
  if (n <= 0) return;
  int64_t sampleBytes = 0;
  for (size_t i = 1; i <= 31; ++i) sampleBytes += 2 * int64_t(Head.U16BEAt(12 + 30 * i));
  const std::span<const uint8_t> head(HeadBytes);
  const int64_t p = MODRecords::OrderPatternCount(head.subspan(952, 128), MODRecords::IsFLT8(head.subspan(1080, 4)));
  const MODRecords::TTaggedLayout layout =
      MODRecords::TaggedLayout(Stream, Size, n, int32_t(p), sampleBytes, tag == "M!K!");
  if (layout.Patterns < 0) return;
  if (layout.Channels != n) name = "Mod's Gave/Grave Composer";
  Found(ettMOD, name, TrimmedToZero(Head.FixedTextAt(0, 20)));
}

void TChecker::CheckMOD15() {
  if (!Header(600)) return;
  const auto header = MODRecords::TMODFileHeader::Decode(std::span<const uint8_t>(HeadBytes).first(600), 15);
  if (MODRecords::FifteenSamplePatternCount(header, Stream, Size) >= 0)
    Found(ettMOD, "15 Instrument Amiga Module", TrimmedToZero(Head.FixedTextAt(0, 20)));
}

// --- AdLib/OPL formats ---------------------------------------------------------------------------------

constexpr int64_t MaxAdLibSize = 0x4000000;

bool TChecker::IsSAT() {
  if (!Header(8) || !Head.TextAt(0, "SAdT")) return false;
  int64_t r, n, extra = 0;
  if (Head.At(4) == 1) {
    r = 11, n = 255;
  } else if (Head.At(4) == 5 || Head.At(4) == 6) {
    r = 15, n = 128, extra = 512;
  } else {
    return false;
  }
  const int64_t headerSize = 31 * r + n + 507 + extra;
  if (Size < headerSize + 2880) return false;
  const int64_t patterns = (Size - headerSize) / 2880;
  return patterns >= 1 && patterns <= 128;
}

bool TChecker::IsSA2() {
  if (!Header(8) || !Head.TextAt(0, "SAdT")) return false;
  const int64_t headerSize = Head.At(4) == 8 ? 2188 : Head.At(4) == 9 ? 2190 : 0;
  return headerSize != 0 && Size >= headerSize + 192 && (Size - headerSize) % 192 == 0;
}

bool TChecker::IsDFM() {
  if (Size < 907 || !Header(905) || !Head.TextAt(0, "DFM") || Head.At(3) != 26 || Head.At(904) > 128) return false;
  Title = PrintableTitle(Head.FixedTextAt(7, std::min<uint8_t>(Head.At(6), 32)));
  return true;
}

bool TChecker::IsMTK() {
  if (Size < 22 || !Header(22) || !Head.TextAt(0, "mpu401tr\x92kk\xEEr@data"sv)) return false;
  const int64_t w = Head.U16At(20);
  if (w < 7237) return false;
  const int64_t patterns = (w - 6085) / 1152;
  if (patterns < 1 || patterns > 128) return false;
  const std::vector<uint8_t> packed = ReadUpTo(22, 512);
  uint8_t title[64];
  const int32_t produced = packed.empty() ? 0 : EngineTrack::RdcUnpack(packed.data(), int32_t(packed.size()), title, 64);
  if (produced > 0) Title = UnpackedTitle(title, std::min<int32_t>(std::min<int32_t>(title[0], 63), produced - 1));
  return true;
}

bool TChecker::IsAMD() {
  if (Size < 1073 || !Header(1072)) return false;
  if (!Head.TextAt(1062, "<o\xEFQU\xEERoR"sv) && !Head.TextAt(1062, "MaDoKaN96"sv)) return false;
  if (Head.At(1071) != 16 && Head.At(1071) != 17) return false;
  size_t length = 0;
  while (length < 24 && Head.At(length) != 0) ++length;
  Title = PrintableTitle(Head.FixedTextAt(0, length));
  return true;
}

bool TChecker::IsMAD() {
  if (Size < 476 || !Header(188) || !Head.TextAt(0, "MAD+"sv)) return false;
  const int64_t a = Head.At(185), b = Head.At(186), c = Head.At(187);
  return a >= 1 && b >= 1 && c >= 1 && 188 + 288 * b + a <= Size;
}

bool TChecker::IsMTR() {
  if (Size < 307 || Size > MaxAdLibSize || !Header(50)) return false;
  size_t at;
  int32_t count;
  if (Head.TextAt(0, "MTRACK NC"sv))
    at = 10, count = 8;
  else if (Head.TextAt(0, "MTRAC "sv))
    at = 26, count = 5;
  else
    return false;
  auto nextHex = [&](int32_t digits) -> int64_t {
    while (at < 50 && Head.At(at) == ' ') ++at;
    int64_t value = 0;
    int32_t read = 0;
    while (at < 50 && read < digits && std::isxdigit(Head.At(at))) {
      const char c = char(Head.At(at));
      value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      ++at, ++read;
    }
    return read == 0 ? -1 : value;
  };
  int64_t last = -1;
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t digits = i == count ? 8 : (count == 8 && i == 7) ? 4 : 2;
    last = nextHex(digits);
    if (last < 0) return false;
  }
  return last == Size - 50;
}

bool TChecker::IsMKJ() {
  if (Size < 12 || Size > MaxAdLibSize || !Header(12) || !Head.TextAt(0, "MKJamz")) return false;
  const float version = Head.F32At(6);
  const int64_t channels = Head.U16At(10);
  if (!(version <= 1.12f) || channels < 1 || channels > 9) return false;
  std::vector<uint8_t> m;
  const int64_t at = 16 * channels + 12;
  if (!ReadAt(at, 2, m)) return false;
  const int64_t notes = TKavoRecordReader(m).U16At(0);
  return notes >= 1 && 32767 / (channels + 1) >= notes && at + 2 + 2 * channels + 2 * (channels + 1) * notes <= Size;
}

bool TChecker::IsPLX() {
  if (Size < 26 || Size > MaxAdLibSize || !Header(25) || !Head.TextAt(0, "PLX\x00"sv)) return false;
  bool any = false;
  for (size_t at = 7; at <= 23; at += 2) {
    if (Head.U16At(at) >= Size) return false;
    any = any || Head.U16At(at) != 0;
  }
  return any;
}

bool TChecker::IsDMO() {
  if (Size < 14 || Size > MaxAdLibSize || !Header(12)) return false;
  uint32_t sum = 0;
  for (size_t i = 0; i < 12; ++i) sum += Head.At(i);
  if (sum == 0) return false;
  uint32_t seed = Head.U32At(0);
  auto bRand = [&](uint64_t range) {
    seed = seed * 134775813u + 1u;
    return uint32_t((uint64_t(seed) * range) >> 32);
  };
  uint32_t s = 0;
  for (uint32_t i = 0; i <= Head.U16At(4); ++i) s += bRand(0xFFFF);
  seed = Head.U32At(6) ^ s;
  return Head.U16At(10) == bRand(0xFFFF);
}

bool TChecker::IsHERAD() {
  static constexpr const char* extensions[] = {".sdb", ".agd", ".sqx", ".hsq", ".ha2"};
  if (std::find(std::begin(extensions), std::end(extensions), Extension) == std::end(extensions)) return false;
  if (Size < 7 || !Header(6)) return false;
  uint32_t sum = 0;
  for (size_t i = 0; i < 6; ++i) sum += Head.At(i);
  if (Head.At(2) == 0 && Head.At(3) + 256 * Head.At(4) == Size && sum % 256 == 171) return true;
  return Head.At(2) <= 2 && Head.At(3) <= 2 && Head.At(4) <= 2 && Head.At(5) >= 1 && Head.At(5) <= 15;
}

bool TChecker::IsPIS() {
  if (Size < 4 || Size > MaxAdLibSize || !Header(3)) return false;
  const int64_t a = Head.At(0), b = Head.At(1), c = Head.At(2);
  if (a < 1 || b < 1 || b > 128 || c < 1 || c > 32) return false;
  // The order list and the pattern lengths follow the three counts, all inside the head.
  if (!Header(size_t(3 + b + c))) return false;
  for (int64_t i = 0; i < b; ++i)
    if (Head.At(size_t(3 + i)) >= 128) return false;
  for (int64_t i = b; i < b + c; ++i)
    if (Head.At(size_t(3 + i)) < 1 || Head.At(size_t(3 + i)) > 31) return false;
  return Size >= 192 * b + (c + b + 9 * a + 3) + 11 * c;
}

bool TChecker::IsCFF() {
  if (Size < 49 || !Header(20) || !Head.TextAt(0, "<CUD-FM-File>\x1A\xDE\xE0"sv)) return false;
  std::vector<uint8_t> module(1576, 0);
  if (Head.At(19) == 1) {
    const std::vector<uint8_t> packed = ReadUpTo(48, 4096);
    if (packed.empty() ||
        EngineTrack::CffUnpack(packed.data(), int32_t(packed.size()), module.data(), 1576) < 1576)
      return false;
  } else if (!ReadAt(32, 1576, module)) {
    return false;
  }
  const TKavoRecordReader in(module);
  if (!in.TextAt(1505, "CUD-FM-File - SEND A POSTCARD -")) return false;
  Title = PrintableTitle(TrimmedToZero(in.FixedTextAt(1556, 20)));
  return true;
}

bool TChecker::IsA2M() {
  if (Size < 85 || !Header(84) || !Head.TextAt(0, "_A2module_") || Head.At(14) < 1 || Head.At(14) > 14) return false;
  if (Head.At(14) >= 9 && Head.At(14) <= 11) {
    const int64_t length = std::min<uint32_t>(Head.U32At(16), 4096);
    std::vector<uint8_t> packed;
    uint8_t title[43];
    if (length >= 1 && ReadAt(84, int32_t(length), packed)) {
      const int32_t produced = EngineTrack::ApackUnpack(packed.data(), int32_t(packed.size()), title, 43);
      if (produced > 0) Title = UnpackedTitle(title, std::min<int32_t>(std::min<int32_t>(title[0], 42), produced - 1));
    }
  }
  return true;
}

bool TChecker::IsAdLibIMF() {
  if (Extension != ".imf" && Extension != ".wlf") return false;
  if (Size < 8 || !Header(2)) return false;
  const int64_t w = Head.U16At(0);
  int64_t start, length;
  if (w != 0) {
    start = 2, length = w;
  } else {
    start = 0, length = Size + ((Size & 2) ? 2 : 0);
  }
  if (length % 4 != 0 || length < 8 || length > 16777216) return false;
  if (Size - start < length && Size + 2 - start != length) return false;
  int64_t sum = 0;
  const std::vector<uint8_t> bytes = ReadUpTo(start, int32_t(length));
  const TKavoRecordReader data(bytes);
  for (size_t at = 0; at + 4 <= data.Size(); at += 4) {
    sum += data.U16At(at + 2);
    if (sum > 0x400000) return false;
  }
  return sum > 0;
}

bool TChecker::IsD00() {
  if (Size < 119 || Size > 16777216 || !Header(122)) return false;
  auto wordAt = [&](int64_t p) -> int64_t { return p >= 0 && p + 1 < 122 ? Head.U16At(size_t(p)) : 0; };
  int64_t base = 0, v = -1;
  if (Head.TextAt(0, "JCH&\x02\x66"sv)) {
    if (Head.At(7) & 0x80) {
      if (Extension != ".d00") return false;
      base = 107;
    } else if (Head.At(6) == 0 && Head.At(10) == 0 && Head.At(9) != 0 && Head.At(7) >= 2 && Head.At(7) <= 4) {
      v = Head.At(7);
    }
  }
  int64_t speed, t, q, i, f;
  if (v == -1) {
    if (base == 0 && Extension != ".d00") return false;
    if (base + 15 > Size) return false;
    const int64_t version = Head.At(size_t(base));
    if (version > 1 || Head.At(size_t(base + 2)) == 0) return false;
    speed = version == 0 ? 70 : Head.At(size_t(base + 1));
    t = wordAt(base + 3), q = wordAt(base + 5), i = wordAt(base + 7), f = wordAt(base + 9);
  } else {
    speed = Head.At(8);
    t = wordAt(107), q = wordAt(109), i = wordAt(111), f = wordAt(113);
  }
  return t > 0 && q > 0 && i > 0 && base + t < Size && base + q < Size && base + i < Size && f <= Size &&
         speed >= 1 && speed <= 1000 && Size - (base + i) >= 16 && Size - (base + q) >= 2;
}

bool TChecker::IsKSM() {
  if (Size < 83 || Size > MaxAdLibSize || !Header(82)) return false;
  const int64_t n = Head.U16At(80);
  if (n < 1 || 82 + 4 * n > Size) return false;
  int32_t sum = 0;
  for (size_t k = 0; k < 16; ++k) {
    if (Head.At(16 + k) < 1 || Head.At(32 + k) > 9 || Head.At(48 + k) > 1 || Head.At(64 + k) > 63) return false;
    sum += Head.At(32 + k);
  }
  return sum > 0;
}

bool TChecker::IsAdLibTracker() {
  if (Size != 36000 || Extension != ".sng" || !Header(36000)) return false;
  for (size_t at = 0; at < 36000; at += 4) {
    if (Head.At(at) != 0) {
      if (std::string_view("CDEFGAB").find(char(Head.At(at))) == std::string_view::npos) return false;
    } else if (Head.At(at + 1) != 0) {
      return false;
    }
  }
  return true;
}

bool TChecker::IsLDS() {
  if (Size < 67 || !Header(17)) return false;
  if (Head.At(0) > 2 || Head.U16At(1) < 4772 || Head.At(3) > 63 || Head.At(4) < 1 || Head.At(4) > 64 ||
      Head.At(14) > 63)
    return false;
  for (size_t i = 5; i <= 13; ++i)
    if (Head.At(i) > 32) return false;
  const int64_t c = Head.U16At(15);
  if (c < 1 || c > 64 || Size < 46 * c + 19) return false;
  std::vector<uint8_t> countBytes;
  if (!ReadAt(46 * c + 17, 2, countBytes)) return false;
  const int64_t r = TKavoRecordReader(countBytes).U16At(0);
  if (r < 1 || r > 256 || Size < 46 * c + 19 + 27 * r + 4) return false;
  const int64_t k = (Size - (46 * c + 19 + 27 * r + 2)) / 2;
  if (k < 1) return false;
  std::vector<uint8_t> entryBytes;
  if (!ReadAt(46 * c + 19, int32_t(27 * r), entryBytes)) return false;
  const TKavoRecordReader entries(entryBytes);
  for (size_t at = 0; at + 3 <= entries.Size(); at += 3) {
    const int64_t value = entries.U16At(at);
    if (value % 2 != 0 || value / 2 >= k) return false;
  }
  return true;
}

bool TChecker::IsHSC() {
  if (Size < 2739) return false;
  const int64_t n = (Size - 1587) / 1152, rest = (Size - 1587) % 1152;
  if (n < 1 || n > 51 || !(rest < 8 || rest > 1136)) return false;
  if (!Header(1587 + 1152)) return false;
  for (size_t at = 1587; at < 1587 + 1152; at += 2)
    if (Head.At(at) > 97 && Head.At(at) != 126 && Head.At(at) != 127 && Head.At(at) != 128) return false;
  return true;
}

void TChecker::CheckAdLib() {
  auto found = [&](const char* name) { Found(ettQXT, name, Title); };
  auto starts = [&](int64_t minimum, std::string_view tag) {
    return Size >= minimum && Header(int32_t(tag.size())) && Head.TextAt(0, tag);
  };
  if (IsSAT()) return found("Surprise! Adlib Tracker");
  if (IsSA2()) return found("Surprise! Adlib Tracker 2");
  if (IsDFM()) return found("Digital-FM");
  if (IsMTK()) return found("MPU-401 Trakker");
  if (IsAMD()) return found("AMusic");
  if (IsMAD()) return found("Mlat Adlib Tracker");
  if (IsMTR()) return found("Master Tracker");
  if (IsMKJ()) return found("MKJamz");
  if (IsPLX()) return found("PALLADIX Sound System");
  if (IsDMO()) return Found(ettS3M, "TwinTeam");
  if (Size >= 8 && Header(8) && Head.TextAt(0, "ofTAZ!") && Head.U16At(6) >= 1 && Head.U16At(6) <= 3200)
    return found("eXtra Simple Music");
  if (Size >= 55 && Header(55) && Head.TextAt(0, "DeFy DTM ") && Head.At(12) == 16 && Head.At(53) != 0 &&
      Head.At(54) >= 8 && Head.At(54) <= 127)
    return found("DeFy Adlib Tracker");
  if (Size >= 26 && Header(26) && Head.TextAt(0, "FMC!") && Head.At(25) >= 1 && Head.At(25) <= 32)
    return found("Faust Music Creator");
  if (starts(13, "ObsM")) return found("SNGPlay");
  if (starts(11, "RAWADATA")) return found("Raw AdLib Capture");
  if (starts(25, "DBRAWOPL")) return found("DOSBox Raw OPL");
  if (Size >= 39 && Header(6) && Head.TextAt(0, "CTMF") && (Head.U16At(4) == 0x0100 || Head.U16At(4) == 0x0101))
    return found("Creative Music File");
  if (Size >= 201 && Header(201) && Head.U16At(0) == 0 && Head.U16At(2) == 4 &&
      std::min<uint16_t>(Head.U16At(44), 60) >= 1 && Head.F32At(197) >= 1.0f && Head.F32At(197) <= 10000.0f)
    return found("AdLib Visual Composer");
  if (IsHERAD()) return found("HERAD System");
  if (Extension == ".jbm" && Size >= 33 && Header(2) && Head.U16At(0) == 2) return found("JBM Adlib Music");
  if (Size >= 221 && Header(5) && Head.TextAt(0, "A.H.\x00"sv)) return found("SoundFX Macs Opera");
  if (Size >= 7 && Size <= 0x100000 && Header(6) && Head.At(2) == 0 && Head.At(3) == 0 &&
      Head.At(4) + 256 * (Head.At(5) & 1) == 256 && Head.At(0) + 256 * Head.At(1) > Size - 4)
    return found("Ultima 6 Music");
  if (Size >= 29 && Header(28)) {
    if (Head.TextAt(0, "ADL") && Head.TextAt(24, "MThd")) return found("LucasArts AdLib MIDI");
    if (Head.At(0) == 0x84 && Head.At(1) == 0 && (Head.At(2) == 0 || Head.At(2) == 0xF0))
      return found("Sierra AdLib MIDI");
    if (Head.TextAt(4, "AD") && Head.U32At(0) == Size) return found("Lucasfilm AdLib MIDI");
  }
  static constexpr const char* xadNames[] = {"XAD Hypnosis", "XAD PSI", "XAD FLASH", "XAD BMF", "XAD RAT", "XAD HYBRID"};
  for (uint16_t kind = 1; kind <= 6; ++kind) {
    if (Size >= 81 && Header(80) && Head.TextAt(0, "XAD!") && Head.U16At(76) == kind) return found(xadNames[kind - 1]);
    if (kind == 4 && Size >= 7 && Header(6) && Head.TextAt(0, "BMF1.") && (Head.At(5) == '1' || Head.At(5) == '2'))
      return found("XAD BMF");
  }
  if (IsPIS()) return found("Beni Tracker");
  if (Size >= 20 && Header(17) && Head.TextAt(0, "RAD by REALiTY!!") &&
      ((Head.At(16) == 0x10 && Size >= 84) || Head.At(16) == 0x21))
    return found(
        ("Reality AdLib Tracker " + KavoUtils::IntToStr(Head.At(16) >> 4) + "." + KavoUtils::IntToStr(Head.At(16) & 15))
            .c_str());
  if (IsCFF()) return found("Boomtracker");
  if (Size >= 63 && Header(62) && Head.TextAt(0, "FMK!") && Head.At(60) == 0xF4 &&
      (Head.At(61) == 1 || Head.At(61) == 2)) {
    size_t length = 0;
    while (length < 28 && Head.At(4 + length) != 0) ++length;
    Title = PrintableTitle(Head.FixedTextAt(4, length));
    return found("FM Kingtracker");
  }
  if (IsA2M()) return found("AdLib Tracker 2");
  if (Size >= 21 && Header(20) && Head.TextAt(0, "_A2tiny_module_") && Head.At(19) == 11)
    return found("AdLib Tracker 2 Tiny");
  if (IsAdLibIMF()) return found("AdLib IMF");
  if (IsD00()) return found("EdLib");
  if (IsKSM()) return found("Ken Silverman Music");
  if (IsAdLibTracker()) return found("AdLib Tracker 1.0");
  if (IsLDS()) return found("LOUDNESS Sound System");
  if (IsHSC()) return found("HSC-Tracker");
  Title.clear();
}

}  // namespace

void CheckModule(TKavoStream& stream, TEngineTrackType& trackType, std::string& trackerName, std::string& title,
                 const std::string& fileName) {
  TSearch search;
  TChecker checker(stream, fileName, search);
  checker.Run();
  trackType = checker.Type;
  trackerName = checker.TrackerName;
  title = checker.Title;
}

}  // namespace FormatChecker
