// The song variables page: its fields writing the song under the lock (global volume doubled,
// start values kept apart from the playing ones), channel counts that would drop notes asking
// twice, the type buttons' questions and the renamed file, the compatibility list's filter and its
// read-only state for songs that are not native, the tempo limits dragging each other, the FM
// options and their chip updates, the folders kept in "config.ini", the plug-in scan's count line
// and refusals, and each sub-page drawn into a PNG.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "ConfigParserPeer.h"
#include "EditorHarness.h"
#include "EditorSongs.h"
#include "Engine/Playback/EnginePlayBehaviour.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Samples/EngineSample.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsSettings.h"
#include "Internal/State/GlobalsState.h"
#include "Internal/State/INI.h"
#include "Pages/PageVariables.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace pageVariablesTestUnit {

namespace {

using namespace PageVariables;

void Set(TCustomControl* Control, int32_t Value) {
  Control->Value = Value;
  PagesVariablesProc(Control);
}
void Check(TCustomControl* Control, bool On) {
  Control->Checked = On;
  PagesVariablesProc(Control);
}
void Press(TCustomToggleButton* Button) {
  Button->Pressed = true;
  PagesVariablesProc(Button);
}
CPAL::TKeySym PlainKey(uint32_t Sym) {
  CPAL::TKeySym key;
  key.Pressed = true;
  key.Sym = Sym;
  return key;
}

class PageVariablesTest : public kavotest::EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    SavedTrack = std::move(Globals::Track);
    SavedDataPath = Globals::ApplicationDataPath;
    SavedFileName = Globals::SongFile.TrackFileName;
    SavedFolders = {Globals::ModulesPath, Globals::SamplesPath, Globals::InstrumentsPath,
                    Globals::VST2Path,    Globals::VST3Path,    Globals::CLAPPath};
    Globals::ApplicationDataPath = Data.Path().string() + "/";
    UseSong(ettQXT);
  }
  void TearDown() override {
    DonePageVariables();
    Globals::ApplicationDataPath = SavedDataPath;
    Globals::SongFile.TrackFileName = SavedFileName;
    Globals::ModulesPath = SavedFolders[0], Globals::SamplesPath = SavedFolders[1];
    Globals::InstrumentsPath = SavedFolders[2], Globals::VST2Path = SavedFolders[3];
    Globals::VST3Path = SavedFolders[4], Globals::CLAPPath = SavedFolders[5];
    EditorHarness::TearDown();
    Globals::Track = std::move(SavedTrack);
  }
  // A fresh song of the type, four channels with notes in pattern 0, two drum channels; the page
  // built anew and showing it.
  void UseSong(TEngineTrackType Type) {
    DonePageVariables();
    Globals::Track = kavotest::MakeSong(4, {{0, 16}}, {0}, 2, Type);
    Watch(Globals::Track.get());
    InitPageVariables();
    ReinitPageVariables();
  }
  void ShowSubPage(int32_t SubPage) {
    PageVariablesPageNr = SubPage;
    ReinitPageVariables();
  }
  TEngineTrack& Song() { return *Globals::Track; }

  kavotest::TempDir Data;
  std::unique_ptr<TEngineTrack> SavedTrack;
  std::string SavedDataPath, SavedFileName;
  std::array<std::string, 6> SavedFolders;
};

TEST_F(PageVariablesTest, GlobalVolumeIsStoredDoubledAndShownHalved) {
  Set(PageVariablesGlobalVolumeThumbbar, 128);
  EXPECT_EQ(Song().InitialGlobalVolume, 256);
  EXPECT_EQ(Song().GlobalVolume, 256);
  EXPECT_TRUE(Song().Modified);
  Set(PageVariablesGlobalVolumeThumbbar, 37);
  EXPECT_EQ(Song().InitialGlobalVolume, 74);
  // An odd stored value (from a file) shows rounded down.
  Song().InitialGlobalVolume = 255;
  ReinitPageVariables();
  EXPECT_EQ(PageVariablesGlobalVolumeThumbbar->Value, 127);
}

TEST_F(PageVariablesTest, WhilePlayingOnlyTheStartValuesChange) {
  Song().Playing = true;
  Song().BPM = 125, Song().Speed = 6, Song().GlobalVolume = 200;
  Set(PageVariablesInitialTempoThumbbar, 140);
  Set(PageVariablesInitialSpeedThumbbar, 3);
  Set(PageVariablesGlobalVolumeThumbbar, 64);
  EXPECT_EQ(Song().InitialBPM, 140);
  EXPECT_EQ(Song().InitialSpeed, 3);
  EXPECT_EQ(Song().InitialGlobalVolume, 128);
  EXPECT_EQ(Song().BPM, 125);
  EXPECT_EQ(Song().Speed, 6);
  EXPECT_EQ(Song().GlobalVolume, 200);
  Song().Playing = false;
  Set(PageVariablesInitialTempoThumbbar, 150);
  EXPECT_EQ(Song().BPM, 150);
}

TEST_F(PageVariablesTest, FieldsReachTheSongAndRefillShowsThem) {
  PageVariablesSongNameEdit->Text = "Tune";
  PagesVariablesProc(PageVariablesSongNameEdit);
  EXPECT_EQ(Song().Name, "Tune");
  Check(PageVariablesCompatibleGxxToggle, true);
  EXPECT_TRUE(Song().CompatibleMode);
  Check(PageVariablesNullFilterOptimizationToggle, true);
  EXPECT_TRUE(Song().NullFilterOptimization);
  Set(PageVariablesRowHilightMajorThumbbar, 32);
  EXPECT_EQ(Song().HighlightMeasure, 32);
  Press(PageVariablesMonoToggleButton);
  EXPECT_FALSE(Song().Stereo);
  Press(PageVariablesInstrumentsToggleButton);
  EXPECT_TRUE(Song().InstrumentMode);
  // The tempo bar's maximum follows the song's upper tempo limit.
  Song().MaximalBPM = 300;
  Song().Author = "Someone";
  ReinitPageVariables();
  EXPECT_EQ(PageVariablesInitialTempoThumbbar->Max, 300);
  EXPECT_EQ(PageVariablesAuthorEdit->Text, "Someone");
  EXPECT_EQ(PageVariablesAuthorEdit->CursorPos, 7);
  EXPECT_TRUE(PageVariablesMonoToggleButton->Pressed);
  EXPECT_FALSE(PageVariablesStereoToggleButton->Pressed);
}

