#pragma once
// The engine's start-up and shut-down, on the main thread before the sound system starts and after
// it stopped: the core count and latency compensation, then the plug-in hosts and lists.

namespace EngineUtils {

// Logs "Initializing engine...", CheckCPU, latency compensation from the "-pdc" switch of
// EngineSwitches, the internal plug-ins.
void InitEngine();
// Logs "Deinitializing engine...", then the internal plug-ins' shut-down.
void DoneEngine();

}  // namespace EngineUtils
