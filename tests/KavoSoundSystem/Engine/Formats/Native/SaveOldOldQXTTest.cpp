// kavo-test-link: libopenmpt
// The oldest native writer with its reader: a song holding every part the format keeps comes back
// the same at each pattern compression level; corpus modules save, reload and save again to the
// same bytes; the chunks stand in the writer's order with the file's size in the header; the
// song-level edge cases; a song the format cannot hold is not written and leaves the file alone.

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoSaveFile.h"
#include "KavoUtils/KavoStream.h"
#include "QXTFileBytes.h"
#include "SongRoundTrip.h"
#include "FadeCutOffSong.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace saveOldOldQXTTestUnit {

using namespace kavotest;

namespace {

// The writer's chunk order.
const std::map<std::string, int> ChunkRows{
    {"NAME", 1},  {"AUTH", 2},  {"CORI", 3},  {"MESS", 4},  {"INFO", 5},  {"PAED", 6},  {"MIDI", 7},  {"CHNS", 8},
    {"PORD", 9},  {"PATT", 10}, {"PAAU", 11}, {"SMPL", 12}, {"EMPI", 13}, {"MODU", 14}, {"MPDC", 15}, {"MPID", 16},
    {"INST", 17}, {"PLAU", 18}, {"PLEF", 19}, {"ITHI", 20}, {"MPEQ", 21}, {"MPFX", 22}, {"MPCF", 23}, {"DRIN", 24},
    {"DRCI", 25}, {"DPNA", 26}, {"DPCH", 27}, {"DPAU", 28}, {"DPOR", 29}, {"MCAU", 30}, {"DONE", 31}};

void ExpectWriterOrder(const std::vector<TQXTChunk>& chunks) {
  int last = 0;
  for (const auto& chunk : chunks) {
    SCOPED_TRACE(chunk.Tag);
    const auto row = ChunkRows.find(chunk.Tag);
    ASSERT_NE(row, ChunkRows.end());
    EXPECT_GE(row->second, last);
    last = row->second;
  }
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.back().Tag, "DONE");
}

std::vector<uint8_t> Save(TEngineTrack& song) {
  TKavoStream out;
  EXPECT_TRUE(song.SpeichereOldOldQXT(out));
  return StreamBytes(out);
}

std::unique_ptr<TEngineTrack> Reload(const std::vector<uint8_t>& bytes) {
  auto song = std::make_unique<TEngineTrack>();
  TKavoStream in;
  LoadBytes(in, bytes);
  EXPECT_TRUE(song->LadeOldOldQXT(in));
  return song;
}

void AddNode(TEngineAutomationEnvelope& envelope, uint8_t row, uint8_t value) {
  AddAutomationEnvelopeNode(&envelope, row, value, AutomationKindDefault);
}

