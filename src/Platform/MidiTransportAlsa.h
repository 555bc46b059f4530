#pragma once
// MIDI through the ALSA sequencer: one client "KavoTracker" with an input port "KavoTracker In"
// (subscribed to the chosen source, and open to any program that connects itself; a reader thread
// turns its events back into bytes) and an output port "KavoTracker Out" (connected to the chosen
// destination). The client is made by OpenPort or the first open, and closed when neither side is
// open any more and OpenPort did not ask to keep it.

#include <atomic>
#include <mutex>
#include <thread>

#include "Platform/MidiTransport.h"

typedef struct _snd_seq snd_seq_t;
typedef struct snd_midi_event snd_midi_event_t;

namespace Platform {

class TMidiTransportAlsa final : public TMidiTransport {
public:
  TMidiTransportAlsa() = default;
  ~TMidiTransportAlsa() override;

  std::string APIName() const override { return "ALSA"; }
  std::vector<TMidiEndpointInfo> Sources() override;
  std::vector<TMidiEndpointInfo> Destinations() override;
  bool OpenPort() override;
  bool OpenInput(int32_t SourceID, TMidiInputCallback Callback) override;
  void CloseInput() override;
  bool OpenOutput(int32_t DestinationIndex) override;
  bool Send(const uint8_t* Data, int32_t Length) override;
  void CloseOutput() override;
  std::string LastError() const override { return Error; }

  // True when the sequencer device can be opened on this machine.
  static bool Available();
  // Why the sequencer cannot be opened, for the error snd_seq_open gave.
  static std::string NoSequencer(int Error);

private:
  bool EnsureClient();
  void ReleaseClientIfIdle();
  std::vector<TMidiEndpointInfo> List(unsigned int Capabilities);
  void ReadLoop();

  std::mutex Lock;
  snd_seq_t* Seq = nullptr;
  int InPort = -1, OutPort = -1;
  int32_t Source = -1;
  bool KeepClient = false;  // OpenPort made the client: it stays for programs that connect to it
  int DestClient = -1, DestPort = -1;
  snd_midi_event_t* Encoder = nullptr;
  TMidiInputCallback Callback;
  std::thread Reader;
  std::atomic<bool> Reading{false};
  std::string Error;
};

}  // namespace Platform
