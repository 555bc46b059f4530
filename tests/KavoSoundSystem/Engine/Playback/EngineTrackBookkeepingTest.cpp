#include <gtest/gtest.h>

#include <vector>

#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePluginEffect.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackBookkeepingTestUnit {

namespace {

// A song with empty patterns and orders and the given channel count.
void EmptySong(TEngineTrack& song, int32_t channels) {
  song.Clear();
  song.TrackChannelsCount = channels;
  song.PatternOrder.Clear();
  for (auto& pattern : song.Patterns)
    if (pattern) pattern->Vergroessern(0, channels);
}

// A pattern whose rows carry their row number as note (1-based), channel 0.
TEnginePattern& NumberedPattern(TEngineTrack& song, int32_t number, int32_t rows) {
  if (!song.Patterns[number]) song.Patterns[number] = std::make_unique<TEnginePattern>(number, nullptr);
  TEnginePattern& pattern = *song.Patterns[number];
  pattern.Vergroessern(rows, song.TrackChannelsCount);
  for (int32_t r = 0; r < rows; ++r) {
    TEnginePatternNote cell = EmptyPatternNote;
    cell.Note = static_cast<uint8_t>(r % 120 + 1);
    pattern.SetzeNote(r, 0, cell);
  }
  return pattern;
}

TEST(EngineTrackBookkeepingTest, TrackLengthAndEnd) {
  TEngineTrack song;
  struct Row {
    std::vector<std::pair<int, uint16_t>> Entries;  // the non-255 entries
    int32_t Length, End, LastOrderIndex;
  };
  std::vector<std::pair<int, uint16_t>> full;
  for (int i = 0; i < 257; ++i) full.push_back({i, 0});
  const std::vector<Row> rows = {
      {{}, 256, 0, 0},
      {{{10, 3}}, 11, 0, 0},
      {{{0, 1}, {1, 2}, {2, 1}}, 3, 3, 2},
      {full, 256, 256, 255},
  };
  for (const Row& row : rows) {
    EmptySong(song, 4);
    for (const auto& [index, value] : row.Entries) song.PatternOrder.Entries[index] = value;
    song.AktualisiereTrackLaenge();
    EXPECT_EQ(song.TrackLength, row.Length);
    EXPECT_EQ(song.TrackEndPosition, row.End);
    song.CheckPatterns();
    EXPECT_EQ(song.LastOrderIndex, row.LastOrderIndex);
  }
  // AktualisiereDaten leaves the length alone when every entry is 255.
  EmptySong(song, 4);
  song.TrackLength = 17;
  song.AktualisiereDaten();
  EXPECT_EQ(song.TrackLength, 17);
}

TEST(EngineTrackBookkeepingTest, CheckPatterns) {
  TEngineTrack song;
  EmptySong(song, 4);
  song.PatternOrder.Entries[0] = 2;
  NumberedPattern(song, 5, 16);                 // unused, not blank
  song.Patterns[7]->Vergroessern(64, 4);        // unused, blank, 64 rows
  song.Patterns[8]->Vergroessern(32, 4);        // unused, blank, 32 rows
  song.CheckPatterns();
  EXPECT_EQ(song.Patterns[2]->Rows, 64);  // used without rows
  EXPECT_EQ(song.Patterns[7]->Rows, 0);
  EXPECT_EQ(song.Patterns[8]->Rows, 32);
  EXPECT_EQ(song.HighestPattern, 5);
  EXPECT_EQ(song.BisPattern(), 5);

  song.Patterns[5]->Vergroessern(64, 4);
  song.Patterns[5]->Leeren();
  song.DeleteUnusedEmptyPatterns();
  EXPECT_EQ(song.Patterns[5]->Rows, 0);
  NumberedPattern(song, 9, 16);
  song.DeleteUnusedPatterns();
  EXPECT_EQ(song.Patterns[9]->Rows, 0);
  EXPECT_EQ(song.Patterns[2]->Rows, 64);
}

// A song slot may be empty: clearing, making a new song and changing the channel count walk over
// every slot and must pass the empty ones by.
TEST(EngineTrackBookkeepingTest, EmptyPatternSlotsSurviveClearingAndNewSongs) {
  TEngineTrack song;
  for (int32_t slot : {0, 1, 239}) song.Patterns[size_t(slot)].reset();
  song.SetTrackChannels(8);
  EXPECT_EQ(song.Patterns[2]->Channels, 8);
  song.ClearEx(true, true, true, true, true, true, true);
  song.Clear();
  EXPECT_EQ(song.Patterns[1], nullptr);
  song.New(ettXM);
  ASSERT_NE(song.Patterns[0], nullptr);  // a new song starts with a playable first pattern
  EXPECT_EQ(song.Patterns[0]->Rows, 64);
  EXPECT_EQ(song.PatternOrder.HolePatternOrderWert(0), 0);
  song.PatternOrder.SetzePatternOrderWert(1, 1);
  song.CheckPatterns();
  ASSERT_NE(song.Patterns[1], nullptr);
  EXPECT_EQ(song.Patterns[1]->Rows, 64);
}

TEST(EngineTrackBookkeepingTest, CountsAndFreeing) {
  TEngineTrack song;
  EmptySong(song, 4);
  auto instrument = [&](int32_t n) -> TEngineInstrument& {
    song.Instruments[n] = std::make_unique<TEngineInstrument>(n);
    song.Instruments[n]->Clear();
    return *song.Instruments[n];
  };
  instrument(3).MIDIProgram = 5;  // only a MIDI program: kept
  instrument(7);                  // all empty: freed
  instrument(2).OPL3Instrument = true;  // an FM voice without name or sample: kept
  instrument(4).Name = "lead";
  instrument(300).Name = "beyond the counted slots";
  song.Samples[2] = std::make_unique<TEngineSample>(2);
  song.Samples[2]->Name = "kick";
  song.Samples[9] = std::make_unique<TEngineSample>(9);  // empty: freed
  song.Samples[400] = std::make_unique<TEngineSample>(400);
  // Empty, but a note of a used instrument maps onto it: kept (its header holds the note's default
  // volume); the same empty sample mapped by an instrument that is freed goes.
  song.Samples[5] = std::make_unique<TEngineSample>(5);
  song.Samples[6] = std::make_unique<TEngineSample>(6);
  song.Instruments[4]->NoteMapper.Samples[60] = 5;
  song.Instruments[7]->NoteMapper.Samples[60] = 6;

  song.AktualisiereAnzahlVariablen();
  EXPECT_EQ(song.InstrumentCount, 4);
  EXPECT_EQ(song.SampleCount, 5);
  EXPECT_NE(song.Instruments[7], nullptr) << "counting frees nothing";

  song.AktualisiereDaten();
  EXPECT_EQ(song.InstrumentCount, 4);
  EXPECT_NE(song.Instruments[2], nullptr);
  EXPECT_NE(song.Instruments[3], nullptr);
  EXPECT_EQ(song.Instruments[7], nullptr);
  EXPECT_EQ(song.Samples[9], nullptr);
  EXPECT_NE(song.Samples[5], nullptr);
  EXPECT_EQ(song.Samples[6], nullptr);
  EXPECT_EQ(song.SampleCount, 5);
  EXPECT_NE(song.Instruments[300], nullptr);
  EXPECT_NE(song.Samples[400], nullptr);
}

TEST(EngineTrackBookkeepingTest, SplitPattern) {
  struct Row {
    int32_t Rows, Limit;
    std::vector<int32_t> PieceRows;  // rows copied into each new pattern
  };
  const std::vector<Row> rows = {{128, 64, {64}}, {128, 48, {48, 32}}, {64, 64, {}}};
  for (const Row& row : rows) {
    TEngineTrack song;
    EmptySong(song, 2);
    for (int i = 0; i < 6; ++i) song.PatternOrder.Entries[i] = static_cast<uint16_t>(i == 3 ? 10 : 20 + i);
    for (int i = 0; i < 6; ++i) NumberedPattern(song, song.PatternOrder.Entries[i], i == 3 ? row.Rows : 8);
    song.SplitPattern(3, row.Limit);
    int32_t sourceRow = row.Limit;
    for (size_t k = 0; k < row.PieceRows.size(); ++k) {
      const uint16_t number = song.PatternOrder.Entries[4 + k];
      EXPECT_EQ(number, k) << "the lowest free pattern";
      const TEnginePattern& piece = *song.Patterns[number];
      EXPECT_EQ(piece.Rows, row.Limit);
      for (int32_t r = 0; r < row.PieceRows[k]; ++r)
        EXPECT_EQ(int(piece.HoleNote(r, 0).Note), (sourceRow + r) % 120 + 1);
      sourceRow += row.PieceRows[k];
      if (row.PieceRows[k] < row.Limit) {
        // A partly filled piece ends with a pattern break on its last filled row.
        const TEnginePatternNote last = piece.HoleNote(row.PieceRows[k] - 1, 0);
        EXPECT_EQ(int(last.Effect), eePatternBreak);
        EXPECT_EQ(int(last.EffectParameter), 0);
      }
    }
    // The following entries move up.
    EXPECT_EQ(song.PatternOrder.Entries[4 + row.PieceRows.size()], 24);
    EXPECT_EQ(song.PatternOrder.Entries[5 + row.PieceRows.size()], 25);
    EXPECT_EQ(song.ConversionLoss.LostRows, 0);
  }
}

TEST(EngineTrackBookkeepingTest, SplitPatternCountsWhatFindsNoPlace) {
  // Every pattern but the source is used: no room for the rows beyond the limit.
  TEngineTrack song;
  EmptySong(song, 1);
  for (int i = 0; i < 240; ++i) {
    song.PatternOrder.Entries[i] = static_cast<uint16_t>(i);
    NumberedPattern(song, i, i == 0 ? 100 : 1);
  }
  song.SplitPattern(0, 64);
  EXPECT_EQ(song.ConversionLoss.LostRows, 36);
  EXPECT_EQ(song.PatternOrder.Entries[1], 1);

  // A full order list: inserting pushes a real entry off the end, and that is counted.
  TEngineTrack full;
  EmptySong(full, 1);
  for (int i = 0; i < 255; ++i) full.PatternOrder.Entries[i] = 0;
  NumberedPattern(full, 0, 80);
  full.SplitPattern(0, 64);
  EXPECT_EQ(full.ConversionLoss.LostOrderEntries, 1);
  EXPECT_EQ(full.PatternOrder.Entries[1], 1);
}

TEST(EngineTrackBookkeepingTest, DataChangeUpdateDropsReferencesToGonePlugins) {
  TEngineTrack song;
  EmptySong(song, 2);
  // An operator that is not (or no longer) in the graph.
  TEngineModularPluginOperator gone(&song);
  auto* first = new TEngineTrackPluginParameterChangeEvent{nullptr, 0, &gone, 1, 0.5f};
  auto* second = new TEngineTrackPluginParameterChangeEvent{nullptr, 5, nullptr, 2, 0.25f};
  first->Next = second;
  song.PluginParameterChangeEventQueue = first;
  TEngineMIDIControllerAutomation* toPlugin = song.MIDIControllerAutomations->NewClass();
  toPlugin->PluginNumber = 3;
  TEngineMIDIControllerAutomation* toOutput = song.MIDIControllerAutomations->NewClass();
  toOutput->PluginNumber = -1;
  song.Instruments[4] = std::make_unique<TEngineInstrument>(4);
  song.Instruments[4]->Plugin = 5;
  // A plug-in effect of a plug-in outside the graph, and one of the graph's own plug-in.
  auto* kept = new TEngineModularInternalEffectOperator(&song);
  song.ModularManager->Add(kept);
  ASSERT_TRUE(kept->Plugin != nullptr);
  TEnginePluginEffect* stale = song.PluginEffects->Add(40);
  stale->Plugin = gone.Plugin.get();
  TEnginePluginEffect* live = song.PluginEffects->Add(40);
  live->Plugin = kept->Plugin.get();

  song.DataChangeUpdate();
  ASSERT_EQ(song.PluginEffects->Count(40), 1);
  EXPECT_EQ(song.PluginEffects->GetItem(40, 0), live);
  EXPECT_EQ(song.PluginParameterChangeEventQueue, second);
  EXPECT_EQ(song.PluginParameterChangeEventFreeList, first);
  ASSERT_EQ(song.MIDIControllerAutomations->Count(), 1);
  EXPECT_EQ(song.MIDIControllerAutomations->GetItem(0)->PluginNumber, -1);
  EXPECT_EQ(song.Instruments[4]->Plugin, -1);
}

}  // namespace

}  // namespace engineTrackBookkeepingTestUnit