// A song with something in every part the format keeps.
std::unique_ptr<TEngineTrack> FullSong() {
  auto song = std::make_unique<TEngineTrack>();
  TEngineTrack& t = *song;
  t.New(ettQXT);
  t.Name = "full";
  t.Author = "someone";
  t.RightsNotice = "(c)";
  t.Message = "line one\rline two";
  t.SetTrackChannels(3);
  t.SetMaxDrumChannels(2);
  t.InitialSpeed = 5;
  t.InitialBPM = 140;
  t.MaximalBPM = 255;  // the format keeps no tempo limits: its reader sets 1..255
  t.InitialGlobalVolume = 200;
  t.MixingVolume = 60;
  t.RestartPosition = 1;
  t.StereoSeparation = 100;
  t.Stereo = t.InstrumentMode = t.LinearSlides = t.FastVolumeSlides = true;
  t.EffectLetterSet = eelsQXTCompact;
  t.HighlightBeat = 3;
  t.HighlightMeasure = 12;
  t.EmbeddedMIDIConfiguration = true;
  SetMIDIString(t.MIDIConfig.Global[3], "9c n v");
  t.ChannelSettings[1].Name = "lead";
  t.ChannelSettings[1].Panning = 20;
  t.ChannelSettings[1].Volume = 50;
  t.ChannelSettings[2].Mute = true;
  t.ChannelSettings[2].Surround = true;
  t.TrackLength = 0;
  for (int order : {0, 1, 0, 2}) t.PatternOrder.SetzePatternOrderWert(uint16_t(t.TrackLength++), uint16_t(order));
  for (int p = 0; p < 3; ++p) {
    TEnginePattern& pattern = *t.Patterns[size_t(p)];
    pattern.Vergroessern(p == 2 ? 256 : 64, 3);
    pattern.Leeren();
    pattern.Name = "pattern " + std::to_string(p);
    for (int r = 0; r < pattern.Rows; r += 1 + (r % 5)) {
      TEnginePatternNote cell = EmptyPatternNote;
      cell.Note = uint8_t(1 + (r * 7 + p) % 120);
      cell.Instrument = uint8_t(1 + r % 2);
      cell.VolumeCommand = uint16_t(r % 3);
      cell.Volume = uint8_t(r % 65);
      cell.Panning = r % 4 == 0 ? 255 : uint8_t(r);
      cell.Filter = r % 6 == 0 ? uint8_t(r) : 255;
      cell.Effect = uint16_t(r % 9 == 0 ? 0 : r % 30);
      cell.EffectParameter = uint16_t(r * 3 % 256);
      pattern.SetzeNote(r, r % 3, cell);
      if (r >= 32 && r < 48) pattern.SetzeNote(r, 2, pattern.HoleNote(r - 16, 2));  // material for copies
    }
  }
  AddNode(t.Patterns[1]->MasterVolumeAutomation, 0, 10);
  AddNode(t.Patterns[1]->MasterVolumeAutomation, 63, 200);
  t.Patterns[1]->ChannelAutomations.resize(3);
  AddNode(t.Patterns[1]->ChannelAutomations.Edit(2).Envelopes[eakPitch], 8, 99);
  t.Patterns[1]->ChannelAutomations.Edit(2).Envelopes[eakPitch].DefaultKind = 2;

  auto& sample = t.Samples[1];
  sample = std::make_unique<TEngineSample>(1);
  sample->Name = "stereo";
  sample->FileName = "stereo.wav";
  sample->Channels = 2;
  sample->Bits = 16;
  sample->Length = 1000;
  sample->Vergroessern(4000);
  for (uint32_t i = 0; i < 4000; ++i) sample->Data()[i] = uint8_t(i * 13);
  sample->Loop = sample->PingPongLoop = true;
  sample->LoopStart = 100;
  sample->LoopEnd = 900;
  sample->BaseFrequency = 22050;
  sample->Panning = 64;
  sample->PanningActive = true;
  sample->VibratoDepth = 4;
  sample->ResamplingMethod = 5;
  sample->FrequenzZuTranspose();
  sample->Berichtigen(true);
  t.Samples[2] = std::make_unique<TEngineSample>(2);
  t.Samples[2]->Name = "named, no data";

  auto& ins = t.Instruments[1];
  ins = std::make_unique<TEngineInstrument>(1);
  ins->Name = "piano";
  ins->FadeOut = 512;
  ins->FilterType = 1;
  ins->FilterCutoff = 0x90;
  ins->MIDIBank = 300;
  for (int kind = 0; kind < 5; ++kind) ins->Envelope(kind).PointKinds.fill(EnvelopeKindDefault);
  ins->VolumeEnvelope.Active = true;
  ins->VolumeEnvelope.LFOSpeed = 16;
  ins->VolumeEnvelope.LFOMiddle = -16;
  ins->PanningEnvelope.Interpolation = 3;
  ins->PitchRangeSemitones = 12;
  for (int key = 0; key < 120; ++key) ins->NoteMapper.Samples[size_t(key)] = key < 60 ? 1 : 2;
  t.Instruments[2] = std::make_unique<TEngineInstrument>(2);
  t.Instruments[2]->Name = "second";
  for (int kind = 0; kind < 5; ++kind) t.Instruments[2]->Envelope(kind).PointKinds.fill(EnvelopeKindDefault);

  t.DrumInstruments[0] = 1;
  t.DrumInstruments[1] = 2;
  t.DrumChannelSettings[1].Name = "snare";
  t.DrumPatternNames[2] = "fill";
  (*t.DrumPatterns[0])[2][15] = 0x40FF0231u;
  (*t.DrumPatterns[1])[0][0] = 0x40FF0000u;  // a set-volume step: not empty
  AddNode((*t.DrumPatternAutomations[1])[2].Envelopes[eakVolume], 4, 30);
  uint16_t drumOrder = 0;
  for (int order : {2, 0, 0, 1}) t.SecondPatternOrder.SetzePatternOrderWert(drumOrder++, uint16_t(order));

  TEngineMIDIControllerAutomation* controller = t.MIDIControllerAutomations->NewClass();
  controller->Name = "mod wheel";
  controller->MIDIChannel = 3;
  controller->Controller = 1;
  controller->PluginNumber = -1;
  AddNode(controller->Envelopes[2], 0, 5);
  AddNode(controller->Envelopes[7], 1, 6);
  return song;
}

