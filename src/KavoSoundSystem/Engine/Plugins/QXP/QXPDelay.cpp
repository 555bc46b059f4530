/*
 * Adds a feedback echo whose length follows a musical tempo. Process picks the tempo, converts
 * rows and ticks into a sample count once per block and runs the echo loop on each channel that
 * has a usable line. The sample rate and the channel count may arrive in either order, since both
 * setters size the lines. The lines carry the echo from block to block until Reset or a change of
 * format clears them.
 */
#include "Engine/Plugins/QXP/QXPDelay.h"

#include "Engine/Plugins/QXP/QXPDelayLines.h"

namespace QXPDelay {

namespace {

using namespace QXPUnit;
using namespace QXPDelayLines;

struct TDelay : TUnitBase {
  static constexpr const char* Name = "Delay";
  static constexpr uint32_t Code = QXPDelay::Code;
  static constexpr int32_t Flags = QXPDelay::Flags;
  static constexpr int32_t StateBytes = QXPDelay::StateBytes;
  static constexpr TParameterInfo Parameters[] = {
      {"BPM/Tempo", "", 0, 255},  {"Speed", "", 0, 255},      {"Rows per Beat", "rows per beat", 0, 255},
      {"Delay Rows", "rows", 0, 255}, {"Delay Ticks", "ticks", 0, 255}, {"FeedBack", "%", 0, 2000},
      {"Wet", "%", 0, 1000},      {"Dry", "%", 0, 1000}};

  // The parameter block.
  int32_t Integers[5] = {0, 6, 4, 6, 0};  // BPM (0: host tempo), Speed, RowsPerBeat, DelayRows, DelayTicks
  float FeedBack = 0.5f;
  float Wet = 1.0f;
  float Dry = 1.0f;
  // Working state.
  TLines Lines;

  void* StateBlock() { return Integers; }
  void AfterWrite() {
    for (int32_t& v : Integers) v = ClampInt(v, 0, 255);
    FeedBack = ClampValue(FeedBack, -1.0f, 1.0f);
    Wet = ClampValue(Wet, 0.0f, 1.0f);
    Dry = ClampValue(Dry, 0.0f, 1.0f);
  }
  std::string Display(int32_t n) {
    if (n == 0 && Integers[0] == 0) return "Autodetect";
    if (n < 5) return SignedDigits(Integers[n]);
    return PercentText(n == 5 ? FeedBack : n == 6 ? Wet : Dry);
  }
  float Get(int32_t n) {
    if (n < 5) return static_cast<float>(Integers[n]) / 255.0f;
    // Maps -1..1 onto 0..1, so the default feedback of 0.5 reads as 0.75; FeedBackFromValue in Set
    // is the inverse.
    if (n == 5) return (FeedBack + 1.0f) / 2.0f;
    return n == 6 ? Wet : Dry;
  }
  void Set(int32_t n, float Value) {
    if (n < 5) {
      Integers[n] = IntegerFromValue(Value);
    } else if (n == 5) {
      FeedBack = FeedBackFromValue(Value);
    } else {
      (n == 6 ? Wet : Dry) = ClampValue(Value, 0.0f, 1.0f);
    }
  }

  void Reset() { Lines.Reset(); }
  void SetBPM(int32_t Value, int32_t Fraction) { Lines.SetBPM(Value, Fraction); }
  void SetSampleRate(int32_t Value) { Lines.SetSampleRate(Value); }
  void SetBufferSettings(int32_t, int32_t Channels) { Lines.SetBufferSettings(Channels); }

  void Process(float** In, float** Out, int32_t Samples, int32_t Channels) {
    const TTempo tempo = Lines.Tempo(Integers[0]);
    // Without an own or a host tempo the tick length would divide by zero, so the input passes
    // unchanged.
    if (tempo.BPM <= 0) {
      for (int32_t c = 0; c < Channels; ++c) CopyPlane(In[c], Out[c], Samples);
      return;
    }
    const int32_t speed = Integers[1];
    const float t = SamplesPerTick(Lines.SampleRate, tempo, speed, Integers[2]);
    // With the default rows and ticks at 120 BPM and 44100 Hz, a tick lasts 918.75 samples, and 6
    // rows of 6 ticks give 33075 samples, or 0.75 s. Longer results are cut to the line length.
    const int32_t d = DelayLength(t, speed, Integers[3], Integers[4], Lines.LineLength());
    for (int32_t c = 0; c < Channels; ++c) {
      // A channel without a line (the host did not announce it) passes unchanged.
      if (!Lines.Usable(c)) {
        CopyPlane(In[c], Out[c], Samples);
        continue;
      }
      Lines.Echo(c, In[c], Out[c], Samples, d, FeedBack, Wet, Dry);
    }
  }
};
static_assert(offsetof(TDelay, Dry) + sizeof(float) == StateBytes);

}  // namespace

PQXPPlugin QXPCreateInstance() { return CreateRecord<TDelay>(); }

}  // namespace QXPDelay
