// kavo-test-link: adplug
// The AdLib module importers' songs played by our FM driver beside libadplug's players of the same
// files: both sides' register writes are caught (ours at the chip's write hook, the peer's through
// a capturing OPL object), each voice's key-ons (its key bit going on in 0xB0..0xB8) are timed in
// seconds, and the peer's onsets must be met by ours on the same voice within one tick.

#include <gtest/gtest.h>

#include <adplug/amd.h>
#include <adplug/cff.h>
#include <adplug/dfm.h>
#include <adplug/dmo.h>
#include <adplug/dtm.h>
#include <adplug/fmc.h>
#include <adplug/fprovide.h>
#include <adplug/opl.h>
#include <adplug/sa2.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AdplugOnsets.h"
#include "EngineTrack.h"
#include "TestSupport.h"

using namespace kavotest;

namespace {

using TOnset = adplugonsets::TOnset<double>;
using TOnsetTracker = adplugonsets::TOnsetTracker<double>;
using TCaptureOpl = adplugonsets::TCaptureOpl<double>;

using TFactory = CPlayer* (*)(Copl*);

struct TPeerRun {
  std::vector<TOnset> Onsets;
  double LongestTick = 0;
  double End = 0;  // seconds played
};

TPeerRun PeerOnsets(TFactory factory, const std::string& file, double seconds) {
  TOnsetTracker tracker;
  TCaptureOpl opl(tracker);
  std::unique_ptr<CPlayer> player(factory(&opl));
  TPeerRun run;
  if (!player->load(file, CProvider_Filesystem())) return run;
  player->rewind(0);
  tracker.Onsets.clear();
  while (opl.Now < seconds) {
    if (!player->update()) break;
    const double tick = 1.0 / player->getrefresh();
    run.LongestTick = std::max(run.LongestTick, tick);
    opl.Now += tick;
  }
  run.End = opl.Now;
  run.Onsets = tracker.Onsets;
  return run;
}

TPeerRun OurOnsets(const std::string& file, double seconds) {
  TPeerRun run;
  TEngineTrack song;
  if (!song.LoadFromFile(file)) return run;
  TOnsetTracker tracker;
  double now = 0;
  song.OPL3->SetWriteHook([&](uint16_t reg, uint8_t value) { tracker.Write(now, reg, value); });
  song.PlayInit();
  song.CurrentOrder = song.NextOrder = 0;
  while (now < seconds) {
    song.VerarbeiteTick();
    // With classic tempo a tick lasts 2.5 / BPM seconds.
    const double tick = 2.5 / (song.BPM + song.BPMFraction / 65536.0);
    run.LongestTick = std::max(run.LongestTick, tick);
    now += tick;
  }
  run.End = now;
  run.Onsets = tracker.Onsets;
  return run;
}

struct TSong {
  const char* File;
  TFactory Peer;
  int32_t PeerVoiceOffset = 0;  // the peer's voice of our voice 0
  double TimeScale = 1.0;       // our seconds per peer second
};

const TSong Songs[] = {
    // libadplug plays SAT version 1 channel c on chip voice c + 1 (the nine voices are alike, so
    // the song sounds the same).
    {"TUBES.SAT", Csa2Loader::factory, 1},
    {"SCALES.SA2", Csa2Loader::factory},
    // DFM rows here last (byte 39 + 1) ticks at 337 BPM: 32 x 2.5 / 337 s, where libadplug plays
    // 31 ticks at 125 Hz; the onsets keep their order and spacing, 4.3 % sooner.
    {"ADAGIO.DFM", CdfmLoader::factory, 0, (32 * 2.5 / 337) / (31 / 125.0)},
    {"TU_BLESS.AMD", CamdLoader::factory},
    {"fdance03.dmo", CdmoLoader::factory},
    {"DTM-TRK1.DTM", CdtmLoader::factory},
    // CFF plays at 127.5 BPM (51 ticks a second) here, at 50 Hz in libadplug.
    {"SAILOR.CFF", CcffLoader::factory, 0, (2.5 / 127.5) / (1 / 50.0)},
};

constexpr double Seconds = 20.0;

TEST(LoadAdlibModulesVersusAdplug, NoteOnsetsMatchThePeerPlayers) {
  KAVO_REQUIRE_CORPUS();
  for (const TSong& s : Songs) {
    SCOPED_TRACE(s.File);
    const std::string file = (CorpusDir() / "adlib" / s.File).string();
    const TPeerRun peer = PeerOnsets(s.Peer, file, Seconds);
    const TPeerRun ours = OurOnsets(file, Seconds * s.TimeScale);
    ASSERT_GT(peer.Onsets.size(), 30u);
    const double tolerance = std::max(peer.LongestTick, ours.LongestTick) * 1.01;
    // Both sides up to where the peer's song ended (it stops at the end, ours plays on).
    const double end = peer.End - tolerance;
    // Each peer onset is met by the first unused one of ours on its voice within the tolerance.
    std::vector<bool> used(ours.Onsets.size(), false);
    size_t compared = 0, shown = 0;
    for (const TOnset& p : peer.Onsets) {
      if (p.When > end) continue;
      ++compared;
      bool found = false;
      for (size_t i = 0; i < ours.Onsets.size() && !found; ++i)
        if (!used[i] && ours.Onsets[i].Voice + s.PeerVoiceOffset == p.Voice &&
            std::abs(ours.Onsets[i].When / s.TimeScale - p.When) <= tolerance)
          used[i] = found = true;
      if (!found && shown++ < 5) ADD_FAILURE() << "peer onset at " << p.When << " s on voice " << p.Voice;
    }
    // And ours has no key-ons of its own beyond a few.
    size_t ourCount = 0;
    for (const TOnset& o : ours.Onsets) ourCount += o.When / s.TimeScale <= end ? 1 : 0;
    EXPECT_LE(ourCount, compared + compared / 50 + 1);
    EXPECT_GT(compared, 30u);
  }
}

}  // namespace