TEST(SaveOldOldQXT, AFullSongReloadsTheSameAtEachCompressionLevel) {
  for (const auto level : {epclFast, epclGood, epclBest}) {
    SCOPED_TRACE(int(level));
    auto song = FullSong();
    song->PatternCompressionLevel = level;
    const auto bytes = Save(*song);
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_EQ(std::memcmp(bytes.data(), "QXTM", 4), 0);
    EXPECT_EQ(QXTGet32(bytes, 4), bytes.size());
    ExpectWriterOrder(QXTChunks(bytes));
    const auto reloaded = Reload(bytes);
    // The reader keeps "Good Compression" at most.
    song->PatternCompressionLevel = level == epclBest ? epclGood : level;
    EXPECT_EQ(SongDump(*song, {.Everything = true}), SongDump(*reloaded, {.Everything = true}));
    EXPECT_EQ(reloaded->Patterns[0]->Name, "pattern 0");
    // Saving the reloaded song at the same level writes the same file.
    reloaded->PatternCompressionLevel = level;
    EXPECT_EQ(Save(*reloaded), bytes);
  }
}

// Payloads the format fixes byte for byte, from the full song.
// The oldest native song holds every kind too: each comes back as itself, every fade value as the
// one fade.
TEST(SaveOldOldQXT, SpecialNotesKeepTheirKind) {
  for (const TEngineTrackType type : {ettIT, ettXM, ettQXT}) {
    SCOPED_TRACE(int(type));
    EXPECT_EQ(SpecialNotesAfterRoundTrip(&TEngineTrack::SpeichereOldOldQXT, type),
              (std::vector<std::string>{"fade: 253 0/0", "cut: 254 0/0", "off: 255 0/0", "fade 200: 253 0/0", "cut beside a vibrato: 254 8/68"}));
  }
}

