// The ALSA sequencer transport, where the machine has a sequencer: bytes sent to the kernel's
// "Midi Through" port come back through the input side. A machine without /dev/snd/seq (a kernel
// without the snd-seq module, as in a container; scripts/test loads it where it can) skips the
// loop: that is the machine's property, listed among the skipped cases.

#include "MidiTransportAlsa.h"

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
  arrived.wait_for(guard, std::chrono::seconds(5), [&] { return received.size() >= 9; });
  std::vector<uint8_t> want = note;
  want.insert(want.end(), sysex.begin(), sysex.end());
  EXPECT_EQ(received, want);
  guard.unlock();
  output.CloseOutput();
  input.CloseInput();
}

TEST(MidiTransportAlsa, ListsNothingAndOpensNothingWithoutASequencer) {
  KAVO_REQUIRE_MACHINE(!std::filesystem::exists("/dev/snd/seq"), "this machine has a sequencer");
  Platform::TMidiTransportAlsa transport;
  EXPECT_TRUE(transport.Sources().empty());
  EXPECT_TRUE(transport.Destinations().empty());
  EXPECT_FALSE(transport.OpenOutput(0));
  EXPECT_FALSE(transport.OpenInput(14 * 256, [](const uint8_t*, int32_t, uint64_t) {}));
  EXPECT_FALSE(transport.Send(reinterpret_cast<const uint8_t*>("\x90\x3C\x40"), 3));
}

}  // namespace midiTransportAlsaTestUnit
