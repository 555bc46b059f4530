// The QXI reader's and writer's way into the song loader, the new-song step and the native song
// writer of the song object. The loader and the writer do not exist yet: until they do, loading
// leaves the song without a module (so no QXI file loads) and writing reports failure. Each body
// is, or becomes, one call of the song's own routine.

#include "EngineInstrumentQXISong.h"

#include "EngineTrack.h"

namespace EngineQXISong {

bool Load(TEngineTrack& /*song*/, TKavoStream& /*stream*/) { return false; }

void New(TEngineTrack& song) { song.New(ettQXT); }

bool Save(TEngineTrack& /*song*/, TKavoStream& /*stream*/) { return false; }

}  // namespace EngineQXISong
