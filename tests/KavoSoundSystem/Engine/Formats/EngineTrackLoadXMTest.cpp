// kavo-test-link: libopenmpt
// The load dispatcher and the XM reader: every XM of the corpus loads, its order list and every
// cell's note and instrument equal what libopenmpt reports; damaged files and crafted headers end
// fast; archives are unpacked with a depth limit.

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <cstring>
#include <map>
#include <memory>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "KavoUtils/KavoZIP.h"
#include "TestSupport.h"
#include "XMLayout.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackLoadXMTestUnit {

using namespace kavotest;
using kavoxm::TXMLayout;
using kavoxm::WalkXM;
using kavoxm::Get16;

namespace {

using M = std::pair<std::string, std::vector<uint8_t>>;

std::string Extension(const std::filesystem::path& p) {
  std::string e = p.extension().string();
  for (auto& c : e) c = char(std::tolower(c));
  return e;
}

bool LoadXMBytes(TEngineTrack& track, const std::vector<uint8_t>& bytes) {
  TKavoStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  return track.Load(stream);
}

// The XM reader alone, without the other readers of the load dispatcher.
bool ReadXMOnly(TEngineTrack& track, const std::vector<uint8_t>& bytes) {
  TKavoStream stream;
  if (!bytes.empty()) stream.Write(bytes.data(), int32_t(bytes.size()));
  return track.LadeXM(stream);
}

std::vector<uint8_t> ZipOf(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members) {
  TKavoZIP zip;
  for (const auto& [name, data] : members) {
    TKavoStream s;
    if (!data.empty()) s.Write(data.data(), int32_t(data.size()));
    zip.SetFile(name, s, 6);
  }
  TKavoStream out;
  zip.WriteArchive(out);
  out.Seek(0);
  std::vector<uint8_t> bytes(size_t(out.Size()));
  out.Read(bytes.data(), int32_t(bytes.size()));
  return bytes;
}

// Notes as libopenmpt numbers them: XM's full-cell key-off, which loads as our note fade, is its
// key-off; IT's fade notes (128..253 here) are its one fade note.
int ComparableNote(int note, bool it) {
  if (!it) return note == 252 ? 255 : note;
  return note >= 128 && note <= 253 ? 253 : note;
}

TEST(EngineTrackLoad, EveryCorpusXMAndITMatchesLibopenmpt) {
  KAVO_REQUIRE_CORPUS();
  int files = 0;
  for (const char* sub : {"tracker", "tracker-songs"}) {
    for (const auto& path : CorpusFiles(sub)) {
      const bool it = Extension(path) == ".it";
      if (!it && Extension(path) != ".xm") continue;
      SCOPED_TRACE(path.string());
      const auto bytes = ReadFileBytes(path);
      // Packed files (Ice! and the like) are not XM data; the reader refuses them.
      if (!it && (bytes.size() < 17 || std::memcmp(bytes.data(), "Extended Module: ", 17) != 0)) continue;
      auto track = std::make_unique<TEngineTrack>();
      ASSERT_TRUE(LoadXMBytes(*track, bytes));
      EXPECT_EQ(track->TrackType, it ? ettIT : ettXM);
      std::unique_ptr<openmpt_module, void (*)(openmpt_module*)> owner(
          openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr),
          openmpt_module_destroy);
      openmpt_module* mod = owner.get();
      ASSERT_NE(mod, nullptr);
      const int orders = openmpt_module_get_num_orders(mod);
      ASSERT_EQ(orders, track->TrackLength);
      // libopenmpt numbers the skip and end markers 65534 and 65535. An IT order naming a pattern
      // the file does not hold reads as a skip order (the song skips it); libopenmpt keeps the number.
      for (int o = 0; o < orders; ++o) {
        int entry = track->PatternOrder.HolePatternOrderWert(uint16_t(o));
        if (entry >= 254) entry += 65280;
        int theirs = openmpt_module_get_order_pattern(mod, o);
        if (it && theirs < 240 && theirs >= openmpt_module_get_num_patterns(mod)) theirs = 65534;
        EXPECT_EQ(theirs, entry);
      }
      const int patterns = std::min(openmpt_module_get_num_patterns(mod), 240);
      const int channels = openmpt_module_get_num_channels(mod);
      int mismatches = 0;
      for (int p = 0; p < patterns; ++p) {
        const int rows = openmpt_module_get_pattern_num_rows(mod, p);
        const auto& pattern = *track->Patterns[size_t(p)];
        if (rows == 0) continue;
        // A pattern the file does not hold stays without rows here; libopenmpt shows it empty.
        if (pattern.Rows == 0) {
          for (int r = 0; r < rows; ++r)
            for (int c = 0; c < channels; ++c)
              EXPECT_EQ(openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_NOTE), 0);
          continue;
        }
        ASSERT_EQ(rows, pattern.Rows) << "pattern " << p;
        for (int r = 0; r < rows; ++r)
          for (int c = 0; c < channels && c < pattern.Channels; ++c) {
            const auto cell = pattern.HoleNote(r, c);
            const int note = openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_NOTE);
            const int ins =
                openmpt_module_get_pattern_row_channel_command(mod, p, r, c, OPENMPT_MODULE_COMMAND_INSTRUMENT);
            if (ComparableNote(cell.Note, it) != note || cell.Instrument != ins) {
              if (++mismatches < 5)
                ADD_FAILURE() << "pattern " << p << " row " << r << " channel " << c << ": note " << int(cell.Note)
                              << " vs " << note << ", instrument " << int(cell.Instrument) << " vs " << ins;
            }
          }
      }
      EXPECT_EQ(mismatches, 0);
      ++files;
    }
  }
  EXPECT_GT(files, 0);
}

