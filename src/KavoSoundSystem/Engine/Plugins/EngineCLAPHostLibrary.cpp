// The CLAP plug-in libraries of the process and the descriptor scan of a file. A library is loaded
// and initialised once and shared by every instance of its plug-ins; the last release
// deinitialises and unloads it.
//
// Everything a library hands over is checked before it is used: an entry or factory of another
// interface version or with missing functions, and descriptors without an id, make the library or
// the descriptor unusable instead of being called.

#include <filesystem>

#include "Platform/DynamicLibrary.h"
#include "Engine/Plugins/EngineCLAPHost.h"

namespace {

// Named for this host: another host's library file may share a batch of the unity build.
using TCLAPLibrary = TEngineCLAPHost::TPluginLibrary;
using TCLAPLibraryList = TEngineCLAPHost::TPluginLibraryList;

// A factory that reports more plug-ins than this is not believed: a scan asks for each of them.
constexpr uint32_t CLAPMaxPluginCount = 4096;
// Feature lists are walked up to their terminator, but never further than this.
constexpr size_t CLAPMaxFeatures = 256;

TCLAPLibraryList*& CLAPLibraryList() {
  static TCLAPLibraryList* list = nullptr;
  return list;
}

TCLAPLibraryList& CLAPLibraries() {
  if (!CLAPLibraryList()) InitializePluginLibraryManagement();
  return *CLAPLibraryList();
}

std::string CLAPText(const char* Text) { return Text ? std::string(Text) : std::string(); }

}  // namespace

bool CLAPDescriptorUsable(const TCLAPPluginDescriptor* Descriptor) {
  return Descriptor && Descriptor->ClapVersion.Compatible() && Descriptor->ID && Descriptor->ID[0] != '\0';
}

void InitializePluginLibraryManagement() {
  if (!CLAPLibraryList()) CLAPLibraryList() = new TCLAPLibraryList();
}

void FinalizePluginLibraryManagement() {
  EndPluginLibraryList(CLAPLibraryList());
}

int32_t TEngineCLAPHost::LoadedLibraryCount() { return CLAPLibraryList() ? CLAPLibraryList()->Count() : 0; }

std::string CLAPLibraryOfBundle(const std::string& Path) {
  std::error_code error;
  if (!std::filesystem::is_directory(Path, error)) return Path;
  std::string folder = Path;
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  std::string component = folder.substr(folder.find_last_of("/\\") == std::string::npos
                                            ? 0
                                            : folder.find_last_of("/\\") + 1);
  const size_t dot = component.rfind('.');
  if (dot != std::string::npos) component.resize(dot);
  std::string candidate = Path;
  if (candidate.back() != '/') candidate += '/';
  candidate += "Contents/MacOS/" + component;
  return std::filesystem::is_regular_file(candidate, error) ? candidate : Path;
}

// --- One library -------------------------------------------------------------------------------

TCLAPLibrary::TPluginLibrary(const std::string& LibraryFileName) : FileName(LibraryFileName) {
  Handle = Platform::DynamicLibraryOpen(CLAPLibraryOfBundle(LibraryFileName));
  if (Handle != 0) {
    const auto* entry =
        static_cast<const TCLAPPluginEntry*>(Platform::DynamicLibrarySymbol(Handle, CLAPEntrySymbol));
    if (entry && entry->ClapVersion.Compatible() && entry->Init && entry->Deinit && entry->GetFactory &&
        entry->Init(FileName.c_str())) {
      Entry = entry;
      const auto* factory = static_cast<const TCLAPPluginFactory*>(entry->GetFactory(CLAPPluginFactoryID));
      if (factory && factory->GetPluginCount && factory->GetPluginDescriptor && factory->CreatePlugin) {
        Factory = factory;
        const uint32_t count = factory->GetPluginCount(factory);
        PluginCount = count <= CLAPMaxPluginCount ? static_cast<int32_t>(count) : 0;
      }
    }
  }
  if (PluginCount <= 0) {
    Close();
    throw EPluginLibrary();
  }
  CLAPLibraries().Add(this);
}

TCLAPLibrary::~TPluginLibrary() {
  try {
    Close();
  } catch (...) {
  }
  if (CLAPLibraryList()) CLAPLibraryList()->Remove(this);
}

void TCLAPLibrary::Close() {
  std::exception_ptr raised;
  if (Entry) {
    const TCLAPPluginEntry* entry = Entry;
    Entry = nullptr;
    Factory = nullptr;
    try {
      entry->Deinit();
    } catch (...) {
      raised = std::current_exception();
    }
  }
  if (Handle != 0) {
    Platform::DynamicLibraryClose(Handle);
    Handle = 0;
  }
  if (raised) std::rethrow_exception(raised);
}

TCLAPLibrary* TCLAPLibrary::Acquire(const std::string& LibraryFileName) {
  return CLAPLibraries().Acquire(LibraryFileName);
}

// --- Scan --------------------------------------------------------------------------------------

TEngineCLAPHost::TPluginClasses TEngineCLAPHost::Scan(const std::string& LibraryFileName) {
  TPluginClasses classes;
  TCLAPLibrary* library = TCLAPLibrary::Acquire(LibraryFileName);
  if (!library) return classes;
  try {
    for (int32_t i = 0; i < library->PluginCount; ++i) {
      const TCLAPPluginDescriptor* descriptor =
          library->Factory->GetPluginDescriptor(library->Factory, static_cast<uint32_t>(i));
      if (!CLAPDescriptorUsable(descriptor)) continue;
      TPluginClass& item = classes.emplace_back();
      item.ID = descriptor->ID;
      item.Name = CLAPText(descriptor->Name);
      item.Vendor = CLAPText(descriptor->Vendor);
      item.URL = CLAPText(descriptor->URL);
      item.ManualURL = CLAPText(descriptor->ManualURL);
      item.SupportURL = CLAPText(descriptor->SupportURL);
      item.Version = CLAPText(descriptor->Version);
      item.Description = CLAPText(descriptor->Description);
      if (descriptor->Features) {
        for (size_t f = 0; f < CLAPMaxFeatures && descriptor->Features[f]; ++f)
          item.Features.emplace_back(descriptor->Features[f]);
      }
    }
  } catch (...) {
    library->DecRef();
    throw;
  }
  library->DecRef();
  return classes;
}
