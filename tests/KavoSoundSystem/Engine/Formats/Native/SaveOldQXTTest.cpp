// kavo-test-link: libopenmpt
// The chunked native writer with its reader: every corpus module saved and reloaded is the same
// song, with and without pattern compression; the chunks stand in the writer's order; the size
// field is the file's size; the INFO flags sit at their bits; the song-level edge cases.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Formats/Native/EngineQXTChunks.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"
#include "QXTFileBytes.h"
#include "SongRoundTrip.h"
#include "FadeCutOffSong.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace saveOldQXTTestUnit {

using namespace kavotest;

namespace {

// The writer's chunk order: each tag's row. Rows 37..41 follow each "INST" (36) again.
const std::map<std::string, int> ChunkRows{
    {"NAME", 1},  {"AUTH", 2},  {"CORI", 3},  {"MESS", 4},  {"INFO", 5},  {"PLAY", 6},  {"PLKI", 7},  {"PANL", 8},
    {"BPMI", 9},  {"BPMD", 10}, {"PAIN", 11}, {"ITHI", 12}, {"MIDI", 13}, {"CHAN", 14}, {"OPLC", 15}, {"OPLD", 16},
    {"OPLS", 17}, {"OPL4", 18}, {"OPLW", 20}, {"OPLP", 21}, {"OPLT", 22}, {"CHFM", 23}, {"PORD", 24}, {"PATT", 25},
    {"PAEX", 26}, {"PAVX", 27}, {"PAAU", 28}, {"SAIN", 29}, {"SADA", 30}, {"SAJP", 31}, {"EMPI", 32}, {"MODU", 33},
    {"MPDC", 34}, {"MPID", 35}, {"INST", 36}, {"OPL3", 37}, {"OPLF", 38}, {"OPRI", 39}, {"OPLK", 40}, {"OPLM", 41},
    {"OPLA", 42}, {"OPLR", 44}, {"OPRN", 44}, {"PLAU", 45}, {"PLEF", 46}, {"DRCI", 47}, {"DRFM", 48}, {"DPNA", 49}, {"DPCH", 50},
    {"DPAU", 51}, {"DPOR", 52}, {"MCAU", 53}, {"MPEQ", 54}, {"MPFX", 55}, {"MPCF", 56}, {"DONE", 57}};

// Gives a chunk its place in the writer's order, or -1 for a tag the map lacks, which then fails
// the check in ExpectWriterOrder. "OPLV" stands at two places in the file, so one map entry cannot
// describe it: a payload of 4 bytes belongs to row 19, one of any other size to row 43. Those two
// rows are therefore left out of the map.
int ChunkRow(const TQXTChunk& chunk) {
  if (chunk.Tag == "OPLV") return chunk.Payload.size() == 4 ? 19 : 43;  // the mask or a vibrato table
  const auto row = ChunkRows.find(chunk.Tag);
  return row == ChunkRows.end() ? -1 : row->second;
}

// Walks the chunks and requires rows that never fall, with one exception. Equal rows pass, since a
// tag such as "PATT" may repeat.
void ExpectWriterOrder(const std::vector<TQXTChunk>& chunks) {
  int last = 0;
  for (const auto& chunk : chunks) {
    const int row = ChunkRow(chunk);
    SCOPED_TRACE(chunk.Tag);
    // An ASSERT in a helper leaves only the helper, so after an unknown tag the calling test still
    // goes on with its own checks.
    ASSERT_GT(row, 0);
    // Each instrument starts over at row 36 after the optional rows of the one before. So 36, 38,
    // 36 is in order, while 36 after 42 is not: once the instrument block has been left, no "INST"
    // may follow.
    const bool nextInstrument = row == 36 && last >= 36 && last <= 41;
    EXPECT_TRUE(row >= last || nextInstrument) << "row " << row << " after row " << last;
    last = row;
  }
  EXPECT_EQ(chunks.back().Tag, "DONE");
}

// A failed save is recorded as a test failure, but whatever the stream holds is still returned, so
// callers check the size before they read fixed offsets.
std::vector<uint8_t> Save(TEngineTrack& song) {
  TKavoStream out;
  EXPECT_TRUE(song.SpeichereOldQXT(out));
  return StreamBytes(out);
}

// Goes through the dispatcher Load instead of LadeOldQXT, so each round trip also proves that the
// written signature leads to a reader. The song is returned even when loading fails, so the
// pointer is never null.
std::unique_ptr<TEngineTrack> Reload(const std::vector<uint8_t>& bytes) {
  auto song = std::make_unique<TEngineTrack>();
  TKavoStream in;
  LoadBytes(in, bytes);
  EXPECT_TRUE(song->Load(in));
  return song;
}

TEST(SaveOldQXT, EveryCorpusModuleReloadsAsTheSameSong) {
  KAVO_REQUIRE_CORPUS();
  int files = 0;
  for (const char* sub : {"tracker", "tracker-songs"}) {
    for (const auto& path : CorpusFiles(sub)) {
      const auto original = ReadFileBytes(path);
      auto song = std::make_unique<TEngineTrack>();
      TKavoStream in;
      LoadBytes(in, original);
      if (!song->Load(in)) continue;  // a format without a reader yet
      SCOPED_TRACE(path.string());
      for (const auto level : {epclFast, epclBest}) {
        song->PatternCompressionLevel = level;
        const auto bytes = Save(*song);
        // The signature and the size field are read from the first 8 bytes below, so a shorter
        // result has to end the test here.
        ASSERT_GE(bytes.size(), 16u);
        EXPECT_EQ(std::memcmp(bytes.data(), "QXTF", 4), 0);
        EXPECT_EQ(QXTGet32(bytes, 4), bytes.size());
        ExpectWriterOrder(QXTChunks(bytes));
        auto reloaded = Reload(bytes);
        // The reader knows pattern compression only as on or off.
        song->PatternCompressionLevel = level == epclFast ? epclFast : epclGood;
        EXPECT_EQ(SongDump(*song, {.Everything = true}), SongDump(*reloaded, {.Everything = true}));
        // Saving the reloaded song writes the same file again.
        reloaded->PatternCompressionLevel = level;
        EXPECT_EQ(Save(*reloaded), bytes);
      }
      ++files;
    }
  }
  // Modules that do not load are skipped without a failure. This lower limit keeps the test from
  // passing when nearly all of them were skipped.
  EXPECT_GT(files, 50);
}

// The native song holds every kind: each comes back as itself, every fade value as the one fade.
TEST(SaveOldQXT, SpecialNotesKeepTheirKind) {
  for (const TEngineTrackType type : {ettIT, ettXM, ettQXT}) {
    SCOPED_TRACE(int(type));
    EXPECT_EQ(SpecialNotesAfterRoundTrip(&TEngineTrack::SpeichereOldQXT, type),
              (std::vector<std::string>{"fade: 253 0/0", "cut: 254 0/0", "off: 255 0/0", "fade 200: 253 0/0", "cut beside a vibrato: 254 8/68"}));
  }
}

TEST(SaveOldQXT, InfoFlagsSitAtTheirBits) {
  struct TRow {
    // A pointer to member lets one table both set the flag before the save and read it back after
    // the reload.
    bool TEngineTrack::*Field;
    int Bit;
  };
  const TRow rows[] = {{&TEngineTrack::Stereo, 0},
                       {&TEngineTrack::NullVolumeOptimization, 1},
                       {&TEngineTrack::InstrumentMode, 2},
                       {&TEngineTrack::LinearSlides, 3},
                       {&TEngineTrack::OldEffects, 4},
                       {&TEngineTrack::CompatibleMode, 5},
                       {&TEngineTrack::EmbeddedMIDIConfiguration, 7},
                       {&TEngineTrack::ExtendedFilterRange, 8},
                       {&TEngineTrack::AutomationSeparateVolume, 9},
                       {&TEngineTrack::FastVolumeSlides, 10},
                       {&TEngineTrack::OriginalImpulseTrackerFilter, 11},
                       {&TEngineTrack::NullFilterOptimization, 13}};
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Bit);
    TEngineTrack song;
    song.New(ettQXT);
    // New may have switched some flags on. All of them are cleared first, so that the word read
    // below can hold nothing but the bit under test.
    for (const TRow& other : rows) song.*other.Field = false;
    // Uncompressed patterns keep bit 15 clear, which the comparison with a single bit depends on.
    song.PatternCompressionLevel = epclFast;
    song.*row.Field = true;
    const auto chunks = QXTChunks(Save(song));
    const TQXTChunk* info = FindQXTChunk(chunks, "INFO");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->Payload.size(), 18u);
    // The flags are a word with the low byte first. For FastVolumeSlides, bit 10, the bytes are 0
    // and 4, and 4 << 8 gives 1024. Comparing the whole word also shows that bits without a row
    // here, 6, 12 and 14, stay zero.
    EXPECT_EQ(info->Payload[2] | info->Payload[3] << 8, 1 << row.Bit);
    EXPECT_TRUE((*Reload(QXTFile(chunks))).*row.Field);
  }
  // Bit 15: compressed pattern data; "Best" comes back as "Good".
  TEngineTrack song;
  song.New(ettQXT);
  for (const TRow& other : rows) song.*other.Field = false;
  song.PatternCompressionLevel = epclBest;
  const auto chunks = QXTChunks(Save(song));
  const TQXTChunk* info = FindQXTChunk(chunks, "INFO");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Payload[2] | info->Payload[3] << 8, 0x8000);
  EXPECT_EQ(Reload(QXTFile(chunks))->PatternCompressionLevel, epclGood);
}

