/*
 * Covers the life of a song object: its defaults, the MIDI macros, the chip register log,
 * clearing, making new songs of each type, and resizing the channel arrays. Tests act through the
 * public methods and read the fields back, on a fresh song for each table row where a leftover
 * could mislead. Resizing is the delicate part: it replaces the channel objects, so settings,
 * pattern cells and graph nodes have to be carried over to the new ones. Clearing has to tell song
 * content apart from device and editor state, which stays. The log tests also depend on
 * engine-wide switches that are read when a song is constructed.
 */
#include "Engine/Playback/EngineTrack.h"
#include "Engine/EngineUtils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginAutomation.h"
#include "Engine/Plugins/EnginePluginEffect.h"
#include "Engine/Samples/EngineSample.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackTestUnit {

namespace {

// Starts from the empty cell, so the fields other than the note keep their empty values.
TEnginePatternNote Cell(uint8_t note) {
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Note = note;
  return cell;
}

// Checks the channels of one array: kind 0 is a track, 1 a drum channel, 2 a background voice.
// Arrays that are not numbered expect an index of −1.
void ExpectChannels(const TEngineChannelArray& channels, size_t count, int kind, bool numbered, bool background) {
  // A wrong count leaves only this helper, not the calling test, but it keeps the loop from
  // indexing past the end.
  ASSERT_EQ(channels.size(), count);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(channels[i]->ChannelKind, kind);
    EXPECT_EQ(channels[i]->ChannelIndex, numbered ? static_cast<int>(i) : -1);
    EXPECT_EQ(channels[i]->IsBackgroundVoice, background);
  }
}

}  // namespace

// --- Creation ---------------------------------------------------------------------------------------

TEST(EngineTrack, CreateDefaults) {
  // The constructor alone must give a usable song, with channels, patterns, chip and graph in
  // place.
  TEngineTrack song;
  ExpectChannels(song.TrackChannels, 4, 0, true, false);
  ExpectChannels(song.NNAChannels, 128, 2, false, true);
  EXPECT_TRUE(song.DrumChannels.empty());
  EXPECT_TRUE(song.UserChannels.empty());
  EXPECT_EQ(song.TrackChannelsCount, 4);
  EXPECT_EQ(song.TrackChannelCount, 4);
  EXPECT_EQ(song.NNAChannelsCount, 128);
  // The mixer list has room for 256 voices although the song owns only 4 tracks and 128 background
  // voices.
  EXPECT_EQ(song.MixerChannels.size(), 256u);
  EXPECT_EQ(song.MaxMixerChannels, 256);
  EXPECT_EQ(song.VoiceLimit, 256);
  ASSERT_NE(song.PreviewChannel, nullptr);
  EXPECT_EQ(song.PreviewChannel->ChannelKind, 5);
  EXPECT_EQ(song.PreviewChannel->ChannelIndex, 0);

  EXPECT_EQ(song.TrackType, ettNone);
  EXPECT_EQ(song.Speed, 6);
  EXPECT_EQ(song.BPM, 125);
  EXPECT_EQ(song.BPMFraction, 0);
  EXPECT_EQ(song.GlobalVolume, 256);
  EXPECT_EQ(song.MixingVolume, 48);
  EXPECT_EQ(song.StereoSeparation, 128);
  EXPECT_EQ(song.MinimalBPM, 1);
  EXPECT_EQ(song.MinimalBPMFraction, 0);
  EXPECT_EQ(song.MaximalBPM, 255);
  EXPECT_EQ(song.MaximalBPMFraction, 0);
  EXPECT_EQ(song.MixFrequency, 44100);
  EXPECT_FLOAT_EQ(song.ClickRemovalFactor, 0.992f);
  EXPECT_EQ(song.EffectLetterSet, eelsS3MIT);
  EXPECT_EQ(song.HighlightBeat, 4);
  EXPECT_EQ(song.HighlightMeasure, 16);
  EXPECT_EQ(song.ActivePatternCompression, epclFast);
  EXPECT_EQ(song.PatternCompressionLevel, epclGood);
  EXPECT_TRUE(song.Playing);
  EXPECT_FALSE(song.EditorMode);
  EXPECT_FALSE(song.Modified);
  EXPECT_TRUE(song.ModularDataLoadable);
  EXPECT_TRUE(song.MIDIFullModConvert);
  EXPECT_EQ(song.SoloChannel, -1);
  // The type is still ettNone, yet the play behaviour is already that of the native type.
  EXPECT_EQ(song.PlayBehaviour, GetPlayBehaviourDefault(ettQXT));
  EXPECT_TRUE(song.OPL3NoteCut);
  EXPECT_EQ(song.FMGlobalVolume, 63);
  EXPECT_EQ(song.RandomSeed, 0x1234ABCDu);
  // Samples in one tick at the default tempo: 44100 × 2.5 / 125 = 882.
  EXPECT_EQ(song.WaitSamples, 882);

  // Slot 0 is always filled, while the slots from 1 on stay null until something is loaded, so
  // code that reads them has to test for null.
  ASSERT_NE(song.Samples[0], nullptr);
  ASSERT_NE(song.Instruments[0], nullptr);
  for (int i = 1; i < TrackSlotCount; ++i) {
    EXPECT_EQ(song.Samples[static_cast<size_t>(i)], nullptr);
    EXPECT_EQ(song.Instruments[static_cast<size_t>(i)], nullptr);
  }
  // Pattern slots are different: each holds an object from the start, and having no rows is what
  // marks it as unused.
  for (int i = 0; i < TrackPatternSlots; ++i) {
    ASSERT_NE(song.Patterns[static_cast<size_t>(i)], nullptr);
    EXPECT_EQ(song.Patterns[static_cast<size_t>(i)]->Rows, 0);
  }
  ASSERT_NE(song.OPL3, nullptr);
  ASSERT_NE(song.ModularManager, nullptr);
}

