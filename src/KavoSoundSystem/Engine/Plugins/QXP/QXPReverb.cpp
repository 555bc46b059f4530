/*
 * Adds reverberation by delaying the input, smearing it through a series of all-pass sections,
 * damping the treble and mixing the result with the dry signal. Channels are worked in pairs, the
 * right one given extra delay so that the two sides differ. Setters change only settings and
 * flags; Process acts on them at the start of a block, first allocating buffers, then clearing
 * them after a reset, then deriving positions for pairs not marked Initialized. That order
 * matters, because the positions depend on the buffer length.
 */
#include "Engine/Plugins/QXP/QXPReverb.h"

#include <array>
#include <vector>

#include "Engine/Plugins/QXP/QXPUnitRecord.h"

namespace QXPReverb {

namespace {

using namespace QXPUnit;

constexpr int32_t MaxAllpass = 16;
constexpr int32_t PairCount = 32;  // at most 64 channels

// State of channels 2k and 2k+1.
struct TPair {
  // One entry holds the left and right sample of a section, but each side has its own positions.
  // At 44100 Hz the buffers of one pair take about 12 MB.
  std::array<std::vector<std::array<float, 2>>, MaxAllpass> AllpassBuffers;  // 2 x SampleRate entries each
  std::array<std::array<int32_t, 4>, MaxAllpass> AllpassPositions{};  // write left, write right, read left, read right
  float LowpassLeft = 0, LowpassRight = 0;
  std::vector<float> PredelayLeft, PredelayRight;  // 2 x SampleRate each
  int32_t PredelayReadLeft = 0, PredelayReadRight = 0, PredelayWriteLeft = 0, PredelayWriteRight = 0;
  bool Initialized = false;
};

// The parameter block, 32 bytes.
struct TConfig {
  float Wet = 0.5f;
  float Dry = 0.5f;
  int32_t Predelay = 929;  // ms, 1..32768
  int32_t CombSeparation = 126;  // extra pre-delay of the right channel, ms, 16..512
  int32_t RoomSize = 175;  // all-pass delay step in samples, 1..640
  float FeedBack = 0.9775390625f;
  float Absortion = static_cast<float>(7059.0 / 22050.0);
  int32_t AllpassCount = 16;  // 1..16
};
static_assert(sizeof(TConfig) == StateBytes);

// The position wraps to 0 when it has reached the end, just before its use.
inline int32_t Use(int32_t& Position, int32_t L) {
  if (Position >= L || Position < 0) Position = 0;
  return Position++;
}

struct TReverb : TUnitBase {
  static constexpr const char* Name = "Reverb";
  static constexpr uint32_t Code = QXPReverb::Code;
  static constexpr int32_t Flags = QXPReverb::Flags;
  static constexpr int32_t StateBytes = QXPReverb::StateBytes;
  static constexpr TParameterInfo Parameters[] = {
      {"Wet", "%", 0, 1000},          {"Dry", "%", 0, 1000},
      {"Predelay", "ms", 1, 32768},   {"Comb filter separation", "ms", 16, 512},
      {"Room size", "%", 1, 640},     {"FeedBack", "%", 1, 1024},
      {"Absortion", "Hz", 1, 22050},  {"Allpass #", "allpass filters", 1, 16}};

  TConfig Config;
  std::array<TPair, PairCount> Pairs;
  int32_t ChannelCount = 0;
  int32_t SampleRate = 0;
  // No real count is negative, so the first Process call finds a difference and allocates.
  int32_t AllocatedChannelCount = -1;
  int32_t AllocatedSampleRate = -1;
  bool ResetRequested = false;

  // An odd count leaves the last pair with a left channel only: 3 channels need 2 pairs. Counts
  // above 64 are held at 32 pairs, and -1 gives none.
  static int32_t PairsFor(int32_t Channels) { return std::clamp((Channels + 1) / 2, 0, PairCount); }

  void ClearInitialized() {
    for (int32_t k = 0; k < PairsFor(ChannelCount); ++k) Pairs[static_cast<size_t>(k)].Initialized = false;
  }

