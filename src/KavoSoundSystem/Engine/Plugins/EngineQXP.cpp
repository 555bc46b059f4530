/*
 * Hosts QXP units, built in or loaded from a library, behind one TEngineQXP wrapper per slot.
 * InitQXP has to run before the first wrapper is constructed, because a wrapper enters QXPList
 * only if that list exists, and MIDISendToHost finds wrappers through that list alone. Registry
 * entries supply the create function, Open turns it into a live instance, and Active then gates
 * idling, MIDI and state until Close. Text and state sizes are negotiated with the unit by a first
 * call with a null buffer.
 */
#include "Engine/Plugins/EngineQXP.h"

#include <algorithm>
#include <vector>

#include "Platform/DynamicLibrary.h"
#include "Engine/Plugins/EngineMIDIEvent.h"
#include "Engine/EngineUtils.h"
#include "KavoUtils/KavoStream.h"
#include "Engine/Plugins/QXP/QXPAmplifer.h"
#include "Engine/Plugins/QXP/QXPBassBooster.h"
#include "Engine/Plugins/QXP/QXPBitCrusher.h"
#include "Engine/Plugins/QXP/QXPClipper.h"
#include "Engine/Plugins/QXP/QXPCompressor.h"
#include "Engine/Plugins/QXP/QXPDecimator.h"
#include "Engine/Plugins/QXP/QXPDelay.h"
#include "Engine/Plugins/QXP/QXPDistortion.h"
#include "Engine/Plugins/QXP/QXPParamEQ.h"
#include "Engine/Plugins/QXP/QXPPhaseInvert.h"
#include "Engine/Plugins/QXP/QXPPitchShifter.h"
#include "Engine/Plugins/QXP/QXPReverb.h"
#include "Engine/Plugins/QXP/QXPStereoDelay.h"
#include "Engine/Plugins/QXP/QXPTB303.h"

TKavoClassList* InternalQXPList = nullptr;
TKavoClassList* QXPList = nullptr;
bool QXPInitialized = false;

namespace {

// The built-in units in registration order; the position is the registry index.
constexpr TQXPCreateInstance BuiltInUnits[] = {
    QXPPitchShifter::QXPCreateInstance,  // 0
    QXPPhaseInvert::QXPCreateInstance,   // 1
    QXPDistortion::QXPCreateInstance,    // 2
    QXPDecimator::QXPCreateInstance,     // 3
    QXPCompressor::QXPCreateInstance,    // 4
    QXPClipper::QXPCreateInstance,       // 5
    QXPBitCrusher::QXPCreateInstance,    // 6
    QXPDelay::QXPCreateInstance,         // 7
    QXPStereoDelay::QXPCreateInstance,   // 8
    QXPReverb::QXPCreateInstance,        // 9
    QXPBassBooster::QXPCreateInstance,   // 10
    QXPTB303::QXPCreateInstance,         // 11
    QXPParamEQ::QXPCreateInstance,       // 12
    QXPAmplifer::QXPCreateInstance,      // 13
};

}  // namespace

// A length of zero or less gives an empty string without a second call. Otherwise the string keeps
// the length reported first.
std::string FetchQXPText(PQXPPlugin Plugin, TQXPTextProc Proc) {
  int32_t length = 0;
  Proc(Plugin, nullptr, &length);
  if (length <= 0) return std::string();
  std::string text(static_cast<size_t>(length), '\0');
  Proc(Plugin, text.data(), &length);
  return text;
}

// ---------------------------------------------------------------------------------------------

TEngineQXP::TEngineQXP() {
  // Without a list, before InitQXP or after DoneQXP, the wrapper still works but its unit's MIDI
  // output finds no receiver.
  if (QXPList) QXPList->Add(this);
}

TEngineQXP::~TEngineQXP() {
  Close();
  if (QXPList) QXPList->Remove(this);
}

void TEngineQXP::ClearFlags() {
  IsEffect = IsInstrument = ProcessOnlyWithInput = WantsIdle = AcceptsMIDI = false;
}

// Handle 0 stands for no library, so built-in units and repeated calls pass through here without
// effect.
void TEngineQXP::ReleaseLibrary() {
  if (LibraryHandle != 0) Platform::DynamicLibraryClose(LibraryHandle);
  LibraryHandle = 0;
}

