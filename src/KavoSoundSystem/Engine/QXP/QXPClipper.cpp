/*
 * Passes each sample of every channel through ClipUnit while its one parameter, Active, is 0.5 or
 * more, and hands the channel to CopyPlane otherwise.
 */
#include "QXPClipper.h"

#include "QXPUnitRecord.h"

namespace QXPClipper {

namespace {

using namespace QXPUnit;

struct TClipper : TUnitBase {
  static constexpr const char* Name = "Clipper";
  static constexpr uint32_t Code = QXPClipper::Code;
  static constexpr int32_t Flags = QXPClipper::Flags;
  static constexpr int32_t StateBytes = QXPClipper::StateBytes;
  static constexpr TParameterInfo Parameters[] = {{"Active", "", 0, 100}};

  float Active = 1.0f;  // the parameter block

  void* StateBlock() { return &Active; }
  // Set limits the value it stores itself; a block written through StateBlock's pointer needs the
  // same limit here.
  void AfterWrite() { Active = ClampValue(Active, 0.0f, 1.0f); }
  std::string Display(int32_t) { return OnOff(Active); }
  float Get(int32_t) { return Active; }
  void Set(int32_t, float Value) { Active = ClampValue(Value, 0.0f, 1.0f); }

  void Process(float** In, float** Out, int32_t Samples, int32_t Channels) {
    for (int32_t c = 0; c < Channels; ++c) {
      if (Active < 0.5f) {
        CopyPlane(In[c], Out[c], Samples);
      } else {
        for (int32_t i = 0; i < Samples; ++i) Out[c][i] = ClipUnit(In[c][i]);
      }
    }
  }
};
// StateBlock exposes the object's own memory, so a new member that changes its size stops the
// build.
static_assert(sizeof(TClipper) == StateBytes);

}  // namespace

PQXPPlugin QXPCreateInstance() { return CreateRecord<TClipper>(); }

}  // namespace QXPClipper
