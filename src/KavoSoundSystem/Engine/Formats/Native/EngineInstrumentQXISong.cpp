// The QXI reader's and writer's way into the song loader, the new-song step and the native song
// writer of the song object: each body is one call of the song's own routine.

#include "Engine/Formats/Native/EngineInstrumentQXISong.h"

#include "Engine/Playback/EngineTrack.h"

namespace EngineQXISong {

bool Load(TEngineTrack& song, TKavoStream& stream) { return song.Load(stream); }

void New(TEngineTrack& song) { song.New(ettQXT); }

bool Save(TEngineTrack& song, TKavoStream& stream) { return song.SpeichereOldQXT(stream); }

}  // namespace EngineQXISong
