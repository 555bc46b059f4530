// The plug-in editor page on internal effects of a song's graph: the parameter view with its bars,
// names and values, the parametric equalizer's curve view with its band keys, mode cycling, resets
// and mouse drawing, and equalizer presets written by an independent writer (Python, after the
// published Winamp EQF layout) read and applied with the page's value mapping.

#include <gtest/gtest.h>

#include <filesystem>

#include "Internal/Toolkit/CellCapture.h"
#include "Internal/Toolkit/Dialog.h"
#include "Dialogs/DialogSelectEQPreset.h"
#include "EditorSongs.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Plugins/EnginePluginCLAP.h"
#include "Engine/Plugins/EnginePluginVST2.h"
#include "Engine/Plugins/EnginePluginVST3.h"
#include "Engine/Playback/EngineTrack.h"
#include "Internal/State/Globals.h"
#include "Internal/State/GlobalsState.h"
#include "Pages/PagePluginEditor.h"
#include "Engine/Plugins/QXP/QXPParamEQ.h"
#include "Engine/Plugins/QXP/QXPReverb.h"
#include "Internal/Toolkit/ScreenCapture.h"
#include "TestSupport.h"
#include "TestCLAPPlugins.h"
#include "TestVST2Plugins.h"
#include "TestVST3Plugins.h"
#include "ToolkitScreen.h"