TEST(EngineTrack, MIDIMacroDefaults) {
  TEngineTrack song;
  // A macro that fills its whole field has no terminating zero, so the length is bounded by the
  // field size.
  auto text = [](const TMIDIString& macro) { return std::string(macro.data(), strnlen(macro.data(), macro.size())); };
  EXPECT_EQ(text(song.MIDIConfig.Global[0]), "FF");
  EXPECT_EQ(text(song.MIDIConfig.Global[1]), "FC");
  EXPECT_EQ(text(song.MIDIConfig.Global[2]), "");
  EXPECT_EQ(text(song.MIDIConfig.Global[3]), "9c n v");
  EXPECT_EQ(text(song.MIDIConfig.Global[4]), "9c n 0");
  EXPECT_EQ(text(song.MIDIConfig.Global[8]), "Cc p");
  EXPECT_EQ(text(song.MIDIConfig.SFx[0]), "F0F000z");
  EXPECT_EQ(text(song.MIDIConfig.SFx[1]), "");
  // The first sixteen macros count up in steps of 8, written in hexadecimal: entry 15 is 15 × 8 =
  // 120, or 78. From entry 16 on they are empty.
  EXPECT_EQ(text(song.MIDIConfig.Zxx[0]), "F0F00100");
  EXPECT_EQ(text(song.MIDIConfig.Zxx[1]), "F0F00108");
  EXPECT_EQ(text(song.MIDIConfig.Zxx[15]), "F0F00178");
  EXPECT_EQ(text(song.MIDIConfig.Zxx[16]), "");

  TMIDIString macro;
  // The field holds 32 characters, so the text of 40 is cut and no room is left for a terminator.
  SetMIDIString(macro, std::string(40, 'A'));
  EXPECT_EQ(std::string(macro.data(), macro.size()), std::string(32, 'A'));
  // Written over the 32 letters on purpose: a zero in the last place shows that the rest of the
  // field is cleared, not just the byte after the text.
  SetMIDIString(macro, "F0");
  EXPECT_EQ(text(macro), "F0");
  EXPECT_EQ(macro[31], '\0');
}

// A song made while the engine runs with "--opl3log=NAME" logs its chip writes and saves them to
// NAME when it is freed; a song made without the switch saves nothing.
TEST(EngineTrack, OPL3LogSwitchMakesEverySongLogToTheFile) {
  kavotest::TempDir folder;
  const std::filesystem::path name = folder / "registers.txt";
  // The switches are global to the process, so the old ones are kept for putting back; otherwise
  // later tests would log too.
  const EngineUtils::TEngineSwitches before = EngineUtils::EngineSwitches();
  EngineUtils::TEngineSwitches switches = before;
  switches.OPL3LogFileName = name.string();
  EngineUtils::SetEngineSwitches(switches);
  {
    TEngineTrack song;
    // Restored as soon as the song exists. Logging goes on regardless, which shows that the switch
    // matters only during construction.
    EngineUtils::SetEngineSwitches(before);
    EXPECT_TRUE(song.OPL3Logging);
    song.OPL3->WriteRegister(0xB3, 0x20);
  }
  // The file can be read only now, since it is written when the song is freed at the end of the
  // block above.
  const std::string text = kavotest::ReadFileText(name);
  // Searching backwards from position 0 can match only there, so this tests how the text begins.
  EXPECT_EQ(text.rfind("# KavoTracker OPL3 register log, ", 0), 0u) << text.substr(0, 80);
  EXPECT_NE(text.find("  00B3 20\n"), std::string::npos) << text.substr(0, 200);

  // Without the removal, the old file would make the check below fail even if the second song
  // wrote nothing.
  std::filesystem::remove(name);
  { TEngineTrack song; }
  EXPECT_FALSE(std::filesystem::exists(name));
}

