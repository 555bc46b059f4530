/*
 * Implements a gain stage as a set of plain functions hung into a QXP plug-in record. Each
 * function receives the record and reaches the single stored value through Data. SetParameter and
 * WriteData both clamp that value, so Process can use it without checking. QXPCreateInstance
 * allocates the state and connects the functions, and DestroyInstance frees state and record
 * together.
 */
#include "Engine/Plugins/QXP/QXPAmplifer.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "Engine/Plugins/QXP/QXPUnitFrame.h"
#include "Engine/Plugins/QXP/QXPUnitRecord.h"

namespace QXPAmplifer {

namespace {

// This struct is itself the stored state, so a new field would change the saved layout; working
// values do not belong here.
struct TInstance {
  float Gain = 0.5f;  // the parameter block
};
static_assert(sizeof(TInstance) == StateBytes);
// The state block is handed out as it lies in memory; the stored form is little-endian.
static_assert(std::endian::native == std::endian::little);

TInstance& Data(PQXPPlugin Instance) { return *static_cast<TInstance*>(Instance->InstanceData); }


void DestroyInstance(PQXPPlugin Instance) {
  // The cast is required, as deleting through a void pointer is undefined. The state goes first
  // because its pointer is read from the record.
  delete static_cast<TInstance*>(Instance->InstanceData);
  delete Instance;
}

void GetPluginName(PQXPPlugin, void* Buffer, int32_t* BufferLength) {
  QXPUnitFrame::SendStringEx(Buffer, BufferLength, "Amplifer");
}

uint32_t GetPluginCode(PQXPPlugin) { return Code; }
int32_t GetFlags(PQXPPlugin) { return Flags; }
int32_t GetParameterCount(PQXPPlugin) { return 1; }

void GetParameterName(PQXPPlugin, int32_t Number, void* Buffer, int32_t* BufferLength) {
  QXPUnitFrame::SendStringEx(Buffer, BufferLength, Number == 0 ? "Gain" : "");
}

void GetParameterUnitName(PQXPPlugin, int32_t Number, void* Buffer, int32_t* BufferLength) {
  QXPUnitFrame::SendStringEx(Buffer, BufferLength, Number == 0 ? "db" : "");
}

void GetParameterMinMax(PQXPPlugin, int32_t Number, int32_t* Min, int32_t* Max) {
  // Any other number leaves the caller's variables untouched.
  if (Number != 0) return;
  if (Min) *Min = 0;
  if (Max) *Max = 100;
}

void GetParameterDisplay(PQXPPlugin Instance, int32_t Number, void* Buffer, int32_t* BufferLength) {
  // Uses the same factor as Process: Gain 0.5 is shown as the level of 1.0, Gain 1 as that of 2.0.
  const std::string text = Number == 0 ? QXPUnitFrame::DecibelText(2.0f * Data(Instance).Gain) : std::string();
  QXPUnitFrame::SendStringEx(Buffer, BufferLength, text);
}

void GetParameter(PQXPPlugin Instance, int32_t Number, float* Value) {
  if (!Value) return;
  *Value = Number == 0 ? Data(Instance).Gain : 0.0f;
}

// Songs and hosts can hand in any float: the gain is kept in its 0..1 range (NaN gives 0) so that no
// NaN or infinity reaches the mix.
void SetParameter(PQXPPlugin Instance, int32_t Number, float Value) {
  if (Number == 0) Data(Instance).Gain = QXPUnit::ClampValue(Value, 0.0f, 1.0f);
}

void ReadData(PQXPPlugin Instance, void* Buffer, int32_t* BufferLength) {
  QXPUnitFrame::ReadState(&Data(Instance), StateBytes, Buffer, BufferLength);
}

void WriteData(PQXPPlugin Instance, void* Buffer, int32_t* BufferLength) {
  QXPUnitFrame::WriteState(&Data(Instance), StateBytes, Buffer, BufferLength);
  // The bytes arrive unchecked, so the range is restored afterwards: a stored 3.0 becomes 1.0.
  Data(Instance).Gain = QXPUnit::ClampValue(Data(Instance).Gain, 0.0f, 1.0f);
}

void Process(PQXPPlugin Instance, float** InBuffer, float** OutBuffer, int32_t Samples, int32_t Channels) {
  if (Samples <= 0) return;
  // Read once, so the gain is constant within a block.
  const float g = 2.0f * Data(Instance).Gain;
  // Floats next to 1 are about 1e-7 apart, so in effect only a gain of exactly 1 qualifies.
  const bool unity = std::fabs(static_cast<double>(g) - 1.0) < 1e-12;
  for (int32_t c = 0; c < Channels; ++c) {
    const float* in = InBuffer[c];
    float* out = OutBuffer[c];
    if (unity) {
      // In-place buffers need no work, and memmove also copes with overlapping ones.
      if (out != in) std::memmove(out, in, static_cast<size_t>(Samples) * sizeof(float));
    } else {
      // The result is not limited: at Gain 1 a sample of 0.8 leaves as 1.6.
      for (int32_t i = 0; i < Samples; ++i) out[i] = in[i] * g;
    }
  }
}


}  // namespace

PQXPPlugin QXPCreateInstance() {
  PQXPPlugin record = QXPUnitFrame::NewRecord(new TInstance);
  record->DestroyInstance = DestroyInstance;
  record->GetPluginName = GetPluginName;
  record->GetPluginCode = GetPluginCode;
  record->GetFlags = GetFlags;
  record->GetParameterCount = GetParameterCount;
  record->GetParameterName = GetParameterName;
  record->GetParameterUnitName = GetParameterUnitName;
  record->GetParameterMinMax = GetParameterMinMax;
  record->GetParameterDisplay = GetParameterDisplay;
  record->GetParameter = GetParameter;
  record->SetParameter = SetParameter;
  record->ReadData = ReadData;
  record->WriteData = WriteData;
  record->Process = Process;
  return record;
}

}  // namespace QXPAmplifer
