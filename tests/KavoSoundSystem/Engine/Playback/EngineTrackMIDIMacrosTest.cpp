// The song's MIDI macro interpreter: macro texts parsed into bytes, and the internal messages
// F0 F0 command value that set the voice's filter.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Engine/Playback/EngineEffects.h"
#include "Engine/Samples/EngineInstrument.h"
#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EngineTrack.h"
#include "OneVoiceSong.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackMIDIMacrosTestUnit {

namespace {

struct TMacroSong : TOneVoiceSong {
  TMacroSong() {
    Song.ResetMIDIConfig();
    Song.FirstTick = true;
    Song.TickCounter = 0;
    Song.Speed = 6;
    Voice->Volume = 256;
  }
  void Run(const std::string& text, uint8_t param, bool smooth = false) {
    TMIDIString macro;
    SetMIDIString(macro, text);
    Song.VerarbeiteMIDIMacro(*Voice, macro, param, smooth);
  }
};

}  // namespace

TEST(EngineTrackMIDIMacros, MacroTextsSetTheFilter) {
  struct Row {
    const char* Text;
    uint8_t Param;
    int32_t Note, Volume, Panning;
    float Cutoff, Resonance;
    int32_t Type;
    bool Refreshed;
  };
  const Row rows[] = {
      {"F0F000z", 0x40, 0, 256, 128, 64, 0, 0, true},
      {"F0F000z", 0xC0, 0, 256, 128, 64, 0, 0, true},     // the parameter's low seven bits
      {"F0F00178", 0, 0, 256, 128, 127, 120, 0, true},   // the default macro of parameter $8F
      {"F0F0005", 0, 0, 256, 128, 5, 0, 0, true},        // a lone last digit is a byte of its own
      {"F0F00040", 0, 0, 256, 128, 64, 0, 0, true},      // one group with the appended F7
      {"F0F00010F0F00120", 0, 0, 256, 128, 16, 32, 0, true},
      {"F0 F0 00 2A", 0, 0, 256, 128, 42, 0, 0, true},   // blanks are skipped
      {"9c n v", 0, 60, 256, 128, 127, 0, 0, false},      // a plain MIDI message does nothing here
      {"f0f000z", 0x40, 0, 256, 128, 127, 0, 0, false},   // lower-case letters are not digits
      {"F0F000n", 0, 60, 256, 128, 60, 0, 0, true},
      {"F0F000v", 0, 0, 100, 128, 50, 0, 0, true},        // volume 0..256 as MIDI's 0..128
      {"F0F000v", 0, 0, 256, 128, 127, 0, 0, true},       // 128 leaves the cut-off
      {"F0F000u", 0, 0, 256, 128, 127, 0, 0, true},       // ... "u" stops at 127
      {"F0F000x", 0, 0, 256, 200, 100, 0, 0, true},       // panning 0..256 as 0..128
      {"F0F00210", 0, 0, 256, 128, 127, 0, 1, true},      // filter mode high-pass
      {"F0F00220", 0, 0, 256, 128, 127, 0, 0, false},     // mode 32 and above: nothing
      {"F0F0037F", 0, 0, 256, 128, 127, 0, 0, false},     // commands 3..$7F: nothing
      {"F0F000cF", 0, 0, 256, 128, 127, 0, 0, true},      // "c" without instrument is 15: $FF
  };
  for (const Row& row : rows) {
    TMacroSong s;
    s.Voice->Note = static_cast<uint8_t>(row.Note);
    s.Voice->Volume = row.Volume;
    s.Voice->Panning = row.Panning;
    s.Run(row.Text, row.Param);
    EXPECT_EQ(s.Voice->TargetCutoff, row.Cutoff) << row.Text;
    EXPECT_EQ(s.Voice->TargetResonance, row.Resonance) << row.Text;
    EXPECT_EQ(s.Voice->FilterType, row.Type) << row.Text;
    EXPECT_EQ(s.Voice->FilterActive, row.Refreshed) << row.Text;
  }
}

TEST(EngineTrackMIDIMacros, SmoothMacroStepsOverTheRow) {
  TMacroSong s;
  s.Voice->TargetCutoff = 0;
  std::vector<float> seen;
  for (int32_t t = 0; t < 6; ++t) {
    s.Song.TickCounter = t;
    s.Song.FirstTick = t == 0;
    s.Run("F0F000z", 60, true);
    seen.push_back(s.Voice->TargetCutoff);
  }
  EXPECT_EQ(seen, (std::vector<float>{10, 20, 30, 40, 50, 60}));
}

