#pragma once
// The mini-music block synthesiser: an instrument is a program of up to 16 operations that fill,
// combine, oscillate, shape and filter float layer buffers; DoSynth runs one channel's program
// over a block of frames. The player that owns channels, triggers notes and mixes the layers is
// the caller's: every layer must hold at least twice the frame count (the fills write both
// halves of a stereo block).

#include <array>
#include <cstdint>

namespace KavoMiniMusic {

struct TZMMSample {
  float Left;
  float Right;
};

constexpr int32_t ZMMLayers = 16;
constexpr int32_t ZMMOpcodeSlots = 16;
constexpr uint8_t ZMMOpcodeCount = 20;

using TZMMLayerBuffers = std::array<float*, ZMMLayers>;
using PZMMLayerBuffers = TZMMLayerBuffers*;
using TZMMByteParameters = std::array<uint8_t, 16>;
using TZMMFloatParameters = std::array<float, 16>;

enum TZMMOpcodeKind : uint8_t {
  zoFillValue, zoFillPeriodFrequency, zoFillFrequency, zoCopy, zoAdd, zoSub, zoMul, zoDiv,
  zoGenerateSmoothPhase, zoGenerateStepPhase, zoGenerateWaveform, zoGenerateWaveformWithFeedback,
  zoGeneratePulse, zoGeneratePulseWithFeedback, zoGenerateNoise, zoGenerateADSR, zoLowPassFilter,
  zoHighPassFilter, zoClipping, zoNegative,
};

struct TZMMOpcode {
  uint8_t Opcode = 0;
  TZMMByteParameters ByteParameters{};
  TZMMFloatParameters FloatParameters{};
};
using PZMMOpcode = const TZMMOpcode*;

// The per-operation state kept from block to block.
struct TZMMOpcodeInfo {
  TZMMByteParameters ByteParameters{};
  TZMMFloatParameters FloatParameters{};
};
using PZMMOpcodeInfo = TZMMOpcodeInfo*;

struct TZMMInstrument {
  uint8_t Unused = 0;
  uint8_t Count = 0;  // operations to run; at most 16 are run
  std::array<TZMMOpcode, ZMMOpcodeSlots> Opcodes{};
};

struct TZMMChannel {
  float Frequency = 0.0f;  // of the note, Hz
  bool Release = false;
  TZMMInstrument Instrument;
  std::array<TZMMOpcodeInfo, ZMMOpcodeSlots> Infos{};
};
using PZMMChannel = TZMMChannel*;

using TZMMOpcodeProc = void (*)(PZMMLayerBuffers buffers, int32_t frames, int32_t sampleRate, PZMMOpcode opcode,
                                PZMMOpcodeInfo info, float frequency, bool release);

// The noise generator's state, shared by all channels; 0x12345678 at start-up.
extern uint32_t NoiseSeed;
constexpr uint32_t InitialNoiseSeed = 0x12345678u;

void FillFloat(float* p, uint32_t count, float value);
double Pow(double a, double b);
double Tan(double x);

void DoFillValue(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoFillPeriodFrequency(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoFillFrequency(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoCopy(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoAdd(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoSub(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoMul(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoDiv(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoGenerateSmoothPhase(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoGenerateStepPhase(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoGenerateWaveform(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoGenerateWaveformWithFeedback(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoGeneratePulse(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoGeneratePulseWithFeedback(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoGenerateNoise(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoGenerateADSR(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoLowPassFilter(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoHighPassFilter(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoClipping(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);
void DoNegative(PZMMLayerBuffers, int32_t, int32_t, PZMMOpcode, PZMMOpcodeInfo, float, bool);

// The operations by opcode.
extern const std::array<TZMMOpcodeProc, ZMMOpcodeCount> OpcodeProcs;

// Runs the channel's operations in order (at most 16; opcodes of 20 or more are skipped).
void DoSynth(PZMMLayerBuffers buffers, int32_t frames, int32_t sampleRate, PZMMChannel channel);

}  // namespace KavoMiniMusic