// Own scope: the test executables compile their files in batches.
namespace PagePluginEditorTestUnit {

namespace {

using namespace PagePluginEditor;

bool PluginKey(uint32_t Sym, uint32_t Mods = 0) {
  CPAL::TKeySym k;
  k.Pressed = true;
  k.Sym = Sym;
  k.Modifiers = Mods;
  return PagePluginEditorHandleKeyPress(&k);
}

class PagePluginEditorTest : public kavotest::ToolkitScreen {
protected:
  void SetUp() override {
    ToolkitScreen::SetUp();
    SavedTrack = std::move(Globals::Track);
    Globals::Track = kavotest::MakeSong(4, {{0, 4}}, {0});
    SavedPage = Globals::CurrentPage;
    InitPagePluginEditor();
  }
  void TearDown() override {
    DonePagePluginEditor();
    Globals::Track = std::move(SavedTrack);
    Globals::CurrentPage = SavedPage;
    ToolkitScreen::TearDown();
  }
  // An internal effect operator in the song's graph; its slot.
  TEnginePlugin* AddEffect(TQXPCreateInstance Create) {
    auto* op = new TEngineModularInternalEffectOperator(Globals::Track.get());
    op->Plugin->InitInternal(Create);
    EXPECT_TRUE(op->Plugin->Active);
    Globals::Track->ModularManager->Add(op);
    return op->Plugin.get();
  }
  void Draw() {
    Frame([] {
      Globals::DrawFillChars(0, 0, 79, 49, 2);
      DrawPagePluginEditor();
    });
  }
  static float Gain(int32_t Band) { return PagePluginEditorPlugin->GetParameter(7 + 2 * Band); }
  std::unique_ptr<TEngineTrack> SavedTrack;
  int32_t SavedPage = 0;
};

TEST_F(PagePluginEditorTest, AnExternalPluginsUnitIsPrintedOnce) {
  // The gain plug-in's display text carries its unit "dB" already.
  RegisterVST2PluginHost();
  auto* op = new TEngineModularPluginOperator(Globals::Track.get());
  ASSERT_TRUE(op->Plugin->Init(kavotest::TestVST2Plugin("Gain")));
  Globals::Track->ModularManager->Add(op);
  EnterPagePluginEditor(op->Plugin.get());
  Draw();
  EXPECT_EQ(op->Plugin->GetParameterDisplay(0), "0.50 dB");
  EXPECT_EQ(Text(59, 15, 7), "0.50 dB");
  EXPECT_EQ(Text(66, 15, 3).find("dB"), std::string::npos) << "the unit a second time";
}

// One plug-in comes in several standards (Debian's ZamVerb as CLAP and VST 3, with one name):
// the page's title and the operator's label on the routing graph name the standard of each
// external plug-in, also of one that did not open, whose standard the song keeps.
TEST_F(PagePluginEditorTest, AnExternalPluginsTitleAndLabelNameItsStandard) {
  RegisterVST2PluginHost();
  RegisterVST3PluginHost();
  RegisterCLAPPluginHost();
  const struct {
    std::string File, Name, Standard;
  } cases[] = {{kavotest::TestVST2Plugin("Gain"), "KavoGain", "VST2"},
               {kavotest::TestVST3Bundle("Kavo"), "Kavo Gain", "VST3"},
               {kavotest::TestCLAPPlugin("Kavo"), "Kavo Effect", "CLAP"}};
  for (const auto& plugin : cases) {
    SCOPED_TRACE(plugin.File);
    auto* op = new TEngineModularEffectOperator(Globals::Track.get());
    Globals::Track->ModularManager->Add(op);
    ASSERT_TRUE(op->Plugin->Init(plugin.File)) << op->Plugin->OpenFailure;
    op->RememberPluginIdentity();
    const std::string label = plugin.Name + " (" + plugin.Standard + ")";
    EnterPagePluginEditor(op->Plugin.get());
    Draw();
    EXPECT_EQ(Text(3, 13, int(8 + label.size()) + 1), "Plugin  " + label + std::string(1, '\0')) << "nothing after";
    EXPECT_EQ(op->PluginLabel(), label);
    op->Plugin->Clear();
    EXPECT_EQ(op->PluginLabel(), label) << "the identity the song keeps of a plug-in that is not open";
    PagePluginEditorLeave(false);
  }
  for (int32_t format : {ExternalFormatVST2, ExternalFormatVST3, ExternalFormatCLAP})
    RegisterExternalPluginHost(format, nullptr);
  // An internal effect is the program's own: no standard.
  auto* reverb = new TEngineModularInternalEffectOperator(Globals::Track.get());
  reverb->Plugin->InitInternal(QXPReverb::QXPCreateInstance);
  Globals::Track->ModularManager->Add(reverb);
  EXPECT_EQ(reverb->PluginLabel(), "Reverb");
}

// A plug-in without parameters (the pass-through test plug-in, which has no window either) gets a
// page that says so, where the page would otherwise be empty.
TEST_F(PagePluginEditorTest, APluginWithoutParametersIsSaidToHaveNone) {
  RegisterVST2PluginHost();
  auto* op = new TEngineModularPluginOperator(Globals::Track.get());
  ASSERT_TRUE(op->Plugin->Init(kavotest::TestVST2Plugin("Passthrough")));
  Globals::Track->ModularManager->Add(op);
  ASSERT_EQ(op->Plugin->ParameterCount, 0);
  ASSERT_FALSE(op->Plugin->HasExternalEditor());
  EnterPagePluginEditor(op->Plugin.get());
  Draw();
  EXPECT_EQ(Text(3, 16, 29), "This plugin has no parameters");
  EXPECT_EQ(Text(3, 18, 31), "and brings no window of its own");
  RegisterExternalPluginHost(ExternalFormatVST2, nullptr);
}

TEST_F(PagePluginEditorTest, TheParameterViewShowsTheOperatorsParameters) {
  TEnginePlugin* reverb = AddEffect(QXPReverb::QXPCreateInstance);
  EnterPagePluginEditor(reverb);
  EXPECT_EQ(Globals::CurrentPage, pnPluginEditor);
  Draw();
  EXPECT_EQ(Globals::ActivePage, "Plugin Editor");
  EXPECT_EQ(Text(3, 13, 14), "Plugin  Reverb");
  ASSERT_GT(reverb->ParameterCount, 1);
  for (int32_t p = 0; p < reverb->ParameterCount; ++p) {
    // At most 22 characters of the number and the name.
    const std::string name = ("0" + std::to_string(p) + " " + reverb->Parameters[size_t(p)].Name).substr(0, 22);
    EXPECT_EQ(Text(3, 15 + p, int(name.size())), name);
    EXPECT_TRUE(PagePluginEditorThumbBar[size_t(p)]->Visible);
    const std::string shown = reverb->GetParameterDisplay(p);
    EXPECT_EQ(Text(59, 15 + p, int(shown.size())), shown) << "the display text right of the bar";
  }
  EXPECT_FALSE(PagePluginEditorThumbBar[size_t(reverb->ParameterCount)]->Visible);
  ExpectCell(25, 15, {168, 2, 0}, "the bar's bracket");
  const std::string path = kavotest::TestOutputPath("PagePluginEditorParameters.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;

  // A bar moved by keys sets the slot's parameter from the bar's range.
  TCustomThumbbar& bar = *PagePluginEditorThumbBar[0];
  const int32_t before = bar.Value;
  Globals::Track->Modified = false;
  PluginKey(CPAL::ksRight);
  EXPECT_EQ(bar.Value, before + 1);
  int32_t lo = 0, hi = 0;
  PagePluginEditorParameterRange(0, lo, hi);
  EXPECT_NEAR(reverb->GetParameter(0), double(before + 1 - lo) / (hi - lo), 1e-3);
  EXPECT_TRUE(Globals::Track->Modified);

  // Escape goes back to the modular editor; the slot is let go.
  EXPECT_TRUE(PluginKey(CPAL::ksEscape));
  EXPECT_EQ(Globals::CurrentPage, pnModularEditor);
  EXPECT_EQ(PagePluginEditorPlugin, nullptr);
}

TEST_F(PagePluginEditorTest, ADeletedOperatorLeavesNoPluginBehind) {
  TEnginePlugin* reverb = AddEffect(QXPReverb::QXPCreateInstance);
  EnterPagePluginEditor(reverb);
  TEngineModularManager& graph = *Globals::Track->ModularManager;
  graph.RemoveClass(graph.FindPluginClass(reverb));
  Draw();
  EXPECT_EQ(PagePluginEditorPlugin, nullptr);
  EXPECT_EQ(Text(4, 16, 9), "No plugin");
  EnterPagePluginEditor(nullptr);
  EXPECT_EQ(Globals::FlashText, "This operator carries no plugin");
}

TEST_F(PagePluginEditorTest, TheEqualizerCurveIsEditedWithItsKeys) {
  EnterPagePluginEditor(AddEffect(QXPParamEQ::QXPCreateInstance));
  ASSERT_TRUE(PagePluginEditorIsParamEQ());
  EXPECT_TRUE(PagePluginEditorEQView) << "the equalizer opens on its curve";
  PluginKey('r');
  EXPECT_EQ(Globals::FlashText, "Equalizer reset");
  for (int32_t b = 0; b < 10; ++b)
    EXPECT_EQ(PagePluginEditorPlugin->GetParameterDisplay(6 + 2 * b), std::to_string(ParamEQHz[size_t(b)]));
  EXPECT_FLOAT_EQ(Gain(0), 0.5f);

  // Band keys: Right, End, Left, Home move the band; Up and Down step its gain by 1/48.
  PluginKey(CPAL::ksRight);
  PluginKey(CPAL::ksUp);
  PluginKey(CPAL::ksUp);
  EXPECT_EQ(PagePluginEditorEQBand, 1);
  EXPECT_NEAR(Gain(1), 0.5 + 2.0 / 48, 1e-6);
  EXPECT_FLOAT_EQ(Gain(0), 0.5f);
  PluginKey(CPAL::ksEnd);
  for (int32_t i = 0; i < 30; ++i) PluginKey(CPAL::ksUp);
  EXPECT_FLOAT_EQ(Gain(9), 1.0f) << "the gain stops at the top";
  PluginKey(CPAL::ksLeft);
  PluginKey(CPAL::ksDown);
  EXPECT_NEAR(Gain(8), 0.5 - 1.0 / 48, 1e-6);
  PluginKey(CPAL::ksHome);
  EXPECT_EQ(PagePluginEditorEQBand, 0);
  PluginKey(CPAL::ksPageUp);
  EXPECT_NEAR(PagePluginEditorPlugin->GetParameter(2), 0.5 + 1.0 / 48, 1e-6);

  // M cycles the three modes; A switches the equalizer on and off.
  std::vector<float> modes;
  for (int32_t i = 0; i < 4; ++i) {
    PluginKey('m');
    modes.push_back(PagePluginEditorPlugin->GetParameter(1));
  }
  EXPECT_EQ(modes, (std::vector<float>{1.0f, 0.0f, 0.5f, 1.0f})) << "after the reset's 0.5";
  const float active = PagePluginEditorPlugin->GetParameter(0);
  PluginKey('a');
  EXPECT_EQ(PagePluginEditorPlugin->GetParameter(0), active > 0.5f ? 0.0f : 1.0f);
  PluginKey('i');
  EXPECT_EQ(Globals::FlashText, "Equalizer reset to the ISO frequencies");
  EXPECT_EQ(PagePluginEditorPlugin->GetParameterDisplay(6), "31");
  EXPECT_FLOAT_EQ(Gain(1), 0.5f);

  // The left button draws the curve: the band nearest the pointer takes the row's gain.
  Draw();
  int32_t left = 0, top = 0, width = 0;
  PagePluginEditorEQRect(left, top, width);
  const int32_t x = PagePluginEditorEQBandX(3) * 8 + 4;
  PagePluginEditorHandleMouse(x, top * 8 + 2, 1);
  EXPECT_EQ(PagePluginEditorEQBand, 3);
  EXPECT_FLOAT_EQ(Gain(3), 1.0f);
  PagePluginEditorHandleMouse(PagePluginEditorEQBandX(4) * 8 + 4, (top + 16) * 8 + 2, 1);
  EXPECT_FLOAT_EQ(Gain(4), 0.0f);
  PagePluginEditorHandleMouse(PagePluginEditorEQBandX(6) * 8 + 1, (top + 4) * 8, 3);
  EXPECT_EQ(PagePluginEditorEQBand, 6) << "the right button only chooses the band";
  EXPECT_FLOAT_EQ(Gain(6), 0.5f);

  Draw();
  EXPECT_EQ(Text(left, top + 17 + 6, 10), "Left/right");
  ExpectCell(PagePluginEditorEQBandX(3), top, {254, 6, 0}, "band 3's marker on the top row");
  ExpectCell(PagePluginEditorEQBandX(6), top + 8, {254, 3, 0}, "the current band's marker in the middle");
  const std::string path = kavotest::TestOutputPath("PagePluginEditorEqualizer.png");
  EXPECT_TRUE(ScreenCapture::SavePNG(path, Picture)) << path;

  // Tab shows all 26 parameters with the hint.
  PluginKey(CPAL::ksTab);
  Draw();
  EXPECT_FALSE(PagePluginEditorEQView);
  EXPECT_TRUE(PagePluginEditorThumbBar[25]->Visible);
  EXPECT_FALSE(PagePluginEditorThumbBar[26]->Visible);
  EXPECT_EQ(Text(3, 14 + 35 - 2, 36), "Tab shows the curve of the equalizer");
  EXPECT_EQ(Text(3, 18, 9), "03 Octave");
}

TEST_F(PagePluginEditorTest, PagingStopsAtTheLastFullPage) {
  TEnginePlugin* reverb = AddEffect(QXPReverb::QXPCreateInstance);
  EnterPagePluginEditor(reverb);
  reverb->ParameterCount = 70;  // the page reads only the count and the names it has
  PluginKey(CPAL::ksPageDown);
  EXPECT_EQ(PagePluginEditorFirstParameter, 32);
  PluginKey(CPAL::ksPageDown);
  EXPECT_EQ(PagePluginEditorFirstParameter, 38);
  PluginKey(CPAL::ksPageUp);
  EXPECT_EQ(PagePluginEditorFirstParameter, 6);
  reverb->ParameterCount = int32_t(reverb->Parameters.size());
}

// ---- equalizer presets

// Writes .eqf files after the published Winamp layout: the 27-character signature, 4 more header
// bytes, then per preset a 257-byte zero-padded name and 11 value bytes.
constexpr const char* EQFWriter = R"(import sys, os
d = sys.argv[1]
def preset(name, values):
    n = name.encode('latin-1')
    return n + b'\0' * (257 - len(n)) + bytes(values)
def write(name, presets, sig=b'Winamp EQ library file v1.1', extra=b''):
    with open(os.path.join(d, name), 'wb') as f:
        f.write(sig + b'\x1a!--')
        for p in presets:
            f.write(preset(*p))
        f.write(extra)
write('rock.eqf', [('Rock', [0, 8, 16, 24, 32, 40, 48, 56, 63, 32, 16])])
write('club.EQF', [('a', [32] * 11), ('b', [0] * 11), ('c', [63] * 11)])
write('old.eqf', [('Old', [0] * 11)], sig=b'Winamp EQ library file v1.0')
write('cut.eqf', [('Cut', [10] * 11)], extra=b'x' * 100)
write('short.eqf', [], sig=b'Winamp EQ')
with open(os.path.join(d, 'notes.txt'), 'w') as f:
    f.write('not a preset')
os.mkdir(os.path.join(d, 'folder.eqf'))
os.mkfifo(os.path.join(d, 'pipe.eqf'))
)";

class EQPresetTest : public PagePluginEditorTest {
protected:
  void SetUp() override {
    PagePluginEditorTest::SetUp();
    SavedPath = Globals::ApplicationPath;
    Globals::ApplicationPath = Folder.Path().string() + "/";
    const std::filesystem::path presets = Folder.Path() / "EQPresets";
    std::filesystem::create_directories(presets);
    const std::filesystem::path script = Folder.Path() / "eqf-write.py";
    kavotest::WriteFileBytes(script, std::vector<uint8_t>(EQFWriter, EQFWriter + std::strlen(EQFWriter)));
    ASSERT_EQ(kavotest::RunCommand("python3 '" + script.string() + "' '" + presets.string() + "'"), 0)
        << "python3 writes the presets";
  }
  void TearDown() override {
    Globals::ApplicationPath = SavedPath;
    DialogSelectEQPreset::Presets.clear();
    PagePluginEditorTest::TearDown();
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& p : DialogSelectEQPreset::Presets) names.push_back(p.Name);
    return names;
  }
  kavotest::TempDir Folder;
  std::string SavedPath;
};

TEST_F(EQPresetTest, PresetFilesAreReadByFileNameAndSorted) {
  using namespace DialogSelectEQPreset;
  ReadEQPresets(EQPresetDirectory());
  EXPECT_EQ(Names(), (std::vector<std::string>{"club #1", "club #2", "club #3", "cut", "rock"}))
      << "wrong signatures, short headers, other extensions, folders and pipes are passed over; the partial record "
         "of cut.eqf is dropped";
  EXPECT_EQ(Presets[4].Values, (std::array<uint8_t, 11>{0, 8, 16, 24, 32, 40, 48, 56, 63, 32, 16}));

  Presets = {{"beta", {}}, {"Alpha", {}}, {"alpha", {}}, {"ALPHA", {}}};
  SortEQPresets();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "alpha", "ALPHA", "beta"})) << "equal names keep their order";
}

