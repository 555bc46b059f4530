/*
 * Turns the tempo into one delay length per side and runs each channel's echo through the shared
 * Lines object. The host's tempo, sample rate and channel count go straight to Lines, while the
 * fields before it hold the saved parameters. Process works out both lengths afresh for each
 * buffer, so the setters have nothing to recalculate. Loaded state passes through AfterWrite, and
 * single parameters through Set, before Process uses them.
 */
#include "Engine/Plugins/QXP/QXPStereoDelay.h"

#include "Engine/Plugins/QXP/QXPDelayLines.h"

namespace QXPStereoDelay {

namespace {

using namespace QXPUnit;
using namespace QXPDelayLines;

// The delay of one side: even channels use the left side, odd channels the right.
struct TSide {
  int32_t DelayRows;
  int32_t DelayTicks;
  float FeedBack;
};
static_assert(sizeof(TSide) == 12);

struct TStereoDelay : TUnitBase {
  static constexpr const char* Name = "Stereo Delay";
  static constexpr uint32_t Code = QXPStereoDelay::Code;
  static constexpr int32_t Flags = QXPStereoDelay::Flags;
  static constexpr int32_t StateBytes = QXPStereoDelay::StateBytes;
  static constexpr TParameterInfo Parameters[] = {
      {"BPM/Tempo", "", 0, 255},
      {"Speed", "", 0, 255},
      {"Rows per Beat", "rows per beat", 0, 255},
      {"Delay Rows Left", "rows", 0, 255},
      {"Delay Ticks Left", "ticks", 0, 255},
      {"FeedBack Left", "%", 0, 2000},
      {"Delay Rows Right", "rows", 0, 255},
      {"Delay Ticks Right", "ticks", 0, 255},
      {"FeedBack Right", "%", 0, 2000},
      {"Wet", "%", 0, 1000},
      {"Dry", "%", 0, 1000}};

  // The parameter block.
  int32_t BPM = 0;  // 0: host tempo
  int32_t Speed = 6;
  int32_t RowsPerBeat = 4;
  TSide Sides[2] = {{6, 0, 0.5f}, {12, 0, 0.5f}};
  float Wet = 1.0f;
  float Dry = 1.0f;
  // Working state.
  TLines Lines;

  // The saved bytes run from BPM through Dry, so the order and types of those fields are the saved
  // format. Lines has to stay behind them.
  void* StateBlock() { return &BPM; }
  void AfterWrite() {
    BPM = ClampInt(BPM, 0, 255);
    Speed = ClampInt(Speed, 0, 255);
    RowsPerBeat = ClampInt(RowsPerBeat, 0, 255);
    for (TSide& side : Sides) {
      side.DelayRows = ClampInt(side.DelayRows, 0, 255);
      side.DelayTicks = ClampInt(side.DelayTicks, 0, 255);
      side.FeedBack = ClampValue(side.FeedBack, -1.0f, 1.0f);
    }
    Wet = ClampValue(Wet, 0.0f, 1.0f);
    Dry = ClampValue(Dry, 0.0f, 1.0f);
  }
  // Parameters 3..8 are the two sides, three each.
  int32_t* IntegerOf(int32_t n) {
    if (n == 0) return &BPM;
    if (n == 1) return &Speed;
    if (n == 2) return &RowsPerBeat;
    // The quotient of n - 3 picks the side and the remainder the field: n = 7 gives side 1,
    // remainder 1, the right ticks. Remainder 2 is the feedback, a float, and ends at nullptr.
    if (n >= 3 && n <= 8 && (n - 3) % 3 != 2) {
      TSide& side = Sides[(n - 3) / 3];
      return (n - 3) % 3 == 0 ? &side.DelayRows : &side.DelayTicks;
    }
    return nullptr;
  }
  // Meant for numbers that IntegerOf refused: whatever is not 5, 8 or 9 ends at Dry.
  float* SingleOf(int32_t n) {
    if (n == 5 || n == 8) return &Sides[(n - 3) / 3].FeedBack;
    return n == 9 ? &Wet : &Dry;
  }
  std::string Display(int32_t n) {
    if (n == 0 && BPM == 0) return "Autodetect";
    if (int32_t* v = IntegerOf(n)) return SignedDigits(*v);
    return PercentText(*SingleOf(n));
  }
  float Get(int32_t n) {
    if (int32_t* v = IntegerOf(n)) return static_cast<float>(*v) / 255.0f;
    // Feedback runs from -1 to 1 but is reported as 0..1: 0.5 reads as 0.75, and no feedback reads
    // as 0.5.
    if (n == 5 || n == 8) return (*SingleOf(n) + 1.0f) / 2.0f;
    return *SingleOf(n);
  }
  void Set(int32_t n, float Value) {
    if (int32_t* v = IntegerOf(n)) {
      *v = IntegerFromValue(Value);
    } else if (n == 5 || n == 8) {
      *SingleOf(n) = FeedBackFromValue(Value);
    } else {
      *SingleOf(n) = ClampValue(Value, 0.0f, 1.0f);
    }
  }

  void Reset() { Lines.Reset(); }
  void SetBPM(int32_t Value, int32_t Fraction) { Lines.SetBPM(Value, Fraction); }
  void SetSampleRate(int32_t Value) { Lines.SetSampleRate(Value); }
  void SetBufferSettings(int32_t, int32_t Channels) { Lines.SetBufferSettings(Channels); }

  void Process(float** In, float** Out, int32_t Samples, int32_t Channels) {
    const TTempo tempo = Lines.Tempo(BPM);
    // Without a tempo there is no tick length to compute, so the input passes through at full
    // level, whatever Wet and Dry say.
    if (tempo.BPM <= 0) {
      for (int32_t c = 0; c < Channels; ++c) CopyPlane(In[c], Out[c], Samples);
      return;
    }
    const float t = SamplesPerTick(Lines.SampleRate, tempo, Speed, RowsPerBeat);
    int32_t d[2];
    for (int32_t s = 0; s < 2; ++s) {
      d[s] = DelayLength(t, Speed, Sides[s].DelayRows, Sides[s].DelayTicks, Lines.LineLength());
    }
    for (int32_t c = 0; c < Channels; ++c) {
      if (!Lines.Usable(c)) {
        CopyPlane(In[c], Out[c], Samples);
        continue;
      }
      const int32_t s = c & 1;
      Lines.Echo(c, In[c], Out[c], Samples, d[s], Sides[s].FeedBack, Wet, Dry);
    }
  }
};
// Three integers, two 12-byte sides and two floats make 44 bytes; the check fails if padding or a
// new field shifts Dry.
static_assert(offsetof(TStereoDelay, Dry) + sizeof(float) == StateBytes);

}  // namespace

PQXPPlugin QXPCreateInstance() { return CreateRecord<TStereoDelay>(); }

}  // namespace QXPStereoDelay
