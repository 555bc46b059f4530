/*
 * Brings the plug-in hosts up in a fixed order and takes them down again, with the QXP registry
 * created first and removed first.
 */
#include "Engine/Plugins/EngineStart.h"

#include "Engine/EngineConstants.h"
#include "Engine/EngineUtils.h"
#include "Engine/Plugins/EnginePluginCLAP.h"
#include "Engine/Plugins/EnginePluginList.h"
#include "Engine/Plugins/EnginePluginVST2.h"
#include "Engine/Plugins/EnginePluginVST3.h"
#include "Engine/Plugins/EngineQXP.h"

namespace EngineUtils {

void InitEngine() {
  // Compensation stays off until InitDoPDC has evaluated the switch.
  EngineConstants::DoPDC = false;
  AddLog("Initializing engine...");
  CheckCPU();
  EngineConstants::InitDoPDC(EngineSwitches().PDC);
  InitQXP();
  InitVST();
  RegisterVST2PluginHost();
  InitializePluginLibraryManagement();
  RegisterCLAPPluginHost();
  EngineVST3Host::InitializePluginLibraryManagement();
  RegisterVST3PluginHost();
  InitPlugins();
  // The legacy list's cache; nothing reads the list, and a missing or damaged cache only leaves it
  // empty.
  PluginList->LoadCacheFile(CorrectFilePath(EngineWritableDataPath()) + "plugincache.dat");
}

void DoneEngine() {
  AddLog("Deinitializing engine...");
  // Clears QXPList, so QXP wrappers destroyed after this point no longer try to leave it.
  DoneQXP();
  DonePlugins();
  // Registering null withdraws a format's host; the CLAP and VST3 ones go before the library
  // management set up ahead of them is finalized.
  RegisterExternalPluginHost(ExternalFormatVST2, nullptr);
  RegisterExternalPluginHost(ExternalFormatCLAP, nullptr);
  FinalizePluginLibraryManagement();
  RegisterExternalPluginHost(ExternalFormatVST3, nullptr);
  EngineVST3Host::FinalizePluginLibraryManagement();
}

}  // namespace EngineUtils
