// The converted corpus songs played by our FM driver: each key-on of the recorded register stream
// (which the importer tests hold equal to libadplug's players) comes back from the driver on the
// same voice within one tick, at a pitch within 0.1 semitone. One tick of the song is one delay
// unit of the stream, so ticks are compared directly.
// The driver strikes no key-on the stream lacks, and every one of the stream's but where the
// conversion must drop one: of two key-ons of a voice in one instant only the last is written.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>

#include "Engine/FM/CrestOPL3.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineTrackOPL3StreamPlayTestUnit {

using namespace kavotest;

namespace {

struct TKeyOn {
  int64_t Tick;
  int Voice;
  double Semitones;
};

double Semitones(int low, int high) {
  const int fNumber = low | ((high & 3) << 8);
  return 12 * std::log2(std::max(1.0, double(fNumber) * (1 << ((high >> 2) & 7))));
}

// Melodic key-ons of the stream with the pitch at the end of their instant.
std::vector<TKeyOn> StreamKeyOns(const TEngineOPL3Stream& stream, int64_t ticks) {
  std::array<int, 256> image{};
  std::vector<TKeyOn> keys;
  std::vector<int> rising;
  int64_t time = 0;
  for (const TEngineOPL3StreamEvent& e : stream.Events) {
    if (e.Register >= 0xB0 && e.Register <= 0xB8 && (e.Value & 0x20) && !(image[e.Register] & 0x20))
      rising.push_back(e.Register - 0xB0);
    image[e.Register] = e.Value;
    if (e.Delay == 0) continue;
    for (int v : rising)
      if (image[size_t(0xB0 + v)] & 0x20) keys.push_back({time, v, Semitones(image[size_t(0xA0 + v)], image[size_t(0xB0 + v)])});
    rising.clear();
    time += e.Delay;
    if (time >= ticks) break;
  }
  return keys;
}

// Melodic key-ons the driver writes to the chip's first bank, tick by tick.
std::vector<TKeyOn> PlayedKeyOns(TEngineTrack& song, int64_t ticks) {
  std::array<int, 512> image{};
  std::vector<int> rising;
  song.OPL3->SetWriteHook([&](uint16_t reg, uint8_t value) {
    if (reg >= 0xB0 && reg <= 0xB8 && (value & 0x20) && !(image[reg] & 0x20)) rising.push_back(reg - 0xB0);
    image[reg & 0x1FF] = value;
  });
  song.PlayInit();
  std::vector<TKeyOn> keys;
  for (int64_t t = 0; t < ticks; ++t) {
    song.VerarbeiteTick();
    for (int v : rising)
      if (image[size_t(0xB0 + v)] & 0x20) keys.push_back({t, v, Semitones(image[size_t(0xA0 + v)], image[size_t(0xB0 + v)])});
    rising.clear();
  }
  song.OPL3->SetWriteHook(nullptr);
  return keys;
}

struct TCase {
  const char* File;
  const char* Bank;  // the companion, when the format has one
  std::function<bool(const std::vector<uint8_t>&, const std::vector<uint8_t>&, TEngineOPL3Stream&)> Read;
  size_t Percent = 100;  // of the stream's key-ons that the song keeps
};

TEST(EngineTrackOPL3StreamPlay, TheDriverStrikesTheStreamsNotes) {
  KAVO_REQUIRE_CORPUS();
  const TCase cases[] = {
      {"PLAYMUS1.SNG", nullptr, [](auto& f, auto&, auto& s) { return ReadSNGStream(f, s); }},
      {"crusader.raw", nullptr, [](auto& f, auto&, auto& s) { return ReadRAWStream(f, s); }},
      {"doofus.dro", nullptr, [](auto& f, auto&, auto& s) { return ReadDROStream(f, s); }},
      {"WONDERIN.WLF", nullptr, [](auto& f, auto&, auto& s) { return ReadAdlibIMFStream(f, int64_t(f.size()), ".wlf", s); }},
      {"2.CMF", nullptr, [](auto& f, auto&, auto& s) { return ReadCMFStream(f, s); }},
      // Its player steals voices: 7 of 289 key-ons re-key a voice within the instant that keyed it.
      {"mi2.laa", nullptr, [](auto& f, auto& b, auto& s) { return ReadAdlibMIDIStream(f, b, s); }, 97},
      {"ice_thnk.sci", "icepatch.003", [](auto& f, auto& b, auto& s) { return ReadAdlibMIDIStream(f, b, s); }},
      {"HIP_D.ROL", "standard.bnk", [](auto& f, auto& b, auto& s) { return ReadROLStream(f, b, s); }},
  };
  constexpr int64_t Ticks = 200000;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    const auto path = CorpusDir() / "adlib" / c.File;
    const std::vector<uint8_t> bank = c.Bank ? ReadFileBytes(CorpusDir() / "adlib" / c.Bank) : std::vector<uint8_t>{};
    TEngineOPL3Stream stream;
    ASSERT_TRUE(c.Read(ReadFileBytes(path), bank, stream));
    auto song = std::make_unique<TEngineTrack>();
    ASSERT_TRUE(song->LoadFromFile(path.string()));
    // The song plays on from its start once it ends; only its first pass is compared.
    const int64_t ticks = std::min(Ticks, stream.TotalDelay);
    const std::vector<TKeyOn> expected = StreamKeyOns(stream, ticks - 1);
    const std::vector<TKeyOn> played = PlayedKeyOns(*song, ticks);
    ASSERT_FALSE(expected.empty());
    // Each played key-on answers for one key-on of the stream at most.
    std::vector<bool> used(played.size(), false);
    size_t found = 0;
    size_t from = 0;
    for (const TKeyOn& k : expected) {
      while (from < played.size() && played[from].Tick < k.Tick - 1) ++from;
      for (size_t i = from; i < played.size() && played[i].Tick <= k.Tick + 1; ++i)
        if (!used[i] && played[i].Voice == k.Voice && std::abs(played[i].Semitones - k.Semitones) <= 0.1) {
          used[i] = true;
          ++found;
          break;
        }
    }
    EXPECT_GE(found * 100, expected.size() * c.Percent) << found << " of " << expected.size();
    EXPECT_EQ(found, played.size()) << "key-ons the stream does not hold";
  }
}

}  // namespace

}  // namespace engineTrackOPL3StreamPlayTestUnit