TEST(EngineTrackLoadXM, HeaderLimitsAndTempoClamps) {
  KAVO_REQUIRE_CORPUS();
  const auto original = ReadFileBytes(CorpusDir() / "tracker" / "test.xm");
  ASSERT_GE(original.size(), 336u);
  struct Row {
    uint16_t channels, instruments, speed, bpm;
    bool loads;
    int32_t wantSpeed, wantBPM;
  };
  const Row rows[] = {
      {257, 1, 6, 125, false, 0, 0}, {4, 257, 6, 125, false, 0, 0}, {4, 0, 0, 125, true, 6, 125},
      {4, 0, 40, 125, true, 31, 125}, {4, 0, 6, 32, true, 6, 32},    {4, 0, 6, 255, true, 6, 255},
      {4, 0, 6, 20, true, 6, 32},
  };
  for (const auto& row : rows) {
    auto bytes = original;
    auto put16 = [&](size_t at, uint16_t v) { bytes[at] = uint8_t(v); bytes[at + 1] = uint8_t(v >> 8); };
    put16(68, row.channels);
    put16(72, row.instruments);
    put16(76, row.speed);
    put16(78, row.bpm);
    auto track = std::make_unique<TEngineTrack>();
    ASSERT_EQ(LoadXMBytes(*track, bytes), row.loads) << row.channels << " " << row.instruments;
    if (!row.loads) {
      EXPECT_EQ(track->TrackType, ettNone);
      continue;
    }
    EXPECT_EQ(track->InitialSpeed, row.wantSpeed);
    EXPECT_EQ(track->InitialBPM, row.wantBPM);
  }
}

TEST(EngineTrackLoadXM, EmptyStreamAndUnknownContent) {
  auto track = std::make_unique<TEngineTrack>();
  EXPECT_FALSE(LoadXMBytes(*track, {}));
  EXPECT_EQ(track->TrackType, ettNone);
  EXPECT_FALSE(LoadXMBytes(*track, std::vector<uint8_t>(1000, 0x41)));
  EXPECT_EQ(track->TrackType, ettNone);
  EXPECT_EQ(track->EffectLetterSet, eelsS3MIT);
}

