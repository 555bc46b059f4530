/*
 * Copies, zeroes and tidies float buffers in place, with one copy routine behind both argument
 * orders. Empty requests and null buffers are passed over, so callers need not check for them
 * first.
 */
#include "Engine/Mixer/EngineBufferUtils.h"

#include <algorithm>
#include <cstring>

#include "Engine/EngineFunctions.h"

namespace EngineBufferUtils {

void CopyOutputPluginBuffer(PChannelBuffers Destination, PChannelBuffers Source, int32_t Count, int32_t Channels) {
  if (Destination == nullptr || Source == nullptr || Count <= 0 || Channels <= 0) return;
  // Limits the loop to the channels Destination has, so a larger Channels copies fewer instead of
  // indexing past the set.
  const int32_t channels = std::min<int32_t>(Channels, static_cast<int32_t>(Destination->size()));
  for (int32_t c = 0; c < channels; ++c) {
    float* to = (*Destination)[static_cast<size_t>(c)];
    const float* from = (*Source)[static_cast<size_t>(c)];
    // The two sets may share buffers: a channel that is one buffer in both is skipped.
    if (to != nullptr && from != nullptr && to != from)
      std::memmove(to, from, static_cast<size_t>(Count) * sizeof(float));
  }
}

void CopyPluginBuffer(PChannelBuffers Source, PChannelBuffers Destination, int32_t Count, int32_t Channels) {
  CopyOutputPluginBuffer(Destination, Source, Count, Channels);
}

void ClearFloatBuffer(float* Buffer, int32_t Count) {
  if (Buffer == nullptr || Count <= 0) return;
  std::fill(Buffer, Buffer + Count, 0.0f);
}

void CleanFloatBuffer(float* Buffer, int32_t Count) {
  if (Buffer == nullptr) return;
  for (int32_t i = 0; i < Count; ++i) {
    EngineFunctions::KillDenormal(Buffer[i]);
    if (Buffer[i] == 0.0f) Buffer[i] = 0.0f;  // -0.0 becomes +0.0
  }
}

}  // namespace EngineBufferUtils