  void* StateBlock() { return &Config; }
  void AfterWrite() {
    Config.Wet = ClampValue(Config.Wet, 0.0f, 1.0f);
    Config.Dry = ClampValue(Config.Dry, 0.0f, 1.0f);
    Config.Predelay = ClampInt(Config.Predelay, 1, 32768);
    Config.CombSeparation = ClampInt(Config.CombSeparation, 16, 512);
    Config.RoomSize = ClampInt(Config.RoomSize, 1, 640);
    Config.FeedBack = ClampValue(Config.FeedBack, 0.0f, 1.0f);
    Config.Absortion = ClampValue(Config.Absortion, 0.0f, 1.0f);
    // 0 or less runs no section, more than 16 runs sixteen.
    Config.AllpassCount = ClampInt(Config.AllpassCount, 0, MaxAllpass);
  }
  std::string Display(int32_t n) {
    switch (n) {
      case 0:
        return FixedText(Config.Wet * 100.0f, 1);
      case 1:
        return FixedText(Config.Dry * 100.0f, 1);
      case 2:
        return SignedDigits(Config.Predelay);
      case 3:
        return SignedDigits(Config.CombSeparation);
      case 4:
        return FixedText((Config.RoomSize - 1) / 639.0 * 100.0, 1);
      case 5:
        return FixedText(Config.FeedBack * 100.0f, 1);
      case 6:
        return FixedText(Config.Absortion * 22050.0f, 1);
      default:
        return SignedDigits(Config.AllpassCount);
    }
  }
  float Get(int32_t n) {
    switch (n) {
      case 0:
        return Config.Wet;
      case 1:
        return Config.Dry;
      case 2:
        return static_cast<float>(Config.Predelay - 1) / 32767.0f;
      case 3:
        return static_cast<float>(Config.CombSeparation - 16) / 496.0f;
      case 4:
        return static_cast<float>(Config.RoomSize - 1) / 639.0f;
      case 5:
        return Config.FeedBack;
      case 6:
        return Config.Absortion;
      default:
        return static_cast<float>(Config.AllpassCount - 1) / 15.0f;
    }
  }
  // Wet, Dry, FeedBack and Absortion return early because Process reads them straight from Config.
  // The others must reach ClearInitialized, AllpassCount included, since DerivePositions sets
  // positions only for the sections in use. Each formula inverts the one in Get: a CombSeparation
  // of 126 reads as 110 / 496, and that value times 496 plus 16 is 126 again.
  void Set(int32_t n, float Value) {
    const float v = ClampValue(Value, 0.0f, 1.0f);
    switch (n) {
      case 0:
        Config.Wet = v;
        return;
      case 1:
        Config.Dry = v;
        return;
      case 2:
        Config.Predelay = RoundInt(v * 32767.0f) + 1;
        break;
      case 3:
        Config.CombSeparation = RoundInt(v * 496.0f) + 16;
        break;
      case 4:
        Config.RoomSize = RoundInt(v * 639.0f) + 1;
        break;
      case 5:
        Config.FeedBack = v;
        return;
      case 6:
        Config.Absortion = v;
        return;
      default:
        Config.AllpassCount = RoundInt(v * 15.0f) + 1;
        break;
    }
    // The delays changed: positions are derived again at the next block.
    ClearInitialized();
  }
  // Only leaves a request; the buffers are zeroed by the next Process call that has channels to
  // work on.
  void Reset() {
    ClearInitialized();
    ResetRequested = true;
  }
  void SetSampleRate(int32_t Value) { SampleRate = SaneSampleRate(Value); }
  void SetBufferSettings(int32_t, int32_t Channels) { ChannelCount = std::max(0, Channels); }

  void Allocate() {
    for (int32_t k = 0; k < PairsFor(AllocatedChannelCount); ++k) {
      TPair& p = Pairs[static_cast<size_t>(k)];
      for (auto& buffer : p.AllpassBuffers) buffer = {};
      p.PredelayLeft = {};
      p.PredelayRight = {};
    }
    // Two seconds of samples, which bounds every delay in the unit. The buffers start silent, so a
    // change of rate or channel count cuts off the sounding tail.
    const size_t L = static_cast<size_t>(2) * static_cast<size_t>(SampleRate);
    for (int32_t k = 0; k < PairsFor(ChannelCount); ++k) {
      TPair& p = Pairs[static_cast<size_t>(k)];
      p.Initialized = false;
      p.PredelayLeft.assign(L, 0.0f);
      p.PredelayRight.assign(L, 0.0f);
      for (auto& buffer : p.AllpassBuffers) buffer.assign(L, {0.0f, 0.0f});
    }
    AllocatedChannelCount = ChannelCount;
    AllocatedSampleRate = SampleRate;
  }

  // Puts the write positions near the buffer's end and each read position its delay further back.
  // At 44100 Hz L is 88200 and m is 88196; a Predelay of 929 ms is 40968 samples, so the left read
  // starts at 47228. A delay that would reach before the buffer is held at m samples, so a
  // Predelay of several seconds sounds like one of just under two.
  void DerivePositions(TPair& p, int32_t L, int32_t n) {
    const int32_t m = L - 4;
    // 64 bits are needed: 192000 x 32768 already exceeds the int32_t range.
    const int64_t rate = SampleRate;
    p.PredelayWriteLeft = p.PredelayWriteRight = m;
    p.PredelayReadLeft = static_cast<int32_t>(std::max<int64_t>(0, m - (rate * Config.Predelay) / 1000));
    p.PredelayReadRight = static_cast<int32_t>(
        std::max<int64_t>(0, m - ((static_cast<int64_t>(Config.CombSeparation) + Config.Predelay) * rate) / 1000));
    for (int32_t j = 0; j < n; ++j) {
      // The square of j keeps the section delays from being plain multiples of RoomSize. With
      // RoomSize 175 the first section delays by 175 samples and the sixteenth by 175 x 16 + 225 =
      // 3025, plus a spread of 19 on the right.
      const int64_t v = static_cast<int64_t>(Config.RoomSize) * (j + 1) + static_cast<int64_t>(j) * j;
      const int32_t spread = static_cast<int32_t>(static_cast<float>(j * 1.3));
      auto& pos = p.AllpassPositions[static_cast<size_t>(j)];
      pos[0] = pos[1] = m;
      pos[2] = static_cast<int32_t>(std::max<int64_t>(0, m - v));
      pos[3] = static_cast<int32_t>(std::max<int64_t>(0, m - v - spread));
    }
    p.Initialized = true;
  }

