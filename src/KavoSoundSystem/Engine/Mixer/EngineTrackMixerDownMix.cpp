// The down-mix: the float mix buffers into the output frame format (8, 16, 24 or 32-bit integers,
// signed or offset binary, or 32-bit floats; mono or stereo; little-endian, left first).

#include <algorithm>
#include <cstring>
#include <utility>

#include "Engine/Mixer/EngineTrackMixer.h"

namespace {

// Writes the low Bytes bytes of Value, lowest first, and moves Out past them, so successive calls
// pack samples without gaps. Higher bits are dropped, so a value too large for the width would
// wrap.
template <int Bytes>
inline void PutValue(uint8_t*& Out, int32_t Value, bool Signed) {
  uint32_t v = static_cast<uint32_t>(Value);
  // Flipping the sign bit turns two's complement into offset binary: at 8 bits, -128 becomes 0, 0
  // becomes 128 and 127 becomes 255.
  if (!Signed) v ^= uint32_t{1} << (Bytes * 8 - 1);
  for (int b = 0; b < Bytes; ++b) *Out++ = static_cast<uint8_t>(v >> (8 * b));
}

inline float MonoOf(float Left, float Right) {
  return static_cast<float>((static_cast<double>(Left) + static_cast<double>(Right)) * 0.5);
}

// Both sides go through the same Dither instance, left before right; mono averages first and so
// calls it once per frame.
template <int Bytes>
void WriteIntegers(uint8_t* Out, const float* Left, const float* Right, int32_t Count, bool Stereo, bool Signed,
                   EngineFunctions::TEngineDitherInstance& Dither) {
  if (Stereo) {
    for (int32_t i = 0; i < Count; ++i) {
      PutValue<Bytes>(Out, EngineFunctions::DitherProcess(Dither, Left[i]), Signed);
      PutValue<Bytes>(Out, EngineFunctions::DitherProcess(Dither, Right[i]), Signed);
    }
  } else {
    for (int32_t i = 0; i < Count; ++i)
      PutValue<Bytes>(Out, EngineFunctions::DitherProcess(Dither, MonoOf(Left[i], Right[i])), Signed);
  }
}

}  // namespace

// Clips in place, so the mix buffers themselves stay changed after the call.
void TEngineTrackMixer::ProcessClipping(int32_t Count) {
  const int32_t channels = std::min<int32_t>(MixChannelCount, 2);
  for (int32_t k = 0; k < channels; ++k) {
    float* buffer = Buffers[static_cast<size_t>(k)];
    if (buffer == nullptr) continue;
    for (int32_t i = 0; i < Count; ++i) buffer[i] = EngineFunctions::Clip(buffer[i], -1.0f, 1.0f);
  }
}

void TEngineTrackMixer::DownMix(void* Destination, int32_t Count) {
  if (Destination == nullptr || Count <= 0) return;
  // Integer output is clipped even with Clipping off; float output may otherwise exceed 1.0.
  if (Clipping || !FloatingPoint) ProcessClipping(Count);
  const float* left = Buffers[0];
  // Without a second buffer, both sides read the first one.
  const float* right = Buffers[1] != nullptr ? Buffers[1] : Buffers[0];
  // Only the pointers are swapped; mono output is unaffected, since the average is symmetric.
  if (FlipStereo) std::swap(left, right);
  const bool stereo = Channels == 2;
  if (Channels != 1 && Channels != 2) return;
  auto* out = static_cast<uint8_t*>(Destination);
  if (FloatingPoint) {
    if (stereo) {
      for (int32_t i = 0; i < Count; ++i) {
        std::memcpy(out, &left[i], 4);
        std::memcpy(out + 4, &right[i], 4);
        out += 8;
      }
    } else {
      for (int32_t i = 0; i < Count; ++i) {
        const float v = MonoOf(left[i], right[i]);
        std::memcpy(out, &v, 4);
        out += 4;
      }
    }
    return;
  }
  // Any other width writes nothing. A 24-bit stereo frame takes 6 bytes.
  switch (Bits) {
    case 8: WriteIntegers<1>(out, left, right, Count, stereo, Signed, Dither); break;
    case 16: WriteIntegers<2>(out, left, right, Count, stereo, Signed, Dither); break;
    case 24: WriteIntegers<3>(out, left, right, Count, stereo, Signed, Dither); break;
    case 32: WriteIntegers<4>(out, left, right, Count, stereo, Signed, Dither); break;
    default: break;
  }
}