TEST(EngineTrack, OPL3RegisterLog) {
  TEngineTrack song;
  EXPECT_EQ(song.OPL3LogEntries.capacity(), 0u);  // nothing is allocated without the switch
  song.OPL3LogStart();
  EXPECT_GE(song.OPL3LogEntries.capacity(), OPL3LogCapacity);  // recording will not allocate
  // Each entry records the play position at the moment of the write, so the position is set before
  // the register is written.
  song.CurrentOrder = 2;
  song.CurrentPattern = 5;
  song.CurrentRow = 16;
  song.RowTick = 0;
  song.OPL3->WriteRegister(0xB3, 0x20);
  // Too wide for its column on purpose. The width is a minimum, so the row runs into the pattern
  // number as 5123456 instead of being cut, and the columns after it shift.
  song.CurrentRow = 123456;
  song.OPL3->WriteRegister(0x1BD, 0x07);
  song.OPL3LogStop();
  song.OPL3->WriteRegister(0x20, 0x01);  // not recorded any more
  ASSERT_EQ(song.OPL3LogCount, 2);

  kavotest::TempDir folder;
  ASSERT_TRUE(song.OPL3LogSaveToFile((folder / "opl3.log").string()));
  const std::vector<uint8_t> bytes = kavotest::ReadFileBytes(folder / "opl3.log");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
            "# KavoTracker OPL3 register log, 2 writes\n"
            "#  ord  pat  row tick  sub  reg val\n"
            "    2    5   16    0    0  00B3 20\n"
            "    2    5123456    0    0  01BD 07\n");
  // The folder does not exist, and the failure is reported through the return value.
  EXPECT_FALSE(song.OPL3LogSaveToFile((folder / "missing" / "opl3.log").string()));
}

// --- Clear ------------------------------------------------------------------------------------------

TEST(EngineTrack, ClearEmptiesTheSongAndKeepsTheDeviceSide) {
  TEngineTrack song;
  // Makes an IT song first, so that the type's own values, such as a minimal period of 8 and 32
  // channels, have to be undone by Clear.
  song.New(ettIT);
  song.Samples[3] = std::make_unique<TEngineSample>(3);
  song.Instruments[7] = std::make_unique<TEngineInstrument>(7);
  // Pattern 240 is the one slot that Clear leaves alone, so it is given a size and a note to
  // recognise it by.
  song.Patterns[240]->Vergroessern(16, 4);
  song.Patterns[240]->SetzeNote(2, 1, Cell(49));
  song.Patterns[5]->Vergroessern(32, 32);
  song.SetMaxDrumChannels(2);
  song.SetMaxNNAChannels(40);
  song.SetMixFrequenz(48000);
  song.SoloChannel = 3;
  song.EditorMode = true;
  song.LoadFileName = "keep.it";
  song.InitialSpeed = 3;
  song.VolumeLockMask = 5;
  song.S3MAfterVersion301 = true;
  SetMIDIString(song.MIDIConfig.Zxx[40], "custom");
  // Copied after the custom macro is in, so the final comparison shows that Clear keeps user
  // macros and does not reload the defaults.
  const TMIDIConfig macros = song.MIDIConfig;

  song.Clear();
  EXPECT_EQ(song.TrackType, ettNone);
  EXPECT_EQ(song.TrackChannels.size(), 4u);
  EXPECT_TRUE(song.DrumChannels.empty());
  EXPECT_EQ(song.DrumChannelsCount, 0);
  EXPECT_EQ(song.Samples[3], nullptr);
  EXPECT_EQ(song.Instruments[7], nullptr);
  EXPECT_NE(song.Samples[0], nullptr);
  EXPECT_EQ(song.Patterns[5]->Rows, 0);
  EXPECT_EQ(song.Patterns[0]->Rows, 0);
  EXPECT_EQ(song.PatternOrder.HolePatternOrderWert(0), PatternOrderEnd);
  EXPECT_EQ(song.InitialSpeed, 6);
  EXPECT_EQ(song.EffectLetterSet, eelsS3MIT);
  EXPECT_EQ(song.MaximalBPM, 255);
  EXPECT_EQ(song.MinimalPeriod, 16);
  EXPECT_EQ(song.VolumeLockMask, 0u);
  EXPECT_FALSE(song.S3MAfterVersion301);
  EXPECT_FALSE(song.Stereo);
  EXPECT_EQ(song.PlayBehaviour, GetPlayBehaviourDefault(ettQXT));

  // Kept: pattern 240, the device side and the editor state.
  EXPECT_EQ(song.Patterns[240]->Rows, 16);
  EXPECT_EQ(song.Patterns[240]->HoleNote(2, 1).Note, 49);
  EXPECT_EQ(song.NNAChannels.size(), 40u);
  EXPECT_EQ(song.MixFrequency, 48000);
  EXPECT_EQ(song.SoloChannel, 3);
  EXPECT_TRUE(song.EditorMode);
  EXPECT_EQ(song.LoadFileName, "keep.it");
  EXPECT_EQ(song.MIDIConfig, macros);
}

// --- New songs ---------------------------------------------------------------------------------------

