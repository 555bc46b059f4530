/*
 * Shifts pitch by writing each channel into its own short ring and reading it back through two
 * taps whose delay drifts steadily, which replays the sound faster or slower. Process turns Tune
 * and FineTune into that drift at each block, and Window fades a tap out around its jump from one
 * end of the ring to the other while the second tap carries the sound. SetBufferSettings has to
 * announce the channels first, since a channel without a ring is copied through.
 */
#include "Engine/Plugins/QXP/QXPPitchShifter.h"

#include <array>
#include <vector>

#include "Engine/Plugins/QXP/QXPUnitRecord.h"

namespace QXPPitchShifter {

namespace {

using namespace QXPUnit;

// Must stay a power of two, because positions wrap by masking with RingLength - 1. The divisor
// 1023 in Init and the start of Phase2 follow from this length too.
constexpr int32_t RingLength = 1024;
using TRing = std::array<float, RingLength>;

constexpr const char* NoteNames[] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};

struct TPitchShifter : TUnitBase {
  static constexpr const char* Name = "PitchShifter";
  static constexpr uint32_t Code = QXPPitchShifter::Code;
  static constexpr int32_t Flags = QXPPitchShifter::Flags;
  static constexpr int32_t StateBytes = QXPPitchShifter::StateBytes;
  // Tune shows the note reached from C-0 in 48 semitones; FineTune -128..128.
  static constexpr TParameterInfo Parameters[] = {{"Tune", "", 0, 48}, {"FineTune", "", -128, 128}};

  // The parameter block.
  float Tune = 0.5f;
  float FineTune = 0.5f;
  // Working state.
  std::array<float, RingLength> Window{};
  std::vector<TRing> ChannelRings;
  int32_t ChannelCount = 0;
  int32_t Semitones = 0;
  // 0x200000 is 512 samples, half the ring, so one tap is loudest when the other is nearly silent
  // and their window gains add up to about 1.
  uint32_t Phase1 = 0, Phase2 = 0x200000;  // tap delays in samples x 4096
  int32_t WritePosition = 0;
  int32_t Step = 1 - 4096;

  TPitchShifter() { Init(); }

  int32_t Init() {
    ChannelRings.clear();
    ChannelCount = 0;
    Tune = 0.5f;
    FineTune = 0.5f;
    WritePosition = 0;
    Step = 1 - 4096;
    Phase1 = 0;
    Phase2 = 0x200000;
    // A raised cosine, nearly 0 at both ends and nearly 1 in the middle.
    for (int32_t i = 0; i < RingLength; ++i) {
      Window[static_cast<size_t>(i)] =
          static_cast<float>(0.5 + 0.5 * std::cos((i / 1023.0 - 0.5) * 2.0 * 3.141592));
    }
    return 1;
  }
  void Reset() {
    WritePosition = 0;
    Phase1 = 0;
    Phase2 = 0x200000;
    for (TRing& ring : ChannelRings) ring.fill(0.0f);
  }
  void* StateBlock() { return &Tune; }
  void AfterWrite() {
    Tune = ClampValue(Tune, 0.0f, 1.0f);
    FineTune = ClampValue(FineTune, 0.0f, 1.0f);
  }
  // Tune 0.5 gives note 24, shown as C-2, which is the setting without transposition.
  std::string Display(int32_t n) {
    if (n == 1) return SignedDigits(RoundInt(FineTune * 256.0f) - 128);
    const int32_t note = RoundInt(Tune * 48.0f);
    return NoteNames[note % 12] + QXPUnitFrame::DecimalDigits(note / 12);
  }
  float Get(int32_t n) { return n == 0 ? Tune : FineTune; }
  void Set(int32_t n, float Value) { (n == 0 ? Tune : FineTune) = ClampValue(Value, 0.0f, 1.0f); }

  void SetBufferSettings(int32_t, int32_t Channels) {
    if (Channels <= 0) {
      ChannelRings.clear();
      ChannelCount = 0;
      return;
    }
    // Rings of channels that stay keep their contents; new ones start silent.
    ChannelRings.resize(static_cast<size_t>(Channels), TRing{});
    ChannelCount = Channels;
  }

  void Process(float** In, float** Out, int32_t Samples, int32_t Channels) {
    Semitones = RoundInt(-((1.0f - Tune) * 48.0f - 24.0f));
    const float r = Power(2.0f, static_cast<float>(Semitones / 12.0));
    // Step is the amount by which the delay shrinks per sample, x 4096. One octave up with
    // FineTune at 0.5 has r = 2 and Step = 8192 - 4096 = 4096: the delay loses one sample per
    // sample, so the tap reads at double speed. FineTune bends r by at most an eighth either way.
    Step = RoundInt(((0.5 - (1.0 - static_cast<double>(FineTune))) * (static_cast<double>(r) * 0.25) + r) * 4096.0) -
           4096;
    // A negative Step wraps here, and subtracting it lengthens the delay. Phase overflow keeps the
    // ring index right, as 2^20 samples is a multiple of 1024.
    const uint32_t step = static_cast<uint32_t>(Step);
    uint32_t p1 = Phase1, p2 = Phase2;
    int32_t w = WritePosition;
    bool processed = false;
    for (int32_t c = 0; c < Channels; ++c) {
      if (c >= ChannelCount) {
        CopyPlane(In[c], Out[c], Samples);
        continue;
      }
      // All channels follow the same positions.
      p1 = Phase1;
      p2 = Phase2;
      w = WritePosition;
      processed = true;
      float* ring = ChannelRings[static_cast<size_t>(c)].data();
      const float* in = In[c];
      float* out = Out[c];
      for (int32_t i = 0; i < Samples; ++i) {
        // The input enters the ring before the output is formed.
        ring[w] = static_cast<float>(static_cast<double>(in[i]) + 1e-24);
        const uint32_t d1 = p1 >> 12, d2 = p2 >> 12;
        const float t1 = static_cast<float>(
            static_cast<double>(ring[(static_cast<uint32_t>(w) - d1) & (RingLength - 1)]) * Window[d1 & (RingLength - 1)] +
            1e-24);
        const float t2 = static_cast<float>(
            static_cast<double>(ring[(static_cast<uint32_t>(w) - d2) & (RingLength - 1)]) * Window[d2 & (RingLength - 1)] +
            1e-24);
        out[i] = static_cast<float>(static_cast<double>(t1) + t2 + 1e-24);
        p1 -= step;
        p2 -= step;
        w = (w + 1) & (RingLength - 1);
      }
    }
    // Stored once after all channels; storing inside the loop would start the next channel at the
    // wrong place.
    if (processed) {
      Phase1 = p1;
      Phase2 = p2;
      WritePosition = w;
    }
  }
};
static_assert(offsetof(TPitchShifter, FineTune) + sizeof(float) == StateBytes);

}  // namespace

PQXPPlugin QXPCreateInstance() { return CreateRecord<TPitchShifter>(); }

}  // namespace QXPPitchShifter