TEST(SaveOldOldQXT, ChunkPayloads) {
  auto song = FullSong();
  const auto chunks = QXTChunks(Save(*song));
  std::vector<uint8_t> mcau{1, 0, 0, 0, 9};
  mcau.insert(mcau.end(), {'m', 'o', 'd', ' ', 'w', 'h', 'e', 'e', 'l', 3, 1, 0xFF, 0xFF, 0xFF, 0xFF});
  mcau.insert(mcau.end(), {8, 0, 0, 0});  // envelopes 0..7: the last one used is 7
  for (int p = 0; p < 8; ++p) {
    const bool used = p == 2 || p == 7;
    mcau.insert(mcau.end(), {uint8_t(used ? 1 : 0), 0, 0});
    if (used) mcau.insert(mcau.end(), {uint8_t(p == 2 ? 0 : 1), uint8_t(p == 2 ? 5 : 6)});
  }
  struct TRow {
    const char* Tag;
    std::vector<uint8_t> Payload;
  };
  const TRow rows[] = {
      {"PAED", {3, 12}},
      {"PORD", {4, 0, 1, 0, 2, 255}},
      {"DRIN", {1, 2}},
      {"DPNA", {2, 4, 'f', 'i', 'l', 'l'}},
      // Drum pattern 0, channel 1: the set-volume step 0 counts as not empty.
      {"DPCH", {0, 1, 1, 0, 0, 0x00, 0x00, 0xFF, 0x40}},
      {"DPOR", {4, 2, 0, 0, 1, 255}},
      {"MCAU", mcau},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Tag);
    const TQXTChunk* chunk = FindQXTChunk(chunks, row.Tag);
    ASSERT_NE(chunk, nullptr);
    EXPECT_EQ(chunk->Payload, row.Payload);
  }
  // The second "DPCH": drum pattern 2, channel 0, one step 15.
  int drumChannelChunks = 0;
  for (const auto& chunk : chunks) {
    if (chunk.Tag != "DPCH" || ++drumChannelChunks != 2) continue;
    EXPECT_EQ(chunk.Payload, (std::vector<uint8_t>{2, 0, 1, 0, 15, 0x31, 0x02, 0xFF, 0x40}));
  }
  EXPECT_EQ(drumChannelChunks, 2);
}

// Corpus modules lose what the format has no room for on the first save; from then on a save and
// reload changes nothing.
TEST(SaveOldOldQXT, CorpusModulesSaveAndReloadToTheSameBytes) {
  KAVO_REQUIRE_CORPUS();
  int files = 0;
  for (const auto& path : CorpusFiles("tracker")) {
    auto song = std::make_unique<TEngineTrack>();
    TKavoStream in;
    LoadBytes(in, ReadFileBytes(path));
    if (!song->Load(in)) continue;
    SCOPED_TRACE(path.string());
    bool tooLong = false;
    for (int32_t p = 0; p < TrackSongPatterns; ++p) tooLong = tooLong || song->Patterns[size_t(p)]->Rows > 256;
    if (tooLong) continue;
    for (const auto level : {epclFast, epclBest}) {
      song->PatternCompressionLevel = level;
      const auto first = Save(*song);
      auto once = Reload(first);
      once->PatternCompressionLevel = level;
      const auto second = Save(*once);
      auto twice = Reload(second);
      twice->PatternCompressionLevel = level;
      EXPECT_EQ(second, first);
      EXPECT_EQ(SongDump(*once, {.Everything = true}), SongDump(*twice, {.Everything = true}));
    }
    ++files;
  }
  EXPECT_GT(files, 20);
}

