#include "EngineResampling.h"

namespace EngineResampling {

void BereiteFastSINCFuerInterpolation(int32_t method) {
  // The shared windowed-sinc table holder is created with the mixer; until it exists there is no
  // table to build, so every method is a no-op here. The mixer's table holder hooks in at this
  // point (method − 5 selects its level) when it is built.
  (void)method;
}

}  // namespace EngineResampling
