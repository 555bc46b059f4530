// kavo-test-link: adplug
// The corpus AdLib Tracker II module (format version 1) played by our FM driver beside libadplug's
// A2M player: the note onsets (a voice's key bit going on) must come on the same ticks, on the same
// tracks and in the same blocks. The peer plays track t on voice t; we play it on the tracker's
// voice of track t, so onsets are compared by track.

#include <gtest/gtest.h>

#include <adplug/a2m.h>
#include <adplug/fprovide.h>
#include <adplug/opl.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadA2MVersusAdplugTestUnit {

using namespace kavotest;

namespace {

struct TOnset {
  int32_t Tick, Track, Block;
  bool operator==(const TOnset&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TOnset& o) {
  return out << "(tick " << o.Tick << ", track " << o.Track << ", block " << o.Block << ")";
}

// Follows the key bits of the 18 voices; voiceToTrack names the track a voice plays.
class TOnsetTracker {
public:
  explicit TOnsetTracker(std::array<int32_t, 18> voiceToTrack) : VoiceToTrack(voiceToTrack) {}
  void Write(int32_t tick, int32_t reg, int32_t value) {
    const int32_t low = reg & 0xFF;
    if (low < 0xB0 || low > 0xB8) return;
    const size_t voice = size_t(low - 0xB0 + ((reg & 0x100) != 0 ? 9 : 0));
    if ((value & 0x20) != 0 && (Keys[voice] & 0x20) == 0)
      Onsets.push_back({tick, VoiceToTrack[voice], (value >> 2) & 7});
    Keys[voice] = value;
  }
  std::vector<TOnset> Onsets;

private:
  std::array<int32_t, 18> VoiceToTrack;
  std::array<int32_t, 18> Keys{};
};

class TCaptureOpl : public Copl {
public:
  explicit TCaptureOpl(TOnsetTracker& tracker) : Tracker(tracker) { currType = TYPE_OPL3; }
  void write(int reg, int val) override { Tracker.Write(Tick, reg | (currChip != 0 ? 0x100 : 0), val); }
  void init() override {}
  int32_t Tick = 0;

private:
  TOnsetTracker& Tracker;
};

TEST(LoadA2MVersusAdplug, NoteOnsetsMatchTheA2MPlayer) {
  KAVO_REQUIRE_CORPUS();
  const std::filesystem::path file = CorpusDir() / "adlib" / "MARIO.A2M";
  const std::vector<uint8_t> bytes = ReadFileBytes(file);
  ASSERT_FALSE(bytes.empty());

  TEngineTrack song;
  TKavoStream stream;
  stream.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  ASSERT_TRUE(song.LadeA2M(stream));
  const int32_t ticks = song.InitialSpeed * 64 * 4;  // four patterns

  std::array<int32_t, 18> identity{}, ours{};
  ours.fill(-1);
  for (int32_t v = 0; v < 18; ++v) identity[size_t(v)] = v;
  for (int32_t t = 0; t < song.TrackChannelCount; ++t) {
    const int32_t voice = song.ChannelSettings[size_t(t)].OPL3Voice - 1;
    if (voice >= 0) ours[size_t(voice)] = t;
  }

  TOnsetTracker peer(identity);
  TCaptureOpl opl(peer);
  std::unique_ptr<CPlayer> player(Ca2mLoader::factory(&opl));
  ASSERT_TRUE(player->load(file.string(), CProvider_Filesystem()));
  player->rewind(0);
  peer.Onsets.clear();
  for (opl.Tick = 0; opl.Tick < ticks; ++opl.Tick) player->update();

  TOnsetTracker mine(ours);
  int32_t tick = 0;
  song.OPL3->SetWriteHook([&](uint16_t reg, uint8_t value) { mine.Write(tick, reg, value); });
  song.PlayInit();
  song.CurrentOrder = song.NextOrder = 0;
  for (tick = 0; tick < ticks; ++tick) song.VerarbeiteTick();
  song.OPL3->SetWriteHook(nullptr);  // the song's teardown writes the chip after `mine` is gone

  ASSERT_GT(peer.Onsets.size(), 50u);
  EXPECT_EQ(mine.Onsets, peer.Onsets);
}

}  // namespace

}  // namespace loadA2MVersusAdplugTestUnit
