// The oldest native reader on crafted files: the framing's edge cases, the song-level chunks,
// patterns, samples and instruments as the format gives them, and hostile numbers and truncated
// files, which fail cleanly and allocate no more than the file's bytes justify.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Formats/Native/EngineQXTChunks.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "QXTFileBytes.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadOldOldQXTTestUnit {

using namespace kavotest;
using EngineQXT::TChunkWriter;

namespace {

struct TInfo {
  uint16_t Flags = 0x8000;  // internal effect numbers
  uint8_t Speed = 6;
  uint8_t Tempo = 125;
  uint16_t Patterns = 1;
  uint16_t Samples = 0;
  uint16_t Instruments = 0;
  uint16_t Channels = 4;
  uint16_t Drums = 0;
  uint8_t Compression = 1;
  uint8_t Notation = 3;
};

TQXTChunk Info(const TInfo& info) {
  TChunkWriter out;
  out.Word(info.Flags);
  out.Byte(info.Speed);
  out.Byte(info.Tempo);
  out.Word(128);  // stereo separation
  out.Word(128);  // global volume
  out.Word(48);   // mixing volume
  out.Word(0);    // restart position
  out.Word(info.Patterns);
  out.Word(info.Samples);
  out.Word(info.Instruments);
  out.Word(info.Channels);
  out.Word(0x1234);  // reserved
  out.Word(info.Drums);
  out.Byte(info.Compression);
  out.Byte(info.Notation);
  return {"INFO", out.Data};
}

TQXTChunk Chunk(const char* tag, const TChunkWriter& out) { return {tag, out.Data}; }

// The payload of "DRCI" for Count drum channels named "d".
TChunkWriter DrumSettings(int Count) {
  TChunkWriter settings;
  for (int c = 0; c < Count; ++c) {
    settings.String("d");
    settings.Word(0);
    settings.Word(64);
    settings.Byte(0);
  }
  return settings;
}
const TQXTChunk Done{"DONE", {}};

bool LoadFile(TEngineTrack& song, const std::vector<uint8_t>& bytes) {
  TKavoStream in;
  LoadBytes(in, bytes);
  return song.LadeOldOldQXT(in);
}

// "SMPL" of a sample with these frames, channels and bits, its data length field and the data.
TQXTChunk Sample(uint8_t number, uint32_t frames, uint8_t channels, uint8_t bits, uint32_t stored, size_t dataBytes,
                 uint32_t speed = 22050) {
  TChunkWriter out;
  out.Byte(number);
  out.String("smp");
  out.String("smp.wav");
  out.Byte(0);
  out.LongWord(stored);
  out.LongWord(frames);
  for (int i = 0; i < 4; ++i) out.LongWord(0);  // loops
  out.LongWord(speed);
  out.Word(128);
  out.Word(256);
  out.Word(64);
  for (int i = 0; i < 4; ++i) out.Byte(0);  // vibrato
  out.Byte(channels);
  out.Byte(bits);
  for (size_t i = 0; i < dataBytes; ++i) out.Byte(uint8_t(i));
  out.Byte(3);  // resampling method
  return Chunk("SMPL", out);
}

TEST(LoadOldOldQXT, Framing) {
  TEngineTrack song;
  // The header alone, total size 8: no "DONE".
  EXPECT_FALSE(LoadFile(song, QXTFile({}, "QXTM")));
  // Only "DONE": an empty native song.
  song.EffectLetterSet = eelsQXT;
  ASSERT_TRUE(LoadFile(song, QXTFile({Done}, "QXTM")));
  EXPECT_EQ(song.TrackType, ettQXT);
  EXPECT_EQ(song.MinimalPeriod, 8);
  EXPECT_EQ(song.MaximalPeriod, 61440);
  EXPECT_EQ(song.EffectLetterSet, eelsS3MIT);
  // The newer generation's tag is not this reader's.
  EXPECT_FALSE(LoadFile(song, QXTFile({Done}, "QXTF")));
  // Fewer than 8 bytes.
  EXPECT_FALSE(LoadFile(song, {'Q', 'X', 'T', 'M'}));
  // An unknown chunk between two known ones is skipped.
  TChunkWriter name;
  name.String("tune");
  TChunkWriter author;
  author.String("me");
  ASSERT_TRUE(LoadFile(song, QXTFile({Chunk("NAME", name), {"ZZZZ", std::vector<uint8_t>(10, 0xAB)},
                                      Chunk("AUTH", author), Done},
                                     "QXTM")));
  EXPECT_EQ(song.Name, "tune");
  EXPECT_EQ(song.Author, "me");
  // A declared size that ends before "DONE": the chunks behind it are not read.
  auto cut = QXTFile({Chunk("NAME", name), Done}, "QXTM");
  cut[4] = 8 + 8;  // room for the header and one chunk header: "NAME" and no more
  cut[5] = cut[6] = cut[7] = 0;
  EXPECT_FALSE(LoadFile(song, cut));
  EXPECT_EQ(song.Name, "tune");
}

TEST(LoadOldOldQXT, SongLevelChunks) {
  TEngineTrack song;
  TChunkWriter copy;
  copy.String("(c) old");
  TChunkWriter paed;
  paed.Byte(3);
  paed.Byte(12);
  TChunkWriter order;
  order.Byte(3);
  for (uint8_t entry : {0, 2, 254, 255}) order.Byte(entry);
  TChunkWriter channels;
  for (int c = 0; c < 4; ++c) {
    channels.String(c == 1 ? "bass" : "");
    channels.Word(uint16_t(c * 10));
    channels.Word(uint16_t(40 + c));
    channels.Byte(c == 1 ? 0x07 : 0);
  }
  TInfo info;
  info.Flags = 0x8000 | 0x0001 | 0x0008 | 0x0800;  // stereo, linear slides, original IT filter
  info.Tempo = uint8_t(300);                       // the writer keeps the low 8 bits: 44
  info.Compression = 2;
  ASSERT_TRUE(LoadFile(song, QXTFile({Info(info), Chunk("COPY", copy), Chunk("PAED", paed), Chunk("CHNS", channels),
                                      Chunk("PORD", order), Done},
                                     "QXTM")));
  EXPECT_EQ(song.RightsNotice, "(c) old");
  EXPECT_EQ(song.InitialBPM, 44);
  EXPECT_EQ(song.InitialBPMFraction, 0);
  EXPECT_EQ(song.MinimalBPM, 1);
  EXPECT_EQ(song.MaximalBPM, 255);
  EXPECT_TRUE(song.Stereo);
  EXPECT_TRUE(song.LinearSlides);
  EXPECT_TRUE(song.OriginalImpulseTrackerFilter);
  EXPECT_FALSE(song.InstrumentMode);
  EXPECT_EQ(song.LegacyInfoValue, 0x1234);
  EXPECT_EQ(song.EffectLetterSet, eelsQXT);
  EXPECT_EQ(song.PatternCompressionLevel, epclGood);  // "Best Compression" reloads as "Good"
  EXPECT_EQ(song.HighlightBeat, 3);
  EXPECT_EQ(song.HighlightMeasure, 12);
  EXPECT_EQ(song.TrackChannelsCount, 4);
  EXPECT_EQ(song.ChannelSettings[1].Name, "bass");
  EXPECT_EQ(song.ChannelSettings[1].Panning, 10u);
  EXPECT_EQ(song.ChannelSettings[1].Volume, 41u);
  EXPECT_TRUE(song.ChannelSettings[1].Surround && song.ChannelSettings[1].Mute && song.ChannelSettings[1].Disable);
  EXPECT_FALSE(song.ChannelSettings[2].Mute);
  EXPECT_EQ(song.TrackLength, 3);
  EXPECT_EQ(song.TrackEndPosition, 3);
  EXPECT_EQ(song.PatternOrder.HolePatternOrderWert(1), 2);
  EXPECT_EQ(song.PatternOrder.HolePatternOrderWert(2), PatternOrderSkip);
  EXPECT_EQ(song.PatternOrder.HolePatternOrderWert(3), PatternOrderEnd);
}

TEST(LoadOldOldQXT, CountsFromInfoAreHeldToTheSong) {
  struct TRow {
    const char* Name;
    TInfo Info;
    int32_t Channels;
    int32_t Patterns;
    int32_t Drums;
  };
  TInfo many;
  many.Channels = 300;
  many.Patterns = 250;
  TInfo none;
  none.Channels = 0;
  TInfo drums;
  // Each drum channel has its byte in "DRIN" and its settings in "DRCI": a file without them
  // describes none, whatever else it holds.
  drums.Drums = 65535;
  const TRow rows[] = {
      {"300 channels, 250 patterns", many, 256, 240, 0},
      {"no channels", none, 1, 1, 0},
      {"65535 drum channels in a small file", drums, 4, 1, 0},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TEngineTrack song;
    ASSERT_TRUE(LoadFile(song, QXTFile({Info(row.Info), Done}, "QXTM")));
    EXPECT_EQ(song.TrackChannelsCount, row.Channels);
    EXPECT_EQ(song.PatternCount, row.Patterns);
    EXPECT_EQ(song.DrumChannelsCount, row.Drums);
  }
  // Drum channels that the file's bytes can describe are kept.
  TInfo two;
  two.Drums = 2;
  TChunkWriter instruments;
  instruments.Byte(5);
  instruments.Byte(6);
  TEngineTrack song;
  ASSERT_TRUE(
      LoadFile(song, QXTFile({Info(two), Chunk("DRIN", instruments), Chunk("DRCI", DrumSettings(2)), Done}, "QXTM")));
  EXPECT_EQ(song.DrumChannelsCount, 2);
  EXPECT_EQ(song.DrumInstruments[1], 6);
  EXPECT_EQ(song.DrumChannelSettings[1].Name, "d");
  // The settings of one drum channel describe one, however many instrument bytes there are.
  TEngineTrack fewer;
  ASSERT_TRUE(
      LoadFile(fewer, QXTFile({Info(two), Chunk("DRIN", instruments), Chunk("DRCI", DrumSettings(1)), Done}, "QXTM")));
  EXPECT_EQ(fewer.DrumChannelsCount, 1);
}

// A mutant that kavo-mutate found: a song of a few kilobytes written by this generation's writer,
// whose drum channel count in "INFO" was overwritten with 32,767, took about 250 MB in drum
// patterns for drum channels no chunk of the file describes. It loads with none.
TEST(LoadOldOldQXT, ADrumChannelCountNoChunkDescribesTakesNothing) {
  KAVO_REQUIRE_CORPUS();
  std::vector<uint8_t> file =
      WrittenNatively(ReadFileBytes(CorpusDir() / "tracker" / "ft2_tremor_reset.xm"), &TEngineTrack::SpeichereOldOldQXT);
  // "INFO": the flags, speed, tempo, separation, volumes and restart (12 bytes), the pattern,
  // sample, instrument and channel counts and a reserved word (10 bytes), then the drum channels.
  const size_t info = QXTPayloadAt(file, "INFO");
  ASSERT_GT(info, 0u);
  ASSERT_LT(info + 24, file.size());
  file[info + 22] = 0xFF;
  file[info + 23] = 0x7F;
  TEngineTrack song;
  ASSERT_TRUE(LoadFile(song, file));
  EXPECT_EQ(song.DrumChannelsCount, 0);
  // The rest loads as the file has it: its channel count, for one.
  EXPECT_EQ(song.TrackChannelsCount, QXTGet32(file, info + 18) & 0xFFFF);
}

TEST(LoadOldOldQXT, Patterns) {
  TInfo info;
  info.Channels = 2;
  // Pattern 3: 4 rows; channel 0 a note on row 0, channel 1 empty (its cells cut short).
  TChunkWriter patt;
  patt.Byte(3);
  patt.String("intro");
  patt.Word(4);
  for (uint8_t b : {0x01, 49, 0x80, 0x40, 2, 0x80}) patt.Byte(b);
  TChunkWriter paau;
  paau.Byte(3);
  for (int e = 0; e < 1 + 2 * 5; ++e) {
    paau.Word(e == 0 ? 1 : 0);
    paau.Byte(1);
    if (e == 0) {
      paau.Byte(2);
      paau.Byte(77);
    }
  }
  TChunkWriter outOfRange;
  outOfRange.Byte(240);
  outOfRange.String("x");
  outOfRange.Word(4);
  {
    TEngineTrack song;
    ASSERT_TRUE(LoadFile(song, QXTFile({Info(info), Chunk("PATT", patt), Chunk("PAAU", paau),
                                        Chunk("PATT", outOfRange), Done},
                                       "QXTM")));
    const TEnginePattern& pattern = *song.Patterns[3];
    EXPECT_EQ(pattern.Name, "intro");
    ASSERT_EQ(pattern.Rows, 4);
    EXPECT_EQ(pattern.HoleNote(0, 0).Note, 49);
    EXPECT_EQ(pattern.HoleNote(1, 0), EmptyPatternNote);
    EXPECT_EQ(pattern.HoleNote(3, 0), EmptyPatternNote);
    EXPECT_EQ(pattern.HoleNote(0, 1), EmptyPatternNote);
    EXPECT_EQ(pattern.MasterVolumeAutomation.Count, 1);
    EXPECT_EQ(pattern.MasterVolumeAutomation.Values[0], 77);
    EXPECT_EQ(song.Patterns[240]->Rows, 0);
  }
  {
    // "PAAU" before its "PATT": reading the pattern empties it, automation included.
    TEngineTrack song;
    ASSERT_TRUE(
        LoadFile(song, QXTFile({Info(info), Chunk("PAAU", paau), Chunk("PATT", patt), Done}, "QXTM")));
    EXPECT_EQ(song.Patterns[3]->MasterVolumeAutomation.Count, 0);
  }
  {
    // 65535 rows: the stream codes 256 rows at most, and its 6 bytes cannot describe even those
    // for 8 channels (8 × 256 cells, 128 rows a byte at most): the pattern keeps no rows.
    TInfo wide = info;
    wide.Channels = 8;
    TChunkWriter huge;
    huge.Byte(5);
    huge.String("huge");
    huge.Word(65535);
    for (uint8_t b : {0x01, 49, 0x80, 0x40, 2, 0x80}) huge.Byte(b);
    TEngineTrack song;
    ASSERT_TRUE(LoadFile(song, QXTFile({Info(wide), Chunk("PATT", huge), Done}, "QXTM")));
    EXPECT_EQ(song.Patterns[5]->Rows, 0);
    EXPECT_EQ(song.Patterns[5]->Name, "huge");
    // With bytes enough for 8 × 256 cells the rows are cut to 256.
    for (int i = 0; i < 10; ++i) huge.Byte(0x00);
    ASSERT_TRUE(LoadFile(song, QXTFile({Info(wide), Chunk("PATT", huge), Done}, "QXTM")));
    EXPECT_EQ(song.Patterns[5]->Rows, 256);
  }
}

TEST(LoadOldOldQXT, Samples) {
  TInfo info;
  info.Samples = 2;
  struct TRow {
    const char* Name;
    TQXTChunk Chunk;
    bool Loads;
    uint32_t Length;
    uint32_t Frequency;
    uint8_t Resampling;
  };
  const TRow rows[] = {
      {"1000 stereo 16-bit frames", Sample(1, 1000, 2, 16, 4000, 4000), true, 1000, 22050, 3},
      {"data length one byte short", Sample(1, 1000, 2, 16, 3999, 3999), false, 0, 0, 0},
      {"no frames: no data, no method byte", Sample(1, 0, 1, 8, 0, 0), true, 0, 22050, 0},
      {"base frequency 0", Sample(1, 10, 1, 8, 10, 10, 0), true, 10, 8363, 3},
      // 0x40000001 frames × 4 bytes: a 64-bit product far above the stored length.
      {"product beyond 32 bits", Sample(1, 0x40000001, 2, 16, 4, 4), false, 0, 0, 0},
      // A stored length that the payload does not hold: only the frames present are kept.
      {"payload shorter than its data", Sample(1, 0x10000000, 1, 8, 0x10000000, 100), true, 101, 22050, 0},
      // Zero bits: no layout to hold the frames, so no length either.
      {"bits 0", Sample(1, 500, 1, 0, 0, 0), true, 0, 22050, 0},
      {"number 0 is ignored", Sample(0, 10, 1, 8, 10, 10), true, 0, 0, 0},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TEngineTrack song;
    TChunkWriter name;
    name.String("kept?");
    const bool loaded = LoadFile(song, QXTFile({Chunk("NAME", name), Info(info), row.Chunk, Done}, "QXTM"));
    ASSERT_EQ(loaded, row.Loads);
    if (!loaded) {
      // A failed load leaves the empty song.
      EXPECT_EQ(song.Name, "");
      EXPECT_TRUE(song.Samples[1] == nullptr || song.Samples[1]->Length == 0);
      continue;
    }
    const TEngineSample* sample = song.Samples[1].get();
    if (row.Frequency == 0) {
      EXPECT_TRUE(sample == nullptr || sample->Length == 0);
      continue;
    }
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(sample->Name, "smp");
    EXPECT_EQ(sample->Length, row.Length);
    EXPECT_GE(uint64_t(sample->DataSize), uint64_t(sample->Length) * sample->Channels * (sample->Bits / 8));
    EXPECT_EQ(sample->BaseFrequency, row.Frequency);
    EXPECT_EQ(sample->ResamplingMethod, row.Resampling);
  }
  // With a sample count of 256 the number is a Word.
  info.Samples = 256;
  TQXTChunk wide = Sample(0, 4, 1, 8, 4, 4);
  wide.Payload[0] = 7;
  wide.Payload.insert(wide.Payload.begin() + 1, 0);  // the Word 7
  TEngineTrack song;
  ASSERT_TRUE(LoadFile(song, QXTFile({Info(info), wide, Done}, "QXTM")));
  ASSERT_NE(song.Samples[7], nullptr);
  EXPECT_EQ(song.Samples[7]->Length, 4u);
}

TEST(LoadOldOldQXT, Instruments) {
  TInfo info;
  info.Instruments = 1;
  TChunkWriter inst;
  inst.Byte(1);
  inst.String("lead");
  inst.String("lead.xi");
  for (uint8_t b : {1, 2, 0}) inst.Byte(b);
  inst.Word(100);     // global volume
  inst.Word(0x1234);  // fade-out
  inst.Boolean(true);
  inst.Word(200);
  inst.Byte(0x85);
  inst.Byte(0x10);
  inst.Byte(3);
  inst.Byte(4);
  inst.Word(5);
  inst.Byte(36);
  for (int key = 1; key <= 120; ++key) {
    inst.Byte(uint8_t(key + 1));
    inst.Byte(key == 61 ? 2 : 1);
  }
  inst.Byte(0x01 | 0x02);  // cut-off envelope, filter type follows; no plug-in
  inst.Byte(1);
  for (int e = 0; e < 5; ++e) {
    inst.Byte(0x01);
    inst.Word(1);
    for (int i = 0; i < 5; ++i) inst.Word(0);
    inst.Byte(60);
    inst.ShortInt(0);
    inst.Word(uint16_t(e * 10));
    inst.Byte(32);
  }
  inst.Byte(12);
  inst.Byte(50);
  TEngineTrack song;
  ASSERT_TRUE(LoadFile(song, QXTFile({Info(info), Chunk("INST", inst), Done}, "QXTM")));
  const TEngineInstrument* ins = song.Instruments[1].get();
  ASSERT_NE(ins, nullptr);
  EXPECT_EQ(ins->Name, "lead");
  EXPECT_EQ(ins->FadeOut, 0x1234);
  EXPECT_EQ(ins->FilterCutoff, 0x85);
  EXPECT_EQ(ins->NoteMapper.HoleNote(61), 62);
  EXPECT_EQ(ins->NoteMapper.HoleSample(61), 2);
  EXPECT_TRUE(ins->PitchEnvelopeAsFilter);
  EXPECT_EQ(ins->FilterType, 1);
  EXPECT_EQ(ins->Plugin, -1);
  EXPECT_EQ(ins->Envelope(4).Positions[0], 40);
  EXPECT_EQ(ins->Envelope(4).PointCount, 1);
  EXPECT_EQ(ins->PitchRangeSemitones, 12);
  EXPECT_EQ(ins->PitchRangeCents, 50);
}

TEST(LoadOldOldQXT, DrumChunks) {
  TInfo info;
  info.Drums = 1;
  TChunkWriter drin;
  drin.Byte(9);
  TChunkWriter drci;
  drci.String("kick");
  drci.Word(32);
  drci.Word(64);
  drci.Byte(2);
  TChunkWriter dpch;
  dpch.Byte(3);
  dpch.Byte(0);
  dpch.Word(1);
  for (uint8_t b : {15, 49, 2, 255, 64}) dpch.Byte(b);
  TChunkWriter wrongChannel;
  wrongChannel.Byte(3);
  wrongChannel.Byte(1);
  wrongChannel.Word(1);
  for (uint8_t b : {16, 49, 2, 255, 64}) wrongChannel.Byte(b);
  TChunkWriter dpor;
  dpor.Byte(1);
  dpor.Byte(3);
  dpor.Byte(255);
  TEngineTrack song;
  ASSERT_TRUE(LoadFile(song, QXTFile({Info(info), Chunk("DRIN", drin), Chunk("DRCI", drci), Chunk("DPCH", dpch),
                                      Chunk("DPCH", wrongChannel), Chunk("DPOR", dpor), Done},
                                     "QXTM")));
  EXPECT_EQ(song.DrumInstruments[0], 9);
  EXPECT_EQ(song.DrumChannelSettings[0].Name, "kick");
  EXPECT_TRUE(song.DrumChannelSettings[0].Mute);
  const auto& steps = (*song.DrumPatterns[0])[3];
  EXPECT_EQ(steps[15], 0x40FF0231u);
  EXPECT_EQ(steps[16], EmptyDrumCell);
  EXPECT_EQ(song.SecondPatternOrder.HolePatternOrderWert(0), 3);
  EXPECT_EQ(song.SecondPatternOrder.HolePatternOrderWert(1), PatternOrderEnd);
}

// Every prefix of a file with all kinds of chunks loads or fails without fault; a prefix that
// ends inside a chunk never reaches "DONE".
TEST(LoadOldOldQXT, TruncatedFilesFailCleanly) {
  TInfo info;
  info.Channels = 2;
  info.Samples = 1;
  TChunkWriter name;
  name.String("song");
  TChunkWriter patt;
  patt.Byte(0);
  patt.String("p");
  patt.Word(8);
  for (uint8_t b : {0x01, 49, 0x41, 0, 6, 0x00, 0x40, 7}) patt.Byte(b);
  const auto file = QXTFile({Chunk("NAME", name), Info(info), Chunk("PATT", patt), Sample(1, 100, 1, 16, 200, 200),
                             Done},
                            "QXTM");
  for (size_t n = 0; n < file.size(); ++n) {
    std::vector<uint8_t> prefix(file.begin(), file.begin() + ptrdiff_t(n));
    TEngineTrack song;
    EXPECT_FALSE(LoadFile(song, prefix)) << n;
    if (song.Samples[1]) {
      const TEngineSample& sample = *song.Samples[1];
      EXPECT_GE(uint64_t(sample.DataSize), uint64_t(sample.Length) * sample.Channels * (sample.Bits / 8)) << n;
    }
  }
  TEngineTrack song;
  EXPECT_TRUE(LoadFile(song, file));
}

TEST(LoadOldOldQXT, LoadTakesTheOldestGeneration) {
  TEngineTrack song;
  TChunkWriter name;
  name.String("via load");
  TKavoStream in;
  LoadBytes(in, QXTFile({Chunk("NAME", name), Info({}), Done}, "QXTM"));
  ASSERT_TRUE(song.Load(in));
  EXPECT_EQ(song.TrackType, ettQXT);
  EXPECT_EQ(song.Name, "via load");
}

}  // namespace

