// The VST 3 interface identifiers in the byte order of this platform, the plug-in libraries of the
// process (each loaded once and shared by reference count) and the class scan of a file.

#include <cstdio>
#include <cstring>
#include <memory>

#include "Platform/DynamicLibrary.h"
#include "Engine/Plugins/EngineVST3Host.h"
#include "Engine/Plugins/EngineVST3HostObjects.h"
#include "KavoUtils/KavoUtils.h"

using namespace VST3;

namespace EngineVST3Host {

// Zero until SwapAllVST3UIDs fills it from InterfaceTable while this unit's statics are
// initialized, so a static initializer in another unit must not compare against it.
TUID InterfaceIDs[InterfaceCount];

// Reverses the first four bytes and swaps the two pairs after them; bytes 8 to 15 stay. A Data1 of
// 0x01020304 lies as 04 03 02 01 and becomes 01 02 03 04. Applying it twice restores the input.
void SwapVST3UID(uint8_t* Id) {
  std::swap(Id[0], Id[3]);
  std::swap(Id[1], Id[2]);
  std::swap(Id[4], Id[5]);
  std::swap(Id[6], Id[7]);
}

void SwapAllVST3UIDs() {
  for (int32_t i = 0; i < InterfaceCount; ++i) {
    // The bytes are taken out by shifts, so the result does not depend on the byte order of the
    // processor.
    const TGUIDRecord& record = InterfaceTable[i].Record;
    uint8_t* id = InterfaceIDs[i];
    // The record as it lies in memory: its fields little-endian.
    for (int b = 0; b < 4; ++b) id[b] = static_cast<uint8_t>(record.Data1 >> (8 * b));
    for (int b = 0; b < 2; ++b) id[4 + b] = static_cast<uint8_t>(record.Data2 >> (8 * b));
    for (int b = 0; b < 2; ++b) id[6 + b] = static_cast<uint8_t>(record.Data3 >> (8 * b));
    std::memcpy(id + 8, record.Data4, 8);
    SwapVST3UID(id);
  }
}

// A null identifier matches nothing, not even another null.
bool SameUID(const uint8_t* A, const uint8_t* B) { return A && B && std::memcmp(A, B, 16) == 0; }

// Reads the first three groups as little-endian fields: a class ID starting 01 02 03 04 05 06 07
// 08 gives {04030201-0605-0807-...}. VST3PresetClassID writes the same bytes in plain order.
std::string VST3ClassIdent(const uint8_t* ClassID) {
  // The text takes 38 characters and a terminator, so 40 bytes hold it.
  char text[40];
  std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                ClassID[3], ClassID[2], ClassID[1], ClassID[0], ClassID[5], ClassID[4], ClassID[7], ClassID[6],
                ClassID[8], ClassID[9], ClassID[10], ClassID[11], ClassID[12], ClassID[13], ClassID[14], ClassID[15]);
  return text;
}

// Thirty-two hexadecimal digits in memory order, without braces or dashes: the same start gives
// 0102030405060708.
std::string VST3PresetClassID(const uint8_t* ClassID) {
  std::string text;
  char digits[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(digits, sizeof digits, "%02X", ClassID[i]);
    text += digits;
  }
  return text;
}

}  // namespace EngineVST3Host

using EngineVST3Host::VST3Text16;
using EngineVST3Host::VST3Text8;
// Named for this host: another host's library file may share a batch of the unity build.
using TVST3Library = TEngineVST3Host::TPluginLibrary;
using TVST3LibraryList = TEngineVST3Host::TPluginLibraryList;

namespace {

// A factory that reports more classes than this is not believed: a scan opens each of them.
constexpr int32_t VST3MaxClassCount = 4096;

// Returned by reference so that the initialization can assign the pointer. It is null until then,
// and callers that must not create the list test it first.
TVST3LibraryList*& VST3LibraryList() {
  static TVST3LibraryList* list = nullptr;
  return list;
}

// Creates the list on first use, so a library can be acquired before anyone has called the
// initialization.
TVST3LibraryList& VST3Libraries() {
  if (!VST3LibraryList()) EngineVST3Host::InitializePluginLibraryManagement();
  return *VST3LibraryList();
}

// The identifiers are converted once, when the unit starts.
const bool VST3IdentifiersReady = (EngineVST3Host::SwapAllVST3UIDs(), true);

}  // namespace