TEST(SaveOldQXT, InfoVersionWordIsWrittenAsOneAndKeptAsRead) {
  TEngineTrack song;
  song.New(ettQXT);
  auto chunks = QXTChunks(Save(song));
  // A direct search is used because the chunk is changed below, and FindQXTChunk is only used here
  // for pointers to const.
  const auto info = std::find_if(chunks.begin(), chunks.end(), [](const TQXTChunk& c) { return c.Tag == "INFO"; });
  ASSERT_NE(info, chunks.end());
  EXPECT_EQ(info->Payload[0] | info->Payload[1] << 8, 1);
  EXPECT_EQ(Reload(QXTFile(chunks))->FormatVersion, 1);
  // Low byte 7 and high byte 2 make 0x207. A reader that put in its own constant instead of the
  // stored word would still give 1.
  info->Payload[0] = 7;
  info->Payload[1] = 2;
  EXPECT_EQ(Reload(QXTFile(chunks))->FormatVersion, 0x207);
}

TEST(SaveOldQXT, TempoAboveAByteLivesInBPMD) {
  TEngineTrack song;
  song.New(ettQXT);
  song.InitialBPM = 300;
  auto chunks = QXTChunks(Save(song));
  // The tempo in "INFO" is a single byte, so 300 is stored as 300 - 256 = 44.
  EXPECT_EQ(FindQXTChunk(chunks, "INFO")->Payload[5], 44);
  // This refers into the chunk list, so it must not be used after the erase further down.
  const auto& bpmd = FindQXTChunk(chunks, "BPMD")->Payload;
  // The full word, low byte first: 44 + 1 * 256 = 300. It overrides the byte from "INFO" on
  // loading.
  EXPECT_EQ(bpmd[0] | bpmd[1] << 8, 300);
  EXPECT_EQ(Reload(QXTFile(chunks))->InitialBPM, 300);
  // Without "BPMD" the tempo of "INFO" stands, within the limits 1..255.
  std::erase_if(chunks, [](const TQXTChunk& c) { return c.Tag == "BPMD"; });
  const auto reloaded = Reload(QXTFile(chunks));
  EXPECT_EQ(reloaded->InitialBPM, 44);
  EXPECT_EQ(reloaded->MinimalBPM, 1);
  EXPECT_EQ(reloaded->MaximalBPM, 255);
}