namespace {

// Cells written as S3M/IT letters (an old file: "INFO" bit 15 clear, or no "INFO" at all) read as
// the internal effects the song's converter gives the letters.
TEST(LoadOldOldQXT, LetterEffectsConvertToInternalEffects) {
  TChunkWriter patt;
  patt.Byte(0);
  patt.String("");
  patt.Word(2);
  for (uint8_t b : {0x21, 49, 8, 0x44, 0x00}) patt.Byte(b);  // H44 on row 0, repeated on row 1
  TEngineTrack reference;
  TEnginePatternNote expected = EmptyPatternNote;
  expected.Note = 49;
  expected.Effect = 8;
  expected.EffectParameter = 0x44;
  reference.KonvertiereS3MEffekt(expected, true);
  TInfo letters;
  letters.Flags = 0;
  letters.Channels = 1;
  TInfo internal = letters;
  internal.Flags = 0x8000;
  struct TRow {
    const char* Name;
    std::vector<TQXTChunk> Chunks;
    bool Converted;
  };
  const TRow rows[] = {
      {"bit 15 clear", {Info(letters), Chunk("PATT", patt), Done}, true},
      {"no INFO", {Chunk("PATT", patt), Done}, true},
      {"bit 15 set", {Info(internal), Chunk("PATT", patt), Done}, false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TEngineTrack song;
    ASSERT_TRUE(LoadFile(song, QXTFile(row.Chunks, "QXTM")));
    const TEnginePattern& pattern = *song.Patterns[0];
    ASSERT_EQ(pattern.Rows, 2);
    if (row.Converted) {
      EXPECT_EQ(pattern.HoleNote(0, 0), expected);
      EXPECT_EQ(pattern.HoleNote(1, 0), expected);
    } else {
      const uint16_t effect = pattern.HoleNote(0, 0).Effect;  // a packed field: read by value
      EXPECT_EQ(effect, 0x4408);                               // the Word as stored
    }
  }
}

}  // namespace

namespace {

// A QXI instrument file of this generation ("QXTI" in place of "QXTM") loads its instrument 1.
TEST(LoadOldOldQXT, InstrumentFileOfThisGeneration) {
  TEngineTrack scratch;
  scratch.New(ettQXT);
  scratch.Instruments[1] = std::make_unique<TEngineInstrument>(1);
  scratch.Instruments[1]->Name = "old qxi";
  scratch.Instruments[1]->FadeOut = 700;
  TKavoStream file;
  ASSERT_TRUE(scratch.SpeichereOldOldQXT(file));
  file.Seek(0);
  ASSERT_EQ(file.Write("QXTI", 4), 4);
  TEngineTrack song;
  song.New(ettQXT);
  TEngineInstrument instrument(1);
  ASSERT_TRUE(instrument.LoadQXI(song, file, 1));
  EXPECT_EQ(instrument.Name, "old qxi");
  EXPECT_EQ(instrument.FadeOut, 700);
}

}  // namespace

}  // namespace loadOldOldQXTTestUnit
