// Readers of the load order whose formats are not read yet. Each answers false, so the dispatcher
// goes on with the next one. A format's own file replaces its definition here when it is written.

#include "EngineTrack.h"

// The 41 AdLib/OPL readers (SAT, SA2, DFM, ... HSC) in their trial order: they come later.
bool TEngineTrack::LadeAdlibFormat(int32_t, TKavoStream&) { return false; }