TEST_F(PageVariablesTest, ChoosingTheSameNotationAgainLeavesTheSongUnmodified) {
  Song().EffectLetterSet = eelsS3MIT;
  Song().Modified = false;
  Set(PageVariablesEffectNotationMultiToggle, 1);
  EXPECT_FALSE(Song().Modified);
  Set(PageVariablesEffectNotationMultiToggle, 3);
  EXPECT_EQ(Song().EffectLetterSet, eelsQXT);
  EXPECT_TRUE(Song().Modified);
}

TEST_F(PageVariablesTest, PanningLawAndTypeButtonsFollowTheSongType) {
  EXPECT_TRUE(PageVariablesPanningLawMultiToggle->Enabled);
  EXPECT_TRUE(PageVariablesQXTToggleButton->Pressed);
  UseSong(ettXM);
  EXPECT_FALSE(PageVariablesPanningLawMultiToggle->Enabled);
  EXPECT_FALSE(PageVariablesPanningLawMultiToggle->TabStop);
  EXPECT_TRUE(PageVariablesPanningLawMultiToggle->Visible);
  EXPECT_TRUE(PageVariablesXMToggleButton->Pressed);
  EXPECT_FALSE(PageVariablesQXTToggleButton->Pressed);
  // A type no button stands for (a loader's own type): none of them is down.
  Song().TrackType = ettMTM;
  ReinitPageVariables();
  for (auto* b : {PageVariablesMODToggleButton, PageVariablesS3MToggleButton, PageVariablesXMToggleButton,
                  PageVariablesITToggleButton, PageVariablesQXTToggleButton, PageVariablesMT2ToggleButton})
    EXPECT_FALSE(b->Pressed) << b->Caption;
}

TEST_F(PageVariablesTest, LoweringChannelsThatHoldNotesAsksTwice) {
  // Channel 3 holds notes: the first No keeps every channel.
  Set(PageVariablesChannelsThumbbar, 3);
  ASSERT_EQ(Dialogs.Requests.size(), 1u);
  EXPECT_EQ(Dialogs.Requests[0].Text, "The channels above 3 are not empty. Remove them?");
  Dialogs.Requests[0].Proc(0);
  EXPECT_EQ(Song().TrackChannelCount, 4);
  EXPECT_EQ(PageVariablesChannelsThumbbar->Value, 4);
  // Yes, then No to the second question: still kept.
  Set(PageVariablesChannelsThumbbar, 3);
  Dialogs.Requests[1].Proc(1);
  ASSERT_EQ(Dialogs.Requests.size(), 3u);
  EXPECT_EQ(Dialogs.Requests[2].Text, "Do you REALLY want to remove the channels above 3?");
  Dialogs.Requests[2].Proc(0);
  EXPECT_EQ(Song().TrackChannelCount, 4);
  // Yes twice removes them.
  Set(PageVariablesChannelsThumbbar, 3);
  Dialogs.Requests[3].Proc(1);
  Dialogs.Requests[4].Proc(1);
  EXPECT_EQ(Song().TrackChannelCount, 3);
  EXPECT_EQ(Song().Patterns[0]->Channels, 3);
  // Raising the count, and lowering over empty channels, apply at once.
  Set(PageVariablesChannelsThumbbar, 8);
  EXPECT_EQ(Song().TrackChannelCount, 8);
  Set(PageVariablesChannelsThumbbar, 5);
  EXPECT_EQ(Song().TrackChannelCount, 5);
  EXPECT_EQ(Dialogs.Requests.size(), 5u);
  // An automation node alone counts as data too, in a pattern channel and in a drum channel.
  {
    Globals::TAudioLockGuard lock;
    ASSERT_GE(Song().Patterns[0]->ChannelAutomations.size(), 5u);
    AddAutomationEnvelopeNode(&Song().Patterns[0]->ChannelAutomations.Edit(4).Envelopes[0], 3, 64, 0);
    AddAutomationEnvelopeNode(&(*Song().DrumPatternAutomations[1])[0].Envelopes[0], 0, 10, 0);
  }
  Set(PageVariablesChannelsThumbbar, 4);
  ASSERT_EQ(Dialogs.Requests.size(), 6u);
  Dialogs.Requests[5].Proc(0);
  EXPECT_EQ(Song().TrackChannelCount, 5);
  Set(PageVariablesDrumChannelsThumbbar, 1);
  ASSERT_EQ(Dialogs.Requests.size(), 7u);
  EXPECT_EQ(Dialogs.Requests[6].Text, "The drum channels above 1 are not empty. Remove them?");
  Dialogs.Requests[6].Proc(0);
  EXPECT_EQ(Song().DrumChannelCount, 2);
}

TEST_F(PageVariablesTest, EmptyDrumChannelsGoWithoutAQuestion) {
  Set(PageVariablesDrumChannelsThumbbar, 0);
  EXPECT_EQ(Song().DrumChannelCount, 0);
  EXPECT_TRUE(Dialogs.Requests.empty());
}

// ---- type conversion

TEST_F(PageVariablesTest, AStepUpAsksOnceAndRenamesTheFile) {
  UseSong(ettXM);
  Globals::SongFile.TrackFileName = "/music/tune.xm";
  Globals::SongFile.OwnFile = true;
  Song().Playing = true;
  Song().Modified = false;
  Press(PageVariablesITToggleButton);
  ASSERT_EQ(Dialogs.Texts(), std::vector<std::string>{"Are you sure, you want to convert into the selected trackformat?"});
  Dialogs.Requests[0].Proc(1);
  EXPECT_EQ(Dialogs.Requests.size(), 1u);
  EXPECT_EQ(Song().TrackType, ettIT);
  EXPECT_EQ(Globals::SongFile.TrackFileName, "/music/tune.it");
  EXPECT_FALSE(Globals::SongFile.OwnFile) << "the next save must not write over the old file";
  EXPECT_TRUE(Song().Modified) << "the file does not hold the converted song";
  EXPECT_FALSE(Song().Playing);
  EXPECT_TRUE(PageVariablesITToggleButton->Pressed);
  EXPECT_FALSE(PageVariablesXMToggleButton->Pressed);
}

TEST_F(PageVariablesTest, AStepDownAsksTwiceAndNoKeepsTheSong) {
  UseSong(ettIT);
  Globals::SongFile.TrackFileName = "/music/tune.it";
  Press(PageVariablesXMToggleButton);
  Dialogs.Requests[0].Proc(1);
  ASSERT_EQ(Dialogs.Requests.size(), 2u);
  EXPECT_EQ(Dialogs.Requests[1].Text, "Warning: converted, the song " + ConversionLosses(Song(), ettXM) + ". Continue?");
  EXPECT_EQ(Dialogs.Requests[1].Text.find("Warning: converted, the song loses "), 0u);
  Song().Modified = false;
  Dialogs.Requests[1].Proc(0);
  EXPECT_EQ(Song().TrackType, ettIT);
  EXPECT_FALSE(Song().Modified) << "declined, nothing changed";
  EXPECT_EQ(Globals::SongFile.TrackFileName, "/music/tune.it");
  EXPECT_TRUE(PageVariablesITToggleButton->Pressed) << "the buttons go back to the song's own type";
  EXPECT_FALSE(PageVariablesXMToggleButton->Pressed);
  Press(PageVariablesXMToggleButton);
  Dialogs.Requests[2].Proc(1);
  Dialogs.Requests[3].Proc(1);
  EXPECT_EQ(Song().TrackType, ettXM);
  EXPECT_EQ(Globals::SongFile.TrackFileName, "/music/tune.xm");
}