// Each early return leaves the wrapper inactive with no library held. FileName takes precedence:
// CreateInstance is not tried when a named library fails to load.
void TEngineQXP::Open() {
  Close();
  TQXPCreateInstance create = nullptr;
  if (!FileName.empty()) {
    LibraryHandle = Platform::DynamicLibraryOpen(FileName);
    if (LibraryHandle != 0) {
      create = reinterpret_cast<TQXPCreateInstance>(
          Platform::DynamicLibrarySymbol(LibraryHandle, "QXPCreateInstance"));
      if (!create) ReleaseLibrary();
    }
  } else {
    create = CreateInstance;
    LibraryHandle = 0;
  }
  if (!create) return;

  Plugin = create();
  if (!Plugin) {
    ReleaseLibrary();
    return;
  }
  // Plugin and the MIDI receiver are both set before InitInstance, so a unit that sends MIDI while
  // initializing is already matched to this wrapper.
  Plugin->Reserved2 = 0;
  Plugin->MIDISendToHost = MIDISendToHost;

  // Nonzero means success. Flags are read once here and cached, so later changes in the unit go
  // unnoticed until the next Open.
  if (Plugin->InitInstance(Plugin) != 0) {
    const int32_t flags = Plugin->GetFlags(Plugin);
    IsEffect = (flags & QXPFlagEffect) != 0;
    IsInstrument = (flags & QXPFlagInstrument) != 0;
    ProcessOnlyWithInput = (flags & QXPFlagProcessOnlyWithInput) != 0;
    WantsIdle = (flags & QXPFlagWantsIdle) != 0;
    AcceptsMIDI = (flags & QXPFlagAcceptsMIDI) != 0;
    Active = true;
  } else {
    // The failed instance is destroyed while its library is still loaded, and forgotten: nothing
    // may call through a record whose routines lie in a released library.
    Plugin->DestroyInstance(Plugin);
    Plugin = nullptr;
    ReleaseLibrary();
  }
}

// The instance goes before its library, since DestroyInstance may be code inside it. A failed Open
// has already cleaned up after itself, so an inactive wrapper only has its flags cleared.
void TEngineQXP::Close() {
  if (Active) {
    Plugin->DestroyInstance(Plugin);
    ReleaseLibrary();
    Active = false;
    Plugin = nullptr;
  }
  ClearFlags();
}

void TEngineQXP::Idle() {
  if (Active && WantsIdle) Plugin->Idle(Plugin);
}

void TEngineQXP::MIDISend(const TEngineMIDIEvent& Event) {
  if (!Active || !AcceptsMIDI) return;
  TQXPMIDIEvent event{};
  event.Time = Event.Time;
  event.Data[0] = Event.Status;
  event.Data[1] = Event.Data1;
  event.Data[2] = Event.Data2;
  event.Data[3] = Event.Data3;
  // An empty payload is passed as null with length 0. The cast only fits the record's pointer
  // type; the bytes still belong to Event.
  event.SysExData = Event.SysExData.empty() ? nullptr : const_cast<uint8_t*>(Event.SysExData.data());
  event.SysExLength = static_cast<uint32_t>(Event.SysExData.size());
  Plugin->MIDISend(Plugin, &event);
}

// Example: the stream declares 100 bytes but holds 40. A unit with 128 bytes of state is handed
// those 40; one with 64 gets nothing, and the 40 are skipped.
void TEngineQXP::LoadConfig(TKavoStream* Stream) {
  if (!Stream || !Active) return;
  // A stored size of 2^31 or more turns negative here and is treated like an empty state.
  const int32_t size = static_cast<int32_t>(Stream->ReadDWord());
  if (size <= 0) return;
  const int32_t left = std::max(0, Stream->Size() - Stream->Position());
  const int32_t present = std::min(size, left);
  int32_t stateSize = 0;
  Plugin->ReadData(Plugin, nullptr, &stateSize);
  if (size > stateSize) {
    // More than the unit can hold: the unit would refuse it anyway; pass the bytes over.
    Stream->Seek(static_cast<int64_t>(Stream->Position()) + present);
    return;
  }
  std::vector<uint8_t> buffer(static_cast<size_t>(present));
  // The count handed on is what Read delivered, so a short read passes fewer bytes.
  int32_t count = present > 0 ? Stream->Read(buffer.data(), present) : 0;
  if (count > 0) Plugin->WriteData(Plugin, buffer.data(), &count);
}

