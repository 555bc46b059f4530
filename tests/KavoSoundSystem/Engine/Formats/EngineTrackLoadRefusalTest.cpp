// Every reader of the dispatcher tests a file before it touches the song: a file that is not its
// own leaves the song that was loaded before as it was, except in the readers whose first step
// empties the song whatever the file (the native readers and the MOD, S3M, XM, MTM, STM, 669, OKT,
// DMF and IMF readers): those leave it empty. The files offered carry other formats' signatures and
// little else, or no signature at all.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Playback/EngineTrack.h"
#include "Engine/Samples/EngineSample.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackLoadRefusalTestUnit {

using namespace kavotest;

namespace {

using TBytes = std::vector<uint8_t>;

// What a reader could change of a loaded song, in a form two songs can be compared by.
struct TSongPrint {
  std::string Name, Author, Message;
  int32_t TrackType = 0, PatternCount = 0, InstrumentCount = 0, SampleCount = 0;
  int32_t Speed = 0, BPM = 0;
  std::array<uint16_t, PatternOrderEntries> Orders{};
  std::string Cells, InstrumentNames, SampleNames;
  bool operator==(const TSongPrint&) const = default;
};

TSongPrint PrintOf(const TEngineTrack& song) {
  TSongPrint print{song.Name, song.Author, song.Message, int32_t(song.TrackType), song.PatternCount,
                   song.InstrumentCount, song.SampleCount, song.InitialSpeed, song.InitialBPM,
                   song.PatternOrder.Entries, {}, {}, {}};
  for (const auto& pattern : song.Patterns)
    if (pattern && pattern->Cells() != nullptr)
      print.Cells.append(reinterpret_cast<const char*>(pattern->Cells()), size_t(pattern->CellBlockSize));
  for (const auto& instrument : song.Instruments)
    if (instrument) print.InstrumentNames += instrument->Name + "|";
  for (const auto& sample : song.Samples)
    if (sample) print.SampleNames += sample->Name + "|";
  return print;
}

// The first field in which two prints differ, for the failure message.
std::string Difference(const TSongPrint& a, const TSongPrint& b) {
  if (a.Name != b.Name) return "name";
  if (a.Author != b.Author) return "author";
  if (a.Message != b.Message) return "message";
  if (a.TrackType != b.TrackType) return "song type";
  if (a.PatternCount != b.PatternCount || a.Cells != b.Cells) return "patterns";
  if (a.InstrumentCount != b.InstrumentCount || a.InstrumentNames != b.InstrumentNames) return "instruments";
  if (a.SampleCount != b.SampleCount || a.SampleNames != b.SampleNames) return "samples";
  if (a.Speed != b.Speed || a.BPM != b.BPM) return "tempo";
  if (a.Orders != b.Orders) return "orders";
  return "";
}

// A file of size bytes of fill with text at offset.
TBytes Signed(size_t offset, std::string_view text, size_t size, uint8_t fill) {
  TBytes bytes(size, fill);
  for (size_t i = 0; i < text.size() && offset + i < size; ++i) bytes[offset + i] = uint8_t(text[i]);
  return bytes;
}

// The readers whose first step is to empty the song, whatever the file.
constexpr std::string_view EmptyingReaders[] = {"QXT", "QXT (chunked)", "QXTM", "DMF", "IMF", "XM",
                                                "S3M", "OKT", "MTM", "STM", "669", "MOD"};

// Signatures the dispatcher does not list (too short or too common to name a format for certain),
// by the readers' format names.
constexpr TEngineFormatSignature MoreSignatures[] = {
    {"XAD BMF", 0, "BMF1.2"},
    {"PLX", 0, "PLX"},
    {"CMF (Mac's Opera)", 0, "A.H."},
    {"AdLib MIDI", 0, "ADL"},
    {"AdLib MIDI", 0, {"\x84\x00", 2}},
    {"D00", 0, "JCH&\x02\x66"},
    {"CFF", 0, "<CUD-FM-File>\x1A\xDE\xE0"},
    {"MTK", 0, "mpu401tr\x92kk\xEEr@data"},
    {"MTR", 0, "MTRACK NC"},
    {"MTR", 0, "MTRAC "},
};

// A candidate file and the readers it belongs to (those whose format name starts so; none: a file
// of no format's signature).
struct TCandidate {
  std::string_view Readers;
  TBytes Bytes;
};

// Files with each signature and zeros or 0xFF bytes after it, and files of such bytes alone.
std::vector<TCandidate> RefusalCandidates() {
  std::vector<TEngineFormatSignature> signatures(TEngineTrack::LoadSignatures().begin(),
                                                 TEngineTrack::LoadSignatures().end());
  signatures.insert(signatures.end(), std::begin(MoreSignatures), std::end(MoreSignatures));
  std::vector<TCandidate> files;
  for (const size_t size : {size_t(48), size_t(1100), size_t(5000)})
    for (const uint8_t fill : {uint8_t(0), uint8_t(0xFF)}) {
      files.push_back({"", TBytes(size, fill)});
      for (const TEngineFormatSignature& signature : signatures)
        files.push_back({signature.Format, Signed(signature.Offset, signature.Text, size, fill)});
    }
  return files;
}

bool Lade(TEngineTrack& song, size_t reader, const TBytes& bytes) {
  TKavoStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.Seek(0);
  return song.LadeWithReader(reader, stream);
}

}  // namespace

TEST(EngineTrackLoadRefusal, ARefusedFileLeavesTheLoadedSongAsItWas) {
  KAVO_REQUIRE_CORPUS();
  const auto modules = CorpusFilesOfType({"tracker"}, {".xm"});
  ASSERT_FALSE(modules.empty());
  const std::string loaded = modules.front().string();
  const auto candidates = RefusalCandidates();

  TEngineTrack song;
  ASSERT_TRUE(song.LoadFromFile(loaded));
  ASSERT_GT(PrintOf(song).PatternCount, 0);
  TEngineTrack cleared;
  ASSERT_TRUE(cleared.LoadFromFile(loaded));
  cleared.Clear();
  const TSongPrint empty = PrintOf(cleared);

  ASSERT_GT(TEngineTrack::LoadReaderCount(), size_t(50));
  for (size_t reader = 0; reader < TEngineTrack::LoadReaderCount(); ++reader) {
    const std::string_view format = TEngineTrack::LoadReaderFormat(reader);
    SCOPED_TRACE(format);
    const bool empties =
        std::find(std::begin(EmptyingReaders), std::end(EmptyingReaders), format) != std::end(EmptyingReaders);
    int32_t refused = 0;
    for (size_t c = 0; c < candidates.size(); ++c) {
      // A file with the reader's own signature may pass its test and be refused later on.
      if (!candidates[c].Readers.empty() && format.starts_with(candidates[c].Readers)) continue;
      const TSongPrint expected = empties ? empty : PrintOf(song);
      if (Lade(song, reader, candidates[c].Bytes)) {
        // Taken: the next candidate is offered to the loaded song again.
        ASSERT_TRUE(song.LoadFromFile(loaded));
        continue;
      }
      ++refused;
      if (const TSongPrint after = PrintOf(song); !(after == expected)) {
        ADD_FAILURE() << "candidate " << c << " was refused, leaving the song's " << Difference(expected, after)
                      << (empties ? " other than empty" : " changed");
        ASSERT_TRUE(song.LoadFromFile(loaded));
        break;
      }
    }
    EXPECT_GT(refused, 0) << "no candidate was refused: the check above saw nothing";
  }
}

}  // namespace engineTrackLoadRefusalTestUnit
