#include "KavoUtils/KavoZeroedArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace kavoZeroedArrayTestUnit {

namespace {

template <typename T>
bool AllZero(const TKavoZeroedArray<T>& a) {
  return std::all_of(a.data(), a.data() + a.size(), [](T v) { return v == T{}; });
}

// Sizes in bytes on both sides of the size from which an array takes pages of its own, and far
// above it (a mixer block, a long sample).
const std::vector<size_t> Sizes = {1, 4096, 64 * 1024 - 1, 64 * 1024, 64 * 1024 + 4, 1 << 20, (3 << 20) + 12};

}  // namespace

// Every array reads zero, also where memory of the same size was just written and given back:
// the heap hands such blocks out again, and the pages of a freed array may come back.
TEST(KavoZeroedArray, ReadsZeroAfterMemoryOfTheSameSizeWasWrittenAndFreed) {
  for (size_t bytes : Sizes) {
    SCOPED_TRACE(bytes);
    for (int round = 0; round < 3; ++round) {
      {
        auto dirty = std::make_unique<uint8_t[]>(bytes);
        std::memset(dirty.get(), 0xA5, bytes);
      }
      TKavoZeroedArray<uint8_t> bytesArray(bytes);
      ASSERT_EQ(bytesArray.size(), bytes);
      ASSERT_NE(bytesArray.data(), nullptr);
      EXPECT_TRUE(AllZero(bytesArray));
      std::memset(bytesArray.data(), 0x5A, bytes);

      TKavoZeroedArray<float> floats((bytes + 3) / 4);
      EXPECT_TRUE(AllZero(floats));
      std::fill_n(floats.data(), floats.size(), 1.5f);
    }
  }
}

// A move hands the values over and leaves the source empty; assigning over an array frees what it
// held (AddressSanitizer reports a leak or a double free otherwise).
TEST(KavoZeroedArray, MovesHandOverAndEmptyTheSource) {
  for (size_t bytes : Sizes) {
    SCOPED_TRACE(bytes);
    TKavoZeroedArray<uint8_t> a(bytes);
    a[bytes - 1] = 9;
    a[0] = 7;
    const uint8_t last = bytes > 1 ? 9 : 7;
    const uint8_t* held = a.data();

    TKavoZeroedArray<uint8_t> b(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(b.data(), held);
    EXPECT_EQ(b.size(), bytes);
    EXPECT_EQ(b[0], 7);
    EXPECT_EQ(b[bytes - 1], last);

    TKavoZeroedArray<uint8_t> c(bytes * 2);
    c = std::move(b);
    EXPECT_TRUE(b.empty());
    EXPECT_EQ(c.size(), bytes);
    EXPECT_EQ(c[bytes - 1], last);

    c = TKavoZeroedArray<uint8_t>(bytes + 1);
    EXPECT_EQ(c.size(), bytes + 1);
    EXPECT_TRUE(AllZero(c));
    c = TKavoZeroedArray<uint8_t>();
    EXPECT_TRUE(c.empty());
    EXPECT_EQ(c.data(), nullptr);
  }
  TKavoZeroedArray<float> none(0);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.data(), nullptr);
}

}  // namespace kavoZeroedArrayTestUnit
