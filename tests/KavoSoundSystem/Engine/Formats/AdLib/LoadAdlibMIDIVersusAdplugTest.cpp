// kavo-test-link: adplug
// The AdLib MIDI player's register streams of the corpus LucasArts and Sierra songs beside
// libadplug's MIDI player of the same files (the Sierra song with its bank beside it), and of
// AdLib MIDI files (MDI: the corpus song and a crafted one) beside its MDI player.

#include <gtest/gtest.h>

#include <adplug/mdi.h>
#include <adplug/mid.h>

#include <array>

#include "AdlibMDIBytes.h"
#include "OPL3StreamVersusAdplug.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace loadAdlibMIDIVersusAdplugTestUnit {

using namespace adplugstream;
using namespace kavotest;

namespace {

TEST(LoadAdlibMIDIVersusAdplug, TheRecordedStreamIsThePeersWriteLog) {
  KAVO_REQUIRE_CORPUS();
  for (const char* name : {"mi2.laa", "ice_thnk.sci"}) {
    SCOPED_TRACE(name);
    const auto path = CorpusDir() / "adlib" / name;
    const auto bank = ReadFileBytes(CorpusDir() / "adlib" / "icepatch.003");
    TEngineOPL3Stream stream;
    ASSERT_TRUE(ReadAdlibMIDIStream(ReadFileBytes(path), bank, stream));
    std::vector<TTimedWrite> ours = StreamWrites(stream);
    // The chip reset that opens the stream (registers 1..255 cleared, then 1 and 0xBD) is what
    // the peer does when it rewinds, which its log leaves out.
    ASSERT_GT(ours.size(), 257u);
    EXPECT_EQ(ours[255].Register, 1);
    EXPECT_EQ(ours[256].Register, 0xBD);
    ours.erase(ours.begin(), ours.begin() + 257);
    const double seconds = ours.back().Seconds + 1;
    ExpectSameWrites(ours, AdplugWrites<CmidPlayer>(path.string(), std::min(seconds, 1200.0)), 1.0 / stream.Rate);
  }
}

// The writes that change a register, all registers starting at 0: the sound of a write log,
// without the writes of values a register already holds.
std::vector<TTimedWrite> Changes(const std::vector<TTimedWrite>& writes) {
  std::array<int, 256> registers{};
  std::vector<TTimedWrite> changes;
  for (const TTimedWrite& w : writes) {
    if (registers[size_t(w.Register)] == w.Value) continue;
    registers[size_t(w.Register)] = w.Value;
    changes.push_back(w);
  }
  return changes;
}

// The peer's writes from its rewind on (its driver's start included) until the song ends.
std::vector<TTimedWrite> AdplugMDIWrites(const std::string& file) {
  TRecordingOpl opl;
  std::unique_ptr<CPlayer> player(CmdiPlayer::factory(&opl));
  if (!player || !player->load(file, CProvider_Filesystem())) return {};
  opl.Writes.clear();
  player->rewind(0);
  while (opl.Now < 1200) {
    const bool more = player->update();
    opl.Now += 1.0 / player->getrefresh();
    if (!more) break;
  }
  return opl.Writes;
}

TEST(LoadAdlibMIDIVersusAdplug, AnMDISongChangesTheRegistersThePeersDriverChanges) {
  KAVO_REQUIRE_CORPUS();
  TempDir dir;
  const auto crafted = dir / "crafted.mdi";
  WriteFileBytes(crafted, CraftedMDISong());
  for (const auto& path : {CorpusDir() / "adlib" / "Flying.mdi", crafted}) {
    SCOPED_TRACE(path.filename().string());
    TEngineOPL3Stream stream;
    ASSERT_TRUE(ReadAdlibMDIStream(ReadFileBytes(path), stream));
    const std::vector<TTimedWrite> ours = Changes(StreamWrites(stream));
    const std::vector<TTimedWrite> peer = Changes(AdplugMDIWrites(path.string()));
    EXPECT_EQ(ours.size(), peer.size());
    ExpectSameWrites(ours, peer, 1.0 / stream.Rate);
  }
}

}  // namespace

}  // namespace loadAdlibMIDIVersusAdplugTestUnit