TEST_F(EQPresetTest, APresetSetsTheEqualizerWithTheValueMapping) {
  EnterPagePluginEditor(AddEffect(QXPParamEQ::QXPCreateInstance));
  PluginKey('i');  // ISO frequencies first, so that the preset visibly moves them
  PagePluginEditorSetParameter(0, 0.0f);
  ASSERT_EQ(PagePluginEditorPlugin->GetParameter(0), 0.0f);
  Dialog::InitDialog();
  PluginKey('p');
  ASSERT_EQ(Dialog::DialogCount, 1);
  TCustomControl* list = Dialog::Dialogs[0].ControlList->FocusedControl;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Items.size(), 5u);
  EXPECT_EQ(list->Height, 5) << "Rows = 5 + 2";
  list->ItemIndex = 4;  // rock
  ASSERT_TRUE(list->OnEnter);
  list->OnEnter(list);
  EXPECT_EQ(Dialog::DialogCount, 0);
  Dialog::DoneDialog();
  EXPECT_EQ(Globals::FlashText, "Preset: rock");

  const float expected[10] = {1.0f, 0.875f, 0.75f, 0.625f, 0.5f, 0.375f, 0.25f, 0.125f, 0.015625f, 0.5f};
  for (int32_t b = 0; b < 10; ++b) {
    EXPECT_FLOAT_EQ(Gain(b), expected[b]) << "band " << b;
    EXPECT_EQ(PagePluginEditorPlugin->GetParameterDisplay(6 + 2 * b), std::to_string(ParamEQHz[size_t(b)]));
  }
  EXPECT_FLOAT_EQ(PagePluginEditorPlugin->GetParameter(2), 0.75f) << "the pre-amp byte";
  EXPECT_EQ(PagePluginEditorPlugin->GetParameter(0), 1.0f) << "a preset switches the equalizer on";

  // A byte above 64 asks for a negative gain, which the setter keeps at 0.
  PagePluginEditorApplyEQPreset({200});
  EXPECT_EQ(Gain(0), 0.0f);
  EXPECT_EQ(Gain(1), 0.5f) << "bands without a byte stand at 0 dB";
}

TEST_F(EQPresetTest, AnEmptyFolderIsReported) {
  std::filesystem::remove_all(Folder.Path() / "EQPresets");
  Dialog::InitDialog();
  DialogSelectEQPreset::ShowDialogSelectEQPreset();
  EXPECT_EQ(Dialog::DialogCount, 0);
  Dialog::DoneDialog();
  EXPECT_EQ(Globals::FlashText, "No equalizer presets in the EQPresets folder");
}

}  // namespace

}  // namespace PagePluginEditorTestUnit