TEST(EngineTrackMIDIMacros, CutoffJumpOnASilentVoiceWaits) {
  TMacroSong s;
  s.Run("F0F000z", 100);
  ASSERT_TRUE(s.Voice->FilterActive);
  const float a1 = s.Voice->FilterA1;
  s.Voice->Volume = 0;
  s.Voice->CurrentVolumeLeft = s.Voice->CurrentVolumeRight = 0.5f;
  s.Run("F0F000z", 20);  // moved by 80: the coefficients stay
  EXPECT_EQ(s.Voice->TargetCutoff, 20.0f);
  EXPECT_EQ(s.Voice->FilterA1, a1);
  s.Run("F0F000z", 30);  // moved by 10: recomputed
  EXPECT_NE(s.Voice->FilterA1, a1);
}

// The pattern commands reach the interpreter: the plain macro on the row's first tick only, the
// parametered one through the voice's active macro, the fixed ones from $80 on.
TEST(EngineTrackMIDIMacros, RowCommandsRunTheMacros) {
  TMacroSong s;
  SetMIDIString(s.Song.MIDIConfig.SFx[3], "F0F001z");
  s.Voice->ActiveMIDIMacro = 3;
  TEngineTrack::TEngineRowContext row;
  row.Effect = eeMIDIMacro;
  row.ParameterLow = row.ParameterWord = 0x22;
  s.Song.FirstTick = false;
  s.Song.EffectCommands(*s.Voice, row);
  EXPECT_EQ(s.Voice->TargetResonance, 0.0f);
  s.Song.FirstTick = true;
  s.Song.EffectCommands(*s.Voice, row);
  EXPECT_EQ(s.Voice->TargetResonance, 0x22);
  row.ParameterLow = row.ParameterWord = 0x81;  // Zxx[1]: F0F00108
  s.Song.EffectCommands(*s.Voice, row);
  EXPECT_EQ(s.Voice->TargetResonance, 8.0f);
  row.Effect = eeMIDIMacroSmooth;
  row.ParameterLow = row.ParameterWord = 0x8F;  // resonance 120, smoothing the target over 6 ticks
  s.Song.EffectCommands(*s.Voice, row);
  EXPECT_EQ(s.Voice->TargetResonance, 27.0f);  // 8 + (120 - 8) / 6, rounded
}

// Commands $80..$FF set plug-in parameters: of the instrument's plug-in when the graph holds it,
// else of every plug-in the voice's channel operator feeds. Behind a delay they wait in the queue.
TEST(EngineTrackMIDIMacros, PluginParameters) {
  TMacroSong s;
  TEngineModularManager& graph = *s.Song.ModularManager;
  auto* source = new TEngineModularChannelOperator(nullptr);
  source->Channel = s.Voice;
  graph.Add(source);
  auto* fed = new TEngineModularEffectOperator(nullptr);
  auto* other = new TEngineModularEffectOperator(nullptr);
  graph.Add(fed);
  graph.Add(other);
  ASSERT_TRUE(source->AddConnection(fed));
  fed->DelayCompensation = other->DelayCompensation = 100;

  auto pop = [&] {
    TEngineModularPluginOperator* op = nullptr;
    int32_t index = -1;
    float value = -1;
    const bool any = s.Song.PopPluginParameterChangeEvent(op, index, value);
    return std::make_tuple(any, op, index, value);
  };
  s.Run("F0F0827F", 0);
  EXPECT_EQ(pop(), std::make_tuple(true, static_cast<TEngineModularPluginOperator*>(fed), 2, 1.0f));
  s.Run("F0F080z", 0xC0);  // 0xC0 and 127 = 64
  EXPECT_EQ(pop(), std::make_tuple(true, static_cast<TEngineModularPluginOperator*>(fed), 0, 64 / 127.0f));
  EXPECT_FALSE(std::get<0>(pop()));

  TEngineInstrument instrument(1);
  instrument.Plugin = other->PluginNumber;
  s.Voice->RequestedInstrument = &instrument;
  s.Run("F0F0817F", 0);
  EXPECT_EQ(pop(), std::make_tuple(true, static_cast<TEngineModularPluginOperator*>(other), 1, 1.0f));
  EXPECT_FALSE(std::get<0>(pop()));
}

}  // namespace engineTrackMIDIMacrosTestUnit
