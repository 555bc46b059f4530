// A built-in effect or instrument unit (all but the gain unit) driven by the input: which unit, its state blob (as a song would restore
// it), parameter changes, tempo, MIDI and blocks of audio with varying channel counts and lengths.
// Whatever the input, the unit stays inside its buffers and every output value is finite.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Plugins/QXP/QXPBassBooster.h"
#include "Engine/Plugins/QXP/QXPBitCrusher.h"
#include "Engine/Plugins/QXP/QXPClipper.h"
#include "Engine/Plugins/QXP/QXPCompressor.h"
#include "Engine/Plugins/QXP/QXPDecimator.h"
#include "Engine/Plugins/QXP/QXPDelay.h"
#include "Engine/Plugins/QXP/QXPDistortion.h"
#include "Engine/Plugins/QXP/QXPParamEQ.h"
#include "Engine/Plugins/QXP/QXPPhaseInvert.h"
#include "Engine/Plugins/QXP/QXPPitchShifter.h"
#include "Engine/Plugins/QXP/QXPReverb.h"
#include "Engine/Plugins/QXP/QXPStereoDelay.h"
#include "Engine/Plugins/QXP/QXPTB303.h"

namespace {

constexpr TQXPCreateInstance Units[] = {
    QXPPitchShifter::QXPCreateInstance, QXPPhaseInvert::QXPCreateInstance, QXPDistortion::QXPCreateInstance,
    QXPDecimator::QXPCreateInstance,    QXPCompressor::QXPCreateInstance,  QXPClipper::QXPCreateInstance,
    QXPBitCrusher::QXPCreateInstance,   QXPDelay::QXPCreateInstance,       QXPStereoDelay::QXPCreateInstance,
    QXPReverb::QXPCreateInstance,       QXPBassBooster::QXPCreateInstance, QXPTB303::QXPCreateInstance,
    QXPParamEQ::QXPCreateInstance,
};

struct TReader {
  const uint8_t* Data;
  size_t Size;
  size_t Pos = 0;
  uint8_t Byte() { return Pos < Size ? Data[Pos++] : 0; }
  float Single() {
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) bits |= static_cast<uint32_t>(Byte()) << (8 * k);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  bool More() const { return Pos < Size; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TReader r{Data, Size};
  const TQXPCreateInstance create = Units[r.Byte() % std::size(Units)];
  PQXPPlugin p = create();
  p->InitInstance(p);
  // Small sample rates keep the delay lines small; the rate still varies.
  p->SetSampleRate(p, 1000 + 100 * r.Byte());
  int32_t channels = 1 + r.Byte() % 4;
  p->SetBufferSettings(p, 256, channels);
  p->SetBPM(p, r.Byte(), r.Byte() << 8);
  int32_t size = 0;
  p->ReadData(p, nullptr, &size);
  std::vector<uint8_t> blob(static_cast<size_t>(size));
  for (uint8_t& b : blob) b = r.Byte();
  p->WriteData(p, blob.data(), &size);

  std::vector<std::vector<float>> in(4, std::vector<float>(256)), out(4, std::vector<float>(256));
  float* inPtr[4];
  float* outPtr[4];
  for (int c = 0; c < 4; ++c) {
    inPtr[c] = in[c].data();
    outPtr[c] = out[c].data();
  }
  for (int step = 0; step < 32 && r.More(); ++step) {
    switch (r.Byte() % 5) {
      case 0:
        p->SetParameter(p, r.Byte() % 32, r.Single());
        break;
      case 1: {
        TQXPMIDIEvent e{0, {r.Byte(), r.Byte(), r.Byte(), 0}, nullptr, 0};
        p->MIDISend(p, &e);
        break;
      }
      case 2:
        channels = 1 + r.Byte() % 4;
        p->SetBufferSettings(p, 256, channels);
        break;
      case 3:
        p->ResetInstance(p);
        break;
      default: {
        const int32_t samples = 1 + r.Byte();
        const float level = std::ldexp(1.0f, (r.Byte() % 8) - 4);
        for (int c = 0; c < channels; ++c) {
          for (int i = 0; i < samples; ++i) in[c][i] = level * std::sin(0.01f * (i + 1) * (c + 1) * (step + 1));
        }
        p->Process(p, inPtr, outPtr, samples, channels);
        for (int c = 0; c < channels; ++c) {
          for (int i = 0; i < samples; ++i) {
            if (!std::isfinite(out[c][i])) std::abort();
          }
        }
      }
    }
  }
  p->DestroyInstance(p);
  return 0;
}
