// The ALSA sequencer transport, where the machine has a sequencer: bytes sent to the kernel's
// "Midi Through" port come back through the input side. A machine without /dev/snd/seq (a kernel
// without the snd-seq module, as in a container; scripts/test loads it where it can) skips the
// loop: that is the machine's property, listed among the skipped cases.

#include "Platform/MidiTransportAlsa.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "TestSupport.h"

// Own scope: the test executables compile their files in batches.
namespace midiTransportAlsaTestUnit {

TEST(MidiTransportAlsa, LoopsBytesThroughMidiThrough) {
  KAVO_REQUIRE_MACHINE(std::filesystem::exists("/dev/snd/seq") && Platform::TMidiTransportAlsa::Available(),
                       "no ALSA sequencer on this machine (/dev/snd/seq is absent: modprobe snd-seq-dummy)");
  Platform::TMidiTransportAlsa output, input;
  int32_t destination = -1;
  const auto destinations = output.Destinations();
  for (size_t i = 0; i < destinations.size(); ++i) {
    if (destinations[i].Name.find("Midi Through") != std::string::npos) destination = static_cast<int32_t>(i);
  }
  KAVO_REQUIRE_MACHINE(destination >= 0, "the sequencer has no Midi Through port (modprobe snd-seq-dummy)");
  const int32_t source = destinations[static_cast<size_t>(destination)].ID;

  std::mutex lock;
  std::condition_variable arrived;
  std::vector<uint8_t> received;
  ASSERT_TRUE(input.OpenInput(source, [&](const uint8_t* data, int32_t length, uint64_t) {
    std::lock_guard<std::mutex> guard(lock);
    received.insert(received.end(), data, data + length);
    arrived.notify_all();
  })) << input.LastError();
  ASSERT_TRUE(output.OpenOutput(destination)) << output.LastError();
  const std::vector<uint8_t> note = {0x90, 0x3C, 0x40};
  const std::vector<uint8_t> sysex = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  ASSERT_TRUE(output.Send(note.data(), 3));
  ASSERT_TRUE(output.Send(sysex.data(), 6));
  std::unique_lock<std::mutex> guard(lock);
  arrived.wait_for(guard, std::chrono::seconds(60), [&] { return received.size() >= 9; });
  std::vector<uint8_t> want = note;
  want.insert(want.end(), sysex.begin(), sysex.end());
  EXPECT_EQ(received, want);
  guard.unlock();
  output.CloseOutput();
  input.CloseInput();
}

// Without a sequencer every list is empty and the reason names the missing device.
TEST(MidiTransportAlsa, ListsNothingAndOpensNothingWithoutASequencer) {
  KAVO_REQUIRE_MACHINE(!std::filesystem::exists("/dev/snd/seq"), "this machine has a sequencer");
  Platform::TMidiTransportAlsa transport;
  EXPECT_TRUE(transport.Sources().empty());
  const std::string why = "no ALSA sequencer: /dev/snd/seq is missing (the kernel lacks snd-seq)";
  EXPECT_EQ(transport.LastError(), why);
  EXPECT_TRUE(transport.Destinations().empty());
  EXPECT_FALSE(transport.OpenPort());
  EXPECT_EQ(transport.LastError(), why);
  EXPECT_FALSE(transport.OpenOutput(0));
  EXPECT_FALSE(transport.OpenInput(14 * 256, [](const uint8_t*, int32_t, uint64_t) {}));
  EXPECT_FALSE(transport.Send(reinterpret_cast<const uint8_t*>("\x90\x3C\x40"), 3));
}

// OpenPort makes "KavoTracker In" at once, before any source is listened to, and keeps it: another
// client of the sequencer finds it and can connect to it.
TEST(MidiTransportAlsa, TheInputPortIsThereBeforeASourceIsChosen) {
  KAVO_REQUIRE_MACHINE(std::filesystem::exists("/dev/snd/seq") && Platform::TMidiTransportAlsa::Available(),
                       "no ALSA sequencer on this machine (/dev/snd/seq is absent: modprobe snd-seq-dummy)");
  const auto portThere = [] {
    snd_seq_t* seq = nullptr;
    if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return false;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    bool found = false;
    while (!found && snd_seq_query_next_client(seq, client) >= 0) {
      snd_seq_port_info_set_client(port, snd_seq_client_info_get_client(client));
      snd_seq_port_info_set_port(port, -1);
      while (snd_seq_query_next_port(seq, port) >= 0)
        found |= std::string(snd_seq_port_info_get_name(port)) == "KavoTracker In" &&
                 (snd_seq_port_info_get_capability(port) & SND_SEQ_PORT_CAP_SUBS_WRITE) != 0;
    }
    snd_seq_close(seq);
    return found;
  };
  Platform::TMidiTransportAlsa transport;
  EXPECT_FALSE(portThere());
  ASSERT_TRUE(transport.OpenPort()) << transport.LastError();
  EXPECT_TRUE(portThere());
  EXPECT_TRUE(transport.LastError().empty());
}

}  // namespace midiTransportAlsaTestUnit