// What the new type cannot hold as the song has it is said once the song is converted: a speed of
// 40, above XM's 31, becomes a lower speed with the tempo that keeps its rows as long.
TEST_F(PageVariablesTest, AConversionSaysWhatItCouldNotKeep) {
  UseSong(ettS3M);
  {
    Globals::TAudioLockGuard lock;
    TEnginePattern& pattern = *Song().Patterns[0];
    for (int32_t r = 0; r < pattern.Rows; ++r)
      for (int32_t c = 0; c < pattern.Channels; ++c) pattern.SetzeNote(r, c, EmptyPatternNote);
    TEnginePatternNote cell = EmptyPatternNote;
    cell.Effect = eeSpeed;
    cell.EffectParameter = 40;
    pattern.SetzeNote(0, 0, cell);
  }
  Press(PageVariablesXMToggleButton);
  ASSERT_EQ(Dialogs.Requests.size(), 1u);
  Dialogs.Requests[0].Proc(1);
  EXPECT_EQ(Song().TrackType, ettXM);
  ASSERT_EQ(Dialogs.Requests.size(), 2u);
  EXPECT_EQ(Dialogs.Requests[1].Text,
            "Converted, but not all of it: 1 speed above 31 written lower, with a tempo that keeps the rows as long.");
}

TEST_F(PageVariablesTest, TheOwnTypeConvertsAfterOneQuestion) {
  UseSong(ettXM);
  Globals::SongFile.TrackFileName = "/music/tune.mod";
  Globals::SongFile.OwnFile = true;
  Press(PageVariablesXMToggleButton);
  ASSERT_EQ(Dialogs.Requests.size(), 1u);
  Dialogs.Requests[0].Proc(1);
  EXPECT_EQ(Dialogs.Requests.size(), 1u);
  EXPECT_EQ(Globals::SongFile.TrackFileName, "/music/tune.xm");
  EXPECT_FALSE(Globals::SongFile.OwnFile);
}

TEST_F(PageVariablesTest, WhichStepsWarnAboutLoss) {
  struct TCase {
    TEngineTrackType From, To;
    bool Lossy;
  } const cases[] = {{ettMOD, ettXM, false}, {ettXM, ettIT, false}, {ettIT, ettMT2, false}, {ettIT, ettQXT, false},
                     {ettQXT, ettMT2, false}, {ettMT2, ettQXT, false}, {ettIT, ettIT, false},
                     {ettMTM, ettMOD, false}, {ettQXT, ettIT, true},   {ettMT2, ettMOD, true},
                     {ettIT, ettS3M, true},   {ettXM, ettMOD, true},   {ettS3M, ettMOD, true},
                     {ettMOD, ettZMM, true},  {ettZMM, ettQXT, true},  {ettZMM, ettZMM, false}};
  for (const TCase& c : cases)
    EXPECT_EQ(TEngineTrack::ConversionIsLossy(c.From, c.To), c.Lossy) << int(c.From) << " -> " << int(c.To);
  EXPECT_EQ(TrackTypeExtension(ettMT2), ".mt2");
  EXPECT_EQ(TrackTypeExtension(ettMTM), "");
}

