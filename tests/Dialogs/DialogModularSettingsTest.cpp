// The modular editor's dialogs: the captions of the operator pick lists, the amplifier's gain
// dialog, and the plug-in settings dialog's number, mix, automation and effect changes on an
// internal effect of a song's graph. The settings dialog's screen is kept as a PNG.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Internal/Controls/CustomModularEditor.h"
#include "Internal/Controls/CustomPatternEditor.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogModularOperator.h"
#include "Dialogs/DialogPluginSettings.h"
#include "EditorHarness.h"
#include "FakePluginExternal.h"
#include "EditorSongs.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Playback/EngineMIDIControllerAutomation.h"
#include "Engine/Playback/EngineEffects.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginAutomation.h"
#include "Engine/Plugins/EnginePluginEffect.h"
#include "Engine/Plugins/EnginePluginScanner.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Engine/Plugins/QXP/QXPReverb.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "KavoUtils/KavoUtils.h"
#include "PageSongHarness.h"
#include "TestSupport.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace DialogModularSettingsTestUnit {

namespace {

using namespace DialogPluginSettings;

// Opens the modular editor's dialogs on a small song and works them as a user would, by changing a
// control and then running the handler that belongs to it. The fixture puts its own song into
// Globals::Track, with a reverb effect (Reverb) and an amplifier (Other) in its graph, and gives
// the old song back at the end. For the settings dialog, Set and Toggle change a control and call
// PluginSettingsProc, after which the tests read the slot, the song's lists and the dialog's own
// texts. The pick list and gain tests call the controls' own events or send key presses instead.
// Dialogs have to be closed before the song they refer to is exchanged.
class DialogModularSettingsTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    Dialog::InitDialog();
    InitDialogPluginSettings();
    SavedTrack = std::move(Globals::Track);
    // The song has four channels, which the channel list and the pattern cells of later tests
    // count on.
    Globals::Track = kavotest::MakeSong(4, {{0, 4}}, {0}, 2);
    Reverb = new TEngineModularInternalEffectOperator(Globals::Track.get());
    Reverb->Plugin->InitInternal(QXPReverb::QXPCreateInstance);
    // A fatal failure here keeps the test body from running, but TearDown still runs.
    ASSERT_TRUE(Reverb->Plugin->Active);
    Graph().Add(Reverb);
    Other = new TEngineModularAmpiferOperator(Globals::Track.get());
    Graph().Add(Other);
  }
  void TearDown() override {
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
    DoneDialogPluginSettings();
    Dialog::DoneDialog();
    // This assignment deletes the test song and its operators, so it comes after the loop that
    // closes the dialogs working on them.
    Globals::Track = std::move(SavedTrack);
    ToolkitScreen::TearDown();
  }
  TEngineModularManager& Graph() { return *Globals::Track->ModularManager; }
  TEngineTrack& Song() { return *Globals::Track; }
  // Assigning Value does not by itself inform the dialog, so its handler is called with the
  // control as sender. A settings dialog must be open.
  static void Set(TCustomControl* Control, int32_t Value) {
    Control->Value = Value;
    PluginSettingsProc(Control);
  }
  static void Toggle(TCustomControl* Control, bool On) {
    Control->Checked = On;
    PluginSettingsProc(Control);
  }
  // Counts the entries under all codes, including code 0, where entries without an effect code are
  // kept. It shows that an entry was moved and not doubled.
  int32_t EffectCount() {
    int32_t n = 0;
    for (int32_t code = 0; code < PluginEffectCodes; ++code) n += Song().PluginEffects->Count(code);
    return n;
  }
  std::unique_ptr<TEngineTrack> SavedTrack;
  TEngineModularInternalEffectOperator* Reverb = nullptr;
  TEngineModularAmpiferOperator* Other = nullptr;
};