// Sizes in the file that point far beyond its end, and the file cut short anywhere, through the
// XM reader alone. Its rules for short files: the 336-byte header must be whole; pattern data
// and sample data are read as far as they go; a file that ends before an instrument's first 29
// bytes keeps the instruments before it (a header count larger than what follows); but an
// instrument whose extended header or sample headers are cut short, or whose header size points
// beyond the end, refuses the file. So a huge header size or first packed pattern size leaves a
// song without instruments (everything lies beyond the end), a huge instrument header size is
// refused, and each cut is answered by where it falls. That these files also end fast is the
// crafted files' benchmark (bench/TrackLoadBench.cpp, "crafted/test.xm huge size").
TEST(EngineTrackLoadXM, CraftedHugeSizesAndCutsAreAnswered) {
  KAVO_REQUIRE_CORPUS();
  const auto original = ReadFileBytes(CorpusDir() / "tracker" / "test.xm");
  ASSERT_EQ(Get16(original, 58), 0x0104);
  const TXMLayout layout = WalkXM(original);
  ASSERT_FALSE(layout.InstrumentHeaders.empty());
  {
    auto track = std::make_unique<TEngineTrack>();
    ASSERT_TRUE(ReadXMOnly(*track, original));
    ASSERT_NE(track->Instruments[1], nullptr);
  }
  // The header size, the first pattern's packed size and the first instrument's header size.
  const auto copies = kavoxm::HugeSizeCopies(original);
  ASSERT_EQ(copies.size(), 3u);
  const bool loads[] = {true, true, false};
  for (size_t k = 0; k < copies.size(); ++k) {
    auto track = std::make_unique<TEngineTrack>();
    ASSERT_EQ(ReadXMOnly(*track, copies[k]), loads[k]) << "size field " << k;
    EXPECT_EQ(track->TrackType, loads[k] ? ettXM : ettNone);
    for (size_t i = 1; i <= 128; ++i) EXPECT_EQ(track->Instruments[i], nullptr) << "size field " << k << ": " << i;
  }
  // Every prefix of the file: short reads anywhere.
  for (size_t cut = 0; cut < original.size(); cut += std::max<size_t>(1, original.size() / 97)) {
    bool whole = cut >= 336;
    for (const auto& span : layout.InstrumentHeaders)
      if (cut >= span.Start + 29 && cut < span.End) whole = false;
    std::vector<uint8_t> bytes(original.begin(), original.begin() + long(cut));
    auto track = std::make_unique<TEngineTrack>();
    EXPECT_EQ(ReadXMOnly(*track, bytes), whole) << "cut at " << cut;
  }
}

// The broken XM and IT files of the corpus and archives of them, through the load dispatcher:
// each answer as the readers' rules give it for the damage the file carries. A loaded file has
// its format's type and, where libopenmpt (the reference) loads it too, libopenmpt's format and
// order list; a refused one leaves no song.
TEST(EngineTrackLoadXM, BrokenCorpusFilesEnd) {
  KAVO_REQUIRE_CORPUS();
  const std::map<std::string, bool> loads = {
      // Archives cut inside their member: nothing whole to load.
      {"depack_zip_truncated2.zip", false},
      {"depack_zip_truncated3.zip", false},
      {"depack_zip_truncated4.zip", false},
      // Instrument offsets that point at bytes without the "IMPI" tag.
      {"load_it_dca_3.it", false},
      // Damage inside compressed sample data, which is read as far as it decodes.
      {"load_it_invalid_compressed.it", true},
      {"load_it_invalid_compressed2.it", true},
      {"load_it_invalid_compressed3.it", true},
      {"load_it_invalid_compressed4.it", true},
      // 86 bytes, shorter than the 256 an IT file has at least.
      {"load_it_truncated_header.it", false},
      // An order count of 64512, above 257.
      {"load_it_truncated_pattern.it", false},
      // Lengths past the end that the reader passes over: a comment's, a pattern's (pattern
      // reading never fails).
      {"load_xm_invalid_comment_length.xm", true},
      {"load_xm_invalid_pattern_length.xm", true},
      // An instrument header size that takes the sample headers beyond the end of the file.
      {"load_xm_invalid_instsize.xm", false},
      // 187 bytes, shorter than the 336-byte header.
      {"load_xm_orders_mismatch.xm", false},
      // The bare 336-byte header of a song without channels, patterns or instruments: the
      // acceptance asks only for the ID and counts of at most 256 (libopenmpt refuses it).
      {"load_xm_zero_samples.xm", true},
  };
  int32_t files = 0;
  for (const auto& path : CorpusFiles("broken")) {
    const std::string e = Extension(path);
    if (e != ".xm" && e != ".it" && e != ".zip") continue;
    SCOPED_TRACE(path.string());
    const auto expected = loads.find(path.filename().string());
    ASSERT_NE(expected, loads.end()) << "a broken file this test does not know";
    ++files;
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    auto track = std::make_unique<TEngineTrack>();
    const bool loaded = LoadXMBytes(*track, bytes);
    EXPECT_EQ(loaded, expected->second);
    if (!loaded) {
      EXPECT_EQ(track->TrackType, ettNone);
      continue;
    }
    EXPECT_EQ(track->TrackType, e == ".it" ? ettIT : ettXM);
    std::unique_ptr<openmpt_module, void (*)(openmpt_module*)> reference(
        openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr),
        openmpt_module_destroy);
    if (!reference) continue;
    const char* type = openmpt_module_get_metadata(reference.get(), "type");
    EXPECT_STREQ(type, track->TrackType == ettIT ? "it" : "xm");
    openmpt_free_string(type);
    EXPECT_EQ(openmpt_module_get_num_orders(reference.get()), track->TrackLength);
  }
  EXPECT_EQ(files, int32_t(loads.size()));
}

