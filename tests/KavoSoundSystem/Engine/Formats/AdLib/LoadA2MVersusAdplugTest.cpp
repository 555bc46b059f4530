// kavo-test-link: adplug
// The corpus AdLib Tracker II module (format version 1) played by our FM driver beside libadplug's
// A2M player: the note onsets (a voice's key bit going on) must come on the same ticks, on the same
// tracks and in the same blocks. The peer plays track t on voice t; we play it on the tracker's
// voice of track t, so onsets are compared by track. Modules built here with tempo commands: the
// onsets at the same times. (The peer reads format versions 1 to 8 only.)

#include <gtest/gtest.h>

#include <adplug/a2m.h>
#include <adplug/fprovide.h>
#include <adplug/opl.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Playback/EngineTrack.h"
#include "KavoUtils/KavoStream.h"
#include "OPL3OnsetsVersusAdplug.h"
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

// An AdLib Tracker II module of format version 8 (stored blocks) built here: 18 tracks, an
// instrument that holds while keyed, a note on track 0 every 4 rows of its one pattern and the
// given commands on track 1 (row, command, parameter). The order list plays the pattern over and
// over.
std::vector<uint8_t> OldA2M(uint8_t tempo, const std::vector<std::array<uint8_t, 3>>& commands) {
  constexpr size_t Header = 34, SongData = 11717, Block = 36864, Tracks = 18;
  std::vector<uint8_t> b(Header + SongData + Block, 0);
  std::memcpy(b.data(), "_A2module_", 10);
  b[14] = 8, b[15] = 1;
  b[16] = uint8_t(SongData), b[17] = uint8_t(SongData >> 8), b[18] = uint8_t(Block), b[19] = uint8_t(Block >> 8);
  uint8_t* d = b.data() + Header;
  const uint8_t instrument[13] = {0x21, 0x21, 0x3F, 0x00, 0xF0, 0xF0, 0x0F, 0x0F, 0, 0, 0, 0, 0};
  std::memcpy(d + 8336, instrument, sizeof instrument);
  d[11586] = 0, d[11587] = 0xFF;  // order 0, then back to the start
  d[11714] = tempo, d[11715] = 6;
  uint8_t* events = d + SongData;
  const auto at = [&](size_t track, size_t row) { return events + ((0 * Tracks + track) * 64 + row) * 4; };
  for (size_t row = 0; row < 64; row += 4) at(0, row)[0] = uint8_t(37 + row / 4), at(0, row)[1] = 1;
  for (const auto& [row, command, parameter] : commands) at(1, row)[2] = command, at(1, row)[3] = parameter;
  return b;
}

// A tempo command sets the tracker's timer to that many hertz: a tick of tempo 1 lasts a second,
// of tempo 3 a third (2.5 and 7.5 BPM of ours, halves included), and a whole tempo after an odd one
// is whole again. The note onsets on track 0 come at the times of the peer's.
TEST(LoadA2MVersusAdplug, ATempoCommandTicksAtItsHertz) {
  struct TCase {
    const char* Name;
    uint8_t Tempo;
    std::vector<std::array<uint8_t, 3>> Commands;
    double FirstPass;  // seconds the pattern lasts once through
  };
  const TCase cases[] = {
      // 61 rows of 6 ticks at 50 Hz, 10 ticks at 50 Hz, then 2 rows of 10 ticks at 1 Hz.
      {"speed 10 on row 61, tempo 1 on row 62", 50, {{61, 15, 10}, {62, 14, 1}}, 61 * 0.12 + 0.2 + 20},
      {"speed 10 on row 61, tempo 3 on row 62", 50, {{61, 15, 10}, {62, 14, 3}}, 61 * 0.12 + 0.2 + 20 / 3.0},
      // 2 rows of 6 ticks at 51 Hz, then 62 rows at 50 Hz (125 BPM whole, where 125.5 played on).
      {"tempo 50 on row 2 after a start at 51", 51, {{2, 14, 50}}, 12 / 51.0 + 62 * 0.12},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    const std::filesystem::path file = dir / "built.a2m";
    WriteFileBytes(file, OldA2M(c.Tempo, c.Commands));
    // The song once through and the first note of the next time round: the peer plays the song
    // over and over, and so does ours here.
    double played = 0;
    const double until = c.FirstPass + 0.05;
    const std::vector<adplugonsets::TOnset> peer = adplugonsets::PeerOnsets<Ca2mLoader>(file.string(), until, played);
    const std::vector<adplugonsets::TOnset> ours = adplugonsets::OurOnsets(file.string(), until);
    // Times only: the peer plays track 0 on voice 0, we on the tracker's voice of track 0.
    std::vector<double> peerTimes, ourTimes;
    for (const auto& o : peer) peerTimes.push_back(o.Seconds);
    for (const auto& o : ours) ourTimes.push_back(o.Seconds);
    ASSERT_EQ(peerTimes.size(), 17u);
    ASSERT_EQ(ourTimes.size(), peerTimes.size());
    for (size_t i = 0; i < peerTimes.size(); ++i) EXPECT_NEAR(ourTimes[i], peerTimes[i], 0.005) << "onset " << i;
    EXPECT_NEAR(ourTimes.back(), c.FirstPass, 0.005);
  }
}

}  // namespace

}  // namespace loadA2MVersusAdplugTestUnit