TEST(SaveOldQXT, EmptyTextsWriteNoChunksAndLongTextsAreCut) {
  TEngineTrack song;
  song.New(ettQXT);
  song.Name.clear();
  song.Author.clear();
  song.RightsNotice.clear();
  song.Message.clear();
  auto chunks = QXTChunks(Save(song));
  for (const char* tag : {"NAME", "AUTH", "CORI", "MESS", "PANL", "ITHI", "DRCI", "DPOR"})
    EXPECT_EQ(FindQXTChunk(chunks, tag), nullptr) << tag;

  song.Name = std::string(300, 'n');
  song.RightsNotice = "(c) someone";
  // The message is not bound to the 255 bytes of a name: all 1000 characters have to come back.
  song.Message = std::string(1000, 'm');
  chunks = QXTChunks(Save(song));
  // One length byte and the 255 characters it can count at most; the other 45 are dropped.
  EXPECT_EQ(FindQXTChunk(chunks, "NAME")->Payload.size(), 256u);
  const auto reloaded = Reload(QXTFile(chunks));
  EXPECT_EQ(reloaded->Name, std::string(255, 'n'));
  EXPECT_EQ(reloaded->RightsNotice, "(c) someone");
  EXPECT_EQ(reloaded->Message, std::string(1000, 'm'));
}

