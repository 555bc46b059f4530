#pragma once
// Small routines on float buffers and buffer sets, used by the plug-in hosting and the routing
// graph.

#include <cstdint>

#include "Engine/Plugins/EngineChannelBuffers.h"

namespace EngineBufferUtils {

// Copies Count floats of each of the first Channels buffers of Source into Destination; nothing
// when either set is null or Count or Channels is not positive.
void CopyOutputPluginBuffer(PChannelBuffers Destination, PChannelBuffers Source, int32_t Count, int32_t Channels);
// The same copy, source first.
void CopyPluginBuffer(PChannelBuffers Source, PChannelBuffers Destination, int32_t Count, int32_t Channels);
// Zeroes Count floats; nothing for a null buffer or a Count that is not positive.
void ClearFloatBuffer(float* Buffer, int32_t Count);
// Replaces zeros, denormals, infinities and NaNs by +0.0; normal numbers stay as they are.
void CleanFloatBuffer(float* Buffer, int32_t Count);

}  // namespace EngineBufferUtils
