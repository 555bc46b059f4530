// The XM reader: header limits and tempo clamps, key-offs packed and whole, crafted sizes and files
// cut short anywhere, the extension blocks after the data, and samples without data.

#include <gtest/gtest.h>

#include <memory>

#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"
#include "XMLayout.h"

// Own scope: the test executables compile their files in batches.
namespace loadXMTestUnit {

using namespace kavotest;
using kavoxm::TXMLayout;
using kavoxm::WalkXM;
using kavoxm::Get16;

namespace {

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

TEST(LoadXM, HeaderLimitsAndTempoClamps) {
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

// Fast Tracker 2 writes a cell packed or whole as it likes: its key-off is the same note either way.
// ft2_delay_volume_column.xm holds both forms in both channels, packed on row 10 and whole (with
// an instrument) on row 26.
TEST(LoadXM, AKeyOffIsTheKeyOffInAFullCellToo) {
  KAVO_REQUIRE_CORPUS();
  auto track = std::make_unique<TEngineTrack>();
  ASSERT_TRUE(LoadXMBytes(*track, ReadFileBytes(CorpusDir() / "tracker" / "ft2_delay_volume_column.xm")));
  for (int32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(track->Patterns[0]->HoleNote(10, c).Note, enNoteOff) << "packed, channel " << c;
    EXPECT_EQ(track->Patterns[0]->HoleNote(26, c).Note, enNoteOff) << "full, channel " << c;
    EXPECT_EQ(track->Patterns[0]->HoleNote(26, c).Instrument, c + 1) << "full, channel " << c;
  }
}

TEST(LoadXM, EmptyStreamAndUnknownContent) {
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
TEST(LoadXM, CraftedHugeSizesAndCutsAreAnswered) {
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

TEST(LoadXM, ExtensionBlocksAfterTheData) {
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
TEST(LoadXM, ASampleWithoutDataKeepsItsHeader) {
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

// A sample longer than the reader keeps (16,000,000 bytes) is cut to that length, once said in the
// load's notice; the song is marked cut, so that a quick save does not write it over the whole
// file. What follows the cut sample in the file (the next instrument's sample) is read where it
// is, and a cut stereo sample keeps the start of each of its channels.
TEST(LoadXM, ASampleLongerThanTheReaderKeepsIsCutAndSaidOnce) {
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

}  // namespace

}  // namespace loadXMTestUnit