TEST(SaveOldQXT, SampleChunks) {
  TEngineTrack song;
  song.New(ettQXT);
  auto& sample = song.Samples[1];
  sample = std::make_unique<TEngineSample>(1);
  sample->Name = "stereo";
  sample->Channels = 2;
  sample->Bits = 16;
  // The length counts sample frames: 1000 frames of 2 channels with 2 bytes each need the 4000
  // bytes reserved next.
  sample->Length = 1000;
  sample->Vergroessern(4000);
  for (uint32_t i = 0; i < 4000; ++i) sample->Data()[i] = uint8_t(i * 7);
  sample->Berichtigen(true);
  auto& floats = song.Samples[2];
  floats = std::make_unique<TEngineSample>(2);
  floats->Channels = 1;
  floats->Bits = 32;
  floats->FloatingPoint = true;
  floats->Length = 2;
  floats->Vergroessern(8);
  const float values[2] = {0.5f, -0.25f};
  std::memcpy(floats->Data(), values, 8);
  floats->Berichtigen(true);
  auto chunks = QXTChunks(Save(song));
  const TQXTChunk* data = FindQXTChunk(chunks, "SADA");
  ASSERT_NE(data, nullptr);
  // Two bytes stand before the sample data in the payload.
  EXPECT_EQ(data->Payload.size(), 2u + 4000u);
  // The speed of sample 1 is overwritten in the saved chunk, to see what the reader makes of zero.
  // Its place is counted back from the end, 20 bytes into the last 34, so the length of what comes
  // before does not matter.
  for (auto& chunk : chunks)
    if (chunk.Tag == "SAIN" && chunk.Payload[0] == 1) std::fill_n(chunk.Payload.end() - 34 + 20, 4, 0);  // speed 0
  const auto reloaded = Reload(QXTFile(chunks));
  ASSERT_TRUE(reloaded->Samples[1] && reloaded->Samples[2]);
  // A stored speed of zero is replaced by 8363 on loading.
  EXPECT_EQ(reloaded->Samples[1]->BaseFrequency, 8363u);
  EXPECT_EQ(reloaded->Samples[1]->Length, 1000u);
  EXPECT_EQ(std::memcmp(reloaded->Samples[1]->Data(), sample->Data(), 4000), 0);
  EXPECT_TRUE(reloaded->Samples[2]->FloatingPoint);
  // Compared as bytes, so the floats have to survive bit for bit, without any conversion or
  // rounding.
  EXPECT_EQ(std::memcmp(reloaded->Samples[2]->Data(), values, 8), 0);
}