TEST_F(DialogModularSettingsTest, TheDialogShowsTheOperatorsSettings) {
  // The slot stores the dry share while the dialog shows the wet one: 1 - 0.25 = 0.75, which is
  // 750 on the slider and 75% in the text.
  Reverb->Plugin->DryAmount = 0.25f;
  Reverb->Plugin->DryOn = true;
  ShowDialogPluginSettings(Reverb);
  ASSERT_EQ(Dialog::DialogCount, 1);
  ASSERT_NE(ParameterListBox, nullptr);
  ASSERT_EQ(int32_t(ParameterListBox->Items.size()), Reverb->Plugin->ParameterCount);
  EXPECT_EQ(ParameterListBox->Items[0], "00. " + Reverb->Plugin->Parameters[0].Name);
  EXPECT_EQ(WetDryThumbBar->Value, 750);
  EXPECT_EQ(WetDryValueText->Caption, "75% wet");
  EXPECT_EQ(EffectNameText->Caption, "none");
  // 72 x 36 centred on 80 x 50 cells stands at column 4, row 7; four more rows fit below it.
  EXPECT_EQ(Dialog::Dialogs[0].Y, 11);
  Frame([] { Dialog::DrawDialog(); });
  // The dialog's top is at row 11, so row 15 is the fifth row of the dialog.
  EXPECT_EQ(Text(7, 8 + 7, 6), "Plugin");
  EXPECT_EQ(Text(7, 10 + 7, 6), "Number");
  EXPECT_EQ(Text(8, 26 + 7, 7), "00. Wet");
  EXPECT_EQ(Text(70, 29 + 7, 4), "none");
  const std::string path = kavotest::TestOutputPath("DialogPluginSettings.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;
}

// The mix's text says how much of the plug-in's output the slot gives out: the slider's share
// once the mix is on, all of it while the mix is off.
TEST_F(DialogModularSettingsTest, TheMixAndItsSwitchGoToTheSlot) {
  ShowDialogPluginSettings(Reverb);
  Song().Modified = false;
  // The slider's 250 is a wet share of 0.25, stored as 0.75 dry. The mix is still off, so the
  // amount is kept but the text stays at 100%.
  Set(WetDryThumbBar, 250);
  EXPECT_FLOAT_EQ(Reverb->Plugin->DryAmount, 0.75f);
  EXPECT_EQ(WetDryValueText->Caption, "100% wet");
  EXPECT_TRUE(Song().Modified);
  Toggle(WetDryActiveToggle, true);
  EXPECT_TRUE(Reverb->Plugin->DryOn);
  EXPECT_EQ(WetDryValueText->Caption, "25% wet");
  Set(WetDryThumbBar, 1000);
  EXPECT_EQ(WetDryValueText->Caption, "100% wet");
  Toggle(WetDryActiveToggle, false);
  // Moving the slider while the mix is off must not bring its 40% into the text.
  Set(WetDryThumbBar, 400);
  EXPECT_EQ(WetDryValueText->Caption, "100% wet");
}

// What the text shows is what comes out: a test tone through the slot against the plug-in's own
// output, for an internal effect and an external plug-in (whose slot never mixes in its input), at
// mix settings that the slot applies or ignores.
TEST_F(DialogModularSettingsTest, TheMixTextSaysWhatTheSlotGivesOut) {
  // The host registration outlives the dialog and the song, so the test takes it back at its end.
  RegisterExternalPluginHost(ExternalFormatVST3, [] { return std::make_unique<TFakePluginExternal>(); });
  auto* external = new TEngineModularEffectOperator(Globals::Track.get());
  ASSERT_TRUE(external->Plugin->Init("/plugins/Fake.vst3"));
  Graph().Add(external);
  // The external cases expect 100% whatever the switch and the amount say, because such a slot
  // does not mix in its input.
  const struct {
    const char* What;
    TEngineModularPluginOperator* Operator;
    bool On;
    float Dry;
    const char* Text;
  } cases[] = {
      {"internal, mix on", Reverb, true, 0.25f, "75% wet"},
      {"internal, mix on, all dry", Reverb, true, 1.0f, "0% wet"},
      {"internal, mix off", Reverb, false, 0.25f, "100% wet"},
      {"external, mix on", external, true, 0.25f, "100% wet"},
      {"external, mix off", external, false, 0.0f, "100% wet"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.What);
    TEnginePlugin& slot = *test.Operator->Plugin;
    slot.DryOn = test.On;
    slot.DryAmount = test.Dry;
    ShowDialogPluginSettings(test.Operator);
    ASSERT_EQ(Dialog::DialogCount, 1);
    EXPECT_EQ(WetDryValueText->Caption, test.Text);
    Dialog::DialogDestroy();
    // The wet share the slot gives out: how far its output stands from its input, against how far
    // the plug-in's own output does (the same block through a slot that does not mix).
    constexpr int32_t frames = ExternalPluginBlockFrames;
    // Renders the test tone through the slot and returns output minus input. With Mix false the
    // switch is forced off, which gives the plug-in's own output as the reference; Reset comes
    // before each run so that the first does not carry over into the second.
    const auto render = [&](bool Mix) {
      slot.DryOn = Mix && test.On;
      slot.Reset(44100, frames, 125, 0, 2);
      std::vector<float> left(frames), right(frames), outLeft(frames), outRight(frames);
      std::vector<float> result;
      for (int32_t block = 0; block < 3; ++block) {
        // The phase counts on over the blocks, so the tone has no jump at a block's start.
        for (int32_t i = 0; i < frames; ++i) left[size_t(i)] = right[size_t(i)] = 0.5f * std::sin(0.05f * float(block * frames + i));
        TChannelBuffers in{left.data(), right.data()}, out{outLeft.data(), outRight.data()};
        slot.Process(&in, &out, frames, 44100, 1, 125, 0, 2);
        // Only the third block is measured; the two before it just run the plug-in in.
        if (block == 2)
          for (int32_t i = 0; i < frames; ++i) result.push_back(outLeft[size_t(i)] - left[size_t(i)]);
      }
      return result;
    };
    const std::vector<float> mixed = render(true), wet = render(false);
    double mixedEnergy = 0, wetEnergy = 0;
    // With a dry share d the output is d * in + (1 - d) * wet, so output minus input is (1 - d) *
    // (wet - in). The root of the energy ratio is therefore the wet share: d = 0.25 gives 0.75, or
    // 75%.
    for (size_t i = 0; i < wet.size(); ++i) mixedEnergy += double(mixed[i]) * mixed[i], wetEnergy += double(wet[i]) * wet[i];
    // Without a difference between output and input the division below would have no meaning.
    ASSERT_GT(wetEnergy, 0.0) << "the plug-in changes the tone";
    // stod stops at the percent sign, so "75% wet" is read as 75. One percentage point of
    // deviation is allowed.
    EXPECT_NEAR(std::sqrt(mixedEnergy / wetEnergy) * 100, std::stod(test.Text), 1.0);
  }
  RegisterExternalPluginHost(ExternalFormatVST3, nullptr);
}

TEST_F(DialogModularSettingsTest, EffectCodesAndSmoothingKeepOneEntryPerParameter) {
  ShowDialogPluginSettings(Reverb);
  // The effect controls act on the parameter selected in the list, and the handler call makes the
  // dialog take over the new selection.
  ParameterListBox->ItemIndex = 2;
  PluginSettingsProc(ParameterListBox);
  // A code is two base 36 digits with A as 10: AZ is 10 * 36 + 35 = 395, and ZZ is 35 * 36 + 35 =
  // 1295.
  Set(EffectThumbBar, 395);
  EXPECT_EQ(EffectNameText->Caption, "AZ");
  ASSERT_EQ(Song().PluginEffects->Count(395), 1);
  EXPECT_EQ(Song().PluginEffects->GetItem(395, 0)->ParameterIndex, 2);
  EXPECT_EQ(Song().PluginEffects->GetItem(395, 0)->Operator, Reverb);
  Set(EffectThumbBar, 1295);
  EXPECT_EQ(EffectNameText->Caption, "ZZ");
  EXPECT_EQ(Song().PluginEffects->Count(395), 0) << "the entry moved to its new code";
  EXPECT_EQ(EffectCount(), 1);
  // 359 lies one below the first code, A0 = 360, and stands for no code.
  Set(EffectThumbBar, 359);
  EXPECT_EQ(EffectCount(), 0) << "no code and no smoothing: no entry";

  // Smoothing alone keeps an entry without a code.
  Toggle(SmoothToggle, true);
  // An entry that only smooths is filed under code 0.
  ASSERT_EQ(Song().PluginEffects->Count(0), 1);
  EXPECT_TRUE(Song().PluginEffects->GetItem(0, 0)->Slide);
  // Choosing "none" again must not remove the entry, since the smoothing still needs it.
  Set(EffectThumbBar, 359);
  EXPECT_EQ(Song().PluginEffects->Count(0), 1);
  // Another parameter shows its own (empty) state.
  ParameterListBox->ItemIndex = 3;
  PluginSettingsProc(ParameterListBox);
  EXPECT_FALSE(SmoothToggle->Checked);
  EXPECT_EQ(EffectThumbBar->Value, 359);
  // Going back to parameter 2 shows that the switch is read from the song's entry and not left
  // over from the control.
  ParameterListBox->ItemIndex = 2;
  PluginSettingsProc(ParameterListBox);
  EXPECT_TRUE(SmoothToggle->Checked);
}

TEST_F(DialogModularSettingsTest, RenumberingRefusesTakenNumbersAndMovesTheReferences) {
  auto* second = new TEngineModularInternalEffectOperator(Globals::Track.get());
  second->Plugin->InitInternal(QXPReverb::QXPCreateInstance);
  Graph().Add(second);
  // The refusal below is only tested if the two plug-ins hold different numbers.
  ASSERT_NE(second->PluginNumber, Reverb->PluginNumber);
  const int32_t old = Reverb->PluginNumber;
  // The controller automation and the instrument name the plug-in by its number and not by a
  // pointer, so a renumbering has to rewrite both.
  TEngineMIDIControllerAutomation* controller = Song().MIDIControllerAutomations->NewClass();
  controller->PluginNumber = old;
  Song().Instruments[1] = std::make_unique<TEngineInstrument>(1);
  Song().Instruments[1]->Plugin = old;

  ShowDialogPluginSettings(Reverb);
  Song().Modified = false;
  Set(NumberThumbBar, old);
  EXPECT_FALSE(Song().Modified) << "the same number changes nothing";
  // A refusal also puts the slider back to the number in force, so the dialog does not show one
  // that was not taken.
  Set(NumberThumbBar, second->PluginNumber);
  EXPECT_EQ(Reverb->PluginNumber, old) << "a number another plug-in holds is refused";
  EXPECT_EQ(NumberThumbBar->Value, old);
  EXPECT_FALSE(Song().Modified);

  Set(NumberThumbBar, 77);
  EXPECT_EQ(Reverb->PluginNumber, 77);
  // The number is held twice, by the operator and by its plug-in, and the two must stay equal.
  EXPECT_EQ(Reverb->Plugin->PluginNumber, 77);
  ASSERT_EQ(Song().MIDIControllerAutomations->Count(), 1) << "the controller automation is kept";
  EXPECT_EQ(Song().MIDIControllerAutomations->GetItem(0)->PluginNumber, 77);
  EXPECT_EQ(Song().Instruments[1]->Plugin, 77);
  EXPECT_TRUE(Song().Modified);
}

TEST_F(DialogModularSettingsTest, RenumberingMovesTheSelectPluginCommandsAndTheInstrumentsPluginChannel) {
  const auto command = [](uint16_t Effect, uint16_t Parameter) {
    TEnginePatternNote cell = EmptyPatternNote;
    cell.Effect = Effect;
    cell.EffectParameter = Parameter;
    return cell;
  };
  const int32_t old = Reverb->PluginNumber;
  // A small number keeps 1 + old, used below as an ordinary MIDI channel, within 1..16.
  ASSERT_LE(old, 2);
  Song().Patterns[5] = std::make_unique<TEnginePattern>(5, Song().PluginAutomations.get());
  // The size has to cover the farthest cell used below, row 7 in channel 2.
  Song().Patterns[5]->Vergroessern(8, 4);
  TEnginePattern& first = *Song().Patterns[0];
  TEnginePattern& second = *Song().Patterns[5];
  // (pattern, row, channel, cell, what it holds after the renumbering)
  struct TCommandRow {
    TEnginePattern* Pattern;
    int32_t Row, Channel;
    TEnginePatternNote Before, After;
  };
  // The first three rows must change, in both patterns and out to the last row and channel of the
  // first. The others must stay: one selects a different plug-in, and two hold the same parameter
  // value under commands where it is not the plug-in number to be moved.
  const TCommandRow rows[] = {
      {&first, 0, 0, command(eeSelectPlugin, uint16_t(old)), command(eeSelectPlugin, 77)},
      {&first, 3, 3, command(eeSelectPlugin, uint16_t(old)), command(eeSelectPlugin, 77)},
      {&second, 7, 2, command(eeSelectPlugin, uint16_t(old)), command(eeSelectPlugin, 77)},
      {&first, 1, 1, command(eeSelectPlugin, uint16_t(old + 1)), command(eeSelectPlugin, uint16_t(old + 1))},
      {&first, 2, 2, command(eeSelectPluginPreset, uint16_t(old)), command(eeSelectPluginPreset, uint16_t(old))},
      {&second, 0, 0, command(eeVolume, uint16_t(old)), command(eeVolume, uint16_t(old))},
  };
  // The cells are written before the dialog changes the number, so that the renumbering finds them
  // in place.
  for (const TCommandRow& r : rows) r.Pattern->SetzeNote(r.Row, r.Channel, r.Before);
  // A MIDI channel above 128 plays through the plug-in numbered 129 less; 1..16 are MIDI channels.
  Song().Instruments[1] = std::make_unique<TEngineInstrument>(1);
  Song().Instruments[1]->MIDIChannel = uint8_t(129 + old);
  Song().Instruments[2] = std::make_unique<TEngineInstrument>(2);
  // The same plug-in number added to 1 gives an ordinary MIDI channel, which must not be taken for
  // a reference to the plug-in.
  Song().Instruments[2]->MIDIChannel = uint8_t(1 + old);

  ShowDialogPluginSettings(Reverb);
  Set(NumberThumbBar, 77);
  ASSERT_EQ(Reverb->PluginNumber, 77);
  for (const TCommandRow& r : rows)
    EXPECT_EQ(r.Pattern->HoleNote(r.Row, r.Channel), r.After) << r.Row << "," << r.Channel;
  EXPECT_EQ(Song().Instruments[1]->MIDIChannel, 129 + 77);
  EXPECT_EQ(Song().Instruments[2]->MIDIChannel, 1 + old);
  EXPECT_TRUE(Song().Modified);
}

// The pattern editor's undo and redo copies follow the renumbering, so an undo does not bring the
// old number back; a number the instruments' MIDI channel byte cannot name (above 126) is refused
// while an instrument plays the plug-in that way, and taken when none does.
TEST_F(DialogModularSettingsTest, RenumberingReachesTheUndoCopiesAndKeepsChannelReferences) {
  const int32_t old = Reverb->PluginNumber;
  TCustomControlList controls;
  auto* editor = new TCustomPatternEditor(&controls, &Song());
  // Constructing the editor makes it the current one; the test needs this for the undo copies to
  // count as those of the open editor.
  ASSERT_EQ(CurrentCustomPatternEditor, editor);
  TEnginePatternNote command = EmptyPatternNote;
  command.Effect = eeSelectPlugin;
  command.EffectParameter = uint16_t(old);
  // Each list gets one item whose pattern copy selects the plug-in at row 2, channel 1.
  for (TCustomPatternEditorUndoList* list : {&editor->UndoList, &editor->RedoList}) {
    TCustomPatternEditorUndoItem item;
    item.PatternCopy = std::make_unique<TEnginePattern>(0, Song().PluginAutomations.get());
    item.PatternCopy->Vergroessern(4, 4);
    item.PatternCopy->SetzeNote(2, 1, command);
    // The item owns its pattern copy through a unique_ptr, so it can only be moved into the list.
    list->push_back(std::move(item));
  }
  Song().Instruments[1] = std::make_unique<TEngineInstrument>(1);
  Song().Instruments[1]->MIDIChannel = uint8_t(129 + old);

  ShowDialogPluginSettings(Reverb);
  // The channel would be 129 + 127 = 256, one more than a byte holds; stored in a byte it would
  // become 0.
  Set(NumberThumbBar, 127);
  EXPECT_EQ(Reverb->PluginNumber, old) << "the channel byte cannot name 127";
  EXPECT_EQ(NumberThumbBar->Value, old);
  EXPECT_EQ(Song().Instruments[1]->MIDIChannel, 129 + old);
  // The message has to name the highest number that is possible, so the user knows what to choose.
  EXPECT_NE(Globals::FlashText.find("126"), std::string::npos) << Globals::FlashText;
  // 126 is the limit: 129 + 126 = 255 just fits the byte.
  Set(NumberThumbBar, 126);
  ASSERT_EQ(Reverb->PluginNumber, 126);
  EXPECT_EQ(Song().Instruments[1]->MIDIChannel, 255);
  for (TCustomPatternEditorUndoList* list : {&editor->UndoList, &editor->RedoList})
    EXPECT_EQ(int(list->front().PatternCopy->HoleNote(2, 1).EffectParameter), 126);
  // Without an instrument playing it by channel, any free number goes.
  Song().Instruments[1]->MIDIChannel = 1;
  // 200 is above the limit of 126, but no instrument refers to the plug-in by channel any more.
  // The undo copy, which held 126 until now, has to follow again.
  Set(NumberThumbBar, 200);
  EXPECT_EQ(Reverb->PluginNumber, 200);
  EXPECT_EQ(int(editor->UndoList.front().PatternCopy->HoleNote(2, 1).EffectParameter), 200);
}

TEST_F(DialogModularSettingsTest, AnAutomationWithEnvelopesGoesOnlyWhenAskedTwice) {
  // Records the questions instead of showing them. The test answers by calling a request's Proc,
  // with 1 for yes and 0 for no.
  kavotest::TDialogRecorder questions;
  ShowDialogPluginSettings(Reverb);
  Toggle(AutomationToggle, true);
  ASSERT_EQ(Song().PluginAutomations->Count(), 1);
  TEnginePluginAutomation* automation = Song().PluginAutomations->GetItem(0);
  EXPECT_EQ(automation->Plugin, Reverb->Plugin.get());
  EXPECT_EQ(automation->Parameter, 0);
  Toggle(AutomationToggle, false);
  EXPECT_EQ(Song().PluginAutomations->Count(), 0) << "an empty automation goes at once";
  EXPECT_TRUE(questions.Requests.empty());

  Toggle(AutomationToggle, true);
  // Points in a single envelope are enough to make the automation worth a question.
  Song().PluginAutomations->GetItem(0)->Envelopes[3].Count = 2;
  Toggle(AutomationToggle, false);
  ASSERT_EQ(questions.Requests.size(), 1u);
  // The switch goes back on while the question is open, because the automation still exists.
  EXPECT_TRUE(AutomationToggle->Checked);
  // The first yes deletes nothing yet, it only brings up the second question.
  questions.Requests[0].Proc(1);
  ASSERT_EQ(questions.Requests.size(), 2u);
  // A result of 0 from rfind at position 0 means that the text starts with this phrase.
  EXPECT_EQ(questions.Requests[1].Text.rfind("Do you REALLY want to", 0), 0u);
  EXPECT_EQ(Song().PluginAutomations->Count(), 1);
  questions.Requests[1].Proc(0);
  EXPECT_EQ(Song().PluginAutomations->Count(), 1) << "No keeps it";
  Toggle(AutomationToggle, false);
  // The recorder keeps the earlier requests, so the new pair of questions stands at 2 and 3.
  questions.Requests[2].Proc(1);
  questions.Requests[3].Proc(1);
  EXPECT_EQ(Song().PluginAutomations->Count(), 0);
  EXPECT_FALSE(AutomationToggle->Checked);
}

TEST_F(DialogModularSettingsTest, PickListCaptions) {
  using namespace DialogModularOperator;
  EXPECT_EQ(PluginEffectName(359), "none");
  EXPECT_EQ(PluginEffectName(360), "A0");
  EXPECT_EQ(PluginEffectName(395), "AZ");
  EXPECT_EQ(PluginEffectName(1295), "ZZ");
  // The format is padded to six characters and blanks around the name are dropped, so the names
  // line up. The sorting test below relies on this width when it cuts off the first six
  // characters.
  EXPECT_EQ(ModularPluginCaption("QXP", " Reverb "), "QXP   Reverb");
  EXPECT_EQ(ModularPluginCaption("CLAP", ""), "CLAP  (without a name)");
  // The stored voice counts from 1 while OPL3VoiceUsers counts from 0, so a 1 here is voice 0.
  // Drum channels are listed with a D in front.
  Song().ChannelSettings[0].OPL3Voice = 1;
  Song().ChannelSettings[3].OPL3Voice = 1;
  Song().DrumChannelSettings[1].OPL3Voice = 1;
  EXPECT_EQ(OPL3VoiceUsers(0), "Channel 00,03,D01");
  EXPECT_EQ(OPL3VoiceUsers(1), "unused");
}

TEST_F(DialogModularSettingsTest, PickListsGrowWithTheirEntriesUpToTwentyRows) {
  using namespace DialogModularOperator;
  int32_t chosen = -1;
  // The starting selection of 40 lies outside the thirty entries on purpose.
  CreateModularListDialog("Thirty", std::vector<std::string>(30, "entry"), 40, 20, [&](int32_t I) { chosen = I; });
  ASSERT_EQ(Dialog::DialogCount, 1);
  // The list takes its entries plus two rows, at most 20, and the dialog adds 7. Thirty entries
  // would need 32 and are cut to 20, which leaves 18 visible; the single entry below gives 3 + 7.
  EXPECT_EQ(Dialog::Dialogs[0].Height, 20 + 7);
  TCustomControl* list = Dialog::Dialogs[0].ControlList->FocusedControl;
  EXPECT_EQ(list->Height, 18) << "the list scrolls";
  EXPECT_EQ(list->ItemIndex, 29) << "the selection is kept inside the list";
  // Entering closes the dialog and hands the selected index to the callback.
  list->OnEnter(list);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(chosen, 29);
  CreateModularListDialog("One", {"entry"}, 0, 20, [&](int32_t I) { chosen = I; });
  EXPECT_EQ(Dialog::Dialogs[0].Height, 3 + 7);
  EXPECT_EQ(Dialog::Dialogs[0].ControlList->FocusedControl->Height, 1);
}

// The effect list holds hundreds of plug-ins (222 with Debian's): it is sorted by name whatever
// the letter case, one name's forms in the order of the standards, and the characters typed on it
// go into its search field and move it to the first name that starts with them, as on the browser
// pages; a move of the list's own ends the typing, and the next character starts a new search.
TEST_F(DialogModularSettingsTest, TheEffectListIsSortedByNameAndTypingFindsTheFirstMatch) {
  using namespace DialogModularOperator;
  // The scanner is global, so the real one is set aside and put back at the end of the test.
  auto saved = std::move(PluginScanner);
  PluginScanner = std::make_unique<TPluginScanner>();
  const auto item = [](const std::string& Name, int32_t Format, int32_t Kind) {
    TPluginScanItem entry;
    entry.Name = Name;
    entry.Path = "/usr/lib/" + Name;
    entry.Format = Format;
    entry.Kind = Kind;
    return entry;
  };
  // The order is mixed on purpose, since the checks below name the entries by their position here:
  // 0 and 1 are ZamVerb, 2 is zamTube, 3 Dragonfly, 4 A Synth and 5 MVerb.
  PluginScanner->Items = {item("ZamVerb", PluginScanFormatCLAP, 1), item("ZamVerb", PluginScanFormatVST3, 1),
                          item("zamTube", PluginScanFormatCLAP, 1), item("Dragonfly Room Reverb", PluginScanFormatVST2, 1),
                          item("A Synth", PluginScanFormatVST2, 2), item("MVerb", PluginScanFormatVST2, 1)};
  // Count is kept apart from the vector and has to be set to match it.
  PluginScanner->Count = int32_t(PluginScanner->Items.size());
  TCustomControlList editorList;
  auto* editor = new TCustomModularEditor(&editorList, Globals::Track.get());
  ShowDialogSelectModularPlugin(editor, false);
  ASSERT_EQ(Dialog::DialogCount, 1);
  TCustomControl* list = Dialog::Dialogs[0].ControlList->FocusedControl;
  ASSERT_EQ(list->Items.size(), TheNumbers.size());
  std::vector<int32_t> scanned;
  // TheNumbers holds one number per list row. Scanned plug-ins are stored as -1 - index, so item 0
  // is -1 and stays distinct from the numbers that are not negative; the same formula turns them
  // back.
  for (const int32_t number : TheNumbers)
    if (number < 0) scanned.push_back(-1 - number);
  // Item 4, the synth, is missing because this is the list of effects.
  EXPECT_EQ(scanned, (std::vector<int32_t>{3, 5, 2, 1, 0})) << "Dragonfly, MVerb, zamTube, ZamVerb VST3, then CLAP";
  // The first six characters are the padded format and are left out of the comparison. Equal names
  // are allowed, as one plug-in may come in several formats.
  for (size_t i = 1; i < list->Items.size(); ++i)
    EXPECT_LE(KavoUtils::UpperCase(list->Items[i - 1].substr(6)), KavoUtils::UpperCase(list->Items[i].substr(6)))
        << list->Items[i - 1] << " before " << list->Items[i];

  const auto type = [](uint32_t Sym, uint32_t Unicode) {
    CPAL::TKeySym key = kavotest::KeyPress(Sym, 0, Unicode);
    Dialog::DialogHandleKeyPress(&key);
  };
  const auto chosen = [&] { return TheNumbers[size_t(list->ItemIndex)]; };
  // The key symbol is sent in lower case and the character as typed, so the capital Z also tests
  // that the search ignores case.
  for (const char c : std::string("Zam")) type(uint32_t(std::tolower(c)), uint32_t(c));
  EXPECT_EQ(chosen(), -1 - 2) << "zamTube";
  type('v', 'v');
  EXPECT_EQ(chosen(), -1 - 1) << "ZamVerb, its VST3 form first";
  // Backspace shortens the search from "Zamv" to "Zam", and the selection is looked up again.
  type(CPAL::ksBackspace, 8);
  EXPECT_EQ(chosen(), -1 - 2) << "back to zamTube";
  type(CPAL::ksDown, 0);
  EXPECT_EQ(chosen(), -1 - 1);
  // Had the typing gone on, the search would now be "Zamdr", which matches nothing, and the
  // selection would not move to Dragonfly.
  for (const char c : std::string("dr")) type(uint32_t(c), uint32_t(c));
  EXPECT_EQ(chosen(), -1 - 3) << "a new search after the list's own move";
  EXPECT_EQ(Dialog::DialogCount, 1) << "typing chose nothing";
  Frame([] { Dialog::DrawDialog(); });
  TCustomControl* search = nullptr;
  // The search field is the edit control of the dialog; it does not have the focus, which stays
  // with the list.
  for (TCustomControl* control : Dialog::Dialogs[0].ControlList->Items)
    if (dynamic_cast<TCustomEdit*>(control) != nullptr) search = control;
  ASSERT_NE(search, nullptr);
  EXPECT_EQ(Text(search->X - 8, search->Y, 6), "Search");
  EXPECT_EQ(Text(search->X, search->Y, 2), "dr") << "the search field shows what was typed";
  const std::string path = kavotest::TestOutputPath("DialogSelectEffectSearch.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;
  // The dialog is closed while the editor and the scanner it was opened with still exist.
  Dialog::DialogDestroy();
  PluginScanner = std::move(saved);
}

// Plug-in names hold blanks ("LSP Limiter Stereo", "Dragonfly Room Reverb"): a space typed on the
// list goes into the search field as any character does, and Return takes the highlighted entry.
TEST_F(DialogModularSettingsTest, SpaceTypesIntoTheSearchAndReturnTakesTheHighlightedEntry) {
  using namespace DialogModularOperator;
  const std::vector<std::string> names{"Dragonfly Early Reflections", "Dragonfly Room Reverb", "LSP Compressor Mono",
                                       "LSP Limiter Stereo", "MVerb"};
  // "lsp " with one blank finds the first LSP name, entry 2. The second blank in "lsp  l" matches
  // no name, so the selection stays where the last match left it.
  const struct {
    std::string Typed;
    int32_t Chosen;
  } cases[] = {{"dragonfly r", 1}, {"lsp l", 3}, {"lsp ", 2}, {"lsp  l", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Typed);
    int32_t chosen = -1;
    CreateModularListDialog("Select Effect", names, 0, 20, [&](int32_t I) { chosen = I; }, names);
    ASSERT_EQ(Dialog::DialogCount, 1);
    for (const char ch : c.Typed) {
      // The space bar is sent with its own key symbol, as this key could also be taken as a press
      // on the highlighted entry.
      CPAL::TKeySym key = kavotest::KeyPress(ch == ' ' ? CPAL::ksSpace : uint32_t(ch), 0, uint32_t(ch));
      Dialog::DialogHandleKeyPress(&key);
      // Checked after each key, so a failure shows at the character that closed the dialog.
      ASSERT_EQ(Dialog::DialogCount, 1) << "the typing chose an entry";
    }
    EXPECT_EQ(Dialog::Dialogs[0].ControlList->FocusedControl->ItemIndex, c.Chosen);
    CPAL::TKeySym enter = kavotest::KeyPress(CPAL::ksReturn, 0, 13);
    Dialog::DialogHandleKeyPress(&enter);
    EXPECT_EQ(Dialog::DialogCount, 0);
    EXPECT_EQ(chosen, c.Chosen);
    while (Dialog::DialogCount > 0) Dialog::DialogDestroy();
  }
}

TEST_F(DialogModularSettingsTest, ChannelListsLeaveOutWhatHasAnOperator) {
  using namespace DialogModularOperator;
  TCustomControlList editorList;
  auto* editor = new TCustomModularEditor(&editorList, Globals::Track.get());
  // Kind 2 makes operators for FM voices and kind 0 for the song's channels. All 18 voices are
  // used up here.
  for (int32_t voice = 0; voice < 18; ++voice) editor->CreateChannelOperator(voice, 2);
  // A second operator for the same voice is refused with a message.
  editor->CreateChannelOperator(4, 2);
  EXPECT_EQ(Globals::FlashText, "This FM voice has an operator already");
  // With no voice left to offer, a message takes the place of an empty list.
  ShowDialogSelectModularChannel(editor, 2);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_EQ(Globals::FlashText, "Every FM voice has an operator already");

  editor->CreateChannelOperator(1, 0);
  ShowDialogSelectModularChannel(editor, 0);
  ASSERT_EQ(Dialog::DialogCount, 1);
  // Channel 1 has its operator, so the second row stands for channel 2. The row is therefore not
  // the channel number, and TheNumbers has to translate it.
  EXPECT_EQ(TheNumbers, (std::vector<int32_t>{0, 2, 3}));
  EXPECT_EQ(Dialog::Dialogs[0].ControlList->FocusedControl->Items[1].substr(0, 4), "02. ");
  Dialog::DialogDestroy();
  editor->CreateChannelOperator(1, 0);
  EXPECT_EQ(Globals::FlashText, "This channel has an operator already");
}

TEST_F(DialogModularSettingsTest, TheGainDialogShowsDecibelsAndSetsTheGain) {
  using namespace DialogModularOperator;
  TCustomControlList editorList;
  auto* editor = new TCustomModularEditor(&editorList, Globals::Track.get());
  // A gain of 0.5 is 20 * log10(0.5), about -6.0 dB, and stands at 500 on the bar, which counts in
  // thousandths.
  Other->Gain = 0.5f;
  ShowDialogModularAmpiferGain(editor, Other);
  ASSERT_EQ(Dialog::DialogCount, 1);
  TCustomControlList& list = *Dialog::Dialogs[0].ControlList;
  auto* bar = dynamic_cast<TCustomThumbbar*>(list.FocusedControl);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->Value, 500);
  TCustomControl* text = nullptr;
  TCustomControl* ok = nullptr;
  // The text is found by its starting caption, so this search has to come before the bar is moved.
  for (TCustomControl* c : list.Items) {
    if (c != nullptr && c->Caption == "-6.0 dB") text = c;
    if (c != nullptr && c->Caption == "OK") ok = c;
  }
  ASSERT_NE(text, nullptr);
  ASSERT_NE(ok, nullptr);
  // 10000 thousandths are a gain of 10, which is 20 dB.
  bar->Value = 10000;
  bar->OnChange(bar);
  EXPECT_EQ(text->Caption, "20.0 dB");
  // Cleared here so that the flag seen below can only come from pressing OK.
  Song().Modified = false;
  ok->OnChange(ok);
  EXPECT_EQ(Dialog::DialogCount, 0);
  EXPECT_FLOAT_EQ(Other->Gain, 10.0f);
  EXPECT_TRUE(Song().Modified);
  EXPECT_EQ(Globals::FlashText, "Ampifer gain: 20.0 dB");
  Song().Modified = false;
  editor->SetAmpiferOperatorGain(Other, 10.0f);
  EXPECT_FALSE(Song().Modified) << "the same gain flashes but changes nothing";
}

}  // namespace

}  // namespace DialogModularSettingsTestUnit
