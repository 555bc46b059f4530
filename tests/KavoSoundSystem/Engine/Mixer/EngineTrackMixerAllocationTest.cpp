// Steady-state rendering of the song mixer takes nothing from the heap: after a warm-up (voice
// lists, job lists and snapshot blocks reach their size) real songs render for seconds through
// the routing graph with no allocation, through the plain path, with display snapshots handed
// out and back, with a voice limit low enough that the voice list is sorted every tick, and for
// songs that send MIDI.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "../../../../bench/KavoCountingNew.h"
#include "../../../../bench/KavoRenderSupport.h"
#include "Engine/Devices/EngineTrackInfo.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackMixerAllocationTestUnit {

namespace {

using kavocount::Allocations;
using kavotest::CorpusDir;

constexpr int32_t Rate = 44100;
constexpr int32_t BufferFrames = 1024;
constexpr int64_t WarmUpFrames = 2 * Rate;
constexpr int64_t SteadyFrames = 4 * Rate;

struct TCase {
  const char* Song;        // path below the corpus folder
  const char* Interpolation;
  bool Snapshots;          // a buffer record is passed, so display snapshots are built and handed out
  int32_t VoiceLimit;      // the mixer's voice limit; 256 is its default
};

// Allocations made while rendering SteadyFrames after WarmUpFrames; -1 when the song ended first.
int64_t SteadyStateAllocations(const TCase& c) {
  auto song = std::make_unique<TEngineTrack>();
  if (!song->LoadFromFile((CorpusDir() / c.Song).string())) {
    ADD_FAILURE() << c.Song << " does not load";
    return -1;
  }
  const std::optional<kavorender::TInterpolation> kind = kavorender::FindInterpolation(c.Interpolation);
  if (!kind) {
    ADD_FAILURE() << c.Interpolation << " is no interpolation";
    return -1;
  }
  auto mixer = kavorender::MakeOfflineMixer(*song, Rate, kind->Kind, BufferFrames, kind->Points);
  mixer->MaxChannelsToMix = c.VoiceLimit;
  mixer->CollectChannelInfos = c.Snapshots;
  TEngineTrackInfo info;
  int64_t frames = 0;
  int64_t before = -1;
  while (frames < WarmUpFrames + SteadyFrames) {
    if (frames >= WarmUpFrames && before < 0) before = Allocations.load();
    int32_t count = BufferFrames;
    mixer->ReadSamplesEx(count, c.Snapshots ? &info : nullptr);
    if (mixer->SongEndReached) return -1;
    frames += count;
  }
  return Allocations.load() - before;
}

TEST(EngineTrackMixerAllocation, SteadyStateRenderingAllocatesNothing) {
  KAVO_REQUIRE_CORPUS();
  const TCase cases[] = {
      {"tracker-songs/ZALZA - Tekilla groove.xm", "cubic", false, 256},
      {"tracker-songs/ZALZA - Tekilla groove.xm", "linear", true, 256},
      {"tracker-songs/4th_Symmetriad.it", "cubic", true, 256},
      {"tracker-songs/4th_Symmetriad.it", "linear", false, 3},
      {"tracker-songs/inside_out.s3m", "sinc16", false, 256},
      {"tracker-songs/fall1.mtm", "cubic", true, 2},
      // Songs that send MIDI: event nodes, macro bytes and the events passed along the graph.
      {"adlib/GRABBAG.MID", "cubic", true, 256},
      {"adlib/Flying.mdi", "linear", false, 256},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(SteadyStateAllocations(c), 0)
        << c.Song << ", " << c.Interpolation << (c.Snapshots ? ", snapshots" : "") << ", voice limit " << c.VoiceLimit;
  }
}

// The counting above sees what the mixer takes: a song set up after the count started shows up.
TEST(EngineTrackMixerAllocation, CountingSeesAllocations) {
  const int64_t before = Allocations.load();
  auto song = std::make_unique<TEngineTrack>();
  EXPECT_GT(Allocations.load(), before);
}

}  // namespace

}  // namespace engineTrackMixerAllocationTestUnit