TEST(SaveOldOldQXT, SongLevelEdgeCases) {
  TEngineTrack song;
  song.New(ettQXT);
  song.InitialBPM = 300;
  song.TrackLength = 0;
  for (int order : {0, 1, 2}) song.PatternOrder.SetzePatternOrderWert(uint16_t(song.TrackLength++), uint16_t(order));
  for (int p = 0; p < 3; ++p) {
    song.Patterns[size_t(p)]->Vergroessern(4, song.TrackChannelsCount);
    song.Patterns[size_t(p)]->Leeren();
  }
  auto chunks = QXTChunks(Save(song));
  // Empty texts: no text chunks.
  for (const char* tag : {"NAME", "AUTH", "CORI", "MESS"}) EXPECT_EQ(FindQXTChunk(chunks, tag), nullptr) << tag;
  const TQXTChunk* order = FindQXTChunk(chunks, "PORD");
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->Payload, (std::vector<uint8_t>{3, 0, 1, 2, 255}));
  const TQXTChunk* info = FindQXTChunk(chunks, "INFO");
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->Payload.size(), 26u);
  EXPECT_EQ(info->Payload[3], 44);         // 300 as its low 8 bits
  EXPECT_EQ(info->Payload[1] & 0x80, 0x80);  // bit 15: internal effect numbers
  // No automation in use: no "PAAU"; no drum channels: no drum chunk.
  for (const char* tag : {"PAAU", "DRIN", "DRCI", "DPOR"}) EXPECT_EQ(FindQXTChunk(chunks, tag), nullptr) << tag;
  const auto reloaded = Reload(QXTFile(chunks, "QXTM"));
  EXPECT_EQ(reloaded->InitialBPM, 44);
  EXPECT_EQ(reloaded->Name, "");

  // A 300-byte name is written as its first 255 bytes; the copyright goes under "CORI".
  song.Name = std::string(300, 'n');
  song.RightsNotice = "mine";
  chunks = QXTChunks(Save(song));
  const TQXTChunk* name = FindQXTChunk(chunks, "NAME");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->Payload.size(), 256u);
  EXPECT_EQ(name->Payload[0], 255);
  ASSERT_NE(FindQXTChunk(chunks, "CORI"), nullptr);
  EXPECT_EQ(Reload(QXTFile(chunks, "QXTM"))->RightsNotice, "mine");
}

TEST(SaveOldOldQXT, InstrumentWithoutFilterOrPlugin) {
  TEngineTrack song;
  song.New(ettQXT);
  song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
  song.Instruments[1]->Name = "plain";
  ASSERT_EQ(song.Instruments[1]->FilterType, 128);
  ASSERT_EQ(song.Instruments[1]->Plugin, -1);
  const auto chunks = QXTChunks(Save(song));
  const TQXTChunk* inst = FindQXTChunk(chunks, "INST");
  ASSERT_NE(inst, nullptr);
  // Number, name, file name, 3 Bytes, 2 Words, Boolean, Word, 4 Bytes, Word, Byte, the note map.
  const size_t flags = 1 + 1 + 5 + 1 + 3 + 4 + 1 + 2 + 4 + 2 + 1 + 240;
  EXPECT_EQ(inst->Payload[flags] & 0x06, 0);
  const auto reloaded = Reload(QXTFile(chunks, "QXTM"));
  ASSERT_NE(reloaded->Instruments[1], nullptr);
  EXPECT_EQ(reloaded->Instruments[1]->FilterType, 128);
  EXPECT_EQ(reloaded->Instruments[1]->Plugin, -1);
}

// A pattern of more than 256 rows cannot be coded: the save fails with an empty stream, and a file
// saved through the replacing save keeps its old content.
TEST(SaveOldOldQXT, ASongTheFormatCannotHoldIsNotWritten) {
  TempDir dir;
  const std::string file = (dir / "song.qxt").string();
  TEngineTrack song;
  song.New(ettQXT);
  song.Name = "first";
  ASSERT_TRUE(SaveFileReplacing(file, [&](TKavoStream& s) { return song.SpeichereOldOldQXT(s); }));
  const auto first = ReadFileBytes(file);
  EXPECT_EQ(Reload(first)->Name, "first");

  song.Name = "second";
  song.Patterns[0]->Vergroessern(300, song.TrackChannelsCount);
  song.Patterns[0]->Leeren();
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Note = 60;
  song.Patterns[0]->SetzeNote(299, 0, cell);
  TKavoStream out;
  EXPECT_FALSE(song.SpeichereOldOldQXT(out));
  EXPECT_EQ(out.Size(), 0);
  EXPECT_FALSE(SaveFileReplacing(file, [&](TKavoStream& s) { return song.SpeichereOldOldQXT(s); }));
  EXPECT_EQ(ReadFileBytes(file), first);
}

}  // namespace

}  // namespace saveOldOldQXTTestUnit
