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
#include <vector>

#include "EngineMIDIFile.h"
#include "ITRecords.h"
#include "MODRecords.h"
#include "MTMRecords.h"
#include "S3MRecords.h"
#include "XMRecords.h"
#include "KavoUtils.h"
#include "KavoZIP.h"
#include "UnpackBitLevel.h"
#include "UnpackLZ.h"

namespace FormatChecker {

// With this off, an archive is not opened and its bytes go straight to the remaining tests.
std::atomic<bool> DoCheckZip{true};
// Checked while the tracks of a MIDI file are walked. Setting it cuts the search for a title
// short, but the file is still reported as MIDI. It is atomic, so another thread may set it.
std::atomic<bool> TerminateTracker{false};

namespace {

// A stream of this size or less is not tested at all, and the same holds for archive members.
constexpr int32_t MinimalSize = 30;

// The nesting of archives and RIFF files being searched by one outer call.
struct TSearch {
  // Depth counts every level that CheckNested enters, while ZIPDepth is raised by CheckZIP alone;
  // each has its own limit.
  int32_t Depth = 0;
  int32_t ZIPDepth = 0;  // the archives among them
  // A running total over all members unpacked so far. It is not lowered when a member is done
  // with, so many small members reach the limit just as a few large ones do.
  int64_t UnpackedBytes = 0;
  // Set by the outermost archive; every archive nested in it draws on it.
  TKavoZIPTrialBudget ZIPBudget;
};

using TBytes = std::vector<uint8_t>;

// This and the other readers return 0 when the field does not fit into the buffer, so a caller
// that must tell a missing field from a zero has to check the length itself.
uint16_t Le16(const TBytes& b, size_t at) { return at + 1 < b.size() ? uint16_t(b[at] | b[at + 1] << 8) : 0; }
uint32_t Le32(const TBytes& b, size_t at) {
  // The bytes are widened to uint32_t before shifting, since a byte of 128 or more shifted by 24
  // would not fit a signed int.
  return at + 3 < b.size() ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
                                 uint32_t(b[at + 3]) << 24
                           : 0;
}
uint16_t Be16(const TBytes& b, size_t at) { return at + 1 < b.size() ? uint16_t(b[at] << 8 | b[at + 1]) : 0; }
float LeFloat(const TBytes& b, size_t at) {
  const uint32_t bits = Le32(b, at);
  float value;
  // The bits are copied with memcpy because reading an integer through a float pointer would break
  // the aliasing rules. Any bit pattern can arrive here, NaN included, so callers write their
  // range tests to fail on it.
  std::memcpy(&value, &bits, 4);
  return value;
}
bool Has(const TBytes& b, size_t at, std::string_view text) {
  return at + text.size() <= b.size() && std::memcmp(b.data() + at, text.data(), text.size()) == 0;
}
// For signatures with a zero byte or other codes that are awkward in text: a view made from a
// plain string literal would end at the first zero.
bool HasBytes(const TBytes& b, size_t at, std::initializer_list<uint8_t> bytes) {
  if (at + bytes.size() > b.size()) return false;
  return std::equal(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
}

// A text field up to its first zero byte, or whole; trailing codes below 33 removed.
std::string TextToZero(const TBytes& b, size_t at, size_t length) {
  std::string text;
  for (size_t i = at; i < at + length && i < b.size() && b[i] != 0; ++i) text += char(b[i]);
  return KavoUtils::TrimRight(text);
}
// For fixed-width fields: a zero byte inside the field does not end the text, and only the tail is
// trimmed.
std::string TextWhole(const TBytes& b, size_t at, size_t length) {
  std::string text;
  for (size_t i = at; i < at + length && i < b.size(); ++i) text += char(b[i]);
  return KavoUtils::TrimRight(text);
}
// The AdLib titles: characters below 32 dropped, trailing codes below 33 removed.
std::string PrintableTitle(const uint8_t* bytes, size_t length) {
  std::string text;
  for (size_t i = 0; i < length; ++i)
    if (bytes[i] >= 32) text += char(bytes[i]);
  return KavoUtils::TrimRight(text);
}

// The character 48 + the low four bits: "0".."9", then ":" .. "?".
char Digit(uint32_t value) { return char(48 + (value & 15)); }
// Digit masks with 15, so the top four bits, which name the program, drop out: both 0x0214 and
// 0x5214 read "2.14".
std::string VersionDigits(uint32_t cwt) {
  return std::string(1, Digit(cwt >> 8)) + "." + Digit(cwt >> 4) + Digit(cwt);
}
std::string SchismVersion(uint32_t cwt) {
  // The low twelve bits are a plain version up to 0x50 and a day count from there on. 0x1050 reads
  // "0.50", and 0x1051 is one day after 31 October 2009, so "2009-11-01".
  const uint32_t days = cwt & 0x0FFF;
  if (days <= 0x50) return VersionDigits(cwt);
  using namespace std::chrono;
  const year_month_day date{sys_days{year{2009} / October / 31} + std::chrono::days{days - 0x50}};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(date.year()), unsigned(date.month()), unsigned(date.day()));
  return text;
}

// Tests one stream once and leaves the outcome in Type, TrackerName and Title, where ettNone means
// not recognised. Nested streams get a checker of their own but share the same TSearch, which is
// what makes the limits hold over the whole nest.
class TChecker {
public:
  TChecker(TKavoStream& stream, const std::string& fileName, TSearch& search)
      : Stream(stream), Size(stream.Size()), Search(search) {
    // Kept in lower case with its dot, as the tests compare it with strings such as ".d00".
    // Without a file name it stays empty, so tests that need an extension fail.
    if (!fileName.empty()) Extension = KavoUtils::LowerCase(KavoUtils::ExtractFileExt(fileName));
  }

  void Run();

