// Readers of the load order whose formats are not read yet. Each answers false, so the dispatcher
// goes on with the next one. A format's own file replaces its definition here when it is written.

#include "EngineTrack.h"

// AdLib replay formats whose readers come later.
bool TEngineTrack::LadeROL(TKavoStream&) { return false; }
