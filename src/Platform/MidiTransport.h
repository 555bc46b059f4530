#pragma once
// The MIDI seam: list the sources and destinations, listen to one source (its bytes reach a
// callback with a receive time), and send bytes to one destination.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Platform {

struct TMidiEndpointInfo {
  int32_t ID = 0;  // unique identifier of the endpoint, stable while it exists
  std::string Name;
};

// Bytes as they arrived (a message, part of one or several), with the receive time in
// nanoseconds of the monotonic clock. Called on the transport's own thread.
using TMidiInputCallback = std::function<void(const uint8_t* Data, int32_t Length, uint64_t TimeNS)>;

class TMidiTransport {
public:
  virtual ~TMidiTransport() = default;
  virtual std::string APIName() const = 0;
  virtual std::vector<TMidiEndpointInfo> Sources() = 0;
  virtual std::vector<TMidiEndpointInfo> Destinations() = 0;

  // Makes the program's own input port, which other programs may connect to, and keeps it until
  // the transport goes; false (with the reason in LastError) when the system has no MIDI.
  virtual bool OpenPort() = 0;
  // Listens to the source with this identifier, and to whatever connects to the program's own
  // port; false when it is not there or cannot be heard.
  virtual bool OpenInput(int32_t SourceID, TMidiInputCallback Callback) = 0;
  // When it returns, the callback is not running and will not be called again.
  virtual void CloseInput() = 0;

  // Opens the destination at this position of Destinations().
  virtual bool OpenOutput(int32_t DestinationIndex) = 0;
  virtual bool Send(const uint8_t* Data, int32_t Length) = 0;
  virtual void CloseOutput() = 0;

  // Why the last call failed, or why the lists are empty; empty when nothing went wrong.
  virtual std::string LastError() const = 0;
};

}  // namespace Platform
