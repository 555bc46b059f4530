// The chunked native reader on hostile input: counts, rows, sizes and indexes from the file are
// checked before use; truncated and mutated songs never crash, hang or allocate far beyond the
// file; and the reader's repairs and clamps (FM voices, speed-up, modes, drum orders), the drum
// and OPL3 chunks, and QXI instrument files.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Plugins/EnginePluginAutomation.h"
#include "Engine/Formats/Native/EngineQXTChunks.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "QXTFileBytes.h"
#include "TestSupport.h"

#include "PeakAllocation.h"  // defines the counting operator new and delete of this test

using namespace kavotest;

namespace {

std::vector<uint8_t> Word(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
std::vector<uint8_t> Long(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// "INFO" with the given flags word, channel count and drum channel count.
TQXTChunk Info(uint16_t channels, uint16_t drums, uint16_t flags = 0) {
  return {"INFO", Join({Word(1), Word(flags), {6, 125}, Word(128), Word(128), Word(48), Word(0), Word(channels),
                        Word(drums)})};
}

// "SAIN" of sample 1 with length, channels and bits.
TQXTChunk SampleInfo(uint32_t length, uint8_t channels, uint8_t bits) {
  return {"SAIN", Join({Word(1), {0, 0, 0}, Long(length), Long(0), Long(0), Long(0), Long(0), Long(8363), Word(128),
                        Word(256), Word(64), {0, 0, 0, 0, channels, bits, 0}})};
}

std::unique_ptr<TEngineTrack> LoadChunks(const std::vector<TQXTChunk>& chunks, bool* result = nullptr) {
  auto song = std::make_unique<TEngineTrack>();
  TKavoStream in;
  LoadBytes(in, QXTFile(chunks));
  const bool loaded = song->LadeOldQXT(in);
  if (result) *result = loaded;
  return song;
}

std::vector<uint8_t> Saved(TEngineTrack& song) {
  TKavoStream out;
  EXPECT_TRUE(song.SpeichereOldQXT(out));
  std::vector<uint8_t> bytes(size_t(out.Size()));
  out.ReadAt(0, bytes.data(), int32_t(bytes.size()));
  return bytes;
}

TEST(LoadOldQXT, CountsAndSizesFromTheFileAreHeldToWhatItCarries) {
  // Sample data: a length far beyond the four bytes the chunk holds.
  auto song = LoadChunks({Info(4, 0), SampleInfo(0x40000001, 1, 32), {"SADA", Join({Word(1), Long(0x11223344)})},
                          {"DONE", {}}});
  ASSERT_TRUE(song->Samples[1]);
  EXPECT_EQ(song->Samples[1]->Length, 1u);
  EXPECT_LE(song->Samples[1]->DataSize, 4u);
  // A layout without a defined frame size keeps no length.
  song = LoadChunks({Info(4, 0), SampleInfo(1000, 0, 16), {"SADA", Join({Word(1), std::vector<uint8_t>(64)})},
                     {"DONE", {}}});
  EXPECT_EQ(song->Samples[1]->Length, 0u);
  // Settings without data: no length.
  song = LoadChunks({Info(4, 0), SampleInfo(1000, 1, 16), {"DONE", {}}});
  EXPECT_EQ(song->Samples[1]->DataSize, 0u);
  EXPECT_EQ(song->Samples[1]->Length, 0u);
  // Jump points: a count of 2^32 - 1 with two points present.
  song = LoadChunks({Info(4, 0), SampleInfo(0, 1, 8),
                     {"SAJP", Join({Word(1), Long(0xFFFFFFFF), Long(5), Long(9)})}, {"DONE", {}}});
  EXPECT_EQ(song->Samples[1]->JumpPoints, (std::vector<int32_t>{5, 9}));
  // Rows: 65,535 rows of 4 channels from three bytes of cell data are not believed.
  song = LoadChunks({Info(4, 0), {"PATT", Join({{0, 0}, Word(65535), Long(3), {0x80, 255, 0}})}, {"DONE", {}}});
  EXPECT_EQ(song->Patterns[0]->Rows, 0);
  song = LoadChunks({Info(4, 0), {"PATT", Join({{0, 0}, Word(64), Long(3), {0x80, 255, 0}})}, {"DONE", {}}});
  EXPECT_EQ(song->Patterns[0]->Rows, 64);
  // Channel counts: 0 becomes 1 and 300 becomes 256. Drum channels (about a megabyte each) are
  // held to the "DRCI" chunks that describe them, wherever they stand; other bytes describe none.
  song = LoadChunks({Info(0, 65535), {"DONE", {}}});
  EXPECT_EQ(song->TrackChannelsCount, 1);
  EXPECT_EQ(song->DrumChannelsCount, 0);
  song = LoadChunks({Info(300, 3), {"ZZZZ", std::vector<uint8_t>(3 * 16)}, {"DONE", {}}});
  EXPECT_EQ(song->TrackChannelsCount, 256);
  EXPECT_EQ(song->DrumChannelsCount, 0);
  song = LoadChunks({Info(4, 200), {"DRCI", {0}}, {"DRCI", {1}}, {"DRCI", {2}}, {"DONE", {}}});
  EXPECT_EQ(song->DrumChannelsCount, 3);
  song = LoadChunks({Info(4, 2), {"DRCI", {0}}, {"DRCI", {1}}, {"DRCI", {2}}, {"DONE", {}}});
  EXPECT_EQ(song->DrumChannelsCount, 2);
  // Song length: at most the 256 orders the list holds.
  song = LoadChunks({Info(4, 0), {"PORD", Join({Word(65535), std::vector<uint8_t>(300, 1)})}, {"DONE", {}}});
  EXPECT_EQ(song->TrackLength, 256);
  // Plug-in automations: a huge count of automations that name no plug-in creates nothing.
  song = LoadChunks({Info(4, 0), {"PLAU", Join({Long(0xFFFFFFFF), Long(0xFFFFFFFF), Long(3), Long(1), {0, 0, 0},
                                                Long(2), Long(7), Long(0)})},
                     {"DONE", {}}});
  EXPECT_EQ(song->PluginAutomations->Count(), 0);
  // OPL3 macro: 65,535 steps announced, one present.
  song = LoadChunks({Info(4, 0), {"OPLM", Join({{1}, Word(65535), Word(0), Word(0), Word(0), {0, 0},
                                                std::vector<uint8_t>(16, 1)})},
                     {"DONE", {}}});
  ASSERT_TRUE(song->Instruments[1]);
  EXPECT_EQ(song->Instruments[1]->OPL3MacroSteps.size(), 1u);
  EXPECT_EQ(song->Instruments[1]->OPL3MacroLength, 1);
}

TEST(LoadOldQXT, ChunkFramingFaults) {
  bool loaded = true;
  // A payload length that runs far past the end: the chunk reads what is there and the reading
  // stops without seeking (and so growing the stream) beyond the end.
  auto file = QXTFile({{"NAME", {2, 'o', 'k'}}, {"AUTH", {1, 'x'}}});
  file[file.size() - 6] = 0xF0;
  file[file.size() - 5] = 0xFF;
  file[file.size() - 4] = 0xFF;
  file[file.size() - 3] = 0xFF;
  TEngineTrack song;
  TKavoStream in;
  LoadBytes(in, file);
  EXPECT_FALSE(song.LadeOldQXT(in));
  EXPECT_EQ(in.Size(), int32_t(file.size()));
  EXPECT_EQ(song.Name, "ok");
  // A declared total size smaller than the file: reading stops there, "DONE" is not reached.
  file = QXTFile({{"NAME", {1, 'a'}}, {"DONE", {}}});
  file[4] = 17;
  LoadBytes(in, file);
  EXPECT_FALSE(song.LadeOldQXT(in));
  // A chunk header cut short.
  file = QXTFile({{"NAME", {1, 'a'}}});
  file.insert(file.end(), {'D', 'O'});
  LoadBytes(in, file);
  EXPECT_FALSE(song.LadeOldQXT(in));
  LoadChunks({{"DONE", {}}}, &loaded);
  EXPECT_TRUE(loaded);
}

TEST(LoadOldQXT, OPL3ClampsAndVoiceRepair) {
  auto song = LoadChunks({{"OPLS", Word(0)}, {"DONE", {}}});
  EXPECT_EQ(song->InitialMacroSpeedup, 1);
  song = LoadChunks({{"OPLS", Word(1000)}, {"DONE", {}}});
  EXPECT_EQ(song->InitialMacroSpeedup, 255);
  EXPECT_EQ(song->MacroSpeedup, 255);
  song = LoadChunks({{"OPLD", Join({Long(1), Long(0), {3, 9, 4}})}, {"DONE", {}}});
  EXPECT_EQ(song->NotePitchTable, 0);
  EXPECT_EQ(song->VolumeModel, 3);
  EXPECT_EQ(song->PitchSlideModel, 4);
  EXPECT_TRUE(song->InitialDeepTremolo && song->DeepTremolo);
  // A voice beyond the chip's 18 is not taken.
  song = LoadChunks({Info(4, 0), {"CHFM", {1, 200}}, {"CHFM", {2, 18}}, {"DONE", {}}});
  EXPECT_EQ(song->ChannelSettings[1].OPL3Voice, 0);
  EXPECT_EQ(song->ChannelSettings[2].OPL3Voice, 18);

  struct TRow {
    const char* Name;
    int Channels;
    std::vector<int> Playing;   // channels that play the FM instrument
    std::vector<int> Expected;  // voice of each channel afterwards
  };
  const TRow rows[] = {
      {"channels 2 and 5", 8, {2, 5}, {0, 0, 1, 0, 0, 2, 0, 0}},
      {"twenty channels", 20, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19},
       {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Name);
    TEngineTrack source;
    source.New(ettQXT);
    source.InstrumentMode = true;
    source.SetTrackChannels(row.Channels);
    source.Instruments[1] = std::make_unique<TEngineInstrument>(1);
    source.Instruments[1]->Name = "fm";
    source.Instruments[1]->OPL3Instrument = true;
    source.Patterns[0]->Vergroessern(8, row.Channels);
    for (int c : row.Playing) {
      TEnginePatternNote cell = EmptyPatternNote;
      cell.Note = 49;
      cell.Instrument = 1;
      source.Patterns[0]->SetzeNote(c % 8, c, cell);
    }
    source.PatternOrder.SetzePatternOrderWert(0, 0);
    TKavoStream in;
    LoadBytes(in, Saved(source));
    TEngineTrack song;
    ASSERT_TRUE(song.LadeOldQXT(in));
    for (int c = 0; c < row.Channels; ++c) EXPECT_EQ(song.ChannelSettings[size_t(c)].OPL3Voice, row.Expected[size_t(c)]) << c;
  }
}

TEST(LoadOldQXT, InstrumentOPL3FieldsOutsideTheRegistersAreKept) {
  TEngineTrack source;
  source.New(ettQXT);
  source.Instruments[1] = std::make_unique<TEngineInstrument>(1);
  source.Instruments[1]->Name = "volume only";
  source.Instruments[1]->OPL3Volume = 40;
  source.Instruments[2] = std::make_unique<TEngineInstrument>(2);
  source.Instruments[2]->Name = "tuning bytes only";
  source.Instruments[2]->OPL3TuningBytes[11] = 7;
  source.FourOpMask = 0x3F;
  source.VolumeLockMask = 5;
  source.OPL3VibratoTables[4].Settings[0] = 1;
  source.OPL3VibratoTables[4].Steps[0] = -1;
  TKavoStream in;
  LoadBytes(in, Saved(source));
  TEngineTrack song;
  ASSERT_TRUE(song.LadeOldQXT(in));
  EXPECT_EQ(song.Instruments[1]->OPL3Volume, 40);
  EXPECT_EQ(song.Instruments[2]->OPL3TuningBytes[11], 7);
  EXPECT_EQ(song.FourOpMask, 0x3F);
  EXPECT_EQ(song.VolumeLockMask, 5u);
  EXPECT_EQ(song.OPL3VibratoTables[4].Steps[0], -1);
}

TEST(LoadOldQXT, DrumChunks) {
  TEngineTrack source;
  source.New(ettQXT);
  source.SetMaxDrumChannels(2);
  source.DrumChannelSettings[1].Name = "snare";
  source.DrumInstruments[1] = 3;
  (*source.DrumPatterns[1])[0][3] = 49u | 2u << 8 | 255u << 16 | 255u << 24;  // note 49, tick 2
  (*source.DrumPatterns[0])[5][0] = 0u | 0u << 8 | 255u << 16 | 64u << 24;    // only a volume
  AddAutomationEnvelopeNode(&(*source.DrumPatternAutomations[0])[2].Envelopes[1], 4, 99, AutomationKindDefault);
  source.DrumPatternNames[7] = "fill";
  for (int i = 0; i < 256; ++i) {
    source.PatternOrder.SetzePatternOrderWert(uint16_t(i), 0);
    source.SecondPatternOrder.SetzePatternOrderWert(uint16_t(i), uint16_t(i % 200));
  }
  source.SecondPatternOrder.SetzePatternOrderWert(256, 255);
  const auto bytes = Saved(source);
  const auto chunks = QXTChunks(bytes);
  const TQXTChunk* steps = FindQXTChunk(chunks, "DPCH");
  ASSERT_NE(steps, nullptr);
  // The first "DPCH" is drum pattern 0, channel 1: one step, number 3, note 49, tick 2.
  EXPECT_EQ(steps->Payload, (std::vector<uint8_t>{0, 1, 1, 0, 3, 49, 2, 255, 255}));
  TKavoStream in;
  LoadBytes(in, bytes);
  TEngineTrack song;
  ASSERT_TRUE(song.LadeOldQXT(in));
  ASSERT_EQ(song.DrumChannelsCount, 2);
  EXPECT_EQ(song.DrumChannelSettings[1].Name, "snare");
  EXPECT_EQ(song.DrumInstruments[1], 3);
  EXPECT_EQ((*song.DrumPatterns[1])[0][3], (*source.DrumPatterns[1])[0][3]);
  EXPECT_EQ((*song.DrumPatterns[0])[5][0], (*source.DrumPatterns[0])[5][0]);
  EXPECT_EQ((*song.DrumPatternAutomations[0])[2].Envelopes[1].Count, 1);
  EXPECT_EQ(song.DrumPatternNames[7], "fill");
  // A song of 256 orders stores the count byte 0; every drum order still comes back.
  EXPECT_EQ(song.TrackLength, 256);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(song.SecondPatternOrder.HolePatternOrderWert(uint16_t(i)), i % 200) << i;
}

// Songs that use every chunk kind, saved: the seeds of the mutation corpus.
std::vector<std::vector<uint8_t>> SeedSongs() {
  std::vector<std::vector<uint8_t>> seeds;
  TEngineTrack song;
  song.New(ettQXT);
  song.Name = "seed";
  song.Message = "message";
  song.SetMaxDrumChannels(1);
  (*song.DrumPatterns[0])[0][0] = 49;
  song.Samples[1] = std::make_unique<TEngineSample>(1);
  song.Samples[1]->Channels = 1;
  song.Samples[1]->Bits = 16;
  song.Samples[1]->Length = 64;
  song.Samples[1]->Vergroessern(128);
  song.Samples[1]->JumpPoints = {3, 9};
  song.Samples[1]->Berichtigen(true);
  song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
  song.Instruments[1]->SampleClear();
  song.Instruments[1]->OPL3Instrument = true;
  song.Instruments[1]->OPL3MacroSteps.resize(2);
  song.Instruments[1]->OPL3MacroLength = 2;
  song.OPL3Riffs.resize(1);
  song.OPL3Riffs[0].Lines.resize(2);
  song.OPL3Riffs[0].Lines[0].Value2 = 2;
  song.OPL3Riffs[0].Lines[0].Columns[1].Instrument = 1;
  song.OPL3ArpeggioTables[0].Settings[0] = 2;
  song.VolumeLockMask = 1;
  for (int r = 0; r < 64; r += 3) {
    TEnginePatternNote cell = EmptyPatternNote;
    cell.Note = uint8_t(1 + r);
    cell.Instrument = 1;
    cell.Effect = uint16_t(r);
    cell.EffectParameter = uint16_t(r * 300);
    cell.VolumeCommand = uint16_t(r * 100);
    song.Patterns[0]->SetzeNote(r, r % 4, cell);
  }
  AddAutomationEnvelopeNode(&song.Patterns[0]->MasterVolumeAutomation, 1, 2, AutomationKindDefault);
  song.PatternOrder.SetzePatternOrderWert(0, 0);
  for (const auto level : {epclFast, epclGood}) {
    song.PatternCompressionLevel = level;
    seeds.push_back(Saved(song));
  }
  std::string why;
  if (CorpusAvailable(why)) {
    for (const char* name : {"tracker/ft2_envelope_reset.xm", "tracker/default_volume.it", "tracker/TDZ3.MOD"}) {
      const auto original = ReadFileBytes(CorpusDir() / name);
      TEngineTrack module;
      TKavoStream in;
      LoadBytes(in, original);
      if (module.Load(in)) seeds.push_back(Saved(module));
    }
  }
  return seeds;
}

// After any load: what the song holds stays within what its arrays and data can carry.
void ExpectSound(const TEngineTrack& song, size_t fileSize) {
  EXPECT_LE(song.TrackLength, 256);
  EXPECT_LE(uint64_t(song.DrumChannelsCount) * 16, fileSize);
  for (int32_t s = 1; s < TrackSlotCount; ++s) {
    const TEngineSample* sample = song.Samples[size_t(s)].get();
    if (!sample || sample->Length == 0) continue;
    EXPECT_LE(uint64_t(sample->Length) * sample->Channels * (sample->Bits / 8), sample->DataSize);
    EXPECT_LE(sample->JumpPoints.size() * 4, fileSize);
  }
  for (const auto& pattern : song.Patterns)
    EXPECT_LE(uint64_t(pattern->CellCount), EngineQXT::MaxCellsOfPackedBytes(fileSize));
  for (int32_t i = 1; i < TrackSlotCount; ++i) {
    const TEngineInstrument* ins = song.Instruments[size_t(i)].get();
    if (!ins) continue;
    for (int kind = 0; kind < 5; ++kind) {
      const TEngineEnvelope& e = ins->Envelope(kind);
      if (e.Loop) EXPECT_LT(std::max(e.LoopStart, e.LoopEnd), e.PointCount);
      if (e.SustainLoop) EXPECT_LT(std::max(e.SustainStart, e.SustainEnd), e.PointCount);
    }
  }
}

// Mutants that kavo-mutate found: a song of a few kilobytes written by the native writer, whose
// "INFO" counts were overwritten (channels 65,535, drum channels 32,767), took about 250 MB in drum
// patterns for drum channels no chunk of the file describes. It loads with none.
TEST(LoadOldQXT, ADrumChannelCountNoChunkDescribesTakesNothing) {
  KAVO_REQUIRE_CORPUS();
  std::vector<uint8_t> file = WrittenNatively(ReadFileBytes(CorpusDir() / "tracker" / "ft2_instrument_fade_update.xm"),
                                              &TEngineTrack::SpeichereOldQXT);
  // "INFO": version, flags, speed, BPM, separation, global and mixing volume, restart (14 bytes),
  // then the channel and the drum channel count.
  const size_t info = QXTPayloadAt(file, "INFO");
  ASSERT_GT(info, 0u);
  ASSERT_LT(info + 18, file.size());
  const uint8_t counted[] = {0xFF, 0xFF, 0xFF, 0x7F};
  std::copy(std::begin(counted), std::end(counted), file.begin() + ptrdiff_t(info + 14));
  auto song = std::make_unique<TEngineTrack>();
  TKavoStream in;
  LoadBytes(in, file);
  bool loaded = false;
  const int64_t peak = PeakBytesOf([&] { loaded = song->Load(in); });
  ASSERT_TRUE(loaded) << song->LoadFailure;
  EXPECT_EQ(song->TrackChannelsCount, 256);
  EXPECT_EQ(song->DrumChannelsCount, 0);
  EXPECT_LT(peak, 32 << 20) << file.size() << " bytes";
}

TEST(LoadOldQXT, TruncatedAndMutatedSongsStayBounded) {
  auto song = std::make_unique<TEngineTrack>();
  TKavoStream in;
  // What loading an empty song costs the song object by itself.
  LoadBytes(in, QXTFile({{"DONE", {}}}));
  PeakBytes = LiveBytes.load();
  const int64_t before = LiveBytes.load();
  song->Load(in);
  const int64_t baseline = PeakBytes.load() - before;

  std::mt19937 random(20261214);
  const auto load = [&](const std::vector<uint8_t>& file) {
    LoadBytes(in, file);
    const int64_t start = LiveBytes.load();
    PeakBytes = start;
    // The reader itself, which keeps what it read when the chunks end early.
    song->LadeOldQXT(in);
    // Beyond the records the data model keeps per drum channel and per pattern channel (and the
    // cells, which the packed bytes bound), a load takes at most a few kilobytes per file byte.
    int64_t model = int64_t(song->DrumChannelsCount) *
                    int64_t(sizeof(TEngineDrumPattern) + sizeof(TEngineDrumPatternAutomation));
    for (const auto& pattern : song->Patterns)
      model += int64_t(pattern->ChannelAutomations.size() * sizeof(TEngineAutomation)) + pattern->CellBlockSize;
    EXPECT_LE(PeakBytes.load() - start, baseline + 2 * model + int64_t(file.size()) * 4096) << file.size();
    ExpectSound(*song, file.size());
  };
  int files = 0;
  for (const auto& seed : SeedSongs()) {
    for (size_t cut = 0; cut < seed.size(); cut += std::max<size_t>(1, seed.size() / 97)) {
      load(std::vector<uint8_t>(seed.begin(), seed.begin() + ptrdiff_t(cut)));
      ++files;
    }
    for (int m = 0; m < 150; ++m) {
      std::vector<uint8_t> file = seed;
      const int edits = 1 + int(random() % 8);
      for (int e = 0; e < edits; ++e) {
        const size_t at = 8 + random() % (file.size() - 8);
        switch (random() % 4) {
          case 0: file[at] ^= uint8_t(1u << (random() % 8)); break;
          case 1: file[at] = uint8_t(random()); break;
          case 2: file[at] = 0xFF; break;
          default:  // a whole LongWord: lengths and counts
            for (size_t k = 0; k < 4 && at + k < file.size(); ++k) file[at + k] = uint8_t(random() >> (8 * k));
        }
      }
      load(file);
      ++files;
    }
  }
  EXPECT_GT(files, 500);
}

TEST(QXIInstrumentFiles, SaveStartsWithQXTIAndLoadsBack) {
  TEngineTrack song;
  song.New(ettQXT);
  song.Samples[3] = std::make_unique<TEngineSample>(3);
  TEngineSample& sample = *song.Samples[3];
  sample.Name = "kick";
  sample.Channels = 1;
  sample.Bits = 8;
  sample.Length = 16;
  sample.Vergroessern(16);
  for (int i = 0; i < 16; ++i) sample.Data()[i] = uint8_t(i * 9);
  sample.Berichtigen(true);
  TEngineInstrument instrument(1);
  instrument.Name = "drum";
  instrument.FadeOut = 512;
  instrument.NoteMapper.SampleClear();
  for (auto& s : instrument.NoteMapper.Samples) s = 3;
  instrument.VolumeEnvelope.Active = true;
  instrument.VolumeEnvelope.Values[1] = 12;

  TKavoStream file;
  ASSERT_TRUE(instrument.SaveQXI(song, file));
  std::vector<uint8_t> bytes(size_t(file.Size()));
  file.ReadAt(0, bytes.data(), int32_t(bytes.size()));
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(std::memcmp(bytes.data(), "QXTI", 4), 0);
  EXPECT_EQ(QXTGet32(bytes, 4), bytes.size());

  TEngineTrack target;
  target.New(ettQXT);
  TEngineInstrument loaded(1);
  TKavoStream in;
  LoadBytes(in, bytes);
  ASSERT_TRUE(loaded.Load(target, in, 1));
  EXPECT_EQ(loaded.Name, "drum");
  EXPECT_EQ(loaded.FadeOut, 512);
  EXPECT_TRUE(loaded.VolumeEnvelope.Active);
  EXPECT_EQ(loaded.VolumeEnvelope.Values[1], 12);
  const uint16_t mapped = loaded.NoteMapper.HoleSample(60);
  ASSERT_GE(mapped, 1);
  ASSERT_TRUE(target.Samples[mapped]);
  EXPECT_EQ(target.Samples[mapped]->Name, "kick");
  EXPECT_EQ(std::memcmp(target.Samples[mapped]->Data(), sample.Data(), 16), 0);

  // An ordinary song file is not a QXI.
  bytes[3] = 'F';
  LoadBytes(in, bytes);
  EXPECT_FALSE(loaded.LoadQXI(target, in, 1));
}

}  // namespace