// The question names what goes, not instruments in general terms: IT -> XM the new note actions,
// sustain loops over a range, random volume and panning, the pitch envelope, the instrument's own
// resonant filter and the surround of the channels that have it (Fight2.it's S91); XM -> S3M and MOD
// the envelopes and the fade-out, and IT -> MOD and S3M besides the new note actions, random
// variation, the instruments' and samples' own panning, and linear slides; IT -> MOD a sample
// recorded at 44.1 kHz or 4 kHz, beyond the MOD's finetunes: resampled, its notes moved by octaves
// where they can, and the highs a lower rate loses. A song just converted to S3M from an XM plays no
// instruments: as MOD it loses none. A MOD loses its period table's tuning to every type but the
// native one, and a starting tempo above 255 (an Ultimate Soundtracker MOD's) to every type that
// holds no such tempo; a
// MOD holds no mixing level, and no type but the native one Scream Tracker 2's tempos.
TEST_F(PageVariablesTest, TheQuestionNamesWhatTheConversionLoses) {
  const auto instrumentSong = [](TEngineTrackType Type) {
    auto song = kavotest::MakeSong(4, {{0, 16}}, {0}, 0, Type);
    song->InstrumentMode = true;
    song->Instruments[1] = std::make_unique<TEngineInstrument>(1);
    return song;
  };
  // An IT whose sample 1 is recorded at `rate`, played at `note` on the first row (0: none) of its
  // otherwise empty pattern.
  const auto itSample = [](uint32_t rate, uint8_t note) {
    auto song = kavotest::MakeSong(4, {{0, 16}}, {0}, 0, ettIT);
    song->InstrumentMode = false;
    song->Patterns[0]->Clear();
    song->Patterns[0]->Vergroessern(16, 4);
    song->Samples[1] = std::make_unique<TEngineSample>(1);
    song->Samples[1]->Length = 16;
    song->Samples[1]->BaseFrequency = rate;
    if (note != 0) {
      TEnginePatternNote cell = song->Patterns[0]->HoleNote(0, 0);
      cell.Note = note;
      cell.Instrument = 1;
      song->Patterns[0]->SetzeNote(0, 0, cell);
    }
    return song;
  };
  struct TCase {
    const char* Name;
    std::function<std::unique_ptr<TEngineTrack>()> Build;
    TEngineTrackType To;
    std::vector<std::string> Named, Unnamed;
  };
  const std::vector<TCase> cases = {
      {"IT instrument to XM",
       [&] {
         auto song = instrumentSong(ettIT);
         TEngineInstrument& instrument = *song->Instruments[1];
         instrument.NewNoteAction = 1;
         instrument.VolumeEnvelope.Active = instrument.VolumeEnvelope.SustainLoop = true;
         instrument.VolumeEnvelope.SustainEnd = 2;
         instrument.PanningEnvelope.Swing = 16;
         instrument.PitchEnvelope.Active = true;
         instrument.FilterCutoff = 0x80 | 40;
         return song;
       },
       ettXM,
       {"the new note actions of 1 instrument", "1 sustain loop of envelopes and samples",
        "the random volume and panning of 1 instrument", "the pitch and filter envelopes of 1 instrument",
        "the resonant filter of 1 instrument"},
       {}},
      {"IT with surround to XM",
       [] {
         auto song = kavotest::MakeSong(4, {{0, 16}}, {0}, 0, ettIT);
         TEnginePatternNote cell = song->Patterns[0]->HoleNote(3, 2);
         cell.Effect = eeExtendedS3M;
         cell.EffectParameter = 0x91;
         song->Patterns[0]->SetzeNote(3, 2, cell);
         song->ChannelSettings[0].Surround = true;
         return song;
       },
       ettXM, {"the surround of 2 channels (an XM plays none)"}, {}},
      {"IT with surround to IT", [] {
         auto song = kavotest::MakeSong(4, {{0, 16}}, {0}, 0, ettIT);
         song->ChannelSettings[0].Surround = true;
         return song;
       },
       ettIT, {}, {"surround"}},
      {"XM instrument to S3M",
       [&] {
         auto song = instrumentSong(ettXM);
         song->Instruments[1]->VolumeEnvelope.Active = true;
         song->Instruments[1]->FadeOut = 256;
         return song;
       },
       ettS3M, {"the volume and panning envelopes and the fade-out of 1 instrument"}, {}},
      // A MOD and an S3M play a note where the last one was cut, unenveloped, unvaried and at
      // its channel's panning.
      {"IT instrument to MOD",
       [&] {
         auto song = instrumentSong(ettIT);
         TEngineInstrument& instrument = *song->Instruments[1];
         instrument.NewNoteAction = 3;
         instrument.VolumeEnvelope.Swing = 16;
         instrument.PitchEnvelope.Active = true;
         instrument.PanningActive = true;
         song->LinearSlides = true;
         return song;
       },
       ettMOD,
       {"the new note actions of 1 instrument", "the random volume and panning of 1 instrument",
        "the pitch and filter envelopes of 1 instrument", "the panning of 1 instrument or sample",
        "the linear slides (slides and vibrato by periods instead)"},
       {"sustain loop"}},
      {"XM sample panned to S3M",
       [&] {
         auto song = instrumentSong(ettXM);
         song->Samples[1] = std::make_unique<TEngineSample>(1);
         song->Samples[1]->PanningActive = true;
         song->Samples[1]->Panning = 32;
         song->Samples[1]->Length = 16;
         return song;
       },
       ettS3M, {"the panning of 1 instrument or sample"}, {"new note actions"}},
      // Fast Tracker 2 goes on after a loop ending on a pattern's last row at the loop's start row in
      // the next pattern, ProTracker at its first; a loop across row 64 of a long pattern is cut.
      {"XM with a loop on a pattern's last row and one across row 64 to MOD",
       [&] {
         auto song = kavotest::MakeSong(4, {{0, 16}, {1, 128}}, {0, 1}, 0, ettXM);
         auto put = [&](int32_t pattern, int32_t row, uint16_t parameter) {
           TEnginePatternNote cell = song->Patterns[size_t(pattern)]->HoleNote(row, 0);
           cell.Effect = eeExtendedMOD;
           cell.EffectParameter = parameter;
           song->Patterns[size_t(pattern)]->SetzeNote(row, 0, cell);
         };
         put(0, 4, 0x60), put(0, 15, 0x62), put(1, 60, 0x60), put(1, 70, 0x61);
         return song;
       },
       ettMOD,
       {"the length of 1 pattern loop or jump the new format's trackers play by other rules",
        "1 pattern loop cut apart by the split into 64-row patterns"},
       {}},
      {"XM converted to S3M, to MOD",
       [&] {
         auto song = instrumentSong(ettXM);
         song->Instruments[1]->VolumeEnvelope.Active = true;
         song->ConvertToType(ettS3M);
         return song;
       },
       ettMOD, {}, {"instrument"}},
      {"IT sample of 44.1 kHz to MOD", [&] { return itSample(44100, 0); }, ettMOD,
       {"the recorded rate of 1 sample (resampled onto a MOD's finetunes to play at its pitch, 1 with its notes "
        "moved by octaves; 1 sample loses its highs above 17.4 kHz at the middle C)"},
       {"semitones low"}},
      {"IT sample of 44.1 kHz played at B-3 to MOD: its notes cannot move", [&] { return itSample(44100, 84); }, ettMOD,
       {"the recorded rate of 1 sample (resampled onto a MOD's finetunes to play at its pitch; 1 sample loses its "
        "highs above 4.4 kHz at the middle C)"},
       {"octaves", "semitones low"}},
      {"IT sample of 4 kHz to MOD: its notes move down", [&] { return itSample(4000, 0); }, ettMOD,
       {"the recorded rate of 1 sample (resampled onto a MOD's finetunes to play at its pitch, 1 with its notes "
        "moved by octaves)"},
       {"highs", "semitones"}},
      {"MOD to S3M", [] { return kavotest::MakeSong(4, {{0, 16}}, {0}, 0, ettMOD); }, ettS3M,
       {"the tuning of the Amiga's period table (notes up to 6 cents off an even scale)"}, {"tempo"}},
      {"MOD to the native type", [] { return kavotest::MakeSong(4, {{0, 16}}, {0}, 0, ettMOD); }, ettQXT, {},
       {"period table"}},
      {"MOD of tempo 260 to IT",
       [] {
         auto song = kavotest::MakeSong(4, {{0, 16}}, {0}, 0, ettMOD);
         song->InitialBPM = 260;
         return song;
       },
       ettIT, {"its tempo of 260 (above 255: written lower, with fewer ticks to each row"}, {}},
      // A MOD mixes 8 channels at 32 of 128, an S3M at its master volume (48): an 8-bit sample at full
      // scale cannot be raised, a quieter one is, and a 4-channel MOD's level (64) is lowered to.
      {"S3M of 8 channels at full scale to MOD",
       [] {
         auto song = kavotest::MakeSong(8, {{0, 16}}, {0}, 0, ettS3M);
         song->Samples[1] = kavotest::MakeSample16(1, {32767, -32768, 0, 16000}, 1, "full");
         return song;
       },
       ettMOD, {"the level of 1 sample (up to 3.6 dB quieter: a MOD mixes by its count of channels"},
       {"Scream Tracker 2"}},
      {"S3M of 8 channels at half scale to MOD",
       [] {
         auto song = kavotest::MakeSong(8, {{0, 16}}, {0}, 0, ettS3M);
         song->Samples[1] = kavotest::MakeSample16(1, {16000, -16000}, 1, "half");
         return song;
       },
       ettMOD, {}, {"level"}},
      // A MOD mixes by the channels its patterns use: an S3M of 32 channels that uses 4 is mixed as
      // a MOD of 4, whose level takes a full-scale sample as it is.
      {"S3M of 32 channels using 4 to MOD",
       [] {
         auto song = kavotest::MakeSong(4, {{0, 16}}, {0}, 0, ettS3M);
         song->SetTrackChannels(32);
         song->Samples[1] = kavotest::MakeSample16(1, {32767, -32768}, 1, "full");
         return song;
       },
       ettMOD, {}, {"level"}},
      // A 4 kHz sample played from C-1 finds no finetune: resampled it outgrows a MOD's 128 KB, and
      // its notes cannot move an octave down.
      {"S3M of a 4 kHz sample played from C-1 to MOD",
       [] {
         auto song = kavotest::MakeSong(4, {{0, 16}}, {0}, 0, ettS3M);
         song->Samples[1] = kavotest::MakeSample16(1, std::vector<int16_t>(100000, 100), 1, "low");
         song->Samples[1]->BaseFrequency = 4000;
         TEnginePatternNote cell = song->Patterns[0]->HoleNote(0, 0);
         cell.Note = 49;
         cell.Instrument = 1;
         song->Patterns[0]->SetzeNote(0, 0, cell);
         return song;
       },
       ettMOD, {"1 sample tuned beyond a MOD's finetunes (up to 11.6 semitones high)"}, {"recorded rate"}},
      {"S3M of 4 channels to MOD",
       [] {
         auto song = kavotest::MakeSong(4, {{0, 16}}, {0}, 0, ettS3M);
         song->Samples[1] = kavotest::MakeSample16(1, {32767, -32768}, 1, "full");
         return song;
       },
       ettMOD, {}, {"level"}},
      // An XM's A0F slides down by 15 every tick; in an S3M D0F is a fine slide: D0E is written.
      {"XM with a slide by 15 every tick to S3M",
       [] {
         auto song = kavotest::MakeSong(4, {{0, 16}}, {0}, 0, ettXM);
         song->SetPlayBehaviourFromFormat();
         TEnginePatternNote cell = song->Patterns[0]->HoleNote(2, 0);
         cell.Effect = eeVolumeSlide;
         cell.EffectParameter = 0x0F;
         song->Patterns[0]->SetzeNote(2, 0, cell);
         return song;
       },
       ettS3M, {"1 command the new format reads otherwise (a volume slide by 15 every tick played by 14"}, {}},
      {"STM to S3M",
       [] {
         auto song = kavotest::MakeSong(4, {{0, 16}}, {0}, 0, ettSTM);
         song->PlayBehaviour.SetST2Tempo(true);
         return song;
       },
       ettS3M,
       {"Scream Tracker 2's tempos between whole numbers"}, {}},
  };
  for (const TCase& c : cases) {
    const std::string text = ConversionLosses(*c.Build(), c.To);
    for (const std::string& named : c.Named) EXPECT_NE(text.find(named), std::string::npos) << c.Name << ": " << text;
    for (const std::string& unnamed : c.Unnamed) EXPECT_EQ(text.find(unnamed), std::string::npos) << c.Name << ": " << text;
  }
}