void EngineVST3Host::InitializePluginLibraryManagement() {
  (void)VST3IdentifiersReady;
  // A repeated call keeps the existing list and the libraries registered in it.
  if (!VST3LibraryList()) VST3LibraryList() = new TVST3LibraryList();
}

void EngineVST3Host::FinalizePluginLibraryManagement() {
  EndPluginLibraryList(VST3LibraryList());
}

// Asks without creating the list: no list counts as no libraries.
int32_t TEngineVST3Host::LoadedLibraryCount() { return VST3LibraryList() ? VST3LibraryList()->Count() : 0; }

// --- One library -------------------------------------------------------------------------------

TVST3Library::TPluginLibrary(const std::string& LibraryFileName) : FileName(LibraryFileName) {
  // Becomes true only when the factory has reported 1 to 4096 classes. Every other outcome, a
  // thrown exception included, ends in the one EPluginLibrary below.
  bool usable = false;
  try {
    Handle = Platform::DynamicLibraryOpen(FileName);
    if (Handle != 0) {
      // Tries the Linux name first and the macOS bundle name second.
      const auto symbol = [this](const char* Linux, const char* Mac) {
        void* found = Platform::DynamicLibrarySymbol(Handle, Linux);
        return found ? found : Platform::DynamicLibrarySymbol(Handle, Mac);
      };
      BundleEntry = reinterpret_cast<TModuleEntryProc>(symbol("ModuleEntry", "bundleEntry"));
      BundleExit = reinterpret_cast<TModuleExitProc>(symbol("ModuleExit", "bundleExit"));
      GetPluginFactory =
          reinterpret_cast<TGetPluginFactoryProc>(Platform::DynamicLibrarySymbol(Handle, "GetPluginFactory"));
      // The entry function is optional, but where it exists it has to succeed before the factory
      // is asked for.
      if (GetPluginFactory && (!BundleEntry || BundleEntry(reinterpret_cast<void*>(Handle)))) {
        Factory = EngineVST3Host::TRef<IPluginFactory>(GetPluginFactory());
        if (Factory) {
          FactoryInfo = PFactoryInfo{};
          // A factory that cannot give its info counts as having no classes, which makes the
          // library unusable.
          const int32_t count = Factory->getFactoryInfo(&FactoryInfo) == kResultOk ? Factory->countClasses() : 0;
          if (count > 0 && count <= VST3MaxClassCount) {
            ClassCount = count;
            // The two newer factory interfaces may be absent; Scan then falls back to the older
            // class info.
            Factory2 = EngineVST3Host::QueryVST3<IPluginFactory2>(Factory.Get(), iPluginFactory2);
            Factory3 = EngineVST3Host::QueryVST3<IPluginFactory3>(Factory.Get(), iPluginFactory3);
            usable = true;
          }
        }
      } else if (GetPluginFactory) {
        BundleExit = nullptr;  // the entry refused: nothing to leave
      }
    }
  } catch (...) {
  }
  if (!usable) {
    try {
      // The destructor does not run for an object whose constructor throws, so the handle and the
      // factory references are given up here.
      Close();
    } catch (...) {
    }
    throw EPluginLibrary();
  }
  // Only a fully usable library enters the list.
  VST3Libraries().Add(this);
}

TVST3Library::~TPluginLibrary() {
  // Close passes on what the exit function throws, and a destructor must not let that out.
  try {
    Close();
  } catch (...) {
  }
  if (VST3LibraryList()) VST3LibraryList()->Remove(this);
}

// The factory references go first, because their release runs code inside the library; then the
// exit function runs, and the unloading comes last. A second call finds Handle at 0 and returns.
void TVST3Library::Close() {
  Factory3.Reset();
  Factory2.Reset();
  Factory.Reset();
  if (Handle == 0) return;
  // Holds an exception of the exit function until the library is unloaded and the fields are
  // reset.
  std::exception_ptr raised;
  try {
    if (BundleExit) BundleExit();
  } catch (...) {
    raised = std::current_exception();
  }
  BundleEntry = nullptr;
  BundleExit = nullptr;
  GetPluginFactory = nullptr;
  Platform::DynamicLibraryClose(Handle);
  Handle = 0;
  if (raised) std::rethrow_exception(raised);
}

