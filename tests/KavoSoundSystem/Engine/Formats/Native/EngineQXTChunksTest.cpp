// The native format's building blocks: the byte sequences of packed pattern cells and high
// bytes, automation blocks and envelopes, the payload reader's short reads, and the vibrato
// table chunk.

#include <gtest/gtest.h>

#include <vector>

#include "Engine/Formats/Native/EngineQXTChunks.h"
#include "Engine/Playback/EngineTrack.h"

// Own scope: the test executables compile their files in batches.
namespace engineQXTChunksTestUnit {

using namespace EngineQXT;

namespace {

// Starts from the empty cell and not from zeros, so fields without a parameter here keep their
// empty values; the whole-cell comparisons below depend on that.
TEnginePatternNote ChunkCell(uint8_t note, uint8_t instrument, uint16_t effect = 0, uint16_t parameter = 0,
                        uint16_t volumeCommand = 0, uint8_t volume = 0) {
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Note = note;
  cell.Instrument = instrument;
  cell.Effect = effect;
  cell.EffectParameter = parameter;
  cell.VolumeCommand = volumeCommand;
  cell.Volume = volume;
  return cell;
}

// Packed serves in both directions: it is the expected output for Cells and then the input that
// has to unpack to them again.
struct TPackRow {
  const char* Name;
  std::vector<TEnginePatternNote> Cells;
  std::vector<uint8_t> Packed;
};

TEST(EngineQXTChunks, PatternCellsPackIntoTheirBytes) {
  // A group is a flag byte, the changed values and an optional count. Bit 0x01 marks the note,
  // 0x02 the instrument, 0x04 the volume command with its volume; 0x40 puts the marked fields back
  // to 0 without value bytes, 0x80 adds a run count after the values. Changes are against the cell
  // before, at first an empty one. A count is one byte, so 256 empty cells take a run of 255
  // (0x80, 255) and a single repeat (0x00).
  const TPackRow rows[] = {
      {"64 rows x 4 channels, all empty", std::vector<TEnginePatternNote>(256, EmptyPatternNote), {0x80, 255, 0x00}},
      {"instrument 5, then instrument 0", {ChunkCell(0, 5), ChunkCell(0, 0)}, {0x02, 5, 0x42}},
      {"note 49 instrument 1 after the empty cell", {ChunkCell(49, 1)}, {0x03, 49, 1}},
      {"effect word and parameter low byte", {ChunkCell(0, 0, 0x0123, 0x0310)}, {0x30, 0x23, 0x01, 0x10}},
      {"volume command low byte and volume", {ChunkCell(0, 0, 0, 0, 0x1234, 7)}, {0x04, 0x34, 7}},
      {"three equal notes, then back to empty", {ChunkCell(1, 1), ChunkCell(1, 1), ChunkCell(1, 1), EmptyPatternNote},
       {0x83, 1, 1, 3, 0x43}},
  };
  for (const TPackRow& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(PackPatternCells(row.Cells), row.Packed);
    // Filled with note 9, instrument 9, so a cell the unpacker leaves unwritten shows up even
    // where an empty one is expected.
    std::vector<TEnginePatternNote> unpacked(row.Cells.size(), ChunkCell(9, 9));
    UnpackPatternCells(row.Packed, unpacked);
    for (size_t i = 0; i < row.Cells.size(); ++i) {
      TEnginePatternNote expected = row.Cells[i];
      expected.VolumeCommand &= 0xFF;  // the high bytes travel in their own chunks
      expected.EffectParameter &= 0xFF;
      EXPECT_TRUE(unpacked[i] == expected) << i;
    }
  }
}

TEST(EngineQXTChunks, HighBytesPackIntoTheirBytes) {
  struct TRow {
    const char* Name;
    std::vector<TEnginePatternNote> Cells;
    THighByteField Field;
    std::vector<uint8_t> Packed;
  };
  // The same scheme for a single value per cell: 0x01 brings a new high byte, 0x41 returns it to
  // 0, 0x80 adds a run count. The last row gives 0x81, 2, 2 (value 2 for two cells), then 0x41 for
  // the parameter 5, whose high byte is 0.
  const TRow rows[] = {
      {"parameter 0x0310", {ChunkCell(0, 0, 1, 0x0310)}, THighByteField::EffectParameter, {0x01, 0x03}},
      {"volume command 0x1234", {ChunkCell(0, 0, 0, 0, 0x1234)}, THighByteField::VolumeCommand, {0x01, 0x12}},
      {"all below 256", std::vector<TEnginePatternNote>(4, ChunkCell(0, 0, 1, 0x20)), THighByteField::EffectParameter,
       {0x80, 4}},
      {"up, held, back to 0", {ChunkCell(0, 0, 1, 0x200), ChunkCell(0, 0, 1, 0x200), ChunkCell(0, 0, 1, 5)},
       THighByteField::EffectParameter, {0x81, 2, 2, 0x41}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(PackHighBytes(row.Cells, row.Field), row.Packed);
    // Unpacking restores the high bytes and keeps the low bytes where they are.
    std::vector<TEnginePatternNote> cells = row.Cells;
    // This is the state UnpackPatternCells leaves behind: low bytes only.
    for (auto& cell : cells) {
      cell.EffectParameter &= 0xFF;
      cell.VolumeCommand &= 0xFF;
    }
    UnpackHighBytes(row.Packed, cells, row.Field);
    for (size_t i = 0; i < cells.size(); ++i) {
      // Only the field named by the row is compared, as the other one has lost its high byte above
      // and is not restored by this call.
      const uint16_t expected =
          row.Field == THighByteField::EffectParameter ? row.Cells[i].EffectParameter : row.Cells[i].VolumeCommand;
      const uint16_t actual =
          row.Field == THighByteField::EffectParameter ? cells[i].EffectParameter : cells[i].VolumeCommand;
      EXPECT_EQ(actual, expected);
    }
  }
}

TEST(EngineQXTChunks, ShortCellDataRepeatsTheLastCell) {
  std::vector<TEnginePatternNote> cells(5, EmptyPatternNote);
  // Three bytes code one cell; past the end of the data the remaining four cells repeat it.
  UnpackPatternCells(std::vector<uint8_t>{0x03, 49, 1}, cells);
  for (const auto& cell : cells) EXPECT_EQ(cell, ChunkCell(49, 1));
  // A count of 0 fills nothing; the next group goes on at the same cell.
  UnpackPatternCells(std::vector<uint8_t>{0x81, 7, 0, 0x01, 8, 0x80, 9}, cells);
  // Note 7 had the count 0, so note 8 lands in cell 0. The final run asks for 9 cells where 4 are
  // left and ends at the last one.
  EXPECT_EQ(cells[0].Note, 8);
  EXPECT_EQ(cells[4].Note, 8);
}

TEST(EngineQXTChunks, AutomationBlocks) {
  TEngineAutomationEnvelope envelope{};
  ClearAutomationEnvelope(envelope);
  envelope.DefaultKind = AutomationKindCosine;
  TChunkWriter out;
  WriteAutomation(out, envelope);
  // An empty block is still three bytes: the node count as a word, low byte first, then the
  // default kind.
  EXPECT_EQ(out.Data, (std::vector<uint8_t>{0, 0, 2}));

  AddAutomationEnvelopeNode(&envelope, 0, 10, AutomationKindDefault);
  AddAutomationEnvelopeNode(&envelope, 8, 20, AutomationKindDefault);
  // The writer appends, so the previous block has to go before the next comparison.
  out.Data.clear();
  WriteAutomation(out, envelope);
  EXPECT_EQ(out.Data, (std::vector<uint8_t>{2, 0, 2, 0, 8, 10, 20}));
  envelope.Kinds[1] = AutomationKindHermite;
  out.Data.clear();
  WriteAutomation(out, envelope);
  // One node with its own kind sets bit 7 of the kind byte (2 becomes 0x82) and adds a kind for
  // every node after the values: 128 for the default, 4 for Hermite.
  EXPECT_EQ(out.Data, (std::vector<uint8_t>{2, 0, 0x82, 0, 8, 10, 20, 128, 4}));

  TEngineAutomationEnvelope read{};
  TChunkReader in(out.Data);
  ReadAutomation(in, read);
  EXPECT_EQ(read.Count, 2);
  EXPECT_EQ(read.DefaultKind, AutomationKindCosine);
  EXPECT_EQ(read.Kinds[1], AutomationKindHermite);
  EXPECT_EQ(read.Values[1], 20);

  // A count above 256 keeps 256 nodes and reads past the rest, so the next block is in step.
  std::vector<uint8_t> big{0x2C, 0x01, 0};  // 300 nodes
  // 300 positions and 300 values, no kinds because bit 7 of the kind byte is clear.
  for (int i = 0; i < 600; ++i) big.push_back(uint8_t(i));
  // One node at position 42 with value 43; a reader that stopped after 256 nodes' bytes would take
  // leftovers for this block.
  big.insert(big.end(), {1, 0, 0, 42, 43});
  TChunkReader bigIn(big);
  ReadAutomation(bigIn, read);
  EXPECT_EQ(read.Count, 256);
  ReadAutomation(bigIn, read);
  EXPECT_EQ(read.Count, 1);
  EXPECT_EQ(read.Positions[0], 42);
  EXPECT_EQ(read.Kinds[0], AutomationKindDefault);
}

TEST(EngineQXTChunks, EnvelopeLoopsOutsideThePointsAreSwitchedOff) {
  TEngineEnvelope envelope(eetVol);
  // The new envelope already has two points, so the loop 0 to 1 and the sustain loop at 1 are
  // within range.
  envelope.Loop = envelope.SustainLoop = envelope.Active = true;
  envelope.LoopStart = 0;
  envelope.LoopEnd = 1;
  envelope.SustainStart = envelope.SustainEnd = 1;
  TChunkWriter out;
  WriteEnvelope(out, envelope);
  EXPECT_EQ(out.Data[0], 0x07);  // point kinds all 128: bit 4 clear
  TEngineEnvelope read(eetVol);
  TChunkReader in(out.Data);
  ReadEnvelope(in, read);
  EXPECT_TRUE(read.Loop && read.SustainLoop);
  EXPECT_EQ(read.PointCount, 2);

  // Loop end 5 and sustain start 300 of a two-point envelope: both loops off.
  out.Data[5] = 5;
  // Sustain start is a word, low byte first: 0x2C, 0x01 is 300. With two points the highest valid
  // index is 1.
  out.Data[7] = 0x2C;
  out.Data[8] = 0x01;
  TChunkReader bad(out.Data);
  ReadEnvelope(bad, read);
  // A bad range costs only its own loop flag; the envelope itself stays active.
  EXPECT_TRUE(read.Active);
  EXPECT_FALSE(read.Loop);
  EXPECT_FALSE(read.SustainLoop);
}

TEST(EngineQXTChunks, ShortPayloadsReadAsZerosAndEmptyTexts) {
  const std::vector<uint8_t> payload{5, 'a', 'b', 0x34};
  TChunkReader in(payload);
  EXPECT_EQ(in.String(), "");  // promises 5 bytes, holds 3
  // The failed text has used up the payload: had the reader stayed behind the length byte, this
  // word would be made of 'a' and 'b'.
  EXPECT_EQ(in.Word(), 0);
  TChunkReader words(payload);
  // Low byte first: 5, 'a' (0x61), 'b' (0x62), 0x34.
  EXPECT_EQ(words.LongWord(), 0x3462'6105u);
  EXPECT_EQ(words.Byte(), 0);
  std::vector<uint8_t> text{3, 'x', 'y', 'z', 1};
  TChunkReader texts(text);
  EXPECT_EQ(texts.String(), "xyz");
  EXPECT_EQ(texts.Boolean(), true);
}

TEST(EngineQXTChunks, VibratoTableChunk) {
  TEngineTrack song;
  song.OPL3VibratoTables[0].Settings = {3, 10, 11, 12, 13, 14};
  song.OPL3VibratoTables[0].Steps[0] = -5;
  song.OPL3VibratoTables[0].Steps[1] = 0;
  song.OPL3VibratoTables[0].Steps[2] = 7;
  TChunkWriter block;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;
  // The writer fills the shared block and calls back with the tag once a chunk is complete. The
  // callback must copy the data and then clear it, or the next chunk would begin with this one's
  // bytes.
  WriteOPL3Tables(song, block, [&](const char* tag) {
    chunks.emplace_back(std::string(tag, 4), block.Data);
    block.Data.clear();
  });
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].first, "OPLV");
  // The six settings are followed by three steps as signed bytes, -5 being 0xFB.
  EXPECT_EQ(chunks[0].second, (std::vector<uint8_t>{1, 3, 10, 11, 12, 13, 14, 0xFB, 0x00, 0x07}));

  TEngineTrack reloaded;
  const TTag tag{'O', 'P', 'L', 'V'};
  ASSERT_TRUE(ReadOPL3Chunk(reloaded, tag, chunks[0].second));
  EXPECT_EQ(reloaded.OPL3VibratoTables[0].Settings, song.OPL3VibratoTables[0].Settings);
  EXPECT_EQ(reloaded.OPL3VibratoTables[0].Steps[0], -5);
  EXPECT_EQ(reloaded.OPL3VibratoTables[0].Steps[2], 7);
  // Four bytes under the same tag are the volume lock mask.
  ASSERT_TRUE(ReadOPL3Chunk(reloaded, tag, std::vector<uint8_t>{0x21, 0, 0, 0x80}));
  // The payload length decides the meaning here. The mask is read low byte first, and the table
  // loaded before stays as it was.
  EXPECT_EQ(reloaded.VolumeLockMask, 0x80000021u);
  EXPECT_EQ(reloaded.OPL3VibratoTables[0].Steps[2], 7);
}

// A riff whose columns name instruments: the lines in "OPLR", the instruments in "OPRN" after it (a
// riff without any writes no "OPRN"); a reader that knows only "OPLR" keeps the notes.
TEST(EngineQXTChunks, RiffChunksCarryTheColumnsInstruments) {
  TEngineTrack song;
  song.OPL3Riffs.resize(2);
  for (TEngineOPL3Riff& riff : song.OPL3Riffs) {
    riff.Setting = 6;
    riff.Lines.resize(2);
    riff.Lines[0].Value1 = 0;
    riff.Lines[0].Value2 = 2;
    riff.Lines[0].Columns[0].Values = {1, 3, 9, 2, 0};
    riff.Lines[0].Columns[1].Values = {5, 4, 0, 0, 0};
    riff.Lines[1].Value1 = 4;
    riff.Lines[1].Flag = true;
    riff.Lines[1].Value2 = 1;
    riff.Lines[1].Columns[0].Values = {15, 0, 0, 0, 0};
  }
  // Only the second riff gets instruments, so three chunks are expected: two "OPLR" and a single
  // "OPRN".
  song.OPL3Riffs[1].Lines[0].Columns[1].Instrument = 7;
  song.OPL3Riffs[1].Lines[1].Columns[0].Instrument = 130;
  TChunkWriter block;
  std::vector<std::pair<std::string, std::vector<uint8_t>>> chunks;
  WriteOPL3Tables(song, block, [&](const char* tag) {
    chunks.emplace_back(std::string(tag, 4), block.Data);
    block.Data.clear();
  });
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].first, "OPLR");
  EXPECT_EQ(chunks[1].first, "OPLR");
  EXPECT_EQ(chunks[2].first, "OPRN");
  EXPECT_EQ(chunks[2].second, (std::vector<uint8_t>{2, 0, 2, 0, 7, 1, 130}));