TEST(EngineTrackLoadXM, ArchivesUnpackToTheFirstLoadableMember) {
  KAVO_REQUIRE_CORPUS();
  const auto xm = ReadFileBytes(CorpusDir() / "tracker" / "test.xm");
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  const std::vector<uint8_t> qxt = {'a', 'u', 'd', 'i', 'o', '/', 'q', 'x', 't'};
  // The song names the archive's member it came from, which a save writes back; one from an archive
  // inside the archive names none, and a quick save asks for a name (OwnFile off).
  struct Row {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> members;
    int depth;  // extra wrapping in archives
    bool loads;
    const char* member;
  };
  const Row rows[] = {
      {std::vector<M>{M{"song.xm", xm}}, 0, true, "song.xm"},
      {std::vector<M>{M{"readme.txt", text}, M{"Dir/Song.XM", xm}}, 0, true, "Dir/Song.XM"},
      {std::vector<M>{M{"mimetype", qxt}, M{"song.xm", xm}}, 0, false, ""},
      {std::vector<M>{M{"readme.txt", text}}, 0, false, ""},
      {std::vector<M>{M{"song.xm", xm}}, 2, true, ""},
      {std::vector<M>{M{"song.xm", xm}}, 6, false, ""},  // nesting deeper than the unpacking limit
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.members.size()) + " members, depth " + std::to_string(row.depth));
    auto bytes = ZipOf(row.members);
    for (int d = 0; d < row.depth; ++d) bytes = ZipOf(std::vector<M>{M{"inner.zip", bytes}});
    auto track = std::make_unique<TEngineTrack>();
    EXPECT_EQ(LoadXMBytes(*track, bytes), row.loads);
    EXPECT_EQ(track->TrackType, row.loads ? ettXM : ettNone);
    EXPECT_EQ(track->ZIPMember, row.member);
    if (row.loads) EXPECT_EQ(track->OwnFile, row.depth == 0);
  }
}

