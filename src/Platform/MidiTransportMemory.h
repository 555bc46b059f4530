#pragma once
// A MIDI transport in memory: tests name the sources and destinations, inject bytes into the open
// input and read back every message sent.

#include <mutex>

#include "Platform/MidiTransport.h"

namespace Platform {

class TMidiTransportMemory final : public TMidiTransport {
public:
  std::string APIName() const override { return "Memory"; }
  std::vector<TMidiEndpointInfo> Sources() override;
  std::vector<TMidiEndpointInfo> Destinations() override;
  bool OpenPort() override;
  bool OpenInput(int32_t SourceID, TMidiInputCallback Callback) override;
  void CloseInput() override;
  bool OpenOutput(int32_t DestinationIndex) override;
  bool Send(const uint8_t* Data, int32_t Length) override;
  void CloseOutput() override;
  std::string LastError() const override { return Error; }

  void SetSources(std::vector<TMidiEndpointInfo> List);
  // A system without MIDI: every open fails with this reason, which LastError gives.
  void SetUnavailable(std::string Reason);
  void SetDestinations(std::vector<TMidiEndpointInfo> List);
  // Delivers bytes to the open input as if they came from the source; false when none is open.
  bool Inject(const std::vector<uint8_t>& Bytes, uint64_t TimeNS = 0);
  // Every Send so far, one entry per call, and the destination it went to.
  std::vector<std::vector<uint8_t>> Sent();
  int32_t OpenDestination();
  int32_t OpenSource();
  // Whether OpenPort made the program's own port.
  bool PortOpen();

private:
  std::mutex Lock;
  std::vector<TMidiEndpointInfo> SourceList, DestinationList;
  TMidiInputCallback Input;
  int32_t InputID = -1;
  bool Port = false;
  std::string Error;
  int32_t OutputIndex = -1;
  std::vector<std::vector<uint8_t>> Messages;
};

}  // namespace Platform
