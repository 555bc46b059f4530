// FormatChecker.CheckModule: the catalogue of content tests, in a fixed order, each reading only the
// header bytes it needs. The containers come first: archives and RIFF MIDI files are searched by
// calling the catalogue again on their members, within a nesting depth and a budget of unpacked
// bytes; MIDI files and native songs are read here too. Then every other format's test is tried,
// in the order the format table (FormatTable.cpp) gives them.

#include "Engine/Formats/FormatChecker.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Formats/FormatTable.h"
#include "Engine/Formats/MIDI/EngineMIDIFile.h"
#include "Engine/Formats/Native/EngineQXTChunks.h"
#include "Engine/Formats/Native/EngineQXTMChunks.h"
#include "Engine/Samples/RIFFRecords.h"
#include "KavoUtils/KavoRecordReader.h"
#include "KavoUtils/KavoUtils.h"
#include "KavoUtils/KavoZIP.h"

namespace FormatChecker {

std::atomic<bool> DoCheckZip{true};
std::atomic<bool> TerminateTracker{false};

namespace {

constexpr int32_t MinimalSize = 30;

// The nesting of archives and RIFF files being searched by one outer call.
struct TSearch {
  int32_t Depth = 0;
  int32_t ZIPDepth = 0;  // the archives among them
  int64_t UnpackedBytes = 0;
  // Set by the outermost archive; every archive nested in it draws on it.
  TKavoZIPTrialBudget ZIPBudget;
};

class TChecker {
public:
  TChecker(TKavoStream& stream, const std::string& fileName, TSearch& search)
      : Stream(stream), Size(stream.Size()), Search(search), FileName(fileName) {
    if (!fileName.empty()) Extension = KavoUtils::LowerCase(KavoUtils::ExtractFileExt(fileName));
    // The checker reads the file's start once; every header test reads its bytes through the
    // cursor over it.
    HeadBytes = ReadUpTo(0, int32_t(FormatProbeStartSize));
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
  // Whether the file holds a header of count bytes (at most FormatProbeStartSize), to be read from Head.
  bool Header(size_t count) const { return Head.Size() >= count; }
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
  void CheckRows();

  TKavoStream& Stream;
  int64_t Size;
  TSearch& Search;
  std::string FileName;
  std::string Extension;
  std::vector<uint8_t> HeadBytes;  // the file's first FormatProbeStartSize bytes, or all of a shorter file
  TKavoRecordReader Head;
};

void TChecker::Run() {
  if (Size <= MinimalSize) return;
  if (DoCheckZip) CheckZIP();
  if (Type == ettNone) CheckRIFFMIDI();
  if (Type == ettNone && ReadMIDIStream()) Type = ettQXT;
  if (Type == ettNone) CheckNative();
  if (Type == ettNone) CheckRows();
  if (Type == ettNone) {
    TrackerName.clear();
    Title.clear();
  }
}

// --- Containers -------------------------------------------------------------------------------------

void TChecker::CheckZIP() {
  if (Search.ZIPDepth >= KavoZIPMaxNesting || Search.Depth >= MaxNesting) return;
  if (KavoZIPArchiveStart(Stream) < 0) return;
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
  // In the order the loader tries them: it names the song a load would make.
  for (const TKavoZIPFile* entry : directory.TrialOrder(Search.Depth == 0 ? FileName : std::string())) {
    if (Type != ettNone || Search.ZIPBudget.Exhausted()) break;
    if (entry->SizesDisagree) continue;
    const int64_t stated = entry->StatedSize();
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
  if (!form.Chunk.Is("RIFF") || form.Form != RIFFRecords::TRIFFFormHeader::MIDIForm) return;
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
  if (ReaderNamesExtension(&TEngineTrack::LadeAdlibMDI, Extension) || IsAdlibMDI(HeadBytes))
    TrackerName = "AdLib MIDI (MDI)";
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
  const auto tagged = [&](const EngineQXT::TTag& tag) { return file.Is(std::string_view(tag.data(), tag.size())); };
  if (!tagged(EngineQXTM::SongSignature) && !tagged(EngineQXT::SongSignature)) return;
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

// --- The formats' rows ---------------------------------------------------------------------------

void TChecker::CheckRows() {
  const TFormatProbe probe{HeadBytes, Head, Size, Extension, Stream};
  for (const TFormatRow* row : FormatDetectorRows()) {
    TFormatReport report{row->Type, row->TrackerName != nullptr ? row->TrackerName : "", {}};
    if (row->Detect(probe, report)) return Found(report.Type, std::move(report.TrackerName), std::move(report.Title));
  }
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
