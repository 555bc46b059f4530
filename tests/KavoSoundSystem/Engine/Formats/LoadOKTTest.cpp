// kavo-test-link: libopenmpt
// Oktalyzer reader: a module built in the test (channel pairs, order list, an empty-row-count
// pattern, every effect conversion, more sample bodies than samples) read cell by cell, its notes
// beside libopenmpt's for the same bytes, and damaged files.

#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>

#include <string>
#include <vector>

#include "Engine/Playback/EnginePattern.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadOKTTestUnit {

namespace {

using Bytes = std::vector<uint8_t>;

void PutBE(Bytes& b, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

void OKTChunk(Bytes& file, const char* tag, const Bytes& content, int64_t statedLength = -1) {
  file.insert(file.end(), tag, tag + 4);
  PutBE(file, uint32_t(statedLength < 0 ? int64_t(content.size()) : statedLength), 4);
  file.insert(file.end(), content.begin(), content.end());
}

struct TCell {
  uint8_t Note, Sample, Effect, Parameter;
};

// Six channels (modes 0,1,1,0), two samples of which the second loops, orders 0 1 0 of a 128-byte
// list, pattern 0 with 64 rows stated as 0 (the given cells on row 0 of channels 0..5, then rows
// 1..3 from the effect table), pattern 1 with 2 rows, and three sample bodies.
Bytes BuildOKT(const std::vector<TCell>& effectCells) {
  Bytes file{'O', 'K', 'T', 'A', 'S', 'O', 'N', 'G'};
  OKTChunk(file, "CMOD", {0, 0, 0, 1, 0, 1, 0, 0});
  Bytes samp;
  for (int s = 0; s < 2; ++s) {
    std::string name = s == 0 ? "kick" : "pad   ";
    name.resize(20, '\0');
    samp.insert(samp.end(), name.begin(), name.end());
    PutBE(samp, s == 0 ? 9 : 16, 4);  // length (odd lengths are rounded down)
    PutBE(samp, s == 0 ? 0 : 4, 2);   // loop start
    PutBE(samp, s == 0 ? 0 : 8, 2);   // loop length
    samp.push_back(0);
    samp.push_back(s == 0 ? 64 : 32);  // volume
    PutBE(samp, 0, 2);
  }
  OKTChunk(file, "SAMP", samp);
  OKTChunk(file, "SPEE", {0, 40});
  OKTChunk(file, "SLEN", {0, 2});
  OKTChunk(file, "PLEN", {0, 3});
  Bytes orders(128, 0);
  orders[1] = 1;
  orders[5] = 1;
  OKTChunk(file, "PATT", orders);
  Bytes pattern0;
  PutBE(pattern0, 0, 2);
  std::vector<TCell> cells(64 * 6, TCell{0, 0, 0, 0});
  cells[0] = {1, 0, 0, 0};
  cells[1] = {36, 1, 0, 0};
  for (size_t i = 0; i < effectCells.size(); ++i) cells[6 + i] = effectCells[i];
  for (const TCell& c : cells) pattern0.insert(pattern0.end(), {c.Note, c.Sample, c.Effect, c.Parameter});
  OKTChunk(file, "PBOD", pattern0);
  Bytes pattern1;
  PutBE(pattern1, 2, 2);
  for (int i = 0; i < 2 * 6; ++i) pattern1.insert(pattern1.end(), {uint8_t(i == 0 ? 13 : 0), 1, 0, 0});
  OKTChunk(file, "PBOD", pattern1);
  OKTChunk(file, "SBOD", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  OKTChunk(file, "SBOD", Bytes(16, 0x80));
  OKTChunk(file, "SBOD", Bytes(4, 1));  // a body without a sample
  OKTChunk(file, "XTRA", {1, 2, 3});    // unknown chunks are skipped
  return file;
}

bool Read(TEngineTrack& track, const Bytes& bytes) {
  TKavoStream stream;
  stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.Seek(0);
  return track.LadeOKT(stream);
}

struct TEffectRow {
  TCell In;
  uint8_t Effect;
  uint16_t Parameter;
};

const TEffectRow EffectRows[] = {
    {{0, 0, 1, 0x12}, 6, 0x12},   {{0, 0, 17, 0}, 0, 0},       {{0, 0, 30, 3}, 6, 3},
    {{0, 0, 2, 7}, 5, 7},         {{0, 0, 13, 0}, 0, 0},       {{0, 0, 21, 9}, 5, 9},
    {{0, 0, 10, 0x37}, 10, 0x37}, {{0, 0, 12, 0}, 10, 0},      {{0, 0, 15, 0xF3}, 34, 3},
    {{0, 0, 25, 4}, 2, 4},        {{0, 0, 28, 6}, 1, 6},       {{0, 0, 31, 0x20}, 35, 0x20},
    {{0, 0, 31, 0x45}, 4, 5},     {{0, 0, 31, 0x40}, 4, 15},   {{0, 0, 31, 0x55}, 4, 0x50},
    {{0, 0, 31, 0x50}, 4, 0xF0},  {{0, 0, 31, 0x63}, 34, 0xB3}, {{0, 0, 31, 0x60}, 34, 0xBF},
    {{0, 0, 31, 0x7A}, 34, 0xAA}, {{0, 0, 31, 0x70}, 34, 0xAF}, {{0, 0, 31, 0x90}, 0, 0},
    {{0, 0, 99, 1}, 0, 0},
};

}  // namespace

TEST(LoadOKTTest, ModuleBuiltInTheTest) {
  std::vector<TCell> effectCells;
  for (const TEffectRow& row : EffectRows) effectCells.push_back(row.In);
  const Bytes bytes = BuildOKT(effectCells);
  TEngineTrack track;
  ASSERT_TRUE(Read(track, bytes));
  EXPECT_EQ(track.TrackType, ettOKT);
  EXPECT_EQ(track.TrackChannelsCount, 6);
  EXPECT_EQ(track.ChannelSettings[0].Panning, 255);
  EXPECT_EQ(track.ChannelSettings[1].Panning, 0);
  EXPECT_EQ(track.InitialSpeed, 31);
  EXPECT_EQ(track.PatternCount, 2);
  EXPECT_EQ(track.TrackLength, 3);
  EXPECT_EQ(track.PatternOrder.HolePatternOrderWert(1), 1);
  EXPECT_EQ(track.PatternOrder.HolePatternOrderWert(2), 0);
  EXPECT_EQ(track.PatternOrder.HolePatternOrderWert(5), PatternOrderEnd);  // beyond the song length

  const TEnginePattern& p0 = *track.Patterns[0];
  EXPECT_EQ(p0.HoleNote(0, 0).Note, 49);
  EXPECT_EQ(p0.HoleNote(0, 0).Instrument, 1);
  EXPECT_EQ(p0.HoleNote(0, 1).Note, 84);
  EXPECT_EQ(p0.HoleNote(0, 1).Instrument, 2);
  EXPECT_EQ(p0.HoleNote(63, 5).Note, 0);
  for (size_t i = 0; i < std::size(EffectRows); ++i) {
    const TEnginePatternNote cell = p0.HoleNote(int32_t((6 + i) / 6), int32_t((6 + i) % 6));
    EXPECT_EQ(int(cell.Effect), int(EffectRows[i].Effect)) << i;
    EXPECT_EQ(int(cell.EffectParameter), int(EffectRows[i].Parameter)) << i;
  }
  EXPECT_EQ(track.Patterns[1]->HoleNote(0, 0).Note, 61);

  const TEngineSample& kick = *track.Samples[1];
  EXPECT_EQ(kick.Name, "kick");
  EXPECT_EQ(kick.Length, 8u);
  EXPECT_FALSE(kick.Loop);
  EXPECT_EQ(kick.Volume, 256);
  EXPECT_EQ(kick.Data()[7], 8);
  const TEngineSample& pad = *track.Samples[2];
  EXPECT_EQ(pad.Name, "pad");
  EXPECT_TRUE(pad.Loop);
  EXPECT_EQ(pad.LoopStart, 4u);
  EXPECT_EQ(pad.LoopEnd, 12u);
  EXPECT_EQ(pad.Data()[0], 0x80);
  EXPECT_EQ(track.Samples[3], nullptr);

  // libopenmpt reads the same notes.
  openmpt_module* mod = openmpt_module_create_from_memory2(bytes.data(), bytes.size(), nullptr, nullptr, nullptr,
                                                           nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(mod, nullptr);
  for (int32_t c = 0; c < 6; ++c) {
    EXPECT_EQ(openmpt_module_get_pattern_row_channel_command(mod, 0, 0, c, OPENMPT_MODULE_COMMAND_NOTE),
              p0.HoleNote(0, c).Note) << c;
  }
  openmpt_module_destroy(mod);
}

TEST(LoadOKTTest, DamagedFilesAreRefusedOrReadAsFarAsTheyGo) {
  const Bytes good = BuildOKT({});
  TEngineTrack track;
  Bytes wrongSignature = good;
  wrongSignature[7] = 'X';
  EXPECT_FALSE(Read(track, wrongSignature));

  // A pattern stating more rows than its chunk holds is refused without sizing the pattern.
  Bytes rows = BuildOKT({});
  Bytes hugeRows{'O', 'K', 'T', 'A', 'S', 'O', 'N', 'G'};
  OKTChunk(hugeRows, "PBOD", {0xFF, 0xFF, 1, 2, 3, 4});
  EXPECT_FALSE(Read(track, hugeRows));

  // A chunk header cut short, and a chunk whose length runs past the end (read as far as it goes).
  Bytes cut = good;
  cut.resize(cut.size() - 5);
  EXPECT_FALSE(Read(track, cut));
  Bytes overlong{'O', 'K', 'T', 'A', 'S', 'O', 'N', 'G'};
  OKTChunk(overlong, "SPEE", {0, 5}, 0xFFFFFFF8);
  EXPECT_TRUE(Read(track, overlong));
  EXPECT_EQ(track.InitialSpeed, 5);

  for (const auto& path : kavotest::CorpusFiles("broken")) {
    if (path.extension() != ".okt") continue;
    SCOPED_TRACE(path.filename().string());
    TEngineTrack broken;
    Read(broken, kavotest::ReadFileBytes(path));  // either answer; no fault under the sanitizers
  }
}

}  // namespace loadOKTTestUnit
