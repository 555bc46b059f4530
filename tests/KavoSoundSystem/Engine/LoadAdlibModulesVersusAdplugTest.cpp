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

#include <algorithm>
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

// Each of the peer's onsets is met by one of ours on its voice within one tick, and ours has few
// key-ons of its own; both sides until the peer's song ended (it stops there, ours plays on).
void ExpectSameOnsets(const std::string& file, const TSong& s) {
  const TPeerRun peer = PeerOnsets(s.Peer, file, Seconds);
  const TPeerRun ours = OurOnsets(file, Seconds * s.TimeScale);
  const double tolerance = std::max(peer.LongestTick, ours.LongestTick) * 1.01;
  const double end = peer.End - tolerance;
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
  size_t ourCount = 0;
  for (const TOnset& o : ours.Onsets) ourCount += o.When / s.TimeScale <= end ? 1 : 0;
  EXPECT_LE(ourCount, compared + compared / 50 + 1);
  EXPECT_GT(compared, 20u);
}

TEST(LoadAdlibModulesVersusAdplug, NoteOnsetsMatchThePeerPlayers) {
  KAVO_REQUIRE_CORPUS();
  for (const TSong& s : Songs) {
    SCOPED_TRACE(s.File);
    ExpectSameOnsets((CorpusDir() / "adlib" / s.File).string(), s);
  }
}

// A two-channel FMC song built here (the corpus has none): notes on both channels, a speed change
// and a note off, one pattern played once.
TEST(LoadAdlibModulesVersusAdplug, FMCNoteOnsetsMatchThePeerPlayer) {
  std::vector<uint8_t> b(1820 + 2 * 192, 0);
  std::copy_n("FMC!", 4, b.begin());
  b[25] = 2;
  std::fill(b.begin() + 26, b.begin() + 26 + 256, 255);
  b[26] = 0;
  for (size_t i = 0; i < 32; ++i) {
    uint8_t* in = &b[284 + 48 * i];
    in[2] = in[14] = 15, in[3] = in[15] = 2, in[6] = in[18] = 63, in[8] = in[20] = 1;
  }
  const auto cell = [&](size_t channel, size_t row, uint8_t b0, uint8_t b1, uint8_t b2) {
    uint8_t* at = &b[1820 + (channel * 64 + row) * 3];
    at[0] = b0, at[1] = b1, at[2] = b2;
  };
  cell(0, 0, 40, 0x0F, 3);  // speed 3
  for (size_t row = 2; row < 64; row += 4) cell(0, row, uint8_t(30 + row / 4), 0x10, 0);
  for (size_t row = 1; row < 64; row += 6) cell(1, row, 50, 0x20, 0);
  cell(1, 20, 0x7F, 0, 0);
  TempDir dir;
  WriteFileBytes(dir / "built.fmc", b);
  ExpectSameOnsets((dir / "built.fmc").string(), {"built.fmc", CfmcLoader::factory});
}

}  // namespace
