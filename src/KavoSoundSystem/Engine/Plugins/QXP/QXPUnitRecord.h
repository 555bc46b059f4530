#pragma once
// The record of a built-in QXP unit, filled from a unit class, and the arithmetic the units share.
//
// A unit class T derives from TUnitBase and provides:
//   static constexpr const char* Name; static constexpr uint32_t Code; static constexpr int32_t
//   Flags; static constexpr int32_t StateBytes; static constexpr TParameterInfo Parameters[];
//   void* StateBlock();            the parameter block, StateBytes bytes, little-endian
//   std::string Display(int32_t);  float Get(int32_t);  void Set(int32_t, float);
//   void Process(float** In, float** Out, int32_t Samples, int32_t Channels);
// and overrides whatever else it needs of TUnitBase. The routines below call Display, Get and
// Set only for parameter numbers the unit has, and Process only with buffers and positive
// counts.
//
// Values from songs (state blobs, parameters) may be anything a file holds: the unit brings each
// into the range it works in before use (AfterWrite and Set), so no later arithmetic indexes or
// converts outside it.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "Engine/Plugins/QXP/QXPSDK.h"
#include "Engine/Plugins/QXP/QXPUnitFrame.h"

static_assert(std::endian::native == std::endian::little, "state blocks are handed out as they lie in memory");