  TEngineTrack reloaded;
  // The order matters: the riff must exist from its "OPLR" before "OPRN" can put instruments into
  // it.
  for (const auto& [tag, payload] : chunks)
    ASSERT_TRUE(ReadOPL3Chunk(reloaded, TTag{tag[0], tag[1], tag[2], tag[3]}, payload));
  ASSERT_EQ(reloaded.OPL3Riffs.size(), 2u);
  for (size_t r = 0; r < 2; ++r)
    for (size_t l = 0; l < 2; ++l)
      for (size_t c = 0; c < 4; ++c) {
        const TEngineOPL3RiffColumn& got = reloaded.OPL3Riffs[r].Lines[l].Columns[c];
        const TEngineOPL3RiffColumn& want = song.OPL3Riffs[r].Lines[l].Columns[c];
        // All columns are compared, so an instrument put into the wrong column or riff is noticed
        // too.
        EXPECT_EQ(got.Values, want.Values) << r << " " << l << " " << c;
        EXPECT_EQ(got.Instrument, want.Instrument) << r << " " << l << " " << c;
      }
  // Instruments of a riff that is not there, or of more lines than it has, go nowhere.
  ASSERT_TRUE(ReadOPL3Chunk(reloaded, TTag{'O', 'P', 'R', 'N'}, std::vector<uint8_t>{9, 0, 1, 5}));
  ASSERT_TRUE(ReadOPL3Chunk(reloaded, TTag{'O', 'P', 'R', 'N'}, std::vector<uint8_t>{1, 0, 1, 3, 9, 4, 4, 4, 4, 4, 4, 4}));
  EXPECT_EQ(reloaded.OPL3Riffs[0].Lines[0].Columns[0].Instrument, 3);
  EXPECT_EQ(reloaded.OPL3Riffs[0].Lines[1].Columns[3].Instrument, 4);
}

}  // namespace

}  // namespace engineQXTChunksTestUnit