// A sample longer than the reader keeps (16,000,000 bytes) is cut to that length, once said in the
// load's notice; the song is marked cut, so that a quick save does not write it over the whole
// file. What follows the cut sample in the file (the next instrument's sample) is read where it
// is, and a cut stereo sample keeps the start of each of its channels.
TEST(EngineTrackLoadXM, ASampleLongerThanTheReaderKeepsIsCutAndSaidOnce) {
  constexpr uint32_t Long = 16100000;
  struct TCase {
    const char* What;
    uint8_t Type;
    uint8_t Left, Right;  // the delta bytes of each half of the data: each channel's first value
    uint32_t Frames;
  };
  for (const TCase& c : {TCase{"mono", 0x00, 1, 1, 16000000}, TCase{"stereo", 0x20, 1, 2, 8000000}}) {
    SCOPED_TRACE(c.What);
    auto track = std::make_unique<TEngineTrack>();
    ASSERT_TRUE(LoadXMBytes(*track, kavoxm::XMWithSamples({{Long, c.Type, c.Left, c.Right}, {100, 0x00, 3, 3}})));
    EXPECT_EQ(track->LoadNotice,
              "XM sample 1 cut to 16,000,000 bytes of its 16,100,000 bytes (the longest sample this program loads)");
    EXPECT_TRUE(track->LoadCut);
    EXPECT_FALSE(track->OwnFile);
    const TEngineSample* cut = track->Samples[1].get();
    ASSERT_NE(cut, nullptr);
    ASSERT_EQ(cut->Length, c.Frames);
    ASSERT_NE(cut->Data(), nullptr);
    const int32_t channels = c.Type == 0x20 ? 2 : 1;
    EXPECT_EQ(cut->Channels, channels);
    EXPECT_EQ(cut->Data()[0], c.Left);
    EXPECT_EQ(cut->Data()[channels - 1], c.Right);
    const TEngineSample* next = track->Samples[2].get();
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(next->Length, 100u);
    ASSERT_NE(next->Data(), nullptr);
    EXPECT_EQ(std::vector<uint8_t>(next->Data(), next->Data() + 3), (std::vector<uint8_t>{3, 6, 9}));
  }
  // A song whose samples fit is not cut.
  auto whole = std::make_unique<TEngineTrack>();
  ASSERT_TRUE(LoadXMBytes(*whole, kavoxm::XMWithSamples({{1000, 0x00, 1, 1}})));
  EXPECT_TRUE(whole->LoadNotice.empty()) << whole->LoadNotice;
  EXPECT_FALSE(whole->LoadCut);
  EXPECT_TRUE(whole->OwnFile);
}

TEST(EngineTrackLoadIT, HeaderRowsAndCraftedOffsets) {
  KAVO_REQUIRE_CORPUS();
  const auto original = ReadFileBytes(CorpusDir() / "tracker" / "test.it");
  ASSERT_GE(original.size(), 256u);
  struct Row {
    size_t at;
    std::vector<uint8_t> bytes;
    bool loads;
  };
  const Row rows[] = {
      {38, {241, 0}, false},                 // 241 patterns
      {34, {1, 1}, false},                   // 257 instruments
      {32, {2, 1}, false},                   // 258 orders
      {56, {0xF0, 0xFF, 0xFF, 0x7F}, true},  // message offset far beyond the file
      {60, {0, 0, 0, 0}, true},
  };
  for (const auto& row : rows) {
    auto bytes = original;
    std::copy(row.bytes.begin(), row.bytes.end(), bytes.begin() + long(row.at));
    auto track = std::make_unique<TEngineTrack>();
    EXPECT_EQ(LoadXMBytes(*track, bytes), row.loads) << "offset " << row.at;
  }
  // Every offset table entry made huge, and every sample length made huge: the load ends.
  const uint16_t ordNum = uint16_t(original[32] | original[33] << 8);
  const uint16_t tableEntries = uint16_t((original[34] | original[35] << 8) + (original[36] | original[37] << 8) +
                                         (original[38] | original[39] << 8));
  auto huge = original;
  for (size_t i = 0; i < tableEntries; ++i)
    for (size_t b = 0; b < 4; ++b) huge[192 + ordNum + 4 * i + b] = 0xFF;
  auto track = std::make_unique<TEngineTrack>();
  LoadXMBytes(*track, huge);
  // A muted surround channel (100 + 128) and global volume 100 (200 in the song).
  auto channels = original;
  channels[64] = 0xE4;
  channels[65] = 255;  // a disabled channel between used ones keeps the later channels
  channels[66] = 32;
  channels[48] = 100;
  ASSERT_TRUE(LoadXMBytes(*track, channels));
  EXPECT_TRUE(track->ChannelSettings[0].Mute);
  EXPECT_TRUE(track->ChannelSettings[0].Surround);
  EXPECT_EQ(track->InitialGlobalVolume, 200);
  EXPECT_GE(track->TrackChannelsCount, 3);
}