  void Process(float** In, float** Out, int32_t Samples, int32_t Channels) {
    if (ChannelCount != AllocatedChannelCount || SampleRate != AllocatedSampleRate) Allocate();
    const int32_t L = 2 * SampleRate;
    // Channels without buffers (none allocated, not announced, or beyond 64) pass unchanged.
    const int32_t channels = L > 0 ? std::min({Channels, AllocatedChannelCount, 2 * PairCount}) : 0;
    for (int32_t c = channels; c < Channels; ++c) CopyPlane(In[c], Out[c], Samples);
    // Leaving here keeps a pending reset request for a later block.
    if (channels <= 0) return;
    if (ResetRequested) {
      ResetRequested = false;
      for (int32_t k = 0; k < PairsFor(ChannelCount); ++k) {
        TPair& p = Pairs[static_cast<size_t>(k)];
        p.Initialized = false;
        std::fill(p.PredelayLeft.begin(), p.PredelayLeft.end(), 0.0f);
        std::fill(p.PredelayRight.begin(), p.PredelayRight.end(), 0.0f);
        for (auto& buffer : p.AllpassBuffers) std::fill(buffer.begin(), buffer.end(), std::array<float, 2>{});
      }
    }
    // The one-pole low-pass settles only for a coefficient below 2; it is held at 1 (no filtering).
    float t = static_cast<float>(static_cast<double>(Config.Absortion) * 0.5 * (SampleRate / 44100.0));
    t = std::min(t, 1.0f);
    // With no sections the wet signal is just the pre-delayed input after the low-pass.
    const int32_t n = ClampInt(Config.AllpassCount, 0, MaxAllpass);
    const double g = Config.FeedBack;
    for (int32_t k = 0; k < channels; k += 2) {
      TPair& p = Pairs[static_cast<size_t>(k / 2)];
      if (!p.Initialized) DerivePositions(p, L, n);
      const bool stereo = k + 1 < channels;
      const float* inL = In[k];
      const float* inR = stereo ? In[k + 1] : nullptr;
      float* outL = Out[k];
      float* outR = stereo ? Out[k + 1] : nullptr;
      for (int32_t i = 0; i < Samples; ++i) {
        // Both inputs are read before either output is written, so in this loop a channel's In and
        // Out may share memory.
        const float xl = inL[i];
        const float xr = stereo ? inR[i] : 0.0f;
        p.PredelayLeft[static_cast<size_t>(Use(p.PredelayWriteLeft, L))] = xl;
        float el = p.PredelayLeft[static_cast<size_t>(Use(p.PredelayReadLeft, L))];
        float er = 0.0f;
        if (stereo) {
          p.PredelayRight[static_cast<size_t>(Use(p.PredelayWriteRight, L))] = xr;
          er = p.PredelayRight[static_cast<size_t>(Use(p.PredelayReadRight, L))];
        }
        for (int32_t j = 0; j < n; ++j) {
          auto* buffer = p.AllpassBuffers[static_cast<size_t>(j)].data();
          auto& pos = p.AllpassPositions[static_cast<size_t>(j)];
          // All-pass step: the output is the delayed entry minus g times the input, and the entry
          // stored is the input plus g times that output. With g = 0.5 a single 1 comes out as
          // -0.5 at once, then 0.75 after one delay, then 0.375. The tiny constant keeps a fading
          // tail out of the slow denormal range.
          const float yl = static_cast<float>(-g * el + buffer[Use(pos[2], L)][0] + 1e-24);
          buffer[Use(pos[0], L)][0] = static_cast<float>(el + yl * g + 1e-24);
          // The sections run in series, each one feeding the next.
          el = yl;
          if (stereo) {
            const float yr = static_cast<float>(-g * er + buffer[Use(pos[3], L)][1] + 1e-24);
            buffer[Use(pos[1], L)][1] = static_cast<float>(er + yr * g + 1e-24);
            er = yr;
          }
        }
        p.LowpassLeft = static_cast<float>(p.LowpassLeft + static_cast<double>(t) * (el - p.LowpassLeft) + 1e-24);
        outL[i] = static_cast<float>(static_cast<double>(xl) * Config.Dry + static_cast<double>(p.LowpassLeft) * Config.Wet);
        if (stereo) {
          p.LowpassRight = static_cast<float>(p.LowpassRight + static_cast<double>(t) * (er - p.LowpassRight) + 1e-24);
          outR[i] =
              static_cast<float>(static_cast<double>(xr) * Config.Dry + static_cast<double>(p.LowpassRight) * Config.Wet);
        }
      }
    }
  }
};

}  // namespace

PQXPPlugin QXPCreateInstance() { return CreateRecord<TReverb>(); }

}  // namespace QXPReverb
