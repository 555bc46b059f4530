// A knob turned in a plug-in's own editor is a change of the song, as a bar moved on the parameter
// page is: Ctrl+Q then offers Save / Discard / Cancel, and the recovery file keeps the new value.
// The plug-ins report such a change each in their standard's way: a VST2 plug-in through
// audioMasterAutomate (as Debian's MVerb does, the value its own at once), a VST 3 plug-in's
// controller through performEdit (its processor hears of it from the host, with a block of silence
// while nothing plays), a CLAP plug-in through the parameter value among its output events, given
// with the flush it asked for or, for one that asks for nothing (as Debian's ZamVerb, built with
// DPF), with the blocks of silence its open editor gets while nothing plays.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Engine/Devices/EngineSoundOutput.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EngineTrack.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginCLAP.h"
#include "Engine/Plugins/EnginePluginVST2.h"
#include "Engine/Plugins/EnginePluginVST3.h"
#include "FakePluginWindows.h"
#include "Internal/State/Globals.h"
#include "Internal/Toolkit/Dialog.h"
#include "Main/MainCore.h"
#include "SineSong.h"
#include "TestCLAPPlugins.h"
#include "TestSupport.h"
#include "TestVST2Plugins.h"
#include "TestVST3Plugins.h"
#include "WindowlessProgram.h"

