// The format table against real files: every corpus file that a reader of the table takes is
// named by the detector through that reader's own row (no row before it in the detector's order
// claims the file, and the row's test accepts its own format), and carries the signature the row
// lists for the refusal messages.

#include "Engine/Formats/FormatTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Formats/FormatChecker.h"
#include "KavoUtils/KavoRecordReader.h"
#include "KavoUtils/KavoUtils.h"
#include "MIDIFileBytes.h"
#include "MacsOperaSong.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace formatTableTestUnit {

using namespace kavotest;

namespace {

using TBytes = std::vector<uint8_t>;

const TFormatRow* RowNamed(std::string_view format) {
  for (const TFormatRow& row : FormatTable())
    if (format == row.Format) return &row;
  return nullptr;
}

// The row of the reader that takes the file, trying them in the loader's order; null when none does.
const TFormatRow* LoadingRow(const std::filesystem::path& path, const TBytes& bytes) {
  TEngineTrack song;
  song.LoadFileName = path.string();
  for (size_t reader = 0; reader < TEngineTrack::LoadReaderCount(); ++reader) {
    TKavoStream stream;
    stream.Write(bytes.data(), int32_t(bytes.size()));
    stream.Seek(0);
    if (song.LadeWithReader(reader, stream)) return RowNamed(TEngineTrack::LoadReaderFormat(reader));
  }
  return nullptr;
}

// The first row in the detector's order whose test accepts the file, and its report.
const TFormatRow* DetectingRow(const std::filesystem::path& path, const TBytes& bytes, TFormatReport& report) {
  TKavoStream stream;
  stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.SetGrowOnSeek(false);
  const auto start = std::span<const uint8_t>(bytes).first(std::min(bytes.size(), FormatProbeStartSize));
  const std::string extension = KavoUtils::LowerCase(KavoUtils::ExtractFileExt(path.filename().string()));
  const TFormatProbe probe{start, TKavoRecordReader(start), int64_t(bytes.size()), extension, stream};
  for (const TFormatRow* row : FormatDetectorRows()) {
    report = {row->Type, row->TrackerName != nullptr ? row->TrackerName : "", {}};
    if (row->Detect(probe, report)) return row;
  }
  return nullptr;
}

}  // namespace

TEST(FormatTable, EveryCorpusSongIsDetectedByTheRowOfTheReaderThatLoadsIt) {
  KAVO_REQUIRE_CORPUS();
  // Every file a reader loads is named by its row: the plain HERAD songs ARRAKIS.SDB, NEWPAGA.HA2
  // and WORMINTR.AGD were once "Format Unknown" on the load page, the detector asking counts of
  // them that only packed songs have.
  // Rows whose listed signature stands in one form of the format only: AMD's plain identification
  // (a packed file has another), BMF's bare tune (in an XAD container it follows "XAD!").
  const std::set<std::string_view> signedInOneFormOnly = {"AMD", "XAD BMF"};
  std::set<std::string> rowsSeen;
  for (const char* folder : {"tracker", "tracker-songs", "adlib"})
    for (const auto& path : CorpusFiles(folder)) {
      const TBytes bytes = ReadFileBytes(path);
      if (bytes.size() <= 30) continue;  // the detector names no file this short
      const TFormatRow* loading = LoadingRow(path, bytes);
      if (loading == nullptr || loading->Detect == nullptr) continue;  // not a song, or a container
      SCOPED_TRACE(path.string() + " (loaded by the " + loading->Format + " reader)");
      rowsSeen.insert(loading->Format);
      TFormatReport report;
      const TFormatRow* detecting = DetectingRow(path, bytes, report);
      if (detecting == nullptr) {
        ADD_FAILURE() << "no row's test accepts the file";
        continue;
      }
      EXPECT_STREQ(detecting->Format, loading->Format);
      EXPECT_EQ(report.Type, loading->Type);
      EXPECT_FALSE(report.TrackerName.empty());
      if (loading->Signature.Format != nullptr && !signedInOneFormOnly.contains(loading->Format))
        EXPECT_TRUE(TKavoRecordReader(bytes).TextAt(loading->Signature.Offset, loading->Signature.Text));
    }
  // The corpus holds a file of nearly every format: the check above saw most rows.
  EXPECT_GE(rowsSeen.size(), size_t(35));
}

