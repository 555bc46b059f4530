#pragma once
// The host side of the QXP plug-in interface: TEngineQXP wraps one QXP instance for one plug-in
// slot (opening a QXP library or a built-in unit, keeping its flag bits, forwarding idle calls and
// MIDI, saving and restoring its state), the registry of built-in units, and the host's MIDI
// receiver that a plug-in calls through its record.
//
// Built-in units register statically: InitQXP walks a table compiled into the program. A QXP
// library is opened by file name through the platform's dynamic loader and must export
// "QXPCreateInstance".
//
// Threads: the owning slot serialises all calls on a wrapper; InitQXP and DoneQXP run on the main
// thread, and wrappers enter and leave QXPList only while no audio runs or the audio lock is held.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "KavoUtils/KavoClass.h"
#include "Engine/Plugins/QXP/QXPSDK.h"

class TEngineMIDIEvent;
class TKavoStream;

// Where MIDI goes that a plug-in sends; the receiver owns the event.
using TMIDISendProcedure = std::function<void(std::unique_ptr<TEngineMIDIEvent> Event)>;
// The owning slot's configuration store, installed after a successful open; only held here.
using TEngineQXPStoreConfig = std::function<void()>;

class TEngineQXP : public TKavoClass {
public:
  TEngineQXP();
  ~TEngineQXP() override;

  // Opens the library named by FileName, or the built-in unit of CreateInstance when FileName is
  // empty; success shows as Active. An open wrapper is closed first.
  void Open();
  // Destroys the open instance, then releases its library.
  void Close();
  void Idle();
  // Passed on only to a plug-in that accepts MIDI; the payload is lent for the call.
  void MIDISend(const TEngineMIDIEvent& Event);
  // Reads a 4-byte size N and the N bytes of state that follow, and hands them to the plug-in.
  // N is bounded by the bytes present and by the plug-in's state size: a longer state is skipped
  // (its bytes are passed over) and hands nothing.
  void LoadConfig(TKavoStream* Stream);
  // Writes the state size N (4 bytes) and the N bytes of state.
  void SaveConfig(TKavoStream* Stream);

  bool Active = false;
  uintptr_t LibraryHandle = 0;
  PQXPPlugin Plugin = nullptr;
  std::string FileName;
  TQXPCreateInstance CreateInstance = nullptr;
  bool IsEffect = false;
  bool IsInstrument = false;
  bool ProcessOnlyWithInput = false;
  bool WantsIdle = false;
  bool AcceptsMIDI = false;
  TMIDISendProcedure OnMIDIOut;
  TEngineQXPStoreConfig StoreConfig;

private:
  void ClearFlags();
  void ReleaseLibrary();
};

// One registry entry, filled once from a temporary instance of the unit.
class TEngineQXPListItem : public TKavoClass {
public:
  explicit TEngineQXPListItem(TQXPCreateInstance CreateFunction);

  TQXPCreateInstance CreateInstance = nullptr;
  std::string VendorName;
  std::string PluginName;
  int32_t Version = 0;
  uint32_t Code = 0;
  bool IsEffect = false;
  bool IsInstrument = false;
};

// The built-in units in registration order; an entry's position is its registry index, which
// the editors pass. Songs name a unit by its code, never by its index.
extern TKavoClassList* InternalQXPList;
// Every existing TEngineQXP (not owned), so that the MIDI receiver finds the wrapper of an
// instance.
extern TKavoClassList* QXPList;
extern bool QXPInitialized;

void RegisterQXP(TQXPCreateInstance CreateFunction);
// The create function of the first registered unit with this code; null when none has it.
TQXPCreateInstance FindQXP(uint32_t Code);
// Once: creates the lists and registers the built-in units. A second call does nothing.
void InitQXP();
void DoneQXP();

// The host's MIDI receiver, stored in every opened record.
void MIDISendToHost(PQXPPlugin Instance, PQXPMIDIEvent MIDIEvent);

// A text of a unit through one of its text procedures: asked for its length first, then for the text.
std::string FetchQXPText(PQXPPlugin Plugin, TQXPTextProc Proc);