// A non-null result carries one reference, which the caller gives back with DecRef as Scan does.
TVST3Library* TVST3Library::Acquire(const std::string& LibraryFileName) {
  return VST3Libraries().Acquire(LibraryFileName);
}

// --- Scan --------------------------------------------------------------------------------------

TEngineVST3Host::TPluginClasses TEngineVST3Host::Scan(const std::string& FileName, std::string* Refusal) {
  // Collects the audio effect classes that really open. A file that yields no library gives an
  // empty result and leaves Refusal as it was.
  TPluginClasses result;
  TVST3Library* library = TVST3Library::Acquire(FileName);
  if (!library) return result;
  try {
    for (int32_t i = 0; i < library->ClassCount; ++i) {
      PClassInfo info{};
      // One unreadable class is skipped; the others are still scanned.
      if (library->Factory->getClassInfo(i, &info) != kResultOk) continue;
      TPluginClass entry;
      std::memcpy(entry.ClassID, info.cid, 16);
      entry.Vendor = VST3Text8(library->FactoryInfo.vendor, sizeof library->FactoryInfo.vendor);
      entry.Name = VST3Text8(info.name, sizeof info.name);
      entry.Category = VST3Text8(info.category, sizeof info.category);
      std::string subCategories;
      // An empty text from a newer interface must not wipe out what the older one supplied.
      const auto replace = [](std::string& Target, const std::string& Value) {
        if (!Value.empty()) Target = Value;
      };
      // A fresh host for each class, made before the detailed info is read because the factory is
      // handed its context.
      auto host = std::make_unique<TEngineVST3Host>();
      PClassInfoW wide{};
      PClassInfo2 info2{};
      if (library->Factory3) library->Factory3->setHostContext(host->HostContextRef.Get());
      // The Unicode info is preferred, then PClassInfo2. If neither answers, the basic info stands
      // and the version is not set here.
      if (library->Factory3 && library->Factory3->getClassInfoUnicode(i, &wide) == kResultOk) {
        replace(entry.Vendor, VST3Text16(wide.vendor, 64));
        replace(entry.Name, VST3Text16(wide.name, 64));
        replace(entry.Version, VST3Text16(wide.version, 64));
        replace(entry.Category, VST3Text8(wide.category, sizeof wide.category));
        replace(subCategories, VST3Text8(wide.subCategories, sizeof wide.subCategories));
      } else if (library->Factory2 && library->Factory2->getClassInfo2(i, &info2) == kResultOk) {
        replace(entry.Vendor, VST3Text8(info2.vendor, sizeof info2.vendor));
        replace(entry.Name, VST3Text8(info2.name, sizeof info2.name));
        replace(entry.Version, VST3Text8(info2.version, sizeof info2.version));
        replace(entry.Category, VST3Text8(info2.category, sizeof info2.category));
        replace(subCategories, VST3Text8(info2.subCategories, sizeof info2.subCategories));
      }
      if (entry.Category != kVstAudioEffectClass) continue;
      // Splits at the bars: "Fx|Delay" is cut at 2 and goes on from 3, giving "Fx" and "Delay".
      // Two bars in a row give an empty entry, an empty text gives none.
      for (size_t start = 0; !subCategories.empty();) {
        const size_t bar = subCategories.find('|', start);
        entry.SubCategories.push_back(subCategories.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
      bool opened = false;
      try {
        opened = host->Open(FileName, entry.ClassID);
      } catch (...) {
        opened = false;
      }
      // With several refused classes, the last non-empty reason is the one the caller sees.
      if (!opened && Refusal && !host->Refusal.empty()) *Refusal = host->Refusal;
      if (opened) {
        // The channel counts and event abilities are known only from an opened plug-in, so they
        // are copied before it is closed.
        entry.CountAudioInChannels = host->CountAudioInChannels;
        entry.CountAudioOutChannels = host->CountAudioOutChannels;
        entry.CanReceiveEvents = host->CanReceiveEvents;
        entry.CanSendEvents = host->CanSendEvents;
        result.push_back(std::move(entry));
        try {
          host->Close();
        } catch (...) {
        }
      }
    }
  } catch (...) {
    // Both ways out give back the reference taken by Acquire.
    library->DecRef();
    throw;
  }
  library->DecRef();
  return result;
}
