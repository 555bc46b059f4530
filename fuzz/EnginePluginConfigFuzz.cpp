// A plug-in slot's configuration blob as a song delivers it: arbitrary bytes loaded into a slot
// holding the built-in gain unit, into one whose plug-in could not be opened, and saved again.
#include <cstddef>
#include <cstdint>

#include "Engine/Plugins/EnginePlugin.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Plugins/QXP/QXPAmplifer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > (1u << 20)) return 0;
  InitQXP();
  TKavoStream blob;
  if (Size > 0) blob.Write(Data, static_cast<int32_t>(Size));

  TEnginePlugin open;
  open.InitInternal(QXPAmplifer::QXPCreateInstance);
  blob.Seek(0);
  open.LoadConfig(&blob);
  TKavoStream saved;
  open.SaveConfig(&saved);
  float left[4] = {0.5f, -0.5f, 1.0f, 0.0f}, right[4] = {0.25f, 0.0f, -1.0f, 0.75f};
  float outL[4], outR[4];
  TChannelBuffers in{}, out{};
  in[0] = left;
  in[1] = right;
  out[0] = outL;
  out[1] = outR;
  open.Process(&in, &out, 4, 44100, 1, 125, 0, 2);

  TEnginePlugin missing;
  blob.Seek(0);
  missing.LoadConfig(&blob);
  TKavoStream kept;
  missing.SaveConfig(&kept);
  if (kept.Size() != static_cast<int32_t>(Size)) __builtin_trap();  // written back unchanged
  return 0;
}