// The names a row lists are the names its format's files have: every corpus file a reader loads
// is named by one of that reader's row's extensions, so that the load page's filter, made from
// them, lists it. (HSQ, HA2, MDI and FMC songs were hidden by a filter typed by hand.)
TEST(FormatTable, EveryCorpusSongHasANameItsReadersRowLists) {
  KAVO_REQUIRE_CORPUS();
  std::set<std::string> named;
  for (const char* folder : {"tracker", "tracker-songs", "adlib"})
    for (const auto& path : CorpusFiles(folder)) {
      const TBytes bytes = ReadFileBytes(path);
      const TFormatRow* loading = LoadingRow(path, bytes);
      if (loading == nullptr) continue;
      const std::string extension = KavoUtils::LowerCase(KavoUtils::ExtractFileExt(path.filename().string()));
      EXPECT_TRUE(NamesExtension(loading->Extensions, extension))
          << path.filename().string() << " is loaded by the " << loading->Format << " reader, whose row lists \""
          << loading->Extensions << "\"";
      named.insert(extension);
    }
  for (const char* extension : {".hsq", ".ha2", ".mdi", ".it", ".mod"}) EXPECT_TRUE(named.contains(extension)) << extension;
  // A row that reads names its files; only the archive's row and the export-only native generation
  // have none or no reader.
  for (const TFormatRow& row : FormatTable())
    EXPECT_EQ(row.Extensions.empty(), row.Reader == &TEngineTrack::LadeQXT) << row.Format;
  EXPECT_TRUE(NamesExtension("mid midi", ".midi"));
  EXPECT_FALSE(NamesExtension("mid midi", ".mi"));
  EXPECT_FALSE(NamesExtension("mid midi", ""));
}

// The formats without a signature are known by their names: each such reader takes a song of its
// format under every name its row lists, in either case (the load page's filter, made from the row,
// offers them all), and under no other, and the detector names the file as the reader takes it.
// (The readers and detectors once typed their names beside the row: a name added to the row would
// have been offered by the filter and refused by the reader.)
TEST(FormatTable, AFormatKnownByItsNameIsTakenUnderEachNameItsRowListsAndNoOther) {
  KAVO_REQUIRE_CORPUS();
  const auto corpus = [](const char* name) { return ReadFileBytes(CorpusDir() / "adlib" / name); };
  // An AdLib Tracker 1.0 song: a C-4 on track 1 and empty cells.
  TBytes adlibTracker(36000, 0);
  adlibTracker[0] = 'C', adlibTracker[2] = 4;
  macsopera::TSong macsOpera;
  macsOpera.Orders = {0};
  macsOpera.Instruments = {macsopera::Additive()};
  macsOpera.Patterns = {{{0, 0, 60, 1, 127}, {8, 0, 4, 1, 127}}};
  // A Standard MIDI File without AdLib's meta events: AdLib's only by its name.
  TMIDITrackBytes track;
  track.Event(0, {0x90, 60, 100}).Event(48, {0x80, 60, 0}).End();
  struct TCase {
    TFormatReader Reader;
    TBytes Song;
    TBytes Instruments;  // the ".ins" file the song needs beside it, where it needs one
  } const cases[] = {
      {&TEngineTrack::LadeJBM, corpus("DEMO4.JBM"), {}},
      {&TEngineTrack::LadeAdlibIMF, corpus("WONDERIN.WLF"), {}},
      {&TEngineTrack::LadeAdlibTracker, adlibTracker, corpus("SONG1.ins")},
      {&TEngineTrack::LadeCMFMacsOpera, macsopera::Bytes(macsOpera), {}},
      {&TEngineTrack::LadeAdlibMDI, MIDIFileBytes(0, 48, {track}), {}},
  };
  for (const TCase& c : cases) {
    const TFormatRow* row = FormatRowOf(c.Reader);
    ASSERT_NE(row, nullptr);
    SCOPED_TRACE(row->Format);
    std::vector<std::string> names;
    for (const std::string& extension : SplitExtensions(row->Extensions))
      names.insert(names.end(), {"song." + extension, "SONG." + KavoUtils::UpperCase(extension)});
    ASSERT_GE(names.size(), 2u);
    names.push_back("song.bin");
    TempDir folder;
    if (!c.Instruments.empty()) {
      WriteFileBytes(folder / "song.ins", c.Instruments);
      WriteFileBytes(folder / "SONG.ins", c.Instruments);
    }
    for (const std::string& name : names) {
      SCOPED_TRACE(name);
      const bool listed = name != "song.bin";
      const std::filesystem::path path = folder / name;
      EXPECT_EQ(LoadingRow(path, c.Song) == row, listed);
      // The detector: through the row's test, or for AdLib's MIDI files through the MIDI file step.
      if (row->Detect != nullptr) {
        TFormatReport report;
        EXPECT_EQ(DetectingRow(path, c.Song, report) == row, listed);
      } else {
        TKavoStream stream;
        stream.Write(c.Song.data(), int32_t(c.Song.size()));
        stream.SetGrowOnSeek(false);
        TEngineTrackType type = ettNone;
        std::string tracker, title;
        FormatChecker::CheckModule(stream, type, tracker, title, path.string());
        EXPECT_EQ(tracker == row->Format, listed) << tracker;
      }
    }
  }
}

