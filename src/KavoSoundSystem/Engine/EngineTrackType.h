#pragma once
// The module type of a song; it selects format-specific behaviour everywhere. The values are
// stored by the native song format.

#include <cstdint>

enum TEngineTrackType : uint8_t {
  ettNone = 0,
  ettMOD = 1,
  ettS3M = 2,
  ettXM = 3,
  ettIT = 4,
  ettMT2 = 5,
  ettQXT = 6,  // the native type
  ettZMM = 7,  // mini-music songs
  ettMTM = 8,
  ettDMF = 9,
  ettMED = 10,
  ettSTM = 11,
  ettAMF = 12,
  ett669 = 13,
  ettOKT = 14,
  ettMDL = 15,
  ettULT = 16,
  ettWAV = 17,
  ettFAR = 18,
  ettPTM = 19,
  ettAMS = 20,
  ettDBM = 21,
  ettPSM = 22,
  ettAMF0 = 23,
};
