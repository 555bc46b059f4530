/*
 * Tells two song packings apart by their six header bytes and expands either into the song buffer.
 * Each decoder takes 16-bit flag words and data bytes from one shared read position, so a flag
 * word is fetched only when its first bit is needed; fetching it earlier would take data bytes for
 * flags. The flags choose between a literal byte and a copy of earlier output at a negative
 * distance.
 */
#include "Engine/Formats/AdLib/UnpackHSQ.h"

#include <algorithm>

namespace EngineTrack {

uint32_t HeradWordAt(std::span<const uint8_t> aData, int64_t aPosition) {
  if (aPosition < 0 || aPosition + 1 >= static_cast<int64_t>(aData.size())) return 0;
  return aData[aPosition] | (uint32_t(aData[aPosition + 1]) << 8);
}

bool IsHSQ(std::span<const uint8_t> aFile) {
  if (aFile.size() < 6) return false;
  uint32_t sum = 0;
  for (int i = 0; i < 6; ++i) sum += aFile[i];
  // Only the low byte of the sum counts, so sums of 0xAB and 0x1AB both pass.
  return aFile[2] == 0 && HeradWordAt(aFile, 3) == aFile.size() && (sum & 0xFF) == 0xAB;
}

bool IsSQX(std::span<const uint8_t> aFile) {
  if (aFile.size() < 6) return false;
  return aFile[2] <= 2 && aFile[3] <= 2 && aFile[4] <= 2 && aFile[5] >= 1 && aFile[5] <= 15;
}

int32_t DecompressHSQ(std::span<const uint8_t> aFile, std::span<uint8_t, HeradBufferSize> aSong) {
  std::fill(aSong.begin(), aSong.end(), uint8_t{0});
  const int64_t size = static_cast<int64_t>(aFile.size());
  int64_t in = 6;
  int32_t out = 0;
  // A lone 1 means the queue is empty. Each refill sets bit 16, which reaches bit 0 after 16
  // shifts.
  uint32_t queue = 1;
  auto bit = [&] {
    if (queue == 1) {
      queue = HeradWordAt(aFile, in) | 0x10000;
      in += 2;
    }
    const uint32_t b = queue & 1;
    queue >>= 1;
    return b;
  };
  while (true) {
    if (bit()) {
      if (out > HeradBufferSize - 1 || in >= size) return 0;
      aSong[out++] = aFile[in++];
      continue;
    }
    int32_t distance;
    uint32_t count;
    if (bit() == 0) {
      count = bit() << 1;
      count |= bit();
      if (in >= size) return 0;
      distance = int32_t(aFile[in++]) - 256;
    } else {
      const uint32_t w = HeradWordAt(aFile, in);
      in += 2;
      // The upper 13 bits give -8192 to -1. The word 0xFFFB gives 8191 - 8192 = -1 and count 3, so
      // the last byte is repeated five times.
      distance = int32_t(w >> 3) - 8192;
      count = w & 7;
      if (count == 0) {
        if (in >= size) return 0;
        count = aFile[in++];
        // A zero byte after a zero count field is the end mark. The answer is the length stored in
        // the first two bytes, not out.
        if (count == 0) return static_cast<int32_t>(HeradWordAt(aFile, 0));
      }
    }
    // Copies byte by byte because source and target may overlap: at distance -1 each step reads
    // the byte just written.
    for (uint32_t i = 0; i < count + 2; ++i) {
      if (out > HeradBufferSize - 1 || out + distance < 0) return 0;
      aSong[out] = aSong[out + distance];
      ++out;
    }
  }
}

int32_t DecompressSQX(std::span<const uint8_t> aFile, std::span<uint8_t, HeradBufferSize> aSong) {
  std::fill(aSong.begin(), aSong.end(), uint8_t{0});
  const int64_t size = static_cast<int64_t>(aFile.size());
  if (size < 6) return 0;
  const uint8_t modes[3] = {aFile[2], aFile[3], aFile[4]};
  const uint32_t n = aFile[5];
  int64_t in = 6;
  int32_t out = 0;
  uint32_t queue = 1;
  bool done = false;

  auto nextBit = [&] {
    uint32_t b = queue & 1;
    queue >>= 1;
    if (queue == 0) {
      const uint32_t w = HeradWordAt(aFile, in);
      in += 2;
      // The bit just taken was the marker, so it goes back in at bit 15, above the 15 unused bits
      // of the new word.
      const uint32_t dropped = b;
      b = w & 1;
      queue = (w >> 1) | (dropped ? 0x8000 : 0);
    }
    return b;
  };
  auto copy = [&](int32_t distance, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      if (out >= HeradBufferSize || out + distance < 0) {
        done = true;
        return;
      }
      aSong[out] = aSong[out + distance];
      ++out;
    }
  };
  auto runMode = [&](uint8_t mode) {
    switch (mode) {
      case 0:  // literal
        if (out < HeradBufferSize && in < size)
          aSong[out++] = aFile[in++];
        else
          done = true;
        break;
      case 1: {  // short copy
        uint32_t count = nextBit() << 1;
        count |= nextBit();
        if (in >= size) {
          done = true;
          break;
        }
        const int32_t distance = int32_t(aFile[in++]) - 256;
        copy(distance, count + 2);
        break;
      }
      case 2: {  // long copy
        if (n < 1 || n > 15) {
          done = true;
          break;
        }
        const uint32_t w = HeradWordAt(aFile, in);
        in += 2;
        // n splits the word: with n = 4, 0xFFF2 gives 4095 - 4096 = -1 and count 2, a copy of four
        // bytes.
        const int32_t distance = int32_t(w >> n) - int32_t(1u << (16 - n));
        uint32_t count = w & ((1u << n) - 1);
        if (count == 0) {
          if (in >= size) {
            done = true;
            break;
          }
          count = aFile[in++];
          if (count == 0) {
            done = true;
            break;
          }
        }
        copy(distance, count + 2);
        break;
      }
      default:
        break;
    }
  };

  while (!done) {
    const uint8_t mode = nextBit() == 0 ? modes[0] : (nextBit() ? modes[2] : modes[1]);
    runMode(mode);
    // Past the end, flag words read as 0 while in still advances, so this ends the loop. Equality
    // goes on, as the queue may still hold bits.
    if (in > size) done = true;
  }
  return out;
}

}  // namespace EngineTrack
