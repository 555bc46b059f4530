// FormatChecker.CheckModule: the catalogue of content tests, in a fixed order, each reading only the
// header bytes it needs. Archives and RIFF MIDI files are searched by calling the catalogue again
// on their members, within a nesting depth and a budget of unpacked bytes.

#include "Engine/Formats/FormatChecker.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "Engine/Formats/MIDI/EngineMIDIFile.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Formats/669Records.h"
#include "Engine/Formats/AdLib/AdlibRecords.h"
#include "Engine/Formats/DMFRecords.h"
#include "Engine/Formats/IMFRecords.h"
#include "Engine/Formats/ITRecords.h"
#include "Engine/Formats/MODRecords.h"
#include "Engine/Formats/MT2Records.h"
#include "Engine/Formats/MTMRecords.h"
#include "Engine/Samples/RIFFRecords.h"
#include "Engine/Formats/S3MRecords.h"
#include "Engine/Formats/STMRecords.h"
#include "Engine/Formats/XMRecords.h"
#include "KavoUtils/KavoRecordReader.h"
#include "KavoUtils/KavoUtils.h"
#include "KavoUtils/KavoZIP.h"
#include "Engine/Formats/AdLib/UnpackBitLevel.h"
#include "Engine/Formats/AdLib/UnpackLZ.h"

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

