/*
 * Flips the signal's sign by handing a per-sample Apply and a few constants to TSwitchedUnit,
 * while CreateRecord builds the plug-in record.
 */
#include "Engine/Plugins/QXP/QXPPhaseInvert.h"

#include "Engine/Plugins/QXP/QXPUnitRecord.h"

namespace QXPPhaseInvert {

namespace {

using namespace QXPUnit;

struct TPhaseInvert : TSwitchedUnit<TPhaseInvert> {
  static constexpr const char* Name = "PhaseInvert";
  static constexpr uint32_t Code = QXPPhaseInvert::Code;
  static constexpr int32_t Flags = QXPPhaseInvert::Flags;
  static constexpr int32_t StateBytes = QXPPhaseInvert::StateBytes;
  static constexpr TParameterInfo Parameters[] = {{"Active", "", 0, 1}};

  TPhaseInvert() : TSwitchedUnit(0.0f) {}
  static float Apply(float x) { return -x; }
};
// An added field or virtual method changes the size and stops the build here.
static_assert(sizeof(TPhaseInvert) == StateBytes);

}  // namespace

PQXPPlugin QXPCreateInstance() { return CreateRecord<TPhaseInvert>(); }

}  // namespace QXPPhaseInvert