// Own scope: the test executables compile their files in batches.
namespace mainCorePluginEditorChangesTestUnit {

namespace {

namespace fs = std::filesystem;

// The first plug-in operator's slot of Song; null without one.
TEnginePlugin* PluginOf(TEngineTrack& Song) {
  for (int32_t i = 0; i < Song.ModularManager->Count(); ++i)
    if (auto* plugin = dynamic_cast<TEngineModularPluginOperator*>(Song.ModularManager->GetItem(i)))
      if (plugin->Plugin && !plugin->SkipPluginProcessing) return plugin->Plugin.get();
  return nullptr;
}

// The value of the plug-in's first parameter in the song file, its plug-in opened as the program
// opens it; -1 when the file does not load or its plug-in does not open.
float FirstParameterInFile(const fs::path& File) {
  TEngineTrack song;
  if (!song.LoadFromFile(File.string())) return -1.0f;
  TEnginePlugin* plugin = PluginOf(song);
  return plugin && plugin->Active ? plugin->GetParameter(0) : -1.0f;
}

// The probe of the VST 3 test library the program has loaded; null when it has not.
TKavoVST3Probe* LoadedVST3Probe() {
  void* handle = dlopen(kavotest::TestVST3Library("Kavo").c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return nullptr;
  auto probe = reinterpret_cast<TKavoVST3Probe* (*)()>(dlsym(handle, "kavo_test_vst3_probe"));
  dlclose(handle);  // the program holds the library still
  return probe != nullptr ? probe() : nullptr;
}

// The captions of the top dialog's buttons, left to right.
std::vector<std::string> TopDialogButtons() {
  std::vector<std::string> captions;
  if (Dialog::DialogCount == 0) return captions;
  for (TCustomControl* control : Dialog::Dialogs[size_t(Dialog::DialogCount - 1)].ControlList->Items)
    if (auto* button = dynamic_cast<TCustomButton*>(control)) captions.push_back(button->Caption);
  return captions;
}

}  // namespace

TEST(MainCorePluginEditorChanges, AKnobTurnedInAPluginsOwnEditorIsAnUnsavedChangeKeptInTheRecoveryFile) {
  // The song is written before the program starts the hosts.
  RegisterVST2PluginHost();
  RegisterVST3PluginHost();
  RegisterCLAPPluginHost();
  enum TEditor { VST2Automate, VST3PerformEdit, CLAPAsksForFlush, CLAPWaitsForABlock };
  const struct {
    const char* Name;
    TEditor Editor;
    float Value;  // the first parameter's value the knob gives
  } cases[] = {{"VST2", VST2Automate, 0.8f},
               {"VST 3", VST3PerformEdit, 0.8f},
               {"CLAP, asks for a flush", CLAPAsksForFlush, 0.75f},
               {"CLAP, waits for a block", CLAPWaitsForABlock, 0.75f}};
  // Each case on its own: a failed assertion ends only its case.
  for (const auto& test : cases) [&] {
    SCOPED_TRACE(test.Name);
    kavotest::TempDir folder;
    const fs::path song = folder / "song.qxt";
    const std::string file = test.Editor == VST2Automate      ? kavotest::TestVST2Plugin("Gain")
                             : test.Editor == VST3PerformEdit ? kavotest::TestVST3Bundle("Kavo")
                                                              : kavotest::TestCLAPPlugin("Kavo");
    kavotest::WriteSineSong(song, {file});
    kavotest::TWindowlessProgram program;
    std::ofstream(program.Data / "config.ini") << "[directories]\nvst2=" << kavotest::TestVST2PluginFolder()
                                               << "\nvst3=" << KAVO_TEST_VST3_DIR
                                               << "\nclap=" << fs::path(kavotest::TestCLAPPlugin("Kavo")).parent_path().string()
                                               << "\n";
    // Editors open in windows of no window system (a CLAP plug-in is asked at its opening which
    // window it can embed into): the hooks are set after the program's start, before the song
    // loads.
    ASSERT_TRUE(program.Start({"kavotracker", song.string()}));
    const kavotest::TFakePluginWindows windows;
    ASSERT_TRUE(program.PollUntil([] { return !Globals::DoLoadTrack; }));
    TEnginePlugin* plugin = PluginOf(*Globals::Track);
    ASSERT_TRUE(plugin && plugin->Active);
    const float before = plugin->GetParameter(0);
    ASSERT_NE(before, test.Value);
    EXPECT_FALSE(Globals::Track->Modified);

    // Nothing sounds: the sound device rests, and no block comes.
    const auto* device = dynamic_cast<const TEngineSoundOutput*>(Globals::Sound.get());
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(program.PollUntil([&] { return device->Resting(); }));

    // The editor opens and its knob turns (the VST 3 one makes a window of its own in its parent,
    // which has none here: its controller turns the knob for it).
    if (test.Editor != VST3PerformEdit) {
      ASSERT_TRUE(plugin->OpenExternalEditor());
    }
    if (test.Editor == VST2Automate) {
      auto& host = static_cast<TEnginePluginVST2*>(plugin->External.get())->Host();
      ASSERT_EQ(host.VSTDispatch(0x4B47, 0, 0, nullptr, test.Value), 1);
    } else if (test.Editor == VST3PerformEdit) {
      TKavoVST3Probe* probe = LoadedVST3Probe();
      ASSERT_NE(probe, nullptr);
      ASSERT_TRUE(probe->EditorSetGain && probe->EditorSetGain(test.Value));
    } else {
      TKavoCLAPProbe* probe =
          kavotest::TestCLAPProbe(static_cast<TEnginePluginCLAP*>(plugin->External.get())->Host().Instance());
      ASSERT_NE(probe, nullptr);
      probe->EditorAsksForFlush = test.Editor == CLAPAsksForFlush;
      probe->EditorSetGain(probe, 2.0 * test.Value);
    }
    ASSERT_TRUE(program.PollUntil([] { return Globals::Track->Modified; }));
    EXPECT_FLOAT_EQ(plugin->GetParameter(0), test.Value) << "the parameter page's figure";

    program.Key('q', CPAL::kmLeftCtrl);
    ASSERT_EQ(Dialog::DialogCount, 1);
    EXPECT_EQ(Dialog::Dialogs[0].DialogBox->Caption, "Exit KavoTracker?");
    EXPECT_EQ(TopDialogButtons(), (std::vector<std::string>{"Save", "Discard", "Cancel"}));
    program.Key(CPAL::ksEscape);
    EXPECT_EQ(Dialog::DialogCount, 0);

    const fs::path recovery = program.Data / "recovery.qxt";
    ASSERT_TRUE(program.PollUntil([&] { return fs::exists(recovery); }));
    EXPECT_FLOAT_EQ(FirstParameterInFile(recovery), test.Value);
    EXPECT_FLOAT_EQ(FirstParameterInFile(song), before) << "the song's own file is untouched";
    plugin->CloseExternalEditor();
    program.Finish();
  }();
}

}  // namespace mainCorePluginEditorChangesTestUnit
