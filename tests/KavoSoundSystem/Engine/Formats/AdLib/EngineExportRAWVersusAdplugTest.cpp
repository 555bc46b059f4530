// kavo-test-link: adplug
// The RAW capture read back by libadplug's RAW player: the register writes it replays to its
// chip are the writes our song made (less the registers the format cannot carry), in the same
// order, in the same banks and at the same times; and adplay renders the file to a WAV file.

#include <gtest/gtest.h>

#include <adplug/fprovide.h>
#include <adplug/opl.h>
#include <adplug/raw.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Formats/AdLib/EngineExportRAW.h"
#include "ExportRAWFixture.h"
#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace engineExportRAWVersusAdplugTestUnit {

using namespace kavotest;
using namespace rawfixture;

namespace {

struct TWrite {
  int64_t Time;  // delay units (the peer: its player updates, one per unit)
  uint16_t Register;
  uint8_t Value;
  bool operator==(const TWrite&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TWrite& w) {
  return out << "(" << w.Time << ": " << std::hex << w.Register << "=" << int(w.Value) << std::dec << ")";
}

class TRecordingOpl : public Copl {
public:
  TRecordingOpl() { currType = TYPE_OPL3; }
  void write(int reg, int val) override {
    Writes.push_back({Updates, static_cast<uint16_t>((currChip << 8) | reg), static_cast<uint8_t>(val)});
  }
  void init() override {}
  std::vector<TWrite> Writes;
  int64_t Updates = 0;
};

TEST(EngineExportRAWVersusAdplug, TheRawPlayerReplaysTheSongsWrites) {
  TRawSong song(true);
  std::vector<TWrite> ours;
  TEngineExportRAW raw(song.Mixer.get(), 1000, nullptr, nullptr);
  // A hook in place before the export sees every write the song makes, chained by the export, and
  // takes its time from the mix: the frames rendered before the tick that writes, in the file's
  // timer units.
  const TEngineTrackMixer& mixer = *song.Mixer;
  song.Song->OPL3->SetWriteHook([&](uint16_t reg, uint8_t value) {
    const uint8_t low = reg & 0xFF;
    const double seconds = double(mixer.RenderedSamples) / mixer.SampleRate;
    const int64_t units = std::llround(seconds * TEngineExportRAW::TimerRate / raw.Divisor);
    if (low != 0x00 && low != 0x02 && low != 0xFF) ours.push_back({units, reg, value});
  });
  TempDir dir;
  const std::string file = (dir / "song.raw").string();
  ASSERT_TRUE(raw.ExportTrackToFile(file));
  song.Song->OPL3->SetWriteHook(nullptr);
  ASSERT_TRUE(raw.ChipUsed);
  int64_t time = 0;
  for (const TPair& p : PairsOf(ReadFileBytes(file)))
    if (p.Register == 0x00) time += p.Data == 0 ? 256 : p.Data;

  TRecordingOpl opl;
  std::unique_ptr<CPlayer> player(CrawPlayer::factory(&opl));
  ASSERT_TRUE(player->load(file, CProvider_Filesystem()));
  EXPECT_NEAR(player->getrefresh(), raw.RealRate(), 1.0);
  opl.Writes.clear();
  opl.setchip(0);
  // The call that meets the end marker rewinds the player, which sets its chip up again: those
  // writes are the player's own, not the file's.
  for (size_t before = 0; opl.Updates < 100000; ++opl.Updates) {
    before = opl.Writes.size();
    if (!player->update()) {
      opl.Writes.resize(before);
      break;
    }
  }

  ASSERT_GT(ours.size(), 40u);
  ASSERT_EQ(opl.Writes.size(), ours.size());
  // The same writes in the same order and banks, each where the song made it (within a unit: the
  // chip counts its own samples, the mix its frames).
  for (size_t i = 0; i < ours.size(); ++i) {
    ASSERT_EQ(opl.Writes[i].Register, ours[i].Register) << "write " << i;
    ASSERT_EQ(opl.Writes[i].Value, ours[i].Value) << "write " << i;
    ASSERT_NEAR(double(opl.Writes[i].Time), double(ours[i].Time), 1.0) << "write " << i;
  }
  // The player runs until the end marker, which stands at the song's end.
  EXPECT_NEAR(static_cast<double>(opl.Updates), static_cast<double>(time), 2.0);
}

TEST(EngineExportRAWVersusAdplug, AdplayRendersTheFile) {
  KAVO_REQUIRE_PROGRAM("adplay");
  TRawSong song(true);
  TEngineExportRAW raw(song.Mixer.get(), 1000, nullptr, nullptr);
  TempDir dir;
  const std::string file = (dir / "song.raw").string();
  const std::string wav = (dir / "song.wav").string();
  ASSERT_TRUE(raw.ExportTrackToFile(file));
  const std::string command =
      "adplay -q -o -O disk -d '" + wav + "' -f 44100 --16bit --mono '" + file + "' > /dev/null 2>&1";
  ASSERT_EQ(RunCommand(command), 0) << command;
  const std::vector<uint8_t> bytes = ReadFileBytes(wav);
  ASSERT_GT(bytes.size(), 44u);
  // The notes sound: some 16-bit sample after the header is far from silence.
  int32_t peak = 0;
  for (size_t i = 44; i + 1 < bytes.size(); i += 2)
    peak = std::max(peak, std::abs(static_cast<int32_t>(static_cast<int16_t>(bytes[i] | (bytes[i + 1] << 8)))));
  EXPECT_GT(peak, 1000);
  // As long as the file plays: its delays summed, at the rate its clock word gives (the PIT's
  // 1193180 Hz divided by it).
  const std::vector<uint8_t> rawBytes = ReadFileBytes(file);
  ASSERT_GE(rawBytes.size(), 10u);
  int64_t units = 0;
  for (const TPair& p : PairsOf(rawBytes))
    if (p.Register == 0x00) units += p.Data == 0 ? 256 : p.Data;
  const double seconds = double(units) * double(rawBytes[8] | rawBytes[9] << 8) / 1193180.0;
  const double rendered = static_cast<double>(bytes.size() - 44) / (2 * 44100);
  std::printf("adplay rendered %.4f s of a file of %.4f s\n", rendered, seconds);
  // Measured: 0.4876 s rendered of 0.4799 s (adplay finishes its last update, 7.7 ms); 20 ms
  // catches a row (60 ms) too many or too few.
  EXPECT_NEAR(rendered, seconds, 0.02);
}

}  // namespace

}  // namespace engineExportRAWVersusAdplugTestUnit
