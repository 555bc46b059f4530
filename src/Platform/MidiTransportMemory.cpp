/*
 * Stands in for a MIDI system by keeping lists, open state and messages in plain fields under one
 * lock. Opening checks the configured endpoints, Inject passes bytes to the callback that
 * OpenInput stored, and Send appends to a log that Sent returns. A non-empty Error makes all three
 * open methods fail.
 */
#include "Platform/MidiTransportMemory.h"

namespace Platform {

std::vector<TMidiEndpointInfo> TMidiTransportMemory::Sources() {
  std::lock_guard<std::mutex> guard(Lock);
  return SourceList;
}

std::vector<TMidiEndpointInfo> TMidiTransportMemory::Destinations() {
  std::lock_guard<std::mutex> guard(Lock);
  return DestinationList;
}

void TMidiTransportMemory::SetSources(std::vector<TMidiEndpointInfo> List) {
  std::lock_guard<std::mutex> guard(Lock);
  SourceList = std::move(List);
}

void TMidiTransportMemory::SetDestinations(std::vector<TMidiEndpointInfo> List) {
  std::lock_guard<std::mutex> guard(Lock);
  DestinationList = std::move(List);
}

// Affects later opens only: an input or output already open stays open. An empty reason makes
// opening possible again.
void TMidiTransportMemory::SetUnavailable(std::string Reason) {
  std::lock_guard<std::mutex> guard(Lock);
  Error = std::move(Reason);
}

bool TMidiTransportMemory::OpenPort() {
  std::lock_guard<std::mutex> guard(Lock);
  Port = Error.empty();
  return Port;
}

bool TMidiTransportMemory::PortOpen() {
  std::lock_guard<std::mutex> guard(Lock);
  return Port;
}

// On failure an input opened earlier stays as it was; on success the new callback replaces it.
bool TMidiTransportMemory::OpenInput(int32_t SourceID, TMidiInputCallback Callback) {
  std::lock_guard<std::mutex> guard(Lock);
  if (!Error.empty()) return false;
  for (const TMidiEndpointInfo& source : SourceList) {
    if (source.ID == SourceID) {
      Input = std::move(Callback);
      InputID = SourceID;
      return true;
    }
  }
  return false;
}

void TMidiTransportMemory::CloseInput() {
  std::lock_guard<std::mutex> guard(Lock);
  Input = nullptr;
  InputID = -1;
}

bool TMidiTransportMemory::Inject(const std::vector<uint8_t>& Bytes, uint64_t TimeNS) {
  TMidiInputCallback callback;
  {
    std::lock_guard<std::mutex> guard(Lock);
    // The callback is copied and then called without Lock, so it may call methods of this
    // transport; with the mutex held that would deadlock.
    callback = Input;
  }
  if (!callback) return false;
  callback(Bytes.data(), static_cast<int32_t>(Bytes.size()), TimeNS);
  return true;
}

bool TMidiTransportMemory::OpenOutput(int32_t DestinationIndex) {
  std::lock_guard<std::mutex> guard(Lock);
  if (!Error.empty()) return false;
  if (DestinationIndex < 0 || DestinationIndex >= static_cast<int32_t>(DestinationList.size())) return false;
  OutputIndex = DestinationIndex;
  return true;
}

bool TMidiTransportMemory::Send(const uint8_t* Data, int32_t Length) {
  std::lock_guard<std::mutex> guard(Lock);
  if (OutputIndex < 0 || Data == nullptr || Length < 1) return false;
  // Stores a copy, so the caller may reuse its buffer at once. The log outlives CloseOutput.
  Messages.emplace_back(Data, Data + Length);
  return true;
}

void TMidiTransportMemory::CloseOutput() {
  std::lock_guard<std::mutex> guard(Lock);
  OutputIndex = -1;
}

std::vector<std::vector<uint8_t>> TMidiTransportMemory::Sent() {
  std::lock_guard<std::mutex> guard(Lock);
  return Messages;
}

// The position in the destination list, or -1 when no output is open.
int32_t TMidiTransportMemory::OpenDestination() {
  std::lock_guard<std::mutex> guard(Lock);
  return OutputIndex;
}

int32_t TMidiTransportMemory::OpenSource() {
  std::lock_guard<std::mutex> guard(Lock);
  return InputID;
}

}  // namespace Platform
