#pragma once
// The register writes of a recorded OPL stream beside those libadplug's player of the same file
// sends to its chip, both as (seconds, register, value) in order, first register bank only.

#include <gtest/gtest.h>

#include <adplug/fprovide.h>
#include <adplug/opl.h>
#include <adplug/player.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/FM/CrestOPL3.h"
#include "Engine/Formats/AdLib/EngineOPL3Import.h"
#include "Engine/Playback/EngineTrack.h"

namespace adplugstream {

struct TTimedWrite {
  double Seconds;
  int Register;
  int Value;
};

inline std::ostream& operator<<(std::ostream& out, const TTimedWrite& w) {
  return out << "(" << w.Seconds << "s " << std::hex << w.Register << "=" << w.Value << std::dec << ")";
}

class TRecordingOpl : public Copl {
public:
  TRecordingOpl() { currType = TYPE_OPL3; }
  void write(int reg, int val) override {
    const bool firstBank = currChip == 0 && (reg & 0x100) == 0;
    if ((firstBank || FoldSecondBank) && (reg & 0xFF) != 0) Writes.push_back({Now, reg & 0xFF, val & 0xFF});
  }
  void init() override {}
  std::vector<TTimedWrite> Writes;
  double Now = 0;
  // Writes to the second bank (or chip) logged as the first bank's: what a stream holds whose
  // voices 9..17 write the registers of voices 0..8.
  bool FoldSecondBank = false;
};

// Our song played from its start for the given time, its first-bank writes with their times.
inline std::vector<TTimedWrite> PlayedWrites(TEngineTrack& song, double seconds) {
  std::vector<TTimedWrite> writes;
  double now = 0;
  song.OPL3->SetWriteHook([&](uint16_t reg, uint8_t value) {
    if (reg < 0x100) writes.push_back({now, reg, value});
  });
  song.PlayInit();
  while (now < seconds) {
    song.VerarbeiteTick();
    now += double(song.TickDuration()) / 4294967296.0;
  }
  song.OPL3->SetWriteHook(nullptr);
  return writes;
}

template <class Player>
std::vector<TTimedWrite> AdplugWritesOf(const std::string& file, double maxSeconds, bool foldSecondBank) {
  TRecordingOpl opl;
  opl.FoldSecondBank = foldSecondBank;
  std::unique_ptr<CPlayer> player(Player::factory(&opl));
  if (!player || !player->load(file, CProvider_Filesystem())) return {};
  player->rewind(0);
  opl.Writes.clear();  // the player's own chip set-up, which no file holds
  while (opl.Now < maxSeconds) {
    const bool more = player->update();
    opl.Now += 1.0 / player->getrefresh();
    if (!more) break;
  }
  return opl.Writes;
}

// The peer player's writes until its song ends or maxSeconds have passed.
template <class Player>
std::vector<TTimedWrite> AdplugWrites(const std::string& file, double maxSeconds) {
  return AdplugWritesOf<Player>(file, maxSeconds, false);
}

// The same with the second register bank's writes logged as the first bank's.
template <class Player>
std::vector<TTimedWrite> AdplugWritesFolded(const std::string& file, double maxSeconds) {
  return AdplugWritesOf<Player>(file, maxSeconds, true);
}

// Our stream's writes (fillers to register 0 left out) with their times, rate changes included.
inline std::vector<TTimedWrite> StreamWrites(const TEngineOPL3Stream& stream) {
  std::vector<TTimedWrite> writes;
  double unit = stream.RateNumerator > 0 && stream.RateDenominator > 0
                    ? double(stream.RateDenominator) / stream.RateNumerator
                    : 1.0 / stream.Rate;
  double seconds = 0;
  int64_t position = 0;
  size_t nextRate = 0;
  for (const TEngineOPL3StreamEvent& e : stream.Events) {
    if (e.Register != 0) writes.push_back({seconds, e.Register, e.Value});
    for (int64_t d = 0; d < e.Delay; ++d) {
      while (nextRate < stream.Rates.size() && stream.Rates[nextRate].Position <= position) {
        const TEngineOPL3StreamRate& r = stream.Rates[nextRate++];
        if (r.Numerator > 0 && r.Denominator > 0) unit = double(r.Denominator) / r.Numerator;
      }
      seconds += unit;
      ++position;
    }
  }
  return writes;
}

// The same writes in the same order, each within one tick (seconds) of the peer's time, counted
// from each side's first write; reports the first few differences.
inline void ExpectSameWrites(const std::vector<TTimedWrite>& ours, const std::vector<TTimedWrite>& peer, double tick) {
  ASSERT_FALSE(ours.empty());
  ASSERT_FALSE(peer.empty());
  // The peer stops at its song's end (or the time limit); compare what both hold.
  const size_t n = std::min(ours.size(), peer.size());
  EXPECT_GE(n * 10, std::max(ours.size(), peer.size()) * 9) << ours.size() << " vs " << peer.size();
  // A wait before the first write is silence the stream need not hold: times count from there.
  const double ourStart = ours[0].Seconds;
  const double peerStart = peer[0].Seconds;
  size_t mismatches = 0;
  for (size_t i = 0; i < n && mismatches < 5; ++i) {
    const double difference = (ours[i].Seconds - ourStart) - (peer[i].Seconds - peerStart);
    const bool same = ours[i].Register == peer[i].Register && ours[i].Value == peer[i].Value &&
                      std::abs(difference) <= tick * 1.01 + 1e-9;
    if (!same) {
      ++mismatches;
      ADD_FAILURE() << "write " << i << ": ours " << ours[i] << ", peer " << peer[i];
    }
  }
}

}  // namespace adplugstream
