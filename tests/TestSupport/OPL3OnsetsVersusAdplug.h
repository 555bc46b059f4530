#pragma once
// Note onsets of a song as our FM driver plays it after a direct import, beside those of
// libadplug's player of the same file: a voice's key bit going on in 0xB0..0xB8 (either register
// bank), with the time in seconds and the block and F-number the voice keys on with. The two
// players tick at different rates, so onsets are paired by voice and block within a time window.

#include <gtest/gtest.h>

#include <adplug/fprovide.h>
#include <adplug/opl.h>
#include <adplug/player.h>

#include <array>
#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Engine/Playback/EngineTrack.h"
#include "TestSupport.h"

namespace adplugonsets {

struct TOnset {
  double Seconds;
  int32_t Voice;   // 0..17
  int32_t Block;
  int32_t FNumber;
};

inline std::ostream& operator<<(std::ostream& out, const TOnset& o) {
  return out << "(" << o.Seconds << "s voice " << o.Voice << " block " << o.Block << " f " << o.FNumber << ")";
}

// Follows the frequency registers of the 18 voices and notes every key-on.
class TOnsetTracker {
public:
  void Write(double seconds, int32_t reg, int32_t value) {
    const int32_t bank = (reg & 0x100) != 0 ? 9 : 0;
    const int32_t low = reg & 0xFF;
    if (low >= 0xA0 && low <= 0xA8) {
      const size_t voice = size_t(bank + low - 0xA0);
      Low[voice] = value;
      Settle(seconds, voice);
    }
    if (low < 0xB0 || low > 0xB8) return;
    const size_t voice = size_t(bank + low - 0xB0);
    if ((value & 0x20) != 0 && (Keys[voice] & 0x20) == 0) {
      Last[voice] = Onsets.size();
      Onsets.push_back({seconds, int32_t(voice), 0, 0});
    }
    Keys[voice] = value;
    Settle(seconds, voice);
  }
  std::vector<TOnset> Onsets;

private:
  // A player may key a voice on before it writes the new F-number in the same instant: an onset
  // takes the frequency the voice holds once its instant is over.
  void Settle(double seconds, size_t voice) {
    if (Last[voice] >= Onsets.size() || Onsets[Last[voice]].Voice != int32_t(voice) ||
        Onsets[Last[voice]].Seconds != seconds || (Keys[voice] & 0x20) == 0)
      return;
    Onsets[Last[voice]].Block = (Keys[voice] >> 2) & 7;
    Onsets[Last[voice]].FNumber = ((Keys[voice] & 3) << 8) | Low[voice];
  }
  std::array<int32_t, 18> Keys{}, Low{};
  std::array<size_t, 18> Last{};
};

class TCaptureOpl : public Copl {
public:
  explicit TCaptureOpl(TOnsetTracker& tracker) : Tracker(tracker) { currType = TYPE_OPL3; }
  void write(int reg, int val) override { Tracker.Write(Now, reg | (currChip == 1 ? 0x100 : 0), val); }
  void init() override {}
  double Now = 0;

private:
  TOnsetTracker& Tracker;
};

// The peer's onsets until its song ends or maxSeconds have passed; the length it played in
// seconds goes to played.
template <class Player>
std::vector<TOnset> PeerOnsets(const std::string& file, double maxSeconds, double& played) {
  TOnsetTracker tracker;
  TCaptureOpl opl(tracker);
  std::unique_ptr<CPlayer> player(Player::factory(&opl));
  if (!player || !player->load(file, CProvider_Filesystem())) return {};
  player->rewind(0);
  while (opl.Now < maxSeconds) {
    const bool more = player->update();
    opl.Now += 1.0 / player->getrefresh();
    if (!more) break;
  }
  played = opl.Now;
  return tracker.Onsets;
}

// Our onsets over the first seconds of the song loaded from the file (through the whole load, so
// that the format's own importer must claim it).
inline std::vector<TOnset> OurOnsets(const std::string& file, double seconds) {
  TEngineTrack song;
  if (!song.LoadFromFile(file)) {
    ADD_FAILURE() << "not loaded: " << file;
    return {};
  }
  TOnsetTracker tracker;
  double now = 0;
  song.OPL3->SetWriteHook([&](uint16_t reg, uint8_t value) { tracker.Write(now, reg, value); });
  song.PlayInit();
  song.CurrentOrder = song.NextOrder = 0;
  while (now < seconds) {
    song.VerarbeiteTick();
    now += 2.5 / (song.BPM + song.BPMFraction / 65536.0);
  }
  song.OPL3->SetWriteHook(nullptr);  // the song's teardown writes the chip after `tracker` is gone
  return tracker.Onsets;
}

// The share of the onsets of one list that find an onset of the other on the same voice with the
// same block and F-number within the window (each used once); compared up to the time both hold.
inline double PairedShare(const std::vector<TOnset>& from, const std::vector<TOnset>& to, double window,
                          double until) {
  std::vector<bool> used(to.size(), false);
  size_t counted = 0, paired = 0;
  for (const TOnset& o : from) {
    if (o.Seconds > until) break;
    ++counted;
    for (size_t i = 0; i < to.size(); ++i)
      if (!used[i] && to[i].Voice == o.Voice && to[i].Block == o.Block && to[i].FNumber == o.FNumber &&
          std::abs(to[i].Seconds - o.Seconds) <= window) {
        used[i] = true;
        ++paired;
        break;
      }
  }
  return counted == 0 ? 0.0 : double(paired) / double(counted);
}

}  // namespace adplugonsets