// What the question before a conversion says the song loses, to each target: an XM song with two
// instruments, a 16-bit stereo sample and a pattern of 128 rows; an IT song in instrument mode
// whose one instrument has a pitch envelope; the same IT song with the mode off (its notes name
// samples, so no instrument is lost).
TEST_F(PageVariablesTest, TheConversionQuestionNamesWhatEachTargetLoses) {
  const auto song = [](TEngineTrackType Type, bool InstrumentMode, int32_t Instruments, bool PitchEnvelope) {
    auto made = kavotest::MakeSong(4, {{0, 128}}, {0}, 0, Type);
    for (size_t i = 1; i < size_t(TrackSlotCount); ++i) made->Instruments[i].reset(), made->Samples[i].reset();
    for (int32_t i = 1; i <= Instruments; ++i) {
      made->Instruments[size_t(i)] = std::make_unique<TEngineInstrument>(i);
      made->Instruments[size_t(i)]->PitchEnvelope.Active = PitchEnvelope;
    }
    made->Samples[1] = kavotest::MakeSample16(1, std::vector<int16_t>(64, 1000), 2, "stereo");
    made->InstrumentMode = InstrumentMode;
    return made;
  };
  const auto xm = song(ettXM, true, 2, false), it = song(ettIT, true, 1, true), itSamples = song(ettIT, false, 1, true);
  struct TCase {
    const TEngineTrack* Song;
    TEngineTrackType To;
    const char* Says;
  } const cases[] = {
      {xm.get(), ettS3M,
       "loses 2 instruments (the notes play their samples), the linear slides (slides and vibrato by periods "
       "instead), 1 pattern longer than 64 rows split or cut and the effects S3M has no command for"},
      {xm.get(), ettMOD,
       "loses 2 instruments (the notes play their samples), the linear slides (slides and vibrato by periods "
       "instead), 1 sample made 8-bit mono, the panning of 4 channels (a MOD plays its channels toward the sides, left, right, right, left), 1 pattern longer than 64 rows split or "
       "cut and the effects MOD has no command for"},
      {xm.get(), ettIT, "keeps what it holds"},
      {it.get(), ettS3M,
       "loses 1 instrument (the notes play their samples), the pitch and filter envelopes of 1 instrument, the "
       "linear slides (slides and vibrato by periods instead), 1 pattern longer than 64 rows split or cut and the "
       "effects S3M has no command for"},
      {it.get(), ettXM, "loses the pitch and filter envelopes of 1 instrument and the effects XM has no command for"},
      {itSamples.get(), ettS3M,
       "loses the linear slides (slides and vibrato by periods instead), 1 pattern longer than 64 rows split or cut "
       "and the effects S3M has no command for"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(ConversionLosses(*c.Song, c.To), c.Says) << int(c.Song->TrackType) << " -> " << int(c.To);
}

TEST_F(PageVariablesTest, ASongWithoutAFileNameKeepsNone) {
  UseSong(ettXM);
  Globals::SongFile.TrackFileName.clear();
  Press(PageVariablesITToggleButton);
  Dialogs.Requests[0].Proc(1);
  EXPECT_EQ(Song().TrackType, ettIT);
  EXPECT_EQ(Globals::SongFile.TrackFileName, "") << "a bare \".it\" would be a hidden file";
}

// ---- sub-pages

TEST_F(PageVariablesTest, EachSubPageShowsOnlyItsOwnControlsAndFocusesItsFirstField) {
  struct TCase {
    int32_t SubPage;
    TCustomControl *Shown, *Hidden, *Focus;
  };
  const TCase cases[] = {
      {0, PageVariablesSongNameEdit, PageVariablesMinimalBPMThumbbar, PageVariablesSongNameEdit},
      {1, PageVariablesVST2Edit, PageVariablesSongNameEdit, PageVariablesMinimalBPMThumbbar},
      {2, PageVariablesPlayBehaviourListBox, PageVariablesVST2Edit, PageVariablesPlayBehaviourListBox},
      {3, PageVariablesFMControls[0], PageVariablesPlayBehaviourListBox, PageVariablesFMControls[0]},
  };
  for (const TCase& c : cases) {
    ShowSubPage(c.SubPage);
    EXPECT_TRUE(c.Shown->Visible) << c.SubPage;
    EXPECT_FALSE(c.Hidden->Visible) << c.SubPage;
    EXPECT_EQ(PageVariablesControlList->FocusedControl, c.Focus) << c.SubPage;
  }
  // Tab moves only over the shown sub-page.
  ShowSubPage(1);
  CPAL::TKeySym tab = PlainKey(CPAL::ksTab);
  for (int i = 0; i < 12; ++i) {
    PageVariablesHandleKeyPress(&tab);
    EXPECT_TRUE(PageVariablesControlList->FocusedControl->Visible);
  }
  // A song that is not native shows nothing of the FM sub-page.
  UseSong(ettIT);
  ShowSubPage(3);
  EXPECT_FALSE(PageVariablesFMControls[0]->Visible);
  EXPECT_EQ(PageVariablesControlList->FocusedControl, PageVariablesSongNameEdit);
}

TEST_F(PageVariablesTest, F12EntersOnTheFirstSubPageAndCyclesOnThePage) {
  Globals::CurrentPage = pnLoadModule;
  PageVariablesPageNr = 2;
  PageVariablesF12();
  EXPECT_EQ(Globals::CurrentPage, pnVariables);
  EXPECT_EQ(PageVariablesPageNr, 0);
  for (int32_t expected : {1, 2, 3, 0}) {
    PageVariablesF12();
    EXPECT_EQ(PageVariablesPageNr, expected);
  }
}

TEST_F(PageVariablesTest, TheCompatibilityFilterIsCaseInsensitiveAndMatchesInsideWords) {
  ShowSubPage(2);
  const auto& lines = PageVariablesPlayBehaviourListBox->Items;
  const size_t all = lines.size();
  ASSERT_GT(all, 3u);
  ASSERT_EQ(PageVariablesPlayBehaviourNumbers.size(), all);
  for (uint32_t bit : PageVariablesPlayBehaviourNumbers) EXPECT_LT(bit, 264u);
  // A piece from the middle of a name, typed in capitals, finds that name and only names holding it.
  const std::string name = lines[all / 2];
  ASSERT_GE(name.size(), 8u);
  std::string piece = name.substr(3, 4);
  const std::string lowered = [&] {
    std::string s = piece;
    for (char& ch : s) ch = char(std::tolower(uint8_t(ch)));
    return s;
  }();
  for (char& ch : piece) ch = char(std::toupper(uint8_t(ch)));
  PageVariablesPlayBehaviourFilterEdit->Text = piece;
  PagesVariablesProc(PageVariablesPlayBehaviourFilterEdit);
  EXPECT_NE(std::find(lines.begin(), lines.end(), name), lines.end()) << piece;
  EXPECT_LE(lines.size(), all);
  for (const std::string& line : lines) {
    std::string l = line;
    for (char& ch : l) ch = char(std::tolower(uint8_t(ch)));
    EXPECT_NE(l.find(lowered), std::string::npos) << line << " / " << piece;
  }
  // Nothing matches: an empty list on which Return changes nothing.
  PageVariablesPlayBehaviourFilterEdit->Text = "no flag is called this";
  PagesVariablesProc(PageVariablesPlayBehaviourFilterEdit);
  EXPECT_TRUE(lines.empty());
  const TEnginePlayBehaviourSet before = Song().PlayBehaviour;
  PageVariablesPlayBehaviourEnterProc(PageVariablesPlayBehaviourListBox);
  EXPECT_EQ(Song().PlayBehaviour, before);
}

TEST_F(PageVariablesTest, NativeSongsFlipFlagsAndSetDefaultsComesAndGoes) {
  ShowSubPage(2);
  EXPECT_EQ(PageVariablesPlayBehaviourInfoText->Caption, "Space changes a line. Leave them unless you know better");
  Song().PlayBehaviour = GetPlayBehaviourDefault(ettQXT);
  ReinitPageVariablesPlayBehaviour();
  EXPECT_FALSE(PageVariablesPlayBehaviourDefaultsButton->Enabled);
  // Space on the focused list flips the line's flag.
  PageVariablesPlayBehaviourListBox->ItemIndex = 1;
  const uint32_t bit = PageVariablesPlayBehaviourNumbers[1];
  const bool was = Song().PlayBehaviour.GetValue(bit);
  CPAL::TKeySym space = PlainKey(CPAL::ksSpace);
  EXPECT_TRUE(PageVariablesHandleKeyPress(&space));
  EXPECT_NE(Song().PlayBehaviour.GetValue(bit), was);
  EXPECT_TRUE(Song().Modified);
  EXPECT_TRUE(PageVariablesPlayBehaviourDefaultsButton->Enabled);
  PagesVariablesProc(PageVariablesPlayBehaviourDefaultsButton);
  EXPECT_EQ(Song().PlayBehaviour, GetPlayBehaviourDefault(ettQXT));
  EXPECT_FALSE(PageVariablesPlayBehaviourDefaultsButton->Enabled);
  // A field differing from the defaults makes them available again.
  Set(PageVariablesPlayBehaviourFieldToggles[5], (GetPlayBehaviourFieldValue(Song().PlayBehaviour, 5) + 1) % 3);
  EXPECT_TRUE(PageVariablesPlayBehaviourDefaultsButton->Enabled);
}

TEST_F(PageVariablesTest, TheCompatibilityListOfAModuleIsReadOnly) {
  UseSong(ettIT);
  ShowSubPage(2);
  EXPECT_EQ(PageVariablesPlayBehaviourInfoText->Caption, "Derived from the file; only the QXT format keeps these");
  Song().Modified = false;
  const TEnginePlayBehaviourSet before = Song().PlayBehaviour;
  CPAL::TKeySym enter = PlainKey(CPAL::ksReturn);
  PageVariablesHandleKeyPress(&enter);
  Set(PageVariablesPlayBehaviourFieldToggles[0], 2);
  PagesVariablesProc(PageVariablesPlayBehaviourDefaultsButton);
  EXPECT_EQ(Song().PlayBehaviour, before);
  EXPECT_FALSE(Song().Modified);
  for (TCustomMultiToggle* toggle : PageVariablesPlayBehaviourFieldToggles) EXPECT_FALSE(toggle->TabStop);
  EXPECT_FALSE(PageVariablesPlayBehaviourDefaultsButton->TabStop);
}

TEST_F(PageVariablesTest, TempoLimitsDragEachOther) {
  Song().MinimalBPM = 32, Song().MaximalBPM = 255;
  Song().MinimalBPMFraction = 0x8000, Song().MaximalBPMFraction = 0x4000;
  ShowSubPage(1);
  EXPECT_EQ(PageVariablesMinimalBPMValueText->Caption, "32.5000");
  Set(PageVariablesMinimalBPMThumbbar, 300);
  EXPECT_EQ(Song().MinimalBPM, 300);
  EXPECT_EQ(Song().MaximalBPM, 300);
  EXPECT_EQ(Song().MaximalBPMFraction, 0x8000);
  EXPECT_EQ(PageVariablesMaximalBPMThumbbar->Value, 300);
  Song().MaximalBPMFraction = 0x1000;
  Set(PageVariablesMaximalBPMThumbbar, 100);
  EXPECT_EQ(Song().MaximalBPM, 100);
  EXPECT_EQ(Song().MinimalBPM, 100);
  EXPECT_EQ(Song().MinimalBPMFraction, 0x1000);
  // Within the limits the other one stays.
  Set(PageVariablesMaximalBPMThumbbar, 400);
  EXPECT_EQ(Song().MinimalBPM, 100);
}

TEST_F(PageVariablesTest, BPMTextsAndTheMacroSpeedup) {
  EXPECT_EQ(BPMToString(125, 0), "");
  EXPECT_EQ(BPMToString(125, 32768), "125.5000");
  EXPECT_EQ(BPMToString(125, 1), "125.0000");
  EXPECT_EQ(BPMToString(125, 65535), "125.9999");
  EXPECT_EQ(BPMToString(7, 0x10000), "") << "only the low 16 bits are a fraction";
  Song().InitialMacroSpeedup = 0;
  Song().Modified = false;
  ShowSubPage(1);
  EXPECT_EQ(PageVariablesMacroSpeedupThumbbar->Value, 1);
  EXPECT_EQ(Song().InitialMacroSpeedup, 0);
  EXPECT_FALSE(Song().Modified);
  Set(PageVariablesMacroSpeedupThumbbar, 4);
  EXPECT_EQ(Song().InitialMacroSpeedup, 4);
  EXPECT_EQ(Song().MacroSpeedup, 4);
  EXPECT_EQ(PageVariablesTempoLimitsInfoText->Caption, "The tempo stays between the upper two, see Initial Tempo");
  UseSong(ettS3M);
  ShowSubPage(1);
  EXPECT_TRUE(PageVariablesMinimalBPMThumbbar->Visible);
  EXPECT_FALSE(PageVariablesMinimalBPMThumbbar->Enabled);
  EXPECT_EQ(PageVariablesTempoLimitsInfoText->Caption, "Only the QXT format keeps these three");
}

TEST_F(PageVariablesTest, FMOptionsStoreTheirFieldsAndActOnTheDepths) {
  ShowSubPage(3);
  // Left row 15 is the note cut, row 16 the key scale; right 15..17 tremolo, vibrato, rhythm.
  auto at = [](bool Right, int32_t Row) -> TCustomControl* {
    for (TCustomControl* c : PageVariablesFMControls)
      if (c->X == (Right ? 45 : 9) && c->Y == Row) return c;
    return nullptr;
  };
  ASSERT_NE(at(false, 16), nullptr);
  EXPECT_EQ(at(false, 15)->OnText, "Cuts hard");
  Song().OPL3.reset();
  Check(at(false, 16), true);
  EXPECT_EQ(Song().InitialNoteSelect, 1);
  EXPECT_EQ(Song().NoteSelect, 1) << "without a chip only the value is stored";
  Song().DeepTremolo = false, Song().DeepVibrato = true;
  Check(at(true, 15), true);
  EXPECT_TRUE(Song().InitialDeepTremolo);
  EXPECT_TRUE(Song().DeepTremolo);
  EXPECT_TRUE(Song().DeepVibrato);
  Check(at(true, 16), false);
  EXPECT_FALSE(Song().DeepVibrato);
  EXPECT_TRUE(Song().DeepTremolo);
  Check(at(true, 17), true);
  EXPECT_TRUE(Song().InitialRhythmMode);
  EXPECT_TRUE(Song().RhythmMode);
  // A multi-valued option: the pitch table's captions stand in value order.
  TCustomControl* table = at(false, 19);
  ASSERT_EQ(table->Items.size(), 6u);
  EXPECT_EQ(table->Items[5], "Notes from 342 (Hypnosis)");
  Set(table, 3);
  EXPECT_EQ(Song().NotePitchTable, 3);
  // Every option has its own place.
  for (TCustomControl* c : PageVariablesFMControls) {
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(std::count_if(PageVariablesFMControls.begin(), PageVariablesFMControls.end(),
                            [c](TCustomControl* o) { return o->X == c->X && o->Y == c->Y; }),
              1);
  }
}

// ---- folders

TEST_F(PageVariablesTest, FoldersAreKeptInConfigIni) {
  KAVO_REQUIRE_PROGRAM("python3");
  DonePageVariables();  // which saves the folders: the file below is written after it
  {
    TINI ini(Globals::ConfigFileName());
    ini.WriteString("global", "keyboardtype", "1");
    ini.WriteString("directories", "samples", "/from/file/");
  }
  Globals::SamplesPath = "/default/";
  UseSong(ettQXT);
  EXPECT_EQ(Globals::SamplesPath, "/from/file/");
  EXPECT_EQ(PageVariablesSampleEdit->Text, "/from/file/");
  EXPECT_EQ(PageVariablesSampleEdit->CursorPos, 11);
  PageVariablesModuleEdit->Text = "/songs/";
  PagesVariablesProc(PageVariablesModuleEdit);
  EXPECT_EQ(Globals::ModulesPath, "/songs/");
  EXPECT_FALSE(Song().Modified) << "folders are no part of the song";
  ShowSubPage(1);
  PageVariablesVST2Edit->Text = "/a;/b";
  PagesVariablesProc(PageVariablesVST2Edit);
  PagesVariablesProc(PageVariablesSaveAllPerferencesButton);
  const auto entries = kavotest::ReadWithConfigParser(Globals::ConfigFileName());
  EXPECT_EQ(kavotest::ConfigValue(entries, "directories", "modules"), "/songs/");
  EXPECT_EQ(kavotest::ConfigValue(entries, "directories", "vst2"), "/a;/b");
  EXPECT_EQ(kavotest::ConfigValue(entries, "global", "keyboardtype"), "1") << "other sections stay";
}

// The scan from the page, without the program's main loop: the page's poll is called by hand.
class PageVariablesScanTest : public PageVariablesTest {
protected:
  void SetUp() override {
    PageVariablesTest::SetUp();
    SavedScanner = std::move(PluginScanner);
    PluginScanner = std::make_unique<TPluginScanner>();
  }
  void TearDown() override {
    PluginScanStop();
    TPluginScanner::IdentifyProgram.clear();
    PluginScanner = std::move(SavedScanner);
    PageVariablesTest::TearDown();
  }
  // Polls as the main loop does until the scan is collected; the count lines seen on the way.
  std::vector<std::string> PollToTheEnd() {
    std::vector<std::string> lines{PageVariablesPluginCountText->Caption};
    EXPECT_TRUE(kavotest::WaitUntil([&] {
      if (!PluginScanIsRunning()) return true;
      PageVariablesPollPluginScan();
      if (lines.back() != PageVariablesPluginCountText->Caption) lines.push_back(PageVariablesPluginCountText->Caption);
      return false;
    })) << "the scan did not end";
    return lines;
  }
  std::unique_ptr<TPluginScanner> SavedScanner;
};

TEST_F(PageVariablesScanTest, AScanThatFindsNothingSaysSo) {
  kavotest::TempDir empty;
  Globals::VST2Path = empty.Path().string();
  Globals::VST3Path = Globals::CLAPPath = "";
  ShowSubPage(1);
  PagesVariablesProc(PageVariablesPluginScanButton);
  EXPECT_EQ(Globals::FlashText, "Scanning the plugin directories");
  PollToTheEnd();
  EXPECT_FALSE(PluginScanIsRunning());
  EXPECT_EQ(Globals::FlashText, "0 plugins found");
  EXPECT_EQ(PageVariablesPluginCountText->Caption, "Nothing found yet");
  EXPECT_TRUE(std::filesystem::exists(Globals::ApplicationDataPath + "pluginscan.dat"));
}

TEST_F(PageVariablesScanTest, ASecondPressWhileScanningIsRefusedAndTheProgressCountsTheFiles) {
  // An identification helper that takes its time and identifies nothing.
  kavotest::TempDir folder;
  const std::filesystem::path helper = folder.Path() / "slow-helper";
  {
    std::ofstream script(helper);
    script << "#!/bin/sh\nsleep 1\n";
  }
  std::filesystem::permissions(helper, std::filesystem::perms::owner_all);
  std::filesystem::create_directory(folder.Path() / "vst");
  for (const char* name : {"one.so", "two.so"}) std::ofstream(folder.Path() / "vst" / name) << "not a plug-in";
  TPluginScanner::IdentifyProgram = helper.string();
  Globals::VST2Path = (folder.Path() / "vst").string();
  ShowSubPage(1);
  PagesVariablesProc(PageVariablesPluginScanButton);
  ASSERT_TRUE(PluginScanIsRunning());
  PagesVariablesProc(PageVariablesPluginScanButton);
  EXPECT_EQ(Globals::FlashText, "The scan is still running");
  const std::vector<std::string> lines = PollToTheEnd();
  ASSERT_FALSE(PluginScanIsRunning());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Scanning 1 of 2..."), lines.end()) << lines.size();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Scanning 2 of 2..."), lines.end()) << lines.size();
  EXPECT_EQ(lines.back(), "Nothing found yet") << "files no helper identified are left out";
}

}  // namespace