TEST(EngineTrack, NewDefaultsPerType) {
  // One row for each requested type. Result differs from Requested where the type cannot be made
  // directly.
  struct Case {
    TEngineTrackType Requested;
    TEngineTrackType Result;
    int EffectLetterSet;
    int MaximalBPM;
    int MinimalPeriod, MaximalPeriod;
    bool InstrumentMode, LinearSlides;
  };
  const Case cases[] = {
      {ettQXT, ettQXT, 2, 65535, 16, 32767, true, true},
      {ettMOD, ettMOD, 0, 255, 56, 13696, false, false},
      {ettS3M, ettS3M, 1, 255, 64, 32767, true, false},
      {ettXM, ettXM, 0, 255, 27, 54784, true, true},
      {ettIT, ettIT, 1, 255, 8, 61440, true, true},
      {ettMT2, ettMT2, 0, 1000, 27, 54784, true, true},
      {ettZMM, ettZMM, 1, 255, 8, 61440, true, false},
      // Only MOD to ZMM are conversion targets: any other type leaves the native song.
      {ettMTM, ettQXT, 2, 65535, 16, 32767, true, true},
  };
  for (const Case& c : cases) {
    // A new song for each row, so limits left by one type cannot pass for those of the next.
    TEngineTrack song;
    song.New(c.Requested);
    const int type = static_cast<int>(c.Requested);
    EXPECT_EQ(song.TrackType, c.Result) << type;
    EXPECT_EQ(song.EffectLetterSet, c.EffectLetterSet) << type;
    EXPECT_EQ(song.MaximalBPM, c.MaximalBPM) << type;
    EXPECT_EQ(song.MinimalPeriod, c.MinimalPeriod) << type;
    EXPECT_EQ(song.MaximalPeriod, c.MaximalPeriod) << type;
    EXPECT_EQ(song.InstrumentMode, c.InstrumentMode) << type;
    EXPECT_EQ(song.LinearSlides, c.LinearSlides) << type;
    EXPECT_TRUE(song.Stereo) << type;
    EXPECT_TRUE(song.EmbeddedMIDIConfiguration) << type;
    EXPECT_FALSE(song.SaveKeepsFileName) << type;
    EXPECT_EQ(song.TrackChannels.size(), 32u) << type;
    // New leaves one empty pattern of 64 rows, played by an order list of a single entry, so the
    // song can be edited and played at once.
    EXPECT_EQ(song.Patterns[0]->Rows, 64) << type;
    EXPECT_EQ(song.Patterns[0]->Channels, 32) << type;
    EXPECT_TRUE(song.Patterns[0]->IstLeer()) << type;
    EXPECT_EQ(song.PatternOrder.HolePatternOrderWert(0), 0) << type;
    EXPECT_EQ(song.PatternOrder.HolePatternOrderWert(1), PatternOrderEnd) << type;
    EXPECT_EQ(song.TrackLength, 1) << type;
    EXPECT_EQ(song.TrackEndPosition, 1) << type;
    for (const auto& channel : song.TrackChannels) EXPECT_EQ(channel->TrackType, c.Result) << type;
    // A foreign type starts from the native behaviour and is then converted. The reference song
    // takes that same step by itself, so New must agree with ChangePlayBehaviourType.
    TEnginePlayBehaviourSet expected = GetPlayBehaviourDefault(ettQXT);
    if (c.Result != ettQXT) {
      TEngineTrack reference;
      reference.ChangePlayBehaviourType(ettQXT, c.Result);
      expected = reference.PlayBehaviour;
    }
    EXPECT_EQ(song.PlayBehaviour, expected) << type;
  }
}

// With all switches off the content stays, but play settings and play behaviour still go back to
// their defaults.
TEST(EngineTrack, NewExWithNothingChosenKeepsTheContent) {
  TEngineTrack song;
  song.New(ettXM);
  song.Patterns[0]->SetzeNote(0, 0, Cell(61));
  song.Samples[2] = std::make_unique<TEngineSample>(2);
  song.Instruments[2] = std::make_unique<TEngineInstrument>(2);
  song.PatternOrder.SetzePatternOrderWert(1, 0);
  song.InitialSpeed = 3;
  song.InitialGlobalVolume = 100;
  // Marks the behaviour set, so that its return to the default can be seen.
  song.PlayBehaviour.SetValue(900, true);

  song.NewEx(false, false, false, false, false, false, false, ettIT);
  EXPECT_EQ(song.Patterns[0]->HoleNote(0, 0).Note, 61);
  EXPECT_NE(song.Samples[2], nullptr);
  EXPECT_NE(song.Instruments[2], nullptr);
  EXPECT_EQ(song.PatternOrder.HolePatternOrderWert(1), 0);
  EXPECT_EQ(song.InitialSpeed, 6);
  EXPECT_EQ(song.GlobalVolume, 256);
  EXPECT_EQ(song.PlayBehaviour, GetPlayBehaviourDefault(ettQXT));
  // The requested ettIT is not applied when nothing is chosen; the song comes out as native. Its
  // tempo limit is 255, not the 65535 that New gives the same type.
  EXPECT_EQ(song.TrackType, ettQXT);
  EXPECT_EQ(song.EffectLetterSet, eelsQXT);
  EXPECT_EQ(song.MaximalBPM, 255);
}