// A row's writer writes its own format: a song of the row's type, written through the row's writer
// and named with the row's first extension, is loaded by a reader whose row lists that name and
// comes back as the row's type. Every other type is saved through the native format's row.
TEST(FormatTable, EachWriterWritesAFileThatLoadsBackAsItsRowsTypeUnderItsRowsName) {
  KAVO_REQUIRE_CORPUS();
  ASSERT_FALSE(WrittenFormatRows().empty());
  for (const TFormatRow* row : WrittenFormatRows()) {
    SCOPED_TRACE(row->Format);
    TEngineTrack song;
    ASSERT_TRUE(song.LoadFromFile((CorpusDir() / "tracker" / "bidi_sync.xm").string())) << song.LoadFailure;
    song.ConvertToType(row->Type);
    ASSERT_EQ(song.TrackType, row->Type);
    TKavoStream stream;
    ASSERT_TRUE((song.*row->Writer)(stream));
    TBytes bytes(size_t(stream.Size()));
    stream.Seek(0);
    stream.Read(bytes.data(), int32_t(bytes.size()));
    const std::string name = "song." + std::string(FirstExtension(*row));
    const TFormatRow* loading = LoadingRow(name, bytes);
    ASSERT_NE(loading, nullptr);
    EXPECT_TRUE(NamesExtension(loading->Extensions, FirstExtension(*row))) << loading->Format;
    TEngineTrack back;
    back.LoadFileName = name;
    TKavoStream again;
    again.Write(bytes.data(), int32_t(bytes.size()));
    again.Seek(0);
    ASSERT_TRUE(back.Load(again)) << back.LoadFailure;
    EXPECT_EQ(back.TrackType, row->Type);
    EXPECT_EQ(&SavedFormatRow(row->Type), row);
  }
  for (const TEngineTrackType type : {ettMT2, ettMTM, ett669, ettOKT, ettNone})
    EXPECT_EQ(SavedFormatRow(type).Type, ettQXT) << int(type);
}

// The formats that hold a song's starting global volume store that, not where playing left the
// global volume: a song played to a row that halved it and then saved starts where it did.
TEST(FormatTable, WritersStoreTheStartingGlobalVolumeNotThePlayedOne) {
  KAVO_REQUIRE_CORPUS();
  for (const TFormatRow* row : WrittenFormatRows()) {
    if (row->Type != ettIT && row->Type != ettS3M && row->Type != ettQXT) continue;
    SCOPED_TRACE(row->Format);
    TEngineTrack song;
    ASSERT_TRUE(song.LoadFromFile((CorpusDir() / "tracker" / "bidi_sync.xm").string())) << song.LoadFailure;
    song.ConvertToType(row->Type);
    song.InitialGlobalVolume = 192;
    song.GlobalVolume = 64;  // as a global volume command played left it
    TKavoStream stream;
    ASSERT_TRUE((song.*row->Writer)(stream));
    stream.Seek(0);
    TEngineTrack back;
    back.LoadFileName = "song." + std::string(FirstExtension(*row));
    ASSERT_TRUE(back.Load(stream)) << back.LoadFailure;
    EXPECT_EQ(back.InitialGlobalVolume, 192);
    EXPECT_EQ(back.GlobalVolume, 192);
  }
}

}  // namespace formatTableTestUnit
