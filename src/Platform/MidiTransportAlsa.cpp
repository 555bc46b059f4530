/*
 * Connects the program to other MIDI programs and devices through one ALSA sequencer client shared
 * by input and output. Incoming events pass from the input port through ReadLoop, which decodes
 * them to bytes and calls the callback on its own thread; Send goes the other way, encoding bytes
 * into events for whoever is subscribed to the output port. Lock guards the open and close state
 * and is not recursive, so methods that take it are called before the caller locks it. Endpoints
 * are identified by client * 256 + port.
 */
#include "Platform/MidiTransportAlsa.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <time.h>

#include <cerrno>
#include <filesystem>

namespace Platform {

namespace {

// Capabilities are seen from the other program's side: a port that others can read and subscribe
// to is a source. That is why the program's own output port is created with kReadable and its
// input port with kWritable.
constexpr unsigned int kReadable = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned int kWritable = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

uint64_t NowNS() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

}  // namespace

TMidiTransportAlsa::~TMidiTransportAlsa() {
  CloseInput();
  CloseOutput();
}

bool TMidiTransportAlsa::Available() {
  snd_seq_t* seq = nullptr;
  if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return false;
  snd_seq_close(seq);
  return true;
}

std::string TMidiTransportAlsa::NoSequencer(int Error) {
  // A kernel without the sequencer (a container, a system without the snd-seq module) has no
  // device file at all.
  if (Error == -ENOENT && !std::filesystem::exists("/dev/snd/seq"))
    return "no ALSA sequencer: /dev/snd/seq is missing (the kernel lacks snd-seq)";
  return std::string("no ALSA sequencer: ") + snd_strerror(Error);
}

// Creates the client and both ports on first use and does nothing when they exist. The caller
// holds Lock. If either port cannot be made, the client is closed again, so a non-null Seq means
// that both ports are there.
bool TMidiTransportAlsa::EnsureClient() {
  if (Seq != nullptr) return true;
  int err = snd_seq_open(&Seq, "default", SND_SEQ_OPEN_DUPLEX, 0);
  if (err < 0) {
    Seq = nullptr;
    Error = NoSequencer(err);
    return false;
  }
  snd_seq_set_client_name(Seq, "KavoTracker");
  InPort = snd_seq_create_simple_port(Seq, "KavoTracker In", kWritable, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  OutPort = snd_seq_create_simple_port(Seq, "KavoTracker Out", kReadable, SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
  if (InPort < 0 || OutPort < 0) {
    Error = "ALSA: no sequencer port";
    snd_seq_close(Seq);
    Seq = nullptr;
    return false;
  }
  return true;
}

bool TMidiTransportAlsa::OpenPort() {
  std::lock_guard<std::mutex> guard(Lock);
  if (!EnsureClient()) return false;
  // From here on ReleaseClientIfIdle leaves the client open, even with no input or output in use.
  KeepClient = true;
  return true;
}

// The caller holds Lock and has already reset the fields of the side it closes; otherwise the
// client would still look busy. Closing the client removes its ports too, hence the reset of both
// numbers.
void TMidiTransportAlsa::ReleaseClientIfIdle() {
  if (Seq == nullptr || KeepClient || Source >= 0 || DestClient >= 0 || Reading.load()) return;
  snd_seq_close(Seq);
  Seq = nullptr;
  InPort = OutPort = -1;
}

// Queries through a short-lived client of its own, so listing works without Seq and does not
// create the lasting client. Lock is taken only to record a failure, so the caller must not hold
// it.
std::vector<TMidiEndpointInfo> TMidiTransportAlsa::List(unsigned int Capabilities) {
  std::vector<TMidiEndpointInfo> list;
  snd_seq_t* seq = nullptr;
  if (const int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK); err < 0) {
    std::lock_guard<std::mutex> guard(Lock);
    Error = NoSequencer(err);
    return list;
  }
  const int self = snd_seq_client_id(seq);
  snd_seq_client_info_t* client = nullptr;
  snd_seq_port_info_t* port = nullptr;
  snd_seq_client_info_alloca(&client);
  snd_seq_port_info_alloca(&port);
  // The queries return the next number above the one given, so -1 makes them begin at 0; the same
  // holds for the ports below.
  snd_seq_client_info_set_client(client, -1);
  while (snd_seq_query_next_client(seq, client) >= 0) {
    const int id = snd_seq_client_info_get_client(client);
    if (id == self || id == SND_SEQ_CLIENT_SYSTEM) continue;
    snd_seq_port_info_set_client(port, id);
    snd_seq_port_info_set_port(port, -1);
    while (snd_seq_query_next_port(seq, port) >= 0) {
      // Every requested capability must be present: a port that can be read but not subscribed to
      // is left out.
      if ((snd_seq_port_info_get_capability(port) & Capabilities) != Capabilities) continue;
      // Keeps the program's own lasting client out of the list; self covers only the temporary
      // one.
      if (std::string(snd_seq_client_info_get_name(client)) == "KavoTracker") continue;
      // Client 128, port 1 gives 128 * 256 + 1 = 32769; dividing by 256 gives back 128, and the
      // remainder is 1.
      list.push_back({id * 256 + snd_seq_port_info_get_port(port), snd_seq_port_info_get_name(port)});
    }
  }
  snd_seq_close(seq);
  return list;
}

std::vector<TMidiEndpointInfo> TMidiTransportAlsa::Sources() { return List(kReadable); }
std::vector<TMidiEndpointInfo> TMidiTransportAlsa::Destinations() { return List(kWritable); }

bool TMidiTransportAlsa::OpenInput(int32_t SourceID, TMidiInputCallback Input) {
  // CloseInput takes Lock itself, so it has to run before the guard.
  CloseInput();
  std::lock_guard<std::mutex> guard(Lock);
  if (!EnsureClient()) return false;
  const int err = snd_seq_connect_from(Seq, InPort, SourceID / 256, SourceID % 256);
  if (err < 0) {
    Error = std::string("ALSA: cannot listen: ") + snd_strerror(err);
    ReleaseClientIfIdle();
    return false;
  }
  Source = SourceID;
  Callback = std::move(Input);
  // Callback and Reading are set before the thread starts: ReadLoop uses Callback without locking
  // and would end at once if Reading were still false.
  Reading.store(true);
  Reader = std::thread([this] { ReadLoop(); });
  return true;
}

// Polls with a short timeout so that CloseInput is never kept waiting for an event.
void TMidiTransportAlsa::ReadLoop() {
  snd_midi_event_t* decoder = nullptr;
  if (snd_midi_event_new(65536, &decoder) < 0) return;
  // Turns running status off, so every decoded message begins with its own status byte.
  snd_midi_event_no_status(decoder, 1);
  std::vector<uint8_t> bytes(65536);
  const int count = snd_seq_poll_descriptors_count(Seq, POLLIN);
  std::vector<pollfd> fds(static_cast<size_t>(count > 0 ? count : 1));
  snd_seq_poll_descriptors(Seq, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
  while (Reading.load()) {
    if (poll(fds.data(), fds.size(), 20) <= 0) continue;
    snd_seq_event_t* event = nullptr;
    // The client was opened in blocking mode, so an event is fetched only when one is pending;
    // otherwise the thread could hang here and CloseInput would wait for it.
    while (Reading.load() && snd_seq_event_input_pending(Seq, 1) > 0 &&
           snd_seq_event_input(Seq, &event) >= 0 && event != nullptr) {
      if (event->dest.port != InPort) continue;
      const long n = snd_midi_event_decode(decoder, bytes.data(), static_cast<long>(bytes.size()), event);
      // The time is taken when the event is decoded, not from the event's own timestamp.
      if (n > 0) Callback(bytes.data(), static_cast<int32_t>(n), NowNS());
    }
  }
  snd_midi_event_free(decoder);
}

void TMidiTransportAlsa::CloseInput() {
  // The thread is joined before Lock is taken, so a callback that is just then waiting for Lock,
  // in Send for instance, can finish. The callback itself must not call CloseInput, as the thread
  // would be joining itself.
  if (Reading.exchange(false) && Reader.joinable()) Reader.join();
  std::lock_guard<std::mutex> guard(Lock);
  if (Seq != nullptr && Source >= 0) snd_seq_disconnect_from(Seq, InPort, Source / 256, Source % 256);
  Source = -1;
  Callback = nullptr;
  ReleaseClientIfIdle();
}

bool TMidiTransportAlsa::OpenOutput(int32_t DestinationIndex) {
  // The index is resolved against a fresh listing, made before locking because List may take Lock.
  const std::vector<TMidiEndpointInfo> destinations = Destinations();
  CloseOutput();
  std::lock_guard<std::mutex> guard(Lock);
  if (DestinationIndex < 0 || DestinationIndex >= static_cast<int32_t>(destinations.size())) return false;
  if (!EnsureClient()) return false;
  const int32_t id = destinations[static_cast<size_t>(DestinationIndex)].ID;
  if (snd_seq_connect_to(Seq, OutPort, id / 256, id % 256) < 0 || snd_midi_event_new(65536, &Encoder) < 0) {
    Error = "ALSA: cannot connect the output";
    Encoder = nullptr;
    ReleaseClientIfIdle();
    return false;
  }
  DestClient = id / 256;
  DestPort = id % 256;
  return true;
}

bool TMidiTransportAlsa::Send(const uint8_t* Data, int32_t Length) {
  std::lock_guard<std::mutex> guard(Lock);
  if (Seq == nullptr || Encoder == nullptr || Data == nullptr || Length < 1) return false;
  // Drops the remains of an incomplete message from an earlier call, so each call has to bring
  // whole messages.
  snd_midi_event_reset_encode(Encoder);
  int32_t done = 0;
  while (done < Length) {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    // The encoder consumes bytes until one event is complete. For 90 3C 40 80 3C 00 it takes three
    // bytes, the note-on is sent, and the next round takes the other three. If the bytes run out
    // first, the type stays NONE and nothing is sent for them.
    const long used = snd_midi_event_encode(Encoder, Data + done, Length - done, &event);
    if (used <= 0) return false;
    done += static_cast<int32_t>(used);
    if (event.type == SND_SEQ_EVENT_NONE) continue;
    snd_seq_ev_set_source(&event, OutPort);
    // Addresses the subscribers of OutPort, so the event reaches its target through the connection
    // made in OpenOutput; set_direct below bypasses the event queues.
    snd_seq_ev_set_subs(&event);
    snd_seq_ev_set_direct(&event);
    if (snd_seq_event_output_direct(Seq, &event) < 0) return false;
  }
  return true;
}

void TMidiTransportAlsa::CloseOutput() {
  std::lock_guard<std::mutex> guard(Lock);
  if (Seq != nullptr && DestClient >= 0) snd_seq_disconnect_to(Seq, OutPort, DestClient, DestPort);
  if (Encoder != nullptr) snd_midi_event_free(Encoder);
  Encoder = nullptr;
  DestClient = DestPort = -1;
  ReleaseClientIfIdle();
}

}  // namespace Platform
