// The one-pass path of a voice: resampled, amplified and mixed as each value is made, against the
// staged path (the resampler into the scratch buffers, then the amplifier and the mixing stage
// over them), which stays for filtered voices and peak scans. The two must agree to the bit: the
// mix, the voice's position and volumes, and the last output frame the click removal takes.

#include "Engine/Mixer/EngineTrackMixerOutputs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../../bench/KavoRenderSupport.h"
#include "Engine/EngineFunctions.h"
#include "Engine/Mixer/EngineResampling.h"
#include "Engine/Mixer/EngineTrackMixer.h"
#include "Engine/Mixer/EngineTrackMixerAmplifier.h"
#include "Engine/Mixer/EngineTrackMixerMixer.h"
#include "Engine/Mixer/EngineTrackMixerResamplerCubicSpline.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC16.h"
#include "Engine/Mixer/EngineTrackMixerResamplerFastSINC8.h"
#include "Engine/Mixer/EngineTrackMixerResamplerLinear.h"
#include "Engine/Mixer/EngineTrackMixerResamplerNearest.h"
#include "Engine/Mixer/EngineTrackMixerResamplerPolyphaseFIR.h"
#include "Engine/Mixer/EngineTrackMixerResamplerSINC.h"
#include "Engine/Playback/EngineTrack.h"
#include "KernelWidths.h"
#include "MixerStageTestSupport.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackMixerOutputsTestUnit {

namespace {

using mixertest::Frame;
using mixertest::TStageVoice;

bool SameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

bool SameBits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The gain a stretch is mixed with: no amplifier, constant volumes, or a ramp.
struct TGain {
  const char* Name;
  int Amplifier;  // 0 none, 1 constant, 2 ramping
  float VolumeLeft, VolumeRight, StepLeft, StepRight;
};
constexpr TGain Gains[] = {
    {"none", 0, 1.0f, 1.0f, 0.0f, 0.0f},
    {"constant", 1, 0.3f, 0.7f, 0.0f, 0.0f},
    {"constant, denormal left", 1, std::numeric_limits<float>::denorm_min(), 1.5f, 0.0f, 0.0f},
    {"ramp", 2, 0.2f, 0.9f, 0.0131f, -0.0037f},
    {"ramp, one side still", 2, 0.5f, 0.25f, 0.0f, 0.002f},
    {"ramp that does not move", 2, -0.0f, 0.6f, 0.0f, -0.0f},
    {"ramp, denormal step", 2, 0.4f, 0.4f, std::numeric_limits<float>::denorm_min(), 0.01f},
};

// One kind of resampler stage as a case: the stage and what the mixer sets on it before a call.
struct TKind {
  const char* Name;
  std::unique_ptr<TEngineTrackMixerResampler> Stage;
  // The 2D kernel blends its second level over its first level's output: it is rendered staged,
  // its one-pass call answers false (rendering nothing) for the steps it takes.
  bool Blends2D = false;
};

std::vector<TKind> Kinds() {
  std::vector<TKind> kinds;
  kinds.push_back({"nearest", std::make_unique<TEngineTrackMixerResamplerNearest>()});
  kinds.push_back({"linear", std::make_unique<TEngineTrackMixerResamplerLinear>()});
  kinds.push_back({"cubic", std::make_unique<TEngineTrackMixerResamplerCubicSpline>()});
  kinds.push_back({"polyphase", std::make_unique<TEngineTrackMixerResamplerPolyphaseFIR>()});
  auto sinc = std::make_unique<TEngineTrackMixerResamplerSINC>();
  sinc->Points = 16;
  kinds.push_back({"sinc of 16 points", std::move(sinc)});
  for (int32_t lut = 0; lut <= 2; ++lut) {
    auto sinc8 = std::make_unique<TEngineTrackMixerResamplerFastSINC8>();
    sinc8->LUTMode = lut;
    kinds.push_back({lut == 0 ? "sinc8 0D" : lut == 1 ? "sinc8 1D" : "sinc8 2D", std::move(sinc8), lut == 2});
  }
  auto sinc16 = std::make_unique<TEngineTrackMixerResamplerFastSINC16>();
  sinc16->LUTMode = 1;
  kinds.push_back({"sinc16 1D", std::move(sinc16)});
  return kinds;
}

// The levels the steps below read, for the table-driven kinds: 0 (steps up to 1), 5 (1.31
// frames), 16 (2.5 frames) and the 2D kernel's pairs 4/5 and 15/16.
const std::vector<int32_t> TestLevels = {0, 4, 5, 15, 16};

class EngineTrackMixerOutputs : public ::testing::Test {
public:
  static void SetUpTestSuite() {
    for (int32_t index : {0, 1}) EngineResampling::FastSINC().CalculateLevelsForTest(index, TestLevels);
  }
  static void TearDownTestSuite() {
    for (int32_t index : {0, 1}) EngineResampling::FastSINC().Remove(index);
  }
};

// Every kind, mono and stereo, every gain, over counts that end on and between the vector paths'
// blocks, forwards and backwards, slower and faster than the source: the one-pass call leaves the
// mix, the position, the volumes and the last output as the staged calls leave them. The one-pass
// call runs at every kernel width the processor has, each against the staged calls' plain loops.
TEST_F(EngineTrackMixerOutputs, OnePassMixesAsTheStagesDo) {
  const int64_t steps[] = {Frame, Frame * 7123 / 10000, -(Frame * 131 / 100), Frame * 5 / 2 + 12345};
  const uint32_t counts[] = {1, 2, 3, 4, 5, 8, 13, 37};  // the voices' scratch buffers hold 37
  int32_t onePassCalls = 0, widths = 0;
  kavotest::ForEachKernelWidth([&](EngineKernels::TKernelWidth width) {
  ++widths;
  for (TKind& kind : Kinds()) {
    for (int channels : {1, 2}) {
      const std::vector<float> data = mixertest::Noise(400 * static_cast<size_t>(channels), 7);
      TStageVoice staged(data, 37);
      TStageVoice onePass(data, 37);
      for (const TGain& gain : Gains) {
        for (int64_t step : steps) {
          for (uint32_t count : counts) {
            const std::string where = std::string(kind.Name) + ", " + std::to_string(channels) + " channels, " +
                                      gain.Name + ", step " + std::to_string(step) + ", " + std::to_string(count) +
                                      " frames";
            // The mix already holds other voices.
            const std::vector<float> mixBefore = mixertest::Noise(count, 11);
            for (TStageVoice* v : {&staged, &onePass}) {
              std::fill(v->Left.begin(), v->Left.end(), std::numeric_limits<float>::quiet_NaN());
              std::fill(v->Right.begin(), v->Right.end(), std::numeric_limits<float>::quiet_NaN());
              v->Voice.SamplePosition = (int64_t{200} << 32) + 0x9E3779B9;
              v->Voice.SampleStep = step;
              v->Voice.CurrentVolumeLeft = gain.VolumeLeft;
              v->Voice.CurrentVolumeRight = gain.VolumeRight;
              v->Voice.RampStepLeft = gain.StepLeft;
              v->Voice.RampStepRight = gain.StepRight;
            }
            TEngineTrackMixerAmplifierNoRamping constant;
            TEngineTrackMixerAmplifierRamping ramping;
            TEngineTrackMixerAmplifier* amplifier =
                gain.Amplifier == 1 ? static_cast<TEngineTrackMixerAmplifier*>(&constant)
                : gain.Amplifier == 2 ? static_cast<TEngineTrackMixerAmplifier*>(&ramping)
                                      : nullptr;
            TEngineTrackMixerResampler& stage = *kind.Stage;

            // Staged, in the plain loops: the resampler into the scratch buffers, then the
            // amplifier into the mix (or the mixing stage alone).
            EngineKernels::LimitWidth(EngineKernels::TKernelWidth::Plain);
            std::vector<float> stagedLeft = mixBefore, stagedRight = mixertest::Noise(count, 13);
            staged.Attach(stage);
            if (channels == 1)
              stage.ResampleMono(count);
            else
              stage.ResampleStereo(count);
            if (amplifier != nullptr) {
              staged.Attach(*amplifier);
              amplifier->ProcessInto(count, stagedLeft.data(), stagedRight.data());
            } else {
              TEngineTrackMixerMixer mixer;
              staged.Attach(mixer);
              mixer.Process(count, stagedLeft.data(), stagedRight.data());
            }
            EngineKernels::LimitWidth(width);

            std::vector<float> left = mixBefore, right = mixertest::Noise(count, 13);
            TEngineVoiceMix mix;
            mix.Left = left.data();
            mix.Right = right.data();
            onePass.Attach(stage);
            if (amplifier != nullptr) {
              onePass.Attach(*amplifier);
              amplifier->PrepareMix(mix);
            }
            const bool mixed = channels == 1 ? stage.ResampleMonoInto(count, mix) : stage.ResampleStereoInto(count, mix);
            const bool takes2D = kind.Blends2D && (step > Frame || step < -Frame);
            ASSERT_EQ(mixed, !takes2D) << where;
            if (!mixed) {
              // Nothing rendered, the voice where it was.
              EXPECT_TRUE(SameBits(left, mixBefore)) << where;
              EXPECT_EQ(onePass.Voice.SamplePosition, (int64_t{200} << 32) + 0x9E3779B9) << where;
              continue;
            }
            ++onePassCalls;
            if (amplifier != nullptr) amplifier->TakeMix(mix);
            EXPECT_TRUE(SameBits(left, stagedLeft)) << where;
            EXPECT_TRUE(SameBits(right, stagedRight)) << where;
            EXPECT_EQ(onePass.Voice.SamplePosition, staged.Voice.SamplePosition) << where;
            EXPECT_TRUE(SameBits(onePass.Voice.CurrentVolumeLeft, staged.Voice.CurrentVolumeLeft)) << where;
            EXPECT_TRUE(SameBits(onePass.Voice.CurrentVolumeRight, staged.Voice.CurrentVolumeRight)) << where;
            // The staged amplifier leaves the last frame amplified in the scratch buffers (the
            // mixing stage alone leaves it as resampled): the voice's last output.
            EXPECT_TRUE(SameBits(mix.LastLeft, staged.Left[count - 1])) << where;
            EXPECT_TRUE(SameBits(mix.LastRight, staged.Right[count - 1])) << where;
          }
        }
      }
    }
  }
  });
  // Every case but the 2D kernel's went the one-pass way: 8 kinds at 4 steps, the 2D kind at the
  // 2 steps up to one frame, each mono and stereo, at every gain and count and width.
  EXPECT_EQ(onePassCalls, (8 * 4 + 2) * 2 * int32_t(std::size(Gains)) * int32_t(std::size(counts)) * widths);
}

// Seconds of a song file rendered with the kind at LUT mode Lut, with the one-pass path or without,
// as the float mix of each side; empty when the song does not load. The engine's random numbers
// (an instrument's random volume and panning) start from the same state for every render.
std::vector<float> Render(const std::filesystem::path& file, const char* kindName, uint32_t lut, double seconds,
                          bool onePass) {
  const auto kind = kavorender::FindInterpolation(kindName);
  TEngineTrack song;
  if (!kind || !song.LoadFromFile(file.string())) return {};
  EngineFunctions::Rand16Wert.store(123);
  auto mixer = kavorender::MakeOfflineMixer(song, 44100, kind->Kind, 4096);
  mixer->ResamplingLUT = lut;
  mixer->OnePassVoices = onePass;
  const int32_t blocks = static_cast<int32_t>(seconds * 44100 / 4096);
  std::vector<float> out;
  out.reserve(static_cast<size_t>(blocks) * 2 * 4096);  // grown block by block, it was a third of the suite under ASan
  for (int32_t b = 0; b < blocks && !mixer->SongEndReached; ++b) {
    mixer->ReadBuffer(4096, nullptr);
    for (size_t side = 0; side < 2; ++side) out.insert(out.end(), mixer->Buffers[side], mixer->Buffers[side] + 4096);
  }
  return out;
}

// The first seconds of every song of the corpus, every kind the render comparisons use: the
// one-pass path renders the same float mix as the staged path, buffer for buffer (ramps, loops,
// ending voices and their click removal, filtered voices held back beside one-pass voices,
// new-note-action voices). A suite of its own: the kind tests above build only a few levels of
// the windowed-sinc tables.
TEST(EngineTrackMixerOutputsCorpus, SongsRenderAsThroughTheStages) {
  KAVO_REQUIRE_CORPUS();
  struct TCase {
    const char* Kind;
    uint32_t Lut;
  };
  const TCase cases[] = {{"nearest", 0}, {"linear", 0}, {"cubic", 0}, {"polyphase", 0}, {"sinc8", 0}, {"sinc8", 1}};
  int32_t compared = 0;
  for (const auto& file : kavotest::CorpusFiles("tracker-songs")) {
    for (const TCase& c : cases) {
      const std::vector<float> onePass = Render(file, c.Kind, c.Lut, 12.0, true);
      const std::vector<float> staged = Render(file, c.Kind, c.Lut, 12.0, false);
      ASSERT_EQ(onePass.size(), staged.size()) << file.filename();
      EXPECT_TRUE(SameBits(onePass, staged)) << file.filename() << " " << c.Kind << " LUT " << c.Lut;
      if (!onePass.empty()) ++compared;
    }
  }
  EXPECT_GE(compared, 20 * int32_t(std::size(cases)));
}

}  // namespace

}  // namespace engineTrackMixerOutputsTestUnit
