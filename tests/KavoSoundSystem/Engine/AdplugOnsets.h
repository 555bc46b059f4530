#pragma once
// Note onsets on the chip: each key-on of the nine voices of the first register bank (a voice's
// key bit going on in 0xB0..0xB8), with the time it came at, its voice and block. The tracker
// follows any writer's registers; the capturing OPL object feeds it libadplug's writes.

#include <adplug/opl.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

namespace adplugonsets {

// When: a tick number or seconds, as the comparison counts time.
template <class TTime>
struct TOnset {
  TTime When;
  int32_t Voice, Block;
  bool operator==(const TOnset&) const = default;
};

template <class TTime>
std::ostream& operator<<(std::ostream& out, const TOnset<TTime>& o) {
  return out << "(at " << o.When << ", voice " << o.Voice << ", block " << o.Block << ")";
}

template <class TTime>
class TOnsetTracker {
public:
  void Write(TTime when, int32_t reg, int32_t value) {
    if (reg < 0xB0 || reg > 0xB8) return;
    const size_t voice = static_cast<size_t>(reg - 0xB0);
    if ((value & 0x20) != 0 && (Keys[voice] & 0x20) == 0)
      Onsets.push_back({when, static_cast<int32_t>(voice), (value >> 2) & 7});
    Keys[voice] = value;
  }
  std::vector<TOnset<TTime>> Onsets;

private:
  std::array<int32_t, 9> Keys{};
};

// An OPL2 that hands the first chip's writes, stamped with Now, to a tracker.
template <class TTime>
class TCaptureOpl : public Copl {
public:
  explicit TCaptureOpl(TOnsetTracker<TTime>& tracker) : Tracker(tracker) { currType = TYPE_OPL2; }
  void write(int reg, int val) override {
    if (currChip == 0) Tracker.Write(Now, reg, val);
  }
  void init() override {}
  TTime Now{};

private:
  TOnsetTracker<TTime>& Tracker;
};

}  // namespace adplugonsets
