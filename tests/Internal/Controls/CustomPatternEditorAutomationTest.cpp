// Automation lanes of the pattern editor: the lane list and its names, interpolation choices and
// node edits.

#include <gtest/gtest.h>

#include "Internal/Controls/CustomPatternEditor.h"
#include "EditorHarness.h"
#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginAutomation.h"

// Own scope: the test executables compile their files in batches.
namespace customPatternEditorAutomationTestUnit {

using namespace kavotest;

namespace {

// The tests call the pattern editor's automation methods directly, without keys or drawing, on a
// song of four channels with two plug-in automations and one MIDI controller automation.
// AutomationLane decides which envelope a call reaches: the pattern's master volume, one of its
// per-channel envelopes, or an envelope of one of the song's automations. Results are read from
// return values, from the envelopes inside the song and from Globals::FlashText. The lane numbers
// in the tests follow from the order in which SetUp adds the automations.
class PatternEditorAutomation : public EditorHarness {
protected:
  void SetUp() override {
    EditorHarness::SetUp();
    Song = MakeSong(4, {{0, 64}}, {0});
    Plugin = std::make_unique<TEnginePlugin>();
    // The blanks at the end of this name, the parameter's and the controller automation's are
    // deliberate input: the expected lane names have them cut off.
    Plugin->Name = "Reverb   ";
    Plugin->PluginNumber = 0x1A;
    Plugin->ParameterCount = 3;
    Plugin->Parameters.resize(3);
    Plugin->Parameters[2].Name = "Decay  ";
    TEnginePluginAutomation* withPlugin = Song->PluginAutomations->NewClass();
    withPlugin->Plugin = Plugin.get();
    withPlugin->Parameter = 2;
    // Added second, so it becomes lane 7 and shows how a lane is named when its automation has no
    // plug-in.
    Song->PluginAutomations->NewClass();  // without a plug-in
    Song->MIDIControllerAutomations->NewClass()->Name = "Cutoff sweep ";
    Editor = std::make_unique<TCustomPatternEditor>(nullptr, Song.get());
    Watch(Song.get());
  }
  // The harness was given the song through Watch, so it finishes first, while the song still
  // exists.
  void TearDown() override {
    EditorHarness::TearDown();
    Song.reset();
  }
  // Declared before Song, and Song is already freed in TearDown, so the plug-in outlives the
  // automation that points to it.
  std::unique_ptr<TEnginePlugin> Plugin;
  std::unique_ptr<TEngineTrack> Song;
  std::unique_ptr<TCustomPatternEditor> Editor;
};

}  // namespace

// Six fixed lanes, two plug-in automations and one controller automation make 9. The plug-in
// number 0x1A is shown in hex as 1A. Lane numbers outside 0 to 8 give an empty name. Without a
// song the six fixed lanes are still counted, but even lane 0 has no name.
TEST_F(PatternEditorAutomation, LanesAreTheFixedSixThenPluginThenControllerAutomations) {
  ASSERT_EQ(Editor->GetAutomationCount(), 9);
  const std::string names[] = {"Master Volume", "Volume", "Pan", "Pitch", "CutOff", "Resonance",
                               "(PPA) 03. Decay (1A. Reverb)", "(PPA) 02.", "(MCA) 00. Cutoff sweep"};
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(Editor->GetAutomationName(i), names[i]) << i;
  EXPECT_EQ(Editor->GetAutomationName(9), "");
  EXPECT_EQ(Editor->GetAutomationName(-1), "");
  TCustomPatternEditor songless(nullptr, nullptr);
  EXPECT_EQ(songless.GetAutomationCount(), 6);
  EXPECT_EQ(songless.GetAutomationName(0), "");
}

TEST_F(PatternEditorAutomation, EachLaneReachesItsOwnEnvelope) {
  TEnginePattern& p = *Song->Patterns[0];
  Editor->AutomationLane = 0;
  // The master envelope belongs to the whole pattern, so the channel argument 3 makes no
  // difference.
  EXPECT_EQ(Editor->GetCurrentAutomationEnvelope(0, 3), &p.MasterVolumeAutomation);
  Editor->AutomationLane = 3;
  // The lane's envelope is made for the channel when first reached, and is the one the pattern reads.
  const TEngineAutomationEnvelope* pitch = Editor->GetCurrentAutomationEnvelope(0, 1);
  EXPECT_EQ(pitch, &p.ChannelAutomations[1].Envelopes[eakPitch]);
  EXPECT_TRUE(p.ChannelAutomations.Kept(1));
  EXPECT_EQ(Editor->GetCurrentAutomationEnvelope(0, 4), nullptr) << "a channel beyond the pattern's automation";
  EXPECT_EQ(Editor->GetCurrentAutomationEnvelope(240, 1), nullptr);
  // Lanes from 6 up count through the plug-in automations and then the controller ones: lane 6 is
  // plug-in automation 0, and lane 8 is controller automation 8 - 6 - 2 = 0. Their envelopes are
  // chosen by pattern number, and the channel is not used. Lane 9 is one past the end and gives
  // null.
  Editor->AutomationLane = 6;
  EXPECT_EQ(Editor->GetCurrentAutomationEnvelope(5, 0), Song->PluginAutomations->PatternEnvelope(0, 5));
  Editor->AutomationLane = 8;
  EXPECT_EQ(Editor->GetCurrentAutomationEnvelope(7, 0), &Song->MIDIControllerAutomations->GetItem(0)->Envelopes[7]);
  Editor->AutomationLane = 9;
  EXPECT_EQ(Editor->GetCurrentAutomationEnvelope(0, 0), nullptr);
}

TEST_F(PatternEditorAutomation, SwitchingLanesWrapsAroundAndNamesTheLane) {
  Editor->SwitchAutomationMode(-1);
  EXPECT_EQ(Editor->AutomationLane, 8);
  EXPECT_EQ(Globals::FlashText, "Automation: (MCA) 00. Cutoff sweep");
  Editor->SwitchAutomationMode(1);
  EXPECT_EQ(Editor->AutomationLane, 0);
  // An invalid lane counts as 0 before the step is added: -4 and a step of 2 give lane 2, where
  // plain wrapping over 9 lanes would give 7.
  Editor->AutomationLane = -4;
  Editor->SwitchAutomationMode(2);
  EXPECT_EQ(Editor->AutomationLane, 2);
}

// Index 0 is "default", mode 128; index i from 1 to 5 is mode i - 1, so 5 gives 4 and mode 2 gives
// 3. Unknown indices and modes fall back to default.
TEST_F(PatternEditorAutomation, InterpolationChoicesMapBetweenIndexAndMode) {
  EXPECT_EQ(TCustomPatternEditor::GetAutomationInterpolationCount(), 6);
  EXPECT_EQ(TCustomPatternEditor::GetAutomationInterpolationName(3), "cosine");
  EXPECT_EQ(TCustomPatternEditor::GetAutomationInterpolationName(6), "");
  EXPECT_EQ(TCustomPatternEditor::AutomationInterpolationIndexToMode(0), 128);
  EXPECT_EQ(TCustomPatternEditor::AutomationInterpolationIndexToMode(5), 4);
  EXPECT_EQ(TCustomPatternEditor::AutomationInterpolationIndexToMode(9), 128);
  EXPECT_EQ(TCustomPatternEditor::AutomationInterpolationModeToIndex(7), 0);
  EXPECT_EQ(TCustomPatternEditor::AutomationInterpolationModeToIndex(2), 3);
}

TEST_F(PatternEditorAutomation, EnvelopeInterpolationCyclesTheFiveKindsAndNodeInterpolationAllSix) {
  // The interpolation calls take no pattern or channel, so they work on the envelope that the
  // editor's own lane and cursor fields select.
  Editor->AutomationLane = 1;
  Editor->Channel = 0;
  Editor->SetCurrentAutomationEnvelopeInterpolation(4);
  EXPECT_EQ(Editor->GetCurrentAutomationEnvelopeInterpolation(), 4);
  EXPECT_TRUE(Song->Modified);
  EXPECT_EQ(Globals::FlashText, "Envelope interpolation: hermite");
  Editor->SwitchAutomationEnvelopeInterpolation(1);
  EXPECT_EQ(Editor->GetCurrentAutomationEnvelopeInterpolation(), 0) << "hermite goes on to none, never default";
  Editor->SwitchAutomationEnvelopeInterpolation(-1);
  EXPECT_EQ(Editor->GetCurrentAutomationEnvelopeInterpolation(), 4);
  // Default is a choice for nodes only: an envelope refuses 128 and keeps its 4.
  Editor->SetCurrentAutomationEnvelopeInterpolation(128);
  EXPECT_EQ(Editor->GetCurrentAutomationEnvelopeInterpolation(), 4);

  // Node cycling runs over the six indices: mode 4 is index 5, one step on wraps to index 0, which
  // is mode 128, and a step back returns to 4.
  Editor->NodeInterpolation = 4;
  Editor->SwitchAutomationNodeInterpolation(1);
  EXPECT_EQ(Editor->NodeInterpolation, 128);
  EXPECT_EQ(Globals::FlashText, "New node interpolation: default");
  Editor->SwitchAutomationNodeInterpolation(-1);
  EXPECT_EQ(Editor->NodeInterpolation, 4);
}

TEST_F(PatternEditorAutomation, NodeEditsClampAndNeedAnEnvelope) {
  Editor->AutomationLane = 0;
  Editor->NodeInterpolation = 1;
  Globals::AudioLock();
  Editor->SetCurrentAutomationEnvelope(0, 0, 12, 250);
  // The edit changes the node already at row 12, so Count stays 1. 250 + 10 is held at 255, and
  // the later 255 - 300 at 0.
  Editor->ModifyCurrentAutomationEnvelope(0, 0, 12, 10);
  const TEngineAutomationEnvelope& master = Song->Patterns[0]->MasterVolumeAutomation;
  ASSERT_EQ(master.Count, 1);
  EXPECT_EQ(master.Values[0], 255);
  EXPECT_EQ(master.Kinds[0], 1);
  Editor->ModifyCurrentAutomationEnvelope(0, 0, 12, -300);
  EXPECT_EQ(master.Values[0], 0);
  EXPECT_TRUE(Editor->DeleteCurrentAutomationEnvelopeNode(0, 0, 12));
  EXPECT_FALSE(Editor->DeleteCurrentAutomationEnvelopeNode(0, 0, 12));
  Editor->AutomationLane = 2;
  // No envelope exists for this channel, so the interpolation reads as 0, setting a node does
  // nothing, and deleting one reports false.
  Editor->Channel = 6;  // beyond the pattern's per-channel automation
  EXPECT_EQ(Editor->GetCurrentAutomationEnvelopeInterpolation(), 0);
  Editor->SetCurrentAutomationEnvelope(0, 6, 3, 100);
  EXPECT_FALSE(Editor->DeleteCurrentAutomationEnvelopeNode(0, 6, 3));
  Globals::AudioUnlock();
}

}  // namespace customPatternEditorAutomationTestUnit