namespace QXPUnit {

struct TParameterInfo {
  const char* Name;
  const char* UnitName;
  int32_t Min;
  int32_t Max;
};

struct TUnitBase {
  int32_t Init() { return 1; }
  void Reset() {}
  // Called after WriteData copied bytes into the state block.
  void AfterWrite() {}
  void SetBPM(int32_t, int32_t) {}
  void SetSampleRate(int32_t) {}
  void SetBufferSettings(int32_t, int32_t) {}
  void MIDISend(const TQXPMIDIEvent&) {}
};

// exp(b * ln a) in double precision, kept as a Single (Power(0, b) is 0 for b > 0).
inline float Power(float a, float b) {
  return static_cast<float>(std::exp(static_cast<double>(b) * std::log(static_cast<double>(a))));
}

// A Single whose exponent field is 0 or 255 (zero, denormal, infinity, NaN) becomes +0.
inline float Flush(float x) {
  const uint32_t exponent = (std::bit_cast<uint32_t>(x) >> 23) & 0xFFu;
  return exponent == 0 || exponent == 0xFFu ? 0.0f : x;
}

// Nearest integer, halves to even, saturated to the 32-bit range; NaN gives 0.
inline int32_t RoundInt(double x) {
  if (!(x == x)) return 0;
  const double r = std::nearbyint(x);
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

// Truncation toward zero, saturated to the 32-bit range; NaN gives 0.
inline int32_t TruncInt(double x) {
  if (!(x == x)) return 0;
  const double r = std::trunc(x);
  if (r >= 2147483647.0) return INT32_MAX;
  if (r <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(r);
}

// x brought into lo..hi; NaN becomes lo.
inline float ClampValue(float x, float lo, float hi) {
  if (!(x >= lo)) return lo;
  return x > hi ? hi : x;
}
inline int32_t ClampInt(int32_t x, int32_t lo, int32_t hi) { return std::clamp(x, lo, hi); }

// Clamping of audio to -1..1: above 1 gives 1, below -1 gives -1.
inline float ClipUnit(float x) {
  if (x > 1.0f) return 1.0f;
  if (x < -1.0f) return -1.0f;
  return x;
}

// A fixed-point text without leading blanks: FixedText(50.0, 1) is "50.0".
inline std::string FixedText(double Value, int Decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", Decimals, Value);
  return text;
}

// A signed integer: "-" before the digits of a negative number.
inline std::string SignedDigits(int64_t n) {
  return n < 0 ? "-" + QXPUnitFrame::DecimalDigits(-n) : QXPUnitFrame::DecimalDigits(n);
}

inline const char* OnOff(float Value) { return Value < 0.5f ? "off" : "on"; }

// Output plane := input plane (they may be the same buffer).
inline void CopyPlane(const float* In, float* Out, int32_t Samples) {
  if (In != Out) std::memmove(Out, In, static_cast<size_t>(Samples) * sizeof(float));
}

// A unit whose one parameter, "Active", switches a sample-by-sample function of the input on;
// switched off it passes the input through. Derived gives Apply(float).
template <class Derived>
struct TSwitchedUnit : TUnitBase {
  float Active;  // the parameter block

  explicit TSwitchedUnit(float InitialActive) : Active(InitialActive) {}
  void* StateBlock() { return &Active; }
  void AfterWrite() { Active = ClampValue(Active, 0.0f, 1.0f); }
  std::string Display(int32_t) { return OnOff(Active); }
  float Get(int32_t) { return Active; }
  void Set(int32_t, float Value) { Active = ClampValue(Value, 0.0f, 1.0f); }

  void Process(float** In, float** Out, int32_t Samples, int32_t Channels) {
    for (int32_t c = 0; c < Channels; ++c) {
      if (Active < 0.5f) {
        CopyPlane(In[c], Out[c], Samples);
      } else {
        for (int32_t i = 0; i < Samples; ++i) Out[c][i] = Derived::Apply(In[c][i]);
      }
    }
  }
};

template <class T>
T& Unit(PQXPPlugin Instance) {
  return *static_cast<T*>(Instance->InstanceData);
}

template <class T>
constexpr int32_t ParameterCount() {
  return static_cast<int32_t>(std::size(T::Parameters));
}

template <class T>
constexpr bool HasParameter(int32_t Number) {
  return Number >= 0 && Number < ParameterCount<T>();
}

// A record whose routines call the unit class T; the instance data is a new T.
template <class T>
PQXPPlugin CreateRecord() {
  PQXPPlugin r = QXPUnitFrame::NewRecord(new T);
  r->DestroyInstance = [](PQXPPlugin p) {
    delete static_cast<T*>(p->InstanceData);
    delete p;
  };
  r->InitInstance = [](PQXPPlugin p) -> int32_t { return Unit<T>(p).Init(); };
  r->ResetInstance = [](PQXPPlugin p) { Unit<T>(p).Reset(); };
  r->GetPluginName = [](PQXPPlugin, void* Buffer, int32_t* Length) {
    QXPUnitFrame::SendStringEx(Buffer, Length, T::Name);
  };
  r->GetPluginCode = [](PQXPPlugin) -> uint32_t { return T::Code; };
  r->GetFlags = [](PQXPPlugin) -> int32_t { return T::Flags; };
  r->GetParameterCount = [](PQXPPlugin) -> int32_t { return ParameterCount<T>(); };
  r->GetParameterName = [](PQXPPlugin, int32_t n, void* Buffer, int32_t* Length) {
    QXPUnitFrame::SendStringEx(Buffer, Length, HasParameter<T>(n) ? T::Parameters[n].Name : "");
  };
  r->GetParameterUnitName = [](PQXPPlugin, int32_t n, void* Buffer, int32_t* Length) {
    QXPUnitFrame::SendStringEx(Buffer, Length, HasParameter<T>(n) ? T::Parameters[n].UnitName : "");
  };
  r->GetParameterMinMax = [](PQXPPlugin, int32_t n, int32_t* Min, int32_t* Max) {
    if (!HasParameter<T>(n)) return;
    if (Min) *Min = T::Parameters[n].Min;
    if (Max) *Max = T::Parameters[n].Max;
  };
  r->GetParameterDisplay = [](PQXPPlugin p, int32_t n, void* Buffer, int32_t* Length) {
    if (!Length) return;
    QXPUnitFrame::SendStringEx(Buffer, Length, HasParameter<T>(n) ? Unit<T>(p).Display(n) : std::string());
  };
  r->GetParameter = [](PQXPPlugin p, int32_t n, float* Value) {
    if (!Value) return;
    *Value = HasParameter<T>(n) ? Unit<T>(p).Get(n) : 0.0f;
  };
  r->SetParameter = [](PQXPPlugin p, int32_t n, float Value) {
    if (HasParameter<T>(n)) Unit<T>(p).Set(n, Value);
  };
  r->ReadData = [](PQXPPlugin p, void* Buffer, int32_t* Length) {
    QXPUnitFrame::ReadState(Unit<T>(p).StateBlock(), T::StateBytes, Buffer, Length);
  };
  r->WriteData = [](PQXPPlugin p, void* Buffer, int32_t* Length) {
    if (!Length) return;
    if (!Buffer) {
      *Length = T::StateBytes;
      return;
    }
    QXPUnitFrame::WriteState(Unit<T>(p).StateBlock(), T::StateBytes, Buffer, Length);
    Unit<T>(p).AfterWrite();
  };
  r->SetBPM = [](PQXPPlugin p, int32_t Value, int32_t Fraction) { Unit<T>(p).SetBPM(Value, Fraction); };
  r->SetSampleRate = [](PQXPPlugin p, int32_t Value) { Unit<T>(p).SetSampleRate(Value); };
  r->SetBufferSettings = [](PQXPPlugin p, int32_t Samples, int32_t Channels) {
    Unit<T>(p).SetBufferSettings(Samples, Channels);
  };
  r->Process = [](PQXPPlugin p, float** In, float** Out, int32_t Samples, int32_t Channels) {
    if (!In || !Out || Samples <= 0 || Channels <= 0) return;
    Unit<T>(p).Process(In, Out, Samples, Channels);
  };
  r->MIDISend = [](PQXPPlugin p, PQXPMIDIEvent Event) {
    if (Event) Unit<T>(p).MIDISend(*Event);
  };
  return r;
}

// Sample rates beyond this are treated as this (line lengths are sized from the rate).
inline constexpr int32_t MaxSampleRate = 1536000;
inline int32_t SaneSampleRate(int32_t Value) { return std::clamp(Value, 0, MaxSampleRate); }

}  // namespace QXPUnit