TEST(SaveOldQXT, InstrumentNoteMapKeepsTheLowByteOfSampleNumbers) {
  TEngineTrack song;
  song.New(ettQXT);
  auto& ins = song.Instruments[1];
  ins = std::make_unique<TEngineInstrument>(1);
  ins->Name = "map";
  ins->NoteMapper.Samples[59] = 300;
  ins->VolumeEnvelope.PointKinds.fill(EnvelopeKindDefault);
  const auto bytes = Save(song);
  const auto reloaded = Reload(bytes);
  ASSERT_TRUE(reloaded->Instruments[1]);
  // HoleSample takes note numbers that start at 1, so note 60 reads entry 59 set above. The map
  // stores one byte for each sample number, and 300 comes back as 300 - 256 = 44.
  EXPECT_EQ(reloaded->Instruments[1]->NoteMapper.HoleSample(60), 44);
  EXPECT_EQ(reloaded->Instruments[1]->VolumeEnvelope.PointKinds[0], EnvelopeKindDefault);
}

TEST(SaveOldQXT, UnknownChunkIsSkipped) {
  // The unknown chunk stands between two known ones. "AUTH" is only found if the reader moves on
  // by exactly the 10 bytes of the unknown payload.
  const auto file = QXTFile({{"NAME", {2, 'a', 'b'}}, {"ZZZZ", std::vector<uint8_t>(10, 0x55)},
                             {"AUTH", {1, 'c'}}, {"DONE", {}}});
  const auto song = Reload(file);
  EXPECT_EQ(song->Name, "ab");
  EXPECT_EQ(song->Author, "c");
}

TEST(SaveOldQXT, HeaderAloneIsNoSongAndDoneAloneIsAnEmptyOne) {
  TEngineTrack song;
  TKavoStream in;
  LoadBytes(in, QXTFile({}));
  // The reader is called directly here, so the refusal is its own and not that of the dispatcher.
  EXPECT_FALSE(song.LadeOldQXT(in));
  LoadBytes(in, QXTFile({{"DONE", {}}}));
  ASSERT_TRUE(song.LadeOldQXT(in));
  EXPECT_EQ(song.TrackType, ettQXT);
  // No chunk carried these values; they are the defaults the reader sets for a file without an
  // "INFO".
  EXPECT_EQ(song.MinimalPeriod, 8);
  EXPECT_EQ(song.MaximalPeriod, 61440);
  EXPECT_EQ(song.EffectLetterSet, eelsS3MIT);
  // Not this format: another signature.
  LoadBytes(in, QXTFile({{"DONE", {}}}, "QXTM"));
  EXPECT_FALSE(song.LadeOldQXT(in));
}

TEST(SaveOldQXT, ASongFileIsReplacedOnlyByAWholeSave) {
  TempDir dir;
  const std::string file = (dir / "song.qxt").string();
  TEngineTrack song;
  song.New(ettQXT);
  song.Name = "first";
  ASSERT_TRUE(SaveFileReplacing(file, [&](TKavoStream& s) { return song.SpeichereOldQXT(s); }));
  const auto first = ReadFileBytes(file);
  EXPECT_EQ(Reload(first)->Name, "first");
  song.Name = "second";
  // The order of the operands matters: the writer runs first and fills the stream with the second
  // song, and only then is failure reported. With false in front, nothing would be written and the
  // test would not show that a finished stream is discarded too.
  EXPECT_FALSE(SaveFileReplacing(file, [&](TKavoStream& s) { return song.SpeichereOldQXT(s) && false; }));
  EXPECT_EQ(ReadFileBytes(file), first);
}

}  // namespace

}  // namespace saveOldQXTTestUnit
