// The device's byte ring between one producer and one consumer: a million numbered chunks pass
// through it whole, in order, with nothing lost and nothing repeated.

#include <gtest/gtest.h>

#include <thread>

#include "Engine/Devices/EngineSoundOutput.h"

// Own scope: the test executables compile their files in batches.
namespace engineSoundRingConcurrencyTestUnit {

namespace {

constexpr int64_t kChunks = 1000000;
constexpr int32_t kChunkBytes = 12;

// Byte k of chunk i: the chunk number spread over the chunk, so a lost, repeated or torn chunk
// shows as a wrong byte.
uint8_t ChunkByte(int64_t i, int32_t k) { return static_cast<uint8_t>((i >> (8 * (k % 8))) + k * 37); }

}  // namespace

TEST(EngineSoundRingConcurrency, MillionChunksPassWholeAndInOrder) {
  TEngineSoundRing ring;
  ring.Allocate(1000);  // not a multiple of the chunk size: chunks wrap across the end
  std::thread producer([&] {
    uint8_t chunk[kChunkBytes];
    for (int64_t i = 0; i < kChunks; ++i) {
      for (int32_t k = 0; k < kChunkBytes; ++k) chunk[k] = ChunkByte(i, k);
      while (ring.FreeBytes() < kChunkBytes) std::this_thread::yield();
      ring.Write(chunk, kChunkBytes);
    }
  });
  int64_t received = 0;
  int64_t mismatches = 0;
  uint8_t buffer[64];
  int32_t want = 1;
  while (received < kChunks * kChunkBytes) {
    // Reads of changing sizes, like callbacks of changing lengths.
    want = want % 61 + 1;
    const int32_t got = ring.Read(buffer, want);
    if (got == 0) {
      std::this_thread::yield();
      continue;
    }
    for (int32_t n = 0; n < got; ++n, ++received) {
      if (buffer[n] != ChunkByte(received / kChunkBytes, static_cast<int32_t>(received % kChunkBytes))) {
        ++mismatches;
      }
    }
  }
  producer.join();
  EXPECT_EQ(mismatches, 0);
  EXPECT_EQ(received, kChunks * kChunkBytes);
  EXPECT_EQ(ring.Used(), 0);
  EXPECT_EQ(ring.WritePosition(), kChunks * kChunkBytes);
  EXPECT_EQ(ring.ReadPosition(), kChunks * kChunkBytes);
}

}  // namespace engineSoundRingConcurrencyTestUnit
