#pragma once
// The buffer set passed between the mixer, its stages, the routing graph and every plug-in call:
// 16 pointers to float buffers, one per channel (entry 0 left, entry 1 right); a caller uses the
// first ChannelCount entries.

#include <array>

using TChannelBuffers = std::array<float*, 16>;
using PChannelBuffers = TChannelBuffers*;
