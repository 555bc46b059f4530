#pragma once
// A native song of one channel that plays a looped sine sample (about 418 Hz at 44100 Hz, half of
// full scale), routed through a plug-in as the routing page inserts one, and the 16-bit values of
// a WAV take of it: what the render tool's and the program's export tests compare.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/Graph/EngineModularManager.h"
#include "Engine/Playback/EnginePattern.h"
#include "Engine/Plugins/EnginePlugin.h"
#include "Engine/Samples/EngineSample.h"
#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoSaveFile.h"
#include "TestCLAPPlugins.h"
#include "TestSupport.h"
#include "TestVST2Plugins.h"
#include "TestVST3Plugins.h"

namespace kavotest {

struct TSineSong {
  std::string Effect;      // a plug-in file the master output goes through; none when empty
  bool KeepDry = false;    // the master output also goes to the final output straight
  int32_t NoteRow = 0;     // the row the note starts on
};

// Writes the song. With an effect, the master output goes through it to the final output, and with
// KeepDry also straight there: the dry sound and the effect's output summed.
inline void WriteSineSong(const std::filesystem::path& File, const TSineSong& Song) {
  TEngineTrack song;
  song.New(ettQXT);
  song.InstrumentMode = false;  // the cell's number names the sample
  song.SetTrackChannels(1);
  auto& sample = song.Samples[1];
  sample = std::make_unique<TEngineSample>(1);
  sample->Name = "sine";
  sample->Channels = 1;
  sample->Bits = 16;
  sample->Length = 1000;
  sample->Vergroessern(2000);
  for (uint32_t i = 0; i < 1000; ++i) {
    const auto v = static_cast<int16_t>(16384.0 * std::sin(2.0 * M_PI * i / 20.0));
    sample->Data()[i * 2] = static_cast<uint8_t>(v & 0xFF);
    sample->Data()[i * 2 + 1] = static_cast<uint8_t>((v >> 8) & 0xFF);
  }
  sample->Loop = true;
  sample->LoopStart = 0;
  sample->LoopEnd = 1000;
  sample->Berichtigen(true);
  TEnginePatternNote cell = EmptyPatternNote;
  cell.Note = 61;
  cell.Instrument = 1;
  song.Patterns[0]->SetzeNote(Song.NoteRow, 0, cell);
  song.PatternOrder.SetzePatternOrderWert(0, 0);
  if (!Song.Effect.empty()) {
    TEngineModularManager& graph = *song.ModularManager;
    auto* effect = new TEngineModularEffectOperator(&song);
    graph.Add(effect);
    {
      // The Zam VST 3 plug-ins keep a reference to the host context they were handed and never
      // give it back, so the context outlives the host; the leak checker is told not to count what
      // this one open of a third-party plug-in leaves behind.
      kavotest::LeakCheckPause pause;
      ASSERT_TRUE(effect->Plugin->Init(Song.Effect)) << Song.Effect << ": " << effect->Plugin->OpenFailure;
    }
    if (!Song.KeepDry) graph.RemoveConnection(graph.Master);
    ASSERT_TRUE(graph.Master->AddConnection(effect));
    ASSERT_TRUE(effect->AddConnection(graph.FinalOut));
    ASSERT_EQ(graph.FinalOut->Inputs.Count(), Song.KeepDry ? 2 : 1);
  }
  ASSERT_TRUE(SaveFileReplacing(File.string(), [&](TKavoStream& s) { return song.SpeichereOldQXT(s); }));
}

// The interleaved 16-bit values of a take, after its 44-byte header.
inline std::vector<int16_t> TakeValues(const std::vector<uint8_t>& Wav) {
  std::vector<int16_t> values;
  for (size_t at = 44; at + 1 < Wav.size(); at += 2)
    values.push_back(static_cast<int16_t>(Wav[at] | (Wav[at + 1] << 8)));
  return values;
}

// The first frame of an interleaved stereo take where either side reaches Level; -1 for none.
inline int64_t OnsetFrame(const std::vector<int16_t>& Take, int32_t Level) {
  for (size_t i = 0; i < Take.size(); ++i)
    if (std::abs(int32_t{Take[i]}) >= Level) return static_cast<int64_t>(i / 2);
  return -1;
}

// How far Take is from Gain x Reference over their common length, in dB against the reference's
// energy (times Gain squared).
inline double ResidualDB(const std::vector<int16_t>& Take, const std::vector<int16_t>& Reference, double Gain) {
  const size_t n = std::min(Take.size(), Reference.size());
  double energy = 0, residual = 0;
  for (size_t i = 0; i < n; ++i) {
    const double want = Gain * Reference[i];
    energy += want * want;
    residual += (Take[i] - want) * (Take[i] - want);
  }
  return 10 * std::log10(residual / (energy + 1e-20) + 1e-30);
}

// Each standard's own test plug-in that passes sound unchanged with its default settings (the
// VST 3 and CLAP ones at their default gain, as late as the latency they report), and the VST2 one
// that passes it on 480 frames late and reports that latency once it has processed a block, as a
// look-ahead limiter does.
inline std::vector<std::string> PassThroughTestPlugins() {
  return {TestVST2Plugin("Passthrough"), TestVST3Bundle("Kavo"), TestCLAPPlugin("Kavo"), TestVST2Plugin("Delay")};
}

// The row of the note in the tests of a plug-in path: 4 rows of 6 ticks of 882 frames, so the
// note starts at frame 21168.
inline constexpr int32_t LateNoteRow = 4;

// The onset of the dry take of a song with its note on LateNoteRow: the sine starts at nought and
// reaches the level a few frames into the note.
inline int64_t ExpectLateOnset(const std::vector<int16_t>& Dry) {
  const int64_t onset = OnsetFrame(Dry, 64);
  EXPECT_GE(onset, LateNoteRow * 6 * 882);
  EXPECT_LT(onset, LateNoteRow * 6 * 882 + 10);
  return onset;
}

// A take of the dry path and a pass-through plug-in's path summed: twice the dry take (a residual
// of -60 dB at most) that starts where the dry take starts. Answers the residual.
inline double ExpectTwiceTheDry(const std::vector<int16_t>& Take, const std::vector<int16_t>& Dry, int64_t DryOnset) {
  EXPECT_EQ(OnsetFrame(Take, 2 * 64), DryOnset);
  const double residual = ResidualDB(Take, Dry, 2.0);
  EXPECT_LE(residual, -60.0);
  return residual;
}

// The row of the note in the tests of a take's end: the last row of the song's one pattern, so the
// sine sounds in the song's last 6 x 882 frames only and marks its end.
inline constexpr int32_t LastNoteRow = 63;
// The frames of the song: 64 rows of 6 ticks of 882 frames.
inline constexpr size_t SineSongFrames = 64 * 6 * 882;

// A take of a plug-in path against the dry take of the same song (Gain times it) at its end: as
// long, its last 2048 frames (more than the delay of a plug-in path), Gain times the
// dry take's, which sound to the last frame. Answers the residual of the end in dB. (Measured over
// the end only: over the whole take, whose note sounds in its last frames only, the program's
// dither noise in the silence before it would count against the note's energy.)
inline double ExpectTheDryEnd(const std::vector<int16_t>& Take, const std::vector<int16_t>& Dry, double Gain) {
  constexpr size_t endFrames = 2048;
  EXPECT_EQ(Take.size(), Dry.size());
  if (Take.size() != Dry.size() || Dry.size() < 2 * endFrames) return 0.0;
  int32_t last = 0;  // the dry take's peak over its last 32 frames
  for (size_t i = Dry.size() - 64; i < Dry.size(); ++i) last = std::max(last, std::abs(int32_t{Dry[i]}));
  EXPECT_GE(last, 1000);
  const std::vector<int16_t> takeEnd(Take.end() - 2 * endFrames, Take.end());
  const std::vector<int16_t> dryEnd(Dry.end() - 2 * endFrames, Dry.end());
  const double residual = ResidualDB(takeEnd, dryEnd, Gain);
  EXPECT_LE(residual, -60.0);
  return residual;
}

}  // namespace kavotest
