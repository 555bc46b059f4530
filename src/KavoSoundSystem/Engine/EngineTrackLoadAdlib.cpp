// The AdLib/OPL readers in their trial order (positions 16..56 of the load order). The ones not
// read yet answer false, so the dispatcher goes on with the next.

#include "EngineTrack.h"

bool TEngineTrack::LadeAdlibFormat(int32_t index, TKavoStream& stream) {
  // Index 0 is position 16 (SAT); weak signatures (IMF/WLF, D00, KSM, ...) stand late.
  switch (index + 16) {
    case 29: return LadeSNG(stream);
    case 30: return LadeRAW(stream);
    case 31: return LadeDRO(stream);
    case 32: return LadeCMF(stream);
    case 33: return LadeROL(stream);
    case 34: return LadeAdlibMIDI(stream);
    case 35: return LadeHERAD(stream);
    case 36: return LadeJBM(stream);
    case 38: return LadeU6M(stream);
    case 49: return LadeA2M(stream);
    case 50: return LadeA2T(stream);
    case 51: return LadeAdlibIMF(stream);
    case 53: return LadeKSM(stream);
    case 55: return LadeLDS(stream);
    default: return false;
  }
}
