// kavo-test-link: adplug
// The corpus S3M with AdLib instruments played by our FM driver beside libadplug's S3M player:
// both players' register writes are caught per tick (ours at the chip's write hook, the peer's
// through a capturing OPL object), and the note onsets (a voice's key bit going on in 0xB0..0xB8)
// must come on the same ticks, on the same voices and in the same blocks.

#include <gtest/gtest.h>

#include <adplug/fprovide.h>
#include <adplug/opl.h>
#include <adplug/s3m.h>

#include <memory>
#include <string>
#include <vector>

#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackOPL3VersusAdplugTestUnit {

using namespace kavotest;

namespace {

struct TOnset {
  int32_t Tick, Voice, Block;
  bool operator==(const TOnset&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TOnset& o) {
  return out << "(tick " << o.Tick << ", voice " << o.Voice << ", block " << o.Block << ")";
}

// Follows the key bits of the nine voices of bank 0 and notes every key-on.
class TOnsetTracker {
public:
  void Write(int32_t tick, int32_t reg, int32_t value) {
    if (reg < 0xB0 || reg > 0xB8) return;
    const size_t voice = static_cast<size_t>(reg - 0xB0);
    if ((value & 0x20) != 0 && (Keys[voice] & 0x20) == 0)
      Onsets.push_back({tick, static_cast<int32_t>(voice), (value >> 2) & 7});
    Keys[voice] = value;
  }
  std::vector<TOnset> Onsets;

private:
  std::array<int32_t, 9> Keys{};
};

class TCaptureOpl : public Copl {
public:
  explicit TCaptureOpl(TOnsetTracker& tracker) : Tracker(tracker) { currType = TYPE_OPL2; }
  void write(int reg, int val) override {
    if (currChip == 0) Tracker.Write(Tick, reg, val);
  }
  void init() override {}
  int32_t Tick = 0;

private:
  TOnsetTracker& Tracker;
};

constexpr int32_t Ticks = 6 * 64 * 4;  // four patterns at speed 6

TEST(EngineTrackOPL3VersusAdplug, S3MNoteOnsetsMatchTheS3MPlayer) {
  KAVO_REQUIRE_CORPUS();
  const std::filesystem::path file = CorpusDir() / "adlib" / "adlibsp.s3m";
  const std::vector<uint8_t> bytes = ReadFileBytes(file);
  ASSERT_FALSE(bytes.empty());

  TOnsetTracker peer;
  TCaptureOpl opl(peer);
  std::unique_ptr<CPlayer> player(Cs3mPlayer::factory(&opl));
  ASSERT_TRUE(player->load(file.string(), CProvider_Filesystem()));
  for (opl.Tick = 0; opl.Tick < Ticks; ++opl.Tick) player->update();

  TEngineTrack song;
  TKavoStream stream;
  stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.Seek(0);
  ASSERT_TRUE(song.LadeS3M(stream));
  TOnsetTracker ours;
  int32_t tick = 0;
  song.OPL3->SetWriteHook([&](uint16_t reg, uint8_t value) { ours.Write(tick, reg, value); });
  song.PlayInit();
  song.CurrentOrder = song.NextOrder = 0;
  for (tick = 0; tick < Ticks; ++tick) song.VerarbeiteTick();
  song.OPL3->SetWriteHook(nullptr);  // the song's teardown writes the chip after `ours` is gone

  ASSERT_GT(peer.Onsets.size(), 50u);
  EXPECT_EQ(ours.Onsets, peer.Onsets);
}

}  // namespace

}  // namespace engineTrackOPL3VersusAdplugTestUnit
