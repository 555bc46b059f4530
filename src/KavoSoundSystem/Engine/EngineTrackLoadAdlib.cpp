// The AdLib/OPL readers in their trial order (positions 16..56 of the load order).

#include "EngineTrack.h"

// Hands the stream to the single reader at this zero-based index and returns that reader's answer,
// so a caller tries the formats by counting up from 0. The case labels keep the positions of the
// overall load order: index 35 becomes 51 and runs LadeAdlibIMF. Renumbering a case changes which
// reader sees an ambiguous file first.
bool TEngineTrack::LadeAdlibFormat(int32_t index, TKavoStream& stream) {
  // Index 0 is position 16 (SAT); weak signatures (IMF/WLF, D00, KSM, ...) stand late.
  switch (index + 16) {
    case 16: return LadeSAT(stream);
    case 17: return LadeSA2(stream);
    case 18: return LadeDFM(stream);
    case 19: return LadeMTK(stream);
    case 20: return LadeAMD(stream);
    case 21: return LadeMAD(stream);
    case 22: return LadeMTR(stream);
    case 23: return LadeMKJ(stream);
    case 24: return LadePLX(stream);
    case 25: return LadeDMO(stream);
    case 26: return LadeXSM(stream);
    case 27: return LadeDTM(stream);
    case 28: return LadeFMC(stream);
    case 29: return LadeSNG(stream);
    case 30: return LadeRAW(stream);
    case 31: return LadeDRO(stream);
    case 32: return LadeCMF(stream);
    // Keeps its position although LadeROL answers false without touching the stream, so the
    // readers after it keep their numbers.
    case 33: return LadeROL(stream);
    case 34: return LadeAdlibMIDI(stream);
    case 35: return LadeHERAD(stream);
    case 36: return LadeJBM(stream);
    case 37: return LadeCMFMacsOpera(stream);
    case 38: return LadeU6M(stream);
    case 39: return LadeXADHyp(stream);
    case 40: return LadeXADPsi(stream);
    case 41: return LadeXADFlash(stream);
    case 42: return LadeXADBmf(stream);
    case 43: return LadeXADRat(stream);
    case 44: return LadeXADHybrid(stream);
    case 45: return LadePIS(stream);
    case 46: return LadeRAD(stream);
    case 47: return LadeCFF(stream);
    case 48: return LadeFMK(stream);
    case 49: return LadeA2M(stream);
    case 50: return LadeA2T(stream);
    case 51: return LadeAdlibIMF(stream);
    case 52: return LadeD00(stream);
    case 53: return LadeKSM(stream);
    case 54: return LadeAdlibTracker(stream);
    case 55: return LadeLDS(stream);
    case 56: return LadeHSC(stream);
    // Index 41 and above, like a negative one, gets the same false as a refused format.
    default: return false;
  }
}