// The four characters some trackers leave in the IT header's reserved field.
std::string ReservedTag(const ITRecords::TITFileHeader& header) {
  std::string tag(4, '\0');
  for (size_t i = 0; i < tag.size(); ++i) tag[i] = char(header.Reserved >> (8 * i));
  return tag;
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

  bool IsDFM();
  bool IsMTK();
  bool IsAMD();
  bool IsMKJ();
  bool IsHERAD();
  bool IsAdLibIMF();
  bool IsAdLibTracker();
  bool IsLDS();
  bool IsHSC();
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
  if (!Header(KavoZIPLocalHeaderSize) || TKavoRecordReader(Head).U32() != KavoZIPLocalSignature) return;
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
  using RIFFRecords::TRIFFChunkHeader;
  if (!Header(RIFFRecords::TRIFFFormHeader::Size)) return;
  const auto form = RIFFRecords::TRIFFFormHeader::Decode(HeadBytes);
  if (!form.Chunk.Is("RIFF") || form.Form != "RMID") return;
  if (Search.Depth >= MaxNesting) return;
  const int64_t riffSize = form.Chunk.DataSize;
  int64_t position = 12;
  while (position < Size && position < riffSize) {
    std::vector<uint8_t> chunkBytes;
    if (!ReadAt(position, int32_t(TRIFFChunkHeader::Size), chunkBytes)) return;
    const auto chunk = TRIFFChunkHeader::Decode(chunkBytes);
    const int64_t start = position + int64_t(TRIFFChunkHeader::Size);
    const int64_t length = chunk.DataSize;
    if (chunk.Is("data")) {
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
  // The load takes these for AdLib's FM driver (its events stand at the start of the track).
  if (Extension == ".mdi" || IsAdlibMDI(HeadBytes)) TrackerName = "AdLib MIDI (MDI)";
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
  // The native file and its chunks open as RIFF chunks do: an id and a little-endian size.
  using RIFFRecords::TRIFFChunkHeader;
  if (!Header(TRIFFChunkHeader::Size)) return;
  const auto file = TRIFFChunkHeader::Decode(HeadBytes);
  if (!file.Is("QXTM") && !file.Is("QXTF")) return;
  const int64_t total = file.DataSize;
  int64_t p = 0;
  int64_t position = 8;
  while (total >= p + 8 && position + 8 <= Size) {
    std::vector<uint8_t> chunkBytes;
    if (!ReadAt(position, int32_t(TRIFFChunkHeader::Size), chunkBytes)) return;
    const auto chunk = TRIFFChunkHeader::Decode(chunkBytes);
    const int64_t length = chunk.DataSize;
    const int64_t start = position + int64_t(TRIFFChunkHeader::Size);
    if (chunk.Is("NAME")) {
      const std::vector<uint8_t> body = ReadUpTo(start, int32_t(std::min<int64_t>(length, 256)));
      std::string title;
      if (!body.empty() && body[0] > 0 && size_t(body[0]) < body.size() && int64_t(body[0]) < length)
        title.assign(reinterpret_cast<const char*>(body.data() + 1), body[0]);
      Found(ettQXT, "KavoTracker", title);
      return;
    }
    if (chunk.Is("DONE")) {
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
      else if (cmwt == 0x0214 && cwt == 0x0214 && ReservedTag(h) == "CHBI")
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
      name = "OpenMPT " + VersionDigits(cwt) + (ReservedTag(h) == "OMPT" ? "" : " (compat.)") + " (IT)";
      break;
    case 6:
      name = "KavoTracker (IT)";
      break;
    default:
      name = "Unknown tracker (IT)";
      break;
  }
  Found(ettIT, name, KavoUtils::TrimRight(h.SongName));
}

void TChecker::CheckXM() {
  if (!Header(int32_t(XMRecords::TXMFileHeader::Size)) || !XMRecords::TXMFileHeader::Test(HeadBytes)) return;
  const auto header = XMRecords::TXMFileHeader::Decode(HeadBytes);
  Found(ettXM, TrimmedToZero(header.TrackerName), TrimmedToZero(header.SongName));
}

void TChecker::CheckS3M() {
  if (!Header(int32_t(S3MRecords::TS3MFileHeader::Size)) || !S3MRecords::TS3MFileHeader::Test(HeadBytes)) return;
  const S3MRecords::TS3MFileHeader header = S3MRecords::TS3MFileHeader::Decode(HeadBytes);
  if (header.FileType != S3MRecords::TS3MFileHeader::S3MType) return;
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
  Found(ettS3M, name, TrimmedToZero(header.SongName));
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
        KavoUtils::TrimRight(header.Title));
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
  const std::span<const uint8_t> head(HeadBytes);
  const auto header = MODRecords::TMODFileHeader::Decode(head.first(MODRecords::TMODFileHeader::Size), 31);
  int64_t sampleBytes = 0;
  for (const auto& sample : header.Samples) sampleBytes += 2 * int64_t(sample.LengthWords);
  const int64_t p = MODRecords::OrderPatternCount(head.subspan(952, 128), MODRecords::IsFLT8(head.subspan(1080, 4)));
  const MODRecords::TTaggedLayout layout =
      MODRecords::TaggedLayout(Stream, Size, n, int32_t(p), sampleBytes, tag == "M!K!");
  if (!layout.Readable()) return;
  if (layout.Channels != n) name = "Mod's Gave/Grave Composer";
  Found(ettMOD, name, TrimmedToZero(header.Title));
}

void TChecker::CheckMOD15() {
  if (!Header(600)) return;
  const auto header = MODRecords::TMODFileHeader::Decode(std::span<const uint8_t>(HeadBytes).first(600), 15);
  if (MODRecords::FifteenSamplePatternCount(header, Stream, Size) >= 0)
    Found(ettMOD, "15 Instrument Amiga Module", TrimmedToZero(header.Title));
}

// --- AdLib/OPL formats ---------------------------------------------------------------------------------
// Each format's header test is its reader's own (AdlibRecords); the checker adds the file-name tests
// and reads the titles.

using namespace AdlibRecords;

bool TChecker::IsDFM() {
  if (!TDFMHeader::Test(Head, Size)) return false;
  const TDFMHeader header = TDFMHeader::Decode(Head);
  Title = PrintableTitle(std::string_view(header.Title).substr(0, std::min<size_t>(header.TitleLength, TDFMHeader::TitleWidth)));
  return true;
}

bool TChecker::IsMTK() {
  if (!TMTKHeader::Test(Head, Size)) return false;
  const std::vector<uint8_t> packed = ReadUpTo(TMTKHeader::Size, 512);
  uint8_t title[64];
  const int32_t produced = packed.empty() ? 0 : EngineTrack::RdcUnpack(packed.data(), int32_t(packed.size()), title, 64);
  if (produced > 0) Title = UnpackedTitle(title, std::min<int32_t>(std::min<int32_t>(title[0], 63), produced - 1));
  return true;
}

bool TChecker::IsAMD() {
  if (!TAMDHeader::Test(Head, Size)) return false;
  Title = PrintableTitle(TrimmedToZero(TAMDHeader::Decode(Head).Title));
  return true;
}

bool TChecker::IsMKJ() {
  if (!TMKJHeader::Test(Head, Size)) return false;
  const int64_t channels = TMKJHeader::Decode(Head).Channels;
  std::vector<uint8_t> m;
  const int64_t at = 16 * channels + int64_t(TMKJHeader::Size);
  if (!ReadAt(at, 2, m)) return false;
  const int64_t notes = TKavoRecordReader(m).U16();
  return notes >= 1 && 32767 / (channels + 1) >= notes && at + 2 + 2 * channels + 2 * (channels + 1) * notes <= Size;
}

bool TChecker::IsHERAD() {
  static constexpr const char* extensions[] = {".sdb", ".agd", ".sqx", ".hsq", ".ha2"};
  if (std::find(std::begin(extensions), std::end(extensions), Extension) == std::end(extensions)) return false;
  return THERADHeader::Test(Head, Size);
}

bool TChecker::IsCFF() {
  if (!TCFFHeader::Test(Head, Size)) return false;
  std::vector<uint8_t> module(TCFFHeader::ModuleSize, 0);
  if (TCFFHeader::Decode(Head).Packed) {
    const std::vector<uint8_t> packed = ReadUpTo(TCFFHeader::PackedAt, 4096);
    if (packed.empty() ||
        EngineTrack::CffUnpack(packed.data(), int32_t(packed.size()), module.data(), int32_t(module.size())) <
            int32_t(module.size()))
      return false;
  } else if (!ReadAt(TCFFHeader::PlainAt, int32_t(module.size()), module)) {
    return false;
  }
  const TKavoRecordReader in(module);
  if (!TCFFHeader::TestModule(in)) return false;
  Title = PrintableTitle(TrimmedToZero(TCFFHeader::ModuleTitle(in)));
  return true;
}

bool TChecker::IsA2M() {
  if (!TA2MHeader::Test(Head, Size)) return false;
  const TA2MHeader header = TA2MHeader::Decode(Head);
  if (header.TitlePacked()) {
    const int64_t length = std::min<uint32_t>(header.SongLength, 4096);
    std::vector<uint8_t> packed;
    uint8_t title[43];
    if (length >= 1 && ReadAt(TA2MHeader::Size, int32_t(length), packed)) {
      const int32_t produced = EngineTrack::ApackUnpack(packed.data(), int32_t(packed.size()), title, 43);
      if (produced > 0) Title = UnpackedTitle(title, std::min<int32_t>(std::min<int32_t>(title[0], 42), produced - 1));
    }
  }
  return true;
}

bool TChecker::IsAdLibIMF() {
  if (Extension != ".imf" && Extension != ".wlf") return false;
  if (Size < 8 || !Header(2)) return false;
  const TIMFHeader header = TIMFHeader::Decode(Head);
  const int64_t start = header.DataStart(), length = header.DataLength(Size);
  if (length % 4 != 0 || length < 8 || length > 16777216) return false;
  if (Size - start < length && Size + 2 - start != length) return false;
  int64_t sum = 0;
  const std::vector<uint8_t> bytes = ReadUpTo(start, int32_t(length));
  TKavoRecordReader data(bytes);
  // Each write: register, value and a delay word; the delays must add up to something.
  while (data.CanRead(4)) {
    data.Skip(2);
    sum += data.U16();
    if (sum > 0x400000) return false;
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
  if (Size < 67 || !Header(TLDSHeader::Size) || !TLDSHeader::TestFields(Head, Size)) return false;
  const TLDSHeader header = TLDSHeader::Decode(Head);
  for (const uint8_t delay : header.Delays)
    if (delay > 32) return false;
  const int64_t c = header.Instruments;
  if (c < 1 || c > 64 || Size < 46 * c + 19) return false;
  std::vector<uint8_t> countBytes;
  if (!ReadAt(46 * c + 17, 2, countBytes)) return false;
  const int64_t r = TKavoRecordReader(countBytes).U16();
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
  if (TSATHeader::TestSAT(Head, Size)) return found("Surprise! Adlib Tracker");
  if (TSATHeader::TestSA2(Head, Size)) return found("Surprise! Adlib Tracker 2");
  if (IsDFM()) return found("Digital-FM");
  if (IsMTK()) return found("MPU-401 Trakker");
  if (IsAMD()) return found("AMusic");
  if (TMADHeader::Test(Head, Size)) return found("Mlat Adlib Tracker");
  if (TMTRHeader::Test(Head, Size)) return found("Master Tracker");
  if (IsMKJ()) return found("MKJamz");
  if (TPLXHeader::Test(Head, Size)) return found("PALLADIX Sound System");
  if (TDMOHeader::Test(Head, Size)) return Found(ettS3M, "TwinTeam");
  if (TXSMHeader::Test(Head, Size)) return found("eXtra Simple Music");
  if (TDTMHeader::Test(Head, Size)) return found("DeFy Adlib Tracker");
  if (TFMCHeader::Test(Head, Size)) return found("Faust Music Creator");
  if (SNGTag.Test(Head, Size)) return found("SNGPlay");
  if (RAWTag.Test(Head, Size)) return found("Raw AdLib Capture");
  if (DROTag.Test(Head, Size)) return found("DOSBox Raw OPL");
  if (TCMFHeader::Test(Head, Size)) return found("Creative Music File");
  if (TROLHeader::Test(Head, Size)) return found("AdLib Visual Composer");
  if (IsHERAD()) return found("HERAD System");
  if (Extension == ".jbm" && Size >= 33 && Header(2) && TJBMHeader::Decode(Head).Version == 2)
    return found("JBM Adlib Music");
  if (MacsOperaTag.Test(Head, Size)) return found("SoundFX Macs Opera");
  if (Size >= 7 && TU6MHeader::Test(Head, Size)) return found("Ultima 6 Music");
  if (Size >= int64_t(TAdlibMIDIHeader::Size) + 1 && Header(TAdlibMIDIHeader::Size)) {
    if (TAdlibMIDIHeader::IsLucasArts(Head) && Head.TextAt(TAdlibMIDIHeader::LucasArtsMIDIAt, "MThd"))
      return found("LucasArts AdLib MIDI");
    if (TAdlibMIDIHeader::IsSierra(Head)) {
      const uint8_t kind = TAdlibMIDIHeader::Decode(Head).SierraKind;
      if (kind == 0 || kind == 0xF0) return found("Sierra AdLib MIDI");
    }
    if (TAdlibMIDIHeader::IsLucasfilm(Head, Size)) return found("Lucasfilm AdLib MIDI");
  }
  static constexpr const char* xadNames[] = {"XAD Hypnosis", "XAD PSI", "XAD FLASH", "XAD BMF", "XAD RAT", "XAD HYBRID"};
  for (uint16_t kind = 1; kind <= 6; ++kind) {
    if (TXADHeader::Test(Head, kind)) return found(xadNames[kind - 1]);
    if (kind == 4 && TBMFHeader::Test(Head, Size)) return found("XAD BMF");
  }
  if (TPISHeader::Test(Head, Size)) return found("Beni Tracker");
  if (TRADHeader::Test(Head, Size)) {
    const uint8_t version = TRADHeader::Decode(Head).Version;
    return found(("Reality AdLib Tracker " + KavoUtils::IntToStr(version >> 4) + "." + KavoUtils::IntToStr(version & 15))
                     .c_str());
  }
  if (IsCFF()) return found("Boomtracker");
  if (TFMKHeader::Test(Head, Size)) {
    Title = PrintableTitle(TrimmedToZero(Head.FixedTextAt(TFMKHeader::TitleAt, TFMKHeader::TitleWidth)));
    return found("FM Kingtracker");
  }
  if (IsA2M()) return found("AdLib Tracker 2");
  if (TA2THeader::Test(Head, Size)) return found("AdLib Tracker 2 Tiny");
  if (IsAdLibIMF()) return found("AdLib IMF");
  if (TD00Header::Test(Head, Size, Extension == ".d00")) return found("EdLib");
  if (TKSMHeader::Test(Head, Size)) return found("Ken Silverman Music");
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