TEST(EngineTrack, ClearExThrowsAwayOnlyTheChosenParts) {
  // The two switches, then how many items of each kind must be left of the one that was put in.
  struct Case {
    const char* Name;
    bool Patterns, Modular;
    int Automations, ControllerAutomations, Effects, Operators;
  };
  const Case cases[] = {
      {"nothing", false, false, 1, 1, 1, 1},
      {"patterns", true, false, 0, 0, 1, 1},
      {"modular", false, true, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    TEngineTrack song;
    // The automation belongs to the graph's plug-in, so only a cleared graph or pattern data drops it.
    auto* op = new TEngineModularPluginOperator(&song);
    op->Plugin = std::make_unique<TEnginePlugin>();
    // The graph takes the node over here, and the test never deletes it. A negative result would
    // mean that it was not added.
    ASSERT_GE(song.ModularManager->Add(op), 0);
    TEnginePluginAutomation* automation = song.PluginAutomations->NewClass();
    // The automation refers to both the plug-in and its node, so it must not outlive either of
    // them.
    automation->Plugin = op->Plugin.get();
    automation->Operator = op;
    song.MIDIControllerAutomations->NewClass();
    song.PluginEffects->Add(12);
    // The first argument clears the patterns, the last one the graph; the five between them stay
    // off.
    song.ClearEx(c.Patterns, false, false, false, false, false, c.Modular);
    EXPECT_EQ(song.PluginAutomations->Count(), c.Automations) << c.Name;
    EXPECT_EQ(song.MIDIControllerAutomations->Count(), c.ControllerAutomations) << c.Name;
    EXPECT_EQ(song.PluginEffects->Count(12), c.Effects) << c.Name;
    int pluginOperators = 0;
    // Counts only plug-in nodes, so other nodes in the graph do not disturb the result.
    for (int32_t i = 0; i < song.ModularManager->Count(); ++i)
      if (dynamic_cast<TEngineModularPluginOperator*>(song.ModularManager->GetItem(i)) != nullptr) ++pluginOperators;
    EXPECT_EQ(pluginOperators, c.Operators) << c.Name;
    // Clearing the patterns also rebuilds the tracks at 32, while the other cases keep the 4 of a
    // new song.
    EXPECT_EQ(song.TrackChannels.size(), c.Patterns ? 32u : 4u) << c.Name;
  }
  TEngineTrack song;
  song.MIDIControllerAutomations->NewClass();
  song.PluginEffects->Add(1295);
  // 1295 is the last valid place for an effect; one beyond it is refused with a null pointer.
  EXPECT_EQ(song.PluginEffects->Add(1296), nullptr);
  song.Clear();
  EXPECT_EQ(song.MIDIControllerAutomations->Count(), 0);
  EXPECT_EQ(song.PluginEffects->Count(1295), 0);
}

// Instruments name their plug-in by number. With the graph kept, a number that matches no plug-in
// is set to −1, while the instrument itself stays.
TEST(EngineTrack, ClearExKeepingTheGraphDropsLinksToMissingPlugins) {
  TEngineTrack song;
  song.Instruments[1] = std::make_unique<TEngineInstrument>(1);
  song.Instruments[1]->Plugin = 5;  // no plug-in 5 in the graph
  song.ClearEx(false, false, false, false, false, false, false);
  ASSERT_NE(song.Instruments[1], nullptr);
  EXPECT_EQ(song.Instruments[1]->Plugin, -1);
}

TEST(EngineTrack, NewExWithPatternsGivesTheFMVoices) {
  TEngineTrack song;
  song.Patterns[3]->Vergroessern(10, 4);
  song.NewEx(true, true, true, true, true, true, true, ettQXT);
  ASSERT_EQ(song.ChannelSettings.size(), 32u);
  // Voices are numbered from 1 and go to the first 18 channels; 0 means that a channel has no
  // voice.
  for (size_t i = 0; i < song.ChannelSettings.size(); ++i)
    EXPECT_EQ(song.ChannelSettings[i].OPL3Voice, i < 18 ? i + 1 : 0u) << i;
  // Pattern 3 returns to having no rows, and pattern 0 is set up afresh with 64.
  EXPECT_EQ(song.Patterns[3]->Rows, 0);
  EXPECT_EQ(song.Patterns[0]->Rows, 64);
  EXPECT_TRUE(song.InstrumentMode);
  EXPECT_EQ(song.TrackType, ettQXT);
}

TEST(EngineTrack, InitializeInstrumentsFromSamples) {
  TEngineTrack song;
  song.Samples[4] = std::make_unique<TEngineSample>(4);
  song.Samples[4]->Name = "bass";
  // Filling a slot directly does not change the count, so the test sets it to the highest slot in
  // use.
  song.SampleCount = 4;
  song.InitializeInstruments();
  ASSERT_NE(song.Instruments[4], nullptr);
  EXPECT_EQ(song.Instruments[4]->Name, "bass");
  EXPECT_EQ(song.Instruments[4]->MIDIBank, 65535);
  EXPECT_EQ(song.Instruments[4]->FilterType, 0);
  // There is no sample 3, so no instrument is made for it. The count below is still 4, because it
  // gives the highest slot and not the number of instruments.
  EXPECT_EQ(song.Instruments[3], nullptr);
  EXPECT_EQ(song.InstrumentCount, 4);
}

// --- Channel arrays ----------------------------------------------------------------------------------

TEST(EngineTrack, SetTrackChannelsBounds) {
  struct Case {
    int Count;
    size_t Channels;
  };
  // Counts are held between 1 and 256. INT_MIN is there because negating it, or subtracting from
  // it, would overflow.
  const Case cases[] = {{0, 1}, {-5, 1}, {INT_MIN, 1}, {1, 1}, {64, 64}, {256, 256}, {300, 256}};
  for (const Case& c : cases) {
    TEngineTrack song;
    song.ChannelSettings[0].Volume = 3;
    song.ChannelSettings[0].Name = "lead";
    song.SetTrackChannels(c.Count);
    ExpectChannels(song.TrackChannels, c.Channels, 0, true, false);
    EXPECT_EQ(song.ChannelSettings.size(), c.Channels) << c.Count;
    EXPECT_EQ(song.TrackChannelCount, static_cast<int>(c.Channels)) << c.Count;
    EXPECT_EQ(song.TrackChannelsCount, static_cast<int>(c.Channels)) << c.Count;
    // A count below 1 gives the first channel back its defaults.
    EXPECT_EQ(song.ChannelSettings[0].Volume, c.Count < 1 ? 64u : 3u) << c.Count;
  }
}

TEST(EngineTrack, SetTrackChannelsRebuildsOnlyWhenTheCountDiffers) {
  TEngineTrack song;
  TEngineChannel* first = song.TrackChannels[0].get();
  // A running value, not a setting, so it survives only if the channel object itself does.
  song.TrackChannels[0]->Volume = 17;
  song.SetTrackChannels(4);
  EXPECT_EQ(song.TrackChannels[0].get(), first);
  EXPECT_EQ(song.TrackChannels[0]->Volume, 17);

  // A freed channel's address may come back from the allocator, so the rebuild is seen through
  // the state it discards, not through the pointer.
  const auto freshVolume = TEngineChannel(0, 0, false).Volume;
  // If a fresh channel happened to start at 17, a rebuild could not be told from none.
  ASSERT_NE(freshVolume, 17);
  // The array stops at 256, but the requested count was 300. A second call with 300 therefore sees
  // a difference and rebuilds again.
  song.SetTrackChannels(300);
  EXPECT_EQ(song.TrackChannels[0]->Volume, freshVolume);
  song.TrackChannels[0]->Volume = 17;
  song.SetTrackChannels(300);  // 300 is not the array's length, 256
  EXPECT_EQ(song.TrackChannels[0]->Volume, freshVolume);
  EXPECT_EQ(song.TrackChannels.size(), 256u);
}

TEST(EngineTrack, GrowingTheTrackChannelsKeepsSettingsAndCells) {
  TEngineTrack song;
  song.Patterns[1]->Vergroessern(8, 4);
  for (int c = 0; c < 4; ++c) {
    song.ChannelSettings[static_cast<size_t>(c)].Name = "ch" + std::to_string(c);
    song.ChannelSettings[static_cast<size_t>(c)].Volume = static_cast<uint32_t>(10 + c);
    song.ChannelSettings[static_cast<size_t>(c)].Panning = static_cast<uint32_t>(20 + c);
    // Puts a note in a different row of each channel, so cells that move when the pattern gets
    // wider are noticed: channel 2 has note 32 in row 2.
    song.Patterns[1]->SetzeNote(c, c, Cell(static_cast<uint8_t>(30 + c)));
  }
  song.SetTrackChannels(8);
  ASSERT_EQ(song.ChannelSettings.size(), 8u);
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(song.ChannelSettings[static_cast<size_t>(c)].Name, "ch" + std::to_string(c));
    EXPECT_EQ(song.ChannelSettings[static_cast<size_t>(c)].Volume, static_cast<uint32_t>(10 + c));
    EXPECT_EQ(song.ChannelSettings[static_cast<size_t>(c)].Panning, static_cast<uint32_t>(20 + c));
    EXPECT_EQ(song.Patterns[1]->HoleNote(c, c).Note, 30 + c);
  }
  // Added channels get the default settings, and their pattern cells are empty.
  EXPECT_EQ(song.ChannelSettings[6].Volume, 64u);
  EXPECT_EQ(song.ChannelSettings[6].Panning, 128u);
  EXPECT_EQ(song.Patterns[1]->Channels, 8);
  EXPECT_EQ(song.Patterns[1]->Rows, 8);
  // Channel 7 did not exist before, so a value other than 0 would be memory that was never set.
  EXPECT_EQ(song.Patterns[1]->HoleNote(0, 7).Note, 0);
}