  TEngineTrackType Type = ettNone;
  std::string TrackerName;
  std::string Title;

private:
  // Reads count bytes at offset; false on a short read.
  bool ReadAt(int64_t offset, int32_t count, TBytes& bytes) {
    // The buffer has the full requested size and is zero-filled even when the read fails, so the
    // return value is the only sign of missing data. Each read seeks from the start, so tests need
    // not care where the previous one left the stream.
    bytes.assign(size_t(std::max(count, 0)), 0);
    if (offset < 0 || offset > Size || Stream.Seek(offset) != offset) return false;
    return count <= 0 || Stream.Read(bytes.data(), count) == count;
  }
  bool Header(int32_t count, TBytes& bytes) { return ReadAt(0, count, bytes); }
  // Up to count bytes at offset (fewer at the end of the file).
  TBytes ReadUpTo(int64_t offset, int32_t count) {
    TBytes bytes;
    // An offset past the end gives 0 available bytes, ReadAt then refuses the offset, and the
    // caller gets an empty buffer.
    const int64_t available = std::clamp<int64_t>(Size - offset, 0, count);
    if (!ReadAt(offset, int32_t(available), bytes)) bytes.clear();
    return bytes;
  }
  // Replaces all three results together, so a format without a title also wipes any title left by
  // an earlier test.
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
    // The nested result is copied even when nothing was found, so Type stays ettNone and the
    // caller can go on to its next member.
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
};

void TChecker::Run() {
  if (Size <= MinimalSize) return;
  // Each step runs only while nothing has been found, so the order decides between formats that
  // could both match. Containers come first, and the 15 instrument module, which has no tag to
  // check, comes last.
  if (DoCheckZip) CheckZIP();
  if (Type == ettNone) CheckRIFFMIDI();
  // ReadMIDIStream fills in the name and title itself, so only the type is left to set.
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
    // A test that did not lead to a type may still have left text behind; an unknown file must
    // report empty strings.
    TrackerName.clear();
    Title.clear();
  }
}

// --- Containers -------------------------------------------------------------------------------------

void TChecker::CheckZIP() {
  TBytes h;
  // The local header signature has to be at the very start, so an archive with other data in front
  // of it is not searched.
  if (!Header(KavoZIPLocalHeaderSize, h) || !HasBytes(h, 0, {'P', 'K', 3, 4})) return;
  if (Search.ZIPDepth >= KavoZIPMaxNesting || Search.Depth >= MaxNesting) return;
  {
    TKavoZIP archive;
    Stream.Seek(0);
    archive.ReadArchive(Stream, "mimetype", true, true);
    TKavoStream member;
    // An archive whose mimetype member reads "audio/qxt" is a song in its own right, not a
    // collection, so its members are not searched one by one.
    if (archive.GetFile("mimetype", member) && member.GetString() == "audio/qxt") return;
  }
  // Set at the outermost level only and scaled to the size of that file. Renewing it in a nested
  // archive would let each level spend a full budget again.
  if (Search.Depth == 0) Search.ZIPBudget = TKavoZIPTrialBudget(Size);
  TKavoZIP directory;
  // The mimetype lookup has moved the stream, so it is rewound before the archive is read a second
  // time.
  Stream.Seek(0);
  directory.ReadArchive(Stream, "", false, true);
  for (int32_t i = 0; i < directory.Files.Count() && Type == ettNone && !Search.ZIPBudget.Exhausted(); ++i) {
    const TKavoZIPFile* entry = directory.Files.GetItem(i);
    if (entry == nullptr) continue;
    const int64_t stated = entry->LocalFileHeader.UncompressedSize;
    // The size stated in the header lets an oversized member be skipped before any work is spent
    // on it. The loop goes on, since a later and smaller member may still fit.
    if (stated > MaxMemberBytes || Search.UnpackedBytes + stated > MaxUnpackedBytes) continue;
    if (!Search.ZIPBudget.Allows(stated)) continue;
    TKavoStream member;
    if (!directory.DecompressFile(Stream, *entry, member) || member.Size() == 0) continue;
    // The stated size may differ from what was really unpacked, so the limits are applied again to
    // the real one. Once the trial budget refuses, the search of this archive ends.
    if (!Search.ZIPBudget.Take(member.Size())) break;
    Search.UnpackedBytes += member.Size();
    if (member.Size() > MaxMemberBytes || Search.UnpackedBytes > MaxUnpackedBytes) continue;
    member.SetGrowOnSeek(false);
    // CheckNested raises Depth itself; ZIPDepth is raised here so that it counts archives only.
    // Both must be lowered again before the next member is tried.
    ++Search.ZIPDepth;
    CheckNested(member, entry->FileName);
    --Search.ZIPDepth;
  }
}

void TChecker::CheckRIFFMIDI() {
  TBytes h;
  if (!Header(12, h) || !Has(h, 0, "RIFF") || !Has(h, 8, "RMID")) return;
  if (Search.Depth >= MaxNesting) return;
  // The size field limits the walk together with the real file size, so a wrong value in either
  // direction cannot lead past the end.
  const int64_t riffSize = Le32(h, 4);
  int64_t position = 12;
  while (position < Size && position < riffSize) {
    TBytes chunk;
    if (!ReadAt(position, 8, chunk)) return;
    const int64_t start = position + 8;
    const int64_t length = Le32(chunk, 4);
    if (Has(chunk, 0, "data")) {
      TKavoStream data;
      Stream.Seek(start);
      // A chunk length larger than the rest of the file is cut to what is there, so a truncated
      // file can still be recognised.
      data.AppendFrom(Stream, int32_t(std::min<int64_t>(length, Size - start)));
      data.SetGrowOnSeek(false);
      // The data chunk goes through the whole catalogue without a file name. A match gets the
      // prefix, as in "RIFF MIDI 1 - 480 PPQN", and the first data chunk decides, whether it
      // matches or not.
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
  // Format 1 with a division of 480 reads "MIDI 1 - 480 PPQN". From here on the function returns
  // true: a damaged track ends the search for a title but does not undo the recognition.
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
      // Track names are meta events, marked by status 0xFF with their kind in Data[0]; all other
      // events are passed over.
      if (event.Status != 0xFF) continue;
      if (event.Data[0] == MIDIMetaEndOfTrack) break;
      // The first name that is not empty wins. A track with an empty name leaves Title empty, so a
      // later track can still supply one.
      if (event.Data[0] == MIDIMetaTrackName && Title.empty()) {
        size_t length = event.Length;
        // One closing zero is not part of the text and is dropped before the copy.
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
  TBytes h;
  if (!Header(8, h) || !(Has(h, 0, "QXTM") || Has(h, 0, "QXTF"))) return;
  const int64_t total = Le32(h, 4);
  int64_t p = 0;
  int64_t position = 8;
  // p counts the bytes used by chunks and position is the place in the file, so position stays p +
  // 8 throughout. The walk ends when either the stated total or the file has no room for another
  // chunk header.
  while (total >= p + 8 && position + 8 <= Size) {
    TBytes chunk;
    if (!ReadAt(position, 8, chunk)) return;
    const int64_t length = Le32(chunk, 4);
    const int64_t start = position + 8;
    if (Has(chunk, 0, "NAME")) {
      // The title is stored behind a length byte, so 256 bytes hold the longest one possible: 1 +
      // 255.
      const TBytes body = ReadUpTo(start, int32_t(std::min<int64_t>(length, 256)));
      std::string title;
      // The length byte must fit both the bytes read and the chunk. If it does not, the song is
      // still recognised, only without a title.
      if (!body.empty() && body[0] > 0 && size_t(body[0]) < body.size() && int64_t(body[0]) < length)
        title.assign(reinterpret_cast<const char*>(body.data() + 1), body[0]);
      Found(ettQXT, "KavoTracker", title);
      return;
    }
    // The closing chunk came before any name, which is enough to recognise the format. A file that
    // runs out of chunks without NAME or DONE is not accepted.
    if (Has(chunk, 0, "DONE")) {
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
  TBytes bytes;
  if (!Header(int32_t(ITRecords::TITFileHeader::Size), bytes) || !ITRecords::TITFileHeader::Test(bytes)) return;
  const ITRecords::TITFileHeader h = ITRecords::TITFileHeader::Decode(bytes);
  const uint32_t orders = h.OrderCount, instruments = h.InstrumentCount, samples = h.SampleCount,
                 patterns = h.PatternCount;
  const uint32_t cwt = h.CreatedWith, cmwt = h.CompatibleWith, flags = h.Flags, special = h.Special;
  const bool reservedZero = h.Reserved == 0;
  std::string name;
  // The top four bits of the created-with field name the program family. Several programs share
  // family 0, so they are told apart by their habits in other header fields.
  switch (cwt >> 12) {
    case 0: {
      // The order runs from narrow to wide: this long test has to precede the shorter one below
      // with the same 0x0214 and 0x0200 pair, which would otherwise take these files.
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
      else if (cmwt == 0x0214 && cwt == 0x0214 && Has(bytes, 60, "CHBI"))
        name = "ChibiTracker";
      else if (cmwt == 0x0214 && cwt == 0x0214 && reservedZero && (special & 3) == 0)
        name = "CheeseTracker";
      else {
        name = "Impulse Tracker";
        if (cmwt >= 0x0214) {
          // The sample offset table follows the 192 byte header, one byte per order and four bytes
          // per instrument offset: 20 orders and 5 instruments put it at 232.
          const int64_t table = 192 + int64_t(orders) + int64_t(instruments) * 4;
          const int32_t count = int32_t(std::min<uint32_t>(samples, 256));
          TBytes offsets;
          // Failing to read the table, or single samples from it, only means that no compression
          // is seen; the file keeps its plain name. One compressed sample is enough to change it.
          if (count > 0 && ReadAt(table, count * 4, offsets)) {
            for (int32_t i = 0; i < count; ++i) {
              const uint32_t offset = Le32(offsets, size_t(i) * 4);
              TBytes sample;
              if (offset == 0 || !ReadAt(offset, int32_t(ITRecords::TITSampleHeader::Size), sample)) continue;
              if (ITRecords::TITSampleHeader::Test(sample) &&
                  (ITRecords::TITSampleHeader::Decode(sample).Flags & ITRecords::TITSampleHeader::Compressed) != 0) {
                name = "Sample Packed IT";
                break;
              }
            }
          }
        }
        // Compatibility 0x0215 gives "2.15"; otherwise a created-with value above 0x0214 is a
        // patch level, so 0x0217 gives "2.14p3".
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
      // The tag at offset 60 separates files saved in the program's own way from those saved for
      // compatibility.
      name = "OpenMPT " + VersionDigits(cwt) + (Has(bytes, 60, "OMPT") ? "" : " (compat.)") + " (IT)";
      break;
    case 6:
      name = "KavoTracker (IT)";
      break;
    default:
      name = "Unknown tracker (IT)";
      break;
  }
  Found(ettIT, name, TextWhole(bytes, 4, 26));
}

void TChecker::CheckXM() {
  TBytes h;
  if (!Header(int32_t(XMRecords::TXMFileHeader::Size), h) || !XMRecords::TXMFileHeader::Test(h)) return;
  // The header carries the tracker's name as text, at offset 38, so no version decoding is needed.
  // The title at 17 likewise ends at its first zero byte.
  Found(ettXM, TextToZero(h, 38, 20), TextToZero(h, 17, 20));
}

void TChecker::CheckS3M() {
  TBytes h;
  if (!Header(int32_t(S3MRecords::TS3MFileHeader::Size), h) || !S3MRecords::TS3MFileHeader::Test(h)) return;
  const S3MRecords::TS3MFileHeader header = S3MRecords::TS3MFileHeader::Decode(h);
  if (header.FileType != 16) return;
  const uint32_t cwt = header.CreatedWith;
  std::string name;
  // As in CheckIT, the top four bits pick the program and the rest is its version: 0x1320 gives
  // "Scream Tracker 3.20".
  switch (cwt >> 12) {
    case 1: name = "Scream Tracker " + VersionDigits(cwt); break;
    case 2: name = "Imago Orpheus " + VersionDigits(cwt) + " (S3M)"; break;
    case 3:
      // Values above 0x3214 are patch levels of 2.14, so 0x3216 gives "2.14p2".
      name = cwt <= 0x3214 ? "Impulse Tracker " + VersionDigits(cwt) + " (S3M)"
                           : std::string("Impulse Tracker 2.14p") + Digit(cwt - 0x3214) + " (S3M)";
      break;
    // The exact value 0x4100 is taken out of the Schism Tracker range first, since the family
    // digit alone could not tell the two apart.
    case 4: name = cwt == 0x4100 ? "KavoTracker (S3M)" : "Schism Tracker " + SchismVersion(cwt) + " (S3M)"; break;
    case 5: name = "OpenMPT " + VersionDigits(cwt) + " (S3M)"; break;
    case 6: name = "KavoTracker (S3M)"; break;
    default: name = "Scream Tracker 3.xx"; break;
  }
  Found(ettS3M, name, TextToZero(h, 0, 28));
}

void TChecker::CheckSTM() {
  TBytes h;
  if (!Header(1168, h)) return;
  std::string tag(reinterpret_cast<const char*>(h.data() + 20), 8);
  // The tag is compared in upper case, so files that differ only in its letter case are accepted.
  // The two fixed bytes behind it guard against a chance match.
  tag = KavoUtils::UpperCase(tag);
  if ((tag != "!SCREAM!" && tag != "BMOD2STM") || h[29] != 2 || h[28] != 26) return;
  Found(ettSTM, "Scream Tracker " + KavoUtils::IntToStr(h[31]) + "." + KavoUtils::IntToStr(h[30]), TextWhole(h, 0, 20));
}

void TChecker::CheckMTM() {
  TBytes h;
  if (!Header(int32_t(MTMRecords::TMTMFileHeader::Size), h) || !MTMRecords::TMTMFileHeader::Test(h)) return;
  const auto header = MTMRecords::TMTMFileHeader::Decode(h);
  // The version byte holds two digits, so 0x10 gives "1.0".
  Found(ettMTM, "MultiTracker Module " + KavoUtils::IntToStr(header.Version >> 4) + "." + KavoUtils::IntToStr(header.Version & 15),
        TextWhole(h, 4, 20));
}

void TChecker::CheckSimpleTrackers() {
  TBytes h;
  // Each test asks for the whole length it needs, so a file that is too short fails on the read
  // before any field is looked at.
  if (Header(832, h) && Has(h, 60, "IM10")) return Found(ettQXT, "Imago Orpheus", TextWhole(h, 0, 32));
  if (Header(66, h) && Has(h, 0, "DDMF") && h[4] >= 1 && h[4] <= 15) {
    const std::string tracker(reinterpret_cast<const char*>(h.data() + 5), 8);
    return Found(ettQXT, tracker == "XTRACKER" ? "X-Tracker" : TextWhole(h, 5, 8), TextWhole(h, 13, 30));
  }
  if (Header(382, h) && Has(h, 0, "MT20")) {
    const uint16_t version = Le16(h, 8);
    return Found(ettMT2, "MadTracker " + KavoUtils::IntToStr(version >> 8) + "." + KavoUtils::IntToStr(version & 255),
                 TextWhole(h, 42, 64));
  }
  if (Header(8, h) && Has(h, 0, "OKTASONG")) return Found(ettOKT, "Oktalyzer");
  // Two letters are a weak signature, so the test also needs 497 bytes of file and a limit on byte
  // 111.
  if (Header(497, h) && (Has(h, 0, "if") || Has(h, 0, "JN")) && h[111] <= 240)
    return Found(ett669, Has(h, 0, "if") ? "669 Composer Module" : "Extended 669 Composer Module", TextWhole(h, 2, 108));
}

// --- ProTracker family ----------------------------------------------------------------------------------

void TChecker::CheckMOD() {
  TBytes h;
  if (!Header(1084, h)) return;
  std::string tag;
  for (size_t i = 1080; i < 1084 && h[i] != 0; ++i) tag += char(h[i]);
  // Characters that are not digits give odd or negative numbers here, a zero byte -48. They are
  // not filtered on the spot; the checks on n and the pattern count further down have to reject
  // them.
  auto digit = [](char c) { return int32_t(uint8_t(c)) - 48; };
  std::string name;
  int32_t n = 0;
  // Padded to four characters because the comparisons start at positions up to 2 and padded[3] is
  // read; on a shorter tag, compare would throw.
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
    // Both digits count, so "16CH" gives 10 * 1 + 6 = 16 channels.
    name = padded.substr(0, 2) + " Channel Amiga Module", n = 10 * digit(padded[0]) + digit(padded[1]);
  } else if (padded.compare(2, 2, "CN") == 0) {
    name = padded.substr(0, 2) + " Channel TakeTracker", n = 10 * digit(padded[0]) + digit(padded[1]);
  } else if (padded.compare(0, 2, "EX") == 0) {
    name = padded.substr(2, 2) + " Channel Amiga Module", n = 10 * digit(padded[2]) + digit(padded[3]);
  }
  if (n <= 0) return;
  int64_t sampleBytes = 0;
  // The 31 sample headers are 30 bytes long with the length word at 42, 72 and so on, hence 12 +
  // 30 * i with i from 1. Lengths count 16-bit words, so they are doubled.
  for (size_t i = 1; i <= 31; ++i) sampleBytes += 2 * int64_t(Be16(h, 12 + 30 * i));
  const int64_t p =
      MODRecords::OrderPatternCount({h.data() + 952, 128}, MODRecords::IsFLT8({h.data() + 1080, 4}));
  // Some eight channel files carry a four channel tag. Eight channels make 2048 bytes per pattern,
  // so with 10 patterns and 50000 sample bytes a file of exactly 71564 bytes is taken as eight
  // channels.
  if (n == 4 && 1084 + p * 2048 + sampleBytes == Size) {
    name = "Mod's Gave/Grave Composer";
    n = 8;
  }
  // The tag alone is not enough: a negative result means that the file size does not suit the
  // channels, patterns and samples worked out above.
  if (MODRecords::TaggedPatternCount(Size, n, int32_t(p), sampleBytes, tag == "M!K!") < 0) return;
  Found(ettMOD, name, TextToZero(h, 0, 20));
}

void TChecker::CheckMOD15() {
  TBytes h;
  // 600 bytes cover the title, 15 sample headers, two single bytes and the 128 orders. With no tag
  // present, the decision rests on FifteenSamplePatternCount alone.
  if (!Header(600, h)) return;
  const auto header = MODRecords::TMODFileHeader::Decode(h, 15);
  if (MODRecords::FifteenSamplePatternCount(header, Stream, Size) >= 0)
    Found(ettMOD, "15 Instrument Amiga Module", TextToZero(h, 0, 20));
}

// --- AdLib/OPL formats ---------------------------------------------------------------------------------

constexpr int64_t MaxAdLibSize = 0x4000000;

bool TChecker::IsSAT() {
  TBytes h;
  if (!Header(8, h) || !Has(h, 0, "SAdT")) return false;
  int64_t r, n, extra = 0;
  if (h[4] == 1) {
    r = 11, n = 255;
  } else if (h[4] == 5 || h[4] == 6) {
    r = 15, n = 128, extra = 512;
  } else {
    return false;
  }
  // Version 1 gives a header of 1103 bytes, versions 5 and 6 give 1612. What follows must hold 1
  // to 128 whole patterns of 2880 bytes; a remainder is tolerated.
  const int64_t headerSize = 31 * r + n + 507 + extra;
  if (Size < headerSize + 2880) return false;
  const int64_t patterns = (Size - headerSize) / 2880;
  return patterns >= 1 && patterns <= 128;
}

bool TChecker::IsSA2() {
  TBytes h;
  if (!Header(8, h) || !Has(h, 0, "SAdT")) return false;
  // Shares its tag with IsSAT, but the version byte must be 8 or 9, so the two tests cannot accept
  // the same file. Here the rest must divide into blocks of 192 bytes exactly.
  const int64_t headerSize = h[4] == 8 ? 2188 : h[4] == 9 ? 2190 : 0;
  return headerSize != 0 && Size >= headerSize + 192 && (Size - headerSize) % 192 == 0;
}

bool TChecker::IsDFM() {
  TBytes h;
  if (Size < 907 || !Header(905, h) || !Has(h, 0, "DFM") || h[3] != 26 || h[904] > 128) return false;
  // The title has its length in byte 6, which is held to 32 so that a wrong length cannot pull in
  // other header bytes.
  Title = PrintableTitle(h.data() + 7, std::min<uint8_t>(h[6], 32));
  return true;
}

bool TChecker::IsMTK() {
  TBytes h;
  if (Size < 22 || !Header(22, h) ||
      !HasBytes(h, 0, {0x6D, 0x70, 0x75, 0x34, 0x30, 0x31, 0x74, 0x72, 0x92, 0x6B, 0x6B, 0xEE, 0x72, 0x40, 0x64, 0x61,
                       0x74, 0x61}))
    return false;
  const int64_t w = Le16(h, 20);
  // 7237 is 6085 + 1152, the smallest unpacked size that contains one pattern.
  if (w < 7237) return false;
  const int64_t patterns = (w - 6085) / 1152;
  if (patterns < 1 || patterns > 128) return false;
  // Only the title near the start is wanted, so a small part is unpacked into 64 bytes. If that
  // fails, the file is still accepted without a title.
  const TBytes packed = ReadUpTo(22, 512);
  uint8_t title[64];
  const int32_t produced = packed.empty() ? 0 : EngineTrack::RdcUnpack(packed.data(), int32_t(packed.size()), title, 64);
  // The stated title length is held to the 63 characters that fit behind the length byte and to
  // what was really unpacked, so no unset byte of the buffer is read.
  if (produced > 0) Title = PrintableTitle(title + 1, std::min<int32_t>(std::min<int32_t>(title[0], 63), produced - 1));
  return true;
}

bool TChecker::IsAMD() {
  TBytes h;
  if (Size < 1073 || !Header(1072, h)) return false;
  if (!HasBytes(h, 1062, {0x3C, 0x6F, 0xEF, 0x51, 0x55, 0xEE, 0x52, 0x6F, 0x52}) &&
      !HasBytes(h, 1062, {0x4D, 0x61, 0x44, 0x6F, 0x4B, 0x61, 0x4E, 0x39, 0x36}))
    return false;
  if (h[1071] != 16 && h[1071] != 17) return false;
  size_t length = 0;
  while (length < 24 && h[length] != 0) ++length;
  Title = PrintableTitle(h.data(), length);
  return true;
}

bool TChecker::IsMAD() {
  TBytes h;
  if (Size < 476 || !Header(188, h) || !HasBytes(h, 0, {0x4D, 0x41, 0x44, 0x2B})) return false;
  const int64_t a = h[185], b = h[186], c = h[187];
  // The counts must fit into the file: with a = 10 and b = 2 it needs at least 188 + 576 + 10 =
  // 774 bytes.
  return a >= 1 && b >= 1 && c >= 1 && 188 + 288 * b + a <= Size;
}

bool TChecker::IsMTR() {
  TBytes h;
  if (Size < 307 || Size > MaxAdLibSize || !Header(50, h)) return false;
  size_t at;
  int32_t count;
  // The header is text, with the numbers starting at offset 10 in one variant and 26 in the other.
  // The longer signature is tried before the shorter one.
  if (HasBytes(h, 0, {0x4D, 0x54, 0x52, 0x41, 0x43, 0x4B, 0x20, 0x4E, 0x43}))
    at = 10, count = 8;
  else if (HasBytes(h, 0, {0x4D, 0x54, 0x52, 0x41, 0x43, 0x20}))
    at = 26, count = 5;
  else
    return false;
  // Reads the next hexadecimal field of at most the given width and moves on behind it. Stopping
  // at the width separates fields that are not divided by a space; -1 means that no digit was
  // found.
  auto nextHex = [&](int32_t digits) -> int64_t {
    while (at < 50 && h[at] == ' ') ++at;
    int64_t value = 0;
    int32_t read = 0;
    while (at < 50 && read < digits && std::isxdigit(h[at])) {
      const char c = char(h[at]);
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
  // The last field states the size of the data, so it must match the file without its 50 byte
  // header.
  return last == Size - 50;
}

bool TChecker::IsMKJ() {
  TBytes h;
  if (Size < 12 || Size > MaxAdLibSize || !Header(12, h) || !Has(h, 0, "MKJamz")) return false;
  const float version = LeFloat(h, 6);
  const int64_t channels = Le16(h, 10);
  // The comparison is negated so that NaN is refused as well.
  if (!(version <= 1.12f) || channels < 1 || channels > 9) return false;
  TBytes m;
  const int64_t at = 16 * channels + 12;
  if (!ReadAt(at, 2, m)) return false;
  const int64_t notes = Le16(m, 0);
  // The first condition keeps (channels + 1) * notes within 32767; the second demands that the
  // note table, which starts after 16 bytes per channel, fits into the file.
  return notes >= 1 && 32767 / (channels + 1) >= notes && at + 2 + 2 * channels + 2 * (channels + 1) * notes <= Size;
}

bool TChecker::IsPLX() {
  TBytes h;
  if (Size < 26 || Size > MaxAdLibSize || !Header(25, h) || !HasBytes(h, 0, {'P', 'L', 'X', 0})) return false;
  bool any = false;
  // Nine words at offsets 7 to 23 must all lie below the file size, and at least one must be set,
  // since a row of zeros would pass the first condition.
  for (size_t at = 7; at <= 23; at += 2) {
    if (Le16(h, at) >= Size) return false;
    any = any || Le16(h, at) != 0;
  }
  return any;
}

// The header checks itself with a pseudo-random generator: the first four bytes seed it, the word
// at 4 sets how many numbers are summed, and the sum changes the second seed, whose first number
// must equal the word at 10.
bool TChecker::IsDMO() {
  TBytes h;
  if (Size < 14 || Size > MaxAdLibSize || !Header(12, h)) return false;
  uint32_t sum = 0;
  for (uint8_t b : h) sum += b;
  if (sum == 0) return false;
  uint32_t seed = Le32(h, 0);
  auto bRand = [&](uint64_t range) {
    // The multiplication wraps at 32 bits by design, and the upper half of the 64-bit product
    // scales the result to 0 up to range - 1. Any change here alters the whole sequence.
    seed = seed * 134775813u + 1u;
    return uint32_t((uint64_t(seed) * range) >> 32);
  };
  uint32_t s = 0;
  for (uint32_t i = 0; i <= Le16(h, 4); ++i) s += bRand(0xFFFF);
  seed = Le32(h, 6) ^ s;
  return Le16(h, 10) == bRand(0xFFFF);
}

bool TChecker::IsHERAD() {
  static constexpr const char* extensions[] = {".sdb", ".agd", ".sqx", ".hsq", ".ha2"};
  // The byte tests below are loose enough to match unrelated files, so one of these extensions is
  // required first.
  if (std::find(std::begin(extensions), std::end(extensions), Extension) == std::end(extensions)) return false;
  TBytes b;
  if (Size < 7 || !Header(6, b)) return false;
  uint32_t sum = 0;
  for (uint8_t v : b) sum += v;
  // One form states the file size in bytes 3 and 4 and has header bytes that sum to 171 modulo
  // 256; the other is known only by small values in bytes 2 to 5.
  if (b[2] == 0 && b[3] + 256 * b[4] == Size && sum % 256 == 171) return true;
  return b[2] <= 2 && b[3] <= 2 && b[4] <= 2 && b[5] >= 1 && b[5] <= 15;
}

bool TChecker::IsPIS() {
  TBytes h;
  if (Size < 4 || Size > MaxAdLibSize || !Header(3, h)) return false;
  const int64_t a = h[0], b = h[1], c = h[2];
  if (a < 1 || b < 1 || b > 128 || c < 1 || c > 32) return false;
  TBytes rest;
  // With no signature, the test leans on ranges: b numbers below 128 follow the three counts, then
  // c numbers from 1 to 31.
  if (!ReadAt(3, int32_t(b + c), rest)) return false;
  for (int64_t i = 0; i < b; ++i)
    if (rest[size_t(i)] >= 128) return false;
  for (int64_t i = b; i < b + c; ++i)
    if (rest[size_t(i)] < 1 || rest[size_t(i)] > 31) return false;
  // With a = 10, b = 20 and c = 5 the file needs at least 3840 + 118 + 55 = 4013 bytes.
  return Size >= 192 * b + (c + b + 9 * a + 3) + 11 * c;
}

bool TChecker::IsCFF() {
  TBytes h;
  if (Size < 49 || !Header(20, h) ||
      !HasBytes(h, 0, {0x3C, 0x43, 0x55, 0x44, 0x2D, 0x46, 0x4D, 0x2D, 0x46, 0x69, 0x6C, 0x65, 0x3E, 0x1A, 0xDE, 0xE0}))
    return false;
  TBytes module(1576, 0);
  // Byte 19 tells whether the module is packed from offset 48 or stored plainly from 32. All 1576
  // bytes are needed either way, as the second signature and the title lie at its end.
  if (h[19] == 1) {
    const TBytes packed = ReadUpTo(48, 4096);
    if (packed.empty() ||
        EngineTrack::CffUnpack(packed.data(), int32_t(packed.size()), module.data(), 1576) < 1576)
      return false;
  } else if (!ReadAt(32, 1576, module)) {
    return false;
  }
  if (!Has(module, 1505, "CUD-FM-File - SEND A POSTCARD -")) return false;
  size_t length = 0;
  while (length < 20 && module[1556 + length] != 0) ++length;
  Title = PrintableTitle(module.data() + 1556, length);
  return true;
}

bool TChecker::IsA2M() {
  TBytes h;
  if (Size < 85 || !Header(84, h) || !Has(h, 0, "_A2module_") || h[14] < 1 || h[14] > 14) return false;
  // The title is unpacked only for versions 9 to 11; the other accepted versions are reported
  // without one. The buffer holds a length byte and 42 characters.
  if (h[14] >= 9 && h[14] <= 11) {
    const int64_t length = std::min<uint32_t>(Le32(h, 16), 4096);
    TBytes packed;
    uint8_t title[43];
    if (length >= 1 && ReadAt(84, int32_t(length), packed)) {
      const int32_t produced = EngineTrack::ApackUnpack(packed.data(), int32_t(packed.size()), title, 43);
      if (produced > 0)
        Title = PrintableTitle(title + 1, std::min<int32_t>(std::min<int32_t>(title[0], 42), produced - 1));
    }
  }
  return true;
}

bool TChecker::IsAdLibIMF() {
  if (Extension != ".imf" && Extension != ".wlf") return false;
  TBytes h;
  if (Size < 8 || !Header(2, h)) return false;
  const int64_t w = Le16(h, 0);
  int64_t start, length;
  // A first word other than zero is the length of the data behind it. With zero the data starts at
  // once and its length is the file size, raised by 2 where needed: 1002 becomes 1004.
  if (w != 0) {
    start = 2, length = w;
  } else {
    start = 0, length = Size + ((Size & 2) ? 2 : 0);
  }
  if (length % 4 != 0 || length < 8 || length > 16777216) return false;
  // Data that is exactly 2 bytes short is still accepted; any other shortage is not.
  if (Size - start < length && Size + 2 - start != length) return false;
  int64_t sum = 0;
  const TBytes data = ReadUpTo(start, int32_t(length));
  for (size_t at = 0; at + 4 <= data.size(); at += 4) {
    // Each record of four bytes ends in a delay word. The total must be above zero and at most
    // 0x400000, which turns away most data that is not music.
    sum += Le16(data, at + 2);
    if (sum > 0x400000) return false;
  }
  return sum > 0;
}

bool TChecker::IsD00() {
  TBytes b;
  if (Size < 119 || Size > 16777216 || !Header(122, b)) return false;
  // Words outside the 122 bytes read count as 0, and zero offsets are refused at the end for all
  // but the last word.
  auto wordAt = [&](int64_t p) -> int64_t { return p >= 0 && p + 1 < 122 ? Le16(b, size_t(p)) : 0; };
  int64_t base = 0, v = -1;
  if (HasBytes(b, 0, {0x4A, 0x43, 0x48, 0x26, 0x02, 0x66})) {
    // v stays -1 for the older layout, which starts at 107 behind this signature or at 0 without
    // one and needs the extension in both cases. With v from 2 to 4 the table words are at fixed
    // places.
    if (b[7] & 0x80) {
      if (Extension != ".d00") return false;
      base = 107;
    } else if (b[6] == 0 && b[10] == 0 && b[9] != 0 && b[7] >= 2 && b[7] <= 4) {
      v = b[7];
    }
  }
  int64_t speed, t, q, i, f;
  if (v == -1) {
    if (base == 0 && Extension != ".d00") return false;
    if (base + 15 > Size) return false;
    const int64_t version = b[size_t(base)];
    if (version > 1 || b[size_t(base + 2)] == 0) return false;
    // Version 0 has no speed field and counts as 70, so it passes the range check below.
    speed = version == 0 ? 70 : b[size_t(base + 1)];
    t = wordAt(base + 3), q = wordAt(base + 5), i = wordAt(base + 7), f = wordAt(base + 9);
  } else {
    speed = b[8];
    t = wordAt(107), q = wordAt(109), i = wordAt(111), f = wordAt(113);
  }
  // The offsets are relative to base, so base is added before they are compared with the file
  // size.
  return t > 0 && q > 0 && i > 0 && base + t < Size && base + q < Size && base + i < Size && f <= Size &&
         speed >= 1 && speed <= 1000 && Size - (base + i) >= 16 && Size - (base + q) >= 2;
}

bool TChecker::IsKSM() {
  TBytes h;
  if (Size < 83 || Size > MaxAdLibSize || !Header(82, h)) return false;
  const int64_t n = Le16(h, 80);
  if (n < 1 || 82 + 4 * n > Size) return false;
  int32_t sum = 0;
  for (size_t k = 0; k < 16; ++k) {
    // The header holds four columns of 16 bytes, each with its own range. The column at 32 must
    // also have a sum above zero, so that an empty header does not pass.
    if (h[16 + k] < 1 || h[32 + k] > 9 || h[48 + k] > 1 || h[64 + k] > 63) return false;
    sum += h[32 + k];
  }
  return sum > 0;
}

bool TChecker::IsAdLibTracker() {
  TBytes data;
  // This format has no signature: the exact size, the extension and the content of every cell
  // stand in for it.
  if (Size != 36000 || Extension != ".sng" || !Header(36000, data)) return false;
  for (size_t at = 0; at < 36000; at += 4) {
    if (data[at] != 0) {
      // A cell of four bytes starts with a note letter, or with zero, in which case the second
      // byte must be zero too.
      if (std::string_view("CDEFGAB").find(char(data[at])) == std::string_view::npos) return false;
    } else if (data[at + 1] != 0) {
      return false;
    }
  }
  return true;
}

bool TChecker::IsLDS() {
  TBytes h;
  if (Size < 67 || !Header(17, h)) return false;
  if (h[0] > 2 || Le16(h, 1) < 4772 || h[3] > 63 || h[4] < 1 || h[4] > 64 || h[14] > 63) return false;
  for (size_t i = 5; i <= 13; ++i)
    if (h[i] > 32) return false;
  // c records of 46 bytes follow the 17 byte header, then a count r and r entries of 27 bytes.
  // With c = 10 the count is at 477 and the entries start at 479.
  const int64_t c = Le16(h, 15);
  if (c < 1 || c > 64 || Size < 46 * c + 19) return false;
  TBytes countBytes;
  if (!ReadAt(46 * c + 17, 2, countBytes)) return false;
  const int64_t r = Le16(countBytes, 0);
  if (r < 1 || r > 256 || Size < 46 * c + 19 + 27 * r + 4) return false;
  // The number of 16-bit words left behind the entries. Each entry holds nine groups of a word and
  // a byte, and each such word is an even byte offset that must point into this area.
  const int64_t k = (Size - (46 * c + 19 + 27 * r + 2)) / 2;
  if (k < 1) return false;
  TBytes entries;
  if (!ReadAt(46 * c + 19, int32_t(27 * r), entries)) return false;
  for (size_t at = 0; at + 3 <= entries.size(); at += 3) {
    const int64_t value = Le16(entries, at);
    if (value % 2 != 0 || value / 2 >= k) return false;
  }
  return true;
}

bool TChecker::IsHSC() {
  if (Size < 2739) return false;
  const int64_t n = (Size - 1587) / 1152, rest = (Size - 1587) % 1152;
  // The size need not fit whole patterns exactly: fewer than 8 bytes too many or up to 15 too few
  // are accepted.
  if (n < 1 || n > 51 || !(rest < 8 || rest > 1136)) return false;
  TBytes pattern;
  if (!ReadAt(1587, 1152, pattern)) return false;
  // Only the first byte of each pair in the first pattern is checked, against 0 to 97 and the
  // three codes 126 to 128.
  for (size_t at = 0; at < 1152; at += 2)
    if (pattern[at] > 97 && pattern[at] != 126 && pattern[at] != 127 && pattern[at] != 128) return false;
  return true;
}

void TChecker::CheckAdLib() {
  TBytes h;
  // Title is a member that the tests fill in before they return true, so it is passed on here;
  // most formats leave it empty.
  auto found = [&](const char* name) { Found(ettQXT, name, Title); };
  auto starts = [&](int64_t minimum, std::string_view tag) {
    return Size >= minimum && Header(int32_t(tag.size()), h) && Has(h, 0, tag);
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
  // The one format in this list that is reported as S3M rather than ettQXT, and without a title.
  if (IsDMO()) return Found(ettS3M, "TwinTeam");
  if (Size >= 8 && Header(8, h) && Has(h, 0, "ofTAZ!") && Le16(h, 6) >= 1 && Le16(h, 6) <= 3200)
    return found("eXtra Simple Music");
  if (Size >= 55 && Header(55, h) && Has(h, 0, "DeFy DTM ") && h[12] == 16 && h[53] != 0 && h[54] >= 8 && h[54] <= 127)
    return found("DeFy Adlib Tracker");
  if (Size >= 26 && Header(26, h) && Has(h, 0, "FMC!") && h[25] >= 1 && h[25] <= 32) return found("Faust Music Creator");
  if (starts(13, "ObsM")) return found("SNGPlay");
  if (starts(11, "RAWADATA")) return found("Raw AdLib Capture");
  if (starts(25, "DBRAWOPL")) return found("DOSBox Raw OPL");
  if (Size >= 39 && Header(6, h) && Has(h, 0, "CTMF") && (Le16(h, 4) == 0x0100 || Le16(h, 4) == 0x0101))
    return found("Creative Music File");
  if (Size >= 201 && Header(201, h) && Le16(h, 0) == 0 && Le16(h, 2) == 4 && std::min<uint16_t>(Le16(h, 44), 60) >= 1 &&
      LeFloat(h, 197) >= 1.0f && LeFloat(h, 197) <= 10000.0f)
    return found("AdLib Visual Composer");
  if (IsHERAD()) return found("HERAD System");
  if (Extension == ".jbm" && Size >= 33 && Header(2, h) && Le16(h, 0) == 2) return found("JBM Adlib Music");
  if (Size >= 221 && Header(5, h) && HasBytes(h, 0, {0x41, 0x2E, 0x48, 0x2E, 0x00})) return found("SoundFX Macs Opera");
  // Here the size unpacked, in the first two bytes, must be larger than the packed data behind the
  // four byte header.
  if (Size >= 7 && Size <= 0x100000 && Header(6, h) && h[2] == 0 && h[3] == 0 && h[4] + 256 * (h[5] & 1) == 256 &&
      h[0] + 256 * h[1] > Size - 4)
    return found("Ultima 6 Music");
  if (Size >= 29 && Header(28, h)) {
    if (Has(h, 0, "ADL") && Has(h, 24, "MThd")) return found("LucasArts AdLib MIDI");
    if (h[0] == 0x84 && h[1] == 0 && (h[2] == 0 || h[2] == 0xF0)) return found("Sierra AdLib MIDI");
    if (Has(h, 4, "AD") && Le32(h, 0) == Size) return found("Lucasfilm AdLib MIDI");
  }
  static constexpr const char* xadNames[] = {"XAD Hypnosis", "XAD PSI", "XAD FLASH", "XAD BMF", "XAD RAT", "XAD HYBRID"};
  for (uint16_t kind = 1; kind <= 6; ++kind) {
    // Byte pair 76 numbers the kind, and the names are listed in that order from 1. Files with the
    // bare "BMF1." signature have no such wrapper and are tested in the round of kind 4.
    if (Size >= 81 && Header(80, h) && Has(h, 0, "XAD!") && Le16(h, 76) == kind) return found(xadNames[kind - 1]);
    if (kind == 4 && Size >= 7 && Header(6, h) && Has(h, 0, "BMF1.") && (h[5] == '1' || h[5] == '2'))
      return found("XAD BMF");
  }
  if (IsPIS()) return found("Beni Tracker");
  if (Size >= 20 && Header(17, h) && Has(h, 0, "RAD by REALiTY!!") &&
      ((h[16] == 0x10 && Size >= 84) || h[16] == 0x21))
    return found(("Reality AdLib Tracker " + KavoUtils::IntToStr(h[16] >> 4) + "." + KavoUtils::IntToStr(h[16] & 15)).c_str());
  if (IsCFF()) return found("Boomtracker");
  if (Size >= 63 && Header(62, h) && Has(h, 0, "FMK!") && h[60] == 0xF4 && (h[61] == 1 || h[61] == 2)) {
    size_t length = 0;
    while (length < 28 && h[4 + length] != 0) ++length;
    Title = PrintableTitle(h.data() + 4, length);
    return found("FM Kingtracker");
  }
  if (IsA2M()) return found("AdLib Tracker 2");
  if (Size >= 21 && Header(20, h) && Has(h, 0, "_A2tiny_module_") && h[19] == 11) return found("AdLib Tracker 2 Tiny");
  // The tests from here on have little or no signature to go by, so they run after those that do
  // and cannot take their files.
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
  // A new search for each outer call, so nesting depth and unpacked bytes start at zero and are
  // not shared between calls.
  TSearch search;
  TChecker checker(stream, fileName, search);
  checker.Run();
  // The three results are overwritten in all cases; an unknown file gives ettNone and empty
  // strings. The stream is left wherever the last test stopped, so a caller has to seek before
  // loading.
  trackType = checker.Type;
  trackerName = checker.TrackerName;
  title = checker.Title;
}

}  // namespace FormatChecker
