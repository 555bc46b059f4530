// The tagged blocks after XM data and inside the IT header area: what each block restores, which
// malformed blocks are skipped, and the "MODU" block carrying the routing graph and the
// instruments' MIDI settings through a write and a read.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackExtendedDataTestUnit {

namespace {

void Append32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

void AppendBlock(std::vector<uint8_t>& out, const char* tag, const std::vector<uint8_t>& content) {
  out.insert(out.end(), tag, tag + 4);
  Append32(out, uint32_t(content.size()));
  out.insert(out.end(), content.begin(), content.end());
}

std::vector<uint8_t> Named(size_t fieldSize, const std::vector<std::string>& names) {
  std::vector<uint8_t> block(fieldSize * names.size(), 0);
  for (size_t i = 0; i < names.size(); ++i)
    std::memcpy(&block[i * fieldSize], names[i].data(), std::min(fieldSize, names[i].size()));
  return block;
}

std::unique_ptr<TEngineTrack> NewSong(int32_t channels) {
  auto song = std::make_unique<TEngineTrack>();
  song->New(ettIT);
  song->SetTrackChannels(channels);
  return song;
}

bool Read(TEngineTrack& song, const std::vector<uint8_t>& bytes) {
  TKavoStream stream;
  stream.Write(bytes.data(), int32_t(bytes.size()));
  stream.Seek(0);
  return song.ReadExtendedData(stream, false);
}

std::vector<uint8_t> Written(TEngineTrack& song, bool xm) {
  TKavoStream stream;
  EXPECT_TRUE(song.WriteExtendedData(stream, xm));
  std::vector<uint8_t> bytes(size_t(stream.Size()));
  stream.Seek(0);
  if (!bytes.empty()) stream.Read(bytes.data(), int32_t(bytes.size()));
  return bytes;
}

std::vector<std::string> Tags(const std::vector<uint8_t>& bytes) {
  std::vector<std::string> tags;
  for (size_t at = 0; at + 8 <= bytes.size();) {
    tags.emplace_back(reinterpret_cast<const char*>(&bytes[at]), 4);
    const uint32_t length = bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | uint32_t(bytes[at + 7]) << 24;
    at += 8 + length;
  }
  return tags;
}

}  // namespace

TEST(ExtendedData, MalformedBlocksAreSkippedAndReadingGoesOn) {
  auto song = NewSong(8);
  for (int32_t c = 0; c < 8; ++c) song->ChannelSettings[size_t(c)].Name = "keep";
  song->EmbeddedMIDIConfiguration = false;
  std::vector<uint8_t> bytes;
  AppendBlock(bytes, "MIDI", std::vector<uint8_t>(4000, 'x'));                  // wrong size: skipped
  AppendBlock(bytes, "CNAM", Named(20, std::vector<std::string>(10, "ten")));  // more than 8 channels
  AppendBlock(bytes, "PNAM", std::vector<uint8_t>(7712, 'p'));                 // 241 names: too many
  AppendBlock(bytes, "FX07", {1, 2, 3});
  AppendBlock(bytes, "OITF", {0xFF});
  bytes.insert(bytes.end(), {1, 2, 3});  // not a whole block header
  EXPECT_TRUE(Read(*song, bytes));
  EXPECT_FALSE(song->EmbeddedMIDIConfiguration);
  EXPECT_EQ(song->ChannelSettings[0].Name, "keep");
  EXPECT_EQ(song->PluginData[7].Size(), 3);
  EXPECT_TRUE(song->ModplugChunks);
  EXPECT_TRUE(song->OriginalImpulseTrackerFilter);
}

TEST(ExtendedData, UnknownTagEndsTheReading) {
  auto song = NewSong(4);
  std::vector<uint8_t> bytes;
  AppendBlock(bytes, "FXab", {9});
  AppendBlock(bytes, "OITF", {0xFF});
  EXPECT_TRUE(Read(*song, bytes));
  EXPECT_FALSE(song->OriginalImpulseTrackerFilter);
  EXPECT_EQ(song->PluginData[0].Size(), 0);
}

TEST(ExtendedData, ChannelNamesFillTheFirstChannels) {
  auto song = NewSong(10);
  std::vector<uint8_t> bytes;
  AppendBlock(bytes, "CNAM", Named(20, {"Bass", "Lead  ", "", "Drums", "a", "b", "c", "Last"}));
  EXPECT_TRUE(Read(*song, bytes));
  EXPECT_EQ(song->ChannelSettings[0].Name, "Bass");
  EXPECT_EQ(song->ChannelSettings[1].Name, "Lead");
  EXPECT_EQ(song->ChannelSettings[7].Name, "Last");
  EXPECT_EQ(song->ChannelSettings[8].Name, "");
}

TEST(ExtendedData, DefaultSongWritesNoModularBlock) {
  auto song = NewSong(4);
  EXPECT_FALSE(song->DoNeedWriteModularData(false));
  EXPECT_FALSE(song->DoNeedWriteModularData(true));
  EXPECT_EQ(Tags(Written(*song, false)), std::vector<std::string>{"OITF"});
}