// Counts read from a file can hold any number, so each setter has to bring them into range before
// it allocates.
TEST(EngineTrack, CountsFromFilesAreHeldInRange) {
  struct Case {
    const char* Name;
    // Pointers to the setter and to its array let one loop test the three kinds of channel.
    void (TEngineTrack::*Set)(int32_t);
    int32_t Count;
    size_t Expected;
    TEngineChannelArray TEngineTrack::*Array;
  };
  // The lower ends differ: a negative drum count gives none, background voices keep at least 1,
  // and a negative user count gives the full 4096.
  const Case cases[] = {
      {"drum -1", &TEngineTrack::SetMaxDrumChannels, -1, 0, &TEngineTrack::DrumChannels},
      {"drum INT_MIN", &TEngineTrack::SetMaxDrumChannels, INT_MIN, 0, &TEngineTrack::DrumChannels},
      {"drum 3", &TEngineTrack::SetMaxDrumChannels, 3, 3, &TEngineTrack::DrumChannels},
      {"nna 0", &TEngineTrack::SetMaxNNAChannels, 0, 1, &TEngineTrack::NNAChannels},
      {"nna -9", &TEngineTrack::SetMaxNNAChannels, -9, 1, &TEngineTrack::NNAChannels},
      {"nna 1000", &TEngineTrack::SetMaxNNAChannels, 1000, 256, &TEngineTrack::NNAChannels},
      {"user 5", &TEngineTrack::SetMaxUserChannels, 5, 5, &TEngineTrack::UserChannels},
      {"user 5000", &TEngineTrack::SetMaxUserChannels, 5000, 4096, &TEngineTrack::UserChannels},
      {"user -1", &TEngineTrack::SetMaxUserChannels, -1, 4096, &TEngineTrack::UserChannels},
  };
  for (const Case& c : cases) {
    TEngineTrack song;
    (song.*c.Set)(c.Count);
    EXPECT_EQ((song.*c.Array).size(), c.Expected) << c.Name;
  }
  TEngineTrack song;
  song.SetMaxDrumChannels(-1);
  EXPECT_EQ(song.DrumChannelsCount, 0);
  // Patterns and settings run parallel to the channels and are indexed by channel number, so they
  // have to shrink with them.
  EXPECT_TRUE(song.DrumPatterns.empty());
  EXPECT_TRUE(song.DrumChannelSettings.empty());
  song.SetMaxUserChannels(-1);
  EXPECT_EQ(song.UserChannelsCount, 4096);
  EXPECT_EQ(song.UserChannelSettings.size(), 4096u);
}

