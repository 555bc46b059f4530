#pragma once
// TEngineClickRemoval: when a voice stops because its sample ran out, its last output frame is
// not cut to zero but decays exponentially (by the song's ClickRemovalFactor per frame) into the
// buffers the voice was mixed into; what is left at the end of a piece is kept as one pending
// tail per side and carried into the following pieces. Every tail decays by the same factor, so
// the tails of all voices stopped in one set of buffers add up to a single sum per side. A side
// whose tail falls below 2^-44 (about -265 dB) is over: it adds nothing more and leaves nothing
// pending, where the decay alone would hold it at a tiny value for ever and cost every later piece.
//
// With one core (CPUCORES 1) there is no lock: every call comes from the rendering thread.

#include <cstdint>
#include <memory>

#include "Engine/EngineThread.h"

class TEngineChannel;
class TEngineTrack;

class TEngineClickRemoval {
public:
  explicit TEngineClickRemoval(TEngineTrack* Track);
  TEngineClickRemoval(const TEngineClickRemoval&) = delete;
  TEngineClickRemoval& operator=(const TEngineClickRemoval&) = delete;

  void Clear();
  // A voice has just ended: its last output decays into Count frames from Left and Right; the
  // voice's last outputs become 0 and the remainder joins the pending tails.
  void ProcessChannel(TEngineChannel& Voice, float* Left, float* Right, int32_t Count);
  // Start of a piece: the pending tails decay into Count frames of Left and Right.
  void ProcessBuffer(float* Left, float* Right, int32_t Count);

  // The decay per frame: the song's ClickRemovalFactor, 0.992 without a song.
  float Factor() const;

  std::unique_ptr<TEngineCriticalSection> Lock;  // only with more than one core
  float PendingLeft = 0.0f;
  float PendingRight = 0.0f;
  TEngineTrack* Track = nullptr;
};