// An IT's instrument header holds the MIDI channel, program and bank and the new note action: an
// IT whose instruments set no more writes no modular block (libopenmpt takes a file with one for
// OpenMPT's, and plays a ModPlug Tracker song in it by OpenMPT's rules), an XM does.
TEST(ExtendedData, SettingsTheITHeaderHoldsWriteNoModularBlockInAnIT) {
  auto song = NewSong(4);
  auto& instrument = song->Instruments[3];
  if (!instrument) instrument = std::make_unique<TEngineInstrument>(3);
  instrument->MIDIProgram = 17;
  instrument->NewNoteAction = 2;
  EXPECT_TRUE(song->DoNeedWriteModularData(false));
  EXPECT_FALSE(song->DoNeedWriteModularData(true));
  EXPECT_EQ(Tags(Written(*song, false)), std::vector<std::string>{"OITF"});
  instrument->PitchRangeSemitones = 12;
  EXPECT_TRUE(song->DoNeedWriteModularData(true));
}

TEST(ExtendedData, ModularBlockCarriesGraphAndInstrumentSettings) {
  auto song = NewSong(4);
  auto* amp = new TEngineModularAmpiferOperator(nullptr);
  amp->Gain = 0.5f;
  song->ModularManager->Add(amp);
  auto& instrument = song->Instruments[3];
  if (!instrument) instrument = std::make_unique<TEngineInstrument>(3);
  instrument->MIDIBank = 0x0102;
  instrument->MIDIProgram = 17;
  instrument->MIDIChannel = 0x85;  // plug-in 5
  instrument->MIDIDrumKey = 36;
  instrument->PitchRangeSemitones = 12;
  instrument->PitchRangeCents = 50;
  instrument->NewNoteAction = 2;
  instrument->Plugin = 4;
  ASSERT_TRUE(song->DoNeedWriteModularData(true));
  const std::vector<uint8_t> bytes = Written(*song, false);
  EXPECT_EQ(Tags(bytes), (std::vector<std::string>{"MODU", "OITF"}));

  auto loaded = NewSong(4);
  loaded->Instruments[3].reset();
  loaded->ModplugChunks = true;
  ASSERT_TRUE(Read(*loaded, bytes));
  EXPECT_FALSE(loaded->ModplugChunks);
  ASSERT_EQ(loaded->ModularManager->Count(), song->ModularManager->Count());
  const TEngineModularAmpiferOperator* restored = nullptr;
  for (int32_t i = 0; i < loaded->ModularManager->Count(); ++i)
    if (auto* a = dynamic_cast<TEngineModularAmpiferOperator*>(loaded->ModularManager->GetItem(i))) restored = a;
  ASSERT_NE(restored, nullptr);
  EXPECT_FLOAT_EQ(restored->Gain, 0.5f);
  const TEngineInstrument* back = loaded->Instruments[3].get();
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->MIDIBank, 0x0102);
  EXPECT_EQ(back->MIDIProgram, 17);
  EXPECT_EQ(back->MIDIChannel, 0x85);
  EXPECT_EQ(back->MIDIDrumKey, 36);
  EXPECT_EQ(back->PitchRangeSemitones, 12);
  EXPECT_EQ(back->PitchRangeCents, 50);
  EXPECT_EQ(back->NewNoteAction, 2);
  EXPECT_EQ(back->Plugin, 4);
}

TEST(ExtendedData, ModularPayloadIgnoresOutOfRangeInstrumentsAndOverlongCounts) {
  std::vector<uint8_t> payload;
  Append32(payload, 0);           // empty graph part
  Append32(payload, 0xFFFFFFFF);  // far more entries than the payload holds
  for (uint32_t number : {0u, 256u, 100000u, 9u}) {
    Append32(payload, number);
    payload.insert(payload.end(), {0x00, 0xC0, 5, 0, 255, 255, 255, 1});
    Append32(payload, 0xFFFFFFFF);
  }
  std::vector<uint8_t> content;
  Append32(content, uint32_t(payload.size()));
  content.insert(content.end(), payload.begin(), payload.end());
  std::vector<uint8_t> bytes;
  AppendBlock(bytes, "MODU", content);
  AppendBlock(bytes, "OITF", {1});

  auto song = NewSong(4);
  song->ModularDataLoadable = false;  // the empty graph part must not replace the graph
  const int32_t operators = song->ModularManager->Count();
  ASSERT_TRUE(Read(*song, bytes));
  EXPECT_EQ(song->ModularManager->Count(), operators);
  ASSERT_NE(song->Instruments[9], nullptr);
  EXPECT_EQ(song->Instruments[9]->MIDIProgram, 5);
  EXPECT_EQ(song->Instruments[9]->NewNoteAction, 1);
  EXPECT_EQ(song->Instruments[9]->Plugin, -1);
  EXPECT_TRUE(song->OriginalImpulseTrackerFilter);
}

}  // namespace engineTrackExtendedDataTestUnit