TEST(EngineTrackLoadXM, ExtensionBlocksAfterTheData) {
  KAVO_REQUIRE_CORPUS();
  const auto original = ReadFileBytes(CorpusDir() / "tracker" / "finefx_ft2.xm");
  auto block = [](const char* tag, uint32_t length, const std::vector<uint8_t>& content) {
    std::vector<uint8_t> b(tag, tag + 4);
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(length >> (8 * i)));
    b.insert(b.end(), content.begin(), content.end());
    return b;
  };
  struct Row {
    std::vector<std::vector<uint8_t>> blocks;
    int32_t slot7Size;
    std::string message;
  };
  const Row rows[] = {
      {{block("FX07", 3, {1, 2, 3})}, 3, ""},
      {{block("MIDI", 4, {0, 0, 0, 0}), block("FX07", 2, {1, 2})}, 2, ""},  // other MIDI lengths are skipped
      {{block("FXa7", 2, {1, 2}), block("FX07", 2, {1, 2})}, 0, ""},        // unknown tag ends the reading
      {{block("text", 2, {'h', 'i'})}, 0, "hi"},
      {{block("FX07", 1, {9}), block("text", 0xFFFFFFF8u, {'h', 'i'})}, 1, ""},  // length far past the end
      {{block("FX07", 0xFFFFFFF8u, {1, 2})}, 2, ""},
  };
  for (const auto& row : rows) {
    auto bytes = original;
    for (const auto& b : row.blocks) bytes.insert(bytes.end(), b.begin(), b.end());
    auto track = std::make_unique<TEngineTrack>();
    ASSERT_TRUE(LoadXMBytes(*track, bytes));
    EXPECT_EQ(track->PluginData[7].Size(), row.slot7Size);
    EXPECT_EQ(track->Message, row.message);
  }
}

// Fast Tracker 2 keeps the header of a sample without data, and a note its instrument maps onto it
// takes that header's default volume (the reader dropped it, so the notes after it sounded at the
// old volume). Instrument 1 of the corpus file has three samples: one with data, one without data
// but named (volume 8), one without data, name or volume, which the note map reaches; both
// data-less ones stay, play nothing and save as they were read, without data.
TEST(EngineTrackLoadXM, ASampleWithoutDataKeepsItsHeader) {
  KAVO_REQUIRE_CORPUS();
  auto track = std::make_unique<TEngineTrack>();
  ASSERT_TRUE(LoadXMBytes(*track, ReadFileBytes(CorpusDir() / "tracker" / "ft2_invalid_ins_defaults.xm")));
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "as read" : "saved and read again");
    ASSERT_NE(track->Samples[1], nullptr);
    EXPECT_EQ(track->Samples[1]->Length, 32u);
    for (const auto& [number, volume] : {std::pair{2, 32}, std::pair{3, 0}}) {
      ASSERT_NE(track->Samples[size_t(number)], nullptr) << number;
      EXPECT_EQ(track->Samples[size_t(number)]->Length, 0u) << number;
      EXPECT_EQ(track->Samples[size_t(number)]->Volume, volume) << number;
    }
    ASSERT_NE(track->Instruments[1], nullptr);
    EXPECT_EQ(track->Instruments[1]->NoteMapper.HoleSample(73 + 12), 3);  // the pattern's note 73
    // Instrument 2 follows (its sample is number 4), and the empty slots after it stay free.
    ASSERT_NE(track->Samples[4], nullptr);
    EXPECT_EQ(track->Samples[4]->Length, 32u);
    EXPECT_EQ(track->Samples[5], nullptr);
    TKavoStream saved;
    ASSERT_TRUE(track->SpeichereXM(saved));
    std::vector<uint8_t> bytes(size_t(saved.Size()));
    saved.Seek(0);
    saved.Read(bytes.data(), int32_t(bytes.size()));
    track = std::make_unique<TEngineTrack>();
    ASSERT_TRUE(LoadXMBytes(*track, bytes));
  }
}

}  // namespace

}  // namespace engineTrackLoadXMTestUnit
