/*
 * Supplies the default behaviour behind a plugin record and the helpers that units use to answer
 * the host. Text and state leave by a two-call scheme: a call with a null buffer reports the size,
 * and a second call with a buffer copies the bytes. NewRecord fills the record with harmless
 * routines, over which a unit then puts its own.
 */
#include "Engine/Plugins/QXP/QXPUnitFrame.h"

#include <cmath>
#include <cstring>

namespace QXPUnitFrame {

// Fills exactly *BufferLength bytes and adds no terminator. For "Kavo" the size query gives 4; a
// length of 4 copies it all, 2 copies "Ka", and 5 copies nothing.
void SendStringEx(void* Buffer, int32_t* BufferLength, std::string_view Text) {
  if (!BufferLength) return;
  if (!Buffer) {
    *BufferLength = static_cast<int32_t>(Text.size());
    return;
  }
  if (*BufferLength > 0 && Text.size() >= static_cast<size_t>(*BufferLength)) {
    std::memcpy(Buffer, Text.data(), static_cast<size_t>(*BufferLength));
  }
}

// A shorter length reads just the front of the state; a longer one copies nothing, which keeps the
// read inside the block.
void ReadState(const void* State, int32_t StateSize, void* Buffer, int32_t* BufferLength) {
  if (!BufferLength) return;
  if (!Buffer) {
    *BufferLength = StateSize;
    return;
  }
  if (*BufferLength > 0 && *BufferLength <= StateSize) {
    std::memcpy(Buffer, State, static_cast<size_t>(*BufferLength));
  }
}

// A shorter block replaces only the front: 40 bytes written to a 44-byte state leave the last four
// as they were. The contents are not checked here, so the unit must bring them into range
// afterwards.
void WriteState(void* State, int32_t StateSize, const void* Buffer, const int32_t* BufferLength) {
  if (!BufferLength || !Buffer) return;
  if (*BufferLength > 0 && *BufferLength <= StateSize) {
    std::memcpy(State, Buffer, static_cast<size_t>(*BufferLength));
  }
}

namespace {
void NoInstanceProc(PQXPPlugin) {}
int32_t InitSucceeds(PQXPPlugin) { return 1; }
void SendVendorName(PQXPPlugin, void* Buffer, int32_t* BufferLength) {
  SendStringEx(Buffer, BufferLength, VendorName);
}
int32_t SendVersion(PQXPPlugin) { return PluginVersion; }
int32_t NoCount(PQXPPlugin) { return 0; }
uint32_t NoCode(PQXPPlugin) { return 0; }
void NoText(PQXPPlugin, void* Buffer, int32_t* BufferLength) { SendStringEx(Buffer, BufferLength, ""); }
void NoParameterText(PQXPPlugin, int32_t, void* Buffer, int32_t* BufferLength) {
  SendStringEx(Buffer, BufferLength, "");
}
void NoMinMax(PQXPPlugin, int32_t, int32_t*, int32_t*) {}
void NoGetParameter(PQXPPlugin, int32_t, float* Value) {
  if (Value) *Value = 0.0f;
}
void NoSetParameter(PQXPPlugin, int32_t, float) {}
// Serves both ReadData and WriteData: a size query is told there are 0 bytes of state.
void NoData(PQXPPlugin, void* Buffer, int32_t* BufferLength) {
  if (BufferLength && !Buffer) *BufferLength = 0;
}
void NoSetBPM(PQXPPlugin, int32_t, int32_t) {}
void NoSetSampleRate(PQXPPlugin, int32_t) {}
void NoSetBufferSettings(PQXPPlugin, int32_t, int32_t) {}
void NoProcess(PQXPPlugin, float**, float**, int32_t, int32_t) {}
void NoMIDI(PQXPPlugin, PQXPMIDIEvent) {}
}  // namespace

// The default DestroyInstance frees nothing. Whoever calls this must install one that deletes both
// the record and InstanceData, as CreateRecord does.
PQXPPlugin NewRecord(void* InstanceData) {
  auto* record = new TQXPPlugin{};
  record->InstanceData = InstanceData;
  record->Reserved1 = 0;
  record->Latency = 0;
  record->DestroyInstance = NoInstanceProc;
  record->InitInstance = InitSucceeds;
  record->ResetInstance = NoInstanceProc;
  record->GetVendorName = SendVendorName;
  record->GetPluginName = NoText;
  record->GetPluginVersion = SendVersion;
  record->GetPluginCode = NoCode;
  record->GetFlags = NoCount;
  record->GetParameterCount = NoCount;
  record->GetParameterName = NoParameterText;
  record->GetParameterUnitName = NoParameterText;
  record->GetParameterMinMax = NoMinMax;
  record->GetParameterDisplay = NoParameterText;
  record->GetParameter = NoGetParameter;
  record->SetParameter = NoSetParameter;
  record->ReadData = NoData;
  record->WriteData = NoData;
  record->SetBPM = NoSetBPM;
  record->SetSampleRate = NoSetSampleRate;
  record->SetBufferSettings = NoSetBufferSettings;
  record->Idle = NoInstanceProc;
  record->Process = NoProcess;
  record->MIDISend = NoMIDI;
  // Left null, unlike the routines above, so it needs a check before a call.
  record->MIDISendToHost = nullptr;
  return record;
}

std::string DecimalDigits(int64_t n) {
  if (n < 0) return std::string();
  if (n == 0) return "0";
  std::string digits;
  while (n > 0) {
    digits.insert(digits.begin(), static_cast<char>('0' + n % 10));
    n /= 10;
  }
  return digits;
}

std::string DecibelText(float Gain) {
  // Written as a negation so that NaN also ends here.
  if (!(Gain > 0.0f)) return "-Inf.";
  const float d = static_cast<float>(20.0 * std::log(static_cast<double>(Gain)) / std::log(10.0));
  const float t = d * 100.0f;
  // Truncation toward zero, saturated: a gain of infinity must not make the conversion undefined.
  const double limit = 9.2e18;
  const double td = std::trunc(static_cast<double>(t));
  const int64_t ti = td >= limit ? INT64_C(9200000000000000000) : td <= -limit ? -INT64_C(9200000000000000000)
                                                                              : static_cast<int64_t>(td);
  // From hundredths to tenths: a gain of 2 is 6.0206 dB, so 602 becomes 60 and the text "6.0".
  int64_t n = ti / 10;
  // The sign is taken after truncation, so -0.05 dB reads "0.0" and not "-0.0".
  const bool negative = n < 0;
  if (negative) n = -n;
  std::string text = DecimalDigits(n);
  if (text.size() >= 2) {
    text.insert(text.size() - 1, ".");
  } else {
    text = "0." + text;
  }
  return negative ? "-" + text : text;
}

}  // namespace QXPUnitFrame