TEST(EngineTrack, NewDrumChannelsStartEmpty) {
  TEngineTrack song;
  song.SetMaxDrumChannels(2);
  ExpectChannels(song.DrumChannels, 2, 1, true, false);
  ASSERT_EQ(song.DrumPatterns.size(), 2u);
  ASSERT_EQ(song.DrumPatternAutomations.size(), 2u);
  ASSERT_EQ(song.DrumInstruments.size(), 2u);
  for (size_t c = 0; c < 2; ++c) {
    // Empty cells hold EmptyDrumCell, so new drum patterns have to be filled with it explicitly
    // before they are used.
    for (const TEngineDrumPatternCells& pattern : *song.DrumPatterns[c])
      for (uint32_t cell : pattern) ASSERT_EQ(cell, EmptyDrumCell);
    for (const TEngineAutomation& automation : *song.DrumPatternAutomations[c])
      for (const TEngineAutomationEnvelope& envelope : automation.Envelopes) ASSERT_EQ(envelope.Count, 0);
  }
  EXPECT_EQ(song.DrumChannelSettings[1].Volume, 64u);

  // Existing channels keep their cells and settings when more are added.
  (*song.DrumPatterns[0])[3][7] = 0x01020304u;
  // The name and the cell above mark channel 0, to show that adding a third channel moves the old
  // data and does not recreate it.
  song.DrumChannelSettings[0].Name = "kick";
  song.SetMaxDrumChannels(3);
  EXPECT_EQ((*song.DrumPatterns[0])[3][7], 0x01020304u);
  EXPECT_EQ(song.DrumChannelSettings[0].Name, "kick");
  // Reads a cell far into the added channel's data, so the fill must reach beyond the first
  // patterns.
  EXPECT_EQ((*song.DrumPatterns[2])[240][255], EmptyDrumCell);
}