// An inactive wrapper writes size 0, which LoadConfig accepts as no state.
void TEngineQXP::SaveConfig(TKavoStream* Stream) {
  if (!Stream) return;
  int32_t size = 0;
  if (Active) Plugin->ReadData(Plugin, nullptr, &size);
  if (size < 0) size = 0;
  Stream->WriteLongInt(size);
  if (size <= 0) return;
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  int32_t count = size;
  Plugin->ReadData(Plugin, buffer.data(), &count);
  // Writes size bytes whatever count came back, so the data always matches the size field already
  // written.
  Stream->Write(buffer.data(), size);
}

// ---------------------------------------------------------------------------------------------

TEngineQXPListItem::TEngineQXPListItem(TQXPCreateInstance CreateFunction) : CreateInstance(CreateFunction) {
  // When no instance can be created the entry keeps its defaults, yet RegisterQXP still adds it,
  // so later units keep their index.
  PQXPPlugin plugin = CreateFunction ? CreateFunction() : nullptr;
  if (!plugin) return;
  plugin->InitInstance(plugin);
  const int32_t flags = plugin->GetFlags(plugin);
  VendorName = FetchQXPText(plugin, plugin->GetVendorName);
  PluginName = FetchQXPText(plugin, plugin->GetPluginName);
  Version = plugin->GetPluginVersion(plugin);
  Code = plugin->GetPluginCode(plugin);
  IsEffect = (flags & QXPFlagEffect) != 0;
  IsInstrument = (flags & QXPFlagInstrument) != 0;
  plugin->DestroyInstance(plugin);
}

void RegisterQXP(TQXPCreateInstance CreateFunction) {
  if (!InternalQXPList) return;
  InternalQXPList->Add(new TEngineQXPListItem(CreateFunction));
}

// Also null while the registry does not exist. A wrapper opened with a null create function and no
// FileName stays inactive.
TQXPCreateInstance FindQXP(uint32_t Code) {
  if (!InternalQXPList) return nullptr;
  for (int32_t i = 0; i < InternalQXPList->Count(); ++i) {
    auto* item = static_cast<TEngineQXPListItem*>(InternalQXPList->GetItem(i));
    if (item && item->Code == Code) return item->CreateInstance;
  }
  return nullptr;
}

void InitQXP() {
  if (QXPInitialized) return;
  EngineUtils::AddLog("Initializing QXP host engine...");
  QXPInitialized = true;
  InternalQXPList = new TKavoClassList();
  InternalQXPList->ClearType = true;  // owns its entries
  QXPList = new TKavoClassList();
  // Runs after InternalQXPList is created, since RegisterQXP ignores calls without it.
  for (TQXPCreateInstance create : BuiltInUnits) RegisterQXP(create);
}

void DoneQXP() {
  if (!QXPInitialized) return;
  EngineUtils::AddLog("Deinitializing QXP host engine...");
  QXPInitialized = false;
  delete QXPList;
  // Nulling the pointers lets wrappers destroyed later skip Remove, and lets InitQXP build fresh
  // lists.
  QXPList = nullptr;
  delete InternalQXPList;
  InternalQXPList = nullptr;
}

// Matches the sending instance against each wrapper's Plugin; without a match or an OnMIDIOut
// handler the event is dropped.
void MIDISendToHost(PQXPPlugin Instance, PQXPMIDIEvent MIDIEvent) {
  if (!MIDIEvent || !QXPList) return;
  TEngineQXP* wrapper = nullptr;
  for (int32_t i = 0; i < QXPList->Count() && !wrapper; ++i) {
    auto* candidate = static_cast<TEngineQXP*>(QXPList->GetItem(i));
    if (candidate && candidate->Plugin == Instance) wrapper = candidate;
  }
  if (!wrapper || !wrapper->OnMIDIOut) return;
  auto event = std::make_unique<TEngineMIDIEvent>();
  event->Time = MIDIEvent->Time;
  event->Status = MIDIEvent->Data[0];
  event->Data1 = MIDIEvent->Data[1];
  event->Data2 = MIDIEvent->Data[2];
  event->Data3 = MIDIEvent->Data[3];
  if (MIDIEvent->SysExData && MIDIEvent->SysExLength > 0) {
    // The payload is copied because the receiver owns the event and may keep it after the unit
    // reuses its buffer.
    event->SysExData.assign(MIDIEvent->SysExData, MIDIEvent->SysExData + MIDIEvent->SysExLength);
  }
  wrapper->OnMIDIOut(std::move(event));
}
