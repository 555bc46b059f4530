// The oldest native generation's own encodings: the cell stream's worked examples as bytes, the
// decoder's rules for short, wrapping and zero-length items, letter effects, packing and unpacking
// at every level, the automation block and the instrument envelope.

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Formats/Native/EngineQXTMChunks.h"
#include "Engine/Playback/EngineTrack.h"

// Own scope: the test executables compile their files in batches.
namespace engineQXTMChunksTestUnit {

using EngineQXT::TChunkReader;
using EngineQXT::TChunkWriter;
using namespace EngineQXTM;

namespace {

TEnginePatternNote Note(uint8_t note) {
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Note = note;
  return cell;
}

std::vector<uint8_t> Pack(const std::vector<TEnginePatternNote>& column, TEnginePatternCompressionLevel level) {
  TChunkWriter out;
  PackChannelCells(column, level, out);
  return out.Data;
}

std::vector<TEnginePatternNote> Unpack(const std::vector<uint8_t>& bytes, size_t rows,
                                       const TEngineTrack* letters = nullptr) {
  std::vector<TEnginePatternNote> column(rows, EmptyPatternNote);
  TChunkReader in(bytes);
  UnpackChannelCells(in, column, letters);
  return column;
}

// 64 rows, a note on row 0 only.
std::vector<TEnginePatternNote> NoteOnFirstRow() {
  std::vector<TEnginePatternNote> column(64, EmptyPatternNote);
  column[0] = Note(49);
  return column;
}

// 8 rows: four different cells, then the same four again.
std::vector<TEnginePatternNote> RepeatedFour() {
  std::vector<TEnginePatternNote> column;
  for (int i = 0; i < 8; ++i) column.push_back(Note(uint8_t(10 + i % 4)));
  return column;
}

std::vector<uint8_t> Concat(std::vector<uint8_t> head, size_t zeros) {
  head.insert(head.end(), zeros, 0x00);
  return head;
}

TEST(EngineQXTMChunks, WorkedExamplesPackToTheirBytes) {
  struct TRow {
    const char* Name;
    std::vector<TEnginePatternNote> Column;
    TEnginePatternCompressionLevel Level;
    std::vector<uint8_t> Bytes;
  };
  const TRow rows[] = {
      {"note on row 0, fast", NoteOnFirstRow(), epclFast, Concat({0x01, 49, 0x80}, 62)},
      {"note on row 0, good", NoteOnFirstRow(), epclGood, {0x01, 49, 0x41, 0, 62, 0x00}},
      {"rows 4..7 repeat rows 0..3, best", RepeatedFour(), epclBest,
       {0x01, 10, 0x01, 11, 0x01, 12, 0x01, 13, 0x84, 4}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    const auto bytes = Pack(row.Column, row.Level);
    EXPECT_EQ(bytes, row.Bytes);
    EXPECT_EQ(Unpack(bytes, row.Column.size()), row.Column);
  }
}

// Columns that exercise differences, runs and copies: every level packs them so that they unpack
// to the same cells.
TEST(EngineQXTMChunks, EveryLevelUnpacksToTheSameCells) {
  std::vector<std::vector<TEnginePatternNote>> columns;
  columns.push_back(NoteOnFirstRow());
  columns.push_back(RepeatedFour());
  std::vector<TEnginePatternNote> mixed(256, EmptyPatternNote);
  uint32_t seed = 12345;
  for (size_t r = 0; r < mixed.size(); ++r) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t pick = (seed >> 16) % 8;
    if (pick < 3) continue;  // stays empty
    if (pick < 5 && r > 0) {
      mixed[r] = mixed[r - 1];  // a run
      continue;
    }
    if (pick == 5 && r >= 16) {
      mixed[r] = mixed[r - 16];  // material a copy can find
      continue;
    }
    TEnginePatternNote& cell = mixed[r];
    cell.Note = uint8_t(1 + (seed >> 8) % 120);
    cell.Instrument = uint8_t((seed >> 4) % 5);
    cell.VolumeCommand = uint8_t((seed >> 3) % 3);
    cell.Volume = uint8_t((seed >> 5) % 65);
    cell.Panning = (seed & 1) ? 255 : uint8_t(seed >> 24);
    cell.Filter = (seed & 2) ? 255 : uint8_t(seed >> 20);
    cell.Effect = uint16_t((seed >> 6) % 40);
    cell.EffectParameter = uint8_t(seed >> 12);
  }
  columns.push_back(mixed);
  columns.push_back(std::vector<TEnginePatternNote>(256, Note(5)));
  columns.push_back(std::vector<TEnginePatternNote>(1, Note(7)));
  for (size_t i = 0; i < columns.size(); ++i)
    for (const auto level : {epclFast, epclGood, epclBest}) {
      SCOPED_TRACE(testing::Message() << "column " << i << " level " << int(level));
      EXPECT_EQ(Unpack(Pack(columns[i], level), columns[i].size()), columns[i]);
    }
}

TEST(EngineQXTMChunks, DecoderRules) {
  TEnginePatternNote wide = EmptyPatternNote;
  wide.VolumeCommand = 0x0123;
  wide.EffectParameter = 0x0456;
  TEnginePatternNote narrow = wide;
  narrow.VolumeCommand = 0x23;
  narrow.EffectParameter = 0x56;
  TEnginePatternNote held = Note(30);
  held.Instrument = 2;

  struct TRow {
    const char* Name;
    std::vector<uint8_t> Bytes;
    size_t Rows;
    std::vector<TEnginePatternNote> Expected;
  };
  const TRow rows[] = {
      // Volume command and parameter travel as their low bytes.
      {"wide fields", Pack({wide}, epclFast), 1, {narrow}},
      // The stream ends after row 0: every further flag byte reads as 0 and repeats the cell.
      {"short stream", {0x03, 30, 2}, 4, {held, held, held, held}},
      // A run of 0 fills nothing; the next item codes the same row.
      {"run of zero", {0x41, 30, 0, 0x80, 0x00}, 2, {EmptyPatternNote, EmptyPatternNote}},
      // A run never reaches past the last row.
      {"run past the end", {0x41, 30, 200}, 3, {Note(30), Note(30), Note(30)}},
      // Distance 3 from row 1 wraps to rows 254, 255: beyond the pattern, so empty cells.
      {"wrapping copy", {0x01, 30, 0x82, 3, 0x00}, 4, {Note(30), EmptyPatternNote, EmptyPatternNote, EmptyPatternNote}},
      // A copy stops filling at the last row.
      {"copy past the end", {0x01, 30, 0x00, 0xFF, 2}, 4, {Note(30), Note(30), Note(30), Note(30)}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(Unpack(row.Bytes, row.Rows), row.Expected);
  }
}

TEST(EngineQXTMChunks, LetterEffectsBecomeInternalEffectsOnEveryRowTheyHold) {
  TEngineTrack song;
  // Row 0: letter 4 (D, volume slide) with parameter 0x0F, row 1: the same cell (no fields),
  // row 2: letter 1 (A, set speed) 6.
  const std::vector<uint8_t> bytes{0x20, 4, 0x0F, 0x00, 0x20, 1, 6};
  const auto column = Unpack(bytes, 3, &song);
  TEnginePatternNote first = EmptyPatternNote;
  first.Effect = 4;
  first.EffectParameter = 0x0F;
  song.KonvertiereS3MEffekt(first, true);
  TEnginePatternNote third = EmptyPatternNote;
  third.Effect = 1;
  third.EffectParameter = 6;
  song.KonvertiereS3MEffekt(third, true);
  EXPECT_EQ(column[0], first);
  EXPECT_EQ(column[1], first);
  EXPECT_EQ(column[2], third);
  // Without letters the same bytes hold a Word effect: the two differ.
  EXPECT_NE(Unpack(bytes, 3), column);
}

TEST(EngineQXTMChunks, AutomationBlock) {
  TEngineAutomationEnvelope envelope;
  ClearAutomationEnvelope(envelope);
  envelope.Count = 2;
  envelope.DefaultKind = 3;
  envelope.Positions[0] = 0;
  envelope.Positions[1] = 63;
  envelope.Values[0] = 10;
  envelope.Values[1] = 200;
  TChunkWriter out;
  EngineQXTM::WriteAutomation(out, envelope);
  EXPECT_EQ(out.Data, (std::vector<uint8_t>{2, 0, 3, 0, 63, 10, 200}));
  TEngineAutomationEnvelope back;
  TChunkReader in(out.Data);
  EngineQXTM::ReadAutomation(in, back);
  EXPECT_EQ(back.Count, 2);
  EXPECT_EQ(back.DefaultKind, 3);
  EXPECT_EQ(back.Positions[1], 63);
  EXPECT_EQ(back.Values[1], 200);
  EXPECT_EQ(back.Kinds[0], AutomationKindDefault);

  // A count above 256: 256 positions and 256 values are read, and the next block follows them.
  std::vector<uint8_t> big{0x2C, 0x01, 1};  // 300 nodes
  for (int i = 0; i < 256; ++i) big.push_back(uint8_t(i));
  for (int i = 0; i < 256; ++i) big.push_back(uint8_t(255 - i));
  big.insert(big.end(), {1, 0, 2, 9, 99});  // one node at 9, value 99
  TChunkReader bigIn(big);
  EngineQXTM::ReadAutomation(bigIn, back);
  EXPECT_EQ(back.Count, 256);
  EXPECT_EQ(back.Positions[255], 255);
  EXPECT_EQ(back.Values[255], 0);
  EngineQXTM::ReadAutomation(bigIn, back);
  EXPECT_EQ(back.Count, 1);
  EXPECT_EQ(back.Positions[0], 9);
  EXPECT_EQ(back.Values[0], 99);

  // The writer cuts a count above 256 in the envelope itself.
  envelope.Count = 400;
  TChunkWriter cut;
  EngineQXTM::WriteAutomation(cut, envelope);
  EXPECT_EQ(envelope.Count, 256);
  EXPECT_EQ(cut.Data.size(), 3u + 2 * 256);
}

TEST(EngineQXTMChunks, InstrumentEnvelope) {
  struct TRow {
    const char* Name;
    int Speed;
    int Middle;
    int Interpolation;
    uint8_t Flags;   // expected flags byte
    size_t Size;     // expected bytes for two points
  };
  const TRow rows[] = {
      {"plain", 0, 0, 1, 0x01, 15 + 2 * 3},
      {"LFO", 16, -16, 1, 0x11, 15 + 5 + 2 * 3},
      {"cubic", 0, 0, 3, 0x21, 15 + 1 + 2 * 3},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TEngineEnvelope envelope(eetVol);
    envelope.Active = true;
    envelope.PointCount = 2;
    envelope.Positions[1] = 500;
    envelope.Values[0] = 64;
    envelope.Values[1] = 7;
    envelope.LFOSpeed = uint8_t(row.Speed);
    envelope.LFOMiddle = int8_t(row.Middle);
    envelope.Interpolation = uint8_t(row.Interpolation);
    envelope.Swing = 9;
    TChunkWriter out;
    EngineQXTM::WriteEnvelope(out, envelope);
    EXPECT_EQ(out.Data[0], row.Flags);
    EXPECT_EQ(out.Data.size(), row.Size);
    TEngineEnvelope back(eetVol);
    TChunkReader in(out.Data);
    EngineQXTM::ReadEnvelope(in, back);
    EXPECT_EQ(back.PointCount, 2);
    EXPECT_EQ(back.Positions[1], 500);
    EXPECT_EQ(back.Values[1], 7);
    EXPECT_EQ(back.LFOSpeed, row.Speed);
    EXPECT_EQ(back.LFOMiddle, row.Middle);
    EXPECT_EQ(back.Interpolation, row.Interpolation);
    EXPECT_EQ(back.Swing, 9);
  }

  // A loop whose points are not all there is switched off; 300 points keep 256 and the values
  // are those behind all 300 positions.
  TChunkWriter hostile;
  hostile.Byte(0x03);  // active, loop
  hostile.Word(300);
  hostile.Word(2);
  hostile.Word(299);  // loop end beyond the kept points
  hostile.Word(0);
  hostile.Word(0);
  hostile.Word(0);
  hostile.Byte(60);
  hostile.ShortInt(0);
  for (int i = 0; i < 300; ++i) hostile.Word(uint16_t(i));
  for (int i = 0; i < 300; ++i) hostile.Byte(uint8_t(i % 64));
  TEngineEnvelope back(eetVol);
  TChunkReader in(hostile.Data);
  EngineQXTM::ReadEnvelope(in, back);
  EXPECT_EQ(back.PointCount, 256);
  EXPECT_EQ(back.Positions[255], 255);
  EXPECT_EQ(back.Values[255], 255 % 64);
  EXPECT_FALSE(back.Loop);
  EXPECT_TRUE(back.Active);
}

}  // namespace

}  // namespace engineQXTMChunksTestUnit
