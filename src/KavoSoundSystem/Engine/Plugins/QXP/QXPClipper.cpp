/*
 * Clamps samples one at a time, without memory between them. The unit supplies its starting switch
 * value and Apply; TSwitchedUnit, which receives the unit type as its template argument, provides
 * the parameter handling and processing around them.
 */
#include "Engine/Plugins/QXP/QXPClipper.h"

#include "Engine/Plugins/QXP/QXPUnitRecord.h"

namespace QXPClipper {

namespace {

using namespace QXPUnit;

struct TClipper : TSwitchedUnit<TClipper> {
  static constexpr const char* Name = "Clipper";
  static constexpr uint32_t Code = QXPClipper::Code;
  static constexpr int32_t Flags = QXPClipper::Flags;
  static constexpr int32_t StateBytes = QXPClipper::StateBytes;
  static constexpr TParameterInfo Parameters[] = {{"Active", "", 0, 100}};

  TClipper() : TSwitchedUnit(1.0f) {}
  static float Apply(float x) { return ClipUnit(x); }
};
static_assert(sizeof(TClipper) == StateBytes);

}  // namespace

PQXPPlugin QXPCreateInstance() { return CreateRecord<TClipper>(); }

}  // namespace QXPClipper