// ---- the sub-pages drawn

class PageVariablesScreenTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    SavedTrack = std::move(Globals::Track);
    SavedDataPath = Globals::ApplicationDataPath;
    Globals::ApplicationDataPath = Data.Path().string() + "/";
    Globals::Track = kavotest::MakeSong(8, {{0, 64}}, {0}, 0, ettQXT);
    Globals::Track->Name = "Variables";
    Globals::Track->Author = "Kavo";
    InitPageVariables();
  }
  void TearDown() override {
    PageVariables::DonePageVariables();
    Globals::ApplicationDataPath = SavedDataPath;
    Globals::Track = std::move(SavedTrack);
    ToolkitScreen::TearDown();
  }
  void DrawSubPage(int32_t SubPage, const std::string& File) {
    PageVariables::PageVariablesPageNr = SubPage;
    Frame([] {
      Globals::DrawFillChars(0, 0, 79, 49, 2);
      PageVariables::DrawPageVariables();
    });
    const std::string path = kavotest::TestOutputPath(File);
    EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;
  }
  kavotest::TempDir Data;
  std::unique_ptr<TEngineTrack> SavedTrack;
  std::string SavedDataPath;
};

TEST_F(PageVariablesScreenTest, DrawsEverySubPage) {
  DrawSubPage(0, "PageVariables0.png");
  EXPECT_EQ(Globals::ActivePage, "Song Variables & Directory Configuration (F12)");
  EXPECT_EQ(Globals::CurrentPage, pnVariables);
  EXPECT_EQ(Text(33, 13, 14), "Song Variables");
  EXPECT_EQ(Text(7, 16, 9), "Song Name");
  EXPECT_EQ(Text(17, 16, 9), "Variables");
  EXPECT_EQ(Text(58, 36, 3), "MOD");
  EXPECT_EQ(Text(65, 39, 3), "QXT");
  EXPECT_EQ(Text(5, 43, 7), "Modules");
  EXPECT_EQ(Text(0, 29, 16), std::string(1, '\0') + "Extended Filter") << "off the screen's edge, before the frame";
  DrawSubPage(1, "PageVariables1.png");
  EXPECT_EQ(Text(5, 15, 11), "Minimal BPM");
  EXPECT_EQ(Text(31, 21, 18), "Plugin Directories");
  EXPECT_EQ(Text(16, 19, 25), "The tempo stays between t");
  DrawSubPage(2, "PageVariables2.png");
  EXPECT_EQ(Text(29, 13, 22), "Playback Compatibility");
  EXPECT_EQ(Text(3, 18, 1), "[");
  EXPECT_EQ(Text(3, 42, 11), "Pitch scale");
  DrawSubPage(3, "PageVariables3.png");
  EXPECT_EQ(Text(22, 13, 7), "FM Chip");
  EXPECT_EQ(Text(45, 15, 6), "Tremol");
  EXPECT_EQ(Text(9, 15, 9), "Cuts hard");
}

}  // namespace pageVariablesTestUnit
