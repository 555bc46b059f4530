// The parallel sorts over real worker threads: however the part and half jobs are stolen, the
// results equal std::sort (keys) and std::stable_sort (whole records, so equal keys keep their
// input order), also when a sort is started from inside another job.
#include "KavoUtils/Lumo/Lumo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace lumoParallelSortConcurrencyTestUnit {

namespace {

// Runs three parallel sorts on copies of the same generated input and compares them with
// std::stable_sort. Make numbers the records in input order through Sequence, while CompareKeys
// looks at Key alone, so records with equal keys can still be told apart afterwards. The two merge
// sorts must reproduce the stable order record by record; the intro sort is held only to the order
// of its keys.
struct Record {
  TLumoInt32 Key;
  TLumoInt32 Sequence;
  friend bool operator==(const Record&, const Record&) = default;
};

TLumoInt32 CompareKeys(const void* A, const void* B) {
  const TLumoInt32 a = static_cast<const Record*>(A)->Key, b = static_cast<const Record*>(B)->Key;
  // Compares instead of subtracting, since a - b can overflow for keys far apart. In the indirect
  // sort the arguments are the pointers stored in the array, so one function serves both forms.
  return a < b ? -1 : a > b ? 1 : 0;
}

bool KeyLess(const Record& a, const Record& b) { return a.Key < b.Key; }

std::vector<Record> Make(int shape, TLumoInt32 n) {
  std::vector<Record> v(static_cast<size_t>(n));
  std::mt19937 random(static_cast<unsigned>(shape + 1));
  for (TLumoInt32 i = 0; i < n; ++i) {
    // Shapes 0 to 5 are ascending, descending, all equal, widely random, rising then falling, and
    // random with eight keys. Shape 4 with n = 6 gives 0 1 2 2 1 0. The seed depends only on the
    // shape, so the same arguments build the same input again.
    const TLumoInt32 keys[] = {i, n - i, 3, static_cast<TLumoInt32>(random() % 100000), std::min(i, n - 1 - i),
                               static_cast<TLumoInt32>(random() % 8)};
    v[static_cast<size_t>(i)] = {keys[shape], i};
  }
  return v;
}

std::vector<TLumoInt32> Keys(const std::vector<Record>& v) {
  std::vector<TLumoInt32> k;
  for (const Record& r : v) k.push_back(r.Key);
  return k;
}

TEST(LumoParallelSortConcurrency, EqualsStandardSorts) {
  struct Row {
    TLumoInt32 n, granularity;
  };
  const Row rows[] = {{4000, 0}, {4000, 256}, {777, 16}};
  TLumo lumo(4, -4, false, true, false, false, tpNormal);
  for (int shape = 0; shape < 6; ++shape)
    for (const Row& row : rows) {
      const std::vector<Record> input = Make(shape, row.n);
      std::vector<Record> stable = input;
      std::stable_sort(stable.begin(), stable.end(), KeyLess);

      std::vector<Record> intro = input;
      lumo.Invoke(lumo.ParallelDirectIntroSort(intro.data(), 0, row.n - 1, sizeof(Record), CompareKeys, row.granularity, -1));
      EXPECT_EQ(Keys(intro), Keys(stable)) << shape << " " << row.n;

      std::vector<Record> merged = input;
      lumo.Invoke(lumo.ParallelDirectMergeSort(merged.data(), 0, row.n - 1, sizeof(Record), CompareKeys, row.granularity, 64));
      EXPECT_EQ(merged, stable) << shape << " " << row.n;

      std::vector<Record> storage = input;
      std::vector<void*> pointers(storage.size());
      // Points into storage, which must not be resized from here on; the sort reorders the
      // pointers and the records stay put.
      for (size_t i = 0; i < storage.size(); ++i) pointers[i] = &storage[i];
      lumo.Invoke(lumo.ParallelIndirectMergeSort(pointers.data(), 0, row.n - 1, CompareKeys, row.granularity, 64));
      for (size_t i = 0; i < pointers.size(); ++i) ASSERT_EQ(*static_cast<Record*>(pointers[i]), stable[i]) << i;
    }
}

// Sorts started from a thread that is not a worker, and sorts nested in a parallel-for.
TEST(LumoParallelSortConcurrency, FromOutsideAndNested) {
  TLumo lumo(4, -4, false, true, true, false, tpNormal);
  // Eight copies of one input, so a single expected result serves them all; the sorts share no
  // records, as each works on its own block.
  std::vector<std::vector<Record>> blocks(8, Make(3, 3000));
  lumo.Invoke(lumo.ParallelFor(
      nullptr, 0, 7,
      TLumoParallelForReferenceProcedure([&](PLumoJob, TLumoInt32, void*, TLumoInt64 From, TLumoInt64 To) {
        for (TLumoInt64 b = From; b <= To; ++b) {
          auto& v = blocks[static_cast<size_t>(b)];
          if (b % 2)
            lumo.Invoke(lumo.ParallelDirectMergeSort(v.data(), 0, 2999, sizeof(Record), CompareKeys, 32, 64));
          else
            lumo.Invoke(lumo.ParallelDirectIntroSort(v.data(), 0, 2999, sizeof(Record), CompareKeys, 32, -1));
        }
      }),
      1, 8));
  std::vector<Record> expected = Make(3, 3000);
  std::stable_sort(expected.begin(), expected.end(), KeyLess);
  for (size_t b = 0; b < blocks.size(); ++b) {
    // Odd blocks went through the merge sort and are compared whole; even ones were intro-sorted,
    // so records with equal keys may have changed places.
    if (b % 2)
      EXPECT_EQ(blocks[b], expected) << b;
    else
      EXPECT_EQ(Keys(blocks[b]), Keys(expected)) << b;
  }
}

}  // namespace

}  // namespace lumoParallelSortConcurrencyTestUnit
