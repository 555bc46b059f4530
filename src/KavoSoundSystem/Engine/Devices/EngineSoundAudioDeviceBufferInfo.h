#pragma once
// Timing records of the chunks an audio device has rendered ahead of the listener: which output
// frames each chunk covers and the track information the renderer filled for it. Answers which
// chunk sounds at a given output position, so that displays and the MIDI clock follow what is
// heard rather than what was rendered last.

#include <cstdint>
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Engine/Devices/EngineTrackInfo.h"

struct TEngineSoundAudioDeviceBufferInfo {
  int64_t StartSample = 0;  // first output frame of the chunk
  int64_t EndSample = 0;    // one past its last frame
  TEngineTrackInfo TrackInfo;
};

using TEngineSoundAudioDeviceBufferInfoPtr = std::unique_ptr<TEngineSoundAudioDeviceBufferInfo>;
using TEngineSoundAudioDeviceBufferInfoList = std::vector<TEngineSoundAudioDeviceBufferInfoPtr>;

class TEngineSoundAudioDeviceBufferInfoManager {
public:
  TEngineSoundAudioDeviceBufferInfoManager() = default;

  // The most records kept in each list (16 at creation).
  void SetCapacity(int64_t Value);
  int64_t Capacity();
  void Reset();
  // A record from the free list, or a new zeroed one; on loan until AddReady or Release.
  TEngineSoundAudioDeviceBufferInfoPtr Acquire();
  // Takes a record out of the ready list (when it is there) into the free list.
  void Release(TEngineSoundAudioDeviceBufferInfo* Info);
  void AddReady(TEngineSoundAudioDeviceBufferInfoPtr Info);
  void Cleanup();

  // The record covering Position (or the nearest one), with the chunks played before it pruned.
  // The record is only safe to read while no other thread can recycle it (the device's audio
  // lock); GetBestPossibleVisit reads it under the manager's own lock instead.
  TEngineSoundAudioDeviceBufferInfo* GetBestPossible(int64_t Position, bool& Exact);
  // GetBestPossible, then Visit(record or null, Exact) while the manager's lock is held, so the
  // record and the snapshots it links to cannot be recycled during the visit.
  void GetBestPossibleVisit(int64_t Position,
                            const std::function<void(const TEngineSoundAudioDeviceBufferInfo*, bool)>& Visit);

  int64_t FreeCount();
  int64_t ReadyCount();

private:
  TEngineSoundAudioDeviceBufferInfo* BestLocked(int64_t Position, bool& Exact);
  void SortReady();
  void ToFree(TEngineSoundAudioDeviceBufferInfoPtr Info);

  std::mutex ListLock;
  int64_t CapacityValue = 16;
  TEngineSoundAudioDeviceBufferInfoList FreeList;
  TEngineSoundAudioDeviceBufferInfoList ReadyList;
};