// Nodes hold plain pointers to channels. Resizing frees the old channels, so each node has to be
// pointed at the new channel with the same number, or be set to null if that number is gone.
TEST(EngineTrack, GraphNodesFollowTheirChannelAcrossRebuilds) {
  TEngineTrack song;
  song.SetMaxDrumChannels(2);
  auto* drumNode = new TEngineModularChannelOperator(&song);
  auto* trackNode = new TEngineModularChannelOperator(&song);
  ASSERT_GE(song.ModularManager->Add(drumNode), 0);
  ASSERT_GE(song.ModularManager->Add(trackNode), 0);
  drumNode->Channel = song.DrumChannels[1].get();
  trackNode->Channel = song.TrackChannels[2].get();

  song.SetMaxDrumChannels(3);
  // Compared with the array as it is now, so a pointer to the old object would fail.
  EXPECT_EQ(drumNode->Channel, song.DrumChannels[1].get());
  EXPECT_EQ(drumNode->ChannelIndex, 1);
  EXPECT_EQ(drumNode->ChannelKind, 1);
  song.SetTrackChannels(8);
  EXPECT_EQ(trackNode->Channel, song.TrackChannels[2].get());
  // Leaves drum channel 0 only, so the node of channel 1 has nothing to follow. The same goes for
  // track 2 once just two tracks are left.
  song.SetMaxDrumChannels(1);
  EXPECT_EQ(drumNode->Channel, nullptr);
  song.SetTrackChannels(2);
  EXPECT_EQ(trackNode->Channel, nullptr);
}

TEST(EngineTrack, FindAndGetChannel) {
  TEngineTrack song;
  song.SetMaxDrumChannels(2);
  // Both start at 0, so the −1 expected for an unknown channel has to be written by the call.
  int32_t index = 0, kind = 0;
  song.FindChannel(song.TrackChannels[3].get(), index, kind);
  EXPECT_EQ(index, 3);
  EXPECT_EQ(kind, 0);
  song.FindChannel(song.DrumChannels[1].get(), index, kind);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(kind, 1);
  // Background voices, the preview channel and null belong to neither searched array, so the call
  // reports them as not found.
  const std::vector<const TEngineChannel*> others{song.NNAChannels[0].get(), song.PreviewChannel.get(), nullptr};
  for (const TEngineChannel* other : others) {
    song.FindChannel(other, index, kind);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(kind, -1);
  }

  struct Case {
    int Index, Kind;
    TEngineChannel* Expected;
  };
  // The rows take the last valid index and the one after it, then negative numbers. Kind 2 has
  // channels in the song but still gives null here.
  const Case cases[] = {
      {0, 0, song.TrackChannels[0].get()}, {3, 0, song.TrackChannels[3].get()}, {4, 0, nullptr},
      {1, 1, song.DrumChannels[1].get()},  {2, 1, nullptr},                     {0, 2, nullptr},
      {-1, 0, nullptr},                    {0, -1, nullptr},
  };
  for (const Case& c : cases) EXPECT_EQ(song.GetChannel(c.Index, c.Kind), c.Expected) << c.Index << "/" << c.Kind;
}

TEST(EngineTrack, MixFrequency) {
  TEngineTrack song;
  // A rate of 0 becomes 1, because the click removal factor is calculated by dividing by the rate.
  song.SetMixFrequenz(0);
  EXPECT_EQ(song.MixFrequency, 1);
  song.SetMixFrequenz(48000);
  // The factor is applied once per sample, so it moves closer to 1 as the rate rises: 0.008 ×
  // 44100 / 48000 = 0.00735 gives 0.99265.
  EXPECT_FLOAT_EQ(song.ClickRemovalFactor, static_cast<float>(1.0 - 0.008 * 44100.0 / 48000.0));
  song.SetMixFrequenz(44100);
  EXPECT_FLOAT_EQ(song.ClickRemovalFactor, 0.992f);

  // The chip state goes back only when the rate changes.
  song.OPL3ChannelInfos[4].Instrument = 9;
  song.SetMixFrequenz(44100);
  EXPECT_EQ(song.OPL3ChannelInfos[4].Instrument, 9);
  song.SetMixFrequenz(22050);
  EXPECT_EQ(song.OPL3ChannelInfos[4].Instrument, 0);
  // A voice in its reset state names no track, which is written as −1 because 0 is a real track.
  EXPECT_EQ(song.OPL3ChannelInfos[4].Track, -1);
}

TEST(EngineTrack, MixerVoiceListAndStopChannel) {
  TEngineTrack song;
  // At least one mixer voice is kept, and the limit may go above the default of 256.
  song.SetMaxMixerChannels(0);
  EXPECT_EQ(song.MaxMixerChannels, 1);
  EXPECT_EQ(song.MixerChannels.size(), 1u);
  song.SetMaxMixerChannels(300);
  EXPECT_EQ(song.MixerChannels.size(), 300u);

  TEngineChannel& voice = *song.TrackChannels[0];
  // Position 5 of 100 puts the voice inside its sample, which makes it count as active.
  voice.SampleLength = 100;
  voice.SamplePosition = 5;
  EXPECT_TRUE(song.IsChannelActive(&voice));
  EXPECT_FALSE(song.StopChannel(&voice));  // no mixer has rendered the song
  EXPECT_EQ(voice.SampleLength, 100);
  // Both calls accept a null pointer and answer false, so callers need not test for it.
  EXPECT_FALSE(song.StopChannel(nullptr));
  EXPECT_FALSE(song.IsChannelActive(nullptr));
}

}  // namespace engineTrackTestUnit
